// `Network`: diagnostic roles, questions, outcome attributes, default outcomes, costs and cost arcs.

#include <string>
#include <vector>

#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

Wrp::NodeDiagType GetNodeDiagType(QUV_network& net, int handle) {
    return static_cast<Wrp::NodeDiagType>(NodeHandleValidation(&net, handle).GetDiagType());
}

// The setters of this family drop the engine's statuses: only the checks raise.
void SetNodeDiagType(QUV_network& net, int handle, Wrp::NodeDiagType type) {
    NodeHandleValidation(&net, handle).SetDiagType(static_cast<int>(type));
}

std::string GetNodeQuestion(QUV_network& net, int handle) {
    return TextOrEmpty(NodeHandleValidation(&net, handle).GetQuestion());
}

void SetNodeQuestion(QUV_network& net, int handle, std::string question) {
    NodeHandleValidation(&net, handle).SetQuestion(question.c_str());
}

bool IsRanked(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).IsRanked() != 0;
}

void SetRanked(QUV_network& net, int handle, bool ranked) {
    NodeHandleValidation(&net, handle).SetRanked(ranked ? 1 : 0);
}

bool IsMandatory(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).IsMandatory() != 0;
}

void SetMandatory(QUV_network& net, int handle, bool mandatory) {
    NodeHandleValidation(&net, handle).SetMandatory(mandatory ? 1 : 0);
}

std::string GetOutcomeFix(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeFix(outcome));
}

void SetOutcomeFix(QUV_network& net, int handle, int outcome, std::string text) {
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeFix(outcome, text.c_str());
}

std::string GetOutcomeDescription(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeDescription(outcome));
}

void SetOutcomeDescription(QUV_network& net, int handle, int outcome, std::string text) {
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeDescription(outcome, text.c_str());
}

std::string GetOutcomeLabel(QUV_network& net, int handle, int outcome) {
    return TextOrEmpty(DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeLabel(outcome));
}

void SetOutcomeLabel(QUV_network& net, int handle, int outcome, std::string text) {
    DiscreteOutcomeValidation(&net, handle, outcome).SetOutcomeLabel(outcome, text.c_str());
}

bool IsFaultOutcome(QUV_network& net, int handle, int outcome) {
    return DiscreteOutcomeValidation(&net, handle, outcome).IsFaultOutcome(outcome);
}

void SetFaultOutcome(QUV_network& net, int handle, int outcome, bool fault) {
    DiscreteOutcomeValidation(&net, handle, outcome).SetFaultOutcome(outcome, fault);
}

int GetDefaultOutcome(QUV_network& net, int handle) {
    return DiscreteDefinitionValidation(&net, handle).GetDefaultOutcome();
}

std::string GetDefaultOutcomeId(QUV_network& net, int handle) {
    const int outcome = GetDefaultOutcome(net, handle);
    if (outcome < 0) return std::string();
    OutcomeIndexValidation(&net, handle, outcome);
    const QUV_idArray* ids = net.GetNode(handle)->GetDefinition()->GetOutcomeIds();
    if (ids == nullptr) RaiseError(-4, "Network.GetOutcomeId", OutcomesRefusal(*net.GetNode(handle)));
    return TextOrEmpty(ids->At(outcome));
}

void SetDefaultOutcome(QUV_network& net, int handle, int outcome) {
    QUV_discDef& def = DiscreteDefinitionValidation(&net, handle);
    RaiseOnLoggedStatus(net, "Network.SetDefaultOutcome", [&] { return def.SetDefaultOutcome(outcome); });
}

void AddCostArc(QUV_network& net, int parent, int child) {
    NodeHandleValidation(&net, parent);
    NodeHandleValidation(&net, child);
    // The cost arc's error has always listed the log as the file operations do, each message after a
    // newline.
    const int first = net.GetLogger().GetNumberOfEntries();
    const int status = net.AddArc(parent, child, QUV_COST_ARC);
    if (status != 0) RaiseStatusWithLog(status, "Network.AddArc", net.GetLogger(), first);
}

void DeleteCostArc(QUV_network& net, int parent, int child) {
    const std::string parentId = NodeIdText(NodeHandleValidation(&net, parent));
    const std::string childId = NodeIdText(NodeHandleValidation(&net, child));
    const LogMark mark(net.GetLogger());
    const int status = net.DeleteArc(parent, child, QUV_COST_ARC);
    if (status != 0) {
        // The check's own text, then the engine's reason as a status error gives it.
        const std::string reason = mark.Messages();
        RaiseCheck(status, "Cannot delete arc parent parent: '" + parentId + "' to child: '" + childId +
                               "' in arc layer: '1'" + (reason.empty() ? "" : ". " + reason));
    }
}

std::vector<int> GetCostParents(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCostParents());
}

std::vector<std::string> GetCostParentIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetCostParents());
}

std::vector<int> GetCostChildren(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCostChildren());
}

std::vector<std::string> GetCostChildIds(QUV_network& net, int handle) {
    return HandlesToNodeIds(&net, NodeHandleValidation(&net, handle).GetCostChildren());
}

std::vector<double> GetNodeCost(QUV_network& net, int handle) {
    return ToVector(NodeHandleValidation(&net, handle).GetCost().GetValues());
}

void SetNodeCost(QUV_network& net, int handle, std::vector<double> cost) {
    QUV_node& node = NodeHandleValidation(&net, handle);
    const int expected = node.GetCost().GetSize();
    if (cost.size() != static_cast<size_t>(expected)) {
        RaiseCheck(-4, "Invalid cost array size for node '" + NodeIdText(node) + "': expected " +
                           std::to_string(expected) + " and got " + std::to_string(cost.size()));
    }
    // After the size check the engine refuses only a cost that is not a finite number (-4), logging which.
    const LogMark mark(net.GetLogger());
    mark.RaiseOnStatus(node.SetCostValues(cost), "Network.SetNodeCost");
}

}  // namespace

void AddNetworkDiagMethods(NetworkClass& cls) {
    DefNodeMethod(cls, "get_node_diag_type", "Returns diagnostic type of node", &GetNodeDiagType);
    DefNodeMethod(cls, "set_node_diag_type", "Sets node diagnostic type", &SetNodeDiagType, py::arg("type"));
    DefNodeMethod(cls, "get_node_question", "Returns question string of node", &GetNodeQuestion);
    DefNodeMethod(cls, "set_node_question", "Sets question string", &SetNodeQuestion, py::arg("question"));
    DefNodeMethod(cls, "is_ranked", "Returns true if node is ranked", &IsRanked);
    DefNodeMethod(cls, "set_ranked", "Sets ranking mode", &SetRanked, py::arg("ranked"));
    DefNodeMethod(cls, "is_mandatory", "Returns true if node is mandatory", &IsMandatory);
    DefNodeMethod(cls, "set_mandatory", "Sets node as mandatory", &SetMandatory, py::arg("mandatory"));

    DefNodeOutcomeMethod(cls, "get_outcome_fix", "Returns fix flag for an outcome", &GetOutcomeFix);
    DefNodeOutcomeMethod(cls, "set_outcome_fix", "Fixes an outcome value", &SetOutcomeFix, py::arg("treatment"));
    DefNodeOutcomeMethod(cls, "get_outcome_description", "Returns description for an outcome",
                         &GetOutcomeDescription);
    DefNodeOutcomeMethod(cls, "set_outcome_description", "Sets outcome description", &SetOutcomeDescription,
                         py::arg("description"));
    DefNodeOutcomeMethod(cls, "get_outcome_label", "Returns label of an outcome", &GetOutcomeLabel);
    DefNodeOutcomeMethod(cls, "set_outcome_label", "Sets outcome label", &SetOutcomeLabel, py::arg("label"));
    DefNodeOutcomeMethod(cls, "is_fault_outcome", "Returns true if outcome is fault", &IsFaultOutcome);
    DefNodeOutcomeMethod(cls, "set_fault_outcome", "Sets fault outcome", &SetFaultOutcome, py::arg("fault"));

    DefNodeMethod(cls, "get_default_outcome", "Returns the default outcome label", &GetDefaultOutcome);
    DefNodeMethod(cls, "get_default_outcome_id", "Returns the ID of the default outcome", &GetDefaultOutcomeId);
    DefNodeMethod(cls, "set_default_outcome", "Sets default outcome", &SetDefaultOutcome, py::arg("def_outcome"));
    DefNodeMethod(
        cls, "set_default_outcome", "Sets default outcome",
        +[](QUV_network& net, int handle, std::string outcomeId) {
            SetDefaultOutcome(net, handle, OutcomeIdToIndex(&net, handle, outcomeId));
        },
        py::arg("def_outcome_id"));

    cls.def(
           "add_cost_arc", [](PyNetwork& self, int parent, int child) { AddCostArc(self.net, parent, child); },
           "Adds a cost arc between two nodes", py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "add_cost_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                const int parent = NodeIdToHandle(&self.net, parentId);
                AddCostArc(self.net, parent, NodeIdToHandle(&self.net, childId));
            },
            "Adds a cost arc between two nodes", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "delete_cost_arc",
            [](PyNetwork& self, int parent, int child) { DeleteCostArc(self.net, parent, child); },
            "Removes a cost arc between nodes", py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "delete_cost_arc",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                const int parent = NodeIdToHandle(&self.net, parentId);
                DeleteCostArc(self.net, parent, NodeIdToHandle(&self.net, childId));
            },
            "Removes a cost arc between nodes", py::arg("parent_id"), py::arg("child_id"));
    DefNodeMethod(cls, "get_cost_parents", "Returns parent node handles in cost arcs", &GetCostParents);
    DefNodeMethod(cls, "get_cost_parent_ids", "Returns parent node IDs in cost arcs", &GetCostParentIds);
    DefNodeMethod(cls, "get_cost_children", "Returns child node handles in cost arcs", &GetCostChildren);
    DefNodeMethod(cls, "get_cost_child_ids", "Returns child node IDs in cost arcs", &GetCostChildIds);
    DefNodeMethod(cls, "get_node_cost", "Returns cost value of node", &GetNodeCost);
    DefNodeMethod(cls, "set_node_cost", "Sets node cost", &SetNodeCost, py::arg("cost"));
}
