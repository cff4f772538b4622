"""Memory that networks hold between exact updates, beside another library's (the LazyPropagation of
pyAgrum): several copies of a public network are read into one process, then each is updated three
times, every update with five observations of its own drawn from a forward sample, every posterior read.
For each set it prints the memory the process holds afterwards beyond the networks as read (growth of
the resident set, VmRSS, and of the address space, VmSize) and the peak beyond them (VmHWM, the peak
counted afresh once the networks are read), best of --rounds runs, each run a process of its own.

    /work/peers/venv/bin/python bench/jointree_held_peer.py --networks /tmp/networks \
        --ours main=/path/to/main/build --ours branch=build/dev [--threads N] [SET ...]

A SET is NAME:COPIES (default: diabetes:6 mildew:4 barley:3 pigs:4). --ours gives a folder holding a
build of the module (zuvozod*.so) under a name; several run interleaved in the same rounds. --threads
sets TOLVA_THREADS for our side (unset: all threads). pyAgrum keeps one LazyPropagation per network
alive after its updates, as our networks keep their storage. The networks and their draws come from
bench/public_networks.py and bench/jointree_networks_peer.py; it needs pyagrum and pgmpy (the peer
environment, not a dependency of this project).
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from jointree_networks_peer import MEMORY, changing_draws, default_build  # noqa: E402
from public_networks import read  # noqa: E402

SETS = ["diabetes:6", "mildew:4", "barley:3", "pigs:4"]

# Both sides: reads `copies` networks, takes the memory, then runs every network's updates (one draw
# each) and prints the growth of VmRSS, VmSize and the peak as JSON. The side is chosen by argv[1].
SIDE = r"""
import json, sys
""" + MEMORY + r"""
side, path, copies, draws = sys.argv[1], sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4])
if side == "ours":
    import zuvozod
    nets = []
    for _ in range(copies):
        net = zuvozod.Network()
        net.read_file(path)
        nets.append(net)
    def work(k, net):
        handles = net.get_all_nodes()
        for evidence in draws[k]:
            update(net, handles, evidence)
else:
    import pyagrum as gum
    nets = [gum.loadBN(path) for _ in range(copies)]
    kept = []
    def work(k, bn):
        names = [bn.variable(i).name() for i in bn.nodes()]
        ie = gum.LazyPropagation(bn)
        for evidence in draws[k]:
            ie.eraseAllEvidence()
            ie.setEvidence(evidence)
            ie.makeInference()
            for n in names:
                ie.posterior(n)
        kept.append(ie)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
built = status()
for k, net in enumerate(nets):
    work(k, net)
after = status()
print(json.dumps({"held": after["VmRSS"] - built["VmRSS"], "size": after["VmSize"] - built["VmSize"],
                  "peak": after["VmHWM"] - built["VmRSS"], "built": built["VmRSS"]}))
"""


def run(side, python, env, path, copies, draws):
    out = subprocess.run([python, "-c", SIDE, side, str(path), str(copies), json.dumps(draws)], env=env,
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", action="append", default=[], help="NAME=DIR of a module build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", help="TOLVA_THREADS of our side (unset: all threads)")
    parser.add_argument("--networks", help="folder for the network files, kept (written when missing)")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the evidence draws")
    parser.add_argument("--no-peer", action="store_true", help="measure our builds only")
    parser.add_argument("sets", nargs="*")
    args = parser.parse_args()
    builds = [tuple(b.split("=", 1)) for b in args.ours] or [("ours", str(default_build()))]
    sets = [(s.split(":")[0], int(s.split(":")[1]) if ":" in s else 1) for s in args.sets or SETS]

    import pyagrum as gum

    print(f"{'networks':14} {'side':10} {'held MB':>8} {'VmSize MB':>9} {'peak MB':>8}", flush=True)
    with tempfile.TemporaryDirectory() as scratch, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        files = read(pathlib.Path(args.networks or scratch), sorted({n for n, _ in sets}))
        for name, copies in sets:
            path, _ = files[name]
            bn = gum.loadBN(str(path))
            every = changing_draws(bn, args.seed, updates=3 * copies)
            draws = [every[3 * k:3 * k + 3] for k in range(copies)]
            sides = [(b, d) for b, d in builds] + ([] if args.no_peer else [("pyAgrum", None)])
            best = {s: None for s, _ in sides}
            for _ in range(args.rounds):
                for side, directory in sides:
                    env = dict(os.environ)
                    env.pop("TOLVA_THREADS", None)
                    if directory is None:
                        r = run("peer", sys.executable, env, path, copies, draws)
                    else:
                        env["PYTHONPATH"] = str(directory)
                        if args.threads:
                            env["TOLVA_THREADS"] = args.threads
                        python = os.environ.get("TOLVA_PYTHON", "/work/main/.venv/bin/python")
                        r = run("ours", python, env, path, copies, draws)
                    b = best[side]
                    best[side] = r if b is None else {k: min(b[k], r[k]) for k in r}
            for side, _ in sides:
                r = best[side]
                print(f"{f'{copies} x {name}':14} {side:10} {r['held']:8.1f} {r['size']:9.1f} {r['peak']:8.1f}",
                      flush=True)
    print("held: growth of the resident set beyond the networks as read, after every update; VmSize: the "
          "same of the address space; peak: the peak resident set beyond the networks as read (MiB, best "
          "of the rounds).")


if __name__ == "__main__":
    main()
