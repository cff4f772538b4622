#pragma once

// Generated networks for the benchmarks.

#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/cpt.h"
#include "definitions/truth_table.h"

// The network the file-format benchmarks read and write: count nodes, every seventh a truth table and
// the others probability tables of 2 to 4 outcomes, each with up to three earlier nodes as parents and
// random rows.
inline void BuildBenchNetwork(QUV_network& net, int count) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(0.001, 1.0);
    for (int i = 0; i < count; ++i) {
        int type = i % 7 == 6 ? QUV_TYPE_TRUTHTABLE : QUV_TYPE_CPT;
        int h = net.AddNode(type, ("Node_" + std::to_string(i)).c_str());
        QUV_idArray ids;
        int k = 2 + static_cast<int>(random() % 3);
        for (int j = 0; j < k; ++j) ids.Add(("State" + std::to_string(j)).c_str());
        static_cast<QUV_discDef*>(net.GetNode(h)->GetDefinition())->SetNumberOfOutcomes(ids);
        int parents = i == 0 ? 0 : static_cast<int>(random() % 4);
        for (int p = 0; p < parents; ++p) net.AddArc(static_cast<int>(random() % i), h);
        QUV_nodeDef* def = net.GetNode(h)->GetDefinition();
        if (type == QUV_TYPE_TRUTHTABLE) continue;
        const QUV_doubleMatrix* table = nullptr;
        def->GetDefinition(table);
        std::vector<double> values(static_cast<size_t>(table->GetSize()));
        for (size_t row = 0; row < values.size(); row += static_cast<size_t>(k)) {
            double sum = 0;
            for (int j = 0; j < k; ++j) sum += values[row + j] = uniform(random);
            for (int j = 0; j < k; ++j) values[row + j] /= sum;
        }
        def->SetDefinitionVector(values);
    }
}

// The network the inference benchmarks update: n probability tables of 2 to 4 outcomes, each node with
// up to three parents among the ten nodes before it, so the networks stay sparse and locally tangled
// the way real models are. Every row sums to rowSum.
inline void BuildLocalBenchNetwork(QUV_network& net, int n, std::mt19937& rng, double rowSum = 1.0) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const std::string id = "n" + std::to_string(i);
        const int h = net.AddNode(QUV_TYPE_CPT, id.c_str());
        QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
        def.SetNumberOfOutcomes(2 + static_cast<int>(rng() % 3));
        const int parents = i == 0 ? 0 : static_cast<int>(rng() % 4);
        for (int p = 0; p < parents; ++p) {
            const int low = i > 10 ? i - 10 : 0;
            const int candidate = low + static_cast<int>(rng() % (i - low));
            if (net.IsAdjacent(candidate, h) == 0) net.AddArc(candidate, h);
        }
        const QUV_doubleMatrix* table = nullptr;
        def.GetDefinition(table);
        const int k = def.GetNumberOfOutcomes();
        std::vector<double> values(table->GetSize());
        for (int r = 0; r < table->GetSize() / k; ++r) {
            double sum = 0.0;
            for (int j = 0; j < k; ++j) sum += values[r * k + j] = 0.05 + unit(rng);
            for (int j = 0; j < k; ++j) values[r * k + j] = values[r * k + j] / sum * rowSum;
        }
        def.SetDefinitionVector(values);
    }
}

// One forward sample of the network, indexed by handle: evidence drawn from it is always possible.
inline std::vector<int> ForwardSample(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> state(static_cast<size_t>(net.GetSlotCount()), 0);
    const QUV_intArray& order = net.GetTopologicalOrder();
    for (int i = 0; i < order.GetSize(); ++i) {
        const int h = order[i];
        const QUV_node* node = net.GetNode(h);
        const QUV_doubleMatrix* t = node->GetDefinition()->GetTable();
        const int k = node->GetDefinition()->GetNumberOfOutcomes();
        int index = 0;
        for (int p : node->GetParents()) index = index * net.GetNode(p)->GetDefinition()->GetNumberOfOutcomes() + state[p];
        double u = unit(rng);
        int s = 0;
        while (s < k - 1 && u >= t->ValueAt(index * k + s)) u -= t->ValueAt(index * k + s++);
        state[h] = s;
    }
    return state;
}
