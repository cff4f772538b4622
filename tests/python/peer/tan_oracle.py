"""Generates the oracle of the TAN tests: random class-dependent data, its feature tree by numpy and
networkx, and the tree pgmpy's TreeSearch ("tan") finds on the same records.

Run with the peer environment (numpy, networkx, pgmpy, pandas):
    /work/peers/venv/bin/python tests/python/peer/tan_oracle.py

Writes tan_oracle.json beside this script: per case the variable ids, state counts, the records (one
list of codes per variable), the class variable, the conditional mutual information of every feature
pair given the class (in bits, times the number of records) and the undirected feature trees that
networkx's maximum spanning tree and pgmpy's TreeSearch give.
"""

import json
import pathlib

import networkx as nx
import numpy as np
import pandas as pd

HERE = pathlib.Path(__file__).resolve().parent


def make_case(seed, features, records):
    rng = np.random.default_rng(seed)
    states = [int(s) for s in rng.integers(2, 5, size=features)]
    klass = rng.integers(0, 3, size=records)
    codes = []
    for f in range(features):
        r = states[f]
        # Each feature depends on the class and, for most, on an earlier feature, so the tree is not a tie.
        mix = rng.dirichlet(np.ones(r), size=3)
        column = np.array([rng.choice(r, p=mix[c]) for c in klass])
        if f > 0 and rng.random() < 0.8:
            parent = codes[int(rng.integers(0, f))]
            copy = rng.random(records) < rng.uniform(0.3, 0.8)
            column = np.where(copy, parent % r, column)
        codes.append(column)
    position = int(rng.integers(0, features + 1))
    ids = [f"F{i}" for i in range(features)]
    ids.insert(position, "Class")
    states.insert(position, 3)
    codes.insert(position, klass)
    return ids, states, [c.astype(int) for c in codes], "Class"


def cmi(x, y, c):
    """N * I(X; Y | C) in bits by numpy counting."""
    shape = (x.max() + 1, y.max() + 1, c.max() + 1)
    nxyc = np.zeros(shape)
    np.add.at(nxyc, (x, y, c), 1)
    nxc = nxyc.sum(axis=1, keepdims=True)
    nyc = nxyc.sum(axis=0, keepdims=True)
    nc = nxyc.sum(axis=(0, 1), keepdims=True)
    mask = nxyc > 0
    ratio = (nc * nxyc)[mask] / (nxc * nyc * np.ones_like(nxyc))[mask]
    return float((nxyc[mask] * np.log2(ratio)).sum())


def oracle(seed, features, records):
    from pgmpy.estimators import TreeSearch

    ids, states, codes, klass = make_case(seed, features, records)
    k = ids.index(klass)
    features_ = [i for i in range(len(ids)) if i != k]
    g = nx.Graph()
    weights = {}
    for a in features_:
        for b in features_:
            if a < b:
                w = cmi(codes[a], codes[b], codes[k])
                weights[f"{ids[a]}-{ids[b]}"] = w
                g.add_edge(ids[a], ids[b], weight=w)
    tree = sorted(sorted(e) for e in nx.maximum_spanning_tree(g).edges())
    frame = pd.DataFrame({ids[i]: codes[i] for i in range(len(ids))})
    dag = TreeSearch(frame, n_jobs=1).estimate(estimator_type="tan", class_node=klass, show_progress=False)
    peer = sorted(sorted(e) for e in dag.edges() if klass not in e)
    assert tree == peer, (tree, peer)
    return {
        "ids": ids,
        "states": states,
        "codes": [c.tolist() for c in codes],
        "class": klass,
        "weights": weights,
        "tree": tree,
        "pgmpy_tree": peer,
    }


def main():
    cases = [oracle(seed, features, records) for seed, features, records in [(1, 5, 600), (2, 7, 1500), (3, 9, 3000)]]
    (HERE / "tan_oracle.json").write_text(json.dumps(cases) + "\n")


if __name__ == "__main__":
    main()
