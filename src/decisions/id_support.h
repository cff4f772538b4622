#pragma once

// Steps shared by the two influence-diagram solvers: the decision sequence, the assumed temporal order
// between decisions, the relevance tests, the conversion of a utility node into a chance node, a guard
// that keeps automatic updating off while a solver edits a network and one that holds back the log of
// its working copy.

#include "core/array.h"

class QUV_logger;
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

// With relevance on, clearing evidence invalidates exactly the values it can change: true when clearing
// x's evidence invalidates v's value. Not a pure query: v's value is marked valid first and x is left
// with outcome 0 entered, unchecked, whatever x held before.
bool QUV_clearTestAndEnterZero(QUV_network& net, int v, int x);

// Keeps of seen only the nodes on which the choice of decision d depends (relevance on, every node of
// seen entered at outcome 0 meanwhile and cleared afterwards). Deterministic propagation is off while
// the nodes are judged, since outcomes it forced onto other nodes would stand in for a cleared node and
// hide what it changes; the network's setting is restored.
void QUV_keepRequisite(QUV_network& net, int d, QUV_intArray& seen);

// While it lives, a solver's working copy keeps its log entries instead of forwarding them to the
// caller's log; the solver passes on those of the updates it reports (Forward) and drops those of
// configurations that cannot happen. The redirect to the caller's log is back afterwards.
class QUV_quietLog {
public:
    QUV_quietLog(QUV_network& copy, QUV_logger& caller);
    ~QUV_quietLog();
    QUV_quietLog(const QUV_quietLog&) = delete;
    QUV_quietLog& operator=(const QUV_quietLog&) = delete;

    int Mark() const;
    // Passes the entries from mark begin up to mark end (the last entry for -1) on to the caller's log.
    void Forward(int begin, int end = -1) const;

private:
    QUV_logger& log_;
    QUV_logger& caller_;
};

// Every value holding evidence or propagated evidence gets the indicator of its outcome as its table
// and is marked valid.
void QUV_showEvidenceAsIndicators(QUV_network& net);

// The utility node becomes a two-outcome chance node with the same parents whose row j is (u_j, 1 - u_j),
// u_j being the utility of parent configuration j rescaled onto [0, 1] (a constant table gives 1).
void QUV_utilityToChance(QUV_network& net, int handle);
