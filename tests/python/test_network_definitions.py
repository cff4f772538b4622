import pytest

from zuvozod import Network, NodeType, TOLVAException


@pytest.fixture
def family():
    """P (2 outcomes) -> X (3 outcomes)."""
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.CPT, "X")
    net.add_outcome("X", "third")
    net.add_arc("P", "X")
    return net


def test_cpt_definition_round_trip(family):
    values = [0.1, 0.2, 0.7, 0.5, 0.25, 0.25]
    family.set_node_definition("X", values)
    assert family.get_node_definition(1) == values
    assert family.get_node_definition("P") == [0.5, 0.5]
    # Numbers pass unchanged: no normalisation, exact doubles.
    odd = [1e-300, 0.30000000000000004, 3.0, 1.0, 0.0, 2.5]
    family.set_node_definition(1, node_definition=odd)
    assert family.get_node_definition("X") == odd


@pytest.mark.parametrize(
    "bad,index",
    [(float("nan"), 2), (float("inf"), 0), (-0.25, 5), (-float("inf"), 3)],
)
def test_definition_refuses_values_no_probability_takes(family, bad, index):
    family.update_beliefs()
    before = family.get_node_definition("X")
    values = [0.1, 0.2, 0.7, 0.5, 0.25, 0.25]
    values[index] = bad
    with pytest.raises(TOLVAException) as info:
        family.set_node_definition("X", values)
    assert info.value.error_code == -4
    assert str(info.value) == (
        f"TOLVA Error -4 in function Network.SetNodeDefinition. Invalid value {bad:g} at index {index} "
        "for node 'X': probabilities must be finite and not negative"
    )
    assert family.get_node_definition("X") == before
    assert family.is_value_valid("X")


@pytest.mark.parametrize("bad,index", [(float("nan"), 1), (float("inf"), 0), (-float("inf"), 1)])
def test_utilities_take_any_finite_value_and_refuse_the_others(bad, index):
    """A NaN utility would come out of the expected utilities as NaN, with no error."""
    net = Network()
    net.add_node(NodeType.DECISION, "D")
    net.add_node(NodeType.UTILITY, "U")
    net.add_arc("D", "U")
    net.set_node_definition("U", [-1.5, 2e300])
    net.update_beliefs()
    values = [3.0, 4.0]
    values[index] = bad
    with pytest.raises(TOLVAException) as info:
        net.set_node_definition("U", values)
    assert info.value.error_code == -4
    assert str(info.value).endswith(f"Invalid value {bad:g} at index {index} for node 'U': values must be finite")
    assert net.get_node_definition("U") == [-1.5, 2e300]
    net.update_beliefs()
    assert net.get_node_value("D") == [-1.5, 2e300]


@pytest.mark.parametrize("length", [0, 5, 7])
def test_definition_size_must_match(family, length):
    before = family.get_node_definition("X")
    with pytest.raises(TOLVAException) as info:
        family.set_node_definition("X", [0.5] * length)
    assert info.value.error_code == -4
    assert str(info.value) == f"Invalid definition array size for node 'X': expected 6 and got {length}"
    assert family.get_node_definition("X") == before


def test_definition_follows_structure(family):
    family.add_node(NodeType.CPT, "Q")
    family.add_arc("Q", "X")
    assert len(family.get_node_definition("X")) == 2 * 2 * 3
    family.delete_arc("P", "X")
    assert len(family.get_node_definition("X")) == 2 * 3


def test_definition_errors_name_the_node(family):
    with pytest.raises(TOLVAException) as info:
        family.get_node_definition("Nope")
    assert info.value.error_code == -3
    with pytest.raises(TypeError):
        family.set_node_definition("X", ["a"] * 6)


@pytest.mark.parametrize("kind,name", [(NodeType.DECISION, "DECISION"), (NodeType.DEMORGAN, "DEMORGAN")])
def test_kinds_without_a_table(kind, name):
    net = Network()
    h = net.add_node(kind, "D")
    for call, args, operation in (
        (net.get_node_definition, (h,), "Network.GetNodeDefinition"),
        # Refused before the length is looked at.
        (net.set_node_definition, ("D", [0.5] * 99), "Network.SetNodeDefinition"),
    ):
        with pytest.raises(TOLVAException) as info:
            call(*args)
        assert info.value.error_code == 1
        assert str(info.value) == (
            f"TOLVA Error 1 in function {operation}\nCannot get node definition '{name}' of node 'D' "
            "as an array of doubles"
        )


def test_noisy_max_size_message_carries_the_hint():
    net = Network()
    net.add_node(NodeType.CPT, "P")
    net.add_node(NodeType.NOISY_MAX, "X")
    net.add_arc("P", "X")
    assert len(net.get_node_definition("X")) == (2 + 1) * 2
    with pytest.raises(TOLVAException) as info:
        net.set_node_definition("X", [0.5] * 4)
    assert info.value.error_code == -4
    assert str(info.value) == (
        "Invalid definition array size for node 'X': expected 6 and got 4(the type of this node is NoisyMax -- "
        "you need to pass noisy weights as parameter, including constrained columns)"
    )
