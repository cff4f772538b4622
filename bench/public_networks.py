"""The public networks that pgmpy ships, written as Hugin NET files that both this engine and pyAgrum
read, with evidence drawn from a forward sample of each network. Used by jointree_networks_peer.py;
run alone it writes the files into a folder:

    /work/peers/venv/bin/python bench/public_networks.py /tmp/networks [--observed N] [--seed S] [name ...]

--observed is the share of each network's nodes observed (default 0.05), or a count of them from 1
up; --seed seeds the draw of the sample and of the observed nodes (default 2026).

It needs pgmpy and pyagrum (the peer environment, not a dependency of this project). The files are
written, never committed: diabetes alone is 6 MB.
"""

import json
import pathlib
import random
import re
import sys

LARGE = ["andes", "pigs", "pathfinder", "mildew", "barley", "diabetes", "munin1"]
CLASSIC = ["asia", "sachs", "child", "insurance", "water", "alarm", "hailfinder", "hepar2", "win95pts"]


def identifier(text, taken):
    """An identifier of this engine (a letter, then letters, digits and underscores) made of text."""
    name = re.sub(r"[^A-Za-z0-9_]", "_", str(text))
    if not name or not name[0].isalpha():
        name = "s" + name
    base, k = name, 1
    while name in taken:
        k += 1
        name = f"{base}_{k}"
    taken.add(name)
    return name


def peer_network(name):
    """pgmpy's network as a pyAgrum BayesNet, with identifiers for names, and its nodes in topological
    order as (name, outcome count, parent names)."""
    import pyagrum as gum
    from pgmpy.utils import get_example_model

    model = get_example_model(name)
    bn = gum.BayesNet(name)
    names, taken = {}, set()
    order, placed = [], set()
    while len(order) < len(model.nodes()):
        for v in sorted(model.nodes()):
            cpd = model.get_cpds(v)
            if v not in placed and all(p in placed for p in cpd.variables[1:]):
                placed.add(v)
                order.append(v)
    for v in order:
        names[v] = identifier(v, taken)
        states = model.get_cpds(v).state_names[v]
        labels = set()
        bn.add(gum.LabelizedVariable(names[v], names[v], [identifier(s, labels) for s in states]))
    for v in order:
        for p in model.get_cpds(v).variables[1:]:
            bn.addArc(names[p], names[v])
    for v in order:
        cpd = model.get_cpds(v)
        parents = cpd.variables[1:]
        values = cpd.get_values()  # rows: own states; columns: parent configurations, last parent fastest
        table = bn.cpt(names[v])
        cards = [len(cpd.state_names[p]) for p in parents]
        for column in range(values.shape[1]):
            config, rest = {}, column
            for p, card in zip(reversed(parents), reversed(cards)):
                config[names[p]] = rest % card
                rest //= card
            table[config] = [float(x) for x in values[:, column]]
    nodes = [(names[v], len(model.get_cpds(v).state_names[v]), [names[p] for p in model.get_cpds(v).variables[1:]])
             for v in order]
    return bn, nodes


def forward_sample(bn, nodes, rng):
    state = {}
    for name, outcomes, parents in nodes:
        row = bn.cpt(name)[{p: state[p] for p in parents}]
        u, s = rng.random(), 0
        while s < outcomes - 1 and u >= row[s]:
            u -= row[s]
            s += 1
        while row[s] == 0.0 and s > 0:
            s -= 1
        state[name] = s
    return state


def evidence_file(name, observed=0.05, seed=2026):
    """The file name of a network's evidence: NAME.evidence.json for the default draw (5% of the nodes,
    seed 2026), else with the share or count and the seed in it."""
    if observed == 0.05 and seed == 2026:
        return f"{name}.evidence.json"
    return f"{name}.evidence-{observed:g}-{seed}.json"


def write(folder, names=None, observed=0.05, seed=2026):
    """Writes NAME.net and its evidence (node -> outcome index, observed at a forward sample; file name
    from evidence_file) for each network; observed is a share of the nodes below 1 (at least one node),
    else a count. Returns {name: (net, evidence)}."""
    import pyagrum as gum

    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    files = {}
    for name in names or LARGE + CLASSIC:
        bn, nodes = peer_network(name)
        net = folder / f"{name}.net"
        gum.saveBN(bn, str(net))
        rng = random.Random(f"{seed}:{name}")
        sample = forward_sample(bn, nodes, rng)
        count = min(len(nodes), int(observed)) if observed >= 1 else max(1, round(observed * len(nodes)))
        chosen = rng.sample([n for n, _, _ in nodes], count)
        evidence = {n: sample[n] for n in sorted(chosen)}
        (folder / evidence_file(name, observed, seed)).write_text(json.dumps(evidence))
        files[name] = (net, evidence)
    return files


def read(folder, names, observed=0.05, seed=2026):
    """{name: (net path, evidence)} from folder, writing the networks whose evidence is missing."""
    folder = pathlib.Path(folder)
    missing = [n for n in names if not (folder / evidence_file(n, observed, seed)).exists()]
    if missing:
        write(folder, missing, observed, seed)
    return {n: (folder / f"{n}.net", json.loads((folder / evidence_file(n, observed, seed)).read_text()))
            for n in names}


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--observed", type=float, default=0.05, help="share of the nodes observed, or a count")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the evidence draw")
    parser.add_argument("names", nargs="*")
    args = parser.parse_intermixed_args()
    for name, (path, evidence) in write(args.folder, args.names or None, args.observed, args.seed).items():
        print(f"{name:12} {path}  {len(evidence)} observed")
