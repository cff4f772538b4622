#include "formats/xquv_speaker.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "core/case_library.h"
#include "core/documentation.h"
#include "core/input_file.h"
#include "core/memory_capacity.h"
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
#include "formats/xml_writer.h"

namespace {

// How a refusal names the character at `at`, of `length` bytes, that XML cannot keep.
std::string UnkeptCharacterText(const char* at, int length) {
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
    return text;
}

// A property's value is element text: XML 1.0 has no way to write most control characters, nor the
// non-characters U+FFFE and U+FFFF, which the writer would turn into another character.
std::string XmlPropertyLoss(const char*, const char* value) {
    int length = 0;
    const char* at = XmlWriter::FindUnkeptCharacter(value, &length);
    if (!at) return {};
    return UnkeptCharacterText(at, length) + " in its value, which XML files cannot hold";
}

// Every text field of the network the document holds besides user properties, until visit answers
// true: visit(text, name), where name() gives how a refusal names the field (built only when asked).
template <class Visit>
bool AnyText(QUV_network& net, Visit&& visit) {
    auto quoted = [](const char* id) { return std::string("'") + (id ? id : "") + "'"; };
    const QUV_header& header = net.GetHeader();
    if (visit(header.GetName(), [] { return std::string("the name of the network"); }) ||
        visit(header.GetComment(), [] { return std::string("the description of the network"); })) {
        return true;
    }
    auto links = [&](const QUV_documentation& doc, auto&& owner) {
        for (int i = 0; i < doc.GetCount(); ++i) {
            auto link = [&] { return " of documentation link " + std::to_string(i) + " of " + owner(); };
            if (visit(doc.GetTitle(i), [&] { return "the title" + link(); }) ||
                visit(doc.GetPath(i), [&] { return "the path" + link(); })) {
                return true;
            }
        }
        return false;
    };
    QUV_submodelTable& table = net.GetSubmodelTable();
    for (int h = table.GetFirst(); h >= 0; h = table.GetNext(h)) {
        const QUV_submodel& sub = *table.GetSubmodel(h);
        auto owner = [&] { return "submodel " + quoted(sub.header.GetId()); };
        if (visit(sub.header.GetName(), [&] { return "the name of " + owner(); }) ||
            visit(sub.header.GetComment(), [&] { return "the description of " + owner(); })) {
            return true;
        }
        for (const QUV_textBox& box : sub.textBoxes) {
            if (visit(box.caption.c_str(), [&] { return "the caption of a text box of " + owner(); })) return true;
        }
    }
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        auto owner = [&] { return "node " + quoted(node.GetId()); };
        if (visit(node.GetHeader().GetName(), [&] { return "the name of " + owner(); }) ||
            visit(node.GetHeader().GetComment(), [&] { return "the description of " + owner(); }) ||
            visit(node.GetQuestion(), [&] { return "the question of " + owner(); }) ||
            links(node.GetHeader().GetDocumentation(), owner)) {
            return true;
        }
        // By the kind's code: the walk runs on every save.
        const QUV_nodeDef& def = *node.GetDefinition();
        if (def.GetType() == QUV_TYPE_EQUATION) {
            const std::vector<QUV_equationInterval>& intervals = static_cast<const QUV_equation&>(def).GetDiscIntervals();
            for (size_t k = 0; k < intervals.size(); ++k) {
                if (visit(intervals[k].id.c_str(),
                          [&] { return "the label of interval " + std::to_string(k) + " of " + owner(); })) {
                    return true;
                }
            }
        }
        // An outcome's texts live in the definition's per-outcome block, made on the first one set.
        const auto* disc = (def.GetType() & QUV_TYPE_BIT_DISCRETE) != 0 ? static_cast<const QUV_discDef*>(&def) : nullptr;
        const QUV_idArray* ids = disc != nullptr && disc->GetDiagBlock() != nullptr ? disc->GetOutcomeIds() : nullptr;
        for (int k = 0; ids != nullptr && k < disc->GetNumberOfOutcomes() && k < ids->GetSize(); ++k) {
            auto outcome = [&] { return "outcome " + quoted(ids->At(k)) + " of " + owner(); };
            const QUV_documentation* doc = disc->GetOutcomeDocumentation(k);
            if (visit(disc->GetOutcomeLabel(k), [&] { return "the label of " + outcome(); }) ||
                visit(disc->GetOutcomeFix(k), [&] { return "the fix of " + outcome(); }) ||
                visit(disc->GetOutcomeDescription(k), [&] { return "the description of " + outcome(); }) ||
                (doc != nullptr && links(*doc, outcome))) {
                return true;
            }
        }
    }
    for (int c = 0; c < net.GetCaseCount(); ++c) {
        const QUV_case& cs = *net.GetCase(c);
        // The name itself may be the text refused: the case is named by its index too.
        auto owner = [&] { return "case " + std::to_string(c); };
        if (visit(cs.GetName().c_str(), [&] { return "the name of " + owner(); }) ||
            visit(cs.GetCategory().c_str(), [&] { return "the category of " + owner() + " " + quoted(cs.GetName().c_str()); }) ||
            visit(cs.GetDescription().c_str(),
                  [&] { return "the description of " + owner() + " " + quoted(cs.GetName().c_str()); })) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Tab, newline and carriage return are written as character references; other control characters, and
// the non-characters U+FFFE and U+FFFF, no XML 1.0 document can hold, so a text holding one is refused
// rather than written as another text.
int QUV_xquvSpeaker::RefuseTextsLost() {
    std::string refused;
    AnyText(*network_, [&](const char* text, auto&& field) {
        int length = 0;
        const char* at = XmlWriter::FindUnheldCharacter(text, &length);
        if (at == nullptr) return false;
        refused = field() + " " + UnkeptCharacterText(at, length) + ", which XML files cannot hold";
        return true;
    });
    if (refused.empty()) return 0;
    const char* id = network_->GetHeader().GetId();
    return network_->GetLogger().LogFormat(-2, "ERROR: Network '%s' cannot be saved in XML format: %s", id ? id : "",
                                           refused.c_str());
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
