#pragma once

// The state of one EM run: the working copy of the network, the prior and count tables and the
// per-match reading plan. QUV_em::RunDiscrete drives it; Expect and Maximise are one iteration.

#include <memory>
#include <vector>

#include "core/array.h"
#include "learning/data_match.h"
#include "learning/em_counts.h"

class QUV_em;
class QUV_network;
class QUV_node;
class QUV_nodeVal;
class QUV_dataset;
class QUV_progress;
class QUV_randomGenerator;

class QUV_emRun {
public:
    QUV_emRun(const QUV_em& options, const QUV_dataset& data, const std::vector<QUV_dataMatch>& matches,
              const std::vector<int>& fixed);
    ~QUV_emRun();
    QUV_emRun(const QUV_emRun&) = delete;
    QUV_emRun& operator=(const QUV_emRun&) = delete;

    // Copies the network, sets the starting parameters of its learnable nodes and takes the tables.
    void Start(const QUV_network& net, QUV_randomGenerator& generator);
    // The expectation over all records: counts into the tables and the log-likelihood L of the data
    // under the current parameters. 0 or the failing status (see em.h); logs into `logger`.
    int Expect(double& logLikelihood, QUV_logger& logger, QUV_progress* progress);
    // Turns the counts into the working copy's new tables and clears them. A column whose sum is too
    // small for its reciprocal (a subnormal one) is divided by the sum itself, so that it keeps its
    // proportions rather than falling to zeros.
    void Maximise();
    // Rewrites the decomposed noisy-MAX nodes back, then writes the learnable nodes' tables (noisy-MAX
    // parameters, under the caller's strength orders) into the network (same handles).
    void CopyBack(QUV_network& net);

    QUV_network& GetWorkingCopy() { return *work_; }
    const QUV_emTables& GetTables() const { return tables_; }

private:
    // Logs `status` into the learning network's logger with the reason the inferred copy gave for not
    // reading its tables (which row of which node); returns the status.
    int ReportUnreadableTables(int status, QUV_logger& logger);
    // Dynamic networks: one table per temporal order of every plate node, evidence per slice, and each
    // record inferred on the working copy unrolled into as many slices as the record needs.
    void AddTemporalTables();
    int SetRecordEvidence(int record);
    // Unrolls the working copy and points every unrolled handle at the table of its node and order.
    int UnrollWorkingCopy();
    // Rewrites every learnable noisy-MAX node of the working copy into learnable tables.
    void DecomposeNoisyMaxNodes();
    bool IsLearnable(int handle) const {
        return handle >= static_cast<int>(learnable_.size()) || learnable_[static_cast<size_t>(handle)] != 0;
    }

    const QUV_em& options_;
    const QUV_dataset& data_;
    const std::vector<QUV_dataMatch>& matches_;
    const std::vector<int>& fixed_;
    std::unique_ptr<QUV_network> work_;
    QUV_emTables tables_;
    std::vector<QUV_emTableRef> refs_;
    std::vector<unsigned char> learnable_;
    std::vector<unsigned char> updated_;
    // Per match: the column read and the value that receives the evidence.
    std::vector<const int32_t*> columns_;
    std::vector<QUV_nodeVal*> values_;
    // The noisy-MAX nodes decomposed, in order, with their strength orders before it.
    std::vector<int> decomposed_;
    std::vector<std::vector<QUV_intArray>> strengths_;
    bool dynamic_ = false;
    std::unique_ptr<QUV_network> unrolled_;
    std::vector<QUV_emTableRef> unrolledRefs_;
    // The fixed nodes, and the unrolled copies whose tables no count table fits (a slice before the
    // node's first temporal order that lost an anchor parent): their counts are not wanted.
    std::vector<int> unrolledFixed_;
};
