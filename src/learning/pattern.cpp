/*
 * Edits, queries and converts a matrix of edge marks. Path and cycle searches follow one-way
 * arrows and underlie the DAG test, which in turn decides whether an extension is needed. The
 * extension works on a cleaned copy: it refuses a directed cycle, orients undirected edges by
 * removing sinks, falls back to a layer order when that gets stuck, and then restores bidirected
 * pairs as arcs. Building a network runs through that extension first, so arcs are added from an
 * acyclic matrix; reading a network fills the matrix the other way.
 */
#include "learning/pattern.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/utf8_text.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"
#include "learning/dataset.h"

namespace {

// Type codes handed to AddNode by MakeNetwork: this one for every node as soon as one column of
// the data set is discrete, the other when none is.
constexpr int kCptType = 18;
constexpr int kEquationType = 4;

}  // namespace

void QUV_pattern::SetSize(int n) {
    if (n < 0 || n == size_) return;
    std::vector<int> cells(static_cast<size_t>(n) * static_cast<size_t>(n), NONE);
    const int keep = std::min(n, size_);
    for (int i = 0; i < keep; ++i) {
        // Rows move because the row length changes: growing from 2 to 3, cell (1, 0) goes from
        // offset 2 to offset 3. Index still computes with the old size_, so size_ may change only
        // after this loop.
        std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(Index(i, 0)), keep,
                    cells.begin() + static_cast<std::ptrdiff_t>(i) * n);
    }
    cells_ = std::move(cells);
    size_ = n;
}

bool QUV_pattern::IsPath(int from, int to) const {
    if (from == to) return true;
    std::vector<char> marked(static_cast<size_t>(size_), 0);
    std::vector<int> stack{from};
    marked[static_cast<size_t>(from)] = 1;
    while (!stack.empty()) {
        const int current = stack.back();
        stack.pop_back();
        for (int k = 0; k < size_; ++k) {
            if (marked[static_cast<size_t>(k)] || GetEdge(current, k) != DIRECTED || GetEdge(k, current) == DIRECTED) {
                continue;
            }
            if (k == to) return true;
            // Marking at the push rather than at the pop puts a vertex on the stack at most once,
            // so the search also ends on a cyclic pattern.
            marked[static_cast<size_t>(k)] = 1;
            stack.push_back(k);
        }
    }
    return false;
}

bool QUV_pattern::HasCycle() const {
    // Two vertices that reach each other lie on one cycle of the followed edges, so a depth-first search
    // that meets a vertex still on its stack answers the same question as testing every pair.
    enum : char { kNew, kOpen, kDone };
    std::vector<char> state(static_cast<size_t>(size_), kNew);
    std::vector<std::pair<int, int>> stack;
    for (int start = 0; start < size_; ++start) {
        if (state[static_cast<size_t>(start)] != kNew) continue;
        state[static_cast<size_t>(start)] = kOpen;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            // These are references into the top of the stack. The emplace_back further down may
            // move the stack's storage, so the cursor is advanced before it and neither name is
            // used after it.
            auto& [v, next] = stack.back();
            if (next == size_) {
                state[static_cast<size_t>(v)] = kDone;
                stack.pop_back();
                continue;
            }
            const int k = next++;
            if (GetEdge(v, k) != DIRECTED || GetEdge(k, v) == DIRECTED || k == v) continue;
            // An open vertex is on the current path, so an edge back to it closes a cycle: with 0
            // -> 1 -> 2 -> 0 the search stands at 2 and finds 0 open. A done vertex has been
            // searched to the end without a cycle and is skipped.
            if (state[static_cast<size_t>(k)] == kOpen) return true;
            if (state[static_cast<size_t>(k)] == kNew) {
                state[static_cast<size_t>(k)] = kOpen;
                stack.emplace_back(k, 0);
            }
        }
    }
    return false;
}

bool QUV_pattern::IsDAG() const {
    for (int i = 0; i < size_; ++i) {
        for (int j = i + 1; j < size_; ++j) {
            const int a = GetEdge(i, j), b = GetEdge(j, i);
            if (a == UNDIRECTED || b == UNDIRECTED || (a == DIRECTED && b == DIRECTED)) return false;
        }
    }
    return !HasCycle();
}

bool QUV_pattern::ToDAG() {
    QUV_pattern result;
    // The extension goes into a separate matrix, so a refusal leaves this one as it was.
    if (ExtendToDAG(result) != 0) return false;
    *this = std::move(result);
    return true;
}

// Places vertices by index and repairs wrong guesses over several passes. With 2 -> 1 -> 0 the
// first pass puts 0, then 1, then 2 in layer 0, each evicting its child; the second leaves 2 in
// layer 0 and 1 in layer 1; the third puts 0 in layer 2. On a directed cycle the vertices would
// evict each other forever, so callers must rule one out first.
std::vector<std::vector<int>> QUV_pattern::GetLayers() const {
    const int n = size_;
    std::vector<std::vector<int>> parents(static_cast<size_t>(n)), children(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) {
        for (int u = 0; u < n; ++u) {
            if (u == p) continue;
            if (GetEdge(u, p) == DIRECTED) parents[static_cast<size_t>(p)].push_back(u);
            if (GetEdge(p, u) == DIRECTED) children[static_cast<size_t>(p)].push_back(u);
        }
    }
    std::vector<int> layerOf(static_cast<size_t>(n), -1);  // -1: in the pool
    std::vector<std::vector<int>> layers;
    int pooled = n;
    while (pooled > 0) {
        for (int x = 0; x < n; ++x) {
            if (layerOf[static_cast<size_t>(x)] >= 0) continue;
            // A child placed before its parent goes back to the pool and is placed again after it.
            for (int child : children[static_cast<size_t>(x)]) {
                const int g = layerOf[static_cast<size_t>(child)];
                if (g < 0) continue;
                auto& members = layers[static_cast<size_t>(g)];
                members.erase(std::find(members.begin(), members.end(), child));
                layerOf[static_cast<size_t>(child)] = -1;
                ++pooled;
            }
            int c = 0;
            for (int parent : parents[static_cast<size_t>(x)]) c = std::max(c, layerOf[static_cast<size_t>(parent)] + 1);
            // A parent's layer already exists, so c is at most the number of layers and one new
            // layer is enough.
            if (c == static_cast<int>(layers.size())) layers.emplace_back();
            layers[static_cast<size_t>(c)].push_back(x);
            layerOf[static_cast<size_t>(x)] = c;
            --pooled;
        }
    }
    // Evictions leave members in placement order; sorting makes the orientations ExtendToDAG
    // derives from a layer depend on the indices alone.
    for (auto& layer : layers) std::sort(layer.begin(), layer.end());
    return layers;
}

// Removes one sink per round, lowest index first. For 0 - 1 - 2 it takes 0 (giving 1 -> 0), then 1
// (giving 2 -> 1), then 2. The tests read the frozen copy and the alive flags, so orientations
// written during the run do not affect them.
bool QUV_pattern::DorTarsiExtension(QUV_pattern& result) {
    const QUV_pattern frozen = result;
    const int n = frozen.size_;
    std::vector<char> alive(static_cast<size_t>(n), 1);
    auto isAlive = [&](int v) { return alive[static_cast<size_t>(v)] != 0; };
    // A sink among the living whose undirected neighbours are adjacent to all its other neighbours can
    // take every remaining edge as incoming without creating a new v-structure.
    auto removable = [&](int x) {
        for (int y = 0; y < n; ++y) {
            if (y != x && isAlive(y) && frozen.GetEdge(x, y) == DIRECTED) return false;
        }
        for (int y = 0; y < n; ++y) {
            if (y == x || !isAlive(y) || frozen.GetEdge(x, y) != UNDIRECTED) continue;
            for (int z = 0; z < n; ++z) {
                if (z == x || z == y || !isAlive(z) || !frozen.IsAdjacent(x, z)) continue;
                if (!frozen.IsAdjacent(z, y)) return false;
            }
        }
        return true;
    };
    for (int living = n; living > 0; --living) {
        int found = -1;
        for (int x = 0; x < n && found < 0; ++x) {
            if (isAlive(x) && removable(x)) found = x;
        }
        if (found < 0) return false;
        // Removed vertices need no check here: their edge to this vertex was oriented away from it
        // when they were taken out, so the cell read is no longer undirected.
        for (int m = 0; m < n; ++m) {
            if (result.GetEdge(m, found) == UNDIRECTED) result.Orient(m, found);
        }
        alive[static_cast<size_t>(found)] = 0;
    }
    return true;
}

int QUV_pattern::ExtendToDAG(QUV_pattern& result) const {
    if (IsDAG()) {
        result = *this;
        return 0;
    }
    const int n = size_;
    QUV_pattern work;
    work.SetSize(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const int a = GetEdge(i, j), b = GetEdge(j, i);
            // Each ordered pair writes its own cell, so an undirected edge is copied in two
            // visits. Bidirected pairs and mixed marks such as (2, 1) match neither test and stay
            // empty in the copy.
            if (a == DIRECTED && b == NONE) work.SetEdge(i, j, DIRECTED);
            if (a == UNDIRECTED && b == UNDIRECTED) work.SetEdge(i, j, UNDIRECTED);
        }
    }
    // This must come before any use of GetLayers, which does not end on a cycle.
    if (work.HasCycle()) return -11;
    if (!DorTarsiExtension(work)) {
        // No consistent extension exists: orient what is left along the layers, then by index inside a
        // layer, which cannot close a cycle.
        const auto layers = work.GetLayers();
        for (size_t p = 0; p < layers.size(); ++p) {
            for (size_t q = p + 1; q < layers.size(); ++q) {
                for (int s : layers[p]) {
                    for (int t : layers[q]) {
                        if (work.GetEdge(s, t) == UNDIRECTED) work.Orient(s, t);
                    }
                }
            }
        }
        // The undirected square 0 - 1 - 2 - 3 - 0 gets here: each vertex has two neighbours that
        // are not adjacent, so no sink is removable. All four share layer 0 and become 0 -> 1, 1
        // -> 2, 2 -> 3 and 0 -> 3, which is acyclic but has a new v-structure at 3.
        for (const auto& layer : layers) {
            for (size_t a = 0; a < layer.size(); ++a) {
                for (size_t b = a + 1; b < layer.size(); ++b) {
                    if (work.GetEdge(layer[a], layer[b]) == UNDIRECTED) work.Orient(layer[a], layer[b]);
                }
            }
        }
    }
    // Bidirected pairs were dropped by the cleaning; they come back as arcs in layer order, which keeps
    // the result acyclic.
    std::vector<int> ranked;
    for (const auto& layer : work.GetLayers()) ranked.insert(ranked.end(), layer.begin(), layer.end());
    for (size_t a = 0; a < ranked.size(); ++a) {
        for (size_t b = a + 1; b < ranked.size(); ++b) {
            const int j = ranked[a], k = ranked[b];
            // The bidirected marks are read from the untouched pattern, since the copy lost them.
            // With 0 and 1 bidirected and 2 -> 0, the ranking is 1, 2, 0, so the pair becomes 1 ->
            // 0. Every arc added runs forward in the ranking, so it needs no recomputing.
            if (GetEdge(j, k) == DIRECTED && GetEdge(k, j) == DIRECTED && !work.IsAdjacent(j, k)) {
                work.SetEdge(j, k, DIRECTED);
            }
        }
    }
    result = std::move(work);
    return 0;
}

bool QUV_pattern::MakeNetwork(const QUV_dataset& data, QUV_network& net) {
    const int n = size_;
    if (data.GetNumberOfVariables() < n) return false;
    std::vector<std::string> ids(static_cast<size_t>(n));
    std::set<std::string> seen;
    for (int i = 0; i < n; ++i) {
        std::string& id = ids[static_cast<size_t>(i)];
        id = data.GetVariableId(i);
        QUV_makeValidIdWithPrefix(id, 'x');
        // All ids are checked after their repair and before the first AddNode, because two
        // different column names can become equal only through the repair.
        if (!seen.insert(id).second || net.IdInUse(id.c_str(), -1)) return false;
    }
    // On success the caller's pattern itself is replaced by its extension, so it matches the arcs
    // added below.
    if (!IsDAG() && !ToDAG()) return false;

    bool discrete = false;
    // Columns beyond the pattern's size count too: one discrete column there makes every node a
    // probability table.
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) discrete = discrete || data.IsDiscrete(v);
    std::vector<int> handles(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int h = net.AddNode(discrete ? kCptType : kEquationType, ids[static_cast<size_t>(i)].c_str());
        if (h < 0) return false;
        handles[static_cast<size_t>(i)] = h;
        QUV_node* node = net.GetNode(h);
        // A column name no network may hold (QUV_findUnheldCharacter) leaves the node named by its id.
        int unheld = 0;
        if (!QUV_findUnheldCharacter(data.GetVariableId(i).c_str(), &unheld)) {
            node->GetHeader().SetName(data.GetVariableId(i).c_str());
        }
        if (!data.IsDiscrete(i)) continue;
        // A column of integers has its distinct values as states, as PC counted them.
        std::vector<std::string> states = data.GetStateNames(i);
        if (states.empty()) {
            for (int32_t value : data.DistinctValues(i)) states.push_back(std::to_string(value));
        }
        // A column with fewer than two states keeps the outcomes its new node came with.
        if (states.size() < 2) continue;
        // Names that differ only in bytes an id cannot hold (a-b, a+b) must still give distinct outcomes.
        QUV_idArray outcomes;
        QUV_makeOutcomeIds(states, outcomes);
        node->GetDefinition()->SetNumberOfOutcomes(outcomes);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // The pattern is a DAG by now, so at most one cell of a pair holds a 2 and a pair
            // yields at most one arc.
            if (GetEdge(i, j) == DIRECTED) {
                net.AddArc(handles[static_cast<size_t>(i)], handles[static_cast<size_t>(j)]);
            } else if (GetEdge(j, i) == DIRECTED) {
                net.AddArc(handles[static_cast<size_t>(j)], handles[static_cast<size_t>(i)]);
            }
        }
    }
    return true;
}

void QUV_pattern::SetFromNetwork(QUV_network& net) {
    const int n = net.GetNumberOfNodes();
    // Going through size 0 drops the old codes; a direct SetSize(n) would keep them, and would
    // return at once for an equal size.
    SetSize(0);
    SetSize(n);
    for (int h : net.GetTopologicalOrder()) {
        if (h >= n) continue;
        for (int child : net.GetNode(h)->GetChildren()) {
            if (child < n) SetEdge(h, child, DIRECTED);
        }
    }
}

// Row i holds the marks at the other ends of vertex i's edges: two vertices with 0 -> 1 give the
// rows "0 2" and "0 0".
std::string QUV_pattern::ToText() const {
    std::string text = "None: 0\nUndirected: 1\nDirected: 2\n";
    for (int i = 0; i < size_; ++i) {
        for (int j = 0; j < size_; ++j) {
            if (j > 0) text += ' ';
            text += std::to_string(GetEdge(i, j));
        }
        text += '\n';
    }
    return text;
}

void QUV_pattern::Print() const { std::fputs(ToText().c_str(), stdout); }

void QUV_pattern::GetAdjacent(int x, std::vector<int>& out) const {
    out.clear();
    for (int i = 0; i < size_; ++i) {
        if (i != x && IsAdjacent(x, i)) out.push_back(i);
    }
}

// One cell is read per vertex, so a bidirected neighbour is listed here and by GetChildren too,
// although IsPath does not follow that edge.
void QUV_pattern::GetParents(int x, std::vector<int>& out) const {
    out.clear();
    for (int i = 0; i < size_; ++i) {
        if (i != x && GetEdge(i, x) == DIRECTED) out.push_back(i);
    }
}

void QUV_pattern::GetChildren(int x, std::vector<int>& out) const {
    out.clear();
    for (int i = 0; i < size_; ++i) {
        if (i != x && GetEdge(x, i) == DIRECTED) out.push_back(i);
    }
}

// Applies the same test as GetParents but stops at the first hit; undirected neighbours do not
// count.
bool QUV_pattern::HasParent(int x) const {
    for (int i = 0; i < size_; ++i) {
        if (i != x && GetEdge(i, x) == DIRECTED) return true;
    }
    return false;
}

bool QUV_pattern::HasChild(int x) const {
    for (int i = 0; i < size_; ++i) {
        if (i != x && GetEdge(x, i) == DIRECTED) return true;
    }
    return false;
}
