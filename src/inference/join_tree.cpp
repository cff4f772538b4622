// Join tree construction: the model view, moralisation, triangulation by node elimination, clique
// linking and family assignment.

#include "inference/join_tree.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"

// ---- View ----

void QUV_jtModelView::GetFamily(int i, std::vector<int>& out) const {
    out.clear();
    // A parent that belongs to another model keeps its place in the list as -1, so entry j still
    // stands for parent j. BuildMoralGraph strips these entries and ContainsFamily skips them.
    for (const QUV_samplingNode* p : (*model_)[i]->parents) out.push_back(p->owner == model_ ? p->modelIndex : -1);
}

int QUV_jtModelView::GetHandle(int i) const {
    const QUV_node* node = (*model_)[i]->node;
    return node ? node->GetHandle() : -1;
}

double* QUV_jtModelView::GetBeliefValues(int i) {
    QUV_samplingNode* r = (*model_)[i];
    // The belief storage is resized to the outcome count before its data pointer is taken, so the
    // pointer covers one entry per outcome.
    r->ResizeBeliefs(r->GetNumberOfOutcomes());
    return r->node->GetValue()->GetMatrixForEdit()->GetData();
}

void QUV_jtModelView::MarkBeliefsValid(int i) { (*model_)[i]->node->GetValue()->SetValid(true); }

void QUV_jtModelView::ReportZeroPotential(int i) {
    QUV_network* net = GetNetwork();
    if (net) QUV_reportZeroPotential(*net, GetHandle(i), zeroCounter_);
}

bool QUV_jtModelView::IsCaptureEnabled() const {
    const QUV_network* net = GetNetwork();
    return net && net->GetCapturedPotentials() != nullptr;
}

QUV_doubleMatrix* QUV_jtModelView::CreateJointTable(const std::vector<int>& indices) {
    QUV_network* net = GetNetwork();
    if (!net) return nullptr;
    std::vector<int> handles;
    handles.reserve(indices.size());
    for (int i : indices) handles.push_back(GetHandle(i));
    return net->AddCapturedPotential(handles);
}

int QUV_jtModelView::GetTriangulationHeuristic() const {
    const QUV_network* net = GetNetwork();
    // Without a network, or with the property unset, this gives 0, which Run turns into heuristic
    // 1.
    return net ? net->GetUserProperties().GetIntProperty("QUV_TRIANG_HEUR", 0) : 0;
}

// ---- Cliques ----

void QUV_jtClique::SetParent(QUV_jtClique* newParent) {
    // Both directions of the link change together: this clique leaves its old parent's children
    // before it joins the new one's. A null newParent just detaches it.
    if (parent) {
        auto it = std::find(parent->children.begin(), parent->children.end(), this);
        if (it != parent->children.end()) parent->children.erase(it);
    }
    parent = newParent;
    if (parent) parent->children.push_back(this);
}

bool QUV_jtClique::ContainsAll(const int* list, int count) const {
    // The early exit relies on the list having no duplicates, which holds for separators: a list
    // longer than the clique cannot fit in it.
    if (count > memberCount) return false;
    for (int i = 0; i < count; ++i) {
        if (!Contains(list[i])) return false;
    }
    return true;
}

bool QUV_jtClique::ContainsFamily(int node, std::span<const int> family) const {
    if (!Contains(node)) return false;
    for (int p : family) {
        if (p >= 0 && !Contains(p)) return false;
    }
    return true;
}

// Run sorts a clique only after finding its parent, and searches later cliques before they are
// sorted, so Contains must not depend on sorted members.
void QUV_jtClique::SortMembers() {
    std::sort(members, members + memberCount);
    std::sort(separator, separator + separatorCount);
}

// EliminateNode calls this on each pool record it takes, because the pool is reused between runs
// and a new one is allocated without clearing its plain fields. The member and separator arrays
// are left as they are; only their counts say how much is valid. Links held by other cliques are
// not undone here.
void QUV_jtClique::Reset() {
    memberCount = 0;
    separatorCount = 0;
    eliminated = -1;
    weight = 0;
    parent = nullptr;
    children.clear();
    assigned.clear();
    potMemberCount = 0;
    potSeparatorCount = 0;
    potential.Free();
    separatorPotential.Free();
    toSeparator.Clear();
    parentToSeparator.Clear();
    messageCount = 0;
    hasMaps = false;
    initialised = false;
}

void QUV_jtClique::ReleaseStorage() {
    potential.Free();
    separatorPotential.Free();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<QUV_jtClique*>().swap(children);
}

// ---- Triangulation ----

void QUV_jtTriangulator::SetAdjacent(int a, int b, bool on) {
    // With words_ at 0 there is no bit matrix and nothing to update. Otherwise row a holds b in
    // word b >> 6 at bit b & 63: b = 70 is word 1, bit 6. Both rows are written to keep the matrix
    // symmetric.
    if (words_ == 0) return;
    uint64_t& wa = adjacency_[static_cast<size_t>(a) * words_ + (b >> 6)];
    uint64_t& wb = adjacency_[static_cast<size_t>(b) * words_ + (a >> 6)];
    if (on) {
        wa |= uint64_t{1} << (b & 63);
        wb |= uint64_t{1} << (a & 63);
    } else {
        wa &= ~(uint64_t{1} << (b & 63));
        wb &= ~(uint64_t{1} << (a & 63));
    }
}

// Zero stands for a weight that is not known or does not fit in 64 bits. It survives further
// multiplication, so an overflow cannot turn into a plausible small number; Weight later
// recomputes it from scratch.
static int64_t MulOrZero(int64_t w, int64_t f) {
    if (w == 0) return 0;
    int64_t r;
    return __builtin_mul_overflow(w, f, &r) ? 0 : r;
}

// The nodes must be distinct and not yet adjacent, which callers test first: a repeated call would
// list the neighbour twice and multiply the weights twice. Bits, lists, position maps and cached
// weights are updated together here, as Detach undoes them together.
void QUV_jtTriangulator::Connect(int a, int b) {
    SetAdjacent(a, b, true);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        std::vector<int>& list = neighbours_[x];
        list.push_back(y);
        if (std::unordered_map<int, int>* where = IndexOf(x)) {
            where->emplace(y, static_cast<int>(list.size()) - 1);
        } else if (list.size() > kIndexedDegree) {
            // Maps of an earlier run are cleared and taken again.
            if (indexOf_.empty()) indexOf_.assign(static_cast<size_t>(n_), -1);
            if (indexCount_ == indexes_.size()) indexes_.emplace_back();
            indexOf_[static_cast<size_t>(x)] = static_cast<int>(indexCount_);
            std::unordered_map<int, int>& made = indexes_[indexCount_++];
            made.clear();
            // The map takes the whole list, including the neighbour just appended. Later additions
            // go through the first branch, so a node's map is built once in a run.
            for (size_t i = 0; i < list.size(); ++i) made.emplace(list[i], static_cast<int>(i));
            steps_ += static_cast<int64_t>(list.size());
        }
    }
    weight_[a] = MulOrZero(weight_[a], states_[b]);
    weight_[b] = MulOrZero(weight_[b], states_[a]);
}

// This reproduces a pass in index order. With checking_ at 7, a change to node 3 has been passed
// already and waits for the next pass, while a change to node 9 is still reached in this one.
// Between passes checking_ is -1, so changes go to changedNow_.
void QUV_jtTriangulator::QueueChanged(int x) {
    changed_[x] = 1;
    if (x < checking_) {
        changedNext_.push_back(x);
        return;
    }
    changedNow_.push_back(x);
    // With std::greater the heap keeps its smallest index at the front, which the merge in
    // EliminateSimplicial needs.
    std::push_heap(changedNow_.begin(), changedNow_.end(), std::greater<int>());
}

void QUV_jtTriangulator::BuildMoralGraph() {
    std::vector<int> family;
    for (int x = 0; x < n_; ++x) {
        const int outcomes = view_.GetNumberOfOutcomes(x);
        // An observed node counts as a single state, so it adds nothing to the size of a clique. A
        // node without outcomes also counts as 1, because a factor of 0 would make weights read as
        // unknown.
        states_[x] = view_.GetEvidence(x) >= 0 ? 1 : (outcomes > 0 ? outcomes : 1);
        weight_[x] = states_[x];
    }
    for (int x = 0; x < n_; ++x) {
        view_.GetFamily(x, family);
        family.erase(std::remove(family.begin(), family.end(), -1), family.end());
        for (int p : family) {
            if (p != x && !IsAdjacent(x, p)) Connect(x, p);
        }
        // Parents of a common child are joined pairwise, so that the child and its parents end up
        // together in one clique. Pairs that are equal or already adjacent are skipped, as Connect
        // requires.
        for (int i = static_cast<int>(family.size()) - 1; i > 0; --i) {
            for (int j = i - 1; j >= 0; --j) {
                if (family[i] != family[j] && !IsAdjacent(family[i], family[j])) Connect(family[i], family[j]);
            }
        }
    }
}

// This is the entry count of the clique that eliminating x would form: its states times those of
// its neighbours, so 2 states with neighbours of 3 and 4 give 24. An overflow gives 0.
int64_t QUV_jtTriangulator::ComputeWeight(int x) const {
    int64_t w = states_[x];
    for (int nb : neighbours_[x]) {
        if (__builtin_mul_overflow(w, static_cast<int64_t>(states_[nb]), &w)) return 0;
    }
    return w;
}

// A cached 0 is computed again on each call, since eliminated neighbours may have brought the
// product back into range. A 0 returned from here means it still overflows; EliminateSimplicial
// gives up on it, while ChooseNode only passes the node over.
int64_t QUV_jtTriangulator::Weight(int x) {
    if (weight_[x] == 0) weight_[x] = ComputeWeight(x);
    return weight_[x];
}

// True when the neighbours are pairwise adjacent, so that eliminating x adds no edge. A node with
// no neighbour or just one passes trivially.
bool QUV_jtTriangulator::IsSimplicial(int x) const {
    const std::vector<int>& nb = neighbours_[x];
    for (size_t i = 0; i < nb.size(); ++i) {
        for (size_t j = i + 1; j < nb.size(); ++j) {
            if (!IsAdjacent(nb[i], nb[j])) return false;
        }
    }
    return true;
}

// Counts the neighbour pairs that are not adjacent, each once: four neighbours make 6 pairs, and
// if 5 are joined the result is 1.
int64_t QUV_jtTriangulator::CountFillIn(int x) const {
    const std::vector<int>& nb = neighbours_[x];
    int64_t count = 0;
    for (size_t i = 0; i < nb.size(); ++i) {
        for (size_t j = i + 1; j < nb.size(); ++j) count += IsAdjacent(nb[i], nb[j]) ? 0 : 1;
    }
    return count;
}

void QUV_jtTriangulator::Detach(int x) {
    for (int nb : neighbours_[x]) {
        SetAdjacent(x, nb, false);
        std::vector<int>& list = neighbours_[nb];
        std::unordered_map<int, int>* where = IndexOf(nb);
        size_t at;
        if (!where) {
            // Adjacency is listed on both sides, so the search is bound to find x, and its
            // position needs no check against the end.
            at = static_cast<size_t>(std::find(list.begin(), list.end(), x) - list.begin());
            steps_ += static_cast<int64_t>(at) + 1;
        } else {
            const auto it = where->find(x);
            at = static_cast<size_t>(it->second);
            where->erase(it);
            // The last entry is about to move into the freed slot, so its recorded position must
            // follow. When x itself was last nothing moves, and writing here would put the erased
            // key back.
            if (at + 1 != list.size()) (*where)[list.back()] = static_cast<int>(at);
            ++steps_;
        }
        list[at] = list.back();
        list.pop_back();
        // The division is exact because the states of x are a factor of a known weight. An unknown
        // weight stays 0 until Weight recomputes it.
        if (weight_[nb] != 0) weight_[nb] /= states_[x];
        MarkChanged(nb);
        MarkStale(nb);
    }
    eliminated_[x] = 1;
    ++eliminatedCount_;
    neighbours_[x].clear();
    if (std::unordered_map<int, int>* where = IndexOf(x)) where->clear();
}

// Forms one clique from x and its neighbours, which must already be pairwise adjacent: either x is
// simplicial or AddFillIn has run. False ends the triangulation, possibly with nodes half
// detached, so the run cannot be resumed from there.
bool QUV_jtTriangulator::EliminateNode(int x, int64_t w) {
    // Every clique eliminates at least one node, so the n records that Run provides are enough.
    if (tree_.poolUsed_ >= tree_.poolSize_) return false;
    QUV_jtClique& c = tree_.pool_[tree_.poolUsed_++];
    c.Reset();
    c.members[c.memberCount++] = x;
    c.eliminated = x;
    c.weight = w;
    std::vector<int>& former = former_;
    // A copy is needed because Detach clears the neighbour list of x.
    former.assign(neighbours_[x].begin(), neighbours_[x].end());
    Detach(x);
    // Once x is gone, r is the number of neighbours a former neighbour has inside the clique. A
    // node with exactly r has none outside and is eliminated with x; the others form the
    // separator. Each such removal lowers r and the remaining degrees alike, so one pass is
    // enough. With neighbours a, b, c, r is 2: if c knows only a and b it goes and r becomes 1; if
    // b then knows a and d, it stays.
    int r = static_cast<int>(former.size()) - 1;
    for (int i = static_cast<int>(former.size()) - 1; i >= 0; --i) {
        // The member arrays are full. The entries reached so far, capped at INT64_MAX, are kept so
        // that Build can report this as the reason.
        if (c.memberCount == QUV_JT_MAX_MEMBERS) {
            if (__builtin_add_overflow(totalWeight_, w, &overMembers_)) overMembers_ = INT64_MAX;
            return false;
        }
        const int v = former[i];
        c.members[c.memberCount++] = v;
        if (static_cast<int>(neighbours_[v].size()) == r) {
            Detach(v);
            --r;
        } else {
            c.separator[c.separatorCount++] = v;
        }
    }
    tree_.cliques_.push_back(&c);
    totalWeight_ += w;
    return true;
}

// Passes up the indices until one eliminates nothing, as passes over every node would, but each looks
// only at the nodes whose neighbourhood changed since they were last looked at: on a graph with long
// cycles (two chains of slices joined slice by slice) a pass over every node after each chosen
// elimination costs the square of the nodes.
bool QUV_jtTriangulator::EliminateSimplicial() {
    while (true) {
        bool found = false;
        checking_ = -1;
        while (runAt_ < run_.size() || !changedNow_.empty()) {
            int x;
            // Two ascending sources are merged, the prepared run and the heap of nodes changed
            // during this pass, and the smaller index goes first.
            if (runAt_ < run_.size() && (changedNow_.empty() || run_[runAt_] < changedNow_.front())) {
                x = run_[runAt_++];
            } else {
                std::pop_heap(changedNow_.begin(), changedNow_.end(), std::greater<int>());
                x = changedNow_.back();
                changedNow_.pop_back();
            }
            checking_ = x;
            // The flag is dropped before the tests, so that a later change can queue the node
            // again. A node that is not simplicial now is not looked at again until then.
            changed_[x] = 0;
            ++steps_;
            if (eliminated_[x] || !IsSimplicial(x)) continue;
            const int64_t w = Weight(x);
            if (w == 0 || !EliminateNode(x, w)) return false;
            found = true;
        }
        checking_ = -1;
        if (!found) return true;
        run_.swap(changedNext_);
        changedNext_.clear();
        runAt_ = 0;
        // The merge above needs run_ in ascending order, while changes were recorded in the order
        // they occurred.
        if (!std::is_sorted(run_.begin(), run_.end())) std::sort(run_.begin(), run_.end());
    }
}

// The node the heuristic picks: the least weight (1), the fewest fill-in edges then the least weight
// (2), the least weight then the fewest fill-in edges (3), ties to the first in index order (the last
// with a negative heuristic); -1 when no node is left whose weight a 64-bit count holds. Only the nodes
// whose neighbourhood changed are weighed again; an entry of a node weighed since, or eliminated, is
// stale.
int QUV_jtTriangulator::ChooseNode() {
    if (kind_ == 0) return -1;
    const auto later = std::greater<Choice>();
    // Adds an entry at the end of choices_ without restoring the heap order, which is left to the
    // caller: one make_heap for the first choice, a push_heap for each later entry. Returning
    // false means nothing was added.
    auto weigh = [&](int x) {
        if (eliminated_[x]) return false;
        const int64_t w = Weight(x);
        if (w == 0) return false;
        // Kind 1 ignores fill-in, so the count, which is quadratic in the degree, is skipped.
        const int64_t fill = kind_ == 1 ? 0 : CountFillIn(x);
        if (kind_ != 1) fill_[x] = fill;
        // Mirroring the index makes the last node win ties under a negative heuristic: with 5
        // nodes, node 4 gets position 0. It is mirrored back when the entry is popped.
        const int at = reverse_ ? n_ - 1 - x : x;
        choices_.push_back(kind_ == 2 ? Choice{fill, w, at} : Choice{w, fill, at});
        return true;
    };
    if (allStale_) {
        // The first choice weighs every node left, into a heap made at once.
        isStale_.assign(static_cast<size_t>(n_), 0);
        if (kind_ != 1) fill_.assign(static_cast<size_t>(n_), 0);
        for (int x = 0; x < n_; ++x) weigh(x);
        std::make_heap(choices_.begin(), choices_.end(), later);
        steps_ += n_;
        allStale_ = false;
    }
    for (int x : stale_) {
        isStale_[x] = 0;
        if (weigh(x)) std::push_heap(choices_.begin(), choices_.end(), later);
    }
    steps_ += static_cast<int64_t>(stale_.size());
    stale_.clear();
    while (!choices_.empty()) {
        std::pop_heap(choices_.begin(), choices_.end(), later);
        const auto [first, second, at] = choices_.back();
        choices_.pop_back();
        ++steps_;
        const int x = reverse_ ? n_ - 1 - at : at;
        const int64_t w = kind_ == 2 ? second : first;
        const int64_t fill = kind_ == 2 ? first : second;
        // Old entries stay in the heap and are discarded here when they no longer match. A node
        // first weighed at 24 and now at 12 has two entries; the one with 12 is accepted and the
        // one with 24 fails the comparison.
        if (!eliminated_[x] && weight_[x] == w && (kind_ == 1 || fill_[x] == fill)) return x;
    }
    return -1;
}

// Joins the neighbours of x pairwise so that EliminateNode can take them as one clique. The weight
// of x is not changed by this, since its own neighbours stay the same.
void QUV_jtTriangulator::AddFillIn(int x) {
    std::vector<int>& nb = former_;
    nb.assign(neighbours_[x].begin(), neighbours_[x].end());
    for (size_t i = 0; i < nb.size(); ++i) {
        for (size_t j = i + 1; j < nb.size(); ++j) {
            if (IsAdjacent(nb[i], nb[j])) continue;
            // A node next to both ends may now have its neighbours joined.
            for (int c : neighbours_[nb[i]]) {
                if (!IsAdjacent(c, nb[j])) continue;
                MarkChanged(c);
                MarkStale(c);
            }
            steps_ += static_cast<int64_t>(neighbours_[nb[i]].size());
            Connect(nb[i], nb[j]);
            // The two ends need only be weighed again: gaining a neighbour cannot make a node
            // simplicial, because a pair of its neighbours that was not joined remains so.
            MarkStale(nb[i]);
            MarkStale(nb[j]);
        }
    }
}

bool QUV_jtTriangulator::EliminateAll() {
    while (true) {
        if (eliminatedCount_ == n_) return true;
        if (!EliminateSimplicial()) return false;
        // The simplicial passes do not check the limit themselves, so a graph finished by them
        // alone is checked here.
        if (eliminatedCount_ == n_) return totalWeight_ <= limit_;
        const int x = ChooseNode();
        if (x < 0) {
            // Tells a heuristic value that names no rule apart from the case where the weights of
            // all remaining nodes overflow.
            lackedHeuristic_ = kind_ == 0;
            return false;
        }
        AddFillIn(x);
        const int64_t w = Weight(x);
        if (w == 0 || !EliminateNode(x, w)) return false;
        if (totalWeight_ > limit_) return false;
    }
}

bool QUV_jtTriangulator::Run(int threshold, int heuristic) {
    limit_ = threshold == 0 ? QUV_JT_DEFAULT_LIMIT : (threshold == -1 ? QUV_JT_NO_LIMIT : threshold);
    // The requested value is kept before 0 is replaced by 1, so that a refusal can quote the
    // setting itself.
    heuristic_ = heuristic;
    lackedHeuristic_ = false;
    if (heuristic == 0) heuristic = 1;
    n_ = view_.GetNodeCount();
    // The bit matrix costs n^2 / 8 bytes, at most 2 MiB (4096 records): beyond that its clearing alone
    // would outgrow a sparse model's work.
    words_ = n_ <= 4096 ? (static_cast<size_t>(n_) + 63) / 64 : 0;
    adjacency_.assign(words_ * n_, 0);
    steps_ = 0;
    // Neighbour lists keep their storage from an earlier run.
    if (static_cast<int>(neighbours_.size()) < n_) neighbours_.resize(static_cast<size_t>(n_));
    for (int x = 0; x < n_; ++x) neighbours_[static_cast<size_t>(x)].clear();
    indexOf_.clear();
    indexCount_ = 0;
    weight_.assign(n_, 0);
    states_.assign(n_, 1);
    eliminated_.assign(n_, 0);
    tree_.cliques_.clear();
    tree_.root_ = nullptr;
    // Records are kept while the pool is large enough. Replacing it destroys the cliques of the
    // earlier run, which is why cliques_ and root_ are emptied first.
    if (!tree_.pool_ || tree_.poolCapacity_ < n_) {
        tree_.pool_ = std::make_unique_for_overwrite<QUV_jtClique[]>(static_cast<size_t>(n_));
        tree_.poolCapacity_ = n_;
    }
    tree_.poolSize_ = n_;
    tree_.poolUsed_ = 0;
    totalWeight_ = 0;
    overMembers_ = 0;
    eliminatedCount_ = 0;
    kind_ = 0;
    BuildMoralGraph();
    // Every node is looked at in the first pass, and weighed for the first choice.
    changed_.assign(static_cast<size_t>(n_), 1);
    run_.resize(static_cast<size_t>(n_));
    std::iota(run_.begin(), run_.end(), 0);
    runAt_ = 0;
    changedNow_.clear();
    changedNext_.clear();
    checking_ = -1;
    const int kind = heuristic < 0 ? -heuristic : heuristic;
    // The sign only sets the tie order: -2 gives kind 2 reversed. A magnitude above 3 gives kind
    // 0, under which only a graph that needs no fill-in can be finished.
    kind_ = kind >= 1 && kind <= 3 ? kind : 0;
    reverse_ = heuristic < 0;
    choices_.clear();
    allStale_ = true;
    stale_.clear();
    // The destructor reports the steps on the failing return as well as the successful one, and
    // through the reference it reads their final value.
    struct Counted {
        int64_t& steps;
        ~Counted() { QUV_countWork(QUV_WORK_CLIQUE_STEP, steps); }
    } counted{steps_};
    if (!EliminateAll()) return false;

    std::vector<QUV_jtClique*>& cl = tree_.cliques_;
    // Position of each clique in creation order, and the cliques of each node in that order: a
    // parent holds the whole separator, so only the cliques of its first member are candidates.
    // Flat lists, one run per node: made[start[x] .. start[x + 1]).
    std::vector<int> start(static_cast<size_t>(n_) + 1, 0);
    for (size_t i = 0; i < cl.size(); ++i) {
        for (int m = 0; m < cl[i]->memberCount; ++m) ++start[cl[i]->members[m] + 1];
    }
    for (int x = 0; x < n_; ++x) start[x + 1] += start[x];
    std::vector<int> made(static_cast<size_t>(start[n_]));
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < cl.size(); ++i) {
            for (int m = 0; m < cl[i]->memberCount; ++m) made[fill[cl[i]->members[m]]++] = static_cast<int>(i);
        }
    }
    // The last clique gets no parent and so becomes the root. Parents are sought only among later
    // cliques, so the links cannot form a cycle.
    for (size_t i = 0; i + 1 < cl.size(); ++i) {
        QUV_jtClique* parent = nullptr;
        // A clique with an empty separator closes a connected part of the graph. It has no natural
        // parent and is hung on the next clique, so separate parts still make one tree.
        if (cl[i]->separatorCount > 0) {
            const int s = cl[i]->separator[0];
            const auto end = made.begin() + start[s + 1];
            // Each run of made is ascending, so this skips clique i and the earlier ones: if node
            // s is in cliques 1, 4 and 7 and i is 4, the search starts at 7.
            auto it = std::upper_bound(made.begin() + start[s], end, static_cast<int>(i));
            for (; it != end && !parent; ++it) {
                if (cl[*it]->ContainsAll(cl[i]->separator, cl[i]->separatorCount)) parent = cl[*it];
            }
        }
        // The running intersection property always finds one; the next clique keeps a tree if not.
        cl[i]->SetParent(parent ? parent : cl[i + 1]);
        cl[i]->SortMembers();
    }
    if (!cl.empty()) cl.back()->SortMembers();
    return true;
}

// ---- Join tree ----

QUV_joinTree::QUV_joinTree(QUV_jtModelView& view) : view_(view) {}

QUV_joinTree::~QUV_joinTree() {
    Release(arena_);
    Release(scratch_);
}

QUV_jtRefusal& QUV_lastJoinTreeRefusal() {
    // One record per thread, so builds running in parallel do not overwrite each other's reason.
    // It holds the last refusal until another is written.
    thread_local QUV_jtRefusal refusal;
    return refusal;
}

// Logs only status -42, and only when the log count still equals before, so a failure already
// reported is not logged twice. The status comes back unchanged. With doing given, a line is
// written even if no reason is known.
int QUV_logJoinTreeFailure(QUV_logger& log, int status, int64_t before, const char* doing) {
    if (status != -42 || log.GetLoggedCount() != before) return status;
    const std::string why = QUV_describeJoinTreeFailure(doing != nullptr);
    if (why.empty() && !doing) return status;
    std::string text = "ERROR: ";
    if (doing) text += doing;
    if (doing && !why.empty()) text += ". ";
    text += why;
    log.Log(status, text.c_str());
    return status;
}

// Before treeEntries_ is set, the triangulator's running total serves instead, which after a
// failed run is the size reached so far; 0 if nothing was built.
int64_t QUV_joinTree::GetBuiltEntries() const {
    if (treeEntries_ > 0) return treeEntries_;
    return triangulator_ ? triangulator_->GetTotalWeight() : 0;
}

void QUV_noteJoinTreeMemory(const char* what, int64_t entries, int64_t records, bool plural) {
    QUV_lastJoinTreeRefusal() = {entries, 0, true, what, false, records, plural};
}

std::string QUV_describeJoinTreeFailure(bool capital) {
    const QUV_jtRefusal refusal = QUV_lastJoinTreeRefusal();
    std::string why;
    // The reasons are tried in a fixed order, memory first. A record of size 1500 and limit 1000
    // gives the sentence about the limit; a record with no reason set gives an empty string.
    if (refusal.memory) {
        std::string what = refusal.what ? refusal.what : "a join tree";
        if (refusal.size > 0) {
            what += " of " + std::to_string(refusal.size) + " entries";
        } else if (refusal.records > 0) {
            what += " over " + std::to_string(refusal.records) + " nodes";
        }
        why = "memory ran out while " + what + (refusal.plural ? " were built: " : " was built: ") + QUV_describeMemoryUse();
    } else if (refusal.limit > 0) {
        why = "a join tree of " + std::to_string(refusal.size) + " entries exceeds the limit of " +
              std::to_string(refusal.limit) + " entries";
    } else if (refusal.members) {
        why = "a join tree of more than " + std::to_string(refusal.size) + " entries has a clique of more than " +
              std::to_string(QUV_JT_MAX_MEMBERS) + " nodes, more than a clique can hold";
    } else if (refusal.noHeuristic) {
        why = "the network property QUV_TRIANG_HEUR is " + std::to_string(refusal.heuristic) +
              ", which names no elimination heuristic (the values are 0 to 3 and -1 to -3): only a network that "
              "needs no added edge builds its join tree under it, and this one needs one";
    }
    // The arithmetic works because each sentence above starts with a lowercase ASCII letter: 'm'
    // becomes 'M'.
    if (capital && !why.empty()) why[0] = static_cast<char>(why[0] - 'a' + 'A');
    return why;
}

bool QUV_joinTree::Build(int threshold) {
    wide_ = false;
    // The triangulator is kept between builds so that its lists and maps reuse their storage.
    if (!triangulator_) triangulator_ = std::make_unique<QUV_jtTriangulator>(view_, *this);
    QUV_jtTriangulator& triangulator = *triangulator_;
    if (triangulator.Run(threshold, view_.GetTriangulationHeuristic())) return true;
    if (triangulator.IsOverLimit()) {
        QUV_lastJoinTreeRefusal() = {triangulator.GetTotalWeight(), triangulator.GetLimit()};
    } else if (triangulator.LackedHeuristic()) {
        QUV_jtRefusal refusal;
        refusal.noHeuristic = true;
        refusal.heuristic = triangulator.GetHeuristic();
        QUV_lastJoinTreeRefusal() = refusal;
    } else if (triangulator.GetOverMembersWeight() > 0 && QUV_lastJoinTreeRefusal().limit == 0) {
        // A fall back past the limit keeps the limit it first met as its reason.
        QUV_lastJoinTreeRefusal() = {triangulator.GetOverMembersWeight(), 0, false, nullptr, true};
    }
    return false;
}

void QUV_joinTree::AssignFamilies() {
    if (cliques_.empty()) return;
    // The root is the clique created last, so it must be taken before the sort below loses the
    // creation order. For the same reason, and because assigned is only appended to, this should
    // run once after each Build.
    root_ = cliques_.back();
    // Lightest cliques come first, then those with fewer members, with creation order deciding
    // ties. The lists built below inherit this order.
    std::stable_sort(cliques_.begin(), cliques_.end(), [](const QUV_jtClique* a, const QUV_jtClique* b) {
        if (a->weight != b->weight) return a->weight < b->weight;
        return a->memberCount < b->memberCount;
    });
    const int n = view_.GetNodeCount();
    familyStart_.assign(static_cast<size_t>(n) + 1, 0);
    familyList_.clear();
    std::vector<int> family;
    for (int x = 0; x < n; ++x) {
        // Families are stored flat, node x owning the range from familyStart_[x] to familyStart_[x
        // + 1], with the -1 entries kept so that parent positions still match.
        view_.GetFamily(x, family);
        familyList_.insert(familyList_.end(), family.begin(), family.end());
        familyStart_[x + 1] = static_cast<int>(familyList_.size());
    }
    cliquesOfStart_.assign(static_cast<size_t>(n) + 1, 0);
    for (QUV_jtClique* c : cliques_) {
        for (int m = 0; m < c->memberCount; ++m) ++cliquesOfStart_[c->members[m] + 1];
    }
    for (int x = 0; x < n; ++x) cliquesOfStart_[x + 1] += cliquesOfStart_[x];
    cliquesOf_.resize(static_cast<size_t>(cliquesOfStart_[n]));
    {
        std::vector<int> fill(cliquesOfStart_.begin(), cliquesOfStart_.end() - 1);
        for (QUV_jtClique* c : cliques_) {
            for (int m = 0; m < c->memberCount; ++m) cliquesOf_[fill[c->members[m]]++] = c;
        }
    }
    for (int x = 0; x < n; ++x) {
        // Any clique holding the family must contain x, so only those are tried. The first match
        // is the lightest, and stopping there gives the family to a single clique.
        for (int k = cliquesOfStart_[x]; k < cliquesOfStart_[x + 1]; ++k) {
            QUV_jtClique* c = cliquesOf_[k];
            if (c->ContainsFamily(x, Family(x))) {
                c->assigned.push_back(x);
                break;
            }
        }
    }
}

int64_t QUV_joinTree::GetTotalWeight() const {
    int64_t total = 0;
    // Each weight counts the entries of one clique's table, with observed nodes as a single state.
    for (const QUV_jtClique* c : cliques_) total += c->weight;
    return total;
}
