"""Writes the files of the foreign-format tests with the peer libraries, from pgmpy's shipped networks.

Run with the peer environment (pgmpy, pyAgrum, bnlearn-port, numpy); rerunnable, it rewrites every file:
    /work/peers/venv/bin/python tests/python/peer/make_format_files.py

Writes into tests/python/data/formats/ (each file gzip-compressed, without time stamps, so an unchanged
peer gives byte-identical output):
- <net>.pgmpy.bif: XMLBIF by pgmpy's XMLBIFWriter (asia, alarm, hailfinder, win95pts, munin1, child,
  water).
- <file>.json: the tables each file holds, as its writer reads them back (pgmpy's own model for its
  XMLBIF; bnlearn-port's model printed as its writers print it).
- <net>.agrum.bif: pyAgrum's .bifxml of the same network (pyAgrum loads pgmpy's XMLBIF; its classic BIF
  parser refuses some shipped files, and it refuses child's XMLBIF, whose state names it maps to equal
  labels), <net>.agrum.net: pyAgrum's Hugin NET.
- <net>.pgmpy.net: Hugin NET by pgmpy's NETWriter (the smaller networks; its writer is slow on the
  large ones).
- <net>.bnlearn.dsc and <net>.bnlearn.net: MSBN DSC and Hugin NET by bnlearn-port from the shipped
  classic BIF (asia, alarm, water, munin1, child, pathfinder).
- posteriors.json: pyAgrum LazyPropagation posteriors of every node under two fixed sets of evidence on
  alarm, hailfinder and win95pts, for each file computed on pyAgrum's network holding that file's numbers
  with every row divided by its sum (Hugin readers normalise on input, and inference reads every row
  so).
- classic_asia.bif: pgmpy's shipped classic text BIF of asia, which the XMLBIF reader must refuse.
- spaced.agrum.net and its tables: pyAgrum's Hugin NET of a small network whose names hold blanks
  ("Rain today", "Wet grass"), which pyAgrum writes unquoted: node Rain today { ... } and
  potential ( Wet grass | Rain today   Sprinkler   ). The committed copy was written by hand in that
  form; this script writes pyAgrum's own.

- names.agrum.net, names.pgmpy.net, names.agrum.bif and names.pgmpy.bif, with their tables: a network
  whose names are what other tools allow and the formats of ours do not ("Rain today" beside
  "Rain_today", "Wet grass 2", "node 3 x", "a-b", "3 dogs", "x.y", "potential"), written by each peer
  as it writes them (the NET files hold them bare). `make_format_files.py names` writes these alone.

Tables: one entry per node with its parents (in the order the file lists them), its states and its
values flattened with the parents in that order and the node's own states fastest.
"""

import gzip
import io
import json
import pathlib
import random
import shutil
import sys
import tempfile

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent / "data" / "formats"

XMLBIF_NETS = ["asia", "alarm", "hailfinder", "win95pts", "munin1", "child", "water"]
PGMPY_NET_NETS = ["asia", "alarm", "hailfinder", "win95pts", "child", "water"]
BNLEARN_NETS = ["asia", "alarm", "water", "munin1", "child", "pathfinder"]
POSTERIOR_NETS = ["alarm", "hailfinder", "win95pts"]


def shipped(name):
    import pgmpy

    return pathlib.Path(pgmpy.__file__).parent / "utils" / "example_models" / f"{name}.bif.gz"


def save_gz(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, mtime=0) as f:
        f.write(data)
    path.write_bytes(buffer.getvalue())


def pgmpy_tables(model):
    tables = {}
    for node in model.nodes():
        cpd = model.get_cpds(node)
        parents = list(cpd.variables[1:])
        values = np.moveaxis(np.asarray(cpd.values, dtype=float), 0, -1).ravel()
        tables[node] = {"parents": parents, "states": [str(s) for s in cpd.state_names[node]],
                        "values": values.tolist()}
    return tables


def agrum_tables(bn):
    tables = {}
    for node in bn.nodes():
        var = bn.variable(node)
        cpt = bn.cpt(node)
        axes = list(reversed(cpt.names))  # toarray's axes run over the names in reverse
        # The parents in the order pyAgrum writes them (the order of the table's variables).
        parents = [n for n in cpt.names if n != var.name()]
        values = np.transpose(np.asarray(cpt.toarray(), dtype=float), [axes.index(n) for n in parents + [var.name()]])
        tables[var.name()] = {"parents": parents, "states": list(var.labels()), "values": values.ravel().tolist()}
    return tables


def bnlearn_tables(fitted):
    """bnlearn-port's tables as its writers print them ("%.10g"); its readers normalise every row, so
    reading a file back would not give the file's numbers."""
    tables = {}
    for name in fitted.nodes:
        node = fitted[name]
        values = np.moveaxis(np.asarray(node.probabilities, dtype=float), 0, -1).ravel()
        tables[name] = {"parents": list(node.parents), "states": list(node.levels[0]),
                        "values": [float("%.10g" % v) for v in values]}
    return tables


def write_pgmpy_net(work, name, model):
    from pgmpy.readwrite import NETReader, NETWriter

    net = work / f"{name}.pgmpy.net"
    NETWriter(model).write_net(str(net))
    if "..." in net.read_text():
        # pgmpy prints large tables through numpy, which elides them: a file no reader can use.
        print("pgmpy's NET of", name, "elides numbers; left out")
        return
    save_gz(OUT / f"{name}.pgmpy.net.gz", net.read_bytes())
    # pgmpy writes fewer digits than its model holds: the file's numbers are what it reads back.
    save_gz(OUT / f"{name}.pgmpy.net.json.gz", json.dumps(pgmpy_tables(NETReader(str(net)).get_model())))


def write_xmlbif_and_agrum(work):
    import pyagrum as gum
    from pgmpy.readwrite import BIFReader, XMLBIFWriter

    for name in XMLBIF_NETS:
        classic = work / f"{name}.bif"
        classic.write_bytes(gzip.open(shipped(name)).read())
        model = BIFReader(str(classic)).get_model()
        xml = work / f"{name}.pgmpy.bif"
        XMLBIFWriter(model).write_xmlbif(str(xml))
        save_gz(OUT / f"{name}.pgmpy.bif.gz", xml.read_bytes())
        save_gz(OUT / f"{name}.pgmpy.bif.json.gz", json.dumps(pgmpy_tables(model)))
        if name in PGMPY_NET_NETS:
            write_pgmpy_net(work, name, model)
        copy = work / f"{name}.bifxml"
        shutil.copy(xml, copy)
        try:
            bn = gum.loadBN(str(copy))
        except gum.GumException as error:
            # pyAgrum turns some state names into equal labels and refuses the network.
            print("pyAgrum cannot load", name, ":", error)
            continue
        bifxml, net = work / f"{name}.agrum.bifxml", work / f"{name}.agrum.net"
        gum.saveBN(bn, str(bifxml))
        gum.saveBN(bn, str(net))
        save_gz(OUT / f"{name}.agrum.bif.gz", bifxml.read_bytes())
        save_gz(OUT / f"{name}.agrum.net.gz", net.read_bytes())
        # pyAgrum writes its .bifxml with six digits, so the file's numbers are what it reads back; its
        # NET holds every digit of its tables, but its NET reader parses single-precision numbers.
        save_gz(OUT / f"{name}.agrum.bif.json.gz", json.dumps(agrum_tables(gum.loadBN(str(bifxml)))))
        save_gz(OUT / f"{name}.agrum.net.json.gz", json.dumps(agrum_tables(bn)))
        print("written", name)


def write_bnlearn(work):
    import pybnlearn

    for name in BNLEARN_NETS:
        classic = work / f"{name}.bif"
        classic.write_bytes(gzip.open(shipped(name)).read())
        fitted = pybnlearn.read_bif(str(classic))
        dsc, net = work / f"{name}.bnlearn.dsc", work / f"{name}.bnlearn.net"
        pybnlearn.write_dsc(str(dsc), fitted)
        pybnlearn.write_net(str(net), fitted)
        save_gz(OUT / f"{name}.bnlearn.dsc.gz", dsc.read_bytes())
        save_gz(OUT / f"{name}.bnlearn.net.gz", net.read_bytes())
        tables = json.dumps(bnlearn_tables(fitted))
        save_gz(OUT / f"{name}.bnlearn.dsc.json.gz", tables)
        save_gz(OUT / f"{name}.bnlearn.net.json.gz", tables)
        print("written", name, "(bnlearn)")


POSTERIOR_FILES = {
    "alarm": ["alarm.pgmpy.bif", "alarm.agrum.bif", "alarm.agrum.net", "alarm.pgmpy.net", "alarm.bnlearn.dsc",
              "alarm.bnlearn.net"],
    "hailfinder": ["hailfinder.pgmpy.bif", "hailfinder.agrum.bif", "hailfinder.agrum.net"],
    "win95pts": ["win95pts.pgmpy.bif", "win95pts.agrum.bif", "win95pts.agrum.net", "win95pts.pgmpy.net"],
}


def network_with_tables(gum, structure, tables):
    """pyAgrum's network of the given structure holding the tables a file holds, every row divided by
    its sum: pyAgrum's NET reader keeps single precision only."""
    bn = gum.BayesNet(structure)
    for name, table in tables.items():
        cpt = bn.cpt(name)
        k = len(table["states"])
        values = np.asarray(table["values"], dtype=float).reshape(-1, k)
        sums = values.sum(axis=1, keepdims=True)
        values = np.where(sums == 0, 1.0 / k, values / np.where(sums == 0, 1, sums))
        shape = [len(tables[p]["states"]) for p in table["parents"]] + [k]
        order = table["parents"] + [name]
        axes = list(reversed(cpt.names))
        array = np.transpose(values.reshape(shape), [order.index(a) for a in axes])
        cpt.fillWith(array.ravel().tolist())
        assert np.allclose(cpt.toarray(), array, rtol=0, atol=0)
    return bn


def write_posteriors(work):
    """For each file, pyAgrum's posteriors on a network holding that file's numbers, rows divided by
    their sums: pyAgrum would read the six-digit rows of XMLBIF at their raw scale."""
    import pyagrum as gum

    rng = random.Random(2121)
    cases = []
    for name, files in POSTERIOR_FILES.items():
        copy = work / f"{name}.bifxml"
        shutil.copy(work / f"{name}.pgmpy.bif", copy)
        bn = gum.loadBN(str(copy))
        names = sorted(bn.names())
        scenarios = []
        for count in (2, 5):
            # Evidence drawn until it has positive probability.
            while True:
                evidence = {}
                for node in rng.sample(names, count):
                    labels = bn.variable(node).labels()
                    evidence[node] = labels[rng.randrange(len(labels))]
                ie = gum.LazyPropagation(bn)
                ie.setEvidence(evidence)
                try:
                    ie.makeInference()
                    probability = ie.evidenceProbability()
                except gum.GumException:
                    continue
                if probability > 1e-12:
                    break
            scenarios.append(evidence)
        for file in files:
            tables = json.loads(gzip.open(OUT / f"{file}.json.gz").read())
            peer = network_with_tables(gum, bn, tables)
            for evidence in scenarios:
                ie = gum.LazyPropagation(peer)
                ie.setEvidence(evidence)
                ie.makeInference()
                posteriors = {n: ie.posterior(n).toarray().tolist() for n in names}
                cases.append({"file": file, "evidence": evidence, "posteriors": posteriors})
    save_gz(OUT / "posteriors.json.gz", json.dumps(cases))


def write_agrum_spaced(work):
    """pyAgrum's NET of a network whose variable names hold blanks."""
    import pyagrum as gum

    bn = gum.BayesNet("spaced")
    rain = bn.add(gum.LabelizedVariable("Rain today", "Rain today", ["yes", "no"]))
    sprinkler = bn.add(gum.LabelizedVariable("Sprinkler", "Sprinkler", ["on", "off"]))
    wet = bn.add(gum.LabelizedVariable("Wet grass", "Wet grass", ["yes", "no"]))
    bn.addArc(rain, wet)
    bn.addArc(sprinkler, wet)
    bn.cpt(rain).fillWith([0.2, 0.8])
    bn.cpt(sprinkler).fillWith([0.4, 0.6])
    bn.cpt(wet)[{"Rain today": "yes", "Sprinkler": "on"}] = [0.99, 0.01]
    bn.cpt(wet)[{"Rain today": "yes", "Sprinkler": "off"}] = [0.8, 0.2]
    bn.cpt(wet)[{"Rain today": "no", "Sprinkler": "on"}] = [0.9, 0.1]
    bn.cpt(wet)[{"Rain today": "no", "Sprinkler": "off"}] = [0.0, 1.0]
    net = work / "spaced.agrum.net"
    gum.saveBN(bn, str(net))
    save_gz(OUT / "spaced.agrum.net.gz", net.read_bytes())
    save_gz(OUT / "spaced.agrum.net.json.gz", json.dumps(agrum_tables(bn)))
    print("written spaced")


# Names other tools take as given: blanks, a leading digit, punctuation, a format keyword, and two names
# that differ only where an identifier cannot.
PEER_NAMES = {
    "Rain today": ["yes", "no"],
    "Rain_today": ["yes", "no"],
    "potential": ["off", "on"],
    "node 3 x": ["a", "b"],
    "x.y": ["lo", "mid", "hi"],
    "a-b": ["yes", "no"],
    "Wet grass 2": ["dry", "wet"],
    "3 dogs": ["few", "many"],
}
PEER_NAME_ARCS = [("Rain today", "Wet grass 2"), ("Rain_today", "Wet grass 2"), ("potential", "node 3 x"),
                  ("node 3 x", "a-b"), ("a-b", "3 dogs"), ("x.y", "3 dogs")]


def peer_name_tables():
    """Each node's parents (in the order of the arcs above), states and values, parents' states slowest:
    eighths and sixteenths, each row its own, so that every number is written and read exactly."""
    tables = {}
    for index, (name, states) in enumerate(PEER_NAMES.items()):
        parents = [a for a, b in PEER_NAME_ARCS if b == name]
        rows = int(np.prod([len(PEER_NAMES[p]) for p in parents]))
        values = []
        for row in range(rows):
            a = (3 * index + row) % 7 + 1
            values += [a / 8, (8 - a) / 8] if len(states) == 2 else [a / 16, (8 - a) / 16, 0.5]
        tables[name] = {"parents": parents, "states": states, "values": values}
    return tables


def write_peer_names(work):
    """pyAgrum's and pgmpy's NET and XMLBIF of a network whose names other tools allow."""
    import pyagrum as gum
    from pgmpy.factors.discrete import TabularCPD
    from pgmpy.models import DiscreteBayesianNetwork
    from pgmpy.readwrite import NETWriter, XMLBIFWriter

    tables = peer_name_tables()
    bn = gum.BayesNet("names")
    for name, states in PEER_NAMES.items():
        bn.add(gum.LabelizedVariable(name, name, states))
    for a, b in PEER_NAME_ARCS:
        bn.addArc(a, b)
    for name, table in tables.items():
        shape = [len(PEER_NAMES[p]) for p in table["parents"]] + [len(table["states"])]
        values = np.asarray(table["values"]).reshape(shape)
        axes = list(reversed(bn.cpt(name).names))
        order = table["parents"] + [name]
        bn.cpt(name).fillWith(np.transpose(values, [order.index(a) for a in axes]).ravel().tolist())
    model = DiscreteBayesianNetwork()
    model.add_nodes_from(PEER_NAMES)
    model.add_edges_from(PEER_NAME_ARCS)
    for name, table in tables.items():
        parents = table["parents"]
        k = len(table["states"])
        columns = np.asarray(table["values"]).reshape(-1, k).T  # pgmpy: one row per own state
        model.add_cpds(TabularCPD(name, k, columns.tolist(), evidence=parents or None,
                                  evidence_card=[len(PEER_NAMES[p]) for p in parents] or None,
                                  state_names={n: PEER_NAMES[n] for n in parents + [name]}))
    model.check_model()
    files = {
        "names.agrum.net": lambda path: gum.saveBN(bn, str(path)),
        "names.agrum.bif": lambda path: (gum.saveBN(bn, str(path) + "xml"), shutil.move(str(path) + "xml", path)),
        "names.pgmpy.net": lambda path: NETWriter(model).write(str(path)),
        "names.pgmpy.bif": lambda path: XMLBIFWriter(model).write(str(path)),
    }
    for file, write in files.items():
        path = work / file
        write(path)
        save_gz(OUT / f"{file}.gz", path.read_bytes())
        save_gz(OUT / f"{file}.json.gz", json.dumps(tables))
        print("written", file)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        if sys.argv[1:] == ["names"]:
            write_peer_names(work)
            return
        write_xmlbif_and_agrum(work)
        write_bnlearn(work)
        write_posteriors(work)
        write_agrum_spaced(work)
        write_peer_names(work)
    save_gz(OUT / "classic_asia.bif.gz", gzip.open(shipped("asia")).read())


if __name__ == "__main__":
    main()
