"""The PC class: settings and copies, refusals, p-values pinned through learn against independent oracle
numbers, designed data with known patterns, background knowledge, and skeleton recovery on data sampled
from the alarm and child networks."""

import copy
import json
import pathlib

import numpy as np
import pandas as pd
import pytest

import zuvozod
from zuvozod import learning

import pc_cases
from test_pattern import cells, raises
from test_structure_learning import load_network, sample

PC = learning.PC
Pattern = learning.Pattern
DataSet = learning.DataSet
BkKnowledge = learning.BkKnowledge
DATA = pathlib.Path(__file__).parent / "data"
ORACLE = json.loads((pathlib.Path(__file__).parent / "peer" / "pc_pvalues.json").read_text())
REFUSED = "TOLVA Error -1 in function PC.Learn"


def dataset(kind, columns, states=None):
    ds = DataSet()
    for v, column in enumerate(columns):
        name = "xyzw"[v] if len(columns) <= 4 else f"v{v}"
        if kind == "discrete":
            ds.add_int_variable(name)
            ds.set_state_names(v, [f"s{k}" for k in range(states[v])])
        else:
            ds.add_float_variable(name)
    for _ in range(len(columns[0])):
        ds.add_empty_record()
    for v, column in enumerate(columns):
        setter = ds.set_int if kind == "discrete" else ds.set_float
        for r, value in enumerate(column.tolist()):
            setter(v, r, value)
    return ds


def learn(ds, significance=0.05, **settings):
    pc = PC()
    pc.set_significance(significance)
    for name, value in settings.items():
        getattr(pc, "set_" + name)(value)
    return pc.learn(ds)


# ---- the class ----

def test_defaults_setters_and_copies():
    pc = PC()
    assert (pc.get_max_adjacency(), pc.get_significance(), pc.get_max_search_time()) == (8, 0.05, 0)
    pc.set_max_adjacency(-2)
    pc.set_significance(1.5)
    pc.set_max_search_time(7)
    other = PC(pc)
    assert (other.get_max_adjacency(), other.get_significance(), other.get_max_search_time()) == (-2, 1.5, 7)
    raises(-1, "Copying this object is not allowed", copy.copy, pc)
    raises(-1, "Copying this object is not allowed", copy.deepcopy, pc)


def test_knowledge_is_copied_in_and_out():
    pc = PC()
    bk = BkKnowledge()
    for name in "xyz":
        bk.add_variable(name)
    bk.add_forced_arc(0, 1)
    pc.set_bk_knowledge(bk)
    bk.add_forced_arc(1, 2)
    first, second = pc.get_bk_knowledge(), pc.get_bk_knowledge()
    first.add_forbidden_arc(2, 0)
    assert second.get_forbidden_children(2) == []
    assert pc.get_bk_knowledge().get_forced_children(0) == [1]
    assert pc.get_bk_knowledge().get_forced_children(1) == []


def test_refusals_raise_with_code_context_and_reason():
    rng = np.random.default_rng(0)
    good = [rng.integers(0, 2, 30), rng.integers(0, 2, 30)]
    mixed = dataset("discrete", good, [2, 2])
    mixed.add_float_variable("f")
    constant = dataset("discrete", [good[0], np.zeros(30, dtype=np.int64)], [2, 2])
    missing = dataset("discrete", good, [2, 2])
    missing.set_missing(1, 4)
    for ds, reason in ((dataset("discrete", [g[:2] for g in good], [2, 2]), "PC: too few data points"),
                       (dataset("discrete", good[:1], [2]), "PC: too few variables"),
                       (mixed, "PC: a mix of continuous and discrete variables is not allowed"),
                       (constant, "PC: constant not allowed: y"),
                       (missing, "PC: missing values not allowed"),
                       (DataSet(), "PC: too few data points")):
        raises(-1, f"{REFUSED}. {reason}", PC().learn, ds)
    # Knowledge naming a variable the data set lacks is refused, not written outside the pattern.
    pc = PC()
    bk = BkKnowledge()
    bk.add_forced_arc(0, 5)
    pc.set_bk_knowledge(bk)
    raises(-1, f"{REFUSED}. PC: background knowledge names variable 5, but the data set has 2 variables", pc.learn,
           dataset("discrete", good, [2, 2]))


@pytest.mark.parametrize("value", [-0.5, 0.0, float("nan")])
def test_a_significance_no_test_can_use_is_refused_when_learning(value):
    pc = PC()
    pc.set_significance(value)  # the setters store what they are given
    raises(-1, f"{REFUSED}. PC: significance level must be a number greater than 0", pc.learn, collider(True))


@pytest.mark.parametrize("discrete", [True, False])
def test_a_significance_of_one_or_more_keeps_the_complete_undirected_graph(discrete):
    complete = [[0 if i == j else 1 for j in range(4)] for i in range(4)]
    for value in (1.0, 2.0, float("inf")):
        assert cells(learn(collider(discrete), value)) == complete


@pytest.mark.parametrize("discrete", [True, False])
def test_a_negative_maximum_adjacency_tests_at_depth_0_only(discrete):
    # x and y are independent at depth 0; w and x only given z, at depth 1.
    ds = collider(discrete)
    depth0 = cells(learn(ds, max_adjacency=0))
    assert cells(learn(ds, max_adjacency=-1)) == depth0 == cells(learn(ds, max_adjacency=-1000))
    assert depth0 != cells(learn(ds))


# ---- p-values pinned against the oracle ----

@pytest.mark.parametrize("name", sorted(pc_cases.CASES))
def test_p_value_decides_the_edge_at_the_oracle_value(name):
    kind, columns, states = pc_cases.CASES[name]()
    p = ORACLE[name]["p"]
    assert 1e-3 < p < 0.9  # far from both ends, so that 1e-4 relative is well above the numerics
    ds = dataset(kind, columns, states)
    assert cells(learn(ds, p * (1 + 1e-4)))[0][1] == 1  # p below α: dependent, the edge stays
    kept = cells(learn(ds, p * (1 - 1e-4)))
    assert kept[0][1] == 0 and kept[1][0] == 0
    if len(columns) == 3:  # the conditioning variable keeps both of its edges
        assert kept[0][2] != 0 and kept[1][2] != 0


def test_oracle_statistics_match_numpy_closed_forms():
    # The oracle used scipy; for one and two degrees of freedom the chi-square tail has closed forms, so
    # the committed numbers can be checked here without it.
    import math
    for name in ("pair_depth0", "given_z_depth1", "unused_state"):
        kind, columns, states = pc_cases.CASES[name]()
        g, df = pc_cases.g2_half(columns, states)
        assert df == ORACLE[name]["df"]
        tail = math.erfc(math.sqrt(g)) if df == 1 else math.exp(-g)
        assert tail == pytest.approx(ORACLE[name]["p"], rel=1e-9)
    assert ORACLE["unused_state"]["df"] == 1  # the unused third state is no degree of freedom
    for name in ("fisher_depth0", "fisher_depth1"):
        _, columns, _ = pc_cases.CASES[name]()
        z = pc_cases.fisher_z(columns)
        assert math.erfc(abs(z) / math.sqrt(2)) == pytest.approx(ORACLE[name]["p"], rel=1e-9)


@pytest.mark.parametrize("records, tested", [(19, False), (20, False), (39, True)])
def test_too_few_records_per_cell_make_no_test(records, tested):
    # Two nearly independent binary variables: tested, they are independent at significance 0.5.
    x = np.arange(records) % 2
    y = (np.arange(records) // 2) % 2
    ds = dataset("discrete", [x, y], [2, 2])
    assert cells(learn(ds, 0.5))[0][1] == (0 if tested else 1)
    assert cells(learn(ds, 1e-9))[0][1] == (0 if tested else 1)


# ---- designed data ----

def collider(discrete, records=4000, seed=5):
    rng = np.random.default_rng(seed)
    if discrete:
        x, y = rng.integers(0, 2, records), rng.integers(0, 2, records)
        z = (rng.random(records) < 0.1 + 0.4 * x + 0.4 * y).astype(np.int64)
        w = (rng.random(records) < np.where(z == 1, 0.85, 0.15)).astype(np.int64)
        return dataset("discrete", [x, y, z, w], [2, 2, 2, 2])
    x, y = rng.normal(size=records), rng.normal(size=records)
    z = x + y + rng.normal(size=records)
    w = 0.8 * z + rng.normal(size=records)
    return dataset("continuous", [c.astype(np.float32) for c in (x, y, z, w)])


COLLIDER = [[0, 0, 2, 0], [0, 0, 2, 0], [0, 0, 0, 2], [0, 0, 0, 0]]


@pytest.mark.parametrize("discrete", [True, False])
def test_collider_and_its_consequence(discrete):
    ds = collider(discrete)
    p = learn(ds)
    assert cells(p) == COLLIDER
    net = p.make_network(ds)
    arcs = {(net.get_node_id(a), net.get_node_id(h)) for h in net.get_all_nodes() for a in net.get_parents(h)}
    assert arcs == {("x", "z"), ("y", "z"), ("z", "w")}
    assert {int(net.get_node_type(h)) for h in net.get_all_nodes()} == {18 if discrete else 4}


def chain(records=3000, seed=8):
    rng = np.random.default_rng(seed)
    x = rng.integers(0, 2, records)
    z = np.where(rng.random(records) < 0.8, x, 1 - x)
    y = np.where(rng.random(records) < 0.8, z, 1 - z)
    return dataset("discrete", [x, y, z], [2, 2, 2])


def test_chain_with_independence_given_the_middle_stays_undirected():
    assert cells(learn(chain())) == [[0, 0, 1], [0, 0, 1], [1, 1, 0]]
    # Depth 0 alone cannot remove the indirect edge.
    assert cells(learn(chain(), max_adjacency=0)) == [[0, 1, 1], [1, 0, 1], [1, 1, 0]]


def knowledge(forced=(), forbidden=(), tiers=()):
    bk = BkKnowledge()
    for name in "xyzw":  # tiers name variables of the knowledge
        bk.add_variable(name)
    for a, b in forced:
        bk.add_forced_arc(a, b)
    for a, b in forbidden:
        bk.add_forbidden_arc(a, b)
    for v, t in tiers:
        bk.set_tier(v, t)
    return bk


@pytest.mark.parametrize("make, bk, expected", [
    # A forced arc between two variables found independent brings the edge back, directed.
    (chain, knowledge(forced=[(0, 1)]), [[0, 2, 1], [0, 0, 1], [1, 1, 0]]),
    # A forbidden x -> z turns the undirected edge into z -> x.
    (chain, knowledge(forbidden=[(0, 2)]), [[0, 0, 0], [0, 0, 1], [2, 1, 0]]),
    # Tiers direct edges forward; propagation carries the direction on.
    (chain, knowledge(tiers=[(0, 0), (1, 1), (2, 1)]), [[0, 0, 2], [0, 0, 0], [0, 2, 0]]),
    # A collider whose middle lies in an earlier tier loses its arrowheads.
    (lambda: collider(True), knowledge(tiers=[(2, 0), (0, 1), (1, 1), (3, 1)]),
     [[0, 0, 0, 0], [0, 0, 0, 0], [2, 2, 0, 2], [0, 0, 0, 0]]),
])
def test_background_knowledge(make, bk, expected):
    pc = PC()
    pc.set_bk_knowledge(bk)
    assert cells(pc.learn(make())) == expected


def test_runs_repeat_exactly():
    rng = np.random.default_rng(4)
    columns = [rng.integers(0, 3, 600) for _ in range(6)]
    columns[3] = (columns[0] + columns[1]) % 3
    ds = dataset("discrete", columns, [3] * 6)
    first = cells(learn(ds))
    assert all(cells(learn(ds)) == first for _ in range(3))


# ---- networks from pgmpy's files ----

def sampled_dataset(name, records, seed):
    nodes = load_network(DATA / f"{name}.json")
    codes = sample(nodes, records, seed)
    frame = pd.DataFrame({node["id"]: np.array([f"s{k}" for k in range(len(node["states"]))], dtype=object)[codes[i]]
                          for i, node in enumerate(nodes)})
    frame = frame.loc[:, frame.nunique() > 1]
    ds = DataSet()
    ds.read_pandas_dataframe(frame)
    edges = {frozenset((p, node["id"])) for node in nodes for p in node["parents"]
             if node["id"] in frame.columns and p in frame.columns}
    return ds, list(frame.columns), edges


@pytest.mark.parametrize("name, records", [("alarm", 10000), ("child", 5000)])
def test_skeleton_recovery_on_sampled_networks(name, records):
    ds, ids, truth = sampled_dataset(name, records, 1)
    pattern = PC().learn(ds)
    n = len(ids)
    found = {frozenset((ids[i], ids[j])) for i in range(n) for j in range(i + 1, n)
             if pattern.get_edge(i, j) != 0 or pattern.get_edge(j, i) != 0}
    hits = len(found & truth)
    f1 = 2 * hits / (len(found) + len(truth))
    assert f1 >= 0.9, (f1, sorted(map(sorted, found - truth)), sorted(map(sorted, truth - found)))
    assert not pattern.has_cycle()
    net = Pattern(pattern).make_network(ds)
    arcs = {frozenset((net.get_node_name(a), net.get_node_name(h))) for h in net.get_all_nodes()
            for a in net.get_parents(h)}
    assert arcs == found


# ---- background knowledge against the orientation rules ----

def knowledge_holds(pattern, net, ids, forced, forbidden, tiers):
    """The kept forced arcs directed in the pattern and the network, no forbidden arc (or arc into an
    earlier tier) in either, and no undirected pattern edge the network could turn into one."""
    tier = [tiers.get(v, 0) for v in range(len(ids))]
    banned = set(forbidden) | {(a, b) for a in range(len(ids)) for b in range(len(ids)) if tier[a] > tier[b]}
    kept = {(a, b) for a, b in forced if (a, b) not in banned and not ((b, a) in forced and (b, a) not in banned)}
    arcs = {(ids.index(net.get_node_id(p)), ids.index(net.get_node_id(h)))
            for h in net.get_all_nodes() for p in net.get_parents(h)}
    for a, b in kept:
        assert (int(pattern.get_edge(a, b)), int(pattern.get_edge(b, a))) == (2, 0), ("forced", a, b)
        assert (a, b) in arcs, ("forced", a, b)
    for a, b in banned:
        if a != b:
            assert int(pattern.get_edge(a, b)) == 0, ("forbidden", a, b)
            assert (a, b) not in arcs, ("forbidden", a, b)


@pytest.mark.parametrize("forced, forbidden, tiers, arcs", [
    ([], [("x", "z")], {}, {("y", "z"), ("z", "x"), ("z", "w")}),
    ([], [("x", "z")], {"z": 1, "w": 1}, {("y", "z"), ("z", "w")}),
    ([("z", "x")], [], {}, {("y", "z"), ("z", "x"), ("z", "w")}),
])
def test_collider_rules_keep_the_knowledge(forced, forbidden, tiers, arcs):
    # On collider data x -> z <- y the collider would put x -> z back in; the knowledge wins.
    ds = collider(True)
    bk = knowledge([("xyzw".index(a), "xyzw".index(b)) for a, b in forced],
                   [("xyzw".index(a), "xyzw".index(b)) for a, b in forbidden],
                   [("xyzw".index(v), t) for v, t in tiers.items()])
    pc = PC()
    pc.set_bk_knowledge(bk)
    pattern = pc.learn(ds)
    net = pattern.make_network(ds)
    assert {(net.get_node_id(a), net.get_node_id(h)) for h in net.get_all_nodes() for a in net.get_parents(h)} == arcs
    index = {v: "xyzw".index(v) for v in "xyzw"}
    knowledge_holds(pattern, net, list("xyzw"), {(index[a], index[b]) for a, b in forced},
                    {(index[a], index[b]) for a, b in forbidden}, {index[v]: t for v, t in tiers.items()})


def test_knowledge_that_leaves_no_orientation_is_refused():
    ds = collider(True)
    cases = [(knowledge(forced=[(0, 1), (1, 2), (2, 0)]), "PC: forced arcs form a directed cycle: x -> y -> z -> x"),
             # A pair forced both ways beside a one-way cycle, and a forced self arc: the score-based
             # learners refuse both.
             (knowledge(forced=[(0, 2), (0, 1), (1, 2), (2, 0)]),
              "PC: forced arcs form a directed cycle: x -> y -> z -> x"),
             (knowledge(forced=[(1, 1)]), "PC: forced arcs form a directed cycle: y -> y"),
             # z -> y and y -> x forced, z -> x forbidden: the learned edge x - z can only be x -> z.
             (knowledge(forced=[(2, 1), (1, 0)], forbidden=[(2, 0)]),
              "PC: background knowledge leaves the learned edges no orientation without a directed cycle: "
              "x -> z -> y -> x")]
    for bk, reason in cases:
        pc = PC()
        pc.set_bk_knowledge(bk)
        raises(-1, f"{REFUSED}. {reason}", pc.learn, ds)


@pytest.mark.parametrize("seed", range(40))
def test_random_knowledge_holds_in_pattern_and_network(seed):
    """Seeded generator: random forced and forbidden arcs and tiers on data from a random network."""
    import random
    from test_structure_learning import random_problem, to_dataset
    ids, states, codes = random_problem(seed, variables=6, records=900)
    for k in range(1, 10):  # PC refuses a constant column
        if all(len(set(c.tolist())) > 1 for c in codes):
            break
        ids, states, codes = random_problem(seed + 1000 * k, variables=6, records=900)
    ds = to_dataset(ids, states, codes)
    rng = random.Random(seed)
    n = len(ids)
    pairs = [(a, b) for a in range(n) for b in range(n) if a != b]
    forced = rng.sample(pairs, rng.randint(0, 3))
    forbidden = rng.sample([p for p in pairs if p not in forced], rng.randint(0, 4))
    tiers = {v: rng.randint(0, 2) for v in rng.sample(range(n), rng.randint(0, 3))}
    # Pairs forced both ways, cycles through them and self arcs, drawn apart from the rest.
    more = random.Random(seed + 7919)
    if forced and more.random() < 0.3:
        forced.append(forced[0][::-1])
    if more.random() < 0.25:
        a, b, c = more.sample(range(n), 3)
        forced += [(a, b), (b, a), (b, c), (c, a)]
    if more.random() < 0.1:
        v = more.randrange(n)
        forced.append((v, v))
    forced = list(dict.fromkeys(forced))  # the knowledge holds an arc once
    bk = BkKnowledge()
    for a, b in forced:
        bk.add_forced_arc(a, b)
    for a, b in forbidden:
        bk.add_forbidden_arc(a, b)
    for name in ids:
        bk.add_variable(name)
    for v, t in tiers.items():
        bk.set_tier(v, t)
    pc = PC()
    pc.set_bk_knowledge(bk)
    pattern = refusal = None
    try:
        pattern = pc.learn(ds)
    except zuvozod.TOLVAException as e:
        assert e.error_code == -1 and "cycle" in str(e), str(e)
        refusal = str(e)
    # Without tiers (whose untiered variables PC takes as tier 0 and the score learners leave free) the
    # learners see the same forced arcs and refuse the same cycles.
    if not tiers:
        greedy = learning.GreedyThickThinning()
        greedy.set_bk_knowledge(bk)
        try:
            greedy.learn(ds)
            greedy_cycle = False
        except zuvozod.TOLVAException as e:
            greedy_cycle = "forced arcs form a directed cycle" in str(e)
        assert greedy_cycle == (refusal is not None and "PC: forced arcs form a directed cycle: " in refusal), refusal
    if refusal:
        return
    net = Pattern(pattern).make_network(ds)
    knowledge_holds(pattern, net, ids, set(forced), set(forbidden), tiers)
