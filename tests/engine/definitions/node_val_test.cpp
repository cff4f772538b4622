/*
 * Checks how a node's value grows and shrinks its matrix as other nodes are added to index it, and
 * what it reports without evidence. Each indexing parent adds a dimension until Reset drops them
 * all, and two values may not index each other.
 */
#include <gtest/gtest.h>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/equation_evaluation.h"
#include "definitions/expected_utility.h"
#include "definitions/node_val.h"
#include "definitions/policy_values.h"

namespace {

QUV_nodeVal& Val(QUV_network& net, int handle) { return *net.GetNode(handle)->GetValue(); }

TEST(NodeVal, IndexingParentsAddOneDimensionEach) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int b = net.AddNode(QUV_TYPE_CPT, "b");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetNumberOfOutcomes(3), 0);
    QUV_nodeVal& value = Val(net, a);
    value.Reset();
    ASSERT_EQ(value.GetMatrix()->GetNumberOfDimensions(), 1);
    EXPECT_EQ(value.GetMatrix()->GetSize(), 2);

    ASSERT_EQ(value.AddIndexingParent(b), 0);
    ASSERT_EQ(value.AddIndexingParent(b), 0);  // already there: nothing changes
    EXPECT_EQ(value.GetIndexingParents().GetSize(), 1);
    ASSERT_EQ(value.GetMatrix()->GetNumberOfDimensions(), 2);
    // The new dimension goes in front of the node's own, so {2} becomes {3, 2}.
    EXPECT_EQ(value.GetMatrix()->GetDimensionSize(0), 3);
    // c's value already indexes a, so a does not index c.
    ASSERT_EQ(Val(net, c).AddIndexingParent(a), 0);
    ASSERT_EQ(value.AddIndexingParent(c), 0);
    EXPECT_EQ(value.GetIndexingParents().GetSize(), 1);
    // The three nodes are the only ones in the network, so these handles belong to none.
    for (int bad : {-1, 3, 100}) EXPECT_EQ(value.AddIndexingParent(bad), -2) << bad;
    ASSERT_EQ(net.DeleteNode(c), 0);
    // A deleted node's handle is refused like one that was never given out.
    EXPECT_EQ(value.AddIndexingParent(c), -2);

    // Reset clears the valid flag but keeps the virtual one.
    value.SetFlag(QUV_VALUE_VALID | QUV_VALUE_VIRTUAL);
    value.Reset();
    EXPECT_EQ(value.GetFlags(), QUV_VALUE_VIRTUAL);
    EXPECT_EQ(value.GetIndexingParents().GetSize(), 0);
    EXPECT_EQ(value.GetMatrix()->GetNumberOfDimensions(), 1);
}

TEST(NodeVal, AValueWithoutEvidenceRecordsNoneAndCopiesIntoAnotherNetwork) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeVal& value = Val(net, a);
    EXPECT_EQ(value.GetType(), QUV_VALUE_BELIEF_VECTOR);
    EXPECT_EQ(value.GetEvidence(), -2);
    double x = 0;
    EXPECT_EQ(value.GetContEvidence(x), -51);
    QUV_evidenceRecord record(&net, a);
    // Absence of evidence shows in the record's kind, as this call's result is not checked.
    value.GetEvidenceRecord(record);
    EXPECT_EQ(record.kind, QUV_evidenceRecord::kNone);
    QUV_network other;
    auto copy = value.Clone(other);
    EXPECT_EQ(copy->GetNetwork(), &other);
    EXPECT_EQ(copy->GetHandle(), a);
}

}  // namespace
