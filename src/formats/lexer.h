#pragma once

// QUV_lexer: the table-driven tokenizer of the text formats. A format reads its file as a stream of
// tokens through Peek (the lookahead, not consumed) and Consume; the last five tokens are remembered
// so that a reader can StepBack and replay them.
//
// Modes: 1 identifiers, numbers, punctuators, quoted text and "//", "/*", "/#" comments; 2 words
// separated by blanks, no quoted text and no comments; 3 as 1 with "%" line comments; 4 as 1 with
// commas and vertical bars skipped like blanks.
//
// A carriage return counts as a blank everywhere, so files with CR LF line endings read like LF files.
// Bytes from 0x80 on are letters, so identifiers in UTF-8 read as the identifier rule admits them. A
// byte that forms no UTF-8 (a file in Latin-1) is read as the Latin-1 character it stands for, in its
// UTF-8 form, so that every text read is UTF-8.
// Lines are read whole, whatever their length, and so is every token: an id or a text is never cut,
// so that what a writer wrote whole reads back as it was.
//
// Peek results: 0; -111 at the end of input (no message); -126 an unknown character, logged as
// "ERROR: Line %d : UNKNOWN CHARACTER" and not consumed, so it is met again by every further peek;
// -128 an unterminated quoted text or comment, logged, the rest of the input being consumed.

#include <string>

#include "formats/text_file.h"

class QUV_logger;

// Token kinds.
inline constexpr int QUV_TOKEN_IDENTIFIER = 1;
inline constexpr int QUV_TOKEN_INTEGER = 2;
inline constexpr int QUV_TOKEN_REAL = 3;
inline constexpr int QUV_TOKEN_SLASH = 4;
inline constexpr int QUV_TOKEN_EQUALS = 5;
inline constexpr int QUV_TOKEN_DOUBLE_EQUALS = 6;
inline constexpr int QUV_TOKEN_POINT = 7;
inline constexpr int QUV_TOKEN_PUNCTUATOR = 8;
inline constexpr int QUV_TOKEN_SIGN = 9;
inline constexpr int QUV_TOKEN_QUOTED = 70;
inline constexpr int QUV_TOKEN_NONE = 90;

struct QUV_token {
    int kind = QUV_TOKEN_NONE;
    const char* text = nullptr;  // owned by the lexer; valid while the token is remembered
    int length = 0;              // source characters (quoted text: characters of the resolved text)
    // True when the token begins on the same line right where the one before it ended, with no blank
    // or comment between them: the pieces of a bare word that the automaton splits (1_MG_L reads as
    // 1, _ and MG_L) can be joined again.
    bool attached = false;
    // The blanks (spaces and tabs) between the token before and this one, as the file has them, gapLength
    // characters (not terminated): none when attached; null when a line break or a comment lies between
    // them, for the first token, and once the lexer has moved past the token's line. Valid until the
    // next token is scanned. Names of several words keep the blanks they were written with.
    const char* gap = nullptr;
    int gapLength = 0;
};

class QUV_lexer {
public:
    static constexpr int kHistory = 5;

    // mode 1 to 4; the logger (not owned, may be null) receives the lexer's errors.
    QUV_lexer(int mode, QUV_logger* logger);
    QUV_lexer(const QUV_lexer&) = delete;
    QUV_lexer& operator=(const QUV_lexer&) = delete;

    // Opens the file and reads its first line, past a UTF-8 byte-order mark. -103 when it cannot be
    // opened ("OPEN FILE FAILED: %s" logged), -126 for a file in UTF-16 or UTF-32 (logged, naming the
    // encoding), -102 for an empty file, 0 otherwise.
    int OpenFile(const char* path);
    // Scans a copy of the text instead of a file.
    void SetText(const char* text);
    // The size in bytes of the file or text being scanned; 0 when the file's size cannot be learnt.
    long long GetInputSize() const { return inputSize_; }

    int Peek(QUV_token& out);
    // Consumes the lookahead token; call only after a successful Peek.
    void Consume();
    // Moves the history index one entry back; -2 at the first entry.
    int StepBack();

    // The number of the line being scanned, counted from 1 (lines read so far).
    int GetLineNumber() const { return file_.GetLineCount(); }
    int GetMode() const { return mode_; }

private:
    struct Remembered {
        int kind = QUV_TOKEN_NONE;
        int length = 0;
        bool attached = false;
        bool gapKnown = false;
        int gapLine = 0;  // the line whose buffer holds the gap
        size_t gapFrom = 0;
        size_t gapTo = 0;
        std::string text;
    };

    int Scan();
    // The character at buffer_[p] as an unknown-character message names it ("The character U+0000
    // (the byte 0x00)").
    std::string DescribeCharacter(size_t p) const;
    // Skips blanks, reading further lines as needed; -111 when the input ends.
    int SkipBlanks();
    int NextLine();
    int ScanQuoted();
    int SkipBlockComment(char closeFirst, char closeSecond, bool nested);
    void AppendTokenChar(char c) { text_ += c; }
    Remembered& Entry(int logical) { return history_[(first_ + logical) % kHistory]; }
    void Remember(int kind, int length, const char* text, size_t size);
    void Deliver(QUV_token& out);

    int mode_;
    QUV_logger* logger_;
    const signed char (*table_)[17];
    const bool (*stay_)[256];
    std::string buffer_;  // the current line
    size_t pos_ = 0;      // scan position
    size_t end_ = 0;      // the character after the last scanned token
    QUV_textFile file_;
    bool scanningFile_ = false;
    bool pending_ = false;
    bool attached_ = false;  // of the token being scanned
    // Of the token being scanned: the blanks before it are buffer_[gapFrom_, gapTo_) of line gapLine_.
    bool gapKnown_ = false;
    int gapLine_ = 0;
    size_t gapFrom_ = 0;
    size_t gapTo_ = 0;
    std::string text_;  // text of the token being scanned
    Remembered history_[kHistory];
    int first_ = 0;
    int count_ = 0;
    int index_ = -1;
    long long inputSize_ = 0;
    // Where the last unknown character was reported: every later peek stops there again, and it is
    // reported once.
    int unknownLine_ = -1;
    size_t unknownAt_ = 0;
};
