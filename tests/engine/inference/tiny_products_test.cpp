// Products of tiny probabilities that leave the range of doubles inside a join tree. Three roots A, B,
// D of probabilities (t, 1) and a child C that is 1 exactly when two of them are at their first
// outcome, observed at 1: every configuration the evidence allows weighs t², which for t below about
// 1e-232 lies below 2^-1534, further than the 2^512 of headroom a clique potential starts from can
// hold above the smallest double; A = (2/3, 1/3) all the same, as all three configurations weigh the
// same. With t = 1e-150 doubles hold every product.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bn_fixture.h"
#include "decisions/sensitivity_results.h"
#include "learning/em_counts.h"

using namespace tolva_test;

namespace {

// The network for t; its handles are A, B, D, C in that order.
void Build(QUV_network& net, double t) {
    const int a = AddCpt(net, "A", 2, {}, {t, 1.0});
    const int b = AddCpt(net, "B", 2, {}, {t, 1.0});
    const int d = AddCpt(net, "D", 2, {}, {t, 1.0});
    std::vector<double> rows;
    for (int x = 0; x < 8; ++x) {
        const int zeros = ((x >> 2) & 1 ? 0 : 1) + ((x >> 1) & 1 ? 0 : 1) + (x & 1 ? 0 : 1);
        rows.insert(rows.end(), {zeros == 2 ? 0.0 : 1.0, zeros == 2 ? 1.0 : 0.0});
    }
    const int c = AddCpt(net, "C", 2, {a, b, d}, rows);
    ASSERT_EQ(ValOf(net, c).SetEvidence(1), 0);
}

// t, and whether the join trees' doubles hold every product of it.
const std::vector<std::pair<double, bool>> kLeaks = {{1e-150, true}, {1e-250, false}, {1e-300, false}, {5e-324, false}};

std::string Name(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "t = %g", t);
    return text;
}

}  // namespace

TEST(TinyProducts, ExactAlgorithmsWeighConfigurationsBelowTheRangeOfDoubles) {
    // LAURITZEN, Pearl's algorithm, clique potentials, both relevance decompositions and loopy
    // propagation (exact here: the network is singly connected).
    for (const auto& [t, held] : kLeaks) {
        for (int code : {0, 2, 9, 10, 11, 12}) {
            SCOPED_TRACE(Name(t) + ", algorithm " + std::to_string(code));
            QUV_network net;
            Build(net, t);
            net.SetDefaultBNAlgorithm(code);
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            const std::vector<double> got = BeliefsOf(net, net.GetFirstNode());
            ASSERT_EQ(got.size(), 2u);
            EXPECT_NEAR(got[0], 2.0 / 3.0, 1e-12);
            EXPECT_NEAR(got[1], 1.0 / 3.0, 1e-12);
        }
    }
}

TEST(TinyProducts, CapturedCliqueJointsWeighConfigurationsBelowTheRangeOfDoubles) {
    // Each captured joint, with C held at its evidence, gives a cell the share of the three allowed
    // configurations of (A, B, D) that agree with it, a third each.
    for (const auto& [t, held] : kLeaks) {
        SCOPED_TRACE(Name(t));
        QUV_network net;
        Build(net, t);
        const int handles[4] = {net.FindNode("A"), net.FindNode("B"), net.FindNode("D"), net.FindNode("C")};
        net.EnablePotentialCapture(true);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        const auto& entries = net.GetCapturedPotentials()->entries;
        ASSERT_FALSE(entries.empty());
        for (const QUV_capturedPotential& entry : entries) {
            const QUV_doubleMatrix& table = *entry.table;
            QUV_intArray at;
            for (int i = 0; i < table.GetSize(); ++i) {
                table.IndexToCoordinates(i, at);
                int agreeing = 0;
                for (int x = 0; x < 8; ++x) {
                    const int states[4] = {(x >> 2) & 1, (x >> 1) & 1, x & 1, 1};
                    if (states[0] + states[1] + states[2] != 1) continue;
                    bool agrees = true;
                    for (size_t pos = 0; pos < entry.nodes.size(); ++pos) {
                        for (int k = 0; k < 4; ++k) {
                            if (entry.nodes[pos] == handles[k]) agrees = agrees && at[static_cast<int>(pos)] == states[k];
                        }
                    }
                    agreeing += agrees ? 1 : 0;
                }
                EXPECT_NEAR(table.ValueAt(i), agreeing / 3.0, 1e-12) << "cell " << i;
            }
        }
    }
}

TEST(TinyProducts, ProbabilityOfEvidenceAndExplanationBelowTheSmallestDoubleAreRefused) {
    // P(e) = 3t² / (1 + t)³: a normal double for t = 1e-150, below the smallest one for the others,
    // where it is refused as such, not answered as 0 or taken for impossible evidence.
    for (const auto& [t, held] : kLeaks) {
        SCOPED_TRACE(Name(t));
        QUV_network net;
        Build(net, t);
        double pe = -1.0;
        std::vector<std::pair<int, int>> explanation;
        double pm = -1.0, pmpe = -1.0;
        if (held) {
            ASSERT_EQ(net.CalcProbEvidence(pe), 0);
            EXPECT_NEAR(pe, 3 * t * t, 1e-9 * 3 * t * t);
            ASSERT_EQ(net.CalcMostProbableExplanation(explanation, pm, pmpe, 0, nullptr), 0);
            // Three configurations of equal weight.
            EXPECT_NEAR(pm, 1.0 / 3.0, 1e-12);
        } else {
            EXPECT_EQ(net.CalcProbEvidence(pe), -42);
            EXPECT_EQ(net.CalcMostProbableExplanation(explanation, pm, pmpe, 0, nullptr), -42);
        }
    }
}

TEST(TinyProducts, ExpectedFamilyCountsWeighConfigurationsBelowTheRangeOfDoubles) {
    for (const auto& [t, held] : kLeaks) {
        SCOPED_TRACE(Name(t));
        QUV_network net;
        Build(net, t);
        std::vector<QUV_doubleMatrix> counts;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            counts.emplace_back(DefOf(net, h).GetTable()->GetDimensions(), 0.0);
        }
        ASSERT_EQ(QUV_distributedHelperEM(net, false, counts), 0);
        // A's family is A alone: (2/3, 1/3); C's holds the three configurations, a third each.
        EXPECT_NEAR(counts[0].ValueAt(0), 2.0 / 3.0, 1e-12);
        EXPECT_NEAR(counts[0].ValueAt(1), 1.0 / 3.0, 1e-12);
        for (int x : {1, 2, 4}) EXPECT_NEAR(counts[3].ValueAt(2 * x + 1), 1.0 / 3.0, 1e-12) << x;
    }
}

TEST(TinyProducts, SensitivityRefusesProbabilitiesBelowTheRangeOfDoubles) {
    // Its coefficients are the probabilities themselves (of order t²), which no double holds at all
    // for the smaller t: each would be 0.
    for (const auto& [t, held] : kLeaks) {
        SCOPED_TRACE(Name(t));
        QUV_network net;
        Build(net, t);
        ASSERT_EQ(net.SetTarget(net.GetFirstNode(), true), 0);
        QUV_sensitivityResults results;
        EXPECT_EQ(results.Calculate(net, true), held ? 0 : -42);
        if (!held) {
            EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                         "ERROR: a probability that sensitivity analysis works with lies below the smallest "
                         "subnormal double or above the largest double, where no double holds it");
        }
    }
}
