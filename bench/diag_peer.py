"""Peer side of diag_bench.py, run with a Python that has pyagrum and pgmpy (not dependencies of this
project). Two commands:

    diag_peer.py dump NAME        prints NAME's network (pgmpy's shipped copy) as JSON in our table
                                  layout: parents in order, the last parent fastest, own outcomes last
    diag_peer.py posteriors       reads {"network": NAME, "fault": node, "queries": [[test, outcome], ...]}
                                  from stdin; prints the fault node's posterior under each query and the
                                  time per query of pyAgrum's LazyPropagation (a fresh engine per query,
                                  and one engine whose evidence is changed)
"""

import gzip
import itertools
import json
import os
import sys
import tempfile
import time

import pyagrum as gum

import pgmpy


def load(name):
    path = os.path.join(os.path.dirname(pgmpy.__file__), "utils", "example_models", f"{name}.bif.gz")
    with gzip.open(path, "rb") as f:
        text = f.read()
    with tempfile.NamedTemporaryFile(suffix=".bif", delete=False) as tmp:
        tmp.write(text)
    try:
        return gum.loadBN(tmp.name)
    finally:
        os.unlink(tmp.name)


def dump(name):
    bn = load(name)
    nodes = []
    for node in bn.topologicalOrder():
        var = bn.variable(node)
        cpt = bn.cpt(node)
        parents = list(cpt.names[1:])
        counts = [bn.variable(p).domainSize() for p in parents]
        values = []
        for config in itertools.product(*[range(c) for c in counts]):
            inst = dict(zip(parents, config))
            row = cpt[inst] if parents else cpt[:]
            values.extend(float(x) for x in row)
        nodes.append({"name": var.name(), "states": [var.label(i) for i in range(var.domainSize())],
                      "parents": parents, "cpt": values})
    json.dump(nodes, sys.stdout)


def posteriors():
    request = json.load(sys.stdin)
    bn = load(request["network"])
    fault = request["fault"]
    queries = request["queries"]
    out = []
    start = time.perf_counter()
    for test, outcome in queries:
        ie = gum.LazyPropagation(bn)
        ie.setEvidence({test: outcome})
        ie.makeInference()
        out.append([float(x) for x in ie.posterior(fault).toarray()])
    fresh = (time.perf_counter() - start) / len(queries) * 1e6
    ie = gum.LazyPropagation(bn)
    ie.addTarget(fault)
    start = time.perf_counter()
    for test, outcome in queries:
        ie.eraseAllEvidence()
        ie.addEvidence(test, outcome)
        ie.makeInference()
        ie.posterior(fault)
    reused = (time.perf_counter() - start) / len(queries) * 1e6
    json.dump({"posteriors": out, "fresh_us": fresh, "reused_us": reused}, sys.stdout)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        posteriors()
