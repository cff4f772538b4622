"""A refused call leaves the network whole: every setter that changes outcomes, parents or node kinds
is called with arguments it must refuse, and the network's XML text, evidence, targets and valid
values are compared before and after."""

import pytest

import zuvozod as z
from zuvozod import Network, NodeType, TOLVAException

from network_state import evidence_state, saved_text
from network_state import network_state as state

T = z.NodeTemporalType


def rich():
    """One node of most kinds: intervals, point values, children of several kinds, decisions and
    utilities, equations, logic nodes, plate nodes with a temporal arc, a cost arc, evidence, a
    target, a case, and beliefs updated before the last parts joined (some values valid, some not)."""
    net = Network()
    a = net.add_node(NodeType.CPT, "a")
    net.add_outcome(a, "x2")
    net.set_intervals(a, [0.0, 1.0, 2.0, 3.0], False)
    b = net.add_node(NodeType.CPT, "b")
    net.add_arc(a, b)
    c = net.add_node(NodeType.NOISY_MAX, "c")
    net.add_arc(b, c)
    net.add_arc(a, c)
    g = net.add_node(NodeType.CPT, "g")
    net.add_arc(c, g)
    pv = net.add_node(NodeType.CPT, "pv")
    net.set_point_values(pv, [1.0, 2.5])
    net.add_cost_arc(a, pv)
    net.add_arc(pv, g)
    net.set_node_definition(b, [0.2, 0.8, 0.6, 0.4, 0.9, 0.1])
    net.set_evidence(pv, 1)
    net.set_target(b, True)
    net.set_target(g, True)
    net.add_case("case1")
    net.update_beliefs()
    d = net.add_node(NodeType.DECISION, "d")
    u = net.add_node(NodeType.UTILITY, "u")
    net.add_arc(d, u)
    net.add_arc(b, u)
    m = net.add_node(NodeType.MAU, "m")
    net.add_arc(u, m)
    e = net.add_node(NodeType.EQUATION, "e")
    net.set_node_equation(e, "e = Normal(0, 1)")
    f = net.add_node(NodeType.EQUATION, "f")
    net.add_arc(e, f)
    net.set_node_equation(f, "f = e + 1")
    dm = net.add_node(NodeType.DEMORGAN, "dm")
    dm2 = net.add_node(NodeType.DEMORGAN, "dm2")
    net.add_arc(dm, dm2)
    p = net.add_node(NodeType.CPT, "p")
    q = net.add_node(NodeType.CPT, "q")
    net.set_node_temporal_type(p, T.PLATE)
    net.set_node_temporal_type(q, T.PLATE)
    net.add_arc(p, q)
    net.add_temporal_arc(p, p, 1)
    return net


def interval(label, boundary):
    return z.DiscretizationInterval(label, boundary)


REFUSALS = [
    # Outcomes and their numeric values.
    ("intervals of a new count, decreasing", -4, lambda n: n.set_intervals("a", [0.0, 10.0, 5.0], False)),
    ("intervals of a new count, two zero widths", -4, lambda n: n.set_intervals("b", [0, 5, 5, 5, 10], False)),
    ("intervals of a new count, blanking the ids", -4, lambda n: n.set_intervals("pv", [0.0, 10.0, 5.0, 1.0], True)),
    ("intervals of a new count on a node with children", -4, lambda n: n.set_intervals("b", [0, 1, 2, 3, 4, 3], False)),
    ("intervals of a new count on a plate node", -4, lambda n: n.set_intervals("p", [0.0, 1.0, 2.0, 1.5], False)),
    ("intervals of a new count with a NaN", -4, lambda n: n.set_intervals("c", [0.0, float("nan"), 2.0, 3.0], False)),
    ("intervals of a new count on a decision", -4, lambda n: n.set_intervals("d", [0.0, 1.0, 2.0, 1.0], False)),
    ("intervals of the same count, decreasing", -4, lambda n: n.set_intervals("a", [0.0, 1.0, 0.5, 3.0], False)),
    ("intervals, too few bounds", -2, lambda n: n.set_intervals("a", [0.0, 10.0], False)),
    ("intervals of a logic node", -51, lambda n: n.set_intervals("dm", [0.0, 1.0, 2.0, 3.0], False)),
    ("point values of the wrong count", -2, lambda n: n.set_point_values("a", [1.0, 2.0])),
    ("point values with a NaN", -4, lambda n: n.set_point_values("pv", [1.0, float("nan")])),
    ("point values with a NaN, replacing intervals", -4, lambda n: n.set_point_values("a", [0.5, float("nan"), 2.5])),
    ("deleting one of two outcomes", -2, lambda n: n.delete_outcome("b", 0)),
    ("deleting an outcome past the end", -2, lambda n: n.delete_outcome("a", 7)),
    ("inserting past the end", -2, lambda n: n.insert_outcome("b", 5, "zz")),
    ("inserting before the start", -2, lambda n: n.insert_outcome("a", -1, "zz")),
    ("adding an outcome to a logic node", -51, lambda n: n.add_outcome("dm", "zz")),
    ("removing absent intervals", -3, lambda n: n.remove_intervals("b")),
    ("removing absent point values", -3, lambda n: n.remove_point_values("a")),
    # Node kinds.
    ("an unknown kind", -51, lambda n: n.set_node_type("b", 19)),
    # Arcs.
    ("an arc closing a cycle", -11, lambda n: n.add_arc("g", "b")),
    ("an arc that exists", -2, lambda n: n.add_arc("a", "b")),
    ("an arc out of a utility", -51, lambda n: n.add_arc("u", "pv")),
    ("an arc from the plate out of it", -51, lambda n: n.add_arc("p", "pv")),
    ("an arc into a logic node", -51, lambda n: n.add_arc("b", "dm")),
    ("an arc from an equation into a decision", -51, lambda n: n.add_arc("e", "d")),
    ("deleting an arc that is absent", -2, lambda n: n.delete_arc("b", "a")),
    ("deleting a node that is absent", -2, lambda n: n.delete_node(99)),
    ("a cost arc that exists", -32, lambda n: n.add_cost_arc("a", "pv")),
    ("a cost arc from a utility", -19, lambda n: n.add_cost_arc("u", "pv")),
    ("a cost that is no number", -4, lambda n: n.set_node_cost("pv", [1.0, float("nan"), 2.0])),
    ("a cost that is no number on a node without costs", -4, lambda n: n.set_node_cost("b", [float("nan")])),
    ("an infinite cost", -4, lambda n: n.set_node_cost("pv", [1.0, 2.0, float("inf")])),
    ("an infinite cost on a node without costs", -4, lambda n: n.set_node_cost("b", [float("-inf")])),
    # Temporal structure.
    ("a temporal arc that exists", -2, lambda n: n.add_temporal_arc("p", "p", 1)),
    ("a temporal arc from outside the plate", -2, lambda n: n.add_temporal_arc("a", "p", 1)),
    ("a temporal arc of order 0", -2, lambda n: n.add_temporal_arc("p", "q", 0)),
    ("deleting an absent temporal arc", -2, lambda n: n.delete_temporal_arc("q", "p", 1)),
    ("a plate node with a temporal arc leaving the plate", -2, lambda n: n.set_node_temporal_type("p", T.CONTEMPORAL)),
    ("a parent of a plate node becoming terminal", -2, lambda n: n.set_node_temporal_type("p", T.TERMINAL)),
    ("a node with contemporal children entering the plate", -2, lambda n: n.set_node_temporal_type("b", T.PLATE)),
    ("a plate child becoming an anchor", -2, lambda n: n.set_node_temporal_type("q", T.ANCHOR)),
    ("a slice count of 0", -4, lambda n: n.set_slice_count(0)),
    ("a temporal table of the wrong size", -4, lambda n: n.set_node_temporal_definition("p", 1, [0.5])),
    # Equations and their discretization.
    ("an equation that does not parse", -2, lambda n: n.set_node_equation("f", "f = e +")),
    ("an equation closing a cycle", -2, lambda n: n.set_node_equation("e", "e = f")),
    ("an equation naming no node", -2, lambda n: n.set_node_equation("f", "f = zz + 1")),
    ("decreasing discretization bounds", -4,
     lambda n: n.set_node_equation_discretization("e", [interval("i1", 5.0), interval("i2", 1.0)])),
    ("a discretization bound that is no number", -2,
     lambda n: n.set_node_equation_discretization("e", [interval("i1", float("nan"))])),
    ("a uniform discretization into one interval", -19, lambda n: n.set_node_equation_uniform_discretization("e", 1)),
    # Parameters that shape tables.
    ("a table of the wrong size", -4, lambda n: n.set_node_definition("b", [0.5])),
    ("a utility that is no number", -4, lambda n: n.set_node_definition("u", [1.0, 2.0, float("nan"), 4.0])),
    ("a multi-attribute weight that is no number", -4, lambda n: n.set_node_definition("m", [float("nan")])),
    ("noisy strengths that are no permutation", -4, lambda n: n.set_noisy_parent_strengths("c", 0, [0, 0])),
    ("a DeMorgan weight above 1", -4, lambda n: n.set_de_morgan_parent_weight("dm2", 0, 1.5)),
    ("MAU expressions that do not parse", -2, lambda n: n.set_mau_expressions("m", ["zz +"])),
    ("a node id that is taken", -32, lambda n: n.set_node_id("a", "b")),
    ("a node id that is no identifier", -30, lambda n: n.set_node_id("a", "1x")),
    # Marginalization: only a node with a distribution is summed out, into children that take a table.
    ("marginalizing a decision", -51, lambda n: n.marginalize_node("d")),
    ("marginalizing a utility", -51, lambda n: n.marginalize_node("u")),
    ("marginalizing a multi-attribute utility", -51, lambda n: n.marginalize_node("m")),
    ("marginalizing a parent of a utility", -51, lambda n: n.marginalize_node("b")),
]


@pytest.mark.parametrize("name, code, call", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_a_refused_call_leaves_the_network_whole(name, code, call):
    net = rich()
    before = state(net)
    assert any(before[3]) and not all(before[3])
    with pytest.raises(TOLVAException) as info:
        call(net)
    assert info.value.error_code == code
    assert state(net) == before


@pytest.mark.parametrize("kind", [NodeType.CPT, NodeType.TRUTH_TABLE, NodeType.UTILITY, NodeType.DECISION])
def test_a_kind_whose_table_cannot_be_built_is_refused_before_any_arc_goes(kind):
    """A noisy-MAX node of 30 binary parents expands to 2^31 entries; a utility could not keep its
    child, so a late refusal would have cost the child its parent and its table."""
    net = Network()
    for i in range(30):
        net.add_node(NodeType.CPT, f"p{i}")
    net.add_node(NodeType.NOISY_MAX, "wide")
    for i in range(30):
        net.add_arc(f"p{i}", "wide")
    net.add_node(NodeType.CPT, "child")
    net.add_arc("wide", "child")
    net.set_node_definition("child", [0.9, 0.1, 0.2, 0.8])
    before = state(net)
    with pytest.raises(TOLVAException) as info:
        net.set_node_type("wide", kind)
    assert info.value.error_code == -42
    assert "the table of node 'wide' has 2147483648 entries" in str(info.value)
    assert state(net) == before


# ---- Evidence ----

def add_node(net, name, table, parents=(), kind=NodeType.CPT, outcomes=2, plate=False):
    net.add_node(kind, name)
    for k in range(2, outcomes):
        net.add_outcome(name, "State%d" % k)
    if plate:
        net.set_node_temporal_type(name, T.PLATE)
    for p in parents:
        net.add_arc(p, name)
    net.set_node_definition(name, table)


def evidence_network():
    """P, its copy Q (a truth table) and Q's child R; A and B under C = A or B and D = (not A) and B
    (truth tables), so that C = 1 beside D = 0 makes A = 1 certain, though neither forces anything until
    A or B is known; T, a root; W and its child V apart. P, T and A have intervals."""
    net = Network()
    add_node(net, "P", [0.5, 0.5])
    add_node(net, "Q", [1, 0, 0, 1], ["P"], NodeType.TRUTH_TABLE)
    add_node(net, "R", [0.3, 0.7, 0.6, 0.4], ["Q"])
    add_node(net, "A", [0.5, 0.5])
    add_node(net, "B", [0.5, 0.5])
    add_node(net, "C", [1, 0, 0, 1, 0, 1, 0, 1], ["A", "B"], NodeType.TRUTH_TABLE)
    add_node(net, "D", [1, 0, 0, 1, 1, 0, 1, 0], ["A", "B"], NodeType.TRUTH_TABLE)
    add_node(net, "T", [0.3, 0.7])
    add_node(net, "W", [0.4, 0.6])
    add_node(net, "V", [0.2, 0.8, 0.7, 0.3], ["W"])
    for n in "PTA":
        net.set_intervals(n, [0.0, 1.0, 2.0], False)
    return net


def dynamic_evidence_network():
    """Plate nodes X (with an arc of order 1 onto itself) and Y, which cannot take outcome 2 beside X = 0
    and has intervals; three slices."""
    net = Network()
    for n in "XY":
        net.add_node(NodeType.CPT, n)
        net.set_node_temporal_type(n, T.PLATE)
    net.add_outcome("Y", "State2")
    net.add_arc("X", "Y")
    net.set_node_definition("Y", [0.5, 0.5, 0.0, 0.3, 0.3, 0.4])
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.7, 0.3, 0.2, 0.8])
    net.set_intervals("Y", [0.0, 1.0, 2.0, 3.0], False)
    net.set_slice_count(3)
    return net


def decision_network():
    """A decision D whose copy Y (a truth table) is observed 1, and a utility of both."""
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.TRUTH_TABLE, "Y")
    net.add_arc("D", "Y")
    net.set_node_definition("Y", [1, 0, 0, 1])
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.add_arc("Y", "U")
    net.set_node_definition("U", [1.0, 2.0, 3.0, 4.0])
    net.set_evidence("Y", 1)
    return net


def observed_then_ruled_out(net):
    net.set_evidence("T", 0)
    net.set_node_definition("T", [0.0, 1.0])


def value_then_ruled_out(net):
    net.set_cont_evidence("T", 0.5)
    net.set_node_definition("T", [0.0, 1.0])


def a_certain(net):
    net.set_evidence("C", 1)
    net.set_evidence("D", 0)


# (what the node held, the network, the steps before the call, the refused call, its code). An update
# runs after the steps, refused or not, so that values are valid where the refusal can take them.
EVIDENCE_REFUSALS = [
    # The outcome held before, which the node's own table now rules out (-2).
    ("T observed, its table now ruling that out", evidence_network, [observed_then_ruled_out],
     lambda n: n.set_evidence("T", 0), -2),
    ("T observed, its table now ruling that out, by id", evidence_network, [observed_then_ruled_out],
     lambda n: n.set_evidence("T", "State0"), -2),
    ("T's value, its table now ruling that out", evidence_network, [value_then_ruled_out],
     lambda n: n.set_cont_evidence("T", 0.5), -2),
    # Evidence held before that the rest forces back once it is cleared (-26).
    ("P observed", evidence_network, [lambda n: n.set_evidence("P", 1), lambda n: n.set_evidence("Q", 1)],
     lambda n: n.set_evidence("P", 0), -26),
    ("P's value", evidence_network, [lambda n: n.set_cont_evidence("P", 1.5), lambda n: n.set_evidence("Q", 1)],
     lambda n: n.set_cont_evidence("P", 0.5), -26),
    ("P controlled", evidence_network,
     [lambda n: n.set_controlled_value("P", 1), lambda n: n.set_evidence("Q", 1)],
     lambda n: n.set_evidence("P", 0), -26),
    # A conflict that propagation from the new evidence finds (-26).
    ("A holding nothing", evidence_network, [a_certain], lambda n: n.set_evidence("A", 0), -26),
    ("A's likelihoods", evidence_network, [a_certain, lambda n: n.set_virtual_evidence("A", [0.5, 1.0])],
     lambda n: n.set_evidence("A", 0), -26),
    ("A holding nothing, given a value", evidence_network, [a_certain],
     lambda n: n.set_cont_evidence("A", 0.5), -26),
    ("a decision holding nothing", decision_network, [], lambda n: n.set_evidence("D", 0), -26),
    # Slice 0 of a plate node.
    ("Y holding nothing in slice 0", dynamic_evidence_network,
     [lambda n: n.set_temporal_evidence("X", 0, 0), lambda n: n.set_temporal_virtual_evidence("Y", 1, [0.2, 1.0, 0.5])],
     lambda n: n.set_temporal_evidence("Y", 0, 2), -2),
    ("Y observed in slice 0", dynamic_evidence_network,
     [lambda n: n.set_temporal_evidence("X", 0, 0), lambda n: n.set_temporal_evidence("Y", 0, 0),
      lambda n: n.set_temporal_evidence("Y", 2, 1)],
     lambda n: n.set_temporal_cont_evidence("Y", 0, 2.5), -2),
]


@pytest.mark.parametrize("held, network, steps, call, code", EVIDENCE_REFUSALS, ids=[r[0] for r in EVIDENCE_REFUSALS])
def test_refused_evidence_leaves_every_node_as_it_was(held, network, steps, call, code):
    """The refusal comes once the call has cleared what the node held and entered the new evidence: what
    it cleared, what that forced elsewhere, and the values it made not valid all come back as they were,
    also evidence the network would now refuse if it were entered afresh."""
    net = network()
    for step in steps:
        step(net)
    try:
        net.update_beliefs()
    except TOLVAException:
        pass
    before = (evidence_state(net), saved_text(net))
    assert any(row[8] for row in before[0].values())
    with pytest.raises(TOLVAException) as info:
        call(net)
    assert info.value.error_code == code
    assert (evidence_state(net), saved_text(net)) == before
    # The refusal says why once: the evidence held before is not entered again to be refused anew.
    assert len(str(info.value).splitlines()) == 1


# ---- Every evidence setter in every state of its node ----

def refusal_network(plate):
    """P -> S -> F, Z, G: S has three outcomes with intervals, F = 1 exactly where S = 1 (a truth table),
    Z and G are chance nodes. S's table leaves every outcome possible until tighten() rules out S = 2
    beside P = 0. With plate, S and its children are plate nodes (S -> S of order 1) over three slices.
    One case, 'k', holds nothing."""
    net = Network()
    add_node(net, "P", [0.5, 0.5])
    add_node(net, "S", [0.4, 0.3, 0.3, 0.3, 0.3, 0.4], ["P"], outcomes=3, plate=plate)
    add_node(net, "F", [1, 0, 0, 1, 1, 0], ["S"], NodeType.TRUTH_TABLE, plate=plate)
    add_node(net, "Z", [0.9, 0.1, 0.5, 0.5, 0.2, 0.8], ["S"], plate=plate)
    add_node(net, "G", [0.6, 0.4, 0.1, 0.9, 0.7, 0.3], ["S"], plate=plate)
    net.set_intervals("S", [0.0, 1.0, 2.0, 3.0], False)
    if plate:
        net.add_temporal_arc("S", "S", 1)
        net.set_slice_count(3)
    net.add_case("k")
    return net


def context(net):
    """P = 0; Z observed, so that S cannot be controlled; S = 2 ruled out beside P = 0 from now on."""
    net.set_evidence("P", 0)
    net.set_evidence("Z", 1)
    net.set_node_definition("S", [0.5, 0.5, 0.0, 0.3, 0.3, 0.4])


def against_likelihoods(net):
    """S holds likelihoods ruling out S = 1, which F = 1 forces."""
    net.set_virtual_evidence("S", [0.5, 0.0, 0.5])
    net.set_evidence("F", 1)


# What S holds when the call comes: (name, the steps, whether an update follows them, refused or not),
# the context among the steps. In the last three S holds an outcome that other evidence forces.
NODE_STATES = [
    ("nothing", [context], True),
    ("an outcome", [lambda n: n.set_evidence("S", 0), context], True),
    ("an outcome the tables now rule out", [lambda n: n.set_evidence("S", 2), context], True),
    ("likelihoods", [lambda n: n.set_virtual_evidence("S", [0.3, 0.9, 0.5]), context], True),
    ("a value", [lambda n: n.set_cont_evidence("S", 0.5), context], True),
    ("a value the tables now rule out", [lambda n: n.set_cont_evidence("S", 2.5), context], True),
    ("a control", [lambda n: n.set_controlled_value("S", 0), context], True),
    ("a forced outcome", [lambda n: n.set_evidence("F", 1), context], True),
    ("a forced outcome against its likelihoods", [against_likelihoods, context], False),
    ("a forced outcome against its likelihoods, the update refused", [against_likelihoods, context], True),
]
FORCED = 3

# (the call, its code outside the plate, in it). A pair of codes is that of a call that clears what S
# holds before the network refuses the outcome: -2 where it is free, -26 where other evidence forces
# another. Outside the plate no slice exists, so that every call naming one is refused -2.
SETTERS = [
    ("an outcome ruled out", lambda n: n.set_evidence("S", 2), (-2, -26), (-2, -26)),
    ("an outcome ruled out, by id", lambda n: n.set_evidence("S", "State2"), (-2, -26), (-2, -26)),
    ("a value ruled out", lambda n: n.set_cont_evidence("S", 2.5), (-2, -26), (-2, -26)),
    ("slice 0, an outcome ruled out", lambda n: n.set_temporal_evidence("S", 0, 2), -2, (-2, -26)),
    ("slice 0, a value ruled out", lambda n: n.set_temporal_cont_evidence("S", 0, 2.5), -2, (-2, -26)),
    ("an outcome out of range", lambda n: n.set_evidence("S", 3), -2, -2),
    ("an outcome id it lacks", lambda n: n.set_evidence("S", "State9"), -4, -4),
    ("a value in no interval", lambda n: n.set_cont_evidence("S", 7.5), -2, -2),
    ("a value that is no number", lambda n: n.set_cont_evidence("S", float("nan")), -4, -4),
    ("a value for a node without intervals", lambda n: n.set_cont_evidence("P", 0.5), -3, -3),
    ("likelihoods of the wrong count", lambda n: n.set_virtual_evidence("S", [0.5, 0.5]), -2, -2),
    ("a likelihood above 1", lambda n: n.set_virtual_evidence("S", [0.5, 1.5, 0.1]), -4, -4),
    ("likelihoods all 0", lambda n: n.set_virtual_evidence("S", [0.0, 0.0, 0.0]), -3, -3),
    ("a control above an observed node", lambda n: n.set_controlled_value("S", 1), -2, -2),
    ("a control out of range", lambda n: n.set_controlled_value("S", 3), -2, -2),
    ("slice 1, an outcome out of range", lambda n: n.set_temporal_evidence("S", 1, 3), -2, -2),
    ("slice 1, a value in no interval", lambda n: n.set_temporal_cont_evidence("S", 1, 7.5), -2, -2),
    ("slice 2, likelihoods of the wrong count", lambda n: n.set_temporal_virtual_evidence("S", 2, [0.2, 0.8]),
     -2, -2),
    ("slice 0, likelihoods all 0", lambda n: n.set_temporal_virtual_evidence("S", 0, [0.0, 0.0, 0.0]), -2, -3),
    ("slice 1, clearing what it lacks", lambda n: n.clear_temporal_evidence("S", 1), -2, -4),
    ("slice 1 of a node outside the plate", lambda n: n.set_temporal_evidence("P", 1, 0), -2, -51),
    ("a case that does not exist", lambda n: n.apply_case_to_network("absent"), -3, -3),
]

SETTER_CASES = [(plate, state, setter) for plate in (False, True) for state in range(len(NODE_STATES))
                for setter in range(len(SETTERS))]


@pytest.mark.parametrize(
    "plate, state, setter", SETTER_CASES,
    ids=["%s: S holding %s: %s" % ("plate" if p else "no plate", NODE_STATES[k][0], SETTERS[c][0])
         for p, k, c in SETTER_CASES])
def test_every_refused_evidence_call_leaves_every_node_as_it_was(plate, state, setter):
    """Whatever S held, a refused call leaves the evidence of every node, what it forces, its likelihoods
    and controls, and which values are valid and what they hold, as they were: also where the call had
    cleared what S held before the network refused the outcome, and where what S held is one the network
    would now refuse."""
    _, steps, update = NODE_STATES[state]
    _, call, outside, inside = SETTERS[setter]
    code = inside if plate else outside
    if isinstance(code, tuple):
        code = code[state >= len(NODE_STATES) - FORCED]
    net = refusal_network(plate)
    for step in steps:
        step(net)
    if update:
        try:
            net.update_beliefs()
        except TOLVAException:
            pass
    before = (evidence_state(net), saved_text(net))
    with pytest.raises(TOLVAException) as info:
        call(net)
    assert info.value.error_code == code
    assert (evidence_state(net), saved_text(net)) == before


def case_entry(entry):
    kind, value = entry
    if kind == "outcome":
        return z.CaseEvidenceInfo(0, value, 0.0, [], 0)
    if kind == "value":
        return z.CaseEvidenceInfo(1, 0, value, [], 0)
    return z.CaseEvidenceInfo(2, 0, 0.0, value, 0)


def tightened(plate):
    """refusal_network with S = 2 ruled out beside P = 0."""
    net = refusal_network(plate)
    net.set_node_definition("S", [0.5, 0.5, 0.0, 0.3, 0.3, 0.4])
    return net


# (the network, the entries of its case 'k', by node, the last of them refused, its code).
CASE_REFUSALS = [
    ("an outcome the tables rule out", lambda: tightened(False),
     [("P", ("outcome", 0)), ("Z", ("likelihoods", [0.2, 0.9])), ("S", ("outcome", 2))], -2),
    ("a value the tables rule out, in slice 0", lambda: tightened(True),
     [("P", ("outcome", 0)), ("G", ("outcome", 1)), ("S", ("value", 2.5))], -2),
    ("an outcome an entry before it forces otherwise", lambda: tightened(False),
     [("P", ("outcome", 0)), ("F", ("outcome", 1)), ("S", ("outcome", 2))], -26),
    ("an outcome whose consequences contradict the entries before it",
     lambda: add_case(evidence_network()), [("C", ("outcome", 1)), ("D", ("outcome", 0)), ("A", ("outcome", 0))], -26),
]


def add_case(net):
    net.add_case("k")
    return net


@pytest.mark.parametrize("network, entries, code", [r[1:] for r in CASE_REFUSALS], ids=[r[0] for r in CASE_REFUSALS])
def test_a_refused_case_entry_leaves_what_the_others_entered(network, entries, code):
    """A case applied replaces the network's evidence by its entries, and skips one the network refuses:
    the network then holds what a case without that entry makes, forced outcomes and valid values
    included, whatever the refused entry had cleared and forced before the refusal."""
    def applied(entries):
        net = network()
        for node, entry in entries:
            net.set_case_evidence("k", node, case_entry(entry))
        net.update_beliefs()
        return net

    net = applied(entries)
    with pytest.raises(TOLVAException) as info:
        net.apply_case_to_network("k")
    assert info.value.error_code == code
    without = applied(entries[:-1])
    without.apply_case_to_network("k")
    assert evidence_state(net) == evidence_state(without)
