"""The peer half of structure_learning_bench.py, run by it with a Python that has pyagrum and pgmpy
(never a dependency of this project). Reads a data file (CSV, header line) and a JSON list of named
structures (lists of [parent, child] arcs), runs pyAgrum's BNLearner greedy hill climbing (BDeu, at most
5 parents, one thread) on the file, and prints one JSON object: the peer's seconds and arcs, and pgmpy's
BDeu score (equivalent sample size 1) of every structure, the peer's included."""

import json
import sys
import time

import pandas as pd
import pyagrum as gum
from pgmpy.estimators import BDeu
from pgmpy.models import DiscreteBayesianNetwork


def main(csv_path, structures_path):
    structures = json.load(open(structures_path))
    learner = gum.BNLearner(csv_path)
    learner.useGreedyHillClimbing()
    learner.useScoreBDeu()
    learner.setMaxIndegree(5)
    learner.setNumberOfThreads(1)
    start = time.perf_counter()
    bn = learner.learnBN()
    seconds = time.perf_counter() - start
    peer_arcs = [[bn.variable(a).name(), bn.variable(b).name()] for a, b in bn.arcs()]
    structures["pyAgrum"] = peer_arcs

    data = pd.read_csv(csv_path, dtype=str, keep_default_na=False).astype("category")
    scorer = BDeu(data, equivalent_sample_size=1)
    scores = {}
    for name, arcs in structures.items():
        model = DiscreteBayesianNetwork()
        model.add_nodes_from(data.columns)
        model.add_edges_from([tuple(a) for a in arcs])
        scores[name] = scorer.score(model)
    print(json.dumps({"seconds": seconds, "arcs": peer_arcs, "scores": scores}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
