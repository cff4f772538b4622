/*
 * Reads Netica network texts into a QUV_network, writes networks out in the same format, and
 * compares what comes back with what went in. A text goes through ReadDne, which returns the
 * status and leaves any messages in the network's log; the tests then look at the status, the log
 * and the nodes' parents, outcomes and values. The writing tests go through a temporary file,
 * whose .dne ending is what asks for this format, and compare the network read back with the one
 * written. Tables are compared as flat lists, with the node's own outcome varying fastest, then
 * its last parent, so the order of states and parents matters in each expected list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/work_count.h"
#include "cost_guard.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "equations/equation_def.h"
#include "formats/foreign_files.h"

using foreign::Log;
using foreign::Node;
using foreign::Outcomes;
using foreign::Parents;
using foreign::Values;

namespace {

// The returned status tells only whether the read failed. A fault the reader tolerates gives 0
// with a message in the log, so tests that expect a clean read check the log as well.
int ReadDne(QUV_network& net, const std::string& text) { return foreign::ReadText(net, text, "dne"); }

// Finds the part anywhere in the log, so further messages around it do not fail a case. Tests that
// must rule out extra messages compare the whole log instead.
bool Logged(const QUV_network& net, const std::string& part) { return Log(net).find(part) != std::string::npos; }

// A child declared before its parents, probabilities nested (groups with and without commas), flat
// and with marks, colours in hexadecimal, levels as
// intervals, point values and bare bounds, a decision with a utility, a deterministic node given by
// its resulting states, user properties, layout and the blocks a reader skips.
const char* kFixture = R"DNE(// ~->[DNET-1]->~
// a hand-written network
bnet Lung_Check {
    AutoCompile = TRUE;
    title = "Lung check";
    comment = "Two \"quoted\" words\nand a second line";
    author = "nobody";
    whenchanged = 1700000000;
    visual V1 {
        defdispform = BELIEFBARS;
        windowposn = (10, 20, 600, 400);
        backcolor = 0x00e0e0e0;
        nodebordercolor = 255;
        NodeSet Node {BuiltIn = 1; Color = 0x00e1e1e1;};
        };
    param X_Cancer_Smoke {
        numstates = 2;
        };

    node Cancer {
        kind = NATURE;
        discrete = TRUE;
        chance = CHANCE;
        states = (present, absent);
        parents = (Smoke, Age);
        probs =
            // present  absent     // Smoke  Age
            (((0.3,     0.7)       // yes    young
              (0.5,     0.5)),     // yes    old
             ((@imposs, 1),        // no     young
              (1e-10,   0.9999999999)));
        numcases = 12;
        title = "Lung cancer";
        comment = "Depends on \\ smoking";
        whenchanged = 1700000001;
        user U1 {
            source = "a \"quoted\" source";
            };
        visual V1 {
            center = (200, 150);
            size = (90, 40);
            height = 1;
            link 1 {
                path = ((150, 100), (200, 150));
                };
            };
        };

    node Smoke {
        kind = NATURE;
        discrete = TRUE;
        states = (yes, no);
        parents = ();
        probs = (0.25, 0.75);
        };

    node Age {
        kind = NATURE;
        discrete = TRUE;
        states = (young, old);
        levels = (0, 40, 120);
        parents = ();
        probs =
            (@undef, 1);
        visual V1 {
            center = (1, 2, 3);
            };
        };

    node Dose {
        kind = NATURE;
        discrete = TRUE;
        states = (low, mid, high);
        levels = (1, 5, 25);
        parents = (Smoke, Age);
        probs = (0.2, 0.3, 0.5, 0.1, 0.1, 0.8, 1, 0, 0, 0.25, 0.25, 0.5);
        };

    node Pressure {
        kind = NATURE;
        discrete = TRUE;
        levels = (0, 80, 140, 250);
        parents = ();
        };

    node Flag {
        kind = NATURE;
        discrete = TRUE;
        chance = DETERMIN;
        states = (off, on);
        parents = (Smoke, Age);
        functable =
            ((on, off),
             (off, off));
        };

    node Treat {
        kind = DECISION;
        discrete = TRUE;
        states = (surgery, wait);
        parents = ();
        };

    node Value {
        kind = UTILITY;
        discrete = FALSE;
        parents = (Treat, Cancer);
        functable =
            ((50, -10),
             (-100, 0));
        };
    };
)DNE";

TEST(NeticaFormat, ReadsAHandWrittenFile) {
    QUV_network net;
    ASSERT_EQ(ReadDne(net, kFixture), 0) << Log(net);
    // Checked apart from the status because unknown statements are logged while the read still
    // returns 0. An empty log shows that the marks, the param block and the three-number centre in
    // the fixture are accepted without a message.
    EXPECT_EQ(Log(net), "") << Log(net);
    EXPECT_STREQ(net.GetHeader().GetId(), "Lung_Check");
    EXPECT_STREQ(net.GetHeader().GetName(), "Lung check");
    EXPECT_STREQ(net.GetHeader().GetComment(), "Two \"quoted\" words\nand a second line");
    const QUV_submodel& main = *net.GetSubmodelTable().GetSubmodel(0);
    // The four numbers of windowposn are kept in file order; the first and the last are enough to
    // show a shift or a swap of position and size.
    EXPECT_EQ(main.window[0], 10);
    EXPECT_EQ(main.window[3], 400);
    EXPECT_EQ(main.backgroundColor, 0xe0e0e0);
    EXPECT_EQ(main.box.borderColor, 255);

    // The parents declared later keep their arcs, and the rest of the block stands.
    EXPECT_EQ(Parents(net, "Cancer"), "Smoke Age");
    EXPECT_EQ(Outcomes(net, "Cancer"), "present absent");
    // One pair per combination of Smoke and Age, Age changing fastest: yes/young gives 0.3, 0.7
    // and yes/old gives 0.5, 0.5. The nesting and the missing comma between groups leave no trace
    // in the flat list, and @imposs in the no/young row becomes 0. The tiny 1e-10 must survive
    // unrounded.
    EXPECT_EQ(Values(net, "Cancer"), (std::vector<double>{0.3, 0.7, 0.5, 0.5, 0, 1, 1e-10, 0.9999999999}));
    QUV_node& cancer = Node(net, "Cancer");
    EXPECT_STREQ(cancer.GetHeader().GetName(), "Lung cancer");
    EXPECT_STREQ(cancer.GetHeader().GetComment(), "Depends on \\ smoking");
    EXPECT_STREQ(cancer.GetHeader().GetUserProperties().GetValue(0), "a \"quoted\" source");
    EXPECT_EQ(cancer.GetHeader().GetScreenInfo().centerX, 200);
    EXPECT_EQ(cancer.GetHeader().GetScreenInfo().width, 90);
    EXPECT_TRUE(cancer.GetHeader().GetScreenInfo().barChart);

    EXPECT_EQ(Values(net, "Smoke"), (std::vector<double>{0.25, 0.75}));
    // Marks read as 0; one more level than states gives intervals; three integers are no centre.
    EXPECT_EQ(Values(net, "Age"), (std::vector<double>{0, 1}));
    QUV_doubleArray bounds;
    // The array is filled through a reference and the call returns a status. It is asserted first
    // because the comparison below means nothing if the definition holds no intervals.
    ASSERT_EQ(static_cast<QUV_discDef&>(*Node(net, "Age").GetDefinition()).GetIntervalsArray(bounds), 0);
    EXPECT_EQ(std::vector<double>(bounds.begin(), bounds.end()), (std::vector<double>{0, 40, 120}));
    EXPECT_EQ(Node(net, "Age").GetHeader().GetScreenInfo().centerX, 0);
    EXPECT_FALSE(Node(net, "Age").GetHeader().GetScreenInfo().barChart);

    // One flat list for two parents; as many levels as states gives point values.
    EXPECT_EQ(Values(net, "Dose"), (std::vector<double>{0.2, 0.3, 0.5, 0.1, 0.1, 0.8, 1, 0, 0, 0.25, 0.25, 0.5}));
    QUV_doubleArray points;
    ASSERT_EQ(static_cast<QUV_discDef&>(*Node(net, "Dose").GetDefinition()).GetPointValuesArray(points), 0);
    EXPECT_EQ(std::vector<double>(points.begin(), points.end()), (std::vector<double>{1, 5, 25}));

    // Levels alone: unnamed intervals, one per gap.
    QUV_discDef& pressure = static_cast<QUV_discDef&>(*Node(net, "Pressure").GetDefinition());
    // Four levels bound three gaps (0 to 80, 80 to 140, 140 to 250), and as the block has no
    // states the number of outcomes comes from the levels.
    EXPECT_EQ(pressure.GetNumberOfOutcomes(), 3);
    ASSERT_EQ(pressure.GetIntervalsArray(bounds), 0);
    EXPECT_EQ(std::vector<double>(bounds.begin(), bounds.end()), (std::vector<double>{0, 80, 140, 250}));

    ASSERT_EQ(Node(net, "Flag").GetDefinition()->GetType(), QUV_TYPE_TRUTHTABLE);
    // Each state named in functable becomes a row with 1 at that state's place. With states (off,
    // on), the first entry, on, gives 0, 1 and the three entries off give 1, 0 each, hence eight
    // values for four parent combinations.
    EXPECT_EQ(Values(net, "Flag"), (std::vector<double>{0, 1, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(Node(net, "Treat").GetDefinition()->GetType(), QUV_TYPE_LIST);
    EXPECT_EQ(Outcomes(net, "Treat"), "surgery wait");
    EXPECT_EQ(Node(net, "Value").GetDefinition()->GetType(), QUV_TYPE_TABLE);
    EXPECT_EQ(Parents(net, "Value"), "Treat Cancer");
    // Cancer is the last parent and changes fastest: surgery/present is 50, surgery/absent -10,
    // wait/present -100 and wait/absent 0. A utility has no outcomes of its own, so there is one
    // cell per combination.
    EXPECT_EQ(Values(net, "Value"), (std::vector<double>{50, -10, -100, 0}));
}

// Line endings matter most for the // comments inside the probs list, which run to the end of
// their line: if a comment did not end properly at a carriage return and line feed, the rows after
// it would be lost.
TEST(NeticaFormat, CarriageReturnLineEndingsReadTheSame) {
    std::string crlf;
    for (const char* c = kFixture; *c; ++c) {
        // The carriage return goes in before each line feed of the text itself. The \n in the
        // fixture's comment strings is a backslash and a letter there, since the fixture is a raw
        // string, so it is not touched.
        if (*c == '\n') crlf += '\r';
        crlf += *c;
    }
    QUV_network net;
    ASSERT_EQ(ReadDne(net, crlf), 0) << Log(net);
    EXPECT_EQ(Values(net, "Cancer"), (std::vector<double>{0.3, 0.7, 0.5, 0.5, 0, 1, 1e-10, 0.9999999999}));
    // The line break expected here comes from the escape in the string, not from the file's line
    // endings, so it must stay a lone line feed.
    EXPECT_STREQ(net.GetHeader().GetComment(), "Two \"quoted\" words\nand a second line");
}

// The message is a part of the log, not all of it; an empty message asks for an empty log. Status
// 0 together with a message means a fault that is logged and then passed over.
struct Fault {
    const char* text;
    int status;
    const char* message;
};

TEST(NeticaFormat, FaultsAreReportedAndReadingGoesOn) {
    // Element numbers in the messages count from 1 over the flat table: in the two-by-two table
    // ((0.5, 0.5), (0.5, -0.5)) the bad value is element 4. For (1.5, -0.5) the refusal names
    // element 2, so the negative value is what is reported, not the one above 1. 1e309 is too
    // large for a double and is refused as Infinity is. A utility without parents has one cell,
    // hence expected 1 and got 2.
    const Fault cases[] = {
        {"", -102, "-102 ERROR: Empty file\n"},
        {"net Other { }", -127, "(line 1) : ERROR: 'net' : 'bnet' expected"},
        {"BNET N { };", -127, "'BNET' : 'bnet' expected"},
        {"bnet { };", -127, "ERROR: '{' : Identifier expected"},
        {"bnet N ( };", -127, "'(' : '{' expected"},
        {"bnet N { node A { probs = (@maybe, 1); states = (x, y); }; };", -4,
         "-4 Invalid probability at element 1 of node 'A'"},
        {"bnet N { nodes A { }; };", 0, "(line 1) : ERROR: 'nodes' : Unknown Net Statement"},
        {"bnet N { node A { colour = 3; }; };", 0, "ERROR: 'colour' : Unknown Node Statement"},
        {"bnet N { visual V { windowposn = (1, 2, 3); }; };", 0, "-2 (line 1) : ERROR: Wrong Window Position"},
        {"bnet N { visual V { gadget = 1; }; };", 0, "ERROR: 'gadget' : Unknown Visual Net Statement"},
        {"bnet N { param P { colour = 1; }; };", 0, "ERROR: 'colour' : Unknown Param Statement"},
        {"bnet N { node A { visual V { center = (4); }; }; };", 0, "-2 (line 1) : ERROR: Invalid node center"},
        {"bnet N { node A { visual V { size = (4); }; }; };", 0, "ERROR: Invalid node size"},
        {"bnet N { node A { visual V { hue = 1; }; }; };", 0, "ERROR: 'hue' : Unknown Visual Node Statement"},
        {"bnet N { node A { visual V { link 1 { arrow = 2; }; }; }; };", 0, "ERROR: 'arrow' : Unknown Visual Link Statement"},
        {"bnet N { node A { parents = (Ghost); }; };", 0, "-2 Error: parent id not found [Ghost]"},
        {"bnet N { node A { parents = (B); }; node B { parents = (A); }; };", 0, "Can't create arc from [A] to [B]"},
        // A node the network cannot take would be missing from it: the read fails.
        {"bnet N { node A { }; node A { }; };", -2, "-2 Can't create node [A]"},
        {"bnet N { node A { states = (x, y); levels = (1, 2, 3, 4); }; };", 0, "-4 Inconsistent level count 4 for node [A]"},
        // A table that does not fit its node fails the read, naming the node and the element.
        {"bnet N { node A { states = (x, y); probs = (0.5, 0.2, 0.3); }; };", -4,
         "-4 Invalid definition array size for node 'A': expected 2 and got 3"},
        {"bnet N { node A { kind = UTILITY; functable = (1, 2); }; };", -4,
         "-4 Invalid definition array size for node 'A': expected 1 and got 2"},
        {"bnet N { node A { kind = UTILITY; functable = (-inf); }; };", -4, "-4 Invalid value at element 1 of node 'A'"},
        {"bnet N { node A { kind = UTILITY; functable = (NaN); }; };", -4, "-4 Invalid value at element 1 of node 'A'"},
        {"bnet N { node A { states = (x, y); probs = (1.5, -0.5); }; };", -4,
         "-4 Invalid probability at element 2 of node 'A'"},
        {"bnet N { node A { states = (x, y); probs = (NaN, 1); }; };", -4,
         "-4 Invalid probability at element 1 of node 'A'"},
        {"bnet N { node A { states = (x, y); probs = (0, Infinity); }; };", -4,
         "-4 Invalid probability at element 2 of node 'A'"},
        {"bnet N { node A { states = (x, y); probs = (1e309, 0); }; };", -4,
         "-4 Invalid probability at element 1 of node 'A'"},
        {"bnet N { node A { states = (x, y); parents = (B); probs = ((0.5, 0.5), (0.5, -0.5)); }; "
         "node B { states = (u, v); }; node C { colour = 3; }; };",
         -4, "-4 Invalid probability at element 4 of node 'A'"},
        {"bnet N { node A { chance = DETERMIN; discrete = TRUE; states = (x, y); functable = (z); }; };", 0,
         "Can't set resulting states for deterministic node [A]"},
        {"bnet N { node A { discrete = maybe; }; };", 0, "ERROR: (\"maybe\") : int Expected"},
    };
    for (const Fault& c : cases) {
        // A new network for each case, so that neither nodes nor messages of one case can satisfy
        // or upset the next. The checks are EXPECT and not ASSERT so that one failing case does
        // not hide the others.
        QUV_network net;
        EXPECT_EQ(ReadDne(net, c.text), c.status) << c.text << "\n" << Log(net);
        if (*c.message) EXPECT_TRUE(Logged(net, c.message)) << c.text << "\n" << Log(net);
        else EXPECT_EQ(Log(net), "") << c.text;
    }
}

TEST(NeticaFormat, StatementsAfterAFaultStillCount) {
    QUV_network net;
    // The unknown statement comes first in the block on purpose: states, probs and title can only
    // take effect if the reader skips exactly to the end of that statement and then resumes inside
    // the same node.
    ASSERT_EQ(ReadDne(net, "bnet N { node A { colour = 3; states = (x, y); probs = (0.25, 0.75); title = \"kept\"; }; };"), 0);
    EXPECT_EQ(Outcomes(net, "A"), "x y");
    EXPECT_STREQ(Node(net, "A").GetHeader().GetName(), "kept");
    EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.25, 0.75}));
}

TEST(NeticaFormat, AnEmptyTitleKeepsTheDefaultNameThroughXml) {
    // An empty network title would be written to XML as no name and read back as the default one.
    QUV_network net;
    // The name may be null, and a std::string must not be built from a null pointer, so null is
    // taken as the empty string here and in the comparison below.
    const std::string defaultName = net.GetHeader().GetName() ? net.GetHeader().GetName() : "";
    ASSERT_EQ(ReadDne(net, "bnet N { title = \"\"; node A { states = (x, y); probs = (0.5, 0.5); }; };"), 0)
        << Log(net);
    EXPECT_EQ(std::string(net.GetHeader().GetName() ? net.GetHeader().GetName() : ""), defaultName);
    std::string first, second;
    // Writing, reading back and writing again must give the same text. Comparing the two texts
    // covers the whole network, where a check of the name alone would miss anything else that
    // changed on the way.
    ASSERT_EQ(net.WriteString(first), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << Log(back);
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);
}

TEST(NeticaFormat, RepeatedStatesAreMadeDistinct) {
    QUV_network net;
    ASSERT_EQ(ReadDne(net, "bnet N { node A { states = (x, x, y, x); probs = (0.1, 0.2, 0.3, 0.4); }; };"), 0) << Log(net);
    // The first x keeps its name and the later ones get the number of their occurrence, not of
    // their position: the fourth state is the third x and becomes x_3. Values are matched by
    // position, so renaming does not move any probability.
    EXPECT_EQ(Outcomes(net, "A"), "x x_2 y x_3");
    EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
}

// The arcs of a file that lists its children before their parents cost what those of a file in the
// other order cost: a chain of 60,000 nodes, its last node first, reads to the same network, each node
// with its own handle and its parent, with the cycle tests of its arcs taking a few steps per arc where
// one walk down the chain per arc would take some 1.8e9. Arcs that close a cycle are refused as the
// file orders them.
TEST(NeticaFormat, ChildrenListedBeforeTheirParentsAreReadInTimeLinearInTheFile) {
    const int count = 60000;
    std::string text = "bnet chain {\n";
    // Counting down puts X59999 first and X0 last, so each node but X0 names a parent that the
    // reader has not met yet.
    for (int i = count - 1; i >= 0; --i) {
        text += "node X" + std::to_string(i) + " { states = (a, b); parents = (" +
                (i > 0 ? "X" + std::to_string(i - 1) : std::string()) + "); probs = (" +
                (i > 0 ? "(0.25, 0.75), (0.5, 0.5)" : "0.25, 0.75") + "); };\n";
    }
    text += "node Y { states = (a, b); parents = (Z, X0); }; node Z { states = (a, b); parents = (Y); };\n};\n";
    tolva_test::CostGuard guard("NeticaFormat.ChildrenListedBeforeTheirParents...", 1024);
    QUV_network net;
    // The counter is shared by all networks in the process, so it is set back to 0 just before the
    // read; otherwise steps counted by earlier work would add to the total checked below.
    QUV_workCount::acyclicTestSteps = 0;
    // The log is cut to 2,000 characters because a general failure could leave a message for each
    // of the 60,000 nodes.
    ASSERT_EQ(ReadDne(net, text), 0) << Log(net).substr(0, 2000);
    // For 60,000 nodes the limit is 240,000 steps. It counts steps rather than time, so the result
    // does not depend on the machine's speed.
    EXPECT_LE(QUV_workCount::acyclicTestSteps, 4u * count);
    // A stride of 997 samples 61 nodes from one end of the chain to the other, from X0 to X59820.
    for (int i = 0; i < count; i += 997) {
        const std::string id = "X" + std::to_string(i);
        // Handles follow the order of the file: X59999, listed first, has handle 0 and X997 has
        // 60000 - 1 - 997 = 59002. A reader that reordered the nodes to place parents first would
        // break this.
        EXPECT_EQ(net.FindNode(id.c_str()), count - 1 - i);
        EXPECT_EQ(Parents(net, id.c_str()), i > 0 ? "X" + std::to_string(i - 1) : "");
    }
    EXPECT_EQ(Values(net, "X1"), (std::vector<double>{0.25, 0.75, 0.5, 0.5}));
    // Y and Z name each other: Y's arc from Z comes first in the file, and Z's from Y is refused.
    EXPECT_EQ(Parents(net, "Y"), "Z X0");
    // Refusing the arc from Y drops only that parent: the node Z itself stays in the network, and
    // the read still returns 0.
    EXPECT_EQ(Parents(net, "Z"), "");
    EXPECT_EQ(Log(net),
              "-2 Arc from 'Y' to 'Z': the arc from 'Z' to 'Y' exists already\n-2 Can't create arc from [Y] to [Z]\n");
}

// Nodes whose blocks give no table keep the table a new node of their kind gets from its parents, as
// one built with its parents' outcomes set and then its arcs: whatever the order of the blocks, a
// deterministic node makes one outcome certain in every row and a utility keeps its default value in
// every cell, also for the outcomes of a parent listed after it.
TEST(NeticaFormat, TablesNotGivenAreThoseOfTheNodesBuiltWithTheirParentsOutcomes) {
    const std::string parent = "node P { states = (p0, p1, p2, p3); parents = (); probs = (0.1, 0.2, 0.3, 0.4); };\n";
    const std::string children = "node X { chance = DETERMIN; states = (a, b, c); parents = (P); };\n"
                                 "node U { kind = UTILITY; discrete = FALSE; parents = (P, X); };\n";
    // This network is the reference: the same three nodes made by direct calls, with no reader
    // involved.
    QUV_network built;
    const int p = built.AddNode(QUV_TYPE_CPT, "P");
    const int x = built.AddNode(QUV_TYPE_TRUTHTABLE, "X");
    const int u = built.AddNode(QUV_TYPE_TABLE, "U");
    // The outcomes are set before the arcs, so that each table is sized from the final outcomes
    // when its arc is added: X gets 4 rows of 3, and U gets 4 times 3 cells. The arcs into U are
    // added in the order P, X, as in the text's parents list.
    ASSERT_EQ(built.GetNode(p)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"p0", "p1", "p2", "p3"})), 0);
    ASSERT_EQ(built.GetNode(x)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"a", "b", "c"})), 0);
    ASSERT_EQ(built.AddArc(p, x), 0);
    ASSERT_EQ(built.AddArc(p, u), 0);
    ASSERT_EQ(built.AddArc(x, u), 0);
    for (bool parentFirst : {true, false}) {
        QUV_network net;
        ASSERT_EQ(ReadDne(net, "bnet n {\n" + (parentFirst ? parent + children : children + parent) + "};\n"), 0)
            << Log(net);
        for (const char* id : {"X", "U"}) {
            EXPECT_EQ(Values(net, id), Values(built, id)) << id << (parentFirst ? ", the parent first" : ", the parent last");
        }
    }
    // The comparisons above only show that both ways agree, so the table is also pinned down once
    // in figures: four rows, one per state of P, each with its first outcome certain.
    EXPECT_EQ(Values(built, "X"), (std::vector<double>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
}

// Every kind the writer puts out, with texts that need escaping.
void BuildSample(QUV_network& net) {
    // Child is added before Alpha and Gate, which then become its parents, so the sample also has
    // a node that precedes its parents in handle order.
    const int child = net.AddNode(QUV_TYPE_CPT, "Child");
    const int a = net.AddNode(QUV_TYPE_CPT, "Alpha");
    const int gate = net.AddNode(QUV_TYPE_TRUTHTABLE, "Gate");
    const int noisy = net.AddNode(QUV_TYPE_NOISY_MAX, "Noisy");
    const int decide = net.AddNode(QUV_TYPE_LIST, "Decide");
    const int worth = net.AddNode(QUV_TYPE_TABLE, "Worth");
    // This must come before the arcs: with three outcomes in Alpha, the tables of Child, Gate and
    // Noisy get their size from it, and the value lists below are counted for that size.
    net.GetNode(a)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"lo", "mid", "hi"}));
    ASSERT_EQ(net.AddArc(a, child), 0);
    ASSERT_EQ(net.AddArc(gate, child), 0);
    ASSERT_EQ(net.AddArc(a, gate), 0);
    ASSERT_EQ(net.AddArc(a, noisy), 0);
    ASSERT_EQ(net.AddArc(decide, worth), 0);
    ASSERT_EQ(net.AddArc(child, worth), 0);
    ASSERT_EQ(net.GetNode(a)->GetDefinition()->SetDefinitionArray(foreign::Doubles({0.1, 1e-10, 0.8999999999})), 0);
    QUV_doubleArray values;
    // Six rows for the three outcomes of Alpha times the two of Gate, running from 1/3, 2/3 to
    // 1/8, 7/8. Several of these have no exact decimal form, so they come back equal only if the
    // writer puts out enough digits.
    for (int i = 0; i < 6; ++i) {
        values.Add(1.0 / (i + 3));
        values.Add(1 - 1.0 / (i + 3));
    }
    ASSERT_EQ(net.GetNode(child)->GetDefinition()->SetDefinitionArray(values), 0);
    // One resulting state per outcome of Alpha, given as an index into Gate's outcomes: lo gives
    // State1, mid State0 and hi State1.
    ASSERT_EQ(static_cast<QUV_truthTable&>(*net.GetNode(gate)->GetDefinition()).SetResultingStates(foreign::Ints({1, 0, 1})), 0);
    auto& nm = static_cast<QUV_noisyMAX&>(*net.GetNode(noisy)->GetDefinition());
    ASSERT_EQ(nm.SetParametersArray(foreign::Doubles({0.7, 0.3, 0.2, 0.8, 0, 1, 0.05, 0.95})), 0);
    ASSERT_EQ(net.GetNode(worth)->GetDefinition()->SetDefinitionArray(foreign::Doubles({10, -2.5, 1e-10, 7})), 0);
    QUV_nodeHeader& header = net.GetNode(child)->GetHeader();
    header.SetName("A \"quoted\" name with a back\\slash");
    header.SetComment("Line one\nline\ttwo \"and\" \\ three, which is long enough to be wrapped over more than one line");
    // A quote, a backslash and a line break in a value, then a property with an empty value: each
    // must be escaped or kept for the properties to come back in number and content.
    header.GetUserProperties().AddProperty("source", "say \"hi\" \\ then\nleave");
    header.GetUserProperties().AddProperty("plain", "");
    header.GetScreenInfo().centerX = 120;
    // A negative coordinate, so the sign has to pass through the writer and the reader too.
    header.GetScreenInfo().centerY = -40;
    net.GetHeader().SetName("The \"net\"");
}

TEST(NeticaFormat, OwnFilesReadBack) {
    QUV_network net;
    BuildSample(net);
    const std::string path = foreign::TempPath("round.dne");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0) << Log(net);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back);
    // The status alone would not do, since the reader logs an unknown statement and goes on; an
    // empty log shows that it knows everything the writer puts out. The file's text is shown on
    // failure, so the file is removed only after this line.
    EXPECT_EQ(Log(back), "") << foreign::Slurp(path);
    std::filesystem::remove(path);
    EXPECT_STREQ(back.GetHeader().GetName(), "The \"net\"");
    // Noisy is left out of this list because its type changes on the way, and it is compared
    // separately below.
    for (const char* id : {"Alpha", "Child", "Gate", "Decide", "Worth"}) {
        EXPECT_EQ(Node(back, id).GetDefinition()->GetType(), Node(net, id).GetDefinition()->GetType()) << id;
        EXPECT_EQ(Parents(back, id), Parents(net, id)) << id;
        EXPECT_EQ(Outcomes(back, id), Outcomes(net, id)) << id;
        // The values are compared exactly, without a tolerance, so a writer that rounded 1e-10 or
        // 1/3 would fail here.
        EXPECT_EQ(Values(back, id), Values(net, id)) << id;
    }
    const QUV_nodeHeader& header = Node(back, "Child").GetHeader();
    EXPECT_STREQ(header.GetName(), Node(net, "Child").GetHeader().GetName());
    EXPECT_STREQ(header.GetComment(), Node(net, "Child").GetHeader().GetComment());
    ASSERT_EQ(header.GetUserProperties().GetNumberOfItems(), 2);
    EXPECT_STREQ(header.GetUserProperties().GetValue(0), "say \"hi\" \\ then\nleave");
    EXPECT_STREQ(header.GetUserProperties().GetValue(1), "");
    EXPECT_EQ(header.GetScreenInfo().centerX, 120);
    EXPECT_EQ(header.GetScreenInfo().centerY, -40);
    // A noisy-MAX node comes back as the probability table it stands for.
    QUV_node& noisy = Node(back, "Noisy");
    EXPECT_EQ(noisy.GetDefinition()->GetType(), QUV_TYPE_CPT);
    // The expected values come from the table the noisy-MAX definition computes from its
    // parameters, not from the parameters themselves, which the file does not keep.
    const QUV_doubleMatrix* expanded = Node(net, "Noisy").GetDefinition()->GetTable();
    EXPECT_EQ(Values(back, "Noisy"), std::vector<double>(expanded->GetData(), expanded->GetData() + expanded->GetSize()));
    EXPECT_EQ(Outcomes(back, "Noisy"), Outcomes(net, "Noisy"));
}

TEST(NeticaFormat, TruthTablesAreWrittenAsResultingStates) {
    QUV_network net;
    BuildSample(net);
    const std::string path = foreign::TempPath("gate.dne");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0);
    const std::string text = foreign::Slurp(path);
    std::filesystem::remove(path);
    EXPECT_NE(text.find("chance = DETERMIN;"), std::string::npos);
    // The match takes in the blank after the equals sign, the line break and the twelve blanks of
    // indentation, so a change to the writer's layout must be made here too. With a single parent
    // the states form one flat list.
    EXPECT_NE(text.find("functable = \n            (State1, State0, State1);"), std::string::npos) << text;
    // The whole file is searched, so neither word may turn up in it for any node of the sample.
    EXPECT_EQ(text.find("RESULTINGSTATES"), std::string::npos);
    EXPECT_EQ(text.find("PROBABILITIES"), std::string::npos);
}

TEST(NeticaFormat, EquationNodesReadBack) {
    QUV_network net;
    // Y has levels without state names and X has both, so named and unnamed intervals each make
    // the trip. Y's argument-free equation and X's reference to its parent cover both shapes of
    // the left-hand side.
    ASSERT_EQ(ReadDne(net, R"NET(bnet E {
        node Y { discrete = FALSE; equation = "Y () = UniformDist (Y, 0, 4)"; levels = (0, 2, 4); };
        node X { discrete = FALSE; parents = (Y); equation = "X (Y) = NormalDist (X, Y, 2)";
                 states = (low, high); levels = (0, 10, 20); }; };)NET"),
              0)
        << Log(net);
    const std::string path = foreign::TempPath("equations.dne");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 0);
    EXPECT_EQ(Log(back), "") << foreign::Slurp(path);
    std::filesystem::remove(path);
    for (const char* id : {"X", "Y"}) {
        // The casts hold only if both nodes are still equation nodes after reading back; for any
        // other type the calls below would be undefined.
        const auto& before = static_cast<QUV_equation&>(*Node(net, id).GetDefinition());
        const auto& after = static_cast<QUV_equation&>(*Node(back, id).GetDefinition());
        // The equations are compared as the network holds them, after translation, so the writer
        // is free to spell the text differently from the source above.
        EXPECT_EQ(after.GetEquation().ToString(), before.GetEquation().ToString()) << id;
        EXPECT_EQ(after.GetDiscIntervals(), before.GetDiscIntervals()) << id;
        EXPECT_EQ(after.GetLowerBound(), before.GetLowerBound()) << id;
        EXPECT_EQ(after.GetUpperBound(), before.GetUpperBound()) << id;
    }
}

TEST(NeticaFormat, WriterRefusesMultiAttributeUtilitiesWithoutAFile) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    // One node the format can hold and one it cannot: the refusal must cover the whole network
    // instead of leaving out the single node.
    net.AddNode(QUV_TYPE_MAU, "M");
    const std::string path = foreign::TempPath("refused.dne");
    EXPECT_EQ(net.WriteFile(path.c_str()), -2);
    // The whole log is compared, so the refusal must be the only message, and it must name the
    // node that stands in the way.
    EXPECT_EQ(Log(net),
              "-2 ERROR: This Network cannot be saved in Netica format: node 'M' is a MAU node, which Netica "
              "files cannot "
              "hold\n");
    // The refusal has to come before the file is opened for writing, or an empty or partial file
    // would be left under the given path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NeticaFormat, WriteFailuresAreReported) {
    // The checks are in a helper that takes the file ending, so here it exercises the writer of
    // this format.
    foreign::ExpectWriteFailuresReported("dne");
}

}  // namespace
