/*
 * Puts null, index, id and text checks, and error reporting, in front of a background-knowledge
 * object. Operations reach the object through Require; those on a variable check its index or id
 * before use, while reading, writing and matching turn the object's status and message into an
 * error. The arc functions get their arc list as a separate argument and take only the variable
 * count from the knowledge.
 */
#include "python/bk_knowledge_core.h"

#include <algorithm>

#include "learning/dataset.h"
#include "python/errors.h"
#include "python/wrapper_core.h"

namespace {

// Hands the same pointer back, so the null check and the first use fit in one expression.
template <class T>
T* Require(T* object) {
    if (!object) RaiseNullObject();
    return object;
}

}  // namespace

void BkVariableIndexValidation(const QUV_bkKnowledge& bk, int variable) {
    if (variable < 0 || static_cast<size_t>(variable) >= bk.variables.size()) {
        RaiseCheck(-2, "Invalid variable index: " + std::to_string(variable));
    }
}

void BkVariableIdUniqueness(const QUV_bkKnowledge& bk, const std::string& id) {
    if (bk.FindVariable(id) >= 0) RaiseCheck(-4, "Duplicate variable id: " + id);
}

void BkArcAddition(QUV_bkKnowledge& bk, std::vector<QUV_bkKnowledge::Arc>& arcs, int from, int to) {
    const size_t n = bk.variables.size();
    auto bad = [&](int index) { return index < 0 || (n > 0 && static_cast<size_t>(index) >= n); };
    if (bad(from)) RaiseCheck(-4, "Invalid variable index for arc start: " + std::to_string(from));
    if (bad(to)) RaiseCheck(-4, "Invalid variable index for arc end: " + std::to_string(to));
    // Direction counts: with (1, 2) in the list, (2, 1) is still accepted.
    if (std::find(arcs.begin(), arcs.end(), QUV_bkKnowledge::Arc(from, to)) != arcs.end()) {
        RaiseCheck(-4, "Arc between variables " + std::to_string(from) + " and " + std::to_string(to) +
                           " already exists.");
    }
    arcs.emplace_back(from, to);
}

std::vector<int> BkChildrenLookup(const QUV_bkKnowledge& bk, const std::vector<QUV_bkKnowledge::Arc>& arcs,
                                  int variable) {
    BkVariableIndexValidation(bk, variable);
    std::vector<int> out;
    for (const auto& arc : arcs) {
        if (arc.first == variable) out.push_back(arc.second);
    }
    return out;
}

void BkKnowledgeReadFile(QUV_bkKnowledge* bk, const std::string& path) {
    WholeTextValidation(path, -103, "BkKnowledge.ReadFile");
    std::string message;
    // The call fills message, so it must finish before message is passed on; as two arguments of
    // one call their order would not be fixed.
    const int status = Require(bk)->ReadFile(path, &message);
    RaiseOnStatusWithText(status, "BkKnowledge.ReadFile", message);
}

void BkKnowledgeWriteFile(QUV_bkKnowledge* bk, const std::string& path) {
    WholeTextValidation(path, -103, "BkKnowledge.WriteFile");
    std::string message;
    const int status = Require(bk)->WriteFile(path, &message);
    RaiseOnStatusWithText(status, "BkKnowledge.WriteFile", message);
}

void BkKnowledgeMatchData(QUV_bkKnowledge* bk, const QUV_dataset& data) {
    std::string message;
    const int status = Require(bk)->MatchData(data, &message);
    RaiseOnStatusWithText(status, "BkKnowledge.MatchData", message);
}

void BkKnowledgeAddVariable(QUV_bkKnowledge* bk, const std::string& id) {
    WholeTextValidation(id, -2, "BkKnowledge.AddVariable");
    BkVariableIdUniqueness(*Require(bk), id);
    // Both the right and the bottom edge count. In an empty knowledge the first variable gets {10,
    // 10, 82, 46}; its right edge makes m 82, so the second gets {10, 92, 82, 128}, and the third,
    // with m 128, gets {10, 138, 82, 174}. Positions without exactly four numbers are passed over.
    int m = 0;
    for (const QUV_bkVariable& var : bk->variables) {
        if (var.position.size() == 4) m = std::max({m, var.position[2], var.position[3]});
    }
    QUV_bkVariable var;
    var.id = id;
    var.position = {10, m + 10, 82, m + 46};
    bk->variables.push_back(std::move(var));
}

int BkKnowledgeGetTier(const QUV_bkKnowledge* bk, int variable) {
    BkVariableIndexValidation(*Require(bk), variable);
    return bk->GetTier(variable);
}

void BkKnowledgeSetTier(QUV_bkKnowledge* bk, int variable, int tier) {
    // Learners only compare tiers, so any value is held; the writer refuses one a file cannot hold.
    BkVariableIndexValidation(*Require(bk), variable);
    // An existing entry is changed in place, so this function never gives a variable a second one.
    for (auto& entry : bk->tiers) {
        if (entry.first == variable) {
            entry.second = tier;
            return;
        }
    }
    bk->tiers.emplace_back(variable, tier);
}

std::string BkKnowledgeGetVariableId(const QUV_bkKnowledge* bk, int variable) {
    BkVariableIndexValidation(*Require(bk), variable);
    return bk->variables[static_cast<size_t>(variable)].id;
}
