// Removing a node by marginalization: the joint of the remaining nodes is unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "definitions/belief_vector.h"
#include "equations/equation_def.h"
#include "formats/logged_text.h"

using namespace tolva_test;

namespace {

// The joint distribution of the live nodes other than skip, as a flat table over them in handle order
// (last fastest), by summing the product of the tables over every configuration.
std::vector<double> Joint(QUV_network& net, int skip) {
    std::vector<int> live;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) live.push_back(h);
    const int slots = net.GetLastNode() + 1;
    std::vector<int> outcomes(slots, 0), state(slots, 0);
    size_t size = 1;
    for (int h : live) {
        outcomes[h] = DefOf(net, h).GetNumberOfOutcomes();
        if (h != skip) size *= outcomes[h];
    }
    std::vector<double> joint(size, 0.0);
    while (true) {
        double p = 1.0;
        for (int h : live) {
            int index = 0;
            for (int parent : net.GetNode(h)->GetParents()) index = index * outcomes[parent] + state[parent];
            p *= DefOf(net, h).GetTable()->ValueAt(index * outcomes[h] + state[h]);
        }
        size_t cell = 0;
        for (int h : live) {
            if (h != skip) cell = cell * outcomes[h] + state[h];
        }
        joint[cell] += p;
        size_t i = 0;
        for (; i < live.size(); ++i) {
            if (++state[live[i]] < outcomes[live[i]]) break;
            state[live[i]] = 0;
        }
        if (i == live.size()) break;
    }
    return joint;
}

}  // namespace

TEST(MarginalizeNode, ChainGivesTheSummedTable) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int z = AddCpt(net, "Z", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    const int c = AddCpt(net, "C", 2, {z}, {0.6, 0.4, 0.1, 0.9});
    ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
    EXPECT_FALSE(net.IsValidHandle(z));
    ASSERT_EQ(net.GetNode(c)->GetParents().GetSize(), 1);
    EXPECT_EQ(net.GetNode(c)->GetParents()[0], a);
    const QUV_doubleMatrix* t = DefOf(net, c).GetTable();
    const std::vector<double> expected = {0.55, 0.45, 0.2, 0.8};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t->ValueAt(i), expected[i], 1e-12) << i;
}

TEST(MarginalizeNode, RandomNetworksKeepTheJoint) {
    std::mt19937 rng(2718);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 3 + static_cast<int>(rng() % 5);
        MakeRandomNetwork(net, rng, n, 3, 0.0);
        const int z = static_cast<int>(rng() % n);
        const std::vector<double> before = Joint(net, z);
        ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
        const std::vector<double> after = Joint(net, -1);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-10) << i;
    }
}

TEST(MarginalizeNode, SequencingAvoidsCycles) {
    // Z's children are listed C2 then C1, with C1 -> C2: C2 cannot go first.
    QUV_network net;
    const int z = AddCpt(net, "Z", 2, {}, {0.3, 0.7});
    const int c2 = AddCpt(net, "C2", 2, {}, {});
    const int c1 = AddCpt(net, "C1", 2, {}, {});
    ASSERT_EQ(net.AddArc(z, c2), 0);
    ASSERT_EQ(net.AddArc(z, c1), 0);
    ASSERT_EQ(net.AddArc(c1, c2), 0);
    ASSERT_EQ(DefOf(net, c1).SetDefinitionVector({0.8, 0.2, 0.1, 0.9}), 0);
    ASSERT_EQ(DefOf(net, c2).SetDefinitionVector({0.5, 0.5, 0.7, 0.3, 0.2, 0.8, 0.4, 0.6}), 0);
    const std::vector<double> before = Joint(net, z);
    ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
    EXPECT_EQ(net.GetNode(c1)->GetParents().GetSize(), 0);
    ASSERT_EQ(net.GetNode(c2)->GetParents().GetSize(), 1);
    EXPECT_EQ(net.GetNode(c2)->GetParents()[0], c1);
    const std::vector<double> after = Joint(net, -1);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
}

TEST(MarginalizeNode, ZeroProbabilityParentConfigurationGetsARow) {
    // B -> A deterministic, A -> Z -> C, B -> C: C's new parents A and B have impossible pairs.
    QUV_network net;
    const int b = AddCpt(net, "B", 2, {}, {0.3, 0.7});
    const int a = AddCpt(net, "A", 2, {b}, {1.0, 0.0, 0.0, 1.0});
    const int z = AddCpt(net, "Z", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    const int c = AddCpt(net, "C", 2, {z, b}, {0.6, 0.4, 0.5, 0.5, 0.1, 0.9, 0.3, 0.7});
    const std::vector<double> before = Joint(net, z);
    ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
    const std::vector<double> after = Joint(net, -1);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
    (void)c;
}

TEST(MarginalizeNode, NoisyMaxChildEndsAsTableAndStateComesBack) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int z = AddCpt(net, "Z", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    const int c = AddCpt(net, "C", 2, {z}, {});
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    const int d = AddCpt(net, "D", 3, {a}, {0.2, 0.3, 0.5, 0.6, 0.3, 0.1});
    const std::vector<double> before = Joint(net, z);
    ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
    ASSERT_EQ(ValOf(net, d).SetVirtualEvidence({0.2, 1.0, 0.5}), 0);
    std::vector<double> entered;
    ASSERT_EQ(ValOf(net, d).GetVirtualEvidence(entered), 0);
    ASSERT_EQ(net.SetTarget(d, true), 0);
    net.SetRelevance(true);
    ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
    EXPECT_EQ(DefOf(net, c).GetType(), QUV_TYPE_CPT);
    EXPECT_EQ(ValOf(net, a).GetEvidence(), 1);
    std::vector<double> likelihoods;
    ASSERT_EQ(ValOf(net, d).GetVirtualEvidence(likelihoods), 0);
    EXPECT_EQ(likelihoods, entered);
    EXPECT_EQ(net.GetTargetCount(), 1);
    EXPECT_EQ(net.IsTarget(d), 1);
    EXPECT_TRUE(net.IsRelevanceOn());
    const std::vector<double> after = Joint(net, -1);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
}

TEST(MarginalizeNode, ChildlessNodeIsDeleted) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int z = AddCpt(net, "Z", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(net.MarginalizeNode(z, nullptr), 0);
    EXPECT_EQ(net.GetNumberOfNodes(), 1);
    EXPECT_EQ(DefOf(net, a).GetTable()->ValueAt(0), 0.4);
    EXPECT_EQ(net.MarginalizeNode(z, nullptr), -2);
}

// Summing out needs a distribution over the node, and the children must take probability tables: a
// decision, utility or multi-attribute utility on either side is refused before anything changes (a
// decision child would otherwise have become a chance node, a decision been averaged away).
TEST(MarginalizeNode, KindsWithoutADistributionAreRefusedOnEitherSide) {
    struct Case {
        const char* node;
        const char* message;
    };
    const Case cases[] = {
        {"D", "Node 'D' is a decision node: it has no probability distribution to marginalize"},
        {"U", "Node 'U' is a utility node: it has no probability distribution to marginalize"},
        {"M", "Node 'M' is a multi-attribute utility node: it has no probability distribution to marginalize"},
        {"A", "Node 'A' cannot be marginalized: its child 'E' is a decision node and cannot take a probability table"},
        {"C", "Node 'C' cannot be marginalized: its child 'U' is a utility node and cannot take a probability table"},
    };
    for (const Case& c : cases) {
        // A -> E (decision, informational arc); D (decision) -> C -> U; E -> U; U -> M.
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
        const int e = net.AddNode(QUV_TYPE_LIST, "E");
        const int d = net.AddNode(QUV_TYPE_LIST, "D");
        ASSERT_EQ(net.AddArc(a, e), 0);
        const int ch = AddCpt(net, "C", 2, {d}, {0.9, 0.1, 0.3, 0.7});
        const int u = net.AddNode(QUV_TYPE_TABLE, "U");
        ASSERT_EQ(net.AddArc(ch, u), 0);
        ASSERT_EQ(net.AddArc(e, u), 0);
        ASSERT_EQ(DefOf(net, u).SetDefinitionVector({1, 2, 3, 4}), 0);
        ASSERT_EQ(net.AddArc(u, net.AddNode(QUV_TYPE_MAU, "M")), 0);
        auto shape = [&] {
            std::vector<std::vector<double>> out;
            for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
                out.push_back({static_cast<double>(h), static_cast<double>(DefOf(net, h).GetType())});
                for (int p : net.GetNode(h)->GetParents()) out.back().push_back(p);
                const QUV_doubleMatrix* table = DefOf(net, h).GetTable();
                if (!table) continue;
                out.back().insert(out.back().end(), table->GetData(), table->GetData() + table->GetSize());
            }
            return out;
        };
        const std::vector<std::vector<double>> before = shape();
        const int entries = net.GetLogger().GetNumberOfEntries();
        EXPECT_EQ(net.MarginalizeNode(net.FindNode(c.node), nullptr), -51) << c.node;
        EXPECT_EQ(shape(), before) << c.node;
        ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), entries + 1) << c.node;
        EXPECT_NE(std::string(net.GetLogger().GetMessage(entries)).find(c.message), std::string::npos)
            << net.GetLogger().GetMessage(entries);
    }
}

// A refusal after the belief updates have run (an influence diagram's update adds the arcs of an
// assumed decision order) or after the structure began to change leaves the network as it was: the
// same text, no arc between the decisions, and no change scope left open.
TEST(MarginalizeNode, RefusalLeavesTheNetworkAsItWas) {
    struct Case {
        const char* what;
        int code;
        std::function<int(QUV_network&)> build;  // returns the node to marginalize
    };
    const Case cases[] = {
        {"evidence logic sampling never draws, in an influence diagram", -5,
         [](QUV_network& net) {
             const int d1 = net.AddNode(QUV_TYPE_LIST, "D1");
             net.AddNode(QUV_TYPE_LIST, "D2");
             const int z = AddCpt(net, "Z", 2, {}, {0.5, 0.5});
             const int t = AddCpt(net, "T", 2, {z}, {1 - 1e-12, 1e-12, 1 - 1e-12, 1e-12});
             AddCpt(net, "C", 2, {t, z, d1}, {});
             net.SetDefaultBNAlgorithm(1);
             EXPECT_EQ(net.SetSampleCount(100), 0);
             net.SetRandomSeed(1);
             return z;
         }},
        {"a terminal child cannot become a plate child's parent", -51,
         [](QUV_network& net) {
             const int z = AddCpt(net, "Z", 2, {}, {0.5, 0.5});
             const int c1 = AddCpt(net, "C1", 2, {z}, {});
             const int c2 = AddCpt(net, "C2", 2, {z}, {});
             EXPECT_EQ(net.SetTemporalType(c1, QUV_TERMINAL), 0);
             EXPECT_EQ(net.SetTemporalType(c2, QUV_PLATE), 0);
             EXPECT_EQ(net.SetTemporalType(z, QUV_PLATE), 0);
             return z;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QUV_network net;
        const int z = c.build(net);
        net.SetOptionBits(QUV_OPTION_AUTO_UPDATE, true);
        std::string before;
        ASSERT_EQ(net.WriteString(before), 0);
        EXPECT_EQ(net.MarginalizeNode(z, nullptr), c.code);
        std::string after;
        ASSERT_EQ(net.WriteString(after), 0);
        EXPECT_EQ(after, before);
        EXPECT_EQ(net.GetChangeDepth(), 0);
        const int d2 = net.FindNode("D2");
        if (d2 >= 0) {
            EXPECT_EQ(net.GetNode(d2)->GetParents().GetSize(), 0);
        }
    }
}

// An outcome count asked of a kind without outcomes answers a status (-51), which was multiplied into
// the new tables' sizes as if it were a count. Such a child or new parent is refused by name now, and
// so is a new table that cannot fit; the network is left as it was.
TEST(NetworkMarginalize, NodesWithoutOutcomesAndTablesThatCannotFitAreRefusedByName) {
    auto equation = [](QUV_network& net, const std::string& id, const std::string& text) {
        const int h = net.AddNode(QUV_TYPE_EQUATION, id.c_str());
        EXPECT_EQ(static_cast<QUV_equation&>(DefOf(net, h)).SetEquation(id + " = " + text), 0) << id;
        return h;
    };
    {
        // Six equation nodes parent a probability table C; F, an equation, names C and all six.
        QUV_network net;
        std::string sum = "C";
        for (int i = 0; i < 6; ++i) equation(net, "E" + std::to_string(i), "Normal(0, 1)");
        const int c = net.AddNode(QUV_TYPE_CPT, "C");
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(net.AddArc(i, c), 0);
            sum += " + E" + std::to_string(i);
        }
        equation(net, "F", sum);
        net.GetLogger().Clear();
        EXPECT_EQ(net.MarginalizeNode(c, nullptr), -51);
        EXPECT_EQ(Log(net),
                  "-51 Node 'C' cannot be marginalized: its child 'F', a node of kind EQUATION, has no outcomes to take "
                  "a probability table over\n");
        EXPECT_EQ(net.GetNumberOfNodes(), 8);
        EXPECT_EQ(net.GetNode(c)->GetParents().GetSize(), 6);
    }
    {
        // E -> C -> D: D's new table would be over the equation E.
        QUV_network net;
        const int e = equation(net, "E", "Normal(0, 1)");
        const int c = AddCpt(net, "C", 2, {e}, {});
        AddCpt(net, "D", 2, {c}, {0.3, 0.7, 0.6, 0.4});
        net.GetLogger().Clear();
        EXPECT_EQ(net.MarginalizeNode(c, nullptr), -51);
        EXPECT_EQ(Log(net),
                  "-51 Node 'C' cannot be marginalized: the new table of its child 'D' would be over 'E', a node of "
                  "kind EQUATION, which has no outcomes\n");
        EXPECT_EQ(net.GetNumberOfNodes(), 3);
    }
    {
        // A -> C -> D, A with 50,000 outcomes and D with 50,000: D's new table is past the int range.
        QUV_network net;
        const int a = net.AddNode(QUV_TYPE_CPT, "A");
        ASSERT_EQ(DefOf(net, a).SetNumberOfOutcomes(50000), 0);
        const int c = AddCpt(net, "C", 2, {a}, {});
        const int d = net.AddNode(QUV_TYPE_CPT, "D");
        ASSERT_EQ(DefOf(net, d).SetNumberOfOutcomes(50000), 0);
        ASSERT_EQ(net.AddArc(c, d), 0);
        net.GetLogger().Clear();
        EXPECT_EQ(net.MarginalizeNode(c, nullptr), -42);
        EXPECT_EQ(Log(net),
                  "-42 Node 'C' cannot be marginalized: the table of node 'D' has 2500000000 entries, over the limit of "
                  "2147483647 entries\n");
        EXPECT_EQ(net.GetNode(d)->GetParents().GetSize(), 1);
    }
}

namespace {

void Control(QUV_network& net, int h, int outcome) {
    ASSERT_EQ(dynamic_cast<QUV_beliefVector&>(ValOf(net, h)).SetControlledValue(outcome), 0);
}

}  // namespace

// The node summed out goes with its own evidence, of every kind, and the beliefs of the nodes left are
// those of the network without it; a control on a child reaches the other children's new tables only if
// it is sequenced before them, which is refused with the reason and changes nothing.
TEST(MarginalizeNode, TheNodeGoesWithItsOwnEvidenceAndAControlledChildGoesLast) {
    struct Case {
        const char* what;
        std::function<void(QUV_network&, int a, int b, int c)> enter;
        bool own;  // the evidence is the summed node's
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"an observation", [](QUV_network& net, int a, int, int) { ValOf(net, a).SetEvidence(0); }, true, 0, nullptr},
        {"likelihoods",
         [](QUV_network& net, int a, int, int) { ValOf(net, a).SetVirtualEvidence(std::vector<double>{0.2, 1.0}); },
         true, 0, nullptr},
        {"a control", [](QUV_network& net, int a, int, int) { Control(net, a, 1); }, true, 0, nullptr},
        {"a control on the first child", [](QUV_network& net, int, int b, int) { Control(net, b, 0); }, false, 0,
         nullptr},
        {"a control on a child that is a parent of the other",
         [](QUV_network& net, int, int b, int c) {
             ASSERT_EQ(net.AddArc(b, c), 0);
             Control(net, b, 0);
         },
         false, -2,
         "Node 'A' cannot be marginalized: its child 'B' holds a controlled value and would become a parent of its "
         "child 'C', whose new table would read the control as an observation"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        const int c = AddCpt(net, "C", 2, {a}, {0.6, 0.4, 0.2, 0.8});
        k.enter(net, a, b, c);
        std::vector<double> before;
        {
            // What the nodes left read once the summed node's own evidence is cleared.
            QUV_network without(net, 255);
            if (k.own) {
                ASSERT_EQ(ValOf(without, a).ClearEvidence(), 0);
            }
            ASSERT_EQ(without.UpdateBeliefs(), 0);
            before = {ValOf(without, c).GetMatrix()->ValueAt(0), ValOf(without, b).GetMatrix()->ValueAt(0)};
        }
        std::string text;
        ASSERT_EQ(net.WriteString(text), 0);
        net.GetLogger().Clear();
        ASSERT_EQ(net.MarginalizeNode(a, nullptr), k.code);
        if (k.code != 0) {
            EXPECT_STREQ(net.GetLogger().GetLastMessage(), k.message);
            std::string after;
            ASSERT_EQ(net.WriteString(after), 0);
            EXPECT_EQ(after, text);
            continue;
        }
        EXPECT_FALSE(net.IsValidHandle(a));
        EXPECT_EQ(net.CountNodesWithEvidence(), k.own ? 0 : 1);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        EXPECT_NEAR(ValOf(net, c).GetMatrix()->ValueAt(0), before[0], 1e-12);  // 0.32, not P(C | B = b0)
        EXPECT_NEAR(ValOf(net, b).GetMatrix()->ValueAt(0), before[1], 1e-12);
        if (!k.own) {
            EXPECT_EQ(net.GetNode(c)->GetParents().GetSize(), 0);  // C went first
        }
    }
}

// An anchor acts on slice 0, but a plate child without a temporal table of order 1 has later slices
// that read its own table: summing the anchor into it would change them.
TEST(MarginalizeNode, AnAnchorOfAPlateNodeWhoseOwnTableLaterSlicesReadIsRefused) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.2, 0.8});
    const int x = AddCpt(net, "X", 2, {a}, {0.9, 0.1, 0.3, 0.7});
    ASSERT_EQ(net.SetTemporalType(a, QUV_ANCHOR), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.SetSliceCount(3), 0);
    net.GetLogger().Clear();
    EXPECT_EQ(net.MarginalizeNode(a, nullptr), -51);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(),
                 "Node 'A' cannot be marginalized: it is an anchor parent of 'X', a node of the temporal plate whose own "
                 "table the slices after the first read too, without it: summed into that table, it would change them");
    EXPECT_TRUE(net.IsValidHandle(a));
    // With a table of order 1, the own table is slice 0's alone.
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{0.8, 0.2, 0.3, 0.7}), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const QUV_doubleMatrix slices = *ValOf(net, x).GetMatrix();
    ASSERT_EQ(net.MarginalizeNode(a, nullptr), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    const QUV_doubleMatrix& after = *ValOf(net, x).GetMatrix();
    ASSERT_EQ(after.GetSize(), slices.GetSize());
    for (int i = 0; i < after.GetSize(); ++i) EXPECT_NEAR(after.ValueAt(i), slices.ValueAt(i), 1e-12) << i;
}
