#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "formats/foreign_files.h"

using foreign::Log;
using foreign::Node;
using foreign::Outcomes;
using foreign::Parents;
using foreign::Values;

namespace {

int ReadErgo(QUV_network& net, const std::string& text) { return foreign::ReadText(net, text, "erg"); }

// Three nodes: Rain, Sprinkler (a child of Rain, with a probability as small as 1e-10) and a
// noisy-MAX node of both whose name is no identifier. The sections use shortened names, the
// noisy-MAX node gives cumulative numbers and its labels in reverse.
const char* kFixture = R"(3
2 3 2
0
1 1
2 1 2

/* Prob */
2
0.3 0.7
6
0.2 0.3 0.5
1e-10 0.5 0.4999999999
0
0.1
0.8
0.4 0.6
/* N */
Rain Sprinkler 12Wet
/* Labels */
no yes
off low high
dry wet
/* Centers */
10 20 30 40
50 60
)";

TEST(ErgoFormat, ReadsAHandWrittenFile) {
    QUV_network net;
    ASSERT_EQ(ReadErgo(net, kFixture), 0) << Log(net);
    EXPECT_EQ(Log(net), "");
    ASSERT_EQ(net.GetNumberOfNodes(), 3);
    EXPECT_EQ(Outcomes(net, "Rain"), "no yes");
    EXPECT_EQ(Values(net, "Rain"), (std::vector<double>{0.3, 0.7}));
    EXPECT_EQ(Parents(net, "Sprinkler"), "Rain");
    EXPECT_EQ(Values(net, "Sprinkler"), (std::vector<double>{0.2, 0.3, 0.5, 1e-10, 0.5, 0.4999999999}));
    EXPECT_EQ(Node(net, "Sprinkler").GetHeader().GetScreenInfo().centerX, 30);
    EXPECT_EQ(Node(net, "Sprinkler").GetHeader().GetScreenInfo().centerY, 40);

    // The name that is no identifier gives a repaired id; name and comment keep the text.
    QUV_node& wet = Node(net, "x2Wet");
    EXPECT_STREQ(wet.GetHeader().GetName(), "12Wet");
    EXPECT_STREQ(wet.GetHeader().GetComment(), "12Wet");
    ASSERT_EQ(wet.GetDefinition()->GetType(), QUV_TYPE_NOISY_MAX);
    EXPECT_EQ(Parents(net, "x2Wet"), "Rain Sprinkler");
    // Labels of a noisy-MAX node name its outcomes from the last.
    EXPECT_EQ(Outcomes(net, "x2Wet"), "wet dry");
    // Rows: Rain's first outcome from 0.8, its last as created; Sprinkler's two rows from 0.4 and
    // 0.6, its last as created; the leak from 0.1.
    const std::vector<double> expected = {0.2, 0.8, 0, 1, 0.6, 0.4, 0.4, 0.6, 0, 1, 0.9, 0.1};
    const std::vector<double> got = Values(net, "x2Wet");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << i;
    // Parents given by tables count their outcomes the other way round.
    const auto& strengths = static_cast<QUV_noisyMAX&>(*wet.GetDefinition()).GetParentOutcomeStrengths();
    ASSERT_EQ(strengths.size(), 2u);
    EXPECT_EQ(std::vector<int>(strengths[0].begin(), strengths[0].end()), (std::vector<int>{1, 0}));
    EXPECT_EQ(std::vector<int>(strengths[1].begin(), strengths[1].end()), (std::vector<int>{2, 1, 0}));
}

TEST(ErgoFormat, CumulativeNumbersPastOneAreClamped) {
    QUV_network net;
    ASSERT_EQ(ReadErgo(net, "1 3 0 /* P */ 0 1.5 0 /* L */ a b c"), 0) << Log(net);
    // Read 1.5 as 1: cumulative (1, 0, 1) gives (1, -1, 1), clamped (1, 0, 1), normalised to halves.
    EXPECT_EQ(Values(net, "Node0"), (std::vector<double>{0.5, 0, 0.5}));
    EXPECT_EQ(Outcomes(net, "Node0"), "c b a");
    // Each entry is divided by the row's sum: (1 - 0.28, 0, 0.72) gives halves, where multiplying by
    // the reciprocal of 1.44 would give 0.49999999999999994.
    for (const char* numbers : {"0.72 0.28", "0.73 0.27", "0.95 0.05"}) {
        QUV_network halves;
        ASSERT_EQ(ReadErgo(halves, std::string("1 3 0 /* P */ 0 ") + numbers + " /* L */ a b c"), 0) << Log(halves);
        EXPECT_EQ(Values(halves, "Node0"), (std::vector<double>{0.5, 0, 0.5})) << numbers;
    }
}

TEST(ErgoFormat, FilesThatLoseLayoutAtMostRead) {
    // Values the reading clamps, centers that are numbers but no int position, and an unknown section
    // with nothing in it: the model is read whole, and only the coordinate in question is lost.
    struct Case {
        std::string text;
        const char* logged;  // a part of the log, or "" for an empty log
        std::function<void(QUV_network&)> check;
    };
    auto centers = [](int ax, int ay, int bx, int by) {
        return [=](QUV_network& net) {
            EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.3, 0.7}));
            EXPECT_EQ(Values(net, "B"), (std::vector<double>{0.4, 0.6}));
            const QUV_screenInfo& a = Node(net, "A").GetHeader().GetScreenInfo();
            const QUV_screenInfo& b = Node(net, "B").GetHeader().GetScreenInfo();
            EXPECT_EQ(std::vector<int>({a.centerX, a.centerY, b.centerX, b.centerY}), std::vector<int>({ax, ay, bx, by}));
        };
    };
    const std::string model = "2 2 2 0 0 /* P */ 2 0.3 0.7 2 0.4 0.6 /* N */ A B /* C */ ";
    const Case cases[] = {
        // Cumulative numbers are clamped to [0, 1] on both sides: -0.25 read as 0 gives the list
        // (1, 0.5, 0); -1e999 (minus infinity) as 0 gives (1, 0.25, 0).
        {"1 3 0 /* P */ 0 -0.25 0.5 /* N */ A", "",
         [](QUV_network& net) { EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.5, 0.5, 0})); }},
        {"1 3 0 /* P */ 0 -1e999 0.25 /* N */ A", "",
         [](QUV_network& net) { EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.75, 0.25, 0})); }},
        // Parent rows too: the parent's row from inf read as 1, the leak from -inf read as 0.
        {"2 2 2 0 1 1 /* P */ 2 0.5 0.5 0 -inf inf /* N */ A B", "",
         [](QUV_network& net) { EXPECT_EQ(Values(net, "B"), (std::vector<double>{0, 1, 0, 1, 1, 0})); }},
        {model + "10.5 20 30 40", "-127 (line 1) : ERROR: '10.5' : Integer expected", centers(0, 20, 30, 40)},
        {model + "10 20 -3.0e2 40", "ERROR: '-3.0e2' : Integer expected", centers(10, 20, 0, 40)},
        {model + "10 99999999999 30 40", "ERROR: '99999999999' : Integer expected", centers(10, 0, 30, 40)},
        {"2 2 2 0 0 /* P */ 2 0.3 0.7 2 0.4 0.6 /* Extra */ /* N */ A B /* C */ 1 2 3 4",
         "-127 (line 1) : ERROR: (\"Extra\") : Unknown Section", centers(1, 2, 3, 4)},
    };
    for (const Case& c : cases) {
        QUV_network net;
        ASSERT_EQ(ReadErgo(net, c.text), 0) << c.text << "\n" << Log(net);
        if (*c.logged) EXPECT_NE(Log(net).find(c.logged), std::string::npos) << c.text << "\n" << Log(net);
        else EXPECT_EQ(Log(net), "") << c.text;
        c.check(net);
    }
}

struct BadFile {
    const char* text;
    int status;
    const char* message;  // a part of the log, or "" for an empty log
};

TEST(ErgoFormat, FaultsOfTheFileAreReported) {
    const BadFile cases[] = {
        {"", -102, "-102 ERROR: Empty file\n"},
        {"0", 0, ""},
        {"2 2 2 0 0", -2, "-2 (line 1) : ERROR: No section follows the structure: the file gives no probabilities"},
        {"net { }", -127, "(line 1) : ERROR: 'net' : Integer expected"},
        {"-1", -2, "ERROR: (\"-1\") : Invalid number of nodes"},
        {"99999999 2 2", -2, "ERROR: (\"99999999\") : Invalid number of nodes"},
        {"2 2 2 0 1 3 /* N */ a b", -2, "ERROR: '3' : Invalid parent position"},
        {"2 2 2 0 1 0 /* N */ a b", -2, "ERROR: '0' : Invalid parent position"},
        {"2 2 2 0 1 -5 /* N */ a b", -2, "ERROR: '-5' : Invalid parent position"},
        {"1 1 0 /* N */ a", 0, "-2 (line 1) : ERROR: '1' : Invalid number of states"},
        // Outcome counts no file of this size could describe are refused before any outcome is made.
        {"1 2000000000 0 /* N */ a", -2, "ERROR: '2000000000' : Invalid number of states"},
        {"2\n3222222222222\n\n2\t2\t201", -2, "ERROR: '3222222222222' : Invalid number of states"},
        {"2 6 7 0 0 /* N */ a b", -2, "ERROR: '7' : Invalid number of states"},
        {"1 2 -1 /* N */ a", 0, "ERROR:'-1' : Invalid number of parents"},
        {"1 2 0 /* probabilities */ 2 0.5 0.5", -127, "ERROR: (\"probabilities\") : Unknown Section"},
        {"1 2 0 /* Probs */ 2 0.5 0.5", -127, "Unknown Section"},
        // A table that does not fit its node fails the read once it is over.
        {"1 2 0 /* P */ 3 0.5 0.5 0.5 /* N */ a", -2, "ERROR:'3' : Invalid table size. The table of node 'Node0' has 2 entries\n-2 (line 1) : ERROR: Couldn't set probabilities"},
        {"1 2 0 /* P */ 2 0.5 -0.5 /* N */ a", -4, "-4 (line 1) : Invalid probability at element 2 of node 'Node0'"},
        {"1 2 0 /* P */ 2 NaN 1 /* N */ a", -4, "-4 (line 1) : Invalid probability at element 1 of node 'Node0'"},
        {"1 2 0 /* P */ 2 0 -inf /* N */ a", -4, "-4 (line 1) : Invalid probability at element 2 of node 'Node0'"},
        {"1 2 0 /* P */ 2 1e309 0 /* N */ a", -4, "-4 (line 1) : Invalid probability at element 1 of node 'Node0'"},
        // NaN has no place among cumulative values, which are clamped to [0, 1].
        {"1 3 0 /* P */ 0 1.5 NaN /* L */ a b c", -4, "-4 (line 1) : Invalid probability at element 2 of node 'Node0'"},
        {"2 2 2 0 1 1 /* P */ 0 0.5 0 0.2 -nan", -4, "-4 (line 1) : Invalid probability at element 2 of node 'Node1'"},
        // A section that ends before a node's table, a word for a value count, and words where the next
        // section is due: the tables, names or labels after them would be lost.
        {"2 2 2 0 1 1 /* P */ 2 0.25 0.75 /* N */ A B", -4,
         "-4 (line 1) : Invalid definition array size for node 'Node1': expected 4 and got 0"},
        {"2 2 2 0 1 1 /* P */ 2 0.25 0.75 four 0.9 0.1 0.125 0.875 /* N */ A B", -127,
         "-127 (line 1) : ERROR: 'four' : Integer expected"},
        {"2 2 2 0 1 1 /* P */ 2 0.25 0.75 4 0.9 0.1 0.125 0.875 junk /* N */ A B", -127,
         "-127 (line 1) : ERROR: 'junk' : '/' expected"},
        {"2 2 2 0 0 /* N */ A B C /* L */ a b c d", -127, "-127 (line 1) : ERROR: 'C' : '/' expected"},
        // A word among the centers ends the section where it stands; names after it would be lost.
        {"2 2 2 0 0 /* C */ 1 2 three 4 /* N */ A B", -127, "-127 (line 1) : ERROR: 'three' : '/' expected"},
        // An unknown section is read past only when another section follows it at once; as the last
        // one it is the read's status.
        {"1 2 0 /* N */ A /* Extra */", -127, "ERROR: (\"Extra\") : Unknown Section"},
        {"1 2 0 /* Extra */ 2 0.5 0.5 /* N */ A", -127, "-127 (line 1) : ERROR: '2' : '/' expected"},
        // A section that failed is not made good by the one after it.
        {"2 2 2 0 0 /* N */ A /* L */ a b c d", -127, "-127 (line 1) : ERROR: '/' : Identifier expected"},
        // Input that ends inside the structure, a section or a number.
        {"1 2 0 /* P */ 2 0.5", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"2 2 2 0 1 ", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"1 2 0 /* P */ 2 0.5 0.", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"1 2 0 /* N */ a /", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"1 2 0 /* C */ 10\n", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"2 2 2 0 0 /* L */ a b c", -128, "-128 (line 1) : ERROR: Unexpected End of File"},
        {"3 2 2", -2, "ERROR: (\"3\") : Invalid number of nodes"},
        {"1 2 0 / * N * a", -127, "-127 (line 1) : ERROR: 'a' : Section header expected as / * Name * /"},
        // A count of the structure that is no integer names what was due and of which node.
        {"1 AAAA 0 /* P */ 2 0.5 0.5", -127,
         "-127 (line 1) : ERROR: 'AAAA' : Integer expected as the number of states of node 1"},
        {"2 2 2 0 x /* P */", -127, "-127 (line 1) : ERROR: 'x' : Integer expected as the number of parents of node 2"},
        {"2 2 2 0 1 B /* P */", -127, "-127 (line 1) : ERROR: 'B' : Integer expected as a parent position of node 2"},
        {"1 2 0 / 3 * /", -127, "-127 (line 1) : ERROR: '3' : Section header expected as / * Name * /"},
        {"2 2 2 1 2 1 1 /* N */ a b", 0, "ERROR: Couldn't Add Arc From Parent Node (\"Node0\")"},
        {"2 2 2 0 0 /* N */ a a", 0, "ERROR: [a] Duplicated Identifier"},
    };
    for (const BadFile& c : cases) {
        QUV_network net;
        EXPECT_EQ(ReadErgo(net, c.text), c.status) << c.text << "\n" << Log(net);
        if (*c.message) EXPECT_NE(Log(net).find(c.message), std::string::npos) << c.text << "\n" << Log(net);
        else EXPECT_EQ(Log(net), "") << c.text;
    }
}

TEST(ErgoFormat, RefusedPositionsNeverBecomeHandles) {
    // The parent position past the node count ends the read, and the network keeps what it held.
    QUV_network net;
    const int kept = net.AddNode(QUV_TYPE_CPT, "Kept");
    EXPECT_EQ(ReadErgo(net, "2 2 2 1 9 0 /* P */ 4 0.5 0.5 0.5 0.5 2 0.5 0.5"), -2);
    EXPECT_EQ(net.GetNumberOfNodes(), 1);
    EXPECT_STREQ(net.GetNode(kept)->GetId(), "Kept");
    EXPECT_EQ(net.GetNode(kept)->GetDefinition()->GetType(), QUV_TYPE_CPT);
}

TEST(ErgoFormat, NoisyParametersForANodeWithATableAreReadPastAndRefused) {
    // The first section gives B a table, the second noisy-MAX parameters: they are refused (B is no
    // noisy-MAX node), and reading goes on with the next node at its place.
    QUV_network net;
    ASSERT_EQ(ReadErgo(net, "2 2 2 0 1 1 /* P */ 2 0.4 0.6 4 0.1 0.9 0.8 0.2 /* P */ 2 0.3 0.7 0 0.3 0.7"
                            " /* N */ first second"),
              0)
        << Log(net);
    EXPECT_EQ(net.GetNode(1)->GetDefinition()->GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(Values(net, "second"), (std::vector<double>{0.1, 0.9, 0.8, 0.2}));
    EXPECT_EQ(Values(net, "first"), (std::vector<double>{0.3, 0.7}));
    EXPECT_NE(Log(net).find("ERROR: Couldn't set probabilities"), std::string::npos) << Log(net);
}

// Labels that are no identifiers are repaired into distinct ids, and the sections after them are read.
TEST(ErgoFormat, LabelsThatAreNoIdentifiersAreRepaired) {
    struct Case {
        const char* text;
        const char* outcomes;  // of the last node
        int centerX;           // of the last node, when a Centers section follows
    };
    const Case cases[] = {
        {"1 2 0 /* P */ 2 0.5 0.5 /* L */ ok a-b", "ok a_b", 0},
        {"2 2 3 0 0 /* P */ 2 0.5 0.5 3 0.2 0.3 0.5 /* N */ A B /* L */ y n x.1 lo hi /* C */ 10 20 30 40", "x_1 lo hi", 30},
        {"1 2 0 /* P */ 2 0.5 0.5 /* L */ calm gale-force /* C */ 7 8", "calm gale_force", 7},
        {"1 3 0 /* P */ 3 0.2 0.3 0.5 /* L */ 1st 1st x1st /* C */ 5 6", "x1st x1st_2 x1st_3", 5},
        {"1 2 0 /* P */ 2 0.5 0.5 /* L */ gale-force gale_force", "gale_force gale_force_2", 0},
        // A noisy-MAX node takes the repaired labels in reverse.
        {"1 2 0 /* L */ 1st 2nd /* C */ 3 4", "x2nd x1st", 3},
    };
    for (const Case& c : cases) {
        QUV_network net;
        ASSERT_EQ(ReadErgo(net, c.text), 0) << c.text << "\n" << Log(net);
        EXPECT_EQ(Log(net), "") << c.text;
        const int last = net.GetNumberOfNodes() - 1;
        EXPECT_EQ(Outcomes(net, net.GetNode(last)->GetId()), c.outcomes) << c.text;
        EXPECT_EQ(net.GetNode(last)->GetHeader().GetScreenInfo().centerX, c.centerX) << c.text;
    }
}

TEST(ErgoFormat, RepeatedLabelsAreMadeDistinct) {
    QUV_network net;
    ASSERT_EQ(ReadErgo(net, "2 3 2 0 0 /* P */ 3 0.2 0.3 0.5 0 0.5 /* L */ a a a_1 b b /* C */ 0 0 0 0"), 0) << Log(net);
    EXPECT_EQ(Outcomes(net, "Node0"), "a a_2 a_1");
    // Reversed for a noisy-MAX node after they were made distinct.
    EXPECT_EQ(Outcomes(net, "Node1"), "b_2 b");
}

// A network whose handle order is not its topological order, with a truth table and a parent
// order that is not the order of the file's nodes.
void BuildSample(QUV_network& net) {
    const int c = net.AddNode(QUV_TYPE_CPT, "Child");
    const int a = net.AddNode(QUV_TYPE_CPT, "Alpha");
    const int b = net.AddNode(QUV_TYPE_CPT, "Beta");
    const int d = net.AddNode(QUV_TYPE_TRUTHTABLE, "Gate");
    net.GetNode(a)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"lo", "mid", "hi"}));
    net.GetNode(c)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"yes", "no"}));
    net.GetNode(d)->GetDefinition()->SetNumberOfOutcomes(foreign::Ids({"open", "shut"}));
    ASSERT_EQ(net.AddArc(a, b), 0);
    ASSERT_EQ(net.AddArc(b, c), 0);
    ASSERT_EQ(net.AddArc(a, c), 0);
    ASSERT_EQ(net.AddArc(a, d), 0);
    ASSERT_EQ(net.GetNode(a)->GetDefinition()->SetDefinitionArray(foreign::Doubles({0.1, 1e-10, 0.8999999999})), 0);
    ASSERT_EQ(net.GetNode(b)->GetDefinition()->SetDefinitionArray(
                  foreign::Doubles({1.0 / 3, 2.0 / 3, 0.25, 0.75, 0.123456789012345, 0.876543210987655})),
              0);
    QUV_doubleArray child;
    for (int i = 0; i < 6; ++i) {
        child.Add(0.1 + 0.7 / (i + 1));
        child.Add(1 - (0.1 + 0.7 / (i + 1)));
    }
    ASSERT_EQ(net.GetNode(c)->GetDefinition()->SetDefinitionArray(child), 0);
    ASSERT_EQ(static_cast<QUV_truthTable&>(*net.GetNode(d)->GetDefinition()).SetResultingStates(foreign::Ints({1, 0, 1})), 0);
    net.GetNode(a)->GetHeader().GetScreenInfo().centerX = -40;
    net.GetNode(c)->GetHeader().GetScreenInfo().centerY = 250;
}

TEST(ErgoFormat, OwnFilesReadBackExactly) {
    QUV_network net;
    BuildSample(net);
    const std::string path = foreign::TempPath("round.erg");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0) << Log(net);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back) << foreign::Slurp(path);
    EXPECT_EQ(Log(back), "");
    std::filesystem::remove(path);
    ASSERT_EQ(back.GetNumberOfNodes(), 4);
    for (const char* id : {"Alpha", "Beta", "Child", "Gate"}) {
        EXPECT_EQ(Outcomes(back, id), Outcomes(net, id)) << id;
        EXPECT_EQ(Parents(back, id), Parents(net, id)) << id;
        EXPECT_EQ(Values(back, id), Values(net, id)) << id;
        EXPECT_EQ(Node(back, id).GetHeader().GetScreenInfo().centerX, Node(net, id).GetHeader().GetScreenInfo().centerX);
        EXPECT_EQ(Node(back, id).GetHeader().GetScreenInfo().centerY, Node(net, id).GetHeader().GetScreenInfo().centerY);
        EXPECT_STREQ(Node(back, id).GetHeader().GetName(), id);
    }
    EXPECT_EQ(Parents(back, "Child"), "Beta Alpha");
    // The truth table comes back as the probability table of its zeros and ones.
    EXPECT_EQ(Node(back, "Gate").GetDefinition()->GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(Values(back, "Gate"), (std::vector<double>{0, 1, 1, 0, 0, 1}));
}

TEST(ErgoFormat, WriterRefusesOtherKindsWithoutAFileNamingNodeAndKind) {
    const std::pair<int, const char*> kinds[] = {{QUV_TYPE_LIST, "DECISION"},
                                                 {QUV_TYPE_NOISY_MAX, "NOISY_MAX"},
                                                 {QUV_TYPE_TABLE, "UTILITY"},
                                                 {QUV_TYPE_EQUATION, "EQUATION"}};
    for (const auto& [type, name] : kinds) {
        QUV_network net;
        net.AddNode(QUV_TYPE_CPT, "A");
        net.AddNode(type, "B");
        const std::string path = foreign::TempPath("refused.erg");
        EXPECT_EQ(net.WriteFile(path.c_str()), -2) << type;
        EXPECT_EQ(Log(net),
                  std::string("-2 ERROR: This Network cannot be saved in Ergo format: node 'B' is of kind ") +
                      name + ", and Ergo files hold CPT and TRUTH_TABLE nodes only\n");
        EXPECT_FALSE(std::filesystem::exists(path)) << type;
    }
}

TEST(ErgoFormat, WriterRefusalNamesTheTemporalNodeAndTheOutcomesWithoutIds) {
    QUV_network dynamic;
    dynamic.AddNode(QUV_TYPE_CPT, "A");
    dynamic.AddNode(QUV_TYPE_CPT, "P");
    ASSERT_EQ(dynamic.SetTemporalType(1, QUV_PLATE), 0);
    QUV_network unnamed;
    unnamed.AddNode(QUV_TYPE_CPT, "A");
    unnamed.AddNode(QUV_TYPE_CPT, "I");
    auto& disc = static_cast<QUV_discDef&>(*unnamed.GetNode(1)->GetDefinition());
    ASSERT_EQ(disc.SetIntervals({0.0, 1.0, 2.0}, true), 0);
    const std::pair<QUV_network*, const char*> cases[] = {
        {&dynamic, "node 'P' is a temporal node, and Ergo files hold no dynamic network"},
        {&unnamed, "node 'I' has outcomes without ids, and Ergo files name every outcome"}};
    for (const auto& [net, why] : cases) {
        const std::string path = foreign::TempPath("refused.erg");
        EXPECT_EQ(net->WriteFile(path.c_str()), -2) << why;
        EXPECT_EQ(Log(*net), std::string("-2 ERROR: This Network cannot be saved in Ergo format: ") + why + "\n");
        EXPECT_FALSE(std::filesystem::exists(path)) << why;
    }
}

TEST(ErgoFormat, WriteFailuresAreReported) {
    foreign::ExpectWriteFailuresReported("erg");
}

}  // namespace
