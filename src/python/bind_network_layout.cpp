// `Network`: node layout, submodels, user properties and documentation. None of these takes part in
// inference, and none clears the log.

#include <cstdint>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/string_array.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

using Rect = std::vector<int>;

// Colours cross unchanged: the unsigned Python value is the engine's 32-bit word.
int ColorToEngine(uint32_t color) {
    return static_cast<int>(color);
}
uint32_t ColorFromEngine(int color) {
    return static_cast<uint32_t>(color);
}

// The new submodel's handle. A refusal raises rather than coming back as a negative number, which a
// caller would otherwise go on to use as the handle of a submodel; the engine says only -2, so the
// reason is found here: the parent, the id, or a table with every handle in use.
int AddSubmodel(PyNetwork& self, int parent, const std::string& id) {
    QUV_submodelTable& table = NetworkValidation(&self.net).GetSubmodelTable();
    const int handle = table.AddSubmodel(parent, id.c_str());
    if (handle >= 0) return handle;
    std::string reason;
    if (!table.IsValidHandle(parent)) {
        reason = "Parent handle " + std::to_string(parent) + " names no submodel";
    } else if (const int holder = table.FindSubmodel(id.c_str()); holder >= 0) {
        reason = "Submodel id '" + id + "' is already the id of " +
                 (holder == QUV_MAIN_SUBMODEL ? std::string("the network")
                                              : "the submodel with handle " + std::to_string(holder));
    } else {
        reason = "The network holds " + std::to_string(table.GetCount()) +
                 " submodels, as many as submodel handles can name";
    }
    RaiseError(handle, "Network.AddSubmodel", reason);
}

QUV_screenInfo& ScreenOf(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).GetHeader().GetScreenInfo();
}

void RequireFourEntries(const Rect& rect, const char* context) {
    if (rect.size() != 4) {
        RaiseError(1, context);
    }
}

constexpr const char* kNodeRectContext =
    "zuvozod.Network.set_node_position(int, list) - rect array has invalid size";
constexpr const char* kSubmodelRectContext =
    "zuvozod.Network.set_submodel_position(int, list) - rect array has invalid size";

void SetNodePosition(QUV_network& net, int handle, int x, int y, int width, int height) {
    RectToCenteredRect(x, y, width, height, ScreenOf(net, handle));
}

void SetNodePositionRect(QUV_network& net, int handle, Rect rect) {
    RequireFourEntries(rect, kNodeRectContext);
    SetNodePosition(net, handle, rect[0], rect[1], rect[2], rect[3]);
}

Rect GetNodePosition(QUV_network& net, int handle) {
    return CenteredRectToRect(ScreenOf(net, handle));
}

void SetNodeBgColor(QUV_network& net, int handle, uint32_t color) {
    ScreenOf(net, handle).color = ColorToEngine(color);
}
uint32_t GetNodeBgColor(QUV_network& net, int handle) {
    return ColorFromEngine(ScreenOf(net, handle).color);
}
void SetNodeTextColor(QUV_network& net, int handle, uint32_t color) {
    ScreenOf(net, handle).fontColor = ColorToEngine(color);
}
uint32_t GetNodeTextColor(QUV_network& net, int handle) {
    return ColorFromEngine(ScreenOf(net, handle).fontColor);
}
void SetNodeBorderColor(QUV_network& net, int handle, uint32_t color) {
    ScreenOf(net, handle).borderColor = ColorToEngine(color);
}
uint32_t GetNodeBorderColor(QUV_network& net, int handle) {
    return ColorFromEngine(ScreenOf(net, handle).borderColor);
}
void SetNodeBorderWidth(QUV_network& net, int handle, int width) {
    ScreenOf(net, handle).borderThickness = width;
}
int GetNodeBorderWidth(QUV_network& net, int handle) {
    return ScreenOf(net, handle).borderThickness;
}
bool IsNodeChartEnabled(QUV_network& net, int handle) {
    return ScreenOf(net, handle).barChart;
}
void SetNodeChartEnabled(QUV_network& net, int handle, bool enabled) {
    ScreenOf(net, handle).barChart = enabled;
}
std::vector<int> GetNodeChartSize(QUV_network& net, int handle) {
    const QUV_screenInfo& screen = ScreenOf(net, handle);
    return {screen.barChartWidth, screen.barChartHeight};
}
void SetNodeChartSize(QUV_network& net, int handle, int width, int height) {
    QUV_screenInfo& screen = ScreenOf(net, handle);
    screen.barChartWidth = width;
    screen.barChartHeight = height;
}

// ---- submodels ----

QUV_submodelTable& Submodels(PyNetwork& self) {
    return NetworkValidation(&self.net).GetSubmodelTable();
}

void SetSubmodelPosition(PyNetwork& self, int handle, int x, int y, int width, int height) {
    RectToCenteredRect(x, y, width, height, SubmodelHandleValidation(&self.net, handle).box);
}

void SetSubmodelPositionRect(PyNetwork& self, int handle, const Rect& rect) {
    RequireFourEntries(rect, kSubmodelRectContext);
    SetSubmodelPosition(self, handle, rect[0], rect[1], rect[2], rect[3]);
}

// Registers (handle: int, rest...) and (id: str, rest...) for a submodel method; the identifier form
// resolves the submodel first.
template <class R, class... Args, class... Names>
void DefSubmodelMethod(NetworkClass& cls, const char* name, const char* doc, const char* handleName,
                       const char* idName, R (*op)(PyNetwork&, int, Args...), const Names&... names) {
    cls.def(
        name,
        [op](PyNetwork& self, int handle, Args... args) -> R { return op(self, handle, std::move(args)...); },
        doc, py::arg(handleName), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, Args... args) -> R {
            return op(self, SubmodelIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, py::arg(idName), names...);
}

void DeleteSubmodel(PyNetwork& self, int handle) {
    SubmodelHandleValidation(&self.net, handle);
    RaiseOnLoggedStatus(self.net, "Network.DeleteSubmodel",
                        [&] { return self.net.GetSubmodelTable().DeleteSubmodel(handle); });
}

void SetSubmodelName(PyNetwork& self, int handle, std::string name) {
    SubmodelHandleValidation(&self.net, handle).header.SetName(name.c_str());
}

std::string GetSubmodelName(PyNetwork& self, int handle) {
    return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetName());
}

void SetSubmodelDescription(PyNetwork& self, int handle, std::string text) {
    RaiseOnStatus(SubmodelHandleValidation(&self.net, handle).header.SetComment(text.c_str()),
                  "Network.SetSubmodelDescription");
}

std::string GetSubmodelDescription(PyNetwork& self, int handle) {
    return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetComment());
}

int GetSubmodelOfSubmodel(PyNetwork& self, int handle) {
    SubmodelHandleValidation(&self.net, handle);
    return self.net.GetSubmodelTable().GetParent(handle);
}

Rect GetSubmodelPosition(PyNetwork& self, int handle) {
    return CenteredRectToRect(SubmodelHandleValidation(&self.net, handle).box);
}

void SetSubmodelOfNode(PyNetwork& self, int submodel, int node) {
    SubmodelHandleValidation(&self.net, submodel);
    QUV_node& target = NodeHandleValidation(&self.net, node);
    RaiseOnLoggedStatus(self.net, "Network.SetSubmodelOfNode", [&] { return target.SetSubmodel(submodel); });
}

void SetSubmodelOfSubmodel(PyNetwork& self, int parent, int child) {
    SubmodelHandleValidation(&self.net, child);
    SubmodelHandleValidation(&self.net, parent);
    RaiseOnLoggedStatus(self.net, "Network.SetSubmodelOfSubmodel",
                        [&] { return self.net.GetSubmodelTable().SetParent(child, parent); });
}

// ---- user properties and documentation ----

// All or nothing: the new list is built aside and replaces the old one only when every entry was added.
void ReplaceUserProperties(QUV_userProperties& target, const std::vector<PyUserProperty>& records,
                           const char* context) {
    QUV_userProperties fresh;
    for (const PyUserProperty& record : records) {
        if (fresh.FindProperty(record.name.c_str()) >= 0) {
            RaiseError(-4, std::string(context) + "\nDuplicate property name: " + record.name);
        }
        const int status = fresh.AddProperty(record.name.c_str(), record.value.c_str());
        if (status != 0) {
            // A property's name is an identifier, which is all the engine refuses.
            RaiseError(
                status,
                std::string(context) + "\nCan't add property (" + record.name + "," + record.value + ")",
                "Property name '" + record.name + "' is no identifier: " + QUV_ID_RULE);
        }
    }
    target = fresh;
}

std::vector<PyUserProperty> GetNodeUserProperties(QUV_network& net, int handle) {
    return UserPropertiesToRecords(NodeHandleValidation(&net, handle).GetHeader().GetUserProperties());
}

void SetNodeUserProperties(QUV_network& net, int handle, std::vector<PyUserProperty> records) {
    ReplaceUserProperties(NodeHandleValidation(&net, handle).GetHeader().GetUserProperties(), records,
                          "Network.SetNodeUserProperties");
}

std::vector<PyDocItemInfo> GetNodeDocumentation(QUV_network& net, int handle) {
    return DocumentationToRecords(NodeHandleValidation(&net, handle).GetHeader().GetDocumentation());
}

void SetNodeDocumentation(QUV_network& net, int handle, std::vector<PyDocItemInfo> records) {
    QUV_documentation& documentation = NodeHandleValidation(&net, handle).GetHeader().GetDocumentation();
    documentation = RecordsToDocumentation(records);
}

std::vector<PyDocItemInfo> GetOutcomeDocumentation(QUV_network& net, int handle, int outcome) {
    OutcomeIndexValidation(&net, handle, outcome);
    const QUV_documentation* documentation =
        DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeDocumentation(outcome);
    return documentation != nullptr ? DocumentationToRecords(*documentation) : std::vector<PyDocItemInfo>();
}

// An empty list removes the outcome's entries; a non-empty one creates the definition's per-outcome
// block when it is missing.
void SetOutcomeDocumentation(QUV_network& net, int handle, int outcome, std::vector<PyDocItemInfo> records) {
    OutcomeIndexValidation(&net, handle, outcome);
    QUV_discDef& def = DiscreteOutcomeValidation(&net, handle, outcome);
    const QUV_documentation documentation = RecordsToDocumentation(records);
    def.SetOutcomeDocumentation(outcome, &documentation);
}

}  // namespace

void AddNetworkLayoutMethods(NetworkClass& cls) {
    // Node layout.
    DefNodeMethod(cls, "set_node_position", "Sets position of a node", &SetNodePosition, py::arg("x"),
                  py::arg("y"), py::arg("width"), py::arg("height"));
    DefNodeMethod(cls, "set_node_position", "Sets position of a node", &SetNodePositionRect, py::arg("rect"));
    DefNodeMethod(cls, "get_node_position", "Returns position of node", &GetNodePosition);
    DefNodeMethod(cls, "set_node_bg_color", "Sets node background color", &SetNodeBgColor, py::arg("color"));
    DefNodeMethod(cls, "get_node_bg_color", "Returns background color of a node", &GetNodeBgColor);
    DefNodeMethod(cls, "set_node_text_color", "Sets node text color", &SetNodeTextColor, py::arg("color"));
    DefNodeMethod(cls, "get_node_text_color", "Returns node text color", &GetNodeTextColor);
    DefNodeMethod(cls, "set_node_border_color", "Sets node border color", &SetNodeBorderColor,
                  py::arg("color"));
    DefNodeMethod(cls, "get_node_border_color", "Returns border color of a node", &GetNodeBorderColor);
    DefNodeMethod(cls, "set_node_border_width", "Sets node border width", &SetNodeBorderWidth,
                  py::arg("width"));
    DefNodeMethod(cls, "get_node_border_width", "Returns node border width", &GetNodeBorderWidth);
    DefNodeMethod(cls, "is_node_chart_enabled", "Returns true if node chart is enabled", &IsNodeChartEnabled);
    DefNodeMethod(cls, "set_node_chart_enabled", "Enables or disables node chart", &SetNodeChartEnabled,
                  py::arg("enabled"));
    DefNodeMethod(cls, "get_node_chart_size", "Returns node chart size", &GetNodeChartSize);
    DefNodeMethod(cls, "set_node_chart_size", "Sets node chart size", &SetNodeChartSize, py::arg("width"),
                  py::arg("height"));

    // Submodels.
    cls.def(
           "get_submodel",
           [](PyNetwork& self, const std::string& id) { return SubmodelIdToHandle(&self.net, id); },
           "Returns handle to submodel", py::arg("id"))
        .def(
            "get_main_submodel", [](PyNetwork& self) { return MainSubmodelLookup(&self.net); },
            "Returns main submodel handle")
        .def(
            "get_main_submodel_id",
            [](PyNetwork& self) {
                const int main = MainSubmodelLookup(&self.net);
                return TextOrEmpty(SubmodelHandleValidation(&self.net, main).header.GetId());
            },
            "Returns ID of main submodel")
        .def(
            "get_submodel_count", [](PyNetwork& self) { return Submodels(self).GetCount(); },
            "Returns number of submodels")
        .def(
            "get_first_submodel", [](PyNetwork& self) { return Submodels(self).GetFirst(); },
            "Returns handle to first submodel")
        .def(
            "get_next_submodel",
            [](PyNetwork& self, int handle) {
                SubmodelHandleValidation(&self.net, handle);
                const int next = self.net.GetSubmodelTable().GetNext(handle);
                return next < 0 ? -1 : next;
            },
            "Returns next submodel handle", py::arg("handle"))
        .def(
            "add_submodel",
            [](PyNetwork& self, int parent, const std::string& id) {
                IdentifierValidation(id);
                return AddSubmodel(self, parent, id);
            },
            "Adds a submodel to the network", py::arg("parent_handle"), py::arg("id"))
        .def(
            "add_submodel",
            [](PyNetwork& self, const std::string& parentId, const std::string& id) {
                const int parent = SubmodelIdToHandle(&self.net, parentId);
                IdentifierValidation(id);
                return AddSubmodel(self, parent, id);
            },
            "Adds a submodel to the network", py::arg("parent_id"), py::arg("id"));
    DefSubmodelMethod(cls, "delete_submodel", "Deletes a submodel", "handle", "id", &DeleteSubmodel);
    cls.def(
           "set_submodel_id",
           [](PyNetwork& self, int handle, const std::string& id) {
               SubmodelHandleValidation(&self.net, handle);
               RaiseOnLoggedStatus(self.net, "Network.SetSubmodelId", [&] {
                   return self.net.GetSubmodelTable().SetSubmodelId(handle, id.c_str());
               });
           },
           "Sets submodel ID", py::arg("handle"), py::arg("id"))
        .def(
            "get_submodel_id",
            [](PyNetwork& self, int handle) {
                return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetId());
            },
            "Returns ID of submodel", py::arg("handle"));
    DefSubmodelMethod(cls, "set_submodel_name", "Sets submodel name", "handle", "id", &SetSubmodelName,
                      py::arg("name"));
    DefSubmodelMethod(cls, "get_submodel_name", "Returns name of submodel", "handle", "id", &GetSubmodelName);
    DefSubmodelMethod(cls, "set_submodel_description", "Sets submodel description", "handle", "id",
                      &SetSubmodelDescription, py::arg("descrption"));
    DefSubmodelMethod(cls, "get_submodel_description", "Returns description of submodel", "handle", "id",
                      &GetSubmodelDescription);
    cls.def(
           "set_submodel_of_node",
           [](PyNetwork& self, int submodel, int node) { SetSubmodelOfNode(self, submodel, node); },
           "Assigns node to submodel", py::arg("submodel_handle"), py::arg("node_handle"))
        .def(
            "set_submodel_of_node",
            [](PyNetwork& self, const std::string& submodelId, const std::string& nodeId) {
                const int submodel = SubmodelIdToHandle(&self.net, submodelId);
                SetSubmodelOfNode(self, submodel, NodeIdToHandle(&self.net, nodeId));
            },
            "Assigns node to submodel", py::arg("submodel_id"), py::arg("node_id"))
        .def(
            "set_submodel_of_submodel",
            [](PyNetwork& self, int parent, int child) { SetSubmodelOfSubmodel(self, parent, child); },
            "Assigns submodel to parent submodel", py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "set_submodel_of_submodel",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                const int parent = SubmodelIdToHandle(&self.net, parentId);
                SetSubmodelOfSubmodel(self, parent, SubmodelIdToHandle(&self.net, childId));
            },
            "Assigns submodel to parent submodel", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "get_submodel_of_node",
            [](PyNetwork& self, int node) { return NodeHandleValidation(&self.net, node).GetSubmodel(); },
            "Returns submodel handle containing a given node", py::arg("node_handle"))
        .def(
            "get_submodel_of_node",
            [](PyNetwork& self, const std::string& id) {
                return NodeHandleValidation(&self.net, NodeIdToHandle(&self.net, id)).GetSubmodel();
            },
            "Returns submodel handle containing a given node", py::arg("node_id"));
    DefSubmodelMethod(cls, "get_submodel_of_submodel", "Returns parent submodel", "submodel_handle",
                      "submodel_id", &GetSubmodelOfSubmodel);
    DefSubmodelMethod(cls, "get_submodel_position", "Returns position of submodel", "submodel_handle",
                      "submodel_id", &GetSubmodelPosition);
    DefSubmodelMethod(cls, "set_submodel_position", "Sets submodel position", "submodel_handle",
                      "submodel_id", &SetSubmodelPosition, py::arg("x"), py::arg("y"), py::arg("width"),
                      py::arg("height"));
    DefSubmodelMethod(cls, "set_submodel_position", "Sets submodel position", "submodel_handle",
                      "submodel_id", &SetSubmodelPositionRect, py::arg("rect"));

    // User properties.
    cls.def(
           "get_user_properties",
           [](PyNetwork& self) {
               return UserPropertiesToRecords(NetworkValidation(&self.net).GetUserProperties());
           },
           "Returns user-defined network properties")
        .def(
            "set_user_properties",
            [](PyNetwork& self, const std::vector<PyUserProperty>& properties) {
                ReplaceUserProperties(NetworkValidation(&self.net).GetUserProperties(), properties,
                                      "Network.SetUserProperties");
            },
            "Sets user-defined network properties", py::arg("properties"));
    DefNodeMethod(cls, "get_node_user_properties", "Returns user-defined properties for node",
                  &GetNodeUserProperties);
    DefNodeMethod(cls, "set_node_user_properties", "Sets user properties of node", &SetNodeUserProperties,
                  py::arg("properties"));

    // Documentation.
    DefNodeMethod(cls, "get_node_documentation", "Returns documentation of a node", &GetNodeDocumentation);
    DefNodeMethod(cls, "set_node_documentation", "Sets node documentation", &SetNodeDocumentation,
                  py::arg("documentation"));
    DefNodeOutcomeMethod(cls, "get_outcome_documentation", "Returns documentation for an outcome",
                         &GetOutcomeDocumentation);
    DefNodeOutcomeMethod(cls, "set_outcome_documentation", "Sets outcome documentation",
                         &SetOutcomeDocumentation, py::arg("documentation"));
}
