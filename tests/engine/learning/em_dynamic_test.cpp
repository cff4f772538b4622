// EM on dynamic networks: every temporal order has its own table, each slice's counts go to the table
// its copy uses, and records of different lengths are unrolled into as many slices as they hold.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/data_match.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning_fixture.h"

namespace {

int AddPlate(QUV_network& net, const char* id) {
    const int h = net.AddNode(QUV_TYPE_CPT, id);
    EXPECT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    return h;
}

std::vector<double> Normalised(std::vector<double> counts, int outcomes) {
    for (size_t r = 0; r < counts.size(); r += outcomes) {
        double total = 0.0;
        for (int k = 0; k < outcomes; ++k) total += counts[r + k];
        for (int k = 0; k < outcomes; ++k) counts[r + k] /= total;
    }
    return counts;
}

std::vector<double> Values(const QUV_doubleMatrix* m) { return std::vector<double>(m->GetData(), m->GetData() + m->GetSize()); }

}  // namespace

TEST(EmDynamic, EveryOrderLearnsFromTheSlicesThatUseIt) {
    QUV_network net;
    const int x = AddPlate(net, "X");
    const int e = AddPlate(net, "E");
    ASSERT_EQ(net.AddArc(x, e), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 2), 0);
    const int slices = 5;
    ASSERT_EQ(net.SetSliceCount(slices), 0);

    // Records of 3 to 5 slices: cells after a record's end are missing.
    std::mt19937 rng(17);
    QUV_dataset data;
    for (const char* name : {"X", "E"}) {
        for (int s = 0; s < slices; ++s) data.AddIntVariable(s == 0 ? name : (std::string(name) + "_" + std::to_string(s)).c_str());
    }
    const int records = 400;
    data.SetNumberOfRecords(records);
    std::vector<double> first(2, 0.0), order1(4, 0.0), order2(8, 0.0), emission(4, 0.0);
    for (int r = 0; r < records; ++r) {
        const int length = 3 + static_cast<int>(rng() % 3);
        std::vector<int> xs;
        for (int s = 0; s < slices; ++s) {
            if (s >= length) {
                data.SetMissing(s, r);
                data.SetMissing(slices + s, r);
                continue;
            }
            const int v = static_cast<int>(rng() % 2);
            const int o = (rng() % 10 < 8) ? v : 1 - v;
            xs.push_back(v);
            data.SetInt(s, r, v);
            data.SetInt(slices + s, r, o);
            emission[v * 2 + o] += 1;
            if (s == 0) first[v] += 1;
            if (s == 1) order1[xs[0] * 2 + v] += 1;
            // The order-2 table's parents: the order-1 parent (slice s-1), then the order-2 one (s-2).
            if (s >= 2) order2[(xs[s - 1] * 2 + xs[s - 2]) * 2 + v] += 1;
        }
    }
    std::vector<QUV_dataMatch> matches;
    for (int s = 0; s < slices; ++s) {
        matches.push_back({x, s, s});
        matches.push_back({e, s, slices + s});
    }
    QUV_em em;
    em.SetRandomizeParameters(false);
    em.SetEqSampleSize(0.0f);
    double score = 0.0;
    ASSERT_EQ(em.Learn(data, net, matches, &score, nullptr), 0);
    const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    };
    near(Values(net.GetNode(x)->GetDefinition()->GetTable()), Normalised(first, 2));
    near(Values(net.GetNode(x)->GetDefinition()->GetTemporalDefinition(1)), Normalised(order1, 2));
    near(Values(net.GetNode(x)->GetDefinition()->GetTemporalDefinition(2)), Normalised(order2, 2));
    near(Values(net.GetNode(e)->GetDefinition()->GetTable()), Normalised(emission, 2));
    EXPECT_LT(score, 0.0);
}

TEST(EmDynamic, RefusesNoisyMaxAndAnchorsWithoutTemporalArcs) {
    QUV_network net;
    const int anchor = net.AddNode(QUV_TYPE_CPT, "A");
    const int y = AddPlate(net, "Y");
    ASSERT_EQ(net.AddArc(anchor, y), 0);
    ASSERT_EQ(net.SetTemporalType(anchor, QUV_ANCHOR), 0);
    QUV_dataset data;
    data.AddIntVariable("Y");
    data.SetNumberOfRecords(1);
    data.SetInt(0, 0, 1);
    const std::vector<QUV_dataMatch> matches{{y, 0, 0}};
    QUV_em em;
    double score = 0.0;
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), -51);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "EM: unsupported DBN structure; 'Y' has incoming arcs from anchor nodes, but no incoming temporal arcs");
    // Fixed, the node is not learned and the structure is fine.
    EXPECT_EQ(em.Learn(data, net, matches, {y}, &score, nullptr), 0);
    ASSERT_EQ(net.AddTemporalArc(y, y, 1), 0);
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), 0);
    ASSERT_EQ(net.GetNode(anchor)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    EXPECT_EQ(em.Learn(data, net, matches, &score, nullptr), -51);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "EM: noisy-max nodes are not supported in DBNs");
}
