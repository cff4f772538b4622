/*
 * Checks that text literals naming a node's states turn into numbers when an expression is bound
 * to a network. A fixture builds a one-node network, and its helper parses, binds, stores a value
 * and evaluates in that order, so an expectation covers the whole path. One test varies how the
 * states carry values; the other runs the binder in collecting mode and reads back the literals it
 * left unresolved.
 */
#include "equations/network_equation_binder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"
#include "equations/eval_context.h"
#include "equations/expression_parser.h"

namespace {

// A discrete node x with states low and high (point values or intervals as asked).
struct StateNetwork {
    QUV_network net;
    int x;
    QUV_discDef* def;

    StateNetwork() {
        x = net.AddNode(QUV_TYPE_CPT, "x");
        def = static_cast<QUV_discDef*>(net.GetNode(x)->GetDefinition());
        EXPECT_EQ(def->RenameOutcomes(std::vector<const char*>{"low", "high"}), 0);
    }

    // The expression bound to the network with x holding the numeric value of its state.
    double Evaluate(const std::string& text, double xValue) {
        int32_t position = -1;
        std::string message;
        std::unique_ptr<QUV_expression> e(QUV_parseExpression(text, &position, &message, nullptr, nullptr));
        EXPECT_NE(e, nullptr) << message;
        QUV_evalContext context;
        // Binding needs x registered first; the returned slot is where its value goes before
        // evaluation.
        const int32_t slot = context.AddVariable("x");
        QUV_bindToNetwork(*e, context, net);
        context.values[static_cast<size_t>(slot)] = xValue;
        return e->GetValue(&context);
    }
};

}  // namespace

TEST(NetworkEquationBinder, StateNamesBecomeNumbers) {
    StateNetwork plain;
    // Without point values or intervals a state counts as its zero-based index, so "high" is 1.
    EXPECT_EQ(plain.Evaluate("x = \"high\"", 1), 1.0);
    EXPECT_EQ(plain.Evaluate("x = \"high\"", 0), 0.0);
    EXPECT_EQ(plain.Evaluate("\"low\" < x", 1), 1.0);
    EXPECT_EQ(plain.Evaluate("Switch(x, \"low\", 5, \"high\", 7)", 1), 7.0);

    StateNetwork points;
    ASSERT_EQ(points.def->SetPointValues({10, 20}), 0);
    EXPECT_EQ(points.Evaluate("x = \"high\"", 20), 1.0);
    EXPECT_EQ(points.Evaluate("x = \"high\"", 10), 0.0);
    // Choose needs an index, not the point value: 20 is the second point, index 1, which picks 7.
    EXPECT_EQ(points.Evaluate("Choose(x, 5, 7)", 20), 7.0);

    // With intervals the value is read back as its interval index before comparing.
    StateNetwork intervals;
    ASSERT_EQ(intervals.def->SetIntervals({0, 1, 3}, false), 0);
    EXPECT_EQ(intervals.Evaluate("x = \"high\"", 2.5), 1.0);
    EXPECT_EQ(intervals.Evaluate("x = \"high\"", 0.5), 0.0);
    // 1.5 lies between 1 and 3, so x reads as index 1 and equals "high".
    EXPECT_EQ(intervals.Evaluate("x >= \"high\"", 1.5), 1.0);
    EXPECT_EQ(intervals.Evaluate("Switch(x, \"low\", 5, \"high\", 7)", 2), 7.0);
    EXPECT_EQ(intervals.Evaluate("Choose(x, 5, 7)", 0.2), 5.0);
    EXPECT_EQ(intervals.Evaluate("Choose(x, 5, 7)", 2.9), 7.0);
}

// An equation node has no states: a literal compared with it stays unresolved.
TEST(NetworkEquationBinder, CollectingModeReportsUnresolvedLiterals) {
    StateNetwork f;
    f.net.AddNode(QUV_TYPE_EQUATION, "e");
    int32_t position = -1;
    std::string message;
    std::unique_ptr<QUV_expression> e(
        QUV_parseExpression("If(x = \"high\", 1, 0) + If(e = \"high\", 1, 0) + If(x = \"mid\", 1, 0)", &position,
                            &message, nullptr, nullptr));
    ASSERT_NE(e, nullptr);
    QUV_evalContext context;
    auto* binder = new QUV_networkEquationBinder(&context, &f.net, true);
    context.SetBinder(binder);
    QUV_bindExpression(*e, context);
    std::vector<QUV_textLiteral*> unresolved;
    binder->GetUnresolvedLiterals(unresolved);
    // The first "high" resolves against x; the one compared with e and the unknown state "mid"
    // remain, in expression order. Stopping on a wrong size protects the indexing below.
    ASSERT_EQ(unresolved.size(), 2u);
    EXPECT_EQ(unresolved[0]->text, "high");
    EXPECT_EQ(unresolved[1]->text, "mid");
}
