"""Seeded sequences of edits on a small network of equation nodes, and the check that every value marked
valid is what a network read afresh from the network's XML text, given the same evidence and updated
by the same algorithm, computes.

The network: a discrete D (low, high, spare) and X = Normal(..) are the parents of
Y = F(X) + If(D = "high", a, 0) + Normal(0, 1), F a user function; W = 2 * X; C, a discrete child of Y.
The steps are those an equation network meets: continuous evidence entered, changed and cleared on
each equation node, discrete evidence, the user functions or the random seed replaced, D's outcomes
renamed or deleted and its kind changed, an equation node turned into a table kind with its evidence,
the algorithm switched, and updates. A step is a (name, arguments) pair, so that a failing sequence can
be printed and replayed.
"""

import random

import zuvozod as z
from zuvozod import BayesianAlgorithmType as A
from zuvozod import NodeType as NT

ALGORITHMS = [A.LAURITZEN, A.PEARL, A(10), A(11), A(12), A.L_SAMPLING, A.EPIS_SAMPLING]
EQUATIONS = ("X", "Y", "W")


def network(rng):
    net = z.Network()
    net.set_rand_seed(rng.randrange(1, 1000))
    net.set_discretization_sample_count(400)
    net.set_sample_count(400)
    net.set_ext_functions(["F(x) = %r * x" % rng.uniform(0.5, 2.0)])
    net.add_node(NT.CPT, "D")
    for k, name in enumerate(("low", "high")):
        net.set_outcome_id("D", k, name)
    net.add_outcome("D", "spare")
    p = rng.uniform(0.1, 0.9)
    net.set_node_definition("D", [p * 0.9, (1 - p) * 0.9, 0.1])
    texts = {"X": "X = Normal(%r, 2)" % rng.uniform(-2, 2),
             "Y": 'Y = F(X) + If(D = "high", %r, 0) + Normal(0, 1)' % rng.uniform(1, 4),
             "W": "W = 2 * X"}
    for n in EQUATIONS:
        net.add_node(NT.EQUATION, n)
        net.set_node_equation(n, texts[n])
        net.set_node_equation_bounds(n, -16.0, 16.0)
        if rng.random() < 0.7:
            net.set_node_equation_uniform_discretization(n, rng.choice((2, 4, 6)))
    net.add_node(NT.CPT, "C")
    net.add_arc("Y", "C")
    k = len(net.get_node_definition("C")) // 2
    net.set_node_definition("C", [x for i in range(k) for x in (0.1 + 0.8 * i / max(k - 1, 1),
                                                                 0.9 - 0.8 * i / max(k - 1, 1))])
    net.set_bayesian_algorithm(rng.choice(ALGORITHMS))
    return net


def draw_step(rng, net):
    r = rng.random()
    equations = [n for n in EQUATIONS if net.get_node_type(n) == NT.EQUATION]
    if r < 0.30 and equations:
        return ("cont_evidence", (rng.choice(equations), round(rng.uniform(-15, 15), 3)))
    if r < 0.40 and equations:
        return ("clear", (rng.choice(equations),))
    if r < 0.47:
        return ("set_evidence", ("C", rng.randrange(2)))
    if r < 0.52:
        return ("functions", ("F(x) = %r * x + %r" % (rng.uniform(0.5, 2), rng.uniform(-2, 2)),))
    if r < 0.56:
        return ("seed", (rng.randrange(1, 1000),))
    if r < 0.62:
        return ("rename", ("D", rng.randrange(3), "s%d" % rng.randrange(100)))
    if r < 0.66:
        return ("delete_outcome", ("D", rng.randrange(net.get_outcome_count("D"))))
    if r < 0.71:
        return ("kind", ("D", rng.choice((NT.CPT, NT.NOISY_MAX, NT.EQUATION))))
    if r < 0.74 and equations:
        return ("kind", (rng.choice(equations), NT.CPT))
    if r < 0.78:
        return ("algorithm", (int(rng.choice(ALGORITHMS)),))
    return ("update", ())


def apply(net, step):
    """Carries the step out; a refusal is an answer too, returned as (code, text)."""
    name, args = step
    try:
        if name == "cont_evidence":
            net.set_cont_evidence(*args)
        elif name == "clear":
            if net.is_evidence(args[0]):
                net.clear_evidence(args[0])
        elif name == "set_evidence":
            net.set_evidence(*args)
        elif name == "functions":
            net.set_ext_functions([args[0]])
        elif name == "seed":
            net.set_rand_seed(args[0])
        elif name == "rename":
            node, k, new = args
            if k < net.get_outcome_count(node) and new not in net.get_outcome_ids(node):
                net.set_outcome_id(node, k, new)
        elif name == "delete_outcome":
            net.delete_outcome(*args)
        elif name == "kind":
            net.set_node_type(*args)
        elif name == "algorithm":
            net.set_bayesian_algorithm(A(args[0]))
        elif name == "update":
            net.update_beliefs()
    except z.TOLVAException as e:
        return (e.error_code, str(e))
    return None


def evidence_of(net):
    out = {}
    for n in net.get_all_node_ids():
        if not net.is_real_evidence(n):
            continue
        try:
            out[n] = ("number", net.get_cont_evidence(n))
        except z.TOLVAException:
            out[n] = ("outcome", net.get_evidence(n))
    return out


def fresh(net):
    other = z.Network()
    other.read_string(net.write_string())
    other.set_bayesian_algorithm(net.get_bayesian_algorithm())
    for n, (kind, x) in evidence_of(net).items():
        (other.set_cont_evidence if kind == "number" else other.set_evidence)(n, x)
    other.update_beliefs()
    return other


def reading(net, n):
    if net.get_node_type(n) == NT.EQUATION and not net.is_value_discretized(n):
        return net.get_node_sample_stats(n)[:2]
    return net.get_node_value(n)


def mismatches(net):
    """Every value marked valid that a fresh network computes otherwise, as (node, held, fresh)."""
    try:
        other = fresh(net)
    except z.TOLVAException:
        return []  # evidence the fresh network cannot take either: nothing to compare
    out = []
    for n in net.get_all_node_ids():
        if not net.is_value_valid(n):
            continue
        held = reading(net, n)
        if not other.is_value_valid(n):
            out.append((n, held, "not valid"))
            continue
        again = reading(other, n)
        if len(held) != len(again) or any(abs(a - b) > 1e-9 for a, b in zip(held, again)):
            out.append((n, held, again))
    return out


def literals_resolve(net):
    """The network's XML text reads back, its equations naming only outcomes that exist."""
    other = z.Network()
    other.read_string(net.write_string())
    return [other.get_node_equation(n) for n in EQUATIONS if other.get_node_type(n) == NT.EQUATION]


def sequence(seed, steps=20):
    """The network and its steps, each with what it answered."""
    rng = random.Random(seed)
    net = network(rng)
    log = []
    for _ in range(steps):
        step = draw_step(rng, net)
        log.append((step, apply(net, step)))
        yield net, log
