#pragma once

// Memory that runs out anywhere in a bound call, the engine's work or the making of what it returns,
// is refused as -42 in function <Class>.<Method>. The engine's operations catch what they can and say
// what they were building; what escapes them, and what runs out after them, while their result is made
// into Python objects (a list, a record, the object of a class), would otherwise reach Python as a
// nameless -42, a MemoryError, a TypeError ("Unable to convert function return value to a Python
// type") or, where pybind11 makes an instance of a class whose memory the interpreter could not give,
// a crash.

#include <pybind11/pybind11.h>

// Wraps every function bound in the module and its submodules (methods, constructors, properties,
// static methods) and every class's allocation of its instances, so that each refuses as above. Runs
// once, after everything is bound; the contexts are made then, since a call that ran out of memory
// could not make them.
void GuardMemoryOfEveryCall(pybind11::module_& m);
