// A data set read from a network's cases.

#include <gtest/gtest.h>

#include <vector>

#include "core/case_library.h"
#include "learning/dataset.h"
#include "learning_fixture.h"

using namespace tolva_test;

TEST(DatasetNetworkCases, OneRecordPerCase) {
    QUV_network net;
    const int a = AddCpt(net, "a", 3, {}, {0.2, 0.3, 0.5});
    // Shares its id with the column that holds the case names, so this node gets no column of its
    // own, even though case one has evidence on it.
    const int clash = AddCpt(net, "case_name", 2, {}, {0.5, 0.5});
    const int b = AddCpt(net, "b", 2, {}, {0.5, 0.5});
    QUV_dataset data;
    // This variable survives the refused read and is gone after the successful one.
    data.AddIntVariable("old");
    EXPECT_EQ(data.ReadNetworkCases(net), -3);
    EXPECT_EQ(data.GetNumberOfVariables(), 1);  // untouched without cases

    QUV_case& one = *net.AddCase("one");
    QUV_case& two = *net.AddCase("two");
    ASSERT_EQ(one.AddEvidence(a, 2), 0);
    ASSERT_EQ(one.AddEvidence(clash, 1), 0);
    ASSERT_EQ(two.AddEvidence(b, std::vector<double>{0.3, 0.7}), 0);  // virtual: a missing cell
    ASSERT_EQ(data.ReadNetworkCases(net), 0);
    ASSERT_EQ(data.GetNumberOfVariables(), 3);
    EXPECT_EQ(data.GetVariableId(0), "case_name");
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(data.GetVariableId(1), "a");
    EXPECT_EQ(data.GetVariableId(2), "b");
    EXPECT_EQ(data.GetStateNames(1).size(), 3u);
    ASSERT_EQ(data.GetNumberOfRecords(), 2);
    // Record 1 is case two, whose name is state 1. Evidence on outcome 2 of a gives the cell 2,
    // and a node without evidence in a case is missing there.
    EXPECT_EQ(data.GetInt(0, 1), 1);
    EXPECT_EQ(data.GetInt(1, 0), 2);
    EXPECT_TRUE(data.IsMissing(1, 1));
    EXPECT_TRUE(data.IsMissing(2, 0));
    EXPECT_TRUE(data.IsMissing(2, 1));
}
