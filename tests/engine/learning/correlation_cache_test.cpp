/*
 * Checks the partial correlations that QUV_correlationCache computes against a table of reference
 * values and on degenerate data. FloatData turns literal rows into a data set, which is filled
 * before a cache is built on it. The oracle queries run with both orders of the variable pair,
 * since the result must be symmetric.
 */
#include "learning/correlation_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "learning/dataset.h"
#include "peer/partial_correlation_oracle.h"

namespace {

// Needs at least one row, because the first one sets the number of columns.
void FloatData(QUV_dataset& data, const std::vector<std::vector<float>>& rows) {
    for (size_t v = 0; v < rows.front().size(); ++v) data.AddFloatVariable("v" + std::to_string(v));
    for (const auto& row : rows) {
        data.AddEmptyRecord();
        for (size_t v = 0; v < row.size(); ++v) data.SetFloat(static_cast<int>(v), data.GetNumberOfRecords() - 1, row[v]);
    }
}

}  // namespace

// Every pair given every ordered conditioning list, against numpy's inverse-submatrix formula.
TEST(CorrelationCache, PartialCorrelationsMatchNumpy) {
    QUV_dataset data;
    std::vector<std::vector<float>> rows;
    for (const auto& row : kOracleData) rows.emplace_back(row, row + kOracleVariables);
    FloatData(data, rows);
    QUV_correlationCache cache(data);
    EXPECT_EQ(cache.GetNumberOfRecords(), kOracleRecords);
    for (const OracleQuery& q : kOracleQueries) {
        EXPECT_NEAR(cache.PartialCorrelation(q.x, q.y, q.z), q.r, 1e-12) << q.x << " " << q.y << " " << q.z.size();
        EXPECT_NEAR(cache.PartialCorrelation(q.y, q.x, q.z), q.r, 1e-12);
    }
    EXPECT_GT(cache.GetCorrelation(0, 1), 0.3);
    // Taken before ClearMemo so that the recomputed value can be compared exactly, without a
    // tolerance.
    const double before = cache.PartialCorrelation(0, 3, {2, 1});
    cache.ClearMemo();
    EXPECT_EQ(cache.GetMemoryUse(), 0u);
    EXPECT_EQ(cache.PartialCorrelation(0, 3, {2, 1}), before);
}

TEST(CorrelationCache, EdgeCases) {
    QUV_dataset exact;
    // Column 1 is 2x + 1 of column 0 (1, 2, 4 give 3, 5, 9), so their correlation is 1.
    FloatData(exact, {{1, 3, 0}, {2, 5, 0}, {4, 9, 1}});
    QUV_correlationCache line(exact);
    EXPECT_NEAR(line.PartialCorrelation(0, 1, {}), 1.0, 1e-12);
    EXPECT_EQ(line.PartialCorrelation(2, 2, {}), 1.0);

    QUV_dataset single;
    // One record has no variance, so a pair gives NaN, yet a variable with itself still gives 1.
    FloatData(single, {{1, 2}});
    QUV_correlationCache one(single);
    EXPECT_TRUE(std::isnan(one.PartialCorrelation(0, 1, {})));
    EXPECT_EQ(one.PartialCorrelation(1, 1, {}), 1.0);

    QUV_dataset mixed;
    mixed.AddFloatVariable("x");
    mixed.AddIntVariable("k");
    QUV_correlationCache none(mixed);
    EXPECT_TRUE(std::isnan(none.PartialCorrelation(0, 1, {})));
}
