// The network, its submodels and its nodes share one name space. A network that holds an id twice
// (as the XML format reads it) is written to every format so that it reads back whole, or the write
// is refused with the reason; a file that names a node the network cannot take fails the read, and
// a network id the file does not give gives way to a node's.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/node_def.h"
#include "foreign_files.h"

namespace {

std::vector<std::string> NodeIds(const QUV_network& net) {
    std::vector<std::string> out;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) out.push_back(net.GetNode(h)->GetId());
    return out;
}

std::string NetworkId(const QUV_network& net) { return net.GetHeader().GetId() ? net.GetHeader().GetId() : ""; }

// A -> B, probability tables, outcomes named; `shape` then gives the network the ids of a case.
void Build(QUV_network& net, const char* a, const char* b, const std::function<void(QUV_network&)>& shape) {
    const int ha = net.AddNode(QUV_TYPE_CPT, a);
    const int hb = net.AddNode(QUV_TYPE_CPT, b);
    ASSERT_GE(ha, 0) << a;
    ASSERT_GE(hb, 0) << b;
    ASSERT_EQ(net.AddArc(ha, hb), 0);
    ASSERT_EQ(net.GetNode(hb)->GetDefinition()->SetDefinitionVector({0.9, 0.1, 0.2, 0.8}), 0);
    shape(net);
}

TEST(SharedIds, EveryFormatReadsBackWholeOrRefusesTheWrite) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        std::function<void(QUV_network&)> shape;
        // The formats that refuse the network, with the id the message names.
        std::vector<std::string> refusing;
        const char* refusedId;
        const char* kind;
    };
    const std::vector<Case> cases = {
        // The header takes any valid id, as the XML reader gives it: a node's here.
        {"network id of a node", "A", "B", [](QUV_network& n) { ASSERT_EQ(n.GetHeader().SetId("A"), 0); },
         {"quv", "dne"}, "A", "Network"},
        // A node that has the id a network gets where the file gives it none.
        {"node of the default network id", "Unnamed", "B", [](QUV_network&) {}, {}, nullptr, nullptr},
        // The network's name is the id XMLBIF gives the network.
        {"network name of a node", "A", "B", [](QUV_network& n) { ASSERT_EQ(n.GetHeader().SetName("A"), 0); }, {},
         nullptr, nullptr},
        {"submodel id of a node", "A", "B",
         [](QUV_network& n) { ASSERT_GE(n.GetSubmodelTable().AddSubmodel(n.GetSubmodelTable().GetFirst(), "B"), 0); },
         {"quv"}, "B", "Submodel"},
    };
    for (const Case& c : cases) {
        for (const char* format : {"xquv", "quv", "erg", "net", "dne", "dsc", "bif"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + format);
            QUV_network net;
            // "Unnamed" is the id of a new network: a node takes it only once the network has another.
            if (std::string(c.a) == "Unnamed") {
                ASSERT_EQ(net.GetHeader().SetId("Net"), 0);
            }
            Build(net, c.a, c.b, c.shape);
            const std::string path = foreign::TempPath(std::string("shared_ids.") + format);
            const int written = net.WriteFile(path.c_str());
            bool refused = false;
            for (const std::string& f : c.refusing) refused = refused || f == format;
            if (refused) {
                EXPECT_EQ(written, -2);
                EXPECT_NE(foreign::Log(net).find(std::string("ERROR: '") + c.refusedId + "' : " + c.kind +
                                                 " and node share this id"),
                          std::string::npos)
                    << foreign::Log(net);
                std::remove(path.c_str());
                continue;
            }
            EXPECT_EQ(written, 0) << foreign::Log(net);
            QUV_network back;
            EXPECT_EQ(back.ReadFile(path.c_str()), 0) << foreign::Log(back);
            std::remove(path.c_str());
            EXPECT_EQ(NodeIds(back), NodeIds(net));
            const int hb = back.FindNode(c.b);
            EXPECT_TRUE(hb >= 0 && back.GetNode(hb)->GetParents().GetSize() == 1);
            // The formats that hold the network's id give it back.
            const std::string f = format;
            if (f == "xquv" || f == "quv" || f == "dne") {
                EXPECT_EQ(NetworkId(back), NetworkId(net));
            }
        }
    }
}

// Files that name a node the network cannot take (an id twice, the id the file gave the network, a
// declaration of no kind the format knows or past where the format reads them) fail the read with
// the reason; one that names a node with an id the file did not give the network reads whole.
TEST(SharedIds, AReadFailsRatherThanLeaveOutANodeOfTheFile) {
    struct Case {
        const char* format;
        std::string text;
        int status;
        const char* message;  // part of the log; for a read that succeeds, the network's id
        std::vector<std::string> ids;  // of a read that succeeds (one that fails leaves none)
    };
    const std::vector<Case> cases = {
        {"net", "net { }\nnode A { states = (\"a\" \"b\"); }\nnode A { states = (\"a\" \"b\"); }\n", -2,
         "(line 3) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this name before", {}},
        {"net", "net { }\nnode A { }\ndiscrete foo X { }\nnode B { }\n", -2,
         "(line 3) : ERROR: 'foo' : Unknown Node Type", {}},
        {"net", "net { }\nnode A { }\nfoo X { }\nnode B { }\n", -127, "(line 3) : ERROR: 'foo' : Unexpected", {}},
        {"net", "net { }\nnode A { }\npotential (A) { }\nnode Late { }\npotential (Late) { }\n", -127,
         "(line 4) : ERROR: 'node' : Unexpected", {}},
        {"net", "net { }\nnode Unnamed { }\nnode B { }\n", 0, "Unnamed_1", {"Unnamed", "B"}},
        {"dsc", "belief network \"N\"\nnode A { }\nnode A { }\n", -2,
         "(line 3) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this name before",
         {}},
        {"dsc", "belief network \"N\"\nnode Unnamed { }\n", 0, "Unnamed_1", {"Unnamed"}},
        {"dne", "bnet A {\nnode A { kind = NATURE; states = (a, b); };\n};\n", -2, "Can't create node [A]: the file gives the network this id", {}},
        {"dne", "bnet N {\nnode A { states = (a, b); };\nnode A { states = (a, b); };\n};\n", -2,
         "Can't create node [A]: the file declares a node of this id before", {}},
        {"quv", "net A {\nnode A { };\n};\n", -2,
         "(line 2) : ERROR: Couldn't Create Node (\"A\"): the file gives the network this id", {}},
        {"quv", "net N {\nnode A { };\nnode A { };\n};\n", -2,
         "(line 3) : ERROR: Couldn't Create Node (\"A\"): the file declares a node of this id before", {}},
        {"dxp", "diagnostic network \"N\"\nkb { }\nnodes { standard A { } standard A { } }\nnetwork { }\n", -2,
         "ERROR: Couldn't Create Node (\"A\"): the file declares a node of this id before", {}},
        {"dxp", "diagnostic network \"A\"\nkb { }\nnodes { standard A { } standard B { } }\nnetwork { }\n", 0, "A_1",
         {"A", "B"}},
        {"erg", "2\n2 2\n0\n0\n/* Probabilities */\n2\n0.5 0.5\n2\n0.3 0.7\n/* Names */\nUnnamed B\n", 0, "Unnamed_1",
         {"Unnamed", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.text);
        QUV_network net;
        EXPECT_EQ(foreign::ReadText(net, c.text, c.format), c.status) << foreign::Log(net);
        if (c.status != 0) {
            EXPECT_NE(foreign::Log(net).find(c.message), std::string::npos) << foreign::Log(net);
            EXPECT_EQ(net.GetNumberOfNodes(), 0);
        } else {
            EXPECT_EQ(NetworkId(net), c.message);
            EXPECT_EQ(NodeIds(net), c.ids);
        }
    }
}

}  // namespace
