import copy
import itertools
import math
import random
from fractions import Fraction

import pytest

from leaky_networks import TINY
from random_diagrams import BruteForce, make_diagram, random_evidence, sequence, table_index
from test_influence_diagrams import EVIDENCE_FAMILIES, build, enter, n3
from test_value_of_info import raises
from zuvozod import InfluenceDiagramAlgorithmType as IDA
from zuvozod import DiscretizationInterval, Network, NodeTemporalType, NodeType, SensitivityResults, TOLVAException


def random_bn(seed):
    rng = random.Random(seed)
    nodes = {}
    order = []
    for i in range(5):
        name = "N%d" % i
        parents = rng.sample(order, min(len(order), rng.randint(0, 2)))
        states = rng.choice((2, 3))
        rows = 1
        for p in parents:
            rows *= nodes[p]["states"]
        table = []
        for _ in range(rows):
            w = [rng.uniform(0.05, 1.0) for _ in range(states)]
            table.extend(x / sum(w) for x in w)
        nodes[name] = {"kind": "chance", "states": states, "parents": parents, "table": table}
        order.append(name)
    return {"nodes": nodes, "order": order, "decisions": []}


def posterior(diagram, target, outcome, evidence):
    nodes = diagram["nodes"]
    names = diagram["order"]
    num = den = 0.0
    for values in itertools.product(*[range(nodes[n]["states"]) for n in names]):
        cfg = dict(zip(names, values))
        if any(cfg[k] != v for k, v in evidence.items()):
            continue
        w = 1.0
        for n in names:
            sizes = [nodes[p]["states"] for p in nodes[n]["parents"]] + [nodes[n]["states"]]
            w *= nodes[n]["table"][table_index(sizes, [cfg[p] for p in nodes[n]["parents"]] + [cfg[n]])]
        den += w
        if cfg[target] == outcome:
            num += w
    return num / den


def moved(diagram, name, cell, theta):
    """The diagram with one cell set to theta, the rest of its row rescaled proportionally."""
    d = copy.deepcopy(diagram)
    table = d["nodes"][name]["table"]
    m = d["nodes"][name]["states"]
    start = cell - cell % m
    old = table[cell]
    for i in range(start, start + m):
        table[i] = theta if i == cell else table[i] * (1.0 - theta) / (1.0 - old)
    return d


def a_to_b_targeting_b():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.2, 0.8])
    net.set_target("B", True)
    return net


def test_n1_edge_a_to_b_without_evidence():
    net = a_to_b_targeting_b()
    results = net.calc_sensitivity()
    b = results.get_node_sensitivity("B", "B", "State0")
    assert (b.sensitivity[0], b.coeff_a[0], b.coeff_b[0]) == pytest.approx((0.3, 0.3, 0.14), abs=1e-12)
    assert b.coeff_c == pytest.approx([0.0] * 4, abs=1e-12) and b.coeff_d == pytest.approx([1.0] * 4, abs=1e-12)
    a = results.get_node_sensitivity(0, 1, 0)
    assert (a.sensitivity[0], a.coeff_a[0], a.coeff_b[0]) == pytest.approx((0.7, 0.7, 0.2), abs=1e-12)
    raises(1, lambda: results.get_node_sensitivity("A", "A", "State0"), "Destination node 'A' is not a target")


@pytest.mark.parametrize("seed", range(8))
def test_random_networks_with_evidence_match_brute_force(seed):
    diagram = random_bn(seed)
    rng = random.Random(1000 + seed)
    observed, target = rng.sample(diagram["order"], 2)
    evidence = {observed: rng.randrange(diagram["nodes"][observed]["states"])}
    net = build(diagram)
    net.set_evidence(observed, evidence[observed])
    net.set_target(target, True)
    results = net.calc_sensitivity()
    for o in range(diagram["nodes"][target]["states"]):
        base = posterior(diagram, target, o, evidence)
        for name in diagram["order"]:
            s = results.get_node_sensitivity(name, diagram["order"].index(target), o)
            table = diagram["nodes"][name]["table"]
            for cell, theta in enumerate(table):
                shifted = theta * 0.5 + 0.25
                later = posterior(moved(diagram, name, cell, shifted), target, o, evidence)
                if not s.coeff_a:
                    # No table: the posterior cannot depend on this node.
                    assert later == pytest.approx(base, abs=1e-12), (name, cell)
                    continue
                a, b, c, d = s.coeff_a[cell], s.coeff_b[cell], s.coeff_c[cell], s.coeff_d[cell]
                if a == b == c == d == 0.0:
                    assert later == pytest.approx(base, abs=1e-12)  # a row the evidence rules out
                    continue
                assert (a * theta + b) / (c * theta + d) == pytest.approx(base, abs=1e-9)
                assert (a * shifted + b) / (c * shifted + d) == pytest.approx(later, abs=1e-9)
                h = 1e-6
                diff = (posterior(moved(diagram, name, cell, theta + h), target, o, evidence)
                        - posterior(moved(diagram, name, cell, theta - h), target, o, evidence)) / (2 * h)
                assert s.sensitivity[cell] == pytest.approx(diff, abs=1e-6), (name, cell)


def a_forces_b(net):
    """A = (0.3, 0.7), B | A = (0, 1 | 0.4, 0.6): B = 0 makes A certain to be State1."""
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.0, 1.0, 0.4, 0.6])


NO_TARGET_LEFT = "no target's posterior can move: "

# (name, how the network is set up, the reason the refusal gives)
REFUSALS_WITHOUT_TARGET = [
    ("no target", lambda net: None, "and no node is a target"),
    ("target with evidence", lambda net: (net.set_target("A", True), net.set_evidence("A", 0)),
     NO_TARGET_LEFT + "A holds evidence"),
    ("target made certain by evidence",
     lambda net: (net.set_target("A", True), net.set_target("B", True), net.set_evidence("B", 0)),
     NO_TARGET_LEFT + "A is certain to be State1 given the evidence; B holds evidence"),
    ("target made certain by a likelihood", lambda net: (net.set_target("A", True), net.set_virtual_evidence("A", [0, 1])),
     NO_TARGET_LEFT + "A is certain to be State1 given the evidence"),
    ("controlled target", lambda net: (net.set_target("A", True), net.set_controlled_value("A", 1)),
     NO_TARGET_LEFT + "A holds a controlled value"),
]


@pytest.mark.parametrize("setup, reason", [c[1:] for c in REFUSALS_WITHOUT_TARGET],
                         ids=[c[0] for c in REFUSALS_WITHOUT_TARGET])
def test_bayesian_network_without_a_target_left_says_which_were_dropped_and_why(setup, reason):
    net = Network()
    a_forces_b(net)
    setup(net)
    raises(-3, net.calc_sensitivity, "TOLVA Error -3 in function Sensitivity Analisis Calculation failed. "
                                     "ERROR: sensitivity analysis differentiates the posteriors of the targets, ")
    raises(-3, net.calc_sensitivity, reason)


# (name, how a target is dropped beside C, a child of A that stays a target, the reason a query gives)
DROPPED_TARGETS = [c for c in REFUSALS_WITHOUT_TARGET if c[0] != "no target"]


@pytest.mark.parametrize("setup, reason", [c[1:] for c in DROPPED_TARGETS], ids=[c[0] for c in DROPPED_TARGETS])
def test_a_query_for_a_dropped_target_says_why_it_was_dropped(setup, reason):
    net = Network()
    a_forces_b(net)
    net.add_node(NodeType.CPT, "C")
    net.add_arc("A", "C")
    net.set_node_definition("C", [0.5, 0.5, 0.1, 0.9])
    net.set_target("C", True)
    setup(net)
    results = net.calc_sensitivity()
    assert results.get_node_sensitivity("C", "C", "State0").coeff_a
    dropped = reason[len(NO_TARGET_LEFT):].split("; ")
    for why in dropped:
        name = why.split(" ")[0]
        raises(1, lambda: results.get_node_sensitivity("A", name, "State1"),
               "TOLVA Error 1 in function Sensitivity Analisis Coefficient array is empty. The results hold no "
               "coefficients for target '%s': at the analysis %s, so its posterior cannot move" % (name, why))


def test_a_query_for_a_plate_target_observed_in_every_slice_says_so():
    """X in the plate with X -> X of order 1 and a child Y, X observed in both slices: X gets no entry,
    and a query for it says why, while Y has one (X's table, observed in every slice, cannot move it)."""
    net = Network()
    for name in "XY":
        net.add_node(NodeType.CPT, name)
    net.add_arc("X", "Y")
    for name in "YX":
        net.set_node_temporal_type(name, NodeTemporalType.PLATE)
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(2)
    net.set_evidence("X", 0)
    net.set_temporal_evidence("X", 1, 1)
    for name in "XY":
        net.set_target(name, True)
    results = net.calc_sensitivity()
    assert results.get_node_sensitivity("X", "Y", "State0").sensitivity == []
    raises(1, lambda: results.get_node_sensitivity("X", "X", "State0"),
           "The results hold no coefficients for target 'X': at the analysis X holds evidence, or an outcome the "
           "evidence makes certain, in every slice, so its posterior cannot move")


def test_likelihoods_against_a_forced_outcome_read_as_their_own_after_a_refused_analysis_and_update():
    # B = 0 forces A = 1; likelihoods ruling that out make the evidence impossible, and the analysis,
    # which reads A free, refuses it. A's value is not the forced indicator: not valid until an update,
    # which refuses the evidence too, and then its likelihoods' outcome, as with relevance off.
    net = Network()
    a_forces_b(net)
    net.add_node(NodeType.CPT, "C")
    net.add_arc("A", "C")
    net.set_evidence("B", 0)
    net.set_virtual_evidence("A", [1.0, 0.0])
    net.set_target("C", True)
    raises(-43, net.calc_sensitivity, "All potential entries are zeros")
    assert net.is_propagated_evidence("A") and not net.is_value_valid("A")
    raises(-43, net.update_beliefs, "All potential entries are zeros")
    assert net.is_value_valid("A") and net.get_node_value("A") == [1.0, 0.0]


def test_results_copies_and_lifetime():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_target("A", True)
    results = net.calc_sensitivity()
    raises(-1, lambda: copy.copy(results), "Copying this object is not allowed")
    raises(-1, lambda: copy.deepcopy(results))
    twin = SensitivityResults(results)
    del results, net
    s = twin.get_node_sensitivity("A", "A", "State1")
    assert s.coeff_c == pytest.approx([0.0, 0.0]) and s.coeff_d == pytest.approx([1.0, 1.0])
    assert s.sensitivity == pytest.approx([-1.0, 1.0])


def eu_given(diagram, utility, fixed, evidence, **more):
    bf = BruteForce(diagram, evidence, **more)
    return bf.expect(lambda c: bf.utility(utility, c), fixed)


def test_n3_utility_and_chance_coefficients_in_utility_units():
    net = n3()
    net.set_target("U", True)
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    results = net.calc_sensitivity()
    # The analysis solves the diagram its own way on the network: what it leaves there is not what an
    # update gives (best policy here), so no value is left valid.
    assert not any(net.is_value_valid(n) for n in ("D", "U"))
    u = results.get_node_sensitivity("U", 2, 0)
    assert u.coeff_a == pytest.approx([0.7, 0.3, 0.0, 0.0]) and u.sensitivity == pytest.approx(u.coeff_a)
    assert u.coeff_b == pytest.approx([55.0 - 70.0, 55.0 + 15.0, 55.0, 55.0])
    assert u.coeff_c == [] and u.coeff_d == []
    x = results.get_node_sensitivity("X", 2, 0)
    assert x.sensitivity == pytest.approx([150.0, -150.0])
    assert (x.coeff_a[0] * 0.7 + x.coeff_b[0]) / (x.coeff_c[0] * 0.7 + x.coeff_d[0]) == pytest.approx(55.0)
    raises(-2, lambda: results.get_node_sensitivity("X", 2, 1))


def first_alternative_rules_out_x0():
    """D1 -> X1, X1 | D1 = (0, 1 | 0.3, 0.7); X1 -> D2, X1 -> X2, X1 -> D3, D2 -> D3; U1(D3, X2), U2(D2):
    the diagram's first scenario (D1 = d0) rules out X1 = x0, the first cell of U1's value."""
    net = Network()
    for kind, name in ((NodeType.DECISION, "D1"), (NodeType.CPT, "X1"), (NodeType.DECISION, "D2"),
                       (NodeType.CPT, "X2"), (NodeType.DECISION, "D3"), (NodeType.UTILITY, "U1"),
                       (NodeType.UTILITY, "U2")):
        net.add_node(kind, name)
    for arc in (("D1", "X1"), ("X1", "D2"), ("X1", "X2"), ("X1", "D3"), ("D2", "D3"), ("D3", "U1"), ("X2", "U1"),
                ("D2", "U2")):
        net.add_arc(*arc)
    net.set_node_definition("X1", [0.0, 1.0, 0.3, 0.7])
    net.set_node_definition("X2", [0.8, 0.2, 0.4, 0.6])
    net.set_node_definition("U1", [10.0, 0.0, 0.0, 50.0])
    net.set_node_definition("U2", [1.0, 2.0])
    net.set_target("U1", True)
    return net


def test_a_target_reads_the_first_scenario_that_reaches_the_first_cell_of_its_value():
    """U1's value is indexed by X1 and D3 and starts at X1 = x0, D3 = d0, which D1 = d0 rules out: the
    coefficients come from D1 = d1, X1 = x0, where X2's row for x0 moves the expected utility (EU =
    10·θ with D3 = d0) and its row for x1 cannot."""
    net = first_alternative_rules_out_x0()
    results = net.calc_sensitivity()
    assert net.get_value_indexing_parent_ids("U1") == ["X1", "D3"]
    u1 = net.get_node("U1")
    x2 = results.get_node_sensitivity("X2", u1, 0)
    assert x2.sensitivity == pytest.approx([10.0, -10.0, 0.0, 0.0], abs=1e-12)
    assert [(x2.coeff_a[k] * t + x2.coeff_b[k]) / (x2.coeff_c[k] * t + x2.coeff_d[k])
            for k, t in ((0, 0.8), (1, 0.2))] == pytest.approx([8.0, 8.0])
    own = results.get_node_sensitivity("U1", u1, 0)
    # P(D3 = d0, X2 | the scenario): X2 = (0.8, 0.2) given X1 = x0.
    assert own.coeff_a == pytest.approx([0.8, 0.2, 0.0, 0.0])


@pytest.mark.parametrize("make", [n3, first_alternative_rules_out_x0, lambda: build(make_diagram(3))],
                         ids=["n3", "first alternative rules out x0", "generated"])
def test_after_a_diagrams_analysis_under_policy_evaluation_the_values_are_an_updates(make):
    """The analysis solves the diagram by policy evaluation on the network: under that algorithm what it
    leaves is what an update gives, valid; under best policy no value is left valid."""
    net = make()
    for name in net.get_all_node_ids():
        if net.get_node_type(name) == NodeType.UTILITY and not net.is_target(name):
            net.set_target(name, True)
    fresh = Network(net)
    fresh.update_beliefs()
    net.calc_sensitivity()
    for name in net.get_all_node_ids():
        assert net.is_value_valid(name) == fresh.is_value_valid(name), name
        if fresh.is_value_valid(name):
            assert net.get_value_indexing_parent_ids(name) == fresh.get_value_indexing_parent_ids(name), name
            assert net.get_node_value(name) == pytest.approx(fresh.get_node_value(name), abs=1e-12), name
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.calc_sensitivity()
    assert not any(net.is_value_valid(name) for name in net.get_all_node_ids()
                   if net.get_node_type(name) in (NodeType.DECISION, NodeType.UTILITY))


def test_a_diagrams_utility_answers_only_as_a_target():
    net = n3()
    results = net.calc_sensitivity()
    with pytest.raises(TOLVAException) as refusal:
        results.get_node_sensitivity("X", net.get_node("U"), 0)
    assert refusal.value.error_code == 1 and "Destination node 'U' is not a target" in str(refusal.value)
    net.set_target("U", True)
    results = net.calc_sensitivity()
    assert results.get_node_sensitivity("U", net.get_node("U"), 0).coeff_a == pytest.approx([0.7, 0.3, 0.0, 0.0])


def test_constant_utility_gives_zero_derivatives():
    net = n3((20.0, 20.0))
    net.set_node_definition("U", [7.0, 7.0, 7.0, 7.0])
    net.set_target("U", True)
    x = net.calc_sensitivity().get_node_sensitivity("X", 2, 0)
    # X cannot move the expected utility: no table, or zeros.
    assert all(v == pytest.approx(0.0, abs=1e-12) for v in x.sensitivity)



@pytest.mark.parametrize("seed", range(6))
def test_random_diagram_chance_cells_match_finite_differences(seed):
    diagram = make_diagram(seed)
    net = build(diagram)
    evidence = {"O": random.Random(seed).randrange(diagram["nodes"]["O"]["states"])}
    net.set_evidence("O", evidence["O"])
    for u in ("U1", "U2"):
        net.set_target(u, True)
    results = net.calc_sensitivity()
    scenario = set()
    for name in diagram["order"]:
        scenario.update(net.get_value_indexing_parent_ids(name))
    fixed = {n: 0 for n in scenario}  # the first slot
    handles = {n: i for i, n in enumerate(diagram["order"])}
    for u in ("U1", "U2"):
        base = eu_given(diagram, u, fixed, evidence)
        for name in diagram["order"]:
            if diagram["nodes"][name]["kind"] != "chance":
                continue
            s = results.get_node_sensitivity(name, handles[u], 0)
            for cell, theta in enumerate(diagram["nodes"][name]["table"]):
                h = 1e-6
                diff = (eu_given(moved(diagram, name, cell, theta + h), u, fixed, evidence)
                        - eu_given(moved(diagram, name, cell, theta - h), u, fixed, evidence)) / (2 * h)
                if not s.coeff_a:
                    assert diff == pytest.approx(0.0, abs=1e-6)
                    continue
                a, b, c, d = s.coeff_a[cell], s.coeff_b[cell], s.coeff_c[cell], s.coeff_d[cell]
                if a == b == c == d == 0.0:
                    assert diff == pytest.approx(0.0, abs=1e-6)
                    continue
                assert (a * theta + b) / (c * theta + d) == pytest.approx(base, abs=1e-9), (u, name, cell)
                assert s.sensitivity[cell] == pytest.approx(diff, abs=1e-5), (u, name, cell)


def rows_scaled(diagram, factors):
    """The diagram with the rows of its chance tables multiplied by the factors in turn."""
    scaled = copy.deepcopy(diagram)
    for name in scaled["order"]:
        node = scaled["nodes"][name]
        if node["kind"] == "chance":
            k = node["states"]
            node["table"] = [x * factors[(i // k) % len(factors)] for i, x in enumerate(node["table"])]
    return scaled


@pytest.mark.parametrize("seed", range(6))
def test_diagram_chance_rows_are_read_divided_by_their_sums(seed):
    """Rows that do not sum to 1 are read divided by their sums, by the updates and by the coefficients
    alike. Scaled by powers of two, they divide back exactly into the rows of the twin."""
    diagram = make_diagram(seed)
    results = []
    for d in (diagram, rows_scaled(diagram, [2.0 ** 600, 0.25, 2.0 ** -600, 8.0])):
        net = build(d)
        for u in ("U1", "U2"):
            net.set_target(u, True)
        analysis = net.calc_sensitivity()
        results.append([getattr(analysis.get_node_sensitivity(name, diagram["order"].index(u), 0), field)
                        for u in ("U1", "U2") for name in diagram["order"]
                        if diagram["nodes"][name]["kind"] == "chance"
                        for field in ("sensitivity", "coeff_a", "coeff_b", "coeff_c", "coeff_d")])
    for got, twin in zip(results[1], results[0]):
        assert got == pytest.approx(twin, rel=1e-9, abs=1e-12, nan_ok=True)


def test_mau_node_combines_its_parents_coefficients():
    net = n3()
    net.add_node(NodeType.UTILITY, "V")
    net.add_arc("X", "V")
    net.set_node_definition("V", [4.0, -6.0])
    net.add_node(NodeType.MAU, "M")
    net.add_arc("U", "M")
    net.add_arc("V", "M")
    net.set_node_definition("M", [0.5, 2.0])
    for name in ("U", "V", "M"):
        net.set_target(name, True)
    results = net.calc_sensitivity()
    u, v, m = (results.get_node_sensitivity("X", h, 0) for h in (2, 3, 4))
    # First slot D = d0: EU(U) = 150θ - 50, EU(V) = 10θ - 6.
    assert u.sensitivity == pytest.approx([150.0, -150.0]) and v.sensitivity == pytest.approx([10.0, -10.0])
    assert m.sensitivity == pytest.approx([0.5 * 150.0 + 2 * 10.0, -(0.5 * 150.0 + 2 * 10.0)])
    weights = results.get_node_sensitivity("M", 4, 0)
    eu_u, eu_v = 55.0, 0.7 * 4.0 - 0.3 * 6.0
    assert weights.coeff_a == pytest.approx([eu_u, eu_v])
    assert weights.coeff_b == pytest.approx([2 * eu_v, 0.5 * eu_u])
    assert weights.coeff_c == [] and weights.coeff_d == []


@pytest.mark.parametrize("replaced", ["A", "B"])
def test_results_of_a_node_whose_slot_a_new_node_took_are_refused(replaced):
    """The results name the nodes of the calculation: a node deleted since and a newcomer in its slot
    must not pass for one another, as source or as destination."""
    net = a_to_b_targeting_b()
    results = net.calc_sensitivity()
    assert results.get_node_sensitivity(0, 1, 0).sensitivity[0] == pytest.approx(0.7, abs=1e-12)
    handle = net.get_node(replaced)
    net.delete_node(replaced)
    assert net.add_node(NodeType.CPT, "New") == handle
    net.add_arc(*(("New", "B") if replaced == "A" else ("A", "New")))
    net.set_target("New", True)
    stale = "TOLVA Error -2 in function Sensitivity.GetNodeSensitivity"
    raises(-2, lambda: results.get_node_sensitivity(0, 1, 0), stale)
    raises(-2, lambda: results.get_node_sensitivity(handle, handle, 0))
    # A fresh calculation knows the newcomer.
    fresh = net.calc_sensitivity()
    assert len(fresh.get_node_sensitivity(0, 1, 0).sensitivity) == len(net.get_node_definition(0))


# (name, the edit, the node whose change the refusal names, how it changed) on A -> B, B with three
# outcomes, target B, read as get_node_sensitivity("A", "B", "State2").
LAYOUT_EDITS = [
    ("target outcome deleted", lambda net: net.delete_outcome("B", "State0"), "B", "outcomes"),
    ("target outcome inserted", lambda net: net.insert_outcome("B", 0, "New"), "B", "outcomes"),
    ("target outcome renamed", lambda net: net.set_outcome_id("B", 0, "Renamed"), "B", "outcomes"),
    ("source outcome added", lambda net: net.add_outcome("A", "More"), "A", "outcomes"),
    ("source parent added", lambda net: (net.add_node(NodeType.CPT, "P"), net.add_arc("P", "A")), "A", "parents"),
]


def a_to_three_outcome_b():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_outcome("B", "State2")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.2, 0.5, 0.3, 0.6, 0.1, 0.3])
    net.set_target("B", True)
    return net


@pytest.mark.parametrize("edit, node, what", [c[1:] for c in LAYOUT_EDITS], ids=[c[0] for c in LAYOUT_EDITS])
def test_results_after_an_edit_of_the_layout_they_describe_are_refused(edit, node, what):
    """The results are laid out by the target's outcomes and the source's table as they were: after an
    outcome of either (or the source's parents) changes, an index or identifier would find another
    outcome's lists (deleting State0 made State1 read State0's), so the read is refused, as after a node
    deletion."""
    net = a_to_three_outcome_b()
    results = net.calc_sensitivity()
    assert results.get_node_sensitivity("A", "B", "State2").sensitivity == pytest.approx([-0.0, 0.0], abs=1e-12)
    assert results.get_node_sensitivity("A", "B", "State1").sensitivity == pytest.approx([0.4, -0.4])
    edit(net)
    changed = ("the outcomes of node '%s' changed since the analysis" if what == "outcomes"
               else "the parents of node '%s' changed since the analysis") % node
    raises(-2, lambda: results.get_node_sensitivity("A", "B", "State2"),
           "TOLVA Error -2 in function Sensitivity.GetNodeSensitivity. The results describe the network as it "
           "was at the analysis, and " + changed)
    raises(-2, lambda: results.get_node_sensitivity(0, 1, 1), changed)
    # A fresh analysis reads the network as it is.
    fresh = net.calc_sensitivity().get_node_sensitivity("A", "B", "State2")
    assert len(fresh.sensitivity) == len(net.get_node_definition("A"))


@pytest.mark.parametrize("kind, parent_outcomes", [(NodeType.NOISY_MAX, 3), (274, 3), (NodeType.DEMORGAN, 2), (50, 2)],
                         ids=["noisy-MAX", "noisy-adder", "DeMorgan", "CAST"])
def test_a_parametric_source_has_the_lists_of_its_full_table(kind, parent_outcomes):
    """The lists of a noisy-MAX, noisy-adder, DeMorgan or CAST source follow the full table inference
    reads, laid out as a CPT with the same parents, not its parameters (8 for noisy-MAX here, 6 entries):
    moving a cell moves the other of its row back, and at the entries of that table (what a copy made a
    CPT holds, for the noisy kinds) every cell's coefficients give the posterior."""
    net = Network()
    net.add_node(NodeType.CPT, "P")
    for k in range(2, parent_outcomes):
        net.add_outcome("P", "State%d" % k)
    net.set_node_definition("P", [1.0 / parent_outcomes] * parent_outcomes)
    if parent_outcomes == 2:
        net.set_node_type("P", kind)  # the logic kinds take parents of their own kind only
    net.add_node(NodeType.CPT, "C")
    net.set_node_type("C", kind)
    net.add_arc("P", "C")
    net.set_target("C", True)
    s = net.calc_sensitivity().get_node_sensitivity("C", net.get_node("C"), 0)
    assert len(s.sensitivity) == 2 * parent_outcomes
    assert s.sensitivity[0::2] == pytest.approx([-x for x in s.sensitivity[1::2]])
    if parent_outcomes == 2:
        return
    full = Network(net)
    full.set_node_type("C", NodeType.CPT)
    table = full.get_node_definition("C")
    assert len(table) == len(s.sensitivity) and len(net.get_node_definition("C")) == 8
    if kind == NodeType.NOISY_MAX:
        assert net.get_noisy_expanded_definition("C") == pytest.approx(table)
    full.update_beliefs()
    p = full.get_node_value("C")[0]
    values = [(a * t + b) / (c * t + d) for a, b, c, d, t in zip(s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d, table)]
    assert values == pytest.approx([p] * len(table), rel=1e-12)


def test_called_on_another_object_it_is_pybind11s_type_error():
    with pytest.raises(TypeError):
        Network.calc_sensitivity(5)


def equation_chain(y_equation, observe_y):
    """X = If(Y > 0, B, 1) at a lower handle than its parents B and Y; C, a child of X, observed; D, another
    child of X, the target."""
    net = Network()
    net.set_rand_seed(7)
    for name in ("X", "B", "Y"):
        net.add_node(NodeType.EQUATION, name)
    net.set_node_equation("Y", y_equation)
    net.set_node_equation("B", "B=Normal(2,1)")
    for name in ("X", "B", "Y"):
        net.set_node_equation_bounds(name, -5, 5)
    net.set_node_equation("X", "X=If(Y>0,B,1)")
    for name, table in (("C", [0.9, 0.1, 0.3, 0.7]), ("D", [0.6, 0.4, 0.2, 0.8])):
        net.add_node(NodeType.CPT, name)
        net.add_arc("X", name)
        net.set_node_definition(name, table)
    net.set_evidence("C", 1)
    if observe_y:
        net.set_cont_evidence("Y", 0.5)
    net.set_target("D", True)
    return net


def every_table(net, results):
    out = []
    for src in ("X", "B", "Y", "C", "D"):
        for o in ("State0", "State1"):
            s = results.get_node_sensitivity(src, "D", o)
            out.append(repr((s.sensitivity, s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d)))
    return out


@pytest.mark.parametrize("y_equation, observe_y", [("Y=2", False), ("Y=Normal(0,1)", True),
                                                   ("Y=Normal(0,1)", False)])
def test_equation_node_before_its_parents_gives_what_an_update_gives(y_equation, observe_y):
    fresh = equation_chain(y_equation, observe_y)
    direct = every_table(fresh, fresh.calc_sensitivity())
    net = equation_chain(y_equation, observe_y)
    net.update_beliefs()
    assert direct == every_table(net, net.calc_sensitivity())
    d = net.calc_sensitivity().get_node_sensitivity("D", "D", "State0")
    assert all(math.isfinite(x) for x in d.sensitivity) and any(x != 0 for x in d.sensitivity)


def uniform_in_two_intervals(net, name):
    """An equation node Uniform(0, 1) in the intervals lo = (0, 0.5] and hi = (0.5, 1]."""
    net.add_node(NodeType.EQUATION, name)
    net.set_node_equation(name, "%s=Uniform(0,1)" % name)
    net.set_node_equation_bounds(name, 0.0, 1.0)
    net.set_node_equation_discretization(name, [DiscretizationInterval("lo", 0.5), DiscretizationInterval("hi", 1.0)])


def cpt_child(net, name, parent, table):
    net.add_node(NodeType.CPT, name)
    net.add_arc(parent, name)
    net.set_node_definition(name, table)


# (name, the network, its target, the exact posterior of the target's first outcome, or of the first
# interval, given the evidence with the equation node's intervals at (0.5, 0.5)); discretizing by
# sampling moves the equation node's table by about 1e-2.
DISCRETIZED = [
    ("equation target, child observed",
     lambda net: (uniform_in_two_intervals(net, "X"), cpt_child(net, "C", "X", [0.9, 0.1, 0.2, 0.8]),
                  net.set_evidence("C", 0)), "X", 0.9 / 1.1),
    ("chance target below an equation node, grandchild observed",
     lambda net: (uniform_in_two_intervals(net, "X"), cpt_child(net, "C", "X", [0.9, 0.1, 0.2, 0.8]),
                  cpt_child(net, "G", "C", [0.7, 0.3, 0.1, 0.9]), net.set_evidence("G", 1)),
     "C", 0.55 * 0.3 / (0.55 * 0.3 + 0.45 * 0.9)),
    ("equation target, no evidence", lambda net: uniform_in_two_intervals(net, "X"), "X", 0.5),
]


@pytest.mark.parametrize("setup, target, exact", [c[1:] for c in DISCRETIZED], ids=[c[0] for c in DISCRETIZED])
def test_a_discretized_equation_node_is_analysed_through_its_intervals(setup, target, exact):
    """An equation node is seen through its discretized table, as an update sees it: as a target its
    intervals are its outcomes (by index or by the interval's identifier), and every table's coefficients
    give the same posterior at the table's cells."""
    net = Network()
    net.set_rand_seed(11)
    setup(net)
    net.set_target(target, True)
    results = net.calc_sensitivity()
    outcomes = 2
    for o in range(outcomes):
        by_id = results.get_node_sensitivity("C" if "C" in net.get_all_node_ids() else target, target,
                                             ["lo", "hi"][o] if target == "X" else "State%d" % o)
        assert by_id.coeff_a
        for source in net.get_all_node_ids():
            s = results.get_node_sensitivity(source, net.get_node(target), o)
            assert len(s.coeff_a) == len(s.coeff_d) == len(s.sensitivity) > 0, source
            if source == "X":
                continue  # its table is the discretization's, which no accessor returns
            table = net.get_node_definition(source)
            values = [(a * t + b) / (c * t + d) for a, b, c, d, t in zip(s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d, table)]
            assert values == pytest.approx([values[0]] * len(values), rel=1e-12), source
            want = exact if o == 0 else 1.0 - exact
            assert values[0] == pytest.approx(want, abs=0.03), (source, o)
    raises(-2, lambda: results.get_node_sensitivity("X", net.get_node(target), outcomes))


def two_of_three_observed(t):
    """Three roots (t, 1) and a child C, certain to be 1 exactly when two of them are at their first
    outcome, observed at 1."""
    net = Network()
    for name in "ABD":
        net.add_node(NodeType.CPT, name)
        net.set_node_definition(name, [t, 1.0])
    net.add_node(NodeType.CPT, "C")
    for name in "ABD":
        net.add_arc(name, "C")
    rows = []
    for states in itertools.product(range(2), repeat=3):
        rows += [0.0, 1.0] if states.count(0) == 2 else [1.0, 0.0]
    net.set_node_definition("C", rows)
    net.set_evidence("C", 1)
    return net


@pytest.mark.parametrize("t", [1e-250, 5e-324])
def test_probabilities_below_the_range_of_doubles_are_refused(t):
    """Three roots (t, 1) and a child certain to be 1 exactly when two of them are at their first
    outcome, observed at 1: the coefficients of P(e) are of order t², which no double holds (it would be
    0), so the analysis refuses instead of answering that the evidence cannot happen."""
    net = two_of_three_observed(t)
    net.set_target("A", True)
    raises(-42, net.calc_sensitivity,
           "TOLVA Error -42 in function Sensitivity Analisis Calculation failed. "
           "ERROR: a probability that sensitivity analysis works with lies below the smallest subnormal double "
           "or above the largest double, where no double holds it")
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([2 / 3, 1 / 3], rel=1e-12)


def rare_observations(slices, e1=1e-200):
    """X -> E over the slices, X -> X of order 1, E observed at its second outcome in every slice, which
    has probability e1 or 3 e1 whatever X is: P(e) is about (2 e1)^slices."""
    net = Network()
    for name in "XE":
        net.set_node_temporal_type(net.add_node(NodeType.CPT, name), NodeTemporalType.PLATE)
    net.add_arc("X", "E")
    net.add_temporal_arc("X", "X", 1)
    net.set_node_definition("E", [1 - e1, e1, 1 - 3 * e1, 3 * e1])
    net.set_slice_count(slices)
    for s in range(slices):
        net.set_temporal_evidence("E", s, 1)
    return net


def plate_target(net, slices):
    """The dynamic network, its plate node X the target: every slice's copy is a target, taken as a group."""
    net.set_target("X", True)
    return net


def unrolled_target(net, slices):
    """The network unrolled, the last slice's copy of X its one target, taken on its own."""
    unrolled = net.unroll().unrolled
    unrolled.set_target(f"X_{slices - 1}", True)
    return unrolled


@pytest.mark.parametrize("route", [plate_target, unrolled_target])
@pytest.mark.parametrize("slices", [12, 30])
def test_evidence_below_the_range_of_long_double_is_refused_as_a_probability_no_double_holds(route, slices):
    """Over 12 slices P(e) is about 1e-2340, which long double holds; over 30 about 1e-5850, below even
    its range, where the propagations' masses read 0. Either way the evidence can happen, so the
    analysis refuses once, with the probability no double holds, never as evidence that cannot happen
    (once for every node copy)."""
    net = route(rare_observations(slices), slices)
    with pytest.raises(TOLVAException) as info:
        net.calc_sensitivity()
    assert info.value.error_code == -42
    assert str(info.value) == (
        "TOLVA Error -42 in function Sensitivity Analisis Calculation failed. "
        "ERROR: a probability that sensitivity analysis works with lies below the smallest subnormal double "
        "or above the largest double, where no double holds it")


def copies_that_differ(slices):
    """X -> A, X -> B, A -> E, B -> E over the slices, X -> X of order 1; A and B copy X, and E is certain
    to be its second outcome exactly when A and B differ; E observed there in the last slice: evidence
    that cannot happen, which no single node's evidence rules out, so that only the propagation finds it."""
    net = Network()
    for name in "XABE":
        net.set_node_temporal_type(net.add_node(NodeType.CPT, name), NodeTemporalType.PLATE)
    for parent, child in (("X", "A"), ("X", "B"), ("A", "E"), ("B", "E")):
        net.add_arc(parent, child)
    net.add_temporal_arc("X", "X", 1)
    net.set_node_definition("A", [1.0, 0.0, 0.0, 1.0])
    net.set_node_definition("B", [1.0, 0.0, 0.0, 1.0])
    net.set_node_definition("E", [1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0])
    net.set_slice_count(slices)
    net.set_temporal_evidence("E", slices - 1, 1)
    return net


@pytest.mark.parametrize("route", [plate_target, unrolled_target])
def test_evidence_that_cannot_happen_over_many_slices_is_still_refused_as_impossible(route):
    net = route(copies_that_differ(30), 30)
    with pytest.raises(TOLVAException) as info:
        net.calc_sensitivity()
    assert info.value.error_code == -43
    assert "All potential entries are zeros for node X" in str(info.value)


def test_a_family_joint_below_the_doubles_refuses_nothing_when_every_coefficient_fits():
    """A = (1e-170, 1), B | A = (1e-170, 1 | 0.5, 0.5), target B: P(A = a0, B = b0) = 1e-340 is below
    the doubles, but it is no coefficient: B's cell (a0, b0) has a = 1e-170, b = 0.5, c = 0, d = 1."""
    net = Network()
    for name in "AB":
        net.add_node(NodeType.CPT, name)
    net.add_arc("A", "B")
    net.set_node_definition("A", [1e-170, 1.0])
    net.set_node_definition("B", [1e-170, 1.0, 0.5, 0.5])
    net.set_target("B", True)
    b = net.calc_sensitivity().get_node_sensitivity("B", "B", "State0")
    assert (b.coeff_a[0], b.coeff_b[0], b.coeff_c[0], b.coeff_d[0]) == pytest.approx((1e-170, 0.5, 0.0, 1.0),
                                                                                     rel=1e-12, abs=1e-300)
    assert b.sensitivity[0] == pytest.approx(1e-170, rel=1e-12)
    assert b.sensitivity[2:] == pytest.approx([1.0, -1.0])


def below_the_range_with_a_decision():
    """The network above with a decision E and a utility U of E and A: every scenario's analysis meets
    the probability no double holds."""
    net = two_of_three_observed(1e-250)
    net.add_node(NodeType.DECISION, "E")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("E", "U")
    net.add_arc("A", "U")
    net.set_node_definition("U", [1.0, 2.0, 3.0, 4.0])
    net.set_target("U", True)
    return net


@pytest.mark.parametrize("make, reason", [
    (below_the_range_with_a_decision,
     "ERROR: no scenario produced a result: the analysis of scenario E = Choice0 failed (-42): a probability "
     "that sensitivity analysis works with lies below the smallest subnormal double or above the largest "
     "double, where no double holds it"),
])
def test_a_diagram_without_a_scenario_result_says_which_scenario_failed_and_why(make, reason):
    net = make()
    for _ in range(2):
        with pytest.raises(TOLVAException) as info:
            net.calc_sensitivity()
        assert info.value.error_code == -3
        text = str(info.value)
        assert text.startswith("TOLVA Error -3 in function Sensitivity Analisis Calculation failed. ")
        assert text.endswith(reason)
        assert text.count(reason) == 1


def tiny_bn(rng):
    """Three or four nodes of two or three outcomes, each with up to two earlier parents; in each row
    some entries are tiny (1e-100 down to 1e-320, subnormal ones included) and one takes what the others
    leave, so that every row sums to 1 as it is read."""
    nodes, order = {}, []
    for i in range(rng.randint(3, 4)):
        name = "N%d" % i
        parents = rng.sample(order, min(len(order), rng.randint(0, 2)))
        states = rng.choice((2, 3))
        rows = math.prod(nodes[p]["states"] for p in parents)
        table = []
        for _ in range(rows):
            row = [10.0 ** -rng.uniform(100, 320) if rng.random() < 0.5 else rng.uniform(0.05, 0.4)
                   for _ in range(states)]
            filler = rng.randrange(states)
            row[filler] = 0.0
            row[filler] = 1.0 - sum(row)
            table.extend(row)
        nodes[name] = {"kind": "chance", "states": states, "parents": parents, "table": table}
        order.append(name)
    return {"nodes": nodes, "order": order, "decisions": []}


def target_component(diagram, target, evidence):
    """The nodes joined to the target once every observed node's arcs to its children are cut: the
    part of the network whose coefficients the analysis computes (each other part only multiplies the
    joints by the probability of its own evidence)."""
    nodes = diagram["nodes"]
    links = {n: set() for n in diagram["order"]}
    for n in diagram["order"]:
        for p in nodes[n]["parents"]:
            if p not in evidence:
                links[n].add(p)
                links[p].add(n)
    seen, work = {target}, [target]
    while work:
        for m in links[work.pop()] - seen:
            seen.add(m)
            work.append(m)
    return [n for n in diagram["order"] if n in seen]


def exact_coefficients(diagram, target, evidence):
    """Over the target's part of the network (its parents outside the part observed, at their
    evidence): per target outcome o and per node, the exact a, b of P(target = o, e) as a function of
    each cell θ and the scale of the terms each is made of, from x = P(cell, t = o, e), the mass M of the
    cell's row, its sum S and P = P(t = o, e): with u = (M − x)/(S − θ), a = x/θ − u, b = u·S + P − M,
    as the joint is linear in θ when the other cells of its row are rescaled to keep their sum. Cells at 0 or 1 are
    left out (None). Also P(t = o, e) per outcome and the joint of the target's family with e."""
    nodes = diagram["nodes"]
    names = target_component(diagram, target, evidence)
    out, totals, joints = [], [], []
    for o in range(nodes[target]["states"]):
        x = {n: [Fraction(0)] * len(nodes[n]["table"]) for n in names}
        for values in itertools.product(*[range(nodes[n]["states"]) for n in names]):
            cfg = dict(evidence, **dict(zip(names, values)))
            if cfg[target] != o or any(cfg[k] != v for k, v in evidence.items()):
                continue
            cells = {}
            w = Fraction(1)
            for n in names:
                sizes = [nodes[p]["states"] for p in nodes[n]["parents"]] + [nodes[n]["states"]]
                cells[n] = table_index(sizes, [cfg[p] for p in nodes[n]["parents"]] + [cfg[n]])
                w *= Fraction(nodes[n]["table"][cells[n]])
            for n in names:
                x[n][cells[n]] += w
        total = sum(x[target])
        totals.append(total)
        joints.append(x)
        per_node = {}
        for n in names:
            m = nodes[n]["states"]
            table = nodes[n]["table"]
            coefficients = []
            sizes = [nodes[p]["states"] for p in nodes[n]["parents"]] + [m]
            for cell, theta in enumerate(table):
                # Rows of parent states the evidence rules out hold 0 in every table of the results.
                states = [(cell // math.prod(sizes[j + 1:])) % sizes[j] for j in range(len(sizes) - 1)]
                ruled_out = any(p in evidence and evidence[p] != x for p, x in zip(nodes[n]["parents"], states))
                if theta in (0.0, 1.0) or ruled_out:
                    coefficients.append(None)
                    continue
                start = cell - cell % m
                mass = sum(x[n][start:start + m])
                t = Fraction(theta)
                # The other cells keep the row's sum, S, which may differ from 1 by a rounding.
                row = sum(Fraction(v) for v in table[start:start + m])
                u = (mass - x[n][cell]) / (row - t)
                a, b = x[n][cell] / t - u, u * row + total - mass
                coefficients.append((a, b, max(x[n][cell] / t, u), max(u, total)))
            per_node[n] = coefficients
        out.append(per_node)
    family = [sum(xo[target][i] for xo in joints) for i in range(len(nodes[target]["table"]))]
    return out, totals, family


def exact_derivative(theta, numerator, denominator):
    """(a·d − b·c) / (θ·c + d)² of exact coefficients (a, b of the joint and c, d of P(e), each with the
    scale of its terms), and the scale of the terms it is made of."""
    a, b, scale_a, scale_b = numerator
    c, d, scale_c, scale_d = denominator
    den = theta * c + d
    own = scale_a + scale_b
    return (a * d - b * c) / (den * den), 4 * own * (scale_c + scale_d - own) / (den * den)


def near(got, exact, scale):
    """got within 1e-12 of the scale of the terms exact is made of, or a few subnormal spacings."""
    return math.isfinite(got) and abs(Fraction(got) - exact) <= scale / 10 ** 12 + 64 * TINY


def held_by_a_double(x, scale):
    """Whether a double holds x, a sum of terms up to scale: x is 0, rounds to a non-zero double, or
    lies below the rounding of its terms in doubles, where 0 is as good as anything doubles give. None
    for a value so near either edge that rounding decides."""
    if x == 0:
        return True
    if TINY / 4 < abs(x) < 2 * TINY or scale / 2 ** 58 < abs(x) < scale / 2 ** 48:
        return None
    return abs(x) >= TINY / 2 or abs(x) < scale / 2 ** 53


def test_coefficients_below_the_normal_doubles_match_exact_arithmetic():
    """Networks whose probabilities reach far below the smallest normal double, down to subnormal
    entries: every coefficient and derivative agrees with exact arithmetic over the same doubles, a
    subnormal one to the digits it holds, and the analysis is refused (-42) exactly when some
    coefficient (a, b, or c, d of the denominator) is no double at all. The joint of the target's family,
    which the analysis reads as a distribution, refuses nothing."""
    rng = random.Random(4103)
    checked = refused = 0
    for trial in range(160):
        diagram = tiny_bn(rng)
        names = diagram["order"]
        target = rng.choice(names)
        evidence = {}
        if rng.random() < 0.6:
            observed = rng.choice([n for n in names if n != target])
            evidence[observed] = rng.randrange(diagram["nodes"][observed]["states"])
        exact, totals, _ = exact_coefficients(diagram, target, evidence)
        # The coefficients of P(t = o, e) and of P(e), with their scales.
        values = [(c[0], c[2]) for per_node in exact for cells in per_node.values() for c in cells if c]
        values += [(c[1], c[3]) for per_node in exact for cells in per_node.values() for c in cells if c]
        denominators = {}
        part = target_component(diagram, target, evidence)
        for n in part:
            denominators[n] = [None if exact[0][n][i] is None else
                               (sum(e[n][i][0] for e in exact), sum(e[n][i][1] for e in exact),
                                sum(e[n][i][2] for e in exact), sum(e[n][i][3] for e in exact))
                               for i in range(len(diagram["nodes"][n]["table"]))]
            values += [(c[0], c[2]) for c in denominators[n] if c] + [(c[1], c[3]) for c in denominators[n] if c]
        held = [held_by_a_double(v, scale) for v, scale in values]
        if None in held:
            continue
        net = build(diagram)
        for k, v in evidence.items():
            net.set_evidence(k, v)
        net.set_target(target, True)
        if sum(totals) == 0:
            raises(-3, net.calc_sensitivity)
            continue
        if not all(held):
            raises(-42, net.calc_sensitivity, "where no double holds it")
            refused += 1
            continue
        results = net.calc_sensitivity()
        t = names.index(target)
        for o, per_node in enumerate(exact):
            for n in part:
                s = results.get_node_sensitivity(n, t, o)
                table = diagram["nodes"][n]["table"]
                for cell, theta in enumerate(table):
                    if per_node[n][cell] is None:
                        continue
                    a, b, scale_a, scale_b = per_node[n][cell]
                    c, d, scale_c, scale_d = denominators[n][cell]
                    if not s.coeff_a:
                        # No table: neither joint depends on this node (but for the rounding of its
                        # rows' sums).
                        assert near(0.0, a, scale_a) and near(0.0, c, scale_c), (trial, n, cell)
                        continue
                    assert near(s.coeff_a[cell], a, scale_a), (trial, o, n, cell, s.coeff_a[cell], float(a))
                    assert near(s.coeff_b[cell], b, scale_b), (trial, o, n, cell, s.coeff_b[cell], float(b))
                    assert near(s.coeff_c[cell], c, scale_c), (trial, o, n, cell, s.coeff_c[cell], float(c))
                    assert near(s.coeff_d[cell], d, scale_d), (trial, o, n, cell, s.coeff_d[cell], float(d))
                    # The exact derivative, to the rounding of the terms it is made of: this outcome's
                    # joints and those of the others.
                    derivative, terms = exact_derivative(Fraction(theta), (a, b, scale_a, scale_b),
                                                         (c, d, scale_c, scale_d))
                    assert near(s.sensitivity[cell], derivative, terms), (trial, o, n, cell)
        checked += 1
    assert checked > 60 and refused > 14, (checked, refused)


def test_a_subnormal_prior_keeps_its_coefficients():
    """A = (1e-310, 1), B | A = (0.3, 0.7 | 0.6, 0.4), target B: P(B = b) depends on the cell of B's
    table at (A = 0, B = b) by P(A = 0), a subnormal with about 13 digits, and on A's cell by the
    difference of B's rows."""
    net = Network()
    for name in "AB":
        net.add_node(NodeType.CPT, name)
    net.add_arc("A", "B")
    net.set_node_definition("A", [1e-310, 1.0])
    net.set_node_definition("B", [0.3, 0.7, 0.6, 0.4])
    net.set_target("B", True)
    results = net.calc_sensitivity()
    b = results.get_node_sensitivity("B", "B", "State0")
    assert b.sensitivity[:2] == pytest.approx([1e-310, -1e-310], rel=1e-12)
    assert b.sensitivity[2:] == pytest.approx([1.0, -1.0], rel=1e-12)
    a = results.get_node_sensitivity("A", "B", "State0")
    assert a.sensitivity[0] == pytest.approx(-0.3, rel=1e-12)


# The fewest cells each family's seeds must compare, (with coefficients, without): about two thirds of
# what they compare now. Fewer means the analysis stopped giving coefficients the comparison relies on.
CELLS_CHECKED = {"two decisions": (30, 100), "late": (2, 200), "mixed": (20, 190),
                 "late, rows deterministic": (1, 170), "mixed, rows deterministic": (13, 150),
                 "shared consequence, rows deterministic": (4, 55)}


@pytest.mark.parametrize("family, make, seeds", EVIDENCE_FAMILIES, ids=[c[0] for c in EVIDENCE_FAMILIES])
def test_diagram_sensitivity_under_evidence_anywhere_and_targets_matches_brute_force(family, make, seeds):
    """Each utility's coefficients come from the first scenario that reaches the first cell of its
    expected-utility table that can happen; its expected utilities and their derivatives under evidence
    of every form, below decisions not yet made too, with chance nodes as further targets, which change
    nothing."""
    checked = flat = 0
    for seed in seeds[:16]:
        diagram = make(seed)
        nodes = diagram["nodes"]
        rng = random.Random(7000 + seed)
        net = build(diagram)
        spec = enter(net, random_evidence(diagram, rng))
        chance = [n for n in diagram["order"] if nodes[n]["kind"] == "chance"]
        utilities = [n for n in diagram["order"] if nodes[n]["kind"] == "utility"]
        for name in utilities + rng.sample(chance, rng.randint(0, 2)):
            net.set_target(name, True)
        bf = BruteForce(diagram, **spec)
        try:
            results = net.calc_sensitivity()
        except TOLVAException as refusal:
            assert bf.probability() == 0.0, str(refusal)
            continue
        scenario = set()
        for name in diagram["order"]:
            scenario.update(net.get_value_indexing_parent_ids(name))
        scenario = [n for n in sequence(diagram) if n in scenario]
        possible = [dict(zip(scenario, values))
                    for values in itertools.product(*[range(nodes[n]["states"]) for n in scenario])
                    if bf.expect(lambda c: 1.0, dict(zip(scenario, values))) is not None]
        for u in utilities:
            # The first scenario, in scenario order, among those at the earliest cell of u's value.
            indexing = net.get_value_indexing_parent_ids(u)
            fixed = min(possible, key=lambda f: table_index([nodes[p]["states"] for p in indexing],
                                                            [f[p] for p in indexing]))
            base = bf.expect(lambda c: bf.utility(u, c), fixed)
            # The utility's own cells: a is the probability of its parents' configuration, and the
            # expected utility is linear in each cell.
            own = results.get_node_sensitivity(u, diagram["order"].index(u), 0)
            parents = nodes[u]["parents"]
            sizes = [nodes[p]["states"] for p in parents]
            for cell, value in enumerate(nodes[u]["table"]):
                weight = bf.expect(lambda c: float(table_index(sizes, [c[p] for p in parents]) == cell), fixed)
                assert own.coeff_a[cell] == pytest.approx(weight, abs=1e-9), (family, seed, u, cell)
                assert own.coeff_a[cell] * value + own.coeff_b[cell] == pytest.approx(base, abs=1e-9)
            for name in chance:
                s = results.get_node_sensitivity(name, diagram["order"].index(u), 0)
                table = nodes[name]["table"]
                # A cell of 0 or 1 has no coefficients that a row could move proportionally from.
                inner = [k for k, theta in enumerate(table) if 0.0 < theta < 1.0]
                for cell in rng.sample(inner, min(2, len(inner))):
                    theta, h = table[cell], 1e-6
                    diff = (eu_given(moved(diagram, name, cell, theta + h), u, fixed, **spec)
                            - eu_given(moved(diagram, name, cell, theta - h), u, fixed, **spec)) / (2 * h)
                    where = (family, seed, u, name, cell)
                    if not s.coeff_a or s.coeff_a[cell] == s.coeff_b[cell] == s.coeff_c[cell] == s.coeff_d[cell] == 0.0:
                        assert diff == pytest.approx(0.0, abs=1e-6), where
                        flat += 1
                        continue
                    a, b, c, d = s.coeff_a[cell], s.coeff_b[cell], s.coeff_c[cell], s.coeff_d[cell]
                    assert (a * theta + b) / (c * theta + d) == pytest.approx(base, abs=1e-9), where
                    assert s.sensitivity[cell] == pytest.approx(diff, abs=1e-5), where
                    checked += 1
    least, least_flat = CELLS_CHECKED[family]
    assert checked >= least and flat >= least_flat, (checked, flat)
