// Pearl's polytree algorithm (code 2) and loopy belief propagation (code 9) on singly connected
// networks, against enumeration.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "definitions/belief_vector.h"
#include "equations/equation_def.h"

using namespace tolva_test;

namespace {

// The posterior of evidence with probability 0 is undefined, so the first assertion stops the
// comparison before it can rest on such a result. A caller must therefore enter evidence that can
// occur together.
void ExpectExact(QUV_network& net, double tolerance) {
    const BruteForce truth = Enumerate(net);
    ASSERT_GT(truth.probEvidence, 0.0);
    ExpectBeliefsNear(net, truth, tolerance);
}

// Random polytrees with hard evidence on a few nodes and likelihoods on one.
void RandomPolytreeRounds(int code, double tolerance) {
    // A fixed seed, with draws taken by remainder instead of a distribution object, makes a
    // failing round reproducible under the number in its trace.
    std::mt19937 rng(777);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        // Between 2 and 13 nodes, which keeps enumeration of the joint distribution affordable.
        const int n = 2 + static_cast<int>(rng() % 12);
        MakeRandomPolytree(net, rng, n, 3);
        // Outcomes taken from one joint sample can occur together, so the evidence has a positive
        // probability, as ExpectExact requires.
        const std::vector<int> sample = ForwardSample(net, rng);
        // A fatal failure inside a helper returns only from that helper. The wrapper also ends
        // this function, so no round goes on with half-entered evidence.
        ASSERT_NO_FATAL_FAILURE(ObserveSomeOfSample(net, rng, sample));
        const int v = static_cast<int>(rng() % n);
        // A node already observed is left alone, so some rounds run without likelihoods. The
        // values 0.9 and 0.5 are all positive and cannot make the sampled evidence impossible.
        if (!ValOf(net, v).HasEvidence()) {
            std::vector<double> likelihoods(DefOf(net, v).GetNumberOfOutcomes(), 0.5);
            likelihoods[0] = 0.9;
            ASSERT_EQ(ValOf(net, v).SetVirtualEvidence(likelihoods), 0);
        }
        net.SetDefaultBNAlgorithm(code);
        // The parameters are set as a whole structure, so they are read first and just one field
        // is changed.
        QUV_episParams params = net.GetEpisParams();
        // A path in a tree of n nodes has at most n - 1 arcs, so n + 1 iterations let a message of
        // loopy propagation cross the longest one with some to spare. With fewer, distant evidence
        // might not reach every node and the exact comparison could fail.
        params.proplen = n + 1;
        ASSERT_EQ(net.SetEPISParams(params), 0);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        ExpectExact(net, tolerance);
    }
}

// Random polytrees with one or two controlled nodes, observations drawn under those interventions and
// sometimes likelihoods: the algorithm gives the posteriors of the network in which each controlled
// node has lost its incoming arcs.
void ControlledPolytreeRounds(int code) {
    std::mt19937 rng(2929);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 2 + static_cast<int>(rng() % 12);
        MakeRandomPolytree(net, rng, n, 3);
        // One or two draws. Both may hit the same node, and the evidence check below then keeps
        // its first controlled value, so a round with two draws can end with a single controlled
        // node.
        for (int i = 1 + static_cast<int>(rng() % 2); i > 0; --i) {
            const int h = static_cast<int>(rng() % n);
            auto& value = dynamic_cast<QUV_beliefVector&>(ValOf(net, h));
            const int outcome = static_cast<int>(rng() % DefOf(net, h).GetNumberOfOutcomes());
            if (!value.HasEvidence()) {
                ASSERT_EQ(value.SetControlledValue(outcome), 0);
            }
        }
        // The controlled values have to be in place before sampling. Observations drawn from the
        // network without them could have probability 0 once the incoming arcs are cut.
        const std::vector<int> sample = ForwardSample(net, rng);
        for (int h = 0; h < n; ++h) {
            // About one in four of the nodes still free is observed. A controlled node is passed
            // over, since it already has its outcome.
            if (ValOf(net, h).HasEvidence() || rng() % 4 != 0) continue;
            ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0) << "node " << h;
        }
        // Every third round gives likelihoods to the first node without evidence, and the break
        // stops after that one. If all nodes have evidence, the round runs without likelihoods.
        if (round % 3 == 0) {
            for (int h = 0; h < n; ++h) {
                if (ValOf(net, h).HasEvidence()) continue;
                std::vector<double> likelihoods(DefOf(net, h).GetNumberOfOutcomes(), 0.5);
                likelihoods[0] = 0.9;
                ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(likelihoods), 0);
                break;
            }
        }
        net.SetDefaultBNAlgorithm(code);
        QUV_episParams params = net.GetEpisParams();
        params.proplen = n + 1;
        ASSERT_EQ(net.SetEPISParams(params), 0);
        net.InvalidateAllValues();
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        ExpectExact(net, 1e-9);
    }
}

}  // namespace

TEST(Pearl, RandomPolytreesEqualEnumeration) { RandomPolytreeRounds(2, 1e-9); }

TEST(Pearl, ControlledNodesAreCutFromTheirParents) { ControlledPolytreeRounds(2); }

// A -> B -> C with B controlled at b1: A keeps its prior, which P(A | B = b1) = (0.0508, 0.9492) is not,
// and C takes its row under b1 (or its posterior given an observation below).
TEST(Pearl, ControlledMiddleOfAChain) {
    // The value -1 leaves D unobserved, while 0 enters D = 0, which must change C but not A.
    for (const int observed : {-1, 0}) {
        SCOPED_TRACE(observed);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        const int c = AddCpt(net, "C", 2, {b}, {0.7, 0.3, 0.1, 0.9});
        const int d = AddCpt(net, "D", 2, {c}, {0.6, 0.4, 0.5, 0.5});
        ASSERT_EQ(dynamic_cast<QUV_beliefVector&>(ValOf(net, b)).SetControlledValue(1), 0);
        if (observed >= 0) {
            ASSERT_EQ(ValOf(net, d).SetEvidence(observed), 0);
        }
        net.SetDefaultBNAlgorithm(2);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        // Conditioning on B = 1 would give A = 0 the share 0.3 · 0.1 / (0.03 + 0.56) = 0.0508.
        // Control cuts A -> B, so A stays at 0.3 even when D is observed below B.
        EXPECT_NEAR(BeliefsOf(net, a)[0], 0.3, 1e-12);
        EXPECT_EQ(BeliefsOf(net, b), (std::vector<double>{0.0, 1.0}));
        // The row of C under b1 is (0.1, 0.9). D = 0 weighs its states by 0.6 and 0.5, which gives
        // 0.06 / (0.06 + 0.45), about 0.118.
        const double c0 = observed < 0 ? 0.1 : 0.1 * 0.6 / (0.1 * 0.6 + 0.9 * 0.5);
        EXPECT_NEAR(BeliefsOf(net, c)[0], c0, 1e-12);
        ExpectExact(net, 1e-12);
    }
}

// Equation nodes take part through their discretized tables, as in the join tree: one state per
// interval, observed as the interval that holds their value, and no dimension for a parent an
// equation holds fixed. Both algorithms read the same cached tables, so they agree to rounding.
TEST(Pearl, EquationNodesGiveTheJoinTreeBeliefs) {
    struct Case {
        const char* name;
        int observedC;     // -1: none
        double valueE;     // NaN: none
        double valueF;
        int observedA;
    };
    // NaN marks an absent value because any ordinary number, including the negative ones below,
    // could be a real observation. It has to be tested with isnan, as NaN does not compare equal
    // even to itself.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"a discrete child of an equation", 1, none, none, -1},
        {"an equation leaf", -1, none, 1.5, -1},
        {"an equation in the middle and its discrete child", 0, 2.0, none, -1},
        {"a discrete root and an equation leaf", -1, none, -3.0, 1},
        {"every node but the discrete root", 1, -0.5, 4.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        net.SetRandomSeed(5);
        ASSERT_EQ(net.SetDiscretizationSampleCount(2000), 0);
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        const int e = net.AddNode(QUV_TYPE_EQUATION, "E");
        auto& eq = static_cast<QUV_equation&>(DefOf(net, e));
        ASSERT_EQ(eq.SetEquation("E = A + Normal(0, 1)"), 0);
        // Two intervals, from -5 to 0.5 and from 0.5 to 5, give E two states. That is why the
        // table of C below has two rows: (0.9, 0.1) for the lower interval and (0.2, 0.8) for the
        // upper.
        ASSERT_EQ(eq.SetDiscIntervals({{"lo", 0.5}, {"hi", 5}}, -5, 5), 0);
        const int child = AddCpt(net, "C", 2, {e}, {0.9, 0.1, 0.2, 0.8});
        const int f = net.AddNode(QUV_TYPE_EQUATION, "F");
        ASSERT_EQ(static_cast<QUV_equation&>(DefOf(net, f)).SetEquation("F = 2*E + Normal(0, 1)"), 0);
        // With E within -5 and 5, the mean 2*E lies within -10 and 10, so these bounds leave ten
        // standard deviations of noise on either side.
        ASSERT_EQ(static_cast<QUV_equation&>(DefOf(net, f)).SetBounds(-20, 20), 0);
        if (c.observedC >= 0) {
            ASSERT_EQ(ValOf(net, child).SetEvidence(c.observedC), 0);
        }
        if (!std::isnan(c.valueE)) {
            ASSERT_EQ(ValOf(net, e).SetContEvidence(c.valueE), 0);
        }
        if (!std::isnan(c.valueF)) {
            ASSERT_EQ(ValOf(net, f).SetContEvidence(c.valueF), 0);
        }
        if (c.observedA >= 0) {
            ASSERT_EQ(ValOf(net, a).SetEvidence(c.observedA), 0);
        }

        net.SetDefaultBNAlgorithm(0);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        // The join tree beliefs are copied out because the second update writes to the same node
        // values.
        std::vector<std::vector<double>> exact;
        for (int h : {a, e, child, f}) {
            const QUV_doubleMatrix* m = ValOf(net, h).GetMatrix();
            exact.emplace_back(m->GetData(), m->GetData() + m->GetSize());
        }
        net.SetDefaultBNAlgorithm(2);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        int i = 0;
        for (int h : {a, e, child, f}) {
            // The index advances before observed nodes are skipped. Since exact has an entry for
            // every node, moving the increment below the skip would compare later nodes with the
            // wrong beliefs.
            const std::vector<double>& expected = exact[static_cast<size_t>(i++)];
            if (ValOf(net, h).HasEvidence()) continue;
            const QUV_doubleMatrix* m = ValOf(net, h).GetMatrix();
            ASSERT_EQ(m->GetSize(), static_cast<int>(expected.size())) << "node " << h;
            for (int k = 0; k < m->GetSize(); ++k) EXPECT_NEAR(m->ValueAt(k), expected[static_cast<size_t>(k)], 1e-12) << "node " << h;
        }
        // An observed equation node holds the indicator of the interval of its value.
        if (!std::isnan(c.valueE)) {
            const QUV_doubleMatrix* m = ValOf(net, e).GetMatrix();
            ASSERT_EQ(m->GetSize(), 2);
            // The value 2.0 lies above 0.5 and falls in interval 1, while -0.5 falls in interval
            // 0.
            EXPECT_EQ(m->ValueAt(eq.ValueToInterval(c.valueE)), 1.0);
        }
    }
}

TEST(Lbp, ExactOnPolytreesOncePropagationExceedsTheDiameter) { RandomPolytreeRounds(9, 1e-9); }

TEST(Pearl, EvidenceOnBothSidesOfAMultiParentNode) {
    // 0 -> 2, 0 -> 3, 1 -> 3 with evidence on 3 and 2: node 1 hears about node 2 only through 0 and 3.
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {}, {0.6, 0.4});
    const int c = AddCpt(net, "C", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    const int d = AddCpt(net, "D", 2, {a, b}, {0.95, 0.05, 0.4, 0.6, 0.3, 0.7, 0.1, 0.9});
    ASSERT_EQ(ValOf(net, d).SetEvidence(0), 0);
    ASSERT_EQ(ValOf(net, c).SetEvidence(1), 0);
    net.SetDefaultBNAlgorithm(2);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // Observing C = 1 multiplies the weights of A from (0.3, 0.7) to (0.03, 0.56). With D = 0, B =
    // 0 then weighs 0.6 · (0.03 · 0.95 + 0.56 · 0.3) = 0.1179 against 0.0272 for B = 1, a belief
    // of about 0.813. Without the observation of C it would be about 0.796, so a message lost
    // between the two sides shows up here.
    ExpectExact(net, 1e-12);
    EXPECT_EQ(BeliefsOf(net, c), (std::vector<double>{0.0, 1.0}));
    (void)b;
}

TEST(Pearl, LoopyNetworkIsRefusedUnchanged) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    const int c = AddCpt(net, "C", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    // The second parent of D closes the loop A, B, D, C once arc directions are ignored.
    AddCpt(net, "D", 2, {b, c}, {0.9, 0.1, 0.5, 0.5, 0.5, 0.5, 0.1, 0.9});
    net.SetDefaultBNAlgorithm(0);
    // The join tree handles the loop and leaves valid beliefs, which the refused update below must
    // not touch.
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const std::vector<double> before = BeliefsOf(net, 3);
    net.SetDefaultBNAlgorithm(2);
    // Clearing the log ensures that the last message comes from the refused update.
    net.GetLogger().Clear();
    EXPECT_EQ(net.UpdateBeliefs(), -1);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "PolyTree algorithm can not be applied to this network, because it is not singly connected.");
    EXPECT_EQ(BeliefsOf(net, 3), before);
}

TEST(Pearl, ContradictoryEvidenceFails) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    // Both rows put all mass on B = 0, so observing B = 1 has probability 0 whatever A is.
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    net.SetDefaultBNAlgorithm(2);
    EXPECT_EQ(net.UpdateBeliefs(), -43);
    // A has no evidence of its own, so nothing supports a belief for it after the failure. An
    // observed node behaves differently, as the next test shows.
    EXPECT_FALSE(ValOf(net, a).IsValid());
}

// C -> A, C -> B, B certain of 0: A = 0 observed and likelihoods (0, 1) on B cannot happen together.
// The refusal leaves A's value its outcome, valid, as every update after it does.
TEST(Pearl, AnObservedNodeStaysValidThroughARefusal) {
    QUV_network net;
    const int c = AddCpt(net, "C", 2, {}, {0.4, 0.6});
    const int a = AddCpt(net, "A", 2, {c}, {0.7, 0.3, 0.2, 0.8});
    const int b = AddCpt(net, "B", 2, {c}, {1.0, 0.0, 1.0, 0.0});
    net.SetDefaultBNAlgorithm(2);
    ASSERT_EQ(ValOf(net, a).SetEvidence(0), 0);
    ASSERT_EQ(ValOf(net, b).SetVirtualEvidence({0.0, 1.0}), 0);
    EXPECT_EQ(net.UpdateBeliefs(), -43);
    EXPECT_TRUE(ValOf(net, a).IsValid());
    EXPECT_EQ(BeliefsOf(net, a), (std::vector<double>{1.0, 0.0}));
    // Without the likelihoods the remaining evidence A = 0 is possible, with probability 0.4 · 0.7
    // + 0.6 · 0.2 = 0.4, so both algorithms must now succeed from the state the refusal left.
    ASSERT_EQ(ValOf(net, b).ClearEvidence(), 0);
    for (int code : {0, 2}) {
        net.SetDefaultBNAlgorithm(code);
        ASSERT_EQ(net.UpdateBeliefs(), 0) << code;
        EXPECT_TRUE(ValOf(net, a).IsValid()) << code;
        EXPECT_EQ(BeliefsOf(net, a), (std::vector<double>{1.0, 0.0})) << code;
    }
}

TEST(Pearl, LongChainUpdates) {
    QUV_network net;
    // At this length, a pass that recursed once per node would nest 100000 calls deep.
    const int n = 100000;
    int previous = AddCpt(net, "c0", 2, {}, {0.3, 0.7});
    for (int i = 1; i < n; ++i) {
        const std::string id = "c" + std::to_string(i);
        previous = AddCpt(net, id.c_str(), 2, {previous}, {0.9, 0.1, 0.2, 0.8});
    }
    ASSERT_EQ(ValOf(net, n - 1).SetEvidence(0), 0);
    net.SetDefaultBNAlgorithm(2);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // The chain forgets its start: far from the root every node sits at the stationary distribution
    // (2/3, 1/3); next to the evidence the posterior leans towards the observed outcome.
    EXPECT_NEAR(BeliefsOf(net, n / 2)[0], 2.0 / 3.0, 1e-9);
    // The evidence is too far away to matter: each arc shrinks a difference by the factor 0.9 -
    // 0.2 = 0.7, and 0.7 to the power 99999 is far below the tolerance.
    EXPECT_NEAR(BeliefsOf(net, 0)[0], 0.3, 1e-9);
    // One arc from the evidence the belief is about (2/3 · 0.9) / (2/3 · 0.9 + 1/3 · 0.2) = 0.9.
    EXPECT_GT(BeliefsOf(net, n - 2)[0], 2.0 / 3.0);
}

TEST(Lbp, ChainWithOneIteration) {
    QUV_network net;
    AddCpt(net, "A", 2, {}, {0.3, 0.7});
    AddCpt(net, "B", 2, {0}, {0.9, 0.1, 0.2, 0.8});
    AddCpt(net, "C", 2, {1}, {0.7, 0.3, 0.1, 0.9});
    QUV_episParams params = net.GetEpisParams();
    params.proplen = 1;
    ASSERT_EQ(net.SetEPISParams(params), 0);
    net.SetDefaultBNAlgorithm(9);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // These are not the exact marginals. After one iteration B has still used a uniform message
    // from A instead of its prior: 0.5 · 0.9 + 0.5 · 0.2 = 0.55, where the exact value is 0.41. C
    // likewise gets 0.5 · 0.7 + 0.5 · 0.1 = 0.4 instead of 0.346.
    const std::vector<std::vector<double>> expected = {{0.3, 0.7}, {0.55, 0.45}, {0.4, 0.6}};
    for (int h = 0; h < 3; ++h) {
        const std::vector<double> b = BeliefsOf(net, h);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(b[k], expected[h][k], 1e-12) << h;
    }
}

TEST(Lbp, VanishingBeliefFails) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0});
    // Equal rows make C = 0 uninformative about B, so the contradiction lies in B alone: its table
    // allows just state 0 and its likelihoods just state 1.
    const int c = AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.5, 0.5});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
    ASSERT_EQ(ValOf(net, b).SetVirtualEvidence({0.0, 1.0}), 0);
    net.SetDefaultBNAlgorithm(9);
    net.GetLogger().Clear();
    // Loopy propagation reports the vanished belief with the code and message of the samplers, not
    // with the -43 that the polytree algorithm returns for contradictory evidence.
    EXPECT_EQ(net.UpdateBeliefs(), -5);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "No useful samples have been generated for some of nodes.");
    EXPECT_FALSE(ValOf(net, a).IsValid());
}
