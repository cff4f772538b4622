"""Most probable explanation, annealed MAP, node marginalization and the distributed EM helper."""

import itertools
import random

import pytest

from zuvozod import AnnealedMapTuning, DiscretizationInterval, Network, NodeTemporalType, NodeType, TOLVAException, \
    UserProperty


def build(spec):
    """spec: (id, outcome count, parent ids, table) in a topological order."""
    net = Network()
    for node, k, parents, table in spec:
        net.add_node(NodeType.CPT, node)
        while net.get_outcome_count(node) < k:
            net.add_outcome(node, f"s{net.get_outcome_count(node)}")
        for p in parents:
            net.add_arc(p, node)
        net.set_node_definition(node, table)
    return net


SPRINKLER = [
    ("C", 2, [], [0.5, 0.5]),
    ("S", 2, ["C"], [0.1, 0.9, 0.5, 0.5]),
    ("R", 2, ["C"], [0.8, 0.2, 0.2, 0.8]),
    ("W", 2, ["S", "R"], [0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0]),
]


def joint(spec, evidence):
    """Every configuration consistent with the evidence and its probability."""
    ids = [s[0] for s in spec]
    counts = {s[0]: s[1] for s in spec}
    for states in itertools.product(*(range(counts[i]) for i in ids)):
        a = dict(zip(ids, states))
        if any(a[n] != v for n, v in evidence.items()):
            continue
        p = 1.0
        for node, k, parents, table in spec:
            row = 0
            for q in parents:
                row = row * counts[q] + a[q]
            p *= table[row * k + a[node]]
        yield a, p


def tuning(**changes):
    t = AnnealedMapTuning()
    for name, value in dict(speed=0.8, t_min=0.001, t_init=0.99, k_reheat=0.1, num_cycle=1, i_reheat_steps=10,
                            i_stop_steps=20, rand_seed=0).items():
        setattr(t, name, changes.get(name, value))
    return t


def test_mpe_on_the_sprinkler():
    net = build(SPRINKLER)
    net.set_evidence("W", 0)
    net.set_target("R", True)
    r = net.most_probable_explanation()
    assert r.mpe_nodes == [0, 1, 2]
    assert r.mpe_states == [0, 1, 0]
    assert r.prob_m1e == pytest.approx(0.5006954, abs=1e-7)
    assert r.prob_e == pytest.approx(0.6471, abs=1e-12)
    assert r.prob_m1e * r.prob_e == pytest.approx(0.324, abs=1e-12)
    assert net.get_evidence("W") == 0
    assert net.is_target("R")
    assert not net.is_evidence("C")


def random_network(rng, n, max_parents, zero):
    """n nodes in a topological order with up to max_parents earlier parents and 2 to 4 outcomes; with
    zero > 0 some cells are 0 (a row never loses all its mass)."""
    nodes = []
    for i in range(n):
        parents = rng.sample(range(i), min(i, rng.randint(0, max_parents)))
        k = rng.randint(2, 4)
        rows = 1
        for p in parents:
            rows *= nodes[p][1]
        table = []
        for _ in range(rows):
            row = [0.0 if rng.random() < zero else 0.05 + rng.random() for _ in range(k)]
            if sum(row) == 0.0:
                row[rng.randrange(k)] = 1.0
            table += [x / sum(row) for x in row]
        nodes.append((f"n{i}", k, [f"n{p}" for p in parents], table))
    return nodes


def forward_sample(rng, nodes):
    state = {}
    for node, k, parents, table in nodes:
        row = 0
        for q in parents:
            row = row * nodes[int(q[1:])][1] + state[q]
        weights = table[row * k:(row + 1) * k]
        state[node] = rng.choices(range(k), weights)[0]
    return state


# (seed, nodes, most parents, share of zero cells, evidence): "leaf" observes the last node, "some"
# about a third of the nodes, "virtual" gives one node likelihoods and observes the last one.
MPE_CASES = [
    (1, 5, 2, 0.0, "none"), (2, 7, 2, 0.0, "leaf"), (3, 8, 3, 0.0, "some"), (4, 8, 3, 0.3, "some"),
    (5, 7, 2, 0.0, "virtual"), (6, 8, 1, 0.0, "some"), (7, 8, 3, 0.25, "leaf"), (8, 6, 2, 0.0, "virtual"),
]


@pytest.mark.parametrize("seed,n,max_parents,zero,evidence", MPE_CASES)
def test_mpe_random_networks_agree_with_enumeration(seed, n, max_parents, zero, evidence):
    rng = random.Random(seed)
    for _ in range(6):
        nodes = random_network(rng, n, max_parents, zero)
        ids = [s[0] for s in nodes]
        sample = forward_sample(rng, nodes)
        observed, likelihoods = {}, {}
        if evidence == "some":
            observed = {v: sample[v] for v in ids if rng.random() < 0.35}
        if evidence in ("leaf", "virtual"):
            observed = {ids[-1]: sample[ids[-1]]}
        if evidence == "virtual":
            v = rng.choice(ids[:-1])
            likelihoods[v] = [rng.uniform(0.05, 1.0) for _ in range(nodes[ids.index(v)][1])]
        net = build(nodes)
        for v, s in observed.items():
            net.set_evidence(v, s)
        for v, lk in likelihoods.items():
            net.set_virtual_evidence(v, lk)
            likelihoods[v] = net.get_virtual_evidence(v)  # as the network keeps them: scaled to sum 1
        # Nodes whose outcome the evidence implies through zero cells are not explained.
        explained = [i for i, v in enumerate(ids) if not net.is_evidence(v) and not net.is_propagated_evidence(v)]
        scores = {}
        for a, p in joint(nodes, observed):
            for v, lk in likelihoods.items():
                p *= lk[a[v]]
            key = tuple(a[ids[i]] for i in explained)
            scores[key] = scores.get(key, 0.0) + p
        pe = sum(scores.values())
        best = max(scores.values())
        r = net.most_probable_explanation()
        assert r.mpe_nodes == explained
        # Equal maxima may be resolved either way: the returned states must be as probable as the best.
        assert scores[tuple(r.mpe_states)] >= best * (1 - 1e-9)
        assert r.prob_m1e == pytest.approx(best / pe, rel=1e-9)
        assert r.prob_e == pytest.approx(pe, rel=1e-12)


def test_mpe_with_a_controlled_value_cuts_its_incoming_arcs():
    """A -> B -> C with B controlled at 1 and C observed at 0: A keeps its prior (0.3, 0.7)."""
    net = build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                 ("C", 2, ["B"], [0.7, 0.3, 0.1, 0.9])])
    net.set_controlled_value("B", 1)
    net.set_evidence("C", 0)
    r = net.most_probable_explanation()
    assert (r.mpe_nodes, r.mpe_states) == ([0], [1])
    assert r.prob_m1e == pytest.approx(0.7, abs=1e-12)
    assert r.prob_e == net.prob_evidence()
    assert net.is_controlled("B")


@pytest.mark.parametrize("size_limit", [None, "1"], ids=["join tree", "search"])
def test_mpe_weighs_likelihoods_whether_exact_or_searched(size_limit):
    """A -> B with likelihoods (0.01, 0.99) on B: ignoring them would explain A=0, B=0 (0.54)."""
    net = build([("A", 2, [], [0.6, 0.4]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8])])
    if size_limit:
        net.set_user_properties([UserProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", size_limit)])
    net.set_virtual_evidence("B", [0.01, 0.99])
    r = net.most_probable_explanation()
    assert (r.mpe_nodes, r.mpe_states) == ([0, 1], [1, 1])
    assert r.prob_m1e == pytest.approx(0.3168 / 0.3824, rel=1e-9)
    assert r.prob_e == pytest.approx(0.3824, rel=1e-12)
    assert net.get_virtual_evidence("B") == pytest.approx([0.01, 0.99])


def test_annealed_map_is_marginal_map_and_reproducible():
    net = build(SPRINKLER)
    net.set_evidence("W", 0)
    scores = {}
    for a, p in joint(SPRINKLER, {"W": 0}):
        scores[(a["C"], a["R"])] = scores.get((a["C"], a["R"]), 0.0) + p
    pe = sum(scores.values())
    best = max(scores, key=scores.get)
    first = net.annealed_map(["C", "R"], tuning(rand_seed=7))
    second = net.annealed_map([0, 2], tuning(rand_seed=7))
    assert first.map_states == second.map_states == list(best)
    assert first.prob_m1e == second.prob_m1e == pytest.approx(scores[best] / pe, abs=1e-12)
    assert first.prob_e == pytest.approx(pe, abs=1e-12)
    # Without a tuning the stored one is used.
    assert net.annealed_map(["C", "R"]).map_states == list(best)


def random_spec(rng, n):
    """n nodes of 2 or 3 outcomes in a topological order, each with up to two earlier parents."""
    spec = []
    for i in range(n):
        parents = rng.sample([s[0] for s in spec], min(len(spec), rng.randint(0, 2)))
        k = rng.choice([2, 3])
        rows = 1
        for q in parents:
            rows *= next(s[1] for s in spec if s[0] == q)
        table = []
        for _ in range(rows):
            w = [rng.random() + 0.01 for _ in range(k)]
            table += [x / sum(w) for x in w]
        spec.append((f"n{i}", k, parents, table))
    return spec


@pytest.mark.parametrize("seed", range(12))
def test_annealed_map_weighs_the_likelihoods_into_both_probabilities(seed):
    """Against enumeration of the joint with every likelihood vector multiplied in: P(e) is the one
    prob_evidence reports, and P(m | e) is the weighed score of the reported assignment."""
    rng = random.Random(seed)
    spec = random_spec(rng, 6)
    net = build(spec)
    ids = [s[0] for s in spec]
    observed, weighed, rest = ids[-2:], rng.sample(ids[:-2], 2), ids[:-2]
    evidence = {node: rng.randrange(net.get_outcome_count(node)) for node in observed}
    likelihoods = {node: [rng.choice([0.0, 0.2, 0.5, 0.9]) + 0.05 for _ in range(net.get_outcome_count(node))]
                   for node in weighed}
    for node, state in evidence.items():
        net.set_evidence(node, state)
    for node, values in likelihoods.items():
        net.set_virtual_evidence(node, values)
        likelihoods[node] = net.get_virtual_evidence(node)  # as entered: scaled to sum 1
    map_nodes = rng.sample(rest, 2)
    scores = {}
    for a, p in joint(spec, evidence):
        for node, values in likelihoods.items():
            p *= values[a[node]]
        key = tuple(a[m] for m in map_nodes)
        scores[key] = scores.get(key, 0.0) + p
    pe = sum(scores.values())
    result = net.annealed_map(map_nodes, tuning(rand_seed=3))
    assert result.prob_e == pytest.approx(pe, rel=1e-12)
    assert result.prob_e == pytest.approx(net.prob_evidence(), rel=1e-12)
    assert result.prob_m1e == pytest.approx(scores[tuple(result.map_states)] / pe, rel=1e-9)
    assert scores[tuple(result.map_states)] == pytest.approx(max(scores.values()), rel=1e-9)
    # The network's evidence is as it was.
    assert all(net.is_virtual_evidence(node) for node in weighed)
    assert net.get_virtual_evidence(weighed[0]) == likelihoods[weighed[0]]


@pytest.mark.parametrize("field,value", [("speed", 0.4), ("i_stop_steps", 5), ("t_min", 2.0)])
def test_invalid_tuning_raises(field, value):
    net = build(SPRINKLER)
    with pytest.raises(TOLVAException) as info:
        net.annealed_map(["C"], tuning(**{field: value}))
    assert info.value.error_code == -2
    assert "Network.AnnealedMap - invalid AnnealedMapTuning" in str(info.value)


def test_impossible_evidence_raises():
    net = build([("A", 2, [], [1.0, 0.0]), ("B", 2, ["A"], [1.0, 0.0, 0.5, 0.5])])
    net.set_relevance_enabled(False)
    net.set_evidence("B", 1)
    # What was refused is the evidence, and the text says so.
    for context, call in (("Network.MostProbableExplanation", net.most_probable_explanation),
                          ("Network.AnnealedMap", lambda: net.annealed_map(["A"]))):
        with pytest.raises(TOLVAException) as info:
            call()
        assert str(info.value) == f"TOLVA Error -43 in function {context}. All potential entries are zeros for node A"


def test_marginalize_node_keeps_the_joint():
    spec = [("A", 2, [], [0.4, 0.6]), ("Z", 2, ["A"], [0.9, 0.1, 0.2, 0.8]), ("C", 2, ["Z"], [0.6, 0.4, 0.1, 0.9])]
    net = build(spec)
    net.marginalize_node("Z")
    assert net.get_parents("C") == [0]
    assert net.get_node_definition("C") == pytest.approx([0.55, 0.45, 0.2, 0.8], abs=1e-12)
    with pytest.raises(TOLVAException):
        net.marginalize_node(1)


def logic_chain():
    """DeMorgan A -> B -> C: priors 0.5, 0.1, 0.1, each parent a cause of weight 0.8, then 0.9."""
    net = Network()
    for node, prior in (("A", 0.5), ("B", 0.1), ("C", 0.1)):
        net.add_node(NodeType.DEMORGAN, node)
        net.set_de_morgan_prior_belief(node, prior)
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    net.set_de_morgan_parent_weight("B", 0, 0.8)
    net.set_de_morgan_parent_weight("C", 0, 0.9)
    return net


def plate_child(summed_kind):
    """Z (contemporal or anchor) -> plate X, with X -> X of order 1 over 3 slices, Z's parent P."""
    net = Network()
    for node in ("P", "Z", "X"):
        net.add_node(NodeType.CPT, node)
    net.set_node_temporal_type("X", NodeTemporalType.PLATE)
    net.set_node_temporal_type("Z", summed_kind)
    net.add_arc("P", "Z")
    net.add_arc("Z", "X")
    net.set_node_definition("P", [0.3, 0.7])
    net.set_node_definition("Z", [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("X", [0.9, 0.1, 0.1, 0.9])
    net.add_temporal_arc("X", "X", 1)
    rows = len(net.get_node_temporal_definition("X", 1)) // 2
    net.set_node_temporal_definition("X", 1, [x for i in range(rows) for x in (0.2 + 0.1 * i, 0.8 - 0.1 * i)])
    net.set_slice_count(3)
    return net


def plate_chain(last_kind):
    """Plate X -> Z -> T of 3 slices, Z and T plate nodes too or terminal nodes (read in the last
    slice)."""
    net = Network()
    for node in ("X", "Z", "T"):
        net.add_node(NodeType.CPT, node)
        net.set_node_temporal_type(node, NodeTemporalType.PLATE if node == "X" else last_kind)
    net.add_arc("X", "Z")
    net.add_arc("Z", "T")
    net.set_slice_count(3)
    return net


# (network, node summed out, the reason given); each was answered before as if it had succeeded, or
# refused with -4 and nothing more.
MARGINALIZE_REFUSALS = {
    "a child turned table above a DeMorgan child": (
        logic_chain, "A", "Node 'A' cannot be marginalized: its child 'B' becomes a CPT node, and its child 'C' "
                          "is a DEMORGAN node: a DEMORGAN node takes DEMORGAN parents only"),
    "a child turned table below a DeMorgan parent": (
        logic_chain, "B", "Node 'B' cannot be marginalized: its child 'C' becomes a CPT node, whose new parent 'A' "
                          "is a DEMORGAN node: a DEMORGAN node can be the parent of DEMORGAN nodes only"),
    "a common cause of every slice": (
        lambda: plate_child(NodeTemporalType.CONTEMPORAL), "Z",
        "Node 'Z' cannot be marginalized: it is a parent of 'X', a node of the temporal plate, in every slice: "
        "summed out, it would tie the slices together, which the plate cannot hold"),
    "a plate node": (
        lambda: plate_chain(NodeTemporalType.PLATE), "Z",
        "Node 'Z' cannot be marginalized: it is a node of the temporal plate, and the plate cannot hold it summed "
        "out of every slice"),
    "a table over a plate node read in the last slice": (
        lambda: plate_chain(NodeTemporalType.TERMINAL), "Z",
        "Node 'Z' cannot be marginalized: its child 'T' would take 'X', a node of the temporal plate, as a parent "
        "in the last slice, where its new table cannot be computed"),
}


@pytest.mark.parametrize("name", MARGINALIZE_REFUSALS)
def test_marginalize_node_refuses_what_it_cannot_write_with_the_reason(name):
    make, node, reason = MARGINALIZE_REFUSALS[name]
    net = make()
    before = net.write_string()
    with pytest.raises(TOLVAException) as info:
        net.marginalize_node(node)
    assert info.value.error_code == -51
    assert str(info.value) == "TOLVA Error -51 in function Network.MarginalizeNode. " + reason
    assert net.write_string() == before


def test_marginalize_node_turns_logic_children_into_tables_together():
    # DeMorgan Z -> C1, Z -> C2, C1 -> C2: both children become tables, C1 a parent of C2 still.
    net = Network()
    for node, prior in (("Z", 0.4), ("C1", 0.2), ("C2", 0.1)):
        net.add_node(NodeType.DEMORGAN, node)
        net.set_de_morgan_prior_belief(node, prior)
    for parent, child, weight in (("Z", "C1", 0.7), ("Z", "C2", 0.5), ("C1", "C2", 0.9)):
        net.add_arc(parent, child)
        net.set_de_morgan_parent_weight(child, net.get_parent_ids(child).index(parent), weight)
    net.set_evidence("C1", 0)
    net.update_beliefs()
    given = net.get_node_value("C2")
    net.clear_evidence("C1")
    net.update_beliefs()
    before = net.get_node_value("C1") + net.get_node_value("C2")
    net.marginalize_node("Z")
    assert [net.get_node_type(node) for node in ("C1", "C2")] == [NodeType.CPT, NodeType.CPT]
    assert net.get_parent_ids("C2") == ["C1"]
    net.update_beliefs()
    assert net.get_node_value("C1") + net.get_node_value("C2") == pytest.approx(before, abs=1e-12)
    net.set_evidence("C1", 0)
    net.update_beliefs()
    assert net.get_node_value("C2") == pytest.approx(given, abs=1e-12)


def test_marginalize_node_of_an_anchor_keeps_every_slice():
    net = plate_child(NodeTemporalType.ANCHOR)
    net.update_beliefs()
    slices = net.get_node_value("X")
    net.marginalize_node("Z")
    net.update_beliefs()
    assert net.get_node_value("X") == pytest.approx(slices, abs=1e-12)


def test_marginalize_node_enters_no_evidence_and_leaves_observed_children_valid():
    # W = X xor Y, Y certainly 1, X = 1 observed: W = 0 is forced, and must not come back entered.
    net = Network()
    net.add_node(NodeType.CPT, "X")
    for node in ("Y", "W"):
        net.add_node(NodeType.TRUTH_TABLE, node)
    net.add_arc("X", "W")
    net.add_arc("Y", "W")
    net.set_node_definition("Y", [0.0, 1.0])
    net.set_node_definition("W", [1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0])
    net.set_evidence("X", 1)
    net.marginalize_node("Y")
    assert not net.is_real_evidence("W")
    net.update_beliefs()
    assert net.get_node_value("W") == [1.0, 0.0]
    # An observed noisy-MAX or noisy-adder child becomes a table and stays observed, its value valid.
    for kind in (NodeType.NOISY_MAX, 274):
        net = build([("A", 2, [], [0.3, 0.7]), ("Z", 2, ["A"], [0.9, 0.1, 0.2, 0.8]), ("C", 2, ["Z"], [0.5] * 4)])
        net.set_node_type("C", kind)
        net.set_evidence("C", 0)
        net.marginalize_node("Z")
        net.update_beliefs()
        assert net.get_node_value("C") == [1.0, 0.0]


def test_marginalize_node_keeps_evidence_the_tables_rule_out():
    # Entered with relevance off, B = 1 cannot happen under A = 0; summing out C must keep both, for the
    # update to refuse them as it did before.
    net = build([("A", 2, [], [0.4, 0.6]), ("B", 2, ["A"], [1.0, 0.0, 0.3, 0.7]), ("C", 2, ["B"], [0.5, 0.5, 0.1, 0.9])])
    net.set_relevance_enabled(False)
    net.set_evidence("A", 0)
    net.set_evidence("B", 1)
    net.set_relevance_enabled(True)
    net.marginalize_node("C")
    assert [net.get_evidence(n) for n in "AB"] == [0, 1]
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43


def test_marginalize_node_writes_the_rows_a_control_reads():
    # A is certainly a0, so a1 never occurs and any row over A = a1 keeps the joint; a control on A
    # reads it. C2 gets C1 as a new parent, which weighs Z's outcomes in its rows.
    net = build([("A", 2, [], [1.0, 0.0]), ("Z", 2, ["A"], [0.5, 0.5, 0.2, 0.8]),
                 ("C1", 2, ["Z"], [0.9, 0.1, 0.3, 0.7]), ("C2", 2, ["Z"], [0.6, 0.4, 0.1, 0.9])])
    answers = []
    for marginalized in (False, True):
        net.clear_all_evidence()
        if marginalized:
            net.marginalize_node("Z")
        net.set_controlled_value("A", 1)
        net.update_beliefs()
        answers.append(net.get_node_value("C1") + net.get_node_value("C2"))
        net.set_evidence("C1", 0)
        net.update_beliefs()
        answers[-1] += net.get_node_value("C2")
    # Z given A = a1 is (0.2, 0.8); given C1 = c0 too, (0.18, 0.24) / 0.42.
    assert answers[0] == pytest.approx([0.42, 0.58, 0.2, 0.8, (0.18 * 0.6 + 0.24 * 0.1) / 0.42,
                                        (0.18 * 0.4 + 0.24 * 0.9) / 0.42], abs=1e-12)
    assert answers[1] == pytest.approx(answers[0], abs=1e-12)


def test_marginalize_node_of_an_anchor_whose_plate_child_reads_its_own_table_later_is_refused():
    # Without a temporal table of order 1, X's slices 1 and 2 read X's own table without the anchor:
    # summing A into it moved them from 0.9 to 0.42.
    net = plate_child(NodeTemporalType.ANCHOR)
    net.delete_temporal_arc("X", "X", 1)
    net.update_beliefs()
    assert net.get_node_value("X")[2:] == pytest.approx([0.9, 0.1, 0.9, 0.1], abs=1e-12)
    before = net.write_string()
    with pytest.raises(TOLVAException) as info:
        net.marginalize_node("Z")
    assert info.value.error_code == -51
    assert str(info.value) == (
        "TOLVA Error -51 in function Network.MarginalizeNode. Node 'Z' cannot be marginalized: it is an anchor "
        "parent of 'X', a node of the temporal plate whose own table the slices after the first read too, without "
        "it: summed into that table, it would change them")
    assert net.write_string() == before


def test_marginalize_node_keeps_a_control_on_a_child_from_its_siblings():
    # A -> B, A -> C, B controlled: C's new table must not read B, whose control it would take for an
    # observation (P(C = c0) moved from 0.32 to 0.46).
    net = build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                 ("C", 2, ["A"], [0.6, 0.4, 0.2, 0.8])])
    net.set_controlled_value("B", 0)
    net.update_beliefs()
    before = net.get_node_value("C")
    assert before == pytest.approx([0.32, 0.68], abs=1e-12)
    net.marginalize_node("A")
    net.update_beliefs()
    assert net.get_node_value("C") == pytest.approx(before, abs=1e-12)
    assert net.get_parent_ids("C") == [] and net.get_parent_ids("B") == ["C"]
    net.clear_evidence("B")
    net.update_beliefs()
    assert net.get_node_value("B") == pytest.approx([0.3 * 0.9 + 0.7 * 0.2, 0.3 * 0.1 + 0.7 * 0.8], abs=1e-12)


def test_marginalize_node_in_a_diagram_writes_the_rows_the_tables_give_where_a_configuration_cannot_occur():
    # T is always in its first state, so C's new table meets T's second state, which the diagram's
    # update refuses (-43). That refusal ended the call, where a network without decisions gets the
    # rows the tables give.
    net = Network()
    for kind, node in [(NodeType.DECISION, "D1"), (NodeType.CPT, "Z"), (NodeType.TRUTH_TABLE, "T"),
                       (NodeType.CPT, "C"), (NodeType.UTILITY, "U")]:
        net.add_node(kind, node)
    for arc in [("Z", "T"), ("T", "C"), ("Z", "C"), ("D1", "C"), ("C", "U"), ("D1", "U")]:
        net.add_arc(*arc)
    net.set_node_definition("Z", [0.3, 0.7])
    net.set_node_definition("T", [1, 0, 1, 0])
    net.set_node_definition("C", [0.9, 0.1, 0.4, 0.6, 0.2, 0.8, 0.7, 0.3, 0.5, 0.5, 0.1, 0.9, 0.6, 0.4, 0.3, 0.7])
    net.set_node_definition("U", [10.0, -4.0, 3.0, 8.0])
    before = values_by_configuration(net)
    net.marginalize_node("Z")
    assert net.get_parent_ids("C") == ["T", "D1"]
    after = values_by_configuration(net)
    assert set(after) == set(before) - {"Z"}
    for n in after:
        assert same_values(before[n], after[n]), (n, before[n], after[n])


def test_marginalize_node_refuses_a_controlled_child_that_would_become_a_parent_of_another():
    # B's control would be read as an observation by C's new table.
    net = build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                 ("C", 2, ["A", "B"], [0.6, 0.4, 0.2, 0.8, 0.5, 0.5, 0.1, 0.9])])
    net.set_controlled_value("B", 0)
    before = net.write_string()
    with pytest.raises(TOLVAException) as info:
        net.marginalize_node("A")
    assert info.value.error_code == -2
    assert str(info.value) == (
        "TOLVA Error -2 in function Network.MarginalizeNode. Node 'A' cannot be marginalized: its child 'B' holds a "
        "controlled value and would become a parent of its child 'C', whose new table would read the control as an "
        "observation")
    assert net.write_string() == before


# ---- Seeded: marginalizing keeps every other node's evidence and beliefs, or refuses ----

def dynamic_with_anchors(rng):
    """A and B anchors or nodes outside the plate (B sometimes A's child), plate X (a child of A or B or
    neither) with X -> Y, sometimes Y a child of A; now and then a terminal T; X's temporal
    tables of orders none, 1, 2 or both; one to four slices."""
    import value_validity as vv
    net = Network()

    def add(name, parents, temporal):
        net.add_node(NodeType.CPT, name)
        for k in range(2, rng.choice((2, 2, 3))):
            net.add_outcome(name, "s%d" % k)
        net.set_node_temporal_type(name, temporal)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, vv.random_table(rng, net, name))

    add("A", [], rng.choice((NodeTemporalType.ANCHOR, NodeTemporalType.ANCHOR, NodeTemporalType.CONTEMPORAL)))
    add("B", ["A"] if rng.random() < 0.5 else [], rng.choice((NodeTemporalType.ANCHOR, NodeTemporalType.CONTEMPORAL)))
    add("X", [p for p in ("A", "B") if rng.random() < 0.6], NodeTemporalType.PLATE)
    add("Y", ["X"] + (["A"] if rng.random() < 0.4 else []), NodeTemporalType.PLATE)
    if rng.random() < 0.5:
        add("T", [rng.choice(("X", "Y", "B"))], NodeTemporalType.TERMINAL)
    for order in rng.choice(((), (1,), (2,), (1, 2))):
        net.add_temporal_arc("X", "X", order)
        net.set_node_temporal_definition("X", order, vv.temporal_table(rng, net, "X", order))
    if rng.random() < 0.3:
        net.add_temporal_arc("X", "Y", 1)
        net.set_node_temporal_definition("Y", 1, vv.temporal_table(rng, net, "Y", 1))
    net.set_slice_count(rng.randint(1, 4))
    return net


def other_kinds_and_an_equation(rng, net):
    """Some chance nodes of a Bayesian network turned noisy-MAX, noisy-adder, DeMorgan or CAST, and now
    and then an equation node E apart."""
    for n in net.get_all_node_ids():
        if rng.random() < 0.2:
            try:
                net.set_node_type(n, rng.choice((NodeType.NOISY_MAX, NodeType(274), NodeType.DEMORGAN, NodeType(50))))
            except TOLVAException:
                pass
    if rng.random() < 0.6:
        net.add_node(NodeType.EQUATION, "E")
        net.set_node_equation("E", "E=Normal(0,1)")


def marginalizable(seed):
    """A Bayesian network (some nodes of other chance kinds, an equation node), a dynamic network with
    anchors or an influence diagram, by seed, with evidence of every kind: controls first (a control is
    refused while a descendant holds evidence, in any slice), then observations, likelihoods, a number
    on the equation node, outcomes and likelihoods in later slices of the plate nodes, and decisions
    chosen."""
    import value_validity as vv
    rng = random.Random(seed)
    kind = ("network", "dynamic", "diagram")[seed % 3]
    net = (vv.bayesian_network if kind == "network" else dynamic_with_anchors if kind == "dynamic"
           else vv.influence_diagram)(rng)
    if kind == "network":
        other_kinds_and_an_equation(rng, net)
    chance = [n for n in net.get_all_node_ids() if net.get_node_type(n) in vv.CHANCE]
    plan = {n: rng.random() for n in chance}
    plates = vv.plate_nodes(net)
    if plates:
        # Controls outside the plate, above the later slices' evidence, more often.
        plan = {n: 0.5 + 0.125 * rng.random() if n not in plates and rng.random() < 0.4 else p for n, p in plan.items()}

    def attempt(call, *args):
        try:
            call(*args)
        except TOLVAException:
            pass  # evidence the tables or the evidence entered already rule out

    for n in chance:
        if plan[n] >= 0.5 and plan[n] < 0.625:
            attempt(net.set_controlled_value, n, rng.randrange(net.get_outcome_count(n)))
    for n in chance:
        if plan[n] < 0.25:
            attempt(net.set_evidence, n, rng.randrange(net.get_outcome_count(n)))
        elif plan[n] < 0.375:
            attempt(net.set_virtual_evidence, n, [rng.choice((0.1, 0.5, 1.0)) for _ in range(net.get_outcome_count(n))])
    if "E" in net.get_all_node_ids() and rng.random() < 0.6:
        attempt(net.set_cont_evidence, "E", rng.choice((0.0, 0.2, 1.0)))
    for n in plates:
        for t in range(1, net.get_slice_count()):
            roll = rng.random()
            if roll < 0.3:
                attempt(net.set_temporal_evidence, n, t, rng.randrange(net.get_outcome_count(n)))
            elif roll < 0.4:
                attempt(net.set_temporal_virtual_evidence, n, t,
                        [rng.choice((0.2, 1.0)) for _ in range(net.get_outcome_count(n))])
    for d in vv.nodes_of(net, NodeType.DECISION):
        if rng.random() < 0.5:
            attempt(net.set_evidence, d, rng.randrange(net.get_outcome_count(d)))
    return net


def entered_evidence(net):
    """{node: what was entered on it}: a control, an outcome observed or chosen, a number, likelihoods,
    and each later slice's outcome or likelihoods; what evidence forces is left out."""
    import value_validity as vv
    out = {}
    plates = set(vv.plate_nodes(net))
    for n in net.get_all_node_ids():
        kind = net.get_node_type(n)
        held = []
        if kind in vv.CHANCE and net.is_controlled(n):
            held.append(("control", net.get_evidence(n)))
        elif kind not in (NodeType.UTILITY, NodeType.MAU) and net.is_real_evidence(n):
            try:
                held.append(("number", net.get_cont_evidence(n)))
            except TOLVAException:
                held.append(("outcome", net.get_evidence(n)))
        elif kind in vv.CHANCE and net.is_virtual_evidence(n):
            held.append(("likelihoods", net.get_virtual_evidence(n)))
        if n in plates:
            for t in range(1, net.get_slice_count()):
                if net.is_temporal_virtual_evidence(n, t):
                    held.append(("likelihoods", t, net.get_temporal_virtual_evidence(n, t)))
                elif net.is_temporal_evidence(n, t):
                    held.append(("outcome", t, net.get_temporal_evidence(n, t)))
        if held:
            out[n] = held
    return out


def without_own_evidence(net, node):
    """net with what was entered on node cleared, in every slice: what summing it out must leave."""
    if net.is_real_evidence(node) or net.get_node_type(node) in (NodeType.CPT, NodeType.TRUTH_TABLE,
                                                                   NodeType.NOISY_MAX, NodeType(274),
                                                                   NodeType.DEMORGAN, NodeType(50)) \
            and net.is_virtual_evidence(node):
        net.clear_evidence(node)
    if net.get_node_temporal_type(node) == NodeTemporalType.PLATE:
        for t in range(1, net.get_slice_count()):
            if net.is_temporal_evidence(node, t):
                net.clear_temporal_evidence(node, t)
    return net


def updated_values(net):
    """(status of an update, the values it leaves valid by configuration)."""
    try:
        return 0, values_by_configuration(net)
    except TOLVAException as e:
        return e.error_code, None


def values_by_configuration(net):
    """Each valid value as {configuration of its indexing parents: the block of the value there}."""
    net.update_beliefs()
    out = {}
    for n in net.get_all_node_ids():
        if not net.is_value_valid(n):
            continue
        value = net.get_node_value(n)
        parents = net.get_value_indexing_parent_ids(n)
        configurations = list(itertools.product(*[range(net.get_outcome_count(p)) for p in parents]))
        block = len(value) // len(configurations)
        out[n] = {tuple(zip(parents, c)): value[i * block:(i + 1) * block] for i, c in enumerate(configurations)}
    return out


def same_values(a, b):
    """Every pair of blocks that agree on the indexing parents both have holds the same numbers: a
    diagram's value may lose an indexing parent it does not depend on."""
    for ca, va in a.items():
        for cb, vb in b.items():
            da, db = dict(ca), dict(cb)
            if any(da[k] != db[k] for k in da.keys() & db.keys()):
                continue
            if va != pytest.approx(vb, abs=1e-9):
                return False
    return True


def marginalizing_differences(seed):
    """Each node of the seed's network summed out in turn, from a fresh copy: a refusal names the node and
    changes nothing; an answer deletes the node with its own evidence and keeps every other node's
    evidence as entered and every value as the network with that node's evidence cleared computes it (a
    refused update, refused alike). The differences found."""
    found = []
    for node in marginalizable(seed).get_all_node_ids():
        reference = without_own_evidence(marginalizable(seed), node)
        kept = entered_evidence(reference)
        kept.pop(node, None)
        status, before = updated_values(reference)
        net = marginalizable(seed)
        text, held = net.write_string(), entered_evidence(net)
        try:
            net.marginalize_node(node)
        except TOLVAException as e:
            # Refused where the result cannot be written (-51), where a controlled child would become a
            # parent of another (-2), or where an update under possible evidence fails; never for
            # evidence the node holds.
            reason = str(e).split(". ", 1)[-1]
            if e.error_code not in (-2, -5, -43, -51) or "Node '%s' " % node not in reason or \
                    e.error_code == -2 and "holds a controlled value and would become a parent" not in reason:
                found.append((node, "refused", str(e)))
            if net.write_string() != text or entered_evidence(net) != held:
                found.append((node, "refused, yet the network changed"))
            continue
        if node in net.get_all_node_ids():
            found.append((node, "still there"))
        if entered_evidence(net) != kept:
            found.append((node, "evidence", kept, entered_evidence(net)))
        after_status, after = updated_values(net)
        if after_status != status:
            found.append((node, "update", status, after_status))
        elif status == 0 and not any(reference.get_node_type(n) == NodeType.EQUATION for n in reference.get_all_node_ids()):
            # (A network of equation nodes may be updated by sampling, which another network draws
            # otherwise.)
            if set(after) != set(before) - {node}:
                found.append((node, "valid values", sorted(before), sorted(after)))
            found += [(node, n, before[n], after[n]) for n in after if n in before and not same_values(before[n], after[n])]
    return found


@pytest.mark.parametrize("seed", range(45))
def test_marginalize_node_keeps_every_other_nodes_evidence_and_belief_or_refuses(seed):
    assert marginalizing_differences(seed) == []


def anchor_beside_a_control():
    """C, anchor A and plate X: C -> X, A -> X, X -> X of order 1 over two slices; C controlled, then X
    observed in slice 1 (the control stays: it is refused only while a descendant holds evidence)."""
    net = build([("C", 2, [], [0.3, 0.7]), ("A", 2, [], [0.4, 0.6]),
                 ("X", 2, ["C", "A"], [0.9, 0.1, 0.6, 0.4, 0.3, 0.7, 0.2, 0.8])])
    net.set_node_temporal_type("A", NodeTemporalType.ANCHOR)
    net.set_node_temporal_type("X", NodeTemporalType.PLATE)
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.7, 0.3, 0.4, 0.6, 0.5, 0.5, 0.1, 0.9])
    net.set_slice_count(2)
    net.set_controlled_value("C", 1)
    net.set_temporal_evidence("X", 1, 0)
    return net


def test_marginalizing_an_anchor_keeps_a_control_beside_evidence_in_a_later_slice():
    # The evidence went back after the work with the later slices first, and the control, refused
    # beside them, was lost: C then read [0.574, 0.426].
    net = anchor_beside_a_control()
    net.update_beliefs()
    before = net.get_node_value("C") + net.get_node_value("X")
    net.marginalize_node("A")
    assert net.is_controlled("C") and net.get_evidence("C") == 1
    assert net.get_temporal_evidence("X", 1) == 0
    net.update_beliefs()
    assert net.get_node_value("C") + net.get_node_value("X") == pytest.approx(before, abs=1e-12)
    assert net.get_node_value("C") == [0.0, 1.0]


# What the node summed out holds goes with it: (network, node, what is entered).
OWN_EVIDENCE = {
    "an observation": (lambda: build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                                       ("C", 2, ["A"], [0.6, 0.4, 0.2, 0.8])]),
                       "A", lambda net: net.set_evidence("A", 1)),
    "likelihoods": (lambda: build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                                    ("C", 2, ["A"], [0.6, 0.4, 0.2, 0.8])]),
                    "A", lambda net: net.set_virtual_evidence("A", [0.2, 1.0])),
    "a control": (lambda: build([("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8]),
                                  ("C", 2, ["A"], [0.6, 0.4, 0.2, 0.8])]),
                  "A", lambda net: net.set_controlled_value("A", 1)),
    "evidence in slices 0 and 2 of a plate node": (
        lambda: plate_chain(NodeTemporalType.PLATE), "T",
        lambda net: (net.set_temporal_evidence("T", 0, 1), net.set_temporal_virtual_evidence("T", 2, [0.5, 1.0]))),
}


@pytest.mark.parametrize("case", OWN_EVIDENCE)
def test_marginalize_node_deletes_the_node_with_its_own_evidence(case):
    make, node, enter = OWN_EVIDENCE[case]
    net = make()
    net.update_beliefs()
    without = [x for n in net.get_all_node_ids() if n != node for x in net.get_node_value(n)]
    enter(net)
    net.marginalize_node(node)
    assert node not in net.get_all_node_ids()
    assert entered_evidence(net) == {}
    net.update_beliefs()
    assert [x for n in net.get_all_node_ids() for x in net.get_node_value(n)] == pytest.approx(without, abs=1e-12)


def test_marginalize_node_of_an_equation_node_deletes_its_number_and_keeps_the_others():
    # A -> E -> F, E = A read through one interval per outcome of A; B observed apart. The network
    # updates by sampling, so F's new rows are drawn (from a fixed seed).
    net = build([("A", 3, [], [0.2, 0.3, 0.5]), ("B", 2, [], [0.5, 0.5])])
    net.add_node(NodeType.EQUATION, "E")
    net.add_arc("A", "E")
    net.set_node_equation("E", "E=A")
    net.set_node_equation_bounds("E", -0.5, 2.5)
    net.set_node_equation_discretization("E", [DiscretizationInterval("e%d" % i, i + 0.5) for i in range(3)])
    net.add_node(NodeType.CPT, "F")
    net.add_arc("E", "F")
    net.set_node_definition("F", [0.9, 0.1, 0.5, 0.5, 0.2, 0.8])
    net.set_evidence("B", 1)
    net.set_rand_seed(3)
    net.set_cont_evidence("E", 2.0)
    net.marginalize_node("E")
    assert entered_evidence(net) == {"B": [("outcome", 1)]}
    assert net.get_parent_ids("F") == ["A"]
    assert net.get_node_definition("F") == pytest.approx([0.9, 0.1, 0.5, 0.5, 0.2, 0.8], abs=0.02)
    net.update_beliefs()
    assert net.get_node_value("F") == pytest.approx([0.43, 0.57], abs=0.02)


def test_distributed_helper_em_counts_every_family():
    net = build(SPRINKLER)
    net.set_evidence("W", 0)
    counts = net.distributed_helper_em()
    expected = []
    consistent = list(joint(SPRINKLER, {"W": 0}))
    pe = sum(p for _, p in consistent)
    for node, k, parents, table in SPRINKLER:
        family = [0.0] * len(table)
        for a, p in consistent:
            row = 0
            for q in parents:
                row = row * 2 + a[q]
            family[row * k + a[node]] += p / pe
        expected += family
    assert counts == pytest.approx(expected, abs=1e-12)
    with pytest.raises(TOLVAException) as info:
        Network().distributed_helper_em()
    assert info.value.error_code == -3


# M = (0.3, 0.7) and A = (0.5, 0.5) parents of C; A = a0 makes C = c1 whatever M is. C's family holds
# one unknown, M, whose posterior it takes at (a0, c1).
FORCED_CHILD = [("M", 2, [], [0.3, 0.7]), ("A", 2, [], [0.5, 0.5]),
                ("C", 2, ["M", "A"], [0.0, 1.0, 0.5, 0.5, 0.0, 1.0, 0.5, 0.5])]


@pytest.mark.parametrize("relevance", [True, False])
@pytest.mark.parametrize("targets", [[], ["M"], ["C"]], ids=lambda t: "+".join(t) or "none")
@pytest.mark.parametrize("form", ["evidence", "likelihoods"])
def test_distributed_helper_em_counts_every_family_whatever_the_settings(relevance, targets, form):
    net = build(FORCED_CHILD)
    net.set_relevance_enabled(relevance)
    net.set_evidence("A", 0) if form == "evidence" else net.set_virtual_evidence("A", [0.5, 0.0])
    for t in targets:
        net.set_target(t, True)
    assert net.distributed_helper_em() == pytest.approx([0.3, 0.7, 1, 0, 0, 0.3, 0, 0, 0, 0.7, 0, 0], abs=1e-12)


# ---- MAP nodes whose outcome the evidence gives, and likelihoods on the logic kinds ----

AB = [("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.9, 0.1, 0.2, 0.8])]


@pytest.mark.parametrize("evidence, spec, expected", [
    # B observed: right [0, 0] with P(A = 0 | B = 0) = 0.27 / 0.41.
    (lambda net: net.set_evidence("B", 0), AB, ([0, 0], 0.27 / 0.41, 0.41)),
    # B controlled: A keeps its prior, and a control is no evidence to weigh.
    (lambda net: net.set_controlled_value("B", 0), AB, ([1, 0], 0.7, 1.0)),
    # B = 1 forces A = 1 (B = 1 cannot happen under A = 0).
    (lambda net: net.set_evidence("B", 1), [AB[0], ("B", 2, ["A"], [1.0, 0.0, 0.2, 0.8])], ([1, 1], 1.0, 0.56)),
], ids=["observed", "controlled", "forced"])
def test_a_map_node_the_evidence_gives_holds_its_outcome(evidence, spec, expected):
    net = build(spec)
    evidence(net)
    states, p_m, p_e = expected
    for seed in (1, 5):
        result = net.annealed_map(["A", "B"], tuning(rand_seed=seed))
        assert result.map_states == states
        assert result.prob_m1e == pytest.approx(p_m, rel=1e-12)
        assert result.prob_e == pytest.approx(p_e, rel=1e-12)


@pytest.mark.parametrize("seed", range(10))
def test_annealed_map_over_observed_and_free_nodes_matches_enumeration(seed):
    rng = random.Random(seed)
    spec = random_spec(rng, 6)
    net = build(spec)
    ids = [s[0] for s in spec]
    evidence = {node: rng.randrange(net.get_outcome_count(node)) for node in rng.sample(ids, 2)}
    for node, state in evidence.items():
        net.set_evidence(node, state)
    map_nodes = rng.sample(ids, 3) + list(evidence)[:1]
    scores = {}
    for a, p in joint(spec, evidence):
        key = tuple(a[m] for m in map_nodes)
        scores[key] = scores.get(key, 0.0) + p
    pe = sum(scores.values())
    result = net.annealed_map(map_nodes, tuning(rand_seed=seed + 1))
    assert all(result.map_states[i] == evidence[m] for i, m in enumerate(map_nodes) if m in evidence)
    assert scores[tuple(result.map_states)] == pytest.approx(max(scores.values()), rel=1e-9)
    assert result.prob_m1e == pytest.approx(scores[tuple(result.map_states)] / pe, rel=1e-9)


def logic_chain(kind):
    """A -> B of a logic kind, outcomes True (0) and False: A True with 0.3; B True with 0.82 under A
    True and 0.1 (DeMorgan: a cause of weight 0.8, prior 0.1) or 0.05 (CAST: influences 0.8 and -0.5,
    baseline 0.1) under A False. Returns the network and the same joint written as tables."""
    net = Network()
    net.add_node(NodeType.DEMORGAN, "A")
    net.add_node(NodeType.DEMORGAN, "B")
    net.add_arc("A", "B")
    net.set_de_morgan_prior_belief("A", 0.3)
    net.set_de_morgan_prior_belief("B", 0.1)
    net.set_de_morgan_parent_weight("B", 0, 0.8)
    under_false = 0.1
    if kind == "CAST":
        text = net.write_string().replace("demorgan", "cast").replace("priorbelief", "baseline")
        text = text.replace("<types>cause</types>", "<pweights>0.8</pweights>").replace(
            "<weights>0.8</weights>", "<nweights>-0.5</nweights>")
        net = Network()
        net.read_string(text)
        under_false = 0.05
    return net, [("A", 2, [], [0.3, 0.7]), ("B", 2, ["A"], [0.82, 0.18, under_false, 1 - under_false])]


@pytest.mark.parametrize("kind", ["DEMORGAN", "CAST"])
@pytest.mark.parametrize("weighed, map_nodes", [("B", ["A"]), ("B", ["A", "B"]), ("A", ["B"])])
def test_annealed_map_weighs_likelihoods_on_the_logic_kinds(kind, weighed, map_nodes):
    net, spec = logic_chain(kind)
    net.set_virtual_evidence(weighed, [0.2, 0.9])
    likelihoods = net.get_virtual_evidence(weighed)
    scores = {}
    for a, p in joint(spec, {}):
        key = tuple(a[m] for m in map_nodes)
        scores[key] = scores.get(key, 0.0) + p * likelihoods[a[weighed]]
    pe = sum(scores.values())
    best = max(scores, key=scores.get)
    result = net.annealed_map(map_nodes, tuning(rand_seed=3))
    assert result.map_states == list(best)
    assert result.prob_m1e == pytest.approx(scores[best] / pe, rel=1e-12)
    assert result.prob_e == pytest.approx(pe, rel=1e-12)
    assert result.prob_e == pytest.approx(net.prob_evidence(), rel=1e-12)
