#include "learning/mst.h"

#include <functional>
#include <map>
#include <queue>
#include <tuple>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Disjoint sets over arbitrary vertex ids: rank and parent per vertex, kept in an ordered map.
class DisjointSets {
public:
    void MakeKnown(int v) { sets_.try_emplace(v, Entry{0, v}); }

    int Find(int v) {
        int root = v;
        while (sets_[root].parent != root) root = sets_[root].parent;
        while (v != root) {
            Entry& e = sets_[v];
            const int next = e.parent;
            e.parent = root;
            v = next;
        }
        return root;
    }

    void Unite(int a, int b) {
        const int ra = Find(a);
        const int rb = Find(b);
        if (ra == rb) return;
        Entry& ea = sets_[ra];
        Entry& eb = sets_[rb];
        if (ea.rank < eb.rank) {
            ea.parent = rb;
        } else if (eb.rank < ea.rank) {
            eb.parent = ra;
        } else {
            eb.parent = ra;
            ++ea.rank;
        }
    }

private:
    struct Entry {
        int rank;
        int parent;
    };
    std::map<int, Entry> sets_;
};

}  // namespace

std::vector<QUV_mstEdge> QUV_mst_kruskal::Compute(const std::vector<QUV_mstEdge>& edges, bool minimize) const {
    // Key (signed weight, first, second) and the edge's position, so the edge is returned as given.
    using Key = std::tuple<double, int, int, size_t>;
    std::vector<Key> keys;
    keys.reserve(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        const QUV_mstEdge& e = edges[i];
        keys.emplace_back(minimize ? -e.weight : e.weight, e.first, e.second, i);
    }
    // The position only separates identical keys, whose edges are interchangeable.
    std::priority_queue<Key> queue(std::less<Key>(), std::move(keys));

    std::vector<QUV_mstEdge> out;
    DisjointSets sets;
    while (!queue.empty()) {
        const QUV_mstEdge& e = edges[std::get<3>(queue.top())];
        queue.pop();
        sets.MakeKnown(e.first);
        sets.MakeKnown(e.second);
        if (sets.Find(e.first) == sets.Find(e.second)) continue;
        out.push_back(e);
        sets.Unite(e.first, e.second);
    }
    return out;
}
