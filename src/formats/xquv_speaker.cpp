#include "formats/xquv_speaker.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "core/input_file.h"
#include "core/network.h"
#include "core/node.h"
#include "core/table_capacity.h"
#include "formats/xml_dorvo_loader.h"
#include "formats/xml_dorvo_saver.h"
#include "formats/xml_net_loader.h"
#include "formats/xml_network_saver.h"
#include "formats/xml_writer.h"

namespace {

// A property's value is element text: XML 1.0 has no way to write most control characters, nor the
// non-characters U+FFFE and U+FFFF, which the writer would turn into another character.
std::string XmlPropertyLoss(const char*, const char* value) {
    int length = 0;
    const char* at = XmlWriter::FindUnkeptCharacter(value, &length);
    if (!at) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    char text[96];
    if (length == 1 && bytes[0] < 0x80) {
        std::snprintf(text, sizeof text, "holds the control character U+%04X", bytes[0]);
    } else if (length == 3) {
        const unsigned code = ((bytes[0] & 0x0Fu) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
        std::snprintf(text, sizeof text, "holds the non-character U+%04X", code);
    } else {
        std::snprintf(text, sizeof text, "holds the byte 0x%02X, which is no UTF-8,", bytes[0]);
    }
    return std::string(text) + " in its value, which XML files cannot hold";
}

}  // namespace

int QUV_xquvSpeaker::RefuseWhatItCannotHold() {
    if (const int refused = RefuseUncertainTruthTables("XML"); refused != 0) return refused;
    return RefuseUserPropertiesLost("XML", true, &XmlPropertyLoss);
}

int QUV_xquvSpeaker::Read(const char* fileName) {
    return LoadXmlNetwork(fileName, nullptr, *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::Write(const char* fileName) {
    const int refused = RefuseWhatItCannotHold();
    if (refused != 0) return refused;
    bool exhausted = false;
    if (SaveXmlNetwork(fileName, nullptr, *network_, extension_, exhausted)) return 0;
    return exhausted ? -42 : -103;
}

int QUV_xquvSpeaker::ReadString(const char* text) {
    return LoadXmlNetwork(nullptr, text ? text : "", *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::WriteString(std::string& out) {
    const int refused = RefuseWhatItCannotHold();
    if (refused != 0) return refused;
    bool exhausted = false;
    if (SaveXmlNetwork(nullptr, &out, *network_, extension_, exhausted)) return 0;
    return exhausted ? -42 : -103;
}

// A null handle means the built-in layout extension, the all-ones handle none, anything else the
// caller's binding (reading) or extension writer (writing).
bool LoadXmlNetwork(const char* fileName, const char* text, QUV_network& network, void* extension) {
    XmlNetLoader loader(network);
    if (extension == QUV_XQUV_NO_EXTENSION) return loader.Load(fileName, text, nullptr);
    if (extension != nullptr) return loader.Load(fileName, text, static_cast<XmlBinding*>(extension));
    XmlDorvoLoader layout(loader, network);
    return loader.Load(fileName, text, layout.GetRootBinding());
}

bool SaveXmlNetwork(const char* fileName, std::string* out, QUV_network& network, void* extension) {
    bool exhausted = false;
    return SaveXmlNetwork(fileName, out, network, extension, exhausted);
}

bool SaveXmlNetwork(const char* fileName, std::string* out, QUV_network& network, void* extension, bool& exhausted) {
    exhausted = false;
    XmlDorvoSaver layout(network);
    IXmlWriterExtension* writerExtension = &layout;
    if (extension == QUV_XQUV_NO_EXTENSION) writerExtension = nullptr;
    if (extension != nullptr && extension != QUV_XQUV_NO_EXTENSION) {
        writerExtension = static_cast<IXmlWriterExtension*>(extension);
    }
    XmlNetworkSaver saver;
    if (!fileName) {
        if (!out) return false;
        XmlWriterStringOutput output(out);
        saver.SetOutput(&output);
        saver.StartDocument(true);
        bool ok = false;
        // A table's text is built whole before it goes out, and the string grows with each line: where
        // memory runs out the text is dropped and the failure told.
        try {
            ok = saver.WriteNetwork(network, writerExtension);
        } catch (const std::bad_alloc&) {
            ok = false;
            exhausted = true;
        }
        exhausted = exhausted || saver.HasFailed();
        if (ok && !exhausted) return true;
        if (exhausted) {
            const QUV_tableCensus census = QUV_takeTableCensus(network);
            const char* id = census.largest >= 0 ? network.GetNode(census.largest)->GetId() : nullptr;
            network.GetLogger().LogFormat(
                -42, "The text of the network ran out of memory (its tables hold %lld entries, %lld of them in the "
                     "table of node '%s')",
                static_cast<long long>(census.total),
                static_cast<long long>(census.largestEntries), id ? id : "");
        }
        out->clear();
        out->shrink_to_fit();
        return false;
    }
    XmlWriterFileOutput output;
    errno = 0;
    if (!output.Open(fileName)) {
        const std::string reason = QUV_openFailureReason(errno);
        network.GetLogger().LogFormat(-103, "Can't open file %s%s", fileName, reason.c_str());
        return false;
    }
    saver.SetOutput(&output);
    saver.StartDocument(true);
    bool ok = false;
    try {
        ok = saver.WriteNetwork(network, writerExtension);
    } catch (const std::bad_alloc&) {
        exhausted = true;
        network.GetLogger().LogFormat(-42, "Writing file %s ran out of memory", fileName);
    }
    // A full disk or a closed stream must not pass for a saved network.
    bool written = output.Close() && !saver.HasFailed() && !exhausted;
    if (!written && !exhausted) network.GetLogger().LogFormat(-103, "Can't write file %s", fileName);
    return ok && written;
}
