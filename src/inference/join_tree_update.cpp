// The propagation of a whole update over one join tree (QUV_joinTree::Run): the scaled collect and
// the distribution of join_tree_propagation.cpp and the marginals, in as few passes over the clique
// potentials as the memory of that propagation allows, split across threads where cliques are large.
//
// The collect goes by clique, children first. A clique's fill multiplies its factors and the messages
// of its children (which wait for it in the storage of an ancestor, still empty) entry by entry, and
// sums each product onto the clique's own message; the message is then divided by its sum as the scaled
// collect does, and the clique is written divided by the message's entries (its distribution given the
// separator). A small clique is written at once and divided in cache; a large one computes its products
// twice, once for the sums and once for the entries written, in blocks that stay in cache, which costs
// arithmetic instead of memory traffic. The distribution then multiplies each clique by its parent's
// marginal on the separator, and sums its wanted marginals in the same pass. A large clique whose
// products are cheap, below the root's children, is never written: its fill only sums its products
// onto its message, and its distribution makes them again, divided by that message and times the
// parent's marginal, summing its marginals and its children's messages from them (Plan::streamed).
//
// A subtree without evidence whose families are all of nodes it sums out would send a message of 1
// everywhere (each table sums to 1 over its own node): it is not collected at all, and each of its
// cliques is filled once, in the distribution, from its families times its parent's marginal.

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "core/node.h"
#include "core/range_watch.h"
#include "core/scaled_arithmetic.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/join_tree.h"
#include "inference/thread_team.h"

QUV_jtSplitSizes& QUV_jtSplitting() {
    static QUV_jtSplitSizes sizes;
    return sizes;
}

namespace {

// How a pass over a table of n entries is cut into pieces: along one level of an index map, whose
// coordinates are shared out, under every combination of the levels above it. Piece k covers the
// coordinates [span * k / pieces, span * (k + 1) / pieces) of that level: a contiguous segment of the
// table under each combination above.
struct Pieces {
    int64_t inner = 1;
    int64_t span = 1;
    int64_t outer = 1;
    int64_t count = 1;

    template <class Segment>
    void Segments(int64_t k, Segment&& segment) const {
        const int64_t a = span * k / count;
        const int64_t b = span * (k + 1) / count;
        if (a == b) return;
        const int64_t stride = span * inner;
        for (int64_t o = 0; o < outer; ++o) segment(o * stride + a * inner, o * stride + b * inner);
    }
};

// The number of pieces of about `piece` entries in n.
int64_t PieceCount(int64_t n, int64_t piece) { return (n + piece - 1) / piece; }

// Contiguous pieces of a pass that adds into nothing shared (or into per-piece sums).
Pieces Contiguous(int64_t n, bool split, int64_t piece) {
    Pieces p;
    p.span = n;
    p.count = split ? std::max<int64_t>(1, std::min(n, PieceCount(n, piece))) : 1;
    return p;
}

// Pieces of a pass that sums a table of n entries onto the sub-table of map: cut along the outermost
// level that moves the sub-table, so that no two pieces add into the same entry, and every entry of the
// sub-table receives its terms in the order of one whole pass.
Pieces AlongSubTable(const QUV_jtIndexMap& map, int64_t n, bool split, int64_t piece) {
    Pieces p;
    p.span = n;
    if (!split) return p;
    int level = -1;
    for (int k = map.levelCount - 1; k >= 0; --k) {
        if (map.stride[k] != 0 && map.count[k] > 1) {
            level = k;
            break;
        }
    }
    if (level < 0) return p;
    int64_t inner = 1;
    for (int k = 0; k < level; ++k) inner *= map.count[k];
    p.inner = inner;
    p.span = map.count[level];
    p.outer = n / (inner * p.span);
    // Each piece is `outer` segments of inner * span / count entries: where the level is deep, short
    // segments would cost their set-up more than their work, so fewer pieces are cut.
    const int64_t shortest = std::max<int64_t>(1, piece / 16);
    p.count = std::max<int64_t>(1, std::min({p.span, PieceCount(n, piece), inner * p.span / shortest}));
    return p;
}

// The scaled collect's divisor of a message (today's SendToParent): 1, its sum, or for a message whose
// entries span more than the range of doubles the power of two near its largest entry.
template <class T>
T MessageDivisor(const T* message, int64_t n, bool& wide) {
    T sum = 0;
    for (int64_t k = 0; k < n; ++k) sum += message[k];
    T total = 1;
    wide = false;
    if (sum > T(0) && sum <= std::numeric_limits<T>::max()) {
        wide = QUV_jtWideDivisor(message, n, total);
        if (!wide && sum != T(1)) total = sum;
    }
    return total;
}

// Multiplies every entry by the power of two that brings the largest into [2^(exponent - 1),
// 2^exponent): exact, but for entries that fall below the normal range. Nothing changes where the
// largest entry is 0 or not finite.
template <class T>
void ScaleLargestBelow(T* v, int64_t n, int exponent) {
    T largest = 0;
    for (int64_t i = 0; i < n; ++i) largest = v[i] > largest ? v[i] : largest;
    if (!(largest > T(0)) || !std::isfinite(largest)) return;
    int own = 0;
    std::frexp(largest, &own);
    for (int64_t i = 0; i < n; ++i) v[i] = std::ldexp(v[i], exponent - own);
}

// The room left in each clique on a path down from the root, by depth, for the deepest clique above a
// given depth with room for a message. A tree of the largest room over ranges of depths answers in
// steps of the logarithm of the path's length, where walking up the path would cost its length. Depths
// deeper than the one asked about may still hold the rooms of cliques left behind; no answer looks at
// them.
class PathRoom {
public:
    explicit PathRoom(int length) {
        while (leaves_ < length) leaves_ *= 2;
        room_.assign(2 * static_cast<size_t>(leaves_), -1);
    }

    void Set(int depth, int64_t room) {
        size_t i = static_cast<size_t>(leaves_ + depth);
        room_[i] = room;
        ++steps_;
        // A range whose largest room stays the same leaves every range above it as it was.
        for (i /= 2; i >= 1; i /= 2) {
            const int64_t largest = std::max(room_[2 * i], room_[2 * i + 1]);
            ++steps_;
            if (room_[i] == largest) break;
            room_[i] = largest;
        }
    }

    // The largest depth at most `depth` whose room is at least n, or -1.
    int DeepestWithRoom(int depth, int64_t n) {
        if (depth < 0) return -1;
        size_t i = static_cast<size_t>(leaves_ + depth);
        ++steps_;
        if (room_[i] < n) {
            // Up to the first range that lies before the ranges looked at, and has the room.
            while (true) {
                while (i > 1 && i % 2 == 0) {
                    i /= 2;
                    ++steps_;
                }
                if (i == 1) return -1;
                --i;
                ++steps_;
                if (room_[i] >= n) break;
            }
            // Down to its last depth with the room.
            while (i < static_cast<size_t>(leaves_)) {
                i = 2 * i + 1;
                if (room_[i] < n) --i;
                ++steps_;
            }
        }
        return static_cast<int>(i) - leaves_;
    }

    int64_t GetSteps() const { return steps_; }

private:
    int leaves_ = 1;
    std::vector<int64_t> room_;
    int64_t steps_ = 0;
};

}  // namespace

template <class Piece>
void QUV_joinTree::ForPieces(int64_t count, bool split, int slot, Piece&& piece) {
    if (split && useTeam_) {
        team_->For(count, piece);
    } else {
        for (int64_t k = 0; k < count; ++k) piece(k, slot);
    }
}

// ---- Planning ----

void QUV_joinTree::LayOutAlongFactor(QUV_jtClique& c) const {
    auto position = [&](int member) {
        for (int d = 0; d < c.potMemberCount; ++d) {
            if (c.potMembers[d] == member) return d;
        }
        return -1;
    };
    int largest = -1;
    int64_t largestEntries = 0;
    for (int node : c.assigned) {
        int64_t entries = position(node) >= 0 ? view_.GetNumberOfOutcomes(node) : 1;
        for (int p : Family(node)) {
            if (p >= 0 && position(p) >= 0) entries *= view_.GetNumberOfOutcomes(p);
        }
        if (entries > largestEntries) {
            largest = node;
            largestEntries = entries;
        }
    }
    // A table that stays in cache costs little walked across; the clique's own order keeps its
    // separators' maps running along it, so it changes only for a table as large as the clique.
    int64_t cliqueEntries = 1;
    for (int d = 0; d < c.potMemberCount; ++d) cliqueEntries *= view_.GetNumberOfOutcomes(c.potMembers[d]);
    if (largest < 0 || largestEntries < sizes_.inCache || 4 * largestEntries < cliqueEntries) return;
    int order[QUV_JT_MAX_MEMBERS];
    bool placed[QUV_JT_MAX_MEMBERS] = {false};
    int count = 0;
    auto place = [&](int member) {
        const int d = member >= 0 ? position(member) : -1;
        if (d < 0 || placed[d]) return;
        placed[d] = true;
        order[count++] = member;
    };
    place(largest);
    const std::span<const int> family = Family(largest);
    for (auto it = family.rbegin(); it != family.rend(); ++it) place(*it);
    for (int d = 0; d < c.potMemberCount; ++d) place(c.potMembers[d]);
    std::copy(order, order + count, c.potMembers);
}

bool QUV_joinTree::IsConditionalFactor(int x) const {
    if (view_.GetEvidence(x) >= 0 || view_.GetHandle(x) < 0) return false;
    const QUV_samplingNode* record = (*view_.GetModel())[x];
    const int type = record->node->GetDefinition()->GetType();
    if (type != QUV_TYPE_CPT && type != QUV_TYPE_TRUTHTABLE) return false;
    const std::span<const int> family = Family(x);
    for (int p : family) {
        if (p < 0 || view_.GetHandle(p) < 0) return false;
    }
    const QUV_doubleMatrix* table = view_.GetTable(x);
    return table && table->GetNumberOfDimensions() == static_cast<int>(family.size()) + 1;
}

template <class T>
QUV_joinTree::TwoTables<T> QUV_joinTree::Pair(const Plan& plan, const T* arena) const {
    TwoTables<T> pair;
    const int factors = plan.factorEnd - plan.factorBegin;
    const int messages = plan.inEnd - plan.inBegin;
    if (factors + messages != 2 || factors == 0 || !plan.fuseFirst) return pair;
    pair.first = factors_[plan.factorBegin].base;
    if (factors == 2) {
        pair.secondFactor = factors_[plan.factorBegin + 1].base;
    } else {
        pair.secondMessage = arena + plans_[incoming_[plan.inBegin]].slot;
    }
    return pair;
}

bool QUV_joinTree::CheapProducts(const QUV_jtClique& c, QUV_jtIndexMap& map) const {
    int maps = 0;
    bool long_ = true;
    for (int node : c.assigned) {
        if (!QUV_jtMapFamily(view_, c, node, Family(node), map)) continue;
        ++maps;
        long_ = long_ && (map.levelCount == 0 || map.count[0] >= sizes_.cheapRun);
    }
    for (const QUV_jtClique* child : c.children) {
        if (!child->hasMaps || plans_[child->position].deferred) continue;
        ++maps;
        const QUV_jtIndexMap& in = child->parentToSeparator;
        long_ = long_ && (in.levelCount == 0 || in.count[0] >= sizes_.cheapRun);
    }
    return maps <= sizes_.cheapMaps && long_;
}

bool QUV_joinTree::SumsOutBelow(const QUV_jtClique& c, const QUV_jtClique& v) const {
    bool shared = false;
    for (int m = 0; m < c.memberCount && !shared; ++m) {
        shared = view_.GetEvidence(c.members[m]) < 0 && v.Contains(c.members[m]);
    }
    if (!shared) return false;
    for (int x : c.assigned) {
        if (v.Contains(x)) return false;
    }
    return true;
}

// The separators of a tree are the same from any root; the root decides which side of each one sends
// first. A subtree without evidence whose families all sum out below its separator is not collected
// (Plan::deferred), so the update starts from the clique under which the most entries lie in such
// subtrees: a tree's last clique may well sit in a part without evidence, which would then be
// collected only to send messages of 1. The current root stays unless another saves more.
void QUV_joinTree::RootForDeferredSubtrees() {
    std::vector<QUV_jtClique*> order;
    PreOrder(order);
    const size_t n = order.size();
    if (n < 2) return;
    for (size_t i = 0; i < n; ++i) order[i]->position = static_cast<int>(i);
    // What does not depend on the root: a clique's entries, and whether its families are all tables
    // of unobserved nodes, which a deferred clique needs.
    std::vector<double> entries(n, 1.0);
    std::vector<char> factorsOnly(n, 1);
    for (size_t i = 0; i < n; ++i) {
        const QUV_jtClique& c = *order[i];
        for (int m = 0; m < c.memberCount; ++m) {
            if (view_.GetEvidence(c.members[m]) < 0) entries[i] *= view_.GetNumberOfOutcomes(c.members[m]);
        }
        for (int x : c.assigned) factorsOnly[i] = factorsOnly[i] && ConditionalFactor(x);
    }
    auto alone = [&](const QUV_jtClique& c, const QUV_jtClique& v) {
        return factorsOnly[static_cast<size_t>(c.position)] && SumsOutBelow(c, v);
    };
    // For each clique c but the root, its subtree seen from its parent (down) and its parent's side
    // seen from c (up): whether all of it is deferred, its entries, and its entries that are deferred.
    struct Side {
        bool deferred = false;
        double entries = 0.0;
        double saved = 0.0;
    };
    std::vector<Side> down(n), up(n);
    // Per clique, its children's down sides together: how many are not deferred, and the sums.
    std::vector<int> blocked(n, 0);
    std::vector<double> childEntries(n, 0.0), childSaved(n, 0.0);
    for (size_t i = n; i-- > 1;) {
        const QUV_jtClique& c = *order[i];
        Side& d = down[i];
        d.deferred = blocked[i] == 0 && alone(c, *c.parent);
        d.entries = entries[i] + childEntries[i];
        d.saved = d.deferred ? d.entries : childSaved[i];
        const size_t p = static_cast<size_t>(c.parent->position);
        blocked[p] += d.deferred ? 0 : 1;
        childEntries[p] += d.entries;
        childSaved[p] += d.saved;
    }
    for (size_t i = 1; i < n; ++i) {
        const QUV_jtClique& c = *order[i];
        const QUV_jtClique& parent = *c.parent;
        const size_t p = static_cast<size_t>(parent.position);
        const bool hasUp = parent.parent != nullptr;
        const int others = blocked[p] - (down[i].deferred ? 0 : 1) + (hasUp && !up[p].deferred ? 1 : 0);
        Side& u = up[i];
        u.deferred = others == 0 && alone(parent, c);
        u.entries = entries[p] + childEntries[p] - down[i].entries + (hasUp ? up[p].entries : 0.0);
        u.saved = u.deferred ? u.entries : childSaved[p] - down[i].saved + (hasUp ? up[p].saved : 0.0);
    }
    size_t best = 0;
    double bestSaved = childSaved[0];
    for (size_t i = 1; i < n; ++i) {
        const double saved = childSaved[i] + up[i].saved;
        if (saved > bestSaved) {
            best = i;
            bestSaved = saved;
        }
    }
    if (best == 0) return;
    // Turn the path from the new root to the old one around: each clique on it takes the separator it
    // shared with the clique before it.
    std::vector<QUV_jtClique*> path;
    for (QUV_jtClique* c = order[best]; c; c = c->parent) path.push_back(c);
    for (size_t k = path.size() - 1; k > 0; --k) {
        QUV_jtClique& c = *path[k];
        const QUV_jtClique& below = *path[k - 1];
        std::copy(below.separator, below.separator + below.separatorCount, c.separator);
        c.separatorCount = below.separatorCount;
        c.SetParent(path[k - 1]);
    }
    path[0]->SetParent(nullptr);
    path[0]->separatorCount = 0;
    root_ = path[0];
}

void QUV_joinTree::OrderSeparator(QUV_jtClique& c, bool alongChild) const {
    if (!c.parent || c.potSeparatorCount < 2) return;
    const QUV_jtClique& along = alongChild ? c : *c.parent;
    int order[QUV_JT_MAX_MEMBERS];
    int sep = 0;
    for (int d = 0; d < along.potMemberCount; ++d) {
        for (int s = 0; s < c.potSeparatorCount; ++s) {
            if (c.potSeparator[s] == along.potMembers[d]) order[sep++] = c.potSeparator[s];
        }
    }
    std::copy(order, order + sep, c.potSeparator);
}

void QUV_joinTree::PlanPropagation(std::vector<unsigned char>* mask) {
    const int count = static_cast<int>(order_.size());
    sizes_ = QUV_jtSplitting();
    sizes_.piece = std::max<int64_t>(sizes_.piece, 1);
    sizes_.block = std::max<int64_t>(sizes_.block, 1);
    const int64_t splitSize = sizes_.clique;
    plans_.assign(static_cast<size_t>(count), Plan());
    factors_.clear();
    stridedFactorEntries_ = 0;
    deferredEntries_ = 0;
    streamedEntries_ = 0;
    size_t levelsUsed = 0;
    QUV_jtIndexMap map;
    incoming_.clear();
    wanted_.clear();
    for (int k = 0; k < count; ++k) order_[k]->position = k;

    // Depth-first pre-order, so that every subtree is one run of it.
    dfs_.clear();
    dfsAt_.assign(static_cast<size_t>(count), 0);
    subtree_.assign(static_cast<size_t>(count), 1);
    if (root_) {
        std::vector<QUV_jtClique*> stack{root_};
        while (!stack.empty()) {
            QUV_jtClique* c = stack.back();
            stack.pop_back();
            dfsAt_[c->position] = static_cast<int>(dfs_.size());
            dfs_.push_back(c);
            for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
        }
        for (int k = count - 1; k >= 0; --k) {
            const QUV_jtClique* c = dfs_[k];
            if (c->parent) subtree_[c->parent->position] += subtree_[c->position];
        }
    }

    // The arena: every clique's potential in list order, then one message's room.
    int64_t total = 0;
    int64_t room = 0;
    int sizes[QUV_JT_MAX_MEMBERS];
    std::vector<int64_t> weight(static_cast<size_t>(count));
    for (QUV_jtClique* c : cliques_) {
        ShapeClique(*c);
        ShapeSeparator(*c);
        Plan& plan = plans_[c->position];
        plan.potentialAt = total;
        weight[c->position] = QUV_jtEntryCount(sizes, PotentialSizes(*c, sizes));
        // No family table is larger than its clique: one that stays in cache keeps its order.
        if (weight[c->position] >= sizes_.inCache) LayOutAlongFactor(*c);
        total += weight[c->position];
        const int sep = SeparatorSizes(*c, sizes);
        if (sep > 0) room = std::max(room, QUV_jtEntryCount(sizes, sep));
    }
    treeEntries_ = total;
    roomAt_ = total;
    // A clique that stays in cache costs little walked across: only a larger one beyond it takes
    // the separator's order from its parent.
    for (QUV_jtClique* c : cliques_) {
        if (!c->parent) continue;
        const int64_t w = weight[c->position];
        OrderSeparator(*c, w > sizes_.inCache && w > weight[c->parent->position]);
    }
    for (QUV_jtClique* c : cliques_) BuildSeparatorMaps(*c);

    // Subtrees whose messages would be 1 everywhere (see Plan::deferred), children first.
    for (int k = count - 1; k >= 0; --k) {
        QUV_jtClique* c = dfs_[k];
        bool deferred = c->parent && SumsOutBelow(*c, *c->parent);
        for (const QUV_jtClique* child : c->children) deferred = deferred && plans_[child->position].deferred;
        for (int x : c->assigned) {
            if (!deferred) break;
            deferred = ConditionalFactor(x);
        }
        plans_[c->position].deferred = deferred;
        if (deferred) deferredEntries_ += weight[c->position];
    }

    // Streamed cliques (see Plan::streamed): large ones that are not the root nor its children (whose
    // messages may be sent late, from a written clique), with room in their storage for what they keep.
    std::vector<int64_t> used(static_cast<size_t>(count), 0);
    const bool capture = view_.IsCaptureEnabled();
    for (QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        const int64_t w = weight[c->position];
        if (w <= sizes_.inCache || capture || !c->parent || !c->parent->parent || plan.deferred || !c->hasMaps) {
            continue;
        }
        int64_t width = 0, incoming = 0;
        for (const QUV_jtClique* child : c->children) {
            width += child->messageCount;
            if (child->hasMaps && !plans_[child->position].deferred) incoming += child->messageCount;
        }
        const int64_t sums = Contiguous(w, true, sizes_.piece).count * width;
        if (sums + c->messageCount + incoming > w || !CheapProducts(*c, map)) continue;
        plan.streamed = plan.fused = true;
        plan.childrenWidth = width;
        plan.keptAt = plan.potentialAt + sums;
        used[c->position] = sums + c->messageCount;
        streamedEntries_ += w;
    }

    // Where each message waits for its clique's fill. A message to the root waits in the room while
    // it fits there; one that does not is sent after the root's fill. A message to a streamed clique
    // waits in its storage, where its distribution reads it again. A message to any other clique
    // waits in the storage of the nearest ancestor of that clique with room left: every ancestor is
    // filled after it.
    // The ancestors of the clique at hand are the path the pre-order walks down, held by depth with
    // the room each has left: walking up through full ones from every clique would cost the depth per
    // message, the square of the cliques on a long chain of slices.
    int64_t overflow = 0;
    std::vector<QUV_jtClique*> rootChildren;
    std::vector<int> depth(static_cast<size_t>(count), 0);
    std::vector<QUV_jtClique*> onPath(static_cast<size_t>(count), nullptr);
    PathRoom path(count);
    for (QUV_jtClique* p : dfs_) {
        const int d = p->parent ? depth[p->parent->position] + 1 : 0;
        depth[p->position] = d;
        onPath[static_cast<size_t>(d)] = p;
        path.Set(d, weight[p->position] - used[p->position]);
        for (QUV_jtClique* c : p->children) {
            Plan& plan = plans_[c->position];
            plan.sends = c->hasMaps && !plan.deferred;
            if (!plan.sends) continue;
            const int64_t n = c->messageCount;
            if (!p->parent) {
                rootChildren.push_back(c);
                continue;
            }
            if (plans_[p->position].streamed) {
                plan.slot = plans_[p->position].potentialAt + used[p->position];
                used[p->position] += n;
                path.Set(d, weight[p->position] - used[p->position]);
                continue;
            }
            // p's parent, or the nearest clique above it, that has room for the message.
            const int at = path.DeepestWithRoom(d - 1, n);
            if (at >= 0) {
                QUV_jtClique* host = onPath[static_cast<size_t>(at)];
                plan.slot = plans_[host->position].potentialAt + used[host->position];
                used[host->position] += n;
                path.Set(at, weight[host->position] - used[host->position]);
            }
            if (plan.slot < 0) {
                // No ancestor has room: room of its own after the arena.
                plan.slot = total + room + overflow;
                overflow += n;
            }
        }
    }
    QUV_countWork(QUV_WORK_PLAN_STEP, path.GetSteps());
    // The root's children whose messages wait in the room: a late message costs two passes over the
    // child and one over the root, so the room goes to those that save the most passes: every choice is
    // weighed when the root has few children, else the most saved for the room taken goes first.
    auto cost = [&](const QUV_jtClique* c) { return weight[root_->position] + 2 * weight[c->position]; };
    std::vector<char> lazy(rootChildren.size(), 0);
    if (rootChildren.size() <= 12) {
        int64_t bestSaved = -1;
        for (uint32_t set = 0; set < (1u << rootChildren.size()); ++set) {
            int64_t size = 0, gain = 0;
            for (size_t k = 0; k < rootChildren.size(); ++k) {
                if (set >> k & 1u) {
                    size += rootChildren[k]->messageCount;
                    gain += cost(rootChildren[k]);
                }
            }
            if (size <= room && gain > bestSaved) {
                bestSaved = gain;
                for (size_t k = 0; k < rootChildren.size(); ++k) lazy[k] = (set >> k & 1u) ? 1 : 0;
            }
        }
    } else {
        std::vector<size_t> rank(rootChildren.size());
        for (size_t k = 0; k < rank.size(); ++k) rank[k] = k;
        auto density = [&](size_t k) {
            return static_cast<double>(cost(rootChildren[k])) / static_cast<double>(rootChildren[k]->messageCount);
        };
        std::stable_sort(rank.begin(), rank.end(), [&](size_t x, size_t y) { return density(x) > density(y); });
        int64_t size = 0;
        for (size_t k : rank) {
            if (size + rootChildren[k]->messageCount <= room) {
                size += rootChildren[k]->messageCount;
                lazy[k] = 1;
            }
        }
    }
    int64_t roomUsed = 0;
    for (size_t k = 0; k < rootChildren.size(); ++k) {
        Plan& plan = plans_[rootChildren[k]->position];
        if (lazy[k]) {
            plan.slot = roomAt_ + roomUsed;
            roomUsed += rootChildren[k]->messageCount;
        } else {
            plan.late = true;
        }
    }
    arenaEntries_ = total + room + overflow;

    // Sizes, and the subtrees made of small cliques only; the largest message a small clique receives
    // in the distribution, which a thread running such a subtree keeps in its scratch.
    int64_t smallMessage = 0;
    for (int k = count - 1; k >= 0; --k) {
        const QUV_jtClique* c = dfs_[k];
        Plan& plan = plans_[c->position];
        plan.subtreeEntries = weight[c->position];
        for (const QUV_jtClique* child : c->children) plan.subtreeEntries += plans_[child->position].subtreeEntries;
        plan.large = weight[c->position] >= splitSize;
        plan.smallTree = !plan.large;
        for (const QUV_jtClique* child : c->children) plan.smallTree = plan.smallTree && plans_[child->position].smallTree;
        if (plan.smallTree && c->hasMaps) smallMessage = std::max(smallMessage, c->messageCount);
    }
    // In a tree large enough for threads, a clique with a large one below it runs when nothing else
    // does (the small subtrees run before and after): it too is cut into pieces, from a piece's size up.
    for (const QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        if (treeEntries_ >= sizes_.tree && !plan.smallTree && weight[c->position] >= sizes_.piece) plan.large = true;
    }
    slotWidth_ = sizes_.block + smallMessage;

    // Factors, and the messages each fill multiplies in: the last child's first, as the collect sends
    // them.
    for (QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        plan.factorBegin = static_cast<int>(factors_.size());
        for (int node : c->assigned) {
            Factor f;
            f.base = QUV_jtMapFamily(view_, *c, node, Family(node), map);
            if (!f.base) continue;
            f.levelsAt = static_cast<int>(levelsUsed);
            f.levelCount = map.levelCount;
            f.run = map.levelCount > 0 ? map.count[0] : 0;
            if (map.levelCount > 0 && map.stride[0] != 1) stridedFactorEntries_ += weight[c->position];
            QUV_jtPackLevels(map, levels_, levelsUsed);
            factors_.push_back(f);
        }
        plan.factorEnd = static_cast<int>(factors_.size());
        plan.inBegin = static_cast<int>(incoming_.size());
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
            const Plan& child = plans_[(*it)->position];
            if (child.sends && !child.late) incoming_.push_back((*it)->position);
        }
        plan.inEnd = static_cast<int>(incoming_.size());
    }

    // The marginals, clique by clique in list order, as ComputeMarginals takes them; each clique's run
    // of them is contiguous.
    ForEachWantedMember(mask, [&](QUV_jtClique& c, int d, int m, unsigned char*) {
        Plan& plan = plans_[c.position];
        if (plan.wantedBegin == plan.wantedEnd) plan.wantedBegin = plan.wantedEnd = static_cast<int>(wanted_.size());
        Wanted w;
        w.member = m;
        w.dim = d;
        w.outcomes = view_.GetNumberOfOutcomes(m);
        QUV_jtMapOneMember(view_, c, d, map);
        w.levelsAt = static_cast<int>(levelsUsed);
        w.levelCount = map.levelCount;
        QUV_jtPackLevels(map, levels_, levelsUsed);
        wanted_.push_back(w);
        plan.wantedEnd = static_cast<int>(wanted_.size());
        plan.wantedWidth += w.outcomes;
    });
    int64_t sumAt = 0;
    for (const QUV_jtClique* c : cliques_) {
        Plan& plan = plans_[c->position];
        plan.partialAt = sumAt;
        sumAt += plan.wantedWidth * Contiguous(weight[c->position], plan.large, sizes_.piece).count;
    }
    // Computing the products twice saves a pass over memory; it pays when they are cheap: few tables to
    // walk, each in runs long enough for the walk to cost little per entry.
    for (const QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        int maps = 0;
        bool long_ = true;
        for (int f = plan.factorBegin; f < plan.factorEnd; ++f, ++maps) long_ = long_ && (factors_[f].levelCount == 0 || factors_[f].run >= sizes_.cheapRun);
        for (int j = plan.inBegin; j < plan.inEnd; ++j, ++maps) {
            const QUV_jtIndexMap& map = order_[incoming_[j]]->parentToSeparator;
            long_ = long_ && (map.levelCount == 0 || map.count[0] >= sizes_.cheapRun);
        }
        plan.recompute = weight[c->position] > sizes_.inCache && maps <= sizes_.cheapMaps && long_;
    }
    // A deferred clique with children sums their messages in its own fill where a sum per piece of
    // each fits in its storage, which it then need not write (a captured clique must be written).
    for (const QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        if (!plan.deferred || c->children.empty() || capture) continue;
        int64_t width = 0;
        for (const QUV_jtClique* child : c->children) width += child->messageCount;
        const int64_t pieces = Contiguous(weight[c->position], plan.large, sizes_.piece).count;
        plan.childrenWidth = width;
        plan.fused = pieces * width <= weight[c->position];
    }
    // Multiplying the first two tables of a product in one pass saves a pass over each block where both
    // are read in long runs; in short ones, meeting the runs of the one with the other's costs more.
    auto longRuns = [&](const QUV_jtLevels& map) { return map.levelCount == 0 || map.count[0] >= sizes_.cheapRun; };
    for (const QUV_jtClique* c : dfs_) {
        Plan& plan = plans_[c->position];
        const int factors = plan.factorEnd - plan.factorBegin;
        if (factors == 0) continue;
        const Factor& first = factors_[plan.factorBegin];
        if (!longRuns(Levels(first.levelsAt, first.levelCount))) continue;
        if (factors >= 2) {
            const Factor& second = factors_[plan.factorBegin + 1];
            plan.fuseFirst = longRuns(Levels(second.levelsAt, second.levelCount));
        } else if (plan.inBegin < plan.inEnd) {
            plan.fuseFirst = longRuns(QUV_jtLevels(order_[incoming_[plan.inBegin]]->parentToSeparator));
        } else {
            plan.fuseMessage = plan.deferred && longRuns(QUV_jtLevels(c->toSeparator));
        }
    }
    cursorWidth_ = 1;
    for (const QUV_jtClique* c : cliques_) {
        const Plan& plan = plans_[c->position];
        const int products = (plan.factorEnd - plan.factorBegin) + (plan.inEnd - plan.inBegin);
        const int children = plan.fused ? static_cast<int>(c->children.size()) : 0;
        cursorWidth_ = std::max(cursorWidth_, products + 1 + (plan.wantedEnd - plan.wantedBegin) + children);
    }
    // The parents' marginals for the small subtrees distributed last (see DistributeFrom).
    for (const QUV_jtClique* p : dfs_) {
        const Plan& pp = plans_[p->position];
        if (pp.smallTree || pp.fused) continue;
        for (const QUV_jtClique* c : p->children) {
            Plan& cp = plans_[c->position];
            if (!cp.smallTree || !c->hasMaps) continue;
            cp.laterAt = sumAt;
            sumAt += c->messageCount;
        }
    }
    // The marginals themselves follow the per-piece sums.
    for (Wanted& w : wanted_) {
        w.sumAt = sumAt;
        sumAt += w.outcomes;
    }
    if (wide_) {
        widePartials_.assign(static_cast<size_t>(sumAt), 0.0L);
    } else {
        partials_.assign(static_cast<size_t>(sumAt), 0.0);
    }
}

// ---- Passes ----

void QUV_joinTree::StartProducts(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b) const {
    const Plan& plan = plans_[c.position];
    for (int f = plan.factorBegin; f < plan.factorEnd; ++f) {
        (cursors++)->Start(Levels(factors_[f].levelsAt, factors_[f].levelCount), b);
    }
    for (int j = plan.inBegin; j < plan.inEnd; ++j) (cursors++)->Start(order_[incoming_[j]]->parentToSeparator, b);
}

template <class T>
void QUV_joinTree::ProductsNext(const QUV_jtClique& c, const T* arena, QUV_jtCursor* cursors, int64_t n, T* out,
                                QUV_jtRun* runs) const {
    const Plan& plan = plans_[c.position];
    // The first factor comes in times 2^headroom: every factor is at most 1, so the product stays
    // below that, and entries down to 2^-(1022 + headroom) keep their full precision.
    const T scale = static_cast<T>(headroomScale_);
    const int factors = plan.factorEnd - plan.factorBegin;
    int j = plan.inBegin;
    if (factors == 0) {
        // A clique without a family of its own is neutral in the product.
        std::fill(out, out + n, scale);
    } else if (plan.fuseFirst && factors == 1) {
        const T* m = arena + plans_[incoming_[j++]].slot;
        QUV_jtScaledProductNext(out, n, cursors[0], factors_[plan.factorBegin].base, cursors[1], m, scale, runs);
        cursors += 2;
    } else {
        int f = plan.factorBegin;
        if (plan.fuseFirst) {
            QUV_jtScaledProductNext(out, n, cursors[0], factors_[f].base, cursors[1], factors_[f + 1].base, scale, runs);
            cursors += 2;
            f += 2;
        } else {
            const double* base = factors_[f++].base;
            (cursors++)->Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
                QUV_jtRunScaledCopy(out + k, len, base + s, step, scale);
            });
        }
        for (; f < plan.factorEnd; ++f) {
            const double* fb = factors_[f].base;
            (cursors++)->Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
                QUV_jtRunMultiply(out + k, len, fb + s, step);
            });
        }
    }
    for (; j < plan.inEnd; ++j) {
        const T* m = arena + plans_[incoming_[j]].slot;
        (cursors++)->Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
            QUV_jtRunMultiply(out + k, len, m + s, step);
        });
    }
}

void QUV_joinTree::StartMarginals(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b) const {
    const Plan& plan = plans_[c.position];
    for (int w = plan.wantedBegin; w < plan.wantedEnd; ++w) {
        (cursors++)->Start(Levels(wanted_[w].levelsAt, wanted_[w].levelCount), b);
    }
}

[[gnu::always_inline]] inline void QUV_joinTree::StartRefill(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b,
                                                             bool children) const {
    const Plan& plan = plans_[c.position];
    const int products = (plan.factorEnd - plan.factorBegin) + (plan.inEnd - plan.inBegin);
    StartProducts(c, cursors, b);
    cursors[products].Start(c.toSeparator, b);
    StartMarginals(c, cursors + products + 1, b);
    if (!children) return;
    cursors += products + 1 + (plan.wantedEnd - plan.wantedBegin);
    for (const QUV_jtClique* child : c.children) {
        if (child->hasMaps) (cursors++)->Start(child->parentToSeparator, b);
    }
}

template <class T>
[[gnu::always_inline]] inline void QUV_joinTree::SumOntoChildren(const QUV_jtClique& c, QUV_jtCursor* cursors,
                                                                 const T* values, int64_t n, T* sums) const {
    for (const QUV_jtClique* child : c.children) {
        if (child->hasMaps) {
            (cursors++)->Next(n, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                QUV_jtRunSum(values + i, len, sums + t, step);
            });
        }
        sums += child->messageCount;
    }
}

// The pieces' sums, added in piece order into the first piece's: the same for any thread count.
template <class T>
void QUV_joinTree::AddPieceSums(T* sums, int64_t pieces, int64_t width) {
    for (int64_t k = 1; k < pieces; ++k) {
        const T* own = sums + k * width;
        for (int64_t t = 0; t < width; ++t) sums[t] += own[t];
    }
}

template <class T>
void QUV_joinTree::MarginalsNext(const QUV_jtClique& c, const T* values, int64_t piece, QUV_jtCursor* cursors, int64_t n) {
    const Plan& plan = plans_[c.position];
    T* sums = Partials<T>() + plan.partialAt + piece * plan.wantedWidth;
    for (int w = plan.wantedBegin; w < plan.wantedEnd; ++w) {
        (cursors++)->Next(n, [&](int64_t k, int64_t len, int64_t s, int64_t step) {
            QUV_jtRunSum(values + k, len, sums + s, step);
        });
        sums += wanted_[w].outcomes;
    }
}

// The fill of a streamed clique of two tables: each product added onto its message mu as it is made.
template <class T, class Cut>
void QUV_joinTree::SumPairOntoMessage(QUV_jtClique& c, const TwoTables<T>& pair, const Cut& cut, T* mu, int slot) {
    const Plan& plan = plans_[c.position];
    const int64_t block = sizes_.block;
    const T scale = static_cast<T>(headroomScale_);
    ForPieces(cut.count, plan.large, slot, [&](int64_t k, int s) {
        QUV_jtCursor* cursors = Cursors(s);
        cut.Segments(k, [&](int64_t b, int64_t e) {
            StartProducts(c, cursors, b);
            cursors[2].Start(c.toSeparator, b);
            for (int64_t b0 = b; b0 < e; b0 += block) {
                const int64_t n0 = std::min(block, e - b0);
                pair.WithSecond([&](const auto* second) {
                    QUV_jtScaledProductSumNext(mu, n0, cursors[2], cursors[0], pair.first, cursors[1], second, scale,
                                               Runs(s), Runs(s) + block);
                });
            }
        });
    });
}

// Fills clique c with its factors and its children's messages; a clique that sends is summed onto
// its message and divided by it, the message then divided by its divisor. Small cliques run on the
// given slot; a large clique's pieces run on every thread.
template <class T>
void QUV_joinTree::CollectClique(QUV_jtClique& c, int slot) {
    Plan& plan = plans_[c.position];
    T* arena = Arena<T>();
    T* p = arena + plan.potentialAt;
    const int64_t n = c.potential.GetCount();
    const bool split = plan.large;
    const int64_t block = sizes_.block;
    const int products = (plan.factorEnd - plan.factorBegin) + (plan.inEnd - plan.inBegin);
    c.initialised = true;
    if (!plan.sends || plan.late) {
        // The root, a clique whose separator is all observed, or a child of the root whose message is
        // sent later: written once. Where this is the clique's last pass, its marginals are summed.
        bool last = !plan.late;
        for (const QUV_jtClique* child : c.children) {
            const Plan& cp = plans_[child->position];
            if (!c.parent && (cp.late || cp.wideOut)) last = false;
        }
        const Pieces cut = Contiguous(n, split, sizes_.piece);
        ForPieces(cut.count, split, slot, [&](int64_t k, int s) {
            QUV_jtCursor* cursors = Cursors(s);
            cut.Segments(k, [&](int64_t b, int64_t e) {
                StartProducts(c, cursors, b);
                if (last) StartMarginals(c, cursors + products, b);
                for (int64_t b0 = b; b0 < e; b0 += block) {
                    const int64_t n0 = std::min(block, e - b0);
                    ProductsNext(c, static_cast<const T*>(arena), cursors, n0, p + b0, Runs(s));
                    if (last) MarginalsNext(c, static_cast<const T*>(p + b0), k, cursors + products, n0);
                }
            });
        });
        plan.touches += n;
        return;
    }
    T* mu = arena + plan.slot;
    const int64_t m = c.messageCount;
    std::fill(mu, mu + m, T(0));
    const QUV_jtIndexMap& toSep = c.toSeparator;
    const Pieces cut = AlongSubTable(toSep, n, split, sizes_.piece);
    const bool inPlace = !plan.recompute && !plan.streamed;
    // A streamed clique of two tables adds each product onto the message as it is made.
    const TwoTables<T> pair = plan.streamed ? Pair(plan, static_cast<const T*>(arena)) : TwoTables<T>();
    if (pair.first) {
        SumPairOntoMessage(c, pair, cut, mu, slot);
    } else {
        ForPieces(cut.count, split, slot, [&](int64_t k, int s) {
            QUV_jtCursor* cursors = Cursors(s);
            T* buffer = Scratch<T>(s);
            cut.Segments(k, [&](int64_t b, int64_t e) {
                StartProducts(c, cursors, b);
                cursors[products].Start(toSep, b);
                for (int64_t b0 = b; b0 < e; b0 += block) {
                    const int64_t n0 = std::min(block, e - b0);
                    T* out = inPlace ? p + b0 : buffer;
                    ProductsNext(c, static_cast<const T*>(arena), cursors, n0, out, Runs(s));
                    cursors[products].Next(n0, [&](int64_t j, int64_t len, int64_t t, int64_t step) {
                        QUV_jtRunSum(out + j, len, mu + t, step);
                    });
                }
            });
        });
    }
    bool wide = false;
    const T total = MessageDivisor(mu, m, wide);
    plan.wideOut = wide;
    // The clique keeps its distribution given the separator (0 where the separator's mass is 0, as
    // every entry there is): a product with the message's reciprocals where they are all normal. A
    // streamed clique keeps what it would have divided by, for its distribution.
    const bool inverted = QUV_jtInvert(mu, m);
    if (plan.streamed) {
        plan.keptInverted = inverted;
        std::copy(mu, mu + m, arena + plan.keptAt);
    }
    auto divide = [&](T* out, const T* x, int64_t len, int64_t t, int64_t step) {
        if (inverted) {
            if (out != x) std::copy(x, x + len, out);
            QUV_jtRunMultiply(out, len, static_cast<const T*>(mu + t), step);
        } else {
            QUV_jtRunDivide(out, x, len, static_cast<const T*>(mu + t), step);
        }
    };
    if (!plan.streamed) {
        ForPieces(cut.count, split, slot, [&](int64_t k, int s) {
            QUV_jtCursor* cursors = Cursors(s);
            T* buffer = Scratch<T>(s);
            cut.Segments(k, [&](int64_t b, int64_t e) {
                if (inPlace) {
                    QUV_jtWalkRuns(toSep, b, e, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                        divide(p + i, p + i, len, t, step);
                    });
                    return;
                }
                StartProducts(c, cursors, b);
                cursors[products].Start(toSep, b);
                for (int64_t b0 = b; b0 < e; b0 += block) {
                    const int64_t n0 = std::min(block, e - b0);
                    ProductsNext(c, static_cast<const T*>(arena), cursors, n0, buffer, Runs(s));
                    cursors[products].Next(n0, [&](int64_t j, int64_t len, int64_t t, int64_t step) {
                        divide(p + b0 + j, buffer + j, len, t, step);
                    });
                }
            });
        });
    }
    if (inverted) {
        QUV_jtRevert(mu, m, total);
    } else if (total != T(1)) {
        QUV_divideBySum(mu, m, total);
    }
    plan.touches += inPlace ? 2 * n : n;
}

// A child of the root whose message did not fit the room: after the root's fill, the child is summed
// onto the room, divided by it, and the root multiplies the message in, as the collect sends it.
template <class T>
void QUV_joinTree::SendLate(QUV_jtClique& c) {
    Plan& plan = plans_[c.position];
    T* arena = Arena<T>();
    T* p = arena + plan.potentialAt;
    const int64_t n = c.potential.GetCount();
    T* mu = arena + roomAt_;
    const int64_t m = c.messageCount;
    std::fill(mu, mu + m, T(0));
    const QUV_jtIndexMap& toSep = c.toSeparator;
    const Pieces along = AlongSubTable(toSep, n, plan.large, sizes_.piece);
    ForPieces(along.count, plan.large, 0, [&](int64_t k, int) {
        along.Segments(k, [&](int64_t b, int64_t e) { QUV_jtSumRange(toSep, b, e, static_cast<const T*>(p), 0, mu); });
    });
    bool wide = false;
    const T total = MessageDivisor(mu, m, wide);
    const bool inverted = QUV_jtInvert(mu, m);
    const Pieces cut = Contiguous(n, plan.large, sizes_.piece);
    ForPieces(cut.count, plan.large, 0, [&](int64_t k, int) {
        cut.Segments(k, [&](int64_t b, int64_t e) {
            QUV_jtWalkRuns(toSep, b, e, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                if (inverted) {
                    QUV_jtRunMultiply(p + i, len, static_cast<const T*>(mu + t), step);
                } else {
                    QUV_jtRunDivide(p + i, static_cast<const T*>(p + i), len, static_cast<const T*>(mu + t), step);
                }
            });
        });
    });
    if (inverted) {
        QUV_jtRevert(mu, m, total);
    } else if (total != T(1)) {
        QUV_divideBySum(mu, m, total);
    }
    QUV_jtClique& root = *c.parent;
    Plan& rootPlan = plans_[root.position];
    if (wide) {
        MultiplyWideIntoParent(c, static_cast<const T*>(mu));
    } else {
        T* q = arena + rootPlan.potentialAt;
        const Pieces rootCut = Contiguous(root.potential.GetCount(), rootPlan.large, sizes_.piece);
        ForPieces(rootCut.count, rootPlan.large, 0, [&](int64_t k, int) {
            rootCut.Segments(k, [&](int64_t b, int64_t e) {
                QUV_jtWalkRuns(c.parentToSeparator, b, e, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                    QUV_jtRunMultiply(q + i, len, static_cast<const T*>(mu + t), step);
                });
            });
        });
    }
    plan.touches += 2 * n;
    rootPlan.touches += root.potential.GetCount();
}

// Multiplies clique c by its parent's marginal on the separator, summed into nu first (the clique's
// marginals are summed in the same pass). Inside a subtree that a thread runs alone, shared is false:
// the pieces are cut as always but run on that thread (slot).
template <class T>
void QUV_joinTree::DistributeClique(QUV_jtClique& c, T* nu, bool shared, int slot) {
    const QUV_jtClique& parent = *c.parent;
    const Plan& parentPlan = plans_[parent.position];
    if (parentPlan.fused) {
        // Its message was summed in the parent's fill.
        ReceiveMessage<T>(c, FusedMessage<T>(c), shared, slot);
        return;
    }
    const T* q = Arena<T>() + parentPlan.potentialAt;
    const int64_t pn = parent.potential.GetCount();
    std::fill(nu, nu + c.messageCount, T(0));
    const Pieces along = AlongSubTable(c.parentToSeparator, pn, parentPlan.large, sizes_.piece);
    ForPieces(along.count, shared && parentPlan.large, slot, [&](int64_t k, int) {
        along.Segments(k, [&](int64_t b, int64_t e) { QUV_jtSumRange(c.parentToSeparator, b, e, q, 0, nu); });
    });
    plans_[c.position].touches += pn;
    ReceiveMessage<T>(c, nu, shared, slot);
}

// Multiplies clique c by its parent's marginal nu, summing its marginals in the same pass.
template <class T>
void QUV_joinTree::MultiplyByMessage(QUV_jtClique& c, const T* nu, bool shared, int slot) {
    Plan& plan = plans_[c.position];
    T* p = Arena<T>() + plan.potentialAt;
    const int64_t n = c.potential.GetCount();
    const int64_t block = sizes_.block;
    const Pieces cut = Contiguous(n, plan.large, sizes_.piece);
    const bool marginals = plan.wantedBegin != plan.wantedEnd;
    ForPieces(cut.count, shared && plan.large, slot, [&](int64_t k, int s) {
        QUV_jtCursor* cursors = Cursors(s);
        cut.Segments(k, [&](int64_t b, int64_t e) {
            if (!marginals) {
                QUV_jtWalkRuns(c.toSeparator, b, e, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                    QUV_jtRunMultiply(p + i, len, nu + t, step);
                });
                return;
            }
            cursors[0].Start(c.toSeparator, b);
            StartMarginals(c, cursors + 1, b);
            for (int64_t b0 = b; b0 < e; b0 += block) {
                const int64_t n0 = std::min(block, e - b0);
                cursors[0].Next(n0, [&](int64_t j, int64_t len, int64_t t, int64_t step) {
                    QUV_jtRunMultiply(p + b0 + j, len, nu + t, step);
                });
                MarginalsNext(c, static_cast<const T*>(p + b0), k, cursors + 1, n0);
            }
        });
    });
    plan.touches += n;
}

template <class T>
void QUV_joinTree::ReceiveMessage(QUV_jtClique& c, T* nu, bool shared, int slot) {
    if (plans_[c.position].deferred) {
        FillWithMessage<T>(c, nu, shared, slot);
    } else if (plans_[c.position].streamed) {
        StreamWithMessage<T>(c, static_cast<const T*>(nu), shared, slot);
    } else {
        MultiplyByMessage<T>(c, static_cast<const T*>(nu), shared, slot);
    }
}

template <class T>
void QUV_joinTree::FillWithMessage(QUV_jtClique& c, T* nu, bool shared, int slot) {
    Plan& plan = plans_[c.position];
    T* arena = Arena<T>();
    T* p = arena + plan.potentialAt;
    const int64_t n = c.potential.GetCount();
    const int64_t m = c.messageCount;
    const int64_t block = sizes_.block;
    const int products = (plan.factorEnd - plan.factorBegin) + (plan.inEnd - plan.inBegin);
    // The marginal carries the parent's scale, and the products their own 2^headroom: the marginal is
    // brought to a largest entry in [1/2, 1) first, exactly, so that the products stay below the
    // headroom here and in every clique filled from this one.
    ScaleLargestBelow(nu, m, 0);
    const Pieces cut = Contiguous(n, plan.large, sizes_.piece);
    const int wanted = plan.wantedEnd - plan.wantedBegin;
    const int64_t width = plan.childrenWidth;
    if (plan.fused) std::fill(p, p + cut.count * width, T(0));
    // One family times the marginal, summed onto one child's message and nothing else: each product is
    // added there as it is made, not kept in the scratch for a pass of its own.
    const bool direct = plan.fused && plan.fuseMessage && wanted == 0 && c.children.size() == 1;
    ForPieces(cut.count, shared && plan.large, slot, [&](int64_t k, int s) {
        QUV_jtCursor* cursors = Cursors(s);
        // Fused, the entries are made a block at a time in the slot's scratch and summed onto each
        // child's message of this piece; else written in place.
        T* buffer = Scratch<T>(s);
        cut.Segments(k, [&](int64_t b, int64_t e) {
            StartRefill(c, cursors, b, plan.fused);
            for (int64_t b0 = b; b0 < e; b0 += block) {
                const int64_t n0 = std::min(block, e - b0);
                if (direct) {
                    QUV_jtScaledProductSumNext(p + k * width, n0, cursors[products + 1], cursors[0],
                                               factors_[plan.factorBegin].base, cursors[products],
                                               static_cast<const T*>(nu), static_cast<T>(headroomScale_), Runs(s),
                                               Runs(s) + block);
                    continue;
                }
                T* out = plan.fused ? buffer : p + b0;
                if (plan.fuseMessage) {
                    QUV_jtScaledProductNext(out, n0, cursors[0], factors_[plan.factorBegin].base, cursors[products],
                                            static_cast<const T*>(nu), static_cast<T>(headroomScale_), Runs(s));
                } else {
                    ProductsNext(c, static_cast<const T*>(arena), cursors, n0, out, Runs(s));
                    cursors[products].Next(n0, [&](int64_t j, int64_t len, int64_t t, int64_t step) {
                        QUV_jtRunMultiply(out + j, len, static_cast<const T*>(nu + t), step);
                    });
                }
                MarginalsNext(c, static_cast<const T*>(out), k, cursors + products + 1, n0);
                if (!plan.fused) continue;
                SumOntoChildren(c, cursors + products + 1 + wanted, static_cast<const T*>(out), n0, p + k * width);
            }
        });
    });
    if (plan.fused) AddPieceSums(p, cut.count, width);
    c.initialised = true;
    plan.touches += n;
}

// The entries of a streamed clique, made again block by block: its products divided by the message it
// sent, as its fill would have left them, then times nu; its marginals and its children's messages
// (per piece, then added in piece order) are summed from them.
template <class T>
void QUV_joinTree::StreamWithMessage(QUV_jtClique& c, const T* nu, bool shared, int slot) {
    Plan& plan = plans_[c.position];
    T* arena = Arena<T>();
    T* p = arena + plan.potentialAt;
    const T* kept = arena + plan.keptAt;
    const int64_t n = c.potential.GetCount();
    const int64_t block = sizes_.block;
    const int products = (plan.factorEnd - plan.factorBegin) + (plan.inEnd - plan.inBegin);
    const Pieces cut = Contiguous(n, plan.large, sizes_.piece);
    const int wanted = plan.wantedEnd - plan.wantedBegin;
    const int64_t width = plan.childrenWidth;
    const bool inverted = plan.keptInverted;
    std::fill(p, p + cut.count * width, T(0));
    // Two tables, no marginal and one child's message: each entry is added there as it is made.
    int mapped = 0;
    for (const QUV_jtClique* child : c.children) mapped += child->hasMaps ? 1 : 0;
    const TwoTables<T> pair = wanted == 0 && mapped == 1 ? Pair(plan, static_cast<const T*>(arena)) : TwoTables<T>();
    // Where the one child's sums go: its message's place in each piece's area.
    int64_t childAt = 0;
    for (const QUV_jtClique* child : c.children) {
        if (child->hasMaps) break;
        childAt += child->messageCount;
    }
    const T scale = static_cast<T>(headroomScale_);
    ForPieces(cut.count, shared && plan.large, slot, [&](int64_t k, int s) {
        QUV_jtCursor* cursors = Cursors(s);
        T* buffer = Scratch<T>(s);
        cut.Segments(k, [&](int64_t b, int64_t e) {
            StartRefill(c, cursors, b, true);
            for (int64_t b0 = b; b0 < e; b0 += block) {
                const int64_t n0 = std::min(block, e - b0);
                if (pair.first) {
                    pair.WithSecond([&](const auto* second) {
                        QUV_jtStreamSumNext(p + k * width + childAt, n0, cursors[products + 1], cursors[0], pair.first,
                                            cursors[1], second, cursors[products], kept, inverted, nu, scale, Runs(s));
                    });
                    continue;
                }
                ProductsNext(c, static_cast<const T*>(arena), cursors, n0, buffer, Runs(s));
                cursors[products].Next(n0, [&](int64_t i, int64_t len, int64_t t, int64_t step) {
                    QUV_jtRunDivideMultiply(buffer + i, len, kept + t, inverted, nu + t, step);
                });
                MarginalsNext(c, static_cast<const T*>(buffer), k, cursors + products + 1, n0);
                SumOntoChildren(c, cursors + products + 1 + wanted, static_cast<const T*>(buffer), n0, p + k * width);
            }
        });
    });
    AddPieceSums(p, cut.count, width);
    plan.touches += n;
}

template <class T>
T* QUV_joinTree::FusedMessage(const QUV_jtClique& c) {
    const QUV_jtClique& parent = *c.parent;
    T* at = Arena<T>() + plans_[parent.position].potentialAt;
    for (const QUV_jtClique* sibling : parent.children) {
        if (sibling == &c) break;
        at += sibling->messageCount;
    }
    return at;
}

// The distribution below clique c, on one thread: every descendant from its parent, with its message in
// the thread's scratch.
template <class T>
void QUV_joinTree::DistributeBelow(const QUV_jtClique& c, int slot) {
    const int at = dfsAt_[c.position];
    for (int k = at + 1; k < at + subtree_[c.position]; ++k) {
        QUV_jtClique& x = *dfs_[k];
        if (x.hasMaps) DistributeClique<T>(x, Scratch<T>(slot) + sizes_.block, false, slot);
    }
}

// The messages of clique p to its children, summed in as few passes over p as the room allows, each
// large child then multiplied by its own; a small child whose subtree holds small cliques only keeps
// its message (in partials_, at its Plan::laterAt) for its subtree's distribution, which with threads
// waits for the end, where all such subtrees run side by side. A pass sums onto several messages at
// once: for a large p, its pieces are cut along the first message's separator, which they add into
// directly, and each other message is summed per piece (a fixed number of pieces) and the pieces then
// added in order.
template <class T>
void QUV_joinTree::DistributeFrom(QUV_jtClique& p, std::vector<QUV_jtClique*>& later) {
    Plan& plan = plans_[p.position];
    if (plan.fused) {
        // The children's messages were summed in p's fill, which keeps them: the large children take
        // theirs here, the small ones later. A child without a separator takes none (its fill was its
        // last pass), but the small subtree below it is distributed later.
        for (QUV_jtClique* c : p.children) {
            if (plans_[c->position].smallTree) {
                later.push_back(c);
            } else if (c->hasMaps) {
                ReceiveMessage<T>(*c, FusedMessage<T>(*c), true, 0);
            }
        }
        return;
    }
    T* arena = Arena<T>();
    const T* q = arena + plan.potentialAt;
    const int64_t n = p.potential.GetCount();
    T* room = arena + roomAt_;
    const int64_t roomSize = arenaEntries_ - roomAt_;
    constexpr int64_t kShared = 16;  // pieces of a pass that sums onto several messages
    std::vector<QUV_jtClique*> children;
    for (QUV_jtClique* c : p.children) {
        const Plan& cp = plans_[c->position];
        if (c->hasMaps) {
            children.push_back(c);
        } else if (cp.smallTree) {
            later.push_back(c);
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const QUV_jtClique* a, const QUV_jtClique* b) { return a->messageCount > b->messageCount; });
    size_t next = 0;
    while (next < children.size()) {
        // A group: the largest message left, then every other one that fits beside it with its sums.
        std::vector<QUV_jtClique*> group{children[next++]};
        int64_t used = group[0]->messageCount;
        const int64_t each = plan.large ? kShared + 1 : 1;
        for (size_t k = next; k < children.size();) {
            if (used + each * children[k]->messageCount <= roomSize) {
                used += each * children[k]->messageCount;
                group.push_back(children[k]);
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        // Room: every message of the group, then the per-piece sums of all but the first.
        std::vector<T*> nu(group.size());
        T* at = room;
        for (size_t g = 0; g < group.size(); ++g) {
            nu[g] = at;
            at += group[g]->messageCount;
        }
        T* sums = at;
        std::fill(room, room + used, T(0));
        const QUV_jtIndexMap& first = group[0]->parentToSeparator;
        Pieces cut = AlongSubTable(first, n, plan.large, sizes_.piece);
        if (group.size() > 1) cut.count = std::min(cut.count, kShared);
        const bool apart = group.size() > 1 && cut.count > 1;
        ForPieces(cut.count, plan.large, 0, [&](int64_t k, int) {
            cut.Segments(k, [&](int64_t b, int64_t e) {
                QUV_jtSumRange(first, b, e, q, 0, nu[0]);
                T* own = sums;
                for (size_t g = 1; g < group.size(); ++g) {
                    const int64_t m = group[g]->messageCount;
                    QUV_jtSumRange(group[g]->parentToSeparator, b, e, q, 0, apart ? own + k * m : nu[g]);
                    own += kShared * m;
                }
            });
        });
        if (apart) {
            T* own = sums;
            for (size_t g = 1; g < group.size(); ++g) {
                const int64_t m = group[g]->messageCount;
                for (int64_t k = 0; k < cut.count; ++k) {
                    for (int64_t t = 0; t < m; ++t) nu[g][t] += own[k * m + t];
                }
                own += kShared * m;
            }
        }
        plan.touches += n;
        // The children of the group: the large ones multiplied here; the small ones keep their message
        // for later, as the room serves the next group.
        for (size_t g = 0; g < group.size(); ++g) {
            const Plan& cp = plans_[group[g]->position];
            if (cp.smallTree) {
                std::copy(nu[g], nu[g] + group[g]->messageCount, Partials<T>() + cp.laterAt);
                later.push_back(group[g]);
            } else {
                ReceiveMessage<T>(*group[g], nu[g], true, 0);
            }
        }
    }
}

// The marginals of a clique whose last pass summed none (the root after late messages or a rescale).
template <class T>
void QUV_joinTree::SumMarginalsAlone(QUV_jtClique& c) {
    Plan& plan = plans_[c.position];
    if (plan.wantedBegin == plan.wantedEnd) return;
    const T* p = Arena<T>() + plan.potentialAt;
    const Pieces cut = Contiguous(c.potential.GetCount(), plan.large, sizes_.piece);
    ForPieces(cut.count, plan.large, 0, [&](int64_t k, int s) {
        QUV_jtCursor* cursors = Cursors(s);
        cut.Segments(k, [&](int64_t b, int64_t e) {
            StartMarginals(c, cursors, b);
            MarginalsNext(c, p + b, k, cursors, e - b);
        });
    });
    plan.touches += c.potential.GetCount();
}

template <class T>
void QUV_joinTree::PropagateAs(std::vector<unsigned char>* mask) {
    keepMessages_ = false;
    headroom_ = QUV_JT_HEADROOM;
    headroomScale_ = std::ldexp(1.0, headroom_);
    PreOrder(order_);
    PlanPropagation(mask);
    const int count = static_cast<int>(order_.size());
    // A team that found no idle processor for a worker leaves the update to run as on one thread.
    useTeam_ = team_ && team_->GetSize() > 1 && treeEntries_ >= sizes_.tree && team_->StartWorkers() > 0;
    const int slots = useTeam_ ? team_->GetSize() : 1;
    T* arena = static_cast<T*>(Take(arena_, static_cast<size_t>(arenaEntries_) * sizeof(T)));
    Take(scratch_, static_cast<size_t>(slots * slotWidth_) * sizeof(T));
    cursors_.resize(static_cast<size_t>(slots * cursorWidth_));
    runs_.resize(static_cast<size_t>(slots * 3 * sizes_.block));
    int sizes[QUV_JT_MAX_MEMBERS];
    for (QUV_jtClique* c : cliques_) {
        c->potential.Attach(arena + plans_[c->position].potentialAt, sizes, PotentialSizes(*c, sizes));
        c->separatorPotential.Free();
    }
    message_ = nullptr;
    wideMessage_ = nullptr;

    // The subtrees of small cliques, side by side; then the other cliques, children first.
    std::vector<QUV_jtClique*> tasks;
    for (QUV_jtClique* c : dfs_) {
        const Plan& plan = plans_[c->position];
        if (plan.smallTree && (!c->parent || !plans_[c->parent->position].smallTree)) tasks.push_back(c);
    }
    // Side by side, the largest first, so that no large one is left to run alone at the end; on one
    // thread, in the tree's order, each close to the cliques it was last near.
    auto largestFirst = [&](std::vector<QUV_jtClique*>& tops) {
        if (!useTeam_) return;
        std::stable_sort(tops.begin(), tops.end(), [&](const QUV_jtClique* a, const QUV_jtClique* b) {
            return plans_[a->position].subtreeEntries > plans_[b->position].subtreeEntries;
        });
    };
    largestFirst(tasks);
    auto collectSubtree = [&](const QUV_jtClique& top, int slot) {
        const int at = dfsAt_[top.position];
        for (int k = at + subtree_[top.position] - 1; k >= at; --k) {
            if (!plans_[dfs_[k]->position].deferred) CollectClique<T>(*dfs_[k], slot);
        }
    };
    ForPieces(static_cast<int64_t>(tasks.size()), true, 0, [&](int64_t t, int slot) { collectSubtree(*tasks[t], slot); });
    for (int k = count - 1; k >= 0; --k) {
        const Plan& plan = plans_[dfs_[k]->position];
        if (!plan.smallTree && !plan.deferred) CollectClique<T>(*dfs_[k], 0);
    }
    if (root_) {
        Plan& rootPlan = plans_[root_->position];
        bool wideIn = false, late = false;
        for (QUV_jtClique* child : root_->children) {
            const Plan& cp = plans_[child->position];
            wideIn = wideIn || (cp.wideOut && !cp.late);
            late = late || cp.late;
        }
        if (wideIn) {
            // Messages that span more than the range of doubles: the root is brought back below
            // 2^headroom, as each such message does when the collect sends it.
            T* q = arena + rootPlan.potentialAt;
            const int64_t rn = root_->potential.GetCount();
            ScaleLargestBelow(q, rn, headroom_);
            rootPlan.touches += 2 * rn;
        }
        for (auto it = root_->children.rbegin(); it != root_->children.rend(); ++it) {
            if (plans_[(*it)->position].late) SendLate<T>(**it);
        }
        if (wideIn || late) SumMarginalsAlone<T>(*root_);
    }

    // The distribution: from each of the other cliques, parents first, to its children; with threads,
    // the subtrees of small cliques below them then run side by side, each from its top's message,
    // kept since its parent's pass (on one thread, each runs right after its parent). A tree of small
    // cliques only runs whole on one thread.
    std::vector<QUV_jtClique*> later;
    auto distributeLater = [&] {
        largestFirst(later);
        ForPieces(static_cast<int64_t>(later.size()), true, 0, [&](int64_t t, int slot) {
            QUV_jtClique& c = *later[t];
            const Plan& cp = plans_[c.position];
            if (plans_[c.parent->position].fused) {
                if (c.hasMaps) ReceiveMessage<T>(c, FusedMessage<T>(c), false, slot);
            } else if (cp.laterAt >= 0) {
                ReceiveMessage<T>(c, Partials<T>() + cp.laterAt, false, slot);
            }
            DistributeBelow<T>(c, slot);
        });
        later.clear();
    };
    if (root_ && plans_[root_->position].smallTree) {
        DistributeBelow<T>(*root_, 0);
    } else {
        for (QUV_jtClique* c : dfs_) {
            if (plans_[c->position].smallTree) continue;
            DistributeFrom<T>(*c, later);
            if (!useTeam_) distributeLater();
        }
    }
    distributeLater();

    // Each marginal: its per-piece sums added in piece order.
    T* partials = Partials<T>();
    for (QUV_jtClique* c : cliques_) {
        const Plan& plan = plans_[c->position];
        const int64_t pieces = Contiguous(c->potential.GetCount(), plan.large, sizes_.piece).count;
        int64_t offset = 0;
        for (int w = plan.wantedBegin; w < plan.wantedEnd; ++w) {
            T* out = partials + wanted_[w].sumAt;
            for (int j = 0; j < wanted_[w].outcomes; ++j) {
                T sum = 0;
                for (int64_t k = 0; k < pieces; ++k) sum += partials[plan.partialAt + k * plan.wantedWidth + offset + j];
                out[j] = sum;
            }
            offset += wanted_[w].outcomes;
        }
    }
    touches_ = 0;
    for (const Plan& plan : plans_) touches_ += plan.touches;
}

template <class T>
bool QUV_joinTree::WriteMarginals(std::vector<unsigned char>* mask) {
    const T* partials = Partials<T>();
    bool ok = true;
    for (QUV_jtClique* c : cliques_) {
        const Plan& plan = plans_[c->position];
        for (int w = plan.wantedBegin; w < plan.wantedEnd; ++w) {
            const Wanted& wanted = wanted_[w];
            const int m = wanted.member;
            const int h = view_.GetHandle(m);
            unsigned char* entry = mask && h < static_cast<int>(mask->size()) ? &(*mask)[h] : nullptr;
            const T* marginal = partials + wanted.sumAt;
            if (!StoreBelief(m, marginal, wanted.outcomes, entry)) ok = false;
        }
    }
    return ok;
}

bool QUV_joinTree::Run(std::vector<unsigned char>* mask, int threshold) {
    bool ok = false;
    touches_ = 0;
    treeEntries_ = 0;
    try {
        if (Build(threshold)) {
            AssignFamilies();
            conditional_.assign(static_cast<size_t>(view_.GetNodeCount()), -1);
            RootForDeferredSubtrees();
            QUV_rangeWatch watch;
            do {
                if (wide_) {
                    PropagateAs<long double>(mask);
                } else {
                    PropagateAs<double>(mask);
                }
            } while (WidenIfLost(watch));
            ok = wide_ ? WriteMarginals<long double>(mask) : WriteMarginals<double>(mask);
            if (view_.IsCaptureEnabled()) CapturePotentials();
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        QUV_noteJoinTreeMemory("a join tree", GetBuiltEntries(), view_.GetNodeCount());
    }
    ReleaseCliques();
    return ok;
}
