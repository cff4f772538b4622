#include "learning/count_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "learning/dataset.h"

namespace {

using Pair = QUV_countCache::Pair;

// Discrete variables with 2..4 named states and skewed random cells (so that many combinations are
// absent), `records` records.
QUV_dataset RandomData(std::mt19937& rng, int variables, int records) {
    QUV_dataset data;
    std::uniform_int_distribution<int> arity(2, 4);
    for (int v = 0; v < variables; ++v) {
        data.AddIntVariable("v" + std::to_string(v));
        std::vector<std::string> names;
        for (int s = 0, k = arity(rng); s < k; ++s) names.push_back("s" + std::to_string(s));
        data.SetStateNames(v, names);
    }
    data.SetNumberOfRecords(records);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int v = 0; v < variables; ++v) {
        const int k = static_cast<int>(data.GetStateNames(v).size());
        for (int r = 0; r < records; ++r) {
            // Mostly state 0 or the previous variable's state: dependent columns, sparse joints.
            const double u = unit(rng);
            int x = u < 0.5 ? 0 : static_cast<int>(unit(rng) * k);
            if (v > 0 && u > 0.8) x = std::min(data.GetInt(v - 1, r), k - 1);
            data.SetInt(v, r, x);
        }
    }
    return data;
}

int BruteCount(const QUV_dataset& data, const std::vector<Pair>& query) {
    int count = 0;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
        bool match = true;
        for (const Pair& p : query) match = match && data.GetInt(p.first, r) == p.second;
        count += match;
    }
    return count;
}

std::vector<Pair> RandomQuery(std::mt19937& rng, const QUV_dataset& data) {
    std::vector<int> vars(static_cast<size_t>(data.GetNumberOfVariables()));
    for (size_t i = 0; i < vars.size(); ++i) vars[i] = static_cast<int>(i);
    std::shuffle(vars.begin(), vars.end(), rng);
    const int size = std::uniform_int_distribution<int>(0, 4)(rng);
    std::vector<Pair> query;
    for (int i = 0; i < size; ++i) {
        const int v = vars[static_cast<size_t>(i)];
        const int k = static_cast<int>(data.GetStateNames(v).size());
        query.emplace_back(v, std::uniform_int_distribution<int>(0, k - 1)(rng));
    }
    return query;
}

struct BudgetCase {
    const char* name;
    uint64_t limit;
    bool subset;
};

class CountCacheBudget : public ::testing::TestWithParam<BudgetCase> {};

// Random queries (repeated variable sets with other states, other orders, fresh sets) equal brute-force
// counts whatever the budget: the default (the tree only grows), 1 (the cache empties itself again and
// again) and 0 (every refinement is too large even for an empty cache and is answered directly).
TEST_P(CountCacheBudget, RandomQueriesEqualBruteForce) {
    std::mt19937 rng(11);
    QUV_dataset data = RandomData(rng, 9, 3000);
    if (GetParam().subset) {
        std::vector<int32_t> subset;
        for (int r = 0; r < 3000; r += 3) subset.push_back(r);
        subset.push_back(5);  // a repeated record counts twice
        subset.push_back(5);
        ASSERT_EQ(0, data.SetRecordSubset(subset));
    }
    QUV_countCache cache(data);
    cache.limit = GetParam().limit;
    EXPECT_EQ(data.GetNumberOfRecords(), cache.GetNumberOfRecords());
    EXPECT_EQ(data.GetNumberOfRecords(), cache.GetCount({}));
    for (int i = 0; i < 400; ++i) {
        std::vector<Pair> query = RandomQuery(rng, data);
        ASSERT_EQ(BruteCount(data, query), cache.GetCount(query)) << "query " << i;
        std::reverse(query.begin(), query.end());
        ASSERT_EQ(BruteCount(data, query), cache.GetCount(query)) << "reversed query " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, CountCacheBudget,
                         ::testing::Values(BudgetCase{"Default", 2048, false}, BudgetCase{"One", 1, false},
                                           BudgetCase{"Zero", 0, false}, BudgetCase{"Subset", 2048, true},
                                           BudgetCase{"SubsetZero", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Family counts give exactly the non-zero cells and parent-configuration sums of a brute-force table, with
// the family's node at any position of the sequence: through the dense table, through the tree walk,
// and with a budget that sends every family to the direct pass.
TEST(CountCache, FamilyCountsEqualBruteForce) {
    std::mt19937 rng(5);
    QUV_dataset data = RandomData(rng, 7, 2000);
    const std::pair<uint64_t, uint64_t> settings[] = {{2048, uint64_t{1} << 20}, {2048, 0}, {0, 0}};
    for (const auto& [limit, dense] : settings) {
        QUV_countCache cache(data);
        cache.limit = limit;
        cache.denseLimit = dense;
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<int> vars(7);
            for (int i = 0; i < 7; ++i) vars[static_cast<size_t>(i)] = i;
            std::shuffle(vars.begin(), vars.end(), rng);
            vars.resize(static_cast<size_t>(std::uniform_int_distribution<int>(1, 4)(rng)));
            const int node = vars[0];
            std::sort(vars.begin(), vars.end());

            std::map<std::vector<int>, int> cells, configs;
            for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
                std::vector<int> key, parentKey;
                for (int v : vars) {
                    key.push_back(data.GetInt(v, r));
                    if (v != node) parentKey.push_back(data.GetInt(v, r));
                }
                ++cells[key];
                ++configs[parentKey];
            }
            std::vector<int> expectCells, expectConfigs;
            for (const auto& c : cells) expectCells.push_back(c.second);
            for (const auto& c : configs) expectConfigs.push_back(c.second);

            std::vector<int> gotCells, gotConfigs;
            cache.GetFamilyCounts(vars, node, gotCells, gotConfigs);
            for (auto* list : {&expectCells, &expectConfigs, &gotCells, &gotConfigs}) std::sort(list->begin(), list->end());
            ASSERT_EQ(expectCells, gotCells) << "limit " << limit << " dense " << dense << " trial " << trial;
            ASSERT_EQ(expectConfigs, gotConfigs) << "limit " << limit << " dense " << dense << " trial " << trial;
        }
    }
}

// Joint tables in the caller's variable order equal brute-force tables, through the tree and with a
// budget of 0 that sends every table to the direct pass, on all records and on a record subset.
TEST(CountCache, JointCountsEqualBruteForce) {
    std::mt19937 rng(8);
    QUV_dataset data = RandomData(rng, 7, 1500);
    for (bool subset : {false, true}) {
        if (subset) {
            std::vector<int32_t> records;
            for (int r = 1400; r >= 0; r -= 7) records.push_back(r);
            ASSERT_EQ(0, data.SetRecordSubset(records));
        }
        for (uint64_t limit : {uint64_t{2048}, uint64_t{0}}) {
            QUV_countCache cache(data);
            cache.limit = limit;
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<int> vars(7);
                for (int i = 0; i < 7; ++i) vars[static_cast<size_t>(i)] = i;
                std::shuffle(vars.begin(), vars.end(), rng);
                vars.resize(static_cast<size_t>(std::uniform_int_distribution<int>(0, 4)(rng)));
                size_t size = 1;
                for (int v : vars) size *= data.GetStateNames(v).size();
                std::vector<int> expect(size, 0), got;
                for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
                    size_t key = 0;
                    for (int v : vars) key = key * data.GetStateNames(v).size() + static_cast<size_t>(data.GetInt(v, r));
                    ++expect[key];
                }
                cache.GetJointCounts(vars, got);
                ASSERT_EQ(expect, got) << "subset " << subset << " limit " << limit << " trial " << trial;
            }
        }
    }
}

// A query over variables 1 and 2 after one over 0 and 2 refines the variable-2 layer by variable 1
// without counting that layer again; a state no record has gives 0.
TEST(CountCache, SharedLayerIsNotCountedTwice) {
    QUV_dataset data;
    for (const char* id : {"a", "b", "c"}) {
        data.AddIntVariable(id);
        data.SetStateNames(data.GetNumberOfVariables() - 1, {"x", "y", "z"});
    }
    const int rows[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}, {0, 0, 1}};
    data.SetNumberOfRecords(6);
    for (int r = 0; r < 6; ++r) {
        for (int v = 0; v < 3; ++v) data.SetInt(v, r, rows[r][v]);
    }
    QUV_countCache cache(data);
    EXPECT_EQ(1, cache.GetCount({{0, 1}, {2, 1}}));
    EXPECT_EQ(2, cache.GetCount({{2, 1}, {1, 1}}));
    EXPECT_EQ(3, cache.GetCount({{2, 1}}));
    EXPECT_EQ(0, cache.GetCount({{2, 2}, {1, 0}}));
    EXPECT_EQ(0, cache.GetCount({{0, 2}}));
}

// Raw integer codes without state names still index within the tree.
TEST(CountCache, CodesBeyondStateNamesWidenTheVariable) {
    QUV_dataset data;
    data.AddIntVariable("a");
    data.AddIntVariable("b");
    data.SetStateNames(0, {"x"});
    data.SetNumberOfRecords(4);
    const int cells[4][2] = {{0, 5}, {3, 5}, {3, 0}, {0, 5}};
    for (int r = 0; r < 4; ++r) {
        data.SetInt(0, r, cells[r][0]);
        data.SetInt(1, r, cells[r][1]);
    }
    QUV_countCache cache(data);
    EXPECT_EQ(4, cache.arities[0]);
    EXPECT_EQ(6, cache.arities[1]);
    EXPECT_EQ(2, cache.GetCount({{1, 5}, {0, 0}}));
    EXPECT_EQ(1, cache.GetCount({{0, 3}, {1, 0}}));
}

}  // namespace

namespace {

// A query whose own refinement needs more entries than the budget allows even from an empty cache is
// answered by a direct pass (a reset and retry alone could never succeed), for single counts and for a
// family walk.
TEST(CountCache, RefinementBeyondTheBudgetIsCountedDirectly) {
    std::mt19937 rng(3);
    QUV_dataset data;
    const int variables = 8;
    for (int v = 0; v < variables; ++v) {
        data.AddIntVariable("v" + std::to_string(v));
        data.SetStateNames(v, {"0", "1", "2", "3", "4", "5", "6", "7"});
    }
    data.SetNumberOfRecords(6000);
    for (int v = 0; v < variables; ++v) {
        for (int r = 0; r < 6000; ++r) data.SetInt(v, r, std::uniform_int_distribution<int>(0, 7)(rng));
    }
    QUV_countCache cache(data);
    cache.limit = 0;
    std::vector<Pair> query;
    for (int v = 0; v < variables; ++v) query.emplace_back(v, data.GetInt(v, 17));
    EXPECT_EQ(BruteCount(data, query), cache.GetCount(query));
    query.pop_back();
    query.back().second = (query.back().second + 1) % 8;
    EXPECT_EQ(BruteCount(data, query), cache.GetCount(query));

    std::vector<int> vars = {0, 1, 2, 3, 4, 5, 6, 7}, cells, configs;
    cache.denseLimit = 0;
    cache.GetFamilyCounts(vars, 3, cells, configs);
    int total = 0;
    for (int c : cells) total += c;
    EXPECT_EQ(6000, total);
    EXPECT_GE(cells.size(), configs.size());
    int configTotal = 0;
    for (int c : configs) configTotal += c;
    EXPECT_EQ(6000, configTotal);
    // Nearly every record is its own cell among 8^8 configurations.
    EXPECT_GT(cells.size(), 5900u);

    // A whole table too large to refine is counted in one pass, in the caller's order.
    const std::vector<int> some = {6, 1, 4, 0, 3, 2};
    std::vector<int> table, expect(size_t{1} << 18, 0);
    for (int r = 0; r < 6000; ++r) {
        size_t key = 0;
        for (int v : some) key = key * 8 + static_cast<size_t>(data.GetInt(v, r));
        ++expect[key];
    }
    cache.GetJointCounts(some, table);
    EXPECT_EQ(expect, table);
}

}  // namespace
