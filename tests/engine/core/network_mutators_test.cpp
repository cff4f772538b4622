// Random and uniform parameters: which nodes change, the shape of the random rows, and EM starting
// from them.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/network.h"
#include "inference/random_generator.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/learning_fixture.h"

using namespace tolva_test;

namespace {

std::vector<double> TableOf(QUV_network& net, int h) {
    const QUV_doubleMatrix& t = *DefOf(net, h).GetTable();
    return std::vector<double>(t.GetData(), t.GetData() + t.GetSize());
}

// The mean over rows of the sum of squared probabilities, for a table of k outcomes per row.
double MeanSquareSum(const std::vector<double>& table, int k) {
    double total = 0.0;
    for (size_t r = 0; r < table.size(); r += k) {
        for (int i = 0; i < k; ++i) total += table[r + i] * table[r + i];
    }
    return total / static_cast<double>(table.size() / k);
}

}  // namespace

TEST(NetworkMutators, ListsSelectTheNodes) {
    std::mt19937 rng(4);
    struct Row {
        std::vector<int> list;
        bool useList;
        std::vector<bool> changes;
    };
    const Row rows[] = {
        {{3, -1, 5}, true, {false, false, false, true, false, false}},
        {{}, true, {false, false, false, false, false, false}},
        {{}, false, {true, true, true, true, true, true}},
    };
    for (const Row& r : rows) {
        QUV_network net;
        MakeRandomNetwork(net, rng, 6, 2, 0.0);
        std::vector<std::vector<double>> before;
        for (int h = 0; h < 6; ++h) before.push_back(TableOf(net, h));
        QUV_intArray list;
        for (int h : r.list) list.Add(h);
        QUV_randomGenerator generator(9);
        ASSERT_EQ(net.RandomizeParameters(&generator, r.useList ? &list : nullptr), 0);
        for (int h = 0; h < 6; ++h) EXPECT_EQ(TableOf(net, h) != before[h], r.changes[h]) << h;
        ASSERT_EQ(net.UniformizeParameters(r.useList ? &list : nullptr), 0);
        for (int h = 0; h < 6; ++h) {
            if (!r.changes[h]) continue;
            const int k = DefOf(net, h).GetNumberOfOutcomes();
            for (double p : TableOf(net, h)) EXPECT_EQ(p, 1.0 / k);
        }
    }
}

// Rows are k uniform draws divided by their sum: for k = 3, E[sum p^2] is about 0.430 (a flat
// Dirichlet would give 0.5). The network's own generator runs on between calls.
TEST(NetworkMutators, RandomRowsAreNormalisedUniformDraws) {
    QUV_network net;
    net.SetRandomSeed(7);
    const int a = AddCpt(net, "a", 40, {}, std::vector<double>(40, 1.0 / 40));
    const int b = AddCpt(net, "b", 50, {}, std::vector<double>(50, 1.0 / 50));
    const int c = AddCpt(net, "c", 3, {a, b}, std::vector<double>(6000, 1.0 / 3));
    ASSERT_EQ(net.RandomizeParameters(nullptr, nullptr), 0);
    const std::vector<double> first = TableOf(net, c);
    EXPECT_NEAR(MeanSquareSum(first, 3), 0.430, 0.01);
    ASSERT_EQ(net.RandomizeParameters(nullptr, nullptr), 0);
    EXPECT_NE(TableOf(net, c), first);
    QUV_network again;
    again.SetRandomSeed(7);
    AddCpt(again, "a", 40, {}, std::vector<double>(40, 1.0 / 40));
    AddCpt(again, "b", 50, {}, std::vector<double>(50, 1.0 / 50));
    AddCpt(again, "c", 3, {0, 1}, std::vector<double>(6000, 1.0 / 3));
    ASSERT_EQ(again.RandomizeParameters(nullptr, nullptr), 0);
    EXPECT_EQ(TableOf(again, c), first);
}

// Without records EM writes its starting parameters: random ones repeat with the seed, uniform ones
// are exact, fixed nodes keep their tables.
TEST(NetworkMutators, EmStartsFromTheNetworksRandomization) {
    std::mt19937 rng(2);
    QUV_network truth;
    MakeRandomNetwork(truth, rng, 4, 2, 0.0);
    QUV_dataset data;
    SampleData(truth, rng, 0, data);
    auto learn = [&](bool uniform, const std::vector<int>& fixed) {
        QUV_network net(truth);
        QUV_em em;
        em.SetSeed(11);
        em.SetRandomRestarts(1);
        if (uniform) em.SetUniformizeParameters(true);
        EXPECT_EQ(em.Learn(data, net, IdentityMatches(4), fixed, nullptr, nullptr), 0);
        std::vector<std::vector<double>> tables;
        for (int h = 0; h < 4; ++h) tables.push_back(TableOf(net, h));
        return tables;
    };
    const auto first = learn(false, {});
    EXPECT_EQ(learn(false, {}), first);
    for (int h = 0; h < 4; ++h) EXPECT_NE(first[h], TableOf(truth, h)) << h;
    const auto fixed = learn(false, {1});
    EXPECT_EQ(fixed[1], TableOf(truth, 1));
    EXPECT_NE(fixed[2], TableOf(truth, 2));
    const auto uniform = learn(true, {3});
    for (int h = 0; h < 3; ++h) {
        const int k = DefOf(truth, h).GetNumberOfOutcomes();
        for (double p : uniform[h]) EXPECT_EQ(p, 1.0 / k) << h;
    }
    EXPECT_EQ(uniform[3], TableOf(truth, 3));
}
