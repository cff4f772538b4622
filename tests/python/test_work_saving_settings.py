"""Settings that only save work change no answer: every query answers the same with and without a size
limit on the first join tree (QUV_CLUSTERING_INITIAL_THRESHOLD, passed by relevance decomposition, whose
group size QUV_REL_DECOMP_THRESHOLD sets), with the fallback switched off (QUV_REL_DECOMP_DISABLE_FALLBACK:
where the update then fails, it fails), with each triangulation heuristic (QUV_TRIANG_HEUR) and with
noisy-MAX decomposition on or off. A seeded generator of networks with noisy-MAX nodes, zeros, hard and
virtual evidence and targets hunts for the answers that differ."""

import random

import pytest

import zuvozod as z

SETTINGS = [
    ("first join tree of 1 entry", {"QUV_CLUSTERING_INITIAL_THRESHOLD": "1"}, False),
    ("first join tree of 20 entries", {"QUV_CLUSTERING_INITIAL_THRESHOLD": "20"}, False),
    ("first join tree of 50 entries, groups of 1", {"QUV_CLUSTERING_INITIAL_THRESHOLD": "50",
                                                    "QUV_REL_DECOMP_THRESHOLD": "1"}, False),
    ("groups of 2", {"QUV_CLUSTERING_INITIAL_THRESHOLD": "-5", "QUV_REL_DECOMP_THRESHOLD": "2"}, False),
    ("no fallback", {"QUV_REL_DECOMP_DISABLE_FALLBACK": ""}, False),
    ("no fallback, first join tree of 20 entries", {"QUV_CLUSTERING_INITIAL_THRESHOLD": "20",
                                                     "QUV_REL_DECOMP_DISABLE_FALLBACK": ""}, False),
    ("heuristic 2", {"QUV_TRIANG_HEUR": "2"}, False),
    ("heuristic -3", {"QUV_TRIANG_HEUR": "-3"}, False),
    ("noisy-MAX decomposed", {}, True),
    ("noisy-MAX decomposed, heuristic 3, first join tree of 20 entries",
     {"QUV_TRIANG_HEUR": "3", "QUV_CLUSTERING_INITIAL_THRESHOLD": "20"}, True),
]


def random_network(seed):
    """6 to 11 binary nodes, up to three earlier parents each; about a third noisy-MAX, some rows with a zero;
    evidence, likelihoods (an impossible outcome now and then) and, at times, targets."""
    rng = random.Random(seed)
    net = z.Network()
    n = rng.randint(6, 11)
    for i in range(n):
        parents = rng.sample(range(i), min(i, rng.randint(0, 3)))
        noisy = len(parents) >= 2 and rng.random() < 0.4
        net.add_node(z.NodeType.NOISY_MAX if noisy else z.NodeType.CPT, f"n{i}")
        for p in parents:
            net.add_arc(p, i)
        if noisy:
            values = []
            for _ in parents:
                q = rng.uniform(0.05, 0.95)
                values += [q, 1 - q, 0.0, 1.0]
            leak = rng.uniform(0.01, 0.3)
            net.set_node_definition(i, values + [leak, 1 - leak])
            continue
        table = []
        for _ in range(2 ** len(parents)):
            row = [rng.uniform(0.05, 1.0), rng.uniform(0.05, 1.0)]
            if rng.random() < 0.15:
                row[rng.randrange(2)] = 0.0
            table += [x / sum(row) for x in row]
        net.set_node_definition(i, table)
    net.set_relevance_enabled(rng.random() < 0.5)
    for i in rng.sample(range(n), rng.randint(1, 3)):
        try:
            if rng.random() < 0.7:
                net.set_evidence(i, rng.randrange(2))
            else:
                net.set_virtual_evidence(i, [rng.uniform(0.0, 1.0), rng.uniform(0.05, 1.0)])
        except z.TOLVAException:
            pass
    if rng.random() < 0.4:
        for i in rng.sample(range(n), rng.randint(1, 3)):
            net.set_target(i, True)
    return net


def answer(call):
    try:
        return call()
    except z.TOLVAException as refused:
        return ("refused", refused.error_code)


def tuning():
    t = z.AnnealedMapTuning()
    for name, value in dict(speed=0.8, t_min=0.001, t_init=0.99, k_reheat=0.1, num_cycle=1, i_reheat_steps=4,
                            i_stop_steps=6, rand_seed=11).items():
        setattr(t, name, value)
    return t


def answers(net):
    """What every query answers: the values an update marks valid, P(e), the explanation, the expected
    counts, annealed MAP's P(e) and P(m | e) of the explanation's own assignment, and the sensitivity of
    every target to every node."""
    out = {}
    status = answer(net.update_beliefs)
    out["update"] = status if status is not None else [
        (h, net.get_node_value(h)) for h in net.get_all_nodes() if net.is_value_valid(h)]
    out["P(e)"] = answer(net.prob_evidence)
    r = answer(net.most_probable_explanation)
    out["explanation"] = r if isinstance(r, tuple) else (list(r.mpe_nodes), r.prob_m1e, r.prob_e)
    out["counts"] = answer(net.distributed_helper_em)
    free = [h for h in net.get_all_nodes() if not net.is_evidence(h)][:2]
    r = answer(lambda: net.annealed_map(free, tuning()))
    out["annealed P(e)"] = r if isinstance(r, tuple) else r.prob_e
    targets = [h for h in net.get_all_nodes() if net.is_target(h)]
    if targets:
        s = answer(net.calc_sensitivity)
        out["sensitivity"] = s if isinstance(s, tuple) else [
            (t, source, answer(lambda: tuple(tuple(x) for x in (lambda r: (r.sensitivity, r.coeff_a, r.coeff_b))(
                s.get_node_sensitivity(source, t, 0)))))
            for t in targets for source in net.get_all_nodes()]
    return out


def same(got, want):
    if isinstance(want, tuple) and want[:1] == ("refused",) or isinstance(got, tuple) and got[:1] == ("refused",):
        return got == want
    if isinstance(want, (int, float)):
        return got == pytest.approx(want, rel=1e-9, abs=1e-14, nan_ok=True)
    if isinstance(want, (list, tuple)):
        return len(got) == len(want) and all(same(g, w) for g, w in zip(got, want))
    return got == want


@pytest.mark.parametrize("seed", range(60))
def test_every_query_answers_the_same_whatever_the_settings_that_save_work(seed):
    baseline = answers(random_network(seed))
    for name, properties, decomposed in SETTINGS:
        net = random_network(seed)
        net.set_user_properties([z.UserProperty(k, v) for k, v in properties.items()])
        if decomposed:
            net.set_noisy_decomposition_enabled(True)
            net.set_noisy_decomposition_limit(2)
        got = answers(net)
        for query, want in baseline.items():
            value = got[query]
            # Without its fallback, an update whose first join tree does not fit fails, and says so; so does
            # annealed MAP, which updates beliefs at every move.
            if (query in ("update", "annealed P(e)") and "QUV_REL_DECOMP_DISABLE_FALLBACK" in properties
                    and value == ("refused", -42)):
                continue
            assert same(value, want), (seed, name, query, value, want)
