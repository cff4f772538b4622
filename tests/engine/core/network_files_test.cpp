// Reading a network: the model is replaced only by a read that succeeds as a whole; the logger, its
// redirection and the installed hooks belong to the network object and stay.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "formats/logged_text.h"
#include "inference/bn_fixture.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;
using tolva_test::Log;
using tolva_test::ValOf;

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_files_" + name)).string();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

struct Counter : QUV_postUpdateCallback {
    int calls = 0;
    void OnUpdate(QUV_network&, int) override { ++calls; }
};

// The lowest free slot, as the network itself would choose.
struct Provider : QUV_handleProvider {
    int calls = 0;
    int ChooseHandle(QUV_network& net, int, const char*) override {
        ++calls;
        int h = 0;
        while (h < net.GetSlotCount() && net.GetNode(h) != nullptr) ++h;
        return h;
    }
};

// Sprinkler with evidence, a target, valid beliefs, settings away from their defaults, a case, a plate
// node with a temporal arc and user properties: everything a read would replace.
struct Held {
    QUV_network net;
    Counter callback;
    Provider provider;
    int cloudy, sprinkler, rain, wet, plate;

    Held() {
        cloudy = AddCpt(net, "Cloudy", 2, {}, {0.5, 0.5});
        sprinkler = AddCpt(net, "Sprinkler", 2, {cloudy}, {0.1, 0.9, 0.5, 0.5});
        rain = AddCpt(net, "Rain", 2, {cloudy}, {0.8, 0.2, 0.2, 0.8});
        wet = AddCpt(net, "Wet", 2, {sprinkler, rain}, {0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0});
        plate = AddCpt(net, "Day", 2, {}, {0.6, 0.4});
        EXPECT_EQ(net.SetTemporalType(plate, QUV_PLATE), 0);
        EXPECT_EQ(net.AddTemporalArc(plate, plate, 1), 0);
        EXPECT_EQ(ValOf(net, wet).SetEvidence(0), 0);
        EXPECT_EQ(net.SetTarget(rain, true), 0);
        EXPECT_EQ(net.SetSampleCount(777), 0);
        net.SetDefaultBNAlgorithm(5);
        net.SetRandomSeed(42);
        net.GetUserProperties().AddProperty("Owner", "me");
        net.GetHeader().SetName("Garden");
        EXPECT_NE(net.GetCaseLibrary().AddCase("morning"), nullptr);
        QUV_episParams epis;
        epis.proplen = 9;
        EXPECT_EQ(net.SetEPISParams(epis), 0);
        EXPECT_EQ(net.DeleteTemporalArc(plate, plate, 1), 0);
        EXPECT_EQ(net.AddTemporalArc(plate, plate, 1), 0);
        net.SetPostUpdateCallback(&callback);
        net.SetHandleProvider(&provider);
        net.GetLogger().Log(-7, "before the read");
    }

    // The XML text and what it does not show: evidence, targets, validity, settings the writer keeps
    // elsewhere.
    std::string State() {
        std::string text;
        EXPECT_EQ(net.WriteString(text), 0);
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_nodeVal* val = net.GetNode(h)->GetValue();
            text += std::to_string(h) + ":" + std::to_string(val->GetFlags()) + ":" +
                    std::to_string(val->HasEvidence() ? val->GetEvidence() : -1) + ":" +
                    std::to_string(net.IsTarget(h)) + " ";
        }
        text += std::to_string(net.GetTargetCount()) + " " + std::to_string(net.GetEpisParams().proplen);
        return text;
    }
};

}  // namespace

TEST(NetworkFiles, AFailedReadLeavesTheNetworkAsItWas) {
    // A whole network in the XML format, then cut in half.
    std::string whole;
    {
        Held source;
        ASSERT_EQ(source.net.WriteString(whole), 0);
    }
    const std::string truncated = whole.substr(0, whole.size() / 2);
    struct Case {
        const char* name;
        const char* extension;  // null: read as a string
        std::string text;       // written to the file unless missing
        bool missing;
        int status;
    };
    const std::vector<Case> cases = {
        {"missing file", "xquv", "", true, -103},
        {"truncated file", "xquv", truncated, false, -103},
        {"truncated text", nullptr, truncated, false, -103},
        {"unknown extension", "txt", whole, false, -2},
        {"no parents of a later node", "xquv",
         "<tolva version='1.0' id='n'><nodes><cpt id='A'><state id='a'/><state id='b'/>"
         "<probabilities>0.5 0.5</probabilities></cpt><cpt id='B'><parents>Z</parents></cpt></nodes></tolva>",
         false, -103},
        {"bad parent position", "erg", "2 2 2 1 9 0 /* P */ 4 0.5 0.5 0.5 0.5 2 0.5 0.5", false, -2},
    };
    for (const Case& c : cases) {
        Held held;
        ASSERT_EQ(held.net.UpdateBeliefs(), 0);
        // The caller sends the log elsewhere: the reader's messages must arrive there.
        QUV_logger elsewhere;
        held.net.GetLogger().SetRedirectLogger(elsewhere);
        const std::string before = held.State();
        std::vector<const QUV_node*> nodes;
        for (int h = 0; h < held.net.GetSlotCount(); ++h) nodes.push_back(held.net.GetNode(h));
        const int updates = held.callback.calls;

        int status;
        if (c.extension == nullptr) {
            status = held.net.ReadString(c.text.c_str());
        } else {
            const std::string path = TempPath(std::string("read.") + c.extension);
            std::remove(path.c_str());
            if (!c.missing) WriteText(path, c.text);
            status = held.net.ReadFile(path.c_str());
            std::remove(path.c_str());
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(held.State(), before) << c.name;
        // The very same node records: nothing was rebuilt.
        for (int h = 0; h < held.net.GetSlotCount(); ++h) EXPECT_EQ(held.net.GetNode(h), nodes[h]) << c.name;
        EXPECT_EQ(held.net.GetPostUpdateCallback(), &held.callback) << c.name;
        EXPECT_EQ(held.net.GetHandleProvider(), &held.provider) << c.name;
        EXPECT_EQ(held.net.GetCaseLibrary().GetCaseCount(), 1) << c.name;
        EXPECT_EQ(held.net.GetLoadingFlags(), 0) << c.name;
        EXPECT_EQ(held.callback.calls, updates) << c.name;
        ASSERT_GE(elsewhere.GetNumberOfEntries(), 1) << c.name;
        EXPECT_EQ(elsewhere.GetLastCode(), c.status) << c.name;

        // The network works on: beliefs follow new evidence (exactly, by the join tree), nodes come
        // and go.
        held.net.GetLogger().SetRedirect(nullptr);
        held.net.SetDefaultBNAlgorithm(0);
        EXPECT_EQ(ValOf(held.net, held.sprinkler).SetEvidence(0), 0) << c.name;
        EXPECT_EQ(held.net.UpdateBeliefs(), 0) << c.name;
        EXPECT_NEAR(ValOf(held.net, held.rain).GetMatrix()->GetData()[0], 0.3204, 1e-4) << c.name;
        EXPECT_EQ(held.net.AddNode(QUV_TYPE_CPT, "Later"), held.plate + 1) << c.name;
    }
}

TEST(NetworkFiles, ASuccessfulReadReplacesTheModelAndKeepsLogAndHooks) {
    std::string text;
    {
        QUV_network source;
        const int a = AddCpt(source, "A", 3, {}, {0.2, 0.3, 0.5});
        AddCpt(source, "B", 2, {a}, {0.1, 0.9, 0.4, 0.6, 0.7, 0.3});
        ASSERT_EQ(source.WriteString(text), 0);
    }
    for (bool fromFile : {false, true}) {
        Held held;
        ASSERT_EQ(held.net.UpdateBeliefs(), 0);
        int status;
        if (fromFile) {
            const std::string path = TempPath("ok.xquv");
            WriteText(path, text);
            status = held.net.ReadFile(path.c_str());
            std::remove(path.c_str());
        } else {
            status = held.net.ReadString(text.c_str());
        }
        ASSERT_EQ(status, 0) << Log(held.net);
        EXPECT_EQ(held.net.GetNumberOfNodes(), 2);
        EXPECT_EQ(held.net.FindNode("Wet"), -2);
        EXPECT_EQ(held.net.GetTemporalNetwork(), nullptr);
        EXPECT_EQ(held.net.GetCaseLibrary().GetCaseCount(), 0);
        EXPECT_EQ(held.net.GetTargetCount(), 0);
        EXPECT_EQ(held.net.GetDefaultBNAlgorithm(), 0);
        EXPECT_EQ(held.net.GetUserProperties().GetNumberOfItems(), 0);
        // Kept: the log (with the entry made before), the hooks, the EPIS parameters.
        EXPECT_STREQ(held.net.GetLogger().GetMessage(0), "before the read");
        EXPECT_EQ(held.net.GetPostUpdateCallback(), &held.callback);
        EXPECT_EQ(held.net.GetHandleProvider(), &held.provider);
        EXPECT_EQ(held.net.GetEpisParams().proplen, 9);
        // Every part of the new model knows its network.
        for (int h = held.net.GetFirstNode(); h >= 0; h = held.net.GetNextNode(h)) {
            const QUV_node* node = held.net.GetNode(h);
            EXPECT_EQ(&node->GetNetwork(), &held.net);
            EXPECT_EQ(node->GetDefinition()->GetNetwork(), &held.net);
            EXPECT_EQ(node->GetValue()->GetNetwork(), &held.net);
        }
        // And it is a working model: evidence, beliefs, new nodes through the provider, cases.
        const int a = held.net.FindNode("A");
        const int b = held.net.FindNode("B");
        EXPECT_EQ(ValOf(held.net, b).SetEvidence(0), 0);
        EXPECT_EQ(held.net.UpdateBeliefs(), 0);
        EXPECT_NEAR(ValOf(held.net, a).GetMatrix()->GetData()[0], 0.02 / (0.02 + 0.12 + 0.35), 1e-12);
        const int calls = held.provider.calls;
        EXPECT_EQ(held.net.AddNode(QUV_TYPE_CPT, "C"), 2);
        EXPECT_EQ(held.provider.calls, calls + 1);
        EXPECT_NE(held.net.GetCaseLibrary().AddCase("after"), nullptr);
        EXPECT_EQ(held.net.DeleteNode(a), 0);
        EXPECT_EQ(held.net.GetNumberOfNodes(), 2);
    }
}
