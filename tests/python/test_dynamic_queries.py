"""Every query of a dynamic network sees every slice: the probability of evidence, the most probable
explanation, annealed MAP, the expected family counts and sensitivity answer as the same query on the
network `unroll` returns, read back in the dynamic network's terms; sensitivity to a table that several
slices read is refused with the reason."""

import random

import numpy as np
import pytest

import zuvozod as z
from test_dynamic import PLATE, cpt, random_dynamic_network


def answer(call):
    try:
        return call()
    except z.TOLVAException as refused:
        return ("refused", refused.error_code)


def tuning(seed):
    t = z.AnnealedMapTuning()
    for name, value in dict(speed=0.8, t_min=0.001, t_init=0.99, k_reheat=0.1, num_cycle=1, i_reheat_steps=5,
                            i_stop_steps=8, rand_seed=seed).items():
        setattr(t, name, value)
    return t


def random_case(seed):
    """A random dynamic network of three slices (see random_dynamic_network) with random rows, a few of them
    holding a zero, and random evidence of every slice: outcomes, likelihoods, and at times an outcome the
    tables make impossible."""
    rng = np.random.default_rng(seed)

    def there(part):
        if part in ("C", "A", "T"):
            return rng.uniform() >= 0.4
        return rng.uniform() < (0.5 if len(part) == 3 else 0.7)

    def row():
        r = rng.uniform(0.05, 1.0, size=2)
        if rng.uniform() < 0.1:
            r[rng.integers(0, 2)] = 0.0
        return list(r / r.sum())

    def evidence(net, name, s):
        u = rng.uniform()
        if u < 0.3:
            outcome = int(rng.integers(0, 2))
            answer(lambda: net.set_temporal_evidence(name, s, outcome) if s else net.set_evidence(name, outcome))
        elif u < 0.4:
            w = list(rng.uniform(0.1, 1.0, size=2))
            answer(lambda: net.set_temporal_virtual_evidence(name, s, w) if s else net.set_virtual_evidence(name, w))

    net, present = random_dynamic_network(there, row, evidence, relevance=bool(rng.uniform() < 0.5))
    return net, present, rng


def slice_copies(net, mapping, node):
    """The unrolled handles of a node: its copies slice by slice for a plate node, itself otherwise."""
    h = net.get_node(node)
    if net.get_node_temporal_type(h) != PLATE:
        return [h]
    slices = net.get_slice_count()
    plates = len(mapping) // slices
    i = mapping[:plates].index(h)
    return [mapping[s * plates + i] for s in range(slices)]


def table_order(net, h, s):
    """The temporal order whose table the copy of node h in slice s reads (0 outside the plate)."""
    if net.get_node_temporal_type(h) != PLATE:
        return 0
    return max([k for k in net.get_temporal_orders(h) if k <= s], default=0)


@pytest.mark.parametrize("seed", range(40))
def test_each_query_answers_as_on_the_unrolled_network(seed):
    net, present, rng = random_case(seed)
    result = net.unroll()
    unrolled, mapping = result.unrolled, list(result.mapping)

    assert answer(net.prob_evidence) == answer(unrolled.prob_evidence)

    def explanation(n):
        r = n.most_probable_explanation()
        return list(r.mpe_nodes), list(r.mpe_states), r.prob_m1e, r.prob_e

    got, want = answer(lambda: explanation(net)), answer(lambda: explanation(unrolled))
    assert got[:2] == want[:2], seed
    if got[0] != "refused":
        assert got[2:] == pytest.approx(want[2:], rel=1e-12)

    # MAP nodes named by the unrolled network's handles; the search draws the same numbers in both.
    free = [h for h in unrolled.get_all_nodes() if not unrolled.is_evidence(h)]
    chosen = sorted(rng.choice(free, size=min(len(free), 3), replace=False).tolist()) if free else []

    def searched(n):
        r = n.annealed_map(chosen, tuning(3))
        return list(r.map_states), r.prob_m1e, r.prob_e

    got, want = answer(lambda: searched(net)), answer(lambda: searched(unrolled))
    assert got[0] == want[0], seed
    if got[0] != "refused":
        assert got[1:] == pytest.approx(want[1:], rel=1e-12)

    # Expected family counts: every copy of the unrolled network counted into the table of its order.
    flat = answer(unrolled.distributed_helper_em)
    got = answer(net.distributed_helper_em)
    if flat[0] == "refused":
        assert got == flat
        return
    sizes = {h: len(unrolled.get_node_definition(h)) for h in unrolled.get_all_nodes()}
    offsets, at = {}, 0
    for h in unrolled.get_all_nodes():
        offsets[h] = at
        at += sizes[h]
    want = []
    for node in present:
        h = net.get_node(node)
        orders = [0] + (net.get_temporal_orders(h) if net.get_node_temporal_type(h) == PLATE else [])
        for k in orders:
            block = None
            for s, c in enumerate(slice_copies(net, mapping, node)):
                if table_order(net, h, s) != k:
                    continue
                counts = np.array(flat[offsets[c]:offsets[c] + sizes[c]])
                if block is not None and len(block) != len(counts):
                    # A later copy that lost the node's anchor parents has no table of the node to count into.
                    assert got == ("refused", -51), seed
                    return
                block = counts if block is None else block + counts
            want.extend(block)
    assert got == pytest.approx(want, abs=1e-12), seed


def held(r):
    """Whether a sensitivity answer holds tables (the results give empty ones for a node they do not reach)."""
    return not isinstance(r, tuple) and len(r.sensitivity) > 0


def shared_slices(net, node):
    """How many slices read the node's own table."""
    h = net.get_node(node)
    if net.get_node_temporal_type(h) != PLATE:
        return 1
    return min([net.get_slice_count()] + net.get_temporal_orders(h))


def expect_sensitivity_as_unrolled(net, present, targets, seed):
    """The analysis of the dynamic network, target by target and table by table, against that of the
    network `unroll` returns: each slice's block is its copy's tables, or the constant posterior where
    the copy's posterior does not depend on the table."""
    result = net.unroll()
    unrolled, mapping = result.unrolled, list(result.mapping)
    dynamic, flat = answer(net.calc_sensitivity), answer(unrolled.calc_sensitivity)
    if isinstance(flat, tuple):
        assert dynamic == flat
        return
    assert not isinstance(dynamic, tuple), seed
    beliefs = answer(unrolled.update_beliefs)
    for t in targets:
        copies = slice_copies(net, mapping, t)
        for o in range(2):
            for source in present:
                got = answer(lambda: dynamic.get_node_sensitivity(source, t, net.get_outcome_id(t, o)))
                if shared_slices(net, source) > 1:
                    assert got == ("refused", -51), (seed, source)
                    continue
                blocks = [answer(lambda: flat.get_node_sensitivity(source, c, o)) for c in copies]
                blocks = [b if held(b) else None for b in blocks]
                if not any(blocks):
                    assert not held(got), (seed, source, t)
                    continue
                cells = len(net.get_node_definition(source))
                for field in ("sensitivity", "coeff_a", "coeff_b", "coeff_c", "coeff_d"):
                    parts = np.array(getattr(got, field)).reshape(len(copies), cells)
                    for s, (c, b) in enumerate(zip(copies, blocks)):
                        if b is not None:
                            assert parts[s] == pytest.approx(getattr(b, field), rel=1e-9, abs=1e-15, nan_ok=True), \
                                (seed, source, t, s, field)
                            continue
                        # A slice whose posterior p does not depend on the table: the constant p.
                        assert beliefs is None
                        p = unrolled.get_node_value(c)[o]
                        constant = {"sensitivity": 0.0, "coeff_a": 0.0, "coeff_b": p, "coeff_c": 0.0, "coeff_d": 1.0}
                        assert parts[s] == pytest.approx([constant[field]] * cells, abs=1e-12), (seed, source, t, s)


@pytest.mark.parametrize("seed", range(40))
def test_sensitivity_answers_slice_by_slice_as_on_the_unrolled_network(seed):
    net, present, rng = random_case(seed)
    targets = [n for n in present if rng.uniform() < 0.5] or [present[-1]]
    for t in targets:
        net.set_target(t, True)
    expect_sensitivity_as_unrolled(net, present, targets, seed)


def random_chains(seed):
    """Two chains of the plate, A and B (each with its temporal arc at odds of 0.8), each seen through a
    child of its own (DA, DB), and C below both, over 10 to 16 slices; evidence on the children in a
    random share of the slices, at times on C or a chain node too, and two or three random targets. A
    target below both chains joins their evidence into one component that other targets reach only in
    part, and the slices are enough for the analysis to take every target at once."""
    rng = np.random.default_rng(seed)

    def row():
        r = rng.uniform(0.05, 1.0, size=2)
        return list(r / r.sum())

    net = z.Network()
    for name, parents in (("A", []), ("B", []), ("C", ["A", "B"]), ("DA", ["A"]), ("DB", ["B"])):
        cpt(net, name, 2, parents=[net.get_node(p) for p in parents],
            table=[v for _ in range(2 ** len(parents)) for v in row()], temporal=PLATE)
    for chain_node in ("A", "B"):
        if rng.uniform() < 0.8:
            net.add_temporal_arc(chain_node, chain_node, 1)
            net.set_node_temporal_definition(chain_node, 1, row() + row())
    slices = int(rng.integers(10, 17))
    net.set_slice_count(slices)
    share = {name: rng.uniform(0.2, 1.0) for name in ("DA", "DB")}
    share.update(C=0.1, A=0.05, B=0.05)
    for name, p in share.items():
        for s in range(slices):
            if rng.uniform() < p:
                outcome = int(rng.integers(0, 2))
                answer(lambda: net.set_temporal_evidence(name, s, outcome) if s else net.set_evidence(name, outcome))
    present = ["A", "B", "C", "DA", "DB"]
    targets = sorted(rng.choice(present, size=int(rng.integers(2, 4)), replace=False).tolist())
    for t in targets:
        net.set_target(t, True)
    return net, present, targets


@pytest.mark.parametrize("seed", range(30))
def test_sensitivity_of_targets_reaching_different_evidence_answers_as_on_the_unrolled_network(seed):
    net, present, targets = random_chains(seed)
    expect_sensitivity_as_unrolled(net, present, targets, seed)


def chain(slices, observations):
    """X in the plate with X -> X of order 1 and X -> E, E observed slice by slice."""
    net = z.Network()
    x = cpt(net, "X", 2, table=[0.6, 0.4], temporal=PLATE)
    e = cpt(net, "E", 2, parents=[x], table=[0.9, 0.1, 0.2, 0.8], temporal=PLATE)
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, [0.7, 0.3, 0.4, 0.6])
    net.set_slice_count(slices)
    for s, o in enumerate(observations):
        net.set_temporal_evidence(e, s, o)
    return net


def test_the_explanation_of_a_chain_covers_every_slice():
    net = chain(3, [0, 1, 1])
    r = net.most_probable_explanation()
    # X, X_1, X_2 of the unrolled network, whose joint with the evidence is brute-forced here.
    ids = net.unroll().unrolled
    assert [ids.get_node_id(h) for h in r.mpe_nodes] == ["X", "X_1", "X_2"]
    prior, move, emit = np.array([0.6, 0.4]), np.array([[0.7, 0.3], [0.4, 0.6]]), np.array([[0.9, 0.1], [0.2, 0.8]])
    joint = {}
    for xs in np.ndindex(2, 2, 2):
        p = prior[xs[0]] * emit[xs[0], 0]
        for s in (1, 2):
            p *= move[xs[s - 1], xs[s]] * emit[xs[s], 1]
        joint[xs] = p
    best = max(joint, key=joint.get)
    assert tuple(r.mpe_states) == best == (0, 1, 1)
    assert r.prob_e == pytest.approx(sum(joint.values()), rel=1e-12) == net.prob_evidence()
    assert r.prob_m1e == pytest.approx(joint[best] / sum(joint.values()), rel=1e-12)
    m = net.annealed_map([r.mpe_nodes[2]], tuning(1))
    marginal = [sum(p for xs, p in joint.items() if xs[2] == k) for k in range(2)]
    assert m.map_states == [int(np.argmax(marginal))]
    assert m.prob_e == pytest.approx(sum(joint.values()), rel=1e-12)


@pytest.mark.parametrize("slices, answered", [(300, True), (1000, False)])
def test_the_explanation_and_the_probability_of_evidence_answer_alike_over_many_slices(slices, answered):
    """Over 1,000 slices P(e) falls below the smallest double: both refuse it; over 300 both answer it."""
    net = chain(slices, [s % 2 for s in range(slices)])
    pe, mpe = answer(net.prob_evidence), answer(net.most_probable_explanation)
    searched = answer(lambda: net.annealed_map([0], tuning(2)))
    if not answered:
        assert pe == mpe == searched == ("refused", -42)
        return
    assert mpe.prob_e == pe == searched.prob_e
    assert len(mpe.mpe_nodes) == slices


def test_the_counts_of_a_chain_fill_the_temporal_table():
    net = chain(3, [0, 1, 1])
    counts = net.distributed_helper_em()
    # X's own table (2), X's table of order 1 (4), E's table (4).
    assert len(counts) == 10
    assert sum(counts[:2]) == pytest.approx(1) and sum(counts[2:6]) == pytest.approx(2)
    assert sum(counts[6:]) == pytest.approx(3)
    # E is observed in every slice: its counts sit at (X, e) with X's posteriors.
    net.update_beliefs()
    rows = np.array(net.get_node_value("X")).reshape(3, 2)
    assert counts[6:] == pytest.approx([rows[0, 0], rows[1:, 0].sum(), rows[0, 1], rows[1:, 1].sum()], abs=1e-12)


@pytest.mark.parametrize("orders", [[1, 2], [2]])
def test_the_counts_keep_a_table_for_every_order_no_slice_reaches(orders):
    """Two slices and an arc of order 2: no slice reads the order-2 table, which is counted as zeros in its
    place, so that the tables still follow get_temporal_orders."""
    net = chain(2, [0, 1])
    if orders == [2]:
        net.delete_temporal_arc("X", "X", 1)
    net.add_temporal_arc("X", "X", 2)
    assert net.get_temporal_orders("X") == orders
    counts = net.distributed_helper_em()
    sizes = [2] + [len(net.get_node_temporal_definition("X", k)) for k in orders] + [4]
    assert len(counts) == sum(sizes)
    order2 = sum(sizes[:-2])
    assert counts[order2:order2 + sizes[-2]] == [0.0] * sizes[-2]
    # Slice 1 reads the order-1 table where there is one, else X's own table.
    assert sum(counts[:order2]) == pytest.approx(2)


def test_sensitivity_to_a_table_every_slice_reads_is_refused_with_the_reason():
    net = chain(3, [0, 1, 1])
    net.set_target("X", True)
    results = net.calc_sensitivity()
    with pytest.raises(z.TOLVAException) as refused:
        results.get_node_sensitivity("E", "X", "State0")
    assert refused.value.error_code == -51
    assert ("Slices 0 to 2 of the dynamic network all read the table of node 'E': a cell of it is a parameter of "
            "each of them, where a posterior is no ratio of two linear functions of the cell") in str(refused.value)
    # X's own table is read by slice 0 alone: one block per slice of X's posteriors.
    r = results.get_node_sensitivity("X", "X", "State0")
    assert len(r.sensitivity) == 3 * 2 and len(r.coeff_d) == 3 * 2


def test_sensitivity_of_a_dynamic_influence_diagram_reads_each_slice():
    """D -> U and X -> U with U and X in the plate, X -> X of order 1, X observed at 1 in slice 1: U's expected
    utility in the first scenario of D, slice by slice, against X's own table (read by slice 0 alone)."""
    net = z.Network()
    x = cpt(net, "X", 2, table=[0.6, 0.4], temporal=PLATE)
    d = net.add_node(z.NodeType.DECISION, "D")
    u = net.add_node(z.NodeType.UTILITY, "U")
    net.set_node_temporal_type(u, PLATE)
    net.add_arc(d, u)
    net.add_arc(x, u)
    net.set_node_definition(u, [10, 0, 3, 5])
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, [0.7, 0.3, 0.4, 0.6])
    net.set_slice_count(3)
    net.set_temporal_evidence(x, 1, 1)
    net.set_target(u, True)
    got = net.calc_sensitivity().get_node_sensitivity(x, u, 0)
    result = net.unroll()
    unrolled, copies = result.unrolled, slice_copies(net, list(result.mapping), "U")
    flat = unrolled.calc_sensitivity()
    unrolled.update_beliefs()
    # Slice 0 depends on X's table; slices 1 and 2 do not (X_1 is observed): there the constant expected
    # utility of D's first alternative.
    first = flat.get_node_sensitivity(x, copies[0], 0)
    assert got.sensitivity[:2] == pytest.approx(first.sensitivity) and got.coeff_d[:2] == pytest.approx(first.coeff_d)
    for s in (1, 2):
        assert not held(answer(lambda: flat.get_node_sensitivity(x, copies[s], 0)))
        utility = unrolled.get_node_value(copies[s])[0]
        assert got.coeff_b[2 * s:2 * s + 2] == pytest.approx([utility] * 2)
        assert got.sensitivity[2 * s:2 * s + 2] == [0.0, 0.0] and got.coeff_d[2 * s:2 * s + 2] == [1.0, 1.0]
    assert [unrolled.get_node_value(c)[0] for c in copies[1:]] == pytest.approx([0.0, 4.0])
    with pytest.raises(z.TOLVAException) as refused:
        net.calc_sensitivity().get_node_sensitivity(u, u, 0)
    assert refused.value.error_code == -51


def random_plate_network(seed):
    """A dynamic network of a random shape and size: two to five plate nodes of two or three outcomes with
    arcs among them in one slice, temporal arcs of orders 1 to 3 (self arcs among them), up to two nodes
    outside the plate as parents of plate nodes, 2 to 12 slices, evidence (outcomes, at times likelihoods)
    in a random share of the slices, and one to three targets, at times outside the plate."""
    rng = np.random.default_rng(seed)
    net = z.Network()
    net.set_relevance_enabled(bool(rng.uniform() < 0.5))
    outer = [f"C{i}" for i in range(int(rng.choice([0, 1, 1, 2])))]
    plate = [f"P{i}" for i in range(int(rng.integers(2, 6)))]
    sizes = {name: int(rng.integers(2, 4)) for name in outer + plate}

    def rows(count, k):
        r = rng.uniform(0.05, 1.0, size=(count, k))
        return list((r / r.sum(axis=1, keepdims=True)).ravel())

    for name in outer:
        cpt(net, name, sizes[name])
    for i, name in enumerate(plate):
        parents = [p for p in outer + plate[:i] if rng.uniform() < 0.6]
        cpt(net, name, sizes[name], parents=[net.get_node(p) for p in parents], temporal=PLATE)
    for name in outer + plate:
        net.set_node_definition(name, rows(len(net.get_node_definition(name)) // sizes[name], sizes[name]))
    for child in plate:
        # A child without temporal arcs has one table for every slice, which the analysis does not differentiate.
        odds = rng.choice([0.0, 0.3, 0.5])
        for parent in plate:
            if rng.uniform() < odds:
                net.add_temporal_arc(parent, child, int(rng.integers(1, 4)))
    for child in plate:
        for k in net.get_temporal_orders(child):
            table = net.get_node_temporal_definition(child, k)
            net.set_node_temporal_definition(child, k, rows(len(table) // sizes[child], sizes[child]))
    # Few slices as often as many: over few, the analysis takes the targets one by one.
    slices = int(rng.choice([2, 2, 3, 3, 4, 5, 6, 8, 10, 12]))
    net.set_slice_count(slices)
    for name in outer + plate:
        share = rng.choice([0.0, 0.3, 0.7])
        for s in range(slices) if name in plate else [0]:
            u = rng.uniform()
            if u < share:
                outcome = int(rng.integers(0, sizes[name]))
                answer(lambda: net.set_temporal_evidence(name, s, outcome) if s else net.set_evidence(name, outcome))
            elif u < share * 1.3:
                w = list(rng.uniform(0.1, 1.0, size=sizes[name]))
                answer(lambda: net.set_temporal_virtual_evidence(name, s, w) if s else net.set_virtual_evidence(name, w))
    targets = sorted(rng.choice(outer + plate, size=min(len(outer + plate), int(rng.choice([1, 1, 2, 3]))), replace=False).tolist())
    for t in targets:
        net.set_target(t, True)
    return net, outer + plate, targets


def expect_blocks_give_the_posteriors(net, present, targets, seed):
    """Every block of the analysis, evaluated at the source's current cells, (a·θ + b) / (c·θ + d), gives
    the posterior of its slice that an update gives: a slice the source cannot move reads the constant
    posterior, one it moves the ratio that passes through it."""
    dynamic = answer(net.calc_sensitivity)
    updated = answer(net.update_beliefs)
    if isinstance(dynamic, tuple):
        assert isinstance(updated, tuple) or dynamic[1] == -3, (seed, dynamic)
        return 0
    assert not isinstance(updated, tuple), (seed, updated)
    checked = 0
    for t in targets:
        outcomes = net.get_outcome_count(t)
        beliefs = np.array(net.get_node_value(t)).reshape(-1, outcomes)
        for o in range(outcomes):
            for source in present:
                got = answer(lambda: dynamic.get_node_sensitivity(source, t, net.get_outcome_id(t, o)))
                if not held(got):
                    continue
                theta = np.array(net.get_node_definition(source))
                cells = len(theta)
                a, b = (np.array(getattr(got, f)).reshape(-1, cells) for f in ("coeff_a", "coeff_b"))
                assert len(a) == len(beliefs), (seed, source, t)
                if len(got.coeff_c):
                    c, d = (np.array(getattr(got, f)).reshape(-1, cells) for f in ("coeff_c", "coeff_d"))
                else:
                    c, d = np.zeros_like(a), np.ones_like(a)
                with np.errstate(all="ignore"):
                    value = (a * theta + b) / (c * theta + d)
                for s in range(len(beliefs)):
                    finite = np.isfinite(value[s])
                    assert value[s][finite] == pytest.approx([beliefs[s][o]] * int(finite.sum()), abs=1e-9), \
                        (seed, source, t, o, s)
                    checked += int(finite.sum())
    return checked


@pytest.mark.parametrize("seed", range(200))
def test_every_block_gives_its_slices_posterior_at_the_current_cells(seed):
    net, present, targets = random_plate_network(seed)
    expect_blocks_give_the_posteriors(net, present, targets, seed)


def test_a_slice_the_source_cannot_move_reads_its_posterior():
    """C -> B, B observed in slice 0, Y below A and B: C moves no posterior of Y in slice 0, whose block is
    the constant posterior, 0.66 for State0, not the indicator of one outcome."""
    net = z.Network()
    for name in ("C", "A", "B", "Y"):
        cpt(net, name, 2, temporal=None if name == "C" else PLATE)
    net.add_arc("C", "B")
    net.add_arc("A", "Y")
    net.add_arc("B", "Y")
    net.add_temporal_arc("Y", "A", 1)
    net.add_temporal_arc("B", "B", 1)
    net.set_node_definition("C", [0.3, 0.7])
    net.set_node_definition("A", [0.6, 0.4])
    net.set_node_temporal_definition("A", 1, [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("B", [0.5, 0.5, 0.1, 0.9])
    net.set_node_temporal_definition("B", 1, [0.7, 0.3, 0.4, 0.6, 0.2, 0.8, 0.35, 0.65])
    net.set_node_definition("Y", [0.8, 0.2, 0.3, 0.7, 0.45, 0.55, 0.1, 0.9])
    net.set_slice_count(2)
    net.set_temporal_evidence("B", 0, 0)
    net.set_target("Y", True)
    for o, p in ((0, 0.66), (1, 0.34)):
        s = net.calc_sensitivity().get_node_sensitivity("C", "Y", net.get_outcome_id("Y", o))
        assert s.coeff_a[:2] == [0.0, 0.0] and s.coeff_c[:2] == [0.0, 0.0] and s.coeff_d[:2] == [1.0, 1.0]
        assert s.coeff_b[:2] == pytest.approx([p, p], abs=1e-12)
    assert expect_blocks_give_the_posteriors(net, ["C", "A", "B"], ["Y"], "fixed") > 0


def five_node_network(slices):
    """C outside the plate, P1 to P4 in it: C -> P1, C -> P2, C -> P4, P1 -> P2, P1 -> P3, and temporal arcs
    P3 -> P2 of order 1, P4 -> P2 of order 3, P1 -> P4 of order 1, P2 -> P4 of order 3; random rows, target
    P4. Each slice's copy of P4 needs a thin chain of the slices before it, but all of them together need a
    join tree too large to build from about 32 slices on."""
    rnd = random.Random(1)
    net = z.Network()
    for name in ("C", "P1", "P2", "P3", "P4"):
        cpt(net, name, 2, temporal=None if name == "C" else PLATE)
    for parent, child in (("C", "P1"), ("C", "P2"), ("C", "P4"), ("P1", "P2"), ("P1", "P3")):
        net.add_arc(parent, child)
    for parent, child, order in (("P3", "P2", 1), ("P4", "P2", 3), ("P1", "P4", 1), ("P2", "P4", 3)):
        net.add_temporal_arc(parent, child, order)

    def rows(cells):
        return [v for _ in range(cells // 2) for x in [rnd.random()] for v in (x, 1 - x)]

    for name in ("C", "P1", "P2", "P3", "P4"):
        net.set_node_definition(name, rows(len(net.get_node_definition(name))))
        if name != "C":
            for k in net.get_temporal_orders(name):
                net.set_node_temporal_definition(name, k, rows(len(net.get_node_temporal_definition(name, k))))
    net.set_slice_count(slices)
    net.set_target("P4", True)
    return net


@pytest.mark.parametrize("slices", [24, 34])
def test_targets_whose_tree_together_is_too_large_are_taken_one_by_one(slices):
    net = five_node_network(slices)
    checked = expect_blocks_give_the_posteriors(net, ["C", "P1", "P2", "P4"], ["P4"], "five nodes")
    assert checked > 0
    # Against each slice's copy analysed alone on the unrolled network.
    result = net.unroll()
    unrolled, copies = result.unrolled, slice_copies(net, list(result.mapping), "P4")
    got = net.calc_sensitivity().get_node_sensitivity("C", "P4", "State0")
    for s in (0, slices // 2, slices - 1):
        alone = unrolled.calc_sensitivity().get_node_sensitivity("C", copies[s], 0)
        assert got.sensitivity[2 * s:2 * s + 2] == pytest.approx(alone.sensitivity, rel=1e-9, abs=1e-15)
        assert got.coeff_d[2 * s:2 * s + 2] == pytest.approx(alone.coeff_d, rel=1e-9, abs=1e-15)
