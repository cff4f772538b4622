"""Sensitivity coefficients where a cell lies near 1, or its row's other entries are tiny: what the other
cells hold is taken as their sum, never as a difference of two numbers that agree in most digits, so
the coefficients agree with exact arithmetic over the same doubles to the rounding of the terms they are
made of. Diagrams give a derivative of 0, not NaN, in rows the scenario's evidence rules out."""

import itertools
import math
import random
from fractions import Fraction

import pytest

from leaky_networks import TINY
from random_diagrams import make_diagram, make_late_diagram, make_mixed_diagram, make_shared_consequence_diagram
from random_diagrams import random_evidence, table_index
from test_influence_diagrams import build, enter
from test_sensitivity import exact_derivative, target_component
from test_value_of_info import raises
from zuvozod import Network, NodeType, TOLVAException


def a_to_b(a_row):
    net = Network()
    for name in "AB":
        net.add_node(NodeType.CPT, name)
    net.add_arc("A", "B")
    net.set_node_definition("A", a_row)
    net.set_node_definition("B", [0.3, 0.7, 0.6, 0.4])
    net.set_target("B", True)
    return net


@pytest.mark.parametrize("a_row", [[1e-15, 1 - 1e-15], [2e-16, 1.0], [1e-300, 1.0]])
def test_a_cell_near_or_at_1_gives_the_coefficients_of_exact_arithmetic(a_row):
    """P(B = b0) = 0.3·θ + 0.6·(1 − θ) moving A's second cell θ: a = 0.3, b = 0.3, c = 0, d = 1 (the
    evidence, none, has probability 1). Taken as 1 − s, the other entry of A's row was 1e-15 with a
    fifth of its digits wrong, or 0."""
    s = a_to_b(a_row).calc_sensitivity().get_node_sensitivity("A", "B", "State0")
    assert (s.coeff_a[1], s.coeff_b[1], s.coeff_c[1], s.coeff_d[1]) == pytest.approx((0.3, 0.3, 0.0, 1.0), abs=1e-15)
    assert s.sensitivity == pytest.approx([-0.3, 0.3], abs=1e-15)


def test_cells_at_0_and_rows_with_nothing_else_to_move_give_nan():
    """A = (1, 0): moving the cell at 1 leaves no other cell to take up the rest (NaN in all its
    coefficients), and the cell at 0 has no share to scale (NaN slopes; its intercepts, what the other
    cell holds, are numbers); both derivatives are NaN."""
    s = a_to_b([1.0, 0.0]).calc_sensitivity().get_node_sensitivity("A", "B", "State0")
    for field in (s.sensitivity, s.coeff_a, s.coeff_c):
        assert all(math.isnan(v) for v in field), field
    assert math.isnan(s.coeff_b[0]) and math.isnan(s.coeff_d[0])
    assert (s.coeff_b[1], s.coeff_d[1]) == pytest.approx((0.3, 1.0))
    # B's cells stay numbers: its rows are not at 0 or 1.
    b = a_to_b([1.0, 0.0]).calc_sensitivity().get_node_sensitivity("B", "B", "State0")
    assert b.sensitivity[:2] == pytest.approx([1.0, -1.0])


def near_one_bn(rng):
    """Three or four nodes of two or three outcomes, up to two earlier parents each; most rows hold one
    entry near 1 (1 − ε, or 1 itself where ε is below the spacing of doubles there) beside entries ε
    from 1e-6 down to 1e-17, or ones far below the normal doubles; the rest are ordinary."""
    nodes, order = {}, []
    for i in range(rng.randint(3, 4)):
        name = "N%d" % i
        parents = rng.sample(order, min(len(order), rng.randint(0, 2)))
        states = rng.choice((2, 3))
        rows = math.prod(nodes[p]["states"] for p in parents)
        table = []
        for _ in range(rows):
            if rng.random() < 0.75:
                row = [10.0 ** -rng.uniform(6, 17) if rng.random() < 0.8 else 10.0 ** -rng.uniform(17, 320)
                       for _ in range(states)]
                big = rng.randrange(states)
                row[big] = 0.0
                row[big] = 1.0 - sum(row)
            else:
                w = [rng.uniform(0.05, 1.0) for _ in range(states)]
                row = [x / sum(w) for x in w]
            table.extend(row)
        nodes[name] = {"kind": "chance", "states": states, "parents": parents, "table": table}
        order.append(name)
    return {"nodes": nodes, "order": order, "decisions": []}


def exact_coefficients(diagram, target, evidence):
    """Per target outcome o, node and cell of the target's part of the network (cut below the evidence):
    (a, b, scale of a, scale of b) of P(target = o, e) as a function of the cell θ when the row's other
    cells are rescaled proportionally, in exact arithmetic over the doubles of the tables: with x the
    joint of the cell's configuration, u = (joint of the row's other cells) / (sum of its other entries),
    a = x/θ − u, b = u·(the row's sum) + (joint of the other rows): the other cells keep the row's sum,
    which for a row read as it is may differ from 1 by a rounding. None for a cell at 0, one whose row has nothing else
    to move, and one in a row the evidence rules out."""
    nodes = diagram["nodes"]
    names = target_component(diagram, target, evidence)
    out = []
    for o in range(nodes[target]["states"]):
        x = {n: [Fraction(0)] * len(nodes[n]["table"]) for n in names}
        for values in itertools.product(*[range(nodes[n]["states"]) for n in names]):
            cfg = dict(evidence, **dict(zip(names, values)))
            if cfg[target] != o or any(cfg[k] != v for k, v in evidence.items()):
                continue
            cells, w = {}, Fraction(1)
            for n in names:
                sizes = [nodes[p]["states"] for p in nodes[n]["parents"]] + [nodes[n]["states"]]
                cells[n] = table_index(sizes, [cfg[p] for p in nodes[n]["parents"]] + [cfg[n]])
                w *= Fraction(nodes[n]["table"][cells[n]])
            for n in names:
                x[n][cells[n]] += w
        per_node = {}
        for n in names:
            m = nodes[n]["states"]
            table = [Fraction(v) for v in nodes[n]["table"]]
            total = sum(x[n])
            sizes = [nodes[p]["states"] for p in nodes[n]["parents"]] + [m]
            coefficients = []
            for cell, theta in enumerate(table):
                start = cell - cell % m
                others = sum(table[start:start + m]) - theta
                states = [(cell // math.prod(sizes[j + 1:])) % sizes[j] for j in range(len(sizes) - 1)]
                ruled_out = any(p in evidence and evidence[p] != s for p, s in zip(nodes[n]["parents"], states))
                if theta == 0 or others == 0 or ruled_out:
                    coefficients.append(None)
                    continue
                mass = sum(x[n][start:start + m])
                u = (mass - x[n][cell]) / others
                coefficients.append((x[n][cell] / theta - u, u * (others + theta) + total - mass,
                                     max(x[n][cell] / theta, u), max(u, total)))
            per_node[n] = coefficients
        out.append(per_node)
    return out


def near(got, exact, scale):
    """got within 1e-12 of the scale of the terms exact is made of, or a few subnormal spacings."""
    return math.isfinite(got) and abs(Fraction(got) - exact) <= scale / 10 ** 12 + 64 * TINY


def test_rows_near_1_give_the_coefficients_of_exact_arithmetic():
    """Random networks of rows (ε..., 1 − ε) and ordinary ones, with and without evidence: every
    coefficient and derivative of every cell agrees with exact arithmetic to the rounding of the terms
    it is made of, but in cells at 0 and in rows with nothing else to move."""
    rng = random.Random(4104)
    checked = near_one = 0
    for trial in range(120):
        diagram = near_one_bn(rng)
        names = diagram["order"]
        target = rng.choice(names)
        evidence = {}
        if rng.random() < 0.5:
            observed = rng.choice([n for n in names if n != target])
            evidence[observed] = rng.randrange(diagram["nodes"][observed]["states"])
        net = build(diagram)
        for k, v in evidence.items():
            net.set_evidence(k, v)
        net.set_target(target, True)
        try:
            results = net.calc_sensitivity()
        except TOLVAException as refusal:
            # Evidence that cannot happen, or of a probability no double holds.
            assert refusal.error_code in (-3, -42, -43), str(refusal)
            continue
        exact = exact_coefficients(diagram, target, evidence)
        part = target_component(diagram, target, evidence)
        t = names.index(target)
        for n in part:
            table = diagram["nodes"][n]["table"]
            per_outcome = [results.get_node_sensitivity(n, t, o) for o in range(len(exact))]
            for cell, theta in enumerate(table):
                if exact[0][n][cell] is None:
                    continue
                c = sum(e[n][cell][0] for e in exact)
                d = sum(e[n][cell][1] for e in exact)
                scale_c = sum(e[n][cell][2] for e in exact)
                scale_d = sum(e[n][cell][3] for e in exact)
                for o, s in enumerate(per_outcome):
                    a, b, scale_a, scale_b = exact[o][n][cell]
                    where = (trial, n, cell, o)
                    if not s.coeff_a:
                        # No table: neither joint depends on this node.
                        assert near(0.0, a, scale_a) and near(0.0, c, scale_c), where
                        continue
                    assert near(s.coeff_a[cell], a, scale_a), (where, s.coeff_a[cell], float(a))
                    assert near(s.coeff_b[cell], b, scale_b), (where, s.coeff_b[cell], float(b))
                    assert near(s.coeff_c[cell], c, scale_c), (where, s.coeff_c[cell], float(c))
                    assert near(s.coeff_d[cell], d, scale_d), (where, s.coeff_d[cell], float(d))
                    derivative, terms = exact_derivative(Fraction(theta), exact[o][n][cell], (c, d, scale_c, scale_d))
                    assert near(s.sensitivity[cell], derivative, terms), (where, s.sensitivity[cell], float(derivative))
                checked += 1
                near_one += 1 - 1e-6 < theta
        assert checked > 0
    assert checked > 1000 and near_one > 200, (checked, near_one)


def chain_diagram():
    """D → B → C → U, B | D = (0.5, 0.5 | 0.6, 0.4), C | B = (0.9, 0.1 | 0.2, 0.8), U = [10, 0]."""
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    for name in "BC":
        net.add_node(NodeType.CPT, name)
    net.add_node(NodeType.UTILITY, "U")
    for parent, child in (("D", "B"), ("B", "C"), ("C", "U")):
        net.add_arc(parent, child)
    net.set_node_definition("B", [0.5, 0.5, 0.6, 0.4])
    net.set_node_definition("C", [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("U", [10.0, 0.0])
    net.set_target("U", True)
    return net


def test_rows_of_the_other_alternative_have_derivative_0_in_a_diagram():
    """In the scenario D = d0, B's rows for D = d1 cannot move the expected utility (EU = 10·(0.2 +
    0.7·θ) moving B's first cell for d0)."""
    s = chain_diagram().calc_sensitivity().get_node_sensitivity("B", 3, 0)
    assert s.sensitivity == pytest.approx([7.0, -7.0, 0.0, 0.0], abs=1e-12)
    assert s.coeff_c[2:] == [0.0, 0.0] and s.coeff_d[2:] == [0.0, 0.0]


DIAGRAM_FAMILIES = [make_diagram, make_late_diagram, make_mixed_diagram, make_shared_consequence_diagram]


@pytest.mark.parametrize("make", DIAGRAM_FAMILIES, ids=[m.__name__ for m in DIAGRAM_FAMILIES])
def test_diagrams_without_0_or_1_in_their_tables_give_no_nan(make):
    """Every coefficient and derivative of every node for every utility node, under evidence anywhere,
    is a number where no chance table holds 0 or 1."""
    rows_ruled_out = 0
    for seed in range(12):
        diagram = make(seed)
        nodes = diagram["nodes"]
        assert all(0.0 < v < 1.0 for n in diagram["order"] if nodes[n]["kind"] == "chance" for v in nodes[n]["table"])
        net = build(diagram)
        enter(net, random_evidence(diagram, random.Random(9000 + seed)))
        utilities = [n for n in diagram["order"] if nodes[n]["kind"] == "utility"]
        for u in utilities:
            net.set_target(u, True)
        try:
            results = net.calc_sensitivity()
        except TOLVAException as refusal:
            assert refusal.error_code == -43, str(refusal)
            continue
        for u in utilities:
            for name in diagram["order"]:
                try:
                    s = results.get_node_sensitivity(name, diagram["order"].index(u), 0)
                except TOLVAException as empty:
                    assert empty.error_code == 1, str(empty)
                    continue
                for field in (s.sensitivity, s.coeff_a, s.coeff_b, s.coeff_c, s.coeff_d):
                    assert not any(math.isnan(v) for v in field), (seed, u, name, field)
                rows_ruled_out += sum(1 for c, d in zip(s.coeff_c, s.coeff_d) if c == d == 0.0)
    assert rows_ruled_out > 0
