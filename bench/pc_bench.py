"""Times PC.learn on 10,000 records sampled from the alarm and hailfinder networks and on 5,000 records of
a 30-variable linear Gaussian network (α 0.05, conditioning sets up to 8), and prints seconds, the
skeleton's F1 against the generating network, and the number of pair decisions and statistical tests.
Beside it, in the same run, pyAgrum's BNLearner PC (G² test, the same α and set size, one thread) on the
discrete data, with the ratio ours / peer (below 1: we are faster).

Run with the project's Python:
    .venv/bin/python bench/pc_bench.py
The test counts come from the C++ driver bench/pc_bench.cpp (TOLVA_BUILD_BENCH), looked for in
build/bench (TOLVA_PC_BENCH overrides the path); without it they are skipped. hailfinder comes from
pgmpy's shipped file through tests/python/peer/export_example_network.py, and the peer half runs in
another Python (TOLVA_PEER_PYTHON, default /work/peers/venv/bin/python) that has pyagrum and pgmpy;
without it hailfinder and the peer columns are skipped.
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
sys.path.insert(0, str(ROOT / "bench"))
from structure_learning_bench import PEER, network_file  # noqa: E402
from test_structure_learning import load_network, sample  # noqa: E402

DRIVER = os.environ.get("TOLVA_PC_BENCH", str(ROOT / "build" / "bench" / "bench" / "pc_bench"))
ALPHA = 0.05
MAX_SET = 8


def discrete_case(name, records, work):
    path = network_file(name, work)
    if path is None:
        return None
    nodes = load_network(path)
    codes = sample(nodes, records, 1)
    # Plain labels: state names such as "None" or "NA" would read back from the CSV file as missing.
    frame = pd.DataFrame({node["id"]: np.array([f"s{k}" for k in range(len(node["states"]))], dtype=object)[codes[i]]
                          for i, node in enumerate(nodes)})
    frame = frame.loc[:, frame.nunique() > 1]  # a state that never occurs in the sample is no variable
    truth = {frozenset((p, node["id"])) for node in nodes for p in node["parents"]
             if node["id"] in frame.columns and p in frame.columns}
    return frame, truth


def gaussian_case(variables=30, records=5000, seed=7):
    """A random linear Gaussian network: each variable has up to three parents among the five before it,
    with weights of magnitude 0.5 to 1.5 and unit noise."""
    rng = np.random.default_rng(seed)
    values = np.zeros((variables, records))
    truth = set()
    for v in range(variables):
        candidates = list(range(max(0, v - 5), v))
        parents = list(rng.choice(candidates, size=min(len(candidates), int(rng.integers(0, 4))), replace=False))
        values[v] = rng.normal(size=records)
        for p in parents:
            values[v] += rng.choice([-1, 1]) * rng.uniform(0.5, 1.5) * values[p]
            truth.add(frozenset((f"g{p}", f"g{v}")))
        values[v] /= values[v].std()
    # Single-precision values, as the data set stores them; float64 is the dtype the import reads.
    frame = pd.DataFrame({f"g{v}": values[v].astype(np.float32).astype(np.float64) for v in range(variables)})
    return frame, truth


def f1(found, truth):
    return 2 * len(found & truth) / (len(found) + len(truth))


def ours(frame):
    ds = learning.DataSet()
    ds.read_pandas_dataframe(frame)
    pc = learning.PC()
    pc.set_significance(ALPHA)
    pc.set_max_adjacency(MAX_SET)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        pattern = pc.learn(ds)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    ids = list(frame.columns)
    n = len(ids)
    found = {frozenset((ids[i], ids[j])) for i in range(n) for j in range(i + 1, n)
             if int(pattern.get_edge(i, j)) or int(pattern.get_edge(j, i))}
    return best, found


def counts(csv):
    if not os.path.exists(DRIVER):
        return None
    out = subprocess.run([DRIVER, str(csv), str(ALPHA)], capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


def peer(csv):
    if not os.path.exists(PEER):
        return None
    out = subprocess.run([PEER, str(ROOT / "bench" / "pc_peer.py"), str(csv), str(ALPHA), str(MAX_SET)],
                         capture_output=True, text=True)
    if out.returncode != 0:
        print("  peer failed:", out.stderr.strip().splitlines()[-1] if out.stderr.strip() else "")
        return None
    return json.loads(out.stdout.strip().splitlines()[-1])


def bench(label, case, work, discrete):
    if case is None:
        print(f"{label}: skipped (no peer Python to export it)")
        return
    frame, truth = case
    csv = work / f"{label}.csv"
    frame.to_csv(csv, index=False)
    seconds, found = ours(frame)
    tally = counts(csv)
    print(f"{label}: {frame.shape[1]} variables, {frame.shape[0]} records")
    line = f"  ours    {seconds:8.3f} s  {len(found):4d} edges  F1 {f1(found, truth):.3f}"
    if tally:
        line += (f"  {tally['pair_decisions']} pair decisions, {tally['tests']} tests (C++ driver {tally['seconds']:.3f} s,"
                 f" state check {tally['state_check_seconds'] * 1e3:.2f} ms, kept {tally['state_check_kept_seconds'] * 1e6:.2f} us)")
    else:
        line += "  (test counts: build bench/pc_bench.cpp with TOLVA_BUILD_BENCH)"
    print(line)
    if not discrete:
        print("  peer    skipped: pyAgrum's PC learns from discrete data only")
        return
    other = peer(csv)
    if other is None:
        print("  peer skipped: no Python with pyagrum at", PEER)
        return
    theirs = {frozenset(pair) for pair in other["edges"]}
    print(f"  pyAgrum {other['seconds']:8.3f} s  {len(theirs):4d} edges  F1 {f1(theirs, truth):.3f}"
          f"  ratio ours / peer {seconds / other['seconds']:.2f}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        bench("alarm", discrete_case("alarm", 10000, work), work, True)
        bench("hailfinder", discrete_case("hailfinder", 10000, work), work, True)
        bench("gaussian30", gaussian_case(), work, False)


if __name__ == "__main__":
    main()
