#pragma once

// QUV_network: the container of one model. It owns the node table (a handle is an index into it;
// a deleted node leaves an empty slot that the next new node reuses, lowest first), the arcs (kept in
// the node records), the settings that inference reads, the log and a set of owned parts: submodels,
// fonts, cases, the temporal structure, user-defined functions, the random generator and the captured
// clique potentials.
//
// Status codes: 0 success; -2 bad handle, missing item or refused id; -4 invalid value; -11 an arc
// would close a cycle; -19 too few outcomes; -30 invalid identifier; -32 duplicated identifier;
// -42 out of memory; -51 wrong node type. Every operation that refuses leaves the network as it was,
// unless its comment says otherwise, and the ones a caller asks for (arcs, nodes and their ids, the
// settings) log why they refuse, naming what they refused: the binding hands that on.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"
#include "core/documentation.h"
#include "core/header.h"
#include "core/logger.h"
#include "core/number_runs.h"
#include "core/range_watch.h"
#include "core/string_array.h"
#include "core/user_properties.h"

class QUV_network;
class QUV_node;
class QUV_nodeDef;
class QUV_nodeVal;
struct QUV_valueContents;
class QUV_submodelTable;
class QUV_caseLibrary;
class QUV_case;
class QUV_temporalNetwork;
class QUV_extFunctionContainer;
class QUV_randomGenerator;
class QUV_extFunctionContainer;
class QUV_fileFormat;
class QUV_progress;
class QUV_valueOfInfo;
class QUV_jtStorage;
struct QUV_arrangeOptions;
struct QUV_scaledProduct;
class Mutator;

// Arc kinds passed to AddArc and DeleteArc: 1 is a cost arc, every other value an ordinary arc.
inline constexpr int QUV_ORDINARY_ARC = 0;
inline constexpr int QUV_COST_ARC = 1;

// Option bits of the network.
inline constexpr int QUV_OPTION_RELEVANCE = 1;
inline constexpr int QUV_OPTION_DETERMINISTIC_PROPAGATION = 2;
inline constexpr int QUV_OPTION_AUTO_UPDATE = 8;

// Loading flags, set only while a file or a text is read.
inline constexpr int QUV_LOADING_READING = 1;
inline constexpr int QUV_LOADING_ACYCLIC = 2;
inline constexpr int QUV_LOADING_IDS_VALID = 4;

// Copy flags of QUV_network::Copy and the node and header copies.
inline constexpr int QUV_COPY_NO_DOCUMENTATION = 1;
inline constexpr int QUV_COPY_NO_TEMPORAL = 2;
inline constexpr int QUV_COPY_NO_CASES = 4;
inline constexpr int QUV_COPY_NO_CALLBACK = 8;
// The copy's log takes the source's redirect but none of its entries. Outside the bits a bare copy
// (255) sets, which copies the log whole.
inline constexpr int QUV_COPY_NO_LOG_ENTRIES = 256;

// Handle of the main submodel, whose header is the network's.
inline constexpr int QUV_MAIN_SUBMODEL = 0x8000;

struct QUV_font {
    std::string name;
    int size = 0;
    bool bold = false;
    bool italic = false;

    bool operator==(const QUV_font&) const = default;
};

// Fonts referred to by id from layout data; ids are never reused.
struct QUV_fontTable {
    int nextId = 1;
    std::map<int, QUV_font> fonts;
};

struct QUV_episParams {
    int proplen = 5;
    int numstates1 = 5;
    int numstates2 = 8;
    int numstates3 = 20;
    double eps1 = 0.006;
    double eps2 = 0.0001;
    double eps3 = 0.00005;
    double eps4 = 0.00005;

    bool operator==(const QUV_episParams&) const = default;
};

// Tuning of annealed MAP search. Only the first nine fields belong to the network; the last three
// are filled by the search itself.
struct QUV_annealedMapTuning {
    double speed = 0.8;
    double t_min = 0.001;
    double t_init = 0.99;
    double k_reheat = 0.1;
    int k_map = 0;
    double k_rfc = 0;
    int num_cycle = 1;
    int i_reheat_steps = 10;
    int i_stop_steps = 20;
    int rand_seed = 0;
};

// Clique potentials kept while potential capture is on: each entry is a node list and a table whose
// dimensions are those nodes' outcome counts in list order.
struct QUV_capturedPotential {
    std::vector<int> nodes;
    std::unique_ptr<QUV_doubleMatrix> table;
};

struct QUV_capturedPotentialStore {
    std::vector<QUV_capturedPotential> entries;
};

// Chooses the handle of every new node. A negative answer is an error code that AddNode returns; any
// other answer must name an empty slot (AddNode refuses an occupied one with -2).
class QUV_handleProvider {
public:
    virtual ~QUV_handleProvider() = default;
    virtual int ChooseHandle(QUV_network& net, int typeCode, const char* id) = 0;
};

// Told the status of every belief update. Borrowed by the network.
class QUV_postUpdateCallback {
public:
    virtual ~QUV_postUpdateCallback() = default;
    virtual void OnUpdate(QUV_network& net, int status) = 0;
};

class QUV_network {
public:
    using Logger = QUV_logger;

    // Batches changes: with automatic updating on, the outermost scope that closes runs UpdateBeliefs
    // once. A scope made while automatic updating is off, or while beliefs are being updated, never
    // updates.
    class ChangeScope {
    public:
        ChangeScope(QUV_network& net, bool update);
        ~ChangeScope();
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;
        void SetUpdate(bool update) { update_ = update; }

    private:
        QUV_network* net_;
        int recordedDepth_ = -1;
        bool update_;
    };

    // Switches relevance (option bit 0) off for its lifetime; puts it back only when it was set.
    class RelevanceSuspender {
    public:
        explicit RelevanceSuspender(QUV_network& net);
        ~RelevanceSuspender();
        RelevanceSuspender(const RelevanceSuspender&) = delete;
        RelevanceSuspender& operator=(const RelevanceSuspender&) = delete;

    private:
        QUV_network* net_;
        bool wasSet_;
    };

    // ---- Lifetime ----
    QUV_network();
    QUV_network(const QUV_network& other, int copyFlags = 0);
    QUV_network& operator=(const QUV_network& other);
    ~QUV_network();

    // Makes this network a copy of other (a different object). Flags: 1 no documentation, 2 no
    // temporal structure (nodes become contemporal), 4 empty case library, 8 no post-update callback.
    // Returns 0.
    int Copy(const QUV_network& other, int copyFlags);
    // Empties the network; the EPIS parameters and the annealed-MAP tuning keep their values.
    void Clear();

    // ---- Node table ----
    // Creates a node of a definition kind. Returns its handle, -51 for a kind that is not one of the
    // ten or whose definition is not available, -2 for an id already used by a node or a submodel, a
    // negative answer of the handle provider, or -2 when the provider answers a slot that is not free.
    // A null id or a text that is not an identifier gets a generated id; ids starting with '@' are
    // taken unchecked.
    int AddNode(int typeCode, const char* id);
    // Deletes the node with its arcs and cost arcs. 0, or -2 for a bad handle; the code of a child
    // definition that refuses to drop the node as a parent (arcs removed before it stay removed).
    int DeleteNode(int handle);
    int DeleteAllNodes();
    bool IsValidHandle(int handle) const {
        return handle >= 0 && handle < static_cast<int>(nodes_.size()) && nodes_[handle] != nullptr;
    }
    // The node in a live slot, or null for a bad handle.
    QUV_node* GetNode(int handle) const { return IsValidHandle(handle) ? nodes_[handle].get() : nullptr; }
    // The serial of the node in a live slot, 0 for a bad handle. Every node this network object ever
    // held had a serial of its own, so an analysis that keeps a handle keeps the serial beside it and
    // tells its node from a later one that took the freed slot.
    std::uint64_t GetNodeSerial(int handle) const;
    // True when the handle still names the node that had the serial (a live one).
    bool NamesNode(int handle, std::uint64_t serial) const { return serial != 0 && GetNodeSerial(handle) == serial; }
    int GetNumberOfNodes() const { return nodeCount_; }
    int GetSlotCount() const { return static_cast<int>(nodes_.size()); }
    // Lowest handle whose id equals id byte for byte; -2 when none.
    int FindNode(const char* id) const;
    int FindNode(std::string_view id) const;
    // 1 when a live node other than ignoreHandle, or a submodel, has the id; else 0.
    int IdInUse(const char* id, int ignoreHandle) const;
    // "Node" followed by the first number from start (the node count when start < 0) whose text no
    // live node and no submodel uses.
    void MakeUniqueNodeId(std::string& out, int start) const;
    // True when count <= 0 or every listed handle names a live node; otherwise false with position set
    // to the list index of the first handle that does not.
    bool CheckHandles(const int* handles, int count, int& position) const;
    int GetFirstNode() const;
    int GetNextNode(int handle) const;
    int GetLastNode() const;
    // Append, in ascending handle order; ids that are not identifiers (starting with '@') are left out.
    int GetAllNodes(QUV_intArray& out) const;
    int GetAllNodeIds(QUV_idArray& out) const;
    // The node's temporal type (0 contemporal, 1 anchor, 2 terminal, 3 plate); -2 for a bad handle.
    int GetTemporalType(int handle) const;
    void SetHandleProvider(QUV_handleProvider* provider) { handleProvider_ = provider; }
    QUV_handleProvider* GetHandleProvider() const { return handleProvider_; }

    // Renames a node: checks the new id and tells the definitions. 0, -30 invalid id, -32 id taken.
    // Called by the node header's SetId, which stores the id afterwards.
    int ChangeNodeId(int handle, const char* oldId, const char* newId);

    // ---- Arcs ----
    int AddArc(int parent, int child, int kind = QUV_ORDINARY_ARC);
    int DeleteArc(int parent, int child, int kind = QUV_ORDINARY_ARC);
    int AddCostArc(int parent, int child);
    int DeleteCostArc(int parent, int child);
    // 0, -2 bad handles or the arc or its reverse exists, -11 a cycle, -51 kinds or temporal types
    // that cannot be joined. Logs nothing: it also serves as a test.
    int ValidateNewArc(int parent, int child);
    // Why ValidateNewArc refused the arc with that code: "Arc from 'C' to 'A': it would close the cycle
    // A -> B -> C -> A", "...: the arc exists already", "...: a UTILITY node can be the parent of MAU
    // nodes only" and the like.
    std::string DescribeArcRefusal(int parent, int child, int code) const;
    // How messages name a node: its id in quotes, or the handle itself when it names no node.
    std::string QuoteNode(int handle) const;
    // The shortest path of arcs from one node to the other, both included; empty when there is none.
    std::vector<int> FindDirectedPath(int from, int to) const;
    int IsAdjacent(int node, int other) const;
    // Reorders the node's parent list (new position i takes the parent at old position
    // permutation[i]) and the definition's parent dimensions with it. -2 bad handle or permutation;
    // the definition's code when it refuses, with the list left as it was.
    int ReorderParents(int handle, const QUV_intArray& permutation);

    // ---- Decision and cost orders (network_decision_orders.cpp) ----
    // Every live node once: the parents of the first decision not yet listed, that decision, the
    // parents of the next one, and so on, then the rest; each group in topological order. 0.
    int GetPartialOrder(QUV_intArray& out);
    // The list becomes its live nodes in partial order, each once. 0.
    int SortByPartialOrder(QUV_intArray& list);
    // Every live node after all its cost ancestors; ends on cost cycles.
    void GetCostOrder(QUV_intArray& out);
    int SortByCostOrder(QUV_intArray& list);
    // The nodes reachable through cost arcs, in handle order. 0, or -2 (out empty) for a bad handle.
    int GetCostDescendants(int handle, QUV_intArray& out);
    // The value-of-information computation the analysis describes, on a fresh workspace of its own
    // (the analysis names its network; this one is not read). Its status.
    int UpdateValueOfInfo(QUV_valueOfInfo& analysis);
    // 1 when the node's property "DIAG_TESTGROUPCOST" is "True" in any case, else 0.
    int HasTestGroupCost(int handle) const;
    // ---- Graph queries ----
    int GetAncestors(int handle, QUV_intArray& out);
    int GetDescendants(int handle, QUV_intArray& out);
    // 1 when a node below the node holds entered evidence (an outcome or a value, not a likelihood)
    // other than a controlled value, else 0; -2 for a bad handle. Below means in the network that
    // belief updating solves: for a dynamic network the unrolled one, where a plate node's later
    // slices, and the nodes its temporal arcs reach there, lie below its first slice, and a terminal
    // node lies below the last slice only (network_temporal.cpp). When it does and holder is given,
    // holder names that node ("'B'", or "'X' in slice 2" for a slice copy).
    int HoldsEvidenceBelow(int handle, std::string* holder = nullptr);
    const QUV_intArray& GetTopologicalOrder();
    void InvalidateOrder() { orderValid_ = false; }
    bool IsAcyclic();
    bool WouldStayAcyclic(int parent, int child);
    // Whether a path of arcs leads from of down to node (node == of: whether of lies on a cycle);
    // false for a bad handle. Its cost follows the smaller of the part of the graph below of and the
    // part above node.
    bool IsDescendant(int node, int of);
    bool IsSinglyConnected();
    int GetMaxParentCount() const;
    void MarkAncestors(int handle);
    void MarkDescendants(int handle);
    void ClearMarks(int mask);
    int PropagateAfterArcChange(int child);

    // ---- Cases (case_library.cpp) ----
    // The new case, or null when the name is empty or another case has it.
    QUV_case* AddCase(const std::string& name);
    // Null for an index out of range or a name no case has.
    QUV_case* GetCase(int index) const;
    QUV_case* GetCase(const std::string& name) const;
    // Index of the first case with exactly that name; -1 when none.
    int FindCase(const std::string& name) const;
    // 0, or -2 for an index out of range.
    int DeleteCase(int index);
    void DeleteAllCases();
    int GetCaseCount() const;
    // Stored as given; only 1 keeps the cases in step with node changes.
    void SetCaseSync(int flag);
    int IsCaseSyncEnabled() const;

    // ---- Random and uniform parameters (network_mutators.cpp) ----
    // Every listed node (all live nodes for a null list; the walk stops at the first handle that names
    // no node) gets random distributions drawn from the generator (the network's own for null, not
    // re-seeded), or uniform ones; propagated evidence of a changed node is dropped. One batch
    // change; 0.
    int RandomizeParameters(QUV_randomGenerator* generator, const QUV_intArray* nodes);
    int UniformizeParameters(const QUV_intArray* nodes);
    // Runs the mutator on each listed node's definition with relevance suspended.
    void ApplyMutator(const QUV_intArray* nodes, Mutator& mutator);

    // ---- Node arrangement (node_arrangement.cpp) ----
    // Puts the centre node in the middle (colour 0x80ffff), every other node with an arc on rings
    // around it, and the nodes without arcs in a grid below (colour 0xffffff); every node becomes
    // 72 x 48 and the drawing starts at (46, 34). 0, or -2 with nothing changed for a bad handle.
    int ArrangeAroundNode(int centre);
    // Places the nodes on a grid by layer (every arc points to a later layer): one column per layer,
    // or one row with options->horizontal. The cell is the largest node size, or the options' fixed
    // size, which every node then takes. options may be null (spacing 30 percent).
    void ArrangeLayered(const QUV_arrangeOptions* options);

    // ---- Targets ----
    int SetTarget(int handle, bool target);
    int IsTarget(int handle) const;
    int ClearAllTargets();
    int GetTargetCount() const { return targetCount_; }

    // ---- Values and change hooks ----
    // Every value that holds neither evidence nor propagated evidence loses its valid bit, and so does
    // every value of a plate node (its result has a row per slice, which evidence on slice 0 does not
    // give); the captured potentials are emptied. 0.
    int InvalidateAllValues();

    // ---- Which values stay valid (network_validity.cpp) ----
    // A value marked valid is what a fresh network with the same model and evidence computes. The
    // evidence walk (network_evidence.cpp) tells which values a change of evidence or of one node's
    // parameters can affect in a Bayesian network while relevance is on; every other change
    // invalidates conservatively: the connected component of the node changed (arcs, nodes, kinds,
    // outcomes), or every value where the walk cannot tell: with relevance off, in an influence
    // diagram (a value there is indexed by decisions and depends on what lies below them), in a
    // dynamic network (temporal arcs and later slices are not in the graph the walk follows), with
    // equation nodes (their discretization depends on the whole network), after a setting that changes
    // what an update computes, and after a failed update.
    //
    // The values an edit at the node can change lose their valid bit: the node's connected component
    // in a Bayesian network, every value where the walk cannot tell. Called before an edit that removes
    // something (the component then still holds both ends) and after one that adds something.
    void InvalidateForEdit(int handle);
    // InvalidateAllValues, and the value of every decision loses its valid bit as well.
    void InvalidateEveryValue();
    // Whether the evidence walk tells which values a change of evidence affects: relevance is on and
    // the network holds no decision, no plate node and no equation node.
    bool WalkTellsAffectedValues();
    // The switch of the binding: relevance and deterministic propagation go together. Switched off,
    // the outcomes that evidence forced are dropped; switched on, they are derived again from the
    // entered evidence, so that the forced outcomes are always those the entered evidence forces and
    // never outlive the evidence that forced them. Every value loses its valid bit either way.
    void SetRelevanceEnabled(bool on);
    // Drops every propagated outcome and derives them again from the entered evidence, whatever the
    // relevance option, as RepropagateEvidence does with relevance on (a conflict is only logged).
    // Only the values of the nodes whose forced outcome went lose their valid bit: the caller
    // invalidates what else it must.
    void DeriveForcedOutcomes();
    // Drops every propagated outcome; the values that held one lose their valid bit.
    void DropForcedOutcomes();
    // For its lifetime the edits made through the network change no value's valid bit: for a solver
    // that removes again the node it added for its own use, and for the operations that have
    // invalidated what their parts would invalidate piece by piece.
    class UnchangedValues {
    public:
        explicit UnchangedValues(QUV_network& net) : net_(&net) { ++net.unchangedValues_; }
        ~UnchangedValues() { --net_->unchangedValues_; }
        UnchangedValues(const UnchangedValues&) = delete;
        UnchangedValues& operator=(const UnchangedValues&) = delete;

    private:
        QUV_network* net_;
    };
    // For its lifetime the arcs added and deleted through the network do not each derive the forced
    // outcomes again around their ends: the ends are noted, and the forced outcomes are derived once
    // around all of them when the guard goes (or at Flush), followed by the walk from each child. An
    // operation that changes many arcs of one node at once (deleting it, a new kind, new parents)
    // would otherwise go through the node's whole neighbourhood once per arc. Nothing between must
    // read the forced outcomes; a guard made while another is open leaves the work to the outer one.
    class BatchedRederivation {
    public:
        explicit BatchedRederivation(QUV_network& net);
        ~BatchedRederivation();
        BatchedRederivation(const BatchedRederivation&) = delete;
        BatchedRederivation& operator=(const BatchedRederivation&) = delete;
        // Derives what the arcs changed so far ask for; the guard goes on noting afterwards.
        void Flush();

    private:
        QUV_network* net_;
        bool owner_;
        // The arcs changed, as (child, parent).
        std::vector<std::pair<int, int>> arcs_;
    };
    // Undoes a change of evidence refused halfway. While one is open, each value records the flags it
    // had before every change of them, and what it held besides before every change of that
    // (QUV_nodeVal::KeepContents); Undo puts it all back, last change first, so that the evidence of
    // every node, its likelihoods, control and forced outcome, which values are valid and what they
    // hold are what they were when it was opened. What else a change of evidence touches is the walks'
    // memory, which Undo forgets. Going out of scope without Undo keeps the change; one opened inside
    // another undoes its own part only. Costs what the change itself touched, and the records go when
    // the outermost scope ends.
    class EvidenceUndo {
    public:
        explicit EvidenceUndo(QUV_network& net);
        ~EvidenceUndo();
        EvidenceUndo(const EvidenceUndo&) = delete;
        EvidenceUndo& operator=(const EvidenceUndo&) = delete;
        // Puts the values back and returns status, the refusal's code.
        int Undo(int status);

    private:
        QUV_network* net_;
        size_t mark_;
    };
    // The values' side of EvidenceUndo: whether one is open, and the records they make before a change.
    bool IsKeepingUndo() const { return undoDepth_ > 0; }
    void KeepFlagsForUndo(QUV_nodeVal& value, int flags);
    void KeepContentsForUndo(QUV_nodeVal& value);
    // For its lifetime the outcomes that the entered evidence forces are held as propagated evidence,
    // whatever the relevance switch: an influence diagram is solved with them either way, so that the
    // layout of its values (a node that holds an outcome is indexed by nothing) does not follow the
    // switch. With relevance off they are derived when the guard is made and dropped when it goes;
    // the values that held them keep their valid bit, their outcome being what the evidence makes
    // certain.
    class ForcedOutcomesForSolving {
    public:
        explicit ForcedOutcomesForSolving(QUV_network& net);
        ~ForcedOutcomesForSolving();
        ForcedOutcomesForSolving(const ForcedOutcomesForSolving&) = delete;
        ForcedOutcomesForSolving& operator=(const ForcedOutcomesForSolving&) = delete;

    private:
        QUV_network* net_;
        std::vector<int> derived_;
    };
    // Keeps the counts of node kinds behind WalkTellsAffectedValues: a node joins (delta 1) or leaves
    // (delta -1) the counts with its kind and temporal type as they are.
    void CountKinds(const QUV_node& node, int delta);
    // Called by a definition after a change (64 outcomes, 128 parameters, 256 equation). Values that
    // the change can affect are marked not valid. 0 or -2 for a bad handle.
    int OnDefinitionChanged(int handle, int changeKind);
    // The re-derivation after evidence was removed, an arc or a definition changed: the propagated
    // outcomes the change can reach are dropped and derived again from the evidence around them, then
    // the values the change can affect lose their valid bit. other is the other end of an arc added or
    // deleted (-1 for none): its forced outcome may have come through the arc. 0, or -2 for a bad
    // handle.
    int RepropagateEvidence(int handle, int other = -1);

    // ---- Evidence (network_evidence.cpp) ----
    // Hooks the node values call after they changed their own evidence. OnEvidenceSet: 0; -2 bad
    // handle or an outcome the node's table and its parents' evidence make impossible (logged); -26 a
    // conflict found by deterministic propagation (logged). The value withdraws its evidence on failure.
    int OnEvidenceSet(int handle);
    int OnEvidenceCleared(int handle);
    int OnVirtualEvidenceSet(int handle);
    int OnVirtualEvidenceCleared(int handle);
    int OnPropagatedEvidenceSet(int handle);
    int OnPropagatedEvidenceCleared(int handle);
    int OnControlledValueSet(int handle);
    int OnControlledValueCleared(int handle);
    // Sets the outcomes that the node's evidence forces on its neighbours through tables of exact 1.0
    // and 0.0 as propagated evidence, recursively. 0; -2 bad handle or no evidence; -26 conflict.
    int PropagateDeterministicEvidence(int handle);
    // The invalidation walk from a node, arriving from a child (QUV_WALK_FROM_CHILD) or from a parent
    // (QUV_WALK_FROM_PARENT); sets utilityReached to 1 when it invalidates a utility or MAU value.
    void InvalidateAffectedValues(int handle, int direction, int& utilityReached);
    // Records that a value may hold evidence (the values call it); lets the evidence walks visit the
    // nodes with evidence without scanning the whole node table.
    void NoteEvidenceHolder(int handle);
    // The values report each change of QUV_nodeVal::IsInvalidatable (+1 when it becomes true, -1 when
    // it becomes false or the value goes while it is true). The invalidation walks only ever clear
    // such values, so they stop once none is left: editing a network whose beliefs were never updated,
    // or are stale already, costs nothing beyond the edited nodes.
    void CountInvalidatableValue(int delta, int handle);
    // The values report each change of their evidence flags (flags before and after; 0 for a value
    // that comes or goes): the network keeps how many hold entered evidence other than a control, and
    // how many hold a forced outcome, so that a control asks for neither where there is none.
    void CountHeldEvidence(int before, int after);
    // An intervention cuts the node from its causes: no other value a walk could clear stays valid,
    // and with relevance off what other evidence forced through it goes too (nothing is derived
    // again). Costs the values that were valid or hold a forced outcome, not the size of the network.
    void InvalidateForControl();
    bool HoldsObservations() const { return observedValues_ > 0; }
    // What the invalidation walks remember of earlier walks no longer holds: the values call it when
    // a forced outcome changes or a value holding evidence becomes valid, the network when its graph, a
    // kind or its options change. Entered evidence and likelihoods change only which nodes lie above
    // evidence (ForgetEvidenceAncestors): a walk from the node follows each change of its evidence, or
    // every value goes, so what the walks remember stays true.
    void ForgetWalks() {
        ++walkEpoch_;
        ++ancestorEpoch_;
    }
    void ForgetEvidenceAncestors() { ++ancestorEpoch_; }
    bool HasInvalidatableValues() const { return invalidatableValues_ != 0; }
    int GetInvalidatableValueCount() const { return invalidatableValues_; }
    // Every live node whose value holds evidence or propagated evidence loses it; values without
    // evidence become not valid; relevance is as it was afterwards. 0.
    int ClearAllEvidence();
    // Clears the evidence of every decision node. 0.
    int ClearAllDecisions();
    // A node counts when its value holds evidence or propagated evidence.
    int CountNodesWithEvidence() const;
    bool HasEvidence() const;
    bool HasDecisionEvidence() const;
    // Appends the handles in ascending order (out is not emptied). 0.
    int GetNodesWithEvidence(QUV_intArray& out) const;
    void OnNodeTypeChanged(int handle, int oldTypeCode);
    void OnOutcomeInserted(int handle, int position);
    void OnOutcomeDeleted(int handle, int position);
    void OnOutcomesReordered(int handle, const QUV_intArray& newOrder);
    // The node's intervals or point values changed: evidence entered as a number follows its interval,
    // the values they can change lose their valid bit and the equation nodes discretize again.
    void OnNumericValuesChanged(int handle);
    bool IsInfluenceDiagram() const;
    // The kinds only an influence diagram has: utility tables, decisions and their combinations.
    static bool IsDecisionDiagramType(int type);
    // The outcome of likelihoods that leave exactly one outcome possible, else -1.
    static int OneHotLikelihoodOutcome(const QUV_nodeVal& value);
    // Whether the value holds an outcome other evidence forced (none entered) that its own likelihoods
    // give weight 0: the evidence cannot happen, and the forced outcome is no evidence to compute from.
    static bool ForcedOutcomeRuledOut(const QUV_nodeVal& value);
    // Whether the outcomes other evidence forced can be computed from: not where one of them is
    // ruled out by its node's likelihoods, since the others may have been forced from it.
    bool ForcedOutcomesHold();
    // Calls visit(handle, value) for each value holding an outcome other evidence forced (none
    // entered), until it returns false; false then.
    template <class Visit>
    bool VisitForcedOutcomes(Visit&& visit);
    // Whether the value is the indicator of the outcome it holds.
    static bool ReadsIndicator(const QUV_nodeVal& value);
    bool HasTemporalNodes() const;

    // ---- Temporal forwarding ----
    // 0, -2 bad handle, or the temporal structure's refusal (-4 for a type outside 0..3).
    int SetTemporalType(int handle, int temporalType);
    int GetSliceCount() const;
    // The plate's display geometry (centre x, centre y, width, height; pane widths). Setting creates
    // the temporal structure; reading without one gives 320, 170, 600, 300 and 120, 120.
    void SetPlatePosition(const int rect[4], int leftWidth, int rightWidth);
    void GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const;
    // The forwarders below create the temporal structure first when there is none (network_temporal.cpp)
    // and pass its result on.
    int AddTemporalArc(int parent, int child, int order);
    int DeleteTemporalArc(int parent, int child, int order);
    bool TemporalArcExists(int parent, int child, int order);
    int GetTemporalParents(int handle, int order, QUV_intArray& out);
    int GetTemporalParentIndex(int parent, int child, int order);
    int GetTemporalChildren(int handle, std::vector<std::pair<int, int>>& out);
    int GetTemporalOrders(int handle, QUV_intArray& out);
    // The parents, with slice offsets, of the node's copy in slice `order`.
    int GetUnrolledParents(int handle, int order, std::vector<std::pair<int, int>>& out);
    int GetAllUnrolledParents(int handle, std::vector<std::pair<int, int>>& out);
    int GetMaxNodeTemporalOrder(int handle);
    // 0 without a temporal structure; -1 when it holds no temporal arc or equation.
    int GetMaxTemporalOrder();
    // -4 when count <= 0; on success the values without evidence become not valid.
    int SetSliceCount(int count);
    // The static network of every slice (see QUV_temporalNetwork::Unroll); -2 without a temporal
    // structure, or a failure of unrolling (logged).
    int Unroll(QUV_network& out, std::vector<int>& mapping);
    // Whether the network is solved through its unrolled network, as belief updating decides: it has
    // a temporal structure and a live plate node. The probability of evidence, the two MAP queries,
    // the expected family counts and sensitivity then answer for the unrolled network too.
    bool IsSolvedUnrolled() const;
    // Unrolls the network into a private network and runs the query on it with the mapping Unroll
    // gives; the query's status, the status of unrolling, or -42 when memory runs out. What the private
    // network logs reaches this network's log.
    int QueryUnrolled(const std::function<int(QUV_network& unrolled, const std::vector<int>& mapping)>& query);
    void OnEquationBoundsChanged(int handle);

    // ---- Belief updating ----
    // Runs the inference path of the network (temporal, influence diagram, equations or the chosen
    // Bayesian-network algorithm) with the updating flag set, then tells the post-update callback.
    // 0 or the status of the path taken.
    int UpdateBeliefs();
    // The Bayesian-network algorithm of the default code; -2 for a code above 12.
    int CallBNAlgorithm();
    // The chosen algorithm itself, without the clean-up of a failure.
    int RunBNAlgorithm();
    // 0 when every equation node has its discretized table, else the status of the first that has none.
    int FindEquationTables();
    // The influence-diagram algorithm of the default code; -2 for an unknown code.
    int CallIDAlgorithm();
    // Gives every value a one-dimensional table over its outcomes and drops its indexing parents and
    // valid bit (evidence stays).
    void ResetValuesForDecisions();
    int SetAutoUpdate(bool on);
    // ---- Tables as inference reads them (network_inference_tables.cpp) ----
    // Belief updating, the probability of evidence and the most probable explanation read every row
    // of a chance node's probabilities as the row divided by its sum, so that every algorithm answers
    // for one distribution whatever sums the rows were left with (deleting an outcome leaves rows
    // short of 1, and the setters take rows as they come). The definitions keep their values as set.
    //
    // A scope covers one such computation. When the outermost scope of a network opens, it reads once
    // every row of every probability table and truth table, and every parameter row of the noisy-MAX
    // and noisy-adder nodes (dividing those before the expansion is dividing the expanded rows for
    // noisy-MAX, and keeps noisy-adder's average one of distributions). A row whose sum is zero,
    // subnormal, negative or not finite is refused: the scope's status is -4 and the log names the
    // node and the row. A node with a row whose sum differs from 1 by more than the rounding of the
    // sum gets a copy with every row divided by its sum, kept while the scope is open: of its table for
    // a probability or truth table, of its definition for noisy-MAX and noisy-adder, whose tables are
    // expanded from the parameters. A node whose rows all sum to 1 is read as it is, without a copy.
    // Scopes opened inside it share its result, so a loop of updates that changes only evidence holds
    // one scope around it. CAST and DeMorgan tables hold (p, 1 - p) rows by construction and equation
    // tables come out of their discretization normalised: neither is read here.
    class InferenceTables {
    public:
        explicit InferenceTables(QUV_network& net);
        ~InferenceTables();
        InferenceTables(const InferenceTables&) = delete;
        InferenceTables& operator=(const InferenceTables&) = delete;
        // 0, or -4 when a row cannot be read (logged once, by the outermost scope); -42 when the full
        // table of a noisy-MAX node has an entry positive in exact arithmetic that no double holds (0
        // in the table) and the evidence as it stands now depends on it: the node or one of its
        // descendants holds evidence or likelihoods (CheckLostTableEntries).
        int GetStatus() const {
            return net_->inferenceStatus_ != 0 || net_->inferenceLossy_.empty() ? net_->inferenceStatus_
                                                                                : net_->CheckLostTableEntries();
        }

    private:
        // Subnormal entries are read as they are while the scope is open (core/range_watch.h).
        QUV_subnormalModes modes_;
        QUV_network* net_;
    };
    // How a scope reads the rows of a table (the last dimension): the first row whose sum it cannot
    // divide by (-1 when there is none) with that sum, and whether some row sums to other than 1 by
    // more than the rounding of its sum, so that the rows are read divided.
    struct RowReading {
        int unreadableRow = -1;
        double unreadableSum = 0.0;
        bool divide = false;
    };
    static RowReading ReadRows(const QUV_doubleMatrix& rows);
    // Divides every row whose sum a scope can divide by and is not exactly 1 by that sum, each entry
    // by the sum itself (QUV_divideTableRow); the other rows stay as they are.
    static void DivideReadableRows(QUV_doubleMatrix& rows);
    // The definition a noisy-MAX or noisy-adder node's table is expanded from wherever the table is
    // read as distributions (inference, the evidence hooks, the writers of full tables): a copy of def
    // with its parameter rows divided (DivideReadableRows), made through the edit access so that the
    // copy's expanded table is made anew; null when the rows are read as they are (ReadRows: every sum
    // 1 but for its rounding) or def holds no parameter rows.
    std::unique_ptr<QUV_nodeDef> MakeDividedDefinition(const QUV_nodeDef& def);
    // The row of a live node's table or parameters as messages name it: "row 1 (A = a1, B = b0)",
    // "parameter row 2 (A = a0)", "parameter row 3 (the leak)".
    std::string DescribeRow(int handle, const QUV_doubleMatrix& rows, int row) const;
    // Of the scope's nodes whose full tables lost an entry below the smallest subnormal double
    // (inferenceLossy_): -42, logged once per scope, when one of them or a descendant holds evidence
    // or likelihoods, which then depend on that entry; else 0.
    int CheckLostTableEntries();
    // A row sum as messages give it ("%g").
    static std::string FormatRowSum(double sum);
    // The definition inference reads for a live noisy-MAX or noisy-adder node: inside a scope, the
    // node's normalised copy when it has one, otherwise (and outside every scope) the node's own
    // definition. Any other node's own definition: read its table through GetInferenceTable.
    const QUV_nodeDef* GetInferenceDefinition(int handle) const;
    // The table inference reads for a live node: inside a scope, the normalised copy of a probability
    // or truth table when it has one, else GetInferenceDefinition(handle)->GetTable(), with its
    // QUV_tableOverflow.
    const QUV_doubleMatrix* GetInferenceTable(int handle) const;
    // The table the evidence hooks test a live node's outcomes against, the one inference reads, also
    // outside a scope: a noisy-MAX or noisy-adder node whose parameter rows do not all sum to 1 is
    // expanded from its divided copy (held in `copy` while the table is read), and gives null when a
    // row cannot be divided (the update refuses the node: it forces and refuses nothing before). Any
    // other node's own table: dividing a row keeps its zeros zero, and makes zero only an entry that
    // falls below the smallest double, which the hooks may leave possible since inference finds it
    // impossible by itself. Null where the table cannot be built (GetTableIfBuildable).
    const QUV_doubleMatrix* GetEvidenceTable(int handle, std::unique_ptr<QUV_nodeDef>& copy);

    // ---- Probability of evidence (network_prob_evidence.cpp) ----
    // The probability of the current evidence into p (1 without evidence or without nodes): a product
    // of table entries when every observed node's parents are observed, else the join tree, else the
    // chain rule over one update per observed node (the only method when chainRuleOnly is set).
    // Targets and evidence are as they were afterwards. 0; -51 when a node is an equation, utility,
    // decision or MAU node; -42 when no method produced a value or memory ran out.
    int CalcProbEvidence(double& p, int chainRuleOnly = 0);
    // The queries over chance nodes alone (query names one: "the probability of evidence", "the most
    // probable explanation", ...) refuse a network that holds an equation, decision, utility or MAU
    // node: -51, the first such node, the query and the kind of network logged; else 0.
    int RefuseBeyondChanceNodes(const char* query);
    // False when the method produced no value (p may then be -1). With scaled given, the value is also
    // left there as a mantissa and a power of two, so that evidence whose probability is below the
    // smallest double is told apart from impossible evidence.
    bool ProbEvidenceByJoinTree(double& p, QUV_scaledProduct* scaled = nullptr);
    bool ProbEvidenceByChainRule(double& p, QUV_scaledProduct* scaled = nullptr);
    // Whether any node holds likelihoods.
    bool HoldsVirtualEvidence() const;
    bool IsAutoUpdate() const { return (options_ & QUV_OPTION_AUTO_UPDATE) != 0; }
    void SetPostUpdateCallback(QUV_postUpdateCallback* callback) { postUpdate_ = callback; }
    QUV_postUpdateCallback* GetPostUpdateCallback() const { return postUpdate_; }
    bool IsUpdating() const { return updating_; }
    // What the builds of a query note for its end: an outcome the build of a component list forced on a
    // node (its value then reads as the outcome's indicator), and a node where evidence was found
    // impossible. Ignored outside a query that holds ForcedOutcomeNotes. NoteImpossibleEvidence answers
    // whether the node is new to the query's notes (always true outside one), so that each node is
    // reported once however many builds of the query find it.
    void NoteForcedOutcome(int handle);
    bool NoteImpossibleEvidence(int handle);
    bool IsNotingForcedOutcomes() const { return noting_; }
    // Held by every query that writes forced outcomes into the network's values (an update, the most
    // probable explanation, sensitivity analysis, the expected family counts): where the query finds the
    // evidence impossible (Settle(-43)), the outcomes its builds forced on the nodes connected to the
    // impossibility lose their valid bit. A query held inside another notes into the outer one's lists.
    class ForcedOutcomeNotes {
    public:
        explicit ForcedOutcomeNotes(QUV_network& net);
        ~ForcedOutcomeNotes();
        ForcedOutcomeNotes(const ForcedOutcomeNotes&) = delete;
        ForcedOutcomeNotes& operator=(const ForcedOutcomeNotes&) = delete;
        // The query's status, passed through.
        int Settle(int status);

    private:
        QUV_network* net_;
        bool outer_;
    };
    int GetChangeDepth() const { return changeDepth_; }

    // ---- Settings ----
    // A setter that changes what an update computes (the algorithms, their sample counts, seed and
    // parameters, the decomposition of noisy-MAX nodes, what equation nodes are discretized with)
    // makes every value not valid when it changes the setting.
    int GetDefaultBNAlgorithm() const { return bnAlgorithm_; }
    void SetDefaultBNAlgorithm(int code);
    int GetDefaultIDAlgorithm() const { return idAlgorithm_; }
    void SetDefaultIDAlgorithm(int code);
    int GetRandomSeed() const { return randomSeed_; }
    void SetRandomSeed(int seed);
    int GetSampleCount() const { return sampleCount_; }
    int SetSampleCount(int count);
    int GetDiscretizationSampleCount() const { return discSampleCount_; }
    int SetDiscretizationSampleCount(int count);
    bool GetZeroAvoidance() const { return zeroAvoidance_; }
    void SetZeroAvoidance(bool on);
    void ClearEquationCaches();
    bool GetOutlierRejection() const { return outlierRejection_; }
    void SetOutlierRejection(bool on);
    bool GetNoisyMaxDecomposition() const { return noisyMaxDecomp_; }
    void SetNoisyMaxDecomposition(bool on);
    int GetNoisyMaxDecompositionLimit() const { return noisyMaxDecompLimit_; }
    void SetNoisyMaxDecompositionLimit(int limit);
    int GetOptions() const { return options_; }
    // Sets or clears option bits as they are, without the update that SetAutoUpdate(true) runs; for
    // solvers that must switch automatic updating off and back while they work.
    void SetOptionBits(int mask, bool on) {
        options_ = on ? (options_ | mask) : (options_ & ~mask);
        ForgetWalks();
    }
    bool IsRelevanceOn() const { return (options_ & QUV_OPTION_RELEVANCE) != 0; }
    void SetRelevance(bool on) {
        options_ = on ? (options_ | QUV_OPTION_RELEVANCE) : (options_ & ~QUV_OPTION_RELEVANCE);
        ForgetWalks();
    }
    int GetLoadingFlags() const { return loadingFlags_; }
    void SetLoadingFlags(int flags) { loadingFlags_ = flags; }
    const QUV_episParams& GetEpisParams() const { return epis_; }
    // 0; -2 (nothing changes) unless the propagation length is above 0, the state-count limits
    // increase strictly, the first three epsilons do not increase and every epsilon is a number not
    // below 0.
    int SetEPISParams(const QUV_episParams& params);
    const QUV_annealedMapTuning& GetAnnealedMapTuning() const { return annealedMap_; }
    // Stores every field but rand_seed. 0; -2 (nothing stored) unless 0.5 <= speed <= 0.99,
    // t_min > 0, k_reheat > 0, t_init > 0, t_min < t_init, num_cycle > 0, i_reheat_steps > 0 and
    // i_stop_steps >= i_reheat_steps.
    int SetAnnealedMapTuning(const QUV_annealedMapTuning& tuning);
    // The number of arcs on the longest directed path; 0 without arcs or nodes.
    int GetLongestPathLength();
    // The most probable explanation: the most probable joint state of the live nodes without evidence
    // (handle order) given the evidence; out gets (node, state) pairs, pE is the probability of
    // evidence (CalcProbEvidence). Exact by max-product over the join trees where they fit within the
    // size limit of exact updating (the default limit, or QUV_CLUSTERING_INITIAL_THRESHOLD where that
    // allows more), otherwise searched by annealed MAP on a copy with the given seed (0: a fixed one,
    // so that the answer does not change from call to call). A network solved unrolled is explained
    // as its unrolled network: out names that network's handles (see Unroll), which are this
    // network's own for slice 0 and the nodes outside the plate. 0; -51, -42 as CalcProbEvidence;
    // -43 for impossible evidence; the status of the search. Outputs are written only on 0.
    int CalcMostProbableExplanation(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE, int seed,
                                    QUV_progress* progress);
    // The explanation by the search alone, as CalcMostProbableExplanation finds it where the join
    // trees do not fit; the same statuses.
    int SearchMostProbableExplanation(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE, int seed,
                                      QUV_progress* progress);
    // Annealed MAP of the given nodes under the given evidence (the network's own observations do not
    // matter, its likelihoods weigh the search and P(e) as they weigh P(e) everywhere), on a copy; out
    // gets one state per MAP node. A network solved unrolled answers as its unrolled network: the MAP
    // nodes are handles of that network (see Unroll), the evidence of the slices after the first joins
    // the given pairs, and outcomes forced by evidence are those the unrolled network derives.
    int CalcAnnealedMap(const std::vector<std::pair<int, int>>& evidence, const QUV_intArray& mapNodes, QUV_intArray& out,
                        double& pMgivenE, double& pE, int seed, QUV_progress* progress);
    // Removes the node and gives its children the tables that keep the joint distribution of the
    // remaining nodes: the arcs to its children are reversed in an order that creates no cycle, and
    // each child's new table is read off belief updates, one per configuration of its new parents.
    // Everything is computed before anything changes. 0; -2 bad handle; -51 (logged, nothing changes)
    // when the node or one of its children is a decision, utility or multi-attribute utility; -11 no
    // order of reversals avoids a cycle; -99 stopped by the progress hook; the status of a failing step.
    int MarginalizeNode(int handle, QUV_progress* progress);
    // Row r of out is the node's beliefs with the parents set to the configuration of row r (the
    // network's evidence and targets are changed; the caller keeps them). A configuration of probability
    // zero gets the row the tables of summed (the node summed out) and of the children sequenced before
    // this one give, or a uniform row when they rule out every outcome of summed.
    int CalcNewCpt(int node, const QUV_intArray& parents, int summed, const std::vector<int>& before,
                   QUV_doubleMatrix& out, QUV_progress* progress, int updatesDone, int updatesRequired);
    // AddArc(handle, node) for every listed handle not yet a parent; the first failing status.
    int AddMissingParents(int node, const QUV_intArray& handles);

    // ---- Files (network_files.cpp) ----
    // The format comes from formatCode (1..8), or with 0 from the text after the file name's last '.',
    // ignoring case. -2 with "Unknown File Format" logged (followed by the extensions taken, when the
    // name chose), and the network untouched, when no format matches. A read builds a new model as a
    // reset network would hold it (only the logger, the post-update callback, the handle provider, the
    // EPIS parameters and the annealed-MAP tuning carry over) and replaces the network's model with it
    // only when the whole read succeeds; after a failure the network, its evidence and its settings
    // are as they were, and the log holds the reader's messages. extension is the handler of the XML
    // format's extension element, passed on unused.
    int ReadFile(const char* fileName, int formatCode = 0, void* extension = nullptr);
    int WriteFile(const char* fileName, int formatCode = 0, void* extension = nullptr);
    // Always the XML network format.
    int ReadString(const char* text, void* extension = nullptr);
    // Empties out, then writes the network into it.
    int WriteString(std::string& out, void* extension = nullptr);
    // The reset and loading flags of a read, for callers that drive a speaker themselves (the reset
    // happens at once: such a caller gets no protection of the earlier model).
    void BeginRead(QUV_fileFormat& speaker);
    void EndRead() { loadingFlags_ = 0; }

    // ---- Header, properties, documentation ----
    QUV_header& GetHeader();
    const QUV_header& GetHeader() const;
    QUV_userProperties& GetUserProperties() { return userProperties_; }
    const QUV_userProperties& GetUserProperties() const { return userProperties_; }
    QUV_documentation& GetDocumentation() { return documentation_; }
    const QUV_documentation& GetDocumentation() const { return documentation_; }

    // ---- Fonts ----
    int AddFont(const QUV_font& font);
    int DeleteFont(int id);
    int FindFont(const QUV_font& font) const;
    const QUV_font* GetFont(int id) const;
    void GetFontIds(std::vector<int>& out) const;

    // Sets out to the library build text.
    static void GetLibraryBuild(std::string& out);

    // ---- Owned parts ----
    Logger& GetLogger() { return *logger_; }
    const Logger& GetLogger() const { return *logger_; }
    QUV_submodelTable& GetSubmodelTable() { return *submodels_; }
    const QUV_submodelTable& GetSubmodelTable() const { return *submodels_; }
    QUV_caseLibrary& GetCaseLibrary() { return *cases_; }
    const QUV_caseLibrary& GetCaseLibrary() const { return *cases_; }
    QUV_temporalNetwork* GetTemporalNetwork() const { return temporal_.get(); }
    // The network's random generator, created on first use and seeded with the network seed.
    QUV_randomGenerator& GetRandomGenerator();
    // Restarts the generator's sequence from the network seed when the seed is not 0 and the
    // generator exists; with seed 0 the sequence runs on.
    void ReseedRandomGenerator();
    bool HasRandomGenerator() const { return random_ != nullptr; }
    QUV_capturedPotentialStore* GetCapturedPotentials() const { return captured_.get(); }
    // What exact belief updating keeps between updates (made on first use, released with the model).
    QUV_jtStorage& GetJoinTreeStorage();
    QUV_jtStorage* FindJoinTreeStorage() const { return jtStorage_.get(); }
    // Hands that storage over (null when there is none) or takes one in, replacing its own: the storage
    // of a scratch network then outlives it, for the next scratch network of the same shape.
    std::unique_ptr<QUV_jtStorage> ReleaseJoinTreeStorage();
    void AdoptJoinTreeStorage(std::unique_ptr<QUV_jtStorage> storage);

    // ---- User-defined functions (network_ext_functions.cpp) ----
    // The installed functions, null until SetExtFunctions first succeeds; equations parse against them.
    QUV_extFunctionContainer* GetExtFunctionContainer() const { return extFunctions_.get(); }
    // Empties out, then appends the definition texts in order; with includeRandom false the functions
    // whose body draws random numbers are left out.
    void GetExtFunctions(std::vector<std::string>& out, bool includeRandom) const;
    // Replaces the functions as a whole. The texts are parsed into a new set, every node's expressions
    // are checked against it (ascending handles), and only then are the definitions rebound, the old
    // set dropped and the values without evidence marked not valid. 0, or -4 with nothing changed:
    // a text that does not parse (functionIndex, position and message as the parser reported), or a
    // node whose expressions cannot use the new set (position 0, message ending " in node " + id).
    int SetExtFunctions(const std::vector<std::string>& texts, int& functionIndex, int& position,
                        std::string& message);

    // ---- Captured potentials ----
    // True creates an empty store when there is none; false deletes the store with its tables.
    void EnablePotentialCapture(bool on);
    void ClearCapturedPotentials();
    // A new table whose dimensions are the nodes' outcome counts in list order, owned by the store;
    // null when capture is off or a handle is not a live node.
    QUV_doubleMatrix* AddCapturedPotential(const std::vector<int>& nodes);
    // out becomes, in store order, every entry whose node list holds the handle (tables stay owned
    // by the store). 0, -2 bad handle, -3 capture not enabled.
    int FindCapturedPotentials(int handle, std::vector<std::pair<std::vector<int>, QUV_doubleMatrix*>>& out) const;

private:
    friend class QUV_node;
    friend class QUV_nodeHeader;

    // InvalidateAllValues without the plate values and the captured potentials.
    void InvalidateNotedValues();
    // After a query that found evidence impossible (-43, or -5 by sampling): the outcomes its builds or
    // the evidence forced on the nodes the impossibility reaches (everywhere: on every node) lose their
    // valid bit, and so do the values computed from them.
    void InvalidateForcedOutcomesOfImpossibleEvidence(bool everywhere = false);
    void SettleOneHotLikelihoods();
    // The outcomes the evidence forced read as their indicators, valid (before an update that computes
    // from them); or none is valid (after an update that failed as a whole, or before one that does
    // not compute from them).
    void RestoreForcedIndicators();
    void InvalidateForcedOutcomes();
    void InvalidateValuesComputedFrom(const std::vector<int>& taken, const std::vector<unsigned char>& forced);

    void InitDefaults();
    std::string DescribeArcException(const char* doing, const std::exception& e, int parent, int child,
                                     const char* done) const;
    // Frees every part of the network; true when it held so many nodes (kHandBackNodes) that the small
    // blocks the allocator keeps for the thread are to go back into its heap (QUV_releaseKeptBlocks)
    // once nothing more of it is freed, so that the heap can go back to the system.
    bool TearDown();
    static constexpr int kHandBackNodes = 4096;
    // Exchanges the models of two networks: nodes, arcs, settings and every owned part, each then
    // bound to the network that holds it. The logger, the hooks, the loading flags and the state of
    // open change scopes and updates stay with their objects.
    void SwapModel(QUV_network& other);
    void BindOwnedParts();
    // Runs read(fresh) on a new network that borrows this network's logger, hooks, EPIS parameters
    // and annealed-MAP tuning, and takes its model over when read answers 0. Memory that runs out
    // while reading is -42, logged with the memory once the half-read network is gone.
    template <class Read>
    int ReadReplacingModel(Read read);
    template <class Read>
    int ReadIntoFresh(Read read);
    QUV_temporalNetwork& EnsureTemporalNetwork();
    // The most probable explanation, exact first where exact is set, else by the search alone.
    int ExplainMostProbable(std::vector<std::pair<int, int>>& out, double& pMgivenE, double& pE, int seed,
                            QUV_progress* progress, bool exact);
    // DispatchUpdatePath with a table-size overflow turned into -42 (logged).
    int DispatchUpdate();
    int DispatchUpdatePath();

    // The id index: every live node's id maps to the ascending list of handles that carry it (ids
    // repeat only while loading with known-valid ids, and for ids that start with '@').
    struct IdHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void IndexId(const char* id, int handle);
    void UnindexId(const char* id, int handle);
    const QUV_intArray* LookupId(std::string_view id) const;
    // Logs why a node (self, or -1 for a new one) cannot take an id that another node or a submodel
    // holds; returns the code.
    int RefuseTakenNodeId(int code, const char* id, int self);
    void RenameIndexedNode(int handle, const char* oldId, const char* newId);

    int ChooseNewHandle(int typeCode, const char* id);
    void NoteFreeSlot(int handle);
    void RebuildFreeSlots();
    // The lowest empty slot, -2 when there is none.
    int LowestFreeSlot();
    bool ValueHoldsEvidence(int handle) const;
    // Evidence walks (network_evidence.cpp).
    void SetEvidenceMark(int handle, int mask);
    void ClearEvidenceMarks(int mask);
    bool IsEvidenceAncestor(int handle);
    // After evidence was removed from the node, or a change at it (and at other, the other end of an
    // arc): the forced outcomes that can depend on it are derived again from the evidence around them,
    // then the walk. changed, when given, tells whether any forced outcome changed.
    int RederiveEvidence(int handle, int other = -1, bool* changed = nullptr);
    // RederiveEvidence around many changes at once: the forced outcomes that can depend on any seed are
    // derived again together, then the walk runs from each of walkFrom in turn.
    void RederiveAround(const std::vector<int>& seeds, const std::vector<int>& walkFrom, bool* changed);
    // Declared before every other member, so destroyed after them: the heap of a large network goes
    // back once the last of its parts is freed (a block freed after the hand back would keep all below
    // it).
    struct HeapHandBack {
        bool due = false;
        HeapHandBack() = default;
        HeapHandBack(const HeapHandBack&) {}
        HeapHandBack& operator=(const HeapHandBack&) { return *this; }
        ~HeapHandBack();
    } heapHandBack_;
    // Where an open BatchedRederivation notes the arcs changed; null when none is open.
    std::vector<std::pair<int, int>>* batchedArcs_ = nullptr;
    // The re-derivation after an arc between the two changed: now, or noted for the open batch.
    void RederiveAfterArcChange(int child, int parent);
    // The forced outcomes a change at the seeds can reach (region), and the nodes holding evidence
    // next to them or to the seeds, from which they are derived again (starts), both ascending.
    void LocalRederiveScope(const std::vector<int>& seeds, std::vector<int>& region, std::vector<int>& starts);
    // Whether an earlier walk, since ForgetWalks, went on from the node arriving from that direction:
    // what it reaches from there is invalid already. NoteWalked records it.
    bool Walked(int handle, int direction) const;
    void NoteWalked(int handle, int direction);
    // Drops the propagated outcomes of the listed nodes and derives them again from the evidence they
    // hold (with deterministic propagation on); the list is taken by value, as propagation changes the
    // network's list of evidence holders.
    void RederivePropagated(std::vector<int> scope);
    const std::vector<int>& SortedEvidenceHolders();
    void InvalidateValue(int handle);
    void InvalidateOtherValues(int handle);
    void InvalidateDecisionValues();
    int CheckImpossibleOutcome(int handle);
    bool IsDecisionNode(int handle) const;
    // Validity bookkeeping (network_validity.cpp).
    int ModelKinds();
    void InvalidateComponent(int handle);
    std::vector<std::pair<int, int>> PropagatedOutcomes();

    std::vector<std::unique_ptr<QUV_node>> nodes_;
    // The last serial given to a node; never reset, not copied (see GetNodeSerial).
    std::uint64_t lastNodeSerial_ = 0;
    int nodeCount_ = 0;
    int targetCount_ = 0;
    int bnAlgorithm_ = 0;
    int idAlgorithm_ = 0;
    int randomSeed_ = 0;
    int sampleCount_ = 10000;
    int discSampleCount_ = 10000;
    bool zeroAvoidance_ = true;
    bool outlierRejection_ = false;
    bool noisyMaxDecomp_ = false;
    int noisyMaxDecompLimit_ = 4;
    int options_ = QUV_OPTION_RELEVANCE | QUV_OPTION_DETERMINISTIC_PROPAGATION;
    int loadingFlags_ = 0;
    bool updating_ = false;
    bool noting_ = false;
    std::vector<int> forcedInUpdate_;
    std::vector<int> impossibleInUpdate_;
    std::vector<unsigned char> isImpossibleInUpdate_;
    int changeDepth_ = 0;
    bool orderValid_ = false;
    QUV_intArray order_;
    QUV_userProperties userProperties_;
    QUV_documentation documentation_;
    QUV_episParams epis_;
    QUV_annealedMapTuning annealedMap_;
    std::unique_ptr<QUV_submodelTable> submodels_;
    std::unique_ptr<QUV_fontTable> fonts_;
    std::unique_ptr<QUV_caseLibrary> cases_;
    std::unique_ptr<QUV_temporalNetwork> temporal_;
    std::unique_ptr<QUV_capturedPotentialStore> captured_;
    std::unique_ptr<QUV_jtStorage> jtStorage_;
    std::unique_ptr<QUV_extFunctionContainer> extFunctions_;
    std::unique_ptr<QUV_randomGenerator> random_;
    QUV_postUpdateCallback* postUpdate_ = nullptr;
    QUV_handleProvider* handleProvider_ = nullptr;
    std::unique_ptr<Logger> logger_;
    std::unordered_map<std::string, QUV_intArray, IdHash, std::equal_to<>> idIndex_;
    // The numbers k of the indexed ids "Node<k>" (see MakeUniqueNodeId).
    QUV_numberRuns generatedIds_;
    // True while arcs read without a cycle test may have closed a cycle; the cheap reachability test
    // of WouldStayAcyclic is exact only on an acyclic graph.
    bool mayHaveCycle_ = false;
    // 0, or -42 logged when the child's table grown by the parent's states would not fit.
    int RefuseGrownTable(int parent, int child);
    // Two fresh stamps for a walk over visitStamp_ (the first is returned).
    unsigned NextStamps();
    bool PathExists(int from, int to);
    void CollectReached(int handle, bool down, QUV_intArray& out);
    std::vector<int> scratchStack_;
    std::vector<int> scratchStackUp_;
    std::vector<unsigned> visitStamp_;
    unsigned stampEpoch_ = 0;
    // Handles whose value may hold evidence (checked when read) and the flag of each slot; nodes
    // that carry evidence-walk marks.
    std::vector<int> evidenceHolders_;
    std::vector<char> isEvidenceHolder_;
    std::vector<int> evidenceMarked_;
    // Number of values of this network that a walk could still invalidate (see
    // CountInvalidatableValue), and the handles that may hold one with the flag of each slot: making
    // every value not valid costs the values that were valid, not the size of the network.
    int invalidatableValues_ = 0;
    std::vector<int> invalidatableNoted_;
    // Values holding entered evidence other than a control, and values holding a forced outcome (see
    // CountHeldEvidence).
    int observedValues_ = 0;
    int propagatedValues_ = 0;
    std::vector<char> isInvalidatableNoted_;
    // Open UnchangedValues guards.
    int unchangedValues_ = 0;
    // The invalidation walks' memory of what earlier walks went on from (see Walked): the stamp of the
    // walks since the last ForgetWalks, and per node the stamp of the last walk that went on from it
    // arriving from a parent and from a child. An edit at each node of a chain from its leaf up then
    // walks past the part below, which the edit before invalidated, once only.
    uint64_t walkEpoch_ = 1;
    std::vector<uint64_t> walkedDown_;
    std::vector<uint64_t> walkedUp_;
    // IsEvidenceAncestor's answers kept across walks: the stamp shifted left by one, and the answer.
    uint64_t ancestorEpoch_ = 1;
    std::vector<uint64_t> ancestorMemo_;
    // Nodes whose whole connected component InvalidateComponent made not valid, since the last value
    // that became valid (componentEpoch_ is stamped on them); a later edit in that component goes no
    // further than what joined it since.
    uint64_t componentEpoch_ = 1;
    std::vector<uint64_t> componentDone_;
    // The walk stamp when InvalidateAllValues last made every plate value holding evidence not valid:
    // until a value holding evidence becomes valid again (which forgets the walks) none is.
    uint64_t plateValuesInvalid_ = 0;
    // How many live nodes are decisions, plate nodes and equation nodes (see ModelKinds).
    int kindCounts_[3] = {0, 0, 0};
    // Min-heap of the empty slots of the node table (see NoteFreeSlot).
    std::vector<int> freeSlots_;
    // The open inference-table scopes, their status and the normalised copies of the definitions
    // and tables that need one (by handle; empty when none does).
    int inferenceDepth_ = 0;
    int inferenceStatus_ = 0;
    std::vector<std::unique_ptr<QUV_nodeDef>> inferenceDefinitions_;
    std::vector<std::unique_ptr<QUV_doubleMatrix>> inferenceTables_;
    // Noisy-MAX nodes whose full table as the scope reads it holds 0 for an entry that is positive in
    // exact arithmetic, and whether the scope logged the refusal that brings.
    std::vector<int> inferenceLossy_;
    bool inferenceLossLogged_ = false;
    // What the open EvidenceUndo scopes recorded, oldest first: a value's flags before a change, or
    // (with contents) what it held besides before a change; and how many scopes are open.
    struct UndoRecord {
        QUV_nodeVal* value;
        int handle;
        int flags;
        std::unique_ptr<QUV_valueContents> contents;
    };
    std::vector<UndoRecord> undoRecords_;
    int undoDepth_ = 0;
};

// Directions of QUV_network::InvalidateAffectedValues.
inline constexpr int QUV_WALK_FROM_CHILD = 128;
inline constexpr int QUV_WALK_FROM_PARENT = 256;
