import pytest

from zuvozod import Network, NodeType, TOLVAException, UserProperty


def failure(call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    return caught.value


def influence_diagram():
    net = Network()
    net.add_node(NodeType.CPT, "Weather")
    net.add_node(NodeType.DECISION, "Umbrella")
    net.add_node(NodeType.UTILITY, "Comfort")
    net.set_outcome_id("Weather", 0, "rain")
    net.set_outcome_id("Weather", 1, "sun")
    net.set_outcome_id("Umbrella", 0, "take")
    net.set_outcome_id("Umbrella", 1, "leave")
    net.add_arc("Weather", "Comfort")
    net.add_arc("Umbrella", "Comfort")
    net.set_node_definition("Weather", [0.3000000000000001, 0.6999999999999999])
    net.set_node_definition("Comfort", [70, -100, 20, 1e-10])
    net.set_node_name("Weather", 'The "weather", with a back\\slash')
    net.set_node_user_properties("Weather", [UserProperty("note", 'a "quoted"\\ value\nover two lines')])
    return net


def test_decisions_and_utilities_survive(tmp_path):
    net = influence_diagram()
    path = str(tmp_path / "umbrella.dne")
    net.write_file(path)
    back = Network()
    back.read_file(path)
    for node in ("Weather", "Umbrella", "Comfort"):
        assert back.get_node_type(node) == net.get_node_type(node)
        assert back.get_parent_ids(node) == net.get_parent_ids(node)
    assert back.get_outcome_ids("Umbrella") == ["take", "leave"]
    assert back.get_node_definition("Weather") == net.get_node_definition("Weather")
    assert back.get_node_definition("Comfort") == net.get_node_definition("Comfort")
    assert back.get_node_name("Weather") == net.get_node_name("Weather")
    [prop] = back.get_node_user_properties("Weather")
    assert (prop.name, prop.value) == ("note", 'a "quoted"\\ value\nover two lines')
    net.update_beliefs()
    back.update_beliefs()
    assert back.get_node_value("Umbrella") == net.get_node_value("Umbrella")


def test_writer_refuses_multi_attribute_utilities_without_a_file(tmp_path):
    net = influence_diagram()
    net.add_node(NodeType.MAU, "Total")
    path = tmp_path / "refused.dne"
    error = failure(net.write_file, str(path))
    assert error.error_code == -2
    assert "ERROR: This Network cannot be saved in Netica format" in str(error)
    assert not path.exists()


# An equation node's interval labels are written as its states, which the reader takes as identifiers: a
# label that is none is refused, naming it, where it came back as another or left a file that does not read.
@pytest.mark.parametrize("labels, refused", [
    (["low", "x_2"], None),
    (["", ""], None),
    (["a b", "high"], "a b"),
    (['a"b', "high"], 'a"b'),
    (["low", "3x"], "3x"),
    (["low", ""], ""),
])
def test_interval_labels_read_back_or_are_refused(tmp_path, labels, refused):
    from zuvozod import DiscretizationInterval

    net = Network()
    net.add_node(NodeType.EQUATION, "E")
    net.set_node_equation_discretization("E", [DiscretizationInterval(labels[0], 0), DiscretizationInterval(labels[1], 1)])
    path = tmp_path / "intervals.dne"
    if refused is not None:
        error = failure(net.write_file, str(path))
        assert error.error_code == -2 and not path.exists()
        assert f"ERROR: Node 'E' cannot be saved in Netica format: the label '{refused}' of its interval " in str(error)
        return
    net.write_file(str(path))
    back = Network()
    back.read_file(str(path))
    assert [(i.id, i.boundary) for i in back.get_node_equation_discretization("E")] == [(labels[0], 0), (labels[1], 1)]


def test_parents_declared_later_keep_their_arcs(tmp_path):
    path = tmp_path / "later.dne"
    path.write_text(
        "bnet Later {\n"
        "  node Child { states = (a, b); parents = (Root);\n"
        "    probs = ((0.9, 0.1), (0.2, 0.8)); title = \"kept\"; };\n"
        "  node Root { states = (on, off); probs = (0.5, 0.5); };\n"
        "};\n"
    )
    net = Network()
    net.read_file(str(path))
    assert net.get_parent_ids("Child") == ["Root"]
    assert net.get_node_definition("Child") == [0.9, 0.1, 0.2, 0.8]
    assert net.get_node_name("Child") == "kept"


def test_equations_are_translated(tmp_path):
    path = tmp_path / "equation.dne"
    path.write_text(
        "bnet E {\n"
        "  node Y { discrete = FALSE; equation = \"Y () = UniformDist (Y, 0, 4)\"; };\n"
        "  node X { discrete = FALSE; parents = (Y); equation = \"X (Y) = NormalDist (X, Y, 2)\";\n"
        "    states = (low, high); levels = (0, 10, 20); };\n"
        "};\n"
    )
    net = Network()
    net.read_file(str(path))
    assert net.get_node_equation("X") == "X=Normal(Y,2)"
    assert net.get_node_equation_bounds("X") == [0.0, 20.0]
    assert [(i.id, i.boundary) for i in net.get_node_equation_discretization("X")] == [("low", 10.0), ("high", 20.0)]


# A refusal names the node, the line and the equation after the parser's own text.
@pytest.mark.parametrize("equation, fields, code, message", [
    ("Z (Y) = Y * foo(", "", -2,
     "Unknown function: foo. The equation of node 'Z' on line 3 cannot be read at position 16: \"Z (Y) = Y * foo(\""),
    ("Z (Y) = normaldist(Z, Y, 2)", "", -2,
     "Unknown function: normaldist. The equation of node 'Z' on line 3 cannot be read at position 19: "
     "\"Z (Y) = normaldist(Z, Y, 2)\""),
    ("Z (Y) = NormalDist(Z, Y)", "", -2,
     "Function NormalDist requires 3 parameters. The equation of node 'Z' on line 3 cannot be read at position 24: "
     "\"Z (Y) = NormalDist(Z, Y)\""),
    ("Z (Y) Y + 1", "", -2,
     "Can't find the '=' sign in equation. The equation of node 'Z' on line 3 cannot be read: \"Z (Y) Y + 1\""),
    ("Z (Y) = Y + $1", "", -2,
     "Invalid token. The equation of node 'Z' on line 3 cannot be read at position 13: \"Z (Y) = Y + $1\""),
    ("Z (Y) = Q + 1", "", -2,
     "Unknown node identifier: 'Q'. The equation of node 'Z' on line 3 cannot be set: \"Z (Y) = Q + 1\""),
    ("Z (Y) = NormalDist(Z, Y, 2)", "levels = (0, 20, 10);", -4, "Can't set discretization intervals for node [Z]"),
])
def test_an_equation_that_cannot_be_set_fails_the_read(tmp_path, equation, fields, code, message):
    # Read as success, Z would keep another equation than the file's: the read fails with the reason, and
    # the network keeps what it held.
    path = tmp_path / "equation.dne"
    path.write_text(
        "bnet E {\n"
        "  node Y { discrete = FALSE; equation = \"Y () = 1\"; };\n"
        f"  node Z {{ discrete = FALSE; parents = (Y); equation = \"{equation}\"; {fields} }};\n"
        "};\n"
    )
    net = Network()
    net.add_node(NodeType.CPT, "Kept")
    error = failure(net.read_file, str(path))
    assert error.error_code == code
    assert str(error).endswith("\n" + message)
    assert net.get_all_node_ids() == ["Kept"]


def test_a_file_that_does_not_start_with_bnet_is_refused(tmp_path):
    path = tmp_path / "other.dne"
    path.write_text("net { node A { }; };\n")
    error = failure(Network().read_file, str(path))
    assert error.error_code == -127
    assert "ERROR: 'net' : 'bnet' expected" in str(error)
