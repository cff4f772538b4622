#include "formats/xquv_speaker.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "core/case_library.h"
#include "core/documentation.h"
#include "core/input_file.h"
#include "core/memory_capacity.h"
#include "core/utf8_text.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/table_capacity.h"
#include "definitions/disc_def.h"
#include "equations/equation_def.h"
#include "formats/xml_dorvo_loader.h"
#include "formats/xml_dorvo_saver.h"
#include "formats/xml_net_loader.h"
#include "formats/xml_network_saver.h"
#include "formats/network_texts.h"
#include "formats/xml_writer.h"

namespace {

// A property's value is element text: XML 1.0 has no way to write most control characters, nor the
// non-characters U+FFFE and U+FFFF, which the writer would turn into another character.
std::string XmlPropertyLoss(const char*, const char* value) {
    int length = 0;
    const char* at = XmlWriter::FindUnkeptCharacter(value, &length);
    if (!at) return {};
    return "holds " + QUV_unheldCharacterText(at, length) + " in its value, which XML files cannot hold";
}

}  // namespace

// Tab, newline and carriage return are written as character references; other control characters, and
// the non-characters U+FFFE and U+FFFF, no XML 1.0 document can hold, so a text holding one is refused
// rather than written as another text. The binding's calls that set such a text and every reader
// refuse it already: only a text set otherwise from C++ comes this far.
int QUV_xquvSpeaker::RefuseTextsLost() {
    const std::string refused = QUV_findUnheldNetworkText(*network_);
    if (refused.empty()) return 0;
    const char* id = network_->GetHeader().GetId();
    return network_->GetLogger().LogFormat(-2, "ERROR: Network '%s' cannot be saved in XML format: %s, which XML files cannot hold",
                                           id ? id : "", refused.c_str());
}

int QUV_xquvSpeaker::RefuseWhatItCannotHold() {
    if (const int refused = RefuseUncertainTruthTables("XML"); refused != 0) return refused;
    if (const int refused = RefuseTextsLost(); refused != 0) return refused;
    return RefuseUserPropertiesLost("XML", true, &XmlPropertyLoss);
}

int QUV_xquvSpeaker::Read(const char* fileName) {
    if (!LoadXmlNetwork(fileName, nullptr, *network_, extension_)) return -103;
    DropRepeatedOutcomeLabels();
    return 0;
}

int QUV_xquvSpeaker::Write(const char* fileName) {
    const int refused = RefuseWhatItCannotHold();
    if (refused != 0) return refused;
    bool exhausted = false;
    if (SaveXmlNetwork(fileName, nullptr, *network_, extension_, exhausted)) return 0;
    return exhausted ? -42 : -103;
}

int QUV_xquvSpeaker::ReadString(const char* text) {
    if (!LoadXmlNetwork(nullptr, text ? text : "", *network_, extension_)) return -103;
    DropRepeatedOutcomeLabels();
    return 0;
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
                     "table of node '%s'): %s",
                static_cast<long long>(census.total),
                static_cast<long long>(census.largestEntries), id ? id : "", QUV_describeMemoryUse().c_str());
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
        network.GetLogger().LogFormat(-42, "Writing file %s ran out of memory: %s", fileName,
                                      QUV_describeMemoryUse().c_str());
    }
    // A full disk or a closed stream must not pass for a saved network.
    bool written = output.Close() && !saver.HasFailed() && !exhausted;
    if (!written && !exhausted) network.GetLogger().LogFormat(-103, "Can't write file %s", fileName);
    return ok && written;
}
