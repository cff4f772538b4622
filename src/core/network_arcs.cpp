// Arcs (ordinary and cost), change scopes, the relevance guard and the graph queries.
//
// The walks keep their state in the node records' scratch marks, so two walks on one network must not
// interleave. They run on explicit stacks rather than by recursion, so that a long chain of nodes
// cannot exhaust the call stack, and they guard against cycles, which a file may bring in when its
// format vouches for acyclic arcs.

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/table_capacity.h"
#include "core/user_properties.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "equations/temporal_network.h"

namespace {

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

// ---- Change scopes ----

QUV_network::ChangeScope::ChangeScope(QUV_network& net, bool update) : net_(&net), update_(update) {
    if (!net.updating_ && net.IsAutoUpdate()) {
        recordedDepth_ = net.changeDepth_;
        ++net.changeDepth_;
    }
}

QUV_network::ChangeScope::~ChangeScope() {
    if (recordedDepth_ == -1) return;
    if (--net_->changeDepth_ == 0 && update_) {
        // The update runs inside a destructor: nothing may escape it. UpdateBeliefs itself tells the
        // post-update callback its status; memory exhaustion is logged.
        try {
            net_->UpdateBeliefs();
        } catch (const std::exception& e) {
            std::string text = "ERROR: the update after a change failed: ";
            try {
                text += dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                            ? "memory ran out while beliefs were updated: " + QUV_describeMemoryUse()
                            : std::string(e.what());
                net_->GetLogger().Log(-42, text.c_str(), nullptr);
            } catch (const std::bad_alloc&) {
                net_->GetLogger().Log(-42, nullptr, nullptr);
            }
        }
    }
}

QUV_network::RelevanceSuspender::RelevanceSuspender(QUV_network& net)
    : net_(&net), wasSet_(net.IsRelevanceOn()) {
    net.SetRelevance(false);
}

QUV_network::RelevanceSuspender::~RelevanceSuspender() {
    if (wasSet_) net_->SetRelevance(true);
}

// ---- Ordinary arcs ----

int QUV_network::ValidateNewArc(int parent, int child) {
    if (!IsValidHandle(parent) || !IsValidHandle(child) || parent == child) return -2;
    QUV_node* p = nodes_[parent].get();
    QUV_node* c = nodes_[child].get();
    // The two ends list each arc alike, so each test reads the shorter list: a new node's lists are
    // short while a popular parent's child list can be long.
    const QUV_intArray& pc = p->GetChildren();
    const QUV_intArray& cp = c->GetParents();
    if (pc.GetSize() <= cp.GetSize() ? pc.FindPosition(child) >= 0 : cp.FindPosition(parent) >= 0) return -2;
    const QUV_intArray& pp = p->GetParents();
    const QUV_intArray& cc = c->GetChildren();
    if (pp.GetSize() <= cc.GetSize() ? pp.FindPosition(child) >= 0 : cc.FindPosition(parent) >= 0) return -2;
    if (!(loadingFlags_ & QUV_LOADING_ACYCLIC) && !WouldStayAcyclic(parent, child)) return -11;
    if (!QUV_isArcTypeAllowed(p->GetDefinition()->GetType(), c->GetDefinition()->GetType())) return -51;
    int pt = p->GetTemporalType();
    int ct = c->GetTemporalType();
    if (pt == QUV_PLATE && ct != QUV_TERMINAL && ct != QUV_PLATE) return -51;
    if (pt == QUV_TERMINAL && ct != QUV_TERMINAL) return -51;
    return 0;
}

std::string QUV_network::QuoteNode(int handle) const {
    const QUV_node* node = GetNode(handle);
    if (!node) return std::to_string(handle);
    return std::string("'") + (node->GetId() ? node->GetId() : "") + "'";
}

// The shortest path of arcs from one node to another, both ends included; empty when there is none.
// Breadth first over the child lists, with the predecessor of every node reached.
std::vector<int> QUV_network::FindDirectedPath(int from, int to) const {
    if (!IsValidHandle(from) || !IsValidHandle(to)) return {};
    std::vector<int> previous(nodes_.size(), -1);
    std::vector<int> queue{from};
    previous[from] = from;
    for (size_t next = 0; next < queue.size(); ++next) {
        const int n = queue[next];
        if (n == to) {
            std::vector<int> path;
            for (int h = to; h != from; h = previous[h]) path.push_back(h);
            path.push_back(from);
            std::reverse(path.begin(), path.end());
            return path;
        }
        for (int c : nodes_[n]->GetChildren()) {
            if (previous[c] < 0) {
                previous[c] = n;
                queue.push_back(c);
            }
        }
    }
    return {};
}

std::string QUV_network::DescribeArcRefusal(int parent, int child, int code) const {
    std::string why;
    if (!IsValidHandle(parent) || !IsValidHandle(child)) {
        why = std::to_string(IsValidHandle(parent) ? child : parent) + " names no node";
    } else if (parent == child) {
        why = "a node cannot be its own parent";
    } else if (nodes_[parent]->GetChildren().FindPosition(child) >= 0) {
        why = "the arc exists already";
    } else if (nodes_[child]->GetChildren().FindPosition(parent) >= 0) {
        why = "the arc from " + QuoteNode(child) + " to " + QuoteNode(parent) + " exists already";
    } else if (code == -11) {
        const std::vector<int> path = FindDirectedPath(child, parent);
        if (path.empty()) {
            why = "the network would hold a cycle";
        } else {
            // A long cycle is named by its ends: the whole of it would make one refusal as long as the
            // network.
            constexpr size_t kShown = 5;
            auto id = [&](int h) { return std::string(GetNode(h)->GetId() ? GetNode(h)->GetId() : ""); };
            if (path.size() <= 2 * kShown + 1) {
                why = "it would close the cycle ";
                for (int h : path) why += id(h) + " -> ";
            } else {
                why = "it would close a cycle of " + std::to_string(path.size()) + " nodes ";
                for (size_t i = 0; i < kShown; ++i) why += id(path[i]) + " -> ";
                why += "... (" + std::to_string(path.size() - 2 * kShown) + " more) -> ";
                for (size_t i = path.size() - kShown; i < path.size(); ++i) why += id(path[i]) + " -> ";
            }
            why += id(child);
        }
    } else if (const int pt = nodes_[parent]->GetTemporalType(), ct = nodes_[child]->GetTemporalType();
               code == -51 && pt == QUV_PLATE && ct != QUV_TERMINAL && ct != QUV_PLATE) {
        why = "a node in the plate can be the parent of plate and terminal nodes only";
    } else if (code == -51 && pt == QUV_TERMINAL && ct != QUV_TERMINAL) {
        why = "a terminal node can be the parent of terminal nodes only";
    } else {
        why = QUV_arcTypeRefusal(nodes_[parent]->GetDefinition()->GetType(),
                                 nodes_[child]->GetDefinition()->GetType());
    }
    return "Arc from " + QuoteNode(parent) + " to " + QuoteNode(child) + ": " + why;
}

// A table with a dimension per parent gains the new parent's states: the grown copy must fit beside
// the table held, or the arc would end, after seconds of copying, in memory exhaustion.
int QUV_network::RefuseGrownTable(int parent, int child) {
    const QUV_nodeDef* def = nodes_[child]->GetDefinition();
    const int type = def->GetType();
    if (type != QUV_TYPE_CPT && type != QUV_TYPE_TRUTHTABLE && type != QUV_TYPE_TABLE) return 0;
    const QUV_doubleMatrix* table = def->GetParameters();
    if (!table) return 0;
    const int64_t entries = QUV_multiplyEntries(table->GetSize(), nodes_[parent]->GetDefinition()->GetNumberOfStates());
    std::string why;
    if (QUV_checkNodeTable(nodes_[child]->GetId(), entries, 1.0, why) == 0) return 0;
    return logger_->Log(-42, ("Arc from " + QuoteNode(parent) + " to " + QuoteNode(child) + ": " + why).c_str());
}

// "Can't add arc, exception: " and the exception's text; for memory that ran out, then ". " and the
// arc and the memory. A message that cannot be made itself is the first part alone.
std::string QUV_network::DescribeArcException(const char* doing, const std::exception& e, int parent, int child,
                                              const char* done) const {
    std::string text = std::string(doing) + ", exception: " + e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e) == nullptr) return text;
    try {
        return text + ". Memory ran out while the arc from " + QuoteNode(parent) + " to " + QuoteNode(child) +
               " was " + done + ": " + QUV_describeMemoryUse();
    } catch (const std::bad_alloc&) {
        return text;
    }
}

int QUV_network::AddArc(int parent, int child, int kind) {
    if (kind == QUV_COST_ARC) return AddCostArc(parent, child);
    int res = ValidateNewArc(parent, child);
    if (res != 0) return logger_->Log(res, DescribeArcRefusal(parent, child, res).c_str());
    if (const int refused = RefuseGrownTable(parent, child); refused != 0) return refused;
    orderValid_ = false;
    if (loadingFlags_ & QUV_LOADING_ACYCLIC) mayHaveCycle_ = true;
    ChangeScope scope(*this, true);
    QUV_node* p = nodes_[parent].get();
    QUV_node* c = nodes_[child].get();
    bool childAdded = false;
    bool parentAdded = false;
    try {
        p->children_.Add(child);
        childAdded = true;
        c->parents_.Add(parent);
        parentAdded = true;
        res = c->GetDefinition()->AddParent(parent);
    } catch (const std::exception& e) {
        if (parentAdded) c->parents_.DeleteByContent(parent);
        if (childAdded) p->children_.DeleteByContent(child);
        logger_->Log(-42, DescribeArcException("Can't add arc", e, parent, child, "added").c_str(), nullptr);
        return -42;
    }
    if (res != 0) {
        p->children_.DeleteByContent(child);
        c->parents_.DeleteByContent(parent);
        const std::string text = "Arc rejected by child node: the definition of " + QuoteNode(child) +
                                 " cannot take a dimension for " + QuoteNode(parent);
        logger_->Log(res, text.c_str(), nullptr);
        return res;
    }
    if (temporal_) temporal_->OnArcAdded(parent, child);
    ForgetWalks();
    // Held unchanged, the values of the two components are not gone through: the nodes marked as
    // lying in a component made not valid may now lie beside valid ones.
    if (unchangedValues_ > 0) ++componentEpoch_;
    // The walk of the re-derivation sees the graph with the arc only: the component, which now holds
    // both ends, goes as a whole.
    InvalidateForEdit(child);
    RederiveAfterArcChange(child, parent);
    return 0;
}

// The definition drops the parent's dimension before the lists change (it finds the parent's position
// in the list). A definition that refuses keeps its table, so the arc stays and the lists and the
// table remain in step.
int QUV_network::DeleteArc(int parent, int child, int kind) {
    if (kind == QUV_COST_ARC) return DeleteCostArc(parent, child);
    const bool live = IsValidHandle(parent) && IsValidHandle(child);
    // Searched from the end: a node deleted takes its arcs from its last child back, each found at once
    // and moving no other entry. The steps counted are the entries searched and moved.
    const int at = live ? nodes_[parent]->GetChildren().FindLastPosition(child) : -1;
    if (live) QUV_countWork(QUV_WORK_GRAPH_STEP, nodes_[parent]->GetChildren().GetSize() - std::max(at, 0));
    if (!live || parent == child || at < 0) {
        const std::string why =
            live ? "there is no such arc"
                 : std::to_string(IsValidHandle(parent) ? child : parent) + " names no node";
        return logger_->LogFormat(-2, "Arc from %s to %s: %s", QuoteNode(parent).c_str(),
                                  QuoteNode(child).c_str(), why.c_str());
    }
    QUV_node* p = nodes_[parent].get();
    QUV_node* c = nodes_[child].get();
    ChangeScope scope(*this, true);
    orderValid_ = false;
    // Before the arc goes, while the component still holds both ends: the walk of the re-derivation
    // below sees the graph without the arc only.
    InvalidateForEdit(child);
    if (temporal_) temporal_->OnArcDeleted(parent, child);
    int res;
    try {
        res = c->GetDefinition()->DeleteParent(parent);
    } catch (const std::exception& e) {
        logger_->Log(-42, DescribeArcException("Can't delete arc", e, parent, child, "deleted").c_str(), nullptr);
        return -42;
    }
    if (res != 0) return res;
    p->children_.DeleteLastByContent(child);
    c->parents_.DeleteLastByContent(parent);
    ForgetWalks();
    if (temporal_) temporal_->RemoveParentFromTemporalEquations(parent, child);
    RederiveAfterArcChange(child, parent);
    return 0;
}

void QUV_network::RederiveAfterArcChange(int child, int parent) {
    if (!IsRelevanceOn()) return;
    // Where no value ever held evidence and none may be valid, an arc's own re-derivation is a step:
    // there is nothing worth gathering.
    if (batchedArcs_ && (!evidenceHolders_.empty() || HasInvalidatableValues())) {
        batchedArcs_->emplace_back(child, parent);
    } else {
        RepropagateEvidence(child, parent);
    }
}

QUV_network::BatchedRederivation::BatchedRederivation(QUV_network& net)
    : net_(&net), owner_(net.batchedArcs_ == nullptr) {
    if (owner_) net.batchedArcs_ = &arcs_;
}

QUV_network::BatchedRederivation::~BatchedRederivation() {
    Flush();
    if (owner_) net_->batchedArcs_ = nullptr;
}

// The ends of every arc are seeds, each once; the walk goes from each child once, in the order the
// arcs changed, as the arcs' own re-derivations would have gone.
void QUV_network::BatchedRederivation::Flush() {
    if (!owner_ || arcs_.empty()) return;
    QUV_network& net = *net_;
    net.batchedArcs_ = nullptr;
    if (net.IsRelevanceOn()) {
        const unsigned noted = net.NextStamps();
        std::vector<int> seeds;
        std::vector<int> walkFrom;
        auto note = [&](int h, std::vector<int>* from) {
            if (!net.IsValidHandle(h)) return;
            if (net.visitStamp_[h] != noted) {
                net.visitStamp_[h] = noted;
                seeds.push_back(h);
                if (from) from->push_back(h);
            }
        };
        // Children first: a child's walk is not lost to its having been noted as a parent before.
        for (const auto& [child, parent] : arcs_) note(child, &walkFrom);
        for (const auto& [child, parent] : arcs_) note(parent, nullptr);
        net.RederiveAround(seeds, walkFrom, nullptr);
    }
    arcs_.clear();
    net.batchedArcs_ = &arcs_;
}

int QUV_network::PropagateAfterArcChange(int child) {
    return IsRelevanceOn() ? RepropagateEvidence(child) : 0;
}

int QUV_network::IsAdjacent(int node, int other) const {
    const QUV_node* n = GetNode(node);
    if (!n) return 0;
    return (n->GetParents().FindPosition(other) >= 0 || n->GetChildren().FindPosition(other) >= 0) ? 1 : 0;
}

int QUV_network::ReorderParents(int handle, const QUV_intArray& permutation) {
    QUV_node* node = GetNode(handle);
    if (!node) return -2;
    QUV_intArray before = node->parents_;
    if (node->parents_.Permute(permutation) != 0) return -2;
    int res = node->GetDefinition()->OnParentsReordered(permutation);
    if (res != 0) {
        node->parents_ = before;
        return res;
    }
    orderValid_ = false;
    // The same distribution, but a diagram's sequence of observations follows the parents' order.
    InvalidateForEdit(handle);
    return 0;
}

// ---- Cost arcs ----

int QUV_network::AddCostArc(int parent, int child) {
    // Named only when refused: files add their cost arcs through here.
    auto refuse = [&](int code, const std::string& why) {
        const std::string text = "Cost arc from " + QuoteNode(parent) + " to " + QuoteNode(child) + ": " + why;
        return logger_->Log(code, text.c_str());
    };
    if (!IsValidHandle(parent) || !IsValidHandle(child)) {
        return refuse(-2, std::to_string(IsValidHandle(parent) ? child : parent) + " names no node");
    }
    if (parent == child) return refuse(-2, "a node cannot be its own cost parent");
    QUV_node* p = nodes_[parent].get();
    QUV_node* c = nodes_[child].get();
    for (const QUV_node* end : {p, c}) {
        if (end->GetDefinition()->GetNumberOfOutcomes() < 2) {
            return refuse(-19, QuoteNode(end->GetHandle()) + " is of kind " +
                                   QUV_kindName(end->GetDefinition()->GetType()) + ", which has no outcomes to cost");
        }
    }
    if (c->GetCostParents().FindPosition(parent) >= 0) return refuse(-32, "the cost arc exists already");
    return c->AddCostParent(parent);
}

int QUV_network::DeleteCostArc(int parent, int child) {
    const bool live = IsValidHandle(parent) && IsValidHandle(child);
    if (!live || nodes_[child]->GetCostParents().FindPosition(parent) < 0 ||
        nodes_[parent]->GetCostChildren().FindPosition(child) < 0) {
        const std::string why = live ? "there is no such cost arc"
                                     : std::to_string(IsValidHandle(parent) ? child : parent) + " names no node";
        return logger_->LogFormat(-2, "Cost arc from %s to %s: %s", QuoteNode(parent).c_str(),
                                  QuoteNode(child).c_str(), why.c_str());
    }
    QUV_node* c = nodes_[child].get();
    QUV_node* p = nodes_[parent].get();
    int res = c->DeleteCostParent(parent);
    if (res != 0) return res;
    if (p->GetCostChildren().GetSize() == 0) {
        QUV_userProperties& props = p->GetHeader().GetUserProperties();
        int pos = props.FindProperty("DIAG_TESTGROUPCOST");
        if (pos >= 0) {
            const char* value = props.GetValue(pos);
            if (value && EqualsIgnoringCase(value, "True")) props.DeleteProperty(pos);
        }
    }
    return 0;
}

// ---- Acyclicity ----

// Whether the graph stays acyclic with the arc parent -> child. In a graph known to be acyclic the
// arc closes a cycle exactly when a path leads from child to parent; a graph that may already hold a
// cycle (arcs read without a cycle test) gets the full test with the arc in place, the lists ending as
// they began.
bool QUV_network::WouldStayAcyclic(int parent, int child) {
    if (!IsValidHandle(parent) || !IsValidHandle(child)) return false;
    if (parent == child) return false;
    if (mayHaveCycle_) {
        QUV_node* p = nodes_[parent].get();
        QUV_node* c = nodes_[child].get();
        p->children_.Add(child);
        c->parents_.Add(parent);
        bool acyclic = IsAcyclic();
        c->parents_.SetSize(c->parents_.GetSize() - 1);
        p->children_.SetSize(p->children_.GetSize() - 1);
        return acyclic;
    }
    return !PathExists(child, parent);
}

bool QUV_network::IsDescendant(int node, int of) {
    if (!IsValidHandle(node) || !IsValidHandle(of)) return false;
    // A node below itself, or a parent of the node below which it would lie, closes a cycle: in a graph
    // known to have none, both are settled at once (an equation names its node and its parents, whose
    // checks would otherwise walk the chain they lie in).
    if (!mayHaveCycle_ && node == of) return false;
    if (!mayHaveCycle_) {
        const QUV_intArray& children = nodes_[node]->GetChildren();
        const QUV_intArray& parents = nodes_[of]->GetParents();
        if (children.GetSize() <= parents.GetSize() ? children.FindPosition(of) >= 0 : parents.FindPosition(node) >= 0) {
            return false;
        }
    }
    return PathExists(of, node);
}

unsigned QUV_network::NextStamps() {
    // Visited nodes carry the stamp of their walk, so nothing has to be cleared over the whole table;
    // each walk takes two fresh stamps.
    if (visitStamp_.size() < nodes_.size()) visitStamp_.resize(nodes_.size(), 0);
    if (stampEpoch_ > std::numeric_limits<unsigned>::max() - 4) {
        std::fill(visitStamp_.begin(), visitStamp_.end(), 0);
        stampEpoch_ = 0;
    }
    stampEpoch_ += 2;
    return stampEpoch_;
}

// Whether a path of one arc or more leads from one node to the other. The walk goes down from the
// first (over children) and up from the second (over parents) at once, a node at a time from the side
// that has read fewer list entries so far: a path exists exactly when the two walks meet, and the test
// ends as soon as either side has nothing left to visit. Its cost thus follows the smaller of the part
// below the one node and the part above the other, so that a chain costs a few steps per arc whichever
// end it is built from. Exact on any graph, cycles included.
bool QUV_network::PathExists(int from, int to) {
    const unsigned below = NextStamps();
    const unsigned above = below + 1;
    std::vector<int>& down = scratchStack_;
    std::vector<int>& up = scratchStackUp_;
    down.clear();
    up.clear();
    long long readDown = 0, readUp = 0;
    // Seeds: the children of from and the parents of to, so that a path has one arc at least.
    const QUV_intArray& first = nodes_[from]->GetChildren();
    readDown += first.GetSize() + 1;
    for (int c : first) {
        if (c == to) return true;
        if (visitStamp_[c] != below) {
            visitStamp_[c] = below;
            down.push_back(c);
        }
    }
    const QUV_intArray& last = nodes_[to]->GetParents();
    readUp += last.GetSize() + 1;
    for (int p : last) {
        if (visitStamp_[p] == below) return true;
        if (visitStamp_[p] != above) {
            visitStamp_[p] = above;
            up.push_back(p);
        }
    }
    while (!down.empty() && !up.empty()) {
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        const bool goDown = readDown <= readUp;
        std::vector<int>& stack = goDown ? down : up;
        const unsigned mine = goDown ? below : above;
        const unsigned theirs = goDown ? above : below;
        const int end = goDown ? to : from;
        const int n = stack.back();
        stack.pop_back();
        ++QUV_workCount::acyclicTestSteps;
        const QUV_intArray& next = goDown ? nodes_[n]->GetChildren() : nodes_[n]->GetParents();
        (goDown ? readDown : readUp) += next.GetSize() + 1;
        for (int m : next) {
            if (m == end || visitStamp_[m] == theirs) return true;
            if (visitStamp_[m] != mine) {
                visitStamp_[m] = mine;
                stack.push_back(m);
            }
        }
    }
    return false;
}

// The nodes one walk reaches from handle (itself only through a cycle), over children when down is
// true, else over parents; ascending. Its cost follows what it reaches, not the size of the network.
void QUV_network::CollectReached(int handle, bool down, QUV_intArray& out) {
    const unsigned seen = NextStamps();
    std::vector<int>& stack = scratchStack_;
    std::vector<int>& reached = scratchStackUp_;
    stack.assign(1, handle);
    reached.clear();
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int m : down ? nodes_[n]->GetChildren() : nodes_[n]->GetParents()) {
            QUV_countWork(QUV_WORK_GRAPH_STEP);
            if (visitStamp_[m] != seen) {
                visitStamp_[m] = seen;
                stack.push_back(m);
                reached.push_back(m);
            }
        }
    }
    std::sort(reached.begin(), reached.end());
    out.Flush();
    out.SetSize(static_cast<int>(reached.size()));
    for (size_t i = 0; i < reached.size(); ++i) out[static_cast<int>(i)] = reached[i];
}

// Three-colour depth-first walk: 0x20 on the current path, 0x02 done, 0x40 no successor.
bool QUV_network::IsAcyclic() {
    ClearMarks(QUV_MARK_DONE | QUV_MARK_ON_PATH | QUV_MARK_NO_SUCCESSOR);
    std::vector<std::pair<int, int>> stack;
    for (int h = 0; h < GetSlotCount(); ++h) {
        QUV_node* root = nodes_[h].get();
        if (!root || root->HasMark(QUV_MARK_DONE)) continue;
        if (root->GetParents().GetSize() == 0) {
            root->SetMark(QUV_MARK_NO_SUCCESSOR);
            continue;
        }
        root->SetMark(QUV_MARK_ON_PATH);
        stack.emplace_back(h, 0);
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            QUV_node* node = nodes_[n].get();
            if (next < node->GetChildren().GetSize()) {
                int c = node->GetChildren()[next++];
                QUV_node* cn = nodes_[c].get();
                if (cn->HasMark(QUV_MARK_ON_PATH)) return false;
                if (cn->HasMark(QUV_MARK_DONE)) continue;
                if (cn->GetChildren().GetSize() > 0) {
                    cn->SetMark(QUV_MARK_ON_PATH);
                    stack.emplace_back(c, 0);
                } else {
                    cn->SetMark(QUV_MARK_NO_SUCCESSOR);
                }
            } else {
                node->ClearMark(QUV_MARK_ON_PATH | QUV_MARK_NO_SUCCESSOR);
                node->SetMark(QUV_MARK_DONE);
                stack.pop_back();
            }
        }
    }
    mayHaveCycle_ = false;
    return true;
}

// ---- Ancestors, descendants, marks ----

void QUV_network::ClearMarks(int mask) {
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(nodes_.size()));
    for (auto& node : nodes_) {
        if (node) node->ClearMark(mask);
    }
}

void QUV_network::MarkAncestors(int handle) {
    if (!IsValidHandle(handle)) return;
    std::vector<int> stack{handle};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        for (int p : nodes_[n]->GetParents()) {
            QUV_node* pn = nodes_[p].get();
            if (!pn->HasMark(QUV_MARK_ANCESTOR)) {
                pn->SetMark(QUV_MARK_ANCESTOR);
                stack.push_back(p);
            }
        }
    }
}

void QUV_network::MarkDescendants(int handle) {
    if (!IsValidHandle(handle)) return;
    std::vector<int> stack{handle};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        for (int c : nodes_[n]->GetChildren()) {
            QUV_node* cn = nodes_[c].get();
            if (!cn->HasMark(QUV_MARK_DESCENDANT)) {
                cn->SetMark(QUV_MARK_DESCENDANT);
                stack.push_back(c);
            }
        }
    }
}

int QUV_network::GetAncestors(int handle, QUV_intArray& out) {
    if (!IsValidHandle(handle)) return -2;
    CollectReached(handle, false, out);
    return 0;
}

int QUV_network::GetDescendants(int handle, QUV_intArray& out) {
    if (!IsValidHandle(handle)) return -2;
    CollectReached(handle, true, out);
    return 0;
}

int QUV_network::GetMaxParentCount() const {
    int best = 0;
    for (const auto& node : nodes_) {
        if (node && node->GetParents().GetSize() > best) best = node->GetParents().GetSize();
    }
    return best;
}

// ---- Topological order ----

// Every node follows all its parents; among unrelated nodes handle order and parent-list order decide.
// The 0x20 bit marks nodes whose parents are being placed, so that a cycle cannot loop.
const QUV_intArray& QUV_network::GetTopologicalOrder() {
    if (orderValid_) return order_;
    order_.Flush();
    order_.SetSize(nodeCount_);
    order_.Flush();
    ClearMarks(QUV_MARK_PLACED | QUV_MARK_ON_PATH);
    std::vector<std::pair<int, int>> stack;
    for (int h = 0; h < GetSlotCount(); ++h) {
        QUV_node* root = nodes_[h].get();
        if (!root || root->HasMark(QUV_MARK_PLACED)) continue;
        root->SetMark(QUV_MARK_ON_PATH);
        stack.emplace_back(h, 0);
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            QUV_node* node = nodes_[n].get();
            if (next < node->GetParents().GetSize()) {
                int p = node->GetParents()[next++];
                QUV_node* pn = nodes_[p].get();
                if (!pn->HasMark(QUV_MARK_PLACED | QUV_MARK_ON_PATH)) {
                    pn->SetMark(QUV_MARK_ON_PATH);
                    stack.emplace_back(p, 0);
                }
            } else {
                node->ClearMark(QUV_MARK_ON_PATH);
                node->SetMark(QUV_MARK_PLACED);
                order_.Add(n);
                stack.pop_back();
            }
        }
    }
    orderValid_ = true;
    return order_;
}

// ---- Singly connected ----

// Walks the undirected skeleton; meeting a marked node other than the one the walk came from means an
// undirected cycle.
bool QUV_network::IsSinglyConnected() {
    ClearMarks(QUV_MARK_DONE);
    if (nodeCount_ == 0) return true;
    struct Frame {
        int node;
        int from;
        int next;  // position over parents, then children
    };
    std::vector<Frame> stack;
    for (int h = 0; h < GetSlotCount(); ++h) {
        QUV_node* root = nodes_[h].get();
        if (!root || root->HasMark(QUV_MARK_DONE)) continue;
        root->SetMark(QUV_MARK_DONE);
        stack.push_back({h, -1, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            QUV_node* node = nodes_[f.node].get();
            int np = node->GetParents().GetSize();
            int total = np + node->GetChildren().GetSize();
            if (f.next >= total) {
                stack.pop_back();
                continue;
            }
            int idx = f.next++;
            int other = idx < np ? node->GetParents()[idx] : node->GetChildren()[idx - np];
            if (other == f.from) continue;
            QUV_node* on = nodes_[other].get();
            if (on->HasMark(QUV_MARK_DONE)) return false;
            on->SetMark(QUV_MARK_DONE);
            stack.push_back({other, f.node, 0});
        }
    }
    return true;
}
