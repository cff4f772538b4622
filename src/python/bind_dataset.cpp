/*
 * Puts the learning-data table within reach of Python: loading and saving it, building it cell by
 * cell, and preparing it for learning. Most methods are thin lambdas that pass the address of the
 * wrapped data to a free function, which does the work, so index checks and error codes come from
 * there and not from the binding. Where a name has several overloads, the shorter ones fill in
 * defaults and call the same function as the longest. Data typically flows from a read or a series
 * of add and set calls, through discretize or match_network, which both rewrite columns in place,
 * to a learner that takes the match records.
 */
#include "python/bind_dataset.h"

#include <pybind11/stl.h>

#include "python/bind_records.h"
#include "python/dataset_core.h"
#include "python/dataset_pandas.h"
#include "python/enums.h"
#include "python/errors.h"
#include "python/py_network.h"

namespace py = pybind11;

const char* ClassDoc(Of<PyDataset>) {
    return R"doc(Tabular dataset for training and testing

A table of learning data: variables (columns), discrete (integer codes, optionally named states) or
continuous (single-precision values), and records (rows), any cell of which may be missing. Read
it from a delimited text file (read_file) or a pandas DataFrame (read_pandas_dataframe), or build
it cell by cell; match it to a network (match_network) for EM and validation. Variables and
records are given by index from 0.

Constructors:
    DataSet(): an empty data set.
    DataSet(other): an independent copy (copy.copy and copy.deepcopy are refused).

Example:
    data = DataSet()
    data.read_file("sprinkler.txt")
    [data.get_variable_id(i) for i in range(data.get_variable_count())])doc";
}

void AddConstructors(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    cls.def(py::init<>());
    // Gives Python its way to duplicate a table, as __copy__ and __deepcopy__ are refused. None
    // cannot bind to the reference, so DataSet(None) raises TypeError.
    cls.def(py::init<const PyDataset&>());
}

// Belongs before AddMethods: pybind11 writes a method's signature text when the method is defined,
// and a type not registered by then appears under its C++ name in the help of discretize.
void AddNestedEnums(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    // Passing the class as scope makes the enum an attribute of DataSet. The values are not
    // exported into that scope, so Python code writes
    // DataSet.DiscretizationAlgorithmType.UNIFORM_WIDTH, and a plain integer is not accepted in
    // its place.
    py::enum_<Wrp::DiscretizationAlgorithmType>(cls, "DiscretizationAlgorithmType", R"doc(How DataSet.discretize cuts a variable into intervals

UNIFORM_WIDTH: intervals of equal width between the smallest and the largest value. UNIFORM_COUNT:
intervals holding about as many values each (cut at the sorted values). HIERARCHICAL: groups of
equal values merged, the neighbours whose means differ least first, until as many groups as
intervals are left; it needs at least as many distinct values as intervals. A value equal to a cut
point belongs to the interval above it.)doc")
        .value("HIERARCHICAL", Wrp::HIERARCHICAL, "Hierarchical discretization")
        .value("UNIFORM_COUNT", Wrp::UNIFORM_COUNT, "Equal-frequency discretization")
        .value("UNIFORM_WIDTH", Wrp::UNIFORM_WIDTH, "Equal-width discretization");
}

void AddMethods(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    using Str = const std::string&;

    // pybind11 tries overloads in the order they are defined. These take five, two or one
    // argument, so the count alone decides, and a call with three or four arguments matches none
    // and raises TypeError. The full docstring stands with the last overload; the earlier ones
    // carry kDocBelow.
    cls.def(
        "read_file",
        [](PyDataset& self, Str filename, Str token, int missingInt, double missingFloat, bool idsPresent) {
            // missingFloat stays a double up to this call, so that a value too large for single
            // precision can still be recognised and refused. Narrowed on the way in, 1e39 would
            // already have become an infinity.
            DataSetReadFile(&self.data, filename, token, missingInt, missingFloat, idsPresent);
        },
        kDocBelow, py::arg("filename"), py::arg("missing_value_token"),
        py::arg("missing_int"), py::arg("missing_float"), py::arg("column_ids_present"));
    cls.def(
        "read_file",
        [](PyDataset& self, Str filename, Str token) {
            // The defaults are spelled out here and again in the one-argument overload, and the
            // two must agree, or giving a token would also change how numbers are read. With -1 as
            // the integer marker, a column that uses -1 as a real value needs the five-argument
            // form.
            DataSetReadFile(&self.data, filename, token, -1, kDefaultMissingFloat, true);
        },
        kDocBelow, py::arg("filename"), py::arg("missing_value_token"));
    // The path is called file_name here but filename in the longer overloads, so a keyword call
    // has to use the name that goes with its argument count.
    cls.def(
        "read_file",
        [](PyDataset& self, Str filename) {
            DataSetReadFile(&self.data, filename, std::string(), -1, kDefaultMissingFloat, true);
        },
        R"doc(Reads dataset from file

Replaces the data set by a delimited text file: the separator (tab, comma, semicolon or blank) is
found from the file, the first line names the columns, and each further line is a record. A
column whose every field reads as a number is numeric: integers make a discrete variable without
state names, decimals (a whole number written with a decimal point, such as 3.0, among them) a
continuous one; any other column is discrete, its states the texts it
holds, ordered by their bytes. A missing cell is one that equals the missing-value token (in any
letter case), is empty, or, in a column of integers, equals missing_int (so by default -1 reads as
missing). A UTF-8 byte-order mark is read past; names may be UTF-8 or Latin-1.

Args:
    filename (str) / file_name (str): the path of the file.
    missing_value_token (str): the text of a missing cell; "" means "*" (the default).
    missing_int (int): the integer that marks a missing cell of an integer column (-1 by default).
    missing_float (float): the value that marks a missing cell of a continuous variable (NaN by
        default, under which every infinite cell is missing too).
    column_ids_present (bool): True when the first line names the columns (the default).

Raises:
    TOLVAException: -103 for a file that cannot be opened or does not read as a data file, the
        message naming the line and the reason: a column without a name ("Column name 1 is
        empty", as a CSV that pandas wrote with its index has), a row of the wrong length, a
        number single precision cannot hold, a file in UTF-16 or UTF-32. The data set is then as
        it was. 1 for a missing_float single precision would hold as an infinity or as 0.

Example:
    data = DataSet()
    data.read_file("patients.csv")
    data.read_file("counts.txt", "*", -999999, float("nan"), True)   # keep -1 as a value)doc", py::arg("file_name"));

    {
        // The arguments are checked by the import itself, so the generated signature would read
        // (*args, **kwargs); the docstring gives the one the method takes instead, in the form from which
        // the interpreter takes a signature.
        py::options options;
        // The option lasts as long as the options object, which is why the definition sits in its
        // own block: at the closing brace the former setting returns and later methods get
        // generated signatures again. Docstrings themselves stay enabled.
        options.disable_function_signatures();
        // In the signature line, $self marks the bound object and the slash makes dataframe
        // positional. The "--" line and the blank line after it must stay exactly so, or the
        // interpreter would show the line as ordinary text.
        cls.def(
            "read_pandas_dataframe",
            [](PyDataset& self, const py::args& args, const py::kwargs& kwargs) {
                // Since args and kwargs accept any call, a wrong number of arguments gets past
                // pybind11 and is answered by the import with its own TOLVAException instead of a
                // TypeError.
                ReadPandasDataframe(&self.data, args, kwargs);
            },
            "read_pandas_dataframe($self, dataframe, /)\n--\n\n"
            R"doc(Reads data from a pandas DataFrame

Replaces the data set by the DataFrame's columns, in order, one record per row (the index is not
read): an int64 column becomes a discrete variable without state names (its missing code the
first of -1, -2, ... it does not hold), a float64 column a continuous variable, and any other
column (text, category, bool, nullable Int64, ...) a discrete variable whose states are the texts
of its distinct values in the order they first appear. Only what pandas marks missing (NaN, None,
pd.NA) is missing.

Args:
    dataframe (pandas.DataFrame): the frame, by position (the only positional argument; it has no
        name). Keyword arguments are accepted and ignored.

Raises:
    TOLVAException: 1 for no DataFrame or more positional arguments (a frame given by keyword
        alone included); 1 for an int64 value beyond 32 bits or a float64 value single precision
        cannot hold (naming its column); -32 for two columns of the same name. A refused call
        leaves the data set as it was.

Example:
    data = DataSet()
    data.read_pandas_dataframe(frame))doc");
    }

    // pybind11 converts the separator from a Python string of one character. Something like ";;"
    // or an empty string raises ValueError during that conversion, before the writer runs, so an
    // existing file is left untouched.
    cls.def(
        "write_file",
        [](const PyDataset& self, Str filename, char separator, Str token, bool idsPresent) {
            DataSetWriteFile(&self.data, filename, separator, token, idsPresent);
        },
        kDocBelow, py::arg("filename"), py::arg("separator"), py::arg("missing_value_token"),
        py::arg("column_ids_present"));
    cls.def(
        "write_file",
        [](const PyDataset& self, Str filename) {
            // Tab is also the first separator the reader tries, so a tab-separated file is found
            // as such whatever commas or blanks its column names hold.
            DataSetWriteFile(&self.data, filename, '\t', std::string(), true);
        },
        R"doc(Writes dataset to file

Writes the data set as delimited text: the column names on the first line (when asked), then one
line per record, discrete cells as their state names (or codes, without names), continuous cells
with nine significant digits, every 32-bit value as it is ("3.0" for a whole
value, so that the column reads back continuous), missing cells as the missing-value token.

Args:
    filename (str): the path to write; an existing file is replaced.
    separator (str): one character between fields (tab by default; "\0" means tab).
    missing_value_token (str): the text of a missing cell; "" means "*" (the default).
    column_ids_present (bool): True to write the column names first (the default).

Raises:
    TOLVAException: -103 for a file that cannot be written (the message gives the reason), or, before
        it is opened, for a file that would not read back as written: a first line holding a
        separator the reader tries before this one (tab, ",", ";", " " in that order), or, with
        several columns, a separator the reader never tries; a name or state holding a line break;
        a state named by the empty text that a record holds (an empty field reads as missing).
    ValueError: for a separator of more than one character.)doc", py::arg("filename"));

    // Valid record indices run from 0 to this count minus 1. It stays 0 until there is a variable,
    // even after add_empty_record.
    cls.def(
        "get_record_count", [](const PyDataset& self) { return DataSetGetRecordCount(&self.data); },
        R"doc(Gets number of records

Returns:
    int: the number of records (rows); 0 without variables.)doc");
    cls.def(
        "get_variable_count", [](const PyDataset& self) { return DataSetGetVariableCount(&self.data); },
        R"doc(Gets number of variables

Returns:
    int: the number of variables (columns).)doc");

    // The missing code is fixed per variable when it is added. Choose one that no real value uses:
    // a cell given that code by set_int reads as missing from then on.
    cls.def(
        "add_int_variable",
        [](PyDataset& self, Str id, int missingValue) {
            DataSetAddIntVariable(&self.data, id, missingValue);
        },
        kDocBelow, py::arg("id"), py::arg("missing_value"));
    // Uses the same marker as read_file does by default, so columns added by hand and columns read
    // from a file treat -1 alike.
    cls.def(
        "add_int_variable", [](PyDataset& self, Str id) { DataSetAddIntVariable(&self.data, id, -1); },
        R"doc(Adds a discrete variable

Appends a discrete variable (integer codes, no state names until set_state_names), every existing
record missing in it.

Args:
    id (str): its name, any text no other variable has.
    missing_value (int): the code that marks a missing cell (-1 by default).

Raises:
    TOLVAException: -32 for a name another variable has.)doc", py::arg("id"));
    // The marker comes in as a double for the range check: 1e39 is finite here but would be an
    // infinity in single precision, and is refused with status 1.
    cls.def(
        "add_float_variable",
        [](PyDataset& self, Str id, double missingValue) {
            DataSetAddFloatVariable(&self.data, id, missingValue);
        },
        kDocBelow, py::arg("id"), py::arg("missing_value"));
    // The default marker is NaN, which no ordinary number can equal, so every finite value remains
    // usable as data.
    cls.def(
        "add_float_variable",
        [](PyDataset& self, Str id) { DataSetAddFloatVariable(&self.data, id, kDefaultMissingFloat); },
        R"doc(Adds a continuous variable

Appends a continuous variable (single-precision values), every existing record missing in it.

Args:
    id (str): its name, any text no other variable has.
    missing_value (float): the value that marks a missing cell (NaN by default, under which every
        NaN or infinite cell reads as missing).

Raises:
    TOLVAException: -32 for a name another variable has; 1 for a missing value single precision
        would hold as an infinity or as 0 (beyond about 3.4e38, or nearer 0 than about 1.4e-45),
        naming it.)doc", py::arg("id"));
    // Add the variables first. On a table without variables this does nothing, so three calls
    // still leave a record count of 0; with one variable they give 3. Variables added later fill
    // the existing records with missing cells.
    cls.def(
        "add_empty_record", [](PyDataset& self) { DataSetAddEmptyRecord(&self.data); },
        R"doc(Adds an empty record to the dataset

Appends a record missing in every variable (nothing, without variables).

Example:
    data.add_empty_record()
    r = data.get_record_count() - 1
    data.set_int(0, r, 1))doc");

    // Indices do not count from the end as in Python lists: -1 is out of range and raises -4.
    cls.def(
        "get_variable_id",
        [](const PyDataset& self, int variable) { return DataSetGetVariableId(&self.data, variable); },
        R"doc(Gets variable ID

Args:
    variable_index (int): the variable, from 0.

Returns:
    str: its name.

Raises:
    TOLVAException: -4 for an index out of range.)doc", py::arg("variable_index"));
    // An unknown name is an ordinary answer here, not an error. The -1 it gives is outside every
    // valid range, so passing it on unchecked to an index method raises -4 instead of touching
    // another column.
    cls.def(
        "find_variable", [](const PyDataset& self, Str id) { return DataSetFindVariable(&self.data, id); },
        R"doc(Finds variable by name

Args:
    variable_id (str): the variable's name (letter case counts).

Returns:
    int: its index, -1 when no variable has the name (or it is empty).)doc", py::arg("variable_id"));
    // The two overloads take an int and a str, and pybind11 does not convert one into the other,
    // so the argument's type picks the right one whatever their order.
    cls.def(
        "is_discrete",
        [](const PyDataset& self, int variable) { return DataSetIsDiscrete(&self.data, variable); },
        kDocBelow, py::arg("variable_index"));
    cls.def(
        "is_discrete",
        [](const PyDataset& self, Str id) {
            // The name is turned into an index first. An unknown name becomes -1, which the index
            // check refuses with -4, so both overloads fail in the same way and no separate test
            // is needed.
            return DataSetIsDiscrete(&self.data, DataSetFindVariable(&self.data, id));
        },
        R"doc(Checks if a variable is discrete

Args:
    variable_index (int) / variable_id (str): the variable, by index from 0 or by name.

Returns:
    bool: True for a discrete variable (integer codes), False for a continuous one.

Raises:
    TOLVAException: -4 for an index out of range, or a name no variable has.)doc", py::arg("variable_id"));

    // The result is converted into a new Python list, so editing that list leaves the data set
    // alone; changes go through set_state_names.
    cls.def(
        "get_state_names",
        [](const PyDataset& self, int variable) { return DataSetGetStateNames(&self.data, variable); },
        R"doc(Gets state names of a discrete variable

Args:
    variable (int): the variable, from 0.

Returns:
    list[str]: the names of its states, code 0 first; empty for a continuous variable and for a
    discrete one without names.

Raises:
    TOLVAException: -4 for an index out of range.)doc", py::arg("variable"));
    // Names attach to codes by position and the cells keep their numbers. After ["no", "yes"] a
    // cell holding 1 means "yes", while a cell holding 5 stays 5 and has no name.
    cls.def(
        "set_state_names",
        [](PyDataset& self, int variable, const std::vector<std::string>& names) {
            // The check runs before anything is stored, so a list refused for an empty or repeated
            // name leaves the previous names in place.
            DataSetStateNamesValidation(&self.data, variable, names);
            DataSetSetStateNames(&self.data, variable, names);
        },
        R"doc(Sets state names for a variable

Names a discrete variable's codes: code k is names[k]. The codes stored in the cells are not
changed or checked.

Args:
    variable (int): the discrete variable, from 0.
    names (list[str]): the state names, code 0 first.

Raises:
    TOLVAException: -4 for an index out of range, or a continuous variable; 1 for an empty list,
        an empty name or a name given twice.

Example:
    ds.add_int_variable("Rain")
    ds.set_state_names(0, ["no", "yes"])   # code 0 is "no", code 1 "yes")doc", py::arg("variable"), py::arg("names"));

    // A missing cell raises nothing and returns the variable's missing code, -1 by default.
    // Callers that compute with the result should ask is_missing first, or -1 would pass for a
    // state index.
    cls.def(
        "get_int",
        [](const PyDataset& self, int variable, int record) {
            return DataSetGetInt(&self.data, variable, record);
        },
        R"doc(Gets integer value from dataset

Args:
    variable (int): the discrete variable, from 0.
    record (int): the record, from 0.

Returns:
    int: the cell's code (the state's index; the missing code for a missing cell).

Raises:
    TOLVAException: -4 for a negative index, a variable index out of range, or a continuous
        variable; -2 for a record index out of range.)doc", py::arg("variable"), py::arg("record"));
    // Writes the code as given. Storing the variable's missing code has the same effect as
    // set_missing: with the default marker, set_int(0, r, -1) makes the cell read as missing.
    cls.def(
        "set_int",
        [](PyDataset& self, int variable, int record, int value) {
            DataSetSetInt(&self.data, variable, record, value);
        },
        R"doc(Sets integer value in dataset

Args:
    variable (int): the discrete variable, from 0.
    record (int): the record, from 0.
    value (int): the code to store, unchecked against the state names.

Raises:
    TOLVAException: -4 for a negative index, a variable index out of range, or a continuous
        variable; -2 for a record index out of range.)doc", py::arg("variable"), py::arg("record"), py::arg("value"));
    // The stored single-precision value is widened on return, so 0.1 comes back as about
    // 0.10000000149. Compare with a tolerance, not for equality with the number that was set.
    cls.def(
        "get_float",
        [](const PyDataset& self, int variable, int record) {
            return DataSetGetFloat(&self.data, variable, record);
        },
        R"doc(Gets float value from dataset

Args:
    variable (int): the continuous variable, from 0.
    record (int): the record, from 0.

Returns:
    float: the cell's value (stored in single precision; the missing value for a missing cell).

Raises:
    TOLVAException: -4 for a negative index, a variable index out of range, or a discrete variable;
        -2 for a record index out of range.)doc", py::arg("variable"), py::arg("record"));
    // Takes a double although cells are single precision, so that the range check sees the
    // caller's number: 1e39 is refused with status 1, while an infinity passed on purpose is
    // stored.
    cls.def(
        "set_float",
        [](PyDataset& self, int variable, int record, double value) {
            DataSetSetFloat(&self.data, variable, record, value);
        },
        R"doc(Sets float value in dataset

Args:
    variable (int): the continuous variable, from 0.
    record (int): the record, from 0.
    value (float): the value, stored in single precision (0.1 reads back as 0.10000000149...); an
        infinity and NaN are kept as they are.

Raises:
    TOLVAException: -4 for a negative index, a variable index out of range, or a discrete variable;
        -2 for a record index out of range; 1 for a value single precision would hold as an
        infinity or as 0 (beyond about 3.4e38, or nearer 0 than about 1.4e-45), naming the value,
        record and variable.)doc", py::arg("variable"), py::arg("record"), py::arg("value"));
    // Prefer this to comparing a cell with the marker in Python: NaN equals nothing, itself
    // included, so such a comparison would miss every missing cell of a default continuous
    // variable. Under that default an infinity stored by set_float also reads as missing; under a
    // finite marker such as -99 it is a value.
    cls.def(
        "is_missing",
        [](const PyDataset& self, int variable, int record) {
            return DataSetIsMissing(&self.data, variable, record);
        },
        R"doc(Checks if a value is missing

Args:
    variable (int): the variable, from 0.
    record (int): the record, from 0.

Returns:
    bool: True when the cell holds its variable's missing marker (for a continuous variable whose
    missing value is NaN, any NaN or infinite cell).

Raises:
    TOLVAException: -4 for a negative index or a variable index out of range; -2 for a record
        index out of range.)doc", py::arg("variable"), py::arg("record"));
    // Works for both kinds of variable and uses the marker the variable was given, so the caller
    // need not know it.
    cls.def(
        "set_missing",
        [](PyDataset& self, int variable, int record) { DataSetSetMissing(&self.data, variable, record); },
        R"doc(Marks a value as missing

Args:
    variable (int): the variable, from 0.
    record (int): the record, from 0.

Raises:
    TOLVAException: -4 for a negative index or a variable index out of range; -2 for a record
        index out of range.)doc", py::arg("variable"), py::arg("record"));

    // Run this before learning and pass the records on. Codes read earlier with get_int may be out
    // of date afterwards: if a column's states are ["yes", "no"] and the node's outcomes ["no",
    // "yes"], then code 0 becomes 1 and code 1 becomes 0.
    cls.def(
        "match_network",
        [](PyDataset& self, PyNetwork& net) {
            std::vector<PyDataMatch> out;
            // The match does its recoding once, when the loop's range is evaluated; the body just
            // copies the results into records for Python. If it raises, no list is returned.
            for (const QUV_dataMatch& m : DataSetMatchNetwork(&self.data, net.net)) {
                PyDataMatch record;
                record.column = m.column;
                // The handle belongs to the network given here and has no meaning in another one,
                // which is why the records go to the learner together with that network.
                record.node = m.node;
                record.slice = m.slice;
                // Has to come before push_back, which stores a copy: anything stamped on the local
                // record afterwards would not reach the returned list.
                StampDataMatch(record, net.net);
                out.push_back(record);
            }
            // The vector becomes a Python list of DataMatch objects, by the conversions of
            // pybind11/stl.h and the registered record class.
            return out;
        },
        R"doc(Matches dataset to a network structure

Pairs each variable with the network's node of the same identifier (and, in a dynamic network, a
variable per plate node and slice), and recodes each matched discrete variable to the node's
outcomes: its states are matched to the outcome identifiers, its codes renumbered to the outcomes'
order and its state names replaced by them. The data set is changed in place; match it again to
another network and it starts from this one's outcome order.

Args:
    net (Network): the network.

Returns:
    list[DataMatch]: one record per matched variable (its column, the node's handle and the slice),
    as EM.learn and Validator take them.

Raises:
    TOLVAException: -2 when no variable matches a node; -4 for a state that names no outcome of its
        node, the message saying which.

Example:
    matches = data.match_network(net)
    EM().learn(data, net, matches))doc", py::arg("net"));

    // Cutting 0 to 9 into 3 intervals of equal width gives the cuts 3 and 6: a cell of 2.9 becomes
    // 0, a cell of exactly 3 becomes 1, and 9 becomes 2. The original numbers are replaced, so
    // keep a DataSet(other) copy if they are needed later.
    cls.def(
        "discretize",
        [](PyDataset& self, int variable, Wrp::DiscretizationAlgorithmType algorithm, int intervals,
           Str statePrefix) {
            // The algorithm travels on as a plain int, so the enumerators' numeric values are part
            // of the agreement with the called function; renumbering them on one side would select
            // another method without a compile error.
            return DataSetDiscretize(&self.data, variable, static_cast<int>(algorithm), intervals,
                                     statePrefix);
        },
        R"doc(Discretizes continuous variables

Makes a variable discrete in place: each cell becomes the index of its interval (missing cells
stay missing, with missing code -1), and the states are named from state_prefix ("" leaves them
unnamed).

Args:
    variable (int): the variable, from 0.
    algorithm (DataSet.DiscretizationAlgorithmType): UNIFORM_WIDTH (intervals of equal width),
        UNIFORM_COUNT (of equal counts) or HIERARCHICAL (clustering).
    intervals (int): the number of intervals, 2 or more.
    state_prefix (str): the prefix of the state names, such as "bin".

Returns:
    list[float]: the cut points between intervals, one fewer than the intervals.

Raises:
    TOLVAException: -4 for an index out of range; the engine's refusal (fewer than two values to
        cut, fewer than 2 intervals, a constant column for equal widths, a count beyond memory),
        with its reason.

Example:
    cuts = data.discretize(2, DataSet.DiscretizationAlgorithmType.UNIFORM_WIDTH, 3, "level"))doc", py::arg("variable"), py::arg("algorithm"), py::arg("intervals"),
        py::arg("state_prefix"));

    // The refusals make each duplicate of a possibly large table an explicit step: DataSet(other).
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
