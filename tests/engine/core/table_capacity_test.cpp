// A change whose table cannot be built is refused before the building starts, naming the node and the
// count: past the int range of table sizes, or beyond what the process can still obtain (the tests bound
// that with QUV_limitMemoryCapacity). Nothing changes on a refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/table_capacity.h"
#include "definitions/node_def.h"
#include "formats/logged_text.h"

namespace {

// The process's capacity bounded for the life of the object.
class CapacityBound {
public:
    explicit CapacityBound(uint64_t bytes) { QUV_limitMemoryCapacity(bytes); }
    ~CapacityBound() { QUV_limitMemoryCapacity(0); }
};

constexpr uint64_t kMB = 1024 * 1024;

// Node C of the kind, with parents P0 ... P(count - 1) of two outcomes each; P(count) is left free.
int MakeFamily(QUV_network& net, int type, int count) {
    for (int i = 0; i <= count; ++i) net.AddNode(QUV_TYPE_CPT, ("P" + std::to_string(i)).c_str());
    const int c = net.AddNode(type, "C");
    for (int i = 0; i < count; ++i) EXPECT_EQ(net.AddArc(i, c), 0);
    return c;
}

}  // namespace

TEST(TableCapacity, AnArcWhoseTableCannotFitIsRefusedWithTheNodeAndTheCount) {
    struct Case {
        int type;
        int parents;  // with these the table has 2^17 entries, 1 MB of doubles
    };
    for (const Case& c : {Case{QUV_TYPE_CPT, 16}, Case{QUV_TYPE_TRUTHTABLE, 16}, Case{QUV_TYPE_TABLE, 17}}) {
        QUV_network net;
        const int child = MakeFamily(net, c.type, c.parents);
        const int free = c.parents;
        ASSERT_EQ(net.GetNode(child)->GetDefinition()->GetParameters()->GetSize(), 131072);
        CapacityBound bound(kMB + kMB / 2);
        net.GetLogger().Clear();
        EXPECT_EQ(net.AddArc(free, child), -42) << c.type;
        EXPECT_EQ(tolva_test::Log(net),
                  "-42 Arc from 'P" + std::to_string(free) +
                      "' to 'C': the table of node 'C' with 262144 entries would need about 2 MB of memory, more than "
                      "the 1 MB this process can use\n");
        EXPECT_EQ(net.GetNode(child)->GetParents().GetSize(), c.parents);
        EXPECT_EQ(net.GetNode(free)->GetChildren().GetSize(), 0);
        EXPECT_EQ(net.GetNode(child)->GetDefinition()->GetParameters()->GetSize(), 131072);
    }
}

TEST(TableCapacity, AnArcPastTheIntRangeIsRefusedBeforeAnyTableIsMade) {
    QUV_network net;
    const int p = net.AddNode(QUV_TYPE_CPT, "P");
    const int c = net.AddNode(QUV_TYPE_CPT, "C");
    ASSERT_EQ(net.GetNode(p)->GetDefinition()->SetNumberOfOutcomes(50000), 0);
    ASSERT_EQ(net.GetNode(c)->GetDefinition()->SetNumberOfOutcomes(50000), 0);
    net.GetLogger().Clear();
    EXPECT_EQ(net.AddArc(p, c), -42);
    EXPECT_EQ(tolva_test::Log(net),
              "-42 Arc from 'P' to 'C': the table of node 'C' has 2500000000 entries, over the limit of 2147483647 "
              "entries\n");
    EXPECT_EQ(net.GetNode(c)->GetParents().GetSize(), 0);
}

// A noisy-MAX node becoming a probability table: its full table is read while the new one is built.
TEST(TableCapacity, AKindWhoseTablesCannotFitIsRefusedBeforeAnyArcGoes) {
    QUV_network net;
    const int c = MakeFamily(net, QUV_TYPE_NOISY_MAX, 16);
    CapacityBound bound(kMB + kMB / 2);
    net.GetLogger().Clear();
    EXPECT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_CPT), -42);
    EXPECT_EQ(tolva_test::Log(net),
              "-42 Node 'C' cannot be converted to kind CPT: the table of node 'C' with 131072 entries, read and built "
              "anew, would need about 2 MB of memory, more than the 1 MB this process can use\n");
    EXPECT_EQ(net.GetNode(c)->GetDefinition()->GetType(), QUV_TYPE_NOISY_MAX);
    EXPECT_EQ(net.GetNode(c)->GetParents().GetSize(), 16);
}

TEST(TableCapacity, TheTextAndCopyOfANetworkNameItsLargestTable) {
    QUV_network net;
    MakeFamily(net, QUV_TYPE_CPT, 16);
    CapacityBound bound(kMB / 8);
    std::string text = "old";
    net.GetLogger().Clear();
    EXPECT_EQ(net.WriteString(text), -42);
    EXPECT_EQ(text, "");
    EXPECT_EQ(tolva_test::Log(net),
              "-42 The text of the network, whose tables hold 131106 entries (131072 of them in the table of node 'C'), "
              "would need about 1 MB of memory, more than the 0 MB this process can use\n");
    std::string why;
    EXPECT_EQ(QUV_checkNetworkTables(net, "A copy of the network", sizeof(double), why), -42);
    EXPECT_EQ(why,
              "A copy of the network, whose tables hold 131106 entries (131072 of them in the table of node 'C'), "
              "would need about 2 MB of memory, more than the 0 MB this process can use");
}
