"""Every text field goes through the XML format as it was: tab, newline and carriage return included,
in element text and in attributes alike. A character no XML 1.0 document can hold (another control
character) is refused where a text is set, and a file that gives one is refused naming the field."""

import pytest

from zuvozod import DiscretizationInterval, DocItemInfo, Network, NodeDiagType, NodeType, TOLVAException

KEPT = "tab\there, new\nline, cr\rand crlf\r\n, < & \" ' >, "


def network():
    """Fault node F (outcomes a, b) and its test T; equation E in two intervals; case 'k'; submodel 'S'."""
    net = Network()
    net.add_node(NodeType.EQUATION, "E")
    net.set_node_equation("E", "E = 1")
    net.set_node_equation_bounds("E", 0.0, 2.0)
    net.set_node_equation_discretization("E", [DiscretizationInterval("low", 1.0), DiscretizationInterval("high", 2.0)])
    net.add_node(NodeType.CPT, "F")
    net.set_outcome_id("F", 0, "a")
    net.set_outcome_id("F", 1, "b")
    net.add_node(NodeType.CPT, "T")
    net.add_arc("F", "T")
    net.set_node_diag_type("F", NodeDiagType.FAULT)
    net.set_fault_outcome("F", 1, True)
    net.add_case("k")
    net.add_submodel(net.get_main_submodel(), "S")
    return net


def docs(text):
    return [DocItemInfo(text + "title", text + "path")]


def read_docs(items):
    return [(d.title, d.path) for d in items]


# (field as a refusal names it, setter, getter); each text field the XML format holds.
FIELDS = [
    ("the name of the network", lambda n, t: n.set_name(t), lambda n: n.get_name()),
    ("the description of the network", lambda n, t: n.set_description(t), lambda n: n.get_description()),
    ("the name of node 'F'", lambda n, t: n.set_node_name("F", t), lambda n: n.get_node_name("F")),
    ("the description of node 'F'", lambda n, t: n.set_node_description("F", t), lambda n: n.get_node_description("F")),
    ("the question of node 'T'", lambda n, t: n.set_node_question("T", t), lambda n: n.get_node_question("T")),
    ("the title of documentation link 0 of node 'T'", lambda n, t: n.set_node_documentation("T", docs(t)),
     lambda n: read_docs(n.get_node_documentation("T"))),
    ("the label of outcome 'b' of node 'F'", lambda n, t: n.set_outcome_label("F", 1, t),
     lambda n: n.get_outcome_label("F", 1)),
    ("the fix of outcome 'b' of node 'F'", lambda n, t: n.set_outcome_fix("F", 1, t), lambda n: n.get_outcome_fix("F", 1)),
    ("the description of outcome 'a' of node 'F'", lambda n, t: n.set_outcome_description("F", 0, t),
     lambda n: n.get_outcome_description("F", 0)),
    ("the title of documentation link 0 of outcome 'a' of node 'F'",
     lambda n, t: n.set_outcome_documentation("F", 0, docs(t)), lambda n: read_docs(n.get_outcome_documentation("F", 0))),
    ("the name of case 0", lambda n, t: n.set_case_name("k", t), lambda n: n.get_all_case_names()),
    ("the category of case 0 'k'", lambda n, t: n.set_case_category("k", t), lambda n: n.get_case_category(0)),
    ("the description of case 0 'k'", lambda n, t: n.set_case_description("k", t),
     lambda n: n.get_case_description(0)),
    ("the label of interval 1 of node 'E'",
     lambda n, t: n.set_node_equation_discretization("E", [DiscretizationInterval("low", 1.0),
                                                           DiscretizationInterval(t, 2.0)]),
     lambda n: [i.id for i in n.get_node_equation_discretization("E")]),
    ("the name of submodel 'S'", lambda n, t: n.set_submodel_name("S", t), lambda n: n.get_submodel_name("S")),
    ("the description of submodel 'S'", lambda n, t: n.set_submodel_description("S", t),
     lambda n: n.get_submodel_description("S")),
]


@pytest.mark.parametrize("field, setter, getter", FIELDS, ids=[f[0] for f in FIELDS])
def test_every_text_field_keeps_tab_newline_and_carriage_return(field, setter, getter, tmp_path):
    net = network()
    unset = getter(net)
    setter(net, KEPT)
    expected = getter(net)
    assert expected != unset
    text = net.write_string()
    back = Network()
    back.read_string(text)
    assert getter(back) == expected
    assert back.write_string() == text
    path = tmp_path / "kept.xquv"
    net.write_file(str(path))
    again = Network()
    again.read_file(str(path))
    assert getter(again) == expected


@pytest.mark.parametrize("field, setter, getter", FIELDS, ids=[f[0] for f in FIELDS])
def test_a_character_xml_cannot_hold_is_refused_where_set_and_read_naming_the_field(field, setter, getter, tmp_path):
    net = network()
    before = getter(net)
    with pytest.raises(TOLVAException) as refused:
        setter(net, "bell\x07")
    assert refused.value.error_code == (-30 if field == "the name of case 0" else -2)
    assert str(refused.value).endswith("The text holds the control character U+0007, which XML files cannot hold")
    assert getter(net) == before
    # A .quv file that gives the text (which holds no case, and no equation node) is refused naming the field.
    if "case" in field or "interval" in field:
        return
    net.delete_node("E")
    setter(net, "bellQQ")
    path = tmp_path / "given.quv"
    net.write_file(str(path))
    path.write_bytes(path.read_bytes().replace(b"bellQQ", b"bell\x07"))
    with pytest.raises(TOLVAException) as failed:
        Network().read_file(str(path))
    assert failed.value.error_code == -126
    assert (f"ERROR: {field[0].upper()}{field[1:]} holds the control character U+0007, which no name or text of a "
            "network may hold, as XML files cannot hold it") in str(failed.value)


def test_case_names_that_differ_in_a_newline_stay_two_cases():
    net = network()
    net.set_case_name("k", "a\nb")
    net.add_case("a.b")
    net.add_case("a b")
    back = Network()
    back.read_string(net.write_string())
    assert back.get_all_case_names() == ["a\nb", "a.b", "a b"]


@pytest.mark.parametrize("extension", ["xquv", "quv"])
def test_a_label_read_for_a_second_outcome_is_dropped_as_the_setter_drops_it(extension, tmp_path):
    net = Network()
    for node in ("F", "G"):
        net.add_node(NodeType.CPT, node)
        net.set_node_diag_type(node, NodeDiagType.FAULT)
        net.set_fault_outcome(node, 1, True)
    net.set_outcome_label("F", 1, "L1")
    net.set_outcome_label("G", 1, "L2")
    path = tmp_path / f"labels.{extension}"
    net.write_file(str(path))
    path.write_text(path.read_text().replace("L2", "L1"))
    back = Network()
    log = tmp_path / "log.txt"
    back.redirect_log(str(log))
    back.read_file(str(path))
    assert (back.get_outcome_label("F", 1), back.get_outcome_label("G", 1)) == ("L1", "")
    assert ("-100: Warning: outcome 'State1' of node 'G' is given the label 'L1' of outcome 'State1' of node 'F'; "
            "it is dropped") in log.read_text().splitlines()
    # The setter leaves such a label untaken, as the reader did.
    back.set_outcome_label("G", 1, "L1")
    assert back.get_outcome_label("G", 1) == ""
