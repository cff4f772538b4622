// What the log holds stays in proportion to what an operation did: a cycle an arc would close is named
// by its ends and its length, and a copy of a network can leave the source's entries behind.

#include <gtest/gtest.h>

#include <string>

#include "core/logger.h"
#include "core/network.h"
#include "definitions/node_def.h"
#include "formats/logged_text.h"

TEST(LogBounds, ACycleIsNamedByItsEndsAndItsLength) {
    for (int n : {11, 12, 20000}) {
        QUV_network net;
        for (int i = 0; i < n; ++i) net.AddNode(QUV_TYPE_CPT, ("X" + std::to_string(i)).c_str());
        for (int i = 1; i < n; ++i) ASSERT_EQ(net.AddArc(i - 1, i), 0);
        net.GetLogger().Clear();
        EXPECT_EQ(net.AddArc(n - 1, 0), -11);
        std::string cycle;
        if (n == 11) {
            for (int i = 0; i < n; ++i) cycle += "X" + std::to_string(i) + " -> ";
            cycle = "the cycle " + cycle;
        } else {
            cycle = "a cycle of " + std::to_string(n) + " nodes X0 -> X1 -> X2 -> X3 -> X4 -> ... (" +
                    std::to_string(n - 10) + " more) -> ";
            for (int i = n - 5; i < n; ++i) cycle += "X" + std::to_string(i) + " -> ";
        }
        EXPECT_EQ(tolva_test::Log(net),
                  "-11 Arc from 'X" + std::to_string(n - 1) + "' to 'X0': it would close " + cycle + "X0\n");
    }
}

TEST(LogBounds, ACopyWithoutTheLogsEntriesKeepsItsRedirect) {
    QUV_network net;
    QUV_logger elsewhere;
    for (int i = 0; i < 100; ++i) net.GetLogger().Log(-2, "refused");
    QUV_network copy(net, QUV_COPY_NO_LOG_ENTRIES);
    EXPECT_EQ(copy.GetLogger().GetNumberOfEntries(), 0);
    EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 100);
    net.GetLogger().SetRedirectLogger(elsewhere);
    QUV_network redirected(net, QUV_COPY_NO_LOG_ENTRIES);
    redirected.GetLogger().Log(-3, "from the copy");
    EXPECT_EQ(redirected.GetLogger().GetNumberOfEntries(), 0);
    ASSERT_EQ(elsewhere.GetNumberOfEntries(), 1);
    EXPECT_STREQ(elsewhere.GetLastMessage(), "from the copy");
}
