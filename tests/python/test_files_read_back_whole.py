"""A file is written so that its reader gives back the model written, or the writer refuses it; readers
say what was wrong with a file: the node with too few outcomes, the byte no token holds, the size a
table should have, the parent the file never declares."""

import pytest

import zuvozod as z
from test_network_algorithms import build


def refused(code, call, *args):
    with pytest.raises(z.TOLVAException) as info:
        call(*args)
    assert z.TOLVAException.error_code == code
    return str(info.value)


def two_nodes(b_table):
    return build([{"id": "A", "k": 2, "parents": [], "table": [0.5, 0.5]},
                  {"id": "B", "k": 2, "parents": ["A"], "table": b_table}])


# ---- Hugin: a row inference refuses would read back uniform ----

@pytest.mark.parametrize("table, row", [
    ([0, 0, 0.6, 0.4], "row 0 (A = s0) sums to 0"),
    ([0.6, 0.4, 1e-320, 0], "row 1 (A = s1) sums to 9.99989e-321"),
])
def test_hugin_refuses_a_row_its_reader_would_make_uniform(tmp_path, table, row):
    net = two_nodes(table)
    refused(-4, net.update_beliefs)
    path = tmp_path / "m.net"
    text = refused(-2, net.write_file, str(path))
    assert text.endswith(f"ERROR: Node 'B' cannot be saved in Hugin format: its {row}, which inference "
                         "refuses, and the format's reader makes such a row uniform")
    assert not path.exists()
    net.set_node_definition("B", [0.3, 0.7, 0.6, 0.4])
    net.write_file(str(path))


def test_hugin_refuses_a_noisy_max_parameter_row_of_zeros(tmp_path):
    net = two_nodes([0.5, 0.5, 0.5, 0.5])
    net.set_node_type("B", z.NodeType.NOISY_MAX)
    definition = net.get_node_definition("B")
    net.set_node_definition("B", [0.0] * 2 + definition[2:])
    refused(-4, net.update_beliefs)
    text = refused(-2, net.write_file, str(tmp_path / "m.net"))
    assert "ERROR: Node 'B' cannot be saved in Hugin format: its parameter row 0 (A = " in text


# ---- Netica: the bar chart, equation bounds ----

def test_netica_keeps_whether_a_node_shows_its_bar_chart(tmp_path):
    net = two_nodes([0.1, 0.9, 0.6, 0.4])
    net.set_node_chart_enabled("A", True)
    path = str(tmp_path / "m.dne")
    net.write_file(path)
    back = z.Network()
    back.read_file(path)
    assert [back.is_node_chart_enabled(n) for n in ("A", "B")] == [True, False]
    # A file of another tool that gives a centre and no display form shows the chart, as before.
    text = open(path).read().replace("dispform = LABELBOX;", "")
    (tmp_path / "other.dne").write_text(text)
    back.read_file(str(tmp_path / "other.dne"))
    assert back.is_node_chart_enabled("B")


def test_netica_refuses_equation_bounds_without_intervals(tmp_path):
    net = z.Network()
    net.add_node(z.NodeType.EQUATION, "Y")
    net.set_node_equation("Y", "Y=Normal(10,3)")
    net.set_node_equation_bounds("Y", 0, 20)
    path = tmp_path / "m.dne"
    text = refused(-2, net.write_file, str(path))
    assert text.endswith("ERROR: Node 'Y' cannot be saved in Netica format: its bounds are [0, 20] and it has no "
                         "discretization intervals, and the format gives an equation node's bounds only as the "
                         "levels of its intervals, so it would read back with the bounds [-1, 1]")
    assert not path.exists()
    # With intervals the bounds are their outer levels, and read back.
    net.set_node_equation_discretization("Y", [z.DiscretizationInterval("low", 10.0),
                                               z.DiscretizationInterval("high", 20.0)])
    net.write_file(str(path))
    back = z.Network()
    back.read_file(str(path))
    assert back.get_node_equation_bounds("Y") == [0.0, 20.0]


# ---- readers: what was wrong ----

ONE_OUTCOME = "Node 'A' has 1 outcome in the file, and a node needs at least two outcomes"
ONE_OUTCOME_EDITS = {
    "quv": [("NAMESTATES = (a, b);", "NAMESTATES = (a);")],
    "xquv": [('<state id="b" />', "")],
    "bif": [("<OUTCOME>b</OUTCOME>", "")],
    "net": [('states = ("a" "b");', 'states = ("a");')],
    "dne": [("states = (a, b);", "states = (a);")],
    "dsc": [('"a",\n        "b"', '"a"'), ("discrete[2]", "discrete[1]")],
}


@pytest.mark.parametrize("ext", sorted(ONE_OUTCOME_EDITS))
def test_every_reader_names_a_node_with_one_outcome(tmp_path, ext):
    net = build([{"id": "A", "states": ["a", "b"], "parents": [], "table": [0.5, 0.5]}])
    path = tmp_path / f"m.{ext}"
    net.write_file(str(path))
    text = path.read_text()
    for old, new in ONE_OUTCOME_EDITS[ext]:
        assert old in text
        text = text.replace(old, new)
    path.write_text(text)
    with pytest.raises(z.TOLVAException) as info:
        z.Network().read_file(str(path))
    message = str(info.value)
    assert ". " + ONE_OUTCOME in message
    # No false end of the file after the refused list.
    assert "End of File" not in message


def ki_text(outcomes, parents, rows):
    """A KI file of one node A with the outcomes named, its parent list and its PROB rows."""
    states = " ".join(f'standard a{i} {{ NAME : "{name}"; }}' for i, name in enumerate(outcomes))
    return (f'diagnostic network "N"\nkb {{\n}}\nnodes {{\n  standard A {{\n'
            f'    type : discrete[{len(outcomes)}] = 3d {{ {states} }};\n  }}\n}}\n'
            f'network {{\n  standard A parent ({parents}) {{ PROB : {{ {rows} }} }}\n}}\n')


def test_ki_and_ergo_name_a_node_with_one_outcome(tmp_path):
    ki = tmp_path / "m.dxp"
    ki.write_text(ki_text(["x"], "", "(0) ; 1 ;"))
    assert "Wrong number of outcomes. " + ONE_OUTCOME in refused(-19, z.Network().read_file, str(ki))
    # Ergo gives the node two outcomes, and says so; the one value of its table then fails the read.
    ergo = tmp_path / "m.erg"
    ergo.write_text("1\n1\n0\n/* Probabilities */\n1\n1\n")
    assert ("ERROR: '1' : Invalid number of states. Node 'Node0' has 1 outcome in the file, and a node needs at "
            "least two outcomes: it is given two") in refused(-2, z.Network().read_file, str(ergo))


@pytest.mark.parametrize("ext, text, line, character", [
    ("net", b'net\n{\n}\nnode A\n{\n states = ("a" "b");\x00\n}\n', 6, "The character U+0000 (the byte 0x00)"),
    ("dne", b"bnet n {\n node A {\n kind = NATURE;\x01 };\n};\n", 3, "The character U+0001 (the byte 0x01)"),
    ("dsc", b'belief network "U"\nnode A\n{\n \x7f\n}\n', 4, "The character U+007F (the byte 0x7F)"),
    ("quv", b"net n\n{\n \x1b\n};\n", 3, "The character U+001B (the byte 0x1B)"),
])
def test_an_unknown_character_is_named_once_with_its_line(tmp_path, ext, text, line, character):
    path = tmp_path / f"m.{ext}"
    path.write_bytes(text)
    message = refused(-126, z.Network().read_file, str(path))
    expected = f"ERROR: Line {line} : UNKNOWN CHARACTER. {character} cannot stand there"
    assert message.count(expected) == 1
    assert "End of File" not in message and "LEXICAL ERROR" not in message


@pytest.mark.parametrize("ext, text", [
    ("net", 'net\n{\n}\nnode a===b\n{\n states = ("x" "y");\n}\nnode c==d\n{\n states = ("x" "y");\n}\n'
            'potential (a===b | c==d)\n{\n data = ((0.1 0.9) (0.4 0.6));\n}\n'),
    ("dsc", 'belief network "U"\nnode c==d\n{\n type : discrete[2] = { "x", "y" };\n}\n'
            'node a===b\n{\n type : discrete[2] = { "x", "y" };\n}\n'
            'probability (a===b | c==d)\n{\n (0) : 0.1, 0.9;\n (1) : 0.4, 0.6;\n}\n'),
])
def test_names_with_runs_of_equals_signs_read_alike(tmp_path, ext, text):
    path = tmp_path / f"m.{ext}"
    path.write_text(text)
    net = z.Network()
    net.read_file(str(path))
    assert net.get_parent_ids("a___b") == ["c__d"]
    assert net.get_node_name("a___b") == "a===b"
    assert net.get_node_definition("a___b") == pytest.approx([0.1, 0.9, 0.4, 0.6])


def test_ki_names_the_parent_the_file_never_declares(tmp_path):
    path = tmp_path / "m.dxp"
    path.write_text(ki_text(["x", "y"], "Missing", "(0) ; 0.5, 0.5 ; (1) ; 0.4, 0.6 ;"))
    message = refused(-2, z.Network().read_file, str(path))
    assert ("ERROR: Couldn't add arc from node [Missing] to node [A]. The file declares no node of this name"
            in message)
    assert "-2 names no node" not in message


def test_ki_and_ergo_table_messages_give_the_expected_size(tmp_path):
    ki = tmp_path / "m.dxp"
    ki.write_text(ki_text(["x", "y"], "", "(0) ; 0.5 ;"))
    assert ("ERROR: Wrong number of Probabilities. A row of node 'A' has one per outcome, expected 2 and got 1"
            in refused(-2, z.Network().read_file, str(ki)))
    ergo = tmp_path / "m.erg"
    ergo.write_text("1\n2\n0\n/* Probabilities */\n3\n0.5 0.25 0.25\n")
    assert ("ERROR:'3' : Invalid table size. The table of node 'Node0' has 2 entries"
            in refused(-2, z.Network().read_file, str(ergo)))


@pytest.mark.parametrize("ext", ["net", "quv"])
def test_a_byte_order_mark_before_nul_bytes_is_refused_as_without_it(tmp_path, ext):
    path = tmp_path / f"m.{ext}"
    for mark in (b"", b"\xef\xbb\xbf"):
        path.write_bytes(mark + b"\x00n\x00e\x00t\x00\n")
        assert refused(-126, z.Network().read_file, str(path)).endswith(
            "ERROR: The file is encoded in UTF-16 (big-endian, without a byte-order mark), which cannot be read: "
            "save it as UTF-8")


def test_xmlbif_names_the_node_it_cannot_write(tmp_path):
    net = two_nodes([0.5, 0.5, 0.5, 0.5])
    net.set_node_type("B", z.NodeType.NOISY_MAX)
    assert refused(-51, net.write_file, str(tmp_path / "m.bif")).endswith(
        "Only CPT and Truthtable nodes are supported in XMLBIF files. Node 'B' is of kind NOISY_MAX")
