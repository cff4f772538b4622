#pragma once

// The XML reading layer. A loader declares the shape of its document as a tree of element bindings
// (which children an element may hold, how often, which attributes it may carry) and registers
// handler functions per element; the layer drives Expat over the input in 4096-byte chunks, enforces
// the declaration and calls the handlers. No document tree is built.
//
// Strictness flags of a binding (bit 0 attributes, bit 1 child elements; set = undeclared content is
// an error, clear = a warning and the content is skipped):
//   0 lenient, 1 attributes strict, 2 children strict, 3 both strict, 4 inherit from the parent
//   (3 for the root).
// Occurrence flags of AddChild: bit 0 required, bit 1 repeatable.
//
// Errors go to the error handler's Error with line and column (code -103 in XmlErrorHandler); the
// first error stops the parse and leaves whatever the loader built in place. Expat's own protections
// (entity-amplification limits) stay on and no external entity is ever loaded.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QUV_logger;
class IXmlReader;
class XmlBinding;

// The notice that ends the unknown-content and version messages.
const char* GetDownloadNotice();

// The whole token read as one double (the shortest correctly rounded reading first, then strtod's
// wider syntax); false when the token is empty or any of it is left over.
bool XmlParseDouble(const std::string& token, double& value);

class IXmlInputStream {
public:
    // Copies up to size bytes into buffer; the count copied, 0 at the end.
    virtual int Read(char* buffer, int size) = 0;

protected:
    ~IXmlInputStream() = default;
};

// Reads from a text the caller keeps alive.
class XmlInputStringStream : public IXmlInputStream {
public:
    XmlInputStringStream(const char* begin, const char* end) : pos_(begin), end_(end) {}
    int Read(char* buffer, int size) override;

private:
    const char* pos_;
    const char* end_;
};

// Reads from a C stream opened and closed by the caller.
class XmlInputFileStream : public IXmlInputStream {
public:
    explicit XmlInputFileStream(std::FILE* stream) : stream_(stream) {}
    int Read(char* buffer, int size) override;

private:
    std::FILE* stream_;
};

class IXmlHandler {
public:
    virtual void Start(IXmlReader& reader) = 0;
    virtual void End(IXmlReader& reader) = 0;
    // Called once per whitespace-separated token of the element's text.
    virtual void Text(IXmlReader& reader) = 0;
    // True when the element's text is delivered token by token through Text.
    virtual bool WantsText() const = 0;

protected:
    ~IXmlHandler() = default;
};

class IXmlBinding {
public:
    // Declares a child element (the child's name is its binding's name); occurs: bit 0 required,
    // bit 1 repeatable.
    virtual void AddChild(IXmlBinding* child, int occurs) = 0;
    virtual void AddAttribute(const char* name, bool required) = 0;
    // Deletes the binding; a null binding is allowed through the free function below.
    virtual void Release() = 0;
    virtual ~IXmlBinding() = default;
};

class XmlBinding : public IXmlBinding {
public:
    struct Child {
        XmlBinding* binding;
        int occurs;
    };
    struct Attribute {
        std::string name;
        bool required;
    };

    XmlBinding(IXmlHandler* handler, const char* name, unsigned flags)
        : handler_(handler), name_(name ? name : ""), flags_(flags) {}

    void AddChild(IXmlBinding* child, int occurs) override;
    void AddAttribute(const char* name, bool required) override;
    void Release() override { delete this; }

    IXmlHandler* GetHandler() const { return handler_; }
    const std::string& GetName() const { return name_; }
    const std::vector<Child>& GetChildren() const { return children_; }
    const std::vector<Attribute>& GetAttributes() const { return attributes_; }
    unsigned GetFlags() const { return flags_; }

protected:
    void SetHandler(IXmlHandler* handler) { handler_ = handler; }

private:
    IXmlHandler* handler_;
    std::string name_;
    std::vector<Child> children_;
    std::vector<Attribute> attributes_;
    unsigned flags_;
};

class IXmlErrorHandler {
public:
    virtual void Error(const char* message, int line, int column) = 0;
    virtual void UnknownElement(const char* name, const char* parent, int line, int column) = 0;
    virtual void UnknownAttribute(const char* element, const char* attribute, int line, int column) = 0;

protected:
    ~IXmlErrorHandler() = default;
};

class IXmlReader {
public:
    virtual bool ParseFile(const char* fileName, XmlBinding* root, IXmlErrorHandler* errors) = 0;
    virtual bool ParseString(const char* text, XmlBinding* root, IXmlErrorHandler* errors) = 0;
    virtual bool Parse(IXmlInputStream& input, XmlBinding* root, IXmlErrorHandler* errors) = 0;
    // Reports message with the current position, stops delivering events and makes the parse fail.
    virtual void Fail(const char* message) = 0;
    virtual void GetPosition(int& line, int& column) const = 0;
    // The top element's text (in token mode: the current token).
    virtual const std::string& GetElementText() const = 0;
    // The same text with the backslash escapes \t, \n and \<c> decoded.
    virtual void GetDecodedText(std::string& out) const = 0;
    // The attribute's value, empty when absent.
    virtual void ReadStringAttribute(const char* name, std::string& out) const = 0;
    // The typed readers leave the default when the attribute is absent; they return false only after
    // calling Fail, and the calling handler then returns at once.
    virtual bool ReadBoolAttribute(const char* name, bool& out, bool fallback) = 0;
    virtual bool ReadIntAttribute(const char* name, int& out, int fallback) = 0;
    virtual bool ReadDoubleAttribute(const char* name, double& out, double fallback) = 0;
    // A new binding owned by the caller.
    virtual XmlBinding* CreateBinding(IXmlHandler* handler, const char* name, unsigned flags) = 0;
    virtual void Release() = 0;
    virtual ~IXmlReader() = default;
};

class XmlReader : public IXmlReader {
public:
    XmlReader() = default;
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    ~XmlReader() override;

    bool ParseFile(const char* fileName, XmlBinding* root, IXmlErrorHandler* errors) override;
    bool ParseString(const char* text, XmlBinding* root, IXmlErrorHandler* errors) override;
    bool Parse(IXmlInputStream& input, XmlBinding* root, IXmlErrorHandler* errors) override;
    // Parses a text held in memory in one pass (size bytes, no terminator needed).
    bool ParseBuffer(const char* data, std::size_t size, XmlBinding* root, IXmlErrorHandler* errors);
    void Fail(const char* message) override;
    void GetPosition(int& line, int& column) const override;
    const std::string& GetElementText() const override;
    void GetDecodedText(std::string& out) const override;
    void ReadStringAttribute(const char* name, std::string& out) const override;
    bool ReadBoolAttribute(const char* name, bool& out, bool fallback) override;
    bool ReadIntAttribute(const char* name, int& out, int fallback) override;
    bool ReadDoubleAttribute(const char* name, double& out, double fallback) override;
    XmlBinding* CreateBinding(IXmlHandler* handler, const char* name, unsigned flags) override;
    void Release() override { delete this; }

    // The attribute's raw value, null when absent (valid only inside a start handler).
    const char* FindAttribute(const char* name) const;
    bool IsStopped() const { return stopped_; }

private:
    // One open element. Frames are kept and reused across elements so that their text buffers keep
    // their capacity; depth_ counts the frames in use.
    struct Frame {
        XmlBinding* binding = nullptr;
        // Bit i: child entry i of the binding was met. Bindings with more than 64 children use
        // seenMore for the rest.
        std::uint64_t seen = 0;
        std::vector<bool> seenMore;
        std::string text;
        int flags = 0;
    };

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* text, int length);

    void StartElement(const char* name, const char** attributes);
    void EndElement();
    void CharacterData(const char* text, int length);
    bool CheckAttributes(const XmlBinding& binding, const char* element, const char** attributes,
                         bool tolerate);
    Frame& PushFrame();
    Frame* Top() { return depth_ > 0 ? &frames_[depth_ - 1] : nullptr; }
    const Frame* Top() const { return depth_ > 0 ? &frames_[depth_ - 1] : nullptr; }
    void FailText(const std::string& message) { Fail(message.c_str()); }

    std::vector<Frame> frames_;
    int depth_ = 0;
    XmlBinding* root_ = nullptr;
    const char** attributes_ = nullptr;
    XML_Parser parser_ = nullptr;
    bool stopped_ = false;
    IXmlErrorHandler* errors_ = nullptr;
};

// Calls the loader's member functions; each of the three may be absent.
template <class Loader>
class XmlHandler : public XmlBinding, public IXmlHandler {
public:
    using Member = void (Loader::*)(IXmlReader&);

    XmlHandler(Loader* loader, const char* name, Member start, Member end, Member text, unsigned flags)
        : XmlBinding(nullptr, name, flags), loader_(loader), start_(start), end_(end), text_(text) {
        SetHandler(static_cast<IXmlHandler*>(this));
    }

    void Start(IXmlReader& reader) override {
        if (start_) (loader_->*start_)(reader);
    }
    void End(IXmlReader& reader) override {
        if (end_) (loader_->*end_)(reader);
    }
    void Text(IXmlReader& reader) override {
        if (text_) (loader_->*text_)(reader);
    }
    bool WantsText() const override { return text_ != nullptr; }

private:
    Loader* loader_;
    Member start_;
    Member end_;
    Member text_;
};

// A handler that is not itself a binding: its owner makes the binding with CreateBinding and
// releases it.
template <class Loader>
class XmlDelegator : public IXmlHandler {
public:
    using Member = void (Loader::*)(IXmlReader&);

    XmlDelegator() = default;
    XmlDelegator(Loader* loader, Member start, Member end, Member text)
        : loader_(loader), start_(start), end_(end), text_(text) {}

    void Start(IXmlReader& reader) override {
        if (start_) (loader_->*start_)(reader);
    }
    void End(IXmlReader& reader) override {
        if (end_) (loader_->*end_)(reader);
    }
    void Text(IXmlReader& reader) override {
        if (text_) (loader_->*text_)(reader);
    }
    bool WantsText() const override { return text_ != nullptr; }

    XmlBinding* binding = nullptr;

private:
    Loader* loader_ = nullptr;
    Member start_ = nullptr;
    Member end_ = nullptr;
    Member text_ = nullptr;
};

// Logs errors (-103) and warnings (-100) with their position into a network logger.
class XmlErrorHandler : public IXmlErrorHandler {
public:
    XmlErrorHandler() = default;

    // fileName may be null (reading text); both are borrowed. Clears the unknown-content flag.
    void Init(const char* fileName, QUV_logger* logger);

    // "Error at <line>, <column>[ while loading <file>]: <message>", logged with -103.
    void Error(const char* message, int line, int column) override;
    void UnknownElement(const char* name, const char* parent, int line, int column) override;
    void UnknownAttribute(const char* element, const char* attribute, int line, int column) override;
    // "Warning: <message> at <line>, <column>[ while loading <file>]", logged with -100: content read
    // past without stopping the load.
    void Warn(const std::string& message, int line, int column);

    void FormatMessage(const char* message, int line, int column, std::string& out) const;
    void AppendPosition(std::string& out, int line, int column) const;
    // When content was skipped: logs (-100) the unknown-content notice.
    void ReportUnknownContent();
    bool HasUnknownContent() const { return unknownContent_; }

private:
    const char* fileName_ = nullptr;
    bool unknownContent_ = false;
    QUV_logger* logger_ = nullptr;
};
