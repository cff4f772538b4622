"""Updates of a dynamic chain observed in every slice: plate nodes X -> Y -> E of two outcomes each,
X -> X of order 1, E observed in every slice, at one thread. Exact propagation (LAURITZEN) at 2,500,
10,000 and 20,000 slices, and the relevance decomposition (algorithm 11, no targets) at 1,000 and
4,000: each should grow with the slices, not with their square. Prints milliseconds, the best of the
rounds; with --builds, compares module builds interleaved, for example 5eb23d1's against this tree's:

    .venv/bin/python bench/dynamic_evidence_chain_bench.py --builds /tmp/base/build build/rel
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# Set before the module loads: one thread, so that the figures count the work, not the cores.
os.environ["TOLVA_THREADS"] = "1"

from interleaved import main  # noqa: E402

EXACT = (2_500, 10_000, 20_000)
DECOMPOSED = (1_000, 4_000)


def observed_chain(z, slices, algorithm):
    net = z.Network()
    names = ("X", "Y", "E")
    for i, name in enumerate(names):
        net.set_node_temporal_type(net.add_node(z.NodeType.CPT, name), z.NodeTemporalType.PLATE)
        if i:
            net.add_arc(names[i - 1], name)
    net.add_temporal_arc("X", "X", 1)
    net.set_node_definition("X", [0.6, 0.4])
    net.set_node_temporal_definition("X", 1, [0.9, 0.1, 0.2, 0.8])
    net.set_node_definition("Y", [0.7, 0.3, 0.25, 0.75])
    net.set_node_definition("E", [0.8, 0.2, 0.1, 0.9])
    net.set_slice_count(slices)
    rng = random.Random(slices)
    for t in range(slices):
        net.set_temporal_evidence("E", t, rng.randrange(2))
    net.set_bayesian_algorithm(z.BayesianAlgorithmType(algorithm))
    return net


def cases():
    import zuvozod as z

    out = {}
    for algorithm, sizes, label in ((0, EXACT, "exact"), (11, DECOMPOSED, "decomposed")):
        for slices in sizes:
            net = observed_chain(z, slices, algorithm)
            start = time.perf_counter()
            net.update_beliefs()
            out[f"{label} {slices}"] = time.perf_counter() - start
    return out


if __name__ == "__main__":
    main(__doc__, __file__, cases)
