#pragma once

// Base of the values of discrete nodes: an evidence outcome and a values table whose last dimension
// runs over the node's outcomes (earlier dimensions, one per indexing parent, in the order added).
//
// Evidence codes: -2 outcome out of range, no evidence to clear or read, or a refusal of the network
// (an impossible outcome); -26 the value holds propagated evidence for another outcome, or the network
// found a conflict; -30 no outcome of that identifier; -51 continuous evidence read from evidence that
// was not set from a value. A refused setter leaves the network as it was before the call: the
// evidence, likelihoods, controls and forced outcomes of every node, and which values are valid, with
// what they hold (also where the evidence held before is one the network would now refuse).

#include <vector>

#include "core/double_matrix.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

class QUV_discVal : public QUV_nodeVal {
public:
    QUV_discVal(QUV_network* network, int handle) : QUV_nodeVal(network, handle) {}
    // Restores entered outcome evidence (kinds 1 and 2) from the record when the definition has that
    // outcome, the values table holding its indicator; the value is not valid (a belief vector is).
    explicit QUV_discVal(const QUV_evidenceRecord& record);

    void Reset() override;
    const QUV_doubleMatrix* GetMatrix() const override { return &values_; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &values_; }
    int GetEvidence() const override;
    int GetContEvidence(double& value) const override;
    const char* GetEvidenceId() const override;
    // Continuous evidence selects the outcome whose interval holds the value: -3 without intervals,
    // -2 for a value outside them.
    int SetContEvidence(double value) override;
    int SetEvidence(int outcome) override;
    int SetEvidenceById(const char* outcomeId) override;
    // Removes entered evidence (with its controlled value) or, when there is none, virtual evidence.
    // -2 when there is neither; propagated evidence is the network's to remove.
    int ClearEvidence() override;
    int ClearPropagatedEvidence() override;
    int SetPropagatedEvidence(int outcome) override;
    // Mean and standard deviation of the values over the outcomes' point values or intervals: -4 not
    // valid, -2 values not one distribution over the outcomes, -3 no numeric outcome values.
    int GetMean(double& mean) const override;
    int GetStdDev(double& stdDev) const override;
    int GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const override;
    int GetTemporalMeanStdDevVectors(std::vector<double>& means, std::vector<double>& stdDevs) const override;
    int CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete, const QUV_temporalContinuousList& continuous,
                              const QUV_temporalVirtualList& virtualEvidence) const override;
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;
    std::unique_ptr<QUV_valueContents> KeepContents() const override;
    void PutBackContents(const QUV_valueContents& kept) override;
    bool FollowOutcomeInserted(int position) override;
    bool FollowOutcomeDeleted(int position) override;
    bool FollowOutcomesReordered(const QUV_intArray& newOrder) override;
    bool ConformToOutcomes() override;
    bool FollowNumericValues() override;

protected:
    // Evidence on the outcome is dropped (entered or propagated), leaving the value not valid.
    void DropEvidence();
    // The values after the outcomes changed: the indicator of the evidence again, else not valid.
    void RefreshAfterOutcomeChange();

    QUV_discVal(const QUV_discVal& other, QUV_network& network);

    // What KeepContents keeps: the evidence, the values and their indexing parents, and the
    // likelihoods of a kind that holds them.
    struct KeptContents : QUV_valueContents {
        int outcome = -1;
        double contValue = 0.0;
        bool fromValue = false;
        QUV_doubleMatrix values;
        QUV_intArray indexingParents;
        std::unique_ptr<std::vector<double>> likelihoods;
    };
    // The rule for entering outcome evidence, as a controlled value where control says so. A refusal
    // undoes whatever the call changed.
    int ApplyEvidence(int outcome, bool fromValue, double contValue, bool control);
    // ApplyEvidence up to the network's check of the outcome, and back to where it began if refused:
    // the values table is not written yet.
    int TakeEvidence(int outcome, bool fromValue, double contValue, bool control);
    // Before a controlled value is entered: clears any entered evidence and cuts the node from its
    // parents, so that neither their evidence nor the node's own table can refuse the outcome.
    void CutFromParents();

    // One dimension over the node's outcomes, every value 0, and no indexing parents.
    void ReshapeToOutcomes();
    int OutcomeCount() const;

    int evidenceOutcome_ = -1;
    double contEvidence_ = 0.0;
    bool evidenceFromValue_ = false;
    QUV_doubleMatrix values_;
};
