#include "python/memory_guard.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "definitions/table_overflow.h"
#include "python/errors.h"

namespace py = pybind11;
namespace pyd = pybind11::detail;

namespace {

using Impl = py::handle (*)(pyd::function_call&);

struct Guarded {
    pyd::function_record* record = nullptr;
    Impl impl = nullptr;
    std::string context;
};

// The guarded calls by their record, looked up at every call: open addressing over a power of two of
// slots, at most half of them used, so that a lookup costs a multiplication and a probe or two. Made
// while the module loads and only read afterwards; never freed, as a call may still run while the
// interpreter finalizes.
struct GuardedTable {
    std::vector<Guarded> slots;
    size_t mask = 0;

    size_t SlotOf(const pyd::function_record* record) const {
        return static_cast<size_t>((reinterpret_cast<uint64_t>(record) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    const Guarded& Find(const pyd::function_record* record) const {
        size_t i = SlotOf(record);
        while (slots[i].record != record) i = (i + 1) & mask;
        return slots[i];
    }
};

GuardedTable& GuardedCalls() {
    static auto* calls = new GuardedTable();
    return *calls;
}

// The records found, collected before any of them is redirected to the table.
std::vector<Guarded>& FoundCalls() {
    static auto* found = new std::vector<Guarded>();
    return *found;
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
    const Guarded& guarded = GuardedCalls().Find(&call.func);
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
        // The interpreter's own MemoryError, from wherever in the call it came.
        if (!e.matches(PyExc_MemoryError)) throw;
        RaiseMemoryExhausted(guarded.context);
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
        if (rec->impl != &GuardedCall) FoundCalls().push_back(Guarded{rec, rec->impl, context});
    }
}

// Every record found goes into the table once, then each is redirected to the guard.
void RedirectFoundCalls() {
    std::vector<Guarded>& found = FoundCalls();
    GuardedTable& table = GuardedCalls();
    size_t size = 16;
    while (size < 2 * found.size()) size *= 2;
    table.slots.assign(size, Guarded{});
    table.mask = size - 1;
    for (Guarded& call : found) {
        size_t i = table.SlotOf(call.record);
        while (table.slots[i].record != nullptr && table.slots[i].record != call.record) i = (i + 1) & table.mask;
        if (table.slots[i].record == nullptr) table.slots[i] = std::move(call);
    }
    for (const Guarded& call : table.slots) {
        if (call.record != nullptr) call.record->impl = &GuardedCall;
    }
    found.clear();
    found.shrink_to_fit();
}

bool IsBoundClass(py::handle h) {
    return PyType_Check(h.ptr()) && pyd::get_type_info(reinterpret_cast<PyTypeObject*>(h.ptr())) != nullptr;
}

void GuardClass(py::handle cls, const py::handle property) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // A class reached twice (nested in another, say) is guarded once.
    if (ConstructorContexts().contains(type)) return;
    const std::string owner = py::str(cls.attr("__qualname__"));
    ConstructorContexts().emplace(type, ContextOf(owner, "__init__"));
    if (type->tp_alloc == PyType_GenericAlloc) type->tp_alloc = &AllocateInstance;
    if (type->tp_new == pyd::pybind11_object_new) type->tp_new = &NewInstance;
    PyType_Modified(type);
    const py::object members = cls.attr("__dict__").attr("items")();
    for (py::handle item : members) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const py::object value = pair[1];
        const std::string context = ContextOf(owner, py::str(pair[0]).cast<std::string>());
        if (IsBoundClass(value)) {
            GuardClass(value, property);  // an enumeration of its own
        } else if (py::isinstance(value, property)) {
            for (const char* accessor : {"fget", "fset"}) GuardFunction(value.attr(accessor), context);
        } else if (py::isinstance<py::staticmethod>(value)) {
            GuardFunction(value.attr("__func__"), context);
        } else {
            GuardFunction(value, context);
        }
    }
}

void GuardModule(const py::module_& m, const py::handle property) {
    const std::string name = py::str(m.attr("__name__"));
    const py::dict members = m.attr("__dict__");
    for (const auto& [key, value] : members) {
        if (IsBoundClass(value)) {
            GuardClass(value, property);
        } else if (py::isinstance<py::module_>(value)) {
            // Its own submodules only, not modules it imported.
            const std::string inner = py::str(value.attr("__name__"));
            if (inner.rfind(name + ".", 0) == 0) GuardModule(py::reinterpret_borrow<py::module_>(value), property);
        } else {
            GuardFunction(value, name + "." + Pascal(py::str(key).cast<std::string>()));
        }
    }
}

}  // namespace

void GuardMemoryOfEveryCall(py::module_& m) {
    const py::object property = py::module_::import("builtins").attr("property");
    GuardModule(m, property);
    RedirectFoundCalls();
}
