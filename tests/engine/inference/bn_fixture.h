#pragma once

// Random Bayesian networks for the exact-inference tests, and the brute-force oracle they are checked
// against: the posterior of every node and the probability of the evidence by summing the full joint
// over every configuration of the unobserved nodes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace tolva_test {

inline QUV_nodeDef& DefOf(QUV_network& net, int h) { return *net.GetNode(h)->GetDefinition(); }
inline QUV_nodeVal& ValOf(QUV_network& net, int h) { return *net.GetNode(h)->GetValue(); }

// A CPT node with the given outcome count and parents; its table set from values (row-major, own
// outcomes last).
inline int AddCpt(QUV_network& net, const char* id, int outcomes, const std::vector<int>& parents,
                  const std::vector<double>& values) {
    const int h = net.AddNode(QUV_TYPE_CPT, id);
    EXPECT_GE(h, 0);
    EXPECT_EQ(DefOf(net, h).SetNumberOfOutcomes(outcomes), 0);
    for (int p : parents) EXPECT_EQ(net.AddArc(p, h), 0);
    if (!values.empty()) {
        EXPECT_EQ(DefOf(net, h).SetDefinitionVector(values), 0);
    }
    return h;
}

// count rows of length entries, each a distribution with no entry below about 0.05 / length.
inline std::vector<double> RandomRows(std::mt19937& rng, int count, int length) {
    std::uniform_real_distribution<double> unit(0.05, 1.0);
    std::vector<double> v(static_cast<size_t>(count) * length);
    for (int r = 0; r < count; ++r) {
        double sum = 0.0;
        for (int k = 0; k < length; ++k) sum += v[r * length + k] = unit(rng);
        for (int k = 0; k < length; ++k) v[r * length + k] /= sum;
    }
    return v;
}

// A random network: n nodes in handle order (a topological order), each with up to maxParents earlier
// parents and 2 to 4 outcomes. Rows are random distributions; with zeroChance a cell is 0, and a row
// that would lose all its mass becomes deterministic.
inline void MakeRandomNetwork(QUV_network& net, std::mt19937& rng, int n, int maxParents, double zeroChance) {
    std::uniform_int_distribution<int> outcomesDist(2, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        std::vector<int> parents;
        if (i > 0) {
            std::uniform_int_distribution<int> countDist(0, std::min(maxParents, i));
            const int count = countDist(rng);
            std::vector<int> pool(i);
            for (int k = 0; k < i; ++k) pool[k] = k;
            std::shuffle(pool.begin(), pool.end(), rng);
            parents.assign(pool.begin(), pool.begin() + count);
        }
        const int outcomes = outcomesDist(rng);
        int rows = 1;
        for (int p : parents) rows *= DefOf(net, p).GetNumberOfOutcomes();
        std::vector<double> values(static_cast<size_t>(rows) * outcomes);
        for (int r = 0; r < rows; ++r) {
            double sum = 0.0;
            for (int k = 0; k < outcomes; ++k) {
                double v = unit(rng) < zeroChance ? 0.0 : 0.05 + unit(rng);
                values[r * outcomes + k] = v;
                sum += v;
            }
            if (sum == 0.0) {
                values[r * outcomes + rng() % outcomes] = 1.0;
                sum = 1.0;
            }
            for (int k = 0; k < outcomes; ++k) values[r * outcomes + k] /= sum;
        }
        std::string id = "n";
        id += std::to_string(i);
        AddCpt(net, id.c_str(), outcomes, parents, values);
    }
}

// A random singly connected network: every node takes up to maxParents earlier parents, each from a
// different connected part, so no undirected cycle arises. Rows have no zero entry.
inline void MakeRandomPolytree(QUV_network& net, std::mt19937& rng, int n, int maxParents) {
    std::vector<int> part(n);
    auto find = [&](int x) {
        while (part[x] != x) x = part[x] = part[part[x]];
        return x;
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        part[i] = i;
        std::vector<int> parents;
        const int wanted = i == 0 ? 0 : static_cast<int>(rng() % (maxParents + 1));
        for (int tries = 0; tries < 4 * wanted && static_cast<int>(parents.size()) < wanted; ++tries) {
            const int p = static_cast<int>(rng() % i);
            if (find(p) == find(i)) continue;
            part[find(p)] = find(i);
            parents.push_back(p);
        }
        const int outcomes = 2 + static_cast<int>(rng() % 2);
        int rows = 1;
        for (int p : parents) rows *= DefOf(net, p).GetNumberOfOutcomes();
        std::vector<double> values(static_cast<size_t>(rows) * outcomes);
        for (int r = 0; r < rows; ++r) {
            double sum = 0.0;
            for (int k = 0; k < outcomes; ++k) sum += values[r * outcomes + k] = 0.05 + unit(rng);
            for (int k = 0; k < outcomes; ++k) values[r * outcomes + k] /= sum;
        }
        const std::string id = "p" + std::to_string(i);
        AddCpt(net, id.c_str(), outcomes, parents, values);
    }
}

struct BruteForce {
    double probEvidence = 0.0;
    std::vector<std::vector<double>> posterior;  // per handle, normalised (empty when P(e) = 0)
};

// Sums the joint over every configuration that agrees with the evidence of the values (entered or
// propagated; propagated evidence is implied by the entered evidence, so it removes only zero terms).
// A controlled node is an intervention: the sum runs over the network without its incoming arcs, in
// which it is certain of its controlled outcome, so its table contributes no factor.
inline BruteForce Enumerate(QUV_network& net) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> outcomes(n), fixed(n, -1), state(n, 0), free;
    for (int h = 0; h < n; ++h) {
        outcomes[h] = DefOf(net, h).GetNumberOfOutcomes();
        const QUV_nodeVal& v = ValOf(net, h);
        if (v.IsFlagSet(QUV_VALUE_EVIDENCE)) fixed[h] = v.GetEvidence();
        if (fixed[h] >= 0) {
            state[h] = fixed[h];
        } else {
            free.push_back(h);
        }
    }
    BruteForce out;
    out.posterior.assign(n, {});
    for (int h = 0; h < n; ++h) out.posterior[h].assign(outcomes[h], 0.0);
    std::vector<const QUV_doubleMatrix*> tables(n);
    for (int h = 0; h < n; ++h) tables[h] = DefOf(net, h).GetTable();
    // Virtual evidence weighs each configuration by the likelihood of the node's outcome in it.
    std::vector<std::vector<double>> likelihoods(n);
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).IsFlagSet(QUV_VALUE_VIRTUAL)) ValOf(net, h).GetVirtualEvidence(likelihoods[h]);
    }
    while (true) {
        double p = 1.0;
        for (int h = 0; h < n && p != 0.0; ++h) {
            if (ValOf(net, h).IsControlled()) continue;
            int index = 0;
            for (int parent : net.GetNode(h)->GetParents()) index = index * outcomes[parent] + state[parent];
            p *= tables[h]->ValueAt(index * outcomes[h] + state[h]);
            if (!likelihoods[h].empty()) p *= likelihoods[h][state[h]];
        }
        out.probEvidence += p;
        for (int h = 0; h < n; ++h) out.posterior[h][state[h]] += p;
        size_t k = 0;
        for (; k < free.size(); ++k) {
            if (++state[free[k]] < outcomes[free[k]]) break;
            state[free[k]] = 0;
        }
        if (k == free.size()) break;
    }
    for (auto& row : out.posterior) {
        for (double& x : row) x = out.probEvidence > 0.0 ? x / out.probEvidence : 0.0;
    }
    return out;
}

// A configuration drawn from the network itself, so evidence taken from it is always possible; a
// controlled node takes its controlled outcome.
inline std::vector<int> ForwardSample(QUV_network& net, std::mt19937& rng) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> state(n, 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int h = 0; h < n; ++h) {
        if (ValOf(net, h).IsControlled()) {
            state[h] = ValOf(net, h).GetEvidence();
            continue;
        }
        const int k = DefOf(net, h).GetNumberOfOutcomes();
        int index = 0;
        for (int parent : net.GetNode(h)->GetParents()) index = index * DefOf(net, parent).GetNumberOfOutcomes() + state[parent];
        const double* row = DefOf(net, h).GetTable()->GetData() + index * k;
        double u = unit(rng);
        int s = 0;
        while (s < k - 1 && u >= row[s]) u -= row[s++];
        while (row[s] == 0.0 && s > 0) --s;  // never a zero cell, whatever rounding left
        state[h] = s;
    }
    return state;
}

// Beliefs of the node as the update left them.
inline std::vector<double> BeliefsOf(QUV_network& net, int h) {
    const QUV_doubleMatrix* m = ValOf(net, h).GetMatrix();
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

// Cloudy -> Sprinkler, Cloudy -> Rain, Sprinkler -> Wet, Rain -> Wet (outcomes T, F), handles 0 to 3.
inline void MakeSprinkler(QUV_network& net) {
    const int c = AddCpt(net, "Cloudy", 2, {}, {0.5, 0.5});
    const int s = AddCpt(net, "Sprinkler", 2, {c}, {0.1, 0.9, 0.5, 0.5});
    const int r = AddCpt(net, "Rain", 2, {c}, {0.8, 0.2, 0.2, 0.8});
    AddCpt(net, "Wet", 2, {s, r}, {0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0});
}

// Hard evidence at the sample's outcome on each node with chance 1/4 (one draw of rng per node).
inline void ObserveSomeOfSample(QUV_network& net, std::mt19937& rng, const std::vector<int>& sample) {
    for (int h = 0; h < static_cast<int>(sample.size()); ++h) {
        if (rng() % 4 == 0) {
            ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0) << "node " << h;
        }
    }
}

// Every node's beliefs valid and within tolerance of the enumerated posterior.
inline void ExpectBeliefsNear(QUV_network& net, const BruteForce& truth, double tolerance) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        ASSERT_TRUE(ValOf(net, h).IsValid()) << "node " << h;
        const std::vector<double> b = BeliefsOf(net, h);
        ASSERT_EQ(b.size(), truth.posterior[h].size());
        for (size_t k = 0; k < b.size(); ++k) {
            EXPECT_NEAR(b[k], truth.posterior[h][k], tolerance) << "node " << h << " outcome " << k;
        }
    }
}

}  // namespace tolva_test
