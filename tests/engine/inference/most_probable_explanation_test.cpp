// The most probable explanation against brute-force enumeration of argmax P(x, e) on small random
// networks of several shapes, under several kinds of evidence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "definitions/belief_vector.h"
#include "inference/annealed_map.h"

using namespace tolva_test;

namespace {

// P(m, e) for every joint state m of the nodes without evidence (entered or propagated), in the
// network with every controlled node's incoming arcs cut (its table replaced by its fixed outcome);
// virtual evidence weighs each configuration by its likelihood.
struct Explanation {
    std::vector<int> mapNodes;
    std::vector<int> radix;
    std::vector<double> joint;  // by mixed-radix code of the MAP nodes' states, first node fastest
    double probEvidence = 0.0;
    double best = 0.0;

    double JointOf(const std::vector<std::pair<int, int>>& pairs) const {
        size_t code = 0, scale = 1;
        for (size_t i = 0; i < pairs.size(); ++i) {
            code += static_cast<size_t>(pairs[i].second) * scale;
            scale *= static_cast<size_t>(radix[i]);
        }
        return joint[code];
    }
};

Explanation Explain(QUV_network& net) {
    const int n = net.GetLastNode() + 1;
    Explanation out;
    std::vector<int> outcomes(n), state(n, 0), free, position(n, -1);
    std::vector<char> cut(n, 0);
    std::vector<std::vector<double>> likelihoods(n);
    for (int h = 0; h < n; ++h) {
        const QUV_nodeVal& v = ValOf(net, h);
        outcomes[h] = DefOf(net, h).GetNumberOfOutcomes();
        if (!v.HasEvidence()) {
            position[h] = static_cast<int>(out.mapNodes.size());
            out.mapNodes.push_back(h);
            out.radix.push_back(outcomes[h]);
        }
        if (v.IsFlagSet(QUV_VALUE_EVIDENCE)) {
            state[h] = v.GetEvidence();
        } else {
            free.push_back(h);
        }
        cut[h] = v.IsFlagSet(QUV_VALUE_CONTROLLED) ? 1 : 0;
        if (v.IsFlagSet(QUV_VALUE_VIRTUAL)) v.GetVirtualEvidence(likelihoods[h]);
    }
    size_t codes = 1;
    for (int r : out.radix) codes *= static_cast<size_t>(r);
    out.joint.assign(codes, 0.0);
    while (true) {
        double p = 1.0;
        size_t code = 0, scale = 1;
        for (int h = 0; h < n; ++h) {
            if (!cut[h]) {
                int index = 0;
                for (int parent : net.GetNode(h)->GetParents()) index = index * outcomes[parent] + state[parent];
                p *= DefOf(net, h).GetTable()->ValueAt(index * outcomes[h] + state[h]);
            }
            if (!likelihoods[h].empty()) p *= likelihoods[h][state[h]];
            if (position[h] >= 0) {
                code += static_cast<size_t>(state[h]) * scale;
                scale *= static_cast<size_t>(outcomes[h]);
            }
        }
        out.joint[code] += p;
        out.probEvidence += p;
        size_t k = 0;
        for (; k < free.size(); ++k) {
            if (++state[free[k]] < outcomes[free[k]]) break;
            state[free[k]] = 0;
        }
        if (k == free.size()) break;
    }
    out.best = *std::max_element(out.joint.begin(), out.joint.end());
    return out;
}

void AddNoisyMaxNetwork(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    std::vector<int> roots;
    for (int i = 0; i < 5; ++i) {
        const double p = unit(rng);
        roots.push_back(AddCpt(net, ("r" + std::to_string(i)).c_str(), 2, {}, {p, 1.0 - p}));
    }
    const int y = net.AddNode(QUV_TYPE_NOISY_MAX, "y");
    ASSERT_GE(y, 0);
    for (int r : roots) ASSERT_EQ(net.AddArc(r, y), 0);
    // Per parent: the row of its active outcome, then the row of its distinguished one; the leak last.
    std::vector<double> parameters;
    for (size_t i = 0; i <= roots.size(); ++i) {
        const double p = unit(rng);
        parameters.insert(parameters.end(), {p, 1.0 - p});
        if (i < roots.size()) parameters.insert(parameters.end(), {0.0, 1.0});
    }
    ASSERT_EQ(DefOf(net, y).SetDefinitionVector(parameters), 0);
    const double a = unit(rng), b = unit(rng), c = unit(rng), d = unit(rng);
    AddCpt(net, "z", 2, {y, roots[0]}, {a, 1 - a, b, 1 - b, c, 1 - c, d, 1 - d});
    // The decomposed form has auxiliary nodes of its own: the explanation must not maximise over them.
    net.SetNoisyMaxDecomposition(true);
    net.SetNoisyMaxDecompositionLimit(2);
}

// Binary nodes whose rows come from a few coarse distributions, deterministic ones among them: equal
// joint probabilities are common.
void AddCoarseNetwork(QUV_network& net, std::mt19937& rng, int n) {
    const std::vector<std::vector<double>> rows = {{0.5, 0.5}, {0.25, 0.75}, {0.75, 0.25}, {1.0, 0.0}, {0.0, 1.0}};
    for (int i = 0; i < n; ++i) {
        std::vector<int> parents;
        for (int p = 0; p < i && parents.size() < 2; ++p) {
            if (rng() % 3 == 0) parents.push_back(p);
        }
        std::vector<double> values;
        for (size_t r = 0; r < (size_t{1} << parents.size()); ++r) {
            const auto& row = rows[rng() % (i == 0 ? 3 : rows.size())];
            values.insert(values.end(), row.begin(), row.end());
        }
        AddCpt(net, ("t" + std::to_string(i)).c_str(), 2, parents, values);
    }
}

enum class Shape { kDag, kDagWithZeros, kForest, kPolytree, kNoisyMax, kCoarse };
enum class Evidence { kNone, kLeaf, kSome, kVirtual, kControlled, kTargets };

struct Case {
    const char* name;
    Shape shape;
    Evidence evidence;
    int rounds;
};

void MakeShape(QUV_network& net, std::mt19937& rng, Shape shape) {
    const int n = 4 + static_cast<int>(rng() % 5);
    switch (shape) {
        case Shape::kDag: MakeRandomNetwork(net, rng, n, 2, 0.0); break;
        case Shape::kDagWithZeros: MakeRandomNetwork(net, rng, n, 3, 0.3); break;
        case Shape::kForest: MakeRandomNetwork(net, rng, n + 2, 1, 0.0); break;
        case Shape::kPolytree: MakeRandomPolytree(net, rng, n + 2, 2); break;
        case Shape::kNoisyMax: AddNoisyMaxNetwork(net, rng); break;
        case Shape::kCoarse: AddCoarseNetwork(net, rng, n + 2); break;
    }
}

void EnterEvidence(QUV_network& net, std::mt19937& rng, Evidence evidence) {
    const int n = net.GetLastNode() + 1;
    const std::vector<int> sample = ForwardSample(net, rng);
    switch (evidence) {
        case Evidence::kNone: break;
        case Evidence::kLeaf: ASSERT_EQ(ValOf(net, n - 1).SetEvidence(sample[n - 1]), 0); break;
        case Evidence::kSome: ObserveSomeOfSample(net, rng, sample); break;
        case Evidence::kVirtual: {
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            const int h = static_cast<int>(rng() % n);
            std::vector<double> likelihoods(DefOf(net, h).GetNumberOfOutcomes());
            for (double& x : likelihoods) x = 0.05 + 0.9 * unit(rng);
            ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(likelihoods), 0);
            if (h != n - 1) {
                ASSERT_EQ(ValOf(net, n - 1).SetEvidence(sample[n - 1]), 0);
            }
            break;
        }
        case Evidence::kControlled: {
            // An intervention on a node with parents, at an outcome its causes may make unlikely.
            // Without relevance, evidence that the intervention makes impossible is taken as well.
            if (rng() % 2 == 0) net.SetRelevance(false);
            int h = n - 1;
            while (h > 0 && net.GetNode(h)->GetParents().GetSize() == 0) --h;
            if (h == 0) break;
            const int outcomes = DefOf(net, h).GetNumberOfOutcomes();
            const int first = static_cast<int>(rng() % outcomes);
            int set = -1;
            for (int k = 0; k < outcomes && set != 0; ++k) {
                set = dynamic_cast<QUV_beliefVector&>(ValOf(net, h)).SetControlledValue((first + k) % outcomes);
            }
            ASSERT_EQ(set, 0);
            for (int k = 0; k < n; ++k) {
                if (k != h && rng() % 4 == 0 && !ValOf(net, k).HasEvidence()) ValOf(net, k).SetEvidence(sample[k]);
            }
            break;
        }
        case Evidence::kTargets:
            ObserveSomeOfSample(net, rng, sample);
            for (int k = 0; k < n; k += 3) ASSERT_EQ(net.SetTarget(k, true), 0);
            break;
    }
}

// What the caller can see of the evidence and the targets.
std::vector<int> Snapshot(QUV_network& net) {
    std::vector<int> s;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        s.push_back(ValOf(net, h).GetFlags() & ~QUV_VALUE_VALID);
        s.push_back(ValOf(net, h).HasEvidence() ? ValOf(net, h).GetEvidence() : -1);
        s.push_back(net.IsTarget(h));
    }
    return s;
}

}  // namespace

TEST(MostProbableExplanation, RandomNetworksAgreeWithEnumeration) {
    const std::vector<Case> cases = {
        {"dag, no evidence", Shape::kDag, Evidence::kNone, 15},
        {"dag, leaf observed", Shape::kDag, Evidence::kLeaf, 25},
        {"dag, some observed", Shape::kDag, Evidence::kSome, 25},
        {"dag with zeros, some observed", Shape::kDagWithZeros, Evidence::kSome, 40},
        {"dag with zeros, controlled", Shape::kDagWithZeros, Evidence::kControlled, 25},
        {"dag, controlled", Shape::kDag, Evidence::kControlled, 25},
        {"dag, virtual evidence", Shape::kDag, Evidence::kVirtual, 20},
        {"dag, targets set", Shape::kDag, Evidence::kTargets, 15},
        {"forest, some observed", Shape::kForest, Evidence::kSome, 15},
        {"polytree, some observed", Shape::kPolytree, Evidence::kSome, 15},
        {"noisy-MAX decomposed, leaf observed", Shape::kNoisyMax, Evidence::kLeaf, 10},
        {"noisy-MAX decomposed, some observed", Shape::kNoisyMax, Evidence::kSome, 10},
        {"coarse tables with ties, some observed", Shape::kCoarse, Evidence::kSome, 30},
    };
    std::mt19937 rng(2029);
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            QUV_network net;
            MakeShape(net, rng, c.shape);
            EnterEvidence(net, rng, c.evidence);
            // The network's own P(e) is what the explanation reports; computing it leaves the
            // evidence as it was, controlled values included.
            const Explanation truth = Explain(net);
            const std::vector<int> before = Snapshot(net);
            double networkEvidence = -1.0;
            const int evidenceStatus = net.CalcProbEvidence(networkEvidence, 0);
            EXPECT_EQ(Snapshot(net), before);

            std::vector<std::pair<int, int>> out;
            double pm = -1.0, pe = -1.0;
            const int status = net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr);
            EXPECT_EQ(Snapshot(net), before);
            if (truth.probEvidence == 0.0) {
                EXPECT_EQ(status, -43);
                EXPECT_TRUE(out.empty());
                continue;
            }
            ASSERT_EQ(evidenceStatus, 0);
            ASSERT_EQ(status, 0);
            std::vector<int> nodes;
            for (const auto& pair : out) nodes.push_back(pair.first);
            ASSERT_EQ(nodes, truth.mapNodes);
            // A most probable state: with equal maxima any of them, so the check is on probabilities.
            EXPECT_GE(truth.JointOf(out), truth.best * (1.0 - 1e-9));
            EXPECT_NEAR(pm, truth.best / truth.probEvidence, 1e-9 * pm);
            EXPECT_EQ(pe, networkEvidence);
            EXPECT_NEAR(pe, truth.probEvidence, 1e-12 * pe);

            std::vector<std::pair<int, int>> again;
            double pm2 = -1.0, pe2 = -1.0;
            ASSERT_EQ(net.CalcMostProbableExplanation(again, pm2, pe2, 0, nullptr), 0);
            EXPECT_EQ(again, out);
            EXPECT_EQ(pm2, pm);
        }
    }
}

// A -> B -> C with B controlled at 1 and C observed at 0. The intervention leaves A at its prior
// whatever B's rows say, both when the join tree answers and when the search does.
TEST(MostProbableExplanation, ControlledValueIsAnIntervention) {
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "join tree");
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        const int c = AddCpt(net, "C", 2, {b}, {0.7, 0.3, 0.1, 0.9});
        ASSERT_EQ(dynamic_cast<QUV_beliefVector&>(ValOf(net, b)).SetControlledValue(1), 0);
        ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
        std::vector<std::pair<int, int>> out;
        double pm = 0.0, pe = 0.0;
        ASSERT_EQ(search ? net.SearchMostProbableExplanation(out, pm, pe, 0, nullptr)
                         : net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr),
                  0);
        EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{a, 1}}));
        EXPECT_NEAR(pm, 0.7, 1e-12);
        double networkEvidence = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(networkEvidence, 0), 0);
        EXPECT_EQ(pe, networkEvidence);
        EXPECT_TRUE(ValOf(net, b).IsFlagSet(QUV_VALUE_CONTROLLED));

        // Annealed MAP given the same pairs keeps the control.
        QUV_intArray nodes, states;
        nodes.Add(a);
        ASSERT_EQ(net.CalcAnnealedMap({{b, 1}, {c, 0}}, nodes, states, pm, pe, 5, nullptr), 0);
        EXPECT_EQ(states[0], 1);
        EXPECT_NEAR(pm, 0.7, 1e-12);
    }
}

// Where the join tree does not fit, the search answers; likelihoods on a node weigh its explanation
// there as they do in the exact answer. Networks of two nodes, so that the search's answer is the
// optimum, and likelihoods spread wide enough to change the explanation.
TEST(MostProbableExplanation, SearchWeighsVirtualEvidence) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int changed = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeRandomNetwork(net, rng, 2, 1, 0.0);
        const int h = static_cast<int>(rng() % 2);
        const Explanation prior = Explain(net);
        std::vector<double> likelihoods(DefOf(net, h).GetNumberOfOutcomes());
        for (double& x : likelihoods) x = 0.01 + 0.98 * unit(rng);
        ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(likelihoods), 0);
        const Explanation truth = Explain(net);
        std::vector<std::pair<int, int>> out;
        double pm = -1.0, pe = -1.0;
        ASSERT_EQ(net.SearchMostProbableExplanation(out, pm, pe, 1 + round, nullptr), 0);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_GE(truth.JointOf(out), truth.best * (1.0 - 1e-9));
        EXPECT_NEAR(pm, truth.best / truth.probEvidence, 1e-9);
        EXPECT_NEAR(pe, truth.probEvidence, 1e-12);
        EXPECT_TRUE(ValOf(net, h).IsFlagSet(QUV_VALUE_VIRTUAL));
        if (prior.JointOf(out) < prior.best * (1.0 - 1e-9)) ++changed;
    }
    // The likelihoods moved the explanation in enough rounds for the check to mean something.
    EXPECT_GE(changed, 5);
}

TEST(MostProbableExplanation, ImpossibleEvidenceFailsAndIsLogged) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 0.5, 0.5});
    AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.4, 0.6});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    std::vector<std::pair<int, int>> out;
    double pm = 0.25, pe = 0.5;
    EXPECT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), -43);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(pm, 0.25);
    EXPECT_EQ(pe, 0.5);
    ASSERT_GT(net.GetLogger().GetNumberOfEntries(), 0);
    EXPECT_EQ(net.GetLogger().GetLastCode(), -43);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "All potential entries are zeros for node A");
}

// A dynamic network is explained over every slice: as its unrolled network, in that network's handles,
// exactly (against enumeration of the unrolled joint) and by the search.
TEST(MostProbableExplanation, DynamicNetworkIsExplainedAsItsUnrolledNetwork) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.6, 0.4});
    const int e = AddCpt(net, "E", 2, {x}, {0.9, 0.1, 0.2, 0.8});
    const int y = AddCpt(net, "Y", 2, {x}, {0.3, 0.7, 0.8, 0.2});
    ASSERT_EQ(ValOf(net, e).SetEvidence(1), 0);
    // A plate node may only feed plate and terminal nodes: the children enter the plate first.
    ASSERT_EQ(net.SetTemporalType(e, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(y, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{0.7, 0.3, 0.4, 0.6}), 0);
    ASSERT_EQ(net.SetSliceCount(3), 0);
    ASSERT_EQ(ValOf(net, e).SetTemporalEvidence(1, 0), 0);
    ASSERT_EQ(ValOf(net, e).SetTemporalEvidence(2, 0), 0);
    QUV_network unrolled;
    std::vector<int> mapping;
    ASSERT_EQ(net.Unroll(unrolled, mapping), 0);
    const Explanation truth = Explain(unrolled);
    // X, Y and their copies in slices 1 and 2.
    ASSERT_EQ(truth.mapNodes.size(), 6u);
    double networkEvidence = -1.0;
    ASSERT_EQ(net.CalcProbEvidence(networkEvidence, 0), 0);
    EXPECT_NEAR(networkEvidence, truth.probEvidence, 1e-12);
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "join tree");
        std::vector<std::pair<int, int>> out;
        double pm = -1.0, pe = -1.0;
        ASSERT_EQ(search ? net.SearchMostProbableExplanation(out, pm, pe, 3, nullptr)
                         : net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr),
                  0);
        std::vector<int> nodes;
        for (const auto& pair : out) nodes.push_back(pair.first);
        EXPECT_EQ(nodes, truth.mapNodes);
        EXPECT_GE(truth.JointOf(out), truth.best * (1.0 - 1e-9));
        EXPECT_NEAR(pm, truth.best / truth.probEvidence, 1e-9);
        EXPECT_EQ(pe, networkEvidence);
    }
}

// Settings that only save work leave the explanation exact: a size limit on LAURITZEN's first attempt
// (which an update passes by relevance decomposition), the fallback switched off with it, each
// triangulation heuristic, noisy-MAX decomposition on or off. Each answer is the enumerated optimum,
// and the same from call to call.
TEST(MostProbableExplanation, SettingsThatOnlySaveWorkChangeNoExplanation) {
    const std::vector<std::vector<std::pair<const char*, const char*>>> settings = {
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "1"}},
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "20"}},
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "50"}},
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "-5"}},
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "20"}, {"QUV_REL_DECOMP_THRESHOLD", "1"}},
        {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "20"}, {"QUV_REL_DECOMP_DISABLE_FALLBACK", ""}},
        {{"QUV_TRIANG_HEUR", "2"}},
        {{"QUV_TRIANG_HEUR", "-3"}},
    };
    std::mt19937 rng(4117);
    for (int round = 0; round < 24; ++round) {
        QUV_network net;
        MakeShape(net, rng, round % 3 == 0 ? Shape::kNoisyMax : (round % 3 == 1 ? Shape::kDagWithZeros : Shape::kDag));
        EnterEvidence(net, rng, round % 2 == 0 ? Evidence::kSome : Evidence::kVirtual);
        const Explanation truth = Explain(net);
        if (truth.probEvidence == 0.0) continue;
        for (size_t i = 0; i <= settings.size(); ++i) {
            for (const bool decomposed : {false, true}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", setting " + std::to_string(i) +
                             (decomposed ? ", noisy-MAX decomposed" : ""));
                QUV_network copy(net);
                if (i < settings.size()) {
                    for (const auto& [name, value] : settings[i]) copy.GetUserProperties().AddProperty(name, value);
                }
                copy.SetNoisyMaxDecomposition(decomposed);
                copy.SetNoisyMaxDecompositionLimit(2);
                std::vector<std::pair<int, int>> out, again;
                double pm = -1.0, pe = -1.0, pm2 = -1.0, pe2 = -1.0;
                ASSERT_EQ(copy.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), 0);
                EXPECT_GE(truth.JointOf(out), truth.best * (1.0 - 1e-9));
                EXPECT_NEAR(pm, truth.best / truth.probEvidence, 1e-9 * pm);
                ASSERT_EQ(copy.CalcMostProbableExplanation(again, pm2, pe2, 0, nullptr), 0);
                EXPECT_EQ(again, out);
                EXPECT_EQ(pm2, pm);
            }
        }
    }
}

// Where only the search can answer, it does not draw its seed from the clock: two calls give one
// answer.
TEST(MostProbableExplanation, SearchWithoutSeedIsTheSameFromCallToCall) {
    std::mt19937 rng(515);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeRandomNetwork(net, rng, 16, 3, 0.0);
        ASSERT_EQ(ValOf(net, 15).SetEvidence(0), 0);
        std::vector<std::pair<int, int>> first, second;
        double pm = -1.0, pe = -1.0, pm2 = -1.0, pe2 = -1.0;
        ASSERT_EQ(net.SearchMostProbableExplanation(first, pm, pe, 0, nullptr), 0);
        ASSERT_EQ(net.SearchMostProbableExplanation(second, pm2, pe2, 0, nullptr), 0);
        EXPECT_EQ(first, second);
        EXPECT_EQ(pm, pm2);
    }
}

// The search weighs likelihoods through observed children of its own making; evidence it finds
// impossible is reported as belief updating reports it, naming the caller's nodes and none of those.
TEST(MostProbableExplanation, SearchNamesTheCallersNodes) {
    QUV_network net;
    const int x0 = AddCpt(net, "X0", 2, {}, {0.3, 0.7});
    const int x1 = AddCpt(net, "X1", 2, {x0}, {1.0, 0.0, 1.0, 0.0});
    AddCpt(net, "X2", 2, {x0}, {0.0, 1.0, 1.0, 0.0});
    ASSERT_EQ(ValOf(net, x0).SetVirtualEvidence(std::vector<double>{1.0, 0.0}), 0);
    ASSERT_EQ(ValOf(net, x1).SetVirtualEvidence(std::vector<double>{0.0, 1.0}), 0);
    auto messages = [](QUV_network& n, int from) {
        std::vector<std::string> out;
        for (int i = from; i < n.GetLogger().GetNumberOfEntries(); ++i) out.push_back(n.GetLogger().GetMessage(i));
        return out;
    };
    QUV_network updated(net);
    const int before = updated.GetLogger().GetNumberOfEntries();
    ASSERT_EQ(updated.UpdateBeliefs(), -43);
    const std::vector<std::string> expected = messages(updated, before);
    ASSERT_FALSE(expected.empty());
    for (const bool map : {false, true}) {
        SCOPED_TRACE(map ? "annealed MAP" : "explanation");
        QUV_network copy(net);
        const int logged = copy.GetLogger().GetNumberOfEntries();
        std::vector<std::pair<int, int>> out;
        QUV_intArray nodes, states;
        nodes.Add(2);
        double pm = -1.0, pe = -1.0;
        const int status = map ? copy.CalcAnnealedMap({}, nodes, states, pm, pe, 3, nullptr)
                               : copy.SearchMostProbableExplanation(out, pm, pe, 3, nullptr);
        EXPECT_EQ(status, -43);
        EXPECT_EQ(messages(copy, logged), expected);
    }
}
