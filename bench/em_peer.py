"""Replays the EM run of em_bench with another library's EM (pyAgrum's BNLearner) on the same network
structure, data and number of iterations, and prints the milliseconds per iteration of both and their
ratio (ours / peer; below 1 means we are faster). The peer reads the data file itself; its time is
that of learnParameters alone, ours that of the whole EM call (copy, starting parameters, iterations).

Run it with a Python that has pyagrum (the peer venv has it); it is not a dependency of this project:
    build/bench/bench/em_bench 100000 0 /tmp/em && /work/peers/venv/bin/python bench/em_peer.py /tmp/em
"""

import os
import sys
import time

try:
    import pyagrum as gum
except ImportError:
    print("pyagrum is not installed: no peer figures")
    sys.exit(0)


def read_network(path):
    nodes = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "node":
                nodes.append((int(parts[1]), int(parts[2]), [int(x) for x in parts[3:]]))
    return nodes


def template(nodes):
    bn = gum.BayesNet()
    for h, outcomes, _ in nodes:
        bn.add(gum.LabelizedVariable(f"v{h}", f"v{h}", [str(k) for k in range(outcomes)]))
    for h, _, parents in nodes:
        for p in parents:
            bn.addArc(f"v{p}", f"v{h}")
    return bn


def main(directory):
    nodes = read_network(os.path.join(directory, "network.txt"))
    with open(os.path.join(directory, "times.txt")) as f:
        records, iterations, ours = f.read().split()
    records, iterations, ours = int(records), int(round(float(iterations))), float(ours)
    bn = template(nodes)
    learner = gum.BNLearner(os.path.join(directory, "data.csv"), bn, ["?"])
    # The same number of iterations as ours: no other stopping rule.
    learner.useEM(1e-4)
    learner.EMdisableEpsilon()
    learner.EMdisableMinEpsilonRate()
    learner.EMenableMaxIter()
    learner.EMsetMaxIter(iterations)
    start = time.perf_counter()
    learner.learnParameters(bn.dag())
    seconds = time.perf_counter() - start
    done = learner.EMnbrIterations()
    peer = 1000.0 * seconds / max(done, 1)
    print(f"EM on {records} records, {len(nodes)} nodes: ours {ours:.1f} ms per iteration ({iterations} iterations), "
          f"pyAgrum {peer:.1f} ms per iteration ({done} iterations), ratio ours/peer {ours / peer:.3f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/tmp/em")
