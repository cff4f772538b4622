"""Dynamic networks: temporal structure, evidence per slice, unrolling, temporal belief updating and P(e),
checked against numpy forward-backward and enumeration of the unrolled joint."""

import itertools
import math

import numpy as np
import pytest

import zuvozod as z

PLATE = z.NodeTemporalType.PLATE


def cpt(net, node_id, outcomes, parents=(), table=None, temporal=None):
    h = net.add_node(z.NodeType.CPT, node_id)
    for k in range(2, outcomes):
        net.add_outcome(h, "s%d" % k)
    if temporal is not None:
        net.set_node_temporal_type(h, temporal)
    for p in parents:
        net.add_arc(p, h)
    if table is not None:
        net.set_node_definition(h, list(np.asarray(table, dtype=float).ravel()))
    return h


def hmm(prior, transition, emission, observations):
    """A plate X with a self arc of order 1 and a plate E child of X, one observation per slice."""
    net = z.Network()
    n, m = len(prior), emission.shape[1]
    x = cpt(net, "X", n, table=prior, temporal=PLATE)
    e = cpt(net, "E", m, parents=[x], table=emission, temporal=PLATE)
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, list(transition.ravel()))
    net.set_slice_count(len(observations))
    for s, o in enumerate(observations):
        net.set_temporal_evidence(e, s, int(o))
    return net, x, e


def forward_backward(prior, transition, emission, observations):
    """Smoothed posteriors (slices x states) and log P(e), with per-slice scaling."""
    T = len(observations)
    alpha = np.zeros((T, len(prior)))
    scale = np.zeros(T)
    a = prior * emission[:, observations[0]]
    scale[0] = a.sum()
    alpha[0] = a / scale[0]
    for t in range(1, T):
        a = (alpha[t - 1] @ transition) * emission[:, observations[t]]
        scale[t] = a.sum()
        alpha[t] = a / scale[t]
    beta = np.ones(len(prior))
    posterior = np.zeros_like(alpha)
    posterior[T - 1] = alpha[T - 1]
    for t in range(T - 2, -1, -1):
        beta = transition @ (emission[:, observations[t + 1]] * beta) / scale[t + 1]
        p = alpha[t] * beta
        posterior[t] = p / p.sum()
    return posterior, np.log(scale).sum()


def random_rows(rng, rows, cols):
    t = rng.uniform(0.05, 1.0, size=(rows, cols))
    return t / t.sum(axis=1, keepdims=True)


def test_hmm_of_the_fixtures():
    net, x, e = hmm(np.array([0.6, 0.4]), np.array([[0.7, 0.3], [0.4, 0.6]]),
                    np.array([[0.9, 0.1], [0.2, 0.8]]), [0, 1, 0])
    net.update_beliefs()
    rows = np.array(net.get_node_value(x)).reshape(3, 2)
    assert rows[:, 0] == pytest.approx([0.810521, 0.259708, 0.792344], abs=5e-7)
    assert net.prob_evidence() == pytest.approx(0.10893, abs=5e-6)


@pytest.mark.parametrize("seed", range(6))
def test_forty_slice_hmms_match_forward_backward(seed):
    rng = np.random.default_rng(seed)
    n, m = 2 + seed % 3, 2 + (seed + 1) % 3
    prior = random_rows(rng, 1, n)[0]
    transition, emission = random_rows(rng, n, n), random_rows(rng, n, m)
    observations = rng.integers(0, m, size=40)
    net, x, e = hmm(prior, transition, emission, observations)
    # Point values make per-slice means and deviations available.
    net.set_point_values(x, [float(k) for k in range(n)])
    net.update_beliefs()
    posterior, log_pe = forward_backward(prior, transition, emission, observations)
    rows = np.array(net.get_node_value(x)).reshape(40, n)
    assert np.abs(rows - posterior).max() < 1e-10
    assert math.log(net.prob_evidence()) == pytest.approx(log_pe, abs=1e-10)
    values = np.arange(n, dtype=float)
    means = posterior @ values
    deviations = np.sqrt(np.maximum(posterior @ values**2 - means**2, 0.0))
    assert np.abs(np.array(net.get_node_temporal_mean(x)) - means).max() < 1e-10
    assert np.abs(np.array(net.get_node_temporal_std_dev(x)) - deviations).max() < 1e-9


def enumerate_unrolled(spec, slices, evidence, likelihoods):
    """Brute force over the unrolled joint of a two-node dynamic network.

    spec: outcome counts, own tables and temporal tables of A (parent) and B (child of A in the same slice),
    with A -> A of order 1 and A -> B of order 2."""
    na, nb = spec["na"], spec["nb"]
    variables = [("A", s) for s in range(slices)] + [("B", s) for s in range(slices)]
    sizes = [na] * slices + [nb] * slices
    marg = {v: np.zeros(k) for v, k in zip(variables, sizes)}
    total = 0.0
    for states in itertools.product(*[range(k) for k in sizes]):
        a, b = states[:slices], states[slices:]
        p = 1.0
        for s in range(slices):
            p *= spec["a0"][a[s]] if s == 0 else spec["a1"][a[s - 1], a[s]]
            if s < 2:
                p *= spec["b0"][a[s], b[s]]
            else:
                p *= spec["b2"][a[s], a[s - 2], b[s]]
            for name, st in (("A", a[s]), ("B", b[s])):
                if (name, s) in evidence and evidence[(name, s)] != st:
                    p = 0.0
                if (name, s) in likelihoods:
                    lk = likelihoods[(name, s)]
                    p *= lk[st] / sum(lk)
        total += p
        for v, st in zip(variables, states):
            marg[v][st] += p
    return {v: marg[v] / total for v in variables}, total


@pytest.mark.parametrize("seed", range(8))
def test_random_dynamic_networks_match_enumeration(seed):
    rng = np.random.default_rng(100 + seed)
    na, nb = 2 + seed % 2, 2 + (seed // 2) % 2
    spec = {"na": na, "nb": nb, "a0": random_rows(rng, 1, na)[0], "a1": random_rows(rng, na, na),
            "b0": random_rows(rng, na, nb), "b2": random_rows(rng, na * na, nb).reshape(na, na, nb)}
    slices = 1 + seed % 4
    net = z.Network()
    a = cpt(net, "A", na, table=spec["a0"], temporal=PLATE)
    b = cpt(net, "B", nb, parents=[a], table=spec["b0"], temporal=PLATE)
    net.add_temporal_arc(a, a, 1)
    net.add_temporal_arc("A", "B", 2)
    assert net.get_temporal_orders(b) == [2]
    assert [(t.handle, t.order) for t in net.get_temporal_children(a)] == [(a, 1), (b, 2)]
    assert [(t.id, t.order) for t in net.get_unrolled_parents(b)] == [("A", 0), ("A", 2)]
    net.set_node_temporal_definition(a, 1, list(spec["a1"].ravel()))
    net.set_node_temporal_definition(b, 2, list(spec["b2"].ravel()))
    net.set_slice_count(slices)
    evidence, likelihoods = {}, {}
    for s in range(slices):
        for name, h, k in (("A", a, na), ("B", b, nb)):
            r = rng.uniform()
            if r < 0.3:
                evidence[(name, s)] = int(rng.integers(0, k))
                net.set_temporal_evidence(h, s, evidence[(name, s)])
            elif r < 0.45:
                likelihoods[(name, s)] = list(rng.uniform(0.1, 1.0, size=k))
                net.set_temporal_virtual_evidence(h, s, likelihoods[(name, s)])
    marg, pe = enumerate_unrolled(spec, slices, evidence, likelihoods)
    net.update_beliefs()
    for name, h, k in (("A", a, na), ("B", b, nb)):
        rows = np.array(net.get_node_value(h)).reshape(slices, k)
        for s in range(slices):
            assert np.abs(rows[s] - marg[(name, s)]).max() < 1e-10
    # Every slice keeps its likelihoods divided by their sum, as slice 0 does, and P(e) weighs them so.
    for (name, s), lk in likelihoods.items():
        assert net.get_temporal_virtual_evidence(name, s) == pytest.approx([v / sum(lk) for v in lk], rel=1e-15)
    assert net.prob_evidence() == pytest.approx(pe, rel=1e-10, abs=1e-14)


# A -> B with B in the plate and B controlled at 1 in slice 0: unrolling keeps the intervention, so A keeps
# its prior unless a later slice of B is observed, and P(e) is that of the later observation alone.
@pytest.mark.parametrize("later, pe, a0", [(None, 1.0, 0.3), (0, 0.3 * 0.9 + 0.7 * 0.2, 0.3 * 0.9 / 0.41),
                                           (1, 0.3 * 0.1 + 0.7 * 0.8, 0.3 * 0.1 / 0.59)])
def test_a_controlled_plate_node_stays_an_intervention_when_unrolled(later, pe, a0):
    net = z.Network()
    a = cpt(net, "A", 2, table=[0.3, 0.7])
    b = cpt(net, "B", 2, parents=[a], table=[[0.9, 0.1], [0.2, 0.8]], temporal=PLATE)
    net.set_slice_count(3)
    net.set_controlled_value(b, 1)
    if later is not None:
        net.set_temporal_evidence(b, 2, later)
    assert net.prob_evidence() == pytest.approx(pe, abs=1e-15)
    net.update_beliefs()
    assert net.get_node_value(a) == pytest.approx([a0, 1.0 - a0], abs=1e-15)
    assert net.get_node_value(b)[:2] == [0.0, 1.0]


def test_unroll_result():
    net, x, e = hmm(np.array([0.6, 0.4]), np.array([[0.7, 0.3], [0.4, 0.6]]),
                    np.array([[0.9, 0.1], [0.2, 0.8]]), [0, 1, 0])
    before = net.write_string()
    result = net.unroll()
    u = result.unrolled
    assert len(result.mapping) == 6 and result.mapping[:2] == [x, e]
    assert [u.get_node_id(h) for h in result.mapping[2:]] == ["X_1", "E_1", "X_2", "E_2"]
    assert u.get_slice_count() == 0
    assert all(u.get_node_temporal_type(h) == z.NodeTemporalType.CONTEMPORAL for h in u.get_all_nodes())
    assert u.get_evidence(result.mapping[3]) == 1
    assert net.write_string() == before
    u.update_beliefs()
    net.update_beliefs()
    rows = np.array(net.get_node_value(x)).reshape(3, 2)
    for s in range(3):
        assert u.get_node_value(result.mapping[2 * s]) == pytest.approx(list(rows[s]), abs=1e-14)


def test_new_network_and_refusals():
    net = z.Network()
    assert net.get_slice_count() == 0
    assert net.get_max_temporal_order() == 0
    assert net.get_temporal_plate_position() == [20, 20, 600, 300]
    assert net.get_temporal_plate_widths() == [120, 120]
    with pytest.raises(z.TOLVAException) as err:
        net.unroll()
    assert err.value.error_code == -2 and "Network.Unroll" in str(err.value)
    c = cpt(net, "C", 2)
    with pytest.raises(z.TOLVAException) as err:
        net.is_temporal_evidence(c, 0)
    assert "which is set to 0" in str(err.value)
    with pytest.raises(z.TOLVAException) as err:
        net.get_temporal_orders(c)
    assert err.value.error_code == -2 and "Network.GetTemporalOrders" in str(err.value)
    assert net.get_slice_count() == 10
    assert net.get_max_temporal_order() == -1
    assert net.get_max_node_temporal_order(c) == -2
    with pytest.raises(z.TOLVAException) as err:
        net.set_slice_count(0)
    assert err.value.error_code == -4 and net.get_slice_count() == 10
    with pytest.raises(ValueError, match="Only plate nodes have temporal definitions"):
        net.set_node_temporal_definition(c, 1, [0.5, 0.5])
    with pytest.raises(z.TOLVAException) as err:
        net.get_node_slice_sample_counts(c)
    assert err.value.error_code == -4 and "Node 'C' is not a plate node" in str(err.value)
    with pytest.raises(z.TOLVAException) as err:
        net.set_temporal_plate_position([1, 2, 3])
    assert err.value.error_code == 1
    net.set_temporal_plate_position(10, 20, 101, 51)
    assert net.get_temporal_plate_position() == [10, 20, 101, 51]
    net.set_temporal_plate_widths(80, 90)
    assert net.get_temporal_plate_position() == [10, 20, 101, 51]
    assert net.get_temporal_plate_widths() == [80, 90]


def test_temporal_arcs_and_evidence_refusals():
    net = z.Network()
    x = cpt(net, "X", 3, temporal=PLATE)
    c = cpt(net, "C", 2)
    net.add_temporal_arc(x, x, 1)
    with pytest.raises(z.TOLVAException) as err:
        net.add_temporal_arc(x, x, 1)
    assert err.value.error_code == -2
    with pytest.raises(z.TOLVAException):
        net.add_temporal_arc(c, x, 1)
    with pytest.raises(z.TOLVAException):
        net.add_temporal_arc(x, 99, 1)
    with pytest.raises(z.TOLVAException) as err:
        net.get_temporal_parents(x, 0)
    assert err.value.error_code == -2
    assert all(t.order == 1 for t in net.get_temporal_parents(x, 1))
    # Later slices are checked as slice 0 is; nothing is stored on refusal.
    for bad in (3, -1):
        with pytest.raises(z.TOLVAException) as err:
            net.set_temporal_evidence(x, 2, bad)
        assert err.value.error_code == -2
    with pytest.raises(z.TOLVAException):
        net.set_temporal_virtual_evidence(x, 2, [0.5, 0.5])
    assert not net.is_temporal_evidence(x, 2) and not net.has_temporal_evidence(x)
    with pytest.raises(z.TOLVAException) as err:
        net.clear_temporal_evidence(x, 1)
    assert err.value.error_code == -4
    net.set_temporal_evidence(x, 2, "s2")
    assert net.get_temporal_evidence_id(x, 2) == "s2"
    with pytest.raises(z.TOLVAException) as err:
        net.get_temporal_virtual_evidence(x, 2)
    assert err.value.error_code == -2
    # Stored slice evidence follows the outcomes as slice-0 evidence does.
    net.set_temporal_virtual_evidence(x, 3, [0.2, 0.3, 0.5])
    net.insert_outcome(x, 0, "first")
    assert net.get_temporal_evidence(x, 2) == 3
    assert net.get_temporal_virtual_evidence(x, 3) == [0.0, 0.2, 0.3, 0.5]
    net.delete_outcome(x, 3)
    assert not net.is_temporal_evidence(x, 2)
    # Divided by their sum again, as slice 0's are when an outcome goes.
    assert net.get_temporal_virtual_evidence(x, 3) == [0.0, 0.4, 0.6]
    net.set_slice_count(3)
    assert not net.is_temporal_virtual_evidence(x, 2)


# Evidence a kind's value cannot hold, refused by a later slice as by slice 0. (kind, setter, values)
SLICE_EVIDENCE_REFUSALS = [
    (z.NodeType.UTILITY, "set_temporal_virtual_evidence", [0.5]),
    (z.NodeType.MAU, "set_temporal_virtual_evidence", [0.5]),
    (z.NodeType.DECISION, "set_temporal_virtual_evidence", [0.5, 0.5]),
]


@pytest.mark.parametrize("kind, setter, values", SLICE_EVIDENCE_REFUSALS)
def test_a_later_slice_refuses_what_slice_0_refuses_with_the_same_code_and_reason(kind, setter, values):
    net = z.Network()
    net.set_node_temporal_type(net.add_node(kind, "N"), PLATE)
    net.set_slice_count(3)
    refusals = []
    for s in (0, 2):
        with pytest.raises(z.TOLVAException) as err:
            getattr(net, setter)("N", s, values)
        refusals.append((err.value.error_code, str(err.value)))
    assert refusals[0] == refusals[1]
    assert not net.has_temporal_evidence("N")


# A refused temporal arc says why. (parent, child, order, code, reason)
TEMPORAL_ARC_REFUSALS = [
    ("X", "X", 1, -2, "the arc exists already"),
    ("C", "X", 1, -2, "node 'C' is not in the temporal plate"),
    ("X", "X", 0, -2, "the order must be 1 or more"),
    ("X", "X", -3, -2, "the order must be 1 or more"),
    ("U", "X", 1, -51, "no arc may lead from a node of kind UTILITY to one of kind CPT"),
    ("X", "D", 2, -51, "a node of kind DECISION takes no temporal parents"),
    ("X", "M", 1, -51, "no arc may lead from a node of kind CPT to one of kind MAU"),
]


@pytest.mark.parametrize("parent, child, order, code, reason", TEMPORAL_ARC_REFUSALS,
                         ids=[c[4] for c in TEMPORAL_ARC_REFUSALS])
def test_a_refused_temporal_arc_says_why(parent, child, order, code, reason):
    net = z.Network()
    cpt(net, "X", 2, temporal=PLATE)
    cpt(net, "C", 2)
    for node_id, kind in (("D", z.NodeType.DECISION), ("U", z.NodeType.UTILITY), ("M", z.NodeType.MAU)):
        net.add_node(kind, node_id)
        net.set_node_temporal_type(node_id, PLATE)
    net.add_temporal_arc("X", "X", 1)
    before = net.write_string()
    with pytest.raises(z.TOLVAException) as err:
        net.add_temporal_arc(parent, child, order)
    assert err.value.error_code == code
    assert str(err.value) == (f"TOLVA Error {code} in function Network.AddTemporalArc. \n"
                              f"Temporal arc from '{parent}' to '{child}' of order {order}: {reason}")
    assert net.write_string() == before


def test_an_order_no_slice_index_reaches_is_refused():
    # An arc of order k acts from slice k on; slice indices stay below 2**31 - 1.
    net = z.Network()
    x = cpt(net, "X", 2, temporal=PLATE)
    y = cpt(net, "Y", 2, temporal=PLATE)
    for parent, child in ((x, x), (x, y)):
        with pytest.raises(z.TOLVAException) as err:
            net.add_temporal_arc(parent, child, 2**31 - 1)
        assert (str(err.value), err.value.error_code) == (
            "TOLVA Error -2 in function Network.AddTemporalArc. \nTemporal arc from '%s' to '%s' of order 2147483647: "
            "the order must be below 2147483647" % (net.get_node_id(parent), net.get_node_id(child)), -2)
    assert net.get_temporal_orders(x) == [] and net.get_temporal_orders(y) == []
    net.add_temporal_arc(x, y, 2**31 - 2)
    assert net.get_temporal_orders(y) == [2**31 - 2]


def equation(net, node_id, text=None, temporal=PLATE):
    h = net.add_node(z.NodeType.EQUATION, node_id)
    if temporal is not None:
        net.set_node_temporal_type(h, temporal)
    if text is not None:
        net.set_node_equation(h, text)
    return h


def test_temporal_equations_give_their_values_per_slice():
    net = z.Network()
    x = equation(net, "x")
    net.set_node_temporal_equations(x, ["x{0} = 10", "x{t} = 0.9 * x{t-1}"])
    assert net.get_node_temporal_equations(x) == ["x{0}=10", "x{t}=0.9*x{t-1}"]
    assert net.get_temporal_orders(x) == [1]
    assert [(t.id, t.order) for t in net.get_temporal_parents(x, 1)] == [("x", 1)]
    net.set_slice_count(5)
    net.update_beliefs()
    assert net.get_node_temporal_mean(x) == pytest.approx([10 * 0.9**s for s in range(5)], rel=1e-12)
    assert net.get_node_slice_sample_counts(x) == [1] * 5
    # Orders 0 and 2 only: slice 1 takes the own equation shifted to slice 1.
    y = equation(net, "y")
    net.set_node_temporal_equations(y, ["y{0} = 1", "y{1} = 2", "y{t} = y{t-1} + y{t-2}"])
    net.update_beliefs()
    assert net.get_node_temporal_mean(y) == pytest.approx([1, 2, 3, 5, 8])


@pytest.mark.parametrize("texts, index, position, message", [
    (["x{1} = 5", "x{t} = 1"], 0, 0, "0 expected as subscript expression"),
    (["x{0} = x{t-1}", "x{t} = 1"], 0, 7, "x{t-1}: Constant subscript expression expected"),
    (["x{0} = 1", "x{t} = y{t+1}"], 1, 7, "y{t+1}: Subscript expression cannot contain time delta greater than 0"),
    (["x{0} = 1", "x{t} = term{t}"], 1, 7, "term{t}: Subscript expressions are not allowed for non-plate nodes"),
    (["x{0} = 1", "x{t} = term"], 1, 7, "term: Terminal nodes cannot be referenced in temporal equations"),
    (["x{0} = anc", "x{t} = anc + x{t-1}"], 1, 7, "anc: Anchor nodes can only be referenced in the first equation"),
    (["x{0} = 1", "x{t} = y"], 1, 7, "y: Subscript expressions are required for plate nodes"),
    (["x{0} = 1", "x{t} = 5"], 1, 0, "Duplicate equation of order 0"),
    (["x{0} = 1", "x{t} = x{t-2}", "x{t} = x{t-1}"], 2, 0, "Invalid equation order 1, expected value greater than 2"),
    (["x = y{0} + 1"], 0, 4, "Subscripts are not allowed in single equation for a plate node"),
])
def test_temporal_equation_refusals(texts, index, position, message):
    net = z.Network()
    x = equation(net, "x")
    equation(net, "y")
    equation(net, "term", temporal=z.NodeTemporalType.TERMINAL)
    equation(net, "anc", temporal=z.NodeTemporalType.ANCHOR)
    before = net.get_node_equation(x)
    with pytest.raises(z.TOLVAException) as err:
        net.set_node_temporal_equations(x, texts)
    assert err.value.error_code == -2
    assert str(err.value).endswith(
        "Invalid equation at index %d, error at position %d: %s" % (index, position, message))
    assert net.get_node_equation(x) == before
    assert net.get_node_temporal_equations(x) == [before]


def test_temporal_equation_lists_that_are_accepted():
    net = z.Network()
    x = equation(net, "x")
    y = equation(net, "y")
    c = equation(net, "c", temporal=None)
    net.set_node_temporal_equations(x, ["x = c + 1"])
    assert net.get_node_equation(x) == "x=c+1" and net.get_node_temporal_equations(x) == ["x=c+1"]
    # A reference to a current parent: accepted although the arc check refuses a second arc.
    net.set_node_temporal_equations(x, ["x{0} = 1", "x{t} = x{t-1} + c + y{t}"])
    assert sorted(net.get_parent_ids(x)) == ["c", "y"]
    assert net.get_node_temporal_equations(x)[0] == "x{0}=1"
    with pytest.raises(z.TOLVAException) as err:
        net.set_node_temporal_equations(c, ["c = 1"])
    assert err.value.error_code == -4 and "Node 'c' is not a plate node" in str(err.value)
    with pytest.raises(z.TOLVAException) as err:
        net.set_node_temporal_equations(x, [])
    assert err.value.error_code == -51


def test_temporal_arcs_into_equation_nodes():
    net = z.Network()
    y = equation(net, "y")
    w = equation(net, "w")
    x = equation(net, "x", "x = y")
    net.add_temporal_arc(y, x, 1)
    assert net.get_node_temporal_equations(x) == ["x{0}=y{0}", "x{t+1}=y{t}"]
    net.add_temporal_arc(w, x, 1)
    assert net.get_node_temporal_equations(x) == ["x{0}=y{0}", "x{t+1}=y{t}+w{t}"]
    assert net.temporal_arc_exists(w, x, 1) and not net.temporal_arc_exists(w, x, 2)
    assert [(t.id, t.order) for t in net.get_temporal_children(w)] == [("x", 1)]
    assert [(t.id, t.order) for t in net.get_unrolled_parents(x)] == [("y", 0), ("y", 1), ("w", 1)]
    net.delete_temporal_arc(w, x, 1)
    net.delete_temporal_arc(y, x, 1)
    assert net.get_node_temporal_equations(x) == ["x=y"]
    # An equation left naming nothing at its order when a node it names is deleted would read back as
    # one of a lower order: it goes.
    net.set_node_temporal_equations(x, ["x{0} = 1", "x{t} = x{t-1}", "x{t} = w{t-2}"])
    net.delete_node(w)
    assert net.get_node_temporal_equations(x) == ["x{0}=1", "x{t}=x{t-1}"]
    again = z.Network()
    again.read_string(net.write_string())
    assert again.get_node_temporal_equations("x") == ["x{0}=1", "x{t}=x{t-1}"]


def random_dbn_for_files(rng):
    net = z.Network()
    anchor = cpt(net, "A", 2, table=[0.3, 0.7], temporal=z.NodeTemporalType.ANCHOR)
    c = cpt(net, "C", 3, table=random_rows(rng, 1, 3)[0])
    x = cpt(net, "X", 3, parents=[anchor, c], table=random_rows(rng, 6, 3), temporal=PLATE)
    y = cpt(net, "Y", 2, parents=[x], table=random_rows(rng, 3, 2), temporal=PLATE)
    d = net.add_node(z.NodeType.TRUTH_TABLE, "D")
    net.set_node_temporal_type(d, PLATE)
    net.add_arc(y, d)
    t = cpt(net, "T", 2, parents=[y], table=random_rows(rng, 2, 2), temporal=z.NodeTemporalType.TERMINAL)
    q = equation(net, "q")
    net.set_node_temporal_equations(q, ["q{0} = 0.5", "q{t} = 0.25 * q{t-1} + 1"])
    net.add_temporal_arc(x, x, 1)
    net.add_temporal_arc(y, x, 2)
    net.add_temporal_arc(x, y, 1)
    net.add_temporal_arc(d, d, 1)
    for h, k in ((x, 1), (x, 2), (y, 1)):
        size = len(net.get_node_temporal_definition(h, k))
        rows = random_rows(rng, size // net.get_outcome_count(h), net.get_outcome_count(h))
        net.set_node_temporal_definition(h, k, list(rows.ravel()))
    net.set_node_temporal_definition(d, 1, [0, 1, 0, 1, 1, 0, 0, 1])
    net.set_slice_count(7)
    return net, (x, y, d, t)


def test_files_keep_the_dynamic_section():
    net, (x, y, d, t) = random_dbn_for_files(np.random.default_rng(5))
    net.set_temporal_plate_position(15, 25, 501, 301)
    net.set_temporal_plate_widths(90, 70)
    text = net.write_string()
    assert '<dynamic numslices="7">' in text
    again = z.Network()
    again.read_string(text)
    assert again.write_string() == text
    assert again.get_temporal_plate_position() == [15, 25, 501, 301]
    assert again.get_temporal_plate_widths() == [90, 70]
    for h, k in ((x, 1), (x, 2), (y, 1), (d, 1)):
        assert again.get_node_temporal_definition(h, k) == net.get_node_temporal_definition(h, k)
    assert again.get_node_temporal_equations("q") == net.get_node_temporal_equations("q")
    net.set_temporal_evidence(y, 3, 1)
    again.set_temporal_evidence(y, 3, 1)
    net.update_beliefs()
    again.update_beliefs()
    for h in (x, y, d, t):
        assert again.get_node_value(h) == net.get_node_value(h)


@pytest.mark.parametrize("element, message", [
    ('<cpt id="C" order="1"><parents>C</parents><probabilities>0.5 0.5 0.5 0.5</probabilities></cpt>',
     "Node is not part of temporal plate: 'C'"),
    ('<cpt id="X" order="0"><parents>X</parents><probabilities>0.5 0.5 0.5 0.5</probabilities></cpt>',
     "Invalid temporal order: 0, positive value expected"),
    ('<cpt id="Nobody" order="1"><parents>X</parents><probabilities>0.5 0.5</probabilities></cpt>',
     "Invalid node identifier: 'Nobody'"),
    ('<equation id="X"><definition order="1">X{t}=X{t-1}</definition></equation>',
     "Invalid temporal defintion type"),
    # No slice index reaches this order.
    ('<cpt id="X" order="2147483647"><parents>X</parents><probabilities>0.5 0.5 0.5 0.5</probabilities></cpt>',
     "AddTemporalArc failed"),
])
def test_dynamic_section_refusals(element, message):
    net = z.Network()
    x = cpt(net, "X", 2, table=[0.5, 0.5], temporal=PLATE)
    cpt(net, "C", 2, table=[0.5, 0.5])
    net.add_temporal_arc(x, x, 1)
    text = net.write_string()
    start = text.index("<dynamic")
    end = text.index("</dynamic>") + len("</dynamic>")
    broken = text[:start] + '<dynamic numslices="3">' + element + "</dynamic>" + text[end:]
    with pytest.raises(z.TOLVAException) as err:
        z.Network().read_string(broken)
    assert message in str(err.value)


def test_cases_and_parameters_cover_every_slice():
    net, (x, y, d, t) = random_dbn_for_files(np.random.default_rng(9))
    net.set_temporal_evidence(y, 0, 1)
    net.set_temporal_evidence(y, 4, 0)
    net.set_temporal_virtual_evidence(x, 2, [0.2, 0.3, 0.5])
    index = net.add_case("sequence")
    net.save_network_to_case(index)
    text = net.write_string()
    net.clear_all_evidence()
    assert not net.has_temporal_evidence(y)
    again = z.Network()
    again.read_string(text)
    for n in (net, again):
        n.apply_case_to_network(index)
        assert n.get_temporal_evidence(y, 4) == 0 and n.get_temporal_evidence(y, 0) == 1
        assert n.get_temporal_virtual_evidence(x, 2) == pytest.approx([0.2, 0.3, 0.5])


# ---- What later slices hold after a change of kind or of intervals ----

ENTERED = {
    "outcome": lambda net, s: net.set_temporal_evidence("E", s, 1),
    "likelihoods": lambda net, s: net.set_temporal_virtual_evidence("E", s, [0.3, 0.9]),
    "number": lambda net, s: net.set_temporal_cont_evidence("E", s, 1.5),
}


def observed_plate(entered):
    """X -> E in the plate, X -> X of order 1, three slices; E's outcomes the intervals 0..1 and 1..2, and
    E observed the same way in every slice."""
    net = z.Network()
    x = cpt(net, "X", 2, table=[0.6, 0.4], temporal=PLATE)
    cpt(net, "E", 2, parents=[x], table=[0.9, 0.1, 0.2, 0.8], temporal=PLATE)
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, [0.7, 0.3, 0.4, 0.6])
    net.set_intervals("E", [0.0, 1.0, 2.0], False)
    net.set_slice_count(3)
    for s in range(3):
        ENTERED[entered](net, s)
    return net


def held(net, node, slices):
    """What each of the slices holds of the node's evidence."""
    out = []
    for s in slices:
        if net.is_temporal_virtual_evidence(node, s):
            out.append(("likelihoods", net.get_temporal_virtual_evidence(node, s)))
        elif net.is_temporal_cont_evidence(node, s):
            out.append(("number", net.get_temporal_cont_evidence(node, s)))
        elif net.is_temporal_evidence(node, s):
            out.append(("outcome", net.get_temporal_evidence(node, s)))
        else:
            out.append(None)
    return out


def beliefs_or_refusal(net):
    try:
        net.update_beliefs()
    except z.TOLVAException as refused:
        return refused.error_code
    return net.get_node_value("X")


T = z.NodeType


@pytest.mark.parametrize("entered", list(ENTERED))
@pytest.mark.parametrize("kind", [T.UTILITY, T.MAU, T.EQUATION, T.DECISION, T.TRUTH_TABLE, T.NOISY_MAX])
def test_every_slice_keeps_what_a_network_read_afresh_keeps_after_a_kind_change(kind, entered):
    """A utility takes no evidence, an equation numbers only, a decision no likelihoods: what the new kind
    cannot hold goes from the later slices, as from a network read afresh with the same evidence entered,
    and the update answers as that network does (it refused every time for the evidence a utility kept).
    A case keeps what is left. (Slice 0 is the value's own evidence: an outcome entered afresh on an
    equation is taken as a number there.)"""
    net = observed_plate(entered)
    net.set_node_type("E", kind)
    fresh = z.Network()
    fresh.read_string(net.write_string())
    for s in range(3):
        try:
            ENTERED[entered](fresh, s)
        except z.TOLVAException:
            pass
    kept = held(net, "E", (1, 2))
    assert kept == held(fresh, "E", (1, 2))
    got, want = beliefs_or_refusal(net), beliefs_or_refusal(fresh)
    if kind == T.EQUATION:  # sampled: both answer, or both refuse alike
        assert not isinstance(got, int) and not isinstance(want, int)
    else:
        assert got == pytest.approx(want, abs=1e-12)
    index = net.add_case("kept")
    net.save_network_to_case(index)
    net.clear_all_evidence()
    net.apply_case_to_network(index)
    assert held(net, "E", (1, 2)) == kept


def test_a_number_a_later_slice_holds_selects_its_interval_when_an_equation_becomes_a_table_again():
    net = observed_plate("number")
    net.set_node_type("E", T.EQUATION)
    net.set_node_type("E", T.CPT)
    assert held(net, "E", (1, 2)) == [("number", 1.5)] * 2
    assert not isinstance(beliefs_or_refusal(net), int)


@pytest.mark.parametrize("edit, after", [
    (lambda net: net.remove_intervals("E"), ("outcome", 1)),
    (lambda net: net.set_intervals("E", [0.0, 0.5, 2.0], False), ("number", 1.5)),
    (lambda net: net.set_intervals("E", [0.0, 1.0, 1.2], False), None),
])
def test_a_number_observed_in_later_slices_follows_the_intervals_as_slice_0_does(edit, after):
    """A number selects its interval again, goes when no interval holds it, and stays as the outcome it
    selected when the node has no intervals any more: in every slice alike, and the update answers."""
    net = observed_plate("number")
    edit(net)
    assert held(net, "E", range(3)) == [after] * 3
    assert not isinstance(beliefs_or_refusal(net), int)


def all_values_or_refusal(net):
    """The update's refusal code, or every node's value (a value's own refusal code where it has none)."""
    try:
        net.update_beliefs()
    except z.TOLVAException as refused:
        return refused.error_code
    values = []
    for h in net.get_all_nodes():
        try:
            values.append(net.get_node_value(h))
        except z.TOLVAException as refused:
            values.append(refused.error_code)
    return values


def enter(net, node, s, what):
    """Enters ("outcome", k), ("likelihoods", v) or ("number", x) in slice s; False when refused."""
    setter = {"outcome": net.set_temporal_evidence, "likelihoods": net.set_temporal_virtual_evidence,
              "number": net.set_temporal_cont_evidence}[what[0]]
    try:
        setter(node, s, what[1])
    except z.TOLVAException:
        return False
    return True


KINDS = (T.CPT, T.TRUTH_TABLE, T.NOISY_MAX, T.DECISION, T.UTILITY, T.MAU, T.EQUATION)


@pytest.mark.parametrize("seed", range(40))
def test_random_kind_changes_leave_the_later_slices_what_a_network_read_afresh_holds(seed):
    """Random dynamic networks (see random_dynamic_network) with intervals on X and Y and random evidence
    of every kind in every slice, updated, then one plate node given another kind: the later slices hold
    what a network read afresh holds once the evidence held before the change is entered, and where that
    network takes all of it, the update answers as it does."""
    rng = np.random.default_rng(seed)

    def there(part):
        return rng.uniform() < 0.6

    def row():
        r = rng.uniform(0.05, 1.0, size=2)
        return list(r / r.sum())

    def evidence(net, name, s):
        if name not in ("X", "Y"):
            return
        if s == 0:
            net.set_intervals(name, [0.0, 1.0, 2.0], False)
        u = rng.uniform()
        if u < 0.3:
            enter(net, name, s, ("outcome", int(rng.integers(0, 2))))
        elif u < 0.5:
            enter(net, name, s, ("likelihoods", list(rng.uniform(0.1, 1.0, size=2))))
        elif u < 0.7:
            enter(net, name, s, ("number", float(rng.uniform(0.0, 2.0))))

    net, present = random_dynamic_network(there, row, evidence, relevance=bool(rng.uniform() < 0.5))
    all_values_or_refusal(net)
    before = {name: held(net, name, range(3)) for name in ("X", "Y")}
    node = ("X", "Y")[int(rng.integers(0, 2))]
    try:
        net.set_node_type(node, KINDS[int(rng.integers(0, len(KINDS)))])
    except z.TOLVAException:
        return
    fresh = z.Network()
    fresh.read_string(net.write_string())
    fresh.set_relevance_enabled(net.is_relevance_enabled())
    # Slice 0 refuses on entry what relevance shows impossible; the network changed keeps it until its update.
    taken = all([enter(fresh, name, s, what) for name, kept in before.items() for s, what in enumerate(kept)
                 if what is not None])
    for name in ("X", "Y"):
        assert held(net, name, (1, 2)) == held(fresh, name, (1, 2)), (seed, name)
    if not taken:
        return
    got, want = all_values_or_refusal(net), all_values_or_refusal(fresh)
    if isinstance(want, int) or z.NodeType.EQUATION in [net.get_node_type(h) for h in net.get_all_nodes()]:
        assert isinstance(got, int) == isinstance(want, int), seed
    else:
        assert not isinstance(got, int), seed
        for g, w in zip(got, want):
            assert g == pytest.approx(w, abs=1e-12), seed


# ---- EM ----

def sequences(rng, count, slices):
    prior = np.array([0.6, 0.4])
    transition = np.array([[0.8, 0.2], [0.3, 0.7]])
    emission = np.array([[0.9, 0.05, 0.05], [0.1, 0.3, 0.6]])
    rows = []
    for _ in range(count):
        x = [int(rng.choice(2, p=prior))]
        for _ in range(1, slices):
            x.append(int(rng.choice(2, p=transition[x[-1]])))
        e = [int(rng.choice(3, p=emission[s])) for s in x]
        rows.append(x + e)
    return rows


def dataset_of(rows, slices):
    ds = z.learning.DataSet()
    for name in ("X", "E"):
        for s in range(slices):
            ds.add_int_variable(name if s == 0 else "%s_%d" % (name, s))
    for row in rows:
        ds.add_empty_record()
        r = ds.get_record_count() - 1
        for v, value in enumerate(row):
            if value is not None:
                ds.set_int(v, r, value)
    return ds


def learning_hmm():
    net = z.Network()
    x = cpt(net, "X", 2, table=[0.5, 0.5], temporal=PLATE)
    e = cpt(net, "E", 3, parents=[x], table=[1 / 3] * 6, temporal=PLATE)
    net.add_temporal_arc(x, x, 1)
    return net, x, e


def test_em_on_complete_sequences_gives_the_pooled_frequencies():
    slices = 8
    rows = sequences(np.random.default_rng(3), 300, slices)
    net, x, e = learning_hmm()
    ds = dataset_of(rows, slices)
    matches = ds.match_network(net)
    assert sorted((m.node, m.slice) for m in matches) == sorted((h, s) for h in (x, e) for s in range(slices))
    em = z.learning.EM()
    em.set_eq_sample_size(0)
    em.learn(ds, net, matches)
    data = np.array(rows)
    xs, es = data[:, :slices], data[:, slices:]
    first = np.bincount(xs[:, 0], minlength=2) / len(rows)
    pairs = np.zeros((2, 2))
    np.add.at(pairs, (xs[:, :-1].ravel(), xs[:, 1:].ravel()), 1)
    emission = np.zeros((2, 3))
    np.add.at(emission, (xs.ravel(), es.ravel()), 1)
    assert net.get_node_definition(x) == pytest.approx(list(first), abs=1e-12)
    assert net.get_node_temporal_definition(x, 1) == pytest.approx(list((pairs / pairs.sum(1, keepdims=True)).ravel()),
                                                                    abs=1e-12)
    assert net.get_node_definition(e) == pytest.approx(list((emission / emission.sum(1, keepdims=True)).ravel()),
                                                        abs=1e-12)


def test_em_with_hidden_states_improves_and_keeps_the_layout():
    slices = 6
    rows = [[None] * slices + r[slices:] for r in sequences(np.random.default_rng(4), 200, slices)]
    net, x, e = learning_hmm()
    net.set_node_definition(e, [0.5, 0.3, 0.2, 0.2, 0.3, 0.5])
    ds = dataset_of(rows, slices)
    em = z.learning.EM()
    em.set_seed(5)
    em.learn(ds, net, ds.match_network(net))
    assert em.get_last_score() < 0
    table = np.array(net.get_node_temporal_definition(x, 1)).reshape(2, 2)
    assert np.allclose(table.sum(1), 1.0)
    assert net.get_node_temporal_definition(x, 1) != [0.5, 0.5, 0.5, 0.5]


def test_em_refuses_what_dynamic_learning_cannot_do(tmp_path):
    net, x, e = learning_hmm()
    log = tmp_path / "log.txt"
    net.redirect_log(filename=str(log))
    anchor = cpt(net, "A", 2, table=[0.5, 0.5])
    y = cpt(net, "Y", 2, temporal=PLATE)
    net.set_node_temporal_type(anchor, z.NodeTemporalType.ANCHOR)
    net.add_arc(anchor, y)
    ds = dataset_of(sequences(np.random.default_rng(1), 5, 3), 3)
    matches = ds.match_network(net)
    with pytest.raises(z.TOLVAException) as err:
        z.learning.EM().learn(ds, net, matches)
    assert err.value.error_code == -51
    net.redirect_log(2)  # closes the file
    assert ("-51: EM: unsupported DBN structure; 'Y' has incoming arcs from anchor nodes, but no incoming "
            "temporal arcs") in log.read_text()
    net.redirect_log(filename=str(log))
    z.learning.EM().learn(ds, net, matches, [y])
    net.set_node_type(anchor, z.NodeType.NOISY_MAX)
    with pytest.raises(z.TOLVAException) as err:
        z.learning.EM().learn(ds, net, matches, [y])
    assert err.value.error_code == -51
    net.redirect_log(2)
    assert "-51: EM: noisy-max nodes are not supported in DBNs" in log.read_text()


def test_a_thousand_slices_keep_their_beliefs():
    # P(e) is far below the smallest double here; the beliefs must not underflow with it.
    rng = np.random.default_rng(11)
    prior, transition, emission = random_rows(rng, 1, 3)[0], random_rows(rng, 3, 3), random_rows(rng, 3, 4)
    observations = rng.integers(0, 4, size=1000)
    net, x, e = hmm(prior, transition, emission, observations)
    net.update_beliefs()
    posterior, _ = forward_backward(prior, transition, emission, observations)
    assert np.abs(np.array(net.get_node_value(x)).reshape(1000, 3) - posterior).max() < 1e-10


def test_equation_lists_whose_static_part_is_refused_are_reported():
    net = z.Network()
    x = equation(net, "x", "x = 1")
    y = equation(net, "y", "y = x")
    # y is a child of x: as an undelayed reference it would close a cycle.
    with pytest.raises(z.TOLVAException) as err:
        net.set_node_temporal_equations(x, ["x{0} = 1", "x{t} = x{t-1} + y{t}"])
    assert err.value.error_code == -2 and "cycle" in str(err.value)
    assert net.get_node_temporal_equations(x) == ["x=1"]
    assert net.get_parent_ids(x) == []
    # Evidence per slice of an equation node is continuous only.
    net.set_slice_count(3)
    with pytest.raises(z.TOLVAException) as err:
        net.set_temporal_evidence(y, 2, 1)
    assert err.value.error_code == -51
    net.set_temporal_cont_evidence(y, 2, 0.5)
    assert net.get_temporal_cont_evidence(y, 2) == 0.5


def test_a_definition_left_without_arcs_of_its_order_reads_back():
    # Deleting the only arc of order 3 keeps the order-3 definition (B is still a temporal parent of
    # order 1 below it); the file must carry it and read back to the same network.
    net = z.Network()
    for node in ("A", "B"):
        net.add_node(z.NodeType.CPT, node)
        net.set_node_temporal_type(node, z.NodeTemporalType.PLATE)
    net.add_temporal_arc("B", "A", 1)
    net.add_temporal_arc("A", "A", 3)
    net.set_node_temporal_definition("A", 3, [0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6])
    net.delete_temporal_arc("A", "A", 3)
    assert net.get_temporal_orders("A") == [1, 3]
    table = net.get_node_temporal_definition("A", 3)
    text = net.write_string()
    again = z.Network()
    again.read_string(text)
    assert again.get_temporal_orders("A") == [1, 3]
    assert again.get_node_temporal_definition("A", 3) == table
    assert again.write_string() == text
    # Without a lower definition to start from, an order without parents stays refused.
    bad = text.replace('<cpt id="A" order="1">\n\t\t\t<parents>B</parents>', '<cpt id="A" order="1">\n\t\t\t<parents></parents>')
    assert bad != text
    with pytest.raises(z.TOLVAException) as error:
        z.Network().read_string(bad)
    assert "No temporal parents specified" in str(error.value)


@pytest.mark.parametrize("bad", [float("nan"), float("inf"), -0.5])
def test_a_temporal_noisy_max_table_refuses_what_its_static_table_refuses(bad):
    net = z.Network()
    a = net.add_node(z.NodeType.NOISY_MAX, "a")
    net.set_node_temporal_type(a, z.NodeTemporalType.PLATE)
    net.add_temporal_arc(a, a, 1)
    before = net.get_node_temporal_definition(a, 1)
    changed = list(before)
    changed[0] = bad
    with pytest.raises(z.TOLVAException) as caught:
        net.set_node_temporal_definition(a, 1, changed)
    assert caught.value.error_code == -4
    assert net.get_node_temporal_definition(a, 1) == before
    with pytest.raises(z.TOLVAException) as caught:
        net.set_node_definition(a, changed[:2])
    assert caught.value.error_code == -4


def test_a_control_after_evidence_of_a_later_slice_is_refused_as_when_unrolled():
    """X in the plate with X -> X of order 1, two slices: X observed in slice 1 lies below X's first
    slice, so a control entered after it is refused, as the unrolled network refuses it; entered
    first, the control is accepted by both, with the same probability of evidence."""
    def plate():
        net = z.Network()
        x = cpt(net, "X", 2, table=[0.5, 0.5], temporal=PLATE)
        net.add_temporal_arc(x, x, 1)
        net.set_node_temporal_definition(x, 1, [0.9, 0.1, 0.2, 0.8])
        net.set_slice_count(2)
        return net

    net = plate()
    net.set_temporal_evidence("X", 1, 0)
    with pytest.raises(z.TOLVAException) as refused:
        net.set_controlled_value("X", 1)
    assert refused.value.error_code == -2 and not net.is_controlled("X")
    unrolled = plate().unroll().unrolled
    unrolled.set_evidence("X_1", 0)
    with pytest.raises(z.TOLVAException):
        unrolled.set_controlled_value("X", 1)
    net = plate()
    net.set_controlled_value("X", 1)
    net.set_temporal_evidence("X", 1, 0)
    unrolled = plate().unroll().unrolled
    unrolled.set_controlled_value("X", 1)
    unrolled.set_evidence("X_1", 0)
    assert net.prob_evidence() == pytest.approx(0.2, abs=1e-15) == unrolled.prob_evidence()


def random_dynamic_network(there, row, evidence=None, relevance=True):
    """A contemporal C and an anchor A outside a plate of X and Y (Y below X), a terminal T below Y and
    temporal arcs among X and Y, three slices. Each random part is present when there(part) says so,
    asked in this order: node C, node A, the arcs (parent, child) into X, then into Y, node T, its arc,
    then each temporal arc (parent, child, order); X and Y are always present. row() gives every row of
    every table, the temporal ones too. evidence(net, node, slice), when given, enters the evidence of
    each present node in each of its slices. (network, ids of the present nodes)"""
    net = z.Network()
    # Before any evidence: with relevance on, evidence that the network shows impossible is refused on entry.
    net.set_relevance_enabled(relevance)
    present = []
    for name, kind, parents in (("C", None, []), ("A", z.NodeTemporalType.ANCHOR, []),
                                ("X", PLATE, ["C", "A"]), ("Y", PLATE, ["X"]), ("T", z.NodeTemporalType.TERMINAL, ["Y"])):
        if name not in ("X", "Y") and not there(name):
            continue
        chosen = [p for p in parents if p in present and there((p, name))]
        cpt(net, name, 2, parents=[net.get_node(p) for p in chosen],
            table=[v for _ in range(2 ** len(chosen)) for v in row()], temporal=kind)
        present.append(name)
    for parent, child, order in (("X", "X", 1), ("X", "Y", 1), ("Y", "Y", 1), ("Y", "X", 2)):
        if there((parent, child, order)):
            net.add_temporal_arc(parent, child, order)
            rows = len(net.get_node_temporal_definition(child, order)) // 2
            net.set_node_temporal_definition(child, order, [v for _ in range(rows) for v in row()])
    net.set_slice_count(3)
    if evidence is not None:
        for name in present:
            for s in range(3) if name in ("X", "Y") else [0]:
                evidence(net, name, s)
    return net, present


def random_dynamic_structure(seed):
    """Each of C, A and T present at even odds, arcs at 0.7, temporal arcs at 0.4; every row (0.3, 0.7)."""
    rng = np.random.default_rng(seed)

    def there(part):
        if part in ("C", "A", "T"):
            return rng.uniform() >= 0.5
        return rng.uniform() < (0.4 if len(part) == 3 else 0.7)

    return random_dynamic_network(there, lambda: [0.3, 0.7])


@pytest.mark.parametrize("seed", range(40))
def test_controls_and_evidence_of_any_slice_agree_with_the_unrolled_network(seed):
    """Evidence in any slice, then a control on any node: the dynamic network accepts the control
    exactly when the unrolled network, given the same evidence first, accepts it."""
    _, present = random_dynamic_structure(seed)
    for observed in present:
        for s in range(3) if observed in ("X", "Y") else [0]:
            for controlled in present:
                net, _ = random_dynamic_structure(seed)
                net.set_temporal_evidence(observed, s, 0) if s else net.set_evidence(observed, 0)
                unrolled = random_dynamic_structure(seed)[0].unroll().unrolled
                unrolled.set_evidence(observed if s == 0 else "%s_%d" % (observed, s), 0)
                outcomes = []
                for n in (net, unrolled):
                    try:
                        n.set_controlled_value(controlled, 1)
                        outcomes.append(True)
                    except z.TOLVAException as e:
                        assert e.error_code == -2
                        outcomes.append(False)
                assert outcomes[0] == outcomes[1], (observed, s, controlled)


def test_an_order_outlives_its_last_arc_until_its_table_has_no_temporal_parent():
    """Rain -> Rain of order 1 and Wind -> Rain of order 2; the order-2 arc deleted, slices 2 and later still
    read the order-2 table; deleting the order-1 arc as well drops both tables, and adding it back gives a
    network whose slices from 1 on all read the order-1 table (the way docs/dynamic-networks.md gives)."""
    net = z.Network()
    rain = cpt(net, "Rain", 2, table=[0.6, 0.4], temporal=PLATE)
    cpt(net, "Wind", 2, table=[0.5, 0.5], temporal=PLATE)
    step = [0.7, 0.3, 0.2, 0.8]
    net.add_temporal_arc("Rain", "Rain", 1)
    net.add_temporal_arc("Wind", "Rain", 2)
    net.set_node_temporal_definition(rain, 1, step)
    net.set_slice_count(4)
    net.delete_temporal_arc("Wind", "Rain", 2)
    assert net.get_temporal_orders(rain) == [1, 2]
    assert len(net.get_node_temporal_definition(rain, 2)) == len(step)
    net.set_node_temporal_definition(rain, 2, [0.1, 0.9, 0.9, 0.1])
    net.update_beliefs()
    kept = np.array(net.get_node_value(rain)).reshape(4, 2)[:, 0]
    p1 = 0.6 * 0.7 + 0.4 * 0.2
    assert kept[1] == pytest.approx(p1) and kept[2] == pytest.approx(p1 * 0.1 + (1 - p1) * 0.9)
    net.delete_temporal_arc("Rain", "Rain", 1)
    assert net.get_temporal_orders(rain) == []
    net.add_temporal_arc("Rain", "Rain", 1)
    net.set_node_temporal_definition(rain, 1, step)
    assert net.get_temporal_orders(rain) == [1]
    net.update_beliefs()
    rows = np.array(net.get_node_value(rain)).reshape(4, 2)[:, 0]
    want = [0.6]
    for _ in range(3):
        want.append(want[-1] * 0.7 + (1 - want[-1]) * 0.2)
    assert rows == pytest.approx(want, abs=1e-12)


def test_a_refused_slice_count_is_named_also_where_the_log_goes_to_a_file(tmp_path):
    # With the log in a file, the refusal named no count: the text came from the log alone.
    net, x, e = learning_hmm()
    kept = net.get_slice_count()
    reason = ("Slice count -3: it must be 1 or more, as every plate node has a slice 0; the network keeps its %d "
              "slices" % kept)
    log = tmp_path / "log.txt"
    net.redirect_log(filename=str(log))
    with pytest.raises(z.TOLVAException) as err:
        net.set_slice_count(-3)
    net.redirect_log(2)  # closes the file
    assert err.value.error_code == -4
    assert str(err.value) == "TOLVA Error -4 in function Network.SetSliceCount. " + reason
    assert log.read_text() == "-4: " + reason + "\n"
    assert net.get_slice_count() == kept
