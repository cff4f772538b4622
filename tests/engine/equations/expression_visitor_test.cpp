/*
 * Exercises the operations that walk an expression tree: counting, listing, renaming, assigning,
 * finding and replacing variables, and binding them to context slots. Trees come from ParseOk, and
 * results are read back through ToString, GetValue or a visitor's own field. Reading variables
 * from a context needs a bind first, and replacing nodes needs the address of the root pointer.
 */
#include "equations/expression_visitor.h"

#include <gtest/gtest.h>

#include "expression_test_util.h"

TEST(ExpressionVisitors, CountAndListVariablesInWalkOrder) {
    ExprPtr tree = ParseOk("x*x+x{t-1}");
    ASSERT_TRUE(tree);
    EXPECT_EQ(QUV_countVariable(*tree, "x"), 3);
    EXPECT_EQ(QUV_countVariable(*tree, "X"), 0);
    // The stale entry must vanish: the list is replaced, not appended to. A name appears once, at
    // its first occurrence.
    std::vector<std::string> names = {"stale"};
    QUV_getVariables(*tree, names);
    EXPECT_EQ(names, std::vector<std::string>{"x"});

    ExprPtr mixed = ParseOk("a + b*a + c ? Sqrt(d) : \"e\"");
    ASSERT_TRUE(mixed);
    QUV_getVariables(*mixed, names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ExpressionVisitors, RenameMergesAndIgnoresLiteralsAndFunctionNames) {
    ExprPtr tree = ParseOk("x{t} + x{t-1} + y + Sqrt(\"x\") + sqrt(x)");
    ASSERT_TRUE(tree);
    QUV_renameVariable(*tree, "nothing", "z");
    EXPECT_EQ(tree->ToString(), "x{t}+x{t-1}+y+Sqrt(\"x\")+Sqrt(x)");
    // y is already in the tree, so the three x leaves, subscripts kept, join it and make 4
    // occurrences.
    QUV_renameVariable(*tree, "x", "y");
    EXPECT_EQ(tree->ToString(), "y{t}+y{t-1}+y+Sqrt(\"x\")+Sqrt(y)");
    EXPECT_EQ(QUV_countVariable(*tree, "y"), 4);

    ExprPtr call = ParseOk("Sqrt(Sqrt)");
    ASSERT_TRUE(call);
    QUV_renameVariable(*call, "Sqrt", "q");
    EXPECT_EQ(call->ToString(), "Sqrt(q)");
}

TEST(ExpressionVisitors, AssigningUnbindsUntilBoundAgain) {
    ExprPtr tree = ParseOk("x + y");
    ASSERT_TRUE(tree);
    QUV_evalContext context;
    int32_t x = context.AddVariable("x");
    int32_t y = context.AddVariable("y");
    context.values[x] = 1;
    context.values[y] = 10;
    QUV_bindExpression(*tree, context);
    EXPECT_EQ(tree->GetValue(&context), 11);
    // The leaf now holds 5 and no longer reads its slot, so writing 100 there changes nothing: 5 +
    // 10 = 15. Binding again restores the slot: 100 + 10.
    QUV_assignVariable(*tree, "x", 5);
    context.values[x] = 100;
    EXPECT_EQ(tree->GetValue(&context), 15);
    QUV_bindExpression(*tree, context);
    EXPECT_EQ(tree->GetValue(&context), 110);
}

TEST(ExpressionVisitors, FindVarKeepsTheFirstMatch) {
    ExprPtr tree = ParseOk("a + x{1} * x{2}");
    ASSERT_TRUE(tree);
    FindVarVisitor finder("x");
    tree->Accept(finder);
    ASSERT_NE(finder.found, nullptr);
    EXPECT_EQ(finder.found->subscript->offset, 1);
    FindVarVisitor none("q");
    tree->Accept(none);
    EXPECT_EQ(none.found, nullptr);
}

TEST(ExpressionVisitors, VarToConstReplacesLeavesKeepingTheirSign) {
    struct Case {
        const char* text;
        const char* replaced;
        double value;
    } cases[] = {
        {"-x+1", "-2+1", -1},
        {"x", "2", 2},
        {"-x", "-2", -2},
        {"x*y - x{t-1}", "2*3-2", 4},
        {"If(x, y, \"x\")", "If(2,3,\"x\")", 3},
    };
    // x is listed twice; the first pair wins, so 99 must not show up.
    const std::vector<std::pair<std::string, double>> values = {{"x", 2}, {"y", 3}, {"x", 99}};
    for (const auto& c : cases) {
        ExprPtr tree = ParseOk(c.text);
        ASSERT_TRUE(tree);
        // For the text "x" the root itself is the leaf replaced. Ownership therefore leaves the
        // smart pointer, the visitor may rewrite root, and reset takes back whatever root then
        // points to.
        QUV_expression* root = tree.release();
        VarToConstVisitor visitor(values);
        root->AcceptMutating(visitor, &root);
        tree.reset(root);
        EXPECT_EQ(tree->ToString(), c.replaced) << c.text;
        EXPECT_EQ(tree->GetValue(nullptr), c.value) << c.text;
        EXPECT_EQ(QUV_countVariable(*tree, "x"), 0);
    }
}

TEST(ExpressionVisitors, BinderCanBeReplaced) {
    // A binder that binds every variable to slot 0, whatever its name.
    class SlotZero : public QUV_expressionVisitor {
    public:
        void VisitVariable(QUV_variable& node) override { node.bindingIndex = 0; }
    };
    QUV_evalContext context;
    context.values.push_back(4);
    context.SetBinder(new SlotZero());
    ExprPtr tree = ParseOk("p*q");
    ASSERT_TRUE(tree);
    QUV_bindExpression(*tree, context);
    EXPECT_EQ(tree->GetValue(&context), 16);
}
