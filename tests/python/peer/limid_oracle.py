"""Writes limid_meu.json: the maximum expected utility of seeded random influence diagrams (the shape
of random_diagrams.make_diagram without the observed root) as pyAgrum's ShaferShenoyLIMIDInference
computes it under the no-forgetting assumption.

Run with the peer environment: /work/peers/venv/bin/python tests/python/peer/limid_oracle.py
"""

import itertools
import json
import pathlib
import sys

import pyagrum as gum

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from random_diagrams import make_diagram, table_index  # noqa: E402

SEEDS = range(20)


def to_pyagrum(diagram):
    d = gum.InfluenceDiagram()
    nodes = diagram["nodes"]
    for name in diagram["order"]:
        node = nodes[name]
        var = gum.LabelizedVariable(name, name, node["states"])
        {"chance": d.addChanceNode, "decision": d.addDecisionNode, "utility": d.addUtilityNode}[node["kind"]](var)
    for name in diagram["order"]:
        for p in nodes[name]["parents"]:
            d.addArc(p, name)
    for name in diagram["order"]:
        node = nodes[name]
        if node["kind"] == "decision":
            continue
        sizes = [nodes[p]["states"] for p in node["parents"]]
        own = node["states"] if node["kind"] == "chance" else 1
        tensor = d.cpt(name) if node["kind"] == "chance" else d.utility(name)
        for coords in itertools.product(*[range(s) for s in sizes + [own]]):
            inst = {p: c for p, c in zip(node["parents"], coords)}
            inst[name] = coords[-1]
            tensor[inst] = node["table"][table_index(sizes + [own], coords)]
    return d


def main():
    out = []
    for seed in SEEDS:
        diagram = make_diagram(seed, observed_root=False)
        ie = gum.ShaferShenoyLIMIDInference(to_pyagrum(diagram))
        ie.addNoForgettingAssumption(diagram["decisions"])
        ie.makeInference()
        out.append({"seed": seed, "meu": ie.MEU()["mean"]})
    (HERE / "limid_meu.json").write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()
