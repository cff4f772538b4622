// Value of information at the engine level: the setters' defaulting and refusals, and the value of
// observing the chance node of a one-decision diagram.

#include <gtest/gtest.h>

#include "../inference/bn_fixture.h"
#include "decisions/value_of_info.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;

namespace {

// C -> D (observed before), X hidden, U(D, X); P(C) and P(X | C) make observing X worth something.
struct Diagram {
    QUV_network net;
    int c, d, x, u;
    Diagram() {
        c = AddCpt(net, "C", 2, {}, {0.4, 0.6});
        x = AddCpt(net, "X", 2, {c}, {0.9, 0.1, 0.3, 0.7});
        d = net.AddNode(QUV_TYPE_LIST, "D");
        EXPECT_EQ(net.AddArc(c, d), 0);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(d, u), 0);
        EXPECT_EQ(net.AddArc(x, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector({10.0, -20.0, 0.0, 5.0}), 0);
    }
};

}  // namespace

TEST(ValueOfInfo, SettersDefaultEachOtherAndRefuse) {
    Diagram g;
    QUV_valueOfInfo voi(&g.net);
    ASSERT_EQ(voi.GetDecisions().GetSize(), 1);
    ASSERT_EQ(voi.GetActions().GetSize(), 2);  // C, D
    EXPECT_EQ(voi.SetDecision(g.x), -2);
    EXPECT_EQ(voi.SetPointOfView(g.c), 0);
    EXPECT_EQ(voi.GetDecision(), g.c);  // defaulted to the point of view
    EXPECT_EQ(voi.SetDecision(g.d), 0);
    EXPECT_EQ(voi.SetPointOfView(g.u), -2);
    EXPECT_EQ(voi.AddNode(g.x), 0);
    EXPECT_EQ(voi.AddNode(g.x), -2);
    EXPECT_EQ(voi.AddNode(99), -2);
    EXPECT_EQ(voi.RemoveNode(g.c), -2);
}

TEST(ValueOfInfo, ObservingTheHiddenNodePerConfigurationOfTheObservedOne) {
    Diagram g;
    QUV_valueOfInfo voi(&g.net);
    ASSERT_EQ(voi.AddNode(g.x), 0);
    ASSERT_EQ(voi.SetDecision(g.d), 0);
    ASSERT_EQ(g.net.UpdateValueOfInfo(voi), 0);
    ASSERT_EQ(voi.GetIndexingNodes().GetSize(), 1);
    EXPECT_EQ(voi.GetIndexingNodes()[0], g.c);
    // C = c0: without X, max(0.9*10 - 0.1*20, 0.1*5) = 7; with X: 0.9*10 + 0.1*5 = 9.5.
    // C = c1: without X, max(0.3*10 - 0.7*20, 0.7*5) = 3.5; with X: 0.3*10 + 0.7*5 = 6.5.
    ASSERT_EQ(voi.GetValues().GetSize(), 2);
    EXPECT_NEAR(voi.GetValues().ValueAt(0), 2.5, 1e-12);
    EXPECT_NEAR(voi.GetValues().ValueAt(1), 3.0, 1e-12);
    EXPECT_EQ(g.net.GetNode(g.d)->GetParents().GetSize(), 1);
}

// A kept handle whose node is deleted and whose slot a new node then takes names another node: the
// analysis treats it as a handle that names no live node, whichever of its handles it is.
TEST(ValueOfInfo, AHandleWhoseSlotANewNodeTookIsStale) {
    struct Case {
        const char* kept;
        int Diagram::*slot;
        int kind;
        QUV_voiList list;
        const char* message;
    } cases[] = {
        {"listed node", &Diagram::x, QUV_TYPE_CPT, QUV_voiList::Nodes,
         "Node 'X', chosen for the analysis, was deleted since"},
        {"decision", &Diagram::d, QUV_TYPE_LIST, QUV_voiList::Decision,
         "The decision 'D' was deleted since it was chosen"},
        {"point of view", &Diagram::c, QUV_TYPE_CPT, QUV_voiList::PointOfView,
         "The point of view 'C' was deleted since it was chosen"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kept);
        Diagram g;
        QUV_valueOfInfo voi(&g.net);
        ASSERT_EQ(voi.AddNode(g.x), 0);
        ASSERT_EQ(voi.SetPointOfView(g.c), 0);
        ASSERT_EQ(voi.SetDecision(g.d), 0);
        ASSERT_EQ(g.net.UpdateValueOfInfo(voi), 0);
        EXPECT_TRUE(voi.IsCurrent(QUV_voiList::IndexingNodes));
        const int h = g.*k.slot;
        ASSERT_EQ(g.net.DeleteNode(h), 0);
        ASSERT_EQ(g.net.AddNode(k.kind, "Newcomer"), h);
        EXPECT_FALSE(voi.IsCurrent(k.list));
        const QUV_doubleMatrix before = voi.GetValues();
        g.net.GetLogger().Clear();
        EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -2);
        EXPECT_STREQ(g.net.GetLogger().GetLastMessage(), k.message);
        EXPECT_EQ(voi.GetValues(), before);
        if (k.list == QUV_voiList::Nodes) {
            EXPECT_EQ(voi.RemoveNode(h), -2);  // the newcomer is not listed
            EXPECT_EQ(voi.AddNode(h), -2);
            EXPECT_EQ(voi.GetNodes().GetSize(), 1);
        }
        if (k.list == QUV_voiList::PointOfView) {
            // A point of view that names no live node becomes the decision being set.
            EXPECT_FALSE(voi.IsCurrent(QUV_voiList::Actions));
            ASSERT_EQ(voi.SetDecision(g.d), 0);
            EXPECT_EQ(voi.GetPointOfView(), g.d);
            EXPECT_TRUE(voi.IsCurrent(QUV_voiList::PointOfView));
        }
        if (k.list == QUV_voiList::Decision) {
            EXPECT_FALSE(voi.IsCurrent(QUV_voiList::Decisions));
            EXPECT_EQ(voi.SetDecision(h), -2);  // not among the decisions the analysis found
        }
    }
}

// Without a decision there is nothing to observe the nodes before: the update says so instead of
// answering zeros.
TEST(ValueOfInfo, RefusesWithoutADecision) {
    Diagram g;
    QUV_valueOfInfo voi(&g.net);
    ASSERT_EQ(voi.AddNode(g.x), 0);
    g.net.GetLogger().Clear();
    EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -2);
    EXPECT_STREQ(g.net.GetLogger().GetLastMessage(),
                 "No decision is chosen: set_decision names the decision the nodes would be observed before");
    EXPECT_EQ(voi.GetValues().GetSize(), 0);
    // A decision that became a chance node is named too.
    ASSERT_EQ(voi.SetDecision(g.d), 0);
    ASSERT_EQ(g.net.GetNode(g.d)->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -2);
    EXPECT_STREQ(g.net.GetLogger().GetLastMessage(), "The decision 'D' is no decision node any more");
}

namespace {

// Plate X (X -> X of order 1, three slices), a static R; terminal decision TD observing X, so that the
// unrolled diagram's TD observes X_2; terminal utility V(TD, R, X).
struct TerminalDecisionDiagram {
    QUV_network net;
    int x, r, td, v;
    TerminalDecisionDiagram() {
        x = AddCpt(net, "X", 2, {}, {0.5, 0.5});
        r = AddCpt(net, "R", 2, {}, {0.3, 0.7});
        EXPECT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
        EXPECT_EQ(net.AddTemporalArc(x, x, 1), 0);
        EXPECT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{0.9, 0.1, 0.2, 0.8}), 0);
        td = net.AddNode(QUV_TYPE_LIST, "TD");
        EXPECT_EQ(net.SetTemporalType(td, QUV_TERMINAL), 0);
        EXPECT_EQ(net.AddArc(x, td), 0);
        v = net.AddNode(QUV_TYPE_TABLE, "V");
        EXPECT_EQ(net.SetTemporalType(v, QUV_TERMINAL), 0);
        for (int p : {td, r, x}) EXPECT_EQ(net.AddArc(p, v), 0);
        EXPECT_EQ(DefOf(net, v).SetDefinitionVector({3.0, -1.0, 0.0, 8.0, 5.0, 1.0, -2.0, 4.0}), 0);
        EXPECT_EQ(net.SetSliceCount(3), 0);
    }
};

}  // namespace

// A dynamic diagram asks its unrolled diagram, whose actions are its own: the terminal decision
// observes X_2, which this network has no node for, and X (its copy in slice 0) is observed before no
// decision there.
TEST(ValueOfInfo, ADynamicDiagramTakesTheActionsOfItsUnrolledDiagram) {
    TerminalDecisionDiagram g;
    for (int chosen : {g.r, g.x}) {
        QUV_valueOfInfo voi(&g.net);
        ASSERT_EQ(voi.AddNode(chosen), 0);
        ASSERT_EQ(voi.SetDecision(g.td), 0);
        g.net.GetLogger().Clear();
        EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -2);
        EXPECT_STREQ(g.net.GetLogger().GetLastMessage(),
                     "Value of information in a dynamic network: the values depend on 'X_2', a node of a later "
                     "slice that only the unrolled network (unroll) holds; ask that network");
        EXPECT_EQ(voi.GetValues().GetSize(), 0);
    }
    QUV_valueOfInfo voi(&g.net);
    ASSERT_EQ(voi.AddNode(g.r), 0);
    ASSERT_EQ(voi.SetDecision(g.td), 0);
    ASSERT_EQ(voi.SetPointOfView(g.x), 0);  // observed before TD in this network
    g.net.GetLogger().Clear();
    EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -2);
    EXPECT_STREQ(g.net.GetLogger().GetLastMessage(),
                 "Value of information in a dynamic network: the point of view 'X' stands for its copy in slice 0, "
                 "which is no decision or observation the decisions of the unrolled network (unroll) are made in");
}
