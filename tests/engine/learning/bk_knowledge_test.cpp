#include "learning/bk_knowledge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
    bk.tierWidths = {300, 200, 100};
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
    EXPECT_EQ((std::vector<int>{320, 160}), empty.tierWidths);
    ASSERT_EQ(1u, empty.variables.size());
    EXPECT_EQ("var0", empty.variables[0].id);
    EXPECT_EQ((std::vector<int>{10, 10, 82, 46}), empty.variables[0].position);
    EXPECT_EQ(std::string(kHeader).substr(0, 14), ReadText(path).substr(0, 14));

    // Arcs by index beyond the named variables (added before any variable, or left by matching) are
    // completed with "var<index>" variables instead of being read past the list; a width never set is
    // written as 160, so the file reads back.
    QUV_bkKnowledge bk;
    bk.variables = {{"A", "", {}}};
    bk.forcedArcs = {{0, 3}};
    bk.tiers = {{2, 2}};
    bk.tierWidths = {0, 0, 50};
    ASSERT_EQ(0, bk.WriteFile(path));
    ASSERT_EQ(4u, bk.variables.size());
    EXPECT_EQ("var3", bk.variables[3].id);
    EXPECT_EQ((std::vector<int>{160, 160, 50}), bk.tierWidths);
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
    EXPECT_EQ((std::vector<int>{0, 0, 7}), bk.tierWidths);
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

}  // namespace
