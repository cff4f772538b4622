"""Bayesian Search and Greedy Thick Thinning from Python: scores against an independent BDeu, tables
against numpy counts, structure recovery on data sampled from the child network, background knowledge,
refusals and the classes' own settings."""

import copy
import json
import math
import pathlib

import numpy as np
import pytest

import zuvozod
from zuvozod import learning

DataSet = learning.DataSet
BayesianSearch = learning.BayesianSearch
GreedyThickThinning = learning.GreedyThickThinning
BkKnowledge = learning.BkKnowledge

CHILD = pathlib.Path(__file__).parent / "data" / "child.json"


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


# ---- data ----

def load_network(path):
    """Nodes in topological order: id, states, parents (ids), table (parents' states leading)."""
    return json.loads(path.read_text())["nodes"]


def sample(nodes, records, seed):
    """Forward samples as an array of state codes, one row per node."""
    rng = np.random.default_rng(seed)
    index = {node["id"]: i for i, node in enumerate(nodes)}
    codes = np.zeros((len(nodes), records), dtype=np.int64)
    for i, node in enumerate(nodes):
        r = len(node["states"])
        cumulative = np.cumsum(np.array(node["table"]).reshape(-1, r), axis=1)
        row = np.zeros(records, dtype=np.int64)
        for parent in node["parents"]:
            row = row * len(nodes[index[parent]]["states"]) + codes[index[parent]]
        u = rng.random(records)
        codes[i] = np.minimum((u[:, None] >= cumulative[row]).sum(axis=1), r - 1)
    return codes


def to_dataset(ids, states, codes):
    ds = DataSet()
    for v, name in enumerate(ids):
        ds.add_int_variable(name)
        ds.set_state_names(v, states[v])
    for _ in range(codes.shape[1]):
        ds.add_empty_record()
    for v in range(len(ids)):
        for r, x in enumerate(codes[v].tolist()):
            ds.set_int(v, r, x)
    return ds


def random_problem(seed, variables=6, records=1500):
    """Data from a random chain-and-fork network with 2..4 states per variable."""
    rng = np.random.default_rng(seed)
    arity = rng.integers(2, 5, variables)
    codes = np.zeros((variables, records), dtype=np.int64)
    for v in range(variables):
        parents = [p for p in range(v) if rng.random() < 0.4][:2]
        q = int(np.prod([arity[p] for p in parents])) if parents else 1
        table = rng.dirichlet(np.full(arity[v], 0.6), q)
        row = np.zeros(records, dtype=np.int64)
        for p in parents:
            row = row * arity[p] + codes[p]
        u = rng.random(records)
        codes[v] = np.minimum((u[:, None] >= np.cumsum(table, axis=1)[row]).sum(axis=1), arity[v] - 1)
    ids = [f"V{v}" for v in range(variables)]
    states = [[f"s{k}" for k in range(arity[v])] for v in range(variables)]
    return ids, states, codes


# ---- oracles ----

def family_counts(codes, arity, node, parents):
    q = int(np.prod([arity[p] for p in parents])) if parents else 1
    row = np.zeros(codes.shape[1], dtype=np.int64)
    for p in parents:
        row = row * arity[p] + codes[p]
    counts = np.zeros((q, arity[node]))
    np.add.at(counts, (row, codes[node]), 1)
    return counts


def bdeu_score(codes, arity, parents_of, ess, p):
    """log BDeu marginal likelihood plus k ln p + (n - 1 - k) ln(1 - p) per family, with lgamma."""
    lg = np.vectorize(math.lgamma)
    n = len(arity)
    total = 0.0
    for node, parents in enumerate(parents_of):
        counts = family_counts(codes, arity, node, parents)
        q, r = counts.shape
        a = ess / (q * r)
        total += float((lg(a + counts) - math.lgamma(a)).sum())
        total -= float((lg(a * r + counts.sum(axis=1)) - math.lgamma(a * r)).sum())
        k = len(parents)
        total += k * math.log(p) + (n - 1 - k) * math.log(1 - p)
    return total


def expected_table(counts):
    """Relative frequencies; a parent configuration with a zero count gets 1/r added to every cell."""
    r = counts.shape[1]
    out = counts.copy()
    zero = (counts == 0).any(axis=1)
    out[zero] += 1.0 / r
    return (out / out.sum(axis=1, keepdims=True)).reshape(-1)


def learned_parents(net):
    return [sorted(net.get_parents(h)) for h in net.get_all_nodes()]


def skeleton_f1(parents_of, truth_of):
    learned = {frozenset((i, p)) for i, ps in enumerate(parents_of) for p in ps}
    truth = {frozenset((i, p)) for i, ps in enumerate(truth_of) for p in ps}
    return 2 * len(learned & truth) / (len(learned) + len(truth))


# ---- the score and the tables ----

@pytest.mark.parametrize("ess,p,max_parents", [(50, 0.001, 5), (1, 0.5, 2), (10, 0.2, 1), (200, 0.05, 3)])
def test_last_score_is_the_bdeu_of_the_learned_structure_and_tables_are_counts(ess, p, max_parents):
    ids, states, codes = random_problem(ess)
    arity = [len(s) for s in states]
    bs = BayesianSearch()
    bs.set_prior_sample_size(ess)
    bs.set_prior_link_probability(p)
    bs.set_max_parents(max_parents)
    bs.set_iteration_count(4)
    bs.set_rand_seed(7)
    net = bs.learn(to_dataset(ids, states, codes))
    parents_of = learned_parents(net)
    assert max(len(ps) for ps in parents_of) <= max_parents
    expected = bdeu_score(codes, arity, parents_of, ess, p)
    assert bs.get_last_score() == pytest.approx(expected, rel=1e-8)
    for node, parents in enumerate(parents_of):
        assert [net.get_node_id(x) for x in parents] == [ids[x] for x in parents]
        table = expected_table(family_counts(codes, arity, node, parents))
        assert net.get_node_definition(node) == pytest.approx(table.tolist(), rel=1e-12, abs=1e-15)


def test_no_iteration_gives_no_arcs_the_lowest_score_and_counted_tables():
    ids, states, codes = random_problem(3)
    bs = BayesianSearch()
    bs.set_iteration_count(0)
    net = bs.learn(to_dataset(ids, states, codes))
    assert all(not ps for ps in learned_parents(net))
    assert bs.get_last_score() == -1.7976931348623157e308
    counts = family_counts(codes, [len(s) for s in states], 0, [])
    assert net.get_node_definition(0) == pytest.approx(expected_table(counts).tolist(), rel=1e-12)
    # The learned network is laid out in cells of 72 x 48.
    positions = [net.get_node_position(h) for h in net.get_all_nodes()]
    assert all(pos[2:] == [72, 48] for pos in positions)
    assert len({tuple(pos[:2]) for pos in positions}) == len(positions)


# ---- structure recovery on child ----

@pytest.fixture(scope="module")
def child():
    nodes = load_network(CHILD)
    codes = sample(nodes, 10000, 2024)
    ids = [node["id"] for node in nodes]
    states = [node["states"] for node in nodes]
    index = {name: i for i, name in enumerate(ids)}
    truth = [sorted(index[p] for p in node["parents"]) for node in nodes]
    return ids, states, codes, truth, to_dataset(ids, states, codes)


def test_child_bayesian_search_recovers_the_structure(child):
    ids, states, codes, truth, ds = child
    arity = [len(s) for s in states]
    generating = bdeu_score(codes, arity, truth, 50, 0.001)

    one = BayesianSearch()
    one.set_iteration_count(1)
    one_net = one.learn(ds)
    # The first climb starts from the empty graph: the one-iteration run is exactly that climb.
    assert one.get_last_score() == pytest.approx(bdeu_score(codes, arity, learned_parents(one_net), 50, 0.001), rel=1e-8)

    bs = BayesianSearch()
    bs.set_rand_seed(11)
    net = bs.learn(ds)
    parents_of = learned_parents(net)
    assert bs.get_last_score() >= one.get_last_score()
    assert bs.get_last_score() == pytest.approx(bdeu_score(codes, arity, parents_of, 50, 0.001), rel=1e-8)
    assert skeleton_f1(parents_of, truth) >= 0.85
    assert bs.get_last_score() >= generating * 1.004


def test_child_greedy_thick_thinning_recovers_and_repeats(child):
    ids, states, codes, truth, ds = child
    arity = [len(s) for s in states]
    generating = bdeu_score(codes, arity, truth, 50, 0.001)
    gtt = GreedyThickThinning()
    first = learned_parents(gtt.learn(ds))
    assert skeleton_f1(first, truth) >= 0.75
    assert bdeu_score(codes, arity, first, 50, 0.001) >= generating * 1.012
    assert learned_parents(GreedyThickThinning().learn(ds)) == first


def test_child_fixed_seed_repeats(child):
    ds = child[4]
    runs = []
    for _ in range(2):
        bs = BayesianSearch()
        bs.set_iteration_count(3)
        bs.set_rand_seed(99)
        runs.append((learned_parents(bs.learn(ds)), bs.get_last_score()))
    assert runs[0] == runs[1]


# ---- background knowledge ----

def knowledge_problem():
    ids, states, codes = random_problem(17, variables=7, records=1200)
    return ids, to_dataset(ids, states, codes)


def check_knowledge(net, ids, forced, forbidden, tiers):
    arcs = {(net.get_node_id(p), net.get_node_id(h)) for h in net.get_all_nodes() for p in net.get_parents(h)}
    for arc in forced:
        assert arc in arcs
    for arc in forbidden:
        assert arc not in arcs
    for parent, child in arcs:
        assert tiers.get(parent, 0) <= tiers.get(child, 0) or parent not in tiers or child not in tiers


FORCED = [("V6", "V0"), ("V2", "V5")]  # absent without knowledge; V3 -> V4 crosses the tiers
FORBIDDEN = [("V2", "V1"), ("V0", "V5"), ("V1", "V0")]  # the first two are learned without knowledge
TIERS = {"V4": 1, "V3": 2, "V6": 3}


@pytest.mark.parametrize("learner", [BayesianSearch, GreedyThickThinning])
def test_knowledge_by_index_is_honoured(learner):
    ids, ds = knowledge_problem()
    bk = BkKnowledge()
    for a, b in FORCED:
        bk.add_forced_arc(ids.index(a), ids.index(b))
    for a, b in FORBIDDEN:
        bk.add_forbidden_arc(ids.index(a), ids.index(b))
    for name in ids:
        bk.add_variable(name)
    for name, tier in TIERS.items():
        bk.set_tier(ids.index(name), tier)
    for seed in (1, 2):
        algorithm = learner()
        algorithm.set_bk_knowledge(bk)
        if learner is BayesianSearch:
            algorithm.set_rand_seed(seed)
            algorithm.set_iteration_count(4)
        check_knowledge(algorithm.learn(ds), ids, FORCED, FORBIDDEN, TIERS)


@pytest.mark.parametrize("learner", [BayesianSearch, GreedyThickThinning])
def test_knowledge_by_id_after_matching_is_honoured(learner):
    ids, ds = knowledge_problem()
    bk = BkKnowledge()
    for name in ["Unknown"] + list(reversed(ids)):  # another order than the columns, and a stranger
        bk.add_variable(name)
    for a, b in FORCED:
        bk.add_forced_arc(a, b)
    for a, b in FORBIDDEN + [("Unknown", "V3")]:
        bk.add_forbidden_arc(a, b)
    for name, tier in TIERS.items():
        bk.set_tier(name, tier)
    bk.match_data(ds)
    assert bk.get_forced_children(ids.index("V6")) == [ids.index("V0")]
    algorithm = learner()
    algorithm.set_bk_knowledge(bk)
    check_knowledge(algorithm.learn(ds), ids, FORCED, FORBIDDEN, TIERS)


# How a refusal names the learner that refused.
LEARNER_NAME = {BayesianSearch: "Bayesian Search", GreedyThickThinning: "Greedy Thick Thinning"}


@pytest.mark.parametrize("learner,context", [(BayesianSearch, "BayesianSearch.Learn"),
                                             (GreedyThickThinning, "GreedyThickThinning.Learn")])
def test_knowledge_that_cannot_be_honoured_is_refused(learner, context):
    ids, ds = knowledge_problem()
    outside = BkKnowledge()
    outside.add_forced_arc(0, 7)  # no variables yet: any index is accepted here
    cycle = BkKnowledge()
    for a, b in [(0, 1), (1, 2), (2, 0)]:
        cycle.add_forced_arc(a, b)
    for bk, reason in ((outside, "background knowledge names variable 7, but the data set has 7 variables"),
                       (cycle, "forced arcs form a directed cycle")):
        algorithm = learner()
        algorithm.set_bk_knowledge(bk)
        raises(-1, f"TOLVA Error -1 in function {context}. {LEARNER_NAME[learner]}: {reason}", algorithm.learn, ds)


@pytest.mark.parametrize("learner", [BayesianSearch, GreedyThickThinning])
def test_of_two_opposed_forced_arcs_one_is_learned(learner):
    # The starting graph keeps the one of the pair that runs forward in its random order; the search never
    # deletes a forced arc. So exactly one is learned, and a one-way forced arc beside the pair stays too.
    ids, ds = knowledge_problem()
    pair, one_way = [("V1", "V3"), ("V3", "V1")], ("V6", "V0")
    bk = BkKnowledge()
    for a, b in pair + [one_way]:
        bk.add_forced_arc(ids.index(a), ids.index(b))
    for seed in (1, 2, 3):
        algorithm = learner()
        algorithm.set_bk_knowledge(bk)
        if learner is BayesianSearch:
            algorithm.set_rand_seed(seed)
            algorithm.set_iteration_count(2)
        net = algorithm.learn(ds)
        arcs = {(net.get_node_id(p), net.get_node_id(h)) for h in net.get_all_nodes() for p in net.get_parents(h)}
        assert (pair[0] in arcs) != (pair[1] in arcs)
        assert one_way in arcs


# ---- refusals and settings ----

def test_refused_data_keeps_the_last_score():
    ids, states, codes = random_problem(5, variables=3, records=300)
    bs = BayesianSearch()
    bs.set_iteration_count(1)
    bs.learn(to_dataset(ids, states, codes))
    score = bs.get_last_score()
    assert score < 0
    few = "too few data points, need at least 3"
    raises(-1, f"TOLVA Error -1 in function BayesianSearch.Learn. Bayesian Search: {few}", bs.learn,
           to_dataset(ids, states, codes[:, :2]))
    assert bs.get_last_score() == score
    raises(-1, f"TOLVA Error -1 in function GreedyThickThinning.Learn. Greedy Thick Thinning: {few}",
           GreedyThickThinning().learn, to_dataset(ids, states, codes[:, :2]))


SAMPLE_SIZE = "prior sample size must be greater than 0"
PRIOR_LINK = "prior link probability must lie strictly between 0 and 1"
PARENTS = "maximum number of parents must not be negative"
LINK = "link probability must lie between 0 and 1"


@pytest.mark.parametrize("learner, setter, value, reason", [
    (BayesianSearch, "set_prior_sample_size", 0, SAMPLE_SIZE),
    (BayesianSearch, "set_prior_sample_size", -5, SAMPLE_SIZE),
    (BayesianSearch, "set_prior_link_probability", 1.0, PRIOR_LINK),
    (BayesianSearch, "set_prior_link_probability", 0.0, PRIOR_LINK),
    (BayesianSearch, "set_max_parents", -3, PARENTS),
    (BayesianSearch, "set_link_probability", 2.0, LINK),
    (BayesianSearch, "set_link_probability", -0.5, LINK),
    (BayesianSearch, "set_link_probability", math.nan, LINK),
    (GreedyThickThinning, "set_max_parents", -1, PARENTS),
])
def test_settings_no_search_can_use_are_refused_when_learning(learner, setter, value, reason):
    ids, states, codes = random_problem(5, variables=3, records=300)
    algorithm = learner()
    getattr(algorithm, setter)(value)  # the setters store what they are given
    context = learner.__name__ + ".Learn"
    raises(-1, f"TOLVA Error -1 in function {context}. {LEARNER_NAME[learner]}: {reason}", algorithm.learn,
           to_dataset(ids, states, codes))


def naive_bayes(ds):
    nb = learning.NaiveBayes()
    nb.set_class_variable_id("a")
    return nb.learn(ds)


def tan(ds):
    t = learning.TAN()
    t.set_class_variable_id("a")
    return t.learn(ds)


LEARNERS = {"PC": lambda ds: learning.PC().learn(ds), "NaiveBayes": naive_bayes, "TAN": tan,
            "BayesianSearch": lambda ds: BayesianSearch().learn(ds),
            "GreedyThickThinning": lambda ds: GreedyThickThinning().learn(ds)}


@pytest.mark.parametrize("learner", sorted(LEARNERS))
@pytest.mark.parametrize("value", [2**31 - 1, -2**31, -2, 2, 7, 65536])
def test_a_cell_that_names_no_state_is_refused_by_every_learner(learner, value):
    # Two variables of two states, 50 records; one cell of a names no state.
    codes = np.array([[r % 2 for r in range(50)], [(r // 2) % 2 for r in range(50)]])
    ds = to_dataset(["a", "b"], [["x", "y"], ["x", "y"]], codes)
    ds.set_int(0, 7, value)
    reason = f"Dataset column 'a' contains value '{value}' which doesn't map to any node outcome"
    raises(-4, f"TOLVA Error -4 in function {learner}.Learn. {reason}", LEARNERS[learner], ds)
    ds.set_int(0, 7, 1)
    LEARNERS[learner](ds)


@pytest.mark.parametrize("value", [2**31 - 1, -2**31, -2, 2, 65536])
def test_codes_without_state_names_are_their_own_states(value):
    # Without names every learner gives each distinct code a state of its own, PC too: it counts by
    # state, so a code far from the others or below 0 is one more state, and its network has the outcome.
    codes = np.array([[r % 2 for r in range(50)], [(r // 2) % 2 for r in range(50)]])
    ds = DataSet()
    for v, name in enumerate("ab"):
        ds.add_int_variable(name)
        for r in range(50):
            if v == 0:
                ds.add_empty_record()
            ds.set_int(v, r, int(codes[v, r]))
    ds.set_int(0, 7, value)
    pattern = LEARNERS["PC"](ds)
    assert pattern.get_size() == 2
    assert len(pattern.make_network(ds).get_outcome_ids("a")) == 3
    for name in ("NaiveBayes", "TAN", "BayesianSearch", "GreedyThickThinning"):
        net = LEARNERS[name](ds)
        assert len(net.get_outcome_ids("a")) == 3, name


def test_settings_defaults_copies_and_knowledge_copies():
    bs = BayesianSearch()
    assert (bs.get_max_parents(), bs.get_max_search_time(), bs.get_iteration_count(), bs.get_link_probability(),
            bs.get_prior_link_probability(), bs.get_prior_sample_size(), bs.get_rand_seed(),
            bs.get_last_score()) == (5, 0, 20, 0.1, 0.001, 50, 0, 0.0)
    bs.set_max_parents(2)
    bs.set_max_search_time(3)
    bs.set_iteration_count(4)
    bs.set_link_probability(0.25)
    bs.set_prior_link_probability(0.125)
    bs.set_prior_sample_size(9)
    bs.set_rand_seed(-6)
    other = BayesianSearch(bs)
    assert (other.get_max_parents(), other.get_max_search_time(), other.get_iteration_count(),
            other.get_link_probability(), other.get_prior_link_probability(), other.get_prior_sample_size(),
            other.get_rand_seed()) == (2, 3, 4, 0.25, 0.125, 9, -6)
    gtt = GreedyThickThinning()
    assert gtt.get_max_parents() == 5
    gtt.set_max_parents(1)
    assert GreedyThickThinning(gtt).get_max_parents() == 1
    for obj in (bs, gtt):
        for call in (copy.copy, copy.deepcopy):
            raises(-1, "Copying this object is not allowed", call, obj)

        bk = BkKnowledge()
        bk.add_variable("A")
        obj.set_bk_knowledge(bk)
        bk.add_variable("B")  # later changes of the argument do not reach the learner
        first, second = obj.get_bk_knowledge(), obj.get_bk_knowledge()
        assert first.get_variable_count() == 1
        first.add_forced_arc(0, 0)
        assert second.get_forced_children(0) == []
        assert obj.get_bk_knowledge().get_forced_children(0) == []


# Values whose ids meet once each is made an identifier: a sign (x2 for -2 and 2), a first byte (xa for 1a
# and 2a), bytes no id holds; the later ones get a suffix. Values whose ids stay apart keep them as made:
# the learners replace a first byte that no id may start with by x, while a pattern's network (PC) puts an
# x in front of it. Each value of `a` occurs 2, 4 and 6 times in value order, each time with both values
# of `b`, so no table row is without counts and the learned P(a) is (1/6, 1/3, 1/2) whatever the arcs.
# name, values, ids the learners give, ids a pattern's network gives
DISTINCT_VALUES = [
    ("signed integers", ["-2", "0", "2"], ["x2", "x0", "x2_2"], ["x_2", "x0", "x2"]),
    ("first bytes", ["1a", "2a", "a"], ["xa", "xa_2", "a"], ["x1a", "x2a", "a"]),
    ("bytes no id holds", ["a+b", "a-b", "a_b"], ["a_b", "a_b_2", "a_b_3"], ["a_b", "a_b_2", "a_b_3"]),
    ("ordinals", ["1st", "2nd", "_k"], ["xst", "xnd", "xk"], ["x1st", "x2nd", "x_k"]),
    ("a suffix that is taken", ["-2", "2", "x2_2"], ["x2", "x2_3", "x2_2"], ["x_2", "x2", "x2_2"]),
]

ID_LEARNERS = {"BayesianSearch": lambda ds: BayesianSearch().learn(ds),
               "GreedyThickThinning": lambda ds: GreedyThickThinning().learn(ds),
               "NaiveBayes": naive_bayes, "TAN": tan,
               "PC": lambda ds: learning.PC().learn(ds).make_network(ds)}


def distinct_values_file(tmp_path, values):
    rows = [f"{value}\t{'xy'[i % 2]}" for value, count in zip(values, (2, 4, 6)) for i in range(count)]
    path = tmp_path / "values.txt"
    path.write_text("a\tb\n" + "\n".join(rows) + "\n")
    return str(path)


ID_CASES = [(learner, name, values, pattern_ids if learner == "PC" else ids)
            for learner in sorted(ID_LEARNERS) for name, values, ids, pattern_ids in DISTINCT_VALUES]


@pytest.mark.parametrize("learner, name, values, ids", ID_CASES, ids=[f"{c[0]}-{c[1]}" for c in ID_CASES])
def test_distinct_values_get_distinct_outcome_ids_and_keep_their_counts(tmp_path, learner, name, values, ids):
    ds = DataSet()
    ds.read_file(distinct_values_file(tmp_path, values))
    net = ID_LEARNERS[learner](ds)
    assert net.get_outcome_ids("a") == ids
    saved = tmp_path / "learned.xquv"
    net.write_file(str(saved))
    again = zuvozod.Network()
    again.read_file(str(saved))
    assert again.get_outcome_ids("a") == ids
    if learner != "PC":  # PC gives a structure without learned tables
        for model in (net, again):
            model.update_beliefs()
            assert model.get_node_value("a") == pytest.approx([1 / 6, 1 / 3, 1 / 2], abs=1e-12)


def chain_data(records=300, seed=1):
    """A -> B -> C, each copying its parent nine times in ten."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 2, records)
    b = np.where(rng.random(records) < 0.9, a, 1 - a)
    c = np.where(rng.random(records) < 0.9, b, 1 - b)
    ds = learning.DataSet()
    for v, column in enumerate((a, b, c)):
        ds.add_int_variable("ABC"[v])
        for r, value in enumerate(column.tolist()):
            if v == 0:
                ds.add_empty_record()
            ds.set_int(v, r, value)
    return ds


def learned_arcs(net):
    return {(net.get_node_id(p), net.get_node_id(h)) for h in net.get_all_nodes() for p in net.get_parents(h)}


def pc_arcs(pattern, ids):
    return {(ids[i], ids[j]) for i in range(len(ids)) for j in range(len(ids))
            if pattern.get_edge(i, j) == learning.Pattern.EdgeType.DIRECTED
            and pattern.get_edge(j, i) == learning.Pattern.EdgeType.NONE}


@pytest.mark.parametrize("extra", [False, True])
def test_knowledge_is_matched_by_name_without_match_data(extra):
    # Variables added as B, C, A: by position the tiers would fall on the wrong columns. A variable the
    # data set lacks is left out with its arc.
    ds = chain_data()
    bk = BkKnowledge()
    for name in (["Stranger"] if extra else []) + ["B", "C", "A"]:
        bk.add_variable(name)
    bk.set_tier("A", 2)
    bk.set_tier("B", 1)
    bk.set_tier("C", 0)
    if extra:
        bk.add_forbidden_arc("Stranger", "A")
    for learner in (BayesianSearch, GreedyThickThinning):
        for seed in (1, 2, 3):
            algorithm = learner()
            algorithm.set_bk_knowledge(bk)
            if learner is BayesianSearch:
                algorithm.set_rand_seed(seed)
            assert learned_arcs(algorithm.learn(ds)) == {("C", "B"), ("B", "A")}
    pc = learning.PC()
    pc.set_bk_knowledge(bk)
    assert pc_arcs(pc.learn(ds), "ABC") == {("C", "B"), ("B", "A")}
    assert bk.get_variable_count() == 3 + extra  # the learners matched a copy


def test_tier_0_survives_a_file_round_trip(tmp_path):
    ds = chain_data()
    bk = BkKnowledge()
    for name in "ABC":
        bk.add_variable(name)
    bk.set_tier("C", 0)
    bk.set_tier("A", 1)
    bk.set_tier("B", 1)
    path = str(tmp_path / "k.xml")
    bk.write_file(path)
    back = BkKnowledge()
    back.read_file(path)
    for seed in range(1, 6):
        bs = BayesianSearch()
        bs.set_rand_seed(seed)
        bs.set_bk_knowledge(back)
        assert not {arc for arc in learned_arcs(bs.learn(ds)) if arc[1] == "C"}, seed


@pytest.mark.parametrize("names, reason", [
    (["", "x"], "the name '' of variable 0 makes no node id"),
    (["3", "x3"], "the names '3' and 'x3' of variables 0 and 1 both make the node id 'x3'"),
    (["a_b", "a b"], "the names 'a_b' and 'a b' of variables 0 and 1 both make the node id 'a_b'"),
])
def test_learners_name_the_columns_that_make_no_node_ids(names, reason):
    ds = learning.DataSet()
    for name in names:
        ds.add_int_variable(name)
    for r in range(10):
        ds.add_empty_record()
        ds.set_int(0, r, r % 2)
        ds.set_int(1, r, (r // 2) % 2)
    for learner, context, label in [(BayesianSearch, "BayesianSearch.Learn", "Bayesian Search"),
                                    (GreedyThickThinning, "GreedyThickThinning.Learn", "Greedy Thick Thinning"),
                                    (learning.NaiveBayes, "NaiveBayes.Learn", "NaiveBayes"),
                                    (learning.TAN, "TAN.Learn", "TAN")]:
        algorithm = learner()
        if hasattr(algorithm, "set_class_variable_id"):
            algorithm.set_class_variable_id(names[1])
        raises(-2, f"TOLVA Error -2 in function {context}. {label}: {reason}", algorithm.learn, ds)


# ---- integer columns ----

def integer_dataset(ids, codes, value):
    """The records with each code k written as the integer value(k), without state names."""
    ds = DataSet()
    for v, name in enumerate(ids):
        ds.add_int_variable(name)
    for _ in range(codes.shape[1]):
        ds.add_empty_record()
    for v in range(len(ids)):
        for r, x in enumerate(codes[v].tolist()):
            ds.set_int(v, r, value(x))
    return ds


def structure_and_tables(net):
    return ({n: net.get_parent_ids(n) for n in net.get_all_node_ids()},
            {n: net.get_node_definition(n) for n in net.get_all_node_ids()})


def pc_result(ds):
    pattern = learning.PC().learn(ds)
    size = pattern.get_size()
    cells = [[int(pattern.get_edge(a, b)) for b in range(size)] for a in range(size)]
    net = pattern.make_network(ds)
    return cells, {n: net.get_parent_ids(n) for n in net.get_all_node_ids()}, \
        [net.get_outcome_count(n) for n in net.get_all_node_ids()]


def seeded(make):
    def learn(ds):
        algorithm = make()
        algorithm.set_rand_seed(5)
        if hasattr(algorithm, "set_iteration_count"):
            algorithm.set_iteration_count(2)
        return structure_and_tables(algorithm.learn(ds))
    return learn


def classifier(make):
    def learn(ds):
        algorithm = make()
        algorithm.set_class_variable_id("V0")
        if hasattr(algorithm, "set_rand_seed"):
            algorithm.set_rand_seed(5)
        return structure_and_tables(algorithm.learn(ds))
    return learn


SAME_ON_INTEGERS = {"PC": pc_result, "BayesianSearch": seeded(BayesianSearch),
                    "GreedyThickThinning": lambda ds: structure_and_tables(GreedyThickThinning().learn(ds)),
                    "NaiveBayes": classifier(learning.NaiveBayes), "TAN": classifier(learning.TAN)}
# Integers in the order of the state names (s0 < s1 < ...): the indices themselves, far apart, and
# below 0 (the missing marker -1 among them being no value of a column here).
INTEGER_FORMS = {"indices": lambda k: k, "far apart": lambda k: 1000 * k, "negative": lambda k: -1000 * (4 - k) - 7}


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("learner", sorted(SAME_ON_INTEGERS))
def test_each_learner_gives_the_same_result_on_integers_as_on_state_texts(learner, seed):
    ids, states, codes = random_problem(seed, variables=5, records=1200)
    expected = SAME_ON_INTEGERS[learner](to_dataset(ids, states, codes))
    for form, value in INTEGER_FORMS.items():
        assert SAME_ON_INTEGERS[learner](integer_dataset(ids, codes, value)) == expected, form


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_pc_network_learns_by_em_on_the_integers_it_came_from(seed):
    # EM reads a column without names as outcome indices: PC's network of integers 0 .. k - 1 has an
    # outcome per value, so EM learns on those very integers what it learns on the texts.
    ids, states, codes = random_problem(seed, variables=5, records=1200)
    learned = []
    for ds in (to_dataset(ids, states, codes), integer_dataset(ids, codes, lambda k: k)):
        net = learning.PC().learn(ds).make_network(ds)
        em = learning.EM()
        em.set_randomize_parameters(False)
        em.learn(ds, net, ds.match_network(net))
        learned.append(({n: net.get_parent_ids(n) for n in net.get_all_node_ids()},
                        {n: net.get_node_definition(n) for n in net.get_all_node_ids()}, em.get_last_score()))
    assert learned[1] == learned[0]
