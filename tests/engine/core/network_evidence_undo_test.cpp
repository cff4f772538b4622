// Undoing a change of evidence refused halfway (QUV_network::EvidenceUndo): a scope inside another
// undone alone, and what the records of a refused or accepted call hold once it has ended.

#include <gtest/gtest.h>

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "cost_guard.h"
#include "definitions/node_val.h"
#include "definitions/truth_table.h"

namespace {

QUV_nodeVal* Val(QUV_network& net, int h) { return net.GetNode(h)->GetValue(); }

void SetRows(QUV_network& net, int h, std::vector<int> rows) {
    QUV_intArray states;
    for (int s : rows) states.Add(s);
    ASSERT_EQ(dynamic_cast<QUV_truthTable*>(net.GetNode(h)->GetDefinition())->SetResultingStates(states), 0);
}

// The indicator the value holds, as a list.
std::vector<double> Table(QUV_network& net, int h) {
    const QUV_doubleMatrix* m = Val(net, h)->GetMatrix();
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

// A scope opened inside another and undone alone puts back what the values held when it was opened,
// also a value whose contents the outer scope had changed already: A's outcome and table, and the
// outcome A forced on its copy B. The outer scope then puts back what it changed.
TEST(EvidenceUndo, AnInnerScopeUndoneAloneKeepsWhatTheOuterOneChanged) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_TRUTHTABLE, "B");
    ASSERT_EQ(net.AddArc(a, b), 0);
    SetRows(net, b, {0, 1});
    {
        QUV_network::EvidenceUndo outer(net);
        ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
        ASSERT_EQ(Val(net, b)->GetEvidence(), 0);
        {
            QUV_network::EvidenceUndo inner(net);
            ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
            ASSERT_EQ(Val(net, b)->GetEvidence(), 1);
            EXPECT_EQ(inner.Undo(-1), -1);
        }
        EXPECT_TRUE(Val(net, a)->IsFlagSet(QUV_VALUE_EVIDENCE));
        EXPECT_EQ(Val(net, a)->GetEvidence(), 0);
        EXPECT_EQ(Table(net, a), (std::vector<double>{1.0, 0.0}));
        EXPECT_TRUE(Val(net, b)->IsFlagSet(QUV_VALUE_PROPAGATED));
        EXPECT_EQ(Val(net, b)->GetEvidence(), 0);
        EXPECT_EQ(Table(net, b), (std::vector<double>{1.0, 0.0}));
        outer.Undo(-1);
    }
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    EXPECT_FALSE(Val(net, b)->HasEvidence());
}

// A is the first of a chain of many values, each valid; C = A or B and D = (not A) and B are observed
// 1 and 0, so that A = 0 is refused by the propagation that follows the walk making the chain not
// valid, and A = 1 is taken. The refusal makes the chain valid again, and neither call holds what it
// recorded once it has ended: a record of each value's flags, tens of bytes, would be a byte a value
// and more.
TEST(EvidenceUndo, TheRecordsOfACallGoWithIt) {
    constexpr int kChain = 20000;
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    const int c = net.AddNode(QUV_TYPE_TRUTHTABLE, "C");
    const int d = net.AddNode(QUV_TYPE_TRUTHTABLE, "D");
    for (int child : {c, d}) {
        ASSERT_EQ(net.AddArc(a, child), 0);
        ASSERT_EQ(net.AddArc(b, child), 0);
    }
    SetRows(net, c, {0, 1, 1, 1});
    SetRows(net, d, {0, 1, 0, 0});
    std::vector<int> chain;
    int last = a;
    for (int i = 0; i < kChain; ++i) {
        const int x = net.AddNode(QUV_TYPE_CPT, ("X" + std::to_string(i)).c_str());
        ASSERT_EQ(net.AddArc(last, x), 0);
        chain.push_back(x);
        last = x;
    }
    ASSERT_EQ(Val(net, c)->SetEvidence(1), 0);
    ASSERT_EQ(Val(net, d)->SetEvidence(0), 0);
    auto validate = [&] {
        for (int x : chain) Val(net, x)->SetValid(true);
    };
    // What the network keeps for its walks and its log, and A's table, are put in place before the
    // count: the refusal once while no value of the chain is valid (it records next to nothing), and a
    // walk over the valid chain outside any undo scope, as clearing A makes it.
    ASSERT_EQ(Val(net, a)->SetEvidence(0), -26);
    ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
    validate();
    ASSERT_EQ(Val(net, a)->ClearEvidence(), 0);
    ASSERT_FALSE(Val(net, chain.back())->IsValid());
    validate();
    net.GetLogger().Clear();

    const long long held = tolva_test::HeapBytesHeld();
    EXPECT_EQ(Val(net, a)->SetEvidence(0), -26);
    net.GetLogger().Clear();
    EXPECT_LT(tolva_test::HeapBytesHeld() - held, kChain);
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    EXPECT_FALSE(Val(net, b)->HasEvidence());
    for (int x : chain) ASSERT_TRUE(Val(net, x)->IsValid()) << x;

    ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
    EXPECT_FALSE(Val(net, chain.back())->IsValid());
    EXPECT_LT(tolva_test::HeapBytesHeld() - held, kChain);
}

}  // namespace
