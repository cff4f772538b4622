/*
 * Reads small XMLBIF documents into a network and checks the nodes, tables, positions and log
 * entries that result. Doc and Variable assemble the documents, so a test spells out little more
 * than the part it is about. Accepted input returns 0 even when warnings are logged, whereas a
 * refused document returns -103 and logs the reason. Two further tests cover files that cannot be
 * written and the splitting of property text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "foreign_files.h"
#include "formats/xmlbif_speaker.h"

namespace {

// The body goes in unchanged and in the given order, which matters because definitions are
// resolved against the variables read before them. A version other than the default serves to
// provoke the version warning.
std::string Doc(const std::string& network, const char* version = "0.3") {
    return std::string("<?xml version=\"1.0\"?>\n<BIF VERSION=\"") + version + "\">\n<NETWORK>\n<NAME>Net</NAME>\n" +
           network + "</NETWORK>\n</BIF>\n";
}

// Name, outcomes and extra are inserted without escaping, so extra can hold whole elements, and
// markup characters in a name would break the document.
std::string Variable(const std::string& name, std::vector<std::string> outcomes, const std::string& extra = "") {
    std::string text = "<VARIABLE TYPE=\"nature\"><NAME>" + name + "</NAME>";
    for (const std::string& o : outcomes) text += "<OUTCOME>" + o + "</OUTCOME>";
    return text + extra + "</VARIABLE>\n";
}

// Two unconnected nodes with two outcomes each; the cases append definitions to it.
const std::string kAB = Variable("A", {"yes", "no"}) + Variable("B", {"lo", "hi"});

TEST(XmlBifFormat, ReadsVariablesTablesAndProperties) {
    QUV_network net;
    const std::string text = Doc(
        "<PROPERTY>detailed = two words</PROPERTY>\n<PROPERTY>author = me</PROPERTY>\n" +
            Variable("Smoker", {"yes", "no"}, "<PROPERTY>position = (120, 45)</PROPERTY><COLOR>red</COLOR>") +
            Variable("3rd", {"a", "b"}) + Variable("Smoker?", {"x", "y"}) + Variable("Smoker!", {"p", "q"}) +
            Variable(" padded ", {"1", "2"}) +
            "<DEFINITION><FOR>Smoker</FOR><TABLE>0.3 0.7</TABLE></DEFINITION>\n"
            "<DEFINITION><FOR>3rd</FOR><GIVEN>Smoker</GIVEN><TABLE>0.2 0.8 0.7 0.3</TABLE></DEFINITION>\n",
        "0.2");
    // The wrong version, the unknown property and the COLOR element are logged, yet the read still
    // succeeds.
    ASSERT_EQ(foreign::ReadText(net, text, "bif"), 0) << foreign::Log(net);
    const std::string log = foreign::Log(net);
    EXPECT_NE(log.find("-100 VERSION expected to be '0.3', got '0.2' instead."), std::string::npos) << log;
    EXPECT_NE(log.find("-100 Skipping network property: author = me"), std::string::npos) << log;
    EXPECT_NE(log.find("COLOR"), std::string::npos) << log;
    // The "detailed" property ends up as the network's comment, unlike "author", which is skipped
    // with a warning.
    EXPECT_STREQ(net.GetHeader().GetComment(), "two words");
    EXPECT_STREQ(net.GetHeader().GetId(), "Net");
    // Ids made from the names: as written, numbered from the leading digits, repaired, and generated
    // when the repaired one is taken.
    EXPECT_GE(net.FindNode("Smoker"), 0);
    // The id of "3rd" is built from its leading digit, as an id cannot start with one.
    EXPECT_GE(net.FindNode("Node3"), 0);
    EXPECT_GE(net.FindNode("Smoker_"), 0);
    // Handles follow document order: Smoker 0, 3rd 1, Smoker? 2, Smoker! 3 and the padded name 4.
    // The name keeps its blanks even though the id cannot.
    EXPECT_STREQ(net.GetNode(4)->GetHeader().GetName(), " padded ");
    EXPECT_STREQ(net.GetNode(3)->GetHeader().GetName(), "Smoker!");
    // "Smoker?" has already taken Smoker_, the id that "Smoker!" would be repaired to.
    EXPECT_STRNE(net.GetNode(3)->GetId(), "Smoker_");
    EXPECT_STREQ(net.GetNode(4)->GetDefinition()->GetOutcomeIds()->At(0), "x1");
    // The node's own outcome varies fastest: 0.2 0.8 belongs to Smoker = yes and 0.7 0.3 to Smoker
    // = no.
    EXPECT_EQ(foreign::Values(net, "Node3"), (std::vector<double>{0.2, 0.8, 0.7, 0.3}));
    EXPECT_EQ(net.GetNode(net.FindNode("Smoker"))->GetHeader().GetScreenInfo().centerX, 120);
    EXPECT_EQ(net.GetNode(net.FindNode("Smoker"))->GetHeader().GetScreenInfo().centerY, 45);
}

TEST(XmlBifFormat, NodesAtOnePlaceAreLaidOut) {
    QUV_network net;
    // Neither variable has a position property, so both would lie on the same spot unless the read
    // laid them out.
    ASSERT_EQ(foreign::ReadText(net, Doc(kAB + "<DEFINITION><FOR>B</FOR><GIVEN>A</GIVEN><TABLE>1 0 0 1</TABLE></DEFINITION>\n"),
                                "bif"),
              0);
    const QUV_screenInfo& a = net.GetNode(0)->GetHeader().GetScreenInfo();
    const QUV_screenInfo& b = net.GetNode(1)->GetHeader().GetScreenInfo();
    EXPECT_TRUE(a.centerX != b.centerX || a.centerY != b.centerY);
    QUV_network single;
    ASSERT_EQ(foreign::ReadText(single, Doc(Variable("A", {"y", "n"}) + "<DEFINITION><FOR>A</FOR><TABLE>1 0</TABLE></DEFINITION>"),
                                "bif"),
              0);
    // A lone node overlaps nothing, so no layout runs and it stays at 0.
    EXPECT_EQ(single.GetNode(0)->GetHeader().GetScreenInfo().centerX, 0);
}

TEST(XmlBifFormat, RefusedDocumentsNameTheirFault) {
    struct Case {
        std::string network;
        const char* message;
    };
    // Several cases turn on counts: one outcome is too few (-19), and three numbers do not fit a
    // node with two outcomes and no parents (-4). In the cycle case A to B and B to C are
    // accepted, and C to A would close the loop (-11). A definition placed before its variables
    // fails too, since names are looked up as they are read.
    const Case cases[] = {
        {Variable("A", {"y", "n"}, "") + "<VARIABLE TYPE=\"decision\"><NAME>B</NAME><OUTCOME>a</OUTCOME></VARIABLE>",
         "Variable type is 'decision', but only 'nature' is currently supported"},
        {Variable("", {"y", "n"}), "Empty variable name is not allowed"},
        {Variable("A", {"y", "n"}) + Variable("A", {"y", "n"}), "Duplicate variable name: 'A'"},
        {Variable("A", {"only"}), "Can't set outcomes for node 'A', error code: -19"},
        {Variable("A", {"y", ""}), "Can't add outcome '', error code: -2"},
        {kAB + "<DEFINITION><FOR>Q</FOR><TABLE>1</TABLE></DEFINITION>", "Can't find node 'Q'"},
        {kAB + "<DEFINITION><FOR>B</FOR><GIVEN>Q</GIVEN><TABLE>1</TABLE></DEFINITION>", "Can't find parent node 'Q'"},
        {kAB + "<DEFINITION><FOR>A</FOR><TABLE>0.5x 0.5</TABLE></DEFINITION>", "Invalid definition table element: '0.5x'"},
        {kAB + "<DEFINITION><FOR>A</FOR><TABLE>1 0 0</TABLE></DEFINITION>", "Can't set definition for node 'A', error code: -4"},
        {kAB + Variable("C", {"y", "n"}) + "<DEFINITION><FOR>B</FOR><GIVEN>A</GIVEN><TABLE>1 0 0 1</TABLE></DEFINITION>"
               "<DEFINITION><FOR>C</FOR><GIVEN>B</GIVEN><TABLE>1 0 0 1</TABLE></DEFINITION>"
               "<DEFINITION><FOR>A</FOR><GIVEN>C</GIVEN><TABLE>1 0 0 1</TABLE></DEFINITION>",
         "Can't add arc from 'C' to 'A', error code: -11"},
        // Elements that would act on no node, or on the node of an earlier element.
        {kAB + "<DEFINITION><GIVEN>A</GIVEN><FOR>B</FOR><TABLE>1 0 0 1</TABLE></DEFINITION>",
         "GIVEN 'A' before the FOR of its DEFINITION"},
        {kAB + "<DEFINITION><TABLE>1 0</TABLE><FOR>A</FOR></DEFINITION>", "TABLE before the FOR of its DEFINITION"},
        {"<DEFINITION><FOR>A</FOR><TABLE>1 0</TABLE></DEFINITION>" + kAB, "Can't find node 'A'"},
        {kAB + "<DEFINITION><TABLE></TABLE></DEFINITION>", "DEFINITION without FOR"},
        {Variable("A", {"y", "n"}) + "<VARIABLE TYPE=\"nature\"><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME><OUTCOME>c</OUTCOME>"
                                     "</VARIABLE>",
         "VARIABLE without NAME"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, Doc(c.network), "bif"), -103) << c.message;
        const std::string log = foreign::Log(net);
        // The entry also carries the position of the error, so prefix and message are searched for
        // separately instead of comparing the whole line.
        EXPECT_NE(log.find(std::string("-103 Error at ")), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.message << "\n" << log;
        // No element acted on the node of an earlier one.
        if (net.FindNode("A") >= 0) {
            // A refused read can leave nodes behind in the network, so A may exist here. Had the
            // three outcomes of the nameless VARIABLE gone to A, the count would no longer be 2.
            EXPECT_EQ(net.GetNode(net.FindNode("A"))->GetDefinition()->GetNumberOfOutcomes(), 2) << c.message;
            // This covers the refused arc from C to A as well as a GIVEN that precedes its FOR.
            EXPECT_EQ(net.GetNode(net.FindNode("A"))->GetParents().GetSize(), 0) << c.message;
        }
    }
}

// A file that cannot be opened, or that refuses the bytes (a full device), is named in the log; the
// writer answers -101 to the first and -103 to the second.
TEST(XmlBifFormat, AFileThatCannotBeOpenedOrWrittenIsNamed) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    const std::string missing = "/nonexistent/dir/x.bif";
    EXPECT_EQ(net.WriteFile(missing.c_str()), -101);
    // The whole log is compared, so a second entry about the same failure would break the test
    // too.
    EXPECT_EQ(foreign::Log(net), "-101 Can't open file " + missing + ": No such file or directory\n");
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = foreign::TempPath("full.bif");
    // A link left by an interrupted run would make create_symlink throw.
    std::filesystem::remove(full);
    // The link gives the device a path ending in .bif, so WriteFile sees an ordinary file name of
    // this format.
    std::filesystem::create_symlink("/dev/full", full);
    // Without this the -101 entry from above would still be in the log and the exact comparison
    // below would fail.
    net.GetLogger().Clear();
    EXPECT_EQ(net.WriteFile(full.c_str()), -103);
    // This deletes the link, not the device it points to, and comes before the last check so that
    // a failure there leaves nothing behind.
    std::filesystem::remove(full);
    EXPECT_EQ(foreign::Log(net), "-103 Can't write file " + full + "\n");
}

TEST(XmlBifFormat, SplitProperty) {
    struct Case {
        const char* text;
        bool split;
        const char* name;
        const char* value;
    };
    // Blanks before and after the equals sign are dropped, but those at the end of the value stay:
    // "detailed=  x y " yields "x y ". A leading blank ends the name at once, so " lead = v" has
    // an empty name and still counts as split.
    const Case cases[] = {{"position = (1, 2)", true, "position", "(1, 2)"},
                          {"detailed=  x y ", true, "detailed", "x y "},
                          {" lead = v", true, "", "v"},
                          {"name =   ", true, "name", ""},
                          {"no equals", false, "", ""}};
    for (const Case& c : cases) {
        std::string name, value;
        EXPECT_EQ(XmlBifLoader::SplitProperty(c.text, name, value), c.split) << c.text;
        // After a failed split the contents of name and value are not part of what is tested.
        if (!c.split) continue;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace
