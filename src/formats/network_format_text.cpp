// The token, list, field and block operations of QUV_fileFormat that the text formats share.

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "core/string_array.h"
#include "definitions/disc_def.h"
#include "definitions/lazy_def.h"
#include "definitions/node_def.h"
#include "definitions/table_overflow.h"
#include "definitions/truth_table.h"
#include "equations/temporal_network.h"
#include "formats/foreign_ids.h"
#include "formats/network_format.h"

namespace {

// Whether a and b (both non-null) are equal ignoring case; the first characters decide most misses
// of the field dispatch before the library call.
bool EqualIgnoringCase(const char* a, const char* b) {
    // Letters that differ only in case differ only in bit 0x20, so 'N' (0x4E) against 'n' (0x6E)
    // passes and 'N' against 'q' fails at once. The test may let unequal characters through, such
    // as '[' and '{', but it never rejects an equal pair, and strcasecmp settles what passes.
    if (((a[0] ^ b[0]) & ~0x20) != 0) return false;
    return strcasecmp(a, b) == 0;
}

// A null result tells ExpectToken that the kind has no printable name, and it then picks the
// message without one. A sign token is such a kind.
const char* KindName(int kind) {
    switch (kind) {
        case QUV_TOKEN_IDENTIFIER: return "Identifier";
        case QUV_TOKEN_INTEGER: return "Integer";
        case QUV_TOKEN_REAL: return "Real Number";
        case QUV_TOKEN_PUNCTUATOR: return "Punctuator";
        case QUV_TOKEN_QUOTED: return "String";
        default: return nullptr;
    }
}

// QUV_textToDouble for a number token, the plain decimal numbers that fill tables taking a faster
// path with the same, correctly rounded result.
void TextToNumber(const char* text, double& value) {
    // std::from_chars takes no leading plus sign, so it is stepped over here; a minus sign is
    // accepted and stays.
    const char* begin = *text == '+' ? text + 1 : text;
    const bool special = begin[0] == '0' && begin[1] == '.' && begin[2] == '0' && begin[3] == 'E';
    // Text beginning with "0.0E" goes straight to QUV_textToDouble. So does text that from_chars
    // reads only in part or finds out of range, since it counts as a result only when it ends
    // exactly at the terminator.
    if (!special) {
        const char* end = begin + std::strlen(begin);
        auto result = std::from_chars(begin, end, value);
        if (result.ec == std::errc() && result.ptr == end) return;
    }
    QUV_textToDouble(text, value);
}

}  // namespace

// ---- Token operations ----------------------------------------------------------------------------

int QUV_fileFormat::PeekToken() {
    // Fetches the next token without consuming it, so repeated calls see the same one until
    // lexer_->Consume(). The other readers here test tokenKind_ and tokenText_ after this call.
    // The result is 0, -2 without a lexer, or the status of the lexer.
    if (!lexer_) return -2;
    QUV_token token;
    int status = lexer_->Peek(token);
    // An unterminated quoted text or comment has taken the rest of the input with it; a character no
    // token can hold is never consumed, so nothing after it can be read (a loop over declarations
    // that stops there would otherwise take the declarations read so far for the whole file).
    if (status == -128) cutShort_ = -128;
    else if (status == -126 && cutShort_ == 0) cutShort_ = -126;
    // On failure the token members keep the token delivered before, so a caller must check the
    // status before it looks at them.
    if (status != 0) return status;
    tokenKind_ = token.kind;
    tokenText_ = token.text;
    tokenLength_ = token.length;
    return 0;
}

// Null equals nothing, not even another null. The file's case rule applies here, whereas
// AcceptToken and ReadKeywordValue ignore case whatever caseSensitive_ says.
bool QUV_fileFormat::SameText(const char* a, const char* b) const {
    if (!a || !b) return false;
    return caseSensitive_ ? std::strcmp(a, b) == 0 : EqualIgnoringCase(a, b);
}

// Consumes the next token only if it matches. A mismatch gives -127 and leaves the token in place
// without a message, so a caller can try another form; ExpectToken adds the message. A null text
// accepts whatever token has the wanted kind.
int QUV_fileFormat::AcceptToken(int kind, const char* text) {
    if (!lexer_) return -2;
    int status = PeekToken();
    if (status != 0) return status;
    bool match = false;
    if (tokenKind_ == kind) {
        // The length test refuses a token whose text holds a zero character: the comparison would
        // stop there and take its beginning for the whole word.
        match = !text || (EqualIgnoringCase(text, tokenText_) && static_cast<int>(std::strlen(text)) == tokenLength_);
    } else if (kind == QUV_TOKEN_PUNCTUATOR && text) {
        // A lone "=", "/" or sign meets an expected punctuator of the same text ("==" included).
        const size_t length = static_cast<size_t>(tokenLength_);
        // The token may be just the beginning of the expected text. With "==" expected, a token
        // "=" has length 1, which is no more than 2, and its one character agrees, so it is
        // accepted and only that one token is consumed.
        match = length <= std::strlen(text) && std::strlen(tokenText_) == length &&
                strncasecmp(text, tokenText_, length) == 0;
    }
    if (!match) return -127;
    lexer_->Consume();
    return 0;
}

// The form of AcceptToken for tokens that must be there: each failure becomes -127, whatever
// status the lexer gave. On success the token is consumed, but tokenText_ still refers to it,
// which the field readers use to get at the value.
int QUV_fileFormat::ExpectToken(int kind, const char* text) {
    message_[0] = '\0';
    if (!lexer_) {
        if (network_) network_->GetLogger().Log(-127, "ERROR: Unable to parse file");
        return -127;
    }
    int status = AcceptToken(kind, text);
    if (status == 0) return 0;
    const char* kindName = KindName(kind);
    // A status other than -127 means no token could be scanned, so tokenText_ is out of date and
    // the messages of this branch leave it out. The messages further down can quote it.
    if (status != -127) {
        NoteEarlyEnd(status);
        // The lexer has named the character it stopped at; the input has not ended.
        if (status == -126) return -127;
        if (kindName && text) return ReportErrorFormat(-127, "ERROR: End of File : Expecting '%s'", text);
        if (kindName) return ReportErrorFormat(-127, "ERROR: End of File : Expecting %s", kindName);
        return ReportError(-127, "ERROR: Unexpected End of File");
    }
    if (kindName && text) return ReportErrorFormat(-127, "ERROR: '%s' : '%s' expected", tokenText_, text);
    if (kindName) return ReportErrorFormat(-127, "ERROR: '%s' : %s expected", tokenText_, kindName);
    return ReportErrorFormat(-127, "ERROR: '%s' : Unexpected", tokenText_);
}

// A token of another kind gives -127, stays unconsumed and is not reported; out is then unchanged.
// ReadQuotedText and ReadNumber follow the same rule, which lets ReadTableValue look again at the
// token that ReadNumber refused.
int QUV_fileFormat::ReadIdentifier(std::string& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    if (tokenKind_ != QUV_TOKEN_IDENTIFIER) return -127;
    out.assign(tokenText_);
    lexer_->Consume();
    return 0;
}

int QUV_fileFormat::ReadQuotedText(std::string& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    if (tokenKind_ != QUV_TOKEN_QUOTED) return -127;
    // The text is copied before the token is consumed, because tokenText_ refers to text handed
    // over by the lexer.
    out.assign(tokenText_);
    lexer_->Consume();
    return 0;
}

int QUV_fileFormat::ReadInt(int& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    if (tokenKind_ != QUV_TOKEN_INTEGER) return -127;
    QUV_textToInt(tokenText_, out);
    lexer_->Consume();
    return 0;
}

// Converts the current token, so the caller must have peeked and found an integer; ReadCoordinate
// and ReadCoordinateList both do. A refused token is reported and stays current.
int QUV_fileFormat::TakeCoordinateToken(int& out) {
    // An integer token beyond the int range, or digits with an exponent, would be kept as another
    // position or size than the file holds.
    if (QUV_textToInt(tokenText_, out) != 0) {
        return ReportErrorFormat(-127, "ERROR: '%s' : Integer expected", tokenText_);
    }
    lexer_->Consume();
    return 0;
}

int QUV_fileFormat::TakeCentreToken(long long& out) {
    // This conversion answers true on success, whereas QUV_textToInt answers 0. The wider type
    // holds centres beyond the int range.
    if (!QUV_textToBoxCentre(tokenText_, out)) {
        return ReportErrorFormat(-127, "ERROR: '%s' : Integer expected", tokenText_);
    }
    lexer_->Consume();
    return 0;
}

int QUV_fileFormat::ReadCentre(long long& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    if (tokenKind_ != QUV_TOKEN_INTEGER) return -127;
    return TakeCentreToken(out);
}

int QUV_fileFormat::ReadCoordinate(int& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    if (tokenKind_ != QUV_TOKEN_INTEGER) return -127;
    return TakeCoordinateToken(out);
}

int QUV_fileFormat::ReadNumber(double& out) {
    int status = PeekToken();
    if (status != 0) return NoteEarlyEnd(status);
    // An integer token is a number too, so "3" is read as 3.0 and a table may mix both spellings.
    if (tokenKind_ != QUV_TOKEN_INTEGER && tokenKind_ != QUV_TOKEN_REAL) return -127;
    TextToNumber(tokenText_, out);
    lexer_->Consume();
    return 0;
}

namespace {

// The peek tests answer -111 at the end of input and 0 when no token could be scanned (an unknown
// character, an unterminated text): the token delivered before is stale then, and a reader looping
// while it matches would never end.
template <class Test>
int PeekTest(int status, const char* const& text, Test test) {
    // text is a reference because the callers pass PeekToken() and tokenText_ in the same argument
    // list, in no fixed order. Reading it here, after the call, gives the token just peeked. A
    // missing lexer counts as the end of input.
    if (status == -111 || status == -2) return -111;
    if (status != 0) return 0;
    return text && test() ? 1 : 0;
}

// The words of the values no table can hold, with the value each names; a sign may begin the word
// (the lexer of blank-separated words keeps it there).
bool NonFiniteWord(const char* text, double& value) {
    double sign = 1.0;
    // One step reads the sign and moves past it: "-inf" gives -1 and leaves "inf" to be compared.
    // A word without a sign keeps its first character. The sign has no effect on "nan".
    if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1.0 : 1.0;
    if (strcasecmp(text, "nan") == 0) {
        value = QUV_nan();
        return true;
    }
    if (strcasecmp(text, "inf") == 0 || strcasecmp(text, "infinity") == 0) {
        value = sign * QUV_infinity();
        return true;
    }
    return false;
}

}  // namespace

// Reads a finite number, or one of the words NonFiniteWord knows, with its sign either inside the
// word or as a token before it. For the tokens "-" and "inf", ReadNumber refuses the sign, the
// sign becomes -1 and is consumed, and out becomes minus infinity. Once a separate sign is
// consumed, only such a word may follow.
int QUV_fileFormat::ReadTableValue(double& out) {
    // -127 only for a token of another kind, which is then the current one.
    int status = ReadNumber(out);
    if (status != -127) return status;
    double sign = 1.0;
    if (tokenKind_ == QUV_TOKEN_SIGN) {
        sign = tokenText_[0] == '-' ? -1.0 : 1.0;
        lexer_->Consume();
        if ((status = PeekToken()) != 0) return NoteEarlyEnd(status);
    }
    double value = 0;
    // The token that does not fit is left in place, but a sign before it is already gone, so after
    // this -127 the caller cannot simply try another reading from the start.
    if (tokenKind_ != QUV_TOKEN_IDENTIFIER || !NonFiniteWord(tokenText_, value)) return -127;
    out = sign * value;
    lexer_->Consume();
    return 0;
}

// A sign alone answers 1, because one token of lookahead does not show what follows it.
// ReadTableValue can therefore still fail after this test has succeeded.
int QUV_fileFormat::PeekTableValue() {
    return PeekTest(PeekToken(), tokenText_, [&] {
        double value = 0;
        return tokenKind_ == QUV_TOKEN_INTEGER || tokenKind_ == QUV_TOKEN_REAL || tokenKind_ == QUV_TOKEN_SIGN ||
               (tokenKind_ == QUV_TOKEN_IDENTIFIER && NonFiniteWord(tokenText_, value));
    });
}

int QUV_fileFormat::PeekIdentifier() {
    return PeekTest(PeekToken(), tokenText_, [&] { return tokenKind_ == QUV_TOKEN_IDENTIFIER; });
}

int QUV_fileFormat::PeekQuotedText() {
    return PeekTest(PeekToken(), tokenText_, [&] { return tokenKind_ == QUV_TOKEN_QUOTED; });
}

int QUV_fileFormat::PeekNumber() {
    return PeekTest(PeekToken(), tokenText_,
                    [&] { return tokenKind_ == QUV_TOKEN_INTEGER || tokenKind_ == QUV_TOKEN_REAL; });
}

int QUV_fileFormat::PeekInt() {
    return PeekTest(PeekToken(), tokenText_, [&] { return tokenKind_ == QUV_TOKEN_INTEGER; });
}

int QUV_fileFormat::PeekComma() {
    return PeekTest(PeekToken(), tokenText_,
                    [&] { return tokenKind_ == QUV_TOKEN_PUNCTUATOR && SameText(tokenText_, ","); });
}

int QUV_fileFormat::PeekOpenParen() {
    return PeekTest(PeekToken(), tokenText_,
                    [&] { return tokenKind_ == QUV_TOKEN_PUNCTUATOR && SameText(tokenText_, "("); });
}

// Only the text is compared, not the kind, so a quoted text with the same characters matches as
// well. PeekComma and PeekOpenParen also require a punctuator.
int QUV_fileFormat::PeekIs(const char* text) {
    return PeekTest(PeekToken(), tokenText_, [&] { return SameText(tokenText_, text); });
}

int QUV_fileFormat::PeekOneOf(std::initializer_list<const char*> texts) {
    return PeekTest(PeekToken(), tokenText_, [&] {
        for (const char* text : texts)
            if (SameText(tokenText_, text)) return true;
        return false;
    });
}

// Looks at the token members as they stand and does not peek, so it is meaningful only after a
// peek that succeeded.
int QUV_fileFormat::TokenIs(const char* text) const { return SameText(tokenText_, text) ? 1 : 0; }

// ---- Error recovery --------------------------------------------------------------------------------

int QUV_fileFormat::SkipStatement() { return SkipTokens(false); }

// Starts at depth 0, so the tokens before the first "{" are skipped as well and the skip ends
// after the "}" that matches it.
int QUV_fileFormat::SkipBraceGroup() { return SkipTokens(true); }

// For a caller that has already consumed the opening brace: the depth starts at 1, so the first
// unmatched "}" ends the skip.
int QUV_fileFormat::SkipRestOfBraceGroup() { return SkipTokens(true, 1); }

// Error recovery for both: nested braces are counted so that a skipped block's own ";" and "}" do not
// end the skip. A statement ends before its ";" (left for the caller); a brace group after its "}".
int QUV_fileFormat::SkipTokens(bool braceGroup, int depth) {
    for (;;) {
        const int status = PeekToken();
        if (status != 0) {
            // An unknown character has been named by the lexer.
            if (network_ && status != -2 && status != -126) network_->GetLogger().Log(status);
            // The statement or group being skipped never ended.
            return NoteEarlyEnd(status);
        }
        bool done = false;
        if (tokenKind_ == QUV_TOKEN_PUNCTUATOR) {
            // Skipping the statement "a { b; } ;" takes the depth to 1 at "{", passes the inner
            // ";" because the depth is not 0, returns to 0 at "}" and stops at the last ";". A
            // brace group does not stop at a ";" at any depth.
            if (SameText(tokenText_, "{")) ++depth;
            else if (SameText(tokenText_, "}")) done = --depth == 0 && braceGroup;
            else if (!braceGroup && depth == 0 && SameText(tokenText_, ";")) return 0;
        }
        lexer_->Consume();
        if (done) return 0;
    }
}

// After a failure no lexer is left, so later token calls answer -2 instead of reading from a
// half-opened input. Only the empty file is reported here; other statuses are handed on as they
// are.
int QUV_fileFormat::OpenTextInput(int mode, const char* fileName) {
    const int status = OpenLexer(mode, fileName);
    if (status == 0) return 0;
    DeleteLexer();
    if (status == -102) ReportError(-102, "ERROR: Empty file");
    return status;
}

// Lets a reader refuse a declared count before it reserves memory for it. With 1000 bytes of input
// and 2 bytes for each item, 500 items pass and 501 are refused. An unknown size (0 or less)
// refuses nothing. bytesEach must not be 0.
bool QUV_fileFormat::InputCannotHold(long long count, int bytesEach) const {
    return inputSize_ > 0 && count > inputSize_ / bytesEach;
}

// Collects the words of an unquoted name until something that cannot belong to it: a quoted text,
// a token without a kind, one of the characters listed below, or a failed peek. The ending token
// stays for the caller. Words are appended, so a list that is not empty continues the name it
// holds.
void QUV_fileFormat::ReadNameWords(std::vector<QUV_nameWord>& words) {
    for (;;) {
        QUV_token token;
        // The lexer is peeked a second time because PeekToken keeps only the kind, text and
        // length, and the attached flag is needed too.
        if (PeekToken() != 0 || lexer_->Peek(token) != 0) return;
        if (tokenKind_ == QUV_TOKEN_QUOTED || tokenKind_ == QUV_TOKEN_NONE) return;
        // strchr also finds the terminating zero of its list, so an empty text must be ruled out
        // first. Requiring a single character lets longer punctuators become words.
        if (tokenKind_ == QUV_TOKEN_PUNCTUATOR && tokenText_[0] != '\0' && tokenText_[1] == '\0' &&
            std::strchr("{}()|;", tokenText_[0])) {
            return;
        }
        const bool attached = !words.empty() && token.attached;
        std::string blanks;
        // The blanks between two words are kept so that the name can be put together again with
        // its own spacing. They must be fetched before the token is consumed. The first word has
        // none, and an attached word follows its predecessor directly.
        if (!attached && !words.empty()) {
            const char* gap = nullptr;
            int length = 0;
            lexer_->GetGap(gap, length);
            if (gap) blanks.assign(gap, static_cast<size_t>(length));
        }
        words.push_back({tokenText_, attached, std::move(blanks)});
        lexer_->Consume();
    }
}

// Gives the centre kept for a node during reading, filled on first use from the node's present
// box, so a file that sets only one coordinate keeps the other. The handle must be that of an
// existing node. A later call with a higher handle may resize the storage, so the reference should
// not be held across calls.
QUV_fileFormat::FileCentre& QUV_fileFormat::FileCentreOf(int handle) {
    const auto at = static_cast<std::size_t>(handle);
    if (at >= fileCentres_.size()) {
        fileCentres_.resize(at + 1);
        hasFileCentre_.resize(at + 1, 0);
    }
    if (!hasFileCentre_[at]) {
        hasFileCentre_[at] = 1;
        const QUV_screenInfo& screen = network_->GetNode(handle)->GetHeader().GetScreenInfo();
        fileCentres_[at] = {screen.BoxCentreX(), screen.BoxCentreY()};
    }
    return fileCentres_[at];
}

// Applies the centres collected by FileCentreOf. It belongs after the node fields have been read,
// so that the box is placed around its centre with its final size, whichever of the two the file
// gave first.
void QUV_fileFormat::PlaceNodeCentres() {
    for (std::size_t at = 0; at < hasFileCentre_.size(); ++at) {
        // Nodes whose centre was never asked for keep the position they have.
        if (!hasFileCentre_[at]) continue;
        QUV_node* node = network_->GetNode(static_cast<int>(at));
        if (node != nullptr) node->GetHeader().GetScreenInfo().PlaceBoxCentre(fileCentres_[at].x, fileCentres_[at].y);
    }
}

int QUV_fileFormat::RefuseOpening(const char* expected) {
    int status;
    const int peeked = PeekToken();
    if (peeked == -126) status = -127;  // the lexer has named the character
    else if (peeked != 0) status = ReportErrorFormat(-127, "ERROR: End of File : Expecting '%s'", expected);
    else status = ReportErrorFormat(-127, "ERROR: '%s' : '%s' expected", tokenText_, expected);
    // The lexer goes only after the message is made, because the message quotes the token text it
    // delivered.
    DeleteLexer();
    return status;
}

// Recognises a keyword cut off by the end of the file. With "node" in the list, a last word "nod"
// is shorter and agrees in its 3 characters, so the input is marked as cut short; the complete
// "node" is not a fragment of itself. Case must agree here.
void QUV_fileFormat::NoteCutWord(std::initializer_list<const char*> words) {
    if (PeekToken() != 0 || tokenKind_ != QUV_TOKEN_IDENTIFIER) return;
    const size_t length = std::strlen(tokenText_);
    bool fragment = false;
    for (const char* word : words) fragment = fragment || (length < std::strlen(word) && std::strncmp(word, tokenText_, length) == 0);
    if (!fragment) return;
    // What follows can be seen only once the fragment is consumed, and it stays consumed even if
    // more input comes and nothing is marked.
    lexer_->Consume();
    if (PeekToken() == -111) cutShort_ = -128;
}

bool QUV_fileFormat::AtBlockEnd() {
    // A failed peek counts as the end, so a loop over the fields of a block stops. ReadBlockEnd
    // then finds no "}" and reports it.
    if (PeekToken() != 0) return true;
    return SameText(tokenText_, "}");
}

int QUV_fileFormat::ReadBlockEnd() { return ExpectToken(QUV_TOKEN_PUNCTUATOR, "}"); }

// ---- Lists -------------------------------------------------------------------------------------------

namespace {

// The shared list loop: "(" [item {"," item}] ")". isItem peeks and tests the next token, take
// converts, stores and consumes it; a take that returns a status ends the list with a non-zero one.
// kind names the items in the message that refuses a "," with none after it.
template <class IsItem, class Take>
int ReadList(QUV_fileFormat& format, int kind, IsItem isItem, Take take) {
    // Some take functions cannot fail and return nothing. This wrapper gives them status 0, so the
    // loop treats both sorts alike.
    auto taken = [&] {
        if constexpr (std::is_void_v<decltype(take())>) {
            take();
            return 0;
        } else {
            return take();
        }
    };
    int status = format.ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    // An empty list "()" is valid: without a first item the code goes straight to the closing
    // parenthesis. Anything else standing there is reported by that last ExpectToken.
    if (isItem()) {
        if ((status = taken()) != 0) return status;
        while (format.PeekComma() == 1) {
            format.AcceptToken(QUV_TOKEN_PUNCTUATOR, ",");
            // Every token isItem refuses is one ExpectToken refuses too: it logs what stands there
            // (or the end of the input) and fails.
            if (!isItem()) return format.ExpectToken(kind, nullptr);
            if ((status = taken()) != 0) return status;
        }
    }
    return format.ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

}  // namespace

// Items are appended to what out already holds and are not taken back on failure: "(a, b, 5)"
// returns -127 with a and b added. The other list readers behave in the same way.
int QUV_fileFormat::ReadIdList(QUV_stringArray& out) {
    return ReadList(*this, QUV_TOKEN_IDENTIFIER, [&] { return PeekToken() == 0 && tokenKind_ == QUV_TOKEN_IDENTIFIER; },
                    [&] {
                        out.Add(tokenText_);
                        lexer_->Consume();
                    });
}

int QUV_fileFormat::ReadStringList(QUV_stringArray& out) {
    return ReadList(*this, QUV_TOKEN_QUOTED, [&] { return PeekToken() == 0 && tokenKind_ == QUV_TOKEN_QUOTED; },
                    [&] {
                        out.Add(tokenText_);
                        lexer_->Consume();
                    });
}

int QUV_fileFormat::ReadDoubleList(QUV_doubleArray& out) {
    // Integers are accepted as items, but a message about a missing item asks for a real number.
    return ReadList(*this, QUV_TOKEN_REAL, [&] { return PeekToken() == 0 && (tokenKind_ == QUV_TOKEN_INTEGER || tokenKind_ == QUV_TOKEN_REAL); },
                    [&] {
                        double value = 0;
                        TextToNumber(tokenText_, value);
                        out.Add(value);
                        lexer_->Consume();
                    });
}

int QUV_fileFormat::ReadTableValueList(QUV_doubleArray& out) {
    return ReadList(*this, QUV_TOKEN_REAL, [&] { return PeekTableValue() == 1; },
                    [&] {
                        // A lone sign is taken as the beginning of a value: when none follows, the
                        // list ends there rather than go on without it.
                        double value = 0;
                        const int status = ReadTableValue(value);
                        // Only a value that was read is added; a failed one ends the list through
                        // the returned status, so no 0 takes its place and shifts the values after
                        // it.
                        if (status == 0) out.Add(value);
                        return status;
                    });
}

int QUV_fileFormat::ReadIntList(QUV_intArray& out) {
    return ReadList(*this, QUV_TOKEN_INTEGER, [&] { return PeekToken() == 0 && tokenKind_ == QUV_TOKEN_INTEGER; },
                    [&] {
                        int value = 0;
                        QUV_textToInt(tokenText_, value);
                        out.Add(value);
                        lexer_->Consume();
                    });
}

int QUV_fileFormat::ReadCoordinateList(QUV_intArray& out) {
    return ReadList(*this, QUV_TOKEN_INTEGER, [&] { return PeekToken() == 0 && tokenKind_ == QUV_TOKEN_INTEGER; },
                    [&] {
                        int value = 0;
                        const int status = TakeCoordinateToken(value);
                        if (status == 0) out.Add(value);
                        return status;
                    });
}

int QUV_fileFormat::ReadCentreList(std::vector<long long>& out) {
    return ReadList(*this, QUV_TOKEN_INTEGER, [&] { return PeekToken() == 0 && tokenKind_ == QUV_TOKEN_INTEGER; },
                    [&] {
                        long long value = 0;
                        const int status = TakeCentreToken(value);
                        if (status == 0) out.push_back(value);
                        return status;
                    });
}

// ---- Fields ------------------------------------------------------------------------------------------

int QUV_fileFormat::ReadKeywordValue(const char* keyword, int kind) {
    if (!keyword) return -2;
    if (!lexer_ || PeekToken() != 0 || tokenKind_ != QUV_TOKEN_IDENTIFIER || !EqualIgnoringCase(keyword, tokenText_) ||
        static_cast<int>(std::strlen(keyword)) != tokenLength_) {
        return -129;
    }
    lexer_->Consume();
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status != 0) return status;
    return ExpectToken(kind, nullptr);
}

int QUV_fileFormat::ReadIntField(const char* keyword, int& value) {
    int status = ReadKeywordValue(keyword, QUV_TOKEN_INTEGER);
    if (status != 0) return status;
    // The value token is consumed by now, but no peek has replaced it, so tokenText_ still holds
    // its text. A peek placed before this line would lose the value.
    return QUV_textToInt(tokenText_, value);
}

int QUV_fileFormat::ReadBoolField(const char* keyword, int& value) {
    int status = ReadKeywordValue(keyword, QUV_TOKEN_IDENTIFIER);
    if (status != 0) return status;
    // The comparison follows the file's case rule, so "true" is accepted only where case is
    // ignored. Any other word is reported and leaves value unchanged.
    if (SameText(tokenText_, "TRUE")) {
        value = 1;
        return 0;
    }
    if (SameText(tokenText_, "FALSE")) {
        value = 0;
        return 0;
    }
    return ReportErrorFormat(-127, "ERROR: (\"%s\") : int Expected", tokenText_);
}

// ---- Writing -----------------------------------------------------------------------------------------

int QUV_fileFormat::EscapeText(const char* text, char* out) {
    if (!text || !out) return 0;
    for (; *text; ++text) {
        switch (*text) {
            case '\t': *out++ = '\\'; *out++ = 't'; break;
            case '\n': *out++ = '\\'; *out++ = 'n'; break;
            case '\r': *out++ = '\\'; *out++ = 'r'; break;
            case '"': *out++ = '\\'; *out++ = '"'; break;
            case '\\': *out++ = '\\'; *out++ = '\\'; break;
            default: *out++ = *text; break;
        }
    }
    *out = '\0';
    return 0;
}

void QUV_fileFormat::EscapeText(const char* text, std::string& out) {
    out.clear();
    if (!text) return;
    // Room is made for the worst case and cut back afterwards: "ab" gets 5 characters and ends
    // with 2. As out is cleared first, text must not point into it.
    out.resize(2 * std::strlen(text) + 1);
    EscapeText(text, out.data());
    out.resize(std::strlen(out.c_str()));
}

// A null text is still passed to WriteAtIndent, unlike in WriteText, which writes nothing for it.
int QUV_fileFormat::WriteIndented(const char* text, int escape) {
    if (!text) return outFile_.WriteAtIndent(nullptr);
    if (!escape) return outFile_.WriteAtIndent(text);
    std::string escaped;
    EscapeText(text, escaped);
    return outFile_.WriteAtIndent(escaped.c_str());
}

int QUV_fileFormat::WriteName(const char* name) {
    // A name is never broken: an identifier split over two lines would not read back.
    if (!name) return 0;
    outFile_.WriteAtIndent("");
    return outFile_.WriteRaw(name);
}

int QUV_fileFormat::WriteText(const char* text, int escape) {
    if (!text) return 0;
    if (!escape) return outFile_.Write(text);
    std::string escaped;
    EscapeText(text, escaped);
    // Long escaped text may be broken over several lines, and the continuation marks make the
    // reader join them again. The mode is switched off right after the text, so that the
    // punctuation written next is not treated as part of it.
    BeginLineContinuation();
    int status = outFile_.Write(escaped.c_str());
    EndLineContinuation();
    return status;
}

// Writes the field on its own line and always returns 0. A null name or value leaves out the whole
// field, while an empty value is still written.
int QUV_fileFormat::WriteField(const char* name, const char* value, int quoted, int escape) {
    if (!name || !value) return 0;
    WriteName(name);
    outFile_.Write(" = ");
    if (quoted) outFile_.Write("\"");
    // Quoted or escaped values may be broken where the line is full. A plain value goes out in one
    // piece, because a break inside it would split the word.
    if (quoted || escape) WriteText(value, escape);
    else outFile_.WriteRaw(value);
    // The closing quote is never moved to a line of its own: a line break there would become part
    // of the text on reading.
    if (quoted) outFile_.WriteRaw("\"");
    outFile_.Write(";\n");
    return 0;
}

// For formats whose values must stay on one line: the value is put together in memory and written
// raw, whereas WriteField may continue it on the next line. The caller supplies the separator,
// blanks included.
int QUV_fileFormat::WriteOneLineField(const char* name, const char* separator, const char* value, int quoted,
                                      int escape) {
    if (!name || !value) return 0;
    WriteName(name);
    outFile_.Write(separator);
    std::string text = value;
    if (escape) {
        std::string escaped;
        EscapeText(text.c_str(), escaped);
        text.swap(escaped);
    }
    // The enclosing quotes are added after escaping, or they would be escaped as well. With both
    // options, say "hi" becomes "say \"hi\"".
    if (quoted) text = "\"" + text + "\"";
    outFile_.WriteRaw(text.c_str());
    outFile_.Write(";\n");
    return 0;
}

bool QUV_fileFormat::HasNodeOfType(int typeCode) const {
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        if (network_->GetNode(h)->GetDefinition()->GetType() == typeCode) return true;
    }
    return false;
}

// Returns the first node in topological order whose type is not in the list, or -1 if there is
// none, so a refusal names the same node each time for the same network.
int QUV_fileFormat::FindNodeOfOtherType(std::span<const int> types) const {
    for (int h : network_->GetTopologicalOrder()) {
        const int type = network_->GetNode(h)->GetDefinition()->GetType();
        if (std::find(types.begin(), types.end(), type) == types.end()) return h;
    }
    return -1;
}

int QUV_fileFormat::FindNodeWithoutOutcomeIds() const {
    for (int h : network_->GetTopologicalOrder()) {
        const auto* def = dynamic_cast<const QUV_discDef*>(network_->GetNode(h)->GetDefinition());
        // Nodes that are not discrete give a null cast, and those without outcomes have nothing to
        // name; neither counts.
        if (def && def->GetNumberOfOutcomes() > 0 && !def->HasOutcomeIds()) return h;
    }
    return -1;
}

// Returns the reason as a sentence about the first offending node, or an empty string if none of
// these checks objects. MAU nodes are looked for in the whole network before temporal nodes, and
// those before missing outcome ids. Nothing is logged here; RefuseWhole does that.
std::string QUV_fileFormat::WhyFormatCannotHold(const char* format, bool mau, bool outcomeIds) const {
    auto quote = [&](int h) {
        return std::string("node '") + QUV_idOrUnnamed(network_->GetNode(h)->GetId()) + "'";
    };
    for (int h : network_->GetTopologicalOrder()) {
        if (mau && network_->GetNode(h)->GetDefinition()->GetType() == QUV_TYPE_MAU) {
            return quote(h) + " is a MAU node, which " + format + " files cannot hold";
        }
    }
    for (int h : network_->GetTopologicalOrder()) {
        if (network_->GetTemporalType(h) != QUV_CONTEMPORAL) {
            return quote(h) + " is a temporal node, and " + format + " files hold no dynamic network";
        }
    }
    // When outcome ids do not matter, -1 stands in for the search result and the branch is passed
    // over.
    if (const int h = outcomeIds ? FindNodeWithoutOutcomeIds() : -1; h >= 0) {
        return quote(h) + " has outcomes without ids, and " + format + " files name every outcome";
    }
    return {};
}

int QUV_fileFormat::RefuseWhole(const char* whole, const std::string& why) const {
    const std::string text = std::string(whole) + ": " + why;
    return network_->GetLogger().Log(-2, text.c_str());
}

int QUV_fileFormat::RefuseWhatTableFormatsCannotHold(const char* whole, const char* format,
                                                     const std::string& alsoRefused) {
    // The checks run from the general to the particular, and the first reason found is the only
    // one reported. The caller's own reason comes after the common ones, and both come before the
    // test of node types.
    std::string why = WhyFormatCannotHold(format, true, true);
    if (why.empty()) why = alsoRefused;
    if (!why.empty()) return RefuseWhole(whole, why);
    const int other = FindNodeOfOtherType(QUV_TABLE_FORMAT_TYPES);
    if (other >= 0) {
        const QUV_node& node = *network_->GetNode(other);
        return ReportErrorFormat(
            -2,
            "ERROR: '%s' : Node type not supported by %s: the node is of kind %s, and %s files "
            "hold CPT, TRUTH_TABLE, NOISY_MAX, NOISY_ADDER, DECISION and UTILITY nodes only",
            QUV_idOrUnnamed(node.GetId()), format, QUV_kindName(node.GetDefinition()->GetType()), format);
    }
    // The size is checked before the tables are prepared, so a network that is refused for an
    // oversized table costs no work on divided copies.
    const int status = RefuseTablesTooLargeToBuild();
    return status != 0 ? status : PrepareComputedTables(format);
}

int QUV_fileFormat::RefuseTablesTooLargeToBuild() {
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const auto* lazy = dynamic_cast<const QUV_lazyDef*>(network_->GetNode(h)->GetDefinition());
        // A table that is already valid exists and needs no building, so only those still to be
        // computed are measured.
        if (!lazy || lazy->IsTableValid()) continue;
        const std::int64_t entries = lazy->GetFullTableEntries();
        // The count is 64 bits wide so that it can pass the limit without wrapping. 2147483647
        // entries are still allowed; 2^31, which is one more, is refused with -42.
        if (entries <= INT_MAX) continue;
        const std::string text = QUV_tableOverflow::Describe(QUV_idOrUnnamed(network_->GetNode(h)->GetId()), entries);
        return network_->GetLogger().LogFormat(-42, "ERROR: %s", text.c_str());
    }
    return 0;
}

// Checks the parameter rows of noisy nodes and keeps a copy with divided rows for each node that
// needs one; the network itself is not changed. WrittenTable later hands out the tables of these
// copies, so this must run before the tables are written.
int QUV_fileFormat::PrepareComputedTables(const char* format) {
    dividedDefinitions_.clear();
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const QUV_nodeDef& def = *network_->GetNode(h)->GetDefinition();
        if (def.GetType() != QUV_TYPE_NOISY_MAX && def.GetType() != QUV_TYPE_NOISY_ADDER) continue;
        const QUV_doubleMatrix* rows = def.GetParameters();
        if (!rows || rows->GetNumberOfDimensions() == 0) continue;
        // The last dimension runs over the entries of one row, and rows lie one after another.
        // With 12 values and a length of 3 the rows start at 0, 3, 6 and 9, and start 6 is row 2.
        // A length of 0 is kept out of the loop, which would not advance.
        const int length = rows->GetDimensionSize(rows->GetNumberOfDimensions() - 1);
        for (int start = 0; length > 0 && start < rows->GetSize(); start += length) {
            double sum = 0.0;
            for (int k = 0; k < length; ++k) sum += rows->GetData()[start + k];
            // An infinite or NaN entry makes the sum non-finite, as does an overflow of the
            // addition, so one test for the row covers them all.
            if (std::isfinite(sum)) continue;
            const std::string row = network_->DescribeRow(h, *rows, start / length);
            return network_->GetLogger().LogFormat(
                -4,
                "ERROR: Node '%s' cannot be saved in %s format: its %s sums to %s, and the full table the "
                "format holds is computed from the parameter rows divided by their sums",
                QUV_idOrUnnamed(network_->GetNode(h)->GetId()), format, row.c_str(),
                QUV_network::FormatRowSum(sum).c_str());
        }
        // Rows read as they are (every sum 1 but for its rounding) keep the table the node has. Of the
        // others, those whose sum cannot be divided by (zero, subnormal) stay as they are: inference
        // refuses the node, and so does the table read back. Divided rows hold nothing above 1, so no
        // product of the expansion leaves the range of doubles.
        std::unique_ptr<QUV_nodeDef> copy = network_->MakeDividedDefinition(def);
        // No copy means that the node's own table can be written, and WrittenTable falls back to
        // it.
        if (!copy) continue;
        // The list gets its full size, one place for each node slot, only when the first copy
        // turns up. It stays empty for networks that need none.
        if (dividedDefinitions_.empty()) dividedDefinitions_.resize(static_cast<size_t>(network_->GetSlotCount()));
        dividedDefinitions_[static_cast<size_t>(h)] = std::move(copy);
    }
    return 0;
}

// Writers should take tables from here rather than from the definition, or a node with undivided
// rows would be written with the wrong values. The table belongs to the stored copy or to def; one
// from a copy lasts until PrepareComputedTables runs again.
const QUV_doubleMatrix* QUV_fileFormat::WrittenTable(const QUV_nodeDef& def) const {
    const int h = def.GetHandle();
    // The bounds test also covers an empty list, where no handle is inside.
    if (h >= 0 && h < static_cast<int>(dividedDefinitions_.size()) && dividedDefinitions_[static_cast<size_t>(h)]) {
        return dividedDefinitions_[static_cast<size_t>(h)]->GetTable();
    }
    return def.GetTable();
}

// The caller's loss function decides for each property: it returns the end of the error sentence
// if the format would lose the property, or an empty string if not. The first loss ends the search
// with -2. The network's own properties are looked at only on request, and before those of the
// nodes.
int QUV_fileFormat::RefuseUserPropertiesLost(const char* format, bool networkProperties,
                                             UserPropertyLoss loss) const {
    auto first = [&](const QUV_userProperties& properties, std::string& name) {
        for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
            const char* value = properties.GetValue(i);
            // A missing value is handed over as an empty text, so the loss function need not deal
            // with null.
            std::string why = loss(properties.GetName(i), value ? value : "");
            if (why.empty()) continue;
            name = properties.GetName(i);
            return why;
        }
        return std::string();
    };
    std::string name;
    if (networkProperties) {
        if (const std::string why = first(network_->GetUserProperties(), name); !why.empty()) {
            const char* id = network_->GetHeader().GetId();
            return network_->GetLogger().LogFormat(
                -2, "ERROR: Network '%s' cannot be saved in %s format: its user property '%s' %s",
                id ? id : "", format, name.c_str(), why.c_str());
        }
    }
    for (int h : network_->GetTopologicalOrder()) {
        if (const std::string why = first(network_->GetNode(h)->GetHeader().GetUserProperties(), name); !why.empty()) {
            return network_->GetLogger().LogFormat(
                -2, "ERROR: Node '%s' cannot be saved in %s format: its user property '%s' %s",
                QUV_idOrUnnamed(network_->GetNode(h)->GetId()), format, name.c_str(), why.c_str());
        }
    }
    return 0;
}

// Keeps each label unique in the whole network, within one node as well as between nodes. The
// first holder in handle order keeps it: if outcome 1 of node 0 and outcome 0 of node 3 share a
// label, the one of node 3 is cleared with a warning.
void QUV_fileFormat::DropRepeatedOutcomeLabels() {
    // Each label with the outcome that holds it, as (node, outcome).
    std::unordered_map<std::string, std::pair<int, int>> holders;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        // By the kind's code, and only where labels can be: in the per-outcome block, made on the first
        // outcome text set (this runs after every read).
        QUV_nodeDef& def = *network_->GetNode(h)->GetDefinition();
        // The static cast below relies on this bit. Without the test, a definition that is not
        // discrete would be treated as one.
        if ((def.GetType() & QUV_TYPE_BIT_DISCRETE) == 0) continue;
        auto* disc = static_cast<QUV_discDef*>(&def);
        if (disc->GetDiagBlock() == nullptr) continue;
        for (int k = 0; k < disc->GetNumberOfOutcomes(); ++k) {
            const char* label = disc->GetOutcomeLabel(k);
            // Outcomes without a label are not compared, since any number of them may lack one.
            if (label == nullptr || *label == '\0') continue;
            // try_emplace leaves an existing entry alone, so held names the earlier holder for the
            // warning and first tells whether the label was new.
            const auto [held, first] = holders.try_emplace(label, h, k);
            if (first) continue;
            const auto& [node, outcome] = held->second;
            const QUV_idArray* ids = disc->GetOutcomeIds();
            const QUV_idArray* holderIds = network_->GetNode(node)->GetDefinition()->GetOutcomeIds();
            network_->GetLogger().LogFormat(
                -100, "Warning: outcome '%s' of node '%s' is given the label '%s' of outcome '%s' of node '%s'; it is dropped",
                ids ? ids->At(k) : "", QUV_idOrUnnamed(network_->GetNode(h)->GetId()), label,
                holderIds ? holderIds->At(outcome) : "", QUV_idOrUnnamed(network_->GetNode(node)->GetId()));
            // The label is cleared only after the warning, which still prints the text that label
            // points to.
            disc->SetOutcomeLabel(k, "");
        }
    }
}

// Looks for a truth table row that settles on no single outcome, since such a row could not be
// written in this form. The node's own table is checked first, then those of its temporal orders.
// It returns 0 if there is none, or the logged status for the first one found.
int QUV_fileFormat::RefuseUncertainTruthTables(const char* format) {
    auto refuse = [&](int h, const QUV_nodeDef& def, int order) {
        const auto* truth = dynamic_cast<const QUV_truthTable*>(&def);
        // -1 stands both for a definition that is no truth table and for one whose rows are all
        // certain, so both pass.
        const int row = truth ? truth->FindUncertainRow() : -1;
        if (row < 0) return 0;
        // A temporal table has parents of its own: its row is named by number only.
        const std::string where = order > 0 ? "row " + std::to_string(row) + " of its table of temporal order " +
                                                  std::to_string(order)
                                            : "its " + network_->DescribeRow(h, *def.GetParameters(), row);
        return network_->GetLogger().LogFormat(
            -2,
            "ERROR: Node '%s' cannot be saved in %s format: %s makes no outcome certain, and the format holds a "
            "truth table as the outcome each row makes certain",
            QUV_idOrUnnamed(network_->GetNode(h)->GetId()), format, where.c_str());
    };
    QUV_intArray orders;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        int status = refuse(h, *network_->GetNode(h)->GetDefinition(), 0);
        if (status != 0) return status;
        // Only plate nodes have tables of higher temporal order to check; if their orders cannot
        // be fetched, the node is passed over.
        if (network_->GetTemporalType(h) != QUV_PLATE || network_->GetTemporalOrders(h, orders) != 0) continue;
        for (int order : orders) {
            const QUV_nodeDef* def = network_->GetTemporalNetwork()->FindTemporalDefinition(h, order);
            if (def && (status = refuse(h, *def, order)) != 0) return status;
        }
    }
    return 0;
}

// Opens the block on the keyword's line and indents by one level. WriteBlockEnd takes back two
// levels and so belongs to WriteKeywordBlockStart, not to this form.
int QUV_fileFormat::WriteBraceBlockStart(const char* keyword) {
    if (!keyword) return 0;
    WriteName(keyword);
    outFile_.Write(" {\n");
    outFile_.Indent();
    return 0;
}

// An int widens to long long without loss and prints the same digits, so both kinds of field share
// one writer.
int QUV_fileFormat::WriteIntField(const char* name, int value) { return WriteCentreField(name, value); }

int QUV_fileFormat::WriteCentreField(const char* name, long long value) {
    if (!name) return 0;
    WriteName(name);
    outFile_.Write(" = ");
    outFile_.Write(std::to_string(value).c_str());
    outFile_.Write(";\n");
    return 0;
}

// Any value other than 0 is written as TRUE. ReadBoolField gives it back as 1, so other values do
// not survive a round trip.
int QUV_fileFormat::WriteBoolField(const char* name, int value) {
    if (!name) return 0;
    WriteName(name);
    outFile_.Write(value ? " = TRUE" : " = FALSE");
    outFile_.Write(";\n");
    return 0;
}

int QUV_fileFormat::WriteStringField(const char* name, const char* value) {
    if (!name || !value) return 0;
    WriteName(name);
    outFile_.Write(" = \"");
    WriteText(value, 1);
    // Written raw so that the quote stays on the line of the text; a line break before it would be
    // read as part of the value.
    outFile_.WriteRaw("\"");
    outFile_.Write(";\n");
    return 0;
}

// The brace stands on a line of its own, one level below the keyword, and the content one level
// further in. These two levels are what WriteBlockEnd removes, one before its brace and one after
// it, so the two calls must come in pairs.
int QUV_fileFormat::WriteKeywordBlockStart(const char* keyword) {
    if (!keyword) return 0;
    WriteName(keyword);
    outFile_.Write(" = \n");
    outFile_.Indent();
    outFile_.WriteAtIndent("{\n");
    outFile_.Indent();
    return 0;
}

// Sets both marks together, or clears both with null. The setting stays with outFile_ and so holds
// for the text written later, until the next call.
void QUV_fileFormat::SetQuotedContinuation(bool on) {
    outFile_.SetContinuation(on ? "\\ " : nullptr);
    outFile_.SetEscapedContinuation(on ? "\\|" : nullptr);
}

int QUV_fileFormat::WriteBlockEnd() {
    outFile_.Unindent();
    outFile_.WriteAtIndent("};\n");
    outFile_.Unindent();
    return 0;
}

int QUV_fileFormat::WriteIdList(const std::vector<const char*>& ids) {
    outFile_.Write("(");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) outFile_.Write(", ");
        // Written raw, so that an identifier is not split; a line can still be broken at the
        // separators. A null id leaves its place empty, which keeps the number of separators
        // right.
        outFile_.WriteRaw(ids[i] ? ids[i] : "");
    }
    outFile_.Write(")");
    return 0;
}

int QUV_fileFormat::WriteStringList(const std::vector<const char*>& texts) {
    outFile_.Write("(");
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            // The comma stays on the line of the text before it.
            outFile_.WriteRaw(",");
            // A blank, the quote and at least one character of the text need 3 columns. With a
            // width of 80, column 77 leaves exactly 3 and the text begins there; column 78 leaves
            // 2, and the text starts on a new line, where the indentation takes the place of the
            // blank.
            if (outFile_.GetWidth() - outFile_.GetColumn() < 3) {
                outFile_.Write("\n");
                outFile_.WriteAtIndent("\"");
            } else {
                outFile_.Write(" \"");
            }
        } else {
            outFile_.Write("\"");
        }
        WriteText(texts[i] ? texts[i] : "", 1);
        outFile_.WriteRaw("\"");
    }
    outFile_.Write(")");
    return 0;
}

// An empty array gives "()", which ReadDoubleList accepts. QUV_textNumber fills the same string
// for each value, so its text must be written before the next conversion.
int QUV_fileFormat::WriteDoubleList(const QUV_doubleArray& values) {
    outFile_.Write("(");
    std::string text;
    for (int i = 0; i < values.GetSize(); ++i) {
        if (i > 0) outFile_.Write(", ");
        QUV_textNumber(values[i], text);
        outFile_.Write(text.c_str());
    }
    outFile_.Write(")");
    return 0;
}

int QUV_fileFormat::WriteIntList(const QUV_intArray& values) {
    // Every format writes ints as it writes centres, which are ints that may be wider.
    std::vector<long long> wide(static_cast<size_t>(values.GetSize()));
    for (int i = 0; i < values.GetSize(); ++i) wide[static_cast<size_t>(i)] = values[i];
    return WriteCentreList(wide);
}

int QUV_fileFormat::WriteCentreList(std::span<const long long> values) {
    outFile_.Write("(");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) outFile_.Write(", ");
        outFile_.Write(std::to_string(values[i]).c_str());
    }
    outFile_.Write(")");
    return 0;
}

namespace {

template <class WriteList>
int WriteListField(QUV_fileFormat& format, QUV_textFile& file, const char* name, WriteList writeList) {
    // Without a name nothing is written, not even the list. The file is passed in because this
    // function is no member and cannot reach outFile_ itself; it must be the one that format
    // writes to, or the name and the list would end up in different places.
    if (!name) return 0;
    format.WriteName(name);
    file.Write(" = ");
    writeList();
    file.Write(";\n");
    return 0;
}

}  // namespace

int QUV_fileFormat::WriteIdListField(const char* name, const std::vector<const char*>& ids) {
    return WriteListField(*this, outFile_, name, [&] { WriteIdList(ids); });
}

int QUV_fileFormat::WriteStringListField(const char* name, const std::vector<const char*>& texts) {
    return WriteListField(*this, outFile_, name, [&] { WriteStringList(texts); });
}

int QUV_fileFormat::WriteDoubleListField(const char* name, const QUV_doubleArray& values) {
    return WriteListField(*this, outFile_, name, [&] { WriteDoubleList(values); });
}

int QUV_fileFormat::WriteIntListField(const char* name, const QUV_intArray& values) {
    return WriteListField(*this, outFile_, name, [&] { WriteIntList(values); });
}

int QUV_fileFormat::WriteCentreListField(const char* name, std::span<const long long> values) {
    return WriteListField(*this, outFile_, name, [&] { WriteCentreList(values); });
}
