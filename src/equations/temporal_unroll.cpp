// Unrolling a dynamic network into a static one (one copy of every plate node per slice) and temporal
// belief updating, which solves the unrolled network and writes one row per slice back.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/memory_capacity.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "equations/equation_patcher.h"
#include "equations/temporal_network.h"
#include "inference/join_tree_storage.h"

namespace {

constexpr int kUnrollFailed = -2;

std::string PlateNodes(int count) { return std::to_string(count) + (count == 1 ? " plate node" : " plate nodes"); }

// The parameters of source become target's; false when the target's table has another shape (the copy
// would silently keep the target's own parameters).
bool CopyParameters(const QUV_nodeDef& source, QUV_nodeDef& target) {
    const QUV_doubleMatrix* from = source.GetParameters();
    const QUV_doubleMatrix* to = target.GetParameters();
    if (from != nullptr && (to == nullptr || !from->HasSameDimensions(*to))) return false;
    QUV_copyNodeParameters(source, target);
    return true;
}

std::string IdOf(const QUV_network& net, int handle) {
    const QUV_node* node = net.GetNode(handle);
    return node ? node->GetId() : std::to_string(handle);
}

int Refuse(QUV_network& net, const std::string& message) { return net.GetLogger().Log(kUnrollFailed, message.c_str()); }

// The identifier of a node's copy in a slice: the node's, "_" and the slice number.
void AppendSliceId(std::string& id, const char* nodeId, int slice) {
    char digits[16];
    id.assign(nodeId);
    id += '_';
    id.append(digits, std::to_chars(digits, digits + sizeof digits, slice).ptr);
}

// The value of a node outside the plate, solved in the unrolled influence diagram u, for the network
// net: it keeps the indexing parents that lie outside the plate too (the same handles in both), and
// takes the first outcome of each slice copy, which has no node in net, as a plate node's rows take
// the first configuration of theirs.
void CopyOutsideValue(const QUV_nodeVal& from, QUV_nodeVal& to, const QUV_network& net, const QUV_network& u) {
    const QUV_doubleMatrix& table = *from.GetMatrix();
    const QUV_intArray& parents = from.GetIndexingParents();
    if (parents.GetSize() == 0 || table.GetNumberOfDimensions() != parents.GetSize() + 1) {
        *to.GetMatrixForEdit() = table;
        return;
    }
    QUV_intArray positions, kept;
    for (int p : parents) {
        const bool outside = net.IsValidHandle(p) && net.GetTemporalType(p) != QUV_PLATE &&
                             net.GetNode(p)->GetDefinition()->GetNumberOfStates() ==
                                 u.GetNode(p)->GetDefinition()->GetNumberOfStates();
        positions.Add(outside ? -1 : 0);
        if (outside) kept.Add(p);
    }
    positions.Add(-1);
    QUV_doubleMatrix values;
    if (table.ExtractSubMatrix(positions, values) != 0) return;
    QUV_doubleMatrix* own = to.GetMatrixForEdit();
    own->Clear();
    own->AddDimension(table.GetDimensionSize(table.GetNumberOfDimensions() - 1));
    to.ClearIndexingParents();
    for (int p : kept) to.AddIndexingParent(p);
    if (own->HasSameDimensions(values)) *own = values;
}

// Enters a source value's slice-0 evidence into the unrolled node through the value's own setters,
// which shape the node's table for it; propagated evidence is derived again afterwards. A controlled
// value stays an intervention.
int EnterEvidence(const QUV_nodeVal& from, QUV_nodeVal& to) {
    if (from.IsControlled()) {
        auto* beliefs = dynamic_cast<QUV_beliefVector*>(&to);
        if (beliefs) return beliefs->SetControlledValue(from.GetEvidence());
    }
    if (from.IsFlagSet(QUV_VALUE_VIRTUAL)) {
        std::vector<double> likelihoods;
        if (from.GetVirtualEvidence(likelihoods) == 0) return to.SetVirtualEvidence(likelihoods);
        return 0;
    }
    if (!from.IsFlagSet(QUV_VALUE_EVIDENCE)) return 0;
    double x = 0.0;
    if (from.GetContEvidence(x) == 0) return to.SetContEvidence(x);
    return to.SetEvidence(from.GetEvidence());
}

}  // namespace

int QUV_temporalNetwork::Unroll(QUV_network& unrolled, std::vector<int>& mapping) {
    int slice = 0;
    try {
        return UnrollInto(unrolled, mapping, slice);
    } catch (const std::bad_alloc&) {
        // What was built goes before the message is made, so that the figures it gives are the
        // process's after the failure.
        unrolled.Clear();
        std::vector<int>().swap(mapping);
        return LogExhausted("unrolling", slice);
    }
}

int QUV_temporalNetwork::LogExhausted(const char* doing, int slice) const {
    int plates = 0;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) plates += net_->GetTemporalType(h) == QUV_PLATE;
    std::string text = "ERROR: memory ran out while " + std::string(doing) + " " + std::to_string(sliceCount_) +
                       " slices of " + PlateNodes(plates);
    if (slice > 0) text += " (at slice " + std::to_string(slice) + ")";
    text += ": " + QUV_describeMemoryUse();
    return net_->GetLogger().Log(-42, text.c_str());
}

int QUV_temporalNetwork::UnrollInto(QUV_network& unrolled, std::vector<int>& mapping, int& slice) {
    const int slices = sliceCount_;
    std::vector<int> plates;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        if (net_->GetTemporalType(h) == QUV_PLATE) plates.push_back(h);
    }
    const int plateCount = static_cast<int>(plates.size());
    // Every slice after the first copies every plate node with its table: slices that certainly
    // cannot fit, or whose copies no handle can number, are refused before the first copy is made.
    if (slices > 1 && plateCount > 0) {
        if (const int refused = RefuseSlicesBeyondMemory(kSliceBytes, ""); refused != 0) return refused;
        if (static_cast<double>(plateCount) * slices + net_->GetSlotCount() > INT32_MAX) {
            const std::string what =
                std::to_string(slices) + " slices of " + PlateNodes(plateCount);
            return net_->GetLogger().Log(-42, (what + " would need more node handles than a network has").c_str());
        }
    }
    mapping.assign(static_cast<size_t>(plateCount) * slices, 0);
    for (int i = 0; i < plateCount; ++i) mapping[i] = plates[i];

    QUV_network& u = unrolled;
    u.Copy(*net_, QUV_COPY_NO_TEMPORAL | QUV_COPY_NO_CALLBACK);
    u.GetLogger().Clear();
    u.GetLogger().SetRedirectLogger(net_->GetLogger());
    u.SetOptionBits(QUV_OPTION_AUTO_UPDATE, false);
    u.SetRelevance(false);
    u.InvalidateAllValues();
    // Built as a whole like a network being read: no definition change needs to invalidate anything,
    // and the identifiers of the copies are checked here, once each.
    struct Building {
        QUV_network& net;
        explicit Building(QUV_network& n) : net(n) { net.SetLoadingFlags(QUV_LOADING_READING | QUV_LOADING_IDS_VALID); }
        ~Building() { net.SetLoadingFlags(0); }
    } building(u);

    auto copyIn = [&](int node, int slice) {
        if (net_->GetTemporalType(node) != QUV_PLATE || slice == 0) return node;
        for (int i = 0; i < plateCount; ++i) {
            if (plates[i] == node) return mapping[static_cast<size_t>(slice) * plateCount + i];
        }
        return node;
    };

    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        if (net_->GetTemporalType(h) != QUV_TERMINAL) continue;
        const QUV_intArray& parents = net_->GetNode(h)->GetParents();
        bool platePrent = false;
        for (int p : parents) platePrent = platePrent || net_->GetTemporalType(p) == QUV_PLATE;
        if (!platePrent) continue;
        const QUV_intArray own = u.GetNode(h)->GetParents();
        for (int j = own.GetSize() - 1; j >= 0; --j) u.DeleteArc(own[j], h);
    }
    for (int h : plates) {
        if (auto* eq = dynamic_cast<QUV_equation*>(u.GetNode(h)->GetDefinition())) {
            PatchRemoveSubscripts strip("");
            eq->ApplyPatch(strip);
        }
    }

    // The copies take slots after the source's. In a slot the source left free a copy would come early
    // in the handle order, and so in the topological order, which decides among other things the order
    // assumed between two decisions that no path orders: the network would answer otherwise than the
    // same model read afresh, which has no free slots. (Without free slots new nodes come last anyway.)
    struct AppendingHandles : QUV_handleProvider {
        QUV_network& net;
        int next;
        explicit AppendingHandles(QUV_network& n) : net(n), next(n.GetSlotCount()) {
            if (net.GetNumberOfNodes() < next) net.SetHandleProvider(this);
        }
        ~AppendingHandles() override { net.SetHandleProvider(nullptr); }
        int ChooseHandle(QUV_network&, int, const char*) override { return next++; }
    } appending(u);

    // The parents of a node's copies are the same from the slice of its largest order on: found once
    // for those slices.
    std::vector<std::vector<std::pair<int, int>>> unrolledParents(static_cast<size_t>(plateCount));
    std::vector<int> definitionNodes(static_cast<size_t>(plateCount), -1);
    std::vector<int> settledFrom(static_cast<size_t>(plateCount), 1);
    for (int i = 0; i < plateCount; ++i) settledFrom[i] = std::max(1, GetMaxNodeTemporalOrder(plates[i]));
    std::string id;
    for (int s = 1; s < slices; ++s) {
        slice = s;
        for (int i = 0; i < plateCount; ++i) {
            const QUV_node* source = net_->GetNode(plates[i]);
            AppendSliceId(id, source->GetId(), s);
            const bool clash = u.IdInUse(id.c_str(), -1) != 0;
            const int copy = QUV_addNodeCopy(u, *source->GetDefinition(), clash ? nullptr : id.c_str(), true);
            if (copy < 0) return Refuse(*net_, "Can't add the copy of node '" + std::string(source->GetId()) +
                                                   "' for slice " + std::to_string(s));
            mapping[static_cast<size_t>(s) * plateCount + i] = copy;
            if (u.IsTarget(plates[i]) == 1) u.SetTarget(copy, true);
        }
        for (int i = 0; i < plateCount; ++i) {
            const int x = plates[i];
            const QUV_node* source = net_->GetNode(x);
            const int c = mapping[static_cast<size_t>(s) * plateCount + i];
            QUV_nodeDef* target = u.GetNode(c)->GetDefinition();
            auto copyId = [&] { return std::string(u.GetNode(c)->GetId()); };  // for messages only
            if (target->GetType() == QUV_TYPE_EQUATION) {
                auto* eqCopy = static_cast<QUV_equation*>(target);
                const auto& own = static_cast<const QUV_equation*>(source->GetDefinition())->GetEquation();
                const QUV_equationExpr* chosen = &own;
                std::string index;
                auto stored = equations_.find(x);
                if (stored != equations_.end()) {
                    if (const QUV_equationExpr* e = stored->second.FindEquationForSlice(s)) {
                        chosen = e;
                        const QUV_subscript* sub = static_cast<const QUV_variable*>(e->lhs)->subscript;
                        if (sub) index = sub->indexName;
                    }
                }
                QUV_equationExpr work(*chosen);
                if (!index.empty() && work.ContainsVariable(index)) {
                    work.ReplaceVariablesByConstants({{index, static_cast<double>(s)}});
                }
                PatchSliceEquation slice(s, net_, &u, &mapping, plateCount);
                work.Patch(slice);
                int position = -1;
                std::string message;
                if (eqCopy->SetEquation(work.ToString(), &position, &message) != 0) {
                    return Refuse(*net_, "Can't set the equation of '" + copyId() + "' for slice " +
                                             std::to_string(s) + ": " + message);
                }
                continue;
            }
            std::vector<std::pair<int, int>>& parents = unrolledParents[i];
            int& defNode = definitionNodes[i];
            if (s <= settledFrom[i]) {
                GetUnrolledParents(x, s, parents, defNode);
                if (defNode < 0) {
                    for (int q : u.GetNode(x)->GetParents()) parents.emplace_back(q, 0);
                }
            }
            const QUV_nodeDef* params =
                defNode < 0 ? source->GetDefinition() : definitions_net_.GetNode(defNode)->GetDefinition();
            for (const auto& [q, offset] : parents) {
                const int from = copyIn(q, s - offset);
                const int added = u.AddArc(from, c);
                // Memory that ran out inside the arc is the unrolling's to report.
                if (added == -42) throw std::bad_alloc();
                if (added != 0) {
                    return Refuse(*net_, "Can't add arc from '" + IdOf(u, from) + "' to '" +
                                             copyId() + "' while unrolling");
                }
            }
            if (!CopyParameters(*params, *target)) {
                return Refuse(*net_, "Can't copy the parameters of '" + std::string(source->GetId()) + "' into '" +
                                         copyId() + "' while unrolling");
            }
            if (defNode < 0) {
                const QUV_intArray own = u.GetNode(c)->GetParents();
                for (int j = own.GetSize() - 1; j >= 0; --j) {
                    if (net_->GetTemporalType(own[j]) == QUV_ANCHOR) u.DeleteArc(own[j], c);
                }
            }
        }
    }

    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        if (net_->GetTemporalType(h) != QUV_TERMINAL || u.GetNode(h)->GetParents().GetSize() > 0) continue;
        for (int q : net_->GetNode(h)->GetParents()) {
            const int from = copyIn(q, slices - 1);
            const int added = u.AddArc(from, h);
            if (added == -42) throw std::bad_alloc();
            if (added != 0) {
                return Refuse(*net_, "Can't add arc from '" + IdOf(u, from) + "' to '" +
                                         net_->GetNode(h)->GetId() + "' while unrolling");
            }
        }
        if (!CopyParameters(*net_->GetNode(h)->GetDefinition(), *u.GetNode(h)->GetDefinition())) {
            return Refuse(*net_, "Can't copy the parameters of '" + std::string(net_->GetNode(h)->GetId()) +
                                     "' while unrolling");
        }
    }

    slice = 0;
    u.ClearAllEvidence();
    // Controlled values first: each is refused while a descendant holds other evidence.
    for (const bool controlled : {true, false}) {
        for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
            const QUV_nodeVal& from = *net_->GetNode(h)->GetValue();
            if (from.IsControlled() != controlled) continue;
            if (const int status = EnterEvidence(from, *u.GetNode(h)->GetValue()); status != 0) return status;
        }
    }
    for (const auto& [key, entry] : evidence_) {
        const auto [node, s] = key;
        if (s < 1 || s >= slices) continue;
        QUV_nodeVal* value = u.GetNode(copyIn(node, s))->GetValue();
        int status = 0;
        switch (entry.kind) {
            case QUV_temporalEvidence::kState: status = value->SetEvidence(static_cast<int>(entry.values[0])); break;
            case QUV_temporalEvidence::kContinuous: status = value->SetContEvidence(entry.values[0]); break;
            case QUV_temporalEvidence::kVirtual: status = value->SetVirtualEvidence(entry.values); break;
            default: break;
        }
        // Evidence the unrolled node refuses would otherwise vanish from the answer without a word.
        if (status != 0) {
            net_->GetLogger().LogFormat(status, "Can't set the evidence of '%s' in slice %d",
                                        net_->GetNode(node)->GetId(), s);
            return status;
        }
    }

    // Evidence went in with relevance off, one node at a time walking nothing; the deterministic
    // consequences of all of it are derived once now, slice-0 evidence copied from the source included.
    // The re-derivation covers the whole network from any handle; it is needed only when some node
    // holds evidence.
    if (net_->IsRelevanceOn()) {
        u.SetRelevance(true);
        int observed = u.GetFirstNode();
        while (observed >= 0 && !u.GetNode(observed)->GetValue()->HasEvidence()) observed = u.GetNextNode(observed);
        if (observed >= 0) {
            if (const int status = u.RepropagateEvidence(observed); status != 0) return status;
        }
    }

    const int maxOrder = GetMaxTemporalOrder();
    if (maxOrder > 0 && maxOrder < slices && plateCount > 0) {
        char text[32];
        for (int s = maxOrder; s < slices; ++s) {
            for (int i = 0; i < plateCount; ++i) {
                const int c = mapping[static_cast<size_t>(s) * plateCount + i];
                char* end = std::to_chars(text, text + sizeof text - 1, plates[i]).ptr;
                *end++ = ' ';
                *std::to_chars(end, text + sizeof text - 1, s).ptr = '\0';
                u.GetNode(c)->GetHeader().GetUserProperties().AddProperty("QUV_PLATE_NODE", text);
            }
        }
    }
    return 0;
}

int QUV_temporalNetwork::RefuseSlicesBeyondMemory(const SliceCost& cost, const char* doing) const {
    double perSlice = 0.0;
    int plates = 0;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        if (net_->GetTemporalType(h) != QUV_PLATE) continue;
        ++plates;
        // The largest table a copy of the node can take: its own or one of its temporal definitions'.
        const QUV_doubleMatrix* table = net_->GetNode(h)->GetDefinition()->GetParameters();
        double cells = table ? static_cast<double>(table->GetSize()) : 0.0;
        for (auto it = definitions_.lower_bound({h, 0}); it != definitions_.end() && it->first.first == h; ++it) {
            const QUV_doubleMatrix* ordered = definitions_net_.GetNode(it->second)->GetDefinition()->GetParameters();
            if (ordered) cells = std::max(cells, static_cast<double>(ordered->GetSize()));
        }
        perSlice += cost.perCopy + cost.perEntry * cells;
    }
    const double bytes = perSlice * std::max(sliceCount_ - 1, 0);
    if (QUV_checkMemoryFor(bytes, std::string()) == 0) return 0;
    const std::string what = doing + std::to_string(sliceCount_) + " slices of " + PlateNodes(plates);
    std::string why;
    if (QUV_checkMemoryFor(bytes, what, &why) == 0) return 0;
    return net_->GetLogger().Log(-42, why.c_str());
}

int QUV_temporalNetwork::UpdateBeliefs() {
    try {
        return UpdateUnrolled();
    } catch (const std::bad_alloc&) {
        // The unrolled network went with the stack: the figures are the process's without it.
        return LogExhausted("updating", 0);
    }
}

int QUV_temporalNetwork::UpdateUnrolled() {
    // Refused at once where not even the unrolled network can fit, before the first copy is made.
    if (const int refused = RefuseSlicesBeyondMemory(kSliceBytes, "Updating "); refused != 0) return refused;
    QUV_network u;
    std::vector<int> mapping;
    if (const int status = Unroll(u, mapping); status != 0) return status;
    u.AdoptJoinTreeStorage(std::move(unrolledStorage_));
    const int updated = u.UpdateBeliefs();
    // Kept for the next update while it is small; a large unrolled network's records (a few kilobytes
    // a clique) would hold that much memory between updates, beside the network itself.
    if (u.GetNumberOfNodes() <= kKeptStorageNodes) unrolledStorage_ = u.ReleaseJoinTreeStorage();
    if (updated != 0) return updated;
    const int slices = sliceCount_;
    const int plateCount = slices > 0 ? static_cast<int>(mapping.size()) / slices : 0;
    std::vector<QUV_nodeVal*> slicedValues;
    slicedValues.reserve(static_cast<size_t>(slices));
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        QUV_node* node = net_->GetNode(h);
        QUV_nodeVal* value = node->GetValue();
        const bool isEquation = node->GetDefinition()->GetType() == QUV_TYPE_EQUATION;
        if (node->GetTemporalType() != QUV_PLATE) {
            QUV_nodeVal* w = u.GetNode(h)->GetValue();
            if (!w->IsValid()) {
                value->ClearFlag(QUV_VALUE_VALID);
                continue;
            }
            if (isEquation) {
                auto& v = static_cast<QUV_equationEvaluation&>(*value);
                auto& we = static_cast<QUV_equationEvaluation&>(*w);
                if (we.GetMatrix()->GetNumberOfDimensions() == 0) {
                    if (we.GetSamples().empty() || we.GetSamples()[0].empty()) {
                        double x = 0.0;
                        we.GetDeterministicValue(x);
                        v.SetConstantValue(x);
                    } else {
                        v.ReserveSamples(0, 1);
                        v.SwapSampleVectorWith(we, 0);
                        v.CommitSamples();
                    }
                } else {
                    v.ClearSamples();
                    *v.GetMatrixForEdit() = *we.GetMatrix();
                }
            } else {
                CopyOutsideValue(*w, *value, *net_, u);
            }
            value->SetFlag(QUV_VALUE_VALID);
            continue;
        }
        int i = 0;
        while (i < plateCount && mapping[i] != h) ++i;
        std::vector<QUV_nodeVal*>& copies = slicedValues;
        copies.clear();
        bool allValid = true;
        for (int s = 0; s < slices; ++s) {
            QUV_nodeVal* w = u.GetNode(mapping[static_cast<size_t>(s) * plateCount + i])->GetValue();
            allValid = allValid && w->IsValid();
            copies.push_back(w);
        }
        if (!allValid) {
            value->ClearFlag(QUV_VALUE_VALID);
            continue;
        }
        if (isEquation) {
            auto& v = static_cast<QUV_equationEvaluation&>(*value);
            v.ClearSamples();
            bool discretized = false;
            for (QUV_nodeVal* w : copies) discretized = discretized || w->GetMatrix()->GetNumberOfDimensions() > 0;
            if (!discretized) {
                v.ReserveSamples(0, slices);
                for (int s = 0; s < slices; ++s) {
                    auto& we = static_cast<QUV_equationEvaluation&>(*copies[s]);
                    if (!we.GetSamples().empty() && !we.GetSamples()[0].empty()) {
                        v.SwapSampleVectorWith(we, s);
                    } else {
                        double x = 0.0;
                        if (we.GetDeterministicValue(x) != 0) x = 0.0;
                        v.GetSamples()[s].assign(1, x);
                    }
                }
                v.CommitSamples();
                continue;
            }
            const auto* def = static_cast<const QUV_equation*>(node->GetDefinition());
            const int states = static_cast<int>(def->GetDiscIntervals().size());
            QUV_doubleMatrix table;
            table.AddDimension(slices);
            table.AddDimension(states);
            table.FillWith(0.0);
            for (int s = 0; s < slices; ++s) {
                auto& we = static_cast<QUV_equationEvaluation&>(*copies[s]);
                double x = 0.0;
                if (we.GetDeterministicValue(x) == 0) {
                    const int k = def->ValueToInterval(x);
                    if (k >= 0 && k < states) table.GetData()[static_cast<size_t>(s) * states + k] = 1.0;
                } else if (we.GetMatrix()->GetSize() >= states) {
                    const double* row = we.GetMatrix()->GetData();
                    for (int k = 0; k < states; ++k) table.GetData()[static_cast<size_t>(s) * states + k] = row[k];
                }
            }
            *v.GetMatrixForEdit() = table;
            v.SetFlag(QUV_VALUE_VALID);
            continue;
        }
        const int outcomes = copies[0]->GetMatrix()->GetSize() > 0 ? copies[0]->GetMatrix()->GetDimensionSize(
                                                                        copies[0]->GetMatrix()->GetNumberOfDimensions() - 1)
                                                                  : 0;
        QUV_doubleMatrix table;
        table.AddDimension(slices);
        table.AddDimension(outcomes);
        for (int s = 0; s < slices; ++s) {
            const QUV_doubleMatrix* row = copies[s]->GetMatrix();
            table.CopyValueRange(*row, 0, s * outcomes, outcomes);
        }
        *value->GetMatrixForEdit() = std::move(table);
        value->SetFlag(QUV_VALUE_VALID);
    }
    return 0;
}
