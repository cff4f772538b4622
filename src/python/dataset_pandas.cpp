#include "python/dataset_pandas.h"

#include <climits>
#include <string>
#include <vector>

#include "python/dataset_core.h"
#include "python/errors.h"

namespace py = pybind11;

namespace {

// The next item of a Python iterator; a short iterator is the frame's fault, reported as Python's
// StopIteration.
py::object Next(const py::handle& iterator) {
    PyObject* item = PyIter_Next(iterator.ptr());
    if (!item) {
        if (PyErr_Occurred()) throw py::error_already_set();
        throw py::stop_iteration("DataFrame column ended before its row count");
    }
    return py::reinterpret_steal<py::object>(item);
}

int32_t ToInt(const py::handle& value) {
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0 && !(x == -1 && PyErr_Occurred()) && x >= INT32_MIN && x <= INT32_MAX) {
        return static_cast<int32_t>(x);
    }
    PyErr_Clear();
    return value.cast<int32_t>();  // raises the binding library's conversion error
}

float ToFloat(const py::handle& value) {
    if (PyFloat_CheckExact(value.ptr())) return static_cast<float>(PyFloat_AS_DOUBLE(value.ptr()));
    return value.cast<float>();
}

// The state codes of a categorical column: by the value's text form first (so values of equal text
// share the later state), then by the value itself.
struct StateLookup {
    py::dict byText;
    py::dict byValue;

    bool empty() const { return byText.empty(); }

    int32_t Find(const py::handle& value, const std::string& column) const {
        py::str text(value);
        PyObject* found = PyDict_GetItemWithError(byText.ptr(), text.ptr());
        if (!found && !PyErr_Occurred() && PyObject_Hash(value.ptr()) != -1) {
            found = PyDict_GetItemWithError(byValue.ptr(), value.ptr());
        }
        if (!found) {
            PyErr_Clear();
            throw py::value_error("Value '" + std::string(text) + "' of DataFrame column '" + column +
                                  "' is not among the column's distinct values");
        }
        return static_cast<int32_t>(PyLong_AsLong(found));
    }
};

}  // namespace

void ReadPandasDataframe(QUV_dataset* data, const py::args& args) {
    if (!data) RaiseNullObject();
    py::module_ pandas = py::module_::import("pandas");
    const std::string version = py::str(pandas.attr("__version__"));
    const char* iterName = !version.empty() && version[0] == '1' ? "iteritems" : "items";
    if (args.size() != 1) RaiseError(1, "Unexpected arguments in ReadPandasDataframe function.");

    py::handle frame = args[0];
    py::list labels(frame.attr("columns"));
    py::list shape(frame.attr("shape"));
    const int rows = shape[0].cast<int32_t>();
    const int cols = shape[1].cast<int32_t>();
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
    std::vector<StateLookup> lookups(static_cast<size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        const py::object& column = columns[static_cast<size_t>(i)];
        const std::string dtype = py::str(column.attr("dtype"));
        const std::string id = py::str(labels[static_cast<size_t>(i)]);
        if (dtype == "int64" || dtype == "float64") {
            hasMissing[static_cast<size_t>(i)] = py::bool_(column.attr("hasnans"));
            if (dtype == "int64") {
                DataSetAddIntVariable(&fresh, id, -1);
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
        const bool continuous = !fresh.IsDiscrete(i);
        const StateLookup& lookup = lookups[static_cast<size_t>(i)];
        const bool byState = !continuous && !lookup.empty();
        py::object values = py::reinterpret_steal<py::object>(PyObject_GetIter(column.ptr()));
        if (!values) throw py::error_already_set();
        py::object mask;
        if (hasMissing[static_cast<size_t>(i)]) {
            mask = py::reinterpret_steal<py::object>(PyObject_GetIter(isna(column).ptr()));
            if (!mask) throw py::error_already_set();
        }
        for (int r = 0; r < rows; ++r) {
            py::object value = Next(values);
            if (mask) {
                const int missing = PyObject_IsTrue(Next(mask).ptr());
                if (missing < 0) throw py::error_already_set();
                if (missing) continue;
            }
            if (continuous) {
                fresh.FloatColumn(i)[r] = ToFloat(value);
            } else if (byState) {
                fresh.IntColumn(i)[r] = lookup.Find(value, id);
            } else {
                fresh.IntColumn(i)[r] = ToInt(value);
            }
        }
    }
    *data = std::move(fresh);
}
