/*
 * Exercises the XML network format through the public load and save calls: networks are built in
 * memory or given as literal XML, then read, written and compared with exact text, table bits,
 * return codes and log messages. A seeded random builder supplies networks for the round-trip and
 * truncation tests, while hand-written documents pin the layout, the defaults and the wording of
 * errors. In these tests a load that fails on its content returns -103 and an unknown file format
 * returns -2, with the reason left in the network's own logger. Each test makes its own networks,
 * and the tests that write temporary files put the process id in the name, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/network_files.h"
#include "core/node.h"
#include "cost_guard.h"
#include "definitions/cpt.h"
#include "definitions/truth_table.h"
#include "formats/logged_text.h"
#include "formats/xml_reader.h"
#include "formats/xquv_speaker.h"

using tolva_test::Log;

namespace {

// The pointer cast is dereferenced without a test, so the handle must name a node whose definition
// derives from QUV_discDef. The utility and multi-attribute nodes used further down are never
// passed here.
QUV_discDef& Disc(QUV_network& net, int handle) {
    return *dynamic_cast<QUV_discDef*>(net.GetNode(handle)->GetDefinition());
}

// The assertion needs a function returning void, and when it fails it leaves this helper alone:
// the calling test goes on with the old outcomes and records the failure.
void SetOutcomes(QUV_network& net, int handle, std::initializer_list<const char*> ids) {
    QUV_idArray array;
    for (const char* id : ids) array.Add(id);
    ASSERT_EQ(Disc(net, handle).SetNumberOfOutcomes(array), 0);
}

// Fills every table with random bit patterns that are valid probabilities: rows of random doubles
// normalised, so that values need all seventeen digits.
void RandomizeTables(QUV_network& net, std::mt19937_64& random) {
    // The lower bound is above zero, so a row's sum can never be zero and the division below is
    // always defined.
    std::uniform_real_distribution<double> uniform(1e-300, 1.0);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_nodeDef* def = net.GetNode(h)->GetDefinition();
        // A truth table holds one outcome index per parent configuration instead of a row of
        // probabilities, so it is filled through its resulting states and skips the normalising
        // code.
        if (def->GetType() == QUV_TYPE_TRUTHTABLE) {
            auto* truth = static_cast<QUV_truthTable*>(def);
            QUV_intArray states;
            truth->GetResultingStates(states);
            // The current states are fetched first just to get an array of the right length. The
            // remainder keeps each index between 0 and the outcome count minus one.
            for (int& s : states) s = static_cast<int>(random() % truth->GetNumberOfOutcomes());
            ASSERT_EQ(truth->SetResultingStates(states), 0);
            continue;
        }
        const QUV_doubleMatrix* table = nullptr;
        ASSERT_EQ(def->GetDefinition(table), 0);
        int k = def->GetNumberOfOutcomes();
        // The table is a flat run of rows, k values for one parent configuration after another.
        // With k = 3 and 12 values, rows start at 0, 3, 6 and 9.
        std::vector<double> values(static_cast<size_t>(table->GetSize()));
        for (size_t row = 0; row < values.size(); row += static_cast<size_t>(k)) {
            double sum = 0;
            // The row has to be drawn completely before anything is divided, because the divisor
            // is the finished sum.
            for (int j = 0; j < k; ++j) sum += values[row + j] = uniform(random);
            for (int j = 0; j < k; ++j) values[row + j] /= sum;
        }
        ASSERT_EQ(def->SetDefinitionVector(values), 0);
    }
}

// A random network of probability and truth tables over several outcome counts, with everything the
// format carries set to something other than its default somewhere.
void BuildRandomNetwork(QUV_network& net, int nodes, std::mt19937_64& random) {
    // The values set from here on are repeated as literals in RandomNetworksSurviveWriteReadWrite,
    // so a change here needs the same change there.
    net.GetHeader().SetId("Random_net");
    net.SetSampleCount(1234);
    net.SetDiscretizationSampleCount(777);
    net.SetRandomSeed(-42);
    net.SetZeroAvoidance(false);
    net.SetOutlierRejection(true);
    net.SetNoisyMaxDecompositionLimit(9);
    QUV_episParams epis;
    // Two thirds has no finite binary or decimal form, so a writer that drops digits makes the
    // EPIS comparison after the round trip fail.
    epis.eps2 = 2.0 / 3.0 * 1e-4;
    ASSERT_EQ(net.SetEPISParams(epis), 0);
    // The text mixes characters that XML treats specially with white space that a parser may
    // alter: a plain carriage return before a line feed is folded into one line feed on reading,
    // so it survives only if the writer escapes it.
    net.GetUserProperties().AddProperty("Note", "two\nlines\twith \\ tab\r\n & <markup>");
    int index, position;
    std::string message;
    // The first function is given with spaces and is expected back without them, as
    // "Area(w,h)=w*h". The second has none to lose.
    ASSERT_EQ(net.SetExtFunctions({"Area(w, h) = w * h", "Noisy(x)=Normal(x,1)"}, index, position, message), 0);
    for (int i = 0; i < nodes; ++i) {
        // About one node in four is a truth table. Every choice comes from the caller's generator,
        // so adding or removing a draw changes all networks built after that point for the same
        // seed.
        int type = (random() % 4 == 0) ? QUV_TYPE_TRUTHTABLE : QUV_TYPE_CPT;
        std::string id = "N" + std::to_string(i) + (i % 3 == 0 ? "_x" : "");
        int h = net.AddNode(type, id.c_str());
        ASSERT_GE(h, 0);
        // Gives two to four outcomes; two is the least the reader accepts for a node.
        int k = 2 + static_cast<int>(random() % 3);
        QUV_idArray ids;
        // The node's index is part of each outcome name, for example s0_7 and s1_7 for node 7, so
        // no outcome name is shared between nodes.
        for (int j = 0; j < k; ++j) ids.Add(("s" + std::to_string(j) + "_" + std::to_string(i)).c_str());
        ASSERT_EQ(Disc(net, h).SetNumberOfOutcomes(ids), 0);
        // Up to three earlier nodes as parents, in a random order.
        for (int p = 0; p < 3 && i > 0; ++p) {
            // Drawing from indices below i keeps the graph free of cycles, and the index serves as
            // a handle because a new network hands them out from 0. The same parent can be drawn
            // twice, so the result of AddArc is not asserted.
            int parent = static_cast<int>(random() % i);
            net.AddArc(parent, h);
        }
        QUV_node* node = net.GetNode(h);
        // The remaining settings rotate by index, so any network of five or more nodes has all
        // five kinds. Point values and intervals sit in separate cases because the reader refuses
        // a node that has both.
        switch (i % 5) {
            case 0: {
                node->SetDiagType(QUV_DIAG_FAULT);
                Disc(net, h).SetOutcomeLabel(0, ("Label" + std::to_string(i)).c_str());
                Disc(net, h).SetFaultOutcome(1, true);
                break;
            }
            case 1:
                node->SetDiagType(QUV_DIAG_OBSERVATION);
                node->SetRanked(1);
                // Among the indices that reach this case the parity alternates: node 1 is
                // mandatory, node 6 is not, node 11 is again. Both values are therefore written
                // once a network has seven nodes.
                node->SetMandatory(i % 2);
                break;
            case 2:
                net.SetTarget(h, true);
                Disc(net, h).SetDefaultOutcome(1);
                break;
            case 3: {
                std::vector<double> points(static_cast<size_t>(k));
                // The added seventh gives every point value a long decimal expansion, so rounding
                // on output would show.
                for (int j = 0; j < k; ++j) points[j] = 0.1 * j + 1.0 / 7.0;
                ASSERT_EQ(Disc(net, h).SetPointValues(points), 0);
                node->GetHeader().GetUserProperties().AddProperty("Color", "red\nblue");
                // An empty value is a case of its own: the comparison after the round trip accepts
                // null or an empty string in the original but requires an empty string in the
                // copy.
                node->GetHeader().GetUserProperties().AddProperty("Empty", "");
                break;
            }
            default: {
                // k intervals need k + 1 bounds, since neighbours share one.
                std::vector<double> bounds(static_cast<size_t>(k + 1));
                // The tiny offset makes awkward numbers: the first bound is -1e-17, which needs an
                // exponent, and the second falls one representable step below 0.1, which needs all
                // its digits. The bounds still rise from one to the next.
                for (int j = 0; j <= k; ++j) bounds[j] = j * 0.1 - 1e-17;
                ASSERT_EQ(Disc(net, h).SetIntervals(bounds, false), 0);
                break;
            }
        }
    }
    // Tables come last because outcome counts and arcs decide their sizes; values set earlier
    // would not fit the finished structure.
    RandomizeTables(net, random);
}

// Pairs the nodes by identifier, since a handle in one network need not mean the same node in the
// other. Both networks must have equal node counts, so with every node of the first found in the
// second, neither has one the other lacks.
void ExpectSameTables(QUV_network& a, QUV_network& b) {
    ASSERT_EQ(a.GetNumberOfNodes(), b.GetNumberOfNodes());
    for (int h = a.GetFirstNode(); h >= 0; h = a.GetNextNode(h)) {
        QUV_node* na = a.GetNode(h);
        int hb = b.FindNode(na->GetId());
        ASSERT_GE(hb, 0) << na->GetId();
        const QUV_doubleMatrix* ta = nullptr;
        const QUV_doubleMatrix* tb = nullptr;
        na->GetDefinition()->GetDefinition(ta);
        b.GetNode(hb)->GetDefinition()->GetDefinition(tb);
        // The sizes must agree before the byte comparison, which would otherwise read past the end
        // of the shorter table.
        ASSERT_EQ(ta->GetSize(), tb->GetSize());
        // Comparing bytes is stricter than comparing doubles: it tells 0.0 from -0.0 and allows no
        // tolerance, so a single changed last bit fails.
        EXPECT_EQ(std::memcmp(ta->GetData(), tb->GetData(), sizeof(double) * ta->GetSize()), 0) << na->GetId();
        // Parent order by identifier.
        const QUV_intArray& pa = na->GetParents();
        const QUV_intArray& pb = b.GetNode(hb)->GetParents();
        ASSERT_EQ(pa.GetSize(), pb.GetSize());
        // Parents are compared position by position, because their order decides which row of the
        // table belongs to which configuration. The same parents in another order would give the
        // same numbers a different meaning.
        for (int i = 0; i < pa.GetSize(); ++i) {
            EXPECT_STREQ(a.GetNode(pa[i])->GetId(), b.GetNode(pb[i])->GetId());
        }
    }
}

TEST(XmlNetwork, RandomNetworksSurviveWriteReadWrite) {
    // The seed also sets the size: seeds 1 to 8 give networks of 6, 9 and so on up to 27 nodes,
    // and a failing one can be rebuilt from the seed in the message.
    for (int seed = 1; seed <= 8; ++seed) {
        std::mt19937_64 random(seed);
        QUV_network original;
        BuildRandomNetwork(original, 3 + seed * 3, random);
        std::string first;
        ASSERT_EQ(original.WriteString(first), 0);
        QUV_network copy;
        ASSERT_EQ(copy.ReadString(first.c_str()), 0) << Log(copy);
        // A return of 0 is not enough, since unknown content is reported in the log while the load
        // still succeeds. An empty log shows that the reader knows everything the writer produced.
        EXPECT_EQ(copy.GetLogger().GetNumberOfEntries(), 0) << Log(copy);
        std::string second;
        ASSERT_EQ(copy.WriteString(second), 0);
        ASSERT_EQ(first, second) << "seed " << seed;
        ExpectSameTables(original, copy);

        // Equal texts cannot reveal a setting that the writer leaves out, because it would be
        // missing from both. The checks from here on therefore compare the copy with the values
        // given to the original.
        EXPECT_EQ(copy.GetSampleCount(), 1234);
        EXPECT_EQ(copy.GetDiscretizationSampleCount(), 777);
        EXPECT_EQ(copy.GetRandomSeed(), -42);
        EXPECT_FALSE(copy.GetZeroAvoidance());
        EXPECT_TRUE(copy.GetOutlierRejection());
        EXPECT_FALSE(copy.GetNoisyMaxDecomposition());
        EXPECT_EQ(copy.GetNoisyMaxDecompositionLimit(), 9);
        EXPECT_TRUE(copy.GetEpisParams() == original.GetEpisParams());
        EXPECT_STREQ(copy.GetHeader().GetId(), "Random_net");
        EXPECT_STREQ(copy.GetUserProperties().GetValue(0), "two\nlines\twith \\ tab\r\n & <markup>");
        std::vector<std::string> functions;
        copy.GetExtFunctions(functions, true);
        EXPECT_EQ(functions, (std::vector<std::string>{"Area(w,h)=w*h", "Noisy(x)=Normal(x,1)"}));
        for (int h = original.GetFirstNode(); h >= 0; h = original.GetNextNode(h)) {
            QUV_node* a = original.GetNode(h);
            // The lookup goes through the identifier for the same reason as in ExpectSameTables,
            // and the copy's own handle is used for all later queries on it.
            QUV_node* b = copy.GetNode(copy.FindNode(a->GetId()));
            EXPECT_EQ(original.IsTarget(h), copy.IsTarget(b->GetHandle()));
            EXPECT_EQ(a->GetDiagFlags(), b->GetDiagFlags()) << a->GetId();
            EXPECT_EQ(Disc(original, h).GetDefaultOutcome(), Disc(copy, b->GetHandle()).GetDefaultOutcome());
            const QUV_userProperties& pa = a->GetHeader().GetUserProperties();
            const QUV_userProperties& pb = b->GetHeader().GetUserProperties();
            ASSERT_EQ(pa.GetNumberOfItems(), pb.GetNumberOfItems());
            for (int i = 0; i < pa.GetNumberOfItems(); ++i) {
                // A null string and an empty one count as different in this assertion, so the
                // original's null is mapped to an empty string first. The copy gets no such
                // mapping and must return real text.
                EXPECT_STREQ(pa.GetValue(i) ? pa.GetValue(i) : "", pb.GetValue(i));
            }
        }
    }
}

// Pins the complete output for a small network, including tabs, attribute order and line ends.
// Settings left untouched, such as zero avoidance or the noisy decomposition limit, add nothing to
// the document, while the two sample counts are written even at their initial values.
TEST(XmlNetwork, DocumentLayout) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "A");
    int b = net.AddNode(QUV_TYPE_TRUTHTABLE, "B");
    SetOutcomes(net, a, {"yes", "no"});
    SetOutcomes(net, b, {"lo", "hi"});
    ASSERT_EQ(net.AddArc(a, b), 0);
    ASSERT_EQ(net.GetNode(a)->GetDefinition()->SetDefinitionVector({0.25, 0.75}), 0);
    // One resulting state for each outcome of the parent A: index 1 for yes and index 0 for no.
    // With lo as 0 and hi as 1, the file shows them by name as "hi lo".
    QUV_intArray states;
    states.Add(1);
    states.Add(0);
    ASSERT_EQ(static_cast<QUV_truthTable*>(net.GetNode(b)->GetDefinition())->SetResultingStates(states), 0);
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    // The comparison covers the app attribute and the colours, fonts and positions of nodes that
    // were never laid out, so a change to any of those texts in the library has to be repeated
    // here.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<tolva version=\"1.0\" id=\"Unnamed\" numsamples=\"10000\" discsamples=\"10000\">\n"
              "\t<nodes>\n"
              "\t\t<cpt id=\"A\">\n"
              "\t\t\t<state id=\"yes\" />\n"
              "\t\t\t<state id=\"no\" />\n"
              "\t\t\t<probabilities>0.25 0.75</probabilities>\n"
              "\t\t</cpt>\n"
              "\t\t<deterministic id=\"B\">\n"
              "\t\t\t<state id=\"lo\" />\n"
              "\t\t\t<state id=\"hi\" />\n"
              "\t\t\t<parents>A</parents>\n"
              "\t\t\t<resultingstates>hi lo</resultingstates>\n"
              "\t\t</deterministic>\n"
              "\t</nodes>\n"
              "\t<extensions>\n"
              "\t\t<dorvo version=\"1.0\" app=\"TOLVA 2.4.7@17f689c65b24 \" name=\"Unnamed\">\n"
              "\t\t\t<node id=\"A\">\n"
              "\t\t\t\t<name>A</name>\n"
              "\t\t\t\t<interior color=\"e5f6f7\" />\n"
              "\t\t\t\t<outline color=\"0000bb\" />\n"
              "\t\t\t\t<font color=\"000000\" name=\"Arial\" size=\"8\" />\n"
              "\t\t\t\t<position>-38 -18 38 18</position>\n"
              "\t\t\t</node>\n"
              "\t\t\t<node id=\"B\">\n"
              "\t\t\t\t<name>B</name>\n"
              "\t\t\t\t<interior color=\"e5f6f7\" />\n"
              "\t\t\t\t<outline color=\"0000bb\" />\n"
              "\t\t\t\t<font color=\"000000\" name=\"Arial\" size=\"8\" />\n"
              "\t\t\t\t<position>-38 -18 38 18</position>\n"
              "\t\t\t</node>\n"
              "\t\t</dorvo>\n"
              "\t</extensions>\n"
              "</tolva>\n");
}

// States without names are allowed when intervals describe them, and the resulting states then
// have to be given as indices, there being no names to use.
TEST(XmlNetwork, UnnamedIntervalStatesAndIndexedResultingStates) {
    // Three states go with four bounds, and the parent's two outcomes go with two resulting
    // states. The large last bound checks how a number that needs an exponent is written back.
    const char* xml =
        "<tolva version='1.0' id='n'><nodes>"
        "<cpt id='P'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>"
        "<deterministic id='D'><state id=''/><state id=''/><state id=''/>"
        "<intervals>0 1 2.5 1e300</intervals><parents>P</parents>"
        "<resultingstates>2 0</resultingstates></deterministic>"
        "</nodes></tolva>";
    QUV_network net;
    ASSERT_EQ(net.ReadString(xml), 0) << Log(net);
    int d = net.FindNode("D");
    auto* truth = static_cast<QUV_truthTable*>(net.GetNode(d)->GetDefinition());
    EXPECT_EQ(truth->GetNumberOfOutcomes(), 3);
    EXPECT_FALSE(truth->HasOutcomeIds());
    EXPECT_TRUE(truth->HasIntervals());
    QUV_intArray states;
    truth->GetResultingStates(states);
    ASSERT_EQ(states.GetSize(), 2);
    EXPECT_EQ(states[0], 2);
    EXPECT_EQ(states[1], 0);
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    // Written text is normalised and need not match the input: quotes become double, a space
    // precedes the closing slash and 1e300 becomes 1e+300. The resulting states stay indices
    // because the states still have no names.
    EXPECT_NE(text.find("<resultingstates>2 0</resultingstates>"), std::string::npos) << text;
    EXPECT_NE(text.find("<state id=\"\" />"), std::string::npos) << text;
    EXPECT_NE(text.find("<intervals>0 1 2.5 1e+300</intervals>"), std::string::npos) << text;
}

// An identifier that starts with a digit is not valid, so the reader gives the node another one
// instead of failing. Two nodes with the same invalid identifier therefore do not clash, while a
// duplicate of a valid one is an error.
TEST(XmlNetwork, InvalidIdentifiersAreReplacedAndCannotBeReferenced) {
    const std::string two = "<cpt id='9x'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>";
    QUV_network net;
    ASSERT_EQ(net.ReadString(("<tolva version='1.0' id='n'><nodes>" + two + two + "</nodes></tolva>").c_str()), 0)
        << Log(net);
    EXPECT_EQ(net.GetNumberOfNodes(), 2);
    EXPECT_EQ(net.FindNode("9x"), -2);
    QUV_network refer;
    // The written name is gone once it has been replaced, so a parent list that uses it finds
    // nothing and the load fails.
    EXPECT_EQ(refer.ReadString(("<tolva version='1.0' id='n'><nodes>" + two +
                                "<cpt id='C'><parents>9x</parents><state id='a'/><state id='b'/>"
                                "<probabilities>0.5 0.5 0.5 0.5</probabilities></cpt></nodes></tolva>")
                                   .c_str()),
              -103);
    // The error is the first entry of the log, which also shows that replacing the identifier was
    // not logged before it.
    EXPECT_NE(std::string(refer.GetLogger().GetMessage(0)).find("Node parent not found: '9x'"), std::string::npos);
}

// The identifier a replaced one gets is the one later elements see: as a parent and as a duplicate.
TEST(XmlNetwork, ReplacementIdentifiersAreTheStoredOnes) {
    const std::string head = "<tolva version='1.0' id='n'><nodes>";
    const std::string invalid =
        "<cpt id='9x'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>";
    QUV_network first;
    ASSERT_EQ(first.ReadString((head + invalid + "</nodes></tolva>").c_str()), 0) << Log(first);
    // The replacement is learned from one load and then used in the documents for two others,
    // which relies on the reader choosing the same identifier whenever the same element comes
    // first.
    const std::string stored = first.GetNode(0)->GetId();
    ASSERT_NE(stored, "9x");

    QUV_network child;
    ASSERT_EQ(child.ReadString((head + invalid + "<cpt id='C'><parents>" + stored +
                                "</parents><state id='a'/><state id='b'/>"
                                "<probabilities>0.1 0.9 0.8 0.2</probabilities></cpt></nodes></tolva>")
                                   .c_str()),
              0)
        << Log(child);
    const QUV_intArray& parents = child.GetNode(child.FindNode("C"))->GetParents();
    ASSERT_EQ(parents.GetSize(), 1);
    // The replaced node is the first in the document, so its handle is 0 and the child's single
    // parent must be that one.
    EXPECT_EQ(parents[0], 0);

    QUV_network twice;
    // Here a second element claims the generated identifier openly. It is an ordinary valid name
    // by then, so the usual duplicate check applies.
    EXPECT_EQ(twice.ReadString((head + invalid + "<cpt id='" + stored +
                                "'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>"
                                "</nodes></tolva>")
                                   .c_str()),
              -103);
    EXPECT_NE(std::string(twice.GetLogger().GetMessage(0)).find("Duplicated node identifier: '" + stored + "'"),
              std::string::npos)
        << Log(twice);
}

TEST(XmlNetwork, FunctionDefinitionErrors) {
    QUV_network net;
    EXPECT_EQ(net.ReadString("<tolva version='1.0' id='n'><functions><function>f(x)=x+1</function>"
                             "<function>g(x)=x+</function></functions></tolva>"),
              -103);
    std::string message = net.GetLogger().GetMessage(0);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. The column is left open.
    EXPECT_EQ(message.rfind("Error at 1, ", 0), 0u) << message;
    // The pattern ends with a colon and a space: the reason given by the expression parser follows
    // there and is not pinned.
    EXPECT_NE(message.find(": Invalid function defintion: 'g(x)=x+': "), std::string::npos) << message;
    std::vector<std::string> functions;
    net.GetExtFunctions(functions, true);
    // The first function is valid and was read before the second failed, yet it must not remain,
    // because a failed load keeps nothing of the document.
    EXPECT_TRUE(functions.empty());
}

// Separates three sources of the sample count: 1000 when the attribute is absent, the attribute's
// value when it is usable, and the 10000 of a fresh network when the value is refused or the load
// fails. An older or unreadable version is accepted, while 1.1 is refused.
TEST(XmlNetwork, RootDefaultsAndVersionRule) {
    struct Case {
        const char* root;
        int status;
        int samples;
    };
    const Case cases[] = {
        {"<tolva version='1.0' id='n'/>", 0, 1000},
        {"<tolva version='0.9' id='n' numsamples='5'/>", 0, 5},
        {"<tolva version='1' id='n' numsamples='0'/>", 0, 10000},  // refused count keeps the reset value
        {"<tolva version='abc' id='n'/>", 0, 1000},
        {"<tolva version='1.1' id='n'/>", -103, 10000},
    };
    for (const Case& c : cases) {
        // A new network for each case is essential, since the expected 10000 is the starting value
        // and an earlier case would leave its own count behind.
        QUV_network net;
        EXPECT_EQ(net.ReadString(c.root), c.status) << c.root;
        EXPECT_EQ(net.GetSampleCount(), c.samples) << c.root;
    }
    QUV_network net;
    net.ReadString("<tolva version='1.1' id='n'/>");
    // The download notice follows on a line with no code in front of it, so it belongs to the same
    // message as the version error.
    EXPECT_EQ(Log(net), std::string("-103 Error at 1, 0: Invalid version number '1.1', expected 1.0\n") +
                            GetDownloadNotice() + "\n");
}

TEST(XmlNetwork, UnknownContentIsSkippedWithANotice) {
    QUV_network net;
    // Columns in the notices count from 0. The root tag takes 39 characters and the nodes tag 7,
    // so the cpt element is reported at 46; its own tag, two states and the probabilities take 88
    // more, which puts junk at 134.
    ASSERT_EQ(net.ReadString("<tolva version='1.0' id='n' colour='x'><nodes><cpt id='A' odd='1'><state id='a'/>"
                             "<state id='b'/><probabilities>0.5 0.5</probabilities><junk><deep/></junk></cpt>"
                             "</nodes><mystery/><extensions><dorvo version='1.0' name=''><oddity/></dorvo></extensions></tolva>"),
              0);
    // An unknown element is skipped together with its content, so deep inside junk has no entry of
    // its own. One summary entry closes the list, after the individual notices and with the same
    // code.
    EXPECT_EQ(Log(net),
              "-100 Warning: Ignored unknown attribute 'colour' in 'tolva' at 1, 0\n"
              "-100 Warning: Ignored unknown attribute 'odd' in 'cpt' at 1, 46\n"
              "-100 Warning: Ignored unknown element 'junk' at 1, 134\n"
              "-100 Warning: Ignored unknown element 'mystery' at 1, 168\n"
              "-100 Warning: Ignored unknown element 'oddity' at 1, 219\n"
              "-100 XML contains unknown elements and/or attributes. " +
                  std::string(GetDownloadNotice()) + "\n");
    // The known parts of the document are kept: the node that carried the unknown attribute and
    // element still exists and has the first handle.
    EXPECT_EQ(net.FindNode("A"), 0);
}

// Each document fails with -103 and logs exactly this message (after "Error at line, column: ").
TEST(XmlNetwork, FailureMessages) {
    const std::string head = "<tolva version='1.0' id='n'><nodes>";
    // A valid node with two outcomes, placed first where a case needs an existing parent or,
    // repeated, a duplicate identifier.
    const std::string p = "<cpt id='P'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>";
    const std::string tail = "</nodes></tolva>";
    struct Case {
        std::string body;
        const char* message;
    };
    // Positions in lists are counted from 1. Text that is not a number, or has characters left
    // over as in 1e99999x, stops the reading of the list, while 1e999999 reads as a number and is
    // then refused as a probability. Indices behave alike: 1a is no index at all, but 2 is one and
    // fails later because two states allow only 0 and 1.
    const Case cases[] = {
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5</probabilities></cpt>",
         "SetProbabilities failed: expected 2 and got 1 for node 'A'"},
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5 x</probabilities></cpt>",
         "Can't read list of doubles, failed at element 2"},
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5 1e99999x</probabilities></cpt>",
         "Can't read list of doubles, failed at element 2"},
        {"<cpt id='A'><state id='a'/><probabilities>1</probabilities></cpt>", "SetNumberOfOutcomes failed. Node 'A' has 1 outcome in the file, and a node needs at least two outcomes"},
        // Values no probability can take, however the text spells them.
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>1e999999 0</probabilities></cpt>",
         "Invalid probability at element 1 of node 'A'"},
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>1.5 -0.5</probabilities></cpt>",
         "Invalid probability at element 2 of node 'A'"},
        {"<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5 nan</probabilities></cpt>",
         "Invalid probability at element 2 of node 'A'"},
        {"<cpt id='A'><state id='a'/><state id='a'/><probabilities/></cpt>", "Duplicate state identifier: 'a'"},
        {"<cpt id='A'><state id=''/><state id=''/><probabilities/></cpt>",
         "Empty state ids can only be used with intervals"},
        {"<cpt id='A'><state id='a'/><state id=''/><probabilities/></cpt>", "Both empty and non-empty state ids found."},
        {"<cpt id='A'><state id='1a'/><state id='b'/><probabilities/></cpt>", "Invalid state id: 1a"},
        {"<cpt id='A'><state id='a' default='true'/><state id='b' default='true'/><probabilities/></cpt>",
         "Duplicate default state attribute at state: 'b'"},
        {"<cpt id='A'><state id='a'/><state id='b'/><pointvalues>1 2</pointvalues><intervals>0 1 2</intervals>"
         "<probabilities>0.5 0.5</probabilities></cpt>",
         "Intervals and point values cannot be defined for the same node"},
        {"<cpt id='A'><state id='a'/><state id='b'/><pointvalues>1</pointvalues>"
         "<probabilities>0.5 0.5</probabilities></cpt>",
         "SetPointValues failed"},
        {"<cpt id='A'><state id='a'/><state id='b'/><pointvalues>1 nan</pointvalues>"
         "<probabilities>0.5 0.5</probabilities></cpt>",
         "SetPointValues failed"},
        {"<cpt id='A'><state id='a'/><state id='b'/><intervals>3 1 2</intervals>"
         "<probabilities>0.5 0.5</probabilities></cpt>",
         "SetIntervals failed"},
        {"<cpt id='A' diagtype='fault'><state id='a'/><state id='b'/><probabilities/></cpt>",
         "Unknown diagnosis node type: 'fault'"},
        {"<cpt id='A' dynamic='later'><state id='a'/><state id='b'/><probabilities/></cpt>",
         "Unknown dynamic node type: 'later'"},
        {"<cpt id='A' target='yes'><state id='a'/><state id='b'/><probabilities/></cpt>",
         "'true' or 'false' expected as value of boolean attribute 'target'"},
        {p + p, "Duplicated node identifier: 'P'"},
        {"<cpt id='A'><parents>Q</parents><state id='a'/><state id='b'/><probabilities/></cpt>",
         "Node parent not found: 'Q'"},
        {p + "<cpt id='A'><parents>P P</parents><state id='a'/><state id='b'/><probabilities/></cpt>",
         "Duplicate parent: 'P'"},
        {"<cpt id='A'><parents>A</parents><state id='a'/><state id='b'/><probabilities/></cpt>", "AddArc failed"},
        {p + "<deterministic id='D'><parents>P</parents><state id='x'/><state id='y'/>"
             "<resultingstates>x</resultingstates></deterministic>",
         "Invalid number of resulting states: 1, expected 2"},
        {p + "<deterministic id='D'><parents>P</parents><state id='x'/><state id='y'/>"
             "<resultingstates>x z</resultingstates></deterministic>",
         "Invalid resulting state: z"},
        {p + "<deterministic id='D'><parents>P</parents><state id=''/><state id=''/><intervals>0 1 2</intervals>"
             "<resultingstates>0 1a</resultingstates></deterministic>",
         "Invalid resulting state index: 1a"},
        {p + "<deterministic id='D'><parents>P</parents><state id=''/><state id=''/><intervals>0 1 2</intervals>"
             "<resultingstates>0 2</resultingstates></deterministic>",
         "SetResultingStates failed"},
        // The kind's end runs before the check of required children, which then logs its own error.
        {"<cpt id='A'><state id='a'/><state id='b'/></cpt>", "SetProbabilities failed: expected 2 and got 0 for node 'A'"},
        {"<cpt><state id='a'/></cpt>", "Required attribute 'id' not found in element 'cpt'"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        std::string xml = head + c.body + tail;
        EXPECT_EQ(net.ReadString(xml.c_str()), -103) << xml;
        const auto& log = net.GetLogger();
        ASSERT_GE(log.GetNumberOfEntries(), 1) << xml;
        std::string first = tolva_test::LoaderFailure(net);
        // The text before the first colon and space is the position, so the separator has to be
        // there before the message is cut out after it. Messages may contain further colons, which
        // stay in the compared part.
        ASSERT_NE(first.find(": "), std::string::npos) << xml << "\n" << tolva_test::Log(net);
        EXPECT_EQ(first.rfind("Error at 1, ", 0), 0u) << first;
        EXPECT_EQ(first.substr(first.find(": ") + 2), c.message) << xml;
    }
}

// A short file whose node lists many parents and a few values is refused before any arc is added,
// so before a table of the parents' size is built (26 binary parents: 1 GB).
TEST(XmlNetwork, ManyParentsAndFewValuesAreRefusedBeforeTheTableIsBuilt) {
    // Builds the given number of binary nodes P0, P1 and so on, and the parents element naming all
    // of them. The plate flag marks the nodes as dynamic so that the temporal case can refer to
    // them.
    auto parents = [](int count, bool plate = false) {
        std::string nodes, list;
        for (int i = 0; i < count; ++i) {
            const std::string id = "P" + std::to_string(i);
            nodes += "<cpt id='" + id + (plate ? "' dynamic='plate'>" : "'>") +
                     "<state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>";
            list += (i ? " " : "") + id;
        }
        return std::make_pair(nodes, "<parents>" + list + "</parents>");
    };
    // The parents element is inserted between open and close, so open has to leave the node's
    // element unclosed and close has to end it.
    struct Case {
        int parents;
        const char* open;
        const char* close;
        const char* message;
    };
    // The expected count is the product of the parents' outcomes times the values per
    // configuration. For 26 binary parents and two states that is 67108864 times 2, or 134217728;
    // 21 parents and three states give 2097152 times 3, or 6291456. A utility or a resulting state
    // takes one value per configuration. With 31 parents the product no longer fits a 32-bit int,
    // so the message names that limit instead.
    const Case cases[] = {
        {26, "<cpt id='X'><state id='a'/><state id='b'/>", "<probabilities>0.5 0.5 0.5 0.5</probabilities></cpt>",
         "Invalid number of probabilities: 4, expected 134217728"},
        {21, "<cpt id='X'><state id='a'/><state id='b'/><state id='c'/>", "<probabilities/></cpt>",
         "Invalid number of probabilities: 0, expected 6291456"},
        {31, "<cpt id='X'><state id='a'/><state id='b'/>", "<probabilities>0.5 0.5 0.5 0.5</probabilities></cpt>",
         "Invalid number of probabilities: 4, expected more than 2147483647"},
        {40, "<cpt id='X'><state id='a'/>", "<probabilities>1</probabilities></cpt>",
         "Invalid number of probabilities: 1, expected more than 2147483647"},
        {28, "<utility id='X'>", "<utilities>1 2 3 4</utilities></utility>",
         "Invalid number of utilities: 4, expected 268435456"},
        {28, "<deterministic id='X'><state id='a'/><state id='b'/>", "<resultingstates>a b</resultingstates></deterministic>",
         "Invalid number of resulting states: 2, expected 268435456"},
    };
    {
        // A table of the parents' size would take far more than the budget, or far longer.
        tolva_test::CostGuard guard("XmlNetwork.ManyParentsAndFewValues...", 64);
        for (const Case& c : cases) {
            const auto [nodes, list] = parents(c.parents);
            const std::string xml =
                "<tolva version='1.0' id='n'><nodes>" + nodes + c.open + list + c.close + "</nodes></tolva>";
            // The size limit keeps the point of the test: the refusal has to come from a document
            // of a few thousand characters that asks for a huge table.
            ASSERT_LT(xml.size(), 5000u);
            QUV_network net;
            EXPECT_EQ(net.ReadString(xml.c_str()), -103) << c.message;
            const std::string first = net.GetLogger().GetMessage(0);
            EXPECT_EQ(first.substr(first.find(": ") + 2), c.message);
        }
        // The same in the temporal definitions of a plate node, whose table holds at least the node's own
        // table for each configuration of the parents the element lists.
        for (const auto& [count, message] :
             {std::make_pair(26, "Invalid number of probabilities: 4, expected at least 268435456"),
              std::make_pair(31, "Invalid number of probabilities: 4, expected more than 2147483647")}) {
            const auto [nodes, list] = parents(count, true);
            // The node's own table has one binary parent and two states, so it holds 4 values. The
            // temporal element lists 26 more parents, and 4 times 67108864 is the 268435456 in the
            // message; with 31 parents the product passes the int limit.
            const std::string xml = "<tolva version='1.0' id='n'><nodes>" + nodes +
                                    "<cpt id='X' dynamic='plate'><state id='a'/><state id='b'/><parents>P0</parents>"
                                    "<probabilities>0.5 0.5 0.5 0.5</probabilities></cpt></nodes><dynamic numslices='2'>"
                                    "<cpt id='X' order='1'>" + list + "<probabilities>0.5 0.5 0.5 0.5"
                                    "</probabilities></cpt></dynamic></tolva>";
            ASSERT_LT(xml.size(), 5000u);
            QUV_network net;
            EXPECT_EQ(net.ReadString(xml.c_str()), -103) << message;
            const std::string first = net.GetLogger().GetMessage(0);
            EXPECT_EQ(first.substr(first.find(": ") + 2), message);
        }
        // The weights and expressions of a multi-attribute utility, one for each configuration of its
        // decision parents, and the cost table of a node's cost parents.
        std::string decisions, names;
        // With 27 decisions of two choices each there are 134217728 configurations, and one weight
        // or one expression is needed for each of them.
        for (int i = 0; i < 27; ++i) {
            decisions += "<decision id='D" + std::to_string(i) + "'><state id='a'/><state id='b'/></decision>";
            names += (i ? " D" : "D") + std::to_string(i);
        }
        const auto [nodes, list] = parents(27);
        // Every body closes the nodes element itself, because the cost case has to continue with
        // an element that stands after it. The code below adds only the end of the root.
        const std::pair<std::string, const char*> more[] = {
            {decisions + "<mau id='M'><parents>" + names + "</parents><weights>1 2</weights></mau></nodes>",
             "Invalid number of weights: 2, expected 134217728"},
            {decisions + "<maux id='M'><parents>" + names + "</parents><expression>1</expression></maux></nodes>",
             "Invalid number of expressions: 1, expected 134217728"},
            {nodes + "<cpt id='X'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt></nodes>"
                     "<observationcost><node id='X'>" + list + "<cost>1 2</cost></node></observationcost>",
             "Invalid number of costs: 2, expected 134217728"},
        };
        for (const auto& [body, message] : more) {
            const std::string xml = "<tolva version='1.0' id='n'><nodes>" + body + "</tolva>";
            ASSERT_LT(xml.size(), 5000u);
            QUV_network net;
            EXPECT_EQ(net.ReadString(xml.c_str()), -103) << message;
            const std::string first = net.GetLogger().GetMessage(0);
            EXPECT_EQ(first.substr(first.find(": ") + 2), message);
        }
    }
    // A table past the size reserved ahead that the file does fill is read.
    const auto [nodes, list] = parents(20);
    std::string values;
    values.reserve(8u << 20);
    // Twenty binary parents give 1048576 configurations, and each pass adds one row of two values,
    // 2097152 in all. This part lies outside the guarded block because here the full table really
    // is built.
    for (int i = 0; i < (1 << 20); ++i) values += "0.25 0.75 ";
    const std::string xml = "<tolva version='1.0' id='n'><nodes>" + nodes + "<cpt id='X'><state id='a'/><state id='b'/>" +
                            list + "<probabilities>" + values + "</probabilities></cpt></nodes></tolva>";
    QUV_network net;
    ASSERT_EQ(net.ReadString(xml.c_str()), 0) << tolva_test::Log(net);
    const QUV_doubleMatrix* table = net.GetNode(net.FindNode("X"))->GetDefinition()->GetParameters();
    ASSERT_EQ(table->GetSize(), 1 << 21);
    // The last value shows that the table was filled to its end and not just given the right size.
    EXPECT_EQ(table->GetData()[(1 << 21) - 1], 0.75);
}

// Failures outside the node elements, each the first entry of the log.
TEST(XmlNetwork, DocumentLevelFailureMessages) {
    struct Case {
        const char* xml;
        const char* message;
    };
    // Positions are compared here as well. A bad attribute is reported where its element starts,
    // as with epis at column 39, but a property is added once its text is known, so its error
    // points to the end tag: the value v stands at 58 and the end tag at 59.
    const Case cases[] = {
        {"<tolva version='1.0' id='n'><properties><property id='1x'>v</property></properties></tolva>",
         "Error at 1, 59: Can't add network property: '1x'"},
        {"<tolva version='1.0' id='n'><algparams><epis proplen='0' numstates1='5' numstates2='8' numstates3='20' "
         "eps1='0.006' eps2='0.0001' eps3='0.00005' eps4='0.00005'/></algparams></tolva>",
         "Error at 1, 39: Invalid EPIS parameters"},
        {"<tolva version='1.0' id='n'><algparams><epis proplen='5' numstates1='5' numstates2='8' numstates3='20' "
         "eps1='0.006' eps2='0.0001' eps3='0.00005' eps4='nan'/></algparams></tolva>",
         "Error at 1, 39: Invalid EPIS parameters"},
        // Epsilons are probabilities: one that is NaN fails the ordering, a negative last one is no
        // probability even though it keeps the order.
        {"<tolva version='1.0' id='n'><algparams><epis proplen='5' numstates1='5' numstates2='8' numstates3='20' "
         "eps1='nan' eps2='0.0001' eps3='0.00005' eps4='0.00005'/></algparams></tolva>",
         "Error at 1, 39: Invalid EPIS parameters"},
        {"<tolva version='1.0' id='n'><algparams><epis proplen='5' numstates1='5' numstates2='8' numstates3='20' "
         "eps1='0.006' eps2='0.0001' eps3='-0.00005' eps4='0.00005'/></algparams></tolva>",
         "Error at 1, 39: Invalid EPIS parameters"},
        {"<tolva version='1.0' id='n'><algparams><epis proplen='5'/></algparams></tolva>",
         "Error at 1, 39: Required attribute 'numstates1' not found in element 'epis'"},
        {"<tolva version='1.0' id='n'><nodes><cpt id='A'><state id='a'/><state id='b'/>"
         "<probabilities>0.5 0.5</probabilities><property id='bad id'>v</property></cpt></nodes></tolva>",
         "Error at 1, 138: Can't add node property: 'bad id'"},
        {"<tolva version='1.0' id='n' numsamples='many'/>", "Error at 1, 0: Integer value expected for attribute 'numsamples'"},
        {"<tolva version='1.0'/>", "Error at 1, 0: Required attribute 'id' not found in element 'tolva'"},
        {"<network version='1.0' id='n'/>", "Error at 1, 0: Unknown root element 'network', expected 'tolva'"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        EXPECT_EQ(net.ReadString(c.xml), -103) << c.xml;
        ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1) << c.xml;
        // The whole entry is compared, position included, whereas FailureMessages cuts the
        // position off.
        EXPECT_EQ(tolva_test::LoaderFailure(net), c.message) << c.xml;
    }
}

TEST(XmlNetwork, FailureLeavesTheNetworkAsItWasAndNamesTheFile) {
    // The process id keeps test processes running at the same time from sharing the file. The
    // upper-case extension also has to be recognised, since no format code is passed to the read.
    std::string path = std::filesystem::temp_directory_path() / ("tolva_partial_" + std::to_string(getpid()) + ".XQUV");
    {
        std::ofstream out(path);
        out << "<tolva version='1.0' id='n'>\n<nodes>\n"
               "<cpt id='A'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>\n"
               "<cpt id='B'><parents>Z</parents></cpt>\n</nodes></tolva>";
    }
    QUV_network net;
    EXPECT_EQ(net.ReadFile(path.c_str()), -103);
    // Node A was complete and valid before the failure, so a count of 0 shows that nodes already
    // read do not stay behind.
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
    // When a file is loaded its path is added after the position; the same kind of error from a
    // string has no such part.
    EXPECT_EQ(net.GetLogger().GetMessage(0),
              "Error at 4, 22 while loading " + path + ": Node parent not found: 'Z'");
    std::filesystem::remove(path);
}

TEST(XmlNetwork, TruncatedDocumentsFailCleanly) {
    std::mt19937_64 random(99);
    QUV_network original;
    BuildRandomNetwork(original, 6, random);
    std::string text;
    ASSERT_EQ(original.WriteString(text), 0);
    // A prefix is a complete document once it holds the root element's end tag.
    const size_t complete = text.rfind("</tolva>") + std::strlen("</tolva>");
    // The first length is 0, so an empty document must fail too. Steps of 7 cut inside tags,
    // values and text alike without loading the document once for every character.
    for (size_t length = 0; length < complete; length += 7) {
        QUV_network net;
        std::string prefix = text.substr(0, length);
        EXPECT_EQ(net.ReadString(prefix.c_str()), -103) << length;
        EXPECT_EQ(net.GetLogger().GetLastCode(), -103);
    }
}

TEST(XmlNetwork, FileDispatchByExtension) {
    struct Case {
        const char* name;
        int code;
    };
    // What follows the last dot decides, without regard to case: archive.tar.net counts as .net. A
    // name that ends in a dot has an empty extension and matches nothing, and a null name gives
    // the same -2 as an unknown one.
    const Case cases[] = {{"a.xquv", 8}, {"a.XQUV", 8}, {"b.Qquv", 8}, {"archive.tar.net", 5}, {"x.erg", 1},
                          {"x.DNE", 2},  {"x.dsc", 3},  {"x.quv", 4},  {"x.bif", 6},           {"x.dxp", 7},
                          {"noext", -2}, {"a.txt", -2}, {"a.xquv.", -2}, {nullptr, -2}};
    for (const Case& c : cases) EXPECT_EQ(QUV_formatFromFileName(c.name), c.code) << (c.name ? c.name : "null");

    // The network is given a node, a sample count and a log entry beforehand, so that the checks
    // after the refused read can tell whether anything was reset.
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "Kept");
    net.SetSampleCount(55);
    net.GetLogger().Log(-1, "earlier");
    // The file does not exist, yet the error is about the format: the name is judged before the
    // file is opened and before the network is touched.
    EXPECT_EQ(net.ReadFile("/nonexistent/model.txt"), -2);
    EXPECT_EQ(net.FindNode("Kept"), 0);
    EXPECT_EQ(net.GetSampleCount(), 55);
    // A name of no format is told which names are taken: .dxp is read only.
    const std::string read = "Unknown File Format: the file name must end in .xquv, .qquv, .erg, .dne, .dsc, .quv, "
                             ".net, .bif or .dxp (letter case ignored)";
    const std::string written = "Unknown File Format: the file name must end in .xquv, .qquv, .erg, .dne, .dsc, "
                                ".quv, .net or .bif (letter case ignored)";
    EXPECT_EQ(Log(net), "-1 earlier\n-2 " + read + "\n");
    net.GetLogger().Clear();
    EXPECT_EQ(net.WriteFile("model"), -2);
    EXPECT_EQ(Log(net), "-2 " + written + "\n");
    // A format code of none is not a file name's fault.
    net.GetLogger().Clear();
    // A format code that is passed takes precedence over the extension, so the valid name does not
    // help, and the message leaves out the list of accepted names.
    EXPECT_EQ(net.ReadFile("/nonexistent/model.xquv", 99), -2);
    EXPECT_EQ(Log(net), "-2 Unknown File Format\n");
}

TEST(XmlNetwork, FileRoundTripKeepsLogAndReadsByFormatCode) {
    std::mt19937_64 random(5);
    QUV_network original;
    BuildRandomNetwork(original, 10, random);
    std::string path = std::filesystem::temp_directory_path() / ("tolva_rt_" + std::to_string(getpid()) + ".txt");
    // The extension belongs to no format, so the write is refused by name and succeeds only when
    // the format code is given. The read below needs the code for the same reason.
    EXPECT_EQ(original.WriteFile(path.c_str()), -2);
    EXPECT_EQ(original.WriteFile(path.c_str(), QUV_FORMAT_XQUV), 0);
    QUV_network net;
    // The entry and the sample count of 5 are planted to be checked later: the entry must survive
    // the load, and the count must be replaced, or the two texts compared at the end would differ.
    net.GetLogger().Log(-1, "before");
    net.SetSampleCount(5);
    ASSERT_EQ(net.ReadFile(path.c_str(), QUV_FORMAT_XQUV), 0) << Log(net);
    EXPECT_EQ(Log(net), "-1 before\n");
    EXPECT_EQ(net.GetLoadingFlags(), 0);
    std::string fromFile, fromOriginal;
    net.WriteString(fromFile);
    original.WriteString(fromOriginal);
    EXPECT_EQ(fromFile, fromOriginal);
    std::filesystem::remove(path);
}

// Identifiers may hold any byte from 0x80 up, and text any byte at all; a document declared UTF-8
// holds only well-formed UTF-8, so a stray byte is written as the Latin-1 character it would be.
TEST(XmlNetwork, BytesOutsideUtf8ReadBackAsLatin1) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    ASSERT_GE(a, 0);
    // The first name begins with 0xEB, which would open a longer UTF-8 sequence, but the letter
    // after it cannot continue one, so the byte is a stray. The second name already holds a proper
    // two-byte sequence and must pass unchanged.
    SetOutcomes(net, a, {"\xebState0", "caf\xc3\xa9"});
    net.GetNode(a)->GetHeader().SetComment("na\xefve \xff");
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadString(text.c_str()), 0) << Log(back) << text;
    const QUV_discDef& read = Disc(back, back.FindNode("A"));
    // 0xEB read as Latin-1 is the character U+00EB, whose UTF-8 form is the two bytes C3 AB. In
    // the comment below, 0xEF becomes C3 AF and 0xFF becomes C3 BF.
    EXPECT_STREQ(read.GetOutcomeIds()->At(0), "\xc3\xabState0");
    EXPECT_STREQ(read.GetOutcomeIds()->At(1), "caf\xc3\xa9");
    EXPECT_STREQ(back.GetNode(0)->GetHeader().GetComment(), "na\xc3\xafve \xc3\xbf");
    std::string again;
    ASSERT_EQ(back.WriteString(again), 0);
    // The conversion happens once: after the first trip all text is well-formed, so writing again
    // gives the same document even though the stored bytes differ from the original's.
    EXPECT_EQ(again, text);
}

TEST(XmlNetwork, FailedWritesAreErrors) {
    QUV_network net;
    // Two hundred nodes make the document tens of kilobytes long, so it does not consist of a few
    // bytes that could wait in a buffer.
    for (int i = 0; i < 200; ++i) net.AddNode(QUV_TYPE_CPT, nullptr);
    // On Linux this device opens normally and reports a full disk for every write. Where it is
    // absent the test ends here as skipped.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
    QUV_xquvSpeaker speaker(&net);
    // Opening succeeds, so the failure can be seen only by checking the writes themselves. The
    // message differs from that of the next call, where the file cannot be opened and the system's
    // reason is added.
    EXPECT_EQ(speaker.Write("/dev/full"), -103);
    EXPECT_EQ(net.GetLogger().GetLastMessage(), std::string("Can't write file /dev/full"));
    EXPECT_EQ(net.WriteFile("/nonexistent/dir/x.xquv"), -103);
    EXPECT_EQ(net.GetLogger().GetLastMessage(), std::string("Can't open file /nonexistent/dir/x.xquv: No such file or directory"));
}

// The two calls treat existing text differently: the speaker adds its document after what the
// string holds, while the network's own function replaces it. Code that calls the speaker directly
// has to clear the string itself if it wants the document alone.
TEST(XmlNetwork, StringWriterAppendsAndNetworkEmptiesFirst) {
    QUV_network net;
    std::string text = "keep";
    QUV_xquvSpeaker speaker(&net);
    ASSERT_EQ(speaker.WriteString(text), 0);
    EXPECT_EQ(text.rfind("keep<?xml", 0), 0u);
    ASSERT_EQ(net.WriteString(text), 0);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
}

}  // namespace
