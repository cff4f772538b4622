"""Evidence that only entries near or below the smallest normal double explain: subnormal columns and
priors, subnormal likelihoods, rows of huge numbers, controlled nodes. Every sampler gives the posterior
of enumeration in exact rational arithmetic within its sampling error, or refuses with -5 and says why;
evidence that the tables as stored make impossible is refused by every algorithm, by the most probable
explanation and by annealed MAP, and its probability is 0."""

import math
import random
from fractions import Fraction

import pytest

import exact_enumeration
import leaky_networks
import zuvozod as z
from test_network_algorithms import SAMPLERS

A = z.BayesianAlgorithmType
NO_USEFUL_SAMPLES = "No useful samples have been generated for some of nodes."
ZEROS_FOR_A = "All potential entries are zeros for node A"
SAMPLES = 40000
TINY = 2.0 ** -1074


def node(id, k, parents, table):
    return {"id": id, "k": k, "parents": parents, "table": table}


def enumerate_exact(nodes, evidence, likelihoods, controls):
    """Posterior of every node (floats) and P(e) over every configuration, in fractions; the likelihoods
    the doubles the nodes hold. The posteriors are None when P(e) is 0."""
    posterior, total, _ = exact_enumeration.enumerate_exact(nodes, evidence, likelihoods, controls)
    if posterior is None:
        return None, total
    return {h: [float(m) for m in posterior[h]] for h in posterior}, total


def make(case, algorithm):
    return leaky_networks.make(*case, algorithm, samples=SAMPLES, seed=3)


def solved(case):
    """The case's posteriors and P(e) by enumeration over the likelihoods the nodes hold."""
    nodes, evidence, likelihoods, controls = case
    net = make(case, A.LAURITZEN)
    held = {h: net.get_virtual_evidence(h) for h in likelihoods}
    return enumerate_exact(nodes, evidence, held, controls)


def update_or_refusal(net):
    """None after a successful update, else the exception."""
    try:
        net.update_beliefs()
    except z.TOLVAException as e:
        return e
    return None


# (name, (nodes, evidence, likelihoods, controls), algorithms that can weigh the evidence and must answer)
NAMED = [
    # Every sample's weight holds two or three factors below 2^-1000.
    ("controlled node, observations through subnormal entries",
     ([node("N0", 3, [], [0.0, 0.0, 1.0]), node("N1", 2, [], [0.5, 0.5]),
       node("N2", 3, ["N1", "N0"], [1e-310, 1e-310, 1.0, 1e-100, 1.0, 1e-300, 1 / 11, 8 / 11, 2 / 11,
                                    0.25, 2 / 3, 1 / 12, 1e-300, 1e-310, 1.0, 1e-100, 1e-320, 1.0]),
       node("N3", 2, ["N0", "N1"], [1.0, 1e-300, 1.0, 1e-300, 0.6, 0.4, 1.0, 1e-310, 1e-310, 1.0, 1.0, 1e-100]),
       node("N4", 2, ["N1"], [1.0, 5e-324, 0.5, 0.5])],
      {"N2": 0, "N3": 1, "N4": 1}, {}, {"N0": 1}),
     {A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP}),
    ("subnormal likelihood and a huge row",
     ([node("A", 3, [], [8 / 13, 2 / 13, 3 / 13]),
       node("B", 3, ["A"], [1e306, 2e306, 3e306, 5e-324, 1.0, 1e-100, 5e-324, 1.0, 0.0])],
      {"B": 0}, {"A": [5e-324, 1.0, 1e-200]}, {}),
     {A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP}),
    ("huge rows and a likelihood of 0",
     ([node("A", 3, [], [0.25, 0.75, 1e-100]),
       node("B", 3, ["A"], [1e306, 3e306, 2e306, 3e306, 1e306, 5e306, 1e-300, 1e-320, 1.0])],
      {"B": 1}, {"A": [0.0, 5e-324, 1.0]}, {}),
     {A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP}),
    ("subnormal prior met by a subnormal column",
     ([node("A", 2, [], [5e-324, 1.0]), node("B", 3, ["A"], [1 / 12, 0.25, 2 / 3, 1.0, 5e-324, 1e-320])],
      {"B": 1}, {}, {}),
     {A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP}),
    ("two subnormal factors",
     ([node("A", 2, [], [0.25, 0.75]), node("D1", 2, ["A"], [0.5, 0.5, 1.0, 5e-324]),
       node("D2", 2, ["A"], [1.0, 5e-324, 0.5, 0.5])],
      {"D1": 1, "D2": 1}, {}, {}),
     {A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP}),
]


@pytest.mark.parametrize("algorithm", SAMPLERS + [A.LBP], ids=lambda a: a.name)
@pytest.mark.parametrize("named", NAMED, ids=[c[0] for c in NAMED])
def test_each_sampler_answers_within_its_error_or_refuses(named, algorithm):
    name, case, must_answer = named
    truth, pe = solved(case)
    net = make(case, algorithm)
    refusal = update_or_refusal(net)
    unobserved = [n["id"] for n in case[0] if n["id"] not in case[1] and n["id"] not in case[3]]
    if refusal is not None:
        assert algorithm not in must_answer, str(refusal)
        assert refusal.error_code == -5
        assert NO_USEFUL_SAMPLES in str(refusal)
        # Nothing the samples could not support is left to read as a result.
        assert not any(net.is_value_valid(h) for h in unobserved)
        return
    for h in unobserved:
        got = net.get_node_value(h)
        assert all(math.isfinite(v) for v in got)
        tolerance = 1e-9 if algorithm == A.LBP else 0.03
        assert got == pytest.approx(truth[h], abs=tolerance), (h, got, truth[h])


TINY_ENTRIES = [1e-300, 1e-310, 1e-320, 5e-324]
ORDINARY = [1, 2, 3, 5, 8]


def unobserved_row(rng, k):
    """A row of a node without evidence: ordinary, deterministic, tiny beside two ordinary entries, or
    huge. It never holds an entry of exactly 1 beside another positive entry."""
    kind = rng.random()
    w = [rng.choice(ORDINARY) for _ in range(k)]
    if kind < 0.4:
        return [x / sum(w) for x in w]
    if kind < 0.55:
        row = [0.0] * k
        row[rng.randrange(k)] = 1.0
        return row
    if kind < 0.75 and k >= 3:
        row = [0.0] * k
        j = rng.randrange(k)
        row[j] = rng.choice(TINY_ENTRIES)
        others = [i for i in range(k) if i != j]
        row[others[0]], row[others[1]] = 0.25, 0.75
        return row
    return [x * 1e306 for x in w]


def observed_row(rng, k):
    """A row of an observed node: ordinary, one entry of 1 beside tiny entries and zeros, or huge."""
    kind = rng.random()
    if kind < 0.3:
        w = [rng.choice(ORDINARY) for _ in range(k)]
        return [x / sum(w) for x in w]
    if kind < 0.85:
        row = [rng.choice(TINY_ENTRIES + [0.0]) for _ in range(k)]
        row[rng.randrange(k)] = 1.0
        return row
    return [rng.choice(ORDINARY) * 1e306 for _ in range(k)]


def random_case(seed):
    """3 to 7 nodes; two or three observed, mostly at an outcome that some row makes tiny; up to two
    nodes weighed by likelihoods with tiny entries; sometimes a controlled node."""
    rng = random.Random(seed)
    n = rng.randint(3, 7)
    ks = [rng.choice([2, 3, 3]) for _ in range(n)]
    ids = [f"N{i}" for i in range(n)]
    order = ids[:]
    rng.shuffle(order)
    observed = sorted(order[:rng.randint(2, 3)])
    rest = order[len(observed):]
    weighed = sorted(rest[:rng.choice([0, 1, 1, 2])])
    rest = rest[len(weighed):]
    controlled = sorted(rest[:1]) if rest and rng.random() < 0.3 else []
    nodes = []
    for i, h in enumerate(ids):
        parents = rng.sample(ids[:i], min(i, rng.choice([0, 1, 1, 2])))
        rows = 1
        for p in parents:
            rows *= ks[ids.index(p)]
        make_row = observed_row if h in observed else unobserved_row
        table = []
        for _ in range(rows):
            table += make_row(rng, ks[i])
        nodes.append(node(h, ks[i], parents, table))
    evidence = {}
    for h in observed:
        table, k = nodes[ids.index(h)]["table"], ks[ids.index(h)]
        tiny = [j for j in range(k) if any(0 < table[r + j] < 1e-90 for r in range(0, len(table), k))]
        evidence[h] = rng.choice(tiny) if tiny and rng.random() < 0.8 else rng.randrange(k)
    likelihoods = {}
    for h in weighed:
        k = ks[ids.index(h)]
        v = [rng.choice([0.0, 0.3, 1e-310, 5e-324, 1e-200]) for _ in range(k)]
        v[rng.randrange(k)] = 1.0
        likelihoods[h] = v
    controls = {h: rng.randrange(ks[ids.index(h)]) for h in controlled}
    return nodes, evidence, likelihoods, controls


@pytest.mark.parametrize("seed", range(400))
def test_random_near_impossible_evidence_against_enumeration(seed):
    case = random_case(seed)
    try:
        make(case, A.LAURITZEN)
    except z.TOLVAException as e:
        # Evidence on an outcome that the observed parents' evidence makes impossible is refused on
        # entry; nothing to update.
        assert e.error_code in (-2, -26)
        return
    truth, pe = solved(case)
    nodes = case[0]
    # The probability of evidence: 0 exactly when the evidence is impossible, else the nearest double
    # or, below the smallest one, a refusal.
    net = make(case, A.LAURITZEN)
    if pe == 0:
        assert net.prob_evidence() == 0.0
    elif pe < Fraction(TINY) / 2:
        with pytest.raises(z.TOLVAException) as info:
            net.prob_evidence()
        assert info.value.error_code == -42
    else:
        assert abs(Fraction(net.prob_evidence()) - pe) <= max(pe * Fraction(1, 10 ** 9), Fraction(TINY) * 2)
    refusal = update_or_refusal(net)
    if truth is None:
        assert refusal is not None and refusal.error_code == -43
    else:
        assert refusal is None, str(refusal)
        for n in nodes:
            assert net.get_node_value(n["id"]) == pytest.approx(truth[n["id"]], abs=1e-9), n["id"]
    for algorithm in SAMPLERS:
        net = make(case, algorithm)
        refusal = update_or_refusal(net)
        if refusal is not None:
            assert refusal.error_code in (-5, -43), (algorithm, str(refusal))
            continue
        assert truth is not None, (algorithm, "answered evidence that cannot happen")
        # Logic sampling keeps the samples that meet the evidence, about SAMPLES · P(e) of them.
        tolerance = 0.1
        if algorithm == A.HENRION:
            accepted = SAMPLES * pe
            tolerance = 1.0 if accepted < 1 else max(tolerance, 2.5 / math.sqrt(float(accepted)))
        for n in nodes:
            got = net.get_node_value(n["id"])
            assert all(math.isfinite(v) for v in got)
            assert got == pytest.approx(truth[n["id"]], abs=tolerance), (algorithm, n["id"], got, truth[n["id"]])


# A = (5e-324, 1e308) reads as (0, 1): the first entry falls below the smallest double when the row is
# divided. Evidence that only A = 0 explains is impossible as stored.
STORED_IMPOSSIBLE = [
    ("the root observed", {"A": 0}, {}),
    ("a child that only A = 0 explains", {"B": 1}, {}),
    ("likelihoods that only A = 0 explains", {}, {"B": [0.0, 1.0]}),
]


@pytest.mark.parametrize("row", STORED_IMPOSSIBLE, ids=[r[0] for r in STORED_IMPOSSIBLE])
def test_evidence_impossible_as_stored_is_refused_everywhere(row):
    name, evidence, likelihoods = row
    nodes = [node("A", 2, [], [5e-324, 1e308]), node("B", 2, ["A"], [0.5, 0.5, 1.0, 0.0]),
             node("C", 2, ["B"], [0.3, 0.7, 0.6, 0.4])]
    case = (nodes, evidence, likelihoods, {})
    assert make(case, A.LAURITZEN).prob_evidence() == 0.0
    for algorithm in list(A.__members__.values()) + [A(10)]:
        refusal = update_or_refusal(make(case, algorithm))
        assert refusal is not None and refusal.error_code in (-43, -5), algorithm
        assert ZEROS_FOR_A in str(refusal)
    net = make(case, A.LAURITZEN)
    for call in (net.most_probable_explanation, lambda: net.annealed_map(["C"])):
        with pytest.raises(z.TOLVAException) as info:
            call()
        assert info.value.error_code == -43
        assert ZEROS_FOR_A in str(info.value)


@pytest.mark.parametrize("algorithm", [A.LAURITZEN, A.PEARL, A.L_SAMPLING, A.EPIS_SAMPLING], ids=lambda a: a.name)
def test_annealed_map_refuses_evidence_that_a_likelihood_makes_impossible(algorithm):
    """A certain root weighed by likelihoods that are 0 at its only possible outcome, above a chain: the
    update refuses, and annealed MAP over any set of nodes refuses as it does."""
    nodes = [node("A", 2, [], [1.0, 0.0]), node("B", 2, ["A"], [0.8, 0.2, 0.3, 0.7]),
             node("C", 2, ["B"], [0.6, 0.4, 0.1, 0.9])]
    case = (nodes, {}, {"A": [0.0, 1.0]}, {})
    refusal = update_or_refusal(make(case, algorithm))
    assert refusal is not None and refusal.error_code in (-43, -5)
    for map_nodes in (["B"], ["C"], ["B", "C"], ["A"], ["A", "B", "C"]):
        with pytest.raises(z.TOLVAException) as info:
            make(case, algorithm).annealed_map(map_nodes)
        assert info.value.error_code == refusal.error_code, map_nodes
        assert ZEROS_FOR_A in str(info.value)
