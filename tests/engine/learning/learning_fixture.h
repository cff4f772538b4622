#pragma once

// Data drawn from known networks, and a brute-force oracle for posterior family joints, for the
// counting and EM tests.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "core/network.h"
#include "learning/data_match.h"
#include "learning/dataset.h"

namespace tolva_test {

// One discrete variable per node (id = node id, no state names), `records` forward samples. Handles
// must be a topological order (as MakeRandomNetwork makes them).
inline void SampleData(QUV_network& net, std::mt19937& rng, int records, QUV_dataset& data) {
    data.Clear();
    const int n = net.GetLastNode() + 1;
    for (int h = 0; h < n; ++h) data.AddIntVariable(net.GetNode(h)->GetId());
    data.SetNumberOfRecords(records);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> state(n);
    for (int r = 0; r < records; ++r) {
        for (int h = 0; h < n; ++h) {
            const QUV_doubleMatrix* t = DefOf(net, h).GetTable();
            const int k = DefOf(net, h).GetNumberOfOutcomes();
            int row = 0;
            for (int p : net.GetNode(h)->GetParents()) row = row * DefOf(net, p).GetNumberOfOutcomes() + state[p];
            double u = unit(rng);
            int x = 0;
            for (; x < k - 1; ++x) {
                u -= t->ValueAt(row * k + x);
                if (u < 0.0) break;
            }
            state[h] = x;
            data.SetInt(h, r, x);
        }
    }
}

// Matches variable i to node i.
inline std::vector<QUV_dataMatch> IdentityMatches(int n) {
    std::vector<QUV_dataMatch> m;
    for (int i = 0; i < n; ++i) m.push_back(QUV_dataMatch{i, 0, i});
    return m;
}

// P(parents, node | evidence) of every node, shaped like its table, by summing the full joint over
// every configuration that agrees with the entered evidence.
inline std::vector<std::vector<double>> FamilyPosteriors(QUV_network& net) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> outcomes(n), state(n, 0), free;
    std::vector<std::vector<double>> out(n);
    for (int h = 0; h < n; ++h) {
        outcomes[h] = DefOf(net, h).GetNumberOfOutcomes();
        out[h].assign(static_cast<size_t>(DefOf(net, h).GetTable()->GetSize()), 0.0);
        const int e = ValOf(net, h).IsFlagSet(QUV_VALUE_EVIDENCE) ? ValOf(net, h).GetEvidence() : -1;
        if (e >= 0) {
            state[h] = e;
        } else {
            free.push_back(h);
        }
    }
    double total = 0.0;
    while (true) {
        double p = 1.0;
        std::vector<int> cell(n);
        for (int h = 0; h < n; ++h) {
            int index = 0;
            for (int parent : net.GetNode(h)->GetParents()) index = index * outcomes[parent] + state[parent];
            cell[h] = index * outcomes[h] + state[h];
            p *= DefOf(net, h).GetTable()->ValueAt(cell[h]);
        }
        total += p;
        for (int h = 0; h < n; ++h) out[h][cell[h]] += p;
        size_t k = 0;
        for (; k < free.size(); ++k) {
            if (++state[free[k]] < outcomes[free[k]]) break;
            state[free[k]] = 0;
        }
        if (k == free.size()) break;
    }
    for (auto& t : out) {
        for (double& x : t) x = total > 0.0 ? x / total : 0.0;
    }
    return out;
}

// Every table of the network, concatenated in handle order: a fingerprint of its parameters.
inline std::vector<double> AllTables(QUV_network& net) {
    std::vector<double> out;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_doubleMatrix* t = DefOf(net, h).GetTable();
        if (t) out.insert(out.end(), t->GetData(), t->GetData() + t->GetSize());
    }
    return out;
}

}  // namespace tolva_test
