import copy
import itertools
import random

import pytest

from zuvozod import CaseEvidenceInfo, Network, NodeType, TOLVAException


def raises(code, text, call, *args):
    with pytest.raises(TOLVAException) as info:
        call(*args)
    assert info.value.error_code == code
    if text is not None:
        assert str(info.value) == text
    return info.value


def record(type, discrete=0, continuous=0.0, virtual=(), slice=0):
    return CaseEvidenceInfo(type, discrete, continuous, list(virtual), slice)


def fields(r):
    return (r.type, r.discrete, r.continuous, list(r.virtual), r.slice)


@pytest.fixture
def net():
    """a -> b with two outcomes each; c with three outcomes and intervals; eleven nodes in all."""
    n = Network()
    n.add_node(NodeType.CPT, "a")
    n.add_node(NodeType.CPT, "b")
    n.add_arc("a", "b")
    n.add_node(NodeType.CPT, "c")
    n.add_outcome("c", "s2")
    n.set_intervals("c", [0.0, 1.0, 2.0, 3.0], False)
    for i in range(8):
        n.add_node(NodeType.CPT, f"x{i}")
    return n


def test_library_names_and_indices(net):
    assert net.add_case("first") == 0
    assert net.add_case("second") == 1
    raises(-32, "TOLVA Error -32 in function Network.AddCase. Case with a given name already exists",
           net.add_case, "first")
    raises(-30, None, net.add_case, "")
    assert net.get_case_count() == 2
    assert net.find_case("second") == 1
    raises(-30, None, net.find_case, "Second")
    raises(-32, None, net.set_case_name, 0, "second")
    net.set_case_name("first", "first")
    raises(-3, "TOLVA Error Occured. Invalid case index: 2", net.get_case_description, 2)
    raises(-3, "TOLVA Error Occured. Invalid case index: -1", net.get_case_description, "nope")
    raises(-2, None, net.delete_case, 5)
    net.delete_case(0)
    assert net.find_case("second") == 0
    raises(-30, None, net.find_case, "first")
    assert net.get_all_case_names() == ["second"]
    net.delete_all_cases()
    assert net.get_case_count() == 0


@pytest.mark.parametrize("stamp", [0, -1, 2**32 + 5, 2**63 - 1, -(2**63)])
def test_texts_and_stamps(net, stamp):
    net.add_case("k")
    assert (net.get_case_description("k"), net.get_case_category(0)) == ("", "")
    assert net.get_case_created(0) == 0 and net.get_case_last_modified("k") == 0
    net.set_case_created(0, stamp)
    net.set_case_last_modified("k", created=stamp)
    net.set_case_description(0, "line\nnext")
    net.set_case_category("k", "cat")
    assert net.get_case_created("k") == stamp and net.get_case_last_modified(0) == stamp
    assert (net.get_case_description(0), net.get_case_category(0)) == ("line\nnext", "cat")
    with pytest.raises(TypeError):
        net.set_case_created(0, 2**63)


def test_evidence_records_and_refusals(net):
    net.add_case("k")
    net.set_case_evidence(0, "a", record(0, discrete=1, slice=7))
    assert fields(net.get_case_evidence("k", 0)) == (0, 1, 0.0, [], 0)
    net.set_case_evidence("k", "c", record(1, continuous=2.5))
    assert fields(net.get_case_evidence(0, "c")) == (1, 0, 2.5, [], 0)
    net.set_case_evidence(0, "c", record(2, virtual=[0.1, 0.2, 0.7]))  # overwrites, any kind
    assert fields(net.get_case_evidence(0, "c")) == (2, 0, 0.0, [0.1, 0.2, 0.7], 0)
    refusals = [
        (-1, "b", record(3), ". Case evidence type 3 is none of 0 (discrete), 1 (continuous) and 2 (virtual)"),
        (-2, "b", record(0, discrete=2), ". Case 'k': outcome index 2 of node 'b' is out of range 0..1"),
        (-51, "b", record(1, continuous=0.5),
         ". Case 'k': node 'b' takes a continuous value only when it is an EQUATION node or its outcomes have "
         "intervals"),
        (-51, "b", record(2, virtual=[1.0]), ". Case 'k': node 'b' has 2 outcomes, but 1 likelihood was given"),
    ]
    for code, node, r, why in refusals:
        raises(code, f"TOLVA Error {code} in function Network.SetCaseEvidence{why}", net.set_case_evidence, 0, node, r)
    raises(-3, None, net.set_case_evidence, 0, 99, record(0))
    assert net.get_case_evidence_nodes(0) == [0, 2]
    assert net.get_case_evidence_node_ids("k") == ["a", "c"]
    raises(-3, "TOLVA Error -3 in function Network.GetCaseEvidence. Cannot get case evidence",
           net.get_case_evidence, 0, "b")
    assert net.get_case_temporal_evidence(0, "b") == []
    # Temporal evidence needs a plate node.
    raises(-51, None, net.set_case_temporal_evidence, 0, "b", [record(0, slice=1)])
    net.delete_case_evidence(0, "b")  # nothing to delete: no error
    net.delete_case_evidence(0, 99)
    net.delete_case_evidence("k", "a")
    assert net.get_case_evidence_count(0) == 1


def test_targets_are_stored_unchecked(net):
    net.add_case("k")
    net.set_case_targets(0, [5, 5, 99])
    assert net.get_case_targets("k") == [5, 5, 99]
    assert net.get_case_target_count(0) == 3
    assert net.is_case_target(0, 5) and net.is_case_target("k", 99) and not net.is_case_target(0, "a")
    raises(-3, "TOLVA Error Occured. Invalid node handle: 99", net.get_case_target_ids, 0)
    net.set_case_targets("k", ["b", "a"])
    assert net.get_case_target_ids(0) == ["b", "a"]
    # Deleting a node removes every occurrence of it from the targets.
    net.set_case_targets(0, [3, 1, 3])
    net.delete_node(3)
    assert net.get_case_targets(0) == [1]


def test_sync_follows_outcome_edits_only_when_enabled(net):
    for enabled in (True, False):
        n = Network(net)
        n.enable_case_sync(enabled)
        assert n.is_case_sync_enabled() == enabled
        n.add_case("k")
        n.set_case_evidence(0, "a", record(0, discrete=1))
        n.set_case_evidence(0, "b", record(2, virtual=[0.25, 0.75]))
        n.insert_outcome("a", 0, "z")
        n.insert_outcome("b", 1, "y")
        assert n.get_case_evidence(0, "a").discrete == (2 if enabled else 1)
        assert n.get_case_evidence(0, "b").virtual == ([0.25, 0.0, 0.75] if enabled else [0.25, 0.75])
        n.delete_outcome("a", n.get_case_evidence(0, "a").discrete)
        assert n.get_case_evidence_node_ids(0) == (["b"] if enabled else ["a", "b"])
        n.set_node_type("b", NodeType.NOISY_MAX)
        assert n.get_case_evidence_count(0) == (0 if enabled else 2)


def random_network(rng, size):
    net = Network()
    tables = []
    for i in range(size):
        net.add_node(NodeType.CPT, f"n{i}")
        k = rng.randint(2, 3)
        for extra in range(k - 2):
            net.add_outcome(i, f"e{extra}")
        parents = rng.sample(range(i), min(i, rng.randint(0, 2)))
        for p in parents:
            net.add_arc(p, i)
        parents = net.get_parents(i)
        rows = 1
        for p in parents:
            rows *= net.get_outcome_count(p)
        table = []
        for _ in range(rows):
            row = [rng.uniform(0.05, 1.0) for _ in range(k)]
            table += [x / sum(row) for x in row]
        net.set_node_definition(i, table)
        tables.append((parents, k, table))
    return net, tables


def enumerate_beliefs(tables, states, likelihoods):
    """Posterior of every node by summing the joint, weighted by virtual evidence."""
    sizes = [k for _, k, _ in tables]
    post = [[0.0] * k for k in sizes]
    for config in itertools.product(*[range(k) for k in sizes]):
        if any(config[h] != s for h, s in states.items()):
            continue
        p = 1.0
        for h, (parents, k, table) in enumerate(tables):
            row = 0
            for q in parents:
                row = row * sizes[q] + config[q]
            p *= table[row * k + config[h]]
        for h, lam in likelihoods.items():
            p *= lam[config[h]]
        for h in range(len(sizes)):
            post[h][config[h]] += p
    total = sum(post[0])
    return [[x / total for x in row] for row in post]


def test_apply_case_matches_enumeration_and_save_reads_it_back():
    rng = random.Random(3)
    for trial in range(20):
        net, tables = random_network(rng, 5)
        net.set_evidence(4, 0)  # cleared by applying the case
        net.set_target(3, True)
        net.add_case("k")
        net.set_case_description(0, "kept")
        states, likelihoods = {}, {}
        for h in range(4):
            kind = rng.randint(0, 2)
            if kind == 0:
                states[h] = rng.randrange(tables[h][1])
                net.set_case_evidence(0, h, record(0, discrete=states[h]))
            elif kind == 1:
                likelihoods[h] = [rng.uniform(0.1, 1.0) for _ in range(tables[h][1])]
                net.set_case_evidence(0, h, record(2, virtual=likelihoods[h]))
        net.set_case_targets(0, [0, 1, 2, 3, 4, 40])
        net.apply_case_to_network(0)
        for h in range(5):
            assert net.is_evidence(h) == (h in states)
            assert net.is_virtual_evidence(h) == (h in likelihoods)
            assert net.is_target(h)
        net.update_beliefs()
        expected = enumerate_beliefs(tables, states, likelihoods)
        for h in range(5):
            assert net.get_node_value(h) == pytest.approx(expected[h], abs=1e-12), trial

        net.add_case("again")
        net.save_network_to_case("again")
        assert net.get_case_targets(1) == [0, 1, 2, 3, 4]
        assert sorted(net.get_case_evidence_nodes(1)) == sorted(list(states) + list(likelihoods))
        for h, s in states.items():
            assert fields(net.get_case_evidence(1, h)) == (0, s, 0.0, [], 0)
        for h, lam in likelihoods.items():  # the value keeps likelihoods scaled to sum 1
            assert net.get_case_evidence(1, h).virtual == pytest.approx([x / sum(lam) for x in lam], rel=1e-14)


def test_save_network_to_case_reads_continuous_evidence_and_keeps_texts(net):
    net.add_case("k")
    net.set_case_category(0, "c1")
    net.set_case_created(0, 11)
    net.set_case_evidence(0, "b", record(0, discrete=1))
    net.set_cont_evidence("c", 1.5)
    net.set_target("a", True)
    net.save_network_to_case("k")
    assert fields(net.get_case_evidence(0, "c")) == (1, 0, 1.5, [], 0)
    assert net.get_case_evidence_node_ids(0) == ["c"]
    assert net.get_case_target_ids(0) == ["a"]
    assert (net.get_case_category(0), net.get_case_created(0)) == ("c1", 11)


def test_copies_carry_cases(net):
    net.add_case("k")
    net.set_case_evidence(0, "a", record(0, discrete=1))
    net.set_case_targets(0, [1])
    net.enable_case_sync(False)
    for other in (Network(net), copy.copy(net), copy.deepcopy(net)):
        assert other.get_all_case_names() == ["k"]
        assert other.get_case_evidence(0, "a").discrete == 1
        assert other.get_case_targets(0) == [1]
        assert not other.is_case_sync_enabled()
        other.set_case_name(0, "changed")
    assert net.get_all_case_names() == ["k"]


def test_cases_survive_a_save(net):
    net.add_case("k")
    net.set_case_description(0, "a\nb")
    net.set_case_created(0, -(2**40))
    net.set_case_last_modified(0, 2**40)
    net.set_case_evidence(0, "a", record(0, discrete=1))
    net.set_case_evidence(0, "c", record(1, continuous=0.1 + 0.2))
    net.set_case_targets(0, ["b"])
    text = net.write_string()
    back = Network()
    back.read_string(text)
    assert back.write_string() == text
    assert back.get_case_description(0) == "a\nb"
    assert (back.get_case_created(0), back.get_case_last_modified(0)) == (-(2**40), 2**40)
    assert back.get_case_evidence(0, "c").continuous == 0.1 + 0.2
    assert back.get_case_target_ids(0) == ["b"]


def test_equation_nodes_take_continuous_case_evidence():
    net = Network()
    x = net.add_node(NodeType.EQUATION, "x")
    net.set_node_equation(x, "x = 0.5")
    net.add_node(NodeType.CPT, "c")
    net.add_outcome("c", "s2")
    net.set_intervals("c", [0.0, 1.0, 2.0, 3.0], False)
    net.add_case("k")
    net.set_case_evidence(0, "x", record(1, continuous=0.25))
    net.set_case_evidence(0, "c", record(1, continuous=1.5))
    net.apply_case_to_network(0)
    assert net.get_cont_evidence("x") == 0.25
    net.add_case("again")
    net.save_network_to_case(1)
    assert fields(net.get_case_evidence(1, "x")) == (1, 0, 0.25, [], 0)
    back = Network()
    back.read_string(net.write_string())
    assert back.get_case_evidence(0, "x").continuous == 0.25
    # Kind changes: to an equation keeps the value entries; an equation becoming a table without
    # intervals loses them.
    net.set_node_type("c", NodeType.EQUATION)
    assert fields(net.get_case_evidence(0, "c")) == (1, 0, 1.5, [], 0)
    net.set_node_type("x", NodeType.CPT)
    assert net.get_case_evidence_node_ids(0) == ["c"]


def control_network(table):
    """A -> B, A = (0.4, 0.6), B | A as given."""
    n = Network()
    n.add_node(NodeType.CPT, "A")
    n.add_node(NodeType.CPT, "B")
    n.add_arc("A", "B")
    n.set_node_definition("A", [0.4, 0.6])
    n.set_node_definition("B", table)
    return n


def through_the_case(n):
    n.clear_all_evidence()
    n.apply_case_to_network("c")
    return n


def through_a_file(n):
    again = Network()
    again.read_string(n.write_string())
    again.apply_case_to_network("c")
    return again


@pytest.mark.parametrize("table", [[0.9, 0.1, 0.2, 0.8], [1.0, 0.0, 1.0, 0.0]], ids=["possible", "ruled out"])
@pytest.mark.parametrize("back", [through_the_case, through_a_file])
def test_a_control_comes_back_a_control(table, back):
    """A control of B cuts it from A: A keeps its prior and P(e) is 1. Taken for an observation, B = 1
    would tell about A (A = (0.077, 0.923), P(e) = 0.52), or be refused as impossible."""
    n = control_network(table)
    n.set_controlled_value("B", 1)
    n.add_case("c")
    n.save_network_to_case("c")
    assert fields(n.get_case_evidence("c", "B")) == (0, 1, 0.0, [], 0)
    n = back(n)
    assert n.is_controlled("B") and n.get_controlled_value("B") == 1
    n.update_beliefs()
    assert n.get_node_value("A") == pytest.approx([0.4, 0.6], abs=1e-12)
    assert n.prob_evidence() == pytest.approx(1.0, abs=1e-12)


@pytest.mark.parametrize("back", [through_the_case, through_a_file])
def test_a_case_keeps_what_was_entered_not_what_it_forced(back):
    """B | A = (1, 0 | 0.4, 0.6): B = 1 forces A = 1. The case holds B alone, so clearing B after applying it
    leaves A to its prior."""
    n = control_network([1.0, 0.0, 0.4, 0.6])
    n.set_evidence("B", 1)
    assert n.is_propagated_evidence("A")
    n.add_case("c")
    n.save_network_to_case("c")
    assert n.get_case_evidence_node_ids("c") == ["B"]
    n = back(n)
    assert n.is_propagated_evidence("A") and n.get_evidence("A") == 1
    n.clear_evidence("B")
    assert not n.is_evidence("A")
    n.update_beliefs()
    assert n.get_node_value("A") == pytest.approx([0.4, 0.6], abs=1e-12)


def test_an_application_that_cannot_restore_an_entry_says_so():
    n = control_network([1.0, 0.0, 1.0, 0.0])
    n.add_node(NodeType.CPT, "C")
    n.add_case("c")
    n.set_case_evidence("c", "B", record(0, discrete=1))  # an observation the table rules out
    n.set_case_evidence("c", "C", record(0, discrete=1))
    n.set_case_targets("c", ["A"])
    raises(-2, "TOLVA Error -2 in function Network.ApplyCaseToNetwork. "
               "Outcome [State1] of node [B] is impossible\n"
               "Case 'c': the outcome 'State1' of node 'B' could not be restored (code -2); the rest of the case is "
               "applied",
           n.apply_case_to_network, "c")
    assert not n.is_evidence("B")
    assert n.get_evidence("C") == 1 and n.is_target("A")
