#pragma once

// Belief updating by clique potentials (Bayesian-network algorithm 10): every connected component of
// the relevant network (component models in sampling mode) is solved exactly on a clique tree of its
// own, built by QUV_joinTreeBuilder:
//   - the moral graph as an n × n adjacency matrix;
//   - elimination by fewest fill-in edges, then smallest weight (product of the outcome counts of the
//     node and its neighbours); only the former neighbours of an eliminated node get new keys;
//   - every elimination clique not contained in an earlier one, joined into a tree by Kruskal's
//     algorithm over all clique pairs (largest intersection first, then smallest table sizes);
//   - each node's table multiplied into the smallest clique that holds its family;
//   - the tree rooted at the first clique, and in every other clique the members it shares with its
//     parent moved to the end, so the child-to-separator marginal is a fold modulo the separator size.
// Evidence is entered by slicing the potentials, then collect (towards the root) and distribute (with
// separator ratios) make every clique a joint of its members and the evidence. Each node's beliefs are
// read from the smallest potential that holds it.
//
// Status: 0; -43 when the evidence of a component has probability zero: the first observed node of
// that component is logged with "All potential entries are zeros for node " and its identifier, its
// unobserved nodes stay not valid, and the other components are still written.
// -42 when a component's cliques exceed the join tree's default entry limit (reported like the join
// tree's refusal) or memory runs out.

#include <cstddef>
#include <cstdint>
#include <vector>

class QUV_network;
class QUV_rangeWatch;
class QUV_samplingModel;

class QUV_joinTreeBuilder {
public:
    // Builds the tree of a component of at least two records with its potentials initialised.
    // Returns the record count; -42, with nothing allocated, when the cliques would hold more entries
    // than the join tree's default limit (GetEntryCount tells how many).
    int Build(const QUV_samplingModel& model);
    size_t GetEntryCount() const { return entries_; }
    // Enters the evidence, propagates and writes the beliefs of the component's nodes: 1. 0 when the
    // evidence has probability zero (nothing is written for the unobserved nodes). In doubles, -1, with
    // nothing written, when watch (started before Build) saw a product leave their range (a result
    // rounded below the smallest normal double): an entry that lost its digits, or became 0, would
    // give another answer, and the component is to be built again with SetWide(true).
    int Solve(const QUV_rangeWatch* watch = nullptr);
    // With wide, set before Build, the potentials are held and computed in long double, whose
    // exponent range holds any product of doubles.
    void SetWide(bool wide) { wide_ = wide; }

    struct Clique {
        std::vector<int> members;  // component indices
        std::vector<int> counts;
        std::vector<double> potential;  // one dimension per member, last fastest
        std::vector<long double> widePotential;  // the same when the builder is wide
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
        bool scaled = false;  // the collected message was scaled by a power of two, not divided by its sum
    };

    const std::vector<Clique>& GetCliques() const { return cliques_; }
    const std::vector<Separator>& GetSeparators() const { return separators_; }

private:
    void Eliminate();
    void ChooseTree();
    void Orient();
    void InitPotentials();
    template <class T>
    void FillPotentials();
    template <class T>
    int SolveAs(const QUV_rangeWatch* watch);
    template <class T>
    bool Propagate();
    template <class T>
    void WriteBeliefs(const std::vector<int>& evidence);

    const QUV_samplingModel* model_ = nullptr;
    int n_ = 0;
    std::vector<int> counts_;  // outcome count per record
    std::vector<char> adjacent_;
    std::vector<Clique> cliques_;
    std::vector<Separator> separators_;
    std::vector<int> assignment_;  // clique carrying each record's table, -1 while unassigned
    size_t entries_ = 0;           // entries of all clique potentials (SIZE_MAX on overflow)
    bool wide_ = false;
};

int QUV_updateBeliefsCliquePotentials(QUV_network& net);
