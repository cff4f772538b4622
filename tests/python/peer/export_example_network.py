"""Exports one of pgmpy's shipped example networks as a compact JSON file the tests sample from.

Run with the peer environment (pgmpy installed), for example:
    /work/peers/venv/bin/python tests/python/peer/export_example_network.py child tests/python/data/child.json

Each node lists its states, its parents and its table with the parents' states as the leading
coordinates and the node's own state varying fastest; nodes come in a topological order.
"""

import gzip
import json
import pathlib
import sys

import numpy as np
from pgmpy.readwrite import BIFReader


def export(name, target):
    import pgmpy

    source = pathlib.Path(pgmpy.__file__).parent / "utils" / "example_models" / f"{name}.bif.gz"
    with gzip.open(source, "rt") as handle:
        model = BIFReader(string=handle.read()).get_model()
    order = []
    placed = set()
    nodes = sorted(model.nodes())
    while len(order) < len(nodes):
        for node in nodes:
            if node not in placed and all(p in placed for p in model.get_parents(node)):
                order.append(node)
                placed.add(node)
    out = []
    for node in order:
        cpd = model.get_cpds(node)
        parents = list(cpd.variables[1:])
        values = np.asarray(cpd.values)
        table = np.moveaxis(values, 0, -1).reshape(-1)
        out.append({
            "id": node,
            "states": [str(s) for s in cpd.state_names[node]],
            "parents": parents,
            "table": [float(x) for x in table],
        })
    pathlib.Path(target).write_text(json.dumps({"name": name, "nodes": out}, separators=(",", ":")))


if __name__ == "__main__":
    export(sys.argv[1], sys.argv[2])
