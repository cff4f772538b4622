import pytest

from zuvozod import Network, NodeType, TOLVAException


def failure(call, *args):
    with pytest.raises(TOLVAException) as caught:
        call(*args)
    return caught.value


def sample():
    net = Network()
    net.add_node(NodeType.CPT, "Late")
    net.add_node(NodeType.CPT, "Rain")
    net.add_node(NodeType.CPT, "Train")
    for node, ids in (("Rain", ["none", "light", "heavy"]), ("Late", ["on_time", "late"])):
        for index, outcome in enumerate(ids[:2]):
            net.set_outcome_id(node, index, outcome)
        for outcome in ids[2:]:
            net.add_outcome(node, outcome)
    net.add_arc("Train", "Late")
    net.add_arc("Rain", "Late")
    net.add_arc("Rain", "Train")
    net.set_node_definition("Rain", [0.7, 0.2999999999, 1e-10])
    net.set_node_definition("Train", [0.9, 0.1, 0.8, 0.2, 1 / 3, 2 / 3])
    net.set_node_definition("Late", [v for i in range(6) for v in (0.05 + 0.1 * i, 0.95 - 0.1 * i)])
    return net


def test_own_files_read_back_exactly(tmp_path):
    net = sample()
    path = str(tmp_path / "trip.erg")
    net.write_file(path)
    back = Network()
    back.read_file(path)
    assert back.get_all_node_ids() == ["Rain", "Train", "Late"]
    for node in ("Rain", "Train", "Late"):
        assert back.get_outcome_ids(node) == net.get_outcome_ids(node)
        assert back.get_parent_ids(node) == net.get_parent_ids(node)
        assert back.get_node_definition(node) == net.get_node_definition(node)
    assert back.get_parent_ids("Late") == ["Train", "Rain"]
    assert back.get_node_definition("Rain")[2] == 1e-10


def test_writer_refuses_decisions_without_a_file(tmp_path):
    net = sample()
    net.add_node(NodeType.DECISION, "Leave")
    path = tmp_path / "refused.erg"
    error = failure(net.write_file, str(path))
    assert error.error_code == -2
    assert str(error).endswith("ERROR: This Network cannot be saved in Ergo format: node 'Leave' is of kind DECISION, "
                               "and Ergo files hold CPT and TRUTH_TABLE nodes only")
    assert not path.exists()


def test_parent_position_outside_the_file_fails_the_read(tmp_path):
    path = tmp_path / "bad.erg"
    path.write_text("2\n2 2\n0\n1 7\n/* Names */\nA B\n")
    error = failure(Network().read_file, str(path))
    assert error.error_code == -2
    assert "ERROR: '7' : Invalid parent position" in str(error)


def test_a_file_that_does_not_start_with_a_count_is_refused(tmp_path):
    path = tmp_path / "words.erg"
    path.write_text("bnet words {\n}\n")
    error = failure(Network().read_file, str(path))
    assert error.error_code == -127
    assert "ERROR: 'bnet' : Integer expected" in str(error)


@pytest.mark.parametrize("labels, repaired", [
    ("no yes\ncalm gale-force", [["no", "yes"], ["calm", "gale_force"]]),
    ("1st 2nd\n1st x1st", [["x1st", "x2nd"], ["x1st", "x1st_2"]]),
])
def test_labels_that_are_no_identifiers_are_repaired_and_the_file_read_on(tmp_path, labels, repaired):
    path = tmp_path / "labels.erg"
    path.write_text("2\n2 2\n0\n0\n/* Probabilities */\n2 0.3 0.7\n2 0.4 0.6\n/* Names */\nRain Wind\n"
                    f"/* Labels */\n{labels}\n/* Centers */\n10 20\n30 40\n")
    net = Network()
    net.add_node(NodeType.CPT, "Kept")
    net.read_file(str(path))
    assert net.get_all_node_ids() == ["Rain", "Wind"]
    assert [net.get_outcome_ids(node) for node in ("Rain", "Wind")] == repaired
    assert net.get_node_definition("Wind") == [0.4, 0.6]
    centers = []
    for node in ("Rain", "Wind"):
        x, y, width, height = net.get_node_position(node)
        centers.append((x + width // 2, y + height // 2))
    assert centers == [(10, 20), (30, 40)]


def test_a_fractional_center_loses_only_that_coordinate(tmp_path):
    path = tmp_path / "centers.erg"
    path.write_text("2\n2 2\n0\n1 1\n/* Probabilities */\n2 0.3 0.7\n4 0.9 0.1 0.2 0.8\n"
                    "/* Names */\nRain Wet\n/* Labels */\nno yes\ndry wet\n/* Centers */\n10.5 20\n30 40\n")
    net = Network()
    net.read_file(str(path))
    assert net.get_all_node_ids() == ["Rain", "Wet"]
    assert net.get_node_definition("Wet") == [0.9, 0.1, 0.2, 0.8]
    assert net.get_outcome_ids("Wet") == ["dry", "wet"]
    centers = []
    for node in ("Rain", "Wet"):
        x, y, width, height = net.get_node_position(node)
        centers.append((x + width // 2, y + height // 2))
    assert centers == [(0, 20), (30, 40)]
