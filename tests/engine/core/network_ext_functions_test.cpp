// The network's user-defined functions: installed as a whole, refused as a whole, copied and cleared
// with the network.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "definitions/node_def.h"
#include "equations/user_function.h"

namespace {

// The list starts with a stale entry, so a GetExtFunctions that appended instead of replacing
// would fail every comparison below, including those that expect an empty list.
std::vector<std::string> Functions(const QUV_network& net, bool includeRandom = true) {
    std::vector<std::string> out = {"left over"};
    net.GetExtFunctions(out, includeRandom);
    return out;
}

TEST(NetworkExtFunctions, InstalledAsAWholeAndListed) {
    QUV_network net;
    EXPECT_EQ(net.GetExtFunctionContainer(), nullptr);
    EXPECT_TRUE(Functions(net).empty());
    net.AddNode(QUV_TYPE_CPT, "A");  // definitions without expressions accept any set
    int index = -1, position = -1;
    std::string message;
    ASSERT_EQ(net.SetExtFunctions({"Area(w, h) = w * h", "Noisy(x)=Normal(x,1)"}, index, position, message), 0);
    ASSERT_NE(net.GetExtFunctionContainer(), nullptr);
    // The listing comes back without the spaces typed in the definition of Area.
    EXPECT_EQ(Functions(net), (std::vector<std::string>{"Area(w,h)=w*h", "Noisy(x)=Normal(x,1)"}));
    // Noisy draws from Normal, so it counts as random and drops out when includeRandom is false.
    EXPECT_EQ(Functions(net, false), (std::vector<std::string>{"Area(w,h)=w*h"}));
    // The lookup ignores case: "AREA" finds Area, at index 0.
    EXPECT_EQ(net.GetExtFunctionContainer()->FindDefinition("AREA"), 0);
}

TEST(NetworkExtFunctions, RefusedListKeepsTheInstalledOne) {
    QUV_network net;
    int index = -1, position = -1;
    std::string message;
    ASSERT_EQ(net.SetExtFunctions({"f(x)=x+1"}, index, position, message), 0);
    const QUV_extFunctionContainer* before = net.GetExtFunctionContainer();
    // g alone would be accepted, but the bad h after it refuses the whole list.
    EXPECT_EQ(net.SetExtFunctions({"g(x)=x", "h(x)=x+z"}, index, position, message), -4);
    EXPECT_EQ(index, 1);
    // Both numbers count from zero: h is entry 1, and in "h(x)=x+z" the unknown z is character 7.
    EXPECT_EQ(position, 7);
    EXPECT_EQ(message, "z: not a function parameter");
    // The same pointer shows that the container was left in place, not rebuilt with equal
    // contents.
    EXPECT_EQ(net.GetExtFunctionContainer(), before);
    EXPECT_EQ(Functions(net), (std::vector<std::string>{"f(x)=x+1"}));
    // An empty list is a valid set: it replaces the old one.
    ASSERT_EQ(net.SetExtFunctions({}, index, position, message), 0);
    EXPECT_TRUE(Functions(net).empty());
    // An installed empty set still has a container, unlike a network that never had one.
    EXPECT_NE(net.GetExtFunctionContainer(), nullptr);
}

TEST(NetworkExtFunctions, CopiedWithTheNetworkAndDroppedByClear) {
    QUV_network net;
    int index = -1, position = -1;
    std::string message;
    ASSERT_EQ(net.SetExtFunctions({"Sq(x)=x*x"}, index, position, message), 0);
    QUV_network copy(net);
    // Replacing the source's set after the copy shows that the copy keeps its own.
    ASSERT_EQ(net.SetExtFunctions({"Other(x)=x"}, index, position, message), 0);
    EXPECT_EQ(Functions(copy), (std::vector<std::string>{"Sq(x)=x*x"}));
    EXPECT_NE(copy.GetExtFunctionContainer(), net.GetExtFunctionContainer());
    QUV_network assigned;
    assigned = net;
    EXPECT_EQ(Functions(assigned), (std::vector<std::string>{"Other(x)=x"}));
    net.Clear();
    // Clear brings back the null container of a new network, not an empty set.
    EXPECT_EQ(net.GetExtFunctionContainer(), nullptr);
    EXPECT_TRUE(Functions(net).empty());
}

}  // namespace
