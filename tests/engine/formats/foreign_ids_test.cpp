// Positions and sizes read from files: a number no int holds is refused with the reader's message
// instead of being kept as another position, and a negative size is kept. That is layout alone: the
// model is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "foreign_files.h"
#include "formats/foreign_ids.h"

namespace {

const QUV_screenInfo& Screen(QUV_network& net, const char* id) {
    return foreign::Node(net, id).GetHeader().GetScreenInfo();
}

TEST(ForeignIds, TruncationToIntRefusesWhatNoIntHolds) {
    struct Case {
        double value;
        bool ok;
        int expected;
    };
    const Case cases[] = {{12.9, true, 12},
                          {-12.9, true, -12},
                          {2147483647.5, true, INT_MAX},
                          {-2147483648.9, true, INT_MIN},
                          {2147483648.0, false, 7},
                          {-2147483649.0, false, 7},
                          {1e12, false, 7},
                          {NAN, false, 7},
                          {INFINITY, false, 7}};
    for (const Case& c : cases) {
        int out = 7;
        EXPECT_EQ(QUV_truncateToInt(c.value, out), c.ok) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

const char* kHuginNode = "node A\n{\n states = (\"a\" \"b\");\n position = (10 20);\n}\n";
const char* kNeticaNode =
    "bnet N {\nnode A {\n kind = NATURE;\n discrete = TRUE;\n states = (a, b);\n parents = ();\n"
    " probs = (0.5, 0.5);\n visual V1 {\n  center = (%s);\n  size = (%s);\n };\n};\n};\n";

std::string Netica(const std::string& center, const std::string& size) {
    char text[512];
    std::snprintf(text, sizeof text, kNeticaNode, center.c_str(), size.c_str());
    return text;
}

TEST(ForeignIds, ReadersKeepTheCoordinatesAnIntHolds) {
    struct Case {
        const char* name;
        std::string extension, text;
        int status;
        const char* message;
        // What the network keeps instead (checked only when the read succeeds).
        std::function<void(QUV_network&)> check;
    };
    auto huginSize = [&](const char* size) {
        return "net\n{\n node_size = (" + std::string(size) + ");\n}\n" + kHuginNode;
    };
    const Case cases[] = {
        // A layout keeps a negative size, as the API takes it.
        {"hugin node size below zero", "net", huginSize("76 -2147483648"), 0, "",
         [](QUV_network& net) {
             EXPECT_EQ(Screen(net, "A").width, 76);
             EXPECT_EQ(Screen(net, "A").height, INT_MIN);
         }},
        {"hugin node size beyond int", "net", huginSize("1e12 36"), 0, "ERROR: Wrong node size",
         [](QUV_network& net) { EXPECT_EQ(Screen(net, "A").width, 76); }},
        {"hugin position beyond int", "net",
         "net\n{\n}\nnode A\n{\n states = (\"a\" \"b\");\n position = (1e12 20);\n}\n", 0,
         "ERROR: Wrong position coordinates",
         [](QUV_network& net) { EXPECT_EQ(Screen(net, "A").centerX, 0); }},
        // Each position is an int, but turned over the lower one is not: it is kept at the nearest int,
        // the bottom edge of the range.
        {"hugin position turned over beyond int", "net",
         "net\n{\n}\nnode A\n{\n states = (\"a\" \"b\");\n position = (0 -2147483648);\n}\n"
         "node B\n{\n states = (\"a\" \"b\");\n position = (0 2147483647);\n}\n",
         0, "-2 ERROR: Wrong position coordinates of node 'A': turned over, its y is no int\n",
         [](QUV_network& net) {
             EXPECT_EQ(QUV_boxCorner(Screen(net, "A").centerY, Screen(net, "A").height), INT_MAX);
             EXPECT_EQ(Screen(net, "B").centerY, -18);
             EXPECT_EQ(foreign::Outcomes(net, "B"), "a b");
         }},
        {"xmlbif position beyond int", "bif",
         "<BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME><VARIABLE TYPE=\"nature\"><NAME>A</NAME>"
         "<OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME><PROPERTY>position = (5, 1e12)</PROPERTY></VARIABLE>"
         "<VARIABLE TYPE=\"nature\"><NAME>B</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME>"
         "<PROPERTY>position = (7, 8)</PROPERTY></VARIABLE>"
         "<DEFINITION><FOR>A</FOR><TABLE>0.25 0.75</TABLE></DEFINITION>"
         "<DEFINITION><FOR>B</FOR><TABLE>0.5 0.5</TABLE></DEFINITION></NETWORK></BIF>",
         0, "-100 Skipping invalid position: '(5, 1e12)'\n",
         [](QUV_network& net) {
             EXPECT_EQ(Screen(net, "A").centerX, 0);
             EXPECT_EQ(Screen(net, "A").centerY, 0);
             EXPECT_EQ(Screen(net, "B").centerX, 7);
             EXPECT_EQ(foreign::Values(net, "A"), (std::vector<double>{0.25, 0.75}));
         }},
        {"ergo centre beyond int", "erg", "1\n2\n0\n/* Centers */\n10 99999999999\n", 0,
         "-127 (line 5) : ERROR: '99999999999' : Integer expected\n",
         [](QUV_network& net) {
             EXPECT_EQ(Screen(net, "Node0").centerX, 10);
             EXPECT_EQ(Screen(net, "Node0").centerY, 0);
         }},
        {"netica centre beyond int", "dne", Netica("99999999999, 5", "60, 30"), 0,
         "ERROR: '99999999999' : Integer expected",
         [](QUV_network& net) {
             EXPECT_EQ(Screen(net, "A").centerX, 0);
             EXPECT_EQ(Screen(net, "A").width, 60);
         }},
        {"netica size below zero", "dne", Netica("40, 50", "-5, 30"), 0, "",
         [](QUV_network& net) {
             EXPECT_EQ(Screen(net, "A").centerX, 40);
             EXPECT_EQ(Screen(net, "A").width, -5);
             EXPECT_EQ(Screen(net, "A").height, 30);
         }},
        {"ki size beyond int", "dxp",
         "diagnostic network \"n\"\nkb { }\nnodes {\n standard A {\n"
         "  type : discrete[2] = 3D { standard a { } standard b { } };\n"
         "  size : (99999999999, 30);\n }\n}\nnetwork { }\n",
         0, "ERROR: '99999999999' : Integer expected",
         [](QUV_network& net) { EXPECT_EQ(Screen(net, "A").width, 76); }},
        {"older text screen comment beyond int", "quv",
         "net N\n{\n SCREENCOMMENT = { (1, 2, 99999999999, 4), \"note\"};\n};\n", 0,
         "ERROR: '99999999999' : Integer expected",
         [](QUV_network& net) {
             EXPECT_TRUE(net.GetSubmodelTable().GetSubmodel(0x8000)->textBoxes.empty());
         }},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int status = foreign::ReadText(net, c.text, c.extension);
        const std::string log = foreign::Log(net);
        EXPECT_EQ(status, c.status) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
        if (c.status == 0 && c.check) c.check(net);
    }
}

// The formats that keep a node's centre and not its size give it the default size (76 by 36) when read:
// the centre is kept, and where the corner of that box would leave the int range it is the nearest int.
// A box placed at the edge of the range reaches past it, and its stored centre wraps round to the other
// side; the file holds the centre where the box is, so the node comes back at that edge, never at the
// other.
TEST(ForeignIds, ANodeAtTheEdgeOfTheIntRangeComesBackAtThatEdge) {
    struct Case {
        int left;   // of the box written
        int width;  // of the box written
        int expectedLeft;
    };
    const Case cases[] = {
        {INT_MIN, 0, INT_MIN},
        {INT_MIN, 40, INT_MIN},
        {INT_MIN, 75, INT_MIN},
        {INT_MIN, 120, INT_MIN + 60 - 38},
        {INT_MIN + 100, 40, INT_MIN + 100 + 20 - 38},
        {INT_MAX, 76, INT_MAX},
        {INT_MAX, 120, INT_MAX},
        {INT_MAX, 0, INT_MAX - 38},
        {INT_MAX - 47, 120, INT_MAX - 25},
        {INT_MAX - 40, 40, INT_MAX - 58},
    };
    for (const char* extension : {"net", "dsc", "erg", "dne", "bif"}) {
        for (const Case& c : cases) {
            const std::string label = std::string(extension) + " left " + std::to_string(c.left) + " width " +
                                      std::to_string(c.width);
            QUV_network net;
            const int a = net.AddNode(QUV_TYPE_CPT, "A");
            const int b = net.AddNode(QUV_TYPE_CPT, "B");
            ASSERT_EQ(net.AddArc(a, b), 0);
            QUV_screenInfo& screen = net.GetNode(a)->GetHeader().GetScreenInfo();
            // Placed by its corner, as callers place it.
            screen.width = c.width;
            screen.centerX = QUV_centreOfCorner(c.left, c.width);
            // The vertical axis the same way, but in Hugin files, which turn it over.
            const bool hugin = std::string(extension) == "net";
            screen.height = c.width;
            screen.centerY = QUV_centreOfCorner(hugin ? 0 : c.left, c.width);
            const std::string path = foreign::TempPath(std::string("edge.") + extension);
            ASSERT_EQ(net.WriteFile(path.c_str()), 0) << label << foreign::Log(net);
            QUV_network back;
            ASSERT_EQ(back.ReadFile(path.c_str()), 0) << label << foreign::Log(back);
            std::remove(path.c_str());
            const QUV_screenInfo& read = Screen(back, "A");
            EXPECT_EQ(read.width, 76) << label;
            EXPECT_EQ(QUV_boxCorner(read.centerX, read.width), c.expectedLeft) << label;
            if (!hugin) {
                // The default height is 36: the top is the nearest int to the centre less 18.
                const long long top = std::clamp<long long>(static_cast<long long>(c.left) + c.width / 2 - 18,
                                                            INT_MIN, INT_MAX);
                EXPECT_EQ(QUV_boxCorner(read.centerY, read.height), top) << label;
            }
            EXPECT_EQ(foreign::Log(back), "") << label;
        }
    }
}

}  // namespace
