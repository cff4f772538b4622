// Evidence that only entries near or below the smallest normal double explain: subnormal columns,
// subnormal priors, subnormal likelihoods beside huge rows, a controlled node. Each sampler gives the
// posterior within its sampling error, or fails with -5 and says why; none writes beliefs that its
// samples cannot support. Loopy propagation, whose messages EPIS turns into its importance tables,
// keeps the outcomes such entries leave possible.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "definitions/belief_vector.h"
#include "inference/component_model_list.h"
#include "inference/importance_net.h"
#include "inference/sampling_frame.h"

using namespace tolva_test;

namespace {

constexpr const char* kNoUsefulSamples = "No useful samples have been generated for some of nodes.";

struct Expected {
    int node;
    std::vector<double> beliefs;
};

struct Case {
    const char* name;
    std::function<void(QUV_network&)> build;
    std::vector<Expected> expected;
    std::vector<int> mustAnswer;  // algorithms that can weigh this evidence; the others may refuse
};

void Observe(QUV_network& net, int h, int outcome) { ASSERT_EQ(ValOf(net, h).SetEvidence(outcome), 0); }

void Weigh(QUV_network& net, int h, const std::vector<double>& likelihoods) {
    ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(likelihoods), 0);
}

bool LogHolds(const QUV_logger& log, const char* message) {
    for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
        if (std::string(log.GetMessage(i)) == message) return true;
    }
    return false;
}

// The networks, found by comparing every sampler with enumeration in exact rational arithmetic and
// then cut down to what still showed each fault. Posteriors are those of the enumeration.
std::vector<Case> Cases() {
    return {
        // Every sample's weight holds two or three factors below 2^-1000; multiplied as doubles the
        // later ones rounded to 0 and dropped every sample of one state of N1.
        {"controlled node, observations through subnormal entries",
         [](QUV_network& net) {
             const int n0 = AddCpt(net, "N0", 3, {}, {0.0, 0.0, 1.0});
             const int n1 = AddCpt(net, "N1", 2, {}, {0.5, 0.5});
             const int n2 = AddCpt(net, "N2", 3, {n1, n0},
                                   {1e-310, 1e-310, 1.0, 1e-100, 1.0, 1e-300, 1.0 / 11, 8.0 / 11, 2.0 / 11, 0.25,
                                    2.0 / 3, 1.0 / 12, 1e-300, 1e-310, 1.0, 1e-100, 1e-320, 1.0});
             const int n3 = AddCpt(net, "N3", 2, {n0, n1},
                                   {1.0, 1e-300, 1.0, 1e-300, 0.6, 0.4, 1.0, 1e-310, 1e-310, 1.0, 1.0, 1e-100});
             const int n4 = AddCpt(net, "N4", 2, {n1}, {1.0, 5e-324, 0.5, 0.5});
             ASSERT_EQ(dynamic_cast<QUV_beliefVector&>(ValOf(net, n0)).SetControlledValue(1), 0);
             Observe(net, n2, 0);
             Observe(net, n3, 1);
             Observe(net, n4, 1);
         },
         {{1, {1.0, 2.530028166341375e-187}}},
         {3, 4, 5, 7, 8, 9}},
        // A = 0 weighs 1/6 · 5e-324: the product of the two rounded to 0.
        {"subnormal likelihood and a huge row",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 3, {}, {8.0 / 13, 2.0 / 13, 3.0 / 13});
             const int b = AddCpt(net, "B", 3, {a}, {1e306, 2e306, 3e306, 5e-324, 1.0, 1e-100, 5e-324, 1.0, 0.0});
             Observe(net, b, 0);
             Weigh(net, a, {5e-324, 1.0, 1e-200});
         },
         {{0, {0.4, 0.6, 9e-201}}},
         {3, 4, 5, 7, 8, 9}},
        // Only A = 1 explains both; the message to A rounded its support to 0, and EPIS drew A = 2.
        {"huge rows and a likelihood of 0",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 3, {}, {0.25, 0.75, 1e-100});
             const int b = AddCpt(net, "B", 3, {a}, {1e306, 3e306, 2e306, 3e306, 1e306, 5e306, 1e-300, 1e-320, 1.0});
             Observe(net, b, 1);
             Weigh(net, a, {0.0, 5e-324, 1.0});
         },
         {{0, {0.0, 1.0, 2.4288e-96}}},
         {7, 8, 9}},
        // The subnormal prior of A = 0 meets the column 0.25 against 5e-324: 0.25 · 5e-324 rounds to 0
        // in the message to A, and EPIS never drew A = 0.
        {"subnormal prior met by a subnormal column",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 2, {}, {5e-324, 1.0});
             const int b = AddCpt(net, "B", 3, {a}, {1.0 / 12, 0.25, 2.0 / 3, 1.0, 5e-324, 1e-320});
             Observe(net, b, 1);
         },
         {{0, {0.2, 0.8}}},
         {7, 8, 9}},
        // Each state of A meets 0.5 and 5e-324, in either order.
        {"two subnormal factors",
         [](QUV_network& net) {
             const int a = AddCpt(net, "A", 2, {}, {0.25, 0.75});
             const int d1 = AddCpt(net, "D1", 2, {a}, {0.5, 0.5, 1.0, 5e-324});
             const int d2 = AddCpt(net, "D2", 2, {a}, {1.0, 5e-324, 0.5, 0.5});
             Observe(net, d1, 1);
             Observe(net, d2, 1);
         },
         {{0, {0.25, 0.75}}},
         {3, 4, 5, 7, 8, 9}},
        {"a chain of subnormal entries weighed by likelihoods",
         [](QUV_network& net) {
             const int n0 = AddCpt(net, "N0", 3, {}, {0.25, 5e-324, 0.75});
             const int n1 = AddCpt(net, "N1", 3, {n0},
                                   {2.0 / 15, 1.0 / 3, 8.0 / 15, 5e-324, 1.0, 1e-320, 5e306, 2e306, 3e306});
             const int n2 = AddCpt(net, "N2", 2, {n1}, {0.375, 0.625, 8.0 / 9, 1.0 / 9, 2e306, 1e306});
             const int n4 = AddCpt(net, "N4", 2, {n1, n2},
                                   {1.0, 1e-320, 1e306, 5e306, 8.0 / 9, 1.0 / 9, 1.0, 0.0, 1.0, 1e-320, 1e-320, 1.0});
             Observe(net, n4, 0);
             Weigh(net, n0, {5e-324, 1.0, 5e-324});
             Weigh(net, n2, {0.0, 1.0});
         },
         {{0, {0.07089912987431518, 0.6187560425394779, 0.31034482758620685}},
          {1, {0.23686754753464387, 0.7631324524653561, 6.65e-321}},
          {2, {0.0, 1.0}}},
         {7, 8, 9}},
    };
}

}  // namespace

TEST(NearImpossibleEvidence, EverySamplerAnswersWithinItsErrorOrRefuses) {
    // HENRION, L_SAMPLING, SELF_IMPORTANCE, HEURISTIC_IMPORTANCE, BACK_SAMPLING, AIS, EPIS, LBP.
    const int codes[] = {1, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (int code : codes) {
            SCOPED_TRACE("algorithm " + std::to_string(code));
            QUV_network net;
            c.build(net);
            net.SetSampleCount(40000);
            net.SetRandomSeed(3);
            net.SetDefaultBNAlgorithm(code);
            const int status = net.UpdateBeliefs();
            const bool mustAnswer =
                std::find(c.mustAnswer.begin(), c.mustAnswer.end(), code) != c.mustAnswer.end();
            if (status != 0) {
                EXPECT_FALSE(mustAnswer) << "refused with " << status;
                EXPECT_EQ(status, -5);
                EXPECT_TRUE(LogHolds(net.GetLogger(), kNoUsefulSamples));
                // Nothing the samples could not support is left valid; likelihoods of one outcome leave
                // that outcome, as its observation would.
                for (const Expected& e : c.expected) {
                    if (QUV_network::OneHotLikelihoodOutcome(ValOf(net, e.node)) >= 0) {
                        EXPECT_TRUE(ValOf(net, e.node).IsValid());
                        EXPECT_EQ(BeliefsOf(net, e.node), e.beliefs);
                    } else {
                        EXPECT_FALSE(ValOf(net, e.node).IsValid());
                    }
                }
                continue;
            }
            for (const Expected& e : c.expected) {
                ASSERT_TRUE(ValOf(net, e.node).IsValid());
                const std::vector<double> got = BeliefsOf(net, e.node);
                ASSERT_EQ(got.size(), e.beliefs.size());
                // Loopy propagation is exact on these networks: the messages cross each once.
                const double tolerance = code == 9 ? 1e-9 : 0.03;
                for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], e.beliefs[k], tolerance) << "node " << e.node;
            }
        }
    }
}

// An entry that falls below the smallest double when its row is divided is 0 in the table as stored:
// A = (5e-324, 1e308) reads as (0, 1). Evidence that only A = 0 explains is impossible as stored. The
// probability of evidence is 0, every algorithm refuses it as impossible evidence (the samplers with
// -5 after the build names the node), and so do the explanation and annealed MAP.
TEST(NearImpossibleEvidence, EvidenceImpossibleAsStored) {
    struct Row {
        const char* name;
        std::function<void(QUV_network&, int a, int b)> enter;
    };
    const Row rows[] = {
        {"the root observed", [](QUV_network& net, int a, int) { Observe(net, a, 0); }},
        {"a child that only A = 0 explains", [](QUV_network& net, int, int b) { Observe(net, b, 1); }},
        {"likelihoods that only A = 0 explains", [](QUV_network& net, int, int b) { Weigh(net, b, {0.0, 1.0}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {5e-324, 1e308});
        const int b = AddCpt(net, "B", 2, {a}, {0.5, 0.5, 1.0, 0.0});
        const int c = AddCpt(net, "C", 2, {b}, {0.3, 0.7, 0.6, 0.4});
        row.enter(net, a, b);
        double pe = -1.0;
        EXPECT_EQ(net.CalcProbEvidence(pe, 0), 0);
        EXPECT_EQ(pe, 0.0);
        for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            SCOPED_TRACE("algorithm " + std::to_string(code));
            net.SetDefaultBNAlgorithm(code);
            net.GetLogger().Clear();
            const int status = net.UpdateBeliefs();
            EXPECT_TRUE(status == -43 || status == -5) << status;
            EXPECT_TRUE(LogHolds(net.GetLogger(), "All potential entries are zeros for node A"));
            // The samplers write nothing; the exact algorithms still update the other components.
            if (status == -5) {
                EXPECT_FALSE(ValOf(net, c).IsValid());
            }
        }
        net.SetDefaultBNAlgorithm(0);
        std::vector<std::pair<int, int>> explanation;
        double pm = 0.0;
        EXPECT_EQ(net.CalcMostProbableExplanation(explanation, pm, pe, 0, nullptr), -43);
        QUV_intArray mapNodes, states;
        mapNodes.Add(c);
        std::vector<std::pair<int, int>> evidence;
        for (int h : {a, b}) {
            if (ValOf(net, h).HasEvidence() && !ValOf(net, h).IsFlagSet(QUV_VALUE_VIRTUAL)) {
                evidence.emplace_back(h, ValOf(net, h).GetEvidence());
            }
        }
        net.GetLogger().Clear();
        EXPECT_EQ(net.CalcAnnealedMap(evidence, mapNodes, states, pm, pe, 1, nullptr), -43);
        EXPECT_TRUE(LogHolds(net.GetLogger(), "All potential entries are zeros for node A"));
    }
}

// A sample's weight takes every factor exactly, however far below or above the range of a double it
// lies, and a ratio of two entries without forming a quotient that overflows or underflows.
TEST(NearImpossibleEvidence, SampleWeightTakesEveryFactorExactly) {
    struct Step {
        double num, den;  // den 0: a plain factor
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"a subnormal factor after an ordinary one", {{0.3, 0}, {5e-324, 0}}},
        {"two subnormal factors", {{1e-320, 0}, {3e-321, 0}, {5e-324, 0}}},
        {"a huge ratio", {{0.75, 0}, {1.0, 1e-310}, {1.0, 3e-320}}},
        {"a tiny ratio", {{5e-324, 0.5}, {0.3, 0}, {1e-300, 0.7}}},
        {"ratios that cancel", {{1e-310, 0.9}, {0.9, 1e-310}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QUV_sampleWeight w;
        w.Reset();
        long double mantissa = 1.0L;  // the exact product as long double mantissa and exponent
        long exponent = 0;
        for (const Step& s : row.steps) {
            ASSERT_TRUE(s.den == 0 ? w.Multiply(s.num) : w.MultiplyRatio(s.num, s.den));
            int e = 0;
            mantissa *= std::frexp(static_cast<long double>(s.num), &e);
            exponent += e;
            if (s.den != 0) {
                mantissa /= std::frexp(static_cast<long double>(s.den), &e);
                exponent -= e;
            }
            mantissa = std::frexp(mantissa, &e);
            exponent += e;
        }
        int e = 0;
        const long double got = std::frexp(static_cast<long double>(w.Mantissa()), &e);
        EXPECT_EQ(e + w.Exponent(), exponent);
        EXPECT_NEAR(static_cast<double>(got / mantissa), 1.0, 1e-15);
    }
    QUV_sampleWeight w;
    w.Reset();
    EXPECT_FALSE(w.Multiply(0.0));
    w.Reset();
    EXPECT_FALSE(w.MultiplyRatio(0.0, 1e-310));
    w.Reset();
    EXPECT_FALSE(w.Multiply(NAN));
}

// A learning step of AIS whose accumulator row holds only weights so small that their sum is
// subnormal: the reciprocal of that sum is infinite, and the row became infinite and NaN, so that every
// later sample reaching it was dropped.
TEST(NearImpossibleEvidence, AisLearningFromTinyWeightsKeepsRowsFinite) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 3, {a}, {0.2, 0.3, 0.5, 0.6, 0.3, 0.1});
    const int c = AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.1, 0.9, 0.7, 0.3});
    Observe(net, c, 0);
    auto list = QUV_samplingModelList::Create(net, 3);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetSize(), 1);
    QUV_importanceNet inet(*list->Get(0), net, net.GetRandomGenerator());
    inet.Prepare();
    int position = -1;
    for (int i = 0; i < inet.GetSize(); ++i) {
        if (inet.GetNode(i).source->node == net.GetNode(b)) position = i;
    }
    ASSERT_GE(position, 0);
    QUV_importanceNode& x = inet.GetNode(position);
    ASSERT_EQ(x.tableSize, 6);
    // Row A = 0 learns from weights of about 2^-1070, row A = 1 from nothing.
    x.accumulator = {2e-323, 0.0, 6e-323, 0.0, 0.0, 0.0};
    const std::vector<double> before = x.importance;
    inet.UpdateImportanceTable(position);
    for (double q : x.importance) EXPECT_TRUE(std::isfinite(q)) << q;
    // importance · (1 - 0.4) + 0.4 · share of the accumulator row.
    EXPECT_NEAR(x.importance[0], before[0] * 0.6 + 0.4 * 0.25, 1e-12);
    EXPECT_NEAR(x.importance[1], before[1] * 0.6, 1e-12);
    EXPECT_NEAR(x.importance[2], before[2] * 0.6 + 0.4 * 0.75, 1e-12);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(x.importance[k], before[k]);
    (void)a;
}
