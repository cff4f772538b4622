"""Test ranking of `DiagNetwork` against brute-force enumeration of small random networks.

Every network has two fault nodes (F1 with three outcomes, two of them faults; F2 with two, one fault),
an auxiliary node with virtual evidence, an unranked observation with evidence and four ranked tests
with costs. The oracle enumerates the full joint distribution and recomputes every measure from it.
"""

import itertools
import math

import numpy as np
import pytest

import zuvozod as z

LOG2_10 = 3.321928094887362
RATIO = 0.3
SINGLE = [z.SingleFaultAlgorithmType.NORM_CROSSENTROPY, z.SingleFaultAlgorithmType.CROSSENTROPY,
          z.SingleFaultAlgorithmType.PROB_CHANGE]
MULTI = list(z.MultiFaultAlgorithmType.__members__.values())


def term(p):
    return -p * math.log10(p) * LOG2_10


def subset_entropy(p, outcomes):
    h = sum(term(p[o]) for o in outcomes if p[o] > 0)
    rest = 1.0 - sum(p[o] for o in outcomes)
    return h + (term(rest) if rest > 0 else 0.0)


class Model:
    """A random network and its oracle: nodes in handle order, each a CPT of shape parents + own."""

    def __init__(self, seed):
        rng = np.random.default_rng(seed)
        self.names = ["F1", "F2", "A", "U", "T1", "T2", "T3", "T4"]
        self.counts = [3, 2, 2, 2] + [int(rng.integers(2, 4)) for _ in range(4)]
        self.parents = [[], [], [0], [1, 2]]
        for i in range(4, 8):
            pool = [0, 1, 2, 3] + list(range(4, i))
            k = int(rng.integers(1, 3))
            self.parents.append(sorted(int(x) for x in rng.choice(pool, size=k, replace=False)))
        # Every fault node reaches some test.
        self.parents[4] = sorted(set(self.parents[4]) | {0})
        self.parents[5] = sorted(set(self.parents[5]) | {1})
        self.cpts = []
        for i, count in enumerate(self.counts):
            shape = [self.counts[p] for p in self.parents[i]] + [count]
            table = rng.uniform(0.05, 1.0, size=shape)
            self.cpts.append(table / table.sum(axis=-1, keepdims=True))
        self.costs = [float(rng.uniform(0.5, 3.0)) for _ in range(4)]
        self.virtual = list(rng.uniform(0.1, 1.0, size=2))
        self.u_evidence = int(rng.integers(0, 2))

    def build(self):
        net = z.Network()
        for i, name in enumerate(self.names):
            h = net.add_node(z.NodeType.CPT, name)
            assert h == i
            for k in range(2, self.counts[i]):
                net.add_outcome(h, f"s{k}")
            for p in self.parents[i]:
                net.add_arc(p, h)
            net.set_node_definition(h, [float(x) for x in self.cpts[i].ravel()])
        net.set_node_diag_type(0, z.NodeDiagType.FAULT)
        net.set_fault_outcome(0, 1, True)
        net.set_fault_outcome(0, 2, True)
        net.set_node_diag_type(1, z.NodeDiagType.FAULT)
        net.set_fault_outcome(1, 1, True)
        net.set_node_diag_type(3, z.NodeDiagType.OBSERVATION)
        for t in range(4, 8):
            net.set_node_diag_type(t, z.NodeDiagType.OBSERVATION)
            net.set_ranked(t, True)
            net.set_node_cost(t, [self.costs[t - 4]])
        net.set_virtual_evidence(2, self.virtual)
        net.set_evidence(3, self.u_evidence)
        return net

    def joint(self, evidence):
        """Normalised joint over all nodes under the fixed evidence plus `evidence` (node -> outcome)."""
        shape = self.counts
        j = np.ones(shape)
        for i in range(len(shape)):
            axes = self.parents[i] + [i]
            view = self.cpts[i]
            expand = [1] * len(shape)
            for a, n in zip(axes, view.shape):
                expand[a] = n
            # Parents are listed in ascending handle order, as the axes of the joint.
            j = j * view.reshape(expand)
        lik = np.array(self.virtual)
        expand = [1] * len(shape)
        expand[2] = 2
        j = j * lik.reshape(expand)
        fixed = {3: self.u_evidence}
        fixed.update(evidence)
        for node, outcome in fixed.items():
            mask = np.zeros(shape[node])
            mask[outcome] = 1.0
            expand = [1] * len(shape)
            expand[node] = shape[node]
            j = j * mask.reshape(expand)
        total = j.sum()
        return j / total if total > 0 else j

    @staticmethod
    def marginal(j, node):
        axes = tuple(a for a in range(j.ndim) if a != node)
        return j.sum(axis=axes)

    @staticmethod
    def pair(j):
        axes = tuple(range(2, j.ndim))
        return j.sum(axis=axes)


FAULTS = [(0, 1), (0, 2), (1, 1)]


def distance(code, x, y):
    c = len(x)
    if code == 257:
        m = 0.0
        for a, b in zip(x, y):
            if abs(m) < abs(b - a):
                m = b - a
        return m
    nx, ny = math.sqrt(sum(a * a for a in x)), math.sqrt(sum(b * b for b in y))
    l2 = math.sqrt(0.5 * sum((a / nx - b / ny) ** 2 for a, b in zip(x, y)))
    city = sum(abs(a - b) for a, b in zip(x, y)) / c
    if code == 258:
        return l2
    if code == 259:
        return 1 - sum(a * b for a, b in zip(x, y)) / math.sqrt(sum(b * b for b in y) * sum(a * a for a in x))
    if code == 260:
        return city
    return 0.5 * (l2 + city)


def marginal_measure(code, p):
    c = len(p)
    if code & 64:
        return 4 * sum((x - 0.5) ** 2 for x in p) / c - 1
    a = 1 - 1 / c
    s = sum(((x - a) if x <= a else (x - a) * (c - 1)) ** 2 for x in p)
    return s / (a * a * c) - 1


def mode_of(code):
    return 0 if code & 8 else 1 if code & 16 else 2 if code & 32 else 0


def hits_ok(config, groups, mode):
    hits = sum(1 for (node, outs), o in zip(groups, config) if o in outs)
    return hits >= 1 if mode == 0 else hits == 1 if mode == 1 else hits == len(groups)


def groups_of(pursued):
    groups = {}
    for f in pursued:
        node, outcome = FAULTS[f]
        groups.setdefault(node, []).append(outcome)
    return sorted(groups.items())


def presence_entropy(model, j, pursued, mode, dependent):
    groups = groups_of(pursued)
    pair = Model.pair(j)
    marg = [Model.marginal(j, 0), Model.marginal(j, 1)]
    total, h = 0.0, 0.0
    for config in itertools.product(*[range(model.counts[n]) for n, _ in groups]):
        if not hits_ok(config, groups, mode):
            continue
        if dependent:
            full = [0, 0]
            for (n, _), o in zip(groups, config):
                full[n] = o
            b = pair[full[0], full[1]]
        else:
            b = 1.0
            for (n, _), o in zip(groups, config):
                b *= marg[n][o]
        total += b
        if 0 < b < 1:
            h += term(b)
    rest = 1 - total
    return h + (term(rest) if 0 < rest < 1 else 0.0)


def pursued_probs(j, pursued):
    return [Model.marginal(j, FAULTS[f][0])[FAULTS[f][1]] for f in pursued]


def expected_test(model, evidence, pursued, code, test):
    """(measure, entropy field, priors, posteriors) of one unperformed test."""
    j = model.joint(evidence)
    t_probs = Model.marginal(j, test)
    n = model.counts[test]
    after = [model.joint({**evidence, test: k}) for k in range(n)]
    nodes = {FAULTS[f][0] for f in pursued}
    if len(pursued) == 1 or len(nodes) == 1:
        node = FAULTS[pursued[0]][0]
        outcomes = [FAULTS[f][1] for f in pursued]
        if len(pursued) > 1:
            code = 512
        p = Model.marginal(j, node)
        h0 = subset_entropy(p, outcomes)
        qs = [Model.marginal(a, node) for a in after]
        posteriors = [q[o] for q in qs for o in outcomes]
        if code == 2048:
            m = 0.0
            for q in qs:
                for o in outcomes:
                    if abs(m) < abs(q[o] - p[o]):
                        m = q[o] - p[o]
            return m, -1.0, t_probs, posteriors
        e = sum(subset_entropy(q, outcomes) * t for q, t in zip(qs, t_probs))
        measure = abs(e - h0) if code == 1024 else (abs(h0 - e) / h0 if h0 else 0.0)
        return measure, measure, t_probs, posteriors
    if code & 256:
        x = pursued_probs(j, pursued)
        ys = [pursued_probs(a, pursued) for a in after]
        m = 0.0
        for y in ys:
            d = distance(code, x, y)
            if abs(m) < abs(d):
                m = d
        return m, -1.0, t_probs, [v for y in ys for v in y]
    if code & 1:
        m0 = marginal_measure(code, pursued_probs(j, pursued))
        e = sum(t * marginal_measure(code, pursued_probs(a, pursued)) for a, t in zip(after, t_probs))
    else:
        dependent = bool(code & 4)
        m0 = presence_entropy(model, j, pursued, mode_of(code), dependent)
        e = sum(t * presence_entropy(model, a, pursued, mode_of(code), dependent) for a, t in zip(after, t_probs))
    return abs(m0 - e), -1.0, None, None


def past_value(model, evidence, pursued, code, node):
    with_e = model.joint(evidence)
    without = model.joint({k: v for k, v in evidence.items() if k != node})
    nodes = {FAULTS[f][0] for f in pursued}
    if len(pursued) == 1 or len(nodes) == 1:
        fnode = FAULTS[pursued[0]][0]
        outcomes = [FAULTS[f][1] for f in pursued]
        if len(pursued) > 1:
            code = 512
        p, q = Model.marginal(with_e, fnode), Model.marginal(without, fnode)
        if code == 2048:
            m = 0.0
            for o in outcomes:
                if abs(m) < abs(q[o] - p[o]):
                    m = q[o] - p[o]
            return m
        h0 = subset_entropy(p, outcomes)
        v = abs(subset_entropy(q, outcomes) - h0)
        return (v / h0 if h0 else 0.0) if code == 512 else v
    if code & 256:
        return distance(code, pursued_probs(with_e, pursued), pursued_probs(without, pursued))
    if code & 1:
        return abs(marginal_measure(code, pursued_probs(with_e, pursued)) -
                   marginal_measure(code, pursued_probs(without, pursued)))
    dependent = bool(code & 4)
    return abs(presence_entropy(model, with_e, pursued, mode_of(code), dependent) -
               presence_entropy(model, without, pursued, mode_of(code), dependent))


def check_results(model, results, evidence, pursued, code):
    tests = [t for t in range(4, 8) if t not in evidence]
    assert sorted(o.node for o in results.observations) == tests
    gains = [abs(o.info_gain) for o in results.observations]
    assert gains == sorted(gains, reverse=True)
    for o in results.observations:
        measure, entropy, priors, posteriors = expected_test(model, evidence, pursued, code, o.node)
        cost = model.costs[o.node - 4]
        gain = measure - RATIO * cost
        assert o.cost == pytest.approx(cost, rel=1e-12)
        assert o.info_gain == pytest.approx(gain, rel=1e-9, abs=1e-12)
        assert o.measure == pytest.approx(entropy if entropy >= 0 else gain, rel=1e-9, abs=1e-12)
        if priors is None:
            assert o.observation_priors == [] and o.fault_posteriors == []
        else:
            assert o.observation_priors == pytest.approx(list(priors), rel=1e-9, abs=1e-12)
            assert o.fault_posteriors == pytest.approx(list(posteriors), rel=1e-9, abs=1e-12)
    j = model.joint(evidence)
    probs = [f.probability for f in results.faults]
    assert sorted(f.index for f in results.faults) == [0, 1, 2]
    for f in results.faults:
        assert (f.node, f.outcome) == FAULTS[f.index]
        assert f.probability == pytest.approx(Model.marginal(j, f.node)[f.outcome], rel=1e-9)
        assert f.is_pursued == (f.index in pursued)
    assert probs == sorted(probs, reverse=True)


def select(diag, pursued, code):
    diag.set_pursued_faults(pursued)
    if code in (512, 1024, 2048):
        diag.set_single_fault_algorithm(z.SingleFaultAlgorithmType(code))
    else:
        diag.set_multi_fault_algorithm(z.MultiFaultAlgorithmType(code))


def cases():
    for code in SINGLE:
        for fault in range(3):
            yield [fault], int(code)
    yield [0, 1], 2048  # several outcomes of one node rank as 512
    for code in MULTI:
        yield [0, 2], int(code)
        yield [0, 1, 2], int(code)


@pytest.mark.parametrize("seed", [3, 17, 2024])
def test_every_code_matches_brute_force(seed):
    model = Model(seed)
    net = model.build()
    diag = z.DiagNetwork(net)
    diag.set_entropy_cost_ratio(RATIO)
    for pursued, code in cases():
        select(diag, pursued, code)
        results = diag.update()
        check_results(model, results, {}, pursued, code)
        assert results.past_observations is None


@pytest.mark.parametrize("seed", [5, 99])
def test_past_observations_hold_the_change_withdrawn(seed):
    model = Model(seed)
    net = model.build()
    diag = z.DiagNetwork(net)
    diag.set_entropy_cost_ratio(RATIO)
    diag.set_past_observations_measure_enabled(True)
    diag.instantiate_observation(4, 1)
    diag.instantiate_observation(6, 0)
    evidence = {4: 1, 6: 0}
    for pursued, code in cases():
        select(diag, pursued, code)
        results = diag.update()
        check_results(model, results, evidence, pursued, code)
        past = {o.node: o for o in results.past_observations}
        assert sorted(past) == [4, 6]
        for node, o in past.items():
            value = past_value(model, evidence, pursued, code, node)
            assert o.info_gain == pytest.approx(value, rel=1e-9, abs=1e-12)
            assert o.measure == pytest.approx(value, rel=1e-9, abs=1e-12)
            assert o.cost == 0.0 and o.observation_priors == [] and o.fault_posteriors == []
