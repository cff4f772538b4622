/*
 * Decides which single-arc moves are legal in a graph, using tables rebuilt whenever the graph
 * changes. Init sizes the tables and drops earlier constraints, so SetConstraints has to come
 * after it. Update then derives the parent counts, the longest paths and the acyclic flag, which
 * IsLegal only reads. Until the first Update the flag is false and every move is refused.
 */
#include "learning/search_graph.h"

#include <algorithm>

namespace {

constexpr uint8_t Bit(int op) { return static_cast<uint8_t>(1u << op); }

}  // namespace

void QUV_searchGraph::Init(int variableCount, int maxParents) {
    n_ = static_cast<size_t>(std::max(variableCount, 0));
    maxParents_ = maxParents;
    acyclic_ = false;
    adjacency_.assign(n_ * n_, 0);
    longestPath_.assign(n_ * n_, -1);
    constraints_.clear();
    remainingParents_.assign(n_, 0);
    parentCount_.assign(n_, 0);
    const uint8_t all = Bit(kAdd) | Bit(kReverse) | Bit(kDelete);
    // Free j -> i with forbidden i -> j, for example, is entry 3 * 0 + 2 = 2: add or delete.
    const uint8_t table[9] = {all,       0,         static_cast<uint8_t>(Bit(kAdd) | Bit(kDelete)),
                              Bit(kAdd), Bit(kAdd), Bit(kAdd),
                              Bit(kDelete), Bit(kDelete), Bit(kDelete)};
    std::copy(table, table + 9, allowedMoves_);
}

void QUV_searchGraph::SetConstraints(const std::vector<uint8_t>& constraints) { constraints_ = constraints; }

void QUV_searchGraph::Update(const std::vector<int16_t>& graph) {
    adjacency_ = graph;
    std::fill(longestPath_.begin(), longestPath_.end(), -1);
    for (size_t k = 0; k < n_; ++k) longestPath_[k * n_ + k] = 0;
    for (size_t i = 0; i < n_; ++i) {
        int count = 0;
        for (size_t j = 0; j < n_; ++j) count += adjacency_[j * n_ + i] == 1 ? 1 : 0;
        remainingParents_[i] = count;
        parentCount_[i] = count;
    }
    // Removes parentless variables, lowest first, and carries each one's paths on to its children.
    std::vector<char> removed(n_, 0);
    size_t removedCount = 0;
    for (size_t j = 0; j < n_;) {
        if (removed[j] || remainingParents_[j] != 0) {
            ++j;
            continue;
        }
        // The parents of j are all removed by now, so its longest paths are final and can be
        // extended by one arc to each child. Variables on a cycle, or below one, never reach zero
        // and stay unremoved.
        removed[j] = 1;
        ++removedCount;
        for (size_t k = 0; k < n_; ++k) {
            if (adjacency_[j * n_ + k] != 1) continue;
            --remainingParents_[k];
            for (size_t l = 0; l < n_; ++l) {
                const int32_t via = longestPath_[j * n_ + l];
                if (l == k || via < 0) continue;
                int32_t& cell = longestPath_[k * n_ + l];
                cell = std::max(cell, via + 1);
            }
        }
        j = 0;
    }
    acyclic_ = removedCount == n_;
}

bool QUV_searchGraph::IsLegal(int j, int i, int op) const {
    const int n = static_cast<int>(n_);
    if (!acyclic_ || j < 0 || j >= n || i < 0 || i >= n) return false;
    if (!constraints_.empty()) {
        const int ji = constraints_[static_cast<size_t>(j) * n_ + static_cast<size_t>(i)];
        const int ij = constraints_[static_cast<size_t>(i) * n_ + static_cast<size_t>(j)];
        if (ji > 2 || ij > 2 || op < 0 || op > 2 || !(allowedMoves_[3 * ji + ij] & Bit(op))) return false;
    }
    switch (op) {
        case kDelete:
            return true;
        case kAdd:
            // At(j, i) is the longest path from i to j; any such path would close a cycle with the
            // new arc j -> i.
            return At(j, i) < 1 && parentCount_[static_cast<size_t>(i)] < maxParents_;
        case kReverse:
            // The arc being reversed counts as length 1. A length of 2 means another route, such
            // as i -> k -> j, which would remain and close a cycle.
            return At(j, i) < 2 && parentCount_[static_cast<size_t>(i)] < maxParents_;
        default:
            return false;
    }
}
