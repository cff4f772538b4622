/*
 * Checks the validator, which runs a network over records, with or without relearning its tables,
 * and turns the posteriors of chosen class nodes into accuracy, curves and a result data set. The
 * tests follow one order of calls: build the validator from data, network and matches, add class
 * nodes, run it, then read results; asking too early yields an error code. Expected values come
 * from Bayes' rule in Posterior, from tables recounted without the tested record, or from small
 * cases worked by hand. Several tests also confirm that a run leaves the network and the data as
 * they were.
 */
#include "learning/validator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "classifier_fixture.h"
#include "core/work_count.h"
#include "cost_guard.h"
#include "learning/em.h"
#include "learning/progress.h"

using namespace tolva_test;

namespace {

constexpr double kPriorC[2] = {0.6, 0.4};
const std::vector<double> kTableA = {0.9, 0.1, 0.2, 0.8};
const std::vector<double> kTableB = {0.5, 0.3, 0.2, 0.1, 0.3, 0.6};

// C (yes, no) -> A (2 outcomes), C -> B (3 outcomes); handles C 0, A 1, B 2.
void MakeNetwork(QUV_network& net) {
    AddCpt(net, "C", 2, {}, {kPriorC[0], kPriorC[1]});
    AddCpt(net, "A", 2, {0}, kTableA);
    AddCpt(net, "B", 3, {0}, kTableB);
    DefOf(net, 0).RenameOutcomesStrings({"yes", "no"});
}

// Columns A, B, C (column order differs from the handles on purpose).
std::vector<QUV_dataMatch> Matches() { return {{1, 0, 0}, {2, 0, 1}, {0, 0, 2}}; }

// P(C | a, b) by Bayes' rule; -1 leaves a value out.
std::vector<double> Posterior(int a, int b, const double prior[2], const std::vector<double>& ta,
                              const std::vector<double>& tb) {
    std::vector<double> p(2);
    for (int c = 0; c < 2; ++c) {
        // Row c starts at c * 2 for A and c * 3 for B. A value left out contributes 1.0, the sum
        // of its row. For a = 0, b = 0 the products are 0.6 * 0.9 * 0.5 = 0.27 and 0.4 * 0.2 * 0.1
        // = 0.008, so yes gets 0.27 / 0.278, about 0.971.
        p[c] = prior[c] * (a >= 0 ? ta[c * 2 + a] : 1.0) * (b >= 0 ? tb[c * 3 + b] : 1.0);
    }
    const double z = p[0] + p[1];
    return {p[0] / z, p[1] / z};
}

// GetInt hands back the same -1 for such a cell, so its result can go straight into Posterior as a
// value left out.
const int kMissing = -1;

QUV_dataset HandData() {
    // Record 3 lacks A, record 4 lacks its class, record 5 holds a class code no outcome has.
    return MakeData({"A", "B", "C"}, {2, 3, 2},
                    {{0, 1, 0, kMissing, 1, 0, 1, 1}, {0, 2, 1, 2, 0, 0, 1, 2}, {0, 1, 0, 0, kMissing, 5, 1, 0}});
}

TEST(Validator, TestGivesBayesPosteriorsAndCountsOnlyRecordsWithAnOutcome) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset data = HandData();
    // A match is node handle, 0, data column. Column 2 feeds class node 0, which is why the actual
    // class is read from column 2 below.
    QUV_validator v(data, net, Matches(), nullptr);
    ASSERT_EQ(v.CheckMatches(), 0);
    ASSERT_EQ(v.AddClassNode(0), 0);
    ASSERT_EQ(v.Test(nullptr), 0);
    std::vector<std::vector<int>> expected(2, std::vector<int>(2, 0));
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
        std::vector<double> got;
        ASSERT_EQ(v.GetPosteriors(0, r, got), 0);
        const int actual = data.GetInt(2, r);
        // A record without an actual class gets -1 for both outcomes rather than a posterior, and
        // stays out of the matrix.
        if (actual == kMissing) {
            EXPECT_EQ(got, (std::vector<double>{-1, -1})) << r;
            continue;
        }
        const std::vector<double> want = Posterior(data.GetInt(0, r), data.GetInt(1, r), kPriorC, kTableA, kTableB);
        ExpectNear(got, want, 1e-12, "record " + std::to_string(r));
        const int predicted = want[1] > want[0] ? 1 : 0;
        EXPECT_EQ(v.GetPredictedOutcome(0, r).first, predicted);
        // Rows are actual, columns predicted outcomes. Record 5 has a posterior and a prediction,
        // but its class code 5 has no row, so 6 of the 8 records are counted.
        if (actual < 2) ++expected[actual][predicted];
    }
    std::vector<std::vector<int>> matrix;
    ASSERT_EQ(v.GetConfusionMatrix(0, matrix), 0);
    EXPECT_EQ(matrix, expected);
    for (int o = 0; o < 2; ++o) {
        double accuracy = 0.0;
        ASSERT_EQ(v.GetAccuracy(0, o, accuracy), 0);
        EXPECT_DOUBLE_EQ(accuracy, static_cast<double>(expected[o][o]) / (expected[o][0] + expected[o][1]));
    }
    // The network keeps its evidence, targets and tables.
    EXPECT_EQ(net.CountNodesWithEvidence(), 0);
    EXPECT_EQ(net.GetTargetCount(), 0);
    EXPECT_EQ(TableOf(net, 1), kTableA);
}

TEST(Validator, LeaveOneOutUsesTablesCountedWithoutTheRecordAndKFoldOfNEqualsIt) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset data = MakeData({"A", "B", "C"}, {2, 3, 2},
                                {{0, 1, 0, 0, 1, 0, 1, 1, 0, 1}, {0, 2, 1, 2, 0, 0, 1, 2, 2, 1}, {0, 1, 0, 0, 1, 0, 1, 0, 0, 1}});
    const QUV_dataset before = data;
    QUV_validator v(data, net, Matches(), nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    ASSERT_EQ(v.LeaveOneOut(QUV_em(), nullptr), 0);
    QUV_validator k(data, net, Matches(), nullptr);
    ASSERT_EQ(k.AddClassNode(0), 0);
    // Ten folds over ten records leave one record out at a time, and fold r holds record r even
    // though a seed is given.
    ASSERT_EQ(k.KFold(QUV_em(), 10, 99, nullptr), 0);
    for (int r = 0; r < 10; ++r) {
        // The arguments are data columns, not node handles, and the last one lists the records to
        // skip. For r = 0 the class column leaves 5 yes and 4 no among nine records.
        const std::vector<double> c = CountedTable(data, 2, {}, {r});
        const std::vector<double> a = CountedTable(data, 0, {2}, {r});
        const std::vector<double> b = CountedTable(data, 1, {2}, {r});
        const double prior[2] = {c[0], c[1]};
        std::vector<double> got, fold;
        ASSERT_EQ(v.GetPosteriors(0, r, got), 0);
        ExpectNear(got, Posterior(data.GetInt(0, r), data.GetInt(1, r), prior, a, b), 1e-9, "record " + std::to_string(r));
        ASSERT_EQ(k.GetPosteriors(0, r, fold), 0);
        // Compared exactly, not within a tolerance: both runs learn from the same nine records.
        EXPECT_EQ(fold, got) << r;
        EXPECT_EQ(v.GetFoldIndex(r), r);
        EXPECT_EQ(k.GetFoldIndex(r), r);
    }
    ExpectSameData(data, before);
    EXPECT_EQ(data.GetRecordSubset(), nullptr);
    EXPECT_EQ(TableOf(net, 2), kTableB);
}

TEST(Validator, FoldCountsAndSeeds) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset data = MakeData({"A", "B", "C"}, {2, 3, 2},
                                {{0, 1, 0, 0, 1, 0, 1, 1, 0, 1}, {0, 2, 1, 2, 0, 0, 1, 2, 2, 1}, {0, 1, 0, 0, 1, 0, 1, 0, 0, 1}});
    QUV_validator v(data, net, Matches(), nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    EXPECT_EQ(v.GetFoldIndex(0), -2);
    for (int k = 0; k <= 12; ++k) {
        // With ten records, 5 folds is the largest count that still tests two records a fold. 10
        // is accepted as leave-one-out, and 6 to 9 are refused like 0, 1 and the counts above 10.
        const bool accepted = (k >= 2 && k <= 5) || k == 10;
        EXPECT_EQ(v.KFold(QUV_em(), k, -1, nullptr), accepted ? 0 : -1) << k;
        if (!accepted) {
            EXPECT_EQ(std::string(net.GetLogger().GetLastMessage()),
                      "Invalid fold count: " + std::to_string(k) +
                          " for 10 records; the count must be 10 (one record a fold) or lie within 2..5");
        }
    }
    // Unshuffled, three folds test positions 0-2, 3-5 and 6-9.
    ASSERT_EQ(v.KFold(QUV_em(), 3, -1, nullptr), 0);
    // The bounds are fold * 10 / 3 rounded down, that is 0, 3, 6 and 10, so the last fold takes
    // the extra record.
    const std::vector<int> contiguous = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(v.GetFoldIndex(r), contiguous[r]);
    // A positive seed repeats the folds and so every posterior.
    auto run = [&](int seed) {
        // EXPECT, not ASSERT: ASSERT would return nothing from a lambda that returns a vector.
        EXPECT_EQ(v.KFold(QUV_em(), 5, seed, nullptr), 0);
        std::vector<double> all;
        for (int r = 0; r < 10; ++r) {
            std::vector<double> p;
            v.GetPosteriors(0, r, p);
            all.insert(all.end(), p.begin(), p.end());
            // The fold index goes into the comparison as well, so a different split shows even
            // where posteriors agree.
            all.push_back(v.GetFoldIndex(r));
        }
        return all;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_EQ(data.GetRecordSubset(), nullptr);
}

TEST(Validator, RefusalsOfClassNodesRunsAndResults) {
    QUV_network net;
    MakeNetwork(net);
    AddCpt(net, "Lone", 2, {}, {0.5, 0.5});
    QUV_dataset data = HandData();
    QUV_validator v(data, net, Matches(), nullptr);
    EXPECT_EQ(v.Test(nullptr), -3);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "No class nodes specified");
    EXPECT_EQ(v.KFold(QUV_em(), 2, 1, nullptr), -3);
    EXPECT_EQ(v.AddClassNode(-1), -2);
    EXPECT_EQ(v.AddClassNode(17), -2);
    EXPECT_EQ(v.AddClassNode(3), -30);
    ASSERT_EQ(v.AddClassNode(0), 0);
    EXPECT_EQ(v.AddClassNode(0), -32);
    double accuracy = 0.0;
    EXPECT_EQ(v.GetAccuracy(0, 0, accuracy), -4);
    ASSERT_EQ(v.Test(nullptr), 0);
    ASSERT_EQ(v.AddClassNode(1), 0);
    std::vector<std::vector<int>> matrix;
    // Results exist for the class nodes of the last run: index 1 was added after it and answers
    // -4, while index 2 lies past the list and answers -2. GetROC reports the latter as -30.
    EXPECT_EQ(v.GetConfusionMatrix(1, matrix), -4);
    EXPECT_EQ(v.GetConfusionMatrix(2, matrix), -2);
    std::vector<QUV_validator::Point> points;
    std::vector<double> thresholds;
    double area = 0.0;
    EXPECT_EQ(v.GetROC(2, 0, points, thresholds, area), -30);
    EXPECT_EQ(v.GetROC(1, 0, points, thresholds, area), -4);

    // A copy's class nodes are its own.
    QUV_validator copy = v;
    ASSERT_EQ(copy.AddClassNode(2), 0);
    EXPECT_EQ(v.GetClassNodes().size(), 2u);
    EXPECT_EQ(copy.GetClassNodes().size(), 3u);

    // A node deleted after the validator was made: the run refuses instead of indexing the slot.
    ASSERT_EQ(net.DeleteNode(2), 0);
    // Node 2 is matched to a column but is not a class node of v, so a dead match alone is enough
    // to stop a run.
    EXPECT_EQ(v.Test(nullptr), -2);
    EXPECT_EQ(v.KFold(QUV_em(), 2, 1, nullptr), -2);
    // A fixed node replaced in its slot by a new node: the newcomer is not the node that was to keep
    // its table, so the run refuses instead of fixing it.
    {
        QUV_network fixedNet;
        MakeNetwork(fixedNet);
        QUV_dataset data = HandData();
        const std::vector<int> fixed = {2};
        // B keeps its table: it is listed as fixed and no column is matched to it.
        QUV_validator f(data, fixedNet, {{1, 0, 0}, {0, 0, 2}}, &fixed);
        ASSERT_EQ(f.AddClassNode(0), 0);
        ASSERT_EQ(f.LeaveOneOut(QUV_em(), nullptr), 0);
        ASSERT_EQ(fixedNet.DeleteNode(2), 0);
        // Handle 2 must come back for the new node, or the case of a reused slot would not arise.
        ASSERT_EQ(AddCpt(fixedNet, "Z", 3, {0}, kTableB), 2);
        EXPECT_EQ(f.LeaveOneOut(QUV_em(), nullptr), -2);
        EXPECT_EQ(f.KFold(QUV_em(), 2, 1, nullptr), -2);
    }
    // Matches naming no node, no column or a continuous column.
    QUV_network fresh;
    MakeNetwork(fresh);
    QUV_dataset mixed = HandData();
    mixed.AddFloatVariable("X");
    const std::vector<std::vector<QUV_dataMatch>> bad = {{{5, 0, 0}}, {{0, 0, 9}}, {{0, 0, -1}}, {{0, 0, 3}}, {{-4, 0, 0}}};
    for (const auto& m : bad) EXPECT_EQ(QUV_validator(mixed, fresh, m, nullptr).CheckMatches(), -2);
}

// Three records of one class node with actual yes, no, yes and posteriors of yes 0.9, 0.4, 0.4.
struct PosteriorColumns {
    QUV_network net;
    QUV_dataset data;
    explicit PosteriorColumns(const std::vector<int>& actual, const std::vector<double>& yes) {
        AddCpt(net, "C", 2, {}, {0.5, 0.5});
        DefOf(net, 0).RenameOutcomesStrings({"yes", "no"});
        data = MakeData({"C"}, {2}, {actual});
        // The two float columns bear the names the result data set gives to posteriors, node,
        // underscore, outcome, and TestFromPosteriorColumns reads them in place of inference.
        data.AddFloatVariable("C_yes");
        data.AddFloatVariable("C_no");
        for (size_t r = 0; r < yes.size(); ++r) {
            data.SetFloat(1, static_cast<int>(r), static_cast<float>(yes[r]));
            data.SetFloat(2, static_cast<int>(r), static_cast<float>(1.0 - yes[r]));
        }
    }
};

TEST(Validator, RocPointsThresholdsAndArea) {
    struct Case {
        const char* name;
        std::vector<int> actual;
        std::vector<double> yes;
        std::vector<QUV_validator::Point> points;
        std::vector<double> thresholds;
        double area;
    };
    // A point is (false positive rate, true positive rate) at the threshold of the same index,
    // where a posterior at or above the threshold counts as yes. For the three records: 0.4 takes
    // all, (1, 1); 0.9 takes record 0, one of two positives, (0, 0.5); 1 takes none, (0, 0). The
    // area under the straight lines between them is (0.5 + 1) / 2 = 0.75.
    const std::vector<Case> cases = {
        {"three records", {0, 1, 0}, {0.9, 0.4, 0.4}, {{1, 1}, {0, 0.5}, {0, 0}}, {0.4f, 0.9f, 1}, 0.75},
        {"one posterior for all", {0, 1, 0, 1}, {0.5, 0.5, 0.5, 0.5}, {{1, 1}, {0, 0}}, {0.5, 1}, 0.5},
        // A code outside the outcomes takes no part (else it would count as a negative at 0.95).
        {"foreign actual", {0, 1, 7, 0}, {0.8, 0.3, 0.95, 0.6}, {{1, 1}, {0, 1}, {0, 0.5}, {0, 0}}, {0.3f, 0.6f, 0.8f, 1}, 1.0},
    };
    for (const Case& c : cases) {
        PosteriorColumns f(c.actual, c.yes);
        QUV_validator v(f.data, f.net, {{0, 0, 0}}, nullptr);
        ASSERT_EQ(v.AddClassNode(0), 0);
        ASSERT_EQ(v.TestFromPosteriorColumns(), 0);
        std::vector<QUV_validator::Point> points;
        std::vector<double> thresholds;
        double area = -1.0;
        ASSERT_EQ(v.GetROC(0, 0, points, thresholds, area), 0) << c.name;
        EXPECT_EQ(points, c.points) << c.name;
        EXPECT_EQ(thresholds, c.thresholds) << c.name;
        EXPECT_DOUBLE_EQ(area, c.area) << c.name;
    }
    // Equal posteriors predict the first outcome.
    PosteriorColumns tie({0, 1, 0, 1}, {0.5, 0.5, 0.5, 0.5});
    QUV_validator v(tie.data, tie.net, {{0, 0, 0}}, nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    ASSERT_EQ(v.TestFromPosteriorColumns(), 0);
    std::vector<std::vector<int>> matrix;
    ASSERT_EQ(v.GetConfusionMatrix(0, matrix), 0);
    EXPECT_EQ(matrix, (std::vector<std::vector<int>>{{2, 0}, {2, 0}}));
}

TEST(Validator, CalibrationBinsAndMovingAverage) {
    const std::vector<double> yes = {0.05, 0.9, 0.3, 0.3, 0.7, 0.15, 0.6, 0.3, 0.8, 0.45};
    const std::vector<int> actual = {1, 0, 0, 1, 0, 1, 1, 0, 0, 1};
    PosteriorColumns f(actual, yes);
    QUV_validator v(f.data, f.net, {{0, 0, 0}}, nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    ASSERT_EQ(v.TestFromPosteriorColumns(), 0);
    // Sorted by the posterior (ties by record): records 0 5 2 3 7 9 6 4 8 1.
    const std::vector<int> order = {0, 5, 2, 3, 7, 9, 6, 4, 8, 1};
    // Goes through float because that is how the data set holds the posterior; the plain double
    // would differ by the rounding.
    auto p = [&](int i) { return static_cast<double>(static_cast<float>(yes[order[i]])); };
    auto hit = [&](int i) { return actual[order[i]] == 0 ? 1.0 : 0.0; };
    std::vector<QUV_validator::Point> points;
    double statistic = 0.0;
    ASSERT_EQ(v.GetCalibrationCurveB(0, 0, 3, points, statistic), 0);
    std::vector<QUV_validator::Point> want;
    double wantStatistic = 0.0;
    // Ten sorted records in three bins split at 0, 3, 6 and 10, so the last bin holds four.
    for (auto [lo, hi] : {std::pair{0, 3}, std::pair{3, 6}, std::pair{6, 10}}) {
        double n = 0, s = 0;
        for (int i = lo; i < hi; ++i) {
            n += hit(i);
            s += p(i);
        }
        const double m = hi - lo;
        // A bin is drawn as a flat line from its lowest to its highest posterior, at the observed
        // share of yes. The first bin holds records 0, 5 and 2 with one hit, so it runs from 0.05
        // to 0.3 at height 1/3.
        want.push_back({p(lo), n / m});
        want.push_back({p(hi - 1), n / m});
        // Squared gap between the summed posteriors and the hits, over the binomial variance m *
        // mean * (1 - mean). First bin: s = 0.5, n = 1, m = 3 gives 0.25 / (0.5 * 5 / 6) = 0.6.
        wantStatistic += (s - n) * (s - n) / ((1 - s / m) * s);
    }
    ASSERT_EQ(points.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].first, want[i].first) << i;
        EXPECT_DOUBLE_EQ(points[i].second, want[i].second) << i;
    }
    EXPECT_NEAR(statistic, wantStatistic, 1e-12);

    // More bins than records: the empty bins draw nothing and add nothing.
    ASSERT_EQ(v.GetCalibrationCurveB(0, 0, 25, points, statistic), 0);
    EXPECT_EQ(points.size(), 20u);
    // An empty bin put through the formula above would be 0 / 0, so the sum stays finite only if
    // such bins are skipped.
    EXPECT_TRUE(std::isfinite(statistic));
    ASSERT_EQ(v.GetCalibrationCurveB(0, 0, 0, points, statistic), 0);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(v.GetCalibrationCurveB(0, 0, -1, points, statistic), -2);
    {
        // At most one bin per record can hold anything: the largest count gives what as many bins as
        // records give, at the cost of the records, not of the count.
        tolva_test::CostGuard guard("Validator.CalibrationBinsAndMovingAverage", 64);
        // The counter is shared by the whole program, so it starts from 0 here to measure just the
        // four curve calls of this block.
        QUV_workCount::calibrationSteps = 0;
        std::vector<QUV_validator::Point> perRecord, huge;
        double perRecordStatistic = 0.0, hugeStatistic = 0.0;
        ASSERT_EQ(v.GetCalibrationCurveB(0, 0, 10, perRecord, perRecordStatistic), 0);
        ASSERT_EQ(perRecord.size(), 20u);  // two ends of each one-record bin
        ASSERT_EQ(v.GetCalibrationCurveB(0, 0, 2147483647, huge, hugeStatistic), 0);
        EXPECT_EQ(huge, perRecord);
        EXPECT_EQ(hugeStatistic, perRecordStatistic);
        // The widest window takes in every group, as a window of the group count does.
        ASSERT_EQ(v.GetCalibrationCurveMA(0, 0, 8, perRecord), 0);
        ASSERT_EQ(perRecord.size(), 8u);  // one point per distinct posterior
        ASSERT_EQ(v.GetCalibrationCurveMA(0, 0, 2147483647, huge), 0);
        ASSERT_EQ(huge.size(), 8u);
        EXPECT_EQ(huge, perRecord);
        for (const auto& point : huge) EXPECT_DOUBLE_EQ(point.second, 5.0 / 10.0);
        // Ten records in ten bins twice, eight groups in two windows each: a walk over the bins or the
        // window asked for would take some 2^31 steps.
        EXPECT_LE(QUV_workCount::calibrationSteps, 100u);
    }

    // Window 0: each distinct posterior's own frequency; 0.3 holds records 2, 3, 7 (two hits of three).
    ASSERT_EQ(v.GetCalibrationCurveMA(0, 0, 0, points), 0);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_DOUBLE_EQ(points[2].first, static_cast<float>(0.3));
    EXPECT_DOUBLE_EQ(points[2].second, 2.0 / 3.0);
    // Window 1 around 0.3: groups 0.15, 0.3 and 0.45 (records 5; 2, 3, 7; 9): hits 0 + 2 + 0 of 5.
    ASSERT_EQ(v.GetCalibrationCurveMA(0, 0, 1, points), 0);
    // Hits and records are pooled over the window; averaging the three group frequencies would
    // give 2 / 9 instead.
    EXPECT_DOUBLE_EQ(points[2].second, 2.0 / 5.0);
    ASSERT_EQ(v.GetCalibrationCurveMA(0, 0, -1, points), 0);
    // A window of -1 is accepted, unlike a bin count of -1, but it holds no group, so the
    // frequency comes out as NaN.
    EXPECT_TRUE(std::isnan(points[0].second));
}

TEST(Validator, ResultDataSetColumnsAndNameClashes) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset data = HandData();
    // Takes the name the first posterior column would get, which forces the result to use C_yes_1.
    data.AddFloatVariable("C_yes");
    QUV_validator one(data, net, Matches(), nullptr);
    ASSERT_EQ(one.AddClassNode(0), 0);
    ASSERT_EQ(one.Test(nullptr), 0);
    QUV_dataset out;
    one.GetResultDataSet(out);
    std::vector<std::string> names;
    for (int c = 0; c < out.GetNumberOfVariables(); ++c) names.push_back(out.GetVariableId(c));
    // After the input columns come the posteriors in outcome order and then the prediction, so
    // index 4 is the posterior of yes and index 6 the predicted outcome.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "C_yes", "C_yes_1", "C_no", "C_predicted"}));
    EXPECT_EQ(out.GetStateNames(6), (std::vector<std::string>{"yes", "no"}));
    std::vector<double> p;
    one.GetPosteriors(0, 0, p);
    EXPECT_EQ(out.GetFloat(4, 0), static_cast<float>(p[0]));
    EXPECT_EQ(out.GetInt(6, 0), one.GetPredictedOutcome(0, 0).first);
    EXPECT_TRUE(out.IsMissing(4, 4));  // no class value, no posterior
    EXPECT_EQ(data.GetNumberOfVariables(), 4);

    // Two class nodes: "class" holds the more confident one's position.
    QUV_validator two(data, net, Matches(), nullptr);
    ASSERT_EQ(two.AddClassNode(0), 0);
    ASSERT_EQ(two.AddClassNode(1), 0);
    ASSERT_EQ(two.Test(nullptr), 0);
    two.GetResultDataSet(out);
    ASSERT_EQ(out.GetVariableId(4), "class");
    EXPECT_EQ(out.GetStateNames(4), (std::vector<std::string>{"C", "A"}));
    for (int r = 0; r < out.GetNumberOfRecords(); ++r) {
        const auto c = two.GetPredictedOutcome(0, r);
        const auto a = two.GetPredictedOutcome(1, r);
        int want = -1;
        if (c.first >= 0) want = 0;
        // A strict comparison, so on equal confidence the class node added first wins; a record
        // with no prediction at all stays -1.
        if (a.first >= 0 && (want < 0 || a.second > c.second)) want = 1;
        EXPECT_EQ(out.GetInt(4, r), want) << r;
    }
}

TEST(Validator, LogLikelihoodAndStructureScore) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset data = MakeData({"A", "B", "C"}, {2, 3, 2}, {{0, 1, 0, 1, 1}, {0, 2, 1, 2, 0}, {0, 1, 0, 0, 1}});
    QUV_validator v(data, net, Matches(), nullptr);
    double ll = 0.0;
    ASSERT_EQ(v.CalcLogLikelihood(ll, nullptr), 0);
    double want = 0.0;
    for (int r = 0; r < 5; ++r) {
        const int a = data.GetInt(0, r), b = data.GetInt(1, r), c = data.GetInt(2, r);
        // The joint probability is the product of the three table entries; record 0 gives ln(0.6 *
        // 0.9 * 0.5) = ln 0.27, about -1.309.
        want += std::log(kPriorC[c] * kTableA[c * 2 + a] * kTableB[c * 3 + b]);
    }
    EXPECT_NEAR(ll, want, 1e-12);

    double score = 0.0;
    ASSERT_EQ(v.CalcStructureScore(score, nullptr), 0);
    // Per family: sum N_jk ln(N_jk / N_j) - (r - 1) q / 2 ln N.
    double expected = 0.0;
    for (auto [column, parents] : {std::pair{2, std::vector<int>{}}, std::pair{0, std::vector<int>{2}},
                                   std::pair{1, std::vector<int>{2}}}) {
        const int r = static_cast<int>(data.GetStateNames(column).size());
        const int q = parents.empty() ? 1 : 2;
        std::vector<double> n(static_cast<size_t>(r * q), 0.0), nj(static_cast<size_t>(q), 0.0);
        for (int rec = 0; rec < 5; ++rec) {
            const int j = parents.empty() ? 0 : data.GetInt(2, rec);
            n[j * r + data.GetInt(column, rec)] += 1;
            nj[j] += 1;
        }
        // Cells without records are passed over, as 0 * ln 0 would be NaN.
        for (int j = 0; j < q; ++j)
            for (int k = 0; k < r; ++k)
                if (n[j * r + k] > 0) expected += n[j * r + k] * std::log(n[j * r + k] / nj[j]);
        // Free parameters are 1 for C, 2 for A and 4 for B, so the three penalties add up to 7 / 2
        // * ln 5, about 5.633.
        expected -= (r - 1) * q / 2.0 * std::log(5.0);
    }
    EXPECT_NEAR(score, expected, 1e-9);

    // Counts are indexed by cell value: a cell that names no state of its column is refused like a
    // missing one, whichever side of the states it lies.
    for (int32_t bad : {-2, 3, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        // Column 1 has states 0 to 2, so 3 is the first code past the end and -2 lies below the
        // code of a missing cell.
        data.SetInt(1, 3, bad);
        EXPECT_EQ(v.CalcStructureScore(score, nullptr), -4) << bad;
    }
    data.SetInt(1, 3, 2);
    ASSERT_EQ(v.CalcStructureScore(score, nullptr), 0);
    EXPECT_NEAR(score, expected, 1e-9);

    // A node no column feeds has no counts: refused instead of read at column -1.
    AddCpt(net, "Extra", 2, {}, {0.5, 0.5});
    EXPECT_EQ(v.CalcStructureScore(score, nullptr), -2);
    // Extra still has no column, yet the answer changes from -2 to -4: cell values are judged
    // ahead of unmatched nodes.
    data.SetMissing(0, 1);
    EXPECT_EQ(v.CalcStructureScore(score, nullptr), -4);
}

// Answers true until `allowed` ticks have been seen, and records them.
class Ticks : public QUV_progress {
public:
    explicit Ticks(int allowed) : allowed_(allowed) {}
    bool Tick(const char* text, double percent) override {
        // The tick is recorded before it is judged, so Ticks(2) answers true twice and false on
        // the third, and `seen` includes the refused one.
        seen.emplace_back(text ? text : "", percent);
        return static_cast<int>(seen.size()) <= allowed_;
    }
    std::vector<std::pair<std::string, double>> seen;

private:
    int allowed_;
};

TEST(Validator, ProgressReportsAndCancels) {
    QUV_network net;
    MakeNetwork(net);
    QUV_dataset empty = MakeData({"A", "B", "C"}, {2, 3, 2}, {{}, {}, {}});
    QUV_validator none(empty, net, Matches(), nullptr);
    ASSERT_EQ(none.AddClassNode(0), 0);
    Ticks once(100);
    EXPECT_EQ(none.Test(&once), 0);
    EXPECT_EQ(once.seen, (std::vector<std::pair<std::string, double>>{{"", 100.0}}));

    QUV_dataset data = HandData();
    QUV_validator v(data, net, Matches(), nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    Ticks stop(2);
    EXPECT_EQ(v.Test(&stop), -99);
    Ticks folds(1);
    // Cancels at the second tick, after the first fold has begun; the check on the subset below
    // covers this early way out.
    EXPECT_EQ(v.KFold(QUV_em(), 2, -1, &folds), -99);
    EXPECT_EQ(folds.seen.front().first, "Fold 1 of 2: training...");
    EXPECT_EQ(data.GetRecordSubset(), nullptr);
}

TEST(Validator, ImpossibleEvidenceFailsItsRecordOnlyAndIsLogged) {
    QUV_network net;
    AddCpt(net, "C", 2, {}, {0.5, 0.5});
    // Both rows are the same, so A = s0 tells nothing about C and the last record keeps the prior
    // 0.5, 0.5.
    AddCpt(net, "A", 2, {0}, {1.0, 0.0, 1.0, 0.0});  // A = s1 never happens
    QUV_dataset data = MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {0, 0, 1}});
    QUV_validator v(data, net, {{1, 0, 0}, {0, 0, 1}}, nullptr);
    ASSERT_EQ(v.AddClassNode(0), 0);
    // Returns 0 although record 1 cannot be entered: that record gets -1 posteriors, and the run
    // goes on to record 2.
    ASSERT_EQ(v.Test(nullptr), 0);
    std::vector<double> p;
    ASSERT_EQ(v.GetPosteriors(0, 1, p), 0);
    EXPECT_EQ(p, (std::vector<double>{-1, -1}));
    ASSERT_EQ(v.GetPosteriors(0, 2, p), 0);
    ExpectNear(p, {0.5, 0.5}, 1e-12, "record 3");
    const std::string last = net.GetLogger().GetLastMessage();
    // rfind with position 0 tests for a prefix, leaving the error number open; the message counts
    // records from 1, so index 1 is #2.
    EXPECT_EQ(last.rfind("Can't instantiate data record #2; error ", 0), 0u) << last;
    std::vector<std::vector<int>> matrix;
    ASSERT_EQ(v.GetConfusionMatrix(0, matrix), 0);
    EXPECT_EQ(matrix, (std::vector<std::vector<int>>{{1, 0}, {1, 0}}));
}

}  // namespace

// A class node deleted after the run leaves the result data set, which keeps the other class nodes'
// columns as they were; "class" ranks those that remain, and is left out when one remains.
TEST(Validator, ResultDataSetLeavesOutClassNodesDeletedSinceTheRun) {
    // `classes` are handles in the order they are added, `deleted` is one of them, and `added` the
    // columns expected after the three data columns.
    struct Case {
        std::vector<int> classes;
        int deleted;
        std::vector<std::string> added;
    } cases[] = {
        {{0, 2, 1}, 2, {"class", "C_yes", "C_no", "C_predicted", "A_State0", "A_State1", "A_predicted"}},
        {{0, 1}, 1, {"C_yes", "C_no", "C_predicted"}},
        {{1, 0}, 1, {"C_yes", "C_no", "C_predicted"}},
        {{0, 2}, 0, {"B_State0", "B_State1", "B_State2", "B_predicted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        QUV_network net;
        MakeNetwork(net);
        QUV_dataset data = HandData();
        QUV_validator v(data, net, Matches(), nullptr);
        for (int h : c.classes) ASSERT_EQ(v.AddClassNode(h), 0);
        ASSERT_EQ(v.Test(nullptr), 0);
        QUV_dataset before;
        v.GetResultDataSet(before);
        ASSERT_EQ(net.DeleteNode(c.deleted), 0);
        QUV_dataset out;
        v.GetResultDataSet(out);
        std::vector<std::string> names;
        for (int k = 3; k < out.GetNumberOfVariables(); ++k) names.push_back(out.GetVariableId(k));
        EXPECT_EQ(names, c.added);
        for (int k = 3; k < out.GetNumberOfVariables(); ++k) {
            // Skipped here because its ranking and state names may change with the deletion; it is
            // checked on its own below.
            if (names[k - 3] == "class") continue;
            // Looked up by name, because the deletion moves the columns behind the gap.
            const int src = before.FindVariable(out.GetVariableId(k));
            ASSERT_GE(src, 0);
            for (int r = 0; r < out.GetNumberOfRecords(); ++r) {
                if (out.IsDiscrete(k)) {
                    EXPECT_EQ(out.GetInt(k, r), before.GetInt(src, r));
                } else if (!before.IsMissing(src, r)) {
                    EXPECT_EQ(out.GetFloat(k, r), before.GetFloat(src, r));
                } else {
                    EXPECT_TRUE(out.IsMissing(k, r));
                }
            }
        }
        if (names.front() != "class") continue;
        EXPECT_EQ(out.GetStateNames(3), (std::vector<std::string>{"C", "A"}));
        for (int r = 0; r < out.GetNumberOfRecords(); ++r) {
            const auto cc = v.GetPredictedOutcome(0, r);
            const auto a = v.GetPredictedOutcome(1, r);
            int want = -1;
            if (cc.first >= 0) want = 0;
            if (a.first >= 0 && (want < 0 || a.second > cc.second)) want = 1;
            EXPECT_EQ(out.GetInt(3, r), want) << r;
        }
    }
}
