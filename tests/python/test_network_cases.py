import copy
import itertools
import random
import re

import pytest

from zuvozod import CaseEvidenceInfo, Network, NodeTemporalType, NodeType, TOLVAException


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
    raises(-3, "TOLVA Error Occured. Invalid case index: -1. No case is named 'nope'", net.get_case_description, "nope")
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
    raises(-3, "TOLVA Error -3 in function Network.GetCaseEvidence. Cannot get case evidence. Case 'k' holds no "
               "evidence for node 'b'", net.get_case_evidence, 0, "b")
    assert net.get_case_temporal_evidence(0, "b") == []
    # Temporal evidence needs a plate node.
    raises(-51, None, net.set_case_temporal_evidence, 0, "b", [record(0, slice=1)])
    net.delete_case_evidence(0, "b")  # nothing to delete: no error
    net.delete_case_evidence(0, 99)
    net.delete_case_evidence("k", "a")
    assert net.get_case_evidence_count(0) == 1


def test_targets_are_stored_as_given_when_the_network_has_them(net):
    net.add_case("k")
    net.set_case_targets(0, [5, 5, 4])
    assert net.get_case_targets("k") == [5, 5, 4]
    assert net.get_case_target_count(0) == 3
    assert net.is_case_target(0, 5) and net.is_case_target("k", 4) and not net.is_case_target(0, "a")
    # A handle no node has would name whichever node takes it later: refused, as set_target refuses it.
    for handles in ([5, 99], [-1]):
        raises(-3, f"TOLVA Error Occured. Invalid node handle: {handles[-1]}", net.set_case_targets, 0, handles)
    assert net.get_case_targets("k") == [5, 5, 4]
    # Kept while synchronisation is off, a deleted node's handle is told when read as an id and when applied.
    net.enable_case_sync(False)
    net.delete_node(4)
    raises(-3, "TOLVA Error Occured. Invalid node handle: 4", net.get_case_target_ids, 0)
    raises(-2, "TOLVA Error -2 in function Network.ApplyCaseToNetwork. Case 'k': the target handle 4 names no "
               "node; the rest of the case is applied", net.apply_case_to_network, 0)
    assert net.is_target(5)
    net.enable_case_sync(True)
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
        # A noisy-MAX node takes likelihoods, as a table does; a utility takes none.
        n.set_node_type("b", NodeType.NOISY_MAX)
        assert n.get_case_evidence_node_ids(0) == (["b"] if enabled else ["a", "b"])
        n.set_node_type("b", NodeType.UTILITY)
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
        net.set_case_targets(0, [0, 1, 2, 3, 4, 3])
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


# ---- Kind changes and slice counts: a case keeps what the node can still take -------------------------

KINDS = [NodeType.CPT, NodeType.TRUTH_TABLE, NodeType.NOISY_MAX, NodeType.DEMORGAN, NodeType.DECISION,
         NodeType.UTILITY, NodeType.MAU, NodeType.EQUATION]


def entered(n, node):
    """What a node holds as entered evidence: its outcome, its likelihoods, or None."""
    if n.is_virtual_evidence(node):
        return ("likelihoods", n.get_virtual_evidence(node))
    if n.is_real_evidence(node):
        return ("outcome", n.get_evidence(node))
    return None


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("evidence", ["outcome", "likelihoods"])
def test_a_case_keeps_through_a_kind_change_what_the_node_keeps(kind, evidence, tmp_path):
    """P -> X, X observed, the case saved, X's kind changed: the case holds for X what the network keeps
    of X's evidence, applies it back, and says in the log why it dropped the rest."""
    n = Network()
    n.add_node(NodeType.CPT, "P")
    n.add_node(NodeType.CPT, "X")
    n.add_arc("P", "X")
    n.set_node_definition("X", [0.3, 0.7, 0.6, 0.4])  # X = State1 stays possible as a truth table
    if evidence == "outcome":
        n.set_evidence("X", 1)
    else:
        n.set_virtual_evidence("X", [0.2, 0.8])
    n.add_case("c")
    n.save_network_to_case("c")
    log = tmp_path / "log.txt"
    n.redirect_log(str(log))
    n.set_node_type("X", kind)
    kept = entered(n, "X")
    assert n.get_case_evidence_node_ids("c") == (["X"] if kept else [])
    if kept:
        n.clear_all_evidence()
        n.apply_case_to_network("c")
        assert entered(n, "X") == kept
        assert "Case 'c'" not in log.read_text()
    else:
        # The node has no outcome ids any more: the outcome is named by its index.
        what = "the outcome 1 of node 'X' is" if evidence == "outcome" else "the likelihoods of node 'X' are"
        assert f"Case 'c': {what} dropped: node 'X' is " in log.read_text()


def plate(slices):
    n = Network()
    n.add_node(NodeType.CPT, "A")
    n.set_node_temporal_type("A", NodeTemporalType.PLATE)
    n.set_slice_count(slices)
    return n


def slices_held(n, case="c"):
    return [(r.slice, r.type, r.discrete) for r in n.get_case_temporal_evidence(case, "A")]


def test_slices_the_network_loses_go_from_its_evidence_and_its_cases_alike(tmp_path):
    n = plate(5)
    n.set_temporal_evidence("A", 1, 0)
    n.set_temporal_evidence("A", 4, 1)
    n.add_case("c")
    n.save_network_to_case("c")
    assert slices_held(n) == [(1, 0, 0), (4, 0, 1)]
    log = tmp_path / "log.txt"
    n.redirect_log(str(log))
    n.set_slice_count(3)
    assert log.read_text().splitlines() == [
        "-2: Evidence of node 'A' in slice 4 is dropped: the network has 3 slices now",
        "-2: Case 'c': the outcome 'State1' in slice 4 of node 'A' is dropped: slice 4 of node 'A' is past the "
        "network's 3 slices"]
    assert slices_held(n) == [(1, 0, 0)]
    n.apply_case_to_network("c")
    # Nothing comes back when the slices do.
    n.set_slice_count(5)
    assert slices_held(n) == [(1, 0, 0)]
    assert n.get_temporal_evidence("A", 1) == 0 and not n.is_temporal_evidence("A", 4)
    # What a case holds past the slices (kept while synchronisation was off) is refused by name.
    n.set_temporal_evidence("A", 4, 1)
    n.save_network_to_case("c")
    n.enable_case_sync(False)
    n.set_slice_count(3)
    assert slices_held(n) == [(1, 0, 0), (4, 0, 1)]
    raises(-2, None, n.apply_case_to_network, "c")
    assert log.read_text().splitlines()[-1] == (
        "-2: Case 'c': the outcome 'State1' in slice 4 of node 'A' could not be restored (code -2): slice 4 of node "
        "'A' is past the network's 3 slices; the rest of the case is applied")
    assert n.get_temporal_evidence("A", 1) == 0
    n.set_slice_count(5)
    assert not n.is_temporal_evidence("A", 4)
    # A case refuses to store a slice the network does not have, as set_temporal_evidence does.
    n.set_slice_count(3)
    raises(-2, None, n.set_case_temporal_evidence, "c", "A", [record(0, slice=3)])
    raises(-2, None, n.set_temporal_evidence, "A", 3, 0)


def test_get_case_evidence_tells_what_the_case_holds_instead():
    n = plate(4)
    n.add_case("c")
    n.set_case_temporal_evidence("c", "A", [record(0, slice=1), record(2, virtual=[0.5, 0.5], slice=3)])
    raises(-3, "TOLVA Error -3 in function Network.GetCaseEvidence. Cannot get case evidence. Case 'c' holds no "
               "evidence for node 'A' in slice 0, only in slices 1, 3 (get_case_temporal_evidence reads them)",
           n.get_case_evidence, "c", "A")


def test_a_file_holding_case_evidence_the_network_refuses_reads_without_it(tmp_path):
    """Likelihoods outside [0, 1], a value that is no number and a slice past the network's, which older
    writers stored: each is skipped with a warning naming the case and the reason; the rest reads."""
    n = plate(3)
    n.add_node(NodeType.EQUATION, "E")
    n.set_node_equation("E", "E = 1")
    n.add_node(NodeType.CPT, "B")
    n.add_case("c")
    n.set_case_evidence("c", "B", record(2, virtual=[0.5, 0.5]))
    n.set_case_evidence("c", "E", record(1, continuous=2.0))
    n.set_case_temporal_evidence("c", "A", [record(0, slice=1), record(0, discrete=1, slice=2)])
    text = n.write_string()
    for good, bad in (('>0.5 0.5</virtevidence>', '>1.5 0.5</virtevidence>'), ('value="2"', 'value="nan"'),
                      ('slice="2"', 'slice="7"')):
        assert good in text
        text = text.replace(good, bad)
    back = Network()
    log = tmp_path / "log.txt"
    back.redirect_log(str(log))
    back.read_string(text)
    assert back.get_case_evidence_node_ids("c") == ["A"]
    assert [(r.slice, r.discrete) for r in back.get_case_temporal_evidence("c", "A")] == [(1, 0)]
    warnings = [line for line in log.read_text().splitlines() if "Warning: Case 'c'" in line]
    assert [w.split("Case 'c': ", 1)[1].rsplit(" at ", 1)[0] for w in warnings] == [
        "likelihood 1.5 of outcome 'State0' of node 'B' is not between 0 and 1; the entry is skipped",
        "the value nan of node 'E' is no finite number; the entry is skipped",
        "slice 7 of node 'A' is past the network's 3 slices; the entry is skipped"]


# ---- Seeded case histories ---------------------------------------------------------------------------

HISTORY_KINDS = [NodeType.CPT, NodeType.CPT, NodeType.TRUTH_TABLE, NodeType.NOISY_MAX, NodeType.DEMORGAN,
                 NodeType.DECISION, NodeType.UTILITY, NodeType.EQUATION]
# Tab, newline and carriage return are kept by every text field; U+0007, which no XML document can hold,
# the setters refuse.
HISTORY_TEXTS = ["plain", "tab\there", "two\nlines", "cr\r and crlf\r\n", " lead and trail ", "bell\x07", "a.b"]
# What the XML format may refuse of such a network: a case's text holding U+0007 (which no setter leaves),
# or a truth table with a row that makes no outcome certain (which a kind change or an outcome deleted can
# leave).
CANNOT_HOLD = re.compile(r"ERROR: Network '\w*' cannot be saved in XML format: the (name|category|description) of "
                         r"case \d+\b.* holds the control character U\+0007, which XML files cannot hold|"
                         r"ERROR: Node '\w+' cannot be saved in XML format: its row \d+\b.* makes no outcome certain", re.S)


def case_contents(n):
    """Every case with its texts and, per node by id, what it holds: records as get_case_evidence or
    get_case_temporal_evidence give them."""
    out = []
    for name in n.get_all_case_names():
        held = {}
        for node in n.get_case_evidence_node_ids(name):
            records = (n.get_case_temporal_evidence(name, node)
                       if n.get_node_temporal_type(node) == NodeTemporalType.PLATE
                       else [n.get_case_evidence(name, node)])
            held[node] = [fields(r) for r in records]
        # A target listed twice is one target (written once).
        out.append((name, n.get_case_description(name), n.get_case_category(name), held,
                    sorted(set(n.get_case_target_ids(name)))))
    return out


def network_entries(n):
    """What the network holds as entered evidence, per node, as save_network_to_case reads it: in the form
    case_contents gives a case's records."""
    def slice_record(node, t):
        if n.is_temporal_cont_evidence(node, t) and (t > 0 or n.is_real_evidence(node)):
            return (1, 0, n.get_temporal_cont_evidence(node, t), [], t)
        if n.is_temporal_virtual_evidence(node, t):
            return (2, 0, 0.0, n.get_temporal_virtual_evidence(node, t), t)
        if n.is_temporal_evidence(node, t) and (t > 0 or n.is_real_evidence(node)):
            return (0, n.get_temporal_evidence(node, t), 0.0, [], t)
        return None

    held = {}
    for node in n.get_all_node_ids():
        try:
            if n.get_node_temporal_type(node) == NodeTemporalType.PLATE:
                records = [r for r in (slice_record(node, t) for t in range(n.get_slice_count())) if r]
            elif n.is_virtual_evidence(node):
                records = [(2, 0, 0.0, n.get_virtual_evidence(node), 0)]
            elif n.is_real_evidence(node) and n.get_node_type(node) == NodeType.EQUATION:
                records = [(1, 0, n.get_cont_evidence(node), [], 0)]
            elif n.is_real_evidence(node):
                records = [(0, n.get_evidence(node), 0.0, [], 0)]
            else:
                records = []
        except TOLVAException:  # a kind without outcomes
            records = []
        if records:
            held[node] = records
    return held


def same(records, others):
    """Whether two lists of records agree, likelihoods to rounding (the network divides them by their sum)."""
    return records is not None and len(records) == len(others) and all(
        r[:3] + (r[4],) == o[:3] + (o[4],) and r[3] == pytest.approx(o[3], rel=1e-12) for r, o in zip(records, others))


class CaseHistory:
    """Random steps on a small network holding cases: evidence entered and saved to a case, kind changes,
    slice-count changes, outcome edits, node deletions, cases applied and case texts of every kind."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        n = self.net = Network()
        for node in ("A", "B", "C", "P"):
            n.add_node(NodeType.CPT, node)
        n.add_arc("A", "B")
        n.add_arc("B", "C")
        n.set_node_temporal_type("P", NodeTemporalType.PLATE)
        n.set_slice_count(4)
        n.add_case("c0")
        self.saved = None  # the node whose kind changed right after a save, and the network's entry before

    def node(self):
        return self.rng.choice(self.net.get_all_node_ids())

    def step(self):
        n, rng = self.net, self.rng
        choice = rng.randrange(9)
        node = self.node()
        if choice == 0:
            if n.get_node_temporal_type(node) == NodeTemporalType.PLATE:
                n.set_temporal_evidence(node, rng.randrange(n.get_slice_count()), rng.randrange(2))
            elif rng.random() < 0.5:
                n.set_evidence(node, rng.randrange(n.get_outcome_count(node)))
            else:
                n.set_virtual_evidence(node, [rng.choice([0.1, 0.5, 1.0]) for _ in range(n.get_outcome_count(node))])
        elif choice == 1:
            name = rng.choice(["c0", "c1"])
            if name not in n.get_all_case_names():
                n.add_case(name)
            n.save_network_to_case(name)
            if rng.random() < 0.5:
                had = node in network_entries(n)
                n.set_node_type(node, rng.choice(HISTORY_KINDS))
                return ("kind after save", node, had)
        elif choice == 2:
            n.set_node_type(node, rng.choice(HISTORY_KINDS))
        elif choice == 3:
            n.set_slice_count(rng.randint(1, 6))
        elif choice == 4:
            if rng.random() < 0.5:
                n.insert_outcome(node, rng.randrange(n.get_outcome_count(node) + 1), f"o{rng.randrange(99)}")
            else:
                n.delete_outcome(node, rng.randrange(n.get_outcome_count(node)))
        elif choice == 5 and len(n.get_all_node_ids()) > 2:
            n.delete_node(node)
            n.add_node(NodeType.CPT, node)
        elif choice == 6:
            name = rng.choice(n.get_all_case_names())
            try:
                n.apply_case_to_network(name)
            except TOLVAException as refused:
                # An entry the network refuses as it now stands (an outcome its tables rule out) is named.
                assert "could not be restored" in str(refused), str(refused)
                return None
            return ("applied", name)
        elif choice == 7:
            name = rng.choice(n.get_all_case_names())
            setter = rng.choice([n.set_case_name, n.set_case_description, n.set_case_category])
            text = rng.choice(HISTORY_TEXTS)
            if setter == n.set_case_name and text in n.get_all_case_names():
                return None
            setter(name, text)
        else:
            n.set_case_targets(rng.choice(n.get_all_case_names()), [self.node(), self.node()])
        return None

    def check(self, done, where):
        n = self.net
        held = case_contents(n)
        try:
            text = n.write_string()
        except TOLVAException as refused:
            assert refused.error_code == -2 and CANNOT_HOLD.search(str(refused)), (where, str(refused))
            text = None
        if text is not None:
            back = Network()
            back.read_string(text)
            assert case_contents(back) == held, where
        if done and done[0] == "kind after save" and done[2]:
            # What the network kept of the node's evidence through the kind change, the case just saved
            # kept too. (A plate node's later slices are the temporal structure's, which keeps them
            # through every kind.)
            node, kept = done[1], network_entries(n).get(done[1])
            if kept is not None and n.get_node_temporal_type(node) != NodeTemporalType.PLATE:
                assert any(same(h[3].get(node), kept) for h in held), (where, node, kept, held)
        if done and done[0] == "applied":
            # Exactly the case's evidence, on the nodes and outcomes it names.
            case = next(h for h in held if h[0] == done[1])
            entries = network_entries(n)
            assert set(entries) == set(case[3]), (where, entries, case)
            for node, records in case[3].items():
                assert same(records, entries[node]), (where, node, records, entries[node])


@pytest.mark.parametrize("block", range(4))
def test_seeded_case_histories_keep_what_each_step_leaves(block):
    for seed in range(block * 50, block * 50 + 50):
        history = CaseHistory(seed)
        for step in range(40):
            try:
                done = history.step()
            except (TOLVAException, ValueError):
                continue
            history.check(done, (seed, step))


def test_outcome_and_interval_edits_drop_what_no_longer_fits(net, tmp_path):
    net.add_case("k")
    net.set_case_evidence("k", "c", record(2, virtual=[0.0, 0.0, 1.0]))
    log = tmp_path / "log.txt"
    net.redirect_log(str(log))
    # The only likelihood above 0 goes with its outcome: what is left could not be entered.
    net.delete_outcome("c", 2)
    assert net.get_case_evidence_node_ids("k") == []
    net.set_case_evidence("k", "c", record(1, continuous=1.5))
    net.set_intervals("c", [0.0, 0.5, 1.0], False)
    assert net.get_case_evidence_node_ids("k") == []
    assert log.read_text().splitlines()[-2:] == [
        "-3: Case 'k': the likelihoods of node 'c' are dropped: the likelihoods of node 'c' are all 0",
        "-2: Case 'k': the value 1.5 of node 'c' is dropped: the value 1.5 lies in no interval of node 'c'"]


# ---- Likelihoods kept alike by every holder ----------------------------------------------------------

def _likelihood_plate():
    n = Network()
    n.set_node_temporal_type(n.add_node(NodeType.CPT, "X"), NodeTemporalType.PLATE)
    n.add_outcome("X", "State2")
    n.set_slice_count(3)
    n.add_case("c")
    return n


def _virtual(likelihoods, slice_=0):
    return CaseEvidenceInfo(2, 0, 0.0, likelihoods, slice_)


def _through_a_file(n):
    back = Network()
    back.read_string(n.write_string())
    return back


# (holder, enter the likelihoods into n, read them from the network given): every place likelihoods are
# held keeps them as set_virtual_evidence does, and gives them back so.
LIKELIHOOD_HOLDERS = [
    ("the node", lambda n, w: n.set_virtual_evidence("X", w), lambda n: n.get_virtual_evidence("X")),
    ("slice 0", lambda n, w: n.set_temporal_virtual_evidence("X", 0, w),
     lambda n: n.get_temporal_virtual_evidence("X", 0)),
    ("slice 2", lambda n, w: n.set_temporal_virtual_evidence("X", 2, w),
     lambda n: n.get_temporal_virtual_evidence("X", 2)),
    ("a case", lambda n, w: n.set_case_evidence("c", "X", _virtual(w)), lambda n: n.get_case_evidence("c", "X").virtual),
    ("slice 2 of a case", lambda n, w: n.set_case_temporal_evidence("c", "X", [_virtual(w, 2)]),
     lambda n: n.get_case_temporal_evidence("c", "X")[0].virtual),
    ("a case read back from its file", lambda n, w: n.set_case_temporal_evidence("c", "X", [_virtual(w, 2)]),
     lambda n: _through_a_file(n).get_case_temporal_evidence("c", "X")[0].virtual),
    ("a case saved from slice 2", lambda n, w: (n.set_temporal_virtual_evidence("X", 2, w), n.save_network_to_case("c")),
     lambda n: n.get_case_temporal_evidence("c", "X")[0].virtual),
    ("slice 2 of an applied case", lambda n, w: (n.set_case_temporal_evidence("c", "X", [_virtual(w, 2)]),
                                                 n.apply_case_to_network("c")),
     lambda n: n.get_temporal_virtual_evidence("X", 2)),
]


@pytest.mark.parametrize("holder, enter, read", LIKELIHOOD_HOLDERS, ids=[h[0] for h in LIKELIHOOD_HOLDERS])
def test_every_holder_keeps_likelihoods_divided_by_their_sum_as_the_node_does(holder, enter, read):
    n = _likelihood_plate()
    enter(n, [0.6, 0.3, 0.3])
    assert read(n) == [0.5, 0.25, 0.25]
    # An outcome that goes leaves the rest divided by their sum again.
    n.delete_outcome("X", 0)
    assert read(n) == [0.5, 0.5]
    # Where the division would leave a likelihood below the smallest normal double, they stay as given.
    tiny = _likelihood_plate()
    enter(tiny, [5e-324, 0.25, 0.25])
    assert read(tiny) == [5e-324, 0.25, 0.25]
