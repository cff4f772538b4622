#pragma once

// Tables a solver's working copy is given in place of the ones it copied.

class QUV_network;

// Every value holding evidence or propagated evidence gets the indicator of its outcome as its table
// and is marked valid.
void QUV_showEvidenceAsIndicators(QUV_network& net);

// The utility node becomes a two-outcome chance node with the same parents whose row j is (u_j, 1 - u_j),
// u_j being the utility of parent configuration j rescaled onto [0, 1] (a constant table gives 1).
void QUV_utilityToChance(QUV_network& net, int handle);

// Every controlled value becomes what it stands for: the node loses its parents and its table becomes
// certain of the controlled outcome, and it holds no evidence. A dependency test then sees the node as
// it sees any node certain by its table; the updates compute the same beliefs. Relevance must be off.
void QUV_controlsToTables(QUV_network& net);
