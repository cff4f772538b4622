"""`Network`: diagnostic roles, outcome attributes, default outcomes, costs and cost arcs, and how the
XML format keeps them."""

import pytest

import zuvozod as z
from zuvozod import TOLVAException

NA = 8.900295434028806e-308


def network():
    net = z.Network()
    a = net.add_node(z.NodeType.CPT, "A")
    b = net.add_node(z.NodeType.CPT, "B")
    net.add_outcome(b, "State2")
    u = net.add_node(z.NodeType.UTILITY, "U")
    return net, a, b, u


def test_node_attributes_start_empty_and_are_independent():
    net, a, b, _ = network()
    assert net.get_node_diag_type(a) == z.NodeDiagType.AUXILIARY
    assert not net.is_ranked(a) and not net.is_mandatory(a)
    assert net.get_node_question("A") == ""
    net.set_ranked("A", True)
    assert net.is_ranked(a)
    assert net.get_node_diag_type(a) == z.NodeDiagType.AUXILIARY and not net.is_mandatory(a)
    net.set_mandatory(a, True)
    net.set_node_diag_type(a, z.NodeDiagType.OBSERVATION)
    net.set_node_question(a, "Is it on?")
    assert (net.get_node_diag_type("A"), net.is_ranked(a), net.is_mandatory("A"), net.get_node_question(a)) == \
        (z.NodeDiagType.OBSERVATION, True, True, "Is it on?")
    with pytest.raises(TOLVAException) as info:
        net.get_node_diag_type(7)
    assert info.value.error_code == -3


def test_outcome_texts_labels_and_fault_flags():
    net, a, b, u = network()
    assert net.get_outcome_label(a, 0) == ""
    net.set_outcome_label(a, 0, "L1")
    net.set_outcome_label(b, "State1", "B-old")
    net.set_outcome_label(b, 1, "L1")  # taken by A: refused silently
    assert net.get_outcome_label("B", 1) == "B-old"
    net.set_outcome_description(a, "State0", "first")
    assert net.get_outcome_description(a, 0) == "first"
    net.set_outcome_description(a, 0, "")
    assert net.get_outcome_description(a, 0) == ""
    net.set_outcome_fix("A", 1, "replace it")
    assert net.get_outcome_fix("A", "State1") == "replace it"
    assert not net.is_fault_outcome(a, 1)
    net.set_fault_outcome("A", "State1", True)
    assert net.is_fault_outcome(a, 1) and not net.is_fault_outcome(a, 0)
    with pytest.raises(TOLVAException) as info:
        net.is_fault_outcome(a, 2)
    assert info.value.error_code == -2
    with pytest.raises(ValueError, match="Node U has invalid definition type"):
        net.is_fault_outcome(u, 0)


def test_default_outcome():
    net, a, b, u = network()
    assert net.get_default_outcome(b) == -1 and net.get_default_outcome_id(b) == ""
    with pytest.raises(TOLVAException) as info:
        net.set_default_outcome(b, 3)
    assert info.value.error_code == -2
    assert str(info.value) == ("TOLVA Error -2 in function Network.SetDefaultOutcome. Outcome index 3 of node 'B' "
                               "is out of range 0..2")
    net.set_default_outcome("B", "State2")
    assert net.get_default_outcome("B") == 2 and net.get_default_outcome_id(b) == "State2"
    net.set_default_outcome(b, -1)
    assert net.get_default_outcome(b) == -1 and net.get_default_outcome_id(b) == ""
    with pytest.raises(ValueError):
        net.get_default_outcome(u)


def test_cost_arcs_and_cost_tables():
    net, a, b, u = network()
    assert net.get_node_cost(a) == [0.0]
    net.set_node_cost(a, [2.5])
    net.add_cost_arc(b, a)
    assert net.get_node_cost(a) == [2.5, 2.5, 2.5]
    with pytest.raises(TOLVAException) as info:
        net.set_node_cost(a, [1.0, 2.0])
    assert info.value.error_code == -4
    assert str(info.value) == "Invalid cost array size for node 'A': expected 3 and got 2"
    net.set_node_cost("A", [1.0, NA, 3.0])
    assert net.get_node_cost("A") == [1.0, NA, 3.0]
    c = net.add_node(z.NodeType.CPT, "C")
    net.add_cost_arc("C", "A")
    assert net.get_cost_parents(a) == [b, c]
    assert net.get_cost_parent_ids("A") == ["B", "C"]
    assert net.get_cost_children(b) == [a] and net.get_cost_child_ids(c) == ["A"]
    with pytest.raises(TOLVAException) as info:
        net.add_cost_arc(b, a)
    assert info.value.error_code == -32
    with pytest.raises(TOLVAException) as info:
        net.add_cost_arc(b, u)
    assert info.value.error_code == -19
    assert str(info.value).startswith("TOLVA Error -19 in function Network.AddArc")
    net.delete_cost_arc(b, a)
    assert net.get_cost_parents(a) == [c] and len(net.get_node_cost(a)) == 2
    with pytest.raises(TOLVAException) as info:
        net.delete_cost_arc("B", "A")
    assert info.value.error_code == -2
    assert str(info.value) == ("Cannot delete arc parent parent: 'B' to child: 'A' in arc layer: '1'. Cost arc from "
                               "'B' to 'A': there is no such cost arc")


def diagnostic_network():
    net = z.Network()
    f = net.add_node(z.NodeType.CPT, "F")
    g = net.add_node(z.NodeType.CPT, "G")
    t = net.add_node(z.NodeType.CPT, "T")
    net.add_outcome(t, "maybe")
    net.add_arc(f, t)
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, 1, True)
    net.set_outcome_label(f, 1, "Broken")
    net.set_node_diag_type(t, z.NodeDiagType.OBSERVATION)
    net.set_ranked(t, True)
    net.set_mandatory(t, True)
    net.set_default_outcome(t, 2)
    net.add_cost_arc(g, t)
    net.set_node_cost(t, [1.25, NA])
    net.set_node_cost(g, [0.1])
    return net


def test_costs_and_attributes_survive_save_read_save():
    first = diagnostic_network().write_string()
    assert "<observationcost>" in first and "n/a" in first
    again = z.Network()
    again.read_string(first)
    assert again.write_string() == first
    assert again.get_node_cost("T") == [1.25, NA]
    assert again.get_cost_parent_ids("T") == ["G"]
    assert again.get_node_cost("G") == [0.1]
    assert again.get_default_outcome("T") == 2 and again.is_fault_outcome("F", 1)
    assert again.is_mandatory("T") and again.get_outcome_label("F", 1) == "Broken"


def test_zero_costs_without_cost_parents_are_not_written():
    net, a, b, _ = network()
    net.set_node_cost(a, [0.0])
    assert "observationcost" not in net.write_string()
    net.set_node_cost(a, [0.5])
    assert "<observationcost>" in net.write_string()


# A cost must be a finite number: diagnosis weighs a test by its measure minus the ratio times its cost,
# so an infinite cost would rank it first by magnitude (or by NaN), and a NaN cost was written and read
# back from `.quv` as 0. (costs set, the cell named, its text)
NON_FINITE_COSTS = [
    ([float("nan")], 0, "nan"),
    ([float("inf")], 0, "inf"),
    ([float("-inf")], 0, "-inf"),
    ([1.0, float("nan"), 3.0], 1, "nan"),
    ([1.0, 2.0, float("inf")], 2, "inf"),
    ([float("-inf"), 2.0, float("inf")], 0, "-inf"),
]


@pytest.mark.parametrize("costs, cell, text", NON_FINITE_COSTS, ids=[str(c) for c, _, _ in NON_FINITE_COSTS])
def test_a_cost_that_is_not_a_finite_number_is_refused(costs, cell, text):
    net, a, b, _ = network()
    if len(costs) == 3:
        net.add_cost_arc(b, a)
        net.set_node_cost(a, [1.0, 2.0, 3.0])
    before = (net.get_node_cost(a), net.write_string())
    for node in (a, "A"):
        with pytest.raises(TOLVAException) as info:
            net.set_node_cost(node, costs)
        assert info.value.error_code == -4
        assert str(info.value) == (f"TOLVA Error -4 in function Network.SetNodeCost. Cost {cell} of node 'A' is "
                                   f"not a finite number: {text}")
    assert (net.get_node_cost(a), net.write_string()) == before


def test_costs_that_are_finite_numbers_are_kept():
    net, a, b, _ = network()
    net.add_cost_arc(b, a)
    for costs in ([1.7976931348623157e308, -1.0, NA], [-1.7976931348623157e308, 5e-324, 0.0]):
        net.set_node_cost(a, costs)  # numbers that are no ordinary cost are kept
        assert net.get_node_cost(a) == costs
        again = z.Network()
        again.read_string(net.write_string())
        assert again.get_node_cost("A") == costs


def test_unknown_node_in_observation_costs_fails():
    text = diagnostic_network().write_string().replace('<node id="T">', '<node id="Nope">')
    net = z.Network()
    with pytest.raises(TOLVAException) as info:
        net.read_string(text)
    assert "Invalid node identifier: 'Nope'" in str(info.value)
