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

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kHeader = "<?xml version=\"1.0\"?>\n";

struct ReadCase {
    const char* name;
    const char* body;
    const char* message;  // null: reads
};

TEST(BkKnowledge, ReaderMessages) {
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
    };
    const std::string path = TempPath("bk_read.xml");
    for (const ReadCase& c : cases) {
        WriteText(path, std::string(kHeader) + c.body);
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
    EXPECT_EQ("Error at 0, 0: Can't open file " + TempPath("no/such/file.xml"), error);
}

TEST(BkKnowledge, FileRoundTripsVariablesTiersArcsAndComments) {
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "first\nline", {10, 10, 82, 46}}, {"B", "", {}}, {"C", "", {}}, {"D", "tab\there", {5, 6, 7, 8}}};
    bk.tiers = {{1, 1}, {2, 1}, {3, 2}};
    bk.tierWidths = {{0, 300}, {1, 200}, {2, 100}};
    bk.forcedArcs = {{0, 1}, {2, 3}};
    bk.forbiddenArcs = {{0, 1}, {3, 0}};
    bk.arcComments[{0, 1}] = "shared <comment>";
    bk.arcComments[{3, 0}] = "";
    const std::string path = TempPath("bk_round.xml"), again = TempPath("bk_round2.xml");
    ASSERT_EQ(0, bk.WriteFile(path));
    // B and C, unplaced in tier 1, stack from the top of that tier.
    EXPECT_EQ((std::vector<int>{10, 10, 82, 46}), bk.variables[1].position);
    EXPECT_EQ((std::vector<int>{10, 56, 82, 92}), bk.variables[2].position);

    QUV_bkKnowledge read;
    std::string error;
    ASSERT_EQ(0, read.ReadFile(path, &error)) << error;
    EXPECT_EQ(bk.forcedArcs, read.forcedArcs);
    EXPECT_EQ(bk.forbiddenArcs, read.forbiddenArcs);
    EXPECT_EQ(bk.tiers, read.tiers);
    EXPECT_EQ(bk.tierWidths, read.tierWidths);
    EXPECT_EQ(bk.arcComments, read.arcComments);
    ASSERT_EQ(4u, read.variables.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bk.variables[i].id, read.variables[i].id);
        EXPECT_EQ(bk.variables[i].comment, read.variables[i].comment);
        EXPECT_EQ(bk.variables[i].position, read.variables[i].position);
    }
    ASSERT_EQ(0, read.WriteFile(again));
    EXPECT_EQ(ReadText(path), ReadText(again));
}

TEST(BkKnowledge, WriterCompletesWhatIsMissing) {
    QUV_bkKnowledge empty;
    const std::string path = TempPath("bk_empty.xml");
    ASSERT_EQ(0, empty.WriteFile(path));
    EXPECT_EQ((std::map<int, int>{{0, 320}, {1, 160}}), empty.tierWidths);
    ASSERT_EQ(1u, empty.variables.size());
    EXPECT_EQ("var0", empty.variables[0].id);
    EXPECT_EQ((std::vector<int>{10, 10, 82, 46}), empty.variables[0].position);
    EXPECT_EQ(std::string(kHeader).substr(0, 14), ReadText(path).substr(0, 14));

    // Arcs by index beyond the named variables (added before any variable, or left by matching) are
    // completed with "var<index>" variables instead of being read past the list; tiers below the
    // highest one need no width of their own, and a width below 1 is written as 160, so the file reads
    // back.
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "", {}}};
    bk.forcedArcs = {{0, 3}};
    bk.tiers = {{2, 2}};
    bk.tierWidths = {{1, 0}, {2, 50}};
    ASSERT_EQ(0, bk.WriteFile(path));
    ASSERT_EQ(4u, bk.variables.size());
    EXPECT_EQ("var3", bk.variables[3].id);
    EXPECT_EQ((std::map<int, int>{{1, 160}, {2, 50}}), bk.tierWidths);
    QUV_bkKnowledge read;
    std::string error;
    ASSERT_EQ(0, read.ReadFile(path, &error)) << error;
    EXPECT_EQ(bk.forcedArcs, read.forcedArcs);
    EXPECT_EQ(2, read.GetTier(2));

    EXPECT_EQ(-103, bk.WriteFile(TempPath("no/such/dir/bk.xml")));
}

TEST(BkKnowledge, TierIndexTwoAloneLeavesZeroWidths) {
    const std::string path = TempPath("bk_tier2.xml");
    WriteText(path, std::string(kHeader) +
                        "<knowledge version=\"1\"><tier index=\"2\" width=\"7\"/><variable id=\"A\" tier=\"0\" position=\"1 2 3 4\"/></knowledge>");
    QUV_bkKnowledge bk;
    std::string error;
    ASSERT_EQ(0, bk.ReadFile(path, &error)) << error;
    EXPECT_EQ((std::map<int, int>{{2, 7}}), bk.tierWidths);
    EXPECT_TRUE(bk.tiers.empty());
    EXPECT_EQ(0, bk.GetTier(0));
}

TEST(BkKnowledge, MatchDataMapsIdsToColumns) {
    QUV_dataset data;
    for (const char* id : {"x", "B", "A"}) data.AddIntVariable(id);
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "", {}}, {"B", "", {}}, {"Gone", "", {}}};
    bk.forcedArcs = {{0, 1}, {2, 0}};
    bk.forbiddenArcs = {{1, 0}};
    bk.tiers = {{2, 1}, {1, 2}};
    std::string error;
    ASSERT_EQ(0, bk.MatchData(data, &error));
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{2, 1}}), bk.forcedArcs);
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{1, 2}}), bk.forbiddenArcs);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), bk.tiers);
    EXPECT_EQ(3u, bk.variables.size());
    EXPECT_EQ(-1, bk.FindVariable("a"));

    QUV_bkKnowledge none;
    none.variables = {{"Q", "", {}}};
    none.forcedArcs = {{0, 0}};
    EXPECT_EQ(-2, none.MatchData(data, &error));
    EXPECT_EQ("MatchData: there are no matches between dataset and background knowledge.", error);
    EXPECT_EQ(1u, none.forcedArcs.size());

    QUV_bkKnowledge unnamed;
    unnamed.forcedArcs = {{2, 0}};
    ASSERT_EQ(0, unnamed.MatchData(data, &error));
    ASSERT_EQ(3u, unnamed.variables.size());
    EXPECT_EQ("A", unnamed.variables[2].id);
    EXPECT_EQ((std::vector<QUV_bkKnowledge::Arc>{{2, 0}}), unnamed.forcedArcs);
}

TEST(BkKnowledge, AFailedReadLeavesTheKnowledgeAsItWas) {
    const std::string path = TempPath("bk_before.xml");
    WriteText(path, std::string(kHeader) +
                        "<knowledge version=\"1\"><tier index=\"0\" width=\"300\"/><tier index=\"3\" width=\"90\"/>"
                        "<variable id=\"A\" position=\"1 2 3 4\"><comment>first</comment></variable>"
                        "<variable id=\"B\" tier=\"3\" position=\"5 6 7 8\"/><variable id=\"C\" tier=\"1\" position=\"9 9 9 9\"/>"
                        "<force from=\"A\" to=\"B\"><comment>why</comment></force><forbid from=\"C\" to=\"A\"/></knowledge>");
    QUV_bkKnowledge bk;
    std::string error;
    ASSERT_EQ(0, bk.ReadFile(path, &error)) << error;
    const std::string before = DumpKnowledge(bk);
    ASSERT_NE(std::string::npos, before.find("force 0 1"));

    const std::string bad = TempPath("bk_bad.xml");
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
    for (const std::string& unreadable : {TempPath("no/such/file.xml"), ::testing::TempDir()}) {
        EXPECT_EQ(-103, bk.ReadFile(unreadable, &error)) << unreadable;
        EXPECT_EQ(before, DumpKnowledge(bk)) << unreadable;
    }
}

// Tier indices only order the variables; a file may use any of them, and each costs one entry: read,
// written and read again, the knowledge is the same and the file stays as small as the input.
TEST(BkKnowledge, AnyTierIndexReadsAndWritesBackAsItStands) {
    tolva_test::CostGuard guard("BkKnowledge.AnyTierIndex...", 60, 256);
    struct Case {
        const char* name;
        std::string body;
        std::map<int, int> widths;
        std::vector<std::pair<int, int>> tiers;
    };
    const std::string far = "2000000000", top = std::to_string(INT_MAX);
    const Case cases[] = {
        {"tiers 0 and 7",
         "<tier index=\"0\" width=\"320\"/><tier index=\"7\" width=\"90\"/><variable id=\"A\" tier=\"7\" position=\"1 2 3 4\"/>"
         "<variable id=\"B\" position=\"1 2 3 4\"/>",
         {{0, 320}, {7, 90}}, {{0, 7}}},
        {"a far tier alone", "<tier index=\"" + far + "\" width=\"5\"/><variable id=\"A\" tier=\"" + far + "\" position=\"1 2 3 4\"/>",
         {{2000000000, 5}}, {{0, 2000000000}}},
        {"the largest tier", "<tier index=\"" + top + "\" width=\"5\"/><variable id=\"A\" tier=\"" + top + "\" position=\"1 2 3 4\"/>",
         {{INT_MAX, 5}}, {{0, INT_MAX}}},
        {"a variable in a tier below the highest, without a width",
         "<tier index=\"4\" width=\"8\"/><variable id=\"A\" tier=\"2\" position=\"1 2 3 4\"/>", {{4, 8}}, {{0, 2}}},
    };
    const std::string path = TempPath("bk_tiers.xml"), again = TempPath("bk_tiers2.xml");
    for (const Case& c : cases) {
        WriteText(path, std::string(kHeader) + "<knowledge version=\"1\">" + c.body + "</knowledge>");
        QUV_bkKnowledge bk;
        std::string error;
        ASSERT_EQ(0, bk.ReadFile(path, &error)) << c.name << ": " << error;
        EXPECT_EQ(c.widths, bk.tierWidths) << c.name;
        EXPECT_EQ(c.tiers, bk.tiers) << c.name;
        const std::string read = DumpKnowledge(bk);
        ASSERT_EQ(0, bk.WriteFile(again)) << c.name;
        EXPECT_EQ(read, DumpKnowledge(bk)) << c.name << ": the file needed no completion";
        EXPECT_LT(ReadText(again).size(), 400u) << c.name;
        QUV_bkKnowledge back;
        ASSERT_EQ(0, back.ReadFile(again, &error)) << c.name << ": " << error;
        EXPECT_EQ(read, DumpKnowledge(back)) << c.name;
        ASSERT_EQ(0, back.WriteFile(path)) << c.name;
        EXPECT_EQ(ReadText(again), ReadText(path)) << c.name;
    }

    // The writer's completion adds tier 0, the tiers in use and the one past the highest, not every
    // tier between them.
    QUV_bkKnowledge set;
    set.variables = {{"A", "", {}}, {"B", "", {}}, {"C", "", {}}};
    set.tiers = {{1, 50000000}, {2, INT_MAX}};
    ASSERT_EQ(0, set.WriteFile(path));
    EXPECT_EQ((std::map<int, int>{{0, 320}, {50000000, 160}, {INT_MAX, 160}}), set.tierWidths);
    EXPECT_LT(ReadText(path).size(), 600u);
    QUV_bkKnowledge back;
    std::string error;
    ASSERT_EQ(0, back.ReadFile(path, &error)) << error;
    EXPECT_EQ(DumpKnowledge(set), DumpKnowledge(back));
    set.tiers = {{1, 6}};
    set.tierWidths = {{0, 320}, {2, 160}};
    ASSERT_EQ(0, set.WriteFile(path));
    EXPECT_EQ((std::map<int, int>{{0, 320}, {2, 160}, {6, 160}, {7, 160}}), set.tierWidths);
}

}  // namespace
