"""Peer half of bench/dynamic_bench.py: times one smoothing query of pgmpy's DBNInference on the hidden
Markov models given as JSON on standard input, and prints the seconds and the posterior as JSON.

Runs in the peer Python (pgmpy), never in the project's."""

import json
import logging
import sys
import time

import numpy as np
from pgmpy.factors.discrete import TabularCPD
from pgmpy.inference import DBNInference
from pgmpy.models import DynamicBayesianNetwork

logging.getLogger("pgmpy").setLevel(logging.ERROR)


def smooth(model):
    prior = np.array(model["prior"])
    transition = np.array(model["transition"])
    emission = np.array(model["emission"])
    n, m = emission.shape
    dbn = DynamicBayesianNetwork([(("X", 0), ("E", 0)), (("X", 0), ("X", 1))])
    dbn.add_cpds(TabularCPD(("X", 0), n, prior.reshape(n, 1)),
                 TabularCPD(("E", 0), m, emission.T, evidence=[("X", 0)], evidence_card=[n]),
                 TabularCPD(("X", 1), n, transition.T, evidence=[("X", 0)], evidence_card=[n]))
    dbn.initialize_initial_state()
    evidence = {("E", s): int(o) for s, o in enumerate(model["observations"])}
    target = model["target"]
    start = time.perf_counter()
    result = DBNInference(dbn).backward_inference([("X", target)], evidence)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "posterior": list(result[("X", target)].values)}


if __name__ == "__main__":
    print(json.dumps([smooth(m) for m in json.load(sys.stdin)]))
