#pragma once

// The module body registers everything in a fixed order: all classes are created first, then their
// constructors, then their members, so that every class name is known before a signature mentions it.
// Each class family's translation unit supplies the steps for its classes as overloads selected by the
// tag Of<W>; module.cpp calls them in the order the module defines.

#include <pybind11/pybind11.h>

template <class W>
struct Of {};

// The Python class already created for the wrapper W, so that later steps can add to it.
template <class W>
pybind11::class_<W> BoundClass() {
    return pybind11::reinterpret_borrow<pybind11::class_<W>>(pybind11::type::of<W>());
}

// The docstring of an overload other than a method's last. pybind11 lists the signatures of all
// overloads, each followed by its own text; the method's whole text goes with its last overload, so
// that it reads once, after every signature.
inline constexpr const char* kDocBelow = "";

// Creates the Python class for W in `scope` (the module or its submodule) with its docstring (the
// family's ClassDoc, written beside the binding of its constructors).
template <class W>
void DeclareClass(pybind11::module_& scope, const char* name, const char* doc) {
    pybind11::class_<W>(scope, name, doc);
}

// `__copy__` and `__deepcopy__` of a class whose wrapper is a plain value: an independent copy of the
// whole wrapper. The memo of deepcopy is accepted and ignored.
template <class W>
void AddValueCopyProtocol(pybind11::class_<W>& cls) {
    cls.def("__copy__", [](const W& self) { return W(self); });
    cls.def("__deepcopy__", [](const W& self, pybind11::handle) { return W(self); }, pybind11::arg("memo"));
}
