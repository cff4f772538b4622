"""Influence diagrams and sensitivity analysis: figures, not a test.

1. Policy evaluation of generated influence diagrams with 2 to 5 decisions (an observation between
   each pair): the scenarios enumerated, the time per scenario, the time of one exact update of the
   transformed network (decisions and utilities made chance nodes), the time of the best-policy
   search for the first decision (checked against policy evaluation's best), and, when pyAgrum is importable,
   its ShaferShenoyLIMIDInference on the same diagram once both maximum expected utilities agree.
2. calc_sensitivity on alarm and hepar2 (from pgmpy's example networks, when pgmpy is importable or
   the .bif.gz paths are given) with evidence on three nodes and one target, against one exact update.

Run with a Python that sees the module, e.g. from the checkout:
    .venv/bin/python bench/decisions_bench.py [alarm.bif.gz hepar2.bif.gz]
Peers are optional; without them their columns are skipped with a note.
"""

import gzip
import itertools
import os
import random
import re
import sys
import time

from zuvozod import InfluenceDiagramAlgorithmType, Network, NodeType
from timing import best_of

try:
    import pyagrum as gum
except ImportError:
    gum = None


def make_diagram(k, seed):
    rng = random.Random(seed)
    nodes, order = {}, []

    def add(name, kind, states, parents):
        rows = 1
        for p in parents:
            rows *= nodes[p]["states"]
        if kind == "utility":
            table = [float(rng.randint(-50, 100)) for _ in range(rows)]
        elif kind == "chance":
            table = []
            for _ in range(rows):
                w = [rng.uniform(0.05, 1.0) for _ in range(states)]
                table += [x / sum(w) for x in w]
        else:
            table = []
        nodes[name] = {"kind": kind, "states": states, "parents": parents, "table": table}
        order.append(name)

    add("H", "chance", 3, [])
    previous = []
    for i in range(1, k + 1):
        add("D%d" % i, "decision", 2, previous)
        add("O%d" % i, "chance", 2, ["D%d" % i, "H"])
        add("U%d" % i, "utility", 1, ["D%d" % i, "H"])
        previous = ["O%d" % i]
    return nodes, order


def build(nodes, order, transformed=False):
    net = Network()
    kinds = {"chance": NodeType.CPT, "decision": NodeType.DECISION, "utility": NodeType.UTILITY}
    for name in order:
        node = nodes[name]
        kind = NodeType.CPT if transformed else kinds[node["kind"]]
        net.add_node(kind, name)
        for s in range(2, node["states"]):
            net.add_outcome(name, "s%d" % s)
        for p in node["parents"]:
            net.add_arc(p, name)
        if node["kind"] == "chance" or (node["kind"] == "utility" and not transformed):
            net.set_node_definition(name, node["table"])
    return net


def peer_meu(nodes, order):
    d = gum.InfluenceDiagram()
    add = {"chance": d.addChanceNode, "decision": d.addDecisionNode, "utility": d.addUtilityNode}
    for name in order:
        add[nodes[name]["kind"]](gum.LabelizedVariable(name, name, nodes[name]["states"]))
    for name in order:
        for p in nodes[name]["parents"]:
            d.addArc(p, name)
    for name in order:
        node = nodes[name]
        if node["kind"] == "decision":
            continue
        sizes = [nodes[p]["states"] for p in node["parents"]] + [node["states"]]
        tensor = d.cpt(name) if node["kind"] == "chance" else d.utility(name)
        for i, coords in enumerate(itertools.product(*[range(s) for s in sizes])):
            inst = dict(zip(node["parents"], coords))
            inst[name] = coords[-1]
            tensor[inst] = node["table"][i]
    decisions = [n for n in order if nodes[n]["kind"] == "decision"]
    start = time.perf_counter()
    ie = gum.ShaferShenoyLIMIDInference(d)
    ie.addNoForgettingAssumption(decisions)
    ie.makeInference()
    return ie.MEU()["mean"], time.perf_counter() - start


def policy_evaluation():
    print("policy evaluation: decisions, scenarios, ms per solution, us per scenario, "
          "us per exact update of the transformed network, scenario/update, best-policy ms, peer ms, ours/peer")
    if gum is None:
        print("  (pyAgrum not importable: peer columns skipped)")
    for k in range(2, 6):
        nodes, order = make_diagram(k, 7 + k)
        net = build(nodes, order)
        solve = best_of(net.update_beliefs, 3)
        scenario = set()
        for name in order:
            scenario.update(net.get_value_indexing_parent_ids(name))
        count = 1
        for name in scenario:
            count *= nodes[name]["states"]
        bn = build(nodes, order, transformed=True)
        update = best_of(bn.update_beliefs, 20)
        values = net.get_node_value("D1")
        ours = max(values)
        search = build(nodes, order)
        search.set_influence_diagram_algorithm(InfluenceDiagramAlgorithmType.FIND_BEST_POLICY)
        best = best_of(search.update_beliefs, 3)
        line = "  %d  %6d  %9.2f  %8.1f  %8.1f  %5.2f  %9.2f" % (
            k, count, solve * 1e3, solve / count * 1e6, update * 1e6, solve / count / update, best * 1e3)
        if values[search.get_node_value("D1").index(1.0)] < ours - 1e-9 * max(1.0, abs(ours)):
            line += "  best policy chose a worse alternative"
        if gum is not None:
            meu, peer = peer_meu(nodes, order)
            if abs(meu - ours) > 1e-9 * max(1.0, abs(meu)):
                line += "  MEU differs: ours %.12g, peer %.12g" % (ours, meu)
            else:
                line += "  %9.2f  %6.2f" % (peer * 1e3, solve / peer)
        print(line)


def read_bif(path):
    """The variables, parents and tables of a BIF file (tables in our row order)."""
    text = (gzip.open if path.endswith(".gz") else open)(path, "rt").read()
    states, parents, tables = {}, {}, {}
    order = []
    for m in re.finditer(r"variable\s+(\S+)\s*\{[^}]*?\{\s*([^}]*)\}", text):
        order.append(m.group(1))
        states[m.group(1)] = [s.strip() for s in m.group(2).split(",")]
    for m in re.finditer(r"probability\s*\(\s*([^|)]+?)\s*(?:\|\s*([^)]*))?\)\s*\{(.*?)\}", text, re.S):
        child = m.group(1).strip()
        ps = [p.strip() for p in m.group(2).split(",")] if m.group(2) else []
        parents[child] = ps
        body = m.group(3)
        table = {}
        rows = re.findall(r"\(([^)]*)\)\s*([^;]*);", body)
        if rows:
            for key, values in rows:
                table[tuple(s.strip() for s in key.split(","))] = [float(v) for v in values.replace(",", " ").split()]
            flat = []
            for key in itertools.product(*[states[p] for p in ps]):
                flat += table[key]
        else:
            flat = [float(v) for v in re.search(r"table\s+([^;]*);", body).group(1).replace(",", " ").split()]
        tables[child] = flat
    return order, states, parents, tables


def load_bif(path):
    order, states, parents, tables = read_bif(path)
    net = Network()
    for name in order:
        net.add_node(NodeType.CPT, name)
        for s in range(2, len(states[name])):
            net.add_outcome(name, "s%d" % s)
    for name in order:
        for p in parents[name]:
            net.add_arc(p, name)
    for name in order:
        net.set_node_definition(name, tables[name])
    return net, order


def sensitivity(paths):
    print("calc_sensitivity with evidence on three nodes and one target: ms, ms per exact update, "
          "ratio, aim (target outcomes + 1)")
    if not paths:
        try:
            import pgmpy

            base = os.path.join(os.path.dirname(pgmpy.__file__), "utils", "example_models")
            paths = [os.path.join(base, n + ".bif.gz") for n in ("alarm", "hepar2")]
        except ImportError:
            print("  (no network files and pgmpy not importable: skipped)")
            return
    for path in paths:
        for placement in ("random", "leaves"):
            net, order = load_bif(path)
            rng = random.Random(3)
            if placement == "leaves":
                # Evidence on leaves and a root as target: the relevant part is most of the network.
                leaves = [n for n in order if not net.get_child_ids(n)]
                roots = [n for n in order if not net.get_parent_ids(n)]
                observed = rng.sample(leaves, 3) + [rng.choice(roots)]
            else:
                observed = rng.sample(order, 4)
            for name in observed[:3]:
                net.set_evidence(name, 0)
            target = observed[3]
            net.set_target(target, True)
            update = best_of(net.update_beliefs, 10)
            calc = best_of(net.calc_sensitivity, 3)
            outcomes = net.get_outcome_count(target)
            print("  %-8s %-7s %8.2f  %8.3f  %6.1f  %d" % (os.path.basename(path).split(".")[0], placement, calc * 1e3,
                                                         update * 1e3, calc / update, outcomes + 1))


if __name__ == "__main__":
    policy_evaluation()
    sensitivity(sys.argv[1:])
