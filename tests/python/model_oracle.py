"""Exact answers for small models, and the judgement of what a build of the module answered for them,
against the model as it stands. The model comes one of two ways: from the mirror of the calls the
seeded generators made (model_mirror: what the calls set, what the engine derives read back, and a
disagreement between the two a wrong answer in itself), or read back from a network alone (read_back;
contradicted judges every value a network marks valid that way).

Exact answers come from the joint distribution (numpy, float64; beyond 2^18 configurations, a
contraction per node), a dynamic network taken unrolled, an influence diagram by the brute force of
random_diagrams. Values are judged exactly (1e-9) under the exact algorithms; under the samplers within
SAMPLED absolute where enough samples agree with the evidence; loopy propagation's beliefs are not
judged. An outcome held (observed, controlled, or likelihoods that leave one outcome, in any slice) and
an outcome evidence forced read exactly under every algorithm. Where the evidence cannot happen, a value
is defined where the evidence it depends on can (d-separation tells), and must not be valid elsewhere;
until the next update the outcomes such evidence forced count as observed. CAST and DeMorgan nodes,
whose full tables no call returns, and equation nodes are not judged.
"""

import itertools
import math
import os

import numpy as np

# install and uninstall are the mirror's, reached through here by the comparison's workers and the tests.
from model_mirror import (CAST, CHANCE, CONTEMPORAL, CPT, DECISION, DEMORGAN, MAU, MIRRORS, PLATE, TRUTH, UTILITY,
                          Mirror, install, same_held, short, sync, uninstall)  # noqa: F401
from random_diagrams import UTILITY_KINDS, sequence, solved, table_index, value_of_information

EXACT_ALGORITHMS = {0, 2, 10, 11, 12}
SAMPLERS = {1, 3, 4, 5, 6, 7, 8}
LBP = 9
TOLERANCE = 1e-9
# A sampler's belief may stray this far from the exact one (absolute): the seeded sequences draw 500 to
# 2,000 samples, whose error stays well within it, while a stale or misplaced value is off by the
# better part of 1.
SAMPLED = 0.25
# A sampler's beliefs are judged where its samples times P(e) reach this: about that many samples then
# agree with the evidence, and the error of a belief stays below a fifth of SAMPLED.
SAMPLED_ENOUGH = 200
UNDEFINED = 2.0 ** -1021
# Beyond this many configurations the joint is not tabulated: each node's marginal is contracted alone.
JOINT_CELLS = 1 << 18


# ---- Exact answers ----

def _rows(table, k):
    """The table as an array of rows, each divided by its sum; None where a row sums to 0."""
    a = np.asarray(table, dtype=float).reshape(-1, k)
    total = a.sum(axis=1, keepdims=True)
    if (total <= 0).any() or not np.isfinite(a).all():
        return None
    return a / total


class Problem:
    """A discrete model and its evidence: sizes {variable: outcomes}, families {variable: (parents, rows
    over the parents' configurations)}, controls {variable: outcome} (the variable cut from its parents),
    observed {variable: outcome}, weights {variable: likelihoods}; single {variable} whose likelihoods leave
    one outcome and count as its observation where the evidence cannot happen. A plate node's copy in
    slice t is the variable (node, t), every other node its name."""

    def __init__(self, sizes, families, controls, observed, weights, single=()):
        self.sizes, self.families, self.controls = sizes, families, controls
        self.observed, self.weights, self.single = observed, weights, set(single)
        self.variables = list(sizes)
        self.index = {v: i for i, v in enumerate(self.variables)}
        self._solved = None
        self._joint = None
        self._given = {}

    def _factors(self, observed, weights):
        """einsum's operands: one factor per variable, its table times its evidence along its own outcomes
        (so that the operands, and the contraction path, follow the structure alone)."""
        ops = []
        for v in self.variables:
            if v in self.controls:
                factor, axes = _indicator(self.sizes[v], self.controls[v]), [self.index[v]]
            else:
                parents, rows = self.families[v]
                factor = rows.reshape([self.sizes[p] for p in parents] + [self.sizes[v]])
                axes = [self.index[p] for p in parents] + [self.index[v]]
            if v in observed:
                factor = factor * _indicator(self.sizes[v], observed[v])
            if v in weights:
                factor = factor * np.asarray(weights[v], dtype=float)
            ops += [factor, axes]
        return ops

    def cells(self):
        return math.prod(self.sizes.values())

    def joint(self):
        """The joint of every variable with the evidence (unnormalised), or None when too large."""
        if self.cells() > JOINT_CELLS or len(self.variables) > 50:
            return None
        if self._joint is None:
            self._joint = _joint(self._factors(self.observed, self.weights), [self.sizes[v] for v in self.variables])
        return self._joint

    def solve(self):
        """(P(e), {variable: posterior or None}). Up to JOINT_CELLS configurations every posterior comes
        from the joint; beyond, each is contracted alone when first asked for."""
        if self._solved is None:
            ops = self._factors(self.observed, self.weights)
            if self.cells() <= JOINT_CELLS and len(self.variables) <= 50:
                joint = _joint(ops, [self.sizes[v] for v in self.variables])
                pe = float(joint.sum())
                sums = _marginals(joint)
                marginals = {v: (m / pe).tolist() if pe > 0 else None for v, m in zip(self.variables, sums)}
            else:
                pe = float(_contract(ops, []))
                marginals = _Contracted(self, ops, pe)
            self._solved = (pe, marginals)
        return self._solved

    def graph(self):
        """Parents of each variable as the evidence leaves them (a control cuts its variable's arcs), with
        a virtual observed child for each likelihood that does not count as an observation."""
        parents = {v: ([] if v in self.controls else list(self.families[v][0])) for v in self.variables}
        observed = set(self.observed) | set(self.controls) | (set(self.weights) & self.single)
        for v in self.weights:
            if v not in self.single:
                parents[("likelihoods", v)] = [v]
                observed.add(("likelihoods", v))
        return parents, observed

    def given_requisite(self, v):
        """v's posterior given only the evidence it depends on, or None where even that cannot happen.
        A ball sent from v tells which tables and which evidence that is: the tables of the nodes it
        passes from below, the evidence of the observed nodes it reaches; an observed node it reaches
        only from below counts by its outcome alone, whatever its own table says of it (so a child of a
        node whose observation cannot happen reads its table's row for that observation)."""
        if v not in self._given:
            parents, observed = self.graph()
            visited, top = requisite(parents, observed, v)
            ops = []
            for u in self.variables:
                if u in top and u not in self.controls:
                    ps, rows = self.families[u]
                    ops += [rows.reshape([self.sizes[p] for p in ps] + [self.sizes[u]]),
                            [self.index[p] for p in ps] + [self.index[u]]]
            for u in visited:
                if isinstance(u, tuple) and len(u) == 2 and u[0] == "likelihoods" and u not in self.index:
                    if u in top:
                        ops += [np.asarray(self.weights[u[1]], dtype=float), [self.index[u[1]]]]
                elif u in self.controls:
                    ops += [_indicator(self.sizes[u], self.controls[u]), [self.index[u]]]
                elif u in self.observed:
                    ops += [_indicator(self.sizes[u], self.observed[u]), [self.index[u]]]
                elif u in self.single:  # likelihoods that count as an observation
                    ops += [np.asarray(self.weights[u], dtype=float), [self.index[u]]]
            used = sorted({i for j in range(1, len(ops), 2) for i in ops[j]} | {self.index[v]})
            for i in used:
                ops += [np.ones(self.sizes[self.variables[i]]), [i]]
            m = _contract(ops, [self.index[v]])
            total = float(m.sum())
            self._given[v] = (m / total).tolist() if total > 0 else None
        return self._given[v]


class _Contracted(dict):
    """The posteriors of a model too large for its joint, each contracted when first asked for."""

    def __init__(self, p, ops, pe):
        super().__init__()
        self._p, self._ops, self._pe = p, ops, pe

    def __contains__(self, v):
        return v in self._p.index

    def __iter__(self):
        return iter(self._p.variables)

    def __len__(self):
        return len(self._p.variables)

    def __missing__(self, v):
        if self._pe > 0:
            m = _contract(self._ops, [self._p.index[v]])
            self[v] = (m / self._pe).tolist()
        else:
            self[v] = None
        return dict.__getitem__(self, v)


def _joint(ops, sizes):
    """The product of the factors (einsum's operands, axes numbered in sizes' order) over every axis,
    built one axis at a time: each factor joins at its last axis, so that the work is about twice the
    joint's size whatever the number of factors. A small joint is one einsum, whose cost per cell grows
    with the number of factors but has no step per factor."""
    if not sizes:
        return np.array(1.0)
    if math.prod(sizes) <= 2048:
        return np.einsum(*ops, list(range(len(sizes))))
    joining = [[] for _ in sizes]
    for i in range(0, len(ops), 2):
        factor, axes = ops[i], ops[i + 1]
        order = sorted(range(len(axes)), key=lambda j: axes[j])
        joining[axes[order[-1]]].append((np.transpose(factor, order), sorted(axes)))
    joint = np.array(1.0)
    for k, size in enumerate(sizes):
        joint = joint[..., None]
        for factor, axes in joining[k]:
            view = [1] * (k + 1)
            for a in axes:
                view[a] = sizes[a]
            joint = joint * factor.reshape(view)
        if joint.shape[-1] != size:
            joint = np.repeat(joint, size, axis=-1)
    return joint


def _marginals(joint):
    """The sums of the joint onto each of its axes, halving the axes at each step: about two passes over
    the joint in all, where one sum per axis would pass over it once per axis."""
    out = []

    def split(a):
        if a.ndim <= 1:
            out.append(a.reshape(-1))
            return
        h = a.ndim // 2
        front = math.prod(a.shape[:h])
        flat = a.reshape(front, -1)
        split(flat.sum(axis=1).reshape(a.shape[:h]))
        split(flat.sum(axis=0).reshape(a.shape[h:]))

    if joint.ndim:
        split(joint)
    return out


_PLANS = {}


def _contract(ops, out):
    """einsum(*ops, out), pairwise along the greedy path, each step's subscripts worked out once for
    operands of these shapes and axes (finding the path is what costs, beside small operands)."""
    arrays = list(ops[0::2])
    key = (tuple(a.shape for a in arrays), tuple(tuple(a) for a in ops[1::2]), tuple(out))
    steps = _PLANS.get(key)
    if steps is None:
        path = np.einsum_path(*ops, list(out), optimize="greedy")[0][1:]
        live, steps = [tuple(a) for a in ops[1::2]], []
        for n, picked in enumerate(path):
            picked = sorted(picked, reverse=True)
            taken = [live.pop(j) for j in picked]
            if n == len(path) - 1:
                kept = tuple(out)
            else:
                kept = tuple(sorted(set().union(*taken) & set(out).union(*live)))
            steps.append((picked, taken, list(kept)))
            live.append(kept)
        if len(_PLANS) > 5000:
            _PLANS.clear()
        _PLANS[key] = steps
    for picked, taken, kept in steps:
        args = []
        for j, axes in zip(picked, taken):
            args += [arrays.pop(j), list(axes)]
        arrays.append(np.einsum(*args, kept))
    return arrays[0]


def _indicator(k, i):
    a = np.zeros(k)
    a[i] = 1.0
    return a


def requisite(parents, observed, query):
    """(The observed nodes a ball sent from query visits, the nodes it leaves from their top): by the rules
    of d-separation it passes an unobserved node either way, bounces off an observed node from its
    parents back to its parents, and stops at an observed node from a child. The evidence query's
    posterior depends on is that of the observed nodes visited, and the tables it depends on those of
    the nodes left from the top."""
    children = {}
    for v, ps in parents.items():
        for p in ps:
            children.setdefault(p, []).append(v)
    top, bottom, visited = set(), set(), set()
    todo = [(query, True)]
    while todo:
        j, from_child = todo.pop()
        visited.add(j)
        if j not in observed and from_child:
            if j not in top:
                top.add(j)
                todo += [(p, True) for p in parents.get(j, ())]
            if j not in bottom:
                bottom.add(j)
                todo += [(c, False) for c in children.get(j, ())]
        elif not from_child:
            if j in observed:
                if j not in top:
                    top.add(j)
                    todo += [(p, True) for p in parents.get(j, ())]
            elif j not in bottom:
                bottom.add(j)
                todo += [(c, False) for c in children.get(j, ())]
    return visited & observed, top


class Unjudged(Exception):
    """The model holds something the oracle does not compute: the reason."""


def one_hot(w):
    hot = [i for i, x in enumerate(w) if x != 0.0]
    return hot[0] if len(hot) == 1 else None


def _held_outcome(held):
    if held is None:
        return None
    if held[0] in ("observed", "control"):
        return held[1]
    if held[0] == "number":
        return held[2]
    return None


def problem(m, decisions_as_chance=False, forced=None):
    """The mirror's model as a Problem: a Bayesian network as it is, a dynamic one unrolled. forced:
    {node: outcome} of outcomes evidence forced, read as observed (in slice 0 for a plate node)."""
    forced = forced or {}
    key = _fingerprint(m, decisions_as_chance, forced)
    cached = _PROBLEMS.get(key)
    if cached is not None:
        return cached
    sizes, families, controls, observed, weights, single, bad = {}, {}, {}, {}, {}, set(), set()
    dynamic = any(x.ttype == PLATE for x in m.nodes.values())
    slices = m.slices or 1
    for n, x in m.nodes.items():
        if x.kind == DECISION and decisions_as_chance:
            rows = np.full((1, x.k), 1.0 / x.k)
            parents = []
        elif x.kind not in CHANCE:
            raise Unjudged("node %s is of kind %d" % (n, x.kind))
        elif x.kind in (CAST, DEMORGAN):
            raise Unjudged("node %s is a CAST or DeMorgan node, whose full table no call returns" % n)
        else:
            if x.table is None:
                raise Unjudged("the table of %s could not be read" % n)
            rows = _rows(x.table, x.k)
            parents = x.parents
        if x.ttype not in (PLATE, CONTEMPORAL):
            raise Unjudged("node %s is an anchor or terminal node" % n)
        if any(m.nodes[p].ttype == PLATE for p in parents) and x.ttype != PLATE:
            raise Unjudged("node %s outside the plate has a parent in it" % n)
        copies = range(slices) if x.ttype == PLATE else [None]
        for t in copies:
            v = n if t is None else (n, t)
            sizes[v] = x.k
            ps = [p if m.nodes[p].ttype != PLATE else (p, t) for p in parents]
            table = rows
            if t is not None and t > 0 and x.orders and x.kind in CHANCE:
                below = [o for o in x.orders if o <= t]
                if below:
                    order = max(below)
                    if x.kind not in (CPT, TRUTH):
                        raise Unjudged("temporal tables of a node of kind %d" % x.kind)
                    if x.ttables.get(order) is None:
                        raise Unjudged("the temporal table %d of %s could not be read" % (order, n))
                    table = _rows(x.ttables[order], x.k)
                    arcs = sorted((a for a in x.tarcs if a[1] <= order), key=lambda a: a[1])
                    ps = ps + [(p, t - o) for p, o in arcs]
            if table is None:
                # A row that sums to 0: the update refuses, and no value of this node's component is
                # defined.
                bad.add(v)
                families[v] = (ps, None)
                continue
            expected = math.prod(sizes.get(p) or m.nodes[p if isinstance(p, str) else p[0]].k for p in ps)
            if table.shape[0] != expected:
                raise Unjudged("the table of %s has %d rows for %d parent configurations" % (n, table.shape[0], expected))
            families[v] = (ps, table)
    for n, held in m.evidence.items():
        x = m.nodes.get(n)
        if x is None or held is None:
            continue
        v = (n, 0) if x.ttype == PLATE else n
        if held[0] == "control":
            controls[v] = held[1]
        elif held[0] == "likelihoods":
            if len(held[1]) != x.k:
                raise Unjudged("likelihoods of %s of the wrong length" % n)
            weights[v] = held[1]
            if one_hot(held[1]) is not None:
                single.add(v)
        else:
            k = _held_outcome(held)
            if k is None:
                raise Unjudged("evidence of %s the oracle cannot place" % n)
            observed[v] = k
    for (n, t), held in m.temporal.items():
        if n not in m.nodes or t >= slices or m.nodes[n].ttype != PLATE:
            continue
        if held[0] == "likelihoods":
            weights[(n, t)] = held[1]
            if one_hot(held[1]) is not None:
                single.add((n, t))
        else:
            observed[(n, t)] = held[1]
    for n, k in forced.items():
        v = (n, 0) if m.nodes[n].ttype == PLATE else n
        if v not in controls:
            observed.setdefault(v, k)
    for v, k in list(observed.items()) + list(controls.items()):
        if not 0 <= k < sizes[v]:
            raise Unjudged("evidence of %s outside its outcomes" % (v,))
    excluded = set()
    if bad:
        # The components that hold a row summing to 0 are left out.
        links = {v: set() for v in sizes}
        for v, (ps, _) in families.items():
            for q in ps:
                links[v].add(q)
                links[q].add(v)
        todo = list(bad)
        excluded = set(bad)
        while todo:
            for q in links[todo.pop()]:
                if q not in excluded:
                    excluded.add(q)
                    todo.append(q)
        for store in (sizes, families, controls, observed, weights):
            for v in excluded:
                store.pop(v, None)
        single -= excluded
    p = Problem(sizes, families, controls, observed, weights, single)
    p.excluded = {v if isinstance(v, str) else v[0] for v in excluded}
    p.dynamic = dynamic
    p.slices = slices
    if len(_PROBLEMS) > 2000:
        _PROBLEMS.clear()
    _PROBLEMS[key] = p
    return p


_PROBLEMS = {}


def _fingerprint(m, decisions_as_chance, forced):
    nodes = tuple(sorted((n, x.kind, x.k, tuple(x.parents), None if x.table is None else tuple(x.table), x.ttype,
                          tuple(x.tarcs), tuple(sorted(x.orders)),
                          tuple(sorted((o, None if t is None else tuple(t)) for o, t in x.ttables.items())))
                         for n, x in m.nodes.items()))
    evidence = tuple(sorted((n, repr(h)) for n, h in m.evidence.items()))
    temporal = tuple(sorted((repr(k), repr(h)) for k, h in m.temporal.items()))
    return nodes, evidence, temporal, m.slices, decisions_as_chance, tuple(sorted(forced.items()))


def forced_outcomes(m, net):
    """{node: outcome} of the chance nodes whose outcome evidence forced, but for those whose own
    likelihoods rule that outcome out."""
    out = {}
    for n, x in m.nodes.items():
        if x.kind in CHANCE and net.is_propagated_evidence(n):
            k = net.get_evidence(n)
            if not net.is_virtual_evidence(n) or net.get_virtual_evidence(n)[k] != 0.0:
                out[n] = k
    return out


def problem_now(m, net, between_updates, decisions_as_chance=False):
    """problem(m) for judging the values net holds. Between updates, where the evidence cannot happen,
    the outcomes it forced are read as observed: they are derived on entry, without inference, and
    whether the evidence can happen at all is the next update's to tell."""
    p = problem(m, decisions_as_chance)
    if between_updates and p.solve()[0] == 0:
        forced = forced_outcomes(m, net)
        if forced:
            return problem(m, decisions_as_chance, forced)
    return p


def read_back(net):
    """The model of net read back from the network alone, as a Mirror."""
    m = Mirror()
    sync(m, net)
    return m


def state_rows(net):
    """{node: (valid, value, whether evidence forced its outcome)} as net holds them."""
    out = {}
    for n in net.get_all_node_ids():
        valid = net.is_value_valid(n)
        out[n] = (valid, net.get_node_value(n) if valid else None, net.is_propagated_evidence(n))
    return out


def contradicted(net, between_updates=False):
    """The findings against the values net marks valid, the model read back from net alone; None where
    the model holds what the oracle does not compute. between_updates: net has changed since its last
    update, so that the outcomes evidence forced were derived on entry (see problem_now)."""
    m = read_back(net)
    rows = state_rows(net)
    try:
        if _is_diagram(m):
            return _diagram_state_findings(m, net, rows, None, between_updates=between_updates)
        return value_findings(m, problem_now(m, net, between_updates), rows, m.algorithm)
    except Unjudged:
        return None


# ---- Judging ----

RIGHT = "right"


def verdict(findings):
    """The verdict on an answer: RIGHT, or "wrong: " and what the oracle finds against it."""
    if not findings:
        return RIGHT
    more = " (and %d more)" % (len(findings) - 3) if len(findings) > 3 else ""
    return "wrong: " + "; ".join(findings[:3]) + more


def _unjudged(reason):
    # Set ORACLE_WHY to see why an answer goes unjudged.
    return "unjudged: %s" % reason if os.environ.get("ORACLE_WHY") else None


def mirror_of(net):
    m = MIRRORS.get(net)
    return None if m is None or m.broken else m


def _close(got, expected, algorithm, drawn=None):
    """Whether a belief agrees with the exact one under the algorithm that computed it (None: not judged).
    drawn: the samples a sampler drew times P(e), about the samples that agree with the evidence; below
    SAMPLED_ENOUGH a sampler's beliefs are not judged."""
    if algorithm == LBP or algorithm in SAMPLERS and (drawn is None or drawn < SAMPLED_ENOUGH):
        return None
    if len(got) != len(expected):
        return False
    if algorithm in SAMPLERS:
        return all(abs(a - b) <= SAMPLED and (b != 0 or a == 0) for a, b in zip(got, expected))
    return all(abs(a - b) <= TOLERANCE for a, b in zip(got, expected))


def _fmt(values):
    return "[%s]" % ", ".join("%.6g" % v for v in values)


def _expected_copy(m, p, v, pe, marginals):
    """What variable v's row must read: ("exact", row) for an outcome held or a posterior, ("undefined",
    None) where the evidence it depends on cannot happen."""
    k = p.sizes[v]
    if v in p.observed:
        return "held", _indicator(k, p.observed[v]).tolist()
    if v in p.controls:
        return "held", _indicator(k, p.controls[v]).tolist()
    if v in p.single:
        return "held", _indicator(k, one_hot(p.weights[v])).tolist()
    if pe > 0:
        return "exact", marginals[v]
    # Evidence that cannot happen: v's value is defined where the evidence it depends on can happen (a
    # child of a node whose observation cannot happen reads its row for that observation), and nowhere
    # else.
    given = p.given_requisite(v)
    return ("exact", given) if given is not None else ("undefined", None)


def value_findings(m, p, rows, algorithm):
    """Against each valid value in rows ({node: (valid, value, whether evidence forced its outcome)}), the
    findings."""
    pe, marginals = p.solve()
    out = []
    for n, (valid, value, is_forced) in rows.items():
        if not valid or n not in m.nodes:
            continue
        x = m.nodes[n]
        if n in p.excluded:
            continue
        copies = [(n, t) for t in range(p.slices)] if x.ttype == PLATE else [n]
        k = x.k
        if len(value) != k * len(copies):
            out.append("%s holds %d numbers, not %d" % (n, len(value), k * len(copies)))
            continue
        for i, v in enumerate(copies):
            got = value[i * k:(i + 1) * k]
            how, expected = _expected_copy(m, p, v, pe, marginals)
            where = n if len(copies) == 1 else "%s in slice %d" % v
            if how == "undefined":
                out.append("%s valid, though the evidence it depends on cannot happen" % where)
                continue
            # An outcome evidence forced is derived, not drawn: it reads exactly under every algorithm.
            exact = how == "held" or is_forced and i == 0
            ok = _close(got, expected, LAURITZEN_ if exact else algorithm, m.sample_count * pe)
            if ok is False and how == "held":
                out.append("%s reads %s, the indicator of the outcome it holds is %s" % (where, _fmt(got), _fmt(expected)))
            elif ok is False:
                out.append("%s reads %s, the model gives %s" % (where, _fmt(got), _fmt(expected)))
    return out


LAURITZEN_ = 0  # an outcome held reads as its indicator under every algorithm


def _whole(p):
    if p.excluded:
        raise Unjudged("a row sums to 0 among %s" % sorted(p.excluded))


def update_findings(p, status, algorithm):
    if p.excluded:
        return ["the update succeeded though a row sums to 0 among %s" % sorted(p.excluded)] if status == 0 else []
    pe, _ = p.solve()
    if status == 0 and pe == 0:
        return ["the update succeeded though the evidence cannot happen"]
    if status == -43 and pe > 0 and algorithm in EXACT_ALGORITHMS:
        return ["the update refused the evidence as impossible, though its probability is %.6g" % pe]
    return []


def validity_findings(m, p, rows, status, diagram=False):
    """Values an update must leave valid: after one that succeeded every value (the targets' where there
    are targets); after one that failed, the value of a node outside the plate whose likelihoods leave one
    outcome (in a Bayesian network)."""
    out = []
    if status == 0:
        must = m.targets or set(rows)
        for n in sorted(must):
            if n in rows and not rows[n][0]:
                out.append("%s not valid after the update" % n)
    elif not diagram:
        for n in sorted(rows):
            v = n
            if v in p.single and v not in p.observed and v not in p.controls and not rows[n][0]:
                out.append("%s, whose likelihoods leave one outcome, not valid after a refused update" % n)
    return out


def cleared_findings(m, rows):
    """Values left valid after a change that leaves none valid but the outcomes nodes hold."""
    if not m.cleared:
        return []
    out = []
    for n, (valid, value, is_forced) in sorted(rows.items()):
        held = m.evidence.get(n)
        if valid and not is_forced and not (held and held[0] in ("observed", "control", "number")):
            out.append("%s valid after %s, which leaves no value valid" % (n, m.cleared))
    return out


def _rows_of_state(state):
    return {n: (r.get("valid", False), r.get("value"), r.get("forced", False)) for n, r in state.items()
            if isinstance(r, dict) and "refused" not in r}


def judge_state(net, state, update=None):
    """The verdict on a network's state (node_state's answer) after a step; update: the status of the
    update the step was, if it was one (0 when it succeeded)."""
    m = mirror_of(net)
    if m is None or not isinstance(state, dict):
        return None
    findings = []
    try:
        findings += ["readout: " + f for f in sync(m, net)]
        findings += cleared_findings(m, _rows_of_state(state))
        if _is_diagram(m):
            return verdict(findings + _diagram_state_findings(m, net, _rows_of_state(state), update))
        p = problem_now(m, net, update is None)
        rows = _rows_of_state(state)
        findings += value_findings(m, p, rows, m.algorithm)
        if update is not None:
            findings += validity_findings(m, p, rows, update)
        return verdict(findings)
    except Unjudged as e:
        return verdict(findings) if findings else _unjudged(e)


def judge_update(net, status):
    """The verdict on an update's status (0 or the refusal's code)."""
    m = mirror_of(net)
    if m is None:
        return None
    try:
        sync(m, net)
        if _is_diagram(m):
            return _diagram_update_verdict(m, net, status)
        return verdict(update_findings(problem(m), status, m.algorithm))
    except Unjudged as e:
        return _unjudged(e)


def judge_beliefs(net, answer):
    """beliefs(net) of head_queries: every valid value after an update, or the update's refusal."""
    m = mirror_of(net)
    if m is None:
        return None
    try:
        findings = ["readout: " + f for f in sync(m, net)]
        status = answer.get("refused", -1) if _refusal(answer) else 0
        if _is_diagram(m):
            rows = {n: (n in answer, answer.get(n), False) for n in net.get_all_node_ids()} if status == 0 else {}
            return verdict(findings + _diagram_state_findings(m, net, rows, status, update_verdict=True))
        p = problem(m)
        findings += update_findings(p, status, m.algorithm)
        if status == 0:
            rows = {n: (n in answer, answer.get(n), net.is_propagated_evidence(n)) for n in net.get_all_node_ids()}
            findings += value_findings(m, p, rows, m.algorithm) + \
                validity_findings(m, p, rows, 0)
        return verdict(findings)
    except Unjudged as e:
        return _unjudged(e)


def _refusal(answer):
    return isinstance(answer, dict) and "refused" in answer and set(answer) <= {"refused", "text"}


def _judged_on_pe(net, answer, judge_answer, refusal_where_impossible):
    """The verdict on an answer that rests on P(e) in a Bayesian network whose rows all sum above 0: a
    refusal as impossible evidence is wrong where the evidence can happen, any refusal where it cannot
    unless refusal_where_impossible; judge_answer(p, pe) gives the findings against an answer."""
    m = mirror_of(net)
    if m is None:
        return None
    try:
        findings = ["readout: " + f for f in sync(m, net)]
        if _is_diagram(m):
            return None
        p = problem(m)
        _whole(p)
        pe, _ = p.solve()
        if not _refusal(answer):
            return verdict(findings + judge_answer(p, pe))
        if pe > 0 and answer["refused"] == -43:
            findings.append("refused as impossible evidence of probability %.6g" % pe)
        elif pe == 0 and not refusal_where_impossible:
            findings.append("refused (%d) where the probability of the evidence is 0" % answer["refused"])
        return verdict(findings)
    except Unjudged as e:
        return _unjudged(e)


def judge_prob_evidence(net, answer):
    def judge_answer(p, pe):
        return ["answered %r, the model gives %r" % (answer, pe)] if abs(answer - pe) > TOLERANCE * pe else []

    return _judged_on_pe(net, answer, judge_answer, refusal_where_impossible=False)


def judge_explanation(net, answer, nodes=None):
    """The most probable explanation (nodes None) or annealed MAP over nodes: P(e) and the probability of
    the configuration given, and for the explanation that no configuration is more probable."""
    def judge_answer(p, pe):
        if pe == 0:
            return ["answered for evidence that cannot happen"]
        findings = []
        joint = p.joint()
        if abs(answer.prob_e - pe) > TOLERANCE * pe:
            findings.append("P(e) %r, the model gives %r" % (answer.prob_e, pe))
        if joint is None:
            return findings
        if nodes is None:
            best = float(joint.max())
            if abs(answer.prob_m1e - best / pe) > TOLERANCE:
                findings.append("P(explanation | e) %r, the most probable configuration has %r"
                                % (answer.prob_m1e, best / pe))
            if not p.dynamic:
                names = [net.get_node_id(h) for h in answer.mpe_nodes]
                cell = tuple(answer.mpe_states[names.index(v)] if v in names else slice(None) for v in p.variables)
                got = float(np.asarray(joint[cell]).max())
                if abs(got - best) > TOLERANCE * best:
                    findings.append("the explanation has probability %r given e, the best %r" % (got / pe, best / pe))
        elif not p.dynamic:
            axes = [p.index[n] for n in nodes]
            others = tuple(i for i in range(len(p.variables)) if i not in axes)
            table = joint.sum(axis=others)
            order = sorted(range(len(axes)), key=lambda i: axes[i])
            cell = tuple(answer.map_states[i] for i in order)
            got = float(table[cell]) / pe
            if abs(answer.prob_m1e - got) > TOLERANCE:
                findings.append("P(MAP | e) %r, the configuration given has %r" % (answer.prob_m1e, got))
            if got > float(table.max()) / pe + TOLERANCE:
                findings.append("impossible")
        return findings

    return _judged_on_pe(net, answer, judge_answer, refusal_where_impossible=True)


def snapshot(net):
    """The mirror as it stands, for judging an answer given after a later change (None: not mirrored)."""
    m = mirror_of(net)
    if m is None:
        return None
    try:
        sync(m, net)
    except Exception:
        return None
    return m.copy()


def judge_marginalized(before, node, net, answer):
    """Beliefs after node was summed out: those of the model before, node's own evidence cleared."""
    if before is None or _refusal(answer) or not isinstance(answer, dict):
        return None
    try:
        if _is_diagram(before) or before.algorithm not in EXACT_ALGORITHMS:
            return None
        m = before.copy()
        m.evidence.pop(node, None)
        m.temporal = {key: v for key, v in m.temporal.items() if key[0] != node}
        p = problem(m)
        _whole(p)
        pe, _ = p.solve()
        if pe == 0:
            return None
        rows = {n: (n in answer, answer.get(n), False) for n in m.nodes if n != node}
        rest = {n: x for n, x in m.nodes.items() if n != node}
        findings = value_findings(m, p, rows, m.algorithm)
        findings += ["%s not valid after the update" % n for n in rest if n not in answer]
        return verdict(findings)
    except Unjudged as e:
        return _unjudged(e)


def judge_kept_evidence(before, node, answer):
    """held_evidence after node was summed out: what every other node held before."""
    if before is None or _refusal(answer) or not isinstance(answer, dict):
        return None
    expected = {}
    for n, held in before.evidence.items():
        if n == node or held is None:
            continue
        kind = before.nodes[n].kind
        if kind in (UTILITY, MAU):
            continue
        if held[0] == "control":
            expected.setdefault(n, []).append(["control", held[1]])
        elif held[0] == "number":
            expected.setdefault(n, []).append(["number", held[1]])
        elif held[0] == "observed":
            expected.setdefault(n, []).append(["outcome", held[1]])
        else:
            expected.setdefault(n, []).append(["likelihoods", held[1]])
    for (n, t), held in sorted(before.temporal.items()):
        if n == node:
            continue
        expected.setdefault(n, []).append(["likelihoods" if held[0] == "likelihoods" else "outcome", t, held[1]])
    findings = []
    for n in sorted(set(expected) | set(answer)):
        got, want = answer.get(n), expected.get(n)
        if not _same_entries(got, want):
            findings.append("%s holds %s, the model %s" % (n, short(got, 80), short(want, 80)))
    return verdict(findings)


def _same_entries(a, b):
    if a is None or b is None:
        return a == b
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if len(x) != len(y) or x[0] != y[0]:
            return False
        if x[0] == "likelihoods":
            if not same_held(("likelihoods", x[-1]), ("likelihoods", y[-1])) or x[1:-1] != y[1:-1]:
                return False
        elif x[0] == "number":
            if abs(x[1] - y[1]) > 1e-12 * max(1.0, abs(y[1])):
                return False
        elif list(x) != list(y):
            return False
    return True


def judge_unrolled(net, answer):
    """unrolled_beliefs of head_queries: the beliefs of the unrolled network, its copies named node_t."""
    m = mirror_of(net)
    if m is None or _refusal(answer) or not isinstance(answer, dict):
        return None
    try:
        sync(m, net)
        p = problem(m)
        _whole(p)
        if not p.dynamic or m.algorithm not in EXACT_ALGORITHMS:
            return None
        pe, marginals = p.solve()
        if pe == 0:
            return None
        findings = []
        values = answer["values"]
        for v in p.variables:
            name = v if isinstance(v, str) else v[0] if v[1] == 0 else "%s_%d" % v
            got = values.get(name)
            if got is None:
                findings.append("%s not valid in the unrolled network" % name)
            elif not _close(got, marginals[v], 0):
                findings.append("%s reads %s, the model gives %s" % (name, _fmt(got), _fmt(marginals[v])))
        return verdict(findings)
    except Unjudged as e:
        return _unjudged(e)


# ---- Influence diagrams ----

def _is_diagram(m):
    return any(x.kind in (DECISION, UTILITY, MAU) for x in m.nodes.values())


def _has_utilities(m):
    return any(x.kind in (UTILITY, MAU) for x in m.nodes.values())


def diagram_of(m, handle_order):
    """The mirror's influence diagram in random_diagrams' terms, with its evidence as BruteForce's keywords."""
    nodes = {}
    for n, x in m.nodes.items():
        if x.ttype != CONTEMPORAL:
            raise Unjudged("a dynamic influence diagram")
        if x.kind in CHANCE:
            rows = _rows(x.table, x.k) if x.table is not None else None
            if rows is None:
                raise Unjudged("the table of %s" % n)
            nodes[n] = {"kind": "chance", "states": x.k, "parents": list(x.parents), "table": rows.flatten().tolist()}
        elif x.kind == DECISION:
            nodes[n] = {"kind": "decision", "states": x.k, "parents": list(x.parents), "table": []}
        elif x.kind == UTILITY:
            if x.table is None:
                raise Unjudged("the utilities of %s" % n)
            nodes[n] = {"kind": "utility", "states": 1, "parents": list(x.parents), "table": list(x.table)}
        elif x.kind == MAU:
            if x.table is None:
                raise Unjudged("the weights of %s" % n)
            decisions = [p for p in x.parents if m.nodes[p].kind == DECISION]
            rows = math.prod(m.nodes[d].k for d in decisions)
            nodes[n] = {"kind": "mau", "states": 1, "parents": list(x.parents), "table": list(x.table),
                        "constants": [0.0] * rows, "form": "weights"}
        else:
            raise Unjudged("node %s is of kind %d" % (n, x.kind))
    order, done = [], set()
    while len(order) < len(nodes):
        for n in handle_order:
            if n not in done and all(p in done for p in nodes[n]["parents"]):
                order.append(n)
                done.add(n)
                break
        else:
            raise Unjudged("a cycle")
    diagram = {"nodes": nodes, "order": order, "decisions": [n for n in order if nodes[n]["kind"] == "decision"]}
    evidence, likelihoods, controls = {}, {}, {}
    for n, held in m.evidence.items():
        if held is None or n not in nodes:
            continue
        if held[0] == "control":
            controls[n] = held[1]
        elif held[0] == "likelihoods":
            likelihoods[n] = held[1]
        elif held[0] in ("observed", "number"):
            evidence[n] = _held_outcome(held)
    return diagram, {"evidence": evidence, "likelihoods": likelihoods, "controls": controls}


def _brute_force(m, net):
    diagram, keywords = diagram_of(m, net.get_all_node_ids())
    if math.prod(x["states"] for x in diagram["nodes"].values() if x["kind"] not in ("utility", "mau")) > 1 << 16:
        raise Unjudged("too many configurations for the brute force")
    return diagram, keywords, solved(diagram, **keywords)


def _diagram_update_verdict(m, net, status):
    zero = [n for n, x in m.nodes.items() if x.kind in CHANCE and x.table is not None and _rows(x.table, x.k) is None]
    if zero:
        return verdict(["the update succeeded though a row of %s sums to 0" % zero[0]]) if status == 0 else None
    if not _has_utilities(m):
        return verdict(update_findings(problem(m, decisions_as_chance=True), status, m.algorithm))
    diagram, keywords, bf = _brute_force(m, net)
    possible = bf.probability() > 0
    if status == 0 and not possible:
        return verdict(["the update succeeded though the evidence cannot happen under any alternative"])
    if status == -43 and possible:
        return verdict(["the update refused the evidence as impossible, though some alternatives make it possible"])
    return RIGHT if status in (0, -43) else None


def _diagram_state_findings(m, net, rows, update, update_verdict=False, between_updates=None):
    findings = []
    if between_updates is None:
        between_updates = update is None and not update_verdict
    if not _has_utilities(m):
        p = problem_now(m, net, between_updates, decisions_as_chance=True)
        chance = {n: r for n, r in rows.items() if m.nodes[n].kind in CHANCE}
        if update_verdict and update is not None:
            findings += update_findings(p, update, m.algorithm)
        findings += value_findings(m, p, chance, m.algorithm)
        if update is not None:
            findings += validity_findings(m, p, chance, update, diagram=True)
        return findings
    diagram, keywords, bf = _brute_force(m, net)
    if update_verdict and update is not None:
        v = _diagram_update_verdict(m, net, update)
        if v and v != RIGHT:
            findings.append(v[len("wrong: "):])
    if m.id_algorithm == 1:
        return findings + best_policy_findings(net, diagram, keywords, bf, rows, update)
    must = update == 0
    return findings + diagram_findings(net, diagram, bf, rows, must, m.targets)


def best_policy_findings(net, diagram, keywords, bf, rows, update):
    """The best-policy search: the first decision without evidence reads the indicator of an alternative
    whose expected utility given the evidence is the largest."""
    free = [d for d in diagram["decisions"] if d not in bf.evidence]
    if not free:
        return []
    d = free[0]
    valid, value, _ = rows.get(d, (False, None, False))
    if not valid:
        return ["%s not valid after the best-policy search" % d] if update == 0 else []
    info, table = bf.policy[d]
    known = dict(keywords["evidence"])
    for n, w in keywords["likelihoods"].items():
        if one_hot(w) is not None:
            known[n] = one_hot(w)
    if any(n not in known for n in info):
        return []
    key = tuple(known[n] for n in info)
    values = [table[key + (a,)] for a in range(diagram["nodes"][d]["states"])]
    if all(v is None for v in values):
        return []
    best = max(v for v in values if v is not None)
    allowed = [a for a, v in enumerate(values) if v is not None and v >= best - 1e-9 * max(1.0, abs(best))]
    if value not in ([1.0 if a == b else 0.0 for a in range(len(values))] for b in allowed):
        return ["%s reads %s, the best alternatives are %s (expected utilities %s)" % (d, value, allowed, values)]
    return []


def diagram_findings(net, diagram, bf, rows, must_be_valid, targets=()):
    """Every valid value against backward induction, cell by cell, through the value's indexing parents;
    after an update every value must be valid (with targets, a chance node's only when it is a target)."""
    out = []
    nodes = diagram["nodes"]

    def valid(name):
        return rows.get(name, (False,))[0]

    if must_be_valid:
        for name in diagram["order"]:
            if (not targets or nodes[name]["kind"] != "chance" or name in targets) and not valid(name):
                out.append("%s not valid after the update" % name)

    def agrees(got, expected):
        return expected is None or (got != UNDEFINED and abs(got - expected) <= TOLERANCE * max(1.0, abs(expected)))

    def index(name, cfg, own):
        parents = indexing[name]
        sizes = [nodes[p]["states"] for p in parents]
        own_size = 1 if nodes[name]["kind"] in UTILITY_KINDS else nodes[name]["states"]
        return table_index(sizes + [own_size], [cfg[p] for p in parents] + [own])

    seq = [n for n in sequence(diagram) if n not in bf.evidence]
    indexing = {n: net.get_value_indexing_parent_ids(n) for n in nodes if valid(n)}
    values = {n: rows[n][1] for n in nodes if valid(n)}
    scenario = set()
    for name in indexing:
        scenario.update(indexing[name])
    if not scenario <= set(seq):
        return out + ["values indexed by %s, outside the decisions and what they observe" % sorted(scenario - set(seq))]
    scenario = [n for n in seq if n in scenario]
    possible = {}
    wrong = set()

    def note(name, cfg, own, expected):
        i = index(name, cfg, own)
        if i >= len(values[name]):
            if name not in wrong:
                out.append("%s holds %d cells, fewer than its indexing parents need" % (name, len(values[name])))
                wrong.add(name)
            return None
        possible[(name, i)] = possible.get((name, i), False) or expected is not None
        return values[name][i]

    def check(name, cfg, own, expected, what):
        got = note(name, cfg, own, expected)
        if got is not None and name not in wrong and not agrees(got, expected):
            wrong.add(name)
            out.append("%s %s reads %r, backward induction gives %r" % (name, what, got, expected))

    for dec in diagram["decisions"]:
        if dec in bf.evidence or not valid(dec):
            continue
        info, table = bf.policy[dec]
        if not set(indexing[dec]) <= set(info):
            out.append("%s indexed by %s, beyond what it sees %s" % (dec, indexing[dec], info))
            continue
        for key, expected in table.items():
            check(dec, dict(zip(info + [dec], key)), key[-1], expected, "at %s" % (key,))
    chance = [n for n in bf.names if nodes[n]["kind"] == "chance" and n not in bf.evidence and valid(n)]
    utilities = [u for u in bf.utilities if valid(u)]
    given = [n for n in seq if n in scenario or nodes[n]["kind"] == "decision"]
    for vals in itertools.product(*[range(nodes[n]["states"]) for n in given]):
        cfg = dict(zip(given, vals))
        us, bs = bf.moments(cfg, chance)
        for u in utilities:
            check(u, cfg, 0, us[u], "given %s" % cfg)
        for name in chance:
            if rows[name][2] and bf.probability() == 0:
                continue
            expected = bs[name]
            if name in scenario:
                earlier = given[: given.index(name)]
                expected = bf.moments({k: v for k, v in cfg.items() if k in earlier}, chance)[1][name]
            for o in range(nodes[name]["states"]):
                check(name, cfg, o, expected[o], "outcome %d given %s" % (o, cfg))
    for (name, i), can_happen in possible.items():
        # An outcome forced by evidence that cannot happen is whichever the propagation met first.
        if not can_happen and name not in wrong and values[name][i] != UNDEFINED and not rows[name][2]:
            wrong.add(name)
            out.append("%s cell %d reads %r where no configuration that can happen reaches it" % (name, i, values[name][i]))
    return out


def judge_value_of_information(net, decision, nodes, point_of_view, answer):
    """value_of_information of head_queries in an influence diagram: against the brute force's value of
    observing the nodes before the decision, judged before the point of view (the decision by default),
    cell by cell through the indexing nodes."""
    m = mirror_of(net)
    if m is None or not _is_diagram(m) or not _has_utilities(m) or decision is None:
        return None
    try:
        sync(m, net)
        diagram, keywords, bf = _brute_force(m, net)
        if decision in keywords["evidence"] or decision not in diagram["nodes"]:
            return None
        view = point_of_view or decision
        observed = [n for n in nodes if n in diagram["nodes"]]
        if not observed or view not in sequence(diagram):
            return None
        if _refusal(answer):
            if answer["refused"] == -43 and bf.probability() > 0:
                return verdict(["refused as impossible evidence that some alternatives make possible"])
            return None
        if not isinstance(answer, dict):
            return None
        past, expected = value_of_information(diagram, decision, observed, view, **keywords)
        indexing, values = answer["indexing"], answer["values"]
        if not set(indexing) <= set(past):
            return verdict(["indexed by %s, beyond what comes before the point of view %s" % (indexing, past)])
        sizes = [diagram["nodes"][n]["states"] for n in indexing]
        findings, possible = [], {}
        for key, value in expected.items():
            cfg = dict(zip(past, key))
            index = table_index(sizes + [1], [cfg[n] for n in indexing] + [0])
            if index >= len(values):
                return verdict(["%d values for indexing nodes %s" % (len(values), indexing)])
            got = values[index]
            possible[index] = possible.get(index, False) or value is not None
            if value is not None and (got == UNDEFINED or abs(got - value) > TOLERANCE * max(1.0, abs(value))):
                findings.append("the value given %s is %r, the brute force gives %r" % (cfg, got, value))
        for index, can_happen in possible.items():
            if not can_happen and values[index] != UNDEFINED:
                findings.append("cell %d reads %r where no configuration that can happen reaches it" % (index, values[index]))
        return verdict(findings)
    except Unjudged as e:
        return _unjudged(e)


def judge_sensitivity(net, targets, answer):
    """sensitivity of head_queries in a Bayesian network: for each source s and target t, P(t = 0 | e) as
    the function (a x + b) / (c x + d) of each entry x of s's table (rows divided by their sums) gives
    P(t = 0 | e) at x's present value (entries whose coefficients are not numbers are passed over)."""
    m = mirror_of(net)
    if m is None or not isinstance(answer, dict) or _refusal(answer):
        return None
    findings = []
    try:
        findings += ["readout: " + f for f in sync(m, net)]
        if _is_diagram(m):
            return verdict(findings) if findings else None
        p = problem(m)
        _whole(p)
        if p.dynamic:
            return verdict(findings) if findings else None
        pe, marginals = p.solve()
        if pe == 0:
            return verdict(findings) if findings else None
        for key, found in sorted(answer.items()):
            s, t = key.split("->")
            if not isinstance(found, dict) or "coeff_a" not in found or t not in marginals or s in p.controls:
                continue
            rows = p.families.get(s, (None, None))[1]
            if rows is None:
                continue
            entries = rows.flatten().tolist()
            lists = [found[f] for f in ("coeff_a", "coeff_b", "coeff_c", "coeff_d")]
            if not lists[0]:
                continue
            if any(len(x) != len(entries) for x in lists):
                findings.append("%s: %d coefficients for the %d entries of %s's table" % (key, len(lists[0]), len(entries), s))
                continue
            target = marginals[t][0]
            for i, x in enumerate(entries):
                a, b, c, d = (coeffs[i] for coeffs in lists)
                if not all(isinstance(v, float) and math.isfinite(v) for v in (a, b, c, d)) or c * x + d == 0:
                    continue
                got = (a * x + b) / (c * x + d)
                if abs(got - target) > 1e-7:
                    findings.append("%s: at entry %d (%r) the coefficients give %r, P(%s = 0 | e) is %r"
                                    % (key, i, x, got, t, target))
                    break
        return verdict(findings)
    except Unjudged as e:
        return verdict(findings) if findings else _unjudged(e)


def judge_diagnosis(net, answer):
    """diagnosis of head_queries in a Bayesian network: each fault's probability given the evidence, each
    ranked test's outcome probabilities, and, with one fault listed (the one pursued), that fault's
    probability after each outcome of the test that can happen."""
    m = mirror_of(net)
    if m is None or _refusal(answer) or not isinstance(answer, dict) or "faults" not in answer:
        return None
    findings = []
    try:
        findings += ["readout: " + f for f in sync(m, net)]
        if _is_diagram(m) or m.algorithm not in EXACT_ALGORITHMS:
            return verdict(findings) if findings else None
        p = problem(m)
        _whole(p)
        pe, marginals = p.solve()
        if p.dynamic or pe == 0:
            return verdict(findings) if findings else None

        def name(node):
            return node if isinstance(node, str) else net.get_node_id(node)

        for node, outcome, probability in answer["faults"]:
            exact = marginals[name(node)][outcome]
            if abs(probability - exact) > TOLERANCE:
                findings.append("fault %s = %d has probability %r, the model gives %r" % (name(node), outcome, probability, exact))
        pursued = answer["faults"][0] if len(answer["faults"]) == 1 else None
        for node, _, priors, posteriors in answer["observations"]:
            t = name(node)
            if not _close(priors, marginals[t], 0):
                findings.append("test %s's outcomes have probabilities %s, the model gives %s"
                                % (t, _fmt(priors), _fmt(marginals[t])))
                continue
            if pursued is None or t in p.observed or t in p.controls:
                continue
            f, outcome = name(pursued[0]), pursued[1]
            for k, got in enumerate(posteriors):
                if marginals[t][k] == 0:
                    continue
                observed = dict(p.observed, **{t: k})
                weights = {v: w for v, w in p.weights.items() if v != t}
                after = Problem(p.sizes, p.families, p.controls, observed, weights, p.single - {t}).solve()[1][f]
                if abs(got - after[outcome]) > TOLERANCE:
                    findings.append("fault %s = %d after %s = %d: %r, the model gives %r" % (f, outcome, t, k, got,
                                                                                             after[outcome]))
                    break
        return verdict(findings)
    except Unjudged as e:
        return verdict(findings) if findings else _unjudged(e)
