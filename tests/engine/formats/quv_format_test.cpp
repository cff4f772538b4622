/*
 * Checks the .quv text format of QUV_network through its public calls, from reading and refusing a
 * file to writing one and reading it back. Text for the reading tests goes through ReadText, which
 * puts it in a temporary file and hands that to ReadFile; the tests then inspect the status, the
 * log text from Log, and the nodes, tables and submodels that resulted. The round-trip tests go
 * the other way: they build a network in memory, write it, read it into a second network and
 * compare the two. Expected logs carry line numbers counted from the start of the text, so moving
 * a line inside a literal changes the expected message.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/cast.h"
#include "definitions/disc_def.h"
#include "definitions/mau.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "formats/logged_text.h"

using tolva_test::Log;

namespace {

// The process id goes in front of the name, so test processes running side by side do not
// overwrite each other's files. Within one process the same name gives the same path again, so
// each file must be finished with before its name is reused.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

// Binary mode keeps line endings as they are on disk, which the byte comparisons depend on. A file
// that cannot be opened comes back as an empty string, so two missing files would compare equal;
// the callers assert that WriteFile returned 0 first.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Binary mode lets the carriage returns of the CRLF test reach the disk unchanged. The stream
// closes when the function returns, so the text is flushed before ReadText opens the file again.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Reads a .quv text through the network's file dispatch.
int ReadText(QUV_network& net, const std::string& text, const char* name = "read.quv") {
    // Calls that use the default name share one path, which works because each call writes, reads
    // and removes its file before it returns. The status is held in a variable so that the removal
    // happens after a failed read too.
    std::string path = TempPath(name);
    WriteAll(path, text);
    int status = net.ReadFile(path.c_str());
    std::remove(path.c_str());
    return status;
}

// The node must exist: the handle from FindNode is used unchecked, and a missing id gives a
// negative one. Tests therefore call this after they have asserted that the read succeeded.
QUV_nodeDef& Def(QUV_network& net, const char* id) { return *net.GetNode(net.FindNode(id))->GetDefinition(); }
// Casting to a reference makes a definition that is not discrete throw std::bad_cast, which fails
// the test, instead of yielding a null pointer to be dereferenced.
QUV_discDef& Disc(QUV_network& net, const char* id) { return dynamic_cast<QUV_discDef&>(Def(net, id)); }

// Copies the table out, so the numbers outlive the network they came from and can be compared with
// a literal vector. The definition must have a table; ExpectSameNetwork handles the case where
// GetParameters gives null.
std::vector<double> Values(QUV_network& net, const char* id) {
    const QUV_doubleMatrix* table = Def(net, id).GetParameters();
    return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
}

// Joins the ids with single blanks, so that {Wet, Dry} becomes "Wet Dry" and one comparison checks
// names, count and order together. A definition without ids gives an empty string.
std::string Outcomes(QUV_network& net, const char* id) {
    std::string out;
    const QUV_idArray* ids = Def(net, id).GetOutcomeIds();
    for (int i = 0; ids && i < ids->GetSize(); ++i) out += std::string(i ? " " : "") + ids->At(i);
    return out;
}

const char* kHandWritten = R"QUV(// A network written by hand.
net Hand
{
 HEADER =
  {
   ID = Hand;
   NAME = "A hand-written \"network\"\twith \
          continued text";
   COMMENT = "line one\nline two \\ end";
  };
 /* a block comment
    over lines */
 NUMSAMPLES = 500;
 CREATION = "somebody";
 BKCOLOR = 255;
 SCREENCOMMENT =  { (10, 20, 30, 40),"a note"};
 USER_PROPERTIES =
  {
   Author = "me";
  };
 DOCUMENTATION =
  {
   "Manual" = "http://example.org/manual";
  };
 /# a nested /# comment #/ here #/

 submodel Outer
  {
   HEADER = { ID = Outer; NAME = "Outer one"; };
  };

 submodel Inner
  {
   PARENT = Outer;
  };

 node Rain
  {
   TYPE = CPT;
   HEADER = { ID = Rain; NAME = "Rain"; };
   SCREEN = { POSITION = { CENTER_X = 100; CENTER_Y = 50; WIDTH = 70; HEIGHT = 30; }; COLOR = 16764057; };
   TARGET = TRUE;
   SUBMODEL = Inner;
   USER_PROPERTIES = { Unit = "mm"; };
   PARENTS = ();
   DEFINITION = { NAMESTATES = (Yes, No); PROBABILITIES = (.5, 0.5); };
  };

 node Grass
  {
   TYPE = CPT;
   HEADER = { ID = Grass; NAME = "Wet grass"; };
   PARENTS = (Rain);
   DEFINITION =
    {
     NAMESTATES = (Wet, Dry);
     PROBABILITIES = (0.9, 1E-1, 3E-1, 7E-1);
    };
   EXTRA_DEFINITION =
    {
     DIAGNOSIS_TYPE = OBSERVATION;
     RANKED = TRUE;
     STATECOMMENTS = ("wet grass", "dry grass");
     DOCUMENTATION = { "Wet page" = "wet.html"; };
     QUESTION = "Is the grass wet?";
    };
  };
};
)QUV";

// The status is 0 although a message is logged: an unknown field is reported and skipped without
// failing the read. Everything after CREATION in the text is checked as well, which shows that the
// reader picked up again at the right place.
TEST(QuvFormat, ReadsAHandWrittenFile) {
    QUV_network net;
    ASSERT_EQ(ReadText(net, kHandWritten), 0) << Log(net);
    // The CREATION field is skipped with its message; nothing else complains.
    EXPECT_EQ(Log(net), "-127 (line 14) : ERROR: 'CREATION' : Unknown Net Field\n");
    EXPECT_STREQ(net.GetHeader().GetId(), "Hand");
    // The backslash at the line end joins the two source lines. The blank before it stays and the
    // indentation of the next line is dropped, which leaves exactly one blank between "with" and
    // "continued".
    EXPECT_STREQ(net.GetHeader().GetName(), "A hand-written \"network\"\twith continued text");
    EXPECT_STREQ(net.GetHeader().GetComment(), "line one\nline two \\ end");
    EXPECT_EQ(net.GetSampleCount(), 500);
    const QUV_submodelTable& table = net.GetSubmodelTable();
    // 0x8000 is the handle of the main submodel, the one that receives the colour and text boxes
    // given at the level of the net. BuildRichNetwork passes the same value as the parent of its
    // outermost submodel.
    const QUV_submodel& main = *table.GetSubmodel(0x8000);
    EXPECT_EQ(main.backgroundColor, 255);
    ASSERT_EQ(main.textBoxes.size(), 1u);
    EXPECT_EQ(main.textBoxes[0].caption, "a note");
    EXPECT_EQ(main.textBoxes[0].box.height, 40);
    EXPECT_STREQ(net.GetUserProperties().GetValue(0), "me");
    EXPECT_STREQ(net.GetDocumentation().GetPath(0), "http://example.org/manual");
    int outer = table.FindSubmodel("Outer");
    int inner = table.FindSubmodel("Inner");
    ASSERT_GE(inner, 0);
    EXPECT_EQ(table.GetParent(inner), outer);
    EXPECT_STREQ(table.GetSubmodel(outer)->header.GetName(), "Outer one");
    QUV_node& rain = *net.GetNode(net.FindNode("Rain"));
    EXPECT_TRUE(rain.IsTarget());
    // Both handles are turned into slots before they are compared, so the check asks whether they
    // lead to the same submodel, not whether the handle values are equal.
    EXPECT_EQ(table.SlotOf(rain.GetSubmodel()), table.SlotOf(inner));
    EXPECT_EQ(rain.GetHeader().GetScreenInfo().centerX, 100);
    EXPECT_EQ(rain.GetHeader().GetScreenInfo().color, 16764057);
    EXPECT_STREQ(rain.GetHeader().GetUserProperties().GetValue(0), "mm");
    EXPECT_EQ(Values(net, "Rain"), (std::vector<double>{0.5, 0.5}));
    // The parent's states select the row and the node's own outcomes run fastest: Rain = Yes gives
    // 0.9, 0.1 and Rain = No gives 0.3, 0.7. The comparison is exact, so 1E-1 must parse to the
    // same double as 0.1 and the rows must be stored unscaled.
    EXPECT_EQ(Values(net, "Grass"), (std::vector<double>{0.9, 0.1, 0.3, 0.7}));
    EXPECT_EQ(Outcomes(net, "Grass"), "Wet Dry");
    QUV_node& grass = *net.GetNode(net.FindNode("Grass"));
    EXPECT_EQ(grass.GetDiagType(), QUV_DIAG_OBSERVATION);
    EXPECT_EQ(grass.IsRanked(), 1);
    EXPECT_STREQ(grass.GetQuestion(), "Is the grass wet?");
    EXPECT_STREQ(Disc(net, "Grass").GetOutcomeDescription(1), "dry grass");
    // This check is fatal because the next line dereferences the pointer.
    ASSERT_NE(Disc(net, "Grass").GetOutcomeDocumentation(0), nullptr);
    EXPECT_STREQ(Disc(net, "Grass").GetOutcomeDocumentation(0)->GetPath(0), "wet.html");
    EXPECT_STREQ(grass.GetHeader().GetName(), "Wet grass");
}

TEST(QuvFormat, CarriageReturnLineEndingsReadTheSame) {
    std::string crlf;
    for (char c : std::string(kHandWritten)) {
        // A carriage return goes in front of each line feed and no line is added, so line numbers
        // must stay the same. It also lands between the backslash and the line feed of the
        // continued name, the place where a reader that looks only for a line feed would go wrong.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    QUV_network a, b;
    ASSERT_EQ(ReadText(a, kHandWritten), 0);
    ASSERT_EQ(ReadText(b, crlf), 0);
    EXPECT_EQ(Log(a), Log(b));
    EXPECT_STREQ(b.GetHeader().GetName(), a.GetHeader().GetName());
    EXPECT_EQ(Values(b, "Grass"), Values(a, "Grass"));
}

// One text whose opening cannot be accepted, with the status and the complete log it must give.
struct OpeningCase {
    const char* text;
    int status;
    const char* log;
};

TEST(QuvFormat, FilesThatAreNoNetworkAreRefused) {
    // An empty file has a code of its own, -102, while a file holding just a comment is a syntax
    // error at its end. Keywords are case-sensitive, so "NET" is refused where "net" would be
    // read.
    const OpeningCase cases[] = {
        {"", -102, "-102 ERROR: Empty file\n"},
        {"// only a comment\n", -127, "-127 (line 1) : ERROR: End of File : Expecting 'net'\n"},
        {"NET x { };", -127, "-127 (line 1) : ERROR: 'NET' : 'net' expected\n"},
        {"diagnostic network \"x\"", -127, "-127 (line 1) : ERROR: 'diagnostic' : 'net' expected\n"},
        {"net { };", -127, "-127 (line 1) : ERROR: '{' : Identifier expected\n"},
    };
    for (const OpeningCase& c : cases) {
        QUV_network net;
        // The network already holds a node when the bad file is read, so the refusal is tried on a
        // network in use. Adding it must log nothing, since the log is compared whole.
        net.AddNode(QUV_TYPE_CPT, "Before");
        EXPECT_EQ(ReadText(net, c.text), c.status) << c.text;
        EXPECT_EQ(Log(net), c.log) << c.text;
    }
}

struct StatementCase {
    const char* body;  // statements inside the net block
    const char* log;
};

// Unlike a table that does not fit, these faults leave the status at 0. Each body is followed by a
// sound node named Last, and finding that node afterwards proves that the reader resumed at the
// next statement.
TEST(QuvFormat, StatementErrorsAreLoggedAndSkipped) {
    // Two rules show in these cases. A parent must be declared before its child, so B is refused
    // as a parent of A although it follows later in the same text. The net, its nodes and its
    // submodels share one set of ids, so a net or submodel cannot take the id of a node, nor one
    // submodel that of another.
    const StatementCase cases[] = {
        {"node A { TYPE = CPT; }; NODE B { };", "-127 (line 1) : ERROR: 'NODE' : Unknown Net Statement\n"},
        {"numsamples = 3;", "-127 (line 1) : ERROR: 'numsamples' : Unknown Net Statement\n"},
        // A refusal of the network says why before the reader's own report.
        {"NUMSAMPLES = 0;", "-2 Sample count 0: it must be 1 or more\n-2 (line 1) : "},
        {"node A { PARENTS = (Missing, B); }; node B { };",
         "-2 Arc from 'Missing' to 'A': no node 'Missing' is declared before 'A'\n"
         "-2 (line 1) : ERROR: Couldn't add arc from node [Missing] to node [A]\n"
         "-2 Arc from 'B' to 'A': no node 'B' is declared before 'A'\n"
         "-2 (line 1) : ERROR: Couldn't add arc from node [B] to node [A]\n"},
        {"SCREENCOMMENT = { (1, 2, 3), \"x\" };",
         "-2 (line 1) : ERROR: Wrong Number Of Screen Coordinates\n"},
        {"node A { TYPE = WHATEVER; };", "-51 Node type 'WHATEVER' of node 'A' is no node kind\n-51 (line 1) : "},
        {"node A { COLOR = 3; };", "-127 (line 1) : ERROR: 'COLOR' : Unknown Node Statement\n"},
        {"node A { EXTRA_DEFINITION = { STATECOMMENTS = (\"one\"); }; };",
         "-2 (line 1) : Wrong number of state comments\n"},
        {"node A { }; HEADER = { ID = A; };", "-32 (line 1) : Invalid ID\n"},
        {"node A { }; submodel A { };", "-2 (line 1) : ERROR: Couldn't Create Submodel (\"A\")\n"},
        {"submodel S { }; submodel T { HEADER = { ID = S; }; };", "-32 (line 1) : Invalid ID\n"},
        {"node A { DEFINITION = { PWEIGHTS = (0.5); }; };",
         "-127 (line 1) : ERROR: 'PWEIGHTS' : Unknown Definition Statement\n"},
    };
    for (const StatementCase& c : cases) {
        QUV_network net;
        std::string text = std::string("net N { ") + c.body + " node Last { }; };";
        ASSERT_EQ(ReadText(net, text), 0) << c.body;
        EXPECT_EQ(Log(net).substr(0, std::strlen(c.log)), c.log) << c.body;
        EXPECT_GE(net.FindNode("Last"), 0) << c.body;  // reading went on
    }
}

TEST(QuvFormat, TablesThatDoNotFitFailTheRead) {
    // Reading goes on past the refused table (the later fault is logged); the read fails with -4 and
    // the message names the node and the element.
    struct Case {
        const char* node;
        const char* log;
    };
    // Elements are counted from 1. In (1.5, -0.5) element 2 is blamed and not the 1.5 before it,
    // so the check on a single value concerns its sign and finiteness. 1e309 exceeds the largest
    // double, about 1.8e308, and is refused like an infinity. Utilities may be negative, so -3.5
    // is accepted while inf and nan are not.
    const Case cases[] = {
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.5, 0.2, 0.3); }; };",
         "-4 (line 1) : Invalid definition array size for node 'A': expected 2 and got 3\n"},
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (1); }; };",
         "-4 (line 1) : Invalid definition array size for node 'A': expected 2 and got 1\n"},
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (1.5, -0.5); }; };",
         "-4 (line 1) : Invalid probability at element 2 of node 'A'\n"},
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (NaN, 1); }; };",
         "-4 (line 1) : Invalid probability at element 1 of node 'A'\n"},
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (1, -INF); }; };",
         "-4 (line 1) : Invalid probability at element 2 of node 'A'\n"},
        {"node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (1e309, 0); }; };",
         "-4 (line 1) : Invalid probability at element 1 of node 'A'\n"},
        {"node U { TYPE = TABLE; DEFINITION = { UTILITIES = (inf); }; };",
         "-4 (line 1) : Invalid value at element 1 of node 'U'\n"},
        {"node U { TYPE = TABLE; DEFINITION = { UTILITIES = (nan); }; };",
         "-4 (line 1) : Invalid value at element 1 of node 'U'\n"},
        {"node U { TYPE = TABLE; DEFINITION = { UTILITIES = (-3.5); }; };", ""},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const std::string text = std::string("net N { ") + c.node + " node B { COLOR = 3; }; };";
        // An empty expected log marks the one case that must succeed, so the status is derived
        // from it: -4 where a message is expected, 0 otherwise. Node B adds its COLOR message in
        // both situations, which shows that the text after the table was still read.
        EXPECT_EQ(ReadText(net, text), *c.log ? -4 : 0) << c.node;
        EXPECT_EQ(Log(net), std::string(c.log) + "-127 (line 1) : ERROR: 'COLOR' : Unknown Node Statement\n") << c.node;
    }
}

TEST(QuvFormat, ALoneSignInATableIsNoValue) {
    // A sign begins a value (a signed inf or nan) but is none by itself: the list breaks off there and
    // the read fails as with any other token that is no value, never read with the sign left out.
    auto refused = [](const char* values) {
        QUV_network net;
        const std::string text =
            std::string("net N { node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = ") + values + "; }; }; };";
        EXPECT_EQ(ReadText(net, text), -4) << values << "\n" << Log(net);
        return Log(net);
    };
    // The second item is the 1-based position of the bad token. In (0.2, 0.8, -) the two values
    // before the sign already fill the table, yet the list must still be refused at element 3. The
    // x is an ordinary wrong token and must be treated the same way.
    const std::pair<const char*, const char*> cases[] = {{"(0.2, 0.8, -)", "3"}, {"(0.2, +, 0.8)", "2"},
                                                         {"(-, 0.2, 0.8)", "1"}, {"(0.2, 0.8, x)", "3"}};
    for (const auto& [list, element] : cases) {
        const std::string message = std::string("Invalid probability at element ") + element + " of node 'A'";
        EXPECT_NE(refused(list).find(message), std::string::npos) << list;
    }
    // The same node with the sign removed reads without error, so the refusals above come from the
    // sign and not from the surrounding text.
    QUV_network net;
    ASSERT_EQ(ReadText(net, "net N { node A { DEFINITION = { NAMESTATES = (a, b); PROBABILITIES = (0.2, 0.8); }; }; };"), 0);
    EXPECT_EQ(Values(net, "A"), (std::vector<double>{0.2, 0.8}));
}

TEST(QuvFormat, BrokenInputEndsWithoutLooping) {
    // Input that ends, or becomes unreadable, before the net block closes fails the read: -128 when
    // the input ended (an unterminated text or comment takes the rest of it), -126 at a character no
    // token can hold.
    struct Case {
        const char* text;
        int status;
    };
    // Stray semicolons and brackets are reported but do not end the read, so the first case still
    // returns 0 because its net block closes. The others run out of input, or meet the control
    // character, while a block is open.
    const Case cases[] = {
        {"net N { node A { ;;; } ; } ;", 0},
        {"net N { node A { DEFINITION = { NAMESTATES = (a, b; }; }", -128},
        {"net N { node A \x01 { } }", -126},
        {"net N { node A { NAME = \"never closed", -128},
        {"net N { ) ) } } } ; ; {", -128},
        {"net N { SCREEN = { POSITION = { CENTER_X = ; }; }; node A { /* open", -128},
    };
    for (const Case& c : cases) {
        QUV_network net;
        EXPECT_EQ(ReadText(net, c.text), c.status) << c.text << "\n" << Log(net);
        // Holds for the successful case too: the stray semicolons must leave a trace in the log.
        EXPECT_GT(net.GetLogger().GetNumberOfEntries(), 0) << c.text;
        if (c.status == -128) {
            const std::string log = Log(net);
            // The text from the last -128 entry to the end of the log must be exactly this
            // message, so nothing may be logged after the end of the input has been reported.
            EXPECT_EQ(log.substr(log.rfind("-128 (line 1) : ")), "-128 (line 1) : ERROR: Unexpected End of File\n") << log;
        }
    }
}

// ---- Definitions ----

TEST(QuvFormat, NoisyOrAndNoisyAnd) {
    const char* base = R"(net N {
 node P { DEFINITION = { NAMESTATES = (p0, p1, p2); }; };
 node X { TYPE = %s; PARENTS = (P); DEFINITION = { NAMESTATES = (hi, lo); PROBABILITIES = (%s); }; };
};)";
    char text[1000];
    // Noisy-OR: the reduced parameters, each parent's last row left out.
    std::snprintf(text, sizeof text, base, "NOISY_OR", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9");
    QUV_network noisyOr;
    ASSERT_EQ(ReadText(noisyOr, text), 0) << Log(noisyOr);
    EXPECT_EQ(Def(noisyOr, "X").GetType(), QUV_TYPE_NOISY_MAX);
    QUV_doubleArray reduced;
    static_cast<QUV_noisyMAX&>(Def(noisyOr, "X")).GetReducedParameters(reduced);
    const double expected[] = {0.8, 0.2, 0.6, 0.4, 0.1, 0.9};
    ASSERT_EQ(reduced.GetSize(), 6);
    // A small tolerance is allowed because the values are converted when the list is set and again
    // when the reduced form is taken out, and either conversion can round the last digit.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(reduced[i], expected[i], 1e-15) << i;
    // Noisy-AND: the node's outcomes reversed, the parent's last outcome first in its strength order.
    std::snprintf(text, sizeof text, base, "NOISY_AND", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9");
    QUV_network noisyAnd;
    ASSERT_EQ(ReadText(noisyAnd, text), 0) << Log(noisyAnd);
    EXPECT_EQ(Outcomes(noisyAnd, "X"), "lo hi");
    const auto& strengths = static_cast<QUV_noisyMAX&>(Def(noisyAnd, "X")).GetParentOutcomeStrengths();
    // The array lists outcome indices in strength order: p2 first, then p0 and p1.
    EXPECT_EQ(std::vector<int>(strengths[0].begin(), strengths[0].end()), (std::vector<int>{2, 0, 1}));
    // Parameters that do not fit fail the read, naming the node and the element.
    struct Refused {
        const char* type;
        const char* values;
        const char* message;
    };
    // NOISY_AND and NOISY_OR expect the six reduced values, and a list that is too short or too
    // long is refused. The NOISY_MAX list spells out the parent's last row (0, 1) as well, so its
    // leak ends at element 8.
    const Refused refused[] = {
        {"NOISY_AND", "0.8, 0.2, 0.6", "-4 (line 3) : Invalid definition array size for node 'X': expected 6 and got 3\n"},
        {"NOISY_AND", "0.8, 0.2, 0.6, 0.4, -5, 0.9", "-4 (line 3) : Invalid probability at element 5 of node 'X'\n"},
        {"NOISY_OR", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9, 0.5", "-4 (line 3) : Invalid definition array size for node 'X': expected 6 and got 7\n"},
        {"NOISY_OR", "0.8, 0.2, nan, 0.4, 0.1, 0.9", "-4 (line 3) : Invalid probability at element 3 of node 'X'\n"},
        {"NOISY_MAX", "0.8, 0.2, 0.6, 0.4, 0, 1, 0.5, inf", "-4 (line 3) : Invalid probability at element 8 of node 'X'\n"},
    };
    for (const Refused& r : refused) {
        std::snprintf(text, sizeof text, base, r.type, r.values);
        QUV_network wrong;
        EXPECT_EQ(ReadText(wrong, text), -4) << r.values;
        // The whole log is compared, so a refused list must give exactly one message and no
        // follow-up errors.
        EXPECT_EQ(Log(wrong), r.message) << r.values;
    }
}

TEST(QuvFormat, NoisyRowsAreReadDividedByTheirSums) {
    const char* base = R"(net N {
 node P { DEFINITION = { NAMESTATES = (p0, p1, p2); }; };
 node X { TYPE = %s; PARENTS = (P); DEFINITION = { NAMESTATES = (hi, lo); PROBABILITIES = (%s); }; };
};)";
    char text[1000];
    // Reads X with the given type and list, checks the status, and returns its parameters and the
    // log. The text buffer is shared and overwritten by each call, which is harmless because both
    // results are copies. After a failed read X cannot be looked up, so the first part is then
    // empty.
    auto parameters = [&](const char* type, const char* values, int status) {
        std::snprintf(text, sizeof text, base, type, values);
        QUV_network net;
        EXPECT_EQ(ReadText(net, text), status) << values << "\n" << Log(net);
        // A failed read leaves the network as it was before, empty.
        return std::make_pair(status == 0 ? Values(net, "X") : std::vector<double>(), Log(net));
    };
    // Rows whose sums overflow or lie far below 1 give the parameters of the same rows divided by
    // their sums.
    struct Scaled {
        const char* type;
        const char* values;
        const char* divided;
    };
    // 1e308 + 1e308 overflows a double, so a plain sum would be infinite and the row would become
    // 0, 0 instead of 0.5, 0.5. At the other end 1e-320 is stored as 2024 steps of the smallest
    // double and 4e-320 as 8096, so 8096 / 10120 is exactly 0.8. Another tiny literal may be
    // rounded too coarsely to stay within the tolerance below.
    const Scaled scaled[] = {
        {"NOISY_OR", "8e307, 2e307, 0.6, 0.4, 0.1, 0.9", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9"},
        {"NOISY_OR", "1e308, 1e308, 0.6, 0.4, 0.1, 0.9", "0.5, 0.5, 0.6, 0.4, 0.1, 0.9"},
        {"NOISY_OR", "0.8, 0.2, 0.6, 0.4, 1.9e307, 1.71e308", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9"},
        {"NOISY_OR", "4e-320, 1e-320, 0.6, 0.4, 0.1, 0.9", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9"},
        {"NOISY_AND", "0.8, 0.2, 0.6, 0.4, 1e308, 0", "0.8, 0.2, 0.6, 0.4, 1, 0"},
        {"NOISY_AND", "0.8, 0.2, 6e307, 4e307, 0.1, 0.9", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9"},
        {"NOISY_AND", "0.8, 0.2, 0.6, 0.4, 1e-320, 9e-320", "0.8, 0.2, 0.6, 0.4, 0.1, 0.9"},
    };
    for (const Scaled& c : scaled) {
        // Both lists are read through the same path and their resulting tables compared, so the
        // test needs no knowledge of how the table of a noisy node is laid out.
        const std::vector<double> got = parameters(c.type, c.values, 0).first;
        const std::vector<double> expected = parameters(c.type, c.divided, 0).first;
        ASSERT_EQ(got.size(), expected.size()) << c.values;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << c.values << " @" << i;
    }
    // A leak whose cumulative value is near 0 where a parent's is not gives no parameter a double
    // holds: the list is refused, naming the node, and the read fails.
    struct Refused {
        const char* type;
        const char* values;
    };
    // The near-zero leak value stands last for NOISY_OR and first for NOISY_AND, because NOISY_AND
    // reverses the outcomes. Dividing a parent's 0.2 by about 1e-320 gives about 2e319, beyond the
    // largest double. In the third case the leak only becomes that small once its row is divided
    // by its sum: 1e-10 / 1e308 = 1e-318.
    const Refused refused[] = {
        {"NOISY_AND", "0.8, 0.2, 0.6, 0.4, 1e-320, 0.9"},
        {"NOISY_OR", "0.8, 0.2, 0.6, 0.4, 0.9, 1e-320"},
        {"NOISY_OR", "0.8, 0.2, 0.6, 0.4, 1e308, 1e-10"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(parameters(r.type, r.values, -4).second,
                  "-4 (line 3) : Invalid probabilities for node 'X': divided by the leak's, they give a "
                  "parameter no double holds\n")
            << r.values;
    }
}

TEST(QuvFormat, StrengthLists) {
    const char* base = R"(net N {
 node P { DEFINITION = { NAMESTATES = (p0, p1, p2); }; };
 node Q { DEFINITION = { NAMESTATES = (q0, q1); }; };
 node X { TYPE = NOISY_MAX; PARENTS = (P, Q); DEFINITION = { STRENGTHS = (%s); }; };
};)";
    struct Case {
        const char* list;
        std::vector<int> p, q;
        const char* log;
    };
    // The file gives a rank for each outcome, while the array holds the outcomes by rank. In 1, 2,
    // 0 the outcome p2 has rank 0, p0 rank 1 and p1 rank 2, which gives {2, 0, 1}. A repeated or
    // missing rank stops the list at that parent: parents before it keep what was read, and it and
    // those after it keep the natural order. That is why Q stays {0, 1} in the second case
    // although its own 1, 0 is sound.
    const Case cases[] = {
        {"1, 2, 0, 1, 0", {2, 0, 1}, {1, 0}, ""},
        {"0, 0, 1, 1, 0", {0, 1, 2}, {0, 1}, "-127 (line 4) : ERROR: NoisyMAX strengths are inconsistent for parent 0\n"},
        {"0, 1, 2, 1, 1", {0, 1, 2}, {0, 1}, "-127 (line 4) : ERROR: NoisyMAX strengths are inconsistent for parent 1\n"},
        {"2, 1, 0, 1", {2, 1, 0}, {0, 1}, "-127 (line 4) : ERROR: NoisyMAX strengths are inconsistent for parent 1\n"},
    };
    for (const Case& c : cases) {
        char text[1000];
        std::snprintf(text, sizeof text, base, c.list);
        QUV_network net;
        // A bad strength list is reported but does not fail the read, so the status is 0 in each
        // case.
        ASSERT_EQ(ReadText(net, text), 0);
        EXPECT_EQ(Log(net), c.log) << c.list;
        const auto& strengths = static_cast<QUV_noisyMAX&>(Def(net, "X")).GetParentOutcomeStrengths();
        EXPECT_EQ(std::vector<int>(strengths[0].begin(), strengths[0].end()), c.p) << c.list;
        EXPECT_EQ(std::vector<int>(strengths[1].begin(), strengths[1].end()), c.q) << c.list;
    }
}

TEST(QuvFormat, FaultLabelsStayWithTheirOutcomes) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "A");
    QUV_idArray ids;
    for (const char* id : {"ok", "worn", "broken"}) ids.Add(id);
    ASSERT_EQ(Disc(net, "A").SetNumberOfOutcomes(ids), 0);
    // Only the last of three outcomes gets a label. If the file lost the position of the label, it
    // would come back on outcome 0.
    ASSERT_EQ(Disc(net, "A").SetOutcomeLabel(2, "Broken"), 0);
    Disc(net, "A").SetFaultOutcome(2, true);
    net.GetNode(a)->SetDiagType(QUV_DIAG_FAULT);
    std::string path = TempPath("labels.quv");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back);
    // An outcome without a label must come back as null, not as an empty text.
    EXPECT_EQ(Disc(back, "A").GetOutcomeLabel(0), nullptr);
    EXPECT_EQ(Disc(back, "A").GetOutcomeLabel(1), nullptr);
    EXPECT_STREQ(Disc(back, "A").GetOutcomeLabel(2), "Broken");
    EXPECT_TRUE(Disc(back, "A").IsFaultOutcome(2));
    EXPECT_EQ(back.GetNode(back.FindNode("A"))->GetDiagType(), QUV_DIAG_FAULT);
    std::remove(path.c_str());
}

// B is a CPT, and the five statements after its PROBABILITIES belong to other kinds of definition.
// Each must be reported as unknown and skipped, while the table read before them stays as it was
// and the read still succeeds.
TEST(QuvFormat, MisfitDefinitionStatementsLeaveTheDefinition) {
    QUV_network net;
    ASSERT_EQ(ReadText(net, R"(net N {
 node A { DEFINITION = { NAMESTATES = (a0, a1); PROBABILITIES = (0.25, 0.75); }; };
 node B { TYPE = CPT; PARENTS = (A); DEFINITION = { NAMESTATES = (b0, b1);
   PROBABILITIES = (0.1, 0.9, 0.2, 0.8); RESULTINGSTATES = (b0, b0); STRENGTHS = (0, 1);
   PWEIGHTS = (1); NWEIGHTS = (1); BASELINE = "0.3"; }; };
};)"), 0);
    EXPECT_EQ(Values(net, "B"), (std::vector<double>{0.1, 0.9, 0.2, 0.8}));
    for (const char* keyword : {"RESULTINGSTATES", "STRENGTHS", "PWEIGHTS", "NWEIGHTS", "BASELINE"}) {
        EXPECT_NE(Log(net).find(std::string("'") + keyword + "' : Unknown Definition Statement"), std::string::npos)
            << keyword;
    }
}

// ---- Round trips ----

std::vector<double> RandomRow(std::mt19937_64& random, int n) {
    // The lower bound lies above 0, so no value is zero and the sum used as divisor below is
    // positive.
    std::uniform_real_distribution<double> uniform(1e-300, 1.0);
    std::vector<double> row(static_cast<size_t>(n));
    double sum = 0;
    // The assignment is carried out first: v receives the random number, and that number is then
    // added to the sum.
    for (double& v : row) sum += v = uniform(random);
    for (double& v : row) v /= sum;
    return row;
}

// Gives each row of a probability table its own random distribution. The asserts leave only this
// helper when they fail, not the test that called it. Arcs must be in place before the call,
// because the parents determine the size of the table.
void FillRows(QUV_nodeDef& def, std::mt19937_64& random) {
    QUV_doubleMatrix* table = nullptr;
    ASSERT_EQ(def.GetDefinitionForEdit(table), 0);
    // The last dimension is the node's own outcomes, so each run of n values is one distribution
    // and the table holds GetSize() / n of them.
    int n = table->GetDimensionSize(table->GetNumberOfDimensions() - 1);
    std::vector<double> values;
    for (int row = 0; row < table->GetSize() / n; ++row) {
        for (double v : RandomRow(random, n)) values.push_back(v);
    }
    // Printed with eight decimals, 4e-9 would become 0.00000000 and be read back as 0; the bitwise
    // comparison in ExpectSameNetwork would show the loss.
    values[0] = 4e-9;  // below what eight decimals keep
    ASSERT_EQ(def.SetDefinitionVector(values), 0);
}

// Replaces the number of outcomes and their names in one step. It is called before arcs and tables
// are set up, since both build on the outcome counts.
void SetIds(QUV_nodeDef& def, std::initializer_list<const char*> ids) {
    QUV_idArray array;
    for (const char* id : ids) array.Add(id);
    ASSERT_EQ(def.SetNumberOfOutcomes(array), 0);
}

// Every kind the format writes, nested submodels, layout, diagnosis, texts the writer must escape
// and wrap.
void BuildRichNetwork(QUV_network& net) {
    // The fixed seed makes each run produce the same network, so a failed comparison can be
    // repeated.
    std::mt19937_64 random(7);
    // Combines what is hard to carry in quoted text: a quote, control characters, single and
    // double backslashes, two blanks in a row, and a run of 90 letters that offers no blank to
    // wrap at.
    const std::string awkward = "quote \" tab \t newline \n backslash \\ and  two blanks \\\\ " + std::string(90, 'w');
    net.GetHeader().SetId("Rich");
    net.GetHeader().SetName(("Name " + awkward).c_str());
    net.GetHeader().SetComment("comment\r\nwith CR");
    net.SetSampleCount(4321);
    net.GetUserProperties().AddProperty("Note", awkward.c_str());
    net.GetDocumentation().Add("Title \"x\"", "path\\to\\file");
    QUV_submodelTable& table = net.GetSubmodelTable();
    // A parent must exist before its child, so Outer is made first and its handle passed on for
    // Inner.
    int outer = table.AddSubmodel(0x8000, "Outer");
    int inner = table.AddSubmodel(outer, "Inner");
    table.GetSubmodel(inner)->window[2] = 640;
    table.GetSubmodel(inner)->backgroundColor = 0x123456;
    table.GetSubmodel(outer)->textBoxes.push_back({"box text", {}});
    table.GetSubmodel(0x8000)->window[0] = 17;

    int a = net.AddNode(QUV_TYPE_CPT, "A");
    SetIds(*net.GetNode(a)->GetDefinition(), {"a0", "a1", "a2"});
    int b = net.AddNode(QUV_TYPE_TRUTHTABLE, "B");
    int n = net.AddNode(QUV_TYPE_NOISY_MAX, "N");
    SetIds(*net.GetNode(n)->GetDefinition(), {"hi", "mid", "lo"});
    int d = net.AddNode(QUV_TYPE_LIST, "D");
    SetIds(*net.GetNode(d)->GetDefinition(), {"go", "stay"});
    int u = net.AddNode(QUV_TYPE_TABLE, "U");
    int u2 = net.AddNode(QUV_TYPE_TABLE, "U2");
    int m = net.AddNode(QUV_TYPE_MAU, "M");
    std::string longId = "L" + std::string(120, 'x');
    int l = net.AddNode(QUV_TYPE_CPT, longId.c_str());
    ASSERT_EQ(net.AddArc(a, b), 0);
    // The arc from A comes before the one from B, which makes A parent 0 of N. The strength order
    // set below for parent 0 has three entries because A has three outcomes.
    ASSERT_EQ(net.AddArc(a, n), 0);
    ASSERT_EQ(net.AddArc(b, n), 0);
    ASSERT_EQ(net.AddArc(a, d), 0);
    ASSERT_EQ(net.AddArc(d, u), 0);
    ASSERT_EQ(net.AddArc(n, u), 0);
    ASSERT_EQ(net.AddArc(a, u2), 0);
    ASSERT_EQ(net.AddArc(u, m), 0);
    ASSERT_EQ(net.AddArc(u2, m), 0);
    ASSERT_EQ(net.AddArc(n, l), 0);
    ASSERT_EQ(net.AddCostArc(a, l), 0);

    // Tables are filled only now that all arcs exist, so they already have their final sizes.
    FillRows(*net.GetNode(a)->GetDefinition(), random);
    FillRows(*net.GetNode(l)->GetDefinition(), random);
    QUV_intArray states;
    auto& truth = static_cast<QUV_truthTable&>(*net.GetNode(b)->GetDefinition());
    // Taking the current states out first gives an array of the right size; one entry is changed
    // and the whole is set back.
    truth.GetResultingStates(states);
    states[0] = 1;
    ASSERT_EQ(truth.SetResultingStates(states), 0);
    auto& noisy = static_cast<QUV_noisyMAX&>(*net.GetNode(n)->GetDefinition());
    QUV_intArray order;
    // An order other than 0, 1, 2 is needed here, otherwise a reader that ignored the strengths
    // would pass unnoticed.
    for (int v : {2, 0, 1}) order.Add(v);
    ASSERT_EQ(noisy.SetParentOutcomeStrengths(0, order), 0);
    QUV_doubleArray reduced;
    noisy.GetReducedParameters(reduced);
    // N has three outcomes, so the step of 3 moves from one row to the next and each row is filled
    // with a normalised distribution.
    for (int i = 0; i < reduced.GetSize(); i += 3) {
        std::vector<double> row = RandomRow(random, 3);
        for (int k = 0; k < 3; ++k) reduced[i + k] = row[static_cast<size_t>(k)];
    }
    ASSERT_EQ(noisy.SetReducedParameters(reduced), 0);
    std::uniform_real_distribution<double> utility(-100, 100);
    // These values are written straight into the matrix obtained for editing. They are utilities
    // or weights and not probabilities, so they are neither normalised nor kept positive.
    for (int h : {u, u2, m}) {
        QUV_doubleMatrix* values = nullptr;
        ASSERT_EQ(net.GetNode(h)->GetDefinition()->GetDefinitionForEdit(values), 0);
        for (int i = 0; i < values->GetSize(); ++i) values->At(i) = utility(random);
    }
    QUV_doubleArray cost;
    // One cost for each of the three outcomes of A, the cost parent of this node. 1.0 / 3.0 has no
    // finite decimal form, so it comes back equal only if enough digits are written.
    for (double v : {1.5, 0.0, 1.0 / 3.0}) cost.Add(v);
    ASSERT_EQ(net.GetNode(l)->SetCost(cost), 0);

    QUV_node& nodeA = *net.GetNode(a);
    nodeA.GetHeader().SetName(awkward.c_str());
    nodeA.GetHeader().SetComment(" leading blank");
    nodeA.GetHeader().GetScreenInfo().centerX = -12;
    nodeA.GetHeader().GetScreenInfo().color = 0xff00ff;
    nodeA.GetHeader().GetUserProperties().AddProperty("Unit", "m\ts");
    nodeA.GetHeader().GetUserProperties().AddProperty(("Long" + std::string(100, 'p')).c_str(), "wide name");
    nodeA.GetHeader().GetDocumentation().Add("Doc", "doc.html");
    ASSERT_EQ(nodeA.SetSubmodel(inner), 0);
    ASSERT_EQ(net.GetNode(n)->SetSubmodel(outer), 0);
    net.SetTarget(a, true);
    net.SetTarget(n, true);
    nodeA.SetDiagType(QUV_DIAG_FAULT);
    auto& discA = dynamic_cast<QUV_discDef&>(*nodeA.GetDefinition());
    discA.SetFaultOutcome(1, true);
    ASSERT_EQ(discA.SetOutcomeLabel(1, "Worn"), 0);
    discA.SetOutcomeDescription(2, ("description " + awkward).c_str());
    discA.SetOutcomeFix(1, "replace it");
    discA.SetDefaultOutcome(2);
    QUV_documentation outcomeDoc;
    outcomeDoc.Add("state doc", "state.html");
    discA.SetOutcomeDocumentation(2, &outcomeDoc);
    QUV_node& nodeL = *net.GetNode(l);
    nodeL.SetDiagType(QUV_DIAG_OBSERVATION);
    nodeL.SetRanked(1);
    nodeL.SetQuestion("Is it \"long\"?\n");
}

// Nodes are matched by id, because a network read from a file may number its nodes differently.
// Equal node counts plus a match for each id mean that neither side has a node the other lacks.
void ExpectSameNetwork(QUV_network& a, QUV_network& b) {
    ASSERT_EQ(a.GetNumberOfNodes(), b.GetNumberOfNodes());
    for (int h = a.GetFirstNode(); h >= 0; h = a.GetNextNode(h)) {
        const char* id = a.GetNode(h)->GetId();
        int other = b.FindNode(id);
        ASSERT_GE(other, 0) << id;
        const QUV_doubleMatrix* ta = a.GetNode(h)->GetDefinition()->GetParameters();
        const QUV_doubleMatrix* tb = b.GetNode(other)->GetDefinition()->GetParameters();
        ASSERT_EQ(ta == nullptr, tb == nullptr) << id;
        // Nodes without a table are left here, so names are compared for nodes that have one.
        if (!ta) continue;
        ASSERT_EQ(ta->GetSize(), tb->GetSize()) << id;
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would count as
        // different, and a single lost bit in the written number is found.
        EXPECT_EQ(std::memcmp(ta->GetData(), tb->GetData(), sizeof(double) * static_cast<size_t>(ta->GetSize())), 0)
            << id;
        EXPECT_STREQ(a.GetNode(h)->GetHeader().GetName(), b.GetNode(other)->GetHeader().GetName()) << id;
    }
}

TEST(QuvFormat, WriteReadWriteIsByteIdentical) {
    QUV_network net;
    BuildRichNetwork(net);
    std::string first = TempPath("first.quv"), second = TempPath("second.quv");
    ASSERT_EQ(net.WriteFile(first.c_str()), 0) << Log(net);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(first.c_str()), 0);
    // An empty log shows that the reader understood everything the writer put out. Without this
    // check a skipped statement might be missed, since skipping leaves the status at 0.
    EXPECT_EQ(Log(back), "");
    ASSERT_EQ(back.WriteFile(second.c_str()), 0);
    std::string written = ReadAll(first);
    std::string again = ReadAll(second);
    // On failure this prints the position of the first difference and not two whole files. The
    // form of std::mismatch with four iterators also copes with texts of different lengths.
    EXPECT_TRUE(written == again) << "first difference at byte " << std::mismatch(written.begin(), written.end(), again.begin(), again.end()).first - written.begin();
    ExpectSameNetwork(net, back);
    // What the text must carry survived.
    EXPECT_STREQ(back.GetHeader().GetName(), net.GetHeader().GetName());
    EXPECT_STREQ(back.GetHeader().GetComment(), net.GetHeader().GetComment());
    EXPECT_STREQ(back.GetUserProperties().GetValue(0), net.GetUserProperties().GetValue(0));
    QUV_node& a = *back.GetNode(back.FindNode("A"));
    EXPECT_STREQ(a.GetHeader().GetComment(), " leading blank");
    EXPECT_TRUE(a.IsTarget());
    EXPECT_EQ(a.GetHeader().GetScreenInfo().centerX, -12);
    const QUV_submodelTable& table = back.GetSubmodelTable();
    EXPECT_EQ(table.GetParent(table.FindSubmodel("Inner")), table.FindSubmodel("Outer"));
    EXPECT_EQ(table.SlotOf(a.GetSubmodel()), table.SlotOf(table.FindSubmodel("Inner")));
    EXPECT_EQ(table.GetSubmodel(table.FindSubmodel("Inner"))->backgroundColor, 0x123456);
    auto& disc = Disc(back, "A");
    EXPECT_STREQ(disc.GetOutcomeLabel(1), "Worn");
    EXPECT_EQ(disc.GetDefaultOutcome(), 2);
    EXPECT_STREQ(disc.GetOutcomeDescription(2), Disc(net, "A").GetOutcomeDescription(2));
    EXPECT_STREQ(disc.GetOutcomeDocumentation(2)->GetPath(0), "state.html");
    const auto& strengths = static_cast<QUV_noisyMAX&>(Def(back, "N")).GetParentOutcomeStrengths();
    EXPECT_EQ(std::vector<int>(strengths[0].begin(), strengths[0].end()), (std::vector<int>{2, 0, 1}));
    std::string longId = "L" + std::string(120, 'x');
    QUV_node& l = *back.GetNode(back.FindNode(longId.c_str()));
    EXPECT_STREQ(l.GetQuestion(), "Is it \"long\"?\n");
    EXPECT_EQ(l.GetCostParents().GetSize(), 1);
    // Exact equality is meant: the third cost is 1.0 / 3.0 and must survive the text without
    // losing a bit.
    EXPECT_EQ(l.GetCost().ValueAt(2), 1.0 / 3.0);
    // Wrapped quoted lines end in the continuation marker; no line is far past the width except
    // those holding an identifier, which is never broken.
    std::istringstream lines(written);
    std::string line;
    // Counts the lines that end in a backslash and a blank. The length test comes first because
    // size() - 2 would wrap around on a line shorter than two characters and make substr throw.
    int continued = 0;
    while (std::getline(lines, line)) continued += line.size() > 2 && line.substr(line.size() - 2) == "\\ ";
    EXPECT_GT(continued, 3);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST(QuvFormat, AnyNegativeDefaultIsWrittenAsNoDefault) {
    // Every negative default means none; the file must not depend on which one was stored, or a
    // file read back would be written differently.
    QUV_network net;
    ASSERT_GE(net.AddNode(QUV_TYPE_CPT, "A"), 0);
    auto& disc = Disc(net, "A");
    ASSERT_EQ(disc.SetFaultOutcome(1, true), 0);
    ASSERT_EQ(disc.SetDefaultOutcome(-2), 0);
    // The setter keeps -2 as given, so the -1 expected in the file has to come from the writer.
    ASSERT_EQ(disc.GetDefaultOutcome(), -2);
    std::string first = TempPath("negdefault1.quv"), second = TempPath("negdefault2.quv");
    ASSERT_EQ(net.WriteFile(first.c_str()), 0) << Log(net);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(first.c_str()), 0) << Log(back);
    ASSERT_EQ(back.WriteFile(second.c_str()), 0);
    const std::string written = ReadAll(first);
    EXPECT_NE(written.find("DEFAULT_STATE = -1;"), std::string::npos) << written;
    EXPECT_EQ(written, ReadAll(second));
    EXPECT_TRUE(Disc(back, "A").IsFaultOutcome(1));
    // Asks only for a negative value: -2 was stored, the file says -1, and both mean that there is
    // no default.
    EXPECT_LT(Disc(back, "A").GetDefaultOutcome(), 0);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

// The weights and the baseline are compared with ==, so the writer must give enough digits to
// restore each double exactly; -1.0 / 3.0 shows whether it does.
TEST(QuvFormat, CastNodesKeepWeightsAndBaseline) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CAST, "P");
    int c = net.AddNode(QUV_TYPE_CAST, "C");
    ASSERT_EQ(net.AddArc(p, c), 0);
    auto& cast = static_cast<QUV_cast&>(*net.GetNode(c)->GetDefinition());
    QUV_doubleArray positive, negative;
    // C has one parent, so each weight list holds a single entry.
    positive.Add(0.7);
    negative.Add(-1.0 / 3.0);
    ASSERT_EQ(cast.SetPositiveWeights(positive), 0);
    ASSERT_EQ(cast.SetNegativeWeights(negative), 0);
    ASSERT_EQ(cast.SetBaseline(0.123456789012345), 0);
    std::string path = TempPath("cast.quv");
    ASSERT_EQ(net.WriteFile(path.c_str()), 0);
    // A CAST node has fixed outcomes, so they must not appear in the file; the reader has to
    // supply them, as checked at the end of the test.
    EXPECT_EQ(ReadAll(path).find("NAMESTATES"), std::string::npos);
    QUV_network back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back);
    auto& read = static_cast<QUV_cast&>(Def(back, "C"));
    EXPECT_EQ(read.GetPositiveWeights()[0], 0.7);
    EXPECT_EQ(read.GetNegativeWeights()[0], -1.0 / 3.0);
    EXPECT_EQ(read.GetBaseline(), 0.123456789012345);
    // The outcomes of the kind, not those of the table node each block starts from.
    EXPECT_EQ(Outcomes(back, "P"), "True False");
    EXPECT_EQ(Outcomes(back, "C"), "True False");
    std::remove(path.c_str());
}

TEST(QuvFormat, LogicNodesReadWithTheOutcomesOfTheirKind) {
    // Neither kind names its outcomes in the file; a DeMorgan node the writer refuses can still come
    // from elsewhere.
    QUV_network net;
    ASSERT_EQ(ReadText(net, R"(net N
{
 node D { TYPE = DEMORGAN; };
 node K { TYPE = CAST; DEFINITION = { BASELINE = "0.25"; }; };
 node T { TYPE = TRUTHTABLE; };
};
)"),
              0);
    EXPECT_EQ(Log(net), "");
    EXPECT_EQ(Def(net, "D").GetType(), QUV_TYPE_DEMORGAN);
    EXPECT_EQ(Outcomes(net, "D"), "True False");
    EXPECT_EQ(Outcomes(net, "K"), "True False");
    // BASELINE is written as a quoted text, not as a plain list of numbers. 0.25 is exact in
    // binary, so the comparison needs no tolerance.
    EXPECT_EQ(static_cast<QUV_cast&>(Def(net, "K")).GetBaseline(), 0.25);
    // A kind whose outcomes are free keeps those of the block.
    EXPECT_EQ(Outcomes(net, "T"), "State0 State1");
}

TEST(QuvFormat, WriteFailuresAreReported) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    EXPECT_EQ(net.WriteFile("/nonexistent/dir/x.quv"), -103);
    // Wrapping the expected text in std::string compares characters, not addresses. The part after
    // the last colon is the system's own wording for a missing path.
    EXPECT_EQ(net.GetLogger().GetLastMessage(), std::string("OPEN FILE FAILED: /nonexistent/dir/x.quv: No such file or directory"));
    // /dev/full exists only on some systems, so this part is skipped elsewhere.
    if (std::filesystem::exists("/dev/full")) {
        // A device that takes no data: the failed writes show in the result.
        std::string link = TempPath("full.quv");
        // The link gives the device a path that ends in .quv, the ending used for the other files
        // here. Opening it succeeds and the data is refused afterwards, so the writer must check
        // its output as well as the opening of the file.
        std::filesystem::create_symlink("/dev/full", link);
        EXPECT_EQ(net.WriteFile(link.c_str()), -103);
        // Removes the link itself and leaves the device it points to alone.
        std::filesystem::remove(link);
    }
}

}  // namespace
