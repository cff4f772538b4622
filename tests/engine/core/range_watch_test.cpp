// The range watch and the processor's flush-to-zero and denormals-are-zero modes, which a library in
// the same process may have set: every algorithm answers with them set as it answers without them, and
// the caller gets its modes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/range_watch.h"
#include "decisions/sensitivity_results.h"
#include "inference/bn_fixture.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>

using namespace tolva_test;

namespace {

constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;

// While it lives, the calling thread's arithmetic flushes subnormal results and reads subnormal inputs
// as 0, as a library built with fast-math options leaves it.
class FlushModes {
public:
    FlushModes() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushModes() { _mm_setcsr(saved_); }
    FlushModes(const FlushModes&) = delete;
    FlushModes& operator=(const FlushModes&) = delete;

private:
    unsigned saved_;
};

// Reads v through an addition, which the processor's modes act on.
double Through(double v) {
    volatile double zero = 0.0;
    return v + zero;
}

// A = (1e-310, 1), B | A = (0.5, 0.5 | 1e-310, 1), B = 0 observed: P(e) = 1.5e-310 and
// P(A | e) = (1/3, 2/3), carried by subnormal entries alone.
struct SubnormalPrior {
    QUV_network net;
    int a = -1, b = -1;
    SubnormalPrior() {
        a = AddCpt(net, "A", 2, {}, {1e-310, 1.0});
        b = AddCpt(net, "B", 2, {a}, {0.5, 0.5, 1e-310, 1.0});
        EXPECT_EQ(ValOf(net, b).SetEvidence(0), 0);
        net.SetSampleCount(2000);
        net.SetRandomSeed(3);
    }
};

struct Answer {
    int status = 0;
    std::vector<double> values;
    bool operator==(const Answer& other) const {
        if (status != other.status || values.size() != other.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i) {
            // Bit for bit, NaN included.
            if (!(values[i] == other.values[i]) && !(std::isnan(values[i]) && std::isnan(other.values[i]))) return false;
        }
        return true;
    }
};

Answer Beliefs(int algorithm) {
    SubnormalPrior s;
    s.net.SetDefaultBNAlgorithm(algorithm);
    Answer out;
    out.status = s.net.UpdateBeliefs();
    if (out.status == 0) out.values = BeliefsOf(s.net, s.a);
    return out;
}

Answer ProbEvidence() {
    SubnormalPrior s;
    Answer out;
    double p = -1.0;
    out.status = s.net.CalcProbEvidence(p);
    out.values = {p};
    return out;
}

Answer Sensitivity() {
    SubnormalPrior s;
    s.net.SetTarget(s.a, true);
    QUV_sensitivityResults results;
    Answer out;
    out.status = results.Calculate(s.net, true);
    for (int node : {s.a, s.b}) {
        std::vector<const QUV_doubleMatrix*> tables;
        results.GetNodeSensitivity(node, QUV_sensitivityKey(s.a, 0), tables);
        if (const QUV_doubleMatrix* d = results.FindCoefficients(node, QUV_sensitivityKey(s.a, 0))) tables.push_back(d);
        for (const QUV_doubleMatrix* m : tables) {
            for (int i = 0; i < m->GetSize(); ++i) out.values.push_back(m->ValueAt(i));
        }
    }
    return out;
}

Answer Explanation() {
    SubnormalPrior s;
    std::vector<std::pair<int, int>> explained;
    double given = -1.0, pe = -1.0;
    Answer out;
    out.status = s.net.CalcMostProbableExplanation(explained, given, pe, 1, nullptr);
    out.values = {given, pe};
    for (const auto& [node, outcome] : explained) out.values.push_back(node * 10.0 + outcome);
    return out;
}

}  // namespace

TEST(RangeWatch, ClearsTheFlushModesWhileItWatchesAndPutsThemBack) {
    const FlushModes modes;
    ASSERT_EQ(Through(1e-310), 0.0);  // the modes act
    {
        QUV_rangeWatch watch;
        EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), 0u);
        EXPECT_EQ(Through(1e-310), 1e-310);
        {
            QUV_rangeWatch inner;
            EXPECT_GT(Through(1e-310) * 0.5, 0.0);
        }
        EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), 0u);
    }
    EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
    EXPECT_EQ(Through(1e-310), 0.0);
}

TEST(RangeWatch, EveryAlgorithmAnswersUnderFlushModesAsWithoutThem) {
    const std::vector<int> exact = {0, 2, 9, 10, 11, 12};
    for (int algorithm = 0; algorithm <= 12; ++algorithm) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm));
        const Answer plain = Beliefs(algorithm);
        Answer flushed;
        {
            const FlushModes modes;
            flushed = Beliefs(algorithm);
            EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
        }
        EXPECT_TRUE(flushed == plain) << flushed.status << " " << plain.status;
        if (std::find(exact.begin(), exact.end(), algorithm) == exact.end()) continue;
        ASSERT_EQ(flushed.status, 0);
        ASSERT_EQ(flushed.values.size(), 2u);
        EXPECT_NEAR(flushed.values[0], 1.0 / 3.0, 1e-12);
        EXPECT_NEAR(flushed.values[1], 2.0 / 3.0, 1e-12);
    }
}

TEST(RangeWatch, AnalysesAnswerUnderFlushModesAsWithoutThem) {
    for (auto query : {&ProbEvidence, &Sensitivity, &Explanation}) {
        const Answer plain = query();
        Answer flushed;
        {
            const FlushModes modes;
            flushed = query();
        }
        EXPECT_EQ(plain.status, 0);
        EXPECT_FALSE(plain.values.empty());
        EXPECT_TRUE(flushed == plain) << flushed.status << " " << plain.status;
    }
    // The probability of the evidence is the subnormal 1.5e-310 itself.
    const FlushModes modes;
    const Answer pe = ProbEvidence();
    ASSERT_EQ(pe.status, 0);
    EXPECT_NEAR(pe.values[0], 1.5e-310, 1e-322);
}

// Which outcomes evidence forces rests on entries being 0 or not: B = 0 stays possible under A = 0,
// however small its entry, so switching relevance on forces nothing on A.
TEST(RangeWatch, ForcedOutcomesAreDerivedWithSubnormalEntriesAsTheyAre) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "B", 2, {a}, {1e-310, 1.0, 0.5, 0.5});
    net.SetRelevanceEnabled(false);
    ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
    {
        const FlushModes modes;
        net.SetRelevanceEnabled(true);
    }
    EXPECT_FALSE(ValOf(net, a).HasEvidence());
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_GT(BeliefsOf(net, a)[0], 0.0);
}

// Likelihoods entered under the modes keep a subnormal entry: the outcome stays possible.
TEST(RangeWatch, LikelihoodsKeepSubnormalEntries) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    {
        const FlushModes modes;
        ASSERT_EQ(ValOf(net, a).SetVirtualEvidence(std::vector<double>{1e-310, 0.5}), 0);
    }
    std::vector<double> kept;
    ASSERT_EQ(ValOf(net, a).GetVirtualEvidence(kept), 0);
    EXPECT_GT(kept[0], 0.0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_NEAR(BeliefsOf(net, a)[0], 2e-310, 1e-322);
}

#endif
