/*
 * Reads a network from XML into a QUV_network. Load builds a tree of bindings, one per element,
 * and the parser calls the loader's members through them as elements start, deliver tokens and
 * end. For a node, OnNodeStart creates it and clears the shared collecting fields, the child
 * handlers fill those fields, and OnNodeEnd turns them into arcs, states and finally the table of
 * its kind. Because names are looked up as they are read, functions must come before the
 * expressions using them, and parents before their children. Problems are reported through Fail.
 */
#include "formats/xml_net_loader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "core/network.h"
#include "formats/network_format.h"
#include "formats/read_table_size.h"
#include "core/node.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/disc_def.h"
#include "definitions/expression_matrix.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "equations/equation_def.h"
#include "equations/expression.h"
#include "equations/expression_parser.h"
#include "equations/user_function.h"

namespace {

// Occurrence flags of AddChild.
constexpr int kOptional = 0;
// Bits to be combined: kRequired | kRepeatable asks for one or more, kOptional | kRepeatable for
// zero or more, and kRequired alone for exactly one.
constexpr int kRequired = 1;
constexpr int kRepeatable = 2;

// Binding flags: the root is lenient, everything else inherits it.
constexpr unsigned kLenient = 0;
constexpr unsigned kInherit = 4;

// Accepts a whole token as a decimal int and leaves `value` untouched on failure. Comparing `stop`
// with the end refuses "12x".
bool ParseInt(const std::string& token, int& value) {
    if (token.empty()) return false;
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise reject
    // a good number. The INT_MIN and INT_MAX tests matter where long has 64 bits: there 2147483648
    // parses without an error.
    errno = 0;
    long parsed = std::strtol(token.c_str(), &stop, 10);
    if (stop != token.c_str() + token.size() || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// The binding is its own handler. The base is first given none and the handler is set in the body,
// once the handler part of this object has been constructed. kindEnd may be null, for a kind with
// nothing to do after its states.
XmlNetLoader::NodeBinding::NodeBinding(XmlNetLoader* loader, const char* name, int typeCode, bool hasStates,
                                       KindEnd kindEnd)
    : XmlBinding(nullptr, name, kInherit),
      typeCode(typeCode),
      hasStates(hasStates),
      kindEnd(kindEnd),
      loader_(loader) {
    SetHandler(static_cast<IXmlHandler*>(this));
}

// Passes the binding itself, because one loader method serves all node kinds and reads the type
// code and end function from it.
void XmlNetLoader::NodeBinding::Start(IXmlReader&) { loader_->OnNodeStart(*this); }

void XmlNetLoader::NodeBinding::End(IXmlReader&) { loader_->OnNodeEnd(*this); }

XmlNetLoader::XmlNetLoader(QUV_network& network) : network_(network) {}

XmlNetLoader::~XmlNetLoader() {
    // A binding attached under several parents is listed once in bindings_, so it is released once
    // here. The extension binding given to Load is not in the list, and its release is left to
    // others.
    for (XmlBinding* binding : bindings_) binding->Release();
}

// The new binding is recorded in bindings_, which releases it in the destructor, so callers only
// link the pointer into the tree. A null member means nothing is done at that event.
XmlNetLoader::Handler* XmlNetLoader::Make(const char* name, Member start, Member end, Member text) {
    auto* binding = new Handler(this, name, start, end, text, kInherit);
    bindings_.push_back(binding);
    return binding;
}

XmlNetLoader::NodeBinding* XmlNetLoader::MakeNode(const char* name, int typeCode, bool hasStates,
                                                  NodeBinding::KindEnd kindEnd) {
    auto* binding = new NodeBinding(this, name, typeCode, hasStates, kindEnd);
    bindings_.push_back(binding);
    return binding;
}

// Each call makes a whole new tree and points root_ at it; an earlier tree stays in bindings_
// until the destructor.
void XmlNetLoader::BuildBindings(XmlBinding* extension) {
    auto* root = new Handler(this, "tolva", &XmlNetLoader::OnRootStart, nullptr, nullptr, kLenient);
    bindings_.push_back(root);
    root_ = root;
    for (const char* attribute : {"version", "id"}) root->AddAttribute(attribute, true);
    // Not required in the file: OnRootStart reads each of these with a default.
    for (const char* attribute : {"numsamples", "discsamples", "randseed", "discavoidzero", "rejectoutliers",
                                  "enablenoisydecomp", "noisydecomplimit"}) {
        root->AddAttribute(attribute, false);
    }

    Handler* properties = Make("properties", nullptr, nullptr, nullptr);
    Handler* networkProperty =
        Make("property", &XmlNetLoader::OnPropertyStart, &XmlNetLoader::OnNetworkPropertyEnd, nullptr);
    networkProperty->AddAttribute("id", true);
    properties->AddChild(networkProperty, kOptional | kRepeatable);
    root->AddChild(properties, kOptional);

    Handler* algparams = Make("algparams", nullptr, nullptr, nullptr);
    Handler* epis = Make("epis", &XmlNetLoader::OnEpisStart, nullptr, nullptr);
    for (const char* attribute :
         {"proplen", "numstates1", "numstates2", "numstates3", "eps1", "eps2", "eps3", "eps4"}) {
        epis->AddAttribute(attribute, true);
    }
    algparams->AddChild(epis, kOptional);
    root->AddChild(algparams, kOptional);

    // Each function's text is collected on its own, and the list goes to the network when
    // "functions" closes. This has to happen ahead of the nodes, whose expressions are parsed
    // against the network's functions.
    Handler* functions = Make("functions", nullptr, &XmlNetLoader::OnFunctionsEnd, nullptr);
    Handler* function = Make("function", nullptr, &XmlNetLoader::OnFunctionEnd, nullptr);
    functions->AddChild(function, kOptional | kRepeatable);
    root->AddChild(functions, kOptional);

    // Children shared by the node elements.
    Handler* parents = Make("parents", nullptr, nullptr, &XmlNetLoader::OnParentToken);
    Handler* state = Make("state", &XmlNetLoader::OnStateStart, nullptr, nullptr);
    for (const char* attribute : {"label", "default", "fault"}) state->AddAttribute(attribute, false);
    state->AddAttribute("id", true);
    Handler* intervals = Make("intervals", nullptr, nullptr, &XmlNetLoader::OnIntervalToken);
    Handler* pointValues = Make("pointvalues", nullptr, nullptr, &XmlNetLoader::OnPointValueToken);
    // Shares its start with the network's property, which just remembers the id; the end differs,
    // as it decides whether the network or the current node receives the property.
    Handler* nodeProperty =
        Make("property", &XmlNetLoader::OnPropertyStart, &XmlNetLoader::OnNodePropertyEnd, nullptr);
    nodeProperty->AddAttribute("id", true);

    Handler* probabilities = Make("probabilities", &XmlNetLoader::OnTableStart, nullptr, &XmlNetLoader::OnValueToken);
    Handler* resultingStates = Make("resultingstates", nullptr, nullptr, &XmlNetLoader::OnResultingStateToken);
    Handler* utilities = Make("utilities", &XmlNetLoader::OnFlatTableStart, nullptr, &XmlNetLoader::OnValueToken);
    Handler* weights = Make("weights", &XmlNetLoader::OnFlatTableStart, nullptr, &XmlNetLoader::OnValueToken);
    Handler* expression = Make("expression", nullptr, &XmlNetLoader::OnExpressionEnd, nullptr);

    Handler* nodes = Make("nodes", nullptr, nullptr, nullptr);
    root->AddChild(nodes, kOptional);
    // One row per node element. `table` is the child that carries its main data, or null where a
    // kind has none or where the switch below adds its children as optional ones.
    struct Kind {
        const char* name;
        int typeCode;
        bool hasStates;
        NodeBinding::KindEnd end;
        Handler* table;
        int tableFlags = kRequired;
    };
    // Children of the computed-table kinds.
    Handler* baseline = Make("baseline", nullptr, &XmlNetLoader::OnBaselineEnd, nullptr);
    Handler* priorBelief = Make("priorbelief", nullptr, &XmlNetLoader::OnPriorBeliefEnd, nullptr);
    // This handler and the "weights" one below feed the same list. They cannot mix, since no node
    // kind accepts both.
    Handler* positiveWeights = Make("pweights", nullptr, nullptr, &XmlNetLoader::OnFirstListToken);
    Handler* negativeWeights = Make("nweights", nullptr, nullptr, &XmlNetLoader::OnSecondListToken);
    // Has the same element name as the `weights` table of "mau", but its numbers go through the
    // first list handler instead of into values_. The two are attached to different kinds.
    Handler* kindWeights = Make("weights", nullptr, nullptr, &XmlNetLoader::OnFirstListToken);
    Handler* parentTypes = Make("types", nullptr, nullptr, &XmlNetLoader::OnParentTypeToken);
    // Strengths and dstates share the integer list for the same reason: the first belongs to
    // "noisymax" only, the second to "noisyadder" only.
    Handler* strengths = Make("strengths", nullptr, nullptr, &XmlNetLoader::OnIntListToken);
    Handler* distinguished = Make("dstates", nullptr, nullptr, &XmlNetLoader::OnIntListToken);
    Handler* ciParameters = Make("parameters", nullptr, nullptr, &XmlNetLoader::OnValueToken);
    Handler* equationText =
        Make("definition", &XmlNetLoader::OnEquationDefinitionStart, &XmlNetLoader::OnDefinitionEnd, nullptr);
    for (const char* attribute : {"lower", "upper", "default", "lowernominal", "uppernominal"}) {
        equationText->AddAttribute(attribute, false);
    }
    Handler* discretization = Make("discretization", nullptr, nullptr, nullptr);
    Handler* interval = Make("interval", &XmlNetLoader::OnEquationIntervalStart, nullptr, nullptr);
    interval->AddAttribute("label", false);
    interval->AddAttribute("upper", true);
    discretization->AddChild(interval, kRequired | kRepeatable);

    // Two rows, "mau" and "maux", create the same definition type, one filled by weights and the
    // other by expressions. OnNodeEnd can tell them apart by the end function alone. A decision
    // has no end function because its states are all it needs.
    const Kind kinds[] = {
        {"cpt", QUV_TYPE_CPT, true, &XmlNetLoader::EndCpt, probabilities},
        {"deterministic", QUV_TYPE_TRUTHTABLE, true, &XmlNetLoader::EndDeterministic, resultingStates},
        {"decision", QUV_TYPE_LIST, true, nullptr, nullptr},
        {"utility", QUV_TYPE_TABLE, false, &XmlNetLoader::EndUtility, utilities},
        {"mau", QUV_TYPE_MAU, false, &XmlNetLoader::EndMau, weights},
        {"maux", QUV_TYPE_MAU, false, &XmlNetLoader::EndMaux, expression, kRequired | kRepeatable},
        {"cast", QUV_TYPE_CAST, false, &XmlNetLoader::EndCast, baseline},
        {"demorgan", QUV_TYPE_DEMORGAN, false, &XmlNetLoader::EndDeMorgan, priorBelief},
        {"noisymax", QUV_TYPE_NOISY_MAX, true, &XmlNetLoader::EndNoisyMax, nullptr},
        {"noisyadder", QUV_TYPE_NOISY_ADDER, true, &XmlNetLoader::EndNoisyAdder, nullptr},
        {"equation", QUV_TYPE_EQUATION, false, &XmlNetLoader::EndEquation, equationText},
    };
    for (const Kind& kind : kinds) {
        NodeBinding* node = MakeNode(kind.name, kind.typeCode, kind.hasStates, kind.end);
        node->AddAttribute("id", true);
        for (const char* attribute : {"target", "diagtype", "dynamic", "ranked", "mandatory"}) {
            node->AddAttribute(attribute, false);
        }
        node->AddChild(parents, kOptional);
        if (kind.hasStates) {
            node->AddChild(state, kRequired | kRepeatable);
            node->AddChild(intervals, kOptional);
            node->AddChild(pointValues, kOptional);
        }
        node->AddChild(nodeProperty, kOptional | kRepeatable);
        if (kind.table) node->AddChild(kind.table, kind.tableFlags);
        // Chosen by type code, so both rows of QUV_TYPE_MAU take the default branch and get no
        // further children.
        switch (kind.typeCode) {
            case QUV_TYPE_CAST:
                node->AddChild(positiveWeights, kOptional);
                node->AddChild(negativeWeights, kOptional);
                break;
            case QUV_TYPE_DEMORGAN:
                node->AddChild(kindWeights, kOptional);
                node->AddChild(parentTypes, kOptional);
                break;
            case QUV_TYPE_NOISY_MAX:
                node->AddChild(strengths, kOptional);
                node->AddChild(ciParameters, kOptional);
                break;
            case QUV_TYPE_EQUATION:
                node->AddChild(discretization, kOptional);
                break;
            case QUV_TYPE_NOISY_ADDER:
                node->AddAttribute("function", false);
                node->AddChild(distinguished, kOptional);
                node->AddChild(kindWeights, kOptional);
                node->AddChild(ciParameters, kOptional);
                break;
            default:
                break;
        }
        nodes->AddChild(node, kOptional | kRepeatable);
    }

    BuildDynamicBindings(root, {parents, probabilities, resultingStates, strengths, ciParameters, distinguished,
                                kindWeights, priorBelief, parentTypes});

    // Cost arcs and cost tables, after "nodes" so that every identifier is known.
    Handler* observationCost = Make("observationcost", nullptr, nullptr, nullptr);
    Handler* costNode = Make("node", &XmlNetLoader::OnCostNodeStart, &XmlNetLoader::OnCostNodeEnd, nullptr);
    costNode->AddAttribute("id", true);
    // The same "parents" binding as in the node elements, so the parents of a cost node also pass
    // the lookup and duplicate test of OnParentToken.
    costNode->AddChild(parents, kOptional);
    costNode->AddChild(Make("cost", nullptr, nullptr, &XmlNetLoader::OnCostToken), kRequired);
    observationCost->AddChild(costNode, kOptional | kRepeatable);
    root->AddChild(observationCost, kOptional);

    BuildCaseBindings(root);

    // Extension element: with a binding, exactly one of it; without one, anything inside is skipped.
    auto* extensions = new Handler(this, "extensions", nullptr, nullptr, nullptr, kLenient);
    bindings_.push_back(extensions);
    if (extension) extensions->AddChild(extension, kRequired);
    root->AddChild(extensions, kOptional);
}

// Reads the file when fileName is given, and `text` otherwise. The bindings must be built before
// parsing starts, since BuildBindings sets root_. Unknown content is reported only after a
// successful parse.
bool XmlNetLoader::Load(const char* fileName, const char* text, XmlBinding* extension) {
    Init(fileName, &network_.GetLogger());
    BuildBindings(extension);
    bool ok = fileName ? ParseFile(fileName, root_, this) : ParseString(text, root_, this);
    if (ok) ReportUnknownContent();
    return ok;
}

// Compares the versions as decimal numbers and refuses only a newer one: against "1.0", "1.5"
// fails while "1.0" and "0.9" pass. Text without a leading number counts as 0.
bool XmlNetLoader::CheckVersion(const char* fileVersion, const char* supported) {
    if (std::atof(fileVersion) > std::atof(supported)) {
        std::string message = "Invalid version number '";
        message += fileVersion;
        message += "', expected ";
        message += supported;
        message += "\n";
        message += GetDownloadNotice();
        Fail(message.c_str());
        return false;
    }
    return true;
}

void XmlNetLoader::FailWithName(const char* message, const char* name) {
    std::string text = message;
    text += ": '";
    text += name;
    text += "'";
    Fail(text.c_str());
}

// Called once per token. The list holds the values read so far, so size plus one is the position
// counted from 1: after three good values a bad token is reported as element 4. On failure nothing
// is appended.
bool XmlNetLoader::ReadDoubleToken(std::vector<double>& list) {
    double value;
    if (!XmlParseDouble(GetElementText(), value)) {
        std::string message = "Can't read list of doubles, failed at element ";
        message += std::to_string(list.size() + 1);
        Fail(message.c_str());
        return false;
    }
    list.push_back(value);
    return true;
}

// Run before a setter so that the message can name the offending value and not just the failed
// call. FindInvalidParameter answers with an index from 0, or a negative number when all values
// pass; the message counts from 1.
bool XmlNetLoader::CheckParameterValues(const QUV_nodeDef& def, const std::vector<double>& values) {
    const long bad = def.FindInvalidParameter(values.data(), values.size());
    if (bad < 0) return true;
    Fail(QUV_invalidTableValueText(def, bad + 1, def.GetIdOfNode(def.GetHandle())).c_str());
    return false;
}

// Adds the two counts only when they explain the failure. With 6 expected and 5 listed the message
// ends in "expected 6 and got 5 for node ..."; with equal counts, or a negative `expected` for an
// unknown size, `what` stands alone.
void XmlNetLoader::FailSetter(const char* what, const QUV_nodeDef& def, size_t count, long long expected) {
    std::string text = what;
    if (expected >= 0 && static_cast<long long>(count) != expected) {
        const char* id = def.GetIdOfNode(def.GetHandle());
        text += ": expected " + std::to_string(expected) + " and got " + std::to_string(count) + " for node '" +
                (id ? id : "") + "'";
    }
    Fail(text.c_str());
}

void XmlNetLoader::FailTableSetter(const char* what, const QUV_nodeDef& def, size_t count) {
    const QUV_doubleMatrix* table = def.GetParameters();
    FailSetter(what, def, count, table ? table->GetSize() : -1);
}

bool XmlNetLoader::ReadIntToken(std::vector<int>& list) {
    int value;
    if (!ParseInt(GetElementText(), value)) {
        std::string message = "Can't read list of integers, failed at element ";
        message += std::to_string(list.size() + 1);
        Fail(message.c_str());
        return false;
    }
    list.push_back(value);
    return true;
}

// Finds only nodes already added to the network, so a parent listed before its own element is
// reported as not found. Any negative answer is turned into -1.
int XmlNetLoader::LookupNode(std::string_view id) const {
    // The network's own index: a map of the loader's besides it would cost a second entry per node.
    const int handle = network_.FindNode(id);
    return handle >= 0 ? handle : -1;
}

// Empties everything the child handlers collect for one node. A new collecting field has to be
// cleared here too, or its content would carry over into the next node.
void XmlNetLoader::ResetNodeFields() {
    stateIds_.clear();
    stateIdSet_.clear();
    stateLabels_.clear();
    parents_.clear();
    parentSet_.clear();
    values_.clear();
    intervals_.clear();
    pointValues_.clear();
    resultTokenIds_.clear();
    resultTokens_.clear();
    resultSequence_.clear();
    // -1 means that no state has claimed to be the default yet.
    defaultState_ = -1;
    faultStates_.clear();
    texts_.clear();
    expressions_.clear();
    equationIntervals_.clear();
    firstList_.clear();
    secondList_.clear();
    intList_.clear();
    parentTypes_.clear();
    scalar_ = 0.0;
}

// ---- Document level ----

void XmlNetLoader::OnRootStart(IXmlReader& reader) {
    ReadStringAttribute("id", scratch_);
    network_.GetHeader().SetId(scratch_.c_str());
    ReadStringAttribute("version", scratch_);
    if (!CheckVersion(scratch_.c_str(), "1.0")) return;

    int count;
    if (!ReadIntAttribute("numsamples", count, 1000)) return;
    network_.SetSampleCount(count);
    if (!ReadIntAttribute("discsamples", count, 10000)) return;
    network_.SetDiscretizationSampleCount(count);
    int seed;
    if (!ReadIntAttribute("randseed", seed, 0)) return;
    network_.SetRandomSeed(seed);
    bool flag;
    if (!ReadBoolAttribute("discavoidzero", flag, true)) return;
    network_.SetZeroAvoidance(flag);
    if (!ReadBoolAttribute("rejectoutliers", flag, false)) return;
    network_.SetOutlierRejection(flag);
    if (!ReadBoolAttribute("enablenoisydecomp", flag, false)) return;
    network_.SetNoisyMaxDecomposition(flag);
    int limit;
    if (!ReadIntAttribute("noisydecomplimit", limit, 4)) return;
    network_.SetNoisyMaxDecompositionLimit(limit);
}

// The id is kept in propertyName_ because the property's text is complete only when the element
// ends, and name and value are added together there.
void XmlNetLoader::OnPropertyStart(IXmlReader& reader) { ReadStringAttribute("id", propertyName_); }

void XmlNetLoader::OnNetworkPropertyEnd(IXmlReader& reader) {
    GetDecodedText(scratch_);
    if (network_.GetUserProperties().AddProperty(propertyName_.c_str(), scratch_.c_str()) != 0) {
        FailWithName("Can't add network property", propertyName_.c_str());
    }
}

void XmlNetLoader::OnEpisStart(IXmlReader& reader) {
    QUV_episParams params;
    // Each field is passed as its own default, so the values a new QUV_episParams starts with are
    // used for what the file does not give.
    if (!ReadIntAttribute("proplen", params.proplen, params.proplen) ||
        !ReadIntAttribute("numstates1", params.numstates1, params.numstates1) ||
        !ReadIntAttribute("numstates2", params.numstates2, params.numstates2) ||
        !ReadIntAttribute("numstates3", params.numstates3, params.numstates3) ||
        !ReadDoubleAttribute("eps1", params.eps1, params.eps1) ||
        !ReadDoubleAttribute("eps2", params.eps2, params.eps2) ||
        !ReadDoubleAttribute("eps3", params.eps3, params.eps3) ||
        !ReadDoubleAttribute("eps4", params.eps4, params.eps4)) {
        return;
    }
    if (network_.SetEPISParams(params) != 0) Fail("Invalid EPIS parameters");
}

void XmlNetLoader::OnFunctionEnd(IXmlReader& reader) { texts_.push_back(GetElementText()); }

void XmlNetLoader::OnFunctionsEnd(IXmlReader& reader) {
    int index = -1;
    int position = -1;
    std::string message;
    if (network_.SetExtFunctions(texts_, index, position, message) == 0) return;
    // An index outside the list means that the failure belongs to no single function, so only the
    // message is reported. The test also guards the access to texts_ below.
    if (index < 0 || index >= static_cast<int>(texts_.size())) {
        Fail(message.c_str());
        return;
    }
    std::string text = "Invalid function defintion: '" + texts_[index] + "': " + message;
    if (position >= 0) text += " at position " + std::to_string(position);
    Fail(text.c_str());
}

// ---- Node elements ----

void XmlNetLoader::OnNodeStart(NodeBinding& kind) {
    std::string id;
    ReadStringAttribute("id", id);
    bool target, ranked, mandatory;
    if (!ReadBoolAttribute("target", target, false) || !ReadBoolAttribute("ranked", ranked, false) ||
        !ReadBoolAttribute("mandatory", mandatory, false)) {
        return;
    }
    std::string diagType;
    ReadStringAttribute("diagtype", diagType);
    int role = QUV_DIAG_AUXILIARY;
    if (diagType == "target") {
        role = QUV_DIAG_FAULT;
    } else if (diagType == "observation") {
        role = QUV_DIAG_OBSERVATION;
    } else if (!diagType.empty() && diagType != "auxiliary") {
        FailWithName("Unknown diagnosis node type", diagType.c_str());
        return;
    }
    std::string dynamic;
    ReadStringAttribute("dynamic", dynamic);
    // 0 stands for a normal node, whether the attribute says so or is absent, and SetTemporalType
    // is then not called.
    int temporalType = 0;
    if (dynamic == "anchor") {
        temporalType = 1;
    } else if (dynamic == "terminal") {
        temporalType = 2;
    } else if (dynamic == "plate") {
        temporalType = 3;
    } else if (!dynamic.empty() && dynamic != "normal") {
        FailWithName("Unknown dynamic node type", dynamic.c_str());
        return;
    }
    // Tested ahead of AddNode so that a repeated id gets its own message instead of the general
    // one about a failed creation.
    if (LookupNode(id) >= 0) {
        FailWithName("Duplicated node identifier", id.c_str());
        return;
    }
    int handle = network_.AddNode(kind.typeCode, id.c_str());
    if (handle < 0) {
        FailWithName("TOLVA failed to create node", id.c_str());
        return;
    }
    if (temporalType != 0 && network_.SetTemporalType(handle, temporalType) != 0) {
        Fail(("TOLVA failed to set dynamic node type to '" + dynamic + "' for '" + id + "'").c_str());
        return;
    }
    QUV_node* node = network_.GetNode(handle);
    if (target) network_.SetTarget(handle, true);
    // From here on the child handlers and OnNodeEnd work on this node through these two fields.
    currentNode_ = handle;
    currentDef_ = node->GetDefinition();
    node->SetDiagType(role);
    // Both flags are parsed for every node, so a malformed one is an error anywhere, but they take
    // effect on observations only.
    if (role == QUV_DIAG_OBSERVATION) {
        node->SetRanked(ranked);
        node->SetMandatory(mandatory);
    }
    // Runs before the reset, so anything it stored in the collecting fields would be lost.
    if (kind.typeCode == QUV_TYPE_NOISY_ADDER && !ReadAdderFunction()) return;
    ResetNodeFields();
}

void XmlNetLoader::OnParentToken(IXmlReader& reader) {
    const std::string& token = GetElementText();
    int parent = LookupNode(token);
    if (parent < 0) {
        FailWithName("Node parent not found", token.c_str());
        return;
    }
    // The set exists only to detect repeats. The order of the parents is kept by the vector, from
    // which OnNodeEnd adds the arcs.
    if (!parentSet_.insert(parent).second) {
        FailWithName("Duplicate parent", token.c_str());
        return;
    }
    parents_.push_back(parent);
}

void XmlNetLoader::OnStateStart(IXmlReader& reader) {
    std::string id;
    ReadStringAttribute("id", id);
    // A set, not a scan of the earlier states: a node may have a hundred thousand of them.
    if (!id.empty() && !stateIdSet_.insert(id).second) {
        FailWithName("Duplicate state identifier", id.c_str());
        return;
    }
    stateIds_.push_back(id);
    bool flag;
    if (!ReadBoolAttribute("default", flag, false)) return;
    // The id has just been appended, so this is the position of the current state, counted from 0.
    int index = static_cast<int>(stateIds_.size()) - 1;
    if (flag) {
        if (defaultState_ >= 0) {
            FailWithName("Duplicate default state attribute at state", id.c_str());
            return;
        }
        defaultState_ = index;
    }
    if (!ReadBoolAttribute("fault", flag, false)) return;
    if (flag) faultStates_.push_back(index);
    ReadStringAttribute("label", scratch_);
    // Appended even when empty, so that label i belongs to state i.
    stateLabels_.push_back(scratch_);
}

void XmlNetLoader::OnIntervalToken(IXmlReader& reader) { ReadDoubleToken(intervals_); }

void XmlNetLoader::OnPointValueToken(IXmlReader& reader) { ReadDoubleToken(pointValues_); }

void XmlNetLoader::OnNodePropertyEnd(IXmlReader& reader) {
    QUV_node* node = network_.GetNode(currentNode_);
    GetDecodedText(scratch_);
    if (!node || node->GetHeader().GetUserProperties().AddProperty(propertyName_.c_str(), scratch_.c_str()) != 0) {
        FailWithName("Can't add node property", propertyName_.c_str());
    }
}

// The order matters: the size of a table follows from the parents and the states, so arcs and
// states are in place before the kind's end function sets the table. A wrong count in a large
// table is caught first, before the network is asked to build anything of that size.
void XmlNetLoader::OnNodeEnd(NodeBinding& kind) {
    if (!currentDef_ || currentNode_ < 0) return;
    // Each configuration of the parents holds a distribution over the states of a probability table
    // and one value or resulting state of the others.
    const long long own = kind.typeCode == QUV_TYPE_CPT ? static_cast<long long>(stateIds_.size()) : 1;
    if (!CheckListedCount(kind.typeCode, own, true, kind.kindEnd == &XmlNetLoader::EndMaux)) return;
    for (int parent : parents_) {
        // Arcs are added in the order listed in the file.
        if (network_.AddArc(parent, currentNode_, 0) != 0) {
            Fail("AddArc failed");
            return;
        }
    }
    if (kind.hasStates && !ApplyStates(*currentDef_)) return;
    // Null for a decision, which is complete once its states are set.
    if (kind.kindEnd) (this->*kind.kindEnd)(*currentDef_);
    values_.clear();
}

// Multiplies `own` by the outcome count of each parent: 2 with parents of 3 and 4 outcomes gives
// 24. With decisionsOnly, parents that are not decisions are passed over.
long long XmlNetLoader::ListedTableSize(long long own, bool& exact, bool decisionsOnly) const {
    exact = true;
    long long size = own;
    for (int parent : parents_) {
        const QUV_node* node = network_.GetNode(parent);
        const QUV_nodeDef* def = node ? node->GetDefinition() : nullptr;
        if (decisionsOnly && def && def->GetType() != QUV_TYPE_LIST) continue;
        const int count = def ? def->GetNumberOfStates() : 0;
        // A parent without countable states multiplies by 1, so the result is then only a lower
        // bound, and `exact` tells the caller so.
        if (count < 1) exact = false;
        size *= count < 1 ? 1 : count;
        // Both factors of any later product are at most INT_MAX, so it stays below 2^62 and fits a
        // long long. The result is then no longer the full product, just a number known to be too
        // large.
        if (size > INT_MAX) break;
    }
    return size;
}

// Picks the list that belongs to the type and the count expected of it; types without such a list
// pass. It is called before the arcs exist, so the parents come from parents_ and not from the
// network.
bool XmlNetLoader::CheckListedCount(int typeCode, long long own, bool exact, bool expressions) {
    const char* what;
    long long listed;
    bool decisionsOnly = false;
    if (typeCode == QUV_TYPE_CPT) {
        what = "probabilities";
        listed = static_cast<long long>(values_.size());
    } else if (typeCode == QUV_TYPE_TABLE) {
        what = "utilities";
        listed = static_cast<long long>(values_.size());
    } else if (typeCode == QUV_TYPE_TRUTHTABLE) {
        what = "resulting states";
        listed = static_cast<long long>(resultSequence_.size());
    } else if (typeCode == QUV_TYPE_MAU) {
        // For each configuration of the decision parents one expression, or a weight for every other
        // parent.
        what = expressions ? "expressions" : "weights";
        listed = static_cast<long long>(expressions ? expressions_.size() : values_.size());
        decisionsOnly = true;
        // The caller's value does not apply here. With one decision of 3 options and two other
        // parents, "maux" needs 3 expressions and "mau" needs 3 * 2 = 6 weights.
        own = 1;
        if (!expressions) {
            long long others = 0;
            for (int parent : parents_) {
                const QUV_node* node = network_.GetNode(parent);
                others += node && node->GetDefinition()->GetType() != QUV_TYPE_LIST ? 1 : 0;
            }
            own = std::max<long long>(others, 1);
        }
    } else {
        return true;
    }
    bool parentsExact = true;
    // At least 1, so that a node without states does not bring the whole product down to 0.
    const long long expected = ListedTableSize(std::max<long long>(own, 1), parentsExact, decisionsOnly);
    return CheckCount(what, listed, expected, exact && parentsExact);
}

bool XmlNetLoader::CheckCount(const char* what, long long listed, long long expected, bool exact) {
    // A small table is left to the kind's own end, which reports a wrong count after the states.
    if (expected <= QUV_LARGE_READ_TABLE || listed == expected || (!exact && listed > expected)) return true;
    std::string message = std::string("Invalid number of ") + what + ": " + std::to_string(listed) + ", expected ";
    if (expected > INT_MAX) message += "more than " + std::to_string(INT_MAX);
    else message += (exact ? "" : "at least ") + std::to_string(expected);
    Fail(message.c_str());
    return false;
}

// Sets up the outcomes of a discrete definition from the collected states; other definitions have
// none and pass unchanged. Outcomes come first, because the labels, default, faults and intervals
// after them refer to states by position.
bool XmlNetLoader::ApplyStates(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_discDef*>(&nodeDef);
    if (!def) return true;
    size_t empty = 0;
    for (const std::string& id : stateIds_) empty += id.empty() ? 1 : 0;
    bool unnamed = false;
    // Ids are either all present or all empty. All empty is accepted only together with intervals,
    // which then identify the states; a mixture is refused.
    if (empty > 0 && empty == stateIds_.size()) {
        if (intervals_.empty()) {
            Fail("Empty state ids can only be used with intervals");
            return false;
        }
        unnamed = true;
    } else if (empty > 0) {
        Fail("Both empty and non-empty state ids found.");
        return false;
    }
    // A definition with fixed outcomes keeps its own, and the ids from the file are not applied to
    // it. Labels, flags and values still are.
    if (!def->HasFixedOutcomes()) {
        int result;
        if (unnamed) {
            result = def->SetNumberOfOutcomes(static_cast<int>(stateIds_.size()));
        } else {
            QUV_idArray ids;
            for (const std::string& id : stateIds_) {
                if (ids.Add(id.c_str()) != 0) {
                    Fail(("Invalid state id: " + id).c_str());
                    return false;
                }
            }
            result = def->SetNumberOfOutcomes(ids);
        }
        if (result != 0) {
            const QUV_node* node = network_.GetNode(nodeDef.GetHandle());
            const std::string reason =
                QUV_tooFewOutcomesText(node ? node->GetId() : nullptr, static_cast<int>(stateIds_.size()));
            // The joined string is a temporary that lives until the end of this statement, so its
            // pointer is good for the whole call of Fail.
            Fail(reason.empty() ? "SetNumberOfOutcomes failed" : ("SetNumberOfOutcomes failed. " + reason).c_str());
            return false;
        }
    }
    for (size_t i = 0; i < stateLabels_.size(); ++i) {
        if (!stateLabels_[i].empty()) def->SetOutcomeLabel(static_cast<int>(i), stateLabels_[i].c_str());
    }
    if (defaultState_ >= 0) def->SetDefaultOutcome(defaultState_);
    for (int fault : faultStates_) def->SetFaultOutcome(fault, true);
    // Point values and intervals exclude each other, and having neither is fine.
    if (intervals_.empty()) {
        if (!pointValues_.empty() && def->SetPointValues(pointValues_) != 0) {
            Fail("SetPointValues failed");
            return false;
        }
    } else {
        if (!pointValues_.empty()) {
            Fail("Intervals and point values cannot be defined for the same node");
            return false;
        }
        if (def->SetIntervals(intervals_, unnamed) != 0) {
            Fail("SetIntervals failed");
            return false;
        }
    }
    return true;
}

// ---- Definition parts ----

void XmlNetLoader::OnTableStart(IXmlReader& reader) {
    values_.clear();
    // Room for the expected count: the states read so far times each parent's outcome count, at most
    // the large size, so that a file cannot make the loader allocate more than it holds.
    bool exact = true;
    // With 3 states and parents of 4 and 5 outcomes this makes room for 60 values. It relies on
    // states and parents being read before the table; a wrong estimate costs only a reallocation,
    // as the count is checked later.
    const long long expected =
        ListedTableSize(stateIds_.empty() ? 1 : static_cast<long long>(stateIds_.size()), exact);
    values_.reserve(static_cast<size_t>(std::min(expected, QUV_LARGE_READ_TABLE)));
}

void XmlNetLoader::OnValueToken(IXmlReader& reader) { ReadDoubleToken(values_); }

void XmlNetLoader::OnResultingStateToken(IXmlReader& reader) {
    const std::string& token = GetElementText();
    // Stores each distinct text once and the sequence as numbers: "yes no yes" leaves {yes, no} in
    // resultTokens_ and {0, 1, 0} in resultSequence_. A long table then costs one int per entry,
    // and EndDeterministic resolves each distinct token just once.
    auto found = resultTokenIds_.find(token);
    int number;
    if (found == resultTokenIds_.end()) {
        number = static_cast<int>(resultTokens_.size());
        resultTokenIds_.emplace(token, number);
        resultTokens_.push_back(token);
    } else {
        number = found->second;
    }
    resultSequence_.push_back(number);
}

void XmlNetLoader::EndCpt(QUV_nodeDef& def) {
    // CheckParameterValues has already reported when it returns false, so the setter is skipped
    // and no second message follows.
    if (CheckParameterValues(def, values_) && def.SetDefinitionVector(values_) != 0) FailTableSetter("SetProbabilities failed", def, values_.size());
}

void XmlNetLoader::EndDeterministic(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_truthTable*>(&nodeDef);
    const QUV_doubleMatrix* table = nullptr;
    if (!def || def->GetDefinition(table) != 0 || !table) {
        Fail("SetResultingStates failed");
        return;
    }
    int outcomes = def->GetNumberOfOutcomes();
    // The table holds one entry per outcome for each parent configuration, while the file names
    // one state per configuration: 12 entries with 3 outcomes mean 4 names. The test avoids
    // dividing by zero.
    int expected = outcomes > 0 ? table->GetSize() / outcomes : 0;
    int count = static_cast<int>(resultSequence_.size());
    if (count != expected) {
        Fail(("Invalid number of resulting states: " + std::to_string(count) + ", expected " +
              std::to_string(expected))
                 .c_str());
        return;
    }
    std::vector<int> resolved(resultTokens_.size());
    // A temporal table names the outcomes of its node's own definition (currentDef_).
    const auto* named = dynamic_cast<const QUV_discDef*>(currentDef_ ? currentDef_ : def);
    // Falls back to the table's own definition when the current node's is not a discrete one.
    if (named == nullptr) named = def;
    bool hasIds = named->HasOutcomeIds();
    const QUV_idArray* ids = named->GetOutcomeIds();
    for (size_t i = 0; i < resultTokens_.size(); ++i) {
        const std::string& token = resultTokens_[i];
        // With ids a token must match one of them, even if it looks like a number; without ids it
        // has to be an outcome index.
        if (hasIds) {
            int index = ids ? ids->Find(token.c_str()) : -1;
            if (index < 0) {
                Fail(("Invalid resulting state: " + token).c_str());
                return;
            }
            resolved[i] = index;
        } else if (!ParseInt(token, resolved[i])) {
            Fail(("Invalid resulting state index: " + token).c_str());
            return;
        }
    }
    QUV_intArray states;
    states.SetSize(count);
    // Two lookups: position to token number, then token number to outcome. If yes is outcome 1 and
    // no is outcome 0, the sequence {0, 1, 0} becomes {1, 0, 1}.
    for (int c = 0; c < count; ++c) states[c] = resolved[resultSequence_[c]];
    if (def->SetResultingStates(states) != 0) Fail("SetResultingStates failed");
}

void XmlNetLoader::OnFlatTableStart(IXmlReader& reader) {
    values_.clear();
    // A fixed starting size that does not depend on the parents; longer lists simply grow.
    values_.reserve(4096);
}

// Parses the current element's text as an expression, with the functions already loaded into the
// network available to it. Returns null after reporting the error, so callers need only test the
// pointer. A position of -1 means the parser gave none.
std::unique_ptr<QUV_expression> XmlNetLoader::ParseElementText() {
    const std::string& text = GetElementText();
    int32_t position = -1;
    std::string message;
    std::unique_ptr<QUV_expression> parsed(
        QUV_parseExpression(text, &position, &message, nullptr, network_.GetExtFunctionContainer()));
    if (!parsed) {
        std::string failure = "Expression parse error";
        if (position >= 0) failure += " at position " + std::to_string(position);
        failure += ": " + message;
        Fail(failure.c_str());
    }
    return parsed;
}

void XmlNetLoader::OnExpressionEnd(IXmlReader& reader) {
    std::unique_ptr<QUV_expression> parsed = ParseElementText();
    // Kept in file order, which is the order in which EndMaux fills its table.
    if (parsed) expressions_.push_back(std::move(parsed));
}

void XmlNetLoader::EndUtility(QUV_nodeDef& def) {
    if (CheckParameterValues(def, values_) && def.SetDefinitionVector(values_) != 0) FailTableSetter("SetUtilities failed", def, values_.size());
}

void XmlNetLoader::EndMau(QUV_nodeDef& def) {
    if (CheckParameterValues(def, values_) && def.SetDefinitionVector(values_) != 0) FailTableSetter("SetWeights failed", def, values_.size());
}

void XmlNetLoader::EndMaux(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_mau*>(&nodeDef);
    if (!def) return;
    QUV_expressionMatrix table;
    // The default table is made for its size, which gives the number of expressions required;
    // every entry is then replaced. A wrong count in a small table reaches this point, as
    // CheckCount lets it through.
    def->MakeDefaultExpressions(table);
    const int count = static_cast<int>(expressions_.size());
    if (count != table.GetSize()) {
        Fail(("Invalid number of expressions: " + std::to_string(count) + ", expected " +
              std::to_string(table.GetSize()))
                 .c_str());
        return;
    }
    // release() gives the pointer up to the table, so that the loader's list does not delete an
    // expression the table now holds.
    for (int i = 0; i < count; ++i) table.Set(i, expressions_[static_cast<size_t>(i)].release());
    expressions_.clear();
    std::string message;
    if (def->SetExpressions(&table, &message) != 0) FailWithName("SetExpressions failed", message.c_str());
}

// ---- Equation nodes ----

// An equation's text must parse like an expression; the text itself is kept.
void XmlNetLoader::OnDefinitionEnd(IXmlReader& reader) {
    // The parsed tree is dropped at once. If parsing fails, texts_ stays empty and EndEquation
    // leaves the definition alone.
    if (ParseElementText()) texts_.push_back(GetElementText());
}

// The bounds go straight into the definition at the start of the element, as EndEquation reads
// them back for the intervals. Without attributes the range is -1 to 1, the default value is NaN
// and the nominal range is unbounded.
void XmlNetLoader::OnEquationDefinitionStart(IXmlReader& reader) {
    auto* def = dynamic_cast<QUV_equation*>(currentDef_);
    if (!def) return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double lower = -1.0, upper = 1.0, value = nan, lowerNominal = -inf, upperNominal = inf;
    if (!ReadDoubleAttribute("lower", lower, -1.0) || !ReadDoubleAttribute("upper", upper, 1.0) ||
        !ReadDoubleAttribute("default", value, nan) || !ReadDoubleAttribute("lowernominal", lowerNominal, -inf) ||
        !ReadDoubleAttribute("uppernominal", upperNominal, inf)) {
        return;
    }
    def->SetBounds(lower, upper);
    def->SetDefaultValue(value);
    def->SetNominalBounds(lowerNominal, upperNominal);
}

void XmlNetLoader::OnEquationIntervalStart(IXmlReader& reader) {
    QUV_equationInterval interval;
    ReadStringAttribute("label", interval.id);
    // An interval gives only its upper boundary; the lower end of the whole range comes from the
    // equation's bounds.
    if (!ReadDoubleAttribute("upper", interval.boundary, 0.0)) return;
    equationIntervals_.push_back(std::move(interval));
}

void XmlNetLoader::EndEquation(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_equation*>(&nodeDef);
    if (!def || texts_.empty()) return;
    int position = -1;
    std::string message;
    // The equation is set before its intervals, and a failure here leaves the intervals untouched.
    if (def->SetEquation(texts_.front(), &position, &message) != 0) {
        FailWithName("SetEquation failed", message.c_str());
        return;
    }
    // Without a "discretization" element the definition keeps the intervals it was created with.
    if (!equationIntervals_.empty() &&
        def->SetDiscIntervals(equationIntervals_, def->GetLowerBound(), def->GetUpperBound()) != 0) {
        FailWithName("SetDiscIntervals failed", "");
    }
}
