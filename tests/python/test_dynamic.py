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
    if not likelihoods:
        assert net.prob_evidence() == pytest.approx(pe, rel=1e-10, abs=1e-14)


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
    assert net.get_temporal_virtual_evidence(x, 3) == [0.0, 0.2, 0.3]
    net.set_slice_count(3)
    assert not net.is_temporal_virtual_evidence(x, 2)
