"""Networks in the formats of other tools: XMLBIF (.bif), Hugin (.net) and MSBN (.dsc).

The files under data/formats were written by the peers themselves from pgmpy's shipped networks, with
their tables and pyAgrum's posteriors beside them (tests/python/peer/make_format_files.py; the small
spaced.agrum.net, whose names hold blanks, was written by hand in pyAgrum's form; the names.* files hold
names other tools allow and ours do not); the tests
read the committed output, so they need no peer. The peers' reads of what we write are recorded too
(tests/python/peer/peers_read_ours.py) and checked while our writers write the same bytes; with the peer
environment (TOLVA_PEER_PYTHON) the peers also read today's files live.
"""

import gzip
import importlib.util
import json
import os
import pathlib
import re

import numpy as np
import pytest

from zuvozod import Network, NodeType, TOLVAException

DATA = pathlib.Path(__file__).resolve().parent / "data" / "formats"
PEER_PYTHON = pathlib.Path(os.environ.get("TOLVA_PEER_PYTHON", "/work/peers/venv/bin/python"))

PGMPY_BIF = ["asia", "alarm", "hailfinder", "win95pts", "munin1", "child", "water"]
AGRUM = ["asia", "alarm", "hailfinder", "win95pts", "munin1", "water"]
# pgmpy's NET of hailfinder elides numbers ("..."), so it is not among the files.
PGMPY_NET = ["asia", "alarm", "win95pts", "child", "water"]
BNLEARN = ["asia", "alarm", "water", "munin1", "child", "pathfinder"]


def unpack(name, folder, extension=None):
    """The committed peer file `name` (without .gz) as a plain file, renamed to the extension."""
    stem, _, own = name.rpartition(".")
    path = folder / f"{stem}.{extension or own}"
    path.write_bytes(gzip.open(DATA / f"{name}.gz").read())
    return path


def oracle(name):
    """The tables the peer file `name` holds."""
    return json.loads(gzip.open(DATA / f"{name}.json.gz").read())


def read(path):
    net = Network()
    net.read_file(str(path))
    return net


def failure(call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    return caught.value


def handles_by_name(net):
    return {net.get_node_name(h): h for h in net.get_all_nodes()}


def normalised(values, k):
    rows = np.asarray(values, dtype=float).reshape(-1, k)
    sums = rows.sum(axis=1, keepdims=True)
    return np.where(sums == 0, 1.0 / k, rows / np.where(sums == 0, 1, sums)).ravel()


def assert_tables(net, tables, *, parent_order=True, normalise=False, tolerance=1e-12):
    """Every node of the oracle exists under its name with its states, its parents and its table."""
    by_name = handles_by_name(net)
    assert len(by_name) == len(tables)
    for name, expected in tables.items():
        h = by_name[name]
        states = expected["states"]
        ids = net.get_outcome_ids(h)
        assert len(ids) == len(states), name
        assert len(set(ids)) == len(ids), name
        for state, got in zip(states, ids):
            if re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", state):
                assert got == state, name
        parents = [net.get_node_name(p) for p in net.get_parents(h)]
        if parent_order:
            assert parents == expected["parents"], name
        else:
            assert sorted(parents) == sorted(expected["parents"]), name
        shape = [len(tables[p]["states"]) for p in expected["parents"]] + [len(states)]
        values = np.asarray(expected["values"], dtype=float).reshape(shape)
        order = [expected["parents"].index(p) for p in parents] + [len(parents)]
        values = np.transpose(values, order).ravel()
        if normalise:
            values = normalised(values, len(states))
        got = np.asarray(net.get_node_definition(h), dtype=float)
        assert got.shape == values.shape, name
        assert np.max(np.abs(got - values), initial=0.0) <= tolerance, name


# ---- Files the peers wrote ---------------------------------------------------------------------------


@pytest.mark.parametrize("name", PGMPY_BIF)
def test_xmlbif_by_pgmpy_holds_pgmpy_tables(name, tmp_path):
    net = read(unpack(f"{name}.pgmpy.bif", tmp_path))
    assert_tables(net, oracle(f"{name}.pgmpy.bif"))
    for h in net.get_all_nodes():
        assert net.get_node_type(h) == NodeType.CPT


@pytest.mark.parametrize("name", AGRUM)
def test_bifxml_by_pyagrum_holds_pyagrum_tables(name, tmp_path):
    net = read(unpack(f"{name}.agrum.bif", tmp_path))
    # The oracle's parent order is pyAgrum's table order, which need not be the order it wrote.
    assert_tables(net, oracle(f"{name}.agrum.bif"), parent_order=False)


@pytest.mark.parametrize("name", AGRUM)
def test_hugin_by_pyagrum_holds_pyagrum_tables(name, tmp_path):
    # pyAgrum writes its states as bare words: (yes no ), and water's as 15_MG_L.
    net = read(unpack(f"{name}.agrum.net", tmp_path))
    assert_tables(net, oracle(f"{name}.agrum.net"), parent_order=False, normalise=True)


@pytest.mark.parametrize("name", PGMPY_NET)
def test_hugin_by_pgmpy_holds_pgmpy_tables(name, tmp_path):
    net = read(unpack(f"{name}.pgmpy.net", tmp_path))
    assert_tables(net, oracle(f"{name}.pgmpy.net"), normalise=True)


@pytest.mark.parametrize("name", BNLEARN)
@pytest.mark.parametrize("extension", ["dsc", "net"])
def test_files_by_bnlearn_hold_bnlearn_tables(name, extension, tmp_path):
    # pathfinder's NET holds one line of more than 32,000 characters.
    net = read(unpack(f"{name}.bnlearn.{extension}", tmp_path))
    assert_tables(net, oracle(f"{name}.bnlearn.{extension}"), normalise=extension == "net")


def test_hugin_names_with_blanks_by_pyagrum_are_taken_whole(tmp_path):
    # pyAgrum writes "Rain today" unquoted: node Rain today { ... }, potential ( Wet grass | Rain today ... ).
    # Each such name is one node, its id the name made an identifier; the arcs and tables are the file's.
    net = read(unpack("spaced.agrum.net", tmp_path))
    assert_tables(net, oracle("spaced.agrum.net"), normalise=True)
    assert net.get_all_node_ids() == ["Rain_today", "Sprinkler", "Wet_grass"]
    assert net.get_parent_ids("Wet_grass") == ["Rain_today", "Sprinkler"]
    # What our writers make of it reads back the same.
    for extension in ("net", "xquv"):
        path = tmp_path / f"again.{extension}"
        net.write_file(str(path))
        again = read(path)
        assert again.get_all_node_ids() == net.get_all_node_ids()
        assert [again.get_node_name(h) for h in again.get_all_nodes()] == ["Rain today", "Sprinkler", "Wet grass"]
        assert again.get_node_definition("Wet_grass") == net.get_node_definition("Wet_grass")


NAMES = ["names.agrum.net", "names.pgmpy.net", "names.agrum.bif", "names.pgmpy.bif"]


@pytest.mark.parametrize("file", NAMES)
def test_names_other_tools_allow_are_taken_whole(file, tmp_path):
    # pyAgrum and pgmpy write names as they were given, in Hugin files bare: node Wet grass 2 {,
    # potential (Wet grass 2 | Rain today Rain_today). Each name is one node of that name, with the
    # file's parents and table, and an id of its own.
    net = read(unpack(file, tmp_path))
    assert_tables(net, oracle(file), parent_order="pgmpy" in file)
    ids = net.get_all_node_ids()
    assert len(set(ids)) == len(ids) == 8
    if file.endswith(".net"):
        # A name that is an identifier is the node's id; the others are made identifiers.
        by_name = handles_by_name(net)
        assert {name: net.get_node_id(h) for name, h in by_name.items()} == {
            "Rain today": "Rain_today_2", "Rain_today": "Rain_today", "potential": "potential",
            "node 3 x": "node_3_x", "x.y": "x_y", "a-b": "a_b", "Wet grass 2": "Wet_grass_2", "3 dogs": "x3_dogs"}
    # What our writers make of it reads back the same.
    for extension in ("net", "xquv"):
        path = tmp_path / f"again.{extension}"
        net.write_file(str(path))
        again = read(path)
        assert {again.get_node_name(h): again.get_node_id(h) for h in again.get_all_nodes()} == {
            net.get_node_name(h): net.get_node_id(h) for h in net.get_all_nodes()}
        assert_tables(again, oracle(file), parent_order="pgmpy" in file)


def test_crlf_copy_reads_identically(tmp_path):
    path = unpack("alarm.agrum.net", tmp_path)
    crlf = tmp_path / "crlf.net"
    crlf.write_bytes(path.read_bytes().replace(b"\n", b"\r\n"))
    a, b = read(path), read(crlf)
    for h in a.get_all_nodes():
        assert b.get_node_definition(h) == a.get_node_definition(h)
        assert b.get_outcome_ids(h) == a.get_outcome_ids(h)


def test_alarm_from_net_and_from_bif_has_the_same_tables(tmp_path):
    from_bif = read(unpack("alarm.pgmpy.bif", tmp_path))
    from_net = read(unpack("alarm.pgmpy.net", tmp_path))
    names = handles_by_name(from_net)
    for h in from_bif.get_all_nodes():
        other = names[from_bif.get_node_name(h)]
        assert from_net.get_parent_ids(other) == from_bif.get_parent_ids(h)
        # The Hugin reader normalises the rows, which alarm gives as 0.3333333 three times.
        expected = normalised(from_bif.get_node_definition(h), from_bif.get_outcome_count(h))
        assert np.max(np.abs(from_net.get_node_definition(other) - expected)) <= 1e-15


def test_water_states_that_repair_alike_stay_distinct(tmp_path):
    # 20_MG_L and 30_MG_L must not both become one id.
    net = read(unpack("water.pgmpy.bif", tmp_path))
    ids = net.get_outcome_ids(handles_by_name(net)["CKNI_12_00"])
    assert ids == ["x20_MG_L", "x30_MG_L", "x40_MG_L"]


POSTERIOR_CASES = json.loads(gzip.open(DATA / "posteriors.json.gz").read())


@pytest.mark.parametrize("file", sorted({case["file"] for case in POSTERIOR_CASES}))
def test_posteriors_equal_pyagrum(file, tmp_path):
    network = file.split(".")[0]
    net = read(unpack(file, tmp_path))
    names = handles_by_name(net)
    tables = oracle(f"{network}.pgmpy.bif")
    cases = [c for c in POSTERIOR_CASES if c["file"] == file]
    assert len(cases) == 2
    for case in cases:
        net.clear_all_evidence()
        for node, state in case["evidence"].items():
            net.set_evidence(names[node], tables[node]["states"].index(state))
        net.update_beliefs()
        for node, expected in case["posteriors"].items():
            # XMLBIF keeps rows that do not sum to 1 (pyAgrum's six digits); a posterior is the belief
            # made a distribution.
            got = np.asarray(net.get_node_value(names[node]))
            got = got / got.sum()
            assert np.max(np.abs(np.subtract(got, expected))) <= 1e-9, (file, node)


CLASSIC_BIF_NOTICE = ("Files named .bif are read as XMLBIF 0.3; this file is not XML, and classic (text) BIF "
                      "files are not read")


def test_classic_text_bif_is_refused_saying_why(tmp_path):
    path = unpack("classic_asia.bif", tmp_path)
    error = failure(Network().read_file, str(path))
    assert error.error_code == -103
    assert "syntax error" in str(error)
    assert str(error).endswith("\n" + CLASSIC_BIF_NOTICE)


@pytest.mark.parametrize(
    "text, notice",
    [
        ("\ufeff  network unknown {\n}\n", True),
        ("// a comment\nvariable A {\n}\n", True),
        ("<BIF VERSION=\"0.3\"><NETWORK>", False),
        ("  \n<?xml version=\"1.0\"?>\n<BIF VERSION=\"0.3\"></NETWORK>", False),
        ("", False),
    ],
)
def test_only_a_bif_file_that_is_no_xml_gets_the_notice(text, notice, tmp_path):
    path = tmp_path / "model.bif"
    path.write_text(text, encoding="utf-8")
    error = failure(Network().read_file, str(path))
    assert error.error_code == -103
    assert (CLASSIC_BIF_NOTICE in str(error)) == notice, str(error)


@pytest.mark.parametrize(
    "extension, text, opening",
    [
        ("net", "node A { states = (\"a\" \"b\"); }\n", "'node' : 'net' expected"),
        ("dsc", "network \"x\"\n", "'network' : 'belief' expected"),
        ("net", "", "ERROR: Empty file"),
        ("net", "\n\n", "ERROR: End of File : Expecting 'net'"),
    ],
)
def test_a_file_without_the_opening_word_is_refused(extension, text, opening, tmp_path):
    path = tmp_path / f"wrong.{extension}"
    path.write_text(text)
    error = failure(Network().read_file, str(path))
    assert error.error_code == (-102 if "Empty" in opening else -127)
    assert opening in str(error)


@pytest.mark.parametrize(
    "extension, text, code, message",
    [
        ("net", "net { }\nnode A { }\nnode A { }\n", -2, "(line 3) : ERROR: Couldn't Create Node (\"A\")"),
        ("net", "net { }\nnode A { }\npotential (A) { }\nnode B { }\n", -127, "(line 4) : ERROR: 'node' : Unexpected"),
        ("dsc", "belief network \"x\"\nnode A { }\nnode A { }\n", -2,
         "(line 3) : ERROR: Couldn't Create Node (\"A\")"),
        ("dne", "bnet A {\nnode A { states = (a, b); };\n};\n", -2, "Can't create node [A]"),
    ],
)
def test_a_read_fails_rather_than_leave_out_a_node_of_the_file(extension, text, code, message, tmp_path):
    path = tmp_path / f"clash.{extension}"
    path.write_text(text)
    net = Network()
    error = failure(net.read_file, str(path))
    assert error.error_code == code
    assert message in str(error)
    assert net.get_node_count() == 0


@pytest.mark.parametrize("extension", ["net", "dsc"])
def test_tables_within_the_limit_one_by_one_are_counted_together(extension, tmp_path):
    # Sixteen children of sixteen binary parents (2^17 entries each, 2^21 in all, 16 MB) from a file of
    # a few kilobytes that gives none of their values: the tables of one read stay within 2^20 entries
    # past what the file can fill.
    parents = " ".join(f"P{i}" for i in range(16))
    if extension == "net":
        text = "net\n{\n}\n" + "".join(f'node P{i} {{ states = ("a" "b"); }}\n' for i in range(16))
        text += "".join(f'node C{c} {{ states = ("a" "b"); }}\n' for c in range(16))
        text += "".join(f"potential (C{c} | {parents}) {{ }}\n" for c in range(16))
    else:
        text = 'belief network "n"\n' + "".join(
            f'node {n} {{ type : discrete [ 2 ] = {{ "a", "b" }}; }}\n' for n in [f"P{i}" for i in range(16)] +
            [f"C{c}" for c in range(16)])
        text += "".join(f"probability ( C{c} | {parents} );\n" for c in range(16))
    path = tmp_path / f"children.{extension}"
    path.write_text(text)
    error = failure(Network().read_file, str(path))
    assert error.error_code == -4
    assert re.search(r"The tables read up to node 'C8' would hold \d+ entries in all, more than the file can fill",
                     str(error)), str(error)


# ---- What we write -------------------------------------------------------------------------------------


def small_network():
    """Three CPT nodes whose parent order is not the order of their ids, and awkward numbers."""
    net = Network()
    net.set_name("Small net")
    for node, states in (("Zeta", ["lo", "mid", "hi"]), ("Alpha", ["yes", "no"]), ("Child", ["a", "b"])):
        net.add_node(NodeType.CPT, node)
        for i, state in enumerate(states):
            if i < 2:
                net.set_outcome_id(node, i, state)
            else:
                net.add_outcome(node, state)
    net.add_arc("Zeta", "Child")
    net.add_arc("Alpha", "Child")
    net.set_node_definition("Zeta", [1 / 3, 1e-10, 2 / 3 - 1e-10])
    net.set_node_definition("Alpha", [0.1, 0.9])
    net.set_node_definition("Child", [1e-10, 1 - 1e-10, 0.25, 0.75, 0.3, 0.7, 0.0, 1.0, 0.999, 0.001, 0.5, 0.5])
    net.set_node_name("Alpha", 'Alpha "quoted" \\ name')
    net.set_node_position("Zeta", 100, 40, 76, 36)
    return net


@pytest.mark.parametrize("extension", ["bif", "net", "dsc"])
def test_round_trip_keeps_ids_states_parents_and_tables(extension, tmp_path):
    net = small_network()
    path = tmp_path / f"small.{extension}"
    net.write_file(str(path))
    again = read(path)
    by_name = handles_by_name(again)
    for h in net.get_all_nodes():
        other = by_name[net.get_node_name(h)]
        if extension != "bif":
            assert again.get_node_id(other) == net.get_node_id(h)
        assert again.get_outcome_ids(other) == net.get_outcome_ids(h)
        assert [again.get_node_name(p) for p in again.get_parents(other)] == [
            net.get_node_name(p) for p in net.get_parents(h)
        ]
        tolerance = 1e-16 if extension == "net" else 0.0
        assert np.max(np.abs(np.subtract(again.get_node_definition(other), net.get_node_definition(h)))) <= tolerance
    assert again.get_node_definition(by_name["Zeta"])[1] == 1e-10
    if extension != "net":  # Hugin turns the vertical axis over on writing and on reading
        assert again.get_node_position(by_name["Zeta"])[:2] == net.get_node_position(net.get_node("Zeta"))[:2]


def decision_network():
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.set_outcome_id("D", 0, "go")
    net.set_outcome_id("D", 1, "stay")
    net.add_node(NodeType.CPT, "C")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.add_arc("C", "U")
    net.set_node_definition("C", [0.25, 0.75])
    net.set_node_definition("U", [10.5, -3.0, 0.0, 1e-10])
    net.set_node_user_properties("C", [_property("note", 'say "hi" \\ there')])
    return net


def _property(name, value):
    from zuvozod import UserProperty

    return UserProperty(name, value)


@pytest.mark.parametrize("extension", ["net", "dsc"])
def test_decisions_and_utilities_survive(extension, tmp_path):
    net = decision_network()
    path = tmp_path / f"id.{extension}"
    net.write_file(str(path))
    again = read(path)
    assert again.get_node_type("D") == NodeType.DECISION
    assert again.get_node_type("U") == NodeType.UTILITY
    assert again.get_outcome_ids("D") == ["go", "stay"]
    assert again.get_parent_ids("U") == ["D", "C"]
    assert again.get_node_definition("U") == [10.5, -3.0, 0.0, 1e-10]
    if extension == "net":
        [prop] = again.get_node_user_properties("C")
        assert (prop.name, prop.value) == ("note", 'say "hi" \\ there')


@pytest.mark.parametrize(
    "extension, kind, text",
    [
        ("net", NodeType.MAU, "ERROR: This Network cannot be saved in Hugin format"),
        ("dsc", NodeType.MAU, "ERROR: This Network cannot be saved in Microsotf format"),
        ("bif", NodeType.NOISY_MAX, "Only CPT and Truthtable nodes are supported in XMLBIF files."),
        ("bif", NodeType.DECISION, "Only CPT and Truthtable nodes are supported in XMLBIF files."),
    ],
)
def test_writers_refuse_kinds_without_a_file(extension, kind, text, tmp_path):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(kind, "B")
    path = tmp_path / f"refused.{extension}"
    error = failure(net.write_file, str(path))
    assert error.error_code == (-51 if extension == "bif" else -2)
    assert text in str(error)
    assert not path.exists()


@pytest.mark.parametrize(
    "extension, text",
    [("net", "ERROR: 'B' : Node type not supported by Hugin"), ("dsc", "ERROR: 'B' : Node type not supported by MSBN")],
)
def test_text_writers_refuse_a_kind_they_cannot_hold_before_writing(extension, text, tmp_path):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.DEMORGAN, "B")
    path = tmp_path / f"stopped.{extension}"
    path.write_text("the earlier file")
    error = failure(net.write_file, str(path))
    assert error.error_code == -2 and text in str(error)
    # Refused before the file is opened: what it held is still there, not the nodes before B.
    assert path.read_text() == "the earlier file"


def test_truth_table_is_written_as_its_table_and_read_as_cpt(tmp_path):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.TRUTH_TABLE, "T")
    net.add_arc("A", "T")
    net.set_node_definition("T", [0, 1, 1, 0])
    for extension in ("bif", "net", "dsc"):
        path = tmp_path / f"truth.{extension}"
        net.write_file(str(path))
        again = read(path)
        t = handles_by_name(again)["T"]
        assert again.get_node_type(t) == NodeType.CPT
        assert again.get_node_definition(t) == [0, 1, 1, 0]


def test_xmlbif_write_to_an_unopenable_file_fails_with_101_naming_the_file(tmp_path):
    path = str(tmp_path / "missing" / "x.bif")
    error = failure(small_network().write_file, path)
    assert error.error_code == -101
    assert str(error) == f"TOLVA Error -101 in function Network.WriteFile. \nCan't open file {path}: No such file or directory"


@pytest.mark.parametrize("extension", ["bif", "net", "dsc"])
def test_failed_write_is_reported(extension):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    link = pathlib.Path(f"/tmp/tolva_full_{os.getpid()}.{extension}")
    link.unlink(missing_ok=True)
    link.symlink_to("/dev/full")
    try:
        error = failure(small_network().write_file, str(link))
        assert error.error_code == -103
    finally:
        link.unlink()


# ---- Peers read what we write ------------------------------------------------------------------------

def _peer_script():
    spec = importlib.util.spec_from_file_location("peers_read_ours", pathlib.Path(__file__).parent / "peer" / "peers_read_ours.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PEERS = _peer_script()
# pyAgrum's NET reader parses single-precision numbers.
PEER_TOLERANCE = {("net", "agrum"): 1e-7}


@pytest.mark.parametrize("extension, peer", PEERS.PAIRS)
@pytest.mark.parametrize("source", ["recorded", "live"])
def test_peers_read_what_we_write(source, extension, peer, tmp_path):
    """The recorded reads hold while our writers write the bytes the peers read; live runs need the peers."""
    if source == "live" and not PEER_PYTHON.exists():
        pytest.skip("peer environment not installed (TOLVA_PEER_PYTHON)")
    paths = PEERS.write_ours(tmp_path)
    if source == "recorded":
        record = json.loads(gzip.open(PEERS.RECORD).read())
        assert PEERS.digest(paths[extension]) == record["files"][extension], (
            "our writer changed since the peers read its output: rerun tests/python/peer/peers_read_ours.py")
        tables = record["reads"][f"{extension}/{peer}"]
    else:
        tables = PEERS.peer_read(PEER_PYTHON, peer, paths[extension])
    ours = read(unpack("alarm.pgmpy.bif", tmp_path))
    # Hugin files name the nodes by id; XMLBIF by name: alarm's names are its ids. bnlearn-port
    # normalises every row it reads (alarm gives some as 0.3333333 three times).
    if peer == "bnlearn":
        for h in ours.get_all_nodes():
            ours.set_node_definition(h, list(normalised(ours.get_node_definition(h), ours.get_outcome_count(h))))
    assert_tables(ours, tables, parent_order=peer != "agrum",
                  tolerance=max(PEER_TOLERANCE.get((extension, peer), 0.0), 1e-15))
