"""Every belief-updating algorithm from Python: the samplers and loopy propagation against exact and peer
oracles (committed output of tests/python/peer/make_oracles.py), Pearl and code 10 against LAURITZEN."""

import json
import pathlib
import random

import pytest

from zuvozod import BayesianAlgorithmType, EPISParams, Network, NodeTemporalType, NodeType, TOLVAException

PEER = pathlib.Path(__file__).resolve().parent / "peer"
SAMPLERS = [
    BayesianAlgorithmType.HENRION,
    BayesianAlgorithmType.L_SAMPLING,
    BayesianAlgorithmType.SELF_IMPORTANCE,
    BayesianAlgorithmType.HEURISTIC_IMPORTANCE,
    BayesianAlgorithmType.BACK_SAMPLING,
    BayesianAlgorithmType.AIS_SAMPLING,
    BayesianAlgorithmType.EPIS_SAMPLING,
]


def build(nodes):
    """nodes: dicts with id, states (or k), parents (ids or indices) and table."""
    net = Network()
    ids = []
    for node in nodes:
        states = node.get("states") or [f"s{i}" for i in range(node["k"])]
        net.add_node(NodeType.CPT, node["id"])
        while net.get_outcome_count(node["id"]) < len(states):
            net.add_outcome(node["id"], f"extra{net.get_outcome_count(node['id'])}")
        for i, s in enumerate(states):
            net.set_outcome_id(node["id"], i, s)
        for p in node["parents"]:
            net.add_arc(p if isinstance(p, str) else ids[p], node["id"])
        net.set_node_definition(node["id"], node["table"])
        ids.append(node["id"])
    return net


def sprinkler():
    return build([
        {"id": "C", "states": ["T", "F"], "parents": [], "table": [0.5, 0.5]},
        {"id": "S", "states": ["T", "F"], "parents": ["C"], "table": [0.1, 0.9, 0.5, 0.5]},
        {"id": "R", "states": ["T", "F"], "parents": ["C"], "table": [0.8, 0.2, 0.2, 0.8]},
        {"id": "W", "states": ["T", "F"], "parents": ["S", "R"], "table": [0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0]},
    ])


def beliefs(net):
    return {net.get_node_id(h): net.get_node_value(h) for h in net.get_all_nodes()}


@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_samplers_on_asia_within_tolerance(algorithm):
    asia = json.loads((PEER / "asia.json").read_text())
    net = build(asia["nodes"])
    for node, state in asia["evidence"].items():
        net.set_evidence(node, state)
    assert net.prob_evidence() == pytest.approx(0.07585, abs=1e-5)
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(100000)
    net.set_rand_seed(5)
    net.update_beliefs()
    for node, expected in asia["posteriors"].items():
        assert net.get_node_value(node) == pytest.approx(expected, abs=0.02), node


@pytest.mark.parametrize("algorithm", SAMPLERS)
def test_samplers_reproducible_with_a_seed(algorithm):
    net = sprinkler()
    net.set_evidence("W", "T")
    net.set_bayesian_algorithm(algorithm)
    net.set_rand_seed(17)
    net.update_beliefs()
    first = beliefs(net)
    net.update_beliefs()
    assert beliefs(net) == first
    assert net.get_node_value("R")[0] == pytest.approx(0.707928, abs=0.03)


def test_impossible_evidence_reports_no_useful_samples():
    net = sprinkler()
    net.set_relevance_enabled(False)
    net.set_evidence("S", "T")
    net.set_evidence("R", "F")
    net.set_node_definition("W", [0.99, 0.01, 0.0, 1.0, 0.9, 0.1, 0.0, 1.0])
    net.set_evidence("W", "T")
    net.set_bayesian_algorithm(BayesianAlgorithmType.L_SAMPLING)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -5
    assert "No useful samples have been generated for some of nodes." in str(info.value)


def test_lbp_reaches_the_peer_fixed_point():
    cases = json.loads((PEER / "lbp_fixed_point.json").read_text())
    for case in cases:
        net = build(case["nodes"])
        for node, state in case["evidence"].items():
            net.set_evidence(node, state)
        net.set_bayesian_algorithm(BayesianAlgorithmType.LBP)
        net.set_epis_params(EPISParams(2000, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
        net.update_beliefs()
        for node, expected in case["posteriors"].items():
            assert net.get_node_value(node) == pytest.approx(expected, abs=1e-6), node


@pytest.mark.parametrize("algorithm", [BayesianAlgorithmType.PEARL, BayesianAlgorithmType.LBP])
def test_exact_message_passing_on_a_polytree(algorithm):
    net = sprinkler()
    net.delete_arc("C", "R")
    net.set_node_definition("R", [0.3, 0.7])
    net.set_evidence("W", "T")
    net.set_virtual_evidence("S", [0.2, 0.9])
    net.update_beliefs()
    exact = beliefs(net)
    net.set_bayesian_algorithm(algorithm)
    net.set_epis_params(EPISParams(10, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
    net.update_beliefs()
    for node, values in beliefs(net).items():
        assert values == pytest.approx(exact[node], abs=1e-12), node


@pytest.mark.parametrize("n", [2, 5, 12])
def test_loopy_propagation_needs_one_pass_per_node_of_a_chain(n):
    """Evidence on the last node of an n-node chain reaches the first after n synchronous passes,
    not after n - 1 (the number of arcs), as docs/inference.md states."""
    nodes = [{"id": "x0", "k": 2, "parents": [], "table": [0.4, 0.6]}]
    nodes += [{"id": f"x{i}", "k": 2, "parents": [i - 1], "table": [0.9, 0.1, 0.2, 0.8]} for i in range(1, n)]
    net = build(nodes)
    net.set_evidence(f"x{n - 1}", 1)
    net.update_beliefs()
    exact = beliefs(net)
    net.set_bayesian_algorithm(BayesianAlgorithmType.LBP)
    net.set_epis_params(EPISParams(n - 1, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
    net.update_beliefs()
    assert abs(net.get_node_value("x0")[0] - exact["x0"][0]) > 1e-6
    net.set_epis_params(EPISParams(n, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
    net.update_beliefs()
    for node, values in beliefs(net).items():
        assert values == pytest.approx(exact[node], abs=1e-12), node


def test_pearl_refuses_a_loopy_network():
    net = sprinkler()
    net.set_bayesian_algorithm(BayesianAlgorithmType.PEARL)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -1
    assert "not singly connected" in str(info.value)


def observed_chain(rng, kind):
    """A -> B -> C of random rows, C = 1 observed, likelihoods on A; with kind "equation" an equation
    child of B (the network is then updated over its discretized table), with kind "dynamic" B and C
    in a plate of three slices, B -> B of order 1, C = 1 observed in slice 2 as well."""
    def row():
        x = rng.uniform(0.05, 0.95)
        return [x, 1.0 - x]
    net = Network()
    for node in "ABC":
        net.add_node(NodeType.CPT, node)
    if kind == "dynamic":
        for node in "BC":
            net.set_node_temporal_type(node, NodeTemporalType.PLATE)
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    net.set_node_definition("A", row())
    net.set_node_definition("B", row() + row())
    net.set_node_definition("C", row() + row())
    if kind == "equation":
        net.add_node(NodeType.EQUATION, "E")
        net.set_node_equation("E", "E = B + Normal(0, 1)")
    if kind == "dynamic":
        net.add_temporal_arc("B", "B", 1)
        net.set_node_temporal_definition("B", 1, [x for _ in range(4) for x in row()])
        net.set_slice_count(3)
        net.set_temporal_evidence("C", 2, 1)
    net.set_evidence("C", 1)
    net.set_virtual_evidence("A", [rng.uniform(0.01, 1.0), rng.uniform(0.01, 1.0)])
    return net


@pytest.mark.parametrize("kind", ["plain", "equation", "dynamic"])
def test_an_observed_node_reads_its_exact_indicator_under_every_algorithm(kind):
    rng = random.Random(5)
    for _ in range(12):
        net = observed_chain(rng, kind)
        for algorithm in range(13):
            net.set_bayesian_algorithm(BayesianAlgorithmType(algorithm))
            if algorithm == 2 and kind == "dynamic":
                continue  # PEARL refuses the unrolled network, which is not singly connected
            net.update_beliefs()
            value = net.get_node_value("C")
            rows = [value[i:i + 2] for i in range(0, len(value), 2)]
            observed = rows if kind != "dynamic" else [rows[0], rows[2]]
            assert all(r == [0.0, 1.0] for r in observed), (algorithm, value)
        # The value stays the indicator when the algorithm changes.
        net.set_bayesian_algorithm(BayesianAlgorithmType.LAURITZEN)
        if net.is_value_valid("C"):
            assert net.get_node_value("C")[:2] == [0.0, 1.0]
