// The ring and layered layouts on worked networks, and the layering against a brute-force
// longest-path oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/node_arrangement.h"
#include "network_test_support.h"

using namespace tolva_test;

namespace {

// Runs the ring layout and the layered layout on small networks and checks the centres, sizes and
// colours they leave in each node's screen info. Screen hands out a reference to the live record,
// so a test can preset a size, colour or marker position before a layout and read the same record
// afterwards. Expected centres are exact pixels, so a change to a margin, a gap or the rounding
// fails here. The layering tests call QUV_computeLayers directly on index pairs and need no
// network.
QUV_screenInfo& Screen(QUV_network& net, int h) { return net.GetNode(h)->GetHeader().GetScreenInfo(); }

std::pair<int, int> Centre(QUV_network& net, int h) {
    const QUV_screenInfo& s = Screen(net, h);
    return {s.centerX, s.centerY};
}

// A centre joined to k ring nodes by arcs, plus `isolated` nodes without arcs.
std::vector<int> Star(QUV_network& net, int k, int isolated) {
    // Handles come back in a fixed order that the tests index by: h[0] is the centre, h[1] to h[k]
    // the ring nodes in arc order, and the isolated nodes start at h[k + 1].
    auto h = AddNodes(net, 1 + k + isolated);
    for (int i = 1; i <= k; ++i) EXPECT_EQ(net.AddArc(h[0], h[i]), 0);
    return h;
}

// The sizes of the rings, from the placed nodes' distances to the centre (vertical distances scaled
// back by 72/48); rings lie 84 apart, so a jump of more than 40 starts the next ring.
std::vector<int> RingSizes(QUV_network& net, const std::vector<int>& h, int k) {
    const auto [cx, cy] = Centre(net, h[0]);
    std::vector<double> radii;
    for (int i = 1; i <= k; ++i) {
        const auto [x, y] = Centre(net, h[i]);
        // Centres are whole pixels, so nodes of one ring differ slightly after scaling: 72 below
        // the centre gives 108, 109 to its right stays 109. The threshold of 40 absorbs this.
        radii.push_back(std::hypot(x - cx, (y - cy) * 72.0 / 48.0));
    }
    std::sort(radii.begin(), radii.end());
    // The first radius opens the first ring before the loop, so k must be at least 1; with k = 0
    // the result would still be one ring of one.
    std::vector<int> sizes = {1};
    for (std::size_t i = 1; i < radii.size(); ++i) {
        if (radii[i] - radii[i - 1] > 40) {
            sizes.push_back(1);
        } else {
            ++sizes.back();
        }
    }
    return sizes;
}

}  // namespace

TEST(NodeArrangement, RingOfFourAroundCentre) {
    QUV_network net;
    auto h = Star(net, 4, 0);
    Screen(net, h[2]).color = 0x123456;
    ASSERT_EQ(net.ArrangeAroundNode(h[0]), 0);
    EXPECT_EQ(Centre(net, h[0]), std::make_pair(155, 106));
    // The first ring node lies to the right of the centre; the others follow in arc order below,
    // left and above, as y grows downwards.
    const std::pair<int, int> expected[] = {{264, 106}, {155, 178}, {46, 106}, {155, 34}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Centre(net, h[i + 1]), expected[i]) << i;
    for (int x : h) {
        EXPECT_EQ(Screen(net, x).width, 72);
        EXPECT_EQ(Screen(net, x).height, 48);
    }
    EXPECT_EQ(Screen(net, h[0]).color, 0x80ffff);
    EXPECT_EQ(Screen(net, h[2]).color, 0x123456);  // ring nodes keep their colour
}

TEST(NodeArrangement, GridBelowTheRings) {
    QUV_network net;
    auto h = Star(net, 4, 3);
    ASSERT_EQ(net.ArrangeAroundNode(h[0]), 0);
    // Three isolated nodes fill two columns, 84 apart, before a second row starts 56 lower. The
    // first row lies 114 below the lowest ring node: 178 + 114 = 292.
    const std::pair<int, int> grid[] = {{46, 292}, {130, 292}, {46, 348}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Centre(net, h[5 + i]), grid[i]) << i;
        EXPECT_EQ(Screen(net, h[5 + i]).color, 0xffffff);
    }
    EXPECT_EQ(Centre(net, h[1]), std::make_pair(264, 106));
}

TEST(NodeArrangement, IsolatedCentreAndRefusal) {
    QUV_network net;
    auto h = AddNodes(net, 3);
    // A position no layout here would give, so any write made by a refused call shows.
    Screen(net, h[1]).centerX = 999;
    EXPECT_EQ(net.ArrangeAroundNode(-1), -2);
    EXPECT_EQ(net.ArrangeAroundNode(17), -2);
    ASSERT_EQ(net.DeleteNode(h[2]), 0);
    EXPECT_EQ(net.ArrangeAroundNode(h[2]), -2);
    EXPECT_EQ(Screen(net, h[1]).centerX, 999);  // a refusal changes nothing
    ASSERT_EQ(net.ArrangeAroundNode(h[0]), 0);
    EXPECT_EQ(Centre(net, h[0]), std::make_pair(46, 34));
    // Without a ring the grid starts 114 below the centre itself: 34 + 114 = 148.
    EXPECT_EQ(Centre(net, h[1]), std::make_pair(46, 148));
}

TEST(NodeArrangement, RingPlansForLargerStars) {
    struct Case {
        int k;
        std::vector<int> rings;
    };
    // 25 nodes still share one ring, while 26 are split into 10 and 16. The sizes of each plan run
    // from the inside out and add up to k.
    const Case cases[] = {{26, {10, 16}}, {30, {12, 18}}, {40, {8, 14, 18}}, {25, {25}}};
    for (const Case& c : cases) {
        QUV_network net;
        auto h = Star(net, c.k, 0);
        ASSERT_EQ(net.ArrangeAroundNode(h[0]), 0);
        EXPECT_EQ(RingSizes(net, h, c.k), c.rings) << c.k;
        // The leftmost ring node lands at 46, the topmost at 34.
        int minX = 1 << 30, minY = 1 << 30;
        for (int x : h) {
            minX = std::min(minX, Screen(net, x).centerX);
            minY = std::min(minY, Screen(net, x).centerY);
        }
        EXPECT_EQ(minX, 46) << c.k;
        EXPECT_EQ(minY, 34) << c.k;
    }
}

TEST(NodeArrangement, LayeredThreeNodes) {
    struct Case {
        bool horizontal;
        std::pair<int, int> at[3];
    };
    // The arc from node 0 to node 2 runs beside the path 0, 1, 2, so node 2 belongs in layer 2 and
    // each layer holds one node. By default layers advance to the right in steps of 98 (76 wide
    // plus 22); with horizontal set they advance downwards in steps of 46 (36 high plus 10).
    const Case cases[] = {
        {false, {{48, 28}, {146, 28}, {244, 28}}},
        {true, {{48, 28}, {48, 74}, {48, 120}}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        auto h = AddNodes(net, 3);
        ASSERT_EQ(net.AddArc(h[0], h[1]), 0);
        ASSERT_EQ(net.AddArc(h[0], h[2]), 0);
        ASSERT_EQ(net.AddArc(h[1], h[2]), 0);
        // Sizes are set here because a layout without a fixed size computes positions from them
        // and keeps them.
        for (int x : h) {
            Screen(net, x).width = 76;
            Screen(net, x).height = 36;
        }
        if (c.horizontal) {
            QUV_arrangeOptions options;
            options.horizontal = true;
            net.ArrangeLayered(&options);
        } else {
            net.ArrangeLayered(nullptr);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Centre(net, h[i]), c.at[i]) << c.horizontal << i;
        EXPECT_EQ(Screen(net, h[1]).width, 76);
    }
}

TEST(NodeArrangement, LayeredFixedSizeAndOneLayer) {
    QUV_network net;
    auto h = AddNodes(net, 4);
    ASSERT_EQ(net.AddArc(h[3], h[0]), 0);  // layer 0: nodes 1, 2, 3 by handle; layer 1: node 0
    // This width would show in the node's record if the fixed size were not applied over it.
    Screen(net, h[1]).width = 500;
    QUV_arrangeOptions options;
    options.useFixedSize = true;
    options.width = 72;
    options.height = 48;
    net.ArrangeLayered(&options);
    EXPECT_EQ(Centre(net, h[1]), std::make_pair(46, 34));
    // Nodes in a layer are 62 apart (48 high plus 14), and the next layer starts 93 further right
    // (72 wide plus 21).
    EXPECT_EQ(Centre(net, h[2]), std::make_pair(46, 34 + 62));
    EXPECT_EQ(Centre(net, h[3]), std::make_pair(46, 34 + 124));
    EXPECT_EQ(Centre(net, h[0]), std::make_pair(46 + 93, 34));
    for (int x : h) {
        EXPECT_EQ(Screen(net, x).width, 72);
        EXPECT_EQ(Screen(net, x).height, 48);
    }
}

TEST(NodeArrangement, ComputeLayersRefusesRepeatsAndCycles) {
    // The marker entry shows that a refused call leaves the output as it was; the accepted call
    // below replaces it.
    std::vector<std::pair<int, int>> out = {{7, 7}};
    EXPECT_FALSE(QUV_computeLayers(3, {{0, 1}, {1, 0}}, out));
    EXPECT_FALSE(QUV_computeLayers(3, {{0, 1}, {0, 1}}, out));
    EXPECT_FALSE(QUV_computeLayers(3, {{0, 1}, {1, 2}, {2, 0}}, out));
    EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{7, 7}}));
    ASSERT_TRUE(QUV_computeLayers(2, {}, out));
    // Each pair is (layer, index within the layer), in node order; without arcs both nodes are
    // roots of layer 0.
    EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
}

// On random acyclic graphs every node's layer is its longest path from a root, and a layer's nodes
// are numbered by ascending index.
TEST(NodeArrangement, LayersAreLongestPaths) {
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::pair<int, int>> arcs;
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) {
                // Arcs run from an earlier to a later place in order and each pair is visited
                // once, so the graph has neither cycles nor repeats, both of which
                // QUV_computeLayers refuses.
                if (rng() % 3 == 0) arcs.emplace_back(order[a], order[b]);
            }
        }
        // Keeps the arc list from arriving in topological order, so the result cannot lean on it.
        std::shuffle(arcs.begin(), arcs.end(), rng);
        std::vector<std::pair<int, int>> out;
        ASSERT_TRUE(QUV_computeLayers(n, arcs, out));
        std::vector<int> depth(n, 0);
        for (int a = 0; a < n; ++a) {  // topological order is `order`
            for (const auto& [p, c] : arcs) {
                // When order[a] is reached, its own depth is final, as its parents all came
                // earlier. With arcs 0 to 1, 1 to 2 and 0 to 2, node 2 first gets 1 and then 2
                // through node 1.
                if (p == order[a]) depth[c] = std::max(depth[c], depth[p] + 1);
            }
        }
        std::map<int, int> nextIndex;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].first, depth[i]) << trial;
            // A layer not seen yet starts at 0 in the map, so the expected index counts the nodes
            // of the same depth with a smaller number.
            EXPECT_EQ(out[i].second, nextIndex[depth[i]]++) << trial;
        }
    }
}
