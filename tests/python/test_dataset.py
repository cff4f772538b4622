import copy
import math
import random
import struct

import pytest

import zuvozod
from zuvozod import learning

DataSet = learning.DataSet
Algo = DataSet.DiscretizationAlgorithmType


def raises(code, text, call, *args):
    with pytest.raises(zuvozod.TOLVAException) as info:
        call(*args)
    assert str(info.value) == text
    assert zuvozod.TOLVAException.error_code == code


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.fixture
def mixed():
    """A discrete 'd' with states a, b, c and a continuous 'f', three records."""
    ds = DataSet()
    ds.add_int_variable("d")
    ds.add_float_variable("f")
    for _ in range(3):
        ds.add_empty_record()
    ds.set_state_names(0, ["a", "b", "c"])
    for r in range(3):
        ds.set_int(0, r, r)
        ds.set_float(1, r, r + 0.25)
    return ds


def test_class_lives_in_learning_with_nested_enumeration():
    assert not hasattr(zuvozod, "DataSet")
    assert DataSet.__doc__.split("\n")[0] == "Tabular dataset for training and testing"
    assert [(m.name, int(m)) for m in Algo.__members__.values()] == [
        ("HIERARCHICAL", 0), ("UNIFORM_COUNT", 2), ("UNIFORM_WIDTH", 1)]
    assert Algo(1) == Algo.UNIFORM_WIDTH == 1
    assert not hasattr(learning, "DiscretizationAlgorithmType")
    assert not hasattr(DataSet, "HIERARCHICAL")
    # The three signatures, then the method's text once.
    doc = DataSet.read_file.__doc__
    assert doc.count("read_file(self") == 3 and doc.count("Reads dataset from file") == 1
    assert doc.index("Reads dataset from file") > doc.rindex("read_file(self")
    assert "Discretizes continuous variables" in DataSet.discretize.__doc__


def test_copies_are_refused_but_copy_constructor_is_deep(mixed):
    for call in (copy.copy, copy.deepcopy):
        raises(-1, "Copying this object is not allowed", call, mixed)
    other = DataSet(mixed)
    other.set_int(0, 0, 2)
    other.set_state_names(0, ["x"])
    assert mixed.get_int(0, 0) == 0
    assert mixed.get_state_names(0) == ["a", "b", "c"]
    assert other.get_record_count() == 3


def test_variables_and_records():
    ds = DataSet()
    ds.add_empty_record()
    assert ds.get_record_count() == 0
    ds.add_int_variable("a", -9)
    ds.add_empty_record()
    ds.add_empty_record()
    ds.add_float_variable("b")
    assert ds.get_variable_count() == 2
    assert ds.get_record_count() == 2
    assert ds.get_int(0, 1) == -9 and ds.is_missing(0, 1)
    assert all(ds.is_missing(1, r) for r in range(2))
    assert math.isnan(ds.get_float(1, 0))
    ds.set_float(1, 0, 1.5)
    assert not ds.is_missing(1, 0)
    ds.set_float(1, 0, float("nan"))
    assert ds.is_missing(1, 0)
    ds.set_float(1, 1, float("-inf"))
    assert ds.is_missing(1, 1)

    raises(-32, "TOLVA Error -32 in function DataSet.AddIntVariable. Variable id 'a' is the id of variable 0 already",
           ds.add_int_variable, "a")
    raises(-32, "TOLVA Error -32 in function DataSet.AddFloatVariable. Variable id 'b' is the id of variable 1 already",
           ds.add_float_variable, "b", 0.0)
    ds.add_int_variable("")
    ds.add_int_variable("")
    assert ds.get_variable_count() == 4
    assert ds.find_variable("b") == 1
    assert ds.find_variable("") == -1
    assert ds.find_variable("B") == -1
    assert ds.get_variable_id(3) == ""
    assert ds.is_discrete("a") and not ds.is_discrete(1)

    ds.add_float_variable("z", 0.0)
    ds.set_missing(4, 0)
    assert ds.get_float(4, 0) == 0.0 and ds.is_missing(4, 0)
    ds.set_float(4, 1, float("nan"))
    assert not ds.is_missing(4, 1)


def test_float_cells_hold_single_precision(mixed):
    mixed.set_float(1, 0, 0.1)
    assert mixed.get_float(1, 0) == single(0.1) != 0.1


def test_state_names_are_copies_and_codes_are_unchecked(mixed):
    names = mixed.get_state_names(0)
    names.append("z")
    assert mixed.get_state_names(0) == ["a", "b", "c"]
    assert mixed.get_state_names(1) == []
    mixed.set_int(0, 2, 7)
    assert mixed.get_int(0, 2) == 7
    raises(-4, "TOLVA Error -4 in function DataSet.SetStateNames. Variable 'f' is continuous: only a discrete "
               "variable has state names", mixed.set_state_names, 1, ["x"])


@pytest.mark.parametrize("names, reason", [
    ([], "The list of state names is empty"),
    (["x", "x"], "Duplicate state name: x"),
    (["a", "b", "a"], "Duplicate state name: a"),
    (["", "y"], "State name 0 is empty"),
    (["y", ""], "State name 1 is empty"),
])
def test_state_names_cells_cannot_tell_apart_are_refused(mixed, names, reason):
    raises(1, f"TOLVA Error 1 in function DataSet.SetStateNames. {reason}", mixed.set_state_names, 0, names)
    assert mixed.get_state_names(0) == ["a", "b", "c"]
    # A continuous variable is still refused by the engine, whatever the names.
    raises(-4, "TOLVA Error -4 in function DataSet.SetStateNames. Variable 'f' is continuous: only a discrete "
               "variable has state names", mixed.set_state_names, 1, names)


@pytest.mark.parametrize("call, args, code, text", [
    ("get_variable_id", (-1,), -4, "Negative variable index"),
    ("get_variable_id", (2,), -4, "Invalid variable index 2, valid range is 0..1"),
    ("is_discrete", ("nope",), -4, "Negative variable index"),
    ("get_state_names", (5,), -4, "Invalid variable index 5, valid range is 0..1"),
    ("set_state_names", (-3, []), -4, "Negative variable index"),
    ("get_int", (2, 0), -4, "Invalid variable index 2, valid range is 0..1"),
    ("get_int", (0, -1), -4, "Negative record index"),
    ("get_int", (0, 3), -2, "Invalid record index3, valid range is 0..2"),
    ("get_int", (1, 0), -4, "Variable 'f' is continuous"),
    ("set_int", (1, 0, 1), -4, "Variable 'f' is continuous"),
    ("get_float", (0, 0), -4, "Variable 'd' is discrete"),
    ("set_float", (0, 0, 1.0), -4, "Variable 'd' is discrete"),
    ("is_missing", (0, 9), -2, "Invalid record index9, valid range is 0..2"),
    ("set_missing", (-1, 0), -4, "Negative variable index"),
    ("discretize", (7, Algo.HIERARCHICAL, 2, ""), -4, "Invalid variable index 7, valid range is 0..1"),
])
def test_checks_raise_their_messages(mixed, call, args, code, text):
    before = [mixed.get_int(0, r) for r in range(3)] + [mixed.get_float(1, r) for r in range(3)]
    raises(code, text, getattr(mixed, call), *args)
    after = [mixed.get_int(0, r) for r in range(3)] + [mixed.get_float(1, r) for r in range(3)]
    assert before == after


def test_checks_on_empty_data_sets():
    ds = DataSet()
    raises(-4, "DataSet object has no variables", ds.get_variable_id, 0)
    raises(-4, "DataSet object has no variables", ds.get_int, 0, 0)
    ds.add_int_variable("x")
    raises(-4, "DataSet object has no records", ds.get_int, 0, 0)
    raises(-4, "Negative record index", ds.is_missing, 0, -1)


def test_read_file_forms(tmp_path):
    path = tmp_path / "in.csv"
    path.write_text("a,b,c\n1,x,*\n*,y,2.5\nNA,z,1\n")
    ds = DataSet()
    ds.read_file(str(path))
    assert [ds.get_variable_id(v) for v in range(3)] == ["a", "b", "c"]
    assert ds.get_record_count() == 3
    assert ds.is_missing(0, 1)
    assert ds.get_state_names(0) == ["1", "NA"]  # "NA" is not the token, so the column became text
    assert ds.get_state_names(1) == ["x", "y", "z"]
    assert not ds.is_discrete(2) and ds.get_float(2, 1) == 2.5 and ds.is_missing(2, 0)

    ds.read_file(str(path), "")
    assert ds.get_state_names(0) == ["1", "NA"]

    ds.read_file(str(path), "na")  # now "*" is text and "NA" is missing
    assert ds.get_state_names(0) == ["*", "1"]
    assert [ds.get_int(0, r) for r in range(3)] == [1, 0, -1]
    assert ds.get_state_names(2) == ["*", "1", "2.5"]

    ds.read_file(filename=str(path), missing_value_token="*", missing_int=-5, missing_float=0.0,
                 column_ids_present=False)
    assert ds.get_variable_count() == 3 and ds.get_record_count() == 4
    assert ds.get_variable_id(0) == ""
    assert ds.get_state_names(0) == ["1", "NA", "a"]

    ds.read_file(file_name=str(path))
    assert ds.get_record_count() == 3


# What `read_file` makes missing, by default and with a missing code the data does not hold: -1 in a
# column of integers is the default code; in a column that turns decimal, a -1 read before the first
# decimal stays missing, one read after it is a number. (missing code, cells of i, cells of d, cells of e)
MINUS_ONE = [
    (None, [None, 3], [None, 2.5], [2.5, -1.0]),
    (-999999, [-1, 3], [-1.0, 2.5], [2.5, -1.0]),
]


@pytest.mark.parametrize("code, ints, before, after", MINUS_ONE, ids=["default", "a code the data does not hold"])
def test_what_read_file_makes_of_minus_one(tmp_path, code, ints, before, after):
    path = tmp_path / "minus.txt"
    path.write_text("i\td\te\n-1\t-1\t2.5\n3\t2.5\t-1\n")
    ds = DataSet()
    if code is None:
        ds.read_file(str(path))
    else:
        ds.read_file(str(path), "*", code, float("nan"), True)
    cells = [[None if ds.is_missing(v, r) else ds.get_int(v, r) if ds.is_discrete(v) else ds.get_float(v, r)
              for r in range(2)] for v in range(3)]
    assert cells == [ints, before, after]


# A finite number single precision cannot hold is refused naming the line and the column, whatever the
# missing value, as the DataFrame import refuses it.
@pytest.mark.parametrize("value, missing_float", [("3.5e38", float("nan")), ("-1e39", 0.0), ("1e300", 7.0)])
def test_a_number_single_precision_cannot_hold_is_refused(tmp_path, value, missing_float):
    path = tmp_path / "big.txt"
    path.write_text(f"a,b\n1,0.5\n2,{value}\n")
    ds = DataSet()
    ds.add_int_variable("kept")
    raises(-103, f"TOLVA Error -103 in function DataSet.ReadFile. Line 3: value {value} in column 'b' is outside "
                 "the 32-bit float range", ds.read_file, str(path), "*", -1, missing_float, True)
    assert ds.get_variable_id(0) == "kept"


# An infinite cell is missing while the missing value is NaN (the default), as every infinite cell then
# is, and an infinity under a finite missing value; from a file and from a DataFrame alike.
@pytest.mark.parametrize("missing_float, cells", [
    (float("nan"), [0.5, None, -2.0, None]),
    (7.0, [0.5, math.inf, -2.0, -math.inf]),
])
def test_infinite_cells_read_as_infinities_missing_under_the_default(tmp_path, missing_float, cells):
    path = tmp_path / "infinite.txt"
    path.write_text("a,b\n1,0.5\n2,inf\n3,-2\n4,-Infinity\n")
    ds = DataSet()
    ds.read_file(str(path), "*", -1, missing_float, True)
    assert [None if ds.is_missing(1, r) else ds.get_float(1, r) for r in range(4)] == cells
    if math.isnan(missing_float):
        import pandas as pd

        frame = DataSet()
        frame.read_pandas_dataframe(pd.DataFrame({"a": [1, 2, 3, 4], "b": [0.5, math.inf, -2.0, -math.inf]}))
        assert [None if frame.is_missing(1, r) else frame.get_float(1, r) for r in range(4)] == cells


@pytest.mark.parametrize("encoding", ["utf-8-sig", "utf-8"])
def test_a_byte_order_mark_is_no_part_of_the_first_column(tmp_path, encoding):
    """Spreadsheet programs write UTF-8 files with a byte-order mark ("utf-8-sig")."""
    path = tmp_path / "sheet.csv"
    path.write_text("Rain,Wet\nyes,yes\nno,no\nyes,no\n", encoding=encoding)
    ds = DataSet()
    ds.read_file(str(path))
    assert [ds.get_variable_id(v) for v in range(2)] == ["Rain", "Wet"]
    net = zuvozod.Network()
    for name in ("Rain", "Wet"):
        net.add_node(zuvozod.NodeType.CPT, name)
        net.set_outcome_id(name, 0, "yes")
        net.set_outcome_id(name, 1, "no")
    assert [(m.column, m.node) for m in ds.match_network(net)] == [(0, 0), (1, 1)]
    out = tmp_path / "out.csv"
    ds.write_file(str(out), ",", "*", True)
    assert out.read_bytes().startswith(b"Rain,Wet\n")


def test_read_failures(tmp_path):
    ds = DataSet()
    ds.add_int_variable("kept")
    missing = str(tmp_path / "absent.txt")
    raises(-103, "TOLVA Error -103 in function DataSet.ReadFile. Can't open data file: " + missing + ": No such file or directory",
           ds.read_file, missing)
    assert ds.get_variable_count() == 1

    bad = tmp_path / "bad.txt"
    bad.write_text("a,b\n1,2\n3\n")
    raises(-103,
           "TOLVA Error -103 in function DataSet.ReadFile. Line 3: expected 2 columns of data but found 1",
           ds.read_file, str(bad))
    assert ds.get_variable_count() == 1 and ds.get_variable_id(0) == "kept"
    raises(-103, f"TOLVA Error -103 in function DataSet.ReadFile. Can't open data file: {tmp_path}: not a regular file",
           ds.read_file, str(tmp_path))


def whole_data_set(ds, path):
    """Everything the data set shows: identifiers, kinds, states, every cell, and the text it writes."""
    columns = []
    for v in range(ds.get_variable_count()):
        cells = [None if ds.is_missing(v, r) else ds.get_int(v, r) if ds.is_discrete(v) else ds.get_float(v, r)
                 for r in range(ds.get_record_count())]
        columns.append((ds.get_variable_id(v), ds.is_discrete(v), ds.get_state_names(v), cells))
    ds.write_file(str(path))
    return columns, path.read_bytes()


@pytest.mark.parametrize("content, reason", [
    (b"A,B\n1,2\n3,4,5\n", "Line 3: expected 2 columns of data but found 3"),
    (b"A,B\nx,1\n\"y,2\n", "Unexpected endline in the quoted string"),
    (None, "Can't open data file: "),
])
def test_a_failed_read_leaves_the_data_set_as_it_was(tmp_path, content, reason):
    good = tmp_path / "good.csv"
    good.write_text("X,Y,Z\n1,a,0.5\n2,b,*\n3,a,1.5\n")
    ds = DataSet()
    ds.read_file(str(good))
    before = whole_data_set(ds, tmp_path / "before.txt")
    assert ds.get_record_count() == 3
    bad = tmp_path / "bad.csv"
    if content is not None:
        bad.write_bytes(content)
    with pytest.raises(zuvozod.TOLVAException) as info:
        ds.read_file(str(bad))
    assert info.value.error_code == -103 and reason in str(info.value)
    assert whole_data_set(ds, tmp_path / "after.txt") == before


def test_write_file_forms_and_round_trip(tmp_path, mixed):
    mixed.add_int_variable("odd\tid")
    mixed.set_missing(1, 1)
    mixed.set_state_names(0, ["a", "b,", 'c"'])
    default = tmp_path / "default.txt"
    mixed.write_file(str(default))
    expected = 'd\tf\t"odd\tid"\na\t0.25\t*\nb,\t*\t*\n"c"""\t2.25\t*\n'
    assert default.read_text() == expected
    same = tmp_path / "same.txt"
    mixed.write_file(filename=str(same), separator="\0", missing_value_token="", column_ids_present=True)
    assert same.read_bytes() == default.read_bytes()

    comma = tmp_path / "comma.txt"
    mixed.write_file(str(comma), ",", "?", False)
    assert comma.read_text() == 'a,0.25,?\n"b,",?,?\n"c""",2.25,?\n'

    back = DataSet()
    back.read_file(str(default))
    assert back.get_variable_id(2) == "odd\tid"
    assert back.get_state_names(0) == ["a", "b,", 'c"']
    assert [back.get_int(0, r) for r in range(3)] == [0, 1, 2]
    assert [back.get_float(1, r) for r in (0, 2)] == [0.25, 2.25] and back.is_missing(1, 1)
    again = tmp_path / "again.txt"
    back.write_file(str(again))
    assert again.read_bytes() == default.read_bytes()

    with pytest.raises(ValueError):
        mixed.write_file(str(comma), ",;", "?", False)
    target = str(tmp_path / "no_dir" / "x.txt")
    raises(-103, "TOLVA Error -103 in function DataSet.WriteFile. Can't open data file: " + target + ": No such file or directory",
           mixed.write_file, target)


def test_discretize():
    ds = DataSet()
    ds.add_float_variable("x")
    values = [0.0, 10.0, float("nan"), 5.0, 2.5, 7.5]
    for r, v in enumerate(values):
        ds.add_empty_record()
        ds.set_float(0, r, v)
    cuts = ds.discretize(0, Algo.UNIFORM_WIDTH, 4, "x")
    assert cuts == [2.5, 5.0, 7.5]
    assert ds.is_discrete(0)
    assert [ds.get_int(0, r) for r in range(6)] == [0, 3, -1, 2, 1, 3]
    assert ds.is_missing(0, 2)
    assert ds.get_state_names(0) == ["x1_below_2_5", "x2_2_5_5", "x3_5_7_5", "x4_7_5_up"]

    assert ds.discretize(variable=0, algorithm=Algo.UNIFORM_COUNT, intervals=2, state_prefix="") == [2.0]
    assert ds.get_state_names(0) == []

    ds.add_float_variable("y")
    raises(-3, "TOLVA Error -3 in function DataSet.Discretize. Fewer than 2 cells of variable 'y' hold a value to "
               "discretize", ds.discretize, 1, Algo.HIERARCHICAL, 2, "")
    raises(-19, "TOLVA Error -19 in function DataSet.Discretize. Interval count 1: a discretization needs 2 or more",
           ds.discretize, 0, Algo.HIERARCHICAL, 1, "")
    raises(-2, "TOLVA Error -2 in function DataSet.Discretize. The values of variable 'x' are too few or too alike to "
               "cut into 9 intervals", ds.discretize, 0, Algo.HIERARCHICAL, 9, "")


def test_a_file_read_without_identifiers_writes_back_only_without_them(tmp_path):
    source = tmp_path / "plain.txt"
    source.write_text("a\t1.5\t3\nb\t*\t4\n")
    ds = DataSet()
    ds.read_file(str(source), "*", -1, float("nan"), False)
    out = tmp_path / "out.txt"
    raises(-103, "TOLVA Error -103 in function DataSet.WriteFile. Column name 1 is empty",
           ds.write_file, str(out))
    assert not out.exists()
    ds.write_file(str(out), "\t", "*", False)
    assert out.read_text() == source.read_text()


def test_states_that_look_missing_or_start_with_a_blank_read_back(tmp_path):
    ds = DataSet()
    ds.add_int_variable("answer")
    v = 0
    states = ["*", " yes", "no"]
    ds.set_state_names(v, states)
    for s in range(3):
        ds.add_empty_record()
        ds.set_int(v, s, s)
    path = tmp_path / "answers.txt"
    ds.write_file(str(path))
    back = DataSet()
    back.read_file(str(path))
    names = back.get_state_names(0)
    assert [names[back.get_int(0, r)] for r in range(3)] == states


@pytest.mark.parametrize("separator, token, reason", [
    (",", ",", "The missing-value text holds the separator"),
    ("\t", "n\ta", "The missing-value text holds the separator"),
    (";", "a;b", "The missing-value text holds the separator"),
    (",", "\n", "The missing-value text holds a line break"),
    (",", "na\r", "The missing-value text holds a line break"),
    (",", " na", "The missing-value text starts with a blank or a double quote"),
    (",", '"na"', "The missing-value text starts with a blank or a double quote"),
    ("\n", "*", "The separator cannot be a NUL, a line break or a double quote"),
    ('"', "*", "The separator cannot be a NUL, a line break or a double quote"),
    (",", "NA", None),
    ("\t", "n a", None),
])
def test_write_settings_the_reader_cannot_take_back_are_refused(tmp_path, mixed, separator, token, reason):
    mixed.set_missing(0, 1)
    path = tmp_path / "settings.txt"
    if reason is not None:
        raises(-103, f"TOLVA Error -103 in function DataSet.WriteFile. {reason}", mixed.write_file, str(path),
               separator, token, True)
        assert not path.exists()
        return
    mixed.write_file(str(path), separator, token, True)
    back = DataSet()
    back.read_file(str(path), token)
    assert [back.is_missing(0, r) for r in range(3)] == [False, True, False]
    assert back.get_state_names(0) == ["a", "c"]


# The reader takes for the separator the first of tab, ",", ";" and " " that the first line holds,
# quoted parts included: a first line holding one tried before the separator written is refused.
@pytest.mark.parametrize("separator, name, ids, reason", [
    (";", "Wind, km/h", True,
     "The name of column 2 (\"Wind, km/h\") holds ',', which the reader would take for the separator before ';'"),
    (" ", "a;b", True,
     "The name of column 2 (\"a;b\") holds ';', which the reader would take for the separator before ' '"),
    ("|", "wind", True,
     "The separator '|' is none the reader finds (tab, ',', ';' or ' '), so the file would read as one column"),
    (",", "Wind; km/h", True, None),
    ("\t", "Wind, km/h", True, None),
    (";", "Wind, km/h", False, None),
])
def test_a_first_line_holding_an_earlier_separator_is_refused(tmp_path, separator, name, ids, reason):
    ds = DataSet()
    ds.add_int_variable("a")
    ds.add_int_variable(name)
    ds.add_empty_record()
    ds.set_int(0, 0, 3)
    ds.set_int(1, 0, 4)
    path = tmp_path / "wind.txt"
    if reason is not None:
        raises(-103, f"TOLVA Error -103 in function DataSet.WriteFile. {reason}", ds.write_file, str(path),
               separator, "*", ids)
        assert not path.exists()
        return
    ds.write_file(str(path), separator, "*", ids)
    back = DataSet()
    back.read_file(str(path), "*", -1, float("nan"), ids)
    assert back.get_variable_count() == 2
    assert [back.get_int(0, 0), back.get_int(1, 0)] == [3, 4]
    if ids:
        assert back.get_variable_id(1) == name


def test_a_state_holding_a_line_break_is_refused_before_writing(tmp_path):
    ds = DataSet()
    ds.add_int_variable("a")
    ds.set_state_names(0, ["one", "two\nlines"])
    path = tmp_path / "broken.txt"
    raises(-103, "TOLVA Error -103 in function DataSet.WriteFile. Column 1 has a name or state name holding a line break",
           ds.write_file, str(path))
    assert not path.exists()


# Bytes that form no UTF-8 are read as Latin-1 characters, as the network readers read them; UTF-8 stands.
# A name written in either encoding is one name: one state, and one column.
@pytest.mark.parametrize("text, ids, states, second", [
    (b"ok\t\xff\xfe\n1\t2\n", ["ok", "\xff\xfe"], [[], []], [2]),
    (b"id\tv\n1\tst\xe9\n2\tst\xc3\xa9\n3\t\"\xe9t\xe9\"\n", ["id", "v"], [[], ["st\xe9", "\xe9t\xe9"]], [0, 0, 1]),
    (b"R\xe9gen,Wind\xe2\x80\x99s\nja,\xe0\n", ["R\xe9gen", "Wind\u2019s"], [["ja"], ["\xe0"]], [0]),
])
def test_latin1_bytes_of_a_data_file_read_as_latin1_characters(tmp_path, text, ids, states, second):
    """second: the values of the second column, record by record (state indices where it has states)."""
    path = tmp_path / "latin.txt"
    path.write_bytes(text)
    ds = DataSet()
    ds.read_file(str(path))
    assert [ds.get_variable_id(v) for v in range(len(ids))] == ids
    assert [ds.get_state_names(v) for v in range(len(ids))] == states
    assert [ds.get_int(1, r) for r in range(ds.get_record_count())] == second
    # Written as UTF-8, the file reads back the same.
    out = tmp_path / "out.txt"
    ds.write_file(str(out), "\t", "*", True)
    again = DataSet()
    again.read_file(str(out))
    assert [again.get_variable_id(v) for v in range(len(ids))] == ids
    assert [again.get_state_names(v) for v in range(len(ids))] == states
    assert [again.get_int(1, r) for r in range(again.get_record_count())] == second


def test_a_column_name_repeated_in_the_other_encoding_is_refused(tmp_path):
    duplicate = tmp_path / "duplicate.txt"
    duplicate.write_bytes(b"st\xe9,st\xc3\xa9\n1,2\n")
    raises(-103, "TOLVA Error -103 in function DataSet.ReadFile. Duplicated column name: st\xe9", DataSet().read_file,
           str(duplicate))


def test_a_file_of_a_hundred_thousand_columns_reads_whole(tmp_path):
    n = 100_000
    path = tmp_path / "wide.csv"
    path.write_text(",".join(f"c{c}" for c in range(n)) + "\n" + ",".join(str(c % 7) for c in range(n)) + "\n")
    ds = DataSet()
    ds.read_file(str(path))
    assert ds.get_variable_count() == n and ds.get_record_count() == 1
    assert ds.get_variable_id(n - 1) == f"c{n - 1}" and ds.get_int(n - 1, 0) == (n - 1) % 7
    path.write_text(",".join(f"c{c}" for c in range(n)) + ",c99\n")
    raises(-103, "TOLVA Error -103 in function DataSet.ReadFile. Duplicated column name: c99",
           ds.read_file, str(path))


# Every setter that narrows a number to a continuous cell or marker refuses one single precision would
# hold as an infinity or as 0, as the data-file reader and the DataFrame import refuse it; an infinity,
# a NaN and the smallest subnormal stand as they are.
FLOAT_LOSSES = [
    (1e39, "1e+39", "is outside the 32-bit float range"),
    (-3.5e38, "-3.5e+38", "is outside the 32-bit float range"),
    (1e-50, "1e-50", "is too close to 0 for a 32-bit float, which would hold 0"),
    (-7e-46, "-7e-46", "is too close to 0 for a 32-bit float, which would hold 0"),
]


@pytest.mark.parametrize("value, text, loss", FLOAT_LOSSES)
def test_a_value_single_precision_cannot_hold_is_refused_by_every_setter(tmp_path, value, text, loss):
    ds = DataSet()
    ds.add_float_variable("f")
    ds.add_empty_record()
    ds.set_float(0, 0, 2.5)
    raises(1, f"TOLVA Error 1 in function DataSet.SetFloat. Value {text} for record 0 of variable 'f' {loss}",
           ds.set_float, 0, 0, value)
    assert ds.get_float(0, 0) == 2.5
    raises(1, f"TOLVA Error 1 in function DataSet.AddFloatVariable. Missing value {text} {loss}",
           ds.add_float_variable, "g", value)
    assert ds.get_variable_count() == 1
    path = tmp_path / "d.txt"
    path.write_text("a\n0\n1.5\n")
    raises(1, f"TOLVA Error 1 in function DataSet.ReadFile. Missing value {text} {loss}",
           ds.read_file, str(path), "*", -1, value, True)
    assert ds.get_variable_id(0) == "f"


@pytest.mark.parametrize("value", [math.inf, -math.inf, 1.401298464324817e-45, 3.4028234663852886e38, 0.0])
def test_values_single_precision_holds_are_kept(value):
    ds = DataSet()
    ds.add_float_variable("f", value)
    ds.add_empty_record()
    ds.set_float(0, 0, value)
    assert ds.get_float(0, 0) == value


def test_continuous_cells_read_back_as_written(tmp_path):
    # Six significant digits would give 1234.57 and 16777200; a column of whole values would read back
    # as integers. Random floats of every magnitude come back bit for bit.
    rng = random.Random(7)
    values = [1234.5678, 16777216.0, -3.0, 0.0, 2.0 ** -140, 3.4e38, 123456789.0]
    values += [single(rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30)) for _ in range(300)]
    ds = DataSet()
    ds.add_float_variable("x")
    ds.add_float_variable("whole")
    for r, value in enumerate(values):
        ds.add_empty_record()
        ds.set_float(0, r, value)
        ds.set_float(1, r, float(r - 5))
    path = tmp_path / "d.txt"
    ds.write_file(str(path))
    assert path.read_text().split("\n")[1:3] == ["1234.56775\t-5.0", "16777216.0\t-4.0"]
    back = DataSet()
    back.read_file(str(path))
    assert not back.is_discrete(0) and not back.is_discrete(1)
    for v in (0, 1):
        assert [back.get_float(v, r) for r in range(len(values))] == [ds.get_float(v, r) for r in range(len(values))]


def test_a_whole_number_with_a_decimal_point_reads_as_a_decimal(tmp_path):
    path = tmp_path / "d.txt"
    path.write_text("a\tb\n1\t1\n2\t2.0\n")
    ds = DataSet()
    ds.read_file(str(path))
    assert ds.is_discrete(0) and not ds.is_discrete(1)
    assert [ds.get_float(1, r) for r in range(2)] == [1.0, 2.0]


def test_a_byte_order_mark_before_nul_bytes_is_refused_as_without_it(tmp_path):
    path = tmp_path / "d.txt"
    for mark in (b"", b"\xef\xbb\xbf"):
        path.write_bytes(mark + b"\x00A\tB\n1\t2\n")
        raises(-103, "TOLVA Error -103 in function DataSet.ReadFile. The file is encoded in UTF-16 (big-endian, "
                     "without a byte-order mark), which cannot be read: save it as UTF-8", DataSet().read_file,
               str(path))


@pytest.mark.parametrize("call, context", [
    (lambda d, tmp: d.add_int_variable("A\0B"), "DataSet.AddIntVariable"),
    (lambda d, tmp: d.add_float_variable("A\0B"), "DataSet.AddFloatVariable"),
    (lambda d, tmp: d.set_state_names(0, ["s\0t", "u"]), "DataSet.SetStateNames"),
    (lambda d, tmp: d.read_file(str(tmp / "d.txt"), "?\0"), "DataSet.ReadFile"),
    (lambda d, tmp: d.write_file(str(tmp / "d.txt"), "\t", "?\0", True), "DataSet.WriteFile"),
    (lambda d, tmp: d.discretize(1, learning.DataSet.DiscretizationAlgorithmType.UNIFORM_WIDTH, 2, "s\0"),
     "DataSet.Discretize"),
    (lambda d, tmp: learning.BkKnowledge().add_variable("v\0w"), "BkKnowledge.AddVariable"),
])
def test_texts_holding_a_zero_byte_are_refused(mixed, tmp_path, call, context):
    """Cut at the zero byte, a variable id would name the node a learner makes of it otherwise."""
    before = (mixed.get_variable_count(), mixed.get_state_names(0), mixed.is_discrete(1))
    raises(-2, f"TOLVA Error -2 in function {context}. The text holds a zero byte", call, mixed, tmp_path)
    assert (mixed.get_variable_count(), mixed.get_state_names(0), mixed.is_discrete(1)) == before
    assert list(tmp_path.iterdir()) == []


# Whatever write_file writes reads back as it was, or the write is refused: random names and states
# drawn from the characters the reader treats specially, under every separator it finds.
def test_random_texts_write_and_read_back_or_are_refused(tmp_path):
    rng = random.Random("separators in names")
    pieces = ["a", "b", "Wind", " ", ",", ";", "\t", '"', "*", "km/h", "|"]

    def text():
        return "".join(rng.choice(pieces) for _ in range(rng.randint(1, 4)))

    path = tmp_path / "random.txt"
    written = 0
    for _ in range(300):
        columns = rng.randint(1, 3)
        separator = rng.choice(["\t", ",", ";", " ", "|"])
        ids = rng.random() < 0.7
        ds = DataSet()
        names = []
        for _ in range(columns):
            name = text()
            while name in names:
                name += "x"
            names.append(name)
            ds.add_int_variable(name)
        states = [sorted({text() for _ in range(3)}) for _ in range(columns)]
        for v in range(columns):
            ds.set_state_names(v, states[v])
        for r in range(3):
            ds.add_empty_record()
            for v in range(columns):
                ds.set_int(v, r, rng.randrange(len(states[v])))
        if path.exists():
            path.unlink()
        try:
            ds.write_file(str(path), separator, "?", ids)
        except zuvozod.TOLVAException as error:
            assert error.error_code == -103
            assert not path.exists()
            # A single column has no separator in its lines: any separator writes it.
            assert columns > 1, (names, separator, str(error))
            continue
        written += 1
        back = DataSet()
        back.read_file(str(path), "?", -1, float("nan"), ids)
        assert back.get_variable_count() == columns, (names, separator, path.read_text())
        if ids:
            assert [back.get_variable_id(v) for v in range(columns)] == names
        for v in range(columns):
            got = back.get_state_names(v)
            assert [got[back.get_int(v, r)] for r in range(3)] == [states[v][ds.get_int(v, r)] for r in range(3)], \
                (names, separator, path.read_text())
    assert written > 100


# A text column's states go through a file as they are, or write_file refuses the data set for a reason
# it names: random states built from what the reader treats specially (blanks, separators, quotes, the
# missing-value marks, carriage returns and line breaks, the empty text), under every separator the
# reader finds. The empty text comes from a DataFrame, the one way a data set takes it as a state.
def test_random_state_texts_read_back_or_are_refused(tmp_path):
    import pandas as pd

    rng = random.Random("state texts")
    pieces = ["a", "Wind", " ", "  ", ",", ";", "\t", "|", '"', "*", "?", "\r"]
    whole = ["", " ", "  ", "\t", "*", "?", " ?", "? ", "*a", '""', "\r", " a ", "a  ", "a\nb", "\r\n"]

    def state():
        if rng.random() < 0.3:
            return rng.choice(whole)
        return "".join(rng.choice(pieces) for _ in range(rng.randint(1, 3)))

    path = tmp_path / "states.txt"
    written = refused = 0
    for _ in range(400):
        columns = rng.randint(1, 3)
        separator = rng.choice(["\t", ",", ";", " ", "|"])
        ids = rng.random() < 0.6
        cells = [[None if rng.random() < 0.15 else state() for _ in range(4)] for _ in range(columns)]
        for column in cells:
            column[rng.randrange(4)] = state()
        ds = DataSet()
        ds.read_pandas_dataframe(pd.DataFrame({f"c{v}": cells[v] for v in range(columns)}))
        # What the documents name as refused: a line break in a state, a cell of the empty state, and
        # with several columns a separator the reader does not try, or a first line (the first record
        # without identifiers) holding one it tries before the one written.
        tried = "\t,; "
        earlier = tried[:tried.index(separator)] if separator in tried else ""
        texts = [text for column in cells for text in column if text is not None]
        first = [] if ids else [column[0] or "" for column in cells]
        expect_refusal = (any("\n" in text for text in texts) or "" in texts or
                          (columns > 1 and (separator == "|" or any(c in earlier for text in first for c in text))))
        if path.exists():
            path.unlink()
        try:
            ds.write_file(str(path), separator, "?", ids)
        except zuvozod.TOLVAException as error:
            assert error.error_code == -103 and not path.exists()
            assert expect_refusal, (cells, separator, ids, str(error))
            if "empty text" in str(error):
                assert "" in texts
            refused += 1
            continue
        assert not expect_refusal, (cells, separator, ids, path.read_bytes())
        written += 1
        back = DataSet()
        back.read_file(str(path), "?", -1, float("nan"), ids)
        assert back.get_variable_count() == columns, (cells, separator, path.read_bytes())
        for v in range(columns):
            names = back.get_state_names(v)
            got = [None if back.is_missing(v, r) else names[back.get_int(v, r)] for r in range(4)]
            assert got == cells[v], (separator, ids, path.read_bytes())
    assert written > 100 and refused > 50
