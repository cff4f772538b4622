#include "core/case_library.h"

#include <algorithm>

#include "core/network.h"
#include "core/node.h"
#include "core/outcome_edits.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

constexpr int kBadIndex = -2;
constexpr int kNoSliceZero = -3;
constexpr int kNoRecord = -4;
constexpr int kEmptyName = -30;
constexpr int kDuplicate = -32;
constexpr int kWrongKind = -51;

void Fill(QUV_caseEvidenceEntry& entry, int state) { entry.state = state; }
void Fill(QUV_caseEvidenceEntry& entry, double value) { entry.value = value; }
void Fill(QUV_caseEvidenceEntry& entry, const std::vector<double>& likelihoods) { entry.virtualEvidence = likelihoods; }

void Read(const QUV_caseEvidenceEntry& entry, int& state) { state = entry.state; }
void Read(const QUV_caseEvidenceEntry& entry, double& value) { value = entry.value; }
void Read(const QUV_caseEvidenceEntry& entry, std::vector<double>& likelihoods) { likelihoods = entry.virtualEvidence; }

int StateOf(int state) { return state; }
int StateOf(double) { return 0; }
int StateOf(const std::vector<double>&) { return 0; }
std::size_t CountOf(int) { return 0; }
std::size_t CountOf(double) { return 0; }
std::size_t CountOf(const std::vector<double>& v) { return v.size(); }

}  // namespace

// ---- node records ----

QUV_caseEvidenceEntry& QUV_caseNodeEvidence::GetSliceEntry(int slice) {
    auto it = std::find_if(entries.begin(), entries.end(), [slice](const auto& e) { return e.slice >= slice; });
    if (it != entries.end() && it->slice == slice) return *it;
    QUV_caseEvidenceEntry fresh;
    fresh.slice = slice;
    return *entries.insert(it, std::move(fresh));
}

const QUV_caseEvidenceEntry* QUV_caseNodeEvidence::FindSliceEntry(int slice) const {
    for (const auto& e : entries) {
        if (e.slice == slice) return &e;
    }
    return nullptr;
}

void QUV_caseNodeEvidence::ReplaceEntries(const QUV_temporalDiscreteList& states,
                                          const QUV_temporalContinuousList& values,
                                          const QUV_temporalVirtualList& likelihoods) {
    entries.clear();
    for (const auto& [slice, state] : states) {
        auto& e = GetSliceEntry(slice);
        e.kind = QUV_CASE_STATE;
        e.state = state;
    }
    for (const auto& [slice, value] : values) {
        auto& e = GetSliceEntry(slice);
        e.kind = QUV_CASE_VALUE;
        e.value = value;
    }
    for (const auto& [slice, v] : likelihoods) {
        auto& e = GetSliceEntry(slice);
        e.kind = QUV_CASE_VIRTUAL;
        e.virtualEvidence = v;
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
      evidence_(other.evidence_) {}

int QUV_case::SetName(const std::string& name) {
    if (name.empty()) return kEmptyName;
    const QUV_case* holder = net_->GetCase(name);
    if (holder != nullptr && holder != this) return kDuplicate;
    name_ = name;
    return 0;
}

int QUV_case::AddTarget(int node) {
    if (!net_->IsValidHandle(node)) return kBadIndex;
    if (!IsTarget(node)) targets_.push_back(node);
    return 0;
}

bool QUV_case::IsTarget(int node) const {
    return std::find(targets_.begin(), targets_.end(), node) != targets_.end();
}

int QUV_case::FindEvidence(int node) const {
    for (std::size_t i = 0; i < evidence_.size(); ++i) {
        if (evidence_[i].node == node) return static_cast<int>(i);
    }
    return kNoRecord;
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
    evidence_.push_back(QUV_caseNodeEvidence{node, {}});
    return evidence_.back();
}

int QUV_case::CheckKind(int node, int kind, int state, std::size_t likelihoodCount) const {
    const QUV_node* n = net_->GetNode(node);
    const QUV_nodeDef* def = n != nullptr ? n->GetDefinition() : nullptr;
    if (def == nullptr) return kBadIndex;
    const int outcomes = def->GetNumberOfOutcomes();
    switch (kind) {
        case QUV_CASE_STATE:
            return state >= 0 && state < outcomes ? 0 : kBadIndex;
        case QUV_CASE_VALUE: {
            if (def->GetType() == QUV_TYPE_EQUATION) return 0;
            const auto* disc = dynamic_cast<const QUV_discDef*>(def);
            return outcomes > 1 && disc != nullptr && disc->HasIntervals() ? 0 : kWrongKind;
        }
        default:
            return outcomes >= 2 && likelihoodCount == static_cast<std::size_t>(outcomes) ? 0 : kWrongKind;
    }
}

bool QUV_case::Fits(int node, const QUV_caseEvidenceEntry& entry) const {
    return CheckKind(node, entry.kind, entry.state, entry.virtualEvidence.size()) == 0;
}

template <typename Payload>
int QUV_case::Add(int node, int kind, const Payload& payload) {
    if (!net_->IsValidHandle(node)) return kBadIndex;
    if (FindEvidence(node) >= 0) return kDuplicate;
    if (const int code = CheckKind(node, kind, StateOf(payload), CountOf(payload)); code != 0) return code;
    QUV_caseEvidenceEntry entry;
    entry.kind = kind;
    Fill(entry, payload);
    evidence_.push_back(QUV_caseNodeEvidence{node, {std::move(entry)}});
    return 0;
}

template <typename Payload>
int QUV_case::Set(int node, int kind, const Payload& payload) {
    QUV_caseNodeEvidence* record = FindRecord(node);
    if (record == nullptr) return Add(node, kind, payload);
    if (const int code = CheckKind(node, kind, StateOf(payload), CountOf(payload)); code != 0) return code;
    QUV_caseEvidenceEntry& entry = record->GetSliceEntry(0);
    entry.kind = kind;
    Fill(entry, payload);
    return 0;
}

template <typename Payload>
int QUV_case::AddTemporal(int node, int slice, int kind, const Payload& payload) {
    if (!net_->IsValidHandle(node)) return kBadIndex;
    if (net_->GetTemporalType(node) != QUV_PLATE) return kWrongKind;
    if (slice < 0) return kBadIndex;
    if (const int code = CheckKind(node, kind, StateOf(payload), CountOf(payload)); code != 0) return code;
    QUV_caseEvidenceEntry& entry = FindOrAddRecord(node).GetSliceEntry(slice);
    entry.kind = kind;
    Fill(entry, payload);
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
    // The node value judges the lists (plate membership, empty lists, slices, states, lengths).
    const QUV_node* n = net_->GetNode(node);
    if (n == nullptr || n->GetValue() == nullptr) return kBadIndex;
    if (const int code = n->GetValue()->CheckTemporalEvidence(states, values, likelihoods); code != 0) return code;
    FindOrAddRecord(node).ReplaceEntries(states, values, likelihoods);
    return 0;
}

int QUV_case::DeleteEvidence(int index) {
    if (GetRecord(index) == nullptr) return kBadIndex;
    evidence_.erase(evidence_.begin() + index);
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

void QUV_case::ApplyToNetwork() {
    QUV_network::ChangeScope scope(*net_, true);
    net_->ClearAllEvidence();
    net_->ClearAllTargets();
    for (int target : targets_) net_->SetTarget(target, true);
    for (const auto& record : evidence_) {
        const QUV_node* node = net_->GetNode(record.node);
        QUV_nodeVal* value = node != nullptr ? node->GetValue() : nullptr;
        if (value == nullptr) continue;
        if (node->GetTemporalType() == QUV_PLATE) {
            QUV_temporalDiscreteList states;
            QUV_temporalContinuousList values;
            QUV_temporalVirtualList likelihoods;
            for (const auto& e : record.entries) {
                if (e.kind == QUV_CASE_STATE) states.emplace_back(e.slice, e.state);
                if (e.kind == QUV_CASE_VALUE) values.emplace_back(e.slice, e.value);
                if (e.kind == QUV_CASE_VIRTUAL) likelihoods.emplace_back(e.slice, e.virtualEvidence);
            }
            value->ReplaceTemporalEvidence(states, values, likelihoods);
            continue;
        }
        // A record without a slice-0 entry (left behind by a node that left the plate while
        // synchronisation was off) has nothing ordinary to apply.
        const QUV_caseEvidenceEntry* entry = record.FindSliceEntry(0);
        if (entry == nullptr) continue;
        switch (entry->kind) {
            case QUV_CASE_STATE:
                value->SetEvidence(entry->state);
                break;
            case QUV_CASE_VALUE:
                value->SetContEvidence(entry->value);
                break;
            case QUV_CASE_VIRTUAL:
                value->SetVirtualEvidence(entry->virtualEvidence);
                break;
            default:
                break;
        }
    }
}

void QUV_case::ReadFromNetwork() {
    evidence_.clear();
    evidence_.reserve(net_->GetNumberOfNodes() / 2);
    targets_.clear();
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
            if (!states.empty() || !values.empty() || !likelihoods.empty()) {
                SetTemporalEvidence(h, states, values, likelihoods);
            }
            continue;
        }
        if (value->IsFlagSet(QUV_VALUE_VIRTUAL)) {
            std::vector<double> likelihoods;
            if (value->GetVirtualEvidence(likelihoods) == 0) AddEvidence(h, likelihoods);
        } else if (value->HasEvidence()) {
            double v = 0.0;
            if (def->GetNumberOfOutcomes() < 2 || value->GetContEvidence(v) == 0) {
                if (value->GetContEvidence(v) == 0) AddEvidence(h, v);
            } else {
                AddEvidence(h, value->GetEvidence());
            }
        }
    }
}

// ---- synchronisation of one case ----

void QUV_case::OnNodeDeleted(int node) {
    if (const int i = FindEvidence(node); i >= 0) evidence_.erase(evidence_.begin() + i);
    // Targets may repeat (SetTargets stores lists as given), so every occurrence goes.
    targets_.erase(std::remove(targets_.begin(), targets_.end(), node), targets_.end());
}

void QUV_case::OnNodeTypeChanged(int node, int oldTypeCode) {
    const int i = FindEvidence(node);
    if (i < 0) return;
    const QUV_node* n = net_->GetNode(node);
    const QUV_nodeDef* def = n != nullptr ? n->GetDefinition() : nullptr;
    if (def == nullptr) return;
    auto& entries = evidence_[i].entries;
    if (def->GetType() == QUV_TYPE_EQUATION) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto& e) { return e.kind != QUV_CASE_VALUE; }),
                      entries.end());
        if (entries.empty()) evidence_.erase(evidence_.begin() + i);
        return;
    }
    const auto* disc = dynamic_cast<const QUV_discDef*>(def);
    const bool keeps = oldTypeCode == QUV_TYPE_EQUATION && def->GetNumberOfOutcomes() >= 2 && disc != nullptr &&
                       disc->HasIntervals();
    if (!keeps) evidence_.erase(evidence_.begin() + i);
}

void QUV_case::OnTemporalTypeChanged(int node, int oldTemporalType) {
    if (oldTemporalType != QUV_PLATE) return;
    const int i = FindEvidence(node);
    if (i < 0) return;
    auto& entries = evidence_[i].entries;
    if (!entries.empty() && entries.front().slice == 0) {
        entries.resize(1);
    } else {
        evidence_.erase(evidence_.begin() + i);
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
        evidence_.erase(evidence_.begin() + i);
        return;
    }
    for (auto& e : entries) {
        if (e.kind == QUV_CASE_VIRTUAL) {
            QUV_likelihoodsAfterDeletion(e.virtualEvidence, position);
        } else if (e.kind == QUV_CASE_STATE) {
            e.state = QUV_outcomeAfterDeletion(e.state, position);
        }
    }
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
    cases_.reserve(other.cases_.size());
    for (const auto& c : other.cases_) cases_.push_back(std::make_unique<QUV_case>(net, *c));
}

QUV_case* QUV_caseLibrary::AddCase(const std::string& name) {
    auto c = std::make_unique<QUV_case>(net_);
    if (c->SetName(name) != 0) return nullptr;
    cases_.push_back(std::move(c));
    return cases_.back().get();
}

QUV_case* QUV_caseLibrary::GetCase(int index) const {
    if (index < 0 || index >= static_cast<int>(cases_.size())) return nullptr;
    return cases_[index].get();
}

QUV_case* QUV_caseLibrary::GetCase(const std::string& name) const {
    const int i = FindCase(name);
    return i >= 0 ? cases_[i].get() : nullptr;
}

int QUV_caseLibrary::FindCase(const std::string& name) const {
    for (std::size_t i = 0; i < cases_.size(); ++i) {
        if (cases_[i]->GetName() == name) return static_cast<int>(i);
    }
    return -1;
}

int QUV_caseLibrary::DeleteCase(int index) {
    if (GetCase(index) == nullptr) return kBadIndex;
    cases_.erase(cases_.begin() + index);
    return 0;
}

void QUV_caseLibrary::Clear() {
    cases_.clear();
    cases_.shrink_to_fit();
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
