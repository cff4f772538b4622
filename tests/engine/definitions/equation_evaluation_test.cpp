// Sample statistics, validity and continuous evidence of the value of an equation node.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/network.h"
#include "core/node.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EquationSamples, StatisticsSkipNonFiniteSamples) {
    QUV_network net;
    const int h = net.AddNode(QUV_TYPE_CPT, "X");
    QUV_equationEvaluation val(&net, h);
    // The first argument counts samples, the second slices.
    ASSERT_EQ(val.ReserveSamples(5, 1), 0);
    std::vector<double> samples = {1, 2, 3, kNaN, kInf};
    val.SwapSampleVector(samples, 0);
    ASSERT_EQ(val.CommitSamples(), 0);
    EXPECT_TRUE(val.IsValid());
    double mean, sd, lo, hi;
    val.GetSampleStats(mean, sd, lo, hi);
    // Only 1, 2 and 3 count: the mean is 2, and the deviation divides by n - 1, sqrt((1 + 0 + 1) /
    // 2) = 1.
    EXPECT_EQ(mean, 2.0);
    EXPECT_EQ(sd, 1.0);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 3.0);
    EXPECT_EQ(val.GetSliceCount(), 1);
    // The samples differ, so there is no single value to report.
    EXPECT_EQ(val.GetDeterministicValue(mean), -4);

    std::vector<double> one = {4.5};
    val.SwapSampleVector(one, 0);
    ASSERT_EQ(val.CommitSamples(), 0);
    // One sample has deviation 0 instead of a division by n - 1 = 0, and so counts as
    // deterministic.
    EXPECT_EQ(val.GetStdDev(), 0.0);
    ASSERT_EQ(val.GetDeterministicValue(mean), 0);
    EXPECT_EQ(mean, 4.5);

    std::vector<double> none = {kNaN, -kInf};
    val.SwapSampleVector(none, 0);
    // Without a finite sample the commit fails and nothing of the earlier statistics may remain
    // readable.
    EXPECT_EQ(val.CommitSamples(), -5);
    EXPECT_FALSE(val.IsValid());
    val.GetSampleStats(mean, sd, lo, hi);
    EXPECT_TRUE(std::isnan(mean) && std::isnan(sd) && std::isnan(lo) && std::isnan(hi));
    EXPECT_EQ(val.GetSliceCount(), -4);
    EXPECT_EQ(val.GetMean(mean), -4);
}

TEST(EquationSamples, ReserveChecksAndPlateSlices) {
    QUV_network net;
    const int h = net.AddNode(QUV_TYPE_CPT, "X");
    QUV_equationEvaluation val(&net, h);
    // At least one slice is required, and the sample count must not be negative; zero samples are
    // accepted below.
    EXPECT_EQ(val.ReserveSamples(10, 0), -4);
    EXPECT_EQ(val.ReserveSamples(-1, 1), -4);
    ASSERT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    ASSERT_EQ(val.ReserveSamples(0, 2), 0);
    std::vector<double> s0 = {1, 3};
    std::vector<double> s1 = {5};
    val.SwapSampleVector(s0, 0);
    val.SwapSampleVector(s1, 1);
    ASSERT_EQ(val.CommitSamples(), 0);
    // The mean pools the samples, (1 + 3 + 5) / 3 = 3; averaging the slice means 2 and 5 would
    // give 3.5.
    EXPECT_EQ(val.GetMean(), 3.0);
    EXPECT_EQ(val.GetSliceCount(), 2);
    std::vector<double> means, sds;
    ASSERT_EQ(val.GetTemporalMeanStdDevVectors(means, sds), 0);
    EXPECT_EQ(means, (std::vector<double>{2, 5}));
    // For 1 and 3 around 2: sqrt((1 + 1) / 1).
    EXPECT_DOUBLE_EQ(sds[0], std::sqrt(2.0));
    EXPECT_EQ(sds[1], 0.0);
}

TEST(EquationSamples, ContinuousEvidence) {
    QUV_network net;
    const int h = net.AddNode(QUV_TYPE_CPT, "X");
    // The value stands beside the node's own: the network's consistency checks are not wanted here.
    net.SetRelevance(false);
    QUV_equationEvaluation val(&net, h);
    double x = 0;
    // Without evidence, reading it and clearing it both answer -2.
    EXPECT_EQ(val.GetContEvidence(x), -2);
    EXPECT_EQ(val.ClearEvidence(), -2);
    ASSERT_EQ(val.SetEvidence(3), 0);
    ASSERT_EQ(val.GetContEvidence(x), 0);
    EXPECT_EQ(x, 3.0);
    // Evidence makes the value deterministic although no sample was ever committed.
    ASSERT_EQ(val.GetDeterministicValue(x), 0);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(val.AddIndexingParent(h), -51);
    ASSERT_EQ(val.ClearEvidence(), 0);
    EXPECT_FALSE(val.HasEvidence());
}

}  // namespace
