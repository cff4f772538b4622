#pragma once

// The free texts of a network: names, descriptions, questions, captions, the titles and paths of
// documentation links, the labels of discretization intervals, the labels, fixes and descriptions of
// outcomes, and the names, categories and descriptions of cases (user properties aside, which the
// formats treat each in its own way). The XML format writes them all as text.

#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/documentation.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "equations/equation_def.h"

// Visits every free text of the network until visit answers true: visit(text, name), where name()
// gives how a message names the field ("the name of node 'A'"), built only when asked.
template <class Visit>
bool QUV_anyNetworkText(QUV_network& net, Visit&& visit) {
    auto quoted = [](const char* id) { return std::string("'") + (id ? id : "") + "'"; };
    const QUV_header& header = net.GetHeader();
    if (visit(header.GetName(), [] { return std::string("the name of the network"); }) ||
        visit(header.GetComment(), [] { return std::string("the description of the network"); })) {
        return true;
    }
    auto links = [&](const QUV_documentation& doc, auto&& owner) {
        for (int i = 0; i < doc.GetCount(); ++i) {
            auto link = [&] { return " of documentation link " + std::to_string(i) + " of " + owner(); };
            if (visit(doc.GetTitle(i), [&] { return "the title" + link(); }) ||
                visit(doc.GetPath(i), [&] { return "the path" + link(); })) {
                return true;
            }
        }
        return false;
    };
    QUV_submodelTable& table = net.GetSubmodelTable();
    for (int h = table.GetFirst(); h >= 0; h = table.GetNext(h)) {
        const QUV_submodel& sub = *table.GetSubmodel(h);
        auto owner = [&] { return "submodel " + quoted(sub.header.GetId()); };
        if (visit(sub.header.GetName(), [&] { return "the name of " + owner(); }) ||
            visit(sub.header.GetComment(), [&] { return "the description of " + owner(); })) {
            return true;
        }
        for (const QUV_textBox& box : sub.textBoxes) {
            if (visit(box.caption.c_str(), [&] { return "the caption of a text box of " + owner(); })) return true;
        }
    }
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        auto owner = [&] { return "node " + quoted(node.GetId()); };
        if (visit(node.GetHeader().GetName(), [&] { return "the name of " + owner(); }) ||
            visit(node.GetHeader().GetComment(), [&] { return "the description of " + owner(); }) ||
            visit(node.GetQuestion(), [&] { return "the question of " + owner(); }) ||
            links(node.GetHeader().GetDocumentation(), owner)) {
            return true;
        }
        // By the kind's code: the walk runs on every save and every read.
        const QUV_nodeDef& def = *node.GetDefinition();
        if (def.GetType() == QUV_TYPE_EQUATION) {
            const std::vector<QUV_equationInterval>& intervals = static_cast<const QUV_equation&>(def).GetDiscIntervals();
            for (size_t k = 0; k < intervals.size(); ++k) {
                if (visit(intervals[k].id.c_str(),
                          [&] { return "the label of interval " + std::to_string(k) + " of " + owner(); })) {
                    return true;
                }
            }
        }
        // An outcome's texts live in the definition's per-outcome block, made on the first one set.
        const auto* disc = (def.GetType() & QUV_TYPE_BIT_DISCRETE) != 0 ? static_cast<const QUV_discDef*>(&def) : nullptr;
        const QUV_idArray* ids = disc != nullptr && disc->GetDiagBlock() != nullptr ? disc->GetOutcomeIds() : nullptr;
        for (int k = 0; ids != nullptr && k < disc->GetNumberOfOutcomes() && k < ids->GetSize(); ++k) {
            auto outcome = [&] { return "outcome " + quoted(ids->At(k)) + " of " + owner(); };
            const QUV_documentation* doc = disc->GetOutcomeDocumentation(k);
            if (visit(disc->GetOutcomeLabel(k), [&] { return "the label of " + outcome(); }) ||
                visit(disc->GetOutcomeFix(k), [&] { return "the fix of " + outcome(); }) ||
                visit(disc->GetOutcomeDescription(k), [&] { return "the description of " + outcome(); }) ||
                (doc != nullptr && links(*doc, outcome))) {
                return true;
            }
        }
    }
    for (int c = 0; c < net.GetCaseCount(); ++c) {
        const QUV_case& cs = *net.GetCase(c);
        // The name itself may be the text refused: the case is named by its index too.
        auto owner = [&] { return "case " + std::to_string(c); };
        if (visit(cs.GetName().c_str(), [&] { return "the name of " + owner(); }) ||
            visit(cs.GetCategory().c_str(), [&] { return "the category of " + owner() + " " + quoted(cs.GetName().c_str()); }) ||
            visit(cs.GetDescription().c_str(),
                  [&] { return "the description of " + owner() + " " + quoted(cs.GetName().c_str()); })) {
            return true;
        }
    }
    return false;
}


// The first free text holding a character no XML document can hold (QUV_findUnheldCharacter), named
// with the character ("the name of node 'A' holds the control character U+0001"); empty when none does.
// Such a text cannot be saved in the network's own format, so it is refused wherever it would enter
// a network: by the calls that set it and by every reader.
std::string QUV_findUnheldNetworkText(QUV_network& net);
