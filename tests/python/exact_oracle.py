"""Exact answers for small Bayesian networks, by enumeration of the joint distribution, and the check of
every value a network marks valid against them.

The model is read as the network stands: each chance node's table as inference reads it (rows divided
by their sums, noisy-MAX expanded), a control as the node cut from its parents and certain of its
outcome, an observation (or a number in an interval) as that outcome, likelihoods that leave one outcome
as that outcome observed, and other likelihoods as an observed child that weighs each outcome. Outcomes
that evidence forces are consequences of the model and the evidence, not evidence: they are not read.

Where the evidence cannot happen, a node's value is still defined when the evidence it depends on can:
the evidence and the tables that a ball bounced through the graph from the node reaches (observed nodes
block a path through them and open a path between their parents, as d-separation says) are those its
value is computed from, and that part of the joint decides it.
"""

import math

import numpy as np

import zuvozod as z
from zuvozod import NodeType as NT

NOISY_ADDER, CAST = NT(274), NT(50)
CHANCE = (NT.CPT, NT.TRUTH_TABLE, NT.NOISY_MAX, NOISY_ADDER, CAST, NT.DEMORGAN)


class Model:
    """Tables, evidence and the graph of a network of chance nodes outside any plate."""

    def __init__(self, nodes, cards, parents, tables, observed, likelihoods):
        self.nodes = nodes              # ids, in handle order
        self.cards = cards              # {id: outcome count}
        self.parents = parents          # {id: [parent ids]} as the tables read them
        self.tables = tables            # {id: array over parents' outcomes then the node's}
        self.observed = observed        # {id: outcome}
        self.likelihoods = likelihoods  # {id: array} of likelihoods that leave more than one outcome
        self.children = {n: [] for n in nodes}
        for n in nodes:
            for p in parents[n]:
                self.children[p].append(n)


def _is_controlled(net, n):
    return net.get_node_type(n) in CHANCE and net.is_controlled(n)


# The kinds whose full table a call gives: a noisy-adder node's is the table a copy holds once the node
# is made a CPT. (No call gives a CAST or DeMorgan node's.)
READABLE = (NT.CPT, NT.TRUTH_TABLE, NT.NOISY_MAX, NOISY_ADDER)


def _table(net, n, copy):
    kind = net.get_node_type(n)
    if kind == NT.NOISY_MAX:
        return net.get_noisy_expanded_definition(n)
    if kind in (NT.CPT, NT.TRUTH_TABLE):
        return net.get_node_definition(n)
    copy.set_node_type(n, NT.CPT)
    if copy.get_parent_ids(n) != net.get_parent_ids(n):
        return None
    return copy.get_node_definition(n)


def read_model(net, forced=False):
    """The Model of net, or None where enumeration does not apply: decisions, utilities, equation nodes,
    CAST and DeMorgan nodes, plate nodes, a joint too large, or a row without mass (which the update
    refuses whatever the evidence). forced: the outcomes evidence forced are read as observed too,
    but where the node's own likelihoods rule them out."""
    nodes = list(net.get_all_node_ids())
    if not nodes or any(net.get_node_type(n) not in READABLE for n in nodes):
        return None
    if any(net.get_node_temporal_type(n) != z.NodeTemporalType.CONTEMPORAL for n in nodes):
        return None
    cards = {n: net.get_outcome_count(n) for n in nodes}
    if math.prod(cards.values()) > 200000:
        return None
    copy = None
    parents, tables, observed, likelihoods = {}, {}, {}, {}
    for n in nodes:
        k = cards[n]
        if _is_controlled(net, n):
            parents[n] = []
            table = np.zeros(k)
            table[net.get_controlled_value(n)] = 1.0
            tables[n] = table
            observed[n] = net.get_controlled_value(n)
            continue
        if net.get_node_type(n) == NOISY_ADDER and copy is None:
            copy = z.Network(net)
        parents[n] = list(net.get_parent_ids(n))
        shape = [cards[p] for p in parents[n]] + [k]
        entries = _table(net, n, copy)
        if entries is None or len(entries) != math.prod(shape):
            return None
        table = np.array(entries, dtype=float).reshape(shape)
        sums = table.sum(axis=-1, keepdims=True)
        if (sums <= 0).any():
            return None
        tables[n] = table / sums
        if net.is_real_evidence(n):
            observed[n] = net.get_evidence(n)
            continue
        if forced and net.is_propagated_evidence(n):
            k = net.get_evidence(n)
            if not net.is_virtual_evidence(n) or net.get_virtual_evidence(n)[k] != 0.0:
                observed[n] = k
                continue
        if net.is_virtual_evidence(n):
            w = np.array(net.get_virtual_evidence(n), dtype=float)
            hot = np.flatnonzero(w)
            if len(hot) == 1:
                observed[n] = int(hot[0])
            else:
                likelihoods[n] = w
    return Model(nodes, cards, parents, tables, observed, likelihoods)


def _requisite(model, x):
    """The nodes whose tables decide x's value and the likelihoods among them: a ball from x that passes
    an unobserved node every way it came from a child and down from a parent, and bounces from an
    observed node (a likelihood is an observed child of its node) back to its parents only when it came
    from a parent. A node the ball leaves upwards has its table read."""
    observed = model.observed
    top, bottom, tables, weighed = set(), set(), set(), set()
    todo = [(x, "child")]
    while todo:
        j, came = todo.pop()
        if j.startswith("\0"):
            # The likelihoods' child: reached only from its node, it weighs that node and bounces back.
            node = j[1:]
            weighed.add(node)
            if j not in top:
                top.add(j)
                todo.append((node, "child"))
            continue
        if came == "child" and j not in observed:
            if j not in top:
                top.add(j)
                tables.add(j)
                todo.extend((p, "child") for p in model.parents[j])
            if j not in bottom:
                bottom.add(j)
                todo.extend((c, "parent") for c in model.children[j])
                if j in model.likelihoods:
                    todo.append(("\0" + j, "parent"))
        elif came == "parent":
            if j in observed:
                if j not in top:
                    top.add(j)
                    tables.add(j)
                    todo.extend((p, "child") for p in model.parents[j])
            elif j not in bottom:
                bottom.add(j)
                todo.extend((c, "parent") for c in model.children[j])
                if j in model.likelihoods:
                    todo.append(("\0" + j, "parent"))
    return tables, weighed


def posterior(model, x):
    """x's value as the network stands: the indicator of its outcome where it is observed (also through
    likelihoods of one outcome, or a control); else its distribution given the evidence it depends on,
    or None where that evidence cannot happen."""
    if x in model.observed:
        out = [0.0] * model.cards[x]
        out[model.observed[x]] = 1.0
        return out
    tables, weighed = _requisite(model, x)
    involved = sorted(set(tables) | {p for t in tables for p in model.parents[t]} | {x},
                      key=model.nodes.index)
    axis = {n: i for i, n in enumerate(involved)}
    shape = [model.cards[n] for n in involved]
    joint = np.ones(shape)
    for n in tables:
        dims = model.parents[n] + [n]
        view = [1] * len(involved)
        for d in dims:
            view[axis[d]] = model.cards[d]
        # Axes in the table's order put into the joint's order.
        order = sorted(range(len(dims)), key=lambda i: axis[dims[i]])
        joint = joint * np.transpose(model.tables[n], order).reshape(view)
    for n in weighed:
        view = [1] * len(involved)
        view[axis[n]] = model.cards[n]
        joint = joint * model.likelihoods[n].reshape(view)
    index = [slice(None)] * len(involved)
    for n, k in model.observed.items():
        if n in axis:
            index[axis[n]] = slice(k, k + 1)
    joint = joint[tuple(index)]
    marginal = joint.sum(axis=tuple(i for i in range(len(involved)) if i != axis[x]))
    total = marginal.sum()
    if not total > 0.0:
        return None
    return list(marginal / total)


def evidence_possible(model):
    """Whether the evidence as a whole can happen."""
    shape = [model.cards[n] for n in model.nodes]
    joint = np.ones(shape)
    for n in model.nodes:
        dims = model.parents[n] + [n]
        view = [1] * len(model.nodes)
        for d in dims:
            view[model.nodes.index(d)] = model.cards[d]
        order = sorted(range(len(dims)), key=lambda i: model.nodes.index(dims[i]))
        joint = joint * np.transpose(model.tables[n], order).reshape(view)
    for n, w in model.likelihoods.items():
        view = [1] * len(model.nodes)
        view[model.nodes.index(n)] = model.cards[n]
        joint = joint * w.reshape(view)
    index = tuple(slice(k, k + 1) if n in model.observed else slice(None)
                  for n, k in ((n, model.observed.get(n)) for n in model.nodes))
    return joint[index].sum() > 0.0


# The algorithms whose values are exact: join trees, clique potentials and relevance decomposition.
EXACT_CODES = (0, 10, 11, 12)


def contradicted(net, exact_values=None, forced=False):
    """The values net marks valid that enumeration contradicts: [(node, value, exact value)]. A value
    whose evidence cannot happen has no exact value (None). Under the approximate algorithms only the
    values that are outcomes held (observed, controlled, forced, likelihoods of one outcome) and whether
    a value is defined at all are checked. forced: as read_model's. None where enumeration does not
    apply."""
    model = read_model(net, forced)
    if model is None:
        return None
    if exact_values is None:
        exact_values = int(net.get_bayesian_algorithm()) in EXACT_CODES
    out = []
    for n in model.nodes:
        if not net.is_value_valid(n):
            continue
        mine = net.get_node_value(n)
        exact = posterior(model, n)
        if exact is None:
            out.append((n, mine, None))
            continue
        check = exact_values or n in model.observed or net.is_propagated_evidence(n)
        if check and not all(math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-9) for a, b in zip(mine, exact)):
            out.append((n, mine, exact))
    return out


def enumerated_posteriors(net):
    """{node: exact value or None} for every node of net, or None where enumeration does not apply."""
    model = read_model(net)
    if model is None:
        return None
    return {n: posterior(model, n) for n in model.nodes}

