// The submodel tree: handles, generated ids, slot reuse and growth, re-parenting and deletion.

#include <gtest/gtest.h>

#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "network_test_support.h"

using namespace tolva_test;

TEST(Submodels, NewTableHoldsOnlyTheMainSubmodel) {
    QUV_network net;
    const QUV_submodelTable& t = net.GetSubmodelTable();
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetSlotCount(), 1);
    // A handle is 0x8000 combined with the slot number, so the main submodel in slot 0 is 32768
    // and the first one added is 32769.
    EXPECT_EQ(t.GetFirst(), 32768);
    EXPECT_EQ(t.GetNext(32768), -2);
    // -8888 says that a submodel has no parent, as distinct from -2 for a handle that names no
    // submodel. The bare slot number 0 reaches the main submodel as well.
    EXPECT_EQ(t.GetParent(32768), -8888);
    EXPECT_EQ(t.GetParent(0), -8888);
    const QUV_submodel* main = t.GetSubmodel(32768);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->backgroundColor, 0xffffff);
    EXPECT_EQ(main->box.borderThickness, 3);
    EXPECT_EQ(main->box.color, 0xf7f6e5);
    EXPECT_EQ(t.GetNodeDefaults().borderThickness, 1);
    EXPECT_EQ(t.GetNodeDefaults().borderColor, 0xbb0000);
    // The network's header is the main submodel's header, one object, so renaming the network
    // renames that submodel.
    EXPECT_EQ(&net.GetHeader(), &main->header);
}

TEST(Submodels, GeneratedIdsSlotsAndGrowth) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), 32769);
    // The slots grow in steps of eight: 1, then 9, then 17.
    EXPECT_EQ(t.GetSlotCount(), 9);
    EXPECT_STREQ(t.GetSubmodel(32769)->header.GetId(), "Sub1");
    EXPECT_STREQ(t.GetSubmodel(32769)->header.GetName(), "Sub1");
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), 32770);
    EXPECT_STREQ(t.GetSubmodel(32770)->header.GetId(), "Sub2");
    EXPECT_EQ(t.DeleteSubmodel(32769), 0);
    // The freed slot 1 is taken again before the unused slot 3, and its old id "Sub1" is free to
    // be generated once more.
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), 32769);
    EXPECT_STREQ(t.GetSubmodel(32769)->header.GetId(), "Sub1");
    EXPECT_EQ(t.GetSubmodel(1), t.GetSubmodel(32769));
    // The generated number skips ids in use.
    t.GetSubmodel(32770)->header.SetId("Sub3");
    EXPECT_EQ(t.AddSubmodel(32768, "Sub4"), 32771);
    // This one lands in slot 4. "Sub2" is free since the renaming but is not picked: counting on
    // from the slot number, "Sub4" is in use and "Sub5" is the next free id.
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), 32772);
    EXPECT_STREQ(t.GetSubmodel(32772)->header.GetId(), "Sub5");
    // These four fill slots 5 to 8, so the nine slots are full and the next addition has to grow
    // the table.
    for (int i = 0; i < 4; ++i) t.AddSubmodel(32768, nullptr);
    EXPECT_EQ(t.GetSlotCount(), 9);
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), 0x8000 | 9);
    EXPECT_EQ(t.GetSlotCount(), 17);
}

TEST(Submodels, IdRefusals) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    net.AddNode(QUV_TYPE_CPT, "N");
    ASSERT_EQ(t.AddSubmodel(32768, "A"), 32769);
    EXPECT_EQ(t.AddSubmodel(32768, "A"), -2);
    EXPECT_EQ(t.GetCount(), 2);
    EXPECT_EQ(t.AddSubmodel(32768, "N"), 32770);  // a node's id is allowed here
    // Neither slot 40 nor -1 names a submodel that could be the parent, so these are refused
    // although the id "B" is free.
    EXPECT_EQ(t.AddSubmodel(0x8000 | 40, "B"), -2);
    EXPECT_EQ(t.AddSubmodel(-1, "B"), -2);
    EXPECT_EQ(t.GetSlotCount(), 9);
    EXPECT_EQ(t.FindSubmodel("N"), 32770);
    EXPECT_EQ(t.FindSubmodel(nullptr), -2);
    EXPECT_EQ(t.IsIdUsed("A"), 1);
    EXPECT_EQ(t.IsIdUsed("Z"), 0);
}

TEST(Submodels, RenamingRefusesWhatAFileCouldNotReadBack) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    net.AddNode(QUV_TYPE_CPT, "N");
    ASSERT_EQ(t.AddSubmodel(32768, "A"), 32769);
    ASSERT_EQ(t.AddSubmodel(32768, "B"), 32770);
    struct Case {
        int handle;
        const char* id;
        int expected;
    };
    const std::string network = net.GetHeader().GetId();
    // The codes tell the refusals apart: -32 for an id in use, -30 for a text that is not an
    // identifier, -2 for a handle without a submodel. The main submodel may not take the node id
    // "N", since its id is also the network's. Handle 32770 + 8 is slot 10, past the nine slots.
    // Giving a submodel the id it already has succeeds.
    const Case cases[] = {
        {32770, "A", -32},           {32770, network.c_str(), -32},
        {32768, "A", -32},           {32768, "N", -32},  {32770, "1B", -30},
        {32770 + 8, "C", -2},        {32770, "B", 0},    {32768, network.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(t.SetSubmodelId(c.handle, c.id), c.expected);
        // These hold after the successful cases too, because those two set an id to the value it
        // already had.
        EXPECT_STREQ(t.GetSubmodel(32769)->header.GetId(), "A");
        EXPECT_STREQ(t.GetSubmodel(32770)->header.GetId(), "B");
        EXPECT_EQ(net.GetHeader().GetId(), network);
    }
    // A submodel other than the main one may share a node's id, as it may when added.
    EXPECT_EQ(t.SetSubmodelId(32769, "N"), 0);
    // The same id now leads to submodel 32769 in the table and to node 0 in the network: the two
    // lookups are separate.
    EXPECT_EQ(t.FindSubmodel("N"), 32769);
    EXPECT_EQ(net.FindNode("N"), 0);
    EXPECT_EQ(t.SetSubmodelId(32769, "A"), 0);
    // This has to come first: "B" must be given up by 32770 before the main submodel can take it.
    EXPECT_EQ(t.SetSubmodelId(32770, "C"), 0);
    EXPECT_EQ(t.SetSubmodelId(32768, "B"), 0);
    EXPECT_STREQ(net.GetHeader().GetId(), "B");
    EXPECT_EQ(t.FindSubmodel("C"), 32770);
}

TEST(Submodels, DeleteMovesChildrenAndNodesUp) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    int a = t.AddSubmodel(32768, "A");
    int b = t.AddSubmodel(a, "B");
    // The tree is a chain, main, A, B, C, with one node placed in each of B, C and A below.
    int c = t.AddSubmodel(b, "C");
    auto h = AddNodes(net, 3);
    net.GetNode(h[0])->SetSubmodel(b);
    net.GetNode(h[1])->SetSubmodel(c);
    net.GetNode(h[2])->SetSubmodel(a);
    // What sat directly in B moves to B's parent A: the submodel C and the first node. The node in
    // C stays where it is and moves up only along with C.
    EXPECT_EQ(t.DeleteSubmodel(b), 0);
    EXPECT_EQ(t.GetParent(c), a);
    EXPECT_EQ(net.GetNode(h[0])->GetSubmodel(), a);
    EXPECT_EQ(net.GetNode(h[1])->GetSubmodel(), c);
    EXPECT_EQ(t.GetSubmodel(b), nullptr);
    EXPECT_EQ(t.GetParent(b), -2);
    EXPECT_EQ(t.DeleteSubmodel(b), -2);
    EXPECT_EQ(t.DeleteSubmodel(32768), -2);
    // 0 is the main submodel's bare slot number, so it is refused just like its handle.
    EXPECT_EQ(t.DeleteSubmodel(0), -2);
    QUV_intArray nodes;
    EXPECT_EQ(t.GetNodesInSubmodel(a, nodes), 2);
    EXPECT_EQ(ToVector(nodes), (std::vector<int>{h[0], h[2]}));
    nodes.Flush();
    // This count takes in the submodels below as well: the node in C joins the two directly in A,
    // giving 3 where the call above gave 2.
    EXPECT_EQ(t.GetAllNodesInSubmodel(a, nodes), 3);
    EXPECT_EQ(t.GetAllNodesInSubmodel(b, nodes), -2);
}

TEST(Submodels, SetParentRefusesCycles) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    int a = t.AddSubmodel(32768, "A");
    int b = t.AddSubmodel(a, "B");
    int c = t.AddSubmodel(b, "C");
    struct Case {
        int handle, parent, code;
    };
    // The cases run in order on one tree. The refused ones would put a submodel under itself or a
    // descendant, move the main one, or name a missing submodel. The last three build on each
    // other: once C is under A and B under the main submodel, A can go under B, which the first
    // case refused.
    const Case cases[] = {
        {a, b, -2}, {a, c, -2}, {a, a, -2}, {32768, a, -2}, {a, 0x8000 | 30, -2}, {-1, a, -2},
        {c, a, 0},  {b, 32768, 0}, {a, b, 0},
    };
    for (const Case& x : cases) EXPECT_EQ(t.SetParent(x.handle, x.parent), x.code) << x.handle << "->" << x.parent;
    EXPECT_EQ(t.GetParent(a), b);
    EXPECT_EQ(t.GetParent(b), 32768);
    EXPECT_EQ(t.GetParent(c), a);
}

// A submodel moved under another is among that one's children: the way back would close a cycle.
TEST(Submodels, MovedSubmodelCountsAmongItsNewParentsChildren) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    const int s1 = t.AddSubmodel(32768, "S1");
    const int s2 = t.AddSubmodel(32768, "S2");
    ASSERT_EQ(t.SetParent(s1, s2), 0);
    EXPECT_EQ(t.SetParent(s2, s1), -2);
    EXPECT_EQ(t.GetParent(s1), s2);
    EXPECT_EQ(t.GetParent(s2), 32768);
}

TEST(Submodels, ListingAndQueries) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    int x = t.AddSubmodel(32768, "X");  // slot 1, moved below Y (slot 2): breadth first lists it later
    int y = t.AddSubmodel(32768, "Y");
    ASSERT_EQ(t.SetParent(x, y), 0);
    int a = t.AddSubmodel(32768, "A");
    int b = t.AddSubmodel(32768, "B");
    int c = t.AddSubmodel(x, "C");
    int d = t.AddSubmodel(a, "D");
    QUV_intArray out;
    // The 5 is left over on purpose: the listing must replace what the array held.
    out.Add(5);
    t.ListBreadthFirst(out);
    // Level by level, in slot order among the children of one parent: the main submodel, then y,
    // a, b in slots 2 to 4, then x below y and d below a, then c below x.
    EXPECT_EQ(ToVector(out), (std::vector<int>{32768, y, a, b, x, d, c}));
    out.Flush();
    EXPECT_EQ(t.GetChildSubmodels(32768, out), 3);
    // Direct children only, which leaves out x, now under y.
    EXPECT_EQ(ToVector(out), (std::vector<int>{y, a, b}));
    EXPECT_EQ(t.GetChildSubmodels(0x8000 | 50, out), -2);
    auto h = AddNodes(net, 3);
    net.GetNode(h[0])->SetSubmodel(d);
    net.GetNode(h[2])->SetSubmodel(d);
    QUV_intArray sel, subs;
    for (int x : h) sel.Add(x);
    EXPECT_EQ(t.GetSubmodelsOfNodes(sel, subs), 2);
    // The order follows the first node found in a submodel, not the slots: d comes first through
    // the first node and is not repeated for the third, and the second node is still in the main
    // submodel.
    EXPECT_EQ(ToVector(subs), (std::vector<int>{d, 32768}));
    int count = 0;
    // Handles are positive and GetNext returns -2 after the last one, so the sign ends the walk.
    for (int s = t.GetFirst(); s >= 0; s = t.GetNext(s)) ++count;
    EXPECT_EQ(count, t.GetCount());
}

TEST(Submodels, CopyIsDeepAndBound) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    int a = t.AddSubmodel(32768, "A");
    t.GetSubmodel(a)->textBoxes.push_back({"note", QUV_screenInfo()});
    t.GetSubmodel(a)->window[2] = 300;
    QUV_network copy(net, 0);
    QUV_submodelTable& u = copy.GetSubmodelTable();
    ASSERT_NE(u.GetSubmodel(a), nullptr);
    // The copy keeps the slot numbers, so the same handle works in both networks but must lead to
    // two separate objects.
    EXPECT_NE(u.GetSubmodel(a), t.GetSubmodel(a));
    EXPECT_EQ(u.GetSubmodel(a)->textBoxes.size(), 1u);
    EXPECT_EQ(u.GetSubmodel(a)->window[2], 300);
    u.GetSubmodel(a)->header.SetId("Changed");
    EXPECT_STREQ(t.GetSubmodel(a)->header.GetId(), "A");
    // The copy's deletion moves the copy's nodes, not the source's.
    int n = copy.AddNode(QUV_TYPE_CPT, nullptr);
    copy.GetNode(n)->SetSubmodel(a);
    int m = net.AddNode(QUV_TYPE_CPT, nullptr);
    net.GetNode(m)->SetSubmodel(a);
    EXPECT_EQ(u.DeleteSubmodel(a), 0);
    EXPECT_EQ(copy.GetNode(n)->GetSubmodel(), 32768);
    EXPECT_EQ(net.GetNode(m)->GetSubmodel(), a);
}

// Slot numbers share the handle with bit 15: the table never hands out slot 32768, whose handle would
// be the main submodel's.
TEST(Submodels, SlotsStopBelowTheHandleBit) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    int last = -1;
    // Fills slots 1 to 0x7FFF, which together with the main submodel makes 0x8000 slots in use.
    for (int i = 1; i < 0x8000; ++i) {
        last = t.AddSubmodel(32768, ("S" + std::to_string(i)).c_str());
        ASSERT_EQ(last, 0x8000 | i);
    }
    EXPECT_EQ(last, 0xFFFF);
    EXPECT_EQ(t.AddSubmodel(32768, "Extra"), -2);
    EXPECT_EQ(t.AddSubmodel(32768, nullptr), -2);
    // Growing by eights from 1 would pass from 32761 to 32769, so the last step has to stop short
    // at 32768.
    EXPECT_EQ(t.GetSlotCount(), 0x8000);
    EXPECT_STREQ(t.GetSubmodel(32768)->header.GetId(), "Unnamed");
    // The limit is on slots in use: once one is freed, an addition succeeds again and takes that
    // slot.
    EXPECT_EQ(t.DeleteSubmodel(0x8000 | 77), 0);
    EXPECT_EQ(t.AddSubmodel(32768, "Extra"), 0x8000 | 77);
}

// Finding a submodel by id goes through an index: it must follow every way an id changes, through the
// table and through a header alone, and keep answering the first slot that holds the id.
TEST(Submodels, FindFollowsEveryChangeOfAnId) {
    QUV_network net;
    QUV_submodelTable& t = net.GetSubmodelTable();
    const int a = t.AddSubmodel(32768, "A");
    const int b = t.AddSubmodel(a, "B");
    EXPECT_EQ(t.FindSubmodel("B"), b);
    // The id changes here without the table being called, so the table cannot rely on its own
    // methods alone to keep the index current.
    t.GetSubmodel(a)->header.SetId("C");
    EXPECT_EQ(t.FindSubmodel("A"), -2);
    EXPECT_EQ(t.FindSubmodel("C"), a);
    // "A" is free again after the renaming, while "C" in the next line is refused because the
    // first submodel now holds it.
    EXPECT_EQ(t.AddSubmodel(32768, "A"), 0x8000 | 3);
    EXPECT_EQ(t.AddSubmodel(32768, "C"), -2);
    EXPECT_EQ(t.SetSubmodelId(b, "D"), 0);
    EXPECT_EQ(t.FindSubmodel("B"), -2);
    EXPECT_EQ(t.FindSubmodel("D"), b);
    // Two submodels given one id through their headers: the lower slot is found, then the other.
    t.GetSubmodel(0x8000 | 3)->header.SetId("D");
    EXPECT_EQ(t.FindSubmodel("D"), b);
    EXPECT_EQ(t.DeleteSubmodel(b), 0);
    EXPECT_EQ(t.FindSubmodel("D"), 0x8000 | 3);
    // The freed slot is taken again, lowest first.
    EXPECT_EQ(t.AddSubmodel(32768, "E"), b);
    EXPECT_EQ(t.FindSubmodel("E"), b);
    // The network's header belongs to the main submodel, so this change too must reach the index.
    net.GetHeader().SetId("Net2");
    EXPECT_EQ(t.FindSubmodel("Net2"), 32768);
    QUV_network copy(net, 0);
    // The copy answers from its own ids: "F" is found there, while the source still finds "C"
    // under the same handle.
    copy.GetSubmodelTable().GetSubmodel(a)->header.SetId("F");
    EXPECT_EQ(copy.GetSubmodelTable().FindSubmodel("F"), a);
    EXPECT_EQ(t.FindSubmodel("F"), -2);
    EXPECT_EQ(t.FindSubmodel("C"), a);
}
