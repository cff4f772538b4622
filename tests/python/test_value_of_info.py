import copy
import itertools
import random

import pytest

from random_diagrams import (
    BruteForce,
    descendants,
    make_diagram,
    make_late_diagram,
    make_mixed_diagram,
    sequence,
    random_evidence,
    table_index,
    value_of_information,
    with_mau_nodes,
)
from test_influence_diagrams import (EVIDENCE_FAMILIES, JOINTLY_IMPOSSIBLE_CASES, MAU_FAMILIES, UNDEFINED, as_one_hot,
                                     build, enter, n3, random_targets)
from zuvozod import Network, NodeType, TOLVAException, ValueOfInfo


def raises(code, call, text=None):
    """Runs call, which must raise TOLVAException with the code (and the text, when given)."""
    with pytest.raises(TOLVAException) as info:
        call()
    assert info.value.error_code == code
    if text is not None:
        assert text in str(info.value)


@pytest.mark.parametrize("target", [None, "U", "X"])
def test_n3_value_of_observing_x_and_the_network_is_unchanged(target):
    net = n3()
    if target is not None:
        net.set_target(target, True)
    before = (net.get_all_node_ids(), [net.get_parent_ids(n) for n in "XDU"], net.get_node_definition("U"))
    voi = ValueOfInfo(net)
    assert voi.get_values() == []
    voi.add_node("X")
    voi.set_decision("D")
    assert voi.get_point_of_view_id() == "D"
    voi.update()
    assert voi.get_values() == pytest.approx([21.0], abs=1e-12)
    assert voi.get_indexing_nodes() == []
    assert (net.get_all_node_ids(), [net.get_parent_ids(n) for n in "XDU"], net.get_node_definition("U")) == before
    assert not net.is_value_valid("D")


def test_a_node_already_observed_before_the_decision_is_worth_nothing():
    net = Network()
    net.add_node(NodeType.CPT, "C")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("C", "D")
    net.add_arc("C", "U")
    net.add_arc("D", "U")
    net.set_node_definition("C", [0.25, 0.75])
    net.set_node_definition("U", [3.0, -1.0, 0.0, 8.0])
    voi = ValueOfInfo(net)
    voi.add_node("C")
    voi.set_decision("D")
    voi.update()
    assert voi.get_indexing_node_ids() == ["C"]
    assert voi.get_values() == pytest.approx([0.0, 0.0], abs=1e-12)


def best_value(bf, dec, cfg):
    info, table = bf.policy[dec]
    key = tuple(cfg[n] for n in info)
    return max(table[key + (a,)] for a in range(bf.d["nodes"][dec]["states"]))


def test_value_of_observing_the_hidden_node_matches_brute_force():
    for seed in range(10):
        diagram = make_diagram(seed)
        informed = copy.deepcopy(diagram)
        informed["nodes"]["D2"]["parents"].append("H")
        bf, bf2 = BruteForce(diagram), BruteForce(informed)
        net = build(diagram)
        voi = ValueOfInfo(net)
        voi.add_node("H")
        voi.set_decision("D2")
        voi.update()
        indexing = voi.get_indexing_node_ids()
        info = bf.info["D2"]
        assert set(indexing) <= set(info)
        values = voi.get_values()
        sizes = [diagram["nodes"][n]["states"] for n in indexing]
        assert len(values) == max(1, len(list(itertools.product(*[range(s) for s in sizes]))))
        for ivals in itertools.product(*[range(diagram["nodes"][n]["states"]) for n in info]):
            cfg = dict(zip(info, ivals))
            expected = bf2.expect(lambda c: best_value(bf2, "D2", c), cfg) - best_value(bf, "D2", cfg)
            got = values[table_index(sizes + [1], [cfg[n] for n in indexing] + [0])]
            assert got == pytest.approx(expected, abs=1e-9), (seed, cfg)


def mixed_cases(diagram, seed):
    """Two random cases per decision: one or two chance nodes, a point of view up to the decision."""
    rng = random.Random(1000 + seed)
    seq = sequence(diagram)
    chance = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "chance"]
    cases = []
    for decision in diagram["decisions"]:
        for _ in range(2):
            observed = rng.sample(chance, rng.choice((1, 1, 2)))
            cases.append((decision, observed, rng.choice(seq[: seq.index(decision) + 1])))
    return cases


# (decision, observed nodes, point of view). Later observations make earlier nodes drop out of the
# scenario; a point of view at an observation that is an ancestor of an earlier action cannot take
# the added decision as a child.
VOI_CASES = {
    "late": (
        make_late_diagram,
        range(15),
        lambda diagram, seed: [
            ("D0", ["H"], "D0"),
            ("D0", ["O2"], "D0"),
            ("D0", ["H", "O1"], "D0"),
            ("D1", ["H"], "D1"),
            ("D1", ["H"], "D0"),
            ("D1", ["H"], "O2"),
            ("D1", ["B"], "D1"),
            ("D1", ["O1", "O2"], "D1"),
            ("D2", ["O2"], "D2"),
            ("D2", ["O2"], "D0"),
            ("D2", ["B"], "H"),
            ("D2", ["O1"], "O2"),
        ],
    ),
    "first": (
        make_diagram,
        range(20),
        lambda diagram, seed: [
            ("D1", ["H"], "D1"),
            ("D2", ["H"], "D2"),
            ("D2", ["H"], "O"),
            ("D1", ["H", "B"], "D1"),
            ("D1", ["H"], "C"),
        ],
    ),
    "mixed": (make_mixed_diagram, range(40), mixed_cases),
}


def check_value_of_information(diagram, cases, label, spec=None, targets=()):
    """Checks each case against the oracle, under the evidence of spec (random_evidence's form) and with
    the targets; gives the number of configurations that cannot happen."""
    impossible = 0
    for decision, observed, view in cases:
        observed = [n for n in observed if n in diagram["nodes"]]
        if not observed or view not in sequence(diagram):
            continue
        net = build(diagram)
        kept = enter(net, spec) if spec else {}
        if decision in kept.get("evidence", {}):
            continue
        for name in targets:
            net.set_target(name, True)
        voi = ValueOfInfo(net)
        for n in observed:
            voi.add_node(n)
        voi.set_decision(decision)
        voi.set_point_of_view(view)
        try:
            voi.update()
        except TOLVAException as refusal:
            # Only evidence that cannot happen is refused.
            assert refusal.error_code == -43 and BruteForce(diagram, **kept).probability() == 0.0, str(refusal)
            continue
        past, expected = value_of_information(diagram, decision, observed, view, **kept)
        indexing = voi.get_indexing_node_ids()
        where = (label, decision, observed, view)
        assert set(indexing) <= set(past), (where, indexing)
        values = voi.get_values()
        # Observing more never loses, unless how likely the evidence is depends on the decision: the
        # observation is then weighed with the decision's alternatives alike, the choice without it by
        # each alternative's own.
        below = descendants(diagram, decision)
        if not any(n in below for kind in ("evidence", "likelihoods") for n in kept.get(kind, {})):
            assert min(values) >= -1e-9, where
        sizes = [diagram["nodes"][n]["states"] for n in indexing]
        possible = {}
        for key, value in expected.items():
            cfg = dict(zip(past, key))
            index = table_index(sizes + [1], [cfg[n] for n in indexing] + [0])
            got = values[index]
            # A configuration that cannot happen has no value (the cell is undefined unless the table is
            # not indexed by what makes it impossible); one that can happen is never undefined.
            if value is not None:
                assert got != UNDEFINED and got == pytest.approx(value, abs=1e-9), (where, cfg)
            else:
                impossible += 1
            possible[index] = possible.get(index, False) or value is not None
        # A cell that stands only for configurations that cannot happen is undefined.
        for index, can_happen in possible.items():
            assert can_happen or values[index] == UNDEFINED, (where, index, values[index])
    return impossible


@pytest.mark.parametrize("family", sorted(VOI_CASES))
def test_value_of_information_matches_brute_force(family):
    make, seeds, cases = VOI_CASES[family]
    for seed in seeds:
        diagram = make(seed)
        check_value_of_information(diagram, cases(diagram, seed), seed)


# The cases of each family of diagrams in which outcomes possible one by one cannot happen together.
JOINTLY_IMPOSSIBLE_VOI_CASES = {
    "issue shape": lambda diagram, seed: [("D2", ["H"], "D2"), ("D2", ["H"], "D1"), ("D1", ["H"], "D1")],
    "two decisions": VOI_CASES["first"][2],
    "late": VOI_CASES["late"][2],
    "mixed": mixed_cases,
}


@pytest.mark.parametrize("family, make, seeds", JOINTLY_IMPOSSIBLE_CASES,
                         ids=[c[0] for c in JOINTLY_IMPOSSIBLE_CASES])
def test_value_of_information_passes_over_jointly_impossible_scenarios(family, make, seeds):
    reached = 0
    for seed in seeds:
        diagram = make(seed)
        cases = JOINTLY_IMPOSSIBLE_VOI_CASES[family](diagram, seed)
        reached += check_value_of_information(diagram, cases, (family, seed)) > 0
    # The family holds the cases it is here for.
    assert reached >= max(1, len(seeds) // 10), reached


@pytest.mark.parametrize("family, make, seeds", EVIDENCE_FAMILIES, ids=[c[0] for c in EVIDENCE_FAMILIES])
def test_value_of_information_under_evidence_anywhere_and_targets_matches_brute_force(family, make, seeds):
    """Evidence of every form, below decisions not yet made too, and targets, which change nothing."""
    for seed in seeds:
        diagram = make(seed)
        rng = random.Random(7000 + seed)
        spec = random_evidence(diagram, rng)
        targets = random_targets(diagram, rng)
        cases = rng.sample(mixed_cases(diagram, seed), 3)
        for form, chosen in ((spec, targets), (as_one_hot(diagram, spec), [])):
            check_value_of_information(diagram, cases, (family, seed, chosen), form, chosen)


@pytest.mark.parametrize("family, make, seeds", MAU_FAMILIES, ids=[c[0] for c in MAU_FAMILIES])
def test_value_of_information_with_mau_weights_chosen_by_decisions_matches_brute_force(family, make, seeds):
    for seed in seeds:
        diagram = with_mau_nodes(make(seed), random.Random(seed), ("weights", "expressions")[seed % 2])
        rng = random.Random(5000 + seed)
        cases = rng.sample(mixed_cases(diagram, seed), 3)
        for spec in (None, random_evidence(diagram, rng)):
            check_value_of_information(diagram, cases, (family, seed, spec), spec)


def test_operations_refuse_with_their_messages():
    net = n3()
    voi = ValueOfInfo(net)
    assert voi.get_decision() == -1
    raises(-3, voi.get_decision_id)
    voi.add_node("X")
    raises(-2, lambda: voi.add_node("X"), "ValueOfInfo.AddNode. Cannot add node X to ValueOfInfo object")
    raises(-2, lambda: voi.remove_node("U"), "ValueOfInfo.RemoveNode. Cannot remove node U to ValueOfInfo object")
    raises(-2, lambda: voi.set_decision("X"), "Cannot set decision on ValueOfInfo object to node 'X'")
    raises(-2, lambda: voi.set_point_of_view("U"), "Cannot set point of view on ValueOfInfo object to node 'U'")
    raises(-3, lambda: voi.add_node(17))
    raises(-1, lambda: copy.copy(voi), "Copying this object is not allowed")
    raises(-1, lambda: copy.deepcopy(voi), "Copying this object is not allowed")
    assert voi.get_all_decision_ids() == ["D"] and voi.get_all_action_ids() == ["D"]
    twin = ValueOfInfo(voi)
    twin.remove_node("X")
    assert voi.get_all_node_ids() == ["X"] and twin.get_all_nodes() == []

    only_mau = Network()
    only_mau.add_node(NodeType.DECISION, "D")
    only_mau.add_node(NodeType.MAU, "M")
    only_mau.add_arc("D", "M")
    raises(-2, ValueOfInfo(only_mau).update, "TOLVA Error -2 in function ValueOfInformation.Update")


def test_update_refuses_handles_that_went_stale():
    net = n3()
    voi = ValueOfInfo(net)
    voi.add_node("X")
    voi.set_decision("D")
    voi.update()
    net.delete_node("X")
    raises(-2, voi.update)
    assert voi.get_values() == pytest.approx([21.0])  # the previous result stays


def umbrella():
    """The README's example: Weather -> Forecast -> Umbrella, Comfort(Weather, Umbrella)."""
    net = Network()
    for kind, name in ((NodeType.CPT, "Weather"), (NodeType.CPT, "Forecast"), (NodeType.DECISION, "Umbrella"),
                       (NodeType.UTILITY, "Comfort")):
        net.add_node(kind, name)
    for parent, child in (("Weather", "Forecast"), ("Forecast", "Umbrella"), ("Weather", "Comfort"),
                          ("Umbrella", "Comfort")):
        net.add_arc(parent, child)
    net.set_node_definition("Weather", [0.3, 0.7])
    net.set_node_definition("Forecast", [0.8, 0.2, 0.1, 0.9])
    net.set_node_definition("Comfort", [70, 0, 20, 100])
    return net


def decision_deleted(net, voi):
    voi.set_decision("Umbrella")
    net.delete_node("Umbrella")


def point_of_view_deleted(net, voi):
    voi.set_point_of_view("Forecast")
    voi.set_decision("Umbrella")
    net.delete_node("Forecast")


def chosen_node_replaced(net, voi):
    voi.set_decision("Umbrella")
    net.delete_node("Weather")
    net.add_node(NodeType.CPT, "Weather")  # in the freed slot: another node of the same name


def action_deleted(net, voi):
    voi.set_decision("Umbrella")
    voi.set_point_of_view("Umbrella")
    net.delete_node("Forecast")


def decision_made_chance(net, voi):
    voi.set_decision("Umbrella")
    net.set_node_type("Umbrella", NodeType.CPT)


# What happened to the analysis after add_node("Weather"), and why update refuses it.
UPDATE_REFUSALS = {
    "no decision chosen": (lambda net, voi: None,
                           "No decision is chosen: set_decision names the decision the nodes would be observed "
                           "before"),
    "decision deleted": (decision_deleted, "The decision 'Umbrella' was deleted since it was chosen"),
    "point of view deleted": (point_of_view_deleted, "The point of view 'Forecast' was deleted since it was chosen"),
    "chosen node replaced": (chosen_node_replaced, "Node 'Weather', chosen for the analysis, was deleted since"),
    "action deleted": (action_deleted,
                       "Node 'Forecast', observed before the point of view when the analysis was made, was deleted "
                       "since"),
    "decision made a chance node": (decision_made_chance, "The decision 'Umbrella' is no decision node any more"),
}


@pytest.mark.parametrize("case", UPDATE_REFUSALS)
def test_update_refuses_what_the_analysis_cannot_ask_naming_the_node(case):
    change, reason = UPDATE_REFUSALS[case]
    net = umbrella()
    voi = ValueOfInfo(net)
    voi.add_node("Weather")
    change(net, voi)
    with pytest.raises(TOLVAException) as info:
        voi.update()
    assert str(info.value) == "TOLVA Error -2 in function ValueOfInformation.Update. " + reason
    assert voi.get_values() == []


def test_the_readme_example_answers_once_its_decision_is_set():
    net = umbrella()
    voi = ValueOfInfo(net)
    voi.add_node("Weather")
    raises(-2, voi.update, "No decision is chosen")  # it answered [0, 0] before
    voi.set_decision("Umbrella")
    voi.update()
    assert voi.get_indexing_node_ids() == ["Forecast"]
    assert voi.get_values() == pytest.approx([18.0645, 6.087], abs=1e-4)


def test_the_analysis_keeps_its_network_alive():
    voi = ValueOfInfo(n3())
    voi.add_node("X")
    voi.set_decision("D")
    voi.update()
    assert voi.get_all_node_ids() == ["X"] and voi.get_values() == pytest.approx([21.0])


# Every read of a kept handle, with the context it raises under once the handle is stale.
STALE_READS = [
    ("get_all_nodes", "ValueOfInfo.GetAllNodes"),
    ("get_all_node_ids", "ValueOfInfo.GetAllNodeIds"),
    ("get_indexing_nodes", "ValueOfInfo.GetIndexingNodes"),
    ("get_indexing_node_ids", "ValueOfInfo.GetIndexingNodeIds"),
    ("update", "ValueOfInformation.Update"),
]


@pytest.mark.parametrize("newcomer", [None, "Y"])
def test_a_node_deleted_or_replaced_in_its_slot_is_no_longer_the_analysed_one(newcomer):
    net = Network()
    net.add_node(NodeType.CPT, "C")
    net.add_node(NodeType.CPT, "X")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    for parent, child in (("C", "X"), ("C", "D"), ("X", "U"), ("D", "U")):
        net.add_arc(parent, child)
    net.set_node_definition("C", [0.4, 0.6])
    net.set_node_definition("X", [0.9, 0.1, 0.3, 0.7])
    net.set_node_definition("U", [10.0, -20.0, 0.0, 5.0])
    voi = ValueOfInfo(net)
    voi.add_node("X")
    voi.set_decision("D")
    voi.update()
    assert voi.get_indexing_node_ids() == ["C"]
    values = voi.get_values()
    net.delete_node("C")
    if newcomer is not None:
        assert net.add_node(NodeType.CPT, newcomer) == 0  # the freed slot, now a live handle again
    for name, context in STALE_READS[2:]:
        raises(-2, getattr(voi, name), f"TOLVA Error -2 in function {context}")
    raises(-2, voi.get_all_actions, "TOLVA Error -2 in function ValueOfInfo.GetAllActions")
    raises(-2, voi.get_all_action_ids, "TOLVA Error -2 in function ValueOfInfo.GetAllActionIds")
    assert voi.get_all_node_ids() == ["X"] and voi.get_decision_id() == voi.get_point_of_view_id() == "D"
    assert voi.get_values() == values  # the last result stays
    net.delete_node("X")
    if newcomer is not None:
        assert net.add_node(NodeType.CPT, "Z") == 1
        raises(-2, lambda: voi.remove_node(1), "Cannot remove node Z")
        raises(-2, lambda: voi.add_node(1), "Cannot add node Z")
    for name, context in STALE_READS[:2] + STALE_READS[4:]:
        raises(-2, getattr(voi, name), f"TOLVA Error -2 in function {context}")


# ---- Dynamic diagrams: the question asked of the unrolled diagram ----

def dynamic_diagram(slices=3):
    """Plate X with X -> X of order 1, X = (0.5, 0.5), X | X-1 = (0.9, 0.1 | 0.2, 0.8); D outside the
    plate; plate utility U(X, D) = [10, 0, 0, 8]."""
    from zuvozod import NodeTemporalType
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.set_node_temporal_type("X", NodeTemporalType.PLATE)
    net.set_node_definition("X", [0.5, 0.5])
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.9, 0.1, 0.2, 0.8])
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.set_node_temporal_type("U", NodeTemporalType.PLATE)
    net.add_arc("X", "U")
    net.add_arc("D", "U")
    net.set_node_definition("U", [10.0, 0.0, 0.0, 8.0])
    net.set_slice_count(slices)
    return net


def test_a_dynamic_diagram_values_observing_a_plate_node_as_its_unrolled_diagram_does():
    net = dynamic_diagram()
    # By hand: X in slice 0 observed before D, the utility summed over the three slices.
    after = {0: [1.0, 0.9, 0.83], 1: [0.0, 0.2, 0.34]}  # P(X_t = 0 | X_0)
    best = sum(0.5 * max(sum(10 * p for p in after[x0]), sum(8 * (1 - p) for p in after[x0])) for x0 in (0, 1))
    unobserved = max(sum(10 * 0.5 * (a + b) for a, b in zip(after[0], after[1])),
                     sum(8 * (1 - 0.5 * (a + b)) for a, b in zip(after[0], after[1])))
    answers = []
    for subject in (net, net.unroll().unrolled):
        voi = ValueOfInfo(subject)
        voi.add_node("X")
        voi.set_decision("D")
        voi.update()
        answers.append((voi.get_indexing_node_ids(), voi.get_values()))
    assert answers[0] == answers[1]
    assert answers[0][1] == pytest.approx([best - unobserved], rel=1e-12)
    assert answers[0][1] == pytest.approx([7.14], rel=1e-12)


def test_a_dynamic_diagram_refuses_a_value_that_depends_on_a_later_slice():
    """A terminal node T below the plate decision G orders G's copy in the last slice, and what it
    observes, before D: the value of observing R depends on them, which have no node here."""
    from zuvozod import NodeTemporalType
    net = Network()

    def add(kind, name, temporal=None, parents=(), table=None):
        net.add_node(kind, name)
        if temporal is not None:
            net.set_node_temporal_type(name, temporal)
        for p in parents:
            net.add_arc(p, name)
        if table is not None:
            net.set_node_definition(name, table)

    add(NodeType.CPT, "T", NodeTemporalType.TERMINAL)
    add(NodeType.CPT, "E", NodeTemporalType.PLATE, table=[0.3, 0.7])
    add(NodeType.DECISION, "G", NodeTemporalType.PLATE, ["E"])
    net.add_arc("G", "T")
    net.set_node_definition("T", [0.9, 0.1, 0.2, 0.8])
    add(NodeType.CPT, "R", table=[0.5, 0.5])
    add(NodeType.DECISION, "D")
    add(NodeType.UTILITY, "U", NodeTemporalType.PLATE, ["E", "G"], [3.0, 1.0, 0.0, 5.0])
    add(NodeType.UTILITY, "V", NodeTemporalType.TERMINAL, ["D", "R", "T"], [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0])
    net.set_slice_count(2)
    voi = ValueOfInfo(net)
    voi.set_decision("D")
    voi.add_node("R")
    raises(-2, voi.update, "Value of information in a dynamic network: the values depend on 'E_1', a node of a "
                           "later slice that only the unrolled network (unroll) holds; ask that network")
    assert voi.get_values() == []
    unrolled = ValueOfInfo(net.unroll().unrolled)
    unrolled.set_decision("D")
    unrolled.add_node("R")
    unrolled.update()
    assert "E_1" in unrolled.get_indexing_node_ids()


def terminal_decision_diagram():
    """Plate X (X -> X of order 1, three slices), static R; terminal decision TD observing X, which in
    the unrolled diagram observes X_2; terminal utility V(TD, R, X)."""
    from zuvozod import NodeTemporalType
    net = dynamic_diagram()
    net.add_node(NodeType.CPT, "R")
    net.set_node_definition("R", [0.3, 0.7])
    net.add_node(NodeType.DECISION, "TD")
    net.add_node(NodeType.UTILITY, "V")
    for n in ("TD", "V"):
        net.set_node_temporal_type(n, NodeTemporalType.TERMINAL)
    for parent, child in (("X", "TD"), ("TD", "V"), ("R", "V"), ("X", "V")):
        net.add_arc(parent, child)
    net.set_node_definition("V", [3.0, -1.0, 0.0, 8.0, 5.0, 1.0, -2.0, 4.0])
    return net


def test_a_terminal_decision_is_asked_of_the_copy_it_observes_in_the_unrolled_diagram():
    """TD observes X_2 in the unrolled diagram: the values are indexed by it (0 for observing X), which
    this network has no node for; X is observed before no decision there, so it is no point of view."""
    net = terminal_decision_diagram()
    for chosen in ("R", "X"):
        voi = ValueOfInfo(net)
        voi.add_node(chosen)
        voi.set_decision("TD")
        raises(-2, voi.update, "TOLVA Error -2 in function ValueOfInformation.Update. Value of information in a "
                               "dynamic network: the values depend on 'X_2', a node of a later slice that only the "
                               "unrolled network (unroll) holds; ask that network")
        assert voi.get_values() == []
        unrolled = ValueOfInfo(net.unroll().unrolled)
        unrolled.add_node(chosen)
        unrolled.set_decision("TD")
        unrolled.update()
        assert "X_2" in unrolled.get_indexing_node_ids()
        if chosen == "X":
            assert unrolled.get_values() == pytest.approx([0.0] * 4, abs=1e-12)
    voi = ValueOfInfo(net)
    voi.add_node("R")
    voi.set_decision("TD")
    voi.set_point_of_view("X")  # observed before TD here, before no decision once unrolled
    raises(-2, voi.update, "TOLVA Error -2 in function ValueOfInformation.Update. Value of information in a dynamic "
                           "network: the point of view 'X' stands for its copy in slice 0, which is no decision or "
                           "observation the decisions of the unrolled network (unroll) are made in")
    unrolled = ValueOfInfo(net.unroll().unrolled)
    unrolled.set_decision("TD")
    raises(-2, lambda: unrolled.set_point_of_view("X"), "is no decision or observation the decisions are made in")


def random_dynamic_diagram(seed):
    """A dynamic network of the value-validity sequences with a decision D outside the plate and a
    plate utility U(X, D); half of them also a terminal decision TD observing X and a terminal utility
    V over TD, R and now and then X."""
    import value_validity as vv
    from zuvozod import NodeTemporalType
    rng = random.Random(seed)
    net = vv.dynamic_network(rng)
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.set_node_temporal_type("U", NodeTemporalType.PLATE)
    net.add_arc("X", "U")
    net.add_arc("D", "U")
    net.set_node_definition("U", [float(rng.randint(-5, 10)) for _ in net.get_node_definition("U")])
    if rng.random() < 0.5:
        net.add_node(NodeType.DECISION, "TD")
        net.add_node(NodeType.UTILITY, "V")
        for n in ("TD", "V"):
            net.set_node_temporal_type(n, NodeTemporalType.TERMINAL)
        for parent, child in [("X", "TD"), ("TD", "V"), ("R", "V")] + ([("X", "V")] if rng.random() < 0.5 else []):
            net.add_arc(parent, child)
        net.set_node_definition("V", [float(rng.randint(-5, 10)) for _ in net.get_node_definition("V")])
    return net


def asked(net, decision, nodes, point_of_view):
    """("answer", indexing ids, values), ("setter", code) or ("update", code, text)."""
    voi = ValueOfInfo(net)
    try:
        voi.set_decision(decision)
        for n in nodes:
            voi.add_node(n)
        if point_of_view is not None:
            voi.set_point_of_view(point_of_view)
    except TOLVAException as e:
        return ("setter", e.error_code)
    try:
        voi.update()
    except TOLVAException as e:
        return ("update", e.error_code, str(e))
    return ("answer", voi.get_indexing_node_ids(), voi.get_values())


@pytest.mark.parametrize("seed", range(16))
def test_a_dynamic_diagram_answers_as_its_unrolled_diagram_or_names_the_later_copy(seed):
    """Every decision, every node and every point of view asked of the dynamic diagram and of unroll()'s
    diagram: the same answer, or a refusal with -2 that names the copy of a later slice the unrolled
    answer is indexed by, or the point of view the unrolled diagram refuses."""
    net = random_dynamic_diagram(seed)
    unrolled = net.unroll().unrolled
    ids = set(net.get_all_node_ids())
    decisions = [n for n in net.get_all_node_ids() if net.get_node_type(n) == NodeType.DECISION]
    chance = [n for n in net.get_all_node_ids() if net.get_node_type(n) == NodeType.CPT]
    for decision in decisions:
        for node in chance:
            for point_of_view in [None] + chance + decisions:
                mine = asked(net, decision, [node], point_of_view)
                theirs = asked(unrolled, decision, [node], point_of_view)
                where = (decision, node, point_of_view, mine, theirs)
                if theirs[0] == "setter" or mine[0] == "setter":
                    # Refused by the unrolled diagram as it is asked: refused here too, with its code.
                    assert mine[0] in ("setter", "update") and mine[1] == -2, where
                    if mine[0] == "update":
                        assert "the point of view '%s'" % point_of_view in mine[2], where
                    continue
                if theirs[0] == "update":
                    assert mine[:2] == theirs[:2], where
                    continue
                later = [n for n in theirs[1] if n not in ids]
                if later:
                    assert mine[0] == "update" and mine[1] == -2, where
                    assert any("the values depend on '%s'" % n in mine[2] for n in later), where
                    continue
                assert mine[0] == "answer" and mine[1] == theirs[1], where
                assert mine[2] == pytest.approx(theirs[2], abs=1e-9), where
