"""Records how the peer libraries read the files our writers write, for the tests to check without them.

Run with the project's environment (zuvozod importable) and the peer environment's interpreter:
    .venv/bin/python tests/python/peer/peers_read_ours.py /work/peers/venv/bin/python

It writes alarm (read from pgmpy's XMLBIF under data/formats) with our writers as .bif, .net and .dsc,
has pgmpy, pyAgrum and bnlearn-port read each file, and stores in data/formats/peers_read_ours.json.gz
the SHA-256 of every file and the tables each peer read (per node its parents in the file's order, its
states and its values with its own states fastest). The tests write the same files again: while they
hash alike, the recorded reads are the peers' reads of what we write today.
"""

import gzip
import hashlib
import json
import pathlib
import subprocess
import sys
import tempfile
import textwrap

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "data" / "formats"
RECORD = DATA / "peers_read_ours.json.gz"

# (extension, peer) pairs; pyAgrum reads .net in single precision.
PAIRS = [("bif", "pgmpy-bif"), ("bif", "agrum"), ("net", "pgmpy-net"), ("net", "agrum"), ("net", "bnlearn"),
         ("dsc", "bnlearn")]

PEER_READER = textwrap.dedent(
    """
    import json, shutil, sys
    import numpy as np
    kind, path = sys.argv[1], sys.argv[2]
    tables = {}
    if kind in ("pgmpy-bif", "pgmpy-net"):
        from pgmpy.readwrite import NETReader, XMLBIFReader
        model = (XMLBIFReader(path) if kind == "pgmpy-bif" else NETReader(path)).get_model()
        for node in model.nodes():
            cpd = model.get_cpds(node)
            tables[node] = {"parents": list(cpd.variables[1:]),
                            "states": [str(s) for s in cpd.state_names[node]],
                            "values": np.moveaxis(np.asarray(cpd.values, float), 0, -1).ravel().tolist()}
    elif kind.startswith("agrum"):
        import pyagrum as gum
        if path.endswith(".bif"):
            shutil.copy(path, path + "xml")
            path += "xml"
        bn = gum.loadBN(path)
        for node in bn.nodes():
            var = bn.variable(node)
            axes = list(reversed(bn.cpt(node).names))
            values = np.moveaxis(np.asarray(bn.cpt(node).toarray(), float), axes.index(var.name()), -1)
            tables[var.name()] = {"parents": [a for a in axes if a != var.name()], "states": list(var.labels()),
                                  "values": values.ravel().tolist()}
    else:
        import pybnlearn
        fitted = pybnlearn.read_dsc(path) if path.endswith(".dsc") else pybnlearn.read_net(path)
        for name in fitted.nodes:
            node = fitted[name]
            tables[name] = {"parents": list(node.parents), "states": list(node.levels[0]),
                            "values": np.moveaxis(np.asarray(node.probabilities, float), 0, -1).ravel().tolist()}
    print(json.dumps(tables))
    """
)


def write_ours(folder):
    """Alarm written by our writers into folder; {extension: path}."""
    from zuvozod import Network

    source = pathlib.Path(folder) / "alarm.bif"
    source.write_bytes(gzip.open(DATA / "alarm.pgmpy.bif.gz").read())
    net = Network()
    net.read_file(str(source))
    paths = {}
    for extension in sorted({extension for extension, _ in PAIRS}):
        path = pathlib.Path(folder) / f"ours.{extension}"
        net.write_file(str(path))
        paths[extension] = path
    return paths


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def peer_read(peer_python, peer, path):
    result = subprocess.run([str(peer_python), "-c", PEER_READER, peer, str(path)], capture_output=True, text=True,
                            timeout=600, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{peer} could not read {path}:\n{result.stderr}")
    return json.loads(result.stdout)


def main(peer_python):
    with tempfile.TemporaryDirectory() as folder:
        paths = write_ours(folder)
        record = {"files": {extension: digest(path) for extension, path in paths.items()},
                  "reads": {f"{extension}/{peer}": peer_read(peer_python, peer, paths[extension])
                            for extension, peer in PAIRS}}
    with open(RECORD, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as out:
        out.write(json.dumps(record, sort_keys=True).encode())
    print(f"wrote {RECORD}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: peers_read_ours.py PEER_PYTHON")
    main(sys.argv[1])
