// Relevance decomposition: LAURITZEN over groups of target nodes, halving the groups that fail.

#include "inference/relevance.h"

#include <new>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"
#include "inference/lauritzen.h"

namespace {

struct Decomposition {
    QUV_network& net;
    std::vector<unsigned char> pending;
    std::vector<unsigned char> saved;
    bool hadTargets = false;
    int zeroPotentials = 0;
    QUV_jtWork* work = nullptr;

    explicit Decomposition(QUV_network& n, QUV_jtWork* w = nullptr) : net(n), work(w) {}

    void SetUp() {
        const int slots = net.GetLastNode() + 1;
        pending.assign(slots > 0 ? slots : 0, 0);
        hadTargets = net.GetTargetCount() > 0;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            pending[h] = (!hadTargets || net.IsTarget(h) == 1) ? 1 : 0;
        }
        if (hadTargets) {
            // The groups check only what they solve; the evidence beyond the network's own targets is
            // checked here, once.
            QUV_componentModels beyond;
            beyond.Build(net, QUV_MODE_LAURITZEN, &zeroPotentials, QUV_CHECK_UNSOLVED);
            QUV_countJoinTreeWork(work, net.GetSlotCount());
            saved = pending;
            net.ClearAllTargets();
            return;
        }
        // Without targets every node is pending, the observed ones too, whose groups would run updates
        // that solve nothing. Their evidence is checked as those groups checked it, in one build in
        // which every node counts as a target, and they stop being pending.
        bool observed = false;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) observed = observed || HoldsOwnOutcome(h);
        if (!observed) return;
        QUV_componentModels settled;
        settled.Build(net, QUV_MODE_LAURITZEN, &zeroPotentials, QUV_CHECK_SETTLED);
        QUV_countJoinTreeWork(work, net.GetSlotCount());
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (HoldsOwnOutcome(h)) pending[h] = 0;
        }
    }

    // An observed node's value is the indicator of its evidence, valid since it was entered, and no join
    // tree writes it: left pending, every group of such nodes would run an update that solves nothing
    // (a dynamic network observed in every slice ran one per 32 slices, each over the whole network).
    bool HoldsOwnOutcome(int h) const {
        const QUV_node* node = net.GetNode(h);
        const QUV_nodeVal* val = node ? node->GetValue() : nullptr;
        return val && val->IsValid() && val->IsFlagSet(QUV_VALUE_EVIDENCE) && !val->IsInvalidatable();
    }

    void Restore() {
        if (!hadTargets) return;
        for (size_t h = 0; h < saved.size(); ++h) {
            if (saved[h]) net.SetTarget(static_cast<int>(h), true);
        }
    }

    // The nodes of the topological order, deepest first, whose beliefs are still wanted.
    void PendingInReverseOrder(std::vector<int>& out) {
        const QUV_intArray order = net.GetTopologicalOrder();
        for (int i = order.GetSize() - 1; i >= 0; --i) {
            if (pending[order[i]]) out.push_back(order[i]);
        }
    }

    bool Solve(const int* list, int n, int threshold) {
        if (n == 0) return true;
        int made = 0;
        for (int i = 0; i < n; ++i) {
            if (pending[list[i]]) {
                net.SetTarget(list[i], true);
                ++made;
            }
        }
        if (made == 0) return true;
        const bool ok = QUV_updateBeliefsLauritzen(net, &pending, threshold, &zeroPotentials, work);
        net.ClearAllTargets();
        if (ok || n == 1) return ok;
        const int half = n / 2;
        return Solve(list + half, n - half, threshold) && Solve(list, half, threshold);
    }

    // A group of algorithm 11: tried whole with t3, then halved with t2.
    bool RunGroup(const std::vector<int>& group, int t3, int t2) {
        for (int h : group) net.SetTarget(h, true);
        const int n = static_cast<int>(group.size());
        const bool ok = QUV_updateBeliefsLauritzen(net, &pending, n == 1 ? 0 : t3, &zeroPotentials, work);
        for (int h : group) net.SetTarget(h, false);
        if (ok || n == 1) return ok;
        const int half = n / 2;
        return Solve(group.data() + half, n - half, t2) && Solve(group.data(), half, t2);
    }

    int Status(bool ok) const {
        if (!ok) return -42;
        return zeroPotentials > 0 ? -43 : 0;
    }
};

}  // namespace

int QUV_updateBeliefsRelevanceDecomposition(QUV_network& net, QUV_jtWork* work) {
    const QUV_userProperties& props = net.GetUserProperties();
    const int groupSize = props.GetIntProperty("QUV_REL_DECOMP_THRESHOLD", 32);
    const int t3 = props.GetIntProperty("QUV_REL_DECOMP_THRESHOLD3", 0);
    const int t2 = t3 != 0 ? t3 : props.GetIntProperty("QUV_REL_DECOMP_THRESHOLD2", 0);
    Decomposition run(net, work);
    std::vector<int> walk;
    try {
        run.SetUp();
        const QUV_intArray order = net.GetTopologicalOrder();
        walk.reserve(order.GetSize());
        for (int i = order.GetSize() - 1; i >= 0; --i) walk.push_back(order[i]);
    } catch (const std::bad_alloc&) {
        run.Restore();
        QUV_noteJoinTreeMemory("the node groups of relevance decomposition", 0, 0, true);
        return -42;
    }
    bool ok = true;
    std::vector<int> group;
    for (int h : walk) {
        if (!run.pending[h]) continue;
        group.push_back(h);
        if (static_cast<int>(group.size()) == groupSize) {
            ok = run.RunGroup(group, t3, t2);
            group.clear();
            if (!ok) break;
        }
    }
    if (ok && !group.empty()) ok = run.RunGroup(group, t3, t2);
    run.Restore();
    return run.Status(ok);
}

int QUV_updateBeliefsRelevanceDecomposition2(QUV_network& net) {
    const int t2 = net.GetUserProperties().GetIntProperty("QUV_REL_DECOMP_THRESHOLD2", 0);
    Decomposition run(net);
    std::vector<int> all;
    try {
        run.SetUp();
        run.PendingInReverseOrder(all);
    } catch (const std::bad_alloc&) {
        run.Restore();
        QUV_noteJoinTreeMemory("the node groups of relevance decomposition", 0, 0, true);
        return -42;
    }
    const bool ok = run.Solve(all.data(), static_cast<int>(all.size()), t2);
    run.Restore();
    return run.Status(ok);
}
