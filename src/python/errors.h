#pragma once

// How the binding reports failures. Wrapper-core operations throw `tolva_exception`; the translator
// registered by the module body turns it into the Python exception `TOLVAException`, storing the code in
// the class attribute `error_code`. Memory exhaustion (std::bad_alloc) and a node table too large to
// build (QUV_tableOverflow) become `TOLVAException` with code -42 (memory that ran out where no
// operation caught it says so, with the process's memory, never the bare exception, and the module's
// calls name themselves through memory_guard.h); every other
// native exception keeps
// pybind11's standard translation (std::overflow_error -> OverflowError, std::invalid_argument ->
// ValueError, std::runtime_error -> RuntimeError, ...).

#include <pybind11/pybind11.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

class QUV_logger;

// The native exception record of the binding: a runtime error carrying a status code.
class tolva_exception : public std::runtime_error {
  public:
    tolva_exception(const std::string& text, int code) : std::runtime_error(text), text_(text), code_(code) {}

    int code() const noexcept { return code_; }
    // The whole text, also past a zero byte that what() would stop at.
    const std::string& text() const noexcept { return text_; }

  private:
    std::string text_;
    int code_;
};

// Status error: "TOLVA Error <code> in function <context>", then ". <message>" when a message is given
// and not empty.
std::string FormatStatusError(int code, std::string_view context, std::string_view message = {});

// Throws the status error built by FormatStatusError.
[[noreturn]] void RaiseError(int code, std::string_view context, std::string_view message = {});

// Throws the status error whose message is every entry of the log from `firstEntry` on, each after a
// newline, oldest first. With no such entry the text ends after the context. Only the operations
// whose errors have always listed the log (reading and writing files and texts, updating beliefs,
// adding a temporal arc or a cost arc) raise so: their texts keep the blank of ". " before the first
// newline, as callers parsing them expect.
[[noreturn]] void RaiseStatusWithLog(int code, std::string_view context, const QUV_logger& log,
                                     int firstEntry = 0);

// The log's messages from entry `firstEntry` on, each after a newline, as the status error joins them.
std::string LogMessagesFrom(const QUV_logger& log, int firstEntry);

// The same messages as the reason of a refusal: one per line, the first right after ". ", so that a
// printed error carries no blank at the end of its first line.
std::string LogReasonsFrom(const QUV_logger& log, int firstEntry);

// Throws the status error whose message is LogReasonsFrom(log, firstEntry): every other operation
// that tells the engine's reasons.
[[noreturn]] void RaiseStatusWithReasons(int code, std::string_view context, const QUV_logger& log,
                                         int firstEntry = 0);

// The start of a call in a network's log, which is cleared there (see RaiseOnLoggedStatus). A failure
// raises with the messages the call logged.
class LogMark {
  public:
    explicit LogMark(QUV_logger& log);

    // A non-zero status raises the status error with the entries logged since the mark as its reasons.
    void RaiseOnStatus(int status, std::string_view context) const {
        if (status != 0) RaiseStatusWithReasons(status, context, log_, first_);
    }
    // The messages logged since the mark, one per line, as LogReasonsFrom joins them.
    std::string Messages() const;

  private:
    const QUV_logger& log_;
    int first_;
};

// The reason of a -42 for memory that ran out: "Memory ran out while " and `doing` (such as "node 'X'
// was added"), or "Memory ran out" alone for an empty `doing`, then ": " and what the process holds and
// can obtain beside it.
std::string MemoryExhaustedReason(std::string_view doing);

// Throws -42 in function `context` with MemoryExhaustedReason(doing): the operation that ran out of
// memory, named where the engine threw it rather than returning a status.
[[noreturn]] void RaiseMemoryExhausted(std::string_view context, std::string_view doing = {});

// Names the call in which memory ran out, for the translator to tell when the exception reaches it
// (it says "TOLVA Error -42 in function <context>. Memory ran out" and the process's memory), unless an
// operation inside the call named itself already. Allocates nothing.
void NoteMemoryExhaustedIn(std::string_view context) noexcept;

// Throws a check error: the text as given, with its code.
[[noreturn]] void RaiseCheck(int code, std::string text);

// Throws the error for an engine object that is absent (code -1).
[[noreturn]] void RaiseNullObject();

// `__copy__` and `__deepcopy__` of the classes whose objects cannot be copied (code -1).
[[noreturn]] void refuse_copy(pybind11::handle self);
[[noreturn]] void refuse_deepcopy(pybind11::handle self, pybind11::handle memo);

// Creates the process-wide `TOLVAException` class on first use, stores it as the module attribute and
// registers translate_tolva_exception ahead of pybind11's default translation.
void RegisterTolvaException(pybind11::module_& m);

// The translator: handles tolva_exception, std::bad_alloc and QUV_tableOverflow, passes everything else
// on.
void translate_tolva_exception(std::exception_ptr p);
