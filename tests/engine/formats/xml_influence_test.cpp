/*
 * Checks that utility tables, weighted and expression-based combinations and the decision they
 * depend on pass through the XML text unchanged, and that bad elements are refused with a precise
 * message. The round trip builds a diagram with random values, writes it, reads it into a second
 * network and writes that again, then compares both the texts and the numbers. The refusal test
 * wraps one faulty element at a time in a shared valid head and tail and looks at the first log
 * entry. Nodes must be created before the arcs that join them, and arcs before the tables whose
 * sizes they determine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"

namespace {

QUV_nodeDef& Def(QUV_network& net, int h) { return *net.GetNode(h)->GetDefinition(); }

// A failed lookup is reported but does not stop the test; the null check then yields an empty
// vector, which the size comparison in the caller can catch.
std::vector<double> Table(QUV_network& net, const char* id) {
    const QUV_doubleMatrix* t = nullptr;
    EXPECT_EQ(Def(net, net.FindNode(id)).GetDefinition(t), 0) << id;
    return t ? std::vector<double>(t->GetData(), t->GetData() + t->GetSize()) : std::vector<double>{};
}

// Doubles whose every bit matters: random mantissas over many magnitudes, both signs.
std::vector<double> RandomValues(std::mt19937_64& random, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        double mantissa = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        // The remainder is 0 to 199, so the exponent runs from -100 to 99. The cast to int comes
        // before the subtraction, since the generator's unsigned result would wrap below zero.
        out.push_back(std::ldexp(mantissa, static_cast<int>(random() % 200) - 100));
    }
    return out;
}

// C -> D (three alternatives) -> U1 <- C, U2 <- D, M combines U1 and U2 by weights per alternative,
// X combines U1 and M by expressions per alternative.
void BuildDiagram(QUV_network& net, std::mt19937_64& random) {
    // The ASSERT macros return from the function without a value, so this helper must return void
    // and fill net by reference.
    int c = net.AddNode(QUV_TYPE_CPT, "C");
    int d = net.AddNode(QUV_TYPE_LIST, "D");
    ASSERT_EQ(Def(net, d).SetNumberOfOutcomes(3), 0);
    int u1 = net.AddNode(QUV_TYPE_TABLE, "U1");
    int u2 = net.AddNode(QUV_TYPE_TABLE, "U2");
    int m = net.AddNode(QUV_TYPE_MAU, "M");
    int x = net.AddNode(QUV_TYPE_MAU, "X");
    ASSERT_EQ(net.AddArc(c, d), 0);
    ASSERT_EQ(net.AddArc(c, u1), 0);
    ASSERT_EQ(net.AddArc(d, u1), 0);
    ASSERT_EQ(net.AddArc(d, u2), 0);
    // D is deliberately placed between the two utilities among the parents of M, so the loader has
    // to tell the decision from the weighted parents in a mixed list.
    ASSERT_EQ(net.AddArc(u1, m), 0);
    ASSERT_EQ(net.AddArc(d, m), 0);
    ASSERT_EQ(net.AddArc(u2, m), 0);
    // X gets an arc from D alone; U1 and M are named just by the expressions set below.
    ASSERT_EQ(net.AddArc(d, x), 0);
    // The sizes follow from the parents: U1 needs 2 states of C times 3 alternatives, U2 needs 3,
    // and M needs 3 alternatives times 2 utilities.
    ASSERT_EQ(Def(net, u1).SetDefinitionVector(RandomValues(random, 6)), 0);
    ASSERT_EQ(Def(net, u2).SetDefinitionVector(RandomValues(random, 3)), 0);
    ASSERT_EQ(Def(net, m).SetDefinitionVector(RandomValues(random, 6)), 0);
    std::string error;
    ASSERT_EQ(dynamic_cast<QUV_mau&>(Def(net, x)).SetExpressionsFromText({"U1+M", "2*U1-M/3", "Max(U1,M)"}, &error), 0)
        << error;
}

TEST(XmlInfluence, WriteReadWriteKeepsEveryBit) {
    // Seeded once outside the loop, so the five rounds use different values while a rerun repeats
    // them.
    std::mt19937_64 random(7);
    for (int round = 0; round < 5; ++round) {
        QUV_network net;
        BuildDiagram(net, random);
        std::string first, second;
        ASSERT_EQ(net.WriteString(first), 0);
        QUV_network back;
        ASSERT_EQ(back.ReadString(first.c_str()), 0) << first;
        ASSERT_EQ(back.WriteString(second), 0);
        EXPECT_EQ(first, second);
        for (const char* id : {"U1", "U2", "M"}) {
            std::vector<double> a = Table(net, id), b = Table(back, id);
            ASSERT_EQ(a.size(), b.size()) << id;
            // Equal texts would not reveal digits lost in the first save, so the loaded numbers
            // are compared with the originals. memcmp also tells 0.0 from -0.0, which == does not.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << id;
        }
        int d = back.FindNode("D");
        EXPECT_EQ(Def(back, d).GetType(), QUV_TYPE_LIST);
        EXPECT_EQ(Def(back, d).GetNumberOfOutcomes(), 3);
        std::vector<std::string> texts;
        ASSERT_EQ(dynamic_cast<QUV_mau&>(Def(back, back.FindNode("X"))).GetExpressions(texts), 0);
        EXPECT_EQ(texts, (std::vector<std::string>{"U1+M", "2*U1-M/3", "Max(U1,M)"}));
        // The tag depends on the content: expressions are saved as maux, weights as mau.
        EXPECT_NE(first.find("<maux id=\"X\">"), std::string::npos) << first;
        EXPECT_NE(first.find("<mau id=\"M\">"), std::string::npos) << first;
    }
}

TEST(XmlInfluence, FailureMessages) {
    const std::string head =
        "<tolva version='1.0' id='n'><nodes>"
        "<decision id='D'><state id='a'/><state id='b'/><state id='c'/></decision>"
        "<utility id='U'><utilities>1</utilities></utility>";
    const std::string tail = "</nodes></tolva>";
    struct Case {
        std::string body;
        const char* message;
    };
    // The cases build on D with three alternatives and U without parents: V under D needs 3
    // utilities, and M under U alone needs 1 weight. Bad values are counted from 1 in the
    // messages, expressions from 0.
    const Case cases[] = {
        {"<utility id='V'><parents>D</parents><utilities>1 2</utilities></utility>", "SetUtilities failed: expected 3 and got 2 for node 'V'"},
        {"<utility id='V'><parents>D</parents><utilities>1 -inf 2</utilities></utility>",
         "Invalid value at element 2 of node 'V'"},
        {"<utility id='V'><parents>D</parents><utilities>1 2 nan</utilities></utility>",
         "Invalid value at element 3 of node 'V'"},
        {"<mau id='M'><parents>U</parents><weights>NaN</weights></mau>", "Invalid value at element 1 of node 'M'"},
        {"<mau id='M'><parents>U</parents><weights>1 2</weights></mau>", "SetWeights failed"},
        {"<maux id='M'><parents>D U</parents><expression>U</expression></maux>",
         "Invalid number of expressions: 1, expected 3"},
        {"<maux id='M'><parents>U</parents><expression>U+</expression></maux>", "Expression parse error at position "},
        {"<maux id='M'><parents>U</parents><expression>M</expression></maux>",
         "SetExpressions failed: 'Invalid expression at index 0: self-references not allowed'"},
        {"<maux id='M'><parents>U</parents><expression>Nobody</expression></maux>",
         "SetExpressions failed: 'Invalid expression at index 0: unknown identifier'"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        std::string xml = head + c.body + tail;
        EXPECT_EQ(net.ReadString(xml.c_str()), -103) << xml;
        const auto& log = net.GetLogger();
        ASSERT_GE(log.GetNumberOfEntries(), 1) << xml;
        std::string first = log.GetMessage(0);
        std::string message = first.substr(first.find(": ") + 2);
        // Compares just the beginning, so a message may go on with details such as the parse
        // position.
        EXPECT_EQ(message.compare(0, std::strlen(c.message), c.message), 0) << message;
    }
}

}  // namespace
