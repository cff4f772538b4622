#include "python/dataset_pandas.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "python/dataset_core.h"
#include "python/errors.h"

namespace py = pybind11;

namespace {

constexpr const char* kContext = "DataSet.ReadPandasDataframe";

// A frame the data set cannot hold is refused like any other argument the binding checks itself: code
// 1, the former content kept.
[[noreturn]] void RefuseFrame(const std::string& text) { RaiseError(1, kContext, text); }

// The next (label, column) pair of the frame's iteration; one that ends before the column count of the
// frame's shape refuses the frame.
py::object Next(const py::handle& iterator) {
    PyObject* item = PyIter_Next(iterator.ptr());
    if (!item) {
        if (PyErr_Occurred()) throw py::error_already_set();
        RefuseFrame("DataFrame has fewer columns than its shape says");
    }
    return py::reinterpret_steal<py::object>(item);
}

// A numeric column's values as one contiguous array of `Element`, read through the buffer protocol.
// `codes` lists the format characters that stand for Element (native byte order only).
template <class Element>
py::buffer_info NumericValues(const py::object& column, const char* codes, int rows) {
    py::buffer array = column.attr("to_numpy")();
    py::buffer_info info = array.request();
    const std::string& f = info.format;
    const bool native = f.size() == 1 || (f.size() == 2 && (f[0] == '@' || f[0] == '=' || f[0] == '<'));
    if (info.ndim != 1 || info.itemsize != static_cast<py::ssize_t>(sizeof(Element)) || info.shape[0] < rows ||
        !native || std::string(codes).find(f.back()) == std::string::npos) {
        RefuseFrame("DataFrame column does not hold 64-bit numbers");
    }
    return info;
}

// An int64 column's values, checked against the 32-bit range (a value outside refuses the frame, naming
// the column), and the missing code the column gets: -1 when it does not hold -1, else the first of -2,
// -3, ... that it does not hold, so that no value of the frame reads as missing. An int64 column holds
// no missing value itself.
int32_t CheckIntColumn(const py::buffer_info& info, const std::string& id, int rows) {
    const char* base = static_cast<const char*>(info.ptr);
    // Bit k set when the column holds -(k + 1): the code is found in the same pass unless the column
    // holds every one of -1 ... -64.
    uint64_t held = 0;
    for (int r = 0; r < rows; ++r) {
        const int64_t x = *reinterpret_cast<const int64_t*>(base + r * info.strides[0]);
        if (x < INT32_MIN || x > INT32_MAX) {
            RefuseFrame("Value " + std::to_string(x) + " in row " + std::to_string(r) +
                        " of DataFrame column '" + id + "' is outside the 32-bit integer range");
        }
        if (x < 0 && x >= -64) held |= uint64_t{1} << (-x - 1);
    }
    if (~held != 0) return -(std::countr_one(held) + 1);
    // rows values leave one of -1 ... -(rows + 1) free.
    std::vector<char> taken(static_cast<size_t>(rows) + 2, 0);
    for (int r = 0; r < rows; ++r) {
        const int64_t x = *reinterpret_cast<const int64_t*>(base + r * info.strides[0]);
        if (x < 0 && -x <= static_cast<int64_t>(rows) + 1) taken[static_cast<size_t>(-x)] = 1;
    }
    size_t k = 1;
    while (taken[k]) ++k;
    return -static_cast<int32_t>(k);
}

void CopyIntColumn(const py::buffer_info& info, int rows, int32_t* cells) {
    const char* base = static_cast<const char*>(info.ptr);
    for (int r = 0; r < rows; ++r) {
        cells[r] = static_cast<int32_t>(*reinterpret_cast<const int64_t*>(base + r * info.strides[0]));
    }
}

// A row or column count of the frame's shape; one that is not a 32-bit count refuses the frame. An item
// that is not an integer at all raises the interpreter's own TypeError.
int FrameCount(const py::handle& item, const char* what) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || n < 0 || n > INT32_MAX) {
        RefuseFrame(std::string("DataFrame ") + what + " count " + std::string(py::str(index)) +
                    " is outside the 32-bit range");
    }
    return static_cast<int>(n);
}

// float64 values in single precision; a NaN is the missing marker itself, and an infinity is missing as
// every infinite cell is under that marker. A finite value that would round to an infinity, and so read
// as missing, or a value other than 0 that would round to 0, refuses the frame, naming the column, as an
// int64 beyond 32 bits does.
void ReadFloatColumn(const py::object& column, const std::string& id, int rows, float* cells) {
    py::buffer_info info = NumericValues<double>(column, "d", rows);
    const char* base = static_cast<const char*>(info.ptr);
    for (int r = 0; r < rows; ++r) {
        const double x = *reinterpret_cast<const double*>(base + r * info.strides[0]);
        if (const char* loss = QUV_dataset::FloatCellLoss(x)) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, x);
            RefuseFrame("Value " + std::string(text, written.ptr) + " in row " + std::to_string(r) +
                        " of DataFrame column '" + id + "' " + loss);
        }
        cells[r] = static_cast<float>(x);
    }
}

// The state codes of a categorical column: by the value's text form first (so values of equal text
// share the later state), then by the value itself.
struct StateLookup {
    py::dict byText;
    py::dict byValue;

    bool empty() const { return byText.empty(); }

    int32_t Find(const py::handle& value, const std::string& column) const {
        PyObject* exact = PyUnicode_CheckExact(value.ptr()) ? PyDict_GetItemWithError(byText.ptr(), value.ptr()) : nullptr;
        if (exact) return static_cast<int32_t>(PyLong_AsLong(exact));
        py::str text(value);
        PyObject* found = PyDict_GetItemWithError(byText.ptr(), text.ptr());
        if (!found && !PyErr_Occurred() && PyObject_Hash(value.ptr()) != -1) {
            found = PyDict_GetItemWithError(byValue.ptr(), value.ptr());
        }
        if (!found) {
            PyErr_Clear();
            RefuseFrame("Value '" + std::string(text) + "' of DataFrame column '" + column +
                        "' is not among the column's distinct values");
        }
        return static_cast<int32_t>(PyLong_AsLong(found));
    }
};

}  // namespace

void ReadPandasDataframe(QUV_dataset* data, const py::args& args, const py::kwargs& kwargs) {
    if (!data) RaiseNullObject();
    py::module_ pandas = py::module_::import("pandas");
    const std::string version = py::str(pandas.attr("__version__"));
    const char* iterName = !version.empty() && version[0] == '1' ? "iteritems" : "items";
    // Keyword arguments are accepted and ignored; the frame is the one argument, by position. The
    // refusal names the keywords given, so that a frame passed as df= is seen for what it is.
    if (args.size() != 1) {
        std::string given = std::to_string(args.size()) + " positional argument" + (args.size() == 1 ? "" : "s");
        if (!kwargs.empty()) {
            given += " and the keyword argument" + std::string(kwargs.size() == 1 ? " " : "s ");
            bool first = true;
            for (const auto& item : kwargs) {
                given += (first ? "" : ", ") + std::string(py::str(item.first));
                first = false;
            }
        }
        RaiseCheck(1, FormatStatusError(1, "Unexpected arguments in ReadPandasDataframe function.") +
                          " It takes the DataFrame as its only argument, by position; it was given " + given +
                          ".");
    }

    py::handle frame = args[0];
    py::list labels(frame.attr("columns"));
    py::list shape(frame.attr("shape"));
    if (shape.size() < 2) {
        RefuseFrame("DataFrame shape " + std::string(py::str(shape)) + " has no row and column count");
    }
    const int rows = FrameCount(shape[0], "row");
    const int cols = FrameCount(shape[1], "column");
    py::object isna = pandas.attr("isna");

    // Columns are taken in order from the frame's own iteration, never by attribute or label lookup, so
    // labels such as "shape", repeated labels and labels that are not text all reach their own column.
    std::vector<py::object> columns;
    {
        py::object pairs = frame.attr(iterName)();
        py::object iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(pairs.ptr()));
        if (!iterator) throw py::error_already_set();
        for (int i = 0; i < cols; ++i) columns.push_back(py::tuple(Next(iterator))[1]);
    }

    QUV_dataset fresh;
    std::vector<char> hasMissing(static_cast<size_t>(cols), 0);
    std::vector<char> numeric(static_cast<size_t>(cols), 0);
    std::vector<StateLookup> lookups(static_cast<size_t>(cols));
    std::vector<py::buffer_info> intValues(static_cast<size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        const py::object& column = columns[static_cast<size_t>(i)];
        const std::string dtype = py::str(column.attr("dtype"));
        const std::string id = py::str(labels[static_cast<size_t>(i)]);
        if (dtype == "int64" || dtype == "float64") {
            hasMissing[static_cast<size_t>(i)] = py::bool_(column.attr("hasnans"));
            numeric[static_cast<size_t>(i)] = 1;
            if (dtype == "int64") {
                py::buffer_info& values = intValues[static_cast<size_t>(i)];
                values = NumericValues<int64_t>(column, "ql", rows);
                DataSetAddIntVariable(&fresh, id, CheckIntColumn(values, id, rows));
            } else {
                DataSetAddFloatVariable(&fresh, id, kDefaultMissingFloat);
            }
            continue;
        }
        DataSetAddIntVariable(&fresh, id, -1);
        py::list distinct(column.attr("unique")());
        std::vector<std::string> names;
        StateLookup& lookup = lookups[static_cast<size_t>(i)];
        for (const py::handle value : distinct) {
            if (py::bool_(isna(value))) {
                hasMissing[static_cast<size_t>(i)] = 1;
                continue;
            }
            py::str text(value);
            names.push_back(text);
            py::int_ position(names.size() - 1);
            lookup.byText[text] = position;
            if (PyObject_Hash(value.ptr()) != -1) {
                lookup.byValue[value] = position;
            } else {
                PyErr_Clear();
            }
        }
        DataSetSetStateNames(&fresh, i, names);
    }
    fresh.SetNumberOfRecords(rows);

    for (int i = 0; i < cols; ++i) {
        const py::object& column = columns[static_cast<size_t>(i)];
        const std::string id = fresh.GetVariableId(i);
        if (!fresh.IsDiscrete(i)) {
            ReadFloatColumn(column, id, rows, fresh.FloatColumn(i));
            continue;
        }
        if (numeric[static_cast<size_t>(i)]) {
            CopyIntColumn(intValues[static_cast<size_t>(i)], rows, fresh.IntColumn(i));
            continue;
        }
        const StateLookup& lookup = lookups[static_cast<size_t>(i)];
        // One call gives every value as the scalar the column's own iteration yields (pandas scalars for
        // dates and times), without a Python step per cell.
        py::list values = column.attr("tolist")();
        py::list missing;
        if (hasMissing[static_cast<size_t>(i)]) missing = isna(column).attr("tolist")();
        if (static_cast<int>(values.size()) < rows || (hasMissing[static_cast<size_t>(i)] && static_cast<int>(missing.size()) < rows)) {
            RefuseFrame("DataFrame column '" + id + "' is shorter than the frame");
        }
        int32_t* cells = fresh.IntColumn(i);
        for (int r = 0; r < rows; ++r) {
            if (hasMissing[static_cast<size_t>(i)]) {
                const int isMissing = PyObject_IsTrue(PyList_GET_ITEM(missing.ptr(), r));
                if (isMissing < 0) throw py::error_already_set();
                if (isMissing) continue;
            }
            py::handle value = PyList_GET_ITEM(values.ptr(), r);
            cells[r] = lookup.Find(value, id);
        }
    }
    *data = std::move(fresh);
}
