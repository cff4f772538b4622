/*
 * Writes a network as an XML document, section by section in a fixed order: nodes first, then the
 * parts that refer to them by id. Attributes are queued and land on the next element opened, so
 * the order of calls decides where they go. Each node's definition is visited; the visit methods
 * open an element through WriteNodeElement, record its name in element_ and leave it open, and the
 * caller adds what is left and closes it. The dynamic section reuses these visit methods for
 * temporal definitions, with dynamicSection_, temporalParents_ and mainDef_ telling them what to
 * write.
 */
#include "formats/xml_network_saver.h"

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/cpt.h"
#include "definitions/decision.h"
#include "definitions/disc_def.h"
#include "definitions/mau.h"
#include "definitions/utility.h"
#include "definitions/truth_table.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"

// Returns false when some node has a kind that cannot be written, but still writes everything
// else, so the output is complete apart from those nodes. The extension may be null, and then
// there is no "extensions" element.
bool XmlNetworkSaver::WriteNetwork(QUV_network& network, IXmlWriterExtension* extension) {
    network_ = &network;
    extension_ = extension;
    WriteRootAttributes();
    OpenElement("tolva");
    WriteProperties();
    WriteAlgParams();
    WriteFunctions();
    bool ok = true;
    {
        // The guard closes "nodes" at the end of this block, before the sections that follow are
        // written.
        XmlElementGuard nodes(*this, "nodes");
        // In topological order parents come before their children, so the parent ids a node lists
        // have already been defined when a reader gets to them.
        const QUV_intArray order = network.GetTopologicalOrder();
        for (int handle : order) {
            QUV_node* node = network.GetNode(handle);
            if (!node) continue;
            AddAttribute("id", node->GetId());
            // Cleared before each visit, so that an empty name afterwards shows that no visit
            // method opened an element for this node.
            element_.clear();
            Visit(*node->GetDefinition());
            if (element_.empty()) {
                // The id is already queued at this point. Unless it is dropped it would end up on
                // the next element opened, which belongs to another node.
                DiscardAttributes();
                network.GetLogger().LogFormat(-103, "Node '%s' has a kind the XML format cannot write",
                                              node->GetId());
                ok = false;
                continue;
            }
            // The element is still open after the visit, so the user properties become its last
            // children. Closing it is left to this loop because the visit methods may add children
            // after WriteNodeElement.
            const QUV_userProperties& properties = node->GetHeader().GetUserProperties();
            for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
                AddAttribute("id", properties.GetName(i));
                WriteTextElement("property", properties.GetValue(i) ? properties.GetValue(i) : "", true);
            }
            CloseElement(element_.c_str());
        }
    }
    WriteDynamic();
    WriteObservationCosts();
    WriteCases();
    if (extension_) {
        XmlElementGuard extensions(*this, "extensions");
        extension_->Write(*this);
    }
    CloseElement("tolva");
    return ok;
}

// Queues the attributes of the root element, so it has to run before that element is opened.
// Several settings are written only when they differ from the usual value: a seed of 0, zero
// avoidance switched on and outlier rejection switched off leave no attribute.
void XmlNetworkSaver::WriteRootAttributes() {
    QUV_network& net = *network_;
    AddAttribute("version", "1.0");
    const char* id = net.GetHeader().GetId();
    AddAttribute("id", id ? id : "");
    AddIntAttribute("numsamples", net.GetSampleCount());
    AddIntAttribute("discsamples", net.GetDiscretizationSampleCount());
    if (net.GetRandomSeed() != 0) AddIntAttribute("randseed", net.GetRandomSeed());
    if (!net.GetZeroAvoidance()) AddBoolAttribute("discavoidzero", false);
    if (net.GetOutlierRejection()) AddBoolAttribute("rejectoutliers", true);
    // The two decomposition attributes go together. With decomposition off and a limit of 8 both
    // are written, the first as false; only off with a limit of 4 writes neither.
    if (net.GetNoisyMaxDecomposition() || net.GetNoisyMaxDecompositionLimit() != 4) {
        AddBoolAttribute("enablenoisydecomp", net.GetNoisyMaxDecomposition());
        AddIntAttribute("noisydecomplimit", net.GetNoisyMaxDecompositionLimit());
    }
}

void XmlNetworkSaver::WriteProperties() {
    const QUV_userProperties& properties = network_->GetUserProperties();
    if (properties.GetNumberOfItems() == 0) return;
    XmlElementGuard guard(*this, "properties");
    for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
        // The id is queued for the "property" element written next. A null value is written as
        // empty text.
        AddAttribute("id", properties.GetName(i));
        WriteTextElement("property", properties.GetValue(i) ? properties.GetValue(i) : "", true);
    }
}

void XmlNetworkSaver::WriteAlgParams() {
    const QUV_episParams& params = network_->GetEpisParams();
    // Parameters equal to a default-constructed set are left out entirely. If any of them differs,
    // the whole set is written, including those that still have their default.
    if (params == QUV_episParams()) return;
    // The guard opens "algparams" before the attributes are queued, so they land on the "epis"
    // element inside it.
    XmlElementGuard guard(*this, "algparams");
    AddIntAttribute("proplen", params.proplen);
    AddIntAttribute("numstates1", params.numstates1);
    AddIntAttribute("numstates2", params.numstates2);
    AddIntAttribute("numstates3", params.numstates3);
    AddDoubleAttribute("eps1", params.eps1);
    AddDoubleAttribute("eps2", params.eps2);
    AddDoubleAttribute("eps3", params.eps3);
    AddDoubleAttribute("eps4", params.eps4);
    WriteTextElement("epis", nullptr, false);
}

void XmlNetworkSaver::WriteFunctions() {
    std::vector<std::string> texts;
    network_->GetExtFunctions(texts, true);
    if (texts.empty()) return;
    XmlElementGuard guard(*this, "functions");
    for (const std::string& text : texts) WriteTextElement("function", text.c_str(), false);
}

namespace {

// A node is written under "observationcost" when it has cost parents or a cost other than 0 (NaN counts).
bool HasObservationCost(const QUV_node& node) {
    if (node.GetCostParents().GetSize() > 0) return true;
    const QUV_doubleMatrix& cost = node.GetCost();
    for (int i = 0; i < cost.GetSize(); ++i) {
        if (!(cost.ValueAt(i) == 0.0)) return true;
    }
    return false;
}

}  // namespace

// Goes through the nodes twice: the first pass only finds out whether any node has something to
// write, so that a network without costs gets no empty "observationcost" element.
void XmlNetworkSaver::WriteObservationCosts() {
    QUV_network& net = *network_;
    const QUV_intArray order = net.GetTopologicalOrder();
    bool any = false;
    for (int handle : order) {
        const QUV_node* node = net.GetNode(handle);
        any = any || (node && HasObservationCost(*node));
    }
    if (!any) return;
    XmlElementGuard costs(*this, "observationcost");
    for (int handle : order) {
        const QUV_node* node = net.GetNode(handle);
        if (!node || !HasObservationCost(*node)) continue;
        // Queued before the guard opens "node", so the id goes on that element and not on a child.
        AddAttribute("id", node->GetId());
        XmlElementGuard element(*this, "node");
        WriteParents(node->GetCostParents());
        const QUV_doubleMatrix& cost = node->GetCost();
        // Values equal to the not-available marker are written as "n/a", the token that
        // OnCostToken turns back into the marker. The table is written even if it is all zeros and
        // only cost parents brought the node here, because the loader checks the count of values
        // against those parents.
        WriteDoubleListElement("cost", cost.GetData(), cost.GetSize(), "n/a", QUV_NOT_AVAILABLE_VALUE);
    }
}

// An empty list writes nothing at all; WriteNodeElement handles the one case that needs an empty
// element. The ids keep the order of the handles, and a handle without a node gives an empty id,
// so the positions of the others do not move.
void XmlNetworkSaver::WriteParents(const QUV_intArray& parents) {
    if (parents.GetSize() == 0) return;
    std::vector<const char*> ids;
    ids.reserve(static_cast<size_t>(parents.GetSize()));
    for (int parent : parents) {
        QUV_node* node = network_->GetNode(parent);
        ids.push_back(node ? node->GetId() : "");
    }
    WriteStringListElement("parents", ids.data(), static_cast<int>(ids.size()));
}

// Opens the element for a definition and leaves it open, so that a visit method can add more
// children and the loop that started the visit can close it. A null tableElement means that the
// caller writes the values itself or that there are none. In the dynamic section the states and
// node attributes are skipped, since the node's own element already has them.
void XmlNetworkSaver::WriteNodeElement(QUV_nodeDef& def, const char* element, const char* tableElement,
                                       bool writeStates) {
    if (dynamicSection_) {
        // A temporal definition: its element, the temporal parents of its order and its table.
        element_ = element;
        OpenElement(element);
        // The element requires its parents; a definition kept after its own order's arcs were deleted
        // has none of that order, and an empty list tells the reader so.
        if (temporalParents_->GetSize() == 0) WriteStringListElement("parents", nullptr, 0);
        WriteParents(*temporalParents_);
        const QUV_doubleMatrix* table = nullptr;
        if (tableElement && def.GetDefinition(table) == 0 && table) {
            WriteDoubleListElement(tableElement, table->GetData(), table->GetSize(), nullptr, 0);
        }
        return;
    }
    QUV_network& net = *network_;
    int handle = def.GetHandle();
    QUV_node* node = net.GetNode(handle);
    element_ = element;
    int role = node->GetDiagType();
    // Every attribute of the node has to be queued before OpenElement below; one added later would
    // go to the first child element.
    if (net.IsTarget(handle) == 1) AddBoolAttribute("target", true);
    if (role == QUV_DIAG_FAULT) AddAttribute("diagtype", "target");
    if (role == QUV_DIAG_OBSERVATION) AddAttribute("diagtype", "observation");
    static const char* const kDynamic[] = {nullptr, "anchor", "terminal", "plate"};
    int temporalType = node->GetTemporalType();
    // The temporal type is the index into the names. The range check keeps out the null at slot 0
    // and any value past "plate", and such nodes get no "dynamic" attribute.
    if (temporalType >= 1 && temporalType <= 3) AddAttribute("dynamic", kDynamic[temporalType]);
    if (role == QUV_DIAG_OBSERVATION && node->IsRanked()) AddBoolAttribute("ranked", true);
    if (role == QUV_DIAG_OBSERVATION && node->IsMandatory()) AddBoolAttribute("mandatory", true);
    OpenElement(element);

    auto* disc = dynamic_cast<QUV_discDef*>(&def);
    // A definition that is not discrete makes the cast give null and gets no states, even if the
    // caller asked for them.
    if (writeStates && disc) {
        const QUV_idArray* ids = disc->GetOutcomeIds();
        int count = disc->GetNumberOfOutcomes();
        int defaultOutcome = disc->GetDefaultOutcome();
        // Each round queues the attributes of one state and then writes its element, so the states
        // appear in outcome order. A default outcome outside 0 to count - 1 matches no state, and
        // none is marked. Labels and fault marks are written only for nodes in the fault role.
        for (int i = 0; i < count; ++i) {
            const char* id = ids ? ids->At(i) : nullptr;
            AddAttribute("id", id ? id : "");
            if (i == defaultOutcome) AddBoolAttribute("default", true);
            if (role == QUV_DIAG_FAULT) {
                const char* label = disc->GetOutcomeLabel(i);
                if (label && *label) AddAttribute("label", label);
                if (disc->IsFaultOutcome(i)) AddBoolAttribute("fault", true);
            }
            WriteTextElement("state", nullptr, false);
        }
        std::vector<double> numbers;
        // A definition has at most one of the two lists written, and intervals win over point
        // values.
        if (disc->HasIntervals()) {
            disc->GetIntervals(numbers);
            WriteDoubleListElement("intervals", numbers.data(), static_cast<int>(numbers.size()), nullptr, 0);
        } else if (disc->HasPointValues()) {
            disc->GetPointValues(numbers);
            WriteDoubleListElement("pointvalues", numbers.data(), static_cast<int>(numbers.size()), nullptr, 0);
        }
    }
    WriteParents(node->GetParents());
    if (tableElement) {
        const QUV_doubleMatrix* table = nullptr;
        if (def.GetDefinition(table) == 0 && table) {
            WriteDoubleListElement(tableElement, table->GetData(), table->GetSize(), nullptr, 0);
        }
    }
}

void XmlNetworkSaver::VisitCpt(QUV_cpt& def) { WriteNodeElement(def, "cpt", "probabilities", true); }

// Writes the table as one outcome per parent configuration instead of the full matrix, so
// WriteNodeElement gets no table name and the list is added to the open element afterwards.
// Outcomes are written by id when there are ids and by index otherwise.
void XmlNetworkSaver::VisitTruthTable(QUV_truthTable& def) {
    WriteNodeElement(def, "deterministic", nullptr, true);
    QUV_intArray states;
    def.GetResultingStates(states);
    // A temporal table takes its outcome names from the node's own definition, as the loader does
    // when it reads the element back. If that definition is not discrete, the temporal one
    // supplies the names.
    const auto* named = dynamicSection_ ? dynamic_cast<const QUV_discDef*>(mainDef_) : &def;
    if (named == nullptr) named = &def;
    if (named->HasOutcomeIds()) {
        const QUV_idArray* ids = named->GetOutcomeIds();
        std::vector<const char*> names(static_cast<size_t>(states.GetSize()));
        // With the ids no and yes, the states 1 0 1 are written as yes no yes.
        for (int c = 0; c < states.GetSize(); ++c) {
            const char* id = ids ? ids->At(states[c]) : nullptr;
            names[static_cast<size_t>(c)] = id ? id : "";
        }
        WriteStringListElement("resultingstates", names.data(), static_cast<int>(names.size()));
    } else {
        WriteIntListElement("resultingstates", states.GetItems(), states.GetSize());
    }
}

void XmlNetworkSaver::VisitDecision(QUV_decision& def) { WriteNodeElement(def, "decision", nullptr, true); }

void XmlNetworkSaver::VisitUtility(QUV_utility& def) { WriteNodeElement(def, "utility", "utilities", false); }

// One kind of definition has two forms. If it gives its expressions, it becomes "maux" with states
// and one "expression" per text; if GetExpressions fails, it becomes "mau" with a table of
// weights.
void XmlNetworkSaver::VisitMau(QUV_mau& def) {
    std::vector<std::string> texts;
    if (def.GetExpressions(texts) != 0) {
        WriteNodeElement(def, "mau", "weights", false);
        return;
    }
    WriteNodeElement(def, "maux", nullptr, true);
    for (const std::string& text : texts) WriteTextElement("expression", text.c_str(), false);
}

void XmlNetworkSaver::WriteDynamic() {
    QUV_network& net = *network_;
    if (net.GetSliceCount() <= 0 || !net.HasTemporalNodes()) return;
    AddIntAttribute("numslices", net.GetSliceCount());
    XmlElementGuard dynamic(*this, "dynamic");
    const QUV_intArray order = net.GetTopologicalOrder();
    QUV_intArray parents;
    for (int handle : order) {
        QUV_node* node = net.GetNode(handle);
        // Only plate nodes are written, which matches the loader: it rejects a temporal element
        // for a node of another temporal type.
        if (!node || node->GetTemporalType() != QUV_PLATE) continue;
        if (const auto* eq = dynamic_cast<const QUV_equation*>(node->GetDefinition())) {
            std::vector<std::pair<const QUV_equationExpr*, int>> list;
            // Entry 0 is the node's own equation, already written under "nodes", so a list shorter
            // than 2 has nothing temporal to add.
            if (eq->GetTemporalEquationList(list) != 0 || list.size() < 2) continue;
            AddAttribute("id", node->GetId());
            XmlElementGuard element(*this, "equation");
            for (size_t i = 1; i < list.size(); ++i) {
                AddIntAttribute("order", list[i].second);
                WriteTextElement("definition", list[i].first->ToString().c_str(), false);
            }
            continue;
        }
        QUV_intArray orders;
        if (net.GetTemporalOrders(handle, orders) != 0) continue;
        // Each order gets an element of its own with the same id, so a node with definitions for
        // orders 1 and 2 appears twice.
        for (int k : orders) {
            QUV_nodeDef* def = net.GetTemporalNetwork()->FindTemporalDefinition(handle, k);
            if (def == nullptr) continue;
            net.GetTemporalParents(handle, k, parents);
            AddAttribute("id", node->GetId());
            AddIntAttribute("order", k);
            // These three members switch the visit methods to temporal output and must be set
            // before Visit. temporalParents_ points to a local array that is refilled for each
            // order, so it is meant for this visit only, and the flag is cleared straight after
            // it.
            dynamicSection_ = true;
            temporalParents_ = &parents;
            mainDef_ = node->GetDefinition();
            element_.clear();
            Visit(*def);
            dynamicSection_ = false;
            if (element_.empty()) {
                // No element was opened for this kind, so the queued id and order are dropped
                // before they can reach the next element.
                DiscardAttributes();
                continue;
            }
            CloseElement(element_.c_str());
        }
    }
}
