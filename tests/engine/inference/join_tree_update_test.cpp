// The propagation of an update (QUV_joinTree::Run): against the step-by-step propagation it replaces
// (InitPotentials, the scaled Collect, Distribute, ComputeMarginals) on random networks with evidence,
// likelihoods and zeros, with every size setting that changes how passes are cut and which cliques run
// on which threads; the same answers, bit for bit, for 1, 2 and 8 threads, the default count and from
// run to run; passes over the cliques counted; and the storage an update keeps for the next one.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bn_fixture.h"
#include "cost_guard.h"
#include "core/range_watch.h"
#include "inference/component_model.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"
#include "inference/join_tree_storage.h"
#include "inference/thread_team.h"

using namespace tolva_test;

namespace {

// Sets the split sizes and TOLVA_THREADS for one scope and puts both back after.
class Setting {
public:
    Setting(const QUV_jtSplitSizes& sizes, const char* threads) : saved_(QUV_jtSplitting()) {
        if (const char* t = std::getenv("TOLVA_THREADS")) savedThreads_ = t, hadThreads_ = true;
        QUV_jtSplitting() = sizes;
        if (threads) {
            setenv("TOLVA_THREADS", threads, 1);
        } else {
            unsetenv("TOLVA_THREADS");
        }
    }
    ~Setting() {
        QUV_jtSplitting() = saved_;
        if (hadThreads_) {
            setenv("TOLVA_THREADS", savedThreads_.c_str(), 1);
        } else {
            unsetenv("TOLVA_THREADS");
        }
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    QUV_jtSplitSizes saved_;
    std::string savedThreads_;
    bool hadThreads_ = false;
};

QUV_jtSplitSizes Sizes(int64_t clique, int64_t tree, int64_t piece, int64_t inCache, int64_t block) {
    QUV_jtSplitSizes s;
    s.clique = clique;
    s.tree = tree;
    s.piece = piece;
    s.inCache = inCache;
    s.block = block;
    // Every product counts as cheap: the cliques above inCache compute theirs twice.
    s.cheapRun = 0;
    s.cheapMaps = 1 << 20;
    return s;
}

// The cases: the defaults (small networks run whole, in place, on one thread); every clique cut into
// pieces of a few entries, in place or with products computed twice in blocks of two or three; only
// some cliques large, so that subtrees of small ones run side by side beside large ones.
std::vector<std::pair<std::string, QUV_jtSplitSizes>> SizeCases() {
    return {
        {"defaults", QUV_jtSplitSizes()},
        {"pieces in place", Sizes(1, 0, 3, 1 << 20, 512)},
        {"pieces computed twice", Sizes(1, 0, 5, 0, 2)},
        {"some large", Sizes(40, 0, 7, 16, 3)},
    };
}

using Beliefs = std::vector<std::vector<double>>;

Beliefs ReadBeliefs(QUV_network& net) {
    Beliefs b(net.GetLastNode() + 1);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (ValOf(net, h).IsValid()) b[h] = BeliefsOf(net, h);
    }
    return b;
}

// The propagation as the join tree ran it step by step: one tree per component, the scaled collect
// without kept messages, the distribution, the marginals; taken again in long double where doubles
// lost digits.
Beliefs StepwiseBeliefs(QUV_network& net) {
    net.InvalidateAllValues();
    int zeros = 0;
    QUV_componentModels components;
    EXPECT_TRUE(components.Build(net, QUV_MODE_LAURITZEN, &zeros));
    for (int i = 0; i < components.GetCount(); ++i) {
        QUV_samplingModel* model = components.Get(i);
        if (model->GetSize() == 1) {
            (*model)[0]->CopyTableToBeliefs();
        } else {
            QUV_jtModelView view(model, &zeros);
            QUV_joinTree tree(view);
            EXPECT_TRUE(tree.Build(0));
            tree.AssignFamilies();
            QUV_rangeWatch watch;
            do {
                tree.InitPotentials(false, QUV_JT_HEADROOM);
                tree.Collect(true);
                tree.Distribute();
            } while (tree.WidenIfLost(watch));
            EXPECT_TRUE(tree.ComputeMarginals(nullptr));
            tree.ReleaseCliques();
        }
        components.ReleaseComponent(i);
    }
    return ReadBeliefs(net);
}

Beliefs UpdatedBeliefs(QUV_network& net) {
    net.InvalidateAllValues();
    EXPECT_EQ(net.UpdateBeliefs(), 0);
    return ReadBeliefs(net);
}

// A random network with evidence from a forward sample, likelihoods on some free nodes, and targets in
// odd rounds.
void MakeCase(QUV_network& net, std::mt19937& rng, int round) {
    const int n = 8 + static_cast<int>(rng() % 28);
    MakeRandomNetwork(net, rng, n, 4, round % 3 == 0 ? 0.3 : 0.0);
    const std::vector<int> sample = ForwardSample(net, rng);
    ObserveSomeOfSample(net, rng, sample);
    std::uniform_real_distribution<double> likelihood(0.05, 1.0);
    for (int h = 0; h < n; ++h) {
        if (rng() % 5 != 0 || ValOf(net, h).HasEvidence()) continue;
        std::vector<double> l(DefOf(net, h).GetNumberOfOutcomes());
        for (double& x : l) x = likelihood(rng);
        ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(l), 0);
    }
    if (round % 2 == 1) {
        for (int h = 0; h < n; ++h) {
            if (rng() % 3 == 0) net.SetTarget(h, true);
        }
    }
}

}  // namespace

TEST(JoinTreeUpdate, AgreesWithTheStepwisePropagationForEveryCutAndThreadCount) {
    std::mt19937 rng(20261216);
    int compared = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeCase(net, rng, round);
        const Beliefs reference = StepwiseBeliefs(net);
        for (const auto& [name, sizes] : SizeCases()) {
            SCOPED_TRACE(name);
            Beliefs first;
            // Unset, the count is the processors', of which a team uses those idle at the time.
            for (const char* threads : {"1", "2", "8", static_cast<const char*>(nullptr)}) {
                SCOPED_TRACE(std::string("threads ") + (threads ? threads : "unset"));
                const Setting setting(sizes, threads);
                const Beliefs b = UpdatedBeliefs(net);
                ASSERT_EQ(b.size(), reference.size());
                for (size_t h = 0; h < b.size(); ++h) {
                    ASSERT_EQ(b[h].size(), reference[h].size()) << "node " << h;
                    for (size_t k = 0; k < b[h].size(); ++k) {
                        EXPECT_NEAR(b[h][k], reference[h][k], 1e-12) << "node " << h << " outcome " << k;
                    }
                    compared += b[h].empty() ? 0 : 1;
                }
                // The pieces are cut by the tables alone and no two of them add into one sum: the
                // thread count changes nothing, not even the last bit, and neither does a second run.
                if (first.empty()) {
                    first = b;
                } else {
                    EXPECT_EQ(b, first);
                }
                EXPECT_EQ(UpdatedBeliefs(net), b);
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// Evidence whose products leave the range of doubles: the propagation is taken again in long double,
// with the same answers as the step-by-step one, for every cut and thread count.
TEST(JoinTreeUpdate, ProductsBeyondDoublesAgreeWithTheStepwisePropagation) {
    // A chain whose every link makes the observed end very unlikely: likelihoods of 1e-200 on many
    // nodes multiply far below the smallest double.
    QUV_network net;
    std::vector<int> h;
    h.push_back(AddCpt(net, "n0", 3, {}, {0.5, 0.3, 0.2}));
    h.push_back(AddCpt(net, "n1", 3, {h[0]}, {0.6, 0.3, 0.1, 0.2, 0.5, 0.3, 0.1, 0.1, 0.8}));
    for (int i = 2; i < 12; ++i) {
        const std::string id = "n" + std::to_string(i);
        std::vector<double> rows;
        for (int r = 0; r < 9; ++r) rows.insert(rows.end(), {0.1 + 0.04 * r, 0.5, 0.4 - 0.04 * r});
        h.push_back(AddCpt(net, id.c_str(), 3, {h[i - 1], h[i - 2]}, rows));
    }
    // Two such likelihoods meet in every clique: 1e-600 against 1, far beyond doubles.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(ValOf(net, h[i]).SetVirtualEvidence({1e-300, 1.0, 1e-280}), 0);
    }
    const Beliefs reference = StepwiseBeliefs(net);
    for (const auto& [name, sizes] : SizeCases()) {
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(name + ", threads " + threads);
            const Setting setting(sizes, threads);
            const Beliefs b = UpdatedBeliefs(net);
            for (size_t k = 0; k < b.size(); ++k) {
                ASSERT_EQ(b[k].size(), reference[k].size());
                for (size_t j = 0; j < b[k].size(); ++j) EXPECT_NEAR(b[k][j], reference[k][j], 1e-12);
            }
        }
    }
    // The answer itself: a belief of 1e-200 against 1 survives.
    EXPECT_GT(BeliefsOf(net, h[0])[0], 0.0);
}

namespace {

// A grid of w columns and r rows of three-state nodes, each a child of the node above it and of the
// one to its left: its cliques hold about w + 1 nodes.
void MakeGrid(QUV_network& net, int w, int r, std::mt19937& rng) {
    std::vector<int> handle(static_cast<size_t>(w * r), -1);
    for (int y = 0; y < r; ++y) {
        for (int x = 0; x < w; ++x) {
            std::vector<int> parents;
            if (y > 0) parents.push_back(handle[(y - 1) * w + x]);
            if (x > 0) parents.push_back(handle[y * w + x - 1]);
            int rows = 1;
            for (size_t k = 0; k < parents.size(); ++k) rows *= 3;
            const std::string id = "g" + std::to_string(x) + "_" + std::to_string(y);
            handle[y * w + x] = AddCpt(net, id.c_str(), 3, parents, RandomRows(rng, rows, 3));
        }
    }
}

}  // namespace

// The passes of an update touch each clique entry a few times: the fill writes it once (a small clique
// is divided in place after, in cache), the distribution multiplies it once and reads it once for each
// child's separator; the step-by-step propagation touches it about ten times. A subtree without
// evidence is only filled, once: a grid without evidence, rooted where it saves most, is nearly all such
// subtrees. Counted on grids, whose cliques form chains as those of large networks do, and on random
// networks, whose cliques have many children.
TEST(JoinTreeUpdate, TouchesEachCliqueEntryAFewTimes) {
    std::mt19937 rng(77);
    int counted = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const bool isGrid = round < 4;
        if (isGrid) {
            MakeGrid(net, 3 + round, 6, rng);
        } else {
            MakeRandomNetwork(net, rng, 30, 4, 0.0);
            if (round % 2 == 0) {
                const std::vector<int> sample = ForwardSample(net, rng);
                ObserveSomeOfSample(net, rng, sample);
            }
        }
        // One component, so that the kept tree's counts are those of the whole update.
        QUV_componentModels components;
        ASSERT_TRUE(components.Build(net, QUV_MODE_LAURITZEN));
        if (components.GetCount() != 1) continue;
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        const QUV_joinTree* tree = net.GetJoinTreeStorage().GetTree();
        ASSERT_NE(tree, nullptr);
        ASSERT_GT(tree->GetTreeEntries(), 0);
        const double perEntry = static_cast<double>(tree->GetEntryTouches()) / static_cast<double>(tree->GetTreeEntries());
        EXPECT_GE(perEntry, 1.0);
        EXPECT_LE(perEntry, isGrid ? 5.0 : 6.0);
        ++counted;
    }
    EXPECT_GE(counted, 6);
}

// A clique made by one family table as large as itself is filled along the table's storage order (the
// node fastest, then its parents from the last), whatever order the model gives its members; a table
// that stays in cache leaves the clique's own order. Both give the step-by-step answers. The family
// C <- A, B sits in one clique of 36,000 entries whose ascending member order reads C's table across,
// with a child of C and a child of A beside it, some evidence and a likelihood.
TEST(JoinTreeUpdate, ReadsALargeFamilyTableInItsOwnOrder) {
    std::mt19937 rng(5);
    auto rows = [&](int count, int length) { return RandomRows(rng, count, length); };
    QUV_network net;
    const int a = AddCpt(net, "A", 30, {}, rows(1, 30));
    const int b = AddCpt(net, "B", 30, {}, rows(1, 30));
    const int c = AddCpt(net, "C", 40, {a, b}, rows(900, 40));
    const int d = AddCpt(net, "D", 3, {c}, rows(40, 3));
    AddCpt(net, "E", 4, {a}, rows(30, 4));
    ASSERT_EQ(ValOf(net, d).SetEvidence(1), 0);
    ASSERT_EQ(ValOf(net, b).SetVirtualEvidence(rows(1, 30)), 0);
    const Beliefs reference = StepwiseBeliefs(net);
    QUV_jtSplitSizes inCache;
    inCache.inCache = int64_t{1} << 40;
    for (const auto& [name, sizes, strided] :
         {std::tuple{"defaults", QUV_jtSplitSizes(), false}, std::tuple{"table counted in cache", inCache, true}}) {
        SCOPED_TRACE(name);
        const Setting setting(sizes, "1");
        const Beliefs updated = UpdatedBeliefs(net);
        const QUV_joinTree* tree = net.GetJoinTreeStorage().GetTree();
        ASSERT_NE(tree, nullptr);
        if (strided) {
            EXPECT_GE(tree->GetStridedFactorEntries(), 36000);
        } else {
            EXPECT_LT(tree->GetStridedFactorEntries(), 36000);
        }
        ASSERT_EQ(updated.size(), reference.size());
        for (size_t h = 0; h < updated.size(); ++h) {
            ASSERT_EQ(updated[h].size(), reference[h].size()) << "node " << h;
            for (size_t k = 0; k < updated[h].size(); ++k) EXPECT_NEAR(updated[h][k], reference[h][k], 1e-12);
        }
    }
}

// A clique made by one large family table, below the root's children, is never written: its fill sums
// its products onto its message, and the distribution makes them again to sum them onto its child's
// message. A chain G -> H -> M, M -> A and M -> B, then A, B -> C (36,000 entries with A and B), and a
// chain C -> D -> F -> J, with evidence on G and on J or a likelihood on J, also one so small that the
// message's reciprocals are not all normal numbers: the answers are the step-by-step ones and the same
// for every thread count.
TEST(JoinTreeUpdate, ALargeFamilyCliqueIsNeverWritten) {
    std::mt19937 rng(8);
    auto rows = [&](int count, int length) { return RandomRows(rng, count, length); };
    QUV_network net;
    const int g = AddCpt(net, "G", 3, {}, rows(1, 3));
    const int hh = AddCpt(net, "H", 4, {g}, rows(3, 4));
    const int m = AddCpt(net, "M", 3, {hh}, rows(4, 3));
    const int a = AddCpt(net, "A", 30, {m}, rows(3, 30));
    const int b = AddCpt(net, "B", 30, {m}, rows(3, 30));
    const int c = AddCpt(net, "C", 40, {a, b}, rows(900, 40));
    const int d = AddCpt(net, "D", 3, {c}, rows(40, 3));
    const int f = AddCpt(net, "F", 3, {d}, rows(3, 3));
    const int j = AddCpt(net, "J", 3, {f}, rows(3, 3));
    ASSERT_EQ(ValOf(net, g).SetEvidence(2), 0);
    enum class Below { kObserved, kLikelihood, kTinyLikelihood };
    for (Below below : {Below::kObserved, Below::kLikelihood, Below::kTinyLikelihood}) {
        SCOPED_TRACE("case " + std::to_string(static_cast<int>(below)));
        if (ValOf(net, j).HasEvidence()) {
            ASSERT_EQ(ValOf(net, j).ClearEvidence(), 0);
        }
        if (below == Below::kObserved) {
            ASSERT_EQ(ValOf(net, j).SetEvidence(1), 0);
        } else if (below == Below::kLikelihood) {
            ASSERT_EQ(ValOf(net, j).SetVirtualEvidence({0.2, 0.7, 0.1}), 0);
        } else {
            ASSERT_EQ(ValOf(net, j).SetVirtualEvidence({1e-300, 1.0, 1e-305}), 0);
            ASSERT_EQ(ValOf(net, b).SetVirtualEvidence(std::vector<double>(30, 1e-20)), 0);
        }
        const Beliefs reference = StepwiseBeliefs(net);
        Beliefs first;
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const Setting setting(QUV_jtSplitSizes(), threads);
            const Beliefs updated = UpdatedBeliefs(net);
            const QUV_joinTree* tree = net.GetJoinTreeStorage().GetTree();
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(tree->GetStreamedEntries(), 36000);
            ASSERT_EQ(updated.size(), reference.size());
            for (size_t h = 0; h < updated.size(); ++h) {
                ASSERT_EQ(updated[h].size(), reference[h].size()) << "node " << h;
                for (size_t k = 0; k < updated[h].size(); ++k) EXPECT_NEAR(updated[h][k], reference[h][k], 1e-12);
            }
            if (first.empty()) {
                first = updated;
            } else {
                EXPECT_EQ(updated, first);
            }
        }
    }
}

// A subtree without evidence, whose families are all of nodes summed out below its separator, would
// send a message of 1 everywhere: it is not collected but filled once in the distribution. Evidence or
// a likelihood inside it, or the family of a separator node inside it, keeps it collected. Every case
// gives the step-by-step answers, for every cut and thread count.
TEST(JoinTreeUpdate, SubtreesWithoutEvidenceAreFilledOnlyOnTheWayDown) {
    std::mt19937 rng(11);
    auto rows = [&](int count, int length) { return RandomRows(rng, count, length); };
    // A -> B, A -> C, B -> D, C -> D (a loop), D -> E, D -> F, F -> G; evidence on A in every case.
    enum class Extra { kNone, kEvidenceBelow, kLikelihoodBelow, kDescendantObserved };
    int64_t deferredWithout = 0;
    for (Extra extra : {Extra::kNone, Extra::kEvidenceBelow, Extra::kLikelihoodBelow, Extra::kDescendantObserved}) {
        SCOPED_TRACE(static_cast<int>(extra));
        QUV_network net;
        const int a = AddCpt(net, "A", 3, {}, rows(1, 3));
        const int b = AddCpt(net, "B", 4, {a}, rows(3, 4));
        const int c = AddCpt(net, "C", 4, {a}, rows(3, 4));
        const int d = AddCpt(net, "D", 5, {b, c}, rows(16, 5));
        const int e = AddCpt(net, "E", 3, {d}, rows(5, 3));
        const int f = AddCpt(net, "F", 6, {d}, rows(5, 6));
        const int g = AddCpt(net, "G", 2, {f}, rows(6, 2));
        ASSERT_EQ(ValOf(net, a).SetEvidence(2), 0);
        if (extra == Extra::kEvidenceBelow) {
            ASSERT_EQ(ValOf(net, e).SetEvidence(1), 0);
        } else if (extra == Extra::kLikelihoodBelow) {
            ASSERT_EQ(ValOf(net, g).SetVirtualEvidence({0.2, 0.9}), 0);
        } else if (extra == Extra::kDescendantObserved) {
            ASSERT_EQ(ValOf(net, g).SetEvidence(0), 0);
        }
        const Beliefs reference = StepwiseBeliefs(net);
        for (const auto& [name, sizes] : SizeCases()) {
            SCOPED_TRACE(name);
            for (const char* threads : {"1", "8"}) {
                const Setting setting(sizes, threads);
                const Beliefs updated = UpdatedBeliefs(net);
                const QUV_joinTree* tree = net.GetJoinTreeStorage().GetTree();
                ASSERT_NE(tree, nullptr);
                // Which cliques hang below which depends on the elimination order; the clique of F, G
                // is a leaf below D's in every order: deferred without evidence there, collected with
                // G observed or given a likelihood.
                const int64_t deferred = tree->GetDeferredEntries();
                if (extra == Extra::kNone) {
                    EXPECT_GE(deferred, 6 * 2);
                    deferredWithout = deferred;
                } else if (extra != Extra::kEvidenceBelow) {
                    EXPECT_LT(deferred, deferredWithout);
                }
                ASSERT_EQ(updated.size(), reference.size());
                for (size_t h = 0; h < updated.size(); ++h) {
                    ASSERT_EQ(updated[h].size(), reference[h].size()) << "node " << h;
                    for (size_t k = 0; k < updated[h].size(); ++k) {
                        EXPECT_NEAR(updated[h][k], reference[h][k], 1e-12) << "node " << h << " outcome " << k;
                    }
                }
            }
        }
    }
}

// Which clique a tree is rooted at decides which subtrees can be left uncollected: below the evidence
// of a chain, every clique can, above it none. The update roots the tree where the most entries are
// saved, whatever clique the elimination made last, and still gives the step-by-step answers (taken
// from the tree as built). Chain X0 -> ... -> X9 of three outcomes, one observed node.
TEST(JoinTreeUpdate, RootsTheTreeWhereTheMostEntriesNeedNoCollect) {
    std::mt19937 rng(23);
    constexpr int kLength = 10;
    for (int observed : {0, 4, 8, 9}) {
        SCOPED_TRACE("observed X" + std::to_string(observed));
        QUV_network net;
        std::vector<int> chain;
        for (int i = 0; i < kLength; ++i) {
            const std::string id = "X" + std::to_string(i);
            chain.push_back(i == 0 ? AddCpt(net, id.c_str(), 3, {}, RandomRows(rng, 1, 3))
                                   : AddCpt(net, id.c_str(), 3, {chain.back()}, RandomRows(rng, 3, 3)));
        }
        ASSERT_EQ(ValOf(net, chain[observed]).SetEvidence(1), 0);
        const Beliefs reference = StepwiseBeliefs(net);
        const Beliefs updated = UpdatedBeliefs(net);
        const QUV_joinTree* tree = net.GetJoinTreeStorage().GetTree();
        ASSERT_NE(tree, nullptr);
        // The observed node cuts the chain in two components; the tree kept is that below it when
        // there is one: cliques {Xi, Xi+1} of nine entries each, all but the root deferred.
        EXPECT_EQ(tree->GetDeferredEntries(), 9 * std::max(0, kLength - 3 - observed));
        ASSERT_EQ(updated.size(), reference.size());
        for (size_t h = 0; h < updated.size(); ++h) {
            ASSERT_EQ(updated[h].size(), reference[h].size()) << "node " << h;
            for (size_t k = 0; k < updated[h].size(); ++k) {
                EXPECT_NEAR(updated[h][k], reference[h][k], 1e-12) << "node " << h << " outcome " << k;
            }
        }
    }
}

// Threads start only for a tree of at least the split size in entries, and never when TOLVA_THREADS
// is 1: a small network pays nothing for them. Counted by the team itself, on networks either side of
// the size (random ones and grids of growing width, the widest above it).
TEST(JoinTreeUpdate, ThreadsStartOnlyForLargeTrees) {
    std::mt19937 rng(31);
    bool sawLarge = false, sawSmall = false;
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        if (round < 4) {
            MakeRandomNetwork(net, rng, 30, 4, 0.0);
        } else {
            MakeGrid(net, 2 * round - 3, 10, rng);
        }
        for (const char* threads : {"8", "1"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const Setting setting(QUV_jtSplitSizes(), threads);
            int zeros = 0;
            QUV_componentModels components;
            ASSERT_TRUE(components.Build(net, QUV_MODE_LAURITZEN, &zeros));
            for (int i = 0; i < components.GetCount(); ++i) {
                QUV_samplingModel* model = components.Get(i);
                if (model->GetSize() == 1) continue;
                QUV_jtModelView view(model, &zeros);
                QUV_joinTree tree(view);
                QUV_threadTeam team(QUV_threadCount());
                tree.SetTeam(&team);
                ASSERT_TRUE(tree.Run(nullptr, -1));
                const bool large = tree.GetTreeEntries() >= QUV_jtSplitting().tree;
                EXPECT_EQ(team.HasStarted(), large && threads[0] == '8') << tree.GetTreeEntries() << " entries";
                (large ? sawLarge : sawSmall) = true;
            }
        }
    }
    EXPECT_TRUE(sawLarge);
    EXPECT_TRUE(sawSmall);
}

// Worker threads make no call to the heap while they run pieces of an update, nor as they end: a thread
// that allocates or frees is given an arena of the C library's allocator, which reserves 64 MB of
// address space for the rest of the process's life, one for every worker thread that ever ran.
TEST(JoinTreeUpdate, WorkerThreadsNeverCallTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator has no arenas, and the sanitizer runtimes' own thread-local "
                    "storage is allocated on each thread that touches it";
#endif
    const Setting setting(Sizes(1, 0, 3, 1 << 20, 512), "4");
    std::mt19937 rng(8);
    QUV_network net;
    MakeGrid(net, 5, 6, rng);
    ASSERT_EQ(ValOf(net, 7).SetEvidence(1), 0);
    const long long before = HeapCallsOffMainThread();
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    {
        QUV_threadTeam team(4);
        std::vector<int64_t> sums(4, 0);
        team.For(64, [&](int64_t k, int slot) { sums[static_cast<size_t>(slot)] += k; });
        EXPECT_EQ(sums[0] + sums[1] + sums[2] + sums[3], 64 * 63 / 2);
        ASSERT_GT(team.GetWorkerCount(), 0);
    }
    EXPECT_EQ(HeapCallsOffMainThread(), before);
}

// ---- Storage kept between updates ----

namespace {

size_t Pages(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// One update of a pool by owner: the requests in order, each block given back at the end; returns the
// blocks.
std::vector<void*> PoolUpdate(QUV_jtStoragePool& pool, const std::vector<size_t>& requests,
                              const void* owner = nullptr) {
    std::vector<void*> taken;
    size_t granted = 0;
    for (size_t r : requests) {
        taken.push_back(pool.Take(r, granted, owner));
        EXPECT_GE(granted, r);
    }
    for (void* b : taken) pool.Give(b);
    pool.EndUpdate(owner);
    return taken;
}

// The size of a large block: whole pages, and from 2 MB on whole huge pages.
size_t Mapped(size_t bytes) {
    const size_t huge = size_t{2} << 20;
    return bytes >= huge ? (bytes + huge - 1) / huge * huge : Pages(bytes);
}

}  // namespace

// Between updates of a network the pool holds what its last two updates asked of each block, no more:
// the same requests get the same blocks back, each the smallest that serves; a block is cut down to the
// most that either update asked of it (a large one to its pages, a small one, from the heap, made again
// to measure), and goes when neither took it; a large block is made to its pages, with no room beyond.
// So evidence that goes back and forth between two trees takes no fresh storage once both were built.
// A larger request enlarges the largest free block, so that only its new pages are fresh, and releases
// first the blocks an earlier update left, never holding them beside it. Small and large requests are
// served apart. A block another network takes forgets what the first one asked, and a network's update
// releases what another kept between its updates.
TEST(JoinTreeStoragePool, HoldsWhatTheLastTwoUpdatesOfItsNetworkAskedFor) {
    QUV_jtStoragePool pool;
    const std::vector<void*> small = PoolUpdate(pool, {1000, 5000});
    EXPECT_EQ(pool.GetHeldBytes(), 6000u);
    EXPECT_EQ(PoolUpdate(pool, {5000, 1000}), (std::vector<void*>{small[1], small[0]}));
    EXPECT_EQ(pool.GetHits(), 2);
    EXPECT_EQ(pool.GetAllocations(), 2);
    // Not taken, but taken by the update before: kept.
    PoolUpdate(pool, {1000});
    EXPECT_EQ(pool.GetHeldBytes(), 6000u);
    // Taken by neither: goes. The other served less, but the update before asked more of it.
    PoolUpdate(pool, {800});
    EXPECT_EQ(pool.GetHeldBytes(), 1000u);
    PoolUpdate(pool, {800});
    EXPECT_EQ(pool.GetHeldBytes(), 800u);
    pool.ReleaseFree();
    EXPECT_EQ(pool.GetHeldBytes(), 0u);

    const size_t large = (size_t{8} << 20) + 100;
    const void* block = PoolUpdate(pool, {large})[0];
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large));
    // A small request is not served by it.
    PoolUpdate(pool, {large, 500});
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large) + 500);
    PoolUpdate(pool, {large});
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large) + 500);
    // A smaller tree is served by that block, which keeps what the update before asked of it; a second
    // one cuts it down.
    EXPECT_EQ(PoolUpdate(pool, {large / 2})[0], block);
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large));
    EXPECT_EQ(PoolUpdate(pool, {large / 2})[0], block);
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large / 2));
    // The larger one again: the block grows back, and only the pages it gained are fresh.
    const int64_t made = pool.GetAllocations();
    uint64_t fresh = pool.GetFreshBytes();
    PoolUpdate(pool, {large});
    EXPECT_EQ(pool.GetAllocations(), made);
    EXPECT_EQ(pool.GetFreshBytes() - fresh, Mapped(large) - Mapped(large / 2));
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large));
    // From then on, the two trees in turn take nothing afresh.
    fresh = pool.GetFreshBytes();
    for (int k = 0; k < 3; ++k) {
        PoolUpdate(pool, {large / 2});
        PoolUpdate(pool, {large});
    }
    EXPECT_EQ(pool.GetFreshBytes(), fresh);
    EXPECT_EQ(pool.GetAllocations(), made);
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large));
    // Two blocks, then a request beyond both: the larger grows, the other goes before it does.
    PoolUpdate(pool, {large, large / 2});
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large) + Mapped(large / 2));
    pool.ResetHeldPeak();
    PoolUpdate(pool, {3 * large});
    EXPECT_EQ(pool.GetHeldPeak(), Mapped(3 * large));
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(3 * large));
    // Two updates that take nothing leave nothing.
    PoolUpdate(pool, {});
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(3 * large));
    PoolUpdate(pool, {});
    EXPECT_EQ(pool.GetHeldBytes(), 0u);

    // Another network takes the block that one kept for its larger tree, and cuts it down to its own;
    // the next update of the first network releases it.
    int net = 0, other = 0;
    block = PoolUpdate(pool, {large}, &net)[0];
    PoolUpdate(pool, {large / 2}, &net);
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large));
    EXPECT_EQ(PoolUpdate(pool, {large / 2}, &other)[0], block);
    EXPECT_EQ(pool.GetHeldBytes(), Mapped(large / 2));
    PoolUpdate(pool, {}, &net);
    EXPECT_EQ(pool.GetHeldBytes(), 0u);
    // A network that goes takes the free blocks it took last with it, and only those.
    int first = 0, second = 0;
    size_t granted = 0;
    void* a = pool.Take(large, granted, &first);
    void* b = pool.Take(2000, granted, &second);
    pool.Give(a);
    pool.Give(b);
    pool.EndUpdate(&first);
    pool.ReleaseOwnedBy(&first);
    EXPECT_EQ(pool.GetHeldBytes(), 2000u);
}

// A request that the system cannot serve, where the free block the pool would enlarge for it cannot be
// enlarged either: that block goes, and the request is refused with bad_alloc, never answered with a
// block that went or one given out already. The blocks given out are untouched, the counts add up, and
// the next request that fits is served. (No system maps 2^62 bytes.)
TEST(JoinTreeStoragePool, ARequestTheSystemRefusesIsRefusedWhenTheBlockToEnlargeCannotGrow) {
    QUV_jtStoragePool pool;
    const size_t large = size_t{1} << 20;
    size_t granted = 0;
    // A free large block first, then two given out after it (so that the records move when it goes).
    void* spare = pool.Take(large, granted);
    void* out1 = pool.Take(large, granted);
    void* out2 = pool.Take(4000, granted);
    pool.Give(spare);
    const size_t held = pool.GetHeldBytes();
    const int64_t made = pool.GetAllocations();
    EXPECT_THROW(pool.Take(size_t{1} << 62, granted), std::bad_alloc);
    EXPECT_EQ(pool.GetHeldBytes(), held - Pages(large));
    EXPECT_EQ(pool.GetAllocations(), made);
    void* next = pool.Take(2 * large, granted);
    EXPECT_GE(granted, 2 * large);
    EXPECT_NE(next, out1);
    EXPECT_NE(next, out2);
    std::memset(next, 1, 2 * large);
    std::memset(out1, 2, large);
    std::memset(out2, 3, 4000);
    EXPECT_EQ(pool.GetHeldBytes(), held - Pages(large) + Pages(2 * large));
    for (void* b : {next, out1, out2}) pool.Give(b);
    pool.ReleaseFree();
    EXPECT_EQ(pool.GetHeldBytes(), 0u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// An update under an address-space limit, with worker threads running: its block takes no more of the
// address space than its pages, and a request that does not fit is refused without taking any, so that
// one that fits what is left is granted. (The C library's allocator, asked for a large block it cannot
// map while the process has threads, tries again in a new arena, which reserves 64 MB of address space
// for the calling thread and keeps it there.) Run in a child process, whose limit goes with it.
TEST(JoinTreeStoragePool, TakesNoMoreAddressSpaceThanItsPagesBesideRunningThreads) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QUV_threadTeam team(3);
        if (team.StartWorkers() == 0) _exit(0);  // no threads to run beside
        const size_t block = size_t{160} << 20;
        const size_t room = Pages(block) + (size_t{1} << 20);
        const size_t mapped = MappedBytes();
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = mapped + room;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(0);
        QUV_jtStoragePool pool;
        size_t granted = 0;
        int code = 0;
        try {
            pool.Give(pool.Take(block, granted));
            if (MappedBytes() > mapped + Pages(block) + (size_t{1} << 20)) code = 2;
            pool.ReleaseFree();
            const size_t before = MappedBytes();
            try {
                pool.Take(block + (size_t{64} << 20), granted);
                code = 3;
            } catch (const std::bad_alloc&) {
                if (MappedBytes() != before) code = 4;
            }
            if (code == 0) pool.Give(pool.Take(block, granted));
        } catch (const std::bad_alloc&) {
            code = code != 0 ? code : 1;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: a block that fits was refused; 2: it took more than its pages; 3: one that does not fit was
    // granted; 4: the refusal took address space.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

namespace {

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Large blocks ask the system for huge pages, on which a block written afresh takes one fault per
// 2 MB: while this lives the process gets small pages only, so that every fresh page counts.
class SmallPages {
public:
    SmallPages() {
#ifdef PR_SET_THP_DISABLE
        saved_ = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
        prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
    }
    ~SmallPages() {
#ifdef PR_SET_THP_DISABLE
        if (saved_ >= 0) prctl(PR_SET_THP_DISABLE, saved_, 0, 0, 0);
#endif
    }
    SmallPages(const SmallPages&) = delete;
    SmallPages& operator=(const SmallPages&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

// The records an update builds its components from stay with the network, released, and the next
// update fills them again; an update that needs more records than they hold makes a larger block. Each
// update answers as a network that never updated before does.
TEST(JoinTreeStorage, ComponentRecordsAreFilledAgainByTheNextUpdate) {
    std::mt19937 rng(6);
    QUV_network net;
    MakeGrid(net, 3, 3, rng);
    ASSERT_EQ(ValOf(net, 4).SetEvidence(1), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const std::shared_ptr<QUV_samplingNodeBlock>& spare = net.GetJoinTreeStorage().SpareRecords();
    ASSERT_NE(spare, nullptr);
    const QUV_samplingNodeBlock* first = spare.get();
    const int capacity = first->capacity;
    EXPECT_EQ(spare->live, 0);
    EXPECT_EQ(spare.use_count(), 1);
    auto fresh = [&] {
        QUV_network copy;
        EXPECT_EQ(copy.Copy(net, 0), 0);
        EXPECT_EQ(copy.UpdateBeliefs(), 0);
        return ReadBeliefs(copy);
    };
    ASSERT_EQ(ValOf(net, 4).ClearEvidence(), 0);
    ASSERT_EQ(ValOf(net, 7).SetEvidence(2), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_EQ(net.GetJoinTreeStorage().SpareRecords().get(), first);
    EXPECT_EQ(ReadBeliefs(net), fresh());
    // A likelihood takes a record of its own, and more nodes more still.
    ASSERT_EQ(ValOf(net, 2).SetVirtualEvidence({0.2, 0.5, 0.3}), 0);
    for (int k = 0; k < capacity; ++k) {
        const std::string id = "extra" + std::to_string(k);
        AddCpt(net, id.c_str(), 2, {k % 9}, RandomRows(rng, 3, 2));
    }
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const std::shared_ptr<QUV_samplingNodeBlock>& larger = net.GetJoinTreeStorage().SpareRecords();
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger.get(), first);
    EXPECT_GT(larger->capacity, capacity);
    EXPECT_EQ(larger->live, 0);
    EXPECT_EQ(ReadBeliefs(net), fresh());
}

TEST(JoinTreeStorage, SecondIdenticalUpdateAllocatesNothing) {
    // The default thread count follows the processors idle when an update starts, and what an update
    // takes from the pool follows its thread count: held fixed, identical updates take the same.
    const Setting threads(QUV_jtSplitting(), "4");
    std::mt19937 rng(5);
    QUV_network net;
    MakeGrid(net, 8, 9, rng);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const QUV_jtStoragePool& pool = net.GetJoinTreeStorage().GetPool();
    const int64_t allocations = pool.GetAllocations();
    const int64_t hits = pool.GetHits();
    const int64_t entries = net.GetJoinTreeStorage().GetTree()->GetTreeEntries();
    ASSERT_GT(entries, 1 << 20);
    const Beliefs first = ReadBeliefs(net);
    net.InvalidateAllValues();
    const SmallPages smallPages;
    const long faults = MinorFaults();
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const long second = MinorFaults() - faults;
    EXPECT_EQ(pool.GetAllocations(), allocations);
    EXPECT_GT(pool.GetHits(), hits);
    EXPECT_EQ(ReadBeliefs(net), first);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The potentials alone span entries * 8 bytes: an update that took fresh pages would fault on
    // each of them. (A sanitizer's allocator keeps freed memory apart, so only plain builds count.)
    EXPECT_LT(second, entries * 8 / 4096 / 20);
#else
    (void)second;
#endif
    // Reading a new model into the network lets everything go.
    net.ClearAllEvidence();
    QUV_network other;
    MakeGrid(other, 2, 2, rng);
    net.Copy(other, 0);
    EXPECT_EQ(net.FindJoinTreeStorage(), nullptr);
}

// Between updates the process holds the blocks of the last two updates' trees of the network updated
// last, each cut down to what the larger of them needs. Updates of one network whose evidence changes
// every time (a whole row observed cuts the grid in two, far smaller trees): after each, the pool holds
// exactly what a network updated with the evidence before and then with this one holds; while the new
// tree is built and propagated it holds no block of an earlier tree beside it (its peak passes the
// larger of what it held before and after by one thread scratch at most); and the update takes fresh
// storage, and fresh pages, only for what it holds beyond what it held before. Another network's update
// leaves its own tree's blocks alone, and they go with it. Each update answers as a network that never
// updated before does, bit for bit.
TEST(JoinTreeStorage, HoldsItsLastTwoTreesAndNoEarlierOneBesideANewOne) {
    // Fixed, so that the thread scratch is the same for every network.
    const Setting threads(QUV_jtSplitting(), "4");
    const QUV_jtSplitSizes& sizes = QUV_jtSplitting();
    const size_t scratch = Pages(4 * static_cast<size_t>(sizes.block + sizes.clique) * sizeof(double));
    QUV_jtStoragePool& pool = QUV_jtStoragePool::Shared();
    std::mt19937 rng(12);
    QUV_network net;
    MakeGrid(net, 8, 9, rng);
    QUV_network small;
    MakeGrid(small, 3, 3, rng);
    using Draw = std::vector<std::pair<int, int>>;  // (handle, outcome)
    Draw row;
    for (int x = 0; x < 8; ++x) row.emplace_back(32 + x, x % 3);
    const std::vector<Draw> draws = {{{10, 1}, {30, 0}}, {}, row, {{5, 2}}, {{70, 1}, {3, 0}}, row,
                                     {{12, 2}, {50, 1}, {66, 0}}, {}};
    auto enter = [](QUV_network& n, const Draw& draw) {
        n.ClearAllEvidence();
        for (const auto& [h, outcome] : draw) ASSERT_EQ(ValOf(n, h).SetEvidence(outcome), 0);
    };
    // What a network updated with the draws given holds afterwards, and its last answers; the blocks go
    // with it.
    auto once = [&](QUV_network& model, const std::vector<Draw>& given, size_t& need, Beliefs& answers) {
        QUV_network fresh;
        ASSERT_EQ(fresh.Copy(model, 0), 0);
        for (const Draw& draw : given) {
            enter(fresh, draw);
            ASSERT_EQ(fresh.UpdateBeliefs(), 0);
        }
        need = pool.GetHeldBytes();
        answers = ReadBeliefs(fresh);
    };
    std::vector<size_t> need(draws.size());
    std::vector<Beliefs> answers(draws.size());
    std::vector<size_t> alone(draws.size());
    for (size_t k = 0; k < draws.size(); ++k) {
        Beliefs unused;
        once(net, {draws[k]}, alone[k], answers[k]);
        if (k == 0) {
            need[k] = alone[k];
        } else {
            once(net, {draws[k - 1], draws[k]}, need[k], unused);
        }
    }
    size_t smallNeed = 0;
    Beliefs smallAnswers;
    once(small, {{}}, smallNeed, smallAnswers);
    EXPECT_EQ(pool.GetHeldBytes(), 0u);
    ASSERT_GT(alone[1], 8 * alone[2]);
    ASSERT_GT(alone[2], 4 * smallNeed);
    // Kept from the update before: the larger tree's blocks after the smaller one.
    ASSERT_GE(need[2], alone[1]);

    const SmallPages smallPages;
    size_t before = 0;
    for (size_t k = 0; k < draws.size(); ++k) {
        SCOPED_TRACE("draw " + std::to_string(k));
        enter(net, draws[k]);
        pool.ResetHeldPeak();
        const uint64_t fresh = pool.GetFreshBytes();
        const long faults = MinorFaults();
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        const long taken = MinorFaults() - faults;
        EXPECT_EQ(ReadBeliefs(net), answers[k]);
        EXPECT_EQ(pool.GetHeldBytes(), need[k]);
        EXPECT_LE(pool.GetHeldPeak(), std::max(before, need[k]) + scratch);
        const size_t grown = need[k] > before ? need[k] - before : 0;
        if (k > 0) {
            EXPECT_LE(pool.GetFreshBytes() - fresh, grown + scratch);
        }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A page of fresh storage costs a fault when it is first written; the rest is the work's own.
        if (k > 0) {
            EXPECT_LT(static_cast<size_t>(taken), (grown + scratch) / 4096 + alone[1] / 4096 / 20);
        }
#else
        (void)taken;
#endif
        before = need[k];
    }
    // Another network: its tree's blocks alone stay, made from the first one's. An update that builds
    // no tree keeps none. A network that goes takes the blocks it took last with it.
    ASSERT_EQ(small.UpdateBeliefs(), 0);
    EXPECT_EQ(ReadBeliefs(small), smallAnswers);
    EXPECT_EQ(pool.GetHeldBytes(), smallNeed);
    QUV_network lone;
    AddCpt(lone, "lone", 2, {}, {0.3, 0.7});
    ASSERT_EQ(lone.UpdateBeliefs(), 0);
    EXPECT_EQ(pool.GetHeldBytes(), 0u);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_EQ(pool.GetHeldBytes(), alone.back());
    net.Copy(QUV_network(), 0);
    EXPECT_EQ(pool.GetHeldBytes(), 0u);
}

// Evidence that goes back and forth between two trees of different sizes: once each was built, the
// storage kept serves both, and the updates take no fresh storage and no fresh pages, where cutting
// the storage down after the smaller tree would take the larger one's difference afresh every other
// update. Each answers as a network that never updated before does.
TEST(JoinTreeStorage, EvidenceGoingBackAndForthTakesNoFreshStorageOnceBothTreesWereBuilt) {
    const Setting threads(QUV_jtSplitting(), "4");
    QUV_jtStoragePool& pool = QUV_jtStoragePool::Shared();
    std::mt19937 rng(12);
    QUV_network net;
    MakeGrid(net, 8, 9, rng);
    const std::vector<std::pair<int, int>> observed = {{10, 1}, {30, 0}};
    auto enter = [&](bool evidence) {
        net.ClearAllEvidence();
        if (evidence) {
            for (const auto& [h, outcome] : observed) ASSERT_EQ(ValOf(net, h).SetEvidence(outcome), 0);
        }
    };
    Beliefs answers[2];
    size_t alone[2] = {};
    for (int e = 0; e < 2; ++e) {
        QUV_network fresh;
        ASSERT_EQ(fresh.Copy(net, 0), 0);
        fresh.ClearAllEvidence();
        if (e) {
            for (const auto& [h, outcome] : observed) ASSERT_EQ(ValOf(fresh, h).SetEvidence(outcome), 0);
        }
        ASSERT_EQ(fresh.UpdateBeliefs(), 0);
        answers[e] = ReadBeliefs(fresh);
        alone[e] = pool.GetHeldBytes();
    }
    // Two trees of large blocks, one over twice the other.
    ASSERT_GT(alone[0], 2 * alone[1]);
    ASSERT_GT(alone[1], size_t{1} << 20);
    for (int k = 0; k < 2; ++k) {
        enter(k == 1);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
    }
    const SmallPages smallPages;
    const uint64_t fresh = pool.GetFreshBytes();
    const int64_t made = pool.GetAllocations();
    long taken = 0;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("update " + std::to_string(k));
        enter(k % 2 == 1);
        const long faults = MinorFaults();
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        taken += MinorFaults() - faults;
        EXPECT_EQ(ReadBeliefs(net), answers[k % 2]);
    }
    EXPECT_EQ(pool.GetFreshBytes(), fresh);
    EXPECT_EQ(pool.GetAllocations(), made);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The larger tree's difference alone spans this many pages, which it would take three times.
    EXPECT_LT(static_cast<size_t>(taken), (alone[0] - alone[1]) / 4096 / 10);
#else
    (void)taken;
#endif
}
