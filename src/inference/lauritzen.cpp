// LAURITZEN belief updating and the probability of evidence over the component models.

#include "inference/lauritzen.h"

#include <exception>

#include "core/network.h"
#include "core/scaled_arithmetic.h"
#include "core/work_count.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"
#include "inference/join_tree_storage.h"
#include "inference/thread_team.h"
#include "inference/relevance.h"

void QUV_countJoinTreeWork(QUV_jtWork* work, int64_t units) {
    if (work) work->spent += units;
    QUV_workCount::joinTreeWork += static_cast<uint64_t>(units);
}

int QUV_updateBeliefsClustering(QUV_network& net) {
    const int threshold = net.GetUserProperties().GetIntProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", 0);
    int zeroPotentials = 0;
    QUV_jtWork own;
    if (QUV_updateBeliefsLauritzen(net, nullptr, threshold, &zeroPotentials, &own)) return zeroPotentials > 0 ? -43 : 0;
    if (net.GetTargetCount() == 1 || net.GetUserProperties().FindProperty("QUV_REL_DECOMP_DISABLE_FALLBACK") >= 0) {
        return -42;
    }
    const QUV_jtRefusal failure = QUV_lastJoinTreeRefusal();
    if (!failure.memory) return QUV_updateBeliefsRelevanceDecomposition(net);
    QUV_jtWork fallback;
    fallback.budget = kMemoryFallbackTimes * own.spent;
    const int status = QUV_updateBeliefsRelevanceDecomposition(net, &fallback);
    // The update's own failure is why it is refused, whatever the groups met on the way.
    if (status == -42) QUV_lastJoinTreeRefusal() = failure;
    return status;
}

bool QUV_updateBeliefsLauritzen(QUV_network& net, std::vector<unsigned char>* mask, int threshold,
                                int* zeroPotentials, QUV_jtWork* work) {
    if (work && work->Spent()) return false;
    QUV_jtStorage& storage = net.GetJoinTreeStorage();
    QUV_componentModels components;
    components.SetSpare(std::move(storage.SpareRecords()));
    // The records go back to the network for its next update, once the holder has released them.
    struct KeepRecords {
        QUV_jtStorage& storage;
        QUV_componentModels& components;
        ~KeepRecords() { storage.SpareRecords() = components.GetBlock(); }
    } keep{storage, components};
    // Relevance decomposition (the caller with a mask) checks the evidence beyond the network's own
    // targets once, not beyond each group of them.
    if (!components.Build(net, QUV_MODE_LAURITZEN, zeroPotentials, mask ? QUV_CHECK_SETTLED : QUV_CHECK_ALL)) {
        return false;
    }
    QUV_countJoinTreeWork(work, net.GetSlotCount());
    if (!components.GetList()) return true;
    if (net.GetTargetCount() == 1) threshold = -1;
    // Threads for the large cliques, started only when a tree has work for them and joined on return;
    // unless TOLVA_THREADS fixes their number, only as many as there are idle processors then.
    const QUV_threadSetting threads = QUV_threadSettingFromEnvironment();
    QUV_threadTeam team(threads.count, !threads.fixed);
    for (int i = 0; i < components.GetCount(); ++i) {
        QUV_samplingModel* model = components.Get(i);
        if (model->GetSize() == 1) {
            QUV_samplingNode* r = (*model)[0];
            r->CopyTableToBeliefs();
            if (mask && r->node) {
                const int h = r->node->GetHandle();
                if (h < static_cast<int>(mask->size())) (*mask)[h] = 0;
            }
        } else {
            // The network's kept tree: an update that builds the same tree again finds its storage.
            QUV_joinTree& tree = storage.TreeFor(model, zeroPotentials);
            tree.SetTeam(&team);
            const bool ok = tree.Run(mask, threshold);
            tree.SetTeam(nullptr);
            QUV_countJoinTreeWork(work, model->GetSize() + tree.GetBuiltEntries());
            if (!ok) return false;
        }
        components.ReleaseComponent(i);
    }
    return true;
}

double QUV_probEvidenceLauritzen(QUV_network& net, QUV_scaledProduct* scaled) {
    QUV_componentModels components;
    if (!components.Build(net, QUV_MODE_PROB_EVIDENCE)) return -1.0;
    const int slots = net.GetLastNode() + 1;
    std::vector<unsigned char> observed(slots > 0 ? slots : 0, 0);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        // A controlled node is certain of its outcome: a factor 1, whatever its parents hold.
        const QUV_nodeVal* val = net.GetNode(h)->GetValue();
        if (val->IsFlagSet(QUV_VALUE_EVIDENCE) && !val->IsControlled()) observed[h] = 1;
    }
    // Many small factors: the product is kept apart from its power of two.
    QUV_scaledProduct p;
    for (int i = 0; i < components.GetCount(); ++i) {
        QUV_samplingModel* model = components.Get(i);
        for (QUV_samplingNode* r : model->GetRecords()) {
            if (r->node) observed[r->node->GetHandle()] = 0;
        }
        if (model->GetSize() == 1) {
            (*model)[0]->CopyTableToBeliefs();
        } else {
            QUV_jtModelView view(model, nullptr);
            QUV_joinTree tree(view);
            QUV_scaledProduct q;
            if (!tree.ProbEvidence(q)) return -1.0;
            p.Multiply(q.mantissa);
            p.MultiplyByPowerOfTwo(q.exponent);
            // The evidence slices that the build scaled up are scaled back.
            p.MultiplyByPowerOfTwo(-model->GetEvidenceExponent());
        }
        components.ReleaseComponent(i);
    }
    // Observed nodes settled outside every component (all their parents observed) are factors of
    // their own, also when no component is left at all.
    QUV_intArray coordinates;
    for (int h = 0; h < slots; ++h) {
        if (!observed[h]) continue;
        const QUV_node* node = net.GetNode(h);
        const QUV_doubleMatrix* table = net.GetInferenceTable(h);
        if (!table) return -1.0;
        coordinates.SetSize(0);
        bool complete = true;
        for (int parent : node->GetParents()) {
            const int e = net.GetNode(parent)->GetValue()->GetEvidence();
            complete = complete && e >= 0;
            coordinates.Add(e);
        }
        if (!complete) return -1.0;
        coordinates.Add(node->GetValue()->GetEvidence());
        p.Multiply(table->ValueAtCoordinates(coordinates));
        for (int parent : node->GetParents()) {
            const QUV_node* pn = net.GetNode(parent);
            if (pn->GetValue()->IsFlagSet(QUV_VALUE_EVIDENCE) || !pn->GetValue()->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
            QUV_intArray grand;
            if (!const_cast<QUV_node*>(pn)->GetFamilyEvidence(grand)) continue;
            p.Multiply(net.GetInferenceTable(parent)->ValueAtCoordinates(grand));
        }
    }
    if (scaled) *scaled = p;
    return p.Value();
}
