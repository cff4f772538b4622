/*
 * Writes a network's layout as one "dorvo" element of the XML being saved. Write keeps the writer,
 * ranks the nodes by topological order, puts out the plate and the comment, then hands over to
 * WriteSubmodels, which sorts the nodes into their submodels and walks the tree. The smaller
 * methods share that writer and the tables rank_ and nodesBySlot_, so they work only once Write
 * has set these up. Attributes are added before the element that carries them is opened, and
 * moving one below its element would attach it elsewhere.
 */
#include "formats/xml_dorvo_saver.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"

namespace {

// Swaps the lowest and the third byte, since the stored color has red lowest and the text wants it
// first: 0xff8040 becomes "4080ff". The masks drop the top byte, so a negative value still gives
// six digits, and the unsigned cast keeps the sign out of the right shift.
std::string ColorText(int color) {
    const auto c = static_cast<unsigned>(color);
    const unsigned long rgb = ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
    char text[16];
    std::snprintf(text, sizeof text, "%06lx", rgb);
    return text;
}

const char* TextOf(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void XmlDorvoSaver::Write(IXmlWriter& writer) {
    writer_ = &writer;
    QUV_network& net = *network_;
    std::string build;
    QUV_network::GetLibraryBuild(build);
    writer.AddAttribute("version", "1.0");
    writer.AddAttribute("app", build.c_str());
    writer.AddAttribute("name", TextOf(net.GetHeader().GetName()));
    XmlElementGuard dorvo(writer, "dorvo");
    // Listed in the order of the nodes element, whose order a reader gives its handles, so that a
    // network read back writes the same text.
    const QUV_intArray order = net.GetTopologicalOrder();
    // Sized by slots rather than by nodes because handles index it directly. An order of {4, 1}
    // gives rank_[4] = 0 and rank_[1] = 1; slots without a node keep an unused 0.
    rank_.assign(static_cast<size_t>(net.GetSlotCount()), 0);
    for (int i = 0; i < order.GetSize(); ++i) rank_[static_cast<size_t>(order[i])] = i;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetTemporalType(h) != QUV_PLATE) continue;
        int rect[4];
        int left = 0;
        int right = 0;
        // The four numbers go on to WriteRect as centre x, centre y, width and height. The break
        // below ends the search at the first plate node, so the plate is written once however many
        // nodes lie on it, and not at all when none does.
        net.GetPlatePosition(rect, left, right);
        writer.AddIntAttribute("leftwidth", left);
        writer.AddIntAttribute("rightwidth", right);
        WriteRect("plate", rect[0], rect[1], rect[2], rect[3]);
        break;
    }
    const char* comment = net.GetHeader().GetComment();
    if (comment != nullptr && *comment != '\0') writer.WriteTextElement("comment", comment, true);
    WriteSubmodels();
}

void XmlDorvoSaver::WriteSubmodels() {
    QUV_network& net = *network_;
    QUV_submodelTable& table = net.GetSubmodelTable();
    const size_t slots = static_cast<size_t>(table.GetSlotCount());
    // Children and nodes of every submodel are listed once here: asking the table for each submodel in
    // turn would scan every slot and every node once per submodel.
    std::vector<std::vector<int>> children(slots);
    for (int h = table.GetFirst(); h >= 0; h = table.GetNext(h)) {
        // A submodel whose parent slot is out of range is put in no list. The main submodel needs
        // no entry, as the walk starts from it.
        const int parent = table.GetParentSlot(table.SlotOf(h));
        if (parent >= 0 && static_cast<size_t>(parent) < slots) children[static_cast<size_t>(parent)].push_back(h);
    }
    nodesBySlot_.assign(slots, {});
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const int slot = table.GetSubmodelSlotOfNode(h);
        if (slot >= 0 && static_cast<size_t>(slot) < slots) nodesBySlot_[static_cast<size_t>(slot)].push_back(h);
    }
    // One frame per open submodel element: its slot and the next of its children to write.
    struct Frame {
        int slot;
        size_t next;
    };
    // The main submodel gets a frame but no element: its content stands directly inside "dorvo".
    std::vector<Frame> open{{table.SlotOf(QUV_MAIN_SUBMODEL), 0}};
    while (!open.empty()) {
        Frame& frame = open.back();
        const std::vector<int>& kids = children[static_cast<size_t>(frame.slot)];
        if (frame.next < kids.size()) {
            // The index is advanced before the push_back below, which may move the vector and
            // leave `frame` and its slot dangling. That is why the branch ends in continue and
            // looks the frame up again.
            const int child = kids[frame.next++];
            const QUV_submodel& sub = *table.GetSubmodel(child);
            writer_->AddAttribute("id", TextOf(sub.header.GetId()));
            writer_->OpenElement("submodel");
            WriteCommon(sub.header.GetName(), sub.header.GetComment(), sub.box);
            WriteRect("window", sub.window[0], sub.window[1], sub.window[2], sub.window[3]);
            open.push_back({table.SlotOf(child), 0});
            continue;
        }
        WriteNodesAndTextBoxes(frame.slot);
        open.pop_back();
        // An empty stack means the main submodel was just finished, and no "submodel" element was
        // opened for that one.
        if (!open.empty()) writer_->CloseElement("submodel");
    }
}

void XmlDorvoSaver::WriteNodesAndTextBoxes(int slot) {
    QUV_network& net = *network_;
    std::vector<int>& nodes = nodesBySlot_[static_cast<size_t>(slot)];
    // The lists were filled in handle order; the rank puts each parent ahead of its children, as
    // in the nodes element.
    std::sort(nodes.begin(), nodes.end(),
              [this](int a, int b) { return rank_[static_cast<size_t>(a)] < rank_[static_cast<size_t>(b)]; });
    for (int h : nodes) {
        const QUV_node& node = *net.GetNode(h);
        writer_->AddAttribute("id", node.GetId());
        XmlElementGuard guard(*writer_, "node");
        WriteCommon(node.GetHeader().GetName(), node.GetHeader().GetComment(), node.GetHeader().GetScreenInfo());
        WriteNodePart(h);
    }
    if (const QUV_submodel* sub = net.GetSubmodelTable().GetSubmodel(slot)) {
        for (const QUV_textBox& box : sub->textBoxes) {
            XmlElementGuard guard(*writer_, "textbox");
            writer_->WriteTextElement("caption", box.caption.c_str(), true);
            WriteFont(box.box, true);
            WriteRect("position", box.box.centerX, box.box.centerY, box.box.width, box.box.height);
        }
    }
}

void XmlDorvoSaver::WriteCommon(const char* name, const char* comment, const QUV_screenInfo& screen) {
    writer_->WriteTextElement("name", TextOf(name), false);
    writer_->AddAttribute("color", ColorText(screen.color).c_str());
    writer_->WriteTextElement("interior", nullptr, false);
    writer_->AddAttribute("color", ColorText(screen.borderColor).c_str());
    // A missing width therefore stands for a thickness of 1 or less.
    if (screen.borderThickness > 1) writer_->AddIntAttribute("width", screen.borderThickness);
    writer_->WriteTextElement("outline", nullptr, false);
    WriteFont(screen, false);
    WriteRect("position", screen.centerX, screen.centerY, screen.width, screen.height);
    if (comment != nullptr && *comment != '\0') writer_->WriteTextElement("comment", comment, true);
}

void XmlDorvoSaver::WriteFont(const QUV_screenInfo& screen, bool textBox) {
    // Without a font the text falls back to Arial, size 8, neither bold nor italic; the color
    // still comes from the screen info.
    const QUV_font* font = network_->GetFont(screen.font);
    writer_->AddAttribute("color", ColorText(screen.fontColor).c_str());
    writer_->AddAttribute("name", font != nullptr ? font->name.c_str() : "Arial");
    writer_->AddIntAttribute("size", font != nullptr ? font->size : 8);
    if (font != nullptr && font->bold) writer_->AddAttribute("bold", "true");
    if (font != nullptr && font->italic) writer_->AddAttribute("italic", "true");
    // Alignment is written for text boxes only, and values other than 2 and 3 leave the attribute
    // out.
    if (textBox && screen.align == 2) writer_->AddAttribute("align", "center");
    if (textBox && screen.align == 3) writer_->AddAttribute("align", "right");
    writer_->WriteTextElement("font", nullptr, false);
}

void XmlDorvoSaver::WriteRect(const char* element, int cx, int cy, int width, int height) {
    // From the corner where callers see it, the far one in 64 bits: a box at the edge of the int range
    // reaches past it, and its stored centre lies on the other side.
    const long long left = QUV_boxCorner(cx, width);
    const long long top = QUV_boxCorner(cy, height);
    // Four 64-bit numbers of up to 20 characters, three spaces and the terminator need 84 bytes at
    // most.
    char text[96];
    // Left 80 with width 40 gives right 120, while width -40 gives right 40, so a reader gets the
    // sign back from right minus left.
    std::snprintf(text, sizeof text, "%lld %lld %lld %lld", left, top, left + width, top + height);
    writer_->WriteTextElement(element, text, false);
}

void XmlDorvoSaver::WriteNodePart(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    const QUV_screenInfo& screen = node.GetHeader().GetScreenInfo();
    // A size counts only when both sides are set. A chart that is switched off but has a size is
    // still written, without "active", so that the size is kept.
    const bool sized = screen.barChartWidth != QUV_screenInfo::Unset && screen.barChartHeight != QUV_screenInfo::Unset;
    if (screen.barChart || sized) {
        if (screen.barChart) writer_->AddAttribute("active", "true");
        if (sized) {
            writer_->AddIntAttribute("width", screen.barChartWidth);
            writer_->AddIntAttribute("height", screen.barChartHeight);
        }
        writer_->OpenElement("barchart");
        writer_->CloseElement("barchart");
    }
    const auto* disc = dynamic_cast<const QUV_discDef*>(node.GetDefinition());
    if (disc != nullptr && disc->GetNumberOfOutcomes() > 1) {
        const int n = disc->GetNumberOfOutcomes();
        // Turns empty text into null, so that one test covers both cases.
        auto text = [](const char* t) { return t != nullptr && *t != '\0' ? t : nullptr; };
        auto linkCount = [disc](int k) {
            const QUV_documentation* links = disc->GetOutcomeDocumentation(k);
            return links != nullptr ? links->GetCount() : 0;
        };
        auto hasData = [&](int k) {
            return text(disc->GetOutcomeFix(k)) || text(disc->GetOutcomeDescription(k)) || linkCount(k) > 0;
        };
        // Outcomes without ids are read back by position: each one up to the last with data gets a
        // `state`, empty or not.
        int positional = 0;
        for (int k = 0; !disc->HasOutcomeIds() && k < n; ++k) {
            if (hasData(k)) positional = k + 1;
        }
        const QUV_idArray* ids = disc->GetOutcomeIds();
        for (int k = 0; k < n; ++k) {
            // With four outcomes, no ids and data on outcome 2 alone, positional is 3: states 0, 1
            // and 2 are written and 3 is left out. With ids positional stays 0, and an outcome
            // without data can be skipped because the id tells a reader which one is meant.
            if (k >= positional && !hasData(k)) continue;
            writer_->AddAttribute("id", ids->At(k));
            XmlElementGuard guard(*writer_, "state");
            if (const char* fix = text(disc->GetOutcomeFix(k))) writer_->WriteTextElement("fix", fix, true);
            if (const char* description = text(disc->GetOutcomeDescription(k))) {
                writer_->WriteTextElement("comment", description, true);
            }
            const QUV_documentation* links = disc->GetOutcomeDocumentation(k);
            for (int i = 0; i < linkCount(k); ++i) {
                writer_->AddAttribute("title", TextOf(links->GetTitle(i)));
                writer_->AddAttribute("path", TextOf(links->GetPath(i)));
                writer_->WriteTextElement("link", nullptr, false);
            }
        }
    }
    if (node.GetQuestion() != nullptr) writer_->WriteTextElement("question", node.GetQuestion(), true);
    const QUV_documentation& links = node.GetHeader().GetDocumentation();
    for (int i = 0; i < links.GetCount(); ++i) {
        writer_->AddAttribute("title", TextOf(links.GetTitle(i)));
        writer_->AddAttribute("path", TextOf(links.GetPath(i)));
        writer_->WriteTextElement("link", nullptr, false);
    }
}
