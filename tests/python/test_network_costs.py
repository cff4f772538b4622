"""What the network keeps and refuses in proportion to an operation: the log holds one call's entries,
a cycle is named by its ends, and a table, copy or text that cannot fit in what the process can still
obtain is refused with the node and the count instead of ending in memory exhaustion. The growth of the
costs themselves is counted by the engine tests (tests/engine/work_growth.h)."""

import os
import random
import re
from functools import partial

import pytest

import _tolva_testhooks as hooks
import zuvozod as z
from cost_guard import in_fresh_process

# Under the address sanitizer the process maps terabytes of shadow memory up front, and an address-space
# limit says nothing of what the engine may allocate.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def test_the_log_holds_only_the_entries_of_the_last_call():
    # Refused calls that came before are gone when the next one runs, through either wrapper.
    assert hooks.log_entries_after_refused_arcs(1) == 1
    assert hooks.log_entries_after_refused_arcs(200) == 1


def test_a_long_cycle_is_named_by_its_ends_and_its_length():
    net = z.Network()
    n = 3000
    for i in range(n):
        net.add_node(z.NodeType.CPT, f"X{i}")
    for i in range(1, n):
        net.add_arc(f"X{i - 1}", f"X{i}")
    for _ in range(3):
        with pytest.raises(z.TOLVAException) as info:
            net.add_arc(f"X{n - 1}", "X0")
        assert info.value.error_code == -11
        assert str(info.value).endswith(
            f"Arc from 'X{n - 1}' to 'X0': it would close a cycle of {n} nodes X0 -> X1 -> X2 -> X3 -> X4 -> "
            f"... ({n - 10} more) -> X{n - 5} -> X{n - 4} -> X{n - 3} -> X{n - 2} -> X{n - 1} -> X0"
        )


def _with_room(setup, call, megabytes, budget=512):
    """call(setup()) in a new interpreter whose address space may grow, once setup is done, by only about
    megabytes more; the process may hold at most budget megabytes more than it began with. What the call
    can obtain then depends on nothing an earlier test allocated and freed."""
    return in_fresh_process(call, setup=setup, room=megabytes, megabytes=budget)


def _family(parents):
    """C, a probability table over `parents` binary parents P0 ..., and a free binary node Q."""
    net = z.Network()
    for i in range(parents):
        net.add_node(z.NodeType.CPT, f"P{i}")
    net.add_node(z.NodeType.CPT, "Q")
    net.add_node(z.NodeType.CPT, "C")
    for i in range(parents):
        net.add_arc(f"P{i}", "C")
    return net


def _refusal(call):
    try:
        call()
    except z.TOLVAException as error:
        return error.error_code, str(error)
    return None


# The operations below run in a new interpreter, which finds them by name: each is a function of this
# module, not a lambda.
def _add_arc(net):
    return _refusal(lambda: net.add_arc("Q", "C"))


def _to_truth_table(net):
    return _refusal(lambda: net.set_node_type("C", z.NodeType.TRUTH_TABLE))


def _add_outcome_to_parent(net):
    return _refusal(lambda: net.add_outcome("P0", "s2"))


def _insert_outcome_in_parent(net):
    return _refusal(lambda: net.insert_outcome("P3", 0, "s2"))


def _add_outcome_to_child(net):
    return _refusal(lambda: net.add_outcome("C", "s2"))


def _copy(net):
    return _refusal(lambda: z.Network(net))


def _write_string(net):
    return _refusal(net.write_string)


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
@pytest.mark.parametrize(
    "operation,context,reason",
    [
        (
            _add_arc,
            "Network.AddArc",
            "Arc from 'Q' to 'C': the table of node 'C' with 4194304 entries would need about 32 MB of memory",
        ),
        (
            _to_truth_table,
            "Network.SetNodeType",
            "Node 'C' cannot be converted to kind TRUTH_TABLE: the table of node 'C' with 2097152 entries "
            "would need about 16 MB of memory",
        ),
        (
            _add_outcome_to_parent,
            "Network.AddOutcome",
            "Node 'P0' cannot take another outcome: the table of node 'C' with 3145728 entries would need about "
            "24 MB of memory",
        ),
        (
            _insert_outcome_in_parent,
            "Network.InsertOutcome",
            "Node 'P3' cannot take another outcome: the table of node 'C' with 3145728 entries would need about "
            "24 MB of memory",
        ),
        (
            _add_outcome_to_child,
            "Network.AddOutcome",
            "Node 'C' cannot take another outcome: the table of node 'C' with 3145728 entries would need about "
            "24 MB of memory",
        ),
        (
            _copy,
            "Network.Copy",
            "A copy of the network, whose tables hold 2097194 entries (2097152 of them in the table of node "
            "'C'), would need about 17 MB of memory",
        ),
        (
            _write_string,
            "Network.WriteString",
            "The text of the network, whose tables hold 8388654 entries (8388608 of them in the table of node "
            "'C'), would need about",
        ),
    ],
    ids=lambda case: case.__name__ if callable(case) else None,
)
def test_a_table_a_copy_or_a_text_that_cannot_fit_is_refused_with_the_node_and_the_count(operation, context, reason):
    # Each refusal comes from a check before anything is built, which the room decides alone. A text that
    # passes its check is refused only when an allocation fails, which heap the setup freed (and the
    # process keeps mapped) can let through: C's text gets 22 parents, past its check.
    parents = 22 if context == "Network.WriteString" else 20
    code, text = _with_room(partial(_family, parents), operation, 12)
    assert code == -42
    assert text.startswith(f"TOLVA Error -42 in function {context}")
    assert reason in text


def _sampled_equation():
    net = z.Network()
    net.set_node_equation(net.add_node(z.NodeType.EQUATION, "X"), "X=Normal(0,1)")
    net.set_sample_count(2**31 - 1)
    return net


def _update(net):
    return _refusal(net.update_beliefs)


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_samples_of_an_equation_are_checked_against_what_the_process_can_obtain():
    code, text = _with_room(_sampled_equation, _update, 64)
    assert code == -42
    assert "2147483647 samples of 1 equation nodes would need about 16384 MB of memory, more than the " in text


def _binary_plates(slices):
    net = z.Network()
    for name in ("X", "Y"):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
    net.add_arc("X", "Y")
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(slices)
    return net


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_slices_an_update_cannot_fit_are_refused_before_their_memory_is_spent():
    """A chain of two plate nodes over 50,000 slices takes about 140 MB to unroll and 450 MB to update.
    With room for 64 MB more not even the unrolled network can fit: the update is refused at once,
    naming the slices, and holds next to nothing for it."""
    code, text = _with_room(partial(_binary_plates, 50000), _update, 64, budget=32)
    assert code == -42
    assert "Updating 50000 slices of 2 plate nodes would need about " in text


def _refused_then_fewer_slices(net):
    refused = _refusal(net.update_beliefs)
    net.set_slice_count(1000)
    net.update_beliefs()
    return refused, len(net.get_node_value("X"))


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_slices_that_may_fit_are_built_and_refused_where_memory_runs_out():
    """With room for 120 MB the unrolled network of 50,000 slices may fit and its update does not: the update
    is refused when an allocation fails, naming what was being built and the memory, and leaves the
    network as usable as before."""
    (code, text), values = _with_room(partial(_binary_plates, 50000), _refused_then_fewer_slices, 120, budget=320)
    assert code == -42
    assert "memory ran out while" in text and "this process can use" not in text
    assert values == 2000


def _eight_outcome_plates():
    net = z.Network()
    for name in ("X", "Y"):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
        for k in range(2, 8):
            net.add_outcome(name, f"s{k}")
    net.add_arc("X", "Y")
    net.add_temporal_arc("X", "X", 1)
    net.add_temporal_arc("Y", "Y", 1)
    net.set_slice_count(20000)
    return net


def _unrolled_nodes(net):
    return len(net.unroll().mapping)


def _prob_evidence(net):
    return net.prob_evidence()


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
@pytest.mark.parametrize("query, expected", [(_unrolled_nodes, 40000), (_prob_evidence, 1.0)],
                         ids=["unroll", "prob_evidence"])
def test_slices_whose_unrolled_network_fits_are_not_refused_by_an_estimate(query, expected):
    """Two plate nodes of eight outcomes (tables of 64 and 512 entries) over 20,000 slices unroll in
    about 150 MB: with room for 210 MB they are unrolled, and the probability of evidence answers."""
    assert _with_room(_eight_outcome_plates, query, 210, budget=320) == expected


def _unroll_drop_and_update_fewer(net):
    big = net.unroll()
    del big
    small = _binary_plates(10000)
    small.update_beliefs()
    return len(small.get_node_value("X"))


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_memory_a_dropped_unrolled_network_freed_counts_as_obtainable():
    assert _with_room(partial(_binary_plates, 60000), _unroll_drop_and_update_fewer, 200, budget=320) == 20000


def _chain_of_six_outcome_plates(slices):
    """A -> B -> C, plate nodes of six outcomes, each with a temporal arc to itself of order 1, random rows
    (seeded), C observed in the last slice."""
    rng = random.Random(7)
    net = z.Network()
    for name in "ABC":
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
        for k in range(2, 6):
            net.add_outcome(name, f"s{k}")
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    for name in "ABC":
        net.add_temporal_arc(name, name, 1)

    def rows(count):
        out = []
        for _ in range(count):
            row = [rng.random() + 0.01 for _ in range(6)]
            out += [v / sum(row) for v in row]
        return out

    for name in "ABC":
        net.set_node_definition(name, rows(len(net.get_node_definition(name)) // 6))
        net.set_node_temporal_definition(name, 1, rows(len(net.get_node_temporal_definition(name, 1)) // 6))
    net.set_slice_count(slices)
    net.set_temporal_evidence("C", slices - 1, 2)
    return net


def _two_chains():
    return _chain_of_six_outcome_plates(30000), _chain_of_six_outcome_plates(9000)


def _update_after_a_dropped_unrolling(made):
    big, small = made
    unrolled = big.unroll()
    del unrolled
    return _refusal(small.update_beliefs) or len(small.get_node_value("C"))


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_an_update_that_fits_afresh_fits_after_a_large_unrolled_network_was_dropped(monkeypatch):
    """The unrolled network of 30,000 slices takes some 250 MB of small blocks, freed when it is dropped;
    the update of 9,000 slices then needs one block of 280 MB for its join tree. Within about 500 MB it
    answers, as it does in a process that never unrolled the larger network: what the dropped network
    freed went back to the system, not held at the top of the heap by the last blocks it freed."""
    monkeypatch.setenv("TOLVA_THREADS", "1")  # the new interpreter takes it over
    assert _with_room(_two_chains, _update_after_a_dropped_unrolling, 470, budget=600) == 9000 * 6


def _observed_plates(slices, outcomes):
    """X -> E, plate nodes of `outcomes` outcomes, X -> X of order 1; a likelihood on E in the last
    slice, E observed in the middle one and X the target."""
    net = z.Network()
    for name in "XE":
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
        for k in range(2, outcomes):
            net.add_outcome(name, f"s{k}")
    net.add_arc("X", "E")
    net.add_temporal_arc("X", "X", 1)
    net.set_slice_count(slices)
    net.set_temporal_virtual_evidence("E", slices - 1, [0.1 * (k + 1) for k in range(outcomes)])
    net.set_temporal_evidence("E", slices // 2, 1)
    net.set_target("X", True)
    return net


def _limit_megabytes():
    import resource
    return resource.getrlimit(resource.RLIMIT_AS)[0] >> 20


def _memory_operation(operation, net=None):
    """The operation on the network under the child's limit: (code, text, limit in MB) of its refusal,
    or None when it answered. Nodes are added to a network of the call's own, which goes with it and
    leaves the interpreter room to report."""
    net = net if net is not None else z.Network()
    try:
        if operation == "unroll":
            net.unroll()
        elif operation == "update":
            net.update_beliefs()
        elif operation == "prob_evidence":
            net.prob_evidence()
        elif operation == "sensitivity":
            net.calc_sensitivity()
        else:
            # Nodes, and an arc to each from the one before, until memory runs out.
            for i in range(10**7):
                net.add_node(z.NodeType.CPT, f"N{i}")
                if operation == "add_arc" and i > 0:
                    net.add_arc(f"N{i - 1}", f"N{i}")
    except z.TOLVAException as error:
        return error.error_code, str(error), _limit_megabytes()
    return None


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
@pytest.mark.parametrize("seed", range(8))
def test_every_refusal_for_memory_names_the_operation_and_figures_that_add_up(seed):
    """Operations that build much (unrolling, updating with a likelihood in a late slice, the
    probability of evidence, sensitivity analysis, nodes and arcs added one by one) under address-space
    limits drawn at random, each in a new interpreter: every refusal is -42, names the operation,
    never gives the allocator's exception bare, and the memory it holds and can obtain add up to no
    more than the limit."""
    rng = random.Random(seed)
    operation = rng.choice(["unroll", "update", "prob_evidence", "sensitivity", "add_node", "add_arc"])
    if operation in ("add_node", "add_arc"):
        setup, room = None, rng.randint(2, 48)
    else:
        setup = partial(_observed_plates, rng.choice([20000, 40000, 60000]), rng.choice([2, 4]))
        room = rng.randint(40, 400)
    outcome = _with_room(setup, partial(_memory_operation, operation), room, budget=600)
    if outcome is None:
        return
    code, text, limit = outcome
    assert code == -42, (operation, room, text)
    assert re.match(r"TOLVA Error -42 in function \S", text), (operation, room, text)
    assert "std::bad_alloc" not in text or "emory ran out while" in text, (operation, room, text)
    assert re.search(r"emory ran out|would need about \d+ MB", text), (operation, room, text)
    if operation == "add_node":
        # The node being added is named, not the allocator's exception.
        assert re.match(r"TOLVA Error -42 in function Network\.AddNode\. Memory ran out while node 'N\d+' was added: "
                        r"the process holds", text), (operation, room, text)
    assert not re.search(r"\b(models|trees|groups)( of [a-z ]+)? was built", text), (operation, room, text)
    for held, obtainable in re.findall(r"holds (\d+) MB.*? and can obtain (\d+) MB more", text):
        assert int(held) + int(obtainable) <= limit, (operation, room, text)


def _held_networks():
    """A dynamic network of 30,000 slices and a network of 100,000 nodes: what the calls below build on."""
    dynamic = _observed_plates(30000, 2)
    many = z.Network()
    for i in range(100000):
        many.add_node(z.NodeType.CPT, f"N{i}")
    return dynamic, many


# Calls that build much on one of the two networks: refused before anything is built, or where memory
# runs out in the engine, or in the binding's making of the result.
CALLS_BELOW_WHAT_IS_HELD = {
    "unroll": lambda dynamic, many: dynamic.unroll(),
    "update": lambda dynamic, many: dynamic.update_beliefs(),
    "prob_evidence": lambda dynamic, many: dynamic.prob_evidence(),
    "get_all_node_ids": lambda dynamic, many: many.get_all_node_ids(),
    "get_all_nodes": lambda dynamic, many: many.get_all_nodes(),
    "copy": lambda dynamic, many: z.Network(many),
    "write_string": lambda dynamic, many: many.write_string(),
}


def _below_what_is_held(name, made):
    try:
        CALLS_BELOW_WHAT_IS_HELD[name](*made)
    except z.TOLVAException as error:
        return error.error_code, str(error), _limit_megabytes()
    return None


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
@pytest.mark.parametrize("name", list(CALLS_BELOW_WHAT_IS_HELD))
def test_a_limit_below_what_the_process_holds_is_named_in_every_refusal(name):
    """An address-space limit set 4 MB below what the process maps, in a new interpreter: each call is
    refused -42 naming itself (the memory the engine could not catch, or that ran out while its result
    was made, included), and says that the process holds as much as its limit allows, or more, instead
    of a figure held above the limit beside one it can obtain."""
    outcome = _with_room(_held_networks, partial(_below_what_is_held, name), -4, budget=600)
    assert outcome is not None, name
    code, text, limit = outcome
    assert code == -42, text
    assert re.match(r"TOLVA Error -42 in function [A-Z]\w*\.[A-Z]\w*\. ?\n?\S", text), text
    held = re.search(r"the process holds (\d+) MB(?: \(\d+ MB of it freed and kept by its allocator\))?, at or above "
                     r"its address-space limit of (\d+) MB", text)
    assert held, text
    assert int(held.group(1)) >= int(held.group(2)) == limit, text
    assert "can obtain" not in text, text


def _unroll_results_of_family():
    return z.UnrollResults(_family(22), [])


def _copy_unroll_results(results):
    return _refusal(lambda: z.UnrollResults(results))


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_a_copy_of_unrolled_results_that_cannot_fit_is_refused_before_it_is_made():
    """A table of 2^23 entries takes 64 MB: with room for 16 MB the copy names the node and the memory
    instead of running out of memory halfway."""
    code, text = _with_room(_unroll_results_of_family, _copy_unroll_results, 16, budget=320)
    assert code == -42
    assert text == ("TOLVA Error -42 in function UnrollResults.Copy. A copy of the network of 24 nodes, whose tables "
                    "hold 8388654 entries (8388608 of them in the table of node 'C'), would need about 65 MB of "
                    "memory, more than the 16 MB this process can use")


DENSE = 30


def _dense_pattern():
    p = z.learning.Pattern()
    p.set_size(DENSE)
    for i in range(DENSE - 1):
        p.set_edge(i, DENSE - 1, z.learning.Pattern.EdgeType.DIRECTED)
    data = z.learning.DataSet()
    for i in range(DENSE):
        data.add_int_variable(f"v{i}")
        data.set_state_names(i, ["a", "b"])
    return p, data


def _make_network(made):
    p, data = made
    return _refusal(lambda: p.make_network(data)), p.get_edge(0, DENSE - 1) == z.learning.Pattern.EdgeType.DIRECTED


@pytest.mark.skipif(SANITIZED, reason="an address-space limit is no bound under the address sanitizer")
def test_a_network_of_a_dense_pattern_that_cannot_fit_is_refused_before_it_is_built():
    """Twenty-nine binary parents give v29 a table of 2^30 entries, 8 GB: with room for 256 MB
    make_network names the node and the memory, and the pattern is left as it was."""
    (code, text), kept = _with_room(_dense_pattern, _make_network, 256, budget=320)
    assert code == -42
    assert text.startswith("TOLVA Error -42 in function Pattern.MakeNetwork. The network of the pattern, whose "
                           "tables hold 1073741882 entries (1073741824 of them in the table of node 'v29'), would "
                           "need about 8193 MB of memory, more than the ")
    assert kept


def test_marginalizing_past_nodes_without_outcomes_is_refused_by_name():
    # Six equation nodes parent C; F, an equation, names C and all six. The count of F's outcomes, a
    # status, was multiplied as if it were one.
    net = z.Network()
    for i in range(6):
        net.set_node_equation(net.add_node(z.NodeType.EQUATION, f"E{i}"), f"E{i}=Normal(0,1)")
    net.add_node(z.NodeType.CPT, "C")
    for i in range(6):
        net.add_arc(f"E{i}", "C")
    net.set_node_equation(net.add_node(z.NodeType.EQUATION, "F"), "F=C+" + "+".join(f"E{i}" for i in range(6)))
    with pytest.raises(z.TOLVAException) as info:
        net.marginalize_node("C")
    assert info.value.error_code == -51
    assert str(info.value).endswith(
        "Node 'C' cannot be marginalized: its child 'F', a node of kind EQUATION, has no outcomes to take a "
        "probability table over"
    )
    assert net.get_node_count() == 8
