#pragma once

// The network's library of cases: named, stored evidence scenarios with a description, a category,
// two time stamps, target nodes and per-node evidence (an outcome, a continuous value or likelihoods;
// one entry per time slice for plate nodes). Cases are kept in the order added and addressed by index
// or by name. While synchronisation is on (syncEnabled exactly 1), the network's change hooks keep
// the stored evidence in step with node deletions, kind changes, temporal-type changes, outcome edits,
// changes of intervals and of the slice count.
//
// The setters say why they refuse, in the network's log; the reads and lookups log nothing. A case
// stores only what the network would take as it stands: status codes -2 invalid handle, index or state,
// a slice that is negative or past the network's slices, or a value in no interval of the node; -3 no
// slice-0 entry to read, no temporal evidence at all, or likelihoods all 0; -4 no record for the node,
// a likelihood outside [0, 1] or a value that is no finite number; -30 empty case name; -32 duplicate
// case name or a node that already has a record; -51 evidence kind unsuitable for the node (outcome
// evidence for a node without outcomes among them), wrong likelihood count, temporal evidence for a
// node outside the plate, a control a node cannot take, or a read of another kind. A refused call
// leaves the case unchanged.
//
// A change of a node's kind keeps every entry the new kind can take; a change of the slice count keeps
// the entries of the slices left; an outcome deleted or intervals changed keep what still fits. Each
// entry that goes is said in the network's log, with its reason.
//
// A state entry may be a controlled value rather than an observation: the node's outcome set from
// outside, its incoming arcs cut. Reading the network's state keeps a control a control, and applying
// the case sets it as one.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "definitions/node_val.h"

class QUV_network;
class QUV_intArray;

inline constexpr int QUV_CASE_STATE = 0;
inline constexpr int QUV_CASE_VALUE = 1;
inline constexpr int QUV_CASE_VIRTUAL = 2;

// One entry of one node in one slice; only the field of its kind is meaningful (kind -1: not filled).
struct QUV_caseEvidenceEntry {
    int kind = -1;
    int state = -1;
    double value = 0.0;
    std::vector<double> virtualEvidence;
    int slice = 0;
    // A state entry (slice 0) that is a controlled value, not an observation.
    bool controlled = false;
};

// The evidence of one node: entries in ascending slice order, one per slice, never empty once filled.
struct QUV_caseNodeEvidence {
    int node = -1;
    std::vector<QUV_caseEvidenceEntry> entries;

    // The entry of the slice, inserted fresh in slice order when absent.
    QUV_caseEvidenceEntry& GetSliceEntry(int slice);
    const QUV_caseEvidenceEntry* FindSliceEntry(int slice) const;
    // All entries replaced: states, then values, then likelihoods, each through GetSliceEntry, so a
    // slice named twice keeps the kind of the later list.
    void ReplaceEntries(const QUV_temporalDiscreteList& states, const QUV_temporalContinuousList& values,
                        const QUV_temporalVirtualList& likelihoods);
};

class QUV_case {
public:
    explicit QUV_case(QUV_network* net) : net_(net) {}
    QUV_case(QUV_network* net, const QUV_case& other);
    QUV_case(const QUV_case&) = delete;
    QUV_case& operator=(const QUV_case&) = delete;

    // -30 for an empty name, -32 when another case of the network has it; else 0.
    int SetName(const std::string& name);
    const std::string& GetName() const { return name_; }
    const std::string& GetDescription() const { return description_; }
    void SetDescription(const std::string& text) { description_ = text; }
    const std::string& GetCategory() const { return category_; }
    void SetCategory(const std::string& text) { category_ = text; }
    std::int64_t GetCreated() const { return created_; }
    void SetCreated(std::int64_t stamp) { created_ = stamp; }
    std::int64_t GetLastModified() const { return lastModified_; }
    void SetLastModified(std::int64_t stamp) { lastModified_ = stamp; }

    // Targets are stored as given, duplicates kept; -2 (logged, nothing changed) for a handle that
    // names no node.
    const std::vector<int>& GetTargets() const { return targets_; }
    int SetTargets(const std::vector<int>& targets);
    int GetTargetCount() const { return static_cast<int>(targets_.size()); }
    int GetTarget(int i) const { return targets_[i]; }
    // -2 for a node that is not live; 0 (unchanged) when it is a target already; else appends, 0.
    int AddTarget(int node);
    bool IsTarget(int node) const;

    int GetEvidenceCount() const { return static_cast<int>(evidence_.size()); }
    // The record index of the node; -4 when it has none.
    int FindEvidence(int node) const;
    // The node of the record; -2 for an index out of range.
    int GetEvidenceNode(int index) const;
    const QUV_caseNodeEvidence* GetRecord(int index) const;

    // A new record with one slice-0 entry: -2 bad node or state, -32 the node has a record, -51 a kind
    // the node cannot take.
    int AddEvidence(int node, int state);
    int AddEvidence(int node, double value);
    int AddEvidence(int node, const std::vector<double>& likelihoods);
    // Overwrites the slice-0 entry of the node's record (kind check only), else AddEvidence.
    int SetEvidence(int node, int state);
    int SetEvidence(int node, double value);
    int SetEvidence(int node, const std::vector<double>& likelihoods);
    // One slice of a plate node: -2 bad node, negative slice or bad state; -51 a node outside the
    // plate or an unsuitable kind.
    int AddTemporalEvidence(int node, int slice, int state);
    int AddTemporalEvidence(int node, int slice, double value);
    int AddTemporalEvidence(int node, int slice, const std::vector<double>& likelihoods);
    // Replaces every entry of a plate node after the node value's check of the lists.
    int SetTemporalEvidence(int node, const QUV_temporalDiscreteList& states,
                            const QUV_temporalContinuousList& values, const QUV_temporalVirtualList& likelihoods);
    // Makes the node's state entry of slice 0 a controlled value: -4 no such entry, -51 a node whose
    // value cannot be controlled (no discrete chance node) or an entry of another slice or kind.
    int MarkControlled(int node, int slice);
    // Whether the node's entry of the slice is a controlled value.
    bool IsControlled(int node, int slice) const;
    // 0; -2 for an index out of range. Later records move down one index.
    int DeleteEvidence(int index);

    // The slice-0 entry of the record in the asked form: -2 index out of range, -3 no slice-0 entry,
    // -51 an entry of another kind.
    int GetEvidence(int index, int& node, int& state) const;
    int GetEvidence(int index, int& node, double& value) const;
    int GetEvidence(int index, int& node, std::vector<double>& likelihoods) const;
    // Every entry of a plate node's record into the lists of its kind, in slice order: -2 index out
    // of range, -51 a node outside the plate.
    int GetTemporalEvidence(int index, int& node, QUV_temporalDiscreteList& states, QUV_temporalContinuousList& values,
                            QUV_temporalVirtualList& likelihoods) const;
    bool HasStateEvidence(int node, int slice) const;
    bool HasValueEvidence(int node, int slice) const;
    // Whether the entry is one the node could take now. With synchronisation off, an entry stays as
    // it was while its node changes (an outcome deleted, another kind, fewer slices), and may no
    // longer fit.
    bool Fits(int node, const QUV_caseEvidenceEntry& entry) const;

    // The network's evidence and targets become the case's, in one batch change (automatic updating
    // runs once at the end). Controls are set first, so that no observation below them refuses them.
    // Evidence the network refuses is skipped, and said: each entry not restored (and each target
    // handle that names no node) is logged with its reason, and the code of the first is returned (0
    // when everything was restored). The rest of the case is applied all the same.
    int ApplyToNetwork();
    // The case's targets and evidence become the network's; the texts and stamps stay.
    void ReadFromNetwork();

    // Synchronisation of this case; see QUV_caseLibrary.
    void OnNodeDeleted(int node);
    // The node holds its new definition; the entries it can no longer take go (the old kind does not
    // matter: what counts is what the node takes now).
    void OnNodeTypeChanged(int node, int oldTypeCode);
    void OnTemporalTypeChanged(int node, int oldTemporalType);
    // The network holds its new slice count: the entries of later slices go.
    void OnSliceCountChanged();
    // The node's intervals or point values changed: a value in no interval goes.
    void OnNumericValuesChanged(int node);
    void OnOutcomeInserted(int node, int position);
    void OnOutcomeDeleted(int node, int position);
    void OnOutcomesReordered(int node, const QUV_intArray& newOrder);

    // Why the node, as it stands, cannot take the entry: the code the network gives that refusal and
    // the reason; code 0 when it can. Nothing is logged.
    struct Refusal {
        int code = 0;
        std::string reason;
    };
    Refusal Judge(int node, const QUV_caseEvidenceEntry& entry) const;

private:
    // "the outcome 'x' of node 'A' in slice 3" and the like: an entry as the log names it.
    std::string DescribeEntry(int node, const QUV_caseEvidenceEntry& entry) const;
    // Removes every entry the node can no longer take, each said in the log with its reason; the
    // record goes when none is left.
    void DropUnfitEntries(int node);
    QUV_caseNodeEvidence* FindRecord(int node);
    QUV_caseNodeEvidence& FindOrAddRecord(int node);
    // Judges the entry for storing: logs the refusal and returns its code, or 0.
    int RefuseUnfit(int node, const QUV_caseEvidenceEntry& entry) const;
    // Logs the text, prefixed by the case's name, into the network's log; returns the code.
    int Refuse(int code, const std::string& text) const;
    // A record appended, or removed with the later records moving down one index; the index of the
    // records by node follows.
    QUV_caseNodeEvidence& AppendRecord(QUV_caseNodeEvidence record);
    void EraseRecord(int index);
    // No record, no target.
    void ClearRecordsAndTargets();
    // Counts the targets listed, for the case to find them through the count from now on.
    void IndexTargets();
    // Whether the node's value can hold a controlled value (a discrete chance node).
    bool CanBeControlled(int node) const;
    // Sets one entry on the node's value; the status of the value's setter.
    int ApplyEntry(int node, const QUV_caseEvidenceEntry& entry, bool plate);
    template <typename Payload>
    int Add(int node, int kind, const Payload& payload);
    template <typename Payload>
    int Set(int node, int kind, const Payload& payload);
    template <typename Payload>
    int AddTemporal(int node, int slice, int kind, const Payload& payload);
    template <typename Payload>
    int Get(int index, int& node, int kind, Payload& out) const;

    // The library moves its cases to another network.
    friend class QUV_caseLibrary;

    QUV_network* net_;
    std::string name_;
    std::string description_;
    std::string category_;
    std::int64_t created_ = 0;
    std::int64_t lastModified_ = 0;
    std::vector<int> targets_;
    std::vector<QUV_caseNodeEvidence> evidence_;
    // Once the case holds more than a few records (targets), the index of each node's record and the
    // targets, so that finding one, and so adding or removing one, takes a probe rather than a scan:
    // a case filled with the evidence of many nodes costs what its records cost. None below that; the
    // index of records also goes when a record other than the last is removed, and is made again as
    // records are added.
    std::unique_ptr<std::unordered_map<int, int>> recordOf_;
    std::unique_ptr<std::unordered_map<int, int>> targetCount_;  // how often each target is listed
    // The library's place for the case: places rise in the order cases were added, so that the case's
    // index is the number of cases in the places before it (QUV_caseLibrary::FindCase).
    std::size_t place_ = 0;
    // The library's change count when every entry was last found to fit its node (0: not known). Every
    // entry stored since was judged as it was stored, so the case still fits while the count is the same.
    std::uint64_t fitAt_ = 0;
};

class QUV_caseLibrary {
public:
    explicit QUV_caseLibrary(QUV_network* net) : net_(net) {}
    // A deep copy of every case, bound to net, with the same synchronisation flag.
    QUV_caseLibrary(QUV_network* net, const QUV_caseLibrary& other);
    QUV_caseLibrary(const QUV_caseLibrary&) = delete;
    QUV_caseLibrary& operator=(const QUV_caseLibrary&) = delete;

    // The new case with empty texts and zero stamps, or null when the name is empty or taken.
    QUV_case* AddCase(const std::string& name);
    // Constant time while no case was deleted between others since the places were last renumbered;
    // steps of the logarithm of the count otherwise.
    QUV_case* GetCase(int index) const;
    QUV_case* GetCase(const std::string& name) const;
    // The index of the case with exactly that name (names are unique); -1 when none. Constant time, or
    // steps of the logarithm of the count as GetCase.
    int FindCase(const std::string& name) const;
    // 0; -2 for an index out of range. Later cases move down one index. Deleting the first or the last
    // case takes constant time (amortised), any other steps of the logarithm of the count: no case
    // moves.
    int DeleteCase(int index);
    void DeleteAllCases() { Reset(); }
    // Deletes every case and releases the list's storage.
    void Clear();
    int GetCaseCount() const { return count_; }
    // Stored as given; only 1 enables the hooks.
    void SetSyncEnabled(int flag) { syncEnabled_ = flag; }
    int IsSyncEnabled() const { return syncEnabled_; }
    // The library and its cases now belong to net (a network that took over another's whole model).
    void RebindNetwork(QUV_network* net) {
        net_ = net;
        ForEachCase([net](QUV_case& c) { c.net_ = net; });
        NoteNetworkChanged();
    }

    // The network's change hooks reach the cases through this: hook(case) on every case in index
    // order, only while synchronisation is on. Each change is noted, synchronised or not.
    template <typename Hook>
    void Synchronise(Hook&& hook) {
        NoteNetworkChanged();
        if (syncEnabled_ != 1) return;
        ForEachCase(hook);
    }

    // A change of the network that may make a stored entry one its node can no longer take (a node
    // deleted or of another kind, its outcomes, intervals or temporal type, the slice count, any
    // definition). An entry is judged when it is stored; applying a case judges its entries again only
    // after such a change, not at every application.
    void NoteNetworkChanged() { ++changes_; }
    std::uint64_t GetChangeCount() const { return changes_; }

private:
    // A case of the library took a new name (its old one, empty for a case not yet added).
    void Renamed(QUV_case& c, const std::string& old);
    friend class QUV_case;

    // Every case in index order; the empty places passed over are fewer than the cases (and 64).
    template <typename Hook>
    void ForEachCase(Hook&& hook) {
        for (std::size_t p = head_; p < slots_.size(); ++p) {
            if (slots_[p]) hook(*slots_[p]);
        }
    }
    // No case, no place.
    void Reset();
    // Gives every case the places 0 to count - 1, in index order, all of them live.
    void Renumber();
    // A new place at the end, live.
    std::size_t AddPlace();
    // The place no longer holds a case.
    void FreePlace(std::size_t place);
    // The number of places before the place that the tree counts live.
    int LiveBefore(std::size_t place) const;
    // The place of the case of the index (0 <= index < count).
    std::size_t PlaceOf(int index) const;

    QUV_network* net_;
    // The cases by place: places rise in the order cases were added and a deleted case leaves its place
    // empty, so that no case moves when another goes. Places below head_ are all empty; so are holes_
    // places at or above it, left by cases deleted between others.
    std::vector<std::unique_ptr<QUV_case>> slots_;
    std::size_t head_ = 0;
    std::size_t holes_ = 0;
    int count_ = 0;
    // Each case by its name, so that adding, renaming and finding by name take constant time, not a
    // scan of every name.
    std::unordered_map<std::string, QUV_case*> byName_;
    // Which places hold a case, as a tree of prefix counts (entry i, from 1, counts the places from
    // i - lowbit(i) to i - 1), needed only while there are holes: a case's index is then found from its
    // place, and a place from an index, in steps of the logarithm of the count. A case deleted at the
    // front only moves head_ on and is not noted in the tree, which therefore counts staleFront_ places
    // below head_ as live; one deleted at the end gives up its place and the tree's last entry. Places
    // of deleted cases are given up once they outnumber the cases.
    std::vector<int> live_;
    std::size_t staleFront_ = 0;
    std::uint64_t changes_ = 1;  // network changes noted so far
    int syncEnabled_ = 1;
};
