"""Rows of probabilities that do not sum to 1: every algorithm, P(e), temporal and equation inference read
a row divided by its sum, the definitions keep what was set, and a row whose sum cannot divide is refused
at the update naming the node and the row."""

import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

import zuvozod as z
from test_dynamic import forward_backward, hmm, random_rows
from test_network_algorithms import build

A = z.BayesianAlgorithmType
EVERY_ALGORITHM = [A.LAURITZEN, A.PEARL, A.LBP, A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE,
                   A.HEURISTIC_IMPORTANCE, A.BACK_SAMPLING, A.AIS_SAMPLING, A.EPIS_SAMPLING]
# Exact to rounding on the two-node fixture: LBP is exact there only because the fixture is a polytree, so
# a loopy fixture must not take this tolerance for it.
EXACT_ON_A_POLYTREE = {A.LAURITZEN, A.PEARL, A.LBP}


def short_root():
    """A's row sums to 0.5, B's rows to 1.1 and 0.5: read as (0.5, 0.5), (9/11, 2/11), (0.4, 0.6)."""
    return build([
        {"id": "A", "k": 2, "parents": [], "table": [0.25, 0.25]},
        {"id": "B", "k": 2, "parents": ["A"], "table": [0.9, 0.2, 0.2, 0.3]},
    ])


@pytest.mark.parametrize("algorithm", EVERY_ALGORITHM)
def test_every_algorithm_reads_the_row_divided_by_its_sum(algorithm):
    net = short_root()
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(50000)
    net.set_rand_seed(9)
    tolerance = 1e-12 if algorithm in EXACT_ON_A_POLYTREE else 0.02
    pb0 = 0.5 * 9 / 11 + 0.5 * 0.4
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.5, 0.5], abs=tolerance)
    assert net.get_node_value("B") == pytest.approx([pb0, 1 - pb0], abs=tolerance)
    net.set_evidence("B", 0)
    net.update_beliefs()
    posterior = 0.5 * 9 / 11 / pb0
    assert net.get_node_value("A") == pytest.approx([posterior, 1 - posterior], abs=tolerance)
    # P(e) agrees with the beliefs: it is the normalising constant of the same reading.
    assert net.prob_evidence() == pytest.approx(pb0, rel=1e-12)
    assert net.get_node_definition("A") == [0.25, 0.25]
    assert net.get_node_definition("B") == [0.9, 0.2, 0.2, 0.3]


def test_deleting_an_outcome_leaves_a_row_read_divided_by_its_sum():
    net = build([{"id": "C", "states": ["x", "y", "z"], "parents": [], "table": [0.2, 0.3, 0.5]}])
    net.delete_outcome("C", 0)
    assert net.get_node_definition("C") == [0.3, 0.5]
    net.update_beliefs()
    assert net.get_node_value("C") == pytest.approx([0.375, 0.625], abs=1e-15)


def test_deleting_the_only_outcome_with_mass_is_refused_at_the_update():
    net = build([
        {"id": "P", "states": ["p", "q"], "parents": [], "table": [0.5, 0.5]},
        {"id": "C", "states": ["x", "y", "z"], "parents": ["P"], "table": [0.2, 0.3, 0.5, 1.0, 0.0, 0.0]},
    ])
    net.delete_outcome("C", 0)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -4
    assert "row 1 (P = q) of node C sums to 0:" in str(e.value)


@pytest.mark.parametrize("row,total", [
    ([0.0, 0.0], "0"),
    ([1e-320, 1e-320], "%g" % 2e-320),
    ([1e308, 1e308], "inf"),
])
@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.L_SAMPLING, A.EPIS_SAMPLING])
def test_rows_without_a_usable_sum_are_refused(row, total, algorithm):
    net = build([
        {"id": "A", "k": 2, "parents": [], "table": row},
        {"id": "B", "k": 2, "parents": ["A"], "table": [0.9, 0.1, 0.2, 0.8]},
    ])
    net.set_bayesian_algorithm(algorithm)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -4
    assert "row 0 of node A sums to %s:" % total in str(e.value)
    assert not net.is_value_valid("B")
    net.set_evidence("B", 0)
    with pytest.raises(z.TOLVAException) as e:
        net.prob_evidence()
    assert e.value.error_code == -4
    assert net.get_node_definition("A") == row


def test_a_not_a_number_never_comes_back_as_a_result():
    """The setter refuses it, and the update reads the short rows kept, divided by their sums."""
    net = short_root()
    with pytest.raises(z.TOLVAException) as e:
        net.set_node_definition("A", [math.nan, 0.5])
    assert e.value.error_code == -4
    assert net.get_node_definition("A") == [0.25, 0.25]
    net.update_beliefs()
    pb0 = 0.5 * 9 / 11 + 0.5 * 0.4
    assert net.get_node_value("A") == pytest.approx([0.5, 0.5], abs=1e-15)
    assert net.get_node_value("B") == pytest.approx([pb0, 1 - pb0], abs=1e-15)


@pytest.mark.parametrize("seed", range(3))
def test_temporal_rows_are_read_divided_by_their_sums(seed):
    rng = np.random.default_rng(100 + seed)
    n, m = 2 + seed % 2, 3
    prior = random_rows(rng, 1, n)[0]
    transition, emission = random_rows(rng, n, n), random_rows(rng, n, m)
    observations = rng.integers(0, m, size=12)
    # Each row scaled by its own factor, the stored prior, transition and emission tables alike.
    net, x, e = hmm(prior * 0.3, transition * rng.uniform(0.1, 10, size=(n, 1)),
                    emission * rng.uniform(0.1, 10, size=(n, 1)), observations)
    net.update_beliefs()
    posterior, log_pe = forward_backward(prior, transition, emission, observations)
    assert np.abs(np.array(net.get_node_value(x)).reshape(12, n) - posterior).max() < 1e-10
    assert math.log(net.prob_evidence()) == pytest.approx(log_pe, abs=1e-10)


def test_equation_simulation_reads_the_row_divided_by_its_sum():
    results = []
    for table in ([0.25, 0.25], [0.5, 0.5]):
        net = z.Network()
        s = net.add_node(z.NodeType.CPT, "s")
        net.set_outcome_id(s, 0, "low")
        net.set_outcome_id(s, 1, "high")
        net.set_node_definition(s, table)
        y = net.add_node(z.NodeType.EQUATION, "y")
        net.set_node_equation(y, 'y = Switch(s, "low", 5, "high", 7)')
        net.set_rand_seed(4)
        net.set_sample_count(20000)
        net.update_beliefs()
        results.append((net.get_node_value(s), net.get_node_sample_stats(y)))
    assert results[0] == results[1]
    assert results[0][0] == pytest.approx([0.5, 0.5], abs=0.02)


# ---- Noisy-MAX and noisy-adder parameter rows that do not sum to 1, under evidence ----
#
# A (2 outcomes) and B (3) are the parents of N (3 outcomes), N -> C. N's parameter rows: one per parent
# state, the distinguished ones last in their blocks, then the leak. Every computation reads N's table
# expanded from the rows divided by their sums: checked against enumeration in exact arithmetic of the
# table that expansion gives, computed here from the distributions themselves.
NOISY_ROWS = [[1, 0, 0], [0, 0, 1], [0.2, 0.5, 0.3], [0, 0.6, 0.4], [0, 0, 1], [0, 0.1, 0.9]]
NOISY_PRIORS = {"A": [0.3, 0.7], "B": [0.2, 0.5, 0.3]}
NOISY_CHILD = [0.9, 0.1, 0.5, 0.5, 0.0, 1.0]
NOISY_SCALES = {"huge": [1e200], "largest": [8.98846567431158e307], "tiny": [1e-200],
                "mixed": [1e300, 1e-300, 0.25, 3.0, 1e200, 7.0], "distributions": [1.0]}
# Noisy-adder, which NodeType does not name, by its type code.
NOISY_KINDS = {"noisy-MAX": z.NodeType.NOISY_MAX, "noisy-adder": 274}
NOISY_EVIDENCE = [{"A": 0}, {"A": 0, "B": 0}, {"B": 1, "N": 2}, {"N": 0}, {"N": 0, "B": 2},
                  {"A": 1, "B": 2, "N": 1}, {"C": 1, "A": 0}, {"C": 1}]


def noisy_network(kind, scales):
    kind = NOISY_KINDS[kind]
    net = z.Network()
    for name, k in (("A", 2), ("B", 3), ("N", 3), ("C", 2)):
        net.add_node(z.NodeType.CPT, name)
        while net.get_outcome_count(name) < k:
            net.add_outcome(name, "s%d" % net.get_outcome_count(name))
    for parent, child in (("A", "N"), ("B", "N"), ("N", "C")):
        net.add_arc(parent, child)
    for name, table in NOISY_PRIORS.items():
        net.set_node_definition(name, table)
    net.set_node_definition("C", NOISY_CHILD)
    net.set_node_type("N", kind)
    values = []
    for r, row in enumerate(NOISY_ROWS):
        values += [x * scales[min(r, len(scales) - 1)] for x in row]
    net.set_node_definition("N", values)
    return net


def noisy_expanded(kind):
    """N's table over (A, B, N) from the distributions, in fractions."""
    rows = [[Fraction(x) for x in row] for row in NOISY_ROWS]
    table = []
    for a, b in itertools.product(range(2), range(3)):
        used = [rows[a], rows[2 + b]]
        if kind == "noisy-MAX":
            at_least = [Fraction(1)] * 4
            for row in used + [rows[5]]:
                at_least = [at_least[k] * sum(row[k:]) for k in range(3)] + [Fraction(0)]
            table += [at_least[k] - at_least[k + 1] for k in range(3)]
        else:
            # Weighted average, every weight 1, of the leak and the parents out of their last state.
            active = [row for row, state, last in zip(used, (a, b), (1, 2)) if state != last] + [rows[5]]
            table += [sum(row[k] for row in active) / len(active) for k in range(3)]
    return table


def noisy_enumeration(kind, evidence):
    """P(e), every node's posterior and every family's posterior (in table order)."""
    n_table = noisy_expanded(kind)
    priors = {h: [Fraction(x) for x in v] for h, v in NOISY_PRIORS.items()}
    child = [Fraction(x) for x in NOISY_CHILD]
    joint = {}
    for a, b, n, c in itertools.product(range(2), range(3), range(3), range(2)):
        state = {"A": a, "B": b, "N": n, "C": c}
        if any(state[h] != s for h, s in evidence.items()):
            continue
        joint[(a, b, n, c)] = priors["A"][a] * priors["B"][b] * n_table[(a * 3 + b) * 3 + n] * child[n * 2 + c]
    total = sum(joint.values())
    marginals = {h: [Fraction(0)] * k for h, k in (("A", 2), ("B", 3), ("N", 3), ("C", 2))}
    families = {"A": [Fraction(0)] * 2, "B": [Fraction(0)] * 3, "N": [Fraction(0)] * 18, "C": [Fraction(0)] * 6}
    for (a, b, n, c), p in joint.items():
        for h, s in zip("ABNC", (a, b, n, c)):
            marginals[h][s] += p
        families["A"][a] += p
        families["B"][b] += p
        families["N"][(a * 3 + b) * 3 + n] += p
        families["C"][n * 2 + c] += p
    posterior = {h: [float(x / total) for x in v] for h, v in marginals.items()}
    counts = [float(x / total) for h in "ABNC" for x in families[h]]
    return float(total), posterior, counts


@pytest.mark.parametrize("kind", sorted(NOISY_KINDS))
@pytest.mark.parametrize("scale", sorted(NOISY_SCALES))
def test_noisy_rows_are_read_divided_under_evidence(kind, scale):
    for evidence in NOISY_EVIDENCE:
        pe, posterior, counts = noisy_enumeration(kind, evidence)
        assert pe > 0
        for algorithm, relevance in [(A.LAURITZEN, True), (A.LAURITZEN, False), (A.PEARL, True), (A.LBP, True)]:
            net = noisy_network(kind, NOISY_SCALES[scale])
            net.set_relevance_enabled(relevance)
            net.set_bayesian_algorithm(algorithm)
            for h, s in evidence.items():
                net.set_evidence(h, s)
            # An outcome the evidence forces is one enumeration finds certain.
            for h in "ABNC":
                if net.is_propagated_evidence(h):
                    assert posterior[h][net.get_evidence(h)] == 1.0, (evidence, h)
            net.update_beliefs()
            for h in "ABNC":
                assert net.get_node_value(h) == pytest.approx(posterior[h], rel=1e-9, abs=1e-12), \
                    (evidence, algorithm, relevance, h)
            if algorithm == A.LAURITZEN and relevance:
                assert net.prob_evidence() == pytest.approx(pe, rel=1e-9)
                assert net.distributed_helper_em() == pytest.approx(counts, rel=1e-9, abs=1e-12), evidence


# Scaled by powers of two, the rows divide back into the distributions exactly: cells where a
# coefficient is 0/0 are the same cells.
@pytest.mark.parametrize("kind", sorted(NOISY_KINDS))
@pytest.mark.parametrize("scales", [[2.0 ** 660], [2.0 ** -660],
                                    [2.0 ** 1000, 2.0 ** -1000, 0.25, 4.0, 2.0 ** 600, 8.0]])
def test_noisy_rows_are_read_divided_by_sensitivity_analysis(kind, scales):
    results = []
    for scales in (scales, [1.0]):
        net = noisy_network(kind, scales)
        net.set_evidence("B", 1)
        net.set_target("C", True)
        analysis = net.calc_sensitivity()
        results.append([getattr(analysis.get_node_sensitivity(h, 3, 0), field)
                        for h in ("A", "N", "C") for field in ("sensitivity", "coeff_a", "coeff_b", "coeff_c",
                                                                "coeff_d")])
    for got, expected in zip(*results):
        assert got == pytest.approx(expected, rel=1e-9, abs=1e-12, nan_ok=True)


# ---- Tables edited after an update ----
# An update remembers, for each table, that its rows summed to 1, and reads it again only once it may have
# been written. Each edit below follows an update that found every row summing to 1 and leaves some row
# summing to something else (or to nothing): the next update must read it divided, or refuse it.

def chain_of_three():
    return build([
        {"id": "A", "states": ["a0", "a1", "a2"], "parents": [], "table": [0.2, 0.3, 0.5]},
        {"id": "B", "k": 2, "parents": ["A"], "table": [0.9, 0.1, 0.4, 0.6, 0.25, 0.75]},
        {"id": "C", "k": 2, "parents": ["B"], "table": [0.7, 0.3, 0.2, 0.8]},
    ])


def scale_rows(net, node, factors):
    k = net.get_outcome_count(node)
    table = net.get_node_definition(node)
    net.set_node_definition(node, [x * factors[i // k % len(factors)] for i, x in enumerate(table)])


def as_read_afresh(net):
    """The same model in a network of its own, built from net's text: no table of it was ever checked."""
    other = z.Network()
    other.read_string(net.write_string())
    for n in net.get_all_node_ids():
        if net.is_real_evidence(n):
            other.set_evidence(n, net.get_evidence(n))
    return other


def outcome_of_update(net):
    try:
        net.update_beliefs()
    except z.TOLVAException as e:
        return e.error_code, str(e)
    return 0, {n: net.get_node_value(n) for n in net.get_all_node_ids()}, net.prob_evidence()


EDITS_AFTER_AN_UPDATE = {
    "a CPT's rows scaled": lambda net: scale_rows(net, "B", [2.0, 0.5, 7.0]),
    "a root's row scaled": lambda net: scale_rows(net, "A", [0.1]),
    "an outcome deleted": lambda net: net.delete_outcome("A", 2),
    "a row made zero": lambda net: net.set_node_definition("C", [0.7, 0.3, 0.0, 0.0]),
    "a noisy-MAX node's rows scaled": lambda net: (net.set_node_type("B", z.NodeType.NOISY_MAX),
                                                    net.update_beliefs(), scale_rows(net, "B", [3.0])),
    "a parent added, then rows scaled": lambda net: (net.add_arc("A", "C"), net.update_beliefs(),
                                                      scale_rows(net, "C", [1.0, 4.0])),
}


@pytest.mark.parametrize("edit", sorted(EDITS_AFTER_AN_UPDATE))
@pytest.mark.parametrize("evidence", [{}, {"C": 1}])
def test_a_table_edited_after_an_update_is_read_again(edit, evidence):
    net = chain_of_three()
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    net.update_beliefs()
    EDITS_AFTER_AN_UPDATE[edit](net)
    expected = outcome_of_update(as_read_afresh(net))
    got = outcome_of_update(net)
    assert got[0] == expected[0]
    if expected[0] != 0:
        assert got[1] == expected[1]
        return
    for n, value in expected[1].items():
        assert got[1][n] == pytest.approx(value, abs=1e-12), n
    assert got[2] == pytest.approx(expected[2], rel=1e-12)


def test_a_copy_edited_after_an_update_leaves_its_original_as_it_was():
    net = chain_of_three()
    net.update_beliefs()
    first = net.get_node_value("C")
    copy = z.Network(net)
    scale_rows(copy, "B", [2.0, 0.5, 7.0])
    copy.update_beliefs()
    expected = as_read_afresh(copy)
    expected.update_beliefs()
    assert copy.get_node_value("C") == pytest.approx(expected.get_node_value("C"), abs=1e-12)
    net.update_beliefs()
    assert net.get_node_value("C") == first
