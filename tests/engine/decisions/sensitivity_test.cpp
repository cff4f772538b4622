// Sensitivity results at the engine level: the coefficients of N1's edge A -> B, the reads of a
// handle the results do not know, and an influence diagram's utility table read as two tables.

#include <gtest/gtest.h>

#include <vector>

#include "../inference/bn_fixture.h"
#include "decisions/sensitivity_results.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;

TEST(Sensitivity, EdgeAToBAndUnknownHandles) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(net.SetTarget(b, true), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    ASSERT_EQ(results.GetScenarioCount(), 1);
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(a, QUV_sensitivityKey(b, 0), tables);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_NEAR(tables[0]->ValueAt(0), 0.7, 1e-12);
    EXPECT_NEAR(tables[1]->ValueAt(0), 0.2, 1e-12);
    EXPECT_NEAR(results.FindCoefficients(b, QUV_sensitivityKey(b, 0))->ValueAt(0), 0.3, 1e-12);
    EXPECT_NEAR(results.GetMaxSensitivity(), 0.7, 1e-12);
    std::vector<int64_t> keys;
    results.GetTargetOutcomes(keys);
    EXPECT_EQ(keys, (std::vector<int64_t>{QUV_sensitivityKey(b, 0), QUV_sensitivityKey(b, 1)}));

    // A node added after the calculation has no result, and reading it reads nothing out of range.
    const int c = AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(results.FindCoefficients(c, QUV_sensitivityKey(b, 0)), nullptr);
    results.GetNodeSensitivity(c, QUV_sensitivityKey(b, 0), tables);
    EXPECT_TRUE(tables.empty());
    results.GetNodeSensitivity(a, QUV_sensitivityKey(b, 5), tables);
    EXPECT_TRUE(tables.empty());
    EXPECT_EQ(results.SelectScenario(1), -2);
}

TEST(Sensitivity, FailedBayesianAnalysisIsReported) {
    QUV_network net;
    AddCpt(net, "A", 2, {}, {0.3, 0.7});
    QUV_sensitivityResults results;
    EXPECT_EQ(results.Calculate(net, true), -3);
    EXPECT_EQ(results.GetScenarioCount(), 0);
}

TEST(Sensitivity, UtilityTableIsLinear) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.7, 0.3});
    const int d = net.AddNode(QUV_TYPE_LIST, "D");
    const int u = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.AddArc(d, u), 0);
    ASSERT_EQ(net.AddArc(x, u), 0);
    ASSERT_EQ(DefOf(net, u).SetDefinitionVector({100.0, -50.0, 20.0, 20.0}), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    EXPECT_EQ(results.GetScenarioNodes(), std::vector<int>{d});
    ASSERT_EQ(results.GetScenarioCount(), 2);
    ASSERT_EQ(results.SelectScenario(1), 0);  // D = d1
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(u, QUV_sensitivityKey(u, 0), tables);
    ASSERT_EQ(tables.size(), 2u);
    const std::vector<double> a = {0.0, 0.0, 0.7, 0.3}, b = {20.0, 20.0, 20.0 - 14.0, 20.0 - 6.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(tables[0]->ValueAt(i), a[i], 1e-12) << i;
        EXPECT_NEAR(tables[1]->ValueAt(i), b[i], 1e-12) << i;
    }
}
