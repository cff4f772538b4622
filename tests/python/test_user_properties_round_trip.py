"""A user property written to a file reads back as that property, or the write is refused.

A property is written beside the node's own fields (its name, position, outcomes). Where the format
would read the property back as one of those fields, the network that came back would differ from
the one written, so the writer refuses before the file is opened, naming the node and the property.
Each case is compared with the same network written without the property: what came back must be
that network plus the property, nothing more and nothing less.
"""

import random

import pytest

from zuvozod import Network, NodeType, TOLVAException, UserProperty

# The formats that carry node user properties; the others leave them out of the file altogether.
FORMATS = ["net", "dne", "quv", "xquv"]

# Field and statement words of every format we write, as a property name they must not be confused with.
FIELD_WORDS = """label position states node decision utility potential data net discrete continuous
    name title comment type kind parents probs functable chance numstates statenames statetitles state
    domain define_node define_network property variable probability table outcome outcomes nodes
    network belief format version visual center whenchanged user properties inputs level measure
    evidence value values defaults default levels heading cpt equation submodel header id diagtype
    ranked mandatory setasdefault docs node_size definition""".split()

VALUES = ["v", "1 2", "", 'a "quoted" \\ value', "two\nlines", "tab\there", "é 😀", "}", ";", "/* c */"]

# Hugin reads these statements as the node's own whatever their letter case.
HUGIN_OWN = {"label": "name", "position": "position", "states": "outcomes"}


def network(properties=()):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_outcome_id("A", 0, "s0")
    net.set_outcome_id("A", 1, "s1")
    net.set_node_name("A", "Alpha")
    net.set_node_position("A", 10, 20, 50, 30)
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_user_properties("A", [UserProperty(n, v) for n, v in properties])
    return net


def view(net):
    return {net.get_node_id(h): (net.get_node_name(h), net.get_outcome_ids(h), net.get_node_position(h),
                                 net.get_node_definition(h),
                                 [(p.name, p.value) for p in net.get_node_user_properties(h)])
            for h in net.get_all_nodes()}


def read_back(tmp_path, extension, net):
    path = tmp_path / f"t.{extension}"
    path.unlink(missing_ok=True)
    try:
        net.write_file(str(path))
    except TOLVAException as error:
        assert not path.exists()
        return error
    back = Network()
    back.read_file(str(path))
    return view(back)


def expected_refusal(extension, name, value):
    if extension == "net" and name.lower() in HUGIN_OWN:
        return (f"ERROR: Node 'A' cannot be saved in Hugin format: its user property '{name}' bears the name "
                f"of the format's own '{name.lower()}' statement, which reads back as the node's "
                f"{HUGIN_OWN[name.lower()]}")
    return None


def check(tmp_path, extension, properties, baseline):
    got = read_back(tmp_path, extension, network(properties))
    refusals = [expected_refusal(extension, n, v) for n, v in properties]
    refusals = [r for r in refusals if r]
    if refusals:
        assert isinstance(got, TOLVAException), (extension, properties)
        assert got.error_code == -2
        assert str(got) == f"TOLVA Error -2 in function Network.WriteFile. \n{refusals[0]}"
        return
    assert not isinstance(got, TOLVAException), (extension, properties, str(got))
    want = dict(baseline)
    want["A"] = want["A"][:4] + (list(properties),)
    assert got == want, (extension, properties)


@pytest.mark.parametrize("extension", FORMATS)
def test_a_property_named_as_a_field_reads_back_as_the_property_or_is_refused(tmp_path, extension):
    baseline = read_back(tmp_path, extension, network())
    for word in FIELD_WORDS:
        for name in (word, word.upper(), word.capitalize()):
            for value in ("v", ""):
                check(tmp_path, extension, [(name, value)], baseline)


@pytest.mark.parametrize("extension", FORMATS)
def test_random_properties_read_back_or_are_refused(tmp_path, extension):
    rng = random.Random(5501)
    baseline = read_back(tmp_path, extension, network())
    for _ in range(60):
        names = rng.sample(FIELD_WORDS, rng.randint(1, 3))
        names = [rng.choice([w, w.upper(), w.title()]) + rng.choice(["", "", "_2"]) for w in names]
        names = list(dict.fromkeys(names))
        properties = [(n, rng.choice(VALUES)) for n in names]
        check(tmp_path, extension, properties, baseline)


def test_the_refusal_leaves_an_earlier_file_and_names_the_first_property_in_node_order(tmp_path):
    path = tmp_path / "kept.net"
    path.write_text("earlier")
    net = network([("note", "fine"), ("States", "x")])
    net.set_node_user_properties("B", [UserProperty("LABEL", "y")])
    with pytest.raises(TOLVAException) as error:
        net.write_file(str(path))
    assert "its user property 'States'" in str(error.value)
    assert path.read_text() == "earlier"


@pytest.mark.parametrize("owner", ["node", "network"])
@pytest.mark.parametrize("value, what", [
    ("a\x01b", "the control character U+0001"),
    ("x\ufffe", "the non-character U+FFFE"),
])
def test_xml_refuses_a_property_value_it_cannot_hold(owner, value, what):
    net = network()
    if owner == "node":
        net.set_node_user_properties("A", [UserProperty("p", value)])
        who = "Node 'A'"
    else:
        net.set_user_properties([UserProperty("p", value)])
        who = f"Network '{net.get_id()}'"
    with pytest.raises(TOLVAException) as error:
        net.write_string()
    assert error.value.error_code == -2
    assert str(error.value).endswith(
        f"{who} cannot be saved in XML format: its user property 'p' holds {what} in its value, "
        "which XML files cannot hold")
