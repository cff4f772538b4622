#pragma once

#include <pybind11/pybind11.h>

// Registers the nine module-level enumerations, members in their fixed order, each with its docstring.
void BindModuleEnums(pybind11::module_& m);
