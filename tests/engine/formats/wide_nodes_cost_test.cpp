// Files of nodes with many outcomes or many parents cost every reader work linear in the file, told by
// the names it compares and probes and by the bytes it allocates: a node that takes its outcomes one
// at a time while its children already exist, renames them one at a time checking each against all
// the others, or gains its parents one at a time copying its whole table at each, costs the square of
// their number. A damaged Netica file whose states line repeats costs what it holds, too.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "formats/foreign_files.h"
#include "work_growth.h"

using foreign::Log;
using tolva_test::ExpectLinearAllocation;
using tolva_test::ExpectLinearGrowth;

namespace {

// "<prefix>0<separator><prefix>1 ... <prefix>(n-1)", each name between quote marks when given.
std::string Names(const std::string& prefix, int n, const std::string& separator, const std::string& quote = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + quote + prefix + std::to_string(i) + quote;
    return out;
}

// count copies of the item, separated.
std::string Repeat(const std::string& item, const std::string& separator, long long count) {
    std::string out;
    for (long long i = 0; i < count; ++i) out += (i ? separator : "") + item;
    return out;
}

// "1 0 0 ... 0": a distribution over n outcomes, separated.
std::string FirstOnly(int n, const std::string& separator) { return "1" + separator + Repeat("0", separator, n - 1); }

struct File {
    const char* what;
    const char* extension;
    // The file for a size n.
    std::function<std::string(int n)> text;
    int status;  // what the read gives
    // Names of the file that repeat one before them: each probed for a distinct one.
    std::function<long long(int n)> repeated = [](int) { return 0LL; };
};

// A parent P of n outcomes and its child C of two, with their tables, in each reader's format.
std::string DneParent(int n, bool childFirst) {
    const std::string parent = "node P { states = (" + Names("s", n, ", ") + "); parents = (); probs = (" +
                               FirstOnly(n, ", ") + "); };\n";
    const std::string child =
        "node C { states = (a, b); parents = (P); probs = (" + Repeat("(0.25, 0.75)", ", ", n) + "); };\n";
    return "bnet n {\n" + (childFirst ? child + parent : parent + child) + "};\n";
}

const File kWideParents[] = {
    {"Netica", "dne", [](int n) { return DneParent(n, false); }, 0},
    {"Netica, the child first", "dne", [](int n) { return DneParent(n, true); }, 0},
    // The states line of a hundred names given n / 100 times: the names repeat and are made distinct,
    // and the child's table is too short for the n outcomes they give.
    {"Netica, a damaged file repeating the states line", "dne",
     [](int n) {
         return "bnet n {\nnode P { " + Repeat("states = (" + Names("s", 100, ", ") + ");", " ", n / 100) +
                " parents = (); };\nnode C { states = (a, b); parents = (P); probs = ((0.25, 0.75)); };\n};\n";
     },
     -4, [](int n) { return n - 100LL; }},
    {"Hugin", "net",
     [](int n) {
         return "net\n{\n}\nnode P\n{\n states = (" + Names("s", n, " ", "\"") + ");\n}\nnode C\n{\n states = (\"a\" \"b\");\n}\n" +
                "potential (P) { data = (" + FirstOnly(n, " ") + "); }\npotential (C | P) { data = (" +
                Repeat("0.25 0.75", " ", n) + "); }\n";
     },
     0},
    {"MSBN", "dsc",
     [](int n) {
         return "belief network \"n\"\nnode P { type : discrete [ " + std::to_string(n) + " ] = { " +
                Names("s", n, ", ", "\"") + " }; }\nnode C { type : discrete [ 2 ] = { \"a\", \"b\" }; }\n" +
                "probability ( P ) { " + FirstOnly(n, ", ") + "; }\nprobability ( C | P ) { " +
                Repeat("0.25, 0.75", ", ", n) + "; }\n";
     },
     0},
    {"older text format", "quv",
     [](int n) {
         return "net n {\n node P { TYPE = CPT; DEFINITION = { NAMESTATES = (" + Names("s", n, ", ") +
                "); PROBABILITIES = (" + FirstOnly(n, ", ") + "); }; };\n node C { TYPE = CPT; PARENTS = (P); " +
                "DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (" + Repeat("0.25, 0.75", ", ", n) + "); }; };\n};\n";
     },
     0},
    {"XMLBIF", "bif",
     [](int n) {
         return "<?xml version=\"1.0\"?><BIF VERSION=\"0.3\"><NETWORK><NAME>n</NAME>\n<VARIABLE TYPE=\"nature\">"
                "<NAME>P</NAME>" + Names("<OUTCOME>s", n, "</OUTCOME>") + "</OUTCOME></VARIABLE>\n" +
                "<VARIABLE TYPE=\"nature\"><NAME>C</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME></VARIABLE>\n" +
                "<DEFINITION><FOR>P</FOR><TABLE>" + FirstOnly(n, " ") + "</TABLE></DEFINITION>\n" +
                "<DEFINITION><FOR>C</FOR><GIVEN>P</GIVEN><TABLE>" + Repeat("0.25 0.75", " ", n) +
                "</TABLE></DEFINITION>\n</NETWORK></BIF>\n";
     },
     0},
    {"XML", "xquv",
     [](int n) {
         return "<?xml version='1.0' encoding='UTF-8'?>\n<tolva version='1.0' id='n'><nodes>\n<cpt id='P'>" +
                Names("<state id='s", n, "'/>") + "'/><probabilities>" + FirstOnly(n, " ") +
                "</probabilities></cpt>\n<cpt id='C'><state id='a'/><state id='b'/><parents>P</parents>" +
                "<probabilities>" + Repeat("0.25 0.75", " ", n) + "</probabilities></cpt>\n</nodes></tolva>\n";
     },
     0},
    {"Ergo", "erg",
     [](int n) {
         return "2\n" + std::to_string(n) + " 2\n0\n1 1\n/* Probabilities */\n" + std::to_string(n) + "\n" +
                FirstOnly(n, " ") + "\n" + std::to_string(2 * n) + "\n" + Repeat("0.25 0.75", " ", n) +
                "\n/* Names */\nP C\n/* Labels */\n" + Names("s", n, " ") + "\na b\n";
     },
     0},
    {"KI", "dxp",
     [](int n) {
         std::string states;
         for (int i = 0; i < n; ++i) {
             states += " standard s" + std::to_string(i) + " { NAME : \"s" + std::to_string(i) + "\"; }";
         }
         return "diagnostic network \"n\"\nkb { NOTES : \"x\"; }\nnodes {\n standard P { type : discrete [ " +
                std::to_string(n) + " ] = 3 D {" + states + " }; }\n standard C { type : discrete [ 2 ] = 3 D { " +
                "standard a { NAME : \"a\"; } standard b { NAME : \"b\"; } }; }\n}\nnetwork {\n" +
                " standard P parent ( ) { PROB : { ( 0 ) ; " + FirstOnly(n, ", ") + " ; } }\n" +
                " standard C parent ( P ) { PROB : { " + Repeat("( 0 ) ; 0.25, 0.75 ;", " ", n) + " } }\n}\n";
     },
     0},
};

}  // namespace

TEST(WideNodes, AParentOfManyOutcomesCostsEveryReaderWorkLinearInTheFile) {
    for (const File& file : kWideParents) {
        auto read = [&](int n) {
            QUV_network net;
            net.AddNode(QUV_TYPE_CPT, "Kept");
            ASSERT_EQ(foreign::ReadText(net, file.text(n), file.extension), file.status)
                << file.what << "\n" << Log(net).substr(0, 2000);
            if (file.status != 0) {
                // The damaged file: the child's table is too short for the outcomes the repeated names
                // give, and the refused read leaves the network as it was.
                EXPECT_NE(Log(net).find("Invalid definition array size for node 'C': expected " + std::to_string(2 * n) +
                                        " and got 2"),
                          std::string::npos)
                    << Log(net).substr(0, 2000);
                EXPECT_EQ(net.FindNode("Kept"), 0);
                return;
            }
            EXPECT_EQ(foreign::Node(net, "P").GetDefinition()->GetNumberOfOutcomes(), n) << file.what;
            EXPECT_EQ(foreign::Parents(net, "C"), "P") << file.what;
        };
        // Names compared with others, and candidates probed for names made distinct: none for names that
        // do not repeat, one for each that does.
        ExpectLinearGrowth(file.what, 1500, {QUV_WORK_NAME_COMPARE, QUV_WORK_ID_PROBE}, read, file.repeated, 8);
        // The parent's table at least; a few copies of each table, and of the text, at most.
        ExpectLinearAllocation(file.what, 1500, read, [](int n) { return 8LL * n; }, 4096);
    }
}

namespace {

// A noisy-MAX node X of n binary parents, in each reader that takes one (Ergo makes every node one
// until its tables are read: here X's table is refused as too large for its parents, once they are
// all added).
const File kManyParents[] = {
    {"older text format", "quv",
     [](int n) {
         std::string text = "net n {\n";
         for (int i = 0; i < n; ++i) {
             text += " node P" + std::to_string(i) +
                     " { TYPE = CPT; DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.5); }; };\n";
         }
         return text + " node X { TYPE = NOISY_MAX; PARENTS = (" + Names("P", n, ", ") +
                "); DEFINITION = { NAMESTATES = (a, b); }; };\n};\n";
     },
     0},
    {"XML", "xquv",
     [](int n) {
         std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<tolva version='1.0' id='n'><nodes>\n";
         for (int i = 0; i < n; ++i) {
             text += "<cpt id='P" + std::to_string(i) +
                     "'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>\n";
         }
         return text + "<noisymax id='X'><state id='a'/><state id='b'/><parents>" + Names("P", n, " ") +
                "</parents><strengths>" + Repeat("0 1", " ", n) + "</strengths><parameters>" +
                Repeat("0.5 0.5", " ", 2LL * n + 1) + "</parameters></noisymax>\n</nodes></tolva>\n";
     },
     0},
    {"Ergo", "erg",
     [](int n) {
         std::string text = std::to_string(n + 1) + "\n" + Repeat("2", " ", n + 1) + "\n" + Repeat("0", "\n", n) +
                            "\n" + std::to_string(n);
         for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
         return text + "\n/* Probabilities */\n" + Repeat("2 0.5 0.5", "\n", n) + "\n2 0.5 0.5\n/* Names */\n" +
                Names("P", n, " ") + " X\n";
     },
     -2},
};

}  // namespace

// Each parent adds its columns to a noisy-MAX node's parameters in place, with room to spare, and is
// found at the end of the parent list: the parameters are not copied whole for each parent.
TEST(WideNodes, ANoisyMaxNodeOfManyParentsIsReadInWorkLinearInThem) {
    for (const File& file : kManyParents) {
        ExpectLinearAllocation(
            file.what, 1000,
            [&](int n) {
                QUV_network net;
                ASSERT_EQ(foreign::ReadText(net, file.text(n), file.extension), file.status)
                    << file.what << "\n" << Log(net).substr(0, 2000);
                if (file.status == 0) {
                    EXPECT_EQ(foreign::Node(net, "X").GetParents().GetSize(), n) << file.what;
                } else {
                    // Refused once every parent is added; the network stays as it was.
                    EXPECT_NE(Log(net).find("Invalid table size"), std::string::npos) << Log(net).substr(0, 2000);
                }
            },
            // X's parameters: two columns of two values for each parent.
            [](int n) { return 32LL * n; }, 8192);
    }
}
