/*
 * Translates constraints stored by position in the named variable list into data-set column
 * indices, joining the two by id. ForColumns does this on a caller's copy and leaves its own
 * object alone, while MatchData rewrites the object it is called on. Both rely on indexedByColumn
 * to tell which numbering the lists use.
 */
#include "learning/bk_knowledge.h"

#include "learning/dataset.h"

int QUV_bkKnowledge::GetTier(int variable) const {
    for (const auto& entry : tiers) {
        if (entry.first == variable) return entry.second;
    }
    return 0;
}

int QUV_bkKnowledge::FindVariable(const std::string& id) const {
    for (size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int QUV_bkKnowledge::MatchData(const QUV_dataset& data, std::string* error) {
    if (variables.empty()) {
        for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
            QUV_bkVariable var;
            var.id = data.GetVariableId(v);
            variables.push_back(std::move(var));
        }
        indexedByColumn = true;
        return 0;
    }
    // Maps variable position to column, -1 when absent. With variables A, B, C and columns C, A it
    // holds 1, -1, 0, so arc (0, 2) becomes (1, 0) and an arc touching B is dropped.
    std::vector<int> column(variables.size(), -1);
    bool any = false;
    for (size_t i = 0; i < variables.size(); ++i) {
        column[i] = data.FindVariable(variables[i].id);
        any = any || column[i] >= 0;
    }
    if (!any) {
        if (error) *error = "MatchData: there are no matches between dataset and background knowledge.";
        return -2;
    }
    // Indices are unchecked until here; one outside the variable list maps to -1 and its entry is
    // dropped.
    auto mapped = [&](int index) {
        return index >= 0 && static_cast<size_t>(index) < column.size() ? column[static_cast<size_t>(index)] : -1;
    };
    auto rewriteArcs = [&](std::vector<Arc>& arcs) {
        std::vector<Arc> kept;
        for (const Arc& a : arcs) {
            const int from = mapped(a.first), to = mapped(a.second);
            if (from >= 0 && to >= 0) kept.emplace_back(from, to);
        }
        arcs.swap(kept);
    };
    rewriteArcs(forcedArcs);
    rewriteArcs(forbiddenArcs);
    std::vector<std::pair<int, int>> keptTiers;
    for (const auto& entry : tiers) {
        const int c = mapped(entry.first);
        if (c >= 0) keptTiers.emplace_back(c, entry.second);
    }
    tiers.swap(keptTiers);
    // Stops ForColumns from mapping again, which would read column indices as variable positions.
    indexedByColumn = true;
    return 0;
}

// The result may refer to scratch, so scratch must outlive its use.
const QUV_bkKnowledge& QUV_bkKnowledge::ForColumns(const QUV_dataset& data, QUV_bkKnowledge& scratch) const {
    if (variables.empty() || indexedByColumn) return *this;
    scratch = *this;
    return scratch.MatchData(data, nullptr) == 0 ? scratch : *this;
}
