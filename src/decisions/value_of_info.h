#pragma once

// Expected value of perfect information: how much the expected utility, judged at the point of view,
// rises when the chosen nodes are observed before the decision is taken. The value of several nodes
// is the joint value of observing all of them.
//
// The computation works on a copy of the network: a new decision P is put just before the point of
// view (arcs from every action before the point of view to P, P -> point of view, or P -> the next
// decision when the point of view is an ancestor of P, P -> the first utility node), the copy is
// solved with its influence-diagram algorithm, arcs from every chosen node to the decision are added
// and it is solved again. The result is the difference of P's policy values, cell by matching
// configuration, without P's second alternative: one value per configuration of the nodes that index
// either of P's two policies (indexingNodes, outermost first, in the order they are observed). The
// analysed network is not changed.

#include <cstdint>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"
#include "core/network.h"

// The scratch space of one computation: the network copy, the handles of its utility node and of the
// added decision, and the two solved policy tables.
struct QUV_voiWorkspace {
    int utilityNode = -1;
    int addedDecision = -1;
    QUV_network network;
    QUV_doubleMatrix before;
    QUV_doubleMatrix after;
};

// The handles an analysis keeps, by list. Each is kept with the serial of the node it named then.
enum class QUV_voiList { Nodes, Decisions, Actions, IndexingNodes, Decision, PointOfView };

class QUV_valueOfInfo {
public:
    // With a network, the decisions (every decision node, in partial order) and the actions (the
    // partial order cut after its last decision, all of it without decisions) are filled.
    explicit QUV_valueOfInfo(QUV_network* network = nullptr);
    QUV_valueOfInfo(const QUV_valueOfInfo&) = default;
    QUV_valueOfInfo& operator=(const QUV_valueOfInfo&) = default;

    // A kept handle is stale once its node is deleted, whether or not a new node has taken the slot
    // since: it is treated as a handle that names no live node.
    //
    // Each 0, or -2 with nothing changed (see the checks on each).
    // -2 for a handle that is not a live node or is already listed (a stale entry included).
    int AddNode(int handle);
    // -2 when the node is not listed (a stale entry names another node).
    int RemoveNode(int handle);
    // -2 for a handle that is not a live decision of the list. A point of view that is not a live node
    // becomes this decision first; then -2 when the decision comes before the point of view.
    int SetDecision(int handle);
    // -2 for a handle that is not a live node among the actions. A decision that is not a live node
    // becomes this node first; then -2 when the node comes after the decision.
    int SetPointOfView(int handle);

    // The computation. 0; -2 with "Value of information can't be computed without utility nodes"
    // logged in the analysed network when it has no utility (type 8) node; -2 when no decision is
    // chosen, or the decision, the point of view, an action before it or a listed node is stale or no
    // longer of its kind, with a message that names the node as it was identified when given; in a
    // dynamic network, which is asked as its unrolled network with the actions found there, -2 naming
    // a point of view that is no action there or a copy of a later slice the values depend on; the
    // status of a failed solution. On failure the previous result stays.
    static int Update(QUV_voiWorkspace& workspace, QUV_valueOfInfo& analysis);

    // True when no handle of the list is stale (an unset decision or point of view is not).
    bool IsCurrent(QUV_voiList list) const;

    QUV_network* GetNetwork() const { return network_; }
    const QUV_intArray& GetDecisions() const { return decisions_; }
    const QUV_intArray& GetActions() const { return actions_; }
    const QUV_intArray& GetNodes() const { return nodes_; }
    int GetDecision() const { return decision_; }
    int GetPointOfView() const { return pointOfView_; }
    const QUV_intArray& GetIndexingNodes() const { return indexingNodes_; }
    const QUV_doubleMatrix& GetValues() const { return values_; }

private:
    bool IsLive(int handle) const { return network_ && network_->IsValidHandle(handle); }
    std::uint64_t SerialOf(int handle) const { return network_ ? network_->GetNodeSerial(handle) : 0; }
    // The position of the live node at handle in the list, -1 when the list does not keep it.
    static int Find(const QUV_network& net, const QUV_intArray& handles, const std::vector<std::uint64_t>& serials,
                    int handle);
    static bool AllCurrent(const QUV_network& net, const QUV_intArray& handles,
                           const std::vector<std::uint64_t>& serials);
    // Why the update cannot run on what the analysis names (logged in the analysed network), or "".
    std::string StaleChoice() const;

    QUV_network* network_ = nullptr;
    QUV_intArray decisions_;
    QUV_intArray actions_;
    QUV_intArray nodes_;
    int decision_ = -1;
    int pointOfView_ = -1;
    QUV_intArray indexingNodes_;
    QUV_doubleMatrix values_;
    // The serial of each kept handle's node, entry by entry.
    std::vector<std::uint64_t> decisionSerials_;
    std::vector<std::uint64_t> actionSerials_;
    std::vector<std::uint64_t> nodeSerials_;
    std::uint64_t decisionSerial_ = 0;
    std::uint64_t pointOfViewSerial_ = 0;
    std::vector<std::uint64_t> indexingSerials_;
    // The identifier each chosen handle's node had when it was given: a node deleted since is named
    // by it.
    std::vector<std::string> nodeIds_;
    std::vector<std::string> actionIds_;
    std::string decisionId_;
    std::string pointOfViewId_;
};
