#pragma once

// The size of the table a reader is about to give a node through its arcs, counted before any arc is
// added. A probability, truth or utility table (and a cost table) holds an entry for every
// configuration of the node's parents, so a short file that names many parents would otherwise make
// the reader build a table of gigabytes before it finds that the file gives a few values for it.
//
// Readers build a table past QUV_LARGE_READ_TABLE entries only when the file gives exactly its values
// (where they are read before the arcs) or, where the values follow in a later part of the file, when
// the file is large enough to hold them. Smaller tables are built as the file says and checked against
// the values afterwards.

#include <functional>
#include <span>
#include <string>

class QUV_network;

// 2^20 entries, 8 MB of doubles.
inline constexpr long long QUV_LARGE_READ_TABLE = 1LL << 20;

// The entries of the table that the node `child` would hold as a definition of `typeCode` with its
// current parents and those of `added` (handles; negative ones, whose arcs fail, and repeats of a
// parent are passed over; a decision's parents, which it drops when it becomes another kind, count
// only for a decision): its outcomes (2 for a node that has none yet) times every parent's state
// count for probability and truth tables, every parent's state count for utility tables, its utility
// parents (at least 1) times every decision parent's outcome count for multi-attribute utilities. A
// parent without states counts as 1. -1 for the kinds whose parameters grow linearly with their
// parents (noisy kinds, CAST, DeMorgan, equations, decisions). The product stops once past INT_MAX, a
// size no table holds.
// With outcomes above 0 the node's own outcome count is taken to be that, as when its outcomes are
// about to be set.
long long QUV_tableSizeWithParents(const QUV_network& net, int child, int typeCode, std::span<const int> added,
                                   int outcomes = 0);

// own times the state count states(parent) gives each of parents (a count below 1 taken as 1), each
// parent once; the product stops once past INT_MAX. The product behind the sizes above, for a reader
// that knows the parents' final state counts before their nodes have them.
long long QUV_tableSizeOver(long long own, std::span<const int> parents, const std::function<int(int)>& states);

// The same for the node's cost table: one entry for every configuration of its cost parents.
long long QUV_costTableSizeWithParents(const QUV_network& net, int child, std::span<const int> added);

// A size as messages give it: the number, or "more than 2147483647" past INT_MAX.
std::string QUV_tableSizeText(long long size);
