// Names that repeat, or that are empty, cost each reader a few probes per name: the next free suffix of
// a repeated name is kept instead of tried again from _2, and lists of names are searched through
// hashes. The ids a reader gives stay those it always gave (files read before name the same outcomes).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/user_properties.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "foreign_files.h"
#include "learning/data_match.h"
#include "learning/dataset.h"
#include "work_growth.h"

using foreign::Log;
using foreign::Outcomes;
using tolva_test::ExpectLinearGrowth;

namespace {

std::string Repeat(const std::string& item, const std::string& separator, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
    return out;
}

// "1 0 0 ... 0": a distribution over n outcomes.
std::string FirstOnly(int n) { return "1" + std::string(n > 1 ? " " : "") + Repeat("0", " ", n - 1); }

// The outcome ids a repeated name gives: the name, then name_2, name_3, ...
std::string Distinct(const std::string& name, int n) {
    std::string out = name;
    for (int i = 2; i <= n; ++i) out += " " + name + "_" + std::to_string(i);
    return out;
}

struct Reader {
    const char* name;
    const char* extension;
    std::function<std::string(int)> text;
    std::function<std::string(int)> outcomes;  // the ids node A gets
};

}  // namespace

TEST(RepeatedNames, EveryReaderTakesAFewProbesPerName) {
    const Reader readers[] = {
        {"netica states all a", "dne",
         [](int n) { return "bnet N { node A { states = (" + Repeat("a", ", ", n) + "); }; };"; },
         [](int n) { return Distinct("a", n); }},
        {"ergo labels all a", "erg",
         [](int n) {
             return "1\n" + std::to_string(n) + "\n0\n\n/* Prob */\n" + std::to_string(n) + "\n" + FirstOnly(n) +
                    "\n/* N */\nA\n/* Labels */\n" + Repeat("a", " ", n) + "\n";
         },
         [](int n) { return Distinct("a", n); }},
        {"hugin states all empty", "net",
         [](int n) { return "net\n{\n}\nnode A\n{\n states = (" + Repeat("\"\"", " ", n) + ");\n}\n"; },
         [](int n) { return Distinct("x", n); }},
        {"msbn states all a", "dsc",
         [](int n) {
             return "belief network \"x\"\nnode A\n{\n type : discrete[" + std::to_string(n) + "] = { " +
                    Repeat("\"a\"", ", ", n) + " };\n}\n";
         },
         [](int n) { return Distinct("a", n); }},
        {"xmlbif outcomes all a", "bif",
         [](int n) {
             return "<?xml version=\"1.0\"?><BIF VERSION=\"0.3\"><NETWORK><NAME>x</NAME><VARIABLE TYPE=\"nature\">"
                    "<NAME>A</NAME>" +
                    Repeat("<OUTCOME>a</OUTCOME>", "", n) + "</VARIABLE><DEFINITION><FOR>A</FOR><TABLE>" +
                    FirstOnly(n) + "</TABLE></DEFINITION></NETWORK></BIF>";
         },
         [](int n) { return Distinct("a", n); }},
        {"older text format, distinct names", "quv",
         [](int n) {
             std::string states;
             for (int i = 0; i < n; ++i) states += (i ? ", s" : "s") + std::to_string(i);
             return "net N { node A { DEFINITION = { NAMESTATES = (" + states + "); }; }; };";
         },
         [](int n) {
             std::string out;
             for (int i = 0; i < n; ++i) out += (i ? " s" : "s") + std::to_string(i);
             return out;
         }},
    };
    for (const Reader& reader : readers) {
        ExpectLinearGrowth(
            reader.name, 1500, {QUV_WORK_ID_PROBE, QUV_WORK_NAME_COMPARE},
            [&](int n) {
                QUV_network net;
                ASSERT_EQ(foreign::ReadText(net, reader.text(n), reader.extension), 0) << reader.name << "\n" << Log(net);
                EXPECT_EQ(Outcomes(net, "A"), reader.outcomes(n)) << reader.name;
            },
            // Every name but the first repeats one before it.
            [](int n) { return n - 1; }, 4);
    }
}

// Learning from a data file: state names that become one identifier (a!!, a!#, ... all give a__) are
// told apart by suffixes, and the data are matched to the outcomes through a map of them.
TEST(RepeatedNames, LearningFromStatesThatMeetInOneIdCostsAFewProbesEach) {
    const std::string marks = "!#$%&()*+,-./:;<=>?@[]^`{|}~";
    ExpectLinearGrowth(
        "state names of a data column", 1000, {QUV_WORK_ID_PROBE, QUV_WORK_NAME_COMPARE},
        [&](int n) {
            QUV_dataset data;
            data.AddIntVariable("A");
            data.SetNumberOfRecords(n);
            std::vector<std::string> names;
            for (int i = 0; i < n; ++i) {
                std::string name = "a";
                for (int k = i, d = 0; d < 3; ++d, k /= static_cast<int>(marks.size())) name += marks[k % marks.size()];
                names.push_back(name);
                data.SetInt(0, i, i);
            }
            data.SetStateNames(0, names);
            QUV_network net;
            data.PrepareNetwork(net);
            EXPECT_EQ(Outcomes(net, "A").substr(0, 17), "a___ a____2 a____");
            std::vector<QUV_dataMatch> matches;
            std::string error;
            ASSERT_EQ(data.MatchNetwork(net, matches, error), 0) << error;
            ASSERT_EQ(data.GetStateNames(0).size(), static_cast<size_t>(n));
            EXPECT_EQ(data.GetStateNames(0).back(), "a____" + std::to_string(n));
            EXPECT_EQ(data.GetInt(0, n - 1), n - 1);
        },
        [](int n) { return n - 1; }, 6);
}

// A file whose names are the ids the reader gave its nodes before naming them (Node<k>, as a network
// written by us has): each node moved out of the way takes the next free generated id at once.
TEST(RepeatedNames, NamesThatAreGeneratedIdsOfLaterNodesCostAProbeEach) {
    ExpectLinearGrowth(
        "ergo names Node<n-1> ... Node0", 1000, {QUV_WORK_ID_PROBE, QUV_WORK_NAME_COMPARE},
        [](int n) {
            std::string text = std::to_string(n) + "\n" + Repeat("2", " ", n) + "\n" + Repeat("0", "\n", n) +
                               "\n/* Prob */\n" + Repeat("2\n0.5 0.5", "\n", n) + "\n/* N */\n";
            for (int i = 0; i < n; ++i) text += "Node" + std::to_string(n - 1 - i) + " ";
            text += "\n";
            QUV_network net;
            ASSERT_EQ(foreign::ReadText(net, text, "erg"), 0) << Log(net);
            EXPECT_EQ(net.FindNode("Node0"), n - 1);
            EXPECT_EQ(net.FindNode(("Node" + std::to_string(n - 1)).c_str()), 0);
            EXPECT_EQ(Log(net), "");
        },
        [](int n) { return n; }, 4);
}

// Generated ids skip the run of taken ones at once, and come back to one that is freed.
TEST(RepeatedNames, GeneratedNodeIdsAreTheFirstFreeOnes) {
    QUV_network net;
    for (int i = 0; i < 50; ++i) ASSERT_GE(net.AddNode(QUV_TYPE_CPT, ("Node" + std::to_string(i + 3)).c_str()), 0);
    std::string id;
    net.MakeUniqueNodeId(id, 3);
    EXPECT_EQ(id, "Node53");
    net.MakeUniqueNodeId(id, 0);
    EXPECT_EQ(id, "Node0");
    ASSERT_EQ(net.GetNode(net.FindNode("Node20"))->GetHeader().SetId("Other"), 0);
    net.MakeUniqueNodeId(id, 3);
    EXPECT_EQ(id, "Node20");
    ASSERT_EQ(net.DeleteNode(net.FindNode("Node7")), 0);
    net.MakeUniqueNodeId(id, 5);
    EXPECT_EQ(id, "Node7");
    // Node07 is no id the generator makes.
    ASSERT_GE(net.AddNode(QUV_TYPE_CPT, "Node07"), 0);
    net.MakeUniqueNodeId(id, 7);
    EXPECT_EQ(id, "Node7");
    // From the node count, 50: Node50 to Node52 are taken.
    const int added = net.AddNode(QUV_TYPE_CPT, nullptr);
    ASSERT_GE(added, 0);
    EXPECT_STREQ(net.GetNode(added)->GetId(), "Node53");
    // A submodel's id is skipped as a node's is.
    ASSERT_GE(net.GetSubmodelTable().AddSubmodel(QUV_MAIN_SUBMODEL, "Node54"), 0);
    net.MakeUniqueNodeId(id, 50);
    EXPECT_EQ(id, "Node55");
}

// Properties given one by one, as a file or a list sets them, cost a few steps each.
TEST(RepeatedNames, PropertiesAreAddedInStepsLinearInTheirCount) {
    ExpectLinearGrowth(
        "user properties of one node", 4000, {QUV_WORK_PROPERTY_STEP, QUV_WORK_NAME_COMPARE},
        [](int n) {
            QUV_userProperties properties;
            for (int i = 0; i < n; ++i) ASSERT_EQ(properties.AddProperty(("p" + std::to_string(i)).c_str(), "v"), 0);
            EXPECT_EQ(properties.GetNumberOfItems(), n);
            EXPECT_EQ(properties.FindProperty("p0"), 0);
        },
        [](int n) { return n; }, 4, 8000);
}

// The names kept in the order of their changes, as they always were: a changed value moves to the end,
// a name cannot be taken twice, and a deleted name is free again.
TEST(RepeatedNames, PropertyNamesStayUniqueThroughEveryEdit) {
    QUV_userProperties p;
    ASSERT_EQ(p.AddProperty("a", "1"), 0);
    ASSERT_EQ(p.AddProperty("b", "2"), 0);
    ASSERT_EQ(p.AddProperty("a", "3"), 0);
    EXPECT_STREQ(p.GetName(0), "b");
    EXPECT_STREQ(p.GetValue(1), "3");
    EXPECT_EQ(p.ChangePropertyName(0, "a"), -2);
    EXPECT_EQ(p.ChangePropertyName(0, "b"), 0);
    EXPECT_EQ(p.ChangePropertyName(0, "1x"), -2);
    ASSERT_EQ(p.ChangePropertyName(0, "c"), 0);
    EXPECT_EQ(p.FindProperty("b"), -2);
    EXPECT_EQ(p.FindProperty("c"), 0);
    ASSERT_EQ(p.InsertProperty(0, "b", "4"), 0);
    EXPECT_EQ(p.FindProperty("b"), 0);
    EXPECT_EQ(p.AddProperty("", "x"), -2);
    ASSERT_EQ(p.DeleteProperty(p.FindProperty("a")), 0);
    EXPECT_EQ(p.FindProperty("a"), -2);
    ASSERT_EQ(p.AddProperty("a", "5"), 0);
    EXPECT_EQ(p.FindProperty("a"), 2);
    const QUV_userProperties copy = p;
    EXPECT_EQ(copy.FindProperty("c"), 1);
    p.Clear();
    EXPECT_EQ(p.FindProperty("c"), -2);
    EXPECT_EQ(copy.FindProperty("c"), 1);
}

// Every reader that keeps a node's properties adds them in a few steps each, as the network holds them.
TEST(RepeatedNames, PropertiesReadFromEveryFormatCostAFewStepsEach) {
    for (const char* extension : {"quv", "xquv", "dne", "net"}) {
        ExpectLinearGrowth(
            std::string("properties read from .") + extension, 2000, {QUV_WORK_PROPERTY_STEP, QUV_WORK_NAME_COMPARE},
            [&](int n) {
                QUV_network written;
                const int a = written.AddNode(QUV_TYPE_CPT, "A");
                QUV_userProperties& properties = written.GetNode(a)->GetHeader().GetUserProperties();
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(properties.AddProperty(("p" + std::to_string(i)).c_str(), std::to_string(i).c_str()), 0);
                }
                const std::string path = foreign::TempPath(std::string("properties.") + extension);
                ASSERT_EQ(written.WriteFile(path.c_str()), 0) << Log(written);
                QUV_network net;
                const int status = net.ReadFile(path.c_str());
                std::remove(path.c_str());
                ASSERT_EQ(status, 0) << extension << "\n" << Log(net);
                const QUV_userProperties& read = foreign::Node(net, "A").GetHeader().GetUserProperties();
                ASSERT_EQ(read.GetNumberOfItems(), n) << extension;
                EXPECT_STREQ(read.GetName(n - 1), ("p" + std::to_string(n - 1)).c_str()) << extension;
                EXPECT_STREQ(read.GetValue(n - 1), std::to_string(n - 1).c_str()) << extension;
            },
            [](int n) { return n; }, 4, 8000);
    }
}

// The layout names each outcome that has a description, and each case names an outcome of each node it
// holds evidence on: both are found through a hash of the node's outcomes, not a search each time.
TEST(RepeatedNames, OutcomesNamedByLayoutAndCasesCostAFewStepsEach) {
    ExpectLinearGrowth(
        "outcomes of an XML file's layout and cases", 1000, {QUV_WORK_NAME_COMPARE},
        [](int n) {
            QUV_network written;
            const int a = written.AddNode(QUV_TYPE_CPT, "A");
            QUV_idArray ids;
            for (int i = 0; i < n; ++i) ids.Add(("s" + std::to_string(i)).c_str());
            auto* def = dynamic_cast<QUV_discDef*>(written.GetNode(a)->GetDefinition());
            ASSERT_NE(def, nullptr);
            ASSERT_EQ(def->SetNumberOfOutcomes(ids), 0);
            for (int i = 0; i < n; ++i) ASSERT_EQ(def->SetOutcomeDescription(i, "d"), 0);
            for (int c = 0; c < n; ++c) {
                QUV_case* added = written.AddCase("c" + std::to_string(c));
                ASSERT_NE(added, nullptr);
                ASSERT_EQ(added->AddEvidence(a, n - 1 - c), 0);
            }
            const std::string path = foreign::TempPath("layout.xquv");
            ASSERT_EQ(written.WriteFile(path.c_str()), 0) << Log(written);
            QUV_network net;
            QUV_resetWorkCounts();
            const int status = net.ReadFile(path.c_str());
            std::remove(path.c_str());
            ASSERT_EQ(status, 0) << Log(net);
            const auto* read = dynamic_cast<const QUV_discDef*>(foreign::Node(net, "A").GetDefinition());
            ASSERT_NE(read, nullptr);
            EXPECT_STREQ(read->GetOutcomeDescription(n - 1), "d");
            const QUV_case* last = net.GetCase(n - 1);
            ASSERT_NE(last, nullptr);
            ASSERT_EQ(last->GetEvidenceCount(), 1);
            ASSERT_EQ(last->GetRecord(0)->entries.size(), 1u);
            EXPECT_EQ(last->GetRecord(0)->entries[0].state, 0);
        },
        // One lookup for each described outcome and one for each case.
        [](int n) { return 2LL * n; }, 8);
}
