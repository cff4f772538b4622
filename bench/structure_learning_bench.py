"""Times Bayesian Search (one climb and 20 iterations) and Greedy Thick Thinning on 10,000 records sampled
from the alarm, child and insurance networks, at equivalent sample size 1 with a flat arc prior and at
most 5 parents, beside pyAgrum's BNLearner greedy hill climbing (BDeu, at most 5 parents, one thread), and
prints seconds, the ratio ours / peer (below 1: we are faster) and pgmpy's BDeu score (ESS 1) of every
structure. Also times DataSet.read_pandas_dataframe on 100,000 x 10 cells against read_file of the same
data.

Run with the project's Python:
    .venv/bin/python bench/structure_learning_bench.py
The networks come from pgmpy's shipped files through tests/python/peer/export_example_network.py, and the
peer half runs in another Python (TOLVA_PEER_PYTHON, default /work/peers/venv/bin/python) that has pyagrum
and pgmpy. Without it only child and alarm (kept in the repository) are timed, and the peer columns are skipped.
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

from zuvozod import learning

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from test_structure_learning import load_network, sample  # noqa: E402

PEER = os.environ.get("TOLVA_PEER_PYTHON", "/work/peers/venv/bin/python")
RECORDS = 10000


def network_file(name, work):
    committed = ROOT / "tests" / "python" / "data" / f"{name}.json"
    if committed.exists():
        return committed
    if not os.path.exists(PEER):
        return None
    target = work / f"{name}.json"
    subprocess.run([PEER, str(ROOT / "tests" / "python" / "peer" / "export_example_network.py"), name, str(target)],
                   check=True)
    return target


def timed(learner, ds):
    start = time.perf_counter()
    net = learner.learn(ds)
    seconds = time.perf_counter() - start
    arcs = [[net.get_node_id(p), net.get_node_id(h)] for h in net.get_all_nodes() for p in net.get_parents(h)]
    return seconds, arcs


def bench_network(name, work):
    path = network_file(name, work)
    if path is None:
        print(f"{name}: skipped (no peer Python to export it)")
        return
    nodes = load_network(path)
    codes = sample(nodes, RECORDS, 1)
    # Plain labels: state names such as "None" or "NA" would read back from the CSV file as missing.
    frame = pd.DataFrame({node["id"]: np.array([f"s{k}" for k in range(len(node["states"]))], dtype=object)[codes[i]]
                          for i, node in enumerate(nodes)})
    frame = frame.loc[:, frame.nunique() > 1]  # a state that never occurs in the sample is no variable
    csv = work / f"{name}.csv"
    frame.to_csv(csv, index=False)
    ds = learning.DataSet()
    ds.read_pandas_dataframe(frame)

    runs = {}
    for label, iterations in (("BS x1", 1), ("BS x20", 20)):
        bs = learning.BayesianSearch()
        bs.set_prior_sample_size(1)
        bs.set_prior_link_probability(0.5)
        bs.set_iteration_count(iterations)
        bs.set_rand_seed(1)
        runs[label] = timed(bs, ds)
    runs["GTT"] = timed(learning.GreedyThickThinning(), ds)  # its own settings: ESS 50, prior 0.001

    peer = None
    if os.path.exists(PEER):
        structures = work / f"{name}_structures.json"
        structures.write_text(json.dumps({label: arcs for label, (_, arcs) in runs.items()}))
        out = subprocess.run([PEER, str(ROOT / "bench" / "structure_learning_peer.py"), str(csv), str(structures)],
                             capture_output=True, text=True)
        if out.returncode == 0:
            peer = json.loads(out.stdout.strip().splitlines()[-1])
        else:
            print(out.stderr.strip().splitlines()[-1] if out.stderr.strip() else "peer failed")
    print(f"{name}: {frame.shape[1]} variables, {RECORDS} records")
    for label, (seconds, arcs) in runs.items():
        line = f"  {label:7s} {seconds:8.3f} s  {len(arcs):3d} arcs"
        if peer:
            line += f"  ratio {seconds / peer['seconds']:6.2f}  pgmpy BDeu(1) {peer['scores'][label]:.1f}"
        print(line)
    if peer:
        print(f"  pyAgrum {peer['seconds']:8.3f} s  {len(peer['arcs']):3d} arcs  pgmpy BDeu(1) {peer['scores']['pyAgrum']:.1f}")
    else:
        print("  peer skipped: no Python with pyagrum and pgmpy at", PEER)


def bench_pandas(work):
    rng = np.random.default_rng(3)
    rows = 100000
    frames = {
        "text": pd.DataFrame({f"c{i}": np.array(["lo", "mid", "hi"], dtype=object)[rng.integers(0, 3, rows)]
                              for i in range(10)}),
        "int64": pd.DataFrame({f"c{i}": rng.integers(0, 3, rows) for i in range(10)}),
    }
    path = work / "pandas.txt"
    ds = learning.DataSet()
    for kind, frame in frames.items():
        frame.to_csv(path, sep="\t", index=False)
        start = time.perf_counter()
        ds.read_pandas_dataframe(frame)
        from_frame = time.perf_counter() - start
        start = time.perf_counter()
        ds.read_file(str(path))
        from_file = time.perf_counter() - start
        print(f"read_pandas_dataframe 100,000 x 10 {kind} cells: {from_frame:.3f} s; read_file: {from_file:.3f} s; "
              f"ratio {from_frame / from_file:.2f}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        for name in ("alarm", "child", "insurance"):
            bench_network(name, work)
        bench_pandas(work)


if __name__ == "__main__":
    main()
