"""What our writers write reads back, or the write is refused.

Each network feature is written in every format, read back and compared on what must survive; where a
format cannot hold the feature, the write fails with the writer's own code and message before the file
is opened, so that an earlier file of that name is left as it was. Random names and ids then go through every format, must read back as they
were written and must be written again to the same bytes.
"""

import pathlib
import random

import numpy as np
import pytest

import zuvozod as z
from zuvozod import Network, NodeType, TOLVAException

FORMATS = ["xquv", "quv", "erg", "dne", "dsc", "net", "bif"]

CANNOT_SAVE = {
    "quv": (-2, "ERROR: This Network cannot be saved in QUV format"),
    "erg": (-2, "ERROR: This Network cannot be saved in Ergo format"),
    "dne": (-2, "ERROR: This Network cannot be saved in Netica format"),
    "dsc": (-2, "ERROR: This Network cannot be saved in Microsotf format"),
    "net": (-2, "ERROR: This Network cannot be saved in Hugin format"),
}
ONLY_TABLES_IN_BIF = (-51, "Only CPT and Truthtable nodes are supported in XMLBIF files.")


def kind_not_in(extension, node):
    return (-2, f"ERROR: '{node}' : Node type not supported by {'MSBN' if extension == 'dsc' else 'Hugin'}")


def kind_not_in_quv(node, kind):
    return (-2, f"ERROR: '{node}' : Node type {kind} not supported by QUV format")


def with_a():
    net = Network()
    net.set_name("Features")
    net.add_node(NodeType.CPT, "A")
    net.set_outcome_id("A", 0, "hi")
    net.set_outcome_id("A", 1, "lo")
    net.set_node_definition("A", [0.3, 0.7])
    return net


def beliefs(net):
    net.update_beliefs()
    return {net.get_node_id(h): (net.get_outcome_ids(h), np.round(net.get_node_value(h), 12).tolist())
            for h in net.get_all_nodes()}


# ---- Features: a network holding one, and the view of it that must survive a round trip ---------------


def dynamic():
    net = with_a()
    net.set_node_temporal_type("A", z.NodeTemporalType.PLATE)
    net.add_temporal_arc("A", "A", 1)
    net.set_node_temporal_definition("A", 1, [0.9, 0.1, 0.2, 0.8])
    net.set_slice_count(3)
    return net


def dynamic_view(net):
    parents = [(p.id, p.order) for p in net.get_temporal_parents("A", 1)]
    return (net.get_slice_count(), net.get_node_temporal_type("A"), parents,
            net.get_node_temporal_definition("A", 1))


def equation():
    net = with_a()
    net.add_node(NodeType.EQUATION, "X")
    net.set_node_equation("X", "X=Normal(0.5,2)")
    return net


def equation_view(net):
    return net.get_node_type("X"), net.get_node_equation("X")


def de_morgan():
    net = with_a()
    net.add_node(NodeType.DEMORGAN, "C")
    net.add_node(NodeType.DEMORGAN, "D")
    net.add_arc("C", "D")
    net.set_de_morgan_prior_belief("C", 0.4)
    net.set_de_morgan_prior_belief("D", 0.2)
    net.set_de_morgan_parent_weight("D", "C", 0.8)
    return net


def noisy_adder():
    net = with_a()
    net.add_node(NodeType.CPT, "N")
    net.set_node_type("N", 274)  # noisy-adder, which NodeType does not name
    net.add_arc("A", "N")
    net.set_outcome_id("N", 0, "yes")
    net.set_outcome_id("N", 1, "no")
    net.set_node_definition("N", [0.3, 0.7, 0.0, 1.0, 0.2, 0.8])
    return net


def mau_expressions():
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.set_node_definition("U", [4.0])
    net.add_node(NodeType.MAU, "M")
    net.add_arc("U", "M")
    net.add_arc("D", "M")
    net.set_mau_expressions("M", ["2*U", "3*U"])
    return net


def mau_view(net):
    return net.get_mau_expressions("M")


def blank_outcome_ids():
    net = with_a()
    net.set_intervals("A", [0.0, 1.0, 2.5, 4.0], True)
    return net


def outcomes_view(net):
    return net.get_outcome_ids("A"), net.get_intervals("A")


def truth_table_without_outcome_ids():
    net = with_a()
    net.add_node(NodeType.TRUTH_TABLE, "T")
    net.add_arc("A", "T")
    net.set_intervals("T", [0.0, 1.0, 2.0], True)
    net.set_node_definition("T", [0, 1, 1, 0])
    return net


def truth_table_view(net):
    return net.get_node_type("T"), net.get_outcome_ids("T"), net.get_intervals("T"), net.get_node_definition("T")


def negative_size():
    net = with_a()
    net.set_node_position("A", 0, 0, -5, -5)
    return net


def position_view(net):
    return net.get_node_position("A")


def empty_name():
    net = with_a()
    net.set_node_name("A", "")
    return net


def shared_name():
    net = with_a()
    net.add_node(NodeType.CPT, "B")
    net.set_node_name("A", "Same")
    net.set_node_name("B", "Same")
    net.set_node_position("B", 100, 40, 76, 36)
    return net


def names_view(net):
    return sorted(net.get_node_name(h) for h in net.get_all_nodes())


def named_like_the_network():
    # The network's name gives it an id, which a node made from a variable of that name must not take.
    net = with_a()
    net.set_name("Asia")
    net.set_node_name("A", "Asia")
    net.add_node(NodeType.CPT, "B")
    net.set_node_name("B", "B")
    net.add_arc("A", "B")
    net.set_node_position("B", 100, 40, 76, 36)
    return net


def long_ids():
    # Past the text writers' line width of 70: ids must not be broken over lines.
    net = Network()
    first, second = "N" + "a" * 79, "N" + "b" * 79
    for node in (first, second):
        net.add_node(NodeType.CPT, node)
        net.set_outcome_id(node, 0, "S" + "x" * 70)
        net.set_outcome_id(node, 1, "T" + "y" * 68)
    net.add_arc(first, second)
    net.set_node_position(second, 300, 40, 76, 36)
    return net


def rows_rounded_off_one():
    # Rows that are distributions whose floating-point sums miss 1 by a last digit.
    net = with_a()
    net.set_node_definition("A", [0.1, 0.9])
    net.add_node(NodeType.CPT, "B")
    for k in range(2, 6):
        net.add_outcome("B", f"s{k}")
    net.add_arc("A", "B")
    net.set_node_definition("B", [1 / 6] * 6 + [0.1, 0.2, 0.7, 0.0, 0.0, 0.0])
    net.set_node_position("B", 100, 40, 76, 36)
    return net


def tables_view(net):
    return {net.get_node_id(h): net.get_node_definition(h) for h in net.get_all_nodes()}


def ids_a_reader_generates():
    # Readers that make every node before they name it give it an id of this form for the time being.
    net = Network()
    net.add_node(NodeType.CPT, "Node0")
    net.add_node(NodeType.CPT, "Node1")
    net.add_arc("Node1", "Node0")
    net.set_node_position("Node1", 100, 40, 76, 36)
    return net


def network_id_of_a_node():
    # The API refuses it, but an XML file may give the network the id of one of its nodes.
    net = ids_a_reader_generates()
    shared = Network()
    shared.read_string(net.write_string().replace('id="Unnamed"', 'id="Node0"', 1))
    assert shared.get_id() == "Node0"
    return shared


def node_of_the_default_network_id():
    # The id of a new network, which a file of a format that gives the network none leaves it.
    net = Network()
    net.set_id("Net")
    net.add_node(NodeType.CPT, "Unnamed")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("Unnamed", "B")
    net.set_node_position("B", 100, 40, 76, 36)
    return net


def network_shares(extension, node):
    return (-2, f"ERROR: '{node}' : Network and node share this id, which {extension} files cannot hold")


def ids_view(net):
    return sorted((net.get_node_id(h), net.get_outcome_ids(h), net.get_parent_ids(h)) for h in net.get_all_nodes())


# feature -> (network, view, formats that keep it, refusals by format)
FEATURES = {
    "dynamic": (dynamic, dynamic_view, ["xquv"],
                {**CANNOT_SAVE, "bif": (-51, "Temporal networks are not supported in XMLBIF files.")}),
    "equation": (equation, equation_view, ["xquv", "dne"],
                 {"quv": kind_not_in_quv("X", "EQUATION"), "erg": CANNOT_SAVE["erg"], "dsc": kind_not_in("dsc", "X"),
                  "net": kind_not_in("net", "X"), "bif": ONLY_TABLES_IN_BIF}),
    # Netica holds DeMorgan and noisy-adder nodes as their full tables: the beliefs are the same.
    "de_morgan": (de_morgan, beliefs, ["xquv", "dne"],
                  {"quv": kind_not_in_quv("C", "DEMORGAN"), "erg": CANNOT_SAVE["erg"],
                   "dsc": kind_not_in("dsc", "C"),
                   "net": kind_not_in("net", "C"), "bif": ONLY_TABLES_IN_BIF}),
    "noisy_adder": (noisy_adder, beliefs, ["xquv", "dne", "dsc", "net"],
                    {"quv": kind_not_in_quv("N", "NOISY_ADDER"), "erg": CANNOT_SAVE["erg"],
                     "bif": ONLY_TABLES_IN_BIF}),
    "mau_expressions": (mau_expressions, mau_view, ["xquv"],
                        {**CANNOT_SAVE, "quv": kind_not_in_quv("M", "MAU with expressions"),
                         "bif": ONLY_TABLES_IN_BIF}),
    "blank_outcome_ids": (blank_outcome_ids, outcomes_view, ["xquv", "dne"],
                          {"quv": CANNOT_SAVE["quv"], "erg": CANNOT_SAVE["erg"], "dsc": CANNOT_SAVE["dsc"],
                           "net": CANNOT_SAVE["net"],
                           "bif": (-30, "Node 'A' has outcomes without ids; XMLBIF files name every outcome.")}),
    "truth_table_without_outcome_ids": (truth_table_without_outcome_ids, truth_table_view, ["xquv", "dne"],
                                        {"quv": CANNOT_SAVE["quv"], "erg": CANNOT_SAVE["erg"],
                                         "dsc": CANNOT_SAVE["dsc"], "net": CANNOT_SAVE["net"],
                                         "bif": (-30, "Node 'T' has outcomes without ids; "
                                                      "XMLBIF files name every outcome.")}),
    # Only the XML layout and the older text format keep sizes.
    "negative_size": (negative_size, position_view, ["xquv", "quv"], {}),
    "empty_name": (empty_name, names_view, ["xquv", "quv", "dsc"],
                   {"bif": (-30, "Node 'A' has an empty name; XMLBIF files name every variable.")}),
    "shared_name": (shared_name, names_view, ["xquv", "quv", "dne", "dsc", "net"],
                    {"bif": (-32, "Nodes 'A' and 'B' have the same name; XMLBIF files name each variable once.")}),
    "named_like_the_network": (named_like_the_network, names_view, [f for f in FORMATS if f != "erg"], {}),
    "long_ids": (long_ids, ids_view, [f for f in FORMATS if f != "bif"], {}),
    "ids_a_reader_generates": (ids_a_reader_generates, ids_view, FORMATS, {}),
    "network_id_of_a_node": (network_id_of_a_node, ids_view, ["xquv", "erg", "dsc", "net", "bif"],
                             {"quv": network_shares("QUV", "Node0"), "dne": network_shares("Netica", "Node0")}),
    "node_of_the_default_network_id": (node_of_the_default_network_id, ids_view, FORMATS, {}),
    # Written exactly, and read as written: Hugin's normalising of rows must leave these alone.
    "rows_rounded_off_one": (rows_rounded_off_one, tables_view, FORMATS, {}),
}

CASES = [(feature, extension, None) for feature, (_, _, kept, _) in FEATURES.items() for extension in kept] + [
    (feature, extension, refusal) for feature, (_, _, _, refused) in FEATURES.items()
    for extension, refusal in refused.items()]


@pytest.mark.parametrize("feature, extension, refusal", CASES)
def test_written_network_reads_back_or_the_write_is_refused(feature, extension, refusal, tmp_path):
    build, view, _, _ = FEATURES[feature]
    net = build()
    path = tmp_path / f"written.{extension}"
    if refusal is None:
        net.write_file(str(path))
        again = Network()
        again.read_file(str(path))
        assert view(again) == view(net)
        return
    code, text = refusal
    path.write_text("an earlier file")
    with pytest.raises(TOLVAException) as caught:
        net.write_file(str(path))
    assert caught.value.error_code == code
    assert text in str(caught.value)
    assert path.read_text() == "an earlier file"
    path.unlink()
    with pytest.raises(TOLVAException):
        net.write_file(str(path))
    assert not path.exists()


def test_network_text_keeps_a_negative_size_too():
    net = negative_size()
    text = net.write_string()
    assert "<position>0 0 -5 -5</position>" in text
    again = Network()
    again.read_string(text)
    assert position_view(again) == [0, 0, -5, -5]


# ---- Random names and ids ---------------------------------------------------------------------------

# What each format carries: node ids (XMLBIF rebuilds them from the names), node names (Ergo's are the
# ids), the network's name (Hugin and Ergo have none); every format carries the outcome ids.
CARRIES_IDS = {f for f in FORMATS if f != "bif"}
CARRIES_NAMES = {f for f in FORMATS if f != "erg"}
CARRIES_NETWORK_NAME = {"xquv", "quv", "dne", "dsc", "bif"}

ID_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
# Pieces of names: blanks, line breaks, quotes, backslashes, the formats' comment and block characters,
# XML's special characters and UTF-8. Other control bytes are left out: no XML document holds them.
NAME_PIECES = ["a", "Z", " ", "  ", "\t", "\n", "\r\n", '"', "\\", "\\n", "'", "%", "//", "/*", "/#", "#", "{",
               "}", ";", "=", "(", ")", "|", ",", ":", "&", "<", ">", "0.5", "-", "é", "ü€"]


def random_id(rng, taken):
    while True:
        length = rng.choice([1, 2, 8, 40, 62, 63, 64, 69, 70, 71, 72, 73, 80, 150, 300])
        text = rng.choice("aXz") + "".join(rng.choice(ID_CHARS) for _ in range(length - 1))
        if text.lower() not in taken:
            taken.add(text.lower())
            return text


def random_name(rng, taken):
    while True:
        if rng.random() < 0.15:
            text = rng.choice("xy") * rng.choice([65, 71, 72, 200])
        else:
            text = "".join(rng.choice(NAME_PIECES) for _ in range(rng.choice([1, 2, 5, 20, 60])))
        if text not in taken:
            taken.add(text)
            return text


def random_network(rng):
    net = Network()
    ids, names = set(), set()
    # The XML layout keeps the network's name in an attribute, where the format turns tabs and line
    # breaks into full stops.
    net.set_name(random_name(rng, set()).replace("\t", "").replace("\r", "").replace("\n", "") or "n")
    handles = []
    for i in range(rng.randint(1, 4)):
        h = net.add_node(NodeType.CPT, random_id(rng, ids))
        net.set_node_name(h, random_name(rng, names))
        outcomes = set()
        for k in range(rng.randint(2, 3)):
            outcome = random_id(rng, outcomes)
            if k < 2:
                net.set_outcome_id(h, k, outcome)
            else:
                net.add_outcome(h, outcome)
        # Distinct x keeps XMLBIF from laying the nodes out anew; one height keeps Hugin's turned-over
        # vertical axis exact.
        net.set_node_position(h, 100 * i, 0, 76, 36)
        for parent in handles:
            if rng.random() < 0.5:
                net.add_arc(parent, h)
        handles.append(h)
    return net


def carried(net, extension):
    nodes = []
    for h in net.get_all_nodes():
        nodes.append((net.get_node_id(h) if extension in CARRIES_IDS else None,
                      net.get_node_name(h) if extension in CARRIES_NAMES else None,
                      net.get_outcome_ids(h), net.get_parent_ids(h) if extension in CARRIES_IDS else None))
    return (net.get_name() if extension in CARRIES_NETWORK_NAME else None), sorted(nodes, key=repr)


@pytest.mark.parametrize("extension", FORMATS)
def test_random_names_and_ids_read_back_and_write_the_same_bytes(extension, tmp_path):
    rng = random.Random(f"names and ids in {extension}")
    first, second = tmp_path / f"first.{extension}", tmp_path / f"second.{extension}"
    for _ in range(40):
        net = random_network(rng)
        net.write_file(str(first))
        again = Network()
        again.read_file(str(first))
        assert carried(again, extension) == carried(net, extension)
        again.write_file(str(second))
        assert second.read_bytes() == first.read_bytes()


# ---- What each format drops without a word: the table of formats in docs/files-and-formats.md ---------

def _everything_but_the_model(points):
    net = Network()
    net.set_name("Plant")
    net.set_description("a plant")
    net.set_user_properties([z.UserProperty("owner", "ops")])
    net.add_node(NodeType.CPT, "a")
    net.add_node(NodeType.CPT, "b")
    net.add_arc("a", "b")
    net.set_node_name("a", "Alpha")
    net.set_node_description("a", "about a")
    net.set_node_question("a", "is it up?")
    net.set_node_position("a", 100, 200, 80, 40)
    net.set_node_bg_color("a", 0x112233)
    net.set_node_user_properties("a", [z.UserProperty("k", "v")])
    net.set_node_documentation("a", [z.DocItemInfo("manual", "http://example.org/a")])
    net.set_outcome_description("a", 0, "first")
    net.set_outcome_documentation("a", 0, [z.DocItemInfo("note", "http://example.org/a0")])
    net.set_node_diag_type("a", z.NodeDiagType.FAULT)
    net.set_fault_outcome("a", 1, True)
    net.set_outcome_label("a", 1, "BROKEN")
    net.set_outcome_fix("a", 1, "replace it")
    net.set_node_diag_type("b", z.NodeDiagType.OBSERVATION)
    net.set_fault_outcome("b", 0, True)  # marks of a node that is no fault
    net.set_outcome_label("b", 0, "LOW")
    net.set_ranked("b", True)
    net.set_node_cost("b", [5.0])
    net.set_node_chart_enabled("a", True)
    net.set_node_chart_size("a", 120, 90)
    net.add_case("seen")
    net.add_submodel(net.get_main_submodel(), "Sub")
    net.set_submodel_of_node("Sub", "b")
    if points:
        net.set_point_values("b", [1.5, 2.5])
    else:
        net.set_intervals("b", [0.0, 1.0, 2.0], False)
    return net


def _beyond_the_model(net):
    a, b = net.get_all_nodes()[:2]
    x, y, width, height = net.get_node_position(a)
    return {
        "centre": (x + width // 2, y + height // 2), "size": (width, height), "colour": net.get_node_bg_color(a),
        "submodels": net.get_submodel_count(),
        "network name": net.get_name(), "network description": net.get_description(),
        "node name": net.get_node_name(a), "node description": net.get_node_description(a),
        "question": net.get_node_question(a),
        "node links": [(d.title, d.path) for d in net.get_node_documentation(a)],
        "outcome description": net.get_outcome_description(a, 0),
        "outcome links": [(d.title, d.path) for d in net.get_outcome_documentation(a, 0)],
        "network properties": [(p.name, p.value) for p in net.get_user_properties()],
        "node properties": [(p.name, p.value) for p in net.get_node_user_properties(a)],
        "diagnostic roles": (str(net.get_node_diag_type(a)), str(net.get_node_diag_type(b))),
        "fault outcome": net.is_fault_outcome(a, 1), "label": net.get_outcome_label(a, 1),
        "fix": net.get_outcome_fix(a, 1), "ranked": net.is_ranked(b), "cost": net.get_node_cost(b),
        "intervals": net.get_intervals(b) if net.has_intervals(b) else None,
        "point values": net.get_point_values(b) if net.has_point_values(b) else None,
        "node id": net.get_node_id(a),
        "chart shown": (net.is_node_chart_enabled(a), net.is_node_chart_enabled(b)),
        "chart size": net.get_node_chart_size(a),
        "other label": net.get_outcome_label(b, 0), "other fault": net.is_fault_outcome(b, 0),
        "cases": net.get_all_case_names(),
    }


_LAYOUT = {"size", "colour", "submodels"}
_CHARTS = {"chart shown", "chart size"}
_DOCUMENTATION = {"network name", "network description", "node name", "node description", "question",
                  "node links", "outcome description", "outcome links"}
_DIAGNOSIS = {"diagnostic roles", "fault outcome", "label", "fix", "ranked", "cost", "other label", "other fault"}
_BOUNDS = {"intervals", "point values"}

_NETWORK_PROPERTIES = {"network properties"}
_ALL_PROPERTIES = {"network properties", "node properties"}

# The words of that table, column by column, as the values they name. A cell in words not
# listed here fails the test, so that the table cannot change without the test reading the change.
_CELL_WORDS = [
    {"the nodes' bar charts (shown or not, and their size)": _CHARTS,
     "sizes, colours, submodels, bar charts (node centres kept)": _LAYOUT | _CHARTS,
     "sizes, colours, submodels, bar charts (centres kept)": _LAYOUT | _CHARTS,
     # The network of that test has its nodes at two places: XMLBIF keeps their centres.
     "sizes, colours, submodels, bar charts (centres kept, unless every node has the same one: then the nodes are "
     "laid out in layers)": _LAYOUT | _CHARTS,
     "sizes, colours, submodels, bar charts (centres kept, all shifted vertically by one amount)":
         _LAYOUT | _CHARTS | {"centre"},
     "sizes, colours, submodels, the bar charts' size (centres and whether a bar chart is shown kept)":
         _LAYOUT | {"chart size"}},
    {"—": set(),
     "all, the network's and the nodes' names included": _DOCUMENTATION,
     "all but the nodes' names": _DOCUMENTATION - {"node name"},
     "all but the network's and the nodes' names": _DOCUMENTATION - {"network name", "node name"},
     "all but the network's name and description and the nodes' names":
         _DOCUMENTATION - {"network name", "network description", "node name"},
     "questions, links, outcome descriptions": {"question", "node links", "outcome description", "outcome links"}},
    {"—": set(), "all": _ALL_PROPERTIES, "the network's (the nodes' kept)": _NETWORK_PROPERTIES},
    {"—": set(), "all": _DIAGNOSIS},
    {"—": set(), "both dropped": _BOUNDS},
    {"—": set(), 'replaced by the node\'s name made an identifier ("Rain today" comes back as `Rain_today`)': {"node id"}},
    {"all": {"cases"}},
]


def _readme_dropped():
    """What the table of formats says each format drops; the XML format drops the labels and fault marks of
    nodes that are no faults, as the sentence before the table says."""
    text = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "files-and-formats.md").read_text()
    assert " ".join(text.split()).count(
        "The XML format keeps everything but these: outcome labels and fault marks are written for fault "
        "nodes only, so a node whose diagnostic role is observation or auxiliary loses the labels and fault "
        "marks set on its outcomes (`.quv` keeps them);") == 1
    table = text[text.index("| format | layout |"):].split("\n\n", 1)[0]
    dropped = {"xquv": {"other label", "other fault"}}
    for row in table.splitlines()[2:]:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        assert len(cells) == 1 + len(_CELL_WORDS), row
        extension = cells[0].strip("`.")
        dropped[extension] = set().union(*(words[cell] for words, cell in zip(_CELL_WORDS, cells[1:])))
    assert sorted(dropped) == sorted(FORMATS)
    return dropped


@pytest.mark.parametrize("extension", FORMATS)
def test_each_format_drops_what_the_format_table_says_and_nothing_more(extension, tmp_path):
    dropped = set()
    for points in (False, True):
        net = _everything_but_the_model(points)
        before = _beyond_the_model(net)
        path = tmp_path / f"plant.{extension}"
        net.write_file(str(path))
        again = Network()
        again.read_file(str(path))
        after = _beyond_the_model(again)
        dropped |= {k for k in before if before[k] is not None and after[k] != before[k]}
    assert dropped == _readme_dropped()[extension]


def test_nodes_that_all_share_one_centre_are_laid_out_by_xmlbif_alone(tmp_path):
    """As the format table says: XMLBIF lays out nodes that all stand at one place (here where new nodes
    stand), in layers along the arcs; the other formats keep the centre."""
    net = Network()
    for node in ("A", "B", "C"):
        net.add_node(NodeType.CPT, node)
    net.add_arc("A", "B")
    net.add_arc("A", "C")
    for extension in FORMATS:
        path = tmp_path / f"piled.{extension}"
        net.write_file(str(path))
        again = Network()
        again.read_file(str(path))
        positions = [again.get_node_position(h)[:2] for h in again.get_all_nodes()]
        if extension == "bif":
            a, b, c = positions
            assert b[0] == c[0] > a[0] and b[1] != c[1], positions
        else:
            assert positions == [[-38, -18]] * 3, (extension, positions)


# ---- Random tables: a file either reads back as the network written or is refused -----------------------

def random_rows(rng, count, k):
    """Rows of a table: mostly distributions, some unnormalised, some of zeros or with a subnormal sum."""
    rows = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.1:
            rows += [0.0] * k
        elif kind < 0.15:
            rows += [1e-320] + [0.0] * (k - 1)
        elif kind < 0.3:
            rows += [rng.uniform(0.1, 3.0) for _ in range(k)]
        else:
            weights = [rng.random() + 1e-3 for _ in range(k)]
            rows += [w / sum(weights) for w in weights]
    return rows


def update(net):
    try:
        net.update_beliefs()
    except TOLVAException as error:
        return error.error_code
    return [net.get_node_value(h) for h in net.get_all_nodes()]


@pytest.mark.parametrize("extension", FORMATS)
def test_random_tables_read_back_as_the_network_written_or_are_refused(extension, tmp_path):
    rng = random.Random(f"tables in {extension}")
    path = tmp_path / f"m.{extension}"
    written = 0
    for _ in range(60):
        net = random_network(rng)
        for h in net.get_all_nodes():
            parents = 1
            for p in net.get_parents(h):
                parents *= net.get_outcome_count(p)
            net.set_node_definition(h, random_rows(rng, parents, net.get_outcome_count(h)))
        before = update(net)
        try:
            net.write_file(str(path))
        except TOLVAException as error:
            assert error.error_code == -2 and "cannot be saved" in str(error)
            continue
        written += 1
        again = Network()
        again.read_file(str(path))
        after = update(again)
        if isinstance(before, int):
            assert after == before
        else:
            assert not isinstance(after, int)
            for mine, theirs in zip(before, after):
                assert theirs == pytest.approx(mine, rel=1e-7, abs=1e-12)
    assert written >= 20


def test_what_the_xml_format_drops_as_its_document_says(tmp_path):
    """A colour's top byte, `ranked` on a node that is no observation, the main submodel's position."""
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.set_node_bg_color("A", 0x12345678)
    net.set_ranked("A", True)
    main = net.get_main_submodel()
    default = net.get_submodel_position(main)
    net.set_submodel_position(main, 10, 20, 300, 400)
    path = tmp_path / "drops.xquv"
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    assert again.get_node_bg_color("A") == 0x345678
    assert not again.is_ranked("A")
    assert again.get_submodel_position(again.get_main_submodel()) == default


# ---- Random positions at and near the edges of the int range ----------------------------------------
#
# A caller places a node by its corner and size, both ints, and a box at the edge of the range reaches
# past it. Formats that keep the size give the position back as it was; those that keep the centre alone
# give each node the default size (76 by 36) and keep the centre, the corner at the nearest int where that
# box's corner would leave the range. Hugin files also turn the vertical axis over, and the reader turns
# it back with the drawing shifted by one amount, its lowest centre at -18 or above: a drawing whose
# centres lie further apart vertically than that leaves room for is refused, and every other one comes
# back with its centres at their distances. A node at an edge never comes back at the other one.

INT_MIN, INT_MAX = -2**31, 2**31 - 1
LOWEST_CENTRE, HIGHEST_CENTRE = INT_MIN + INT_MIN // 2, INT_MAX + INT_MAX // 2
KEEP_BOXES = {"xquv", "quv"}
FAR_APART = "the node positions lie too far apart to turn the vertical axis over within the int range"
# The most that the centres of a Hugin drawing may lie apart vertically: the lowest comes back at -18 at
# the least, and a box of the default height around the highest must start within the range.
HUGIN_SPAN = INT_MAX + 36


def nearest_int(value):
    return max(INT_MIN, min(INT_MAX, value))


def half(size):
    """Half a size, truncated toward zero as the engine halves it."""
    return -(-size // 2) if size < 0 else size // 2


def random_coordinate(rng):
    kind = rng.random()
    if kind < 0.3:
        return rng.choice((INT_MIN, INT_MAX))
    if kind < 0.7:
        return rng.choice((INT_MIN + rng.randrange(300), INT_MAX - rng.randrange(300)))
    if kind < 0.85:
        return rng.randrange(-1000, 1000)
    return rng.randrange(INT_MIN, INT_MAX + 1)


def random_size(rng):
    kind = rng.random()
    if kind < 0.3:
        return rng.choice((0, 36, 76))
    if kind < 0.7:
        return rng.randrange(1, 300)
    if kind < 0.85:
        return -rng.randrange(1, 300)
    return rng.choice((INT_MIN, INT_MAX, rng.randrange(INT_MIN, INT_MAX + 1)))


def random_drawing(rng):
    """Rectangles (left, top, width, height): nodes near both edges, tall ones, ones of negative height, or
    a single node."""
    kind = rng.choice(("edges", "tall", "negative height", "single"))
    rects = []
    for _ in range(1 if kind == "single" else 3):
        x, y, w, h = random_coordinate(rng), random_coordinate(rng), random_size(rng), random_size(rng)
        if kind == "tall" and rng.random() < 0.6:
            h = rng.randrange(2**29, 2**31)
            y = rng.choice((y, rng.randrange(-2000, 2000)))
        elif kind == "negative height" and rng.random() < 0.6:
            h = -rng.choice((rng.randrange(1, 300), rng.randrange(2**29, 2**31 + 1)))
        rects.append((x, y, w, h))
    return rects


def expected_positions(extension, rects):
    """The rectangles read back from a format that gives them back whatever they are (all but Hugin)."""
    if extension in KEEP_BOXES:
        return [list(r) for r in rects]
    return [[nearest_int(x + half(w) - 38), nearest_int(y + half(h) - 18), 76, 36] for x, y, w, h in rects]


@pytest.mark.parametrize("extension", FORMATS)
def test_random_positions_at_the_edges_of_the_int_range_read_back_where_they_were(extension, tmp_path):
    rng = random.Random(f"positions in {extension}")
    path = tmp_path / f"edges.{extension}"
    written = refused = 0
    for _ in range(160):
        net = Network()
        rects = random_drawing(rng)
        for i, rect in enumerate(rects):
            net.add_node(NodeType.CPT, f"N{i}")
            net.set_node_position(i, *rect)
            if i > 0:
                net.add_arc(i - 1, i)
        group = net.add_submodel(net.get_main_submodel(), "Group")
        box = (random_coordinate(rng), random_coordinate(rng), random_size(rng), random_size(rng))
        net.set_submodel_position(group, *box)
        centres = [y + half(h) for _, y, _, h in rects]
        if extension == "net" and max(centres) - min(centres) > HUGIN_SPAN:
            with pytest.raises(TOLVAException) as refusal:
                net.write_file(str(path))
            message = str(refusal.value)
            assert refusal.value.error_code == -2 and FAR_APART in message, rects
            # The message names a node the reader would move and says where it would put it.
            assert "would put node 'N" in message and "outside the int range" in message, message
            refused += 1
            continue
        net.write_file(str(path))
        written += 1
        again = Network()
        again.read_file(str(path))
        back = [again.get_node_position(i) for i in range(len(rects))]
        if extension == "net":
            # The default size, the horizontal centre as the other formats keep it, and every vertical
            # centre moved by one amount.
            assert [[x, w, h] for x, _, w, h in back] == \
                [[r[0], 76, 36] for r in expected_positions("dne", rects)], rects
            shifts = {y + 18 - centre for (_, y, _, _), centre in zip(back, centres)}
            assert len(shifts) == 1, (rects, back)
            continue
        expected = expected_positions(extension, rects)
        if extension == "bif" and len(rects) > 1 and len({(x + half(w), y + half(h)) for x, y, w, h in expected}) == 1:
            continue  # every node on one centre: the reader lays the network out afresh
        assert back == expected, rects
        if extension in KEEP_BOXES:
            assert again.get_submodel_position("Group") == list(box)
    # Nodes at both edges of the vertical axis lie too far apart for Hugin files, which refuse them.
    assert written >= 60 and (refused >= 20 if extension == "net" else refused == 0)


@pytest.mark.parametrize("rect", [
    (INT_MAX, INT_MAX, 600, 300),
    (INT_MIN, INT_MIN, 600, 300),
    (INT_MAX - 100, INT_MIN + 100, INT_MAX, -301),
    (INT_MIN, INT_MAX, INT_MIN, INT_MAX),
])
def test_a_plate_at_the_edges_of_the_int_range_reads_back_where_it_was(rect, tmp_path):
    """The plate's rectangle goes through the XML layout as a node's does."""
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.set_node_temporal_type("X", z.NodeTemporalType.PLATE)
    net.set_temporal_plate_position(*rect)
    path = tmp_path / "plate.xquv"
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    assert again.get_temporal_plate_position() == list(rect)
    # The file holds the box where it is: its left and top corners are the ones given.
    corners = path.read_text().split("<plate ", 1)[1].split(">", 1)[1].split("<", 1)[0].split()
    assert [int(c) for c in corners[:2]] == list(rect[:2])


# ---- Control characters in a network's names and texts ------------------------------------------------
#
# No XML document can hold a control character other than tab, newline and carriage return, nor U+FFFE
# or U+FFFF, so no name or free text of a network holds one, whichever way it would come in: the call
# that sets the text refuses it, with the code it gives a text holding a zero byte, and every reader
# refuses a file that gives one. Every other text is kept by each format that keeps the field.

def texts_network():
    net = Network()
    net.set_name("Texts")
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.add_submodel(net.get_main_submodel(), "Group")
    net.set_node_diag_type("A", z.NodeDiagType.FAULT)
    net.add_case("first")
    return net


def interval_network():
    net = texts_network()
    net.add_node(NodeType.EQUATION, "E")
    net.set_node_equation_discretization("E", [z.DiscretizationInterval("low", 0), z.DiscretizationInterval("high", 1)])
    return net


def interval_label(net):
    return net.get_node_equation_discretization("E")[0].id


def group_text(getter):
    """The text of submodel Group, None where a format read back has no such submodel."""
    def text(net):
        try:
            return getter(net, "Group")
        except TOLVAException:
            return None
    return text


# field: (network maker, setter, getter, the code a refused text gets)
TEXT_FIELDS = {
    "network name": (texts_network, lambda n, t: n.set_name(t), lambda n: n.get_name(), -2),
    "network description": (texts_network, lambda n, t: n.set_description(t), lambda n: n.get_description(), -2),
    "node name": (texts_network, lambda n, t: n.set_node_name("A", t), lambda n: n.get_node_name(0), -2),
    "node description": (texts_network, lambda n, t: n.set_node_description("A", t),
                         lambda n: n.get_node_description(0), -2),
    "node question": (texts_network, lambda n, t: n.set_node_question("A", t), lambda n: n.get_node_question(0), -2),
    "node link": (texts_network, lambda n, t: n.set_node_documentation("A", [z.DocItemInfo(t, "m.pdf")]),
                  lambda n: [d.title for d in n.get_node_documentation(0)], -2),
    "submodel name": (texts_network, lambda n, t: n.set_submodel_name("Group", t),
                      group_text(lambda n, s: n.get_submodel_name(s)), -2),
    "submodel description": (texts_network, lambda n, t: n.set_submodel_description("Group", t),
                             group_text(lambda n, s: n.get_submodel_description(s)), -2),
    "outcome label": (texts_network, lambda n, t: n.set_outcome_label("A", 0, t), lambda n: n.get_outcome_label(0, 0), -2),
    "outcome fix": (texts_network, lambda n, t: n.set_outcome_fix("A", 0, t), lambda n: n.get_outcome_fix(0, 0), -2),
    "outcome description": (texts_network, lambda n, t: n.set_outcome_description("A", 0, t),
                            lambda n: n.get_outcome_description(0, 0), -2),
    "outcome link": (texts_network, lambda n, t: n.set_outcome_documentation("A", 0, [z.DocItemInfo("manual", t)]),
                     lambda n: [d.path for d in n.get_outcome_documentation(0, 0)], -2),
    "interval label": (interval_network, lambda n, t: n.set_node_equation_discretization(
        "E", [z.DiscretizationInterval(t, 0), z.DiscretizationInterval("high", 1)]), interval_label, -2),
    "case name": (texts_network, lambda n, t: n.set_case_name(0, t), lambda n: n.get_all_case_names(), -30),
    "case description": (texts_network, lambda n, t: n.set_case_description(0, t),
                         lambda n: n.get_case_description(0) if n.get_case_count() else None, -2),
    "case category": (texts_network, lambda n, t: n.set_case_category(0, t),
                      lambda n: n.get_case_category(0) if n.get_case_count() else None, -2),
}
CONTROL_TEXTS = ["a\x01b", "\x08", "x\x1f", "\x0c", "a\ufffeb", "\uffff", "a\tb", "a\nb", "a\rb", "a\x7fb", "a\x85b"]


def unheld(text):
    return next((c for c in text if (ord(c) < 32 and c not in "\t\n\r") or c in "\ufffe\uffff"), None)


def read_into_fresh(path):
    net = Network()
    net.read_file(str(path))
    return net


@pytest.mark.parametrize("field", TEXT_FIELDS)
def test_control_characters_are_refused_where_a_text_is_set_or_read_and_others_read_back(field, tmp_path):
    make, setter, getter, code = TEXT_FIELDS[field]
    # The formats that keep the field: a plain text set there comes back.
    keeping = []
    for extension in FORMATS:
        net = make()
        setter(net, "QQtextQQ")
        path = tmp_path / f"plain.{extension}"
        try:
            net.write_file(str(path))
        except TOLVAException:
            continue  # the format holds no node of this kind
        if "QQtextQQ" in repr(getter(read_into_fresh(path))):
            keeping.append(extension)
    assert "xquv" in keeping
    for text in CONTROL_TEXTS:
        character = unheld(text)
        net = make()
        if character is None:
            setter(net, text)
            for extension in keeping:
                path = tmp_path / f"kept.{extension}"
                path.unlink(missing_ok=True)
                try:
                    net.write_file(str(path))
                except TOLVAException as refused:
                    # A format whose field holds identifiers alone refuses the text, naming it.
                    assert refused.error_code == -2 and f"'{text}'" in str(refused) and not path.exists()
                    continue
                assert getter(read_into_fresh(path)) == getter(net), (extension, text)
            continue
        before = getter(net)
        with pytest.raises(TOLVAException) as refused:
            setter(net, text)
        assert refused.value.error_code == code
        assert f"U+{ord(character):04X}, which XML files cannot hold" in str(refused.value)
        assert getter(net) == before
        # A file giving the text, made by putting its bytes in place of a plain one: the read fails, and the
        # network read into keeps what it held.
        for extension in keeping:
            setter(net, "QQtextQQ")
            path = tmp_path / f"given.{extension}"
            net.write_file(str(path))
            written = path.read_bytes()
            assert b"QQtextQQ" in written
            path.write_bytes(written.replace(b"QQtextQQ", text.encode()))
            holder = Network()
            holder.set_name("Held")
            with pytest.raises(TOLVAException) as failed:
                holder.read_file(str(path))
            if extension in ("xquv", "bif"):
                assert failed.value.error_code == -103  # no XML parser takes the character
            else:
                # Named as a text no network may hold, or, outside quotes, as a character no token holds.
                assert failed.value.error_code == -126 and f"U+{ord(character):04X}" in str(failed.value)
            assert holder.get_name() == "Held" and holder.get_node_count() == 0


def test_learned_nodes_take_column_names_a_network_may_hold():
    """A column name no network's name may hold leaves its learned node named by its id, and the network
    learned saves; the other column keeps its name."""
    import pandas as pd
    from zuvozod import learning

    data = learning.DataSet()
    data.read_pandas_dataframe(pd.DataFrame({"a\x01b": ["x", "y", "x", "y"], "rain today": ["p", "q", "q", "p"]}))
    for learn in (lambda d: learning.BayesianSearch().learn(d), lambda d: learning.PC().learn(d).make_network(d)):
        net = learn(data)
        assert [net.get_node_name(h) for h in net.get_all_nodes()] == ["a_b", "rain today"]
        again = Network()
        again.read_string(net.write_string())
        assert sorted(again.get_node_name(n) for n in again.get_all_node_ids()) == ["a_b", "rain today"]
