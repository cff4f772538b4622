#pragma once

// The order in which the influence-diagram solvers meet the decisions, and the temporal order they assume
// between decisions that the arcs leave unordered.

#include "core/array.h"

class QUV_network;

// Whether the node's outcome is known: it holds evidence or propagated evidence, or likelihoods that
// leave a single outcome possible (a one-hot likelihood counts as the outcome it keeps).
bool QUV_isObserved(const QUV_network& net, int h);

// The outcome an observed node is known to take (see QUV_isObserved), -1 when it is not observed.
int QUV_observedOutcome(const QUV_network& net, int h);

// The first decision without evidence in partial order, -1 when every decision holds evidence.
int QUV_firstOpenDecision(QUV_network& net);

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
