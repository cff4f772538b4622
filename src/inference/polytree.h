#pragma once

// Pearl's polytree algorithm (PEARL, code 2): exact beliefs in a singly connected network by lambda and
// pi messages, on the network's nodes and their full conditional tables (no component models).
//
// Each connected part is a tree of the undirected graph; it is walked breadth first from its first node
// in topological order, then messages are passed in one collect pass (every node, deepest first, sends
// to its neighbour towards the start) and one distribute pass (every node, in walk order, sends to its
// other neighbours). So every message is computed once, from messages that are final, and no recursion
// follows the depth of the network.
//
//   pi(x)              = Σ_u table(u, x) · Π_k piMessage_k(u_k)
//   lambda(x)          = e(x) · Π_children lambdaMessage_j(x)     (e: evidence indicator or likelihoods)
//   to child j         : pi(x) · e(x) · Π_{children c ≠ j} lambdaMessage_c(x)
//   to parent i, at m  : Σ_{u: u_i = m} Π_{k ≠ i} piMessage_k(u_k) · Σ_x lambda(x) · table(u, x)
//   belief(x)          = pi(x) · lambda(x) / Σ
//
// Messages are normalized, which changes no belief and keeps long chains from underflowing. A message
// whose entries stand in a ratio that doubles cannot hold with all its bits (a row (5e-324, 1.0) under
// another message entry of 0.25) is held in long double (QUV_messageRows), and the products that read
// it are taken there too.
//
// A controlled node has its incoming arcs cut: it exchanges no message with its parents, and its table
// is certainty of its controlled outcome.
//
// Status: 0; -1 (logged "PolyTree algorithm can not be applied to this network, because it is not
// singly connected.") with no value changed; -43 when the evidence has probability zero (the first node
// whose beliefs vanish is logged with "All potential entries are zeros for node " and its identifier).

class QUV_network;

int QUV_updateBeliefsPearl(QUV_network& net);
