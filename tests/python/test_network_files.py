import json
import math
import os
import pathlib
import random
import re
import struct
import sys
import time

import pytest

from zuvozod import Network, NodeType, TOLVAException

from cost_guard import within_budget
from network_state import network_state

SMALL = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<tolva version="1.0" id="Small" numsamples="321" discsamples="10000">\n'
    "\t<nodes>\n"
    '\t\t<cpt id="A">\n'
    '\t\t\t<state id="yes" />\n'
    '\t\t\t<state id="no" />\n'
    "\t\t\t<probabilities>0.1 0.9</probabilities>\n"
    "\t\t</cpt>\n"
    '\t\t<cpt id="B">\n'
    '\t\t\t<state id="lo" />\n'
    '\t\t\t<state id="hi" />\n'
    "\t\t\t<parents>A</parents>\n"
    "\t\t\t<probabilities>0.30000000000000004 0.7 0.5 0.5</probabilities>\n"
    "\t\t</cpt>\n"
    "\t</nodes>\n"
    "\t<extensions>\n"
    '\t\t<dorvo version="1.0" app="TOLVA 2.4.7@17f689c65b24 " name="Small">\n'
    '\t\t\t<node id="A">\n'
    "\t\t\t\t<name>A</name>\n"
    '\t\t\t\t<interior color="e5f6f7" />\n'
    '\t\t\t\t<outline color="0000bb" />\n'
    '\t\t\t\t<font color="000000" name="Arial" size="8" />\n'
    "\t\t\t\t<position>10 20 86 56</position>\n"
    "\t\t\t</node>\n"
    '\t\t\t<node id="B">\n'
    "\t\t\t\t<name>B</name>\n"
    '\t\t\t\t<interior color="e5f6f7" />\n'
    '\t\t\t\t<outline color="0000bb" />\n'
    '\t\t\t\t<font color="000000" name="Arial" size="8" />\n'
    "\t\t\t\t<position>-38 -18 38 18</position>\n"
    "\t\t\t</node>\n"
    "\t\t</dorvo>\n"
    "\t</extensions>\n"
    "</tolva>\n"
)


def failure(call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    return caught.value


def test_string_round_trip_is_exact():
    net = Network()
    net.read_string(SMALL)
    assert net.get_id() == "Small"
    assert net.get_sample_count() == 321
    assert net.write_string() == SMALL


def test_file_round_trip_with_any_letter_case(tmp_path):
    net = Network()
    net.read_string(SMALL)
    path = str(tmp_path / "model.XQuv")
    net.write_file(path)
    other = Network()
    other.add_node(NodeType.CPT, "Stale")
    other.read_file(path)
    assert other.write_string() == SMALL


@pytest.mark.parametrize("name", ["model.txt", "model.bifxml", "model"])
def test_unknown_extension_fails_before_touching_the_network(tmp_path, name):
    # The message lists the names that are taken; .dxp is read, never written.
    net = Network()
    net.read_string(SMALL)
    (tmp_path / name).write_text(SMALL)
    error = failure(net.read_file, str(tmp_path / name))
    assert error.error_code == -2
    assert str(error) == ("TOLVA Error -2 in function Network.ReadFile. \nUnknown File Format: the file name must end "
                          "in .xquv, .qquv, .erg, .dne, .dsc, .quv, .net, .bif or .dxp (letter case ignored)")
    assert net.get_id() == "Small"
    error = failure(net.write_file, str(tmp_path / name))
    assert str(error) == ("TOLVA Error -2 in function Network.WriteFile. \nUnknown File Format: the file name must end "
                          "in .xquv, .qquv, .erg, .dne, .dsc, .quv, .net or .bif (letter case ignored)")



@pytest.mark.parametrize("name", ["model.dxp", "model.DXP"])
def test_the_read_only_format_refuses_writing(tmp_path, name):
    net = Network()
    net.read_string(SMALL)
    path = tmp_path / name
    error = failure(net.write_file, str(path))
    assert error.error_code == -2
    assert str(error) == "TOLVA Error -2 in function Network.WriteFile. \nWriting to KI file format not supported."
    assert not path.exists()

def test_read_errors_carry_the_log_with_line_and_column():
    net = Network()
    error = failure(net.read_string, '<tolva version="1.0" id="n">\n<nodes><cpt id="A"/></nodes></tolva>')
    assert error.error_code == -103
    assert str(error).startswith("TOLVA Error -103 in function Network.ReadString. \nError at 2, ")
    assert "Required element" in str(error)
    # The next failure reports only its own messages.
    error = failure(net.read_string, "<tolva")
    assert str(error) == "TOLVA Error -103 in function Network.ReadString. \nError at 1, 0: unclosed token"


def test_missing_file_names_the_file(tmp_path):
    path = str(tmp_path / "absent.xquv")
    error = failure(Network().read_file, path)
    assert error.error_code == -103
    assert str(error) == (
        "TOLVA Error -103 in function Network.ReadFile. \n"
        f"Error at 0, 0 while loading {path}: Can't open file {path}: No such file or directory"
    )


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_full_disk_is_an_error():
    net = Network()
    for i in range(300):
        net.add_node(NodeType.CPT, f"N{i}")
    # /dev/full has no extension: reach it through a link whose name the format recognises.
    link_dir = "/tmp/tolva_full_link_" + str(os.getpid())
    os.makedirs(link_dir, exist_ok=True)
    link = os.path.join(link_dir, "full.xquv")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink("/dev/full", link)
    try:
        error = failure(net.write_file, link)
        assert error.error_code == -103
        assert str(error).endswith("Can't write file " + link)
    finally:
        os.remove(link)
        os.rmdir(link_dir)


def test_log_redirection_empties_the_error_text(capfd):
    net = Network()
    net.redirect_log(1)
    error = failure(net.read_string, "<tolva")
    assert str(error) == "TOLVA Error -103 in function Network.ReadString"
    assert "-103: Error at 1, 0: unclosed token" in capfd.readouterr().out


def renamed_to_a_taken_id(net):
    net.add_outcome("A", "State1")
    net.add_outcome("A", "State0")


def blank_then_insert(net):
    net.set_intervals("A", [0.0, 1.0, 2.0], True)
    net.insert_outcome("A", 0, "X")


def blank_then_add(net):
    net.set_intervals("A", [0.0, 1.0, 2.0], True)
    net.add_outcome("A", "X")


def blank_then_point_values(net):
    net.set_intervals("A", [0.0, 1.0, 2.0], True)
    net.set_point_values("A", [5.0, 7.0])


def blank_then_rename(net):
    net.set_intervals("A", [0.0, 1.0, 2.0], True)
    with pytest.raises(TOLVAException):
        net.set_outcome_id("A", 0, "X")


@pytest.mark.parametrize(
    "edit", [renamed_to_a_taken_id, blank_then_insert, blank_then_add, blank_then_point_values, blank_then_rename]
)
def test_outcome_edits_write_files_that_read_back_equal(edit):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_outcome("A", "State3")
    edit(net)
    ids = net.get_outcome_ids("A")
    assert len(set(ids)) == len(ids) or set(ids) == {""}
    text = net.write_string()
    back = Network()
    back.read_string(text)
    assert back.get_outcome_ids("A") == ids
    assert back.write_string() == text


def build_random_network(seed):
    """Probability tables whose values need all seventeen digits, some below what eight decimals keep."""
    rng = random.Random(seed)
    net = Network()
    for i in range(8):
        net.add_node(NodeType.CPT, f"N{i}")
        for _ in range(rng.randrange(3)):
            net.add_outcome(f"N{i}", f"extra{net.get_outcome_count(f'N{i}')}")
        for parent in rng.sample(range(i), min(i, rng.randrange(3))):
            net.add_arc(f"N{parent}", f"N{i}")
    for i in range(8):
        count = net.get_outcome_count(f"N{i}")
        values = []
        for _ in range(len(net.get_node_definition(f"N{i}")) // count):
            row = [rng.random() for _ in range(count)]
            row[0] = 3e-9 * rng.random()
            values.extend(v / sum(row) for v in row)
        net.set_node_definition(f"N{i}", values)
    net.set_evidence("N0", 1)
    return net


def bits(values):
    return [struct.pack("<d", v) for v in values]


def test_older_text_format_round_trip(tmp_path):
    net = build_random_network(3)
    first, second = str(tmp_path / "first.quv"), str(tmp_path / "second.QUV")
    net.write_file(first)
    back = Network()
    back.read_file(first)
    back.write_file(second)
    assert open(first, "rb").read() == open(second, "rb").read()
    for node in net.get_all_node_ids():
        assert bits(back.get_node_definition(node)) == bits(net.get_node_definition(node))
        assert back.get_outcome_ids(node) == net.get_outcome_ids(node)


def test_older_text_format_and_xml_read_back_the_same(tmp_path):
    net = build_random_network(11)
    path = str(tmp_path / "model.quv")
    net.write_file(path)
    from_quv, from_xml = Network(), Network()
    from_quv.read_file(path)
    from_xml.read_string(net.write_string())
    for node in net.get_all_node_ids():
        assert bits(from_quv.get_node_definition(node)) == bits(from_xml.get_node_definition(node))
        assert from_quv.get_parent_ids(node) == from_xml.get_parent_ids(node)
    for other in (from_quv, from_xml):
        other.set_evidence("N0", 1)
        other.update_beliefs()
    for node in net.get_all_node_ids():
        assert bits(from_quv.get_node_value(node)) == bits(from_xml.get_node_value(node))


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "ERROR: Empty file"),
        ("NET x { };", "(line 1) : ERROR: 'NET' : 'net' expected"),
        ("<?xml version='1.0'?>", "(line 1) : ERROR: '<' : 'net' expected"),
    ],
)
def test_older_text_format_refuses_what_is_no_network(tmp_path, text, message):
    path = tmp_path / "model.quv"
    path.write_text(text)
    net = Network()
    net.add_node(NodeType.CPT, "Kept")
    error = failure(net.read_file, str(path))
    assert error.error_code in (-102, -127)
    assert str(error).endswith("\n" + message)


def test_older_text_format_logs_statement_errors_and_reads_on(tmp_path):
    path = tmp_path / "model.quv"
    path.write_text("net N {\r\n CREATION = 1;\r\n node A { TYPE = CPT; };\r\n};\r\n")
    net = Network()
    net.read_file(str(path))
    assert net.get_all_node_ids() == ["A"]


KI_TEXT = """diagnostic network "Car"
kb { NOTES : "x"; PRECISION : 3; }
nodes {
  standard Battery { type : discrete[2] = 3D {
      standard b0 { NAME : "good"; } fault b1 { NAME : "flat battery"; ABBREVIATION : "Flat"; } }; }
  STANDARD Lamp { TYPE : DISCRETE[2] = 3D { standard l0 { NAME : "on"; } standard l1 { NAME : "off"; } };
      OBSERVABLE : TRUE; }
}
network {
  standard Battery parent () { PROB : { (0) ; 0.123456, 0.876544 ; } }
  standard Lamp parent (Battery) { PROB : { (1) ; 0.9, 0.1 ; (0) ; 0.05, 0.95 ; } }
}
"""


def test_ki_files_are_read(tmp_path):
    path = tmp_path / "car.DXP"
    path.write_text(KI_TEXT.replace("\n", "\r\n"))
    net = Network()
    net.read_file(str(path))
    assert net.get_all_node_ids() == ["Battery", "Lamp"]
    assert net.get_outcome_ids("Battery") == ["good", "flat_battery"]
    assert net.get_parent_ids("Lamp") == ["Battery"]
    # Five decimals, rows in storage order.
    assert net.get_node_definition("Battery") == [12346 * 0.00001, 87654 * 0.00001]
    assert net.get_node_definition("Lamp") == [90000 * 0.00001, 10000 * 0.00001, 5000 * 0.00001, 95000 * 0.00001]


def test_ki_files_that_are_no_network_are_refused(tmp_path):
    path = tmp_path / "car.dxp"
    path.write_text("net N { };")
    error = failure(Network().read_file, str(path))
    assert error.error_code == -127
    assert str(error).endswith("\n(line 1) : ERROR: 'net' : 'diagnostic' expected")


# ---- Damaged files -----------------------------------------------------------------------------------

DATA = pathlib.Path(__file__).resolve().parent / "data"
FORMATS = ["net", "quv", "dne", "dsc", "erg", "bif", "xquv"]
XML_FORMATS = ("bif", "xquv")
# These formats have no block around the whole network: a file is a sequence of parts (declarations and
# potentials, objects, sections), so a cut between two parts leaves a complete file of the parts before.
PART_STARTS = {"net": r"(node|potential)\b", "dsc": r"(node|probability|utility|information)\b", "erg": r"/\*"}


def network_of(nodes):
    net = Network()
    for node in nodes:
        net.add_node(NodeType.CPT, node["id"])
        while net.get_outcome_count(node["id"]) < len(node["states"]):
            net.add_outcome(node["id"], f"extra{net.get_outcome_count(node['id'])}")
        for i, state in enumerate(node["states"]):
            net.set_outcome_id(node["id"], i, state)
        for parent in node["parents"]:
            net.add_arc(parent, node["id"])
        net.set_node_definition(node["id"], node["table"])
    return net


def sprinkler():
    return network_of([
        {"id": "C", "states": ["T", "F"], "parents": [], "table": [0.5, 0.5]},
        {"id": "S", "states": ["T", "F"], "parents": ["C"], "table": [0.1, 0.9, 0.5, 0.5]},
        {"id": "R", "states": ["T", "F"], "parents": ["C"], "table": [0.8, 0.2, 0.2, 0.8]},
        {"id": "W", "states": ["T", "F"], "parents": ["S", "R"], "table": [0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0]},
    ])


def alarm():
    return network_of(json.loads((DATA / "alarm.json").read_text())["nodes"])


def content(net):
    return {net.get_node_id(h): (net.get_outcome_ids(h), net.get_parent_ids(h), net.get_node_definition(h))
            for h in net.get_all_nodes()}


def assert_same_content(got, expected, context):
    assert got.keys() == expected.keys(), context
    for node, (outcomes, parents, table) in expected.items():
        assert got[node][:2] == (outcomes, parents), (context, node)
        # The Hugin reader normalises every row, and alarm's rows of thirds sum to 0.9999999.
        assert got[node][2] == pytest.approx(table, rel=1e-6), (context, node)


@pytest.mark.parametrize("make", [sprinkler, alarm])
@pytest.mark.parametrize("extension", FORMATS)
def test_a_cut_file_fails_or_reads_whole(tmp_path, make, extension):
    net = make()
    whole_path, cut_path = tmp_path / f"whole.{extension}", tmp_path / f"cut.{extension}"
    net.write_file(str(whole_path))
    data = whole_path.read_bytes()
    whole = content(net)
    for cut in sorted({len(data) * k // 100 for k in range(1, 100)} | {len(data)}):
        rest = data[cut:].lstrip().decode()
        if extension in PART_STARTS and re.match(PART_STARTS[extension], rest):
            continue
        cut_path.write_bytes(data[:cut])
        other = Network()
        try:
            other.read_file(str(cut_path))
        except TOLVAException as error:
            code, text = error.error_code, str(error)
            if extension in XML_FORMATS:
                assert code == -103, (cut, text)
            elif code == -127:
                # Nothing but blanks and comments: no file of the format at all.
                assert "ERROR: End of File : Expecting" in text, (cut, text)
            elif code == -2:
                # Counts that so short a file could not describe.
                assert extension == "erg" and "Invalid number of" in text, (cut, text)
            else:
                assert code == -128, (cut, text)
                assert re.search(r"\n\(line \d+\) : ERROR: Unexpected End of File$", text), (cut, text)
            continue
        assert_same_content(content(other), whole, (cut, data[:cut][-40:]))


@pytest.mark.parametrize("extension", FORMATS)
@pytest.mark.parametrize("bad", ["-0.5", "NaN", "inf", "1e309"])
def test_a_probability_no_table_can_hold_fails_the_read(tmp_path, extension, bad):
    path = tmp_path / f"model.{extension}"
    sprinkler().write_file(str(path))
    text = path.read_text()
    assert text.count("0.99") == 1  # the first probability of W
    path.write_text(text.replace("0.99", bad))
    error = failure(Network().read_file, str(path))
    assert error.error_code == (-103 if extension in XML_FORMATS else -4), str(error)
    # The positional format names its nodes only after their tables; W is the fourth node of the file.
    node = "Node3" if extension == "erg" else "W"
    assert f"Invalid probability at element 1 of node '{node}'" in str(error)


@pytest.mark.parametrize("extension", FORMATS)
@pytest.mark.parametrize("row, divided", [
    ([1e308, 1e308], [0.5, 0.5]),
    ([1.7976931348623157e308, 1e-320], [1.0, 0.0]),
    ([1e-320, 1e-320], [0.5, 0.5]),
    ([1e-320, 3e-320], [0.25, 0.75]),
    ([0.0, 1e-320], [0.0, 1.0]),
], ids=["huge", "largest", "subnormal", "subnormal-thirds", "one-subnormal"])
def test_a_row_near_the_ends_of_the_doubles_reads_back_as_itself_or_divided(tmp_path, extension, row, divided):
    # The Hugin reader divides every row by its sum; the others give the row as saved. A row whose sum
    # inference cannot divide by (infinite, subnormal) Hugin refuses to write: read back divided, the
    # network would update where the one written refuses to.
    net = sprinkler()
    net.set_node_definition("S", row + [0.5, 0.5])
    path = tmp_path / f"model.{extension}"
    if extension == "net" and not sys.float_info.min <= sum(row) <= sys.float_info.max:
        error = failure(net.write_file, str(path))
        assert error.error_code == -2 and "ERROR: Node 'S' cannot be saved in Hugin format: its row 0 (C = T) sums to" in str(error)
        assert not path.exists()
        return
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    got = again.get_node_definition("S")
    assert got[:2] == (divided if extension == "net" else row), got
    assert got[2:] == [0.5, 0.5]
    # What was read is written as XML that reads back the same.
    xml = Network()
    xml.read_string(again.write_string())
    assert xml.get_node_definition("S") == got


NOISY_AND = """net N {
 node A { DEFINITION = { NAMESTATES = (a0, a1); }; };
 node B { DEFINITION = { NAMESTATES = (b0, b1); }; };
 node C { TYPE = NOISY_AND; PARENTS = (A, B); DEFINITION = { NAMESTATES = (c0, c1); PROBABILITIES = (%s); }; };
};
"""


@pytest.mark.parametrize("probabilities, beliefs", [
    ("0.8, 0.2, 0.6, 0.4, 1e308, 0.9", [0.28, 0.72]),
    ("0.8, 0.2, 0.6, 0.4, 1, 0", [0.28, 0.72]),
    ("8e307, 2e307, 0.6, 0.4, 1, 0", [0.28, 0.72]),
    ("0.8, 0.2, 0.6, 0.4, 1e-320, 0.9", None),
], ids=["huge-leak", "plain", "huge-parent", "subnormal-leak"])
def test_noisy_and_rows_give_finite_parameters_or_fail_the_read(tmp_path, probabilities, beliefs):
    path = tmp_path / "noisy.quv"
    path.write_text(NOISY_AND % probabilities)
    net = Network()
    if beliefs is None:
        error = failure(net.read_file, str(path))
        assert error.error_code == -4
        assert str(error).endswith("(line 4) : Invalid probabilities for node 'C': divided by the leak's, "
                                   "they give a parameter no double holds")
        assert net.get_node_count() == 0
        return
    net.read_file(str(path))
    assert all(math.isfinite(x) for x in net.get_node_definition("C"))
    net.update_beliefs()
    assert net.get_node_value("C") == pytest.approx(beliefs, abs=1e-15)
    again = Network()
    again.read_string(net.write_string())
    assert again.get_node_definition("C") == net.get_node_definition("C")


@pytest.mark.parametrize("kind, body, message", [
    ("cpt", "<state id='a'/><state id='b'/>{parents}<probabilities>0.5 0.5 0.5 0.5</probabilities>",
     "Invalid number of probabilities: 4, expected {size}"),
    ("utility", "{parents}<utilities>1 2 3 4</utilities>", "Invalid number of utilities: 4, expected {half}"),
])
@pytest.mark.parametrize("count", [26, 27, 30, 31])
def test_a_small_file_listing_many_parents_fails_at_once(tmp_path, kind, body, message, count):
    nodes = "".join(f'<cpt id="P{i}"><state id="a"/><state id="b"/><probabilities>0.5 0.5</probabilities></cpt>'
                    for i in range(count))
    parents = "<parents>" + " ".join(f"P{i}" for i in range(count)) + "</parents>"
    path = tmp_path / "many.xquv"
    path.write_text(f'<tolva version="1.0" id="n"><nodes>{nodes}<{kind} id="X">{body.format(parents=parents)}'
                    f'</{kind}></nodes></tolva>')
    assert path.stat().st_size < 3200
    # A table of the parents' size would take far more memory than the budget.
    error = within_budget(lambda: Network().read_file(str(path)), megabytes=128)
    assert error.error_code == -103

    def size(n):
        return str(2 ** n) if 2 ** n <= 2 ** 31 - 1 else "more than 2147483647"
    assert str(error).endswith(message.format(size=size(count + 1), half=size(count)))


def many_parents(extension, count, values):
    """A file of `count` parents P0.. of two outcomes and a child X of two outcomes given `values`
    probabilities, in the format of the extension."""
    parents = [f"P{i}" for i in range(count)]
    numbers = ["0.25", "0.75"] * (values // 2)
    if extension == "net":
        return ("net {\n}\n" + "".join(f'node {p} {{ states = ("a" "b"); }}\n' for p in parents + ["X"]) +
                "".join(f"potential ({p}) {{ data = (0.5 0.5); }}\n" for p in parents) +
                f"potential (X | {' '.join(parents)}) {{ data = ({' '.join(numbers)}); }}\n")
    if extension == "dsc":
        return ('belief network "n"\n' +
                "".join(f'node {p} {{ type : discrete [ 2 ] = {{ "a", "b" }}; }}\n' for p in parents + ["X"]) +
                "".join(f"probability ( {p} ) {{ 0.5, 0.5; }}\n" for p in parents) +
                f"probability ( X | {', '.join(parents)} ) {{ {', '.join(numbers)}; }}\n")
    if extension == "dne":
        return ("bnet n {\n" +
                "".join(f"node {p} {{ discrete = TRUE; states = (a, b); parents = (); probs = (0.5, 0.5); }};\n"
                        for p in parents) +
                f"node X {{ discrete = TRUE; states = (a, b); parents = ({', '.join(parents)}); "
                f"probs = ({', '.join(numbers)}); }};\n}};\n")
    if extension == "bif":
        return ('<BIF VERSION="0.3"><NETWORK><NAME>n</NAME>' +
                "".join(f'<VARIABLE TYPE="nature"><NAME>{p}</NAME><OUTCOME>a</OUTCOME><OUTCOME>b</OUTCOME></VARIABLE>'
                        for p in parents + ["X"]) +
                "".join(f"<DEFINITION><FOR>{p}</FOR><TABLE>0.5 0.5</TABLE></DEFINITION>" for p in parents) +
                "<DEFINITION><FOR>X</FOR>" + "".join(f"<GIVEN>{p}</GIVEN>" for p in parents) +
                f"<TABLE>{' '.join(numbers)}</TABLE></DEFINITION></NETWORK></BIF>\n")
    if extension == "erg":
        return (f"{count + 1}\n" + "2 " * (count + 1) + "\n" + "0\n" * count +
                f"{count} " + " ".join(str(i + 1) for i in range(count)) + "\n/* Probabilities */\n" +
                "2 0.5 0.5\n" * count + f"{values} {' '.join(numbers)}\n/* Names */\n{' '.join(parents)} X\n")
    if extension == "quv":
        return ("net n\n{\n" +
                "".join(f" node {p} {{ TYPE = CPT; DEFINITION = {{ NAMESTATES = (a, b); "
                        f"PROBABILITIES = (0.5, 0.5); }}; }};\n" for p in parents) +
                f" node X {{ TYPE = CPT; PARENTS = ({', '.join(parents)}); DEFINITION = {{ NAMESTATES = (a, b); "
                f"PROBABILITIES = ({', '.join(numbers)}); }}; }};\n}};\n")
    if extension == "dxp":
        states = '{ standard s0 { NAME : "a"; } standard s1 { NAME : "b"; } }'
        return ('diagnostic network "n"\nkb { NOTES : "x"; }\nnodes {\n' +
                "".join(f" standard {p} {{ type : discrete [ 2 ] = 3 D {states}; }}\n" for p in parents + ["X"]) +
                "}\nnetwork {\n" +
                "".join(f" standard {p} parent ( ) {{ PROB : {{ ( 0 ) ; 0.5, 0.5 ; }} }}\n" for p in parents) +
                f" standard X parent ( {', '.join(parents)} ) {{ PROB : {{ " + "( 0 ) ; 0.25, 0.75 ; " * (values // 2) +
                "} }\n}\n")
    raise ValueError(extension)


CANNOT_FILL = "The parents of node 'X' give it a table of 268435456 entries, more than the file can fill"
SIZE = "Invalid definition array size for node 'X': expected 268435456 and got 8"


@pytest.mark.parametrize("extension, code, message", [
    ("net", -4, SIZE), ("dne", -4, SIZE), ("bif", -103, SIZE), ("erg", -2, "ERROR:'8' : Invalid table size. The table of node 'Node27' has 268435456 entries"),
    ("dsc", -4, CANNOT_FILL), ("quv", -4, CANNOT_FILL), ("dxp", -4, CANNOT_FILL),
])
def test_a_small_file_in_any_format_listing_many_parents_fails_at_once(tmp_path, extension, code, message):
    # 27 parents and 8 probabilities: the table the parents give (2 GB) is refused before it is built,
    # and the network keeps what it held. The same file with two parents is read.
    path = tmp_path / f"many.{extension}"
    path.write_text(many_parents(extension, 27, 8))
    assert path.stat().st_size < 6000

    def read():
        net = Network()
        net.read_string(SMALL)
        try:
            net.read_file(str(path))
        except TOLVAException as error:
            return error.error_code, str(error), net.get_id()
        return None

    code_got, text, kept = within_budget(read, megabytes=128)
    assert (code_got, kept) == (code, "Small")
    first = text.split("\n")[1]
    assert first.endswith(message), text
    path.write_text(many_parents(extension, 2, 8))
    net = Network()
    net.read_file(str(path))
    assert len(net.get_parents(net.get_all_nodes()[-1])) == 2


LATIN1 = {
    "net": b'net\n{\n}\nnode R\xe9gen\n{\n states = ("ja" "n\xe9in");\n label = "R\xe9gen im Tal";\n}\n'
           b'potential (R\xe9gen) { data = (0.5 0.5); }\n',
    "dsc": b'belief network "n"\nnode R\xe9gen { name : "R\xe9gen im Tal"; type : discrete [ 2 ] = { "ja", "n\xe9in" }; }\n'
           b'probability ( R\xe9gen ) { 0.5, 0.5; }\n',
    "dne": b'bnet n {\nnode R\xe9gen { kind = NATURE; discrete = TRUE; states = (ja, n\xe9in); parents = (); '
           b'probs = (0.5, 0.5); title = "R\xe9gen im Tal"; };\n};\n',
    "quv": b'net n\n{\n node R\xe9gen\n {\n  TYPE = CPT;\n  HEADER = { ID = R\xe9gen; NAME = "R\xe9gen im Tal"; };\n'
           b'  PARENTS = ();\n  DEFINITION = { NAMESTATES = (ja, n\xe9in); PROBABILITIES = (0.5, 0.5); };\n };\n};\n',
    "erg": b'1\n2\n0\n/* Probabilities */\n2 0.5 0.5\n/* Names */\nR\xe9gen\n/* Labels */\nja n\xe9in\n',
    "dxp": b'diagnostic network "n"\nkb { NOTES : "x"; }\nnodes {\n standard R\xe9gen { NAME : "R\xe9gen im Tal"; '
           b'type : discrete [ 2 ] = 3 D { standard s0 { NAME : "ja"; } standard s1 { NAME : "n\xe9in"; } }; }\n}\n'
           b'network {\n standard R\xe9gen parent ( ) { PROB : { ( 0 ) ; 0.5, 0.5 ; } }\n}\n',
}


@pytest.mark.parametrize("extension", sorted(LATIN1))
def test_names_in_latin1_are_read_as_their_characters(tmp_path, extension):
    # A file whose names are Latin-1 bytes: every getter returns text, the names the file means, and
    # they stay the same through a save in our format and, where it is written, in the file's own.
    path = tmp_path / f"latin1.{extension}"
    path.write_bytes(LATIN1[extension])
    net = Network()
    net.read_file(str(path))
    assert net.get_all_node_ids() == ["Régen"]
    assert net.get_outcome_ids("Régen") == ["ja", "néin"]
    # Ergo names a node by its id.
    assert net.get_node_name("Régen") == ("Régen" if extension == "erg" else "Régen im Tal")
    again = Network()
    again.read_string(net.write_string())
    assert again.get_all_node_ids() == ["Régen"]
    assert again.get_outcome_ids("Régen") == ["ja", "néin"]
    assert again.get_node_name("Régen") == net.get_node_name("Régen")
    if extension != "dxp":
        copy = tmp_path / f"copy.{extension}"
        net.write_file(str(copy))
        own = Network()
        own.read_file(str(copy))
        assert own.get_all_node_ids() == ["Régen"]
        assert own.get_outcome_ids("Régen") == ["ja", "néin"]


@pytest.mark.parametrize("extension", [e for e in FORMATS if e not in XML_FORMATS])
@pytest.mark.parametrize("broken", ["x", ";", "0.99 junk"], ids=["word", "missing", "stray"])
def test_a_table_that_breaks_off_fails_the_read(tmp_path, extension, broken):
    # A word where a probability is due, the list ending there, or a stray word among the values: the
    # read fails, naming the node, and the network keeps what it held.
    path = tmp_path / f"model.{extension}"
    sprinkler().write_file(str(path))
    text = path.read_text()
    assert text.count("0.99") == 1  # the first probability of W
    path.write_text(text.replace("0.99", broken))
    net = sprinkler_in_use()
    before = state(net)
    error = failure(net.read_file, str(path))
    assert error.error_code == -4, str(error)
    node = "Node3" if extension == "erg" else "W"
    assert f"node '{node}'" in str(error), str(error)
    assert state(net) == before


# ---- Failed reads ------------------------------------------------------------------------------------


def sprinkler_in_use():
    """N2 with evidence Wet=T, a target, changed settings and a case."""
    net = Network()
    for name in ("Cloudy", "Sprinkler", "Rain", "Wet"):
        net.add_node(NodeType.CPT, name)
    for parent, child in (("Cloudy", "Sprinkler"), ("Cloudy", "Rain"), ("Sprinkler", "Wet"), ("Rain", "Wet")):
        net.add_arc(parent, child)
    net.set_node_definition("Cloudy", [0.5, 0.5])
    net.set_node_definition("Sprinkler", [0.1, 0.9, 0.5, 0.5])
    net.set_node_definition("Rain", [0.8, 0.2, 0.2, 0.8])
    net.set_node_definition("Wet", [0.99, 0.01, 0.9, 0.1, 0.9, 0.1, 0.0, 1.0])
    net.set_evidence("Wet", 0)
    net.set_target("Rain", True)
    net.set_sample_count(777)
    net.add_case("morning")
    net.update_beliefs()
    return net


def state(net):
    """The XML text and what it leaves out, with two settings read directly."""
    return network_state(net) + (net.get_sample_count(), net.get_case_count())


def truncated(text):
    return text[: len(text) // 2]


@pytest.mark.parametrize(
    "name, extension, content, code",
    [
        ("missing", "xquv", None, -103),
        ("truncated", "xquv", truncated, -103),
        ("unknown extension", "txt", lambda text: text, -2),
        ("unknown parent", "xquv", lambda text: text.replace("<parents>Cloudy", "<parents>Fog", 1), -103),
    ],
)
def test_a_failed_read_file_leaves_the_network_as_it_was(tmp_path, name, extension, content, code):
    net = sprinkler_in_use()
    before = state(net)
    path = tmp_path / ("net." + extension)
    if content is not None:
        path.write_text(content(net.write_string()))
    error = failure(net.read_file, str(path))
    assert error.error_code == code
    assert str(error).startswith(f"TOLVA Error {code} in function Network.ReadFile. \n")
    assert state(net) == before
    assert net.get_node_value("Rain")[0] == pytest.approx(0.707928, abs=1e-6)
    # The network goes on working as before.
    net.set_evidence("Sprinkler", 0)
    net.update_beliefs()
    assert net.get_node_value("Rain")[0] == pytest.approx(0.320388, abs=1e-6)


def test_a_failed_read_string_leaves_the_network_as_it_was():
    net = sprinkler_in_use()
    before = state(net)
    failure(net.read_string, truncated(net.write_string()))
    assert state(net) == before


def test_a_failed_read_reports_to_the_redirected_log(tmp_path):
    net = sprinkler_in_use()
    log = tmp_path / "log.txt"
    net.redirect_log(str(log))
    before = state(net)
    error = failure(net.read_file, str(tmp_path / "absent.xquv"))
    assert str(error) == "TOLVA Error -103 in function Network.ReadFile"
    assert state(net) == before
    net.redirect_log(2)  # closes the file
    assert "-103: Error at 0, 0 while loading" in log.read_text()


def test_a_diagnosis_over_the_network_outlives_a_failed_read(tmp_path):
    import zuvozod as z

    net = Network()
    f = net.add_node(NodeType.CPT, "F")
    t = net.add_node(NodeType.CPT, "T")
    net.add_arc(f, t)
    net.set_node_definition(f, [0.9, 0.1])
    net.set_node_definition(t, [0.2, 0.8, 0.9, 0.1])
    net.set_node_diag_type(f, z.NodeDiagType.FAULT)
    net.set_fault_outcome(f, 1, True)
    net.set_node_diag_type(t, z.NodeDiagType.OBSERVATION)
    net.set_ranked(t, True)
    diag = z.DiagNetwork(net)
    first = diag.update().faults[0].probability
    failure(net.read_file, str(tmp_path / "absent.xquv"))
    assert diag.update().faults[0].probability == first == pytest.approx(0.1)
