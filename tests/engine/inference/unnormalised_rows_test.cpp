// Rows of probabilities that do not sum to 1. Every belief-updating algorithm, the probability of
// evidence (each of its methods), the most probable explanation, annealed MAP and both
// influence-diagram solvers read a row divided by its sum: each is checked against enumeration of a
// twin network whose rows were divided beforehand. A row whose sum cannot be divided by is refused at
// the update, naming the node and the row, and the definitions keep the values as they were set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "definitions/noisy_max.h"

using namespace tolva_test;

namespace {

struct Algorithm {
    int code;
    double tolerance;
    bool polytreeOnly;  // PEARL and loopy propagation are exact on singly connected networks only
};

// Exact ones to rounding; samplers to a tolerance that a row read at its raw scale breaks by far
// (the factors below move a row's mass by tenths).
const std::vector<Algorithm>& Algorithms() {
    static const std::vector<Algorithm> all = {
        {0, 1e-12, false}, {10, 1e-12, false}, {11, 1e-12, false}, {12, 1e-12, false}, {2, 1e-12, true},
        {9, 1e-10, true},  {1, 0.035, false},  {3, 0.035, false},  {4, 0.035, false},  {5, 0.035, false},
        {6, 0.035, false}, {7, 0.035, false},  {8, 0.035, false},
    };
    return all;
}

std::vector<double> TableOf(QUV_network& net, int h) {
    const QUV_doubleMatrix* t = DefOf(net, h).GetTable();
    return std::vector<double>(t->GetData(), t->GetData() + t->GetSize());
}

// Every row of every node multiplied by a factor of its own; a third of the rows keep their sum of 1,
// so a network mixes rows that need dividing with rows that do not, and nodes that need none.
void ScaleRows(QUV_network& net, std::mt19937& rng) {
    static const double factors[] = {1.0, 1.0, 1.0, 0.25, 0.5, 3.0, 7.5, 1e-9, 1e9, 1e-150, 1e150};
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        std::vector<double> values = TableOf(net, h);
        const int k = DefOf(net, h).GetNumberOfOutcomes();
        const bool keepNode = rng() % 4 == 0;
        for (size_t start = 0; start < values.size(); start += k) {
            const double f = keepNode ? 1.0 : factors[rng() % std::size(factors)];
            for (int j = 0; j < k; ++j) values[start + j] *= f;
        }
        ASSERT_EQ(DefOf(net, h).SetDefinitionVector(values), 0);
    }
}

// The joint probability of a complete configuration in a network of probability tables.
double JointOf(QUV_network& net, const std::vector<int>& state) {
    double p = 1.0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        int index = 0;
        for (int parent : net.GetNode(h)->GetParents()) {
            index = index * DefOf(net, parent).GetNumberOfOutcomes() + state[parent];
        }
        p *= DefOf(net, h).GetTable()->ValueAt(index * DefOf(net, h).GetNumberOfOutcomes() + state[h]);
    }
    return p;
}

// The most probable configuration's joint probability, over the configurations that agree with the
// evidence.
double BestJoint(QUV_network& net) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> state(n, 0), free;
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).HasEvidence()) {
            state[h] = ValOf(net, h).GetEvidence();
        } else {
            free.push_back(h);
        }
    }
    double best = 0.0;
    while (true) {
        best = std::max(best, JointOf(net, state));
        size_t k = 0;
        for (; k < free.size(); ++k) {
            if (++state[free[k]] < DefOf(net, free[k]).GetNumberOfOutcomes()) break;
            state[free[k]] = 0;
        }
        if (k == free.size()) return best;
    }
}

void ExpectRelative(double actual, double expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

}  // namespace

// The table of the shapes: random networks, some singly connected, with random row sums and
// evidence from a forward sample; every algorithm, P(e) by each method, the explanation and annealed
// MAP against enumeration of the twin whose rows sum to 1.
TEST(UnnormalisedRows, EveryAlgorithmReadsRowsDividedByTheirSums) {
    std::mt19937 rng(34034);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool polytree = round % 2 == 0;
        const int n = 4 + static_cast<int>(rng() % 5);
        QUV_network twin;
        if (polytree) {
            MakeRandomPolytree(twin, rng, n, 2);
        } else {
            MakeRandomNetwork(twin, rng, n, 3, round % 3 == 0 ? 0.25 : 0.0);
        }
        QUV_network net(twin);
        ScaleRows(net, rng);
        std::vector<std::vector<double>> stored;
        for (int h = 0; h < n; ++h) stored.push_back(TableOf(net, h));

        const std::vector<int> sample = ForwardSample(twin, rng);
        std::vector<std::pair<int, int>> evidence;
        for (int i = 0, count = 1 + static_cast<int>(rng() % 2); i < count; ++i) {
            const int h = static_cast<int>(rng() % n);
            if (ValOf(twin, h).HasEvidence()) continue;
            ASSERT_EQ(ValOf(twin, h).SetEvidence(sample[h]), 0);
            ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0);
            evidence.emplace_back(h, sample[h]);
        }
        const BruteForce truth = Enumerate(twin);
        ASSERT_GT(truth.probEvidence, 0.0);

        net.SetSampleCount(100000);
        net.SetRandomSeed(7 + round);
        QUV_episParams epis = net.GetEpisParams();
        epis.proplen = n + 1;  // loopy propagation settles on a polytree within n passes
        ASSERT_EQ(net.SetEPISParams(epis), 0);
        for (const Algorithm& a : Algorithms()) {
            if (a.polytreeOnly && !polytree) continue;
            SCOPED_TRACE("algorithm " + std::to_string(a.code));
            net.SetDefaultBNAlgorithm(a.code);
            net.InvalidateAllValues();
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            ExpectBeliefsNear(net, truth, a.tolerance);
        }

        // The chain rule and annealed MAP run belief updates of their own: exact ones here.
        net.SetDefaultBNAlgorithm(0);
        double p = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(p, 0), 0);
        ExpectRelative(p, truth.probEvidence, 1e-12, "P(e) by the join tree");
        ASSERT_EQ(net.CalcProbEvidence(p, 1), 0);
        ExpectRelative(p, truth.probEvidence, 1e-11, "P(e) by the chain rule");

        std::vector<std::pair<int, int>> out;
        double pm = -1.0, pe = -1.0;
        ASSERT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), 0);
        std::vector<int> state = sample;
        for (const auto& [h, s] : out) state[h] = s;
        const double best = BestJoint(twin);
        EXPECT_GE(JointOf(twin, state), best * (1.0 - 1e-9));
        ExpectRelative(pm, best / truth.probEvidence, 1e-9, "P(m | e) of the explanation");
        ExpectRelative(pe, truth.probEvidence, 1e-12, "P(e) of the explanation");

        QUV_intArray mapNodes, mapStates;
        for (int h = 0; h < n; ++h) {
            if (!ValOf(net, h).HasEvidence()) mapNodes.Add(h);
        }
        ASSERT_EQ(net.CalcAnnealedMap(evidence, mapNodes, mapStates, pm, pe, 3, nullptr), 0);
        for (int i = 0; i < mapNodes.GetSize(); ++i) state[mapNodes[i]] = mapStates[i];
        ExpectRelative(pe, truth.probEvidence, 1e-11, "P(e) of annealed MAP");
        ExpectRelative(pm, JointOf(twin, state) / truth.probEvidence, 1e-9, "P(m | e) of annealed MAP");

        // Complete evidence: P(e) is a product of table entries, each read from its divided row.
        QUV_network complete(net);
        for (int h = 0; h < n; ++h) {
            if (!ValOf(complete, h).HasEvidence()) {
                ASSERT_EQ(ValOf(complete, h).SetEvidence(sample[h]), 0);
            }
        }
        ASSERT_EQ(complete.CalcProbEvidence(p, 0), 0);
        ExpectRelative(p, JointOf(twin, sample), 1e-12, "P(e) as a product");

        for (int h = 0; h < n; ++h) EXPECT_EQ(TableOf(net, h), stored[h]) << "node " << h;
    }
}

// Noisy-MAX (decomposed into groups and expanded whole) and noisy-adder nodes whose parameter rows do
// not sum to 1 answer as their twins whose parameter rows were divided by their sums.
TEST(UnnormalisedRows, CausalIndependenceParametersAreReadDividedByTheirSums) {
    std::mt19937 rng(4034);
    for (const int type : {QUV_TYPE_NOISY_MAX, QUV_TYPE_NOISY_ADDER}) {
        SCOPED_TRACE(type == QUV_TYPE_NOISY_MAX ? "noisy-MAX" : "noisy-adder");
        QUV_network twin;
        std::vector<int> roots;
        for (int i = 0; i < 3; ++i) roots.push_back(AddCpt(twin, ("r" + std::to_string(i)).c_str(), 2 + i % 2, {}, {}));
        const int c = twin.AddNode(type, "c");
        ASSERT_EQ(DefOf(twin, c).SetNumberOfOutcomes(3), 0);
        for (int r : roots) ASSERT_EQ(twin.AddArc(r, c), 0);
        const int child = AddCpt(twin, "d", 2, {c}, {0.9, 0.1, 0.4, 0.6, 0.2, 0.8});
        auto& ci = dynamic_cast<QUV_ciDef&>(DefOf(twin, c));
        std::vector<int> free;
        ci.GetFreeColumns(free);
        const int m = ci.GetNumberOfOutcomes();
        std::uniform_real_distribution<double> unit(0.05, 1.0);
        QUV_doubleMatrix* params = ci.GetParametersForEdit();
        for (int col : free) {
            double sum = 0.0;
            for (int k = 0; k < m; ++k) sum += params->GetData()[col * m + k] = unit(rng);
            for (int k = 0; k < m; ++k) params->GetData()[col * m + k] /= sum;
        }
        QUV_network net(twin);
        QUV_doubleMatrix* scaled = DefOf(net, c).GetParametersForEdit();
        const double factors[] = {0.2, 4.0, 1e-6, 1.0, 30.0};
        for (size_t i = 0; i < free.size(); ++i) {
            for (int k = 0; k < m; ++k) scaled->GetData()[free[i] * m + k] *= factors[i % std::size(factors)];
        }
        ASSERT_EQ(ValOf(twin, child).SetEvidence(1), 0);
        ASSERT_EQ(ValOf(net, child).SetEvidence(1), 0);
        const BruteForce truth = Enumerate(twin);

        net.SetNoisyMaxDecomposition(true);
        net.SetNoisyMaxDecompositionLimit(2);
        net.SetSampleCount(100000);
        net.SetRandomSeed(3);
        for (const Algorithm& a : Algorithms()) {
            if (a.polytreeOnly) continue;
            SCOPED_TRACE("algorithm " + std::to_string(a.code));
            net.SetDefaultBNAlgorithm(a.code);
            net.InvalidateAllValues();
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            ExpectBeliefsNear(net, truth, a.tolerance);
        }
        double p = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(p, 0), 0);
        ExpectRelative(p, truth.probEvidence, 1e-12, "P(e)");
    }
}

// The two solvers of an influence diagram read its chance rows divided by their sums:
// A -> B <- D, U(B, D); EU(d) = sum over a, b of P(a) P(b | a, d) U(b, d), which makes D = 1 the best
// decision, while the rows at their raw scale would make it D = 0.
TEST(UnnormalisedRows, InfluenceDiagramsReadRowsDividedByTheirSums) {
    const std::vector<double> pa = {0.3, 0.7};
    const std::vector<double> pb = {0.9, 0.1, 0.2, 0.8, 0.4, 0.6, 0.75, 0.25};  // rows (a, d)
    const std::vector<double> u = {-4.0, -8.0, -8.0, 0.0};                    // rows b, columns d
    const std::vector<double> scale = {0.5, 3.0, 1.0, 1e-4, 40.0};
    for (int algorithm : {0, 1}) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm));
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {pa[0] * scale[0], pa[1] * scale[0]});
        const int d = net.AddNode(QUV_TYPE_LIST, "D");
        std::vector<double> rows(pb);
        for (size_t r = 0; r < 4; ++r) {
            for (int k = 0; k < 2; ++k) rows[2 * r + k] *= scale[r + 1];
        }
        const int b = AddCpt(net, "B", 2, {a, d}, rows);
        const int util = net.AddNode(QUV_TYPE_TABLE, "U");
        ASSERT_EQ(net.AddArc(b, util), 0);
        ASSERT_EQ(net.AddArc(d, util), 0);
        ASSERT_EQ(DefOf(net, util).SetDefinitionVector(u), 0);
        net.SetDefaultIDAlgorithm(algorithm);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        const std::vector<double> values = BeliefsOf(net, d);
        ASSERT_EQ(values.size(), 2u);
        for (int x = 0; x < 2; ++x) {
            double eu = 0.0;
            for (int y = 0; y < 2; ++y) {
                for (int z = 0; z < 2; ++z) eu += pa[y] * pb[(2 * y + x) * 2 + z] * u[z * 2 + x];
            }
            // Policy evaluation gives the expected utilities (-5.8, -4.68); the best-policy search
            // marks the best decision.
            EXPECT_NEAR(values[x], algorithm == 0 ? eu : (x == 1 ? 1.0 : 0.0), 1e-12) << "decision " << x;
        }
    }
}

// Rows whose sum is zero, subnormal, not finite or negative: the update of every algorithm, P(e),
// the explanation, annealed MAP and an influence diagram's update fail with -4, the log naming the
// node and the row, no value valid, and the definition as it was set.
TEST(UnnormalisedRows, RowsWithoutAUsableSumAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> row;  // row 1 of B, the row for A = State1
        const char* sum;
    };
    const std::vector<Case> cases = {
        {"zero", {0.0, 0.0}, "sums to 0:"},
        {"subnormal", {1e-320, 1e-320}, nullptr},
        {"overflowing", {1e308, 1e308}, "sums to inf:"},
        {"infinite", {std::numeric_limits<double>::infinity(), 0.5}, "sums to inf:"},
        {"not a number", {nan, 0.5}, "sums to nan:"},
        {"negative", {-1.0, 0.5}, "sums to -0.5:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
        const int b = AddCpt(net, "B", 2, {a}, {0.5, 0.5, 0.5, 0.5});
        const int x = AddCpt(net, "X", 2, {b}, {0.3, 0.7, 0.6, 0.4});
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        // The setters refuse the values they cannot hold; those come in through the edit access, which
        // leaves the beliefs of the earlier update marked valid until the refusal.
        QUV_doubleMatrix* table = DefOf(net, b).GetParametersForEdit();
        table->At(2) = c.row[0];
        table->At(3) = c.row[1];
        const std::vector<double> stored = TableOf(net, b);
        char sum[64];
        std::snprintf(sum, sizeof sum, "sums to %g:", c.row[0] + c.row[1]);
        const std::string message = std::string("row 1 (A = State1) of node B ") + (c.sum ? c.sum : sum);
        auto expectRefused = [&](int status, const char* what) {
            EXPECT_EQ(status, -4) << what;
            const char* last = net.GetLogger().GetLastMessage();
            EXPECT_NE(std::string(last ? last : "").find(message), std::string::npos) << what << ": " << last;
            net.GetLogger().Clear();
        };
        for (int code : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) {
            net.SetDefaultBNAlgorithm(code);
            expectRefused(net.UpdateBeliefs(), ("algorithm " + std::to_string(code)).c_str());
            for (int h : {a, b, x}) EXPECT_FALSE(ValOf(net, h).IsValid()) << code;
        }
        ASSERT_EQ(ValOf(net, x).SetEvidence(0), 0);
        double p = 0.0;
        expectRefused(net.CalcProbEvidence(p, 0), "P(e)");
        expectRefused(net.CalcProbEvidence(p, 1), "P(e) by the chain rule");
        std::vector<std::pair<int, int>> out;
        double pm = 0.0, pe = 0.0;
        expectRefused(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), "explanation");
        QUV_intArray mapNodes, states;
        mapNodes.Add(a);
        expectRefused(net.CalcAnnealedMap({{x, 0}}, mapNodes, states, pm, pe, 1, nullptr), "annealed MAP");

        // The same row under a decision's utility.
        const int d = net.AddNode(QUV_TYPE_LIST, "D");
        const int util = net.AddNode(QUV_TYPE_TABLE, "U");
        ASSERT_EQ(net.AddArc(d, util), 0);
        ASSERT_EQ(net.AddArc(x, util), 0);
        for (int algorithm : {0, 1}) {
            net.SetDefaultIDAlgorithm(algorithm);
            expectRefused(net.UpdateBeliefs(), algorithm ? "best policy" : "policy evaluation");
        }

        const std::vector<double> after = TableOf(net, b);
        ASSERT_EQ(after.size(), stored.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_TRUE(after[i] == stored[i] || (std::isnan(after[i]) && std::isnan(stored[i]))) << i;
        }
    }
}

// A root's row and the leak row of a noisy-MAX node are named as such; a row under two parents names
// each parent's state, the last parent running fastest.
TEST(UnnormalisedRows, RefusalNamesRootRowsAndParameterRows) {
    {
        QUV_network net;
        const int a = AddCpt(net, "A", 3, {}, {0.0, 0.0, 0.0});
        (void)a;
        EXPECT_EQ(net.UpdateBeliefs(), -4);
        EXPECT_NE(std::string(net.GetLogger().GetLastMessage()).find("row 0 of node A sums to 0:"), std::string::npos)
            << net.GetLogger().GetLastMessage();
    }
    {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
        const int b = AddCpt(net, "B", 3, {}, {0.2, 0.3, 0.5});
        std::vector<double> rows(12, 0.5);
        rows[8] = rows[9] = 0.0;  // row 4: A = State1, B = State1
        AddCpt(net, "C", 2, {a, b}, rows);
        EXPECT_EQ(net.UpdateBeliefs(), -4);
        EXPECT_NE(std::string(net.GetLogger().GetLastMessage()).find("row 4 (A = State1, B = State1) of node C sums to 0:"),
                  std::string::npos)
            << net.GetLogger().GetLastMessage();
    }
    {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
        const int c = net.AddNode(QUV_TYPE_NOISY_MAX, "C");
        ASSERT_EQ(net.AddArc(a, c), 0);
        QUV_doubleMatrix* params = DefOf(net, c).GetParametersForEdit();
        // Two rows for A's states, then the leak.
        params->At(4) = 0.0;
        params->At(5) = 0.0;
        EXPECT_EQ(net.UpdateBeliefs(), -4);
        EXPECT_NE(std::string(net.GetLogger().GetLastMessage()).find("parameter row 2 (the leak) of node C sums to 0:"),
                  std::string::npos)
            << net.GetLogger().GetLastMessage();
        params->At(4) = 0.2;
        params->At(0) = 1e-320;
        params->At(1) = 0.0;
        net.GetLogger().Clear();
        EXPECT_EQ(net.UpdateBeliefs(), -4);
        EXPECT_NE(std::string(net.GetLogger().GetLastMessage()).find("parameter row 0 (A = State"), std::string::npos)
            << net.GetLogger().GetLastMessage();
    }
}

// A dynamic network's P(e) and explanation run on private networks (the unrolled one, the copy
// without temporal structure): their refusal must still reach the log the caller reads.
TEST(UnnormalisedRows, RefusalOfADynamicNetworkReachesTheCallersLog) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.6, 0.4});
    const int e = AddCpt(net, "E", 2, {x}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(net.SetTemporalType(e, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{0.7, 0.3, 0.4, 0.6}), 0);
    ASSERT_EQ(net.SetSliceCount(3), 0);
    ASSERT_EQ(ValOf(net, e).SetTemporalEvidence(1, 0), 0);
    QUV_doubleMatrix* table = DefOf(net, e).GetParametersForEdit();
    table->At(2) = 0.0;
    table->At(3) = 0.0;
    auto expectRefused = [&](int status, const char* what, const char* row) {
        EXPECT_EQ(status, -4) << what;
        const QUV_logger& log = net.GetLogger();
        ASSERT_GT(log.GetNumberOfEntries(), 0) << what;
        EXPECT_EQ(log.GetCode(log.GetNumberOfEntries() - 1), -4) << what;
        const std::string last = log.GetLastMessage();
        EXPECT_NE(last.find(row), std::string::npos) << what << ": " << last;
        net.GetLogger().Clear();
    };
    double p = 0.0;
    expectRefused(net.CalcProbEvidence(p, 0), "P(e)", "row 1 (X = State1) of node E sums to 0:");
    std::vector<std::pair<int, int>> out;
    double pm = 0.0, pe = 0.0;
    expectRefused(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), "explanation",
                  "row 1 (X = State1) of node E sums to 0:");
}
