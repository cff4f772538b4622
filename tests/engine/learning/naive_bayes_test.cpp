/*
 * Tests learning a naive Bayes network from a dataset: a small complete table must give the
 * directly counted parameters, a larger sample with cells removed must stay close to the counts of
 * the full data, and unfit input must fail with a set code and logged message. In the first two
 * tests the class sits in column 1 between its features, and node handles follow column order, so
 * one index serves for both.
 */
#include "learning/naive_bayes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "classifier_fixture.h"

using namespace tolva_test;

namespace {

// Class C (3 states) and features A (2), B (3) drawn from a known naive Bayes model.
QUV_dataset SampledData(int records, unsigned seed) {
    std::mt19937 rng(seed);
    std::discrete_distribution<int> klass({0.5, 0.3, 0.2});
    // Rows are indexed by the class state: B takes state 2 in 80% of draws under class 1, but in
    // 10% under class 0.
    const std::vector<std::vector<double>> a = {{0.8, 0.2}, {0.3, 0.7}, {0.5, 0.5}};
    const std::vector<std::vector<double>> b = {{0.6, 0.3, 0.1}, {0.1, 0.1, 0.8}, {0.3, 0.4, 0.3}};
    std::vector<std::vector<int>> codes(3, std::vector<int>(static_cast<size_t>(records)));
    for (int r = 0; r < records; ++r) {
        const int c = klass(rng);
        codes[0][r] = std::discrete_distribution<int>(a[c].begin(), a[c].end())(rng);
        codes[1][r] = c;
        codes[2][r] = std::discrete_distribution<int>(b[c].begin(), b[c].end())(rng);
    }
    return MakeData({"A", "C", "B"}, {2, 3, 3}, codes);
}

TEST(NaiveBayes, ClassIsTheOnlyParentAndTablesAreCounted) {
    // B's state s2 never occurs with class s2: that configuration takes the zero-count rule.
    QUV_dataset data = MakeData({"A", "C", "B"}, {2, 3, 3},
                                {{0, 1, 1, 0, 1, 0, 0, 1}, {0, 0, 1, 1, 2, 2, 0, 1}, {0, 1, 2, 2, 0, 1, 2, 0}});
    // Kept to show that learning leaves its input unchanged.
    const QUV_dataset before = data;
    QUV_network net;
    double score = 0.0;
    ASSERT_EQ(QUV_naiveBayes().Learn("C", data, net, nullptr, &score), 0);
    ExpectSameData(data, before);
    ASSERT_EQ(net.GetNumberOfNodes(), 3);
    const int c = net.FindNode("C");
    EXPECT_EQ(c, 1);
    EXPECT_TRUE(ParentsOf(net, c).empty());
    for (const char* id : {"A", "B"}) EXPECT_EQ(ParentsOf(net, net.FindNode(id)), std::vector<int>{c}) << id;
    // Class 0 occurs in records 0, 1 and 6, where A is 0, 1 and 0, so A's counts under that class
    // are 2 and 1.
    ExpectNear(TableOf(net, 0), CountedTable(data, 0, {1}), 1e-12, "A");
    ExpectNear(TableOf(net, 1), CountedTable(data, 1, {}), 1e-12, "C");
    ExpectNear(TableOf(net, 2), CountedTable(data, 2, {1}), 1e-12, "B");
    EXPECT_LT(score, 0.0);
    // Laid out around the class node.
    EXPECT_EQ(net.GetNode(c)->GetHeader().GetScreenInfo().color, 0x80ffff);
}

TEST(NaiveBayes, MissingCellsAreLearnedByEmFromUniformTables) {
    QUV_dataset complete = SampledData(5000, 11);
    QUV_dataset holed = complete;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int v = 0; v < 3; ++v) {
        for (int r = 0; r < 5000; ++r) {
            // Each cell is dropped independently, about 250 per column, and the class column is
            // included, so some records lose the class itself.
            if (unit(rng) < 0.05) holed.SetMissing(v, r);
        }
    }
    QUV_network net;
    ASSERT_EQ(QUV_naiveBayes().Learn("C", holed, net, nullptr, nullptr), 0);
    // The reference is the count before the holes were made, not the generating probabilities, so
    // the tolerance need not cover the sampling error of the 5000 records.
    ExpectNear(TableOf(net, 0), CountedTable(complete, 0, {1}), 0.03, "A");
    ExpectNear(TableOf(net, 1), CountedTable(complete, 1, {}), 0.03, "C");
    ExpectNear(TableOf(net, 2), CountedTable(complete, 2, {1}), 0.03, "B");
}

TEST(NaiveBayes, RefusesUnfitDataWithItsMessage) {
    struct Case {
        const char* name;
        QUV_dataset data;
        std::string classId;
        int code;
        std::string message;
    };
    // No column of this dataset is constant, so only the mixture of types can be what is refused.
    QUV_dataset mixture = MakeData({"A", "B"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}});
    mixture.AddFloatVariable("X");
    for (int r = 0; r < 3; ++r) mixture.SetFloat(2, r, static_cast<float>(r));
    // Code -1 goes with data that fails a check, -2 with a class id that matches no variable. With
    // A constant and class Z absent the result is -1, which pins the order of the two.
    const std::vector<Case> cases = {
        {"two records", MakeData({"A", "B"}, {2, 2}, {{0, 1}, {1, 0}}), "A", -1,
         "NaiveBayes: too few data points (at least 3 needed)"},
        {"one variable", MakeData({"A"}, {2}, {{0, 1, 0}}), "A", -1, "NaiveBayes: too few variables (at least 2 needed)"},
        {"constant class", MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 1, 1}}), "C", -1,
         "Naive Bayes: constant variables are not allowed; variable: C"},
        {"mixture named at the continuous one", mixture, "A", -1,
         "Naive Bayes: mixture of discrete and continuous variables is not allowed; variable: X"},
        {"checks run before the class lookup", MakeData({"A", "C"}, {2, 2}, {{0, 0, 0}, {1, 0, 1}}), "Z", -1,
         "Naive Bayes: constant variables are not allowed; variable: A"},
        {"absent class", MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}}), "Z", -2,
         "NaiveBayes: class variable not found: Z"},
        {"no class given", MakeData({"A", "C"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}}), "", -2,
         "NaiveBayes: class variable not found. No class variable was given"},
    };
    for (const Case& c : cases) {
        // A fresh network for each case keeps the message of an earlier one from satisfying the
        // comparison.
        QUV_network net;
        EXPECT_EQ(QUV_naiveBayes().Learn(c.classId, c.data, net, nullptr, nullptr), c.code) << c.name;
        EXPECT_STREQ(net.GetLogger().GetLastMessage(), c.message.c_str()) << c.name;
    }
}

}  // namespace
