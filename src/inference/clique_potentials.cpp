// Clique-tree construction and belief updating by clique potentials.

#include "inference/clique_potentials.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <new>
#include <numeric>
#include <type_traits>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "core/range_watch.h"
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
    adjacent_.assign(static_cast<size_t>(n_) * n_, 0);
    auto link = [&](int a, int b) {
        adjacent_[static_cast<size_t>(a) * n_ + b] = 1;
        adjacent_[static_cast<size_t>(b) * n_ + a] = 1;
    };
    for (int i = 0; i < n_; ++i) {
        const auto& parents = model[i]->parents;
        for (size_t a = 0; a < parents.size(); ++a) {
            link(i, parents[a]->modelIndex);
            for (size_t b = a + 1; b < parents.size(); ++b) link(parents[a]->modelIndex, parents[b]->modelIndex);
        }
    }
    Eliminate();
    adjacent_.clear();
    adjacent_.shrink_to_fit();
    // The same bound on the cliques' entries as the join tree's default: a component of modest size
    // can otherwise ask for more memory than the machine has.
    entries_ = 0;
    for (const Clique& c : cliques_) {
        if (__builtin_add_overflow(entries_, TableSize(c.counts), &entries_)) entries_ = SIZE_MAX;
    }
    if (entries_ > static_cast<size_t>(QUV_JT_DEFAULT_LIMIT)) return -42;
    ChooseTree();
    Orient();
    AssignFamilies();
    // Evidence slices every potential at the observed outcome: the observed members leave the
    // cliques and separators (a separator's members stay the last of its child's), and only the
    // slices are ever filled.
    evidence_.resize(n_);
    for (int i = 0; i < n_; ++i) evidence_[i] = model[i]->evidence;
    for (Clique& c : cliques_) DropObserved(c.members, c.counts, evidence_);
    for (Separator& s : separators_) DropObserved(s.members, s.counts, evidence_);
    return n_;
}

void QUV_joinTreeBuilder::Eliminate() {
    struct Keys {
        int fillIn = INT_MAX;
        double weight = 0.0;
        std::vector<int> neighbours;
    };
    std::vector<Keys> keys(n_);
    std::vector<char> eliminated(n_, 0);
    auto refresh = [&](int v) {
        Keys& k = keys[v];
        k.neighbours.clear();
        for (int j = 0; j < n_; ++j) {
            if (adjacent_[static_cast<size_t>(v) * n_ + j]) k.neighbours.push_back(j);
        }
        if (k.neighbours.empty()) {
            k.fillIn = INT_MAX;
            return;
        }
        int fill = 0;
        double weight = counts_[v];
        for (size_t a = 0; a < k.neighbours.size(); ++a) {
            weight *= counts_[k.neighbours[a]];
            for (size_t b = a + 1; b < k.neighbours.size(); ++b) {
                if (!adjacent_[static_cast<size_t>(k.neighbours[a]) * n_ + k.neighbours[b]]) ++fill;
            }
        }
        k.fillIn = fill;
        k.weight = weight;
    };
    for (int v = 0; v < n_; ++v) refresh(v);
    for (int step = 0; step < n_ - 1; ++step) {
        int g = -1;
        for (int v = 0; v < n_; ++v) {
            if (eliminated[v]) continue;
            if (g < 0 || keys[v].fillIn < keys[g].fillIn ||
                (keys[v].fillIn == keys[g].fillIn && keys[v].weight < keys[g].weight)) {
                g = v;
            }
        }
        eliminated[g] = 1;
        const std::vector<int> neighbours = keys[g].neighbours;
        for (size_t a = 0; a < neighbours.size(); ++a) {
            for (size_t b = a + 1; b < neighbours.size(); ++b) {
                adjacent_[static_cast<size_t>(neighbours[a]) * n_ + neighbours[b]] = 1;
                adjacent_[static_cast<size_t>(neighbours[b]) * n_ + neighbours[a]] = 1;
            }
        }
        for (int h : neighbours) {
            adjacent_[static_cast<size_t>(g) * n_ + h] = 0;
            adjacent_[static_cast<size_t>(h) * n_ + g] = 0;
        }
        for (int h : neighbours) refresh(h);
        std::vector<int> candidate = neighbours;
        candidate.push_back(g);
        std::sort(candidate.begin(), candidate.end());
        bool contained = false;
        for (const Clique& c : cliques_) {
            if (c.members.size() < candidate.size()) continue;
            contained = std::all_of(candidate.begin(), candidate.end(), [&](int x) { return Contains(c.members, x); });
            if (contained) break;
        }
        if (contained) continue;
        Clique c;
        c.members = candidate;
        for (int m : candidate) c.counts.push_back(counts_[m]);
        cliques_.push_back(std::move(c));
    }
}

void QUV_joinTreeBuilder::ChooseTree() {
    const int k = static_cast<int>(cliques_.size());
    if (k < 2) return;
    auto candidate = [&](int i, int j) {
        Separator s;
        std::set_intersection(cliques_[i].members.begin(), cliques_[i].members.end(), cliques_[j].members.begin(),
                              cliques_[j].members.end(), std::back_inserter(s.members));
        s.cost = static_cast<int64_t>(TableSize(cliques_[i].counts) + TableSize(cliques_[j].counts));
        s.parent = i;
        s.child = j;
        return s;
    };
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
    auto join = [&](std::vector<Separator>& candidates) {
        for (Separator& s : candidates) {
            if (static_cast<int>(separators_.size()) == k - 1) break;
            const int a = find(s.parent), b = find(s.child);
            if (a == b) continue;
            root[a] = b;
            for (int m : s.members) s.counts.push_back(counts_[m]);
            separators_.push_back(std::move(s));
        }
    };
    // Pairs that share a member first, in (i, j) order before the stable sort, exactly as they stand in
    // the order of all pairs. Pairs sharing nothing sort after all of them, and the sharing pairs of a
    // connected component already join its cliques, so those are listed only if the tree is still
    // short: listing all k² pairs with their member lists cost more than the rest of the build.
    const std::vector<std::vector<int>> holding = HoldersOf(cliques_, n_);
    std::vector<Separator> candidates;
    std::vector<int> seenWith(k, -1), partners;
    for (int i = 0; i < k; ++i) {
        partners.clear();
        for (int m : cliques_[i].members) {
            for (int j : holding[m]) {
                if (j <= i || seenWith[j] == i) continue;
                seenWith[j] = i;
                partners.push_back(j);
            }
        }
        std::sort(partners.begin(), partners.end());
        for (int j : partners) candidates.push_back(candidate(i, j));
    }
    std::stable_sort(candidates.begin(), candidates.end(), byOrder);
    join(candidates);
    if (static_cast<int>(separators_.size()) == k - 1) return;
    candidates.clear();
    for (int i = 0; i < k; ++i) {
        for (int j = i + 1; j < k; ++j) {
            Separator s = candidate(i, j);
            if (s.members.empty()) candidates.push_back(std::move(s));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), byOrder);
    join(candidates);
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
            try {
                QUV_joinTreeBuilder builder;
                if (builder.Build(*model) < 0) {
                    const int64_t entries = static_cast<int64_t>(std::min<size_t>(builder.GetEntryCount(), INT64_MAX));
                    QUV_lastJoinTreeRefusal() = {entries, QUV_JT_DEFAULT_LIMIT};
                    return -42;
                }
                if (builder.Solve() == 0) {
                    ReportImpossible(net, *model);
                    status = -43;
                }
            } catch (const std::bad_alloc&) {
                return -42;
            }
        }
        list->Release(i);
    }
    return status;
}
