import itertools
import math
import random

import pytest

from zuvozod import BayesianAlgorithmType, Network, NodeType, TOLVAException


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
    raises(-2, "TOLVA Error -2 in function Network.GetEvidence. Node 'A' holds no evidence", net.get_evidence, "A")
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
    raises(-26, "TOLVA Error -26 in function Network.SetEvidence. Outcome [T] of node [C] contradicts outcome [F], "
                "which other evidence forces on it", net.set_evidence, "C", "T")
    assert net.is_propagated_evidence("C") and net.get_evidence("C") == 0


def test_impossible_outcome_is_refused():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "C")
    net.add_outcome("C", "c3")
    net.add_arc("A", "C")
    net.set_node_definition("C", [0.2, 0.3, 0.5, 0.6, 0.4, 0.0])
    net.set_evidence("A", 1)
    raises(-2, "TOLVA Error -2 in function Network.SetEvidence. Outcome [c3] of node [C] is impossible",
           net.set_evidence, "C", "c3")
    assert not net.is_evidence("C")


@pytest.mark.parametrize(
    "likelihoods, code, stored",
    [
        ([0.2, 0.2], 0, [0.5, 0.5]),
        ([0.3, 0.7000001], 0, [0.3, 0.7000001]),
        ([0.0, 0.0], -3, "Likelihoods of node [A] are all 0"),
        ([1.5, 0.0], -4, "Likelihood 1.5 of outcome [State0] of node [A] is not between 0 and 1"),
        ([float("nan"), 0.5], -4, "Likelihood nan of outcome [State0] of node [A] is not between 0 and 1"),
        ([0.5], -2, "Node [A] has 2 outcomes, but 1 likelihood was given"),
    ],
)
def test_virtual_evidence(likelihoods, code, stored):
    """stored: the likelihoods kept, or the reason a refusal gives."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    raises(-2, "TOLVA Error -2 in function Network.GetVirtualEvidence. Node 'A' holds no virtual evidence",
               net.get_virtual_evidence, "A")
    net.set_virtual_evidence("A", [0.1, 0.9])
    if code:
        raises(code, "TOLVA Error %d in function Network.SetVirtualEvidence. %s" % (code, stored),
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
    raises(-3, "TOLVA Error -3 in function Network.SetContEvidence. Node 'A' takes a continuous value only when "
               "its outcomes have intervals", net.set_cont_evidence, "A", 1.0)
    raises(-2, "TOLVA Error -2 in function Network.SetIntervals. Node 'A' needs at least 3 interval bounds (two "
               "intervals), but 2 were given", net.set_intervals, "A", [0.0, 1.0], False)
    raises(-3, "TOLVA Error -3 in function Network.GetIntervals. Node 'A' has no intervals", net.get_intervals, "A")
    net.set_intervals("A", [0.0, 10.0, 20.0, 30.0], False)
    assert net.get_outcome_count("A") == 3
    assert net.has_intervals("A") and not net.has_point_values("A")
    assert net.get_intervals("A") == [0.0, 10.0, 20.0, 30.0]
    net.set_cont_evidence("A", 15.0)
    assert net.get_evidence("A") == 1
    assert net.get_cont_evidence("A") == 15.0
    assert net.get_node_mean("A") == 15.0  # the evidence indicator over the middle interval
    net.set_evidence("A", 2)
    raises(-51, "TOLVA Error -51 in function Network.GetContEvidence. Node 'A' holds no continuous evidence",
                net.get_cont_evidence, "A")
    raises(-2, None, net.set_point_values, "A", [1.0, 2.0])
    net.set_point_values("A", [1.0, 2.0, 4.0])
    assert net.get_point_values("A") == [1.0, 2.0, 4.0]
    assert net.get_node_mean("A") == 4.0
    assert net.get_node_std_dev("A") == 0.0
    net.remove_point_values("A")
    raises(-3, "TOLVA Error -3 in function Network.RemovePointValues. Node 'A' has no point values",
               net.remove_point_values, "A")
    raises(-3, "TOLVA Error -3 in function Network.GetNodeMean. Node 'A' has neither intervals nor point values to "
               "take a mean of", net.get_node_mean, "A")
    net.clear_evidence("A")
    raises(-4, "TOLVA Error -4 in function Network.GetNodeMean. Value of node 'A' is not valid: update the beliefs "
               "first", net.get_node_mean, "A")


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
    raises(-2, "TOLVA Error -2 in function Network.SetControlledValue. Node 'A' cannot be controlled while its "
               "descendant 'B' holds evidence", net.set_controlled_value, "A", 0)
    assert not net.is_evidence("A")


def test_targets():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_target("A", True)
    raises(-4, "TOLVA Error -4 in function Network.SetTarget. Node 'A' is a target already", net.set_target, "A", True)
    assert net.is_target(0)
    net.clear_all_targets()
    assert not net.is_target("A")
    raises(-4, "TOLVA Error -4 in function Network.SetTarget. Node 'A' is not a target", net.set_target, 0, False)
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
    raises(-3, "TOLVA Error Occured. Invalid node handle: -2. No node has the identifier 'missing'", call, "missing")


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
    ([0.2, 0.3, 0.5], ("delete", 0), [0.375, 0.625]),  # the kept ones divided by their sum again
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


# ---- Likelihoods under forced outcomes, and controls, in any order of entry ----


def copy_pair(b_table):
    """A -> B, P(A) = (0.3, 0.7), B's table given."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", b_table)
    return net


def enter(net, item):
    kind, node, value = item
    if kind == "obs":
        net.set_evidence(node, value)
    elif kind == "lik":
        net.set_virtual_evidence(node, value)
    else:
        net.set_controlled_value(node, value)


# B = 0 rules out A = 1, so propagation forces A = 0; the likelihoods on A stay entered and weigh in:
# P(e) = 0.3 * 0.2 * 0.9 whichever comes first.
@pytest.mark.parametrize("order", [(0, 1), (1, 0)])
def test_likelihoods_stay_under_an_outcome_forced_by_a_child(order):
    net = copy_pair([0.9, 0.1, 0.0, 1.0])
    items = [("lik", "A", [0.2, 0.8]), ("obs", "B", 0)]
    for i in order:
        enter(net, items[i])
    assert net.is_propagated_evidence("A") and net.get_evidence("A") == 0
    assert net.is_virtual_evidence("A") and net.get_virtual_evidence("A") == [0.2, 0.8]
    assert net.prob_evidence() == pytest.approx(0.3 * 0.2 * 0.9, abs=1e-15)
    net.update_beliefs()
    assert net.get_node_value("A") == [1.0, 0.0]
    net.clear_evidence("B")
    assert not net.is_propagated_evidence("A")
    assert net.get_virtual_evidence("A") == [0.2, 0.8]
    assert net.prob_evidence() == pytest.approx(0.3 * 0.2 + 0.7 * 0.8, abs=1e-15)
    net.clear_evidence("A")  # the user removes them
    assert not net.is_virtual_evidence("A")


# B copies A: a control on B is an intervention, taken whatever A holds and in either order.
@pytest.mark.parametrize("order", [(0, 1), (1, 0)])
def test_a_control_is_taken_whatever_its_parents_hold(order):
    net = copy_pair([1.0, 0.0, 0.0, 1.0])
    items = [("ctl", "B", 1), ("obs", "A", 0)]
    for i in order:
        enter(net, items[i])
    assert net.is_controlled("B") and net.get_controlled_value("B") == 1
    assert not net.is_propagated_evidence("B") and not net.is_propagated_evidence("A")
    assert net.get_evidence("A") == 0
    assert net.prob_evidence() == pytest.approx(0.3, abs=1e-15)
    net.update_beliefs()
    assert net.get_node_value("B") == [0.0, 1.0]
    net.clear_controlled_value("B")
    assert net.is_propagated_evidence("B") and net.get_evidence("B") == 0


ALGORITHMS = [BayesianAlgorithmType(10)] + list(BayesianAlgorithmType.__members__.values())
EXACT = [BayesianAlgorithmType.LAURITZEN, BayesianAlgorithmType.PEARL, BayesianAlgorithmType(10)]


# A root whose table gives the controlled outcome probability 0: taken, and certain of that outcome.
@pytest.mark.parametrize("relevance", [True, False])
def test_a_control_at_an_outcome_of_prior_zero(relevance):
    net = copy_pair([0.9, 0.1, 0.4, 0.6])
    net.set_node_definition("A", [1.0, 0.0])
    net.set_relevance_enabled(relevance)
    net.set_controlled_value("A", 1)
    net.set_evidence("B", 1)
    assert net.prob_evidence() == pytest.approx(0.6, abs=1e-15)
    assert net.most_probable_explanation().prob_e == pytest.approx(0.6, abs=1e-15)
    for algorithm in ALGORITHMS:
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        assert net.get_node_value("A") == [0.0, 1.0], algorithm
        assert net.get_node_value("B") == [0.0, 1.0], algorithm


# Likelihoods that are 0 at the only outcome the rest of the evidence leaves their node make the
# evidence impossible: every update says so, in either order of entry.
@pytest.mark.parametrize("order", [(0, 1), (1, 0)])
def test_likelihoods_ruling_out_a_forced_outcome_fail_every_update(order):
    net = copy_pair([0.9, 0.1, 0.0, 1.0])
    items = [("lik", "A", [0.0, 1.0]), ("obs", "B", 0)]
    for i in order:
        enter(net, items[i])
    assert net.prob_evidence() == 0.0
    for algorithm in ALGORITHMS:
        net.set_bayesian_algorithm(algorithm)
        with pytest.raises(TOLVAException) as info:
            net.update_beliefs()
        assert info.value.error_code == (-43 if algorithm in EXACT else -5), algorithm
        if algorithm in EXACT:
            assert "All potential entries are zeros for node" in str(info.value)


def random_deterministic_network(rng, n):
    """n CPT nodes N0.. in topological order, up to 2 earlier parents each, 2 or 3 outcomes; a third
    of the rows certain of one outcome, some zero cells in the others."""
    nodes = []
    for i in range(n):
        k = rng.choice([2, 3])
        parents = rng.sample(range(i), rng.randint(0, min(2, i)))
        rows = 1
        for p in parents:
            rows *= nodes[p][0]
        table = []
        for _ in range(rows):
            if rng.random() < 0.35:
                row = [0.0] * k
                row[rng.randrange(k)] = 1.0
            else:
                row = [0.0 if rng.random() < 0.25 else 0.05 + rng.random() for _ in range(k)]
                if sum(row) == 0.0:
                    row[rng.randrange(k)] = 1.0
            table += [x / sum(row) for x in row]
        nodes.append((k, parents, table))
    return nodes


def build(nodes, relevance):
    net = Network()
    for i, (k, parents, table) in enumerate(nodes):
        net.add_node(NodeType.CPT, f"N{i}")
        while net.get_outcome_count(f"N{i}") < k:
            net.add_outcome(f"N{i}", f"extra{net.get_outcome_count(f'N{i}')}")
        for p in parents:
            net.add_arc(f"N{p}", f"N{i}")
        net.set_node_definition(f"N{i}", table)
    net.set_relevance_enabled(relevance)
    return net


def enumerate_evidence(nodes, items):
    """P(e) and posteriors by enumeration of the network in which every controlled node has lost its
    incoming arcs and is certain of its outcome; observations fix outcomes, likelihoods weigh them."""
    fixed, weights, controlled = {}, {}, set()
    for kind, name, value in items:
        i = int(name[1:])
        if kind == "lik":
            weights[i] = [x / sum(value) for x in value]  # likelihoods are stored divided by their sum
        else:
            fixed[i] = value
            if kind == "ctl":
                controlled.add(i)
    pe = 0.0
    post = [[0.0] * k for k, _, _ in nodes]
    for state in itertools.product(*[range(k) for k, _, _ in nodes]):
        if any(state[i] != v for i, v in fixed.items()):
            continue
        p = 1.0
        for i, (k, parents, table) in enumerate(nodes):
            if i not in controlled:
                row = 0
                for q in parents:
                    row = row * nodes[q][0] + state[q]
                p *= table[row * k + state[i]]
            if i in weights:
                p *= weights[i][state[i]]
        pe += p
        for i in range(len(nodes)):
            post[i][state[i]] += p
    return pe, [[x / pe for x in row] for row in post] if pe > 0 else None


def stored_evidence(net, n):
    """What the network holds per node: entered, propagated, likelihoods, control."""
    out = []
    for i in range(n):
        name = f"N{i}"
        out.append((net.is_evidence(name), net.is_propagated_evidence(name),
                    net.get_evidence(name) if net.is_evidence(name) or net.is_propagated_evidence(name) else None,
                    net.get_virtual_evidence(name) if net.is_virtual_evidence(name) else None,
                    net.is_controlled(name)))
    return out


def descendants(nodes, i):
    out = set()
    for j in range(i + 1, len(nodes)):
        if i in nodes[j][1] or out & set(nodes[j][1]):
            out.add(j)
    return out


def random_order(rng, items, nodes):
    """A random order of entry in which a control comes before the observations below it, which
    would refuse it."""
    pending = list(items)
    order = []
    while pending:
        ready = [it for it in pending
                 if not (it[0] == "obs" and any(c[0] == "ctl" and int(it[1][1:]) in descendants(nodes, int(c[1][1:]))
                                                for c in pending))]
        pick = rng.choice(ready)
        pending.remove(pick)
        order.append(pick)
    return order


def check_against_enumeration(net, nodes, items, label):
    pe, post = enumerate_evidence(nodes, items)
    assert net.prob_evidence() == pytest.approx(pe, rel=1e-9, abs=1e-15), label
    for algorithm in EXACT:
        net.set_bayesian_algorithm(algorithm)
        if pe == 0.0:
            # Likelihoods that are 0 wherever the rest of the evidence allows: a clear error.
            with pytest.raises(TOLVAException) as info:
                net.update_beliefs()
            assert info.value.error_code in ((-1, -43) if algorithm == BayesianAlgorithmType.PEARL else (-43,))
            continue
        try:
            net.update_beliefs()
        except TOLVAException as e:
            assert algorithm == BayesianAlgorithmType.PEARL and e.error_code == -1  # not singly connected
            continue
        for i in range(len(nodes)):
            assert net.get_node_value(f"N{i}") == pytest.approx(post[i], abs=1e-9), (label, algorithm, i)
    if pe == 0.0:
        return
    # Propagated evidence is only ever what the evidence implies.
    for i, (_, propagated, outcome, _, _) in enumerate(stored_evidence(net, len(nodes))):
        if propagated:
            assert post[i][outcome] == pytest.approx(1.0, abs=1e-12), (label, i)


# Random networks with deterministic rows; observations at a sample of the network under the
# interventions, likelihoods positive at that sample, controls at any outcome (their tables may give
# it probability 0). Every order of entry gives the same stored evidence, P(e) and beliefs, all equal
# to enumeration of the network with the controlled nodes cut from their parents; clearing part of
# the evidence in a random order leaves what entering only the rest gives.
def test_random_evidence_in_any_order_against_enumeration():
    rng = random.Random(3407)
    for case in range(300):
        n = rng.randint(3, 6)
        nodes = random_deterministic_network(rng, n)
        relevance = rng.random() < 0.75
        roles = list(range(n))
        rng.shuffle(roles)
        controls = roles[:rng.randint(0, 2)]
        rest = roles[len(controls):]
        sample = {}
        for i, (k, parents, table) in enumerate(nodes):
            if i in controls:
                sample[i] = rng.randrange(k)
                continue
            row = 0
            for q in parents:
                row = row * nodes[q][0] + sample[q]
            sample[i] = rng.choices(range(k), weights=table[row * k:(row + 1) * k])[0]
        items = [("ctl", f"N{i}", sample[i]) for i in controls]
        for i in rest:
            r = rng.random()
            if r < 0.35:
                items.append(("obs", f"N{i}", sample[i]))
            elif r < 0.7:
                k = nodes[i][0]
                lik = [0.0 if rng.random() < 0.3 else round(rng.uniform(0.05, 1.0), 3) for _ in range(k)]
                # Now and then 0 at the sample too: the evidence may then be impossible.
                lik[sample[i]] = 0.0 if rng.random() < 0.1 else round(rng.uniform(0.05, 1.0), 3)
                if sum(lik) == 0.0:
                    lik[sample[i]] = 1.0
                items.append(("lik", f"N{i}", lik))
        label = (case, relevance, items)

        reference = None
        for attempt in range(3):
            order = random_order(rng, items, nodes)
            net = build(nodes, relevance)
            for item in order:
                enter(net, item)
            state = stored_evidence(net, n)
            if reference is None:
                reference = state
                check_against_enumeration(net, nodes, items, label)
            else:
                assert state == reference, (label, order)
                assert net.prob_evidence() == pytest.approx(enumerate_evidence(nodes, items)[0], rel=1e-9), label

        # Clear part of it, in a random order.
        removed = rng.sample(items, rng.randint(1, len(items))) if items else []
        for kind, name, _ in removed:
            if kind == "ctl":
                net.clear_controlled_value(name)
            else:
                net.clear_evidence(name)
        kept = [it for it in items if it not in removed]
        check_against_enumeration(net, nodes, kept, (label, removed))
        if enumerate_evidence(nodes, kept)[0] == 0.0:
            continue  # without the interventions the observations can be impossible, and be refused
        fresh = build(nodes, relevance)
        for item in random_order(rng, kept, nodes):
            enter(fresh, item)
        assert stored_evidence(net, n) == stored_evidence(fresh, n), (label, removed)
