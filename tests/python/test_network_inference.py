import pytest

from zuvozod import Network, NodeType, TOLVAException, UserProperty


def cycle_network():
    """A->B, A->C, B->D, C->E, D->F, E->F: a moral graph with a chordless five-cycle."""
    net = Network()
    for name in "ABCDEF":
        net.add_node(NodeType.CPT, name)
    for parent, child in [("A", "B"), ("A", "C"), ("B", "D"), ("C", "E"), ("D", "F"), ("E", "F")]:
        net.add_arc(parent, child)
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_node_definition("C", [0.2, 0.8, 0.6, 0.4])
    net.set_node_definition("D", [0.5, 0.5, 0.1, 0.9])
    net.set_node_definition("E", [0.7, 0.3, 0.3, 0.7])
    net.set_node_definition("F", [0.1, 0.9, 0.5, 0.5, 0.6, 0.4, 0.8, 0.2])
    return net


def test_beliefs_by_handle_and_identifier():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_outcome("B", "State2")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.25, 0.75])
    net.set_node_definition("B", [0.1, 0.2, 0.7, 0.5, 0.3, 0.2])
    with pytest.raises(TOLVAException) as info:
        net.get_node_value("B")
    assert info.value.error_code == -4
    assert "NodeValueValidation" in str(info.value)
    assert "Value of node 'B' is not valid" in str(info.value)

    net.update_beliefs()
    expected = [0.25 * 0.1 + 0.75 * 0.5, 0.25 * 0.2 + 0.75 * 0.3, 0.25 * 0.7 + 0.75 * 0.2]
    assert net.get_node_value("B") == pytest.approx(expected, abs=1e-15)
    assert net.get_node_value(1) == net.get_node_value("B")
    assert net.get_node_value("A") == [0.25, 0.75]


def test_prob_evidence_without_evidence_is_one():
    assert cycle_network().prob_evidence() == 1.0
    assert Network().prob_evidence() == 1.0


def test_update_beliefs_failure_raises_with_status():
    net = cycle_network()
    net.set_user_properties([UserProperty("QUV_TRIANG_HEUR", "4"), UserProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "")])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -42
    assert str(info.value).startswith("TOLVA Error -42 in function Network.UpdateBeliefs")
    with pytest.raises(TOLVAException):
        net.get_node_value("F")

    net.set_user_properties([UserProperty("QUV_TRIANG_HEUR", "2")])
    net.update_beliefs()
    assert sum(net.get_node_value("F")) == pytest.approx(1.0, abs=1e-15)


def test_evidence_posterior_and_probability():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_evidence("B", 1)
    pe = 0.3 * 0.1 + 0.7 * 0.6
    assert net.prob_evidence() == pytest.approx(pe, abs=1e-15)
    net.update_beliefs()
    assert net.get_node_value("A") == pytest.approx([0.3 * 0.1 / pe, 0.7 * 0.6 / pe], abs=1e-15)
    assert net.get_node_value("B") == [0.0, 1.0]


def test_impossible_evidence_raises_with_the_log():
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [1.0, 0.0])
    net.set_relevance_enabled(False)
    net.set_evidence("A", 1)
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -43
    assert str(info.value).count("All potential entries are zeros for node A") == 1
    assert net.prob_evidence() == 0.0


@pytest.mark.parametrize("hard", [None, ("B", 1)])
def test_prob_evidence_weighs_likelihoods(hard):
    net = Network()
    net.add_node(NodeType.CPT, "A")
    net.add_node(NodeType.CPT, "B")
    net.add_arc("A", "B")
    net.set_node_definition("A", [0.3, 0.7])
    net.set_node_definition("B", [0.9, 0.1, 0.4, 0.6])
    net.set_virtual_evidence("A", [0.2, 0.8])
    expected = 0.3 * 0.2 + 0.7 * 0.8
    if hard is not None:
        net.set_evidence(*hard)
        expected = 0.3 * 0.2 * 0.1 + 0.7 * 0.8 * 0.6
    assert net.prob_evidence() == pytest.approx(expected, abs=1e-15)
    assert net.get_virtual_evidence("A") == [0.2, 0.8]


def test_a_failed_update_leaves_no_value_valid_and_says_why():
    # A small component X -> Y comes first and is solved; the cycle's join tree then outgrows the limit.
    net = Network()
    net.add_node(NodeType.CPT, "X")
    net.add_node(NodeType.CPT, "Y")
    net.add_arc("X", "Y")
    cycle = cycle_network()
    net.read_string(cycle.write_string().replace("<nodes>", '<nodes><cpt id="X"><state id="a" /><state id="b" />'
                    '<probabilities>0.5 0.5</probabilities></cpt><cpt id="Y"><state id="a" /><state id="b" />'
                    '<parents>X</parents><probabilities>0.9 0.1 0.2 0.8</probabilities></cpt>', 1))
    net.set_user_properties([UserProperty("QUV_CLUSTERING_INITIAL_THRESHOLD", "5"),
                             UserProperty("QUV_REL_DECOMP_DISABLE_FALLBACK", "")])
    with pytest.raises(TOLVAException) as info:
        net.update_beliefs()
    assert info.value.error_code == -42
    assert "ERROR: a join tree of " in str(info.value)
    assert "entries exceeds the limit of 5 entries" in str(info.value)
    assert not any(net.is_value_valid(name) for name in "XYABCDEF")
