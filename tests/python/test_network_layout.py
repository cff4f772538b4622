import pytest

from zuvozod import DocItemInfo, Network, NodeType, TOLVAException, UserProperty


def expect_error(code, text, call, *args):
    with pytest.raises(TOLVAException) as info:
        call(*args)
    assert info.value.error_code == code
    assert str(info.value) == text


@pytest.fixture
def net():
    n = Network()
    n.add_node(NodeType.CPT, "A")
    n.add_node(NodeType.CPT, "B")
    return n


def test_new_node_layout(net):
    assert net.get_node_position("A") == [-38, -18, 76, 36]
    assert net.get_node_bg_color(0) == 16250597
    assert net.get_node_text_color(0) == 0
    assert net.get_node_border_color(0) == 12255232
    assert net.get_node_border_width(0) == 1
    assert net.is_node_chart_enabled(0) is False
    assert net.get_node_chart_size(0) == [-2147483647, -2147483647]


RECTS = [
    (10, 20, 5, 7),
    (10, 20, 101, 51),
    (0, 0, -5, -7),
    (-3, -9, 1, 1),
    (2147483647, 2147483647, 2147483647, 2147483647),
    (-2147483648, -2147483648, -2147483648, 3),
]


@pytest.mark.parametrize("rect", RECTS)
def test_position_reads_back_as_set(net, rect):
    net.set_node_position(0, *rect)
    assert net.get_node_position("A") == list(rect)
    net.set_node_position("B", rect=list(rect))
    assert net.get_node_position(1) == list(rect)


@pytest.mark.parametrize("rect", [[], [1, 2, 3], [1, 2, 3, 4, 5]])
def test_position_list_needs_four_entries(net, rect):
    before = net.get_node_position(0)
    expect_error(
        1,
        "TOLVA Error 1 in function zuvozod.Network.set_node_position(int, list) - rect array has invalid size",
        net.set_node_position, 0, rect,
    )
    assert net.get_node_position(0) == before


DEFAULT_COLORS = {"get_node_bg_color": 16250597, "get_node_text_color": 0, "get_node_border_color": 12255232}

COLORS = [
    ("set_node_bg_color", "get_node_bg_color"),
    ("set_node_text_color", "get_node_text_color"),
    ("set_node_border_color", "get_node_border_color"),
]


@pytest.mark.parametrize("setter,getter", COLORS)
def test_colors_pass_unchanged(net, setter, getter):
    for value in (0xFFFFFF, 0, 0xFFFFFFFF, 0x80000000):
        getattr(net, setter)("A", color=value)
        assert getattr(net, getter)(0) == value
    for bad in (-1, 2**32):
        with pytest.raises(TypeError):
            getattr(net, setter)(0, bad)
    assert getattr(net, getter)("A") == 0x80000000
    # The other node is untouched.
    assert getattr(net, getter)("B") == DEFAULT_COLORS[getter]


def test_border_and_chart(net):
    net.set_node_border_width("A", width=-4)
    assert net.get_node_border_width(0) == -4
    net.set_node_chart_enabled(0, True)
    assert net.is_node_chart_enabled("A") is True
    net.set_node_chart_size("A", 120, -3)
    assert net.get_node_chart_size(0) == [120, -3]
    assert net.get_node_chart_size(1) == [-2147483647, -2147483647]
    assert net.get_node_border_width(1) == 1


def test_new_network_submodels(net):
    assert net.get_submodel_count() == 1
    assert net.get_main_submodel() == 32768
    assert net.get_first_submodel() == 32768
    assert net.get_main_submodel_id() == "Unnamed"
    assert net.get_next_submodel(32768) == -1
    assert net.get_submodel_of_submodel(32768) == -8888
    assert net.get_submodel_description(32768) == ""
    assert net.get_submodel_of_node("A") == 32768


def test_submodel_tree(net):
    s1 = net.add_submodel(32768, "Sub1")
    assert s1 == 32769
    expect_error(-2, "TOLVA Error -2 in function Network.AddSubmodel. Submodel id 'Sub1' is already the id of the "
                     "submodel with handle 32769", net.add_submodel, 32768, "Sub1")
    s2 = net.add_submodel("Sub1", "Sub2")
    assert net.get_submodel("Sub2") == s2
    assert net.get_submodel_of_submodel("Sub2") == s1
    assert net.get_submodel_count() == 3
    visited = [net.get_first_submodel()]
    while (h := net.get_next_submodel(visited[-1])) != -1:
        visited.append(h)
    assert visited == [32768, s1, s2]
    net.set_submodel_of_node("Sub2", "A")
    assert net.get_submodel_of_node(0) == s2
    net.set_submodel_of_node(s1, 1)
    assert net.get_submodel_of_node("B") == s1
    net.set_submodel_name(s1, "First")
    net.set_submodel_description("Sub1", descrption="about")
    assert (net.get_submodel_name("Sub1"), net.get_submodel_description(s1)) == ("First", "about")
    net.set_submodel_position("Sub1", 4, 6, 10, 20)
    assert net.get_submodel_position(s1) == [4, 6, 10, 20]
    net.set_submodel_position(s1, rect=[1, 1, 3, 3])
    assert net.get_submodel_position("Sub1") == [1, 1, 3, 3]
    expect_error(
        1,
        "TOLVA Error 1 in function zuvozod.Network.set_submodel_position(int, list) - rect array has invalid size",
        net.set_submodel_position, s1, [1],
    )
    expect_error(-2, "TOLVA Error -2 in function Network.SetSubmodelOfSubmodel. Submodel 'Sub2' lies inside "
                     "submodel 'Sub1', which cannot lie inside it",
                 net.set_submodel_of_submodel, s2, s1)
    net.set_submodel_id(s2, "Renamed")
    assert net.get_submodel_id(s2) == "Renamed"
    net.delete_submodel("Sub1")
    # Its content moves to its parent.
    assert net.get_submodel_of_submodel("Renamed") == 32768
    assert net.get_submodel_of_node("B") == 32768
    expect_error(-4, "Invalid submodel handle: " + str(s1), net.get_submodel_name, s1)


def test_submodel_errors(net):
    expect_error(-2, "TOLVA Error -2 in function Network.DeleteSubmodel. The main submodel, which is the network "
                     "itself, cannot be deleted", net.delete_submodel, 32768)
    expect_error(-4, "Invalid submodel id: 'Nope'", net.get_submodel, "Nope")
    for bad in (0, 1, 32767, 32770, -1, 32768 + 65536):
        expect_error(-4, "Invalid submodel handle: " + str(bad), net.get_submodel_name, bad)
    expect_error(
        -4,
        "Identifier '1sub' is invalid - it should start with a letter and contain only letters, digits and underscores",
        net.add_submodel, 32768, "1sub",
    )
    # A refusal raises: a negative result would go on as the handle of a submodel.
    expect_error(-2, "TOLVA Error -2 in function Network.AddSubmodel. Parent handle 5 names no submodel",
                 net.add_submodel, 5, "Orphan")
    assert net.get_submodel_count() == 1


def test_moved_submodel_cannot_take_its_new_parent_inside(net):
    # S1 moved into S2 counts among S2's children: moving S2 into S1 closes a cycle, which a file
    # written afterwards could not hold (it would read back with one submodel).
    s1 = net.add_submodel(32768, "S1")
    s2 = net.add_submodel(32768, "S2")
    net.set_submodel_of_submodel(s2, s1)
    expect_error(-2, "TOLVA Error -2 in function Network.SetSubmodelOfSubmodel. Submodel 'S1' lies inside "
                     "submodel 'S2', which cannot lie inside it",
                 net.set_submodel_of_submodel, s1, s2)
    net.set_submodel_of_node("S1", "A")
    other = Network()
    other.read_string(net.write_string())
    assert other.get_submodel_count() == 3
    assert other.get_submodel_id(other.get_submodel_of_submodel("S1")) == "S2"
    assert other.get_submodel_of_submodel("S2") == 32768
    assert other.get_submodel_id(other.get_submodel_of_node("A")) == "S1"


def props(*pairs):
    return [UserProperty(n, v) for n, v in pairs]


def as_pairs(records):
    return [(p.name, p.value) for p in records]


@pytest.mark.parametrize("node", [None, 0, "B"])
def test_user_properties(net, node):
    get = net.get_user_properties if node is None else (lambda: net.get_node_user_properties(node))
    set_ = net.set_user_properties if node is None else (lambda p: net.set_node_user_properties(node, p))
    context = "Network.SetUserProperties" if node is None else "Network.SetNodeUserProperties"
    assert get() == []
    set_(props(("QUV_MAXDECOMP", "4"), ("b", ""), ("a", "x y")))
    assert as_pairs(get()) == [("QUV_MAXDECOMP", "4"), ("b", ""), ("a", "x y")]
    expect_error(-4, f"TOLVA Error -4 in function {context}\nDuplicate property name: a",
                 set_, props(("a", "1"), ("c", "2"), ("a", "3")))
    rule = "is no identifier: it should start with a letter and hold only letters, digits and underscores"
    expect_error(-2, f"TOLVA Error -2 in function {context}\nCan't add property (9x,v). Property name '9x' {rule}",
                 set_, props(("ok", "1"), ("9x", "v")))
    expect_error(-2, f"TOLVA Error -2 in function {context}\nCan't add property (,v). Property name '' {rule}",
                 set_, props(("", "v")))
    assert as_pairs(get()) == [("QUV_MAXDECOMP", "4"), ("b", ""), ("a", "x y")]
    set_([])
    assert get() == []


def test_node_and_network_properties_are_separate(net):
    net.set_node_user_properties("A", props(("k", "node")))
    assert net.get_user_properties() == []
    assert net.get_node_user_properties(1) == []


def test_node_documentation(net):
    assert net.get_node_documentation("A") == []
    docs = [DocItemInfo("Manual", "doc/m.pdf"), DocItemInfo("", ""), DocItemInfo("Site", "http://x")]
    net.set_node_documentation(0, docs)
    assert [(d.title, d.path) for d in net.get_node_documentation("A")] == [
        ("Manual", "doc/m.pdf"), ("", ""), ("Site", "http://x")]
    assert net.get_node_documentation("B") == []
    net.set_node_documentation("A", documentation=[])
    assert net.get_node_documentation(0) == []


def test_outcome_documentation(net):
    first = net.get_outcome_ids("A")[0]
    assert net.get_outcome_documentation("A", 0) == []
    net.set_outcome_documentation("A", first, [DocItemInfo("T", "p")])
    got = net.get_outcome_documentation(0, 0)
    assert [(d.title, d.path) for d in got] == [("T", "p")]
    assert net.get_outcome_documentation(0, 1) == []
    net.set_outcome_documentation(0, 0, [])
    assert net.get_outcome_documentation("A", first) == []
    expect_error(
        -2,
        "TOLVA Error Occured. Invalid outcome index 5 for node 'A', valid indices are 0..1",
        net.get_outcome_documentation, 0, 5,
    )


def test_submodel_id_rules(net):
    s = net.add_submodel(32768, "Sub")
    expect_error(-30, "TOLVA Error -30 in function Network.SetSubmodelId. Submodel id '9bad' is no identifier: it "
                      "should start with a letter and hold only letters, digits and underscores",
                      net.set_submodel_id, s, "9bad")
    assert net.get_submodel_id(s) == "Sub"


LAYOUT_GETTERS = [
    "get_node_name", "get_node_description", "get_node_position", "get_node_bg_color",
    "get_node_text_color", "get_node_border_color", "get_node_border_width", "is_node_chart_enabled",
    "get_node_chart_size", "get_submodel_of_node", "get_node_documentation", "get_node_user_properties",
]


def layout_of(n):
    nodes = {}
    for h in n.get_all_nodes():
        got = [getattr(n, g)(h) for g in LAYOUT_GETTERS]
        got = [[(d.title, d.path) for d in x] if g == "get_node_documentation" else x
               for g, x in zip(LAYOUT_GETTERS, got)]
        got = [[(p.name, p.value) for p in x] if g == "get_node_user_properties" else x
               for g, x in zip(LAYOUT_GETTERS, got)]
        outcome_docs = [[(d.title, d.path) for d in n.get_outcome_documentation(h, k)]
                        for k in range(n.get_outcome_count(h))]
        nodes[n.get_node_id(h)] = (got, outcome_docs)
    subs = []
    s = n.get_first_submodel()
    while s >= 0:
        subs.append((n.get_submodel_id(s), n.get_submodel_name(s), n.get_submodel_description(s),
                     n.get_submodel_position(s), n.get_submodel_of_submodel(s)))
        s = n.get_next_submodel(s)
    return (n.get_name(), n.get_description(), nodes, subs)


def test_layout_survives_a_save(net):
    net.set_name("Net name")
    net.set_description("first line\nsecond\\line")
    net.add_node(NodeType.CPT, "C")
    net.set_node_name("A", "Display A")
    net.set_node_description("A", "a\nb")
    net.set_node_position("A", -5, -7, 5, 3)  # odd sizes at negative coordinates
    net.set_node_position("B", 100, 40, 80, 30)
    net.set_node_bg_color("B", 0x123456)
    net.set_node_text_color("B", 0xABCDEF)
    net.set_node_border_color("C", 0x010203)
    net.set_node_border_width("C", 3)
    net.set_node_chart_enabled("A", True)
    net.set_node_chart_size("B", 120, 60)
    outer = net.add_submodel(32768, "Outer")
    inner = net.add_submodel(outer, "Inner")
    net.set_submodel_name(inner, "Inner name")
    net.set_submodel_description(outer, "about\nouter")
    net.set_submodel_position(inner, -11, 3, 201, 99)
    net.set_submodel_of_node(inner, 2)
    net.set_submodel_of_node(outer, 1)
    net.set_node_documentation("B", [DocItemInfo("Manual", "doc/m.pdf"), DocItemInfo("Site", "http://x")])
    net.set_outcome_documentation("C", 1, [DocItemInfo("T", "p")])
    net.set_node_user_properties("A", [UserProperty("k", "v")])
    text = net.write_string()
    back = Network()
    back.read_string(text)
    assert back.write_string() == text
    assert layout_of(back) == layout_of(net)
    assert back.get_node_description("A") == "a\nb"  # no carriage return comes back
