"""Noisy-MAX nodes whose full table has entries below the range of doubles: a product of parameters that
is positive but smaller than the smallest subnormal double is 0 as stored. Every query whose evidence
depends on such an entry refuses with -42, as the probability of evidence does below 5e-324; every other
answer agrees with enumeration over the table as stored, and that table with exact arithmetic over the
parameters."""

import itertools
import math
import random
from fractions import Fraction

import pytest

import zuvozod as z
from exact_enumeration import enumerate_exact, node
from test_value_of_info import raises

A = z.BayesianAlgorithmType
EXACT = [A.LAURITZEN, A(10), A(11), A(12), A.PEARL]
EVERY = EXACT + [A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.BACK_SAMPLING,
                 A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP]
TINY = 2.0 ** -1074
LOST = "TOLVA Error -42 in function Network.UpdateBeliefs. \nERROR: the full table of noisy-MAX node Y holds 0 for "
REASON = ("which its parameters make positive but smaller than the smallest subnormal double, and the evidence on "
          "{} depends on it: no double holds that probability")


def issue_network(leak_tiny=5e-324):
    """X = (0.99, 0.01); Y noisy-MAX with X's columns (0.6, 0.4), (0, 1) and the leak (1, leak_tiny):
    P(Y = 1 | X = 0) = 0.4·leak_tiny, below the smallest subnormal double for 5e-324."""
    net = z.Network()
    net.add_node(z.NodeType.CPT, "X")
    net.set_node_definition("X", [0.99, 0.01])
    net.add_node(z.NodeType.NOISY_MAX, "Y")
    net.add_arc("X", "Y")
    net.set_node_definition("Y", [0.6, 0.4, 0.0, 1.0, 1.0, leak_tiny])
    net.set_sample_count(2000)
    return net


def queries(net):
    """Each query that reads the full table, as (name, call)."""
    def update():
        net.update_beliefs()
        return net.get_node_value("X")

    def sensitivity():
        net.set_target("X", True)
        try:
            return net.calc_sensitivity().get_node_sensitivity("Y", "X", "State0").sensitivity
        finally:
            net.set_target("X", False)

    return [("update", update), ("P(e)", net.prob_evidence), ("MPE", net.most_probable_explanation),
            ("sensitivity", sensitivity)]


@pytest.mark.parametrize("decomposed", [False, True])
def test_evidence_that_rests_on_an_entry_no_double_holds_is_refused_by_every_query(decomposed):
    net = issue_network()
    net.set_noisy_decomposition_enabled(decomposed)
    assert net.get_noisy_expanded_definition("Y") == [1.0, 0.0, 1.0, 5e-324]
    # Without evidence on Y, its table is summed out: the answers hold.
    net.update_beliefs()
    assert net.get_node_value("X") == pytest.approx([0.99, 0.01], abs=1e-15)
    net.set_evidence("Y", 1)
    for algorithm in EVERY:
        net.set_bayesian_algorithm(algorithm)
        raises(-42, net.update_beliefs, LOST + "outcome State1 given X = State0, " + REASON.format("Y"))
    net.set_bayesian_algorithm(A.LAURITZEN)
    for name, call in queries(net):
        raises(-42, call, REASON.format("Y"))
    # The same with likelihoods on Y, and evidence below it.
    net.clear_all_evidence()
    net.set_virtual_evidence("Y", [0.5, 1.0])
    raises(-42, net.update_beliefs, REASON.format("Y"))
    net.clear_all_evidence()
    net.add_node(z.NodeType.CPT, "Z")
    net.add_arc("Y", "Z")
    net.set_node_definition("Z", [0.3, 0.7, 0.8, 0.2])
    net.set_evidence("Z", 1)
    raises(-42, net.update_beliefs, REASON.format("Z"))


def test_an_entry_a_subnormal_holds_gives_the_answer_of_exact_arithmetic():
    """With the leak (1, 1e-300) the entries are 4e-301 and 1e-300: P(X | Y = 1) = (0.975, 0.025)."""
    net = issue_network(1e-300)
    net.set_evidence("Y", 1)
    exact = [Fraction(99, 100) * Fraction(2, 5), Fraction(1, 100)]
    for algorithm in EXACT:
        net.set_bayesian_algorithm(algorithm)
        net.update_beliefs()
        assert net.get_node_value("X") == pytest.approx([float(x / sum(exact)) for x in exact], rel=1e-12)


def noisy_max_table(parameters, parent_sizes, m):
    """The full table in fractions, exactly: for each parent configuration (last parent fastest),
    P(Y >= k) = Π over the leak and each parent's active column of the column's sum from k on, and
    P(Y = k) = P(Y >= k) - P(Y >= k + 1). Each parent's block has one column per state, identity order."""
    columns = [[Fraction(v) for v in parameters[c * m:(c + 1) * m]] for c in range(len(parameters) // m)]
    starts = [sum(parent_sizes[:i]) for i in range(len(parent_sizes))]
    table = []
    for config in itertools.product(*[range(s) for s in parent_sizes]):
        active = [columns[-1]] + [columns[starts[i] + x] for i, x in enumerate(config)]
        at_least = [math.prod(sum(c[k:]) for c in active) for k in range(m)] + [Fraction(0)]
        table.extend(at_least[k] - at_least[k + 1] for k in range(m))
    return table


def random_case(rng):
    """Roots X0 (and X1) of two or three states, a noisy-MAX Y of two or three outcomes over them whose
    parameter columns hold tiny entries (1e-150 down to 5e-324) beside one that takes the rest, and a
    child Z of Y; evidence on Y, on Z, likelihoods on Y, or none."""
    nodes = []
    sizes = []
    for i in range(rng.randint(1, 2)):
        k = rng.choice((2, 3))
        w = [rng.uniform(0.05, 1.0) for _ in range(k)]
        nodes.append(node("X%d" % i, k, [], [v / sum(w) for v in w]))
        sizes.append(k)
    m = rng.choice((2, 3))
    parameters = []
    for c in range(sum(sizes) + 1):
        distinguished = c < sum(sizes) and any(c == sum(sizes[:i + 1]) - 1 for i in range(len(sizes)))
        if distinguished:
            parameters += [0.0] * (m - 1) + [1.0]
            continue
        column = [0.0 if rng.random() < 0.1 else 10.0 ** -rng.uniform(150, 324) if rng.random() < 0.6
                  else rng.uniform(0.05, 0.5) for _ in range(m)]
        big = rng.randrange(m)
        column[big] = 0.0
        column[big] = 1.0 - sum(column)
        parameters += column
    evidence, likelihoods = {}, {}
    kind = rng.choice(("Y", "Z", "likelihood", "none"))
    if kind == "Y":
        evidence["Y"] = rng.randrange(m)
    elif kind == "Z":
        evidence["Z"] = rng.randrange(2)
    elif kind == "likelihood":
        likelihoods["Y"] = [rng.uniform(0.0, 1.0) for _ in range(m)]
    return nodes, sizes, m, parameters, evidence, likelihoods


def test_random_tiny_parameters_answer_as_exact_arithmetic_or_refuse_where_an_entry_is_lost():
    rng = random.Random(2111)
    answered = refused = 0
    for trial in range(150):
        nodes, sizes, m, parameters, evidence, likelihoods = random_case(rng)
        net = z.Network()
        for x in nodes:
            net.add_node(z.NodeType.CPT, x["id"])
            if x["k"] == 3:
                net.add_outcome(x["id"], "State2")
            net.set_node_definition(x["id"], x["table"])
        net.add_node(z.NodeType.NOISY_MAX, "Y")
        if m == 3:
            net.add_outcome("Y", "State2")
        for x in nodes:
            net.add_arc(x["id"], "Y")
        net.set_node_definition("Y", parameters)
        net.add_node(z.NodeType.CPT, "Z")
        net.add_arc("Y", "Z")
        z_table = [v for _ in range(m) for v in (0.3, 0.7)]
        net.set_node_definition("Z", z_table)
        exact = noisy_max_table(parameters, sizes, m)
        stored = net.get_noisy_expanded_definition("Y")
        # The table as stored: each entry the exact one to a few roundings, or a subnormal spacing.
        for got, want in zip(stored, exact):
            assert abs(Fraction(got) - want) <= want / 10 ** 14 + Fraction(TINY), (trial, got, float(want))
        lost = any(want > 0 and got == 0.0 for got, want in zip(stored, exact))
        as_stored = nodes + [node("Y", m, [x["id"] for x in nodes], stored), node("Z", 2, ["Y"], z_table)]
        if "Y" in evidence and not any(exact[i] for i in range(evidence["Y"], len(exact), m)):
            # An outcome the parameters make impossible is refused as it is entered; one that only a
            # lost entry would make possible is not.
            raises(-2, lambda: net.set_evidence("Y", evidence["Y"]), "is impossible")
            continue
        for h, v in evidence.items():
            net.set_evidence(h, v)
        for h, v in likelihoods.items():
            net.set_virtual_evidence(h, v)
        posterior, pe, _ = enumerate_exact(as_stored, evidence, {h: net.get_virtual_evidence(h) for h in likelihoods})
        for algorithm in EXACT:
            net.set_bayesian_algorithm(algorithm)
            if lost and (evidence or likelihoods):
                raises(-42, net.update_beliefs, "ERROR: the full table of noisy-MAX node Y holds 0 for outcome")
                refused += 1
                continue
            if posterior is None:
                raises(-43, net.update_beliefs)
                continue
            net.update_beliefs()
            for x in as_stored:
                assert net.get_node_value(x["id"]) == pytest.approx([float(p) for p in posterior[x["id"]]],
                                                                     abs=1e-9), (trial, algorithm, x["id"])
            answered += 1
    assert answered > 300 and refused > 40, (answered, refused)
