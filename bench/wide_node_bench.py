"""Work around one node of many arcs, at growing sizes: an exact update of a root with n two-outcome
children, one child observed (beside a chain of the same size); delete_node of a node with n children;
an exact update of a noisy-MAX node of n parents with decomposition on. Each should grow with n, not
with its square. Prints the best of three runs per case, or, with --builds, compares module builds
interleaved (each build's folder holding zuvozod*.so), for example cb909e4's against this tree's:

    .venv/bin/python bench/wide_node_bench.py --builds /tmp/base/build build/rel
    PYTHONPATH=build/rel .venv/bin/python bench/wide_node_bench.py
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

STAR = (1_000, 4_000, 16_000, 64_000)
DELETE = (8_000, 16_000, 32_000, 64_000)
NOISY = (16_000, 32_000, 64_000)


def star(n, chain=False):
    from zuvozod import Network, NodeType

    net = Network()
    net.add_node(NodeType.CPT, "R")
    net.set_node_definition(0, [0.3, 0.7])
    for i in range(1, n + 1):
        net.add_node(NodeType.CPT, f"C{i}")
        net.add_arc(i - 1 if chain else 0, i)
        net.set_node_definition(i, [0.9, 0.1, 0.2, 0.8])
    net.set_evidence(n // 2, 1)
    return net


def hub(n):
    from zuvozod import Network, NodeType

    net = Network()
    net.add_node(NodeType.CPT, "R")
    for i in range(1, n + 1):
        net.add_node(NodeType.CPT, f"C{i}")
        net.add_arc(0, i)
    return net


def noisy(n):
    from zuvozod import Network, NodeType

    net = Network()
    for i in range(n):
        net.add_node(NodeType.CPT, f"P{i}")
        net.set_node_definition(i, [0.9, 0.1])
    y = net.add_node(NodeType.NOISY_MAX, "Y")
    for i in range(n):
        net.add_arc(i, y)
    net.set_noisy_decomposition_enabled(True)
    net.set_evidence(y, 0)
    return net


def timed(make, act):
    best = float("inf")
    for _ in range(3):
        net = make()
        start = time.perf_counter()
        act(net)
        best = min(best, time.perf_counter() - start)
    return best


def cases():
    """Seconds by case."""
    out = {}
    for n in STAR:
        out[f"star update {n}"] = timed(lambda: star(n), lambda net: net.update_beliefs())
        out[f"chain update {n}"] = timed(lambda: star(n, chain=True), lambda net: net.update_beliefs())
    for n in DELETE:
        out[f"delete hub {n}"] = timed(lambda: hub(n), lambda net: net.delete_node(0))
    for n in NOISY:
        out[f"noisy-MAX {n}"] = timed(lambda: noisy(n), lambda net: net.update_beliefs())
    return out


if __name__ == "__main__":
    from interleaved import main

    main(__doc__, __file__, cases)
