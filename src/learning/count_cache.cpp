/*
 * Counts records by variable states with a tree that grows on demand and is kept between queries.
 * Below a node, a table per lower-numbered variable holds one child per state, so paths run from
 * the highest variable down. A query looks for the layers it needs, Refine adds the missing ones
 * in one pass over the records, and the counts are read from the nodes. If the pools hit their
 * limit or memory runs out, the tree is reset and tried once more, and then the records are
 * scanned directly. Small families use a flat array instead of the tree.
 */
#include "learning/count_cache.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "learning/dataset.h"

namespace {

constexpr size_t kFirstBlock = 16384;

}  // namespace

QUV_countCache::QUV_countCache(const QUV_dataset& data) : data_(&data) { Initialize(); }

QUV_countCache::~QUV_countCache() = default;

// Throws the tree away and starts again from a lone root, so node pointers taken earlier are dead
// afterwards. Counts reflect the records and subset seen while the tree grew; a change to either
// calls for a new start from here.
void QUV_countCache::Initialize() {
    nodes_ = Pool<Node>();
    tables_ = Pool<Node**>();
    pointers_ = Pool<Node*>();
    nodes_.blocks.emplace_back(new Node[kFirstBlock]());
    nodes_.blockSize = kFirstBlock;
    tables_.blocks.emplace_back(new Node**[kFirstBlock]());
    tables_.blockSize = kFirstBlock;
    tables_.total = kFirstBlock;
    pointers_.blocks.emplace_back(new Node*[kFirstBlock]());
    pointers_.blockSize = kFirstBlock;
    pointers_.total = kFirstBlock;

    variableCount = data_->GetNumberOfVariables();
    arities.assign(static_cast<size_t>(variableCount), 0);
    for (int v = 0; v < variableCount; ++v) {
        // A column of raw codes past its names would index past its child tables: widen to its codes.
        int arity = static_cast<int>(data_->GetStateNames(v).size());
        const int32_t* cells = data_->IntColumn(v);
        if (data_->IsDiscrete(v)) {
            for (int r = 0; r < data_->GetStoredLength(); ++r) arity = std::max(arity, cells[r] + 1);
        }
        arities[static_cast<size_t>(v)] = arity;
    }
    root_ = NewNode(variableCount);
    root_->count = GetNumberOfRecords();
}

int QUV_countCache::GetNumberOfRecords() const { return data_->GetNumberOfRecords(); }

int32_t QUV_countCache::Cell(int v, int r) const { return data_->IntColumn(v)[data_->StoredRecord(r)]; }

// Hands out k consecutive elements of the newest block. Blocks stay where they are, so the
// pointers last until Initialize. Null is returned only if otherTotal is given and the limit would
// be exceeded, with the pool unchanged; nodes pass no total and are not held to the limit.
template <class T>
T* QUV_countCache::Take(Pool<T>& pool, size_t k, const uint64_t* otherTotal) {
    // Because of the >=, a new block always ends up larger than k. After a first block of 16384, a
    // request for 40000 doubles 32768 once more to 65536.
    if (pool.fill + k >= pool.blockSize) {
        size_t size = pool.blockSize * 2;
        while (k >= size) size *= 2;
        if (otherTotal) {
            // The limit covers child tables and pointers together, in units of 65536 elements:
            // totals of 81920 and 16384 count as 1 + 0.
            const uint64_t total = pool.total + size;
            if ((total >> 16) + (*otherTotal >> 16) > limit) return nullptr;
            pool.total = total;
        }
        // The trailing () makes the pointers start out null, which Refine reads as not yet
        // created.
        pool.blocks.emplace_back(new T[size]());
        pool.blockSize = size;
        pool.fill = 0;
    }
    T* out = pool.blocks.back().get() + pool.fill;
    pool.fill += k;
    return out;
}

// The span says which variables may be split on below the node: 0 to span - 1. The root gets the
// variable count and a child for variable v gets v.
QUV_countCache::Node* QUV_countCache::NewNode(int span) {
    Node* node = Take(nodes_, 1, nullptr);
    node->span = span;
    return node;
}

// Follows the query from its highest variable to its lowest. A stop of -1 means the count is
// final, including the 0 at a null child, where no record has the combination. Otherwise stop is
// the position of the first layer not built yet. States are not checked, so they must lie within
// the variable's arity.
int QUV_countCache::Walk(const std::vector<Pair>& sorted, int& stop) const {
    const Node* node = root_;
    stop = -1;
    for (int pos = static_cast<int>(sorted.size()) - 1; pos >= 0; --pos) {
        const int v = sorted[static_cast<size_t>(pos)].first;
        if (!node->childTables || !node->childTables[v]) {
            stop = pos;
            return 0;
        }
        const Node* child = node->childTables[v][sorted[static_cast<size_t>(pos)].second];
        if (!child) return 0;
        node = child;
    }
    return node->count;
}

// Sends each record down the path for vars, creating tables and nodes as needed. vars must be
// strictly ascending, since a child for v has table entries only for variables below v. A false
// return or an exception leaves the counts half updated, so the callers run Initialize before
// using the tree again.
bool QUV_countCache::Refine(const std::vector<int>& vars, int c) {
    const int m = static_cast<int>(vars.size());
    std::vector<const int32_t*> columns(static_cast<size_t>(m));
    for (int pos = 0; pos < m; ++pos) columns[static_cast<size_t>(pos)] = data_->IntColumn(vars[static_cast<size_t>(pos)]);
    const std::vector<int32_t>* subset = data_->GetRecordSubset();
    const int records = GetNumberOfRecords();
    for (int r = 0; r < records; ++r) {
        const int stored = subset ? (*subset)[static_cast<size_t>(r)] : r;
        Node* node = root_;
        for (int pos = m - 1; pos >= 0; --pos) {
            const int v = vars[static_cast<size_t>(pos)];
            if (!node->childTables) {
                node->childTables = Take(tables_, static_cast<size_t>(node->span), &pointers_.total);
                if (!node->childTables) return false;
            }
            Node**& table = node->childTables[v];
            if (!table) {
                table = Take(pointers_, static_cast<size_t>(arities[static_cast<size_t>(v)]), &tables_.total);
                if (!table) return false;
            }
            Node*& child = table[columns[static_cast<size_t>(pos)][stored]];
            if (!child) child = NewNode(v);
            node = child;
            // Layers above position c were counted by an earlier pass and must not be counted
            // twice. With vars = {1, 4, 6} and c = 1, nodes of variable 6 keep their counts while
            // those of 4 and 1 are incremented.
            if (pos <= c) ++node->count;
        }
    }
    return true;
}

int QUV_countCache::DirectCount(const std::vector<Pair>& sorted) const {
    const int records = GetNumberOfRecords();
    int count = 0;
    for (int r = 0; r < records; ++r) {
        bool match = true;
        for (const Pair& p : sorted) {
            if (Cell(p.first, r) != p.second) {
                match = false;
                break;
            }
        }
        count += match ? 1 : 0;
    }
    return count;
}

// The pairs may come in any order, but each variable may appear only once. A failed attempt ends
// in Initialize, so the half-counted tree is gone before the retry or the direct count.
int QUV_countCache::GetCount(const std::vector<Pair>& query) {
    std::vector<Pair> sorted(query);
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    std::vector<int> vars;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            int stop = -1;
            const int count = Walk(sorted, stop);
            if (stop < 0) return count;
            vars.clear();
            for (const Pair& p : sorted) vars.push_back(p.first);
            if (Refine(vars, stop)) return Walk(sorted, stop);
        } catch (const std::bad_alloc&) {
        }
        Initialize();
    }
    // Even an empty cache cannot hold this query's refinement.
    return DirectCount(sorted);
}

bool QUV_countCache::TryEnsureRefined(const std::vector<int>& vars) {
    const Node* node = root_;
    const int m = static_cast<int>(vars.size());
    for (int pos = m - 1; pos >= 0; --pos) {
        const int v = vars[static_cast<size_t>(pos)];
        // The first missing layer from the top becomes Refine's c, so the layers already counted
        // are left alone.
        if (!node->childTables || !node->childTables[v]) return Refine(vars, pos);
        // Every node of a layer is refined in the same pass, so any one path shows the layer's state.
        const Node* next = nullptr;
        for (int s = 0; s < arities[static_cast<size_t>(v)] && !next; ++s) next = node->childTables[v][s];
        if (!next) return true;  // no record below: nothing to count
        node = next;
    }
    return true;
}

// False means that both attempts failed and the tree is back to its root; the caller then has to
// count from the records.
bool QUV_countCache::EnsureRefined(const std::vector<int>& vars) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (TryEnsureRefined(vars)) return true;
        } catch (const std::bad_alloc&) {
        }
        Initialize();
    }
    return false;
}

// Fills cells with the nonzero counts per parent configuration and node state, and configs with
// their sums. Counts of 3 and 1 under one parent state and 0 and 2 under the next give cells {3,
// 1, 2} and configs {4, 2}. vars must hold the node and its parents in strictly ascending order.
// The order of configurations depends on the route taken: the tree varies the last parent slowest,
// the other two routes the first.
void QUV_countCache::GetFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells,
                                     std::vector<int>& configs) {
    cells.clear();
    configs.clear();
    if (GetNumberOfRecords() == 0) return;
    if (DenseFamilyCounts(vars, node, cells, configs)) return;
    if (!EnsureRefined(vars)) {
        DirectFamilyCounts(vars, node, cells, configs);
        return;
    }
    const int m = static_cast<int>(vars.size());
    const int r = arities[static_cast<size_t>(node)];
    // One group of tree nodes per level: a single node above the family's node, then one node per state
    // of the family's node (null where no record has it), walked in step so that the leaves of one group
    // are the cells of one parent configuration.
    std::vector<const Node*> groups(static_cast<size_t>(m + 1) * static_cast<size_t>(r));
    // Depth first over the family's variables, last first; a family can hold as many variables as the
    // data set, so the walk keeps its own stack: one frame per variable being enumerated, with the
    // group it enumerates and the next state to take. A frame below the first variable is a leaf.
    struct Frame {
        int pos;
        const Node* const* group;
        int size;
        int next;
    };
    std::vector<Frame> open;
    open.reserve(static_cast<size_t>(m) + 1);
    const Node* top = root_;
    open.push_back({m - 1, &top, 1, 0});
    while (!open.empty()) {
        const Frame frame = open.back();
        if (frame.pos < 0) {
            int sum = 0;
            for (int k = 0; k < frame.size; ++k) {
                if (frame.group[k] && frame.group[k]->count > 0) {
                    cells.push_back(frame.group[k]->count);
                    sum += frame.group[k]->count;
                }
            }
            if (sum > 0) configs.push_back(sum);
            open.pop_back();
            continue;
        }
        const int v = vars[static_cast<size_t>(frame.pos)];
        // Each level owns r slots. They can be overwritten for the next state because everything
        // pushed below this frame has been popped by then.
        const Node** next = groups.data() + static_cast<size_t>(frame.pos) * static_cast<size_t>(r);
        // The node's states are expanded together into one group, so its frame runs once.
        const int states = v == node ? 1 : arities[static_cast<size_t>(v)];
        if (frame.next >= states) {
            open.pop_back();
            continue;
        }
        const int s = open.back().next++;
        if (v == node) {
            const Node* parent = frame.group[0];
            for (int t = 0; t < r; ++t) next[t] = parent->childTables[v][t];
            open.push_back({frame.pos - 1, next, r, 0});
            continue;
        }
        bool any = false;
        for (int k = 0; k < frame.size; ++k) {
            const Node* g = frame.group[k];
            // Null entries keep their place, so that once the node has been expanded slot k still
            // means its state k. A group is dropped only when no state has a record.
            next[k] = g ? g->childTables[v][s] : nullptr;
            any = any || next[k];
        }
        if (any) open.push_back({frame.pos - 1, next, frame.size, 0});
    }
}

bool QUV_countCache::DenseFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells,
                                       std::vector<int>& configs) {
    const int records = GetNumberOfRecords();
    const size_t r = static_cast<size_t>(arities[static_cast<size_t>(node)]);
    size_t size = r;
    // 500 records allow 4096 slots and 5000 allow 20000, unless denseLimit is lower. This keeps
    // the cost of clearing and scanning the array in proportion to the pass over the records.
    const uint64_t bound = std::min<uint64_t>(denseLimit, std::max<uint64_t>(4096, 4 * static_cast<uint64_t>(records)));
    if (size > bound) return false;
    for (int v : vars) {
        if (v == node) continue;
        size *= static_cast<size_t>(std::max(arities[static_cast<size_t>(v)], 1));
        if (size > bound) return false;
    }
    dense_.assign(size, 0);
    // Key: the parents' states as a mixed-radix number (first parent slowest), then the node's state.
    std::vector<const int32_t*> columns;
    std::vector<size_t> radix;
    for (int v : vars) {
        if (v == node) continue;
        columns.push_back(data_->IntColumn(v));
        radix.push_back(static_cast<size_t>(arities[static_cast<size_t>(v)]));
    }
    const int32_t* own = data_->IntColumn(node);
    const std::vector<int32_t>* subset = data_->GetRecordSubset();
    for (int rec = 0; rec < records; ++rec) {
        const size_t stored = static_cast<size_t>(subset ? (*subset)[static_cast<size_t>(rec)] : rec);
        size_t key = 0;
        // With parents of 3 and 2 states in states 2 and 1, the key is 2 * 2 + 1 = 5. A node of 4
        // states in state 3 then lands in slot 5 * 4 + 3 = 23, the last of 24.
        for (size_t k = 0; k < columns.size(); ++k) key = key * radix[k] + static_cast<size_t>(columns[k][stored]);
        ++dense_[key * r + static_cast<size_t>(own[stored])];
    }
    for (size_t j = 0; j < size; j += r) {
        int sum = 0;
        for (size_t k = j; k < j + r; ++k) {
            if (dense_[k] > 0) {
                cells.push_back(dense_[k]);
                sum += dense_[k];
            }
        }
        if (sum > 0) configs.push_back(sum);
    }
    return true;
}

void QUV_countCache::DirectFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells,
                                        std::vector<int>& configs) const {
    // Records sorted by their parent configuration, then by the node's state: runs are cells, and runs
    // of equal parents are configurations.
    const int records = GetNumberOfRecords();
    std::vector<int> order(static_cast<size_t>(records));
    std::iota(order.begin(), order.end(), 0);
    // Has to compare parents in the same order as the sort below. In sorted order "not less" then
    // means equal, which is how the loop finds the end of a configuration.
    auto parentsLess = [&](int a, int b) {
        for (int v : vars) {
            if (v == node) continue;
            const int32_t x = Cell(v, a), y = Cell(v, b);
            if (x != y) return x < y;
        }
        return false;
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        for (int v : vars) {
            if (v == node) continue;
            const int32_t x = Cell(v, a), y = Cell(v, b);
            if (x != y) return x < y;
        }
        return Cell(node, a) < Cell(node, b);
    });
    size_t i = 0;
    while (i < order.size()) {
        size_t j = i;
        while (j < order.size() && !parentsLess(order[i], order[j])) ++j;
        configs.push_back(static_cast<int>(j - i));
        size_t k = i;
        while (k < j) {
            size_t l = k;
            while (l < j && Cell(node, order[l]) == Cell(node, order[k])) ++l;
            cells.push_back(static_cast<int>(l - k));
            k = l;
        }
        i = j;
    }
}

// Fills table in the caller's variable order with the last variable fastest. Arities 2, 3 and 4
// give strides 12, 4 and 1, so states (1, 2, 3) land at 12 + 8 + 3 = 23. The variables must be
// distinct; an empty list gives one entry, the number of records.
void QUV_countCache::GetJointCounts(const std::vector<int>& vars, std::vector<int>& table) {
    const size_t m = vars.size();
    // Strides of the caller's order; the tree is walked in ascending variable order.
    std::vector<size_t> stride(m);
    size_t size = 1;
    for (size_t k = m; k-- > 0;) {
        stride[k] = size;
        size *= static_cast<size_t>(arities[static_cast<size_t>(vars[k])]);
    }
    table.assign(size, 0);
    if (GetNumberOfRecords() == 0) return;
    std::vector<size_t> order(m);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vars[a] < vars[b]; });
    std::vector<int> sorted(m);
    for (size_t k = 0; k < m; ++k) sorted[k] = vars[order[k]];
    bool complete = EnsureRefined(sorted);
    // Depth first over the sorted variables, last first, on a stack of its own (see GetFamilyCounts): a
    // frame per variable being enumerated, with its tree node, the key so far and the next state.
    struct Frame {
        int pos;
        const Node* node;
        size_t key;
        int next;
    };
    std::vector<Frame> open;
    if (complete) open.push_back({static_cast<int>(m) - 1, root_, 0, 0});
    while (!open.empty()) {
        const Frame frame = open.back();
        if (frame.pos < 0) {
            table[frame.key] = frame.node->count;
            open.pop_back();
            continue;
        }
        const int v = sorted[static_cast<size_t>(frame.pos)];
        if (!frame.node->childTables || !frame.node->childTables[v]) {
            complete = false;
            open.pop_back();
            continue;
        }
        if (frame.next >= arities[static_cast<size_t>(v)]) {
            open.pop_back();
            continue;
        }
        const int s = open.back().next++;
        Node* const* children = frame.node->childTables[v];
        // Maps the sorted position back to the caller's. For vars = {5, 2}, order is {1, 0}, so
        // variable 5 at sorted position 1 uses stride[0].
        const size_t step = stride[order[static_cast<size_t>(frame.pos)]];
        // Combinations without a node are skipped and keep the 0 they were given at the start.
        if (children[s]) open.push_back({frame.pos - 1, children[s], frame.key + step * static_cast<size_t>(s), 0});
    }
    if (complete) return;
    // An abandoned walk may have filled some entries already, so the table is zeroed again before
    // the records are added up.
    table.assign(size, 0);
    const std::vector<int32_t>* subset = data_->GetRecordSubset();
    std::vector<const int32_t*> columns(m);
    for (size_t k = 0; k < m; ++k) columns[k] = data_->IntColumn(vars[k]);
    const int records = GetNumberOfRecords();
    for (int r = 0; r < records; ++r) {
        const size_t stored = static_cast<size_t>(subset ? (*subset)[static_cast<size_t>(r)] : r);
        size_t key = 0;
        for (size_t k = 0; k < m; ++k) key += stride[k] * static_cast<size_t>(columns[k][stored]);
        ++table[key];
    }
}
