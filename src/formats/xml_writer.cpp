#include "formats/xml_writer.h"

#include <algorithm>
#include <new>
#include <charconv>
#include <cstring>

#include "core/utf8_text.h"

XmlWriterFileOutput::~XmlWriterFileOutput() { Close(); }

bool XmlWriterFileOutput::Open(const char* path) {
    Close();
    if (!path) return false;
    stream_ = std::fopen(path, "wt");
    return stream_ != nullptr;
}

bool XmlWriterFileOutput::Close() {
    if (!stream_) return true;
    // A full disk often shows only when the buffer is flushed.
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
}

bool XmlWriterFileOutput::Write(const char* text) {
    return stream_ != nullptr && std::fputs(text, stream_) != EOF;
}

bool XmlWriterFileOutput::WriteChar(char c) {
    return stream_ != nullptr && std::fputc(static_cast<unsigned char>(c), stream_) != EOF;
}

void XmlWriter::AppendDouble(std::string& out, double x) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::general, 16);
    double back = 0;
    auto parsed = std::from_chars(buffer, result.ptr, back);
    // Sixteen digits do not always name a double uniquely; seventeen always do. NaN never compares
    // equal, and its text reads back as NaN anyway.
    if (x == x && (parsed.ec != std::errc() || back != x)) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::general, 17);
    }
    out.append(buffer, result.ptr);
}

namespace {

// The length of the well-formed UTF-8 sequence of an XML character starting at p, or 0 when there is
// none: besides what no UTF-8 holds, the non-characters U+FFFE and U+FFFF, which XML 1.0 excludes.
int XmlCharacterLength(const unsigned char* p, const unsigned char* end) {
    const int n = QUV_utf8SequenceLength(p, end);
    if (n == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
    return n;
}

}  // namespace

void XmlWriter::AppendEscaped(std::string& out, const char* text, EscapeMode mode) {
    if (!text) return;
    const auto* end = reinterpret_cast<const unsigned char*>(text + std::strlen(text));
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Tab, newline and carriage return are kept through a save: as backslash escapes in
            // escaped-text mode, as character references otherwise, which any XML reader turns back
            // into the byte (in an attribute value, a literal one would be read as a blank).
            case '\t':
                out += mode == EscapeMode::kEscapedText ? "\\t" : "&#9;";
                break;
            case '\n':
                out += mode == EscapeMode::kEscapedText ? "\\n" : "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\\':
                out += mode == EscapeMode::kEscapedText ? "\\\\" : "\\";
                break;
            default:
                // Other control bytes cannot appear in an XML 1.0 document at all.
                if (c < 32) {
                    out += '.';
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (const int n = XmlCharacterLength(reinterpret_cast<const unsigned char*>(p), end); n > 0) {
                    out.append(p, static_cast<size_t>(n));
                    p += n - 1;
                } else {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
        }
    }
}

const char* XmlWriter::FindUnkeptCharacter(const char* text, int* length) {
    return QUV_findUnheldCharacter(text, length, true);
}

const char* XmlWriter::FindUnheldCharacter(const char* text, int* length) { return QUV_findUnheldCharacter(text, length); }

void XmlWriter::Flush() {
    if (!line_.empty()) {
        if (!output_ || !output_->Write(line_.c_str())) failed_ = true;
        line_.clear();
    }
}

void XmlWriter::Indent() {
    line_.append(static_cast<size_t>(std::clamp(depth_, 0, kMaxIndentation)), '\t');
}

void XmlWriter::BeginTag(const char* name) {
    Indent();
    line_ += '<';
    line_ += name;
    for (const auto& [attribute, value] : pending_) {
        line_ += ' ';
        line_ += attribute;
        line_ += "=\"";
        AppendEscaped(line_, value.c_str(), EscapeMode::kAttribute);
        line_ += '"';
    }
    pending_.clear();
}

void XmlWriter::StartDocument(bool withDeclaration) {
    depth_ = 0;
    if (withDeclaration) {
        line_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        Flush();
    }
}

void XmlWriter::StartDocumentWithStylesheet(const char* reference) {
    StartDocument(true);
    line_ += "<?xml-stylesheet type=\"text/xsl\" href=\"";
    line_ += reference ? reference : "";
    line_ += "\"?>\n";
    Flush();
}

void XmlWriter::StartDocumentWithDoctype(const char* root, const char* systemId) {
    StartDocument(true);
    line_ += "<!DOCTYPE ";
    line_ += root ? root : "";
    line_ += " SYSTEM \"";
    line_ += systemId ? systemId : "";
    line_ += "\">\n";
    Flush();
}

void XmlWriter::OpenElement(const char* name) {
    BeginTag(name);
    line_ += ">\n";
    Flush();
    ++depth_;
}

void XmlWriter::CloseElement(const char* name) {
    --depth_;
    // Elements close from guards' destructors, also while an exhausted memory unwinds the writing:
    // a line that cannot grow fails the output instead of ending the process.
    try {
        Indent();
        line_ += "</";
        line_ += name;
        line_ += ">\n";
        Flush();
    } catch (const std::bad_alloc&) {
        line_.clear();
        failed_ = true;
    }
}

void XmlWriter::WriteTextElement(const char* name, const char* text, bool escape) {
    BeginTag(name);
    if (!text) {
        line_ += " />\n";
    } else {
        line_ += '>';
        AppendEscaped(line_, text, escape ? EscapeMode::kEscapedText : EscapeMode::kText);
        line_ += "</";
        line_ += name;
        line_ += ">\n";
    }
    Flush();
}

void XmlWriter::AddAttribute(const char* name, const char* value) {
    pending_.emplace_back(name ? name : "", value ? value : "");
}

void XmlWriter::AddIntAttribute(const char* name, int value) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    pending_.emplace_back(name ? name : "", std::string(buffer, result.ptr));
}

void XmlWriter::AddBoolAttribute(const char* name, bool value) { AddAttribute(name, value ? "true" : "false"); }

void XmlWriter::AddDoubleAttribute(const char* name, double value) {
    std::string text;
    AppendDouble(text, value);
    pending_.emplace_back(name ? name : "", std::move(text));
}

void XmlWriter::WriteDoubleListElement(const char* name, const double* values, int count,
                                       const char* specialText, double special) {
    BeginTag(name);
    line_ += '>';
    for (int i = 0; i < count; ++i) {
        if (i > 0) line_ += ' ';
        if (specialText && values[i] == special) {
            line_ += specialText;
        } else {
            AppendDouble(line_, values[i]);
        }
    }
    line_ += "</";
    line_ += name;
    line_ += ">\n";
    Flush();
}

void XmlWriter::WriteIntListElement(const char* name, const int* values, int count) {
    BeginTag(name);
    line_ += '>';
    char buffer[16];
    for (int i = 0; i < count; ++i) {
        if (i > 0) line_ += ' ';
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), values[i]);
        line_.append(buffer, result.ptr);
    }
    line_ += "</";
    line_ += name;
    line_ += ">\n";
    Flush();
}

void XmlWriter::WriteStringListElement(const char* name, const char* const* values, int count) {
    BeginTag(name);
    line_ += '>';
    for (int i = 0; i < count; ++i) {
        if (i > 0) line_ += ' ';
        // Identifiers never need escaping; anything else must not break the document.
        AppendEscaped(line_, values[i], EscapeMode::kText);
    }
    line_ += "</";
    line_ += name;
    line_ += ">\n";
    Flush();
}

void XmlWriter::WriteComment(const char* text) {
    Indent();
    line_ += "<!-- ";
    line_ += text ? text : "";
    line_ += " -->\n";
    Flush();
}
