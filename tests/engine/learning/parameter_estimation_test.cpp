/*
 * Checks QUV_estimateParameters by recomputing its tables and log-likelihood straight from the
 * records. Estimation overwrites the network's tables, and a nonzero prior weighs the old ones in,
 * so the old tables are copied before the call and the copy is handed to ExpectedTable. Further
 * cases pin the rule for zero counts, the result for an empty data set, and the error codes for
 * input the estimator refuses, with the tables required to be identical after a refusal.
 */
#include "learning/parameter_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "learning_fixture.h"

using namespace tolva_test;

namespace {

// The estimate of one node's table from raw counts, computed independently of the engine.
std::vector<double> ExpectedTable(QUV_network& net, const QUV_dataset& data, int h, double prior,
                                  const std::vector<double>& old) {
    const int k = DefOf(net, h).GetNumberOfOutcomes();
    std::vector<double> counts(old.size(), 0.0);
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
        int row = 0;
        // Reads the parent values as digits of a mixed-radix number, the first parent being the
        // most significant. Parents with 2 and 3 outcomes holding 1 and 2 give row 1 * 3 + 2 = 5,
        // so a two-outcome node with value 1 counts in cell 5 * 2 + 1 = 11.
        for (int p : net.GetNode(h)->GetParents()) row = row * DefOf(net, p).GetNumberOfOutcomes() + data.GetInt(p, r);
        counts[static_cast<size_t>(row * k + data.GetInt(h, r))] += 1.0;
    }
    std::vector<double> out(old.size());
    for (size_t start = 0; start < old.size(); start += static_cast<size_t>(k)) {
        double total = 0.0, oldSum = 0.0;
        // One empty cell marks the whole run, so its nonzero cells are smoothed too.
        bool zero = false;
        for (int x = 0; x < k; ++x) {
            total += counts[start + x];
            oldSum += old[start + x];
            zero = zero || counts[start + x] == 0.0;
        }
        for (int x = 0; x < k; ++x) {
            if (prior != 0.0) {
                // A nonzero prior takes precedence over smoothing. An unseen run falls back to its
                // old values, as only prior * old over prior * oldSum remains.
                out[start + x] = (counts[start + x] + prior * old[start + x]) / (total + prior * oldSum);
            } else if (zero) {
                // The k shares of 1/k add 1 to the total, so the run still sums to 1; an unseen
                // run becomes uniform.
                out[start + x] = (counts[start + x] + 1.0 / k) / (total + 1.0);
            } else {
                // No count in the run is zero here, so the total cannot be zero.
                out[start + x] = counts[start + x] / total;
            }
        }
    }
    return out;
}

std::vector<double> TableOf(QUV_network& net, int h) {
    const QUV_doubleMatrix* t = DefOf(net, h).GetTable();
    return std::vector<double>(t->GetData(), t->GetData() + t->GetSize());
}

}  // namespace

TEST(EstimateParameters, RelativeFrequenciesWithAndWithoutPriorMatchDirectCounts) {
    for (double prior : {0.0, 10.0, 0.5}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed);
            QUV_network net;
            MakeRandomNetwork(net, rng, 6, 2, 0.0);
            QUV_dataset data;
            // Few records, so that some configurations are unseen and some runs hold zeros.
            SampleData(net, rng, 40, data);
            std::vector<std::vector<double>> old;
            for (int h = 0; h < 6; ++h) old.push_back(TableOf(net, h));

            // A sum of logs of probabilities cannot be positive, so a value left unwritten would
            // fail the comparison below.
            double ll = 1.0;
            ASSERT_EQ(QUV_estimateParameters(net, data, IdentityMatches(6), &ll, prior), 0);
            double expectedLl = 0.0;
            for (int h = 0; h < 6; ++h) {
                const std::vector<double> expected = ExpectedTable(net, data, h, prior, old[h]);
                const std::vector<double> got = TableOf(net, h);
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << "node " << h;
            }
            for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
                for (int h = 0; h < 6; ++h) {
                    const int k = DefOf(net, h).GetNumberOfOutcomes();
                    int row = 0;
                    for (int p : net.GetNode(h)->GetParents()) row = row * DefOf(net, p).GetNumberOfOutcomes() + data.GetInt(p, r);
                    // The likelihood is taken under the new tables. A cell met in the data has a
                    // count of at least 1, so its estimate is above zero and the log is finite.
                    expectedLl += std::log(TableOf(net, h)[static_cast<size_t>(row * k + data.GetInt(h, r))]);
                }
            }
            EXPECT_NEAR(ll, expectedLl, 1e-9);
        }
    }
}

TEST(EstimateParameters, ZeroCountRunsAreSmoothedAndSeenRunsAreNot) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
    AddCpt(net, "B", 2, {a}, {0.5, 0.5, 0.5, 0.5});
    QUV_dataset data;
    data.AddIntVariable("A");
    data.AddIntVariable("B");
    // A=0 seen 3 times with B=0 (counts 3, 0); A=1 with B=(0, 0, 1) (counts 2, 1).
    const int rows[][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}};
    for (const auto& row : rows) {
        data.AddEmptyRecord();
        data.SetInt(0, data.GetNumberOfRecords() - 1, row[0]);
        data.SetInt(1, data.GetNumberOfRecords() - 1, row[1]);
    }
    ASSERT_EQ(QUV_estimateParameters(net, data, IdentityMatches(2), nullptr, 0.0), 0);
    const std::vector<double> b = TableOf(net, 1);
    // With A=0 the counts 3, 0 become (3 + 0.5) / 4 and (0 + 0.5) / 4; with A=1 no count is zero,
    // so 2 and 1 are just divided by 3.
    EXPECT_DOUBLE_EQ(b[0], 0.875);
    EXPECT_DOUBLE_EQ(b[1], 0.125);
    EXPECT_DOUBLE_EQ(b[2], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(b[3], 1.0 / 3.0);
}

TEST(EstimateParameters, NoRecords) {
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.2, 0.3, 0.5});
    AddCpt(net, "B", 2, {a}, {0.1, 0.9, 0.4, 0.6, 0.7, 0.3});
    QUV_dataset data;
    data.AddIntVariable("A");
    data.AddIntVariable("B");
    QUV_network copy(net);
    double ll = 5.0;
    // With no counts the prior gives the old value back, as in (0 + 10 * 0.2) / (0 + 10 * 1) =
    // 0.2, and ll must go from 5 to the empty sum 0.
    ASSERT_EQ(QUV_estimateParameters(copy, data, IdentityMatches(2), &ll, 10.0), 0);
    const std::vector<double> scaled = AllTables(copy), old = AllTables(net);
    ASSERT_EQ(scaled.size(), old.size());
    for (size_t i = 0; i < old.size(); ++i) EXPECT_NEAR(scaled[i], old[i], 1e-15);
    EXPECT_EQ(ll, 0.0);
    // Without a prior the runs hold nothing but zero counts and turn uniform, whatever the tables
    // held before.
    ASSERT_EQ(QUV_estimateParameters(copy, data, IdentityMatches(2), &ll, 0.0), 0);
    for (double x : TableOf(copy, 0)) EXPECT_DOUBLE_EQ(x, 1.0 / 3.0);
    for (double x : TableOf(copy, 1)) EXPECT_DOUBLE_EQ(x, 0.5);
}

// Every refusal happens before any table changes.
TEST(EstimateParameters, RefusalsLeaveTablesUnchanged) {
    struct Case {
        const char* name;
        int expected;
        std::vector<QUV_dataMatch> matches;
        int badCell;  // a cell value written into record 0 of column 1, or -100 for none
        bool noisyMax;
    };
    const std::vector<Case> cases = {
        {"too few matches", -2, {{0, 0, 0}}, -100, false},
        {"node matched twice, one unmatched", -2, {{0, 0, 0}, {0, 0, 1}}, -100, false},
        {"match names no node", -2, {{0, 0, 0}, {7, 0, 1}}, -100, false},
        {"match names no column", -2, {{0, 0, 0}, {1, 0, 9}}, -100, false},
        {"cell beyond the outcomes", -2, IdentityMatches(2), 2, false},
        {"missing cell", -2, IdentityMatches(2), -1, false},
        {"noisy-MAX node", -51, IdentityMatches(3), -100, true},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        AddCpt(net, "B", 2, {a}, {0.1, 0.9, 0.6, 0.4});
        QUV_dataset data;
        data.AddIntVariable("A");
        data.AddIntVariable("B");
        if (c.noisyMax) {
            // Without the kind's definition in this build there is nothing to refuse.
            if (net.AddNode(QUV_TYPE_NOISY_MAX, "C") == -51) continue;
            data.AddIntVariable("C");
        }
        for (int r = 0; r < 3; ++r) {
            data.AddEmptyRecord();
            for (int v = 0; v < data.GetNumberOfVariables(); ++v) data.SetInt(v, r, r % 2);
        }
        // Written after the fill loop, which would overwrite it. The marker for no bad cell is
        // -100 because -1 is itself a tested value.
        if (c.badCell != -100) data.SetInt(1, 0, c.badCell);
        const std::vector<double> before = AllTables(net);
        EXPECT_EQ(QUV_estimateParameters(net, data, c.matches, nullptr, 0.0), c.expected) << c.name;
        EXPECT_EQ(AllTables(net), before) << c.name;
    }
}
