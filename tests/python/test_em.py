import copy
import math
import random

import pytest

import zuvozod
from zuvozod import Network, NodeType
from zuvozod import learning

DataSet = learning.DataSet
DataMatch = learning.DataMatch
EM = learning.EM


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


def chain():
    """Rain -> Wet with outcomes no, yes."""
    net = Network()
    for name in ("Rain", "Wet"):
        net.add_node(NodeType.CPT, name)
        net.set_outcome_id(name, 0, "no")
        net.set_outcome_id(name, 1, "yes")
    net.add_arc("Rain", "Wet")
    net.set_node_definition("Rain", [0.5, 0.5])
    net.set_node_definition("Wet", [0.5, 0.5, 0.5, 0.5])
    return net


def records(ds, rows):
    for row in rows:
        ds.add_empty_record()
        r = ds.get_record_count() - 1
        for v, value in enumerate(row):
            if value is not None:
                ds.set_int(v, r, value)


def test_new_em_defaults_and_switches():
    em = EM()
    assert (em.get_eq_sample_size(), em.get_randomize_parameters(), em.get_uniformize_parameters()) == (0, True, False)
    assert (em.get_seed(), em.get_relevance(), em.get_auto_slices(), em.get_last_score()) == (0, False, True, 0.0)
    em.set_eq_sample_size(10)
    assert em.get_eq_sample_size() == 0
    em.set_randomize_parameters(False)
    em.set_eq_sample_size(10)
    assert em.get_eq_sample_size() == 10
    em.set_uniformize_parameters(True)
    assert (em.get_randomize_parameters(), em.get_uniformize_parameters(), em.get_eq_sample_size()) == (False, True, 1)
    em.set_randomize_parameters(True)
    assert (em.get_randomize_parameters(), em.get_uniformize_parameters(), em.get_eq_sample_size()) == (True, False, 1)
    em.set_randomize_parameters(False)
    em.set_uniformize_parameters(False)
    em.set_eq_sample_size(7)
    em.set_randomize_parameters(False)
    assert em.get_eq_sample_size() == 7
    for setter, getter in [("set_seed", "get_seed"), ("set_relevance", "get_relevance"),
                           ("set_auto_slices", "get_auto_slices")]:
        value = 5 if setter == "set_seed" else (getter == "get_relevance")
        getattr(em, setter)(value)
        assert getattr(em, getter)() == value


@pytest.mark.parametrize("randomize", [True, False])
def test_a_negative_equivalent_sample_size_is_refused_at_the_call(randomize):
    em = EM()
    em.set_randomize_parameters(randomize)
    em.set_eq_sample_size(0)
    before = em.get_eq_sample_size()
    raises(1, "TOLVA Error 1 in function EM.SetEqSampleSize. The equivalent sample size must not be negative",
           em.set_eq_sample_size, -1)
    assert em.get_eq_sample_size() == before


def test_copies_are_refused_but_the_copy_constructor_copies():
    em = EM()
    em.set_seed(3)
    raises(-1, "Copying this object is not allowed", copy.copy, em)
    raises(-1, "Copying this object is not allowed", copy.deepcopy, em)
    other = EM(em)
    assert other.get_seed() == 3


def test_match_network_recodes_and_returns_records():
    net = chain()
    ds = DataSet()
    ds.add_int_variable("Wet")
    ds.add_int_variable("Other")
    ds.add_int_variable("Rain")
    ds.set_state_names(0, ["yes", "no"])
    records(ds, [(0, 0, 1), (1, 0, 0)])
    matches = ds.match_network(net)
    assert [(m.column, m.node, m.slice) for m in matches] == [(0, 1, 0), (2, 0, 0)]
    assert ds.get_state_names(0) == ["no", "yes"]
    assert [ds.get_int(0, 0), ds.get_int(0, 1)] == [1, 0]


def test_match_network_failures():
    net = chain()
    ds = DataSet()
    ds.add_int_variable("Nothing")
    raises(-2, "TOLVA Error -2 in function DataSet.MatchNetwork. No matches found", ds.match_network, net)
    ds = DataSet()
    ds.add_int_variable("Rain")
    records(ds, [(0,), (2,)])
    raises(-4, "TOLVA Error -4 in function DataSet.MatchNetwork. Dataset column 'Rain' contains value '2' which "
           "doesn't map to any node outcome", ds.match_network, net)
    assert ds.get_int(0, 1) == 2


def sampled(n, seed, missing):
    rng = random.Random(seed)
    ds = DataSet()
    ds.add_int_variable("Rain")
    ds.add_int_variable("Wet")
    rows = []
    for _ in range(n):
        rain = 1 if rng.random() < 0.3 else 0
        wet = 1 if rng.random() < (0.9 if rain else 0.2) else 0
        rows.append((None if rng.random() < missing else rain, None if rng.random() < missing else wet))
    records(ds, rows)
    return ds


def test_learn_recovers_the_chain_and_keeps_the_score():
    net = chain()
    ds = sampled(4000, 1, 0.2)
    em = EM()
    em.set_seed(9)
    em.learn(ds, net, ds.match_network(net))
    rain = net.get_node_definition("Rain")
    wet = net.get_node_definition("Wet")
    assert rain[1] == pytest.approx(0.3, abs=0.03)
    assert wet[1] == pytest.approx(0.2, abs=0.03)
    assert wet[3] == pytest.approx(0.9, abs=0.03)
    score = em.get_last_score()
    assert score < 0
    # The same seed gives the same run.
    again = chain()
    em.learn(ds, again, ds.match_network(again))
    assert em.get_last_score() == score
    assert again.get_node_definition("Wet") == wet


@pytest.mark.parametrize("factors", [[0.5], [2.0 ** 600], [2.0 ** -600, 4.0], [3.0, 1e-300]])
def test_starting_rows_are_read_divided_by_their_sums(factors):
    """The expectation reads the tables as an update does: rows scaled by their own factors learn what
    the distributions learn, and score the same."""
    ds = sampled(500, 1, 0.3)
    learned = []
    for scale in (factors, [1.0]):
        net = chain()
        rows = {"Rain": [0.5, 0.5], "Wet": [0.3, 0.7, 0.6, 0.4]}
        for name, table in rows.items():
            net.set_node_definition(name, [x * scale[(i // 2) % len(scale)] for i, x in enumerate(table)])
        em = EM()
        em.set_randomize_parameters(False)
        em.learn(ds, net, ds.match_network(net))
        learned.append((net.get_node_definition("Rain") + net.get_node_definition("Wet"), em.get_last_score()))
    (got, score), (twin, twin_score) = learned
    assert got == pytest.approx(twin, rel=1e-9)
    assert score == pytest.approx(twin_score, rel=1e-9)


def test_fixed_nodes_by_handle_and_identifier_keep_their_tables():
    ds = sampled(500, 2, 0.1)
    for fixed in ([0], ["Rain"]):
        net = chain()
        em = EM()
        em.set_seed(1)
        em.learn(ds, net, ds.match_network(net), fixed)
        assert net.get_node_definition("Rain") == [0.5, 0.5]
        assert net.get_node_definition("Wet") != [0.5, 0.5, 0.5, 0.5]


@pytest.mark.parametrize("relevance", [True, False])
def test_an_entry_of_one_beside_a_leak_is_not_taken_for_a_certain_outcome(relevance):
    """R -> A -> C, A hidden, R and C fixed. Given R = 0, A's row (1e-17, 1.0) leaves A = 0 possible, and
    C = 0 weighs A = 1 by 1e-17 as well: the counts must weigh both outcomes of A, so that EM moves A's
    row at R = 0 to A = 0, which explains C = 0; given R = 1, C = 1 calls for A = 1."""
    net = Network()
    for name, table in (("R", [0.5, 0.5]), ("A", [1e-17, 1.0, 0.5, 0.5]), ("C", [1.0, 0.0, 1e-17, 1.0])):
        net.add_node(NodeType.CPT, name)
        if name != "R":
            net.add_arc("A" if name == "C" else "R", name)
        net.set_node_definition(name, table)
    ds = DataSet()
    for name in ("R", "A", "C"):
        ds.add_int_variable(name)
    records(ds, [(0, None, 0)] * 10 + [(1, None, 1)] * 10)
    em = EM()
    em.set_seed(1)
    em.set_relevance(relevance)
    em.learn(ds, net, ds.match_network(net), ["R", "C"])
    assert net.get_node_definition("A") == pytest.approx([1.0, 0.0, 0.0, 1.0], abs=1e-9)


def test_refused_learning_keeps_network_and_score():
    net = chain()
    ds = sampled(50, 3, 0.2)
    matches = ds.match_network(net)
    em = EM()
    em.set_seed(1)
    em.learn(ds, net, matches)
    score = em.get_last_score()
    tables = [net.get_node_definition(h) for h in (0, 1)]
    # Each failure lists what that run logged, not what earlier ones left in the network's log.
    raises(-3, "TOLVA Error -3 in function EM.Learn. EM: no matching between node and data were specified",
           em.learn, ds, net, [])
    raises(-2, "TOLVA Error -2 in function EM.Learn. EM: Invalid fixed node handle at index 1: 7 names no node of "
           "the network",
           em.learn, ds, net, matches, [0, 7])
    raises(-2, "TOLVA Error -2 in function EM.Learn. EM: invalid match at index 0: node 5 is no node of the network",
           em.learn, ds, net, [DataMatch(0, 5, 0)])
    assert em.get_last_score() == score
    assert [net.get_node_definition(h) for h in (0, 1)] == tables


# ---- Noisy-MAX nodes ----

def noisy_max(form):
    """A (three outcomes, strength order [2, 0, 1]) and B (two) parents of the noisy-MAX node Y
    (three outcomes) with a leak; `form` is Y's QUV_MAXDECOMP value or None."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_outcome("A", "State2")
    net.set_node_definition("A", [0.3, 0.4, 0.3])
    net.add_node(NodeType.CPT, "B")
    net.set_node_definition("B", [0.6, 0.4])
    net.add_node(NodeType.NOISY_MAX, "Y")
    net.add_outcome("Y", "State2")
    net.add_arc("A", "Y")
    net.add_arc("B", "Y")
    net.set_noisy_parent_strengths("Y", "A", [2, 0, 1])
    net.set_node_definition("Y", [0.5, 0.3, 0.2, 0.1, 0.6, 0.3, 0, 0, 1,
                                  0.3, 0.3, 0.4, 0, 0, 1,
                                  0.05, 0.1, 0.85])
    if form is not None:
        net.set_node_user_properties("Y", [zuvozod.UserProperty("QUV_MAXDECOMP", form)])
    return net


def draw(rng, weights):
    u, x = rng.random(), 0
    while x < len(weights) - 1 and u >= weights[x]:
        u -= weights[x]
        x += 1
    return x


def shape(net):
    return ([net.get_node_id(h) for h in net.get_all_nodes()],
            [net.get_parent_ids(h) for h in net.get_all_nodes()],
            net.get_noisy_parent_strengths("Y", 0), net.get_noisy_parent_strengths("Y", 1),
            [(p.name, p.value) for h in net.get_all_nodes() for p in net.get_node_user_properties(h)])


@pytest.mark.parametrize("form", [None, "LADDER", "INHIBITORS"])
def test_em_learns_noisy_max_nodes_in_either_form(form):
    truth = noisy_max(form)
    expanded = truth.get_noisy_expanded_definition("Y")
    prior_a, prior_b = truth.get_node_definition("A"), truth.get_node_definition("B")
    rng = random.Random(5)
    ds = DataSet()
    for name in ("A", "B", "Y"):
        ds.add_int_variable(name)
    rows = []
    for _ in range(20000):
        a, b = draw(rng, prior_a), draw(rng, prior_b)
        column = (a * 2 + b) * 3
        rows.append((a, b, draw(rng, expanded[column:column + 3])))
    records(ds, rows)

    net = noisy_max(form)
    before = shape(net)
    em = EM()
    em.set_seed(2)
    em.learn(ds, net, ds.match_network(net))
    learned = net.get_noisy_expanded_definition("Y")
    assert max(abs(x - y) for x, y in zip(learned, expanded)) < 0.03
    # Nodes, parents, strength orders and properties as before: no helper node, no QUV_NOLEARN.
    assert shape(net) == before
    assert net.get_node_type("Y") == 146
    assert math.isfinite(em.get_last_score())


# ---- Continuous data: linear-Gaussian equations ----

def continuous_data(n=3000, seed=4):
    rng = random.Random(seed)
    ds = DataSet()
    for name in ("a", "b", "y"):
        ds.add_float_variable(name)
    for _ in range(n):
        a, b = rng.uniform(-2, 4), rng.gauss(1, 2)
        ds.add_empty_record()
        r = ds.get_record_count() - 1
        for v, value in enumerate((a, b, 0.5 * a - 1.25 * b + rng.gauss(3, 0.2))):
            ds.set_float(v, r, value)
    return ds


def equation_network(y_text="y = a + b"):
    net = Network()
    for name in ("a", "b", "y"):
        net.add_node(NodeType.EQUATION, name)
    net.set_node_equation("y", y_text)
    return net


def numbers(text):
    import re
    return [float(t) for t in re.findall(r"-?[0-9][0-9.e+-]*", text)]


def test_continuous_em_fits_least_squares_like_numpy():
    np = pytest.importorskip("numpy")
    ds = continuous_data()
    net = equation_network()
    EM().learn(ds, net, ds.match_network(net))
    cells = np.array([[ds.get_float(v, r) for v in range(3)] for r in range(ds.get_record_count())],
                     dtype=np.float32).astype(np.float64)
    x = np.column_stack([np.ones(len(cells)), cells[:, 0], cells[:, 1]])
    beta, rss, _, _ = np.linalg.lstsq(x, cells[:, 2], rcond=None)
    sd = math.sqrt(rss[0] / (len(cells) - 1))
    text = net.get_node_equation("y")
    assert text.startswith("y=") and "*a-" in text and "*b+Normal(" in text
    b1, b2, b0, s = numbers(text[2:])
    assert [b1, b2, b0, s] == pytest.approx([beta[1], beta[2], beta[0], sd], abs=1e-4)
    assert [b1, b2, b0, s] == pytest.approx([0.5, -1.25, 3, 0.2], abs=0.05)
    for root in ("a", "b"):
        column = cells[:, "ab".index(root)]
        mean, dev = numbers(net.get_node_equation(root)[2:])
        assert mean == pytest.approx(column.mean(), abs=1e-9)
        assert dev == pytest.approx(column.std(ddof=1), abs=1e-9)
    # Written in full precision: a saved and reloaded network has the same equations.
    copy = Network()
    copy.read_string(net.write_string())
    assert copy.get_node_equation("y") == text


def test_continuous_em_keeps_fixed_nodes_and_refuses_bad_data():
    ds = continuous_data(n=50)
    net = equation_network()
    net.set_node_equation("a", "a = Normal(7, 1)")
    EM().learn(ds, net, ds.match_network(net), ["a"])
    assert net.get_node_equation("a") == "a=Normal(7,1)"
    assert net.get_node_equation("y") != "y=a+b"

    ds.set_missing(1, 10)
    before = net.get_node_equation("y")
    with pytest.raises(zuvozod.TOLVAException) as info:
        EM().learn(ds, net, ds.match_network(net))
    assert info.value.error_code == -4
    assert net.get_node_equation("y") == before


@pytest.mark.parametrize("rows", [
    [(1.0, 2.0, 3.0)],                                   # one record
    [(1.0, 2.0, 3.0), (2.0, 4.0, 5.0), (3.0, 6.0, 8.0)],  # b = 2a: collinear parents
    [(1.0, 5.0, 3.0), (2.0, 5.0, 5.0), (3.0, 5.0, 8.0)],  # b constant
])
def test_continuous_em_refuses_fits_it_cannot_make(rows):
    ds = DataSet()
    for name in ("a", "b", "y"):
        ds.add_float_variable(name)
    for row in rows:
        ds.add_empty_record()
        for v, value in enumerate(row):
            ds.set_float(v, ds.get_record_count() - 1, value)
    net = equation_network()
    with pytest.raises(zuvozod.TOLVAException) as info:
        EM().learn(ds, net, ds.match_network(net))
    assert info.value.error_code == -4
    assert [net.get_node_equation(n) for n in ("a", "b", "y")] == ["a=0", "b=0", "y=a+b"]


def matched_b():
    """B with the states s0 x 9, s1 x 1, matched to a network of A and B."""
    ds = learning.DataSet()
    ds.add_int_variable("B")
    ds.set_state_names(0, ["s0", "s1"])
    for r in range(10):
        ds.add_empty_record()
        ds.set_int(0, r, 0 if r < 9 else 1)
    net = Network()
    for node in "AB":
        net.add_node(NodeType.CPT, node)
        net.set_outcome_id(node, 0, "s0")
        net.set_outcome_id(node, 1, "s1")
    return ds, net, ds.match_network(net)


STALE = "TOLVA Error -2 in function EM.Learn. EM: invalid match at index 0: "
MOVED_OUTCOMES = ("the outcomes of node 'B' are now {now}, and the match was made for node 'B' with the outcomes "
                  "{then}, by whose indices the data's states are counted; match the data again")


@pytest.mark.parametrize("edit, reason", [
    (lambda net: net.insert_outcome("B", 0, "new"), MOVED_OUTCOMES.format(now="(new, s0, s1)", then="(s0, s1)")),
    (lambda net: (net.add_outcome("B", "s2"), net.delete_outcome("B", 0)),
     MOVED_OUTCOMES.format(now="(s1, s2)", then="(s0, s1)")),
    (lambda net: (net.delete_node("B"), net.add_node(NodeType.CPT, "C")),
     "node 1 is now 'C', and the match was made for node 'B' (deleted since); match the data again"),
])
def test_a_match_the_network_has_moved_from_is_refused(edit, reason):
    ds, net, matches = matched_b()
    edit(net)
    em = learning.EM()
    em.set_uniformize_parameters(True)
    raises(-2, STALE + reason, em.learn, ds, net, matches)
    raises(-2, STALE + reason, em.learn, ds, net, [learning.DataMatch(matches[0])])  # a copy carries it
    # A record built or changed in Python is taken as it is.
    rebuilt = learning.DataMatch(matches[0])
    rebuilt.node = 1
    em.learn(ds, net, [rebuilt])


def test_a_fixed_node_id_that_names_no_node_is_named():
    ds, net, matches = matched_b()
    raises(-3, "TOLVA Error Occured. Invalid node handle: -2. No node has the identifier 'Zed', given to "
               "EM.Learn as a fixed node", learning.EM().learn, ds, net, matches, ["Zed"])


# ---- counts too small for their reciprocal ----

def tiny_prior_problem(rng, prior):
    """A -> B -> C (2 or 3 outcomes each), P(A = first) = prior, A never observed, B and C sampled."""
    net = Network()
    sizes = [rng.choice((2, 3)) for _ in range(3)]
    for name, k in zip("ABC", sizes):
        net.add_node(NodeType.CPT, name)
        while net.get_outcome_count(name) < k:
            net.add_outcome(name, f"s{net.get_outcome_count(name)}")
    net.add_arc("A", "B")
    net.add_arc("B", "C")
    net.set_node_definition("A", [prior] + [(1 - prior) / (sizes[0] - 1)] * (sizes[0] - 1))
    for name, parent in (("B", "A"), ("C", "B")):
        rows = []
        for _ in range(net.get_outcome_count(parent)):
            w = [rng.uniform(0.2, 1.0) for _ in range(net.get_outcome_count(name))]
            rows.extend(x / sum(w) for x in w)
        net.set_node_definition(name, rows)
    ds = DataSet()
    for name in "ABC":
        ds.add_int_variable(name)
    records(ds, [[None, rng.randrange(sizes[1]), rng.randrange(sizes[2]) if rng.random() < 0.8 else None]
                 for _ in range(rng.randint(3, 12))])
    return net, ds


@pytest.mark.parametrize("seed", range(12))
def test_counts_below_the_smallest_normal_double_keep_their_proportions(seed):
    # Seeded generator: the columns of B whose parent A is at its tiny first outcome get expected counts
    # whose sum has no finite reciprocal. They keep their proportions, which do not depend on how tiny
    # the prior is: a prior of 1e-300 learns the same rows (to the digits subnormal counts hold).
    learned = {}
    for prior in (1e-300, 1e-310, 4e-318):
        net, ds = tiny_prior_problem(random.Random(seed), prior)
        em = EM()
        em.set_randomize_parameters(False)
        em.set_eq_sample_size(0)
        em.learn(ds, net, ds.match_network(net))
        learned[prior] = net.get_node_definition("B")
        k = net.get_outcome_count("B")
        for start in range(0, len(learned[prior]), k):
            assert math.fsum(learned[prior][start:start + k]) == pytest.approx(1.0), (prior, start)
    for prior in (1e-310, 4e-318):
        assert learned[prior] == pytest.approx(learned[1e-300], abs=1e-3 if prior < 1e-315 else 1e-6), prior


def test_tables_em_cannot_infer_on_are_refused_naming_the_row():
    net = chain()
    net.set_node_definition("Wet", [0.0, 0.0, 0.5, 0.5])
    ds = DataSet()
    for name in ("Rain", "Wet"):
        ds.add_int_variable(name)
    records(ds, [[None, 0], [None, 1]])
    em = EM()
    em.set_randomize_parameters(False)
    with pytest.raises(zuvozod.TOLVAException) as info:
        em.learn(ds, net, ds.match_network(net))
    text = str(info.value)
    assert text.startswith("TOLVA Error -4 in function EM.Learn. EM: the tables of this iteration cannot be "
                           "inferred on: "), text
    assert "node Wet" in text, text


# ---- expected family counts that cannot be taken ----

def test_helper_names_a_controlled_family_it_cannot_count():
    net = Network()
    for n in ("A", "B", "C"):
        net.add_node(NodeType.CPT, n)
    net.add_arc("A", "C")
    net.add_arc("B", "C")
    net.set_controlled_value("C", 0)
    raises(-43, "TOLVA Error -43 in function Network.DistributedHelperEM. EM: please run with relevance enabled. "
                "The family of node 'C' cannot be counted: its controlled value cuts it from its 2 parents, and no "
                "join tree then holds them together with it", net.distributed_helper_em)
    # With one parent the family's one unknown is counted alone.
    net.delete_arc("B", "C")
    assert net.distributed_helper_em() == [0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5, 0.0]


@pytest.mark.parametrize("kind, node", [(NodeType.DECISION, "D"), (NodeType.UTILITY, "U")])
def test_helper_refuses_an_influence_diagram_naming_its_node(kind, node):
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.add_node(kind, node)
    net.add_arc("X", node)
    what = "a decision node" if kind == NodeType.DECISION else "a utility node"
    raises(-51, f"TOLVA Error -51 in function Network.DistributedHelperEM. EM: node '{node}' is of unsupported type. "
                f"It is {what}: the expected family counts are those of a network of chance nodes, and an influence "
                "diagram has none", net.distributed_helper_em)


# ---- EM beside nodes whose rows are certain ----

def certain_row_problem(spec, names, rows):
    """A network of CPT nodes from (name, parents, table) triples and a data set of the given columns."""
    net = Network()
    for name, parents, table in spec:
        net.add_node(NodeType.TRUTH_TABLE if name == "T" else NodeType.CPT, name)
        for p in parents:
            net.add_arc(p, name)
        net.set_node_definition(name, table)
    ds = DataSet()
    for name in names:
        ds.add_int_variable(name)
    records(ds, rows)
    return net, ds


def certain_emission():
    """X -> E in every slice, X -> X of order 1, E certain of X's outcome; X_1 seen, E_1 missing."""
    net = Network()
    for name in ("X", "E"):
        net.add_node(NodeType.CPT, name)
        net.set_node_temporal_type(name, zuvozod.NodeTemporalType.PLATE)
    net.add_arc("X", "E")
    net.add_temporal_arc("X", "X", 1)
    net.set_node_temporal_definition("X", 1, [0.8, 0.2, 0.3, 0.7])
    net.set_node_definition("E", [1.0, 0.0, 0.0, 1.0])
    net.set_slice_count(2)
    ds = DataSet()
    for name in ("X", "X_1", "E", "E_1"):
        ds.add_int_variable(name)
    records(ds, [(0, 1, None, None), (None, 1, 1, None), (1, None, None, 1)])
    return net, ds


CERTAIN_ROWS = {
    # The fixed child's rows are all [1, 0]: P(B = 0) is a sum of 1s that rounds past 1.
    "fixed child": (lambda: certain_row_problem([("A", [], [0.5, 0.5]), ("B", ["A"], [1.0, 0.0, 1.0, 0.0])], "AB",
                                                [(None, 0), (0, 0)]), ["B"]),
    "fixed child of two parents": (
        lambda: certain_row_problem([("A", [], [0.5, 0.5]), ("C", [], [0.2, 0.8]), ("B", ["A", "C"], [1.0, 0.0] * 4)],
                                    "ACB", [(None, None, 0), (0, None, 0), (1, 1, None)]), ["B"]),
    "fixed certain root": (
        lambda: certain_row_problem([("R", [], [1.0, 0.0]), ("X", ["R"], [0.3, 0.7, 0.5, 0.5]),
                                     ("Y", ["X"], [0.9, 0.1, 0.2, 0.8])], "RXY",
                                    [(None, None, 1), (0, 1, None), (None, 0, 0)]), ["R"]),
    # N3 a function of N1 and N2, the truth table T of N3 (both fixed).
    "fixed function and truth table": (
        lambda: certain_row_problem([("N0", [], [0.87, 0.13]), ("N1", [], [0.64, 0.36]),
                                     ("N2", ["N0", "N1"], [0.72, 0.28, 0.11, 0.89, 0.33, 0.67, 0.44, 0.56]),
                                     ("N3", ["N1", "N2"], [0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0]),
                                     ("T", ["N3"], [0.0, 1.0, 0.0, 1.0])], ["N0", "N1", "N2", "N3", "T"],
                                    [[None, 1, None, 0, 1], [1, None, 1, None, 1], [1, None, None, 0, 1],
                                     [0, None, None, None, 1]]), ["N3", "T"]),
    # Learned from its own tables, E keeps certain rows through the run.
    "learned certain emission in every slice": (certain_emission, [], False),
    "fixed certain emission in every slice": (certain_emission, ["E"]),
}


def all_tables(net):
    out = []
    for h in net.get_all_nodes():
        out.append(net.get_node_definition(h))
        if net.get_node_temporal_type(h) == zuvozod.NodeTemporalType.PLATE:
            out.extend(net.get_node_temporal_definition(h, k) for k in net.get_temporal_orders(h))
    return out


@pytest.mark.parametrize("shape", sorted(CERTAIN_ROWS))
def test_em_learns_beside_nodes_whose_rows_are_certain(shape):
    # Seeded: from every random start (or from the network's own tables) EM learns, the fixed tables
    # stay as they were, and relevance on and off learn the same tables with the same score.
    make, fixed, *start = CERTAIN_ROWS[shape]
    randomize = start[0] if start else True
    for seed in range(1, 21 if randomize else 2):
        learned = []
        for relevance in (False, True):
            net, ds = make()
            kept = [net.get_node_definition(name) for name in fixed]
            em = EM()
            em.set_seed(seed)
            em.set_randomize_parameters(randomize)
            em.set_relevance(relevance)
            em.learn(ds, net, ds.match_network(net), fixed)
            assert [net.get_node_definition(name) for name in fixed] == kept
            learned.append((all_tables(net), em.get_last_score()))
        (tables_off, score_off), (tables_on, score_on) = learned
        assert math.isfinite(score_off) and score_off == pytest.approx(score_on, rel=1e-9), (seed, score_off, score_on)
        for off, on in zip(tables_off, tables_on):
            assert off == pytest.approx(on, abs=1e-9), seed


@pytest.mark.parametrize("start, rows, unreached", [
    # Iterating (a missing cell), the row keeps the values the run started from.
    ("own", [(0, 1), (0, None)], [0.2, 0.8]),
    ("uniform", [(0, 1), (0, None)], [0.5, 0.5]),
    # Counting (complete data), it becomes uniform, or keeps the network's own with a prior.
    ("own", [(0, 1), (0, 0)], [0.5, 0.5]),
    ("own, prior 2", [(0, 1), (0, 0)], [0.2, 0.8]),
])
def test_a_row_no_record_reaches(start, rows, unreached):
    net = chain()
    net.set_node_definition("Wet", [0.5, 0.5, 0.2, 0.8])
    ds = DataSet()
    for name in ("Rain", "Wet"):
        ds.add_int_variable(name)
    records(ds, rows)
    em = EM()
    em.set_randomize_parameters(False)
    if start == "uniform":
        em.set_uniformize_parameters(True)
    if start.endswith("prior 2"):
        em.set_eq_sample_size(2)
    em.learn(ds, net, ds.match_network(net))
    # Rain is always 0: Wet's row for Rain = 1 gets no count.
    assert net.get_node_definition("Wet")[2:] == pytest.approx(unreached)


@pytest.mark.parametrize("fixed, reason", [
    (["G0_0"], "EM: the probability of the evidence of record 1 cannot be computed: "),
    ([], "EM: inference cannot be performed. "),
])
def test_a_record_no_join_tree_can_hold_is_refused_naming_why(fixed, reason):
    # With a fixed node the record's probability is computed on its own first; its refusal reaches the
    # caller with the record and why, as the counts' refusal does.
    from test_network_inference import grid_network
    net = grid_network(32)
    net.clear_all_evidence()
    ds = DataSet()
    for name in net.get_all_node_ids():
        ds.add_int_variable(name)
    records(ds, [[None] * (ds.get_variable_count() - 1) + [0]])
    em = EM()
    em.set_seed(1)
    with pytest.raises(zuvozod.TOLVAException) as info:
        em.learn(ds, net, ds.match_network(net), fixed)
    assert zuvozod.TOLVAException.error_code == -42
    text = str(info.value)
    assert text.startswith("TOLVA Error -42 in function EM.Learn. " + reason), text
    assert "join tree" in text, text
