/*
 * Checks how a QUV_bkKnowledge is read from XML, written back and matched to the columns of a data
 * set. Tests either write XML text and read it, or build the fields in memory and write them, then
 * compare fields, error texts, file contents or a DumpKnowledge string of the whole object.
 * WriteFile also completes the object it writes, filling in names, positions and widths, so
 * comparisons with a file read back are made after the write. Refused reads and failed file access
 * give -103, and knowledge that cannot be written gives -2 with the object left unchanged.
 */
#include "learning/bk_knowledge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cost_guard.h"
#include "learning/bk_knowledge_dump.h"
#include "learning/dataset.h"

namespace {

// Appends the name directly, since TempDir ends in a separator. The directories inside a name are
// not created, which is how tests get a path that cannot be opened.
std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next line reads it. An earlier file of that name is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened gives an empty string, the same as an empty file, so comparing two
// texts proves something only after the writes have been checked.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kHeader = "<?xml version=\"1.0\"?>\n";

// Two variables, A and B, after a tier; the arcs follow.
#define AB_VARIABLES                                                                                    \
    "<knowledge version=\"1\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3 4\"/>" \
    "<variable id=\"B\" position=\"1 2 3 4\"/>"

// The body is appended to kHeader to make the file. The test of failed reads uses this type too,
// but ignores the message there and expects every case to fail.
struct ReadCase {
    const char* name;
    const char* body;
    const char* message;  // null: reads
};

TEST(BkKnowledge, ReaderMessages) {
    // Columns in the expected messages count from 0 and point at the start of the element. The
    // opening tag with version "1" is 23 characters long, the tier element 27 and the variable
    // element 37, so the tier stands at 23, the first variable at 50 and the element after it at
    // 87. With version "1.0" the opening tag has 25. The spellings 1, 1.0 and 1.00 are all
    // accepted, so the version is not tied to one exact text.
    const ReadCase cases[] = {
        {"version 2", "<knowledge version=\"2\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         "Error at 2, 0: Invalid version attribute '2', expected '1.0'"},
        {"version 1.00", "<knowledge version=\"1.00\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         nullptr},
        {"no tier", "<knowledge version=\"1.0\"><variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         "Error at 2, 25: Invalid tier index specified for 'A'"},
        {"undeclared arc end",
         "<knowledge version=\"1\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3 4\"/>"
         "<force from=\"A\" to=\"Z\"/></knowledge>",
         "Error at 2, 87: Invalid arc: 'A' -> 'Z'"},
        {"duplicate id",
         "<knowledge version=\"1\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3 4\"/>"
         "<variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         "Error at 2, 87: Duplicated variable id: 'A'"},
        {"short position", "<knowledge version=\"1\"><tier index=\"0\" width=\"5\"/><variable id=\"A\" position=\"1 2 3\"/></knowledge>",
         "Error at 2, 50: Invalid variable position specified for 'A'"},
        {"zero width", "<knowledge version=\"1\"><tier index=\"0\" width=\"0\"/><variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         "Error at 2, 23: Invalid tier width"},
        {"negative tier index", "<knowledge version=\"1\"><tier index=\"-1\" width=\"3\"/><variable id=\"A\" position=\"1 2 3 4\"/></knowledge>",
         "Error at 2, 23: Invalid tier index"},
        {"unknown element", "<knowledge version=\"1\"><tier index=\"0\" width=\"3\"/><bogus/></knowledge>", "Error at 2, 50: Unknown element 'bogus' in 'knowledge'"},
        {"forbidden arcs twice, both ways and looping",
         AB_VARIABLES "<forbid from=\"A\" to=\"B\"/><forbid from=\"A\" to=\"B\"/><forbid from=\"B\" to=\"A\"/>"
             "<forbid from=\"B\" to=\"B\"/><force from=\"A\" to=\"B\"/></knowledge>",
         nullptr},
    };
    const std::string path = TempPath("bk_read.xml");
    for (const ReadCase& c : cases) {
        WriteText(path, std::string(kHeader) + c.body);
        // A fresh object per case, so that ids from the case before cannot clash with the new
        // ones.
        QUV_bkKnowledge bk;
        std::string error;
        const int status = bk.ReadFile(path, &error);
        if (!c.message) {
            EXPECT_EQ(0, status) << c.name << ": " << error;
        } else {
            EXPECT_EQ(-103, status) << c.name;
            EXPECT_EQ(c.message, error) << c.name;
        }
    }
    QUV_bkKnowledge bk;
    std::string error;
    EXPECT_EQ(-103, bk.ReadFile(TempPath("no/such/file.xml"), &error));
    // Nothing has been parsed when the open fails, so the position is 0, 0 and the system's own
    // reason follows the path.
    EXPECT_EQ("Error at 0, 0: Can't open file " + TempPath("no/such/file.xml") + ": No such file or directory", error);
}

TEST(BkKnowledge, FileRoundTripsVariablesTiersArcsAndComments) {
    QUV_bkKnowledge bk;
    // The line break and the tab are there because an XML reader may turn them into plain spaces
    // unless the writer protects them. A and D have a place already; B and C get theirs from the
    // writer.
    bk.variables = {{"A", "first\nline", {10, 10, 82, 46}}, {"B", "", {}}, {"C", "", {}}, {"D", "tab\there", {5, 6, 7, 8}}};
    bk.tiers = {{1, 1}, {2, 1}, {3, 2}};
    bk.tierWidths = {{0, 300}, {1, 200}, {2, 100}};
    bk.forcedArcs = {{0, 1}, {2, 3}};
    // Arc 0 to 1 is both forced and forbidden. Comments are keyed by the arc alone, so both
    // entries share one comment, and the file must not bring back two different ones.
    bk.forbiddenArcs = {{0, 1}, {3, 0}};
    bk.arcComments[{0, 1}] = "shared <comment>";
    // An empty comment is still an entry of the map, and the comparison of arcComments below
    // requires it to survive the file.
    bk.arcComments[{3, 0}] = "";
    const std::string path = TempPath("bk_round.xml"), again = TempPath("bk_round2.xml");
    // A null error pointer is accepted. The call also stores the positions it works out in bk, and
    // the checks that follow depend on that.
    ASSERT_EQ(0, bk.WriteFile(path, nullptr));
    // B and C, unplaced in tier 1, stack from the top of that tier.
    EXPECT_EQ((std::vector<int>{10, 10, 82, 46}), bk.variables[1].position);
    // A new rectangle is 72 wide and 36 high and starts 10 below the one above: B ends at 46, so C
    // runs from 56 to 92.
    EXPECT_EQ((std::vector<int>{10, 56, 82, 92}), bk.variables[2].position);

    QUV_bkKnowledge read;
    std::string error;
    ASSERT_EQ(0, read.ReadFile(path, &error)) << error;
    EXPECT_EQ(bk.forcedArcs, read.forcedArcs);
    EXPECT_EQ(bk.forbiddenArcs, read.forbiddenArcs);
    // A has no entry in tiers and must not gain one by being read back, so the file has to keep
    // "no tier given" apart from "tier 0".
    EXPECT_EQ(bk.tiers, read.tiers);
    EXPECT_EQ(bk.tierWidths, read.tierWidths);
    EXPECT_EQ(bk.arcComments, read.arcComments);
    ASSERT_EQ(4u, read.variables.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bk.variables[i].id, read.variables[i].id);
        EXPECT_EQ(bk.variables[i].comment, read.variables[i].comment);
        EXPECT_EQ(bk.variables[i].position, read.variables[i].position);
    }
    // Writing what was read must give the same text, which also catches differences the field
    // comparisons could miss, such as the order of elements.
    ASSERT_EQ(0, read.WriteFile(again, nullptr));
    EXPECT_EQ(ReadText(path), ReadText(again));
}

TEST(BkKnowledge, WriterCompletesWhatIsMissing) {
    // Empty knowledge still makes a file with one variable and two tiers, and the object itself
    // receives what was added.
    QUV_bkKnowledge empty;
    const std::string path = TempPath("bk_empty.xml");
    ASSERT_EQ(0, empty.WriteFile(path, nullptr));
    EXPECT_EQ((std::map<int, int>{{0, 320}, {1, 160}}), empty.tierWidths);
    ASSERT_EQ(1u, empty.variables.size());
    EXPECT_EQ("var0", empty.variables[0].id);
    EXPECT_EQ((std::vector<int>{10, 10, 82, 46}), empty.variables[0].position);
    // The first 14 characters are the XML declaration up to the equals sign after version, so the
    // rest of that line is left open.
    EXPECT_EQ(std::string(kHeader).substr(0, 14), ReadText(path).substr(0, 14));

    // Arcs by index beyond the named variables (added before any variable, or left by matching) are
    // completed with "var<index>" variables instead of being read past the list; every tier gets a
    // width, and a width below 1 is written as 160 (320 for tier 0), so the file reads back.
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "", {}}};
    // Index 3 is three past the single named variable, so the list has to grow to four, with var1,
    // var2 and var3 added at their own indices.
    bk.forcedArcs = {{0, 3}};
    bk.tiers = {{2, 2}};
    // Tier 0 has no width and gets 320, the 0 of tier 1 is replaced by 160, and the 50 of tier 2
    // stays.
    bk.tierWidths = {{1, 0}, {2, 50}};
    ASSERT_EQ(0, bk.WriteFile(path, nullptr));
    ASSERT_EQ(4u, bk.variables.size());
    EXPECT_EQ("var3", bk.variables[3].id);
    EXPECT_EQ((std::map<int, int>{{0, 320}, {1, 160}, {2, 50}}), bk.tierWidths);
    QUV_bkKnowledge read;
    std::string error;
    ASSERT_EQ(0, read.ReadFile(path, &error)) << error;
    EXPECT_EQ(bk.forcedArcs, read.forcedArcs);
    EXPECT_EQ(2, read.GetTier(2));

}

TEST(BkKnowledge, WriteFailuresSayWhy) {
    QUV_bkKnowledge bk;
    std::string error;
    const std::string missing = TempPath("no/such/dir/bk.xml");
    EXPECT_EQ(-103, bk.WriteFile(missing, &error));
    EXPECT_EQ("Can't open file " + missing + ": No such file or directory", error);
    // /dev/full opens, and refuses the bytes when they are flushed.
    if (std::FILE* full = std::fopen("/dev/full", "w")) {
        std::fclose(full);
        EXPECT_EQ(-103, bk.WriteFile("/dev/full", &error));
        // The text differs from the failed open above: here the open succeeds, and the writer has
        // to notice the failure when the bytes go out.
        EXPECT_EQ("Can't write file /dev/full", error);
    }
}

TEST(BkKnowledge, TierIndexTwoAloneLeavesZeroWidths) {
    const std::string path = TempPath("bk_tier2.xml");
    // Tier 0 has no element of its own, yet the variable may name it, as a higher tier is
    // declared.
    WriteText(path, std::string(kHeader) +
                        "<knowledge version=\"1\"><tier index=\"2\" width=\"7\"/><variable id=\"A\" tier=\"0\" position=\"1 2 3 4\"/></knowledge>");
    QUV_bkKnowledge bk;
    std::string error;
    ASSERT_EQ(0, bk.ReadFile(path, &error)) << error;
    // The reader keeps the declared widths and nothing else, so tiers 0 and 1 have no entry.
    // Filling gaps is left to the writer.
    EXPECT_EQ((std::map<int, int>{{2, 7}}), bk.tierWidths);
    // A tier the file gives, 0 included, is the variable's own.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), bk.tiers);
    EXPECT_EQ(0, bk.GetTier(0));
}

TEST(BkKnowledge, MatchDataMapsIdsToColumns) {
    QUV_dataset data;
    // Columns are x = 0, B = 1 and A = 2, deliberately in another order than the variables below,
    // so an index that is not translated shows up.
    for (const char* id : {"x", "B", "A"}) data.AddIntVariable(id);
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "", {}}, {"B", "", {}}, {"Gone", "", {}}};
    // With A at column 2 and B at column 1, the arc 0 to 1 becomes 2 to 1. The arc 2 to 0 starts
    // at Gone, which has no column, and is dropped; so is Gone's tier in the list below.
    bk.forcedArcs = {{0, 1}, {2, 0}};
    bk.forbiddenArcs = {{1, 0}};
    bk.tiers = {{2, 1}, {1, 2}};
    std::string error;
    ASSERT_EQ(0, bk.MatchData(data, &error));
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{2, 1}}), bk.forcedArcs);
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{1, 2}}), bk.forbiddenArcs);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), bk.tiers);
    EXPECT_EQ(3u, bk.variables.size());
    // The lookup distinguishes case: there is an "A" but no "a".
    EXPECT_EQ(-1, bk.FindVariable("a"));

    QUV_bkKnowledge none;
    none.variables = {{"Q", "", {}}};
    none.forcedArcs = {{0, 0}};
    EXPECT_EQ(-2, none.MatchData(data, &error));
    EXPECT_EQ("MatchData: there are no matches between dataset and background knowledge.", error);
    // When no id matches, the call fails and the arc is still there; nothing is dropped on the way
    // to the error.
    EXPECT_EQ(1u, none.forcedArcs.size());

    // With no variables listed there are no ids to match by. The arc indices are then taken as
    // columns as they stand, and the names are filled in from the data set, so index 2 becomes
    // "A".
    QUV_bkKnowledge unnamed;
    unnamed.forcedArcs = {{2, 0}};
    ASSERT_EQ(0, unnamed.MatchData(data, &error));
    ASSERT_EQ(3u, unnamed.variables.size());
    EXPECT_EQ("A", unnamed.variables[2].id);
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{2, 0}}), unnamed.forcedArcs);
}

TEST(BkKnowledge, AFailedReadLeavesTheKnowledgeAsItWas) {
    const std::string path = TempPath("bk_before.xml");
    // The starting knowledge has widths, tiers, both kinds of arc and comments, so a failed read
    // that clears or overwrites one of these changes the dump.
    WriteText(path, std::string(kHeader) +
                        "<knowledge version=\"1\"><tier index=\"0\" width=\"300\"/><tier index=\"3\" width=\"90\"/>"
                        "<variable id=\"A\" position=\"1 2 3 4\"><comment>first</comment></variable>"
                        "<variable id=\"B\" tier=\"3\" position=\"5 6 7 8\"/><variable id=\"C\" tier=\"1\" position=\"9 9 9 9\"/>"
                        "<force from=\"A\" to=\"B\"><comment>why</comment></force><forbid from=\"C\" to=\"A\"/></knowledge>");
    QUV_bkKnowledge bk;
    std::string error;
    ASSERT_EQ(0, bk.ReadFile(path, &error)) << error;
    const std::string before = DumpKnowledge(bk);
    // Makes sure the dump holds real content; two empty dumps would also compare equal below.
    ASSERT_NE(std::string::npos, before.find("force 0 1"));

    const std::string bad = TempPath("bk_bad.xml");
    // A well-formed beginning that declares a tier and a variable. The reader meets the problem
    // after it has accepted something, which is when a half-filled object could be left behind.
    const std::string q = "<knowledge version=\"1\"><tier index=\"0\" width=\"5\"/><variable id=\"Q\" position=\"1 2 3 4\"/>";
    const ReadCase cases[] = {
        {"arc to an unknown variable after a good one", "<force from=\"Q\" to=\"Q\"/><force from=\"Q\" to=\"Z\"/></knowledge>", nullptr},
        {"tier width 0 after a variable", "<tier index=\"1\" width=\"0\"/></knowledge>", nullptr},
        {"file cut short", "<forbid from=\"Q\" to=\"Q\"", nullptr},
        {"unknown element", "<bogus/></knowledge>", nullptr},
    };
    for (const ReadCase& c : cases) {
        WriteText(bad, std::string(kHeader) + q + c.body);
        EXPECT_EQ(-103, bk.ReadFile(bad, &error)) << c.name;
        EXPECT_EQ(before, DumpKnowledge(bk)) << c.name;
    }
    // The two paths fail at the file itself: one does not exist and the other is a directory.
    for (const std::string& unreadable : {TempPath("no/such/file.xml"), ::testing::TempDir()}) {
        EXPECT_EQ(-103, bk.ReadFile(unreadable, &error)) << unreadable;
        EXPECT_EQ(before, DumpKnowledge(bk)) << unreadable;
    }
}

// A tier past what the writer writes is refused when the file is read, cheaply (nothing is allocated
// per index), so that every knowledge read can be saved again; one built in memory is refused when it
// is written, and the refusal changes nothing.
TEST(BkKnowledge, AFarTierIsRefusedCheaplyWhenReadAndWhenWritten) {
    tolva_test::CostGuard guard("BkKnowledge.AFarTier...", 256);
    // One knowledge in two forms: body is its XML, and widths and tiers are the same content as
    // fields. The read refusal is a part of the expected message, the write refusal the whole of
    // it.
    struct Case {
        const char* name;
        std::string body;
        std::map<int, int> widths;
        std::vector<std::pair<int, int>> tiers;
        const char* readRefusal;
        const char* writeRefusal;
    };
    const std::string far = "2000000000", top = std::to_string(INT_MAX);
    // A width may be given for index 100000, but a variable may sit in tier 99999 at most, because
    // the writer adds a width for one tier past the highest one in use. The last case lies exactly
    // between the two limits: its width is allowed and its variable is not.
    const Case cases[] = {
        {"a far tier alone", "<tier index=\"" + far + "\" width=\"5\"/><variable id=\"A\" tier=\"" + far + "\" position=\"1 2 3 4\"/>",
         {{2000000000, 5}}, {{0, 2000000000}}, "Invalid tier index 2000000000: tiers are numbered up to 100000",
         "Invalid tier 2000000000 of variable 0: the writer writes every tier up to the highest one, and tiers up to 99999 only"},
        {"the largest tier", "<tier index=\"" + top + "\" width=\"5\"/><variable id=\"A\" tier=\"" + top + "\" position=\"1 2 3 4\"/>",
         {{INT_MAX, 5}}, {{0, INT_MAX}}, "Invalid tier index 2147483647: tiers are numbered up to 100000",
         "Invalid tier 2147483647 of variable 0: the writer writes every tier up to the highest one, and tiers up to 99999 only"},
        {"a far width, the variable in tier 0", "<tier index=\"" + far + "\" width=\"5\"/><variable id=\"A\" tier=\"0\" position=\"1 2 3 4\"/>",
         {{2000000000, 5}}, {}, "Invalid tier index 2000000000: tiers are numbered up to 100000",
         "Invalid tier index 2000000000: the writer writes every tier up to the highest one, and tier indices up to 100000 only"},
        {"a variable in the highest tier the writer writes a width for",
         "<tier index=\"100000\" width=\"5\"/><variable id=\"A\" tier=\"100000\" position=\"1 2 3 4\"/>",
         {{100000, 5}}, {{0, 100000}}, "Invalid tier index specified for 'A': the tiers of variables are numbered up to 99999",
         "Invalid tier 100000 of variable 0: the writer writes every tier up to the highest one, and tiers up to 99999 only"},
    };
    const std::string path = TempPath("bk_tiers.xml"), again = TempPath("bk_tiers2.xml");
    for (const Case& c : cases) {
        const std::string text = std::string(kHeader) + "<knowledge version=\"1\">" + c.body + "</knowledge>";
        // Keeps the inputs tiny, so a large cost can come from the tier number alone and not from
        // the size of the file.
        ASSERT_LT(text.size(), 200u) << c.name;
        WriteText(path, text);
        QUV_bkKnowledge bk;
        std::string error;
        ASSERT_EQ(-103, bk.ReadFile(path, &error)) << c.name;
        // Searches for the text instead of comparing whole strings, since the reader puts a
        // position in front that this test does not pin down.
        EXPECT_NE(error.find(c.readRefusal), std::string::npos) << c.name << ": " << error;
        // The same knowledge built in memory, as the binding may hold it.
        QUV_bkKnowledge built;
        built.variables.push_back({"A", "", {1, 2, 3, 4}});
        built.tierWidths = c.widths;
        built.tiers = c.tiers;
        const std::string before = DumpKnowledge(built);
        // Removes what an earlier case or run may have left, so that failing to open the file
        // further down proves the refused write did not create it.
        std::remove(again.c_str());
        EXPECT_EQ(-2, built.WriteFile(again, &error)) << c.name;
        EXPECT_EQ(c.writeRefusal, error) << c.name;
        EXPECT_EQ(before, DumpKnowledge(built)) << c.name << ": a refused write changes nothing";
        EXPECT_EQ(nullptr, std::fopen(again.c_str(), "r")) << c.name << ": no file is created";
    }
    // The highest tiers the writer writes read back.
    WriteText(path, std::string(kHeader) + "<knowledge version=\"1\"><tier index=\"100000\" width=\"5\"/>"
                                           "<variable id=\"A\" tier=\"99999\" position=\"1 2 3 4\"/></knowledge>");
    QUV_bkKnowledge bk;
    std::string error;
    ASSERT_EQ(0, bk.ReadFile(path, &error)) << error;
    // Both limits are met here at once, width index 100000 and variable tier 99999, and the read
    // succeeds.
    EXPECT_EQ(bk.tiers, (std::vector<std::pair<int, int>>{{0, 99999}}));
}

// The writer writes every tier from 0 up to the highest one in use, tier 0 320 wide and the others 160
// unless they have a width, and the file reads back as the knowledge it was written from.
TEST(BkKnowledge, EveryTierIsWrittenAndReadsBack) {
    // The written map holds the widths expected after the write; an empty map means they are not
    // compared, which spares the last case from listing about a hundred thousand entries.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> tiers;
        std::map<int, int> widths;
        std::map<int, int> written;
    };
    // Widths run up to the highest declared index when no variable sits above it, otherwise one
    // past the highest tier in use. Tiers 1 and 3 with nothing declared give 0 to 4, tier 5 over a
    // declared 2 gives 0 to 6, and tier 2 under a declared 4 stops at 4. With neither, tier 0
    // counts as in use, which gives 0 and 1.
    const Case cases[] = {
        {"tiers 1 and 3", {{0, 1}, {1, 3}}, {}, {{0, 320}, {1, 160}, {2, 160}, {3, 160}, {4, 160}}},
        {"no tier at all", {}, {}, {{0, 320}, {1, 160}}},
        {"only a far width declared", {}, {{2, 70}}, {{0, 320}, {1, 160}, {2, 70}}},
        {"a tier past the declared ones", {{1, 5}}, {{0, 300}, {2, 100}},
         {{0, 300}, {1, 160}, {2, 100}, {3, 160}, {4, 160}, {5, 160}, {6, 160}}},
        {"a tier below the declared ones", {{0, 2}}, {{4, 8}}, {{0, 320}, {1, 160}, {2, 160}, {3, 160}, {4, 8}}},
        {"a negative width and a zero", {{0, 1}}, {{0, -5}, {1, 0}}, {{0, 320}, {1, 160}}},
        {"the highest tier written", {{0, QUV_bkKnowledge::kWriteBound - 1}}, {}, {}},
    };
    const std::string path = TempPath("bk_every_tier.xml"), again = TempPath("bk_every_tier2.xml");
    for (const Case& c : cases) {
        QUV_bkKnowledge bk;
        bk.variables = {{"A", "", {}}, {"B", "", {}}};
        bk.tiers = c.tiers;
        bk.tierWidths = c.widths;
        std::string error;
        ASSERT_EQ(0, bk.WriteFile(path, &error)) << c.name << ": " << error;
        if (!c.written.empty()) {
            EXPECT_EQ(c.written, bk.tierWidths) << c.name;
        }
        // The keys are distinct, so a count equal to the highest one plus 1 means that there is no
        // gap from 0 upward. This also covers the case whose widths are not listed.
        EXPECT_EQ(static_cast<size_t>(bk.tierWidths.rbegin()->first + 1), bk.tierWidths.size()) << c.name;
        QUV_bkKnowledge back;
        ASSERT_EQ(0, back.ReadFile(path, &error)) << c.name << ": " << error;
        // The dumps match because WriteFile has already put the names, positions and widths it
        // added into bk; a copy taken before the write would differ.
        EXPECT_EQ(DumpKnowledge(bk), DumpKnowledge(back)) << c.name;
        ASSERT_EQ(0, back.WriteFile(again, &error)) << c.name;
        EXPECT_EQ(ReadText(path), ReadText(again)) << c.name;
    }
}

// Whatever the reader would refuse, or the writer cannot hold, is refused with -2 before the file is
// opened, and the knowledge and an earlier file stay as they were. Far indices are refused without
// allocating for them.
TEST(BkKnowledge, TheWriterRefusesAKnowledgeItsFileCouldNotHold) {
    using Arcs = std::vector<QUV_bkKnowledge::Arc>;
    using Tiers = std::vector<std::pair<int, int>>;
    // The field named is how many variables have an id. Arcs and tiers may point beyond them, and
    // that is what the later cases are about.
    struct Case {
        const char* name;
        int named;  // variables A0, A1, ...
        Arcs forced, forbidden;
        Tiers tiers;
        std::map<int, int> widths;
        const char* refusal;
    };
    const int bound = QUV_bkKnowledge::kWriteBound;
    // The cases sit on the limits: variable tier 100000 against the allowed 99999, width index
    // 100001 against 100000, variable index 100000 against 99999, and -1 against 0. INT_MIN and
    // INT_MAX are included because a check that subtracts or adds one before comparing would
    // overflow on them.
    const Case cases[] = {
        {"a negative tier", 2, {}, {}, {{1, -1}}, {}, "Invalid tier -1 of variable 1: the file numbers tiers from 0"},
        {"the lowest tier", 1, {}, {}, {{0, INT_MIN}}, {}, "Invalid tier -2147483648 of variable 0: the file numbers tiers from 0"},
        {"a tier at the bound", 1, {}, {}, {{0, bound}}, {},
         "Invalid tier 100000 of variable 0: the writer writes every tier up to the highest one, and tiers up to 99999 only"},
        {"a width past the bound", 1, {}, {}, {}, {{bound + 1, 5}},
         "Invalid tier index 100001: the writer writes every tier up to the highest one, and tier indices up to 100000 only"},
        {"a negative width index", 1, {}, {}, {}, {{-1, 5}, {0, 5}}, "Invalid tier index -1: the file numbers tiers from 0"},
        {"a forced arc to the largest index", 0, {{INT_MAX, 0}}, {}, {}, {},
         "Invalid variable index 2147483647 in a forced arc: the writer names variables beyond the named ones up to index 99999"},
        {"a forced arc from the bound", 3, {{0, bound}}, {}, {}, {},
         "Invalid variable index 100000 in a forced arc: the writer names variables beyond the named ones up to index 99999"},
        {"a forbidden arc at the bound", 0, {}, {{bound, 1}}, {}, {},
         "Invalid variable index 100000 in a forbidden arc: the writer names variables beyond the named ones up to index 99999"},
        {"a tier of a variable at the bound", 0, {}, {}, {{bound, 1}}, {},
         "Invalid variable index 100000 in a tier: the writer names variables beyond the named ones up to index 99999"},
    };
    const std::string path = TempPath("bk_refused.xml");
    {
        // Far indices are refused before anything is made for them: the budget is a small part of
        // what inventing variables up to the largest index would take.
        tolva_test::CostGuard guard("BkKnowledge.TheWriterRefuses...", 64);
        for (const Case& c : cases) {
            QUV_bkKnowledge bk;
            for (int i = 0; i < c.named; ++i) bk.variables.push_back({"A" + std::to_string(i), "", {}});
            bk.forcedArcs = c.forced;
            bk.forbiddenArcs = c.forbidden;
            bk.tiers = c.tiers;
            bk.tierWidths = c.widths;
            const std::string before = DumpKnowledge(bk);
            // Opening a file for writing normally empties it, so finding "earlier" again
            // afterwards shows that the refusal came before the open.
            WriteText(path, "earlier");
            std::string error;
            EXPECT_EQ(-2, bk.WriteFile(path, &error)) << c.name;
            EXPECT_EQ(c.refusal, error) << c.name;
            EXPECT_EQ(before, DumpKnowledge(bk)) << c.name;
            EXPECT_EQ("earlier", ReadText(path)) << c.name;
        }
    }

    // Up to the bound, indices beyond the named variables are named by the writer; forbidden arcs may
    // repeat, run both ways or lead to their own variable, as the setter allows.
    QUV_bkKnowledge bk;
    // The largest index that is still accepted, 99999. Every index below it needs a name as well,
    // so the list grows to 100000 variables, ending in var99999.
    bk.forcedArcs = {{bound - 1, 0}};
    bk.forbiddenArcs = {{0, 1}, {0, 1}, {1, 0}, {2, 2}};
    std::string error;
    ASSERT_EQ(0, bk.WriteFile(path, &error)) << error;
    ASSERT_EQ(static_cast<size_t>(bound), bk.variables.size());
    EXPECT_EQ("var99999", bk.variables.back().id);
    QUV_bkKnowledge back;
    ASSERT_EQ(0, back.ReadFile(path, &error)) << error;
    // The dump takes in all the invented names and positions, so this checks that they survive the
    // file too.
    EXPECT_EQ(DumpKnowledge(bk), DumpKnowledge(back));
}

// Arcs are read and written as they stand: a forced or forbidden arc given twice, from a variable to
// itself, or against another arc, in the order given. What the learners make of them is theirs.
TEST(BkKnowledge, RepeatedLoopingAndOpposedArcsReadAndWriteAsTheyStand) {
    using Arcs = std::vector<QUV_bkKnowledge::Arc>;
    // The arcs refer to three variables, A, B and C, with indices 0 to 2.
    struct Case {
        const char* name;
        Arcs forced, forbidden;
    };
    const Case cases[] = {
        {"a forced arc twice", {{0, 1}, {2, 1}, {0, 1}}, {}},
        {"a forced self-arc", {{0, 1}, {2, 2}}, {}},
        {"forced arcs both ways", {{0, 1}, {2, 0}, {1, 0}}, {}},
        {"all of them, forbidden ones too", {{1, 1}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {0, 1}, {1, 0}, {2, 2}}},
    };
    const std::string path = TempPath("bk_as_they_stand.xml"), again = TempPath("bk_as_they_stand2.xml");
    for (const Case& c : cases) {
        QUV_bkKnowledge bk;
        bk.variables = {{"A", "", {}}, {"B", "", {}}, {"C", "", {}}};
        bk.forcedArcs = c.forced;
        bk.forbiddenArcs = c.forbidden;
        // The comment goes on the last forced arc, which in two cases stands in the list twice and
        // in one is the reverse of another. The map has one entry per directed arc, so reading
        // must give back that single comment on the same direction.
        bk.arcComments[c.forced.back()] = "why";
        std::string error;
        ASSERT_EQ(0, bk.WriteFile(path, &error)) << c.name << ": " << error;
        QUV_bkKnowledge back;
        ASSERT_EQ(0, back.ReadFile(path, &error)) << c.name << ": " << error;
        // These are vectors, so the comparison covers order and repeats; a reader that sorted the
        // arcs or dropped doubles would fail here.
        EXPECT_EQ(c.forced, back.forcedArcs) << c.name;
        EXPECT_EQ(c.forbidden, back.forbiddenArcs) << c.name;
        EXPECT_EQ(DumpKnowledge(bk), DumpKnowledge(back)) << c.name;
        ASSERT_EQ(0, back.WriteFile(again, &error)) << c.name << ": " << error;
        EXPECT_EQ(ReadText(path), ReadText(again)) << c.name;
    }
}

// Unplaced variables stack below the lowest rectangle of their own tier, in index order, also when
// there are many of them.
TEST(BkKnowledge, UnplacedVariablesStackWithinTheirTier) {
    QUV_bkKnowledge bk;
    // Only B has a place, with its lower edge at 100, far below where a first rectangle would end.
    bk.variables = {{"A", "", {}}, {"B", "", {1, 2, 3, 100}}, {"C", "", {}}, {"D", "", {}}, {"E", "", {}}, {"F", "", {}}};
    // The entries are out of index order on purpose: D comes after E here. B and F have no entry
    // and are placed as in tier 0.
    bk.tiers = {{0, 1}, {2, 1}, {4, 2}, {3, 0}, {2, 5}};  // C's first entry counts
    const std::string path = TempPath("bk_stack.xml");
    std::string error;
    ASSERT_EQ(0, bk.WriteFile(path, &error)) << error;
    // Tier 1 holds A and C, at 10 and then 46 + 10 = 56. Tier 0 holds B, D and F: D starts at 100
    // + 10 = 110 and ends at 146, so F starts at 156. E is alone in tier 2 and starts at 10 again.
    const std::vector<std::vector<int>> expected = {
        {10, 10, 82, 46}, {1, 2, 3, 100}, {10, 56, 82, 92}, {10, 110, 82, 146}, {10, 10, 82, 46}, {10, 156, 82, 192}};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], bk.variables[i].position) << i;
    EXPECT_EQ(1, bk.GetTier(2));
    // The file must carry the tier that GetTier reports, 1, and not the 5 from the later entry.
    EXPECT_NE(std::string::npos, ReadText(path).find("<variable id=\"C\" tier=\"1\""));
}

}  // namespace
