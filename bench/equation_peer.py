"""Forward simulation of a 20-node linear-Gaussian chain, x0 = N(0, 1), xi = 0.9 x(i-1) + N(0.5, 1), at
100,000 samples: our update_beliefs against numpy (vectorized draws) and pgmpy's
LinearGaussianBayesianNetwork.simulate, with the time ratios (ours / peer; below 1 means we are
faster). Our samples are checked against the chain's exact means and deviations first.

Run with the project's venv (it has zuvozod and numpy):
    .venv/bin/python bench/equation_peer.py
pgmpy is run in a separate interpreter, /work/peers/venv/bin/python by default or $PEER_PYTHON; the
pgmpy part is skipped with a note when that interpreter or pgmpy is missing.
"""

import math
import os
import subprocess
import sys

import numpy as np

import zuvozod as z
from timing import best_of

NODES, SAMPLES, ROUNDS = 20, 100_000, 5

PGMPY = r"""
import sys, time
from pgmpy.models import LinearGaussianBayesianNetwork
from pgmpy.factors.continuous import LinearGaussianCPD
n, samples, rounds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
model = LinearGaussianBayesianNetwork([("x%d" % (i - 1), "x%d" % i) for i in range(1, n)])
cpds = [LinearGaussianCPD("x0", [0.0], 1.0)]
cpds += [LinearGaussianCPD("x%d" % i, [0.5, 0.9], 1.0, ["x%d" % (i - 1)]) for i in range(1, n)]
model.add_cpds(*cpds)
best = 1e300
for _ in range(rounds):
    start = time.perf_counter()
    model.simulate(n=samples, seed=1)
    best = min(best, time.perf_counter() - start)
print(best)
"""


def ours():
    net = z.Network()
    net.set_rand_seed(1)
    net.set_sample_count(SAMPLES)
    for i in range(NODES):
        h = net.add_node(z.NodeType.EQUATION, "x%d" % i)
        net.set_node_equation(h, "x0=Normal(0,1)" if i == 0 else "x%d=0.9*x%d+Normal(0.5,1)" % (i, i - 1))
        net.set_node_equation_bounds(h, -1e9, 1e9)
    seconds = best_of(net.update_beliefs, ROUNDS)
    # Exact moments of the chain: m_i = 0.9 m_(i-1) + 0.5, v_i = 0.81 v_(i-1) + 1.
    m, v = 0.0, 1.0
    for i in range(1, NODES):
        m, v = 0.9 * m + 0.5, 0.81 * v + 1.0
    mean, sd = net.get_node_mean(NODES - 1), net.get_node_std_dev(NODES - 1)
    assert abs(mean - m) < 0.05 and abs(sd - math.sqrt(v)) < 0.05, (mean, m, sd, math.sqrt(v))
    return seconds


def numpy_chain():
    rng = np.random.default_rng(1)
    x = rng.normal(0.0, 1.0, SAMPLES)
    for _ in range(1, NODES):
        x = 0.9 * x + rng.normal(0.5, 1.0, SAMPLES)
    return x


def pgmpy_chain():
    python = os.environ.get("PEER_PYTHON", "/work/peers/venv/bin/python")
    if not os.path.exists(python):
        return None, "no peer interpreter at %s" % python
    run = subprocess.run([python, "-c", PGMPY, str(NODES), str(SAMPLES), str(ROUNDS)], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip().splitlines()[-1] if run.stderr else "failed"
    return float(run.stdout.strip()), None


def main():
    evaluations = NODES * SAMPLES
    t_ours = ours()
    print("ours:   %.1f ms (%.1f ns per equation evaluation, through the module)" % (t_ours * 1e3,
                                                                                    t_ours * 1e9 / evaluations))
    t_numpy = best_of(numpy_chain, ROUNDS)
    print("numpy:  %.1f ms, ratio ours/numpy %.2f" % (t_numpy * 1e3, t_ours / t_numpy))
    t_pgmpy, why = pgmpy_chain()
    if t_pgmpy is None:
        print("pgmpy:  skipped (%s)" % why)
    else:
        print("pgmpy:  %.1f ms, ratio ours/pgmpy %.2f" % (t_pgmpy * 1e3, t_ours / t_pgmpy))


if __name__ == "__main__":
    sys.exit(main())
