// The "cases" element: every case in library order with its texts, stamps (full signed 64-bit
// decimals), evidence and targets. Continuous values are written in the round-trip form of every
// other double. Handles that no longer name a node (possible after edits with synchronisation off)
// cannot be written by identifier and are left out, and so are entries their node could no longer
// take (a deleted outcome, likelihoods of the old outcome count, a value for a node without
// intervals, a control its node can no longer take): the reader would refuse them. A controlled value
// is written as its outcome, marked "controlled".

#include <algorithm>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "formats/xml_network_saver.h"

namespace {

bool WritesStateIds(const QUV_nodeDef& def) {
    const auto* disc = dynamic_cast<const QUV_discDef*>(&def);
    return disc != nullptr && disc->HasOutcomeIds();
}

}  // namespace

void XmlNetworkSaver::WriteCases() {
    QUV_network& net = *network_;
    if (net.GetCaseCount() == 0) return;
    XmlElementGuard cases(*this, "cases");
    for (int c = 0; c < net.GetCaseCount(); ++c) {
        const QUV_case& cs = *net.GetCase(c);
        AddAttribute("name", cs.GetName().c_str());
        if (!cs.GetCategory().empty()) AddAttribute("category", cs.GetCategory().c_str());
        if (cs.GetCreated() != 0) AddAttribute("created", std::to_string(cs.GetCreated()).c_str());
        if (cs.GetLastModified() != 0) AddAttribute("modified", std::to_string(cs.GetLastModified()).c_str());
        XmlElementGuard guard(*this, "case");
        if (!cs.GetDescription().empty()) WriteTextElement("description", cs.GetDescription().c_str(), true);

        for (int r = 0; r < cs.GetEvidenceCount(); ++r) {
            const QUV_caseNodeEvidence& record = *cs.GetRecord(r);
            const QUV_node* node = net.GetNode(record.node);
            if (node == nullptr) continue;
            const char* id = node->GetId();
            const QUV_nodeDef& def = *node->GetDefinition();
            const bool plate = node->GetTemporalType() == QUV_PLATE;
            // A node outside the plate writes its slice-0 entry without a slice.
            for (int kind : {QUV_CASE_STATE, QUV_CASE_VALUE, QUV_CASE_VIRTUAL}) {
                for (const QUV_caseEvidenceEntry& e : record.entries) {
                    if (e.kind != kind || (!plate && e.slice != 0) || !cs.Fits(record.node, e)) continue;
                    AddAttribute("node", id);
                    if (kind == QUV_CASE_STATE) {
                        const QUV_idArray* ids = def.GetOutcomeIds();
                        if (WritesStateIds(def) && ids != nullptr && e.state >= 0 && e.state < ids->GetSize()) {
                            AddAttribute("state", ids->At(e.state));
                        } else {
                            AddIntAttribute("state", e.state);
                        }
                    } else if (kind == QUV_CASE_VALUE) {
                        AddDoubleAttribute("value", e.value);
                    }
                    if (plate) AddIntAttribute("slice", e.slice);
                    if (kind == QUV_CASE_STATE && e.controlled) AddAttribute("controlled", "true");
                    if (kind == QUV_CASE_VIRTUAL) {
                        WriteDoubleListElement("virtevidence", e.virtualEvidence.data(),
                                               static_cast<int>(e.virtualEvidence.size()), nullptr, 0.0);
                    } else {
                        WriteTextElement("evidence", nullptr, false);
                    }
                }
            }
        }
        const std::vector<int>& targets = cs.GetTargets();
        for (size_t t = 0; t < targets.size(); ++t) {
            const QUV_node* node = net.GetNode(targets[t]);
            // A target listed twice is one target to the reader: it is written once.
            if (node == nullptr || std::find(targets.begin(), targets.begin() + t, targets[t]) != targets.begin() + t) {
                continue;
            }
            AddAttribute("node", node->GetId());
            WriteTextElement("target", nullptr, false);
        }
    }
}
