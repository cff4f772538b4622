#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "foreign_files.h"

namespace {

// Rows in both coordinate forms, rows after an "information" header, parents separated by commas,
// bars and blanks, outcome names to repair, and objects of unknown kinds.
const char* kMsbn = R"(belief network "Msbn net"
node A
{
    name : "Alpha \"one\"";
    type : discrete[2] = { "yes", "no" };
    position : (10, 20);
    label : decision;
}
node B
{
    type : discrete[3] = { "a", "b b", "a" };
}
node C
{
    type : discrete[3] = { "p", "q" };
    colour : red;
}
node D { type : discrete[2] = { "go", "stay" }; }
node U { }
node E { type : discrete[2] = { "y", "n" }; }
probability(A) { 0.2, 0.8; }
probability ( B | A ) {
    (0) : 0.1, 0.2, 0.7;
    (1, 0) : 0.3, 0.3, 0.4;
}
probability(C | A B) {
    0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5;
}
information(D | A);
utility(U | D, A) { (0, 0) : 1; (0, 1) : 2; (1, 0) : 3; (1, 1) : 4; }
information (E | A) { 0.5, 0.5; }
mystery (Z) { }
probability(Q) { 1; }
)";

TEST(MsbnFormat, ReadsWhatItCanAndNeverWritesOutsideATable) {
    QUV_network net;
    ASSERT_EQ(foreign::ReadText(net, kMsbn, "dsc"), 0) << foreign::Log(net);
    const std::string log = foreign::Log(net);
    for (const char* message :
         {"-2 (line 15) : ERROR: '3' : Size of list doesn't match number of outcomes. Using list size",
          "ERROR: 'colour' : Unknown Node Statement",
          "ERROR: Rows given for a node without a table", "ERROR: 'mystery' : Unknown Object",
          "ERROR: Node (\"Q\") not found"}) {
        EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
    }
    EXPECT_STREQ(net.GetHeader().GetName(), "Msbn net");
    const QUV_node& a = *net.GetNode(net.FindNode("A"));
    EXPECT_STREQ(a.GetHeader().GetName(), "Alpha \"one\"");
    EXPECT_EQ(a.GetHeader().GetScreenInfo().centerX, 10);
    EXPECT_EQ(a.GetHeader().GetScreenInfo().centerY, 20);
    EXPECT_EQ(a.GetDefinition()->GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(foreign::Values(net, "A"), (std::vector<double>{0.2, 0.8}));
    EXPECT_EQ(foreign::Outcomes(net, "B"), "a b_b a_2");
    EXPECT_EQ(foreign::Values(net, "B"), (std::vector<double>{0.1, 0.2, 0.7, 0.3, 0.3, 0.4}));
    EXPECT_EQ(foreign::Outcomes(net, "C"), "p q");
    EXPECT_EQ(net.GetNode(net.FindNode("C"))->GetParents().GetSize(), 2);
    EXPECT_EQ(foreign::Values(net, "C"), std::vector<double>(12, 0.5));
    EXPECT_EQ(net.GetNode(net.FindNode("D"))->GetDefinition()->GetType(), QUV_TYPE_LIST);
    EXPECT_EQ(net.GetNode(net.FindNode("D"))->GetParents().GetSize(), 1);
    EXPECT_EQ(net.GetNode(net.FindNode("E"))->GetDefinition()->GetType(), QUV_TYPE_LIST);
    EXPECT_EQ(net.GetNode(net.FindNode("U"))->GetDefinition()->GetType(), QUV_TYPE_TABLE);
    EXPECT_EQ(foreign::Values(net, "U"), (std::vector<double>{1, 2, 3, 4}));
}

TEST(MsbnFormat, RowsThatCannotBeStoredFailTheRead) {
    // A row that would reach outside the table, or holds a value no probability can have, is never
    // written into the table; the file is not the network it claims to be, so the read fails once
    // the rest is read.
    struct Case {
        const char* row;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"(2) : 1, 0, 0;", -2, "(line 6) : ERROR: Invalid coordinates"},
        {"(-1) : 1, 0, 0;", -2, "(line 6) : ERROR: Invalid coordinates"},
        {"(0, 1, 0) : 1, 0, 0;", -2, "(line 6) : ERROR: Invalid coordinates"},
        {"(1) : 0.1, 0.1, 0.1, 0.7;", -2, "(line 6) : ERROR: Row runs past the end of the table of node 'B'"},
        {"(0, 0) : -0.5, 1.5, 0;", -4, "(line 6) : Invalid probability at element 1 of node 'B'"},
        {"(1) : 0.5, NaN, 0.5;", -4, "(line 6) : Invalid probability at element 5 of node 'B'"},
        {"(1) : 0.5, 0.5, inf;", -4, "(line 6) : Invalid probability at element 6 of node 'B'"},
        {"(1) : 0.5, 0.5, -INF;", -4, "(line 6) : Invalid probability at element 6 of node 'B'"},
        {"(1) : 0.5, 1e309, 0.5;", -4, "(line 6) : Invalid probability at element 5 of node 'B'"},
        {"(1) : 0.5, 0.5, 0;", 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("belief network \"n\"\n") +
                                 "node A { type : discrete[2] = { \"y\", \"n\" }; }\n"
                                 "node B { type : discrete[3] = { \"a\", \"b\", \"c\" }; }\n"
                                 "probability(B | A) {\n    (0) : 0.2, 0.3, 0.5;\n    " + c.row + "\n}\n"
                                 "node C { colour : red; }\n";
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, text, "dsc"), c.status) << c.row << "\n" << foreign::Log(net);
        // Reading went on to the end: the fault after the refused row is logged too.
        EXPECT_NE(foreign::Log(net).find("ERROR: 'colour' : Unknown Node Statement"), std::string::npos) << c.row;
        if (c.message) EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << c.row << "\n" << foreign::Log(net);
        else EXPECT_EQ(foreign::Values(net, "B"), (std::vector<double>{0.2, 0.3, 0.5, 0.5, 0.5, 0})) << foreign::Log(net);
    }
}

TEST(MsbnFormat, RowsRunOnButNeverStopShort) {
    // B | A with two outcomes each. A row addressed by A's outcome fills B's row there and runs on
    // into the following cells; one that stops before B's row is whole (or, without coordinates,
    // before the table is) would leave cells the file meant to set, and fails the read.
    struct Case {
        const char* rows;
        int status;
        std::vector<double> values;  // B's table when the read succeeds
        const char* message;         // a part of the log when it fails
    };
    const Case cases[] = {
        {"(0) : 0.9, 0.1, 0.2, 0.8;", 0, {0.9, 0.1, 0.2, 0.8}, nullptr},
        {"(0) : 0.9 0.1 0.2 0.8; (1) : 0.3 0.7;", 0, {0.9, 0.1, 0.3, 0.7}, nullptr},
        {"(1) : 0.3 0.7; (0) : 0.9 0.1 0.2 0.8;", 0, {0.9, 0.1, 0.2, 0.8}, nullptr},
        {"(0, 1) : 0.1, 0.2, 0.8;", 0, {0.5, 0.1, 0.2, 0.8}, nullptr},
        {"0.9, 0.1, 0.2, 0.8;", 0, {0.9, 0.1, 0.2, 0.8}, nullptr},
        {"(1) : 0.2, 0.8, 0.5;", -2, {}, "ERROR: Row runs past the end of the table of node 'B'"},
        {"(0) : 0.9; (1) : 0.2, 0.8;", -4, {}, "(line 5) : Invalid definition array size for node 'B': expected 2 and got 1"},
        {"0.9, 0.1, 0.2;", -4, {}, "(line 5) : Invalid definition array size for node 'B': expected 4 and got 3"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("belief network \"n\"\n") +
                                 "node A { type : discrete[2] = { \"y\", \"n\" }; }\n"
                                 "node B { type : discrete[2] = { \"a\", \"b\" }; }\n"
                                 "probability(A) { 0.25, 0.75; }\n"
                                 "probability(B | A) { " + c.rows + " }\n";
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, text, "dsc"), c.status) << c.rows << "\n" << foreign::Log(net);
        if (c.message) EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << c.rows << "\n" << foreign::Log(net);
        else EXPECT_EQ(foreign::Values(net, "B"), c.values) << c.rows << "\n" << foreign::Log(net);
    }
}

TEST(MsbnFormat, NetworkKindWordsAndParentSeparatorsReadAlike) {
    for (const char* kind : {"belief", "diagnostic", "trouble"}) {
        for (const char* parents : {"| A, B", "| A B", "A, B", "|A|B"}) {
            QUV_network net;
            const std::string text = std::string(kind) + " network \"n\"\n" +
                                     "node A { type : discrete[2] = { \"y\", \"n\" }; }\n"
                                     "node B { type : discrete[2] = { \"y\", \"n\" }; }\n"
                                     "node C { type : discrete[2] = { \"y\", \"n\" }; }\n"
                                     "probability(C " + parents + ") { (1, 1) : 0.25, 0.75; }\n";
            ASSERT_EQ(foreign::ReadText(net, text, "dsc"), 0) << text << foreign::Log(net);
            EXPECT_EQ(foreign::Log(net), "") << text;
            const QUV_node& c = *net.GetNode(net.FindNode("C"));
            ASSERT_EQ(c.GetParents().GetSize(), 2) << text;
            EXPECT_EQ(c.GetParents()[0], net.FindNode("A")) << text;
            EXPECT_EQ(foreign::Values(net, "C")[6], 0.25) << text;
        }
    }
}

}  // namespace

// Other tools write a node's name as it was given, blanks, digits and punctuation included: each name is
// taken whole as the node's name, its id the name made an identifier, distinct from the others' (a name
// that is an identifier keeps it), and a definition finds the child and its parents by the names, the
// bar and the commas between them read as blanks.
TEST(MsbnFormat, NamesOfSeveralWordsAreTakenWhole) {
    const std::string text =
        "belief network \"names\"\n"
        "node Rain today { type : discrete [ 2 ] = { \"yes\", \"no\" }; }\n"
        "node Rain_today { type : discrete [ 2 ] = { \"yes\", \"no\" }; }\n"
        "node Wet grass 2 { type : discrete [ 2 ] = { \"dry\", \"wet\" }; }\n"
        "node 3 dogs { type : discrete [ 2 ] = { \"few\", \"many\" }; }\n"
        "node a-b { type : discrete [ 2 ] = { \"yes\", \"no\" }; }\n"
        "probability ( Wet grass 2 | Rain today, Rain_today ) { 0.125, 0.875, 0.25, 0.75, 0.375, 0.625, 0.5, 0.5; }\n"
        "probability ( 3 dogs | a-b ) { (0) : 0.1, 0.9; (1) : 0.2, 0.8; }\n";
    QUV_network net;
    ASSERT_EQ(foreign::ReadText(net, text, "dsc"), 0) << foreign::Log(net);
    EXPECT_EQ(foreign::Log(net), "");
    std::string ids;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_nodeHeader& header = net.GetNode(h)->GetHeader();
        ids += std::string(ids.empty() ? "" : " ") + header.GetId() + ":" + (header.GetName() ? header.GetName() : "");
    }
    EXPECT_EQ(ids, "Rain_today_2:Rain today Rain_today:Rain_today Wet_grass_2:Wet grass 2 x3_dogs:3 dogs a_b:a-b");
    EXPECT_EQ(foreign::Parents(net, "Wet_grass_2"), "Rain_today_2 Rain_today");
    EXPECT_EQ(foreign::Values(net, "Wet_grass_2"), (std::vector<double>{0.125, 0.875, 0.25, 0.75, 0.375, 0.625, 0.5, 0.5}));
    EXPECT_EQ(foreign::Parents(net, "x3_dogs"), "a_b");
    // A name declared twice, or one the reader cannot take whole, fails the read on its line.
    for (const auto& [file, status, message] : {
             std::tuple{"belief network \"n\"\nnode Rain today { }\nnode Rain today { }\n", -2,
                        "-2 (line 3) : ERROR: Couldn't Create Node (\"Rain today\"): the file declares a node of this name before\n"},
             std::tuple{"belief network \"n\"\nnode Rain(today) { }\n", -127,
                        "-127 (line 2) : ERROR: '(' : '{' expected\n"},
         }) {
        QUV_network refused;
        EXPECT_EQ(foreign::ReadText(refused, file, "dsc"), status) << file;
        EXPECT_EQ(foreign::Log(refused), message) << file;
    }
}
