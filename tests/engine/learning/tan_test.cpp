/*
 * Checks the learner that gives each feature the class as a parent and joins the features by a
 * tree of strong links. ConditionalInformation works out the weight of a feature pair from raw
 * counts, ChainData draws records with two known links, and TreeOf reduces a learned network to
 * its undirected feature edges. The tests go from the weights to the learned tree and tables, then
 * to ties, the smallest network and the refusals, whose codes come from Learn and whose texts come
 * from the output network's logger.
 */
#include "learning/tan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "classifier_fixture.h"
#include "learning/count_cache.h"
#include "learning/progress.h"

using namespace tolva_test;

namespace {

// N times the mutual information of x and y given c, in bits, straight from the records.
double ConditionalInformation(const QUV_dataset& data, int x, int y, int c) {
    std::map<std::vector<int>, double> nxyc, nxc, nyc, nc;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
        const int a = data.GetInt(x, r), b = data.GetInt(y, r), k = data.GetInt(c, r);
        nxyc[{a, b, k}] += 1;
        nxc[{a, k}] += 1;
        nyc[{b, k}] += 1;
        nc[{k}] += 1;
    }
    double w = 0.0;
    for (const auto& [key, n] : nxyc) {
        // Counts stand in for probabilities, which leaves the factor N in the result. Only triples
        // that occur are summed, and each is included in its marginal counts, so no logarithm of 0
        // or division by 0 arises.
        w += n * std::log2(nc[{key[2]}] * n / (nxc[{key[0], key[2]}] * nyc[{key[1], key[2]}]));
    }
    return w;
}

// Class K at index 2 of five variables; F0 -> F1 and F3 -> F4 strongly linked within each class.
QUV_dataset ChainData(int records, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coin(0, 1), die(0, 2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<int>> codes(5, std::vector<int>(static_cast<size_t>(records)));
    for (int r = 0; r < records; ++r) {
        const int k = coin(rng);
        const int f0 = unit(rng) < (k ? 0.7 : 0.3) ? 1 : 0;
        const int f1 = unit(rng) < 0.9 ? f0 : 1 - f0;
        const int f3 = die(rng);
        // A fresh draw can hit f3 again, so F4 starts equal to F3 with probability 0.8 + 0.2 / 3,
        // about 0.87. The last step of the loop then sets F4 to 0 in about half the records of
        // class 1, which ties it to the class too.
        const int f4 = unit(rng) < 0.8 ? f3 : die(rng);
        codes[0][r] = f0;
        codes[1][r] = f1;
        codes[2][r] = k;
        codes[3][r] = f3;
        codes[4][r] = unit(rng) < 0.5 ? f4 : (k ? 0 : f4);
    }
    return MakeData({"F0", "F1", "K", "F3", "F4"}, {2, 2, 2, 3, 3}, codes);
}

std::set<std::pair<int, int>> TreeOf(QUV_network& net, int classNode) {
    std::set<std::pair<int, int>> tree;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        for (int p : ParentsOf(net, h)) {
            // Stored smaller handle first, so the set does not depend on the direction of an arc,
            // which the seed decides.
            if (p != classNode) tree.insert({std::min(p, h), std::max(p, h)});
        }
    }
    return tree;
}

TEST(Tan, EdgeWeightsAreRecordsTimesConditionalInformation) {
    const QUV_dataset data = ChainData(400, 5);
    QUV_countCache counts(data);
    const std::vector<QUV_mstEdge> edges = QUV_tan::ComputeEdgeWeights(counts, 2);
    // Four features give 4 * 3 = 12 ordered pairs; both directions are listed, sorted by first and
    // then second index, with class column 2 left out.
    ASSERT_EQ(edges.size(), 12u);
    size_t i = 0;
    for (int x : {0, 1, 3, 4}) {
        for (int y : {0, 1, 3, 4}) {
            if (x == y) continue;
            EXPECT_EQ(edges[i].first, x);
            EXPECT_EQ(edges[i].second, y);
            EXPECT_NEAR(edges[i].weight, ConditionalInformation(data, x, y, 2), 1e-9) << x << "," << y;
            ++i;
        }
    }
}

TEST(Tan, LearnsTheTreeWithClassAsSecondParentAndCountedTables) {
    const QUV_dataset data = ChainData(2000, 9);
    const QUV_dataset before = data;
    QUV_tan tan;
    tan.classVariableId = "K";
    tan.seed = 17;
    QUV_network net;
    double score = 0.0;
    ASSERT_EQ(tan.Learn(data, net, nullptr, &score), 0);
    ExpectSameData(data, before);
    // The two strong links must be in the tree; a third edge joins the halves.
    const std::set<std::pair<int, int>> tree = TreeOf(net, 2);
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_TRUE(tree.count({0, 1}) && tree.count({3, 4}));
    EXPECT_TRUE(ParentsOf(net, 2).empty());
    int roots = 0;
    for (int h : {0, 1, 3, 4}) {
        const std::vector<int> parents = ParentsOf(net, h);
        ASSERT_FALSE(parents.empty());
        // The class must come last, since the order of parents fixes the layout of the table
        // compared below.
        EXPECT_EQ(parents.back(), 2) << h;
        // A feature whose one parent is the class is the root of the tree; three edges over four
        // features leave room for exactly one.
        if (parents.size() == 1) ++roots;
        ExpectNear(TableOf(net, h), CountedTable(data, h, parents), 1e-12, "feature " + std::to_string(h));
    }
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(net.GetNode(2)->GetHeader().GetScreenInfo().color, 0x80ffff);

    // The same seed repeats every direction.
    QUV_network again;
    ASSERT_EQ(tan.Learn(data, again, nullptr, nullptr), 0);
    for (int h = 0; h < 5; ++h) EXPECT_EQ(ParentsOf(again, h), ParentsOf(net, h)) << h;
}

TEST(Tan, FeaturesIndependentGivenTheClassTieToTheGreaterFirstIndex) {
    // Every combination of A, B, D for each class once: exactly independent given C, all weights 0.
    std::vector<std::vector<int>> codes(4);
    for (int c = 0; c < 2; ++c)
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 3; ++b)
                for (int d = 0; d < 2; ++d) {
                    codes[0].push_back(c);
                    codes[1].push_back(a);
                    codes[2].push_back(b);
                    codes[3].push_back(d);
                }
    const QUV_dataset data = MakeData({"C", "A", "B", "D"}, {2, 2, 3, 2}, codes);
    QUV_countCache counts(data);
    // Exact zero can be asked for: for A and B there are 12 records a class, 6 per value of A, 4
    // per value of B and 2 per pair, so the ratio is 12 * 2 / (6 * 4) = 1 and its logarithm 0.
    for (const QUV_mstEdge& e : QUV_tan::ComputeEdgeWeights(counts, 0)) EXPECT_EQ(e.weight, 0.0);
    for (int seed : {1, 2, 3, 4, 5}) {
        QUV_tan tan;
        tan.classVariableId = "C";
        tan.seed = seed;
        QUV_network net;
        ASSERT_EQ(tan.Learn(data, net, nullptr, nullptr), 0);
        // Ties go to the greatest first index: (3, 2) then (3, 1).
        EXPECT_EQ(TreeOf(net, 0), (std::set<std::pair<int, int>>{{2, 3}, {1, 3}})) << "seed " << seed;
    }
}

TEST(Tan, ClassAndOneFeatureGiveTheSingleClassArc) {
    // X and C are independent in these four records, so the arc C -> X shows that the class arc
    // does not hang on the data.
    const QUV_dataset data = MakeData({"X", "C"}, {2, 2}, {{0, 1, 1, 0}, {0, 1, 0, 1}});
    QUV_tan tan;
    tan.classVariableId = "C";
    tan.seed = 3;
    QUV_network net;
    ASSERT_EQ(tan.Learn(data, net, nullptr, nullptr), 0);
    EXPECT_EQ(ParentsOf(net, 0), std::vector<int>{1});
    EXPECT_TRUE(ParentsOf(net, 1).empty());
}

class Cancel : public QUV_progress {
public:
    bool Tick(const char*, double) override { return false; }
};

TEST(Tan, RefusesUnfitDataWithItsMessage) {
    struct Case {
        const char* name;
        QUV_dataset data;
        std::string classId;
        int code;
        std::string message;
    };
    QUV_dataset holed = MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}});
    holed.SetMissing(0, 1);
    QUV_dataset continuous = MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}});
    continuous.AddFloatVariable("X");
    for (int r = 0; r < 3; ++r) continuous.SetFloat(2, r, 0.5f * r);
    // Class lookup failures answer -30 and unfit data -1. An entry breaks one rule and keeps the
    // others, so its message can come from a single check: the two-record data, for instance, has
    // no constant column.
    const std::vector<Case> cases = {
        {"absent class", MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}}), "Nope", -30,
         "TAN: class variable not found - Nope"},
        {"no class given", MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}}), "", -30,
         "TAN: class variable not found. No class variable was given"},
        {"two records", MakeData({"A", "C"}, {2, 2}, {{0, 1}, {1, 0}}), "C", -1,
         "TAN: too few data points (at least 3 needed)\n"},
        {"one variable", MakeData({"C"}, {2}, {{0, 1, 0}}), "C", -1, "TAN: too few variables (at least 2 needed)\n"},
        {"missing cell", holed, "C", -1, "TAN: missing values not allowed; variable: A"},
        {"continuous", continuous, "C", -1, "TAN: continous variables not allowed; variable: X"},
        {"constant", MakeData({"A", "C"}, {2, 2}, {{1, 1, 1}, {1, 0, 1}}), "C", -1,
         "TAN: constant values not allowed; variable: A"},
    };
    for (const Case& c : cases) {
        QUV_tan tan;
        tan.classVariableId = c.classId;
        QUV_network net;
        EXPECT_EQ(tan.Learn(c.data, net, nullptr, nullptr), c.code) << c.name;
        EXPECT_STREQ(net.GetLogger().GetLastMessage(), c.message.c_str()) << c.name;
    }
    QUV_tan tan;
    tan.classVariableId = "C";
    QUV_network net;
    Cancel cancel;
    // The data has three records and two varying columns, so what stops the run is a Tick
    // answering false.
    EXPECT_EQ(tan.Learn(MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}}), net, &cancel, nullptr), -99);
}

}  // namespace
