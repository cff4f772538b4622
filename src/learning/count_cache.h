#pragma once

// QUV_countCache: record counts of variable configurations over a discrete data set, answered from a
// lazily grown tree of counts.
//
// A tree node stands for one combination of (variable, state) pairs and holds the number of records
// that have it; the root holds every record. A node reached through variable v can be refined only by
// variables below v, so a set of variables maps to one path: its variables from the highest index down.
// The first query over a new sequence of variables costs one pass over the records, which builds every
// combination that occurs along that sequence (a whole layer at once); later queries over the same
// variables, whatever their states, cost one step per pair. A null child in a refined table means that
// no record has that state there.
//
// Memory: nodes, child tables and child-pointer arrays come from pools of zero-filled blocks that double
// in size. The two pointer pools count against `limit`, in units of 2^16 entries (default 2048, about
// 134 million entries). A query that would pass the budget empties the cache and is answered again from
// scratch; one whose own refinement exceeds the budget even from an empty cache is answered by a direct
// pass over the records, so every answer is exact and no query loops.
//
// The number of states of a variable is its number of state names, widened to cover its largest code.
// The cache trusts its inputs: variable and state indices in range, no variable twice in one query,
// discrete data without missing cells, every cell naming a state of its variable (the learners check the
// data first, its cells with QUV_dataset::CheckStateCodes or by matching it to a network). The data set
// must not change while the cache is in use.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QUV_dataset;

class QUV_countCache {
public:
    // (variable index, state index)
    using Pair = std::pair<int, int>;

    explicit QUV_countCache(const QUV_dataset& data);
    ~QUV_countCache();
    QUV_countCache(const QUV_countCache&) = delete;
    QUV_countCache& operator=(const QUV_countCache&) = delete;

    // The number of records in which every listed variable has its listed state; an empty query gives the
    // number of records. The pairs may come in any order.
    int GetCount(const std::vector<Pair>& query);
    // The data set's number of records (its record subset's length when it has one).
    int GetNumberOfRecords() const;

    // The non-zero counts of a family (one pass into a dense table, or one walk of the tree): `vars` ascending (each once) and `node` one of them.
    // cells receives N_jk for every configuration of all the variables that some record has, configs
    // N_j = sum over the node's states, for every configuration of the other variables that some record
    // has. Both lists are in no particular order.
    void GetFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells,
                         std::vector<int>& configs);

    // The whole contingency table of distinct variables (any order): table[k] is the number of records
    // whose states, read as a mixed-radix number with the first variable slowest, give k; a table of the
    // product of the variables' state counts. One walk of the tree (refined first when needed), or one
    // pass over the records when even an empty cache cannot hold the refinement.
    void GetJointCounts(const std::vector<int>& vars, std::vector<int>& table);

    // The number of variables and their numbers of states (state names), as the data set had them.
    int variableCount = 0;
    std::vector<int> arities;
    // Budget of the two pointer pools in units of 2^16 entries; an owner may overwrite it.
    uint64_t limit = 2048;
    // GetFamilyCounts counts a family directly into a dense table when the table has at most this many
    // cells and at most max(4096, 4 x records); larger families go through the tree.
    uint64_t denseLimit = uint64_t{1} << 20;

private:
    struct Node {
        int32_t count;
        int32_t span;           // refinable by variables 0 .. span - 1
        Node*** childTables;    // span entries, null until the first refinement
    };

    template <class T>
    struct Pool {
        std::vector<std::unique_ptr<T[]>> blocks;
        size_t blockSize = 0;
        size_t fill = 0;
        uint64_t total = 0;  // entries allocated over all blocks (counted pools)
    };

    void Initialize();
    // k zero entries. A pool counted against the budget passes the other counted pool's total; it gets
    // null when a new block would pass the budget.
    template <class T>
    T* Take(Pool<T>& pool, size_t k, const uint64_t* otherTotal);
    Node* NewNode(int span);
    // Walks the sorted query from its last pair. Returns the count reached (0 for an absent combination)
    // with stop = -1, or stop = the position whose refinement is missing.
    int Walk(const std::vector<Pair>& sorted, int& stop) const;
    // One pass over the records building the sequence's nodes; those at positions c and below are
    // counted. False when the budget ran out (the tree is then inconsistent and must be reset).
    bool Refine(const std::vector<int>& vars, int c);
    // Makes sure the sequence is refined down to its last variable: false when the budget ran out even
    // from an empty cache (the cache is then empty).
    bool EnsureRefined(const std::vector<int>& vars);
    bool TryEnsureRefined(const std::vector<int>& vars);
    int DirectCount(const std::vector<Pair>& sorted) const;
    // A family whose table is small next to the data is counted in one pass into a dense table, cheaper
    // than refining the tree for it. False when the table would be too large.
    bool DenseFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells, std::vector<int>& configs);
    void DirectFamilyCounts(const std::vector<int>& vars, int node, std::vector<int>& cells,
                            std::vector<int>& configs) const;
    int32_t Cell(int v, int r) const;

    const QUV_dataset* data_;
    Node* root_ = nullptr;
    Pool<Node> nodes_;
    Pool<Node**> tables_;
    Pool<Node*> pointers_;
    std::vector<int32_t> dense_;
};
