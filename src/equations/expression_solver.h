#pragma once

// Helpers shared by constant folding and the solving steps of expression nodes.
//
// The value of a constant node is its stored value times its sign. A "constant of value v" is a new
// QUV_constant holding |v| with sign -1 when v < 0, and v with sign +1 otherwise, so that negative results
// print with a leading minus that reads back as a sign flip.

#include <string>

#include "equations/expression.h"

// The value of a constant node (sign included); node must be a constant.
inline double QUV_constantValue(const QUV_expression* node) {
    return node->sign * static_cast<const QUV_constant*>(node)->value;
}

// A new constant of value v.
QUV_constant* QUV_makeConstantOfValue(double value);

// True when node is a constant whose value (sign included) equals value.
bool QUV_isConstantOfValue(const QUV_expression* node, double value);

// Stores replacement in *holder and deletes the node that held the slot before.
void QUV_replaceNode(QUV_expression** holder, QUV_expression* replacement);

// Folds the tree held by holder until a pass reports no change.
void QUV_foldCompletely(QUV_expression** holder);
