#pragma once

// The expectation step of EM: expected family counts of one record.
//
// For every node v with parents pa(v) and the evidence e of one record, the count table of v receives
//     C[pa, x] += P(pa(v) = pa, v = x | e)
// Families whose members are all observed get 1.0 at their one configuration; the others are read from
// the calibrated join trees of the network's independent components (a family lies in one clique).
//
// Status of QUV_emCollectRecordCounts: 0; -42 "EM: failure in relevant split function" when the
// component models cannot be built, -42 "EM: inference cannot be performed" when a join tree cannot be
// built, -43 "EM: not all counts updated" (relevance flag set) or "EM: please run with relevance enabled"
// (flag clear), then ". " and the node and why, when some node got no counts. Outcomes the component
// build finds certain count as observed whatever the relevance setting, so the counts do not depend on
// it. Messages go to the logger passed in. Counts added before a failure stay in the tables.

#include <memory>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"
#include "inference/join_tree_potential.h"

class QUV_network;
class QUV_logger;
class QUV_joinTree;
class QUV_jtModelView;

// Where the counts of one handle of the network inferred go: a node of the learning network and a
// temporal order (0 for the ordinary table).
struct QUV_emTableRef {
    int node = 0;
    int order = 0;
};

// Columns of a node that learning keeps: one run of the table along its last dimension per parent
// configuration, numbered from 0 in storage order.
struct QUV_emNoLearn {
    bool allColumns = false;
    std::vector<int> columns;

    bool Keeps(int column) const;
    // "ALL", or integers separated by blanks, commas and semicolons (each read as atoi reads it).
    static QUV_emNoLearn Parse(const char* text);
};

// The tables of one EM run, indexed by node handle and temporal order.
class QUV_emTables {
public:
    struct Node {
        std::vector<QUV_doubleMatrix> prior;   // starting parameters, by order
        std::vector<QUV_doubleMatrix> counts;  // expected counts, by order
        bool hasNoLearn = false;
        QUV_emNoLearn noLearn;
    };

    void Resize(int slots) { nodes_.resize(static_cast<size_t>(slots)); }
    int GetSlotCount() const { return static_cast<int>(nodes_.size()); }
    Node& At(int handle) { return nodes_[static_cast<size_t>(handle)]; }
    const Node& At(int handle) const { return nodes_[static_cast<size_t>(handle)]; }
    // The count table a reference names, or null when there is none.
    QUV_doubleMatrix* Counts(const QUV_emTableRef& ref);

    // Adds 1.0 at the family's evidence configuration for every node whose bit is clear and whose
    // family is observed, and sets its bit.
    void CountObservedFamilies(QUV_network& net, const std::vector<QUV_emTableRef>& refs,
                               std::vector<unsigned char>& updated);
    // The outcome a node is known at: its evidence state (QUV_node::GetEvidenceState), else the outcome
    // deduced holds for it, else negative.
    int StateOf(const QUV_network& net, int handle) const;
    // Takes the outcomes a component build found certain into deduced, for StateOf.
    void NoteDeduced(const QUV_samplingModelList& list) {
        for (const auto& [h, outcome] : list.GetObserved()) deduced[static_cast<size_t>(h)] = outcome;
    }
    // The family's coordinates in its count table (the table parents' states, then the node's own,
    // each by StateOf); false when the node or any of its parents has no state.
    bool GetFamilyStates(const QUV_network& net, int handle, QUV_intArray& out) const;

    // Scratch reused across records: family coordinates, the family members that are count-table
    // dimensions, the component index of every handle, and the component models, whose record storage
    // each record's build fills again.
    QUV_intArray coordinates;
    QUV_intArray members;
    std::vector<int> modelIndexOf;
    // Per handle, the outcome the component build found certain for a node without evidence (-1 for
    // none), set anew for every record.
    std::vector<int> deduced;
    // Per handle, whether the node was alone in its component, its beliefs written for this record.
    std::vector<unsigned char> alone;
    QUV_componentModels components;
    // One join tree, built again for every larger component, through a view re-pointed at it.
    std::unique_ptr<QUV_jtModelView> view;
    std::unique_ptr<QUV_joinTree> tree;

private:
    std::vector<Node> nodes_;
};

// evidenceProbability, when given, receives P(evidence) of the record from the same pass: the
// settled observed nodes' entries times every component's join-tree mass. It is exact when no node is
// fixed; with fixed nodes it may be NaN (a fixed unobserved node can leave factors uncomputed).
int QUV_emCollectRecordCounts(QUV_network& net, QUV_emTables& tables, const std::vector<QUV_emTableRef>& refs,
                              std::vector<unsigned char>& updated, const std::vector<int>& fixed, bool relevance,
                              QUV_logger& logger, double* evidenceProbability = nullptr);

// Calibrates the join tree of one component and counts every unmarked family it holds. False only
// when the join tree cannot be built. evidenceProbability, when given, receives the component's
// probability of its evidence; impossible, when given, whether that probability is 0 (evidence that
// cannot happen, not one too small for a double).
bool QUV_emCountComponent(QUV_joinTree& tree, QUV_jtModelView& view, QUV_network& net,
                          const std::vector<QUV_emTableRef>& refs, QUV_emTables& tables,
                          std::vector<unsigned char>& updated, double* evidenceProbability = nullptr,
                          bool* impossible = nullptr);

// Adds P(family | evidence) of node `handle`, read from the first clique holding its unobserved family
// members, to the count table. False when no member is unobserved or no clique holds them all; a
// marginal of total 0 adds nothing and answers true.
bool QUV_emAddFamilyCounts(const QUV_joinTree& tree, QUV_network& net, int handle, QUV_emTables& tables,
                           QUV_doubleMatrix& counts);

// The table references of the unrolled network of net (QUV_network::Unroll, with its mapping): a node
// outside the plate counts into its own table, the copy of a plate node in slice t into the table of
// the highest of the node's temporal orders not above t (order 0 below the lowest). With shapeMissing,
// a count table of an order that has none yet is made, zero, in the shape of the first copy that
// feeds it. A copy whose table has another shape than the count table it would feed counts nowhere:
// it is appended to fixed.
void QUV_emUnrolledRefs(QUV_network& net, QUV_network& unrolled, const std::vector<int>& mapping, QUV_emTables& tables,
                        bool shapeMissing, std::vector<QUV_emTableRef>& refs, std::vector<int>& fixed);

// The expected counts of the evidence currently set in the network: counts[h] (order 0, shaped like
// node h's table) receives them for every live node, whatever the network's targets. Status as
// QUV_emCollectRecordCounts, messages in the network's logger; -42 without a component list (a network
// without nodes); -43 for evidence that cannot happen, which leaves no count defined (logged as belief
// updating logs it, per node), and for a family no count reaches (the text the relevance flag chooses,
// as QUV_emCollectRecordCounts's, then ". The family of node 'C' cannot be counted: " and why: a
// controlled node of two or more parents, say); -51 for an influence diagram, naming its first
// decision or utility node. The counts do not depend on the relevance flag.
int QUV_distributedHelperEM(QUV_network& net, bool relevance, std::vector<QUV_doubleMatrix>& counts);

// The same counts for every table a node has: counts[h][k] receives those of node h's table of temporal
// order k (order 0 its own table, shaped like it; an order the node lacks is an empty table). A network
// solved unrolled (QUV_network::IsSolvedUnrolled) is counted over its unrolled network, every slice
// into the table that slice's copy reads (QUV_emUnrolledRefs); any other network as
// QUV_distributedHelperEM counts it. Status as QUV_distributedHelperEM, or the status of unrolling;
// -51 (logged) when a copy has no table to count into (a plate node with anchor parents, which its
// copies in slices before its lowest temporal order lose).
int QUV_distributedHelperEMAllOrders(QUV_network& net, bool relevance,
                                     std::vector<std::vector<QUV_doubleMatrix>>& counts);
