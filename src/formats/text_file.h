#pragma once

// QUV_textFile: the line-oriented text file of the text formats. Readers take it line by line (a line
// of any length is read whole); writers indent, wrap long lines at a width and end every line they
// break with a continuation marker.
//
// Status: 0 after a successful operation, -102 at the end of the file, -103 when the file is closed or
// an operation failed. A failed write is kept: once any write or the final close fails the status stays
// -103 until the file is opened again, so a writer can report it after its last line.

#include <cstdio>
#include <string>

class QUV_logger;

inline constexpr int QUV_TEXTFILE_READ = -100;
inline constexpr int QUV_TEXTFILE_WRITE = -101;

class QUV_textFile {
public:
    QUV_textFile() = default;
    QUV_textFile(const QUV_textFile&) = delete;
    QUV_textFile& operator=(const QUV_textFile&) = delete;
    ~QUV_textFile();

    // Opens for reading (mode -100) or writing (mode -101). Any other mode, or a path that cannot be
    // opened, gives -103; with a logger the failure to open is logged as "OPEN FILE FAILED: <path>".
    // Reading takes regular files only; any other path fails at once, without blocking on a FIFO, and
    // is logged as "OPEN FILE FAILED: <path>: not a regular file".
    // On success the status and the line count become 0.
    int Open(const char* path, int mode, QUV_logger* logger);
    // Closes the file when open; -103 afterwards. A close that fails to flush written data leaves
    // the failure readable through HadWriteFailure.
    int Close();
    bool IsOpen() const { return file_ != nullptr; }
    int GetStatus() const { return status_; }
    int GetLineCount() const { return lineCount_; }
    // True when some write since Open failed (a full disk, a stream closed underneath).
    bool HadWriteFailure() const { return writeFailed_; }

    // Reads one whole line, its newline included, into line; the line count rises by one. 0, -102 at
    // the end of the file, -103 when closed or failing.
    int ReadLine(std::string& line);
    // Reads at most size - 1 characters of one line into buffer (terminated). Same results.
    int ReadLine(char* buffer, int size);
    // For a file just opened for reading: its first bytes, at most size of them, into out, the file
    // staying at its start; the number of bytes read.
    size_t PeekStart(unsigned char* out, size_t size);
    // For a file opened for reading: moves to byte offset, which the next line read begins at. 0, or
    // -103 when the file cannot move there.
    int SeekTo(long offset);

    // Continues the current line with text, wrapping at the width; a null text writes nothing.
    int Write(const char* text);
    // The indentation, then the text as Write does.
    int WriteAtIndent(const char* text);
    // The text without wrapping; after every newline that more text follows, the indentation.
    int WriteRaw(const char* text);

    // One level deeper; -2 when level x step already exceeds 1018.
    int Indent();
    // One level shallower; -2 at level 0.
    int Unindent();
    // -2 unless 0 <= n < width.
    int SetIndentStep(int n);
    // -2 unless n >= 0 and n > indent step; the width becomes n, at most 1019.
    int SetWidth(int n);
    // The marker becomes the first 1020 characters of text, or empty for null.
    void SetContinuation(const char* text);
    // For a marker that continues escaped quoted text: breaks never fall between a backslash and the
    // character it escapes, and a continuation line that would begin with a blank or a backspace
    // (which the reader drops after the marker) begins with the guard text first.
    void SetEscapedContinuation(const char* guard);

    int GetWidth() const { return width_; }
    int GetColumn() const { return column_; }
    int GetIndentLevel() const { return indentLevel_; }
    int GetIndentStep() const { return indentStep_; }
    const std::string& GetContinuation() const { return marker_; }

private:
    int Emit(const char* data, size_t size);
    int EmitIndentation();
    int IndentWidth() const { return indentLevel_ * indentStep_; }

    std::FILE* file_ = nullptr;
    int status_ = -103;
    int lineCount_ = 0;
    int width_ = 70;
    int column_ = 0;
    int indentLevel_ = 0;
    int indentStep_ = 1;
    std::string marker_;
    std::string guard_;
    bool escaped_ = false;
    bool writeFailed_ = false;
    std::string pending_;
    char* lineBuffer_ = nullptr;
    size_t lineCapacity_ = 0;
};
