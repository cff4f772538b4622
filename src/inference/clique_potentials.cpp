// Clique-tree construction and belief updating by clique potentials.

#include "inference/clique_potentials.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <numeric>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_set>

#include "core/memory_capacity.h"
#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "core/range_watch.h"
#include "core/work_count.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "inference/bn_algorithms.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

namespace {

// The potential of a clique or separator held in T.
template <class T, class Holder>
std::vector<T>& Values(Holder& h) {
    if constexpr (std::is_same_v<T, double>) {
        return h.potential;
    } else {
        return h.widePotential;
    }
}

// Divides a message folded from a potential by its sum, so that no factor builds up along the tree;
// one without mass (or whose sum is not a number) is left as it is.
template <class T>
void DivideMessage(std::vector<T>& m) {
    T sum = 0;
    for (T x : m) sum += x;
    if (sum > T(0) && std::isfinite(sum)) QUV_divideBySum(m.data(), static_cast<int64_t>(m.size()), sum);
}

// Strides of a potential over the given counts, last fastest.
std::vector<int> Strides(const std::vector<int>& counts) {
    std::vector<int> strides(counts.size(), 1);
    for (int i = static_cast<int>(counts.size()) - 2; i >= 0; --i) strides[i] = strides[i + 1] * counts[i + 1];
    return strides;
}

// The entries of a table over the counts, SIZE_MAX when the product overflows (Build refuses cliques
// that large before any table is made).
size_t TableSize(const std::vector<int>& counts) {
    size_t size = 1;
    for (int c : counts) {
        if (__builtin_mul_overflow(size, static_cast<size_t>(c), &size)) return SIZE_MAX;
    }
    return size;
}

// The cost of a separator: the entries of its two cliques, INT64_MAX past that (the cliques with their
// observed members' outcomes can outgrow any integer).
int64_t PairCost(size_t a, size_t b) {
    size_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum) || sum > static_cast<size_t>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(sum);
}

// For every record, the indices of the cliques or separators whose members hold it, ascending.
template <class Potential>
std::vector<std::vector<int>> HoldersOf(const std::vector<Potential>& items, int records) {
    std::vector<std::vector<int>> holders(static_cast<size_t>(records));
    for (size_t k = 0; k < items.size(); ++k) {
        for (int m : items[k].members) holders[static_cast<size_t>(m)].push_back(static_cast<int>(k));
    }
    return holders;
}

bool Advance(std::vector<int>& coords, const std::vector<int>& counts) {
    for (int i = static_cast<int>(coords.size()) - 1; i >= 0; --i) {
        if (++coords[i] < counts[i]) return true;
        coords[i] = 0;
    }
    return false;
}

bool Contains(const std::vector<int>& sorted, int x) { return std::binary_search(sorted.begin(), sorted.end(), x); }

// Removes the members with evidence (their potentials are filled at the evidence outcome only).
void DropObserved(std::vector<int>& members, std::vector<int>& counts, const std::vector<int>& evidence) {
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (evidence[members[i]] >= 0) continue;
        members[kept] = members[i];
        counts[kept] = counts[i];
        ++kept;
    }
    members.resize(kept);
    counts.resize(kept);
}

}  // namespace

int QUV_joinTreeBuilder::Build(const QUV_samplingModel& model) {
    model_ = &model;
    n_ = model.GetSize();
    counts_.resize(n_);
    for (int i = 0; i < n_; ++i) counts_[i] = model[i]->GetNumberOfOutcomes();
    evidence_.resize(n_);
    for (int i = 0; i < n_; ++i) evidence_[i] = model[i]->evidence;
    // The cliques are bounded as they arise by what their potentials need of memory: a component of
    // modest size can otherwise ask for more than the machine has, first for the fill-in of its
    // graph, then for its potentials.
    if (!Eliminate()) return -42;
    ChooseTree();
    Orient();
    AssignFamilies();
    // Evidence slices every potential at the observed outcome: the observed members leave the
    // cliques and separators (a separator's members stay the last of its child's), and only the
    // slices are ever filled.
    for (Clique& c : cliques_) DropObserved(c.members, c.counts, evidence_);
    for (Separator& s : separators_) DropObserved(s.members, s.counts, evidence_);
    return n_;
}

std::string QUV_joinTreeBuilder::DescribeRefusal() {
    return QUV_describeRefusal(slicedEntries_ * sizeof(double),
                               "A clique tree of more than " + QUV_formatCount(slicedEntries_) + " entries",
                               budget_.GetCapacity());
}

double QUV_joinTreeBuilder::GetBytesNeeded() const {
    // The pass in long double holds every potential at that width; the pass in doubles holds them at
    // half of it and, beside them, each separator's index into its parent clique.
    double entries = 0, separatorEntries = 0, indices = 0;
    for (const Clique& c : cliques_) entries += static_cast<double>(TableSize(c.counts));
    for (const Separator& s : separators_) {
        separatorEntries += static_cast<double>(TableSize(s.counts));
        indices += static_cast<double>(TableSize(cliques_[static_cast<size_t>(s.parent)].counts));
    }
    const double wide = (entries + separatorEntries) * sizeof(long double);
    const double narrow = (entries + separatorEntries) * sizeof(double) + indices * sizeof(int);
    return std::max(wide, narrow);
}

namespace {

// log2 of an outcome count in fixed point (2^32 to the unit). A node's weight, the product of its
// own count and its neighbours', is kept as the sum of these: exact integer sums follow each change of
// the neighbours at once, and equal products stay equal.
int64_t LogCount(int count) { return std::llround(std::log2(std::max(count, 1)) * 4294967296.0); }

// The moral graph while it is eliminated, as adjacency lists (a removed node leaves its entries in its
// neighbours' lists until they are next read) and a set of edges for adjacency tests. Beside it each
// node keeps its degree, the number of edges among its neighbours and its weight, so that its fill-in,
// the number of its neighbours' pairs that are not adjacent, is known without a pass over them.
class EliminationGraph {
public:
    EliminationGraph(const std::vector<int>& counts)
        : lists_(counts.size()), degree_(counts.size(), 0), among_(counts.size(), 0), weight_(counts.size()),
          gone_(counts.size(), 0), counts_(counts) {
        for (size_t v = 0; v < counts.size(); ++v) weight_[v] = LogCount(counts[v]);
    }

    bool Adjacent(int a, int b) const { return edges_.count(Key(a, b)) != 0; }

    void Link(int a, int b) {
        if (a == b || !edges_.insert(Key(a, b)).second) return;
        // The new edge joins a and b to each neighbour they share: one more edge among the
        // neighbours of each of the three.
        const bool fromA = degree_[a] <= degree_[b];
        const int small = fromA ? a : b, other = fromA ? b : a;
        int64_t shared = 0;
        for (int x : Neighbours(small)) {
            QUV_countWork(QUV_WORK_CLIQUE_STEP);
            if (Adjacent(x, other)) {
                ++among_[x];
                ++shared;
            }
        }
        among_[a] += shared;
        among_[b] += shared;
        lists_[a].push_back(b);
        lists_[b].push_back(a);
        ++degree_[a];
        ++degree_[b];
        weight_[a] += LogCount(counts_[b]);
        weight_[b] += LogCount(counts_[a]);
    }

    // Removes g, whose neighbours have been made a clique.
    void Remove(int g) {
        const std::vector<int>& around = Neighbours(g);
        const int64_t d = static_cast<int64_t>(around.size());
        for (int h : around) {
            edges_.erase(Key(g, h));
            --degree_[h];
            // g and the other d - 1 neighbours of g, all neighbours of h, lose their edges.
            among_[h] -= d - 1;
            weight_[h] -= LogCount(counts_[g]);
        }
        gone_[g] = 1;
        lists_[g].clear();
        lists_[g].shrink_to_fit();
    }

    // The live neighbours of v (the list is compacted on the way).
    const std::vector<int>& Neighbours(int v) {
        std::vector<int>& list = lists_[v];
        size_t kept = 0;
        for (int x : list) {
            if (!gone_[x]) list[kept++] = x;
        }
        list.resize(kept);
        return list;
    }

    int64_t FillIn(int v) const {
        const int64_t d = degree_[v];
        return d == 0 ? INT64_MAX : d * (d - 1) / 2 - among_[v];
    }
    int64_t Weight(int v) const { return weight_[v]; }

private:
    static uint64_t Key(int a, int b) {
        const auto lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
        return (static_cast<uint64_t>(lo) << 32) | hi;
    }

    std::vector<std::vector<int>> lists_;
    std::unordered_set<uint64_t> edges_;
    std::vector<int64_t> degree_, among_, weight_;
    std::vector<char> gone_;
    const std::vector<int>& counts_;
};

}  // namespace

bool QUV_joinTreeBuilder::Eliminate() {
    EliminationGraph graph(counts_);
    for (int i = 0; i < n_; ++i) {
        const auto& parents = (*model_)[i]->parents;
        for (size_t a = 0; a < parents.size(); ++a) {
            graph.Link(i, parents[a]->modelIndex);
            for (size_t b = a + 1; b < parents.size(); ++b) graph.Link(parents[a]->modelIndex, parents[b]->modelIndex);
        }
    }
    // Elimination by fewest fill-in edges, then smallest weight, then lowest index. A node's keys are
    // refreshed only when one of its neighbours is eliminated; keys made stale by fill-in elsewhere
    // (which only lowers a fill-in) stay as they were.
    using Key = std::tuple<int64_t, int64_t, int>;
    std::set<Key> queue;
    std::vector<Key> published(static_cast<size_t>(n_));
    auto publish = [&](int v) {
        published[v] = Key(graph.FillIn(v), graph.Weight(v), v);
        queue.insert(published[v]);
    };
    for (int v = 0; v < n_; ++v) publish(v);
    // The elimination tree: the parent of a node is the first of its neighbours (when it was
    // eliminated) to be eliminated after it. A node's clique is contained in an earlier one exactly
    // when a child's neighbours were the node and all its neighbours; it then lies in that child's
    // clique. cliqueOf_ is the clique that holds each node's elimination clique.
    std::vector<int> neighbourCount(static_cast<size_t>(n_), 0);
    std::vector<std::vector<int>> waiting(static_cast<size_t>(n_));
    treeParent_.assign(static_cast<size_t>(n_), -1);
    cliqueOf_.assign(static_cast<size_t>(n_), -1);
    entries_ = 0;
    slicedEntries_ = 0.0;
    auto adopt = [&](int g, int size) {
        int holder = -1;
        for (int u : waiting[g]) {
            if (treeParent_[u] >= 0) continue;
            treeParent_[u] = g;
            if (holder < 0 && neighbourCount[u] == size) holder = u;
        }
        waiting[g].clear();
        waiting[g].shrink_to_fit();
        return holder;
    };
    std::vector<int> candidate;
    for (int step = 0; step < n_ - 1; ++step) {
        const int g = std::get<2>(*queue.begin());
        queue.erase(queue.begin());
        candidate = graph.Neighbours(g);
        std::sort(candidate.begin(), candidate.end());
        for (size_t a = 0; a < candidate.size(); ++a) {
            for (size_t b = a + 1; b < candidate.size(); ++b) {
                QUV_countWork(QUV_WORK_CLIQUE_STEP);
                graph.Link(candidate[a], candidate[b]);
            }
        }
        graph.Remove(g);
        for (int h : candidate) {
            queue.erase(published[h]);
            publish(h);
        }
        const int size = static_cast<int>(candidate.size()) + 1;
        neighbourCount[g] = size - 1;
        for (int x : candidate) waiting[x].push_back(g);
        const int holder = adopt(g, size);
        if (holder >= 0) {
            cliqueOf_[g] = cliqueOf_[holder];
            continue;
        }
        candidate.insert(std::lower_bound(candidate.begin(), candidate.end(), g), g);
        Clique c;
        c.members = candidate;
        for (int m : candidate) c.counts.push_back(counts_[m]);
        if (__builtin_add_overflow(entries_, TableSize(c.counts), &entries_)) entries_ = SIZE_MAX;
        // Only the slices at the observed outcomes are filled: those are what must fit, in doubles at
        // the least.
        double sliced = 1.0;
        for (int m : candidate) sliced *= evidence_[m] >= 0 ? 1.0 : static_cast<double>(counts_[m]);
        slicedEntries_ += sliced;
        if (!budget_.Fits(slicedEntries_ * sizeof(double))) return false;
        cliqueOf_[g] = static_cast<int>(cliques_.size());
        cliques_.push_back(std::move(c));
    }
    // The last node, never eliminated on its own, lies in the clique of a child whose only neighbour
    // it was.
    if (n_ > 0) {
        const int last = std::get<2>(*queue.begin());
        const int holder = adopt(last, 1);
        if (holder >= 0) cliqueOf_[last] = cliqueOf_[holder];
    }
    return true;
}

void QUV_joinTreeBuilder::ChooseTree() {
    const int k = static_cast<int>(cliques_.size());
    if (k < 2) return;
    auto byOrder = [](const Separator& a, const Separator& b) {
        if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
        return a.cost < b.cost;
    };
    std::vector<int> root(k);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int x) {
        while (root[x] != x) x = root[x] = root[root[x]];
        return x;
    };
    auto join = [&](Separator& s) {
        const int a = find(s.parent), b = find(s.child);
        if (a == b) return;
        root[a] = b;
        for (int m : s.members) s.counts.push_back(counts_[m]);
        separators_.push_back(std::move(s));
    };
    // The candidates are the edges of the elimination tree between the cliques that hold their two
    // ends: that tree is a junction tree, so the heaviest spanning tree over its edges (largest
    // intersection first, then smallest tables) is one as well, and pairs of cliques off it need not
    // be listed (all pairs that share a member can number the square of the cliques).
    std::vector<std::pair<int, int>> pairs;
    for (int g = 0; g < n_; ++g) {
        const int p = treeParent_[g];
        if (p < 0) continue;
        const int a = cliqueOf_[g], b = cliqueOf_[p];
        if (a < 0 || b < 0 || a == b) continue;
        pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<Separator> candidates;
    candidates.reserve(pairs.size());
    for (auto [i, j] : pairs) {
        QUV_countWork(QUV_WORK_CLIQUE_STEP);
        Separator s;
        std::set_intersection(cliques_[i].members.begin(), cliques_[i].members.end(), cliques_[j].members.begin(),
                              cliques_[j].members.end(), std::back_inserter(s.members));
        s.cost = PairCost(TableSize(cliques_[i].counts), TableSize(cliques_[j].counts));
        s.parent = i;
        s.child = j;
        candidates.push_back(std::move(s));
    }
    std::stable_sort(candidates.begin(), candidates.end(), byOrder);
    for (Separator& s : candidates) join(s);
    if (static_cast<int>(separators_.size()) == k - 1) return;
    // Cliques left apart (a component whose graph falls into parts) share nothing: each part joins the
    // smallest clique of all through its own smallest clique, the cheapest empty separators.
    auto smaller = [&](int a, int b) {
        const size_t sa = TableSize(cliques_[a].counts), sb = TableSize(cliques_[b].counts);
        return sa != sb ? sa < sb : a < b;
    };
    int smallest = 0;
    for (int c = 1; c < k; ++c) {
        if (smaller(c, smallest)) smallest = c;
    }
    std::vector<int> best(k, -1);
    for (int c = 0; c < k; ++c) {
        int& b = best[find(c)];
        if (b < 0 || smaller(c, b)) b = c;
    }
    for (int r = 0; r < k; ++r) {
        if (best[r] < 0 || find(best[r]) == find(smallest)) continue;
        Separator s;
        s.parent = std::min(smallest, best[r]);
        s.child = std::max(smallest, best[r]);
        s.cost = PairCost(TableSize(cliques_[s.parent].counts), TableSize(cliques_[s.child].counts));
        join(s);
    }
}

void QUV_joinTreeBuilder::Orient() {
    const int k = static_cast<int>(cliques_.size());
    if (k < 2) return;
    std::vector<std::vector<int>> at(k);
    for (int s = 0; s < static_cast<int>(separators_.size()); ++s) {
        at[separators_[s].parent].push_back(s);
        at[separators_[s].child].push_back(s);
    }
    std::vector<int> cliqueOrder{0}, separatorOrder;
    std::vector<int> newIndex(k, -1);
    newIndex[0] = 0;
    for (size_t q = 0; q < cliqueOrder.size(); ++q) {
        const int c = cliqueOrder[q];
        for (int s : at[c]) {
            Separator& sep = separators_[s];
            const int other = sep.parent == c ? sep.child : sep.parent;
            if (newIndex[other] >= 0) continue;
            newIndex[other] = static_cast<int>(cliqueOrder.size());
            cliqueOrder.push_back(other);
            sep.parent = c;
            sep.child = other;
            separatorOrder.push_back(s);
        }
    }
    std::vector<Clique> cliques;
    for (int c : cliqueOrder) cliques.push_back(std::move(cliques_[c]));
    std::vector<Separator> separators;
    for (int s : separatorOrder) {
        Separator sep = std::move(separators_[s]);
        sep.parent = newIndex[sep.parent];
        sep.child = newIndex[sep.child];
        cliques[sep.child].parentSeparator = static_cast<int>(separators.size());
        separators.push_back(std::move(sep));
    }
    cliques_.swap(cliques);
    separators_.swap(separators);
    // The shared members go last in the child, in the separator's order.
    for (Clique& c : cliques_) {
        if (c.parentSeparator < 0) continue;
        const Separator& s = separators_[c.parentSeparator];
        std::vector<int> members, counts;
        for (size_t i = 0; i < c.members.size(); ++i) {
            if (Contains(s.members, c.members[i])) continue;
            members.push_back(c.members[i]);
            counts.push_back(c.counts[i]);
        }
        members.insert(members.end(), s.members.begin(), s.members.end());
        counts.insert(counts.end(), s.counts.begin(), s.counts.end());
        c.members.swap(members);
        c.counts.swap(counts);
    }
}

void QUV_joinTreeBuilder::AssignFamilies() {
    // Each family goes to the smallest clique that holds it.
    std::vector<int> bySize(cliques_.size());
    std::iota(bySize.begin(), bySize.end(), 0);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](int a, int b) { return TableSize(cliques_[a].counts) < TableSize(cliques_[b].counts); });
    // The first clique in that order holding the family is, among the cliques that hold the record,
    // the one of lowest rank; only those are tried.
    std::vector<int> rank(cliques_.size());
    for (size_t r = 0; r < bySize.size(); ++r) rank[bySize[r]] = static_cast<int>(r);
    std::vector<std::vector<int>> sorted(cliques_.size());
    for (size_t c = 0; c < cliques_.size(); ++c) {
        sorted[c] = cliques_[c].members;
        std::sort(sorted[c].begin(), sorted[c].end());
    }
    const std::vector<std::vector<int>> holding = HoldersOf(cliques_, n_);
    assignment_.assign(n_, -1);
    for (int i = 0; i < n_; ++i) {
        const auto& parents = (*model_)[i]->parents;
        for (int c : holding[i]) {
            if (assignment_[i] >= 0 && rank[c] > rank[assignment_[i]]) continue;
            bool holds = true;
            for (const auto* p : parents) holds = holds && Contains(sorted[c], p->modelIndex);
            if (holds) assignment_[i] = c;
        }
    }
}

template <class T>
void QUV_joinTreeBuilder::FillPotentials() {
    // Potentials start at 2^512 instead of 1: every factor is at most 1, and every message is divided
    // by its sum on its way, so products of small probabilities keep that much more room above the
    // subnormal range while sums stay far below the largest double.
    if constexpr (!std::is_same_v<T, double>) {
        // The pass in doubles is over: its storage goes first.
        for (Clique& c : cliques_) std::vector<double>().swap(c.potential);
        for (Separator& s : separators_) std::vector<double>().swap(s.potential);
    }
    for (Clique& c : cliques_) Values<T>(c).assign(TableSize(c.counts), std::ldexp(T(1), QUV_JT_HEADROOM));
    for (Separator& s : separators_) Values<T>(s).assign(TableSize(s.counts), T(1));
    std::vector<size_t> stride;
    std::vector<int> coords;
    for (int i = 0; i < n_; ++i) {
        if (assignment_[i] < 0) continue;
        Clique& c = cliques_[assignment_[i]];
        const auto& parents = (*model_)[i]->parents;
        const double* table = (*model_)[i]->GetTable()->GetData();
        // Table stride of every clique member (0 for members outside the family); an observed family
        // member is fixed at its outcome.
        stride.assign(c.members.size(), 0);
        size_t base = 0;
        size_t step = 1;
        auto place = [&](int record) {
            if (evidence_[record] >= 0) {
                base += static_cast<size_t>(evidence_[record]) * step;
            } else {
                const size_t at = std::find(c.members.begin(), c.members.end(), record) - c.members.begin();
                stride[at] = step;
            }
            step *= static_cast<size_t>(counts_[record]);
        };
        place(i);
        for (int p = static_cast<int>(parents.size()) - 1; p >= 0; --p) place(parents[p]->modelIndex);
        coords.assign(c.members.size(), 0);
        for (T& cell : Values<T>(c)) {
            size_t index = base;
            for (size_t m = 0; m < coords.size(); ++m) index += coords[m] * stride[m];
            cell *= table[index];
            Advance(coords, c.counts);
        }
    }
}

int QUV_joinTreeBuilder::Solve() {
    QUV_rangeWatch watch;
    bool wide = false;
    bool possible = false;
    do {
        possible = wide ? PassAs<long double>() : PassAs<double>();
    } while (QUV_widenIfLost(watch, wide));
    if (!possible) return 0;
    if (wide) {
        WriteBeliefs<long double>();
    } else {
        WriteBeliefs<double>();
    }
    return 1;
}

template <class T>
bool QUV_joinTreeBuilder::PassAs() {
    FillPotentials<T>();
    return Propagate<T>();
}

template <class T>
bool QUV_joinTreeBuilder::Propagate() {
    // Collect, from the last separator to the first.
    for (int k = static_cast<int>(separators_.size()) - 1; k >= 0; --k) {
        Separator& s = separators_[k];
        std::vector<T>& message = Values<T>(s);
        const size_t m = message.size();
        if (m < 2) continue;
        const std::vector<T>& child = Values<T>(cliques_[s.child]);
        std::fill(message.begin(), message.end(), T(0));
        for (size_t e = 0; e < child.size(); ++e) message[e % m] += child[e];
        DivideMessage(message);
        Clique& parent = cliques_[s.parent];
        std::vector<T>& into = Values<T>(parent);
        const std::vector<int> sepStrides = Strides(s.counts);
        std::vector<int> at(s.members.size());
        for (size_t i = 0; i < s.members.size(); ++i) {
            at[i] = static_cast<int>(std::find(parent.members.begin(), parent.members.end(), s.members[i]) - parent.members.begin());
        }
        s.parentToSeparator.resize(into.size());
        std::vector<int> coords(parent.members.size(), 0);
        for (size_t j = 0; j < into.size(); ++j) {
            int t = 0;
            for (size_t i = 0; i < at.size(); ++i) t += coords[at[i]] * sepStrides[i];
            s.parentToSeparator[j] = t;
            into[j] *= message[t];
            Advance(coords, parent.counts);
        }
        // Each message, a distribution, lowers the parent's entries: a clique with thousands of
        // children would fall below the range of any type. Its largest entry goes back near the
        // headroom (a power of two, exact), which the beliefs, normalised at the end, do not see.
        T largest = 0;
        for (T x : into) largest = x > largest ? x : largest;
        if (largest > T(0) && std::isfinite(largest)) {
            const int shift = QUV_JT_HEADROOM - std::ilogb(largest);
            if (shift > 0) {
                for (T& x : into) x = std::ldexp(x, shift);
            }
        }
    }
    // Distribute, from the first separator to the last.
    std::vector<T> fresh, ratio;
    for (Separator& s : separators_) {
        std::vector<T>& kept = Values<T>(s);
        const size_t m = kept.size();
        if (m < 2) continue;
        const std::vector<T>& parent = Values<T>(cliques_[s.parent]);
        fresh.assign(m, T(0));
        for (size_t j = 0; j < parent.size(); ++j) fresh[s.parentToSeparator[j]] += parent[j];
        // Divided like the collected message, so that no factor builds up along the tree. A ratio
        // that leaves the range of doubles (an old entry far below the new one) is caught by the
        // watch, and the pass taken again in long double.
        DivideMessage(fresh);
        ratio.assign(m, T(0));
        for (size_t k = 0; k < m; ++k) {
            if (kept[k] > T(0)) ratio[k] = fresh[k] / kept[k];
        }
        std::vector<T>& child = Values<T>(cliques_[s.child]);
        for (size_t e = 0; e < child.size(); ++e) child[e] *= ratio[e % m];
        for (size_t k = 0; k < m; ++k) kept[k] = kept[k] > T(0) ? fresh[k] : T(0);
    }

    // Every potential of a tree whose evidence is possible keeps some mass.
    for (Clique& c : cliques_) {
        T sum = 0;
        for (T x : Values<T>(c)) sum += x;
        if (!(sum > T(0))) return false;
    }
    return true;
}

template <class T>
void QUV_joinTreeBuilder::WriteBeliefs() {
    const std::vector<int>& evidence = evidence_;
    // The potentials holding each record, in index order (scanning all of them per record made reading
    // the beliefs quadratic in the component's size).
    const std::vector<std::vector<int>> separatorsHolding = HoldersOf(separators_, n_);
    const std::vector<std::vector<int>> cliquesHolding = HoldersOf(cliques_, n_);
    std::vector<T> sums;
    for (int i = 0; i < n_; ++i) {
        QUV_samplingNode* r = (*model_)[i];
        if (!r->node) continue;
        QUV_nodeVal* value = r->node->GetValue();
        const int n = counts_[i];
        if (evidence[i] >= 0) {
            if (!value->HasEvidence()) {
                r->ResizeBeliefs(n);
                double* out = value->GetMatrixForEdit()->GetData();
                for (int k = 0; k < n; ++k) out[k] = k == evidence[i] ? 1.0 : 0.0;
                value->SetValid(true);
            }
            continue;
        }
        // The holder: the smallest potential that contains the record, separators first on ties.
        const std::vector<int>* members = nullptr;
        const std::vector<int>* counts = nullptr;
        const std::vector<T>* potential = nullptr;
        size_t best = SIZE_MAX;
        for (int k : separatorsHolding[i]) {
            Separator& s = separators_[k];
            if (Values<T>(s).size() < best) {
                best = Values<T>(s).size();
                members = &s.members, counts = &s.counts, potential = &Values<T>(s);
            }
        }
        for (int k : cliquesHolding[i]) {
            Clique& c = cliques_[k];
            if (Values<T>(c).size() < best) {
                best = Values<T>(c).size();
                members = &c.members, counts = &c.counts, potential = &Values<T>(c);
            }
        }
        if (!potential) continue;
        const size_t p = std::find(members->begin(), members->end(), i) - members->begin();
        size_t after = 1;
        for (size_t j = p + 1; j < counts->size(); ++j) after *= static_cast<size_t>((*counts)[j]);
        r->ResizeBeliefs(n);
        double* out = value->GetMatrixForEdit()->GetData();
        sums.assign(static_cast<size_t>(n), T(0));
        for (size_t e = 0; e < potential->size(); ++e) sums[(e / after) % n] += (*potential)[e];
        T sum = 0;
        for (int k = 0; k < n; ++k) sum += sums[k];
        QUV_divideBySum(sums.data(), out, n, sum);
        value->SetValid(true);
    }
}

namespace {

// Logs the component's first observed node (or its first node) as holding impossible evidence.
void ReportImpossible(QUV_network& net, const QUV_samplingModel& model) {
    const QUV_samplingNode* reported = nullptr;
    for (const QUV_samplingNode* r : model.GetRecords()) {
        if (r->node && (!reported || (r->HasEvidence() && !reported->HasEvidence()))) reported = r;
    }
    if (reported) QUV_reportZeroPotential(net, reported->node->GetHandle(), nullptr);
}

}  // namespace

int QUV_updateBeliefsCliquePotentials(QUV_network& net) {
    int impossible = 0;
    std::unique_ptr<QUV_samplingModelList> list;
    list = QUV_samplingModelList::Create(net, QUV_MODE_SAMPLING, &impossible);
    if (!list) return impossible > 0 ? -43 : 0;
    int status = impossible > 0 ? -43 : 0;
    for (int i = 0; i < list->GetSize(); ++i) {
        QUV_samplingModel* model = list->Get(i);
        if (model->GetSize() == 1) {
            (*model)[0]->CopyTableToBeliefs();
        } else {
            // What ran out of memory, logged once the builder's storage is gone.
            std::string exhausted;
            try {
                QUV_joinTreeBuilder builder;
                std::string why;
                if (builder.Build(*model) < 0) {
                    // Refused as the cliques arose, when those made so far could not fit already.
                    return net.GetLogger().Log(-42, ("ERROR: " + builder.DescribeRefusal()).c_str());
                }
                exhausted = "a clique tree of " + QUV_formatCount(builder.GetSlicedEntryCount()) + " entries";
                if (QUV_checkMemoryFor(builder.GetBytesNeeded(), "A" + exhausted.substr(1), &why) != 0) {
                    return net.GetLogger().Log(-42, ("ERROR: " + why).c_str());
                }
                if (builder.Solve() == 0) {
                    ReportImpossible(net, *model);
                    status = -43;
                }
                exhausted.clear();
            } catch (const std::bad_alloc&) {
                if (exhausted.empty()) exhausted = "a clique tree";
                return net.GetLogger().Log(
                    -42, ("ERROR: memory ran out while " + exhausted + " was built: " + QUV_describeMemoryUse()).c_str());
            }
        }
        list->Release(i);
    }
    return status;
}
