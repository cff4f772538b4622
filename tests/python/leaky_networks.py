"""Small random networks whose rows hold entries of 1.0 beside leaks from 1e-12 down to the smallest
subnormal double, with hard, virtual and controlled evidence, networks whose evidence rests on products
of several such leaks, and their exact solution by enumeration in rational arithmetic over the doubles
the network holds."""

import itertools
import random
from fractions import Fraction

import zuvozod as z
from exact_enumeration import enumerate_exact
from test_network_algorithms import build

A = z.BayesianAlgorithmType
TINY = Fraction(2) ** -1074

LEAKS = [1e-12, 1e-16, 1e-17, 1e-20, 1e-60, 1e-150, 1e-300, 2.5e-310, 1e-320, 1e-323, 5e-324, 0.0]
# Leaks below 2^-53: no draw of 53 random bits reaches them.
UNDRAWABLE = [1e-17, 1e-20, 1e-60, 1e-150, 1e-300, 2.5e-310, 1e-320, 1e-323, 5e-324]
# Distributions of a few binary digits, which sum to exactly 1: a leak beside them leaves the row's sum
# at 1 in doubles, so the row is read as it is (a row divided by another sum keeps of a subnormal
# quotient only the digits a subnormal double holds, as docs/numeric-limits.md says).
SPLITS = {2: [[1.0, 0.0], [0.5, 0.5], [0.25, 0.75], [0.125, 0.875]],
          3: [[1.0, 0.0, 0.0], [0.5, 0.5, 0.0], [0.25, 0.25, 0.5]]}


def node(id, k, parents, table):
    return {"id": id, "k": k, "parents": parents, "table": table}


def leaky_row(rng, k):
    if rng.random() < 0.75:
        row = list(rng.choice(SPLITS[k]))
        rng.shuffle(row)
        return [x if x > 0 else rng.choice(LEAKS) for x in row]
    return [rng.choice([0.1, 0.2, 0.3, 0.6, 0.9]) for _ in range(k)]


def leaky_network(seed):
    """3 to 8 nodes, half of them singly connected; (nodes, evidence, likelihoods, controls)."""
    rng = random.Random(seed)
    n = rng.randint(3, 8)
    polytree = rng.random() < 0.5
    nodes = []
    for i in range(n):
        k = 2 if rng.random() < 0.8 else 3
        earlier = [x["id"] for x in nodes]
        if not earlier:
            parents = []
        elif polytree:
            parents = [rng.choice(earlier)] if rng.random() < 0.9 else []
        else:
            parents = rng.sample(earlier, min(len(earlier), rng.randint(0, 2)))
        rows = 1
        for p in parents:
            rows *= next(x["k"] for x in nodes if x["id"] == p)
        nodes.append(node(f"N{i}", k, parents, [v for _ in range(rows) for v in leaky_row(rng, k)]))
    return (nodes, *draw_node_evidence(rng, nodes, lambda k: [rng.choice([1.0, 0.5, 0.3] + LEAKS[:-1])
                                                             for _ in range(k)]))


def draw_node_evidence(rng, nodes, likelihood, controlled=0.48):
    """Per node, drawn in order: an outcome (30 %), a likelihood from likelihood(k) (12 %) or a control (up
    to `controlled`); (evidence, likelihoods, controls)."""
    evidence, likelihoods, controls = {}, {}, {}
    for x in nodes:
        r = rng.random()
        if r < 0.3:
            evidence[x["id"]] = rng.randrange(x["k"])
        elif r < 0.42:
            likelihoods[x["id"]] = likelihood(x["k"])
        elif r < controlled:
            controls[x["id"]] = rng.randrange(x["k"])
    return evidence, likelihoods, controls


# Leaks whose products of two or three lie below 2^-1534, the 2^512 of headroom of a join tree's
# potentials above the smallest normal double, or near it.
PRODUCT_LEAKS = [1e-120, 1e-160, 1e-200, 1e-250, 1e-300, 2.5e-310, 1e-320, 5e-324]


def product_network(seed):
    """3 to 8 nodes whose evidence leaves only configurations holding several leaks together: two to
    four roots, each (leak, 1) or (1, leak), and a child of them all that is 1 exactly when m of them
    (two or more) take their leaky outcome, observed at 1 or weighed by a likelihood that allows only
    1; then up to three nodes below the roots with leaky rows, observed, weighed or free. The posterior
    rests on products of m leaks, far below the range of doubles for the smaller ones.
    (nodes, evidence, likelihoods, controls)"""
    rng = random.Random(seed)
    k = rng.randint(2, 4)
    m = rng.randint(2, k)
    nodes, leaky = [], []
    for i in range(k):
        row = [rng.choice(PRODUCT_LEAKS), 1.0]
        if rng.random() < 0.5:
            row.reverse()
        leaky.append(row.index(min(row)))
        nodes.append(node(f"R{i}", 2, [], row))
    table = []
    for states in itertools.product(range(2), repeat=k):
        hit = sum(s == j for s, j in zip(states, leaky)) == m
        table += [0.0, 1.0] if hit else [1.0, 0.0]
    nodes.append(node("C", 2, [f"R{i}" for i in range(k)], table))
    evidence, likelihoods = {}, {}
    if rng.random() < 0.7:
        evidence["C"] = 1
    else:
        likelihoods["C"] = [0.0, rng.choice([1.0, 0.5, 1e-200])]
    for i in range(rng.randint(0, min(3, 8 - len(nodes)))):
        x = node(f"X{i}", 2, [f"R{rng.randrange(k)}"], leaky_row(rng, 2) + leaky_row(rng, 2))
        nodes.append(x)
        r = rng.random()
        if r < 0.35:
            evidence[x["id"]] = rng.randrange(2)
        elif r < 0.55:
            likelihoods[x["id"]] = [rng.choice([1.0, 0.3] + LEAKS[:-1]) for _ in range(2)]
    return nodes, evidence, likelihoods, {}


def forced_family(seed):
    """R -> A -> C among 0 to 5 other nodes: R at r (observed or controlled) leaves A a row whose
    outcome 0 has an undrawable leak beside 1.0, and C, observed, weighs A's other outcome by a leak of
    the same order, so that A's posterior rests on both. (nodes, evidence, likelihoods, controls)"""
    rng = random.Random(seed)
    leak = rng.choice(UNDRAWABLE)
    k = rng.choice([2, 3])
    r = rng.randrange(k)
    rows = [[0.5, 0.5] for _ in range(k)]
    rows[r] = [leak, 1.0]
    nodes = [node("R", k, [], [1.0 / k] * k),
             node("A", 2, ["R"], [v for row in rows for v in row]),
             node("C", 2, ["A"], [1.0, 0.0, leak * rng.choice([1.0, 2.0, 3.0]), 1.0])]
    for i in range(rng.randint(0, 5)):
        anchor = rng.choice([x["id"] for x in nodes])
        if rng.random() < 0.5:
            nodes.append(node(f"X{i}", 2, [anchor], [v for _ in range(2 if anchor != "R" else k)
                                                     for v in rng.choice([[0.3, 0.7], [0.6, 0.4], [0.5, 0.5]])]))
        else:
            nodes.append(node(f"X{i}", 2, [], [0.4, 0.6]))
            parent = next(x for x in nodes if x["id"] == anchor)
            if anchor == "R":
                continue  # R keeps its own row
            # The new parent comes first, varying slowest: the old rows once for each of its states.
            parent["parents"] = [f"X{i}"] + parent["parents"]
            parent["table"] = parent["table"] * 2
    # Parents must come first: a topological order, the nodes otherwise as made.
    order = []
    while len(order) < len(nodes):
        placed = {x["id"] for x in order}
        order.append(next(x for x in nodes if x not in order and all(p in placed for p in x["parents"])))
    nodes = order
    evidence = {"C": 0}
    controls = {}
    (controls if rng.random() < 0.3 else evidence)["R"] = r
    likelihoods = {}
    for x in nodes:
        if x["id"].startswith("X") and rng.random() < 0.3:
            likelihoods[x["id"]] = [rng.choice([0.2, 0.5, 1.0]) for _ in range(x["k"])]
    return nodes, evidence, likelihoods, controls


def make(nodes, evidence, likelihoods, controls, algorithm, samples=20000, seed=5, relevance=True, targets=()):
    net = build(nodes)
    # Before the evidence: with relevance on, evidence that only the whole network shows impossible is
    # refused on entry.
    net.set_relevance_enabled(relevance)
    # A control first: evidence below a node refuses its control.
    for h, s in controls.items():
        net.set_controlled_value(h, s)
    for h, s in evidence.items():
        net.set_evidence(h, s)
    for h, v in likelihoods.items():
        net.set_virtual_evidence(h, v)
    for h in targets:
        net.set_target(h, True)
    net.set_bayesian_algorithm(algorithm)
    net.set_sample_count(samples)
    net.set_rand_seed(seed)
    # Loopy propagation is exact on a polytree once its messages have crossed it.
    net.set_epis_params(z.EPISParams(len(nodes) + 2, 5, 8, 20, 0.006, 0.0001, 0.00005, 0.00005))
    return net


def held_likelihoods(nodes, evidence, likelihoods, controls):
    """The likelihoods as the nodes hold them (divided by their sum unless it is near 1)."""
    net = make(nodes, evidence, likelihoods, controls, A.LAURITZEN)
    return {h: net.get_virtual_evidence(h) for h in likelihoods}


def solve(nodes, evidence, likelihoods, controls):
    """Enumeration over every configuration, in fractions; a controlled node is cut from its parents
    and certain of its outcome. None when the evidence is impossible; else (posterior of every node,
    P(e), P(most probable configuration | e))."""
    posterior, total, best = enumerate_exact(nodes, evidence, likelihoods, controls)
    return None if posterior is None else (posterior, total, best)


def close(got, exact):
    """To 1e-9 relative, or a few spacings of the subnormal doubles."""
    return abs(Fraction(got) - exact) <= exact * Fraction(1, 10 ** 9) + 4 * TINY


def singly_connected(nodes):
    root = {x["id"]: x["id"] for x in nodes}

    def find(h):
        while root[h] != h:
            h = root[h]
        return h

    for x in nodes:
        for p in x["parents"]:
            a, b = find(x["id"]), find(p)
            if a == b:
                return False
            root[a] = b
    return True
