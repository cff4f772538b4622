"""Deleting nodes from Python: builds an N-node chain and deletes every second node, for N from 5,000
to 40,000, and prints the time of the deletions. Three chains: a fresh one (beliefs never updated),
one whose beliefs were updated with evidence on its last node, and one of plate nodes, each with a
temporal arc to itself. A deletion costs the deleted node's own arcs, values and references, so the
time grows with N, not with its square. Run with the module importable, e.g.
    PYTHONPATH=build/release .venv/bin/python bench/delete_node_bench.py
"""
import time

from zuvozod import Network, NodeTemporalType, NodeType

SIZES = (5_000, 10_000, 20_000, 40_000)


def chain(n, plate=False):
    net = Network()
    for i in range(n):
        handle = net.add_node(NodeType.CPT, f"N{i}")
        if plate:
            net.set_node_temporal_type(handle, NodeTemporalType.PLATE)
    for i in range(1, n):
        net.add_arc(i - 1, i)
    if plate:
        for i in range(n):
            net.add_temporal_arc(i, i, 1)
    return net


def fresh(n):
    return chain(n)


def updated(n):
    net = chain(n)
    net.set_evidence(n - 1, 0)
    net.update_beliefs()
    return net


def plate(n):
    return chain(n, plate=True)


def delete_every_second(net, n):
    start = time.perf_counter()
    for i in range(0, n, 2):
        net.delete_node(i)
    elapsed = time.perf_counter() - start
    assert net.get_node_count() == n // 2
    return elapsed


def main():
    print("delete every second node of an N-node chain (seconds)")
    print(f"{'N':>8} {'fresh':>9} {'updated':>9} {'plate':>9}")
    for n in SIZES:
        times = [delete_every_second(build(n), n) for build in (fresh, updated, plate)]
        print(f"{n:8d} " + " ".join(f"{t:9.3f}" for t in times))


if __name__ == "__main__":
    main()
