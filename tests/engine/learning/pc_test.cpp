// PC structure learning: the tail function and the two independence tests against independent numbers,
// the input checks, designed data whose pattern is known, background knowledge, depth limits,
// cancellation and record subsets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "learning/bayesian_search.h"
#include "learning/correlation_cache.h"
#include "learning/count_cache.h"
#include "learning/dataset.h"
#include "learning/independence_tests.h"
#include "learning/pc.h"
#include "learning/progress.h"
#include "peer/gamma_tail_oracle.h"

namespace {

// Discrete data from columns of state codes; variable v gets states[v] state names.
QUV_dataset Discrete(const std::vector<std::vector<int>>& columns, const std::vector<int>& states) {
    QUV_dataset data;
    for (size_t v = 0; v < columns.size(); ++v) {
        data.AddIntVariable(std::string(1, static_cast<char>('a' + v)));
        std::vector<std::string> names;
        for (int s = 0; s < states[v]; ++s) names.push_back("s" + std::to_string(s));
        data.SetStateNames(static_cast<int>(v), names);
    }
    data.SetNumberOfRecords(static_cast<int>(columns[0].size()));
    for (size_t v = 0; v < columns.size(); ++v) {
        for (size_t r = 0; r < columns[v].size(); ++r) data.SetInt(static_cast<int>(v), static_cast<int>(r), columns[v][r]);
    }
    return data;
}

QUV_dataset Continuous(const std::vector<std::vector<double>>& columns) {
    QUV_dataset data;
    for (size_t v = 0; v < columns.size(); ++v) data.AddFloatVariable(std::string(1, static_cast<char>('a' + v)));
    data.SetNumberOfRecords(static_cast<int>(columns[0].size()));
    for (size_t v = 0; v < columns.size(); ++v) {
        for (size_t r = 0; r < columns[v].size(); ++r) {
            data.SetFloat(static_cast<int>(v), static_cast<int>(r), static_cast<float>(columns[v][r]));
        }
    }
    return data;
}

// Stratum z of a third column holds each joint state (x, y) tables[z][2x + y] times; with a single
// stratum there is no third column.
QUV_dataset FromCounts(const std::vector<std::vector<int>>& tables, int xStates = 2) {
    const size_t strata = tables.size();
    std::vector<std::vector<int>> columns(strata > 1 ? 3 : 2);
    for (size_t z = 0; z < strata; ++z) {
        for (int cell = 0; cell < static_cast<int>(tables[z].size()); ++cell) {
            for (int k = 0; k < tables[z][static_cast<size_t>(cell)]; ++k) {
                columns[0].push_back(cell / 2);
                columns[1].push_back(cell % 2);
                if (strata > 1) columns[2].push_back(static_cast<int>(z));
            }
        }
    }
    return strata > 1 ? Discrete(columns, {xStates, 2, static_cast<int>(strata)}) : Discrete(columns, {xStates, 2});
}

// G = sum n ln(n n_s / (n_x n_y)) over one stratum's 2 x 2 (or r x 2) table, row-major.
double HalfG2(const std::vector<int>& t, int rows) {
    double n = 0, g = 0;
    std::vector<double> nx(static_cast<size_t>(rows), 0), ny(2, 0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < 2; ++j) {
            const int c = t[static_cast<size_t>(2 * i + j)];
            nx[static_cast<size_t>(i)] += c;
            ny[static_cast<size_t>(j)] += c;
            n += c;
        }
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < 2; ++j) {
            const double c = t[static_cast<size_t>(2 * i + j)];
            if (c > 0) g += c * std::log(c * n / (nx[static_cast<size_t>(i)] * ny[static_cast<size_t>(j)]));
        }
    }
    return g;
}

// The chi-square tails of 2G for one and two degrees of freedom.
double TailDf1(double g) { return std::erfc(std::sqrt(g)); }
double TailDf2(double g) { return std::exp(-g); }

std::vector<int> Cells(const QUV_pattern& p) {
    std::vector<int> out;
    for (int i = 0; i < p.GetSize(); ++i) {
        for (int j = 0; j < p.GetSize(); ++j) out.push_back(p.GetEdge(i, j));
    }
    return out;
}

QUV_pattern FromCells(int n, const std::vector<int>& cells) {
    QUV_pattern p;
    p.SetSize(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) p.SetEdge(i, j, cells[static_cast<size_t>(i * n + j)]);
    }
    return p;
}

TEST(PcTests, GammaTailMatchesTheOracle) {
    for (const GammaTailPoint& point : kGammaTailOracle) {
        const double q = QUV_gammaQ(point.a, point.x);
        EXPECT_NEAR(q, point.q, 1e-6 * std::max(1.0, point.q)) << point.a << " " << point.x;
        EXPECT_GE(q, 0.0);
        EXPECT_LE(q, 1.0);
    }
    EXPECT_EQ(QUV_gammaQ(2.0, 0.0), 1.0);
    EXPECT_EQ(QUV_gammaQ(2.0, -1.0), -1.0);
    EXPECT_NEAR(QUV_lnGamma(5.0), std::log(24.0), 1e-9);
}

TEST(PcTests, G2MatchesHandComputedTails) {
    // Each joint state 25 times: G = 0, p = 1, no information.
    {
        QUV_dataset data = FromCounts({{25, 25, 25, 25}});
        QUV_countCache cache(data);
        double statistic = -1;
        EXPECT_EQ(QUV_g2Test(cache, 0, 1, {}, &statistic), 1.0);
        EXPECT_EQ(statistic, 0.0);
    }
    {
        const std::vector<int> t = {30, 10, 15, 45};
        QUV_dataset data = FromCounts({t});
        QUV_countCache cache(data);
        double statistic = 0;
        const double g = HalfG2(t, 2);
        EXPECT_NEAR(QUV_g2Test(cache, 0, 1, {}, &statistic), TailDf1(g), 1e-7);
        EXPECT_NEAR(statistic, 2 * g / (100 * 2 * std::log(2.0)), 1e-12);
    }
    // A third state of x that never occurs is a zero margin: one degree of freedom, not two.
    {
        const std::vector<int> t = {20, 8, 6, 16, 0, 0};
        QUV_dataset data = FromCounts({t}, 3);
        QUV_countCache cache(data);
        const double g = HalfG2(t, 3);
        const double p = QUV_g2Test(cache, 0, 1, {}, nullptr);
        EXPECT_NEAR(p, TailDf1(g), 1e-7);
        EXPECT_GT(std::fabs(p - TailDf2(g)), 1e-3);
    }
}

TEST(PcTests, G2GivenAVariableDiscountsZeroMarginsPerStratum) {
    // z = 0: a full 2 x 2 table; z = 1: y is always 0, so that stratum adds no degree of freedom.
    const std::vector<int> first = {18, 7, 9, 16}, second = {12, 0, 13, 0};
    QUV_dataset data = FromCounts({first, second});
    QUV_countCache cache(data);
    EXPECT_NEAR(QUV_g2Test(cache, 0, 1, {2}, nullptr), TailDf1(HalfG2(first, 2) + HalfG2(second, 2)), 1e-7);

    // Both strata full: two degrees of freedom.
    const std::vector<int> full = {10, 5, 4, 6};
    QUV_dataset both = FromCounts({first, full});
    QUV_countCache bothCache(both);
    EXPECT_NEAR(QUV_g2Test(bothCache, 0, 1, {2}, nullptr), TailDf2(HalfG2(first, 2) + HalfG2(full, 2)), 1e-7);
}

TEST(PcTests, G2NeedsFiveRecordsPerCell) {
    struct Case {
        std::vector<int> counts;
        bool tested;
    };
    for (const Case& c : {Case{{5, 5, 5, 4}, false}, Case{{5, 5, 5, 5}, false}, Case{{6, 5, 5, 5}, true}}) {
        QUV_dataset data = FromCounts({c.counts});
        QUV_countCache cache(data);
        EXPECT_EQ(QUV_g2Test(cache, 0, 1, {}, nullptr) >= 0.0, c.tested) << data.GetNumberOfRecords();
    }
}

TEST(PcTests, FisherZFollowsTheNormalTail) {
    std::mt19937 rng(5);
    std::normal_distribution<double> unit;
    std::vector<double> x(200), y(200), doubled(200);
    for (int r = 0; r < 200; ++r) {
        x[static_cast<size_t>(r)] = unit(rng);
        y[static_cast<size_t>(r)] = 0.15 * x[static_cast<size_t>(r)] + unit(rng);
        doubled[static_cast<size_t>(r)] = 2 * x[static_cast<size_t>(r)];
    }
    QUV_dataset data = Continuous({x, y, doubled});
    QUV_correlationCache cache(data);
    const double r = cache.GetCorrelation(0, 1);
    const double z = std::atanh(r) * std::sqrt(200.0 - 3.0);
    // 26.2.17 holds the one-sided tail within 7.5e-8; doubled for two sides.
    EXPECT_NEAR(QUV_fisherZTest(cache, 0, 1, {}), std::erfc(std::fabs(z) / std::sqrt(2.0)), 1.5e-7);
    EXPECT_EQ(QUV_fisherZTest(cache, 0, 2, {}), 0.0);  // r = 1

    QUV_dataset flat = Continuous({{1, -1, 1, -1, 0}, {1, 1, -1, -1, 0}});
    QUV_correlationCache flatCache(flat);
    EXPECT_NEAR(QUV_fisherZTest(flatCache, 0, 1, {}), 1.0, 1e-7);
}

TEST(PcLearn, RefusalsLeaveThePattern) {
    struct Case {
        const char* name;
        QUV_dataset data;
        QUV_bkKnowledge bk;
        std::string message;
        double significance = 0.05;
        int maxAdjacency = 8;
    };
    QUV_dataset missing = Discrete({{0, 1, 0, 1}, {1, 0, 0, 1}}, {2, 2});
    missing.SetInt(1, 2, -1);
    QUV_dataset mixed = Discrete({{0, 1, 0, 1}}, {2});
    mixed.AddFloatVariable("f");
    QUV_dataset nan = Continuous({{0, 1, 2, 3}, {1, 0, 3, 2}});
    nan.SetFloat(0, 3, std::nanf(""));
    QUV_bkKnowledge forced, tiers;
    forced.forcedArcs.push_back({0, 2});
    tiers.tiers.push_back({-1, 0});
    std::vector<Case> cases = {
        {"records", Discrete({{0, 1}, {1, 0}}, {2, 2}), {}, "PC: too few data points"},
        {"variables", Discrete({{0, 1, 0}}, {2}), {}, "PC: too few variables"},
        {"mix", mixed, {}, "PC: a mix of continuous and discrete variables is not allowed"},
        {"constant", Discrete({{0, 0, 0}, {1, 0, 1}, {1, 1, 1}}, {2, 2, 2}), {}, "PC: constant not allowed: a c"},
        {"missing", missing, {}, "PC: missing values not allowed"},
        {"missing float", nan, {}, "PC: missing values not allowed"},
        {"arc index", Discrete({{0, 1, 0, 1}, {1, 0, 0, 1}}, {2, 2}), forced,
         "PC: background knowledge names variable 2, but the data set has 2 variables"},
        {"tier index", Discrete({{0, 1, 0, 1}, {1, 0, 0, 1}}, {2, 2}), tiers,
         "PC: background knowledge names variable -1, but the data set has 2 variables"},
    };
    // Settings no test can be decided by, checked before the data.
    const std::string significance = "PC: significance level must be a number greater than 0";
    for (double alpha : {-0.5, 0.0, std::nan(""), -HUGE_VAL}) {
        cases.push_back({"significance", Discrete({{0, 1}, {1, 0}}, {2, 2}), {}, significance, alpha});
    }
    for (const Case& c : cases) {
        QUV_pc pc;
        pc.bkKnowledge = c.bk;
        pc.significance = c.significance;
        pc.maxAdjacency = c.maxAdjacency;
        QUV_pattern pattern = FromCells(1, {2});
        std::string message;
        EXPECT_EQ(pc.Learn(c.data, pattern, nullptr, &message), -1) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(Cells(pattern), std::vector<int>{2}) << c.name;
        EXPECT_EQ(pc.Learn(c.data, pattern, nullptr, nullptr), -1) << c.name;
    }
}

// x, y independent; z depends on both; w on z. Continuous (linear Gaussian) and discrete (sampled).
QUV_dataset ColliderData(bool discrete, int records, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit;
    std::uniform_real_distribution<double> u01;
    std::vector<std::vector<double>> c(4, std::vector<double>(static_cast<size_t>(records)));
    std::vector<std::vector<int>> d(4, std::vector<int>(static_cast<size_t>(records)));
    for (size_t r = 0; r < static_cast<size_t>(records); ++r) {
        if (discrete) {
            d[0][r] = u01(rng) < 0.5;
            d[1][r] = u01(rng) < 0.5;
            d[2][r] = u01(rng) < 0.1 + 0.4 * d[0][r] + 0.4 * d[1][r];
            d[3][r] = u01(rng) < (d[2][r] ? 0.85 : 0.15);
        } else {
            c[0][r] = unit(rng);
            c[1][r] = unit(rng);
            c[2][r] = c[0][r] + c[1][r] + unit(rng);
            c[3][r] = 0.8 * c[2][r] + unit(rng);
        }
    }
    return discrete ? Discrete(d, {2, 2, 2, 2}) : Continuous(c);
}

const std::vector<int> kCollider = {0, 0, 2, 0,  //
                                    0, 0, 2, 0,  //
                                    0, 0, 0, 2,  //
                                    0, 0, 0, 0};

TEST(PcLearn, ColliderAndItsConsequenceOnBothKindsOfData) {
    for (bool discrete : {false, true}) {
        QUV_pc pc;
        QUV_pattern pattern;
        ASSERT_EQ(pc.Learn(ColliderData(discrete, 3000, 7), pattern, nullptr, nullptr), 0);
        EXPECT_EQ(Cells(pattern), kCollider) << discrete;
    }
}

// x -> z -> y: x and y are independent given z, and nothing can be oriented.
QUV_dataset ChainData(int records) {
    std::mt19937 rng(11);
    std::normal_distribution<double> unit;
    std::vector<std::vector<double>> c(3, std::vector<double>(static_cast<size_t>(records)));
    for (size_t r = 0; r < static_cast<size_t>(records); ++r) {
        c[0][r] = unit(rng);
        c[2][r] = c[0][r] + unit(rng);
        c[1][r] = c[2][r] + unit(rng);
    }
    return Continuous(c);
}

TEST(PcLearn, ChainStaysUndirectedAndDepthZeroKeepsTheIndirectEdge) {
    const QUV_dataset data = ChainData(2000);
    const std::vector<int> chain = {0, 0, 1, 0, 0, 1, 1, 1, 0};
    const std::vector<int> complete = {0, 1, 1, 1, 0, 1, 1, 1, 0};
    struct Case {
        int maxAdjacency;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{8, chain}, Case{1, chain}, Case{0, complete}}) {
        QUV_pc pc;
        pc.maxAdjacency = c.maxAdjacency;
        QUV_pattern pattern;
        ASSERT_EQ(pc.Learn(data, pattern, nullptr, nullptr), 0);
        EXPECT_EQ(Cells(pattern), c.expected) << c.maxAdjacency;
    }
}

TEST(PcLearn, CellsThatNameNoStateAreRefusedBeforeCounting) {
    // Two variables of two states and 50 records; one cell of a holds the value. Without state names
    // every distinct code is a state of its own, so nothing is refused.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        bool named;
        int32_t value;
        bool refused;
    };
    const Case cases[] = {
        {true, kMax, true}, {true, kMin, true}, {true, -2, true}, {true, 2, true}, {true, 7, true},
        {true, 65536, true}, {false, kMax, false}, {false, kMin, false}, {false, -2, false},
        {false, 2, false}, {false, 7, false}, {false, 65536, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<int>> columns(2);
        for (int r = 0; r < 50; ++r) {
            columns[0].push_back(r % 2);
            columns[1].push_back((r / 2) % 2);
        }
        QUV_dataset data = Discrete(columns, {2, 2});
        if (!c.named) {
            data.SetStateNames(0, {});
            data.SetStateNames(1, {});
        }
        data.SetInt(0, 7, c.value);
        const std::string label = std::string(c.named ? "named " : "raw ") + std::to_string(c.value);
        QUV_pc pc;
        QUV_pattern pattern = FromCells(1, {2});
        std::string message;
        const int status = pc.Learn(data, pattern, nullptr, &message);
        if (!c.refused) {
            EXPECT_EQ(status, 0) << label << ": " << message;
            EXPECT_EQ(pattern.GetSize(), 2) << label;
            continue;
        }
        EXPECT_EQ(status, -4) << label;
        EXPECT_EQ(message, "Dataset column 'a' contains value '" + std::to_string(c.value) +
                               "' which doesn't map to any node outcome")
            << label;
        EXPECT_EQ(Cells(pattern), std::vector<int>{2}) << label;
        // Once the cell names a state again the same data set learns.
        data.SetInt(0, 7, 1);
        EXPECT_EQ(pc.Learn(data, pattern, nullptr, nullptr), 0) << label;
    }
}

// The same records as state names, as the integers 0 and 1, spread far apart, and below 0: the
// distinct values of a column without names are its states, so every form learns the same pattern
// (with the raw codes as state indices, 0 and 1000 would make 1001 states, too many for any test).
TEST(PcLearn, IntegerColumnsHaveTheirDistinctValuesAsStates) {
    const QUV_dataset named = ColliderData(true, 3000, 7);
    QUV_pc pc;
    QUV_pattern expected;
    ASSERT_EQ(pc.Learn(named, expected, nullptr, nullptr), 0);
    ASSERT_EQ(Cells(expected), kCollider);
    struct Form {
        const char* name;
        int32_t zero, one;
    };
    for (const Form& f : {Form{"0 and 1", 0, 1}, Form{"0 and 1000", 0, 1000}, Form{"-7 and 5", -7, 5},
                          Form{"1000 and 0", 1000, 0}, Form{"int extremes", std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()}}) {
        QUV_dataset raw = named;
        for (int v = 0; v < raw.GetNumberOfVariables(); ++v) {
            raw.SetStateNames(v, {});
            for (int r = 0; r < raw.GetNumberOfRecords(); ++r) raw.SetInt(v, r, raw.GetInt(v, r) ? f.one : f.zero);
        }
        // The missing marker -1 is no value of these columns.
        QUV_pattern pattern;
        std::string message;
        ASSERT_EQ(pc.Learn(raw, pattern, nullptr, &message), 0) << f.name << ": " << message;
        EXPECT_EQ(Cells(pattern), kCollider) << f.name;
        // The caller's data keep their integers.
        EXPECT_TRUE(raw.GetStateNames(0).empty()) << f.name;
        EXPECT_EQ(raw.GetInt(0, 0), named.GetInt(0, 0) ? f.one : f.zero) << f.name;
    }
}

TEST(PcLearn, ThreeRecordsKeepTheirEdge) {
    QUV_pc pc;
    QUV_pattern pattern;
    QUV_pcTally tally;
    ASSERT_EQ(pc.Learn(Discrete({{0, 1, 0}, {1, 1, 0}}, {2, 2}), pattern, nullptr, nullptr, &tally), 0);
    EXPECT_EQ(Cells(pattern), (std::vector<int>{0, 1, 1, 0}));
    // N = 3 allows depth 0 only, where one end of the one pair tries the empty set and cannot test it.
    EXPECT_EQ(tally.pairDecisions, 1);
    EXPECT_EQ(tally.tests, 1);
}

// Whether every arc the knowledge keeps is in the pattern and every arc it forbids is not: a forced
// a -> b directed (2 at (a, b), 0 at (b, a)), no arrowhead at b from a forbidden a -> b, and no
// undirected edge that the network made of the pattern could orient into a forbidden arc.
void ExpectKnowledgeHeld(const QUV_pattern& p, const QUV_bkKnowledge& bk, const std::string& label) {
    const int n = p.GetSize();
    std::vector<int> tier(static_cast<size_t>(n), 0);
    for (const auto& [v, t] : bk.tiers) tier[static_cast<size_t>(v)] = t;
    auto forbidden = [&](int a, int b) {
        for (const auto& arc : bk.forbiddenArcs) {
            if (arc == QUV_bkKnowledge::Arc{a, b}) return true;
        }
        return tier[static_cast<size_t>(a)] > tier[static_cast<size_t>(b)];
    };
    for (const auto& [a, b] : bk.forcedArcs) {
        bool opposed = false;
        for (const auto& arc : bk.forcedArcs) opposed = opposed || (arc == QUV_bkKnowledge::Arc{b, a} && !forbidden(b, a));
        if (forbidden(a, b) || opposed) continue;
        EXPECT_EQ(p.GetEdge(a, b), QUV_pattern::DIRECTED) << label << ": forced " << a << " -> " << b;
        EXPECT_EQ(p.GetEdge(b, a), QUV_pattern::NONE) << label << ": forced " << a << " -> " << b;
    }
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            if (a != b && forbidden(a, b)) {
                EXPECT_EQ(p.GetEdge(a, b), QUV_pattern::NONE) << label << ": " << a << " -> " << b;
            }
        }
    }
    EXPECT_FALSE(p.HasCycle()) << label;
}

TEST(PcLearn, BackgroundKnowledge) {
    const QUV_dataset collider = ColliderData(false, 3000, 7);
    const QUV_dataset colliderOn = ColliderData(true, 3000, 7);
    const QUV_dataset chain = ChainData(2000);
    struct Case {
        const char* name;
        const QUV_dataset* data;
        std::vector<QUV_bkKnowledge::Arc> forced, forbidden;
        std::vector<std::pair<int, int>> tiers;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        // An arc between variables found independent comes back, directed; x, y are then adjacent, so
        // z is no collider any more.
        {"forced", &collider, {{0, 1}}, {}, {}, {0, 2, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0}},
        // x - z forbidden as x -> z: the edge turns into z -> x; z - y stays undirected.
        {"forbidden one way", &chain, {}, {{0, 2}}, {}, {0, 0, 0, 0, 0, 1, 2, 1, 0}},
        {"forbidden both ways", &chain, {}, {{0, 2}, {2, 0}}, {}, {0, 0, 0, 0, 0, 1, 0, 1, 0}},
        {"forbidden wins over forced", &chain, {{2, 1}}, {{2, 1}}, {}, {0, 0, 1, 0, 0, 0, 1, 0, 0}},
        // Tiers direct undirected edges forward in the order; propagation carries the direction on.
        {"tiers on a chain", &chain, {}, {}, {{1, 1}, {2, 1}, {0, 0}}, {0, 0, 2, 0, 0, 0, 0, 2, 0}},
        // A collider whose middle lies in an earlier tier loses its arrowheads.
        {"collider into an earlier tier", &collider, {}, {}, {{2, 0}, {0, 1}, {1, 1}, {3, 1}},
         {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 0}},
        // Collider data x -> z <- y and z -> w: knowledge that the orientation rules would otherwise
        // break. x -> z forbidden: z -> x; only y's half of the collider is made.
        {"forbidden collider half", &colliderOn, {}, {{0, 2}}, {}, {0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 0, 0, 0}},
        // x -> z forbidden and z in a later tier than x: no orientation is left, and the edge goes;
        // the tiers direct y -> z, and propagation z -> w.
        {"forbidden and a later tier", &colliderOn, {}, {{0, 2}}, {{2, 1}, {3, 1}},
         {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0}},
        // z -> x forced: the collider does not turn it around.
        {"forced against the collider", &colliderOn, {{2, 0}}, {}, {}, {0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QUV_pc pc;
        pc.bkKnowledge.forcedArcs = c.forced;
        pc.bkKnowledge.forbiddenArcs = c.forbidden;
        pc.bkKnowledge.tiers = c.tiers;
        QUV_pattern pattern;
        ASSERT_EQ(pc.Learn(*c.data, pattern, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ(Cells(pattern), c.expected) << c.name;
        ExpectKnowledgeHeld(pattern, pc.bkKnowledge, c.name);
    }
}



// Knowledge that no structure can hold is refused, the caller's pattern untouched: forced arcs in a
// cycle before any test, and, after the tests, forced and forbidden arcs that orient the learned
// edges x - z, z - y (and the forced y -> x) into one.
TEST(PcLearn, KnowledgeThatLeavesNoOrientationIsRefused) {
    const QUV_dataset collider = ColliderData(true, 3000, 7);
    struct Case {
        const char* name;
        std::vector<QUV_bkKnowledge::Arc> forced, forbidden;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"forced cycle", {{0, 1}, {1, 2}, {2, 0}}, {}, "PC: forced arcs form a directed cycle: a -> b -> c -> a"},
        {"locked cycle", {{2, 1}, {1, 0}}, {{2, 0}},
         "PC: background knowledge leaves the learned edges no orientation without a directed cycle: a -> c -> b -> a"},
    };
    for (const Case& c : cases) {
        QUV_pc pc;
        pc.bkKnowledge.forcedArcs = c.forced;
        pc.bkKnowledge.forbiddenArcs = c.forbidden;
        QUV_pattern pattern = FromCells(1, {2});
        std::string message;
        EXPECT_EQ(pc.Learn(collider, pattern, nullptr, &message), -1) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(Cells(pattern), std::vector<int>{2}) << c.name;
    }
    // A pair forced both ways is no cycle: either arc may be learned.
    QUV_pc pc;
    pc.bkKnowledge.forcedArcs = {{0, 1}, {1, 0}};
    QUV_pattern pattern;
    EXPECT_EQ(pc.Learn(collider, pattern, nullptr, nullptr), 0);
    EXPECT_TRUE(pattern.IsAdjacent(0, 1));
}

// Whether the score-based learner (Bayesian Search, or Greedy Thick Thinning) refuses the knowledge
// for forced arcs in a cycle.
bool ScoreLearnerFindsForcedCycle(const QUV_dataset& data, const QUV_bkKnowledge& bk, bool greedy) {
    QUV_bayesianSearch search;
    search.bkKnowledge = bk;
    search.greedyThickThinning = greedy;
    search.iterationCount = 1;
    search.seed = 3;
    QUV_network net;
    const int status = search.Learn(data, net, nullptr, nullptr, nullptr, nullptr);
    const std::string message = net.GetLogger().GetNumberOfEntries() > 0 ? net.GetLogger().GetLastMessage() : "";
    const bool cycle = message.find(": forced arcs form a directed cycle") != std::string::npos;
    EXPECT_TRUE(status == 0 || (status == -1 && cycle)) << status << " " << message;
    return status == -1 && cycle;
}

// Forced arcs that can close a directed cycle, as the score-based learners see them: PC refuses what
// they refuse, with the cycle named, and learns what they learn. A pair forced both ways closes one
// with one-way arcs, two such pairs with a one-way arc, a forced self arc; a forbidden arc or a tier
// that overrules a forced arc opens the cycle again.
TEST(PcLearn, ForcedCyclesAreRefusedAsTheScoreLearnersRefuseThem) {
    const QUV_dataset collider = ColliderData(true, 3000, 7);
    struct Case {
        const char* name;
        std::vector<QUV_bkKnowledge::Arc> forced, forbidden;
        std::vector<std::pair<int, int>> tiers;
        std::string cycle;  // empty: learned
    };
    const std::vector<Case> cases = {
        {"pair beside a one-way cycle", {{0, 2}, {0, 1}, {1, 2}, {2, 0}}, {}, {}, "a -> b -> c -> a"},
        {"pair closed by one-way arcs", {{3, 2}, {2, 3}, {2, 1}, {1, 3}}, {}, {}, "c -> b -> d -> c"},
        {"two pairs and a one-way arc", {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {0, 2}}, {}, {}, "a -> c -> b -> a"},
        {"longer cycle through a pair", {{0, 1}, {1, 2}, {2, 3}, {3, 2}, {3, 0}}, {}, {}, "a -> b -> c -> d -> a"},
        {"self arc", {{1, 1}}, {}, {}, "b -> b"},
        {"forbidden self arc", {{1, 1}}, {{1, 1}}, {}, ""},
        {"pair alone", {{0, 2}, {2, 0}}, {}, {}, ""},
        {"pair and a one-way path beside it", {{0, 2}, {2, 0}, {0, 1}, {1, 3}}, {}, {}, ""},
        {"cycle opened by a forbidden arc", {{0, 2}, {0, 1}, {1, 2}, {2, 0}}, {{1, 2}}, {}, ""},
        {"pair turned one-way by a forbidden arc", {{0, 2}, {2, 0}, {0, 1}, {1, 2}}, {{0, 2}}, {},
         "a -> b -> c -> a"},
        {"cycle opened by the tiers", {{0, 2}, {0, 1}, {1, 2}, {2, 0}}, {}, {{0, 1}, {1, 0}, {2, 0}, {3, 0}}, ""},
        {"pair turned one-way by the tiers", {{0, 2}, {2, 0}, {0, 1}, {1, 2}}, {}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}},
         "a -> b -> c -> a"},
    };
    for (const Case& c : cases) {
        QUV_pc pc;
        pc.bkKnowledge.forcedArcs = c.forced;
        pc.bkKnowledge.forbiddenArcs = c.forbidden;
        for (const auto& [v, t] : c.tiers) pc.bkKnowledge.tiers.push_back({v, t});
        QUV_pattern pattern = FromCells(1, {2});
        std::string message;
        const int status = pc.Learn(collider, pattern, nullptr, &message);
        if (c.cycle.empty()) {
            EXPECT_EQ(status, 0) << c.name << ": " << message;
        } else {
            EXPECT_EQ(status, -1) << c.name;
            EXPECT_EQ(message, "PC: forced arcs form a directed cycle: " + c.cycle) << c.name;
            EXPECT_EQ(Cells(pattern), std::vector<int>{2}) << c.name;
        }
        for (const bool greedy : {false, true}) {
            EXPECT_EQ(ScoreLearnerFindsForcedCycle(collider, pc.bkKnowledge, greedy), !c.cycle.empty())
                << c.name << (greedy ? " (greedy)" : "");
        }
    }
}

// Random knowledge on random data: every run either learns a pattern that keeps the knowledge, whose
// network keeps it too, or refuses with a reason.
TEST(PcLearn, RandomKnowledgeHoldsInPatternAndNetwork) {
    int learned = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, 5);
        std::uniform_real_distribution<double> u01;
        // Six binary variables, each a noisy copy of an earlier one or two.
        std::vector<std::vector<int>> columns(6, std::vector<int>(800));
        for (int r = 0; r < 800; ++r) {
            for (int v = 0; v < 6; ++v) {
                const int a = v > 0 ? columns[static_cast<size_t>(seed + v) % static_cast<size_t>(v)][static_cast<size_t>(r)] : 0;
                const int b = v > 1 ? columns[static_cast<size_t>(v - 1)][static_cast<size_t>(r)] : 0;
                const double p = v == 0 ? 0.5 : 0.15 + 0.35 * a + 0.35 * ((v + static_cast<int>(seed)) % 3 == 0 ? b : 0);
                columns[static_cast<size_t>(v)][static_cast<size_t>(r)] = u01(rng) < p;
            }
        }
        const QUV_dataset data = Discrete(columns, {2, 2, 2, 2, 2, 2});
        QUV_pc pc;
        for (int k = pick(rng) % 3; k > 0; --k) pc.bkKnowledge.forcedArcs.push_back({pick(rng), pick(rng)});
        for (int k = pick(rng) % 4; k > 0; --k) pc.bkKnowledge.forbiddenArcs.push_back({pick(rng), pick(rng)});
        for (int k = pick(rng) % 3; k > 0; --k) pc.bkKnowledge.tiers.push_back({pick(rng), pick(rng) % 3});
        auto& forced = pc.bkKnowledge.forcedArcs;
        forced.erase(std::remove_if(forced.begin(), forced.end(), [](const auto& a) { return a.first == a.second; }),
                     forced.end());
        // Pairs forced both ways, cycles through them and self arcs, drawn apart from the rest.
        std::mt19937 more(seed * 7919u);
        if (!forced.empty() && more() % 3 == 0) forced.push_back({forced[0].second, forced[0].first});
        if (more() % 4 == 0) {
            // a <-> b, b -> c, c -> a: a cycle whichever way the pair is learned but one.
            const int a = pick(more);
            const int b = (a + 1 + static_cast<int>(more() % 5)) % 6;
            int c = pick(more);
            while (c == a || c == b) c = (c + 1) % 6;
            forced.insert(forced.end(), {{a, b}, {b, a}, {b, c}, {c, a}});
        }
        if (more() % 10 == 0) {
            const int v = pick(more);
            forced.push_back({v, v});
        }
        QUV_pattern pattern;
        std::string message;
        const std::string label = "seed " + std::to_string(seed);
        const int status = pc.Learn(data, pattern, nullptr, &message);
        // Without tiers (whose untiered variables PC takes as tier 0 and the score learners leave free)
        // the learners see the same forced arcs, and refuse the same cycles.
        const bool forcedCycle = status == -1 && message.rfind("PC: forced arcs form a directed cycle: ", 0) == 0;
        if (pc.bkKnowledge.tiers.empty()) {
            EXPECT_EQ(ScoreLearnerFindsForcedCycle(data, pc.bkKnowledge, true), forcedCycle) << label << ": " << message;
        }
        if (status != 0) {
            EXPECT_EQ(status, -1) << label;
            EXPECT_NE(message.find("cycle"), std::string::npos) << label << ": " << message;
            continue;
        }
        ++learned;
        ExpectKnowledgeHeld(pattern, pc.bkKnowledge, label);
        QUV_network net;
        ASSERT_TRUE(pattern.MakeNetwork(data, net)) << label;
        // The extension the network was made of is a DAG that keeps the knowledge.
        ExpectKnowledgeHeld(pattern, pc.bkKnowledge, label + " network");
        EXPECT_TRUE(pattern.IsDAG()) << label;
    }
    EXPECT_GT(learned, 40);
}

class CancelAt : public QUV_progress {
public:
    explicit CancelAt(int tick) : tick_(tick) {}
    bool Tick(const char* text, double percentage) override {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(percentage, -1.0);
        return ++calls_ < tick_;
    }
    int calls_ = 0;

private:
    int tick_;
};

TEST(PcLearn, CancellationStopsTheRun) {
    const QUV_dataset data = ColliderData(true, 500, 3);
    QUV_pc pc;
    CancelAt first(1);
    QUV_pattern pattern = FromCells(1, {2});
    EXPECT_EQ(pc.Learn(data, pattern, &first, nullptr), -99);
    EXPECT_EQ(Cells(pattern), std::vector<int>{2});  // asked before the set-up

    CancelAt never(1 << 30);
    ASSERT_EQ(pc.Learn(data, pattern, &never, nullptr), 0);
    const int ticks = never.calls_;
    for (int at : {2, 3, ticks / 2, ticks}) {
        CancelAt late(at);
        EXPECT_EQ(pc.Learn(data, pattern, &late, nullptr), -99) << at;
        EXPECT_EQ(late.calls_, at);
        EXPECT_EQ(pattern.GetSize(), 4);
    }
}

// Moves the search's clock past the one-second limit on the first tick after a test, so the limit
// strikes at the check after the second test, however fast the machine runs the tests.
class SlowAfterFirstTest : public QUV_progress {
public:
    bool Tick(const char*, double) override {
        if (++calls_ == 3) seconds += 1.1;
        return true;
    }
    double seconds = 0.0;

private:
    int calls_ = 0;
};

TEST(PcLearn, TimeLimitEndsTheSkeletonPhaseAndOrientationStillRuns) {
    // Four binary variables in every combination equally often: every pair is exactly independent.
    std::vector<std::vector<int>> columns(4);
    for (int rep = 0; rep < 10; ++rep) {
        for (int combination = 0; combination < 16; ++combination) {
            for (int v = 0; v < 4; ++v) columns[static_cast<size_t>(v)].push_back((combination >> v) & 1);
        }
    }
    const QUV_dataset data = Discrete(columns, {2, 2, 2, 2});
    QUV_pc pc;
    QUV_pattern pattern;
    ASSERT_EQ(pc.Learn(data, pattern, nullptr, nullptr), 0);
    EXPECT_EQ(Cells(pattern), std::vector<int>(16, 0));

    pc.maxSearchTime = 1;
    SlowAfterFirstTest slow;
    pc.clock = [&slow] { return slow.seconds; };
    ASSERT_EQ(pc.Learn(data, pattern, &slow, nullptr), 0);
    // Only 0 - 1 and 0 - 2 were tested; the untested edges stay, with the colliders at 3 that the empty
    // separating sets of (0, 1) and (0, 2) imply.
    EXPECT_EQ(Cells(pattern), (std::vector<int>{0, 0, 0, 2,  //
                                                0, 0, 1, 2,  //
                                                0, 1, 0, 2,  //
                                                0, 0, 0, 0}));
}

TEST(PcLearn, RecordSubsetIsWhatIsLearnedFrom) {
    // Column c is constant on the subset only.
    QUV_dataset data = Discrete({{0, 1, 0, 1, 1}, {1, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}, {2, 2, 2});
    QUV_pc pc;
    QUV_pattern pattern;
    std::string message;
    EXPECT_EQ(pc.Learn(data, pattern, nullptr, &message), 0);
    data.SetRecordSubset({0, 1, 2, 3});
    EXPECT_EQ(pc.Learn(data, pattern, nullptr, &message), -1);
    EXPECT_EQ(message, "PC: constant not allowed: c");
    data.SetRecordSubset({0, 1});
    EXPECT_EQ(pc.Learn(data, pattern, nullptr, &message), -1);
    EXPECT_EQ(message, "PC: too few data points");
}

TEST(PcLearn, OrientationStepsOnWorkedPatterns) {
    // Two colliders that disagree on the edge between their middles leave it bidirected.
    // 0 - 1 - 2 - 3 with separating sets {} for (0, 2) and (1, 3).
    QUV_pattern p = FromCells(4, {0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0});
    QUV_pcSeparatingSets sets(16);
    ASSERT_TRUE(QUV_pcOrientColliders(p, sets, nullptr));
    EXPECT_EQ(Cells(p), (std::vector<int>{0, 2, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 2, 0}));

    // In the cycle 0 -> 1 -> 2 -> 0 the first pair that reaches itself both ways, (0, 1), becomes
    // undirected, which already breaks the cycle.
    QUV_pattern cycle = FromCells(3, {0, 2, 0, 0, 0, 2, 2, 0, 0});
    QUV_pcBreakCycles(cycle);
    EXPECT_FALSE(cycle.HasCycle());
    EXPECT_EQ(Cells(cycle), (std::vector<int>{0, 1, 0, 1, 0, 2, 2, 0, 0}));

    // 0 -> 1 - 2 with 0, 2 apart gives 1 -> 2.
    QUV_pattern chain = FromCells(3, {0, 2, 0, 0, 0, 1, 0, 1, 0});
    ASSERT_TRUE(QUV_pcPropagate(chain, nullptr));
    EXPECT_EQ(Cells(chain), (std::vector<int>{0, 2, 0, 0, 0, 2, 0, 0, 0}));
    // An undirected edge alongside a directed path follows the path.
    QUV_pattern shortcut = FromCells(3, {0, 2, 1, 0, 0, 2, 1, 0, 0});
    ASSERT_TRUE(QUV_pcPropagate(shortcut, nullptr));
    EXPECT_EQ(Cells(shortcut), (std::vector<int>{0, 2, 2, 0, 0, 2, 0, 0, 0}));
}

}  // namespace
