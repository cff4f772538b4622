#pragma once

// The XML writing layer: a streaming writer, one element per line, one tab of indentation per
// nesting level. Attributes are collected and written with the next start tag; text is escaped on
// the way out. No tree and no stack of names is kept: the caller names an element again to close it,
// usually through XmlElementGuard.
//
// Escaping: < > & " ' become entities everywhere. Attribute values write control bytes below 32 as
// '.'. Element text keeps tab, newline and carriage return: plain text as character references,
// escaped-text mode as \t, \n (and \\ for a backslash) with carriage returns as a character
// reference, so multi-line text is stored on one line and reads back unchanged (the reader's
// GetDecodedText undoes the backslash escapes). Other control bytes cannot be stored and become '.'.
//
// Doubles are written with "%.16g" when that reads back to the same double, else with "%.17g", so
// every value survives a write and a read bit for bit.
//
// Failed writes (a full disk, a closed stream) are remembered: HasFailed() tells the caller that the
// output is incomplete.

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

class IXmlWriterOutput {
public:
    // True when written.
    virtual bool Write(const char* text) = 0;
    virtual bool WriteChar(char c) = 0;

protected:
    ~IXmlWriterOutput() = default;
};

// Appends to a string the caller owns. A string that cannot grow fails the write, as a full disk fails
// a file's: the writer closes its elements from destructors, where an exception would end the process.
class XmlWriterStringOutput : public IXmlWriterOutput {
public:
    explicit XmlWriterStringOutput(std::string* target) : target_(target) {}
    bool Write(const char* text) override {
        try {
            target_->append(text);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool WriteChar(char c) override {
        try {
            target_->push_back(c);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    std::string* target_;
};

class XmlWriterFileOutput : public IXmlWriterOutput {
public:
    XmlWriterFileOutput() = default;
    XmlWriterFileOutput(const XmlWriterFileOutput&) = delete;
    XmlWriterFileOutput& operator=(const XmlWriterFileOutput&) = delete;
    ~XmlWriterFileOutput();

    // Opens path for writing ("wt"), replacing an existing file; true when it opened.
    bool Open(const char* path);
    // Flushes and closes; false when any write or the close failed.
    bool Close();

    bool Write(const char* text) override;
    bool WriteChar(char c) override;

private:
    std::FILE* stream_ = nullptr;
};

class IXmlWriter {
public:
    virtual void SetOutput(IXmlWriterOutput* output) = 0;
    virtual void OpenElement(const char* name) = 0;
    virtual void CloseElement(const char* name) = 0;
    // With a null text, the empty-element form; escape chooses escaped-text mode for the text.
    virtual void WriteTextElement(const char* name, const char* text, bool escape) = 0;
    virtual void AddAttribute(const char* name, const char* value) = 0;
    virtual void AddIntAttribute(const char* name, int value) = 0;
    virtual void AddBoolAttribute(const char* name, bool value) = 0;
    virtual void AddDoubleAttribute(const char* name, double value) = 0;
    virtual void Release() = 0;
    virtual ~IXmlWriter() = default;
};

class XmlWriter : public IXmlWriter {
public:
    XmlWriter() = default;
    ~XmlWriter() override = default;

    void SetOutput(IXmlWriterOutput* output) override { output_ = output; }
    void OpenElement(const char* name) override;
    void CloseElement(const char* name) override;
    void WriteTextElement(const char* name, const char* text, bool escape) override;
    void AddAttribute(const char* name, const char* value) override;
    void AddIntAttribute(const char* name, int value) override;
    void AddBoolAttribute(const char* name, bool value) override;
    void AddDoubleAttribute(const char* name, double value) override;
    void Release() override { delete this; }

    // Depth 0 and, when asked, the declaration line.
    void StartDocument(bool withDeclaration);
    void StartDocumentWithStylesheet(const char* reference);
    void StartDocumentWithDoctype(const char* root, const char* systemId);
    // One line, values separated by single blanks; a value equal to special is written as
    // specialText when one is given (NaN never matches).
    void WriteDoubleListElement(const char* name, const double* values, int count, const char* specialText,
                                double special);
    void WriteIntListElement(const char* name, const int* values, int count);
    // The strings are written escaped like element text (identifiers come out unchanged).
    void WriteStringListElement(const char* name, const char* const* values, int count);
    void WriteComment(const char* text);

    // Drops the attributes added since the last start tag.
    void DiscardAttributes() { pending_.clear(); }
    // True once any write to the output failed.
    bool HasFailed() const { return failed_; }
    int GetDepth() const { return depth_; }

    // Appends the shortest of "%.16g" and "%.17g" that reads back to x.
    static void AppendDouble(std::string& out, double x);
    enum class EscapeMode { kAttribute, kText, kEscapedText };
    // Appends text escaped for an attribute value, plain element text or escaped-text mode. Bytes that
    // are not part of well-formed UTF-8 are taken as Latin-1 characters and written as their UTF-8
    // form: a document declared UTF-8 cannot hold them raw, and no reader could open it again.
    static void AppendEscaped(std::string& out, const char* text, EscapeMode mode);
    // The first byte of text that element text cannot keep, whatever the mode (AppendEscaped writes a
    // stand-in for it): a control byte other than tab, newline and carriage return, a byte of no
    // well-formed UTF-8, or the start of U+FFFE or U+FFFF; null when there is none. *length is the
    // length of its sequence (1 for a single byte).
    static const char* FindUnkeptCharacter(const char* text, int* length);
    // The first character of text that no XML 1.0 document can hold in any way: a control byte other
    // than tab, newline and carriage return, or U+FFFE or U+FFFF; null when there is none. Bytes of no
    // well-formed UTF-8 do not count (AppendEscaped writes them as Latin-1 characters).
    static const char* FindUnheldCharacter(const char* text, int* length);

    // Lines are indented by one tab per level of nesting, up to this many: deeper elements (submodels
    // nested further) line up at this indentation, so that the text of a deep tree grows with its size
    // rather than with the square of its depth. Readers ignore the whitespace between elements.
    static constexpr int kMaxIndentation = 32;

private:
    void BeginTag(const char* name);
    void Indent();
    void Flush();

    IXmlWriterOutput* output_ = nullptr;
    std::vector<std::pair<std::string, std::string>> pending_;
    int depth_ = 0;
    bool failed_ = false;
    // The line being built; handed to the output once per line.
    std::string line_;
};

// Opens an element on construction and closes it, by the kept name, on destruction.
class XmlElementGuard {
public:
    XmlElementGuard(IXmlWriter& writer, const char* name) : name_(name), writer_(&writer) {
        writer_->OpenElement(name_.c_str());
    }
    ~XmlElementGuard() { writer_->CloseElement(name_.c_str()); }
    XmlElementGuard(const XmlElementGuard&) = delete;
    XmlElementGuard& operator=(const XmlElementGuard&) = delete;

private:
    std::string name_;
    IXmlWriter* writer_;
};

class IXmlWriterExtension {
public:
    // Writes one complete extension element at the writer's current depth.
    virtual void Write(IXmlWriter& writer) = 0;
    virtual void Destroy() = 0;

protected:
    ~IXmlWriterExtension() = default;
};
