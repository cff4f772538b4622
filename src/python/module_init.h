#pragma once

// The start-up sequence of the module's entry point, kept apart from the entry point so that it can be
// exercised with made-up interpreter versions and failing module bodies.

#include <pybind11/pybind11.h>

// The interpreter version this module is built for.
inline constexpr const char* kTargetPythonVersion = "3.13";

// True when the version string begins with "3.13" and the next character is not a decimal digit
// ("3.13.2 ..." and "3.13" pass; "3.130", "3.12.1" and "3.14.0" do not). A null string never passes.
bool IsCompatibleInterpreterVersion(const char* version);

// Returns true for a compatible version; otherwise sets ImportError "Python version mismatch: ..." naming
// both versions and returns false.
bool RequireCompatibleInterpreter(const char* version);

using ModuleBodyFunction = void (*)(pybind11::module_&);

// Checks the version, creates the module `name` (single-phase, `def` must outlive the module) and runs
// `body` on it. Returns a new reference to the module, or nullptr with ImportError set: a Python error
// raised by the body becomes "initialization failed" chained to it; a native exception becomes an
// ImportError carrying its message. The module is dropped on failure.
PyObject* InitializeModule(const char* version, const char* name, PyModuleDef* def, ModuleBodyFunction body);
