// Arcs, their refusals, change scopes and the graph queries, checked against brute-force oracles.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "formats/logged_text.h"
#include "network_test_support.h"

using namespace tolva_test;

// The cases share one network holding the chain a -> b -> c, with d left without arcs. Each
// refusal must leave the graph alone, or later rows would meet another graph than they expect. The
// last row is the one that adds an arc, d -> a.
TEST(NetworkArcs, RefusalTable) {
    QUV_network net;
    auto h = AddNodes(net, 4);  // a b c d
    ASSERT_EQ(net.AddArc(h[0], h[1]), 0);
    ASSERT_EQ(net.AddArc(h[1], h[2]), 0);
    struct Case {
        int parent, child, kind, code;
        const char* reason;  // logged, one entry per refusal; "" for an arc that is added
    };
    const Case cases[] = {
        {h[0], h[0], 0, -2, "Arc from 'Node0' to 'Node0': a node cannot be its own parent"},
        {h[0], h[1], 0, -2, "Arc from 'Node0' to 'Node1': the arc exists already"},
        // The reverse arc exists: -2, not -11.
        {h[1], h[0], 0, -2, "Arc from 'Node1' to 'Node0': the arc from 'Node0' to 'Node1' exists already"},
        {h[2], h[0], 0, -11,
         "Arc from 'Node2' to 'Node0': it would close the cycle Node0 -> Node1 -> Node2 -> Node0"},
        {h[0], 17, 0, -2, "Arc from 'Node0' to 17: 17 names no node"},
        {-1, h[0], 0, -2, "Arc from -1 to 'Node0': -1 names no node"},
        {h[0], -5, 0, -2, "Arc from 'Node0' to -5: -5 names no node"},
        {h[3], h[0], 7, 0, ""},  // any kind but 1 is ordinary
    };
    for (const Case& c : cases) {
        // The log is emptied before each case, so the comparison below sees that case's entries
        // alone: exactly one line for a refusal, and nothing at all for an accepted arc.
        net.GetLogger().Clear();
        EXPECT_EQ(net.AddArc(c.parent, c.child, c.kind), c.code) << c.parent << "->" << c.child;
        EXPECT_EQ(Log(net), c.code == 0 ? "" : std::to_string(c.code) + " " + c.reason + "\n")
            << c.parent << "->" << c.child;
    }
    // d is the single parent of a: neither the reversed arc b -> a nor the cycle-closing c -> a
    // left an entry behind when it was refused.
    EXPECT_EQ(ToVector(net.GetNode(h[0])->GetParents()), (std::vector<int>{h[3]}));
    ExpectListsMirror(net);
}

// An existing arc, or its reverse, is refused whichever end has the longer lists.
TEST(NetworkArcs, DuplicateAndReverseRefusedAcrossListLengths) {
    // After the setup the hub has five children (nodes 2 to 5 and the leaf) and the leaf five
    // parents (nodes 2 to 5 and the hub). A lookup that searches just one end's list has to pick
    // the right list for every pair below.
    QUV_network net;
    auto h = AddNodes(net, 6);  // hub, leaf, then four more
    for (int i = 2; i < 6; ++i) ASSERT_EQ(net.AddArc(h[0], h[i]), 0);  // many children of the hub
    for (int i = 2; i < 6; ++i) ASSERT_EQ(net.AddArc(h[i], h[1]), 0);  // many parents of the leaf
    ASSERT_EQ(net.AddArc(h[0], h[1]), 0);
    struct Case {
        int parent, child;
    };
    // hub -> leaf exists: the hub's child list and the leaf's parent list are both long; the hub's
    // parent list and the leaf's child list are empty. Node 2 has one parent and one child.
    const Case cases[] = {{h[0], h[1]}, {h[1], h[0]}, {h[0], h[2]}, {h[2], h[0]}, {h[2], h[1]}, {h[1], h[2]}};
    for (const Case& c : cases) EXPECT_EQ(net.AddArc(c.parent, c.child), -2) << c.parent << "->" << c.child;
    // Unrelated pairs with the same list shapes are still accepted.
    EXPECT_EQ(net.AddArc(h[2], h[3]), 0);
    EXPECT_EQ(net.AddArc(h[4], h[3]), 0);
    ExpectListsMirror(net);
}

// The loading flag turns the cycle test off, so the third arc closes the ring 0 -> 1 -> 2 -> 0 and
// is still accepted. The rest of the test shows how the network behaves with a cycle in it, and
// that deleting the closing arc brings normal behaviour back.
TEST(NetworkArcs, CycleTestSkippedWhileReadingAcyclicArcs) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    net.AddArc(h[0], h[1]);
    net.AddArc(h[1], h[2]);
    net.SetLoadingFlags(QUV_LOADING_ACYCLIC);
    EXPECT_EQ(net.AddArc(h[2], h[0]), 0);
    net.SetLoadingFlags(0);
    EXPECT_FALSE(net.IsAcyclic());
    // The graph now holds a cycle; the next arcs are tested against the whole graph, and the walks
    // must end.
    int d = net.AddNode(QUV_TYPE_CPT, nullptr);
    // The new node has no arcs, so this arc closes no cycle itself; -11 comes from the ring that
    // is already there. The same call succeeds below once the ring is broken.
    EXPECT_EQ(net.AddArc(h[0], d), -11);
    // No valid order exists for a ring, but the walk must still end and return all four nodes.
    EXPECT_EQ(net.GetTopologicalOrder().GetSize(), 4);
    EXPECT_FALSE(net.IsSinglyConnected());
    ASSERT_EQ(net.DeleteArc(h[2], h[0]), 0);
    EXPECT_EQ(net.AddArc(h[0], d), 0);
    EXPECT_TRUE(net.IsAcyclic());
}

TEST(NetworkArcs, KindAndTemporalRules) {
    struct Case {
        int parentType, childType, parentTemporal, childTemporal, code;
    };
    // The first eight rows keep both kinds at CPT and vary the temporal types: a plate parent is
    // accepted for a plate or terminal child, and a terminal parent is refused for a plate child.
    // The last four rows keep both ends contemporal and vary the kinds, so a -51 there comes from
    // the kinds alone.
    const Case cases[] = {
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_PLATE, QUV_CONTEMPORAL, -51},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_PLATE, QUV_ANCHOR, -51},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_PLATE, QUV_TERMINAL, 0},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_PLATE, QUV_PLATE, 0},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_TERMINAL, QUV_PLATE, -51},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_TERMINAL, QUV_TERMINAL, 0},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_ANCHOR, QUV_PLATE, 0},
        {QUV_TYPE_CPT, QUV_TYPE_CPT, QUV_CONTEMPORAL, QUV_TERMINAL, 0},
        {QUV_TYPE_CPT, QUV_TYPE_CAST, QUV_CONTEMPORAL, QUV_CONTEMPORAL, -51},
        {QUV_TYPE_CAST, QUV_TYPE_CAST, QUV_CONTEMPORAL, QUV_CONTEMPORAL, 0},
        {QUV_TYPE_TABLE, QUV_TYPE_CPT, QUV_CONTEMPORAL, QUV_CONTEMPORAL, -51},
        {QUV_TYPE_LIST, QUV_TYPE_MAU, QUV_CONTEMPORAL, QUV_CONTEMPORAL, 0},
    };
    for (const Case& c : cases) {
        QUV_network net;
        auto h = AddNodes(net, 2);
        InstallStub(net, h[0], c.parentType);
        InstallStub(net, h[1], c.childType);
        // Kinds and temporal types are set while the nodes have no arcs, so that the call to
        // AddArc is the one place where the pair is judged.
        ASSERT_EQ(net.SetTemporalType(h[0], c.parentTemporal), 0);
        ASSERT_EQ(net.SetTemporalType(h[1], c.childTemporal), 0);
        EXPECT_EQ(net.AddArc(h[0], h[1]), c.code)
            << c.parentType << "/" << c.parentTemporal << " -> " << c.childType << "/" << c.childTemporal;
        // A refused arc must not appear in the child's parent list, whatever rule refused it.
        EXPECT_EQ(net.GetNode(h[1])->GetParents().GetSize(), c.code == 0 ? 1 : 0);
    }
}

// The stub's return codes are switched between calls to play a definition that refuses a parent
// and then one that refuses to give it up. In both cases the arc lists of the two nodes must agree
// with what the definition holds.
TEST(NetworkArcs, DefinitionRefusalLeavesGraphAsItWas) {
    QUV_network net;
    auto h = AddNodes(net, 2);
    StubDef& child = InstallStub(net, h[1]);
    child.addParentCode = -19;
    EXPECT_EQ(net.AddArc(h[0], h[1]), -19);
    // An arc is recorded at both ends, so both lists are checked: an entry left at one end would
    // break the mirror between children and parents.
    EXPECT_EQ(net.GetNode(h[0])->GetChildren().GetSize(), 0);
    EXPECT_EQ(net.GetNode(h[1])->GetParents().GetSize(), 0);
    EXPECT_EQ(net.GetLogger().GetLastCode(), -19);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "Arc rejected by child node: the definition of 'Node1' cannot take a dimension for 'Node0'");

    child.addParentCode = 0;
    ASSERT_EQ(net.AddArc(h[0], h[1]), 0);
    child.deleteParentCode = -4;
    // A definition that keeps the parent's dimension keeps the arc: lists and table stay in step.
    EXPECT_EQ(net.DeleteArc(h[0], h[1]), -4);
    // The dimensions the stub records are compared with the parent list itself: after the refused
    // deletion both must still name the parent.
    EXPECT_EQ(ToVector(net.GetNode(h[1])->GetParents()), child.dims);
    EXPECT_EQ(net.GetNode(h[0])->GetChildren().GetSize(), 1);
    child.deleteParentCode = 0;
    EXPECT_EQ(net.DeleteArc(h[0], h[1]), 0);
    EXPECT_TRUE(child.dims.empty());
}

// Both arcs point at node 0. Asking for 0 -> 1 must not fall back on the existing 1 -> 0, and a
// node paired with itself or a handle without a node gives the same -2.
TEST(NetworkArcs, DeleteArcOnlyRemovesExistingDirection) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    net.AddArc(h[1], h[0]);
    net.AddArc(h[2], h[0]);
    EXPECT_EQ(net.DeleteArc(h[0], h[1]), -2);
    EXPECT_EQ(net.DeleteArc(h[0], h[0]), -2);
    EXPECT_EQ(net.DeleteArc(h[1], 9), -2);
    EXPECT_EQ(net.DeleteArc(h[1], h[0]), 0);
    EXPECT_EQ(ToVector(net.GetNode(h[0])->GetParents()), (std::vector<int>{h[2]}));
    // Two dimensions remain: one for the parent that is left and one for the node's own outcomes.
    EXPECT_EQ(net.GetNode(h[0])->GetDefinition()->GetParameters()->GetNumberOfDimensions(), 2);
}

TEST(NetworkArcs, ReorderParentsKeepsListWhenDefinitionRefuses) {
    QUV_network net;
    auto h = AddNodes(net, 4);
    for (int p : {h[0], h[1], h[2]}) net.AddArc(p, h[3]);
    StubDef& child = InstallStub(net, h[3]);
    // Entry i of the permutation is the old position of the parent that moves to position i. With
    // {2, 0, 1} the parents (0, 1, 2) become (2, 0, 1); reading it the other way round would give
    // (1, 2, 0), so the test tells the two apart.
    QUV_intArray perm;
    for (int x : {2, 0, 1}) perm.Add(x);
    // The definition refuses first, and the parent list must stay as it was: a list reordered
    // without its table would match the table's dimensions to the wrong parents.
    child.reorderCode = -51;
    EXPECT_EQ(net.ReorderParents(h[3], perm), -51);
    EXPECT_EQ(ToVector(net.GetNode(h[3])->GetParents()), (std::vector<int>{h[0], h[1], h[2]}));
    child.reorderCode = 0;
    EXPECT_EQ(net.ReorderParents(h[3], perm), 0);
    EXPECT_EQ(ToVector(net.GetNode(h[3])->GetParents()), (std::vector<int>{h[2], h[0], h[1]}));
    EXPECT_EQ(ToVector(net.GetNode(h[3])->GetParents()), child.dims);
    // Position 0 occurs twice and position 2 is missing, so this is no permutation. Accepting it
    // would duplicate one parent and lose another.
    QUV_intArray bad;
    for (int x : {0, 0, 1}) bad.Add(x);
    EXPECT_EQ(net.ReorderParents(h[3], bad), -2);
    EXPECT_EQ(net.ReorderParents(99, perm), -2);
    EXPECT_EQ(ToVector(net.GetNode(h[3])->GetParents()), (std::vector<int>{h[2], h[0], h[1]}));
}

// Random arc edits against brute-force reachability: -11 exactly when the child already reaches the
// parent, and the graph never holds a cycle.
TEST(NetworkArcs, CycleRefusalMatchesReachability) {
    // A fixed seed gives the same edits on every run, so the trial and step printed by a failure
    // can be reproduced.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        QUV_network net;
        const int n = 12;
        AddNodes(net, n);
        for (int step = 0; step < 200; ++step) {
            int p = static_cast<int>(rng() % n);
            int c = static_cast<int>(rng() % n);
            if (rng() % 4 == 0) {
                // FindPosition gives a negative value when the child is not in the list. For p
                // equal to c nothing is found, so the expected code is -2 there too.
                bool had = net.GetNode(p)->GetChildren().FindPosition(c) >= 0;
                ASSERT_EQ(net.DeleteArc(p, c), had ? 0 : -2);
                continue;
            }
            int expected = 0;
            // Adjacency is tested before reachability because the codes overlap: with c -> p
            // present, c also reaches p, yet the refusal must be -2 and not -11.
            if (p == c || net.IsAdjacent(p, c)) {
                expected = -2;
            } else if (Reaches(net, c, p)) {
                expected = -11;
            }
            ASSERT_EQ(net.AddArc(p, c), expected) << "trial " << trial << " step " << step;
            ASSERT_TRUE(net.IsAcyclic());
        }
        ExpectListsMirror(net);
    }
}

// The placement the order is defined by, written recursively for a small graph.
static std::vector<int> ReferenceOrder(const QUV_network& net) {
    // The marks are indexed by handle, so they are sized by slots and not by the number of nodes:
    // after a deletion the remaining handles have a gap.
    std::vector<char> placed(net.GetSlotCount(), 0);
    std::vector<int> out;
    // Places a node's unplaced parents in parent-list order, each with its own ancestors first,
    // and then the node. A node is marked after its parents, so the recursion ends only on a graph
    // without cycles.
    std::function<void(int)> place = [&](int h) {
        for (int p : net.GetNode(h)->GetParents()) {
            if (!placed[p]) place(p);
        }
        placed[h] = 1;
        out.push_back(h);
    };
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (!placed[h]) place(h);
    }
    return out;
}

TEST(NetworkArcs, TopologicalOrderFollowsParentLists) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    net.AddArc(h[2], h[0]);
    net.AddArc(h[1], h[0]);
    // Node 0 comes up first and pulls in its parents in the order the arcs were added, 2 and then
    // 1. Ordering by handle among the parents would give 1, 2, 0 instead.
    EXPECT_EQ(ToVector(net.GetTopologicalOrder()), (std::vector<int>{2, 1, 0}));

    std::mt19937 rng(5);
    for (int trial = 0; trial < 30; ++trial) {
        QUV_network r;
        AddNodes(r, 15);
        // Refused draws, such as self-arcs, duplicates and cycles, are simply ignored; they leave
        // a graph with fewer arcs.
        for (int k = 0; k < 30; ++k) r.AddArc(static_cast<int>(rng() % 15), static_cast<int>(rng() % 15));
        r.DeleteNode(static_cast<int>(rng() % 15));
        ASSERT_EQ(ToVector(r.GetTopologicalOrder()), ReferenceOrder(r)) << "trial " << trial;
        // The cached order goes stale with every ordinary arc change.
        int a = r.GetFirstNode(), b = r.GetLastNode();
        // The deletion is tried only if the addition is refused. When either succeeds, the graph
        // has changed after an order was computed, so the second comparison would catch a stale
        // one; when both are refused there is nothing new to compare.
        if (r.AddArc(b, a) == 0 || r.DeleteArc(a, b) == 0) {
            ASSERT_EQ(ToVector(r.GetTopologicalOrder()), ReferenceOrder(r)) << "trial " << trial;
        }
    }
}

TEST(NetworkArcs, AncestorsAndDescendantsMatchReachability) {
    std::mt19937 rng(3);
    QUV_network net;
    AddNodes(net, 20);
    for (int k = 0; k < 40; ++k) net.AddArc(static_cast<int>(rng() % 20), static_cast<int>(rng() % 20));
    for (int h = 0; h < 20; ++h) {
        QUV_intArray anc, desc;
        // This leftover entry must be gone afterwards: the query replaces what the array held
        // instead of appending to it.
        anc.Add(-7);
        ASSERT_EQ(net.GetAncestors(h, anc), 0);
        ASSERT_EQ(net.GetDescendants(h, desc), 0);
        std::vector<int> expectAnc, expectDesc;
        // The oracle collects handles in ascending order and leaves out the node itself, so the
        // queries are held to that order and that exclusion as well.
        for (int x = 0; x < 20; ++x) {
            if (x != h && Reaches(net, x, h)) expectAnc.push_back(x);
            if (x != h && Reaches(net, h, x)) expectDesc.push_back(x);
        }
        EXPECT_EQ(ToVector(anc), expectAnc);
        EXPECT_EQ(ToVector(desc), expectDesc);
    }
    QUV_intArray out;
    // The twenty nodes have handles 0 to 19, so 20 is the first value past the end.
    EXPECT_EQ(net.GetAncestors(20, out), -2);
    EXPECT_EQ(net.GetDescendants(-1, out), -2);
}

// Singly connected: the undirected skeleton is a forest. Oracle: union-find over the arcs.
TEST(NetworkArcs, SinglyConnectedMatchesForestTest) {
    {
        QUV_network net;
        auto h = AddNodes(net, 3);
        net.AddArc(h[0], h[2]);
        net.AddArc(h[1], h[2]);
        // Two parents of one child are still a tree when directions are ignored. The arc 0 -> 1
        // added next makes an undirected triangle, although the directed graph has no cycle.
        EXPECT_TRUE(net.IsSinglyConnected());
        net.AddArc(h[0], h[1]);
        EXPECT_FALSE(net.IsSinglyConnected());
    }
    std::mt19937 rng(9);
    for (int trial = 0; trial < 50; ++trial) {
        QUV_network net;
        const int n = 10;
        AddNodes(net, n);
        // Draws 0 to 11 arcs. A forest on 10 nodes has at most 9, so the range reaches past the
        // point where a loop is unavoidable.
        int arcs = static_cast<int>(rng() % 12);
        for (int k = 0; k < arcs; ++k) net.AddArc(static_cast<int>(rng() % n), static_cast<int>(rng() % n));
        std::vector<int> root(n);
        std::iota(root.begin(), root.end(), 0);
        // Returns the representative of x's component, and points each node passed on the way
        // straight at it so that later lookups are short.
        std::function<int(int)> find = [&](int x) { return root[x] == x ? x : root[x] = find(root[x]); };
        bool forest = true;
        for (int c = 0; c < n; ++c) {
            for (int p : net.GetNode(c)->GetParents()) {
                int a = find(p), b = find(c);
                // If both ends already share a representative, an undirected path joins them and
                // this arc closes a loop. Otherwise the next line merges the two components.
                if (a == b) forest = false;
                root[a] = b;
            }
        }
        EXPECT_EQ(net.IsSinglyConnected(), forest) << "trial " << trial;
    }
}

TEST(NetworkArcs, MaxParentCount) {
    QUV_network net;
    // A network without nodes gives 0; the maximum has no parent list to look at.
    EXPECT_EQ(net.GetMaxParentCount(), 0);
    auto h = AddNodes(net, 4);
    net.AddArc(h[0], h[3]);
    net.AddArc(h[1], h[3]);
    net.AddArc(h[0], h[2]);
    EXPECT_EQ(net.GetMaxParentCount(), 2);
}

// Cost arcs follow rules of their own: a duplicate gives -32 where an ordinary one gives -2, and
// two nodes may be joined by cost arcs in both directions. Node 2, whose stub is made with a last
// argument of 1, is refused at either end with -19.
TEST(NetworkArcs, CostArcRules) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    InstallStub(net, h[2], QUV_TYPE_CPT, 1);
    EXPECT_EQ(net.AddArc(h[2], h[0], QUV_COST_ARC), -19);
    EXPECT_EQ(net.AddArc(h[0], h[2], QUV_COST_ARC), -19);
    EXPECT_EQ(net.AddArc(h[0], h[0], QUV_COST_ARC), -2);
    EXPECT_EQ(net.AddArc(h[0], h[1], QUV_COST_ARC), 0);
    EXPECT_EQ(net.AddArc(h[0], h[1], QUV_COST_ARC), -32);
    // Cost arcs take no part in the cycle test.
    EXPECT_EQ(net.AddArc(h[1], h[0], QUV_ORDINARY_ARC), 0);
    EXPECT_EQ(net.AddArc(h[1], h[0], QUV_COST_ARC), 0);
    EXPECT_EQ(ToVector(net.GetNode(h[0])->GetCostChildren()), (std::vector<int>{h[1]}));
    EXPECT_EQ(ToVector(net.GetNode(h[1])->GetCostParents()), (std::vector<int>{h[0]}));
    EXPECT_EQ(net.DeleteArc(h[1], h[0], QUV_COST_ARC), 0);
    EXPECT_EQ(net.DeleteArc(h[1], h[0], QUV_COST_ARC), -2);
    // Node 1 was joined to node 0 by an ordinary arc and a cost arc in the same direction;
    // deleting the cost arc must not touch the ordinary one.
    EXPECT_EQ(net.GetNode(h[0])->GetParents().GetSize(), 1);  // the ordinary arc stays
    // A cost arc that is not there, or a handle that names no node, is refused with its reason.
    const std::string second = std::string("'") + net.GetNode(h[1])->GetId() + "'";
    const std::string first = std::string("'") + net.GetNode(h[0])->GetId() + "'";
    // The expected side is a std::string, so the comparison is of the text and not of pointers.
    EXPECT_EQ(net.GetLogger().GetLastMessage(),
              "Cost arc from " + second + " to " + first + ": there is no such cost arc");
    EXPECT_EQ(net.DeleteArc(h[1], 999, QUV_COST_ARC), -2);
    EXPECT_EQ(net.GetLogger().GetLastMessage(), "Cost arc from " + second + " to 999: 999 names no node");
}

TEST(NetworkArcs, LastCostArcDropsTestGroupCostOnlyWhenTrue) {
    struct Case {
        const char* value;
        bool kept;
    };
    // The word is matched without regard to case but otherwise exactly: "True " with its trailing
    // space and "1" do not count as true, so the property stays.
    const Case cases[] = {{"TRUE", false}, {"true", false}, {"True", false}, {"False", true}, {"True ", true}, {"1", true}};
    for (const Case& c : cases) {
        QUV_network net;
        auto h = AddNodes(net, 3);
        QUV_userProperties& props = net.GetNode(h[0])->GetHeader().GetUserProperties();
        props.AddProperty("DIAG_TESTGROUPCOST", c.value);
        net.AddArc(h[0], h[1], QUV_COST_ARC);
        net.AddArc(h[0], h[2], QUV_COST_ARC);
        net.DeleteCostArc(h[0], h[1]);
        EXPECT_GE(props.FindProperty("DIAG_TESTGROUPCOST"), 0) << "one cost child remains";
        net.DeleteCostArc(h[0], h[2]);
        EXPECT_EQ(props.FindProperty("DIAG_TESTGROUPCOST") >= 0, c.kept) << c.value;
    }
}

namespace {

// Records how often the network reports an update, the status it passes, and whether it called
// itself updating during the call. That last value has to be read in here, because the flag is
// down again once the update is over.
class CountingCallback : public QUV_postUpdateCallback {
public:
    void OnUpdate(QUV_network& net, int status) override {
        ++calls;
        sawUpdating = net.IsUpdating();
        lastStatus = status;
    }
    int calls = 0;
    bool sawUpdating = false;
    int lastStatus = 0;
};

}  // namespace

TEST(NetworkScopes, OutermostScopeUpdatesOnce) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    CountingCallback cb;
    net.SetPostUpdateCallback(&cb);
    net.SetAutoUpdate(true);
    ASSERT_EQ(cb.calls, 1);  // switching it on updates at once
    EXPECT_TRUE(cb.sawUpdating);
    EXPECT_FALSE(net.IsUpdating());
    {
        // Three target changes inside the open scope cause no update of their own; closing it
        // causes one for all of them, taking the count from 1 to 2.
        QUV_network::ChangeScope outer(net, true);
        for (int x : h) net.SetTarget(x, true);
        EXPECT_EQ(cb.calls, 1);
        EXPECT_EQ(net.GetChangeDepth(), 1);
    }
    EXPECT_EQ(cb.calls, 2);
    EXPECT_EQ(net.GetChangeDepth(), 0);
    // Automatic updating is on already, so this call succeeds without another update.
    EXPECT_EQ(net.SetAutoUpdate(true), 0);
    EXPECT_EQ(cb.calls, 2);
    net.SetTarget(h[0], false);
    EXPECT_EQ(cb.calls, 3);
    net.AddArc(h[0], h[1]);
    EXPECT_EQ(cb.calls, 4);
    EXPECT_EQ(net.AddArc(h[0], h[1]), -2);  // a refusal before the scope opens does not update
    EXPECT_EQ(cb.calls, 4);
}

TEST(NetworkScopes, ScopeRemembersAutoUpdateAtCreation) {
    QUV_network net;
    auto h = AddNodes(net, 2);
    CountingCallback cb;
    net.SetPostUpdateCallback(&cb);
    {
        QUV_network::ChangeScope scope(net, true);  // made while automatic updating is off
        net.SetAutoUpdate(true);
        EXPECT_EQ(cb.calls, 1);
        net.SetTarget(h[0], true);  // its own scope is the outermost one that counts
        EXPECT_EQ(cb.calls, 2);
    }
    EXPECT_EQ(cb.calls, 2);
    {
        // The opposite case: the scope is opened with updating on and it is switched off inside.
        // The count goes from 2 to 3 at the closing brace, since the state at creation decides.
        QUV_network::ChangeScope scope(net, true);
        net.SetAutoUpdate(false);
    }
    EXPECT_EQ(cb.calls, 3);  // opened while on: still updates when it closes
    net.SetAutoUpdate(true);
    EXPECT_EQ(cb.calls, 4);
    {
        QUV_network::ChangeScope scope(net, true);
        // Withdraws the update this scope would make on closing. The target change below lies
        // inside the scope, so it causes none either and the count stays at 4.
        scope.SetUpdate(false);
        net.SetTarget(h[1], true);
    }
    EXPECT_EQ(cb.calls, 4);
    // An explicit update runs the callback too, and hands it the same status that it returns to
    // the caller.
    int status = net.UpdateBeliefs();
    EXPECT_EQ(cb.calls, 5);
    EXPECT_EQ(cb.lastStatus, status);
}

TEST(NetworkScopes, RelevanceSuspenderRestoresOnlyWhatWasSet) {
    QUV_network net;
    ASSERT_TRUE(net.IsRelevanceOn());
    {
        QUV_network::RelevanceSuspender guard(net);
        EXPECT_FALSE(net.IsRelevanceOn());
    }
    EXPECT_TRUE(net.IsRelevanceOn());
    net.SetRelevance(false);
    {
        // This guard is made while relevance is off, so it has nothing to restore; switching
        // relevance on during its life must survive its end.
        QUV_network::RelevanceSuspender guard(net);
        net.SetRelevance(true);
    }
    EXPECT_TRUE(net.IsRelevanceOn());  // the guard never clears the bit
}

// Random structural edits; after each one the lists mirror each other and every definition's table
// has one dimension per parent, in parent order, of that parent's outcome count.
TEST(NetworkArcs, RandomEditsKeepListsAndTablesInStep) {
    std::mt19937 rng(21);
    QUV_network net;
    AddNodes(net, 10);
    // Gives 0 to n - 1, so n must be positive. The slot count meets that, as the network starts
    // with ten nodes and deletes one only while more than six are left.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 1500; ++step) {
        // Handles are drawn from all slots, including those whose node was deleted. The network
        // calls must cope with such handles, and the cases that use the node directly test the
        // pointer first.
        int a = pick(net.GetSlotCount());
        int b = pick(net.GetSlotCount());
        // Two of the seven values add an arc and one deletes an arc, so the graph tends to fill up
        // despite the refused additions.
        switch (pick(7)) {
            case 0:
            case 1:
                net.AddArc(a, b);
                break;
            case 2:
                net.DeleteArc(a, b);
                break;
            case 3:
                if (net.GetNumberOfNodes() > 6) net.DeleteNode(a);
                else net.AddNode(QUV_TYPE_CPT, nullptr);
                break;
            case 4:
                if (QUV_node* n = net.GetNode(a)) n->ChangeType(pick(2) ? QUV_TYPE_CPT : QUV_TYPE_TRUTHTABLE);
                break;
            case 5:
                if (QUV_node* n = net.GetNode(a); n && n->GetParents().GetSize() > 1) {
                    QUV_intArray perm;
                    // Assign has to leave the positions 0 to n - 1 in the array, because the
                    // shuffled result must be accepted as a permutation by the call below.
                    perm.Assign(n->GetParents().GetSize());
                    std::shuffle(perm.begin(), perm.end(), rng);
                    ASSERT_EQ(net.ReorderParents(a, perm), 0);
                }
                break;
            case 6:
                // Sets 2 to 4 outcomes. The size also appears as a dimension in the table of each
                // child, which the check after the switch compares.
                if (QUV_node* n = net.GetNode(a)) n->GetDefinition()->SetNumberOfOutcomes(2 + pick(3));
                break;
        }
        ExpectListsMirror(net);
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node* n = net.GetNode(h);
            const QUV_doubleMatrix* t = n->GetDefinition()->GetParameters();
            // The extra dimension is the node's own outcomes, after those of the parents: parents
            // with 3 and 4 outcomes give sizes 3, 4 and then its own.
            ASSERT_EQ(t->GetNumberOfDimensions(), n->GetParents().GetSize() + 1) << "step " << step;
            for (int i = 0; i < n->GetParents().GetSize(); ++i) {
                ASSERT_EQ(t->GetDimensionSize(i), net.GetNode(n->GetParents()[i])->GetDefinition()->GetNumberOfOutcomes())
                    << "step " << step << " node " << h << " dim " << i;
            }
        }
        ASSERT_TRUE(net.IsAcyclic());
    }
    // After all the edits a copy must hold equal tables under the same handles, gaps from deleted
    // nodes included, since both networks are read with the handles of the first.
    QUV_network copy(net, 0);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        EXPECT_EQ(*net.GetNode(h)->GetDefinition()->GetParameters(), *copy.GetNode(h)->GetDefinition()->GetParameters());
    }
}
