"""Samples per second of every sampler and loopy propagation, with pyAgrum's samplers and loopy belief
propagation as peers on the same networks and evidence; PEARL and clique potentials (code 10) against
LAURITZEN; MPE on alarm.

    .venv/bin/python bench/sampling_bench.py [samples]

Networks: alarm, hailfinder and win95pts (pgmpy's shipped files, read with pgmpy) and random networks
of 200 and 1,000 nodes; 5 evidence nodes drawn from a forward sample. The peers come from the peer
environment (/work/peers/venv, or PEER_SITE); without it the peer columns are skipped with a note.
Ratios are peer time / our time per sample (above 1: we are faster). A peer run is cut at PEER_CAP
seconds (default 60) and then timed per sample over the samples it drew.
"""

import glob
import gzip
import os
import pathlib
import random
import sys
import tempfile
import time

from zuvozod import BayesianAlgorithmType as A

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from test_network_analyses import build  # noqa: E402

PEER_SITE = os.environ.get("PEER_SITE") or next(iter(glob.glob("/work/peers/venv/lib/python3*/site-packages")), None)
if PEER_SITE and os.path.isdir(PEER_SITE):
    sys.path.append(PEER_SITE)
try:
    import pyagrum as gum
except ImportError:
    gum = None
try:
    import pgmpy
    from pgmpy.readwrite import BIFReader
except ImportError:
    pgmpy = None

SAMPLES = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
PEER_CAP = float(os.environ.get("PEER_CAP", "60"))
ALGORITHMS = [A.HENRION, A.L_SAMPLING, A.SELF_IMPORTANCE, A.BACK_SAMPLING, A.AIS_SAMPLING, A.EPIS_SAMPLING, A.LBP]
PEERS = {A.HENRION: "MonteCarloSampling", A.L_SAMPLING: "WeightedSampling", A.AIS_SAMPLING: "ImportanceSampling",
         A.LBP: "LoopyBeliefPropagation"}


def shipped(name):
    path = os.path.join(os.path.dirname(pgmpy.__file__), "utils", "example_models", name + ".bif.gz")
    with tempfile.NamedTemporaryFile("w", suffix=".bif", delete=False) as tmp:
        tmp.write(gzip.open(path, "rt").read())
    model = BIFReader(tmp.name).get_model()
    nodes, placed = [], set()
    while len(nodes) < len(model.nodes()):
        for v in model.nodes():
            cpd = model.get_cpds(v)
            if v not in placed and all(p in placed for p in cpd.variables[1:]):
                placed.add(v)
                values = cpd.get_values()
                table = [float(values[k, c]) for c in range(values.shape[1]) for k in range(values.shape[0])]
                nodes.append((v, values.shape[0], list(cpd.variables[1:]), table))
    return nodes


def random_network(n, seed):
    rng = random.Random(seed)
    nodes = []
    for i in range(n):
        parents = rng.sample(range(max(0, i - 30), i), min(i, rng.randint(0, 3)))
        k = rng.randint(2, 4)
        rows = 1
        for p in parents:
            rows *= nodes[p][1]
        table = []
        for _ in range(rows):
            row = [rng.uniform(0.05, 1.0) for _ in range(k)]
            s = sum(row)
            table += [x / s for x in row]
        nodes.append((f"n{i}", k, [f"n{p}" for p in parents], table))
    return nodes


def evidence_for(nodes, seed):
    rng = random.Random(seed)
    index = {n[0]: i for i, n in enumerate(nodes)}
    state = {}
    for node, k, parents, table in nodes:
        row = 0
        for p in parents:
            row = row * nodes[index[p]][1] + state[p]
        u, s = rng.random(), 0
        while s < k - 1 and u >= table[row * k + s]:
            u -= table[row * k + s]
            s += 1
        state[node] = s
    chosen = rng.sample([n[0] for n in nodes[len(nodes) // 2:]], 5)
    return {v: state[v] for v in chosen}


def peer_network(nodes):
    bn = gum.BayesNet()
    ks = {}
    for node, k, parents, table in nodes:
        bn.add(gum.LabelizedVariable(node, node, k))
        ks[node] = k
    for node, k, parents, table in nodes:
        for p in parents:
            bn.addArc(p, node)
    for node, k, parents, table in nodes:
        cpt = bn.cpt(node)
        for r in range(len(table) // k):
            config, rest = {}, r
            for p in reversed(parents):
                config[p] = rest % ks[p]
                rest //= ks[p]
            cpt[config] = table[r * k:(r + 1) * k]
    return bn


def time_ours(net, algorithm):
    net.set_bayesian_algorithm(algorithm)
    start = time.perf_counter()
    try:
        net.update_beliefs()
    except Exception as e:  # a failing sampler is reported, not fatal
        return None, str(e).splitlines()[0]
    return time.perf_counter() - start, None


def time_peer(bn, evidence, name):
    """Seconds per unit (sample, or LBP iteration) and the units done. A peer run stops at PEER_CAP
    seconds: rejection sampling under improbable evidence can take many minutes for the full count,
    and the per-unit time of the part it did is what the ratio needs."""
    ie = getattr(gum, name)(bn)
    ie.setEvidence(evidence)
    if name == "LoopyBeliefPropagation":
        ie.setMaxIter(5)
    else:
        ie.setMaxIter(SAMPLES)
        ie.setPeriodSize(1000)
    ie.setEpsilon(1e-300)
    ie.setMinEpsilonRate(1e-300)
    ie.setMaxTime(PEER_CAP)
    start = time.perf_counter()
    ie.makeInference()
    seconds = time.perf_counter() - start
    units = max(1, ie.nbrIterations())
    return seconds / units, units


def main():
    networks = []
    if pgmpy:
        for name in ("alarm", "hailfinder", "win95pts"):
            networks.append((name, shipped(name)))
    else:
        print("note: pgmpy not found, the shipped networks are skipped")
    networks += [("random200", random_network(200, 1)), ("random1000", random_network(1000, 2))]
    if not gum:
        print("note: pyAgrum not found, the peer columns are skipped")
    print(f"{SAMPLES} samples, 5 evidence nodes; samples/s (LBP: iterations/s, 5 iterations); ratio = peer time / ours")
    for name, nodes in networks:
        net = build(nodes)
        evidence = evidence_for(nodes, 7)
        for node, state in evidence.items():
            net.set_evidence(node, state)
        net.set_sample_count(SAMPLES)
        net.set_rand_seed(1)
        bn = peer_network(nodes) if gum else None
        print(f"{name} ({len(nodes)} nodes)")
        for algorithm in ALGORITHMS:
            seconds, error = time_ours(net, algorithm)
            if seconds is None:
                print(f"  {algorithm.name:22s} failed: {error}")
                continue
            units = 5 if algorithm == A.LBP else SAMPLES
            line = f"  {algorithm.name:22s} {units / seconds:14.0f} /s  ({seconds:.3f} s)"
            if bn is not None and algorithm in PEERS:
                per_unit, done = time_peer(bn, evidence, PEERS[algorithm])
                capped = "" if done >= units else f" (capped at {PEER_CAP:.0f} s after {done} of {units})"
                line += (f"   {PEERS[algorithm]}: {1 / per_unit:.0f} /s{capped}, "
                         f"ratio {per_unit * units / seconds:.2f}")
            print(line)
        exact = {}
        for algorithm in (A.LAURITZEN, A(10)):
            seconds, error = time_ours(net, algorithm)
            exact[int(algorithm)] = f"{seconds:.4f} s" if seconds is not None else f"failed ({error})"
        print(f"  code 10 {exact[10]} vs LAURITZEN {exact[0]}")
        if name == "alarm":
            net.set_bayesian_algorithm(A.LAURITZEN)
            start = time.perf_counter()
            r = net.most_probable_explanation()
            print(f"  MPE: {time.perf_counter() - start:.3f} s, P(m|e) {r.prob_m1e:.4g}, P(e) {r.prob_e:.4g}")
    # PEARL needs a singly connected network: a random polytree.
    rng = random.Random(3)
    tree = []
    for i in range(2000):
        parents = [f"n{rng.randrange(i)}"] if i else []
        tree.append((f"n{i}", 2, parents, [0.3, 0.7] if not parents else [0.9, 0.1, 0.2, 0.8]))
    net = build(tree)
    for i in range(5):
        net.set_evidence(f"n{1000 + 100 * i}", 0)
    times = {}
    for algorithm in (A.LAURITZEN, A.PEARL, A(10)):
        times[int(algorithm)] = time_ours(net, algorithm)[0]
    print(f"polytree (2000 nodes): PEARL {times[2]:.4f} s, code 10 {times[10]:.4f} s, LAURITZEN {times[0]:.4f} s")


if __name__ == "__main__":
    main()
