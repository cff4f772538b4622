// The node table: handles, generated ids, the id index, iteration, deletion and the handle provider.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "network_test_support.h"

using namespace tolva_test;

// AddNodes fills handles 0 to 4. With 3 and 2 freed, the next additions take 2 and then 3, and
// only when no gap is left does a new node get 5.
TEST(NetworkNodes, FreedHandlesAreReusedLowestFirst) {
    QUV_network net;
    AddNodes(net, 5);
    ASSERT_EQ(net.DeleteNode(3), 0);
    ASSERT_EQ(net.DeleteNode(2), 0);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, nullptr), 2);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, nullptr), 3);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, nullptr), 5);
    EXPECT_EQ(net.GetNumberOfNodes(), 6);
    EXPECT_EQ(net.DeleteNode(2), 0);
    // Deleting a handle that names no node returns -2 and changes nothing: here a slot just
    // emptied, a negative handle and the one past the last used. The count therefore drops only
    // once, from 6 to 5.
    EXPECT_EQ(net.DeleteNode(2), -2);
    EXPECT_EQ(net.DeleteNode(-1), -2);
    EXPECT_EQ(net.DeleteNode(6), -2);
    EXPECT_EQ(net.GetNumberOfNodes(), 5);
}

// Serials tell a node from a later one in its slot, through deletion, clearing and copying onto the
// same network object.
TEST(NetworkNodes, NodeSerialsAreNeverReusedByANetworkObject) {
    QUV_network net;
    AddNodes(net, 3);
    // Collects the serials handed out by net over the whole test. insert().second is false for a
    // value already present, so a serial that comes back at any later stage fails the check there.
    std::set<std::uint64_t> seen;
    for (int h = 0; h < 3; ++h) ASSERT_TRUE(seen.insert(net.GetNodeSerial(h)).second);
    // Zero is the answer for a handle without a node, which is why a live node's serial can be
    // told from it.
    EXPECT_EQ(net.GetNodeSerial(3), 0u);
    EXPECT_EQ(net.GetNodeSerial(-1), 0u);
    const std::uint64_t first = net.GetNodeSerial(1);
    EXPECT_TRUE(net.NamesNode(1, first));
    ASSERT_EQ(net.DeleteNode(1), 0);
    EXPECT_EQ(net.GetNodeSerial(1), 0u);
    EXPECT_FALSE(net.NamesNode(1, first));
    ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, "Again"), 1);
    // Handle 1 is live again, but the old serial must not match the new node. This is what lets a
    // holder of handle plus serial notice that its node is gone.
    EXPECT_FALSE(net.NamesNode(1, first));
    EXPECT_TRUE(seen.insert(net.GetNodeSerial(1)).second);
    // GetNodeSerial(-1) is 0, so merely comparing serials would answer true here. A pair of bad
    // handle and zero must still name nothing.
    EXPECT_FALSE(net.NamesNode(-1, 0));
    QUV_network other;
    AddNodes(other, 2);
    // Clear empties the table but must not restart the serial count, or the two nodes added next
    // would repeat values already in the set.
    net.Clear();
    AddNodes(net, 2);
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(seen.insert(net.GetNodeSerial(h)).second);
    // The nodes copied from other need serials that are new to net, not merely unique within
    // other.
    net = other;
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(seen.insert(net.GetNodeSerial(h)).second);
    // A read builds its nodes in a network of its own before they replace these.
    std::string text;
    ASSERT_EQ(other.WriteString(text), 0);
    ASSERT_EQ(net.ReadString(text.c_str()), 0);
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(seen.insert(net.GetNodeSerial(h)).second);
    // The count must also carry on after a read: a node added to the two that were read gets
    // handle 2 and a serial not seen before.
    ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, "AfterRead"), 2);
    EXPECT_TRUE(seen.insert(net.GetNodeSerial(2)).second);
}

TEST(NetworkNodes, IterationSkipsEmptySlots) {
    QUV_network net;
    // On an empty network both ends of the walk give -2, the same value that ends a walk, so a
    // loop running while h >= 0 needs no special case.
    EXPECT_EQ(net.GetFirstNode(), -2);
    EXPECT_EQ(net.GetLastNode(), -2);
    AddNodes(net, 4);
    net.DeleteNode(0);
    net.DeleteNode(2);
    EXPECT_EQ(net.GetFirstNode(), 1);
    EXPECT_EQ(net.GetNextNode(1), 3);
    EXPECT_EQ(net.GetNextNode(2), 3);  // the start need not be live
    EXPECT_EQ(net.GetNextNode(3), -2);
    // A start outside the table ends the walk at once. In particular -1 does not mean "before the
    // first node"; a walk has to begin with GetFirstNode.
    EXPECT_EQ(net.GetNextNode(-1), -2);
    EXPECT_EQ(net.GetNextNode(99), -2);
    EXPECT_EQ(net.GetNextNode(INT_MAX), -2);  // the successor's handle would overflow
    EXPECT_EQ(net.GetLastNode(), 3);

    QUV_intArray all;
    // The 99 is there beforehand to show that GetAllNodes appends to the array and does not clear
    // it. Callers that reuse an array must empty it themselves.
    all.Add(99);
    net.GetAllNodes(all);
    EXPECT_EQ(ToVector(all), (std::vector<int>{99, 1, 3}));

    net.DeleteAllNodes();
    // Deleting the nodes keeps the slots, so a positive slot count does not mean there are nodes.
    // The searches from both ends must cross only empty slots and still stop with -2.
    EXPECT_GT(net.GetSlotCount(), 0);
    EXPECT_EQ(net.GetFirstNode(), -2);
    EXPECT_EQ(net.GetLastNode(), -2);
}

TEST(NetworkNodes, IdChoiceTable) {
    struct Case {
        const char* id;
        int expectHandleOrCode;
        const char* expectId;
    };
    QUV_network net;
    ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, "A"), 0);
    ASSERT_GE(net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "Folder"), 0);
    // The rows run in order on one network, so each expected handle depends on the rows before it.
    // A refused row uses up no handle: "B" takes 1, two refusals follow, and the null id gets 2.
    // By then two nodes exist, hence "Node2". Ids that are empty or malformed are replaced by
    // generated ones, not refused.
    const Case cases[] = {
        {"B", 1, "B"},
        {"A", -2, nullptr},       // taken by a node
        {"Folder", -2, nullptr},  // taken by a submodel
        {nullptr, 2, "Node2"},    // generated from the node count
        {"", 3, "Node3"},
        {"9lives", 4, "Node4"},
        {"a b", 5, "Node5"},
        {"@x", 6, "@x"},
        {"@x", 7, "@x"},  // taken unchecked
    };
    for (const Case& c : cases) {
        int h = net.AddNode(QUV_TYPE_CPT, c.id);
        EXPECT_EQ(h, c.expectHandleOrCode) << (c.id ? c.id : "null");
        if (h >= 0) {
            EXPECT_STREQ(net.GetNode(h)->GetId(), c.expectId);
        }
    }
    // Nodes 6 and 7 both hold "@x"; the lookup gives the lower handle.
    EXPECT_EQ(net.FindNode("@x"), 6);
    QUV_idArray ids;
    net.GetAllNodeIds(ids);
    EXPECT_EQ(ids.GetSize(), 6);  // the two '@' ids are left out
    // Types 19 and 0 are refused with -51, and the id "Z" must not remain in the index afterwards.
    EXPECT_EQ(net.AddNode(19, "Z"), -51);
    EXPECT_EQ(net.AddNode(0, "Z"), -51);
    EXPECT_EQ(net.FindNode("Z"), -2);
}

TEST(NetworkNodes, DuplicateIdsAcceptedWhileLoadingWithKnownIds) {
    QUV_network net;
    net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "S");
    ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, "A"), 0);
    // While this flag is set AddNode accepts an id already held by a node or a submodel. Clearing
    // it does not undo the duplicates, so lookups have to cope with them from then on.
    net.SetLoadingFlags(QUV_LOADING_IDS_VALID);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "A"), 1);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "S"), 2);
    net.SetLoadingFlags(0);
    EXPECT_EQ(net.FindNode("A"), 0);
    net.DeleteNode(0);
    EXPECT_EQ(net.FindNode("A"), 1);  // the lowest remaining holder
}

TEST(NetworkNodes, GeneratedIdSkipsNodeAndSubmodelIds) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "Node0");
    net.AddNode(QUV_TYPE_CPT, "Node1");
    net.AddNode(QUV_TYPE_CPT, "Node2");
    net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "Node3");
    std::string out;
    net.MakeUniqueNodeId(out, -1);
    EXPECT_EQ(out, "Node4");
    // Starting at 1 passes Node1 and Node2, held by nodes, and Node3, held by the submodel, and so
    // ends at Node4 as well.
    net.MakeUniqueNodeId(out, 1);
    EXPECT_EQ(out, "Node4");
    // A start at the top of the int range must not wrap to negative numbers.
    net.MakeUniqueNodeId(out, INT_MAX);
    EXPECT_EQ(out, "Node2147483647");
}

TEST(NetworkNodes, IdInUseIgnoresOneHandle) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "S");
    // The second argument is a handle to leave out of the search, so a node's own id does not
    // count as taken against itself. Submodel ids count whichever handle is given.
    EXPECT_EQ(net.IdInUse("A", 0), 0);
    EXPECT_EQ(net.IdInUse("A", 1), 1);
    EXPECT_EQ(net.IdInUse("S", 0), 1);
    EXPECT_EQ(net.IdInUse("Q", -1), 0);
}

// The id index against a brute-force scan, under random adds, deletes and renames.
TEST(NetworkNodes, FindNodeAgreesWithScanUnderRandomEdits) {
    QUV_network net;
    std::mt19937 rng(7);
    // Walks up the handles and returns the first match, so it gives the lowest holder, or -2 for
    // none, just as FindNode is expected to.
    auto scan = [&](const std::string& id) {
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (id == net.GetNode(h)->GetId()) return h;
        }
        return -2;
    };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        // Only 60 names over 3000 steps makes clashes frequent. Refused additions and renames are
        // part of the test, so their result codes are ignored; the index must still agree with the
        // scan after them.
        std::string id = "n" + std::to_string(pick(60));
        int op = pick(4);
        if (op == 0 || net.GetNumberOfNodes() == 0) {
            net.AddNode(QUV_TYPE_CPT, pick(5) == 0 ? nullptr : id.c_str());
        } else {
            int h = pick(net.GetSlotCount());
            if (!net.GetNode(h)) continue;
            if (op == 1) {
                net.DeleteNode(h);
            } else {
                net.GetNode(h)->GetHeader().SetId(id.c_str());
            }
        }
        std::string probe = "n" + std::to_string(pick(60));
        ASSERT_EQ(net.FindNode(probe.c_str()), scan(probe)) << "step " << step << " id " << probe;
    }
    // The probes ask only for "n" names; this last pass also covers generated ids. It can expect
    // exactly h because no loading flag was set, so duplicates were refused.
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        EXPECT_EQ(net.FindNode(net.GetNode(h)->GetId()), h);
    }
}

namespace {

// Ignores its arguments and returns whatever answer holds, so a test sets answer just before the
// AddNode call it is meant to steer.
class FixedProvider : public QUV_handleProvider {
public:
    int ChooseHandle(QUV_network&, int, const char*) override { return answer; }
    int answer = 0;
};

}  // namespace

TEST(NetworkNodes, HandleProviderAnswerIsChecked) {
    QUV_network net;
    FixedProvider provider;
    net.SetHandleProvider(&provider);
    provider.answer = 10;
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "A"), 10);
    EXPECT_EQ(net.GetSlotCount(), 22);  // 2 * answer + 2
    provider.answer = 10;
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "B"), -2);  // occupied
    // A refused addition leaves nothing behind: "B" is not in the index and slot 10 still holds
    // "A".
    EXPECT_EQ(net.FindNode("B"), -2);
    EXPECT_STREQ(net.GetNode(10)->GetId(), "A");
    // A negative answer is not treated as a slot; AddNode hands it back as its own result, so a
    // provider can refuse with its own code.
    provider.answer = -77;
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "C"), -77);
    // Growing to 2 * answer + 2 slots would overflow an int here, so the answer is refused and the
    // table keeps its 22 slots.
    provider.answer = INT_MAX;
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "C"), -2);
    EXPECT_EQ(net.GetSlotCount(), 22);
    provider.answer = 3;
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "C"), 3);
    EXPECT_EQ(net.GetNumberOfNodes(), 2);
    EXPECT_EQ(net.GetFirstNode(), 3);
    // Without a provider the network chooses again and takes the lowest empty slot, 0, although 3
    // and 10 were filled earlier.
    net.SetHandleProvider(nullptr);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "D"), 0);
}

TEST(NetworkNodes, RenameChecksAndTellsDefinitions) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "A");
    int b = net.AddNode(QUV_TYPE_CPT, "B");
    int c = net.AddNode(QUV_TYPE_CPT, "C");
    net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "S");
    StubDef& da = InstallStub(net, a);
    ASSERT_EQ(net.AddArc(a, b), 0);
    ASSERT_EQ(net.AddArc(a, c), 0);
    StubDef& db = InstallStub(net, b);
    StubDef& dc = InstallStub(net, c);
    QUV_nodeHeader& header = net.GetNode(a)->GetHeader();

    struct Case {
        const char* id;
        int code;
    };
    // Null and malformed ids give -30, ids taken by a node or a submodel give -32. "@x" is refused
    // here, although AddNode takes such an id unchecked.
    const Case refused[] = {{nullptr, -30}, {"", -30}, {"1x", -30}, {"@x", -30}, {"B", -32}, {"S", -32}};
    for (const Case& r : refused) {
        EXPECT_EQ(header.SetId(r.id), r.code) << (r.id ? r.id : "null");
        EXPECT_STREQ(net.GetNode(a)->GetId(), "A");
    }
    // None of the refused renames may reach a definition. Setting the id the node already has
    // succeeds, but is no change and tells nobody either.
    EXPECT_EQ(da.idChanges + db.parentIdChanges + dc.parentIdChanges, 0);
    EXPECT_EQ(header.SetId("A"), 0);
    EXPECT_EQ(da.idChanges, 0);

    EXPECT_EQ(header.SetId("Renamed"), 0);
    EXPECT_STREQ(net.GetNode(a)->GetId(), "Renamed");
    // A real rename tells the node's own definition once and the definition of each child, b and
    // c, once.
    EXPECT_EQ(da.idChanges, 1);
    EXPECT_EQ(db.parentIdChanges, 1);
    EXPECT_EQ(dc.parentIdChanges, 1);
    EXPECT_EQ(net.FindNode("Renamed"), a);
    // The old id must leave the index, which also frees it for the new node with handle 3.
    EXPECT_EQ(net.FindNode("A"), -2);
    EXPECT_EQ(net.AddNode(QUV_TYPE_CPT, "A"), 3);

    net.SetLoadingFlags(QUV_LOADING_IDS_VALID);
    // With the loading flag set a rename may duplicate an id too. Nodes b and c now both hold "C",
    // and the lookup below gives b, the lower handle.
    EXPECT_EQ(net.GetNode(b)->GetHeader().SetId("C"), 0);
    net.SetLoadingFlags(0);
    EXPECT_EQ(net.FindNode("C"), b);
}

TEST(NetworkNodes, DeleteNodeLeavesNoArcToIt) {
    QUV_network net;
    auto h = AddNodes(net, 5);
    // 0 -> 2 -> 4, 1 -> 2, 2 -> 3; cost arcs 0 => 2, 2 => 3
    ASSERT_EQ(net.AddArc(h[0], h[2]), 0);
    ASSERT_EQ(net.AddArc(h[1], h[2]), 0);
    ASSERT_EQ(net.AddArc(h[2], h[3]), 0);
    ASSERT_EQ(net.AddArc(h[2], h[4]), 0);
    ASSERT_EQ(net.AddArc(h[0], h[2], QUV_COST_ARC), 0);
    ASSERT_EQ(net.AddArc(h[2], h[3], QUV_COST_ARC), 0);
    // Making the node a target first lets the test see that deletion also lowers the target count,
    // from 1 to 0.
    ASSERT_EQ(net.SetTarget(h[2], true), 0);
    ASSERT_EQ(net.GetTargetCount(), 1);
    ASSERT_EQ(net.DeleteNode(h[2]), 0);
    EXPECT_EQ(net.GetTargetCount(), 0);
    for (int x : {h[0], h[1], h[3], h[4]}) {
        const QUV_node* n = net.GetNode(x);
        // FindPosition is negative for a missing value. The four remaining nodes are checked in
        // all four lists, since the deleted node had ordinary and cost arcs on both sides.
        EXPECT_LT(n->GetParents().FindPosition(h[2]), 0);
        EXPECT_LT(n->GetChildren().FindPosition(h[2]), 0);
        EXPECT_LT(n->GetCostParents().FindPosition(h[2]), 0);
        EXPECT_LT(n->GetCostChildren().FindPosition(h[2]), 0);
    }
    // The children's tables lost the deleted parent's dimension.
    EXPECT_EQ(net.GetNode(h[3])->GetDefinition()->GetParameters()->GetNumberOfDimensions(), 1);
    // Node 3 had node 2 as its only parent and only cost parent, so one dimension remains in both
    // its table and its cost.
    EXPECT_EQ(net.GetNode(h[3])->GetCost().GetNumberOfDimensions(), 1);
    ExpectListsMirror(net);
}

TEST(NetworkNodes, LibraryBuildText) {
    std::string text;
    QUV_network::GetLibraryBuild(text);
    EXPECT_EQ(text, "TOLVA 2.4.7@17f689c65b24 ");
    // The trailing space belongs to the text and is the 25th character.
    EXPECT_EQ(text.size(), 25u);
}

// Ten thousand nodes in one chain: the structural edits and walks stay fast and the walks do not
// recurse once per node.
TEST(NetworkNodes, LongChainStaysWorkable) {
    QUV_network net;
    const int n = 10000;
    for (int i = 0; i < n; ++i) ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, nullptr), i);
    for (int i = 0; i + 1 < n; ++i) ASSERT_EQ(net.AddArc(i, i + 1), 0);
    // The chain already leads from 0 to n - 1, so this arc would close a cycle and is refused with
    // -11.
    EXPECT_EQ(net.AddArc(n - 1, 0), -11);
    EXPECT_TRUE(net.IsAcyclic());
    EXPECT_TRUE(net.IsSinglyConnected());
    const QUV_intArray& order = net.GetTopologicalOrder();
    ASSERT_EQ(order.GetSize(), n);
    // A chain has only one topological order, so both ends of the result are fixed.
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[n - 1], n - 1);
    QUV_intArray anc;
    ASSERT_EQ(net.GetAncestors(n - 1, anc), 0);
    EXPECT_EQ(anc.GetSize(), n - 1);
    EXPECT_EQ(net.FindNode("Node9999"), 9999);
    ASSERT_EQ(net.DeleteNode(n / 2), 0);
    // The same arc is accepted now: without node 5000 the chain is two pieces, 0 to 4999 and 5001
    // to 9999, and no path leads from 0 to 9999.
    EXPECT_EQ(net.AddArc(n - 1, 0), 0);
}

// New nodes take the lowest free handle whatever mix of deletions, provider choices, refused
// additions, copies and reads came before: checked against a plain model of the slot table.
TEST(NetworkNodes, LowestFreeHandleAfterAnyHistory) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 20; ++round) {
        QUV_network net;
        FixedProvider provider;
        std::vector<bool> used;  // the model: slot -> occupied
        // Finds the slot the next plain addition must take. A full model grows by a single slot.
        // The slot is returned still marked free; the caller marks it once the addition has
        // succeeded.
        auto lowestFree = [&] {
            for (size_t h = 0; h < used.size(); ++h) {
                if (!used[h]) return static_cast<int>(h);
            }
            used.push_back(false);
            return static_cast<int>(used.size()) - 1;
        };
        int named = 0;
        for (int step = 0; step < 300; ++step) {
            const int op = static_cast<int>(rng() % 10);
            if (op < 4) {
                const int expected = lowestFree();
                // The counter in the name keeps ids distinct, so an addition here cannot fail
                // because of a taken id.
                ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, ("N" + std::to_string(named++)).c_str()), expected) << step;
                used[expected] = true;
            } else if (op < 7) {
                if (net.GetNumberOfNodes() == 0) continue;
                QUV_intArray live;
                net.GetAllNodes(live);
                const int h = live[rng() % live.GetSize()];
                ASSERT_EQ(net.DeleteNode(h), 0);
                used[h] = false;
            } else if (op == 7) {
                // The provider picks a slot, maybe beyond the table, maybe taken.
                provider.answer = static_cast<int>(rng() % (used.size() + 3));
                net.SetHandleProvider(&provider);
                const int got = net.AddNode(QUV_TYPE_CPT, ("N" + std::to_string(named++)).c_str());
                net.SetHandleProvider(nullptr);
                const int answer = provider.answer;
                // The answer ranges from 0 to two past the end of the model's table. A taken slot
                // gives -2 and leaves the model alone. One beyond the end grows it as in the
                // network: with 5 slots, an answer of 6 gives 14.
                if (answer < static_cast<int>(used.size()) && used[answer]) {
                    ASSERT_EQ(got, -2);
                } else {
                    ASSERT_EQ(got, answer);
                    if (answer >= static_cast<int>(used.size())) used.resize(2 * answer + 2, false);
                    used[answer] = true;
                }
                // Compares table sizes too, which also checks the growth by one slot in earlier
                // plain additions.
                ASSERT_EQ(net.GetSlotCount(), static_cast<int>(used.size()));
            } else if (op == 8) {
                // A refused addition (a taken id) leaves the free slots as they were.
                if (net.GetNumberOfNodes() == 0) continue;
                // The model is not touched here, so a slot lost to the refusal would show up at a
                // later plain addition.
                ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, net.GetNode(net.GetFirstNode())->GetId()), -2);
            } else {
                // Copying out and assigning back must keep handles, gaps and table size, since the
                // model stays as it is. Later steps check this against the copied state.
                QUV_network copy(net, 0);
                net = copy;
            }
        }
    }
}
