"""Rows of probabilities that do not sum to 1: every algorithm, P(e), temporal and equation inference read
a row divided by its sum, the definitions keep what was set, and a row whose sum cannot divide is refused
at the update naming the node and the row."""

import math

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
