#pragma once

// Wrapper-core operations of `learning.BkKnowledge` and the background-knowledge argument checks. Every
// operation raises the null-object error for an absent knowledge, then checks, then changes the
// knowledge; a refused call changes nothing.

#include <string>
#include <vector>

#include "learning/bk_knowledge.h"

class QUV_dataset;

// ---- checks ----

// -2 "Invalid variable index: <i>" unless 0 <= i < number of variables.
void BkVariableIndexValidation(const QUV_bkKnowledge& bk, int variable);
// -4 "Duplicate variable id: <id>" when a variable has exactly this id.
void BkVariableIdUniqueness(const QUV_bkKnowledge& bk, const std::string& id);
// Appends (from, to) to the list after the checks: -4 "Invalid variable index for arc start: <from>",
// then "... arc end: <to>" (negative, or not below a non-zero number of variables; while the knowledge
// has no variables any non-negative index passes), then -4 "Arc between variables <from> and <to>
// already exists." for a pair already in the list.
void BkArcAddition(QUV_bkKnowledge& bk, std::vector<QUV_bkKnowledge::Arc>& arcs, int from, int to);
// The index check on the variable, then the `to` of every arc from it, in list order.
std::vector<int> BkChildrenLookup(const QUV_bkKnowledge& bk, const std::vector<QUV_bkKnowledge::Arc>& arcs,
                                  int variable);

// ---- operations ----

void BkKnowledgeReadFile(QUV_bkKnowledge* bk, const std::string& path);
void BkKnowledgeWriteFile(QUV_bkKnowledge* bk, const std::string& path);
void BkKnowledgeMatchData(QUV_bkKnowledge* bk, const QUV_dataset& data);
// The duplicate check, then a variable placed below every placed one: left 10, top m + 10, right 82,
// bottom m + 46, m the largest right or bottom edge of the placed variables (0 without any).
void BkKnowledgeAddVariable(QUV_bkKnowledge* bk, const std::string& id);
int BkKnowledgeGetTier(const QUV_bkKnowledge* bk, int variable);
// Replaces the variable's tier entry or appends one. Any tier is held, a negative one included; writing
// refuses a tier the file cannot hold.
void BkKnowledgeSetTier(QUV_bkKnowledge* bk, int variable, int tier);
std::string BkKnowledgeGetVariableId(const QUV_bkKnowledge* bk, int variable);
