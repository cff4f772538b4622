// A data set made from a network's cases: one record per case.

#include <set>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/dataset.h"

// Builds the data set in two passes over the network's cases: the first gathers case names and the
// nodes with evidence, the second writes one record per case. The columns are made in between, and
// a table from node handle to column links the two. With no cases it returns -3 before Clear, so
// the old contents stay.
int QUV_dataset::ReadNetworkCases(const QUV_network& net) {
    const int count = net.GetCaseCount();
    if (count == 0) return -3;
    std::vector<std::string> names;
    std::set<int> nodes;
    for (int c = 0; c < count; ++c) {
        const QUV_case& cs = *net.GetCase(c);
        names.push_back(cs.GetName());
        for (int e = 0; e < cs.GetEvidenceCount(); ++e) {
            // The set yields one column per node however many cases note it, in ascending handle
            // order.
            if (net.IsValidHandle(cs.GetEvidenceNode(e))) nodes.insert(cs.GetEvidenceNode(e));
        }
    }
    Clear();
    AddIntVariable("case_name", -1);
    SetStateNames(0, names);
    // Column of each noted node (-1 for none), by handle.
    std::vector<int> column(static_cast<size_t>(net.GetSlotCount()), -1);
    for (int h : nodes) {
        const QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
        const std::string id = net.GetNode(h)->GetId();
        const bool continuous = def.GetNumberOfOutcomes() < 2;
        const int v = GetNumberOfVariables();
        // When the add is refused, the node's entry in column stays -1 and its evidence is skipped
        // below.
        if (AddVariable(id, !continuous, -1, std::numeric_limits<float>::quiet_NaN()) != 0) continue;
        column[static_cast<size_t>(h)] = v;
        if (!continuous) {
            std::vector<std::string> states;
            const QUV_idArray* ids = def.GetOutcomeIds();
            for (int k = 0; ids != nullptr && k < ids->GetSize(); ++k) states.emplace_back(ids->At(k));
            SetStateNames(v, states);
        }
    }
    for (int c = 0; c < count; ++c) {
        AddEmptyRecord();
        // The cell is the case's index, also its place in the state names, so cases sharing a name
        // stay distinct.
        SetInt(0, c, c);
        const QUV_case& cs = *net.GetCase(c);
        for (int e = 0; e < cs.GetEvidenceCount(); ++e) {
            const int h = cs.GetEvidenceNode(e);
            const int v = net.IsValidHandle(h) ? column[static_cast<size_t>(h)] : -1;
            if (v < 0) continue;
            int node = 0;
            if (IsDiscrete(v)) {
                int state = 0;
                // On failure the cell stays as AddEmptyRecord left it.
                if (cs.GetEvidence(e, node, state) == 0) SetInt(v, c, state);
            } else {
                double value = 0.0;
                if (cs.GetEvidence(e, node, value) == 0) SetFloat(v, c, static_cast<float>(value));
            }
        }
    }
    return 0;
}
