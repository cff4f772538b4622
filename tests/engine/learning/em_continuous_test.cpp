/*
 * Runs EM on equation nodes matched to float columns and reads the fitted equations back as text.
 * The fixture builds a two-node network, its data and the matches between them, and each test
 * passes these to Learn. One test expects an exact linear fit, the other expects refusals that
 * leave the equations alone and explain themselves in the network's log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "learning/data_match.h"
#include "learning/dataset.h"
#include "learning/em.h"

namespace {

// Equation nodes a and y = a; float columns a and y with the given rows.
struct ContinuousCase {
    QUV_network net;
    QUV_dataset data;
    std::vector<QUV_dataMatch> matches;

    explicit ContinuousCase(const std::vector<std::pair<float, float>>& rows) {
        // The tests reach these nodes as handles 0 and 1, so a must be added before y.
        const int a = net.AddNode(QUV_TYPE_EQUATION, "a");
        const int y = net.AddNode(QUV_TYPE_EQUATION, "y");
        EXPECT_EQ(Eq(y).SetEquation("y = a"), 0);
        data.AddFloatVariable("a");
        data.AddFloatVariable("y");
        for (const auto& [x, v] : rows) {
            data.AddEmptyRecord();
            data.SetFloat(0, data.GetNumberOfRecords() - 1, x);
            data.SetFloat(1, data.GetNumberOfRecords() - 1, v);
        }
        matches = {QUV_dataMatch{a, 0, 0}, QUV_dataMatch{y, 0, 1}};
    }
    QUV_equation& Eq(int h) { return *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }
    std::string Last() const {
        const int n = net.GetLogger().GetNumberOfEntries();
        return n > 0 ? net.GetLogger().GetMessage(n - 1) : "";
    }
};

}  // namespace

TEST(EmContinuous, ExactLinearDataGiveTheLine) {
    // The rows lie on y = 2a + 1. The values of a have squared deviations 4, 1, 0 and 9 from their
    // mean 2, and the root of 14 / 3 is the expected 2.16.
    ContinuousCase c({{0, 1}, {1, 3}, {2, 5}, {5, 11}});
    double score = -1;
    QUV_em em;
    ASSERT_EQ(em.Learn(c.data, c.net, c.matches, &score, nullptr), 0);
    EXPECT_EQ(score, 0.0);
    // Only the start of the text is compared, which leaves the deviation of the noise term open.
    EXPECT_EQ(c.Eq(1).GetEquation().ToString().rfind("y=2*a+Normal(1,", 0), 0u) << c.Eq(1).GetEquation().ToString();
    // The root: sample mean 2 and deviation with divisor N - 1.
    EXPECT_EQ(c.Eq(0).GetEquation().ToString(), "a=Normal(2,2.160246899469287)");
}

TEST(EmContinuous, RefusalsLeaveEquationsAndLog) {
    ContinuousCase missing({{0, 1}, {1, 3}, {2, 5}});
    missing.data.SetMissing(0, 2);
    QUV_em em;
    EXPECT_EQ(em.Learn(missing.data, missing.net, missing.matches, nullptr, nullptr), -4);
    EXPECT_EQ(missing.Last(), "EM: missing values not allowed for continuous case\n");
    EXPECT_EQ(missing.Eq(1).GetEquation().ToString(), "y=a");

    // With a always 2, no slope can be told from the intercept.
    ContinuousCase constant({{2, 1}, {2, 3}, {2, 5}});
    EXPECT_EQ(em.Learn(constant.data, constant.net, constant.matches, nullptr, nullptr), -4);
    EXPECT_EQ(constant.Last(), "EM: can't fit node 'y': its parent columns are constant or collinear");
    // The root could be fitted by itself, yet it keeps its equation too: a refusal for one node
    // leaves both unchanged.
    EXPECT_EQ(constant.Eq(0).GetEquation().ToString(), "a=0");
}
