#pragma once

// Independent oracles for the evidence tests: random probability-table networks, exact inference by
// enumeration of every joint configuration, and d-separation by the moralized ancestral graph.

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace tolva_test {

// Nodes 0..n-1 in topological order (parents only among earlier nodes), 2 or 3 outcomes, up to
// maxParents parents. With zeroShare > 0 that share of the table cells is 0 (rows never all zero),
// and with deterministicShare that share of the rows is a single 1.0.
inline std::vector<int> BuildRandomNetwork(QUV_network& net, std::mt19937& rng, int n, int maxParents,
                                           double zeroShare = 0.0, double deterministicShare = 0.0) {
    std::vector<int> h;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const int handle = net.AddNode(QUV_TYPE_CPT, nullptr);
        h.push_back(handle);
        const int outcomes = 2 + static_cast<int>(rng() % 2);
        net.GetNode(handle)->GetDefinition()->SetNumberOfOutcomes(outcomes);
        std::vector<int> candidates(h.begin(), h.end() - 1);
        std::shuffle(candidates.begin(), candidates.end(), rng);
        const int parents = std::min<int>(static_cast<int>(candidates.size()), static_cast<int>(rng() % (maxParents + 1)));
        for (int p = 0; p < parents; ++p) net.AddArc(candidates[p], handle);
    }
    for (int handle : h) {
        QUV_nodeDef* def = net.GetNode(handle)->GetDefinition();
        const int k = def->GetNumberOfOutcomes();
        const int size = def->GetTable()->GetSize();
        std::vector<double> values(size);
        for (int row = 0; row < size / k; ++row) {
            double* cells = values.data() + static_cast<size_t>(row) * k;
            if (u(rng) < deterministicShare) {
                cells[rng() % k] = 1.0;
                continue;
            }
            double sum = 0.0;
            for (int o = 0; o < k; ++o) {
                cells[o] = u(rng) < zeroShare ? 0.0 : 0.05 + u(rng);
                sum += cells[o];
            }
            if (sum == 0.0) {
                cells[rng() % k] = 1.0;
                sum = 1.0;
            }
            for (int o = 0; o < k; ++o) cells[o] /= sum;
        }
        def->SetDefinitionVector(values);
    }
    return h;
}

// Exact posteriors by enumeration. Evidence: outcome per node (-1 free); virtual: likelihoods.
struct EnumerationResult {
    double probabilityOfEvidence = 0.0;
    std::map<int, std::vector<double>> marginals;  // empty vectors when P(e) = 0
};

inline EnumerationResult Enumerate(const QUV_network& net, const std::map<int, int>& evidence,
                                   const std::map<int, std::vector<double>>& likelihoods = {}) {
    std::vector<int> nodes;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) nodes.push_back(h);
    std::map<int, int> position;
    std::vector<int> sizes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        position[nodes[i]] = static_cast<int>(i);
        sizes.push_back(net.GetNode(nodes[i])->GetDefinition()->GetNumberOfOutcomes());
    }
    EnumerationResult result;
    std::map<int, std::vector<double>> sums;
    for (int h : nodes) sums[h].assign(sizes[position[h]], 0.0);
    std::vector<int> config(nodes.size(), 0);
    while (true) {
        bool consistent = true;
        for (const auto& [h, o] : evidence) {
            if (config[position.at(h)] != o) consistent = false;
        }
        if (consistent) {
            double p = 1.0;
            for (size_t i = 0; i < nodes.size() && p != 0.0; ++i) {
                const QUV_node* node = net.GetNode(nodes[i]);
                const QUV_doubleMatrix* table = node->GetDefinition()->GetTable();
                int64_t index = 0;
                for (int parent : node->GetParents()) {
                    index = index * sizes[position[parent]] + config[position[parent]];
                }
                index = index * sizes[i] + config[i];
                p *= table->GetData()[index];
                auto lk = likelihoods.find(nodes[i]);
                if (lk != likelihoods.end()) p *= lk->second[config[i]];
            }
            result.probabilityOfEvidence += p;
            for (size_t i = 0; i < nodes.size(); ++i) sums[nodes[i]][config[i]] += p;
        }
        size_t d = 0;
        while (d < config.size() && ++config[d] == sizes[d]) config[d++] = 0;
        if (d == config.size()) break;
    }
    if (result.probabilityOfEvidence > 0.0) {
        for (auto& [h, s] : sums) {
            for (double& x : s) x /= result.probabilityOfEvidence;
            result.marginals[h] = s;
        }
    }
    return result;
}

// Whether x and y are d-connected given the set z (neither in z): x and y connected in the moral
// graph of the ancestral set of {x, y} ∪ z after removing z. A node holding likelihoods stands for
// itself and an observed child of its own, which brings the node and its ancestors into the set.
inline bool DConnected(const QUV_network& net, int x, int y, const std::set<int>& z,
                       const std::set<int>& likelihoods = {}) {
    std::set<int> ancestral{x, y};
    ancestral.insert(z.begin(), z.end());
    ancestral.insert(likelihoods.begin(), likelihoods.end());
    std::vector<int> stack(ancestral.begin(), ancestral.end());
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int p : net.GetNode(n)->GetParents()) {
            if (ancestral.insert(p).second) stack.push_back(p);
        }
    }
    std::map<int, std::set<int>> adjacent;
    for (int n : ancestral) {
        const QUV_intArray& parents = net.GetNode(n)->GetParents();
        for (int p : parents) {
            adjacent[n].insert(p);
            adjacent[p].insert(n);
            for (int q : parents) {
                if (q != p) adjacent[p].insert(q);
            }
        }
    }
    std::set<int> seen{x};
    stack = {x};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (n == y) return true;
        for (int m : adjacent[n]) {
            if (z.count(m) || !seen.insert(m).second) continue;
            stack.push_back(m);
        }
    }
    return false;
}

}  // namespace tolva_test
