"""The relevance switch only saves work: the outcomes that evidence forces go when it goes off and come back
when it comes on, copies included; a diagram gets one layout of its values and values of information
whatever the switch; and the set of forced outcomes is a property of the model and the evidence, not of
the order in which a node's parents were added or the evidence was entered. Forced outcomes are checked
against their closure under the local rules, computed here from the tables."""

import itertools
import random

import pytest

import zuvozod as z
from random_diagrams import make_diagram, make_late_diagram, make_mixed_diagram, random_evidence, with_deterministic_rows
from test_influence_diagrams import build as build_diagram
from test_influence_diagrams import enter
from value_validity import CHANCE, UNDEFINED, bayesian_network, random_table, same
from zuvozod import NodeType as NT


def two_nodes(first_row=(0.3, 0.7)):
    """A = first_row, B | A = (0, 1 | 0.4, 0.6): B = 0 forces A = 1."""
    net = z.Network()
    net.add_node(NT.CPT, "A")
    net.add_node(NT.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", list(first_row))
    net.set_node_definition("B", [0.0, 1.0, 0.4, 0.6])
    return net


def test_forced_outcomes_go_with_the_switch_and_come_back_with_it():
    net = two_nodes()
    net.set_evidence("B", 0)
    assert net.is_propagated_evidence("A") and net.get_evidence("A") == 1
    net.set_relevance_enabled(False)
    assert not net.is_evidence("A")
    copy = z.Network(net)
    net.set_evidence("B", 1)
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.3 / 0.72, 0.7 * 0.6 / 0.72])
    assert net.prob_evidence() == pytest.approx(0.72)
    net.clear_evidence("B")
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.3, 0.7])
    net.set_relevance_enabled(True)
    assert not net.is_evidence("A")
    # The copy made with relevance off holds B = 0 and nothing forced until relevance comes on again.
    assert not copy.is_evidence("A")
    copy.set_relevance_enabled(True)
    assert copy.is_propagated_evidence("A") and copy.get_evidence("A") == 1


def test_evidence_possible_without_the_forced_outcome_is_not_refused():
    # With A = (1, 0), the A = 1 that B = 0 forces would make any evidence impossible.
    net = two_nodes((1.0, 0.0))
    net.set_evidence("B", 0)
    assert net.get_evidence("A") == 1
    net.set_relevance_enabled(False)
    net.set_evidence("B", 1)
    net.update_beliefs()
    assert net.get_node_value("A") == [1.0, 0.0]
    assert net.prob_evidence() == 1.0


# ---- Forced outcomes as a property of the model ----

def definition_table(net, n):
    """The table inference reads, for its zeros: a noisy-MAX node's expansion."""
    if net.get_node_type(n) == NT.NOISY_MAX:
        return net.get_noisy_expanded_definition(n)
    return net.get_node_definition(n)


def forced_closure(net):
    """The outcomes the entered evidence forces, by the two local rules applied until nothing changes:
    a child not observed is forced to its one outcome that its parents' known outcomes leave possible
    (when at least one parent is known: a root certain by its own table is not evidence),
    and a parent to its one outcome that the known outcomes of its observed child's family leave
    possible. Controls are cut from their parents. None when the rules find the evidence inconsistent."""
    ids = net.get_all_node_ids()
    kinds = {n: net.get_node_type(n) for n in ids}
    k = {n: net.get_outcome_count(n) for n in ids if kinds[n] != NT.UTILITY and kinds[n] != NT.MAU}
    known = {n: net.get_evidence(n) for n in ids if n in k and net.is_real_evidence(n)}
    cut = {n for n in ids if kinds[n] in CHANCE and net.is_controlled(n)}
    tables = {n: definition_table(net, n) for n in ids if kinds[n] in CHANCE}
    entered = set(known)

    def possible(n, coordinates):
        """Whether any cell of n's table with the given parent outcomes (None: any) and own outcome is
        not 0."""
        parents = net.get_parent_ids(n)
        sizes = [k[p] for p in parents] + [k[n]]
        ranges = [range(s) if c is None else [c] for s, c in zip(sizes, coordinates)]
        for cell in itertools.product(*ranges):
            index = 0
            for s, c in zip(sizes, cell):
                index = index * s + c
            if tables[n][index] != 0.0:
                return True
        return False

    changed = True
    while changed:
        changed = False
        for n in tables:
            if n in cut:
                continue
            parents = net.get_parent_ids(n)
            base = [known.get(p) for p in parents]
            if n not in known:
                # Forcing runs from evidence: a node none of whose parents is known is not looked at.
                if all(b is None for b in base):
                    continue
                outcomes = [o for o in range(k[n]) if possible(n, base + [o])]
                if len(outcomes) == 1:
                    known[n] = outcomes[0]
                    changed = True
                continue
            for i, p in enumerate(parents):
                if kinds[p] == NT.DECISION:
                    continue
                left = [o for o in range(k[p]) if possible(n, base[:i] + [o] + base[i + 1:] + [known[n]])]
                if not left or (p in known and known[p] not in left):
                    return None
                if len(left) == 1 and p not in known:
                    known[p] = base[i] = left[0]
                    changed = True
    return {n: o for n, o in known.items() if n not in entered}


def engine_forced(net):
    return {n: net.get_evidence(n) for n in net.get_all_node_ids() if net.is_propagated_evidence(n)}


def o_given_x_and_h(order):
    """O | X, H with the arcs added in the given order; row (X = x0, H = h0) = (0, 1), every other (0.5,
    0.5). X = x0 and O = o0 leave H one outcome."""
    net = z.Network()
    for name in "XHO":
        net.add_node(NT.CPT, name)
    for p in order:
        net.add_arc(p, "O")
    net.set_node_definition("O", [0.0, 1.0] + [0.5, 0.5] * 3)
    return net


@pytest.mark.parametrize("order", [("X", "H"), ("H", "X")])
@pytest.mark.parametrize("first", ["X", "O"])
def test_forced_outcomes_do_not_follow_the_order_of_parents_or_of_evidence(order, first):
    net = o_given_x_and_h(order)
    for node in (first, "O" if first == "X" else "X"):
        net.set_evidence(node, 0)
    assert engine_forced(net) == {"H": 1}


def permuted(net, rng):
    """The same model with every node's parents added in a random order (tables rearranged to match)."""
    out = z.Network()
    ids = net.get_all_node_ids()
    for n in ids:
        out.add_node(NT(net.get_node_type(n)), n)
        for o in range(2, net.get_outcome_count(n)):
            out.add_outcome(n, "s%d" % o)
    for n in ids:
        parents = net.get_parent_ids(n)
        order = list(range(len(parents)))
        rng.shuffle(order)
        for i in order:
            out.add_arc(parents[i], n)
        if net.get_node_type(n) == NT.NOISY_MAX:
            out.set_node_definition(n, net.get_node_definition(n))  # one parameter block per parent, by id
            continue
        table = net.get_node_definition(n)
        sizes = [net.get_outcome_count(p) for p in parents] + [net.get_outcome_count(n)]
        new = [0.0] * len(table)
        new_sizes = [sizes[i] for i in order] + [sizes[-1]]
        for cell in itertools.product(*[range(s) for s in sizes]):
            old_index = new_index = 0
            for s, c in zip(sizes, cell):
                old_index = old_index * s + c
            for s, c in zip(new_sizes, [cell[i] for i in order] + [cell[-1]]):
                new_index = new_index * s + c
            new[new_index] = table[old_index]
        out.set_node_definition(n, new)
    return out


def test_random_networks_force_the_closure_whatever_the_order_of_arcs_and_evidence():
    checked = 0
    for seed in range(80):
        rng = random.Random(seed)
        net = bayesian_network(rng)
        nets = [net, permuted(net, rng)]
        ids = net.get_all_node_ids()
        for _ in range(5):
            evidence = {n: rng.randrange(net.get_outcome_count(n)) for n in rng.sample(ids, rng.choice((1, 2, 3)))}
            answers = []
            for other in nets:
                other.clear_all_evidence()
                order = list(evidence)
                rng.shuffle(order)
                try:
                    for n in order:
                        other.set_evidence(n, evidence[n])
                except z.TOLVAException as e:
                    assert e.error_code in (-2, -26)
                    answers.append(None)
                    continue
                answers.append((engine_forced(other), forced_closure(other)))
            if None in answers or answers[0][1] is None:
                # Refused on entry, or inconsistent in a way entry does not catch (the update refuses it).
                continue
            (first, closure), (second, _) = answers
            assert first == second == closure, (seed, evidence)
            checked += bool(closure)
    assert checked >= 80, checked  # comparisons where something was forced


def sequence_step(rng, net):
    ids = net.get_all_node_ids()
    roll = rng.random()
    if roll < 0.4:
        n = rng.choice(ids)
        return ("set_evidence", n, rng.randrange(net.get_outcome_count(n)))
    if roll < 0.6:
        held = [n for n in ids if net.is_real_evidence(n)]
        if held:
            return ("clear_evidence", rng.choice(held))
    if roll < 0.8:
        return ("switch", not net.is_relevance_enabled())
    if roll < 0.9:
        return ("copy",)
    return ("definition", rng.choice(ids), rng.random())


@pytest.mark.parametrize("seed", range(60))
def test_random_sequences_with_the_switch_flipped_hold_exactly_the_forced_outcomes(seed):
    rng = random.Random(seed)
    net = bayesian_network(rng)
    for _ in range(30):
        step = sequence_step(rng, net)
        try:
            if step[0] == "set_evidence":
                net.set_evidence(step[1], step[2])
            elif step[0] == "clear_evidence":
                net.clear_evidence(step[1])
            elif step[0] == "switch":
                net.set_relevance_enabled(step[1])
            elif step[0] == "copy":
                net = z.Network(net)
            elif net.get_node_type(step[1]) == NT.CPT:
                net.set_node_definition(step[1], random_table(random.Random(step[2]), net, step[1]))
        except z.TOLVAException as e:
            assert e.error_code in (-2, -26)
        forced = engine_forced(net)
        if not net.is_relevance_enabled():
            assert forced == {}, step
            continue
        closure = forced_closure(net)
        if closure is not None:
            assert forced == closure, step
        if closure:
            # The beliefs and the probability of the evidence are those of the entered evidence alone.
            off = z.Network(net)
            off.set_relevance_enabled(False)
            try:
                net.update_beliefs()
                off.update_beliefs()
            except z.TOLVAException as e:
                assert e.error_code == -43
                continue
            for n in net.get_all_node_ids():
                assert same(net.get_node_value(n), off.get_node_value(n)), (step, n)
            assert net.prob_evidence() == pytest.approx(off.prob_evidence(), rel=1e-9)


# ---- Influence diagrams ----

def forced_below_a_decision(relevance):
    """D -> X, X -> E, D -> U; X | D = (0.3, 0.7 | 1, 0), E | X = (0, 1 | 0.6, 0.4), U = [4, 9], E = 0, which
    forces X = 1."""
    net = z.Network()
    net.add_node(NT.DECISION, "D")
    for name in "XE":
        net.add_node(NT.CPT, name)
    net.add_node(NT.UTILITY, "U")
    net.add_arc("D", "X")
    net.add_arc("X", "E")
    net.add_arc("D", "U")
    net.set_node_definition("X", [0.3, 0.7, 1.0, 0.0])
    net.set_node_definition("E", [0.0, 1.0, 0.6, 0.4])
    net.set_node_definition("U", [4.0, 9.0])
    net.set_relevance_enabled(relevance)
    net.set_evidence("E", 0)
    return net


def solution(net, nodes=None):
    net.update_beliefs()
    return {n: (net.get_value_indexing_parent_ids(n), net.get_node_value(n))
            for n in nodes or net.get_all_node_ids() if net.is_value_valid(n)}


def test_a_diagram_has_one_layout_whatever_the_switch():
    on, off = (solution(forced_below_a_decision(r)) for r in (True, False))
    assert on == off
    assert on["X"] == ([], [0.0, 1.0]) and on["D"] == ([], [4.0, UNDEFINED])


def value_of_information(net, decision, node):
    voi = z.ValueOfInfo(net)
    voi.set_decision(decision)
    voi.add_node(node)
    voi.update()
    return voi.get_indexing_node_ids(), voi.get_values()


def test_value_of_information_has_one_layout_whatever_the_switch():
    nets = []
    for relevance in (True, False):
        net = forced_below_a_decision(relevance)
        net.add_node(NT.CPT, "H")
        net.add_node(NT.DECISION, "D2")
        net.add_arc("D", "D2")
        net.add_arc("X", "D2")
        net.add_arc("H", "U")
        net.add_arc("D2", "U")
        net.set_node_definition("U", [4.0, 9.0, 1.0, 2.0, 0.0, 5.0, 3.0, 7.0])
        nets.append(net)
    on, off = (value_of_information(net, "D2", "H") for net in nets)
    assert on == off


def sensitivity_of(net):
    net.set_target("U", True)
    results = net.calc_sensitivity()
    s = results.get_node_sensitivity("H", net.get_node("U"), 0)
    return s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d


@pytest.mark.parametrize("relevance", [True, False])
def test_a_decision_and_sensitivity_do_not_follow_the_order_of_parents(relevance):
    solved = []
    for order in (("X", "H"), ("H", "X")):
        net = o_given_x_and_h(order)
        net.set_node_definition("H", [0.2, 0.8])
        net.add_node(NT.DECISION, "D")
        net.add_node(NT.UTILITY, "U")
        for p, c in (("H", "D"), ("D", "U"), ("H", "U")):
            net.add_arc(p, c)
        net.set_node_definition("U", [10.0, -5.0, 2.0, 8.0])
        net.set_relevance_enabled(relevance)
        net.set_evidence("X", 0)
        net.set_evidence("O", 0)
        solved.append((solution(net, ["D", "U"]), sensitivity_of(net)))
    assert solved[0] == solved[1]
    assert solved[0][0]["D"][0] == []  # H = h1 is known: the decision is indexed by nothing
    a, b, c, d = solved[0][1]
    assert (a, c) == ([2.5, -2.5], [-0.5, 0.5])


DIAGRAMS = [("two decisions", make_diagram), ("late", make_late_diagram), ("mixed", make_mixed_diagram)]


@pytest.mark.parametrize("name, make", DIAGRAMS, ids=[d[0] for d in DIAGRAMS])
@pytest.mark.parametrize("seed", range(12))
def test_random_diagrams_have_one_solution_whatever_the_switch(name, make, seed):
    rng = random.Random(seed)
    diagram = with_deterministic_rows(make(seed), rng, 0.5)
    spec = random_evidence(diagram, rng, decisions=True)
    answers = []
    for relevance in (True, False):
        net = build_diagram(diagram)
        net.set_relevance_enabled(relevance)
        kept = enter(net, spec)
        try:
            answers.append((kept, solution(net)))
        except z.TOLVAException as e:
            answers.append((kept, e.error_code))
        decisions = [n for n in net.get_all_node_ids() if net.get_node_type(n) == NT.DECISION]
        observed = [n for n in net.get_all_node_ids() if net.get_node_type(n) == NT.CPT and not net.is_evidence(n)]
        try:
            answers[-1] += (value_of_information(net, decisions[-1], observed[0]),)
        except z.TOLVAException as e:
            answers[-1] += (e.error_code,)
    on, off = answers
    if on[0] != off[0]:
        return  # relevance on refused evidence that relevance off takes: the diagrams differ
    assert on == off
