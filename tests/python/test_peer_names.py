"""Which names in the Hugin files we write the peers cannot read: pyAgrum refuses a node named net,
node, potential or data (its own words) and any node whose id is not ASCII, and drops the letters past
ASCII from outcome ids; pgmpy refuses a file with an id or an outcome id that is not ASCII. Both read
every one of them from XMLBIF. The README lists them; this test holds the list to the peers (it needs
the peer environment, TOLVA_PEER_PYTHON). Every file reads back with us, whatever the peers make of it.
"""

import json
import os
import pathlib
import subprocess
import textwrap

import pytest

from zuvozod import Network, NodeType

PEER_PYTHON = pathlib.Path(os.environ.get("TOLVA_PEER_PYTHON", "/work/peers/venv/bin/python"))

# Reads each file given and prints, per file, what the peer read: the node names, and the outcome
# names of the node C, or the error.
PEER_READER = textwrap.dedent(
    """
    import contextlib, io, json, logging, shutil, sys, warnings
    warnings.filterwarnings("ignore")
    logging.disable(logging.CRITICAL)
    peer, paths = sys.argv[1], sys.argv[2:]
    result = {}
    for path in paths:
        try:
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                if peer == "agrum":
                    import pyagrum as gum
                    if path.endswith(".bif"):
                        shutil.copy(path, path + "xml")
                        path += "xml"
                    bn = gum.loadBN(path)
                    names = sorted(bn.variable(n).name() for n in bn.nodes())
                    child = [bn.variable(n) for n in bn.nodes() if bn.children(n) == set()][0]
                    states = list(child.labels())
                else:
                    from pgmpy.readwrite import NETReader, XMLBIFReader
                    model = (NETReader(path) if path.endswith(".net") else XMLBIFReader(path)).get_model()
                    names = sorted(model.nodes())
                    child = [n for n in model.nodes() if not list(model.successors(n))][0]
                    states = [str(s) for s in model.get_cpds(child).state_names[child]]
            result[path.removesuffix("xml")] = {"nodes": names, "states": states}
        except Exception as error:
            result[path.removesuffix("xml")] = {"error": type(error).__name__}
    print(json.dumps(result))
    """
)

NON_ASCII = ["café", "é", "日本"]
# (node id of the parent P's child, outcome id of that child): the child is named by the row.
ROWS = [(word, "State0") for word in ["net", "node", "potential", "data", "NET", "label", "states", "discrete"]]
ROWS += [(word, "State0") for word in NON_ASCII] + [("C", word) for word in NON_ASCII] + [("C", "State0")]

CANNOT_READ = {
    # pyAgrum's words, and ids past ASCII; outcome ids past ASCII lose those letters.
    "agrum": {("net", "State0"), ("node", "State0"), ("potential", "State0"), ("data", "State0"),
              *[(word, "State0") for word in NON_ASCII]},
    "pgmpy": {*[(word, "State0") for word in NON_ASCII], *[("C", word) for word in NON_ASCII]},
}
LOSES_LETTERS = {"agrum": {("C", word) for word in NON_ASCII}, "pgmpy": set()}


def written(folder, child, outcome, extension):
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.CPT, child)
    net.add_arc("P", child)
    net.set_outcome_id(child, 0, outcome)
    net.set_node_definition(child, [0.125, 0.875, 0.25, 0.75])
    path = pathlib.Path(folder) / f"{len(list(pathlib.Path(folder).iterdir()))}.{extension}"
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    assert again.get_all_node_ids() == ["P", child] and again.get_outcome_ids(child)[0] == outcome
    return str(path)


@pytest.mark.parametrize("peer", ["agrum", "pgmpy"])
def test_the_names_each_peer_cannot_read_are_the_documented_ones(peer, tmp_path):
    if not PEER_PYTHON.exists():
        pytest.skip("peer environment not installed (TOLVA_PEER_PYTHON)")
    files = {(extension, row): written(tmp_path, *row, extension) for extension in ("net", "bif") for row in ROWS}
    run = subprocess.run([str(PEER_PYTHON), "-c", PEER_READER, peer, *files.values()], capture_output=True,
                         text=True, timeout=600, check=True)
    reads = json.loads(run.stdout)
    refused, lost = set(), set()
    for (extension, row), path in files.items():
        read = reads[path]
        if "error" in read:
            refused.add((extension, row))
            continue
        assert read["nodes"] == sorted(["P", row[0]]), (peer, extension, row, read)
        if read["states"] != [row[1], "State1"]:
            lost.add((extension, row))
    assert refused == {("net", row) for row in CANNOT_READ[peer]}
    assert lost == {("net", row) for row in LOSES_LETTERS[peer]}
