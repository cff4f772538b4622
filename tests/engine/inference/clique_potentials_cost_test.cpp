// Clique potentials (algorithm code 10) build their tree from adjacency lists and the elimination
// tree's edges: a component of n nodes costs what its graph and cliques hold, not n squared (a chain,
// a star, a two-node plate unrolled). The tree stays a junction tree and the beliefs those of the join
// tree; a component whose potentials cannot fit is refused before any is made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "core/memory_capacity.h"
#include "inference/clique_potentials.h"
#include "inference/component_model_list.h"
#include "work_growth.h"

using namespace tolva_test;

namespace {

// Each record held by a connected part of the tree: the cliques and separators that hold it form a
// subtree (the running intersection property).
void ExpectJunctionTree(const QUV_joinTreeBuilder& builder, int records) {
    const auto& cliques = builder.GetCliques();
    const auto& separators = builder.GetSeparators();
    ASSERT_EQ(separators.size() + 1, cliques.size());
    for (int r = 0; r < records; ++r) {
        int holding = 0, joined = 0;
        for (const auto& c : cliques) holding += std::count(c.members.begin(), c.members.end(), r) ? 1 : 0;
        for (const auto& s : separators) {
            const bool parent = std::count(cliques[s.parent].members.begin(), cliques[s.parent].members.end(), r) > 0;
            const bool child = std::count(cliques[s.child].members.begin(), cliques[s.child].members.end(), r) > 0;
            const bool within = std::count(s.members.begin(), s.members.end(), r) > 0;
            EXPECT_EQ(within, parent && child) << "record " << r;
            joined += within ? 1 : 0;
        }
        // A subtree of k cliques has k - 1 edges.
        if (holding > 0) {
            EXPECT_EQ(joined, holding - 1) << "record " << r;
        }
    }
}

void Build(QUV_network& net, QUV_joinTreeBuilder& builder, std::unique_ptr<QUV_samplingModelList>& list) {
    list = QUV_samplingModelList::Create(net, 3);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetSize(), 1);
    ASSERT_EQ(builder.Build(*list->Get(0)), list->Get(0)->GetSize());
}

}  // namespace

TEST(CliquePotentialsCost, TreesOfChainsStarsAndPlatesCostStepsLinearInTheirNodes) {
    struct Shape {
        const char* name;
        void (*make)(QUV_network& net, int n);
    };
    const Shape shapes[] = {
        {"chain",
         [](QUV_network& net, int n) {
             for (int i = 0; i < n; ++i) AddCpt(net, ("X" + std::to_string(i)).c_str(), 2, i ? std::vector<int>{i - 1} : std::vector<int>{}, {});
         }},
        {"star of children",
         [](QUV_network& net, int n) {
             const int hub = AddCpt(net, "H", 3, {}, {});
             for (int i = 1; i < n; ++i) AddCpt(net, ("X" + std::to_string(i)).c_str(), 2, {hub}, {});
         }},
        {"two-node slices",
         [](QUV_network& net, int n) {
             for (int t = 0; 2 * t + 1 < n; ++t) {
                 const int x = AddCpt(net, ("X" + std::to_string(t)).c_str(), 2, t ? std::vector<int>{2 * t - 2} : std::vector<int>{}, {});
                 AddCpt(net, ("Y" + std::to_string(t)).c_str(), 3, {x}, {});
             }
         }},
    };
    for (const Shape& shape : shapes) {
        ExpectLinearGrowth(
            shape.name, 1000, {QUV_WORK_CLIQUE_STEP},
            [&](int n) {
                QUV_network net;
                shape.make(net, n);
                for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.SetTarget(h, true);
                QUV_joinTreeBuilder builder;
                std::unique_ptr<QUV_samplingModelList> list;
                Build(net, builder, list);
                if (n == 1000) ExpectJunctionTree(builder, list->Get(0)->GetSize());
                EXPECT_EQ(builder.GetCliques().size(), static_cast<size_t>(net.GetNumberOfNodes() - 1));
            },
            // A separator for each clique but the root.
            [](int n) { return n - 2; }, 12);
    }
}

// Random networks of many loops: the cliques and the tree the elimination gives, against the join
// tree's beliefs.
TEST(CliquePotentialsCost, RandomLoopyNetworksAgreeWithTheJoinTree) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 15 + static_cast<int>(rng() % 30);
        MakeRandomNetwork(net, rng, n, 3, 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        ASSERT_NO_FATAL_FAILURE(ObserveSomeOfSample(net, rng, sample));
        for (int h = 0; h < n; ++h) net.SetTarget(h, true);
        {
            QUV_joinTreeBuilder builder;
            std::unique_ptr<QUV_samplingModelList> list = QUV_samplingModelList::Create(net, 3);
            ASSERT_TRUE(list);
            for (int i = 0; i < list->GetSize(); ++i) {
                if (list->Get(i)->GetSize() < 2) continue;
                QUV_joinTreeBuilder each;
                ASSERT_GT(each.Build(*list->Get(i)), 0);
                ExpectJunctionTree(each, list->Get(i)->GetSize());
            }
        }
        net.SetDefaultBNAlgorithm(0);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        std::vector<std::vector<double>> join(n);
        for (int h = 0; h < n; ++h) join[h] = BeliefsOf(net, h);
        net.SetDefaultBNAlgorithm(10);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        for (int h = 0; h < n; ++h) {
            const std::vector<double> b = BeliefsOf(net, h);
            ASSERT_EQ(b.size(), join[h].size());
            for (size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], join[h][k], 1e-10) << h << " " << k;
        }
    }
}

// Every child's message is a distribution that lowers the hub's clique: twenty thousand of them would
// take it below the range of long double, where the hub's posterior came out 0 and 1.
TEST(CliquePotentialsCost, AHubOfManyChildrenKeepsItsPosterior) {
    QUV_network net;
    const int hub = AddCpt(net, "H", 2, {}, {0.5, 0.5});
    const int n = 20000;
    int last = -1;
    for (int i = 0; i < n; ++i) last = AddCpt(net, ("X" + std::to_string(i)).c_str(), 2, {hub}, {0.9, 0.1, 0.2, 0.8});
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.SetTarget(h, true);
    ASSERT_EQ(ValOf(net, last).SetEvidence(1), 0);
    net.SetDefaultBNAlgorithm(10);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // P(H | X = 1) = (0.5 * 0.1, 0.5 * 0.8) / 0.45.
    const std::vector<double> b = BeliefsOf(net, hub);
    EXPECT_NEAR(b[0], 1.0 / 9.0, 1e-12);
    EXPECT_NEAR(b[1], 8.0 / 9.0, 1e-12);
    // A child without evidence: 0.9 * P(H=0) + 0.2 * P(H=1).
    EXPECT_NEAR(BeliefsOf(net, 1)[0], 0.9 / 9.0 + 0.2 * 8.0 / 9.0, 1e-12);
}

TEST(CliquePotentialsCost, PotentialsThatCannotFitAreRefusedWithTheirCount) {
    QUV_network net;
    for (int i = 0; i < 200; ++i) AddCpt(net, ("X" + std::to_string(i)).c_str(), 3, i ? std::vector<int>{i - 1} : std::vector<int>{}, {});
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.SetTarget(h, true);
    net.SetDefaultBNAlgorithm(10);
    QUV_limitMemoryCapacity(1024);
    net.GetLogger().Clear();
    const int status = net.UpdateBeliefs();
    QUV_limitMemoryCapacity(0);
    EXPECT_EQ(status, -42);
    // Refused as the cliques arise, once those made could not fit: 15 cliques of 3 x 3 entries, 1080
    // bytes in doubles, past the 1024 (the whole tree has 199 of them).
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "ERROR: A clique tree of more than 135 entries would need about 1 MB of memory, more than the 0 MB "
                 "this process can use");
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) EXPECT_FALSE(ValOf(net, h).IsValid()) << h;
    EXPECT_EQ(net.UpdateBeliefs(), 0);
}
