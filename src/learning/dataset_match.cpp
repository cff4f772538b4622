// Joining a data set with a network: matching variables to nodes and the input checks of structure
// learning.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/utf8_text.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"
#include "learning/dataset.h"

namespace {

constexpr int kEquationType = 4;
constexpr int kPlateType = 3;
constexpr int kCptType = 18;

std::string NoOutcomeMessage(const std::string& column, const std::string& value) {
    return "Dataset column '" + column + "' contains value '" + value + "' which doesn't map to any node outcome";
}

// Each state name made an identifier on its own (an empty one becomes "x"); where two of them meet, as
// -2 and 2 do in x2, or 1a and 2a in xa, the later ones are told apart by a suffix (x2_2), so that
// matching keeps every value's counts with an outcome of its own.
void MakeLearnedOutcomeIds(const std::vector<std::string>& names, QUV_idArray& ids) {
    ids.Clear();
    for (const std::string& name : names) {
        std::string id = name;
        QUV_makeValidId(id);
        if (id.empty()) id = "x";
        ids.Add(id.c_str());
    }
    QUV_makeIdsDistinct(ids);
}

// The first stored cell of the discrete variable v that is not missing and lies outside [0, limit), or
// -1 when there is none.
int FirstCellOutside(const QUV_dataset& data, int v, int64_t limit) {
    const int32_t* cells = data.IntColumn(v);
    const int32_t missing = data.GetVariable(v).missingInt;
    const int stored = data.GetStoredLength();
    for (int r = 0; r < stored; ++r) {
        const int32_t c = cells[r];
        if (c != missing && (c < 0 || c >= limit)) return r;
    }
    return -1;
}

}  // namespace

// Matches the discrete variable v to the node; on failure nothing of the variable has changed.
static int MatchDiscreteVariable(QUV_dataset& data, int v, const QUV_nodeDef& def, std::string& error) {
    const QUV_datasetVariable& var = data.GetVariable(v);
    int32_t* cells = data.IntColumn(v);
    const int stored = data.GetStoredLength();
    const int outcomes = def.GetNumberOfOutcomes();

    if (var.stateNames.empty()) {
        // The cells are taken as outcome indices; one outside the node's outcomes would later address a
        // table cell that does not exist.
        const int bad = FirstCellOutside(data, v, outcomes);
        if (bad >= 0) {
            error = NoOutcomeMessage(var.id, std::to_string(cells[bad]));
            return -4;
        }
        return 0;
    }
    if (outcomes <= 1) {
        error = "Dataset column '" + var.id + "' is discrete, but matching node is continuous";
        return -51;
    }
    const QUV_idArray* ids = def.GetOutcomeIds();
    const int names = static_cast<int>(var.stateNames.size());
    std::vector<int32_t> recode(static_cast<size_t>(names));
    // The outcomes by id, the first of equal ones kept as Find would: a pass over the outcomes per state
    // would cost states times outcomes.
    std::unordered_map<std::string_view, int> position;
    for (int k = ids ? ids->GetSize() - 1 : -1; k >= 0; --k) {
        if (ids->At(k)) position[ids->At(k)] = k;
    }
    for (int s = 0; s < names; ++s) {
        const auto found = position.find(var.stateNames[static_cast<size_t>(s)]);
        const int k = found == position.end() ? -1 : found->second;
        if (k < 0) {
            error = NoOutcomeMessage(var.id, var.stateNames[static_cast<size_t>(s)]);
            return -4;
        }
        recode[static_cast<size_t>(s)] = k;
    }
    // A cell outside the state names (possible after direct cell edits) names no state at all.
    const int bad = FirstCellOutside(data, v, names);
    if (bad >= 0) {
        error = NoOutcomeMessage(var.id, std::to_string(cells[bad]));
        return -4;
    }
    for (int r = 0; r < stored; ++r) {
        if (cells[r] != var.missingInt) cells[r] = recode[static_cast<size_t>(cells[r])];
    }
    std::vector<std::string> newNames;
    newNames.reserve(static_cast<size_t>(ids->GetSize()));
    for (int k = 0; k < ids->GetSize(); ++k) newNames.emplace_back(ids->At(k) ? ids->At(k) : "");
    data.SetStateNames(v, std::move(newNames));
    return 0;
}

int QUV_dataset::MatchNetwork(QUV_network& net, std::vector<QUV_dataMatch>& out, std::string& error) {
    out.clear();
    const int count = GetNumberOfVariables();
    std::vector<char> matched(static_cast<size_t>(count), 0);
    for (int v = 0; v < count; ++v) {
        const QUV_datasetVariable& var = GetVariable(v);
        const int h = net.FindNode(var.id.c_str());
        if (h < 0) continue;
        out.push_back(QUV_dataMatch{h, 0, v});
        matched[static_cast<size_t>(v)] = 1;
        const QUV_nodeDef& def = *net.GetNode(h)->GetDefinition();
        if (var.discrete) {
            const int status = MatchDiscreteVariable(*this, v, def, error);
            if (status != 0) return status;
        } else if (def.GetType() != kEquationType) {
            error = "Dataset column '" + var.id + "' is continous, but matching node is discrete";
            return -51;
        }
    }

    const int slices = net.GetSliceCount();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetTemporalType(h) != kPlateType) continue;
        const QUV_node* node = net.GetNode(h);
        const std::string prefix = std::string(node->GetId()) + "_";
        for (int v = 0; v < count; ++v) {
            const QUV_datasetVariable& var = GetVariable(v);
            if (matched[static_cast<size_t>(v)] || !var.discrete) continue;
            if (var.id.size() <= prefix.size() || var.id.compare(0, prefix.size(), prefix) != 0) continue;
            const char* digits = var.id.c_str() + prefix.size();
            char* end = nullptr;
            const long k = std::strtol(digits, &end, 10);
            if (*end != '\0' || k < 1 || k >= slices) continue;
            out.push_back(QUV_dataMatch{h, static_cast<int32_t>(k), v});
            matched[static_cast<size_t>(v)] = 1;
            const int status = MatchDiscreteVariable(*this, v, *node->GetDefinition(), error);
            if (status != 0) return status;
        }
    }

    if (out.empty()) {
        error = "No matches found";
        return -2;
    }
    return 0;
}

int QUV_dataset::CheckStateCodes(int v, std::string* message) const {
    const QUV_datasetVariable& var = GetVariable(v);
    if (!var.discrete) return 0;
    // Without names the largest code plus one is the count of states, which must be an int.
    const int64_t states = var.stateNames.empty() ? std::numeric_limits<int32_t>::max()
                                                  : static_cast<int64_t>(var.stateNames.size());
    const int bad = FirstCellOutside(*this, v, states);
    if (bad < 0) return 0;
    if (message) *message = NoOutcomeMessage(var.id, std::to_string(IntColumn(v)[bad]));
    return -4;
}

int QUV_dataset::CheckStateCodes(std::string* message) const {
    for (int v = 0; v < GetNumberOfVariables(); ++v) {
        if (const int status = CheckStateCodes(v, message); status != 0) return status;
    }
    return 0;
}

int QUV_dataset::ValidateForLearning(QUV_logger& logger, int minRecords, int minVariables,
                                     const char* algorithm) const {
    const std::string head = std::string(algorithm ? algorithm : "") + ": ";
    auto fail = [&](const std::string& text) {
        logger.Log(-1, (head + text).c_str());
        return -1;
    };
    if (GetNumberOfRecords() < minRecords) return fail("too few data points, need at least " + std::to_string(minRecords));
    if (GetNumberOfVariables() < minVariables) return fail("too few variables, need at least " + std::to_string(minVariables));
    for (int v = 0; v < GetNumberOfVariables(); ++v) {
        const char* reason = nullptr;
        if (HasMissingValues(v)) {
            reason = "missing values not allowed";
        } else if (!IsDiscrete(v)) {
            reason = "continous variables not allowed";
        } else if (IsConstant(v)) {
            reason = "constant values not allowed";
        }
        if (reason) return fail(std::string(reason) + "; variable: " + GetVariableId(v));
    }
    return 0;
}

std::string QUV_dataset::NodeIdRefusal() const {
    // The ids PrepareNetwork gives the nodes: a valid name as it is, another one repaired.
    std::unordered_map<std::string, int> taken;
    for (int v = 0; v < GetNumberOfVariables(); ++v) {
        const std::string& name = GetVariableId(v);
        std::string id = name;
        if (!QUV_isValidId(id.c_str())) QUV_makeValidId(id);
        if (!QUV_isValidId(id.c_str())) {
            return "the name '" + name + "' of variable " + std::to_string(v) + " makes no node id";
        }
        const auto [at, added] = taken.emplace(id, v);
        if (added) continue;
        const std::string& other = GetVariableId(at->second);
        return "the names '" + other + "' and '" + name + "' of variables " + std::to_string(at->second) + " and " +
               std::to_string(v) + " both make the node id '" + id + "'";
    }
    return {};
}

std::vector<int32_t> QUV_dataset::DistinctValues(int v) const {
    const int32_t* cells = IntColumn(v);
    const int32_t missing = GetVariable(v).missingInt;
    const int stored = GetStoredLength();
    std::vector<int32_t> distinct;
    distinct.reserve(static_cast<size_t>(stored));
    for (int r = 0; r < stored; ++r) {
        if (cells[r] != missing) distinct.push_back(cells[r]);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    return distinct;
}

void QUV_dataset::NameDistinctValues(int v) {
    if (!IsDiscrete(v) || !GetStateNames(v).empty()) return;
    const std::vector<int32_t> distinct = DistinctValues(v);
    int32_t* cells = IntColumn(v);
    const int32_t missing = GetVariable(v).missingInt;
    const int stored = GetStoredLength();
    for (int r = 0; r < stored; ++r) {
        if (cells[r] == missing) continue;
        cells[r] = static_cast<int32_t>(std::lower_bound(distinct.begin(), distinct.end(), cells[r]) - distinct.begin());
    }
    std::vector<std::string> names;
    names.reserve(distinct.size());
    for (int32_t value : distinct) names.push_back(std::to_string(value));
    SetStateNames(v, std::move(names));
}

void QUV_dataset::PrepareNetwork(QUV_network& net) {
    net.Clear();
    const int count = GetNumberOfVariables();
    for (int v = 0; v < count; ++v) {
        const std::string original = GetVariableId(v);
        std::string id = original;
        if (!QUV_isValidId(id.c_str())) {
            QUV_makeValidId(id);
            SetVariableId(v, id);
        }
        const int h = net.AddNode(kCptType, GetVariableId(v).c_str());
        if (h < 0) continue;
        QUV_node* node = net.GetNode(h);
        // A column name no network may hold (QUV_findUnheldCharacter) leaves the node named by its id.
        int unheld = 0;
        if (!QUV_findUnheldCharacter(original.c_str(), &unheld)) node->GetHeader().SetName(original.c_str());
        if (!IsDiscrete(v)) continue;

        NameDistinctValues(v);
        QUV_idArray ids;
        MakeLearnedOutcomeIds(GetStateNames(v), ids);
        std::vector<std::string> names;
        names.reserve(static_cast<size_t>(ids.GetSize()));
        for (int k = 0; k < ids.GetSize(); ++k) names.emplace_back(ids.At(k));
        SetStateNames(v, std::move(names));
        node->GetDefinition()->SetNumberOfOutcomes(ids);
    }
}
