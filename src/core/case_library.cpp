#include "core/case_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/network.h"
#include "core/node.h"
#include "core/outcome_edits.h"
#include "core/work_count.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "definitions/disc_val.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

constexpr int kBadIndex = -2;
constexpr int kNoSliceZero = -3;
constexpr int kNoRecord = -4;
// The codes the node values give likelihoods and values they refuse.
constexpr int kAllZero = -3;
constexpr int kInvalidValue = -4;
constexpr int kEmptyName = -30;
constexpr int kDuplicate = -32;
constexpr int kWrongKind = -51;
// The value refuses an outcome that other evidence forces otherwise with this code, and says nothing.
constexpr int kContradiction = -26;

// An outcome as a refusal names it: its id in quotes, or its index when it has none.
std::string OutcomeText(const QUV_node& node, int outcome) {
    const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
    const char* id = ids && outcome >= 0 && outcome < ids->GetSize() ? ids->At(outcome) : nullptr;
    return id && id[0] ? std::string("'") + id + "'" : std::to_string(outcome);
}

void Fill(QUV_caseEvidenceEntry& entry, int state) { entry.state = state; }
void Fill(QUV_caseEvidenceEntry& entry, double value) { entry.value = value; }
void Fill(QUV_caseEvidenceEntry& entry, const std::vector<double>& likelihoods) { entry.virtualEvidence = likelihoods; }

// Likelihoods are kept in a case as the node's value and its later slices keep them, once judged.
void KeepDivided(QUV_caseEvidenceEntry& entry) {
    if (entry.kind == QUV_CASE_VIRTUAL) QUV_keepLikelihoodsDivided(entry.virtualEvidence);
}

void Read(const QUV_caseEvidenceEntry& entry, int& state) { state = entry.state; }
void Read(const QUV_caseEvidenceEntry& entry, double& value) { value = entry.value; }
void Read(const QUV_caseEvidenceEntry& entry, std::vector<double>& likelihoods) { likelihoods = entry.virtualEvidence; }

// A number as refusals give it.
std::string NumberText(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

// "node 'U' is a UTILITY node": the article goes by the sound of the kind.
std::string KindText(const QUV_node& node) {
    const char* kind = QUV_kindName(node.GetDefinition()->GetType());
    const bool vowel = std::strchr("AEIO", kind[0]) != nullptr;
    return std::string("node '") + (node.GetId() ? node.GetId() : "") + "' is " + (vowel ? "an " : "a ") + kind +
           " node";
}

}  // namespace

// ---- node records ----

QUV_caseEvidenceEntry& QUV_caseNodeEvidence::GetSliceEntry(int slice) {
    // Entries come mostly in slice order: a later slice is appended at once, any other found by halving.
    QUV_countWork(QUV_WORK_CASE_STEP);
    if (entries.empty() || entries.back().slice < slice) {
        QUV_caseEvidenceEntry fresh;
        fresh.slice = slice;
        return entries.emplace_back(std::move(fresh));
    }
    auto it = std::lower_bound(entries.begin(), entries.end(), slice,
                               [](const QUV_caseEvidenceEntry& e, int s) { return e.slice < s; });
    if (it->slice == slice) return *it;
    // The later entries move up one place.
    QUV_countWork(QUV_WORK_CASE_STEP, entries.end() - it);
    QUV_caseEvidenceEntry fresh;
    fresh.slice = slice;
    return *entries.insert(it, std::move(fresh));
}

const QUV_caseEvidenceEntry* QUV_caseNodeEvidence::FindSliceEntry(int slice) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), slice,
                               [](const QUV_caseEvidenceEntry& e, int s) { return e.slice < s; });
    return it != entries.end() && it->slice == slice ? &*it : nullptr;
}

void QUV_caseNodeEvidence::ReplaceEntries(const QUV_temporalDiscreteList& states,
                                          const QUV_temporalContinuousList& values,
                                          const QUV_temporalVirtualList& likelihoods) {
    // Every item by slice, and in the order of the lists within a slice, each filled into its slice's
    // entry in that order: what setting them one by one gives, without inserting in the middle.
    const std::size_t s = states.size();
    const std::size_t v = values.size();
    std::vector<std::pair<int, std::size_t>> items;
    items.reserve(s + v + likelihoods.size());
    for (std::size_t i = 0; i < s; ++i) items.emplace_back(states[i].first, i);
    for (std::size_t i = 0; i < v; ++i) items.emplace_back(values[i].first, s + i);
    for (std::size_t i = 0; i < likelihoods.size(); ++i) items.emplace_back(likelihoods[i].first, s + v + i);
    std::sort(items.begin(), items.end());
    QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(items.size()));
    entries.clear();
    for (const auto& [slice, item] : items) {
        if (entries.empty() || entries.back().slice != slice) {
            QUV_caseEvidenceEntry fresh;
            fresh.slice = slice;
            entries.push_back(std::move(fresh));
        }
        QUV_caseEvidenceEntry& e = entries.back();
        if (item < s) {
            e.kind = QUV_CASE_STATE;
            e.state = states[item].second;
        } else if (item < s + v) {
            e.kind = QUV_CASE_VALUE;
            e.value = values[item - s].second;
        } else {
            e.kind = QUV_CASE_VIRTUAL;
            e.virtualEvidence = likelihoods[item - s - v].second;
        }
    }
}

// ---- cases ----

QUV_case::QUV_case(QUV_network* net, const QUV_case& other)
    : net_(net),
      name_(other.name_),
      description_(other.description_),
      category_(other.category_),
      created_(other.created_),
      lastModified_(other.lastModified_),
      targets_(other.targets_),
      evidence_(other.evidence_),
      recordOf_(other.recordOf_ ? std::make_unique<std::unordered_map<int, int>>(*other.recordOf_) : nullptr),
      targetCount_(other.targetCount_ ? std::make_unique<std::unordered_map<int, int>>(*other.targetCount_) : nullptr) {}

int QUV_case::SetName(const std::string& name) {
    if (name.empty()) return net_->GetLogger().Log(kEmptyName, "A case name must not be empty");
    const QUV_case* holder = net_->GetCase(name);
    if (holder != nullptr && holder != this) {
        const std::string text = "Case name '" + name + "' is taken by another case";
        return net_->GetLogger().Log(kDuplicate, text.c_str());
    }
    std::string old = std::move(name_);
    name_ = name;
    net_->GetCaseLibrary().Renamed(*this, old);
    return 0;
}

int QUV_case::Refuse(int code, const std::string& text) const {
    const std::string message = "Case '" + name_ + "': " + text;
    return net_->GetLogger().Log(code, message.c_str());
}

QUV_case::Refusal QUV_case::Judge(int node, const QUV_caseEvidenceEntry& entry) const {
    const QUV_node* n = net_->GetNode(node);
    if (n == nullptr || n->GetDefinition() == nullptr || n->GetValue() == nullptr) {
        return {kBadIndex, "handle " + std::to_string(node) + " names no node"};
    }
    const std::string id = std::string("node '") + (n->GetId() ? n->GetId() : "") + "'";
    const QUV_nodeDef& def = *n->GetDefinition();
    const QUV_nodeVal* value = n->GetValue();
    const int outcomes = def.GetNumberOfOutcomes();
    if (n->GetTemporalType() == QUV_PLATE) {
        if (entry.slice < 0) return {kBadIndex, "slice " + std::to_string(entry.slice) + " of " + id + " is negative"};
        // Evidence of a slice the network does not have would wait unseen for the slices to come back.
        const int slices = net_->GetSliceCount();
        if (entry.slice >= slices) {
            return {kBadIndex, "slice " + std::to_string(entry.slice) + " of " + id + " is past the network's " +
                                   std::to_string(slices) + (slices == 1 ? " slice" : " slices")};
        }
    }
    switch (entry.kind) {
        case QUV_CASE_STATE:
            if (dynamic_cast<const QUV_discVal*>(value) == nullptr) {
                return {kWrongKind, KindText(*n) + (def.GetType() == QUV_TYPE_EQUATION
                                                        ? ", which takes a continuous value, not an outcome"
                                                        : ", which takes no outcome evidence")};
            }
            if (entry.state < 0 || entry.state >= outcomes) {
                return {kBadIndex, "outcome index " + std::to_string(entry.state) + " of " + id +
                                       " is out of range 0.." + std::to_string(outcomes - 1)};
            }
            if (entry.controlled && entry.slice != 0) {
                return {kWrongKind, "only slice 0 of " + id + " can hold a controlled value"};
            }
            if (entry.controlled && !CanBeControlled(node)) {
                return {kWrongKind, id + " is no discrete chance node, which alone can be controlled"};
            }
            return {};
        case QUV_CASE_VALUE: {
            const auto* disc = dynamic_cast<const QUV_discDef*>(&def);
            const bool takesValues = def.GetType() == QUV_TYPE_EQUATION ||
                                     (outcomes > 1 && disc != nullptr && disc->HasIntervals() &&
                                      dynamic_cast<const QUV_discVal*>(value) != nullptr);
            if (!takesValues) {
                return {kWrongKind,
                        id + " takes a continuous value only when it is an EQUATION node or its outcomes have intervals"};
            }
            if (!std::isfinite(entry.value)) {
                return {kInvalidValue, "the value " + NumberText(entry.value) + " of " + id + " is no finite number"};
            }
            if (disc != nullptr && disc->FindInterval(entry.value) < 0) {
                return {kBadIndex, "the value " + NumberText(entry.value) + " lies in no interval of " + id};
            }
            return {};
        }
        case QUV_CASE_VIRTUAL: {
            if (outcomes < 2 || dynamic_cast<const QUV_beliefVector*>(value) == nullptr) {
                return {kWrongKind, KindText(*n) + ", which takes no likelihoods"};
            }
            const std::size_t given = entry.virtualEvidence.size();
            if (given != static_cast<std::size_t>(outcomes)) {
                return {kWrongKind, id + " has " + std::to_string(outcomes) + " outcomes, but " + std::to_string(given) +
                                        (given == 1 ? " likelihood was given" : " likelihoods were given")};
            }
            // What the node's value refuses of likelihoods: an entry outside [0, 1], or none above 0.
            bool positive = false;
            for (std::size_t k = 0; k < given; ++k) {
                const double v = entry.virtualEvidence[k];
                if (!(v >= 0.0 && v <= 1.0)) {
                    return {kInvalidValue, "likelihood " + NumberText(v) + " of outcome " +
                                               OutcomeText(*n, static_cast<int>(k)) + " of " + id +
                                               " is not between 0 and 1"};
                }
                positive = positive || v > 0.0;
            }
            if (!positive) return {kAllZero, "the likelihoods of " + id + " are all 0"};
            return {};
        }
        default:
            return {};
    }
}

std::string QUV_case::DescribeEntry(int node, const QUV_caseEvidenceEntry& entry) const {
    const QUV_node* n = net_->GetNode(node);
    if (n == nullptr) return "the evidence of handle " + std::to_string(node);
    std::string what;
    switch (entry.kind) {
        case QUV_CASE_STATE:
            what = std::string(entry.controlled ? "the controlled value " : "the outcome ") +
                   OutcomeText(*n, entry.state);
            break;
        case QUV_CASE_VALUE: {
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", entry.value);
            what = std::string("the value ") + number;
            break;
        }
        default:
            what = "the likelihoods";
    }
    if (n->GetTemporalType() == QUV_PLATE) what += " in slice " + std::to_string(entry.slice);
    return what + " of node '" + (n->GetId() ? n->GetId() : "") + "'";
}

int QUV_case::RefuseUnfit(int node, const QUV_caseEvidenceEntry& entry) const {
    const Refusal refusal = Judge(node, entry);
    return refusal.code != 0 ? Refuse(refusal.code, refusal.reason) : 0;
}

bool QUV_case::CanBeControlled(int node) const {
    const QUV_node* n = net_->GetNode(node);
    return n != nullptr && dynamic_cast<const QUV_beliefVector*>(n->GetValue()) != nullptr;
}

namespace {

// Records and targets past this many are found through an index.
constexpr std::size_t kIndexedFrom = 16;

}  // namespace

int QUV_case::SetTargets(const std::vector<int>& targets) {
    for (int node : targets) {
        if (!net_->IsValidHandle(node)) {
            return Refuse(kBadIndex, "target handle " + std::to_string(node) + " names no node");
        }
    }
    targets_ = targets;
    targetCount_.reset();
    if (targets_.size() > kIndexedFrom) IndexTargets();
    return 0;
}

int QUV_case::AddTarget(int node) {
    if (!net_->IsValidHandle(node)) return kBadIndex;
    if (IsTarget(node)) return 0;
    targets_.push_back(node);
    if (targetCount_) {
        ++(*targetCount_)[node];
    } else if (targets_.size() > kIndexedFrom) {
        IndexTargets();
    }
    return 0;
}

bool QUV_case::IsTarget(int node) const {
    if (targetCount_) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        return targetCount_->count(node) != 0;
    }
    QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(targets_.size()));
    return std::find(targets_.begin(), targets_.end(), node) != targets_.end();
}

int QUV_case::FindEvidence(int node) const {
    if (recordOf_) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        const auto found = recordOf_->find(node);
        return found != recordOf_->end() ? found->second : kNoRecord;
    }
    for (std::size_t i = 0; i < evidence_.size(); ++i) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        if (evidence_[i].node == node) return static_cast<int>(i);
    }
    return kNoRecord;
}

void QUV_case::IndexTargets() {
    targetCount_ = std::make_unique<std::unordered_map<int, int>>();
    for (int target : targets_) ++(*targetCount_)[target];
}

QUV_caseNodeEvidence& QUV_case::AppendRecord(QUV_caseNodeEvidence record) {
    evidence_.push_back(std::move(record));
    if (recordOf_) {
        recordOf_->emplace(evidence_.back().node, static_cast<int>(evidence_.size()) - 1);
    } else if (evidence_.size() > kIndexedFrom) {
        // Made (again) as records are added, each adding a step to what its addition already looked at.
        QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(evidence_.size()));
        recordOf_ = std::make_unique<std::unordered_map<int, int>>();
        for (std::size_t i = 0; i < evidence_.size(); ++i) recordOf_->emplace(evidence_[i].node, static_cast<int>(i));
    }
    return evidence_.back();
}

void QUV_case::EraseRecord(int index) {
    const auto at = static_cast<std::size_t>(index);
    // The records after it move down one index: the work of the erasure.
    QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(evidence_.size() - at));
    if (recordOf_) {
        // The last record leaves the others where they were; any other would make the index of every
        // record after it wrong, and mending it would cost a probe per record where moving them costs
        // little: the index goes, and records are sought in order (those of nodes deleted first to last
        // are found at once) until the case fills again.
        if (at + 1 == evidence_.size()) {
            recordOf_->erase(evidence_[at].node);
        } else {
            recordOf_.reset();
        }
    }
    evidence_.erase(evidence_.begin() + index);
}

void QUV_case::ClearRecordsAndTargets() {
    evidence_.clear();
    recordOf_.reset();
    targets_.clear();
    targetCount_.reset();
}

int QUV_case::GetEvidenceNode(int index) const {
    const QUV_caseNodeEvidence* record = GetRecord(index);
    return record != nullptr ? record->node : kBadIndex;
}

const QUV_caseNodeEvidence* QUV_case::GetRecord(int index) const {
    if (index < 0 || index >= static_cast<int>(evidence_.size())) return nullptr;
    return &evidence_[index];
}

QUV_caseNodeEvidence* QUV_case::FindRecord(int node) {
    const int i = FindEvidence(node);
    return i >= 0 ? &evidence_[i] : nullptr;
}

QUV_caseNodeEvidence& QUV_case::FindOrAddRecord(int node) {
    if (QUV_caseNodeEvidence* record = FindRecord(node)) return *record;
    return AppendRecord(QUV_caseNodeEvidence{node, {}});
}

bool QUV_case::Fits(int node, const QUV_caseEvidenceEntry& entry) const { return Judge(node, entry).code == 0; }

template <typename Payload>
int QUV_case::Add(int node, int kind, const Payload& payload) {
    QUV_caseEvidenceEntry entry;
    entry.kind = kind;
    Fill(entry, payload);
    if (!net_->IsValidHandle(node)) return RefuseUnfit(node, entry);
    if (FindEvidence(node) >= 0) {
        return Refuse(kDuplicate, std::string("node '") + net_->GetNode(node)->GetId() + "' has evidence in the case already");
    }
    if (const int code = RefuseUnfit(node, entry); code != 0) return code;
    KeepDivided(entry);
    AppendRecord(QUV_caseNodeEvidence{node, {std::move(entry)}});
    return 0;
}

template <typename Payload>
int QUV_case::Set(int node, int kind, const Payload& payload) {
    QUV_caseNodeEvidence* record = FindRecord(node);
    if (record == nullptr) return Add(node, kind, payload);
    // What is set here is an observation.
    QUV_caseEvidenceEntry entry;
    entry.kind = kind;
    Fill(entry, payload);
    if (const int code = RefuseUnfit(node, entry); code != 0) return code;
    QUV_caseEvidenceEntry& slot = record->GetSliceEntry(0);
    slot.kind = kind;
    slot.controlled = false;
    Fill(slot, payload);
    KeepDivided(slot);
    return 0;
}

template <typename Payload>
int QUV_case::AddTemporal(int node, int slice, int kind, const Payload& payload) {
    QUV_caseEvidenceEntry entry;
    entry.kind = kind;
    entry.slice = slice;
    Fill(entry, payload);
    if (!net_->IsValidHandle(node)) return RefuseUnfit(node, entry);
    if (net_->GetTemporalType(node) != QUV_PLATE) {
        return Refuse(kWrongKind, std::string("node '") + net_->GetNode(node)->GetId() + "' is not in the temporal plate");
    }
    if (const int code = RefuseUnfit(node, entry); code != 0) return code;
    QUV_caseEvidenceEntry& slot = FindOrAddRecord(node).GetSliceEntry(slice);
    slot.kind = kind;
    slot.controlled = false;
    Fill(slot, payload);
    KeepDivided(slot);
    return 0;
}

template <typename Payload>
int QUV_case::Get(int index, int& node, int kind, Payload& out) const {
    const QUV_caseNodeEvidence* record = GetRecord(index);
    if (record == nullptr) return kBadIndex;
    const QUV_caseEvidenceEntry* entry = record->FindSliceEntry(0);
    if (entry == nullptr) return kNoSliceZero;
    if (entry->kind != kind) return kWrongKind;
    node = record->node;
    Read(*entry, out);
    return 0;
}

int QUV_case::AddEvidence(int node, int state) { return Add(node, QUV_CASE_STATE, state); }
int QUV_case::AddEvidence(int node, double value) { return Add(node, QUV_CASE_VALUE, value); }
int QUV_case::AddEvidence(int node, const std::vector<double>& v) { return Add(node, QUV_CASE_VIRTUAL, v); }
int QUV_case::SetEvidence(int node, int state) { return Set(node, QUV_CASE_STATE, state); }
int QUV_case::SetEvidence(int node, double value) { return Set(node, QUV_CASE_VALUE, value); }
int QUV_case::SetEvidence(int node, const std::vector<double>& v) { return Set(node, QUV_CASE_VIRTUAL, v); }
int QUV_case::AddTemporalEvidence(int node, int slice, int state) {
    return AddTemporal(node, slice, QUV_CASE_STATE, state);
}
int QUV_case::AddTemporalEvidence(int node, int slice, double value) {
    return AddTemporal(node, slice, QUV_CASE_VALUE, value);
}
int QUV_case::AddTemporalEvidence(int node, int slice, const std::vector<double>& v) {
    return AddTemporal(node, slice, QUV_CASE_VIRTUAL, v);
}
int QUV_case::GetEvidence(int index, int& node, int& state) const { return Get(index, node, QUV_CASE_STATE, state); }
int QUV_case::GetEvidence(int index, int& node, double& value) const { return Get(index, node, QUV_CASE_VALUE, value); }
int QUV_case::GetEvidence(int index, int& node, std::vector<double>& v) const {
    return Get(index, node, QUV_CASE_VIRTUAL, v);
}

int QUV_case::SetTemporalEvidence(int node, const QUV_temporalDiscreteList& states,
                                  const QUV_temporalContinuousList& values, const QUV_temporalVirtualList& likelihoods) {
    const QUV_node* n = net_->GetNode(node);
    if (n == nullptr || n->GetValue() == nullptr) return Refuse(kBadIndex, "handle " + std::to_string(node) + " names no node");
    // The node value judges the lists first (plate membership, empty lists, slices, states, lengths),
    // with the codes callers know; then each entry is judged as any entry of the case.
    const int code = n->GetValue()->CheckTemporalEvidence(states, values, likelihoods);
    QUV_caseNodeEvidence record{node, {}};
    record.ReplaceEntries(states, values, likelihoods);
    if (code != 0) {
        const std::string id = std::string("node '") + n->GetId() + "'";
        if (n->GetTemporalType() != QUV_PLATE) return Refuse(code, id + " is not in the temporal plate");
        if (states.empty() && values.empty() && likelihoods.empty()) {
            return Refuse(code, "no temporal evidence was given for " + id);
        }
        // The lists in their order, so that the first entry refused is the one named.
        auto first = [&](auto&& list, int kind) -> std::string {
            for (const auto& item : list) {
                QUV_caseEvidenceEntry entry;
                entry.kind = kind;
                entry.slice = item.first;
                Fill(entry, item.second);
                if (Refusal refusal = Judge(node, entry); refusal.code != 0) return refusal.reason;
            }
            return {};
        };
        for (std::string why : {first(states, QUV_CASE_STATE), first(values, QUV_CASE_VALUE),
                                first(likelihoods, QUV_CASE_VIRTUAL)}) {
            if (!why.empty()) return Refuse(code, why);
        }
        return Refuse(code, id + " cannot take this temporal evidence");
    }
    for (QUV_caseEvidenceEntry& entry : record.entries) {
        if (const int refused = RefuseUnfit(node, entry); refused != 0) return refused;
        KeepDivided(entry);
    }
    if (QUV_caseNodeEvidence* held = FindRecord(node)) {
        held->entries = std::move(record.entries);
    } else {
        AppendRecord(std::move(record));
    }
    return 0;
}

int QUV_case::MarkControlled(int node, int slice) {
    QUV_caseNodeEvidence* record = FindRecord(node);
    const QUV_caseEvidenceEntry* found = record != nullptr ? record->FindSliceEntry(slice) : nullptr;
    const QUV_node* n = net_->GetNode(node);
    const std::string id = std::string("node '") + (n && n->GetId() ? n->GetId() : "") + "'";
    if (found == nullptr || found->kind != QUV_CASE_STATE) {
        return Refuse(kNoRecord, id + " has no outcome in slice " + std::to_string(slice) + " to control");
    }
    if (slice != 0) return Refuse(kWrongKind, "only slice 0 of " + id + " can hold a controlled value");
    if (!CanBeControlled(node)) {
        return Refuse(kWrongKind, id + " is no discrete chance node, which alone can be controlled");
    }
    record->GetSliceEntry(slice).controlled = true;
    return 0;
}

bool QUV_case::IsControlled(int node, int slice) const {
    const QUV_caseNodeEvidence* record = GetRecord(FindEvidence(node));
    const QUV_caseEvidenceEntry* entry = record != nullptr ? record->FindSliceEntry(slice) : nullptr;
    return entry != nullptr && entry->kind == QUV_CASE_STATE && entry->controlled;
}

int QUV_case::DeleteEvidence(int index) {
    if (GetRecord(index) == nullptr) return kBadIndex;
    EraseRecord(index);
    return 0;
}

int QUV_case::GetTemporalEvidence(int index, int& node, QUV_temporalDiscreteList& states,
                                  QUV_temporalContinuousList& values, QUV_temporalVirtualList& likelihoods) const {
    const QUV_caseNodeEvidence* record = GetRecord(index);
    if (record == nullptr) return kBadIndex;
    if (net_->GetTemporalType(record->node) != QUV_PLATE) return kWrongKind;
    node = record->node;
    states.clear();
    values.clear();
    likelihoods.clear();
    for (const auto& e : record->entries) {
        if (e.kind == QUV_CASE_STATE) states.emplace_back(e.slice, e.state);
        if (e.kind == QUV_CASE_VALUE) values.emplace_back(e.slice, e.value);
        if (e.kind == QUV_CASE_VIRTUAL) likelihoods.emplace_back(e.slice, e.virtualEvidence);
    }
    return 0;
}

bool QUV_case::HasStateEvidence(int node, int slice) const {
    const QUV_caseNodeEvidence* record = GetRecord(FindEvidence(node));
    const QUV_caseEvidenceEntry* entry = record != nullptr ? record->FindSliceEntry(slice) : nullptr;
    return entry != nullptr && entry->kind == QUV_CASE_STATE;
}

bool QUV_case::HasValueEvidence(int node, int slice) const {
    const QUV_caseNodeEvidence* record = GetRecord(FindEvidence(node));
    const QUV_caseEvidenceEntry* entry = record != nullptr ? record->FindSliceEntry(slice) : nullptr;
    return entry != nullptr && entry->kind == QUV_CASE_VALUE;
}

int QUV_case::ApplyEntry(int node, const QUV_caseEvidenceEntry& entry, bool plate) {
    QUV_nodeVal* value = net_->GetNode(node)->GetValue();
    if (entry.controlled) {
        auto* beliefs = dynamic_cast<QUV_beliefVector*>(value);
        return beliefs != nullptr ? beliefs->SetControlledValue(entry.state) : kWrongKind;
    }
    switch (entry.kind) {
        case QUV_CASE_STATE:
            return plate ? value->SetTemporalEvidence(entry.slice, entry.state)
                         : value->SetEvidence(entry.state);
        case QUV_CASE_VALUE:
            return plate ? value->SetTemporalContEvidence(entry.slice, entry.value)
                         : value->SetContEvidence(entry.value);
        case QUV_CASE_VIRTUAL:
            return plate ? value->SetTemporalVirtualEvidence(entry.slice, entry.virtualEvidence)
                         : value->SetVirtualEvidence(entry.virtualEvidence);
        default:
            return 0;
    }
}

int QUV_case::ApplyToNetwork() {
    // Every entry fit its node when last judged, and nothing that could change that has happened since.
    const std::uint64_t changes = net_->GetCaseLibrary().GetChangeCount();
    const bool fit = fitAt_ == changes;
    bool allFit = true;
    QUV_network::ChangeScope scope(*net_, true);
    net_->ClearAllEvidence();
    net_->ClearAllTargets();
    int first = 0;
    for (int target : targets_) {
        // A handle kept while synchronisation was off may name no node any more.
        if (net_->IsValidHandle(target)) {
            net_->SetTarget(target, true);
        } else {
            if (first == 0) first = kBadIndex;
            Refuse(kBadIndex, "the target handle " + std::to_string(target) +
                                  " names no node; the rest of the case is applied");
        }
    }
    // Controls first: an observation below a node refuses its control, while a control refuses
    // nothing below it. Each entry is set on its own, so that an entry the node refuses is known
    // (a plate node's entries, one per slice, as replacing its temporal evidence would set them).
    for (bool controls : {true, false}) {
        for (const auto& record : evidence_) {
            const QUV_node* node = net_->GetNode(record.node);
            if (node == nullptr || node->GetValue() == nullptr) continue;
            const bool plate = node->GetTemporalType() == QUV_PLATE;
            for (const QUV_caseEvidenceEntry& entry : record.entries) {
                // A record without a slice-0 entry (left behind by a node that left the plate while
                // synchronisation was off) has nothing ordinary to apply.
                if (entry.controlled != controls || (!plate && entry.slice != 0)) continue;
                // What synchronisation would have dropped (it was off) is refused with its reason.
                if (!fit) QUV_countWork(QUV_WORK_CASE_JUDGE);
                const Refusal unfit = fit ? Refusal{} : Judge(record.node, entry);
                allFit = allFit && unfit.code == 0;
                const int status = unfit.code != 0 ? unfit.code : ApplyEntry(record.node, entry, plate);
                if (status == 0) continue;
                if (first == 0) first = status;
                std::string why = unfit.reason;
                // Likelihoods are refused without a message of the value's own, and so is an outcome
                // that the evidence applied before it forces otherwise.
                const auto* beliefs = dynamic_cast<const QUV_beliefVector*>(node->GetValue());
                if (why.empty() && entry.kind == QUV_CASE_VIRTUAL && beliefs != nullptr) {
                    why = beliefs->DescribeLikelihoodRefusal(entry.virtualEvidence);
                }
                if (why.empty() && status == kContradiction && !plate && node->GetValue()->HasEvidence()) {
                    why = "the evidence applied before it forces the outcome " +
                          OutcomeText(*node, node->GetValue()->GetEvidence()) + " on the node";
                }
                if (!why.empty()) why = ": " + why;
                Refuse(status, DescribeEntry(record.node, entry) + " could not be restored (code " +
                                   std::to_string(status) + ")" + why + "; the rest of the case is applied");
            }
        }
    }
    if (allFit && net_->GetCaseLibrary().GetChangeCount() == changes) fitAt_ = changes;
    return first;
}

void QUV_case::ReadFromNetwork() {
    fitAt_ = 0;
    ClearRecordsAndTargets();
    evidence_.reserve(net_->GetNumberOfNodes() / 2);
    targets_.reserve(net_->GetTargetCount());
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        if (net_->IsTarget(h)) AddTarget(h);
        const QUV_node* node = net_->GetNode(h);
        const QUV_nodeVal* value = node->GetValue();
        const QUV_nodeDef* def = node->GetDefinition();
        if (value == nullptr || def == nullptr) continue;
        if (node->GetTemporalType() == QUV_PLATE) {
            if (!value->HasTemporalEvidence()) continue;
            QUV_temporalDiscreteList states;
            QUV_temporalContinuousList values;
            QUV_temporalVirtualList likelihoods;
            value->GetAllTemporalEvidence(states, values, likelihoods);
            // Slice 0's outcome or value is the value's own: kept only when it was entered, not forced.
            if (!value->IsFlagSet(QUV_VALUE_EVIDENCE)) {
                const auto slice0 = [](const auto& e) { return e.first == 0; };
                states.erase(std::remove_if(states.begin(), states.end(), slice0), states.end());
                values.erase(std::remove_if(values.begin(), values.end(), slice0), values.end());
            }
            if (!states.empty() || !values.empty() || !likelihoods.empty()) {
                if (SetTemporalEvidence(h, states, values, likelihoods) == 0 && value->IsControlled()) {
                    MarkControlled(h, 0);
                }
            }
            continue;
        }
        if (value->IsFlagSet(QUV_VALUE_VIRTUAL)) {
            std::vector<double> likelihoods;
            if (value->GetVirtualEvidence(likelihoods) == 0) AddEvidence(h, likelihoods);
        } else if (value->IsFlagSet(QUV_VALUE_EVIDENCE)) {
            // What was entered: an outcome that evidence forced goes with that evidence.
            double v = 0.0;
            if (def->GetNumberOfOutcomes() < 2 || value->GetContEvidence(v) == 0) {
                if (value->GetContEvidence(v) == 0) AddEvidence(h, v);
            } else if (AddEvidence(h, value->GetEvidence()) == 0 && value->IsControlled()) {
                // A control stays a control: as an observation it would tell about the node's causes.
                MarkControlled(h, 0);
            }
        }
    }
}

// ---- synchronisation of one case ----

void QUV_case::OnNodeDeleted(int node) {
    if (const int i = FindEvidence(node); i >= 0) EraseRecord(i);
    // Targets may repeat (SetTargets stores lists as given), so every occurrence goes. Sought from the
    // end, where the targets of nodes deleted last to first are, up to the last occurrence counted.
    if (!targetCount_) {
        if (IsTarget(node)) targets_.erase(std::remove(targets_.begin(), targets_.end(), node), targets_.end());
        return;
    }
    const auto counted = targetCount_->find(node);
    if (counted == targetCount_->end()) return;
    for (int left = counted->second, i = static_cast<int>(targets_.size()); left > 0 && i-- > 0;) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        if (targets_[static_cast<size_t>(i)] != node) continue;
        QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(targets_.size()) - i);
        targets_.erase(targets_.begin() + i);
        --left;
    }
    targetCount_->erase(counted);
}

void QUV_case::DropUnfitEntries(int node) {
    const int i = FindEvidence(node);
    if (i < 0) return;
    auto& entries = evidence_[i].entries;
    for (auto it = entries.begin(); it != entries.end();) {
        // A decision's outcome is one chosen, as a control is: a control on a node made a decision
        // stays its outcome.
        if (it->controlled && !CanBeControlled(node) &&
            dynamic_cast<const QUV_discVal*>(net_->GetNode(node)->GetValue()) != nullptr) {
            it->controlled = false;
        }
        const Refusal refusal = Judge(node, *it);
        if (refusal.code == 0) {
            ++it;
            continue;
        }
        const char* verb = it->kind == QUV_CASE_VIRTUAL ? " are dropped: " : " is dropped: ";
        Refuse(refusal.code, DescribeEntry(node, *it) + verb + refusal.reason);
        it = entries.erase(it);
    }
    if (entries.empty()) EraseRecord(i);
}

void QUV_case::OnNodeTypeChanged(int node, int) { DropUnfitEntries(node); }

void QUV_case::OnNumericValuesChanged(int node) { DropUnfitEntries(node); }

void QUV_case::OnSliceCountChanged() {
    // Only plate nodes have slices past 0; a copy of the handles, since a record may go.
    std::vector<int> plate;
    for (const auto& record : evidence_) {
        if (net_->GetTemporalType(record.node) == QUV_PLATE) plate.push_back(record.node);
    }
    for (int node : plate) DropUnfitEntries(node);
}

void QUV_case::OnTemporalTypeChanged(int node, int oldTemporalType) {
    if (oldTemporalType != QUV_PLATE) return;
    const int i = FindEvidence(node);
    if (i < 0) return;
    auto& entries = evidence_[i].entries;
    if (!entries.empty() && entries.front().slice == 0) {
        entries.resize(1);
    } else {
        EraseRecord(i);
    }
}

void QUV_case::OnOutcomeInserted(int node, int position) {
    QUV_caseNodeEvidence* record = FindRecord(node);
    if (record == nullptr) return;
    for (auto& e : record->entries) {
        if (e.kind == QUV_CASE_VIRTUAL) {
            QUV_likelihoodsAfterInsertion(e.virtualEvidence, position);
        } else if (e.kind == QUV_CASE_STATE) {
            e.state = QUV_outcomeAfterInsertion(e.state, position);
        }
    }
}

void QUV_case::OnOutcomeDeleted(int node, int position) {
    const int i = FindEvidence(node);
    if (i < 0) return;
    auto& entries = evidence_[i].entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [position](const auto& e) { return e.kind == QUV_CASE_STATE && e.state == position; }),
                  entries.end());
    if (entries.empty()) {
        EraseRecord(i);
        return;
    }
    for (auto& e : entries) {
        if (e.kind == QUV_CASE_VIRTUAL) {
            QUV_likelihoodsAfterDeletion(e.virtualEvidence, position);
            KeepDivided(e);
        } else if (e.kind == QUV_CASE_STATE) {
            e.state = QUV_outcomeAfterDeletion(e.state, position);
        }
    }
    // Likelihoods left all 0, a value left outside the bounds that remain.
    DropUnfitEntries(node);
}

void QUV_case::OnOutcomesReordered(int node, const QUV_intArray& newOrder) {
    QUV_caseNodeEvidence* record = FindRecord(node);
    if (record == nullptr) return;
    for (auto& e : record->entries) {
        if (e.kind == QUV_CASE_VIRTUAL) {
            QUV_likelihoodsAfterReordering(e.virtualEvidence, newOrder);
        } else if (e.kind == QUV_CASE_STATE) {
            e.state = QUV_outcomeAfterReordering(e.state, newOrder);
        }
    }
}

// ---- library ----

QUV_caseLibrary::QUV_caseLibrary(QUV_network* net, const QUV_caseLibrary& other)
    : net_(net), syncEnabled_(other.syncEnabled_) {
    slots_.reserve(static_cast<std::size_t>(other.count_));
    byName_.reserve(static_cast<std::size_t>(other.count_));
    for (std::size_t p = other.head_; p < other.slots_.size(); ++p) {
        if (!other.slots_[p]) continue;
        slots_.push_back(std::make_unique<QUV_case>(net, *other.slots_[p]));
        byName_.emplace(slots_.back()->GetName(), slots_.back().get());
    }
    count_ = static_cast<int>(slots_.size());
    Renumber();
}

void QUV_caseLibrary::Reset() {
    slots_.clear();
    byName_.clear();
    live_.clear();
    head_ = holes_ = staleFront_ = 0;
    count_ = 0;
}

void QUV_caseLibrary::Renumber() {
    // The cases close up at the front of the list, in index order.
    QUV_countWork(QUV_WORK_CASE_STEP, static_cast<long long>(slots_.size() - head_));
    std::size_t to = 0;
    for (std::size_t p = head_; p < slots_.size(); ++p) {
        if (!slots_[p]) continue;
        slots_[p]->place_ = to;
        if (p != to) slots_[to] = std::move(slots_[p]);
        ++to;
    }
    slots_.resize(to);
    head_ = holes_ = staleFront_ = 0;
    const std::size_t count = slots_.size();
    // Every place live: entry i counts lowbit(i) places.
    live_.resize(count);
    for (std::size_t i = 1; i <= count; ++i) live_[i - 1] = static_cast<int>(i & (~i + 1));
}

std::size_t QUV_caseLibrary::AddPlace() {
    const std::size_t i = live_.size() + 1;
    // Entry i counts the places from i - lowbit(i) to i - 1: the new one, and the spans of the entries
    // i - 1, i - 2, i - 4, ... below lowbit(i), which tile the rest. Every entry is summed into one
    // other only, so adding n places takes about 2n steps.
    int count = 1;
    QUV_countWork(QUV_WORK_CASE_STEP);
    for (std::size_t step = 1; step < (i & (~i + 1)); step <<= 1) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        count += live_[i - step - 1];
    }
    live_.push_back(count);
    return i - 1;
}

void QUV_caseLibrary::FreePlace(std::size_t place) {
    for (std::size_t i = place + 1; i <= live_.size(); i += i & (~i + 1)) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        --live_[i - 1];
    }
}

int QUV_caseLibrary::LiveBefore(std::size_t place) const {
    int count = 0;
    for (std::size_t i = place; i > 0; i -= i & (~i + 1)) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        count += live_[i - 1];
    }
    return count;
}

std::size_t QUV_caseLibrary::PlaceOf(int index) const {
    if (holes_ == 0) return head_ + static_cast<std::size_t>(index);
    // The place whose prefix count first reaches the stale places and the index + 1 cases up to it:
    // down the tree from its largest power of two, one step per level.
    std::size_t wanted = staleFront_ + static_cast<std::size_t>(index) + 1;
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 <= live_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        QUV_countWork(QUV_WORK_CASE_STEP);
        if (at + step <= live_.size() && static_cast<std::size_t>(live_[at + step - 1]) < wanted) {
            at += step;
            wanted -= static_cast<std::size_t>(live_[at - 1]);
        }
    }
    return at;
}

QUV_case* QUV_caseLibrary::AddCase(const std::string& name) {
    auto c = std::make_unique<QUV_case>(net_);
    if (c->SetName(name) != 0) return nullptr;
    c->place_ = AddPlace();
    byName_[name] = c.get();
    slots_.push_back(std::move(c));
    ++count_;
    return slots_.back().get();
}

void QUV_caseLibrary::Renamed(QUV_case& c, const std::string& old) {
    // A case being added is not in the list yet: AddCase enters it.
    const auto found = old.empty() ? byName_.end() : byName_.find(old);
    if (found == byName_.end() || found->second != &c) return;
    byName_.erase(found);
    byName_[c.GetName()] = &c;
}

QUV_case* QUV_caseLibrary::GetCase(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return slots_[PlaceOf(index)].get();
}

QUV_case* QUV_caseLibrary::GetCase(const std::string& name) const {
    QUV_countWork(QUV_WORK_CASE_STEP);
    const auto found = byName_.find(name);
    return found != byName_.end() ? found->second : nullptr;
}

int QUV_caseLibrary::FindCase(const std::string& name) const {
    const QUV_case* c = GetCase(name);
    if (c == nullptr) return -1;
    // Without holes the cases fill the places from head_ on.
    if (holes_ == 0) return static_cast<int>(c->place_ - head_);
    return LiveBefore(c->place_) - static_cast<int>(staleFront_);
}

int QUV_caseLibrary::DeleteCase(int index) {
    if (index < 0 || index >= count_) {
        return net_->GetLogger().LogFormat(kBadIndex, "Case index %d is out of range 0..%d", index,
                                           GetCaseCount() - 1);
    }
    const std::size_t place = PlaceOf(index);
    byName_.erase(slots_[place]->GetName());
    slots_[place].reset();
    if (--count_ == 0) {
        Reset();
        return 0;
    }
    if (place == head_) {
        // The first case: the front moves on past it and past the holes behind it, each passed once.
        ++staleFront_;
        for (++head_; !slots_[head_]; ++head_) {
            QUV_countWork(QUV_WORK_CASE_STEP);
            --holes_;
        }
    } else if (place + 1 == slots_.size()) {
        // The last case: its place and the holes before it are given up, the tree's last entries with
        // them (no entry counts a place after its own).
        do {
            QUV_countWork(QUV_WORK_CASE_STEP);
            slots_.pop_back();
            live_.pop_back();
        } while (!slots_.back() && (--holes_, true));
    } else {
        FreePlace(place);
        ++holes_;
    }
    // The places of deleted cases given up once they outnumber the cases: each deletion pays for one
    // renumbering step.
    if (slots_.size() > 2 * static_cast<std::size_t>(count_) + 64) Renumber();
    return 0;
}

void QUV_caseLibrary::Clear() {
    Reset();
    slots_.shrink_to_fit();
    byName_ = {};
    live_ = {};
}

// ---- network forwarders ----

QUV_case* QUV_network::AddCase(const std::string& name) { return cases_->AddCase(name); }
QUV_case* QUV_network::GetCase(int index) const { return cases_->GetCase(index); }
QUV_case* QUV_network::GetCase(const std::string& name) const { return cases_->GetCase(name); }
int QUV_network::FindCase(const std::string& name) const { return cases_->FindCase(name); }
int QUV_network::DeleteCase(int index) { return cases_->DeleteCase(index); }
void QUV_network::DeleteAllCases() { cases_->DeleteAllCases(); }
int QUV_network::GetCaseCount() const { return cases_->GetCaseCount(); }
void QUV_network::SetCaseSync(int flag) { cases_->SetSyncEnabled(flag); }
int QUV_network::IsCaseSyncEnabled() const { return cases_->IsSyncEnabled(); }
