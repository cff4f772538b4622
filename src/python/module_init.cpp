#include "python/module_init.h"

#include <cstring>
#include <exception>

namespace py = pybind11;

bool IsCompatibleInterpreterVersion(const char* version) {
    if (version == nullptr) {
        return false;
    }
    const size_t length = std::strlen(kTargetPythonVersion);
    if (std::strncmp(version, kTargetPythonVersion, length) != 0) {
        return false;
    }
    // strncmp matched every character, so version[length] exists (it may be the terminator).
    const char next = version[length];
    return !(next >= '0' && next <= '9');
}

bool RequireCompatibleInterpreter(const char* version) {
    if (IsCompatibleInterpreterVersion(version)) {
        return true;
    }
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                 "incompatible: %s.",
                 kTargetPythonVersion, version != nullptr ? version : "");
    return false;
}

PyObject* InitializeModule(const char* version, const char* name, PyModuleDef* def, ModuleBodyFunction body) {
    if (!RequireCompatibleInterpreter(version)) {
        return nullptr;
    }
    try {
        py::detail::ensure_internals();
        // create_extension_module hands back a borrowed wrapper of the new module: `created` owns the
        // creation reference, so the module dies with these two objects unless it is released to Python.
        py::module_ m = py::module_::create_extension_module(name, nullptr, def);
        py::object created = py::reinterpret_steal<py::object>(m.ptr());
        body(m);
        return created.release().ptr();
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        py::set_error(PyExc_ImportError, e.what());
    }
    return nullptr;
}
