#include "core/case_library.h"

#include <algorithm>
#include <cstdio>

#include "core/network.h"
#include "core/node.h"
#include "core/outcome_edits.h"
#include "definitions/belief_vector.h"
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
    if (name.empty()) return net_->GetLogger().Log(kEmptyName, "A case name must not be empty");
    const QUV_case* holder = net_->GetCase(name);
    if (holder != nullptr && holder != this) {
        const std::string text = "Case name '" + name + "' is taken by another case";
        return net_->GetLogger().Log(kDuplicate, text.c_str());
    }
    name_ = name;
    return 0;
}

int QUV_case::Refuse(int code, const std::string& text) const {
    const std::string message = "Case '" + name_ + "': " + text;
    return net_->GetLogger().Log(code, message.c_str());
}

int QUV_case::RefuseEntry(int code, int node, int kind, int state, std::size_t likelihoodCount) const {
    const QUV_node* n = net_->GetNode(node);
    if (n == nullptr) return Refuse(code, "handle " + std::to_string(node) + " names no node");
    const std::string id = std::string("node '") + (n->GetId() ? n->GetId() : "") + "'";
    const int outcomes = n->GetDefinition()->GetNumberOfOutcomes();
    if (code == kDuplicate) return Refuse(code, id + " has evidence in the case already");
    switch (kind) {
        case QUV_CASE_STATE:
            return Refuse(code, "outcome index " + std::to_string(state) + " of " + id +
                                    " is out of range 0.." + std::to_string(outcomes - 1));
        case QUV_CASE_VALUE:
            return Refuse(code,
                          id + " takes a continuous value only when it is an EQUATION node or its outcomes "
                               "have intervals");
        default:
            if (outcomes < 2) return Refuse(code, id + " has no outcomes to take likelihoods for");
            return Refuse(code,
                          id + " has " + std::to_string(outcomes) + " outcomes, but " +
                              std::to_string(likelihoodCount) +
                              (likelihoodCount == 1 ? " likelihood was given" : " likelihoods were given"));
    }
}

bool QUV_case::CanBeControlled(int node) const {
    const QUV_node* n = net_->GetNode(node);
    return n != nullptr && dynamic_cast<const QUV_beliefVector*>(n->GetValue()) != nullptr;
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
    if (entry.controlled && (entry.slice != 0 || !CanBeControlled(node))) return false;
    return CheckKind(node, entry.kind, entry.state, entry.virtualEvidence.size()) == 0;
}

template <typename Payload>
int QUV_case::Add(int node, int kind, const Payload& payload) {
    const int state = StateOf(payload);
    const std::size_t count = CountOf(payload);
    if (!net_->IsValidHandle(node)) return RefuseEntry(kBadIndex, node, kind, state, count);
    if (FindEvidence(node) >= 0) return RefuseEntry(kDuplicate, node, kind, state, count);
    if (const int code = CheckKind(node, kind, state, count); code != 0) {
        return RefuseEntry(code, node, kind, state, count);
    }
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
    if (const int code = CheckKind(node, kind, StateOf(payload), CountOf(payload)); code != 0) {
        return RefuseEntry(code, node, kind, StateOf(payload), CountOf(payload));
    }
    QUV_caseEvidenceEntry& entry = record->GetSliceEntry(0);
    entry.kind = kind;
    // What is set here is an observation.
    entry.controlled = false;
    Fill(entry, payload);
    return 0;
}

template <typename Payload>
int QUV_case::AddTemporal(int node, int slice, int kind, const Payload& payload) {
    if (!net_->IsValidHandle(node)) return RefuseEntry(kBadIndex, node, kind, 0, 0);
    auto id = [&] { return std::string("node '") + net_->GetNode(node)->GetId() + "'"; };
    if (net_->GetTemporalType(node) != QUV_PLATE) return Refuse(kWrongKind, id() + " is not in the temporal plate");
    if (slice < 0) return Refuse(kBadIndex, "slice " + std::to_string(slice) + " of " + id() + " is negative");
    if (const int code = CheckKind(node, kind, StateOf(payload), CountOf(payload)); code != 0) {
        return RefuseEntry(code, node, kind, StateOf(payload), CountOf(payload));
    }
    QUV_caseEvidenceEntry& entry = FindOrAddRecord(node).GetSliceEntry(slice);
    entry.kind = kind;
    entry.controlled = false;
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
    if (n == nullptr || n->GetValue() == nullptr) return RefuseEntry(kBadIndex, node, QUV_CASE_STATE, 0, 0);
    if (const int code = n->GetValue()->CheckTemporalEvidence(states, values, likelihoods); code != 0) {
        const std::string id = std::string("node '") + n->GetId() + "'";
        if (n->GetTemporalType() != QUV_PLATE) return Refuse(code, id + " is not in the temporal plate");
        if (states.empty() && values.empty() && likelihoods.empty()) {
            return Refuse(code, "no temporal evidence was given for " + id);
        }
        for (const auto& [slice, state] : states) {
            if (slice < 0) {
                return Refuse(code, "slice " + std::to_string(slice) + " of " + id + " is negative");
            }
            if (CheckKind(node, QUV_CASE_STATE, state, 0) != 0) {
                return RefuseEntry(code, node, QUV_CASE_STATE, state, 0);
            }
        }
        for (const auto& [slice, value] : values) {
            if (slice < 0) {
                return Refuse(code, "slice " + std::to_string(slice) + " of " + id + " is negative");
            }
            if (CheckKind(node, QUV_CASE_VALUE, 0, 0) != 0) {
                return RefuseEntry(code, node, QUV_CASE_VALUE, 0, 0);
            }
        }
        for (const auto& [slice, v] : likelihoods) {
            if (slice < 0) {
                return Refuse(code, "slice " + std::to_string(slice) + " of " + id + " is negative");
            }
            if (CheckKind(node, QUV_CASE_VIRTUAL, 0, v.size()) != 0) {
                return RefuseEntry(code, node, QUV_CASE_VIRTUAL, 0, v.size());
            }
        }
        return Refuse(code, id + " cannot take this temporal evidence");
    }
    FindOrAddRecord(node).ReplaceEntries(states, values, likelihoods);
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
    QUV_network::ChangeScope scope(*net_, true);
    net_->ClearAllEvidence();
    net_->ClearAllTargets();
    for (int target : targets_) net_->SetTarget(target, true);
    // Controls first: an observation below a node refuses its control, while a control refuses
    // nothing below it. Each entry is set on its own, so that an entry the node refuses is known
    // (a plate node's entries, one per slice, as replacing its temporal evidence would set them).
    int first = 0;
    for (bool controls : {true, false}) {
        for (const auto& record : evidence_) {
            const QUV_node* node = net_->GetNode(record.node);
            if (node == nullptr || node->GetValue() == nullptr) continue;
            const bool plate = node->GetTemporalType() == QUV_PLATE;
            for (const QUV_caseEvidenceEntry& entry : record.entries) {
                // A record without a slice-0 entry (left behind by a node that left the plate while
                // synchronisation was off) has nothing ordinary to apply.
                if (entry.controlled != controls || (!plate && entry.slice != 0)) continue;
                const int status = ApplyEntry(record.node, entry, plate);
                if (status == 0) continue;
                if (first == 0) first = status;
                std::string what;
                switch (entry.kind) {
                    case QUV_CASE_STATE:
                        what = std::string(entry.controlled ? "the controlled value " : "the outcome ") +
                               OutcomeText(*node, entry.state);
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
                if (plate) what += " in slice " + std::to_string(entry.slice);
                // Likelihoods are refused without a message of the value's own, and so is an outcome
                // that the evidence applied before it forces otherwise.
                const auto* beliefs = dynamic_cast<const QUV_beliefVector*>(node->GetValue());
                std::string why = entry.kind == QUV_CASE_VIRTUAL && beliefs != nullptr
                                      ? beliefs->DescribeLikelihoodRefusal(entry.virtualEvidence)
                                      : std::string();
                if (why.empty() && status == kContradiction && !plate && node->GetValue()->HasEvidence()) {
                    why = "the evidence applied before it forces the outcome " +
                          OutcomeText(*node, node->GetValue()->GetEvidence()) + " on the node";
                }
                if (!why.empty()) why = ": " + why;
                Refuse(status, what + " of node '" + node->GetId() + "' could not be restored (code " +
                                   std::to_string(status) + ")" + why + "; the rest of the case is applied");
            }
        }
    }
    return first;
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
    // Likelihoods left without a positive entry are no evidence, as on the node itself.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const auto& e) {
                                     return e.kind == QUV_CASE_VIRTUAL && QUV_likelihoodsAllZero(e.virtualEvidence);
                                 }),
                  entries.end());
    if (entries.empty()) evidence_.erase(evidence_.begin() + i);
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
    if (GetCase(index) == nullptr) {
        return net_->GetLogger().LogFormat(kBadIndex, "Case index %d is out of range 0..%d", index,
                                           GetCaseCount() - 1);
    }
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
