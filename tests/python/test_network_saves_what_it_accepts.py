"""What the API accepts saves in every format and reads back as it was, or the setter refuses it.

Families: layout rectangles of any sign, submodel and network ids, ids and names of any length, and the
empty network. Each is written in every writer format, read back and compared on what the format
carries; where a format cannot hold it, the write is refused before the file is opened.
"""

import pytest

from zuvozod import Network, NodeTemporalType, NodeType, TOLVAException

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
    again = read_back(net, extension, tmp_path)
    assert structure(again, extension) == structure(net, extension)
    if extension in KEEP_SIZES:
        assert layout(again) == layout(net) == (list(rect), list(rect), "Group")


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
