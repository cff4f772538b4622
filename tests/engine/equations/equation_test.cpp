/*
 * Checks the equation class from parsing to solving, together with the context its expressions are
 * evaluated in. Text is parsed into a left and a right expression tree plus flags for random and
 * constant equations; editing, renaming or rebinding must keep trees and flags in step. Values
 * come from a context that maps variable names to indices and owns cached items. Most results are
 * compared as printed text, and solving is also checked numerically by feeding a known result back
 * through the solved form.
 */
#include "equations/equation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "equations/user_function.h"
#include "expression_test_util.h"

namespace {

// A failed parse is reported with its text and message but does not stop the test, which goes on
// with the equation as Parse left it.
QUV_equationExpr ParseEquation(const std::string& text) {
    QUV_equationExpr equation;
    std::string message;
    int32_t position = -1;
    EXPECT_EQ(equation.Parse(text, &position, &message), 0) << text << ": " << message;
    return equation;
}

// Makes deletions visible by raising a counter of the test, which therefore has to outlive the
// cache holding the item.
class CountedItem : public QUV_evalContextCacheItem {
public:
    explicit CountedItem(int* deleted) : deleted(deleted) {}
    ~CountedItem() override { ++*deleted; }
    int* deleted;
};

}  // namespace

// Adding a known name returns its old index and does not grow the values, so indices already
// handed out stay good. A new variable starts at 0.
TEST(EvalContext, VariablesGetStableIndices) {
    QUV_evalContext context(8);
    EXPECT_EQ(context.FindVariable("a"), -1);
    EXPECT_EQ(context.AddVariable("a"), 0);
    EXPECT_EQ(context.AddVariable("b"), 1);
    EXPECT_EQ(context.AddVariable("a"), 0);
    EXPECT_EQ(context.values.size(), 2u);
    EXPECT_EQ(context.values[1], 0.0);
    EXPECT_EQ(context.FindVariable("b"), 1);
    EXPECT_EQ(context.generator, nullptr);
}

// The count is traced through the whole life of the cache: replacing item 7 deletes one, and the
// end of the owning context deletes those under 7, 8 and 9, which makes 4.
TEST(EvalContext, CacheItemsAreOwnedAndReplaced) {
    int deleted = 0;
    {
        QUV_evalContext context;
        EXPECT_EQ(context.GetCacheItem(7), nullptr);
        auto* first = new CountedItem(&deleted);
        context.SetCacheItem(7, first);
        EXPECT_EQ(context.GetCacheItem(7), first);
        context.SetCacheItem(7, new CountedItem(&deleted));
        EXPECT_EQ(deleted, 1);
        context.SetCacheItem(8, new CountedItem(&deleted));

        // A context that shares another's cache stores into that one and frees nothing of it.
        {
            QUV_evalContext callee;
            // The callee now points at the cache of the outer context. Its end must leave the
            // count at 1 and item 9 in place, or the outer context would be left with freed items.
            callee.cache = context.cache;
            EXPECT_NE(callee.GetCacheItem(8), nullptr);
            callee.SetCacheItem(9, new CountedItem(&deleted));
        }
        EXPECT_EQ(deleted, 1);
        EXPECT_NE(context.GetCacheItem(9), nullptr);
    }
    EXPECT_EQ(deleted, 4);
}

// A substitute index with no entry behind it, too large or negative, gives NaN. The node does not
// fall back on its own constant 1.
TEST(EvalContext, SubstituteOutOfRangeIsNaN) {
    QUV_evalContext context;
    QUV_constant node(1);
    node.substituteIndex = 3;
    EXPECT_TRUE(std::isnan(node.GetValue(&context)));
    EXPECT_TRUE(std::isnan(context.EvaluateSubstitute(-1)));
}

// A random call on either side makes the equation random, while a function of constants such as
// Sqrt(4) still counts as constant.
TEST(Equation, ParseSetsSidesAndFlags) {
    struct Case {
        const char* text;
        bool isRandom;
        bool isConstant;
    } cases[] = {
        {"x = 3", false, true},   {"x = y + 1", false, false}, {"x = Normal(0,1)", true, false},
        {"x = 2*x", false, false}, {"Normal(0,1) = x", true, false}, {"x = Sqrt(4)", false, true},
    };
    for (const auto& c : cases) {
        QUV_equationExpr equation = ParseEquation(c.text);
        EXPECT_EQ(equation.isRandom, c.isRandom) << c.text;
        // The constant flag is compared only for equations that are not random; the value in the
        // random rows is just a filler.
        if (!c.isRandom) {
            EXPECT_EQ(equation.isConstant, c.isConstant) << c.text;
        }
    }
    QUV_equationExpr simple = ParseEquation("x = 3");
    ASSERT_NE(simple.lhs, nullptr);
    EXPECT_EQ(simple.lhs->ToString(), "x");
    EXPECT_EQ(simple.rhs->ToString(), "3");
}

// Status -2 means the expression itself could not be read; -3 means it was read but is not an
// equation at its top level. In the second row the conditional binds more loosely than '=', so the
// top node is the conditional. The same text with the conditional in parentheses is accepted
// below.
TEST(Equation, ParseFailuresLeaveItEmpty) {
    struct Case {
        const char* text;
        int status;
        const char* message;
    } cases[] = {
        {"x + 1", -3, "Toplevel '=' sign missing in equation"},
        {"x = a > 0 ? 1 : 2", -3, "Toplevel '=' sign missing in equation"},
        {"x = (", -2, "Factor expected"},
        {"", -2, "Empty expression"},
    };
    for (const auto& c : cases) {
        // Starts with a filled equation, so that the null sides checked below prove that a failed
        // parse clears the old content.
        QUV_equationExpr equation("old");
        std::string message;
        int32_t position = -1;
        EXPECT_EQ(equation.Parse(c.text, &position, &message), c.status) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(equation.lhs, nullptr);
        EXPECT_EQ(equation.rhs, nullptr);
        EXPECT_EQ(equation.ToString(), "");
    }
    QUV_equationExpr equation;
    EXPECT_EQ(equation.Parse("x = (a > 0 ? 1 : 2)", nullptr, nullptr), 0);
    EXPECT_EQ(equation.ToString(), "x=(a>0 ? 1 : 2)");
    // The last '=' separates the sides; the earlier one stays in the left side as a comparison.
    EXPECT_EQ(equation.Parse("a = b = c", nullptr, nullptr), 0);
    EXPECT_EQ(equation.lhs->ToString(), "a=b");
}

// The printed text may differ from the input, but reading it back must print the same and give the
// same value for the right side.
TEST(Equation, PrintsAndReadsBack) {
    for (const char* text : {"y = -(a+b)*c", "y{t} = y{t-1} + 0.1*x", "z = If(a<>b, \"on\", 1e-300)",
                             "w = 1/3 + x^-0.5"}) {
        QUV_equationExpr equation = ParseEquation(text);
        std::string printed = equation.ToString();
        QUV_equationExpr back = ParseEquation(printed);
        EXPECT_EQ(back.ToString(), printed);
        std::map<std::string, double> values = {{"a", 1}, {"b", 2}, {"c", 3}, {"x", 4}};
        EXPECT_TRUE(SameValue(EvalWith(*equation.rhs, values), EvalWith(*back.rhs, values))) << printed;
    }
    // The sign belongs to the sum, not to the product, and the printer shows that with its own
    // parentheses. The division below stays a division and is not folded into a decimal number.
    EXPECT_EQ(ParseEquation("y = -(a+b)*c").ToString(), "y=(-(a+b))*c");
    EXPECT_EQ(ParseEquation("w = 1/3").ToString(), "w=1/3");
}

TEST(Equation, PositionsOfLeaves) {
    QUV_equationExpr equation;
    // The stale entry must be dropped by Parse: the loop below calls ToString on each node and
    // would dereference the null pointer.
    std::vector<std::pair<const QUV_expression*, int32_t>> positions = {{nullptr, 99}};
    ASSERT_EQ(equation.Parse("y = a + 10", nullptr, nullptr, &positions), 0);
    std::map<std::string, int32_t> byText;
    for (const auto& [node, at] : positions) byText[node->ToString()] = at;
    // Positions count characters from 0 in the text as given, spaces included. Only the three
    // leaves are listed, not the operators.
    EXPECT_EQ(byText, (std::map<std::string, int32_t>{{"y", 0}, {"a", 4}, {"10", 8}}));
}

TEST(Equation, ConstructionDefaultsAndCopies) {
    QUV_subscript now{0, "t"};
    QUV_equationExpr named("x", &now);
    EXPECT_EQ(named.ToString(), "x{t}=0");
    EXPECT_TRUE(named.isConstant);
    QUV_equationExpr empty;
    EXPECT_EQ(empty.lhs, nullptr);

    // SetDefault replaces both sides and refreshes the constant flag: parents are joined as a sum,
    // and an empty list gives 0. With a null subscript the earlier {t} disappears.
    named.SetDefault("x", {"p", "q", "r"}, nullptr);
    EXPECT_EQ(named.ToString(), "x=p+q+r");
    EXPECT_FALSE(named.isConstant);
    named.SetDefault("x", {}, nullptr);
    EXPECT_EQ(named.ToString(), "x=0");
    EXPECT_TRUE(named.isConstant);

    QUV_equationExpr original = ParseEquation("y = Normal(a, 1)");
    QUV_equationExpr copy(original);
    // The copy must have its own tree, since edits change nodes in place.
    EXPECT_NE(copy.rhs, original.rhs);
    EXPECT_EQ(copy.ToString(), original.ToString());
    EXPECT_TRUE(copy.isRandom);
    // Self-assignment must not free the tree before it is copied.
    copy = copy;
    EXPECT_EQ(copy.ToString(), "y=Normal(a,1)");
    QUV_equationExpr other = ParseEquation("z = 1");
    // The target already holds an equation, so assignment has to replace it. Renaming in the
    // original afterwards shows that the two share no nodes.
    other = original;
    original.RenameVariable("a", "b");
    EXPECT_EQ(other.ToString(), "y=Normal(a,1)");
    EXPECT_EQ(original.ToString(), "y=Normal(b,1)");
}

TEST(Equation, VariablesAndEditing) {
    QUV_equationExpr equation = ParseEquation("y = a*y + b");
    std::vector<std::string> names;
    equation.GetVariables(names);
    // Names come from both sides in order of first appearance, and y is listed once although it
    // occurs twice. Lookup is case-sensitive.
    EXPECT_EQ(names, (std::vector<std::string>{"y", "a", "b"}));
    EXPECT_TRUE(equation.ContainsVariable("b"));
    EXPECT_FALSE(equation.ContainsVariable("B"));

    QUV_equationExpr zero("x");
    // The default right side 0 is replaced by the first variable, which also clears the constant
    // flag; the second one is added to it.
    zero.AddVariable("a", nullptr);
    EXPECT_EQ(zero.ToString(), "x=a");
    EXPECT_FALSE(zero.isConstant);
    zero.AddVariable("b", nullptr);
    EXPECT_EQ(zero.ToString(), "x=a+b");

    QUV_equationExpr moved = ParseEquation("y = 2*x");
    // The left side is subtracted from the right and 0 takes its place, so the equation still
    // holds for the same values.
    moved.MoveToRight();
    EXPECT_EQ(moved.ToString(), "0=2*x-y");

    QUV_equationExpr assigned = ParseEquation("y = a + b");
    QUV_evalContext context;
    context.values[context.AddVariable("a")] = 1;
    context.values[context.AddVariable("b")] = 2;
    // Binding ties the names in the tree to the indices of this context, so the variables are
    // added first.
    assigned.Bind(context);
    EXPECT_EQ(assigned.rhs->GetValue(&context), 3);
    // The assigned number wins over the value in the context: b is still 2 there, yet the result
    // is 1 + 40 = 41.
    assigned.AssignVariable("b", 40);
    EXPECT_EQ(assigned.rhs->GetValue(&context), 41);
}

// A call finds its function whatever the case of the name and prints it as defined, here Area for
// area. With x = 5 the first body gives 2 * 5 + 1 = 11.
TEST(Equation, UserFunctionsAreFoundAndRebound) {
    QUV_extFunctionContainer functions;
    int32_t index = -1, position = -1;
    std::string message;
    ASSERT_TRUE(functions.SetDefinitions({"Area(w,h)=w*h"}, &index, &position, &message)) << message;
    QUV_equationExpr equation;
    ASSERT_EQ(equation.Parse("y = area(2, x) + 1", &position, &message, nullptr, &functions), 0) << message;
    EXPECT_EQ(equation.ToString(), "y=Area(2,x)+1");
    EXPECT_FALSE(equation.isRandom);
    EXPECT_EQ(EvalWith(*equation.rhs, {{"x", 5}}), 11);

    // The same name now draws random numbers: the call gets the new body and the equation its new flags.
    ASSERT_TRUE(functions.SetDefinitions({"Area(w,h)=w*h+Normal(0,1)*0"}, &index, &position, &message)) << message;
    // The equation must still evaluate after its definitions were replaced and before it is bound
    // again. The random part of the new body is multiplied by 0, so only the flag can tell the
    // bodies apart.
    EXPECT_EQ(EvalWith(*equation.rhs, {{"x", 5}}), 11);
    equation.BindUserFunctions(functions);
    EXPECT_TRUE(equation.isRandom);
    ASSERT_TRUE(functions.SetDefinitions({"Area(w,h)=w+h"}, &index, &position, &message)) << message;
    equation.BindUserFunctions(functions);
    EXPECT_FALSE(equation.isRandom);
    // The sum is now in force: 2 + 5 + 1 = 8.
    EXPECT_EQ(EvalWith(*equation.rhs, {{"x", 5}}), 8);
}

TEST(Equation, ReplacingVariablesByConstants) {
    QUV_equationExpr equation = ParseEquation("y = -x + a");
    std::string before = equation.ToString();
    // The replacement is all or nothing: one name that does not occur gives -3, and x is then not
    // replaced either.
    EXPECT_EQ(equation.ReplaceVariablesByConstants({{"x", 2}, {"missing", 1}}), -3);
    EXPECT_EQ(equation.ToString(), before);
    EXPECT_EQ(equation.ReplaceVariablesByConstants({{"x", 2}, {"a", 5}}), 0);
    EXPECT_EQ(equation.ToString(), "y=-2+5");
    EXPECT_TRUE(equation.isConstant);
    // With no variable left the right side needs no context, and -2 + 5 gives 3.
    EXPECT_EQ(equation.rhs->GetValue(nullptr), 3);
}

// The operations around the variable are undone one by one and the result is simplified where
// numbers meet. In the first row y = 5 gives 0.5 * 5 - 0.5 = 2, and 2 * 2 + 1 is 5 again. The
// variable may start on either side.
TEST(Equation, SolvingGivesTheRewrittenForms) {
    struct Case {
        const char* text;
        const char* variable;
        const char* solved;
    } cases[] = {
        {"y = 2*x + 1", "x", "x=0.5*y-0.5"},
        {"y = -(x + 1)", "x", "x=-1-y"},
        {"x + 1 = y", "x", "x=y-1"},
        {"2 ^ x = y", "x", "x=Ln(y)/Ln(2)"},
        {"Sqrt(y) = 3", "y", "y=Sqr(3)"},
        {"y = x", "x", "x=y"},
        {"y = -x", "x", "x=-y"},
        {"y = a/x", "x", "x=a/y"},
        {"y = x^3", "x", "x=y^0.3333333333333333"},
    };
    for (const auto& c : cases) {
        QUV_equationExpr equation = ParseEquation(c.text);
        EXPECT_EQ(equation.SolveFor(c.variable), 0) << c.text;
        EXPECT_EQ(equation.ToString(), c.solved) << c.text;
    }
}

// Refused are a variable that is absent, one that occurs more than once, even in x + x, and one
// inside a comparison, a conditional or a function with no inverse here.
TEST(Equation, UnsolvableEquationsAreRefused) {
    struct Case {
        const char* text;
        const char* variable;
    } cases[] = {
        {"y = 2*x + 1", "z"},       {"y = x + x", "x"},           {"y = x*(x + 1)", "x"},
        {"y = (x > 0 ? x : 1)", "x"}, {"y = x < 1", "x"},          {"y = Sum(x, 1)", "x"},
        {"y = Normal(x, 1)", "x"},  {"y = 3", "x"},               {"y = If(x, 1, 2)", "x"},
    };
    for (const auto& c : cases) {
        QUV_equationExpr equation = ParseEquation(c.text);
        EXPECT_EQ(equation.SolveFor(c.variable), -2) << c.text;
    }
}

// Differential: for equations built around one occurrence of x, solving for x and evaluating the result at
// the y that the original gives for a known x recovers that x.
TEST(Equation, SolvedFormsInvertTheOriginal) {
    RandomTrees random(99);
    for (int i = 0; i < 400; ++i) {
        // Wrap x in random invertible steps with operands over a and b (never zero in the range used).
        QUV_expression* side = new QUV_variable("x");
        int steps = random.Int(1, 6);
        for (int s = 0; s < steps; ++s) {
            QUV_expression* other = random.Chance(0.5) ? static_cast<QUV_expression*>(new QUV_variable(
                                                             random.Chance(0.5) ? "a" : "b"))
                                                       : new QUV_constant(random.Int(1, 5));
            // Putting x on either side matters for minus and divide: x - a is undone by adding a,
            // but a - x by subtracting from a.
            bool xLeft = random.Chance(0.5);
            QUV_expression* l = xLeft ? side : other;
            QUV_expression* r = xLeft ? other : side;
            switch (random.Int(0, 4)) {
                case 0:
                    side = new QUV_operatorPlus(l, r);
                    break;
                case 1:
                    side = new QUV_operatorMinus(l, r);
                    break;
                case 2:
                    side = new QUV_operatorMultiply(l, r);
                    break;
                case 3:
                    side = new QUV_operatorDivide(l, r);
                    break;
                default:
                    side = new QUV_operatorPlus(l, r);
                    // Sets the sign on the sum node itself, giving -(l + r), a form the operators
                    // alone do not produce.
                    side->sign = -1;
                    break;
            }
            // Flips the sign rather than setting it, so a sum negated above becomes positive
            // again.
            if (random.Chance(0.2)) side->sign = -side->sign;
        }
        const std::map<std::string, double> known = {{"x", 1.75}, {"a", 1.5}, {"b", -2.25}};
        // Evaluated before solving, because SolveFor rewrites the equation this tree is about to
        // become part of.
        double y = EvalWith(*side, known);
        QUV_equationExpr equation("y");
        // The constructor has already put a 0 on the right; it is freed here because the plain
        // pointer assignment would leak it.
        delete equation.rhs;
        equation.rhs = side;
        std::string original = equation.ToString();
        ASSERT_EQ(equation.SolveFor("x"), 0) << original;
        ASSERT_EQ(equation.lhs->ToString(), "x") << original << " -> " << equation.ToString();
        double x = EvalWith(*equation.rhs, {{"y", y}, {"a", 1.5}, {"b", -2.25}});
        // A tolerance is needed because the inverse steps round differently from the original
        // ones, and up to six of them are chained.
        EXPECT_NEAR(x, 1.75, 1e-9) << original << " -> " << equation.ToString();
    }
}
