"""Times three paths on public networks: reading andes from a Hugin NET file, copying the andes network
(Network(net); the copies kept, and each freed before the next), and Bayesian Search (one climb, equivalent sample size 1, arc prior 0.5, seed 1) on 2,000
records sampled from alarm. Prints milliseconds, best of several repeats.

The NET file comes from bench/public_networks.py, run with the peer environment's Python:
    /work/peers/venv-bench/bin/python bench/public_networks.py /tmp/networks andes
then, with the project's Python:
    .venv/bin/python bench/read_copy_search_bench.py --andes /tmp/networks/andes.net
To compare builds of the module, interleaved (one child process per build and round, best over the
rounds), name their directories:
    .venv/bin/python bench/read_copy_search_bench.py --andes ... --builds /path/a/build /path/b/build
"""

import argparse
import json
import pathlib
import sys
import tempfile

from interleaved import compare, report
from timing import best_of

ROOT = pathlib.Path(__file__).resolve().parents[1]
RECORDS = 2000


def alarm_records(path):
    """2,000 forward samples of alarm as a comma-separated file of plain labels."""
    import numpy as np
    import pandas as pd

    sys.path.insert(0, str(ROOT / "tests" / "python"))
    from test_structure_learning import load_network, sample

    nodes = load_network(ROOT / "tests" / "python" / "data" / "alarm.json")
    codes = sample(nodes, RECORDS, 1)
    frame = pd.DataFrame({node["id"]: np.array([f"s{k}" for k in range(len(node["states"]))], dtype=object)[codes[i]]
                          for i, node in enumerate(nodes)})
    frame = frame.loc[:, frame.nunique() > 1]
    frame.to_csv(path, index=False)


def measure(andes, records):
    import zuvozod as z
    from zuvozod import learning

    out = {}
    if andes:
        out["read andes .net"] = best_of(lambda: z.Network().read_file(andes), 15)
        net = z.Network()
        net.read_file(andes)
        # Copies kept (each in fresh memory), and each freed before the next (in the memory just freed).
        kept = []
        out["copy andes"] = best_of(lambda: kept.append(z.Network(net)), 50)
        kept.clear()
        out["copy andes, freed"] = best_of(lambda: z.Network(net).get_node_count(), 50)
    ds = learning.DataSet()
    ds.read_file(records)

    def search():
        bs = learning.BayesianSearch()
        bs.set_prior_sample_size(1)
        bs.set_prior_link_probability(0.5)
        bs.set_iteration_count(1)
        bs.set_rand_seed(1)
        bs.learn(ds)

    out["BS alarm 2,000"] = best_of(search, 3)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--andes", default="", help="andes as a Hugin NET file (see above); left out when not given")
    parser.add_argument("--builds", nargs="*", help="module build directories to compare, interleaved")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--records", help=argparse.SUPPRESS)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.andes, args.records)))
        return
    with tempfile.TemporaryDirectory() as folder:
        records = str(pathlib.Path(folder) / "alarm.csv")
        alarm_records(records)
        builds = args.builds or [None]
        child = ["--andes", args.andes, "--records", records]
        report(builds, compare(builds, __file__, child, rounds=args.rounds if args.builds else 1))


if __name__ == "__main__":
    main()
