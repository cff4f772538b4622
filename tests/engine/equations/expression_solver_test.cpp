/*
 * Covers two rewrites of expression trees: folding constants, and moving operands to the other
 * side to solve for a variable. Both receive the address of the root pointer, because a rewrite
 * may replace the root node itself. Tables pin the exact text after a rewrite, and evaluation
 * against an untouched clone shows that folding keeps the value.
 */
#include "equations/expression_solver.h"

#include <gtest/gtest.h>

#include "expression_test_util.h"

namespace {

// Folds once (or until no change) and returns the text; the tree stays owned by the caller.
std::string Fold(ExprPtr& tree, bool completely, bool* changed = nullptr) {
    // Ownership is released first because folding may delete this root and store another one. If
    // the smart pointer still held the old root, the reset below would delete it a second time.
    QUV_expression* root = tree.release();
    bool any = root->FoldConstants(&root);
    if (completely) QUV_foldCompletely(&root);
    tree.reset(root);
    // Reports the first folding call only, even when the tree is then folded completely.
    if (changed != nullptr) *changed = any;
    return tree->ToString();
}

}  // namespace

// A row may stop short of the simplest form, since one call does one step: (1 < 2) + x becomes
// 1+x, and moving the constant behind x would take another call. Constants go last in a sum but
// first in a product, so 3 + x turns into x+3 and x * 3 into 3*x.
TEST(ExpressionFolding, OneCallAppliesOneRule) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"2 + 3", "5"},         {"2 - 3", "-1"},        {"x + 0", "x"},         {"0 + x", "x"},
        {"x - 0", "x"},         {"x * 1", "x"},         {"1 * x", "x"},         {"x / 1", "x"},
        {"0 - x", "-x"},        {"x * 0", "0"},         {"0 * x", "0"},         {"x ^ 0", "1"},
        {"x / x", "1"},         {"3 + x", "x+3"},       {"x * 3", "3*x"},       {"x / 4", "0.25*x"},
        {"-(2 ^ 3)", "-8"},     {"-(1 < 2)", "-1"},     {"x - -2", "x+2"},      {"x + -2", "x-2"},
        {"2 - -x", "2+x"},      {"-1 * x", "-x"},       {"x * -1", "-x"},       {"-(x + y)", "-x+-y"},
        {"-(x - y)", "y-x"},    {"-(x * y)", "-x*y"},   {"-(x / y)", "-x/y"},   {"0 / x", "0"},
        {"x * (a + b)", "x*a+x*b"}, {"(a - b) * x", "a*x-b*x"}, {"(a + b) / x", "a/x+b/x"},
        {"1 ? 2 + 3 : x", "1 ? 5 : x"}, {"Sqrt(4)", "Sqrt(4)"}, {"Sqrt(2*3)", "Sqrt(6)"},
        {"x < 1 + 1", "x<1+1"}, {"(1 < 2) + x", "1+x"},
    };
    for (const auto& c : cases) {
        ExprPtr tree = ParseOk(c.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(Fold(tree, false), c.folded) << c.text;
    }
    // A negative result is a positive constant with a negative sign, so it prints and reads back as a flip.
    ExprPtr negative = ParseOk("2 - 3");
    Fold(negative, false);
    ASSERT_EQ(negative->GetKind(), QUV_EXPR_CONSTANT);
    EXPECT_EQ(static_cast<QUV_constant*>(negative.get())->value, 1);
    EXPECT_EQ(negative->sign, -1);
}

// These look reducible but are not. x{t} / x{t-1} names the same variable with different
// subscripts, and in -x / x the signs differ, so neither may collapse to 1 as x / x does.
TEST(ExpressionFolding, NothingToFoldReportsNoChange) {
    for (const char* text : {"x / y", "x{t} / x{t-1}", "-x / x", "x", "3", "\"q\"", "x ? 1 : 2", "a + b*c",
                             "x^y", "2^x"}) {
        ExprPtr tree = ParseOk(text);
        ASSERT_TRUE(tree);
        std::string before = tree->ToString();
        // Starts as true so that the check below fails if the flag is not written.
        bool changed = true;
        EXPECT_EQ(Fold(tree, false, &changed), before) << text;
        EXPECT_FALSE(changed) << text;
    }
}

// Constants on one level merge through their signs: (x - 1) + 3 ends as x+2. Folding stops at a
// fixed point, not at the shortest form, as 0.25*(2*x) shows, where the two factors stay apart.
TEST(ExpressionFolding, RepeatedFoldingSimplifies) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"(x + 1) + 2", "x+3"},     {"(x - 1) - 2", "x-3"},   {"(x - 1) + 3", "x+2"},
        {"(x + 1) - 3", "x-2"},     {"2 * (3 * 4)", "24"},    {"x * 2 / 4", "0.25*(2*x)"},
        {"-(x ^ 0)", "-1"},         {"-(x + 1) + 2", "-x+1"}, {"-(x - 1) - 2", "1-x-2"},
    };
    for (const auto& c : cases) {
        ExprPtr tree = ParseOk(c.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(Fold(tree, true), c.folded) << c.text;
    }
}

TEST(ExpressionFolding, ProductsOfSumsExpandWithTheirSigns) {
    for (const char* text : {"(a + b) * (c - d)", "-(a + b) * (c - d)", "(a - b) * -(c + d)",
                             "-(a - b) * -(c - d)", "(a + b) * (c + d)"}) {
        ExprPtr tree = ParseOk(text);
        ASSERT_TRUE(tree);
        // The clone has to be taken before folding, which changes the tree in place.
        ExprPtr original(tree->Clone());
        Fold(tree, true);
        for (double a : {-2.0, 3.0}) {
            for (double d : {0.5, 7.0}) {
                // All inputs are small integers or halves, so sums and products are exact and the
                // two forms can be compared for equality even though they compute in a different
                // order.
                std::map<std::string, double> values = {{"a", a}, {"b", 5}, {"c", -1}, {"d", d}};
                EXPECT_EQ(EvalWith(*tree, values), EvalWith(*original, values)) << text << " -> " << tree->ToString();
            }
        }
    }
}

// Differential: folding never changes the value of a tree. The trees use exact small constants and
// integer inputs, so every evaluation order gives the same double.
TEST(ExpressionFolding, RandomTreesKeepTheirValue) {
    RandomTrees random(2024);
    for (int i = 0; i < 3000; ++i) {
        ExprPtr tree(random.Polynomial(random.Int(1, 4)));
        ExprPtr original(tree->Clone());
        std::string before = original->ToString();
        Fold(tree, true);
        for (int x = -2; x <= 2; ++x) {
            for (int y = -1; y <= 2; ++y) {
                std::map<std::string, double> values = {{"x", double(x)}, {"y", double(y)}};
                double expected = EvalWith(*original, values);
                double got = EvalWith(*tree, values);
                // Plain equality lets 0 match -0, a difference folding may introduce, for example
                // when x * 0 becomes 0.
                ASSERT_TRUE(expected == got) << before << " -> " << tree->ToString() << " at x=" << x << " y=" << y
                                             << ": " << expected << " vs " << got;
            }
        }
        // Fully folded means a further call changes nothing.
        bool changed = true;
        Fold(tree, false, &changed);
        EXPECT_FALSE(changed);
    }
}

// The variable S stands for the other side of the equation. One call undoes only the outermost
// operation: (x+1) * a leaves x+1 against S/a, and a second call would be needed to reach x. When
// the unknown is the right operand the inverse differs, so a - x = S gives a-S, not S+a.
TEST(ExpressionSolving, StepsMoveTheOperandsAcross) {
    struct Case {
        const char* side;
        const char* variable;
        const char* thisSide;
        const char* otherSide;
    } cases[] = {
        {"x + 1", "x", "x", "S-1"},       {"1 + x", "x", "x", "S-1"},   {"x - a", "x", "x", "S+a"},
        {"a - x", "x", "x", "a-S"},       {"x * a", "x", "x", "S/a"},   {"a * x", "x", "x", "S/a"},
        {"x / a", "x", "x", "S*a"},       {"a / x", "x", "x", "a/S"},   {"x ^ a", "x", "x", "S^(1/a)"},
        {"2 ^ x", "x", "x", "Ln(S)/Ln(2)"}, {"(x+1) * a", "x", "x+1", "S/a"}, {"Exp(x)", "x", "x", "Ln(S)"},
        {"Sqr(x)", "x", "x", "Sqrt(S)"},
    };
    for (const auto& c : cases) {
        ExprPtr parsed = ParseOk(c.side);
        ASSERT_TRUE(parsed);
        QUV_expression* thisSide = parsed.release();
        QUV_expression* otherSide = new QUV_variable("S");
        // Both pointers may be replaced by the call, so they are raw here and get owners only
        // afterwards.
        EXPECT_TRUE(thisSide->SolveFor(c.variable, &thisSide, &otherSide)) << c.side;
        ExprPtr left(thisSide), right(otherSide);
        EXPECT_EQ(left->ToString(), c.thisSide) << c.side;
        EXPECT_EQ(right->ToString(), c.otherSide) << c.side;
    }
}

// The refusals include a bare x, which has nothing left to undo, and calls in which x is one of
// several arguments.
TEST(ExpressionSolving, NodesWithoutAnInverseRefuseAndStayUnchanged) {
    for (const char* text : {"x", "3", "\"x\"", "x < a", "x = a", "x ? 1 : 2", "Sum(x, 1)", "If(x, 1, 2)"}) {
        ExprPtr tree = ParseOk(text);
        ASSERT_TRUE(tree);
        std::string before = tree->ToString();
        // The smart pointer may keep ownership during this call, because a refusal has to leave
        // the root as it is; the next checks confirm that.
        QUV_expression* thisSide = tree.get();
        QUV_expression* otherSide = new QUV_variable("S");
        EXPECT_FALSE(thisSide->SolveFor("x", &thisSide, &otherSide)) << text;
        EXPECT_EQ(thisSide, tree.get());
        EXPECT_EQ(tree->ToString(), before);
        EXPECT_EQ(otherSide->ToString(), "S");
        delete otherSide;
    }
}

TEST(ExpressionSolving, ConstantsOfAValue) {
    struct Case {
        double value;
        double stored;
        int sign;
    } cases[] = {{2.5, 2.5, 1}, {-2.5, 2.5, -1}, {0.0, 0.0, 1}, {-INFINITY, INFINITY, -1}};
    for (const auto& c : cases) {
        std::unique_ptr<QUV_constant> constant(QUV_makeConstantOfValue(c.value));
        EXPECT_EQ(constant->value, c.stored);
        EXPECT_EQ(constant->sign, c.sign);
        EXPECT_TRUE(QUV_isConstantOfValue(constant.get(), c.value));
    }
    QUV_variable x("x");
    // The question may be put to any node, and one that is not a constant answers false.
    EXPECT_FALSE(QUV_isConstantOfValue(&x, 0));
}
