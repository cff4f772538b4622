"""An equation naming many parents: set_node_equation on a node whose equation names N other nodes,
for N from 8,000 to 64,000, then again naming the same N (no arc changes) and naming N others (every
arc replaced). Each name is looked up once, so the time grows with N, not with its square. Run with
the module importable, e.g.
    PYTHONPATH=build/release .venv/bin/python bench/equation_parents_bench.py
"""
import time

from zuvozod import Network, NodeType


SIZES = (8_000, 16_000, 32_000, 64_000)


def network(n):
    net = Network()
    for i in range(2 * n):
        net.add_node(NodeType.EQUATION, f"P{i}")
    net.add_node(NodeType.EQUATION, "Y")
    return net


def text(first, n):
    return "Y = " + " + ".join(f"P{i}" for i in range(first, first + n))


def timed(net, equation):
    start = time.perf_counter()
    net.set_node_equation("Y", equation)
    return time.perf_counter() - start


def run(n):
    net = network(n)
    first = timed(net, text(0, n))
    again = timed(net, text(0, n))
    others = timed(net, text(n, n))
    assert len(net.get_parent_ids("Y")) == n
    return first, again, others


def main():
    print("set_node_equation naming N parents (seconds, best of 3)")
    print(f"{'N':>8} {'first':>9} {'same':>9} {'others':>9}")
    for n in SIZES:
        results = [run(n) for _ in range(3)]
        best = [min(r[k] for r in results) for k in range(3)]
        print(f"{n:8d} " + " ".join(f"{t:9.3f}" for t in best))


if __name__ == "__main__":
    main()
