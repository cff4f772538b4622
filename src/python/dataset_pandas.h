#pragma once

// `DataSet.read_pandas_dataframe`: a pandas DataFrame read through the interpreter's generic object
// interface (pandas is imported by name, never linked).

#include <pybind11/pybind11.h>

#include "learning/dataset.h"

// One variable per column, in column order, one record per row; row i is record i whatever the row
// labels. By the text of the column's dtype:
//   "int64"    a discrete variable without state names, the values as codes; its missing code is -1,
//              or, when the column holds -1, the first of -2, -3, ... that it does not hold (an int64
//              column has no missing value, and none of its values may read as one);
//   "float64"  a continuous variable, the values in single precision, NaN missing;
//   any other  (object, pandas' string dtype, category, bool, int32, float32, datetime, ...) a discrete
//              variable whose state names are the text forms of the column's distinct non-missing values
//              in order of first appearance (also for a categorical column: its categories' order and
//              the categories no row holds are not taken), each cell coded by its value's text form (values with the
//              same text share one state name; a value whose text form differs from that of its distinct
//              value, as a single-precision float's does, is matched by value).
// Missing cells (pandas.isna) keep the variable's missing marker. A frame the data set cannot hold (an
// int64 value or a shape count outside the 32-bit range, a float64 value that is infinite or rounds to
// an infinity in single precision, a column shorter than the frame) is refused
// with code 1 under "DataSet.ReadPandasDataframe", the text naming the column and the value. The data
// set is replaced only when the whole frame was read; a refused call keeps the former content. Exactly
// one positional argument and no keyword argument are expected: otherwise code 1 with "TOLVA Error 1 in
// function Unexpected arguments in ReadPandasDataframe function." followed by what was given.
void ReadPandasDataframe(QUV_dataset* data, const pybind11::args& args, const pybind11::kwargs& kwargs);
