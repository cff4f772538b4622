"""Most probable explanation, annealed MAP, node marginalization and the distributed EM helper."""

import itertools

import pytest

from zuvozod import AnnealedMapTuning, Network, NodeType, TOLVAException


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
    assert net.get_evidence("W") == 0
    assert net.is_target("R")
    assert not net.is_evidence("C")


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
    with pytest.raises(TOLVAException):
        net.most_probable_explanation()
    with pytest.raises(TOLVAException) as info:
        net.annealed_map(["A"])
    assert "Network.AnnealedMap - invalid AnnealedMapResults" in str(info.value)


def test_marginalize_node_keeps_the_joint():
    spec = [("A", 2, [], [0.4, 0.6]), ("Z", 2, ["A"], [0.9, 0.1, 0.2, 0.8]), ("C", 2, ["Z"], [0.6, 0.4, 0.1, 0.9])]
    net = build(spec)
    net.marginalize_node("Z")
    assert net.get_parents("C") == [0]
    assert net.get_node_definition("C") == pytest.approx([0.55, 0.45, 0.2, 0.8], abs=1e-12)
    with pytest.raises(TOLVAException):
        net.marginalize_node(1)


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
