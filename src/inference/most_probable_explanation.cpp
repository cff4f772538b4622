// The exact most probable explanation over the component models' join trees.

#include "inference/most_probable_explanation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

int QUV_mostProbableExplanationByJoinTree(QUV_network& net, std::vector<std::pair<int, int>>& out, double& pMgivenE,
                                          int threshold) {
    const int slots = net.GetLastNode() + 1;
    std::vector<int> state(slots > 0 ? static_cast<size_t>(slots) : 0, -1);
    int zeroPotentials = 0;
    bool impossible = false;
    double logRatio = 0.0;
    {
        // Targets decide which records survive pruning; with none, every node counts as one. The
        // batch keeps automatic updating from running on the way out.
        QUV_network::ChangeScope batch(net, false);
        std::optional<QUV_evidenceKeeper> keeper;
        if (net.GetTargetCount() > 0) {
            keeper.emplace(net, true);
            net.ClearAllTargets();
        }
        QUV_componentModels components;
        if (!components.Build(net, QUV_MODE_EXPLANATION, &zeroPotentials)) return QUV_MPE_DOES_NOT_FIT;
        if (const QUV_samplingModelList* list = components.GetList()) {
            for (const auto& [h, outcome] : list->GetSettled()) state[h] = outcome;
        }
        std::vector<int> local;
        std::optional<QUV_jtModelView> view;
        std::optional<QUV_joinTree> tree;
        for (int i = 0; i < components.GetCount(); ++i) {
            QUV_samplingModel* model = components.Get(i);
            // The explanation's build keeps the tables' own scale (its mode is sensitivity's); the
            // ratio of the two masses does not depend on it, so small likelihoods of evidence are
            // scaled here, as every other build does.
            for (QUV_samplingNode* r : model->GetRecords()) {
                if (r->HasEvidence() && !r->parents.empty()) r->ScaleEvidenceSlice();
            }
            // One tree for every component: its pool, arena and scratch only grow.
            if (!view) {
                view.emplace(model, &zeroPotentials);
                tree.emplace(*view);
            } else {
                view->SetModel(model);
            }
            double logEvidence = 0.0, logBest = 0.0;
            try {
                if (!tree->Build(threshold)) return QUV_MPE_DOES_NOT_FIT;
                tree->AssignFamilies();
                logEvidence = tree->CollectMass(false);
                if (std::isinf(logEvidence) && logEvidence < 0.0) {
                    for (int k = 0; k < model->GetSize(); ++k) {
                        if ((*model)[k]->node && !(*model)[k]->HasEvidence()) view->ReportZeroPotential(k);
                    }
                    impossible = true;
                    components.ReleaseComponent(i);
                    continue;
                }
                logBest = tree->CollectMass(true);
                tree->TraceBack(local);
            } catch (const std::bad_alloc&) {
                QUV_noteJoinTreeMemory("a join tree", tree->GetBuiltEntries(), view->GetNodeCount());
                return QUV_MPE_DOES_NOT_FIT;
            }
            if (std::isnan(logEvidence) || std::isnan(logBest)) return -42;
            logRatio += logBest - logEvidence;
            for (int k = 0; k < model->GetSize(); ++k) {
                const QUV_samplingNode* r = (*model)[k];
                if (r->node) state[r->node->GetHandle()] = r->HasEvidence() ? r->evidence : local[k];
            }
            components.ReleaseComponent(i);
        }
    }
    if (impossible || zeroPotentials > 0) return -43;
    std::vector<std::pair<int, int>> result;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->GetValue()->HasEvidence()) continue;
        // Every unobserved node has a record in some model; one without a state would be a gap in
        // the pruning, which the search can still answer.
        if (state[h] < 0) return QUV_MPE_DOES_NOT_FIT;
        result.emplace_back(h, state[h]);
    }
    out = std::move(result);
    pMgivenE = std::min(1.0, std::exp(logRatio));
    return 0;
}
