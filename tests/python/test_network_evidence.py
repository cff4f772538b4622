import math

import pytest

from zuvozod import Network, NodeType, TOLVAException


def raises(code, text, call, *args):
    with pytest.raises(TOLVAException) as info:
        call(*args)
    assert info.value.error_code == code
    if text is not None:
        assert str(info.value) == text
    return info.value


@pytest.fixture
def and_net():
    """C = A AND B as a truth table; every node has the outcomes F and T."""
    net = Network()
    for name in "AB":
        net.add_node(NodeType.CPT, name)
        net.set_outcome_id(name, 0, "F")
        net.set_outcome_id(name, 1, "T")
    net.add_node(NodeType.TRUTH_TABLE, "C")
    net.set_outcome_id("C", 0, "F")
    net.set_outcome_id("C", 1, "T")
    net.add_arc("A", "C")
    net.add_arc("B", "C")
    net.set_node_definition("C", [1, 0, 1, 0, 1, 0, 0, 1])
    return net


def test_evidence_round_trip_by_handle_and_identifier(and_net):
    net = and_net
    net.set_evidence("A", "T")
    assert net.get_evidence(0) == 1
    assert net.get_evidence_id("A") == "T"
    assert net.is_evidence(0) and net.is_real_evidence("A")
    net.set_evidence(node_handle=0, evidence_number=0)
    assert net.get_evidence_id(0) == "F"
    net.clear_evidence("A")
    assert not net.is_evidence("A") and not net.is_real_evidence(0)
    raises(-2, "TOLVA Error -2 in function Network.GetEvidence", net.get_evidence, "A")
    net.clear_evidence("A")  # nothing to clear: no error
    raises(-2, None, net.set_evidence, "A", 2)


def test_truth_table_propagation_and_conflict(and_net):
    net = and_net
    net.set_evidence("C", "T")
    for parent in "AB":
        assert net.is_propagated_evidence(parent)
        assert not net.is_evidence(parent)
        assert net.get_evidence(parent) == 1
    net.clear_evidence("C")
    assert not any(net.is_propagated_evidence(n) for n in "AB")
    net.set_evidence("A", "F")
    assert net.is_propagated_evidence("C")
    raises(-26, "TOLVA Error -26 in function Network.SetEvidence", net.set_evidence, "C", "T")
    assert net.is_propagated_evidence("C") and net.get_evidence("C") == 0


def test_impossible_outcome_is_refused():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "C")
    net.add_outcome("C", "c3")
    net.add_arc("A", "C")
    net.set_node_definition("C", [0.2, 0.3, 0.5, 0.6, 0.4, 0.0])
    net.set_evidence("A", 1)
    raises(-2, "TOLVA Error -2 in function Network.SetEvidence", net.set_evidence, "C", "c3")
    assert not net.is_evidence("C")


@pytest.mark.parametrize(
    "likelihoods, code, stored",
    [
        ([0.2, 0.2], 0, [0.5, 0.5]),
        ([0.3, 0.7000001], 0, [0.3, 0.7000001]),
        ([0.0, 0.0], -3, None),
        ([1.5, 0.0], -4, None),
        ([float("nan"), 0.5], -4, None),
        ([0.5], -2, None),
    ],
)
def test_virtual_evidence(likelihoods, code, stored):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    raises(-2, "TOLVA Error -2 in function Network.GetVirtualEvidence", net.get_virtual_evidence, "A")
    net.set_virtual_evidence("A", [0.1, 0.9])
    if code:
        raises(code, "TOLVA Error %d in function Network.SetVirtualEvidence" % code,
               net.set_virtual_evidence, "A", likelihoods)
        assert net.get_virtual_evidence("A") == [0.1, 0.9]
    else:
        net.set_virtual_evidence(0, likelihoods)
        assert net.get_virtual_evidence(0) == stored
    assert net.is_virtual_evidence("A")
    net.clear_evidence("A")
    assert not net.is_virtual_evidence("A")


def test_continuous_evidence_and_numeric_outcomes():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    raises(-3, "TOLVA Error -3 in function Network.SetContEvidence", net.set_cont_evidence, "A", 1.0)
    raises(-2, "TOLVA Error -2 in function Network.SetIntervals", net.set_intervals, "A", [0.0, 1.0], False)
    raises(-3, "TOLVA Error -3 in function Network.GetIntervals", net.get_intervals, "A")
    net.set_intervals("A", [0.0, 10.0, 20.0, 30.0], False)
    assert net.get_outcome_count("A") == 3
    assert net.has_intervals("A") and not net.has_point_values("A")
    assert net.get_intervals("A") == [0.0, 10.0, 20.0, 30.0]
    net.set_cont_evidence("A", 15.0)
    assert net.get_evidence("A") == 1
    assert net.get_cont_evidence("A") == 15.0
    assert net.get_node_mean("A") == 15.0  # the evidence indicator over the middle interval
    net.set_evidence("A", 2)
    raises(-51, "TOLVA Error -51 in function Network.GetContEvidence", net.get_cont_evidence, "A")
    raises(-2, None, net.set_point_values, "A", [1.0, 2.0])
    net.set_point_values("A", [1.0, 2.0, 4.0])
    assert net.get_point_values("A") == [1.0, 2.0, 4.0]
    assert net.get_node_mean("A") == 4.0
    assert net.get_node_std_dev("A") == 0.0
    net.remove_point_values("A")
    raises(-3, "TOLVA Error -3 in function Network.RemovePointValues", net.remove_point_values, "A")
    raises(-3, "TOLVA Error -3 in function Network.GetNodeMean", net.get_node_mean, "A")
    net.clear_evidence("A")
    raises(-4, "TOLVA Error -4 in function Network.GetNodeMean", net.get_node_mean, "A")


def test_value_validity_and_indexing_parents():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    assert not net.is_value_valid("A")
    net.set_evidence("A", 1)
    assert net.is_value_valid("A")  # the evidence indicator is the value
    assert not net.is_value_valid("B")
    assert net.get_value_indexing_parents("A") == []
    assert net.get_value_indexing_parent_ids("B") == []


def test_controlled_values():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_evidence("A", 0)
    assert not net.is_controlled("A")
    text = str(raises(-2, None, net.get_controlled_value, "A"))
    assert "Can't get Controlled Value of node 'A'" in text
    net.set_controlled_value("A", 1)
    assert net.is_controlled("A") and net.get_controlled_value("A") == 1
    assert net.get_controlled_value_id("A") == net.get_outcome_id("A", 1)
    raises(-2, None, net.set_controlled_value, "A", 2)  # out of range: the control stays
    assert net.get_controlled_value("A") == 1
    net.clear_controlled_value("A")
    net.clear_controlled_value("A")
    assert not net.is_evidence("A")
    net.set_evidence("B", 1)
    raises(-2, "TOLVA Error -2 in function Network.SetControlledValue", net.set_controlled_value, "A", 0)
    assert not net.is_evidence("A")


def test_targets():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_target("A", True)
    raises(-4, "TOLVA Error -4 in function Network.SetTarget", net.set_target, "A", True)
    assert net.is_target(0)
    net.clear_all_targets()
    assert not net.is_target("A")
    raises(-4, "TOLVA Error -4 in function Network.SetTarget", net.set_target, 0, False)
    raises(-3, None, net.set_target, 5, True)
    raises(-3, None, net.is_target, "nope")


def test_clear_all_evidence(and_net):
    net = and_net
    net.set_evidence("C", 1)
    net.set_virtual_evidence("A", [0.5, 0.25])
    net.clear_all_evidence()
    assert not any(net.is_evidence(n) or net.is_propagated_evidence(n) or net.is_virtual_evidence(n) for n in "ABC")
    assert not any(net.is_value_valid(n) for n in "ABC")


@pytest.mark.parametrize("method", ["is_value_discretized", "get_node_sample_stats"])
def test_sample_methods_require_an_equation_node(method):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    call = getattr(net, method)
    raises(-1, "Node 'A' must be of type Equation", call, "A")
    raises(-1, "Node 'A' must be of type Equation", lambda: call(node_handle=0))
    raises(-3, "TOLVA Error Occured. Invalid node handle: 7", call, 7)
    raises(-3, "TOLVA Error Occured. Invalid node handle: -2", call, "missing")


def three_outcome_root():
    """A (three outcomes) -> B."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_outcome("A", "s2")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.2, 0.3, 0.5])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6, 0.5, 0.5])
    return net


# (evidence entered, change, evidence expected afterwards: an outcome, likelihoods, or None)
OUTCOME_CHANGES = [
    (1, ("insert", 0), 2),
    (1, ("insert", 2), 1),
    (2, ("delete", 0), 1),
    (1, ("delete", 1), None),
    (0, ("delete", 2), 0),
    ([0.2, 0.3, 0.5], ("insert", 1), [0.2, 0.0, 0.3, 0.5]),
    ([0.2, 0.3, 0.5], ("delete", 0), [0.3, 0.5]),
    ([0.0, 0.0, 1.0], ("delete", 2), None),
]


@pytest.mark.parametrize("entered,change,expected", OUTCOME_CHANGES)
def test_evidence_follows_a_change_of_the_outcomes(entered, change, expected):
    net = three_outcome_root()
    if isinstance(entered, list):
        net.set_virtual_evidence("A", entered)
    else:
        net.set_evidence("A", entered)
    net.update_beliefs()
    kind, position = change
    if kind == "insert":
        net.insert_outcome("A", position, "added")
    else:
        net.delete_outcome("A", position)
    count = net.get_outcome_count("A")
    if expected is None:
        assert not net.is_evidence("A")
        assert not net.is_virtual_evidence("A")
    elif isinstance(expected, list):
        assert net.get_virtual_evidence("A") == expected
    else:
        assert net.get_evidence("A") == expected
    assert not net.is_value_valid("B")
    net.update_beliefs()
    prior = net.get_node_definition("A")
    if expected is None:
        weights = prior
    elif isinstance(expected, list):
        weights = [p * l for p, l in zip(prior, expected)]
    else:
        weights = [1.0 if k == expected else 0.0 for k in range(count)]
    total = sum(weights)
    assert net.get_node_value("A") == pytest.approx([w / total for w in weights], abs=1e-12)
    table = net.get_node_definition("B")
    b1 = sum(w / total * table[2 * k + 1] for k, w in enumerate(weights))
    assert net.get_node_value("B") == pytest.approx([1 - b1, b1], abs=1e-12)
    # A deleted outcome leaves A's row short of 1: P(e) reads it divided by its sum, as the beliefs do.
    mass = sum(prior)
    assert net.prob_evidence() == pytest.approx(total / mass if isinstance(expected, list) else
                                                (1.0 if expected is None else prior[expected] / mass), abs=1e-12)
