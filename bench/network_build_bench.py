"""Structural edits from Python: builds a random network of 10,000 nodes with three parents per
node (where the node has that many predecessors), fills every table, and prints the time per node
for each stage. Run with the module importable, e.g.
    PYTHONPATH=build/release .venv/bin/python bench/network_build_bench.py
"""
import random
import time

from zuvozod import Network, NodeType

NODES = 10_000
PARENTS = 3


def main():
    rng = random.Random(1)
    net = Network()

    start = time.perf_counter()
    for i in range(NODES):
        net.add_node(NodeType.CPT, f"N{i}")
    added = time.perf_counter()

    for child in range(1, NODES):
        for parent in rng.sample(range(child), min(PARENTS, child)):
            net.add_arc(parent, child)
    joined = time.perf_counter()

    for node in range(NODES):
        rows = 2 ** len(net.get_parents(node))
        table = []
        for _ in range(rows):
            p = rng.random()
            table += [p, 1.0 - p]
        net.set_node_definition(node, table)
    filled = time.perf_counter()

    copy = Network(net)
    copied = time.perf_counter()

    for node in range(0, NODES, 10):
        net.delete_node(node)
    deleted = time.perf_counter()

    per_node = lambda a, b, n=NODES: (b - a) / n * 1e6
    print(f"{NODES} nodes, {PARENTS} parents each")
    print(f"add_node              {per_node(start, added):8.2f} us/node")
    print(f"add_arc (x{PARENTS})            {per_node(added, joined):8.2f} us/node")
    print(f"set_node_definition   {per_node(joined, filled):8.2f} us/node")
    print(f"copy                  {per_node(filled, copied):8.2f} us/node")
    print(f"delete_node (1 in 10) {per_node(copied, deleted, NODES // 10):8.2f} us/deleted node")
    assert copy.get_node_count() == NODES


if __name__ == "__main__":
    main()
