// The check of a part's evidence that the component build makes for what targets leave out: the time
// of one witness search (one configuration that explains the evidence, evidence_witness.h), falling
// back to the join tree where it stays undecided, beside the time of the join tree alone, the check
// as it was before the search. The parts are the components, with evidence, of a network that ships
// with pgmpy (andes, written as XMLBIF by bench/andes_network.py) with a share of its rows given a zero
// and 20 nodes observed at a forward sample (so the evidence is possible), or at random outcomes (often
// impossible). Each time is the best of 7 rounds, per part; the columns also count the parts and how
// many the search decided alone. A decision that differs from the join tree's is reported on stderr
// and ends the run with 1.
// Usage: evidence_check_bench andes.bif [draws]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"
#include "inference/evidence_witness.h"
#include "inference/join_tree.h"

namespace {

// 20% of the rows get one positive entry set to 0, the row scaled to sum 1 again.
void GiveRowsAZero(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_nodeDef* def = net.GetNode(h)->GetDefinition();
        const QUV_doubleMatrix* table = def->GetTable();
        const int k = def->GetNumberOfOutcomes();
        std::vector<double> values(table->GetData(), table->GetData() + table->GetSize());
        for (size_t row = 0; row + k <= values.size(); row += static_cast<size_t>(k)) {
            if (unit(rng) >= 0.2) continue;
            std::vector<int> positive;
            for (int j = 0; j < k; ++j) {
                if (values[row + j] > 0.0) positive.push_back(j);
            }
            if (positive.size() < 2) continue;
            values[row + positive[rng() % positive.size()]] = 0.0;
            double sum = 0.0;
            for (int j = 0; j < k; ++j) sum += values[row + j];
            for (int j = 0; j < k; ++j) values[row + j] /= sum;
        }
        def->SetDefinitionVector(values);
    }
}

std::vector<int> ForwardSample(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> state(static_cast<size_t>(net.GetSlotCount()), -1);
    for (int h : net.GetTopologicalOrder()) {
        const QUV_node* node = net.GetNode(h);
        const QUV_doubleMatrix* table = node->GetDefinition()->GetTable();
        const int k = node->GetDefinition()->GetNumberOfOutcomes();
        int row = 0;
        for (int p : node->GetParents()) row = row * net.GetNode(p)->GetDefinition()->GetNumberOfOutcomes() + state[p];
        double u = unit(rng);
        int s = 0;
        while (s < k - 1 && u >= table->ValueAt(row * k + s)) u -= table->ValueAt(row * k + s++);
        state[static_cast<size_t>(h)] = s;
    }
    return state;
}

bool JoinTreeSaysImpossible(QUV_samplingModel& model) {
    QUV_jtModelView view(&model, nullptr);
    QUV_joinTree tree(view);
    if (!tree.Build(0)) return false;
    tree.AssignFamilies();
    const double logMass = tree.CollectMass(false);
    return std::isinf(logMass) && logMass < 0.0;
}

template <class F>
double BestMicros(F&& f) {
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(stop - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: evidence_check_bench andes.bif [draws]\n");
        return 2;
    }
    const int draws = argc > 2 ? std::atoi(argv[2]) : 20;
    std::printf("%-9s %6s %8s %8s %14s %14s %7s\n", "evidence", "parts", "records", "by search", "search+tree us",
                "tree alone us", "ratio");
    for (const bool sampled : {true, false}) {
        QUV_network net;
        if (net.ReadFile(argv[1]) != 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        std::mt19937 rng(1);
        GiveRowsAZero(net, rng);
        net.SetRelevance(false);
        int parts = 0, records = 0, decided = 0;
        double withSearch = 0.0, alone = 0.0;
        for (int draw = 0; draw < draws; ++draw) {
            net.ClearAllEvidence();
            const std::vector<int> state = ForwardSample(net, rng);
            std::vector<int> nodes;
            for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) nodes.push_back(h);
            std::shuffle(nodes.begin(), nodes.end(), rng);
            for (int i = 0; i < 20; ++i) {
                const int h = nodes[static_cast<size_t>(i)];
                const int k = net.GetNode(h)->GetDefinition()->GetNumberOfOutcomes();
                net.GetNode(h)->GetValue()->SetEvidence(sampled ? state[static_cast<size_t>(h)] : static_cast<int>(rng() % k));
            }
            auto list = QUV_samplingModelList::Create(net, QUV_MODE_SAMPLING);
            for (int c = 0; list && c < list->GetSize(); ++c) {
                QUV_samplingModel& model = *list->Get(c);
                if (model.GetSize() < 2 || !QUV_componentMayRuleOutEvidence(model)) continue;
                const bool truth = JoinTreeSaysImpossible(model);
                if (QUV_componentEvidenceImpossible(model) != truth) {
                    std::fprintf(stderr, "draw %d: the check and the join tree disagree\n", draw);
                    return 1;
                }
                ++parts;
                records += model.GetSize();
                decided += QUV_findEvidenceWitness(model, QUV_witnessBudget(model.GetSize())) != QUV_witness::kUndecided;
                withSearch += BestMicros([&] { QUV_componentEvidenceImpossible(model); });
                alone += BestMicros([&] { JoinTreeSaysImpossible(model); });
            }
        }
        const double n = std::max(parts, 1);
        std::printf("%-9s %6d %8.1f %8d %14.2f %14.2f %7.1f\n", sampled ? "sampled" : "random", parts, records / n,
                    decided, withSearch / n, alone / n, alone / std::max(withSearch, 1e-9));
    }
    return 0;
}
