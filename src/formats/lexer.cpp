#include "formats/lexer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>

#include "core/logger.h"
#include "core/text_encoding.h"
#include "core/utf8_text.h"

namespace {

// Actions of the automaton; a non-negative action is the next state.
constexpr signed char kEnd = -1;
constexpr signed char kQuoted = -2;
constexpr signed char kSkip = -3;
constexpr signed char kLineComment = -4;
constexpr signed char kBlockComment = -5;
constexpr signed char kNestedComment = -6;
constexpr signed char kUnknown = -7;

constexpr int kStates = 16;
constexpr int kClasses = 17;
constexpr int kBlankClass = 11;

struct Table {
    signed char a[kStates][kClasses];
};

std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char cls = 12;
        // Bytes from 0x80 on count as letters, as the identifier rule admits them (UTF-8 names).
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) cls = (c == 'e' || c == 'E') ? 16 : 0;
        else if (c >= '0' && c <= '9') cls = 1;
        else if (c == '_') cls = 2;
        else if (c == '/') cls = 3;
        else if (c == '=') cls = 4;
        else if (c == '*') cls = 5;
        else if (c == '#') cls = 6;
        else if (c == '.') cls = 7;
        else if (c == '+' || c == '-') cls = 8;
        else if (c == '"') cls = 9;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') cls = 11;
        else if (c == '%') cls = 13;
        else if (c == ',') cls = 14;
        else if (c == '|') cls = 15;
        else if (c != 0 && std::strchr("!$&'():;<>?@[]\\^`{}~", c)) cls = 10;
        classes[static_cast<size_t>(c)] = cls;
    }
    return classes;
}

const std::array<unsigned char, 256> kClass = MakeClasses();

void Set(Table& t, int state, std::initializer_list<int> classes, signed char action) {
    for (int c : classes) t.a[state][c] = action;
}

void SetAll(Table& t, int state, signed char action) {
    for (int c = 0; c < kClasses; ++c) t.a[state][c] = action;
}

// The exponent states of modes 1 to 4; with alternate set (modes 2 to 4) further exponent digits
// move between 14 and 10, and between 15 and 11.
void SetExponentStates(Table& t, bool alternate) {
    Set(t, 10, {1}, 14);
    Set(t, 10, {8}, 12);
    Set(t, 11, {1}, 15);
    Set(t, 11, {8}, 13);
    Set(t, 12, {1}, 14);
    Set(t, 13, {1}, 15);
    Set(t, 14, {1}, alternate ? 10 : 14);
    Set(t, 15, {1}, alternate ? 11 : 15);
}

Table MakeTable(int mode) {
    Table t;
    for (auto& row : t.a)
        for (signed char& action : row) action = kEnd;
    if (mode == 2) {
        SetAll(t, 0, 1);
        Set(t, 0, {1}, 2);
        Set(t, 0, {3, 5}, 8);
        Set(t, 0, {8}, 9);
        Set(t, 0, {11}, kSkip);
        Set(t, 0, {12}, kUnknown);
        SetAll(t, 1, 1);
        Set(t, 1, {11}, kEnd);
        Set(t, 1, {12}, kUnknown);
        SetAll(t, 2, 1);
        Set(t, 2, {1}, 2);
        Set(t, 2, {7}, 7);
        Set(t, 2, {16}, 10);
        Set(t, 2, {11, 12}, kEnd);
        SetAll(t, 3, 1);
        Set(t, 3, {1}, 3);
        Set(t, 3, {16}, 11);
        Set(t, 3, {11, 12}, kEnd);
        for (int state : {7, 8, 9}) {
            SetAll(t, state, 1);
            Set(t, state, {3, 5, 11, 12, 16}, kEnd);
        }
        Set(t, 7, {1}, 3);
        Set(t, 9, {1}, 2);
        Set(t, 9, {7}, 3);
        SetExponentStates(t, true);
        return t;
    }
    Set(t, 0, {0, 16}, 1);
    Set(t, 0, {1}, 2);
    Set(t, 0, {3}, 4);
    Set(t, 0, {4}, 5);
    Set(t, 0, {7}, 7);
    Set(t, 0, {8}, 9);
    Set(t, 0, {2, 5, 6, 10, 13, 14, 15}, 8);
    Set(t, 0, {9}, kQuoted);
    Set(t, 0, {11}, kSkip);
    Set(t, 0, {12}, kUnknown);
    Set(t, 1, {0, 1, 2, 16}, 1);
    Set(t, 1, {12}, kUnknown);
    Set(t, 2, {1}, 2);
    Set(t, 2, {7}, 7);
    Set(t, 2, {16}, 10);
    Set(t, 3, {1}, 3);
    Set(t, 3, {16}, 11);
    Set(t, 4, {3}, kLineComment);
    Set(t, 4, {5}, kBlockComment);
    Set(t, 4, {6}, kNestedComment);
    Set(t, 5, {4}, 6);
    // A third "=" in a row: an unknown character in mode 1; in the modes whose readers take bare names
    // (Hugin, MSBN) it ends the "==" and begins a token of its own, so that a=== b reads as a== b does.
    if (mode == 1) Set(t, 6, {4}, kUnknown);
    Set(t, 7, {1}, 3);
    Set(t, 9, {1}, 2);
    Set(t, 9, {7}, 3);
    SetExponentStates(t, mode != 1);
    if (mode == 3) Set(t, 0, {13}, kLineComment);
    if (mode == 4) Set(t, 0, {14, 15}, kSkip);
    return t;
}

const Table kTables[4] = {MakeTable(1), MakeTable(2), MakeTable(3), MakeTable(4)};

// For each mode, state and byte: whether the byte keeps the automaton in that state, so that runs of
// identifier characters, digits and the like are passed over in one tight loop.
struct StayTable {
    bool stays[kStates][256];
};

StayTable MakeStay(const Table& table) {
    StayTable stay{};
    for (int state = 0; state < kStates; ++state) {
        for (int c = 0; c < 256; ++c) stay.stays[state][c] = table.a[state][kClass[static_cast<size_t>(c)]] == state;
    }
    return stay;
}

const StayTable kStay[4] = {MakeStay(kTables[0]), MakeStay(kTables[1]), MakeStay(kTables[2]), MakeStay(kTables[3])};

int KindOfState(int state) {
    switch (state) {
        case 1: return QUV_TOKEN_IDENTIFIER;
        case 2: case 10: case 12: case 14: return QUV_TOKEN_INTEGER;
        case 3: case 11: case 13: case 15: return QUV_TOKEN_REAL;
        default: return state;  // 4 to 9 are their own kinds
    }
}

bool IsBlankSetChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

QUV_lexer::QUV_lexer(int mode, QUV_logger* logger)
    : mode_(mode), logger_(logger),
      table_(kTables[mode >= 1 && mode <= 4 ? mode - 1 : 0].a),
      stay_(kStay[mode >= 1 && mode <= 4 ? mode - 1 : 0].stays) {}

int QUV_lexer::OpenFile(const char* path) {
    file_.Close();
    buffer_.clear();
    pos_ = end_ = 0;
    pending_ = false;
    count_ = 0;
    first_ = 0;
    index_ = -1;
    unknownLine_ = -1;
    scanningFile_ = false;
    inputSize_ = 0;
    int status = file_.Open(path, QUV_TEXTFILE_READ, logger_);
    if (status != 0) return status;
    // A byte-order mark is no part of the first token; a file in UTF-16 or UTF-32 would read as
    // characters that form no token, refused for what they are instead.
    unsigned char head[7];
    const QUV_textEncoding encoding = QUV_detectTextEncoding(head, file_.PeekStart(head, sizeof head));
    if (!encoding.IsUtf8()) {
        file_.Close();
        if (logger_) logger_->Log(-126, ("ERROR: " + QUV_unreadableEncodingText(encoding)).c_str());
        return -126;
    }
    if (encoding.byteOrderMark > 0 && file_.SeekTo(encoding.byteOrderMark) != 0) return -103;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) inputSize_ = static_cast<long long>(size);
    scanningFile_ = true;
    return NextLine();
}

void QUV_lexer::SetText(const char* text) {
    file_.Close();
    scanningFile_ = false;
    buffer_.assign(text ? text : "");
    inputSize_ = static_cast<long long>(buffer_.size());
    pos_ = end_ = 0;
    pending_ = false;
    count_ = 0;
    first_ = 0;
    index_ = -1;
    unknownLine_ = -1;
}

int QUV_lexer::NextLine() {
    pos_ = 0;
    int status = file_.ReadLine(buffer_);
    if (status != 0) buffer_.clear();
    return status;
}

int QUV_lexer::SkipBlanks() {
    for (;;) {
        while (pos_ < buffer_.size() && IsBlankSetChar(buffer_[pos_])) ++pos_;
        if (pos_ < buffer_.size()) return 0;
        if (!scanningFile_ || NextLine() != 0) return -111;
    }
}

void QUV_lexer::Remember(int kind, int length, const char* text, size_t size) {
    int slot;
    if (count_ < kHistory) {
        slot = count_++;
    } else {
        first_ = (first_ + 1) % kHistory;
        slot = kHistory - 1;
    }
    Remembered& entry = Entry(slot);
    entry.kind = kind;
    entry.length = length;
    entry.attached = attached_;
    entry.gapKnown = gapKnown_;
    entry.gapLine = gapLine_;
    entry.gapFrom = gapFrom_;
    entry.gapTo = gapTo_;
    entry.text.assign(text, size);
    // Names of files in a single-byte encoding: their bytes become the Latin-1 characters they stand
    // for, so that every text read is UTF-8. Taken per token, not per line, so that a character a
    // writer broke over two lines of a quoted text is whole again first. The automaton makes every
    // token that holds a byte from 0x80 on an identifier, so numbers, the bulk of a large file, and
    // punctuators are not looked at.
    if (kind == QUV_TOKEN_IDENTIFIER) {
        QUV_latin1WhereNotUtf8(entry.text);
    } else if (kind == QUV_TOKEN_QUOTED && QUV_latin1WhereNotUtf8(entry.text)) {
        entry.length = static_cast<int>(entry.text.size());
    }
    index_ = count_ - 1;
    pending_ = true;
}

void QUV_lexer::Deliver(QUV_token& out) {
    Remembered& entry = Entry(index_);
    out.kind = entry.kind;
    out.text = entry.text.c_str();
    out.length = entry.length;
    out.attached = entry.attached;
    // The gap is read where it stands, so that tokens cost no copy of it; past its line it is gone.
    const bool gap = entry.gapKnown && entry.gapLine == file_.GetLineCount() && entry.gapTo <= buffer_.size();
    out.gap = gap ? buffer_.data() + entry.gapFrom : nullptr;
    out.gapLength = gap ? static_cast<int>(entry.gapTo - entry.gapFrom) : 0;
}

int QUV_lexer::Peek(QUV_token& out) {
    if (pending_ || (index_ >= 0 && index_ < count_ - 1)) {
        Deliver(out);
        return 0;
    }
    int status = Scan();
    if (status != 0) return status;
    Deliver(out);
    return 0;
}

void QUV_lexer::Consume() {
    if (index_ >= 0 && index_ < count_ - 1) {
        ++index_;
        pending_ = true;
    } else {
        pos_ = end_;
        pending_ = false;
    }
}

int QUV_lexer::StepBack() {
    if (index_ <= 0) return -2;
    --index_;
    return 0;
}

std::string QUV_lexer::DescribeCharacter(size_t p) const {
    // Bytes from 0x80 on are letters here (names in UTF-8 or Latin-1): what is unknown is a control
    // character, one byte.
    const unsigned byte = static_cast<unsigned char>(buffer_[p]);
    char text[48];
    std::snprintf(text, sizeof text, "The character U+%04X (the byte 0x%02X)", byte, byte);
    return text;
}

int QUV_lexer::Scan() {
    const size_t from = pos_;
    const int fromLine = file_.GetLineCount();
    for (;;) {
        if (SkipBlanks() != 0) return -111;
        const size_t start = pos_;
        attached_ = count_ > 0 && start == from && file_.GetLineCount() == fromLine;
        gapKnown_ = count_ > 0 && file_.GetLineCount() == fromLine && start >= from;
        for (size_t q = from; gapKnown_ && q < start; ++q) gapKnown_ = buffer_[q] == ' ' || buffer_[q] == '\t';
        gapLine_ = fromLine;
        gapFrom_ = from;
        gapTo_ = start;
        size_t p = pos_;
        int state = 0;
        for (;;) {
            const bool atEnd = p >= buffer_.size();
            const unsigned char ch = atEnd ? 0 : static_cast<unsigned char>(buffer_[p]);
            const int cls = atEnd ? kBlankClass : kClass[ch];
            const signed char action = table_[state][cls];
            if (action >= 0) {
                state = action;
                ++p;
                const bool* stays = stay_[state];
                const char* data = buffer_.data();
                const size_t size = buffer_.size();
                while (p < size && stays[static_cast<unsigned char>(data[p])]) ++p;
                continue;
            }
            if (action == kEnd) {
                // The text of a plain token is its source characters.
                end_ = p;
                const size_t length = p - start;
                Remember(KindOfState(state), static_cast<int>(length), buffer_.data() + start, length);
                return 0;
            }
            if (action == kQuoted) {
                pos_ = p + 1;
                text_.clear();
                int status = ScanQuoted();
                if (status != 0) return status;
                Remember(QUV_TOKEN_QUOTED, static_cast<int>(text_.size()), text_.data(), text_.size());
                return 0;
            }
            if (action == kSkip) {
                pos_ = p + 1;
                break;
            }
            if (action == kLineComment) {
                size_t newline = buffer_.find('\n', p);
                pos_ = newline == std::string::npos ? buffer_.size() : newline + 1;
                break;
            }
            if (action == kBlockComment || action == kNestedComment) {
                pos_ = p;  // the '*' or '#' of the opening
                int status = SkipBlockComment(action == kBlockComment ? '*' : '#', '/', action == kNestedComment);
                if (status != 0) return status;
                break;
            }
            // Unknown character: reported, nothing consumed.
            text_.assign(buffer_, start, p - start);
            text_ += static_cast<char>(ch);
            if (logger_ && (unknownLine_ != file_.GetLineCount() || unknownAt_ != p)) {
                unknownLine_ = file_.GetLineCount();
                unknownAt_ = p;
                logger_->LogFormat(-126, "ERROR: Line %d : UNKNOWN CHARACTER. %s cannot stand there",
                                   file_.GetLineCount(), DescribeCharacter(p).c_str());
            }
            return -126;
        }
    }
}

int QUV_lexer::SkipBlockComment(char closeFirst, char closeSecond, bool nested) {
    int depth = 1;
    size_t q = pos_;
    for (;;) {
        for (; q + 1 < buffer_.size(); ++q) {
            if (nested && buffer_[q] == '/' && buffer_[q + 1] == '#') {
                ++depth;
            } else if (buffer_[q] == closeFirst && buffer_[q + 1] == closeSecond && --depth == 0) {
                pos_ = q + 2;
                return 0;
            }
        }
        if (!scanningFile_ || NextLine() != 0) {
            buffer_.clear();
            pos_ = 0;
            if (logger_) {
                logger_->Log(-128, nested ? "ERROR: UNEXPECTED END OF FILE. UNMATCHED '/#'"
                                          : "ERROR: UNEXPECTED END OF FILE. UNMATCHED '/*'");
            }
            return -128;
        }
        q = 0;
    }
}

int QUV_lexer::ScanQuoted() {
    bool skipBlanks = false;
    size_t p = pos_;
    auto unterminated = [&] {
        buffer_.clear();
        pos_ = 0;
        if (logger_) logger_->Log(-128, "ERROR: UNEXPECTED END OF FILE. UNTERMINATED STRING");
        return -128;
    };
    // Moves to the next line of a file; in memory the rest of the text simply follows.
    auto nextLine = [&](size_t after) {
        if (!scanningFile_) {
            p = after;
            return true;
        }
        if (NextLine() != 0) return false;
        p = 0;
        return true;
    };
    for (;;) {
        if (p >= buffer_.size()) return unterminated();
        const char c = buffer_[p];
        if (c == '"') {
            end_ = p + 1;
            return 0;
        }
        if (c == '\n' || c == '\r') {
            if (!nextLine(p + 1)) return unterminated();
            continue;
        }
        if (c == '\\') {
            if (p + 1 >= buffer_.size()) return unterminated();
            const char d = buffer_[p + 1];
            switch (d) {
                case '"': AppendTokenChar('"'); break;
                case '\\': AppendTokenChar('\\'); break;
                case 'b': AppendTokenChar('\b'); break;
                case 'n': AppendTokenChar('\n'); break;
                case 'r': AppendTokenChar('\r'); break;
                case 't': AppendTokenChar('\t'); break;
                case '|': skipBlanks = false; break;
                case '\n':
                    skipBlanks = true;
                    if (!nextLine(p + 2)) return unterminated();
                    continue;
                case ' ': case '\t': case '\b': case '\r': skipBlanks = true; break;
                default:
                    AppendTokenChar('\\');
                    AppendTokenChar(d);
                    break;
            }
            p += 2;
            continue;
        }
        if (skipBlanks && (c == ' ' || c == '\t' || c == '\b')) {
            ++p;
            continue;
        }
        AppendTokenChar(c);
        skipBlanks = false;
        ++p;
    }
}
