#pragma once

// LAURITZEN belief updating (algorithm code 0) and the probability of evidence by join trees.
//
// QUV_updateBeliefsClustering: 0; -43 when the update succeeded but some node's evidence is impossible
// (each such node logged once with "All potential entries are zeros for node " and its identifier);
// -42 when a join tree failed and no fallback is made (the network has exactly one target, or the
// property QUV_REL_DECOMP_DISABLE_FALLBACK exists with any value); otherwise the status of relevance
// decomposition. The first attempt's size threshold is QUV_CLUSTERING_INITIAL_THRESHOLD (default 0).
// Relevance decomposition is the way on for a tree beyond its size limit. Where memory ran out instead,
// it goes on only while its work stays within kMemoryFallbackTimes the work of the failed attempt (its
// groups' builds would each take about as much memory, and many of them, each over most of the
// network, cost the square of its size): past that it stops, and the update is refused with -42 for
// the memory that ran out first.
//
// QUV_updateBeliefsLauritzen: compiles the network into component models (mode 7) and solves each one;
// false when building failed with a standard exception or a join tree failed (beliefs already written
// stay). mask: a byte per node handle, 1 while the node's beliefs are wanted; the entry of every node
// whose beliefs are written is cleared. A network with exactly one target has no size limit. Impossible
// evidence is counted in zeroPotentials; without a mask that includes the evidence of the components
// that targets leave out (relevance decomposition, the caller with a mask, checks that once itself).
//
// QUV_probEvidenceLauritzen: the probability of the network's direct evidence (mode 1 components, one
// join tree each, times the table entries of observed nodes settled outside any component); -1 on
// failure. A controlled node is a factor 1 (the components never link it to its parents). The caller
// makes the parents of the observed nodes its targets first. With scaled given, the probability is
// also written there as a mantissa and a power of two, which keeps what the double cannot: a
// probability below the smallest subnormal double.

#include <cstdint>
#include <vector>

class QUV_network;
struct QUV_scaledProduct;

// The work of exact updates, counted as the records their component models are compiled from (every
// node of the network) and the clique entries of the join trees they build; with a budget (not
// negative), an update that finds it spent does nothing and fails.
struct QUV_jtWork {
    int64_t spent = 0;
    int64_t budget = -1;
    bool Spent() const { return budget >= 0 && spent > budget; }
};

constexpr int64_t kMemoryFallbackTimes = 4;

// Adds units to the process's count of that work (QUV_workCount::joinTreeWork), and to work when given.
void QUV_countJoinTreeWork(QUV_jtWork* work, int64_t units);

int QUV_updateBeliefsClustering(QUV_network& net);
bool QUV_updateBeliefsLauritzen(QUV_network& net, std::vector<unsigned char>* mask, int threshold,
                                int* zeroPotentials, QUV_jtWork* work = nullptr);
double QUV_probEvidenceLauritzen(QUV_network& net, QUV_scaledProduct* scaled = nullptr);
