#include "core/evidence_keeper.h"

#include "core/network.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

QUV_evidenceKeeper::QUV_evidenceKeeper(QUV_network& net, bool targetsOnly)
    : net_(&net), relevanceWasOn_(net.IsRelevanceOn()), targetsOnly_(targetsOnly) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.IsTarget(h) == 1) targets_.Add(h);
    }
    if (targetsOnly) return;
    if (const QUV_temporalNetwork* temporal = net.GetTemporalNetwork()) slices_ = temporal->GetAllEvidence();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* node = net.GetNode(h);
        const QUV_nodeVal* val = node->GetValue();
        if (!val) continue;
        const int flags = val->GetFlags();
        if (!(flags & (QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_VIRTUAL))) continue;
        Saved saved;
        saved.handle = h;
        saved.flags = flags;
        if (val->HasEvidence()) {
            double x = 0.0;
            if (val->GetContEvidence(x) == 0) {
                saved.hasContinuous = true;
                saved.contValue = x;
            }
            saved.outcome = val->GetEvidence();
        }
        if (flags & QUV_VALUE_VIRTUAL) val->GetVirtualEvidence(saved.likelihoods);
        evidence_.push_back(std::move(saved));
    }
}

QUV_evidenceKeeper::~QUV_evidenceKeeper() {
    QUV_network& net = *net_;
    net.ClearAllTargets();
    if (!targetsOnly_) {
        // Relevance stays off while the evidence goes back: on, entering an outcome checks it against
        // the rest, and evidence the caller entered with it off (an outcome the tables rule out) would
        // be refused and lost. The forced outcomes are put back as they were below.
        net.SetRelevance(false);
        net.ClearAllEvidence();
        auto valueOf = [&](int h) -> QUV_nodeVal* {
            QUV_node* node = net.GetNode(h);
            return node ? node->GetValue() : nullptr;
        };
        // Controlled values first, before any other evidence, that of later slices included: each is
        // refused while a descendant holds evidence in any slice.
        for (const Saved& s : evidence_) {
            if (!(s.flags & QUV_VALUE_EVIDENCE) || !(s.flags & QUV_VALUE_CONTROLLED)) continue;
            if (auto* bv = dynamic_cast<QUV_beliefVector*>(valueOf(s.handle))) bv->SetControlledValue(s.outcome);
        }
        if (QUV_temporalNetwork* temporal = net.GetTemporalNetwork()) temporal->RestoreAllEvidence(slices_);
        for (const Saved& s : evidence_) {
            if (!(s.flags & QUV_VALUE_EVIDENCE) || (s.flags & QUV_VALUE_CONTROLLED)) continue;
            QUV_nodeVal* val = valueOf(s.handle);
            if (!val) continue;
            if (s.hasContinuous) {
                val->SetContEvidence(s.contValue);
            } else if (s.outcome >= 0) {
                val->SetEvidence(s.outcome);
            }
        }
        for (const Saved& s : evidence_) {
            if (!(s.flags & QUV_VALUE_VIRTUAL)) continue;
            QUV_nodeVal* val = valueOf(s.handle);
            if (val && !s.likelihoods.empty()) val->SetVirtualEvidence(s.likelihoods);
        }
        // Nothing was derived while the evidence went back: the forced outcomes come back as saved.
        for (const Saved& s : evidence_) {
            if (!(s.flags & QUV_VALUE_PROPAGATED) || (s.flags & QUV_VALUE_EVIDENCE)) continue;
            QUV_nodeVal* val = valueOf(s.handle);
            if (!val || val->HasEvidence()) continue;
            if (s.hasContinuous) {
                val->SetPropagatedContEvidence(s.contValue);
            } else {
                val->SetPropagatedEvidence(s.outcome);
            }
        }
        // Propagation may now imply outcomes that were not marked when the keeper was made (a
        // controlled value entered later drops them): put back exactly the marks there were.
        size_t next = 0;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            while (next < evidence_.size() && evidence_[next].handle < h) ++next;
            const bool saved = next < evidence_.size() && evidence_[next].handle == h &&
                               (evidence_[next].flags & QUV_VALUE_PROPAGATED);
            QUV_nodeVal* val = valueOf(h);
            if (!saved && val && val->IsFlagSet(QUV_VALUE_PROPAGATED) && !val->IsFlagSet(QUV_VALUE_EVIDENCE)) {
                val->ClearPropagatedEvidence();
            }
        }
    }
    for (int h : targets_) net.SetTarget(h, true);
    net.SetRelevance(relevanceWasOn_);
}
