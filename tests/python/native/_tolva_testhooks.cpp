// Test-only extension: throws each kind of native failure through the binding's own error functions so
// that the tests can watch the module's translator turn them into Python exceptions, and runs the
// module start-up sequence with made-up interpreter versions and failing bodies. Import `zuvozod` first:
// its translator is the one that handles these exceptions.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "definitions/node_def.h"
#include "python/errors.h"
#include "python/module_init.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

struct Uncopyable {};

void OkBody(py::module_& m) {
    m.attr("ready") = true;
}

void PythonErrorBody(py::module_&) {
    PyErr_SetString(PyExc_KeyError, "missing piece");
    throw py::error_already_set();
}

void NativeErrorBody(py::module_&) {
    throw std::runtime_error("class defined twice");
}

py::object InitializeWith(const std::string& version, const std::string& body) {
    // Each module keeps a pointer to its definition, so every attempt gets its own, kept to the end.
    static std::vector<std::unique_ptr<PyModuleDef>> definitions;
    definitions.push_back(std::make_unique<PyModuleDef>());
    ModuleBodyFunction run = body == "python_error"   ? &PythonErrorBody
                             : body == "native_error" ? &NativeErrorBody
                                                      : &OkBody;
    PyObject* module = InitializeModule(version.c_str(), "_tolva_probe", definitions.back().get(), run);
    if (module == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(module);
}

// A network of two nodes and an arc A -> B whose reverse is refused `count` times through the
// binding's wrappers, as Python calls refuse it: the log's entries after them.
int LogEntriesAfterRefusedArcs(int count) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    net.AddArc(a, b);
    for (int i = 0; i < count; ++i) {
        try {
            if (i % 2 == 0) {
                RaiseOnLoggedStatus(net, "Network.AddArc", [&] { return net.AddArc(b, a); });
            } else {
                const LogMark mark(net.GetLogger());
                mark.RaiseOnStatus(net.AddArc(b, a), "Network.AddArc");
            }
        } catch (const tolva_exception&) {
        }
    }
    return net.GetLogger().GetNumberOfEntries();
}

}  // namespace

PYBIND11_MODULE(_tolva_testhooks, m) {
    m.def("raise_status", [](int code, const std::string& context, const std::string& message) {
        RaiseError(code, context, message);
    });
    // Logs (code, message) pairs into a fresh logger, then raises with its messages.
    m.def("raise_with_log",
          [](int code, const std::string& context, const std::vector<std::pair<int, std::string>>& entries) {
              QUV_logger log;
              for (const auto& [entryCode, text] : entries) {
                  log.Log(entryCode, text.c_str());
              }
              RaiseStatusWithLog(code, context, log);
          });
    m.def("raise_check", [](int code, const std::string& text) { RaiseCheck(code, text); });
    m.def("raise_check_bytes", [](int code, const py::bytes& text) { RaiseCheck(code, std::string(text)); });
    m.def("raise_null_object", [] { RaiseNullObject(); });
    m.def("raise_bad_alloc", [] { throw std::bad_alloc(); });
    m.def("raise_overflow", [](const std::string& text) { throw std::overflow_error(text); });
    m.def("raise_invalid_argument", [](const std::string& text) { throw std::invalid_argument(text); });
    m.def("raise_runtime", [](const std::string& text) { throw std::runtime_error(text); });
    m.def("is_compatible_interpreter_version",
          [](const std::string& v) { return IsCompatibleInterpreterVersion(v.c_str()); });
    m.def("require_compatible_interpreter", [](const std::string& v) {
        if (!RequireCompatibleInterpreter(v.c_str())) {
            throw py::error_already_set();
        }
    });
    m.def("initialize_with", &InitializeWith);
    m.def("log_entries_after_refused_arcs", &LogEntriesAfterRefusedArcs);
    py::class_<Uncopyable>(m, "Uncopyable")
        .def(py::init<>())
        .def("__copy__", &refuse_copy)
        .def("__deepcopy__", &refuse_deepcopy);
}
