#pragma once

// The speaker of the XML network format (extensions "xquv" and "qquv", and every network text).
// Reading fills the network through its own operations while the document is parsed; writing walks
// the network and streams the document out.
//
// The extension handle selects the content of the "extensions" element: null for the built-in layout
// element, QUV_XQUV_NO_EXTENSION for none, anything else for the caller's own (an XmlBinding when
// reading, an IXmlWriterExtension when writing).

#include <cstdint>
#include <string>

#include "formats/network_format.h"

class QUV_network;

inline void* const QUV_XQUV_NO_EXTENSION = reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0));

class QUV_xquvSpeaker : public QUV_fileFormat {
public:
    explicit QUV_xquvSpeaker(QUV_network* network) : QUV_fileFormat(network) {}

    // 0, or -103 with the reason in the network's log.
    int Read(const char* fileName) override;
    // 0, -2 for what the format cannot hold (logged), or -103 when the file cannot be opened, a write
    // to it fails, or a node has a kind the format cannot write (logged).
    int Write(const char* fileName) override;
    bool SkipIdChecks() override { return true; }
    bool SkipCycleChecks() override { return true; }
    void SetExtension(void* extension) override { extension_ = extension; }

    int ReadString(const char* text);
    // Appends the document to out; 0, -2 for what the format cannot hold, or -103 when a node has a
    // kind the format cannot write (logged).
    int WriteString(std::string& out);

private:
    // Refusals common to files and strings, logged before anything is written: a truth table with a
    // row that makes no outcome certain, a text or a user property value the document cannot hold
    // (-2).
    int RefuseWhatItCannotHold();
    // A text field holding a character no XML document can hold (-2, naming the field).
    int RefuseTextsLost();

    void* extension_ = nullptr;
};

// True when the document was read completely. Exactly one of fileName and text is given.
bool LoadXmlNetwork(const char* fileName, const char* text, QUV_network& network, void* extension);
// With a file name: true when the file was opened and every write succeeded. With a string: true.
// False as well when a node has a kind the format cannot write.
bool SaveXmlNetwork(const char* fileName, std::string* out, QUV_network& network, void* extension);
// The same; exhausted tells that the text (out) could not grow, which is logged with -42.
bool SaveXmlNetwork(const char* fileName, std::string* out, QUV_network& network, void* extension, bool& exhausted);
