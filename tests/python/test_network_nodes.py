import pytest

import zuvozod
from zuvozod import DocItemInfo, Network, NodeType, TOLVAException, UserProperty


def bad_handle_text(handle):
    return "TOLVA Error Occured. Invalid node handle: " + str(handle)


def unknown_id_text(node_id):
    """An identifier no node has: the lookup's handle -2, then the identifier."""
    return bad_handle_text(-2) + f". No node has the identifier '{node_id}'"


def expect_error(code, text, call, *args):
    with pytest.raises(TOLVAException) as info:
        call(*args)
    assert info.value.error_code == code
    assert str(info.value) == text
    return info.value


@pytest.fixture
def abc():
    """Three CPT nodes A, B, C with the arcs A->C and B->C added in that order."""
    net = Network()
    for name in "ABC":
        net.add_node(NodeType.CPT, name)
    net.add_arc("A", "C")
    net.add_arc(1, 2)
    return net


def test_generated_identifiers():
    net = Network()
    assert net.add_node(NodeType.CPT) == 0
    assert net.get_node_id(0) == "Node0"
    net.add_node(NodeType.CPT, "Node1")
    assert net.get_node_id(net.add_node()) == "Node2"
    assert net.get_node_type("Node2") == 18


@pytest.mark.parametrize(
    "bad", ["1abc", "_abc", "a-b", "a b", "", "ab\x00c"]
)
def test_add_node_refuses_invalid_identifier(bad):
    net = Network()
    expect_error(
        -4,
        "Identifier '" + bad + "' is invalid - it should start with a letter and contain only letters, digits and underscores",
        net.add_node, NodeType.CPT, bad,
    )
    assert net.get_node_count() == 0



# Bytes of 128 and above count as letters, so identifiers in any script are accepted.
@pytest.mark.parametrize("good", ["a", "Z9_", "\u03a9mega", "a\u00e9_1", "\u00e9"])
def test_add_node_accepts_identifier(good):
    net = Network()
    handle = net.add_node(NodeType.CPT, good)
    assert net.get_node_id(handle) == good
    assert net.get_node(good) == handle

def test_add_node_refuses_duplicate_identifier():
    net = Network()
    net.add_node(NodeType.CPT, "X")
    expect_error(-2, "TOLVA Error -2 in function Network.AddNode. Node id 'X' is already the id of the node with "
                     "handle 0", net.add_node, NodeType.CPT, "X")
    assert net.get_node_count() == 1


def test_slot_reuse_and_iteration():
    net = Network()
    for name in "ABC":
        net.add_node(NodeType.CPT, name)
    net.delete_node(0)
    assert net.get_all_nodes() == [1, 2]
    assert net.get_node_count() == 2
    assert net.get_first_node() == 1
    expect_error(-3, bad_handle_text(0), net.get_node_id, 0)
    assert net.add_node(NodeType.CPT, "D") == 0
    assert net.get_all_node_ids() == ["D", "B", "C"]
    visited = []
    h = net.get_first_node()
    while h != -1:
        visited.append(h)
        h = net.get_next_node(h)
    assert visited == net.get_all_nodes()
    assert net.get_next_node_id("B") == "C"
    assert net.get_next_node_id(2) == ""
    # Every handle in use lies above a negative one.
    assert net.get_next_node(-7) == 0
    # Past the last slot, up to the largest handle (whose successor would overflow), there is no next.
    for handle in (3, 99, 2**31 - 1):
        assert net.get_next_node(handle) == -1
        assert net.get_next_node_id(handle) == ""


def test_empty_network_iteration():
    net = Network()
    assert net.get_first_node() == -1
    assert net.get_all_nodes() == [] and net.get_all_node_ids() == []
    expect_error(-3, bad_handle_text(-1), net.get_first_node_id)


def test_unknown_identifier_is_reported_as_handle_minus_two(abc):
    for call in (abc.get_node_type, abc.get_node_name, abc.get_parents, abc.get_node):
        expect_error(-3, unknown_id_text("Nope"), call, "Nope")
    # Lookups compare whole texts, case included.
    expect_error(-3, unknown_id_text("a"), abc.get_node, "a")
    expect_error(-3, unknown_id_text("A\x00B"), abc.get_node, "A\x00B")
    assert abc.get_node("C") == 2


@pytest.mark.parametrize("handle", [-1, 3, 1000, -2147483648])
def test_bad_handles(abc, handle):
    for call in (abc.get_node_id, abc.get_node_type, abc.get_children, abc.get_outcome_count):
        expect_error(-3, bad_handle_text(handle), call, handle)
    expect_error(-2, f"TOLVA Error -2 in function Network.DeleteNode. Handle {handle} names no node",
                     abc.delete_node, handle)


def test_names_descriptions_and_ids(abc):
    assert abc.get_node_name("A") == "A"
    abc.set_node_name(0, "Alpha node")
    abc.set_node_name("B", "Beta")
    with pytest.raises(TypeError):
        abc.set_node_name(node_handle=0, name="x")
    assert [abc.get_node_name(h) for h in (0, 1)] == ["Alpha node", "Beta"]
    assert abc.get_node_description("C") == ""
    abc.set_node_description("C", new_node_description="about C")
    assert abc.get_node_description(2) == "about C"
    abc.set_node_id(0, "Alpha")
    abc.set_node_id(old_id="Alpha", new_id="A2")
    assert abc.get_node("A2") == 0
    expect_error(-30, "TOLVA Error -30 in function Network.SetNodeId. Node id '9x' is no identifier: it should "
                      "start with a letter and hold only letters, digits and underscores", abc.set_node_id, 0, "9x")
    expect_error(-32, "TOLVA Error -32 in function Network.SetNodeId. Node id 'B' is already the id of the node "
                      "with handle 1", abc.set_node_id, "A2", "B")
    assert abc.get_all_node_ids() == ["A2", "B", "C"]


def test_node_types(abc):
    abc.set_node_type("A", 20)
    assert abc.get_node_type(0) == 20
    abc.set_node_type(0, 20)
    assert abc.get_node_type("A") == 20
    expect_error(-51, "TOLVA Error -51 in function Network.SetNodeType. Node type 19 of node 'A' is no node kind",
                      abc.set_node_type, 0, 19)
    assert abc.get_node_type(0) == 20


def test_arcs(abc):
    assert abc.get_parents("C") == [0, 1]
    assert abc.get_parent_ids(2) == ["A", "B"]
    assert abc.get_children("A") == [2]
    assert abc.get_child_ids(0) == ["C"]
    expect_error(-2, "TOLVA Error -2 in function Network.AddArc. Arc from 'A' to 'A': a node cannot be its own "
                     "parent", abc.add_arc, 0, 0)
    expect_error(-2, "TOLVA Error -2 in function Network.AddArc. Arc from 'A' to 'C': the arc exists already",
                     abc.add_arc, "A", "C")
    abc.add_arc("A", "B")
    # The reverse of an existing arc is refused as such; a longer loop as a cycle.
    expect_error(-2, "TOLVA Error -2 in function Network.AddArc. Arc from 'C' to 'A': the arc from 'A' to 'C' "
                     "exists already", abc.add_arc, "C", "A")
    abc.add_node(NodeType.CPT, "D")
    abc.add_arc("C", "D")
    expect_error(-11, "TOLVA Error -11 in function Network.AddArc. Arc from 'D' to 'A': it would close the cycle A "
                      "-> C -> D -> A", abc.add_arc, "D", "A")
    assert abc.get_parents("A") == []
    abc.delete_node("D")
    expect_error(-2, "TOLVA Error -2 in function Network.AddArc. Arc from 'A' to 99: 99 names no node",
                     abc.add_arc, 0, 99)
    expect_error(-3, unknown_id_text("Nope"), abc.add_arc, "Nope", "A")
    abc.delete_arc(parent_id="A", child_id="C")
    assert abc.get_parents(2) == [1]
    expect_error(-2, "TOLVA Error -2 in function Network.DeleteArc. Arc from 'A' to 'C': there is no such arc",
                     abc.delete_arc, 0, 2)
    abc.delete_node("B")
    assert abc.get_parents("C") == [] and abc.get_children("A") == []


def test_outcomes(abc):
    assert abc.get_outcome_count("A") == 2
    assert abc.get_outcome_ids(0) == abc.get_outcome_ids("A")
    ids = abc.get_outcome_ids(0)
    assert abc.get_outcome_id("A", outcome_index=1) == ids[1]
    assert abc.has_outcome_ids(0) is True
    abc.add_outcome("A", "third")
    abc.insert_outcome(0, 0, "first")
    assert abc.get_outcome_ids("A") == ["first", ids[0], ids[1], "third"]
    abc.insert_outcome("A", 4, "last")
    expect_error(-2, "TOLVA Error -2 in function Network.InsertOutcome. Outcome position 6 of node 'A' is out of "
                     "range: a new outcome goes at 0..5", abc.insert_outcome, "A", 6, "x")
    abc.delete_outcome("A", "third")
    abc.delete_outcome(0, 0)
    assert abc.get_outcome_ids(0) == [ids[0], ids[1], "last"]
    abc.set_outcome_id("A", "last", "end")
    abc.set_outcome_id(0, 0, "start")
    assert abc.get_outcome_ids("A") == ["start", ids[1], "end"]
    # A rename the definition refuses changes nothing and raises the engine's status.
    for refused, why in [("end", "Outcome id 'end' is already the id of outcome 2 of node 'A'"),
                         ("", "Outcome id '' of node 'A': the other outcomes have ids, so this one needs one too"),
                         ("1x", "Outcome id '1x' of node 'A' is no identifier: it should start with a letter and "
                                "hold only letters, digits and underscores")]:
        expect_error(-2, "TOLVA Error -2 in function Network.SetOutcomeId. " + why, abc.set_outcome_id, 0, 0, refused)
    assert abc.get_outcome_ids("A") == ["start", ids[1], "end"]
    # The child's table follows the parent's outcome count.
    assert len(abc.get_node_definition("C")) == 3 * 2 * 2


def test_outcome_errors(abc):
    expect_error(
        -2,
        "TOLVA Error Occured. Invalid outcome index 5 for node 'A', valid indices are 0..1",
        abc.get_outcome_id, "A", 5,
    )
    expect_error(
        -2,
        "TOLVA Error Occured. Invalid outcome index -1 for node 'A', valid indices are 0..1",
        abc.delete_outcome, 0, -1,
    )
    expect_error(
        -4,
        "TOLVA Error Occured. Invalid outcome identifier 'zz' for node 'B'",
        abc.delete_outcome, "B", "zz",
    )
    expect_error(-2, "TOLVA Error -2 in function Network.DeleteOutcome. Node 'A' has 2 outcomes, the fewest a "
                     "discrete node may have", abc.delete_outcome, "A", 0)
    assert abc.get_outcome_count("A") == 2
    # The node is resolved before the outcome.
    expect_error(-3, unknown_id_text("Nope"), abc.delete_outcome, "Nope", "zz")
    expect_error(-3, bad_handle_text(9), abc.set_outcome_id, 9, "zz", "y")


def test_outcome_index_bound_follows_deletions(abc):
    abc.add_outcome("A", "third")
    assert abc.get_outcome_id("A", 2) == "third"
    abc.delete_outcome("A", 2)
    expect_error(
        -2,
        "TOLVA Error Occured. Invalid outcome index 2 for node 'A', valid indices are 0..1",
        abc.get_outcome_id, "A", 2,
    )


def test_positional_only_arguments(abc):
    with pytest.raises(TypeError):
        abc.get_outcome_ids(node_handle=0)
    with pytest.raises(TypeError):
        abc.set_node_name(node_id="A", name="x")
    assert abc.get_outcome_ids("A") == abc.get_outcome_ids(0)


def test_truth_table_nodes(abc):
    t = abc.add_node(NodeType.TRUTH_TABLE, "T")
    abc.add_arc("A", "T")
    assert abc.get_node_type("T") == 20
    values = [1.0, 0.0, 0.0, 1.0]
    abc.set_node_definition(t, values)
    assert abc.get_node_definition("T") == values
    # A type change keeps the outcomes and the table's shape.
    abc.set_node_type("T", 18)
    assert abc.get_node_type(t) == 18
    assert len(abc.get_node_definition(t)) == 4


@pytest.mark.parametrize("kind", [NodeType.UTILITY, NodeType.MAU, NodeType.EQUATION])
def test_an_outcome_count_that_is_a_status_is_raised(kind):
    net = Network()
    net.add_node(kind, "N")
    article = "an" if kind == NodeType.EQUATION else "a"
    for node in ("N", 0):
        expect_error(-51, f"TOLVA Error -51 in function Network.GetOutcomeCount. Node 'N' is {article} {kind.name} "
                          "node, which has no outcomes", net.get_outcome_count, node)
    expect_error(
        -2, "TOLVA Error Occured. Invalid outcome index 0 for node 'N', which has no outcomes", net.get_outcome_id, 0, 0
    )


def test_nodes_without_outcomes():
    net = Network()
    u = net.add_node(NodeType.UTILITY, "U")
    expect_error(-51, "TOLVA Error -51 in function Network.GetOutcomeCount. Node 'U' is a UTILITY node, which has no "
                      "outcomes", net.get_outcome_count, "U")
    with pytest.raises(ValueError) as info:
        net.has_outcome_ids(u)
    assert str(info.value) == "Node U has invalid definition type: UTILITY"
    assert not isinstance(info.value, TOLVAException)
    expect_error(-2, "TOLVA Error -2 in function IdArrayToVector. ID Array is NULL. Node 'U' is a UTILITY node, "
                     "which has no outcomes", net.get_outcome_ids, "U")
    expect_error(
        -2,
        "TOLVA Error Occured. Invalid outcome index 0 for node 'U', which has no outcomes",
        net.get_outcome_id, u, 0,
    )
    expect_error(-4, "TOLVA Error Occured. Invalid outcome identifier 'x' for node 'U'", net.delete_outcome, u, "x")


@pytest.mark.parametrize("code", [50, 274])
def test_node_types_the_enumeration_does_not_name(abc, code):
    abc.set_node_type("A", code)
    assert abc.get_node_type(0) == code


# Keyword names a caller may use, with what the call must return on the fixture.
KEYWORD_QUERIES = [
    ("get_next_node", dict(node_handle=0), 1),
    ("get_next_node", dict(node_id="B"), 2),
    ("get_next_node_id", dict(node_handle=1), "C"),
    ("get_next_node_id", dict(node_id="A"), "B"),
    ("get_node", dict(node_id="B"), 1),
    ("get_node_id", dict(node_handle=2), "C"),
    ("get_node_name", dict(node_id="C"), "C"),
    ("get_node_description", dict(node_handle=0), ""),
    ("get_node_type", dict(node_id="A"), 18),
    ("get_parents", dict(node_handle=2), [0, 1]),
    ("get_parent_ids", dict(node_id="C"), ["A", "B"]),
    ("get_children", dict(node_handle=0), [2]),
    ("get_child_ids", dict(node_id="B"), ["C"]),
    ("get_outcome_count", dict(node_id="A"), 2),
    ("get_outcome_id", dict(node_handle=0, outcome_index=1), "State1"),
    ("has_outcome_ids", dict(node_id="A"), True),
]


@pytest.mark.parametrize("method, kwargs, expected", KEYWORD_QUERIES)
def test_queries_by_keyword(abc, method, kwargs, expected):
    assert getattr(abc, method)(**kwargs) == expected


# Keyword calls that change the fixture, with a query that shows the change.
KEYWORD_EDITS = [
    ("delete_node", dict(node_handle=0), lambda n: n.get_all_nodes(), [1, 2]),
    ("delete_node", dict(node_id="B"), lambda n: n.get_all_nodes(), [0, 2]),
    ("set_node_id", dict(node_handle=0, new_id="Z"), lambda n: n.get_node_id(0), "Z"),
    ("set_node_description", dict(node_id="A", new_node_description="d"), lambda n: n.get_node_description(0), "d"),
    ("set_node_type", dict(node_handle=0, new_node_type=20), lambda n: n.get_node_type(0), 20),
    ("add_arc", dict(parent_handle=0, child_handle=1), lambda n: n.get_parents(1), [0]),
    ("add_arc", dict(parent_id="A", child_id="B"), lambda n: n.get_children(0), [2, 1]),
    ("delete_arc", dict(parent_handle=0, child_handle=2), lambda n: n.get_parents(2), [1]),
    ("add_outcome", dict(node_handle=0, outcome_id="x"), lambda n: n.get_outcome_ids(0)[-1], "x"),
    ("insert_outcome", dict(node_id="A", outcome_index=0, outcome_id="x"), lambda n: n.get_outcome_ids(0)[0], "x"),
    ("set_outcome_id", dict(node_handle=0, outcome_index=0, new_outcome_id="x"), lambda n: n.get_outcome_ids(0)[0], "x"),
    ("set_outcome_id", dict(node_id="A", old_outcome_id="State1", new_outcome_id="x"),
     lambda n: n.get_outcome_ids(0)[1], "x"),
]


@pytest.mark.parametrize("method, kwargs, query, expected", KEYWORD_EDITS)
def test_edits_by_keyword(abc, method, kwargs, query, expected):
    getattr(abc, method)(**kwargs)
    assert query(abc) == expected


@pytest.mark.parametrize(
    "kwargs, remaining",
    [(dict(node_handle=0, outcome_index=0), ["State1", "x"]), (dict(node_id="A", outcome_id="x"), ["State0", "State1"])],
)
def test_delete_outcome_by_keyword(abc, kwargs, remaining):
    abc.add_outcome("A", "x")
    abc.delete_outcome(**kwargs)
    assert abc.get_outcome_ids(0) == remaining


@pytest.mark.parametrize(
    "call,code,context",
    [
        (lambda n: n.set_node_id("A", "B\0C"), -30, "Network.SetNodeId"),
        (lambda n: n.set_outcome_id("A", 0, "x\0y"), -2, "Network.SetOutcomeId"),
        (lambda n: n.set_node_name("A", "name\0tail"), -2, "Network.SetNodeName"),
        (lambda n: n.set_name("net\0work"), -2, "Network.SetName"),
        (lambda n: n.set_id("N\0M"), -30, "Network.SetId"),
        (lambda n: n.set_ext_functions(["f(x)=x\0+1"]), -2, "Network.SetExtFunctions"),
        (lambda n: n.set_mau_expressions("A", ["x\0"]), -2, "Network.SetMauExpressions"),
        (lambda n: n.read_file("/tmp/x\0.xquv"), -2, "Network.ReadFile"),
        (lambda n: n.read_string("<tolva\0"), -2, "Network.ReadString"),
        # Texts kept by the network: refused as a whole, not cut at the zero byte.
        (lambda n: n.set_description("a\0b"), -2, "Network.SetDescription"),
        (lambda n: n.set_node_description("A", "a\0b"), -2, "Network.SetNodeDescription"),
        (lambda n: n.set_node_question("A", "a\0b"), -2, "Network.SetNodeQuestion"),
        (lambda n: n.set_outcome_label("A", 0, "a\0b"), -2, "Network.SetOutcomeLabel"),
        (lambda n: n.set_outcome_fix("A", 0, "a\0b"), -2, "Network.SetOutcomeFix"),
        (lambda n: n.set_outcome_description("A", 0, "a\0b"), -2, "Network.SetOutcomeDescription"),
        (lambda n: n.add_outcome("A", "x\0y"), -2, "Network.AddOutcome"),
        (lambda n: n.insert_outcome("A", 0, "x\0y"), -2, "Network.InsertOutcome"),
        (lambda n: n.set_submodel_name(32768, "a\0b"), -2, "Network.SetSubmodelName"),
        (lambda n: n.set_submodel_description(32768, "a\0b"), -2, "Network.SetSubmodelDescription"),
        (lambda n: n.set_node_documentation("A", [DocItemInfo("t\0", "p")]), -2, "Network.SetNodeDocumentation"),
        (lambda n: n.set_outcome_documentation("A", 0, [DocItemInfo("t", "p\0")]), -2,
         "Network.SetOutcomeDocumentation"),
        (lambda n: n.set_user_properties([UserProperty("p", "v\0w")]), -2, "Network.SetUserProperties"),
        (lambda n: n.set_node_user_properties("A", [UserProperty("p\0q", "v")]), -2, "Network.SetNodeUserProperties"),
        (lambda n: n.add_case("c\0d"), -30, "Network.AddCase"),
        (lambda n: n.set_case_name("c", "c\0d"), -30, "Network.SetCaseName"),
        (lambda n: n.set_case_description("c", "a\0b"), -2, "Network.SetCaseDescription"),
        (lambda n: n.set_case_category("c", "a\0b"), -2, "Network.SetCaseCategory"),
        (lambda n: n.set_node_equation("E", "E = 1\0 + A"), -2, "Network.SetEquation"),
        (lambda n: n.set_node_equation_discretization("E", [zuvozod.DiscretizationInterval("lo\0w", 0.5)]), -2,
         "Network.SetNodeEquationDiscretization"),
    ],
)
def test_texts_holding_a_zero_byte_are_refused(abc, call, code, context):
    abc.add_case("c")
    abc.add_node(NodeType.EQUATION, "E")
    before = abc.write_string()
    expect_error(code, f"TOLVA Error {code} in function {context}. The text holds a zero byte", call, abc)
    assert abc.write_string() == before


def test_get_next_node_steps_over_a_handle_that_names_no_node(abc):
    abc.delete_node("A")
    assert [abc.get_next_node(h) for h in (-5, -1, 0, 1, 2, 99)] == [1, 1, 1, 2, -1, -1]


def one_record_data():
    from zuvozod.learning import DataSet
    data = DataSet()
    data.add_int_variable("a")
    data.add_empty_record()
    data.add_empty_record()
    return data


# Integer parameters of several widths: node handles, outcome indices, colours (unsigned), stamps (64
# bits), counts, lists of handles, and those of the other classes.
INTEGER_CALLS = {
    "node handle": lambda n, i: n.set_evidence(i, 0),
    "outcome index": lambda n, i: n.set_evidence(0, i),
    "colour": lambda n, i: n.set_node_bg_color(0, i),
    "position": lambda n, i: n.set_node_position(0, i, 0, 10, 10),
    "stamp": lambda n, i: n.set_case_created("c", i),
    "count": lambda n, i: n.set_sample_count(i + 10),
    "list of handles": lambda n, i: n.set_case_targets("c", [i]),
    "data record": lambda n, i: one_record_data().set_int(0, i, 1),
}


@pytest.mark.parametrize("call", INTEGER_CALLS.values(), ids=INTEGER_CALLS.keys())
def test_an_integer_argument_takes_an_index_and_refuses_any_other_number(abc, call):
    """A Python float is refused for an integer; so is any number that is no index (numpy's float32 and
    float16 scalars, Decimal, Fraction), where it was once truncated. What has __index__ is taken."""
    np = pytest.importorskip("numpy")
    import decimal
    import fractions
    abc.add_case("c")
    for good in (1, True, np.int64(1), np.int32(1), np.uint8(1)):
        call(abc, good)
    before = abc.write_string()
    for bad in (1.0, np.float64(1.0), np.float32(1.0), np.float32(1.9), np.float16(1.0), decimal.Decimal(1),
                fractions.Fraction(1)):
        with pytest.raises(TypeError):
            call(abc, bad)
    assert abc.write_string() == before
