"""Edits, clears and submodel files whose cost must follow what they change: prints seconds for each
case at each size, for one or more builds of the module run side by side.

Cases:
- .quv and .xquv files of N nested submodels (each inside the one before) and of N submodels side by
  side: writing and reading;
- set_node_definition on every node of an N-node chain after an update, from the leaf up (each edit
  leaves the values above it valid) and from the root down;
- a chain with something on every second node, cleared one node at a time: evidence, likelihoods,
  controls, evidence in the second slice of a plate chain (with evidence in the first slice beside
  it); and clear_all_evidence after the evidence;
- other edits on every node of an updated chain, beside a root whose value stays valid, from the leaf
  up: an outcome added, the kind changed, arcs deleted;
- controls set on every second node of an updated chain, one node at a time, from the root down and
  from the leaf up;
- N submodels side by side, deleted one at a time;
- a root of N children deleted, with nothing held, or an observation on it, on a child or on a node
  apart, a likelihood on a child, a control on it;
- N renames of an outcome of a node with 50 equation children, none of which names the outcome as
  a text literal, or all of which do.

Run with a Python that sees the module, e.g. from the checkout:
    PYTHONPATH=build/rel /work/main/.venv/bin/python bench/linear_edits_bench.py
or compare builds interleaved, best of several rounds (each build's module in its own process):
    /work/main/.venv/bin/python bench/linear_edits_bench.py --builds A=/path/a/build B=/path/b/build
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _chain(z, n, table=(0.7, 0.3, 0.2, 0.8)):
    net = z.Network()
    for i in range(n):
        net.add_node(z.NodeType.CPT, f"X{i}")
    for i in range(1, n):
        net.add_arc(i - 1, i)
        net.set_node_definition(i, list(table))
    return net


def _submodels(z, n, nested):
    net = z.Network()
    inner = net.get_main_submodel()
    for i in range(n):
        made = net.add_submodel(inner if nested else net.get_main_submodel(), f"S{i}")
        inner = made
    a = net.add_node(z.NodeType.CPT, "A")
    net.set_submodel_of_node(inner, a)
    return net


def _timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def case_file(z, n, nested, extension, what):
    net = _submodels(z, n, nested)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "s." + extension)
        written = _timed(lambda: net.write_file(path))
        if what == "write":
            return written
        back = z.Network()
        return _timed(lambda: back.read_file(path))


def case_definitions(z, n, leaf_up):
    net = _chain(z, n)
    net.update_beliefs()
    order = range(n - 1, 0, -1) if leaf_up else range(1, n)
    return _timed(lambda: [net.set_node_definition(i, [0.6, 0.4, 0.1, 0.9]) for i in order])


def _every_second(z, n, kind):
    net = _chain(z, n)
    if kind == "temporal":
        for i in reversed(range(n)):
            net.set_node_temporal_type(i, z.NodeTemporalType.PLATE)
        net.set_slice_count(2)
    for i in range(0, n, 2):
        if kind == "evidence":
            net.set_evidence(i, i % 4 // 2)
        elif kind == "likelihoods":
            net.set_virtual_evidence(i, [0.3, 0.9])
        elif kind == "control":
            net.set_controlled_value(i, 1)
        elif kind == "temporal":
            # Evidence in the first slice too: every clear must not go through it again.
            net.set_evidence(i, 1)
            net.set_temporal_evidence(i, 1, 1)
    return net


def case_clear(z, n, kind):
    net = _every_second(z, n, kind)
    if kind == "all":
        return _timed(net.clear_all_evidence)
    if kind == "temporal":
        return _timed(lambda: [net.clear_temporal_evidence(i, 1) for i in range(0, n, 2)])
    if kind == "control":
        return _timed(lambda: [net.clear_controlled_value(i) for i in range(0, n, 2)])
    return _timed(lambda: [net.clear_evidence(i) for i in range(0, n, 2)])


def case_edit(z, n, kind):
    net = _chain(z, n)
    # A root apart from the chain, whose value no edit of the chain touches: it stays valid.
    net.add_node(z.NodeType.CPT, "R")
    net.update_beliefs()
    order = range(n - 1, 0, -1)
    if kind == "outcome":
        return _timed(lambda: [net.add_outcome(i, "extra") for i in order])
    if kind == "kind":
        return _timed(lambda: [net.set_node_type(i, z.NodeType.TRUTH_TABLE) for i in order])
    return _timed(lambda: [net.delete_arc(i - 1, i) for i in order])


def case_controls(z, n, leaf_up):
    net = _chain(z, n)
    net.update_beliefs()
    order = range(0, n, 2)
    if leaf_up:
        order = reversed(order)
    return _timed(lambda: [net.set_controlled_value(i, 1) for i in order])


def case_delete_submodels(z, n):
    net = _submodels(z, n, False)
    made = [net.get_submodel(f"S{i}") for i in range(n)]
    return _timed(lambda: [net.delete_submodel(h) for h in made])


def _hub(z, n, where):
    """A root H of n two-outcome children C0..C(n-1), beside a root U, with something held: an
    observation on H, on a child, on U, a likelihood on a child, a control on H; or nothing."""
    net = z.Network()
    net.add_node(z.NodeType.CPT, "H")
    net.add_node(z.NodeType.CPT, "U")
    for i in range(n):
        net.add_node(z.NodeType.CPT, f"C{i}")
        net.add_arc("H", f"C{i}")
    if where == "hub":
        net.set_evidence("H", 0)
    elif where == "child":
        net.set_evidence("C0", 1)
    elif where == "unrelated":
        net.set_evidence("U", 1)
    elif where == "likelihood":
        net.set_virtual_evidence("C1", [0.2, 0.9])
    elif where == "control":
        net.set_controlled_value("H", 1)
    return net


def case_delete_hub(z, n, where):
    net = _hub(z, n, where)
    return _timed(lambda: net.delete_node("H"))


def case_rename_outcome(z, n, literal):
    """500 renames of an outcome of D, which has 50 equation children: none of whose equations names
    an outcome of D as a text literal, or every one."""
    net = z.Network()
    net.add_node(z.NodeType.CPT, "D")
    net.set_outcome_id("D", "State1", "high")
    for i in range(50):
        net.add_node(z.NodeType.EQUATION, f"E{i}")
        net.set_node_equation(f"E{i}", f'E{i}=If(D="high", 20, {i})' if literal else f"E{i}=D*3+{i}")
    names = ["high", "top"]
    return _timed(lambda: [net.set_outcome_id("D", names[k % 2], names[(k + 1) % 2]) for k in range(n)])


CASES = [
    ("quv write, nested", (8_000, 32_000), lambda z, n: case_file(z, n, True, "quv", "write")),
    ("quv read, nested", (8_000, 32_000), lambda z, n: case_file(z, n, True, "quv", "read")),
    ("quv write, side by side", (8_000, 32_000), lambda z, n: case_file(z, n, False, "quv", "write")),
    ("quv read, side by side", (8_000, 32_000), lambda z, n: case_file(z, n, False, "quv", "read")),
    ("xquv write, nested", (8_000, 32_000), lambda z, n: case_file(z, n, True, "xquv", "write")),
    ("xquv read, nested", (8_000, 32_000), lambda z, n: case_file(z, n, True, "xquv", "read")),
    ("definitions, leaf up", (2_000, 8_000), lambda z, n: case_definitions(z, n, True)),
    ("definitions, root down", (2_000, 8_000), lambda z, n: case_definitions(z, n, False)),
    ("clear evidence", (2_000, 4_000, 8_000), lambda z, n: case_clear(z, n, "evidence")),
    ("clear likelihoods", (2_000, 4_000, 8_000), lambda z, n: case_clear(z, n, "likelihoods")),
    ("clear controls", (2_000, 4_000, 8_000), lambda z, n: case_clear(z, n, "control")),
    ("clear temporal evidence", (2_000, 4_000, 8_000), lambda z, n: case_clear(z, n, "temporal")),
    ("clear_all_evidence", (2_000, 4_000, 8_000), lambda z, n: case_clear(z, n, "all")),
    ("add outcome, leaf up", (2_000, 8_000), lambda z, n: case_edit(z, n, "outcome")),
    ("change kind, leaf up", (2_000, 8_000), lambda z, n: case_edit(z, n, "kind")),
    ("delete arc, leaf up", (2_000, 8_000), lambda z, n: case_edit(z, n, "arc")),
    ("set controls, root down", (2_000, 4_000, 8_000), lambda z, n: case_controls(z, n, False)),
    ("set controls, leaf up", (2_000, 4_000, 8_000), lambda z, n: case_controls(z, n, True)),
    ("delete submodels", (8_000, 32_000), lambda z, n: case_delete_submodels(z, n)),
    ("delete hub, nothing held", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "none")),
    ("delete hub, hub observed", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "hub")),
    ("delete hub, child observed", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "child")),
    ("delete hub, other observed", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "unrelated")),
    ("delete hub, likelihood", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "likelihood")),
    ("delete hub, control", (2_000, 8_000), lambda z, n: case_delete_hub(z, n, "control")),
    ("rename, no literal", (500,), lambda z, n: case_rename_outcome(z, n, False)),
    ("rename, every literal", (500,), lambda z, n: case_rename_outcome(z, n, True)),
]


def run_one(index, n):
    """One case at one size with the module this process imports: seconds on standard output."""
    import zuvozod as z

    print(json.dumps(CASES[index][2](z, n)))


def measure(path, index, n):
    env = dict(os.environ)
    if path:
        env["PYTHONPATH"] = path
    out = subprocess.run([sys.executable, __file__, "--one", str(index), str(n)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return float(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--builds", nargs="*", default=[], help="NAME=build folder holding the module")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="", help="run the cases whose name holds this text")
    parser.add_argument("--one", nargs=2, type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        run_one(*args.one)
        return
    builds = [b.split("=", 1) for b in args.builds] or [["module", ""]]
    print(f"seconds, best of {args.rounds} rounds, builds run in turn")
    print(f"{'case':28} {'N':>7} " + " ".join(f"{name:>10}" for name, _ in builds))
    for index, (name, sizes, _) in enumerate(CASES):
        if args.only not in name:
            continue
        for n in sizes:
            best = {b: float("inf") for b, _ in builds}
            for _ in range(args.rounds):
                for b, path in builds:
                    best[b] = min(best[b], measure(path, index, n))
            print(f"{name:28} {n:7d} " + " ".join(f"{best[b]:10.4f}" for b, _ in builds), flush=True)


if __name__ == "__main__":
    main()
