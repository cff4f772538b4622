#pragma once

// Relevance decomposition (algorithm codes 11 and 12, and the fallback of LAURITZEN): the wanted
// nodes are solved in groups, each group made the network's only targets so that relevance pruning
// keeps just the part that matters for it; a group whose join trees fail is halved, down to single
// nodes. The network's own targets are restored afterwards (none when it had none).
//
// Algorithm 11 walks the topological order from the last node up, filling groups of
// QUV_REL_DECOMP_THRESHOLD nodes (default 32; 0 or less: one group of all), each tried with the size
// threshold QUV_REL_DECOMP_THRESHOLD3 (default 0) and halved with QUV_REL_DECOMP_THRESHOLD2 (the third
// when that is not 0). Algorithm 12 halves from one group of all wanted nodes with
// QUV_REL_DECOMP_THRESHOLD2 (default 0).
//
// Status: 0; -43 when every group succeeded but some evidence is impossible (logged per node), the
// evidence of the parts the network's own targets leave out included; -42
// when a group failed even as single nodes, or set-up ran out of memory. Beliefs written before a
// failure stay.

class QUV_network;
struct QUV_jtWork;

// With work given, every group's update counts into it, and once its budget is spent the groups left
// fail at once (the decomposition then ends with -42, the targets restored).
int QUV_updateBeliefsRelevanceDecomposition(QUV_network& net, QUV_jtWork* work = nullptr);
int QUV_updateBeliefsRelevanceDecomposition2(QUV_network& net);
