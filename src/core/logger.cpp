/*
 * Turns each (code, message) pair into either an entry in two parallel arrays or one call on a
 * redirect. Log, LogFormat and LogV settle the final text and end in Deliver, which makes that
 * choice. A redirect passes the pair to another logger's Log, or formats it with a small
 * printf-like interpreter and writes it to a stream. Lifetimes are tracked through small shared
 * cells holding an object's address: the object owns its cell, others hold weak pointers to it,
 * and these expire when the object dies. Replacing a redirect builds the new one before dropping
 * the old.
 */
#include "core/logger.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kDefaultFormat = "%d: %s\n";
constexpr const char* kNoErrors = "NO ERRORS SO FAR";

// Sets a flag for the duration of a scope, also when the scope is left by an exception.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Clears the flag rather than restoring its earlier value, so a scope may only be opened while
    // the flag is false; Deliver ensures this by choosing no redirect when forwarding_ is set.
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// One conversion of a redirect format: flags, width and precision as parsed.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    // -1 means no precision was written, which differs from 0: "%.d" and "%.0d" both give 0, and
    // code 0 then prints no digits.
    int precision = -1;
    char kind = 0;
};

// Parses a conversion starting after '%'; returns the position after it, or null when it is not one
// of ours. Width and precision are capped so a hostile format cannot ask for huge padding.
const char* ParseConversion(const char* p, Conversion& c) {
    constexpr int kMaxField = 4096;
    for (;; ++p) {
        if (*p == '-') c.left = true;
        else if (*p == '0') c.zero = true;
        else if (*p == '+') c.plus = true;
        else if (*p == ' ') c.space = true;
        else break;
    }
    while (*p >= '0' && *p <= '9') {
        c.width = c.width * 10 + (*p++ - '0');
        // Checking after each digit also keeps the int from overflowing: the value is at most 4096
        // before the next digit, so it never passes 40969.
        if (c.width > kMaxField) return nullptr;
    }
    if (*p == '.') {
        ++p;
        c.precision = 0;
        while (*p >= '0' && *p <= '9') {
            c.precision = c.precision * 10 + (*p++ - '0');
            if (c.precision > kMaxField) return nullptr;
        }
    }
    if (*p != 'd' && *p != 'i' && *p != 's') return nullptr;
    c.kind = *p;
    return p + 1;
}

// Widens body to c.width bytes; a longer body is never cut. With "%06d" and -42, fill is 3 and the
// result is "-00042". The '-' flag wins over '0', and a precision turns zero filling off, as in
// printf.
void Pad(std::string& out, const std::string& body, const Conversion& c, bool numeric) {
    int fill = c.width - static_cast<int>(body.size());
    if (fill <= 0) {
        out += body;
    } else if (c.left) {
        out += body;
        out.append(static_cast<size_t>(fill), ' ');
    } else if (numeric && c.zero && c.precision < 0) {
        // Zeros go between the sign and the digits.
        size_t sign = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
        out.append(body, 0, sign);
        out.append(static_cast<size_t>(fill), '0');
        out.append(body, sign, std::string::npos);
    } else {
        out.append(static_cast<size_t>(fill), ' ');
        out += body;
    }
}

void AppendCode(std::string& out, int code, const Conversion& c) {
    // Widened first because negating the smallest int would overflow an int.
    long long value = code;
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (c.precision >= 0 && static_cast<int>(digits.size()) < c.precision)
        digits.insert(0, static_cast<size_t>(c.precision) - digits.size(), '0');
    if (c.precision == 0 && value == 0) digits.clear();
    // The sign is added after the precision zeros, so it does not count as a digit: "%+.3d" with 7
    // gives "+007". '+' wins over ' '.
    std::string body = value < 0 ? "-" : c.plus ? "+" : c.space ? " " : "";
    Pad(out, body + digits, c, true);
}

void AppendMessage(std::string& out, const char* message, const Conversion& c) {
    std::string body = message != nullptr ? message : "(null)";
    if (c.precision >= 0 && static_cast<int>(body.size()) > c.precision) {
        body.resize(static_cast<size_t>(c.precision));
    }
    Pad(out, body, c, false);
}

}  // namespace

// ---- Redirects ------------------------------------------------------------------------------------------

QUV_loggerRedirect::QUV_loggerRedirect() : self_(std::make_shared<QUV_loggerRedirect*>(this)) {}

// A copy is a different object: it gets its own watch.
QUV_loggerRedirect::QUV_loggerRedirect(const QUV_loggerRedirect&)
    : self_(std::make_shared<QUV_loggerRedirect*>(this)) {}

QUV_loggerLoggerRedirect::QUV_loggerLoggerRedirect(QUV_logger& target) : target_(target.Watch()) {}

// An expired target makes this do nothing. Deliver asks IsConnected first, so an entry logged
// through a logger is kept there instead of being lost here.
void QUV_loggerLoggerRedirect::Log(int code, const char* message) {
    if (auto target = target_.lock()) (*target)->Log(code, message, nullptr);
}

// The copy watches the same target but gets a cell of its own from the base copy constructor, so
// whoever borrows one of the two is not misled by the other's end.
std::unique_ptr<QUV_loggerRedirect> QUV_loggerLoggerRedirect::Clone() const {
    return std::make_unique<QUV_loggerLoggerRedirect>(*this);
}

// hasFormat_ keeps a null format apart from an empty one: null selects the default pattern, while
// "" prints nothing.
QUV_loggerFileRedirect::QUV_loggerFileRedirect(std::FILE* stream, const char* format, bool ownsStream)
    : format_(format != nullptr ? format : ""), hasFormat_(format != nullptr), ownsStream_(ownsStream) {
    if (ownsStream)
        stream_ = std::shared_ptr<std::FILE>(stream, [](std::FILE* f) {
            // A shared_ptr built from a null pointer and a deleter still runs the deleter, hence
            // the test.
            if (f != nullptr) std::fclose(f);
        });
    else
        stream_ = std::shared_ptr<std::FILE>(stream, [](std::FILE*) {});
}

void QUV_loggerFileRedirect::Log(int code, const char* message) {
    if (!stream_) return;
    std::string line = FormatEntry(hasFormat_ ? format_.c_str() : nullptr, code, message);
    std::fwrite(line.data(), 1, line.size(), stream_.get());
    // Each entry reaches the file as it is logged: a process that ends without unwinding (os._exit, a
    // signal) loses none, and a reader of the file sees every entry of the calls made so far.
    std::fflush(stream_.get());
}

// The copy shares stream_, so both write to the same stream and the deleter runs when the last
// holder goes.
std::unique_ptr<QUV_loggerRedirect> QUV_loggerFileRedirect::Clone() const {
    return std::make_unique<QUV_loggerFileRedirect>(*this);
}

// Walks the pattern once and uses up the code, then the message, in that order. "[%4d] %.3s" with
// -42 and "ABCDE" gives "[ -42] ABC". With "%s %d" the "%s" comes too early and is printed as
// written, yet next stays 0, so "%d" still receives the code.
std::string QUV_loggerFileRedirect::FormatEntry(const char* format, int code, const char* message) {
    if (format == nullptr) format = kDefaultFormat;
    std::string out;
    int next = 0;  // 0: the code comes next, 1: the message, 2: nothing is left
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // Handled before parsing so that "%%" takes neither argument. A lone '%' at the end passes
        // this test, fails to parse at the terminator and is printed.
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        Conversion c;
        const char* after = ParseConversion(p + 1, c);
        bool numeric = c.kind == 'd' || c.kind == 'i';
        if (after == nullptr || (next == 0 && !numeric) || (next == 1 && c.kind != 's') || next == 2) {
            out += *p++;  // not ours: print the '%' as written and go on with the rest
            continue;
        }
        if (next == 0)
            AppendCode(out, code, c);
        else
            AppendMessage(out, message, c);
        ++next;
        p = after;
    }
    return out;
}

// ---- QUV_logger -----------------------------------------------------------------------------------------

QUV_logger::QUV_logger(const QUV_logger& other)
    : codes_(other.codes_),
      messages_(other.messages_),
      owned_(other.owned_ ? other.owned_->Clone() : nullptr),
      borrowed_(other.borrowed_),
      hasBorrowed_(other.hasBorrowed_) {}

// self_, forwarding_ and logged_ are not assigned: redirects aimed at this logger go on watching
// it, and its logged count remains its own.
QUV_logger& QUV_logger::operator=(const QUV_logger& other) {
    if (this == &other) return *this;
    // Clone first: if cloning fails this logger is left as it was.
    std::unique_ptr<QUV_loggerRedirect> clone = other.owned_ ? other.owned_->Clone() : nullptr;
    // Both lists are copied before any member changes, so running out of memory here also leaves
    // the logger as it was.
    QUV_intArray codes(other.codes_);
    QUV_stringArray messages(other.messages_);
    codes_ = std::move(codes);
    messages_ = std::move(messages);
    owned_ = std::move(clone);
    borrowed_ = other.borrowed_;
    hasBorrowed_ = other.hasBorrowed_;
    return *this;
}

void QUV_logger::CopyRedirectFrom(const QUV_logger& other) {
    if (this == &other) return;
    owned_ = other.owned_ ? other.owned_->Clone() : nullptr;
    borrowed_ = other.borrowed_;
    hasBorrowed_ = other.hasBorrowed_;
}

// The cell is made once and then reused. It is never copied to another logger, since watchers of
// the source would otherwise outlive it through the copy's share.
std::weak_ptr<QUV_logger*> QUV_logger::Watch() {
    if (!self_) self_ = std::make_shared<QUV_logger*>(this);
    return self_;
}

const char* QUV_logger::GetStandardText(int code) {
    switch (code) {
        case -1: return "GENERAL ERROR";
        case -2: return "OUT OF RANGE";
        case -3: return "NO ITEM";
        case -4: return "INVALID VALUE";
        case -5: return "NO USEFUL SAMPLES";
        case -19: return "WRONG NUM STATES";
        case -30: return "ILLEGAL IDENTIFIER";
        case -32: return "DUPLICATED IDENTIFIER";
        case -42: return "OUT OF MEMORY";
        case -51: return "WRONG NODE TYPE";
        case -100: return "FILE READ ERROR";
        case -101: return "FILE WRITE ERROR";
        case -102: return "END OF FILE";
        case -103: return "FILE I/O FAILED";
        case -111: return "NO MORE TOKENS";
        case -126: return "LEXICAL ERROR";
        case -127: return "SYNTAX ERROR";
        case -128: return "UNEXPECTED EOF";
        default: return "UNKNOWN ERROR CODE";
    }
}

// An owned redirect comes first. For a borrowed one that was destroyed the weak pointer no longer
// locks, so the result is null and Deliver keeps the entry.
QUV_loggerRedirect* QUV_logger::GetRedirect() const {
    if (owned_) return owned_.get();
    if (!hasBorrowed_) return nullptr;
    auto watched = borrowed_.lock();
    return watched ? *watched : nullptr;
}

int QUV_logger::Deliver(int code, const char* text) {
    // Counted before the destination is chosen, so forwarded entries count too. An entry that
    // comes back around a loop is counted again.
    ++logged_;
    // This ends loops. If A forwards to B and B to A, the second arrival at A finds forwarding_
    // set, so A stores the entry once and B stores nothing.
    QUV_loggerRedirect* redirect = forwarding_ ? nullptr : GetRedirect();
    if (redirect != nullptr && redirect->IsConnected()) {
        FlagScope scope(forwarding_);
        redirect->Log(code, text);
        return code;
    }
    // Codes and messages share an index, so the two arrays must grow and be emptied together.
    codes_.Add(code);
    messages_.Add(text);
    return code;
}

// The prefix also goes before a standard text: code -3 with a null message and prefix "Arc: "
// gives "Arc: NO ITEM".
int QUV_logger::Log(int code, const char* message, const char* prefix) {
    if (code == 0) return 0;
    if (message == nullptr) message = GetStandardText(code);
    if (prefix == nullptr) return Deliver(code, message);
    std::string text(prefix);
    text += message;
    return Deliver(code, text.c_str());
}

int QUV_logger::LogFormat(int code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = LogV(code, format, arguments);
    va_end(arguments);
    return result;
}

int QUV_logger::LogV(int code, const char* format, va_list arguments) {
    if (code == 0) return 0;
    if (format == nullptr) return Log(code, nullptr, nullptr);
    char buffer[2048];
    va_list again;
    // The first vsnprintf uses up arguments, so a second pass needs its own copy. Each way out
    // after this point must end that copy.
    va_copy(again, arguments);
    int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    // A negative length means the text could not be formatted, so the code is still reported, with
    // its standard text.
    if (length < 0) {
        va_end(again);
        return Deliver(code, GetStandardText(code));
    }
    // The length leaves out the terminator, so 2047 characters fit in the buffer and 2048 do not.
    if (static_cast<size_t>(length) < sizeof(buffer)) {
        va_end(again);
        return Deliver(code, buffer);
    }
    // Too long for the stack buffer: format again into a buffer of the exact size.
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return Deliver(code, text.c_str());
}

void QUV_logger::Clear() {
    codes_.Flush();
    messages_.Clear();
}

int QUV_logger::GetCode(int index) const {
    return index >= 0 && index < codes_.GetSize() ? codes_[index] : 0;
}

const char* QUV_logger::GetMessage(int index) const {
    const char* message = messages_.At(index);
    return message != nullptr ? message : "";
}

// With no entries the index is -1, which GetCode answers with 0.
int QUV_logger::GetLastCode() const { return GetCode(codes_.GetSize() - 1); }

// Looks only at entries kept here; those handed to a redirect do not change the answer.
const char* QUV_logger::GetLastMessage() const {
    return codes_.GetSize() == 0 ? kNoErrors : GetMessage(codes_.GetSize() - 1);
}

// Destroying the owned redirect can close its file, so callers finish whatever may fail before
// calling this.
void QUV_logger::DropRedirect() {
    owned_.reset();
    borrowed_.reset();
    hasBorrowed_ = false;
}

void QUV_logger::SetRedirectLogger(QUV_logger& other) {
    if (&other == this) return;
    auto redirect = std::make_unique<QUV_loggerLoggerRedirect>(other);
    DropRedirect();
    owned_ = std::move(redirect);
}

int QUV_logger::SetRedirectFile(const char* path, const char* format) {
    if (path == nullptr) {
        DropRedirect();
        return 0;
    }
    std::FILE* stream = std::fopen(path, "a");
    // Returned before DropRedirect, so the earlier redirect stays in use.
    if (stream == nullptr) return -103;
    auto redirect = std::make_unique<QUV_loggerFileRedirect>(stream, format, true);
    DropRedirect();
    owned_ = std::move(redirect);
    return 0;
}

QUV_loggerFileRedirect* QUV_logger::SetRedirectStream(std::FILE* stream, const char* format,
                                                      bool ownsStream) {
    if (stream == nullptr) {
        DropRedirect();
        return nullptr;
    }
    auto redirect = std::make_unique<QUV_loggerFileRedirect>(stream, format, ownsStream);
    // Taken before the move empties redirect. The pointer is valid until this logger's redirect is
    // replaced or removed, or the logger is destroyed.
    QUV_loggerFileRedirect* installed = redirect.get();
    DropRedirect();
    owned_ = std::move(redirect);
    return installed;
}

// Only a weak pointer to the redirect's cell is stored, so the caller keeps ownership and may
// destroy the redirect while it is installed.
void QUV_logger::SetRedirect(QUV_loggerRedirect* redirect) {
    DropRedirect();
    if (redirect == nullptr) return;
    borrowed_ = redirect->Watch();
    hasBorrowed_ = true;
}

void QUV_forwardLogEntries(const QUV_logger& from, int first, QUV_logger& to, int end) {
    // With 5 entries, first 3 and end -1, entries 3 and 4 are passed on; an end of 9 is cut to 5.
    // The bound is fixed before the loop, so entries added meanwhile are not visited.
    const int last = end < 0 ? from.GetNumberOfEntries() : std::min(end, from.GetNumberOfEntries());
    for (int e = std::max(first, 0); e < last; ++e) {
        to.Log(from.GetCode(e), from.GetMessage(e));
    }
}

QUV_logger& QUV_errorH() {
    static QUV_logger logger;
    static bool warned = false;
    if (!warned) {
        // The notice is logged on the first call only, so it precedes whatever callers log through
        // the returned reference.
        warned = true;
        logger.Log(-1, "QUV_errorH is obsolete, use QUV_network::Logger instead");
    }
    return logger;
}
