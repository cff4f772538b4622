// `Network`: dynamic networks. Slice count and temporal types, temporal arcs and orders, evidence per
// slice, temporal definitions and temporal equations, unrolling and the plate geometry.

#include <stdexcept>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/screen_info.h"
#include "definitions/belief_vector.h"
#include "definitions/ci_def.h"
#include "definitions/equation_evaluation.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

int SliceValidation(QUV_network& net, int slice) {
    if (slice < 0) RaiseCheck(-4, "TOLVA Error Occured. Slice cannot be negative");
    const int count = net.GetSliceCount();
    if (slice >= count) {
        RaiseCheck(-2, "TOLVA Error Occured. Slice index must be less than slice count, which is set to " +
                           std::to_string(count));
    }
    return slice;
}

QUV_nodeVal& SliceValue(QUV_network& net, int handle, int slice) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    SliceValidation(net, slice);
    return *node.GetValue();
}

std::vector<PyTemporalInfo> TemporalPairsToInfo(QUV_network& net, const std::vector<std::pair<int, int>>& pairs) {
    std::vector<PyTemporalInfo> out;
    out.reserve(pairs.size());
    for (const auto& [handle, order] : pairs) {
        PyTemporalInfo info;
        info.handle = handle;
        info.id = NodeHandleValidation(&net, handle).GetId();
        info.order = order;
        out.push_back(std::move(info));
    }
    return out;
}

const QUV_doubleMatrix& TemporalDefinitionArrayLookup(QUV_network& net, int handle, int order) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (node.GetTemporalType() != QUV_PLATE) throw std::invalid_argument("Only plate nodes have temporal definitions");
    // A plate node without a temporal arc of that order is an engine refusal like any other: it is
    // raised with the engine's code (-2, no definition of that order; -51, a kind without a table).
    QUV_nodeDef* temporal = nullptr;
    const int status = node.GetDefinition()->GetTemporalDef(order, temporal);
    const QUV_doubleMatrix* table = status == 0 && temporal ? temporal->GetParameters() : nullptr;
    if (table == nullptr) {
        const std::string text = std::string("Cannot get the temporal definition of node '") +
                                 QUV_kindName(node.GetDefinition()->GetType()) + "' of node '" +
                                 TextOrEmpty(node.GetId()) + "' as an array of doubles for order " +
                                 std::to_string(order);
        RaiseCheck(status != 0 ? status : -51, text);
    }
    return *table;
}

// ---- Slices and types ----

int GetSliceCount(PyNetwork& self) { return NetworkValidation(&self.net).GetSliceCount(); }

void SetSliceCount(PyNetwork& self, int count) {
    QUV_network& net = NetworkValidation(&self.net);
    RaiseOnLoggedStatus(net, "Network.SetSliceCount", [&] { return net.SetSliceCount(count); });
}

// Why a temporal query of a node gave nothing: the node is outside the plate, or the order is none.
std::string TemporalQueryRefusal(QUV_network& net, int handle, int order) {
    const QUV_node& node = *net.GetNode(handle);
    if (node.GetTemporalType() != QUV_PLATE) {
        return "Node '" + NodeIdText(node) + "' is not in the temporal plate";
    }
    return "Temporal order " + std::to_string(order) + " of node '" + NodeIdText(node) +
           "': it must be 1 or more";
}

// Why a slice of a node holds no evidence to read or clear.
std::string NoSliceEvidence(QUV_network& net, int handle, int slice, const char* what) {
    const QUV_node& node = *net.GetNode(handle);
    if (node.GetTemporalType() != QUV_PLATE) {
        return "Node '" + NodeIdText(node) + "' is not in the temporal plate";
    }
    return "Node '" + NodeIdText(node) + "' holds no " + what + " in slice " + std::to_string(slice);
}

int GetNodeTemporalType(QUV_network& net, int handle) { return NodeHandleValidation(&net, handle).GetTemporalType(); }

void SetNodeTemporalType(QUV_network& net, int handle, int type) {
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetNodeTemporalType",
                        [&] { return net.SetTemporalType(handle, type); });
}

// ---- Temporal arcs ----

void AddTemporalArc(QUV_network& net, int parent, int child, int order) {
    net.GetLogger().Clear();
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    const int status = net.AddTemporalArc(parent, child, order);
    if (status != 0) RaiseStatusWithLog(status, "Network.AddTemporalArc", net.GetLogger());
}

void DeleteTemporalArc(QUV_network& net, int parent, int child, int order) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    RaiseOnLoggedStatus(net, "Network.DeleteTemporalArc",
                        [&] { return net.DeleteTemporalArc(parent, child, order); });
}

bool TemporalArcExists(QUV_network& net, int parent, int child, int order) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    return net.TemporalArcExists(parent, child, order);
}

int GetMaxTemporalOrder(PyNetwork& self) { return NetworkValidation(&self.net).GetMaxTemporalOrder(); }

int GetMaxNodeTemporalOrder(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    return net.GetMaxNodeTemporalOrder(handle);
}

std::vector<int> GetTemporalOrders(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    QUV_intArray orders;
    if (const int status = net.GetTemporalOrders(handle, orders); status != 0) {
        RaiseError(status, "Network.GetTemporalOrders", TemporalQueryRefusal(net, handle, 1));
    }
    return ToVector(orders);
}

std::vector<PyTemporalInfo> GetTemporalChildren(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetTemporalChildren(handle, pairs); status != 0) {
        RaiseError(status, "Network.GetTemporalChildren", TemporalQueryRefusal(net, handle, 1));
    }
    return TemporalPairsToInfo(net, pairs);
}

std::vector<PyTemporalInfo> GetTemporalParents(QUV_network& net, int handle, int order) {
    NodeHandleValidation(&net, handle);
    QUV_intArray parents;
    if (const int status = net.GetTemporalParents(handle, order, parents); status != 0) {
        RaiseError(status, "Network.GetTemporalParents", TemporalQueryRefusal(net, handle, order));
    }
    std::vector<std::pair<int, int>> pairs;
    for (int p : parents) pairs.emplace_back(p, order);
    return TemporalPairsToInfo(net, pairs);
}

std::vector<PyTemporalInfo> GetUnrolledParentsOfOrder(QUV_network& net, int handle, int order) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetUnrolledParents(handle, order, pairs); status != 0) {
        RaiseError(status, "Network.GetUnrolledParents", TemporalQueryRefusal(net, handle, order));
    }
    return TemporalPairsToInfo(net, pairs);
}

std::vector<PyTemporalInfo> GetAllUnrolledParents(QUV_network& net, int handle) {
    NodeHandleValidation(&net, handle);
    std::vector<std::pair<int, int>> pairs;
    if (const int status = net.GetAllUnrolledParents(handle, pairs); status != 0) {
        RaiseError(status, "Network.GetUnrolledParents", TemporalQueryRefusal(net, handle, 1));
    }
    return TemporalPairsToInfo(net, pairs);
}

// ---- Evidence per slice ----

bool HasTemporalEvidence(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).GetValue()->HasTemporalEvidence();
}

bool IsTemporalEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalEvidence(slice);
}

int GetTemporalEvidence(QUV_network& net, int handle, int slice) {
    const int outcome = SliceValue(net, handle, slice).GetTemporalEvidence(slice);
    if (outcome < 0) {
        RaiseError(outcome, "Network.GetTemporalEvidence", NoSliceEvidence(net, handle, slice, "evidence"));
    }
    return outcome;
}

std::string GetTemporalEvidenceId(QUV_network& net, int handle, int slice) {
    const int outcome = SliceValue(net, handle, slice).GetTemporalEvidence(slice);
    if (outcome < 0) {
        RaiseError(outcome, "Network.GetTemporalEvidenceId", NoSliceEvidence(net, handle, slice, "evidence"));
    }
    QUV_node& node = OutcomeIndexValidation(&net, handle, outcome);
    return TextOrEmpty(node.GetDefinition()->GetOutcomeIds()->At(outcome));
}

void SetTemporalEvidence(QUV_network& net, int handle, int slice, int outcome) {
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    // A utility has no outcome to observe, which an index out of the range 0..-52 would not tell; an
    // equation node says itself that its slices take values.
    const QUV_nodeDef& def = *net.GetNode(handle)->GetDefinition();
    if (net.GetNode(handle)->GetTemporalType() == QUV_PLATE && def.GetNumberOfOutcomes() < 0 &&
        def.GetType() != QUV_TYPE_EQUATION) {
        RaiseError(-2, "Network.SetTemporalEvidence", OutcomesRefusal(*net.GetNode(handle)));
    }
    RaiseOnLoggedStatus(net, "Network.SetTemporalEvidence",
                        [&] { return value.SetTemporalEvidence(slice, outcome); });
}

bool IsTemporalContEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalContEvidence(slice);
}

double GetTemporalContEvidence(QUV_network& net, int handle, int slice) {
    double value = 0.0;
    const int status = SliceValue(net, handle, slice).GetTemporalContEvidence(slice, value);
    if (status < 0) {
        RaiseError(status, "Network.GetTemporalContEvidence",
                   NoSliceEvidence(net, handle, slice, "continuous evidence"));
    }
    return value;
}

void SetTemporalContEvidence(QUV_network& net, int handle, int slice, double value) {
    QUV_nodeVal& target = SliceValue(net, handle, slice);
    // A kind without outcomes or values refuses without a word.
    RaiseOnLoggedStatus(
        net, "Network.SetTemporalContEvidence", [&] { return target.SetTemporalContEvidence(slice, value); },
        [&](int) { return NodeKindText(*net.GetNode(handle)) + ", which takes no continuous evidence"; });
}

bool IsTemporalVirtualEvidence(QUV_network& net, int handle, int slice) {
    return SliceValue(net, handle, slice).IsTemporalVirtualEvidence(slice);
}

std::vector<double> GetTemporalVirtualEvidence(QUV_network& net, int handle, int slice) {
    std::vector<double> likelihoods;
    const int status = SliceValue(net, handle, slice).GetTemporalVirtualEvidence(slice, likelihoods);
    if (status < 0) {
        RaiseError(status, "Network.GetTemporalVirtualEvidence",
                   NoSliceEvidence(net, handle, slice, "virtual evidence"));
    }
    return likelihoods;
}

void SetTemporalVirtualEvidence(QUV_network& net, int handle, int slice, std::vector<double> likelihoods) {
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    RaiseOnLoggedStatus(
        net, "Network.SetTemporalVirtualEvidence",
        [&] { return value.SetTemporalVirtualEvidence(slice, likelihoods); },
        [&](int) {
            // The likelihoods are checked as a value's own are, which log nothing.
            const auto* beliefs = dynamic_cast<const QUV_beliefVector*>(&value);
            const std::string why = beliefs ? beliefs->DescribeLikelihoodRefusal(likelihoods) : std::string();
            return why.empty() ? NodeKindText(*net.GetNode(handle)) + ", which takes no virtual evidence" : why;
        });
}

void ClearTemporalEvidence(QUV_network& net, int handle, int slice) {
    QUV_nodeVal& value = SliceValue(net, handle, slice);
    RaiseOnLoggedStatus(
        net, "Network.ClearTemporalEvidence", [&] { return value.ClearTemporalEvidence(slice); },
        [&](int) { return NoSliceEvidence(net, handle, slice, "evidence"); });
}

// ---- Temporal parameters ----

std::vector<double> GetNodeTemporalDefinition(QUV_network& net, int handle, int order) {
    const QUV_doubleMatrix& table = TemporalDefinitionArrayLookup(net, handle, order);
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

void SetNodeTemporalDefinition(QUV_network& net, int handle, int order, std::vector<double> values) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const QUV_doubleMatrix& table = TemporalDefinitionArrayLookup(net, handle, order);
    DefinitionArraySizeValidation(node, table, values.size());
    DefinitionValuesValidation(node, values, "Network.SetNodeTemporalDefinition");
    QUV_nodeDef* def = node.GetDefinition();
    if (def->GetType() == QUV_TYPE_NOISY_MAX) {
        auto* ci = static_cast<QUV_ciDef*>(def);
        const QUV_doubleMatrix* parameters = ci->GetTemporalParameters(order);
        if (parameters == nullptr) {
            RaiseError(-4, "Network.SetNodeTemporalDefinition\nCannot get Temporal Ci Weights from Noisy MAX definition.");
        }
        QUV_doubleMatrix copy(*parameters);
        copy.SetValues(values);
        const int status = ci->SetTemporalParameters(order, copy);
        if (status != 0) {
            RaiseError(status, "Network.SetNodeTemporalDefinition\nCannot set Temporal Ci Weights to Noisy MAX definition.");
        }
    } else {
        RaiseOnStatus(def->SetTemporalDefinition(order, values), "Network.SetNodeTemporalDefinition");
    }
    node.GetValue()->ClearFlag(QUV_VALUE_VALID);
}

std::vector<std::vector<int>> GetNoisyTemporalParentStrengths(QUV_network& net, int handle, int order) {
    auto& def = static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
    std::vector<QUV_intArray> strengths;
    if (const int status = def.GetTemporalParentOutcomeStrengths(order, strengths); status != 0) {
        RaiseError(status, "Network.GetNoisyTemporalParentStrengths",
                   "Node '" + NodeIdText(*net.GetNode(handle)) + "' has no temporal definition of order " +
                       std::to_string(order));
    }
    std::vector<std::vector<int>> out;
    for (const QUV_intArray& s : strengths) out.push_back(ToVector(s));
    return out;
}

void SetNoisyTemporalParentStrengths(QUV_network& net, int handle, int order, std::vector<std::vector<int>> lists) {
    auto& def = static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
    std::vector<QUV_intArray> strengths(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) VectorToIntArray(lists[i], strengths[i]);
    RaiseOnLoggedStatus(net, "Network.SetNoisyTemporalParentStrengths",
                        [&] { return def.SetTemporalParentOutcomeStrengths(order, strengths); });
}

// ---- Temporal equations and per-slice results ----

QUV_equation& PlateEquation(QUV_network& net, int handle, const char* context) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    if (node.GetTemporalType() != QUV_PLATE) {
        RaiseStatus(-4, context,
                    std::string("Only equation plate nodes have temporal equations.\nNode '") + node.GetId() +
                        "' is not a plate node");
    }
    return static_cast<QUV_equation&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_EQUATION, "Equation"));
}

void SetNodeTemporalEquations(QUV_network& net, int handle, std::vector<std::string> texts) {
    WholeTextsValidation(texts, -4, "Network.SetNodeTemporalEquations");
    QUV_equation& def = PlateEquation(net, handle, "Network.SetNodeTemporalEquations");
    int index = -1;
    int position = -1;
    std::string message;
    const int status = def.SetTemporalEquations(texts, index, position, message);
    if (status == 0) return;
    if (index < 0) RaiseStatus(status, "Network.SetNodeTemporalEquations", message);
    RaiseStatus(status, "Network.SetNodeTemporalEquations",
                "Invalid equation at index " + std::to_string(index) + ", error at position " +
                    std::to_string(position) + ": " + message);
}

std::vector<std::string> GetNodeTemporalEquations(QUV_network& net, int handle) {
    QUV_equation& def = PlateEquation(net, handle, "Network.GetNodeTemporalEquations");
    std::vector<std::string> out;
    if (def.GetTemporalEquations(out) != 0) {
        RaiseStatus(-2, "Network.GetNodeTemporalEquations",
                    std::string("Cannot get node temporal equations of Node: '") + NodeHandleValidation(&net, handle).GetId() + "'");
    }
    return out;
}

std::vector<int> GetNodeSliceSampleCounts(QUV_network& net, int handle) {
    PlateEquation(net, handle, "Network.GetNodeSliceSampleCounts");
    QUV_node& node = NodeHandleValidation(&net, handle);
    const auto& value = static_cast<const QUV_equationEvaluation&>(NodeValueValidation(node));
    const auto& samples = value.GetSamples();
    if (samples.empty() || samples[0].empty()) {
        throw std::runtime_error(std::string("Node '") + node.GetId() + "' has no samples");
    }
    std::vector<int> counts;
    for (int s = 0; s < value.GetSliceCount() && s < static_cast<int>(samples.size()); ++s) {
        counts.push_back(static_cast<int>(samples[s].size()));
    }
    return counts;
}

std::pair<std::vector<double>, std::vector<double>> TemporalStatistics(QUV_network& net, int handle, const char* context) {
    const QUV_nodeVal& value = *NodeHandleValidation(&net, handle).GetValue();
    std::vector<double> means;
    std::vector<double> deviations;
    if (const int status = value.GetTemporalMeanStdDevVectors(means, deviations); status != 0) {
        const QUV_node& node = *net.GetNode(handle);
        RaiseError(status, context,
                   status == -51 ? "Node '" + NodeIdText(node) + "' is not in the temporal plate"
                                 : StatisticRefusal(node, status, "mean or standard deviation per slice"));
    }
    return {means, deviations};
}

std::vector<double> GetNodeTemporalMean(QUV_network& net, int handle) {
    return TemporalStatistics(net, handle, "Network.GetNodeTemporalMean").first;
}

std::vector<double> GetNodeTemporalStdDev(QUV_network& net, int handle) {
    return TemporalStatistics(net, handle, "Network.GetNodeTemporalStdDev").second;
}

// ---- Unrolling and the plate ----

PyUnrollResults Unroll(PyNetwork& self) {
    QUV_network& net = NetworkValidation(&self.net);
    QUV_network unrolled;
    std::vector<int> mapping;
    RaiseOnLoggedStatus(
        net, "Network.Unroll", [&] { return net.Unroll(unrolled, mapping); },
        [&](int status) {
            return status == -2 && net.GetTemporalNetwork() == nullptr
                       ? std::string("The network has no plate nodes to unroll: it is not a dynamic network")
                       : std::string();
        });
    PyUnrollResults result;
    unrolled.GetLogger().SetRedirect(nullptr);
    result.unrolled.net = unrolled;
    result.mapping = std::move(mapping);
    return result;
}

void StorePlateRectangle(QUV_network& net, int x, int y, int width, int height) {
    int rect[4];
    int left = 0;
    int right = 0;
    net.GetPlatePosition(rect, left, right);
    QUV_screenInfo screen;
    RectToCenteredRect(x, y, width, height, screen);
    const int centred[4] = {screen.centerX, screen.centerY, screen.width, screen.height};
    net.SetPlatePosition(centred, left, right);
}

std::vector<int> GetTemporalPlatePosition(PyNetwork& self) {
    int rect[4];
    int left = 0;
    int right = 0;
    self.net.GetPlatePosition(rect, left, right);
    QUV_screenInfo screen;
    screen.centerX = rect[0];
    screen.centerY = rect[1];
    screen.width = rect[2];
    screen.height = rect[3];
    return CenteredRectToRect(screen);
}

void SetTemporalPlateWidths(PyNetwork& self, int anchorPaneWidth, int terminalPaneWidth) {
    int rect[4];
    int left = 0;
    int right = 0;
    self.net.GetPlatePosition(rect, left, right);
    self.net.SetPlatePosition(rect, anchorPaneWidth, terminalPaneWidth);
}

std::vector<int> GetTemporalPlateWidths(PyNetwork& self) {
    int rect[4];
    int left = 0;
    int right = 0;
    self.net.GetPlatePosition(rect, left, right);
    return {left, right};
}

// Registers (parent_handle, child_handle, order) and (parent_id, child_id, order).
template <class R>
void DefArcMethod(NetworkClass& cls, const char* name, const char* doc, R (*op)(QUV_network&, int, int, int)) {
    cls.def(
        name, [op](PyNetwork& self, int parent, int child, int order) { return op(self.net, parent, child, order); },
        doc, py::arg("parent_handle"), py::arg("child_handle"), py::arg("order"));
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& parentId, const std::string& childId, int order) {
            const int parent = NodeIdToHandle(&self.net, parentId);
            return op(self.net, parent, NodeIdToHandle(&self.net, childId), order);
        },
        doc, py::arg("parent_id"), py::arg("child_id"), py::arg("order"));
}

}  // namespace

void AddNetworkTemporalMethods(NetworkClass& cls) {
    cls.def("get_slice_count", &GetSliceCount, "Returns number of time slices");
    cls.def("set_slice_count", &SetSliceCount, "Sets number of time slices", py::arg("slice_count"));
    cls.def(
        "get_node_temporal_type",
        [](PyNetwork& self, int handle) {
            return static_cast<Wrp::NodeTemporalType>(GetNodeTemporalType(self.net, handle));
        },
        "Returns temporal type of node", py::arg("node_handle"));
    cls.def(
        "get_node_temporal_type",
        [](PyNetwork& self, const std::string& id) {
            return static_cast<Wrp::NodeTemporalType>(GetNodeTemporalType(self.net, NodeIdToHandle(&self.net, id)));
        },
        "Returns temporal type of node", py::arg("node_id"));
    cls.def(
        "set_node_temporal_type",
        [](PyNetwork& self, int handle, Wrp::NodeTemporalType type) {
            SetNodeTemporalType(self.net, handle, static_cast<int>(type));
        },
        "Sets temporal type", py::arg("node_handle"), py::arg("temporal_type"));
    cls.def(
        "set_node_temporal_type",
        [](PyNetwork& self, const std::string& id, Wrp::NodeTemporalType type) {
            SetNodeTemporalType(self.net, NodeIdToHandle(&self.net, id), static_cast<int>(type));
        },
        "Sets temporal type", py::arg("node_id"), py::arg("temporal_type"));

    DefArcMethod(cls, "add_temporal_arc", "Adds a temporal arc", &AddTemporalArc);
    DefArcMethod(cls, "delete_temporal_arc", "Deletes a temporal arc", &DeleteTemporalArc);
    DefArcMethod(cls, "temporal_arc_exists", "Checks if temporal arc exists", &TemporalArcExists);
    cls.def("get_max_temporal_order", &GetMaxTemporalOrder, "Returns max temporal order in the network");
    DefNodeMethod(cls, "get_max_node_temporal_order", "Returns max temporal order of a node", &GetMaxNodeTemporalOrder);
    DefNodeMethod(cls, "get_temporal_orders", "Returns temporal orders", &GetTemporalOrders);
    DefNodeMethod(cls, "get_temporal_children", "Returns temporal child nodes", &GetTemporalChildren);
    DefNodeMethod(cls, "get_temporal_parents", "Returns temporal parent nodes", &GetTemporalParents, py::arg("order"));
    DefNodeMethod(cls, "get_unrolled_parents", "Returns unrolled parent nodes", &GetUnrolledParentsOfOrder,
                  py::arg("order"));
    DefNodeMethod(cls, "get_unrolled_parents", "Returns unrolled parent nodes", &GetAllUnrolledParents);

    DefNodeMethod(cls, "has_temporal_evidence", "Returns true if temporal evidence exists", &HasTemporalEvidence);
    DefNodeMethod(cls, "is_temporal_evidence", "Returns true if node has temporal evidence", &IsTemporalEvidence,
                  py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_evidence", "Returns temporal evidence values", &GetTemporalEvidence,
                  py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_evidence_id", "Returns ID of temporal evidence", &GetTemporalEvidenceId,
                  py::arg("slice"));
    DefNodeMethod(cls, "set_temporal_evidence", "Sets temporal evidence", &SetTemporalEvidence, py::arg("slice"),
                  py::arg("outcome_index"));
    cls.def(
        "set_temporal_evidence",
        [](PyNetwork& self, int handle, int slice, const std::string& outcomeId) {
            SetTemporalEvidence(self.net, handle, slice, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        "Sets temporal evidence", py::arg("node_handle"), py::arg("slice"), py::arg("outcome_id"));
    cls.def(
        "set_temporal_evidence",
        [](PyNetwork& self, const std::string& id, int slice, const std::string& outcomeId) {
            const int handle = NodeIdToHandle(&self.net, id);
            SetTemporalEvidence(self.net, handle, slice, OutcomeIdToIndex(&self.net, handle, outcomeId));
        },
        "Sets temporal evidence", py::arg("node_id"), py::arg("slice"), py::arg("outcome_id"));
    DefNodeMethod(cls, "is_temporal_cont_evidence", "Returns true if node has temporal continuous evidence",
                  &IsTemporalContEvidence, py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_cont_evidence", "Returns temporal continuous evidence values",
                  &GetTemporalContEvidence, py::arg("slice"));
    DefNodeMethod(cls, "set_temporal_cont_evidence", "Sets temporal continuous evidence", &SetTemporalContEvidence,
                  py::arg("slice"), py::arg("evidence"));
    DefNodeMethod(cls, "is_temporal_virtual_evidence", "Returns true if node has temporal virtual evidence",
                  &IsTemporalVirtualEvidence, py::arg("slice"));
    DefNodeMethod(cls, "get_temporal_virtual_evidence", "Returns temporal virtual evidence",
                  &GetTemporalVirtualEvidence, py::arg("slice"));
    DefNodeMethod(cls, "set_temporal_virtual_evidence", "Sets temporal virtual evidence", &SetTemporalVirtualEvidence,
                  py::arg("slice"), py::arg("evidence_definition"));
    DefNodeMethod(cls, "clear_temporal_evidence", "Clears temporal evidence in a node", &ClearTemporalEvidence,
                  py::arg("slice"));

    DefNodeMethod(cls, "get_node_temporal_definition", "Returns temporal definition table", &GetNodeTemporalDefinition,
                  py::arg("order"));
    DefNodeMethod(cls, "set_node_temporal_definition", "Sets temporal definition table", &SetNodeTemporalDefinition,
                  py::arg("order"), py::arg("definition"));
    DefNodeMethod(cls, "get_noisy_temporal_parent_strengths", "Returns noisy temporal parent strengths",
                  &GetNoisyTemporalParentStrengths, py::arg("order"));
    DefNodeMethod(cls, "set_noisy_temporal_parent_strengths", "Sets noisy temporal strengths",
                  &SetNoisyTemporalParentStrengths, py::arg("order"), py::arg("strengths"));

    DefNodeMethod(cls, "set_node_temporal_equations", "Sets the temporal equations for the specified node",
                  &SetNodeTemporalEquations, py::arg("equations"));
    DefNodeMethod(cls, "get_node_temporal_equations", "Returns the temporal equations for the specified node",
                  &GetNodeTemporalEquations);
    DefNodeMethod(cls, "get_node_slice_sample_counts", "Returns the temporal slice sample count for the specified node",
                  &GetNodeSliceSampleCounts);
    DefNodeMethod(cls, "get_node_temporal_mean", "Returns the temporal mean for the specified node",
                  &GetNodeTemporalMean);
    DefNodeMethod(cls, "get_node_temporal_std_dev", "Returns the temporal standard deviation for the specified node",
                  &GetNodeTemporalStdDev);

    cls.def("unroll", &Unroll, "Unrolls the temporal network");
    cls.def(
        "set_temporal_plate_position",
        [](PyNetwork& self, int x, int y, int width, int height) { StorePlateRectangle(self.net, x, y, width, height); },
        "Sets Temporal Plate Position", py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"));
    cls.def(
        "set_temporal_plate_position",
        [](PyNetwork& self, std::vector<int> rect) {
            if (rect.size() != 4) {
                RaiseCheck(1, "zuvozod.Network.set_temporal_plate_position(int, list) - rect array has invalid size");
            }
            StorePlateRectangle(self.net, rect[0], rect[1], rect[2], rect[3]);
        },
        "Sets Temporal Plate Position", py::arg("rect"));
    cls.def("get_temporal_plate_position", &GetTemporalPlatePosition, "Returns Temporal Plate Position");
    cls.def("set_temporal_plate_widths", &SetTemporalPlateWidths, "Sets Temporal Plate Widths",
            py::arg("anchorPaneWidth"), py::arg("terminalPaneWidth"));
    cls.def("get_temporal_plate_widths", &GetTemporalPlateWidths, "Returns Temporal Plate Widths");
}
