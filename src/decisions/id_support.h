#pragma once

// Steps shared by the two influence-diagram solvers: the decision sequence, the assumed temporal order
// between decisions, the conversion of a utility node into a chance node, and a guard that keeps
// automatic updating off while a solver edits a network.

#include "core/array.h"

class QUV_network;

// Switches the network's automatic-update option off for its lifetime and sets it back as it was,
// without the update that switching it on would run.
class QUV_autoUpdateOff {
public:
    explicit QUV_autoUpdateOff(QUV_network& net);
    ~QUV_autoUpdateOff();
    QUV_autoUpdateOff(const QUV_autoUpdateOff&) = delete;
    QUV_autoUpdateOff& operator=(const QUV_autoUpdateOff&) = delete;

private:
    QUV_network* net_;
    bool wasOn_;
};

// The decisions and their informational predecessors, in partial order: nodes holding evidence are
// skipped, a decision is listed, any other node is listed when one of its children is a decision.
void QUV_collectDecisionSequence(QUV_network& net, QUV_intArray& out);

// The entries of sequence after key (from the start for -1) up to and including the next decision;
// empty when no decision follows.
void QUV_nextDecisionStage(const QUV_network& net, const QUV_intArray& sequence, int key, QUV_intArray& out);

// Walks the decisions of the sequence; when no node of the stretch between a decision d and the next
// one e is adjacent to d, adds the arc d -> e (status ignored) and logs -2 "Temporal order assumed:
// node [d] before node [e]". The arcs added are appended to arcs, as (from, to) pairs, when given.
void QUV_assumeTemporalOrder(QUV_network& net, const QUV_intArray& sequence, QUV_intArray* arcs);

// Enters the evidence with relevance off, so that it is not checked: a solver's working copy puts outcome
// 0 on nodes whose outcomes together may be impossible, for the paths that evidence closes only.
void QUV_setEvidenceUnchecked(QUV_network& net, int handle, int outcome);

// With relevance on, clearing evidence invalidates exactly the values it can change: would clearing
// x's evidence change v's value? x gets outcome 0 back afterwards, unchecked.
bool QUV_dependsOn(QUV_network& net, int v, int x);

// Every value holding evidence or propagated evidence gets the indicator of its outcome as its table
// and is marked valid.
void QUV_showEvidenceAsIndicators(QUV_network& net);

// The utility node becomes a two-outcome chance node with the same parents whose row j is (u_j, 1 - u_j),
// u_j being the utility of parent configuration j rescaled onto [0, 1] (a constant table gives 1).
void QUV_utilityToChance(QUV_network& net, int handle);
