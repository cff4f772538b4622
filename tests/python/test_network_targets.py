"""What only saves work, and evidence that means the same, changes no answer: every query of a Bayesian
network with any target set, with relevance on or off, and with an outcome observed or given as a one-hot
likelihood (scaled or not), answers what the plain query answers on the values it computes, and refuses
exactly when it refuses. Random networks with deterministic rows, zeros and tiny numbers, hard, virtual
and controlled evidence, some of it impossible."""

import math
import random

import pytest

import leaky_networks
import zuvozod as z
from leaky_networks import draw_node_evidence, forced_family, leaky_network, product_network, singly_connected
from test_dynamic import random_dynamic_network
from test_network_algorithms import SAMPLERS, build

A = z.BayesianAlgorithmType
EXACT = [A.LAURITZEN, A.PEARL, A.LBP, A(10), A(11), A(12)]
SAMPLES = 3000


def zero_row(rng, k):
    r = rng.random()
    if r < 0.3:
        row = [0.0] * k
        row[rng.randrange(k)] = 1.0
        return row
    if r < 0.6:
        row = [rng.choice([0.0, 0.2, 0.5, 1.0]) for _ in range(k)]
        if sum(row) == 0:
            row[rng.randrange(k)] = 1.0
        return row
    return [rng.choice([0.1, 0.3, 0.6, 0.9]) for _ in range(k)]


def zero_network(seed):
    """3 to 8 nodes whose rows are often deterministic or hold zeros, and rows left unnormalised, with
    evidence that is often impossible once entered: (nodes, evidence, likelihoods, controls)."""
    rng = random.Random(seed)
    nodes = []
    for i in range(rng.randint(3, 8)):
        k = 2 if rng.random() < 0.75 else 3
        earlier = [x["id"] for x in nodes]
        parents = rng.sample(earlier, min(len(earlier), rng.choice([0, 1, 1, 2])))
        rows = math.prod(next(x["k"] for x in nodes if x["id"] == p) for p in parents)
        nodes.append({"id": f"N{i}", "k": k, "parents": parents,
                      "table": [v for _ in range(rows) for v in zero_row(rng, k)]})
    def likelihood(k):
        w = [rng.choice([0.0, 0.3, 1.0]) for _ in range(k)]
        w[0] = w[0] if sum(w) else 1.0
        return w

    return (nodes, *draw_node_evidence(rng, nodes, likelihood, controlled=0.47))


# (kind, seed): random cases; the evidence of a case goes in with relevance on or off (off lets evidence
# in that only the whole network shows impossible). Besides networks with zeros, those of leaks down to
# the smallest subnormal double, whose products leave the range of doubles, and forced outcomes.
MAKERS = {"zeros": zero_network, "leaky": leaky_network, "product": product_network, "forced": forced_family}
CASES = ([("zeros", s) for s in range(150)] + [("leaky", s) for s in range(50)] +
         [("product", s) for s in range(25)] + [("forced", s) for s in range(15)])


def make(case, algorithm=A.LAURITZEN, relevance=True, targets=()):
    # Fewer samples than the exact comparisons of leaky_networks need: here a sampler is only compared
    # with itself.
    return leaky_networks.make(*case, algorithm, SAMPLES, 11, relevance, targets)


def answer(call):
    try:
        return call()
    except z.TOLVAException as e:
        return ("refused", e.error_code)


def refused(a):
    return isinstance(a, tuple) and len(a) == 2 and a[0] == "refused"


def same(a, b):
    """Equal to 1e-9 relative or a few spacings of the subnormal doubles (or both NaN), structure and
    all."""
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return isinstance(b, (list, tuple)) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b)) + 4 * 5e-324
    return a == b


def accepted(case, relevance):
    """The case's network, or None when entering its evidence is refused."""
    try:
        return make(case, relevance=relevance)
    except z.TOLVAException:
        return None


def plan(kind, seed):
    """The case, its relevance setting, and three random target sets."""
    case = MAKERS[kind](seed)
    rng = random.Random(7919 * seed + len(kind))
    relevance = rng.random() < 0.5
    ids = [x["id"] for x in case[0]]
    targets = [rng.sample(ids, rng.randint(1, len(ids))) for _ in range(3)]
    return case, relevance, targets


def beliefs(net, ids):
    net.update_beliefs()
    return {h: net.get_node_value(h) for h in ids}


def explanation(net):
    r = net.most_probable_explanation()
    return {net.get_node_id(h): s for h, s in zip(r.mpe_nodes, r.mpe_states)}, r.prob_m1e, r.prob_e


def annealed(map_nodes):
    def call(net):
        t = z.AnnealedMapTuning()
        for name, value in dict(speed=0.8, t_min=0.001, t_init=0.99, k_reheat=0.1, num_cycle=1, i_reheat_steps=10,
                                i_stop_steps=20, rand_seed=5).items():
            setattr(t, name, value)
        r = net.annealed_map(map_nodes, t)
        return list(r.map_states), r.prob_m1e, r.prob_e
    return call


def sensitivity(nodes, targets):
    """Every coefficient of every target, or the refusal where the analysis keeps none for it (a target
    that holds evidence, or whose outcome the evidence makes certain); the call sets the targets itself."""
    def call(net):
        for t in targets:
            if not net.is_target(t):
                net.set_target(t, True)
        r = net.calc_sensitivity()
        out = {}
        for t in targets:
            k = next(x["k"] for x in nodes if x["id"] == t)
            for o in range(k):
                for x in nodes:
                    try:
                        s = r.get_node_sensitivity(x["id"], t, f"s{o}")
                        out[t, o, x["id"]] = (s.sensitivity, s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d)
                    except z.TOLVAException as e:
                        out[t, o, x["id"]] = ("refused", e.error_code)
        return out
    return call


@pytest.mark.parametrize("algorithm", EXACT + SAMPLERS, ids=lambda a: str(int(a)))
def test_beliefs_whatever_the_targets(algorithm):
    """Exact algorithms give the targets the beliefs an update without targets gives them, and refuse
    exactly when it refuses; a sampler refuses exactly when it refuses where no outcome is too rare to
    draw, and always where the evidence is impossible, and estimates what it estimates without targets."""
    failures, compared, impossible = [], 0, 0
    for kind, seed in CASES:
        case, relevance, target_sets = plan(kind, seed)
        if accepted(case, relevance) is None or algorithm == A.PEARL and not singly_connected(case[0]):
            continue
        ids = [x["id"] for x in case[0]]
        plain = answer(lambda: beliefs(make(case, algorithm, relevance), ids))
        exact = answer(lambda: beliefs(make(case, A.LAURITZEN, relevance), ids))
        impossible += exact == ("refused", -43)
        for targets in target_sets:
            got = answer(lambda: beliefs(make(case, algorithm, relevance, targets), targets))
            where = (kind, seed, targets)
            if algorithm in SAMPLERS:
                if exact == ("refused", -43) and got != ("refused", -5):
                    failures.append((where, "impossible evidence answered", got))
                elif kind == "zeros" and refused(plain) != refused(got):
                    failures.append((where, plain if refused(plain) else "answered", got))
                elif not refused(plain) and not refused(got):
                    compared += 1
                    if any(abs(x - y) > 0.1 for h in targets for x, y in zip(plain[h], got[h])):
                        failures.append((where, {h: plain[h] for h in targets}, got))
                continue
            if refused(plain) or refused(got):
                if plain != got:
                    failures.append((where, plain, got))
                continue
            compared += 1
            if not same({h: plain[h] for h in targets}, got):
                failures.append((where, {h: plain[h] for h in targets}, got))
    assert not failures, failures[:5]
    assert compared > 100 and impossible > 5


QUERIES = {
    "probability of evidence": lambda case: lambda net: net.prob_evidence(),
    "most probable explanation": lambda case: explanation,
    "annealed MAP": lambda case: annealed([x["id"] for x in case[0] if x["id"] not in case[1]
                                           and x["id"] not in case[3]][:2]),
    "expected family counts": lambda case: lambda net: net.distributed_helper_em(),
    "diagnosis": lambda case: diagnosis(case),
}


def diagnosis(case):
    """The first node a fault at its last outcome, every other unobserved node a ranked test."""
    nodes, evidence = case[0], case[1]

    def call(net):
        fault = nodes[0]["id"]
        net.set_node_diag_type(fault, z.NodeDiagType.FAULT)
        net.set_fault_outcome(fault, nodes[0]["k"] - 1, True)
        for x in nodes[1:]:
            if x["id"] not in evidence:
                net.set_node_diag_type(x["id"], z.NodeDiagType.OBSERVATION)
                net.set_ranked(x["id"], True)
        r = z.DiagNetwork(net).update()
        return ([(f.node, f.probability) for f in r.faults],
                [(o.node, o.measure, o.cost) for o in r.observations])
    return call


@pytest.mark.parametrize("query", list(QUERIES))
def test_queries_whatever_the_targets(query):
    failures, compared, refusals = [], 0, 0
    for kind, seed in CASES:
        case, relevance, target_sets = plan(kind, seed)
        if accepted(case, relevance) is None:
            continue
        call = QUERIES[query](case)
        plain = answer(lambda: call(make(case, relevance=relevance)))
        refusals += refused(plain)
        for targets in target_sets:
            got = answer(lambda: call(make(case, relevance=relevance, targets=targets)))
            compared += not refused(plain)
            if not same(plain, got):
                failures.append(((kind, seed, targets), plain, got))
    assert not failures, failures[:5]
    assert compared > 300 and (refusals > 10 or query == "probability of evidence")


def test_sensitivity_of_a_target_whatever_the_other_targets():
    """The coefficients of each target are those it gets alone, and the analysis refuses exactly when one
    of its targets alone refuses: impossible evidence anywhere with -43, for every target alike."""
    failures, compared, impossible = [], 0, 0
    for kind, seed in CASES:
        case, relevance, target_sets = plan(kind, seed)
        if accepted(case, relevance) is None:
            continue
        nodes = case[0]
        for targets in target_sets:
            alone = {t: answer(lambda: sensitivity(nodes, [t])(make(case, relevance=relevance))) for t in targets}
            together = answer(lambda: sensitivity(nodes, targets)(make(case, relevance=relevance)))
            codes = {a[1] for a in alone.values() if refused(a)}
            impossible += -43 in codes
            # No target left to differentiate (each holds evidence, or an outcome the evidence makes
            # certain) refuses with -3; any other refusal of one target is the analysis's.
            expected = next((("refused", c) for c in (-43, -42) if c in codes), None)
            if expected is None and codes == {-3} and all(refused(a) for a in alone.values()):
                expected = ("refused", -3)
            if expected or refused(together):
                if together != expected:
                    failures.append(((kind, seed, targets), expected, together))
                continue
            compared += 1
            for t, a in alone.items():
                mine = {k: v for k, v in together.items() if k[0] == t}
                if refused(a) and any(not refused(v) for v in mine.values()) or not refused(a) and not same(a, mine):
                    failures.append(((kind, seed, targets), t, "coefficients differ"))
    assert not failures, failures[:5]
    assert compared > 100 and impossible > 10


def common_explanation(a, b):
    """Explanations agree where both name a node (an outcome the evidence makes certain is evidence
    with relevance on, and a node with likelihoods is explained where an observed one is not)."""
    if refused(a) or refused(b):
        return a == b
    (sa, pa, ea), (sb, pb, eb) = a, b
    return all(sa[h] == sb[h] for h in sa.keys() & sb.keys()) and same(pa, pb) and same(ea, eb)


def variants_agree(case, variant, relevance_a, relevance_b, skip=()):
    """Every query on the case and on its variant: the disagreements."""
    nodes = case[0]
    ids = [x["id"] for x in nodes if x["id"] not in skip]
    free = [h for h in ids if h not in case[1] and h not in case[3]][:2]
    calls = {
        "beliefs": lambda net: beliefs(net, ids),
        "probability of evidence": lambda net: net.prob_evidence(),
        "expected family counts": lambda net: net.distributed_helper_em(),
        "annealed MAP": annealed(free),
        "sensitivity": sensitivity(nodes, ids[:3]),
    }
    out = []
    for name, call in calls.items():
        a = answer(lambda: call(make(case, relevance=relevance_a)))
        b = answer(lambda: call(make(variant, relevance=relevance_b)))
        if not same(a, b):
            out.append((name, a, b))
    for algorithm in [A.LBP] + ([A.PEARL] if singly_connected(nodes) else []):
        a = answer(lambda: beliefs(make(case, algorithm, relevance_a), ids))
        b = answer(lambda: beliefs(make(variant, algorithm, relevance_b), ids))
        if not same(a, b):
            out.append((algorithm, a, b))
    a = answer(lambda: explanation(make(case, relevance=relevance_a)))
    b = answer(lambda: explanation(make(variant, relevance=relevance_b)))
    if not common_explanation(a, b):
        out.append(("explanation", a, b))
    return out


def test_relevance_changes_no_answer():
    failures, compared = [], 0
    for kind, seed in CASES:
        case = MAKERS[kind](seed)
        if accepted(case, True) is None:
            continue
        compared += 1
        failures += [((kind, seed), d) for d in variants_agree(case, case, True, False)]
    assert not failures, failures[:5]
    assert compared > 80


def test_an_outcome_as_a_one_hot_likelihood_gives_what_its_evidence_gives():
    """Observed, or weighed by a likelihood that is 0 at every other outcome (at any scale), a node's
    outcome gives the same answer in every query; so do a likelihood and the same likelihood scaled."""
    failures, pairs = [], 0
    for kind, seed in CASES:
        case, relevance, _ = plan(kind, seed)
        nodes, evidence, likelihoods, controls = case
        if accepted(case, relevance) is None:
            continue
        rng = random.Random(seed)
        if evidence:
            h = rng.choice(sorted(evidence))
            k = next(x["k"] for x in nodes if x["id"] == h)
            weights = [0.0] * k
            weights[evidence[h]] = rng.choice([1.0, 0.5, 1e-3])
            variant = (nodes, {n: s for n, s in evidence.items() if n != h}, dict(likelihoods, **{h: weights}),
                       controls)
            if accepted(variant, relevance) is not None:
                pairs += 1
                # The node itself is evidence on one side and explained on the other.
                failures += [((kind, seed, h), d) for d in variants_agree(case, variant, relevance, relevance, {h})]
        # Likelihoods of normal doubles, which a power of two scales exactly (the caller's own scaling
        # of a subnormal entry would change it).
        normal = [h for h, w in likelihoods.items() if all(x == 0.0 or x >= 2.2250738585072014e-308 for x in w)]
        if normal:
            h = rng.choice(sorted(normal))
            scale = rng.choice([0.5, 0.125])
            variant = (nodes, evidence, dict(likelihoods, **{h: [w * scale for w in likelihoods[h]]}), controls)
            if accepted(variant, relevance) is not None:
                pairs += 1
                failures += [((kind, seed, h, scale), d) for d in variants_agree(case, variant, relevance, relevance)]
    assert not failures, failures[:5]
    assert pairs > 60


def dynamic_network(seed, relevance):
    """Nodes and arcs at the odds below (T always below Y), rows with zeros; in each slice an outcome or
    likelihoods on a node, some of them impossible."""
    rng = random.Random(seed)
    odds = {"C": 0.6, "A": 0.6, "T": 0.6, ("C", "X"): 0.7, ("A", "X"): 0.7, ("X", "Y"): 0.8, ("Y", "T"): 1.0}

    def there(part):
        chance = odds.get(part, 0.5)
        return chance >= 1 or rng.random() < chance

    def evidence(net, name, s):
        r = rng.random()
        try:
            if r < 0.25:
                net.set_temporal_evidence(name, s, rng.randrange(2))
            elif r < 0.35:
                net.set_temporal_virtual_evidence(name, s, [rng.choice([0.0, 0.4, 1.0]), 1.0])
        except z.TOLVAException:
            pass  # refused as impossible on entry

    return random_dynamic_network(there, lambda: zero_row(rng, 2), evidence, relevance)


def test_dynamic_networks_whatever_the_targets():
    failures, compared, impossible = [], 0, 0
    for seed in range(60):
        rng = random.Random(seed)
        relevance = rng.random() < 0.5
        _, present = dynamic_network(seed, relevance)
        for algorithm in (A.LAURITZEN, A.LBP, A.EPIS_SAMPLING):
            net, _ = dynamic_network(seed, relevance)
            net.set_bayesian_algorithm(algorithm)
            plain = answer(lambda: beliefs(net, present))
            impossible += plain == ("refused", -43)
            for targets in (rng.sample(present, rng.randint(1, len(present))) for _ in range(2)):
                net, _ = dynamic_network(seed, relevance)
                net.set_bayesian_algorithm(algorithm)
                for h in targets:
                    net.set_target(h, True)
                got = answer(lambda: beliefs(net, targets))
                if refused(plain) or refused(got):
                    if plain != got:
                        failures.append((seed, algorithm, targets, plain, got))
                    continue
                compared += 1
                if algorithm == A.EPIS_SAMPLING:
                    # Sampled with and without targets: estimates of the same beliefs.
                    differ = any(len(plain[h]) != len(got[h]) or any(abs(x - y) > 0.1 for x, y in zip(plain[h], got[h]))
                                 for h in targets)
                else:
                    differ = not same({h: plain[h] for h in targets}, got)
                if differ:
                    failures.append((seed, algorithm, targets, "beliefs differ"))
        plain = answer(lambda: dynamic_network(seed, relevance)[0].prob_evidence())
        net, _ = dynamic_network(seed, relevance)
        net.set_target(rng.choice(present), True)
        if not same(plain, answer(net.prob_evidence)):
            failures.append((seed, "probability of evidence"))
    assert not failures, failures[:5]
    assert compared > 150 and impossible > 5


# A = (1, 0), or as stored (1e308, 1e-310), which reads as (1, 0); B | A = (0, 1 | 1, 0) observed at 0:
# only A = 1 explains it. C is unconnected.
def impossible_below_a_target(row):
    net = build([{"id": "A", "k": 2, "parents": [], "table": row},
                 {"id": "B", "k": 2, "parents": ["A"], "table": [0.0, 1.0, 1.0, 0.0]},
                 {"id": "C", "k": 2, "parents": [], "table": [0.3, 0.7]}])
    net.set_evidence("B", 0)
    return net


@pytest.mark.parametrize("row", [[1.0, 0.0], [1e308, 1e-310]], ids=["zero", "zero as stored"])
@pytest.mark.parametrize("targets", [["C"], ["A"], ["B"], ["A", "C"]], ids="+".join)
def test_impossible_evidence_is_refused_whatever_the_targets(row, targets):
    for algorithm in EXACT + SAMPLERS:
        if algorithm == A.PEARL:
            continue
        plain = impossible_below_a_target(row)
        plain.set_bayesian_algorithm(algorithm)
        with pytest.raises(z.TOLVAException) as without:
            plain.update_beliefs()
        net = impossible_below_a_target(row)
        net.set_bayesian_algorithm(algorithm)
        for h in targets:
            net.set_target(h, True)
        with pytest.raises(z.TOLVAException) as under:
            net.update_beliefs()
        assert under.value.error_code == without.value.error_code == (-5 if algorithm in SAMPLERS + [A.LBP] else -43)
        assert "All potential entries are zeros for node" in str(under.value)
    net = impossible_below_a_target(row)
    for h in targets:
        net.set_target(h, True)
    assert net.prob_evidence() == 0.0
    for call in (net.most_probable_explanation, net.distributed_helper_em, lambda: net.annealed_map(["C"])):
        with pytest.raises(z.TOLVAException) as info:
            call()
        assert info.value.error_code == -43
    net.set_target("B", False) if "B" in targets else None
    if not net.is_target("C"):
        net.set_target("C", True)
    with pytest.raises(z.TOLVAException) as info:
        net.calc_sensitivity()
    assert info.value.error_code == -43


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.PEARL, A.LBP, A.L_SAMPLING, A.EPIS_SAMPLING, A(10)],
                         ids=lambda a: str(int(a)))
def test_annealed_map_refuses_impossible_likelihoods_as_the_update_does(algorithm):
    """A = (0.4, 0.6), B | A = (0.2, 0.8 | 0, 1), B observed at 0, likelihoods (0, 1) on A: B = 0 needs
    A = 0, which the likelihoods rule out."""
    def network():
        net = build([{"id": "A", "k": 2, "parents": [], "table": [0.4, 0.6]},
                     {"id": "B", "k": 2, "parents": ["A"], "table": [0.2, 0.8, 0.0, 1.0]}])
        net.set_evidence("B", 0)
        net.set_virtual_evidence("A", [0.0, 1.0])
        net.set_bayesian_algorithm(algorithm)
        return net

    with pytest.raises(z.TOLVAException) as update:
        network().update_beliefs()
    for map_nodes in (["A"], ["B"], ["A", "B"]):
        with pytest.raises(z.TOLVAException) as search:
            network().annealed_map(map_nodes)
        assert search.value.error_code == update.value.error_code, map_nodes
        assert "All potential entries are zeros for node" in str(search.value)


@pytest.mark.parametrize("likelihoods", [None, [1.0, 0.0], [0.5, 0.0]],
                         ids=["evidence", "likelihoods (1, 0)", "likelihoods (0.5, 0)"])
def test_sensitivity_under_an_outcome_given_as_likelihoods(likelihoods):
    """A -> B, A = (0.3, 0.7), B | A = (0.9, 0.1 | 0.2, 0.8), target B: A known at its first outcome
    leaves P(B = b0) = θ(b0 | a0), whose derivative is 1 in that cell and -1 in its row's other."""
    net = build([{"id": "A", "k": 2, "parents": [], "table": [0.3, 0.7]},
                 {"id": "B", "k": 2, "parents": ["A"], "table": [0.9, 0.1, 0.2, 0.8]}])
    if likelihoods is None:
        net.set_evidence("A", 0)
    else:
        net.set_virtual_evidence("A", likelihoods)
    net.set_target("B", True)
    b = net.calc_sensitivity().get_node_sensitivity("B", "B", "s0")
    assert b.sensitivity == pytest.approx([1.0, -1.0, 0.0, 0.0], abs=1e-12)
    assert b.coeff_a == pytest.approx([1.0, -1.0, 0.0, 0.0], abs=1e-12)
    assert b.coeff_b == pytest.approx([0.0, 1.0, 0.0, 0.0], abs=1e-12)


def passes(net, count):
    p = net.get_epis_params()
    p.propagation_length = count
    net.set_epis_params(p)
    return net


@pytest.mark.parametrize("count", [1, 2])
def test_loopy_propagation_refuses_impossible_evidence_after_few_passes(count):
    """One or two passes carry a zero only a link or two, but LBP refuses evidence that cannot happen as it
    does after more passes, and whatever the targets: exactly where the exact update refuses it."""
    failures, impossible, compared = [], 0, 0
    for seed in range(300):
        # With relevance off, evidence that only the whole network shows impossible stays entered.
        case, _, target_sets = plan("zeros", seed)
        if accepted(case, False) is None:
            continue
        ids = [x["id"] for x in case[0]]
        exact = answer(lambda: beliefs(make(case, A.LAURITZEN, False), ids))
        impossible += exact == ("refused", -43)
        for targets in [()] + target_sets:
            got = answer(lambda: beliefs(passes(make(case, A.LBP, False, targets), count), targets or ids))
            compared += 1
            if (exact == ("refused", -43)) != (got == ("refused", -5)):
                failures.append((seed, targets, exact, got))
    assert not failures, failures[:5]
    assert impossible > 50 and compared > 1000


def test_loopy_propagation_after_one_pass_refuses_what_it_refuses_after_more():
    """A = (0, 1), C = (0, 1), B | A, C with the row (A = 1, C = 1) = (1, 0), B observed at 1."""
    net = build([{"id": "A", "k": 2, "parents": [], "table": [0.0, 1.0]},
                 {"id": "C", "k": 2, "parents": [], "table": [0.0, 1.0]},
                 {"id": "B", "k": 2, "parents": ["A", "C"], "table": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 1.0, 0.0]}])
    net.set_relevance_enabled(False)
    net.set_evidence("B", 1)
    net.set_bayesian_algorithm(A.LBP)
    for count in (1, 2, 5):
        with pytest.raises(z.TOLVAException) as refused_here:
            passes(net, count).update_beliefs()
        assert refused_here.value.error_code == -5
        assert "No useful samples have been generated for some of nodes." in str(refused_here.value)


@pytest.mark.parametrize("map_nodes", [["X2"], ["X0", "X2"]])
def test_annealed_map_names_the_node_whose_likelihoods_cannot_hold_as_the_update_does(map_nodes):
    """X0 = (0.3, 0.7) with likelihoods (1, 0), X1 | X0 = (1, 0 | 1, 0) with likelihoods (0, 1): X1 can only
    take the outcome its likelihoods rule out. The search weighs likelihoods through children of its own;
    its refusal names the caller's nodes, as the update's does, and none of those children."""
    def network():
        net = build([{"id": "X0", "k": 2, "parents": [], "table": [0.3, 0.7]},
                     {"id": "X1", "k": 2, "parents": ["X0"], "table": [1.0, 0.0, 1.0, 0.0]},
                     {"id": "X2", "k": 2, "parents": ["X0"], "table": [0.0, 1.0, 1.0, 0.0]}])
        net.set_virtual_evidence("X0", [1.0, 0.0])
        net.set_virtual_evidence("X1", [0.0, 1.0])
        return net

    with pytest.raises(z.TOLVAException) as update:
        network().update_beliefs()
    with pytest.raises(z.TOLVAException) as search:
        network().annealed_map(map_nodes)
    assert search.value.error_code == update.value.error_code == -43
    # The update lists its log on the lines after its first; the search gives the reason on the first.
    assert str(search.value).split(". ", 1)[1] == str(update.value).split(". ", 1)[1].lstrip("\n")
    assert "All potential entries are zeros for node X1" in str(search.value)
