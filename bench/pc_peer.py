"""The peer half of pc_bench.py, run by it with a Python that has pyagrum (never a dependency of this
project). Reads a data file (CSV, header line), runs pyAgrum's BNLearner PC (G² test, the given α and
largest conditioning set, one thread) and prints one JSON object: seconds, the skeleton's edges as
[a, b] pairs, and the number of arcs and undirected edges of the learned graph."""

import json
import sys
import time

import pyagrum as gum


def main(csv_path, alpha, max_set):
    learner = gum.BNLearner(csv_path)
    learner.usePC()
    learner.useG2Test()
    learner.setPCAlpha(alpha)
    learner.setPCMaxCondSetSize(max_set)
    learner.setNumberOfThreads(1)
    start = time.perf_counter()
    graph = learner.learnPDAG()
    seconds = time.perf_counter() - start
    names = {i: learner.nameFromId(i) for i in range(len(learner.names()))}
    pairs = [[names[a], names[b]] for a, b in list(graph.arcs()) + list(graph.edges())]
    print(json.dumps({"seconds": seconds, "edges": pairs, "arcs": len(graph.arcs()), "undirected": len(graph.edges())}))


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]), int(sys.argv[3]))
