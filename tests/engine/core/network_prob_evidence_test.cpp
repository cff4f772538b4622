// The probability of evidence with controlled values: every method (the product of table entries, the
// join tree, the chain rule over each belief-updating algorithm, the most probable explanation's P(e))
// against enumeration of the network in which each controlled node has lost its incoming arcs and is
// certain of its controlled outcome.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "definitions/belief_vector.h"
#include "inference/bn_fixture.h"

using namespace tolva_test;

namespace {

QUV_beliefVector& BeliefsValue(QUV_network& net, int h) {
    return *dynamic_cast<QUV_beliefVector*>(net.GetNode(h)->GetValue());
}

// P(e) by one method, or -1 when it produced none.
using Method = std::function<double(QUV_network&)>;

double ByCalc(QUV_network& net) {
    double p = -1.0;
    return net.CalcProbEvidence(p) == 0 ? p : -1.0;
}

double ByJoinTree(QUV_network& net) {
    double p = -1.0;
    return net.ProbEvidenceByJoinTree(p) ? p : -1.0;
}

Method ByChainRule(int code) {
    return [code](QUV_network& net) {
        const int saved = net.GetDefaultBNAlgorithm();
        net.SetDefaultBNAlgorithm(code);
        double p = -1.0;
        const bool ok = net.ProbEvidenceByChainRule(p);
        net.SetDefaultBNAlgorithm(saved);
        return ok ? p : -1.0;
    };
}

double ByMostProbableExplanation(QUV_network& net) {
    std::vector<std::pair<int, int>> out;
    double pm = 0.0, pe = -1.0;
    return net.CalcMostProbableExplanation(out, pm, pe, 1, nullptr) == 0 ? pe : -1.0;
}

struct NamedMethod {
    const char* name;
    Method method;
    bool needsPolytree;
    // The chain rule has no outcome to condition likelihoods on and refuses them.
    bool hardEvidenceOnly;
};

// Exact methods: the chain rule runs over every exact algorithm, loopy propagation included (exact on
// a polytree once its propagation length exceeds the diameter).
const std::vector<NamedMethod>& ExactMethods() {
    static const std::vector<NamedMethod> methods = {
        {"CalcProbEvidence", ByCalc, false, false},
        {"join tree", ByJoinTree, false, false},
        {"chain rule, LAURITZEN", ByChainRule(0), false, true},
        {"chain rule, PEARL", ByChainRule(2), true, true},
        {"chain rule, LBP", ByChainRule(9), true, true},
        {"chain rule, clique potentials", ByChainRule(10), false, true},
        {"chain rule, relevance decomposition", ByChainRule(11), false, true},
        {"most probable explanation", ByMostProbableExplanation, false, false},
    };
    return methods;
}

// A -> B -> C, A (0.3, 0.7), B rows (0.9, 0.1 | 0.2, 0.8), C rows (0.7, 0.3 | 0.1, 0.9).
void MakeChain(QUV_network& net) {
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    AddCpt(net, "C", 2, {b}, {0.7, 0.3, 0.1, 0.9});
}

// Each controlled node gets a random outcome that the network accepts (one whose table column is not
// all zero under the controlled parents).
void ControlSome(QUV_network& net, std::mt19937& rng, int count) {
    const int n = net.GetLastNode() + 1;
    for (int i = 0; i < count; ++i) {
        const int h = static_cast<int>(rng() % n);
        if (ValOf(net, h).HasEvidence()) continue;
        const int k = DefOf(net, h).GetNumberOfOutcomes();
        const int first = static_cast<int>(rng() % k);
        bool set = false;
        for (int j = 0; j < k && !set; ++j) {
            set = BeliefsValue(net, h).SetControlledValue((first + j) % k) == 0;
        }
        ASSERT_TRUE(set) << "node " << h;
        ASSERT_TRUE(ValOf(net, h).IsControlled()) << "node " << h;
    }
}

// Observes other nodes at a sample of the network under its interventions, enters and withdraws one
// more observation (which derives the propagated evidence again from all evidence held), and may give
// a free node likelihoods.
void ObserveAroundInterventions(QUV_network& net, std::mt19937& rng, bool likelihoods) {
    const int n = net.GetLastNode() + 1;
    const std::vector<int> sample = ForwardSample(net, rng);
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).HasEvidence() || rng() % 3 != 0) continue;
        ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0) << "node " << h;
    }
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).HasEvidence()) continue;
        ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0) << "node " << h;
        ASSERT_EQ(ValOf(net, h).ClearEvidence(), 0);
        break;
    }
    if (!likelihoods) return;
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).HasEvidence()) continue;
        std::vector<double> l(DefOf(net, h).GetNumberOfOutcomes(), 0.4);
        l[rng() % l.size()] = 0.95;
        ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(l), 0);
        break;
    }
}

bool IsProductCase(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeVal& v = ValOf(net, h);
        if (v.HasEvidence() && !v.IsControlled() && !net.GetNode(h)->HasFamilyEvidence()) return false;
    }
    return !net.HoldsVirtualEvidence();
}

}  // namespace

// The network of the report: with B controlled, P(e) no longer depends on B's table, and A keeps its
// prior whatever B is set to.
TEST(ProbEvidenceControlled, ChainWithAControlledMiddleNode) {
    struct Case {
        const char* name;
        int a, c;  // observed outcome, -1 for none
        double expected;
    };
    const std::vector<Case> cases = {
        {"B alone", -1, -1, 1.0},
        {"and C = c0", -1, 0, 0.1},
        {"and A = a0", 0, -1, 0.3},
        {"and A = a1, C = c1", 1, 1, 0.7 * 0.9},
    };
    for (const bool firstRowChanged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (firstRowChanged ? ", B's first row changed" : ""));
            QUV_network net;
            MakeChain(net);
            if (firstRowChanged) {
                ASSERT_EQ(DefOf(net, 1).SetDefinitionVector({0.5, 0.5, 0.2, 0.8}), 0);
            }
            if (c.a >= 0) {
                ASSERT_EQ(ValOf(net, 0).SetEvidence(c.a), 0);
            }
            ASSERT_EQ(BeliefsValue(net, 1).SetControlledValue(1), 0);
            if (c.c >= 0) {
                ASSERT_EQ(ValOf(net, 2).SetEvidence(c.c), 0);
            }
            for (const NamedMethod& m : ExactMethods()) {
                EXPECT_NEAR(m.method(net), c.expected, 1e-12) << m.name;
                EXPECT_TRUE(ValOf(net, 1).IsControlled()) << m.name;
                EXPECT_EQ(ValOf(net, 1).GetEvidence(), 1) << m.name;
            }
            std::vector<std::pair<int, int>> out;
            double pm = 0.0, pe = 0.0;
            ASSERT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 1, nullptr), 0);
            if (c.a < 0) {
                // A is explained by its prior alone; a free C by its row under B = b1.
                ASSERT_FALSE(out.empty());
                EXPECT_EQ(out[0], std::make_pair(0, 1));
                EXPECT_NEAR(pm, c.c < 0 ? 0.7 * 0.9 : 0.7, 1e-12);
            }
        }
    }
}

// Random small networks, some with deterministic rows, with controlled nodes, observations around
// them and sometimes likelihoods: every exact method gives the enumerated P(e), and LAURITZEN (and
// PEARL on a polytree) the enumerated posteriors.
TEST(ProbEvidenceControlled, RandomNetworksAgreeWithTheMutilatedNetwork) {
    std::mt19937 rng(29290);
    int joinTreeRounds = 0;
    int productRounds = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 2 + static_cast<int>(rng() % 7);
        MakeRandomNetwork(net, rng, n, 3, round % 3 == 0 ? 0.3 : 0.0);
        ASSERT_NO_FATAL_FAILURE(ControlSome(net, rng, 1 + static_cast<int>(rng() % 2)));
        ASSERT_NO_FATAL_FAILURE(ObserveAroundInterventions(net, rng, round % 4 == 3));
        const BruteForce truth = Enumerate(net);
        ASSERT_GT(truth.probEvidence, 0.0);
        (IsProductCase(net) ? productRounds : joinTreeRounds) += 1;

        const bool polytree = net.IsSinglyConnected();
        const bool likelihoods = net.HoldsVirtualEvidence();
        QUV_episParams params = net.GetEpisParams();
        params.proplen = n + 1;
        ASSERT_EQ(net.SetEPISParams(params), 0);
        for (const NamedMethod& m : ExactMethods()) {
            if ((m.needsPolytree && !polytree) || (m.hardEvidenceOnly && likelihoods)) continue;
            EXPECT_NEAR(m.method(net), truth.probEvidence, 1e-9 * truth.probEvidence) << m.name;
        }
        for (const int code : {0, 2}) {
            if (code == 2 && !polytree) continue;
            SCOPED_TRACE("beliefs, code " + std::to_string(code));
            net.SetDefaultBNAlgorithm(code);
            net.InvalidateAllValues();
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            ExpectBeliefsNear(net, truth, 1e-9);
        }
        net.SetDefaultBNAlgorithm(0);
    }
    // Both the product of table entries and the join tree were exercised.
    EXPECT_GT(productRounds, 5);
    EXPECT_GT(joinTreeRounds, 5);
}

// The samplers' estimate of P(e): the chain rule over a sampling algorithm, within sampling error.
TEST(ProbEvidenceControlled, SamplersEstimateOfTheMutilatedNetwork) {
    std::mt19937 rng(5151);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeRandomNetwork(net, rng, 8, 3, 0.0);
        ASSERT_NO_FATAL_FAILURE(ControlSome(net, rng, 2));
        ASSERT_NO_FATAL_FAILURE(ObserveAroundInterventions(net, rng, false));
        const BruteForce truth = Enumerate(net);
        net.SetSampleCount(40000);
        net.SetRandomSeed(round + 1);
        for (const int code : {1, 3, 4, 5, 6, 7, 8}) {
            const double p = ByChainRule(code)(net);
            EXPECT_NEAR(p, truth.probEvidence, 0.05 * truth.probEvidence) << "code " << code;
        }
    }
}
