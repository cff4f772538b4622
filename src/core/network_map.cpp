// The length of the longest directed path, the annealed-MAP tuning and the two MAP queries: the most
// probable explanation, exact by max-product where the join trees fit and searched otherwise, and
// annealed MAP, which runs the search on a private copy of the network. A dynamic network answers both
// as its unrolled network.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/annealed_map.h"
#include "inference/join_tree.h"
#include "inference/most_probable_explanation.h"

int QUV_network::GetLongestPathLength() {
    const QUV_intArray& order = GetTopologicalOrder();
    std::vector<int> depth(GetSlotCount(), 0);
    int longest = 0;
    for (int i = order.GetSize() - 1; i >= 0; --i) {
        const QUV_node* node = nodes_[order[i]].get();
        int d = 0;
        for (int child : node->GetChildren()) d = std::max(d, depth[child] + 1);
        depth[order[i]] = d;
        longest = std::max(longest, d);
    }
    return longest;
}

int QUV_network::SetAnnealedMapTuning(const QUV_annealedMapTuning& t) {
    // The reasons name the fields as the Python record does.
    const char* why = nullptr;
    if (!(t.speed >= 0.5 && t.speed <= 0.99)) {
        why = "speed must lie between 0.5 and 0.99";
    } else if (!(t.t_min > 0)) {
        why = "t_min must be above 0";
    } else if (!(t.k_reheat > 0)) {
        why = "k_reheat must be above 0";
    } else if (!(t.t_init > 0)) {
        why = "t_init must be above 0";
    } else if (!(t.t_min < t.t_init)) {
        why = "t_min must be below t_init";
    } else if (t.num_cycle <= 0) {
        why = "num_cycle must be 1 or more";
    } else if (t.i_reheat_steps <= 0) {
        why = "i_reheat_steps must be 1 or more";
    } else if (t.i_stop_steps < t.i_reheat_steps) {
        why = "i_stop_steps must be no smaller than i_reheat_steps";
    }
    if (why) {
        return logger_->LogFormat(
            -2,
            "Annealed MAP tuning (speed %g, t_min %g, t_init %g, k_reheat %g, num_cycle %d, "
            "i_reheat_steps %d, i_stop_steps %d): %s",
            t.speed, t.t_min, t.t_init, t.k_reheat, t.num_cycle, t.i_reheat_steps, t.i_stop_steps, why);
    }
    const int seed = annealedMap_.rand_seed;
    annealedMap_ = t;
    annealedMap_.rand_seed = seed;
    return 0;
}

namespace {

// A child of h whose first outcome has, under each outcome k of h, the probability scaled[k]. A logic
// node (CAST, DeMorgan) can only be the parent of its own kind, whose two outcomes are "True" first:
// its child starts from the smaller of its two values and is raised to the larger under the outcome
// that has it. The smaller is exact, and the larger lies above 0.5, so the rounding of the raise
// costs it no relative precision.
int AddLikelihoodChild(QUV_network& copy, int h, const std::vector<double>& scaled) {
    const int kind = copy.GetNode(h)->GetDefinition()->GetType();
    const bool logic = kind == QUV_TYPE_CAST || kind == QUV_TYPE_DEMORGAN;
    if (logic && scaled.size() != 2) return -2;
    const int child = copy.AddNode(logic ? kind : QUV_TYPE_CPT, nullptr);
    if (child < 0) return child;
    int status = copy.AddArc(h, child);
    if (status != 0) return status;
    QUV_nodeDef* def = copy.GetNode(child)->GetDefinition();
    if (!logic) {
        std::vector<double> table;
        for (double x : scaled) {
            table.push_back(x);
            table.push_back(1.0 - x);
        }
        status = def->SetDefinitionVector(table);
        return status != 0 ? status : child;
    }
    const bool firstHigher = scaled[0] >= scaled[1];
    const double low = std::min(scaled[0], scaled[1]);
    const double high = std::max(scaled[0], scaled[1]);
    const double raise = high > low ? (high - low) / (1.0 - low) : 0.0;
    if (kind == QUV_TYPE_DEMORGAN) {
        auto* deMorgan = static_cast<QUV_demorgan*>(def);
        status = deMorgan->SetPriorBelief(low);
        if (status == 0) status = deMorgan->SetParentType(0, firstHigher ? QUV_DEMORGAN_CAUSE : QUV_DEMORGAN_BARRIER);
        if (status == 0) status = deMorgan->SetParentWeight(0, raise);
    } else {
        auto* cast = static_cast<QUV_cast*>(def);
        QUV_doubleArray positive, negative;
        positive.Add(firstHigher ? raise : 0.0);
        negative.Add(firstHigher ? 0.0 : raise);
        status = cast->SetBaseline(low);
        if (status == 0) status = cast->SetPositiveWeights(positive);
        if (status == 0) status = cast->SetNegativeWeights(negative);
    }
    return status != 0 ? status : child;
}

// The search enters observations only, and clears the likelihoods of the copy it runs on. Each
// likelihood vector becomes an observed two-outcome child whose first outcome has, under each outcome
// of its parent, that outcome's likelihood scaled to at most 1: every configuration is weighed as the
// likelihoods weigh it, and the scale cancels in P(m | e). The probability of the observed children
// is P(e) divided by scale, the product over the vectors of the power of two at or above the largest
// likelihood.
int ObserveLikelihoodsAsChildren(QUV_network& copy, QUV_intArray& evidenceNodes, QUV_intArray& evidenceStates,
                                 double& scale) {
    scale = 1.0;
    QUV_intArray weighed;
    for (int h = copy.GetFirstNode(); h >= 0; h = copy.GetNextNode(h)) {
        if (copy.GetNode(h)->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL)) weighed.Add(h);
    }
    for (int h : weighed) {
        std::vector<double> likelihoods;
        int status = copy.GetNode(h)->GetValue()->GetVirtualEvidence(likelihoods);
        if (status != 0) return status;
        double top = likelihoods.empty() ? 0.0 : *std::max_element(likelihoods.begin(), likelihoods.end());
        if (!(top > 0.0)) return -2;
        // Scaled by the power of two at or above the largest, which is at most 1: a division by it is
        // exact, where one by the largest itself would keep of a subnormal quotient only the digits a
        // subnormal holds, and move the ratios the likelihoods keep.
        int exponent = 0;
        if (std::frexp(top, &exponent) != 0.5) top = std::ldexp(1.0, exponent);
        scale *= top;
        std::vector<double> scaled;
        for (double likelihood : likelihoods) scaled.push_back(likelihood / top);
        const int child = AddLikelihoodChild(copy, h, scaled);
        if (child < 0) return child;
        evidenceNodes.Add(child);
        evidenceStates.Add(0);
    }
    return 0;
}

// A failure while the copy is prepared: what the copy logged says why.
int ForwardCopyLog(const QUV_network& copy, int first, int status, QUV_logger& to) {
    QUV_forwardLogEntries(copy.GetLogger(), first, to);
    return status;
}

// The search runs on a copy whose likelihoods became observed children with generated identifiers;
// evidence it finds impossible there is reported, instead, by the update of a copy holding the same
// observations and the likelihoods themselves, so that the log names the caller's nodes as belief
// updating names them. The search's own messages are kept (false) when that update does not refuse
// the evidence as impossible.
bool ReportImpossibleAsUpdating(const QUV_network& net, const QUV_intArray& evidenceNodes,
                                const QUV_intArray& evidenceStates, int pairs, QUV_logger& to) {
    QUV_network plain(net, 255);
    std::vector<std::pair<int, std::vector<double>>> weighed;
    for (int h = plain.GetFirstNode(); h >= 0; h = plain.GetNextNode(h)) {
        std::vector<double> likelihoods;
        const QUV_nodeVal* value = plain.GetNode(h)->GetValue();
        if (value->IsFlagSet(QUV_VALUE_VIRTUAL) && value->GetVirtualEvidence(likelihoods) == 0) {
            weighed.emplace_back(h, std::move(likelihoods));
        }
    }
    plain.ClearAllEvidence();
    {
        const QUV_network::RelevanceSuspender unchecked(plain);
        for (const bool interventions : {true, false}) {
            for (int i = 0; i < pairs; ++i) {
                const QUV_node* node = plain.GetNode(evidenceNodes[i]);
                if (!node) return false;
                const QUV_nodeVal* own = net.GetNode(evidenceNodes[i])->GetValue();
                const bool controlled = own->IsControlled() && own->GetEvidence() == evidenceStates[i];
                if (controlled != interventions) continue;
                QUV_nodeVal* value = node->GetValue();
                auto* beliefs = interventions ? dynamic_cast<QUV_beliefVector*>(value) : nullptr;
                const int status = beliefs ? beliefs->SetControlledValue(evidenceStates[i])
                                           : value->SetEvidence(evidenceStates[i]);
                if (status != 0) return false;
            }
        }
        for (const auto& [h, likelihoods] : weighed) {
            if (plain.GetNode(h)->GetValue()->SetVirtualEvidence(likelihoods) != 0) return false;
        }
    }
    plain.ClearAllTargets();
    plain.InvalidateAllValues();
    const int logged = plain.GetLogger().GetNumberOfEntries();
    if (plain.UpdateBeliefs() != -43) return false;
    QUV_forwardLogEntries(plain.GetLogger(), logged, to);
    return true;
}

// The search's failure reaches the caller's log: what the copy logged while it failed is the reason.
void ForwardSearchFailure(const QUV_network& net, const QUV_network& copy, int logged, int status,
                          const QUV_intArray& evidenceNodes, const QUV_intArray& evidenceStates, int pairs,
                          QUV_logger& to) {
    const bool children = evidenceNodes.GetSize() > pairs;
    if (status == -43 && children && ReportImpossibleAsUpdating(net, evidenceNodes, evidenceStates, pairs, to)) return;
    QUV_forwardLogEntries(copy.GetLogger(), logged, to);
}

// The explanation's search draws from this seed when the caller gives none: the answer of a network
// and its evidence is the same from call to call.
constexpr int kExplanationSeed = 1;

// The size limit of the explanation's join trees: that of exact updating, whose first attempt the
// property QUV_CLUSTERING_INITIAL_THRESHOLD only narrows to save work (the update then goes on by
// relevance decomposition), or widens.
int ExplanationThreshold(const QUV_network& net) {
    const int threshold = net.GetUserProperties().GetIntProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", 0);
    if (threshold == -1) return -1;
    return threshold > QUV_JT_DEFAULT_LIMIT ? threshold : 0;
}

}  // namespace

int QUV_network::CalcMostProbableExplanation(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE,
                                             int seed, QUV_progress* progress) {
    return ExplainMostProbable(out, pMgivenE, pE, seed, progress, true);
}

int QUV_network::SearchMostProbableExplanation(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE,
                                               int seed, QUV_progress* progress) {
    return ExplainMostProbable(out, pMgivenE, pE, seed, progress, false);
}

int QUV_network::ExplainMostProbable(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE, int seed,
                                     QUV_progress* progress, bool exact) {
    // A dynamic network is explained as its probability of evidence is computed: over every slice.
    if (IsSolvedUnrolled()) {
        return QueryUnrolled([&](QUV_network& unrolled, const std::vector<int>&) {
            return unrolled.ExplainMostProbable(out, pMgivenE, pE, seed, progress, exact);
        });
    }
    // Tables that no algorithm can read refuse the explanation before anything else.
    const InferenceTables tables(*this);
    if (const int status = tables.GetStatus(); status != 0) return status;
    if (const int refused = RefuseBeyondChanceNodes("the most probable explanation"); refused != 0) return refused;
    ForcedOutcomeNotes notes(*this);
    QUV_lastJoinTreeRefusal() = {};
    const int64_t logged = logger_->GetLoggedCount();
    // A failure of P(e) is reported only once the explanation itself has succeeded, so impossible
    // evidence reads as such.
    double probEvidence = 0.0;
    const int evidenceStatus = CalcProbEvidence(probEvidence, 0);
    if (evidenceStatus == -51) return evidenceStatus;
    std::vector<std::pair<int, int>> pairs;
    double pm = 0.0;
    int status = exact ? QUV_mostProbableExplanationByJoinTree(*this, pairs, pm, ExplanationThreshold(*this))
                       : QUV_MPE_DOES_NOT_FIT;
    if (status == QUV_MPE_DOES_NOT_FIT) {
        // Too large for an exact answer: the search, on a copy.
        QUV_intArray evidenceNodes, evidenceStates, mapNodes, states;
        for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
            const QUV_nodeVal* value = nodes_[h]->GetValue();
            if (value->HasEvidence()) {
                evidenceNodes.Add(h);
                evidenceStates.Add(value->GetEvidence());
            } else {
                mapNodes.Add(h);
                states.Add(0);
            }
        }
        QUV_network copy(*this, 255);
        double scale = 1.0;
        const int pairCount = evidenceNodes.GetSize();
        const int prepared = copy.GetLogger().GetNumberOfEntries();
        status = ObserveLikelihoodsAsChildren(copy, evidenceNodes, evidenceStates, scale);
        if (status != 0) return ForwardCopyLog(copy, prepared, status, *logger_);
        QUV_annealedMapSearch search;
        double searchedEvidence = 0.0;
        // One check of the copy's tables for all the updates of the search.
        const InferenceTables copyTables(copy);
        const int logged = copy.GetLogger().GetNumberOfEntries();
        status = search.Run(copy, mapNodes, states, evidenceNodes, evidenceStates, pm, searchedEvidence,
                            seed != 0 ? seed : kExplanationSeed, progress);
        if (status != 0) {
            ForwardSearchFailure(*this, copy, logged, status, evidenceNodes, evidenceStates, pairCount, *logger_);
        }
        pairs.clear();
        for (int i = 0; i < mapNodes.GetSize(); ++i) pairs.emplace_back(mapNodes[i], states[i]);
    }
    if (status != 0) return QUV_logJoinTreeFailure(*logger_, notes.Settle(status), logged);
    if (evidenceStatus != 0) return notes.Settle(evidenceStatus);
    out = std::move(pairs);
    pMgivenE = pm;
    pE = probEvidence;
    return 0;
}

int QUV_network::CalcAnnealedMap(const std::vector<std::pair<int, int>>& evidence, const QUV_intArray& mapNodes,
                                 QUV_intArray& out, double& pMgivenE, double& pE, int seed, QUV_progress* progress) {
    if (IsSolvedUnrolled()) {
        return QueryUnrolled([&](QUV_network& unrolled, const std::vector<int>&) {
            // The given pairs stand for slice 0 and the nodes outside the plate, but outcomes this
            // network's own graph forced (where a terminal node hangs below slice 0) are derived again
            // over the unrolled network, as its updates derive them. The slices after the first hold
            // their evidence in the temporal structure; unrolled, it is the evidence of the copies.
            std::vector<std::pair<int, int>> all;
            std::vector<char> given(static_cast<size_t>(unrolled.GetSlotCount()), 0);
            for (const auto& [node, state] : evidence) {
                const QUV_nodeVal* own = IsValidHandle(node) ? nodes_[node]->GetValue() : nullptr;
                const bool forced = own && own->IsFlagSet(QUV_VALUE_PROPAGATED) &&
                                    !own->IsFlagSet(QUV_VALUE_EVIDENCE) && own->GetEvidence() == state;
                if (forced) continue;
                all.emplace_back(node, state);
                if (node >= 0 && node < static_cast<int>(given.size())) given[static_cast<size_t>(node)] = 1;
            }
            for (int h = unrolled.GetFirstNode(); h >= 0; h = unrolled.GetNextNode(h)) {
                const QUV_nodeVal* value = unrolled.GetNode(h)->GetValue();
                if (given[static_cast<size_t>(h)] || !value->HasEvidence()) continue;
                const bool copy = !IsValidHandle(h);
                if (copy || !value->IsFlagSet(QUV_VALUE_EVIDENCE)) all.emplace_back(h, value->GetEvidence());
            }
            return unrolled.CalcAnnealedMap(all, mapNodes, out, pMgivenE, pE, seed, progress);
        });
    }
    QUV_intArray evidenceNodes, evidenceStates, searched, states;
    for (const auto& [node, state] : evidence) {
        evidenceNodes.Add(node);
        evidenceStates.Add(state);
    }
    // A MAP node the evidence fixes (observed, forced or controlled) holds that outcome in every
    // assignment with a probability: the search moves the others only.
    std::vector<int> fixedAt(static_cast<size_t>(mapNodes.GetSize()), -1);
    for (int i = 0; i < mapNodes.GetSize(); ++i) {
        if (!GetNode(mapNodes[i])) {
            return logger_->LogFormat(-2, "ERROR: MAP node handle %d names no node", mapNodes[i]);
        }
        const int at = evidenceNodes.FindPosition(mapNodes[i]);
        if (at >= 0) {
            fixedAt[static_cast<size_t>(i)] = evidenceStates[at];
            continue;
        }
        searched.Add(mapNodes[i]);
        states.Add(0);
    }
    // Refused here, the message reaches this network's log; the copy's scope then serves every update
    // of the search with one check.
    const InferenceTables tables(*this);
    if (const int status = tables.GetStatus(); status != 0) return status;
    if (const int refused = RefuseBeyondChanceNodes("the annealed MAP search"); refused != 0) return refused;
    QUV_network copy(*this, 255);
    // The network's likelihoods weigh the search and P(e) as they weigh every other query.
    double scale = 1.0;
    const int pairCount = evidenceNodes.GetSize();
    const int prepared = copy.GetLogger().GetNumberOfEntries();
    int status = ObserveLikelihoodsAsChildren(copy, evidenceNodes, evidenceStates, scale);
    if (status != 0) return ForwardCopyLog(copy, prepared, status, *logger_);
    const InferenceTables copyTables(copy);
    QUV_annealedMapSearch search;
    double pm = 0.0, pe = 0.0;
    const int logged = copy.GetLogger().GetNumberOfEntries();
    status = search.Run(copy, searched, states, evidenceNodes, evidenceStates, pm, pe, seed, progress);
    if (status != 0) {
        ForwardSearchFailure(*this, copy, logged, status, evidenceNodes, evidenceStates, pairCount, *logger_);
        return status;
    }
    out.Flush();
    for (int i = 0, next = 0; i < mapNodes.GetSize(); ++i) {
        const int fixed = fixedAt[static_cast<size_t>(i)];
        out.Add(fixed >= 0 ? fixed : states[next++]);
    }
    pMgivenE = pm;
    pE = pe * scale;
    return 0;
}
