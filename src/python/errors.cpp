#include "python/errors.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "core/logger.h"
#include "core/memory_capacity.h"
#include "definitions/table_overflow.h"

namespace py = pybind11;

namespace {

// The class object lives until the process ends: the translator may run after the module object is
// gone (for instance from another extension that shares pybind11's translator list), so it is never
// released.
PyObject* g_tolvaExceptionClass = nullptr;

constexpr int kMemoryExhaustedCode = -42;

// Sets `error_code` and raises; if storing the code fails, that Python error is what the caller sees.
// Texts may carry engine messages in any encoding: bytes that are not UTF-8 become U+FFFD rather than
// replacing the exception by a decoding error.
void RaiseTolvaException(int code, std::string_view text) {
    py::int_ value(code);
    if (PyObject_SetAttrString(g_tolvaExceptionClass, "error_code", value.ptr()) != 0) {
        return;
    }
    PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (message == nullptr) {
        return;
    }
    // The class attribute alone would show a caught exception the code of whichever error came last,
    // so each instance carries its own code as well.
    PyObject* instance = PyObject_CallOneArg(g_tolvaExceptionClass, message);
    Py_DECREF(message);
    if (instance == nullptr) {
        return;
    }
    if (PyObject_SetAttrString(instance, "error_code", value.ptr()) != 0) {
        Py_DECREF(instance);
        return;
    }
    PyErr_SetObject(g_tolvaExceptionClass, instance);
    Py_DECREF(instance);
}

}  // namespace

std::string FormatStatusError(int code, std::string_view context, std::string_view message) {
    std::string text = "TOLVA Error ";
    text += std::to_string(code);
    text += " in function ";
    text += context;
    if (!message.empty()) {
        text += ". ";
        text += message;
    }
    return text;
}

void RaiseError(int code, std::string_view context, std::string_view message) {
    throw tolva_exception(FormatStatusError(code, context, message), code);
}

std::string MemoryExhaustedReason(std::string_view doing) {
    std::string text = "Memory ran out";
    if (!doing.empty()) {
        text += " while ";
        text += doing;
    }
    return text + ": " + QUV_describeMemoryUse();
}

namespace {

// What RaiseMemoryExhausted could not make into a message for want of memory, for the translator to
// say: "in function <context>. Memory ran out while <doing>", made without allocating.
thread_local char t_exhaustedIn[192];

}  // namespace

void RaiseMemoryExhausted(std::string_view context, std::string_view doing) {
    try {
        RaiseError(kMemoryExhaustedCode, context, MemoryExhaustedReason(doing));
    } catch (const std::bad_alloc&) {
        std::snprintf(t_exhaustedIn, sizeof t_exhaustedIn, "in function %.*s. Memory ran out%s%.*s",
                      static_cast<int>(context.size()), context.data(), doing.empty() ? "" : " while ",
                      static_cast<int>(doing.size()), doing.data());
        throw;
    }
}

void NoteMemoryExhaustedIn(std::string_view context) noexcept {
    if (t_exhaustedIn[0] != '\0') return;
    std::snprintf(t_exhaustedIn, sizeof t_exhaustedIn, "in function %.*s. Memory ran out",
                  static_cast<int>(context.size()), context.data());
}

std::string LogMessagesFrom(const QUV_logger& log, int firstEntry) {
    std::string message;
    const int count = log.GetNumberOfEntries();
    for (int i = std::max(firstEntry, 0); i < count; ++i) {
        message += '\n';
        message += log.GetMessage(i);
    }
    return message;
}

void RaiseStatusWithLog(int code, std::string_view context, const QUV_logger& log, int firstEntry) {
    RaiseError(code, context, LogMessagesFrom(log, firstEntry));
}

std::string LogReasonsFrom(const QUV_logger& log, int firstEntry) {
    std::string reasons = LogMessagesFrom(log, firstEntry);
    if (!reasons.empty()) reasons.erase(0, 1);
    return reasons;
}

void RaiseStatusWithReasons(int code, std::string_view context, const QUV_logger& log, int firstEntry) {
    RaiseError(code, context, LogReasonsFrom(log, firstEntry));
}

LogMark::LogMark(QUV_logger& log) : log_(log), first_((log.Clear(), log.GetNumberOfEntries())) {}

std::string LogMark::Messages() const {
    return LogReasonsFrom(log_, first_);
}

void RaiseCheck(int code, std::string text) {
    throw tolva_exception(text, code);
}

void RaiseNullObject() {
    throw tolva_exception("TOLVA Error Occured. Passed object is NULL", -1);
}

void refuse_copy(py::handle) {
    throw tolva_exception("Copying this object is not allowed", -1);
}

void refuse_deepcopy(py::handle, py::handle) {
    throw tolva_exception("Copying this object is not allowed", -1);
}

namespace {

constexpr const char* kTolvaExceptionDoc = R"doc(Raised when the engine or the binding refuses a call

The text names the status code and the operation, then the reason: "TOLVA Error -11 in function
Network.AddArc. Arc from 'c' to 'a': it would close the cycle a -> b -> c -> a", each further
message of the engine on a line of its own. Reading and writing files and texts, update_beliefs,
add_temporal_arc and add_cost_arc list every message on a line of its own, after "... in function
Network.ReadFile. ". A check of an argument raises a text of its own ("TOLVA Error Occured. Invalid
node handle: 7"). The refused call changes nothing, unless its docstring says otherwise.

Attributes:
    error_code (int): the status code of the last error raised, set on the class before each raise
        (so read it at once): negative for the engine's codes (-2 out of range, -3 no such item, -4
        invalid value, -11 a cycle, -42 out of memory, -43 impossible evidence, -103 a file that
        cannot be read or written, ...), 1 for some of the binding's own checks.

Example:
    try:
        net.add_arc("WetGrass", "Rain")
    except TOLVAException as error:
        print(error.error_code, error))doc";

}  // namespace

void RegisterTolvaException(py::module_& m) {
    if (g_tolvaExceptionClass == nullptr) {
        g_tolvaExceptionClass =
            PyErr_NewExceptionWithDoc("zuvozod.TOLVAException", kTolvaExceptionDoc, PyExc_Exception, nullptr);
        if (g_tolvaExceptionClass == nullptr) {
            throw py::error_already_set();
        }
    }
    m.attr("TOLVAException") = py::handle(g_tolvaExceptionClass);
    py::register_exception_translator(&translate_tolva_exception);
}

void translate_tolva_exception(std::exception_ptr p) {
    if (!p) {
        return;
    }
    try {
        std::rethrow_exception(p);
    } catch (const tolva_exception& e) {
        RaiseTolvaException(e.code(), e.text());
    } catch (const std::bad_alloc&) {
        // No operation on the way named itself: the reason stands alone, without the exception's name,
        // made without allocating (there may be nothing left to allocate).
        char figures[256];
        char text[512];
        const size_t told = QUV_describeMemoryUseInto(figures, sizeof figures);
        const char* where = t_exhaustedIn[0] != '\0' ? t_exhaustedIn : nullptr;
        const int n = where ? std::snprintf(text, sizeof text, "TOLVA Error -42 %s%s%s", where, told > 0 ? ": " : "", figures)
                            : std::snprintf(text, sizeof text, "TOLVA Error -42. Memory ran out%s%s", told > 0 ? ": " : "",
                                            figures);
        t_exhaustedIn[0] = '\0';
        RaiseTolvaException(kMemoryExhaustedCode,
                            std::string_view(text, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1)));
    } catch (const QUV_tableOverflow& e) {
        // A node's table too large to build is the same failure as one too large to allocate; its
        // text names the node and the entry count. A bare overflow error keeps the default translation.
        RaiseTolvaException(kMemoryExhaustedCode, e.what());
    }
}
