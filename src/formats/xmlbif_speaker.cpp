/*
 * Saves a network as an XMLBIF 0.3 document and reads such documents back. Saving first checks
 * that the network fits the format, then streams the variables followed by the definitions through
 * XmlWriter. Reading declares the element tree as bindings, and the parse calls the loader's
 * handlers, which change the network as elements close. The handlers share the current node, the
 * collected outcomes, table values and held parents, which each start handler resets, and a map
 * from variable names to node handles. A VARIABLE must therefore come before any DEFINITION that
 * refers to it, and within a DEFINITION the FOR must come first.
 */
#include "formats/xmlbif_speaker.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/double_matrix.h"
#include "core/input_file.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/text_encoding.h"
#include "core/node_arrangement.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"
#include "formats/read_table_size.h"
#include "formats/xml_writer.h"

namespace {

// Bits for the occurs argument of AddChild, so they combine: 1 | 2 = 3 marks a child that must
// appear and may appear again.
constexpr int kRequired = 1;
constexpr int kRepeatable = 2;
constexpr unsigned kLenient = 0;
constexpr unsigned kInherit = 4;

// True when the file's first character past blanks (and a byte-order mark) is not "<": the file holds
// no XML document at all, whatever else it may be. A file in UTF-16 or UTF-32 is not judged: the
// parser's message names its encoding.
bool StartsOutsideXml(const char* fileName) {
    std::FILE* file = QUV_openInputFile(fileName, "rb");
    if (!file) return false;
    unsigned char head[4];
    // A file shorter than four bytes passes the smaller count that fread returned, so the unread
    // part of head is not counted as file content.
    const QUV_textEncoding encoding = QUV_detectTextEncoding(head, std::fread(head, 1, sizeof head, file));
    int c = EOF;
    // Detection has already consumed up to four bytes, so the scan goes back to just after the
    // mark: offset 3 when a UTF-8 mark is present, 0 when there is none.
    if (encoding.IsUtf8() && std::fseek(file, encoding.byteOrderMark, SEEK_SET) == 0) {
        c = std::fgetc(file);
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file);
    }
    std::fclose(file);
    // An empty file, one with nothing but blanks, and one in another encoding all leave c at EOF
    // and give false, so the hint in Read is not logged for them.
    return c != EOF && c != '<';
}

}  // namespace

// ---- Speaker -------------------------------------------------------------------------------------

int QUV_xmlbifSpeaker::Read(const char* fileName) {
    // The loader writes straight into the network and nothing here undoes it: after a failed read
    // the caller gets -103, and nodes added before the error are still in place.
    XmlBifLoader loader(*network_);
    if (loader.Load(fileName)) return 0;
    // The parser's own text ("syntax error") does not tell why a network file of this name is not
    // read: the other format that goes by the extension is the older, not XML, text form of BIF.
    if (StartsOutsideXml(fileName)) {
        network_->GetLogger().Log(-103, "Files named .bif are read as XMLBIF 0.3; this file is not XML, and classic "
                                        "(text) BIF files are not read");
    }
    return -103;
}

// Returns 0 when the network can be written, otherwise logs the first obstacle and returns the
// logger's result. Write calls it before opening the output, so a refused save does not truncate
// an existing file.
int QUV_xmlbifSpeaker::CheckWritable() const {
    QUV_network& net = *network_;
    constexpr std::array<int, 2> kWritten = {QUV_TYPE_CPT, QUV_TYPE_TRUTHTABLE};
    if (const int other = FindNodeOfOtherType(kWritten); other >= 0) {
        const QUV_node& node = *net.GetNode(other);
        return net.GetLogger().LogFormat(
            -51, "Only CPT and Truthtable nodes are supported in XMLBIF files. Node '%s' is of kind %s",
            QUV_idOrUnnamed(node.GetId()), QUV_kindName(node.GetDefinition()->GetType()));
    }
    // A document holds at least one variable, and the reader refuses one without: an empty network
    // written would not read back.
    if (net.GetNumberOfNodes() == 0) {
        return net.GetLogger().Log(-3, "A network without nodes cannot be saved in XMLBIF files, which hold "
                                       "at least one variable.");
    }
    // The format has no temporal plate: its nodes would come back as a static network.
    if (net.HasTemporalNodes()) {
        return net.GetLogger().Log(-51, "Temporal networks are not supported in XMLBIF files.");
    }
    const int unnamed = FindNodeWithoutOutcomeIds();
    if (unnamed >= 0) {
        return net.GetLogger().LogFormat(-30, "Node '%s' has outcomes without ids; "
                                              "XMLBIF files name every outcome.",
                                         net.GetNode(unnamed)->GetId());
    }
    // Variables are named, and referred to, by the nodes' names: the reader refuses an empty name and a
    // name given twice.
    std::map<std::string, int> named;
    // Compares names, not ids, because FOR and GIVEN refer to variables by name and two nodes with
    // different ids may still share one.
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        const char* name = node.GetHeader().GetName();
        if (!name || !*name) {
            return net.GetLogger().LogFormat(
                -30, "Node '%s' has an empty name; XMLBIF files name every variable.", node.GetId());
        }
        // emplace leaves an existing entry alone, so on a clash at->second is still the handle of
        // the earlier node and the message can show both ids.
        auto [at, added] = named.emplace(name, h);
        if (!added) {
            return net.GetLogger().LogFormat(
                -32, "Nodes '%s' and '%s' have the same name; XMLBIF files name each variable once.",
                net.GetNode(at->second)->GetId(), node.GetId());
        }
    }
    return 0;
}

int QUV_xmlbifSpeaker::Write(const char* fileName) {
    QUV_network& net = *network_;
    const int status = CheckWritable();
    if (status != 0) return status;
    XmlWriterFileOutput output;
    // Open returns false for a null path without calling fopen, so errno is cleared first to keep
    // an earlier, unrelated error out of the message.
    errno = 0;
    if (!output.Open(fileName)) {
        const std::string reason = QUV_openFailureReason(errno);
        return net.GetLogger().LogFormat(-101, "Can't open file %s%s", fileName ? fileName : "", reason.c_str());
    }
    XmlWriter writer;
    writer.SetOutput(&output);
    writer.StartDocument(true);
    // The writer holds attributes until the next start tag, so VERSION has to be added before the
    // guard that opens BIF. TYPE is handled the same way for each VARIABLE below.
    writer.AddAttribute("VERSION", "0.3");
    {
        // The guards close their elements when this block ends, NETWORK before BIF. The block has
        // to end before output.Close(), or the closing tags would have no stream to go to.
        XmlElementGuard bif(writer, "BIF");
        XmlElementGuard network(writer, "NETWORK");
        const QUV_header& header = net.GetHeader();
        // Written even when the network has no name, because the loader declares NAME as required.
        // OnNetworkName ignores the empty text, so nothing is set from it on reading.
        writer.WriteTextElement("NAME", header.GetName() ? header.GetName() : "", false);
        if (header.GetComment() && *header.GetComment()) {
            // The "detailed" key is what OnNetworkProperty looks for to restore the comment; the
            // two spellings must stay the same.
            writer.WriteTextElement("PROPERTY", (std::string("detailed = ") + header.GetComment()).c_str(), false);
        }
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node& node = *net.GetNode(h);
            writer.AddAttribute("TYPE", "nature");
            XmlElementGuard variable(writer, "VARIABLE");
            writer.WriteTextElement("NAME", node.GetHeader().GetName() ? node.GetHeader().GetName() : "", false);
            const QUV_idArray* outcomes = node.GetDefinition()->GetOutcomeIds();
            for (int i = 0; outcomes && i < outcomes->GetSize(); ++i) {
                writer.WriteTextElement("OUTCOME", outcomes->At(i), false);
            }
            // The position stored is the centre of the node's box, matching PlaceBoxCentre on the
            // reading side. The box size is not written.
            const QUV_screenInfo& screen = node.GetHeader().GetScreenInfo();
            std::string position = "position = (" + std::to_string(screen.BoxCentreX()) + ", " +
                                   std::to_string(screen.BoxCentreY()) + ")";
            writer.WriteTextElement("PROPERTY", position.c_str(), false);
        }
        // A second pass over the nodes, so that every VARIABLE stands before the first DEFINITION.
        // A GIVEN may name a node that comes later in handle order, and the loader can resolve
        // only names it has already met.
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node& node = *net.GetNode(h);
            XmlElementGuard definition(writer, "DEFINITION");
            writer.WriteTextElement("FOR", node.GetHeader().GetName() ? node.GetHeader().GetName() : "", false);
            // Parents go out in the node's own order, the order the table is laid out by. The
            // loader adds its arcs in the order of the GIVEN elements, so changing the order here
            // would give the values another meaning.
            for (int i = 0; i < node.GetParents().GetSize(); ++i) {
                const char* parentName = net.GetNode(node.GetParents()[i])->GetHeader().GetName();
                writer.WriteTextElement("GIVEN", parentName ? parentName : "", false);
            }
            const QUV_doubleMatrix* table = node.GetDefinition()->GetTable();
            // Shortest text that reads back to the same double, so no probability loses digits.
            writer.WriteDoubleListElement("TABLE", table->GetData(), table->GetSize(), nullptr, 0.0);
        }
    }
    // A full disk or a closed stream must not pass for a saved network.
    if (!output.Close() || writer.HasFailed()) return net.GetLogger().LogFormat(-103, "Can't write file %s", fileName);
    return 0;
}

// ---- Loader --------------------------------------------------------------------------------------

XmlBifLoader::~XmlBifLoader() {
    // Bindings refer to their children by plain pointers and do not delete them, so this list is
    // the single owner and each binding is freed once.
    for (Handler* binding : bindings_) delete binding;
}

// Any of the three handlers may be null. A non-null text handler switches the element to delivery
// token by token; the other elements read their whole text in the end handler. The result belongs
// to bindings_, so callers must not release it.
XmlBifLoader::Handler* XmlBifLoader::Make(const char* name, Member start, Member end, Member text, unsigned flags) {
    auto* binding = new Handler(this, name, start, end, text, flags);
    bindings_.push_back(binding);
    return binding;
}

// Only BIF states its strictness; the rest inherit it, so the whole document is read leniently and
// undeclared content gives a warning. Changing the flag on BIF changes it for the entire tree.
// Load calls this once per loader.
void XmlBifLoader::BuildBindings() {
    Handler* bif = Make("BIF", &XmlBifLoader::OnBifStart, &XmlBifLoader::OnBifEnd, nullptr, kLenient);
    root_ = bif;
    // All are optional. They are declared so that the usual namespace and schema attributes do not
    // count as unknown content; only VERSION is looked at.
    for (const char* attribute : {"VERSION", "xmlns", "xmlns:xsi", "xsi:schemaLocation"}) bif->AddAttribute(attribute, false);

    Handler* network = Make("NETWORK", nullptr, nullptr, nullptr, kInherit);
    bif->AddChild(network, kRequired);
    network->AddChild(Make("NAME", nullptr, &XmlBifLoader::OnNetworkName, nullptr, kInherit), kRequired);
    network->AddChild(Make("PROPERTY", nullptr, &XmlBifLoader::OnNetworkProperty, nullptr, kInherit), kRepeatable);

    Handler* variable = Make("VARIABLE", &XmlBifLoader::OnVariableStart, &XmlBifLoader::OnVariableEnd, nullptr, kInherit);
    variable->AddAttribute("TYPE", true);
    variable->AddChild(Make("NAME", nullptr, &XmlBifLoader::OnVariableName, nullptr, kInherit), kRequired);
    variable->AddChild(Make("OUTCOME", nullptr, &XmlBifLoader::OnOutcome, nullptr, kInherit), kRequired | kRepeatable);
    variable->AddChild(Make("PROPERTY", nullptr, &XmlBifLoader::OnVariableProperty, nullptr, kInherit), kRepeatable);
    network->AddChild(variable, kRequired | kRepeatable);

    Handler* definition =
        Make("DEFINITION", &XmlBifLoader::OnDefinitionStart, &XmlBifLoader::OnDefinitionEnd, nullptr, kInherit);
    definition->AddChild(Make("FOR", nullptr, &XmlBifLoader::OnFor, nullptr, kInherit), kRequired);
    definition->AddChild(Make("GIVEN", nullptr, &XmlBifLoader::OnGiven, nullptr, kInherit), kRepeatable);
    // The one element read through a text handler: "0.2 0.8" arrives as two calls of OnTableToken,
    // so a large table is never held as one string.
    definition->AddChild(Make("TABLE", nullptr, nullptr, &XmlBifLoader::OnTableToken, kInherit), kRequired);
    network->AddChild(definition, kRequired | kRepeatable);
}

bool XmlBifLoader::Load(const char* fileName) {
    // The loader is its own error handler, as the last argument of ParseFile shows, so the file
    // name and logger must be set before parsing for messages to reach the log. The
    // unknown-content notice is added only after a successful parse, since a failed one has
    // already logged its error.
    Init(fileName, &network_->GetLogger());
    BuildBindings();
    bool ok = ParseFile(fileName, root_, this);
    if (ok) ReportUnknownContent();
    return ok;
}

// Splits at the first '=': "position = (120, 80)" gives the name "position" and the value "(120,
// 80)", while "detailed = a=b" keeps "a=b" as the value. The name ends at its first blank, and
// blanks before the value are dropped. Text without '=' returns false, and the callers then pass
// over the property; a key with nothing after '=' gives an empty value.
bool XmlBifLoader::SplitProperty(const std::string& text, std::string& name, std::string& value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    name = text.substr(0, equals);
    const size_t blank = name.find(' ');
    if (blank != std::string::npos) name.resize(blank);
    const size_t start = text.find_first_not_of(' ', equals + 1);
    value = start == std::string::npos ? std::string() : text.substr(start);
    return true;
}

// Used for messages, so it gives the name as the file spells it rather than the derived id, and an
// empty string when there is no node or no name.
std::string XmlBifLoader::CurrentName() const {
    const QUV_node* node = network_->GetNode(currentNode_);
    return node && node->GetHeader().GetName() ? node->GetHeader().GetName() : "";
}

void XmlBifLoader::OnBifStart(IXmlReader& reader) {
    std::string version;
    reader.ReadStringAttribute("VERSION", version);
    // Another version, or none at all, is only a warning and reading goes on; a missing attribute
    // shows as '' in the message.
    if (version != "0.3") {
        network_->GetLogger().Log(-100, ("VERSION expected to be '0.3', got '" + version + "' instead.").c_str());
    }
}

void XmlBifLoader::OnBifEnd(IXmlReader& reader) {
    int first = network_->GetFirstNode();
    if (network_->GetNumberOfNodes() < 2) return;
    const QUV_screenInfo& a = network_->GetNode(first)->GetHeader().GetScreenInfo();
    // Looks for one node whose centre differs from the first node's. Finding one means the
    // document carries a layout, which is kept; when all centres coincide the nodes would lie on
    // top of each other, so they are arranged. A network of one node needs neither.
    for (int h = network_->GetNextNode(first); h >= 0; h = network_->GetNextNode(h)) {
        const QUV_screenInfo& b = network_->GetNode(h)->GetHeader().GetScreenInfo();
        if (b.centerX != a.centerX || b.centerY != a.centerY) return;
    }
    network_->ArrangeLayered(nullptr);
}

void XmlBifLoader::OnNetworkName(IXmlReader& reader) {
    const std::string& text = reader.GetElementText();
    if (text.empty()) return;
    QUV_header& header = network_->GetHeader();
    header.SetName(text.c_str());
    // The name is kept as written and the id is made from a copy, since a name may hold characters
    // that an id cannot.
    std::string id = text;
    QUV_makeValidId(id);
    header.SetId(id.c_str());
}

void XmlBifLoader::OnNetworkProperty(IXmlReader& reader) {
    std::string name, value;
    if (!SplitProperty(reader.GetElementText(), name, value)) return;
    if (name == "detailed") {
        network_->GetHeader().SetComment(value.c_str());
    } else if (!value.empty()) {
        network_->GetLogger().Log(-100, ("Skipping network property: " + reader.GetElementText()).c_str());
    }
}

void XmlBifLoader::OnVariableStart(IXmlReader& reader) {
    std::string type;
    reader.ReadStringAttribute("TYPE", type);
    if (type != "nature") {
        reader.Fail(("Variable type is '" + type + "', but only 'nature' is currently supported").c_str());
        return;
    }
    // Forgets the previous variable. Without this, a VARIABLE lacking a NAME would pass its
    // outcomes and position on to the node before it.
    currentNode_ = -1;
    outcomeNames_.clear();
    hasPosition_ = false;
}

void XmlBifLoader::OnVariableName(IXmlReader& reader) {
    const std::string& text = reader.GetElementText();
    if (text.empty()) return reader.Fail("Empty variable name is not allowed");
    if (variables_.count(text)) return reader.Fail(("Duplicate variable name: '" + text + "'").c_str());
    std::string id;
    // A name that starts with a digit does not become the id; its leading number is handed to
    // MakeUniqueNodeId instead, so "12abc" passes 12. The loop stops once the value exceeds
    // INT_MAX, which is at most one digit too far and fits in long long, and the value is then
    // capped at INT_MAX.
    if (text[0] >= '0' && text[0] <= '9') {
        long long start = 0;
        for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && start <= INT_MAX; ++i) {
            start = start * 10 + (text[i] - '0');
        }
        network_->MakeUniqueNodeId(id, static_cast<int>(start > INT_MAX ? INT_MAX : start));
    } else {
        id = text;
        QUV_makeValidId(id);
        // Nodes and submodels share one name space: the id the network's name gave the main submodel
        // gives way to a node's, which is made from a name too.
        QUV_yieldNetworkId(*network_, id.c_str());
        if (network_->IdInUse(id.c_str(), -1)) network_->MakeUniqueNodeId(id, -1);
    }
    // Every variable becomes a CPT node, because the document does not record the kind. A truth
    // table saved by Write therefore comes back as a CPT with the same numbers.
    const int handle = network_->AddNode(QUV_TYPE_CPT, id.c_str());
    if (handle < 0) {
        return reader.Fail(("Can't add node '" + id + "', error code: " + std::to_string(handle)).c_str());
    }
    currentNode_ = handle;
    network_->GetNode(handle)->GetHeader().SetName(text.c_str());
    // Keyed by the name in the file, not by the id, which may have been altered above; FOR and
    // GIVEN look nodes up by this text.
    variables_[text] = handle;
}

void XmlBifLoader::OnOutcome(IXmlReader& reader) {
    const std::string& text = reader.GetElementText();
    if (text.empty()) return reader.Fail("Can't add outcome '', error code: -2");
    // Outcomes are only collected here, because an OUTCOME may come before the NAME that creates
    // the node. OnVariableEnd applies them together.
    outcomeNames_.push_back(text);
}

void XmlBifLoader::OnVariableEnd(IXmlReader& reader) {
    // The layer reports a missing NAME only after this runs; without one there is no node to give
    // the outcomes to, and the previous variable's node must not receive them.
    if (currentNode_ < 0) return reader.Fail("VARIABLE without NAME");
    QUV_node& node = *network_->GetNode(currentNode_);
    QUV_idArray ids;
    QUV_makeOutcomeIds(outcomeNames_, ids);
    const int status = node.GetDefinition()->SetNumberOfOutcomes(ids);
    if (status != 0) {
        const std::string reason = QUV_tooFewOutcomesText(CurrentName().c_str(), ids.GetSize());
        return reader.Fail(("Can't set outcomes for node '" + CurrentName() + "', error code: " + std::to_string(status) +
                            (reason.empty() ? "" : ". " + reason))
                               .c_str());
    }
    if (hasPosition_) {
        // The format keeps no size: the node has the default one.
        node.GetHeader().GetScreenInfo().PlaceBoxCentre(positionX_, positionY_);
    }
}

// Other properties of a variable are passed over without a message. The position is kept until
// OnVariableEnd, as the node may not exist yet; when several valid ones are given, the last
// counts.
void XmlBifLoader::OnVariableProperty(IXmlReader& reader) {
    std::string name, value;
    if (!SplitProperty(reader.GetElementText(), name, value) || name != "position") return;
    const size_t open = value.find('(');
    if (open == std::string::npos) return;
    const char* start = value.c_str() + open + 1;
    char* end = nullptr;
    // For "(120, 80)" the first call reads 120 and leaves end at the comma; the second starts one
    // character later, skips the blank and reads 80. When the text stops after the first number,
    // *end is the terminator and y is 0, which avoids reading beyond the string.
    const double x = std::strtod(start, &end);
    const double y = *end ? std::strtod(end + 1, nullptr) : 0.0;
    long long ix = 0;
    long long iy = 0;
    // A position that is no centre of a box is layout alone: skipped with a warning rather than kept
    // as another, and the model is read.
    if (!QUV_truncateToBoxCentre(x, ix) || !QUV_truncateToBoxCentre(y, iy)) {
        network_->GetLogger().Log(-100, ("Skipping invalid position: '" + value + "'").c_str());
        return;
    }
    positionX_ = ix;
    positionY_ = iy;
    hasPosition_ = true;
}

void XmlBifLoader::OnDefinitionStart(IXmlReader& reader) {
    // With -1 here, a GIVEN or TABLE ahead of the FOR is reported instead of changing the node of
    // the previous DEFINITION.
    currentNode_ = -1;
    tableValues_.clear();
    heldParents_.clear();
}

void XmlBifLoader::OnFor(IXmlReader& reader) {
    tableValues_.clear();
    heldParents_.clear();
    const std::string& text = reader.GetElementText();
    // Only variables met so far are in the map, so a DEFINITION placed ahead of its VARIABLE fails
    // here, as does an unknown name.
    auto found = variables_.find(text);
    if (found == variables_.end()) return reader.Fail(("Can't find node '" + text + "'").c_str());
    currentNode_ = found->second;
}

void XmlBifLoader::OnGiven(IXmlReader& reader) {
    const std::string& text = reader.GetElementText();
    if (currentNode_ < 0) return reader.Fail(("GIVEN '" + text + "' before the FOR of its DEFINITION").c_str());
    auto found = variables_.find(text);
    if (found == variables_.end()) return reader.Fail(("Can't find parent node '" + text + "'").c_str());
    // Arcs are added as they come while the table stays small; past the large size they wait until the
    // TABLE's values are counted.
    const int parent[] = {found->second};
    // Once one parent is held, all later ones are held too, even if they would fit. With parents
    // A, B and C where B passes the limit, A is added now and B and C at the end, so the arcs keep
    // the order of the GIVEN elements.
    if (heldParents_.empty() &&
        QUV_tableSizeWithParents(*network_, currentNode_, QUV_TYPE_CPT, parent) <= QUV_LARGE_READ_TABLE) {
        AddGivenArc(reader, text, found->second);
    } else {
        heldParents_.emplace_back(text, found->second);
    }
}

// Returns false after reporting the failure, so that the loop in OnDefinitionEnd stops at the
// first refused arc.
bool XmlBifLoader::AddGivenArc(IXmlReader& reader, const std::string& name, int parent) {
    const int status = network_->AddArc(parent, currentNode_, 0);
    if (status == 0) return true;
    reader.Fail(("Can't add arc from '" + name + "' to '" + CurrentName() + "', error code: " + std::to_string(status))
                    .c_str());
    return false;
}

void XmlBifLoader::OnTableToken(IXmlReader& reader) {
    if (currentNode_ < 0) return reader.Fail("TABLE before the FOR of its DEFINITION");
    const std::string& token = reader.GetElementText();
    double value = 0;
    // The whole token must be a number: "0.5x" is refused, not read as 0.5.
    if (!XmlParseDouble(token, value)) {
        return reader.Fail(("Invalid definition table element: '" + token + "'").c_str());
    }
    tableValues_.push_back(value);
}

void XmlBifLoader::OnDefinitionEnd(IXmlReader& reader) {
    if (currentNode_ < 0) return reader.Fail("DEFINITION without FOR");
    if (!heldParents_.empty()) {
        std::vector<int> parents;
        for (const auto& held : heldParents_) parents.push_back(held.second);
        // The size is worked out without adding an arc, so a file that names many parents but
        // lists few values fails before the large table is made. For example, a node with 2
        // outcomes whose parents have 4 and 5 needs 2 * 4 * 5 = 40 values.
        const long long expected = QUV_tableSizeWithParents(*network_, currentNode_, QUV_TYPE_CPT, parents);
        if (static_cast<long long>(tableValues_.size()) != expected) {
            return reader.Fail(("Invalid definition array size for node '" + CurrentName() + "': expected " +
                                QUV_tableSizeText(expected) + " and got " + std::to_string(tableValues_.size()))
                                   .c_str());
        }
        for (const auto& [name, parent] : heldParents_) {
            if (!AddGivenArc(reader, name, parent)) return;
        }
    }
    // The definition is looked up after the held arcs are in, because the table size compared
    // below depends on the complete set of parents.
    QUV_nodeDef& def = *network_->GetNode(currentNode_)->GetDefinition();
    // The value the table refuses is named with its place; a list of another length is the setter's
    // refusal below.
    const QUV_doubleMatrix* table = def.GetParameters();
    if (table && tableValues_.size() == static_cast<size_t>(table->GetSize())) {
        // Runs only when the lengths agree, so each index stands for the same cell in the list and
        // in the table. The result counts from 0, with a negative value for no bad entry; the
        // message counts from 1, so index 0 is shown as 1.
        const long bad = def.FindInvalidParameter(tableValues_.data(), tableValues_.size());
        if (bad >= 0) return reader.Fail(QUV_invalidTableValueText(def, bad + 1, CurrentName().c_str()).c_str());
    }
    const int status = def.SetDefinitionVector(tableValues_);
    if (status != 0) {
        std::string text = "Can't set definition for node '" + CurrentName() + "', error code: " + std::to_string(status);
        // Adds the two counts only when they differ; with equal lengths the refusal has another
        // cause and the code stands alone.
        if (table && tableValues_.size() != static_cast<size_t>(table->GetSize())) {
            text += ": expected " + std::to_string(table->GetSize()) + " and got " +
                    std::to_string(tableValues_.size());
        }
        return reader.Fail(text.c_str());
    }
    // A second DEFINITION of the node replaces the first, as the file reads; the reader says so.
    if (!tablesGiven_.insert(currentNode_).second) {
        // A handle enters tablesGiven_ only after its table was accepted, so reaching this line
        // means an earlier DEFINITION had already set one for this node. It is a warning, and the
        // read still succeeds.
        network_->GetLogger().Log(
            -100, ("Warning: the table of node '" + CurrentName() + "' is given twice; the later one is kept").c_str());
    }
}
