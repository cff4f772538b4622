/*
 * Checks the spanning-tree builder in two ways: fixed edge lists with the exact edges and order it
 * must return, and random complete graphs against a separately written Prim's algorithm. The fixed
 * cases settle how equal weights are ordered. The random ones compare only the edge set, as their
 * weights practically never tie.
 */
#include "learning/mst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Edges = std::vector<QUV_mstEdge>;

std::vector<std::tuple<double, int, int>> Plain(const Edges& edges) {
    std::vector<std::tuple<double, int, int>> out;
    for (const QUV_mstEdge& e : edges) out.emplace_back(e.weight, e.first, e.second);
    return out;
}

struct Case {
    const char* name;
    Edges input;
    bool minimize;
    std::vector<std::tuple<double, int, int>> expected;
};

TEST(MaximumSpanningTree, TakesEdgesByWeightThenGreaterVertices) {
    const Edges triangle = {{5, 0, 1}, {5, 1, 2}, {1, 0, 2}};
    // On equal weights the greater first vertex wins, then the greater second, even when
    // minimizing: of the triangle's two edges of weight 5, (1, 2) is taken and not (0, 1). In the
    // forest case the weights 4 and 3 already join 5, 6 and 7, so the edge of weight 1 would close
    // a cycle and is dropped.
    const std::vector<Case> cases = {
        {"maximizing prefers the greater first vertex", triangle, false, {{5, 1, 2}, {5, 0, 1}}},
        {"minimizing", triangle, true, {{1, 0, 2}, {5, 1, 2}}},
        {"two components give a forest", {{2, 0, 1}, {3, 5, 6}, {1, 6, 7}, {4, 5, 7}}, false, {{4, 5, 7}, {3, 5, 6}, {2, 0, 1}}},
        {"each edge twice, both directions", {{5, 0, 1}, {5, 1, 0}, {5, 1, 2}, {5, 2, 1}, {1, 0, 2}, {1, 2, 0}},
         false, {{5, 2, 1}, {5, 1, 0}}},
        {"empty", {}, false, {}},
        {"ties on weight among many", {{0, 1, 2}, {0, 1, 3}, {0, 2, 1}, {0, 2, 3}, {0, 3, 1}, {0, 3, 2}}, false,
         {{0, 3, 2}, {0, 3, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Plain(QUV_mst_kruskal().Compute(c.input, c.minimize)), c.expected) << c.name;
    }
}

// Prim's algorithm on a complete graph: with distinct weights the maximum spanning tree is unique, so
// both must choose the same edge set.
TEST(MaximumSpanningTree, AgreesWithPrimOnRandomCompleteGraphs) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        // Sizes run from 2 to 10 vertices, so the tree of a single edge is covered too.
        const int n = 2 + trial % 9;
        std::vector<std::vector<double>> w(n, std::vector<double>(n));
        Edges edges;
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) {
                w[a][b] = w[b][a] = unit(rng);
                edges.push_back({w[a][b], a, b});
            }
        }
        std::shuffle(edges.begin(), edges.end(), rng);
        std::set<std::pair<int, int>> prim;
        std::vector<char> in(n, 0);
        in[0] = 1;
        for (int step = 1; step < n; ++step) {
            // Lies below every weight in [0, 1), so the first edge that leaves the tree is
            // accepted as a candidate.
            double best = -1;
            std::pair<int, int> pick;
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    if (in[a] && !in[b] && w[a][b] > best) {
                        best = w[a][b];
                        pick = {std::min(a, b), std::max(a, b)};
                    }
                }
            }
            prim.insert(pick);
            // One end is in the tree already; marking both saves finding out which is new after
            // sorting them.
            in[pick.first] = in[pick.second] = 1;
        }
        std::set<std::pair<int, int>> kruskal;
        for (const QUV_mstEdge& e : QUV_mst_kruskal().Compute(edges, false)) {
            kruskal.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
        }
        EXPECT_EQ(kruskal, prim) << "trial " << trial;
    }
}

}  // namespace
