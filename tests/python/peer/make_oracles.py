"""Generates the oracle files of the inference tests with the peer libraries.

Run with the peer environment (pgmpy, pyAgrum, numpy):
    /work/peers/venv/bin/python tests/python/peer/make_oracles.py

Writes, beside this script:
- asia.json: pgmpy's shipped asia network (states, parents, tables in parent order with the node's own
  outcomes fastest) with pgmpy's exact posteriors and P(e) for xray=yes, smoke=yes.
- lbp_fixed_point.json: random loopy networks with evidence and the posteriors at the fixed point of
  pyAgrum's LoopyBeliefPropagation run to convergence.
"""

import gzip
import json
import pathlib
import tempfile

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent


def asia_oracle():
    import pgmpy
    from pgmpy.inference import VariableElimination
    from pgmpy.readwrite import BIFReader

    path = pathlib.Path(pgmpy.__file__).parent / "utils" / "example_models" / "asia.bif.gz"
    with tempfile.NamedTemporaryFile("w", suffix=".bif", delete=False) as tmp:
        tmp.write(gzip.open(path, "rt").read())
    model = BIFReader(tmp.name).get_model()
    order = list(model.nodes())
    # Parents before children, so the network can be built in list order.
    placed, nodes = set(), []
    while len(nodes) < len(order):
        for v in order:
            cpd = model.get_cpds(v)
            if v not in placed and all(p in placed for p in cpd.variables[1:]):
                placed.add(v)
                nodes.append(v)
    out = {"nodes": []}
    for v in nodes:
        cpd = model.get_cpds(v)
        values = cpd.get_values()  # [own state, parent configuration (last parent fastest)]
        table = [float(values[k, c]) for c in range(values.shape[1]) for k in range(values.shape[0])]
        out["nodes"].append({"id": v, "states": list(cpd.state_names[v]), "parents": list(cpd.variables[1:]), "table": table})
    evidence = {"xray": "yes", "smoke": "yes"}
    infer = VariableElimination(model)
    out["evidence"] = evidence
    out["posteriors"] = {}
    for v in nodes:
        if v in evidence:
            continue
        q = infer.query([v], evidence=evidence, show_progress=False)
        out["posteriors"][v] = [float(q.get_value(**{v: s})) for s in model.get_cpds(v).state_names[v]]
    pe = infer.query(list(evidence), joint=True, show_progress=False)
    out["prob_evidence"] = float(pe.get_value(**evidence))
    return out


def lbp_oracle():
    import pyagrum as gum

    rng = np.random.default_rng(20261214)
    cases = []
    for case in range(6):
        n = 8
        nodes = []
        for i in range(n):
            pool = list(range(i))
            rng.shuffle(pool)
            parents = sorted(pool[: min(i, int(rng.integers(0, 3)))])
            k = int(rng.integers(2, 4))
            rows = int(np.prod([nodes[p]["k"] for p in parents])) if parents else 1
            table = rng.uniform(0.1, 1.0, size=(rows, k))
            table /= table.sum(axis=1, keepdims=True)
            nodes.append({"id": f"n{i}", "k": k, "parents": parents, "table": table.ravel().tolist()})
        bn = gum.BayesNet()
        for node in nodes:
            bn.add(gum.LabelizedVariable(node["id"], node["id"], node["k"]))
        for i, node in enumerate(nodes):
            for p in node["parents"]:
                bn.addArc(nodes[p]["id"], node["id"])
        for node in nodes:
            cpt = bn.cpt(node["id"])
            cards = [nodes[p]["k"] for p in node["parents"]]
            flat = np.array(node["table"]).reshape(cards + [node["k"]] if cards else [node["k"]])
            for idx in np.ndindex(*(cards or [1])):
                assignment = {nodes[p]["id"]: int(s) for p, s in zip(node["parents"], idx)}
                row = flat[idx] if cards else flat
                cpt[assignment] = row.tolist()
        evidence = {nodes[n - 1]["id"]: 0, nodes[n // 2]["id"]: 1}
        ie = gum.LoopyBeliefPropagation(bn)
        ie.setEvidence(evidence)
        ie.setMaxIter(100000)
        ie.setEpsilon(1e-15)
        ie.setMinEpsilonRate(1e-15)
        ie.makeInference()
        posteriors = {node["id"]: ie.posterior(node["id"]).toarray().tolist() for node in nodes}
        cases.append({"nodes": nodes, "evidence": evidence, "posteriors": posteriors})
    return cases


def main():
    (HERE / "asia.json").write_text(json.dumps(asia_oracle(), indent=1) + "\n")
    (HERE / "lbp_fixed_point.json").write_text(json.dumps(lbp_oracle(), indent=1) + "\n")


if __name__ == "__main__":
    main()
