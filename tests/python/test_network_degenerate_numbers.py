"""Calls that once killed the interpreter, corrupted its heap or never returned, each run in a child
interpreter under a time limit so that a fault shows as this test failing rather than as the suite
dying: equation nodes in the EM helper and in Pearl's algorithm, bounds that leave no room for
intervals, and library functions whose formula gives NaN for infinite arguments."""

import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import math
import zuvozod as z

def equation(net, node, text, lo=None, hi=None):
    h = net.add_node(z.NodeType.EQUATION, node)
    net.set_node_equation(h, text)
    if lo is not None:
        net.set_node_equation_bounds(h, lo, hi)
    return h

def outcome(call):
    try:
        return call()
    except z.TOLVAException as e:
        return e.error_code, str(e).splitlines()[-1]
"""

# (name, script, what it prints). A script that crashes, hangs or prints anything else fails.
CASES = [
    (
        "an observed equation node is counted at the interval of its value",
        """
        net = z.Network()
        net.add_node(z.NodeType.CPT, "A")
        e = equation(net, "E", "E=Normal(0,1)")
        net.set_cont_evidence(e, 0.5)
        print(net.distributed_helper_em())
        """,
        "[0.5, 0.5, 0.0, 1.0]",
    ),
    (
        "a discrete child of an observed equation is counted in the row of its interval",
        """
        net = z.Network()
        e = equation(net, "E", "E=Normal(0,1)", -5, 5)
        c = net.add_node(z.NodeType.CPT, "C")
        net.add_arc(e, c)
        net.set_node_definition(c, [0.9, 0.1, 0.2, 0.8])
        net.set_cont_evidence(e, -2.0)
        print(net.distributed_helper_em())
        """,
        "[1.0, 0.0, 0.9, 0.1, 0.0, 0.0]",
    ),
    (
        "equal bounds refuse the discretization an update needs",
        """
        net = z.Network()
        h = equation(net, "H", "H=Normal(0,1)", 1.0, 1.0)
        y = equation(net, "Y", "Y=H+Normal(0,1)")
        net.set_cont_evidence(y, 0.5)
        print(outcome(net.update_beliefs))
        """,
        "(-4, 'Discretization problem in node H: node H has no intervals, its bounds 1 and 1 leave no room "
        "for two')",
    ),
    (
        "bounds a few ulps apart near the lowest double refuse the EM helper",
        """
        net = z.Network()
        equation(net, "H", "H=Normal(0,1)", -1e308, math.nextafter(-1e308, 0))
        print(outcome(net.distributed_helper_em)[0])
        """,
        "-42",
    ),
    (
        "bounds whose sum overflows are split between them",
        """
        net = z.Network()
        h = equation(net, "H", "H=Uniform(1e308,1.5e308)", 1e308, 1.7e308)
        counts = net.distributed_helper_em()
        edges = [i.boundary for i in net.get_node_equation_discretization(h)]
        print(len(counts), edges == [1.35e308, 1.7e308])
        """,
        "2 True",
    ),
    (
        "Combin of two infinities is NaN in an update, a diagnosis and the EM helper",
        """
        for text in ("Y=Combin(Inf(),Inf())", "Y=Combin(X,X)"):
            net = z.Network()
            equation(net, "X", "X=1e308*1e308")
            y = equation(net, "Y", text)
            net.update_beliefs()
            mean = net.get_node_mean(y)
            z.DiagNetwork(net)
            net.distributed_helper_em()
            print(math.isnan(mean))
        """,
        "True\nTrue",
    ),
    (
        "Pearl's algorithm reads an equation node through its discretized table",
        """
        def beliefs(algorithm):
            net = z.Network()
            net.set_rand_seed(4)
            a = net.add_node(z.NodeType.CPT, "A")
            e = equation(net, "E", "E=A+Normal(0,1)", -5, 5)
            c = net.add_node(z.NodeType.CPT, "C")
            net.add_arc(e, c)
            net.set_node_definition(c, [0.9, 0.1, 0.2, 0.8])
            net.set_evidence(c, 1)
            net.set_bayesian_algorithm(algorithm)
            net.update_beliefs()
            return [net.get_node_value(h) for h in (a, e)]
        exact = beliefs(z.BayesianAlgorithmType.LAURITZEN)
        pearl = beliefs(z.BayesianAlgorithmType.PEARL)
        print(all(abs(p - q) < 1e-12 for u, v in zip(exact, pearl) for p, q in zip(u, v)))
        """,
        "True",
    ),
    (
        "Pearl's algorithm in the sensitivity of an influence diagram with an observed equation node",
        """
        net = z.Network()
        a = net.add_node(z.NodeType.CPT, "A")
        e = equation(net, "E", "E=A+Normal(0,1)")
        d = net.add_node(z.NodeType.DECISION, "D")
        u = net.add_node(z.NodeType.UTILITY, "U")
        net.add_arc(a, u)
        net.add_arc(d, u)
        net.set_bayesian_algorithm(z.BayesianAlgorithmType.PEARL)
        net.set_cont_evidence(e, 0.5)
        print(type(net.calc_sensitivity()).__name__)
        """,
        "SensitivityResults",
    ),
    (
        "a constant equation that is NaN leaves its child's table in place for a sensitivity analysis",
        """
        net = z.Network()
        equation(net, "C", "C=Gammaln(-1.7976931348623157e308)")
        e = equation(net, "E", "E=If(C>0,C,1)")
        net.set_target(e, True)
        print(type(net.calc_sensitivity()).__name__)
        """,
        "SensitivityResults",
    ),
    (
        "a child of an equation without room for intervals keeps its kind",
        """
        net = z.Network()
        equation(net, "X", "X=Normal(0,1)", 5e-324, 5e-324)
        y = equation(net, "Y", "Y=If(X>0,X,1)")
        print(outcome(lambda: net.set_node_type(y, z.NodeType.CPT))[0], net.get_node_type(y) == z.NodeType.EQUATION)
        net.update_beliefs()
        """,
        "-2 True",
    ),
]


@pytest.mark.parametrize("name,script,expected", CASES, ids=[c[0] for c in CASES])
def test_call_returns_what_it_should(name, script, expected):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    code = PRELUDE + textwrap.dedent(script)
    try:
        # Only a hang is judged by the clock, after minutes that a passing run never comes near.
        run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{name}: no answer after 5 minutes, taken for a hang")
    assert run.returncode == 0, f"{name}: exit {run.returncode}\n{run.stderr[-2000:]}"
    assert run.stdout.strip() == expected
