// Tiny but positive numbers: likelihoods of evidence and entries of rows below the smallest normal
// double, and rows of huge numbers. Every algorithm gives the posterior (samplers to their sampling
// error, or the -5 refusal), never inf or NaN; the probability of evidence is the nearest double, or
// refused when it lies below the smallest one.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "core/scaled_arithmetic.h"
#include "inference/component_model_list.h"

using namespace tolva_test;

namespace {

struct Algorithm {
    int code;
    bool exact;
};

const std::vector<Algorithm>& EveryAlgorithm() {
    static const std::vector<Algorithm> all = {{0, true},  {2, true},  {10, true}, {11, true}, {12, true},
                                               {1, false}, {3, false}, {4, false}, {5, false}, {6, false},
                                               {7, false}, {8, false}, {9, true}};
    return all;
}

// Every algorithm's beliefs of node h against expected: exact ones to rounding, samplers within 0.03 or
// refused with -5. No belief is ever outside [0, 1].
void ExpectEveryAlgorithm(QUV_network& net, int h, const std::vector<double>& expected) {
    net.SetSampleCount(40000);
    net.SetRandomSeed(5);
    for (const Algorithm& a : EveryAlgorithm()) {
        SCOPED_TRACE("algorithm " + std::to_string(a.code));
        net.SetDefaultBNAlgorithm(a.code);
        net.InvalidateAllValues();
        const int status = net.UpdateBeliefs();
        if (!a.exact && status == -5) continue;
        ASSERT_EQ(status, 0);
        const std::vector<double> got = BeliefsOf(net, h);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_TRUE(got[k] >= 0.0 && got[k] <= 1.0) << got[k];
            EXPECT_NEAR(got[k], expected[k], a.exact ? 1e-12 : 0.03);
        }
    }
}

}  // namespace

TEST(TinyNumbers, ScaledProductKeepsWhatADoubleCannot) {
    QUV_scaledProduct p;
    for (int i = 0; i < 2000; ++i) p.Multiply(0.5);
    EXPECT_EQ(p.mantissa, 0.5);
    EXPECT_EQ(p.exponent, -1999);
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_FALSE(p.IsZero());
    p.MultiplyByPowerOfTwo(1000);
    EXPECT_EQ(p.Value(), std::ldexp(1.0, -1000));
    // A subnormal factor enters with all its bits.
    QUV_scaledProduct q;
    q.Multiply(3e-320);
    q.MultiplyByPowerOfTwo(1070);
    EXPECT_EQ(q.Value(), std::ldexp(3e-320, 1070));
    q.Multiply(0.0);
    EXPECT_TRUE(q.IsZero());
    // A walk down through a subnormal factor and back up again loses no digit.
    QUV_scaledProduct walk;
    walk.Multiply(0.9731035619176204);
    walk.Multiply(1.6930632164440566e-316);
    walk.Divide(1.6930632164440566e-316);
    EXPECT_EQ(walk.Value(), 0.9731035619176204);
    QUV_scaledProduct one;
    EXPECT_EQ(walk.Ratio(one), 0.9731035619176204);
    EXPECT_EQ(one.Ratio(p), std::ldexp(1.0, 1000));
}

TEST(TinyNumbers, DividingBySubnormalAndHugeSums) {
    double v[] = {1e-320, 3e-320};
    QUV_divideBySum(v, 2, 4e-320);
    EXPECT_DOUBLE_EQ(v[0], 0.25);
    EXPECT_DOUBLE_EQ(v[1], 0.75);
    double w[] = {1e308, 1.0};
    QUV_divideBySum(w, 2, 1e308);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_DOUBLE_EQ(w[1], 1e-308);
}

// The build scales an evidence slice below 2^-64 up by an exact power of two and keeps the exponent.
TEST(TinyNumbers, BuildScalesTinyLikelihoodsOfEvidence) {
    QUV_network net;
    const int b = AddCpt(net, "B", 2, {}, {0.3, 0.7});
    const int a = AddCpt(net, "A", 2, {b}, {1.0, 1e-320, 1.0, 3e-320});
    ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
    auto list = QUV_samplingModelList::Create(net, QUV_MODE_LAURITZEN);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetSize(), 1);
    const QUV_samplingModel& model = *list->Get(0);
    int64_t exponent = model.GetEvidenceExponent();
    EXPECT_GT(exponent, 1000);
    int records = 0;
    for (const QUV_samplingNode* r : model.GetRecords()) {
        if (r->node != net.GetNode(a)) continue;
        ++records;
        const QUV_doubleMatrix* t = r->GetTable();
        EXPECT_EQ(t->ValueAt(1), std::ldexp(1e-320, static_cast<int>(exponent)));
        EXPECT_EQ(t->ValueAt(3), std::ldexp(3e-320, static_cast<int>(exponent)));
        EXPECT_GE(t->ValueAt(3), 0.5);
        EXPECT_LT(t->ValueAt(3), 1.0);
    }
    EXPECT_EQ(records, 1);
    // Evidence that is merely unlikely is read as it is.
    QUV_network plain;
    const int pb = AddCpt(plain, "B", 2, {}, {0.3, 0.7});
    const int pa = AddCpt(plain, "A", 2, {pb}, {0.9, 1e-9, 0.9, 0.1});
    ASSERT_EQ(ValOf(plain, pa).SetEvidence(1), 0);
    auto plainList = QUV_samplingModelList::Create(plain, QUV_MODE_LAURITZEN);
    ASSERT_TRUE(plainList);
    EXPECT_EQ(plainList->Get(0)->GetEvidenceExponent(), 0);
}

// The issue's row: A = 1 is equally unlikely (1e-320) under both states of B, so B keeps its prior;
// P(e) is 1e-320 itself.
TEST(TinyNumbers, SubnormalLikelihoodOfEvidenceKeepsThePrior) {
    QUV_network net;
    const int b = AddCpt(net, "B", 2, {}, {0.3, 0.7});
    const int a = AddCpt(net, "A", 2, {b}, {1.0, 1e-320, 1.0, 1e-320});
    ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
    ExpectEveryAlgorithm(net, b, {0.3, 0.7});
    double p = -1.0;
    ASSERT_EQ(net.CalcProbEvidence(p, 0), 0);
    EXPECT_EQ(p, 1e-320);
    ASSERT_EQ(net.CalcProbEvidence(p, 1), 0);
    EXPECT_EQ(p, 1e-320);
}

// Six children each observed at a likelihood of order 1e-60: P(e) is about 1e-357, which no double
// holds, and is refused; the beliefs are ordinary numbers.
TEST(TinyNumbers, ProbabilityOfEvidenceBelowTheSmallestDoubleIsRefused) {
    QUV_network net;
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    for (int i = 0; i < 6; ++i) {
        const int c = AddCpt(net, ("C" + std::to_string(i)).c_str(), 2, {b}, {1.0, 1e-60, 1.0, 3e-60});
        ASSERT_EQ(ValOf(net, c).SetEvidence(1), 0);
    }
    ExpectEveryAlgorithm(net, b, {1.0 / 730.0, 729.0 / 730.0});
    double p = 7.0;
    net.GetLogger().Clear();
    EXPECT_EQ(net.CalcProbEvidence(p, 0), -42);
    EXPECT_EQ(p, 7.0);
    ASSERT_GT(net.GetLogger().GetNumberOfEntries(), 0);
    EXPECT_NE(std::string(net.GetLogger().GetMessage(net.GetLogger().GetNumberOfEntries() - 1)).find("below the smallest"),
              std::string::npos);
}

// Likelihoods whose sum has no reciprocal are still divided into their ratios.
TEST(TinyNumbers, SubnormalLikelihoodsAreStoredByTheirRatios) {
    struct Case {
        std::vector<double> given, stored, posterior;
    };
    const std::vector<Case> cases = {
        {{1e-320, 1e-320}, {0.5, 0.5}, {0.4, 0.6}},
        {{0.0, 1e-320}, {0.0, 1.0}, {0.0, 1.0}},
        {{std::ldexp(3.0, -1040), std::ldexp(1.0, -1040)}, {0.75, 0.25}, {2.0 / 3.0, 1.0 / 3.0}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int x = AddCpt(net, "X", 2, {}, {0.4, 0.6});
        AddCpt(net, "Y", 2, {x}, {0.9, 0.1, 0.2, 0.8});
        ASSERT_EQ(ValOf(net, x).SetVirtualEvidence(c.given), 0);
        std::vector<double> stored;
        ASSERT_EQ(ValOf(net, x).GetVirtualEvidence(stored), 0);
        EXPECT_DOUBLE_EQ(stored[0], c.stored[0]);
        EXPECT_DOUBLE_EQ(stored[1], c.stored[1]);
        ExpectEveryAlgorithm(net, x, c.posterior);
    }
}

// A row of huge numbers is divided into a distribution whose small entry is subnormal; an outcome
// certain by its row, weighed by a subnormal likelihood, stays certain.
TEST(TinyNumbers, HugeRowsAndCertainOutcomes) {
    {
        QUV_network net;
        const int r = AddCpt(net, "R", 2, {}, {1e308, 1.0});
        const int e = AddCpt(net, "E", 2, {r}, {1.0, 1e-300, 0.5, 0.5});
        ASSERT_EQ(ValOf(net, e).SetEvidence(1), 0);
        // P(R = 1 | E = 1) = 0.5e-308 / (1e-300 + 0.5e-308)
        const double q = 0.5e-8 / (1.0 + 0.5e-8);
        ExpectEveryAlgorithm(net, r, {1.0 - q, q});
    }
    {
        QUV_network net;
        const int x = AddCpt(net, "X", 2, {}, {1.0, 0.0});
        AddCpt(net, "Y", 2, {x}, {0.9, 0.1, 0.2, 0.8});
        ASSERT_EQ(ValOf(net, x).SetVirtualEvidence(std::vector<double>{1e-310, 1.0}), 0);
        ExpectEveryAlgorithm(net, x, {1.0, 0.0});
        double p = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(p, 0), 0);
        EXPECT_EQ(p, 1e-310);
    }
}
