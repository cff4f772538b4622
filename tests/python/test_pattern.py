"""The Pattern class: edge access and its checks, copies, cycle and DAG tests, and make_network, whose
extension to a DAG must keep the skeleton and the v-structures of the pattern."""

import copy
import random

import pytest

import zuvozod
from zuvozod import learning

Pattern = learning.Pattern
EdgeType = Pattern.EdgeType
DataSet = learning.DataSet


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


def cells(p):
    n = p.get_size()
    return [[int(p.get_edge(i, j)) for j in range(n)] for i in range(n)]


def pattern(n, undirected=(), directed=()):
    p = Pattern()
    p.set_size(n)
    for a, b in undirected:
        p.set_edge(a, b, EdgeType.UNDIRECTED)
        p.set_edge(b, a, EdgeType.UNDIRECTED)
    for a, b in directed:
        p.set_edge(a, b, EdgeType.DIRECTED)
    return p


def float_data(ids):
    ds = DataSet()
    for name in ids:
        ds.add_float_variable(name)
    return ds


def arcs_of(net):
    return {(net.get_node_id(p), net.get_node_id(h)) for h in net.get_all_nodes() for p in net.get_parents(h)}


def test_edge_type_is_nested_with_its_values():
    assert [(m.name, int(m)) for m in (EdgeType.DIRECTED, EdgeType.UNDIRECTED, EdgeType.NONE)] == [
        ("DIRECTED", 2), ("UNDIRECTED", 1), ("NONE", 0)]
    assert not hasattr(zuvozod, "EdgeType")
    assert not hasattr(learning, "EdgeType")


def test_edges_are_single_cells_and_indices_are_checked():
    p = Pattern()
    assert p.get_size() == 0
    p.set_size(3)
    assert cells(p) == [[0] * 3] * 3
    p.set_edge(0, 1, EdgeType.DIRECTED)
    assert p.get_edge(0, 1) == EdgeType.DIRECTED
    assert isinstance(p.get_edge(0, 1), EdgeType)
    assert p.get_edge(1, 0) == EdgeType.NONE
    for args in ((0, 3), (3, 0), (-1, 0), (0, -2)):
        bad = args[0] if not 0 <= args[0] < 3 else args[1]
        raises(-2, f"Invalid Pattern edge index: {bad}", p.get_edge, *args)
        raises(-2, f"Invalid Pattern edge index: {bad}", p.set_edge, *args, EdgeType.UNDIRECTED)
    raises(-4, "Invalid Pattern edge type: 3", p.set_edge, 0, 2, EdgeType(3))
    # Indices are checked before the type.
    raises(-2, "Invalid Pattern edge index: 5", p.set_edge, 5, 0, EdgeType(9))
    assert cells(p) == [[0, 2, 0], [0, 0, 0], [0, 0, 0]]


def test_resizing_keeps_inner_cells_and_refuses_a_negative_size():
    p = pattern(3, undirected=[(0, 2)], directed=[(0, 1)])
    p.set_size(2)
    assert cells(p) == [[0, 2], [0, 0]]
    p.set_size(3)
    assert cells(p) == [[0, 2, 0], [0, 0, 0], [0, 0, 0]]
    with pytest.raises(ValueError):
        p.set_size(-1)
    assert cells(p) == [[0, 2, 0], [0, 0, 0], [0, 0, 0]]


def test_copies_are_independent():
    p = pattern(2, undirected=[(0, 1)])
    for other in (Pattern(p), copy.copy(p), copy.deepcopy(p)):
        other.set_edge(0, 1, EdgeType.DIRECTED)
        assert p.get_edge(0, 1) == EdgeType.UNDIRECTED
        assert other.get_edge(0, 1) == EdgeType.DIRECTED


def test_cycle_and_dag_tests():
    both = pattern(2, directed=[(0, 1), (1, 0)])
    assert not both.has_cycle() and not both.is_dag()
    cycle = pattern(3, directed=[(0, 1), (1, 2), (2, 0)])
    assert cycle.has_cycle() and not cycle.is_dag()
    assert not pattern(2, undirected=[(0, 1)]).is_dag()
    assert pattern(3, directed=[(0, 1), (2, 1)]).is_dag()
    assert Pattern().is_dag()


@pytest.mark.parametrize("n, undirected, directed, expected", [
    (3, [(0, 1), (1, 2)], [], {("c", "b"), ("b", "a")}),
    (2, [], [(0, 1), (1, 0)], {("a", "b")}),
    (4, [(0, 1), (1, 2), (2, 3), (3, 0)], [], {("a", "b"), ("a", "d"), ("b", "c"), ("c", "d")}),
])
def test_make_network_extends_the_pattern(n, undirected, directed, expected):
    p = pattern(n, undirected, directed)
    net = p.make_network(float_data("abcd"[:n]))
    assert arcs_of(net) == expected
    assert p.is_dag()  # the pattern keeps its extension
    assert {net.get_node_id(p_) for p_ in net.get_all_nodes()} == set("abcd"[:n])


def test_make_network_failures_leave_the_pattern():
    cycle = pattern(3, directed=[(0, 1), (1, 2), (2, 0)])
    before = cells(cycle)
    raises(1, "TOLVA Error 1 in function Pattern.MakeNetwork. The pattern's edges cannot be oriented into a graph "
              "without cycles", cycle.make_network, float_data("abc"))
    assert cells(cycle) == before

    chain = pattern(3, undirected=[(0, 1), (1, 2)])
    before = cells(chain)
    raises(1, "TOLVA Error 1 in function Pattern.MakeNetwork. The data set has 2 variables, fewer than the 3 of the "
              "pattern", chain.make_network, float_data("ab"))
    raises(1, "TOLVA Error 1 in function Pattern.MakeNetwork. Variables 0 and 1 both give the node id 'a_b'",
           chain.make_network, float_data(["a b", "a_b", "c"]))
    assert cells(chain) == before


def test_make_network_on_discrete_data_builds_tables_with_the_states():
    ds = DataSet()
    ds.add_int_variable("1st")
    ds.set_state_names(0, ["low", "high value"])
    ds.add_int_variable("b")
    ds.add_float_variable("c")
    net = pattern(3, directed=[(0, 1)]).make_network(ds)
    first = net.get_all_nodes()[0]
    assert net.get_node_id(first) == "x1st"
    assert net.get_node_name(first) == "1st"
    assert net.get_outcome_ids(first) == ["low", "high_value"]
    assert {int(net.get_node_type(h)) for h in net.get_all_nodes()} == {18}
    assert arcs_of(net) == {("x1st", "b")}
    continuous = pattern(2, directed=[(1, 0)]).make_network(float_data("ab"))
    assert {int(continuous.get_node_type(h)) for h in continuous.get_all_nodes()} == {4}


def v_structures(arcs, n):
    parents = {v: {a for a, b in arcs if b == v} for v in range(n)}
    adjacent = {frozenset(a) for a in arcs}
    return {(x, z, y) for z in range(n) for x in parents[z] for y in parents[z]
            if x < y and frozenset((x, y)) not in adjacent}


@pytest.mark.parametrize("seed", range(12))
def test_random_dag_patterns_give_markov_equivalent_networks(seed):
    rng = random.Random(seed)
    n = rng.randint(3, 9)
    order = list(range(n))
    rng.shuffle(order)
    dag = {(order[a], order[b]) for a in range(n) for b in range(a + 1, n) if rng.random() < 0.45}
    vs = v_structures(dag, n)
    p = pattern(n, undirected=dag)
    for x, z, y in vs:
        for a in (x, y):
            p.set_edge(a, z, EdgeType.DIRECTED)
            p.set_edge(z, a, EdgeType.NONE)
    ids = [f"v{i}" for i in range(n)]
    net = p.make_network(float_data(ids))
    learned = {(int(a[1:]), int(b[1:])) for a, b in arcs_of(net)}
    assert {frozenset(a) for a in learned} == {frozenset(a) for a in dag}
    assert v_structures(learned, n) == vs
