#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/array.h"
#include "core/string_array.h"

class QUV_logger;

// A destination for log entries other than the logger's own list.
class QUV_loggerRedirect {
public:
    QUV_loggerRedirect();
    QUV_loggerRedirect(const QUV_loggerRedirect& other);
    QUV_loggerRedirect& operator=(const QUV_loggerRedirect&) = delete;
    virtual ~QUV_loggerRedirect() = default;

    // Delivers one entry.
    virtual void Log(int code, const char* message) = 0;
    // A new copy of this redirect, owned by the caller.
    virtual std::unique_ptr<QUV_loggerRedirect> Clone() const = 0;
    // False when the destination is gone; a logger then keeps its entries itself.
    virtual bool IsConnected() const { return true; }

    // Lets a logger that borrows this redirect notice its destruction.
    std::weak_ptr<QUV_loggerRedirect*> Watch() const { return self_; }

private:
    std::shared_ptr<QUV_loggerRedirect*> self_;
};

// Forwards entries to another logger. The target is watched, not owned: once it is destroyed the
// redirect reports itself disconnected instead of writing into freed memory.
class QUV_loggerLoggerRedirect : public QUV_loggerRedirect {
public:
    explicit QUV_loggerLoggerRedirect(QUV_logger& target);

    void Log(int code, const char* message) override;
    std::unique_ptr<QUV_loggerRedirect> Clone() const override;
    bool IsConnected() const override { return !target_.expired(); }

private:
    std::weak_ptr<QUV_logger*> target_;
};

// Prints entries to a C stream. The format is a printf-like pattern that receives the code and then
// the message; it is interpreted here, never handed to the C library, and understands only %d and %i
// (the code), %s (the message) and %%, each with the flags '-', '0', '+' and ' ', a width and a
// precision. A conversion that does not fit its argument, or any other one, is printed as written.
// A null format means "%d: %s\n". Each entry is flushed as it is printed. A stream the redirect owns
// is closed once, by the last of the redirect and its clones to go; a stream it does not own must
// outlive them.
class QUV_loggerFileRedirect : public QUV_loggerRedirect {
public:
    QUV_loggerFileRedirect(std::FILE* stream, const char* format, bool ownsStream);

    void Log(int code, const char* message) override;
    std::unique_ptr<QUV_loggerRedirect> Clone() const override;

    std::FILE* GetStream() const { return stream_.get(); }
    bool OwnsStream() const { return ownsStream_; }

    // The text the format gives for one entry.
    static std::string FormatEntry(const char* format, int code, const char* message);

private:
    std::shared_ptr<std::FILE> stream_;
    std::string format_;
    bool hasFormat_;
    bool ownsStream_;
};

// The log of a network: (code, message) entries, oldest first, which engine operations report into.
// Instead of keeping its entries the logger can forward them to a redirect: another logger, a file
// opened for appending or an open stream. Code 0 is never logged.
//
// An entry that would travel around a loop of redirects back into a logger that is already
// forwarding it is kept by that logger, so loops end. A redirect whose destination is gone (a
// borrowed redirect or a target logger that was destroyed) is skipped and the entry kept.
class QUV_logger {
public:
    QUV_logger() = default;
    // Takes the other's entries; an owned redirect is cloned, a borrowed one shared.
    QUV_logger(const QUV_logger& other);
    QUV_logger& operator=(const QUV_logger& other);
    ~QUV_logger() = default;

    // Logs (code, prefix + message); a null message stands for the code's standard text. Returns the
    // code; code 0 logs nothing.
    int Log(int code, const char* message = nullptr, const char* prefix = nullptr);
    // Logs the printf-formatted text (no length limit). Returns the code; code 0 logs nothing. The
    // format must be the caller's own literal, never data.
    int LogFormat(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int LogV(int code, const char* format, va_list arguments) __attribute__((format(printf, 3, 0)));

    // Removes every entry; the redirect stays.
    void Clear();
    // Takes the other's redirect as the copy constructor does (an owned one cloned, a borrowed one
    // shared), and none of its entries.
    void CopyRedirectFrom(const QUV_logger& other);
    int GetNumberOfEntries() const { return codes_.GetSize(); }
    // The entries logged through this logger since it was made, those it forwarded included: what
    // tells whether an operation said anything, wherever the log is redirected.
    int64_t GetLoggedCount() const { return logged_; }
    // The code of entry index, 0 out of range.
    int GetCode(int index) const;
    // The message of entry index, "" out of range.
    const char* GetMessage(int index) const;
    // The code of the last entry, 0 when there is none.
    int GetLastCode() const;
    // The message of the last entry, "NO ERRORS SO FAR" when there is none.
    const char* GetLastMessage() const;

    // Forwards entries to other (owned redirect); nothing happens when other is this logger.
    void SetRedirectLogger(QUV_logger& other);
    // Appends entries to the file at path (owned redirect, owned stream); a null path removes the
    // redirect. 0, or -103 (redirect unchanged) when the file cannot be opened.
    int SetRedirectFile(const char* path, const char* format);
    // Prints entries to stream (owned redirect); a null stream removes the redirect and gives null.
    // Returns the new redirect, which stays owned by the logger.
    QUV_loggerFileRedirect* SetRedirectStream(std::FILE* stream, const char* format, bool ownsStream);
    // Installs a redirect the logger does not own (null removes the redirect).
    void SetRedirect(QUV_loggerRedirect* redirect);

    // The redirect in use, or null.
    QUV_loggerRedirect* GetRedirect() const;
    bool OwnsRedirect() const { return owned_ != nullptr; }

    // The text logged for a code without a message.
    static const char* GetStandardText(int code);

private:
    friend class QUV_loggerLoggerRedirect;

    // Where a redirect that targets this logger watches it; made on first use.
    std::weak_ptr<QUV_logger*> Watch();
    int Deliver(int code, const char* text);
    void DropRedirect();

    QUV_intArray codes_;
    QUV_stringArray messages_;
    std::unique_ptr<QUV_loggerRedirect> owned_;
    std::weak_ptr<QUV_loggerRedirect*> borrowed_;
    bool hasBorrowed_ = false;
    bool forwarding_ = false;
    std::shared_ptr<QUV_logger*> self_;
    int64_t logged_ = 0;
};

// Logs into `to` the entries of `from` from index `first` up to index `end` (its last entry for -1),
// oldest first: what a private working network logged reaches the log its caller reads.
void QUV_forwardLogEntries(const QUV_logger& from, int first, QUV_logger& to, int end = -1);

// The process-wide logger. The first call logs (-1, "QUV_errorH is obsolete, use
// QUV_network::Logger instead") into it.
QUV_logger& QUV_errorH();
