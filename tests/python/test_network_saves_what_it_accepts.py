"""What the API accepts saves in every format and reads back as it was, or the setter refuses it.

Families: layout rectangles of any sign, submodel and network ids, ids and names of any length, the
empty network, cost arcs and tables whose ends change kind or outcome count, noisy-MAX tables of large
parameters, truth tables with rows that make no outcome certain, and the diagnosis data of outcomes without
ids. Each is written in every writer format, read back and compared on what the format
carries; where a format cannot hold it, the write is refused before the file is opened.
"""

import pytest

from network_state import HOLDS_COSTS, HOLDS_KINDS, node_answers
from zuvozod import DocItemInfo, Network, NodeDiagType, NodeTemporalType, NodeType, TOLVAException

FORMATS = ["xquv", "quv", "erg", "net", "dne", "dsc", "bif"]
# Formats that keep the rectangle of a node and of a submodel, and the submodel tree.
KEEP_SIZES = {"xquv", "quv"}
# XMLBIF rebuilds node ids from the names; Ergo's names are its ids.
KEEP_IDS = {f for f in FORMATS if f != "bif"}
KEEP_NAMES = {f for f in FORMATS if f != "erg"}
KEEP_NETWORK_ID = {"xquv", "quv", "dne"}


def read_back(net, extension, tmp_path):
    path = tmp_path / f"written.{extension}"
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    return again


def expect_refusal(code, text, call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    assert caught.value.error_code == code
    assert text in str(caught.value)


def two_nodes(first="A", second="B"):
    net = Network()
    net.set_id("Plant")
    for i, node in enumerate((first, second)):
        net.add_node(NodeType.CPT, node)
        net.set_node_position(node, 200 * i, 0, 76, 36)
    net.add_arc(first, second)
    net.set_node_definition(second, [0.1, 0.9, 0.7, 0.3])
    return net


def structure(net, extension):
    nodes = []
    for h in net.get_all_nodes():
        nodes.append((net.get_node_id(h) if extension in KEEP_IDS else None,
                      net.get_node_name(h) if extension in KEEP_NAMES else None,
                      net.get_outcome_ids(h),
                      [net.get_node_id(p) if extension in KEEP_IDS else net.get_node_name(p)
                       for p in net.get_parents(h)],
                      net.get_node_definition(h)))
    return sorted(nodes, key=repr)


# ---- Layout: a rectangle of any sign reads back as it was set -----------------------------------------

RECTS = [
    (10, 20, -30, 40),
    (20, 0, -31, -7),  # odd negative sizes: the corners' halves are truncated toward zero
    (-5, 0, 5, 3),  # odd positive width left of the origin
    (-40, -9, -1, -1),
    (7, 7, 0, 0),
    (2147483647, 2147483647, 2147483647, 2147483647),
    (-2147483648, -2147483648, -2147483648, 3),
]


def laid_out(rect):
    net = two_nodes()
    net.set_node_position("A", *rect)
    group = net.add_submodel(net.get_main_submodel(), "Group")
    net.set_submodel_position(group, *rect)
    net.set_submodel_of_node("Group", "B")
    return net


def layout(net):
    return (net.get_node_position("A"), net.get_submodel_position("Group"),
            net.get_submodel_id(net.get_submodel_of_node("B")))


@pytest.mark.parametrize("rect", RECTS)
@pytest.mark.parametrize("extension", FORMATS)
def test_any_rectangle_saves_in_every_format(extension, rect, tmp_path):
    net = laid_out(rect)
    # Hugin's reader gives every node the default height around its centre turned over: a node whose
    # centre lies more than the int range above -18 and half that height from B's cannot come back at its
    # distance, and the writer refuses the drawing.
    centres = [rect[1] + (-(-rect[3] // 2) if rect[3] < 0 else rect[3] // 2), 18]
    if extension == "net" and abs(centres[0] - centres[1]) > 2**31 - 1 + 36:
        with pytest.raises(TOLVAException) as refused:
            read_back(net, extension, tmp_path)
        assert refused.value.error_code == -2 and "would put node 'A' at y" in str(refused.value)
        return
    again = read_back(net, extension, tmp_path)
    assert structure(again, extension) == structure(net, extension)
    if extension in KEEP_SIZES:
        assert layout(again) == layout(net) == (list(rect), list(rect), "Group")


# The formats that keep a node's centre and not its size give it the default size (76 by 36) when read:
# the centre is kept, and where the corner of that box would leave the int range it is the nearest int.
# A node at the edge of the int range comes back at that edge, never wrapped round to the far side.
@pytest.mark.parametrize("left, width, expected", [
    (-2**31, 0, -2**31),
    (-2**31, 40, -2**31),
    (-2**31, 75, -2**31),
    (2**31 - 1, 76, 2**31 - 1),
    (2**31 - 1, 120, 2**31 - 1),
    (2**31 - 1 - 47, 120, 2**31 - 1 - 25),
    (2**31 - 1 - 40, 40, 2**31 - 1 - 58),
    (2**31 - 1 - 10, 10, 2**31 - 1 - 43),
])
@pytest.mark.parametrize("extension", [f for f in FORMATS if f not in KEEP_SIZES])
def test_a_node_at_the_edge_of_the_int_range_does_not_wrap(extension, left, width, expected, tmp_path):
    net = two_nodes()
    # Hugin files turn the vertical axis over: there only x is at the edge.
    top = 0 if extension == "net" else left
    net.set_node_position("A", left, top, width, width)
    again = read_back(net, extension, tmp_path)
    x, y, w, h = again.get_node_position("A")
    assert (x, w, h) == (expected, 76, 36)
    if extension != "net":
        assert y == max(-2**31, min(2**31 - 1, top + width // 2 - 18))


@pytest.mark.parametrize("rect", RECTS)
def test_any_rectangle_saves_as_network_text(rect):
    net = laid_out(rect)
    # The plate of a dynamic network is a rectangle too, which only the XML format keeps.
    net.set_node_temporal_type("B", NodeTemporalType.PLATE)
    net.set_temporal_plate_position(*rect)
    text = net.write_string()
    again = Network()
    again.read_string(text)
    assert layout(again) == layout(net)
    assert again.get_temporal_plate_position() == list(rect)
    assert again.write_string() == text


# Corners in reverse order are how a negative size is written; they read as that size and are written
# again as they stood.
CORNERS = [
    ("10 20 -20 60", [10, 20, -30, 40]),
    ("20 0 -11 -7", [20, 0, -31, -7]),
    ("0 0 5 3", [0, 0, 5, 3]),
    ("-5 0 0 0", [-5, 0, 5, 0]),
    ("5 3 0 0", [5, 3, -5, -3]),
]


@pytest.mark.parametrize("corners, rect", CORNERS)
def test_corners_read_as_written(corners, rect):
    net = two_nodes()
    text = net.write_string()
    at = text.index("<position>", text.index('<node id="A">'))
    text = text[:at] + f"<position>{corners}" + text[text.index("</position>", at):]
    net.read_string(text)
    assert net.get_node_position("A") == rect
    assert f"<position>{corners}</position>" in net.write_string()


# ---- Submodel ids: a clash the file could not read back is refused at the setter -----------------------


def grouped():
    net = two_nodes()
    left = net.add_submodel(net.get_main_submodel(), "Left")
    right = net.add_submodel(net.get_main_submodel(), "Right")
    net.set_submodel_of_node("Left", "A")
    net.set_submodel_of_node("Right", "B")
    return net, left, right


def ids(net):
    subs = [net.get_first_submodel()]
    while (h := net.get_next_submodel(subs[-1])) != -1:
        subs.append(h)
    return net.get_id(), [net.get_submodel_id(h) for h in subs], net.get_all_node_ids()


CLASHES = [
    ("another submodel's", "Network.SetSubmodelId", lambda net, right: net.set_submodel_id(right, "Left")),
    ("the network's", "Network.SetSubmodelId", lambda net, right: net.set_submodel_id(right, "Plant")),
    ("a submodel's, as the network's", "Network.SetId", lambda net, right: net.set_id("Left")),
    ("a node's, as the network's", "Network.SetId", lambda net, right: net.set_id("A")),
]


@pytest.mark.parametrize("what, context, rename", CLASHES, ids=[c[0] for c in CLASHES])
def test_an_id_taken_is_refused_and_changes_nothing(what, context, rename):
    net, _, right = grouped()
    before = ids(net)
    expect_refusal(-32, f"TOLVA Error -32 in function {context}", rename, net, right)
    assert ids(net) == before


def test_an_id_may_be_given_again_to_its_holder():
    net, left, right = grouped()
    net.set_submodel_id(right, "Right")
    net.set_id("Plant")
    net.set_submodel_id(right, "Other")
    net.set_id("Right")
    assert ids(net) == ("Right", ["Right", "Left", "Other"], ["A", "B"])
    expect_refusal(-30, "TOLVA Error -30 in function Network.SetSubmodelId", net.set_submodel_id, left, "1x")


@pytest.mark.parametrize("extension", FORMATS)
def test_renamed_submodels_save_in_every_format(extension, tmp_path):
    net, left, right = grouped()
    net.set_submodel_id(left, "Sides")
    net.set_submodel_id(right, "Left")
    net.set_id("Right")
    again = read_back(net, extension, tmp_path)
    assert structure(again, extension) == structure(net, extension)
    if extension in KEEP_SIZES:
        assert ids(again) == ids(net) == ("Right", ["Right", "Sides", "Left"], ["A", "B"])
        assert [again.get_submodel_id(again.get_submodel_of_node(n)) for n in "AB"] == ["Sides", "Left"]


@pytest.mark.parametrize("how", ["added", "renamed"])
@pytest.mark.parametrize("extension", FORMATS)
def test_a_submodel_with_a_nodes_id_saves_or_is_refused(extension, how, tmp_path):
    # A submodel may take a node's id, when added or renamed; .quv reads submodels before nodes and
    # would lose the node.
    net = two_nodes()
    if how == "added":
        net.add_submodel(net.get_main_submodel(), "A")
    else:
        net.set_submodel_id(net.add_submodel(net.get_main_submodel(), "Group"), "A")
    net.set_submodel_of_node("A", "B")
    if extension == "quv":
        path = tmp_path / "written.quv"
        path.write_text("earlier")
        expect_refusal(-2, "ERROR: 'A' : Submodel and node share this id, which QUV files cannot hold",
                       net.write_file, str(path))
        assert path.read_text() == "earlier"
        return
    again = read_back(net, extension, tmp_path)
    assert structure(again, extension) == structure(net, extension)
    if extension in KEEP_SIZES:
        assert ids(again) == ids(net) == ("Plant", ["Plant", "A"], ["A", "B"])
        assert again.get_submodel_id(again.get_submodel_of_node("B")) == "A"


# ---- Ids and names of any length are written whole -----------------------------------------------------

STEM = 10300  # past the length the text formats once cut ids and texts at


def long_ids():
    # Ids and names that agree on their first STEM characters; one line of the second node runs past
    # any line buffer a reader might keep.
    first, second = "N" + "x" * STEM + "1", "N" + "x" * STEM + "2" + "y" * 30000
    net = two_nodes(first, second)
    net.set_id("W" + "w" * STEM)
    net.set_name("Net " + "n" * STEM)
    for node in (first, second):
        net.set_node_name(node, "Name " + node[-3:] + " " + "m" * STEM)
        net.set_outcome_id(node, 0, "S" + "s" * STEM + "0")
        net.set_outcome_id(node, 1, "S" + "s" * STEM + "1")
    return net


@pytest.mark.parametrize("extension", FORMATS)
def test_long_ids_and_names_read_back_whole(extension, tmp_path):
    net = long_ids()
    again = read_back(net, extension, tmp_path)
    assert structure(again, extension) == structure(net, extension)
    if extension in KEEP_NETWORK_ID:
        assert again.get_id() == net.get_id()


# ---- The empty network ---------------------------------------------------------------------------------


@pytest.mark.parametrize("extension", [f for f in FORMATS if f != "bif"])
def test_an_empty_network_reads_back_empty(extension, tmp_path):
    net = Network()
    net.set_id("Empty")
    again = read_back(net, extension, tmp_path)
    assert again.get_node_count() == 0
    if extension in KEEP_NETWORK_ID:
        assert again.get_id() == "Empty"


def test_an_empty_network_is_refused_as_xmlbif_before_the_file_is_opened(tmp_path):
    path = tmp_path / "empty.bif"
    path.write_text("an earlier file")
    expect_refusal(-3, "A network without nodes cannot be saved in XMLBIF files", Network().write_file, str(path))
    assert path.read_text() == "an earlier file"


# ---- Cost arcs and cost tables follow the outcomes of their ends ---------------------------------------

def costed():
    """B's cost depends on A (three outcomes) and C (two): cost[a][c] = 1 + 2a + c."""
    net = Network()
    for node in "ACB":
        net.add_node(NodeType.CPT, node)
    net.add_outcome("A", "a2")
    net.add_cost_arc("A", "B")
    net.add_cost_arc("C", "B")
    net.set_node_cost("B", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    return net


def costs(net):
    return {n: (net.get_cost_parent_ids(n), sorted(net.get_cost_child_ids(n)), net.get_node_cost(n))
            for n in net.get_all_node_ids()}


def reads_back_costs(net, tmp_path, extensions):
    for extension in extensions:
        again = read_back(net, extension, tmp_path)
        assert node_answers(again, (HOLDS_COSTS, HOLDS_KINDS)) == node_answers(net, (HOLDS_COSTS, HOLDS_KINDS)), extension


# (kind an end is made, that end, B's cost arcs and costs afterwards): a node of a kind without outcomes
# can take part in no cost arc, as add_cost_arc says, so it loses them as it loses the arcs its kind
# cannot have; the cost table keeps the cells at the first outcome of a parent that goes.
RETYPED_ENDS = [
    (NodeType.MAU, "A", ["C"], [1.0, 2.0]),
    (NodeType.UTILITY, "A", ["C"], [1.0, 2.0]),
    (NodeType.EQUATION, "A", ["C"], [1.0, 2.0]),
    (NodeType.MAU, "B", [], [1.0]),
    (NodeType.UTILITY, "B", [], [1.0]),
    (NodeType.EQUATION, "B", [], [1.0]),
]


@pytest.mark.parametrize("kind, end, parents, cost", RETYPED_ENDS)
def test_a_cost_arc_goes_when_an_end_loses_its_outcomes(kind, end, parents, cost, tmp_path):
    net = costed()
    net.set_node_type(end, kind)
    assert (net.get_cost_parent_ids("B"), net.get_node_cost("B")) == (parents, cost)
    assert net.get_cost_child_ids("C") == (["B"] if parents else [])
    assert net.get_cost_child_ids("A") == []
    # .quv has no place for equations.
    reads_back_costs(net, tmp_path, ["xquv"] if kind == NodeType.EQUATION else ["xquv", "quv"])
    with pytest.raises(TOLVAException) as refused:
        net.add_cost_arc(end, "C")
    assert refused.value.error_code == -19


# (edit of A, B's cost afterwards): the dimension of A in B's cost table has A's outcome count, whichever
# call changes it; a new outcome costs 0, as an inserted one does.
COUNT_EDITS = [
    ("intervals, one more", lambda n: n.set_intervals("A", [0, 1, 2, 3, 4], False),
     [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 0.0]),
    ("intervals, one fewer", lambda n: n.set_intervals("A", [0, 1, 2], False), [1.0, 2.0, 3.0, 4.0]),
    ("intervals without ids", lambda n: n.set_intervals("A", [0, 1, 2, 3, 4], True),
     [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 0.0]),
    ("outcome added", lambda n: n.add_outcome("A", "a3"), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 0.0]),
    ("outcome inserted", lambda n: n.insert_outcome("A", 0, "first"), [0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
    ("outcome deleted", lambda n: n.delete_outcome("A", 0), [3.0, 4.0, 5.0, 6.0]),
    ("made logic", lambda n: n.set_node_type("A", NodeType.DEMORGAN), [1.0, 2.0, 3.0, 4.0]),
    ("made noisy", lambda n: n.set_node_type("A", NodeType.NOISY_MAX), [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
]


@pytest.mark.parametrize("edit, cost", [c[1:] for c in COUNT_EDITS], ids=[c[0] for c in COUNT_EDITS])
def test_a_cost_table_follows_the_outcome_count_of_its_parent(edit, cost, tmp_path):
    net = costed()
    edit(net)
    assert net.get_cost_parent_ids("B") == ["A", "C"]
    assert net.get_node_cost("B") == cost
    # .quv names every outcome and has no place for logic nodes' parameters.
    quv = net.has_outcome_ids("A") and net.get_node_type("A") != NodeType.DEMORGAN
    reads_back_costs(net, tmp_path, ["xquv", "quv"] if quv else ["xquv"])


# ---- Noisy-MAX nodes in the formats that hold full tables ---------------------------------------------

TABLE_FORMATS = ["net", "dne", "dsc"]


def noisy(rows):
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.NOISY_MAX, "N")
    net.add_arc("P", "N")
    net.set_node_definition("N", rows)
    return net


def inferred_rows(net):
    """N's distribution for each state of P, as inference computes it."""
    rows = []
    for state in (0, 1):
        net.set_evidence("P", state)
        net.update_beliefs()
        rows += net.get_node_value("N")
    net.clear_all_evidence()
    return rows


def noisy_max_rows(parameters):
    """The full table of a binary noisy-MAX node with one binary parent, from its parameter rows divided by their
    sums: N takes outcome 1 only when the parent's cause and the leak both leave it there."""
    row, _, leak = (parameters[i:i + 2] for i in (0, 2, 4))
    last = row[1] / sum(row) * leak[1] / sum(leak)
    return [1 - last, last, leak[0] / sum(leak), leak[1] / sum(leak)]


# Parameter rows (P = State0, P = State1 (distinguished), the leak) whose sums are finite: the table written is
# the one inference reads, from the rows divided by their sums, whatever their products would come to.
FINITE_ROWS = [
    [0.6, 0.7, 0.0, 1.0, 0.3, 0.7],
    [1e200, 1e200, 0.0, 1.0, 1e200, 1e200],
    [1e308, 1e307, 0.0, 1.0, 2.0, 3.0],
    [0.25, 0.75, 0.0, 1.0, 1e-300, 3e-300],
]


@pytest.mark.parametrize("rows", FINITE_ROWS)
@pytest.mark.parametrize("extension", TABLE_FORMATS)
def test_a_noisy_table_is_written_as_inference_reads_it(extension, rows, tmp_path):
    net = noisy(rows)
    expected = noisy_max_rows(rows)
    again = read_back(net, extension, tmp_path)
    assert again.get_node_definition("N") == pytest.approx(expected, rel=1e-12)
    assert inferred_rows(again) == pytest.approx(expected, rel=1e-12)


# A parameter row whose sum is not finite: inference refuses the node, and no table can be written for it.
@pytest.mark.parametrize("rows, row", [([1e308, 1e308, 0.0, 1.0, 0.3, 0.7], "parameter row 0 (P = State0)"),
                                       ([0.3, 0.7, 0.0, 1.0, 1.7e308, 1e308], "parameter row 2 (the leak)")])
@pytest.mark.parametrize("extension", TABLE_FORMATS)
def test_a_noisy_row_of_infinite_sum_is_refused_with_its_reason(extension, rows, row, tmp_path):
    net = noisy(rows)
    path = tmp_path / f"written.{extension}"
    path.write_text("an earlier file")
    expect_refusal(-4, f"its {row} sums to inf", net.write_file, str(path))
    assert path.read_text() == "an earlier file"
    # The parameters themselves save as they are.
    for held in ("xquv", "quv"):
        assert read_back(net, held, tmp_path).get_node_definition("N") == rows


# ---- Truth tables with rows that make no outcome certain -----------------------------------------------


def truth(rows):
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.TRUTH_TABLE, "T")
    net.add_arc("P", "T")
    net.set_node_definition("T", rows)
    return net


def parent_gains_an_outcome():
    net = truth([0.0, 1.0, 1.0, 0.0])
    net.add_outcome("P", "p2")
    return net


def certain_outcome_deleted():
    net = truth([0.0, 1.0, 1.0, 0.0])
    net.add_outcome("T", "t2")
    net.set_node_definition("T", [0.0, 0.0, 1.0, 1.0, 0.0, 0.0])
    net.delete_outcome("T", 2)
    return net


# (network, the first row that makes no outcome certain)
UNCERTAIN = [
    (lambda: truth([0.25, 0.5, 0.0, 1.0]), "row 0 (P = State0)"),
    (lambda: truth([0.0, 1.0, 1.0, 1.0]), "row 1 (P = State1)"),
    (lambda: truth([1.0, 0.0, 3.0, 0.0]), "row 1 (P = State1)"),
    (parent_gains_an_outcome, "row 2 (P = p2)"),
    (certain_outcome_deleted, "row 0 (P = State0)"),
]


@pytest.mark.parametrize("make, row", UNCERTAIN)
def test_a_truth_table_row_without_a_certain_outcome_saves_as_it_is_or_is_refused(make, row, tmp_path):
    net = make()
    table = net.get_node_definition("T")
    # XML holds a truth table as the outcome each row makes certain, which such a row does not have.
    path = tmp_path / "written.xquv"
    path.write_text("an earlier file")
    reason = f"ERROR: Node 'T' cannot be saved in XML format: its {row} makes no outcome certain"
    expect_refusal(-2, reason, net.write_file, str(path))
    expect_refusal(-2, reason, net.write_string)
    assert path.read_text() == "an earlier file"
    # .quv and .dne write the table itself.
    for extension in ("quv", "dne"):
        again = read_back(net, extension, tmp_path)
        assert (again.get_node_type("T"), again.get_node_definition("T")) == (NodeType.TRUTH_TABLE, table)
    # The formats of other tools read it back as the probability table it is.
    for extension in ("erg", "dsc", "bif"):
        again = read_back(net, extension, tmp_path)
        assert (again.get_node_type("T"), again.get_node_definition("T")) == (NodeType.CPT, table)


def test_a_temporal_truth_table_row_without_a_certain_outcome_is_refused_by_xml():
    net = Network()
    net.add_node(NodeType.TRUTH_TABLE, "T")
    net.set_node_temporal_type("T", NodeTemporalType.PLATE)
    net.add_temporal_arc("T", "T", 1)
    net.set_node_temporal_definition("T", 1, [1.0, 0.0, 0.5, 0.5])
    expect_refusal(-2, "ERROR: Node 'T' cannot be saved in XML format: row 1 of its table of temporal order 1 makes "
                       "no outcome certain", net.write_string)
    net.set_node_temporal_definition("T", 1, [1.0, 0.0, 0.0, 1.0])
    again = Network()
    again.read_string(net.write_string())
    assert again.get_node_temporal_definition("T", 1) == [1.0, 0.0, 0.0, 1.0]


# ---- Outcomes without ids keep their diagnosis data in their place --------------------------------------


def unnamed_fault(outcomes):
    """F's four outcomes are intervals without ids; the listed ones carry fault data, each its own."""
    net = Network()
    net.add_node(NodeType.CPT, "F")
    net.set_intervals("F", [0.0, 1.0, 2.0, 3.0, 4.0], True)
    net.set_node_diag_type("F", NodeDiagType.FAULT)
    for i in outcomes:
        net.set_fault_outcome("F", i, True)
        net.set_outcome_label("F", i, f"L{i}")
        net.set_outcome_fix("F", i, f"recalibrate {i}")
        net.set_outcome_description("F", i, f"drift {i}")
        net.set_outcome_documentation("F", i, [DocItemInfo(f"manual {i}", f"m{i}.pdf")])
    net.set_default_outcome("F", outcomes[-1])
    return net


@pytest.mark.parametrize("outcomes", [(1,), (0, 2), (3,), (1, 2), (0, 1, 2, 3)])
def test_outcomes_without_ids_keep_their_diagnosis_data(outcomes):
    net = unnamed_fault(outcomes)
    assert net.get_outcome_ids("F") == ["", "", "", ""]
    text = net.write_string()
    again = Network()
    again.read_string(text)
    assert node_answers(again) == node_answers(net)
    assert [again.get_outcome_fix("F", i) for i in range(4)] == \
        [f"recalibrate {i}" if i in outcomes else "" for i in range(4)]
    assert again.write_string() == text


def test_nodes_too_far_apart_for_hugin_are_refused_as_the_document_says(tmp_path):
    # Turned over, the vertical axis of nodes at both edges of the int range would span more than it.
    import pathlib

    net = two_nodes()
    net.set_node_position("A", 0, -2**31, 76, 36)
    net.set_node_position("B", 0, 2**31 - 37, 76, 36)
    path = tmp_path / "far.net"
    path.write_text("earlier")
    with pytest.raises(TOLVAException) as refused:
        net.write_file(str(path))
    assert refused.value.error_code == -2
    message = str(refused.value).split("\n", 1)[1]
    assert message == ("ERROR: This Network cannot be saved in Hugin format: the node positions lie too far apart "
                       "to turn the vertical axis over within the int range: the centre of node 'B' lies 4294967259 "
                       "from that of node 'A', the lowest, and the reader, turning the axis back with boxes of the "
                       "default height 36, would put node 'B' at y 4294967223, outside the int range")
    assert path.read_text() == "earlier"
    text = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "files-and-formats.md").read_text()
    refusals = " ".join(text.split("\n## What a writer refuses\n", 1)[1].split("\n## ", 1)[0].split())
    assert f'(-2, "{message}")' in refusals
