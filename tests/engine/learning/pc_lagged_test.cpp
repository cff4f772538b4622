// PC for lagged series: the slot layout, lag limits found by the companion tests, the outputs (slot map,
// pattern, lagged data set) and the refusals that keep the outputs untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "learning/dataset.h"
#include "learning/pc.h"

namespace {

using SlotMap = std::vector<std::vector<int>>;

QUV_dataset Columns(const std::vector<std::string>& ids, const std::vector<std::vector<double>>& columns) {
    QUV_dataset data;
    for (const std::string& id : ids) data.AddFloatVariable(id);
    data.SetNumberOfRecords(static_cast<int>(columns[0].size()));
    for (size_t v = 0; v < columns.size(); ++v) {
        for (size_t r = 0; r < columns[v].size(); ++r) {
            data.SetFloat(static_cast<int>(v), static_cast<int>(r), static_cast<float>(columns[v][r]));
        }
    }
    return data;
}

std::vector<int> Cells(const QUV_pattern& p) {
    std::vector<int> out;
    for (int i = 0; i < p.GetSize(); ++i) {
        for (int j = 0; j < p.GetSize(); ++j) out.push_back(p.GetEdge(i, j));
    }
    return out;
}

std::vector<double> Noise(std::mt19937& rng, int records) {
    std::normal_distribution<double> unit;
    std::vector<double> out(static_cast<size_t>(records));
    for (double& x : out) x = unit(rng);
    return out;
}

// Lag count 0, three variables: companions in columns 0..2 (noise), slots in 3..5 holding x -> z <- y.
QUV_dataset ColliderSlots(int records) {
    std::mt19937 rng(3);
    std::vector<std::vector<double>> c;
    for (int k = 0; k < 3; ++k) c.push_back(Noise(rng, records));
    auto x = Noise(rng, records), y = Noise(rng, records), z = Noise(rng, records);
    for (size_t r = 0; r < z.size(); ++r) z[r] += x[r] + y[r];
    c.push_back(x);
    c.push_back(z);
    c.push_back(y);
    return Columns({"e0", "e1", "e2", "x_s0", "z_s0", "y_s0"}, c);
}

TEST(PcLagged, LagCountZeroIsPcOverTheSlotColumns) {
    QUV_pc pc;
    SlotMap map;
    QUV_pattern pattern;
    QUV_dataset lagged;
    ASSERT_EQ(pc.LearnLagged(ColliderSlots(2000), 0, map, pattern, &lagged, nullptr), 0);
    EXPECT_EQ(map, (SlotMap{{0}, {1}, {2}}));
    EXPECT_EQ(Cells(pattern), (std::vector<int>{0, 2, 0, 0, 0, 0, 0, 2, 0}));
    ASSERT_EQ(lagged.GetNumberOfVariables(), 3);
    EXPECT_EQ(lagged.GetVariableId(1), "z");
    EXPECT_EQ(lagged.GetNumberOfRecords(), 2000);
}

TEST(PcLagged, TooFewColumnsGiveEmptyOutputs) {
    QUV_pc pc;
    SlotMap map{{7}};
    QUV_pattern pattern;
    pattern.SetSize(3);
    QUV_dataset lagged;
    std::mt19937 rng(1);
    const QUV_dataset data = Columns({"a", "b", "c"}, {Noise(rng, 50), Noise(rng, 50), Noise(rng, 50)});
    ASSERT_EQ(pc.LearnLagged(data, 1, map, pattern, &lagged, nullptr), 0);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(pattern.GetSize(), 0);
    EXPECT_EQ(lagged.GetNumberOfVariables(), 0);
}

// Two variables, lags 0 and 1 (m = 2, L = 1): companions of slot 0 in columns 0, 1, slots 0 in 2, 3,
// companions of slot 1 in 4, 5, slots 1 in 6, 7. Variable 0's slot-0 companion is unrelated noise, so
// its lag test finds independence at stage 0 and it keeps one slot; variable 1's companion follows its
// slot closely, so it keeps both.
QUV_dataset TwoSeries(int records) {
    std::mt19937 rng(9);
    std::vector<std::vector<double>> c(8);
    c[2] = Noise(rng, records);                     // a, slot 0
    c[3] = Noise(rng, records);                     // b, slot 0
    c[6] = Noise(rng, records);                     // a, slot 1
    c[7] = Noise(rng, records);                     // b, slot 1
    for (auto& x : c[7]) x *= 0.5;
    for (size_t r = 0; r < c[7].size(); ++r) c[7][r] += c[3][r];
    c[0] = Noise(rng, records);                     // unrelated to a's slot 0
    c[1] = Noise(rng, records);
    for (size_t r = 0; r < c[1].size(); ++r) c[1][r] = c[3][r] + 0.3 * c[1][r];
    c[4] = Noise(rng, records);
    c[5] = Noise(rng, records);
    for (size_t r = 0; r < c[5].size(); ++r) c[5][r] = c[7][r] + 0.3 * c[5][r];
    return Columns({"ca0", "cb0", "a0_s0", "b0_s0", "ca1", "cb1", "a1_s1", "b1_s1"}, c);
}

TEST(PcLagged, CompanionTestsFixTheLagLimits) {
    QUV_pc pc;
    pc.maxAdjacency = 1;
    SlotMap map;
    QUV_pattern pattern;
    QUV_dataset lagged;
    ASSERT_EQ(pc.LearnLagged(TwoSeries(3000), 1, map, pattern, &lagged, nullptr), 0);
    EXPECT_EQ(map, (SlotMap{{0}, {1, 2}}));
    // b's slot 0 is a lower slot: its edge to slot 1 points away from it.
    EXPECT_EQ(Cells(pattern), (std::vector<int>{0, 0, 0, 0, 0, 2, 0, 0, 0}));
    ASSERT_EQ(lagged.GetNumberOfVariables(), 3);
    EXPECT_EQ(lagged.GetVariableId(0), "a0");
    EXPECT_EQ(lagged.GetVariableId(2), "b1");
    const QUV_dataset data = TwoSeries(3000);
    for (int r : {0, 1, 2999}) EXPECT_EQ(lagged.GetFloat(2, r), data.GetFloat(7, r));
}

TEST(PcLagged, NegativeMaximumAdjacencyKeepsEverySlot) {
    QUV_pc pc;
    pc.maxAdjacency = -1;
    SlotMap map;
    QUV_pattern pattern;
    ASSERT_EQ(pc.LearnLagged(TwoSeries(500), 1, map, pattern, nullptr, nullptr), 0);
    EXPECT_EQ(map, (SlotMap{{0, 1}, {2, 3}}));
    EXPECT_EQ(pattern.GetSize(), 4);
}

TEST(PcLagged, RecordSubsetGivesTheLaggedRecordsInSubsetOrder) {
    QUV_dataset data = ColliderSlots(400);
    std::vector<int32_t> subset;
    for (int r = 399; r >= 0; r -= 2) subset.push_back(r);
    data.SetRecordSubset(subset);
    QUV_pc pc;
    SlotMap map;
    QUV_pattern pattern;
    QUV_dataset lagged;
    ASSERT_EQ(pc.LearnLagged(data, 0, map, pattern, &lagged, nullptr), 0);
    ASSERT_EQ(lagged.GetNumberOfRecords(), 200);
    EXPECT_EQ(lagged.GetRecordSubset(), nullptr);
    EXPECT_EQ(lagged.GetFloat(0, 0), data.GetFloat(3, 0));
    EXPECT_EQ(lagged.GetFloat(0, 0), ColliderSlots(400).GetFloat(3, 399));
}

// Input the layout cannot take is refused before any output is written.
TEST(PcLagged, RefusalsLeaveEveryOutput) {
    QUV_dataset discrete = ColliderSlots(100);
    discrete.AddIntVariable("d");
    QUV_dataset clash = TwoSeries(200);
    clash.SetVariableId(2, "aa_t0");
    clash.SetVariableId(3, "aa_t1");  // variable b's slot 0 shortens to the same id as a's
    QUV_dataset taken;
    taken.AddFloatVariable("old");
    struct Case {
        const char* name;
        const QUV_dataset* data;
        int lags;
        bool giveTaken;
    };
    const QUV_dataset collider = ColliderSlots(100);
    for (const Case& c : {Case{"negative lag count", &collider, -1, false}, Case{"discrete variable", &discrete, 0, false},
                          Case{"lagged data set holds variables", &collider, 0, true},
                          Case{"equal shortened ids", &clash, 1, false}}) {
        QUV_pc pc;
        pc.maxAdjacency = c.lags == 1 ? -1 : 8;  // keep every slot, so that the clashing ids are both kept
        SlotMap map{{7}};
        QUV_pattern pattern;
        pattern.SetSize(2);
        pattern.SetEdge(0, 1, 2);
        QUV_dataset fresh;
        QUV_dataset* lagged = c.giveTaken ? &taken : &fresh;
        EXPECT_EQ(pc.LearnLagged(*c.data, c.lags, map, pattern, lagged, nullptr), -1) << c.name;
        EXPECT_EQ(map, (SlotMap{{7}})) << c.name;
        EXPECT_EQ(Cells(pattern), (std::vector<int>{0, 2, 0, 0})) << c.name;
        EXPECT_EQ(lagged->GetNumberOfVariables(), c.giveTaken ? 1 : 0) << c.name;
    }
}

// Three-character slot ids shorten to empty ids, which are never compared: all of them are kept.
TEST(PcLagged, EmptyShortenedIdsCoexist) {
    QUV_dataset data = ColliderSlots(300);
    for (int v = 3; v < 6; ++v) data.SetVariableId(v, "s_" + std::to_string(v));
    QUV_pc pc;
    SlotMap map;
    QUV_pattern pattern;
    QUV_dataset lagged;
    ASSERT_EQ(pc.LearnLagged(data, 0, map, pattern, &lagged, nullptr), 0);
    ASSERT_EQ(lagged.GetNumberOfVariables(), 3);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(lagged.GetVariableId(v), "");
}

TEST(PcLagged, ColumnLayout) {
    // m = 2, L = 1: companions of slot 0 are 0, 1; slots 0 are 2, 3; companions of slot 1 are 4, 5;
    // slots 1 are 6, 7.
    EXPECT_EQ(QUV_pc::LaggedColumn(2, 0, 0, 1), 0);
    EXPECT_EQ(QUV_pc::LaggedColumn(2, 1, 0, 2), 3);
    EXPECT_EQ(QUV_pc::LaggedColumn(2, 0, 1, 1), 4);
    EXPECT_EQ(QUV_pc::LaggedColumn(2, 1, 1, 2), 7);
}

}  // namespace
