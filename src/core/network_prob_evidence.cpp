// The probability of the current evidence: a product of table entries when that is exact, the join
// tree otherwise, and the chain rule over one belief update per observed node as the last resort.
//
// A controlled node is an intervention, not an observation: every method computes P(e) in the network
// whose controlled nodes lose their incoming arcs and are certain of their controlled outcomes. Such a
// node is a factor 1 of its own and fixes its outcome for its children; its parents play no part.

#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/evidence_keeper.h"
#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/join_tree.h"
#include "inference/lauritzen.h"

int QUV_network::CalcProbEvidence(double& p, int chainRuleOnly) {
    // The evidence of every slice becomes evidence of the unrolled network's nodes.
    if (IsSolvedUnrolled()) {
        return QueryUnrolled([&](QUV_network& unrolled, const std::vector<int>&) {
            return unrolled.CalcProbEvidence(p, chainRuleOnly);
        });
    }
    if (const int refused = RefuseBeyondChanceNodes("the probability of evidence"); refused != 0) return refused;
    // A join tree that fails says why only through this record.
    QUV_lastJoinTreeRefusal() = {};
    const int64_t logged = logger_->GetLoggedCount();
    try {
        // One check of the tables for every method, the chain rule's updates included.
        const InferenceTables tables(*this);
        if (const int status = tables.GetStatus(); status != 0) return status;
        QUV_evidenceKeeper keeper(*this, true);
        double q = -1.0;
        QUV_scaledProduct scaled;
        if ((!chainRuleOnly && ProbEvidenceByJoinTree(q, &scaled)) || ProbEvidenceByChainRule(q, &scaled)) {
            // Possible evidence whose probability no double can hold is no zero: it is refused.
            if (q == 0.0 && !scaled.IsZero()) {
                const double decimal = std::log10(scaled.mantissa) + static_cast<double>(scaled.exponent) * std::log10(2.0);
                const double power = std::floor(decimal);
                logger_->LogFormat(-42, "ERROR: the probability of evidence, about %.3ge%.0f, is below the smallest "
                                        "positive double",
                                   std::pow(10.0, decimal - power), power);
                return -42;
            }
            p = q;
            return 0;
        }
        return QUV_logJoinTreeFailure(*logger_, -42, logged, "the probability of evidence could not be computed");
    } catch (const std::bad_alloc&) {
        return logger_->Log(-42, ("ERROR: memory ran out while the probability of evidence was computed: " +
                                  QUV_describeMemoryUse()).c_str());
    }
}

int QUV_network::RefuseBeyondChanceNodes(const char* query) {
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        const int type = nodes_[h]->GetDefinition()->GetType();
        if (type != QUV_TYPE_EQUATION && !IsDecisionDiagramType(type)) continue;
        const char* id = nodes_[h]->GetId();
        if (type == QUV_TYPE_EQUATION) {
            return logger_->LogFormat(-51, "ERROR: node [%s] is an equation: %s needs a Bayesian network of chance "
                                           "nodes, and a network with equation nodes is refused",
                                      id ? id : "", query);
        }
        return logger_->LogFormat(-51, "ERROR: node [%s] is a decision or utility: %s needs a Bayesian network of "
                                       "chance nodes, and an influence diagram is refused",
                                  id ? id : "", query);
    }
    return 0;
}

bool QUV_network::ProbEvidenceByJoinTree(double& p, QUV_scaledProduct* scaled) {
    if (scaled) *scaled = QUV_scaledProduct();
    if (GetFirstNode() < 0) {
        p = 1.0;
        return true;
    }
    // Likelihoods weigh every configuration, so no product of table entries accounts for them.
    const bool likelihoods = HoldsVirtualEvidence();
    bool product = !likelihoods;
    for (int h = GetFirstNode(); h >= 0 && product; h = GetNextNode(h)) {
        if (!ValueHoldsEvidence(h) || nodes_[h]->GetValue()->IsControlled()) continue;
        if (!nodes_[h]->HasFamilyEvidence()) product = false;
    }
    if (product) {
        QUV_scaledProduct q;
        QUV_intArray coordinates;
        for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
            if (!ValueHoldsEvidence(h) || nodes_[h]->GetValue()->IsControlled()) continue;
            const QUV_doubleMatrix* table = GetInferenceTable(h);
            if (!table || !nodes_[h]->GetFamilyEvidence(coordinates)) return false;
            q.Multiply(table->ValueAtCoordinates(coordinates));
        }
        p = q.Value();
        if (scaled) *scaled = q;
        return true;
    }
    QUV_evidenceKeeper keeper(*this, true);
    RelevanceSuspender relevance(*this);
    {
        ChangeScope scope(*this, false);
        if (targetCount_ > 0) ClearAllTargets();
        for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
            // A node with likelihoods is observed through them: its component must stay.
            if (likelihoods && nodes_[h]->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL) && !nodes_[h]->IsTarget()) {
                SetTarget(h, true);
            }
            const QUV_nodeVal* val = nodes_[h]->GetValue();
            if (!val->IsFlagSet(QUV_VALUE_EVIDENCE) || val->IsControlled()) continue;
            for (int parent : nodes_[h]->GetParents()) {
                if (!nodes_[parent]->IsTarget()) SetTarget(parent, true);
            }
        }
    }
    p = QUV_probEvidenceLauritzen(*this, scaled);
    return p != -1.0;
}

bool QUV_network::HoldsVirtualEvidence() const {
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        if (nodes_[h]->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL)) return true;
    }
    return false;
}

bool QUV_network::ProbEvidenceByChainRule(double& p, QUV_scaledProduct* scaled) {
    if (scaled) *scaled = QUV_scaledProduct();
    // The chain rule conditions on outcomes one at a time; likelihoods have no outcome to condition on,
    // and leaving them entered would give the probability of the outcomes given them instead.
    if (HoldsVirtualEvidence()) {
        // The join tree was tried first: why it failed (memory, or its limit) is the reason.
        std::string text = "ERROR: the probability of evidence with virtual evidence needs a join tree";
        if (const std::string why = QUV_describeJoinTreeFailure(true); !why.empty()) text += ". " + why;
        logger_->Log(-42, text.c_str());
        return false;
    }
    QUV_evidenceKeeper keeper(*this, false);
    SetRelevance(false);
    std::vector<std::pair<int, int>> noted;
    const QUV_intArray order = GetTopologicalOrder();
    for (int h : order) {
        QUV_nodeVal* val = nodes_[h]->GetValue();
        // Controlled values stay entered throughout: every factor is conditioned on the interventions,
        // which contribute none of their own.
        if (val->IsControlled()) continue;
        if (val->IsFlagSet(QUV_VALUE_EVIDENCE)) noted.emplace_back(h, val->GetEvidence());
        if (val->HasEvidence()) val->ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    }
    {
        ChangeScope scope(*this, false);
        ClearAllTargets();
    }
    SetRelevance(true);
    p = 1.0;
    QUV_scaledProduct q;
    int previous = -1;
    for (const auto& [h, outcome] : noted) {
        QUV_nodeVal* val = nodes_[h]->GetValue();
        if (val->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
        {
            ChangeScope scope(*this, false);
            if (previous >= 0 && nodes_[previous]->IsTarget()) SetTarget(previous, false);
            if (!nodes_[h]->IsTarget()) SetTarget(h, true);
        }
        InvalidateAllValues();
        if (UpdateBeliefs() != 0) {
            p = -1.0;
            break;
        }
        q.Multiply(val->GetMatrix()->ValueAt(outcome));
        if (val->SetEvidence(outcome) != 0) {
            p = -1.0;
            break;
        }
        previous = h;
    }
    {
        ChangeScope scope(*this, false);
        ClearAllTargets();
    }
    if (p == -1.0) return false;
    p = q.Value();
    if (scaled) *scaled = q;
    return true;
}
