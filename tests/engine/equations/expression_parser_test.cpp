/*
 * Checks how the expression parser turns text into trees: grouping of operators, printed form,
 * error text and position, hooks, the nesting limit and random input. Accepted text goes through
 * ParseOk or EvalText from the shared helpers, rejected text through ParseError, which collects
 * the outcome in a ParseFailure. Parse returns a raw tree that the caller owns, so trees are held
 * in an ExprPtr or deleted by hand. Most tests run a table of cases through one loop and print the
 * case text when a check fails.
 */
#include "equations/expression_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "expression_test_util.h"

namespace {

// Outcome of one parse. The position starts at -1, which no real error uses, so a parser that
// fails without setting it is noticed.
struct ParseFailure {
    bool failed = false;
    std::string message;
    int32_t position = -1;
};

// Reduces a parse to its outcome, because the error cases need no tree. The optional factory is
// passed on for this one call.
ParseFailure ParseError(QUV_expressionParser& parser, const std::string& text,
                        QUV_extFunctionFactory* factory = nullptr) {
    ParseFailure failure;
    QUV_expression* tree = parser.Parse(text, &failure.message, &failure.position, nullptr, factory);
    failure.failed = tree == nullptr;
    // Deleting null does nothing, so this frees a tree only when text that should fail was
    // accepted after all.
    delete tree;
    return failure;
}

// Builds a fresh parser for the call, so no state can carry over from an earlier case.
ParseFailure ParseError(const std::string& text) {
    QUV_expressionParser parser;
    return ParseError(parser, text);
}

}  // namespace

// Each value is picked to expose the grouping. 2^3^2 is (2^3)^2 = 64, where grouping from the
// right would give 512. Unary minus binds tighter than the power, so -2^2 is (-2)^2 = 4.
// Conditionals group from the right: 1 ? 0 : 1 ? 8 : 9 gives 0, while the other grouping would
// give 9.
TEST(ExpressionParser, PrecedenceAndAssociativity) {
    // With a = b = 2, a=b=1 is (2=2)=1 and gives 1; read from the right it would be 2=(2=1), which
    // is 0.
    const std::map<std::string, double> values = {{"x", 3}, {"a", 2}, {"b", 2}, {"c", 0}};
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"2^3^2", 64},          {"-2^2", 4},           {"2^-1", 0.5},          {"1-2-3", -4},
        {"8/4/2", 1},           {"2*3+4*5", 26},       {"1+2*3^2", 19},        {"-x^2", 9},
        {"--x", 3},             {"1 - -1", 2},         {"2*-3", -6},           {"1<2=1", 1},
        {"1=1<2", 1},           {"3>2>1", 0},          {"1+1=2", 1},           {"a=b=c", 0},
        {"a=b=1", 1},           {"2<>3", 1},           {"2<=2", 1},            {"3>=4", 0},
        {"1 ? 2 : 3", 2},       {"0 ? 2 : 1 ? 3 : 4", 3}, {"(0 ? 1 : 0) ? 5 : 6", 6}, {"1 < 2 ? 10 : 20", 10},
        {"1 ? 0 : 1 ? 8 : 9", 0}, {"1e3", 1000},       {".5", 0.5},            {"1.5e-1*2", 0.3},
        {"(((x)))", 3},         {" \t\n2 +\r\f\v1 ", 3}, {"x*(1+2)", 9},       {"6/(1+2)", 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EvalText(c.text, values), c.value) << c.text;
    }
}

// Printing reveals the shape of a tree, since parentheses appear only where the grouping needs
// them: (a-b)-c prints as a-b-c, but a-(b-c) keeps its own. The table also shows that function
// names match in any case and print in their registered spelling, and that the subscript -(3) is
// reduced to -3.
TEST(ExpressionParser, TreeShapes) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"a ? b : c ? d : e", "a ? b : c ? d : e"},
        {"(a ? b : c) ? d : e", "(a ? b : c) ? d : e"},
        {"a-(b-c)", "a-(b-c)"},
        {"(a-b)-c", "a-b-c"},
        {"a^(b^c)", "a^(b^c)"},
        {"-(a+b)*c", "(-(a+b))*c"},
        {"a<>b", "a<>b"},
        {"a <= b", "a<=b"},
        {"a>=b", "a>=b"},
        {"x_1+\xc3\xa9", "x_1+\xc3\xa9"},
        {"x{t-1}+x{ t + 2 }+x{t}+x{-1}+x{2}+x{-(3)}", "x{t-1}+x{t+2}+x{t}+x{-1}+x{2}+x{-3}"},
        {"sqrt(4)+SUM(1,2,3)", "Sqrt(4)+Sum(1,2,3)"},
        {"\"a b\"=\"\"", "\"a b\"=\"\""},
    };
    for (const auto& c : cases) {
        ExprPtr tree = ParseOk(c.text);
        // Stops here on a failed parse, since the next line dereferences the tree.
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->ToString(), c.printed) << c.text;
    }
    // The printed text alone would not show how a subscript is stored, so the fields are read
    // directly: t-1 becomes index name t and offset -1.
    ExprPtr subscripted = ParseOk("x{t-1}");
    auto* variable = dynamic_cast<QUV_variable*>(subscripted.get());
    ASSERT_NE(variable, nullptr);
    ASSERT_NE(variable->subscript, nullptr);
    EXPECT_EQ(variable->subscript->offset, -1);
    EXPECT_EQ(variable->subscript->indexName, "t");
}

// For an unexpected token the position is the offset just past it: in a><b the second operator
// sits at offset 2 and 3 is reported. A bad number is reported at its start, so 1+. gives 2.
// Argument counts and subscripts are checked after the closing bracket and one more token have
// been read, which is why Sqrt(1,2)+x reports 10, just past the plus sign.
TEST(ExpressionParser, FirstErrorMessageAndPosition) {
    struct Case {
        const char* text;
        const char* message;
        int32_t position;
    } cases[] = {
        {"", "Empty expression", 0},
        {"   ", "Empty expression", 3},
        {"a< >b", "Factor expected", 4},
        {"a><b", "Factor expected", 3},
        {".", "Invalid numeric literal", 0},
        {"1+.", "Invalid numeric literal", 2},
        {"_x", "Invalid token", 1},
        {"a+#", "Invalid token", 3},
        {"+x", "Factor expected", 1},
        {"Sqrt(1,)", "Factor expected", 8},
        {"Sqrt(1 2)", "Comma expected in a function call", 8},
        {"Sum(1)", "Function Sum requires at least 2 parameters", 6},
        {"Sqrt(1,2)+x", "Function Sqrt requires 1 parameter", 10},
        {"If(1,2)", "Function If requires 3 parameters", 7},
        {"\"abc", "Invalid text literal, missing closing quote", 4},
        {"x{t}{1}", "Invalid expression", 5},
        {"1 2", "Invalid expression", 3},
        {"(1", "')' expected", 2},
        {"(1 2", "')' expected", 4},
        {"a ? b", "':' expected", 5},
        {"a ? b c", "':' expected", 7},
        {"Foo(1)", "Unknown function: Foo", 4},
        {"x{t", "'}' expected", 3},
        {"x{t*2}", "Invalid subscript expression", 6},
        {"x{1+t}+1", "Invalid subscript expression", 7},
        {"x{t+0.5}", "Only integer constants are allowed in a subscript expression", 8},
        {"x{1e10}", "Only integer constants are allowed in a subscript expression", 7},
        {"x{1e999}", "Only integer constants are allowed in a subscript expression", 8},
        {"x{-1e999}", "Only integer constants are allowed in a subscript expression", 9},
        {"x{y{1}}", "Nested subscript expressions are not allowed", 7},
        {"x{y{1}-2}", "Nested subscript expressions are not allowed", 9},
        // An operator whose operand failed is never looked into.
        {"x{t+}", "Factor expected", 5},
        {"x{t-(}", "Factor expected", 6},
        {"Sqrt(1+)", "Factor expected", 8},
        {"Normal(x{t+},1)", "Factor expected", 12},
        // Later errors keep the first one.
        {"Sqrt(1 2) + .", "Comma expected in a function call", 8},
        {"(1 + _", "Invalid token", 6},
    };
    for (const auto& c : cases) {
        ParseFailure failure = ParseError(c.text);
        EXPECT_TRUE(failure.failed) << c.text;
        EXPECT_EQ(failure.message, c.message) << c.text;
        EXPECT_EQ(failure.position, c.position) << c.text;
    }
}

// The range check has to take the sign into account. The magnitude 2147483648 fits as a negative
// offset, where it is INT32_MIN, but not as a positive one, where INT32_MAX is one less.
TEST(ExpressionParser, SubscriptOffsetsAtTheEdgesOfTheIntegerRange) {
    ExprPtr low = ParseOk("x{t-2147483648}");
    ASSERT_TRUE(low);
    EXPECT_EQ(static_cast<QUV_variable*>(low.get())->subscript->offset, INT32_MIN);
    ExprPtr high = ParseOk("x{2147483647}");
    ASSERT_TRUE(high);
    EXPECT_EQ(static_cast<QUV_variable*>(high.get())->subscript->offset, INT32_MAX);
    EXPECT_EQ(ParseError("x{2147483648}").message, "Only integer constants are allowed in a subscript expression");
}

// One parser goes through two failures and then a success, so leftovers of a failed parse must not
// spoil the next one. Null output pointers have to be accepted on both the failing and the
// succeeding path.
TEST(ExpressionParser, OutputsAreOptionalAndTheParserIsReusable) {
    QUV_expressionParser parser;
    EXPECT_EQ(parser.Parse("1+", nullptr, nullptr, nullptr, nullptr), nullptr);
    ParseFailure failure = ParseError(parser, "(");
    EXPECT_EQ(failure.message, "Factor expected");
    QUV_expression* tree = parser.Parse("2*3", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetValue(nullptr), 6);
    delete tree;
}

// Positions here are the offsets where a node's text starts, unlike most error positions, which
// lie past a token. Operators get no entry, and comparing the whole map makes an extra entry fail
// the test.
TEST(ExpressionParser, PositionMapHoldsLeavesAndCallsOnly) {
    QUV_expressionPositions positions;
    std::string message;
    int32_t errorPosition = -1;
    ExprPtr tree(QUV_parseExpression("ab + 12*\"q\" - Sqrt( x{t-1} )", &errorPosition, &message, &positions));
    ASSERT_TRUE(tree) << message;
    // The map is keyed by node pointer, which a test cannot predict, so entries are keyed again by
    // printed text. This works only while the leaves and calls in the text all print differently.
    std::map<std::string, int32_t> byText;
    for (const auto& [node, at] : positions) byText[node->ToString()] = at;
    std::map<std::string, int32_t> expected = {{"ab", 0}, {"12", 5}, {"\"q\"", 8}, {"Sqrt(x{t-1})", 14}, {"x{t-1}", 20}};
    EXPECT_EQ(byText, expected);
}

// Two extension points are combined: the parser subclass may veto variables and functions, while
// the factory, given to a single Parse call, supplies functions the parser does not know.
TEST(ExpressionParser, HooksDecideVariablesAndFunctions) {
    // A call that accepts only an even number of arguments.
    class EvenCall : public QUV_unknownFunction {
    public:
        EvenCall() : QUV_unknownFunction("Even") {}
        // Zero is even, so this check would let Even() through; the refusal expected for it below
        // comes from the minimum count instead.
        bool CheckArguments(std::string& message) const override {
            if (arguments.size() % 2 == 0) return true;
            message = "Even wants pairs";
            return false;
        }
    };
    class Factory : public QUV_extFunctionFactory {
    public:
        // Returning true hands a new node to the parser together with its argument count, which is
        // a minimum when atLeast is true and an exact number otherwise. Returning false leaves the
        // outputs alone and the name unknown.
        bool CreateFunction(const std::string& name, QUV_function** node, int32_t* count, bool* atLeast) override {
            if (name == "Even") {
                *node = new EvenCall();
                *count = 1;
                *atLeast = true;
                return true;
            }
            if (name != "Pair") return false;
            *node = new QUV_unknownFunction("Pair");
            *count = 2;
            *atLeast = false;
            return true;
        }
    };
    class Strict : public QUV_expressionParser {
    public:
        bool CheckVariable(const std::string& name, std::string& message) override {
            // Searching backwards from index 0 can match only at the start, so this tests for the
            // prefix.
            if (name.rfind("bad", 0) != 0) return true;
            message = "not allowed";
            return false;
        }
        // Returning the node accepts the call; returning null refuses it, and the message is then
        // reported exactly as written here. The variable hook differs: its message is wrapped in a
        // text that names the variable.
        QUV_function* CheckFunction(QUV_function* node, std::string& message) override {
            if (std::string(node->GetName()) != "Sum") return node;
            message = "no sums here";
            return nullptr;
        }
    };
    Factory factory;
    Strict parser;
    ParseFailure rejected = ParseError(parser, "1 + badly * 2");
    EXPECT_EQ(rejected.message, "Invalid variable 'badly': not allowed");
    // The name is judged after the following token has been read: the * is at offset 10, so 11 is
    // reported.
    EXPECT_EQ(rejected.position, 11);
    ParseFailure refused = ParseError(parser, "Sum(1,2)");
    EXPECT_EQ(refused.message, "no sums here");
    EXPECT_EQ(refused.position, 8);

    std::string message;
    QUV_expression* tree = parser.Parse("Pair(a, 1)", &message, nullptr, nullptr, &factory);
    ASSERT_NE(tree, nullptr) << message;
    EXPECT_EQ(tree->ToString(), "Pair(a,1)");
    delete tree;
    // Built-in names win over the factory; the factory is asked only for the rest.
    ParseFailure count = ParseError(parser, "Pair(1)", &factory);
    EXPECT_EQ(count.message, "Function Pair requires 2 parameters");
    // The same parser accepted Pair a moment ago, so this shows that a factory does not stay
    // attached after its Parse call.
    EXPECT_EQ(ParseError(parser, "Pair(1,2)").message, "Unknown function: Pair");
    ParseFailure odd = ParseError(parser, "Even(1,2,3) + 1", &factory);
    EXPECT_EQ(odd.message, "Even wants pairs");
    EXPECT_EQ(odd.position, 13);
    EXPECT_EQ(ParseError(parser, "Even()", &factory).message, "Function Even requires at least 1 parameter");
}

// Nesting beyond the limit is refused with a clear message instead of exhausting the stack, whatever the
// shape: parentheses, unary minus, nested calls and conditionals. Long operator chains are not nesting.
TEST(ExpressionParser, DepthLimitStopsDeepNestingButNotLongChains) {
    // Large enough that recursing once per level would be a real risk to the stack.
    const int n = 200000;
    std::string parens = std::string(n, '(') + "1" + std::string(n, ')');
    std::string minus = std::string(n, '-') + "1";
    std::string chain = "1";
    std::string power = "2";
    std::string calls;
    std::string conditional;
    for (int i = 0; i < n; ++i) {
        chain += "+1";
        // Raising to the power 1 keeps the value at 2 however long the chain gets.
        power += "^1";
        calls += "Sqrt(";
        conditional += "1 ? ";
    }
    calls += "1" + std::string(n, ')');
    conditional += "1";
    // Every question mark needs its own colon, so the conditionals nest in their true branches: 1
    // ? 1 ? 1 : 0 : 0 for two levels.
    for (int i = 0; i < n; ++i) conditional += " : 0";
    for (const std::string* text : {&parens, &minus, &calls, &conditional}) {
        ParseFailure failure = ParseError(*text);
        EXPECT_TRUE(failure.failed);
        EXPECT_EQ(failure.message, QUV_PARSER_TOO_DEEP_MESSAGE);
        // A position of 0 would mean the parser gave up before reading anything; the limit has to
        // be met partway through the text.
        EXPECT_GT(failure.position, 0);
        EXPECT_LE(failure.position, static_cast<int32_t>(text->size()));
    }
    for (const std::string* text : {&chain, &power}) {
        ExprPtr tree = ParseOk(*text);
        ASSERT_TRUE(tree);
        // The plus chain holds n + 1 ones. Comparing addresses tells which of the two strings is
        // being checked.
        EXPECT_EQ(tree->GetValue(nullptr), text == &chain ? n + 1 : 2);
    }
    // Below the limit everything works, including printing and copying.
    std::string sum = "x";
    // Counting starts at 1 because the string already holds one x, so the sum has 900 terms.
    for (int i = 1; i < 900; ++i) sum += "+x";
    ExprPtr tree = ParseOk(sum);
    ASSERT_TRUE(tree);
    EXPECT_EQ(EvalWith(*tree, {{"x", 1}}), 900);
    ExprPtr copy(tree->Clone());
    EXPECT_EQ(copy->ToString(), sum);
    // Pins the limit from both sides: this many pairs of parentheses still parse, and one pair
    // more is refused.
    const size_t deepest = QUV_PARSER_MAX_DEPTH - 1;
    EXPECT_EQ(EvalText(std::string(deepest, '(') + "2" + std::string(deepest, ')')), 2);
    EXPECT_EQ(ParseError(std::string(deepest + 1, '(') + "2" + std::string(deepest + 1, ')')).message,
              QUV_PARSER_TOO_DEEP_MESSAGE);
    // Breadth is not depth: many arguments are fine.
    std::string wide = "Sum(1";
    for (int i = 0; i < 5000; ++i) wide += ",1";
    EXPECT_EQ(EvalText(wide + ")"), 5001);
}

// The node is made from the token alone, so its operands start out null and the caller has to fill
// them in before the tree can be used.
TEST(ExpressionParser, OperatorTokensMakeTheirNodes) {
    struct Case {
        int32_t token;
        int kind;
    } cases[] = {
        {'+', QUV_EXPR_PLUS}, {'-', QUV_EXPR_MINUS}, {'*', QUV_EXPR_MULTIPLY}, {'/', QUV_EXPR_DIVIDE},
        {'^', QUV_EXPR_EXP},  {'<', QUV_EXPR_LT},    {'>', QUV_EXPR_GT},       {'=', QUV_EXPR_EQ},
        {QUV_expressionParser::TOKEN_LE, QUV_EXPR_LE}, {QUV_expressionParser::TOKEN_GE, QUV_EXPR_GE},
        {QUV_expressionParser::TOKEN_NE, QUV_EXPR_NE},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QUV_binaryOperator> node(QUV_makeBinaryOperator(c.token));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetKind(), c.kind);
        EXPECT_EQ(node->left, nullptr);
    }
    // The question mark belongs to a three-operand node and a number is no operator, so both give
    // null rather than a default node.
    EXPECT_EQ(QUV_makeBinaryOperator('?'), nullptr);
    EXPECT_EQ(QUV_makeBinaryOperator(QUV_expressionParser::TOKEN_NUMBER), nullptr);
}

// Token soup and raw bytes: every text either parses to a tree whose printed form parses again, or fails
// with a message and a position inside the text.
TEST(ExpressionParser, ArbitraryTextNeverBreaksTheParser) {
    static const char* fragments[] = {"x", "1", "2.5e3", ".", "(", ")", "+", "-", "*", "/", "^", "<", ">", "=", "<>",
                                   "<=", ">=", "?", ":", ",", "{", "}", "\"", "\"s\"", "Sum", "Sqrt", "If", " ",
                                   "_", "#", "t", "\xc3\xa9", "1e999", "Normal", "\t"};
    // The fixed seed makes every run produce the same texts, so a failure can be repeated.
    RandomTrees random(4242);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (random.Chance(0.2)) {
            int n = random.Int(0, 12);
            // Raw bytes run from 1 to 255, which leaves out only the zero byte.
            for (int k = 0; k < n; ++k) text.push_back(static_cast<char>(random.Int(1, 255)));
        } else {
            int n = random.Int(0, 14);
            for (int k = 0; k < n; ++k) text += fragments[random.Int(0, std::size(fragments) - 1)];
        }
        std::string message;
        int32_t position = -1;
        ExprPtr tree(QUV_parseExpression(text, &position, &message));
        if (tree) {
            // A successful parse must leave the caller's position untouched.
            EXPECT_EQ(position, -1) << text;
            ExprPtr again = ParseOk(tree->ToString());
            ASSERT_TRUE(again) << text;
        } else {
            EXPECT_FALSE(message.empty()) << text;
            EXPECT_GE(position, 0) << text;
            // The end of the text is a valid position, because an error can be found only when the
            // input runs out.
            EXPECT_LE(position, static_cast<int32_t>(text.size())) << text;
        }
    }
}
