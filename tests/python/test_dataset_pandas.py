"""DataSet.read_pandas_dataframe on real DataFrames of every kind of column."""

import inspect

import numpy as np
import pandas as pd
import pytest

import zuvozod
from zuvozod import learning


def read(frame):
    ds = learning.DataSet()
    ds.read_pandas_dataframe(frame)
    return ds


def column(ds, v):
    """(discrete, state names, cells with None for missing ones) of variable v."""
    cells = []
    for r in range(ds.get_record_count()):
        if ds.is_missing(v, r):
            cells.append(None)
        elif ds.is_discrete(v):
            cells.append(ds.get_int(v, r))
        else:
            cells.append(ds.get_float(v, r))
    return ds.is_discrete(v), ds.get_state_names(v), cells


f32 = lambda x: float(np.float32(x))  # noqa: E731

# dtype, values, (discrete, state names, cells)
DTYPES = [
    ("int64", pd.Series([3, -1, 7], dtype="int64"), (True, [], [3, -1, 7])),
    ("float64", pd.Series([0.1, 2.5, np.nan, -4.0], dtype="float64"), (False, [], [f32(0.1), 2.5, None, -4.0])),
    ("object", pd.Series(["b", "a", None, "b"], dtype="object"), (True, ["b", "a"], [0, 1, None, 0])),
    ("string", pd.Series(["x", None, "y", "x"], dtype="string"), (True, ["x", "y"], [0, None, 1, 0])),
    ("category", pd.Series(pd.Categorical(["lo", "hi", "lo"], categories=["hi", "lo", "mid"])),
     (True, ["lo", "hi"], [0, 1, 0])),
    ("bool", pd.Series([True, False, True], dtype="bool"), (True, ["True", "False"], [0, 1, 0])),
    ("int32", pd.Series([5, 2, 5, 9], dtype="int32"), (True, ["5", "2", "9"], [0, 1, 0, 2])),
    ("float32", pd.Series([0.1, 0.2, 0.1, np.nan], dtype="float32"), (True, ["0.1", "0.2"], [0, 1, 0, None])),
    ("datetime", pd.Series(pd.to_datetime(["2020-01-01", None, "2021-06-30", "2020-01-01"])),
     (True, ["2020-01-01 00:00:00", "2021-06-30 00:00:00"], [0, None, 1, 0])),
]


@pytest.mark.parametrize("name,series,expected", DTYPES, ids=[d[0] for d in DTYPES])
def test_each_dtype_becomes_its_kind_of_variable(name, series, expected):
    ds = read(pd.DataFrame({"before": np.arange(len(series), dtype="int64"), name: series}))
    assert ds.get_variable_count() == 2
    assert ds.get_variable_id(1) == name
    assert ds.get_record_count() == len(series)
    assert column(ds, 1) == expected
    assert column(ds, 0) == (True, [], list(range(len(series))))


def test_one_and_text_one_share_a_name_and_the_later_state():
    ds = read(pd.DataFrame({"c": pd.Series([1, "1", "a", 1], dtype="object")}))
    assert ds.get_state_names(0) == ["1", "1", "a"]
    assert column(ds, 0)[2] == [1, 1, 2, 1]


def test_rows_are_records_whatever_the_index():
    frame = pd.DataFrame({"x": [1.5, np.nan, 3.5], "s": ["p", None, "q"], "n": [4, 5, 6]}, index=[10, 3, 7])
    ds = read(frame)
    assert column(ds, 0)[2] == [1.5, None, 3.5]
    assert column(ds, 1)[2] == [0, None, 1]
    assert column(ds, 2)[2] == [4, 5, 6]
    ds = read(frame.iloc[[2, 0]])
    assert column(ds, 1)[2] == [0, 1] and ds.get_state_names(1) == ["q", "p"]


def test_columns_named_like_frame_attributes_and_labels_that_are_not_text():
    frame = pd.DataFrame({"shape": ["u", "v"], "T": [1, 2], 7: [0.5, 1.5]})
    ds = read(frame)
    assert [ds.get_variable_id(v) for v in range(3)] == ["shape", "T", "7"]
    assert column(ds, 0) == (True, ["u", "v"], [0, 1])
    assert column(ds, 1) == (True, [], [1, 2])
    assert column(ds, 2) == (False, [], [0.5, 1.5])


def test_no_columns_and_no_rows():
    ds = read(pd.DataFrame())
    assert (ds.get_variable_count(), ds.get_record_count()) == (0, 0)
    ds = read(pd.DataFrame({"a": pd.Series([], dtype="int64"), "b": pd.Series([], dtype="object")}))
    assert (ds.get_variable_count(), ds.get_record_count()) == (2, 0)
    assert ds.get_state_names(1) == []


# The frame is the one positional argument; a refusal names the keyword arguments given beside.
# arguments, keyword arguments, what the message says was given
UNEXPECTED_ARGUMENTS = [
    ((), {"df": "frame"}, "0 positional arguments and the keyword argument df"),
    (("frame", "frame"), {}, "2 positional arguments"),
    ((), {}, "0 positional arguments"),
    (("frame", "frame"), {"missing_int": -9, "ignored": True},
     "2 positional arguments and the keyword arguments missing_int, ignored"),
]


@pytest.mark.parametrize("args, kwargs, given", UNEXPECTED_ARGUMENTS, ids=[c[2] for c in UNEXPECTED_ARGUMENTS])
def test_anything_but_one_frame_by_position_is_refused_saying_what_was_given(args, kwargs, given):
    ds = read(pd.DataFrame({"keep": [1, 2, 3]}))
    frame = pd.DataFrame({"a": [1]})
    args = tuple(frame if a == "frame" else a for a in args)
    kwargs = {k: frame if v == "frame" else v for k, v in kwargs.items()}
    with pytest.raises(zuvozod.TOLVAException) as info:
        ds.read_pandas_dataframe(*args, **kwargs)
    assert str(info.value) == ("TOLVA Error 1 in function Unexpected arguments in ReadPandasDataframe function. It takes "
                               f"the DataFrame as its only argument, by position; it was given {given}.")
    assert info.value.error_code == 1
    assert column(ds, 0) == (True, [], [1, 2, 3])


def test_keyword_arguments_beside_the_frame_are_ignored():
    ds = read(pd.DataFrame({"keep": [1, 2, 3]}))
    ds.read_pandas_dataframe(pd.DataFrame({"a": [4, 5]}), missing_int=-9, ignored=True)
    assert (ds.get_variable_count(), ds.get_variable_id(0)) == (1, "a")
    assert column(ds, 0) == (True, [], [4, 5])


def test_the_signature_names_the_frame_and_the_docstring_is_the_methods_own():
    method = learning.DataSet.read_pandas_dataframe
    assert method.__doc__.split("\n")[0] == "Reads data from a pandas DataFrame"
    assert str(inspect.signature(method)) == "(dataframe, /)"


def test_refusals_keep_the_former_content():
    ds = read(pd.DataFrame({"keep": [1, 2, 3]}))
    duplicate = pd.DataFrame([[1, 2]], columns=["a", "a"])
    with pytest.raises(zuvozod.TOLVAException) as info:
        ds.read_pandas_dataframe(duplicate)
    assert str(info.value) == ("TOLVA Error -32 in function DataSet.AddIntVariable. Variable id 'a' is the id of "
                               "variable 0 already")
    # A value outside the 32-bit range is refused like the frames above, naming its column.
    for value, row in ((2**40, 1), (2**62, 1), (-(2**31) - 1, 1)):
        with pytest.raises(zuvozod.TOLVAException) as info:
            ds.read_pandas_dataframe(pd.DataFrame({"small": [5, 6], "big": [1, value]}))
        assert str(info.value) == (
            f"TOLVA Error 1 in function DataSet.ReadPandasDataframe. Value {value} in row {row} of DataFrame "
            "column 'big' is outside the 32-bit integer range"
        )
        assert info.value.error_code == 1
    assert ds.get_variable_id(0) == "keep" and ds.get_record_count() == 3
    assert [ds.get_int(0, r) for r in range(3)] == [1, 2, 3]
    # The range itself is accepted.
    ds.read_pandas_dataframe(pd.DataFrame({"edge": [2**31 - 1, -(2**31)]}))
    assert [ds.get_int(0, r) for r in range(2)] == [2**31 - 1, -(2**31)]


# A finite float64 that single precision cannot hold would read as missing, since every infinite cell is.
# From the midpoint between the largest float32 and 2**128 on, a double rounds to infinity. An infinity
# itself is a missing cell (test_dataset.py).
FLOAT32_MIDPOINT = float.fromhex("0x1.ffffffp+127")


# A number other than 0 below half the smallest float32 would read as 0: refused the same way.
@pytest.mark.parametrize("value, reason", [
    (1e300, "is outside the 32-bit float range"), (-1e39, "is outside the 32-bit float range"),
    (FLOAT32_MIDPOINT, "is outside the 32-bit float range"), (-FLOAT32_MIDPOINT, "is outside the 32-bit float range"),
    (1e-300, "is too close to 0 for a 32-bit float, which would hold 0"),
    (-7e-46, "is too close to 0 for a 32-bit float, which would hold 0"),
])
def test_a_float_beyond_single_precision_is_refused_and_keeps_the_former_content(value, reason):
    ds = read(pd.DataFrame({"keep": [1, 2, 3]}))
    with pytest.raises(zuvozod.TOLVAException) as info:
        ds.read_pandas_dataframe(pd.DataFrame({"small": [0.5, 1.5, 2.5], "big": [1.0, np.nan, value]}))
    assert str(info.value) == (
        f"TOLVA Error 1 in function DataSet.ReadPandasDataframe. Value {value!r} in row 2 of DataFrame "
        f"column 'big' {reason}"
    )
    assert info.value.error_code == 1
    assert column(ds, 0) == (True, [], [1, 2, 3])


def test_floats_single_precision_holds_are_read_and_nan_stays_missing():
    largest = float(np.finfo(np.float32).max)
    rounds_to_largest = float(np.nextafter(FLOAT32_MIDPOINT, 0))
    ds = read(pd.DataFrame({"f": [largest, -rounds_to_largest, np.nan, 1e-45, -0.25]}))
    assert column(ds, 0) == (False, [], [largest, -largest, None, float(np.float32(1e-45)), -0.25])


# Only what pandas marks missing is missing: an int64 column, which holds no missing value, keeps -1 as a
# value, its missing code becoming the first of -1, -2, ... that it does not hold.
# values, missing code
INT_MISSING_CODES = [
    ([5, 6, 5], -1),
    ([-2, -1, 0], -3),
    ([-1], -2),
    ([-1, -2, -3, -5, -1], -4),
    ([2**31 - 1, -1, -(2**31)], -2),
    (list(range(-1, -64, -1)), -64),
    (list(range(-65, 0)) + [-67, 3], -66),
]


@pytest.mark.parametrize("values, code", INT_MISSING_CODES, ids=[str(v) for v, _ in INT_MISSING_CODES])
def test_an_int64_column_gets_a_missing_code_it_does_not_hold(values, code):
    ds = read(pd.DataFrame({"n": pd.Series(values, dtype="int64"), "s": ["a"] * len(values)}))
    assert column(ds, 0) == (True, [], values)
    ds.add_empty_record()  # its cells hold each variable's missing code
    assert ds.is_missing(0, len(values)) and ds.get_int(0, len(values)) == code
    assert ds.get_int(1, len(values)) == -1


def test_an_int64_column_holding_minus_one_learns_every_value():
    rng = np.random.default_rng(9)
    x = rng.integers(-2, 1, 300)
    y = np.where(rng.random(300) < 0.85, x + 2, rng.integers(0, 3, 300))
    frame = pd.DataFrame({"X": x.astype("int64"), "Y": [f"y{v}" for v in y]})
    net = learning.BayesianSearch().learn(read(frame))  # refuses a data set with missing cells
    assert net.get_outcome_ids("X") == ["x2", "x1", "x0"]
    net.update_beliefs()
    assert net.get_node_value("X") == pytest.approx([np.mean(x == v) for v in (-2, -1, 0)], abs=0.01)


def test_a_frame_learns_like_the_same_data_set_filled_by_hand():
    rng = np.random.default_rng(4)
    a = rng.integers(0, 3, 400)
    b = (a + (rng.random(400) < 0.2)) % 3
    c = np.where(rng.random(400) < 0.9, b % 2, 1 - b % 2)
    frame = pd.DataFrame({"A": [f"a{x}" for x in a], "B": pd.Categorical([f"b{x}" for x in b]), "C": c.astype(bool)})
    ds = read(frame)
    bs = learning.BayesianSearch()
    bs.set_iteration_count(1)
    net = bs.learn(ds)
    arcs = {frozenset((net.get_node_id(p), net.get_node_id(h))) for h in net.get_all_nodes() for p in net.get_parents(h)}
    assert arcs == {frozenset(("A", "B")), frozenset(("B", "C"))}


class FakeFrame:
    """Answers the attributes the import reads, with a shape no frame of its columns has."""

    def __init__(self, shape, columns=1):
        self.shape = shape
        self.columns = [f"c{i}" for i in range(columns)]

    def items(self):
        return iter([(label, pd.Series([1])) for label in self.columns])


# frame, text after the status prefix
MALFORMED = [
    (FakeFrame((2**40, 1)), "DataFrame row count 1099511627776 is outside the 32-bit range"),
    (FakeFrame((1, -1)), "DataFrame column count -1 is outside the 32-bit range"),
    (FakeFrame((1, 3)), "DataFrame has fewer columns than its shape says"),
    (FakeFrame(()), "DataFrame shape [] has no row and column count"),
]


@pytest.mark.parametrize("frame,text", MALFORMED, ids=[t for _, t in MALFORMED])
def test_frames_the_data_set_cannot_hold_are_refused_with_code_1(frame, text):
    ds = read(pd.DataFrame({"keep": [4, 5]}))
    with pytest.raises(zuvozod.TOLVAException) as info:
        ds.read_pandas_dataframe(frame)
    assert str(info.value) == "TOLVA Error 1 in function DataSet.ReadPandasDataframe. " + text
    assert info.value.error_code == 1
    assert ds.get_variable_id(0) == "keep" and [ds.get_int(0, r) for r in range(2)] == [4, 5]
