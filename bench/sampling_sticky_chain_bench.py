"""Largest posterior error of every sampler on chains that rarely change state, per sample count.

    PYTHONPATH=build/release .venv/bin/python bench/sampling_sticky_chain_bench.py [counts] [samplers]

Chains X0 -> ... -> X(n-1), X0 uniform, every other node keeping its parent's state with probability
`stay` and taking each other state with (1 - stay) / (k - 1), evidence X(n-1) = 0: 1,000 two-state nodes
with stay 0.9995 and 2,000 three-state nodes with stay 0.9997. Their small probabilities are where
heuristic lifts of importance rows cost most. The exact posterior is P(X(i) = 0 | e) = 1/k + (k-1)/k
lambda^(n-1-i), lambda = (k stay - 1) / (k - 1); LAURITZEN's largest error against it is printed as a check.
Counts default to 10000,100000,1000000; samplers to every sampling algorithm. Each cell is the largest
absolute error over all beliefs of the chain (seed 1), then the seconds of the update; a failed update
prints its error code.
"""

import sys
import time

from zuvozod import BayesianAlgorithmType as A
from zuvozod import Network, NodeType

COUNTS = [int(c) for c in sys.argv[1].split(",")] if len(sys.argv) > 1 else [10000, 100000, 1000000]
SAMPLERS = ([getattr(A, name) for name in sys.argv[2].split(",")] if len(sys.argv) > 2 else
            [A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE, A.BACK_SAMPLING, A.AIS_SAMPLING, A.EPIS_SAMPLING])
CHAINS = [(1000, 2, 0.9995), (2000, 3, 0.9997)]


def chain(n, k, stay):
    net = Network()
    move = (1 - stay) / (k - 1)
    for i in range(n):
        node = f"X{i}"
        net.add_node(NodeType.CPT, node)
        while net.get_outcome_count(node) < k:
            net.add_outcome(node, f"s{net.get_outcome_count(node)}")
        if i:
            net.add_arc(f"X{i - 1}", node)
            net.set_node_definition(node, [stay if a == b else move for a in range(k) for b in range(k)])
        else:
            net.set_node_definition(node, [1 / k] * k)
    net.set_evidence(f"X{n - 1}", 0)
    return net


def exact(n, k, stay):
    decay = (k * stay - 1) / (k - 1)
    rows = []
    for i in range(n):
        p0 = 1 / k + (k - 1) / k * decay ** (n - 1 - i)
        rows.append([p0] + [(1 - p0) / (k - 1)] * (k - 1))
    return rows


def largest_error(net, truth):
    return max(abs(b - t) for i, row in enumerate(truth) for b, t in zip(net.get_node_value(f"X{i}"), row))


def main():
    for n, k, stay in CHAINS:
        net, truth = chain(n, k, stay), exact(n, k, stay)
        net.set_bayesian_algorithm(A.LAURITZEN)
        net.update_beliefs()
        print(f"{n} nodes, {k} states, stay {stay}: LAURITZEN error {largest_error(net, truth):.1e}")
        print(f"  {'':18s}" + "".join(f"{c:>22d}" for c in COUNTS))
        net.set_rand_seed(1)
        for sampler in SAMPLERS:
            net.set_bayesian_algorithm(sampler)
            cells = []
            for count in COUNTS:
                net.set_sample_count(count)
                start = time.perf_counter()
                try:
                    net.update_beliefs()
                    error = f"{largest_error(net, truth):.4f}"
                except Exception as e:  # a refused update is reported, not fatal
                    error = f"error {getattr(e, 'error_code', '?')}"
                cells.append(f"{error} {time.perf_counter() - start:7.2f} s")
            print(f"  {sampler.name:18s}" + "".join(f"{c:>22s}" for c in cells), flush=True)


if __name__ == "__main__":
    main()
