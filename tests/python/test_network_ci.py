import itertools
import math
import random
from fractions import Fraction

import pytest

from leaky_networks import TINY
from zuvozod import DeMorganParentType, Network, NodeType, TOLVAException


def expect_error(code, text, call, *args):
    with pytest.raises(TOLVAException) as info:
        call(*args)
    assert info.value.error_code == code
    if text is not None:
        assert str(info.value) == text
    return info.value


@pytest.fixture
def noisy():
    """P (2 outcomes) and Q (3 outcomes) parents of the noisy-MAX node Y (2 outcomes)."""
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.CPT, "Q")
    net.add_outcome("Q", "State2")
    net.add_node(NodeType.NOISY_MAX, "Y")
    net.add_arc("P", "Y")
    net.add_arc("Q", "Y")
    return net


@pytest.fixture
def logic():
    """DeMorgan nodes C and I, parents of the DeMorgan node D."""
    net = Network()
    for name in "CID":
        net.add_node(NodeType.DEMORGAN, name)
    net.add_arc("C", "D")
    net.add_arc("I", "D")
    return net


def test_noisy_max_definition_counts_fixed_rows_and_leak(noisy):
    definition = noisy.get_node_definition("Y")
    assert len(definition) == (2 + 3 + 1) * 2
    # The distinguished row of each parent is fixed at the node's last outcome.
    assert definition[2:4] == [0.0, 1.0]
    assert definition[8:10] == [0.0, 1.0]
    with pytest.raises(TOLVAException) as info:
        noisy.set_node_definition("Y", [0.5] * 11)
    assert info.value.error_code == -4


def test_noisy_parent_strengths(noisy):
    assert noisy.get_noisy_parent_strengths("Y", 1) == [0, 1, 2]
    assert noisy.get_noisy_parent_strengths("Y", "Q") == [0, 1, 2]
    noisy.set_noisy_parent_strengths("Y", "Q", [2, 0, 1])
    assert noisy.get_noisy_parent_strengths(2, 1) == [2, 0, 1]
    noisy.set_noisy_parent_strengths(2, 0, [1, 0])
    assert noisy.get_noisy_parent_strengths(2, "P") == [1, 0]

    expect_error(
        1,
        "TOLVA Error 1 in function Network.SetNoisyParentStrengths\n"
        "Invalid parent strength array size for node'Y': expected 3 and got 2",
        noisy.set_noisy_parent_strengths, "Y", 1, [0, 1],
    )
    expect_error(
        -4,
        "TOLVA Error -4 in function Network.SetNoisyParentStrengths\nInvalid Parent Strengths. Strengths of parent "
        "'Q' of node 'Y' must list each of its 3 outcomes 0..2 once",
        noisy.set_noisy_parent_strengths, "Y", 1, [0, 0, 1],
    )
    assert noisy.get_noisy_parent_strengths("Y", 1) == [2, 0, 1]
    expect_error(-2, None, noisy.set_noisy_parent_strengths, "Y", 2, [0, 1])
    expect_error(-2, None, noisy.get_noisy_parent_strengths, "Y", -1)
    expect_error(-4, None, noisy.get_noisy_parent_strengths, "Y", "Y")
    expect_error(-1, None, noisy.set_noisy_parent_strengths, "P", 0, [0, 1])

    noisy.set_node_type("Y", 274)
    error = expect_error(-1, None, noisy.set_noisy_parent_strengths, "Y", 0, [1, 0])
    assert "NoisyMax" in str(error)


def test_noisy_expanded_definition_follows_strengths():
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.NOISY_MAX, "Y")
    net.add_arc("P", "Y")
    net.set_node_definition("Y", [0.8, 0.2, 0.0, 1.0, 0.1, 0.9])
    assert net.get_noisy_expanded_definition("Y") == pytest.approx([0.82, 0.18, 0.1, 0.9], abs=1e-15)
    net.set_noisy_parent_strengths("Y", 0, [1, 0])
    assert net.get_noisy_expanded_definition(1) == pytest.approx([0.1, 0.9, 0.82, 0.18], abs=1e-15)
    expect_error(-1, None, net.get_noisy_expanded_definition, "P")


def test_noisy_synchronization_flags_ignore_the_handle(noisy):
    assert noisy.is_noisy_synchronized(999) is True
    assert noisy.is_noisy_expanded(-5) is True
    assert noisy.set_noisy_synchronized(999, False) is None
    assert noisy.is_noisy_synchronized("Y") is True
    for call, args in [(noisy.is_noisy_synchronized, ()), (noisy.is_noisy_expanded, ()),
                       (noisy.set_noisy_synchronized, (True,))]:
        expect_error(-3, "TOLVA Error Occured. Invalid node handle: -2. No node has the identifier 'Nope'", call,
                     "Nope", *args)


def test_de_morgan_parameters(logic):
    assert logic.get_de_morgan_prior_belief("D") == 0.5
    logic.set_de_morgan_prior_belief("D", 0.1)
    assert logic.get_de_morgan_prior_belief(2) == 0.1
    assert logic.get_de_morgan_parent_type("D", "C") == DeMorganParentType.CAUSE
    assert logic.get_de_morgan_parent_weight("D", 1) == 0.0
    logic.set_de_morgan_parent_type("D", "I", DeMorganParentType.INHIBITOR)
    logic.set_de_morgan_parent_weight("D", "C", 0.8)
    logic.set_de_morgan_parent_weight(2, 1, 0.5)
    assert logic.get_de_morgan_parent_type(2, 1) == DeMorganParentType.INHIBITOR
    assert logic.get_de_morgan_parent_weight("D", "I") == 0.5

    logic.update_beliefs()
    # C and I are each True with 0.5: P(D) = 0.25 * 0.41 + 0.25 * 0.82 + 0.25 * 0.05 + 0.25 * 0.1.
    assert logic.get_node_value("D")[0] == pytest.approx(0.25 * (0.41 + 0.82 + 0.05 + 0.1), abs=1e-15)


def test_de_morgan_errors(logic):
    expect_error(-4, "TOLVA Error -4 in function Network.SetDeMorganPriorBelief. Prior belief 1.5 of node 'D' is "
                     "not between 0 and 1",
                 logic.set_de_morgan_prior_belief, "D", 1.5)
    expect_error(-4, None, logic.set_de_morgan_prior_belief, "D", float("nan"))
    assert logic.get_de_morgan_prior_belief("D") == 0.5
    expect_error(-1, "TOLVA Error -1 in function Network.GetDeMorganParentType. Parent index 2 of node 'D' is out of "
                     "range 0..1",
                 logic.get_de_morgan_parent_type, "D", 2)
    expect_error(-2, None, logic.set_de_morgan_parent_type, "D", 2, DeMorganParentType.CAUSE)
    expect_error(-2, "TOLVA Error -2 in function Network.SetDeMorganParentWeight. Parent index 2 of node 'D' is "
                     "out of range 0..1",
                 logic.set_de_morgan_parent_weight, "D", 2, 0.5)
    expect_error(-4, "TOLVA Error -4 in function Network.SetDeMorganParentWeight. Weight 1.5 of parent 'C' of node "
                     "'D' is not between 0 and 1",
                 logic.set_de_morgan_parent_weight, "D", 0, 1.5)
    expect_error(-1, "TOLVA Error -1 in function Network.GetDeMorganParentWeight. Parent index 5 of node 'D' is out "
                     "of range 0..1",
                 logic.get_de_morgan_parent_weight, "D", 5)
    expect_error(-4, None, logic.get_de_morgan_parent_weight, "D", "Nope")
    logic.add_node(NodeType.CPT, "X")
    error = expect_error(-1, None, logic.get_de_morgan_prior_belief, "X")
    assert "DeMorgan" in str(error)


def test_logic_nodes_have_no_definition_table(logic):
    for name in ("C", "D"):
        expect_error(
            1,
            "TOLVA Error 1 in function Network.GetNodeDefinition\n"
            f"Cannot get node definition 'DEMORGAN' of node '{name}' as an array of doubles",
            logic.get_node_definition, name,
        )
    logic.add_node(NodeType.CPT, "K")
    logic.set_node_type("K", 50)  # CAST, which NodeType does not name
    expect_error(1, None, logic.set_node_definition, "K", [0.5, 0.5])


def test_set_node_type_to_the_computed_table_kinds():
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.CPT, "Y")
    net.add_arc("P", "Y")
    net.set_node_definition("Y", [0.3, 0.7, 0.0, 1.0])
    net.set_node_type("Y", NodeType.NOISY_MAX)
    assert net.get_node_type("Y") == 146
    # The fitted parameters reproduce a table of the noisy-MAX form exactly.
    assert net.get_noisy_expanded_definition("Y") == pytest.approx([0.3, 0.7, 0.0, 1.0], abs=1e-12)
    net.set_node_type("Y", 274)  # noisy-adder, which NodeType does not name
    assert net.get_node_type("Y") == 274
    assert len(net.get_node_definition("Y")) == 6
    net.set_node_type("Y", NodeType.DEMORGAN)
    assert net.get_node_type("Y") == 82
    assert net.get_parents("Y") == []
    # A logic node's outcomes are True and False, the only ones its files can name.
    assert net.get_outcome_ids("Y") == ["True", "False"]
    net.set_de_morgan_prior_belief("Y", 0.25)
    net.set_node_type("Y", NodeType.CPT)
    assert net.get_node_definition("Y") == [0.25, 0.75]


def test_saved_text_reads_back_with_every_parameter(noisy):
    noisy.set_noisy_parent_strengths("Y", "Q", [1, 2, 0])
    noisy.set_node_definition("Y", [0.3, 0.7, 0.0, 1.0, 0.9, 0.1, 0.35, 0.65, 0.0, 1.0, 0.123456789, 0.876543211])
    text = noisy.write_string()
    back = Network()
    back.read_string(text)
    assert back.get_node_definition("Y") == noisy.get_node_definition("Y")
    assert back.get_noisy_parent_strengths("Y", "Q") == [1, 2, 0]
    assert back.write_string() == text


# Noisy-MAX parameters of Y | P, Q (two outcomes each): a row per parent outcome, then the leak row.
# Rows that do not sum to 1 are read divided by their sums, by inference and by the conversion.
@pytest.mark.parametrize("parameters", [
    [0.8, 0.2, 0.0, 1.0, 0.7, 0.3, 0.0, 1.0, 0.1, 0.9],
    [1.6, 0.4, 0.0, 1.0, 0.7, 0.3, 0.0, 1.0, 0.1, 0.9],
    [3.0, 1.0, 0.0, 2.0, 1.5, 4.5, 0.0, 0.5, 0.25, 0.25],
    [0.5, 0.25, 0.0, 0.75, 7.0, 3.0, 0.0, 9.0, 2.0, 6.0],
])
def test_noisy_expanded_definition_is_the_table_inference_reads(parameters):
    def network(rows):
        net = Network()
        for name, table in (("P", [0.3, 0.7]), ("Q", [0.6, 0.4])):
            net.add_node(NodeType.CPT, name)
            net.set_node_definition(name, table)
        net.add_node(NodeType.NOISY_MAX, "Y")
        net.add_arc("P", "Y")
        net.add_arc("Q", "Y")
        net.set_node_definition("Y", rows)
        return net

    divided = []
    for r in range(0, len(parameters), 2):
        divided += [x / sum(parameters[r:r + 2]) for x in parameters[r:r + 2]]
    net = network(parameters)
    expanded = net.get_noisy_expanded_definition("Y")
    assert expanded == pytest.approx(network(divided).get_noisy_expanded_definition("Y"), abs=1e-15)
    for r in range(0, len(expanded), 2):
        assert sum(expanded[r:r + 2]) == pytest.approx(1.0, abs=1e-15)
    # A row of another node that no update could read changes nothing in this node's table.
    beside = network(parameters)
    beside.add_node(NodeType.CPT, "Z")
    beside.set_node_definition("Z", [0.0, 0.0])
    assert beside.get_noisy_expanded_definition("Y") == expanded
    converted = network(parameters)
    converted.set_node_type("Y", NodeType.CPT)
    assert expanded == pytest.approx(converted.get_node_definition("Y"), abs=1e-15)
    net.update_beliefs()
    belief = sum(pp * pq * expanded[(2 * p + q) * 2]
                 for p, pp in enumerate([0.3, 0.7]) for q, pq in enumerate([0.6, 0.4]))
    assert net.get_node_value("Y")[0] == pytest.approx(belief, abs=1e-15)


def random_column(rng, m):
    """A distribution over m outcomes of which some entries are 0 or tiny (down to 1e-320) and one,
    at a random place, takes what the others leave."""
    filler = rng.randrange(m)
    column = [0.0] * m
    for k in range(m):
        if k == filler:
            continue
        kind = rng.random()
        if kind < 0.2:
            column[k] = 0.0
        elif kind < 0.75:
            column[k] = 10.0 ** -rng.uniform(5, 320)
        else:
            column[k] = rng.uniform(0.0, 0.4 / m)
    column[filler] = 1.0 - sum(column)
    return column


def exact_noisy_max(parameters, sizes, orders, m):
    """The full table the parameters imply, in exact arithmetic over the doubles given: P(Y >= k) is
    the product of the leak's and each active column's cumulative sums, P(Y = k) the difference of two
    neighbouring ones."""
    columns = [[Fraction(v) for v in parameters[c * m:(c + 1) * m]] for c in range(len(parameters) // m)]
    starts = [sum(sizes[:i]) for i in range(len(sizes))]
    table = []
    for config in itertools.product(*(range(s) for s in sizes)):
        active = [columns[-1]] + [columns[starts[i] + orders[i].index(x)] for i, x in enumerate(config)]
        at_least = [math.prod((sum(c[k:]) for c in active), start=Fraction(1)) for k in range(m)] + [Fraction(0)]
        table.extend(at_least[k] - at_least[k + 1] for k in range(m))
    return table


def close_to_exact(got, exact):
    """Within 1e-9 of the exact value, relative; below the normal doubles, within the few roundings of a
    subnormal (an exact value below them rounds to 0, and one twice the smallest subnormal does not)."""
    if exact >= 2 * TINY and got == 0:
        return False
    return abs(Fraction(got) - exact) <= max(exact / 10 ** 9, 16 * TINY)


def test_noisy_max_expansion_keeps_small_parameters_exact():
    """Random noisy-MAX nodes whose parameters hold entries of 1e-5 down to 1e-320 beside entries near
    1: the table inference reads (and, with decomposition into groups, the beliefs computed from
    those groups) agree with exact arithmetic over the same doubles to 1e-9 relative, entry by entry,
    and an entry is 0 only where it is 0 exactly."""
    rng = random.Random(20480)
    for trial in range(150):
        m = rng.randint(2, 4)
        sizes = [rng.randint(2, 3) for _ in range(rng.randint(1, 3))]
        net = Network()
        priors = []
        for i, s in enumerate(sizes):
            net.add_node(NodeType.CPT, f"P{i}")
            for extra in range(2, s):
                net.add_outcome(f"P{i}", f"State{extra}")
            prior = [rng.uniform(0.1, 1.0) for _ in range(s - 1)]
            prior = [v / (2 * sum(prior)) for v in prior]
            prior.append(1.0 - sum(prior))
            net.set_node_definition(f"P{i}", prior)
            priors.append([Fraction(v) for v in prior])
        net.add_node(NodeType.NOISY_MAX, "Y")
        for extra in range(2, m):
            net.add_outcome("Y", f"State{extra}")
        for i in range(len(sizes)):
            net.add_arc(f"P{i}", "Y")
        orders = []
        for i, s in enumerate(sizes):
            order = list(range(s))
            rng.shuffle(order)
            net.set_noisy_parent_strengths("Y", i, order)
            orders.append(order)
        parameters = []
        for s in sizes:
            for j in range(s - 1):
                parameters.extend(random_column(rng, m))
            parameters.extend([0.0] * (m - 1) + [1.0])
        parameters.extend(random_column(rng, m))
        net.set_node_definition("Y", parameters)
        exact = exact_noisy_max(parameters, sizes, orders, m)
        got = net.get_noisy_expanded_definition("Y")
        assert len(got) == len(exact)
        for i, (g, e) in enumerate(zip(got, exact)):
            assert close_to_exact(g, e), (trial, i, g, float(e))

        # Y's beliefs: every configuration's weight times its row, summed; with three parents and a
        # decomposition limit of 2 the join tree reads the node as two expanded groups.
        marginal = [Fraction(0)] * m
        for c, config in enumerate(itertools.product(*(range(s) for s in sizes))):
            weight = math.prod((priors[i][x] for i, x in enumerate(config)), start=Fraction(1))
            for k in range(m):
                marginal[k] += weight * exact[c * m + k]
        total = sum(marginal)
        net.set_noisy_decomposition_enabled(True)
        net.set_noisy_decomposition_limit(2)
        net.update_beliefs()
        for k, g in enumerate(net.get_node_value("Y")):
            assert close_to_exact(g, marginal[k] / total), (trial, k, g, float(marginal[k] / total))

        # Observing Y's least likely outcome that a double holds: accepted as possible, and the
        # parents' beliefs are the exact posteriors. Where the full table holds 0 for an entry that is
        # positive but below the smallest subnormal double, the evidence depends on it: refused, as it
        # is without decomposition, since a setting that only saves work changes no answer.
        k = min((k for k in range(m) if marginal[k] / total > 2 ** -1000), key=lambda k: marginal[k])
        net.set_evidence("Y", k)
        if any(g == 0.0 and e > 0 for g, e in zip(got, exact)):
            with pytest.raises(TOLVAException) as refusal:
                net.update_beliefs()
            assert refusal.value.error_code == -42 and "no double holds that probability" in str(refusal.value)
            continue
        net.update_beliefs()
        for i, s in enumerate(sizes):
            posterior = [Fraction(0)] * s
            for c, config in enumerate(itertools.product(*(range(s) for s in sizes))):
                weight = math.prod((priors[j][x] for j, x in enumerate(config)), start=Fraction(1))
                posterior[config[i]] += weight * exact[c * m + k]
            got = net.get_node_value(f"P{i}")
            assert got == pytest.approx([float(p / marginal[k]) for p in posterior], abs=1e-12), (trial, i)
