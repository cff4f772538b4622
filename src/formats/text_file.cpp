/*
 * Reads and writes text through one stdio stream that Open acquires and Close releases. Written
 * text passes through Emit, which records failures in writeFailed_, while column_ tracks the
 * position on the current line so that successive Write calls wrap as one line. Write collects
 * characters in pending_ until the line is full, then picks a break and starts a continuation
 * line. Indentation, width and marker belong to the object and carry over from one opened file to
 * the next.
 */
#include "formats/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/input_file.h"
#include "core/logger.h"

namespace {

constexpr int kMaxWidth = 1019;
constexpr int kMaxIndent = 1018;
constexpr size_t kMaxMarker = 1020;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

QUV_textFile::~QUV_textFile() {
    Close();
    // getline allocates this buffer with malloc, so it must be released with free.
    std::free(lineBuffer_);
}

int QUV_textFile::Open(const char* path, int mode, QUV_logger* logger) {
    Close();
    const char* how = mode == QUV_TEXTFILE_READ ? "r" : mode == QUV_TEXTFILE_WRITE ? "w" : nullptr;
    if (!how) return status_ = -103;
    bool notRegular = false;
    // Cleared so that the logged reason cannot come from an earlier call, for instance when a null
    // path means fopen is not called at all.
    errno = 0;
    if (mode == QUV_TEXTFILE_READ) {
        file_ = QUV_openInputFile(path, how, &notRegular);
    } else {
        file_ = path ? std::fopen(path, how) : nullptr;
    }
    if (!file_) {
        if (logger) {
            const std::string reason = QUV_openFailureReason(errno, notRegular);
            logger->LogFormat(-103, "OPEN FILE FAILED: %s%s", path ? path : "", reason.c_str());
        }
        return status_ = -103;
    }
    status_ = 0;
    lineCount_ = 0;
    column_ = 0;
    writeFailed_ = false;
    return 0;
}

int QUV_textFile::Close() {
    if (file_) {
        if (std::fclose(file_) != 0) writeFailed_ = true;
        // The stream is gone even when fclose fails, so the pointer must be cleared either way.
        file_ = nullptr;
    }
    return status_ = -103;
}

int QUV_textFile::ReadLine(std::string& line) {
    if (!file_) return status_ = -103;
    ssize_t n = getline(&lineBuffer_, &lineCapacity_, file_);
    if (n < 0) {
        line.clear();
        return status_ = std::ferror(file_) ? -103 : -102;
    }
    // The length comes from getline rather than strlen, so a zero byte within the line does not
    // cut it short.
    line.assign(lineBuffer_, static_cast<size_t>(n));
    ++lineCount_;
    return status_ = 0;
}

int QUV_textFile::ReadLine(char* buffer, int size) {
    // Below 2 there is no room for a character and the terminator.
    if (!file_ || !buffer || size < 2) return status_ = -103;
    if (!std::fgets(buffer, size, file_)) {
        buffer[0] = '\0';
        return status_ = std::ferror(file_) ? -103 : -102;
    }
    ++lineCount_;
    return status_ = 0;
}

size_t QUV_textFile::PeekStart(unsigned char* out, size_t size) {
    if (!file_ || !out) return 0;
    // The rewind below also clears the end-of-file mark, so a file shorter than size can still be
    // read normally afterwards.
    const size_t read = std::fread(out, 1, size, file_);
    // Readers open regular files only, which can always go back to their start.
    std::rewind(file_);
    return read;
}

int QUV_textFile::SeekTo(long offset) {
    if (!file_ || std::fseek(file_, offset, SEEK_SET) != 0) return status_ = -103;
    return 0;
}

// Callers must have checked file_ and must update column_ themselves.
int QUV_textFile::Emit(const char* data, size_t size) {
    if (size == 0) return 0;
    if (std::fwrite(data, 1, size, file_) != size) {
        writeFailed_ = true;
        return -103;
    }
    return 0;
}

int QUV_textFile::EmitIndentation() {
    int n = IndentWidth();
    static const std::string blanks(kMaxIndent + 64, ' ');
    int result = 0;
    // An indentation can exceed the 1082 blanks held: level 2 with step 1018 needs 2036, written
    // as 1082 and then 954.
    while (n > 0) {
        int chunk = n < static_cast<int>(blanks.size()) ? n : static_cast<int>(blanks.size());
        if (Emit(blanks.data(), static_cast<size_t>(chunk)) != 0) result = -103;
        n -= chunk;
    }
    column_ = IndentWidth();
    return result;
}

// While the loop runs, pending_ is the stretch of text just before i that has not been written. It
// is flushed before returning, so a later call cannot move this call's text to another line.
int QUV_textFile::Write(const char* text) {
    if (!file_) return status_ = -103;
    if (!text) return 0;
    const size_t length = std::strlen(text);
    // With an escaped continuation a backslash and the character after it are one unit: which
    // backslashes open a pair is fixed by the text read from its start.
    std::vector<char> opensPair;
    if (escaped_) {
        opensPair.assign(length, 0);
        // In two backslashes followed by n, the first opens a pair and the second is skipped, so n
        // counts as plain text. A lone backslash at the end opens nothing.
        for (size_t i = 0; i + 1 < length; ++i) {
            if (text[i] == '\\') {
                opensPair[i] = 1;
                ++i;
            }
        }
    }
    int result = 0;
    pending_.clear();
    int pendingStart = column_;  // column at which this call's pending characters begin
    // Where the text of a fresh line begins: after the indentation, and after the guard when one was
    // written. Pending text that began there cannot gain by moving to another line.
    int freshStart = IndentWidth();
    size_t i = 0;
    auto flushPending = [&] {
        if (Emit(pending_.data(), pending_.size()) != 0) result = -103;
        pending_.clear();
    };
    // Expects the text before resume to be written already and pending_ to be empty. The marker is
    // not counted in column_, so a broken line runs past the width by its length.
    auto endBrokenLine = [&](size_t resume) {
        if (Emit(marker_.data(), marker_.size()) != 0) result = -103;
        if (Emit("\n", 1) != 0) result = -103;
        if (EmitIndentation() != 0) result = -103;
        // The reader drops blanks after the marker until the first character that is neither blank
        // nor part of an escape pair; text that begins so gets the guard, which ends the dropping.
        size_t first = resume;
        while (escaped_ && first + 1 < length && text[first] == '\\') first += 2;
        if (escaped_ && !guard_.empty() && first < length && (text[first] == ' ' || text[first] == '\b')) {
            if (Emit(guard_.data(), guard_.size()) != 0) result = -103;
            column_ += static_cast<int>(guard_.size());
        }
        // Counting the guard as part of the line's start keeps the guard alone from making pending
        // text look movable.
        pendingStart = freshStart = column_;
        i = resume;
    };
    while (i < length) {
        char c = text[i];
        if (c == '\n') {
            pending_ += '\n';
            flushPending();
            column_ = 0;
            ++i;
            if (i < length && EmitIndentation() != 0) result = -103;
            pendingStart = freshStart = column_;
            continue;
        }
        // Columns 0 to width_ are filled, so at width 70 a line takes 71 characters before a break
        // is sought.
        if (column_ <= width_) {
            pending_ += c;
            ++column_;
            ++i;
            continue;
        }
        // Break the line before c.
        const size_t pendingCount = pending_.size();
        const size_t pendingFrom = i - pendingCount;  // text position of the first pending character
        size_t blank = std::string::npos;              // text position of the blank the break stands on
        if (IsBlank(c)) {
            blank = i;
        } else {
            for (size_t j = pendingCount; j > 0; --j) {
                if (IsBlank(pending_[j - 1])) {
                    blank = pendingFrom + j - 1;
                    break;
                }
            }
        }
        // A blank at offset 0 counts as no break point, like no blank at all. With width 4 and no
        // indentation, "abc def" overflows at e with "abc d" pending; k is 3, "abc " is written
        // and the next line resumes at d.
        size_t k = blank == std::string::npos ? 0 : blank - pendingFrom;
        if (k > 0) {
            if (Emit(text + pendingFrom, k + 1) != 0) result = -103;
            pending_.clear();
            endBrokenLine(blank + 1);
        } else if (pendingStart > freshStart) {
            // Text already on this line stays, and the pending part is dropped unwritten to be
            // read again on the next line. From column 68, "abcdef" overflows at d, and "abc"
            // moves down with it. Pending text then begins at freshStart, so this branch cannot
            // repeat without progress.
            pending_.clear();
            endBrokenLine(pendingFrom);
        } else {
            // Nothing can move, so the line is cut after c. Taking at least c advances the loop
            // even when the indentation alone exceeds the width.
            size_t end = i + 1;
            if (escaped_ && opensPair[i]) ++end;
            if (Emit(text + pendingFrom, end - pendingFrom) != 0) result = -103;
            pending_.clear();
            endBrokenLine(end);
        }
    }
    // A break is made only when another character arrives, so text that just fills the line gets
    // no marker.
    flushPending();
    if (result != 0) writeFailed_ = true;
    return status_ = writeFailed_ ? -103 : 0;
}

int QUV_textFile::WriteAtIndent(const char* text) {
    if (!file_) return status_ = -103;
    // Meant for the start of a line: EmitIndentation sets column_ to the indentation width instead
    // of adding to it.
    if (EmitIndentation() != 0) writeFailed_ = true;
    return Write(text);
}

int QUV_textFile::WriteRaw(const char* text) {
    if (!file_) return status_ = -103;
    if (!text) return 0;
    int result = 0;
    const char* p = text;
    while (*p) {
        const char* newline = std::strchr(p, '\n');
        if (!newline) {
            size_t n = std::strlen(p);
            if (Emit(p, n) != 0) result = -103;
            // Column_ may pass the width here; a following Write then breaks before its first
            // character unless that is a newline.
            column_ += static_cast<int>(n);
            break;
        }
        if (Emit(p, static_cast<size_t>(newline - p + 1)) != 0) result = -103;
        column_ = 0;
        p = newline + 1;
        if (*p && EmitIndentation() != 0) result = -103;
    }
    if (result != 0) writeFailed_ = true;
    return status_ = writeFailed_ ? -103 : 0;
}

int QUV_textFile::Indent() {
    // The test uses the level before the increment: with step 10, level 101 (1010) may still rise
    // to 102 (1020), where the next call is refused.
    if (indentLevel_ * indentStep_ > kMaxIndent) return -2;
    ++indentLevel_;
    return 0;
}

int QUV_textFile::Unindent() {
    if (indentLevel_ == 0) return -2;
    --indentLevel_;
    return 0;
}

int QUV_textFile::SetIndentStep(int n) {
    // Together with SetWidth this keeps the step below the width, so raising both past the present
    // width means setting the width first.
    if (n < 0 || n >= width_) return -2;
    indentStep_ = n;
    return 0;
}

int QUV_textFile::SetWidth(int n) {
    if (n < 0 || n <= indentStep_) return -2;
    // The cap cannot reach the step, which is below a width of at most 1019.
    width_ = n > kMaxWidth ? kMaxWidth : n;
    return 0;
}

void QUV_textFile::SetContinuation(const char* text) {
    marker_ = text ? std::string(text, strnlen(text, kMaxMarker)) : std::string();
}

void QUV_textFile::SetEscapedContinuation(const char* guard) {
    // An empty guard still keeps escape pairs whole but adds no text; null turns both off.
    escaped_ = guard != nullptr;
    guard_ = guard ? guard : "";
}
