// Temporal belief updating and probability of evidence against independent computations: the hidden
// Markov model of the fixtures by forward-backward, and random dynamic networks by summing the joint
// of the unrolled model built here from the rules (slice t uses the definition of the highest order not
// above t; an anchor parent counts in slice 0 only and is taken at its first state elsewhere; terminal
// nodes hang off the last slice).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"
#include "inference/bn_fixture.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;
using tolva_test::RandomRows;
using tolva_test::ValOf;

namespace {

// N5: X -> X of order 1, E child of X; three slices, E = e0, e1, e0.
struct Hmm {
    QUV_network net;
    int x = -1;
    int e = -1;
};

void BuildHmm(Hmm& m, const std::vector<int>& observations) {
    m.x = AddCpt(m.net, "X", 2, {}, {0.6, 0.4});
    m.e = AddCpt(m.net, "E", 2, {m.x}, {0.9, 0.1, 0.2, 0.8});
    // A plate node may only feed plate and terminal nodes: the child enters the plate first.
    ASSERT_EQ(m.net.SetTemporalType(m.e, QUV_PLATE), 0);
    ASSERT_EQ(m.net.SetTemporalType(m.x, QUV_PLATE), 0);
    ASSERT_EQ(m.net.AddTemporalArc(m.x, m.x, 1), 0);
    ASSERT_EQ(DefOf(m.net, m.x).SetTemporalDefinition(1, std::vector<double>{0.7, 0.3, 0.4, 0.6}), 0);
    ASSERT_EQ(m.net.SetSliceCount(static_cast<int>(observations.size())), 0);
    for (size_t s = 0; s < observations.size(); ++s) {
        ASSERT_EQ(ValOf(m.net, m.e).SetTemporalEvidence(static_cast<int>(s), observations[s]), 0);
    }
}

}  // namespace

TEST(TemporalInference, HiddenMarkovModelOfTheFixtures) {
    Hmm m;
    BuildHmm(m, {0, 1, 0});
    ASSERT_EQ(m.net.UpdateBeliefs(), 0);
    const QUV_doubleMatrix* beliefs = ValOf(m.net, m.x).GetMatrix();
    ASSERT_EQ(beliefs->GetNumberOfDimensions(), 2);
    ASSERT_EQ(beliefs->GetDimensionSize(0), 3);
    const double expected[] = {0.810521, 0.259708, 0.792344};
    for (int s = 0; s < 3; ++s) {
        EXPECT_NEAR(beliefs->GetData()[s * 2], expected[s], 5e-7) << "slice " << s;
        EXPECT_NEAR(beliefs->GetData()[s * 2] + beliefs->GetData()[s * 2 + 1], 1.0, 1e-12);
    }
    double p = 0.0;
    ASSERT_EQ(m.net.CalcProbEvidence(p), 0);
    EXPECT_NEAR(p, 0.10893, 5e-6);
    // The evidence of every slice is still there afterwards.
    EXPECT_EQ(ValOf(m.net, m.e).GetTemporalEvidence(1), 1);
    EXPECT_EQ(ValOf(m.net, m.e).GetTemporalEvidence(2), 0);
}

// ---- Random dynamic networks ----

namespace {

struct TemporalArc {
    int parent;
    int child;
    int order;
};

struct RandomDbn {
    QUV_network net;
    std::vector<int> nodes;  // every node, handle order
    std::vector<TemporalArc> arcs;
    int slices = 1;
};

void FillRandom(std::mt19937& rng, QUV_nodeDef& def) {
    const QUV_doubleMatrix* table = def.GetParameters();
    const int outcomes = def.GetNumberOfOutcomes();
    ASSERT_EQ(def.SetDefinitionVector(RandomRows(rng, table->GetSize() / outcomes, outcomes)), 0);
}

// The parents of a plate node's definition of one order as the structure must lay them out: the plate
// and contemporal parents in parent order, then the temporal parents of each order up to it, ascending
// order, each order in the order its arcs were added. Each entry is (node, slice offset).
std::vector<std::pair<int, int>> DefinitionParents(const RandomDbn& d, int node, int order) {
    std::vector<std::pair<int, int>> out;
    for (int p : d.net.GetNode(node)->GetParents()) {
        const int type = d.net.GetTemporalType(p);
        if (type == QUV_PLATE || type == QUV_CONTEMPORAL) out.emplace_back(p, 0);
    }
    for (int k = 1; k <= order; ++k) {
        for (const TemporalArc& a : d.arcs) {
            if (a.child == node && a.order == k) out.emplace_back(a.parent, k);
        }
    }
    return out;
}

void BuildRandomDbn(RandomDbn& d, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> plateCountDist(2, 3);
    std::uniform_int_distribution<int> sliceDist(1, 4);
    QUV_network& net = d.net;
    int anchor = -1;
    int contemporal = -1;
    if (unit(rng) < 0.6) anchor = AddCpt(net, "A", 2, {}, {});
    if (unit(rng) < 0.6) contemporal = AddCpt(net, "C", 2, {}, {});
    const int plateCount = plateCountDist(rng);
    std::vector<int> plates;
    for (int i = 0; i < plateCount; ++i) {
        const std::string id = "P" + std::to_string(i);
        std::vector<int> parents;
        if (anchor >= 0 && unit(rng) < 0.5) parents.push_back(anchor);
        if (contemporal >= 0 && unit(rng) < 0.5) parents.push_back(contemporal);
        for (int q : plates) {
            if (unit(rng) < 0.4) parents.push_back(q);
        }
        std::shuffle(parents.begin(), parents.end(), rng);
        plates.push_back(AddCpt(net, id.c_str(), (i == 0 && unit(rng) < 0.5) ? 3 : 2, {}, {}));
        ASSERT_EQ(net.SetTemporalType(plates.back(), QUV_PLATE), 0);
        for (int p : parents) ASSERT_EQ(net.AddArc(p, plates.back()), 0);
    }
    if (anchor >= 0) {
        ASSERT_EQ(net.SetTemporalType(anchor, QUV_ANCHOR), 0);
    }
    int terminal = -1;
    if (unit(rng) < 0.6) {
        terminal = AddCpt(net, "Z", 2, {}, {});
        ASSERT_EQ(net.SetTemporalType(terminal, QUV_TERMINAL), 0);
        ASSERT_EQ(net.AddArc(plates[rng() % plates.size()], terminal), 0);
        if (contemporal >= 0 && unit(rng) < 0.5) {
            ASSERT_EQ(net.AddArc(contemporal, terminal), 0);
        }
    }
    // Temporal arcs: self arcs and arcs between plate nodes, of orders 1 and 2.
    const int arcCount = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < arcCount; ++i) {
        const int parent = plates[rng() % plates.size()];
        const int child = unit(rng) < 0.4 ? parent : plates[rng() % plates.size()];
        const int order = 1 + static_cast<int>(rng() % 2);
        if (net.TemporalArcExists(parent, child, order)) continue;
        ASSERT_EQ(net.AddTemporalArc(parent, child, order), 0);
        d.arcs.push_back({parent, child, order});
    }
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        d.nodes.push_back(h);
        FillRandom(rng, DefOf(net, h));
        QUV_intArray orders;
        if (net.GetTemporalType(h) != QUV_PLATE) continue;
        ASSERT_EQ(net.GetTemporalOrders(h, orders), 0);
        for (int k : orders) {
            QUV_nodeDef* def = net.GetTemporalNetwork()->FindTemporalDefinition(h, k);
            ASSERT_NE(def, nullptr);
            // The table has one dimension per parent of the expected layout.
            const auto parents = DefinitionParents(d, h, k);
            const QUV_doubleMatrix* table = def->GetParameters();
            ASSERT_EQ(table->GetNumberOfDimensions(), static_cast<int>(parents.size()) + 1);
            for (size_t j = 0; j < parents.size(); ++j) {
                ASSERT_EQ(table->GetDimensionSize(static_cast<int>(j)),
                          DefOf(net, parents[j].first).GetNumberOfOutcomes());
            }
            FillRandom(rng, *def);
        }
    }
    d.slices = sliceDist(rng);
    ASSERT_EQ(net.SetSliceCount(d.slices), 0);
}

// One variable of the unrolled model: a node in a slice (slice 0 for the nodes outside the plate).
struct Variable {
    int node;
    int slice;
    int outcomes;
};

struct Oracle {
    std::vector<Variable> variables;
    std::map<std::pair<int, int>, int> index;  // (node, slice) -> variable
    std::vector<std::vector<double>> marginals;
    double probability = 0.0;  // of the evidence, likelihoods included
};

void BruteForce(RandomDbn& d, Oracle& o) {
    QUV_network& net = d.net;
    const int T = d.slices;
    for (int h : d.nodes) {
        const int slices = net.GetTemporalType(h) == QUV_PLATE ? T : 1;
        for (int s = 0; s < slices; ++s) {
            o.index[{h, s}] = static_cast<int>(o.variables.size());
            o.variables.push_back({h, s, DefOf(net, h).GetNumberOfOutcomes()});
        }
    }
    const int n = static_cast<int>(o.variables.size());
    o.marginals.assign(n, {});
    for (int i = 0; i < n; ++i) o.marginals[i].assign(o.variables[i].outcomes, 0.0);
    // Each variable's factor: the table it uses and the variables feeding its coordinates, or -1 for
    // an anchor taken at its first state.
    struct Factor {
        const QUV_doubleMatrix* table;
        std::vector<int> parents;
    };
    std::vector<Factor> factors(n);
    for (int i = 0; i < n; ++i) {
        const Variable& v = o.variables[i];
        const QUV_node* node = net.GetNode(v.node);
        const int type = node->GetTemporalType();
        Factor& f = factors[i];
        if (type != QUV_PLATE) {
            f.table = node->GetDefinition()->GetParameters();
            for (int p : node->GetParents()) {
                const int slice = (type == QUV_TERMINAL && net.GetTemporalType(p) == QUV_PLATE) ? T - 1 : 0;
                f.parents.push_back(o.index.at({p, slice}));
            }
            continue;
        }
        QUV_intArray orders;
        net.GetTemporalOrders(v.node, orders);
        int order = 0;
        for (int k : orders) {
            if (k <= v.slice) order = k;
        }
        if (order == 0) {
            f.table = node->GetDefinition()->GetParameters();
            for (int p : node->GetParents()) {
                const int pt = net.GetTemporalType(p);
                if (pt == QUV_ANCHOR && v.slice > 0) {
                    f.parents.push_back(-1);
                } else {
                    f.parents.push_back(o.index.at({p, pt == QUV_PLATE ? v.slice : 0}));
                }
            }
            continue;
        }
        f.table = net.GetTemporalNetwork()->FindTemporalDefinition(v.node, order)->GetParameters();
        for (const auto& [p, offset] : DefinitionParents(d, v.node, order)) {
            f.parents.push_back(o.index.at({p, net.GetTemporalType(p) == QUV_PLATE ? v.slice - offset : 0}));
        }
    }
    // Evidence: an outcome or likelihoods per variable.
    std::vector<int> observed(n, -1);
    std::vector<std::vector<double>> likelihoods(n);
    for (int i = 0; i < n; ++i) {
        const Variable& v = o.variables[i];
        const QUV_nodeVal& value = ValOf(net, v.node);
        if (net.GetTemporalType(v.node) == QUV_PLATE) {
            observed[i] = value.GetTemporalEvidence(v.slice);
            std::vector<double> l;
            if (value.IsTemporalVirtualEvidence(v.slice) && value.GetTemporalVirtualEvidence(v.slice, l) == 0) {
                likelihoods[i] = l;
            }
        } else {
            observed[i] = value.HasEvidence() ? value.GetEvidence() : -1;
        }
    }
    std::vector<int> state(n, 0);
    std::vector<int> coordinates;
    double total = 0.0;
    while (true) {
        double p = 1.0;
        for (int i = 0; i < n && p > 0.0; ++i) {
            if (observed[i] >= 0 && state[i] != observed[i]) p = 0.0;
            if (!likelihoods[i].empty()) {
                double sum = 0.0;
                for (double x : likelihoods[i]) sum += x;
                p *= likelihoods[i][state[i]] / sum;
            }
            coordinates.clear();
            for (int q : factors[i].parents) coordinates.push_back(q < 0 ? 0 : state[q]);
            coordinates.push_back(state[i]);
            p *= factors[i].table->GetData()[factors[i].table->CoordinatesToIndex(coordinates.data())];
        }
        total += p;
        for (int i = 0; i < n; ++i) o.marginals[i][state[i]] += p;
        int k = 0;
        while (k < n && ++state[k] == o.variables[k].outcomes) state[k++] = 0;
        if (k == n) break;
    }
    o.probability = total;
    for (auto& m : o.marginals) {
        for (double& x : m) x /= total;
    }
}

}  // namespace

TEST(TemporalInference, RandomDynamicNetworksMatchTheUnrolledJoint) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        RandomDbn d;
        BuildRandomDbn(d, rng);
        if (HasFailure()) return;
        bool anyVirtual = false;
        for (int h : d.nodes) {
            if (d.net.GetTemporalType(h) != QUV_PLATE) continue;
            QUV_nodeVal& value = ValOf(d.net, h);
            const int outcomes = DefOf(d.net, h).GetNumberOfOutcomes();
            for (int s = 0; s < d.slices; ++s) {
                const double r = unit(rng);
                if (r < 0.25) {
                    ASSERT_EQ(value.SetTemporalEvidence(s, static_cast<int>(rng() % outcomes)), 0);
                } else if (r < 0.35) {
                    anyVirtual = true;
                    std::vector<double> l(outcomes);
                    for (double& x : l) x = 0.1 + 0.9 * unit(rng);
                    ASSERT_EQ(value.SetTemporalVirtualEvidence(s, l), 0);
                }
            }
        }
        Oracle o;
        BruteForce(d, o);
        ASSERT_EQ(d.net.UpdateBeliefs(), 0);
        for (size_t i = 0; i < o.variables.size(); ++i) {
            const Variable& v = o.variables[i];
            const QUV_nodeVal& value = ValOf(d.net, v.node);
            ASSERT_TRUE(value.IsValid());
            const QUV_doubleMatrix* table = value.GetMatrix();
            const bool plate = d.net.GetTemporalType(v.node) == QUV_PLATE;
            const double* row = table->GetData() + (plate ? static_cast<size_t>(v.slice) * v.outcomes : 0);
            for (int k = 0; k < v.outcomes; ++k) {
                EXPECT_NEAR(row[k], o.marginals[i][k], 1e-10) << "node " << v.node << " slice " << v.slice;
            }
        }
        if (!anyVirtual) {
            double p = 0.0;
            ASSERT_EQ(d.net.CalcProbEvidence(p), 0);
            EXPECT_NEAR(p, o.probability, 1e-12 + 1e-10 * o.probability);
        }
    }
}

TEST(TemporalInference, UnrollingGivesTheStaticNetworkOfEverySlice) {
    Hmm m;
    BuildHmm(m, {0, 1, 0, 1});
    // A node named like a slice copy pushes that copy onto a generated identifier.
    const int clash = AddCpt(m.net, "X_2", 2, {}, {});
    QUV_network u;
    std::vector<int> mapping;
    ASSERT_EQ(m.net.Unroll(u, mapping), 0);
    ASSERT_EQ(mapping.size(), 8u);
    EXPECT_EQ(mapping[0], m.x);
    EXPECT_EQ(mapping[1], m.e);
    EXPECT_STREQ(u.GetNode(mapping[2])->GetId(), "X_1");
    EXPECT_STREQ(u.GetNode(mapping[3])->GetId(), "E_1");
    EXPECT_STRNE(u.GetNode(mapping[4])->GetId(), "X_2");
    EXPECT_STREQ(u.GetNode(clash)->GetId(), "X_2");
    EXPECT_STREQ(u.GetNode(mapping[7])->GetId(), "E_3");
    EXPECT_EQ(u.GetTemporalNetwork(), nullptr);
    EXPECT_FALSE(u.HasTemporalNodes());
    // Slice 2 of X has X in slice 1 as its only parent; E in slice 3 observes e1.
    ASSERT_EQ(u.GetNode(mapping[4])->GetParents().GetSize(), 1);
    EXPECT_EQ(u.GetNode(mapping[4])->GetParents()[0], mapping[2]);
    EXPECT_EQ(ValOf(u, mapping[7]).GetEvidence(), 1);
    // The steady-state copies (slices from the maximum order on) carry the plate-node property.
    for (int s = 0; s < 4; ++s) {
        const QUV_userProperties& props = u.GetNode(mapping[s * 2])->GetHeader().GetUserProperties();
        const int i = props.FindProperty("QUV_PLATE_NODE");
        EXPECT_EQ(i >= 0, s >= 1) << s;
        if (i >= 0) {
            EXPECT_EQ(std::string(props.GetValue(i)), std::to_string(m.x) + " " + std::to_string(s));
        }
    }
    // The source is unchanged: no node was added.
    EXPECT_EQ(m.net.GetNumberOfNodes(), 3);
    // Updating the unrolled network gives the dynamic rows.
    ASSERT_EQ(u.UpdateBeliefs(), 0);
    ASSERT_EQ(m.net.UpdateBeliefs(), 0);
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(ValOf(u, mapping[s * 2]).GetMatrix()->GetData()[0], ValOf(m.net, m.x).GetMatrix()->GetData()[s * 2],
                    1e-14);
    }
}

TEST(TemporalInference, OneSliceAndTerminalNodes) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.3, 0.7});
    const int z = AddCpt(net, "Z", 2, {x}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(net.SetTemporalType(z, QUV_TERMINAL), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{1.0, 0.0, 0.0, 1.0}), 0);
    ASSERT_EQ(net.SetSliceCount(1), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_EQ(ValOf(net, x).GetMatrix()->GetDimensionSize(0), 1);
    EXPECT_NEAR(ValOf(net, z).GetMatrix()->GetData()[0], 0.3 * 0.9 + 0.7 * 0.2, 1e-14);
    // Three slices of a state that never changes: Z still depends on X alone, now in the last slice.
    ASSERT_EQ(net.SetSliceCount(3), 0);
    ASSERT_EQ(ValOf(net, x).SetTemporalEvidence(0, 1), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_NEAR(ValOf(net, z).GetMatrix()->GetData()[0], 0.2, 1e-14);
    EXPECT_NEAR(ValOf(net, x).GetMatrix()->GetData()[5], 1.0, 1e-14);
}

// A static node C with likelihoods (0, 1), C -> plate A and C -> plate B, B always 0, B = 1 entered in
// the last slice: every algorithm refuses the update, and C's value is the indicator of its one outcome,
// valid, as C = 1 entered leaves it; the plate nodes, whose rows per slice were not computed, are not
// valid either way.
TEST(TemporalInference, LikelihoodsOfOneOutcomeOnAStaticNodeStayThroughARefusal) {
    for (const int slices : {1, 3}) {
        for (const int code : {0, 3, 9, 11}) {
            for (const bool likelihoods : {false, true}) {
                SCOPED_TRACE(testing::Message() << slices << " " << code << " " << likelihoods);
                QUV_network net;
                const int c = AddCpt(net, "C", 2, {}, {0.4, 0.6});
                const int a = AddCpt(net, "A", 2, {c}, {0.7, 0.3, 0.2, 0.8});
                const int b = AddCpt(net, "B", 2, {c}, {1.0, 0.0, 1.0, 0.0});
                ASSERT_EQ(net.SetTemporalType(a, QUV_PLATE), 0);
                ASSERT_EQ(net.SetTemporalType(b, QUV_PLATE), 0);
                ASSERT_EQ(net.SetSliceCount(slices), 0);
                net.SetRelevanceEnabled(false);
                net.SetDefaultBNAlgorithm(code);
                ASSERT_EQ(ValOf(net, b).SetTemporalEvidence(slices - 1, 1), 0);
                ASSERT_EQ(likelihoods ? ValOf(net, c).SetVirtualEvidence({0.0, 1.0}) : ValOf(net, c).SetEvidence(1), 0);
                const int status = net.UpdateBeliefs();
                EXPECT_TRUE(status == -43 || status == -5) << status;
                EXPECT_TRUE(ValOf(net, c).IsValid());
                const QUV_doubleMatrix* value = ValOf(net, c).GetMatrix();
                ASSERT_EQ(value->GetSize(), 2);
                EXPECT_EQ(value->GetData()[0], 0.0);
                EXPECT_EQ(value->GetData()[1], 1.0);
                EXPECT_FALSE(ValOf(net, a).IsValid());
                EXPECT_FALSE(ValOf(net, b).IsValid());
            }
        }
    }
}
