/*
 * Tests the expression nodes themselves: printing, evaluating, copying, detecting randomness and
 * building sums. Trees are assembled by hand where the node layout matters and parsed from text
 * elsewhere. A node's sign is kept apart from its operation, so GetValue applies it while Evaluate
 * gives the result before the sign. A variable must be bound to a context before it can read its
 * slot, and a substitute registered in the context stands in for a node during evaluation. The
 * last tests compare the engine with plain recursion and run it on chains of 100,000 links.
 */
#include "equations/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "equations/eval_context.h"
#include "equations/expression_solver.h"
#include "expression_test_util.h"

namespace {

// Returns a raw pointer because the node is meant to be placed in a tree, which then owns it.
QUV_variable* Var(const char* name, int sign = 1) {
    auto* v = new QUV_variable(name);
    v->sign = sign;
    return v;
}

// The sign belongs to the whole operation, not to its first operand: a plus node over a and b with
// sign -1 is -(a+b).
template <class Op>
QUV_expression* Make(QUV_expression* l, QUV_expression* r, int sign = 1) {
    auto* op = new Op(l, r);
    op->sign = sign;
    return op;
}

// A leaf that counts its evaluations and logs their order.
class ProbeNode : public QUV_expression {
public:
    // The log is only borrowed, so the string has to outlive the probe.
    ProbeNode(double value, std::string* log, char tag) : value(value), log(log), tag(tag) {}
    double value;
    std::string* log;
    char tag;
    QUV_expression* Clone() const override { return new ProbeNode(value, log, tag); }
    // Claims to be a constant so that it counts as a leaf, although it is not a QUV_constant. Code
    // that casts by kind must not be given a probe.
    int GetKind() const override { return QUV_EXPR_CONSTANT; }
    void AcceptNode(QUV_expressionVisitor&) override {}
    void AcceptNodeConst(QUV_constExpressionVisitor&) const override {}
    void AcceptNodeMutating(QUV_mutatingExpressionVisitor&, QUV_expression**) override {}
    double Evaluate(QUV_evalContext*) const override {
        // Logging happens in Evaluate, so each tag in the log stands for one real computation of
        // this node.
        log->push_back(tag);
        return value;
    }
    void TextForm(std::string& out) const override { out = tag; }
};

}  // namespace

// Operands of equal precedence need parentheses only on the right: (a-b)-c prints bare, a-(b-c)
// does not. A conditional is wrapped when it is the condition of another one, but not as its last
// branch. A negated sum on the left is wrapped twice, as (-(a+b))*c, while a negated variable on
// the right prints as a*-b.
TEST(ExpressionText, OperandParenthesesFollowPrecedenceAndSide) {
    struct Case {
        QUV_expression* tree;
        const char* text;
    } cases[] = {
        {Make<QUV_operatorMinus>(Var("a"), Make<QUV_operatorMinus>(Var("b"), Var("c"))), "a-(b-c)"},
        {Make<QUV_operatorMinus>(Make<QUV_operatorMinus>(Var("a"), Var("b")), Var("c")), "a-b-c"},
        {Make<QUV_operatorExp>(Make<QUV_operatorExp>(Var("a"), Var("b")), Var("c")), "a^b^c"},
        {Make<QUV_operatorExp>(Var("a"), Make<QUV_operatorExp>(Var("b"), Var("c"))), "a^(b^c)"},
        {Make<QUV_operatorMultiply>(Make<QUV_operatorPlus>(Var("a"), Var("b"), -1), Var("c")), "(-(a+b))*c"},
        {Make<QUV_operatorMultiply>(Var("a"), Var("b", -1)), "a*-b"},
        {Make<QUV_operatorPlus>(Var("a"), Make<QUV_operatorMultiply>(Var("b"), Var("c"))), "a+b*c"},
        {Make<QUV_operatorMultiply>(Var("a"), Make<QUV_operatorPlus>(Var("b"), Var("c"))), "a*(b+c)"},
        {Make<QUV_operatorEQ>(Make<QUV_operatorLT>(Var("a"), Var("b")), Var("c")), "a<b=c"},
        {Make<QUV_operatorLT>(Var("a"), Make<QUV_operatorEQ>(Var("b"), Var("c"))), "a<(b=c)"},
        {Make<QUV_operatorPlus>(Var("a"), Var("b"), -1), "-(a+b)"},
        {new QUV_operatorConditional(new QUV_operatorConditional(Var("a"), Var("b"), Var("c")), Var("d"), Var("e")),
         "(a ? b : c) ? d : e"},
        {new QUV_operatorConditional(Var("a"), Var("b"), new QUV_operatorConditional(Var("c"), Var("d"), Var("e"))),
         "a ? b : c ? d : e"},
        {Make<QUV_operatorPlus>(Var("a"), new QUV_operatorConditional(Var("b"), Var("c"), Var("d"))),
         "a+(b ? c : d)"},
        {new QUV_textLiteral("on"), "\"on\""},
    };
    for (auto& c : cases) {
        // The table builds all trees up front as raw pointers, so each case takes ownership of its
        // own tree here.
        ExprPtr owner(c.tree);
        EXPECT_EQ(c.tree->ToString(), c.text);
    }
}

TEST(ExpressionText, FunctionCallsAndSubscripts) {
    // The lookup ignores case, and the call prints with the registered spelling Sum. Both output
    // pointers may be null when the caller does not need the argument count.
    QUV_function* call = QUV_stdFunction::Create("sum", nullptr, nullptr);
    ASSERT_NE(call, nullptr);
    call->AddArgument(Var("x", -1));
    call->AddArgument(Make<QUV_operatorPlus>(Var("a"), Var("b"), -1));
    ExprPtr owner(call);
    EXPECT_EQ(call->ToString(), "Sum(-x,-(a+b))");

    ExprPtr empty(new QUV_unknownFunction("Name"));
    EXPECT_EQ(empty->ToString(), "Name()");

    // An offset of 0 is dropped when there is an index name, giving x{t}, but printed when it
    // stands alone, since x{} would say nothing.
    struct Case {
        int offset;
        const char* index;
        const char* text;
    } cases[] = {{0, "t", "x{t}"}, {3, "", "x{3}"}, {-1, "t", "x{t-1}"}, {2, "t", "x{t+2}"}, {0, "", "x{0}"}};
    for (const auto& c : cases) {
        QUV_variable v("x");
        EXPECT_EQ(v.ToString(), "x");
        v.SetSubscript(c.offset, c.index);
        EXPECT_EQ(v.ToString(), c.text);
    }
}

// Constants print in their short form where it is exact, otherwise with just enough digits to read back the
// same double; NaN and infinities print in forms that read back as the same value.
TEST(ExpressionText, ConstantsReadBackAsTheSameDouble) {
    // 1e999 is beyond the range of a double, so reading it yields infinity again, and 0/0 yields
    // NaN. The parentheses around 0/0 keep it a single operand when it is printed inside a larger
    // expression.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"}, {1e-07, "1e-07"}, {1e6, "1e+06"}, {123456789, "123456789"}, {3.14159265, "3.14159265"},
        {2.5, "2.5"}, {-0.0, "-0"}, {INFINITY, "1e999"}, {-INFINITY, "-1e999"}, {NAN, "(0/0)"},
    };
    for (const auto& c : cases) {
        QUV_constant constant(c.value);
        EXPECT_EQ(constant.ToString(), c.text);
    }
    RandomTrees random(7);
    for (int i = 0; i < 2000; ++i) {
        double value = random.AnyConstant();
        QUV_constant constant(value);
        std::string text = constant.ToString();
        ExprPtr back = ParseOk(text);
        ASSERT_TRUE(back);
        double read = back->GetValue(nullptr);
        // An ordinary comparison would reject a NaN that came back correctly, because NaN is not
        // equal to itself.
        EXPECT_TRUE(SameValue(read, value)) << text;
        if (value == 0) {
            // 0 and -0 compare equal, so a lost minus sign shows up only in the sign bit.
            EXPECT_EQ(std::signbit(read), std::signbit(value)) << text;
        }
    }
}

// Comparisons with NaN give 0 except <>, which gives 1. Only zero counts as false in a condition,
// so NaN selects the first branch. A text literal has no number and evaluates to NaN.
TEST(ExpressionEvaluate, IeeeArithmeticAndComparisons) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1/0", INFINITY},      {"-1/0", -INFINITY},   {"0/0", NAN},        {"(0/0)=(0/0)", 0},
        {"(0/0)<>(0/0)", 1},    {"(0/0)<1", 0},        {"(0/0)>=1", 0},     {"(0/0) ? 1 : 2", 1},
        {"0 ? 1 : 2", 2},       {"2^10", 1024},        {"7-2", 5},          {"6/4", 1.5},
        {"2<=2", 1},            {"2<2", 0},            {"3>2", 1},          {"3>=4", 0},
        {"1=1", 1},             {"1<>1", 0},           {"\"text\"", NAN},   {"-\"text\"", NAN},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameValue(EvalText(c.text), c.value)) << c.text << " gave " << EvalText(c.text);
    }
}

TEST(ExpressionEvaluate, OperandsOnceInOrderAndOnlyTheChosenBranch) {
    std::string log;
    // All probes write to the same string, so the order of the tags is the order of evaluation.
    auto probe = [&](double v, char tag) { return new ProbeNode(v, &log, tag); };

    ExprPtr sum(new QUV_operatorMinus(probe(5, 'L'), probe(3, 'R')));
    EXPECT_EQ(sum->GetValue(nullptr), 2);
    EXPECT_EQ(log, "LR");

    for (double condition : {0.0, 1.0, std::nan("")}) {
        // Without clearing, tags from the previous round would precede the new ones.
        log.clear();
        ExprPtr choice(new QUV_operatorConditional(probe(condition, 'C'), probe(10, 'T'), probe(20, 'F')));
        double value = choice->GetValue(nullptr);
        // NaN is not equal to 0.0, so the third round expects 10 and the true branch, just like
        // the round with 1.
        EXPECT_EQ(value, condition == 0.0 ? 20 : 10);
        EXPECT_EQ(log, condition == 0.0 ? "CF" : "CT");
    }
}

TEST(ExpressionEvaluate, SignAppliesThroughGetValueAndSurvivesClone) {
    ExprPtr tree(new QUV_operatorConditional(Var("a"), new QUV_constant(4), new QUV_constant(9)));
    tree->sign = -1;
    EXPECT_EQ(tree->GetValue(nullptr), -4);  // an unbound variable is NaN, which selects ifTrue
    // Evaluate leaves out the node's own sign, so a caller that wants the signed value must use
    // GetValue.
    EXPECT_EQ(tree->Evaluate(nullptr), 4);
    ExprPtr copy(tree->Clone());
    EXPECT_EQ(copy->sign, -1);
    EXPECT_EQ(copy->GetValue(nullptr), -4);
    EXPECT_EQ(copy->ToString(), "-(a ? 4 : 9)");
}

TEST(ExpressionEvaluate, VariablesReadTheirSlotOrFixedValue) {
    QUV_evalContext context;
    // The extra name takes the first slot, so x gets a later one and a binding index stuck at 0
    // would be caught.
    context.AddVariable("p");
    int32_t x = context.AddVariable("x");
    context.values[x] = 2.5;
    QUV_variable variable("x");
    EXPECT_TRUE(std::isnan(variable.GetValue(&context)));  // unbound
    variable.Bind(context);
    EXPECT_EQ(variable.bindingIndex, x);
    EXPECT_EQ(variable.GetValue(&context), 2.5);
    variable.fixedValue = 7;
    EXPECT_EQ(variable.GetValue(nullptr), 7);  // a bound variable without context gives its fixed value

    // Evaluated against a context with fewer values than the one it was bound to.
    QUV_evalContext small;
    // The index points beyond the values of this context. The result is NaN, not the fixed value
    // 7, which is used only when there is no context at all.
    EXPECT_TRUE(std::isnan(variable.GetValue(&small)));

    QUV_variable stranger("nobody");
    stranger.Bind(context);
    // Binding a name the context does not know is no error; the index simply stays at -1.
    EXPECT_EQ(stranger.bindingIndex, -1);
}

TEST(ExpressionEvaluate, SubstituteReplacesTheNodeAndKeepsItsSign) {
    QUV_evalContext context;
    context.values[context.AddVariable("v")] = 3;
    ExprPtr tree = ParseOk("1 + -\"low\"");
    // The parser puts the minus on the literal node itself, so the node being replaced has sign
    // -1.
    auto* literal = static_cast<QUV_binaryOperator*>(tree.get())->right;
    QUV_expression* substitute = new QUV_variable("v");
    // The substitute is a separate tree that binding the main one would not reach, so it needs its
    // own binding.
    QUV_bindExpression(*substitute, context);
    context.AddSubstitute(*literal, substitute);
    EXPECT_EQ(literal->substituteIndex, 0);
    // The literal yields 3 from v, and its own sign still applies on top: 1 + -(3) = -2.
    EXPECT_EQ(tree->GetValue(&context), 1 - 3);
    EXPECT_TRUE(std::isnan(tree->GetValue(nullptr)));  // without a context the node is itself again
}

TEST(ExpressionClone, DeepCopyKeepsEveryField) {
    // Every field is set to something other than its default, so a field that Clone forgets shows
    // up as a difference.
    auto* v = new QUV_variable("x");
    v->SetSubscript(-2, "t");
    v->bindingIndex = 4;
    v->fixedValue = 1.5;
    v->substituteIndex = 3;
    QUV_function* call = QUV_stdFunction::Create("Sqrt", nullptr, nullptr);
    call->AddArgument(v);
    call->sign = -1;
    ExprPtr original(call);
    ExprPtr copy(original->Clone());
    auto* copiedCall = dynamic_cast<QUV_stdFunction*>(copy.get());
    ASSERT_NE(copiedCall, nullptr);
    // The entry describes the built-in function and is shared: the copy points to the same one,
    // whereas arguments and subscripts have to be new objects.
    EXPECT_EQ(copiedCall->entry, static_cast<QUV_stdFunction*>(call)->entry);
    EXPECT_EQ(copiedCall->sign, -1);
    auto* copiedVar = dynamic_cast<QUV_variable*>(copiedCall->arguments[0]);
    ASSERT_NE(copiedVar, nullptr);
    EXPECT_NE(copiedVar, v);
    EXPECT_NE(copiedVar->subscript, v->subscript);
    EXPECT_EQ(*copiedVar->subscript, *v->subscript);
    EXPECT_EQ(copiedVar->bindingIndex, 4);
    EXPECT_EQ(copiedVar->fixedValue, 1.5);
    EXPECT_EQ(copiedVar->substituteIndex, 3);
    // The copy is independent of the original.
    v->ClearSubscript();
    // The original has lost its subscript by now; the copy still prints it because it holds its
    // own.
    EXPECT_EQ(copy->ToString(), "-Sqrt(x{t-2})");
}

// One random call anywhere makes the whole tree nondeterministic, even inside a branch that may
// not be chosen. The answer comes from the structure of the tree, not from evaluating it.
TEST(ExpressionDeterminism, RandomCallsMakeATreeNondeterministic) {
    struct Case {
        const char* text;
        bool deterministic;
    } cases[] = {
        {"Normal(0,1)+x", false}, {"Sqrt(x)+1", true}, {"Sqrt(Normal(0,1))", false},
        {"x ? 1 : Normal(0,1)", false}, {"x<Normal(0,1)", false}, {"-x^2", true},
    };
    for (const auto& c : cases) {
        ExprPtr tree = ParseOk(c.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->IsDeterministic(), c.deterministic) << c.text;
    }
}

TEST(ExpressionBuilders, SumsAndAddedVariables) {
    // An empty list still gives a usable tree, the constant 0, so callers need no null check for
    // this case.
    ExprPtr none(QUV_makeSumOfVariables({}));
    EXPECT_EQ(none->ToString(), "0");
    ExprPtr one(QUV_makeSumOfVariables({"p"}));
    EXPECT_EQ(one->GetKind(), QUV_EXPR_VARIABLE);
    QUV_subscript previous{-1, "t"};
    // This list runs parallel to the names, and null means that the variable has no subscript. The
    // subscript lives on the stack and is used again further down, so the builders have to copy it
    // and must not take ownership.
    std::vector<QUV_subscript*> subscripts = {nullptr, &previous, nullptr};
    ExprPtr three(QUV_makeSumOfVariables({"p", "q", "r"}, &subscripts));
    EXPECT_EQ(three->ToString(), "p+q{t-1}+r");
    // Left-nested: ((p + q) + r).
    auto* root = static_cast<QUV_binaryOperator*>(three.get());
    EXPECT_EQ(root->left->GetKind(), QUV_EXPR_PLUS);
    EXPECT_EQ(root->right->GetKind(), QUV_EXPR_VARIABLE);

    // A zero with sign -1 still counts as zero, so the variable replaces it and no -0+x is
    // produced. The function takes over the tree it is given, which is why the constant is not
    // deleted here.
    auto* negativeZero = new QUV_constant(0);
    negativeZero->sign = -1;
    ExprPtr replaced(QUV_addVariableToExpression(negativeZero, "x", nullptr));
    EXPECT_EQ(replaced->ToString(), "x");
    ExprPtr appended(QUV_addVariableToExpression(new QUV_constant(2), "x", &previous));
    EXPECT_EQ(appended->ToString(), "2+x{t-1}");

    QUV_expression* empty = nullptr;
    // Takes the address of a pointer and accepts that the pointer is null, which gives a null
    // copy.
    EXPECT_EQ(QUV_cloneOrNull(&empty), nullptr);
}

// Printing any tree and parsing the text gives a tree of the same value; printing that tree gives a text
// that is stable from then on.
TEST(ExpressionText, RandomTreesSurvivePrintAndParse) {
    RandomTrees random(12345);
    // Includes a zero and a negative value, so divisions by zero and powers of negative numbers
    // can occur, and a name with non-ASCII bytes.
    const std::map<std::string, double> values = {{"a", 1.5}, {"b", -2}, {"c", 0}, {"\xc3\xa9t\xc3\xa9", 3}};
    for (int i = 0; i < 3000; ++i) {
        ExprPtr tree(random.Any(random.Int(0, 5)));
        std::string text = tree->ToString();
        ExprPtr back = ParseOk(text);
        ASSERT_TRUE(back) << text;
        double expected = EvalWith(*tree, values);
        double got = EvalWith(*back, values);
        ASSERT_TRUE(SameValue(expected, got)) << text << ": " << expected << " vs " << got;
        // Stability is asked only from the second text on, because reading the first one may
        // regroup signs and so print differently.
        std::string second = back->ToString();
        ExprPtr again = ParseOk(second);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->ToString(), second);
    }
}

namespace {

// The value of a tree computed by plain recursion over its nodes, with the operator table written out
// here: the engine's own evaluation walks operator chains with a stack and must agree bit for bit.
double ReferenceValue(const QUV_expression& node, QUV_evalContext* context) {
    double x = 0.0;
    // A substitute replaces what the node computes but not its sign, which is applied at the end.
    // Without a context the mark is ignored and the node counts as itself.
    if (node.substituteIndex >= 0 && context != nullptr) {
        x = context->EvaluateSubstitute(node.substituteIndex);
    } else if (node.GetKind() >= QUV_EXPR_PLUS && node.GetKind() <= QUV_EXPR_NE) {
        // The range test above relies on the kinds from QUV_EXPR_PLUS to QUV_EXPR_NE being
        // consecutive and all belonging to binary operators. A kind inserted between them would
        // break this cast.
        auto& op = static_cast<const QUV_binaryOperator&>(node);
        double a = ReferenceValue(*op.left, context);
        double b = ReferenceValue(*op.right, context);
        switch (node.GetKind()) {
            case QUV_EXPR_PLUS: x = a + b; break;
            case QUV_EXPR_MINUS: x = a - b; break;
            case QUV_EXPR_MULTIPLY: x = a * b; break;
            case QUV_EXPR_DIVIDE: x = a / b; break;
            case QUV_EXPR_EXP: x = std::pow(a, b); break;
            case QUV_EXPR_LT: x = a < b; break;
            case QUV_EXPR_GT: x = a > b; break;
            case QUV_EXPR_LE: x = a <= b; break;
            case QUV_EXPR_GE: x = a >= b; break;
            case QUV_EXPR_EQ: x = a == b; break;
            default: x = a != b; break;
        }
    } else if (node.GetKind() == QUV_EXPR_CONDITIONAL) {
        auto& op = static_cast<const QUV_operatorConditional&>(node);
        // Compares with zero, so NaN selects the true branch, and only the chosen branch is
        // computed.
        x = ReferenceValue(*op.condition, context) == 0.0 ? ReferenceValue(*op.ifFalse, context)
                                                          : ReferenceValue(*op.ifTrue, context);
    } else {
        // Evaluate is used rather than GetValue because the sign is applied below; GetValue would
        // apply it twice.
        x = node.Evaluate(context);  // leaves and calls
    }
    return node.sign < 0 ? -x : x;
}

// Gives about one node in five a substitute (the variable a); returns how many got one.
int AddSubstitutes(QUV_expression& tree, QUV_evalContext& context, RandomTrees& random) {
    // Nodes are gathered first and changed afterwards, so the tree is not modified while it is
    // being walked.
    struct Collector : QUV_expressionVisitor {
        std::vector<QUV_expression*> nodes;
        void VisitVariable(QUV_variable& v) override { nodes.push_back(&v); }
        void VisitConstant(QUV_constant& c) override { nodes.push_back(&c); }
        void VisitTextLiteral(QUV_textLiteral& t) override { nodes.push_back(&t); }
        void VisitFunction(QUV_function& f) override { nodes.push_back(&f); }
        void VisitOperator(QUV_operator& o) override { nodes.push_back(&o); }
    } collector;
    tree.Accept(collector);
    int added = 0;
    for (QUV_expression* node : collector.nodes) {
        if (!random.Chance(0.2)) continue;
        auto* substitute = new QUV_variable("a");
        // The caller must already have added a to the context, otherwise this binding finds no
        // slot and the substitute gives NaN.
        QUV_bindExpression(*substitute, context);
        context.AddSubstitute(*node, substitute);
        ++added;
    }
    return added;
}

}  // namespace

// Random trees with signs and substitutes anywhere: evaluation (with and without a context) equals the
// plain recursive value, and a copy prints and evaluates as the original.
TEST(ExpressionEvaluate, RandomTreesEqualPlainRecursion) {
    RandomTrees random(777);
    int substituted = 0;
    for (int i = 0; i < 3000; ++i) {
        ExprPtr tree(random.Any(random.Int(1, 7)));
        QUV_evalContext context;
        context.values[context.AddVariable("a")] = 1.5;
        context.values[context.AddVariable("b")] = -2;
        context.values[context.AddVariable("c")] = 0.25;
        // Binding comes after all three variables are added, because a name that is not yet known
        // stays unbound.
        QUV_bindExpression(*tree, context);
        substituted += AddSubstitutes(*tree, context, random);
        std::string text = tree->ToString();
        ASSERT_TRUE(SameValue(tree->GetValue(&context), ReferenceValue(*tree, &context))) << text;
        // Repeats the check without a context, where substitutes are ignored and variables fall
        // back to their fixed values.
        ASSERT_TRUE(SameValue(tree->GetValue(nullptr), ReferenceValue(*tree, nullptr))) << text;
        ExprPtr copy(tree->Clone());
        EXPECT_EQ(copy->ToString(), text);
        // Compares the copy with the reference value of the original, so a clone that loses a
        // sign, a binding or a substitute mark is noticed.
        ASSERT_TRUE(SameValue(copy->GetValue(&context), ReferenceValue(*tree, &context))) << text;
        EXPECT_EQ(copy->IsDeterministic(), tree->IsDeterministic());
    }
    // Guards the test itself: if hardly any node received a substitute, the comparisons above
    // would prove little.
    EXPECT_GT(substituted, 1000);
}

// Operator chains are as deep as they are long. A chain of 100,000 terms, alone, mixed with other
// operators, negated or inside a call, parses, prints back as written, evaluates in source order
// (left to right, so the rounding of the sum is that of a plain loop), copies, walks, folds and is
// deleted without recursing once per term.
TEST(ExpressionChains, HundredThousandTermsWorkEverywhere) {
    const int n = 100000;
    const std::map<std::string, double> values = {{"a", 0.1}, {"b", 0.2}, {"c", 0.3}};
    const char* names[] = {"a", "b", "c"};
    struct Chain {
        std::string text;
        double expected;
        bool foldsInOnePass = false;  // other chains fold one link per pass, a quadratic cost
    };
    std::vector<Chain> chains;
    {
        // The braces give the text, the expected value and whether one folding pass is enough.
        // Each chain starts with its first term already in place, so the loop adds n - 1 more.
        Chain sum{"a", 0.1, true};
        Chain ones{"1", 1};
        Chain power{"2", 2};
        Chain mixed{"a*b", 0.1 * 0.2, true};
        Chain equal{"1", 1};
        for (int i = 1; i < n; ++i) {
            const char* name = names[i % 3];
            sum.text += "+";
            sum.text += name;
            // Added in the same order as the engine must use. The values are not exact in binary,
            // so another order could round differently and fail the equality check.
            sum.expected += values.at(name);
            ones.text += "-1";
            ones.expected -= 1;
            power.text += "^1";
            // Text and expected value have to alternate together: an odd step subtracts b/c, an
            // even one adds a*b, which gives a*b-b/c+a*b and so on.
            mixed.text += i % 2 ? "-b/c" : "+a*b";
            mixed.expected = i % 2 ? mixed.expected - 0.2 / 0.3 : mixed.expected + 0.1 * 0.2;
            equal.text += "=1";
            // The chain reads ((1=1)=1)=1, so each comparison yields 1 and passes it on to the
            // next.
            equal.expected = equal.expected == 1 ? 1 : 0;
        }
        // The wrapped chains below reuse this sum, so their expected values carry the same
        // rounding.
        double inner = sum.expected;
        chains = {sum, ones, power, mixed, equal, {"-(" + sum.text + ")", -inner},
                  {"Sqrt(" + sum.text + ")", std::sqrt(inner), true},
                  {"a>0 ? " + sum.text + " : 0", inner, true}};
    }
    for (const Chain& chain : chains) {
        // Only the first 40 characters go into a failure message, since a whole chain would flood
        // it.
        SCOPED_TRACE(chain.text.substr(0, 40));
        ExprPtr tree = ParseOk(chain.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->ToString(), chain.text);
        EXPECT_EQ(EvalWith(*tree, values), chain.expected);
        ExprPtr copy(tree->Clone());
        EXPECT_EQ(copy->ToString(), chain.text);
        EXPECT_EQ(EvalWith(*copy, values), chain.expected);
        EXPECT_TRUE(tree->IsDeterministic());
        std::vector<std::string> found;
        QUV_getVariables(*tree, found);
        // Each name is listed once however often it occurs, so 100,000 terms give at most three
        // entries.
        EXPECT_LE(found.size(), 3u);
        // The rename is done on the copy alone. The table of constants that follows therefore
        // lists z instead of a.
        QUV_renameVariable(*copy, "a", "z");
        EXPECT_EQ(QUV_countVariable(*copy, "a"), 0);
        std::vector<std::pair<std::string, double>> constants = {{"z", 0.1}, {"b", 0.2}, {"c", 0.3}};
        VarToConstVisitor toConstants(constants);
        // The visitor may replace the root node, so the raw pointer is passed by address and owned
        // again afterwards.
        QUV_expression* holder = copy.release();
        holder->AcceptMutating(toConstants, &holder);
        copy.reset(holder);
        // No variable is left in the copy, so it gives the full value without a context.
        EXPECT_EQ(copy->GetValue(nullptr), chain.expected);
        if (chain.foldsInOnePass) {
            QUV_expression* folded = tree.release();
            QUV_foldCompletely(&folded);
            tree.reset(folded);
            // Folding must not reorder the terms of these sums either, since the result is still
            // compared for exact equality.
            EXPECT_EQ(EvalWith(*tree, values), chain.expected);
        }
    }
    // Folding still folds: the ones collapse to their value.
    ExprPtr ones = ParseOk(chains[1].text);
    QUV_expression* folded = ones.release();
    QUV_foldCompletely(&folded);
    ones.reset(folded);
    // The chain starts with 1 and subtracts 1 for each of the other 99,999 terms: 1 - 99,999 =
    // -99,998.
    EXPECT_EQ(ones->ToString(), "-99998");
}

// Chains built by hand may lean either way: a right-leaning chain with negated links evaluates as the
// plain right-to-left loop, prints with its parentheses, copies and is deleted.
TEST(ExpressionChains, RightLeaningChainsNeedNoRecursionEither) {
    const int n = 100000;
    QUV_expression* tree = new QUV_constant(1);
    double expected = 1;
    for (int i = 0; i < n; ++i) {
        // The tree so far becomes the right operand, so the chain grows from the inside out and
        // the last link built is the root.
        tree = new QUV_operatorMinus(new QUV_constant(i % 7), tree);
        expected = (i % 7) - expected;
        // Every fifth link is negated to check that signs are applied at the right depth. The
        // first steps give 0-1 = -1, negated to 1, then 1-1 = 0, then 2-0 = 2.
        if (i % 5 == 0) {
            tree->sign = -1;
            expected = -expected;
        }
    }
    ExprPtr owned(tree);
    EXPECT_EQ(owned->GetValue(nullptr), expected);
    ExprPtr copy(owned->Clone());
    EXPECT_EQ(copy->GetValue(nullptr), expected);
    // Each link prints as c-(inner), a negated one inside -(...).
    std::string expectedText;
    // Runs backwards because the root, built last, is printed first. The innermost link opens no
    // parenthesis, as its right operand is the plain constant 1.
    for (int i = n - 1; i >= 0; --i) {
        if (i % 5 == 0) expectedText += "-(";
        expectedText += std::to_string(i % 7);
        expectedText += i > 0 ? "-(" : "-";
    }
    expectedText += "1";
    // Closes in the opposite order, from the innermost link outwards, and for each link first the
    // parenthesis of its right operand, then that of its own negation. With two links the text
    // would be 1-(-(0-1)).
    for (int i = 0; i < n; ++i) {
        if (i > 0) expectedText += ")";
        if (i % 5 == 0) expectedText += ")";
    }
    EXPECT_EQ(copy->ToString(), expectedText);
}
