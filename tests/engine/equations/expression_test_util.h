#pragma once

// Helpers shared by the expression tests: parsing with a failure report, evaluation with named values,
// and a seeded generator of random trees for differential tests.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "equations/eval_context.h"
#include "equations/expression.h"
#include "equations/expression_parser.h"
#include "equations/expression_visitor.h"

using ExprPtr = std::unique_ptr<QUV_expression>;

// Parses text that must be valid; a failure is reported and gives null.
inline ExprPtr ParseOk(const std::string& text) {
    std::string message;
    int32_t position = -1;
    QUV_expression* tree = QUV_parseExpression(text, &position, &message);
    EXPECT_NE(tree, nullptr) << "'" << text << "': " << message << " at " << position;
    return ExprPtr(tree);
}

// Binds the tree to a context holding the given values and returns its value.
inline double EvalWith(QUV_expression& tree, const std::map<std::string, double>& values) {
    QUV_evalContext context;
    for (const auto& [name, value] : values) context.values[context.AddVariable(name)] = value;
    QUV_bindExpression(tree, context);
    return tree.GetValue(&context);
}

inline double EvalText(const std::string& text, const std::map<std::string, double>& values = {}) {
    ExprPtr tree = ParseOk(text);
    return tree ? EvalWith(*tree, values) : std::nan("");
}

// Equal as values: both NaN, or ==.
inline bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Seeded generator of random expression trees.
class RandomTrees {
public:
    explicit RandomTrees(uint32_t seed) : rng(seed) {}

    std::mt19937 rng;

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Any finite or special double a tree may hold.
    double AnyConstant() {
        switch (Int(0, 9)) {
            case 0:
                return std::nan("");
            case 1:
                return Chance(0.5) ? INFINITY : -INFINITY;
            case 2:
                return Chance(0.5) ? 0.0 : -0.0;
            case 3:
                return Int(-100, 100);
            case 4:
                return std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), Int(-1074, 1023));
            case 5:
                return 0.1 * Int(1, 9);
            default: {
                double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
                return mantissa * std::pow(10.0, Int(-20, 20));
            }
        }
    }

    // A tree of every node kind the language has (variables a, b, c with and without subscripts).
    QUV_expression* Any(int depth) {
        QUV_expression* node = nullptr;
        int choice = depth <= 0 ? Int(0, 2) : Int(0, 9);
        switch (choice) {
            case 0: {
                static const char* names[] = {"a", "b", "c", "\xc3\xa9t\xc3\xa9"};
                auto* variable = new QUV_variable(names[Int(0, 3)]);
                if (Chance(0.2)) variable->SetSubscript(Int(-3, 3), Chance(0.5) ? "t" : "");
                node = variable;
                break;
            }
            case 1:
                node = new QUV_constant(AnyConstant());
                break;
            case 2:
                node = Chance(0.8) ? static_cast<QUV_expression*>(new QUV_constant(Int(0, 9)))
                                   : new QUV_textLiteral("txt");
                break;
            case 3:
            case 4:
            case 5:
            case 6: {
                static const int tokens[] = {'+',
                                             '-',
                                             '*',
                                             '/',
                                             '^',
                                             '<',
                                             '>',
                                             '=',
                                             QUV_expressionParser::TOKEN_LE,
                                             QUV_expressionParser::TOKEN_GE,
                                             QUV_expressionParser::TOKEN_NE};
                QUV_binaryOperator* op = QUV_makeBinaryOperator(tokens[Int(0, 10)]);
                op->left = Any(depth - 1);
                op->right = Any(depth - 1);
                node = op;
                break;
            }
            case 7:
                node = new QUV_operatorConditional(Any(depth - 1), Any(depth - 1), Any(depth - 1));
                break;
            default: {
                static const char* functions[] = {"Sqrt", "Sum", "If", "Exp"};
                static const int counts[] = {1, 3, 3, 1};
                int which = Int(0, 3);
                QUV_function* call = QUV_stdFunction::Create(functions[which], nullptr, nullptr);
                for (int i = 0; i < counts[which]; ++i) call->AddArgument(Any(depth - 1));
                node = call;
                break;
            }
        }
        if (Chance(0.3)) node->sign = -1;
        return node;
    }

    // A polynomial-like tree over x, y with small exact constants: +, -, *, division by powers of two, and
    // negation. With small integer inputs every evaluation order gives the same exact double.
    QUV_expression* Polynomial(int depth) {
        QUV_expression* node;
        if (depth <= 0 || Chance(0.25)) {
            static const double constants[] = {0, 1, -1, 2, 3, -2, 0.5};
            node = Chance(0.5) ? static_cast<QUV_expression*>(new QUV_variable(Chance(0.5) ? "x" : "y"))
                               : new QUV_constant(constants[Int(0, 6)]);
        } else {
            switch (Int(0, 3)) {
                case 0:
                    node = new QUV_operatorPlus(Polynomial(depth - 1), Polynomial(depth - 1));
                    break;
                case 1:
                    node = new QUV_operatorMinus(Polynomial(depth - 1), Polynomial(depth - 1));
                    break;
                case 2:
                    node = new QUV_operatorMultiply(Polynomial(depth - 1), Polynomial(depth - 1));
                    break;
                default: {
                    static const double divisors[] = {1, 2, 4, -2};
                    node = new QUV_operatorDivide(Polynomial(depth - 1), new QUV_constant(divisors[Int(0, 3)]));
                    break;
                }
            }
        }
        if (Chance(0.3)) node->sign = -1;
        return node;
    }
};
