// Best-policy search of influence diagrams: backward fixing of the decisions on a transformed copy.

#include "decisions/shachter_solver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/logger.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "decisions/auto_update_off.h"
#include "decisions/cooper_solver.h"
#include "decisions/decision_sequence.h"
#include "decisions/quiet_log.h"
#include "decisions/requisite_nodes.h"
#include "decisions/working_copy_tables.h"
#include "definitions/expression_matrix.h"
#include "definitions/mau.h"
#include "equations/expression.h"
#include "equations/expression_visitor.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

constexpr int kMaxMergedParents = 20;
// Configurations of the observed nodes for which a later decision is fixed, one update each.
constexpr long long kMaxObservedConfigurations = 1000000;

int TypeOf(const QUV_network& net, int h) { return net.GetNode(h)->GetDefinition()->GetType(); }

bool HoldsEvidence(const QUV_network& net, int h) { return net.GetNode(h)->GetValue()->HasEvidence(); }

void InvalidateEveryValue(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.GetNode(h)->GetValue()->SetValid(false);
}

}  // namespace

int QUV_shachterSolver::Solve(QUV_network& net) {
    network = &net;
    QUV_autoUpdateOff autoUpdate(net);

    if (const int first = QUV_firstOpenDecision(net); first >= 0) {
        std::string unobserved;
        int count = 0;
        for (int p : net.GetNode(first)->GetParents()) {
            if (QUV_isObserved(net, p)) continue;
            unobserved += std::string(count++ ? ", [" : "[") + net.GetNode(p)->GetId() + "]";
        }
        if (count > 0) {
            net.GetLogger().LogFormat(
                -2, "Can't solve this network using best policy algorithm: %s %s of decision [%s] %s no evidence",
                count == 1 ? "parent" : "parents", unobserved.c_str(), net.GetNode(first)->GetId(),
                count == 1 ? "holds" : "hold");
            return -2;
        }
    }
    QUV_intArray order;

    {
        QUV_network::RelevanceSuspender quiet(net);
        InvalidateEveryValue(net);
        QUV_collectDecisionSequence(net, decisionSequence);
        QUV_assumeTemporalOrder(net, decisionSequence, &assumedOrderArcs);
        openDecisions.Flush();
        net.GetPartialOrder(order);
        for (int h : order) {
            if ((TypeOf(net, h) & QUV_TYPE_BIT_DECISION) && !HoldsEvidence(net, h)) openDecisions.Add(h);
        }
        workingCopy = net;
        workingCopy.SetRelevance(false);
        workingCopy.GetLogger().Clear();
        workingCopy.GetLogger().SetRedirectLogger(net.GetLogger());
        // The updates read every node whose evidence can decide the answer, whatever the caller wants
        // the beliefs of.
        workingCopy.ClearAllTargets();
        likelihoods_.Record(workingCopy);
        int status = LinearizeMauExpressions();
        if (status == 0) status = FoldMauNodes();
        if (status == 0) status = MergeUtilities();
        if (status != 0) return status;
    }
    workingCopy.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    Transform();
    workingCopy.SetOptionBits(QUV_OPTION_RELEVANCE | QUV_OPTION_DETERMINISTIC_PROPAGATION, true);
    InvalidateEveryValue(workingCopy);

    int best = -1;
    if (openDecisions.GetSize() == 0) {
        net.GetLogger().Log(-2, "Can't solve this network using best policy algorithm: every decision holds evidence");
    }
    bool later = false;
    for (int i = 1; i < openDecisions.GetSize(); ++i) later = later || EvidenceBelow(openDecisions[i]);
    const int status = later ? ChooseByPolicyEvaluation(best) : FixDecisions(best);
    if (status != 0) {
        InvalidateEveryValue(net);
        net.GetLogger().Log(status, "Error when running Shachter's algorithm");
        return status;
    }
    QUV_nodeVal* value = net.GetNode(openDecisions[0])->GetValue();
    QUV_doubleMatrix* table = value->GetMatrixForEdit();
    const int n = net.GetNode(openDecisions[0])->GetDefinition()->GetNumberOfOutcomes();
    table->Clear();
    table->AddDimension(n);
    table->FillWith(0.0);
    table->At(best) = 1.0;
    value->SetValid(true);
    return 0;
}

namespace {

// Where each decision of decisions sits in the table of u: a utility's table has one dimension per
// parent, a MAU's weights one per decision parent; -1 when it is not there.
void DecisionDimensions(const QUV_network& net, int u, const QUV_intArray& decisions, QUV_intArray& out) {
    QUV_intArray parents(net.GetNode(u)->GetParents());
    if (TypeOf(net, u) == QUV_TYPE_MAU) {
        static_cast<const QUV_mau*>(net.GetNode(u)->GetDefinition())->CollectParents(parents, true);
    }
    out.Flush();
    for (int d : decisions) out.Add(parents.FindPosition(d));
}

// The value of the MAU expression with each utility parent's identifier bound to its entry of u.
double EvaluateAt(const QUV_expression& expression, const std::vector<std::string>& ids, const std::vector<double>& u) {
    std::unique_ptr<QUV_expression> copy(expression.Clone());
    for (size_t k = 0; k < ids.size(); ++k) QUV_assignVariable(*copy, ids[k], u[k]);
    return copy->GetValue(nullptr);
}

}  // namespace

int QUV_shachterSolver::LinearizeMauExpressions() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int m : order) {
        if (TypeOf(workingCopy, m) != QUV_TYPE_MAU) continue;
        auto* mau = static_cast<QUV_mau*>(workingCopy.GetNode(m)->GetDefinition());
        const QUV_expressionMatrix* expressions = mau->GetExpressionMatrix();
        if (!expressions) continue;
        QUV_intArray decisions, utilityParents;
        mau->CollectParents(decisions, true);
        mau->CollectParents(utilityParents, false);
        const size_t k = static_cast<size_t>(utilityParents.GetSize());
        std::vector<std::string> ids;
        for (int u : utilityParents) ids.emplace_back(workingCopy.GetNode(u)->GetId());
        // Each cell, one per configuration of the decision parents, as c + sum a_k u_k: read at 0 and
        // at each unit vector, then checked at two other points, since a MAU combines expected
        // utilities and only an affine combination of them is the expectation of the same combination.
        const int rows = expressions->GetSize();
        std::vector<double> constant(static_cast<size_t>(rows)), slope(static_cast<size_t>(rows) * k);
        bool affine = true;
        std::vector<double> at(k);
        for (int r = 0; r < rows && affine; ++r) {
            const QUV_expression& e = *expressions->Get(r);
            std::fill(at.begin(), at.end(), 0.0);
            const double c = EvaluateAt(e, ids, at);
            constant[static_cast<size_t>(r)] = c;
            for (size_t j = 0; j < k; ++j) {
                at[j] = 1.0;
                slope[static_cast<size_t>(r) * k + j] = EvaluateAt(e, ids, at) - c;
                at[j] = 0.0;
            }
            for (double shift : {0.375, -2.625}) {
                double expected = c, scale = std::abs(c);
                for (size_t j = 0; j < k; ++j) {
                    at[j] = shift * static_cast<double>(j + 1) + 1.5;
                    expected += slope[static_cast<size_t>(r) * k + j] * at[j];
                    scale += std::abs(slope[static_cast<size_t>(r) * k + j] * at[j]);
                }
                const double got = EvaluateAt(e, ids, at);
                affine = affine && std::isfinite(got) && std::isfinite(expected) &&
                         std::abs(got - expected) <= 1e-9 * (1.0 + scale);
            }
        }
        if (!affine) {
            network->GetLogger().LogFormat(-2,
                                           "Cannot solve this network using SHACHTER's algorithm: the expressions of "
                                           "MAU node [%s] are not linear in its utility parents",
                                           workingCopy.GetNode(m)->GetId());
            return -2;
        }
        // The constant terms, when they matter, become a utility of the decision parents that the MAU
        // weighs by 1 (added last among its utility parents).
        bool constants = false;
        for (double c : constant) constants = constants || c != 0.0;
        if (constants) {
            const int term = workingCopy.AddNode(QUV_TYPE_TABLE, nullptr);
            if (term < 0) return -2;
            for (int d : decisions) {
                if (const int status = workingCopy.AddArc(d, term); status < 0) return status;
            }
            QUV_doubleMatrix* table = nullptr;
            if (workingCopy.GetNode(term)->GetDefinition()->GetDefinitionForEdit(table) != 0 || !table ||
                table->GetSize() != rows) {
                return -2;
            }
            for (int r = 0; r < rows; ++r) table->At(r) = constant[static_cast<size_t>(r)];
            if (const int status = workingCopy.AddArc(term, m); status < 0) return status;
        }
        mau->SetExpressions(nullptr, nullptr);
        QUV_doubleMatrix* weights = mau->GetParametersForEdit();
        const size_t width = k + (constants ? 1 : 0);
        if (width == 0) continue;
        if (weights->GetSize() != rows * static_cast<int>(width)) return -2;
        for (int r = 0; r < rows; ++r) {
            for (size_t j = 0; j < width; ++j) {
                weights->At(r * static_cast<int>(width) + static_cast<int>(j)) =
                    j < k ? slope[static_cast<size_t>(r) * k + j] : 1.0;
            }
        }
    }
    return 0;
}

int QUV_shachterSolver::FoldMauNodes() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int i = order.GetSize() - 1; i >= 0; --i) {
        const int m = order[i];
        if (TypeOf(workingCopy, m) != QUV_TYPE_MAU) continue;
        const auto* mau = static_cast<const QUV_mau*>(workingCopy.GetNode(m)->GetDefinition());
        QUV_intArray decisions, utilityParents;
        mau->CollectParents(decisions, true);
        mau->CollectParents(utilityParents, false);
        const QUV_doubleMatrix weights(*mau->GetParameters());
        const int k = utilityParents.GetSize();
        // One row of k weights per configuration of the decision parents; a table that does not have
        // that shape (a node just made a MAU) weighs every parent 1.
        const bool shaped = k > 0 && weights.GetNumberOfDimensions() == decisions.GetSize() + 1 &&
                            weights.GetDimensionSize(decisions.GetSize()) == k;
        bool varies = false;
        for (int cell = k; shaped && cell < weights.GetSize() && !varies; ++cell) {
            varies = weights.ValueAt(cell) != weights.ValueAt(cell % k);
        }
        QUV_intArray dims, c, w;
        for (int j = 0; j < k; ++j) {
            const int u = utilityParents[j];
            if (varies) {
                // The weights depend on the decisions: the parent's utility becomes a function of them
                // too, weighted row by row. A utility's descendants are utilities, so no arc from a
                // decision into it closes a cycle.
                for (int d : decisions) {
                    if (workingCopy.GetNode(u)->GetParents().FindPosition(d) >= 0) continue;
                    if (const int status = workingCopy.AddArc(d, u); status < 0) return status;
                }
            }
            QUV_doubleMatrix* table = nullptr;
            if (workingCopy.GetNode(u)->GetDefinition()->GetDefinitionForEdit(table) != 0 || !table) continue;
            if (!varies) {
                table->MultiplyBy(shaped ? weights.ValueAt(j) : 1.0);
                continue;
            }
            DecisionDimensions(workingCopy, u, decisions, dims);
            for (int cell = 0; cell < table->GetSize(); ++cell) {
                table->IndexToCoordinates(cell, c);
                w.Flush();
                for (int dim : dims) w.Add(dim >= 0 ? c[dim] : 0);
                w.Add(j);
                table->At(cell) *= weights.ValueAtCoordinates(w);
            }
        }
        workingCopy.DeleteNode(m);
    }
    return 0;
}

int QUV_shachterSolver::MergeUtilities() {
    const int merged = workingCopy.AddNode(QUV_TYPE_TABLE, nullptr);
    if (merged < 0) return -2;
    mergedUtility = merged;
    QUV_intArray utilities;
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        if (h != merged && (TypeOf(workingCopy, h) & QUV_TYPE_BIT_UTILITY)) utilities.Add(h);
    }
    QUV_intArray parents;
    for (int u : utilities) {
        for (int p : workingCopy.GetNode(u)->GetParents()) {
            if (parents.FindPosition(p) < 0) parents.Add(p);
        }
    }
    if (parents.GetSize() > kMaxMergedParents) {
        network->GetLogger().Log(-2,
                                 "Cannot solve this network using SHACHTER's algorithm. Error while merging utility "
                                 "nodes (too many parents)");
        return -2;
    }
    for (int p : parents) workingCopy.AddArc(p, merged);
    QUV_doubleMatrix* total = nullptr;
    if (workingCopy.GetNode(merged)->GetDefinition()->GetDefinitionForEdit(total) != 0 || !total) return -2;

    // Each cell of the merged table is the sum of every utility at the configuration of that utility's
    // parents. It starts at 0, not at a new utility's 1: 1 + u loses every digit of a utility below
    // 1e-16 and of differences that small, and the scores compare exactly those.
    total->FillWith(0.0);
    QUV_intArray coordinates, sub;
    for (int u : utilities) {
        const QUV_node* node = workingCopy.GetNode(u);
        const QUV_doubleMatrix* table = node->GetDefinition()->GetParameters();
        if (!table) continue;
        QUV_intArray position;  // dimension of the merged table for each parent of u
        for (int p : node->GetParents()) position.Add(parents.FindPosition(p));
        for (int cell = 0; cell < total->GetSize(); ++cell) {
            total->IndexToCoordinates(cell, coordinates);
            sub.Flush();
            for (int at : position) sub.Add(coordinates[at]);
            sub.Add(0);
            total->At(cell) += table->ValueAtCoordinates(sub);
        }
    }
    for (int u : utilities) workingCopy.DeleteNode(u);
    const double* v = total->GetData();
    utilityLow_ = total->GetSize() > 0 ? *std::min_element(v, v + total->GetSize()) : 0.0;
    utilityHigh_ = total->GetSize() > 0 ? *std::max_element(v, v + total->GetSize()) : 0.0;
    return 0;
}

void QUV_shachterSolver::Transform() {
    const QUV_intArray order(workingCopy.GetTopologicalOrder());
    for (int h : order) {
        QUV_node* node = workingCopy.GetNode(h);
        const int type = TypeOf(workingCopy, h);
        if (type == QUV_TYPE_LIST) {
            node->ChangeType(QUV_TYPE_CPT);
            node->GetDefinition()->MakeUniform();
        } else if (type == QUV_TYPE_TABLE) {
            if (!node->GetValue()->HasEvidence()) QUV_utilityToChance(workingCopy, h);
        } else if (type != QUV_TYPE_CPT) {
            node->ChangeType(QUV_TYPE_CPT);
        }
    }
}

namespace {

// Scores of alternatives that agree to this share of the largest are equal: alternatives of equal
// expected utility get scores that differ only by the rounding of the propagation.
constexpr double kTieTolerance = 1e-12;

// Among the alternatives whose score is not negative, the last one within the tie window of the
// largest; -1 when there is none.
int LastBest(const std::vector<double>& score) {
    double largest = -1.0;
    for (double x : score) largest = std::max(largest, x);
    if (largest < 0.0) return -1;
    const double equal = largest - kTieTolerance * largest;
    int best = -1;
    for (size_t o = 0; o < score.size(); ++o) {
        if (score[o] >= 0.0 && score[o] >= equal) best = static_cast<int>(o);
    }
    return best;
}

// The node's beliefs; false without valid beliefs.
bool ReadBeliefs(const QUV_network& net, int h, std::vector<double>& out) {
    const QUV_nodeVal* value = net.GetNode(h)->GetValue();
    const QUV_doubleMatrix* beliefs = value->GetMatrix();
    if (!value->IsValid() || !beliefs || beliefs->GetSize() == 0) return false;
    out.assign(beliefs->GetData(), beliefs->GetData() + beliefs->GetSize());
    return true;
}

// The most probable outcome of the node, the last one among equal beliefs; -1 without valid beliefs.
int MostProbableOutcome(const QUV_network& net, int h) {
    std::vector<double> beliefs;
    return ReadBeliefs(net, h, beliefs) ? LastBest(beliefs) : -1;
}

}  // namespace

bool QUV_shachterSolver::EvidenceBelow(int d) {
    QUV_intArray below;
    if (workingCopy.GetDescendants(d, below) != 0) return false;
    for (int h : below) {
        const QUV_nodeVal* value = workingCopy.GetNode(h)->GetValue();
        if (h == mergedUtility || !value) continue;
        // A controlled value is certain whatever the decision; propagated evidence follows from entered
        // evidence and tells nothing more.
        const bool entered = value->IsFlagSet(QUV_VALUE_EVIDENCE) && !value->IsControlled();
        if (entered || value->IsFlagSet(QUV_VALUE_VIRTUAL)) return true;
    }
    return false;
}

int QUV_shachterSolver::ChooseByPolicyEvaluation(int& best) {
    if (openDecisions.GetSize() == 0) return -2;
    QUV_network copy;
    {
        const QUV_network::RelevanceSuspender unchanged(*network);
        copy = *network;
    }
    copy.GetLogger().Clear();
    copy.ResetValuesForDecisions();
    QUV_logger& log = copy.GetLogger();
    int status = QUV_CooperSolver().Solve(copy);
    // Its failure is this search's own, logged as such; its other entries pass on.
    const int entries = log.GetNumberOfEntries();
    QUV_forwardLogEntries(log, 0, network->GetLogger(), status != 0 && entries > 0 ? entries - 1 : -1);
    if (status != 0) return status;
    const int d = openDecisions[0];
    const QUV_nodeVal* value = copy.GetNode(d)->GetValue();
    const QUV_doubleMatrix* table = value->GetMatrix();
    const int n = copy.GetNode(d)->GetDefinition()->GetNumberOfOutcomes();
    const int indexing = value->GetIndexingParents().GetSize();
    if (!value->IsValid() || !table || table->GetNumberOfDimensions() != indexing + 1) return -2;
    // Everything observed before the first open decision is known: entered, or kept by a one-hot
    // likelihood, which leaves the node in the scenario. The values are read where each such node takes
    // its known outcome.
    QUV_intArray at;
    for (int p : value->GetIndexingParents()) {
        const int outcome = QUV_observedOutcome(copy, p);
        if (outcome < 0) return -2;
        at.Add(outcome);
    }
    at.Add(0);
    if (!table->AreValidCoordinates(at) || table->GetDimensionSize(at.GetSize() - 1) != n) return -2;
    const double* values = table->GetData() + table->CoordinatesToIndex(at);
    // The expected utilities on the scale the search compares them on, the merged utility's rescaled
    // onto [0, 1]; an alternative the evidence rules out has none.
    const double range = utilityHigh_ - utilityLow_;
    std::vector<double> score(static_cast<size_t>(n), -1.0);
    for (int o = 0; o < n; ++o) {
        const double v = values[o];
        if (v == QUV_UNDEFINED_VALUE) continue;
        score[static_cast<size_t>(o)] = range > 0.0 ? std::max(0.0, (v - utilityLow_) / range) : 1.0;
    }
    best = LastBest(score);
    return best < 0 ? -2 : 0;
}

bool QUV_shachterSolver::IsImpossibleEvidence(QUV_network& copy, int status) {
    if (status == -43) return true;
    if (status != -5) return false;
    double p = -1.0;
    QUV_scaledProduct exact;
    return copy.ProbEvidenceByJoinTree(p, &exact) && exact.IsZero();
}

int QUV_shachterSolver::FixDecisions(int& best) {
    // Unchecked: when the evidence leaves only the lowest utility this outcome is impossible, which the
    // final update tells apart from impossible evidence, and a check would log a warning about a node
    // the caller never made.
    QUV_setEvidenceUnchecked(workingCopy, mergedUtility, 0);
    if (openDecisions.GetSize() == 0) return -2;
    // Fixing a later decision to one alternative whatever it observes undervalues every earlier
    // alternative after which the best choice depends on the observation: each later decision gets
    // the best alternative for each configuration of what was seen before it.
    for (int i = openDecisions.GetSize() - 1; i > 0; --i) {
        const int status = FixByObservation(openDecisions[i]);
        if (status != 0) return status;
    }
    // A failed update leaves beliefs of an earlier state behind; no decision is read from them.
    const int d = openDecisions[0];
    const QUV_quietLog quiet(workingCopy, network->GetLogger());
    const int mark = quiet.Mark();
    int status = workingCopy.CallBNAlgorithm();
    const int failed = quiet.Mark();
    std::vector<double> observed;  // P(alternative | utility outcome observed, evidence)
    if (status == 0) {
        quiet.Forward(mark);
        if (!ReadBeliefs(workingCopy, d, observed)) return -2;
        // With no evidence below the decision each alternative is as likely without the utility
        // observed, and its belief is proportional to its expected utility.
        if (!EvidenceBelow(d)) {
            best = LastBest(observed);
            return best < 0 ? -2 : 0;
        }
    } else if (!IsImpossibleEvidence(workingCopy, status)) {
        quiet.Forward(mark, failed);
        return status;
    }
    // Utilities are rescaled onto [0, 1], so the observed utility outcome is impossible when every
    // configuration the evidence allows has the lowest total: then every alternative the evidence
    // allows is as good as the others. Evidence that is impossible by itself fails without the utility
    // too. Otherwise the belief of an alternative is its expected utility times how likely it makes the
    // evidence, which the beliefs without the utility observed give.
    workingCopy.GetNode(mergedUtility)->GetValue()->ClearEvidence();
    const int again = workingCopy.CallBNAlgorithm();
    std::vector<double> allowed;  // P(alternative | evidence)
    const bool read = again == 0 && ReadBeliefs(workingCopy, d, allowed);
    if (!read || (status == 0 && allowed.size() != observed.size())) {
        if (status != 0) {
            quiet.Forward(mark, failed);
            return status;
        }
        quiet.Forward(failed);
        return again != 0 ? again : -2;
    }
    quiet.Forward(failed);
    std::vector<double> score(allowed.size(), -1.0);
    for (size_t o = 0; o < allowed.size(); ++o) {
        if (allowed[o] > 0.0) score[o] = status == 0 ? observed[o] / allowed[o] : 0.0;
    }
    best = LastBest(score);
    return best < 0 ? -2 : 0;
}

int QUV_shachterSolver::FixByObservation(int d) {
    // Everything of the sequence before the decision is known when it is taken, earlier decisions
    // included. Those nodes precede it in the order, so the arcs close no cycle.
    QUV_intArray seen;
    for (int x : decisionSequence) {
        if (x == d) break;
        if (workingCopy.IsValidHandle(x) && !workingCopy.GetNode(x)->GetValue()->HasEvidence()) seen.Add(x);
    }
    QUV_keepRequisite(workingCopy, d, seen, likelihoods_);
    // One update per configuration of what the decision observes, and a table of that many rows:
    // refused before the arcs make the table.
    long long configurations = 1;
    for (int x : seen) {
        configurations *= workingCopy.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
        if (configurations > kMaxObservedConfigurations) {
            network->GetLogger().LogFormat(
                -2,
                "Can't solve this network using best policy algorithm: decision [%s] would need one update "
                "for each of more than %lld configurations of the nodes it observes",
                workingCopy.GetNode(d)->GetId(), kMaxObservedConfigurations);
            return -2;
        }
    }
    for (int x : seen) {
        if (const int status = workingCopy.AddArc(x, d); status < 0) return status;
    }
    QUV_doubleMatrix* table = nullptr;
    if (workingCopy.GetNode(d)->GetDefinition()->GetDefinitionForEdit(table) != 0 || !table) return -2;
    const int n = workingCopy.GetNode(d)->GetDefinition()->GetNumberOfOutcomes();
    const int rows = n > 0 ? table->GetSize() / n : 0;

    // Configurations nothing can produce fail the update; their rows are never read.
    const QUV_quietLog quiet(workingCopy, network->GetLogger());
    // Only evidence changes from one row to the next (a row written is never read again): the tables
    // are read once for all the updates.
    const QUV_network::InferenceTables tables(workingCopy);
    // Only the decision's beliefs are read.
    workingCopy.ClearAllTargets();
    workingCopy.SetTarget(d, true);
    QUV_intArray outcome, held;
    for (int k = 0; k < seen.GetSize(); ++k) {
        outcome.Add(0);
        held.Add(-1);
    }
    int status = 0;
    for (int row = 0; row < rows && status == 0; ++row) {
        // Replacing a node's evidence could leave behind what its earlier outcome propagated: the
        // nodes from the first that changes are cleared, then entered.
        int first = 0;
        while (first < seen.GetSize() && held[first] == outcome[first]) ++first;
        for (int k = seen.GetSize() - 1; k >= first; --k) {
            QUV_nodeVal* value = workingCopy.GetNode(seen[k])->GetValue();
            if (value->HasEvidence()) value->ClearEvidence();
            held[k] = -1;
        }
        bool possible = true;
        for (int k = first; k < seen.GetSize() && possible; ++k) {
            possible = workingCopy.GetNode(seen[k])->GetValue()->SetEvidence(outcome[k]) == 0;
            if (possible) held[k] = outcome[k];
        }
        int b = 0;
        if (possible) {
            const int mark = quiet.Mark();
            const int update = workingCopy.CallBNAlgorithm();
            if (update == 0) {
                quiet.Forward(mark);
                b = MostProbableOutcome(workingCopy, d);
                if (b < 0) status = -2;
            } else if (!IsImpossibleEvidence(workingCopy, update)) {
                quiet.Forward(mark);
                status = update;
            }
        }
        for (int o = 0; o < n; ++o) table->At(row * n + o) = o == b ? 1.0 : 0.0;
        for (int k = seen.GetSize() - 1; k >= 0; --k) {
            const int size = workingCopy.GetNode(seen[k])->GetDefinition()->GetNumberOfOutcomes();
            if (++outcome[k] < size) break;
            outcome[k] = 0;
        }
    }
    for (int x : seen) likelihoods_.ClearOutcome(workingCopy, x);
    workingCopy.ClearAllTargets();
    workingCopy.InvalidateAllValues();
    return status;
}
