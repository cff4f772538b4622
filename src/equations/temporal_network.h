#pragma once

// The dynamic-network structure of one network: temporal arcs with their orders, the temporal
// definitions of plate nodes, the temporal equations of plate equation nodes, the evidence of slices
// after the first, the slice count and the plate geometry. The network creates it on the first
// temporal operation that needs it, copies it with itself and tells it about every structural change.
//
// Temporal definitions live as the definitions of nodes of a private network (the definition
// network): a definition node mirrors a plate node for one order, and its parents are proxies, nodes of
// the definition network that mirror real nodes. The definition kinds therefore shape their own tables
// from their parents, exactly as they do for real nodes. A definition of order k has, in this order,
// one parent per plate or contemporal parent of the real node (the base parents; anchors are left
// out), then the temporal parents of every order up to k, grouped by ascending order.
//
// Status codes: 0 success; -2 bad argument or missing item; -4 bad value; -51 wrong node kind.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/network.h"
#include "equations/temporal_equations.h"

class QUV_intArray;
class QUV_nodeDef;
class QUV_equation;
class QUV_randomGenerator;
class QUV_equationPatcher;
class QUV_jtStorage;

inline constexpr int QUV_ALL_TEMPORAL_ORDERS = 2147483647;

// Evidence of one plate node in one slice after the first.
struct QUV_temporalEvidence {
    enum Kind { kNone = 0, kState = 1, kContinuous = 2, kVirtual = 3 };
    int kind = kNone;
    std::vector<double> values;  // the outcome index, the observed value, or the likelihoods
    // A value observed on a node whose outcomes have intervals: the outcome it selected (-1 for none),
    // which it stays once the node has no intervals any more, as slice 0's evidence does.
    int selected = -1;
};

class QUV_temporalNetwork {
public:
    explicit QUV_temporalNetwork(QUV_network* net);
    QUV_temporalNetwork(QUV_network* net, const QUV_temporalNetwork& other);
    ~QUV_temporalNetwork();
    QUV_temporalNetwork(const QUV_temporalNetwork&) = delete;
    QUV_temporalNetwork& operator=(const QUV_temporalNetwork&) = delete;
    // The structure now belongs to net (a network that took over another's whole model).
    void RebindNetwork(QUV_network* net) { net_ = net; }

    // ---- Temporal arcs and their queries ----
    // -2 for an order below 1, a bad handle, either node not plate, or an arc that exists (add) or
    // does not (delete). Adding also refuses the order QUV_ALL_TEMPORAL_ORDERS: an arc of order k acts
    // from slice k on, and slice indices stay below it, so no slice count could ever use the arc (and
    // the order would stand for "every order" in the queries).
    int AddTemporalArc(int parent, int child, int order);
    int DeleteTemporalArc(int parent, int child, int order);
    bool TemporalArcExists(int parent, int child, int order) const;
    // Position of the parent among the child's order-k definition's temporal parents of that order;
    // -1 when it is none of them.
    int GetTemporalParentIndex(int parent, int child, int order) const;
    int GetTemporalParents(int node, int order, QUV_intArray& out) const;
    // Every (child, order) whose definition of that order has the node as a temporal parent.
    int GetTemporalChildren(int node, std::vector<std::pair<int, int>>& out) const;
    // The parents of the node's copy in slice `order`, each with the slice offset at which it is
    // taken; definitionNode is the definition-network node that holds that copy's parameters (-1 for
    // the node's own definition).
    int GetUnrolledParents(int node, int order, std::vector<std::pair<int, int>>& out, int& definitionNode) const;
    int GetTemporalOrders(int node, QUV_intArray& out) const;
    // Largest order over all temporal definitions and temporal equations; -1 without any.
    int GetMaxTemporalOrder();
    // 0 without temporal definitions; -2 for a bad handle or a node outside the plate.
    int GetMaxNodeTemporalOrder(int node) const;

    QUV_nodeDef* FindTemporalDefinition(int node, int order) const;
    // A definition keeps its order while it has temporal parents of lower orders, also after the
    // last arc of its own order is gone; a file holds it without parents of that order. This makes
    // it again, as the next lower definition, when read back. 0; -2 for a node outside the plate, an
    // equation node, order < 1, or no lower definition to start from.
    int RestoreTemporalOrder(int node, int order);
    int UniformizeTemporalDefinitions(int node);
    int RandomizeTemporalDefinitions(int node, QUV_randomGenerator& generator);

    // ---- Temporal types and the hooks of the static network ----
    // -4 for a type outside 0..3; -2 when the node keeps temporal relations it would lose, or when an
    // arc it has would break the arc rules of the new type. Called with the old type in place.
    int SetTemporalType(int node, int temporalType);
    void OnArcAdded(int parent, int child);
    void OnArcDeleted(int parent, int child);
    void RemoveParentFromTemporalEquations(int parent, int child);
    void RemoveNode(int node);
    void OnNodeTypeChanged(int node);
    void OnOutcomeInserted(int node, int position);
    void OnOutcomeDeleted(int node, int position);
    void OnOutcomesReordered(int node, const QUV_intArray& newOrder);
    void OnEquationBoundsChanged(int node);
    // The node's intervals or point values changed: a value observed in a later slice selects its
    // interval again, goes when none holds it, and stays as the outcome it selected when the node has
    // no intervals any more. True when the node holds such a value in a later slice.
    bool OnNumericValuesChanged(int node);
    void RenameNodeInTemporalEquations(const char* oldId, const char* newId);

    // ---- Temporal equations of plate equation nodes (temporal_equations.cpp) ----
    // 0; -51 when the node is not a plate node or the list is empty; -2 for any other rule broken
    // (index, position and message say where). Nothing changes on failure.
    int SetTemporalEquations(QUV_equation& definition, const std::vector<std::string>& texts, int& errorIndex,
                             int& errorPosition, std::string& message);
    bool ValidateTemporalEquations(const QUV_equation& definition, const std::vector<std::string>& texts,
                                   int& errorIndex, int& errorPosition, std::string& message,
                                   const char* alternateId) const;
    bool HasTemporalEquations(const QUV_equation& definition) const;
    // 0 with the stored equations (orders >= 1) ascending; -3 when the node has none.
    int GetTemporalEquations(const QUV_equation& definition,
                             std::vector<std::pair<const QUV_equationExpr*, int>>& out) const;
    bool AreTemporalEquationsDeterministic(const QUV_equation& definition) const;
    void BindTemporalUserFunctions(const QUV_equation& definition, const QUV_extFunctionContainer& functions);
    int CheckTemporalUserFunctions(const QUV_equation& definition, const QUV_extFunctionContainer& functions,
                                   int& errorPosition, std::string& message) const;
    const QUV_temporalEquations* FindEquations(int node) const;
    // Every stored temporal equation (orders >= 1), with the node it belongs to.
    void ForEachTemporalEquation(const std::function<void(int, const QUV_equationExpr&)>& visit) const;
    void PatchTemporalEquations(QUV_equationPatcher& patcher);

    // ---- Temporal evidence (slices >= 1) ----
    // -51 for an equation node (state and virtual), or unless the node is an equation or has
    // intervals (continuous).
    int SetTemporalEvidence(int node, int slice, int outcome);
    int SetTemporalContEvidence(int node, int slice, double value);
    int SetTemporalVirtualEvidence(int node, int slice, const std::vector<double>& likelihoods);
    int ClearTemporalEvidence(int node, int slice);
    void ClearNodeTemporalEvidence(int node);
    void ClearAllTemporalEvidence();
    bool HasTemporalEvidence(int node) const;
    bool IsTemporalEvidence(int node, int slice) const;
    bool IsTemporalVirtualEvidence(int node, int slice) const;
    bool IsTemporalContEvidence(int node, int slice) const;
    // The outcome of a state entry; -2 otherwise.
    int GetTemporalEvidence(int node, int slice) const;
    int GetTemporalContEvidence(int node, int slice, double& value) const;
    int GetTemporalVirtualEvidence(int node, int slice, std::vector<double>& likelihoods) const;
    // The kind of the entry, 0 when absent.
    int GetTemporalEvidenceKind(int node, int slice) const;
    const std::map<std::pair<int, int>, QUV_temporalEvidence>& GetAllEvidence() const { return evidence_; }
    void RestoreAllEvidence(const std::map<std::pair<int, int>, QUV_temporalEvidence>& saved) { evidence_ = saved; }

    // ---- Slices and plate geometry ----
    int GetSliceCount() const { return sliceCount_; }
    // -4 when count <= 0; else stores it and drops the evidence of slices at or beyond it, 0.
    int SetSliceCount(int count);
    // Why a slice count is refused, kept naming the count the network keeps.
    static std::string SliceCountRefusal(int count, int kept);
    void SetPlatePosition(const int rect[4], int leftWidth, int rightWidth);
    void GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const;
    static void GetDefaultPlatePosition(int rect[4], int& leftWidth, int& rightWidth);
    // The temporal definitions without a temporal parent and the proxies that feed no definition,
    // counted over the whole structure: 0 after every operation (a consistency check).
    int CountPrunableParts() const;

    // ---- Unrolling (temporal_unroll.cpp) ----
    // Fills the empty network with the static network of sliceCount slices; mapping entry s * P + i is
    // the handle of the i-th plate node's copy in slice s. 0, or -2 with a logged message when a copy
    // cannot be given its arcs, parameters or equation; -42, logged, when the slices certainly cannot
    // fit in memory, or when memory runs out while they are built (what was built is released: the
    // network is left empty).
    int Unroll(QUV_network& unrolled, std::vector<int>& mapping);
    // Unrolls, updates the unrolled network and writes one row per slice into every plate value.
    int UpdateBeliefs();

private:
    struct Mirror;

    // What each slice after the first costs in memory at the least: per copy of a plate node, and per
    // entry of the largest table a copy can take. The unrolled network alone takes about 1.4 KB a copy
    // and 9 to 12 bytes an entry (measured on chains of 2, 8 and 30 outcomes); an update takes more
    // beside it, except where pruning leaves most copies out of its join trees. The slices are
    // refused before anything is built only where even this cannot fit; a need between this and
    // the real one is met by building, and refused when an allocation fails.
    struct SliceCost {
        double perCopy;
        double perEntry;
    };
    static constexpr SliceCost kSliceBytes{1024.0, sizeof(double)};
    // -42, logged with doing, the slices and plate nodes and the memory they would need at the least,
    // when that cannot fit; else 0.
    int RefuseSlicesBeyondMemory(const SliceCost& cost, const char* doing) const;

    // UpdateBeliefs' work, which memory exhaustion leaves.
    int UpdateUnrolled();
    // Unroll's work; slice follows the slice being built (0 before and after the copies).
    int UnrollInto(QUV_network& unrolled, std::vector<int>& mapping, int& slice);
    // Logs -42 for memory that ran out while doing (such as "unrolling") the slices, naming them, the
    // slice reached (when above 0) and the memory; returns -42.
    int LogExhausted(const char* doing, int slice) const;

    // Logs why a temporal arc was refused, naming the arc; returns the status.
    int RefuseArc(int status, int parent, int child, int order, const std::string& reason) const;
    // Which arc of the node a temporal type of the node would break ("its child 'x' is not terminal").
    std::string DescribeArcRuleBreak(int node, int type) const;

    int BaseCount(int node) const;
    int FirstTemporalPosition(int node, int order) const;
    bool IsLivePlate(int node) const;
    bool IsEquationNode(int node) const;
    int MakeMirror(int realNode);
    int EnsureTemporalDefinition(int node, int order);
    int NewProxy(int realNode);
    void AddProxyParent(int realNode, int definitionNode, int position);
    bool IsProxyOf(int proxy, int realNode) const;
    // Drops the temporal definitions of the given real nodes that have no temporal parent left, then
    // the given proxies (and those that fed a dropped definition) that feed no definition any more.
    // A node's base count leaves out `excluded`, a base parent whose arc is about to go. Only what an
    // edit touched is looked at: everything else was tidy after the edit before, so an edit costs
    // what it touched, not a pass over the temporal structure.
    void PruneTemporalDefinitions(std::vector<int> nodes, std::vector<int> proxies, int excluded);
    void DeleteMirror(int mirror);
    bool HasTemporalRelation(int node) const;
    bool CheckArcRulesFor(int node, int newType) const;
    // The patcher on the stored and the own equation of every equation child of the node.
    void PatchEquationChildren(int node, QUV_equationPatcher& patcher);
    void JoinChildDefinitions(int node);
    void LeaveChildDefinitions(int node);
    // The definition nodes of a node, ascending order.
    void DefinitionNodesOf(int node, std::vector<int>& out) const;
    void ProxiesOf(int node, std::vector<int>& out) const;
    // Every copy of the node in the definitions network: its proxies and its temporal definitions.
    std::vector<int> MirrorsOf(int node) const;
    QUV_temporalEvidence* FindEntry(int node, int slice);
    const QUV_temporalEvidence* FindEntry(int node, int slice) const;
    QUV_temporalEvidence& MakeEntry(int node, int slice);
    // Temporal equations
    void RemoveFromEquationsWithCleanup(int node, int child, int delay);
    void AddEquationReference(int parent, int child, int order);
    void DropEquationsOf(int node);

    QUV_network* net_;
    QUV_network definitions_net_;
    std::map<int, int> mirrorOf_;
    std::set<std::pair<int, int>> proxies_;
    std::map<std::pair<int, int>, int> definitions_;
    std::map<int, QUV_temporalEquations> equations_;
    std::map<std::pair<int, int>, QUV_temporalEvidence> evidence_;
    int sliceCount_ = 10;
    int maxOrder_ = -1;
    int plate_[4] = {320, 170, 600, 300};
    int leftWidth_ = 120;
    int rightWidth_ = 120;
    QUV_equationExpr scratchEquation_;
    // What the join trees of the last update's unrolled network kept, when it had at most
    // kKeptStorageNodes nodes: the next update, whose unrolled network has the same shape while the model
    // stands, builds its trees in the same storage.
    static constexpr int kKeptStorageNodes = 16384;
    std::unique_ptr<QUV_jtStorage> unrolledStorage_;
};

// A new node of the target network with the source definition's kind: the same outcome count, or with
// copyIds the same outcome ids, interval bounds or point values; an equation gets the source's bounds
// and intervals. Its handle, or AddNode's refusal.
int QUV_addNodeCopy(QUV_network& target, const QUV_nodeDef& source, const char* id, bool copyIds);
