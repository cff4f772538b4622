#include "python/bind_dataset.h"

#include <pybind11/stl.h>

#include "python/dataset_core.h"
#include "python/dataset_pandas.h"
#include "python/enums.h"
#include "python/errors.h"
#include "python/py_network.h"

namespace py = pybind11;

void AddConstructors(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    cls.def(py::init<>());
    cls.def(py::init<const PyDataset&>());
}

void AddNestedEnums(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    py::enum_<Wrp::DiscretizationAlgorithmType>(cls, "DiscretizationAlgorithmType")
        .value("HIERARCHICAL", Wrp::HIERARCHICAL, "Hierarchical discretization")
        .value("UNIFORM_COUNT", Wrp::UNIFORM_COUNT, "Equal-frequency discretization")
        .value("UNIFORM_WIDTH", Wrp::UNIFORM_WIDTH, "Equal-width discretization");
}

void AddMethods(Of<PyDataset>) {
    auto cls = BoundClass<PyDataset>();
    using Str = const std::string&;

    cls.def(
        "read_file",
        [](PyDataset& self, Str filename, Str token, int missingInt, double missingFloat, bool idsPresent) {
            DataSetReadFile(&self.data, filename, token, missingInt, missingFloat, idsPresent);
        },
        "Reads dataset from file", py::arg("filename"), py::arg("missing_value_token"),
        py::arg("missing_int"), py::arg("missing_float"), py::arg("column_ids_present"));
    cls.def(
        "read_file",
        [](PyDataset& self, Str filename, Str token) {
            DataSetReadFile(&self.data, filename, token, -1, kDefaultMissingFloat, true);
        },
        "Reads dataset from file", py::arg("filename"), py::arg("missing_value_token"));
    cls.def(
        "read_file",
        [](PyDataset& self, Str filename) {
            DataSetReadFile(&self.data, filename, std::string(), -1, kDefaultMissingFloat, true);
        },
        "Reads dataset from file", py::arg("file_name"));

    {
        // The arguments are checked by the import itself, so the generated signature would read
        // (*args, **kwargs); the docstring gives the one the method takes instead, in the form from which
        // the interpreter takes a signature.
        py::options options;
        options.disable_function_signatures();
        cls.def(
            "read_pandas_dataframe",
            [](PyDataset& self, const py::args& args, const py::kwargs& kwargs) {
                ReadPandasDataframe(&self.data, args, kwargs);
            },
            "read_pandas_dataframe($self, dataframe, /)\n--\n\nReads data from a pandas DataFrame");
    }

    cls.def(
        "write_file",
        [](const PyDataset& self, Str filename, char separator, Str token, bool idsPresent) {
            DataSetWriteFile(&self.data, filename, separator, token, idsPresent);
        },
        "Writes dataset to file", py::arg("filename"), py::arg("separator"), py::arg("missing_value_token"),
        py::arg("column_ids_present"));
    cls.def(
        "write_file",
        [](const PyDataset& self, Str filename) {
            DataSetWriteFile(&self.data, filename, '\t', std::string(), true);
        },
        "Writes dataset to file", py::arg("filename"));

    cls.def(
        "get_record_count", [](const PyDataset& self) { return DataSetGetRecordCount(&self.data); },
        "Gets number of records");
    cls.def(
        "get_variable_count", [](const PyDataset& self) { return DataSetGetVariableCount(&self.data); },
        "Gets number of variables");

    cls.def(
        "add_int_variable",
        [](PyDataset& self, Str id, int missingValue) {
            DataSetAddIntVariable(&self.data, id, missingValue);
        },
        "Adds a discrete variable", py::arg("id"), py::arg("missing_value"));
    cls.def(
        "add_int_variable", [](PyDataset& self, Str id) { DataSetAddIntVariable(&self.data, id, -1); },
        "Adds a discrete variable", py::arg("id"));
    cls.def(
        "add_float_variable",
        [](PyDataset& self, Str id, double missingValue) {
            DataSetAddFloatVariable(&self.data, id, missingValue);
        },
        "Adds a continuous variable", py::arg("id"), py::arg("missing_value"));
    cls.def(
        "add_float_variable",
        [](PyDataset& self, Str id) { DataSetAddFloatVariable(&self.data, id, kDefaultMissingFloat); },
        "Adds a continuous variable", py::arg("id"));
    cls.def(
        "add_empty_record", [](PyDataset& self) { DataSetAddEmptyRecord(&self.data); },
        "Adds an empty record to the dataset");

    cls.def(
        "get_variable_id",
        [](const PyDataset& self, int variable) { return DataSetGetVariableId(&self.data, variable); },
        "Gets variable ID", py::arg("variable_index"));
    cls.def(
        "find_variable", [](const PyDataset& self, Str id) { return DataSetFindVariable(&self.data, id); },
        "Finds variable by name", py::arg("variable_id"));
    cls.def(
        "is_discrete",
        [](const PyDataset& self, int variable) { return DataSetIsDiscrete(&self.data, variable); },
        "Checks if a variable is discrete", py::arg("variable_index"));
    cls.def(
        "is_discrete",
        [](const PyDataset& self, Str id) {
            return DataSetIsDiscrete(&self.data, DataSetFindVariable(&self.data, id));
        },
        "Checks if a variable is discrete", py::arg("variable_id"));

    cls.def(
        "get_state_names",
        [](const PyDataset& self, int variable) { return DataSetGetStateNames(&self.data, variable); },
        "Gets state names of a discrete variable", py::arg("variable"));
    cls.def(
        "set_state_names",
        [](PyDataset& self, int variable, const std::vector<std::string>& names) {
            DataSetStateNamesValidation(&self.data, variable, names);
            DataSetSetStateNames(&self.data, variable, names);
        },
        "Sets state names for a variable", py::arg("variable"), py::arg("names"));

    cls.def(
        "get_int",
        [](const PyDataset& self, int variable, int record) {
            return DataSetGetInt(&self.data, variable, record);
        },
        "Gets integer value from dataset", py::arg("variable"), py::arg("record"));
    cls.def(
        "set_int",
        [](PyDataset& self, int variable, int record, int value) {
            DataSetSetInt(&self.data, variable, record, value);
        },
        "Sets integer value in dataset", py::arg("variable"), py::arg("record"), py::arg("value"));
    cls.def(
        "get_float",
        [](const PyDataset& self, int variable, int record) {
            return DataSetGetFloat(&self.data, variable, record);
        },
        "Gets float value from dataset", py::arg("variable"), py::arg("record"));
    cls.def(
        "set_float",
        [](PyDataset& self, int variable, int record, double value) {
            DataSetSetFloat(&self.data, variable, record, value);
        },
        "Sets float value in dataset", py::arg("variable"), py::arg("record"), py::arg("value"));
    cls.def(
        "is_missing",
        [](const PyDataset& self, int variable, int record) {
            return DataSetIsMissing(&self.data, variable, record);
        },
        "Checks if a value is missing", py::arg("variable"), py::arg("record"));
    cls.def(
        "set_missing",
        [](PyDataset& self, int variable, int record) { DataSetSetMissing(&self.data, variable, record); },
        "Marks a value as missing", py::arg("variable"), py::arg("record"));

    cls.def(
        "match_network",
        [](PyDataset& self, PyNetwork& net) {
            std::vector<PyDataMatch> out;
            for (const QUV_dataMatch& m : DataSetMatchNetwork(&self.data, net.net)) {
                PyDataMatch record;
                record.column = m.column;
                record.node = m.node;
                record.slice = m.slice;
                out.push_back(record);
            }
            return out;
        },
        "Matches dataset to a network structure", py::arg("net"));

    cls.def(
        "discretize",
        [](PyDataset& self, int variable, Wrp::DiscretizationAlgorithmType algorithm, int intervals,
           Str statePrefix) {
            return DataSetDiscretize(&self.data, variable, static_cast<int>(algorithm), intervals,
                                     statePrefix);
        },
        "Discretizes continuous variables", py::arg("variable"), py::arg("algorithm"), py::arg("intervals"),
        py::arg("state_prefix"));

    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
