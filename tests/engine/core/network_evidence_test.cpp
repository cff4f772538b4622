// Evidence on node values and its consequences in the network: propagation through deterministic
// tables, refusals and what they leave behind, the invalidation walk against d-separation, and the
// evidence keeper.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "definitions/truth_table.h"
#include "evidence_oracle.h"
#include "network_test_support.h"

namespace {

using tolva_test::BuildRandomNetwork;
using tolva_test::DConnected;
using tolva_test::Enumerate;

QUV_nodeVal* Val(QUV_network& net, int h) { return net.GetNode(h)->GetValue(); }
QUV_beliefVector* Beliefs(QUV_network& net, int h) { return dynamic_cast<QUV_beliefVector*>(Val(net, h)); }

int AddNode(QUV_network& net, int type, const char* id, std::vector<std::string> outcomes = {}) {
    const int h = net.AddNode(type, id);
    if (!outcomes.empty()) {
        QUV_idArray ids;
        for (const auto& o : outcomes) ids.Add(o.c_str());
        net.GetNode(h)->GetDefinition()->SetNumberOfOutcomes(ids);
    }
    return h;
}

// A -> B -> C, three two-outcome probability nodes.
struct Chain {
    int a, b, c;
};

Chain AddChain(QUV_network& net) {
    const Chain k{AddNode(net, QUV_TYPE_CPT, "A"), AddNode(net, QUV_TYPE_CPT, "B"), AddNode(net, QUV_TYPE_CPT, "C")};
    net.AddArc(k.a, k.b);
    net.AddArc(k.b, k.c);
    return k;
}

std::vector<std::string> Log(const QUV_network& net) {
    std::vector<std::string> out;
    const auto& logger = net.GetLogger();
    for (int i = 0; i < logger.GetNumberOfEntries(); ++i) out.push_back(logger.GetMessage(i) ? logger.GetMessage(i) : "");
    return out;
}

// C = A AND B as a truth table; outcomes F, T.
struct AndNetwork {
    QUV_network net;
    int a, b, c;
    AndNetwork() {
        a = AddNode(net, QUV_TYPE_CPT, "A", {"F", "T"});
        b = AddNode(net, QUV_TYPE_CPT, "B", {"F", "T"});
        c = AddNode(net, QUV_TYPE_TRUTHTABLE, "C", {"F", "T"});
        net.AddArc(a, c);
        net.AddArc(b, c);
        QUV_intArray rows;
        for (int s : {0, 0, 0, 1}) rows.Add(s);
        EXPECT_EQ(dynamic_cast<QUV_truthTable*>(net.GetNode(c)->GetDefinition())->SetResultingStates(rows), 0);
    }
};

TEST(Evidence, TruthTablePropagatesBothWaysAndIsWithdrawnWithItsCause) {
    AndNetwork f;
    ASSERT_EQ(Val(f.net, f.c)->SetEvidence(1), 0);
    for (int parent : {f.a, f.b}) {
        EXPECT_TRUE(Val(f.net, parent)->IsFlagSet(QUV_VALUE_PROPAGATED));
        EXPECT_FALSE(Val(f.net, parent)->IsFlagSet(QUV_VALUE_EVIDENCE));
        EXPECT_EQ(Val(f.net, parent)->GetEvidence(), 1);
    }
    EXPECT_EQ(f.net.CountNodesWithEvidence(), 3);
    ASSERT_EQ(Val(f.net, f.c)->ClearEvidence(), 0);
    EXPECT_EQ(f.net.CountNodesWithEvidence(), 0);

    // Forward: A = F forces C = F; entering C = T is then refused by the value itself, silently.
    ASSERT_EQ(Val(f.net, f.a)->SetEvidence(0), 0);
    EXPECT_TRUE(Val(f.net, f.c)->IsFlagSet(QUV_VALUE_PROPAGATED));
    EXPECT_EQ(Val(f.net, f.c)->GetEvidence(), 0);
    f.net.GetLogger().Clear();
    EXPECT_EQ(Val(f.net, f.c)->SetEvidence(1), -26);
    EXPECT_TRUE(Log(f.net).empty());
    // Entering the implied outcome turns propagated evidence into entered evidence.
    ASSERT_EQ(Val(f.net, f.c)->SetEvidence(0), 0);
    EXPECT_TRUE(Val(f.net, f.c)->IsFlagSet(QUV_VALUE_EVIDENCE));
    EXPECT_FALSE(Val(f.net, f.c)->IsFlagSet(QUV_VALUE_PROPAGATED));
}

TEST(Evidence, ConflictFoundByPropagationIsLoggedAndWithdrawn) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    const int b = AddNode(net, QUV_TYPE_TRUTHTABLE, "B");
    net.AddArc(a, b);
    QUV_intArray copy;
    copy.Add(0);
    copy.Add(1);
    dynamic_cast<QUV_truthTable*>(net.GetNode(b)->GetDefinition())->SetResultingStates(copy);
    net.SetRelevance(false);
    ASSERT_EQ(Val(net, b)->SetEvidence(0), 0);  // nothing propagates while relevance is off
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    net.SetRelevance(true);
    net.GetLogger().Clear();
    EXPECT_EQ(Val(net, a)->SetEvidence(1), -26);
    EXPECT_EQ(Log(net), std::vector<std::string>{"ERROR: conficting evidence between nodes [A] and [B]"});
    EXPECT_FALSE(Val(net, a)->IsFlagSet(QUV_VALUE_EVIDENCE));
    EXPECT_EQ(Val(net, b)->GetEvidence(), 0);
}

TEST(Evidence, ImpossibleOutcomeIsLoggedAndRefused) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A", {"a0", "a1"});
    const int c = AddNode(net, QUV_TYPE_CPT, "C", {"c1", "c2", "c3"});
    net.AddArc(a, c);
    net.GetNode(c)->GetDefinition()->SetDefinitionVector({0.2, 0.3, 0.5, 0.6, 0.4, 0.0});
    ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
    net.GetLogger().Clear();
    EXPECT_EQ(Val(net, c)->SetEvidence(2), -2);
    EXPECT_EQ(Log(net), std::vector<std::string>{"Outcome [c3] of node [C] is impossible"});
    EXPECT_FALSE(Val(net, c)->HasEvidence());
}

// A refused setter keeps what the node held before the call.
TEST(Evidence, RefusedSetterKeepsEarlierEvidence) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    const int b = AddNode(net, QUV_TYPE_TRUTHTABLE, "B");
    const int c = AddNode(net, QUV_TYPE_CPT, "C", {"c0", "c1", "c2"});
    net.AddArc(a, b);
    net.AddArc(a, c);
    QUV_intArray copy;
    copy.Add(0);
    copy.Add(1);
    dynamic_cast<QUV_truthTable*>(net.GetNode(b)->GetDefinition())->SetResultingStates(copy);
    net.GetNode(c)->GetDefinition()->SetDefinitionVector({0.5, 0.5, 0.0, 0.5, 0.5, 0.0});

    ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
    ASSERT_EQ(Val(net, b)->SetEvidence(0), 0);
    // Out of range.
    EXPECT_EQ(Val(net, a)->SetEvidence(2), -2);
    EXPECT_TRUE(Val(net, a)->IsFlagSet(QUV_VALUE_EVIDENCE));
    EXPECT_EQ(Val(net, a)->GetEvidence(), 0);
    // Contradicted by B's evidence once A's own evidence is cleared.
    EXPECT_EQ(Val(net, a)->SetEvidence(1), -26);
    EXPECT_TRUE(Val(net, a)->IsFlagSet(QUV_VALUE_EVIDENCE));
    EXPECT_EQ(Val(net, a)->GetEvidence(), 0);

    // An impossible outcome on a node with virtual evidence keeps the likelihoods.
    ASSERT_EQ(Val(net, c)->SetVirtualEvidence({0.25, 0.75, 0.0}), 0);
    EXPECT_EQ(Val(net, c)->SetEvidence(2), -2);
    std::vector<double> lk;
    ASSERT_EQ(Val(net, c)->GetVirtualEvidence(lk), 0);
    EXPECT_EQ(lk, (std::vector<double>{0.25, 0.75, 0.0}));

    // Controlled values: an outcome out of range keeps the earlier control; one that C's own table
    // makes impossible is an intervention, and is taken.
    ASSERT_EQ(Val(net, c)->ClearEvidence(), 0);
    ASSERT_EQ(Beliefs(net, c)->SetControlledValue(1), 0);
    EXPECT_EQ(Beliefs(net, c)->SetControlledValue(3), -2);
    EXPECT_TRUE(Val(net, c)->IsControlled());
    EXPECT_EQ(Val(net, c)->GetEvidence(), 1);
    EXPECT_EQ(Beliefs(net, c)->SetControlledValue(2), 0);
    EXPECT_TRUE(Val(net, c)->IsControlled());
    EXPECT_EQ(Val(net, c)->GetEvidence(), 2);
}

TEST(Evidence, ControlledValueRefusedWhileADescendantIsObserved) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    const int b = AddNode(net, QUV_TYPE_CPT, "B");
    net.AddArc(a, b);
    ASSERT_EQ(Val(net, b)->SetEvidence(1), 0);
    EXPECT_EQ(Beliefs(net, a)->SetControlledValue(0), -2);
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    ASSERT_EQ(Val(net, b)->ClearEvidence(), 0);
    ASSERT_EQ(Beliefs(net, b)->SetControlledValue(1), 0);
    EXPECT_EQ(Beliefs(net, a)->SetControlledValue(0), 0);  // the descendant's evidence is a control
    EXPECT_EQ(Beliefs(net, a)->ClearControlledValue(), 0);
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    EXPECT_EQ(Beliefs(net, a)->ClearControlledValue(), 0);
}

// A -> B -> C and A -> E, B and C copies of their parent: a controlled B forces C as any evidence
// would, but neither conflicts with evidence on A nor forces anything on it, also when all propagated
// evidence is derived again.
TEST(Evidence, DeterministicPropagationStopsAtAControlledNode) {
    QUV_network net;
    const auto [a, b, c] = AddChain(net);
    const int e = AddNode(net, QUV_TYPE_CPT, "E");
    net.AddArc(a, e);
    ASSERT_EQ(net.GetNode(a)->GetDefinition()->SetDefinitionVector({0.3, 0.7}), 0);
    ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionVector({1.0, 0.0, 0.0, 1.0}), 0);
    ASSERT_EQ(net.GetNode(c)->GetDefinition()->SetDefinitionVector({1.0, 0.0, 0.0, 1.0}), 0);
    ASSERT_EQ(net.GetNode(e)->GetDefinition()->SetDefinitionVector({0.6, 0.4, 0.2, 0.8}), 0);
    struct Case {
        const char* name;
        int a;        // evidence entered on A after the control, -1 for none
        bool rederive;  // evidence entered on E and withdrawn, which derives all propagated evidence again
    };
    const std::vector<Case> cases = {{"A = a0 after the control", 0, false},
                                     {"A = a1 after the control", 1, false},
                                     {"E observed and withdrawn", -1, true},
                                     {"both", 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(Beliefs(net, b)->SetControlledValue(1), 0);
        if (k.a >= 0) {
            EXPECT_EQ(Val(net, a)->SetEvidence(k.a), 0);
            EXPECT_EQ(Val(net, a)->GetEvidence(), k.a);
        }
        if (k.rederive) {
            ASSERT_EQ(Val(net, e)->SetEvidence(0), 0);
            ASSERT_EQ(Val(net, e)->ClearEvidence(), 0);
            EXPECT_TRUE(Val(net, c)->IsFlagSet(QUV_VALUE_PROPAGATED));
            EXPECT_EQ(Val(net, c)->GetEvidence(), 1);
        }
        EXPECT_TRUE(Val(net, b)->IsControlled());
        EXPECT_EQ(Val(net, b)->GetEvidence(), 1);
        EXPECT_FALSE(Val(net, a)->IsFlagSet(QUV_VALUE_PROPAGATED));
        if (k.a < 0) {
            EXPECT_FALSE(Val(net, a)->HasEvidence());
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            const QUV_doubleMatrix* beliefs = Val(net, a)->GetMatrix();
            EXPECT_NEAR(beliefs->ValueAt(0), 0.3, 1e-12);
            EXPECT_NEAR(beliefs->ValueAt(1), 0.7, 1e-12);
        }
        net.ClearAllEvidence();
    }
}

// C = A AND B: C = F with B = T forces A = F, whether C or B comes first.
TEST(Evidence, ForcedOutcomesDoNotDependOnTheOrderOfEntry) {
    for (bool childFirst : {true, false}) {
        SCOPED_TRACE(childFirst ? "C first" : "B first");
        AndNetwork f;
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == childFirst) {
                ASSERT_EQ(Val(f.net, f.c)->SetEvidence(0), 0);
            } else {
                ASSERT_EQ(Val(f.net, f.b)->SetEvidence(1), 0);
            }
        }
        EXPECT_TRUE(Val(f.net, f.a)->IsFlagSet(QUV_VALUE_PROPAGATED));
        EXPECT_EQ(Val(f.net, f.a)->GetEvidence(), 0);
        ASSERT_EQ(Val(f.net, f.b)->ClearEvidence(), 0);
        EXPECT_FALSE(Val(f.net, f.a)->HasEvidence());
    }
}

// A -> B, B = 0 ruling out A = 1: the likelihoods on A stay beside the outcome B forces on it, in
// either order, through a keeper (with relevance on, and off as marginalization leaves it), and after
// B is cleared. Removing them leaves A's forced outcome valid.
TEST(Evidence, LikelihoodsStayBesideAForcedOutcome) {
    for (bool likelihoodsFirst : {true, false}) {
        for (bool relevanceOffByUser : {false, true}) {
            SCOPED_TRACE(std::string(likelihoodsFirst ? "likelihoods first" : "B first") +
                         (relevanceOffByUser ? ", restored with relevance off" : ""));
            QUV_network net;
            const int a = AddNode(net, QUV_TYPE_CPT, "A");
            const int b = AddNode(net, QUV_TYPE_CPT, "B");
            net.AddArc(a, b);
            ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionVector({0.9, 0.1, 0.0, 1.0}), 0);
            for (int step = 0; step < 2; ++step) {
                if ((step == 0) == likelihoodsFirst) {
                    ASSERT_EQ(Val(net, a)->SetVirtualEvidence({0.2, 0.8}), 0);
                } else {
                    ASSERT_EQ(Val(net, b)->SetEvidence(0), 0);
                }
            }
            {
                QUV_evidenceKeeper keeper(net, false);
                net.ClearAllEvidence();
                if (relevanceOffByUser) net.SetRelevance(false);
            }
            std::vector<double> lk;
            EXPECT_TRUE(Val(net, a)->IsFlagSet(QUV_VALUE_PROPAGATED));
            EXPECT_EQ(Val(net, a)->GetEvidence(), 0);
            ASSERT_EQ(Val(net, a)->GetVirtualEvidence(lk), 0);
            EXPECT_EQ(lk, (std::vector<double>{0.2, 0.8}));

            ASSERT_EQ(Val(net, b)->ClearEvidence(), 0);
            EXPECT_FALSE(Val(net, a)->HasEvidence());
            ASSERT_EQ(Val(net, a)->GetVirtualEvidence(lk), 0);
            ASSERT_EQ(Val(net, b)->SetEvidence(0), 0);
            ASSERT_EQ(Val(net, a)->ClearEvidence(), 0);  // the user removes the likelihoods
            EXPECT_FALSE(Val(net, a)->IsFlagSet(QUV_VALUE_VIRTUAL));
            EXPECT_TRUE(Val(net, a)->IsFlagSet(QUV_VALUE_PROPAGATED));
            EXPECT_TRUE(Val(net, a)->IsValid());
        }
    }
}

// A -> B -> C, B and C copies of their parent. A control on B cuts it from A: it is taken whatever A
// holds and whatever B's table gives, before or after A's evidence, forces C as any evidence would,
// and leaves nothing propagated through it; clearing it lets A's evidence force B again.
TEST(Evidence, AControlCutsItsNodeFromItsParents) {
    struct Case {
        const char* name;
        int a;               // evidence on A, -1 for none
        bool aFirst;         // entered before the control
        std::vector<double> bTable;
    };
    const std::vector<Case> cases = {
        {"A = 0 first", 0, true, {1.0, 0.0, 0.0, 1.0}},
        {"A = 0 after", 0, false, {1.0, 0.0, 0.0, 1.0}},
        {"A = 1 first", 1, true, {1.0, 0.0, 0.0, 1.0}},
        {"B's table rules its controlled outcome out", -1, true, {1.0, 0.0, 1.0, 0.0}},
        {"both, A first", 0, true, {1.0, 0.0, 1.0, 0.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QUV_network net;
        const auto [a, b, c] = AddChain(net);
        ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionVector(k.bTable), 0);
        ASSERT_EQ(net.GetNode(c)->GetDefinition()->SetDefinitionVector({1.0, 0.0, 0.0, 1.0}), 0);
        if (k.a >= 0 && k.aFirst) {
            ASSERT_EQ(Val(net, a)->SetEvidence(k.a), 0);
        }
        net.GetLogger().Clear();
        ASSERT_EQ(Beliefs(net, b)->SetControlledValue(1), 0);
        if (k.a >= 0 && !k.aFirst) {
            ASSERT_EQ(Val(net, a)->SetEvidence(k.a), 0);
        }
        EXPECT_TRUE(Log(net).empty());
        EXPECT_TRUE(Val(net, b)->IsControlled());
        EXPECT_EQ(Val(net, b)->GetEvidence(), 1);
        EXPECT_TRUE(Val(net, c)->IsFlagSet(QUV_VALUE_PROPAGATED));
        EXPECT_EQ(Val(net, c)->GetEvidence(), 1);
        EXPECT_EQ(Val(net, a)->HasEvidence(), k.a >= 0);
        EXPECT_FALSE(Val(net, a)->IsFlagSet(QUV_VALUE_PROPAGATED));
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        EXPECT_EQ(Val(net, b)->GetMatrix()->ValueAt(1), 1.0);

        ASSERT_EQ(Beliefs(net, b)->ClearControlledValue(), 0);
        EXPECT_FALSE(Val(net, b)->IsFlagSet(QUV_VALUE_CONTROLLED));
        if (k.a >= 0) {
            // B's table, not the control, now says what A forces.
            const int forced = k.bTable[2 * k.a] == 1.0 ? 0 : 1;
            EXPECT_TRUE(Val(net, b)->IsFlagSet(QUV_VALUE_PROPAGATED));
            EXPECT_EQ(Val(net, b)->GetEvidence(), forced);
            EXPECT_EQ(Val(net, c)->GetEvidence(), forced);
        } else {
            EXPECT_FALSE(Val(net, b)->HasEvidence());
            EXPECT_FALSE(Val(net, c)->HasEvidence());
        }
    }
}

// A -> B, B a copy of A, A = 0 forcing B = 0 while relevance was on. With relevance off nothing is
// derived again, and the outcome forced before must not refuse a control at the other outcome.
TEST(Evidence, AControlReplacesAnOutcomeForcedBeforeRelevanceWentOff) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    const int b = AddNode(net, QUV_TYPE_CPT, "B");
    net.AddArc(a, b);
    ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionVector({1.0, 0.0, 0.0, 1.0}), 0);
    ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
    ASSERT_TRUE(Val(net, b)->IsFlagSet(QUV_VALUE_PROPAGATED));
    net.SetRelevance(false);
    ASSERT_EQ(Beliefs(net, b)->SetControlledValue(1), 0);
    EXPECT_TRUE(Val(net, b)->IsControlled());
    EXPECT_FALSE(Val(net, b)->IsFlagSet(QUV_VALUE_PROPAGATED));
    EXPECT_EQ(Val(net, b)->GetEvidence(), 1);
    EXPECT_EQ(Val(net, a)->GetEvidence(), 0);
}

// A child's outcome is forced when every other outcome is impossible, whatever the row's sum: rows are
// read divided by their sums, and 1.0 + 1e-320 is 1.0 in doubles. The same holds for a control at B,
// which replaces what A = 0 forced there, and for an observation of B.
TEST(Evidence, AnOutcomeIsForcedOnlyWhenEveryOtherIsImpossible) {
    struct Case {
        const char* name;
        std::vector<double> row;  // C's row under B = 1
        int forced;               // C's outcome then, -1 for none
    };
    const std::vector<Case> cases = {
        {"deterministic", {0.0, 1.0}, 1},
        {"deterministic above 1", {2.0, 0.0}, 0},
        {"subnormal other outcome", {1.0, 1e-320}, -1},
        {"two ones", {1.0, 1.0}, -1},
        {"all zero", {0.0, 0.0}, -1},
    };
    for (const Case& k : cases) {
        for (bool control : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (control ? ", control" : ", observation"));
            QUV_network net;
            const auto [a, b, c] = AddChain(net);
            ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionVector({1.0, 0.0, 0.0, 1.0}), 0);
            ASSERT_EQ(net.GetNode(c)->GetDefinition()->SetDefinitionVector({1.0, 0.0, k.row[0], k.row[1]}), 0);
            if (control) {
                // A = 0 forces B = 0, and with it C = 0; the control replaces both.
                ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
                ASSERT_TRUE(Val(net, c)->IsFlagSet(QUV_VALUE_PROPAGATED));
            }
            net.GetLogger().Clear();
            EXPECT_EQ(control ? Beliefs(net, b)->SetControlledValue(1) : Val(net, b)->SetEvidence(1), 0);
            EXPECT_TRUE(Log(net).empty());
            EXPECT_EQ(Val(net, b)->GetEvidence(), 1);
            EXPECT_EQ(Val(net, c)->IsFlagSet(QUV_VALUE_PROPAGATED), k.forced >= 0);
            EXPECT_EQ(Val(net, c)->GetEvidence(), k.forced >= 0 ? k.forced : -2);
        }
    }
}

// Noisy-MAX and noisy-adder nodes whose parameter rows do not sum to 1: entering evidence forces and
// refuses what the table expanded from the rows divided by their sums does, as inference reads it.
// Expanded from the rows as stored, huge rows give infinities and NaN (an outcome taken as forced)
// and tiny ones give rows of zeros (possible evidence refused). Each case is compared with its twin
// whose rows are the distributions themselves.
TEST(Evidence, NoisyParameterRowsAreReadDividedByTheirSums) {
    // Parents A (2 outcomes) and B (3) of N (3 outcomes); N -> C. One row per parent state, the
    // distinguished ones last in their blocks, then the leak.
    const std::vector<std::vector<double>> rows = {
        {1, 0, 0}, {0, 0, 1}, {0.2, 0.5, 0.3}, {0, 0.6, 0.4}, {0, 0, 1}, {0, 0.1, 0.9},
    };
    struct Case {
        const char* name;
        std::vector<double> scales;  // of the rows in turn, the last one repeated
    };
    const std::vector<Case> cases = {
        {"huge", {1e200}},
        {"largest", {DBL_MAX / 2}},
        {"tiny", {1e-200}},
        {"subnormal sums", {1e-300, 1e-300, 1e-300, 1e-300, 1e-300, 1e-150}},
        {"mixed", {1e300, 1e-300, 0.25, 3, 1e200, 7}},
    };
    // Evidence entered in turn, each step (node, outcome) with 0 for A, 1 for B, 2 for N, 3 for C.
    const std::vector<std::vector<std::pair<int, int>>> scenarios = {
        {{0, 0}},
        {{0, 0}, {1, 0}},
        {{1, 1}, {2, 2}},
        {{2, 0}},
        {{2, 0}, {1, 2}},
        {{0, 1}, {1, 2}, {2, 0}},
        {{3, 1}, {0, 0}},
    };
    for (const int kind : {QUV_TYPE_NOISY_MAX, QUV_TYPE_NOISY_ADDER}) {
        for (const Case& k : cases) {
            for (size_t s = 0; s < scenarios.size(); ++s) {
                SCOPED_TRACE(std::string(kind == QUV_TYPE_NOISY_MAX ? "noisy-MAX, " : "noisy-adder, ") + k.name +
                             ", scenario " + std::to_string(s));
                QUV_network nets[2];
                std::vector<int> h[2];
                for (int t = 0; t < 2; ++t) {
                    QUV_network& net = nets[t];
                    h[t] = {AddNode(net, QUV_TYPE_CPT, "A"), AddNode(net, QUV_TYPE_CPT, "B", {"b0", "b1", "b2"}),
                            AddNode(net, kind, "N", {"n0", "n1", "n2"}), AddNode(net, QUV_TYPE_CPT, "C")};
                    ASSERT_EQ(net.AddArc(h[t][0], h[t][2]), 0);
                    ASSERT_EQ(net.AddArc(h[t][1], h[t][2]), 0);
                    ASSERT_EQ(net.AddArc(h[t][2], h[t][3]), 0);
                    QUV_nodeDef& child = *net.GetNode(h[t][3])->GetDefinition();
                    ASSERT_EQ(child.SetDefinitionVector({0.9, 0.1, 0.5, 0.5, 0, 1}), 0);
                    std::vector<double> values;
                    for (size_t r = 0; r < rows.size(); ++r) {
                        // The twin keeps the distributions; the case scales each row.
                        const double scale = t == 0 ? 1.0 : k.scales[std::min(r, k.scales.size() - 1)];
                        for (double x : rows[r]) values.push_back(x * scale);
                    }
                    ASSERT_EQ(net.GetNode(h[t][2])->GetDefinition()->SetDefinitionVector(values), 0);
                }
                for (const auto& [node, outcome] : scenarios[s]) {
                    const int expected = Val(nets[0], h[0][node])->SetEvidence(outcome);
                    EXPECT_EQ(Val(nets[1], h[1][node])->SetEvidence(outcome), expected) << node << " = " << outcome;
                    for (int i = 0; i < 4; ++i) {
                        const QUV_nodeVal* twin = Val(nets[0], h[0][i]);
                        const QUV_nodeVal* v = Val(nets[1], h[1][i]);
                        EXPECT_EQ(v->IsFlagSet(QUV_VALUE_PROPAGATED), twin->IsFlagSet(QUV_VALUE_PROPAGATED)) << i;
                        EXPECT_EQ(v->GetEvidence(), twin->GetEvidence()) << i;
                    }
                }
            }
        }
    }
}

// Each refusal comes with the reason a caller shows: the value reports by status only, and its
// description must name the same fault.
TEST(Evidence, VirtualEvidenceChecksAndNormalisation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> in;
        int status;
        std::vector<double> stored;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{0.2, 0.2}, 0, {0.5, 0.5}, ""},
        {{0.3, 0.7000001}, 0, {0.3, 0.7000001}, ""},
        {{0.0, 0.0}, -3, {}, "Likelihoods of node [A] are all 0"},
        {{1.5, 0.0}, -4, {}, "Likelihood 1.5 of outcome [State0] of node [A] is not between 0 and 1"},
        {{1e308, 1e308}, -4, {}, "Likelihood 1e+308 of outcome [State0] of node [A] is not between 0 and 1"},
        {{-0.1, 0.5}, -4, {}, "Likelihood -0.1 of outcome [State0] of node [A] is not between 0 and 1"},
        {{nan, 0.5}, -4, {}, "Likelihood nan of outcome [State0] of node [A] is not between 0 and 1"},
        {{0.5, nan}, -4, {}, "Likelihood nan of outcome [State1] of node [A] is not between 0 and 1"},
        {{0.5}, -2, {}, "Node [A] has 2 outcomes, but 1 likelihood was given"},
        {{0.2, 0.3, 0.5}, -2, {}, "Node [A] has 2 outcomes, but 3 likelihoods were given"},
        {{}, -2, {}, "Node [A] has 2 outcomes, but 0 likelihoods were given"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.in));
        QUV_network net;
        const int a = AddNode(net, QUV_TYPE_CPT, "A");
        ASSERT_EQ(Val(net, a)->SetVirtualEvidence({0.1, 0.9}), 0);
        EXPECT_EQ(Beliefs(net, a)->DescribeLikelihoodRefusal(k.in), k.reason);
        EXPECT_EQ(Val(net, a)->SetVirtualEvidence(k.in), k.status);
        std::vector<double> out;
        ASSERT_EQ(Val(net, a)->GetVirtualEvidence(out), 0);
        EXPECT_EQ(out, k.status == 0 ? k.stored : std::vector<double>({0.1, 0.9}));
    }
    // Divided by their sum unless that takes a positive entry below the smallest normal double, where
    // a quotient loses digits or all of them: then kept as given, which keeps every ratio.
    const std::pair<std::vector<double>, std::vector<double>> scaled[] = {
        {{5e-324, 1.0, 1.0}, {5e-324, 1.0, 1.0}},
        {{5e-324, 0.5, 0.8, 0.8}, {5e-324, 0.5, 0.8, 0.8}},
        {{5e-324, 0.5, 1.0}, {5e-324, 0.5, 1.0}},
        {{0.3, 1e-323}, {0.3, 1e-323}},
        {{0.3, 1e-300}, {1.0, 1e-300 / 0.3}},
        {{0.0, 1.0, 1.0}, {0.0, 0.5, 0.5}},
    };
    for (const auto& [in, stored] : scaled) {
        SCOPED_TRACE(testing::PrintToString(in));
        QUV_network net;
        std::vector<std::string> outcomes;
        for (size_t k = 0; k < in.size(); ++k) outcomes.push_back("s" + std::to_string(k));
        const int b = AddNode(net, QUV_TYPE_CPT, "B", outcomes);
        ASSERT_EQ(Val(net, b)->SetVirtualEvidence(in), 0);
        std::vector<double> out;
        ASSERT_EQ(Val(net, b)->GetVirtualEvidence(out), 0);
        EXPECT_EQ(out, stored);
    }
    // Virtual evidence replaces entered evidence, and clearing removes it.
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
    ASSERT_EQ(Val(net, a)->SetVirtualEvidence({0.4, 0.6}), 0);
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    EXPECT_EQ(Val(net, a)->ClearEvidence(), 0);
    EXPECT_FALSE(Val(net, a)->IsFlagSet(QUV_VALUE_VIRTUAL));
    EXPECT_EQ(Val(net, a)->ClearVirtualEvidence(), -3);
    EXPECT_EQ(Val(net, a)->ClearEvidence(), -2);
}

TEST(Evidence, ContinuousEvidenceOnIntervals) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    auto* def = dynamic_cast<QUV_discDef*>(net.GetNode(a)->GetDefinition());
    double x = 0;
    EXPECT_EQ(Val(net, a)->SetContEvidence(5.0), -3);
    ASSERT_EQ(def->SetIntervals({0, 10, 20}, false), 0);
    EXPECT_EQ(Val(net, a)->SetContEvidence(25.0), -2);
    // A value that is no finite number is refused as such, not placed (an infinite bound would take one).
    EXPECT_EQ(Val(net, a)->SetContEvidence(std::numeric_limits<double>::quiet_NaN()), -4);
    ASSERT_EQ(def->SetIntervals({-std::numeric_limits<double>::infinity(), 10, std::numeric_limits<double>::infinity()}, false), 0);
    EXPECT_EQ(Val(net, a)->SetContEvidence(std::numeric_limits<double>::infinity()), -4);
    EXPECT_FALSE(Val(net, a)->HasEvidence());
    ASSERT_EQ(def->SetIntervals({0, 10, 20}, false), 0);
    ASSERT_EQ(Val(net, a)->SetContEvidence(20.0), 0);
    EXPECT_EQ(Val(net, a)->GetEvidence(), 1);
    ASSERT_EQ(Val(net, a)->GetContEvidence(x), 0);
    EXPECT_EQ(x, 20.0);
    ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
    EXPECT_EQ(Val(net, a)->GetContEvidence(x), -51);
}

// Observes about a quarter of the nodes at outcome 0 and picks one of the others, the node whose
// evidence then changes.
int ObserveSomeAndPickAnother(QUV_network& net, std::mt19937& rng, const std::vector<int>& h, std::set<int>& observed) {
    for (int x : h) {
        if (rng() % 4 == 0) {
            EXPECT_EQ(Val(net, x)->SetEvidence(0), 0);
            observed.insert(x);
        }
    }
    int n;
    do {
        n = h[rng() % h.size()];
    } while (observed.count(n));
    return n;
}

// Every value the walk leaves valid is d-separated from the changed node given the other evidence,
// and every value it invalidates is d-connected to it.
TEST(Evidence, InvalidationMatchesDSeparation) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 60; ++round) {
        QUV_network net;
        auto h = BuildRandomNetwork(net, rng, 9, 3);
        std::set<int> observed;
        const int n = ObserveSomeAndPickAnother(net, rng, h, observed);
        for (int x : h) Val(net, x)->SetValid(true);
        ASSERT_EQ(Val(net, n)->SetEvidence(1), 0);
        for (int x : h) {
            if (x == n || observed.count(x)) {
                EXPECT_TRUE(Val(net, x)->IsValid());
                continue;
            }
            EXPECT_EQ(!Val(net, x)->IsValid(), DConnected(net, x, n, observed)) << "round " << round << " node " << x;
        }
        // Clearing it again affects the same values.
        for (int x : h) Val(net, x)->SetValid(true);
        ASSERT_EQ(Val(net, n)->ClearEvidence(), 0);
        for (int x : h) {
            if (x == n || observed.count(x)) continue;
            EXPECT_EQ(!Val(net, x)->IsValid(), DConnected(net, x, n, observed)) << "clear, round " << round;
        }
    }
}

// Likelihoods observe their nodes through a child that is not drawn: entering or clearing evidence
// invalidates what it is d-connected to given the evidence and those children, so a likelihood opens
// the paths through its node and the node's ancestors, and blocks none.
TEST(Evidence, InvalidationTreatsLikelihoodsAsObservedChildren) {
    std::mt19937 rng(4817);
    int opened = 0;
    for (int round = 0; round < 80; ++round) {
        QUV_network net;
        auto h = BuildRandomNetwork(net, rng, 9, 3);
        std::set<int> observed;
        const int n = ObserveSomeAndPickAnother(net, rng, h, observed);
        std::set<int> weighed;
        for (int x : h) {
            if (x == n || observed.count(x) || rng() % 3 != 0) continue;
            const int outcomes = net.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
            std::vector<double> l(static_cast<size_t>(outcomes), 0.5);
            l[0] = 0.9;
            ASSERT_EQ(Val(net, x)->SetVirtualEvidence(l), 0);
            weighed.insert(x);
        }
        for (int step = 0; step < 2; ++step) {
            for (int x : h) Val(net, x)->SetValid(true);
            ASSERT_EQ(step == 0 ? Val(net, n)->SetEvidence(1) : Val(net, n)->ClearEvidence(), 0);
            for (int x : h) {
                if (x == n || observed.count(x)) continue;
                const bool connected = DConnected(net, x, n, observed, weighed);
                EXPECT_EQ(!Val(net, x)->IsValid(), connected) << "round " << round << " step " << step << " " << x;
                opened += connected && !DConnected(net, x, n, observed);
            }
        }
    }
    // The rounds hold paths that only a likelihood opens.
    EXPECT_GT(opened, 10);
}

// On networks with zeros and deterministic rows: a refusal happens only for evidence of probability
// 0, and every propagated outcome has posterior 1. Removing evidence leaves the propagated evidence
// that a fresh entry of the remaining evidence gives.
TEST(Evidence, PropagationAgreesWithEnumeration) {
    std::mt19937 rng(77);
    for (int round = 0; round < 80; ++round) {
        QUV_network net;
        auto h = BuildRandomNetwork(net, rng, 7, 2, 0.3, 0.5);
        std::map<int, int> entered;
        for (int step = 0; step < 5; ++step) {
            const int x = h[rng() % h.size()];
            if (entered.count(x) || Val(net, x)->HasEvidence()) continue;
            const int k = net.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
            const int o = static_cast<int>(rng() % k);
            auto with = entered;
            with[x] = o;
            const double pe = Enumerate(net, with).probabilityOfEvidence;
            const int status = Val(net, x)->SetEvidence(o);
            if (status != 0) {
                EXPECT_TRUE(status == -2 || status == -26) << status;
                EXPECT_EQ(pe, 0.0) << "round " << round;
                EXPECT_FALSE(Val(net, x)->HasEvidence());
                continue;
            }
            entered = with;
            if (pe == 0.0) continue;  // propagation is not complete: zero evidence may pass
            const auto result = Enumerate(net, entered);
            for (int y : h) {
                if (!Val(net, y)->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
                EXPECT_NEAR(result.marginals.at(y)[Val(net, y)->GetEvidence()], 1.0, 1e-12) << "round " << round;
            }
        }
        if (entered.empty()) continue;
        // Removing evidence: what is still propagated is still implied by the remaining evidence.
        const int removed = entered.begin()->first;
        ASSERT_EQ(Val(net, removed)->ClearEvidence(), 0);
        entered.erase(removed);
        const auto result = Enumerate(net, entered);
        if (result.probabilityOfEvidence == 0.0) continue;
        for (int y : h) {
            if (!Val(net, y)->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
            EXPECT_NEAR(result.marginals.at(y)[Val(net, y)->GetEvidence()], 1.0, 1e-12) << "after removal, round " << round;
        }
    }
}

TEST(Evidence, ChainBlockedByObservedMiddleAndVStructureOpened) {
    QUV_network net;
    const auto [a, b, c] = AddChain(net);
    ASSERT_EQ(Val(net, b)->SetEvidence(0), 0);
    Val(net, c)->SetValid(true);
    ASSERT_EQ(Val(net, a)->SetEvidence(1), 0);
    EXPECT_TRUE(Val(net, c)->IsValid());

    QUV_network v;
    const int x = AddNode(v, QUV_TYPE_CPT, "X");
    const int y = AddNode(v, QUV_TYPE_CPT, "Y");
    const int z = AddNode(v, QUV_TYPE_CPT, "Z");
    v.AddArc(x, z);
    v.AddArc(y, z);
    Val(v, y)->SetValid(true);
    ASSERT_EQ(Val(v, x)->SetEvidence(1), 0);
    EXPECT_TRUE(Val(v, y)->IsValid());  // collider unobserved: blocked
    ASSERT_EQ(Val(v, z)->SetEvidence(0), 0);
    Val(v, y)->SetValid(true);
    ASSERT_EQ(Val(v, x)->SetEvidence(0), 0);
    EXPECT_FALSE(Val(v, y)->IsValid());
}

// The walk does not trace evidence on an equation node: setting or clearing it leaves no other value
// valid, not even one with no path to the node, and keeps observed values; the node's own value is
// left to the node.
TEST(Evidence, EquationEvidenceInvalidatesEveryOtherValue) {
    QUV_network net;
    const int e = net.AddNode(QUV_TYPE_EQUATION, "E");
    const int x = AddNode(net, QUV_TYPE_CPT, "X", {"F", "T"});
    const int y = AddNode(net, QUV_TYPE_CPT, "Y", {"F", "T"});
    ASSERT_EQ(net.AddArc(x, y), 0);
    ASSERT_EQ(Val(net, y)->SetEvidence(1), 0);

    Val(net, x)->SetValid(true);
    ASSERT_EQ(Val(net, e)->SetContEvidence(0.5), 0);
    EXPECT_FALSE(Val(net, x)->IsValid());
    EXPECT_TRUE(Val(net, y)->HasEvidence());
    EXPECT_TRUE(Val(net, e)->IsValid());

    Val(net, x)->SetValid(true);
    ASSERT_EQ(Val(net, e)->ClearEvidence(), 0);
    EXPECT_FALSE(Val(net, x)->IsValid());
    EXPECT_TRUE(Val(net, y)->HasEvidence());
}

// With relevance off nothing is checked or forced, but no value that the evidence can change is left
// valid: setting or clearing evidence, an outcome or likelihoods, leaves no other value valid.
TEST(Evidence, RelevanceOffChecksNothingAndLeavesNoValueValid) {
    AndNetwork f;
    f.net.SetRelevance(false);
    Val(f.net, f.b)->SetValid(true);
    ASSERT_EQ(Val(f.net, f.a)->SetEvidence(0), 0);
    EXPECT_FALSE(Val(f.net, f.b)->IsValid());
    Val(f.net, f.b)->SetValid(true);
    ASSERT_EQ(Val(f.net, f.c)->SetEvidence(1), 0);  // contradictory, accepted
    EXPECT_FALSE(Val(f.net, f.b)->HasEvidence());
    EXPECT_FALSE(Val(f.net, f.b)->IsValid());
    for (auto change : {+[](AndNetwork& g) { return Val(g.net, g.c)->ClearEvidence(); },
                        +[](AndNetwork& g) { return Val(g.net, g.c)->SetVirtualEvidence({0.2, 0.8}); },
                        +[](AndNetwork& g) { return Val(g.net, g.c)->ClearEvidence(); }}) {
        Val(f.net, f.b)->SetValid(true);
        ASSERT_EQ(change(f), 0);
        EXPECT_FALSE(Val(f.net, f.b)->IsValid());
    }
}

// The keeper puts back each kind of evidence as it was, the targets and the relevance option.
TEST(EvidenceKeeper, RestoresEveryKindAsItWas) {
    QUV_network net;
    const int a = AddNode(net, QUV_TYPE_CPT, "A");
    const int b = AddNode(net, QUV_TYPE_TRUTHTABLE, "B");
    const int c = AddNode(net, QUV_TYPE_CPT, "C");
    const int d = AddNode(net, QUV_TYPE_CPT, "D");
    const int e = AddNode(net, QUV_TYPE_CPT, "E");
    net.AddArc(a, b);
    QUV_intArray copy;
    copy.Add(0);
    copy.Add(1);
    dynamic_cast<QUV_truthTable*>(net.GetNode(b)->GetDefinition())->SetResultingStates(copy);
    ASSERT_EQ(dynamic_cast<QUV_discDef*>(net.GetNode(e)->GetDefinition())->SetIntervals({0, 1, 2}, false), 0);
    ASSERT_EQ(Beliefs(net, c)->SetControlledValue(1), 0);
    ASSERT_EQ(Val(net, b)->SetEvidence(1), 0);  // A = 1 propagated
    ASSERT_EQ(Val(net, d)->SetVirtualEvidence({0.3, 0.7}), 0);
    ASSERT_EQ(Val(net, e)->SetContEvidence(1.5), 0);
    ASSERT_EQ(net.SetTarget(d, true), 0);

    for (bool relevanceOffByUser : {false, true}) {
        std::vector<int> before;
        for (int x : {a, b, c, d, e}) before.push_back(Val(net, x)->GetFlags() & ~QUV_VALUE_VALID);
        {
            QUV_evidenceKeeper keeper(net, false);
            net.ClearAllEvidence();
            net.ClearAllTargets();
            ASSERT_EQ(Val(net, a)->SetEvidence(0), 0);
            net.SetRelevance(!relevanceOffByUser);
            if (relevanceOffByUser) net.SetRelevance(false);
        }
        std::vector<int> after;
        for (int x : {a, b, c, d, e}) after.push_back(Val(net, x)->GetFlags() & ~QUV_VALUE_VALID);
        EXPECT_EQ(after, before) << relevanceOffByUser;
        EXPECT_EQ(before[0], QUV_VALUE_PROPAGATED);
        EXPECT_EQ(Val(net, a)->GetEvidence(), 1);
        EXPECT_EQ(Val(net, c)->GetEvidence(), 1);
        double x = 0;
        ASSERT_EQ(Val(net, e)->GetContEvidence(x), 0);
        EXPECT_EQ(x, 1.5);
        std::vector<double> lk;
        ASSERT_EQ(Val(net, d)->GetVirtualEvidence(lk), 0);
        EXPECT_EQ(lk, (std::vector<double>{0.3, 0.7}));
        EXPECT_EQ(net.IsTarget(d), 1);
        EXPECT_EQ(net.GetTargetCount(), 1);
        EXPECT_TRUE(net.IsRelevanceOn());
    }
    {
        net.SetRelevance(false);
        QUV_evidenceKeeper keeper(net, true);
        net.ClearAllEvidence();
        net.SetRelevance(true);
    }
    EXPECT_FALSE(net.IsRelevanceOn());
    EXPECT_EQ(net.CountNodesWithEvidence(), 0);  // targets only: evidence left as the user left it
    EXPECT_EQ(net.IsTarget(d), 1);
}

// A control is refused while a descendant holds evidence, in any slice: the keeper puts the controls
// back before the evidence of later slices, which it put back first and so lost the control.
TEST(EvidenceKeeper, RestoresAControlAboveEvidenceInALaterSlice) {
    QUV_network net;
    const int c = AddNode(net, QUV_TYPE_CPT, "C");
    const int x = AddNode(net, QUV_TYPE_CPT, "X");
    ASSERT_EQ(net.AddArc(c, x), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(net.SetSliceCount(2), 0);
    ASSERT_EQ(Beliefs(net, c)->SetControlledValue(1), 0);
    ASSERT_EQ(Val(net, x)->SetTemporalEvidence(1, 0), 0);
    {
        QUV_evidenceKeeper keeper(net, false);
        net.ClearAllEvidence();
    }
    EXPECT_TRUE(Val(net, c)->IsControlled());
    EXPECT_EQ(Val(net, c)->GetEvidence(), 1);
    EXPECT_EQ(Val(net, x)->GetTemporalEvidence(1), 0);
}

TEST(Evidence, ClearAllEvidenceLeavesNoEvidenceAndKeepsRelevance) {
    AndNetwork f;
    ASSERT_EQ(Val(f.net, f.c)->SetEvidence(1), 0);
    ASSERT_EQ(Val(f.net, f.a)->SetVirtualEvidence({0.5, 0.25}), 0);  // beside propagated evidence
    for (int x : {f.a, f.b, f.c}) Val(f.net, x)->SetValid(true);
    ASSERT_EQ(f.net.ClearAllEvidence(), 0);
    EXPECT_FALSE(Val(f.net, f.a)->IsFlagSet(QUV_VALUE_VIRTUAL));
    EXPECT_TRUE(f.net.IsRelevanceOn());
    for (int x : {f.a, f.b, f.c}) {
        EXPECT_FALSE(Val(f.net, x)->HasEvidence());
        EXPECT_FALSE(Val(f.net, x)->IsValid());
    }
    f.net.SetRelevance(false);
    ASSERT_EQ(f.net.ClearAllEvidence(), 0);
    EXPECT_FALSE(f.net.IsRelevanceOn());
}

}  // namespace

// Each node copies its parent: evidence at either end forces every node of the chain, far deeper than
// a call stack holds one frame per node.
TEST(Evidence, LongChainOfTruthTablesPropagatesBothWays) {
    constexpr int kLength = 100000;
    QUV_network net;
    QUV_intArray copy;
    copy.Add(0);
    copy.Add(1);
    int previous = AddNode(net, QUV_TYPE_CPT, "N0");
    const int first = previous;
    for (int i = 1; i < kLength; ++i) {
        const int h = net.AddNode(QUV_TYPE_TRUTHTABLE, ("N" + std::to_string(i)).c_str());
        ASSERT_EQ(net.AddArc(previous, h), 0);
        ASSERT_EQ(dynamic_cast<QUV_truthTable*>(net.GetNode(h)->GetDefinition())->SetResultingStates(copy), 0);
        previous = h;
    }
    const int last = previous;
    ASSERT_EQ(Val(net, last)->SetEvidence(1), 0);
    EXPECT_EQ(net.CountNodesWithEvidence(), kLength);
    EXPECT_EQ(Val(net, first)->GetEvidence(), 1);
    EXPECT_TRUE(Val(net, first)->IsFlagSet(QUV_VALUE_PROPAGATED));
    ASSERT_EQ(Val(net, last)->ClearEvidence(), 0);
    EXPECT_EQ(net.CountNodesWithEvidence(), 0);

    ASSERT_EQ(Val(net, first)->SetEvidence(0), 0);
    EXPECT_EQ(net.CountNodesWithEvidence(), kLength);
    EXPECT_EQ(Val(net, last)->GetEvidence(), 0);
}

// The walks stop once no value is left that they could clear: with only a few values valid, exactly
// the d-connected ones among them still lose their valid bit.
TEST(Evidence, InvalidationOfAFewValidValuesMatchesDSeparation) {
    std::mt19937 rng(7031);
    for (int round = 0; round < 80; ++round) {
        QUV_network net;
        auto h = BuildRandomNetwork(net, rng, 10, 3);
        std::set<int> observed;
        const int n = ObserveSomeAndPickAnother(net, rng, h, observed);
        std::vector<int> valid;
        for (int x : h) {
            if (x != n && !observed.count(x) && rng() % 3 == 0) valid.push_back(x);
        }
        for (int x : valid) Val(net, x)->SetValid(true);
        ASSERT_EQ(net.GetInvalidatableValueCount(), static_cast<int>(valid.size()));
        ASSERT_EQ(Val(net, n)->SetEvidence(1), 0);
        for (int x : valid) {
            EXPECT_EQ(!Val(net, x)->IsValid(), DConnected(net, x, n, observed)) << "round " << round << " node " << x;
        }
    }
}

// The network's count of values a walk could clear is the number of such values, through evidence,
// updates, edits, type changes, copies and reads.
TEST(Evidence, InvalidatableCountFollowsEveryValue) {
    auto counted = [](const QUV_network& net) {
        int count = 0;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (net.GetNode(h)->GetValue()->IsInvalidatable()) ++count;
        }
        return count;
    };
    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        QUV_network net;
        BuildRandomNetwork(net, rng, 8, 3);
        for (int step = 0; step < 25 && net.GetNumberOfNodes() > 1; ++step) {
            QUV_intArray live;
            net.GetAllNodes(live);
            const int x = live[rng() % live.GetSize()];
            const int y = live[rng() % live.GetSize()];
            switch (rng() % 10) {
                case 0:
                    net.UpdateBeliefs();
                    break;
                case 1:
                    Val(net, x)->SetEvidence(0);
                    break;
                case 2:
                    Val(net, x)->ClearEvidence();
                    break;
                case 3:
                    net.DeleteNode(x);
                    break;
                case 4:
                    net.AddArc(x, y);
                    break;
                case 5:
                    if (net.GetNode(x)->GetParents().GetSize() > 0) net.DeleteArc(net.GetNode(x)->GetParents()[0], x);
                    break;
                case 6:
                    net.GetNode(x)->ChangeType(rng() % 2 ? QUV_TYPE_LIST : QUV_TYPE_TRUTHTABLE);
                    break;
                case 7: {
                    QUV_network copy(net, 0);
                    ASSERT_EQ(copy.GetInvalidatableValueCount(), counted(copy));
                    net = copy;
                    break;
                }
                case 8: {
                    std::string text;
                    ASSERT_EQ(net.WriteString(text), 0);
                    QUV_network other;
                    BuildRandomNetwork(other, rng, 4, 2);
                    other.UpdateBeliefs();
                    ASSERT_EQ(other.ReadString(text.c_str()), 0);
                    ASSERT_EQ(other.GetInvalidatableValueCount(), counted(other));
                    break;
                }
                default:
                    for (int h : live) Val(net, h)->SetValid(rng() % 2 == 0);
                    net.ClearAllEvidence();
                    break;
            }
            ASSERT_EQ(net.GetInvalidatableValueCount(), counted(net)) << "round " << round << " step " << step;
        }
    }
}
