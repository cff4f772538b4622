/*
 * Checks the MAU node, which combines the values of its utility parents either by a weight table
 * or by one expression per decision alternative. The Mau tests change the network around such a
 * node (arcs, parent order, outcomes, node types, copies) and read back its weights, expressions
 * and parent list. The MauExpectedUtility tests write values straight into the parents, call
 * ComputeFromParents on the one node and compare the cells. Indexing parents have to be added
 * before values are filled in or combined, as they decide how many cells there are. Most tests
 * start from Diagram, where the decision isn't yet a parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/expected_utility.h"
#include "definitions/mau.h"

namespace {

QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }
// Casting to a reference throws std::bad_cast if the node is of another kind, so a wrong handle
// ends the test at once.
QUV_mau& Mau(QUV_network& net, int handle) { return dynamic_cast<QUV_mau&>(Def(net, handle)); }

// Returns the weights flat, with the utility parent changing fastest: with D as a parent, each
// group of two holds the weights of A and B for one alternative.
std::vector<double> Weights(QUV_network& net, int h) {
    const QUV_doubleMatrix& t = *Def(net, h).GetParameters();
    return std::vector<double>(t.GetData(), t.GetData() + t.GetSize());
}

// Decision parents come first, one dimension each, and the number of utility parents comes last.
// This holds even where the parent list names the utilities before the decisions.
std::vector<int> Sizes(QUV_network& net, int h) {
    const QUV_doubleMatrix& t = *Def(net, h).GetParameters();
    std::vector<int> sizes;
    for (int i = 0; i < t.GetNumberOfDimensions(); ++i) sizes.push_back(t.GetDimensionSize(i));
    return sizes;
}

// A node that works with weights has no expressions and answers -51, which fails the check here;
// tests expecting that call GetExpressions directly.
std::vector<std::string> Expressions(QUV_network& net, int h) {
    std::vector<std::string> out;
    EXPECT_EQ(Mau(net, h).GetExpressions(out), 0);
    return out;
}

std::vector<int> Parents(QUV_network& net, int h) {
    const QUV_intArray& p = net.GetNode(h)->GetParents();
    return std::vector<int>(p.begin(), p.end());
}

// Declared ahead because the network copy test uses both before their definitions.
void SetUtilities(QUV_network& net, int h, const std::vector<double>& values);
std::vector<double> Combined(QUV_network& net, int m);

// Utility nodes A and B, decision D (three alternatives), MAU node M with parents A and B.
struct Diagram {
    QUV_network net;
    int a, b, d, m;
    Diagram() {
        a = net.AddNode(QUV_TYPE_TABLE, "A");
        b = net.AddNode(QUV_TYPE_TABLE, "B");
        d = net.AddNode(QUV_TYPE_LIST, "D");
        // Three alternatives against two utility parents, so swapped dimensions would show up in
        // the sizes.
        EXPECT_EQ(Def(net, d).SetNumberOfOutcomes(3), 0);
        m = net.AddNode(QUV_TYPE_MAU, "M");
        // A is attached before B, which makes A's weight the first of each pair.
        EXPECT_EQ(net.AddArc(a, m), 0);
        EXPECT_EQ(net.AddArc(b, m), 0);
    }
};

TEST(Mau, WeightsFollowParents) {
    Diagram g;
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{2}));
    EXPECT_EQ(Weights(g.net, g.m), (std::vector<double>{1, 1}));
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{3, 2}));
    // The rows are {1, 2}, {3, 4} and {5, 6}, one per alternative.
    ASSERT_EQ(Def(g.net, g.m).SetDefinitionVector({1, 2, 3, 4, 5, 6}), 0);
    ASSERT_EQ(Def(g.net, g.d).InsertOutcome(1, "New"), 0);
    // The inserted alternative gets a row of weights 1, and the rows after it move down intact.
    EXPECT_EQ(Weights(g.net, g.m), (std::vector<double>{1, 2, 1, 1, 3, 4, 5, 6}));
    ASSERT_EQ(g.net.DeleteArc(g.a, g.m), 0);
    // Only B's column is left: 2, 1, 4 and 6.
    EXPECT_EQ(Weights(g.net, g.m), (std::vector<double>{2, 1, 4, 6}));
    ASSERT_EQ(g.net.DeleteArc(g.d, g.m), 0);
    // Without the decision, the row of its first alternative survives.
    EXPECT_EQ(Weights(g.net, g.m), (std::vector<double>{2}));
}

TEST(Mau, ReorderingParentsMovesWeights) {
    Diagram g;
    int d2 = g.net.AddNode(QUV_TYPE_LIST, "E");
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    ASSERT_EQ(g.net.AddArc(d2, g.m), 0);  // parents A B D E; weights (3, 2, 2)
    std::vector<double> w;
    // Each weight equals its own flat index, d * 4 + e * 2 + k, so a misplaced one can be traced
    // back to where it came from.
    for (int i = 0; i < 12; ++i) w.push_back(i);
    ASSERT_EQ(Def(g.net, g.m).SetDefinitionVector(w), 0);
    QUV_intArray order;  // new order E, B, D, A
    // Entry i is the old position of the parent that moves to position i.
    for (int i : {3, 1, 2, 0}) order.Add(i);
    ASSERT_EQ(g.net.ReorderParents(g.m, order), 0);
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{2, 3, 2}));
    // weight(e, d, k) where k runs over B, A = old weight(d, e, k') with k' = 1 - k.
    EXPECT_EQ(Weights(g.net, g.m), (std::vector<double>{1, 0, 5, 4, 9, 8, 3, 2, 7, 6, 11, 10}));
}

TEST(Mau, ExpressionsFollowParentChanges) {
    Diagram g;
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    std::string error;
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({"A+B*2", "A", "0"}, &error), 0) << error;
    // Setting expressions also rebuilds the parent list: the decision now comes first, followed by
    // the referenced nodes.
    EXPECT_EQ(Parents(g.net, g.m), (std::vector<int>{g.d, g.a, g.b}));
    int c = g.net.AddNode(QUV_TYPE_TABLE, "C");
    ASSERT_EQ(g.net.AddArc(c, g.m), 0);
    // A new utility parent is added as a term to every alternative's expression, and the constant
    // 0 gives way to it.
    EXPECT_EQ(Expressions(g.net, g.m), (std::vector<std::string>{"A+B*2+C", "A+C", "C"}));
    ASSERT_EQ(g.net.DeleteArc(g.a, g.m), 0);
    // Losing A removes more than its own term: A+B*2+C comes back as B+C, without the factor on B.
    EXPECT_EQ(Expressions(g.net, g.m), (std::vector<std::string>{"B+C", "C", "C"}));
    ASSERT_EQ(Def(g.net, g.d).InsertOutcome(0, "First"), 0);
    // The new alternative gets an expression at index 0 and the existing three move down by one.
    EXPECT_EQ(Expressions(g.net, g.m), (std::vector<std::string>{"B+C", "B+C", "C", "C"}));
    // Deleting the only decision keeps the first alternative's expression and drops what it leaves
    // unreferenced.
    ASSERT_EQ(Def(g.net, g.d).DeleteOutcome(0), 0);
    ASSERT_EQ(g.net.DeleteArc(g.d, g.m), 0);
    EXPECT_EQ(Expressions(g.net, g.m), (std::vector<std::string>{"B+C"}));
    ASSERT_EQ(g.net.GetNode(c)->GetHeader().SetId("Cost"), 0);
    // Expressions follow the node and not the text they were set from, so a new id appears in
    // them.
    EXPECT_EQ(Expressions(g.net, g.m), (std::vector<std::string>{"B+Cost"}));
}

TEST(Mau, NetworkCopiesOwnTheirExpressions) {
    Diagram g;
    std::string error;
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({"A*B"}, &error), 0) << error;
    // Handles stay valid across the copy, so g.a, g.b and g.m address the matching nodes in it.
    QUV_network copy(g.net);
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({"A"}, &error), 0) << error;
    EXPECT_EQ(Expressions(copy, g.m), std::vector<std::string>{"A*B"});
    EXPECT_EQ(Parents(copy, g.m), (std::vector<int>{g.a, g.b}));
    SetUtilities(copy, g.a, {3});
    SetUtilities(copy, g.b, {4});
    // The copy still multiplies, 3 * 4 = 12, although the original has been switched to plain A.
    EXPECT_EQ(Combined(copy, g.m), std::vector<double>{12});
}

TEST(Mau, ExpressionTextsAreCheckedBeforeAnythingChanges) {
    struct Case {
        std::vector<std::string> texts;
        int status;
        std::string errorStart;
    };
    // D has two alternatives, so two texts are required. A wrong count or a syntax error gives -2;
    // text that parses but refers to something not permitted gives -1.
    const Case cases[] = {
        {{"A", "B", "A"}, -2, "Wrong vector size"},
        {{"A+", "B"}, -2, "Can't parse expression at index 0, error at position "},
        {{"M", "B"}, -1, "Invalid expression at index 0: self-references not allowed"},
        {{"A", "X"}, -1, "Invalid expression at index 1: only non-descendant utility/ALU/MAU nodes are allowed"},
        {{"A", "Late"}, -1, "Invalid expression at index 1: only non-descendant utility/ALU/MAU nodes are allowed"},
        {{"Nobody", "A"}, -1, "Invalid expression at index 0: unknown identifier"},
        {{"A", "Normal(0,1)"}, -1, "Invalid expression at index 1: Random number generators not allowed"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int a = net.AddNode(QUV_TYPE_TABLE, "A");
        int b = net.AddNode(QUV_TYPE_TABLE, "B");
        net.AddNode(QUV_TYPE_CPT, "X");
        int d = net.AddNode(QUV_TYPE_LIST, "D");
        int m = net.AddNode(QUV_TYPE_MAU, "M");
        int late = net.AddNode(QUV_TYPE_MAU, "Late");
        ASSERT_EQ(net.AddArc(a, m), 0);
        ASSERT_EQ(net.AddArc(b, m), 0);
        ASSERT_EQ(net.AddArc(d, m), 0);
        // Makes Late a descendant of M, so an expression naming it would close a cycle.
        ASSERT_EQ(net.AddArc(m, late), 0);
        const std::vector<double> before = Weights(net, m);
        std::string error;
        EXPECT_EQ(Mau(net, m).SetExpressionsFromText(c.texts, &error), c.status) << c.texts[0];
        // Only the start is compared, since the parse error goes on with a position.
        EXPECT_EQ(error.compare(0, c.errorStart.size(), c.errorStart), 0) << error;
        EXPECT_EQ(Parents(net, m), (std::vector<int>{a, b, d}));
        EXPECT_EQ(Weights(net, m), before);
        std::vector<std::string> out;
        // The node must still be working with weights after the refusal.
        EXPECT_EQ(Mau(net, m).GetExpressions(out), -51);
    }
}

TEST(Mau, ExpressionsReplaceTheCombinedParents) {
    Diagram g;
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    std::string error;
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({"A", "2*A", "A-1"}, &error), 0) << error;
    // B is no longer a parent, as none of the three expressions mentions it.
    EXPECT_EQ(Parents(g.net, g.m), (std::vector<int>{g.d, g.a}));
    // An empty list is accepted and takes the node back to weights.
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({}, &error), 0);
    std::vector<std::string> out;
    EXPECT_EQ(Mau(g.net, g.m).GetExpressions(out), -51);
}

// Fills a parent's expected utility with one value per cell.
void SetUtilities(QUV_network& net, int h, const std::vector<double>& values) {
    // On failure this returns from the helper alone, so the calling test carries on with the old
    // values.
    ASSERT_EQ(net.GetNode(h)->GetValue()->GetMatrixForEdit()->SetValues(values), 0);
}

// Computes this one node from whatever its parents hold at the moment. Status 0 is expected even
// when the cells come out undefined, because a missing input isn't treated as a failed call.
std::vector<double> Combined(QUV_network& net, int m) {
    auto& value = dynamic_cast<QUV_mauExpectedUtility&>(*net.GetNode(m)->GetValue());
    EXPECT_EQ(value.ComputeFromParents(), 0);
    const QUV_doubleMatrix& t = *value.GetMatrix();
    return std::vector<double>(t.GetData(), t.GetData() + t.GetSize());
}

TEST(MauExpectedUtility, LinearCombination) {
    Diagram g;
    ASSERT_EQ(Def(g.net, g.m).SetDefinitionVector({0.3, 0.7}), 0);
    SetUtilities(g.net, g.a, {10});
    SetUtilities(g.net, g.b, {20});
    // 0.3 * 10 + 0.7 * 20 = 17.
    EXPECT_EQ(Combined(g.net, g.m), std::vector<double>{17});
    SetUtilities(g.net, g.b, {QUV_UNDEFINED_VALUE});
    // One undefined input makes the whole sum undefined; it isn't skipped to leave A's share of 3.
    EXPECT_EQ(Combined(g.net, g.m), std::vector<double>{QUV_UNDEFINED_VALUE});
}

TEST(MauExpectedUtility, DecisionSelectsTheWeightRow) {
    Diagram g;
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    ASSERT_EQ(Def(g.net, g.m).SetDefinitionVector({1, 0, 0, 1, 0.5, 0.5}), 0);
    SetUtilities(g.net, g.a, {10});
    SetUtilities(g.net, g.b, {20});
    // As an indexing parent: one cell per alternative.
    QUV_nodeVal& value = *g.net.GetNode(g.m)->GetValue();
    ASSERT_EQ(value.AddIndexingParent(g.d), 0);
    // The rows {1, 0}, {0, 1} and {0.5, 0.5} pick A, pick B and average the two.
    EXPECT_EQ(Combined(g.net, g.m), (std::vector<double>{10, 20, 15}));
    // Not indexing: the alternative set as the decision's evidence.
    value.Reset();
    ASSERT_EQ(g.net.GetNode(g.d)->GetValue()->SetEvidence(1), 0);
    // Evidence 1 selects the row {0, 1}, which passes B's value through.
    EXPECT_EQ(Combined(g.net, g.m), std::vector<double>{20});
    // Neither: no expected utility rather than a read outside the weights.
    ASSERT_EQ(g.net.GetNode(g.d)->GetValue()->ClearEvidence(), 0);
    EXPECT_EQ(Combined(g.net, g.m), std::vector<double>{QUV_UNDEFINED_VALUE});
}

TEST(MauExpectedUtility, UtilityParentsIndexedBySomeOfTheIndexingParents) {
    Diagram g;
    const int c = g.net.AddNode(QUV_TYPE_CPT, "C");
    ASSERT_EQ(Def(g.net, g.m).SetDefinitionVector({0.5, 0.5}), 0);
    // A varies with D, which is the second of M's indexing parents.
    ASSERT_EQ(g.net.GetNode(g.a)->GetValue()->AddIndexingParent(g.d), 0);
    SetUtilities(g.net, g.a, {10, 20, 30});
    SetUtilities(g.net, g.b, {100});
    QUV_nodeVal& value = *g.net.GetNode(g.m)->GetValue();
    ASSERT_EQ(value.AddIndexingParent(c), 0);
    ASSERT_EQ(value.AddIndexingParent(g.d), 0);
    // C's two outcomes form the outer loop and D the inner one. For D = 0 the cell is 0.5 * 10 +
    // 0.5 * 100 = 55; B has a single cell, which serves all six.
    EXPECT_EQ(Combined(g.net, g.m), (std::vector<double>{55, 60, 65, 55, 60, 65}));
    // Without D among M's indexing parents, A's cell is unknown for every cell of M.
    value.Reset();
    ASSERT_EQ(value.AddIndexingParent(c), 0);
    EXPECT_EQ(Combined(g.net, g.m), (std::vector<double>{QUV_UNDEFINED_VALUE, QUV_UNDEFINED_VALUE}));
}

TEST(MauExpectedUtility, ExpressionCombination) {
    Diagram g;
    std::string error;
    ASSERT_EQ(Mau(g.net, g.m).SetExpressionsFromText({"2*A-B"}, &error), 0) << error;
    SetUtilities(g.net, g.a, {4});
    SetUtilities(g.net, g.b, {3});
    EXPECT_EQ(Combined(g.net, g.m), std::vector<double>{5});
    // The definition's expression is untouched by the evaluation.
    EXPECT_EQ(Expressions(g.net, g.m), std::vector<std::string>{"2*A-B"});
}

TEST(Mau, ConversionKeepsWeightsForTheKeptParents) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_TABLE, "A");
    int d = net.AddNode(QUV_TYPE_LIST, "D");
    int c = net.AddNode(QUV_TYPE_CPT, "C");
    int x = net.AddNode(QUV_TYPE_MAU, "X");
    ASSERT_EQ(net.AddArc(a, x), 0);
    ASSERT_EQ(net.AddArc(d, x), 0);
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_CPT), 0);
    // Turning the MAU node into a CPT node drops its utility parent A and keeps the decision.
    EXPECT_EQ(Parents(net, x), (std::vector<int>{d}));
    ASSERT_EQ(net.AddArc(c, x), 0);
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_MAU), 0);
    // On the way back it is C that goes, and D stays.
    EXPECT_EQ(Parents(net, x), (std::vector<int>{d}));
    // The 2 is D's number of alternatives: with no utility parent left there is no dimension for
    // them.
    EXPECT_EQ(Sizes(net, x), (std::vector<int>{2}));
    ASSERT_EQ(net.AddArc(a, x), 0);
    EXPECT_EQ(Sizes(net, x), (std::vector<int>{2, 1}));
    SetUtilities(net, a, {6});
    ASSERT_EQ(net.GetNode(x)->GetValue()->AddIndexingParent(d), 0);
    // A joined with weight 1 in both of D's rows, so each alternative gives 1 * 6.
    EXPECT_EQ(Combined(net, x), (std::vector<double>{6, 6}));
}

TEST(Mau, ParentChangingBetweenDecisionAndUtilityKeepsTheWeightsInShape) {
    Diagram g;
    ASSERT_EQ(g.net.AddArc(g.d, g.m), 0);
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{3, 2}));
    ASSERT_EQ(g.net.GetNode(g.d)->ChangeType(QUV_TYPE_TABLE), 0);
    EXPECT_EQ(Parents(g.net, g.m), (std::vector<int>{g.a, g.b, g.d}));
    // The 3 now counts the utility parents A, B and D, and no longer D's alternatives.
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{3}));
    ASSERT_EQ(g.net.GetNode(g.a)->ChangeType(QUV_TYPE_LIST), 0);
    // As a decision, A moves behind the utility parents, and its two alternatives become the first
    // dimension of the weights.
    EXPECT_EQ(Parents(g.net, g.m), (std::vector<int>{g.b, g.d, g.a}));
    EXPECT_EQ(Sizes(g.net, g.m), (std::vector<int>{2, 2}));
}

}  // namespace
