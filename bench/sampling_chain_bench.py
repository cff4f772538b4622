"""Every sampler on a long chain: time per network size for a fixed sample count, the growth ratio per
doubling (2.0 is linear), and the error of P(X0) against the exact answer.

    PYTHONPATH=build/release .venv/bin/python bench/sampling_chain_bench.py [samples] [sizes]

The chain is X0 -> ... -> X(N-1), X0 uniform, every other row (0.9, 0.1 | 0.2, 0.8), evidence
X(N-1) = 0; sizes default to 8000,16000,32000,64000 and the sample count to 200. The exact P(X0 = 0 | e)
follows from the chain's second eigenvalue 0.7: P(X(N-1) = 0 | X0 = a) = 2/3 + (1[a = 0] - 2/3)
0.7^(N-1). The time includes building the component model, which is part of every update.
"""

import sys

from timing import best_with_result
from zuvozod import BayesianAlgorithmType as A
from zuvozod import Network, NodeType

SAMPLES = int(sys.argv[1]) if len(sys.argv) > 1 else 200
SIZES = [int(s) for s in sys.argv[2].split(",")] if len(sys.argv) > 2 else [8000, 16000, 32000, 64000]
ALGORITHMS = [A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE, A.HEURISTIC_IMPORTANCE, A.BACK_SAMPLING,
              A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP]


def chain(n):
    net = Network()
    for i in range(n):
        net.add_node(NodeType.CPT, f"X{i}")
        if i:
            net.add_arc(f"X{i - 1}", f"X{i}")
        net.set_node_definition(f"X{i}", [0.9, 0.1, 0.2, 0.8] if i else [0.5, 0.5])
    net.set_evidence(f"X{n - 1}", 0)
    net.set_sample_count(SAMPLES)
    net.set_rand_seed(1)
    return net


def exact_x0(n):
    decay = 0.7 ** (n - 1)
    yes, no = 2 / 3 + decay / 3, 2 / 3 - 2 * decay / 3
    return yes / (yes + no)


def update(net):
    try:
        net.update_beliefs()
    except Exception as e:  # a failing sampler is reported, not fatal
        return str(e).splitlines()[0]
    return net.get_node_value("X0")[0]


def main():
    print(f"chain with evidence at its end, {SAMPLES} samples; seconds per update (best of 3), "
          f"growth per doubling, |error of P(X0 = 0)|")
    nets = {n: chain(n) for n in SIZES}
    print(f"  {'':22s}" + "".join(f"{n:>24d}" for n in SIZES))
    for algorithm in ALGORITHMS:
        cells, last = [], None
        for n in SIZES:
            nets[n].set_bayesian_algorithm(algorithm)
            seconds, result = best_with_result(lambda: update(nets[n]))
            growth = f"x{seconds / last:.2f}" if last else ""
            error = f"{abs(result - exact_x0(n)):.3f}" if isinstance(result, float) else "fail"
            cells.append(f"{seconds:9.3f} s {growth:>6s} {error:>6s}")
            last = seconds
        print(f"  {algorithm.name:22s}" + "".join(f"{c:>24s}" for c in cells), flush=True)


if __name__ == "__main__":
    main()
