// The pattern graph: edge reading, paths and cycles, the extension to a DAG (worked cases and random
// Markov-equivalence checks), building a network from a data set, and filling from a network.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/dataset.h"
#include "learning/pattern.h"

namespace {

using Arcs = std::set<std::pair<int, int>>;

// An undirected edge takes both cells (a, b) and (b, a); a directed one takes only (a, b). Listing
// an arc in both directions therefore makes a bidirected pair, with DIRECTED in both cells.
QUV_pattern MakePattern(int n, const std::vector<std::pair<int, int>>& undirected, const Arcs& directed = {}) {
    QUV_pattern p;
    p.SetSize(n);
    for (auto [a, b] : undirected) {
        p.SetEdge(a, b, QUV_pattern::UNDIRECTED);
        p.SetEdge(b, a, QUV_pattern::UNDIRECTED);
    }
    for (auto [a, b] : directed) p.SetEdge(a, b, QUV_pattern::DIRECTED);
    return p;
}

// The arcs of a pattern that holds only directed edges; fails the test on anything else.
Arcs ArcsOf(const QUV_pattern& p) {
    Arcs arcs;
    for (int i = 0; i < p.GetSize(); ++i) {
        for (int j = 0; j < p.GetSize(); ++j) {
            const int a = p.GetEdge(i, j);
            if (a == QUV_pattern::DIRECTED) {
                // A bidirected pair fails here, so it cannot pass as two arcs. The ASSERT macros
                // would not compile in this function, as they need one that returns void.
                EXPECT_EQ(p.GetEdge(j, i), QUV_pattern::NONE) << i << "," << j;
                arcs.insert({i, j});
            } else if (a != QUV_pattern::NONE || i == j) {
                // Reached by a cell that is neither empty nor directed, which fails, and by an
                // empty diagonal cell, which passes.
                EXPECT_EQ(a, QUV_pattern::NONE) << i << "," << j;
            }
        }
    }
    return arcs;
}

TEST(Pattern, ExtensionTable) {
    struct Case {
        const char* name;
        QUV_pattern pattern;
        Arcs dag;
    };
    QUV_pattern bidirected = MakePattern(2, {}, {{0, 1}, {1, 0}});
    // Colliders and a chain that Dor-Tarsi must orient away from the collider: 0 -> 2 <- 1, 2 - 3.
    QUV_pattern collider = MakePattern(4, {{2, 3}}, {{0, 2}, {1, 2}});
    // A lone 1 and a 2 facing a 1 are dropped by the cleaning.
    QUV_pattern strays = MakePattern(3, {});
    strays.SetEdge(0, 1, QUV_pattern::UNDIRECTED);
    strays.SetEdge(1, 2, QUV_pattern::DIRECTED);
    strays.SetEdge(2, 1, QUV_pattern::UNDIRECTED);
    // Dor-Tarsi repeatedly picks a node that can be a sink, points its undirected edges at it and
    // removes it: in the chain, node 0 goes first, giving 1 -> 0, then node 1, giving 2 -> 1. A
    // four-cycle without a chord cannot be made acyclic without a new collider, yet ToDAG still
    // succeeds, here with the edges running from the lower to the higher index.
    const std::vector<Case> cases = {
        {"chain", MakePattern(3, {{0, 1}, {1, 2}}), {{2, 1}, {1, 0}}},
        {"bidirected pair", bidirected, {{0, 1}}},
        {"four-cycle", MakePattern(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}), {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
        {"collider then chain", collider, {{0, 2}, {1, 2}, {2, 3}}},
        {"strays dropped", strays, {}},
        {"already a DAG", MakePattern(3, {}, {{2, 0}, {1, 0}}), {{2, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        QUV_pattern p = c.pattern;
        EXPECT_TRUE(p.ToDAG()) << c.name;
        EXPECT_EQ(ArcsOf(p), c.dag) << c.name;
        EXPECT_TRUE(p.IsDAG()) << c.name;
    }
}

TEST(Pattern, DirectedCycleRefusesExtensionAndNetwork) {
    // The undirected 0 - 3 gives a partial extension something to change, so the equality checks
    // below would show work abandoned halfway.
    const QUV_pattern cycle = MakePattern(4, {{0, 3}}, {{0, 1}, {1, 2}, {2, 0}});
    QUV_pattern p = cycle;
    EXPECT_TRUE(p.HasCycle());
    EXPECT_FALSE(p.IsDAG());
    QUV_pattern result;
    EXPECT_EQ(p.ExtendToDAG(result), -11);
    EXPECT_FALSE(p.ToDAG());
    EXPECT_EQ(p, cycle);

    QUV_dataset data;
    // Four columns match the four nodes, so the refusal comes from the cycle and not from a
    // shortage of variables.
    for (const char* id : {"a", "b", "c", "d"}) data.AddFloatVariable(id);
    QUV_network net;
    EXPECT_FALSE(p.MakeNetwork(data, net));
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
    EXPECT_EQ(p, cycle);
}

TEST(Pattern, PathsCyclesAndDagTests) {
    QUV_pattern p = MakePattern(4, {{2, 3}}, {{0, 1}, {1, 2}});
    EXPECT_TRUE(p.IsPath(0, 2));
    EXPECT_FALSE(p.IsPath(2, 0));
    EXPECT_FALSE(p.IsPath(0, 3));  // undirected edges are not followed
    // A node reaches itself by a path of no steps, though this does not count as a cycle.
    EXPECT_TRUE(p.IsPath(3, 3));
    EXPECT_FALSE(p.HasCycle());
    EXPECT_FALSE(p.IsDAG());  // the undirected edge

    // Opposite arcs are followed neither for paths nor for cycles, yet the pair is no DAG; a false
    // HasCycle alone therefore does not prove that a pattern is a DAG.
    QUV_pattern both = MakePattern(2, {}, {{0, 1}, {1, 0}});
    EXPECT_FALSE(both.IsPath(0, 1));
    EXPECT_FALSE(both.HasCycle());
    EXPECT_FALSE(both.IsDAG());

    QUV_pattern empty;
    EXPECT_TRUE(empty.IsDAG());
    EXPECT_FALSE(empty.HasCycle());
    EXPECT_TRUE(empty.ToDAG());
    EXPECT_EQ(empty.ToText(), "None: 0\nUndirected: 1\nDirected: 2\n");
    QUV_dataset none;
    QUV_network net;
    EXPECT_TRUE(empty.MakeNetwork(none, net));
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
}

TEST(Pattern, ResizeKeepsInnerCellsAndListsFollowTheCells) {
    QUV_pattern p = MakePattern(3, {{0, 2}}, {{0, 1}, {2, 1}});
    // The row is the tail and the column the head: the row "0 2 1" means 0 -> 1 and 0 - 2, and the
    // mirrored 1 of the undirected edge starts the last row.
    EXPECT_EQ(p.ToText(), "None: 0\nUndirected: 1\nDirected: 2\n0 2 1\n0 0 0\n1 2 0\n");
    // The stale 7 must vanish, which shows that the list functions replace the vector's contents.
    std::vector<int> out{7};
    p.GetAdjacent(2, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
    p.GetParents(1, out);
    EXPECT_EQ(out, (std::vector<int>{0, 2}));
    p.GetChildren(0, out);
    // Undirected neighbours count as adjacent but as neither parents nor children, so 2 is missing
    // here.
    EXPECT_EQ(out, (std::vector<int>{1}));
    EXPECT_TRUE(p.HasParent(1));
    EXPECT_FALSE(p.HasParent(0));
    EXPECT_TRUE(p.HasChild(2));
    EXPECT_FALSE(p.HasChild(1));

    p.SetSize(2);
    EXPECT_EQ(p.ToText(), "None: 0\nUndirected: 1\nDirected: 2\n0 2\n0 0\n");
    // Growing again brings back empty cells; the edges of node 2 were lost with the shrink.
    p.SetSize(3);
    EXPECT_EQ(p.ToText(), "None: 0\nUndirected: 1\nDirected: 2\n0 2 0\n0 0 0\n0 0 0\n");
    p.SetSize(-1);
    EXPECT_EQ(p.GetSize(), 3);
}

// Random DAGs given as their skeleton with only the v-structures oriented extend to a DAG with the same
// skeleton and the same v-structures: a Markov-equivalent graph.
TEST(Pattern, RandomPatternsExtendToMarkovEquivalentDags) {
    std::mt19937 rng(2023);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 9);
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        const double density = 0.15 + 0.6 * static_cast<double>(rng() % 100) / 100.0;
        Arcs dag;
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) {
                if (std::uniform_real_distribution<double>(0, 1)(rng) < density) {
                    // Arcs run forward in a shuffled order, which keeps the graph acyclic while
                    // the node indices give no hint of the direction.
                    dag.insert({order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]});
                }
            }
        }
        // Taking x < y lists each collider once; its two parents must not be adjacent.
        auto vStructures = [n](const Arcs& arcs) {
            std::set<std::tuple<int, int, int>> out;
            for (int z = 0; z < n; ++z) {
                for (int x = 0; x < n; ++x) {
                    for (int y = x + 1; y < n; ++y) {
                        if (arcs.count({x, z}) && arcs.count({y, z}) && !arcs.count({x, y}) && !arcs.count({y, x})) {
                            out.insert({x, z, y});
                        }
                    }
                }
            }
            return out;
        };
        auto skeleton = [](const Arcs& arcs) {
            std::set<std::pair<int, int>> out;
            for (auto [a, b] : arcs) out.insert({std::min(a, b), std::max(a, b)});
            return out;
        };
        const auto v = vStructures(dag);
        QUV_pattern p;
        p.SetSize(n);
        for (auto [a, b] : dag) {
            p.SetEdge(a, b, QUV_pattern::UNDIRECTED);
            p.SetEdge(b, a, QUV_pattern::UNDIRECTED);
        }
        // Must follow the loop that makes the edges undirected, which would erase the arrowheads.
        // An arc may appear in several triples, but they come from one DAG and so agree on its
        // direction.
        for (auto [x, z, y] : v) {
            p.Orient(x, z);
            p.Orient(y, z);
        }
        ASSERT_TRUE(p.ToDAG()) << trial;
        ASSERT_TRUE(p.IsDAG()) << trial;
        const Arcs extended = ArcsOf(p);
        // The original DAG is itself a valid extension, so a solution exists in each trial. The
        // result may reverse other arcs but may not gain or lose a collider.
        EXPECT_EQ(skeleton(extended), skeleton(dag)) << trial;
        EXPECT_EQ(vStructures(extended), v) << trial;
    }
}

TEST(Pattern, MakeNetworkBuildsNodesOutcomesAndArcs) {
    QUV_dataset data;
    // The id starts with a digit and so gains a leading x, while the node's name keeps the
    // original text.
    data.AddIntVariable("1st");
    data.SetStateNames(0, {"low", "high value"});
    data.AddIntVariable("b");
    data.SetStateNames(1, {"only"});
    data.AddIntVariable("c");
    data.AddFloatVariable("extra");  // beyond the pattern: no node
    QUV_pattern p = MakePattern(3, {{0, 1}, {1, 2}});
    QUV_network net;
    ASSERT_TRUE(p.MakeNetwork(data, net));
    EXPECT_EQ(ArcsOf(p), (Arcs{{2, 1}, {1, 0}}));  // the pattern keeps its extension
    ASSERT_EQ(net.GetNumberOfNodes(), 3);
    const int a = net.FindNode("x1st"), b = net.FindNode("b"), c = net.FindNode("c");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_STREQ(net.GetNode(a)->GetHeader().GetName(), "1st");
    for (int h : {a, b, c}) EXPECT_EQ(net.GetNode(h)->GetDefinition()->GetType(), 18);
    const QUV_idArray* outcomes = net.GetNode(a)->GetDefinition()->GetOutcomeIds();
    ASSERT_EQ(outcomes->GetSize(), 2);
    EXPECT_STREQ(outcomes->At(0), "low");
    EXPECT_STREQ(outcomes->At(1), "high_value");
    EXPECT_EQ(net.GetNode(b)->GetDefinition()->GetNumberOfOutcomes(), 2);  // a single name keeps the default
    EXPECT_EQ(net.GetNode(a)->GetParents().GetSize(), 1);
    EXPECT_EQ(net.GetNode(a)->GetParents()[0], b);
    EXPECT_EQ(net.GetNode(b)->GetParents()[0], c);

    QUV_dataset continuous;
    continuous.AddFloatVariable("u");
    continuous.AddFloatVariable("v");
    // The arc runs from the second column to the first, so parents cannot simply follow column
    // order. Float columns give nodes of type 4, where the integer columns above gave 18.
    QUV_pattern q = MakePattern(2, {}, {{1, 0}});
    QUV_network eq;
    ASSERT_TRUE(q.MakeNetwork(continuous, eq));
    EXPECT_EQ(eq.GetNode(eq.FindNode("u"))->GetDefinition()->GetType(), 4);
    EXPECT_EQ(eq.GetNode(eq.FindNode("u"))->GetParents()[0], eq.FindNode("v"));
}

// State names whose repairs meet still give one outcome each, so the network can be saved and read.
TEST(Pattern, MakeNetworkGivesStatesDistinctOutcomeIds) {
    QUV_dataset data;
    data.AddIntVariable("a");
    // Both a+b and a-b repair to a_b, and the later one gets the suffix _2. A leading digit or
    // underscore gets an x in front, so 2 becomes x2 and -2 becomes x_2, which stay distinct.
    data.SetStateNames(0, {"a+b", "a-b", "2", "-2"});
    data.AddIntVariable("b");
    data.SetStateNames(1, {"x", "y"});
    QUV_pattern p = MakePattern(2, {}, {{1, 0}});
    QUV_network net;
    ASSERT_TRUE(p.MakeNetwork(data, net));
    const QUV_idArray* outcomes = net.GetNode(net.FindNode("a"))->GetDefinition()->GetOutcomeIds();
    ASSERT_NE(outcomes, nullptr);
    std::vector<std::string> ids;
    for (int k = 0; k < outcomes->GetSize(); ++k) ids.emplace_back(outcomes->At(k));
    EXPECT_EQ(ids, (std::vector<std::string>{"a_b", "a_b_2", "x2", "x_2"}));
}

// A column of integers has an outcome per distinct value, as PC counted it: 0, 1, 2 give three (so EM,
// which reads such cells as outcome indices, can learn the network), 5, 2, 5 give two; a column of one
// value (the missing marker aside) keeps the default outcomes.
TEST(Pattern, MakeNetworkGivesIntegerColumnsTheirDistinctValues) {
    QUV_dataset data;
    for (const char* id : {"a", "b", "c"}) data.AddIntVariable(id);
    const std::vector<std::vector<int32_t>> cells = {{0, 2, 1, 2}, {5, 2, 5, -1}, {-1, 3, 3, 3}};
    data.SetNumberOfRecords(4);
    for (int v = 0; v < 3; ++v) {
        for (int r = 0; r < 4; ++r) data.SetInt(v, r, cells[static_cast<size_t>(v)][static_cast<size_t>(r)]);
    }
    QUV_pattern p = MakePattern(3, {}, {{0, 1}});
    QUV_network net;
    ASSERT_TRUE(p.MakeNetwork(data, net));
    auto ids = [&](const char* node) {
        const QUV_idArray* outcomes = net.GetNode(net.FindNode(node))->GetDefinition()->GetOutcomeIds();
        std::vector<std::string> out;
        for (int k = 0; k < outcomes->GetSize(); ++k) out.emplace_back(outcomes->At(k));
        return out;
    };
    EXPECT_EQ(ids("a"), (std::vector<std::string>{"x0", "x1", "x2"}));
    // Outcomes follow the ascending values, not the order of appearance: 5 comes first in the
    // column, yet x2 is outcome 0. The -1 adds no outcome.
    EXPECT_EQ(ids("b"), (std::vector<std::string>{"x2", "x5"}));
    EXPECT_EQ(ids("c").size(), 2u);
    EXPECT_TRUE(data.GetStateNames(0).empty());  // the data set is left as it was
}

// The pattern names variables the data set must hold, and every variable must become its own node.
TEST(Pattern, MakeNetworkRefusesTooFewVariablesAndCollidingIds) {
    // Success writes the extension into the pattern, so equality with this undirected start shows
    // that a refusal leaves no trace.
    const QUV_pattern undirected = MakePattern(3, {{0, 1}, {1, 2}});
    QUV_dataset two;
    two.AddFloatVariable("a");
    two.AddFloatVariable("b");
    QUV_pattern p = undirected;
    QUV_network net;
    EXPECT_FALSE(p.MakeNetwork(two, net));
    EXPECT_EQ(p, undirected);
    EXPECT_EQ(net.GetNumberOfNodes(), 0);

    QUV_dataset clash;
    // The id "a b" repairs to a_b, the id of the second column. Unlike state names, colliding
    // variable ids get no suffix: the call fails.
    for (const char* id : {"a b", "a_b", "c"}) clash.AddFloatVariable(id);
    EXPECT_FALSE(p.MakeNetwork(clash, net));
    EXPECT_EQ(p, undirected);
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
}

TEST(Pattern, SetFromNetworkTakesTheArcs) {
    QUV_network net;
    for (const char* id : {"a", "b", "c"}) net.AddNode(18, id);
    net.AddArc(2, 0);
    net.AddArc(0, 1);
    // Starts with more nodes and an unrelated edge, so both the old size and the old edge must be
    // gone afterwards.
    QUV_pattern p = MakePattern(5, {{3, 4}});
    p.SetFromNetwork(net);
    EXPECT_EQ(p.GetSize(), 3);
    EXPECT_EQ(ArcsOf(p), (Arcs{{2, 0}, {0, 1}}));
}

}  // namespace
