// The "cases" element: write, read, write gives the same text; hand-written cases read as the format
// says, with its failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "formats/logged_text.h"
#include "inference/bn_fixture.h"

using namespace tolva_test;

namespace {

// a (outcomes s0 s1 s2), b (two outcomes) and c (intervals).
std::string Document(const std::string& cases) {
    // The nodes are read in this order into an empty network, so the tests use handles 0, 1 and 2
    // for a, b and c. Only c has intervals, which lets it take a numeric value as evidence; the
    // same on a is a failure.
    return R"(<?xml version="1.0"?>
<tolva version="1.0" id="N">
<nodes>
<cpt id="a"><state id="s0"/><state id="s1"/><state id="s2"/><probabilities>0.2 0.3 0.5</probabilities></cpt>
<cpt id="b"><state id="t0"/><state id="t1"/><probabilities>0.5 0.5</probabilities></cpt>
<cpt id="c"><state id="u0"/><state id="u1"/><intervals>0 1 2</intervals><probabilities>0.5 0.5</probabilities></cpt>
</nodes>
)" + cases + "\n</tolva>\n";
}

}  // namespace

// Equal texts alone would not show a field that the writer drops both times, so the fields of the
// case read back are also checked one by one.
TEST(XmlCases, WriteReadWriteIsIdentical) {
    QUV_network net;
    ASSERT_EQ(net.ReadString(Document("").c_str()), 0) << Log(net);
    QUV_case& one = *net.AddCase("first case");
    one.SetDescription("two\nlines\\ and\ttab");
    one.SetCategory("cat");
    // Negative, so that the sign has to survive, and different from the 0 that a case without the
    // attribute gets.
    one.SetCreated(-5);
    one.SetLastModified((std::int64_t{1} << 40) + 3);  // beyond 32 bits
    // Three kinds of evidence: an outcome index on a, a value on c and a distribution on b. They
    // are added in the order 0, 2, 1, not in handle order, and are read back below by position in
    // that same order.
    ASSERT_EQ(one.AddEvidence(0, 2), 0);
    ASSERT_EQ(one.AddEvidence(2, 0.1 + 0.2), 0);  // needs seventeen digits
    ASSERT_EQ(one.AddEvidence(1, std::vector<double>{1.0 / 3, 2.0 / 3}), 0);
    // Descending handles, so that a reader or writer that sorted the targets would be noticed.
    one.SetTargets({2, 0});
    ASSERT_NE(net.AddCase("empty"), nullptr);

    std::string first;
    ASSERT_EQ(net.WriteString(first), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << Log(back);
    std::string second;
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);

    ASSERT_EQ(back.GetCaseCount(), 2);
    const QUV_case& c = *back.GetCase(0);
    EXPECT_EQ(c.GetName(), "first case");
    EXPECT_EQ(c.GetDescription(), "two\nlines\\ and\ttab");
    EXPECT_EQ(c.GetCategory(), "cat");
    EXPECT_EQ(c.GetCreated(), -5);
    // Cut to 32 bits, this would come back as 3.
    EXPECT_EQ(c.GetLastModified(), (std::int64_t{1} << 40) + 3);
    int node, state;
    double value;
    std::vector<double> v;
    ASSERT_EQ(c.GetEvidence(0, node, state), 0);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(c.GetEvidence(1, node, value), 0);
    // Compared exactly: the sum is 0.30000000000000004, which sixteen digits would turn into 0.3,
    // a different double.
    EXPECT_EQ(value, 0.1 + 0.2);
    ASSERT_EQ(c.GetEvidence(2, node, v), 0);
    EXPECT_EQ(v, (std::vector<double>{1.0 / 3, 2.0 / 3}));
    EXPECT_EQ(c.GetTargets(), (std::vector<int>{2, 0}));
    // Evidence set by index 2 is written with the outcome's id, not with its number.
    EXPECT_NE(first.find("state=\"s2\""), std::string::npos);
    // A creation time that was never set is 0. The writer leaves the attribute out, and the reader
    // gives 0 for its absence.
    EXPECT_EQ(back.GetCase(1)->GetCreated(), 0);
    EXPECT_EQ(first.find("created=\"0\""), std::string::npos);
}

TEST(XmlCases, HandWrittenCases) {
    QUV_network net;
    // Here the outcomes are given by index rather than by id. Node b has two outcomes, so index 5
    // names none; that evidence is dropped and the read still succeeds.
    const std::string cases = R"(<cases>
<case name="k" created="7">
<evidence node="a" state="2"/>
<evidence node="b" state="5"/>
<softevidence node="c">0.25 0.75</softevidence>
<target node="b"/>
</case>
</cases>)";
    ASSERT_EQ(net.ReadString(Document(cases).c_str()), 0) << Log(net);
    const QUV_case& c = *net.GetCase(0);
    EXPECT_EQ(c.GetCreated(), 7);
    EXPECT_EQ(c.GetLastModified(), 0);
    ASSERT_EQ(c.GetEvidenceCount(), 2);  // the out-of-range index was skipped
    // The second argument is the slice, not the outcome: the evidence on a is outcome 2, found in
    // slice 0.
    EXPECT_TRUE(c.HasStateEvidence(0, 0));
    int node;
    std::vector<double> v;
    // Position 1 is the soft evidence on c, which moved up because the evidence on b was dropped.
    ASSERT_EQ(c.GetEvidence(1, node, v), 0);
    EXPECT_EQ(node, 2);
    EXPECT_EQ(c.GetTargets(), std::vector<int>{1});
}

TEST(XmlCases, FailuresNameWhatWasWrong) {
    struct Row {
        const char* cases;
        const char* message;
    };
    // Each row has one mistake. An integer index out of range is skipped, as in the test above,
    // but an unknown id such as s9 or a malformed number such as 1x fails the read. The virtual
    // evidence rows differ in cause: the first gives two numbers for three outcomes, the second
    // gives three but names slice 1 in a network without temporal nodes.
    const Row rows[] = {
        {R"(<cases><case name="k"/><case name="k"/></cases>)", "Duplicate case name: 'k'"},
        {R"(<cases><case name="k"><evidence node="zz" state="s0"/></case></cases>)",
         "Invalid node identifier: 'zz'"},
        {R"(<cases><case name="k"><evidence node="a" state="s9"/></case></cases>)",
         "Invalid outcome identifier: 's9'"},
        {R"(<cases><case name="k"><evidence node="a" state="1x"/></case></cases>)",
         "Invalid outcome index, expected an integer"},
        {R"(<cases><case name="k"><evidence node="a" state="1"/><evidence node="a" state="0"/></case></cases>)",
         "Cannot add case evidence for node: 'a'"},
        {R"(<cases><case name="k"><evidence node="a" value="0.5"/></case></cases>)",
         "Cannot add case evidence for node: 'a'"},
        {R"(<cases><case name="k"><virtevidence node="a">1 2</virtevidence></case></cases>)",
         "Can't add case virtual evidence for node: 'a'"},
        {R"(<cases><case name="k"><virtevidence node="a" slice="1">1 2 3</virtevidence></case></cases>)",
         "Can't add case temporal virtual evidence for node: 'a'"},
        {R"(<cases><case name="k"><target node="zz"/></case></cases>)", "Can't add target node: 'zz'"},
        {R"(<cases><case name="k" created="12x"/></cases>)",
         "Integer value expected for attribute 'created'"},
        // A control is an outcome of slice 0.
        {R"(<cases><case name="k"><evidence node="c" value="0.5" controlled="true"/></case></cases>)",
         "Case 'k': node 'c' has no outcome in slice 0 to control"},
        {R"(<cases><case name="k"><evidence node="a" state="s1" controlled="maybe"/></case></cases>)",
         "'true' or 'false' expected as value of boolean attribute 'controlled'"},
    };
    for (const Row& r : rows) {
        QUV_network net;
        // Every failure returns the same code, so only the message tells them apart; a new network
        // for each row keeps earlier messages out of the log.
        EXPECT_EQ(net.ReadString(Document(r.cases).c_str()), -103) << r.cases;
        EXPECT_NE(Log(net).find(r.message), std::string::npos) << r.cases << "\n" << Log(net);
    }
}

// A controlled value is written as its outcome marked "controlled" and read back as a control; an
// outcome without the mark, as files written before have it, reads as an observation.
TEST(XmlCases, ControlsReadBackAsControls) {
    QUV_network net;
    ASSERT_EQ(net.ReadString(Document("").c_str()), 0) << Log(net);
    // This handle is also used on the networks read back below, which hold the same nodes in the
    // same order.
    const int b = net.FindNode("b");
    ASSERT_EQ(dynamic_cast<QUV_beliefVector&>(ValOf(net, b)).SetControlledValue(1), 0);
    ASSERT_EQ(ValOf(net, net.FindNode("a")).SetEvidence(2), 0);
    // The case takes its evidence from what is set on the network now, so the control on b and the
    // observation on a must come first.
    net.AddCase("k")->ReadFromNetwork();
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    EXPECT_NE(text.find(R"(<evidence node="b" state="t1" controlled="true" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<evidence node="a" state="s2" />)"), std::string::npos) << text;
    QUV_network back;
    ASSERT_EQ(back.ReadString(text.c_str()), 0) << Log(back);
    const QUV_case& c = *back.GetCase(0);
    EXPECT_TRUE(c.IsControlled(b, 0));
    EXPECT_FALSE(c.IsControlled(back.FindNode("a"), 0));
    std::string again;
    ASSERT_EQ(back.WriteString(again), 0);
    EXPECT_EQ(again, text);

    QUV_network older;
    ASSERT_EQ(
        older.ReadString(
            Document(R"(<cases><case name="k"><evidence node="b" state="t1"/></case></cases>)").c_str()),
        0);
    EXPECT_TRUE(older.GetCase(0)->HasStateEvidence(b, 0));
    EXPECT_FALSE(older.GetCase(0)->IsControlled(b, 0));
}
