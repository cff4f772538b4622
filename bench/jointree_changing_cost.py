"""What updates whose evidence changes every time cost, build against build: CPU time, minor page faults
and the memory held between updates, on the public networks. For each network, a process of its own
reads the network, then runs ten updates, each clearing the evidence, entering five observations drawn
from a forward sample of its own and reading every posterior. It prints, per build and thread count (one,
and the default: TOLVA_THREADS unset):

- CPU: user and system time of the ten updates (all threads), best of the rounds, and the system time
  alone (where the kernel hands out and clears fresh pages);
- faults: minor page faults of the ten, and of the nine after the first (the first takes its storage
  afresh; the others should find it kept), fewest of the rounds. Storage of 2 MB and more asks for huge
  pages, one fault each where the system has them free and 512 small ones where it has not, so that
  the count follows the system's free memory; with --small-pages the process takes small pages only,
  and every fresh page of 4 KB counts one fault, whatever the system's state;
- held: growth of the resident set (VmRSS) and of the address space (VmSize) after the ten beyond the
  network as read, and the peak resident set (VmHWM) beyond it, in MB, least of the rounds.

    /work/peers/venv/bin/python bench/jointree_changing_cost.py --networks /tmp/networks \\
        --ours old=/path/to/old/build --ours new=build/rel [--rounds 5] [--threads 1,default] [name ...]

--ours names a folder holding a build of the module (zuvozod*.so); several builds run interleaved, round
after round, each in a process of its own, so that a load on the machine weighs on all alike. Faults and
CPU time are the kernel's own counts: faults do not move with the machine's load, CPU time does a little.
The networks (andes, pigs, pathfinder, mildew, barley, diabetes, munin1 by default) and the draws come
from bench/public_networks.py and bench/jointree_networks_peer.py, which need pyagrum and pgmpy (the peer
environment, not a dependency of this project); our side runs in TOLVA_PYTHON (default
/work/main/.venv/bin/python).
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
from public_networks import LARGE, read  # noqa: E402

# Our side: the ten updates, counted by the kernel; prints one JSON line.
OURS = r"""
import ctypes, json, resource, sys
import zuvozod
path, draws, small = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3] == "1"
if small:
    # PR_SET_THP_DISABLE: small pages only, so that every fresh page is one fault.
    ctypes.CDLL(None).prctl(41, ctypes.c_ulong(1), ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_ulong(0))
""" + MEMORY + r"""
def counts():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime, r.ru_minflt, r.ru_stime
net = zuvozod.Network()
net.read_file(path)
handles = net.get_all_nodes()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
built = status()
start = counts()
first = None
for evidence in draws:
    update(net, handles, evidence)
    if first is None:
        first = counts()
end = counts()
after = status()
print(json.dumps({"cpu": end[0] - start[0], "sys": end[2] - start[2], "faults": end[1] - start[1], "later": end[1] - first[1],
                  "held": after["VmRSS"] - built["VmRSS"], "size": after["VmSize"] - built["VmSize"],
                  "peak": after["VmHWM"] - built["VmRSS"]}))
"""


def run(directory, path, draws, threads, small):
    env = dict(os.environ, PYTHONPATH=str(directory))
    env.pop("TOLVA_THREADS", None)
    if threads != "default":
        env["TOLVA_THREADS"] = threads
    python = os.environ.get("TOLVA_PYTHON", "/work/main/.venv/bin/python")
    out = subprocess.run([python, "-c", OURS, str(path), json.dumps(draws), "1" if small else "0"], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", action="append", default=[], help="NAME=DIR of a module build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", default="1,default", help="thread counts, comma-separated (default: 1,default)")
    parser.add_argument("--networks", help="folder for the network files, kept (written when missing)")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the evidence draws")
    parser.add_argument("--small-pages", action="store_true",
                        help="no huge pages: each fresh page is one fault, whatever huge pages the system has free")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    builds = [tuple(b.split("=", 1)) for b in args.ours] or [("ours", str(default_build()))]
    names = args.names or LARGE
    threads = args.threads.split(",")

    import pyagrum as gum

    load = os.getloadavg()
    print(f"cpus {os.cpu_count()}; load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}", flush=True)
    print(f"{'network':11} {'threads':>7} {'build':10} {'CPU s':>7} {'ratio':>6} {'sys s':>6} {'faults':>7} {'after 1st':>9} "
          f"{'held MB':>8} {'VmSize MB':>9} {'peak MB':>8}", flush=True)
    with tempfile.TemporaryDirectory() as scratch, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        files = read(pathlib.Path(args.networks or scratch), names)
        for name in names:
            path, _ = files[name]
            draws = changing_draws(gum.loadBN(str(path)), args.seed)
            for count in threads:
                best = {b: None for b, _ in builds}
                for _ in range(args.rounds):
                    for build, directory in builds:
                        r = run(directory, path, draws, count, args.small_pages)
                        b = best[build]
                        best[build] = r if b is None else {k: min(b[k], r[k]) for k in r}
                base = best[builds[0][0]]["cpu"]
                for build, _ in builds:
                    r = best[build]
                    print(f"{name:11} {count:>7} {build:10} {r['cpu']:7.2f} {r['cpu'] / base:6.2f} {r['sys']:6.2f} {r['faults']:7d} "
                          f"{r['later']:9d} {r['held']:8.1f} {r['size']:9.1f} {r['peak']:8.1f}", flush=True)
    load = os.getloadavg()
    print(f"ratio: CPU time against the first build's. Best (least) of {args.rounds} rounds each. "
          f"Load at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")


if __name__ == "__main__":
    main()
