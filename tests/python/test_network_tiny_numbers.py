"""Tiny but positive numbers: subnormal entries of rows, subnormal likelihoods, both, and rows of huge
numbers whose division leaves subnormal entries. Every algorithm's beliefs and P(e) are checked against
enumeration in exact rational arithmetic over the same doubles: exact algorithms agree to rounding,
samplers to their sampling error or refuse with TOLVAException; no result is ever inf or NaN."""

import itertools
import math
from fractions import Fraction

import pytest

import exact_enumeration
import zuvozod as z
from test_network_algorithms import SAMPLERS, build

A = z.BayesianAlgorithmType
EXACT = [A.LAURITZEN, A(10), A(11), A(12)]
POLYTREE_EXACT = [A.PEARL, A.LBP]
TINY = 2.0 ** -1074


def stored_likelihoods(values):
    """Likelihoods as a node keeps them: divided by their sum unless it lies within 5e-6 of 1, or as
    given where the division by the sum would take a positive entry below the smallest normal double."""
    exact = [Fraction(v) for v in values]
    total = sum(exact)
    if abs(total - 1) <= Fraction(5, 10 ** 6):
        return exact
    if any(v > 0 and v / total < Fraction(2.0 ** -1022) for v in exact):
        return exact
    return [v / total for v in exact]


def enumerate_exact(nodes, evidence, likelihoods):
    """Posterior of every node (floats), P(e) and P(most probable configuration | e), over every
    configuration, in fractions. The likelihoods are the doubles the nodes hold. ZeroDivisionError when
    no configuration has positive weight."""
    posterior, total, best = exact_enumeration.enumerate_exact(nodes, evidence, likelihoods)
    if posterior is None:
        raise ZeroDivisionError("the evidence has probability 0")
    return {h: [float(m) for m in posterior[h]] for h in posterior}, total, best


def make(nodes, evidence, likelihoods, algorithm):
    net = build(nodes)
    for h, s in evidence.items():
        net.set_evidence(h, s)
    for h, v in likelihoods.items():
        net.set_virtual_evidence(h, v)
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(40000)
    net.set_rand_seed(11)
    # Loopy propagation is exact on a polytree once messages have crossed it.
    net.set_epis_params(z.EPISParams(len(nodes) + 2, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
    return net


def node(id, k, parents, table):
    return {"id": id, "k": k, "parents": parents, "table": table}


# (name, nodes, evidence, likelihoods, singly connected)
CASES = [
    # The row: A = 1 is equally unlikely under both states of B, so B keeps its prior.
    ("subnormal column", [node("B", 2, [], [0.3, 0.7]), node("A", 2, ["B"], [1.0, 1e-320, 1.0, 1e-320])],
     {"A": 1}, {}, True),
    ("uneven subnormal column", [node("B", 2, [], [0.3, 0.7]), node("A", 2, ["B"], [1.0, 1e-320, 1.0, 3e-320])],
     {"A": 1}, {}, True),
    ("subnormal column below a chain",
     [node("C", 2, [], [0.6, 0.4]), node("B", 3, ["C"], [0.2, 0.3, 0.5, 0.7, 0.2, 0.1]),
      node("A", 2, ["B"], [1.0, 2e-318, 1.0, 5e-320, 1.0, 7e-319])], {"A": 1}, {}, True),
    # A certain outcome weighed by a subnormal likelihood; the other outcome is impossible.
    ("certain outcome, subnormal likelihood", [node("X", 2, [], [1.0, 0.0]), node("Y", 2, ["X"], [0.9, 0.1, 0.2, 0.8])],
     {}, {"X": [1e-310, 1.0]}, True),
    ("likelihoods zero and subnormal", [node("X", 2, [], [0.4, 0.6]), node("Y", 2, ["X"], [0.9, 0.1, 0.2, 0.8])],
     {}, {"X": [0.0, 1e-320]}, True),
    ("two subnormal likelihoods", [node("X", 2, [], [0.4, 0.6]), node("Y", 2, ["X"], [0.9, 0.1, 0.2, 0.8])],
     {}, {"X": [1e-320, 1e-320]}, True),
    ("likelihoods of order 1e-312", [node("X", 2, [], [0.3, 0.7]), node("Y", 2, ["X"], [0.9, 0.1, 0.2, 0.8])],
     {}, {"X": [1.5556e-312, 1e-312]}, True),
    # A likelihood whose share of the sum lies below the smallest double: the likelihoods keep their
    # ratios, so its outcome stays possible (certain, as nothing else is).
    ("likelihood whose share is no double", [node("B", 3, [], [1.0, 0.0, 0.0])], {}, {"B": [5e-324, 1.0, 1.0]}, True),
    # A likelihood whose share of the sum is subnormal beside a prior that makes its ratio count: kept
    # as given, with every digit of the ratio (divided, (0.3, 1e-323) would be (1, 3.5e-323), 4% off).
    ("subnormal share of a likelihood beside a tiny prior", [node("X", 2, [], [1e-321, 1.0])], {},
     {"X": [0.3, 1e-323]}, True),
    ("likelihood whose share is no double, tiny priors", [node("B", 3, [], [1.0, 1e-300, 1e-300])], {},
     {"B": [5e-324, 1.0, 1.0]}, True),
    # Both: a subnormal entry of a row meets a subnormal likelihood and a subnormal column.
    ("subnormal row, column and likelihood",
     [node("B", 3, [], [0.25, 0.75, 3e-320]), node("A", 2, ["B"], [0.5, 0.5, 1.0, 2e-320, 0.3, 0.7])],
     {"A": 1}, {"B": [2e-320, 1e-300, 0.7]}, True),
    ("subnormal prior explained by evidence",
     [node("B", 2, [], [1.0, 3e-320]), node("A", 2, ["B"], [1.0, 2e-320, 0.0, 1.0])], {"A": 1}, {}, True),
    # Huge entries: dividing the row leaves a subnormal entry behind.
    ("huge row", [node("R", 2, [], [1e308, 1.0]), node("E", 2, ["R"], [1.0, 1e-300, 0.5, 0.5])], {"E": 1}, {}, True),
    ("huge row with a subnormal likelihood",
     [node("R", 2, [], [1e308, 3.0]), node("E", 2, ["R"], [0.6, 0.4, 0.5, 0.5])], {}, {"R": [1e-310, 1.0]}, True),
    # Many small columns on one node: P(e) is far below the smallest double, the beliefs are not.
    ("many small columns",
     [node("B", 2, [], [0.5, 0.5])] + [node(f"C{i}", 2, ["B"], [1.0, 1e-60, 1.0, 3e-60]) for i in range(6)],
     {f"C{i}": 1 for i in range(6)}, {}, True),
    # Not singly connected: a diamond whose sink is observed at a subnormal column.
    ("diamond", [node("A", 2, [], [0.3, 0.7]), node("B", 2, ["A"], [0.6, 0.4, 0.1, 0.9]),
                 node("C", 2, ["A"], [0.2, 0.8, 0.5, 0.5]),
                 node("D", 2, ["B", "C"], [1.0, 1e-320, 1.0, 4e-320, 1.0, 2e-319, 1.0, 1e-321])],
     {"D": 1}, {"A": [1e-315, 1.0]}, False),
    # Its root observed: B and C lose their parents, and an update for one of them sums the other into D.
    ("diamond with an observed root", [node("A", 2, [], [0.3, 0.7]), node("B", 2, ["A"], [0.6, 0.4, 0.1, 0.9]),
                                       node("C", 2, ["A"], [0.2, 0.8, 0.5, 0.5]),
                                       node("D", 2, ["B", "C"], [1.0, 1e-320, 1.0, 4e-320, 1.0, 2e-319, 1.0, 1e-321])],
     {"A": 1, "D": 1}, {}, False),
]


def held_likelihoods(nodes, evidence, likelihoods):
    """The likelihoods the nodes hold: each the double nearest to its exact share of the sum (or the
    given double, when the sum lies within 5e-6 of 1)."""
    net = make(nodes, evidence, likelihoods, A.LAURITZEN)
    held = {h: net.get_virtual_evidence(h) for h in likelihoods}
    for h, v in likelihoods.items():
        for got, exact in zip(held[h], stored_likelihoods(v)):
            assert abs(Fraction(got) - exact) <= max(exact * Fraction(1, 2 ** 52), Fraction(TINY) / 2)
    return held


def check_finite(values):
    for v in values:
        assert math.isfinite(v), values


def solved(case):
    """The case's nodes, evidence and likelihoods, and what enumeration over the doubles the nodes hold
    gives: (beliefs, P(e), P(most probable configuration | e))."""
    name, nodes, evidence, likelihoods, polytree = case
    held = held_likelihoods(nodes, evidence, likelihoods)
    return nodes, evidence, likelihoods, enumerate_exact(nodes, evidence, held)


def refused_below_the_doubles(pe, call):
    """Whether P(e) lies below the smallest double; if so, the call must be refused, as it is here."""
    if pe >= Fraction(TINY) / 2:
        return False
    with pytest.raises(z.TOLVAException) as info:
        call()
    assert info.value.error_code == -42
    assert "is below the smallest positive double" in str(info.value)
    return True


def check_nearest_double(got, pe):
    """P(e) to relative precision where doubles have it, to the spacing of subnormal doubles below that."""
    assert math.isfinite(got)
    assert abs(Fraction(got) - pe) <= max(pe * Fraction(1, 10 ** 12), Fraction(TINY) * 2), (got, float(pe))


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_exact_algorithms_agree_with_enumeration(case):
    nodes, evidence, likelihoods, (truth, pe, explained) = solved(case)
    polytree = case[4]
    algorithms = EXACT + (POLYTREE_EXACT if polytree else [])
    for algorithm in algorithms:
        # With one target the update first sums parentless nodes into their children: the small
        # entries of an observed child must not lose their digits there.
        for target in [None] + [n["id"] for n in nodes]:
            net = make(nodes, evidence, likelihoods, algorithm)
            if target is not None:
                net.set_target(target, True)
            net.update_beliefs()
            for h, expected in truth.items():
                if target is not None and h != target:
                    continue
                got = net.get_node_value(h)
                check_finite(got)
                assert got == pytest.approx(expected, abs=1e-12), (algorithm, target, h)


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_probability_of_evidence_is_the_nearest_double_or_refused(case):
    nodes, evidence, likelihoods, (truth, pe, explained) = solved(case)
    net = make(nodes, evidence, likelihoods, A.LAURITZEN)
    if not refused_below_the_doubles(pe, net.prob_evidence):
        check_nearest_double(net.prob_evidence(), pe)


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_samplers_agree_with_enumeration_or_refuse(case, algorithm):
    nodes, evidence, likelihoods, (truth, pe, explained) = solved(case)
    net = make(nodes, evidence, likelihoods, algorithm)
    try:
        net.update_beliefs()
    except z.TOLVAException as e:
        assert e.error_code == -5
        assert "No useful samples" in str(e)
        return
    for h, expected in truth.items():
        got = net.get_node_value(h)
        check_finite(got)
        assert got == pytest.approx(expected, abs=0.03), (h, got, expected)


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_most_probable_explanation_agrees_with_enumeration(case):
    nodes, evidence, likelihoods, (truth, pe, explained) = solved(case)
    net = make(nodes, evidence, likelihoods, A.LAURITZEN)
    # When its P(e) is no double, the explanation is refused with it.
    if refused_below_the_doubles(pe, net.most_probable_explanation):
        return
    result = net.most_probable_explanation()
    assert result.prob_m1e == pytest.approx(float(explained), rel=1e-9)
    check_nearest_double(result.prob_e, pe)
    # The configuration given is one of the most probable ones.
    ids = [n["id"] for n in nodes]
    chosen = dict(evidence, **{ids[h]: s for h, s in zip(result.mpe_nodes, result.mpe_states)})
    assert sorted(chosen) == sorted(ids)
    held = held_likelihoods(nodes, evidence, likelihoods)
    assert enumerate_exact(nodes, chosen, held)[1] == explained * pe


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_every_possible_outcome_can_be_observed(case):
    """An outcome made unlikely only by a tiny entry is still possible: observing it is accepted, not
    taken for a conflict with what the rows force, and the beliefs then agree with enumeration."""
    name, nodes, evidence, likelihoods, polytree = case
    held = held_likelihoods(nodes, evidence, likelihoods)
    for n in nodes:
        h = n["id"]
        if h in evidence:
            continue
        for state in range(n["k"]):
            more = dict(evidence, **{h: state})
            if not enumerable(nodes, more, held):
                continue
            truth, pe, explained = enumerate_exact(nodes, more, held)
            net = make(nodes, evidence, likelihoods, A.LAURITZEN)
            net.set_evidence(h, state)
            if pe < Fraction(TINY) / 2:
                continue  # possible, but its beliefs need a P(e) no double holds; the refusal is tested above
            net.update_beliefs()
            for other, expected in truth.items():
                assert net.get_node_value(other) == pytest.approx(expected, abs=1e-12), (h, state, other)


def enumerable(nodes, evidence, likelihoods):
    """Whether the evidence has a configuration of positive weight."""
    try:
        enumerate_exact(nodes, evidence, likelihoods)
        return True
    except ZeroDivisionError:
        return False


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_annealed_map_agrees_with_enumeration(case):
    name, nodes, evidence, likelihoods, polytree = case
    held = held_likelihoods(nodes, evidence, likelihoods)
    truth, pe, explained = enumerate_exact(nodes, evidence, held)
    free = [n["id"] for n in nodes if n["id"] not in evidence]
    scores = {}
    for states in itertools.product(*(range(n["k"]) for n in nodes if n["id"] in free)):
        more = dict(evidence, **dict(zip(free, states)))
        if enumerable(nodes, more, held):
            scores[states] = enumerate_exact(nodes, more, held)[1]
    net = make(nodes, evidence, likelihoods, A.LAURITZEN)
    if refused_below_the_doubles(pe, lambda: net.annealed_map(free)):
        return
    result = net.annealed_map(free)
    assert math.isfinite(result.prob_m1e)
    check_nearest_double(result.prob_e, pe)
    best = max(scores.values())
    assert scores[tuple(result.map_states)] == best
    assert result.prob_m1e == pytest.approx(float(best / pe), rel=1e-9)
