"""BkKnowledge: editing with its checks, the knowledge file, matching to a data set, copies."""

import copy

import pytest

import zuvozod
from zuvozod import learning

BkKnowledge = learning.BkKnowledge


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


def knowledge(*ids):
    bk = BkKnowledge()
    for name in ids:
        bk.add_variable(name)
    return bk


def test_variables_get_stacked_boxes_and_unique_ids():
    bk = knowledge("A", "B", "C")
    assert bk.get_variable_count() == 3
    assert [bk.get_variable_id(i) for i in range(3)] == ["A", "B", "C"]
    assert bk.find_variable("B") == 1
    assert bk.find_variable("b") == -1
    raises(-4, "Duplicate variable id: B", bk.add_variable, "B")
    assert bk.get_variable_count() == 3
    bk.add_variable("")  # no syntax check; the empty id is accepted once
    raises(-4, "Duplicate variable id: ", bk.add_variable, "")


def test_checks_of_indices_arcs_and_tiers():
    bk = knowledge("A", "B", "C")
    cases = [
        (-2, "Invalid variable index: 3", bk.get_variable_id, 3),
        (-2, "Invalid variable index: -1", bk.get_tier, -1),
        (-2, "Invalid variable index: -1", bk.get_tier, "Z"),
        (-2, "Invalid variable index: -1", bk.set_tier, "Z", 1),
        (-2, "Invalid variable index: 3", bk.get_forbidden_children, 3),
        (-4, "Invalid variable index for arc start: 3", bk.add_forced_arc, 3, 0),
        (-4, "Invalid variable index for arc end: 5", bk.add_forced_arc, 0, 5),
        (-4, "Invalid variable index for arc start: -1", bk.add_forbidden_arc, "Z", "A"),
        (-4, "Invalid variable index for arc end: -1", bk.add_forbidden_arc, "A", "Z"),
    ]
    for code, text, call, *args in cases:
        raises(code, text, call, *args)
    bk.add_forced_arc(0, 1)
    raises(-4, "Arc between variables 0 and 1 already exists.", bk.add_forced_arc, "A", "B")
    bk.add_forbidden_arc(0, 1)  # the same pair in the other list is fine
    bk.add_forced_arc("A", "C")
    assert bk.get_forced_children(0) == [1, 2]
    assert bk.get_forbidden_children(0) == [1]
    assert bk.get_tier(1) == 0
    bk.set_tier(1, 2)
    bk.set_tier("B", 4)
    assert bk.get_tier("B") == 4


def test_arcs_by_index_before_any_variable():
    bk = BkKnowledge()
    bk.add_forced_arc(3, 7)
    raises(-4, "Invalid variable index for arc start: -1", bk.add_forced_arc, -1, 0)
    raises(-2, "Invalid variable index: 3", bk.get_forced_children, 3)


def test_file_round_trip_and_writer_completions(tmp_path):
    bk = knowledge("A", "B", "C")
    bk.set_tier("B", 1)
    bk.set_tier("C", 1)
    bk.add_forced_arc("A", "B")
    bk.add_forbidden_arc("C", "A")
    path = str(tmp_path / "k.xml")
    bk.write_file(path)
    text = open(path).read()
    assert '<tier index="0" width="320" />' in text and '<tier index="1" width="160" />' in text
    # Boxes placed by add_variable: each 10 below the largest right or bottom edge so far.
    for box in ('id="A" position="10 10 82 46"', 'id="B" tier="1" position="10 92 82 128"',
                'id="C" tier="1" position="10 138 82 174"'):
        assert box in text
    back = BkKnowledge()
    back.read_file(path)
    assert [back.get_variable_id(i) for i in range(3)] == ["A", "B", "C"]
    assert [back.get_tier(i) for i in range(3)] == [0, 1, 1]
    assert back.get_forced_children(0) == [1]
    assert back.get_forbidden_children(2) == [0]
    again = str(tmp_path / "k2.xml")
    back.write_file(again)
    assert open(again).read() == text

    empty = BkKnowledge()
    empty.write_file(path)
    text = open(path).read()
    assert 'id="var0"' in text and 'position="10 10 82 46"' in text
    assert empty.get_variable_count() == 1

    # Unplaced variables (those the writer invents) stack from the top of their tier.
    unnamed = BkKnowledge()
    unnamed.add_forced_arc(1, 0)
    unnamed.write_file(path)
    text = open(path).read()
    assert 'id="var0" position="10 10 82 46"' in text and 'id="var1" position="10 56 82 92"' in text


def test_reader_and_writer_failures(tmp_path):
    path = tmp_path / "bad.xml"
    path.write_text('<?xml version="1.0"?>\n<knowledge version="2"><tier index="0" width="1"/>'
                    '<variable id="A" position="1 1 1 1"/></knowledge>')
    bk = knowledge("Q")
    raises(-103, "TOLVA Error -103 in function BkKnowledge.ReadFile. Error at 2, 0: Invalid version attribute "
                 "'2', expected '1.0'", bk.read_file, str(path))
    path.write_text('<?xml version="1.0"?>\n<knowledge version="1.0"><tier index="0" width="1"/>'
                    '<variable id="A" position="1 1 1 1"/><force from="A" to="Z"/></knowledge>')
    with pytest.raises(zuvozod.TOLVAException) as info:
        bk.read_file(str(path))
    assert str(info.value).endswith(": Invalid arc: 'A' -> 'Z'")
    assert [bk.get_variable_id(i) for i in range(bk.get_variable_count())] == ["Q"]  # unchanged
    raises(-103, f"TOLVA Error -103 in function BkKnowledge.ReadFile. Error at 0, 0: Can't open file {tmp_path}: "
                 "not a regular file", bk.read_file, str(tmp_path))
    missing = tmp_path / "no" / "such" / "k.xml"
    raises(-103, f"TOLVA Error -103 in function BkKnowledge.WriteFile. Can't open file {missing}: No such file or directory",
           bk.write_file,
           str(missing))
    # A path cut at a zero byte would name another file: k.xml exists and must be neither read nor
    # overwritten.
    good = tmp_path / "k.xml"
    knowledge("A").write_file(str(good))
    before = good.read_bytes()
    for call, context in ((bk.read_file, "ReadFile"), (bk.write_file, "WriteFile")):
        raises(-103, f"TOLVA Error -103 in function BkKnowledge.{context}. The text holds a zero byte", call,
               str(good) + "\0junk")
    assert good.read_bytes() == before
    assert [bk.get_variable_id(i) for i in range(bk.get_variable_count())] == ["Q"]


def test_match_data_maps_to_columns():
    ds = learning.DataSet()
    for name in ("x", "B", "A"):
        ds.add_int_variable(name)
    bk = knowledge("A", "B", "Gone")
    bk.add_forced_arc("A", "B")
    bk.add_forced_arc("Gone", "A")
    bk.set_tier("A", 2)
    bk.match_data(ds)
    assert bk.get_forced_children(2) == [1]
    assert bk.get_forced_children(0) == []
    assert bk.get_variable_count() == 3
    assert bk.get_tier(2) == 2  # the tier entry now names column 2
    raises(-2, "TOLVA Error -2 in function BkKnowledge.MatchData. MatchData: there are no matches between dataset "
               "and background knowledge.", knowledge("Q").match_data, ds)
    fresh = BkKnowledge()
    fresh.match_data(ds)
    assert [fresh.get_variable_id(i) for i in range(3)] == ["x", "B", "A"]


def test_copies_are_independent():
    bk = knowledge("A")
    for other in (copy.copy(bk), copy.deepcopy(bk), BkKnowledge(bk)):
        other.add_variable("B")
        other.add_forced_arc(0, 1)
        assert bk.get_variable_count() == 1
        assert bk.get_forced_children(0) == []


def whole_knowledge(bk, path):
    """What the knowledge shows: its variables, their tiers and constrained children, and the text it writes."""
    n = bk.get_variable_count()
    seen = [(bk.get_variable_id(i), bk.get_tier(i), bk.get_forced_children(i), bk.get_forbidden_children(i))
            for i in range(n)]
    bk.write_file(str(path))
    return seen, path.read_text()


@pytest.mark.parametrize("body, reason", [
    ('<variable id="Q" position="1 2 3 4"/><force from="Q" to="Z"/>', "Invalid arc: 'Q' -> 'Z'"),
    ('<variable id="Q" position="1 2 3 4"/><tier index="1" width="0"/>', "Invalid tier width"),
    ('<variable id="Q" tier="3" position="1 2 3 4"/>', "Invalid tier index specified for 'Q'"),
    (None, "Can't open file "),
])
def test_a_failed_read_leaves_the_knowledge_as_it_was(tmp_path, body, reason):
    bk = knowledge("A", "B", "C")
    bk.set_tier("B", 2)
    bk.add_forced_arc("A", "B")
    bk.add_forbidden_arc("C", "A")
    before = whole_knowledge(bk, tmp_path / "before.xml")
    bad = tmp_path / "bad.xml"
    if body is not None:
        bad.write_text('<?xml version="1.0"?>\n<knowledge version="1.0"><tier index="0" width="5"/>' + body +
                       "</knowledge>")
    with pytest.raises(zuvozod.TOLVAException) as info:
        bk.read_file(str(bad))
    assert info.value.error_code == -103 and reason in str(info.value)
    assert whole_knowledge(bk, tmp_path / "after.xml") == before


def tier_lines(text):
    return [line.strip() for line in text.splitlines() if "<tier " in line]


def test_every_tier_is_written_and_reads_back(tmp_path):
    bk = knowledge("A", "B", "C")
    bk.set_tier("A", 1)
    bk.set_tier("C", 3)
    path = tmp_path / "tiers.xml"
    bk.write_file(str(path))
    assert tier_lines(path.read_text()) == [
        '<tier index="0" width="320" />', '<tier index="1" width="160" />', '<tier index="2" width="160" />',
        '<tier index="3" width="160" />', '<tier index="4" width="160" />']
    back = BkKnowledge()
    back.read_file(str(path))
    assert [back.get_tier(i) for i in range(3)] == [1, 0, 3]
    again = tmp_path / "again.xml"
    back.write_file(str(again))
    assert again.read_text() == path.read_text()


def test_any_tier_is_held_and_the_writer_refuses_what_a_file_cannot_hold(tmp_path):
    bk = knowledge("A", "B")
    bk.set_tier("A", -1)
    bk.set_tier("B", 2**31 - 1)
    assert [bk.get_tier(i) for i in range(2)] == [-1, 2**31 - 1]
    path = tmp_path / "k.xml"
    path.write_text("earlier")
    raises(-2, "TOLVA Error -2 in function BkKnowledge.WriteFile. Invalid tier -1 of variable 0: the file numbers "
               "tiers from 0", bk.write_file, str(path))
    bk.set_tier("A", 0)
    raises(-2, "TOLVA Error -2 in function BkKnowledge.WriteFile. Invalid tier 2147483647 of variable 1: the writer "
               "writes every tier up to the highest one, and tiers up to 99999 only", bk.write_file, str(path))
    assert path.read_text() == "earlier"
    assert bk.get_variable_count() == 2


@pytest.mark.parametrize("index", [100_000, 2**31 - 1])
def test_a_far_variable_index_is_refused_before_anything_is_written(tmp_path, index):
    bk = BkKnowledge()
    bk.add_forced_arc(index, 0)
    path = tmp_path / "k.xml"
    raises(-2, f"TOLVA Error -2 in function BkKnowledge.WriteFile. Invalid variable index {index} in a forced arc: "
               "the writer names variables beyond the named ones up to index 99999", bk.write_file, str(path))
    assert not path.exists()
    assert bk.get_variable_count() == 0


def arcs_of(bk):
    return ([(v, c) for v in range(bk.get_variable_count()) for c in bk.get_forced_children(v)],
            [(v, c) for v in range(bk.get_variable_count()) for c in bk.get_forbidden_children(v)])


# Arcs the setters accept (a self-arc, two opposite arcs) and arcs only a file can give (one repeated)
# are written and read as they stand, so every knowledge saves and reads back.
@pytest.mark.parametrize("forced", [
    [("A", "B"), ("C", "C")],
    [("A", "B"), ("B", "A")],
    [("C", "A"), ("A", "A"), ("A", "C"), ("B", "C")],
], ids=["self-arc", "both ways", "all of them"])
def test_arcs_the_setters_accept_are_written_and_read_as_they_stand(tmp_path, forced):
    bk = knowledge("A", "B", "C")
    for a, b in forced:
        bk.add_forced_arc(a, b)
        bk.add_forbidden_arc(b, a)
    path, again = tmp_path / "k.xml", tmp_path / "k2.xml"
    bk.write_file(str(path))
    back = BkKnowledge()
    back.read_file(str(path))
    assert arcs_of(back) == arcs_of(bk)
    back.write_file(str(again))
    assert again.read_text() == path.read_text()


def test_a_forced_arc_given_twice_in_a_file_is_read_twice(tmp_path):
    path = tmp_path / "forced.xml"
    forced = '<force from="A" to="B"/><force from="B" to="B"/><force from="A" to="B"/><force from="B" to="A"/>'
    path.write_text('<?xml version="1.0"?>\n<knowledge version="1.0"><tier index="0" width="5"/>'
                    '<variable id="A" position="1 2 3 4"/><variable id="B" position="1 2 3 4"/>'
                    f'{forced}<forbid from="A" to="A"/><forbid from="A" to="A"/></knowledge>')
    bk = knowledge("Q")
    bk.read_file(str(path))
    assert arcs_of(bk) == ([(0, 1), (0, 1), (1, 1), (1, 0)], [(0, 0), (0, 0)])
    written = tmp_path / "written.xml"
    bk.write_file(str(written))
    back = BkKnowledge()
    back.read_file(str(written))
    assert arcs_of(back) == arcs_of(bk)
