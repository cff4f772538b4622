// The background-knowledge XML file: reading through the XML reading layer, writing through the XML
// writing layer.
//
//   <knowledge version="1.0">
//     <tier index="0" width="320"/> ...                         (at least one)
//     <variable id="A" tier="1" position="10 10 82 46"> <comment>..</comment> </variable> ...
//     <force from="A" to="B"> <comment>..</comment> </force> ...
//     <forbid from="B" to="C"/> ...
//   </knowledge>
//
// Every element and attribute is declared strictly, so unknown content is an error. A variable may name
// only tiers declared before it, an arc only variables declared before it. Arcs are read and written as
// they stand, repeated, looping or opposed ones included: what the learners make of such arcs is theirs
// to decide, and every knowledge that can be built is saved and read back.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/input_file.h"
#include "formats/xml_reader.h"
#include "formats/xml_writer.h"
#include "learning/bk_knowledge.h"

namespace {

constexpr unsigned kStrict = 3;
constexpr unsigned kInherit = 4;
constexpr int kOnce = 0;
constexpr int kRepeatable = 2;
constexpr int kRequiredRepeatable = 3;

class BkkLoader : public XmlReader, public XmlErrorHandler {
public:
    BkkLoader(QUV_bkKnowledge& knowledge, std::string* error) : knowledge_(knowledge), error_(error) {}

    bool Load(const std::string& fileName) {
        using H = XmlHandler<BkkLoader>;
        auto make = [&](const char* name, H::Member start, H::Member end, unsigned flags) {
            bindings_.push_back(std::make_unique<H>(this, name, start, end, nullptr, flags));
            return bindings_.back().get();
        };
        H* root = make("knowledge", &BkkLoader::OnKnowledge, nullptr, kStrict);
        root->AddAttribute("version", true);
        H* tier = make("tier", &BkkLoader::OnTier, nullptr, kInherit);
        tier->AddAttribute("index", true);
        tier->AddAttribute("width", true);
        root->AddChild(tier, kRequiredRepeatable);
        H* variable = make("variable", &BkkLoader::OnVariable, nullptr, kInherit);
        variable->AddAttribute("id", true);
        variable->AddAttribute("tier", false);
        variable->AddAttribute("position", true);
        variable->AddChild(make("comment", nullptr, &BkkLoader::OnVariableComment, kInherit), kOnce);
        root->AddChild(variable, kRequiredRepeatable);
        H* force = make("force", &BkkLoader::OnForce, nullptr, kInherit);
        force->AddAttribute("from", true);
        force->AddAttribute("to", true);
        force->AddChild(make("comment", nullptr, &BkkLoader::OnForceComment, kInherit), kOnce);
        root->AddChild(force, kRepeatable);
        H* forbid = make("forbid", &BkkLoader::OnForbid, nullptr, kInherit);
        forbid->AddAttribute("from", true);
        forbid->AddAttribute("to", true);
        forbid->AddChild(make("comment", nullptr, &BkkLoader::OnForbidComment, kInherit), kOnce);
        root->AddChild(forbid, kRepeatable);
        return ParseFile(fileName.c_str(), root, this);
    }

    // With the caller's text the message replaces what it held; without one nothing is reported.
    void Error(const char* message, int line, int column) override {
        if (error_) FormatMessage(message, line, column, *error_);
    }

private:
    void OnKnowledge(IXmlReader& reader) {
        std::string version;
        reader.ReadStringAttribute("version", version);
        if (std::atof(version.c_str()) != 1.0) reader.Fail(("Invalid version attribute '" + version + "', expected '1.0'").c_str());
    }

    // A typed attribute reader that fails has reported its message; the handler still runs its own
    // checks, whose message then replaces that one.
    void OnTier(IXmlReader& reader) {
        int index = 0;
        reader.ReadIntAttribute("index", index, 0);
        if (index < 0) return reader.Fail("Invalid tier index");
        // What the writer could not write back is not read either.
        const int bound = QUV_bkKnowledge::kWriteBound;
        if (index > bound) {
            return reader.Fail(("Invalid tier index " + std::to_string(index) + ": tiers are numbered up to " +
                                std::to_string(bound))
                                   .c_str());
        }
        int width = 0;
        reader.ReadIntAttribute("width", width, 0);
        if (width < 1) return reader.Fail("Invalid tier width");
        knowledge_.tierWidths[index] = width;
    }

    void OnVariable(IXmlReader& reader) {
        QUV_bkVariable var;
        reader.ReadStringAttribute("id", var.id);
        if (index_.count(var.id)) {
            return reader.Fail(("Duplicated variable id: '" + var.id + "'").c_str());
        }
        std::string position;
        reader.ReadStringAttribute("position", position);
        int p[4] = {0, 0, 0, 0};
        if (std::sscanf(position.c_str(), "%d %d %d %d", &p[0], &p[1], &p[2], &p[3]) < 4) {
            return reader.Fail(("Invalid variable position specified for '" + var.id + "'").c_str());
        }
        int tier = 0;
        reader.ReadIntAttribute("tier", tier, 0);
        // Any tier up to the highest one declared so far: the tiers below it exist, with width 0.
        const std::map<int, int>& widths = knowledge_.tierWidths;
        if (tier < 0 || widths.empty() || tier > widths.rbegin()->first) {
            return reader.Fail(("Invalid tier index specified for '" + var.id + "'").c_str());
        }
        if (tier >= QUV_bkKnowledge::kWriteBound) {
            return reader.Fail(("Invalid tier index specified for '" + var.id + "': the tiers of variables are numbered up to " +
                                std::to_string(QUV_bkKnowledge::kWriteBound - 1))
                                   .c_str());
        }
        const int index = static_cast<int>(knowledge_.variables.size());
        // A tier the file gives, 0 included, is the variable's: the writer gives one only to a variable
        // that has one, and a variable in tier 0 is kept below every later tier, which one without a tier
        // is not.
        if (tier != 0 || FindAttribute("tier") != nullptr) knowledge_.tiers.emplace_back(index, tier);
        var.position.assign(p, p + 4);
        index_.emplace(var.id, index);
        knowledge_.variables.push_back(std::move(var));
    }

    void OnVariableComment(IXmlReader& reader) {
        if (!knowledge_.variables.empty()) reader.GetDecodedText(knowledge_.variables.back().comment);
    }

    void ReadArc(IXmlReader& reader, std::vector<QUV_bkKnowledge::Arc>& arcs) {
        std::string from, to;
        reader.ReadStringAttribute("from", from);
        reader.ReadStringAttribute("to", to);
        auto find = [&](const std::string& id) {
            auto it = index_.find(id);
            return it == index_.end() ? -1 : it->second;
        };
        const int f = find(from);
        const int t = find(to);
        if (f < 0 || t < 0) return reader.Fail(("Invalid arc: '" + from + "' -> '" + to + "'").c_str());
        arcs.emplace_back(f, t);
    }
    void OnForce(IXmlReader& reader) { ReadArc(reader, knowledge_.forcedArcs); }
    void OnForbid(IXmlReader& reader) { ReadArc(reader, knowledge_.forbiddenArcs); }

    void ReadArcComment(IXmlReader& reader, const std::vector<QUV_bkKnowledge::Arc>& arcs) {
        if (!arcs.empty()) reader.GetDecodedText(knowledge_.arcComments[arcs.back()]);
    }
    void OnForceComment(IXmlReader& reader) { ReadArcComment(reader, knowledge_.forcedArcs); }
    void OnForbidComment(IXmlReader& reader) { ReadArcComment(reader, knowledge_.forbiddenArcs); }

    QUV_bkKnowledge& knowledge_;
    std::string* error_;
    // The ids of the variables read so far, which are distinct, with their indices: a file of many
    // variables and arcs is read in linear time.
    std::unordered_map<std::string, int> index_;
    std::vector<std::unique_ptr<XmlHandler<BkkLoader>>> bindings_;
};

void WriteArcs(XmlWriter& writer, const QUV_bkKnowledge& k, const std::vector<QUV_bkKnowledge::Arc>& arcs,
               const char* element) {
    for (const QUV_bkKnowledge::Arc& arc : arcs) {
        if (arc.first < 0 || arc.second < 0) continue;  // names no variable at all
        writer.AddAttribute("from", k.variables[static_cast<size_t>(arc.first)].id.c_str());
        writer.AddAttribute("to", k.variables[static_cast<size_t>(arc.second)].id.c_str());
        auto comment = k.arcComments.find(arc);
        if (comment == k.arcComments.end()) {
            writer.WriteTextElement(element, nullptr, false);
            continue;
        }
        XmlElementGuard guard(writer, element);
        writer.WriteTextElement("comment", comment->second.c_str(), true);
    }
}

}  // namespace

int QUV_bkKnowledge::ReadFile(const std::string& fileName, std::string* error) {
    // The file is read into a knowledge of its own, so that a file that fails part-way leaves this one
    // as it was.
    QUV_bkKnowledge read;
    BkkLoader loader(read, error);
    if (!loader.Load(fileName)) return -103;
    *this = std::move(read);
    return 0;
}

namespace {

// Why the file of this knowledge would not read back, or would be too large to write; empty when it
// can be written. Nothing is allocated per index, so a far index is refused as cheaply as a near one.
std::string WriteRefusal(const QUV_bkKnowledge& k) {
    const long long named = static_cast<long long>(k.variables.size());
    const int bound = QUV_bkKnowledge::kWriteBound;
    auto farIndex = [&](int index, const char* where) -> std::string {
        if (index < bound || index < named) return {};
        return "Invalid variable index " + std::to_string(index) + " in " + where +
               ": the writer names variables beyond the named ones up to index " + std::to_string(bound - 1);
    };
    for (const auto& [variable, tier] : k.tiers) {
        if (tier < 0) {
            return "Invalid tier " + std::to_string(tier) + " of variable " + std::to_string(variable) +
                   ": the file numbers tiers from 0";
        }
        if (tier >= bound) {
            return "Invalid tier " + std::to_string(tier) + " of variable " + std::to_string(variable) +
                   ": the writer writes every tier up to the highest one, and tiers up to " +
                   std::to_string(bound - 1) + " only";
        }
        std::string why = farIndex(variable, "a tier");
        if (!why.empty()) return why;
    }
    if (!k.tierWidths.empty()) {
        const int low = k.tierWidths.begin()->first, high = k.tierWidths.rbegin()->first;
        if (low < 0) return "Invalid tier index " + std::to_string(low) + ": the file numbers tiers from 0";
        if (high > bound) {
            return "Invalid tier index " + std::to_string(high) +
                   ": the writer writes every tier up to the highest one, and tier indices up to " +
                   std::to_string(bound) + " only";
        }
    }
    for (const auto& [from, to] : k.forcedArcs) {
        std::string why = farIndex(std::max(from, to), "a forced arc");
        if (!why.empty()) return why;
    }
    for (const auto& [from, to] : k.forbiddenArcs) {
        std::string why = farIndex(std::max(from, to), "a forbidden arc");
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace

int QUV_bkKnowledge::WriteFile(const std::string& fileName, std::string* error) {
    auto fail = [&](int status, std::string message) {
        if (error) *error = std::move(message);
        return status;
    };
    std::string refusal = WriteRefusal(*this);
    if (!refusal.empty()) return fail(-2, std::move(refusal));
    XmlWriterFileOutput output;
    errno = 0;
    if (!output.Open(fileName.c_str())) return fail(-103, "Can't open file " + fileName + QUV_openFailureReason(errno));

    // Every index the lists use names a variable: the missing ones become "var<index>" (all of them for
    // a knowledge without named variables).
    // Knowledge without named variables is indexed by data-set column, and stays so with the names
    // made up here.
    if (variables.empty()) indexedByColumn = true;
    int last = variables.empty() ? 0 : -1;
    for (const auto* arcs : {&forcedArcs, &forbiddenArcs}) {
        for (const Arc& a : *arcs) last = std::max({last, a.first, a.second});
    }
    for (const auto& entry : tiers) last = std::max(last, entry.first);
    variables.reserve(std::max(variables.size(), static_cast<size_t>(last) + 1));
    for (int i = static_cast<int>(variables.size()); i <= last; ++i) {
        QUV_bkVariable var;
        var.id = "var" + std::to_string(i);
        variables.push_back(std::move(var));
    }

    // The tier of each variable (its first entry) and whether it has one, looked up once.
    const size_t count = variables.size();
    std::vector<int> tierOf(count, 0);
    std::vector<char> hasTier(count, 0);
    int topTier = 0;
    for (const auto& [variable, tier] : tiers) {
        topTier = std::max(topTier, tier);
        if (variable < 0 || static_cast<size_t>(variable) >= count || hasTier[static_cast<size_t>(variable)]) continue;
        tierOf[static_cast<size_t>(variable)] = tier;
        hasTier[static_cast<size_t>(variable)] = 1;
    }

    // Every tier from 0 up is written, so each gets a width the reader accepts; when a variable's tier
    // is not below the number of tiers, the list reaches one past it.
    const int declared = tierWidths.empty() ? 0 : tierWidths.rbegin()->first + 1;
    const int tierCount = topTier >= declared ? topTier + 2 : declared;
    for (int t = 0; t < tierCount; ++t) {
        int& width = tierWidths[t];
        if (width < 1) width = t == 0 ? 320 : 160;
    }

    // Unplaced variables stack below the lowest rectangle of their tier, in index order.
    std::unordered_map<int, int> bottomOf;  // by tier
    for (size_t i = 0; i < count; ++i) {
        const std::vector<int>& p = variables[i].position;
        if (p.size() != 4) continue;
        int& bottom = bottomOf[tierOf[i]];
        bottom = std::max(bottom, p[3]);
    }
    for (size_t i = 0; i < count; ++i) {
        if (variables[i].position.size() == 4) continue;
        int& bottom = bottomOf[tierOf[i]];
        // A rectangle read from a file may end near the largest int; the stack stops there.
        const int top = static_cast<int>(std::min<long long>(INT_MAX, bottom + 10LL));
        bottom = static_cast<int>(std::min<long long>(INT_MAX, bottom + 46LL));
        variables[i].position = {10, top, 82, bottom};
    }

    XmlWriter writer;
    writer.SetOutput(&output);
    writer.StartDocument(true);
    writer.AddAttribute("version", "1.0");
    {
        XmlElementGuard root(writer, "knowledge");
        for (const auto& [index, width] : tierWidths) {
            writer.AddIntAttribute("index", index);
            writer.AddIntAttribute("width", width);
            writer.WriteTextElement("tier", nullptr, false);
        }
        for (size_t i = 0; i < count; ++i) {
            const QUV_bkVariable& var = variables[i];
            writer.AddAttribute("id", var.id.c_str());
            if (hasTier[i]) writer.AddIntAttribute("tier", tierOf[i]);
            char position[64];
            const std::vector<int>& p = var.position;
            std::snprintf(position, sizeof position, "%d %d %d %d", p[0], p[1], p[2], p[3]);
            writer.AddAttribute("position", position);
            if (var.comment.empty()) {
                writer.WriteTextElement("variable", nullptr, false);
            } else {
                XmlElementGuard guard(writer, "variable");
                writer.WriteTextElement("comment", var.comment.c_str(), true);
            }
        }
        WriteArcs(writer, *this, forcedArcs, "force");
        WriteArcs(writer, *this, forbiddenArcs, "forbid");
    }
    const bool written = !writer.HasFailed();
    if (!output.Close() || !written) return fail(-103, "Can't write file " + fileName);
    return 0;
}
