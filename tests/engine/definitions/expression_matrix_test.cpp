/*
 * Applies the same shape operations to a table of expression trees and to a table of doubles, and
 * requires both to agree in status, dimensions and cell values. The double table thus serves as
 * the reference, and refused operations are compared in the same way. A second test checks that
 * copying and assigning an expression table duplicates the trees instead of sharing them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "definitions/expression_matrix.h"
#include "equations/expression.h"

namespace {

QUV_intArray Array(std::initializer_list<int> items) {
    QUV_intArray a;
    for (int i : items) a.Add(i);
    return a;
}

// Cell i holds the constant i, so that after a shape operation every cell must evaluate to what the
// same operation leaves in a table of doubles whose value i is i (new slices: the constant of cell 0,
// that is 0, just as the double table's fill).
TEST(ExpressionMatrix, ShapeOperationsMoveCellsLikeTheDoubleTable) {
    struct Case {
        // The two callbacks must perform the same operation with the same arguments, or the
        // comparison means nothing.
        const char* name;
        std::function<int(QUV_expressionMatrix&)> onExpressions;
        std::function<int(QUV_doubleMatrix&)> onDoubles;
    };
    const Case cases[] = {
        {"insert", [](auto& t) { return t.InsertDimension(1, 2); }, [](auto& t) { return t.InsertDimension(1, 2); }},
        {"append", [](auto& t) { return t.AppendPosition(0); }, [](auto& t) { return t.AppendPosition(0); }},
        {"shift up", [](auto& t) { return t.ShiftPositionsUp(1, 1); },
         [](auto& t) { return t.ShiftPositionsUp(1, 1, 0.0); }},
        {"shift down", [](auto& t) { return t.ShiftPositionsDown(1, 0); },
         [](auto& t) { return t.ShiftPositionsDown(1, 0); }},
        {"remove last", [](auto& t) { return t.RemoveLastPosition(1); }, [](auto& t) { return t.RemoveLastPosition(1); }},
        {"remove dimension", [](auto& t) { return t.RemoveDimension(0, 1); },
         [](auto& t) { return t.RemoveDimension(0, 1); }},
        {"reorder positions", [](auto& t) { return t.ReorderPositions(1, Array({2, 0, 1})); },
         [](auto& t) { return t.ReorderPositions(1, Array({2, 0, 1})); }},
        {"reorder dimensions", [](auto& t) { return t.ReorderDimensions(Array({1, 0})); },
         [](auto& t) { return t.ReorderDimensions(Array({1, 0})); }},
        {"bad dimension", [](auto& t) { return t.AppendPosition(5); }, [](auto& t) { return t.AppendPosition(5); }},
        {"bad order", [](auto& t) { return t.ReorderPositions(1, Array({0, 0, 1})); },
         [](auto& t) { return t.ReorderPositions(1, Array({0, 0, 1})); }},
    };
    // Two rows of three cells, numbered 0 to 5. Reordering the positions of dimension 1 by {2, 0,
    // 1}, for example, must leave 2, 0, 1, 5, 3, 4.
    const QUV_intArray sizes = Array({2, 3});
    for (const Case& c : cases) {
        QUV_expressionMatrix expressions(sizes);
        QUV_doubleMatrix doubles(sizes);
        for (int i = 0; i < doubles.GetSize(); ++i) {
            // The table takes over the new tree, so the test does not delete it.
            expressions.Set(i, new QUV_constant(i));
            doubles.At(i) = i;
        }
        const int status = c.onDoubles(doubles);
        EXPECT_EQ(c.onExpressions(expressions), status) << c.name;
        // A fatal check, because the loops below index both tables by one size.
        ASSERT_EQ(expressions.GetSize(), doubles.GetSize()) << c.name;
        EXPECT_EQ(std::vector<int>(expressions.GetDimensions().begin(), expressions.GetDimensions().end()),
                  std::vector<int>(doubles.GetDimensions().begin(), doubles.GetDimensions().end()))
            << c.name;
        for (int i = 0; i < doubles.GetSize(); ++i) {
            // A constant needs no variable values, so null is enough to evaluate it.
            EXPECT_EQ(expressions.Get(i)->GetValue(nullptr), doubles.ValueAt(i)) << c.name << " cell " << i;
        }
        // Every cell owns its own tree.
        for (int i = 0; i + 1 < expressions.GetSize(); ++i) EXPECT_NE(expressions.Get(i), expressions.Get(i + 1));
    }
}

TEST(ExpressionMatrix, CopiesAreDeep) {
    QUV_expressionMatrix a(Array({2}));
    a.Set(1, new QUV_constant(5));
    QUV_expressionMatrix b(a);
    // Replaces the tree in a after the copy was made; b must still give 5, which it could not if
    // both shared the tree.
    a.Set(1, new QUV_constant(7));
    EXPECT_EQ(b.Get(1)->GetValue(nullptr), 5);
    b = a;
    EXPECT_EQ(b.Get(1)->GetValue(nullptr), 7);
    // Equal values could also come from a shared tree, so the pointers are compared as well.
    EXPECT_NE(b.Get(1), a.Get(1));
}

}  // namespace
