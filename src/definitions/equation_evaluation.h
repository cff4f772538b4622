#pragma once

// Value of an equation node: samples of its continuous value (one sample vector per time slice for a
// plate node, one otherwise), their statistics, and the discretized table.

#include <vector>

#include "core/double_matrix.h"
#include "definitions/node_val.h"

class QUV_equationEvaluation : public QUV_nodeVal {
public:
    QUV_equationEvaluation(QUV_network* network, int handle);
    explicit QUV_equationEvaluation(const QUV_evidenceRecord& record);

    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& network) const override;
    int GetType() const override { return QUV_VALUE_EQUATION_SAMPLES; }
    int AddIndexingParent(int handle) override;
    const QUV_doubleMatrix* GetMatrix() const override { return &discretized_; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &discretized_; }
    int GetContEvidence(double& value) const override;
    int SetContEvidence(double value) override;
    // The integer taken as a continuous value.
    int SetEvidence(int value) override { return SetContEvidence(static_cast<double>(value)); }
    int ClearEvidence() override;
    int ClearPropagatedEvidence() override;
    int SetPropagatedContEvidence(double value) override;
    int GetMean(double& mean) const override;
    int GetStdDev(double& stdDev) const override;
    int GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const override;
    int GetTemporalMeanStdDevVectors(std::vector<double>& means, std::vector<double>& stdDevs) const override;
    int CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete, const QUV_temporalContinuousList& continuous,
                              const QUV_temporalVirtualList& virtualEvidence) const override;
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override;

    void ClearSamples();
    // -4 for a slice count below 1 or a negative sample count.
    int ReserveSamples(int sampleCount, int sliceCount);
    // 0 when the mean is finite (the value becomes valid), else -5.
    int CommitSamples();
    void SetConstantValue(double x);
    void SwapSampleVector(std::vector<double>& samples, int slice);
    void SwapSampleVectorWith(QUV_equationEvaluation& other, int slice);
    int GetSliceCount() const;
    double GetMean() const;
    double GetStdDev() const;
    void GetSampleStats(double& mean, double& stdDev, double& minimum, double& maximum) const;
    int GetDeterministicValue(double& value) const;
    std::vector<std::vector<double>>& GetSamples() { return samples_; }
    const std::vector<std::vector<double>>& GetSamples() const { return samples_; }

protected:
    QUV_equationEvaluation(const QUV_equationEvaluation& other, QUV_network& network);

    void ComputeStatistics() const;
    bool GetEdges(std::vector<double>& edges) const;
    int IntervalStatistic(int row, bool deviation, double& out) const;
    // The evidence as the node's value, marked valid: its interval when the node has intervals, else
    // the number itself.
    void ShowEvidence();
    // A parentless node's value feeds its equation children's discretized tables as a fixed value.
    void ClearChildCaches() const;

    double evidenceValue_ = 0.0;
    std::vector<std::vector<double>> samples_;
    QUV_doubleMatrix discretized_;
    // Derived from the samples on demand.
    mutable double mean_ = 0.0;
    mutable double stdDev_ = 0.0;
    mutable double minimum_ = 0.0;
    mutable double maximum_ = 0.0;
    mutable std::vector<double> sliceMeans_;
    mutable std::vector<double> sliceStdDevs_;
    mutable bool statisticsComputed_ = false;
};
