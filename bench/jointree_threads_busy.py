"""Exact belief updating with every core busy: the same updates with 1, 2 and all threads, first on
the machine as it is, then with one busy loop per core beside them. A thread of ours that the
scheduler takes off its core in the middle of a piece of work holds up every thread waiting for that
piece; this shows what that costs, and whether the default thread count is ever slower than one.

    /work/peers/venv-bench/bin/python bench/jointree_threads_busy.py [--ours NAME=DIR ...] [name ...]

Per network (default diabetes and munin1, with the evidence of bench/public_networks.py), per build
and per thread count it prints the time of `--updates` updates (default 6) in a row, each reading
every posterior: the best of `--rounds` rounds (default 3; the builds and thread counts take turns
within a round, each round from a different one), on the machine as it is and then beside the busy loops, and the ratio of each
count's time to one thread's. The busy loops are processes of this script's session, stopped at the
end; --busy sets their number (default: one per processor), --apart puts them in a session of their
own (where the scheduler shares the processors between sessions first, as Linux does for desktop
sessions, they then take only the share of their session); --quiet-only and --busy-only skip a half.

--ours gives a folder holding a build of the module (zuvozod*.so), under a name for the table; several
run interleaved in the same rounds. Without it, the module of build/rel, else build/dev, is used.
--networks keeps the network files in a folder (written when missing, which needs pyagrum and pgmpy,
the peer environment; reading them back needs only the module); --observed and --seed choose the
evidence draw as in bench/jointree_networks_peer.py.
"""

import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from jointree_networks_peer import ours, parse_arguments  # noqa: E402
from public_networks import read  # noqa: E402


def timing(directory, path, evidence, threads, updates):
    """Seconds of `updates` updates in a row, each reading every posterior, in a process of its own."""
    return sum(ours(directory, path, evidence, threads, 0.0, updates)["times"])


def start_busy(count, apart):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=apart) for _ in range(count)]


def stop_busy(loops):
    for p in loops:
        p.kill()
    for p in loops:
        p.wait()


def measure(builds, files, counts, rounds, updates):
    """{(network, build, count): best seconds of `updates` updates over the rounds}."""
    best = {}
    runs = [(build, directory, c) for build, directory in builds for c in counts]
    for r in range(rounds):
        for name, (path, evidence) in files.items():
            # Each round starts one place further along, so that no timing always follows the same one.
            for build, directory, c in runs[r % len(runs):] + runs[:r % len(runs)]:
                t = timing(directory, path, evidence, c, updates)
                key = (name, build, c)
                best[key] = min(best.get(key, t), t)
    return best


def report(title, best, builds, files, counts):
    label = {None: "all", 1: "1"}
    print(f"\n{title}: seconds for the updates, best of the rounds; ratio to one thread")
    print(f"{'network':10} {'build':8} " + " ".join(f"{label.get(c, str(c)) + ' thr':>9}" for c in counts)
          + " " + " ".join(f"{label.get(c, str(c)) + '/1':>7}" for c in counts if c != 1), flush=True)
    for name in files:
        for build, _ in builds:
            row = [best[(name, build, c)] for c in counts]
            one = best[(name, build, 1)]
            print(f"{name:10} {build:8} " + " ".join(f"{t:9.3f}" for t in row) + " "
                  + " ".join(f"{best[(name, build, c)] / one:7.2f}" for c in counts if c != 1), flush=True)


def main():
    def add(parser):
        parser.add_argument("--updates", type=int, default=6, help="updates timed together")
        parser.add_argument("--busy", type=int, default=os.cpu_count(), help="busy loops (default: one per processor)")
        parser.add_argument("--threads", default="1,2,all", help="thread counts, comma-separated ('all': the default)")
        parser.add_argument("--apart", action="store_true", help="busy loops in a session of their own")
        parser.add_argument("--quiet-only", action="store_true")
        parser.add_argument("--busy-only", action="store_true")

    args, builds = parse_arguments(__doc__, add)
    names = args.names or ["diabetes", "munin1"]
    counts = [None if c.strip() == "all" else int(c) for c in args.threads.split(",")]
    if 1 not in counts:
        counts.insert(0, 1)

    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(args.networks or scratch)
        files = read(folder, names, args.observed, args.seed)
        print(f"cpus {os.cpu_count()}; load {' '.join(f'{x:.1f}' for x in os.getloadavg())}; "
              f"{args.updates} updates per timing, best of {args.rounds} rounds", flush=True)
        if not args.busy_only:
            report("Machine as it is", measure(builds, files, counts, args.rounds, args.updates), builds, files, counts)
        if not args.quiet_only:
            loops = start_busy(args.busy, args.apart)
            try:
                best = measure(builds, files, counts, args.rounds, args.updates)
            finally:
                stop_busy(loops)
            report(f"{args.busy} busy loops", best, builds, files, counts)
    print(f"\nload at the end {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
