"""An outcome is certain only when every other outcome is impossible. A row (1e-17, 1.0) sums to 1.0 in
doubles, so its entry 1.0 sits beside a possible outcome, which evidence further down can make as likely
as the other. Checked against enumeration in exact rational arithmetic: the cases that showed it, then
seeded tables of random networks whose rows mix 1.0 with leaks from 1e-12 down to 5e-324."""

import functools
from fractions import Fraction

import pytest

import zuvozod as z
from leaky_networks import (A, TINY, close, forced_family, held_likelihoods, leaky_network, make, node,
                            product_network, singly_connected, solve)
from test_network_algorithms import SAMPLERS

JOIN_TREES = [A.LAURITZEN, A(10), A(11), A(12)]
NO_USEFUL_SAMPLES = "No useful samples have been generated for some of nodes."
MESSAGE_PASSING = [A.PEARL, A.LBP]  # exact on singly connected networks


def leak(eps, row=None, controlled=False):
    """R -> A -> C: R = 0 leaves A the row (eps, 1); A = 1 leaves C = 0 the likelihood eps. With C = 0
    observed both outcomes of A weigh eps: A = (1/2, 1/2) but for terms of order eps."""
    nodes = [node("R", 2, [], [0.5, 0.5]), node("A", 2, ["R"], (row or [eps, 1.0]) + [0.5, 0.5]),
             node("C", 2, ["A"], [1.0, 0.0, eps, 1.0])]
    return (nodes, {"C": 0} if controlled else {"R": 0, "C": 0}, {}, {"R": 0} if controlled else {})


def subnormal(t):
    """A -> B -> C with t on every unlikely cell, C = 1 observed: A = (1/3, 2/3)."""
    return ([node("A", 2, [], [t, 1.0]), node("B", 2, ["A"], [1.0, t, t, 1.0]),
             node("C", 2, ["B"], [t, 1.0, 1.0, t])], {"C": 1}, {}, {})


CASES = {
    **{f"row ({eps:g}, 1)": leak(eps) for eps in (1e-12, 1e-16, 1e-17, 1e-20, 1e-300)},
    "row (2e-17, 2)": leak(1e-17, [2e-17, 2.0]),
    "R controlled": leak(1e-17, controlled=True),
    "t = 5e-324": subnormal(5e-324),
    "t = 1e-323": subnormal(1e-323),
    # A = 0 observed leaves B the row (2.5e-300, 1e-323) divided by its sum; a likelihood 1.5e-323 on
    # B = 0 makes B = 1 the likely outcome: B = (3.75e-300, 1).
    "likelihood": ([node("A", 2, [], [0.395, 2.5e-310]), node("B", 2, ["A"], [2.5e-300, 1e-323, 0.0, 0.0803])],
                   {"A": 0}, {"B": [1.5e-323, 1.0]}, {}),
}
EXPECTED = {name: ("A", [0.5, 0.5]) for name in CASES}
EXPECTED.update({"t = 5e-324": ("A", [1 / 3, 2 / 3]), "t = 1e-323": ("A", [1 / 3, 2 / 3]),
                 "likelihood": ("B", [3.75e-300, 1.0])})


FAMILIES = {"leaky": leaky_network, "product": product_network, "forced": forced_family}


@functools.lru_cache(maxsize=None)
def solved(kind, key):
    """(case, likelihoods as held, solution); the solution is the status of the refusal when the
    network refuses the evidence itself (impossible or conflicting with what other evidence forces)."""
    case = CASES[key] if kind == "case" else FAMILIES[kind](key)
    nodes, evidence, likelihoods, controls = case
    try:
        held = held_likelihoods(*case)
    except z.TOLVAException as e:
        assert e.error_code in (-2, -26), (kind, key)
        return case, None, e.error_code
    return case, held, solve(nodes, evidence, held, controls)


def check_beliefs(net, truth, where):
    for h, exact in truth.items():
        got = net.get_node_value(h)
        assert all(close(g, e) for g, e in zip(got, exact)), (where, h, got, [float(e) for e in exact])


@pytest.mark.parametrize("name", CASES)
def test_the_cases_against_enumeration_and_their_closed_forms(name):
    case, held, (truth, pe, explained) = solved("case", name)
    h, expected = EXPECTED[name]
    assert [float(x) for x in truth[h]] == pytest.approx(expected, rel=1e-9)
    for algorithm in JOIN_TREES + MESSAGE_PASSING:
        net = make(*case, algorithm)
        net.update_beliefs()
        check_beliefs(net, truth, algorithm)
    result = make(*case, A.LAURITZEN).most_probable_explanation()
    assert result.prob_m1e == pytest.approx(float(explained), rel=1e-9)


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_the_cases_sampled_or_refused(name, algorithm):
    """A draw of 53 random bits never reaches an outcome below 2^-53: such a case is refused, or its
    posterior found through the importance function, never the beliefs of a forced outcome. An
    outcome of 1e-12 is drawable but too rare for the sample count, which is another matter."""
    if name == "row (1e-12, 1)":
        return
    case, held, (truth, pe, explained) = solved("case", name)
    net = make(*case, algorithm)
    try:
        net.update_beliefs()
    except z.TOLVAException as e:
        assert e.error_code == -5
        return
    for h, exact in truth.items():
        assert net.get_node_value(h) == pytest.approx([float(x) for x in exact], abs=0.03), h


def test_expected_family_counts_weigh_both_outcomes():
    (nodes, evidence, likelihoods, controls), held, _ = solved("case", "row (1e-17, 1)")
    net = make(nodes, evidence, likelihoods, controls, A.LAURITZEN)
    # R, then A's family (R, A), then C's (A, C).
    assert net.distributed_helper_em() == pytest.approx([1, 0, 0.5, 0.5, 0, 0, 0.5, 0, 0.5, 0], abs=1e-12)


def test_expected_family_counts_of_a_family_whose_joint_is_subnormal():
    """R controlled at 1, A | R = 1 = (2.5e-310, 1), C | A = (1, 0 | 7.5e-310, 1), C observed at 0: the
    family joints sum to 1e-309, whose reciprocal is no double, and A is 0 with odds 1 : 3."""
    nodes = [node("R", 2, [], [0.5, 0.5]), node("A", 2, ["R"], [0.5, 0.5, 2.5e-310, 1.0]),
             node("C", 2, ["A"], [1.0, 0.0, 7.5e-310, 1.0])]
    net = make(nodes, {"C": 0}, {}, {"R": 1}, A.LAURITZEN)
    assert net.distributed_helper_em() == pytest.approx([0, 1, 0, 0, 0.25, 0.75, 0.25, 0, 0.75, 0], abs=1e-12)


LEAKY_SEEDS = range(400)
# Networks whose posterior rests on products of several leaks (from 1e-120 down): most of them leave
# the range of doubles inside a join tree.
PRODUCT_SEEDS = range(150)
RANDOM_CASES = [("leaky", seed) for seed in LEAKY_SEEDS] + [("product", seed) for seed in PRODUCT_SEEDS]


@pytest.mark.parametrize("algorithm", JOIN_TREES + MESSAGE_PASSING)
def test_exact_algorithms_on_leaky_networks(algorithm):
    """To 1e-9 relative, whatever range the products of the network's entries span; evidence is refused
    with -43 exactly when it is impossible."""
    failures = []
    checked = {"leaky": 0, "product": 0}
    for kind, seed in RANDOM_CASES:
        case, held, result = solved(kind, seed)
        nodes = case[0]
        if held is None or algorithm in MESSAGE_PASSING and not singly_connected(nodes):
            continue
        net = make(*case, algorithm)
        try:
            net.update_beliefs()
        except z.TOLVAException as e:
            if result is None and e.error_code == -43:
                continue
            failures.append((kind, seed, e.error_code))
            continue
        if result is None:
            failures.append((kind, seed, "impossible evidence answered"))
            continue
        checked[kind] += 1
        try:
            check_beliefs(net, result[0], (kind, seed))
        except AssertionError as e:
            failures.append(str(e))
    assert not failures, failures
    assert checked["leaky"] > len(LEAKY_SEEDS) / 4
    assert checked["product"] > len(PRODUCT_SEEDS) / 4


def nearest_double_or_refused(call, pe, probability=lambda result: result):
    """Calls call: refused with -42 when P(e) lies below the smallest double (None is returned), else
    its result, whose probability of evidence must be P(e) to relative precision where doubles have it
    and to the spacing of subnormal doubles below that."""
    if pe < TINY / 2:
        with pytest.raises(z.TOLVAException) as info:
            call()
        assert info.value.error_code == -42
        return None
    result = call()
    assert abs(Fraction(probability(result)) - pe) <= max(pe * Fraction(1, 10 ** 12), TINY * 2)
    return result


def test_explanation_and_probability_of_evidence_on_leaky_networks():
    checked = refused = 0
    for kind, seed in RANDOM_CASES:
        case, held, result = solved(kind, seed)
        nodes, evidence, likelihoods, controls = case
        if held is None or result is None:
            continue
        truth, pe, explained = result
        net = make(*case, A.LAURITZEN)
        nearest_double_or_refused(net.prob_evidence, pe)
        found = nearest_double_or_refused(net.most_probable_explanation, pe, lambda r: r.prob_e)
        if found is None:
            refused += 1
            continue
        checked += 1
        assert found.prob_m1e == pytest.approx(float(explained), rel=1e-9), (kind, seed)
        # The configuration given is one of the most probable, to the rounding of its probability.
        ids = [x["id"] for x in nodes]
        chosen = dict(evidence, **{ids[h]: s for h, s in zip(found.mpe_nodes, found.mpe_states)})
        chosen = {h: s for h, s in chosen.items() if h not in controls}
        weight = solve(nodes, chosen, held, controls)
        assert weight is not None and weight[1] >= explained * pe * (1 - Fraction(1, 10 ** 9)), (kind, seed)
    assert checked > len(LEAKY_SEEDS) / 2
    assert refused > len(PRODUCT_SEEDS) / 4


FORCED_SEEDS = range(60)


@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_samplers_on_networks_where_an_entry_of_one_stands_beside_a_leak(algorithm):
    """Every network here has an outcome below 2^-53 on which the posterior rests; a sampler finds the
    posterior within its sampling error or refuses with -5 (or -43 for evidence it finds impossible)."""
    for seed in FORCED_SEEDS:
        case, held, result = solved("forced", seed)
        truth, pe, explained = result
        assert 0.05 < truth["A"][0] < 0.95, seed
        net = make(*case, algorithm)
        try:
            net.update_beliefs()
        except z.TOLVAException as e:
            assert e.error_code in (-5, -43), seed
            continue
        for h, exact in truth.items():
            assert net.get_node_value(h) == pytest.approx([float(x) for x in exact], abs=0.03), (seed, h)


@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_samplers_on_networks_whose_evidence_rests_on_products_of_leaks(algorithm):
    """The evidence is possible, so a sampler finds the posterior within its sampling error or refuses
    with -5, never -43."""
    for seed in PRODUCT_SEEDS[:60]:
        case, held, result = solved("product", seed)
        if held is None or result is None:
            continue
        truth, pe, explained = result
        net = make(*case, algorithm)
        try:
            net.update_beliefs()
        except z.TOLVAException as e:
            assert e.error_code == -5, (seed, str(e))
            continue
        for h, exact in truth.items():
            assert net.get_node_value(h) == pytest.approx([float(x) for x in exact], abs=0.03), (seed, h)


def controlled_with_two_observations():
    """R, controlled at 0, leaves A the row (9.58e-311, 1.0) and B the row (1e-310, 1.0). O1 = 0 is
    explained by A = 0, or by A = 1 through 1.042e-310; O2 = 0 by B = 0, or by B = 1 through 1e-310.
    Each observation is reachable only through entries near 1e-310: A = (0.479, 0.521), B = (1/2, 1/2),
    and P(e), about 2e-620, lies far below the smallest double."""
    nodes = [node("R", 2, [], [0.5, 0.5]), node("A", 2, ["R"], [9.58e-311, 1.0, 0.5, 0.5]),
             node("O1", 2, ["A"], [1.0, 0.0, 1.042e-310, 1.0]), node("B", 2, ["R"], [1e-310, 1.0, 0.5, 0.5]),
             node("O2", 2, ["B"], [1.0, 0.0, 1e-310, 1.0])]
    return nodes, {"O1": 0, "O2": 0}, {}, {"R": 0}


def test_controlled_node_with_two_observations_through_subnormal_entries():
    case = controlled_with_two_observations()
    truth, pe, explained = solve(*case)
    assert [float(x) for x in truth["A"]] == pytest.approx([0.479, 0.521], rel=1e-9)
    assert pe < TINY
    for algorithm in JOIN_TREES + MESSAGE_PASSING:
        net = make(*case, algorithm)
        net.update_beliefs()
        check_beliefs(net, truth, algorithm)
    net = make(*case, A.LAURITZEN)
    for call in (net.prob_evidence, net.most_probable_explanation):
        with pytest.raises(z.TOLVAException) as info:
            call()
        assert info.value.error_code == -42
    for algorithm in SAMPLERS:
        net = make(*case, algorithm)
        try:
            net.update_beliefs()
        except z.TOLVAException as e:
            assert e.error_code == -5 and NO_USEFUL_SAMPLES in str(e), algorithm
            continue
        # No sample of logic sampling can meet evidence this improbable.
        assert algorithm != A.HENRION
        for h in ("A", "B"):
            assert net.get_node_value(h) == pytest.approx([float(x) for x in truth[h]], abs=0.03), (algorithm, h)
