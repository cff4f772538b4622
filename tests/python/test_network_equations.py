"""Equation nodes: definition, forward simulation, the discretized road, state names and XML."""

import itertools
import math
import statistics

import pytest

import zuvozod as z

import equation_sequences

D = z.DiscretizationInterval


def equation(net, node_id, text=None):
    h = net.add_node(z.NodeType.EQUATION, node_id)
    if text is not None:
        net.set_node_equation(h, text)
    return h


def cpt(net, node_id, outcomes, table=None):
    h = net.add_node(z.NodeType.CPT, node_id)
    for k in range(2, len(outcomes)):
        net.add_outcome(h, outcomes[k])
    for k, name in enumerate(outcomes):
        net.set_outcome_id(h, k, name)
    if table is not None:
        net.set_node_definition(h, table)
    return h


def normal_cdf(x, mean, sd):
    return 0.5 * (1.0 + math.erf((x - mean) / (sd * math.sqrt(2.0))))


def test_equation_methods_and_refusals():
    net = z.Network()
    equation(net, "x")
    equation(net, "w")
    equation(net, "q")
    y = equation(net, "y", "y = x + w")
    assert net.get_node_type(y) == z.NodeType.EQUATION
    assert net.get_node_equation(y) == "y=x+w"
    net.set_node_equation(y, "y = x + q")
    assert net.get_parent_ids(y) == ["x", "q"]
    with pytest.raises(z.TOLVAException) as e:
        net.set_node_equation(y, "y = x + nosuch")
    assert e.value.error_code == -2
    assert str(e.value).endswith("Invalid equation, error at position 8: Unknown node identifier: 'nosuch'")
    assert net.get_node_equation(y) == "y=x+q"

    assert net.get_node_equation_bounds(y) == [-1.0, 1.0]
    net.set_node_equation_bounds(y, 2.0, 1.0)  # refused silently
    assert net.get_node_equation_bounds(y) == [-1.0, 1.0]
    for lo, hi in [(float("nan"), 1.0), (-5.0, float("nan")), (float("nan"), float("nan"))]:
        net.set_node_equation_bounds(y, lo, hi)  # a bound that is no number: refused the same way
        assert net.get_node_equation_bounds(y) == [-1.0, 1.0]
    net.set_node_equation_discretization(y, [D("lo", -0.25), D("", 0.5), D("hi", 1.0)])
    assert [(i.id, i.boundary) for i in net.get_node_equation_discretization(y)] == [
        ("lo", -0.25), ("", 0.5), ("hi", 1.0)]
    net.set_node_equation_bounds(y, 0.0, 3.0)  # would put the first boundary below: refused silently
    assert net.get_node_equation_bounds(y) == [-1.0, 1.0]
    net.set_node_equation_bounds(y, -2.0, 3.0)
    assert [i.boundary for i in net.get_node_equation_discretization(y)] == [-0.25, 0.5, 3.0]
    with pytest.raises(z.TOLVAException) as e:
        net.set_node_equation_discretization(y, [D("a", 0), D("a", 1)])
    assert e.value.error_code == -32
    with pytest.raises(z.TOLVAException) as e:
        net.set_node_equation_uniform_discretization(y, 1)
    assert e.value.error_code == -19

    k = equation(net, "k", "k = 2.5*4")
    assert net.is_node_equation_constant(k) and net.is_node_equation_deterministic(k)
    assert net.get_node_equation_constant(k) == 10.0
    assert not net.is_node_equation_deterministic(equation(net, "r", "r = Normal(0, 1)"))
    with pytest.raises(z.TOLVAException) as e:
        net.get_node_equation_constant(y)
    assert e.value.error_code == -51
    c = cpt(net, "c", ["a", "b"])
    with pytest.raises(z.TOLVAException) as e:
        net.get_node_equation(c)
    assert e.value.error_code == -1


def test_forward_simulation_draws_each_node_from_its_equation():
    net = z.Network()
    x = equation(net, "x", "x = Normal(2, 0.5)")
    y = equation(net, "y", "y = 3*x - 1")
    net.set_node_equation_bounds(x, -10, 10)
    net.set_node_equation_bounds(y, -40, 40)
    net.set_rand_seed(17)
    net.set_sample_count(20000)
    net.update_beliefs()
    assert not net.is_value_discretized(y)
    xs = net.get_node_value(x)
    ys = net.get_node_value(y)
    assert len(ys) == 20000
    assert ys == [3 * a - 1 for a in xs]
    mean, sd, lo, hi = net.get_node_sample_stats(y)
    assert mean == pytest.approx(statistics.fmean(ys), rel=1e-12)
    assert sd == pytest.approx(statistics.stdev(ys), rel=1e-9)
    assert (lo, hi) == (min(ys), max(ys))
    assert net.get_node_mean(y) == mean and net.get_node_std_dev(y) == sd
    for t in (0.0, 1.5, 2.0, 2.5, 4.0):
        below = sum(1 for v in xs if v < t) / len(xs)
        assert below == pytest.approx(normal_cdf(t, 2, 0.5), abs=0.012)
    net.update_beliefs()
    assert net.get_node_value(y) == ys


def test_deterministic_network_is_fixed_without_sampling():
    net = z.Network()
    a = equation(net, "a", "a = 3")
    b = equation(net, "b", "b = 2*a + 1")
    net.update_beliefs()
    assert net.get_node_value(b) == [7.0]
    assert net.get_node_sample_stats(b) == [7.0, 0.0, 7.0, 7.0]
    net.set_cont_evidence(a, 5)
    net.update_beliefs()
    assert net.get_node_value(b) == [11.0]


@pytest.mark.parametrize("relevance", [True, False])
@pytest.mark.parametrize("below", ["equation", "intervals"])
def test_evidence_that_cannot_happen_is_refused_on_the_simulated_road(relevance, below):
    # A's evidence is entered, then its table makes it impossible (or, with relevance off, it is
    # entered at an outcome of prior 0): the update refuses as it does without the equation node. A
    # child with intervals is read in the interval of a fixed equation parent's value.
    net = z.Network()
    a = cpt(net, "A", ["a0", "a1"], [0.5, 0.5])
    c = equation(net, "c", "c = A + 1")
    net.set_relevance_enabled(relevance)
    if below == "intervals":
        net.set_node_equation_bounds(c, 0.5, 2.5)
        net.set_node_equation_discretization(c, [D("low", 1.5), D("high", 2.5)])
        k = cpt(net, "K", ["k0", "k1"])
        net.add_arc(c, k)
        net.set_node_definition(k, [0.5, 0.5, 0.5, 0.5])
        net.set_intervals(k, [0.0, 1.0, 2.0], False)
        net.set_evidence(a, 0)
        net.set_evidence(k, 1)
        net.update_beliefs()
        net.set_node_definition(k, [1.0, 0.0, 0.0, 1.0])  # c = 1 lies low, where K = k1 cannot be
    elif relevance:
        net.set_evidence(a, 0)
        net.set_node_definition(a, [0.0, 1.0])
    else:
        net.set_node_definition(a, [0.0, 1.0])
        net.set_evidence(a, 0)
    with pytest.raises(z.TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43
    node = "K" if below == "intervals" else "A"
    assert str(info.value).endswith("All potential entries are zeros for node " + node)
    if below == "equation":
        # A control is an intervention: its table does not refuse it.
        net.clear_evidence(a)
        net.set_controlled_value(a, 0)
        net.update_beliefs()
        assert net.get_node_value(c) == [1.0]


def _road(evidence_on_y=None, a_state=None):
    net = z.Network()
    pa, pb = [0.2, 0.3, 0.5], [0.6, 0.1, 0.3]
    pc = [[0.9, 0.1], [0.4, 0.6], [0.2, 0.8]]
    a = cpt(net, "A", ["a0", "a1", "a2"], pa)
    b = cpt(net, "B", ["b0", "b1", "b2"], pb)
    y = equation(net, "y", "y = A + B")
    net.set_node_equation_bounds(y, -0.5, 4.5)
    net.set_node_equation_discretization(y, [D("low", 1.5), D("mid", 2.5), D("high", 4.5)])
    c = cpt(net, "C", ["no", "yes"])
    net.add_arc(y, c)
    net.set_node_definition(c, [p for row in pc for p in row])
    return net, (a, b, y, c), (pa, pb, pc)


def _interval(s):
    return 0 if s < 1.5 else (1 if s < 2.5 else 2)


@pytest.mark.parametrize("case", ["child", "continuous", "continuous_and_a"])
def test_discretized_road_equals_enumeration(case):
    net, (a, b, y, c), (pa, pb, pc) = _road()
    y_value, a_state = None, None
    if case == "child":
        net.set_evidence(c, 1)
    else:
        y_value = 2.0
        net.set_cont_evidence(y, y_value)
        net.set_evidence(c, 1)
        if case == "continuous_and_a":
            a_state = 1
            net.set_evidence(a, a_state)
    net.update_beliefs()
    post_a, post_b, post_y = [0.0] * 3, [0.0] * 3, [0.0] * 3
    for i, j in itertools.product(range(3), range(3)):
        if a_state is not None and i != a_state:
            continue
        k = _interval(i + j)
        if y_value is not None and k != _interval(y_value):
            continue
        w = pa[i] * pb[j] * pc[k][1]
        post_a[i] += w
        post_b[j] += w
        post_y[k] += w
    total = sum(post_a)
    for h, expected in ((a, post_a), (b, post_b), (y, post_y)):
        assert net.get_node_value(h) == pytest.approx([p / total for p in expected], abs=1e-9)
    assert net.get_node_value(c) == pytest.approx([0.0, 1.0], abs=1e-9)
    assert net.is_value_discretized(y)
    edges = [-0.5, 1.5, 2.5, 4.5]
    p = net.get_node_value(y)
    mean = sum(p[k] * (edges[k] + edges[k + 1]) / 2 for k in range(3))
    second = sum(p[k] * (edges[k] ** 2 + edges[k] * edges[k + 1] + edges[k + 1] ** 2) / 3 for k in range(3))
    assert net.get_node_mean(y) == pytest.approx(mean, abs=1e-12)
    assert net.get_node_std_dev(y) == pytest.approx(math.sqrt(second - mean * mean), abs=1e-9)


def test_changing_parent_evidence_recomputes_the_table():
    net, (a, b, y, c), _ = _road()
    net.set_evidence(c, 1)
    results = []
    for state in range(3):
        net.set_evidence(a, state)
        net.update_beliefs()
        results.append(net.get_node_value(y))
    pb = [0.6, 0.1, 0.3]
    pc1 = [0.1, 0.6, 0.8]
    for state, got in enumerate(results):
        w = [0.0] * 3
        for j in range(3):
            w[_interval(state + j)] += pb[j] * pc1[_interval(state + j)]
        assert got == pytest.approx([x / sum(w) for x in w], abs=1e-9)


def test_conversion_to_a_table_keeps_the_interval_labels():
    net, (a, b, y, c), _ = _road()
    net.set_node_type(y, z.NodeType.CPT)
    assert net.get_outcome_ids(y) == ["low", "mid", "high"]
    expected = []
    for i, j in itertools.product(range(3), range(3)):
        row = [0.0] * 3
        row[_interval(i + j)] = 1.0
        expected += row
    assert net.get_node_definition(y) == expected
    assert net.get_intervals(y) == [-0.5, 1.5, 2.5, 4.5]


def test_sampled_tables_give_the_analytic_posterior():
    net = z.Network()
    net.set_rand_seed(5)
    net.set_discretization_sample_count(200000)
    x = equation(net, "x", "x = Normal(0.3, 1)")
    net.set_node_equation_bounds(x, -2, 2)
    net.set_node_equation_discretization(x, [D("", -0.5), D("", 0.5), D("", 2)])
    y = equation(net, "y", "y = 2*x")
    net.set_node_equation_bounds(y, -4, 4)
    net.set_node_equation_discretization(y, [D("", 0), D("", 4)])
    pc = [[0.7, 0.3], [0.5, 0.5], [0.1, 0.9]]
    c = cpt(net, "c", ["f", "t"])
    net.add_arc(x, c)
    net.set_node_definition(c, [p for row in pc for p in row])
    net.set_cont_evidence(y, 1.0)
    net.set_evidence(c, 1)
    net.update_beliefs()
    edges = [-2, -0.5, 0.5, 2]
    prior = [normal_cdf(edges[k + 1], 0.3, 1) - normal_cdf(edges[k], 0.3, 1) for k in range(3)]
    y_positive = [0.0, 0.5, 1.0]  # x uniform inside its interval, y = 2x >= 0
    w = [prior[k] * y_positive[k] * pc[k][1] for k in range(3)]
    assert net.get_node_value(x) == pytest.approx([v / sum(w) for v in w], abs=0.01)


@pytest.mark.parametrize("reject", [False, True])
def test_no_valid_samples_are_reported(reject):
    net = z.Network()
    x = equation(net, "x", "x = Normal(-10, 1)")
    net.set_node_equation_bounds(x, -20, 20)
    y = equation(net, "y", "y = Sqrt(x)")
    net.set_rand_seed(2)
    net.set_sample_count(100)
    net.set_outlier_rejection_enabled(reject)
    with pytest.raises(z.TOLVAException) as e:
        net.update_beliefs()
    assert e.value.error_code == -5
    text = str(e.value)
    assert "No valid samples were generated for node y" in text
    assert (". First invalid sample generated with the following inputs: x=" in text) == reject
    assert net.get_node_sample_stats(x)[0] == pytest.approx(-10, abs=0.5)


@pytest.mark.parametrize("text,observed,expected", [
    ('y = If(s = "high", 1, 0)', 1, 1.0),
    ('y = If(s = "high", 1, 0)', 0, 0.0),
    ('y = Switch(s, "low", 5, "high", 7)', 1, 7.0),
])
def test_state_names_of_observed_parents(text, observed, expected):
    net = z.Network()
    s = cpt(net, "s", ["low", "high"])
    y = equation(net, "y", text)
    net.set_evidence(s, observed)
    net.update_beliefs()
    assert net.get_node_value(y) == [expected]


def test_state_names_on_the_discretized_road():
    net = z.Network()
    s = cpt(net, "s", ["low", "high"], [0.25, 0.75])
    y = equation(net, "y", 'y = If(s = "high", 1, 0)')
    net.set_node_equation_discretization(y, [D("zero", 0.5), D("one", 1.0)])
    c = cpt(net, "c", ["f", "t"])
    net.add_arc(y, c)
    net.set_node_definition(c, [0.5, 0.5, 0.5, 0.5])
    net.set_evidence(c, 0)
    net.update_beliefs()
    assert net.get_node_value(y) == pytest.approx([0.25, 0.75], abs=1e-12)
    with pytest.raises(z.TOLVAException) as e:
        net.set_node_equation(y, 'y = If(s = "medium", 1, 0)')
    assert str(e.value).endswith("Invalid text literal: 'medium'")


def test_xml_round_trip_is_exact_and_reproducible():
    net = z.Network()
    x = equation(net, "x", "x = Normal(0.1 + 0.2, 1/3)")
    net.set_node_equation_bounds(x, -0.1 - 0.2, 1e300)
    net.set_node_equation_discretization(x, [D("", 0.1 + 0.2), D("mid", 2 / 3), D("", 1e300)])
    y = equation(net, "y", "y = x*x")
    s = cpt(net, "s", ["a", "b"])
    net.add_arc(y, s)
    net.set_rand_seed(9)
    text = net.write_string()
    assert '<equation id="y">' in text and "lower=" not in text.split('<equation id="y">')[1].split("</equation>")[0]
    copy = z.Network()
    copy.read_string(text)
    assert copy.write_string() == text
    assert copy.get_node_equation_bounds("x") == [-0.1 - 0.2, 1e300]
    assert [(i.id, i.boundary) for i in copy.get_node_equation_discretization("x")] == [
        ("", 0.1 + 0.2), ("mid", 2 / 3), ("", 1e300)]
    assert copy.get_node_equation("x") == net.get_node_equation(x)
    assert copy.get_parent_ids("s") == ["y"]
    for n in (net, copy):
        n.clear_all_evidence()
    net.update_beliefs()
    copy.update_beliefs()
    assert copy.get_node_value("y") == net.get_node_value(y)


def test_a_long_flat_equation_works_and_only_nesting_is_limited():
    # 100,000 terms in one chain: set, printed, saved, read back, copied and evaluated in source order
    # (a plain left-to-right loop, not Python's compensated sum, gives the expected rounding).
    n = 100_000
    net = z.Network()
    equation(net, "a", "a = 0.1")
    equation(net, "b", "b = 0.2")
    names = ["a" if i % 3 else "b" for i in range(n)]
    text = "y=" + "+".join(names)
    y = equation(net, "y", text)
    expected = 0.0
    for name in names:
        expected += 0.1 if name == "a" else 0.2
    assert net.get_node_equation(y) == text
    net.update_beliefs()
    assert net.get_node_value(y) == [expected]
    copy = z.Network()
    copy.read_string(net.write_string())
    assert copy.get_node_equation("y") == text
    copy.update_beliefs()
    assert copy.get_node_value("y") == [expected]
    del copy, net

    net = z.Network()
    x = equation(net, "x", "x = 1")
    for deep in ("(" * 5000 + "x" + ")" * 5000, "Sqrt(" * 5000 + "x" + ")" * 5000, "-" * 5000 + "x"):
        with pytest.raises(z.TOLVAException) as e:
            equation(net, "d", "d = " + deep)
        assert "nested too deeply" in str(e.value)
        net.delete_node("d")


# ---- Evidence edits on equation nodes, the inputs of the discretized tables, named outcomes ----

ALGORITHMS = [z.BayesianAlgorithmType(k) for k in range(13)]


def _fork(algorithm=z.BayesianAlgorithmType.LAURITZEN):
    """X -> Y, X -> W over the discretized road (Y is observed), four intervals each."""
    net = z.Network()
    net.set_rand_seed(11)
    net.set_bayesian_algorithm(algorithm)
    for n, text in (("X", "X = Normal(0, 3)"), ("Y", "Y = X + Normal(0, 1)"), ("W", "W = 2*X")):
        equation(net, n, text)
        net.set_node_equation_bounds(n, -12.0, 12.0)
        net.set_node_equation_uniform_discretization(n, 4)
    return net


def _fresh(net, evidence):
    other = z.Network()
    other.read_string(net.write_string())
    other.set_bayesian_algorithm(net.get_bayesian_algorithm())
    for n, x in evidence.items():
        other.set_cont_evidence(n, x)
    other.update_beliefs()
    return other


@pytest.mark.parametrize("algorithm", ALGORITHMS, ids=lambda a: str(int(a)))
@pytest.mark.parametrize("edits", [("set",), ("set", "change"), ("set", "clear"), ("set", "clear", "set")])
def test_evidence_entered_on_an_equation_node_after_an_update_is_its_value(algorithm, edits):
    net = _fork(algorithm)
    net.set_cont_evidence("Y", 1.0)
    net.update_beliefs()
    evidence = {"Y": 1.0}
    for edit in edits:
        if edit == "clear":
            net.clear_evidence("W")
            del evidence["W"]
        else:
            evidence["W"] = -7.0 if edit == "set" else 9.5
            net.set_cont_evidence("W", evidence["W"])
            # Observed and valid before any update: the observed interval, not the last posterior.
            assert net.is_value_valid("W")
            hot = [0.0] * 4
            hot[0 if evidence["W"] < -6 else 3] = 1.0
            assert net.get_node_value("W") == hot
    net.update_beliefs()
    fresh = _fresh(net, evidence)
    assert net.is_value_valid("W") and fresh.is_value_valid("W")
    if "W" in evidence:
        assert net.get_node_value("W") == fresh.get_node_value("W")
        assert net.get_node_mean("W") == pytest.approx(fresh.get_node_mean("W"), abs=1e-12)
    elif algorithm in (z.BayesianAlgorithmType.LAURITZEN, z.BayesianAlgorithmType.PEARL):
        assert net.get_node_value("W") == pytest.approx(fresh.get_node_value("W"), abs=1e-12)


def test_evidence_on_an_equation_node_without_intervals_is_the_number_until_an_update():
    net = z.Network()
    equation(net, "X", "X = Normal(0, 1)")
    equation(net, "W", "W = 2*X")
    net.update_beliefs()
    net.set_cont_evidence("W", 0.25)
    assert net.is_value_valid("W")
    assert net.get_node_sample_stats("W")[:2] == [0.25, 0.0]


def _table_inputs():
    """(name, edit) pairs: each edit changes one input of Y's discretized table."""
    def functions(net):
        net.set_ext_functions(["F(x) = x + 5"])

    def seed(net):
        net.set_rand_seed(12345)

    def parent_kind(net):
        net.set_node_type("D", z.NodeType.NOISY_MAX)
        net.set_node_type("D", z.NodeType.EQUATION)

    def equation_text(net):
        net.set_node_equation("Y", "Y = F(X) + D - 1 + Normal(0, 1)")

    def intervals(net):
        net.set_node_equation_discretization("X", [D("", -1.0), D("", 1.0), D("", 4.0)])

    return [("functions", functions), ("seed", seed), ("parent kind", parent_kind),
            ("equation", equation_text), ("intervals", intervals)]


def _with_functions():
    net = z.Network()
    net.set_rand_seed(3)
    net.set_ext_functions(["F(x) = x"])
    equation(net, "X", "X = Normal(0, 1)")
    net.set_node_equation_bounds("X", -4.0, 4.0)
    net.set_node_equation_uniform_discretization("X", 4)
    cpt(net, "D", ["lo", "hi"], [0.3, 0.7])
    equation(net, "Y", "Y = F(X) + D + Normal(0, 1)")
    net.set_node_equation_bounds("Y", -8.0, 8.0)
    net.set_node_equation_uniform_discretization("Y", 8)
    net.add_node(z.NodeType.CPT, "C")
    net.add_arc("Y", "C")
    net.set_node_definition("C", [0.9, 0.1, 0.8, 0.2, 0.6, 0.4, 0.5, 0.5, 0.5, 0.5, 0.4, 0.6, 0.2, 0.8, 0.1, 0.9])
    net.set_evidence("C", 1)
    return net


@pytest.mark.parametrize("name,edit", _table_inputs(), ids=[n for n, _ in _table_inputs()])
def test_every_input_of_a_discretized_table_draws_it_again(name, edit):
    net = _with_functions()
    net.update_beliefs()
    before = net.get_node_value("Y")
    edit(net)
    net.update_beliefs()
    fresh = _fresh(net, {})
    fresh.set_evidence("C", 1)
    fresh.update_beliefs()
    assert net.get_node_value("Y") == fresh.get_node_value("Y")
    if name != "seed":
        assert net.get_node_value("Y") != pytest.approx(before, abs=0.01)
    # A copy and a conversion to a table read the same table.
    assert z.Network(net).get_node_value("Y") == fresh.get_node_value("Y")
    copy = z.Network(net)
    copy.set_node_type("Y", z.NodeType.CPT)
    fresh.set_node_type("Y", z.NodeType.CPT)
    assert copy.get_node_definition("Y") == fresh.get_node_definition("Y")


def _literal_network():
    net = z.Network()
    cpt(net, "D", ["low", "high"], [0.25, 0.75])
    equation(net, "Y", 'Y = If(D = "high", 20, 0) + Switch(D, "low", 1, "high", 2, 0)')
    net.set_node_equation_bounds("Y", -1.0, 30.0)
    net.set_node_equation_discretization("Y", [D("", 5.0), D("", 30.0)])
    # Y's table is drawn by sampling: a fixed seed keeps its mean within the tolerance on every run.
    net.set_rand_seed(3)
    return net


def test_a_renamed_outcome_takes_the_text_literals_naming_it_along():
    net = _literal_network()
    net.update_beliefs()
    assert net.get_node_mean("Y") == pytest.approx(0.25 * 1 + 0.75 * 22, abs=0.2)
    net.set_outcome_id("D", "high", "top")
    assert net.get_node_equation("Y") == 'Y=If(D="top",20,0)+Switch(D,"low",1,"top",2,0)'
    net.set_outcome_id("D", 0, "bottom")
    assert net.get_node_equation("Y") == 'Y=If(D="top",20,0)+Switch(D,"bottom",1,"top",2,0)'
    net.update_beliefs()
    assert net.get_node_mean("Y") == pytest.approx(0.25 * 1 + 0.75 * 22, abs=0.2)
    back = z.Network()
    back.read_string(net.write_string())
    back.set_rand_seed(3)
    back.update_beliefs()
    assert back.get_node_mean("Y") == pytest.approx(0.25 * 1 + 0.75 * 22, abs=0.2)


@pytest.mark.parametrize("edit,text", [
    (lambda net: net.delete_outcome("D", "high"),
     "Outcome 'high' of node 'D' cannot be deleted: the equation of node 'Y' names it"),
    (lambda net: net.set_node_type("D", z.NodeType.EQUATION),
     "Node 'D' cannot become an EQUATION node: the equation of node 'Y' names its outcome 'high'"),
])
def test_an_outcome_a_text_literal_names_is_not_taken_away(edit, text):
    net = _literal_network()
    net.add_outcome("D", "extra")
    net.set_node_definition("D", [0.25, 0.7, 0.05])
    text_before = net.write_string()
    with pytest.raises(z.TOLVAException) as e:
        edit(net)
    assert e.value.error_code == -2
    assert str(e.value).endswith(text)
    assert net.write_string() == text_before
    # An outcome no literal names goes as before, and so does the kind of a node no literal names.
    net.delete_outcome("D", "extra")
    assert net.get_outcome_ids("D") == ["low", "high"]
    net.set_node_type("D", z.NodeType.NOISY_MAX)
    assert net.get_outcome_ids("D") == ["low", "high"]
    back = z.Network()
    back.read_string(net.write_string())
    assert back.get_node_equation("Y") == net.get_node_equation("Y")


@pytest.mark.parametrize("kind", [z.NodeType.CPT, z.NodeType.NOISY_MAX, z.NodeType.TRUTH_TABLE])
@pytest.mark.parametrize("value,interval", [(-7.0, 0), (2.5, 2), (11.9, 3)])
def test_a_number_observed_on_an_equation_node_survives_a_change_of_kind(kind, value, interval):
    net = _fork()
    net.set_cont_evidence("W", value)
    net.set_node_type("W", kind)
    assert net.get_evidence("W") == interval
    assert net.get_cont_evidence("W") == value
    if kind == z.NodeType.CPT:  # a truth table of W = 2 * X may make the interval impossible
        net.update_beliefs()
        assert net.get_node_value("W") == [1.0 if k == interval else 0.0 for k in range(4)]
    # Outside the intervals there is no outcome to carry it: it goes.
    net = _fork()
    net.set_node_equation_bounds("W", -12.0, 12.0)
    net.set_cont_evidence("W", 50.0)
    net.set_node_type("W", kind)
    assert not net.is_evidence("W")


@pytest.mark.parametrize("seed", range(40))
def test_seeded_equation_edit_sequences_hold_only_what_a_fresh_network_computes(seed):
    for net, log in equation_sequences.sequence(seed):
        if log[-1][0][0] != "update" or log[-1][1] is not None:
            continue
        assert equation_sequences.mismatches(net) == [], log
        assert equation_sequences.literals_resolve(net) is not None, log
