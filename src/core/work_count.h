#pragma once

// Counts of the elementary steps of the paths whose cost must follow the size of what they read or
// change: name probes, steps of graph walks, table cells visited. The tests read them to tell a cost
// that grows linearly from one that grows with the square, without a clock. Counting is a plain add to
// a process-wide number (relaxed atomics, so that two threads on two networks race on nothing but the
// count's exactness); the engine itself never reads them.

#include <atomic>
#include <cstdint>

enum QUV_workKind {
    QUV_WORK_ID_PROBE,       // a candidate id tested while making ids distinct or generating one
    QUV_WORK_GRAPH_STEP,     // a node expanded or an arc read by a walk of the graph
    QUV_WORK_EQUATION_STEP,  // a node or variable visited while an equation is checked
    QUV_WORK_CLIQUE_STEP,    // an adjacency entry, elimination or separator candidate of a clique-tree build
    QUV_WORK_PLAN_STEP,      // a clique of a join tree looked at for room where a message waits
    QUV_WORK_PROPERTY_STEP,  // a property name compared while properties are found or added
    QUV_WORK_NAME_COMPARE,   // a text compared by a search of a string array (QUV_stringArray::Find, or
                             // the id array's check that no other entry holds a text)
    QUV_WORK_SUBMODEL_STEP,  // a submodel slot looked at for a free slot, an id, a parent or children
    QUV_WORK_SENSITIVITY,    // a clique entry of a sensitivity propagation, or a cell of a table it fills
    QUV_WORK_CASE_STEP,      // a case looked at to find one by name or index, or renumbered after a deletion;
                             // a record, target or slice entry of a case looked at or moved to find, add or
                             // remove one
    QUV_WORK_CASE_JUDGE,     // an entry of a case judged against its node while the case is applied
    QUV_WORK_KIND_COUNT
};

namespace quv_detail {
extern std::atomic<long long> workCounts[QUV_WORK_KIND_COUNT];
}

inline void QUV_countWork(QUV_workKind kind, long long steps = 1) {
    std::atomic<long long>& count = quv_detail::workCounts[kind];
    count.store(count.load(std::memory_order_relaxed) + steps, std::memory_order_relaxed);
}

// The count of kind since the process began or the last reset.
long long QUV_getWorkCount(QUV_workKind kind);
void QUV_resetWorkCounts();

// Steps of the searches whose cost a regression would multiply by the size of the network: a test
// zeroes a count, runs an operation and holds the count to the size of what the operation read or
// changed, which no machine's speed or load can change. Nothing in the engine reads them; each step
// costs one addition.
struct QUV_workCount {
    // Nodes the cycle test of a new arc takes from its walk.
    static inline uint64_t acyclicTestSteps = 0;
    // User-function definitions looked at to find one by name.
    static inline uint64_t functionLookupSteps = 0;
    // Bins and windows of the validator's calibration curves taken in turn.
    static inline uint64_t calibrationSteps = 0;
    // Runs of a Bayesian-network algorithm, the updates and the solvers' scenarios alike.
    static inline uint64_t beliefUpdates = 0;
    // Join trees that sensitivity analysis propagates for targets taken together: one per group of
    // targets that reach the same evidence.
    static inline uint64_t sensitivityGroupTrees = 0;
    // The work of LAURITZEN's updates and of the relevance decomposition it falls back to: records
    // compiled into component models and clique entries of the join trees built (QUV_jtWork).
    static inline uint64_t joinTreeWork = 0;
};
