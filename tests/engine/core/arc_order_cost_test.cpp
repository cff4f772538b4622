// The cycle test of a new arc walks below the child and above the parent at once and ends when either
// side runs out, so that arcs cost a few steps each whatever order they come in: a chain built from its
// child end, a file that lists children before their parents. A seeded generator checks the test, and
// the walks for descendants and ancestors, against reachability found afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "formats/foreign_files.h"
#include "work_growth.h"

using tolva_test::ExpectLinearGrowth;

namespace {

// Whether a path of one arc or more leads from `from` to `to` in the arcs given.
bool Reaches(const std::set<std::pair<int, int>>& arcs, int n, int from, int to) {
    // The start is not marked as seen, so a path that leads back to it would be found. Asking from
    // a node to itself is therefore true only on a cycle, and false in the acyclic graphs built
    // here.
    std::vector<char> seen(n, 0);
    std::vector<int> stack{from};
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        for (int y = 0; y < n; ++y) {
            if (!arcs.count({x, y}) || seen[y]) continue;
            // Returning on the arc into the target, before it is marked, is what makes a path need
            // at least one arc.
            if (y == to) return true;
            seen[y] = 1;
            stack.push_back(y);
        }
    }
    return false;
}

// Lists in ascending order the nodes below `from`, or above it when down is false, by one fresh
// search per node. It is slow, but shares nothing with the walks under test.
std::vector<int> ReachedFrom(const std::set<std::pair<int, int>>& arcs, int n, int from, bool down) {
    std::vector<int> out;
    for (int y = 0; y < n; ++y) {
        if (down ? Reaches(arcs, n, from, y) : Reaches(arcs, n, y, from)) out.push_back(y);
    }
    return out;
}

}  // namespace

// Keeps a plain set of arcs beside the network and predicts each AddArc result from it. The fixed
// seed makes a failing round repeatable, and SCOPED_TRACE names it.
TEST(ArcOrder, CycleTestsAndWalksAgreeWithReachability) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = 2 + static_cast<int>(rng() % 30);
        QUV_network net;
        // The returned handle must equal i, since the rest of the test uses 0..n-1 both as handles
        // and as indices of the reference graph.
        for (int i = 0; i < n; ++i) ASSERT_EQ(net.AddNode(QUV_TYPE_CPT, ("N" + std::to_string(i)).c_str()), i);
        std::set<std::pair<int, int>> arcs;
        for (int step = 0; step < 4 * n; ++step) {
            const int p = static_cast<int>(rng() % n), c = static_cast<int>(rng() % n);
            if (!arcs.empty() && rng() % 5 == 0) {
                // Now and then an arc goes, so that walks meet graphs that shrank.
                auto it = arcs.begin();
                std::advance(it, rng() % arcs.size());
                ASSERT_EQ(net.DeleteArc(it->first, it->second, QUV_ORDINARY_ARC), 0);
                arcs.erase(it);
                continue;
            }
            int expected = 0;
            // Self-loops, repeated arcs and reversed arcs come before the path test. With 0 -> 1
            // present, 1 -> 0 would also close a cycle, but the answer expected is -2.
            if (p == c || arcs.count({p, c}) || arcs.count({c, p})) {
                expected = -2;
            } else if (Reaches(arcs, n, c, p)) {
                // A path from the child back to the parent means a cycle: with 0 -> 1 -> 2
                // present, adding 2 -> 0 finds 0 reaching 2, so -11 is expected and the arc set
                // stays as it was.
                expected = -11;
            }
            ASSERT_EQ(net.AddArc(p, c, QUV_ORDINARY_ARC), expected) << p << " -> " << c;
            if (expected == 0) arcs.insert({p, c});
        }
        for (int x = 0; x < n; ++x) {
            // The arguments are swapped on purpose: IsDescendant takes the lower node first,
            // Reaches the upper one. The pairs with x == y check that no node is its own
            // descendant.
            for (int y = 0; y < n; ++y) EXPECT_EQ(net.IsDescendant(y, x), Reaches(arcs, n, x, y)) << x << " " << y;
            QUV_intArray below, above;
            ASSERT_EQ(net.GetDescendants(x, below), 0);
            ASSERT_EQ(net.GetAncestors(x, above), 0);
            // Vectors are compared element by element, so the engine's walk must also give handles
            // in ascending order, without duplicates.
            EXPECT_EQ(std::vector<int>(below.begin(), below.end()), ReachedFrom(arcs, n, x, true));
            EXPECT_EQ(std::vector<int>(above.begin(), above.end()), ReachedFrom(arcs, n, x, false));
        }
    }
}

// Builds the same chain 0 -> 1 -> ... -> n-1 in four arc orders and counts graph steps, so a walk
// that grows with the chain already built shows up whichever end it starts from.
TEST(ArcOrder, ChainsCostAFewStepsPerArcWhicheverEndTheyAreBuiltFrom) {
    struct Order {
        const char* name;
        std::vector<int> (*arcs)(int n, std::mt19937& rng);  // child handles, its parent the one before
    };
    const Order orders[] = {
        {"parent end first",
         [](int n, std::mt19937&) {
             std::vector<int> out;
             for (int i = 1; i < n; ++i) out.push_back(i);
             return out;
         }},
        {"child end first",
         [](int n, std::mt19937&) {
             std::vector<int> out;
             for (int i = n - 1; i >= 1; --i) out.push_back(i);
             return out;
         }},
        {"from the middle out",
         [](int n, std::mt19937&) {
             std::vector<int> out;
             // For n = 6 this gives 3, 4, 2, 5, 1. The d > 0 test keeps the middle from being
             // listed twice, and the bounds drop whichever side has run out when n is odd or even.
             for (int d = 0; static_cast<int>(out.size()) < n - 1; ++d) {
                 if (n / 2 + d < n) out.push_back(n / 2 + d);
                 if (d > 0 && n / 2 - d >= 1) out.push_back(n / 2 - d);
             }
             return out;
         }},
        {"seeded random order",
         [](int n, std::mt19937& rng) {
             std::vector<int> out;
             for (int i = 1; i < n; ++i) out.push_back(i);
             std::shuffle(out.begin(), out.end(), rng);
             return out;
         }},
    };
    for (const Order& order : orders) {
        ExpectLinearGrowth(
            order.name, 2000, {QUV_WORK_GRAPH_STEP},
            [&](int n) {
                // Seeded with the size, so each size gets the same shuffle on every run.
                std::mt19937 rng(n);
                QUV_network net;
                for (int i = 0; i < n; ++i) net.AddNode(QUV_TYPE_CPT, nullptr);
                for (int child : order.arcs(n, rng)) ASSERT_EQ(net.AddArc(child - 1, child, QUV_ORDINARY_ARC), 0);
                // The chain is whole: its last arc back closes a cycle of every node.
                EXPECT_EQ(net.AddArc(n - 1, 0, QUV_ORDINARY_ARC), -11);
            },
            [](int n) { return n - 1; }, 40);
    }
}

// Each format writes the chain X0 -> X1 -> ... with the arcs coming from the last child down, so
// the reader meets them in the order that builds a chain from its child end.
TEST(ArcOrder, FilesListingChildrenBeforeParentsReadInStepsLinearInTheFile) {
    struct Format {
        const char* name;
        const char* extension;
        std::string (*text)(int n);
    };
    const Format formats[] = {
        {"hugin potentials children first", "net",
         [](int n) {
             std::string t = "net\n{\n}\n";
             for (int i = 0; i < n; ++i) t += "node X" + std::to_string(i) + "\n{\n states = (\"a\" \"b\");\n}\n";
             // All nodes are declared above, so only the order of the potentials, and with it the
             // order of the arcs, is reversed.
             for (int i = n - 1; i >= 1; --i) {
                 t += "potential (X" + std::to_string(i) + " | X" + std::to_string(i - 1) +
                      ")\n{\n data = ((0.5 0.5)(0.5 0.5));\n}\n";
             }
             return t + "potential (X0)\n{\n data = (0.5 0.5);\n}\n";
         }},
        {"msbn probabilities children first", "dsc",
         [](int n) {
             std::string t = "belief network \"c\"\n";
             for (int i = 0; i < n; ++i) t += "node X" + std::to_string(i) + " { type : discrete[2] = { \"a\", \"b\" }; }\n";
             for (int i = n - 1; i >= 1; --i) {
                 t += "probability(X" + std::to_string(i) + " | X" + std::to_string(i - 1) +
                      ") { (0) : 0.5, 0.5; (1) : 0.5, 0.5; }\n";
             }
             return t + "probability(X0) { 0.5, 0.5; }\n";
         }},
        {"netica nodes children first", "dne",
         [](int n) {
             std::string t = "bnet c {\n";
             // Here the nodes themselves run backwards, so each one names a parent that the file
             // declares only later. X0 comes last with an empty parent list.
             for (int i = n - 1; i >= 0; --i) {
                 t += "node X" + std::to_string(i) + " { states = (a, b); parents = (" +
                      (i > 0 ? "X" + std::to_string(i - 1) : "") + "); };\n";
             }
             return t + "};\n";
         }},
    };
    for (const Format& format : formats) {
        ExpectLinearGrowth(
            format.name, 1500, {QUV_WORK_GRAPH_STEP},
            [&](int n) {
                QUV_network net;
                ASSERT_EQ(foreign::ReadText(net, format.text(n), format.extension), 0) << foreign::Log(net);
                // Spot-checks the parents instead of reading all of them: for n = 1500 the step is
                // 214, which visits 1, 215 and so on up to 1499. The step is zero for n below 7,
                // so the sizes must stay above that.
                for (int i = 1; i < n; i += n / 7) {
                    EXPECT_EQ(foreign::Parents(net, ("X" + std::to_string(i)).c_str()), "X" + std::to_string(i - 1));
                }
            },
            [](int n) { return n - 1; }, 40);
    }
}
