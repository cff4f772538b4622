#include "python/memory_guard.h"

#include <cctype>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "definitions/table_overflow.h"
#include "python/errors.h"

namespace py = pybind11;
namespace pyd = pybind11::detail;

namespace {

using Impl = py::handle (*)(pyd::function_call&);

struct Guarded {
    Impl impl;
    std::string context;
};

// Made while the module loads and only read afterwards. Never freed: a call may still run while the
// interpreter finalizes.
std::unordered_map<const pyd::function_record*, Guarded>& GuardedCalls() {
    static auto* calls = new std::unordered_map<const pyd::function_record*, Guarded>();
    return *calls;
}

std::unordered_map<const PyTypeObject*, std::string>& ConstructorContexts() {
    static auto* contexts = new std::unordered_map<const PyTypeObject*, std::string>();
    return *contexts;
}

// "get_all_nodes" -> "GetAllNodes", as the contexts of the wrapper core are named.
std::string Pascal(std::string_view name) {
    std::string out;
    bool up = true;
    for (char c : name) {
        if (c == '_') {
            up = true;
            continue;
        }
        out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return out;
}

std::string ContextOf(const std::string& owner, std::string_view name) {
    if (name == "__init__") return owner + "." + owner.substr(owner.rfind('.') + 1);
    return owner + "." + Pascal(name);
}

bool MemoryErrorPending() { return PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_MemoryError); }

py::handle GuardedCall(pyd::function_call& call) {
    const Guarded& guarded = GuardedCalls().find(&call.func)->second;
    py::handle result;
    try {
        result = guarded.impl(call);
    } catch (const tolva_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Named without allocating: the translator tells it.
        NoteMemoryExhaustedIn(guarded.context);
        throw;
    } catch (const QUV_tableOverflow& e) {
        RaiseError(-42, guarded.context, e.what());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_MemoryError)) throw;
        RaiseMemoryExhausted(guarded.context, "its arguments or result were made");
    } catch (...) {
        // pybind11 reports a list it could not allocate as a runtime error, the interpreter's
        // MemoryError still pending.
        if (!MemoryErrorPending()) throw;
        PyErr_Clear();
        RaiseMemoryExhausted(guarded.context, "its result was made");
    }
    // A result that could not be converted, for want of memory: pybind11 would raise a TypeError.
    if (!result && MemoryErrorPending()) {
        PyErr_Clear();
        RaiseMemoryExhausted(guarded.context, "its result was made");
    }
    return result;
}

// pybind11 makes an instance with the type's allocation and uses it unchecked: an allocation the
// interpreter refuses is thrown instead, which the call's guard, or NewInstance, reports.
PyObject* AllocateInstance(PyTypeObject* type, Py_ssize_t items) {
    PyObject* self = PyType_GenericAlloc(type, items);
    if (self == nullptr) {
        PyErr_Clear();
        throw std::bad_alloc();
    }
    return self;
}

const std::string& ConstructorContext(PyTypeObject* type) {
    static const std::string module = "zuvozod";
    const auto& contexts = ConstructorContexts();
    // A class derived in Python is made as its nearest bound base.
    for (PyTypeObject* t = type; t != nullptr; t = t->tp_base) {
        if (const auto it = contexts.find(t); it != contexts.end()) return it->second;
    }
    return module;
}

// The instance of a class made by the interpreter (calling the class): nothing may be thrown into it.
PyObject* NewInstance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    try {
        return pyd::pybind11_object_new(type, args, kwargs);
    } catch (const std::bad_alloc&) {
        NoteMemoryExhaustedIn(ConstructorContext(type));
        translate_tolva_exception(std::current_exception());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

pyd::function_record* RecordOf(py::handle function) {
    const py::handle f = pyd::get_function(function);
    if (!f || !PyCFunction_Check(f.ptr())) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(f.ptr());
    if (self == nullptr) return nullptr;
#if PYBIND11_VERSION_MAJOR >= 3
    return pyd::function_record_ptr_from_PyObject(self);
#else
    if (!py::isinstance<py::capsule>(self)) return nullptr;
    auto capsule = py::reinterpret_borrow<py::capsule>(self);
    return pyd::is_function_record_capsule(capsule) ? capsule.get_pointer<pyd::function_record>() : nullptr;
#endif
}

void GuardFunction(py::handle function, const std::string& context) {
    for (pyd::function_record* rec = RecordOf(function); rec != nullptr; rec = rec->next) {
        if (rec->impl == &GuardedCall) continue;
        GuardedCalls().emplace(rec, Guarded{rec->impl, context});
        rec->impl = &GuardedCall;
    }
}

bool IsBoundClass(py::handle h) {
    return PyType_Check(h.ptr()) && pyd::get_type_info(reinterpret_cast<PyTypeObject*>(h.ptr())) != nullptr;
}

void GuardClass(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    const std::string owner = py::str(cls.attr("__qualname__"));
    ConstructorContexts().emplace(type, ContextOf(owner, "__init__"));
    if (type->tp_alloc == PyType_GenericAlloc) type->tp_alloc = &AllocateInstance;
    if (type->tp_new == pyd::pybind11_object_new) type->tp_new = &NewInstance;
    PyType_Modified(type);
    const py::object members = cls.attr("__dict__").attr("items")();
    for (py::handle item : members) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const std::string name = py::str(pair[0]);
        const py::object value = pair[1];
        const std::string context = ContextOf(owner, name);
        if (IsBoundClass(value)) {
            // A class nested in this one (an enumeration of its own).
            if (value.ptr() != cls.ptr()) GuardClass(value);
        } else if (py::isinstance(value, py::module_::import("builtins").attr("property"))) {
            for (const char* accessor : {"fget", "fset"}) GuardFunction(value.attr(accessor), context);
        } else if (py::isinstance<py::staticmethod>(value)) {
            GuardFunction(value.attr("__func__"), context);
        } else {
            GuardFunction(value, context);
        }
    }
}

void GuardModule(py::module_& m) {
    const py::dict members = m.attr("__dict__");
    for (const auto& [key, value] : members) {
        if (IsBoundClass(value)) {
            GuardClass(value);
        } else if (py::isinstance<py::module_>(value) && py::str(value.attr("__name__")).cast<std::string>().rfind(
                                                              py::str(m.attr("__name__")).cast<std::string>() + ".", 0) == 0) {
            auto sub = py::reinterpret_borrow<py::module_>(value);
            GuardModule(sub);
        } else {
            GuardFunction(value, py::str(m.attr("__name__")).cast<std::string>() + "." + Pascal(py::str(key).cast<std::string>()));
        }
    }
}

}  // namespace

void GuardMemoryOfEveryCall(py::module_& m) { GuardModule(m); }
