#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "foreign_files.h"

namespace {

// Built from the format's edge cases: statements of the net block to use, skip and refuse; a
// continuous declaration; bare and quoted states; rows to normalise; potentials without a bar, with an
// empty bar and undirected. Declarations that would leave a node out of the network (of an unknown
// kind, a duplicate, after the first potential) fail the read: shared_ids_test.cpp.
const char* kHugin = R"(% a comment
net
{
    node_size = (80 40);
    HR_Grid_X = "10";
    name = "Mine";
}
discrete node A
{
    label = "Alpha";
    position = (10 50);
    states = ("a" "b");
    note = "say \"hi\" \\ there";
}
continuous node C
{
    states = ("lo" "hi");
}
node B
{
    states = (yes no 3);
}
node W { states = (15_MG_L 0_5_MG_L "q r"); }
decision D
{
    states = ("go" "stay");
}
utility U
{
}
potential (A) { data = (0.2 0.6); }
potential (B | A) { data = ((0 0 0) % no weight at all
                           (1 1 2)); }
potential (C | ) { data = (1 3); }
potential (D | A) { }
potential (U | D A) { data = ((1 2) (3 4)); }
potential (W B) { data = (1); }
)";

TEST(HuginFormat, ReadsWhatItCanAndLogsTheRest) {
    QUV_network net;
    ASSERT_EQ(foreign::ReadText(net, kHugin, "net"), 0) << foreign::Log(net);
    const std::string log = foreign::Log(net);
    for (const char* message :
         {"-127 (line 6) : ERROR: 'name' : Unknown Net Statement", "ERROR: : Continuous nodes not supported (yet)",
          "ERROR: Undirected arcs not (yet) supported"}) {
        EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
    }

    const QUV_node& a = *net.GetNode(net.FindNode("A"));
    EXPECT_STREQ(a.GetHeader().GetName(), "Alpha");
    EXPECT_STREQ(net.GetNode(net.FindNode("B"))->GetHeader().GetName(), "B");
    EXPECT_STREQ(a.GetHeader().GetUserProperties().GetValue(0), "say \"hi\" \\ there");
    // Each entry divided by the row's sum: 0.6 / 0.8 is 0.7499999999999999 in doubles.
    EXPECT_EQ(foreign::Values(net, "A"), (std::vector<double>{0.2 / 0.8, 0.6 / 0.8}));
    // Bare words read like quoted texts; the pieces of one word are joined; names that are no
    // identifiers are repaired.
    EXPECT_EQ(foreign::Outcomes(net, "B"), "yes no x3");
    EXPECT_EQ(foreign::Outcomes(net, "W"), "x15_MG_L x0_5_MG_L q_r");
    EXPECT_EQ(foreign::Values(net, "B"), (std::vector<double>{1 / 3.0, 1 / 3.0, 1 / 3.0, 0.25, 0.25, 0.5}));
    EXPECT_EQ(net.GetNode(net.FindNode("C"))->GetDefinition()->GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(foreign::Values(net, "C"), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(net.GetNode(net.FindNode("D"))->GetDefinition()->GetType(), QUV_TYPE_LIST);
    EXPECT_EQ(net.GetNode(net.FindNode("D"))->GetParents().GetSize(), 1);
    EXPECT_EQ(net.GetNode(net.FindNode("U"))->GetDefinition()->GetType(), QUV_TYPE_TABLE);
    EXPECT_EQ(foreign::Values(net, "U"), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(net.GetNode(net.FindNode("W"))->GetParents().GetSize(), 0);
    // The net block's node size is every node's; the vertical axis is turned over about the top of
    // the drawing (A's 50 - 40 / 2 = 30).
    EXPECT_EQ(a.GetHeader().GetScreenInfo().height, 40);
    EXPECT_EQ(a.GetHeader().GetScreenInfo().centerX, 10);
    EXPECT_EQ(a.GetHeader().GetScreenInfo().centerY, -20);
    EXPECT_EQ(net.GetNode(net.FindNode("B"))->GetHeader().GetScreenInfo().centerY, 30);
}

TEST(HuginFormat, NamesOfSeveralWordsAreTakenWhole) {
    // Other tools write a name that holds blanks as it is: the node's id is the name made an
    // identifier, its name the name, and a potential finds it by the longest run of words that names a
    // declared node.
    struct Case {
        const char* what;
        const char* declarations;  // of the nodes A, B and any more
        const char* potential;
        const char* ids;      // every node's id, then ":" and its name when that differs
        const char* parents;  // of the potential's child, as "child: parents"
    };
    const Case cases[] = {
        {"two words", "node Rain today { states = (\"y\" \"n\"); }",
         "potential (Wet | Rain today) { data = (1 1 1 1); }", "A B Wet Rain_today:Rain today", "Wet: Rain_today"},
        {"child of two words", "node Wet grass { states = (\"y\" \"n\"); }",
         "potential ( Wet grass | A   B ) { data = (1 1 1 1 1 1 1 1); }", "A B Wet Wet_grass:Wet grass",
         "Wet_grass: A B"},
        {"the longest run first", "node A B { states = (\"y\" \"n\"); }",
         "potential (Wet | A B A) { data = (1 1 1 1 1 1 1 1); }", "A B Wet A_B:A B", "Wet: A_B A"},
        {"three words", "node the rain today { states = (\"y\" \"n\"); }",
         "potential (Wet | B the rain today) { data = (1 1 1 1 1 1 1 1); }",
         "A B Wet the_rain_today:the rain today", "Wet: B the_rain_today"},
        // A run that names no declared node is one node per word, as before.
        {"words of single nodes", "", "potential (Wet | A B) { data = (1 1 1 1 1 1 1 1); }", "A B Wet", "Wet: A B"},
        // Words that begin with a digit, or hold punctuation, or are the format's keywords, are names
        // like any other; an id made of a name that begins with a digit keeps the digit.
        {"digits and punctuation", "node Wet grass 2 { }\nnode 3 dogs { }\nnode a-b { }\nnode x.y:z { }",
         "potential (3 dogs | Wet grass 2 a-b x.y:z) { data = (1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1); }",
         "A B Wet Wet_grass_2:Wet grass 2 x3_dogs:3 dogs a_b:a-b x_y_z:x.y:z", "x3_dogs: Wet_grass_2 a_b x_y_z"},
        {"keywords", "node node 3 x { }\nnode potential { }\nnode discrete { }",
         "potential (potential | node 3 x discrete) { data = (1 1 1 1 1 1 1 1); }",
         "A B Wet node_3_x:node 3 x potential discrete", "potential: node_3_x discrete"},
        // A name that is an identifier keeps it as its id, declared before or after a name that would be
        // made into the same id; the other moves on. Single spaces between names split them as well.
        {"made id declared first", "node Rain today { }\nnode Rain_today { }",
         "potential (Wet | Rain today Rain_today) { data = (1 1 1 1 1 1 1 1); }",
         "A B Wet Rain_today_2:Rain today Rain_today", "Wet: Rain_today_2 Rain_today"},
        {"made id declared last", "node Rain_today { }\nnode Rain today { }",
         "potential (Wet | Rain_today Rain today) { data = (1 1 1 1 1 1 1 1); }",
         "A B Wet Rain_today Rain_today_2:Rain today", "Wet: Rain_today Rain_today_2"},
        // A split into declared names is found where the longest name first would leave a word over.
        {"a split past the longest name", "node a b { }\nnode b c { }\nnode a { }",
         "potential (Wet | a b c) { data = (1 1 1 1 1 1 1 1); }", "A B Wet a_b:a b b_c:b c a", "Wet: a b_c"},
        // A name keeps the runs of blanks it was declared with: names that differ only in them are two
        // nodes, each with an id of its own, and a list finds each by its blanks.
        {"runs of blanks", "node a  b { }\nnode a b { }\nnode a\tb { }",
         "potential (Wet | a b a  b a\tb) { data = (1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1); }",
         "A B Wet a__b:a  b a_b:a b a_b_2:a\tb", "Wet: a_b a__b a_b_2"},
        // A list written with other runs of blanks than the declaration finds the name all the same,
        // unless two names are alike that way.
        {"other runs of blanks in a list", "node Rain  today { }",
         "potential (Wet | Rain today) { data = (1 1 1 1); }", "A B Wet Rain__today:Rain  today", "Wet: Rain__today"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("net { }\nnode A { states = (\"a\" \"b\"); }\nnode B { states = (\"a\" \"b\"); }\n") +
                                 "node Wet { states = (\"y\" \"n\"); }\n" + c.declarations + "\n" + c.potential + "\n";
        QUV_network net;
        ASSERT_EQ(foreign::ReadText(net, text, "net"), 0) << c.what << "\n" << foreign::Log(net);
        EXPECT_EQ(foreign::Log(net), "") << c.what;
        std::string ids;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_nodeHeader& header = net.GetNode(h)->GetHeader();
            ids += std::string(ids.empty() ? "" : " ") + header.GetId();
            if (std::string(header.GetName()) != header.GetId()) ids += std::string(":") + header.GetName();
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        const std::string child = std::string(c.parents).substr(0, std::string(c.parents).find(':'));
        EXPECT_EQ(child + ": " + foreign::Parents(net, child.c_str()), c.parents) << c.what;
    }
    // Two words of which the first alone names a node and the second another: an undirected potential,
    // refused as before.
    QUV_network net;
    ASSERT_EQ(foreign::ReadText(net, "net { }\nnode A { }\nnode B { }\npotential (A B) { }\n", "net"), 0);
    EXPECT_NE(foreign::Log(net).find("ERROR: Undirected arcs not (yet) supported"), std::string::npos) << foreign::Log(net);
    // A name the reader cannot take whole (it holds what frames names) fails the read on its line,
    // rather than leave a node of a part of it or a potential without a parent; so does a name
    // declared twice.
    for (const auto& [text, status, message] : {
             std::tuple{"net { }\nnode Rain(today) { }\n", -127, "-127 (line 2) : ERROR: '(' : '{' expected\n"},
             std::tuple{"net { }\nnode A { }\nnode B { }\npotential (A | B \"x\") { }\n", -127,
                        "-127 (line 4) : ERROR: 'x' : ')' expected\n"},
             std::tuple{"net { }\nnode Rain today { }\nnode Rain today { }\n", -2,
                        "-2 (line 3) : ERROR: Couldn't Create Node (\"Rain today\"): the file declares a node of this name before\n"},
         }) {
        QUV_network refused;
        EXPECT_EQ(foreign::ReadText(refused, text, "net"), status) << text;
        EXPECT_EQ(foreign::Log(refused), message) << text;
    }
}

// What follows the last potential is not read: text there is passed over, and the read fails only where
// it declares something the network would lack, a node or a potential, or a declaration of a kind the
// format does not know (a word and what follows it up to a "{"), naming the line where it begins.
TEST(HuginFormat, TextAfterTheLastPotentialFailsTheReadOnlyWhereItDeclares) {
    const std::string head = "net { }\nnode A { states = (\"a\" \"b\"); }\npotential (A) { data = (0.5 0.5); }\n";
    const char* const reason = " : Unexpected: the network would lack what it declares\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {";\n", ""},
        {";;\n% a note\nthe end\n", ""},
        {"(node B) ;\n{ node C { } }\n", ""},
        {"node B { }\n", "-127 (line 4) : ERROR: 'node'"},
        {";\n\npotential (A) { }\n", "-127 (line 6) : ERROR: 'potential'"},
        {"utility", "-127 (line 4) : ERROR: 'utility'"},
        {"interval node B { }\n", "-127 (line 4) : ERROR: 'interval'"},
        {"; class Foo (x)\n{ }\n", "-127 (line 4) : ERROR: 'class'"},
    };
    for (const auto& [tail, message] : cases) {
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, head + tail, "net"), message.empty() ? 0 : -127) << tail;
        EXPECT_EQ(foreign::Log(net), message.empty() ? "" : message + reason) << tail;
        if (message.empty()) {
            EXPECT_EQ(foreign::Values(net, "A"), (std::vector<double>{0.5, 0.5})) << tail;
        }
    }
}

TEST(OtherToolsFormats, FilesThatAreNotTheirFormatAreRefused) {
    struct Case {
        const char* extension;
        const char* text;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"net", "", -102, "-102 ERROR: Empty file"},
        {"net", "node A { }", -127, "-127 (line 1) : ERROR: 'node' : 'net' expected"},
        {"net", "  \n", -127, "ERROR: End of File : Expecting 'net'"},
        {"net", "net node A { }", -127, "ERROR: 'node' : '{' expected"},
        {"net", "net { node_size = (1 2); ", -128, "Expecting '}'"},
        {"dsc", "", -102, "-102 ERROR: Empty file"},
        {"dsc", "network \"n\"", -127, "-127 (line 1) : ERROR: 'network' : 'belief' expected"},
        {"dsc", "Belief network \"n\"", -127, "ERROR: 'Belief' : 'belief' expected"},
        {"dsc", "belief graph \"n\"", -127, "ERROR: 'graph' : 'network' expected"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, c.text, c.extension), c.status) << c.text;
        EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << c.text << "\n" << foreign::Log(net);
    }
}

TEST(HuginFormat, AWrongKindOfDataIsLoggedAndFailsTheRead) {
    // The data breaks off at the word: its table is refused with its node, reading goes on past it
    // (an unknown potential statement is still skipped with its message), and the read fails.
    QUV_network net;
    EXPECT_EQ(foreign::ReadText(net,
                                "net { }\nnode A { states = (\"a\" \"b\"); }\nnode B { states = (\"a\" \"b\"); }\n"
                                "potential (B | A) { data = ((1 x) (1 1)); }\n"
                                "potential (B) { colour = (1); }\n",
                                "net"),
              -4);
    const std::string log = foreign::Log(net);
    EXPECT_NE(log.find("ERROR: 'x' : Unexpected"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid probability at element 2 of node 'B'"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: 'colour' : Unknown potential statement"), std::string::npos) << log;
}

TEST(HuginFormat, DataThatDoNotFitTheTableFailTheRead) {
    // Reading goes on (the later fault is logged), and the read fails naming the node and the element.
    struct Case {
        const char* data;
        const char* message;
    };
    const Case cases[] = {
        {"(1 2 3)", "-4 (line 3) : Invalid definition array size for node 'A': expected 2 and got 3\n"},
        {"(0.5)", "-4 (line 3) : Invalid definition array size for node 'A': expected 2 and got 1\n"},
        {"(1.5 -0.5)", "-4 (line 3) : Invalid probability at element 2 of node 'A'\n"},
        {"(nan 1)", "-4 (line 3) : Invalid probability at element 1 of node 'A'\n"},
        {"(0 -Inf)", "-4 (line 3) : Invalid probability at element 2 of node 'A'\n"},
        {"(infinity 0)", "-4 (line 3) : Invalid probability at element 1 of node 'A'\n"},
        {"(1e309 0)", "-4 (line 3) : Invalid probability at element 1 of node 'A'\n"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const std::string text = std::string("net { }\nnode A { states = (\"a\" \"b\"); }\npotential (A) { data = ") +
                                 c.data + "; }\npotential (A) { colour = (1); }\n";
        EXPECT_EQ(foreign::ReadText(net, text, "net"), -4) << c.data << "\n" << foreign::Log(net);
        EXPECT_EQ(foreign::Log(net), std::string(c.message) + "-127 (line 4) : ERROR: 'colour' : Unknown potential statement\n")
            << c.data;
    }
    // A utility takes any finite value, and refuses an infinite one or one that is not a number.
    QUV_network net;
    EXPECT_EQ(foreign::ReadText(net, "net { }\nutility U { }\npotential (U) { data = (-2.5); }\n", "net"), 0) << foreign::Log(net);
    EXPECT_EQ(foreign::Values(net, "U"), (std::vector<double>{-2.5}));
    for (const char* word : {"-inf", "nan"}) {
        QUV_network refused;
        const std::string text = std::string("net { }\nutility U { }\npotential (U) { data = (") + word + "); }\n";
        EXPECT_EQ(foreign::ReadText(refused, text, "net"), -4) << word;
        EXPECT_EQ(foreign::Log(refused), "-4 (line 3) : Invalid value at element 1 of node 'U'\n") << word;
    }
}

TEST(HuginFormat, RowsNearTheEndsOfTheDoublesReadAsDistributions) {
    // Each row is divided by its sum without leaving the range of doubles (a sum that overflows by
    // its largest entry first), and the network read writes XML that reads back the same. Every entry
    // is divided by the sum itself: a row that divides exactly reads exactly, where multiplying by the
    // reciprocal of the sum (itself rounded) would not.
    struct Case {
        const char* data;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"(0 1e-320)", {0, 1}},
        {"(1e-320 1e-320)", {0.5, 0.5}},
        {"(1e-320 3e-320)", {0.25, 0.75}},
        {"(1e308 1e308)", {0.5, 0.5}},
        {"(1.7976931348623157e308 1.7976931348623157e308)", {0.5, 0.5}},
        {"(1.7976931348623157e308 1e-320)", {1, 0}},
        {"(8.98846567431158e307 8.98846567431158e307)", {0.5, 0.5}},
        {"(0 0)", {0.5, 0.5}},
        {"(1e-300 0)", {1, 0}},
        {"(0 98)", {0, 1}},
        {"(49 49)", {0.5, 0.5}},
        {"(1e-300 3e-300)", {1e-300 / 4e-300, 3e-300 / 4e-300}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const std::string text =
            std::string("net { }\nnode A { states = (\"a\" \"b\"); }\npotential (A) { data = ") + c.data + "; }\n";
        ASSERT_EQ(foreign::ReadText(net, text, "net"), 0) << c.data << "\n" << foreign::Log(net);
        EXPECT_EQ(foreign::Values(net, "A"), c.expected) << c.data;
        std::string xml;
        ASSERT_EQ(net.WriteString(xml), 0) << c.data;
        QUV_network again;
        ASSERT_EQ(again.ReadString(xml.c_str()), 0) << c.data << "\n" << foreign::Log(again);
        EXPECT_EQ(foreign::Values(again, "A"), c.expected) << c.data;
    }
    // The same rows from a table of several rows, the other rows untouched.
    QUV_network net;
    ASSERT_EQ(foreign::ReadText(net,
                                "net { }\nnode P { states = (\"p\" \"q\" \"r\"); }\nnode A { states = (\"a\" \"b\"); }\n"
                                "potential (P) { data = (1 1 2); }\n"
                                "potential (A | P) { data = ((1e308 1e308) (0.2 0.8) (0 1e-320)); }\n",
                                "net"),
              0)
        << foreign::Log(net);
    EXPECT_EQ(foreign::Values(net, "P"), (std::vector<double>{0.25, 0.25, 0.5}));
    EXPECT_EQ(foreign::Values(net, "A"), (std::vector<double>{0.5, 0.5, 0.2, 0.8, 0, 1}));
}

TEST(OtherToolsFormats, AnUnknownCharacterEndsTheReadingLoops) {
    // The character is never consumed, so every loop that runs while the next token matches must
    // stop at it rather than test the token before it again.
    struct Case {
        const char* extension;
        const char* text;
    };
    const Case cases[] = {
        {"net", "net { }\nnode A { states = (\"a\" \"b\"); }\npotential \x01 (A) { data = (1 1); }\n"},
        {"net", "net { }\nnode \x01 A { }\n"},
        {"dsc", "belief network \"n\"\nnode A { position : (1 \x01 2); }\n"},
        {"dsc", "belief network \"n\"\nnode A { type : discrete[2] = { \"a\", \"b\" }; }\n"
                 "probability(A) { (0 \x01) : 1, 0; }\n"},
    };
    // Nothing after the character can be read, so the read fails with the lexer's status.
    for (const Case& c : cases) {
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, c.text, c.extension), -126) << c.text;
        EXPECT_NE(foreign::Log(net).find("UNKNOWN CHARACTER"), std::string::npos) << foreign::Log(net);
    }
}

TEST(OtherToolsFormats, AControlCharacterBeforeADeclarationFailsTheRead) {
    // The loops over declarations stop at a token they do not know; a character no token can hold is
    // not the end of the file, and what follows it would be lost.
    using namespace std::string_literals;
    struct Case {
        const char* extension;
        std::string text;
        const char* message;
    };
    const std::string netA = "net { }\nnode A { states = (\"a\" \"b\"); }\n";
    const std::string dscA = "belief network \"n\"\nnode A { type : discrete[2] = { \"a\", \"b\" }; }\n";
    const Case cases[] = {
        {"net", netA + "\0node B { states = (\"a\" \"b\"); }\n"s,
         "ERROR: Line 3 : UNKNOWN CHARACTER. The character U+0000 (the byte 0x00) cannot stand there"},
        {"net", "net { }\n\x1bnode A { states = (\"a\" \"b\"); }\n"s,
         "ERROR: Line 2 : UNKNOWN CHARACTER. The character U+001B (the byte 0x1B) cannot stand there"},
        {"net", netA + "potential (A) { data = (1 1); }\n\x02potential (A) { data = (1 1); }\n"s,
         "ERROR: Line 4 : UNKNOWN CHARACTER. The character U+0002 (the byte 0x02) cannot stand there"},
        {"dsc", dscA + "\0node B { type : discrete[2] = { \"a\", \"b\" }; }\n"s,
         "ERROR: Line 3 : UNKNOWN CHARACTER. The character U+0000 (the byte 0x00) cannot stand there"},
        {"dsc", "belief network \"n\"\n\x1bnode A { }\n"s,
         "ERROR: Line 2 : UNKNOWN CHARACTER. The character U+001B (the byte 0x1B) cannot stand there"},
        {"dsc", dscA + "\x7fprobability(A) { 0.2, 0.8; }\n"s,
         "ERROR: Line 3 : UNKNOWN CHARACTER. The character U+007F (the byte 0x7F) cannot stand there"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        ASSERT_GE(net.AddNode(QUV_TYPE_CPT, "Kept"), 0);
        EXPECT_EQ(foreign::ReadText(net, c.text, c.extension), -126) << c.message;
        EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << foreign::Log(net);
        // The network is left as it was.
        EXPECT_EQ(net.GetNumberOfNodes(), 1) << c.message;
        EXPECT_GE(net.FindNode("Kept"), 0) << c.message;
    }
}

}  // namespace

// A list that names neither of two names it is alike to, compared blank run for blank run, names no
// node: no parent is guessed, whichever of the two was declared first.
TEST(HuginFormat, ANameAlikeToTwoDeclaredOnesIsNotGuessed) {
    for (const char* declared : {"node a  b { }\nnode a b { }", "node a b { }\nnode a  b { }", "node a\tb { }\nnode a  b { }"}) {
        QUV_network net;
        ASSERT_EQ(foreign::ReadText(net, std::string("net { }\n") + declared + "\nnode W { }\npotential (W | a   b) { }\n",
                                    "net"),
                  0);
        EXPECT_EQ(foreign::Log(net),
                  "-2 (line 5) : ERROR: Couldn't add arc from parent node (\"a\"): the file declares no node of this name\n"
                  "-2 (line 5) : ERROR: Couldn't add arc from parent node (\"b\"): the file declares no node of this name\n")
            << declared;
        EXPECT_EQ(net.GetNode(net.FindNode("W"))->GetParents().GetSize(), 0) << declared;
    }
}
