#pragma once

// Argument checks and conversions shared by every wrapper-core operation. Each check validates one
// argument against the engine object it names and either returns what it looked up or throws (see
// errors.h for how the exceptions reach Python). Checks run before the engine call that mutates, so a
// refused call changes nothing.

#include <string_view>

#include "python/errors.h"

// A non-zero engine status raises the status error with that code and context and no message.
inline void RaiseOnStatus(int status, std::string_view context) {
    if (status != 0) {
        RaiseError(status, context);
    }
}

// A non-zero engine status raises the status error with the engine's own explanation as its message.
inline void RaiseOnStatusWithText(int status, std::string_view context, std::string_view text) {
    if (status != 0) {
        RaiseError(status, context, text);
    }
}

// Raises unconditionally: argument errors found by the operation itself.
[[noreturn]] inline void RaiseStatus(int code, std::string_view context, std::string_view text) {
    RaiseError(code, context, text);
}
