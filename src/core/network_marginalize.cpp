// Removing a node by marginalization: arc reversals planned on a copy of the graph, new tables read
// off belief updates, and the structure changed only once every table is known.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "core/table_capacity.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"
#include "learning/progress.h"

namespace {

const char* OutcomeId(const QUV_node* node, int outcome) {
    const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
    const char* id = ids ? ids->At(outcome) : nullptr;
    return id ? id : "";
}

// A copy of the network's parent lists for planning the reversals.
class QUV_dagCopy {
public:
    explicit QUV_dagCopy(const QUV_network& net) : parents_(net.GetLastNode() + 1), visit_(parents_.size(), 0) {
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            for (int p : net.GetNode(h)->GetParents()) parents_[h].push_back(p);
        }
    }

    std::vector<int>& Parents(int h) { return parents_[h]; }

    // Reverses x -> y: y gains x's parents, x gains y's (extended) parents, then x becomes y's child.
    // True when the copy stays acyclic; the changes stay either way.
    bool TryReverseArc(int x, int y) {
        std::vector<int>& px = parents_[x];
        std::vector<int>& py = parents_[y];
        for (int p : px) {
            if (p != y && !Has(py, p)) py.push_back(p);
        }
        for (int p : py) {
            if (p != x && !Has(px, p)) px.push_back(p);
        }
        py.erase(std::find(py.begin(), py.end(), x));
        px.push_back(y);
        return IsAcyclic();
    }

private:
    static bool Has(const std::vector<int>& list, int x) { return std::find(list.begin(), list.end(), x) != list.end(); }

    bool IsAcyclic() {
        std::fill(visit_.begin(), visit_.end(), 0);
        std::vector<std::pair<int, size_t>> stack;
        for (size_t s = 0; s < parents_.size(); ++s) {
            if (visit_[s]) continue;
            visit_[s] = 1;
            stack.emplace_back(static_cast<int>(s), 0);
            while (!stack.empty()) {
                auto& [v, next] = stack.back();
                if (next < parents_[v].size()) {
                    const int p = parents_[v][next++];
                    if (visit_[p] == 1) return false;
                    if (visit_[p] == 0) {
                        visit_[p] = 1;
                        stack.emplace_back(p, 0);
                    }
                } else {
                    visit_[v] = 2;
                    stack.pop_back();
                }
            }
        }
        return true;
    }

    std::vector<std::vector<int>> parents_;
    std::vector<int> visit_;
};

// The kinds without a probability distribution: decisions, utilities and multi-attribute utilities.
// Null for every other kind.
const char* KindWithoutDistribution(const QUV_node* node) {
    const int type = node->GetDefinition()->GetType();
    if (type & QUV_TYPE_BIT_DECISION) return "a decision node";
    if (type & QUV_TYPE_BIT_MAU) return "a multi-attribute utility node";
    if (type & QUV_TYPE_BIT_UTILITY) return "a utility node";
    return nullptr;
}

// Every child ends as a probability table over its new parents, and keeps its arcs to the nodes that
// are not children of the node summed out. Why that leaves an arc its kinds cannot have (a CAST or
// DeMorgan node next to a table), or "" when it does not.
std::string RefuseKindsAfterMarginalizing(const QUV_network& net, const std::vector<int>& sequence,
                                          const std::vector<QUV_intArray>& newParents) {
    auto sequenced = [&](int h) { return std::find(sequence.begin(), sequence.end(), h) != sequence.end(); };
    auto kindAfter = [&](int h) { return sequenced(h) ? QUV_TYPE_CPT : net.GetNode(h)->GetDefinition()->GetType(); };
    for (size_t i = 0; i < sequence.size(); ++i) {
        const QUV_node* child = net.GetNode(sequence[i]);
        const std::string becomes = "its child '" + std::string(child->GetId()) + "' becomes a CPT node, ";
        for (int p : newParents[i]) {
            if (const std::string why = QUV_arcTypeRefusal(kindAfter(p), QUV_TYPE_CPT); !why.empty()) {
                return becomes + "whose new parent '" + net.GetNode(p)->GetId() + "' is a " +
                       QUV_kindName(kindAfter(p)) + " node: " + why;
            }
        }
        for (int g : child->GetChildren()) {
            if (const std::string why = QUV_arcTypeRefusal(QUV_TYPE_CPT, kindAfter(g)); !why.empty()) {
                return becomes + "and its child '" + net.GetNode(g)->GetId() + "' is a " + QUV_kindName(kindAfter(g)) +
                       " node: " + why;
            }
        }
    }
    return {};
}

// The new tables are read off slice 0, and the network keeps one table per plate node for every slice.
// Why that does not give the joint distribution of the unrolled network, or "" when it does: a plate
// node summed out of every slice, a node outside the plate that is a parent of a plate node in every
// slice (a common cause of all of them), an anchor parent of a plate node whose own table later slices
// read, or a new table over a plate node that a node outside the plate reads in the last slice.
std::string RefusePlateAfterMarginalizing(QUV_network& net, int z, const std::vector<int>& sequence,
                                          const std::vector<QUV_intArray>& newParents) {
    if (!net.HasTemporalNodes()) return {};
    const QUV_node* node = net.GetNode(z);
    const int type = net.GetTemporalType(z);
    if (type == QUV_PLATE) {
        std::vector<std::pair<int, int>> temporal;
        net.GetTemporalChildren(z, temporal);
        bool others = node->GetChildren().GetSize() > 0;
        for (const auto& [c, order] : temporal) others = others || c != z;
        if (others) return "it is a node of the temporal plate, and the plate cannot hold it summed out of every slice";
        return {};
    }
    for (size_t i = 0; i < sequence.size(); ++i) {
        const QUV_node* child = net.GetNode(sequence[i]);
        if (net.GetTemporalType(sequence[i]) == QUV_PLATE) {
            if (type == QUV_ANCHOR) {
                // An anchor acts on slice 0 alone, but a slice without a temporal table of its own reads
                // the child's own table, the anchor's arc taken away: summed into that table, the anchor
                // would reach every such slice.
                QUV_intArray orders;
                if (net.GetTemporalOrders(sequence[i], orders) == 0 && orders.GetSize() > 0 && orders[0] == 1) continue;
                return "it is an anchor parent of '" + std::string(child->GetId()) +
                       "', a node of the temporal plate whose own table the slices after the first read too, without "
                       "it: summed into that table, it would change them";
            }
            return "it is a parent of '" + std::string(child->GetId()) +
                   "', a node of the temporal plate, in every slice: summed out, it would tie the slices together, "
                   "which the plate cannot hold";
        }
        for (int p : newParents[i]) {
            if (net.GetTemporalType(p) != QUV_PLATE) continue;
            return "its child '" + std::string(child->GetId()) + "' would take '" + net.GetNode(p)->GetId() +
                   "', a node of the temporal plate, as a parent in the last slice, where its new table cannot be "
                   "computed";
        }
    }
    return {};
}

// The row of child over its new parents at coordinates coords, read off the tables alone: the sum over
// the outcomes of the node summed out of the product of its table, those of the children sequenced
// before (which the new parents include) and the child's own, divided by its sum. Arc reversal gives
// the same row wherever the configuration can happen; where it cannot, the joint leaves the row free,
// but an intervention on the parents reads it. False when the sum is 0 or a factor's parent is not at
// hand.
bool RowFromTables(const QUV_network& net, int child, const QUV_intArray& parents, const QUV_intArray& coords,
                   int summed, const std::vector<int>& before, double* row, int k) {
    std::vector<int> factors{summed};
    factors.insert(factors.end(), before.begin(), before.end());
    factors.push_back(child);
    const int zCount = net.GetNode(summed)->GetDefinition()->GetNumberOfOutcomes();
    std::vector<double> sums(static_cast<size_t>(k), 0.0);
    QUV_intArray at;
    for (int zv = 0; zv < zCount; ++zv) {
        for (int x = 0; x < k; ++x) {
            double product = 1.0;
            for (int f : factors) {
                const QUV_doubleMatrix* table = net.GetInferenceTable(f);
                if (!table) return false;
                at.SetSize(0);
                for (int p : net.GetNode(f)->GetParents()) {
                    if (p == summed) {
                        at.Add(zv);
                    } else if (const int i = parents.FindPosition(p); i >= 0) {
                        at.Add(coords[i]);
                    } else {
                        return false;
                    }
                }
                if (f == summed || f == child) {
                    at.Add(f == summed ? zv : x);
                } else if (const int i = parents.FindPosition(f); i >= 0) {
                    at.Add(coords[i]);
                } else {
                    return false;
                }
                if (at.GetSize() != table->GetNumberOfDimensions()) return false;
                product *= table->ValueAt(table->CoordinatesToIndex(at));
                if (product == 0.0) break;
            }
            sums[static_cast<size_t>(x)] += product;
        }
    }
    double total = 0.0;
    for (double v : sums) total += v;
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    for (int x = 0; x < k; ++x) row[x] = sums[static_cast<size_t>(x)] / total;
    return true;
}

// The node goes with the evidence entered on it, as a deleted node does: an observation, a number, a
// control or likelihoods, and what it holds in later slices. What other evidence forces on it is not
// its own and goes with its arcs.
void ClearOwnEvidence(QUV_network& net, int handle) {
    QUV_nodeVal* val = net.GetNode(handle)->GetValue();
    if (val && (val->IsFlagSet(QUV_VALUE_EVIDENCE) || val->IsFlagSet(QUV_VALUE_VIRTUAL))) val->ClearEvidence();
    QUV_temporalNetwork* temporal = net.GetTemporalNetwork();
    if (temporal && temporal->HasTemporalEvidence(handle)) {
        temporal->ClearNodeTemporalEvidence(handle);
        net.InvalidateAllValues();
    }
}

// Whether an update that failed with status under a configuration of parents entered as evidence found
// that configuration impossible.
bool ConfigurationCannotHappen(QUV_network& net, int status) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const int type = net.GetNode(h)->GetDefinition()->GetType();
        if (type == QUV_TYPE_EQUATION || QUV_network::IsDecisionDiagramType(type)) return status == -43;
    }
    double pe = -1.0;
    return net.CalcProbEvidence(pe, 0) == 0 && pe == 0.0;
}

bool IsControlled(const QUV_network& net, int handle) {
    const QUV_nodeVal* val = net.GetNode(handle)->GetValue();
    return val != nullptr && val->IsControlled();
}

// A control acts on its node alone: the summed node's other children must not learn of it. Each child's
// new table reads the children sequenced before it as parents, so a controlled child must come after
// every child that is not controlled, and be no parent of one. Why the sequence breaks that, or "".
std::string RefuseControlledAfterMarginalizing(const QUV_network& net, const std::vector<int>& sequence,
                                               const std::vector<QUV_intArray>& newParents) {
    for (size_t i = 0; i < sequence.size(); ++i) {
        if (IsControlled(net, sequence[i])) continue;
        for (int p : newParents[i]) {
            if (std::find(sequence.begin(), sequence.end(), p) == sequence.end() || !IsControlled(net, p)) continue;
            return "its child '" + std::string(net.GetNode(p)->GetId()) +
                   "' holds a controlled value and would become a parent of its child '" +
                   net.GetNode(sequence[i])->GetId() + "', whose new table would read the control as an observation";
        }
    }
    return {};
}

}  // namespace

int QUV_network::AddMissingParents(int node, const QUV_intArray& handles) {
    const QUV_node* n = GetNode(node);
    if (!n) return -2;
    for (int h : handles) {
        if (n->GetParents().FindPosition(h) >= 0) continue;
        const int status = AddArc(h, node, QUV_ORDINARY_ARC);
        if (status != 0) return status;
    }
    return 0;
}

int QUV_network::CalcNewCpt(int node, const QUV_intArray& parents, int summed, const std::vector<int>& before,
                            QUV_doubleMatrix& out, QUV_progress* progress, int updatesDone, int updatesRequired) {
    QUV_node* n = GetNode(node);
    if (!n) return -2;
    const int k = n->GetDefinition()->GetNumberOfOutcomes();
    out.Clear();
    QUV_intArray dims;
    for (int p : parents) dims.Add(GetNode(p)->GetDefinition()->GetNumberOfOutcomes());
    out.AddDimensions(dims);
    out.AddDimension(k);
    ClearAllTargets();
    SetTarget(node, true);
    const int rows = out.GetSize() / k;
    if (progress) {
        const std::string text = "Total updates required: " + std::to_string(updatesRequired) + ", now running " +
                                 std::to_string(rows) + " for " + n->GetId();
        if (!progress->Tick(text.c_str(), -1.0)) return -99;
    }
    // Only evidence changes from one update to the next: the tables are read once for all of them.
    const InferenceTables tables(*this);
    QUV_intArray coords;
    for (int r = 0; r < rows; ++r) {
        out.IndexToCoordinates(r * k, coords);
        ClearAllEvidence();
        for (int i = 0; i < parents.GetSize(); ++i) {
            QUV_node* p = GetNode(parents[i]);
            const int s = p->GetValue()->SetEvidence(coords[i]);
            if (s == 0) continue;
            std::string text = std::string("CalcNewCpt failed for node ") + n->GetId() +
                               ": could not set evidence on parent node " + p->GetId() + " to " +
                               OutcomeId(p, coords[i]);
            if (i > 0) {
                text += ". Evidence already set in parent nodes: ";
                for (int j = 0; j < i; ++j) {
                    const QUV_node* q = GetNode(parents[j]);
                    if (j > 0) text += ", ";
                    text += std::string(q->GetId()) + "=" + OutcomeId(q, coords[j]);
                }
            }
            logger_->Log(s, text.c_str());
            return s;
        }
        if (progress && !progress->Tick(nullptr, updatesDone * 100.0 / updatesRequired)) return -99;
        ++updatesDone;
        const int status = UpdateBeliefs();
        double* row = out.GetData() + static_cast<size_t>(r) * k;
        if (status != 0) {
            // A configuration of probability zero never occurs, so any row keeps the joint, but a
            // control on the parents reads it: it is the one the tables give. Only a failure under
            // possible evidence ends the operation. The probability of evidence tells, where it applies;
            // elsewhere (decisions, utilities, equation nodes) an update that found the configuration
            // impossible (-43) says so itself.
            if (ConfigurationCannotHappen(*this, status)) {
                if (!RowFromTables(*this, node, parents, coords, summed, before, row, k)) {
                    for (int x = 0; x < k; ++x) row[x] = 1.0 / k;
                }
                continue;
            }
            std::string text = std::string("Node '") + GetNode(summed)->GetId() +
                               "' cannot be marginalized: the update that gives the row of its child '" + n->GetId() +
                               "' for ";
            for (int i = 0; i < parents.GetSize(); ++i) {
                const QUV_node* q = GetNode(parents[i]);
                text += std::string(i > 0 ? ", " : "") + q->GetId() + "=" + OutcomeId(q, coords[i]);
            }
            if (parents.GetSize() == 0) text += "no parents";
            text += " failed";
            logger_->Log(status, text.c_str());
            return status;
        }
        const QUV_doubleMatrix* beliefs = n->GetValue()->GetMatrix();
        for (int x = 0; x < k; ++x) row[x] = beliefs->ValueAt(x);
    }
    ClearAllTargets();
    ClearAllEvidence();
    return 0;
}

int QUV_network::MarginalizeNode(int handle, QUV_progress* progress) {
    QUV_node* z = GetNode(handle);
    if (!z) return -2;
    // Summing out needs a distribution over the node, and every child must take a probability table
    // afterwards: a decision or utility on either side would change its meaning, not be marginalized.
    if (const char* kind = KindWithoutDistribution(z)) {
        const std::string text = std::string("Node '") + z->GetId() + "' is " + kind +
                                 ": it has no probability distribution to marginalize";
        return logger_->Log(-51, text.c_str());
    }
    for (int c : z->GetChildren()) {
        if (const char* kind = KindWithoutDistribution(GetNode(c))) {
            const std::string text = std::string("Node '") + z->GetId() + "' cannot be marginalized: its child '" +
                                     GetNode(c)->GetId() + "' is " + kind +
                                     " and cannot take a probability table";
            return logger_->Log(-51, text.c_str());
        }
    }
    const std::string refusal = std::string("Node '") + z->GetId() + "' cannot be marginalized: ";
    if (progress && !progress->Tick("Sequencing...", -1.0)) return -99;
    // Controlled children are sequenced last, so that the others' new tables do not read them.
    std::vector<int> children(z->GetChildren().begin(), z->GetChildren().end());
    std::stable_partition(children.begin(), children.end(), [&](int c) { return !IsControlled(*this, c); });
    QUV_dagCopy dag(*this);
    std::vector<int> sequence;
    std::vector<char> placed(children.size(), 0);
    while (sequence.size() < children.size()) {
        bool appended = false;
        for (size_t i = 0; i < children.size() && !appended; ++i) {
            if (placed[i]) continue;
            const std::vector<int> savedZ = dag.Parents(handle), savedC = dag.Parents(children[i]);
            if (dag.TryReverseArc(handle, children[i])) {
                placed[i] = 1;
                sequence.push_back(children[i]);
                appended = true;
            } else {
                dag.Parents(handle) = savedZ;
                dag.Parents(children[i]) = savedC;
            }
        }
        if (!appended) return -11;
    }
    // Each child gets a probability table over its new parents: every one of them, and the child, must
    // have outcomes (an outcome count call answers a status, -51, for a kind without them, which must
    // not be taken for a count), and the table must fit.
    std::vector<QUV_intArray> newParents(sequence.size());
    int64_t required = 0;
    for (size_t i = 0; i < sequence.size(); ++i) {
        const QUV_node* child = GetNode(sequence[i]);
        const int k = child->GetDefinition()->GetNumberOfOutcomes();
        if (k < 1) {
            const std::string text = refusal + "its child '" + child->GetId() + "', a node of kind " +
                                     QUV_kindName(child->GetDefinition()->GetType()) +
                                     ", has no outcomes to take a probability table over";
            return logger_->Log(-51, text.c_str());
        }
        int64_t rows = 1;
        for (int p : dag.Parents(sequence[i])) {
            newParents[i].Add(p);
            const QUV_node* parent = GetNode(p);
            const int count = parent->GetDefinition()->GetNumberOfOutcomes();
            if (count < 1) {
                const std::string text = refusal + "the new table of its child '" + child->GetId() +
                                         "' would be over '" + parent->GetId() + "', a node of kind " +
                                         QUV_kindName(parent->GetDefinition()->GetType()) + ", which has no outcomes";
                return logger_->Log(-51, text.c_str());
            }
            rows = QUV_multiplyEntries(rows, count);
        }
        std::string why;
        if (QUV_checkNodeTable(child->GetId(), QUV_multiplyEntries(rows, k), 1.0, why) != 0) {
            return logger_->Log(-42, (refusal + why).c_str());
        }
        required = std::min<int64_t>(required + rows, INT_MAX);
    }
    if (const std::string why = RefuseKindsAfterMarginalizing(*this, sequence, newParents); !why.empty()) {
        return logger_->Log(-51, (refusal + why).c_str());
    }
    if (const std::string why = RefusePlateAfterMarginalizing(*this, handle, sequence, newParents); !why.empty()) {
        return logger_->Log(-51, (refusal + why).c_str());
    }
    if (const std::string why = RefuseControlledAfterMarginalizing(*this, sequence, newParents); !why.empty()) {
        return logger_->Log(-2, (refusal + why).c_str());
    }

    // The belief updates that give the new tables change the network too (an influence diagram gains
    // the arcs of an assumed decision order), so a failure at any later step puts back the network as
    // it was before them, and the scope then closes without an update of its own.
    QUV_network backup(*this);
    ChangeScope scope(*this, true);
    auto fail = [&](int code, const char* message) {
        const QUV_logger log = *logger_;
        Copy(backup, 0);
        *logger_ = log;
        if (message) logger_->Log(code, message);
        scope.SetUpdate(false);
        return code;
    };
    ClearOwnEvidence(*this, handle);
    std::vector<QUV_doubleMatrix> tables(sequence.size());
    int status = 0;
    {
        QUV_evidenceKeeper keeper(*this, false);
        RelevanceSuspender relevance(*this);
        int done = 0;
        for (size_t i = 0; i < sequence.size() && status == 0; ++i) {
            const std::vector<int> before(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(i));
            status = CalcNewCpt(sequence[i], newParents[i], handle, before, tables[i], progress, done,
                                static_cast<int>(required));
            done += tables[i].GetSize() / std::max(1, GetNode(sequence[i])->GetDefinition()->GetNumberOfOutcomes());
        }
    }
    if (status != 0) return fail(status, nullptr);

    // Every table is known; a step that fails now puts the whole network back as it was.
    for (size_t i = 0; i < sequence.size(); ++i) {
        const int c = sequence[i];
        if ((status = DeleteArc(handle, c, QUV_ORDINARY_ARC)) != 0) {
            return fail(status, "Error in DeleteArc called from MarginalizeNode.");
        }
        // The kind changes before the new parents come: a logic child's parents are of its own kind,
        // which a probability table cannot take until they have become tables themselves.
        if (GetNode(c)->GetDefinition()->GetType() != QUV_TYPE_CPT && (status = GetNode(c)->ChangeType(QUV_TYPE_CPT)) != 0) {
            return fail(status, "Error in ChangeType called from MarginalizeNode.");
        }
        if ((status = AddMissingParents(c, newParents[i])) != 0) {
            return fail(status, "Error in AddArc called from MarginalizeNode.");
        }
        if ((status = GetNode(c)->GetDefinition()->SetDefinition(tables[i])) != 0) return fail(status, nullptr);
    }
    status = DeleteNode(handle);
    if (status != 0) return fail(status, nullptr);
    return 0;
}
