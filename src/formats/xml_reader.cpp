/*
 * Turns XML text into handler calls by running Expat over a buffer and matching elements against a
 * tree of bindings. Files, streams and strings all arrive at ParseBuffer, whose callbacks lead to
 * StartElement, CharacterData and EndElement. These share a stack of frames, one per open element,
 * with its binding, text, flags and the children seen so far. A handler gets Start before its
 * frame is pushed, Text for each token if it wants text, and End before the frame is popped. Fail
 * reports an error, detaches the callbacks and makes the parse return false. XmlErrorHandler
 * formats such reports for a logger.
 */
#include "formats/xml_reader.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/input_file.h"
#include "core/logger.h"
#include "core/numeric.h"
#include "core/text_encoding.h"

namespace {

// The first read size of Parse, which doubles its step from here.
constexpr int kChunkSize = 4096;

// The C locale's space characters; bytes from 0x80 up always belong to tokens. The only bytes up to
// the blank that Expat lets into text are tab, line feed, carriage return and the blank itself (the
// other controls are not well-formed), so one comparison tells a space: token scanning runs over every
// byte of every table.
inline bool IsSpace(unsigned char c) { return c <= ' '; }

// The first space at or after p, or end. Eight bytes are tested at a time for a byte below '!' (the
// lowest flagged byte is exact; bytes from 0x80 up are never flagged), since every byte of a table's
// text passes through here.
const unsigned char* FindSpace(const unsigned char* p, const unsigned char* end) {
    // Counting zero bits from the low end finds the first byte in memory only on a little-endian
    // machine; others use the byte loop below, which also handles the last seven bytes or fewer.
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // Subtracting '!' (0x21) sets a byte's top bit if the byte was smaller: a blank, 0x20,
            // becomes 0xFF and is flagged, while 'A', 0x41, becomes 0x20 and is not. The ~word
            // term drops bytes that had the top bit set before. A borrow can disturb only higher
            // bytes, which lie after the first match.
            const std::uint64_t below = (word - kOnes * '!') & ~word & (kOnes * 0x80);
            // The flag is the top bit of its byte, so a space in the third byte gives bit 23, and
            // 23 >> 3 is offset 2.
            if (below != 0) return p + (std::countr_zero(below) >> 3);
            p += 8;
        }
    }
    while (p < end && !IsSpace(*p)) ++p;
    return p;
}

}  // namespace

// The whole token must be a number. from_chars is tried first; strtod then takes forms that it
// refuses, such as "+1.5", or "1e999", which becomes infinity. On failure the value may have been
// overwritten, so callers must go by the result.
bool XmlParseDouble(const std::string& token, double& value) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc() && result.ptr == end) return true;
    char* stop = nullptr;
    value = std::strtod(begin, &stop);
    // For an empty token strtod stops where it began, which is also the end, so emptiness needs
    // its own test.
    return !token.empty() && stop == end;
}

const char* GetDownloadNotice() {
    return "Please download most recent version of TOLVA/Dorvo from:\nhttps://www.tolva.dev/download";
}

// Hands out the smaller of what is left and what was asked: with 10 bytes left and a size of 4096
// it returns 10, and 0 on the next call, which ends the loop in Parse.
int XmlInputStringStream::Read(char* buffer, int size) {
    std::ptrdiff_t left = end_ - pos_;
    int count = left < size ? static_cast<int>(left) : size;
    if (count > 0) {
        std::memcpy(buffer, pos_, count);
        pos_ += count;
    }
    return count;
}

int XmlInputFileStream::Read(char* buffer, int size) {
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), stream_));
}

// A child that is not an XmlBinding is ignored. Its place in the list is the index under which a
// frame records it as seen. In occurs, bit 1 makes the child required and bit 2 lets it repeat, so
// 0 means at most once and 3 means one or more.
void XmlBinding::AddChild(IXmlBinding* child, int occurs) {
    auto* binding = dynamic_cast<XmlBinding*>(child);
    if (binding) children_.push_back({binding, occurs});
}

void XmlBinding::AddAttribute(const char* name, bool required) {
    attributes_.push_back({name ? name : "", required});
}

// ParseBuffer frees its parser and clears the pointer when it finishes, so there is something to
// free here only if a parse did not get that far.
XmlReader::~XmlReader() {
    if (parser_) XML_ParserFree(parser_);
}

bool XmlReader::ParseFile(const char* fileName, XmlBinding* root, IXmlErrorHandler* errors) {
    bool notRegular = false;
    // Cleared so that the reason given below comes from this attempt to open the file and not from
    // an earlier call.
    errno = 0;
    std::FILE* file = QUV_openInputFile(fileName, "rb", &notRegular);
    if (!file) {
        if (errors) {
            // Reported at position 0, 0, as no text has been read yet.
            std::string message = "Can't open file ";
            message += fileName ? fileName : "";
            message += QUV_openFailureReason(errno, notRegular);
            errors->Error(message.c_str(), 0, 0);
        }
        return false;
    }
    XmlInputFileStream input(file);
    bool ok = Parse(input, root, errors);
    std::fclose(file);
    return ok;
}

bool XmlReader::ParseString(const char* text, XmlBinding* root, IXmlErrorHandler* errors) {
    // A null text is parsed as an empty document, which Expat refuses because it has no root
    // element.
    if (!text) text = "";
    return ParseBuffer(text, std::strlen(text), root, errors);
}

// The whole input is read first and handed over at once: the parser scans a token again from its
// start each time more of it arrives, so feeding small pieces makes a long token cost the square of
// its length.
bool XmlReader::Parse(IXmlInputStream& input, XmlBinding* root, IXmlErrorHandler* errors) {
    std::string text;
    std::size_t size = 0;
    std::size_t step = kChunkSize;
    while (true) {
        // The buffer is enlarged before each read and size counts the bytes really filled, so the
        // tail beyond size is scratch space until the final resize.
        text.resize(size + step);
        const int count = input.Read(text.data() + size, static_cast<int>(step));
        if (count <= 0) break;
        size += static_cast<std::size_t>(count);
        // A short read does not mean the end, only a count of 0 or less does; it just leaves the
        // step as it is. Full reads double it from 4096 up to 2^26 bytes.
        if (static_cast<std::size_t>(count) < step) continue;
        // Grows geometrically, so that the copies stay linear in the input.
        if (step < (std::size_t{1} << 26)) step *= 2;
    }
    text.resize(size);
    return ParseBuffer(text.data(), size, root, errors);
}

bool XmlReader::ParseBuffer(const char* data, std::size_t size, XmlBinding* root, IXmlErrorHandler* errors) {
    // The parser reads UTF-16 by itself, but not UTF-32, whose characters it would take for bytes that
    // form no XML; such input is refused for what it is.
    const QUV_textEncoding encoding = QUV_detectTextEncoding(reinterpret_cast<const unsigned char*>(data), size);
    if (encoding.kind == QUV_textEncoding::kUtf32LittleEndian || encoding.kind == QUV_textEncoding::kUtf32BigEndian) {
        if (errors) {
            errors->Error((QUV_unreadableEncodingText(encoding) + " or UTF-16").c_str(), 1, 0);
        }
        return false;
    }
    if (parser_) XML_ParserFree(parser_);
    parser_ = XML_ParserCreate(nullptr);
    if (!parser_) throw std::bad_alloc();
    // The callbacks are static functions, and this pointer is how they find their way back to the
    // reader.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::OnStart, &XmlReader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlReader::OnText);
    root_ = root;
    errors_ = errors;
    stopped_ = false;
    // Only the depth is reset. The frames of an earlier parse stay allocated, and PushFrame clears
    // each one as it is used again.
    depth_ = 0;

    bool ok = true;
    constexpr std::size_t kMaxPiece = std::size_t{1} << 30;  // the parser takes an int length
    std::size_t done = 0;
    // The body runs at least once, so that empty input still reaches Expat with the final flag and
    // is reported. Input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB, with the flag on the
    // last.
    do {
        const std::size_t piece = size - done < kMaxPiece ? size - done : kMaxPiece;
        const bool final = done + piece == size;
        if (XML_Parse(parser_, data + done, static_cast<int>(piece), final) == XML_STATUS_ERROR) {
            if (errors_) {
                int line, column;
                // The position and the error code live in the parser, so both are read before it
                // is freed below.
                GetPosition(line, column);
                std::string message = XML_ErrorString(XML_GetErrorCode(parser_));
                // A file saved in UTF-16 whose declaration still names the encoding it was written in.
                if (encoding.IsUtf16() && XML_GetErrorCode(parser_) == XML_ERROR_INCORRECT_ENCODING) {
                    message += ": the file is encoded in " + QUV_textEncodingName(encoding);
                }
                errors_->Error(message.c_str(), line, column);
            }
            ok = false;
            break;
        }
        // Fail does not make XML_Parse return an error: Expat carries on through the piece with
        // the callbacks detached, and the failure is picked up here.
        if (stopped_) ok = false;
        done += piece;
    } while (done < size && !stopped_);

    depth_ = 0;
    XML_ParserFree(parser_);
    parser_ = nullptr;
    // The attribute array belongs to Expat, so the pointer must not outlive the parser.
    attributes_ = nullptr;
    return ok;
}

// Ends the parse from inside a callback. It returns normally, so whoever calls it must return too,
// and code that runs a handler tests stopped_ afterwards. Further errors in the same callback are
// still reported.
void XmlReader::Fail(const char* message) {
    if (errors_) {
        int line, column;
        GetPosition(line, column);
        errors_->Error(message ? message : "", line, column);
    }
    if (parser_) {
        XML_SetElementHandler(parser_, nullptr, nullptr);
        XML_SetCharacterDataHandler(parser_, nullptr);
    }
    stopped_ = true;
}

// Gives 0, 0 when no parse is running. Expat counts lines from 1 and columns from 0.
void XmlReader::GetPosition(int& line, int& column) const {
    if (!parser_) {
        line = 0;
        column = 0;
        return;
    }
    line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
    column = static_cast<int>(XML_GetCurrentColumnNumber(parser_));
}

// What this holds depends on the moment: a single token during Text, and all text directly inside
// the element during End if the handler does not want tokens. In Start the new frame is not pushed
// yet, so it is not the new element's text.
const std::string& XmlReader::GetElementText() const {
    static const std::string empty;
    const Frame* top = Top();
    return top ? top->text : empty;
}

void XmlReader::GetDecodedText(std::string& out) const {
    out.clear();
    const std::string& text = GetElementText();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            // A backslash takes the next character with it: \t and \n become tab and line feed,
            // and any other character stands for itself, so a doubled backslash gives one. A lone
            // backslash at the very end is kept.
            char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += c;
        }
    }
}

// The array alternates names and values and ends with a null name. It is set only while a
// handler's Start runs; at other times every attribute looks absent. The returned text is Expat's
// and must be copied to be kept.
const char* XmlReader::FindAttribute(const char* name) const {
    if (!attributes_) return nullptr;
    for (const char** a = attributes_; a[0]; a += 2) {
        if (std::strcmp(a[0], name) == 0) return a[1];
    }
    return nullptr;
}

// An absent attribute and an empty one both give an empty string.
void XmlReader::ReadStringAttribute(const char* name, std::string& out) const {
    const char* value = FindAttribute(name);
    out = value ? value : "";
}

// An absent attribute gives the fallback and counts as success. Any spelling other than the two
// exact words, "True" or "1" for instance, fails the whole parse and leaves out unchanged.
bool XmlReader::ReadBoolAttribute(const char* name, bool& out, bool fallback) {
    const char* value = FindAttribute(name);
    if (!value) {
        out = fallback;
        return true;
    }
    if (std::strcmp(value, "true") == 0) {
        out = true;
        return true;
    }
    if (std::strcmp(value, "false") == 0) {
        out = false;
        return true;
    }
    FailText(std::string("'true' or 'false' expected as value of boolean attribute '") + name + "'");
    return false;
}

bool XmlReader::ReadIntAttribute(const char* name, int& out, int fallback) {
    const char* value = FindAttribute(name);
    if (!value) {
        out = fallback;
        return true;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good value look out of range.
    errno = 0;
    long parsed = std::strtol(value, &end, 10);
    // Only a zero result is checked for trailing text (files rely on "12px"-style leniency), but a
    // value that does not fit an int is refused rather than silently wrapped.
    bool outOfRange = errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX;
    // "12px" gives 12, while "px" and "0px" both parse as 0 with text left over and are refused.
    // An empty value leaves nothing over and reads as 0.
    if ((parsed == 0 && *end != '\0') || outOfRange) {
        FailText(std::string("Integer value expected for attribute '") + name + "'");
        return false;
    }
    out = static_cast<int>(parsed);
    return true;
}

bool XmlReader::ReadDoubleAttribute(const char* name, double& out, double fallback) {
    const char* value = FindAttribute(name);
    if (!value) {
        out = fallback;
        return true;
    }
    char* end = nullptr;
    double parsed = std::strtod(value, &end);
    // Same leniency as for integers: "1.5x" gives 1.5, and "x" is refused because it yields 0 with
    // text left over.
    if (parsed == 0.0 && *end != '\0') {
        FailText(std::string("Floating point value expected for attribute '") + name + "'");
        return false;
    }
    out = parsed;
    return true;
}

// The reader keeps no pointer to the binding it makes here.
XmlBinding* XmlReader::CreateBinding(IXmlHandler* handler, const char* name, unsigned flags) {
    return new XmlBinding(handler, name, flags);
}

// Frames are reused from one element to the next, which saves allocating their text again, so each
// field has to be reset here. A frame whose binding stays null marks ignored content.
XmlReader::Frame& XmlReader::PushFrame() {
    if (depth_ == static_cast<int>(frames_.size())) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.binding = nullptr;
    frame.seen = 0;
    frame.seenMore.clear();
    frame.text.clear();
    frame.flags = 0;
    return frame;
}

void XMLCALL XmlReader::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlReader*>(self)->StartElement(name, attributes);
}

void XMLCALL XmlReader::OnEnd(void* self, const XML_Char*) { static_cast<XmlReader*>(self)->EndElement(); }

void XMLCALL XmlReader::OnText(void* self, const XML_Char* text, int length) {
    static_cast<XmlReader*>(self)->CharacterData(text, length);
}

void XmlReader::StartElement(const char* name, const char** attributes) {
    XmlBinding* binding = nullptr;
    // The value a root with flags 4 inherits: bit 1 makes unknown attributes an error and bit 2
    // unknown child elements, so such a root is strict in both.
    int parentFlags = 3;
    Frame* parent = Top();
    if (!parent) {
        if (!root_ || root_->GetName() != name) {
            FailText(std::string("Unknown root element '") + name + "', expected '" +
                     (root_ ? root_->GetName() : std::string()) + "'");
            return;
        }
        binding = root_;
    } else {
        if (!parent->binding) {
            // The end tag of an ignored element pops a frame like any other, so one must be pushed
            // to keep the depth in step.
            PushFrame();  // inside ignored content: silently ignored too
            return;
        }
        parentFlags = parent->flags;
        const auto& children = parent->binding->GetChildren();
        // Measured once, so that most candidates are told apart by their length alone.
        const std::string_view wanted(name);
        size_t index = 0;
        for (; index < children.size(); ++index) {
            if (children[index].binding->GetName() == wanted) break;
        }
        if (index == children.size()) {
            if (parentFlags & 2) {
                FailText(std::string("Unknown element '") + name + "' in '" + parent->binding->GetName() +
                         "'");
                return;
            }
            if (errors_) {
                int line, column;
                GetPosition(line, column);
                // The unknown element is reported once. Its frame gets no binding, so everything
                // beneath it is skipped without further reports.
                errors_->UnknownElement(name, parent->binding->GetName().c_str(), line, column);
            }
            PushFrame();
            return;
        }
        bool seen;
        // The first 64 children are tracked as bits of one word. A child at index 70, say, uses
        // seenMore, which PushFrame empties and which is sized here when first needed.
        if (index < 64) {
            seen = (parent->seen >> index) & 1u;
            parent->seen |= std::uint64_t{1} << index;
        } else {
            if (parent->seenMore.size() < children.size()) parent->seenMore.resize(children.size());
            seen = parent->seenMore[index];
            parent->seenMore[index] = true;
        }
        // The child has been marked as seen by now, so a repeat is recognised whether or not it is
        // allowed.
        if (seen && !(children[index].occurs & 2)) {
            FailText(std::string("Multiple occurences of '") + name + "' not allowed in '" +
                     parent->binding->GetName() + "'");
            return;
        }
        binding = children[index].binding;
    }

    int flags = static_cast<int>(binding->GetFlags());
    // Flags of 4 mean "as the parent". The resolved value is stored in the frame, so inheritance
    // carries on through several levels.
    if (flags == 4) flags = parentFlags;
    // Checked before the handler runs, so Start can count on the required attributes being there.
    if (!CheckAttributes(*binding, name, attributes, (flags & 1) == 0)) return;

    attributes_ = attributes;
    if (IXmlHandler* handler = binding->GetHandler()) handler->Start(*this);
    attributes_ = nullptr;
    // After a failed Start no frame is pushed; the end callback is detached, so none is missed.
    if (stopped_) return;

    Frame& frame = PushFrame();
    frame.binding = binding;
    frame.flags = flags;
}

// A missing required attribute fails in either mode; tolerate affects only undeclared ones, which
// are then reported one by one instead of ending the parse.
bool XmlReader::CheckAttributes(const XmlBinding& binding, const char* element, const char** attributes,
                                bool tolerate) {
    for (const auto& declared : binding.GetAttributes()) {
        if (!declared.required) continue;
        bool present = false;
        for (const char** a = attributes; a[0]; a += 2) {
            if (std::strcmp(declared.name.c_str(), a[0]) == 0) {
                present = true;
                break;
            }
        }
        if (!present) {
            FailText("Required attribute '" + declared.name + "' not found in element '" + element + "'");
            return false;
        }
    }
    for (const char** a = attributes; a[0]; a += 2) {
        bool declared = false;
        const std::string_view given(a[0]);
        for (const auto& attribute : binding.GetAttributes()) {
            if (attribute.name == given) {
                declared = true;
                break;
            }
        }
        if (declared) continue;
        if (!tolerate) {
            FailText(std::string("Unknown attribute '") + a[0] + "' in element '" + element + "'");
            return false;
        }
        if (errors_) {
            int line, column;
            GetPosition(line, column);
            errors_->UnknownAttribute(element, a[0], line, column);
        }
    }
    return true;
}

// Expat may split text anywhere, even inside a number, so the frame's text carries an unfinished
// token to the next call. The pieces "0.2" and "5 1" deliver 0.25, and "1" waits for more text or
// for the end tag.
void XmlReader::CharacterData(const char* text, int length) {
    Frame* top = Top();
    // Text of ignored content is never read, so it is not kept either.
    if (!top || !top->binding) return;
    IXmlHandler* handler = top->binding->GetHandler();
    if (!handler || !handler->WantsText()) {
        // Without a token handler the text is kept whole, spaces included, for End to read.
        top->text.append(text, static_cast<size_t>(length));
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    // Leading spaces are skipped only when no token is pending. Otherwise a space at the front
    // must be seen by the loop, as it is what completes the token carried over.
    if (top->text.empty()) {
        while (p < end && IsSpace(*p)) ++p;
    }
    while (p < end) {
        const unsigned char* start = p;
        p = FindSpace(p, end);
        // No space was found, so the token may go on in the next piece and is not delivered yet.
        if (p == end) {
            top->text.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
            return;
        }
        top->text.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
        handler->Text(*this);
        if (stopped_) return;
        // Emptied only after the handler has read the token, and before the next one is collected.
        top->text.clear();
        while (p < end && IsSpace(*p)) ++p;
    }
}

void XmlReader::EndElement() {
    Frame* top = Top();
    if (!top) return;
    if (XmlBinding* binding = top->binding) {
        IXmlHandler* handler = binding->GetHandler();
        // A last token with no space after it is still waiting here and must be delivered before
        // End.
        if (handler && handler->WantsText() && !top->text.empty()) {
            handler->Text(*this);
            if (stopped_) return;  // a failed last token ends the element's handling too
        }
        if (handler) handler->End(*this);
        // Runs even when the end function has just failed, so the log names the missing element too.
        const auto& children = binding->GetChildren();
        for (size_t i = 0; i < children.size(); ++i) {
            if (!(children[i].occurs & 1)) continue;
            // seenMore stays empty if no child from index 64 on has appeared, so an index beyond
            // its size means not seen.
            bool seen = i < 64 ? ((top->seen >> i) & 1u) != 0
                               : (i < top->seenMore.size() && top->seenMore[i]);
            if (!seen) {
                FailText("Required element '" + children[i].binding->GetName() + "' not present in element '" +
                         binding->GetName() + "'");
                return;
            }
        }
    }
    // The failure paths above return without popping; ParseBuffer resets the depth itself.
    --depth_;
}

// Call before each load, as it clears the unknown content flag of the previous one. The file name
// is held as a pointer and must stay valid while messages are made; null leaves the name out. With
// a null logger nothing is logged.
void XmlErrorHandler::Init(const char* fileName, QUV_logger* logger) {
    fileName_ = fileName;
    logger_ = logger;
    unknownContent_ = false;
}

void XmlErrorHandler::AppendPosition(std::string& out, int line, int column) const {
    out += " at ";
    QUV_appendInt(out, line);
    out += ", ";
    QUV_appendInt(out, column);
    if (fileName_) {
        out += " while loading ";
        out += fileName_;
    }
}

void XmlErrorHandler::FormatMessage(const char* message, int line, int column, std::string& out) const {
    out = "Error";
    AppendPosition(out, line, column);
    out += ": ";
    out += message ? message : "";
}

void XmlErrorHandler::Error(const char* message, int line, int column) {
    if (!logger_) return;
    std::string text;
    FormatMessage(message, line, column, text);
    // Errors are logged with -103, the warnings below with -100.
    logger_->Log(-103, text.c_str());
}

void XmlErrorHandler::UnknownElement(const char* name, const char* parent, int line, int column) {
    // Set before the logger test, so unknown content is remembered even when nothing can be
    // logged.
    unknownContent_ = true;
    if (!logger_) return;
    std::string text = "Warning: Ignored unknown element '";
    text += name;
    text += "'";
    AppendPosition(text, line, column);
    logger_->Log(-100, text.c_str());
}

void XmlErrorHandler::UnknownAttribute(const char* element, const char* attribute, int line, int column) {
    unknownContent_ = true;
    if (!logger_) return;
    std::string text = "Warning: Ignored unknown attribute '";
    text += attribute;
    text += "' in '";
    text += element;
    text += "'";
    AppendPosition(text, line, column);
    logger_->Log(-100, text.c_str());
}

// Leaves the unknown content flag alone, so a plain warning does not bring on the summary below.
void XmlErrorHandler::Warn(const std::string& message, int line, int column) {
    if (!logger_) return;
    std::string text = "Warning: " + message;
    AppendPosition(text, line, column);
    logger_->Log(-100, text.c_str());
}

// Adds one summary line however many unknown items were met. It does not clear the flag, so it
// belongs once after each load.
void XmlErrorHandler::ReportUnknownContent() {
    if (!unknownContent_ || !logger_) return;
    std::string text = "XML contains unknown elements and/or attributes. ";
    text += GetDownloadNotice();
    logger_->Log(-100, text.c_str());
}
