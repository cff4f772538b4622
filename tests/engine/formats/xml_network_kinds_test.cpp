// The XML network format for the kinds whose full table is computed from compact parameters: every
// parameter survives a save and a load to the last bit, and malformed elements fail with their
// messages.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/cast.h"
#include "definitions/cpt.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "formats/logged_text.h"

namespace {

QUV_nodeDef& Def(QUV_network& net, int h) { return *net.GetNode(h)->GetDefinition(); }

template <class Kind>
Kind& As(QUV_network& net, int h) {
    // A cast to a reference throws std::bad_cast when the node is of another kind, so a loader
    // that built the wrong definition fails the test at once.
    return dynamic_cast<Kind&>(Def(net, h));
}

// Copies the library's arrays into vectors, which compare by value and print their elements when
// an expectation fails.
template <class Array>
std::vector<double> Doubles(const Array& a) {
    return std::vector<double>(a.begin(), a.end());
}

// Reads the compact parameters, not the full table computed from them, so that a value lost on
// loading is seen directly.
std::vector<double> Parameters(QUV_network& net, int h) {
    const QUV_doubleMatrix* p = Def(net, h).GetParameters();
    return std::vector<double>(p->GetData(), p->GetData() + p->GetSize());
}

// Parents are linked in the order given, and that order fixes the parent index used by the setters
// in Build. Here EXPECT is used because ASSERT cannot appear in a function that returns a value.
int Add(QUV_network& net, int type, const char* id, int outcomes, std::vector<int> parents) {
    const int h = net.AddNode(type, id);
    EXPECT_GE(h, 0);
    // Two outcomes is what a new node starts with, so the setter is skipped; for the cast and
    // demorgan nodes, which are all added with 2, it is never called.
    if (outcomes != 2) {
        EXPECT_EQ(Def(net, h).SetNumberOfOutcomes(outcomes), 0);
    }
    for (int p : parents) EXPECT_EQ(net.AddArc(p, h), 0);
    return h;
}

// Values that need every digit, each in its range.
double Unit(std::mt19937_64& rng) { return std::uniform_real_distribution<double>(1e-300, 1.0)(rng); }

// The handles are taken from net but are also used on the network loaded from its text, so the
// tests rely on loading to give the nodes the same handles.
struct Model {
    QUV_network net;
    int a, b, max, adder, c1, c2, d1, d2, d3;
};

// Creates parents before their children, then gives the parameters values that differ from the
// defaults, so that a field dropped by the writer or the reader shows up as a difference.
void Build(Model& m, std::mt19937_64& rng) {
    QUV_network& net = m.net;
    m.a = Add(net, QUV_TYPE_CPT, "a", 3, {});
    m.b = Add(net, QUV_TYPE_CPT, "b", 2, {});
    m.max = Add(net, QUV_TYPE_NOISY_MAX, "max", 3, {m.a, m.b});
    m.adder = Add(net, QUV_TYPE_NOISY_ADDER, "adder", 4, {m.a, m.max});
    m.c1 = Add(net, QUV_TYPE_CAST, "c1", 2, {});
    m.c2 = Add(net, QUV_TYPE_CAST, "c2", 2, {m.c1});
    m.d1 = Add(net, QUV_TYPE_DEMORGAN, "d1", 2, {});
    m.d2 = Add(net, QUV_TYPE_DEMORGAN, "d2", 2, {});
    m.d3 = Add(net, QUV_TYPE_DEMORGAN, "d3", 2, {m.d1, m.d2});

    auto& max = As<QUV_noisyMAX>(net, m.max);
    QUV_intArray order;
    // Parent 0 is a, which has three states, so the order must be a permutation of 0, 1 and 2. A
    // shuffled one is used because the natural order could hide a loss.
    for (int x : {2, 0, 1}) order.Add(x);
    ASSERT_EQ(max.SetParentOutcomeStrengths(0, order), 0);
    auto& adder = As<QUV_noisyAdder>(net, m.adder);
    ASSERT_EQ(adder.SetFunction(QUV_noisyAdder::kSingleFault), 0);
    ASSERT_EQ(adder.SetDistinguishedState(1), 0);
    // Just parent 0 is changed; parent 1, the node max, keeps its default, which the test checks
    // later.
    ASSERT_EQ(adder.SetParentDistinguishedState(0, 0), 0);
    // There is one weight more than there are parents, so two parents take indexes 0 to 2. Weights
    // may exceed 1, hence the factor of 10.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(adder.SetParentWeight(i, 10 * Unit(rng)), 0);
    for (QUV_ciDef* def : {static_cast<QUV_ciDef*>(&max), static_cast<QUV_ciDef*>(&adder)}) {
        std::vector<int> free;
        // The remaining columns are fixed by the model and must not be overwritten, such as the 0
        // 1 column of a parent's distinguished state.
        def->GetFreeColumns(free);
        const int k = def->GetNumberOfOutcomes();
        QUV_doubleMatrix* p = def->GetParametersForEdit();
        for (int c : free) {
            // A column takes k neighbouring cells: for adder, with k = 4, column 2 covers cells 8
            // to 11. The cells are drawn independently, so a column need not sum to 1, and loading
            // is still expected to accept it.
            for (int j = 0; j < k; ++j) p->GetData()[c * k + j] = Unit(rng);
        }
    }
    ASSERT_EQ(As<QUV_cast>(net, m.c1).SetBaseline(Unit(rng)), 0);
    auto& c2 = As<QUV_cast>(net, m.c2);
    // A literal rather than a random value, so the loaded baseline can also be checked against a
    // known number.
    ASSERT_EQ(c2.SetBaseline(0.123456789), 0);
    QUV_doubleArray pos, neg;
    pos.Add(Unit(rng));
    // Negative weights are stored with their sign, so the drawn value is negated; here it lies
    // between -1 and 0.
    neg.Add(-Unit(rng));
    ASSERT_EQ(c2.SetPositiveWeights(pos), 0);
    ASSERT_EQ(c2.SetNegativeWeights(neg), 0);
    ASSERT_EQ(As<QUV_demorgan>(net, m.d1).SetPriorBelief(Unit(rng)), 0);
    auto& d3 = As<QUV_demorgan>(net, m.d3);
    ASSERT_EQ(d3.SetPriorBelief(Unit(rng)), 0);
    // The two parents get different types, so swapping them on loading would be noticed.
    ASSERT_EQ(d3.SetParentType(0, QUV_DEMORGAN_BARRIER), 0);
    ASSERT_EQ(d3.SetParentType(1, QUV_DEMORGAN_REQUIREMENT), 0);
    ASSERT_EQ(d3.SetParentWeight(0, Unit(rng)), 0);
    ASSERT_EQ(d3.SetParentWeight(1, Unit(rng)), 0);
}

// Compares the texts first and then the loaded objects. The text check alone would miss a
// parameter that the writer leaves out, since both texts would lack it.
TEST(XmlNetworkKinds, EveryParameterSurvivesSaveAndLoad) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 5; ++round) {
        Model m;
        Build(m, rng);
        std::string first;
        ASSERT_EQ(m.net.WriteString(first), 0);
        QUV_network back;
        ASSERT_EQ(back.ReadString(first.c_str()), 0) << first;
        std::string second;
        ASSERT_EQ(back.WriteString(second), 0);
        EXPECT_EQ(first, second);

        for (int h : {m.max, m.adder}) EXPECT_EQ(Parameters(back, h), Parameters(m.net, h)) << h;
        // Build set the order 2, 0, 1 for parent 0, so its entries at 0 and 2 must be 2 and 1.
        EXPECT_EQ(As<QUV_noisyMAX>(back, m.max).GetParentOutcomeStrengths()[0][0], 2);
        EXPECT_EQ(As<QUV_noisyMAX>(back, m.max).GetParentOutcomeStrengths()[0][2], 1);
        const auto& adder = As<QUV_noisyAdder>(back, m.adder);
        EXPECT_EQ(adder.GetFunction(), QUV_noisyAdder::kSingleFault);
        EXPECT_EQ(adder.GetDistinguishedState(), 1);
        EXPECT_EQ(adder.GetParentDistinguishedStates()[0], 0);
        // Never set in Build: the default is the last state of the parent, index 2 for the three
        // states of max.
        EXPECT_EQ(adder.GetParentDistinguishedStates()[1], 2);
        EXPECT_EQ(Doubles(adder.GetWeights()), Doubles(As<QUV_noisyAdder>(m.net, m.adder).GetWeights()));
        for (int h : {m.c1, m.c2}) EXPECT_EQ(As<QUV_cast>(back, h).GetBaseline(), As<QUV_cast>(m.net, h).GetBaseline());
        EXPECT_EQ(As<QUV_cast>(back, m.c2).GetBaseline(), 0.123456789);
        EXPECT_EQ(Doubles(As<QUV_cast>(back, m.c2).GetPositiveWeights()), Doubles(As<QUV_cast>(m.net, m.c2).GetPositiveWeights()));
        EXPECT_EQ(Doubles(As<QUV_cast>(back, m.c2).GetNegativeWeights()), Doubles(As<QUV_cast>(m.net, m.c2).GetNegativeWeights()));
        for (int h : {m.d1, m.d2, m.d3}) {
            EXPECT_EQ(As<QUV_demorgan>(back, h).GetPriorBelief(), As<QUV_demorgan>(m.net, h).GetPriorBelief());
        }
        const auto& d3 = As<QUV_demorgan>(back, m.d3);
        EXPECT_EQ(d3.GetParentType(0), QUV_DEMORGAN_BARRIER);
        EXPECT_EQ(d3.GetParentType(1), QUV_DEMORGAN_REQUIREMENT);
        EXPECT_EQ(Doubles(d3.GetParentWeights()), Doubles(As<QUV_demorgan>(m.net, m.d3).GetParentWeights()));
        // These are the nodes with parents. Their full tables are computed from the parameters, so
        // equal tables show that parents, types and weights came back in the same order too.
        for (int h : {m.max, m.adder, m.c2, m.d3}) {
            const QUV_doubleMatrix* t0 = Def(m.net, h).GetTable();
            const QUV_doubleMatrix* t1 = Def(back, h).GetTable();
            EXPECT_TRUE(*t0 == *t1) << h;
        }
    }
}

// Pins the element and attribute names and the number layout, which a round trip cannot do: a
// reader and writer that changed together would still agree with each other.
TEST(XmlNetworkKinds, DocumentForm) {
    QUV_network net;
    int p = Add(net, QUV_TYPE_CPT, "p", 2, {});
    int y = Add(net, QUV_TYPE_NOISY_ADDER, "y", 2, {p});
    int c = Add(net, QUV_TYPE_CAST, "c", 2, {});
    ASSERT_EQ(As<QUV_noisyAdder>(net, y).SetFunction(QUV_noisyAdder::kSingleFault), 0);
    ASSERT_EQ(As<QUV_cast>(net, c).SetBaseline(0.25), 0);
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    EXPECT_NE(text.find("<noisyadder id=\"y\" function=\"singlefault\">"), std::string::npos) << text;
    // The node's own distinguished state comes first, then one per parent. Both default to the
    // last state, which is 1 for two outcomes.
    EXPECT_NE(text.find("<dstates>1 1</dstates>"), std::string::npos) << text;
    EXPECT_NE(text.find("<weights>1 1</weights>"), std::string::npos) << text;
    // Three columns of two numbers: one for each state of p and a last one tied to no parent
    // state. State 1 of p is the distinguished one, so its column is fixed at 0 1.
    EXPECT_NE(text.find("<parameters>0.5 0.5 0 1 0.5 0.5</parameters>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cast id=\"c\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<baseline>0.25</baseline>"), std::string::npos) << text;
    // States only for p and y: a logic node writes none.
    size_t states = 0;
    // The space after the tag name keeps longer names such as states from being counted, and at +
    // 1 moves past the current hit so the loop ends. Two states each for p and y give 4.
    for (size_t at = text.find("<state "); at != std::string::npos; at = text.find("<state ", at + 1)) ++states;
    EXPECT_EQ(states, 4u) << text;
    // The cast node has no parents, so it has no weights to write.
    EXPECT_EQ(text.find("pweights"), std::string::npos) << text;
}

TEST(XmlNetworkKinds, FailureMessages) {
    const std::string head = "<tolva version='1.0' id='n'><nodes>";
    const std::string tail = "</nodes></tolva>";
    // P has two states and Q three; the expected sizes in the cases below follow from these
    // counts.
    const std::string p = "<cpt id='P'><state id='a'/><state id='b'/><probabilities>0.5 0.5</probabilities></cpt>";
    const std::string q = "<cpt id='Q'><state id='a'/><state id='b'/><state id='c'/><probabilities>0.2 0.3 0.5</probabilities></cpt>";
    const std::string l1 = "<demorgan id='L1'><priorbelief>0.5</priorbelief></demorgan>";
    const std::string l2 = "<demorgan id='L2'><priorbelief>0.5</priorbelief></demorgan>";
    const std::string l3 = "<demorgan id='L3'><priorbelief>0.5</priorbelief></demorgan>";
    struct Case {
        std::string body;
        const char* message;
    };
    // A noisyadder needs 1 + parents distinguished states, so P and Q require 3, and 1 + parents
    // weights, so P alone requires 2. Parameters take outcomes times (parent states + 1): with P
    // that is 2 * (2 + 1) = 6. Strengths list one entry per parent state, so P and Q together need
    // 5, and 0 1 2 0 falls short. Element numbers in the messages count from 1, which makes -0.5
    // element 5 in its list.
    const Case cases[] = {
        {p + q + "<noisyadder id='A'><parents>P Q</parents><state id='x'/><state id='y'/><dstates>1 1</dstates>"
                 "</noisyadder>",
         "Size of distinguished state vector is invalid: 2, expected 3"},
        {p + "<noisyadder id='A'><parents>P</parents><state id='x'/><state id='y'/><dstates>2 1</dstates>"
             "</noisyadder>",
         "SetDistinguishedState call fails"},
        {p + "<noisyadder id='A'><parents>P</parents><state id='x'/><state id='y'/><dstates>1 2</dstates>"
             "</noisyadder>",
         "SetParentDistinguishedState call fails"},
        {p + "<noisyadder id='A'><parents>P</parents><state id='x'/><state id='y'/><dstates>1 1</dstates>"
             "<weights>1</weights></noisyadder>",
         "Size of weights vector is invalid: 1, expected 2"},
        {p + "<noisyadder id='A'><parents>P</parents><state id='x'/><state id='y'/><dstates>1 1</dstates>"
             "<weights>1 1</weights><parameters>0.5 0.5</parameters></noisyadder>",
         "Size of CI parameters vector is invalid: 2, expected 6"},
        {"<noisyadder id='A' function='maximum'><state id='x'/><state id='y'/></noisyadder>",
         "Invalid noisy adder function: 'maximum'"},
        {p + "<noisymax id='M'><parents>P</parents><state id='x'/><state id='y'/><strengths>0 1</strengths>"
             "<parameters>0.5 0.5 0 1</parameters></noisymax>",
         "Invalid weights vector size 4, expected 6"},
        {p + "<noisymax id='M'><parents>P</parents><state id='x'/><state id='y'/><strengths>0 1</strengths>"
             "<parameters>0.5 0.5 0 1 -0.5 1.5</parameters></noisymax>",
         "Invalid probability at element 5 of node 'M'"},
        {p + "<noisymax id='M'><parents>P</parents><state id='x'/><state id='y'/><strengths>0 0</strengths>"
             "<parameters>0.5 0.5 0 1 0.5 0.5</parameters></noisymax>",
         "SetParentOutcomeStrengths failed"},
        {p + "<noisymax id='M'><parents>P</parents><state id='x'/><state id='y'/><strengths>-2 1</strengths>"
             "<parameters>0.5 0.5 0 1 0.5 0.5</parameters></noisymax>",
         "SetParentOutcomeStrengths failed"},
        {p + q + "<noisymax id='M'><parents>P Q</parents><state id='x'/><state id='y'/><strengths>0 1 2 0</strengths>"
                 "<parameters>0.5 0.5 0 1 0.5 0.5 0.5 0.5 0 1 0.5 0.5</parameters></noisymax>",
         "SetParentOutcomeStrengths failed"},
        {l1 + l2 + l3 + "<demorgan id='D'><parents>L1 L2 L3</parents><types>cause barrier blocker</types>"
                        "<weights>0.1 0.2 0.3</weights><priorbelief>0.5</priorbelief></demorgan>",
         "Invalid parent type 'blocker' at element 3"},
        {"<demorgan id='D'><priorbelief>0.5x</priorbelief></demorgan>", "Can't read prior belief"},
        {"<demorgan id='D'><priorbelief>1.5</priorbelief></demorgan>", "SetPriorBelief failed"},
        {l1 + "<demorgan id='D'><parents>L1</parents><types>cause</types><weights>1.5</weights>"
              "<priorbelief>0.5</priorbelief></demorgan>",
         "SetParentWeights failed"},
        {l1 + "<demorgan id='D'><parents>L1</parents><weights>0.5</weights><priorbelief>0.5</priorbelief></demorgan>",
         "SetParentTypes failed: expected 1 and got 0 for node 'D'"},
        {"<cast id='C'><baseline>abc</baseline></cast>", "Can't read baseline"},
        {"<cast id='C'><baseline>nan</baseline></cast>", "SetBaseline failed"},
        {"<cast id='B'><baseline>0.5</baseline></cast><cast id='C'><parents>B</parents><pweights>2</pweights>"
         "<nweights>0</nweights><baseline>0.5</baseline></cast>",
         "SetPositiveWeights failed"},
        {"<cast id='B'><baseline>0.5</baseline></cast><cast id='C'><parents>B</parents><pweights>0.5</pweights>"
         "<baseline>0.5</baseline></cast>",
         "SetNegativeWeights failed: expected 1 and got 0 for node 'C'"},
    };
    for (const Case& c : cases) {
        // A new network per case keeps log entries and nodes of one case out of the next.
        QUV_network net;
        std::string xml = head + c.body + tail;
        EXPECT_EQ(net.ReadString(xml.c_str()), -103) << xml;
        const auto& log = net.GetLogger();
        ASSERT_GE(log.GetNumberOfEntries(), 1) << xml;
        std::string first = tolva_test::LoaderFailure(net);
        // Guards the next line: if the separator were absent, npos + 2 would wrap round to 1 and
        // the comparison would run on the wrong part of the text.
        ASSERT_NE(first.find(": "), std::string::npos) << xml << "\n" << tolva_test::Log(net);
        // The whole rest of the entry must match, so added details or a changed number in a
        // message fail the test.
        EXPECT_EQ(first.substr(first.find(": ") + 2), c.message) << xml;
    }
}

TEST(XmlNetworkKinds, CastWithoutParentsIgnoresWeightLists) {
    QUV_network net;
    const char* xml =
        "<tolva version='1.0' id='n'><nodes><cast id='C'><pweights>0.3 0.4</pweights><nweights>x1</nweights>"
        "<baseline>0.75</baseline></cast></nodes></tolva>";
    // A list token that is no number still fails; without it the lists are simply not used.
    EXPECT_EQ(net.ReadString(xml), -103);
    // Two positive weights and one of 9 would not suit a node without parents, yet the load
    // succeeds because the numbers are read and then dropped.
    const char* lenient =
        "<tolva version='1.0' id='n'><nodes><cast id='C'><pweights>0.3 0.4</pweights><nweights>9</nweights>"
        "<baseline>0.75</baseline></cast></nodes></tolva>";
    QUV_network ok;
    ASSERT_EQ(ok.ReadString(lenient), 0);
    int c = ok.FindNode("C");
    EXPECT_EQ(As<QUV_cast>(ok, c).GetBaseline(), 0.75);
    // Size 0 shows that the weights were discarded, not kept for a parent that might be added
    // later.
    EXPECT_EQ(As<QUV_cast>(ok, c).GetPositiveWeights().GetSize(), 0);
}

}  // namespace
