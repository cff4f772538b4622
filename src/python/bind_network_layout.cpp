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
    // The 32 bits are kept and only their reading changes: 0xFF0000FF has its top bit set, so the
    // engine holds it as the negative number -16776961.
    return static_cast<int>(color);
}
// Undoes ColorToEngine. Without the cast back, a word with its top bit set would reach Python as a
// negative number, which the setters' unsigned parameter refuses; -16776961 comes back as
// 0xFF0000FF and can be set again.
uint32_t ColorFromEngine(int color) {
    return static_cast<uint32_t>(color);
}

// The new submodel's handle. A refusal raises rather than coming back as a negative number, which a
// caller would otherwise go on to use as the handle of a submodel; the engine says only -2, so the
// reason is found here: the parent, the id, or a table with every handle in use.
int AddSubmodel(PyNetwork& self, int parent, const std::string& id) {
    // One reference serves both the attempt and the search for a reason after it, so the questions
    // below are put to the same table that refused.
    QUV_submodelTable& table = NetworkValidation(&self.net).GetSubmodelTable();
    const int handle = table.AddSubmodel(parent, id.c_str());
    // Handles start at 32768, so the sign alone tells a handle from a status.
    if (handle >= 0) return handle;
    std::string reason;
    // The tests run from the first argument to the last, and the first that holds gives the
    // message. With a bad parent and a taken id together, only the parent is named.
    if (!table.IsValidHandle(parent)) {
        reason = "Parent handle " + std::to_string(parent) + " names no submodel";
    } else if (const int holder = table.FindSubmodel(id.c_str()); holder >= 0) {
        // The network's own identifier belongs to the main submodel, so it is found in the same
        // search as the others. That holder is worded as "the network", because a caller who never
        // added a submodel would not recognise handle 32768 as the clash.
        reason = "Submodel id '" + id + "' is already the id of " +
                 (holder == QUV_MAIN_SUBMODEL ? std::string("the network")
                                              : "the submodel with handle " + std::to_string(holder));
    } else {
        // Nothing is tested here: the table counts as full because the parent is valid and the id
        // is free. That holds only while callers check the id's form first, as both add_submodel
        // overloads do with IdentifierValidation; a malformed id let through would be reported as
        // a full table.
        reason = "The network holds " + std::to_string(table.GetCount()) +
                 " submodels, as many as submodel handles can name";
    }
    // No return follows, so the function depends on RaiseError throwing. The engine's own status
    // stays the exception's code and the text found above is added as its reason.
    RaiseError(handle, "Network.AddSubmodel", reason);
}

// Gives a reference into the node's own header, so the setters below change the node by assigning
// to a field, with no separate write-back. The handle is validated on each call, which is why the
// accessors that use this do no check of their own.
QUV_screenInfo& ScreenOf(QUV_network& net, int handle) {
    return NodeHandleValidation(&net, handle).GetHeader().GetScreenInfo();
}

// Must run before a rect is indexed, because operator[] on a vector checks no bounds and a list of
// three would be read past its end. Longer lists are refused as well, not cut to four. The code is
// 1, a positive number, unlike the negative codes for a bad handle.
void RequireFourEntries(const Rect& rect, const char* context) {
    if (rect.size() != 4) {
        RaiseError(1, context);
    }
}

// These two texts are all that RequireFourEntries passes on, so each has to name its method and
// the fault by itself.
constexpr const char* kNodeRectContext =
    "zuvozod.Network.set_node_position(int, list) - rect array has invalid size";
constexpr const char* kSubmodelRectContext =
    "zuvozod.Network.set_submodel_position(int, list) - rect array has invalid size";

// Callers speak of the top-left corner while the engine stores the centre, and the conversion
// writes straight into the node's screen info. For x 100, y 40, width 80 and height 36 the centre
// is 100 + 80/2 = 140 and 40 + 36/2 = 58.
void SetNodePosition(QUV_network& net, int handle, int x, int y, int width, int height) {
    RectToCenteredRect(x, y, width, height, ScreenOf(net, handle));
}

// The list's length is tested before the handle, so a three-entry list with an unknown handle
// raises 1 and not -3. Past that test the work is the same as for four separate numbers.
void SetNodePositionRect(QUV_network& net, int handle, Rect rect) {
    RequireFourEntries(rect, kNodeRectContext);
    SetNodePosition(net, handle, rect[0], rect[1], rect[2], rect[3]);
}

// Turns the stored centre back into a corner, the reverse of SetNodePosition, and returns a new
// list. Changing that list in Python does not move the node.
Rect GetNodePosition(QUV_network& net, int handle) {
    return CenteredRectToRect(ScreenOf(net, handle));
}

// The word is stored whole: bits 24 to 31, which hold no part of the colour, are neither masked
// nor refused, so they come back from the getter as they were given.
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
// The number goes into the field as it is, so zero and negative widths are stored too and read
// back unchanged.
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
// Both numbers are handed over as the engine holds them. The value that marks a size never set is
// passed through too, so a caller has to compare with it before drawing or scaling.
std::vector<int> GetNodeChartSize(QUV_network& net, int handle) {
    const QUV_screenInfo& screen = ScreenOf(net, handle);
    return {screen.barChartWidth, screen.barChartHeight};
}
void SetNodeChartSize(QUV_network& net, int handle, int width, int height) {
    // Fetching the reference once validates the handle once, before either field is written. A bad
    // handle therefore cannot leave the width changed and the height not.
    QUV_screenInfo& screen = ScreenOf(net, handle);
    screen.barChartWidth = width;
    screen.barChartHeight = height;
}

// ---- submodels ----

QUV_submodelTable& Submodels(PyNetwork& self) {
    // For calls that need the table but name no submodel, such as the count and the first handle.
    // Calls that take a handle go through SubmodelHandleValidation instead and then use the table
    // directly.
    return NetworkValidation(&self.net).GetSubmodelTable();
}

// A submodel's box is kept by its centre just as a node's screen info is, so the same pair of
// converters serves both. Only the validation differs, which is why a bad handle gives -4 here and
// -3 for a node.
void SetSubmodelPosition(PyNetwork& self, int handle, int x, int y, int width, int height) {
    RectToCenteredRect(x, y, width, height, SubmodelHandleValidation(&self.net, handle).box);
}

// As with nodes, the length is tested first, since the four entries are then read by plain
// indexing.
void SetSubmodelPositionRect(PyNetwork& self, int handle, const Rect& rect) {
    RequireFourEntries(rect, kSubmodelRectContext);
    SetSubmodelPosition(self, handle, rect[0], rect[1], rect[2], rect[3]);
}

// Registers (handle: int, rest...) and (id: str, rest...) for a submodel method; the identifier form
// resolves the submodel first and carries the docstring.
template <class R, class... Args, class... Names>
void DefSubmodelMethod(NetworkClass& cls, const char* name, const char* doc, const char* handleName,
                       const char* idName, R (*op)(PyNetwork&, int, Args...), const Names&... names) {
    // The parameter types of op are deduced into Args, so one template serves methods with no
    // further argument, with one text or with four numbers. The lambda captures op by value
    // because it lives on in the class after this function has returned. A Python str does not
    // convert to int, so a call with an identifier falls through this overload to the next.
    cls.def(
        name,
        [op](PyNetwork& self, int handle, Args... args) -> R { return op(self, handle, std::move(args)...); },
        kDocBelow, py::arg(handleName), names...);
    // The names in the pack describe only the arguments after the submodel, and both overloads use
    // them unchanged. The first argument's keyword differs, handleName above and idName here, so
    // keyword calls also reach the right form.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, Args... args) -> R {
            // An unknown identifier raises inside the lookup, before op runs. Otherwise op
            // receives a handle and validates it as if the caller had given it, so op needs no
            // knowledge of identifiers.
            return op(self, SubmodelIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, py::arg(idName), names...);
}

void DeleteSubmodel(PyNetwork& self, int handle) {
    // Only the check is wanted and the returned submodel is ignored. It separates the two
    // refusals: an unknown handle raises -4 here, which leaves -2 from the table for the main
    // submodel.
    SubmodelHandleValidation(&self.net, handle);
    // The deletion is passed as a callable, not as a finished status, so the helper decides when
    // it runs and can look at the log around that one call.
    RaiseOnLoggedStatus(self.net, "Network.DeleteSubmodel",
                        [&] { return self.net.GetSubmodelTable().DeleteSubmodel(handle); });
}

// The text is checked before the handle, so when both are at fault the error is -2 for the text.
// SetName takes a C string, which ends at the first zero character whatever length the std::string
// has.
void SetSubmodelName(PyNetwork& self, int handle, std::string name) {
    HeldTextValidation(name, -2, "Network.SetSubmodelName");
    SubmodelHandleValidation(&self.net, handle).header.SetName(name.c_str());
}

// The result is a string of its own, not a view of the engine's buffer, so it stays as read when
// the submodel is later renamed or deleted.
std::string GetSubmodelName(PyNetwork& self, int handle) {
    return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetName());
}

// Follows the same order as SetSubmodelName, text first and submodel second, but the engine's
// SetComment reports a status, which is turned into an exception here.
void SetSubmodelDescription(PyNetwork& self, int handle, std::string text) {
    HeldTextValidation(text, -2, "Network.SetSubmodelDescription");
    RaiseOnStatus(SubmodelHandleValidation(&self.net, handle).header.SetComment(text.c_str()),
                  "Network.SetSubmodelDescription");
}

std::string GetSubmodelDescription(PyNetwork& self, int handle) {
    return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetComment());
}

// With the handle validated first, a negative answer can mean only that there is no parent. It is
// returned as the table gives it, -8888 for the main submodel, and not mapped to -1 as
// get_next_submodel does.
int GetSubmodelOfSubmodel(PyNetwork& self, int handle) {
    SubmodelHandleValidation(&self.net, handle);
    return self.net.GetSubmodelTable().GetParent(handle);
}

Rect GetSubmodelPosition(PyNetwork& self, int handle) {
    return CenteredRectToRect(SubmodelHandleValidation(&self.net, handle).box);
}

// The container comes first and the thing moved second, in Python and here alike. Both are
// validated before anything changes, the submodel first, so with two bad handles the error is -4
// and not -3.
void SetSubmodelOfNode(PyNetwork& self, int submodel, int node) {
    SubmodelHandleValidation(&self.net, submodel);
    // Kept as a reference so that the callable below acts on the node in the network and not on a
    // copy.
    QUV_node& target = NodeHandleValidation(&self.net, node);
    RaiseOnLoggedStatus(self.net, "Network.SetSubmodelOfNode", [&] { return target.SetSubmodel(submodel); });
}

// Mind the order: this function takes the parent first, while the table's SetParent takes the
// child first. Both are plain ints, so swapping them would compile and move the wrong submodel.
void SetSubmodelOfSubmodel(PyNetwork& self, int parent, int child) {
    SubmodelHandleValidation(&self.net, child);
    SubmodelHandleValidation(&self.net, parent);
    // Both handles name submodels by now, so what the table can still refuse is the move itself:
    // the main submodel as child, a submodel put into itself, or a parent inside the child. With B
    // inside A, moving A into B would cut both off from the root.
    RaiseOnLoggedStatus(self.net, "Network.SetSubmodelOfSubmodel",
                        [&] { return self.net.GetSubmodelTable().SetParent(child, parent); });
}

// ---- user properties and documentation ----

// All or nothing: the new list is built aside and replaces the old one only when every entry was added.
void ReplaceUserProperties(QUV_userProperties& target, const std::vector<PyUserProperty>& records,
                           const char* context) {
    // An empty list skips the loop, and the assignment at the end then clears the target, so
    // removal needs no case of its own.
    QUV_userProperties fresh;
    for (const PyUserProperty& record : records) {
        // Name and value are both checked before the engine sees them as C strings, where anything
        // after a zero character would be lost without notice.
        WholeTextValidation(record.name, -2, context);
        WholeTextValidation(record.value, -2, context);
        // The search is in the new list and not in the target, so names the target already has may
        // be given again. For the names a, b, a the third entry finds the first and raises -4, and
        // the target still holds its old properties.
        if (fresh.FindProperty(record.name.c_str()) >= 0) {
            RaiseError(-4, std::string(context) + "\nDuplicate property name: " + record.name);
        }
        // The duplicate test has to come before this call, so that a refusal here can be explained
        // by the form of the name alone.
        const int status = fresh.AddProperty(record.name.c_str(), record.value.c_str());
        if (status != 0) {
            // A property's name is an identifier, which is all the engine refuses.
            RaiseError(
                status,
                std::string(context) + "\nCan't add property (" + record.name + "," + record.value + ")",
                "Property name '" + record.name + "' is no identifier: " + QUV_ID_RULE);
        }
    }
    // The only line that touches the target, reached when no entry has raised. Anything added
    // above that can throw keeps the all-or-nothing rule; anything added after it would not.
    target = fresh;
}

// The records are built from the properties and not tied to them, so editing the list in Python
// changes nothing until it is passed to the setter.
std::vector<PyUserProperty> GetNodeUserProperties(QUV_network& net, int handle) {
    return UserPropertiesToRecords(NodeHandleValidation(&net, handle).GetHeader().GetUserProperties());
}

void SetNodeUserProperties(QUV_network& net, int handle, std::vector<PyUserProperty> records) {
    // The node is looked up while the arguments are evaluated, so an unknown handle raises -3
    // before a single record is examined.
    ReplaceUserProperties(NodeHandleValidation(&net, handle).GetHeader().GetUserProperties(), records,
                          "Network.SetNodeUserProperties");
}

std::vector<PyDocItemInfo> GetNodeDocumentation(QUV_network& net, int handle) {
    return DocumentationToRecords(NodeHandleValidation(&net, handle).GetHeader().GetDocumentation());
}

void SetNodeDocumentation(QUV_network& net, int handle, std::vector<PyDocItemInfo> records) {
    // Taken by reference because the next line assigns through it; a copy would leave the node as
    // it was.
    QUV_documentation& documentation = NodeHandleValidation(&net, handle).GetHeader().GetDocumentation();
    // The conversion finishes before the assignment starts, so if it raises, the node keeps its
    // old links.
    documentation = RecordsToDocumentation(records, "Network.SetNodeDocumentation");
}

std::vector<PyDocItemInfo> GetOutcomeDocumentation(QUV_network& net, int handle, int outcome) {
    // The outcome's range is tested before the definition is fetched, so the index is known to be
    // good when it is used below.
    OutcomeIndexValidation(&net, handle, outcome);
    const QUV_documentation* documentation =
        DiscreteOutcomeValidation(&net, handle, outcome).GetOutcomeDocumentation(outcome);
    // The definition answers with a null pointer when it has nothing for the outcome. That becomes
    // an empty list, so Python code can loop over the result without testing for None.
    return documentation != nullptr ? DocumentationToRecords(*documentation) : std::vector<PyDocItemInfo>();
}

// An empty list removes the outcome's entries; a non-empty one creates the definition's per-outcome
// block when it is missing.
void SetOutcomeDocumentation(QUV_network& net, int handle, int outcome, std::vector<PyDocItemInfo> records) {
    OutcomeIndexValidation(&net, handle, outcome);
    QUV_discDef& def = DiscreteOutcomeValidation(&net, handle, outcome);
    // Built in full before the definition is touched: a record that is refused raises here and the
    // outcome's entries stay as they were.
    const QUV_documentation documentation = RecordsToDocumentation(records, "Network.SetOutcomeDocumentation");
    // The pointer is never null, even for an empty list; it is the empty content that asks for
    // removal.
    def.SetOutcomeDocumentation(outcome, &documentation);
}

}  // namespace

// Each name below is registered as several overloads. The full docstring sits on the last of them
// and the earlier ones carry kDocBelow, so a new overload belongs before the documented one. The
// helpers supply the arguments that pick the node, submodel or outcome, and only what follows
// those is named with py::arg here.
void AddNetworkLayoutMethods(NetworkClass& cls) {
    // Node layout.
    DefNodeMethod(cls, "set_node_position", kDocBelow, &SetNodePosition, py::arg("x"),
                  py::arg("y"), py::arg("width"), py::arg("height"));
    // The helper is called twice for this name, which allows the node by handle or identifier
    // combined with four numbers or one list. The number of arguments keeps the last two apart, so
    // their order of registration does not matter.
    DefNodeMethod(cls, "set_node_position", R"doc(Sets position of a node

Sets the node's rectangle as drawn, by its top-left corner and size; it reads back exactly as set
and no value is checked. Layout takes no part in inference; the XML format saves it.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    x (int): the left edge.
    y (int): the top edge.
    width (int): the width.
    height (int): the height.
    rect (list[int]): the four values [x, y, width, height] in one list.

Raises:
    TOLVAException: -3 for a node that does not exist; 1 for a rect list that does not hold exactly
        four values.

Example:
    net.set_node_position("Rain", 100, 40, 80, 36))doc", &SetNodePositionRect, py::arg("rect"));
    // The default shows the conversion at work: a 76 by 36 node centred on 0, 0 has its corner at
    // 0 - 76/2 = -38 and 0 - 36/2 = -18.
    DefNodeMethod(cls, "get_node_position", R"doc(Returns position of node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: [x, y, width, height], the top-left corner and size ([-38, -18, 76, 36] for a new
    node, centred on the origin).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodePosition);
    // The TypeError comes from pybind11, not from the function: a number that does not fit
    // uint32_t matches no overload, so SetNodeBgColor is never entered and the node is not looked
    // up.
    DefNodeMethod(cls, "set_node_bg_color", R"doc(Sets node background color

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    color (int): the colour as an unsigned 32-bit number, red in bits 0-7, green in bits 8-15,
        blue in bits 16-23 (0xBBGGRR).

Raises:
    TOLVAException: -3 for a node that does not exist.
    TypeError: for a negative colour or one of 2**32 or more.

Example:
    net.set_node_bg_color("Rain", 0xFFE0C0)   # light blue: red C0, green E0, blue FF)doc", &SetNodeBgColor, py::arg("color"));
    // Read from the low byte up, 0xF7F6E5 is red E5, green F6 and blue F7. A web colour written as
    // RRGGBB has to have its outer bytes swapped before it is compared or set.
    DefNodeMethod(cls, "get_node_bg_color", R"doc(Returns background color of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the colour as 0xBBGGRR (red in the low byte); 0xF7F6E5 for a new node.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeBgColor);
    DefNodeMethod(cls, "set_node_text_color", R"doc(Sets node text color

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    color (int): the colour as an unsigned 32-bit number 0xBBGGRR (red in the low byte).

Raises:
    TOLVAException: -3 for a node that does not exist.
    TypeError: for a negative colour or one of 2**32 or more.)doc", &SetNodeTextColor, py::arg("color"));
    DefNodeMethod(cls, "get_node_text_color", R"doc(Returns node text color

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the colour as 0xBBGGRR (red in the low byte); 0 (black) for a new node.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeTextColor);
    DefNodeMethod(cls, "set_node_border_color", R"doc(Sets node border color

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    color (int): the colour as an unsigned 32-bit number 0xBBGGRR (red in the low byte).

Raises:
    TOLVAException: -3 for a node that does not exist.
    TypeError: for a negative colour or one of 2**32 or more.)doc", &SetNodeBorderColor,
                  py::arg("color"));
    // The set byte of 0xBB0000 is in bits 16 to 23, so a new node's border is blue, not the red
    // that RRGGBB order would suggest.
    DefNodeMethod(cls, "get_node_border_color", R"doc(Returns border color of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the colour as 0xBBGGRR (red in the low byte); 0xBB0000 for a new node.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeBorderColor);
    DefNodeMethod(cls, "set_node_border_width", R"doc(Sets node border width

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    width (int): the border's width, in pixels; not checked.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetNodeBorderWidth,
                  py::arg("width"));
    DefNodeMethod(cls, "get_node_border_width", R"doc(Returns node border width

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the border's width (1 for a new node).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeBorderWidth);
    DefNodeMethod(cls, "is_node_chart_enabled", R"doc(Returns true if node chart is enabled

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    bool: whether the node is drawn with a bar chart of its values (False for a new node).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &IsNodeChartEnabled);
    DefNodeMethod(cls, "set_node_chart_enabled", R"doc(Enables or disables node chart

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    enabled (bool): True to draw the node with a bar chart of its values.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetNodeChartEnabled,
                  py::arg("enabled"));
    // The unset mark is one above the lowest 32-bit integer, so a test against -2147483648 would
    // miss it.
    DefNodeMethod(cls, "get_node_chart_size", R"doc(Returns node chart size

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[int]: [width, height] of the node's bar chart; -2147483647 each while never set.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeChartSize);
    DefNodeMethod(cls, "set_node_chart_size", R"doc(Sets node chart size

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    width (int): the chart's width; not checked.
    height (int): the chart's height; not checked.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &SetNodeChartSize, py::arg("width"),
                  py::arg("height"));

    // Submodels.
    cls.def(
           "get_submodel",
           [](PyNetwork& self, const std::string& id) { return SubmodelIdToHandle(&self.net, id); },
           R"doc(Returns handle to submodel

Submodels are named groups of nodes, nested in a tree under the main submodel (handle 32768,
which stands for the network itself); they only organise the drawing.

Args:
    id (str): the submodel's identifier.

Returns:
    int: its handle (bit 15 set, 32768 and up).

Raises:
    TOLVAException: -4 if no submodel has the identifier.)doc", py::arg("id"))
        .def(
            "get_main_submodel", [](PyNetwork& self) { return MainSubmodelLookup(&self.net); },
            R"doc(Returns main submodel handle

Returns:
    int: 32768, the handle of the main submodel, the root of the tree of submodels.)doc")
        .def(
            "get_main_submodel_id",
            [](PyNetwork& self) {
                // The main handle is looked up first and then treated like that of an ordinary
                // submodel, so the identifier is read from the same header field get_submodel_id
                // uses.
                const int main = MainSubmodelLookup(&self.net);
                return TextOrEmpty(SubmodelHandleValidation(&self.net, main).header.GetId());
            },
            R"doc(Returns ID of main submodel

Returns:
    str: the main submodel's identifier, which is the network's (get_id).)doc")
        .def(
            "get_submodel_count", [](PyNetwork& self) { return Submodels(self).GetCount(); },
            R"doc(Returns number of submodels

Returns:
    int: the number of submodels, the main submodel included (1 in a new network).)doc")
        .def(
            "get_first_submodel", [](PyNetwork& self) { return Submodels(self).GetFirst(); },
            R"doc(Returns handle to first submodel

With get_next_submodel, walks every submodel, starting with the main one.

Returns:
    int: the first submodel's handle (32768, the main submodel).

Example:
    s = net.get_first_submodel()
    while s >= 0:
        print(net.get_submodel_id(s))
        s = net.get_next_submodel(s))doc")
        .def(
            "get_next_submodel",
            [](PyNetwork& self, int handle) {
                // Validating first keeps two answers apart: a handle that names nothing raises -4,
                // so a negative result from the table can only mean that the walk is over.
                SubmodelHandleValidation(&self.net, handle);
                const int next = self.net.GetSubmodelTable().GetNext(handle);
                // Whatever negative code the table uses for the end becomes -1, which gives Python
                // one documented value and ends a loop written as while s >= 0.
                return next < 0 ? -1 : next;
            },
            R"doc(Returns next submodel handle

Args:
    handle (int): a submodel's handle.

Returns:
    int: the next submodel's handle, -1 after the last.

Raises:
    TOLVAException: -4 for a handle that names no submodel.)doc", py::arg("handle"))
        .def(
            "add_submodel",
            [](PyNetwork& self, int parent, const std::string& id) {
                // The id's form is checked here, with code -4, because AddSubmodel explains a
                // refusal on the understanding that the id is well formed. The parent handle is
                // left to AddSubmodel, so a bad one raises -2 in this overload.
                IdentifierValidation(id);
                return AddSubmodel(self, parent, id);
            },
            kDocBelow, py::arg("parent_handle"), py::arg("id"))
        .def(
            "add_submodel",
            [](PyNetwork& self, const std::string& parentId, const std::string& id) {
                // The lookup raises -4 for an unknown parent, unlike the handle form, which gives
                // -2. It also runs before the id is checked, so with both at fault the parent is
                // the one reported.
                const int parent = SubmodelIdToHandle(&self.net, parentId);
                IdentifierValidation(id);
                return AddSubmodel(self, parent, id);
            },
            R"doc(Adds a submodel to the network

Adds an empty submodel inside another. It is laid out centred on the origin, as a new node is.

Args:
    parent_handle (int) / parent_id (str): the submodel to put it in (32768, or the network's
        identifier, for the top level), by handle or by identifier.
    id (str): the new submodel's identifier, which no other submodel and not the network may have.

Returns:
    int: the new submodel's handle (bit 15 set).

Raises:
    TOLVAException: -4 if id is not an identifier, or parent_id names no submodel; -2 for a
        parent handle that names no submodel, an id the network or another submodel has, or a
        network that holds as many submodels as handles can name (the message says which).

Example:
    sensors = net.add_submodel(net.get_main_submodel(), "Sensors")
    net.set_submodel_of_node(sensors, net.get_node("Thermometer")))doc", py::arg("parent_id"), py::arg("id"));
    // The two strings after the docstring are the keywords of the handle and identifier forms.
    // They are part of the Python interface and differ between methods: some use handle and id,
    // others submodel_handle and submodel_id.
    DefSubmodelMethod(cls, "delete_submodel", R"doc(Deletes a submodel

Its nodes and submodels move to its parent.

Args:
    handle (int) / id (str): the submodel, by handle or by identifier.

Raises:
    TOLVAException: -4 for a submodel that does not exist; -2 for the main submodel.)doc", "handle", "id", &DeleteSubmodel);
    cls.def(
           "set_submodel_id",
           [](PyNetwork& self, int handle, const std::string& id) {
               // Checked ahead of the table call so that an unknown handle gives -4, leaving the
               // table's own codes to describe the new identifier.
               SubmodelHandleValidation(&self.net, handle);
               // The identifier is not checked beforehand as in add_submodel; its form is judged
               // by the table. The same malformed id therefore raises -30 here and -4 there, and
               // code that handles both has to expect both.
               RaiseOnLoggedStatus(self.net, "Network.SetSubmodelId", [&] {
                   return self.net.GetSubmodelTable().SetSubmodelId(handle, id.c_str());
               });
           },
           R"doc(Sets submodel ID

Args:
    handle (int): the submodel's handle.
    id (str): the new identifier.

Raises:
    TOLVAException: -4 for a submodel that does not exist; -30 if id is not an identifier; -32 if
        another submodel or the network has it.)doc", py::arg("handle"), py::arg("id"))
        .def(
            "get_submodel_id",
            [](PyNetwork& self, int handle) {
                return TextOrEmpty(SubmodelHandleValidation(&self.net, handle).header.GetId());
            },
            R"doc(Returns ID of submodel

Args:
    handle (int): the submodel's handle.

Returns:
    str: its identifier.

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", py::arg("handle"));
    DefSubmodelMethod(cls, "set_submodel_name", R"doc(Sets submodel name

Args:
    handle (int) / id (str): the submodel, by handle or by identifier.
    name (str): its name, any text.

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "handle", "id", &SetSubmodelName,
                      py::arg("name"));
    DefSubmodelMethod(cls, "get_submodel_name", R"doc(Returns name of submodel

Args:
    handle (int) / id (str): the submodel, by handle or by identifier.

Returns:
    str: its name; a new submodel's name is its id, and the main submodel's is "Unnamed" until
    another is set (set_submodel_name, or a file read).

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "handle", "id", &GetSubmodelName);
    // Python callers may pass the text by keyword, so the name in py::arg has to stay spelled as
    // it is; changing it would break those calls.
    DefSubmodelMethod(cls, "set_submodel_description", R"doc(Sets submodel description

Args:
    handle (int) / id (str): the submodel, by handle or by identifier.
    descrption (str): its description, any text (the argument's name is spelled so).

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "handle", "id",
                      &SetSubmodelDescription, py::arg("descrption"));
    DefSubmodelMethod(cls, "get_submodel_description", R"doc(Returns description of submodel

Args:
    handle (int) / id (str): the submodel, by handle or by identifier.

Returns:
    str: its description, "" when it has none.

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "handle", "id",
                      &GetSubmodelDescription);
    // Registered by hand because DefSubmodelMethod resolves one identifier and this method takes
    // two. There are only two forms, both handles or both identifiers; a mixed call matches
    // neither and gives a TypeError.
    cls.def(
           "set_submodel_of_node",
           [](PyNetwork& self, int submodel, int node) { SetSubmodelOfNode(self, submodel, node); },
           kDocBelow, py::arg("submodel_handle"), py::arg("node_handle"))
        .def(
            "set_submodel_of_node",
            [](PyNetwork& self, const std::string& submodelId, const std::string& nodeId) {
                // Resolved in a statement of its own to fix the order. C++ leaves the order of
                // evaluating a call's arguments open, so with both lookups inside the call either
                // unknown name could be the one reported; this way it is the submodel.
                const int submodel = SubmodelIdToHandle(&self.net, submodelId);
                SetSubmodelOfNode(self, submodel, NodeIdToHandle(&self.net, nodeId));
            },
            R"doc(Assigns node to submodel

Moves a node into a submodel (32768 for the top level).

Args:
    submodel_handle (int) / submodel_id (str): the submodel, by handle or by identifier.
    node_handle (int) / node_id (str): the node, given the same way as the submodel (both handles
        or both identifiers).

Raises:
    TOLVAException: -4 for a submodel that does not exist; -3 for a node that does not exist.)doc", py::arg("submodel_id"), py::arg("node_id"))
        .def(
            "set_submodel_of_submodel",
            [](PyNetwork& self, int parent, int child) { SetSubmodelOfSubmodel(self, parent, child); },
            kDocBelow, py::arg("parent_handle"), py::arg("child_handle"))
        .def(
            "set_submodel_of_submodel",
            [](PyNetwork& self, const std::string& parentId, const std::string& childId) {
                // The parent is looked up first for the same reason, so with two unknown
                // identifiers the error names the parent. In the handle form SetSubmodelOfSubmodel
                // validates the child first.
                const int parent = SubmodelIdToHandle(&self.net, parentId);
                SetSubmodelOfSubmodel(self, parent, SubmodelIdToHandle(&self.net, childId));
            },
            R"doc(Assigns submodel to parent submodel

Moves a submodel, with what it holds, into another.

Args:
    parent_handle (int) / parent_id (str): the submodel to move it into, by handle or by
        identifier.
    child_handle (int) / child_id (str): the submodel to move, given the same way as the parent.

Raises:
    TOLVAException: -4 for a submodel that does not exist; -2 for the main submodel as the child,
        the same submodel twice, or a parent that lies inside the child.)doc", py::arg("parent_id"), py::arg("child_id"))
        .def(
            "get_submodel_of_node",
            [](PyNetwork& self, int node) { return NodeHandleValidation(&self.net, node).GetSubmodel(); },
            kDocBelow, py::arg("node_handle"))
        .def(
            "get_submodel_of_node",
            [](PyNetwork& self, const std::string& id) {
                // The identifier becomes a handle and then takes the same path as in the handle
                // overload, so both read the submodel from the node itself and not from the table.
                return NodeHandleValidation(&self.net, NodeIdToHandle(&self.net, id)).GetSubmodel();
            },
            R"doc(Returns submodel handle containing a given node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    int: the handle of the submodel that holds it (32768 at the top level).

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", py::arg("node_id"));
    DefSubmodelMethod(cls, "get_submodel_of_submodel", R"doc(Returns parent submodel

Args:
    submodel_handle (int) / submodel_id (str): the submodel, by handle or by identifier.

Returns:
    int: the handle of the submodel that holds it; -8888 for the main submodel, which has none.

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "submodel_handle",
                      "submodel_id", &GetSubmodelOfSubmodel);
    DefSubmodelMethod(cls, "get_submodel_position", R"doc(Returns position of submodel

Args:
    submodel_handle (int) / submodel_id (str): the submodel, by handle or by identifier.

Returns:
    list[int]: [x, y, width, height], the top-left corner and size of its drawing.

Raises:
    TOLVAException: -4 for a submodel that does not exist.)doc", "submodel_handle",
                      "submodel_id", &GetSubmodelPosition);
    // Together with the list form below this makes four overloads of one name. This pair carries
    // no text of its own, so the docstring below describes x, y, width and height as well as rect.
    DefSubmodelMethod(cls, "set_submodel_position", kDocBelow, "submodel_handle",
                      "submodel_id", &SetSubmodelPosition, py::arg("x"), py::arg("y"), py::arg("width"),
                      py::arg("height"));
    DefSubmodelMethod(cls, "set_submodel_position", R"doc(Sets submodel position

Sets where the submodel is drawn, as its top-left corner and size; no value is checked.

Args:
    submodel_handle (int) / submodel_id (str): the submodel, by handle or by identifier.
    x (int): the left edge.
    y (int): the top edge.
    width (int): the width.
    height (int): the height.
    rect (list[int]): the four values [x, y, width, height] in one list.

Raises:
    TOLVAException: -4 for a submodel that does not exist; 1 for a rect list that does not hold
        exactly four values.)doc", "submodel_handle",
                      "submodel_id", &SetSubmodelPositionRect, py::arg("rect"));

    // User properties.
    cls.def(
           "get_user_properties",
           [](PyNetwork& self) {
               return UserPropertiesToRecords(NetworkValidation(&self.net).GetUserProperties());
           },
           R"doc(Returns user-defined network properties

The network's user properties, (name, value) pairs of text that files keep; a few names are read
by the engine (such as DIAG_alphaValue, the entropy/cost ratio of diagnosis).

Returns:
    list[UserProperty]: the properties, in the order they were set.)doc")
        .def(
            "set_user_properties",
            [](PyNetwork& self, const std::vector<PyUserProperty>& properties) {
                // The network's properties go through the same routine as a node's, so the
                // duplicate rule and the all-or-nothing replacement are shared. Only the target
                // and the context text differ.
                ReplaceUserProperties(NetworkValidation(&self.net).GetUserProperties(), properties,
                                      "Network.SetUserProperties");
            },
            R"doc(Sets user-defined network properties

Replaces the network's user properties by the list, all or nothing: when an entry is refused, the
old properties stay. An empty list removes them all.

Args:
    properties (list[UserProperty]): the properties, each with an identifier as its name (at most
        once) and any text as its value.

Raises:
    TOLVAException: -4 for a name given twice; -2 for a name that is not an identifier.

Example:
    net.set_user_properties([UserProperty("author", "J. Smith"), UserProperty("version", "3")]))doc", py::arg("properties"));
    DefNodeMethod(cls, "get_node_user_properties", R"doc(Returns user-defined properties for node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[UserProperty]: the node's properties, in the order they were set.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc",
                  &GetNodeUserProperties);
    // The setter replaces and does not merge. To add one property, read the list with
    // get_node_user_properties, append to it and set the whole list again.
    DefNodeMethod(cls, "set_node_user_properties", R"doc(Sets user properties of node

Replaces the node's user properties by the list, all or nothing: when an entry is refused, the old
properties stay. An empty list removes them all.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    properties (list[UserProperty]): the properties, each with an identifier as its name (at most
        once) and any text as its value.

Raises:
    TOLVAException: -3 for a node that does not exist; -4 for a name given twice; -2 for a name that
        is not an identifier.

Example:
    net.set_node_user_properties("Rain", [UserProperty("source", "gauge 12"),
                                           UserProperty("reviewed", "2024")]))doc", &SetNodeUserProperties,
                  py::arg("properties"));

    // Documentation.
    DefNodeMethod(cls, "get_node_documentation", R"doc(Returns documentation of a node

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[DocItemInfo]: the node's documentation links, each a title and a path (a file or a URL),
    in order.

Raises:
    TOLVAException: -3 for a node that does not exist.)doc", &GetNodeDocumentation);
    // Replacement works here too, so keeping the old links means reading them first and passing
    // them back with the new ones. Unlike property names, titles may repeat, as no duplicate test
    // is made here.
    DefNodeMethod(cls, "set_node_documentation", R"doc(Sets node documentation

Replaces the node's documentation links; an empty list removes them. Titles and paths are kept as
given, unchecked.

Args:
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    documentation (list[DocItemInfo]): the links, each a title and a path.

Raises:
    TOLVAException: -3 for a node that does not exist.

Example:
    net.set_node_documentation("Rain", [DocItemInfo("Rain gauge", "https://example.org/gauge")]))doc", &SetNodeDocumentation,
                  py::arg("documentation"));
    // GetOutcomeDocumentation works on an outcome index alone; the helper provides the forms that
    // take an identifier, for the node and for the outcome.
    DefNodeOutcomeMethod(cls, "get_outcome_documentation", R"doc(Returns documentation for an outcome

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.

Returns:
    list[DocItemInfo]: the outcome's documentation links, in order; an empty list when it has none.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range (every index,
        on a node without outcomes); -4 for an outcome identifier the node does not have.)doc",
                         &GetOutcomeDocumentation);
    // Only the links are named with py::arg, since the node and outcome arguments come from the
    // helper. The records reach SetOutcomeDocumentation after both have been settled as numbers.
    DefNodeOutcomeMethod(cls, "set_outcome_documentation", R"doc(Sets outcome documentation

Replaces the outcome's documentation links; an empty list removes them.

Args:
    node_handle (int) / node_id (str): the discrete node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome, by index from 0 or by identifier.
    documentation (list[DocItemInfo]): the links, each a title and a path.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for an index out of range (every index,
        on a node without outcomes); -4 for an outcome identifier the node does not have.

Example:
    net.set_outcome_documentation("Rain", "yes", [DocItemInfo("Gauge", "https://example.org/gauge")]))doc",
                         &SetOutcomeDocumentation, py::arg("documentation"));
}
