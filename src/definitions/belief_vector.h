#pragma once

// The value of a discrete chance or deterministic node: its beliefs over the outcomes, and besides
// evidence, virtual evidence (one likelihood per outcome) and a controlled value (an outcome fixed by
// intervention rather than observed).
//
// Virtual evidence: -2 wrong count, -3 no entries or all zero, -4 an entry outside [0, 1] (NaN
// included). Likelihoods are kept as QUV_keepLikelihoodsDivided keeps them: divided by their sum where
// it differs from 1 by more than 5e-6, as given where that would take a positive entry below the
// smallest normal double.
// Controlled value: an intervention, which cuts the node from its parents, so neither their evidence
// nor the node's own table refuses it. -2 while a descendant holds entered evidence that is not itself
// a controlled value, or for an outcome out of range; -26 when what the outcome forces contradicts
// evidence held elsewhere. A refused call changes nothing.

#include <memory>
#include <string>
#include <vector>

#include "definitions/disc_val.h"

class QUV_beliefVector : public QUV_discVal {
public:
    QUV_beliefVector(QUV_network* network, int handle) : QUV_discVal(network, handle) {}
    // Also restores virtual evidence (kind 3) whose count matches the definition's outcomes, and a
    // controlled value; restored outcome evidence leaves the value valid (but for a plate node).
    explicit QUV_beliefVector(const QUV_evidenceRecord& record);

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_BELIEF_VECTOR; }
    int GetVirtualEvidence(std::vector<double>& likelihoods) const override;
    int GetVirtualEvidenceArray(QUV_doubleArray& likelihoods) const override;
    int SetVirtualEvidence(const std::vector<double>& likelihoods) override;
    int SetVirtualEvidenceArray(const QUV_doubleArray& likelihoods) override;
    // Why SetVirtualEvidence refuses these likelihoods, naming the node (and the outcome of an entry
    // outside [0, 1]), or "" when it accepts them. The value itself reports by status only: a caller
    // that shows the refusal to a user asks here.
    std::string DescribeLikelihoodRefusal(const std::vector<double>& likelihoods) const;
    // -3 when there is no virtual evidence.
    int ClearVirtualEvidence() override;
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;
    std::unique_ptr<QUV_valueContents> KeepContents() const override;
    void PutBackContents(const QUV_valueContents& kept) override;
    bool FollowOutcomeInserted(int position) override;
    bool FollowOutcomeDeleted(int position) override;
    bool FollowOutcomesReordered(const QUV_intArray& newOrder) override;
    bool ConformToOutcomes() override;
    int SetPropagatedEvidence(int outcome) override;

    int SetControlledValue(int outcome);
    // 0 also when there is no controlled value.
    int ClearControlledValue();

protected:
    QUV_beliefVector(const QUV_beliefVector& other, QUV_network& network);

    int ApplyVirtualEvidence(const double* values, int count);
    // Frees the likelihoods and clears the flag; the value is no longer valid unless it holds evidence.
    void DropLikelihoods();
    // Likelihoods left all zero (their only positive entries deleted) are no evidence any more.
    void DropVirtualIfEmpty();
    // After the forced outcome or the likelihoods beside it changed: where the likelihoods rule the
    // forced outcome out, the evidence cannot happen and the value is not valid (a refused update then
    // says what it reads); otherwise it is the forced outcome's indicator, valid (but for a plate node,
    // whose result has a row per slice).
    void SettleForcedOutcome();

    std::unique_ptr<std::vector<double>> likelihoods_;
};
