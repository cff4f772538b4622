/*
 * Turns the display part of a network file into changes on a network whose nodes already exist.
 * The constructor builds a graph of element bindings, and the parser then calls the handlers bound
 * there as elements open, deliver text and close. Two stacks carry the context: submodels_ holds
 * the chain of open submodels, objects_ the display objects being filled, and a handler works on
 * the top of either. ApplyTop writes the finished object out and drops it. Rectangles gather in
 * rect_ between a start and an end handler, and scratch_ is a shared buffer that the next read
 * overwrites. A value that can't be used goes to the reader's Fail, and the handler then returns.
 */
#include "formats/xml_dorvo_loader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "equations/temporal_network.h"
#include "formats/xml_net_loader.h"

namespace {

// Flags for AddChild, joined with |. kOptional is 0 and adds no bit, so kOptional | kRepeatable is
// plain 2; an optional child without kRepeatable is one that may come once.
constexpr int kOptional = 0;
constexpr int kRequired = 1;
constexpr int kRepeatable = 2;
// The last argument of CreateBinding: the root takes kLenient, the bindings made by Bind and
// Ignored take kInherit.
constexpr unsigned kLenient = 0;
constexpr unsigned kInherit = 4;

}  // namespace

// ---- display objects ----

XmlDorvoLoader::GraphObj::GraphObj() {
    // Colours are held as 0x00bbggrr, the order ReadColor stores, so this default is what a file
    // would write as e5f6f7.
    screen.color = 0xf7f6e5;
    screen.fontColor = 0;
    // OnOutlineStart falls back on this thickness when an outline has no width attribute.
    screen.borderThickness = 1;
    screen.borderColor = 0;
}

// Carries the display data of an open submodel. The table is asked for the submodel again when the
// element ends, so no pointer is kept while nested submodels are being added to that table.
class XmlDorvoLoader::Submodel : public GraphObj {
public:
    explicit Submodel(int handle) : handle(handle) {}
    // The submodel number passed in is the innermost open one, which handle already names, so it
    // goes unused. The window is not set here: OnWindowEnd writes it directly.
    void ApplyTo(QUV_network& network, int) override {
        QUV_submodel* sub = network.GetSubmodelTable().GetSubmodel(handle);
        if (sub == nullptr) return;
        sub->box = screen;
        sub->header.SetName(name.c_str());
        sub->header.SetComment(comment.c_str());
    }
    int handle;
};

// Carries the display data of an open node; the node's submodel, question and links are set by
// handlers and not through this object.
class XmlDorvoLoader::Node : public GraphObj {
public:
    explicit Node(int handle) : handle(handle) {}
    void ApplyTo(QUV_network& network, int) override {
        QUV_node* node = network.GetNode(handle);
        if (node == nullptr) return;
        node->GetHeader().SetName(name.c_str());
        node->GetHeader().SetComment(comment.c_str());
        // The whole screen record is replaced, so a field the file didn't give ends up with the
        // value the GraphObj constructor left, not the one the node had before.
        node->GetHeader().GetScreenInfo() = screen;
    }
    int handle;
};

// A text box has no handle: it comes into being when its element ends, appended to the submodel
// then open, with its caption taken from the name field.
class XmlDorvoLoader::TextBox : public GraphObj {
public:
    void ApplyTo(QUV_network& network, int submodel) override {
        QUV_submodel* sub = network.GetSubmodelTable().GetSubmodel(submodel);
        if (sub != nullptr) sub->textBoxes.push_back(QUV_textBox{name, screen});
    }
    bool IsTextBox() const override { return true; }
};

// ---- element tree ----

XmlDorvoLoader::XmlDorvoLoader(XmlNetLoader& reader, QUV_network& network) : reader_(reader), network_(network) {
    // The main submodel lies at the bottom of the stack, so submodels_.back() is valid for
    // elements directly under the root too.
    submodels_.push_back(QUV_MAIN_SUBMODEL);
    BuildBindings();
}

XmlDorvoLoader::~XmlDorvoLoader() {
    // The destructor body runs before the members are destroyed, so the delegators the bindings
    // point to are still alive while the bindings are released. The root is in this list as well
    // and needs no release of its own.
    for (XmlBinding* binding : bindings_) binding->Release();
}

// Makes a binding whose start, end and text events go to members of this loader; null stands for
// an event that needs no handling.
XmlBinding* XmlDorvoLoader::Bind(const char* name, Member start, Member end, Member text) {
    delegators_.push_back(std::make_unique<Delegator>(this, start, end, text));
    // The binding gets a raw pointer to the delegator. Each delegator is a separate heap object
    // owned by a unique_ptr, so its address stays the same when the vector grows.
    XmlBinding* binding = reader_.CreateBinding(delegators_.back().get(), name, kInherit);
    delegators_.back()->binding = binding;
    bindings_.push_back(binding);
    return binding;
}

// A binding without a delegator: the element is known to the parser, but no handler of this loader
// runs for it.
XmlBinding* XmlDorvoLoader::Ignored(const char* name) {
    XmlBinding* binding = reader_.CreateBinding(nullptr, name, kInherit);
    bindings_.push_back(binding);
    return binding;
}

// Creates the bindings with their attributes first and links parents to children at the end,
// because a binding can have several parents and must exist before it is linked. One element name
// may have several bindings; the parent it is linked under decides which handler runs.
void XmlDorvoLoader::BuildBindings() {
    const int once = kOptional;
    const int any = kOptional | kRepeatable;
    delegators_.push_back(std::make_unique<Delegator>(this, &XmlDorvoLoader::OnDorvoStart, nullptr, nullptr));
    root_ = reader_.CreateBinding(delegators_.back().get(), "dorvo", kLenient);
    bindings_.push_back(root_);
    root_->AddAttribute("version", true);
    root_->AddAttribute("name", true);
    for (const char* a : {"app", "faultnameformat", "arccolor", "costarccolor", "arcwidth", "costarcwidth",
                          "nodebarchartfontsize"}) {
        root_->AddAttribute(a, false);
    }

    // The first of three bindings named comment: this one sets the network's comment, the others
    // those of a display object and of an outcome.
    XmlBinding* networkComment = Bind("comment", nullptr, &XmlDorvoLoader::OnNetworkCommentEnd, nullptr);
    XmlBinding* submodel = Bind("submodel", &XmlDorvoLoader::OnSubmodelStart, &XmlDorvoLoader::OnSubmodelEnd, nullptr);
    submodel->AddAttribute("id", true);
    XmlBinding* node = Bind("node", &XmlDorvoLoader::OnNodeStart, &XmlDorvoLoader::OnNodeEnd, nullptr);
    node->AddAttribute("id", true);
    node->AddAttribute("faultnameformat", false);
    XmlBinding* textbox = Bind("textbox", &XmlDorvoLoader::OnTextBoxStart, &XmlDorvoLoader::OnObjectEnd, nullptr);

    XmlBinding* name = Bind("name", nullptr, &XmlDorvoLoader::OnNameEnd, nullptr);
    XmlBinding* caption = Bind("caption", nullptr, &XmlDorvoLoader::OnCaptionEnd, nullptr);
    XmlBinding* comment = Bind("comment", nullptr, &XmlDorvoLoader::OnCommentEnd, nullptr);
    // The text handler of position, window and plate is the same one and is called token by token;
    // their end handlers decide where the rectangle goes.
    XmlBinding* position =
        Bind("position", &XmlDorvoLoader::OnRectStart, &XmlDorvoLoader::OnPositionEnd, &XmlDorvoLoader::OnRectToken);
    XmlBinding* window =
        Bind("window", &XmlDorvoLoader::OnRectStart, &XmlDorvoLoader::OnWindowEnd, &XmlDorvoLoader::OnRectToken);
    XmlBinding* interior = Bind("interior", &XmlDorvoLoader::OnInteriorStart, nullptr, nullptr);
    interior->AddAttribute("color", true);
    XmlBinding* outline = Bind("outline", &XmlDorvoLoader::OnOutlineStart, nullptr, nullptr);
    outline->AddAttribute("color", true);
    outline->AddAttribute("width", false);
    XmlBinding* font = Bind("font", &XmlDorvoLoader::OnFontStart, nullptr, nullptr);
    // Text boxes have a font binding of their own because align is declared for them and not for
    // nodes and submodels.
    XmlBinding* boxFont = Bind("font", &XmlDorvoLoader::OnFontStart, nullptr, nullptr);
    for (XmlBinding* f : {font, boxFont}) {
        for (const char* a : {"name", "size", "color"}) f->AddAttribute(a, true);
        f->AddAttribute("bold", false);
        f->AddAttribute("italic", false);
    }
    boxFont->AddAttribute("align", false);
    XmlBinding* barchart = Bind("barchart", &XmlDorvoLoader::OnBarChartStart, nullptr, nullptr);
    for (const char* a : {"active", "width", "height"}) barchart->AddAttribute(a, false);

    XmlBinding* state = Bind("state", &XmlDorvoLoader::OnStateStart, &XmlDorvoLoader::OnStateEnd, nullptr);
    state->AddAttribute("id", true);
    state->AddAttribute("faultname", false);
    XmlBinding* fix = Bind("fix", nullptr, &XmlDorvoLoader::OnFixEnd, nullptr);
    XmlBinding* stateComment = Bind("comment", nullptr, &XmlDorvoLoader::OnStateCommentEnd, nullptr);
    XmlBinding* stateLink = Bind("link", &XmlDorvoLoader::OnStateLinkStart, nullptr, nullptr);
    // Links under a state and links under a node look the same in the file but are gathered in
    // separate lists, hence two bindings.
    XmlBinding* nodeLink = Bind("link", &XmlDorvoLoader::OnNodeLinkStart, nullptr, nullptr);
    for (XmlBinding* l : {stateLink, nodeLink}) {
        l->AddAttribute("title", true);
        l->AddAttribute("path", true);
    }
    XmlBinding* question = Bind("question", nullptr, &XmlDorvoLoader::OnQuestionEnd, nullptr);
    XmlBinding* plate =
        Bind("plate", &XmlDorvoLoader::OnPlateStart, &XmlDorvoLoader::OnPlateEnd, &XmlDorvoLoader::OnRectToken);
    plate->AddAttribute("leftwidth", true);
    plate->AddAttribute("rightwidth", true);

    // Elements of other tools: accepted with their attributes, nothing done.
    XmlBinding* defComment = Ignored("defcomment");
    XmlBinding* costComment = Ignored("costcomment");
    for (XmlBinding* c : {defComment, costComment}) {
        c->AddAttribute("row", true);
        c->AddAttribute("col", true);
    }
    XmlBinding* arcComment = Ignored("arccomment");
    XmlBinding* arcFormat = Ignored("arcformat");
    for (XmlBinding* a : {arcComment, arcFormat}) {
        a->AddAttribute("parent", true);
        a->AddAttribute("child", true);
        a->AddAttribute("order", false);
        a->AddAttribute("cost", false);
    }
    arcFormat->AddAttribute("width", true);
    arcFormat->AddAttribute("color", true);
    XmlBinding* diagAutoFormat = Ignored("diagautoformat");
    for (const char* a : {"target", "targetnr", "observation", "observationnr", "auxiliary"}) {
        diagAutoFormat->AddAttribute(a, true);
    }
    XmlBinding* qualColors = Ignored("qualcolors");
    for (const char* a : {"left", "center", "right"}) qualColors->AddAttribute(a, true);
    qualColors->AddAttribute("blend", false);

    // Submodels and nodes share their common children.
    for (XmlBinding* object : {submodel, node}) {
        object->AddChild(name, kRequired);
        object->AddChild(comment, once);
        object->AddChild(position, kRequired);
        object->AddChild(interior, kRequired);
        object->AddChild(outline, kRequired);
        object->AddChild(font, kRequired);
    }
    submodel->AddChild(window, once);
    node->AddChild(barchart, once);
    node->AddChild(state, any);
    node->AddChild(question, once);
    node->AddChild(nodeLink, any);
    node->AddChild(defComment, any);
    node->AddChild(costComment, any);
    state->AddChild(fix, once);
    state->AddChild(stateComment, once);
    state->AddChild(stateLink, any);
    textbox->AddChild(caption, kRequired);
    textbox->AddChild(comment, once);
    textbox->AddChild(position, kRequired);
    textbox->AddChild(boxFont, kRequired);
    // The submodel binding becomes its own child here, which lets submodels nest to any depth. The
    // graph therefore has a cycle, and the destructor releases bindings from the flat list instead
    // of walking from the root.
    for (XmlBinding* parent : {root_, submodel}) {
        parent->AddChild(submodel, any);
        parent->AddChild(node, any);
        parent->AddChild(textbox, any);
    }
    root_->AddChild(networkComment, once);
    root_->AddChild(arcComment, any);
    root_->AddChild(arcFormat, any);
    root_->AddChild(diagAutoFormat, once);
    root_->AddChild(qualColors, once);
    root_->AddChild(plate, once);
}

// ---- values ----

void XmlDorvoLoader::AddRectToken(IXmlReader& reader) {
    // A fifth number is refused as soon as it arrives; too few can only be noticed at the end of
    // the element, in TakeRect.
    if (rect_.size() == 4) {
        reader.Fail("Exactly 4 integers expected");
        return;
    }
    const std::string& token = reader.GetElementText();
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so a leftover ERANGE would
    // make a good number fail.
    errno = 0;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    // The token must be used up to its end: 12px stops at the p and is refused. The position
    // reported counts from one, so a bad token after two good ones is element 3.
    if (token.empty() || *end != '\0' || errno == ERANGE) {
        reader.Fail(("Can't read list of integers, failed at element " + std::to_string(rect_.size() + 1)).c_str());
        return;
    }
    rect_.push_back(value);
}

// Converts left, top, right, bottom in rect_ to centre and size. 10 20 110 70 gives width 100,
// height 50 and centre 60, 45. The outputs are written only on success, so callers must not use
// them after false. rect_ is not emptied here; the start handlers do that.
bool XmlDorvoLoader::TakeRect(IXmlReader& reader, int& cx, int& cy, int& width, int& height) {
    if (rect_.size() != 4) {
        reader.Fail("Error while reading object position");
        return false;
    }
    // The exact inverse of the writer's left = cx - width/2, right = left + width (halves truncated
    // toward zero), so that every rectangle reads back as it was written. Corners in reverse order are
    // how a negative width or height is written, and read back as that negative size: the rectangle
    // covers the same ground and is written again as it stood. A box at the edge of the int range
    // reaches past it: its near corner is an int, its centre stored as the int it wraps to, as callers
    // who place it so store it (files written before held that wrapped centre, an int, instead).
    // Corners far beyond any box (a 64-bit number) would overflow the differences below.
    for (long long v : rect_) {
        // With corners held to 2^40 either way, a difference is at most 2^41, far inside 64 bits.
        if (v < -(1LL << 40) || v > (1LL << 40)) {
            reader.Fail("Error while reading object position");
            return false;
        }
    }
    const long long w = rect_[2] - rect_[0];
    const long long h = rect_[3] - rect_[1];
    // The division truncates toward zero, as the writer's does. Left 10 and right 5 give w = -5, w
    // / 2 = -2 and x = 8; writing it again gives left 8 + 2 = 10 and right 10 - 5 = 5.
    const long long x = rect_[0] + w / 2;
    const long long y = rect_[1] + h / 2;
    auto isInt = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
    // Sizes must fit an int; on each axis the centre or the near corner must. Left 2147483640 and
    // right 2147483660 have their centre at 2147483650, past INT_MAX, but pass because the left
    // corner fits.
    if (!isInt(w) || !isInt(h) || !(isInt(x) || isInt(rect_[0])) || !(isInt(y) || isInt(rect_[1]))) {
        reader.Fail("Error while reading object position");
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    // When x doesn't fit, the check above has made sure that the corner does, so the corner is
    // what the centre is worked out from.
    cx = isInt(x) ? static_cast<int>(x) : QUV_centreOfCorner(rect_[0], width);
    cy = isInt(y) ? static_cast<int>(y) : QUV_centreOfCorner(rect_[1], height);
    return true;
}

// Reads the colour attribute through scratch_, so whatever a caller had there is lost. On failure
// out keeps its value.
bool XmlDorvoLoader::ReadColor(IXmlReader& reader, int& out) {
    reader.ReadStringAttribute("color", scratch_);
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(scratch_.c_str(), &end, 16);
    // strtoul by itself takes a leading sign or blank, so -12345 and a blank followed by five
    // digits would pass the length test; the first character is checked for that reason. The
    // length is tested first, which keeps an empty string from reaching the other tests.
    if (scratch_.size() != 6 || *end != '\0' || scratch_[0] == '-' || scratch_[0] == '+' || scratch_[0] == ' ') {
        reader.Fail("Color specification 'rrggbb' expected");
        return false;
    }
    // Red and blue change places and green stays: ff8000 becomes 0x0080ff.
    out = static_cast<int>(((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff));
    return true;
}

// Writes the innermost open object to the network, then destroys it. The current submodel goes
// along because a text box has no other way to know where it belongs.
void XmlDorvoLoader::ApplyTop() {
    if (objects_.empty()) return;
    objects_.back()->ApplyTo(network_, submodels_.back());
    objects_.pop_back();
}

// Callers hand the result straight to GetNode and test the pointer they get, so -1 for an empty
// stack or an object of another kind needs no test of its own.
int XmlDorvoLoader::TopNode() const {
    if (objects_.empty()) return -1;
    const auto* node = dynamic_cast<const Node*>(objects_.back().get());
    return node != nullptr ? node->handle : -1;
}

// ---- handlers ----

void XmlDorvoLoader::OnDorvoStart(IXmlReader& reader) {
    reader.ReadStringAttribute("version", scratch_);
    // With a version that CheckVersion turns down, the name is not read and the network keeps its
    // own.
    if (!reader_.CheckVersion(scratch_.c_str(), "1.0")) return;
    reader.ReadStringAttribute("name", scratch_);
    // An empty name leaves the network's present name in place.
    if (!scratch_.empty()) network_.GetHeader().SetName(scratch_.c_str());
}

void XmlDorvoLoader::OnNetworkCommentEnd(IXmlReader& reader) {
    reader.GetDecodedText(scratch_);
    network_.GetHeader().SetComment(scratch_.c_str());
}

void XmlDorvoLoader::OnSubmodelStart(IXmlReader& reader) {
    reader.ReadStringAttribute("id", scratch_);
    // The innermost open submodel becomes the parent, so nesting in the file turns into nesting in
    // the table.
    const int handle = network_.GetSubmodelTable().AddSubmodel(submodels_.back(), scratch_.c_str());
    // A refused identifier leaves nothing to read the element's content into.
    if (handle < 0) {
        reader.Fail(("Can't add submodel '" + scratch_ + "'").c_str());
        return;
    }
    // Both stacks grow here and shrink together in OnSubmodelEnd; a node or text box pushes onto
    // objects_ alone.
    submodels_.push_back(handle);
    objects_.push_back(std::make_unique<Submodel>(handle));
}

void XmlDorvoLoader::OnSubmodelEnd(IXmlReader&) {
    ApplyTop();
    submodels_.pop_back();
}

void XmlDorvoLoader::OnNodeStart(IXmlReader& reader) {
    reader.ReadStringAttribute("id", scratch_);
    // Nodes are not created here: the id must name one the network already has.
    const int handle = reader_.LookupNode(scratch_);
    if (handle < 0) {
        reader.Fail(("Node '" + scratch_ + "' doesn't exist in TOLVA network").c_str());
        return;
    }
    objects_.push_back(std::make_unique<Node>(handle));
    // The node moves into the open submodel at once, not when its element ends.
    network_.GetNode(handle)->SetSubmodel(submodels_.back());
    // A node can't contain another node, so one link list and one state counter are enough,
    // provided they are reset at each start.
    nodeLinks_.clear();
    statesRead_ = 0;
}

void XmlDorvoLoader::OnNodeEnd(IXmlReader&) {
    const int handle = TopNode();
    if (QUV_node* node = network_.GetNode(handle)) {
        // The links must be added before ApplyTop, which pops the object that TopNode reads the
        // handle from.
        for (const auto& [title, path] : nodeLinks_) node->GetHeader().GetDocumentation().Add(title.c_str(), path.c_str());
    }
    ApplyTop();
}

void XmlDorvoLoader::OnTextBoxStart(IXmlReader&) { objects_.push_back(std::make_unique<TextBox>()); }

void XmlDorvoLoader::OnObjectEnd(IXmlReader&) { ApplyTop(); }

// A name is written as plain text, so its backslashes are its own: decoding them as escapes would
// change every name that holds one.
void XmlDorvoLoader::OnNameEnd(IXmlReader& reader) {
    if (!objects_.empty()) objects_.back()->name = reader.GetElementText();
}

void XmlDorvoLoader::OnCaptionEnd(IXmlReader& reader) {
    // A caption goes into the same field as a name, but with its escapes decoded.
    if (!objects_.empty()) reader.GetDecodedText(objects_.back()->name);
}

void XmlDorvoLoader::OnCommentEnd(IXmlReader& reader) {
    reader.GetDecodedText(scratch_);
    if (!objects_.empty()) objects_.back()->comment += scratch_;
}

void XmlDorvoLoader::OnRectStart(IXmlReader&) { rect_.clear(); }

void XmlDorvoLoader::OnRectToken(IXmlReader& reader) { AddRectToken(reader); }

void XmlDorvoLoader::OnPositionEnd(IXmlReader& reader) {
    int cx, cy, w, h;
    // TakeRect comes first, so a malformed rectangle fails the load even when there is no object
    // to receive it.
    if (!TakeRect(reader, cx, cy, w, h) || objects_.empty()) return;
    QUV_screenInfo& s = objects_.back()->screen;
    s.centerX = cx;
    s.centerY = cy;
    s.width = w;
    s.height = h;
}

void XmlDorvoLoader::OnWindowEnd(IXmlReader& reader) {
    int cx, cy, w, h;
    if (!TakeRect(reader, cx, cy, w, h)) return;
    // The window belongs to the submodel itself and is written there directly, as centre and size,
    // the same form as a position.
    if (QUV_submodel* sub = network_.GetSubmodelTable().GetSubmodel(submodels_.back())) {
        sub->window[0] = cx;
        sub->window[1] = cy;
        sub->window[2] = w;
        sub->window[3] = h;
    }
}

void XmlDorvoLoader::OnPlateStart(IXmlReader& reader) {
    // The widths are attributes and the rectangle is the element's text, so the widths wait in
    // members until OnPlateEnd has all the parts.
    if (!reader.ReadIntAttribute("leftwidth", plateLeft_, 0)) return;
    if (!reader.ReadIntAttribute("rightwidth", plateRight_, 0)) return;
    rect_.clear();
}

void XmlDorvoLoader::OnPlateEnd(IXmlReader& reader) {
    int cx, cy, w, h;
    // The rectangle is checked before the temporal structure is looked for, so a malformed plate
    // also fails in a network that has none.
    if (!TakeRect(reader, cx, cy, w, h)) return;
    // Without a temporal structure there is no plate to place.
    if (network_.GetTemporalNetwork() == nullptr) return;
    const int rect[4] = {cx, cy, w, h};
    network_.SetPlatePosition(rect, plateLeft_, plateRight_);
}

void XmlDorvoLoader::OnInteriorStart(IXmlReader& reader) {
    if (!objects_.empty()) ReadColor(reader, objects_.back()->screen.color);
}

void XmlDorvoLoader::OnOutlineStart(IXmlReader& reader) {
    if (objects_.empty()) return;
    QUV_screenInfo& s = objects_.back()->screen;
    // Read into a local first, so a width below 1 is refused without reaching the object. A
    // missing attribute keeps the present thickness.
    int width = s.borderThickness;
    if (!reader.ReadIntAttribute("width", width, width)) return;
    if (width < 1) {
        reader.Fail("Invalid width attribute");
        return;
    }
    s.borderThickness = width;
    ReadColor(reader, s.borderColor);
}

void XmlDorvoLoader::OnFontStart(IXmlReader& reader) {
    if (objects_.empty()) return;
    GraphObj& object = *objects_.back();
    if (!ReadColor(reader, object.screen.fontColor)) return;
    QUV_font font;
    reader.ReadStringAttribute("name", font.name);
    if (!reader.ReadIntAttribute("size", font.size, 8)) return;
    if (!reader.ReadBoolAttribute("bold", font.bold, false)) return;
    if (!reader.ReadBoolAttribute("italic", font.italic, false)) return;
    const int found = network_.FindFont(font);
    // An equal font already in the network is reused, so objects with the same font share one
    // entry. A result of 0 or less counts as not found.
    object.screen.font = found > 0 ? found : network_.AddFont(font);
    if (!object.IsTextBox()) return;
    reader.ReadStringAttribute("align", scratch_);
    // No alignment given leaves the object's own value.
    if (scratch_.empty()) return;
    if (scratch_ == "left") {
        object.screen.align = 1;
    } else if (scratch_ == "center") {
        object.screen.align = 2;
    } else if (scratch_ == "right") {
        object.screen.align = 3;
    } else {
        reader.Fail(("Invalid align attribute, 'left', 'right' or 'center' expected, '" + scratch_ + "' encountered")
                        .c_str());
    }
}

void XmlDorvoLoader::OnBarChartStart(IXmlReader& reader) {
    if (objects_.empty()) return;
    QUV_screenInfo& s = objects_.back()->screen;
    if (!reader.ReadBoolAttribute("active", s.barChart, false)) return;
    // Unset marks a size the file didn't give, which keeps it apart from any size that was
    // written.
    if (!reader.ReadIntAttribute("width", s.barChartWidth, QUV_screenInfo::Unset)) return;
    reader.ReadIntAttribute("height", s.barChartHeight, QUV_screenInfo::Unset);
}

void XmlDorvoLoader::OnStateStart(IXmlReader& reader) {
    reader.ReadStringAttribute("id", scratch_);
    // The open node's definition decides which outcomes exist; a state is refused when there is no
    // definition or it has no outcomes. The outcome found is kept in outcome_ for the fix, comment
    // and end handlers of the same state.
    const QUV_node* node = network_.GetNode(TopNode());
    const QUV_nodeDef* def = node != nullptr ? node->GetDefinition() : nullptr;
    if (def == nullptr || def->GetNumberOfOutcomes() < 1) {
        reader.Fail(("unexpected state info : '" + scratch_ + "'").c_str());
        return;
    }
    const QUV_idArray* ids = def->GetOutcomeIds();
    // Counted for states with ids too, though the number is used only for outcomes without them.
    const int position = statesRead_++;
    // Outcomes without ids (intervals) cannot be told apart by id: the writer gives each of them a
    // `state` in order, and the position tells which is which.
    const auto* disc = dynamic_cast<const QUV_discDef*>(def);
    if (scratch_.empty() && disc != nullptr && !disc->HasOutcomeIds()) {
        // The third state with an empty id gets position 2 and so outcome 2; if the node has just
        // two outcomes it gets -1 and fails below.
        outcome_ = position < def->GetNumberOfOutcomes() ? position : -1;
    } else {
        outcome_ = outcomes_.Find(ids, scratch_.c_str());
    }
    if (outcome_ < 0) {
        reader.Fail(("Invalid state id: '" + scratch_ + "'").c_str());
        return;
    }
    stateLinks_.clear();
}

namespace {

// Null when the handle names no node or the node's definition is not a discrete one; dynamic_cast
// passes a null definition through as null.
QUV_discDef* DiscOf(QUV_network& network, int handle) {
    QUV_node* node = network.GetNode(handle);
    return node != nullptr ? dynamic_cast<QUV_discDef*>(node->GetDefinition()) : nullptr;
}

}  // namespace

// States don't nest, so outcome_ still names the outcome that OnStateStart chose. The call is made
// with an empty list when the state had no links.
void XmlDorvoLoader::OnStateEnd(IXmlReader&) {
    QUV_discDef* disc = DiscOf(network_, TopNode());
    if (disc == nullptr) return;
    QUV_documentation links;
    for (const auto& [title, path] : stateLinks_) links.Add(title.c_str(), path.c_str());
    disc->SetOutcomeDocumentation(outcome_, &links);
}

void XmlDorvoLoader::OnFixEnd(IXmlReader& reader) {
    reader.GetDecodedText(scratch_);
    // Fix texts go to the definition at once, while the state is still open; links wait for
    // OnStateEnd because there can be several.
    if (QUV_discDef* disc = DiscOf(network_, TopNode())) disc->SetOutcomeFix(outcome_, scratch_.c_str());
}

void XmlDorvoLoader::OnStateCommentEnd(IXmlReader& reader) {
    reader.GetDecodedText(scratch_);
    if (QUV_discDef* disc = DiscOf(network_, TopNode())) disc->SetOutcomeDescription(outcome_, scratch_.c_str());
}

void XmlDorvoLoader::OnStateLinkStart(IXmlReader& reader) {
    // The pair is added first so that both attributes are read straight into its strings.
    stateLinks_.emplace_back();
    reader.ReadStringAttribute("title", stateLinks_.back().first);
    reader.ReadStringAttribute("path", stateLinks_.back().second);
}

void XmlDorvoLoader::OnNodeLinkStart(IXmlReader& reader) {
    // Gathered here and given to the node in OnNodeEnd.
    nodeLinks_.emplace_back();
    reader.ReadStringAttribute("title", nodeLinks_.back().first);
    reader.ReadStringAttribute("path", nodeLinks_.back().second);
}

void XmlDorvoLoader::OnQuestionEnd(IXmlReader& reader) {
    reader.GetDecodedText(scratch_);
    // Set on the node directly; the later ApplyTo of the display object doesn't touch the
    // question.
    if (QUV_node* node = network_.GetNode(TopNode())) node->SetQuestion(scratch_.c_str());
}
