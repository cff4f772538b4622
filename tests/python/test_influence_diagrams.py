import copy
import itertools
import json
import math
import pathlib
import random

import pytest

from random_diagrams import (UTILITY_KINDS, BruteForce, descendants, make_diagram, make_late_diagram,
                             make_mixed_diagram, make_shared_consequence_diagram, random_evidence, sequence,
                             table_index, with_deterministic_rows, with_mau_nodes, forced_by_an_entered_parent,
                             make_wide_diagram, evidence_below_first_decision)
from test_network_algorithms import SAMPLERS
from zuvozod import InfluenceDiagramAlgorithmType as IDA
from zuvozod import Network, NodeTemporalType, NodeType, TOLVAException, ValueOfInfo

KINDS = {"chance": NodeType.CPT, "truth": NodeType.TRUTH_TABLE, "decision": NodeType.DECISION,
         "utility": NodeType.UTILITY, "mau": NodeType.MAU}
# What a cell holds when no scenario that can happen reaches it.
UNDEFINED = 2.0 ** -1021
PEER_ORACLE = pathlib.Path(__file__).parent / "peer" / "limid_meu.json"


def build(diagram):
    net = Network()
    for name in diagram["order"]:
        node = diagram["nodes"][name]
        net.add_node(KINDS[node["kind"]], name)
        if node["kind"] not in UTILITY_KINDS:
            for k in range(2, node["states"]):
                net.add_outcome(name, "s%d" % k)
        for p in node["parents"]:
            net.add_arc(p, name)
        if node["kind"] != "decision":
            net.set_node_definition(name, node["table"])
        if node.get("form") == "expressions":
            combined = [p for p in node["parents"] if diagram["nodes"][p]["kind"] in UTILITY_KINDS]
            width = len(combined)
            terms = [["%r*%s" % (w, p) for w, p in zip(node["table"][r * width:], combined)] + ["%r" % c]
                     for r, c in enumerate(node["constants"])]
            net.set_mau_expressions(name, [" + ".join(t) for t in terms])
    return net


def n3(u_d1=(20.0, 20.0)):
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.set_node_definition("X", [0.7, 0.3])
    net.add_arc("D", "U")
    net.add_arc("X", "U")
    net.set_node_definition("U", [100.0, -50.0, *u_d1])
    return net


def cell(net, diagram, name, cfg, own):
    """The cell of name's value for the configuration cfg, read through its indexing parents."""
    parents = net.get_value_indexing_parent_ids(name)
    sizes = [diagram["nodes"][p]["states"] for p in parents]
    kind = diagram["nodes"][name]["kind"] if name in diagram["nodes"] else "utility"
    own_size = 1 if kind in UTILITY_KINDS else diagram["nodes"][name]["states"]
    values = net.get_node_value(name)
    return values[table_index(sizes + [own_size], [cfg[p] for p in parents] + [own])]


def log_of(net, tmp_path, action):
    target = tmp_path / "log.txt"
    net.redirect_log(filename=str(target))
    action()
    net.redirect_log(2)  # closes the file
    return target.read_text()


def test_n3_policy_evaluation():
    net = n3()
    net.update_beliefs()
    assert net.get_node_value("D") == pytest.approx([55.0, 20.0], abs=1e-12)
    assert net.get_node_value("U") == pytest.approx([55.0, 20.0], abs=1e-12)
    assert net.get_value_indexing_parent_ids("U") == ["D"]
    assert net.get_value_indexing_parent_ids("D") == []
    assert net.get_node_value("X") == pytest.approx([0.7, 0.3], abs=1e-12)
    assert net.get_value_indexing_parents("X") == []
    assert all(net.is_value_valid(n) for n in "XDU")


@pytest.mark.parametrize("u_d1, best", [((20.0, 20.0), [1.0, 0.0]), ((100.0, -50.0), [0.0, 1.0])])
def test_n3_best_policy_and_its_ties(u_d1, best):
    net = n3(u_d1)
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.update_beliefs()
    assert net.get_node_value("D") == best
    # Only the decision is answered; every other value stays not valid.
    assert not net.is_value_valid("X") and not net.is_value_valid("U")


def agrees(got, expected):
    """A cell against the oracle's value. None means that the configuration cannot happen: the cell may
    then be undefined or, when its table is not indexed by what makes it impossible, hold the value of
    the configurations it stands for; a configuration that can happen is never undefined."""
    if expected is None:
        return True
    return got != UNDEFINED and got == pytest.approx(expected, abs=1e-9)


def solved_as_by_brute_force(diagram, where):
    """Updates the diagram's network and checks it against backward induction; gives the oracle."""
    net = build(diagram)
    net.update_beliefs()
    bf = BruteForce(diagram)
    try:
        check_against_brute_force(net, diagram, bf)
    except AssertionError as failure:
        raise AssertionError(where) from failure
    return bf


def cell_index(net, diagram, name, cfg, own):
    parents = net.get_value_indexing_parent_ids(name)
    sizes = [diagram["nodes"][p]["states"] for p in parents]
    kind = diagram["nodes"][name]["kind"] if name in diagram["nodes"] else "utility"
    own_size = 1 if kind in UTILITY_KINDS else diagram["nodes"][name]["states"]
    return table_index(sizes + [own_size], [cfg[p] for p in parents] + [own])


def check_against_brute_force(net, diagram, bf, targets=()):
    """With targets, a chance node's value need only be computed when it is a target; every value that
    is computed must be the one computed without them."""
    nodes = diagram["nodes"]
    for name in diagram["order"]:
        if not targets or nodes[name]["kind"] != "chance" or name in targets:
            assert net.is_value_valid(name), name
    # Per value and cell, whether some configuration it stands for can happen: a cell that stands only
    # for configurations that cannot happen holds the undefined value.
    possible = {}

    def note(name, cfg, own, expected):
        key = (name, cell_index(net, diagram, name, cfg, own))
        possible[key] = possible.get(key, False) or expected is not None
    seq = [n for n in sequence(diagram) if n not in bf.evidence]
    # The scenario nodes are the ones that index some result.
    scenario = set()
    for name in nodes:
        scenario.update(net.get_value_indexing_parent_ids(name))
    assert scenario <= set(seq)
    scenario = [n for n in seq if n in scenario]
    # Policies: every information configuration of each decision not made yet.
    for dec in diagram["decisions"]:
        if dec in bf.evidence:
            continue
        info, table = bf.policy[dec]
        assert set(net.get_value_indexing_parent_ids(dec)) <= set(info)
        for key, expected in table.items():
            cfg = dict(zip(info + [dec], key))
            assert agrees(cell(net, diagram, dec, cfg, key[-1]), expected), (dec, key)
            note(dec, cfg, key[-1], expected)
    # Expected utilities and beliefs for every configuration of the scenario nodes. A decision outside
    # the scenario is a uniform chance node of the transformed network.
    chance = [n for n in bf.names if nodes[n]["kind"] == "chance" and n not in bf.evidence and net.is_value_valid(n)]
    # Every decision not made yet counts too: a value that depends on one is indexed by it, never
    # averaged over its alternatives as if they were chances.
    given = [n for n in seq if n in scenario or nodes[n]["kind"] == "decision"]
    for values in itertools.product(*[range(nodes[n]["states"]) for n in given]):
        cfg = dict(zip(given, values))
        utilities, beliefs = bf.moments(cfg, chance)
        for u in bf.utilities:
            assert agrees(cell(net, diagram, u, cfg, 0), utilities[u]), (u, cfg)
            note(u, cfg, 0, utilities[u])
        for name in chance:
            expected = beliefs[name]
            if name in scenario:
                earlier = given[: given.index(name)]
                expected = bf.moments({k: v for k, v in cfg.items() if k in earlier}, chance)[1][name]
            for o in range(nodes[name]["states"]):
                assert agrees(cell(net, diagram, name, cfg, o), expected[o]), (name, cfg, o)
                note(name, cfg, o, expected[o])
    for (name, index), can_happen in possible.items():
        if not can_happen:
            assert net.get_node_value(name)[index] == UNDEFINED, (name, index)


@pytest.mark.parametrize("observe", [False, True])
def test_random_diagrams_match_backward_induction(observe):
    for seed in range(12):
        diagram = make_diagram(seed)
        net = build(diagram)
        evidence = {}
        if observe:
            evidence["O"] = random.Random(seed).randrange(diagram["nodes"]["O"]["states"])
            net.set_evidence("O", evidence["O"])
        ids = net.get_all_node_ids()
        net.update_beliefs()
        # The merged utility node is gone again; the handles are those of before.
        assert net.get_all_node_ids() == ids
        check_against_brute_force(net, diagram, BruteForce(diagram, evidence))


def _node(kind, parents, table=()):
    return {"kind": kind, "states": 1 if kind == "utility" else 2, "parents": parents, "table": list(table)}


def late_hidden_diagram():
    """H is seen only before the last decision, yet links the observations O1 and O2 seen before D1,
    and O1 depends on D0: O2's beliefs depend on D0 through O1 and H."""
    nodes = {
        "H": _node("chance", [], [0.3, 0.7]),
        "D0": _node("decision", []),
        "O1": _node("chance", ["H", "D0"], [0.9, 0.1, 0.2, 0.8, 0.4, 0.6, 0.95, 0.05]),
        "O2": _node("chance", ["H"], [0.8, 0.2, 0.1, 0.9]),
        "D1": _node("decision", ["O1", "O2"]),
        "D2": _node("decision", ["D1", "H"]),
        "U0": _node("utility", ["D0"], [5.0, 0.0]),
        "U1": _node("utility", ["H", "D1"], [100.0, 0.0, 0.0, 60.0]),
        "U2": _node("utility", ["H", "D2"], [5.0, 0.0, 0.0, 5.0]),
    }
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D0", "D1", "D2"]}


def common_cause_seen_last_diagram():
    """Z, a common cause of J (seen before D1) and X (seen before D2), is seen only before D3 and
    matters to no utility: X's beliefs, which weigh D2's choice, depend on J through Z, so D1's
    values depend on J."""
    nodes = {
        "Z": _node("chance", [], [0.4, 0.6]),
        "J": _node("chance", ["Z"], [0.9, 0.1, 0.2, 0.8]),
        "D1": _node("decision", ["J"]),
        "X": _node("chance", ["Z"], [0.7, 0.3, 0.1, 0.9]),
        "D2": _node("decision", ["X", "D1"]),
        "D3": _node("decision", ["Z", "D2"]),
        "U1": _node("utility", ["D1"], [1.0, 2.0]),
        "U2": _node("utility", ["X", "D2"], [10.0, 0.0, 0.0, 3.0]),
        "U3": _node("utility", ["D3"], [1.0, 0.0]),
    }
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D1", "D2", "D3"]}


def jointly_impossible_diagram():
    """H is surely h0, so after D1 = d1 the observation O = o0 cannot happen: neither outcome is
    impossible alone, only the two together. D1 is worth 7 either way."""
    nodes = {
        "H": _node("chance", [], [1.0, 0.0]),
        "D1": _node("decision", []),
        "O": _node("chance", ["H", "D1"], [0.8, 0.2, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5]),
        "D2": _node("decision", ["O"]),
        "U": _node("utility", ["H", "D2"], [7.0, -12.0, 6.0, 12.0]),
    }
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D1", "D2"]}


def test_jointly_impossible_scenario_is_passed_over(tmp_path):
    net = build(jointly_impossible_diagram())
    text = log_of(net, tmp_path, net.update_beliefs)
    assert text == ""
    assert net.get_node_value("D1") == pytest.approx([7.0, 7.0], abs=1e-12)
    assert net.get_value_indexing_parent_ids("D2") == ["D1", "O"]
    assert net.get_node_value("D2") == [7.0, -12.0, 7.0, -12.0, UNDEFINED, UNDEFINED, 7.0, -12.0]
    # Evidence that cannot happen by itself is still refused, with the reason.
    net = build(jointly_impossible_diagram())
    net.set_evidence("O", 0)
    net.set_node_definition("O", [0.0, 1.0, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43
    assert "All potential entries are zeros" in str(info.value)
    assert not net.is_value_valid("D1")


def with_rows_deterministic(make):
    return lambda seed: with_deterministic_rows(make(seed), random.Random(-seed))


# Diagrams in which outcomes of decisions and observations, each possible, cannot happen together.
JOINTLY_IMPOSSIBLE_CASES = [
    ("issue shape", lambda seed: jointly_impossible_diagram(), range(1)),
    ("two decisions", with_rows_deterministic(make_diagram), range(60)),
    ("late", with_rows_deterministic(make_late_diagram), range(40)),
    ("mixed", with_rows_deterministic(make_mixed_diagram), range(60)),
]


@pytest.mark.parametrize("family, make, seeds", JOINTLY_IMPOSSIBLE_CASES,
                         ids=[c[0] for c in JOINTLY_IMPOSSIBLE_CASES])
def test_jointly_impossible_scenarios_match_backward_induction(family, make, seeds):
    undefined = 0
    for seed in seeds:
        bf = solved_as_by_brute_force(make(seed), (family, seed))
        undefined += any(v is None for _, table in bf.policy.values() for v in table.values())
    # The family holds the cases it is here for.
    assert undefined >= max(1, len(seeds) // 10), undefined


def test_a_later_observation_does_not_hide_an_earlier_dependency():
    diagram = late_hidden_diagram()
    net = build(diagram)
    net.update_beliefs()
    assert net.get_node_value("D0") == pytest.approx([71.92, 69.71], abs=1e-12)
    assert net.get_value_indexing_parent_ids("O2") == ["D0", "O1"]
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.update_beliefs()
    assert net.get_node_value("D0") == [1.0, 0.0]


# Every family of random diagrams in which nodes are observed late, and the two hand-made ones.
LATE_CASES = [
    ("late hidden", [late_hidden_diagram]),
    ("common cause seen last", [common_cause_seen_last_diagram]),
    ("late", [lambda seed=seed: make_late_diagram(seed) for seed in range(40)]),
    ("mixed", [lambda seed=seed: make_mixed_diagram(seed) for seed in range(60)]),
]


@pytest.mark.parametrize("family, makers", LATE_CASES, ids=[c[0] for c in LATE_CASES])
def test_late_observations_match_backward_induction(family, makers):
    for k, make in enumerate(makers):
        solved_as_by_brute_force(make(), (family, k))


def test_best_first_decision_value_matches_peer_meu():
    oracle = json.loads(PEER_ORACLE.read_text())
    assert len(oracle) >= 8
    for entry in oracle:
        diagram = make_diagram(entry["seed"], observed_root=False)
        net = build(diagram)
        net.update_beliefs()
        assert max(net.get_node_value("D1")) == pytest.approx(entry["meu"], abs=1e-9), entry["seed"]
        assert BruteForce(diagram).meu() == pytest.approx(entry["meu"], abs=1e-9)


def test_mau_weights_give_the_weighted_sum_of_utilities():
    def diagram(weighted):
        net = Network()
        net.add_node(NodeType.CPT, "X")
        net.add_node(NodeType.DECISION, "D")
        for u, table in (("U1", [10.0, -4.0, 3.0, 8.0]), ("U2", [1.0, 6.0, -2.0, 0.0])):
            if not weighted and u == "U2":
                continue
            net.add_node(NodeType.UTILITY, u)
            net.add_arc("D", u)
            net.add_arc("X", u)
            net.set_node_definition(u, table if weighted else [0.5 * a + 2 * b for a, b in zip(table, [1.0, 6.0, -2.0, 0.0])])
        net.set_node_definition("X", [0.4, 0.6])
        if weighted:
            net.add_node(NodeType.MAU, "M")
            net.add_arc("U1", "M")
            net.add_arc("U2", "M")
            net.set_node_definition("M", [0.5, 2.0])
        return net

    weighted, single = diagram(True), diagram(False)
    for net in (weighted, single):
        net.update_beliefs()
    assert weighted.get_node_value("D") == pytest.approx(single.get_node_value("D"), abs=1e-12)
    assert weighted.get_node_value("M") == pytest.approx(single.get_node_value("U1"), abs=1e-12)
    for net in (weighted, single):
        net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
        net.update_beliefs()
    assert weighted.get_node_value("D") == single.get_node_value("D")


def test_unconnected_root_decisions_get_an_assumed_order(tmp_path):
    net = Network()
    for name, kind in (("D1", NodeType.DECISION), ("D2", NodeType.DECISION), ("U", NodeType.UTILITY)):
        net.add_node(kind, name)
    net.add_arc("D1", "U")
    net.add_arc("D2", "U")
    net.set_node_definition("U", [1.0, 5.0, 7.0, 2.0])
    text = log_of(net, tmp_path, net.update_beliefs)
    assert "-2: Temporal order assumed: node [D1] before node [D2]" in text
    assert net.get_parent_ids("D2") == ["D1"]
    assert net.get_node_value("D1") == pytest.approx([5.0, 7.0])
    assert net.get_node_value("D2") == pytest.approx([1.0, 5.0, 7.0, 2.0])


def test_diagram_without_utilities_is_solved_for_beliefs(tmp_path):
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.CPT, "X")
    net.add_arc("D", "X")
    net.set_node_definition("X", [0.2, 0.8, 0.6, 0.4])
    text = log_of(net, tmp_path, net.update_beliefs)
    assert "-2: Utilities not specified. Policies cannot be evaluated" in text
    assert not net.is_value_valid("D")
    assert net.is_value_valid("X") and net.get_value_indexing_parents("X") == []


def test_best_policy_matches_brute_force_under_observed_parents():
    for seed in range(10):
        diagram = make_diagram(seed)
        net = build(diagram)
        rng = random.Random(100 + seed)
        evidence = {"D1": rng.randrange(diagram["nodes"]["D1"]["states"])}
        evidence["O"] = rng.randrange(diagram["nodes"]["O"]["states"])
        for name, value in evidence.items():
            net.set_evidence(name, value)
        net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
        net.update_beliefs()
        bf = BruteForce(diagram, evidence)
        values = [bf.expect(bf.total, {**evidence, "D2": a}) for a in range(diagram["nodes"]["D2"]["states"])]
        best = max(range(len(values)), key=lambda a: (values[a], a))
        assert net.get_node_value("D2") == [1.0 if a == best else 0.0 for a in range(len(values))], seed


# Families where a later decision's best alternative depends on what it observes, also where some
# observations cannot happen; the parents of the first decision get evidence, which the algorithm
# requires.
BEST_POLICY_CASES = [
    ("late", make_late_diagram, range(80)),
    ("mixed", make_mixed_diagram, range(80)),
    ("two decisions", lambda seed: make_diagram(seed, observed_root=False), range(40)),
    ("late, rows deterministic", lambda seed: with_deterministic_rows(make_late_diagram(seed), random.Random(-seed)),
     range(80)),
    ("mixed, rows deterministic",
     lambda seed: with_deterministic_rows(make_mixed_diagram(seed), random.Random(-seed)), range(80)),
    *(("jointly impossible, " + family, make, seeds) for family, make, seeds in JOINTLY_IMPOSSIBLE_CASES[:2]),
]


def last_best(values):
    best = max(values)
    last = max(a for a, v in enumerate(values) if v >= best - 1e-9)
    return [1.0 if a == last else 0.0 for a in range(len(values))]


def equal_alternatives_diagram():
    """Every policy is worth 11; D0's alternatives reach the search's beliefs through C1 with different
    rounding."""
    nodes = {
        "D0": {"kind": "decision", "states": 3, "parents": [], "table": []},
        "C0": _node("chance", [], [0.4375, 0.5625]),
        "C1": _node("chance", ["D0"], [0.0, 1.0, 0.75, 0.25, 0.78125, 0.21875]),
        "D1": _node("decision", ["C0", "D0"]),
        "D2": {"kind": "decision", "states": 3, "parents": ["C0", "C1"], "table": []},
        "U0": {"kind": "utility", "states": 1, "parents": ["D2"], "table": [11.0, 11.0, 11.0]},
    }
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D0", "D1", "D2"]}


def with_constant_utilities(diagram, rng):
    """Each utility a constant: every policy is worth the same."""
    for node in diagram["nodes"].values():
        if node["kind"] == "utility":
            node["table"] = [float(rng.randint(-50, 100))] * len(node["table"])
    return diagram


# The first decision's alternatives are all worth the same.
TIE_CASES = [
    ("equal through rounding", lambda seed: equal_alternatives_diagram(), range(1)),
    ("late, constant utilities", lambda seed: with_constant_utilities(make_late_diagram(seed), random.Random(seed)),
     range(30)),
    ("mixed, constant utilities",
     lambda seed: with_constant_utilities(make_mixed_diagram(seed), random.Random(seed)), range(30)),
]


@pytest.mark.parametrize("family, make, seeds", BEST_POLICY_CASES + TIE_CASES,
                         ids=[c[0] for c in BEST_POLICY_CASES + TIE_CASES])
def test_best_policy_lets_later_decisions_follow_what_they_observe(family, make, seeds):
    for seed in seeds:
        diagram = make(seed)
        first = diagram["decisions"][0]
        rng = random.Random(seed)
        evidence = {p: rng.randrange(diagram["nodes"][p]["states"]) for p in diagram["nodes"][first]["parents"]}
        bf = BruteForce(diagram, evidence)
        net = build(diagram)
        net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
        try:
            for name, value in evidence.items():
                net.set_evidence(name, value)
            net.update_beliefs()
        except TOLVAException:
            assert sum(w for _, w in bf.configs) == 0.0, (family, seed)
            continue
        _, table = bf.policy[first]
        values = [table[(a,)] for a in range(diagram["nodes"][first]["states"])]
        # The best alternative, the last one among equals.
        assert net.get_node_value(first) == last_best(values), (family, seed, values)


def test_best_policy_passes_over_what_a_later_decision_cannot_observe(tmp_path):
    # After D0 = 1 the observation O = 1 never happens; the row of D1 for that configuration cannot be
    # evaluated, which must neither stop the solution nor reach the log.
    net = Network()
    for kind, name in ((NodeType.CPT, "H"), (NodeType.DECISION, "D0"), (NodeType.CPT, "O"),
                       (NodeType.DECISION, "D1"), (NodeType.UTILITY, "U0"), (NodeType.UTILITY, "U1")):
        net.add_node(kind, name)
    for parent, child in (("H", "O"), ("D0", "O"), ("O", "D1"), ("D0", "U0"), ("H", "U1"), ("D1", "U1")):
        net.add_arc(parent, child)
    net.set_node_definition("H", [0.3, 0.7])
    # D0 = 0 reveals H through O; after D0 = 1, O is always 0.
    net.set_node_definition("O", [1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0])
    net.set_node_definition("U0", [0.0, 10.0])
    net.set_node_definition("U1", [100.0, 0.0, 0.0, 100.0])
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    text = log_of(net, tmp_path, net.update_beliefs)
    # Looking pays 100 against 70 + 10 without looking.
    assert net.get_node_value("D0") == [1.0, 0.0]
    assert "-43" not in text and "Error" not in text


def test_best_policy_ties_when_only_the_lowest_utility_can_happen(tmp_path):
    # X is always 0, so both alternatives are worth 0, the lowest utility of the table.
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.add_arc("X", "U")
    net.set_node_definition("X", [1.0, 0.0])
    net.set_node_definition("U", [0.0, 10.0, 0.0, 5.0])
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    text = log_of(net, tmp_path, net.update_beliefs)
    assert net.get_node_value("D") == [0.0, 1.0]
    assert text == ""
    # Evidence that is impossible by itself still fails.
    net.set_node_definition("X", [0.5, 0.5])
    net.set_evidence("X", 1)
    net.set_node_definition("X", [1.0, 0.0])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43
    assert not net.is_value_valid("D")


def test_best_policy_refusals(tmp_path):
    net = make_diagram(3)
    net = build(net)
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.set_evidence("D1", 0)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -2
    assert "Can't solve this network using best policy algorithm" in str(info.value)

    wide = Network()
    wide.add_node(NodeType.DECISION, "D")
    for k in range(2):
        wide.add_node(NodeType.UTILITY, "U%d" % k)
        wide.add_arc("D", "U%d" % k)
    for i in range(19):
        wide.add_node(NodeType.CPT, "X%d" % i)
        wide.add_arc("X%d" % i, "U%d" % (i % 2))
    wide.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    wide.update_beliefs()  # 20 distinct parents are accepted
    wide.add_node(NodeType.CPT, "X19")
    wide.add_arc("X19", "U0")
    with pytest.raises(TOLVAException) as info:
        wide.update_beliefs()
    assert info.value.error_code == -2
    assert "Error while merging utility nodes (too many parents)" in str(info.value)


@pytest.mark.parametrize("later", [False, True], ids=["alone", "evidence below a later decision"])
@pytest.mark.parametrize("utilities, best", [
    ([1e-16, 0.0], [1.0, 0.0]), ([0.0, 1e-16], [0.0, 1.0]), ([2e-11, 1.999999e-11], [1.0, 0.0]),
    ([1.999999e-11, 2e-11], [0.0, 1.0]), ([5e-324, 0.0], [1.0, 0.0]), ([-3.0, -3.0], [0.0, 1.0])])
def test_best_policy_tells_apart_utilities_that_differ_by_little(utilities, best, later):
    """U by D alone; with a later decision D2 whose child Y is observed the search takes policy
    evaluation's values. Alternatives are equal only within 1e-12 of the rescaled scale, however small
    the utilities themselves."""
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.set_node_definition("U", utilities)
    if later:
        net.add_node(NodeType.DECISION, "D2")
        net.add_node(NodeType.CPT, "Y")
        net.add_arc("D", "D2")
        net.add_arc("D2", "Y")
        net.set_node_definition("Y", [0.9, 0.1, 0.2, 0.8])
        net.set_evidence("Y", 0)
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.update_beliefs()
    assert net.get_node_value("D") == best


@pytest.mark.parametrize("algorithm", SAMPLERS, ids=[a.name for a in SAMPLERS])
def test_best_policy_under_a_sampler_answers_right_or_fails(algorithm):
    # Looking (D0 = 0) costs 1 and shows O = o2 once in 10^20 tries; then D1 = 1 pays 10^21: looking is
    # worth 9 against 0. No sampler draws an outcome that rare, which is no proof that it cannot happen:
    # the search must fail rather than fix D1 there blindly (which makes looking worth -1).
    net = Network()
    for kind, name in ((NodeType.DECISION, "D0"), (NodeType.CPT, "O"), (NodeType.DECISION, "D1"),
                       (NodeType.UTILITY, "U0"), (NodeType.UTILITY, "U1")):
        net.add_node(kind, name)
    net.add_outcome("O", "o2")
    for parent, child in (("D0", "O"), ("O", "D1"), ("D0", "U0"), ("O", "U1"), ("D1", "U1")):
        net.add_arc(parent, child)
    net.set_node_definition("O", [0.5, 0.5, 1e-20, 0.5, 0.5, 0.0])
    net.set_node_definition("U0", [-1.0, 0.0])
    net.set_node_definition("U1", [0.0, 0.0, 0.0, 0.0, 0.0, 1e21])
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    net.set_bayesian_algorithm(algorithm)
    try:
        net.update_beliefs()
    except TOLVAException as failure:
        assert failure.error_code == -5, str(failure)
        assert not net.is_value_valid("D0")
        return
    assert net.get_node_value("D0") == [1.0, 0.0]


def test_best_policy_refuses_a_later_decision_that_observes_too_much():
    # D2 sees 20 noisy reports of H and D1: 2^21 configurations, each one update. That the refusal
    # comes before those updates is counted by the engine's own test of the search.
    net = Network()
    net.add_node(NodeType.CPT, "H")
    net.set_node_definition("H", [0.4, 0.6])
    net.add_node(NodeType.DECISION, "D1")
    net.add_node(NodeType.DECISION, "D2")
    net.add_arc("D1", "D2")
    for i in range(20):
        net.add_node(NodeType.CPT, "X%d" % i)
        net.add_arc("H", "X%d" % i)
        net.set_node_definition("X%d" % i, [0.8, 0.2, 0.3, 0.7])
        net.add_arc("X%d" % i, "D2")
    for name, parents, table in (("U1", ["D1"], [0.0, 1.0]), ("U2", ["H", "D2"], [10.0, 0.0, 0.0, 10.0])):
        net.add_node(NodeType.UTILITY, name)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, table)
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -2
    assert ("Can't solve this network using best policy algorithm: decision [D2] would need one update for "
            "each of more than 1000000 configurations of the nodes it observes") in str(info.value)
    assert not net.is_value_valid("D1")


def impossible_root_diagram(utilities):
    """C = [1, 0] is seen before D1, X | C before D2; V | X, D2 and further utilities of D2 alone, so
    that several utilities are combined: every scenario with C = c1 cannot happen."""
    nodes = {
        "C": _node("chance", [], [1.0, 0.0]),
        "D1": _node("decision", ["C"]),
        "X": _node("chance", ["C"], [0.3, 0.7, 0.6, 0.4]),
        "D2": _node("decision", ["D1", "X"]),
        "V": _node("utility", ["X", "D2"], [1.0, 2.0, 3.0, 4.0]),
    }
    for k, table in enumerate([[10.0, 20.0], [-4.0, 3.0]][: utilities - 1]):
        nodes["W%d" % k] = _node("utility", ["D2"], table)
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D1", "D2"]}


@pytest.mark.parametrize("utilities", [1, 2, 3])
def test_impossible_scenarios_stay_undefined_whatever_the_number_of_utilities(utilities):
    diagram = impossible_root_diagram(utilities)
    solved_as_by_brute_force(diagram, utilities)
    net = build(diagram)
    net.update_beliefs()
    assert net.get_value_indexing_parent_ids("D1") == ["C"]
    assert net.get_node_value("D1")[2:] == [UNDEFINED, UNDEFINED]
    assert net.get_node_value("D2")[4:] == [UNDEFINED] * 4


def with_mau(diagram, rng, form):
    """The diagram with its two utilities U1 and U2 combined by a MAU node M whose combination depends
    on the decisions D1 and D2: random weights per alternative ("weights"), or an affine expression per
    alternative ("expressions"). Gives (diagram, total): total(cfg) is the MAU's utility."""
    nodes = diagram["nodes"]
    decisions = ["D1", "D2"]
    rows = list(itertools.product(*[range(nodes[d]["states"]) for d in decisions]))
    weights = {row: (rng.choice((-1.0, 0.0, 0.5, 1.0, 2.0, 4.0)), rng.choice((-1.0, 0.0, 0.5, 1.0, 3.0))) for row in rows}
    constants = {row: (float(rng.randint(-30, 30)) if form == "expressions" else 0.0) for row in rows}
    diagram = copy.deepcopy(diagram)
    diagram["mau"] = {"form": form, "decisions": decisions, "rows": rows, "weights": weights, "constants": constants}

    def total(bf, cfg):
        row = tuple(cfg[d] for d in decisions)
        w1, w2 = weights[row]
        return w1 * bf.utility("U1", cfg) + w2 * bf.utility("U2", cfg) + constants[row]

    return diagram, total


def build_with_mau(diagram):
    net = build(diagram)
    mau = diagram["mau"]
    net.add_node(NodeType.MAU, "M")
    for p in ["U1", mau["decisions"][0], "U2", mau["decisions"][1]]:
        net.add_arc(p, "M")
    if mau["form"] == "weights":
        net.set_node_definition("M", [w for row in mau["rows"] for w in mau["weights"][row]])
    else:
        net.set_mau_expressions("M", ["%r*U1 + %r*U2 + %r" % (*mau["weights"][row], mau["constants"][row])
                                      for row in mau["rows"]])
    return net


class MauBruteForce(BruteForce):
    def __init__(self, diagram, total, evidence=None):
        self._total = total
        super().__init__(diagram, evidence)

    def total(self, cfg):
        return self._total(self, cfg)


@pytest.mark.parametrize("form", ["weights", "expressions"])
def test_mau_that_depends_on_the_decisions_gives_the_same_best_alternative_to_both_algorithms(form):
    for seed in range(40):
        diagram, total = with_mau(make_diagram(seed, observed_root=False), random.Random(seed), form)
        bf = MauBruteForce(diagram, total)
        _, table = bf.policy["D1"]
        expected = [table[(a,)] for a in range(diagram["nodes"]["D1"]["states"])]
        net = build_with_mau(diagram)
        net.update_beliefs()
        assert net.get_node_value("D1") == pytest.approx(expected, abs=1e-9), (form, seed)
        net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
        net.update_beliefs()
        assert net.get_node_value("D1") == last_best(expected), (form, seed, expected)


def test_best_policy_refuses_a_mau_expression_that_is_not_linear():
    diagram, _ = with_mau(make_diagram(1, observed_root=False), random.Random(1), "weights")
    net = build_with_mau(diagram)
    net.set_mau_expressions("M", ["U1 * U2"] * len(diagram["mau"]["rows"]))
    net.set_influence_diagram_algorithm(IDA.FIND_BEST_POLICY)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -2
    assert ("Cannot solve this network using SHACHTER's algorithm: the expressions of MAU node [M] are not "
            "linear in its utility parents") in str(info.value)
    assert not net.is_value_valid("D1")


def forced_child_diagram(second_utility):
    """A = [0.5, 0.5] observed at a1 forces B, a truth table of (A, D), to b1; U | D, B and, with a second
    utility, V | B."""
    nodes = {
        "A": _node("chance", [], [0.5, 0.5]),
        "D": _node("decision", []),
        "B": _node("truth", ["A", "D"], [1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0]),
        "U": _node("utility", ["D", "B"], [10.0, 0.0, 3.0, 7.0]),
    }
    if second_utility:
        nodes["V"] = _node("utility", ["B"], [1.0, 2.0])
    return {"nodes": nodes, "order": list(nodes), "decisions": ["D"]}, {"A": 1}


def observed_random_diagram(make):
    def made(seed):
        diagram = with_deterministic_rows(make(seed), random.Random(-seed))
        rng = random.Random(seed)
        chance = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "chance"]
        return diagram, {n: rng.randrange(diagram["nodes"][n]["states"]) for n in rng.sample(chance, 1)}
    return made


# Diagrams with evidence, some of it forcing other nodes' outcomes.
LAYOUT_CASES = [
    ("forced child, one utility", lambda seed: forced_child_diagram(False), range(1)),
    ("forced child, two utilities", lambda seed: forced_child_diagram(True), range(1)),
    ("late, rows deterministic", observed_random_diagram(make_late_diagram), range(30)),
    ("mixed, rows deterministic", observed_random_diagram(make_mixed_diagram), range(30)),
]


@pytest.mark.parametrize("algorithm", [IDA.POLICY_EVALUATION, IDA.FIND_BEST_POLICY], ids=["policy", "best"])
@pytest.mark.parametrize("family, make, seeds", LAYOUT_CASES, ids=[c[0] for c in LAYOUT_CASES])
def test_values_follow_their_indexing_parents_and_propagated_evidence_stays(family, make, seeds, algorithm):
    for seed in seeds:
        diagram, evidence = make(seed)
        net = build(diagram)
        try:
            for name, value in evidence.items():
                net.set_evidence(name, value)
        except TOLVAException:
            continue
        forced = {n: net.is_propagated_evidence(n) for n in diagram["order"]}
        assert family.startswith("forced") <= forced.get("B", False)
        net.set_influence_diagram_algorithm(algorithm)
        try:
            net.update_beliefs()
        except TOLVAException:
            continue
        for name in net.get_all_node_ids():
            assert net.is_propagated_evidence(name) == forced[name], (family, seed, name)
            # The best-policy search answers only its decision; the other values stay not valid.
            if not net.is_value_valid(name):
                continue
            own = 1 if diagram["nodes"][name]["kind"] == "utility" else diagram["nodes"][name]["states"]
            cells = own
            for p in net.get_value_indexing_parent_ids(name):
                cells *= diagram["nodes"][p]["states"]
            assert len(net.get_node_value(name)) == cells, (family, seed, name)


def test_evidence_after_a_solution_leaves_a_value_without_indexing_parents():
    net = build(jointly_impossible_diagram())
    net.update_beliefs()
    assert net.get_value_indexing_parent_ids("O") == ["D1"]
    net.set_evidence("O", 1)
    assert net.get_value_indexing_parent_ids("O") == []
    assert net.get_node_value("O") == [0.0, 1.0]


def enter(net, spec):
    """Enters evidence given as random_evidence gives it; gives the part the network took (an outcome
    that evidence entered before rules out is refused, and so is a control above entered evidence)."""
    kept = {"evidence": {}, "likelihoods": {}, "controls": {}}
    for kind, setter in (("controls", net.set_controlled_value), ("evidence", net.set_evidence),
                         ("likelihoods", net.set_virtual_evidence)):
        for name, value in spec[kind].items():
            try:
                setter(name, value)
            except TOLVAException as refusal:
                assert refusal.error_code in (-2, -26), str(refusal)
                continue
            kept[kind][name] = value
    return kept


def as_one_hot(diagram, spec):
    """Every entered outcome of a chance node as the likelihood that gives that outcome alone weight."""
    twin = copy.deepcopy(spec)
    for name, outcome in spec["evidence"].items():
        if diagram["nodes"][name]["kind"] == "chance":
            del twin["evidence"][name]
            twin["likelihoods"][name] = [1.0 if k == outcome else 0.0 for k in range(diagram["nodes"][name]["states"])]
    return twin


def scaled(spec, factor=0.375):
    twin = copy.deepcopy(spec)
    twin["likelihoods"] = {n: [factor * x for x in l] for n, l in spec["likelihoods"].items()}
    return twin


def random_targets(diagram, rng):
    """No targets, or some of the nodes (chance nodes mostly, a utility or decision at times)."""
    if rng.random() < 0.4:
        return []
    names = [n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "chance" or rng.random() < 0.2]
    return rng.sample(names, rng.randint(1, max(1, len(names) // 2)))


def solved(diagram, spec, targets=(), algorithm=IDA.POLICY_EVALUATION, relevance=True):
    """(network, brute force) after the update; network None when the update refuses, which it must do
    exactly when the evidence cannot happen."""
    net = build(diagram)
    net.set_relevance_enabled(relevance)
    spec = enter(net, spec)
    for name in targets:
        net.set_target(name, True)
    net.set_influence_diagram_algorithm(algorithm)
    bf = BruteForce(diagram, **spec)
    if algorithm == IDA.FIND_BEST_POLICY:
        first = next(d for d in diagram["decisions"] if d not in bf.evidence)
        # A one-hot likelihood counts as the outcome it keeps.
        observed = set(bf.evidence) | {n for n, l in bf.likelihoods.items() if sum(x > 0.0 for x in l) == 1}
        if any(p not in observed for p in diagram["nodes"][first]["parents"]):
            # A parent's outcome was refused as the evidence entered before rules it out.
            with pytest.raises(TOLVAException) as refusal:
                net.update_beliefs()
            assert "Can't solve this network using best policy algorithm" in str(refusal.value)
            return None, bf
    try:
        net.update_beliefs()
    except TOLVAException as refusal:
        assert bf.probability() == 0.0, str(refusal)
        assert refusal.error_code == -43, str(refusal)
        return None, bf
    assert bf.probability() > 0.0
    return net, bf


def decision_values(bf, decision):
    """The brute force's values of the decision's alternatives where all it observes is known, entered or
    kept by a one-hot likelihood; None for an alternative the evidence rules out."""
    info, table = bf.policy[decision]
    known = tuple(next(k for k, x in enumerate(bf.likelihoods[n]) if x > 0.0) for n in info)
    return [table[known + (a,)] for a in range(bf.d["nodes"][decision]["states"])]


def best_policy_evidence(diagram, spec, rng):
    """spec with every parent of the first decision observed, as the best-policy search requires."""
    spec = copy.deepcopy(spec)
    for name in diagram["nodes"][diagram["decisions"][0]]["parents"]:
        if name in spec["evidence"] or name in spec["controls"]:
            continue
        spec["likelihoods"].pop(name, None)
        spec["evidence"][name] = rng.randrange(diagram["nodes"][name]["states"])
    return spec


def certain_roots_index_the_same_decisions(diagram, spec, where):
    """A root chance node certain of its outcome by evidence, by a controlled value or by its own table:
    the same decisions index the values. (Certain by its table, the node is no evidence and still joins
    the nodes around it, so a value can also be indexed by a decision it reaches only through it.)"""
    nodes = diagram["nodes"]
    roots = {n: v for kind in ("evidence", "controls") for n, v in spec[kind].items()
             if nodes[n]["kind"] == "chance" and not nodes[n]["parents"]}
    if not roots:
        return
    certain = copy.deepcopy(diagram)
    for name, outcome in roots.items():
        certain["nodes"][name]["table"] = [1.0 if k == outcome else 0.0 for k in range(nodes[name]["states"])]
    rest = {kind: {n: v for n, v in spec[kind].items() if n not in roots} for kind in spec}
    decided = []
    for d, form in ((diagram, spec), (certain, rest)):
        net, _ = solved(d, form)
        if net is None:
            return
        decided.append({p for n in d["order"] for p in net.get_value_indexing_parent_ids(n)
                        if nodes[p]["kind"] == "decision"})
    assert decided[0] == decided[1], where


# Diagrams with evidence anywhere (below decisions not yet made too), in each form.
EVIDENCE_FAMILIES = [
    ("two decisions", make_diagram, range(25)),
    ("late", make_late_diagram, range(20)),
    ("mixed", make_mixed_diagram, range(40)),
    ("late, rows deterministic", with_rows_deterministic(make_late_diagram), range(20)),
    ("mixed, rows deterministic", with_rows_deterministic(make_mixed_diagram), range(40)),
    ("shared consequence, rows deterministic",
     lambda seed: with_deterministic_rows(make_shared_consequence_diagram(seed), random.Random(-seed), 0.6), range(40)),
]


@pytest.mark.parametrize("family, make, seeds", EVIDENCE_FAMILIES, ids=[c[0] for c in EVIDENCE_FAMILIES])
def test_evidence_anywhere_targets_and_likelihoods_match_backward_induction(family, make, seeds):
    """Policy evaluation and best-policy search against one brute force per evidence, with and without
    targets, with the relevance option off, and with each entered outcome given as a one-hot likelihood
    and each likelihood scaled: every form of the same evidence means the same."""
    below = 0
    for seed in seeds:
        diagram = make(seed)
        rng = random.Random(7000 + seed)
        spec = random_evidence(diagram, rng, decisions=rng.random() < 0.2)
        targets = random_targets(diagram, rng)
        odd = seed % 2 == 1
        for variant, form, chosen, relevance in (
                ("as entered", spec, [], True),
                ("as entered, targets", spec, targets, True),
                ("as entered, relevance off", spec, [], False),
                ("one-hot", as_one_hot(diagram, spec), targets if odd else [], True),
                ("scaled", scaled(spec), [] if odd else targets, True)):
            net, bf = solved(diagram, form, chosen, relevance=relevance)
            if net is None:
                continue
            try:
                check_against_brute_force(net, diagram, bf, chosen)
            except AssertionError as failure:
                raise AssertionError((family, seed, variant)) from failure
        below += any(n in descendants(diagram, d) for d in diagram["decisions"]
                     for n in (*spec["evidence"], *spec["likelihoods"]))
        certain_roots_index_the_same_decisions(diagram, spec, (family, seed))
        first = diagram["decisions"][0]
        if first in spec["evidence"]:
            continue
        observed = best_policy_evidence(diagram, spec, rng)
        for variant, form in (("as entered", observed), ("one-hot", as_one_hot(diagram, observed))):
            net, bf = solved(diagram, form, targets, IDA.FIND_BEST_POLICY)
            if net is None:
                continue
            values = decision_values(bf, first)
            # An alternative the evidence rules out is never the best.
            assert net.get_node_value(first) == last_best([-math.inf if v is None else v for v in values]), \
                (family, seed, variant, values)
    # The family holds the cases it is here for.
    assert below >= len(seeds) // 3, below


NO_EVIDENCE = {"evidence": {}, "likelihoods": {}, "controls": {}}
MAU_FAMILIES = [("two decisions", make_diagram, range(16)), ("late", make_late_diagram, range(6)),
                ("mixed", make_mixed_diagram, range(16))]


@pytest.mark.parametrize("form", ["weights", "expressions"])
@pytest.mark.parametrize("family, make, seeds", MAU_FAMILIES, ids=[c[0] for c in MAU_FAMILIES])
def test_mau_weights_chosen_by_decisions_match_backward_induction(family, make, seeds, form):
    """MAU nodes combine the utilities by weights (or affine expressions) that decisions choose, some of
    those decisions acting on nothing else (W): policy evaluation without and with evidence, and the
    best-policy search, against the brute force."""
    acting_alone = 0
    for seed in seeds:
        diagram = with_mau_nodes(make(seed), random.Random(seed), form)
        acting_alone += "W" in diagram["nodes"]
        rng = random.Random(3000 + seed)
        spec = random_evidence(diagram, rng)
        for variant, form_of_evidence in (("none", NO_EVIDENCE), ("random", spec)):
            net, bf = solved(diagram, form_of_evidence)
            if net is None:
                continue
            try:
                check_against_brute_force(net, diagram, bf)
            except AssertionError as failure:
                raise AssertionError((family, form, seed, variant)) from failure
        first = diagram["decisions"][0]
        net, bf = solved(diagram, best_policy_evidence(diagram, spec, rng), (), IDA.FIND_BEST_POLICY)
        if net is not None:
            values = decision_values(bf, first)
            assert net.get_node_value(first) == last_best([-math.inf if v is None else v for v in values]), \
                (family, form, seed, values)
    assert acting_alone >= len(seeds) // 4, acting_alone


def solve_with(diagram, spec, solver):
    """Enters the evidence and runs the solver: "policy" or "best" updates, "sensitivity" analyses with
    the utilities as targets, "value of information" values observing the first chance node before the
    last open decision. Gives the network, or the exception raised, and the evidence it took."""
    net = build(diagram)
    spec = enter(net, spec)
    try:
        if solver in ("policy", "best"):
            net.set_influence_diagram_algorithm(IDA.POLICY_EVALUATION if solver == "policy" else IDA.FIND_BEST_POLICY)
            net.update_beliefs()
        elif solver == "sensitivity":
            for name in diagram["order"]:
                if diagram["nodes"][name]["kind"] == "utility":
                    net.set_target(name, True)
            net.calc_sensitivity()
        else:
            voi = ValueOfInfo(net)
            voi.add_node(next(n for n in diagram["order"] if diagram["nodes"][n]["kind"] == "chance"))
            voi.set_decision([d for d in diagram["decisions"] if d not in spec["evidence"]][-1])
            voi.update()
    except TOLVAException as refusal:
        return refusal, spec
    return net, spec


@pytest.mark.parametrize("solver", ["policy", "best", "sensitivity", "value of information"])
def test_a_likelihood_on_a_forced_outcome_that_rules_it_out_is_refused(solver):
    """A = a1 forces B = b0, whose likelihood is 0: the evidence cannot happen, beside a decision it
    leaves alone."""
    diagram = diagram_of(("A", "chance", 2, [], [0.5, 0.5]), ("B", "chance", 2, ["A"], [0.3, 0.7, 1.0, 0.0]),
                         ("D", "decision", 2, [], []), ("U", "utility", 1, ["D"], [1.0, 2.0]))
    spec = {"evidence": {"A": 1}, "likelihoods": {"B": [0.0, 1.0]}, "controls": {}}
    got, taken = solve_with(diagram, spec, solver)
    assert taken == spec
    assert isinstance(got, TOLVAException) and got.error_code == -43, got
    assert "All potential entries are zeros for node B" in str(got)


@pytest.mark.parametrize("family, make", [("two decisions", make_diagram), ("late", make_late_diagram),
                                          ("mixed", make_mixed_diagram)], ids=["two decisions", "late", "mixed"])
def test_evidence_that_cannot_happen_is_refused_by_every_solver(family, make):
    """An entered node (a decision already made, or a chance node) forces the outcome of a chance child
    through deterministic rows, and the child's likelihoods give that outcome weight 0 about half the
    time: every solver refuses -43 exactly when the evidence cannot happen, and policy evaluation
    otherwise matches the brute force."""
    refused = 0
    for seed in range(30):
        forced = forced_by_an_entered_parent(make(seed), random.Random(seed))
        if forced is None:
            continue
        diagram, spec = forced
        rng = random.Random(seed)
        # The best-policy search needs every parent of the first open decision observed.
        observed = copy.deepcopy(spec)
        first = next(d for d in diagram["decisions"] if d not in spec["evidence"])
        for name in diagram["nodes"][first]["parents"]:
            if name not in observed["evidence"]:
                observed["likelihoods"].pop(name, None)
                observed["evidence"][name] = rng.randrange(diagram["nodes"][name]["states"])
        for solver in ("policy", "best", "sensitivity", "value of information"):
            got, evidence = solve_with(diagram, observed if solver == "best" else spec, solver)
            where = (family, seed, solver)
            if BruteForce(diagram, **evidence).probability() == 0.0:
                assert isinstance(got, TOLVAException) and got.error_code == -43, (where, got)
                assert "All potential entries are zeros for node" in str(got), where
                refused += 1
            else:
                assert not isinstance(got, TOLVAException), (where, got)
                if solver == "policy":
                    check_against_brute_force(got, diagram, BruteForce(diagram, **evidence))
    assert refused >= 20, refused


def updates_run(diagram, net):
    """The belief updates policy evaluation ran, read from the layout of the values: one per complete
    scenario (the configurations of the nodes that index some value, where no table holds a zero), and
    one per scenario observation for each configuration of the scenario nodes before it."""
    scenario = {p for name in net.get_all_node_ids() for p in net.get_value_indexing_parent_ids(name)}
    complete, partial = 1, 0
    for name in sequence(diagram):
        if name in scenario:
            partial += complete if diagram["nodes"][name]["kind"] == "chance" else 0
            complete *= diagram["nodes"][name]["states"]
    return complete + partial


@pytest.mark.parametrize("form", ["outcome", "likelihoods"])
def test_evidence_below_the_first_decision_costs_at_most_five_times_the_updates(form):
    """Wide diagrams (40 to 60 chance nodes, no zero in any table), with evidence on a symptom below the
    first decision and below what the decisions observe: how likely it is depends on observations no
    utility depends on, which cannot rule out any alternative."""
    ratios = []
    for seed in range(40):
        diagram = make_wide_diagram(seed)
        evidence = evidence_below_first_decision(diagram, random.Random(seed))
        runs = []
        for entered in ({}, evidence):
            net = build(diagram)
            for name, outcome in entered.items():
                if form == "outcome":
                    net.set_evidence(name, outcome)
                else:
                    states = net.get_outcome_count(name)
                    net.set_virtual_evidence(name, [0.9 if k == outcome else 0.3 for k in range(states)])
            net.update_beliefs()
            runs.append(updates_run(diagram, net))
        ratios.append(runs[1] / runs[0])
    assert len(ratios) == 40 and max(ratios) <= 5.0, sorted(ratios)[-3:]


def dynamic_diagram(slices):
    """A plate of decision D, chance X (D and X of the slice before), observation O of X, utility U of X
    and D."""
    net = Network()
    for kind, name in ((NodeType.DECISION, "D"), (NodeType.CPT, "X"), (NodeType.UTILITY, "U"), (NodeType.CPT, "O")):
        net.add_node(kind, name)
        net.set_node_temporal_type(name, NodeTemporalType.PLATE)
    for parent, child in (("D", "X"), ("X", "U"), ("D", "U"), ("X", "O")):
        net.add_arc(parent, child)
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(slices)
    net.set_node_definition("X", [0.8, 0.2, 0.3, 0.7])
    net.set_node_temporal_definition("X", 1, [0.9, 0.1, 0.5, 0.5, 0.4, 0.6, 0.1, 0.9])
    net.set_node_definition("O", [0.7, 0.3, 0.2, 0.8])
    net.set_node_definition("U", [10.0, 0.0, 2.0, 6.0])
    return net


# Evidence in a later slice lies below the decisions of that slice and the ones before it.
DYNAMIC_EVIDENCE = [
    ("none", lambda net: None),
    ("outcome", lambda net: net.set_temporal_evidence("O", 1, 1)),
    ("one-hot likelihood", lambda net: net.set_temporal_virtual_evidence("O", 1, [0.0, 1.0])),
    ("likelihood", lambda net: net.set_temporal_virtual_evidence("O", 2, [0.3, 0.9])),
    ("scaled likelihood", lambda net: net.set_temporal_virtual_evidence("O", 2, [0.1, 0.3])),
]


def plate_values(net):
    return {n: net.get_node_value(n) for n in "DXUO" if net.is_value_valid(n)}


@pytest.mark.parametrize("targets", [[], ["X"], ["O"], ["U", "O"]])
def test_dynamic_diagram_holds_the_first_configuration_per_slice_whatever_the_targets(targets):
    seen = {}
    for name, evidence in DYNAMIC_EVIDENCE:
        net = dynamic_diagram(3)
        evidence(net)
        for target in targets:
            net.set_target(target, True)
        unrolled = net.unroll()
        net.update_beliefs()
        got = plate_values(net)
        assert {"D", "U"} <= set(got) and set(targets) <= set(got), name
        if not targets:
            assert set(got) == set("DXUO")
        # Per slice, the first configuration of the slice's indexing parents in the unrolled diagram.
        u = unrolled.unrolled
        u.update_beliefs()
        plate = [net.get_node(n) for n in "DXUO"]
        for i, h in enumerate(plate):
            n = net.get_node_id(h)
            if n not in got:
                continue
            width = 1 if n == "U" else 2
            for s in range(3):
                row = u.get_node_value(unrolled.mapping[s * len(plate) + i])[:width]
                assert got[n][s * width:(s + 1) * width] == pytest.approx(row, abs=1e-12), (name, n, s)
        seen[name] = got
    # The same evidence in any form, and targets or none, give the same values.
    for a, b in (("outcome", "one-hot likelihood"), ("likelihood", "scaled likelihood")):
        for n in set(seen[a]) & set(seen[b]):
            assert seen[a][n] == pytest.approx(seen[b][n], abs=1e-12), (a, b, n)
    assert seen["outcome"]["D"] != pytest.approx(seen["none"]["D"], abs=1e-3)


def diagram_of(*spec):
    """A diagram from (name, kind, states, parents, table) entries, in order."""
    nodes = {name: {"kind": kind, "states": states, "parents": list(parents), "table": list(table)}
             for name, kind, states, parents, table in spec}
    return {"nodes": nodes, "order": [s[0] for s in spec],
            "decisions": [s[0] for s in spec if s[1] == "decision"]}


def read(net, name):
    return net.get_value_indexing_parent_ids(name), [None if v == UNDEFINED else round(v, 4) for v in
                                                     net.get_node_value(name)]


U_ = None  # a cell no possible scenario reaches

# Each: the diagram, what is entered, the algorithm, and the values expected: (indexing parents,
# cells) per node, rounded to 4 places, None where undefined.
NAMED_CASES = [
    ("a target on the utility changes nothing",
     diagram_of(("D1", "decision", 2, [], []), ("X", "chance", 2, ["D1"], [0.75, 0.25, 0.5, 0.5]),
                ("D2", "decision", 2, ["D1", "X"], []), ("U", "utility", 1, ["X", "D2"], [4, 0, 0, 8]),
                ("Z", "chance", 2, [], [0.5, 0.5])),
     lambda net: net.set_target("U", True), IDA.POLICY_EVALUATION,
     {"D1": ([], [5.0, 6.0]), "D2": (["D1", "X"], [4.0, 0.0, 0.0, 8.0, 4.0, 0.0, 0.0, 8.0])}),
    ("a target on an unconnected node changes nothing",
     diagram_of(("D1", "decision", 2, [], []), ("X", "chance", 2, ["D1"], [0.75, 0.25, 0.5, 0.5]),
                ("D2", "decision", 2, ["D1", "X"], []), ("U", "utility", 1, ["X", "D2"], [4, 0, 0, 8]),
                ("Z", "chance", 2, [], [0.5, 0.5])),
     lambda net: net.set_target("Z", True), IDA.POLICY_EVALUATION,
     {"D1": ([], [5.0, 6.0]), "X": (["D1"], [0.75, 0.25, 0.5, 0.5]), "Z": ([], [0.5, 0.5])}),
    ("an impossible observation stays undefined under a target",
     diagram_of(("D1", "decision", 2, [], []), ("X", "chance", 2, ["D1"], [1.0, 0.0, 0.5, 0.5]),
                ("D2", "decision", 2, ["D1", "X"], []), ("U", "utility", 1, ["X", "D2"], [4, 0, 0, 8]),
                ("Z", "chance", 2, [], [0.5, 0.5])),
     lambda net: net.set_target("Z", True), IDA.POLICY_EVALUATION,
     {"D1": ([], [4.0, 6.0]), "D2": (["D1", "X"], [4.0, 0.0, U_, U_, 4.0, 0.0, 0.0, 8.0])}),
    ("a later decision's last alternative does not rule out an earlier one",
     diagram_of(("D1", "decision", 2, [], []), ("D2", "decision", 2, ["D1"], []),
                ("X", "chance", 2, ["D1", "D2"], [1, 0, 0, 1, 0, 1, 1, 0]),
                ("U", "utility", 1, ["D1", "D2"], [0, 1, 100, 101])),
     lambda net: net.set_evidence("X", 1), IDA.POLICY_EVALUATION,
     {"D1": ([], [1.0, 100.0]), "D2": (["D1"], [U_, 1.0, 100.0, U_])}),
    ("a decision the evidence ties to the scenario indexes it",
     diagram_of(("D1", "decision", 2, [], []), ("D2", "decision", 2, ["D1"], []),
                ("X", "chance", 2, ["D1", "D2"], [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 1.0]),
                ("U", "utility", 1, ["D2"], [0, 10])),
     lambda net: net.set_evidence("X", 0), IDA.POLICY_EVALUATION,
     {"D1": ([], [10.0, 0.0]), "D2": (["D1"], [0.0, 10.0, 0.0, U_])}),
    ("policy evaluation values an alternative given the evidence",
     diagram_of(("D", "decision", 2, [], []), ("X", "chance", 2, ["D"], [1, 0, 0.25, 0.75]),
                ("Y", "chance", 2, [], [0.5, 0.5]), ("U", "utility", 1, ["D", "Y"], [3, 3, 8, 0])),
     lambda net: net.set_evidence("X", 0), IDA.POLICY_EVALUATION, {"D": ([], [3.0, 4.0])}),
    ("best policy does not weigh an alternative by how likely it makes the evidence",
     diagram_of(("D", "decision", 2, [], []), ("X", "chance", 2, ["D"], [1, 0, 0.25, 0.75]),
                ("Y", "chance", 2, [], [0.5, 0.5]), ("U", "utility", 1, ["D", "Y"], [3, 3, 8, 0])),
     lambda net: net.set_evidence("X", 0), IDA.FIND_BEST_POLICY, {"D": ([], [0.0, 1.0])}),
    ("best policy never takes an alternative the evidence rules out",
     diagram_of(("D", "decision", 2, [], []), ("X", "chance", 2, ["D"], [1, 0, 0, 1]),
                ("U", "utility", 1, ["D"], [-5, 3])),
     lambda net: net.set_evidence("X", 0), IDA.FIND_BEST_POLICY, {"D": ([], [1.0, 0.0])}),
    ("beliefs of a scenario the evidence leaves possible are kept",
     diagram_of(("D", "decision", 2, [], []), ("X", "chance", 2, ["D"], [0.5, 0.5, 0, 1]),
                ("Y", "chance", 2, ["D"], [0.3, 0.7, 0.6, 0.4]), ("U", "utility", 1, ["D"], [10, 20])),
     lambda net: net.set_evidence("X", 0), IDA.POLICY_EVALUATION,
     {"D": ([], [10.0, U_]), "Y": (["D"], [0.3, 0.7, U_, U_])}),
    *((f"a root certain by {how} leaves its child indexed by the decision",
       diagram_of(("H", "chance", 2, [], [0.0, 1.0] if how == "its table" else [0.4, 0.6]),
                  ("D1", "decision", 2, [], []),
                  ("O", "chance", 2, ["H", "D1"], [0.9, 0.1, 0.5, 0.5, 0.5, 0.5, 0.2, 0.8]),
                  ("D2", "decision", 2, ["O"], []), ("U1", "utility", 1, ["H"], [1, 5]),
                  ("U2", "utility", 1, ["D2"], [3, 4])),
       enter_it, IDA.POLICY_EVALUATION, {"O": (["D1"], [0.5, 0.5, 0.2, 0.8]), "D1": ([], [9.0, 9.0])})
      for how, enter_it in (("evidence", lambda net: net.set_evidence("H", 1)),
                            ("a control", lambda net: net.set_controlled_value("H", 1)),
                            ("its table", lambda net: None))),
    *((f"a likelihood on an observation counts, {how}",
       diagram_of(("D1", "decision", 2, [], []), ("X", "chance", 2, [], [0.3, 0.7]),
                  ("D2", "decision", 2, ["D1", "X"], []), ("U", "utility", 1, ["X", "D2"], [10, 0, -5, 4])),
       enter_it, IDA.POLICY_EVALUATION, expected)
      for how, enter_it, expected in (
          ("weighing its outcomes", lambda net: net.set_virtual_evidence("X", [0.2, 0.8]),
           {"D1": ([], [4.5806, 4.5806]), "X": ([], [0.0968, 0.9032]), "D2": (["X"], [10.0, 0.0, -5.0, 4.0])}),
          ("scaled", lambda net: net.set_virtual_evidence("X", [0.05, 0.2]),
           {"D1": ([], [4.5806, 4.5806]), "X": ([], [0.0968, 0.9032])}),
          ("one-hot, as the outcome does", lambda net: net.set_virtual_evidence("X", [0.0, 1.0]),
           {"D1": ([], [4.0, 4.0]), "X": ([], [0.0, 1.0]), "D2": (["X"], [U_, U_, -5.0, 4.0])}),
          ("as the outcome", lambda net: net.set_evidence("X", 1),
           {"D1": ([], [4.0, 4.0]), "X": ([], [0.0, 1.0]), "D2": ([], [-5.0, 4.0])}))),
    # X0 is seen before D3 only; a likelihood on X1, a child of X0 and D1, makes X0 depend on D1.
    *((f"a likelihood below a decision opens the path through it, {how}",
       diagram_of(("X0", "chance", 2, [], [0.3, 0.7]), ("D1", "decision", 3, [], []),
                  ("X1", "chance", 2, ["X0", "D1"], [0.9, 0.1, 0.2, 0.8, 0.5, 0.5, 0.6, 0.4, 0.1, 0.9, 0.3, 0.7]),
                  ("D3", "decision", 2, ["D1", "X0"], []), ("U", "utility", 1, ["X0", "D3"], [10, 0, 0, 20]),
                  ("V", "utility", 1, ["D1"], [1, 2, 0])),
       enter_it, algorithm, expected)
      for how, enter_it, algorithm, expected in (
          ("as the outcome", lambda net: net.set_evidence("X1", 1), IDA.POLICY_EVALUATION,
           {"D1": ([], [20.0323, 19.2414, 17.6562]),
            "X0": (["D1"], [0.0968, 0.9032, 0.2759, 0.7241, 0.2344, 0.7656])}),
          ("one-hot", lambda net: net.set_virtual_evidence("X1", [0.0, 1.0]), IDA.POLICY_EVALUATION,
           {"D1": ([], [20.0323, 19.2414, 17.6562]),
            "X0": (["D1"], [0.0968, 0.9032, 0.2759, 0.7241, 0.2344, 0.7656])}),
          ("one-hot, best policy", lambda net: net.set_virtual_evidence("X1", [0.0, 1.0]), IDA.FIND_BEST_POLICY,
           {"D1": ([], [1.0, 0.0, 0.0])}),
          ("weighing", lambda net: net.set_virtual_evidence("X1", [0.844, 0.591]), IDA.POLICY_EVALUATION,
           {"D1": ([], [17.7918, 18.9148, 16.8442])}),
          ("weighing, best policy", lambda net: net.set_virtual_evidence("X1", [0.844, 0.591]),
           IDA.FIND_BEST_POLICY, {"D1": ([], [0.0, 1.0, 0.0])}))),
]


# D acts on the total utility only through M's weights: E[U] = 3 weighed 2 or 1.
WEIGHTS_ALONE = diagram_of(("X", "chance", 2, [], [0.3, 0.7]), ("D", "decision", 2, [], []),
                           ("U", "utility", 1, ["X"], [10, 0]), ("M", "mau", 1, ["D", "U"], [2, 1]))
# D3 chooses M's weights and acts on nothing else; Y, below D2, is observed, so the best-policy search
# takes policy evaluation's answer.
LATER_WEIGHTS = diagram_of(("X", "chance", 2, [], [0.3, 0.7]), ("D1", "decision", 2, [], []),
                           ("D2", "decision", 2, ["D1"], []), ("Y", "chance", 2, ["D2"], [0.9, 0.1, 0.2, 0.8]),
                           ("D3", "decision", 2, ["D2"], []),
                           ("U1", "utility", 1, ["D1"], [1, 2]), ("U2", "utility", 1, ["X"], [10, 0]),
                           ("M", "mau", 1, ["U1", "U2", "D3"], [1, 2, 1, 1]))
# X is seen before D: a one-hot likelihood on X counts as the outcome it keeps.
SEEN_BEFORE = diagram_of(("X", "chance", 2, [], [0.3, 0.7]), ("D", "decision", 2, ["X"], []),
                         ("U", "utility", 1, ["X", "D"], [10, 0, 0, 5]))
NAMED_CASES += [
    *((f"best policy takes a one-hot likelihood on what the decision sees as {how}", SEEN_BEFORE, setup,
       IDA.FIND_BEST_POLICY, {"D": ([], expected)})
      for how, setup, expected in (
          ("its first outcome", lambda net: net.set_virtual_evidence("X", [1.0, 0.0]), [1.0, 0.0]),
          ("its second outcome", lambda net: net.set_virtual_evidence("X", [0.0, 0.4]), [0.0, 1.0]),
          ("the outcome does", lambda net: net.set_evidence("X", 0), [1.0, 0.0]))),
    *((f"a decision acting through MAU weights alone, {how}", WEIGHTS_ALONE, setup, IDA.POLICY_EVALUATION,
       {"D": ([], [6.0, 3.0]), "M": (["D"], [6.0, 3.0]), "U": ([], [3.0])})
      for how, setup in (("weights", lambda net: None),
                         ("expressions", lambda net: net.set_mau_expressions("M", ["2*U", "U"])))),
    ("a decision acting through MAU weights alone, best policy", WEIGHTS_ALONE, lambda net: None,
     IDA.FIND_BEST_POLICY, {"D": ([], [1.0, 0.0])}),
    ("a later decision choosing MAU weights under evidence below it", LATER_WEIGHTS,
     lambda net: net.set_evidence("Y", 0), IDA.POLICY_EVALUATION,
     {"D1": ([], [7.0, 8.0]), "D3": (["D1"], [7.0, 4.0, 8.0, 5.0])}),
    ("a later decision choosing MAU weights under evidence below it, best policy", LATER_WEIGHTS,
     lambda net: net.set_evidence("Y", 0), IDA.FIND_BEST_POLICY, {"D1": ([], [0.0, 1.0])}),
]


@pytest.mark.parametrize("name, diagram, setup, algorithm, expected", NAMED_CASES, ids=[c[0] for c in NAMED_CASES])
def test_named_cases(name, diagram, setup, algorithm, expected):
    net = build(diagram)
    setup(net)
    net.set_influence_diagram_algorithm(algorithm)
    net.update_beliefs()
    for node, (parents, cells) in expected.items():
        got_parents, got_cells = read(net, node)
        assert got_parents == parents, node
        # Rounded to 4 places: a value that lies on a tie (17.65625) may round either way with the last
        # bit of its arithmetic.
        assert [c is None for c in got_cells] == [c is None for c in cells], node
        assert all(g is None or abs(g - c) <= 1.01e-4 for g, c in zip(got_cells, cells)), (node, got_cells, cells)


def test_no_answer_depends_on_the_order_of_a_decisions_alternatives():
    """X0 is seen before D1 and X2, a child of both, is observed: X0's beliefs, which depend on D1, and
    D1's values follow D1's alternatives whichever of them comes last."""
    def made(order):
        rows = {0: [0.9, 0.1, 0.2, 0.8, 0.4, 0.6], 1: [0.7, 0.3, 0.5, 0.5, 0.1, 0.9]}  # X2 | X0, by D1
        table = [p for x0 in range(3) for d in order for p in rows[d][2 * x0:2 * x0 + 2]]
        return diagram_of(("X0", "chance", 3, [], [0.2, 0.3, 0.5]), ("D1", "decision", 2, ["X0"], []),
                          ("X2", "chance", 2, ["X0", "D1"], table), ("D2", "decision", 2, ["D1"], []),
                          ("U", "utility", 1, ["D1", "D2"], [u for d in order for u in ([1, 2], [3, 4])[d]]))
    values = []
    for order in ((0, 1), (1, 0)):
        net = build(made(order))
        net.set_evidence("X2", 0)
        net.update_beliefs()
        assert net.get_value_indexing_parent_ids("X0") == ["D1"]
        beliefs, policy = net.get_node_value("X0"), net.get_node_value("D1")
        # By D1's alternative as made first, whatever its place now.
        values.append(([p for d in (0, 1) for p in beliefs[3 * order.index(d):3 * order.index(d) + 3]],
                       [policy[order.index(d)] for d in (0, 1)]))
    assert values[0][0] == pytest.approx(values[1][0], abs=1e-12)
    assert values[0][1] == pytest.approx(values[1][1], abs=1e-12)
    # X2 = 0 has probability 0.9, 0.2, 0.4 given X0 under d0 and 0.7, 0.5, 0.1 under d1: no table holds a
    # zero, so the evidence rules out no alternative of D1, and X0's beliefs are read given each.
    assert values[0][0] == pytest.approx([0.18 / 0.44, 0.06 / 0.44, 0.2 / 0.44, 0.14 / 0.34, 0.15 / 0.34, 0.05 / 0.34],
                                         abs=1e-12)
    assert values[0][1] == pytest.approx([2.0, 4.0], abs=1e-12)


def test_a_copy_of_a_later_decisions_alternative_weighs_the_observations_before_it():
    """The example of the documents: E, observed below D2 and H, is as likely as D2's alternatives taken
    alike make it, so a copy of D2's second alternative moves D1's values, and here flips its best."""
    def diagram(copies):
        alternatives = [0, 1, 1] if copies else [0, 1]
        e = {0: [0.9, 0.1, 0.2, 0.8], 1: [0.3, 0.7, 0.6, 0.4]}  # E | H, by D2's alternative
        u = {0: {0: [10, 0], 1: [2, 6]}, 1: {0: [8.6, 4.6], 1: [6.6, 2.6]}}  # U | H, by D1 and D2
        return diagram_of(("D1", "decision", 2, [], []), ("H", "chance", 2, [], [0.5, 0.5]),
                          ("O", "chance", 2, ["H"], [0.8, 0.2, 0.3, 0.7]),
                          ("D2", "decision", len(alternatives), ["D1", "O"], []),
                          ("E", "chance", 2, ["D2", "H"], [p for a in alternatives for p in e[a]]),
                          ("U", "utility", 1, ["D1", "D2", "H"], [x for d in (0, 1) for a in alternatives for x in u[d][a]]))
    values = []
    for copies in (False, True):
        net = build(diagram(copies))
        net.set_evidence("E", 0)
        net.update_beliefs()
        values.append(read(net, "D1"))
    assert values == [([], [7.7885, 7.7154]), ([], [7.6393, 7.6557])]


def test_a_node_outside_the_plate_keeps_the_indexing_parents_outside_it():
    """D0 and C lie outside the plate, C indexed by D0; X, in the plate, a child of C, takes the first
    configuration of its indexing parents in each slice."""
    net = Network()
    for kind, name in ((NodeType.DECISION, "D0"), (NodeType.CPT, "C"), (NodeType.CPT, "X"), (NodeType.UTILITY, "U")):
        net.add_node(kind, name)
    for name in "XU":
        net.set_node_temporal_type(name, NodeTemporalType.PLATE)
    for parent, child in (("D0", "C"), ("C", "X"), ("X", "U")):
        net.add_arc(parent, child)
    net.set_slice_count(2)
    net.set_node_definition("C", [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("X", [0.8, 0.2, 0.3, 0.7])
    net.set_node_definition("U", [10.0, 0.0])
    net.update_beliefs()
    assert read(net, "C") == (["D0"], [0.9, 0.1, 0.2, 0.8])
    assert read(net, "D0") == ([], [15.0, 8.0])
    # After D0 = d0: 0.9 * 0.8 + 0.1 * 0.3 in both slices.
    assert read(net, "X") == ([], [0.75, 0.25, 0.75, 0.25])
