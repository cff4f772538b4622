"""calc_sensitivity with one target, for several builds of the module in one run: figures, not a test.

Three families of networks:
  star     a root X with K outcomes (K = 30, 60, 120, 240) and 60 four-state children, one child
           observed, target X;
  public   the public networks asia, alarm, hepar2, win95pts, andes, pigs and pathfinder (pgmpy's, written
           by bench/public_networks.py as Hugin NET files with 5% of the nodes observed), each with two
           single targets: the unobserved node with the most outcomes and one drawn with a fixed seed;
  dynamic  a hidden Markov model (X with 3 states, E with 4 symbols, evidence in every slice) of 100,
           200, 400 and 1,000 slices, target X: time and peak memory (the growth of the process's
           peak resident size during the analysis).

Every measurement runs in a process of its own with the module of one build (--ours NAME=DIR, the
folder that holds zuvozod*.so; several interleave in the same rounds) and keeps the best of `rounds`
rounds: the machine may be shared, and the best is the figure least disturbed by other work. With
--callgrind the star and public networks are also counted in instructions (valgrind's callgrind, the cost of
one call of the analysis after the first), which the load of the machine does not change.

    python bench/sensitivity_bench.py --ours last=/work/heads/a477f0d/build --ours mine=build/rel \
        [--rounds 5] [--networks /tmp/networks] [--callgrind] [star public dynamic]

The public networks need the peer environment once, to write the files (PEER_PYTHON, default
/work/peers/venv-bench/bin/python); they are kept in --networks.
"""

import argparse
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
PEER = os.environ.get("PEER_PYTHON", "/work/peers/venv-bench/bin/python")
PUBLIC = ["asia", "alarm", "hepar2", "win95pts", "andes", "pigs", "pathfinder"]
STAR_K = [30, 60, 120, 240]
SLICES = [100, 200, 400, 1000]

# One measurement, in a process of its own: builds the network the job describes, then times
# calc_sensitivity (at least `least` runs, more within the budget) and prints one JSON line. With
# "once" it runs the analysis that many times (callgrind counts them).
CHILD = r"""
import json, random, resource, sys, time
import zuvozod as z

job = json.loads(sys.argv[1])


def rows(rng, count, states):
    out = []
    for _ in range(count):
        w = [rng.uniform(0.05, 1.0) for _ in range(states)]
        out += [x / sum(w) for x in w]
    return out


def star(k):
    rng = random.Random(k)
    net = z.Network()
    x = net.add_node(z.NodeType.CPT, "X")
    for i in range(2, k):
        net.add_outcome(x, "x%d" % i)
    net.set_node_definition(x, rows(rng, 1, k))
    for c in range(60):
        h = net.add_node(z.NodeType.CPT, "C%d" % c)
        net.add_outcome(h, "c2")
        net.add_outcome(h, "c3")
        net.add_arc(x, h)
        net.set_node_definition(h, rows(rng, k, 4))
    net.set_evidence("C0", 1)
    net.set_target("X", True)
    return net


def hmm(slices):
    rng = random.Random(slices)
    net = z.Network()
    x = net.add_node(z.NodeType.CPT, "X")
    e = net.add_node(z.NodeType.CPT, "E")
    net.add_outcome(x, "x2")
    for k in range(2, 4):
        net.add_outcome(e, "e%d" % k)
    for h in (x, e):
        net.set_node_temporal_type(h, z.NodeTemporalType.PLATE)
    net.add_arc(x, e)
    net.set_node_definition(x, rows(rng, 1, 3))
    net.set_node_definition(e, rows(rng, 3, 4))
    net.add_temporal_arc(x, x, 1)
    net.set_node_temporal_definition(x, 1, rows(rng, 3, 3))
    net.set_slice_count(slices)
    for s in range(slices):
        net.set_temporal_evidence(e, s, rng.randrange(4))
    net.set_target("X", True)
    return net


def public(path, evidence, target):
    net = z.Network()
    net.read_file(path)
    for node, outcome in evidence.items():
        net.set_evidence(node, outcome)
    net.set_target(target, True)
    return net


if job["kind"] == "star":
    net = star(job["k"])
elif job["kind"] == "dynamic":
    net = hmm(job["slices"])
else:
    net = public(job["path"], job["evidence"], job["target"])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
status = 0
times = []
start = time.perf_counter()
while True:
    t = time.perf_counter()
    try:
        net.calc_sensitivity()
    except z.TOLVAException as error:
        status = error.error_code
    times.append(time.perf_counter() - t)
    if job.get("once") and len(times) >= job["once"]:
        break
    if not job.get("once") and len(times) >= job["least"] and time.perf_counter() - start > job["budget"]:
        break
    if len(times) >= 200:
        break
peak = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024.0
print(json.dumps({"best": min(times) if times else 0.0, "peak_mb": peak, "status": status}))
"""


def run(directory, job, callgrind=False):
    env = dict(os.environ, PYTHONPATH=str(directory), TOLVA_THREADS="1", PYTHONHASHSEED="0")
    if not callgrind:
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(job)], env=env, check=True,
                             capture_output=True, text=True).stdout
        return json.loads(out.splitlines()[-1])
    # The builds are stripped, so the count of one analysis is that of a process that runs it twice less
    # that of the same process that runs it once (the interpreter's start is repeatable with a fixed hash
    # seed): the cost of a call after the first, as the timings see it.
    counts = []
    for runs in (2, 1):
        with tempfile.TemporaryDirectory() as scratch:
            out_file = pathlib.Path(scratch) / "callgrind.out"
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                            sys.executable, "-c", CHILD, json.dumps(dict(job, once=runs))],
                           env=env, check=True, capture_output=True, text=True)
            found = re.search(r"^(?:summary|totals):\s+(\d+)", out_file.read_text(), re.M)
            counts.append(int(found.group(1)) if found else float("nan"))
    return {"instructions": counts[0] - counts[1]}


def interleaved(builds, job, rounds):
    """The best time (and peak memory, status) of each build over `rounds` interleaved rounds."""
    best = {}
    for _ in range(rounds):
        for name, directory in builds:
            r = run(directory, job)
            kept = best.get(name)
            if kept is None or r["best"] < kept["best"]:
                best[name] = dict(r, peak_mb=max(r["peak_mb"], kept["peak_mb"]) if kept else r["peak_mb"])
    return best


def row(label, builds, best, memory=False):
    first = best[builds[0][0]]["best"]
    cells = []
    for name, _ in builds:
        r = best[name]
        cell = f"{r['best'] * 1e3:10.3f} ms {r['best'] / first:5.2f}x"
        if memory:
            cell += f" {r['peak_mb']:7.1f} MB"
        if r["status"]:
            cell += f" ({r['status']})"
        cells.append(cell)
    print(f"{label:22} " + "  ".join(cells), flush=True)


def header(builds, memory=False):
    width = 29 if memory else 19
    print(f"{'':22} " + "  ".join(f"{name:>{width}}" for name, _ in builds) + "   (ratio to the first build)", flush=True)


def counted(builds, label, job):
    """One row of instruction counts (millions), each build's against the first's."""
    counts = {name: run(directory, dict(job, least=1, budget=0), True)["instructions"] for name, directory in builds}
    first = counts[builds[0][0]]
    print(f"{label:22} " + "  ".join(f"{counts[n] / 1e6:11.2f} M {counts[n] / first:5.2f}x" for n, _ in builds),
          flush=True)


def star_part(builds, rounds, callgrind):
    print("star: root X with K outcomes, 60 four-state children, C0 observed, target X", flush=True)
    header(builds)
    for k in STAR_K:
        job = {"kind": "star", "k": k, "least": 5, "budget": 1.0}
        row(f"K = {k}", builds, interleaved(builds, job, rounds))
    if callgrind:
        print("star, instructions of one call (callgrind)", flush=True)
        for k in STAR_K:
            counted(builds, f"K = {k}", {"kind": "star", "k": k})


def public_targets(path, evidence):
    """The unobserved node with the most outcomes, and one drawn with a fixed seed."""
    text = path.read_text()
    nodes = []
    for found in re.finditer(r"node\s+(\w+)\s*\{(.*?)\}", text, re.S):
        states = re.search(r"states\s*=\s*\((.*?)\)", found.group(2), re.S)
        if states:
            nodes.append((found.group(1), len(states.group(1).split())))
    free = [(n, k) for n, k in nodes if n not in evidence]
    widest = max(free, key=lambda nk: nk[1])[0]
    drawn = random.Random(path.stem).choice(sorted(n for n, _ in free))
    return [widest] if drawn == widest else [widest, drawn]


def public_part(builds, rounds, folder, callgrind):
    folder = pathlib.Path(folder)
    missing = [n for n in PUBLIC if not (folder / f"{n}.evidence.json").exists()]
    if missing:
        subprocess.run([PEER, str(HERE / "public_networks.py"), str(folder)] + missing, check=True,
                       capture_output=True)
    print("public networks, one target (5% of the nodes observed)", flush=True)
    header(builds)
    jobs = []
    for name in PUBLIC:
        path = folder / f"{name}.net"
        evidence = json.loads((folder / f"{name}.evidence.json").read_text())
        for target in public_targets(path, evidence):
            job = {"kind": "public", "path": str(path), "evidence": evidence, "target": target, "least": 3,
                   "budget": 1.0}
            jobs.append((f"{name}:{target}"[:22], job))
            row(jobs[-1][0], builds, interleaved(builds, job, rounds))
    if callgrind:
        print("public networks, instructions of one call (callgrind)", flush=True)
        for label, job in jobs:
            counted(builds, label, job)


def dynamic_part(builds, rounds):
    print("dynamic: HMM, X 3 states, E 4 symbols observed in every slice, target X", flush=True)
    header(builds, memory=True)
    for slices in SLICES:
        job = {"kind": "dynamic", "slices": slices, "least": 1, "budget": 0.5}
        # The quadratic builds take minutes at the largest size: fewer rounds there.
        row(f"{slices} slices", builds, interleaved(builds, job, rounds if slices < 1000 else 1), memory=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", action="append", default=[], help="NAME=DIR of a module build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--networks", default=str(pathlib.Path(tempfile.gettempdir()) / "tolva_public_networks"))
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("parts", nargs="*", default=["star", "public", "dynamic"])
    args = parser.parse_args()
    builds = [tuple(b.split("=", 1)) for b in args.ours]
    if not builds:
        for folder in ("build/rel", "build/dev"):
            if any((HERE.parent / folder).glob("zuvozod*.so")):
                builds = [("ours", str(HERE.parent / folder))]
                break
    if not builds:
        sys.exit("no build of the module found: give --ours NAME=DIR")
    load = os.getloadavg()
    print(f"builds: {', '.join(f'{n}={d}' for n, d in builds)}; rounds {args.rounds}; "
          f"load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}", flush=True)
    if "star" in args.parts:
        star_part(builds, args.rounds, args.callgrind)
    if "public" in args.parts:
        public_part(builds, args.rounds, args.networks, args.callgrind)
    if "dynamic" in args.parts:
        dynamic_part(builds, args.rounds)
    load = os.getloadavg()
    print(f"load at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")


if __name__ == "__main__":
    main()
