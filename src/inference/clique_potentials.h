#pragma once

// Belief updating by clique potentials (Bayesian-network algorithm 10): every connected component of
// the relevant network (component models in sampling mode) is solved exactly on a clique tree of its
// own, built by QUV_joinTreeBuilder:
//   - the moral graph as adjacency lists, each node's fill-in and weight kept up to date as edges come
//     and go, so that the build costs what the graph and its cliques hold, not the square of the nodes;
//   - elimination by fewest fill-in edges, then smallest weight (product of the outcome counts of the
//     node and its neighbours), then lowest index; only the former neighbours of an eliminated node
//     get new keys;
//   - every elimination clique not contained in an earlier one (known from the elimination tree: it is
//     contained exactly when a child's neighbours were the node and all its neighbours), joined into a
//     tree by Kruskal's algorithm over the elimination tree's edges (largest intersection first, then
//     smallest table sizes);
//   - each node's table multiplied into the smallest clique that holds its family;
//   - the tree rooted at the first clique, and in every other clique the members it shares with its
//     parent moved to the end, so the child-to-separator marginal is a fold modulo the separator size.
// Evidence is entered by slicing the potentials (only the slices at the observed outcomes are ever
// filled), then collect (towards the root) and distribute (with separator ratios) make every clique a
// joint of its members and the evidence. Each node's beliefs are read from the smallest potential
// that holds it. The potentials are computed in doubles, and the component again in long double where
// a product there lost its digits (QUV_widenIfLost, core/range_watch.h).
//
// Status: 0; -43 when the evidence of a component has probability zero: the first observed node of
// that component is logged with "All potential entries are zeros for node " and its identifier, its
// unobserved nodes stay not valid, and the other components are still written.
// -42 when the potentials of a component's cliques would need more memory than the process can have
// (logged with the entry count and the memory, before any potential is made), or when memory runs out
// (logged likewise). No count of entries is refused for itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_capacity.h"

class QUV_network;
class QUV_samplingModel;

class QUV_joinTreeBuilder {
public:
    // Builds the tree of a component of at least two records, its families assigned and its observed
    // members left out of the cliques and separators. Returns the record count; -42, with no potential
    // allocated, as soon as the potentials of the cliques made so far (their slices at the observed
    // outcomes, in doubles) could not fit in what the process can obtain (GetSlicedEntryCount tells
    // how many entries they reached).
    int Build(const QUV_samplingModel& model);
    // Entries of all clique potentials counting every outcome of the observed members (SIZE_MAX on
    // overflow), and the entries that are filled: the slices at the observed outcomes.
    size_t GetEntryCount() const { return entries_; }
    double GetSlicedEntryCount() const { return slicedEntries_; }
    // Why Build refused: the entries reached and the memory they would need beside what was obtainable.
    std::string DescribeRefusal();
    // Bytes the potentials of a built tree take at the most, in either pass.
    double GetBytesNeeded() const;
    // Fills the potentials, propagates and writes the beliefs of the component's nodes: 1. 0 when the
    // evidence has probability zero (nothing is written for the unobserved nodes). In doubles, and
    // again in long double, whose exponent range holds any product of doubles, where a product in
    // doubles lost its digits (an entry that lost them, or became 0, would give another answer).
    int Solve();

    struct Clique {
        std::vector<int> members;  // component indices
        std::vector<int> counts;
        std::vector<double> potential;  // one dimension per member, last fastest
        std::vector<long double> widePotential;  // the same in a pass in long double
        int parentSeparator = -1;
    };
    struct Separator {
        std::vector<int> members;
        std::vector<int> counts;
        std::vector<double> potential;
        std::vector<long double> widePotential;
        int parent = -1, child = -1;  // clique indices; parent is nearer the root
        int64_t cost = 0;
        std::vector<int> parentToSeparator;
    };

    const std::vector<Clique>& GetCliques() const { return cliques_; }
    const std::vector<Separator>& GetSeparators() const { return separators_; }

private:
    // False as soon as the potentials of the cliques made could not fit in memory.
    bool Eliminate();
    void ChooseTree();
    void Orient();
    void AssignFamilies();
    template <class T>
    void FillPotentials();
    // One pass in T: the potentials filled and propagated; false when the evidence has probability 0.
    template <class T>
    bool PassAs();
    template <class T>
    bool Propagate();
    template <class T>
    void WriteBeliefs();

    const QUV_samplingModel* model_ = nullptr;
    int n_ = 0;
    std::vector<int> counts_;  // outcome count per record
    std::vector<int> treeParent_;  // elimination-tree parent of each record, -1 for none
    std::vector<int> cliqueOf_;    // clique holding each record's elimination clique, -1 for none
    std::vector<Clique> cliques_;
    std::vector<Separator> separators_;
    std::vector<int> assignment_;  // clique carrying each record's table, -1 while unassigned
    std::vector<int> evidence_;    // evidence outcome per record, -1 for none
    size_t entries_ = 0;           // entries of all clique potentials (SIZE_MAX on overflow)
    double slicedEntries_ = 0.0;   // the same, observed members counted at their outcome only
    QUV_memoryBudget budget_;
};

int QUV_updateBeliefsCliquePotentials(QUV_network& net);
