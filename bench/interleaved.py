"""Compares builds of the module on a busy machine: a benchmark's child runs once per build and round,
the builds taking turns, and each figure is the best over the rounds. The child prints one JSON object
of seconds by case; the module of a build is found on PYTHONPATH, given as the build's directory."""

import argparse
import json
import os
import subprocess
import sys


def compare(builds, script, args=(), rounds=5):
    """For each build, the best seconds of every case over the rounds (a list of dicts, in build order)."""
    figures = [dict() for _ in builds]
    here = os.path.dirname(os.path.abspath(__file__))
    for _ in range(rounds):
        for i, build in enumerate(builds):
            env = dict(os.environ)
            if build:
                env["PYTHONPATH"] = os.pathsep.join([build, here])
            out = subprocess.run([sys.executable, os.path.abspath(script), "--child", *args], env=env,
                                 capture_output=True, text=True, check=True)
            for key, seconds in json.loads(out.stdout.strip().splitlines()[-1]).items():
                figures[i][key] = min(figures[i].get(key, float("inf")), seconds)
    return figures


def _name(build):
    """A build by the first part of its path, from the end, that is not a build folder's usual name."""
    if not build:
        return "this module"
    parts = [p for p in os.path.normpath(build).split(os.sep) if p]
    named = [p for p in parts if p not in ("build", "rel", "dev", "release")]
    return named[-1] if named else build


def report(builds, figures, unit=1e3, label="ms"):
    """Prints one row per case: the figure of every build, then each build's ratio to the first."""
    names = [_name(b) for b in builds]
    width = max(12, *(len(n) for n in names))
    head = f"{'case':>20} " + " ".join(f"{n:>{width}}" for n in names)
    if len(builds) > 1:
        head += "  " + "  ".join(f"{'/' + names[0][:7]:>9}" for _ in builds[1:])
    print(head)
    for key in figures[0]:
        row = f"{key:>20} " + " ".join(f"{f[key] * unit:>{width - 3}.3f} {label}" for f in figures)
        if len(builds) > 1:
            row += "  " + "  ".join(f"{f[key] / figures[0][key]:>9.2f}" for f in figures[1:])
        print(row)


def main(doc, script, cases, width=20):
    """The command line of a benchmark whose cases() gives seconds by case: with --builds, the builds
    compared interleaved over --rounds; else this module's figures. --child is the child's own."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--builds", nargs="+", help="folders of module builds, compared interleaved")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(cases()))
    elif args.builds:
        report(args.builds, compare(args.builds, script, rounds=args.rounds))
    else:
        for key, seconds in cases().items():
            print(f"{key:>{width}} {seconds * 1e3:10.3f} ms")
