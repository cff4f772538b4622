// Join tree construction on its own: the size limits and the clique structure.

#include "inference/join_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../work_growth.h"
#include "bn_fixture.h"
#include "core/work_count.h"
#include "inference/component_model_list.h"

using namespace tolva_test;

namespace {

void MakeBinaryGrid(QUV_network& net, int n) {
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            std::vector<int> parents;
            if (r > 0) parents.push_back((r - 1) * n + c);
            if (c > 0) parents.push_back(r * n + c - 1);
            const std::string id = "g" + std::to_string(r) + "_" + std::to_string(c);
            AddCpt(net, id.c_str(), 2, parents, {});
        }
    }
}

struct Built {
    bool ok;
    int64_t weight;
    int cliques;
    int largest;
};

Built BuildOnly(QUV_network& net, int threshold) {
    QUV_componentModels components;
    EXPECT_TRUE(components.Build(net, QUV_MODE_LAURITZEN));
    EXPECT_EQ(components.GetCount(), 1);
    QUV_jtModelView view(components.Get(0), nullptr);
    QUV_joinTree tree(view);
    Built b{tree.Build(threshold), 0, 0, 0};
    b.weight = tree.GetTotalWeight();
    b.cliques = tree.GetCliqueCount();
    for (int i = 0; i < b.cliques; ++i) b.largest = std::max(b.largest, tree.GetClique(i).memberCount);
    return b;
}

}  // namespace

// An 18 x 18 grid triangulated by fewest fill-in edges needs cliques of up to 29 binary members:
// more than 2^28 entries together, within the 30-member limit.
TEST(JoinTree, DefaultLimitIsTwoToTheTwentyEighthEntries) {
    QUV_network net;
    MakeBinaryGrid(net, 18);
    net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", "2");
    const Built unlimited = BuildOnly(net, -1);
    ASSERT_TRUE(unlimited.ok);
    EXPECT_GT(unlimited.weight, int64_t{268435456});
    EXPECT_LE(unlimited.largest, 30);
    EXPECT_FALSE(BuildOnly(net, 0).ok);
    EXPECT_FALSE(BuildOnly(net, -7).ok);
    EXPECT_TRUE(BuildOnly(net, static_cast<int>(unlimited.weight)).ok);
    EXPECT_FALSE(BuildOnly(net, static_cast<int>(unlimited.weight - 1)).ok);
}

// Observed nodes count 1 in every weight; a chain is eliminated by simplicial steps alone, so no
// heuristic is needed.
TEST(JoinTree, WeightsAndSimplicialElimination) {
    QUV_network net;
    int previous = AddCpt(net, "c0", 3, {}, {});
    for (int i = 1; i < 6; ++i) previous = AddCpt(net, ("c" + std::to_string(i)).c_str(), 3, {previous}, {});
    net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", "4");
    const Built chain = BuildOnly(net, 0);
    ASSERT_TRUE(chain.ok);
    EXPECT_EQ(chain.weight, 5 * 9);
    ASSERT_EQ(ValOf(net, 2).SetEvidence(0), 0);
    ASSERT_EQ(net.SetTarget(5, true), 0);
    ASSERT_EQ(net.SetTarget(0, true), 0);
    // Evidence cuts the chain into two components; the second one keeps c2 as an observed parent.
    QUV_componentModels components;
    ASSERT_TRUE(components.Build(net, QUV_MODE_LAURITZEN));
    int64_t total = 0;
    for (int i = 0; i < components.GetCount(); ++i) {
        if (components.Get(i)->GetSize() < 2) continue;
        QUV_jtModelView view(components.Get(i), nullptr);
        QUV_joinTree tree(view);
        ASSERT_TRUE(tree.Build(0));
        total += tree.GetTotalWeight();
    }
    EXPECT_LT(total, chain.weight);
}

// A heuristic outside the table leaves only simplicial elimination, which a grid does not finish: the
// failure names the property and the value it holds, where a limit or memory would name themselves.
TEST(JoinTree, AHeuristicOutsideTheTableIsTheReasonGiven) {
    QUV_network net;
    MakeBinaryGrid(net, 3);
    for (const int heuristic : {4, -7, 100}) {
        net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", std::to_string(heuristic).c_str());
        QUV_lastJoinTreeRefusal() = {};
        EXPECT_FALSE(BuildOnly(net, -1).ok);
        EXPECT_EQ(QUV_describeJoinTreeFailure(),
                  "the network property QUV_TRIANG_HEUR is " + std::to_string(heuristic) +
                      ", which names no elimination heuristic (the values are 0 to 3 and -1 to -3): only a network that "
                      "needs no added edge builds its join tree under it, and this one needs one");
    }
    net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", "-3");
    QUV_lastJoinTreeRefusal() = {};
    EXPECT_TRUE(BuildOnly(net, -1).ok);
    EXPECT_EQ(QUV_describeJoinTreeFailure(), "");
}

// Evidence entered into a clique after the potentials are filled (as sensitivity analysis does) gives
// the same posteriors as evidence entered into the network.
TEST(JoinTree, EvidenceEnteredIntoACliqueMatchesNetworkEvidence) {
    std::mt19937 rng(11);
    int compared = 0;
    for (int round = 0; round < 20; ++round) {
        QUV_network net;
        MakeRandomNetwork(net, rng, 9, 3, 0.0);
        const int observed = static_cast<int>(rng() % 9);
        const int outcome = static_cast<int>(rng() % DefOf(net, observed).GetNumberOfOutcomes());

        QUV_componentModels components;
        ASSERT_TRUE(components.Build(net, QUV_MODE_SENSITIVITY));
        if (components.GetCount() != 1) continue;  // a network in several pieces
        QUV_samplingModel* model = components.Get(0);
        QUV_jtModelView view(model, nullptr);
        QUV_joinTree tree(view);
        ASSERT_TRUE(tree.Build(0));
        tree.AssignFamilies();
        tree.InitPotentials();
        int index = -1;
        for (int i = 0; i < model->GetSize(); ++i) index = view.GetHandle(i) == observed ? i : index;
        ASSERT_GE(index, 0);
        int entered = 0;
        for (int c = 0; c < tree.GetCliqueCount() && entered == 0; ++c) {
            QUV_jtClique& clique = const_cast<QUV_jtClique&>(tree.GetClique(c));
            entered += clique.EnterEvidence(view, index, outcome) == 0;
        }
        ASSERT_EQ(entered, 1);
        tree.Collect();
        tree.Distribute();
        ASSERT_TRUE(tree.ComputeMarginals(nullptr));
        tree.ReleaseCliques();
        std::vector<std::vector<double>> beliefs;
        for (int h = 0; h < 9; ++h) beliefs.push_back(h == observed ? std::vector<double>() : BeliefsOf(net, h));

        net.SetRelevance(false);
        ASSERT_EQ(ValOf(net, observed).SetEvidence(outcome), 0);
        const BruteForce truth = Enumerate(net);
        for (int h = 0; h < 9; ++h) {
            if (h == observed) continue;
            ASSERT_EQ(beliefs[h].size(), truth.posterior[h].size());
            for (size_t k = 0; k < beliefs[h].size(); ++k) EXPECT_NEAR(beliefs[h][k], truth.posterior[h][k], 1e-12);
        }
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

// A build that fails on its limit can be retried on the same tree with a larger one: the retry starts
// from nothing, so its cliques and weight are those of a fresh build.
TEST(JoinTree, RetriedBuildStartsAfresh) {
    QUV_network net;
    MakeBinaryGrid(net, 4);
    const Built fresh = BuildOnly(net, -1);
    ASSERT_TRUE(fresh.ok);
    QUV_componentModels components;
    ASSERT_TRUE(components.Build(net, QUV_MODE_LAURITZEN));
    ASSERT_EQ(components.GetCount(), 1);
    QUV_jtModelView view(components.Get(0), nullptr);
    QUV_joinTree tree(view);
    ASSERT_FALSE(tree.Build(static_cast<int>(fresh.weight - 1)));
    ASSERT_TRUE(tree.Build(-1));
    EXPECT_EQ(tree.GetCliqueCount(), fresh.cliques);
    EXPECT_EQ(tree.GetTotalWeight(), fresh.weight);
    tree.AssignFamilies();
    tree.InitPotentials();
    tree.Collect();
    tree.Distribute();
    EXPECT_TRUE(tree.ComputeMarginals(nullptr));
    tree.ReleaseCliques();
}

// A -> C -> D, A -> E with D observed where P(D | C = c0) is below the smallest normal double: the
// message from {C, D} up to {A, C} holds an entry whose reciprocal overflows, and the clique that sends
// it must still keep its distribution given C.
TEST(JoinTree, MessageWhoseReciprocalOverflows) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int c = AddCpt(net, "C", 2, {a}, {0.7, 0.3, 0.2, 0.8});
    AddCpt(net, "E", 2, {a}, {0.5, 0.5, 0.1, 0.9});
    const int d = AddCpt(net, "D", 2, {c}, {1e-310, 1.0 - 1e-310, 0.5, 0.5});
    ASSERT_EQ(ValOf(net, d).SetEvidence(0), 0);
    // The join tree of the whole component must solve it, not the smaller ones of the fallback.
    net.GetUserProperties().AddProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "");
    const BruteForce truth = Enumerate(net);
    ASSERT_GT(truth.posterior[c][0], 0.0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    ExpectBeliefsNear(net, truth, 1e-12);
    EXPECT_NEAR(BeliefsOf(net, c)[0] / truth.posterior[c][0], 1.0, 1e-9);
}

namespace {

// The cliques of an elimination done the plain way, for comparison: passes over every node eliminate
// the simplicial ones until a pass finds none, then a scan of every node picks one by the heuristic
// (ties to the first scanned), its neighbours are joined and it is eliminated, and so on. Eliminating a
// node also eliminates each former neighbour left with no neighbour outside the clique. Each clique's
// members, the eliminated node first.
std::vector<std::vector<int>> PlainEliminationCliques(const QUV_jtModelView& view, int heuristic) {
    const int n = view.GetNodeCount();
    std::vector<std::vector<char>> adjacent(n, std::vector<char>(n, 0));
    std::vector<std::vector<int>> neighbours(n);
    std::vector<int64_t> states(n);
    std::vector<char> gone(n, 0);
    auto connect = [&](int a, int b) {
        if (a == b || adjacent[a][b]) return;
        adjacent[a][b] = adjacent[b][a] = 1;
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
    };
    std::vector<int> family;
    for (int x = 0; x < n; ++x) {
        const int outcomes = view.GetNumberOfOutcomes(x);
        states[x] = view.GetEvidence(x) >= 0 ? 1 : std::max(outcomes, 1);
    }
    for (int x = 0; x < n; ++x) {
        view.GetFamily(x, family);
        family.erase(std::remove(family.begin(), family.end(), -1), family.end());
        for (int p : family) connect(x, p);
        for (int i = static_cast<int>(family.size()) - 1; i > 0; --i) {
            for (int j = i - 1; j >= 0; --j) connect(family[i], family[j]);
        }
    }
    auto weight = [&](int x) {
        int64_t w = states[x];
        for (int y : neighbours[x]) w *= states[y];
        return w;
    };
    auto fillIn = [&](int x) {
        int64_t count = 0;
        for (size_t i = 0; i < neighbours[x].size(); ++i) {
            for (size_t j = i + 1; j < neighbours[x].size(); ++j)
                count += adjacent[neighbours[x][i]][neighbours[x][j]] ? 0 : 1;
        }
        return count;
    };
    auto detach = [&](int x) {
        for (int y : neighbours[x]) {
            adjacent[x][y] = adjacent[y][x] = 0;
            auto& list = neighbours[y];
            *std::find(list.begin(), list.end(), x) = list.back();
            list.pop_back();
        }
        neighbours[x].clear();
        gone[x] = 1;
    };
    std::vector<std::vector<int>> cliques;
    auto eliminate = [&](int x) {
        std::vector<int> clique{x};
        const std::vector<int> former = neighbours[x];
        detach(x);
        int r = static_cast<int>(former.size()) - 1;
        for (int i = static_cast<int>(former.size()) - 1; i >= 0; --i) {
            clique.push_back(former[i]);
            if (static_cast<int>(neighbours[former[i]].size()) == r) {
                detach(former[i]);
                --r;
            }
        }
        cliques.push_back(clique);
    };
    const int kind = heuristic < 0 ? -heuristic : heuristic;
    while (std::count(gone.begin(), gone.end(), 0) > 0) {
        for (bool found = true; found;) {
            found = false;
            for (int x = 0; x < n; ++x) {
                if (gone[x] || fillIn(x) != 0) continue;
                eliminate(x);
                found = true;
            }
        }
        int best = -1;
        int64_t bestWeight = 0, bestFill = 0;
        for (int step = 0; step < n; ++step) {
            const int x = heuristic < 0 ? n - 1 - step : step;
            if (gone[x]) continue;
            const int64_t w = weight(x), f = kind == 1 ? 0 : fillIn(x);
            const bool better = best < 0 || (kind == 1 && w < bestWeight) ||
                                (kind == 2 && (f < bestFill || (f == bestFill && w < bestWeight))) ||
                                (kind == 3 && (w < bestWeight || (w == bestWeight && f < bestFill)));
            if (better) {
                best = x;
                bestWeight = w;
                bestFill = f;
            }
        }
        if (best < 0) break;
        const std::vector<int> nb = neighbours[best];
        for (size_t i = 0; i < nb.size(); ++i) {
            for (size_t j = i + 1; j < nb.size(); ++j) connect(nb[i], nb[j]);
        }
        eliminate(best);
    }
    return cliques;
}

// Two chains of slices, A_t -> A_t+1 and B_t -> B_t+1, joined in every slice by a child C_t of both:
// the moral graph is a ladder, whose every inner node lies on a cycle of four.
void MakeLadder(QUV_network& net, int rungs) {
    int a = -1, b = -1;
    for (int t = 0; t < rungs; ++t) {
        const std::string s = std::to_string(t);
        a = AddCpt(net, ("A" + s).c_str(), 2, a < 0 ? std::vector<int>{} : std::vector<int>{a}, {});
        b = AddCpt(net, ("B" + s).c_str(), 3, b < 0 ? std::vector<int>{} : std::vector<int>{b}, {});
        AddCpt(net, ("C" + s).c_str(), 2, {a, b}, {});
    }
}

}  // namespace

// Only the nodes whose neighbourhood an elimination changed are looked at again, and the choice comes
// from a heap: the cliques are those of the plain passes and scans, node for node, under every heuristic.
TEST(JoinTree, EliminationPicksTheNodesOfThePlainPassesAndScans) {
    std::mt19937 rng(7);
    int compared = 0;
    for (int round = 0; round < 250; ++round) {
        QUV_network net;
        const int n = 8 + static_cast<int>(rng() % 40);
        MakeRandomNetwork(net, rng, n, 2 + static_cast<int>(rng() % 3), 0.0);
        for (int k = 0; k < 3; ++k) {
            const int h = static_cast<int>(rng() % n);
            ValOf(net, h).SetEvidence(0);
        }
        for (int h = 0; h < n; ++h) net.SetTarget(h, true);
        for (int heuristic : {1, -1, 2, -2, 3, -3}) {
            net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", std::to_string(heuristic).c_str());
            QUV_componentModels components;
            ASSERT_TRUE(components.Build(net, QUV_MODE_LAURITZEN));
            for (int i = 0; i < components.GetCount(); ++i) {
                QUV_jtModelView view(components.Get(i), nullptr);
                QUV_joinTree tree(view);
                ASSERT_TRUE(tree.Build(-1));
                std::vector<std::vector<int>> got;
                for (int c = 0; c < tree.GetCliqueCount(); ++c) {
                    const QUV_jtClique& clique = tree.GetClique(c);
                    got.emplace_back(clique.members, clique.members + clique.memberCount);
                }
                std::vector<std::vector<int>> want = PlainEliminationCliques(view, heuristic);
                // The tree keeps its cliques in the order they were made, their members sorted.
                for (auto* list : {&got, &want}) {
                    for (std::vector<int>& clique : *list) std::sort(clique.begin(), clique.end());
                }
                EXPECT_EQ(got, want) << "round " << round << ", heuristic " << heuristic << ", component "
                                     << i;
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 1500);
}

// A ladder has no simplicial node once its ends are gone: each chosen elimination leaves a few nodes
// changed, and the triangulation costs steps in proportion to the nodes under every heuristic.
TEST(JoinTree, TriangulatingALadderCostsStepsLinearInItsNodes) {
    for (int heuristic : {1, -1, 2, 3}) {
        tolva_test::ExpectLinearGrowth(
            "ladder, heuristic " + std::to_string(heuristic), 300, {QUV_WORK_CLIQUE_STEP},
            [&](int rungs) {
                QUV_network net;
                MakeLadder(net, rungs);
                net.GetUserProperties().AddProperty("QUV_TRIANG_HEUR", std::to_string(heuristic).c_str());
                const Built built = BuildOnly(net, -1);
                ASSERT_TRUE(built.ok);
                EXPECT_LE(built.largest, 4);
            },
            // Every node is looked at once in the first pass.
            [](int rungs) { return 3LL * rungs; }, 80);
    }
}

// A root with n two-outcome children, one of them observed: every child is eliminated next to the
// root, which loses its neighbours one by one; the triangulation costs steps in proportion to the
// nodes, as it does on a chain, and not to the square of the root's degree. The sizes pass the bit
// matrix's, whose clearing alone would cost the square.
TEST(JoinTree, TriangulatingAStarCostsStepsLinearInItsChildren) {
    ExpectLinearGrowth(
        "star", 5000, {QUV_WORK_CLIQUE_STEP},
        [](int n) {
            QUV_network net;
            const int root = AddCpt(net, "R", 2, {}, {0.3, 0.7});
            for (int i = 1; i <= n; ++i) AddCpt(net, ("C" + std::to_string(i)).c_str(), 2, {root}, {0.9, 0.1, 0.2, 0.8});
            ASSERT_EQ(ValOf(net, n / 2).SetEvidence(1), 0);
            const Built built = BuildOnly(net, -1);
            ASSERT_TRUE(built.ok);
            EXPECT_EQ(built.largest, 2);
        },
        // Every node is looked at once in the first pass.
        [](int n) { return static_cast<long long>(n); }, 40);
}
