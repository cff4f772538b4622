#include "formats/xquv_speaker.h"

#include <cerrno>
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

int QUV_xquvSpeaker::Read(const char* fileName) {
    return LoadXmlNetwork(fileName, nullptr, *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::Write(const char* fileName) {
    const int refused = RefuseUncertainTruthTables("XML");
    if (refused != 0) return refused;
    bool exhausted = false;
    if (SaveXmlNetwork(fileName, nullptr, *network_, extension_, exhausted)) return 0;
    return exhausted ? -42 : -103;
}

int QUV_xquvSpeaker::ReadString(const char* text) {
    return LoadXmlNetwork(nullptr, text ? text : "", *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::WriteString(std::string& out) {
    const int refused = RefuseUncertainTruthTables("XML");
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
