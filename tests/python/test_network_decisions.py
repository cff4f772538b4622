import pytest

from zuvozod import Network, NodeType, TOLVAException


@pytest.fixture
def diagram():
    """Utilities A and B, decision D with two alternatives, MAU node M over A, B and D."""
    net = Network()
    net.add_node(NodeType.UTILITY, "A")
    net.add_node(NodeType.UTILITY, "B")
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.MAU, "M")
    for parent in ("A", "B", "D"):
        net.add_arc(parent, "M")
    return net


def test_mau_expressions_round_trip_and_steer_the_arcs(diagram):
    diagram.set_mau_expressions("M", ["A", "B+1"])
    assert diagram.get_mau_expressions("M") == ["A", "B+1"]
    assert diagram.get_parent_ids("M") == ["D", "A", "B"]
    diagram.set_mau_expressions(3, expressions=["2*A", "A"])
    assert diagram.get_mau_expressions(3) == ["2*A", "A"]
    assert diagram.get_parent_ids("M") == ["D", "A"]
    diagram.set_mau_expressions("M", [])
    with pytest.raises(TOLVAException) as info:
        diagram.get_mau_expressions("M")
    assert info.value.error_code == -51
    assert str(info.value) == ("TOLVA Error -51 in function Network.GetMauExpressions. Node 'M' holds no expressions: "
                               "its weights combine its parents")


@pytest.mark.parametrize(
    "texts, code, detail",
    [
        (["A"], -2, "Wrong vector size"),
        (["A+", "B"], -2, "Can't parse expression at index 0, error at position "),
        (["M", "B"], -1, "Invalid expression at index 0: self-references not allowed"),
        (["A", "D"], -1, "Invalid expression at index 1: only non-descendant utility/ALU/MAU nodes are allowed"),
        (["A", "Z"], -1, "Invalid expression at index 1: unknown identifier"),
    ],
)
def test_rejected_mau_expressions_change_nothing(diagram, texts, code, detail):
    with pytest.raises(TOLVAException) as info:
        diagram.set_mau_expressions("M", texts)
    assert info.value.error_code == code
    assert str(info.value).startswith("TOLVA Error %d in function Network.SetMauExpressions. %s" % (code, detail))
    assert diagram.get_parent_ids("M") == ["A", "B", "D"]


def test_mau_methods_need_a_mau_node(diagram):
    for call in (lambda: diagram.get_mau_expressions("A"), lambda: diagram.set_mau_expressions("D", ["A"])):
        with pytest.raises(TOLVAException) as info:
            call()
        assert info.value.error_code == -1
        assert "MAU" in str(info.value)


def test_node_kinds_convert_through_set_node_type():
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.CPT, "X")
    net.add_arc("P", "X")
    net.set_node_definition("X", [0.25, 0.75, 0.5, 0.5])
    net.set_node_type("X", NodeType.UTILITY)
    assert net.get_node_type("X") == 8
    assert net.get_node_definition("X") == [0.25, 0.5]
    net.set_node_definition("X", [-3.0, 5.0])
    net.set_node_type("X", NodeType.CPT)
    assert net.get_node_definition("X") == [0.0, 1.0, 1.0, 0.0]
    assert net.get_outcome_ids("X") == ["State0", "State1"]
    net.set_node_type("P", NodeType.DECISION)
    assert net.get_node_type("P") == 17
    with pytest.raises(TOLVAException) as info:
        net.get_node_definition("P")
    assert info.value.error_code == 1
