#pragma once

// Root of the node value family. A value holds a node's evidence and the result that inference writes
// for it (beliefs, expected utilities, policy values, samples). The node's definition creates it.
//
// Flags: 1 evidence, 2 valid, 4 propagated evidence, 8 controlled value, 16 virtual evidence. A value
// holds evidence when flag 1 or flag 4 is set. The defaults of the evidence operations answer -51
// (not supported by this kind of value) and change nothing.

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/array.h"

class QUV_doubleMatrix;
class QUV_network;
class QUV_nodeDef;
struct QUV_evidenceRecord;

inline constexpr int QUV_VALUE_EVIDENCE = 1;
inline constexpr int QUV_VALUE_VALID = 2;
inline constexpr int QUV_VALUE_PROPAGATED = 4;
inline constexpr int QUV_VALUE_CONTROLLED = 8;
inline constexpr int QUV_VALUE_VIRTUAL = 16;

// Value class codes.
inline constexpr int QUV_VALUE_BELIEF_VECTOR = 3;
inline constexpr int QUV_VALUE_EXPECTED_UTILITY = 4;
inline constexpr int QUV_VALUE_POLICY_VALUES = 6;
inline constexpr int QUV_VALUE_MAU_EXPECTED_UTILITY = 7;
inline constexpr int QUV_VALUE_EQUATION_SAMPLES = 8;

// What a value holds besides its flags (its evidence, likelihoods and result), kept while a change of
// evidence that may be refused halfway runs (QUV_network::EvidenceUndo), so that the refusal can put
// it back. Each value kind keeps what its own evidence operations change.
struct QUV_valueContents {
    virtual ~QUV_valueContents() = default;
};

// Temporal evidence lists, one entry per slice: (slice, outcome), (slice, value), (slice, likelihoods).
using QUV_temporalDiscreteList = std::vector<std::pair<int, int>>;
using QUV_temporalContinuousList = std::vector<std::pair<int, double>>;
using QUV_temporalVirtualList = std::vector<std::pair<int, std::vector<double>>>;

class QUV_nodeVal {
public:
    QUV_nodeVal(QUV_network* network, int handle) : network_(network), handle_(handle) {}
    explicit QUV_nodeVal(const QUV_evidenceRecord& record);
    virtual ~QUV_nodeVal();

    QUV_nodeVal(const QUV_nodeVal&) = delete;
    QUV_nodeVal& operator=(const QUV_nodeVal&) = delete;

    virtual std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const = 0;
    virtual int GetType() const = 0;
    // Appends an indexing parent and gives the values table a dimension for it, just before the
    // node's own dimension. -2 for a handle that is not a live node.
    virtual int AddIndexingParent(int handle);
    // Clears every flag and the indexing parents.
    virtual void Reset();
    virtual const QUV_doubleMatrix* GetMatrix() const = 0;
    virtual QUV_doubleMatrix* GetMatrixForEdit() = 0;
    virtual int GetEvidence() const;
    virtual int GetContEvidence(double& value) const;
    virtual const char* GetEvidenceId() const;
    virtual int SetContEvidence(double value);
    virtual int SetEvidence(int outcome);
    virtual int SetEvidenceById(const char* outcomeId);
    virtual int ClearEvidence();
    virtual int ClearPropagatedEvidence();
    virtual int SetPropagatedEvidence(int outcome);
    virtual int SetPropagatedContEvidence(double value);
    virtual int GetVirtualEvidence(std::vector<double>& likelihoods) const;
    virtual int GetVirtualEvidenceArray(QUV_doubleArray& likelihoods) const;
    virtual int SetVirtualEvidence(const std::vector<double>& likelihoods);
    virtual int SetVirtualEvidenceArray(const QUV_doubleArray& likelihoods);
    virtual int ClearVirtualEvidence();
    virtual int GetMean(double& mean) const;
    virtual int GetStdDev(double& stdDev) const;
    virtual int GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const;
    virtual int GetTemporalMeanStdDevVectors(std::vector<double>& means, std::vector<double>& stdDevs) const;
    virtual int CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete,
                                      const QUV_temporalContinuousList& continuous,
                                      const QUV_temporalVirtualList& virtualEvidence) const;
    // Saves this value's evidence into the record (left as it is when there is none).
    virtual void GetEvidenceRecord(QUV_evidenceRecord& out) const = 0;
    // A copy of what this value holds besides its flags, and its return: null, and nothing, for a kind
    // whose evidence operations change nothing but flags before they can be refused.
    virtual std::unique_ptr<QUV_valueContents> KeepContents() const { return nullptr; }
    virtual void PutBackContents(const QUV_valueContents& kept) {}

    // The node's own outcomes changed (its definition already shows the change): evidence follows its
    // outcome as a stored case does, and is dropped with a deleted outcome; likelihoods gain 0 for an
    // inserted outcome and lose a deleted one's. The results say whether any evidence was held, so
    // that the caller knows other values may have gone stale. The defaults hold nothing.
    virtual bool FollowOutcomeInserted(int position) { return false; }
    virtual bool FollowOutcomeDeleted(int position) { return false; }
    virtual bool FollowOutcomesReordered(const QUV_intArray& newOrder) { return false; }
    // After the outcomes were replaced wholesale: evidence and likelihoods that no longer fit the
    // outcome count are dropped. True when anything was dropped.
    virtual bool ConformToOutcomes() { return false; }
    // After the intervals or point values of the node changed: evidence entered as a number selects its
    // interval again, is dropped when no interval holds it, and stays as the outcome it selected when
    // the node has no intervals any more. True when the evidence changed.
    virtual bool FollowNumericValues() { return false; }

    QUV_network* GetNetwork() const { return network_; }
    int GetHandle() const { return handle_; }
    // The node's id as messages show it ("" when the handle names no node).
    const char* OwnId() const;
    int GetFlags() const { return flags_; }
    bool IsFlagSet(int flag) const { return (flags_ & flag) != 0; }
    // Setting an evidence flag tells the network that this value now holds evidence. Every change of
    // the flags keeps the network's count of values that the invalidation walks could still clear.
    void SetFlag(int flag);
    void ClearFlag(int flag);
    // The flags as a refused change found them (QUV_network::EvidenceUndo), with the network's counts
    // and notes kept as every change of the flags keeps them.
    void RestoreFlags(int flags);
    bool IsValid() const { return IsFlagSet(QUV_VALUE_VALID); }
    void SetValid(bool valid) { valid ? SetFlag(QUV_VALUE_VALID) : ClearFlag(QUV_VALUE_VALID); }
    bool HasEvidence() const { return IsFlagSet(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED); }
    // A controlled value is an intervention: the node's outcome is set from outside, its incoming arcs
    // count for nothing, and it is certain of that outcome whatever its table says.
    bool IsControlled() const { return IsFlagSet(QUV_VALUE_EVIDENCE) && IsFlagSet(QUV_VALUE_CONTROLLED); }
    const QUV_intArray& GetIndexingParents() const { return indexingParents_; }
    void ClearIndexingParents() { indexingParents_.Flush(); }
    // True for a node of temporal type plate.
    bool IsPlateNode() const;
    // -51 when the node is not a plate node; 0 when the value is valid; else -4.
    int TemporalValueStatus() const;

    // ---- Evidence per time slice of a plate node (node_val_temporal.cpp) ----
    // Slice 0 is this value's own evidence; later slices live in the network's temporal structure and
    // are checked as slice 0 would be (outcome range, likelihood count and range, intervals) before
    // anything is stored. -51 for a node outside the plate.
    bool HasTemporalEvidence() const;
    bool IsTemporalEvidence(int slice) const;
    bool IsTemporalContEvidence(int slice) const;
    bool IsTemporalVirtualEvidence(int slice) const;
    int GetTemporalEvidence(int slice) const;
    int GetTemporalContEvidence(int slice, double& value) const;
    int GetTemporalVirtualEvidence(int slice, std::vector<double>& likelihoods) const;
    int SetTemporalEvidence(int slice, int outcome);
    int SetTemporalContEvidence(int slice, double value);
    int SetTemporalVirtualEvidence(int slice, const std::vector<double>& likelihoods);
    // Whether a later slice of this node can hold an entry of that kind (1 outcome, 2 number, 3
    // likelihoods) and those values: what the setters above would store, the node's kind as it is now.
    bool CanHoldSliceEvidence(int kind, const std::vector<double>& values) const;
    // -4 for a later slice without evidence.
    int ClearTemporalEvidence(int slice);
    // Appends one entry per slice that holds evidence (continuous, else virtual, else state). 0.
    int GetAllTemporalEvidence(QUV_temporalDiscreteList& discrete, QUV_temporalContinuousList& continuous,
                               QUV_temporalVirtualList& virtualEvidence) const;
    // Checks the lists, drops every slice's evidence of the node and sets the lists' entries.
    int ReplaceTemporalEvidence(const QUV_temporalDiscreteList& discrete, const QUV_temporalContinuousList& continuous,
                                const QUV_temporalVirtualList& virtualEvidence);

    // The node's definition, found through the network by the handle; null when the handle is not a
    // live node.
    QUV_nodeDef* GetDefinition() const;
    // For a network that hands its whole model to another object: the value now belongs to that
    // network, which takes over the count of invalidatable values with the model.
    void RebindNetwork(QUV_network* network) { network_ = network; }
    // A valid result that a change elsewhere can make stale: a value without evidence, or a decision's
    // value, which the walks clear whatever it holds once they reach a utility.
    bool IsInvalidatable() const { return IsValid() && (!HasEvidence() || decisionValue_); }

protected:
    QUV_nodeVal(const QUV_nodeVal& other, QUV_network& network);

    // Tells the network that this value may hold evidence now.
    void NoteEvidence();
    // Called before the contents change (KeepContents): a change of evidence that may yet be refused
    // keeps them first.
    void NoteContentsChange();
    // A refusal with its reason: logs the printf-formatted text into the network's log (nothing
    // without a network) and returns the code.
    int Refuse(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Refuses temporal evidence of a node outside the plate (-51), saying so.
    int RefuseOutsidePlate() const;
    // The check of a later slice's evidence of a kind (as CanHoldSliceEvidence): 0, or the refusal,
    // logged with its reason when say is set.
    int CheckSliceEvidence(int kind, std::span<const double> values, bool say) const;
    // Refuses a continuous value that is no finite number (-4), saying so; 0 for any other value. A
    // NaN or an infinity would flow into the samples of every child and mark them valid.
    int RefuseNonFinite(double value) const;

    // After a successful slice-0 setter of a plate node: the value is not its result any more.
    int ClearValidOn(int status) {
        if (status == 0) ClearFlag(QUV_VALUE_VALID);
        return status;
    }

    // The decision kinds' values say so in their constructors.
    void MarkAsDecisionValue() { decisionValue_ = true; }

    QUV_network* network_;
    int handle_;
    QUV_intArray indexingParents_;

private:
    void ChangeFlags(int flags);

    // Changed only through ChangeFlags, which keeps the network's count of invalidatable values.
    int flags_ = 0;
    bool decisionValue_ = false;
};
