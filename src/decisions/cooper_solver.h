#pragma once

// Influence-diagram solution by policy evaluation (algorithm code 0).
//
// A private copy of the network is turned into a Bayesian network: each utility becomes a two-outcome
// chance node whose first outcome has the utility rescaled onto [0, 1] as its probability, each
// decision a parentless chance node (uniform: an unset decision weighs its alternatives alike), a
// controlled value a node cut from its parents and certain by its table. Every combination of outcomes
// of the scenario nodes is then set as evidence and solved with the network's Bayesian-network
// algorithm. The scenario nodes are the decisions and the nodes observed before a decision on which the
// total utility, how likely the evidence is, or the beliefs of a scenario observation depend, and the
// decisions on which any chance node's beliefs depend, so that no value is averaged over a decision.
// The caller's network receives:
//   - chance nodes: beliefs indexed by the scenario nodes that can change them;
//   - utility nodes: expected utilities in their own units, indexed the same way;
//   - MAU nodes: the combination of their parents' expected utilities;
//   - decisions: policy values, the expected total utility of each alternative for each configuration
//     of the scenario nodes before it, later decisions maximised and later observations averaged.
// A scenario whose outcomes cannot happen together (the update finds the evidence impossible) is
// passed over like an outcome the evidence check refuses. Cells that no scenario reached hold
// QUV_UNDEFINED_VALUE; they never win a maximisation, and an average that meets one with positive
// weight stays undefined.
//
// Evidence below a decision not yet made is taken as given: a scenario it rules out is passed over, and
// a node on which how likely the evidence is depends is a scenario node, since it can rule out later
// alternatives. Each outcome of a scenario node meets the outcomes of the scenario nodes before it
// only. Likelihoods entered on a scenario node are kept for the updates that leave its outcome open, as
// the caller's hard evidence is kept. The caller's targets say which chance nodes' beliefs are wanted;
// the updates compute only those and the ones the solution reads where no table or likelihood holds a
// zero (so the evidence cannot be impossible in a part the targets leave out), else every node.
//
// Several terminal utility nodes are combined by a MAU node added to the caller's network for the
// solution (generated identifier) and removed before Solve returns. Two decisions with no arc or
// observation between them get an arc first -> second in the caller's network ("Temporal order
// assumed"), which stays. A network without utilities is still solved for beliefs; its decisions are
// then not valid and -2 "Utilities not specified. Policies cannot be evaluated" is logged.
//
// Solve: 0, or the status of the failed belief update (logged with "Error when running Cooper's
// algorithm", every value without evidence then not valid). The hooks let a derived class look at the
// working copy around each update.

#include <utility>
#include <vector>

#include "core/array.h"
#include "core/network.h"
#include "decisions/kept_likelihoods.h"

class QUV_doubleMatrix;
class QUV_quietLog;

class QUV_CooperSolver {
public:
    QUV_CooperSolver();
    virtual ~QUV_CooperSolver();
    QUV_CooperSolver(const QUV_CooperSolver&) = delete;
    QUV_CooperSolver& operator=(const QUV_CooperSolver&) = delete;

    // Called once per object.
    int Solve(QUV_network& net);

protected:
    // Once, after the transformation and before the first scenario update.
    virtual void BeginScenarios() {}
    // Around every belief update of the enumeration: partial is 0 for a complete scenario, 1 for the
    // update of an observation node's partial scenario. AfterUpdate runs whatever the status of the
    // update, which it is given: after a failed one the working copy holds no result of the scenario.
    virtual void BeforeUpdate(int partial) {}
    virtual void AfterUpdate(int partial, int status) {}

    int MergeUtilities();
    void CollectUtilityNodes(QUV_network& n);
    void CollectDecisionSequence();
    void AssumeTemporalOrder();
    void GetNextStage(int key, QUV_intArray& out) const;
    void FindScenarioDependencies();
    void TransformNetwork();
    int EnumerateScenarios(int depth);
    int UpdateScenario(int partial);
    void StoreNodeResult(int node);
    void StoreIndexedResults();
    void StoreUnindexedResults();
    void RescaleUtilities();
    void ComputeMauValues();
    void ComputePolicyValues();
    static void MaximizeOverDimension(QUV_doubleMatrix& matrix, int dimension);
    void DeleteMauNodes();
    // Marks valid the caller's values that hold evidence or a result the solution wrote.
    void MarkResultsValid();
    void InvalidateDecisionValues();
    // The current scenario outcome of each indexing parent of node's value in the caller's network.
    void GetScenarioCoordinates(int node, QUV_intArray& out) const;

    QUV_network* network = nullptr;
    QUV_network workingCopy;
    QUV_intArray utilityNodes;
    QUV_intArray scenarioNodes;
    QUV_intArray scenarioOutcomes;
    QUV_intArray decisionSequence;
    int utilityNode = -1;
    bool mergedUtilityAdded = false;
    bool utilitiesPresent = true;

private:
    // Evidence outcome 0 on the decision-sequence nodes flagged in held (position by position), none
    // on the others; set and cleared without the checks.
    void HoldSequenceEvidence(const std::vector<char>& held);
    // Adds to inU every decision-sequence node on which the beliefs of an observation in inU depend,
    // read as the enumeration reads them; true when a node was added.
    bool ExtendByObservations(std::vector<char>& inU);
    // Adds to inU every decision of the sequence on which the beliefs of a chance node read from the
    // complete scenarios depend (with the scenario nodes set); true when one was added.
    bool AddDecisionsThatChangeBeliefs(std::vector<char>& inU);
    // Adds to inU every decision-sequence node on which how likely the evidence is depends, with the
    // other sequence nodes set: outcomes of such a node can rule out outcomes of later ones.
    void AddEvidenceDependencies(std::vector<char>& inU);
    // Whether some configuration of the sequence nodes can make the evidence impossible: a zero (or an
    // entry that dividing its row may make zero) in a likelihood or in the table of a node that the
    // evidence or a sequence node descends from. Without one no outcome is ruled out, and the
    // dependencies above would only add scenario nodes that change no expected utility.
    bool EvidenceCanRuleOutScenarios();
    // Adds to inU every decision of the sequence that is a parent of a MAU node: its alternatives choose
    // the MAU's weights, so the MAU's value, and through it the total utility, is indexed by it even
    // where the decision acts on nothing else.
    void AddMauDecisions(std::vector<char>& inU);
    // Whether the value of the MAU node m combines parents that depend on the scenario node x: x is one
    // of its decision parents or indexes the value of one of its other parents. Such a MAU value is
    // indexed by x, so that it can read every parent at its own configuration.
    bool CombinesOnScenarioNode(int m, int x) const;
    // Every decision of the working copy becomes a uniform chance node without parents, as the updates
    // solve it: the dependency tests then see the paths the updates see (an unset decision joins its
    // children; what a decision observes is no cause of it).
    void DecisionsToChanceNodes();
    // Clears the node's scenario outcome in the working copy, its likelihoods back.
    void ClearScenarioOutcome(int handle);
    // The working copy's targets: where targets only save work (no zero in any table or likelihood that
    // the updates read), the caller's targets with every node the solver reads; else none.
    void ChooseWorkingTargets();

    bool IsDecisionInNetwork(int handle) const;
    // UpdateScenario. The working copy's log is held back during the enumeration: the entries of an
    // update that found the scenario impossible (-43 below the first scenario node) are dropped, all
    // others passed on to the caller's log in their order.
    int UpdateOrPassOver(int partial, int depth);

    // A MAU combines its parents' expected utilities, which need not be indexed by everything that
    // indexes the MAU: a cell whose scenarios all cannot happen would get the values of possible ones.
    // The cells that a complete scenario reached are recorded, per MAU node of the caller's network,
    // and the others are made undefined after the combination.
    void CollectMauCells();
    void MarkMauCellsReached();
    void UndefineUnreachedMauCells();

    QUV_keptLikelihoods likelihoods_;
    // Per handle of the caller's network: a result was written into the value.
    std::vector<char> stored_;
    bool mergedUtilityDeleted_ = false;
    std::vector<std::pair<int, std::vector<char>>> mauCells_;
    const QUV_quietLog* quiet_ = nullptr;
    int forwarded_ = 0;  // the working copy's log entries before this one are passed on or dropped
    int evaluatedScenarios_ = 0;
};
