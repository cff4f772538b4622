/*
 * Parses one power chain, evaluates it without a context and frees it, expecting grouping from the
 * left.
 */
#include <gtest/gtest.h>

#include "equations/equation.h"
#include "equations/expression_parser.h"

TEST(ExpressionSmoke, ParsesAndEvaluates) {
    std::string message;
    int32_t position = -1;
    QUV_expression* tree = QUV_parseExpression("2^3^2", &position, &message);
    ASSERT_NE(tree, nullptr) << message;
    EXPECT_EQ(tree->GetValue(nullptr), 64.0);
    delete tree;
}
