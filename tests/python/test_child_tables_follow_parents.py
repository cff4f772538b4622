"""A child's table follows every change of its parent's outcome count, by one or by several: outcomes
inserted and deleted in a row, an equation node's intervals set anew, a new kind. It does so in the
child's own definition and in its temporal definitions, and after the network is read back from its
text; a change that a child's table could not follow is refused and leaves the parent as it was. The
sizes a table must have are worked out from the parents' counts alone (fuzz/binding_fuzz.py), and the
network must still update beliefs and unroll afterwards."""

import itertools
import pathlib
import sys

import pytest

import zuvozod as z

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "fuzz"))
import binding_fuzz as bf  # noqa: E402

PLATE = z.NodeTemporalType.PLATE
ALGORITHMS = [z.BayesianAlgorithmType.LAURITZEN, z.BayesianAlgorithmType.HENRION,
              z.BayesianAlgorithmType.L_SAMPLING, z.BayesianAlgorithmType.SELF_IMPORTANCE,
              z.BayesianAlgorithmType.HEURISTIC_IMPORTANCE, z.BayesianAlgorithmType.BACK_SAMPLING]


def family(parent_kind, child_kind, link):
    """P (five states) and its child C of the given kind, joined by an arc ("static"), by a temporal arc
    of order 1 alone ("temporal", both in the plate) or by both; C also has a binary parent O and, in
    the plate, a temporal arc from itself."""
    net = z.Network()
    net.set_sample_count(300)
    net.set_slice_count(3)
    p = net.add_node(z.NodeType.CPT, "P")
    if parent_kind == bf.EQUATION:
        net.set_node_type(p, bf.EQUATION)
        net.set_node_equation(p, "P=Normal(0,2)")
        net.set_node_equation_bounds(p, -5, 5)
        net.set_node_equation_uniform_discretization(p, 5)
    else:
        for i in range(3):
            net.add_outcome(p, f"x{i}")
        net.set_node_type(p, parent_kind)
        if parent_kind != bf.DECISION:
            # Deleting the first outcomes leaves a distribution.
            net.set_node_definition(p, [0, 0, 0, 0.5, 0.5])
    # A multi-attribute node's other parents are utility nodes.
    o = net.add_node(z.NodeType.UTILITY if child_kind == bf.MAU else z.NodeType.CPT, "O")
    c = net.add_node(z.NodeType.CPT, "C")
    net.set_node_type(c, child_kind)
    net.add_arc(o, c)
    if link != "static":
        for h in (c, o, p):
            net.set_node_temporal_type(h, PLATE)
        net.add_temporal_arc(p, c, 1)
        if child_kind != bf.UTILITY:
            net.add_temporal_arc(c, c, 2)
    if link != "temporal":
        net.add_arc(p, c)
    assert not bf.table_mismatches(net)
    return net, p


def count_changes(parent_kind):
    """(label, change, outcome count of P afterwards) for changes of P's count by one and by several."""
    if parent_kind == bf.EQUATION:
        yield "two intervals", lambda n, p: n.set_node_equation_uniform_discretization(p, 2), 2
        yield "seven intervals", lambda n, p: n.set_node_equation_uniform_discretization(p, 7), 7
        yield "four intervals", lambda n, p: n.set_node_equation_uniform_discretization(p, 4), 4
        yield "six intervals", lambda n, p: n.set_node_equation_uniform_discretization(p, 6), 6
        yield "three listed", lambda n, p: n.set_node_equation_discretization(
            p, [z.DiscretizationInterval("a", -4), z.DiscretizationInterval("b", 3),
                z.DiscretizationInterval("c", 5)]), 3
    else:
        yield "one deleted", lambda n, p: n.delete_outcome(p, 0), 4
        yield "three deleted", lambda n, p: [n.delete_outcome(p, 0) for _ in range(3)], 2
        yield "one inserted", lambda n, p: n.insert_outcome(p, 2, "new"), 6
        yield "three inserted", lambda n, p: [n.insert_outcome(p, 1, f"n{i}") for i in range(3)], 8


def assert_tables_fit(net):
    assert bf.table_mismatches(net) == []
    assert bf.read_back_mismatches(net) == []


def assert_updates(net):
    """Every algorithm updates; a chance node C gets beliefs over its outcomes (a row per slice)."""
    if net.get_node_temporal_type("C") == PLATE:
        net.unroll()
    chance = bf.kind_of(net, net.get_node("C")) in CHANCE_CHILDREN and \
        bf.kind_of(net, net.get_node("P")) != bf.DECISION
    for algorithm in ALGORITHMS:
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        if chance:
            assert len(net.get_node_value("C")) % net.get_outcome_count("C") == 0


CHANCE_CHILDREN = [bf.CPT, bf.TRUTH_TABLE, bf.NOISY_MAX, bf.NOISY_ADDER]
CASES = [(p, c, link) for p, c, link in itertools.product(
    [bf.EQUATION, bf.CPT, bf.NOISY_MAX, bf.NOISY_ADDER, bf.DECISION], CHANCE_CHILDREN + [bf.UTILITY, bf.MAU],
    ["static", "temporal", "both"])
    if not (c in (bf.UTILITY, bf.MAU) and (p == bf.EQUATION or link != "static"))
    and not (c == bf.MAU and p != bf.DECISION)
    and not (p == bf.DECISION and link != "static")]


@pytest.mark.parametrize("parent_kind, child_kind, link", CASES)
def test_child_tables_follow_a_count_changed_by_one_or_several(parent_kind, child_kind, link):
    for label, change, count in count_changes(parent_kind):
        net, p = family(parent_kind, child_kind, link)
        change(net, p)
        assert bf.states_of(net, p) == count, label
        assert_tables_fit(net)
        assert_updates(net)


@pytest.mark.parametrize("parent_kind, child_kind, link", CASES)
def test_child_tables_follow_a_new_kind_of_their_parent(parent_kind, child_kind, link):
    for kind in [bf.CPT, bf.TRUTH_TABLE, bf.NOISY_MAX, bf.NOISY_ADDER, bf.EQUATION, bf.DECISION, bf.UTILITY,
                 bf.MAU, bf.CAST, bf.DEMORGAN]:
        net, p = family(parent_kind, child_kind, link)
        try:
            net.set_node_type(p, kind)
        except z.TOLVAException:
            continue
        assert_tables_fit(net)


@pytest.mark.parametrize("child_kind, link", list(itertools.product(CHANCE_CHILDREN, ["static", "temporal"])))
def test_intervals_that_a_child_table_follows_are_not_removed(child_kind, link):
    net, p = family(bf.EQUATION, child_kind, link)
    before = [(i.id, i.boundary) for i in net.get_node_equation_discretization(p)]
    with pytest.raises(z.TOLVAException) as refusal:
        net.set_node_equation_discretization(p, [])
    assert refusal.value.error_code == -51
    assert [(i.id, i.boundary) for i in net.get_node_equation_discretization(p)] == before
    assert_tables_fit(net)
    assert_updates(net)


def test_noisy_adder_below_an_equation_node_that_loses_three_intervals():
    net = z.Network()
    p = net.add_node(z.NodeType.EQUATION, "P")
    net.set_node_equation(p, "P=Normal(0,1)")
    net.set_node_equation_bounds(p, -5, 5)
    net.set_node_equation_uniform_discretization(p, 5)
    c = net.add_node(z.NodeType.CPT, "C")
    net.set_node_type(c, bf.NOISY_ADDER)
    net.add_arc(p, c)
    assert len(net.get_node_definition(c)) == 12
    net.set_node_equation_uniform_discretization(p, 2)
    assert len(net.get_node_definition(c)) == 2 * (1 + 2)
    net.set_node_type(p, bf.CPT)
    net.set_sample_count(300)
    for algorithm in ALGORITHMS:
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        assert len(net.get_node_value(c)) == 2
    z.DiagNetwork(net)
    net.set_target(c, True)
    net.calc_sensitivity()
