"""Exact belief updating on the public networks beside another library's (the LazyPropagation of
pyAgrum), in one run: the seven large networks (andes, pigs, pathfinder, mildew, barley, diabetes,
munin1) and the classic ones, with the same tables and evidence, every posterior read on both sides.
It prints, per network, the best time of an update that reads every posterior: ours with all threads
(TOLVA_THREADS unset), with 2 and with 1; pyAgrum's with its default threads and with one
(setNumberOfThreads(1)); the ratios ours / pyAgrum's (all threads against its default, one against
one; below 1 we are faster) and their geometric means; and our minor page faults per repeated update
(ru_minflt). Both sides are checked to agree on every posterior first.

--changing times another workload instead: updates whose evidence changes with every update. Each of
ten updates clears the evidence, enters five observations drawn from a forward sample of its own (seeded
by --seed), updates and reads every posterior; the figure is the time of the ten, the first included
(pyAgrum's LazyPropagation is made inside the timing, once, and keeps its junction tree across the ten).
It prints that time per build and for pyAgrum (all threads and one), their ratios, and the slowest
single update of ours.

    /work/peers/venv/bin/python bench/jointree_networks_peer.py [--ours NAME=DIR ...] [--rounds N] [name ...]

--networks keeps the network files in a folder, written on the first run (they take a minute).
--ours gives a folder holding a build of the module (zuvozod*.so), under a name for the table; several
run interleaved in the same rounds (for example the main branch's build and a branch's), each in a
process of its own. Without it, the module of build/rel, else build/dev, is used. Every measurement
is taken `rounds` times (default 3), interleaved across the peer and every build, and the best is
kept: the machine may be shared, and the best is the figure least disturbed by other work.

The networks are pgmpy's, written by bench/public_networks.py as Hugin NET files that both sides read,
with 5% of the nodes observed at a forward sample; --observed sets another share, or a count of nodes
(--observed 5), and --seed another draw (the files of each draw are kept apart). It needs pyagrum and
pgmpy (the peer environment, not a dependency of this project).
"""

import argparse
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from public_networks import CLASSIC, LARGE, read  # noqa: E402

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent

# Our side, in a process of its own: reads the network, enters the evidence, updates once, then times
# updates that read every posterior (count of them, or when count is 0 at least 3 and up to 50 within
# the budget of seconds); prints one JSON line.
OURS = r"""
import json, resource, sys, time
import zuvozod
path, evidence, budget, count = sys.argv[1], json.loads(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
net = zuvozod.Network()
net.read_file(path)
for node, outcome in evidence.items():
    net.set_evidence(node, outcome)
handles = net.get_all_nodes()
net.update_beliefs()
posteriors = {net.get_node_id(h): list(net.get_node_value(h)) for h in handles}
times, faults = [], 0
start = time.perf_counter()
while len(times) < count if count else len(times) < 3 or (time.perf_counter() - start < budget and len(times) < 50):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t = time.perf_counter()
    net.update_beliefs()
    values = [net.get_node_value(h) for h in handles]
    times.append(time.perf_counter() - t)
    faults += resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
print(json.dumps({"best": min(times), "times": times, "faults": faults / len(times), "posteriors": posteriors}))
"""


# Code the memory benchmarks' processes share: status(), the process's resident set (VmRSS), address
# space (VmSize) and peak resident set (VmHWM) in MB; update(net, handles, evidence), one update of
# changing evidence (what was entered cleared, the draw entered), every posterior read.
MEMORY = r"""
def status():
    out = {}
    for line in open("/proc/self/status"):
        key, _, rest = line.partition(":")
        if key in ("VmRSS", "VmSize", "VmHWM"):
            out[key] = int(rest.split()[0]) / 1024.0
    return out
def update(net, handles, evidence):
    net.clear_all_evidence()
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    net.update_beliefs()
    for h in handles:
        net.get_node_value(h)
"""


# Our side of --changing: reads the network, then runs the ten updates of changing evidence `rounds` times,
# timing each run of ten and each update; prints the best run, its updates and the posteriors of the
# last update of the first run.
OURS_CHANGING = r"""
import json, sys, time
import zuvozod
path, draws, rounds = sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3])
best, steps, posteriors = float("inf"), [], None
for r in range(rounds):
    net = zuvozod.Network()
    net.read_file(path)
    handles = net.get_all_nodes()
    times = []
    start = time.perf_counter()
    for evidence in draws:
        t = time.perf_counter()
        net.clear_all_evidence()
        for node, outcome in evidence.items():
            net.set_evidence(node, outcome)
        net.update_beliefs()
        values = [net.get_node_value(h) for h in handles]
        times.append(time.perf_counter() - t)
    total = time.perf_counter() - start
    if posteriors is None:
        posteriors = {net.get_node_id(h): list(v) for h, v in zip(handles, values)}
    if total < best:
        best, steps = total, times
print(json.dumps({"best": best, "steps": steps, "posteriors": posteriors}))
"""


def ours_changing(directory, path, draws, threads, rounds):
    env = dict(os.environ, PYTHONPATH=str(directory))
    env.pop("TOLVA_THREADS", None)
    if threads:
        env["TOLVA_THREADS"] = str(threads)
    out = subprocess.run([sys.executable, "-c", OURS_CHANGING, str(path), json.dumps(draws), str(rounds)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def changing_draws(bn, seed, updates=10, observed=5):
    """The evidence of each update: `observed` nodes at a forward sample of their own."""
    import random

    rng = random.Random(f"{seed}:changing")
    order = [bn.variable(i).name() for i in bn.topologicalOrder()]
    draws = []
    for _ in range(updates):
        state = {}
        for name in order:
            parents = [bn.variable(p).name() for p in bn.parents(name)]
            row = bn.cpt(name)[{p: state[p] for p in parents}]
            u, s = rng.random(), 0
            while s < len(row) - 1 and u >= row[s]:
                u -= row[s]
                s += 1
            while row[s] == 0.0 and s > 0:
                s -= 1
            state[name] = s
        draws.append({n: state[n] for n in sorted(rng.sample(order, observed))})
    return draws


def peer_changing(bn, draws):
    """Seconds of the ten updates on pyAgrum's side, and the posteriors of the last."""
    import pyagrum as gum

    names = [bn.variable(i).name() for i in bn.nodes()]
    start = time.perf_counter()
    ie = gum.LazyPropagation(bn)
    for evidence in draws:
        ie.eraseAllEvidence()
        ie.setEvidence(evidence)
        ie.makeInference()
        posteriors = {n: ie.posterior(n).tolist() for n in names}
    return time.perf_counter() - start, posteriors


def changing(args, builds, names):
    import pyagrum as gum

    threads_default = gum.getNumberOfThreads()
    print(f"{'network':11} {'build':8} {'all ms':>9} {'1 thr ms':>9} {'peer ms':>9} {'peer 1 ms':>9} "
          f"{'all/peer':>9} {'1/peer 1':>9} {'worst ms':>9} {'max |diff|':>10}", flush=True)
    with tempfile.TemporaryDirectory() as scratch, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        files = read(pathlib.Path(args.networks or scratch), names, args.observed, args.seed)
        for name in names:
            path, _ = files[name]
            bn = gum.loadBN(str(path))
            draws = changing_draws(bn, args.seed)
            peer, peer1 = math.inf, math.inf
            mine = {b: {None: math.inf, 1: math.inf} for b, _ in builds}
            worst = {b: 0.0 for b, _ in builds}
            diff = {b: 0.0 for b, _ in builds}
            for _ in range(args.rounds):
                gum.setNumberOfThreads(threads_default)
                t, reference = peer_changing(bn, draws)
                peer = min(peer, t)
                gum.setNumberOfThreads(1)
                peer1 = min(peer1, peer_changing(bn, draws)[0])
                gum.setNumberOfThreads(threads_default)
                for build, directory in builds:
                    for c in (None, 1):
                        r = ours_changing(directory, path, draws, c, 3)
                        if r["best"] < mine[build][c]:
                            mine[build][c] = r["best"]
                            if c is None:
                                worst[build] = max(r["steps"])
                        diff[build] = max(diff[build], max(
                            abs(a - b) for node, row in r["posteriors"].items() for a, b in zip(row, reference[node])))
            for build, _ in builds:
                m = mine[build]
                print(f"{name:11} {build:8} {m[None] * 1e3:9.2f} {m[1] * 1e3:9.2f} {peer * 1e3:9.2f} "
                      f"{peer1 * 1e3:9.2f} {m[None] / peer:9.3f} {m[1] / peer1:9.3f} {worst[build] * 1e3:9.2f} "
                      f"{diff[build]:10.1e}", flush=True)


def ours(directory, path, evidence, threads, budget, count=0):
    env = dict(os.environ, PYTHONPATH=str(directory))
    env.pop("TOLVA_THREADS", None)
    if threads:
        env["TOLVA_THREADS"] = str(threads)
    out = subprocess.run([sys.executable, "-c", OURS, str(path), json.dumps(evidence), str(budget), str(count)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def peer(bn, evidence, budget):
    import pyagrum as gum

    names = [bn.variable(i).name() for i in bn.nodes()]

    def update():
        ie = gum.LazyPropagation(bn)
        ie.setEvidence(evidence)
        ie.makeInference()
        return {n: ie.posterior(n).tolist() for n in names}

    posteriors = update()
    times = []
    start = time.perf_counter()
    while len(times) < 3 or (time.perf_counter() - start < budget and len(times) < 50):
        t = time.perf_counter()
        update()
        times.append(time.perf_counter() - t)
    return min(times), posteriors


def geometric_mean(values):
    values = [v for v in values if v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def default_build():
    for folder in ("build/rel", "build/dev"):
        if any((REPOSITORY / folder).glob("zuvozod*.so")):
            return REPOSITORY / folder
    sys.exit("no build of the module found: give --ours NAME=DIR")


def parse_arguments(description, add):
    """The options both benchmarks of our builds take (--ours, --rounds, --networks, --observed, --seed,
    the network names), those that add() adds, and the builds to time as (name, folder) pairs."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", action="append", default=[], help="NAME=DIR of a module build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--networks", help="folder for the network files, kept (written when missing)")
    parser.add_argument("--observed", type=float, default=0.05, help="share of the nodes observed, or a count")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the evidence draw")
    parser.add_argument("names", nargs="*")
    add(parser)
    args = parser.parse_args()
    return args, [tuple(b.split("=", 1)) for b in args.ours] or [("ours", str(default_build()))]


def main():
    def add(parser):
        parser.add_argument("--budget", type=float, default=1.0, help="seconds per timing (at least 3 runs)")
        parser.add_argument("--changing", action="store_true", help="updates whose evidence changes every time")

    args, builds = parse_arguments(__doc__, add)
    names = args.names or LARGE + CLASSIC
    if args.changing:
        changing(args, builds, names)
        return

    import pyagrum as gum

    threads_default = gum.getNumberOfThreads()
    load = os.getloadavg()
    print(f"pyAgrum {gum.__version__}, default threads {threads_default}; cpus {os.cpu_count()}; "
          f"load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}", flush=True)
    counts = [None, 2, 1]  # all threads, 2, 1
    ratios = {b: {"all": {}, "one": {}} for b, _ in builds}
    header = (f"{'network':11} {'build':8} {'all ms':>9} {'2 thr ms':>9} {'1 thr ms':>9} {'peer ms':>9} "
              f"{'peer 1 ms':>9} {'all/peer':>9} {'1/peer 1':>9} {'faults':>8} {'max |diff|':>10}")
    with tempfile.TemporaryDirectory() as scratch, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        folder = pathlib.Path(args.networks or scratch)
        files = read(folder, names, args.observed, args.seed)
        print(header, flush=True)
        for name in names:
            path, evidence = files[name]
            bn = gum.loadBN(str(path))
            best = {"peer": math.inf, "peer1": math.inf}
            mine = {b: {c: math.inf for c in counts} for b, _ in builds}
            faults = {b: 0.0 for b, _ in builds}
            diff = {b: 0.0 for b, _ in builds}
            for _ in range(args.rounds):
                gum.setNumberOfThreads(threads_default)
                t, reference = peer(bn, evidence, args.budget)
                best["peer"] = min(best["peer"], t)
                gum.setNumberOfThreads(1)
                t, _ = peer(bn, evidence, args.budget)
                best["peer1"] = min(best["peer1"], t)
                gum.setNumberOfThreads(threads_default)
                for build, directory in builds:
                    for c in counts:
                        r = ours(directory, path, evidence, c, args.budget)
                        mine[build][c] = min(mine[build][c], r["best"])
                        if c is None:
                            faults[build] = r["faults"]
                            diff[build] = max(diff[build], max(
                                abs(a - b) for node, row in r["posteriors"].items() for a, b in zip(row, reference[node])))
            for build, _ in builds:
                m = mine[build]
                ratios[build]["all"][name] = m[None] / best["peer"]
                ratios[build]["one"][name] = m[1] / best["peer1"]
                print(f"{name:11} {build:8} {m[None] * 1e3:9.2f} {m[2] * 1e3:9.2f} {m[1] * 1e3:9.2f} "
                      f"{best['peer'] * 1e3:9.2f} {best['peer1'] * 1e3:9.2f} {ratios[build]['all'][name]:9.3f} "
                      f"{ratios[build]['one'][name]:9.3f} {faults[build]:8.0f} {diff[build]:10.1e}", flush=True)
    print()
    for build, _ in builds:
        for group, members in (("large", LARGE), ("classic", CLASSIC)):
            chosen = [n for n in names if n in members]
            if not chosen:
                continue
            print(f"{build:8} {group:8} geometric mean of ours / pyAgrum: all threads / default "
                  f"{geometric_mean([ratios[build]['all'][n] for n in chosen]):.3f}, one / one "
                  f"{geometric_mean([ratios[build]['one'][n] for n in chosen]):.3f}")
    load = os.getloadavg()
    print(f"load at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")


if __name__ == "__main__":
    main()
