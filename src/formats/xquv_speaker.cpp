#include "formats/xquv_speaker.h"

#include "core/network.h"
#include "formats/xml_net_loader.h"
#include "formats/xml_network_saver.h"

int QUV_xquvSpeaker::Read(const char* fileName) {
    return LoadXmlNetwork(fileName, nullptr, *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::Write(const char* fileName) {
    return SaveXmlNetwork(fileName, nullptr, *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::ReadString(const char* text) {
    return LoadXmlNetwork(nullptr, text ? text : "", *network_, extension_) ? 0 : -103;
}

int QUV_xquvSpeaker::WriteString(std::string& out) {
    return SaveXmlNetwork(nullptr, &out, *network_, extension_) ? 0 : -103;
}

// The layout extension element is not part of this build yet: a null handle reads and writes no
// extension element, like the explicit "none".
bool LoadXmlNetwork(const char* fileName, const char* text, QUV_network& network, void* extension) {
    XmlBinding* binding = nullptr;
    if (extension != nullptr && extension != QUV_XQUV_NO_EXTENSION) binding = static_cast<XmlBinding*>(extension);
    XmlNetLoader loader(network);
    return loader.Load(fileName, text, binding);
}

bool SaveXmlNetwork(const char* fileName, std::string* out, QUV_network& network, void* extension) {
    IXmlWriterExtension* writerExtension = nullptr;
    if (extension != nullptr && extension != QUV_XQUV_NO_EXTENSION) {
        writerExtension = static_cast<IXmlWriterExtension*>(extension);
    }
    XmlNetworkSaver saver;
    if (!fileName) {
        if (!out) return false;
        XmlWriterStringOutput output(out);
        saver.SetOutput(&output);
        saver.StartDocument(true);
        return saver.WriteNetwork(network, writerExtension);
    }
    XmlWriterFileOutput output;
    if (!output.Open(fileName)) {
        network.GetLogger().LogFormat(-103, "Can't open file %s", fileName);
        return false;
    }
    saver.SetOutput(&output);
    saver.StartDocument(true);
    bool ok = saver.WriteNetwork(network, writerExtension);
    // A full disk or a closed stream must not pass for a saved network.
    bool written = output.Close() && !saver.HasFailed();
    if (!written) network.GetLogger().LogFormat(-103, "Can't write file %s", fileName);
    return ok && written;
}
