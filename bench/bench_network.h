#pragma once

// The generated network the file-format benchmarks read and write: count nodes, every seventh a truth
// table and the others probability tables of 2 to 4 outcomes, each with up to three earlier nodes as
// parents and random rows.

#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/cpt.h"
#include "definitions/truth_table.h"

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
