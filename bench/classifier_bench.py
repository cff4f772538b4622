"""Times validation and the two classifier learners.

- Validator.test and Validator.k_fold(em, 10) on 5,000 records sampled from alarm with three class
  nodes, printed as seconds per record beside one update_beliefs on the same network with one record's
  evidence (the validator's unit of work).
- TAN.learn and NaiveBayes.learn on 50,000 records of 20 variables (a random class-dependent data set),
  printed as seconds per learn.

Run with the project's Python:
    .venv/bin/python bench/classifier_bench.py
alarm comes from pgmpy's shipped files through tests/python/peer/export_example_network.py, run in the
peer Python (TOLVA_PEER_PYTHON, default /work/peers/venv/bin/python). Without it child (kept in the
repository) stands in, and a note says so.
"""

import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

from zuvozod import Network, NodeType
from zuvozod import learning

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from test_structure_learning import load_network, sample, to_dataset  # noqa: E402
from timing import best_of

PEER = os.environ.get("TOLVA_PEER_PYTHON", "/work/peers/venv/bin/python")
RECORDS = 5000
CLASS_NODES = {"alarm": ["HYPOVOLEMIA", "LVFAILURE", "INTUBATION"], "child": ["Disease", "LungParench", "Sick"]}


def network_file(work):
    if os.path.exists(PEER):
        target = work / "alarm.json"
        subprocess.run([PEER, str(ROOT / "tests" / "python" / "peer" / "export_example_network.py"), "alarm",
                        str(target)], check=True)
        return "alarm", target
    print("note: no peer Python; child stands in for alarm")
    return "child", ROOT / "tests" / "python" / "data" / "child.json"


def build(nodes):
    net = Network()
    for node in nodes:
        net.add_node(NodeType.CPT, node["id"])
        while net.get_outcome_count(node["id"]) < len(node["states"]):
            net.add_outcome(node["id"], f"x{net.get_outcome_count(node['id'])}")
        for k, state in enumerate(node["states"]):
            net.set_outcome_id(node["id"], k, state)
    for node in nodes:
        for parent in node["parents"]:
            net.add_arc(parent, node["id"])
        net.set_node_definition(node["id"], node["table"])
    return net


def validation():
    with tempfile.TemporaryDirectory() as work:
        name, path = network_file(pathlib.Path(work))
        nodes = load_network(path)
    net = build(nodes)
    ids = [n["id"] for n in nodes]
    codes = sample(nodes, RECORDS, 1)
    ds = to_dataset(ids, [n["states"] for n in nodes], codes)
    matches = ds.match_network(net)
    validator = learning.Validator(net, ds, matches)
    classes = CLASS_NODES[name]
    for c in classes:
        validator.add_class_node(c)

    # One update per record's evidence (the class nodes as targets), less the time of entering it.
    copy = Network(net)
    for c in classes:
        copy.set_target(c, True)
    others = [(v, node_id) for v, node_id in enumerate(ids) if node_id not in classes]
    rows = 500

    def enter(update):
        for r in range(rows):
            copy.clear_all_evidence()
            for v, node_id in others:
                copy.set_evidence(node_id, int(codes[v][r]))
            if update:
                copy.update_beliefs()

    update = (best_of(lambda: enter(True), 5) - best_of(lambda: enter(False), 5)) / rows
    test = best_of(validator.test, 3) / RECORDS
    em = learning.EM()
    fold = best_of(lambda: validator.k_fold(em, 10, 1), 1) / RECORDS
    print(f"{name}, {RECORDS} records, class nodes {', '.join(classes)}")
    print(f"  update_beliefs (one record)   {update * 1e6:9.1f} us")
    print(f"  Validator.test per record     {test * 1e6:9.1f} us   ratio {test / update:5.2f}")
    print(f"  k_fold(em, 10) per record     {fold * 1e6:9.1f} us   ratio {fold / update:5.2f}")


def learners():
    rng = np.random.default_rng(3)
    variables, records = 20, 50000
    states = [3] + [int(s) for s in rng.integers(2, 5, size=variables - 1)]
    klass = rng.integers(0, 3, size=records)
    codes = [klass]
    for f in range(1, variables):
        r = states[f]
        mix = rng.dirichlet(np.ones(r), size=3)
        cumulative = np.cumsum(mix[klass], axis=1)
        column = np.minimum((rng.random(records)[:, None] >= cumulative).sum(axis=1), r - 1)
        if f > 1:
            parent = codes[int(rng.integers(1, f))]
            column = np.where(rng.random(records) < 0.5, parent % r, column)
        codes.append(column)
    ids = ["Class"] + [f"F{i}" for i in range(1, variables)]
    ds = to_dataset(ids, [[f"s{k}" for k in range(r)] for r in states], np.array(codes))
    tan = learning.TAN()
    tan.set_class_variable_id("Class")
    tan.set_rand_seed(1)
    nb = learning.NaiveBayes()
    nb.set_class_variable_id("Class")
    print(f"{variables} variables, {records} records")
    print(f"  TAN.learn         {best_of(lambda: tan.learn(ds)):8.3f} s per learn")
    print(f"  NaiveBayes.learn  {best_of(lambda: nb.learn(ds)):8.3f} s per learn")


if __name__ == "__main__":
    validation()
    learners()
