/*
 * Checks user-defined functions by giving lists of definition texts to a container, parsing
 * expressions against it and comparing values, printed text, error messages and failure positions.
 * A definition passes from text into the container and from there into the calls of a parsed tree,
 * which then evaluates with an optional context that supplies variable values, a random generator
 * and a cache. Rebinding, compatibility checks and copying between containers follow, since calls
 * outlive the list they were parsed with. The last part bounds cost: evaluation that shares work,
 * a limit on nesting, the freeing of long chains and lookup by name.
 */
#include "equations/user_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/work_count.h"
#include "equations/equation.h"
#include "equations/eval_context.h"
#include "equations/expression_parser.h"
#include "equations/expression_visitor.h"
#include "equations/function_library.h"
#include "inference/random_generator.h"
#include "cost_guard.h"

namespace {

// A refused list fails the test with its index and message, but through EXPECT, so the helper
// still returns a container and the test goes on. The order of the texts matters: it fixes each
// definition's index and which functions it may call.
QUV_extFunctionContainer Make(const std::vector<std::string>& texts) {
    QUV_extFunctionContainer c;
    int32_t index = -1, position = -1;
    std::string message;
    EXPECT_TRUE(c.SetDefinitions(texts, &index, &position, &message)) << index << ": " << message;
    return c;
}

// Returns the printed form of the definitions, in list order and without the spaces of the input,
// so it can be compared exactly. Passing false for includeRandom leaves out functions whose bodies
// draw random numbers, such as g(x)=Normal(x,1).
std::vector<std::string> Texts(const QUV_extFunctionContainer& c, bool includeRandom = true) {
    std::vector<std::string> texts;
    c.GetDefinitionTexts(texts, includeRandom);
    return texts;
}

// The caller owns the tree, and a null result means the text was refused. When message is given it
// is overwritten on success as well, so one string can serve several calls without keeping an
// earlier error.
std::unique_ptr<QUV_expression> ParseWith(QUV_extFunctionContainer& c, const std::string& text,
                                          std::string* message = nullptr) {
    std::string m;
    int32_t position = -1;
    std::unique_ptr<QUV_expression> tree(QUV_parseExpression(text, &position, &m, nullptr, &c));
    if (message != nullptr) *message = m;
    return tree;
}

TEST(UserFunctions, DefinitionsSeeOnlyEarlierOnes) {
    QUV_extFunctionContainer c = Make({"Square(x)=x*x", "Cube(x)=x*Square(x)"});
    auto tree = ParseWith(c, "Cube(3)+square(2)");
    ASSERT_NE(tree, nullptr);
    // Cube(3) is 3*Square(3) = 27 and square(2) is 4, which makes 31. The lower-case call also has
    // to find Square.
    EXPECT_EQ(tree->GetValue(nullptr), 31);

    QUV_extFunctionContainer reversed;
    int32_t index = -1, position = -1;
    std::string message;
    // The same two definitions fail in the other order: Cube is handled first, at index 0, when
    // Square is not yet known.
    EXPECT_FALSE(
        reversed.SetDefinitions({"Cube(x)=x*Square(x)", "Square(x)=x*x"}, &index, &position, &message));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(message, "Unknown function: Square");
}

TEST(UserFunctions, RefusedDefinitions) {
    struct Case {
        std::vector<std::string> texts;
        int index;
        std::string message;
        int position;  // -1: not checked
    };
    // Positions are offsets from 0 within the single definition text: in f(x)=x+2*z*z the first z
    // stands at 9. Function names clash without regard to case, so AREA is refused after Area, and
    // the message uses the earlier spelling. Parameter names do respect case: in f(x,X)=x the X is
    // an unused parameter, not a duplicate.
    const std::vector<Case> cases = {
        {{"f(x)=f(x)"}, 0, "Unknown function: f", -1},
        {{"Area(w,h)=w*h", "AREA(a,b)=a+b"}, 1, "Cannot redefine function Area", -1},
        {{"Sin(x)=x"}, 0, "Cannot redefine function Sin", -1},
        {{"f(x,y)=x"}, 0, "y: parameter not found in function body", 4},
        {{"f(x)=x+z"}, 0, "z: not a function parameter", 7},
        {{"f(x)=x+2*z*z"}, 0, "z: not a function parameter", 9},
        {{"f(2)=2"}, 0, "Parameter name required", 2},
        {{"f(x,x)=x"}, 0, "x: duplicate parameter name", 4},
        {{"f(x,X)=x"}, 0, "X: parameter not found in function body", 4},
        {{"x=1"}, 0, "Function name required on the LHS", 0},
        {{"f(x)"}, 0, "Missing toplevel =", 0},
        {{"f(x)=g(x)"}, 0, "Unknown function: g", -1},
        {{"ok(x)=x", "f(x)=(ok(x)"}, 1, "')' expected", -1},
    };
    for (const Case& c : cases) {
        QUV_extFunctionContainer container;
        int32_t index = -1, position = -1;
        std::string message;
        EXPECT_FALSE(container.SetDefinitions(c.texts, &index, &position, &message)) << c.texts.back();
        EXPECT_EQ(index, c.index) << c.texts.back();
        EXPECT_EQ(message, c.message) << c.texts.back();
        if (c.position >= 0) {
            EXPECT_EQ(position, c.position) << c.texts.back();
        }
        // A list is taken whole or not at all. In the last case ok(x)=x is valid by itself, yet it
        // must not remain once the second definition fails.
        EXPECT_EQ(container.GetCount(), 0);
    }
}

TEST(UserFunctions, RefusedReplacementKeepsTheOldList) {
    QUV_extFunctionContainer c = Make({"Area(w,h) = w * h", "g(x)=Normal(x,1)"});
    int32_t index = -1, position = -1;
    std::string message;
    // Good is valid and comes before the failing Bad, so a container that stored definitions as it
    // went along would already have lost Area and g by the time of the error.
    EXPECT_FALSE(c.SetDefinitions({"Good(x)=x", "Bad(x)=x+y"}, &index, &position, &message));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(message, "y: not a function parameter");
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"Area(w,h)=w*h", "g(x)=Normal(x,1)"}));
    EXPECT_EQ(Texts(c, false), (std::vector<std::string>{"Area(w,h)=w*h"}));
    // The kept list still works as a factory.
    EXPECT_EQ(ParseWith(c, "Area(2,5)")->GetValue(nullptr), 10);
    EXPECT_EQ(ParseWith(c, "Good(1)"), nullptr);

    // An empty list is a valid replacement and is the way to clear the container, unlike a refused
    // list, which changes nothing.
    EXPECT_TRUE(c.SetDefinitions({}, &index, &position, &message));
    EXPECT_EQ(c.GetCount(), 0);
}

TEST(UserFunctions, EquationCallsFindNamesWithoutRegardToCase) {
    QUV_extFunctionContainer c = Make({"Area(w,h)=w*h"});
    QUV_equationExpr e;
    int32_t position = -1;
    std::string message;
    ASSERT_EQ(e.Parse("y = area(2,3)", &position, &message, nullptr, &c), 0) << message;
    // The call prints with the spelling of the definition, Area, not with the spelling typed in
    // the equation.
    EXPECT_EQ(e.ToString(), "y=Area(2,3)");
    EXPECT_EQ(e.rhs->GetValue(nullptr), 6);
    QUV_extFunctionContainer two = Make({"f(x,y)=x+y"});
    // The argument count is checked while parsing, so a call with too few arguments gives no tree
    // at all instead of failing at evaluation.
    EXPECT_EQ(ParseWith(two, "f(1)", &message), nullptr);
    EXPECT_EQ(message, "Function f requires 2 parameters");
}

TEST(UserFunctions, ArgumentsAreEvaluatedInTheCallersContext) {
    QUV_extFunctionContainer c = Make({"Scale(x,k)=k*x-1"});
    auto tree = ParseWith(c, "Scale(a+1,b)");
    QUV_evalContext context;
    context.AddVariable("a");
    context.AddVariable("b");
    // Binding comes after the variables are added, and the values are then given in the order of
    // the AddVariable calls. With a=1 and b=3, Scale(2,3) is 3*2-1 = 5; with a=4 and b=-2,
    // Scale(5,-2) is -2*5-1 = -11. The tree needs no new binding when only the values change.
    QUV_bindExpression(*tree, context);
    context.values = {1, 3};
    EXPECT_EQ(tree->GetValue(&context), 5);
    context.values = {4, -2};
    EXPECT_EQ(tree->GetValue(&context), -11);
    // The body's parameters are not the caller's variables of the same name.
    QUV_extFunctionContainer d = Make({"Twice(x)=2*x"});
    auto shadow = ParseWith(d, "Twice(x)+x");
    QUV_evalContext other;
    // Adding q first puts the caller's x in the second slot, while x is the first parameter of
    // Twice. Mixing up the two sets of slots would bring in 100; kept apart they give 2*7+7 = 21.
    other.AddVariable("q");
    other.AddVariable("x");
    QUV_bindExpression(*shadow, other);
    other.values = {100, 7};
    EXPECT_EQ(shadow->GetValue(&other), 21);
}

TEST(UserFunctions, RandomBodiesDrawFromTheCallersGenerator) {
    QUV_extFunctionContainer c = Make({"g(x)=Normal(x,1)", "h(x)=g(x)+Uniform(0,1)"});
    auto tree = ParseWith(c, "h(10)");
    EXPECT_FALSE(tree->IsDeterministic());
    // Two generators with the same seed give the same stream, so exact equality shows that the
    // nested calls draw from the caller's generator and take the same draws as the direct calls.
    // Repeating it five times also shows that neither side uses up extra numbers, which would put
    // the streams out of step.
    QUV_randomGenerator viaCall(17), direct(17);
    QUV_evalContext context;
    context.generator = &viaCall;
    for (int i = 0; i < 5; ++i) {
        const double expected = direct.Normal(10, 1) + direct.UniformRange(0, 1);
        EXPECT_EQ(tree->GetValue(&context), expected);
    }
    // Without a generator the process-wide one serves.
    QUV_evalContext bare;
    EXPECT_TRUE(std::isfinite(tree->GetValue(&bare)));
    EXPECT_TRUE(std::isfinite(tree->GetValue(nullptr)));
}

TEST(UserFunctions, MetalogInsideAFunctionUsesTheCallersCache) {
    QUV_extFunctionContainer c = Make({"m(lo)=Metalog(lo,10,2,2,8,0.25,0.75)"});
    auto tree = ParseWith(c, "m(0)");
    QUV_randomGenerator g(4);
    QUV_evalContext context;
    context.generator = &g;
    tree->GetValue(&context);
    // The item made for Metalog inside the body has to land in the context passed by the caller.
    // The second evaluation has the same arguments and must find that item again, so the size
    // stays at 1.
    EXPECT_EQ(context.cacheItems.size(), 1u);
    tree->GetValue(&context);
    EXPECT_EQ(context.cacheItems.size(), 1u);
}

TEST(UserFunctions, CallChecksAgainstANewList) {
    QUV_extFunctionContainer old = Make({"f(a,b)=a+b", "g(x)=Normal(x,1)"});
    auto call = ParseWith(old, "f(a,b)*2+g(1)");
    ASSERT_NE(call, nullptr);
    struct Case {
        std::vector<std::string> list;
        bool allowRandom;
        bool ok;
        int index;
        std::string message;
    };
    // The index refers to the new list, and is -1 when the function is absent from it. Only the
    // name, the parameter count, and randomness where it is disallowed decide these cases: a body
    // changed from a+b to a*b passes. In the last case G is found for g and is now deterministic,
    // so it passes even with random functions disallowed.
    const std::vector<Case> cases = {
        {{"f(a,b)=a*b", "g(x)=Normal(x,1)"}, true, true, 0, ""},
        {{"f(a,b,c)=a+b+c", "g(x)=Normal(x,1)"}, true, false, 0, "f: expected parameter count is 2"},
        {{"g(x)=Normal(x,1)"}, true, false, -1, "f: function not found"},
        {{"f(a,b)=a*b", "g(x)=Normal(x,1)"}, false, false, 1, "g: random number generators not allowed"},
        {{"f(a,b)=a*b", "G(x)=x"}, false, true, 0, ""},
    };
    for (const Case& c : cases) {
        QUV_extFunctionContainer list = Make(c.list);
        // Starting from 99, a value that no case expects, exposes a failing check that leaves the
        // index unset.
        int32_t index = 99;
        std::string message;
        EXPECT_EQ(QUV_checkFunctionCalls(list, *call, c.allowRandom, &index, &message), c.ok) << c.message;
        if (!c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(UserFunctions, RebindingGivesCallsTheNewDefinitions) {
    QUV_extFunctionContainer old = Make({"Area(w,h)=w*h", "Keep(x)=x+1"});
    auto tree = ParseWith(old, "Area(2,3)+Keep(1)");
    EXPECT_EQ(tree->GetValue(nullptr), 8);
    QUV_extFunctionContainer replaced = Make({"AREA(w,h)=w+h"});
    // A call keeps its own copy until rebound.
    EXPECT_EQ(tree->GetValue(nullptr), 8);
    // Rebinding changes only calls whose name is in the new list. Area(2,3) turns from 2*3 into
    // 2+3, while Keep is missing there and stays at 1+1, so the total goes from 8 to 7. The
    // printed name follows the new definition too.
    QUV_bindUserFunctions(replaced, *tree);
    EXPECT_EQ(tree->GetValue(nullptr), 7);
    EXPECT_EQ(tree->ToString(), "AREA(2,3)+Keep(1)");
    // Copies are independent of the container they came from.
    QUV_extFunctionContainer copy(replaced);
    // The three output pointers may be null when the caller does not need the error details.
    replaced.SetDefinitions({}, nullptr, nullptr, nullptr);
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"AREA(w,h)=w+h"}));
}

TEST(UserFunctions, DependenciesCompatibilityAndMerging) {
    QUV_extFunctionContainer source = Make({"A(x)=x", "B(x)=A(x)+1", "C(x)=B(x)*2", "D(x)=x*3"});
    auto expression = ParseWith(source, "C(1)+D(2)");

    std::vector<bool> direct;
    // The result has one flag per source definition, in list order. Without the transitive option
    // only C and D, named in the expression itself, are marked; with it, C brings in B, and B
    // brings in A.
    QUV_collectFunctionDependencies(source, *expression, false, direct);
    EXPECT_EQ(direct, (std::vector<bool>{false, false, true, true}));
    std::vector<bool> all;
    QUV_collectFunctionDependencies(source, *expression, true, all);
    EXPECT_EQ(all, (std::vector<bool>{true, true, true, true}));

    struct Case {
        std::vector<std::string> target;
        int index;  // source definition checked
        bool ok;
        std::string message;
    };
    // The check covers the chosen definition and what it calls. For C, at index 2, the target's
    // random A is reported although C only reaches A through B. D, at index 3, calls nothing, so a
    // clashing A does not matter to it. A different body is no conflict, as b(x)=x shows.
    const std::vector<Case> cases = {
        {{}, 2, true, ""},
        {{"b(x)=x"}, 2, true, ""},
        {{"B(x,y)=x+y"}, 1, false, "Function B is already defined and has 2 parameter(s) - expected 1."},
        {{"B(x)=Normal(x,1)"}, 1, false,
         "Function B is already defined as nondeterministic - expected deterministic function."},
        {{"A(x)=Uniform(x,2)", "B(x)=Normal(x,1)"}, 2, false,
         "Function A is already defined as nondeterministic - expected deterministic function."},
        {{"A(x,y)=x+y"}, 3, true, ""},
    };
    for (const Case& c : cases) {
        QUV_extFunctionContainer target = Make(c.target);
        std::string message;
        EXPECT_EQ(QUV_checkFunctionCompatible(target, source, c.index, &message), c.ok) << c.index;
        if (!c.ok) {
            EXPECT_EQ(message, c.message);
        }
    }
    QUV_extFunctionContainer randomSource = Make({"R(x)=Normal(x,1)"});
    QUV_extFunctionContainer deterministicTarget = Make({"R(x)=x"});
    std::string message;
    EXPECT_FALSE(QUV_checkFunctionCompatible(deterministicTarget, randomSource, 0, &message));
    EXPECT_EQ(message,
              "Function R is already defined as deterministic - expected nondeterministic function.");

    QUV_extFunctionContainer clash = Make({"A(x,y)=x+y"});
    int32_t index = -1;
    // A itself is not selected, but B calls it and clashes through it. The index names the first
    // selected definition that cannot be taken over, here B at 1, and not the dependency at 0.
    EXPECT_FALSE(QUV_checkFunctionsCompatible(clash, source, {false, true, true, true}, &index, &message));
    EXPECT_EQ(index, 1);

    QUV_extFunctionContainer target = Make({"a(x)=x-100"});
    // Selecting C also brings B, placed before it because definitions may only call earlier ones.
    // A is needed as well, but the target already has a function of that name and keeps its own.
    QUV_copyFunctionsWithDependencies(target, source, {false, false, true, false});
    EXPECT_EQ(Texts(target), (std::vector<std::string>{"a(x)=x-100", "B(x)=A(x)+1", "C(x)=B(x)*2"}));
    // Copied calls keep the definitions they were made with.
    EXPECT_EQ(ParseWith(target, "C(1)")->GetValue(nullptr), 4);
}

}  // namespace

// Each function calls the one before it twice: copying the callee into every call, or evaluating every
// call afresh, doubles the cost with every level.
TEST(UserFunctions, FunctionsCallingEachOtherTwiceStayLinear) {
    std::vector<std::string> texts = {"F0(x)=x+1"};
    // Each level doubles the one below, so Fn(y) is (y+1)*2^n. Without sharing, F60 would lead to
    // 2^60 evaluations of F0, and the test would not finish.
    for (int i = 1; i <= 60; ++i)
        texts.push_back("F" + std::to_string(i) + "(x)=F" + std::to_string(i - 1) + "(x)+F" +
                        std::to_string(i - 1) + "(x)");
    QUV_extFunctionContainer c = Make(texts);
    QUV_extFunctionContainer copy(c);
    auto tree = ParseWith(copy, "F60(y)");
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->IsDeterministic());
    QUV_evalContext context;
    context.AddVariable("y");
    QUV_bindExpression(*tree, context);
    // The second value shows that results remembered for y=1 are not returned for y=3. Doubling a
    // small whole number is exact in a double, so the comparison needs no tolerance.
    for (double y : {1.0, 3.0}) {
        context.values = {y};
        EXPECT_EQ(tree->GetValue(&context), std::ldexp(y + 1, 60));
    }
    EXPECT_EQ(Texts(copy).back(), "F60(x)=F59(x)+F59(x)");
}

// Remembered results must be told apart by their arguments, and random functions never remembered.
TEST(UserFunctions, RememberedCallsKeepArgumentsAndDrawsApart) {
    QUV_extFunctionContainer c = Make({"A(x)=x*x", "B(x)=A(x)+A(x+1)+A(x)", "C(x)=B(x)-B(x+2)"});
    auto tree = ParseWith(c, "C(2)+C(3)");
    auto a = [](double x) { return x * x; };
    auto b = [&](double x) { return a(x) + a(x + 1) + a(x); };
    auto cc = [&](double x) { return b(x) - b(x + 2); };
    // B(x) calls A with x, x+1 and x again, so a remembered result must be reused only for an
    // equal argument. By hand, C(2) = 17-57 = -40 and C(3) = 34-86 = -52, which gives -92.
    EXPECT_EQ(tree->GetValue(nullptr), cc(2) + cc(3));

    QUV_extFunctionContainer r = Make({"g(x)=Normal(x,1)", "h(x)=g(x)-g(x)"});
    auto random = ParseWith(r, "h(0)");
    QUV_randomGenerator viaCall(5), direct(5);
    QUV_evalContext context;
    context.generator = &viaCall;
    // The first draw gets its own statement because C++ does not fix the order in which the two
    // operands of a minus are evaluated. If g were remembered, h(0) would be exactly 0 instead of
    // the difference of two draws.
    const double first = direct.Normal(0, 1);
    EXPECT_EQ(random->GetValue(&context), first - direct.Normal(0, 1));
}

// F<n>(x)=x, F<n-1>(x)=F<n>(x)+1, ..., F1(x)=F2(x)+1: F<k> goes n - k levels down through the others.
std::vector<std::string> Chain(int n) {
    // The deepest function comes first, since a definition may only call earlier ones. F<k>
    // therefore has index n-k, F1 is last, and F1(v) equals v+n-1: Chain(3) gives F3(x)=x,
    // F2(x)=F3(x)+1, F1(x)=F2(x)+1.
    std::vector<std::string> texts = {"F" + std::to_string(n) + "(x)=x"};
    for (int k = n - 1; k >= 1; --k)
        texts.push_back("F" + std::to_string(k) + "(x)=F" + std::to_string(k + 1) + "(x)+1");
    return texts;
}

// Evaluating a call goes down the bodies of every function it reaches: that nesting counts against the
// parser's limit, in definitions, in expressions and when a list is replaced under an expression.
TEST(UserFunctions, NestingThroughFunctionsStopsAtTheLimit) {
    const int limit = QUV_PARSER_MAX_DEPTH;
    // With the limit at 250 this is a chain of 251 functions, and the body of F1 is exactly 250
    // deep, so its definition is accepted. Calling F1 adds a level and is refused, while F2, with
    // a body 249 deep, can still be called.
    QUV_extFunctionContainer c = Make(Chain(limit + 1));
    EXPECT_EQ(c.GetBodyDepth(c.FindDefinition("F1")), limit);
    std::string message;
    EXPECT_EQ(ParseWith(c, "F1(2)", &message), nullptr);
    EXPECT_EQ(message, QUV_callTooDeepMessage("F1"));
    EXPECT_EQ(message, "Expression is nested too deeply: the call of F1 goes more than 250 levels deep through "
                       "user functions");
    auto deepest = ParseWith(c, "F2(2)");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->GetValue(nullptr), 2.0 + limit - 1);
    // A call inside a conditional is one level further down.
    EXPECT_EQ(ParseWith(c, "1 + (0 < 1 ? F2(2) : 0)", &message), nullptr);
    EXPECT_EQ(message, QUV_callTooDeepMessage("F2"));

    QUV_extFunctionContainer longer;
    int32_t index = -1, position = -1;
    EXPECT_FALSE(longer.SetDefinitions(Chain(limit + 2), &index, &position, &message));
    // In a chain of 252 the body of F2 is already 250 deep, so its call inside F1 goes one level
    // too far. F1 is the last definition, at index 251.
    EXPECT_EQ(index, limit + 1);
    EXPECT_EQ(position, 6);  // the call of F2 in F1(x)=F2(x)+1
    EXPECT_EQ(message, QUV_callTooDeepMessage("F2"));
    EXPECT_EQ(longer.GetCount(), 0);

    // An expression parsed with a shallow G keeps G's name when the list is replaced by one whose G goes
    // deeper: the check of its calls against the new list refuses it.
    QUV_extFunctionContainer shallow = Make({"G(x)=x"});
    auto call = ParseWith(shallow, "Sqrt(G(1))");
    ASSERT_NE(call, nullptr);
    // F1 of a 250-function chain has a body 249 deep, so G, which calls it, reaches exactly 250
    // and may be defined. Any call of G is then at least 251 deep, which is why even the bare G(1)
    // below is refused.
    std::vector<std::string> deep = Chain(limit);
    deep.push_back("G(x)=F1(x)");
    QUV_extFunctionContainer replacement = Make(deep);
    EXPECT_EQ(replacement.GetBodyDepth(replacement.FindDefinition("G")), limit);
    EXPECT_FALSE(QUV_checkFunctionCalls(replacement, *call, true, &index, &message));
    EXPECT_EQ(index, replacement.FindDefinition("G"));
    EXPECT_EQ(message, QUV_callTooDeepMessage("G"));
    auto outer = ParseWith(shallow, "G(1)");
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(QUV_checkFunctionCalls(replacement, *outer, true, &index, &message));
    // Two functions fewer leave room for both outer levels: F1 is 247 deep, G 248, G(1) 249 and
    // Sqrt(G(1)) 250, which just fits.
    std::vector<std::string> fitting = Chain(limit - 2);
    fitting.push_back("G(x)=F1(x)");
    EXPECT_TRUE(QUV_checkFunctionCalls(Make(fitting), *call, true, &index, &message)) << message;
}

// A definition is freed with its last call; its calls then drop theirs, and so on down the chain. A
// chain longer than any the parser makes (built here by hand) is freed without one release nesting in
// another, which would take one group of stack frames per definition.
TEST(UserFunctions, ALongChainOfDefinitionsIsFreedWithoutNesting) {
    std::shared_ptr<const QUV_expression> last;
    // Each round builds F<k>(x)=F<k-1>(x), with F0(x)=x at the bottom. The new call holds the
    // previous definition, so when last moves on, that definition stays alive through its caller
    // alone.
    for (int k = 0; k < 200000; ++k) {
        auto* head = new QUV_unknownFunction("F" + std::to_string(k));
        head->AddArgument(new QUV_variable("x"));
        QUV_expression* body = new QUV_variable("x");
        if (last != nullptr) {
            auto* call = new QUV_extFunction(last);
            call->AddArgument(body);
            body = call;
        }
        last = std::shared_ptr<const QUV_expression>(new QUV_operatorEQ(head, body));
    }
    QUV_extFunctionContainer c;
    // Only the newest definition is put in the container, at index 0; the others are reached
    // through its calls. No text is parsed here, so the parser's depth limit does not stop the
    // chain.
    c.AppendShared(last);
    QUV_extFunctionContainer copy(c);
    EXPECT_EQ(copy.GetBodyDepth(0), 199999);
    // The test passes by getting here: a release nested once per definition would overflow the stack
    // on one of these two assignments, which free the chain's last two holders.
    last.reset();
    c = QUV_extFunctionContainer();
    copy = QUV_extFunctionContainer();
}

// A list of many functions is looked up by name once per call: setting it and parsing with it follow
// its size, and names are still found without regard to case. Each definition calls the one before it,
// so a lookup that scanned the list would look at some 5e9 definitions, where looking each name up
// once looks at a few per function.
TEST(UserFunctions, ManyFunctionsAreFoundByName) {
    const int count = 100000;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        // Every hundredth function starts a new chain, which keeps the nesting at 99 levels or
        // less, well below the parser's limit. Calls are written fN against definitions named Fn,
        // so each lookup has to ignore case.
        texts.push_back(i % 100 == 0 ? "Fn" + std::to_string(i) + "(x)=x+" + std::to_string(i)
                                     : "Fn" + std::to_string(i) + "(x)=fN" + std::to_string(i - 1) + "(x)*2");
    }
    tolva_test::CostGuard guard("UserFunctions.ManyFunctionsAreFoundByName", 512);
    // The counter is shared by the whole process and must be cleared before Make, so that steps
    // from earlier work do not count towards the bound.
    QUV_workCount::functionLookupSteps = 0;
    QUV_extFunctionContainer c = Make(texts);
    EXPECT_EQ(c.FindDefinition("FN99999"), count - 1);
    EXPECT_EQ(c.FindDefinition("Fn100000"), -1);
    auto tree = ParseWith(c, "fn99999(1)");
    ASSERT_NE(tree, nullptr);
    // Fn99900(1) is 1+99900, and the 99 functions after it, up to Fn99999, each double the result.
    EXPECT_EQ(tree->GetValue(nullptr), (1.0 + 99900) * std::ldexp(1.0, 99));
    EXPECT_LE(QUV_workCount::functionLookupSteps, 10u * count);
}

TEST(ExpressionNesting, ConditionalsAndCallsNestOperatorChainsDoNot) {
    QUV_extFunctionContainer c = Make({"G(x)=Sqrt(x)", "H(x)=G(G(x))"});
    struct Case {
        const char* text;
        // Each call or conditional adds one level, and side by side only the deeper operand
        // counts. A user call adds one to the deeper of its body and its arguments: G(x) is 2,
        // G(G(x)) is 1+max(1,2) = 3, so H(1) is 4. Adding body and argument together would give 5.
        int32_t depth;
    } cases[] = {
        {"x", 0},
        {"x+1+2*x-x^2", 0},
        {"Sqrt(x)", 1},
        {"Sqrt(Sqrt(x))+Sqrt(x)+1", 2},
        {"(x < 0 ? 1 : Sqrt(x))", 2},
        {"Abs(x)", 1},
        {"G(1)", 2},
        {"H(1)", 4},
        {"Sqrt(H(1))", 5},
    };
    for (const Case& k : cases) {
        auto tree = ParseWith(c, k.text);
        ASSERT_NE(tree, nullptr) << k.text;
        EXPECT_EQ(QUV_nestingDepth(*tree), k.depth) << k.text;
    }
}
