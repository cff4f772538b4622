/*
 * Keeps the delayed arcs between plate nodes, the definitions or equations those arcs give their
 * children, and the evidence entered per slice. A table child gets one definition node per order
 * in definitions_net_. Its parents are proxies of the real nodes: the undelayed ones first, then
 * those of each order up to its own. Equation children keep their delayed references in equations_
 * instead. Arc calls edit these parent lists and then prune what is left without a use, while the
 * hooks repeat on the mirrors what happens to the real nodes and arcs. maxOrder_ caches the
 * largest order, with -1 for unknown.
 */
#include "equations/temporal_network.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/node.h"
#include "core/outcome_edits.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "equations/equation_patcher.h"
#include "inference/join_tree_storage.h"

namespace {

// The kinds whose temporal definitions the files hold (equations keep temporal equations instead).
bool HoldsTemporalDefinitions(int type) {
    return type == QUV_TYPE_CPT || type == QUV_TYPE_TRUTHTABLE || type == QUV_TYPE_NOISY_MAX ||
           type == QUV_TYPE_NOISY_ADDER || type == QUV_TYPE_DEMORGAN;
}

// Results of refused calls: kBadArgument for a bad handle, order or temporal type of a node and
// for something absent, kBadValue for a temporal type or slice count out of range, kWrongKind
// where the kind of the node rules the call out.
constexpr int kBadArgument = -2;
constexpr int kBadValue = -4;
constexpr int kWrongKind = -51;

// Parents of these two types take the leading, undelayed positions of a temporal definition. An
// anchor parent has no place there, so positions in a definition and in the real node's parent
// list differ as soon as an anchor comes first.
bool IsBaseType(int temporalType) { return temporalType == QUV_PLATE || temporalType == QUV_CONTEMPORAL; }

}  // namespace

// ---- Construction ----

QUV_temporalNetwork::QUV_temporalNetwork(QUV_network* net) : net_(net) {}

// Everything but the network pointer is taken over from the other object, and the maps are keyed
// by node handles, so the new network must use the same handles for the same nodes. The mirror
// handles stay valid because definitions_net_ is copied along with the maps that name them.
QUV_temporalNetwork::QUV_temporalNetwork(QUV_network* net, const QUV_temporalNetwork& other)
    : net_(net),
      definitions_net_(other.definitions_net_),
      mirrorOf_(other.mirrorOf_),
      proxies_(other.proxies_),
      definitions_(other.definitions_),
      equations_(other.equations_),
      evidence_(other.evidence_),
      sliceCount_(other.sliceCount_),
      maxOrder_(other.maxOrder_),
      plate_{other.plate_[0], other.plate_[1], other.plate_[2], other.plate_[3]},
      leftWidth_(other.leftWidth_),
      rightWidth_(other.rightWidth_) {}

QUV_temporalNetwork::~QUV_temporalNetwork() = default;

// ---- Small helpers ----

bool QUV_temporalNetwork::IsLivePlate(int node) const { return net_->GetTemporalType(node) == QUV_PLATE; }

// False also for a handle without a node, so such a handle takes the table path of the callers,
// where the maps hold nothing for it.
bool QUV_temporalNetwork::IsEquationNode(int node) const {
    const QUV_node* n = net_->GetNode(node);
    return n && n->GetDefinition()->GetType() == QUV_TYPE_EQUATION;
}

// The number of leading positions that undelayed parents take in each temporal definition of the
// node. It is read from the real network as it stands at the call, which matters in hooks that run
// while an arc is being added or removed.
int QUV_temporalNetwork::BaseCount(int node) const {
    const QUV_node* n = net_->GetNode(node);
    if (!n) return 0;
    int count = 0;
    for (int p : n->GetParents()) {
        if (IsBaseType(net_->GetTemporalType(p))) ++count;
    }
    return count;
}

// Each definition repeats the parents of the next lower order and appends its own, so its own
// start where the lower one ends. With one base parent b, order 1 as [b, p] and order 2 as [b, p,
// q], the result is 1 for order 1 and 2 for order 2. The order asked for need not exist.
int QUV_temporalNetwork::FirstTemporalPosition(int node, int order) const {
    auto it = definitions_.lower_bound({node, order});
    if (it != definitions_.begin()) {
        auto lower = std::prev(it);
        if (lower->first.first == node) {
            // The entry before the lower bound may belong to another node, hence the test of the
            // key above; without it that node's parent count would be taken.
            const QUV_node* d = definitions_net_.GetNode(lower->second);
            return d ? d->GetParents().GetSize() : 0;
        }
    }
    return BaseCount(node);
}

// The keys sort by node and then order, so the handles come out by ascending order. The list is a
// copy, which lets callers erase from definitions_ while they go through it.
void QUV_temporalNetwork::DefinitionNodesOf(int node, std::vector<int>& out) const {
    out.clear();
    for (auto it = definitions_.lower_bound({node, 0}); it != definitions_.end() && it->first.first == node; ++it) {
        out.push_back(it->second);
    }
}

// The set sorts by real node and then proxy, and -1 lies below each handle, so the scan starts at
// the node's first proxy.
void QUV_temporalNetwork::ProxiesOf(int node, std::vector<int>& out) const {
    out.clear();
    for (auto it = proxies_.lower_bound({node, -1}); it != proxies_.end() && it->first == node; ++it) {
        out.push_back(it->second);
    }
}

// Proxies come first, then definition nodes. Both carry the node's kind and outcomes, so a change
// of either on the real node has to reach the whole list.
std::vector<int> QUV_temporalNetwork::MirrorsOf(int node) const {
    std::vector<int> mirrors;
    ProxiesOf(node, mirrors);
    std::vector<int> defs;
    DefinitionNodesOf(node, defs);
    mirrors.insert(mirrors.end(), defs.begin(), defs.end());
    return mirrors;
}

bool QUV_temporalNetwork::IsProxyOf(int proxy, int realNode) const { return proxies_.count({realNode, proxy}) > 0; }

// Adds a node of the source's kind with its outcomes, or its bounds and intervals for an equation,
// and returns the handle or the negative result of AddNode. Neither arcs nor parameters are
// copied: callers add the arcs first and then copy the parameters, because the size of a table
// depends on its parents.
int QUV_addNodeCopy(QUV_network& target, const QUV_nodeDef& source, const char* id, bool copyIds) {
    const int handle = target.AddNode(source.GetType(), id);
    if (handle < 0) return handle;
    QUV_nodeDef* def = target.GetNode(handle)->GetDefinition();
    if (source.GetNumberOfOutcomes() >= 2) {
        if (copyIds && source.GetOutcomeIds() != nullptr) {
            def->SetNumberOfOutcomes(*source.GetOutcomeIds());
            const auto* sourceDisc = dynamic_cast<const QUV_discDef*>(&source);
            // Intervals and point values go over together with the outcome ids, so a copy made
            // with copyIds false gets the number of outcomes and nothing more about them.
            auto* disc = sourceDisc && (sourceDisc->HasIntervals() || sourceDisc->HasPointValues())
                             ? dynamic_cast<QUV_discDef*>(def)
                             : nullptr;
            if (disc) {
                // A source with both intervals and point values passes on its intervals.
                if (sourceDisc->HasIntervals()) {
                    QUV_doubleArray bounds;
                    sourceDisc->GetIntervalsArray(bounds);
                    disc->SetIntervalsArray(bounds, false);
                } else if (sourceDisc->HasPointValues()) {
                    QUV_doubleArray values;
                    sourceDisc->GetPointValuesArray(values);
                    disc->SetPointValuesArray(values);
                }
            }
        } else if (def->GetNumberOfOutcomes() != source.GetNumberOfOutcomes()) {
            def->SetNumberOfOutcomes(source.GetNumberOfOutcomes());
        }
    } else if (const auto* eq = dynamic_cast<const QUV_equation*>(&source)) {
        // Reached by sources with fewer than two outcomes. The bounds are set before the
        // intervals, which are handed over with the same bounds.
        auto* copy = dynamic_cast<QUV_equation*>(def);
        if (copy) {
            copy->SetBounds(eq->GetLowerBound(), eq->GetUpperBound());
            if (eq->HasIntervals()) copy->SetDiscIntervals(eq->GetDiscIntervals(), eq->GetLowerBound(), eq->GetUpperBound());
        }
    }
    return handle;
}

// Makes an unnamed copy of the node and notes whose mirror it is. Each mirror needs its entry in
// mirrorOf_, since GetTemporalParents and GetUnrolledParents translate handles with at(), which
// throws on a missing one. The node must exist.
int QUV_temporalNetwork::MakeMirror(int realNode) {
    const QUV_node* real = net_->GetNode(realNode);
    const int mirror = QUV_addNodeCopy(definitions_net_, *real->GetDefinition(), nullptr, false);
    if (mirror >= 0) mirrorOf_[mirror] = realNode;
    return mirror;
}

// A proxy is a mirror that acts as a parent; its entry in proxies_ is what tells it from a
// definition node.
int QUV_temporalNetwork::NewProxy(int realNode) {
    const int proxy = MakeMirror(realNode);
    if (proxy >= 0) proxies_.insert({realNode, proxy});
    return proxy;
}

// Forgets the mirror in mirrorOf_ and proxies_ but leaves definitions_ alone, so whoever deletes a
// definition node must also erase its key there. For a definition node the erasure from proxies_
// finds nothing and does no harm.
void QUV_temporalNetwork::DeleteMirror(int mirror) {
    definitions_net_.DeleteNode(mirror);
    auto it = mirrorOf_.find(mirror);
    if (it != mirrorOf_.end()) {
        proxies_.erase({it->second, mirror});
        mirrorOf_.erase(it);
    }
}

// ---- Temporal definitions ----

int QUV_temporalNetwork::RestoreTemporalOrder(int node, int order) {
    // An order can be restored only above an existing lower order of the same node. It then starts
    // with exactly the parents of that lower order and none of its own, which pruning accepts as
    // long as some delayed parent is inherited. With no lower order it would hold base parents
    // alone and be pruned.
    if (order < 1 || !IsLivePlate(node) || IsEquationNode(node)) return -2;
    const auto next = definitions_.lower_bound({node, order});
    if (next == definitions_.begin() || std::prev(next)->first.first != node) return -2;
    const int defNode = EnsureTemporalDefinition(node, order);
    if (defNode < 0) return defNode;
    maxOrder_ = -1;
    return 0;
}

// Returns the definition node of the order, making it when absent. A new one copies the next lower
// order or, when there is none, the real node without its anchor parents. It has no delayed parent
// of its own yet; AddTemporalArc adds that afterwards.
int QUV_temporalNetwork::EnsureTemporalDefinition(int node, int order) {
    auto found = definitions_.find({node, order});
    if (found != definitions_.end()) return found->second;
    const int defNode = MakeMirror(node);
    if (defNode < 0) return defNode;
    // The key goes in before any parent is added, so that the entry just before it shows whether
    // the node has a lower order.
    auto inserted = definitions_.insert({{node, order}, defNode}).first;
    QUV_nodeDef& target = *definitions_net_.GetNode(defNode)->GetDefinition();
    if (inserted != definitions_.begin()) {
        auto lower = std::prev(inserted);
        if (lower->first.first == node) {
            // A new order starts as the next lower one, sharing its proxies.
            const QUV_node* lowerNode = definitions_net_.GetNode(lower->second);
            const QUV_intArray parents = lowerNode->GetParents();
            for (int p : parents) definitions_net_.AddArc(p, defNode);
            // The arcs above have given the target the same parents in the same order, so the
            // parameters fit without rearranging.
            QUV_copyNodeParameters(*lowerNode->GetDefinition(), target);
            return defNode;
        }
    }
    const QUV_node* real = net_->GetNode(node);
    const QUV_intArray parents = real->GetParents();
    bool anchorSeen = false;
    for (int p : parents) {
        if (!IsBaseType(net_->GetTemporalType(p))) {
            anchorSeen = true;
            continue;
        }
        std::vector<int> proxies;
        ProxiesOf(p, proxies);
        // The definition has no parents yet and the real parents differ from one another, so the
        // first proxy of each is free to use.
        const int proxy = proxies.empty() ? NewProxy(p) : proxies.front();
        definitions_net_.AddArc(proxy, defNode);
    }
    // Without anchors the definition has the same parents in the same order as the real node, and
    // the parameters can go over directly.
    if (!anchorSeen) {
        QUV_copyNodeParameters(*real->GetDefinition(), target);
        return defNode;
    }
    // The anchor parents leave the table through the kind's own parent deletion, as on a real node.
    QUV_network scratch;
    const int copy = QUV_addNodeCopy(scratch, *real->GetDefinition(), nullptr, false);
    std::vector<int> parentCopies;
    for (int p : parents) {
        const int pc = QUV_addNodeCopy(scratch, *net_->GetNode(p)->GetDefinition(), nullptr, false);
        parentCopies.push_back(pc);
        scratch.AddArc(pc, copy);
    }
    QUV_copyNodeParameters(*real->GetDefinition(), *scratch.GetNode(copy)->GetDefinition());
    for (size_t i = 0; i < parentCopies.size(); ++i) {
        // Parent types are looked up by the position in the real list, which parentCopies follows.
        // For parents [a, b] with a an anchor, the scratch table starts over both and ends over b
        // alone, which is the parent list the target was given.
        if (!IsBaseType(net_->GetTemporalType(parents[static_cast<int>(i)]))) scratch.DeleteArc(parentCopies[i], copy);
    }
    QUV_copyNodeParameters(*scratch.GetNode(copy)->GetDefinition(), target);
    return defNode;
}

// Gives the definition one more parent for the real node at the given position. A real node can be
// a parent at several delays, as with x at delays 1 and 2, and each of these arcs needs a proxy of
// its own. So the first proxy that is not yet a parent here is taken, and a new one is made when
// all are in use.
void QUV_temporalNetwork::AddProxyParent(int realNode, int definitionNode, int position) {
    const QUV_node* h = definitions_net_.GetNode(definitionNode);
    if (!h) return;
    std::vector<int> proxies;
    ProxiesOf(realNode, proxies);
    int proxy = -1;
    for (int candidate : proxies) {
        if (h->GetParents().FindPosition(candidate) < 0) {
            proxy = candidate;
            break;
        }
    }
    if (proxy < 0) proxy = NewProxy(realNode);
    if (proxy < 0 || definitions_net_.AddArc(proxy, definitionNode) != 0) return;
    const int count = h->GetParents().GetSize();
    // AddArc appends, so a parent meant for the last position is already in place.
    if (count == position + 1) return;
    // Moves the last parent to the wanted position and keeps the order of the others. For position
    // 1 among 4 parents the permutation is 0, 3, 1, 2.
    QUV_intArray permutation;
    for (int i = 0; i < position; ++i) permutation.Add(i);
    permutation.Add(count - 1);
    for (int i = position; i < count - 1; ++i) permutation.Add(i);
    definitions_net_.ReorderParents(definitionNode, permutation);
}

// Deletes the definitions of the given nodes that have no delayed parent left, then those of the
// given proxies that feed nothing any more. Both lists may hold duplicates. The excluded node is a
// parent whose arc or type still counts in the real network although the definitions have already
// lost its proxy; -1 when there is none.
void QUV_temporalNetwork::PruneTemporalDefinitions(std::vector<int> nodes, std::vector<int> proxies, int excluded) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    std::vector<std::pair<int, int>> doomed;
    for (int node : nodes) {
        auto it = definitions_.lower_bound({node, INT_MIN});
        if (it == definitions_.end() || it->first.first != node) continue;
        // The count that marks a definition as bare. A child with base parents a and b whose arc
        // from b is going has a base of 2, less 1 for the excluded b; a definition left with just
        // the proxy of a then matches and goes.
        int base = BaseCount(node);
        const QUV_node* real = net_->GetNode(node);
        if (excluded >= 0 && real && real->GetParents().FindPosition(excluded) >= 0 &&
            IsBaseType(net_->GetTemporalType(excluded))) {
            --base;
        }
        for (; it != definitions_.end() && it->first.first == node; ++it) {
            const QUV_node* d = definitions_net_.GetNode(it->second);
            // The comparison is with the base count, not with the next lower order: an order
            // without parents of its own stays while it inherits delayed ones.
            if (!d || d->GetParents().GetSize() == base) doomed.push_back(it->first);
        }
    }
    // The keys were gathered first because erasing during the scan above would invalidate its
    // iterator. The parents of a deleted definition join the proxy list, as they may have lost
    // their last child.
    for (const auto& key : doomed) {
        auto it = definitions_.find(key);
        const int defNode = it->second;
        definitions_.erase(it);
        if (const QUV_node* d = definitions_net_.GetNode(defNode)) {
            for (int p : d->GetParents()) proxies.push_back(p);
        }
        DeleteMirror(defNode);
    }
    std::sort(proxies.begin(), proxies.end());
    proxies.erase(std::unique(proxies.begin(), proxies.end()), proxies.end());
    for (int proxy : proxies) {
        auto mirrored = mirrorOf_.find(proxy);
        // A handle that is no longer a mirror, because an earlier step deleted it, is passed over
        // here.
        if (mirrored == mirrorOf_.end() || !IsProxyOf(proxy, mirrored->second)) continue;
        const QUV_node* p = definitions_net_.GetNode(proxy);
        if (!p || p->GetChildren().GetSize() == 0) DeleteMirror(proxy);
    }
    maxOrder_ = -1;
}

// Counts what PruneTemporalDefinitions would find at once over the whole network, without deleting
// anything. A proxy whose last child is itself a bare definition is not counted, since that child
// is still there.
int QUV_temporalNetwork::CountPrunableParts() const {
    int count = 0;
    int currentNode = -1;
    int base = 0;
    for (const auto& [key, defNode] : definitions_) {
        // Keys of one node are adjacent, so its base count is worked out once per node.
        if (key.first != currentNode) {
            currentNode = key.first;
            base = BaseCount(currentNode);
        }
        const QUV_node* d = definitions_net_.GetNode(defNode);
        if (!d || d->GetParents().GetSize() == base) ++count;
    }
    for (const auto& [real, proxy] : proxies_) {
        const QUV_node* p = definitions_net_.GetNode(proxy);
        if (!p || p->GetChildren().GetSize() == 0) ++count;
    }
    return count;
}

QUV_nodeDef* QUV_temporalNetwork::FindTemporalDefinition(int node, int order) const {
    auto it = definitions_.find({node, order});
    if (it == definitions_.end()) return nullptr;
    const QUV_node* d = definitions_net_.GetNode(it->second);
    return d ? d->GetDefinition() : nullptr;
}

// Goes by ascending order and stops at the first failure, with the lower orders already changed. A
// node without temporal definitions gives 0.
int QUV_temporalNetwork::UniformizeTemporalDefinitions(int node) {
    std::vector<int> defs;
    DefinitionNodesOf(node, defs);
    for (int d : defs) {
        if (const int r = definitions_net_.GetNode(d)->GetDefinition()->MakeUniform(); r != 0) return r;
    }
    return 0;
}

// The generator is used in ascending order of the definitions, so the same generator state meets
// them in the same sequence.
int QUV_temporalNetwork::RandomizeTemporalDefinitions(int node, QUV_randomGenerator& generator) {
    std::vector<int> defs;
    DefinitionNodesOf(node, defs);
    for (int d : defs) {
        if (const int r = definitions_net_.GetNode(d)->GetDefinition()->MakeRandom(generator); r != 0) return r;
    }
    return 0;
}

// ---- Temporal arcs ----

int QUV_temporalNetwork::RefuseArc(int status, int parent, int child, int order,
                                   const std::string& reason) const {
    // An arc may be refused because of the handle itself, so a handle that names no node is
    // printed as a number.
    auto name = [&](int node) {
        return net_->IsValidHandle(node) ? "'" + std::string(net_->GetNode(node)->GetId()) + "'"
                                         : "handle " + std::to_string(node);
    };
    const std::string message = "Temporal arc from " + name(parent) + " to " + name(child) + " of order " +
                                std::to_string(order) + ": " + reason;
    return net_->GetLogger().Log(status, message.c_str());
}

// An equation child takes the delayed parent as a reference in its equations. For a table child
// the parent goes into the definition of this order and of each higher order it has, because a
// definition lists the parents of all orders up to its own.
int QUV_temporalNetwork::AddTemporalArc(int parent, int child, int order) {
    // Every refusal says why in the log, naming the arc.
    auto refuse = [&](int status, const std::string& reason) {
        return RefuseArc(status, parent, child, order, reason);
    };
    if (order < 1) return refuse(kBadArgument, "the order must be 1 or more");
    // This value serves as the request for all orders in GetUnrolledParents, so it cannot be an
    // order itself.
    if (order >= QUV_ALL_TEMPORAL_ORDERS) {
        return refuse(kBadArgument, "the order must be below " + std::to_string(QUV_ALL_TEMPORAL_ORDERS));
    }
    for (int node : {parent, child}) {
        if (!net_->IsValidHandle(node)) return refuse(kBadArgument, "handle " + std::to_string(node) + " names no node");
        if (!IsLivePlate(node)) {
            return refuse(kBadArgument, "node '" + std::string(net_->GetNode(node)->GetId()) +
                                            "' is not in the temporal plate");
        }
    }
    if (TemporalArcExists(parent, child, order)) return refuse(kBadArgument, "the arc exists already");
    // The kinds an ordinary arc may not join, a temporal one may not either: the definition it made
    // could not take the parent, and would be left without temporal parents. A child of a kind whose
    // temporal definitions no file holds takes none.
    const int parentType = net_->GetNode(parent)->GetDefinition()->GetType();
    const int childType = net_->GetNode(child)->GetDefinition()->GetType();
    if (!QUV_isArcTypeAllowed(parentType, childType)) {
        return refuse(kWrongKind, std::string("no arc may lead from a node of kind ") +
                                      QUV_kindName(parentType) + " to one of kind " +
                                      QUV_kindName(childType));
    }
    if (childType != QUV_TYPE_EQUATION && !HoldsTemporalDefinitions(childType)) {
        return refuse(kWrongKind, std::string("a node of kind ") + QUV_kindName(childType) +
                                      " takes no temporal parents");
    }
    QUV_network::ChangeScope scope(*net_, true);
    if (IsEquationNode(child)) {
        AddEquationReference(parent, child, order);
    } else {
        // Done before any proxy is made below, because a proxy takes over the intervals that the
        // equation has at that moment.
        if (IsEquationNode(parent)) {
            static_cast<QUV_equation*>(net_->GetNode(parent)->GetDefinition())->DiscretizeAutomatically();
        }
        const int defNode = EnsureTemporalDefinition(child, order);
        if (defNode < 0) return defNode;
        // The end of this order's own parents, before the new one is added. With order 1 as [b, p]
        // and order 2 as [b, p, q], adding r at order 1 gives position 2, so they become [b, p, r]
        // and [b, p, r, q].
        const int position = definitions_net_.GetNode(defNode)->GetParents().GetSize();
        std::vector<int> targets;
        for (auto it = definitions_.find({child, order}); it != definitions_.end() && it->first.first == child; ++it) {
            targets.push_back(it->second);
        }
        for (int d : targets) AddProxyParent(parent, d, position);
    }
    maxOrder_ = -1;
    net_->OnDefinitionChanged(child, QUV_CHANGE_PROBABILITIES);
    return 0;
}

// Removes the parent from this order and each higher one, then prunes. With order 1 as [b, p] and
// order 2 as [b, p, q], deleting p at order 1 leaves [b], which goes, and [b, q], which stays.
int QUV_temporalNetwork::DeleteTemporalArc(int parent, int child, int order) {
    if (order < 1 || !IsLivePlate(parent) || !IsLivePlate(child) ||
        !TemporalArcExists(parent, child, order)) {
        return RefuseArc(kBadArgument, parent, child, order, "there is no such arc");
    }
    maxOrder_ = -1;
    QUV_network::ChangeScope scope(*net_, true);
    if (IsEquationNode(child)) {
        RemoveFromEquationsWithCleanup(parent, child, order);
        net_->OnDefinitionChanged(child, QUV_CHANGE_EQUATION);
        return 0;
    }
    // Higher orders begin with the parents of this one, so the same position holds the arc in each
    // of them. It is taken before the first deletion shifts anything.
    const int position = GetTemporalParentIndex(parent, child, order);
    std::vector<int> loose;
    for (auto it = definitions_.find({child, order}); it != definitions_.end() && it->first.first == child; ++it) {
        const QUV_node* d = definitions_net_.GetNode(it->second);
        if (d && position < d->GetParents().GetSize()) {
            const int proxy = d->GetParents()[position];
            loose.push_back(proxy);
            definitions_net_.DeleteArc(proxy, it->second);
        }
    }
    PruneTemporalDefinitions({child}, std::move(loose), -1);
    net_->OnDefinitionChanged(child, QUV_CHANGE_PROBABILITIES);
    return 0;
}

// The index within the definition of that order, or -1. The search skips the base parents and
// those of lower orders, so a node that is a parent at delay 1 is not reported for order 2 as
// well.
int QUV_temporalNetwork::GetTemporalParentIndex(int parent, int child, int order) const {
    auto it = definitions_.find({child, order});
    if (it == definitions_.end()) return -1;
    const QUV_node* d = definitions_net_.GetNode(it->second);
    if (!d) return -1;
    const QUV_intArray& parents = d->GetParents();
    for (int i = FirstTemporalPosition(child, order); i < parents.GetSize(); ++i) {
        if (IsProxyOf(parents[i], parent)) return i;
    }
    return -1;
}

// For an equation child the answer comes from the references at that delay; for a table child,
// from the parent list of the order's definition.
bool QUV_temporalNetwork::TemporalArcExists(int parent, int child, int order) const {
    if (order < 1 || !IsLivePlate(parent) || !IsLivePlate(child)) return false;
    if (IsEquationNode(child)) {
        auto it = equations_.find(child);
        return it != equations_.end() && it->second.ReferencesNodeAtDelay(parent, order);
    }
    return GetTemporalParentIndex(parent, child, order) >= 0;
}

// Lists the parents that belong to this order itself, as real handles and without the inherited
// ones. An order without a definition gives an empty list and 0; on a bad argument the output
// stays as it was.
int QUV_temporalNetwork::GetTemporalParents(int node, int order, QUV_intArray& out) const {
    if (order < 1 || !IsLivePlate(node)) return kBadArgument;
    out.Flush();
    if (IsEquationNode(node)) {
        auto it = equations_.find(node);
        if (it != equations_.end()) it->second.GetNodesAtDelay(order, out);
        return 0;
    }
    auto it = definitions_.find({node, order});
    if (it == definitions_.end()) return 0;
    const QUV_intArray& parents = definitions_net_.GetNode(it->second)->GetParents();
    for (int i = FirstTemporalPosition(node, order); i < parents.GetSize(); ++i) out.Add(mirrorOf_.at(parents[i]));
    return 0;
}

// Collects (child, order) pairs: table children by way of the proxies and the definitions they
// feed, then equation children by their references.
int QUV_temporalNetwork::GetTemporalChildren(int node, std::vector<std::pair<int, int>>& out) const {
    if (!IsLivePlate(node)) return kBadArgument;
    out.clear();
    std::vector<int> proxies;
    ProxiesOf(node, proxies);
    for (int proxy : proxies) {
        const QUV_node* p = definitions_net_.GetNode(proxy);
        if (!p) continue;
        for (int d : p->GetChildren()) {
            auto mirrored = mirrorOf_.find(d);
            if (mirrored == mirrorOf_.end()) continue;
            const int x = mirrored->second;
            for (auto it = definitions_.lower_bound({x, 0}); it != definitions_.end() && it->first.first == x; ++it) {
                if (it->second != d) continue;
                const int position = definitions_net_.GetNode(d)->GetParents().FindPosition(proxy);
                // A proxy inherited by a higher order lies before that order's own parents and is
                // skipped, so an arc of order 1 is not listed again for order 2.
                if (position >= FirstTemporalPosition(x, it->first.second)) out.emplace_back(x, it->first.second);
                break;
            }
        }
    }
    for (const auto& [child, eqs] : equations_) {
        eqs.GetChildReferences(node, child, out);
    }
    return 0;
}

// Lists the parents with their delays as they apply at the given order, undelayed ones first, and
// hands back the definition of the largest order not above it. With order 1 as [b, p] and order 2
// as [b, p, q], order 2 gives (b, 0), (p, 1), (q, 2) and order 1 stops after p. A node without a
// fitting definition gives an empty list and -1.
int QUV_temporalNetwork::GetUnrolledParents(int node, int order, std::vector<std::pair<int, int>>& out,
                                            int& definitionNode) const {
    definitionNode = -1;
    if (order < 1 || !IsLivePlate(node)) return kBadArgument;
    out.clear();
    if (IsEquationNode(node)) {
        auto it = equations_.find(node);
        // An equation node answers the request for all orders and gives an empty list for a single
        // order.
        if (order != QUV_ALL_TEMPORAL_ORDERS || it == equations_.end()) return 0;
        for (int p : net_->GetNode(node)->GetParents()) {
            if (net_->GetTemporalType(p) != QUV_ANCHOR) out.emplace_back(p, 0);
        }
        std::vector<std::pair<int, int>> references;
        it->second.GetAllReferences(references);
        for (const auto& [referenced, delay] : references) out.emplace_back(referenced, delay);
        return 0;
    }
    const int base = BaseCount(node);
    int previousCount = base;
    bool first = true;
    for (auto it = definitions_.lower_bound({node, 0});
         it != definitions_.end() && it->first.first == node && it->first.second <= order; ++it) {
        definitionNode = it->second;
        const QUV_intArray& parents = definitions_net_.GetNode(it->second)->GetParents();
        if (first) {
            for (int j = 0; j < base && j < parents.GetSize(); ++j) out.emplace_back(parents[j], 0);
            first = false;
        }
        // What lies beyond the parents of the previous order is new at this one and takes its
        // delay.
        for (int j = previousCount; j < parents.GetSize(); ++j) out.emplace_back(parents[j], it->first.second);
        previousCount = parents.GetSize();
    }
    // The table branch has collected mirror handles up to here; callers get those of the real
    // network.
    for (auto& entry : out) entry.first = mirrorOf_.at(entry.first);
    return 0;
}

int QUV_temporalNetwork::GetTemporalOrders(int node, QUV_intArray& out) const {
    if (!IsLivePlate(node)) return kBadArgument;
    out.Flush();
    if (IsEquationNode(node)) {
        auto it = equations_.find(node);
        if (it != equations_.end()) it->second.AppendOrders(out);
        return 0;
    }
    for (auto it = definitions_.lower_bound({node, 0}); it != definitions_.end() && it->first.first == node; ++it) {
        out.Add(it->first.second);
    }
    return 0;
}

// The result is kept until a change sets maxOrder_ back to -1. When there is no order at all, -1
// is returned and the next call searches again.
int QUV_temporalNetwork::GetMaxTemporalOrder() {
    if (maxOrder_ >= 0) return maxOrder_;
    int largest = -1;
    for (const auto& entry : definitions_) largest = std::max(largest, entry.first.second);
    for (const auto& entry : equations_) largest = std::max(largest, entry.second.GetMaxOrder());
    if (largest >= 0) maxOrder_ = largest;
    return largest;
}

// The entries ascend by order, so the last one assigned is the largest; 0 when the node has no
// temporal definition.
int QUV_temporalNetwork::GetMaxNodeTemporalOrder(int node) const {
    if (!IsLivePlate(node)) return kBadArgument;
    int largest = 0;
    for (auto it = definitions_.lower_bound({node, 0}); it != definitions_.end() && it->first.first == node; ++it) {
        largest = it->first.second;
    }
    return largest;
}

// ---- Temporal types ----

bool QUV_temporalNetwork::HasTemporalRelation(int node) const {
    // True when the node has temporal equations or definitions of its own, or is a delayed parent
    // of some node.
    if (IsEquationNode(node)) {
        auto it = equations_.find(node);
        if (it != equations_.end()) return true;
    } else {
        auto it = definitions_.lower_bound({node, 0});
        if (it != definitions_.end() && it->first.first == node) return true;
    }
    std::vector<int> proxies;
    ProxiesOf(node, proxies);
    for (int proxy : proxies) {
        for (int d : definitions_net_.GetNode(proxy)->GetChildren()) {
            const int x = mirrorOf_.at(d);
            const int position = definitions_net_.GetNode(d)->GetParents().FindPosition(proxy);
            // Undelayed parents have proxies too, so a proxy by itself proves nothing; its
            // position behind the base parents shows a delayed arc.
            if (position >= BaseCount(x)) return true;
        }
    }
    for (const auto& [other, eqs] : equations_) {
        if (eqs.ReferencesNode(node)) return true;
    }
    return false;
}

// The arcs the node has must stay allowed with the new type: a plate parent feeds only plate and
// terminal children, a terminal parent only terminal children.
bool QUV_temporalNetwork::CheckArcRulesFor(int node, int newType) const {
    // Looks at each arc from the side of both ends: the types of the parents limit the new type,
    // and the new type limits those of the children.
    const QUV_node* n = net_->GetNode(node);
    for (int p : n->GetParents()) {
        const int pt = net_->GetTemporalType(p);
        if (pt == QUV_PLATE && newType != QUV_PLATE && newType != QUV_TERMINAL) return false;
        if (pt == QUV_TERMINAL && newType != QUV_TERMINAL) return false;
    }
    for (int c : n->GetChildren()) {
        const int ct = net_->GetTemporalType(c);
        if (newType == QUV_PLATE && ct != QUV_PLATE && ct != QUV_TERMINAL) return false;
        if (newType == QUV_TERMINAL && ct != QUV_TERMINAL) return false;
    }
    return true;
}

// Repeats the tests of CheckArcRulesFor in the same order and names the first one that fails, so
// the two must change together. The last sentence is for a type that breaks no rule.
std::string QUV_temporalNetwork::DescribeArcRuleBreak(int node, int type) const {
    const QUV_node* n = net_->GetNode(node);
    auto quote = [&](int h) { return "'" + std::string(net_->GetNode(h)->GetId()) + "'"; };
    for (int p : n->GetParents()) {
        const int pt = net_->GetTemporalType(p);
        if (pt == QUV_PLATE && type != QUV_PLATE && type != QUV_TERMINAL) {
            return "its parent " + quote(p) +
                   " is in the plate, whose children must be in the plate or terminal";
        }
        if (pt == QUV_TERMINAL && type != QUV_TERMINAL) {
            return "its parent " + quote(p) + " is terminal, whose children must be terminal";
        }
    }
    for (int c : n->GetChildren()) {
        const int ct = net_->GetTemporalType(c);
        if (type == QUV_PLATE && ct != QUV_PLATE && ct != QUV_TERMINAL) {
            return "its child " + quote(c) + " is neither in the plate nor terminal";
        }
        if (type == QUV_TERMINAL && ct != QUV_TERMINAL) return "its child " + quote(c) + " is not terminal";
    }
    return "its arcs do not allow it";
}

// Checks the change and adapts definitions, equations and evidence to it, but does not store the
// new type. During the steps below the network still reports the old one, and
// LeaveChildDefinitions and its pruning count on that.
int QUV_temporalNetwork::SetTemporalType(int node, int temporalType) {
    static const char* const kTypes[] = {"a contemporal node", "an anchor", "a terminal node",
                                         "a plate node"};
    if (temporalType < 0 || temporalType > 3) {
        return net_->GetLogger().LogFormat(
            kBadValue,
            "Temporal type %d is none of 0 (contemporal), 1 (anchor), 2 (terminal) "
            "and 3 (plate)",
            temporalType);
    }
    if (!net_->IsValidHandle(node)) return kBadArgument;
    const int current = net_->GetTemporalType(node);
    const char* id = net_->GetNode(node)->GetId();
    // The arcs must fit both the present and the new type. When they already break the present
    // one, that is the type the message explains.
    if (!CheckArcRulesFor(node, current) || !CheckArcRulesFor(node, temporalType)) {
        const std::string why =
            DescribeArcRuleBreak(node, CheckArcRulesFor(node, current) ? temporalType : current);
        return net_->GetLogger().LogFormat(kBadArgument, "Node '%s' cannot become %s: %s", id,
                                           kTypes[temporalType], why.c_str());
    }
    if (current == QUV_PLATE && HasTemporalRelation(node)) {
        return net_->GetLogger().LogFormat(
            kBadArgument,
            "Node '%s' cannot become %s: it has temporal arcs or temporal equations, "
            "which only nodes in the plate can have",
            id, kTypes[temporalType]);
    }
    if (current == temporalType) return 0;
    if (current == QUV_PLATE) {
        DropEquationsOf(node);
        ClearNodeTemporalEvidence(node);
    }
    switch (temporalType) {
        case QUV_CONTEMPORAL:
            if (current == QUV_ANCHOR) {
                // An anchor has no proxies in its children's definitions, so it has to enter them
                // now that it counts as a base parent.
                JoinChildDefinitions(node);
            } else if (current == QUV_PLATE) {
                // Plate and contemporal parents both count as base parents, so the definitions of
                // the children stay as they are and just the equations need a patch.
                PatchRemoveSubscripts patcher(id);
                PatchEquationChildren(node, patcher);
            }
            break;
        case QUV_PLATE: {
            if (current == QUV_ANCHOR) JoinChildDefinitions(node);
            PatchAfterParentMovedIntoPlate patcher(id);
            PatchEquationChildren(node, patcher);
            break;
        }
        case QUV_ANCHOR:
            // An anchor is no base parent, so its proxies must leave the undelayed positions. A
            // terminal node needs no step here: by the check above its children are all terminal,
            // and temporal definitions belong to plate nodes.
            LeaveChildDefinitions(node);
            break;
        default:
            break;
    }
    return 0;
}

// Patches both places where an equation child can name the node: its temporal equations, if it has
// any, and its own equation of order 0.
void QUV_temporalNetwork::PatchEquationChildren(int node, QUV_equationPatcher& patcher) {
    for (int c : net_->GetNode(node)->GetChildren()) {
        if (!IsEquationNode(c)) continue;
        auto eqs = equations_.find(c);
        if (eqs != equations_.end()) eqs->second.Patch(patcher);
        static_cast<QUV_equation*>(net_->GetNode(c)->GetDefinition())->ApplyPatch(patcher);
    }
}

// Puts a proxy of the node into each temporal definition of its plate children. The position is
// the number of non-anchor parents before it: for real parents [anchor, b, node] it is 1. The
// node's own type is not consulted, as the search stops there.
void QUV_temporalNetwork::JoinChildDefinitions(int node) {
    const QUV_intArray children = net_->GetNode(node)->GetChildren();
    for (int c : children) {
        if (!IsLivePlate(c)) continue;
        const QUV_intArray& parents = net_->GetNode(c)->GetParents();
        int position = 0;
        for (int p : parents) {
            if (p == node) break;
            if (net_->GetTemporalType(p) != QUV_ANCHOR) ++position;
        }
        std::vector<int> defs;
        DefinitionNodesOf(c, defs);
        for (int d : defs) AddProxyParent(node, d, position);
    }
}

// Takes the node out of the undelayed positions of its children's definitions and adapts the
// equation children. The real arcs stay, and so does the node's old type for as long as this runs.
void QUV_temporalNetwork::LeaveChildDefinitions(int node) {
    const QUV_intArray children = net_->GetNode(node)->GetChildren();
    const char* id = net_->GetNode(node)->GetId();
    for (int c : children) {
        if (!IsEquationNode(c)) continue;
        auto eqs = equations_.find(c);
        // Delay 0 limits the removal to undelayed references.
        if (eqs != equations_.end()) RemoveFromEquationsWithCleanup(node, c, 0);
        auto* def = static_cast<QUV_equation*>(net_->GetNode(c)->GetDefinition());
        // Tested after the removal above, so the choice of patch follows what the child's own
        // equation says by now.
        if (def->GetEquation().ContainsVariable(id)) {
            PatchRemoveSubscripts patcher(id);
            def->ApplyPatch(patcher);
        } else {
            PatchAddVariable patcher(id);
            def->ApplyPatch(patcher);
        }
    }
    std::vector<int> touched;
    std::vector<int> loose;
    for (int c : children) {
        if (!IsLivePlate(c)) continue;
        // Includes the node itself, because its type has not changed yet. The search thus reaches
        // its proxy even in the last base position and ends before the delayed parents.
        const int base = BaseCount(c);
        std::vector<int> defs;
        DefinitionNodesOf(c, defs);
        for (int d : defs) {
            const QUV_intArray& parents = definitions_net_.GetNode(d)->GetParents();
            for (int j = 0; j < base && j < parents.GetSize(); ++j) {
                if (IsProxyOf(parents[j], node)) {
                    const int proxy = parents[j];
                    loose.push_back(proxy);
                    touched.push_back(c);
                    definitions_net_.DeleteArc(proxy, d);
                    // Deleting the arc changes the parent list being read, and a node fills one
                    // base position at most, so the scan ends here.
                    break;
                }
            }
        }
    }
    // The node is passed as excluded because its old type still makes it count as a base parent of
    // the children.
    if (!loose.empty()) PruneTemporalDefinitions(std::move(touched), std::move(loose), node);
}

// ---- Hooks ----

void QUV_temporalNetwork::OnArcAdded(int parent, int child) {
    // Runs once the arc is in the real network. For a table child the new parent then is the last
    // of the base parents, so its proxy goes to that position and the delayed parents move up by
    // one: [a, t] becomes [a, new, t].
    if (!IsLivePlate(child)) return;
    if (IsEquationNode(child)) {
        if (IsLivePlate(parent) && HasTemporalRelation(child)) {
            PatchZeroOrderParent patcher(net_->GetNode(parent)->GetId());
            static_cast<QUV_equation*>(net_->GetNode(child)->GetDefinition())->ApplyPatch(patcher);
        }
        return;
    }
    if (!IsBaseType(net_->GetTemporalType(parent))) return;
    const int position = BaseCount(child) - 1;
    std::vector<int> defs;
    DefinitionNodesOf(child, defs);
    for (int d : defs) AddProxyParent(parent, d, position);
}

// Must run while the arc is still in the real network. For a table child the base count then
// includes the parent; without it, a proxy in the last base position would lie outside the search.
void QUV_temporalNetwork::OnArcDeleted(int parent, int child) {
    if (IsEquationNode(child)) {
        auto it = equations_.find(child);
        if (it == equations_.end()) return;
        it->second.RemoveReference(*net_, parent, 0);
        scratchEquation_ = static_cast<QUV_equation*>(net_->GetNode(child)->GetDefinition())->GetEquation();
        return;
    }
    const int base = BaseCount(child);
    if (base <= 0) return;
    std::vector<int> defs;
    DefinitionNodesOf(child, defs);
    if (defs.empty()) return;
    std::vector<int> loose;
    for (int d : defs) {
        const QUV_intArray& parents = definitions_net_.GetNode(d)->GetParents();
        // The search ends before the delayed parents, so a delayed arc from the same parent is
        // kept.
        for (int j = 0; j < base && j < parents.GetSize(); ++j) {
            if (IsProxyOf(parents[j], parent)) {
                const int proxy = parents[j];
                loose.push_back(proxy);
                definitions_net_.DeleteArc(proxy, d);
                break;
            }
        }
    }
    // The parent still counts in the real network and is therefore passed as excluded. An anchor
    // parent lowers no count there, as it never was a base parent.
    PruneTemporalDefinitions({child}, std::move(loose), parent);
}

// Gathers all that the removal touches before it deletes the first mirror, since the lists are
// read from the arcs of those mirrors. The real node and its arcs must still exist.
void QUV_temporalNetwork::RemoveNode(int node) {
    DropEquationsOf(node);
    std::vector<int> defs;
    DefinitionNodesOf(node, defs);
    std::vector<int> proxies;
    ProxiesOf(node, proxies);
    // What the node's going touches: the proxies that fed its definitions, and the nodes whose
    // definitions its proxies fed (its children, ordinary and temporal).
    std::vector<int> loose;
    for (int d : defs) {
        if (const QUV_node* n = definitions_net_.GetNode(d)) {
            loose.insert(loose.end(), n->GetParents().begin(), n->GetParents().end());
        }
    }
    std::vector<int> touched;
    for (int p : proxies) {
        const QUV_node* n = definitions_net_.GetNode(p);
        if (!n) continue;
        for (int d : n->GetChildren()) {
            auto mirrored = mirrorOf_.find(d);
            // The node's own definitions, fed by its proxies when it depends on itself, are left
            // out because they go as a whole.
            if (mirrored != mirrorOf_.end() && mirrored->second != node) touched.push_back(mirrored->second);
        }
    }
    if (const QUV_node* real = net_->GetNode(node)) {
        touched.insert(touched.end(), real->GetChildren().begin(), real->GetChildren().end());
    }
    // DeleteMirror does not touch definitions_, so these keys have to be erased here.
    for (auto it = definitions_.lower_bound({node, 0}); it != definitions_.end() && it->first.first == node;) {
        it = definitions_.erase(it);
    }
    for (int d : defs) DeleteMirror(d);
    for (int p : proxies) DeleteMirror(p);
    // The node's arcs are still in place: it must not count among its children's base parents, whose
    // definitions have just lost its proxies.
    PruneTemporalDefinitions(std::move(touched), std::move(loose), node);
    ClearNodeTemporalEvidence(node);
    maxOrder_ = -1;
}

// Goes through evidence, equations and mirrors in turn, after the real node has its new kind.
// Numbers are converted first, so that the test of the remaining evidence sees them in their new
// form.
void QUV_temporalNetwork::OnNodeTypeChanged(int node) {
    const QUV_node* real = net_->GetNode(node);
    if (!real) return;
    const int type = real->GetDefinition()->GetType();
    // The evidence of later slices that the new kind cannot hold goes, as slice 0's does: a network
    // read afresh with the same evidence entered would refuse it (a utility takes none, an equation
    // numbers only). A number selects its interval of the new kind, or stays as the outcome it
    // selected where the new kind keeps the outcomes without their intervals.
    OnNumericValuesChanged(node);
    if (const QUV_nodeVal* value = real->GetValue()) {
        std::string slices;
        for (auto it = evidence_.lower_bound({node, INT_MIN}); it != evidence_.end() && it->first.first == node;) {
            if (value->CanHoldSliceEvidence(it->second.kind, it->second.values)) {
                ++it;
                continue;
            }
            slices += (slices.empty() ? "" : ", ") + std::to_string(it->first.second);
            it = evidence_.erase(it);
        }
        if (!slices.empty()) {
            const char* id = real->GetId();
            net_->GetLogger().LogFormat(kBadArgument, "Evidence of node '%s' in slice%s %s is dropped: a %s node cannot hold it",
                                        id ? id : "", slices.find(',') != std::string::npos ? "s" : "", slices.c_str(),
                                        QUV_kindName(type));
        }
    }
    // Temporal equations belong to the equation the node had, or it had none: a node of another kind,
    // or an equation made from one, starts without them. Equations of other nodes drop the node when
    // its new kind may not be their parent.
    equations_.erase(node);
    if (!QUV_isArcTypeAllowed(type, QUV_TYPE_EQUATION)) {
        std::vector<int> referring;
        for (const auto& [child, eqs] : equations_) {
            if (eqs.ReferencesNode(node)) referring.push_back(child);
        }
        for (int child : referring) RemoveFromEquationsWithCleanup(node, child, -1);
    }
    // The mirrors drop the temporal arcs the new kind cannot have, as the node dropped its ordinary
    // ones. What those arcs fed is noted first: the node's definitions with their parents, and the
    // definitions of other nodes that the node's proxies feed.
    std::vector<int> touched{node};
    // The notes have to be taken before the mirrors change kind, because arcs dropped at that
    // point could no longer be followed to the nodes they touched.
    std::vector<int> loose;
    std::vector<int> defs;
    DefinitionNodesOf(node, defs);
    for (int d : defs) {
        if (const QUV_node* n = definitions_net_.GetNode(d)) {
            loose.insert(loose.end(), n->GetParents().begin(), n->GetParents().end());
        }
    }
    std::vector<int> proxies;
    ProxiesOf(node, proxies);
    for (int p : proxies) {
        loose.push_back(p);
        const QUV_node* n = definitions_net_.GetNode(p);
        if (!n) continue;
        for (int d : n->GetChildren()) {
            auto mirrored = mirrorOf_.find(d);
            if (mirrored != mirrorOf_.end()) touched.push_back(mirrored->second);
        }
    }
    if (!HoldsTemporalDefinitions(type)) {
        // A kind without temporal definitions in the files keeps none.
        for (int d : defs) {
            for (auto it = definitions_.lower_bound({node, INT_MIN}); it != definitions_.end() && it->first.first == node;
                 ++it) {
                if (it->second != d) continue;
                definitions_.erase(it);
                // The erasure has invalidated the iterator, so the loop must not advance.
                break;
            }
            DeleteMirror(d);
        }
    }
    // The list is read afresh here, so it leaves out definition nodes deleted just above.
    for (int m : MirrorsOf(node)) {
        if (QUV_node* mirror = definitions_net_.GetNode(m)) mirror->ChangeType(type);
    }
    // A definition left without temporal parents, or a proxy without children, would be written as
    // a temporal definition the reader cannot rebuild: they go, as after a temporal arc's deletion.
    PruneTemporalDefinitions(std::move(touched), std::move(loose), -1);
}

// Brings numeric evidence of later slices in line with the node's present intervals. Returns
// whether there was any such evidence, even if all of it was dropped; false for a node whose
// definition is not discrete.
bool QUV_temporalNetwork::OnNumericValuesChanged(int node) {
    const QUV_node* real = net_->GetNode(node);
    const auto* disc = real ? dynamic_cast<const QUV_discDef*>(real->GetDefinition()) : nullptr;
    if (!disc) return false;
    bool held = false;
    for (auto it = evidence_.lower_bound({node, INT_MIN}); it != evidence_.end() && it->first.first == node;) {
        QUV_temporalEvidence& entry = it->second;
        if (entry.kind == QUV_temporalEvidence::kContinuous) {
            held = true;
            entry.selected = disc->HasIntervals() ? disc->FindInterval(entry.values[0]) : entry.selected;
            // A number outside all intervals, or one that had no outcome selected, cannot be kept.
            if (entry.selected < 0) {
                it = evidence_.erase(it);
                continue;
            }
            // Without intervals the number loses its meaning, and the outcome it had selected
            // takes over: 7.5 that selected outcome 2 becomes state evidence of outcome 2.
            if (!disc->HasIntervals()) {
                entry.kind = QUV_temporalEvidence::kState;
                entry.values.assign(1, entry.selected);
                entry.selected = -1;
            }
        }
        ++it;
    }
    return held;
}

// Runs after the real node has its new outcome and before the mirrors have it, then repeats the
// insertion on each mirror.
void QUV_temporalNetwork::OnOutcomeInserted(int node, int position) {
    const QUV_node* real = net_->GetNode(node);
    if (!real) return;
    const int count = real->GetDefinition()->GetNumberOfOutcomes();
    const std::vector<int> mirrors = MirrorsOf(node);
    for (int m : mirrors) {
        QUV_nodeDef* def = definitions_net_.GetNode(m)->GetDefinition();
        // The count already includes the new outcome, so position 3 of 4 means it was appended,
        // and the mirrors append too.
        if (position + 1 == count) {
            def->AddOutcome(nullptr);
        } else {
            def->InsertOutcome(position, nullptr);
        }
    }
    // Stored slice evidence follows its outcome as the slice-0 evidence does.
    for (auto it = evidence_.lower_bound({node, 0}); it != evidence_.end() && it->first.first == node; ++it) {
        QUV_temporalEvidence& entry = it->second;
        if (entry.kind == QUV_temporalEvidence::kState) {
            entry.values[0] = QUV_outcomeAfterInsertion(static_cast<int>(entry.values[0]), position);
        } else if (entry.kind == QUV_temporalEvidence::kVirtual) {
            QUV_likelihoodsAfterInsertion(entry.values, position);
        }
    }
}

// Repeats the deletion on the mirrors, then moves or drops the evidence of later slices. Numeric
// evidence is not handled here.
void QUV_temporalNetwork::OnOutcomeDeleted(int node, int position) {
    const std::vector<int> mirrors = MirrorsOf(node);
    for (int m : mirrors) definitions_net_.GetNode(m)->GetDefinition()->DeleteOutcome(position);
    for (auto it = evidence_.lower_bound({node, 0}); it != evidence_.end() && it->first.first == node;) {
        QUV_temporalEvidence& entry = it->second;
        if (entry.kind == QUV_temporalEvidence::kState) {
            const int moved = QUV_outcomeAfterDeletion(static_cast<int>(entry.values[0]), position);
            // A negative result means that no outcome is left for this entry to name.
            if (moved < 0) {
                it = evidence_.erase(it);
                continue;
            }
            entry.values[0] = moved;
        } else if (entry.kind == QUV_temporalEvidence::kVirtual) {
            QUV_likelihoodsAfterDeletion(entry.values, position);
            // Likelihoods left without a positive entry are no evidence, as slice 0's go then; the
            // others are divided by their sum again, as slice 0's are.
            if (QUV_likelihoodsAllZero(entry.values)) {
                it = evidence_.erase(it);
                continue;
            }
            QUV_keepLikelihoodsDivided(entry.values);
        }
        ++it;
    }
}

// Mirrors and evidence get the same permutation as the real node; otherwise the columns of the
// temporal tables and the stored outcomes would refer to different outcomes than the node.
void QUV_temporalNetwork::OnOutcomesReordered(int node, const QUV_intArray& newOrder) {
    const std::vector<int> mirrors = MirrorsOf(node);
    for (int m : mirrors) definitions_net_.GetNode(m)->GetDefinition()->ReorderOutcomes(newOrder);
    for (auto it = evidence_.lower_bound({node, 0}); it != evidence_.end() && it->first.first == node; ++it) {
        QUV_temporalEvidence& entry = it->second;
        if (entry.kind == QUV_temporalEvidence::kState) {
            const int moved = QUV_outcomeAfterReordering(static_cast<int>(entry.values[0]), newOrder);
            if (moved >= 0) entry.values[0] = moved;
        } else if (entry.kind == QUV_temporalEvidence::kVirtual) {
            QUV_likelihoodsAfterReordering(entry.values, newOrder);
        }
    }
}

// Proxies are enough here, because an equation node keeps its delayed references in equations_ and
// has no definition nodes. Its proxies feed tables of other nodes, which depend on the intervals.
void QUV_temporalNetwork::OnEquationBoundsChanged(int node) {
    const QUV_node* real = net_->GetNode(node);
    const auto* eq = real ? dynamic_cast<const QUV_equation*>(real->GetDefinition()) : nullptr;
    if (!eq) return;
    std::vector<int> proxies;
    ProxiesOf(node, proxies);
    for (int p : proxies) {
        if (auto* mirror = dynamic_cast<QUV_equation*>(definitions_net_.GetNode(p)->GetDefinition())) {
            mirror->SetDiscIntervals(eq->GetDiscIntervals(), eq->GetLowerBound(), eq->GetUpperBound());
        }
    }
}

// ---- Temporal evidence ----

QUV_temporalEvidence* QUV_temporalNetwork::FindEntry(int node, int slice) {
    auto it = evidence_.find({node, slice});
    return it == evidence_.end() ? nullptr : &it->second;
}

const QUV_temporalEvidence* QUV_temporalNetwork::FindEntry(int node, int slice) const {
    auto it = evidence_.find({node, slice});
    return it == evidence_.end() ? nullptr : &it->second;
}

// Creates the entry when absent, so the setters call it after their last refusal; an earlier call
// would leave an empty entry that counts as evidence.
QUV_temporalEvidence& QUV_temporalNetwork::MakeEntry(int node, int slice) { return evidence_[{node, slice}]; }

// Replaces whatever evidence the slice had. The outcome index is stored as given, as a number in
// the list that all kinds of evidence share.
int QUV_temporalNetwork::SetTemporalEvidence(int node, int slice, int outcome) {
    if (IsEquationNode(node)) return kWrongKind;
    QUV_temporalEvidence& entry = MakeEntry(node, slice);
    entry.kind = QUV_temporalEvidence::kState;
    entry.values.assign(1, outcome);
    return 0;
}

// Accepts numbers for equations and for discrete nodes with intervals.
int QUV_temporalNetwork::SetTemporalContEvidence(int node, int slice, double value) {
    const QUV_node* n = net_->GetNode(node);
    if (!n) return kBadArgument;
    const auto* disc = dynamic_cast<const QUV_discDef*>(n->GetDefinition());
    if (!IsEquationNode(node) && !(disc && disc->HasIntervals())) return kWrongKind;
    QUV_temporalEvidence& entry = MakeEntry(node, slice);
    entry.kind = QUV_temporalEvidence::kContinuous;
    entry.values.assign(1, value);
    // The selected interval is kept beside the number, so that OnNumericValuesChanged can fall
    // back on it if the intervals are taken away later.
    entry.selected = disc && disc->HasIntervals() ? disc->FindInterval(value) : -1;
    return 0;
}

// The likelihoods are stored as given, without being divided by their sum here.
int QUV_temporalNetwork::SetTemporalVirtualEvidence(int node, int slice, const std::vector<double>& likelihoods) {
    if (IsEquationNode(node)) return kWrongKind;
    QUV_temporalEvidence& entry = MakeEntry(node, slice);
    entry.kind = QUV_temporalEvidence::kVirtual;
    entry.values = likelihoods;
    return 0;
}

int QUV_temporalNetwork::ClearTemporalEvidence(int node, int slice) {
    return evidence_.erase({node, slice}) > 0 ? 0 : kBadArgument;
}

// The keys sort by node and then slice, so the node's entries are those from its slice 0 up to
// slice 0 of the next handle.
void QUV_temporalNetwork::ClearNodeTemporalEvidence(int node) {
    evidence_.erase(evidence_.lower_bound({node, 0}), evidence_.lower_bound({node + 1, 0}));
}

void QUV_temporalNetwork::ClearAllTemporalEvidence() { evidence_.clear(); }

bool QUV_temporalNetwork::HasTemporalEvidence(int node) const {
    auto it = evidence_.lower_bound({node, 0});
    return it != evidence_.end() && it->first.first == node;
}

// 0 stands for a slice without evidence, so the tests built on it need no separate lookup.
int QUV_temporalNetwork::GetTemporalEvidenceKind(int node, int slice) const {
    const QUV_temporalEvidence* entry = FindEntry(node, slice);
    return entry ? entry->kind : 0;
}

bool QUV_temporalNetwork::IsTemporalEvidence(int node, int slice) const { return FindEntry(node, slice) != nullptr; }

bool QUV_temporalNetwork::IsTemporalVirtualEvidence(int node, int slice) const {
    return GetTemporalEvidenceKind(node, slice) == QUV_temporalEvidence::kVirtual;
}

bool QUV_temporalNetwork::IsTemporalContEvidence(int node, int slice) const {
    return GetTemporalEvidenceKind(node, slice) == QUV_temporalEvidence::kContinuous;
}

// Returns the outcome index itself. The negative result covers both a slice without evidence and
// evidence of another kind.
int QUV_temporalNetwork::GetTemporalEvidence(int node, int slice) const {
    const QUV_temporalEvidence* entry = FindEntry(node, slice);
    if (!entry || entry->kind != QUV_temporalEvidence::kState) return kBadArgument;
    return static_cast<int>(entry->values[0]);
}

int QUV_temporalNetwork::GetTemporalContEvidence(int node, int slice, double& value) const {
    const QUV_temporalEvidence* entry = FindEntry(node, slice);
    if (!entry || entry->kind != QUV_temporalEvidence::kContinuous) return kBadArgument;
    value = entry->values[0];
    return 0;
}

int QUV_temporalNetwork::GetTemporalVirtualEvidence(int node, int slice, std::vector<double>& likelihoods) const {
    const QUV_temporalEvidence* entry = FindEntry(node, slice);
    if (!entry || entry->kind != QUV_temporalEvidence::kVirtual) return kBadArgument;
    likelihoods = entry->values;
    return 0;
}

// ---- Slices and geometry ----

std::string QUV_temporalNetwork::SliceCountRefusal(int count, int kept) {
    return "Slice count " + std::to_string(count) + ": it must be 1 or more, as every plate node has a slice 0; the " +
           "network keeps its " + std::to_string(kept) + " slice" + (kept == 1 ? "" : "s");
}

// A count below 1 is refused and changes nothing. A smaller count drops the evidence of slices
// that no longer exist; a larger one leaves all evidence in place.
int QUV_temporalNetwork::SetSliceCount(int count) {
    if (count <= 0) return net_->GetLogger().Log(kBadValue, SliceCountRefusal(count, sliceCount_).c_str());
    sliceCount_ = count;
    // Evidence of the slices that go goes with them, said per node in the log.
    for (auto it = evidence_.begin(); it != evidence_.end();) {
        if (it->first.second < count) {
            ++it;
            continue;
        }
        const int node = it->first.first;
        std::string slices;
        // Slices ascend within a node, so once one is too large, all that follow for this node are
        // too. With a new count of 3 and evidence in slices 1, 3 and 5, slice 1 stays and one
        // message names 3 and 5.
        for (; it != evidence_.end() && it->first.first == node; it = evidence_.erase(it)) {
            slices += (slices.empty() ? "" : ", ") + std::to_string(it->first.second);
        }
        const QUV_node* n = net_->GetNode(node);
        net_->GetLogger().LogFormat(kBadArgument, "Evidence of node '%s' in slice%s %s is dropped: the network has %d slice%s now",
                                    n && n->GetId() ? n->GetId() : "", slices.find(',') != std::string::npos ? "s" : "",
                                    slices.c_str(), count, count == 1 ? "" : "s");
    }
    return 0;
}

void QUV_temporalNetwork::SetPlatePosition(const int rect[4], int leftWidth, int rightWidth) {
    for (int i = 0; i < 4; ++i) plate_[i] = rect[i];
    leftWidth_ = leftWidth;
    rightWidth_ = rightWidth;
}

void QUV_temporalNetwork::GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const {
    for (int i = 0; i < 4; ++i) rect[i] = plate_[i];
    leftWidth = leftWidth_;
    rightWidth = rightWidth_;
}

// Fills the arguments with fixed values and leaves the stored plate position alone.
void QUV_temporalNetwork::GetDefaultPlatePosition(int rect[4], int& leftWidth, int& rightWidth) {
    const int defaults[4] = {320, 170, 600, 300};
    for (int i = 0; i < 4; ++i) rect[i] = defaults[i];
    leftWidth = 120;
    rightWidth = 120;
}
