#pragma once

// Relevance tests of the influence-diagram solvers: which observed nodes a decision's choice depends on.

#include "core/array.h"

class QUV_keptLikelihoods;
class QUV_network;

// Enters the evidence with relevance off, so that it is not checked: a solver's working copy puts outcome
// 0 on nodes whose outcomes together may be impossible, for the paths that evidence closes only.
void QUV_setEvidenceUnchecked(QUV_network& net, int handle, int outcome);

// With relevance on, clearing evidence invalidates exactly the values it can change: true when clearing
// x's evidence invalidates v's value. Not a pure query: v's value is marked valid first and x is left
// with outcome 0 entered, unchecked, whatever x held before.
bool QUV_clearTestAndEnterZero(QUV_network& net, int v, int x);

// Keeps of seen only the nodes on which the choice of decision d depends (relevance on, every node of
// seen entered at outcome 0 meanwhile and cleared afterwards, its likelihoods back). Deterministic
// propagation is off while the nodes are judged, since outcomes it forced onto other nodes would stand
// in for a cleared node and hide what it changes; the network's setting is restored.
void QUV_keepRequisite(QUV_network& net, int d, QUV_intArray& seen, const QUV_keptLikelihoods& likelihoods);
