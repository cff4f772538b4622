#pragma once

// Rewriting a noisy-MAX node into ordinary probability tables for EM, and back.
//
// EM learns probability tables only. A noisy-MAX node Y (outcome n-1 distinguished, parents X_i with
// strength orders L_i) is rewritten into a group of chance nodes whose free cells are exactly Y's
// parameters:
//   INHIBITOR_Y_Xi   child of X_i; column L_i[m] holds parameter row start(i) + m. The column of the
//                    distinguished parent state is kept by QUV_NOLEARN.
//   LEAK_PARENT_Y    a constant (1, 0) root; LEAK_CHILD_Y its child, column 0 the leak row, column 1
//                    the indicator of n-1 (kept).
//   Y                a deterministic MIN of its new parents (outcome 0 is the strongest), kept whole.
// The inhibitor form gives Y all inhibitors and the leak child as parents; the ladder form (user
// property QUV_MAXDECOMP = "LADDER") chains two-parent MIN nodes LADDER_Y_Xi so that no table grows
// beyond n^3 cells. The roles are marked by user properties (QUV_NOLEARN, QUV_FAKE_LEAK,
// QUV_DECOMPTYPE, QUV_ORIGINAL_NOISYMAX), which is how recomposing finds the group again.
//
// An id already taken by another node gets the first free "<id>_<k>" (k = 1, 2, ...), so a group is
// always made whole.

#include <vector>

#include "core/array.h"

class QUV_network;

// True when the node was noisy-MAX and has been rewritten (form chosen by QUV_MAXDECOMP); false, with
// nothing changed, otherwise.
bool QUV_decomposeNoisyMax(QUV_network& net, int handle);
bool QUV_decomposeNoisyMaxLadder(QUV_network& net, int handle);
bool QUV_decomposeNoisyMaxInhibitors(QUV_network& net, int handle);

// Rewrites the group headed by the node back into one noisy-MAX node with its old parents in their
// old order and the learned cells as parameters, and deletes the helper nodes. `strengths`, when
// given, are the strength orders the node had before it was decomposed: the parameters are then laid
// out under them. Without them (or where one does not fit the group) a parent keeps the identity
// order, with its distinguished state exchanged into the last place when it was not there.
// Each form answers false, changing nothing, for a node it did not rewrite (the ladder form: a node
// that does not head a ladder group).
bool QUV_recomposeNoisyMax(QUV_network& net, int handle, const std::vector<QUV_intArray>* strengths = nullptr);
bool QUV_recomposeNoisyMaxLadder(QUV_network& net, int handle, const std::vector<QUV_intArray>* strengths = nullptr);
bool QUV_recomposeNoisyMaxInhibitors(QUV_network& net, int handle,
                                     const std::vector<QUV_intArray>* strengths = nullptr);
