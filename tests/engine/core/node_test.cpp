// The node record: defaults, type change, diagnosis, submodel membership, family evidence and cost.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/table_overflow.h"
#include "network_test_support.h"

using namespace tolva_test;

// Changes a node through its record, its definition or the network's arcs, and checks what follows
// in the places tied to it: parent and child lists, cost tables, diagnosis flags and user
// properties. Most changes answer with a code, 0 for done and negative for refused, while a table
// too large to hold throws. The refusal tests therefore compare the state before and after as well
// as the code. Cost tables have one dimension per cost parent in arc order and a last dimension of
// size 1, so their tests follow cells by flat index. Where real definitions or values would get in
// the way, stubs are installed instead.
TEST(Node, NewNodeDefaults) {
    QUV_network net;
    int h = net.AddNode(QUV_TYPE_CPT, "A");
    const QUV_node* n = net.GetNode(h);
    EXPECT_EQ(n->GetHandle(), h);
    EXPECT_EQ(n->GetDiagType(), QUV_DIAG_AUXILIARY);
    EXPECT_EQ(n->IsRanked(), 0);
    EXPECT_EQ(n->IsMandatory(), 0);
    EXPECT_FALSE(n->IsTarget());
    EXPECT_EQ(n->GetTemporalType(), QUV_CONTEMPORAL);
    EXPECT_EQ(n->GetSubmodel(), QUV_MAIN_SUBMODEL);
    EXPECT_EQ(n->GetQuestion(), nullptr);
    EXPECT_FALSE(n->HasCostRecord());
    EXPECT_STREQ(n->GetHeader().GetName(), "A");
    EXPECT_EQ(n->GetHeader().GetComment(), nullptr);
    // Display attributes come from the network's node defaults.
    EXPECT_EQ(n->GetHeader().GetScreenInfo().width, 76);
    EXPECT_EQ(n->GetHeader().GetScreenInfo().borderThickness, 1);
}

TEST(Node, DiagnosisFlags) {
    QUV_network net;
    QUV_node* n = net.GetNode(net.AddNode(QUV_TYPE_CPT, nullptr));
    n->SetRanked(1);
    n->SetMandatory(1);
    n->SetDiagType(QUV_DIAG_FAULT);
    // The fault role adds no bits of its own, so just the ranked bit (4) and the mandatory bit (8)
    // remain; the auxiliary bits of a new node must be gone.
    EXPECT_EQ(n->GetDiagFlags(), 4 | 8);
    // A role other than fault, observation and auxiliary is refused; the flags stay.
    EXPECT_EQ(n->SetDiagType(7), -51);
    EXPECT_EQ(n->SetDiagType(3), -51);
    EXPECT_EQ(n->SetDiagType(QUV_DIAG_AUXILIARY), 0);
    EXPECT_EQ(n->GetDiagType(), QUV_DIAG_AUXILIARY);
    // Role, ranked and mandatory share one flag word, so setting the role must leave the other
    // bits alone.
    EXPECT_EQ(n->IsRanked(), 1);
    n->SetRanked(0);
    EXPECT_EQ(n->GetDiagFlags(), 8 | QUV_DIAG_AUXILIARY);
    EXPECT_STREQ(n->SetQuestion("Is it on?"), "Is it on?");
    EXPECT_EQ(n->SetQuestion(nullptr), nullptr);
}

TEST(Node, SubmodelMembership) {
    QUV_network net;
    QUV_node* n = net.GetNode(net.AddNode(QUV_TYPE_CPT, nullptr));
    int s = net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "Sub");
    EXPECT_EQ(n->SetSubmodel(s), 0);
    EXPECT_EQ(n->GetSubmodel(), s);
    EXPECT_EQ(n->SetSubmodel(0x8000 | 5), -2);
    EXPECT_EQ(n->SetSubmodel(-1), -2);
    EXPECT_EQ(n->SetSubmodelById(nullptr), -2);
    // Bad handles and a null id are refused silently; an id that matches no submodel also writes a
    // log entry. The count has to be read before that call.
    EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 0);
    EXPECT_EQ(n->SetSubmodelById("Nope"), -30);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Unknown submodel");
    // The node is still in the submodel added above, so this move back by id to the main submodel
    // is a real change.
    EXPECT_EQ(n->SetSubmodelById("Unnamed"), 0);
    EXPECT_EQ(n->GetSubmodel(), QUV_MAIN_SUBMODEL);
}

TEST(Node, ChangeTypeKeepsOrDropsArcsByKind) {
    QUV_network net;
    auto h = AddNodes(net, 4);  // parent p, node x, children c1 c2
    net.AddArc(h[0], h[1]);
    net.AddArc(h[1], h[2]);
    net.AddArc(h[1], h[3]);
    QUV_node* x = net.GetNode(h[1]);
    // Changing to the kind the node already has succeeds and costs it no arcs.
    EXPECT_EQ(x->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_EQ(x->GetParents().GetSize(), 1);
    EXPECT_EQ(x->GetChildren().GetSize(), 2);

    ASSERT_EQ(x->ChangeType(QUV_TYPE_TRUTHTABLE), 0);
    EXPECT_EQ(x->GetDefinition()->GetType(), QUV_TYPE_TRUTHTABLE);
    // One dimension for the parent and one for the node's own outcomes.
    EXPECT_EQ(x->GetDefinition()->GetParameters()->GetNumberOfDimensions(), 2);
    EXPECT_EQ(x->GetParents().GetSize(), 1);
    EXPECT_EQ(x->GetChildren().GetSize(), 2);
    EXPECT_EQ(x->ChangeTypeByName("CPT"), 0);
    EXPECT_EQ(x->GetDefinition()->GetType(), QUV_TYPE_CPT);
    ExpectListsMirror(net);
}

// A kind that cannot be made is refused before any arc goes.
TEST(Node, RefusedTypeChangeLeavesArcs) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    net.AddArc(h[0], h[1]);
    net.AddArc(h[1], h[2]);
    QUV_node* x = net.GetNode(h[1]);
    // The address is kept to show at the end that no refused call replaced the definition object,
    // even by an equal one.
    const QUV_nodeDef* before = x->GetDefinition();
    struct Case {
        const char* name;
        int code;
    };
    // Names must match exactly: "CPT" is accepted in the test above, "cpt" is not. Null is refused
    // with the same code as an unknown name.
    const Case cases[] = {{"cpt", -51}, {"EQUATION", -51}, {"", -51}, {nullptr, -51}};
    for (const Case& c : cases) EXPECT_EQ(x->ChangeTypeByName(c.name), c.code);
    EXPECT_EQ(x->ChangeType(19), -51);
    EXPECT_EQ(x->ChangeType(0), -51);
    // A valid code whose definition is not available must not cost the node its arcs either.
    for (int code : {QUV_TYPE_CAST, QUV_TYPE_TABLE, QUV_TYPE_MAU, QUV_TYPE_LIST}) {
        // Each kind gets its own network, as a conversion that succeeds changes the node and its
        // arcs.
        QUV_network fresh;
        auto g = AddNodes(fresh, 3);
        fresh.AddArc(g[0], g[1]);
        fresh.AddArc(g[1], g[2]);
        QUV_node* y = fresh.GetNode(g[1]);
        const QUV_nodeDef* old = y->GetDefinition();
        int res = y->ChangeType(code);
        if (res == 0) continue;  // available by now: covered elsewhere
        EXPECT_EQ(res, -51) << code;
        EXPECT_EQ(y->GetParents().GetSize(), 1) << code;
        EXPECT_EQ(y->GetChildren().GetSize(), 1) << code;
        EXPECT_EQ(y->GetDefinition(), old);
    }
    EXPECT_EQ(x->GetDefinition(), before);
}

TEST(Node, FamilyEvidence) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    net.AddArc(h[0], h[2]);
    net.AddArc(h[1], h[2]);
    for (int x : h) InstallStub(net, x);
    // Writes straight into the stub, so no evidence spreads through the network and each node
    // holds just what the test gives it. The cast relies on InstallStub having run for that node.
    auto setEvidence = [&](int x, int outcome, int flag) {
        auto* v = static_cast<StubVal*>(net.GetNode(x)->GetValue());
        v->evidence = outcome;
        v->SetFlags(flag);
    };
    setEvidence(h[0], 1, QUV_VALUE_EVIDENCE);
    setEvidence(h[2], 0, QUV_VALUE_EVIDENCE);
    QUV_intArray out;
    // A leftover value, to show that a failed call leaves the output alone and a successful one
    // replaces it.
    out.Add(42);
    // One parent is still without evidence, and the whole family must have it.
    EXPECT_FALSE(net.GetNode(h[2])->HasFamilyEvidence());
    EXPECT_FALSE(net.GetNode(h[2])->GetFamilyEvidence(out));
    EXPECT_EQ(ToVector(out), (std::vector<int>{42}));
    // A propagated outcome counts as evidence just as an entered one does.
    setEvidence(h[1], 1, QUV_VALUE_PROPAGATED);
    EXPECT_TRUE(net.GetNode(h[2])->HasFamilyEvidence());
    ASSERT_TRUE(net.GetNode(h[2])->GetFamilyEvidence(out));
    // The parents' outcomes come first and the node's own outcome, 0, comes last.
    EXPECT_EQ(ToVector(out), (std::vector<int>{1, 1, 0}));
}

TEST(Node, SetCostWithoutRecordTable) {
    struct Case {
        std::vector<double> values;
        int code;
        bool createsRecord;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    // A node without a cost record reads as one cell of 0. Setting zero, of either sign, succeeds
    // without making a record, and a finite non-zero cost makes one, up to the largest double.
    // Non-finite values give -4 and any count other than one gives -2.
    const Case cases[] = {
        {{0.0}, 0, false}, {{-0.0}, 0, false}, {{5.0}, 0, true}, {{nan}, -4, false},
        {{inf}, -4, false}, {{-inf}, -4, false}, {{max}, 0, true}, {{-max}, 0, true},
        {{1.0, 2.0}, -2, false}, {{}, -2, false},
    };
    for (const Case& c : cases) {
        // The same values go through the vector, array and matrix setters, which must agree on the
        // code and on whether a record appears.
        for (int form = 0; form < 3; ++form) {
            QUV_network net;
            QUV_node* n = net.GetNode(net.AddNode(QUV_TYPE_CPT, nullptr));
            int res;
            if (form == 0) {
                res = n->SetCostValues(c.values);
            } else if (form == 1) {
                QUV_doubleArray a;
                for (double v : c.values) a.Add(v);
                res = n->SetCost(a);
            } else {
                // The empty case is run through the vector and array forms alone.
                if (c.values.empty()) continue;
                QUV_intArray sizes;
                sizes.Add(static_cast<int>(c.values.size()));
                QUV_doubleMatrix m(sizes, 0.0);
                m.SetValues(c.values);
                res = n->SetCostMatrix(m);
            }
            EXPECT_EQ(res, c.code) << "form " << form << " count " << c.values.size();
            EXPECT_EQ(n->HasCostRecord(), c.createsRecord) << "form " << form;
            if (!c.createsRecord) {
                // A refused or zero cost must still leave the single zero cell readable.
                EXPECT_EQ(n->GetCost().GetSize(), 1);
                EXPECT_EQ(n->GetCost().ValueAt(0), 0.0);
            }
        }
    }
}

TEST(Node, CostArcGrowsChildCostTable) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    QUV_node* child = net.GetNode(h[1]);
    // The cost is set before the arc, so the new dimension has a value to repeat: 7.5 becomes
    // three cells of 7.5.
    ASSERT_EQ(child->SetCostValues({7.5}), 0);
    // Three outcomes must be in place before the arc is added, as the arc sizes the new dimension
    // from the parent.
    ASSERT_EQ(net.GetNode(h[0])->GetDefinition()->SetNumberOfOutcomes(3), 0);
    ASSERT_EQ(net.AddArc(h[0], h[1], QUV_COST_ARC), 0);
    const QUV_doubleMatrix& cost = child->GetCost();
    ASSERT_EQ(cost.GetNumberOfDimensions(), 2);
    EXPECT_EQ(cost.GetDimensionSize(0), 3);
    EXPECT_EQ(cost.GetDimensionSize(1), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cost.ValueAt(i), 7.5);
    // With a cost table present, a wrong count gives -4, unlike the -2 of a node without one. The
    // table has 3 x 1 cells.
    EXPECT_EQ(child->SetCostValues({1, 2}), -4);
    EXPECT_EQ(child->SetCostValues({1, 2, 3}), 0);
    // A cost that is not a finite number is refused by every form, naming the cell, and the table keeps
    // its costs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Empties the log so that the count below covers the three refusals and nothing earlier.
    net.GetLogger().Clear();
    EXPECT_EQ(child->SetCostValues({1, nan, 3}), -4);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Cost 1 of node 'Node1' is not a finite number: nan");
    QUV_doubleArray withInf;
    for (double v : {-inf, 5.0, 6.0}) withInf.Add(v);
    EXPECT_EQ(child->SetCost(withInf), -4);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Cost 0 of node 'Node1' is not a finite number: -inf");
    // A copy with the right shape, so the infinite cell is the one reason for refusal and the
    // node's own table is not touched by SetValues.
    QUV_doubleMatrix table = child->GetCost();
    table.SetValues(std::vector<double>{4, 5, inf});
    EXPECT_EQ(child->SetCostMatrix(table), -4);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Cost 2 of node 'Node1' is not a finite number: inf");
    EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 3);
    const QUV_doubleArray& kept = child->GetCost().GetValues();
    EXPECT_EQ(std::vector<double>(kept.begin(), kept.end()), (std::vector<double>{1, 2, 3}));
    // A second cost parent goes before the last dimension, after the first.
    ASSERT_EQ(net.AddArc(h[2], h[1], QUV_COST_ARC), 0);
    // The table grows from 3 x 1 to 3 x 2 x 1 and each old cell is repeated for the new parent's
    // two outcomes: 1, 2, 3 becomes 1, 1, 2, 2, 3, 3. Flat indices 2 and 3 are both copies of old
    // cell 1.
    EXPECT_EQ(child->GetCost().GetDimensionSize(0), 3);
    EXPECT_EQ(child->GetCost().GetDimensionSize(1), 2);
    EXPECT_EQ(child->GetCost().GetDimensionSize(2), 1);
    EXPECT_EQ(child->GetCost().ValueAt(2), 2.0);  // (0,1): repeated from the old cell 0
    EXPECT_EQ(child->GetCost().ValueAt(3), 2.0);
    ASSERT_EQ(net.DeleteArc(h[0], h[1], QUV_COST_ARC), 0);
    EXPECT_EQ(child->GetCost().GetNumberOfDimensions(), 2);
    EXPECT_EQ(child->GetCost().ValueAt(0), 1.0);  // position 0 of the removed dimension is kept
    EXPECT_EQ(child->GetCost().ValueAt(1), 1.0);
}

TEST(Node, ParentOutcomeChangesFollowInCostTables) {
    QUV_network net;
    auto h = AddNodes(net, 2);
    QUV_nodeDef* pd = net.GetNode(h[0])->GetDefinition();
    ASSERT_EQ(net.AddArc(h[0], h[1], QUV_COST_ARC), 0);
    QUV_node* child = net.GetNode(h[1]);
    ASSERT_EQ(child->SetCostValues({10, 20}), 0);
    // The new outcome's cell is zero and later cells move up: 10, 20 becomes 10, 0, 20.
    ASSERT_EQ(pd->InsertOutcome(1, "Mid"), 0);
    EXPECT_EQ(child->GetCost().GetDimensionSize(0), 3);
    EXPECT_EQ(child->GetCost().ValueAt(0), 10);
    EXPECT_EQ(child->GetCost().ValueAt(1), 0);
    EXPECT_EQ(child->GetCost().ValueAt(2), 20);
    QUV_intArray order;
    // Entry i names the old position that moves to i, so 10, 0, 20 becomes 20, 10, 0. Deleting
    // outcome 1 afterwards leaves 20, 0.
    for (int x : {2, 0, 1}) order.Add(x);
    ASSERT_EQ(pd->ReorderOutcomes(order), 0);
    EXPECT_EQ(child->GetCost().ValueAt(0), 20);
    EXPECT_EQ(child->GetCost().ValueAt(1), 10);
    ASSERT_EQ(pd->DeleteOutcome(1), 0);
    EXPECT_EQ(child->GetCost().GetDimensionSize(0), 2);
    EXPECT_EQ(child->GetCost().ValueAt(0), 20);
    EXPECT_EQ(child->GetCost().ValueAt(1), 0);
}

// B's cost table over A (three outcomes) and C (two): cost[a][c] = 1 + 2a + c.
struct CostFamily {
    QUV_network net;
    int a, c, b;
    CostFamily() {
        a = net.AddNode(QUV_TYPE_CPT, "A");
        c = net.AddNode(QUV_TYPE_CPT, "C");
        b = net.AddNode(QUV_TYPE_CPT, "B");
        // The third outcome is added before the cost arcs, so the table is made as 3 x 2 x 1 with
        // the six cells set below; C's outcome varies fastest.
        net.GetNode(a)->GetDefinition()->AddOutcome("a2");
        net.AddArc(a, b, QUV_COST_ARC);
        net.AddArc(c, b, QUV_COST_ARC);
        net.GetNode(b)->SetCostValues({1, 2, 3, 4, 5, 6});
    }
    // Returns a copy of the cells in flat order, read afresh on each call, so it reflects the
    // table after a conversion.
    std::vector<double> Cost() const {
        const QUV_doubleArray& v = net.GetNode(b)->GetCost().GetValues();
        return std::vector<double>(v.GetItems(), v.GetItems() + v.GetSize());
    }
};

// A kind without outcomes takes part in no cost arc (AddCostArc refuses it): a change to one drops the
// node's cost arcs, whichever end it is, and the cost table keeps the cells of a parent's first outcome.
TEST(Node, ChangeTypeToAKindWithoutOutcomesDropsItsCostArcs) {
    for (int type : {QUV_TYPE_MAU, QUV_TYPE_TABLE, QUV_TYPE_EQUATION}) {
        CostFamily parent;
        ASSERT_EQ(parent.net.GetNode(parent.a)->ChangeType(type), 0) << type;
        EXPECT_EQ(ToVector(parent.net.GetNode(parent.b)->GetCostParents()), (std::vector<int>{parent.c})) << type;
        EXPECT_EQ(parent.net.GetNode(parent.a)->GetCostChildren().GetSize(), 0) << type;
        // Of A's rows, the one for a = 0 stays: cost[0][0] = 1 and cost[0][1] = 2. C remains a
        // cost parent.
        EXPECT_EQ(parent.Cost(), (std::vector<double>{1, 2})) << type;

        CostFamily child;
        ASSERT_EQ(child.net.GetNode(child.b)->ChangeType(type), 0) << type;
        EXPECT_EQ(child.net.GetNode(child.b)->GetCostParents().GetSize(), 0) << type;
        EXPECT_EQ(child.net.GetNode(child.a)->GetCostChildren().GetSize(), 0) << type;
        EXPECT_EQ(child.net.GetNode(child.c)->GetCostChildren().GetSize(), 0) << type;
        // Both parents' dimensions go, each keeping its first position, which leaves the single
        // cell cost[0][0] = 1.
        EXPECT_EQ(child.Cost(), (std::vector<double>{1})) << type;
    }
}

// A kind with another outcome count resizes the parent's dimension at its end; a kind with the same count
// leaves the table as it was.
TEST(Node, ChangeTypeResizesTheCostTablesOfCostChildren) {
    CostFamily logic;
    // This kind has two outcomes where A had three, so the row for a = 2 with costs 5 and 6 is cut
    // from the end.
    ASSERT_EQ(logic.net.GetNode(logic.a)->ChangeType(QUV_TYPE_DEMORGAN), 0);
    EXPECT_EQ(logic.net.GetNode(logic.b)->GetCost().GetDimensionSize(0), 2);
    EXPECT_EQ(logic.Cost(), (std::vector<double>{1, 2, 3, 4}));
    ASSERT_EQ(logic.net.GetNode(logic.a)->ChangeType(QUV_TYPE_CPT), 0);
    // Converting back does not restore the lost row: A still has two outcomes, and the one added
    // here brings cells of zero.
    ASSERT_EQ(logic.net.GetNode(logic.a)->GetDefinition()->AddOutcome("t2"), 0);
    EXPECT_EQ(logic.Cost(), (std::vector<double>{1, 2, 3, 4, 0, 0}));

    CostFamily noisy;
    // The noisy kind takes over A's three outcomes, so no cell moves.
    ASSERT_EQ(noisy.net.GetNode(noisy.a)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    EXPECT_EQ(noisy.Cost(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// A cost table that would leave the int range throws before any list changes.
TEST(Node, OverflowingCostTableLeavesCostArcsAsTheyWere) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    // One parent with 65536 outcomes fits, but two need 65536 x 65536 = 2^32 cells, beyond the
    // largest int, 2^31 - 1.
    InstallStub(net, h[0], QUV_TYPE_CPT, 65536);
    InstallStub(net, h[1], QUV_TYPE_CPT, 65536);
    ASSERT_EQ(net.AddArc(h[0], h[2], QUV_COST_ARC), 0);
    EXPECT_THROW(net.AddArc(h[1], h[2], QUV_COST_ARC), std::overflow_error);
    EXPECT_EQ(ToVector(net.GetNode(h[2])->GetCostParents()), (std::vector<int>{h[0]}));
    // The refused parent's side is checked too, since an arc is listed at both of its ends.
    EXPECT_EQ(net.GetNode(h[1])->GetCostChildren().GetSize(), 0);
    EXPECT_FALSE(net.GetNode(h[1])->HasCostRecord());
    EXPECT_EQ(net.GetNode(h[2])->GetCost().GetNumberOfDimensions(), 2);
    EXPECT_EQ(net.GetNode(h[2])->GetCost().GetSize(), 65536);
}

// A refused property update keeps the property it would have replaced.
TEST(Node, RefusedPropertyUpdateKeepsOldProperty) {
    QUV_network net;
    QUV_userProperties& props = net.GetNode(net.AddNode(QUV_TYPE_CPT, nullptr))->GetHeader().GetUserProperties();
    props.AddProperty("A", "1");
    props.AddProperty("B", "2");
    struct Case {
        int index;
        const char* name;
    };
    // With two properties, positions 0 to 2 are accepted, so 5, -1 and 3 are out of range. An
    // empty or null name and one starting with a digit are refused at a valid position.
    const Case refused[] = {{5, "A"}, {-1, "A"}, {3, "B"}, {0, ""}, {0, nullptr}, {0, "9x"}};
    for (const Case& c : refused) {
        EXPECT_EQ(props.InsertProperty(c.index, c.name, "new"), -2) << c.index;
        ASSERT_EQ(props.GetNumberOfItems(), 2);
        EXPECT_STREQ(props.GetName(0), "A");
        EXPECT_STREQ(props.GetValue(0), "1");
        EXPECT_STREQ(props.GetName(1), "B");
    }
    EXPECT_EQ(props.AddProperty("a b", "x"), -2);
    EXPECT_EQ(props.GetNumberOfItems(), 2);
    // Position 2 is judged while the old A still counts: the list has two items, so 2 is its end.
    // The name stays unique, so the count remains 2 and the value becomes 3.
    EXPECT_EQ(props.InsertProperty(2, "A", "3"), 0);  // moves A behind B
    EXPECT_STREQ(props.GetName(1), "A");
    EXPECT_STREQ(props.GetValue(1), "3");
    EXPECT_EQ(props.InsertProperty(0, "C", "4"), 0);
    EXPECT_STREQ(props.GetName(0), "C");
    EXPECT_EQ(props.GetNumberOfItems(), 3);
}

// A noisy-MAX node with 30 binary parents has a full table of 2^31 entries: no kind that reads or
// builds it over those parents can be made, and the refusal must come before the arcs the new kind
// cannot have (the child's here, for a utility) are gone. A kind that keeps none of the parents is made.
TEST(Node, TypeChangeNeedingATableTooLargeToBuildLeavesTheFamily) {
    // The flag made says whether the conversion is expected to go through; the others must throw.
    const struct Case {
        int type;
        bool made;
    } cases[] = {{QUV_TYPE_CPT, false}, {QUV_TYPE_TRUTHTABLE, false}, {QUV_TYPE_TABLE, false},
                 {QUV_TYPE_LIST, false}, {QUV_TYPE_MAU, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QUV_network net;
        std::vector<int> parents;
        for (int i = 0; i < 30; ++i) parents.push_back(net.AddNode(QUV_TYPE_CPT, nullptr));
        const int x = net.AddNode(QUV_TYPE_NOISY_MAX, "Wide");
        // Adding 30 parents works because the noisy kind does not need the full table; the node's
        // two outcomes times 2^30 parent combinations give the 2^31 entries.
        for (int p : parents) ASSERT_EQ(net.AddArc(p, x), 0);
        const int child = net.AddNode(QUV_TYPE_CPT, "Child");
        ASSERT_EQ(net.AddArc(x, child), 0);
        // Values unlike a fresh table's, so that dropping and rebuilding the child's parent
        // dimension would show.
        ASSERT_EQ(net.GetNode(child)->GetDefinition()->SetDefinitionVector({0.9, 0.1, 0.2, 0.8}), 0);
        auto childTable = [&] {
            const QUV_doubleMatrix& t = *net.GetNode(child)->GetDefinition()->GetTable();
            return std::vector<double>(t.GetData(), t.GetData() + t.GetSize());
        };
        if (!c.made) {
            try {
                net.GetNode(x)->ChangeType(c.type);
                // Reached when ChangeType returns instead of throwing; without it such a run would
                // pass the try block unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const QUV_tableOverflow& e) {
                EXPECT_EQ(e.GetNodeId(), "Wide");
                // The entry count is 64 bits wide because 2^31 no longer fits an int.
                EXPECT_EQ(e.GetEntries(), int64_t{1} << 31);
            }
            EXPECT_EQ(net.GetNode(x)->GetDefinition()->GetType(), QUV_TYPE_NOISY_MAX);
            EXPECT_EQ(ToVector(net.GetNode(x)->GetParents()), parents);
            EXPECT_EQ(ToVector(net.GetNode(x)->GetChildren()), (std::vector<int>{child}));
            EXPECT_EQ(childTable(), (std::vector<double>{0.9, 0.1, 0.2, 0.8}));
        } else {
            ASSERT_EQ(net.GetNode(x)->ChangeType(c.type), 0);
            // No parent survives this change, so the oversized table is never needed.
            EXPECT_EQ(net.GetNode(x)->GetParents().GetSize(), 0);
        }
        ExpectListsMirror(net);
    }
}

// Arcs the new kind cannot have go before the conversion; when one cannot go, the kind stays.
TEST(Node, ChangeTypeDropsForbiddenArcsOrStops) {
    // The first run lets the stub give up its parent, the second makes it answer -4.
    for (int refuse : {0, -4}) {
        QUV_network net;
        auto h = AddNodes(net, 3);  // p -> x, q -> x
        ASSERT_EQ(net.AddArc(h[0], h[2]), 0);
        ASSERT_EQ(net.AddArc(h[1], h[2]), 0);
        InstallStub(net, h[0], QUV_TYPE_CAST);  // a parent kind that no probability table may have
        // The reference is used after ChangeType just where the conversion failed and the stub is
        // still the node's definition; a conversion that succeeds puts another definition in its
        // place.
        StubDef& x = InstallStub(net, h[2], QUV_TYPE_CPT);
        x.deleteParentCode = refuse;
        int res = net.GetNode(h[2])->ChangeType(QUV_TYPE_TRUTHTABLE);
        if (refuse == 0) {
            EXPECT_EQ(res, 0);
            EXPECT_EQ(net.GetNode(h[2])->GetDefinition()->GetType(), QUV_TYPE_TRUTHTABLE);
            // The forbidden parent is gone, while the ordinary one keeps its arc through the
            // conversion.
            EXPECT_EQ(ToVector(net.GetNode(h[2])->GetParents()), (std::vector<int>{h[1]}));
        } else {
            // The code from the failed arc removal is passed on unchanged, and both parents stay
            // in their original order.
            EXPECT_EQ(res, refuse);
            EXPECT_EQ(net.GetNode(h[2])->GetDefinition(), &x);
            EXPECT_EQ(ToVector(net.GetNode(h[2])->GetParents()), (std::vector<int>{h[0], h[1]}));
        }
        ExpectListsMirror(net);
    }
}
