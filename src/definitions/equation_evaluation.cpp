/*
 * Holds the result of an equation node, either as raw samples per slice or as a discretized table
 * over the definition's intervals, together with a number observed on the node. Samples come in
 * through ReserveSamples, then the swap methods, then CommitSamples, which computes the statistics
 * and decides whether the value is valid. Entering evidence replaces any earlier result with the
 * observation itself and then tells the network. The status-returning readers use the table when
 * it has dimensions and otherwise fall back on the sample statistics, which are cached behind
 * statisticsComputed_ and recomputed on demand after a change.
 */
#include "definitions/equation_evaluation.h"

#include <cfloat>
#include <cmath>

#include "core/network.h"
#include "core/numeric.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "equations/equation_def.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kEmpty = -3;
constexpr int kNotValid = -4;
constexpr int kNotFinite = -5;
constexpr int kNotSupported = -51;

// NaN fails this comparison as well as the infinities, so one test rejects all three.
bool IsFinite(double x) { return std::fabs(x) <= DBL_MAX; }

// Welford's running mean and sum of squares over the finite samples.
struct RunningStats {
    long long n = 0;
    double mean = 0.0;
    double m2 = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;

    // For samples 2, 4, 9 the mean goes 2, 3, 5 and m2 goes 0, 2, 26, so StdDev gives sqrt(26 /
    // 2), about 3.606. Non-finite samples are skipped and not counted in n.
    void Add(double x) {
        if (!IsFinite(x)) return;
        if (n == 0) {
            n = 1;
            mean = minimum = maximum = x;
            m2 = 0.0;
            return;
        }
        ++n;
        const double d = x - mean;
        mean += d / static_cast<double>(n);
        // One factor uses the updated mean and the other, d, the mean before the update; the
        // recurrence is exact only with this mix, so m2 must come after the mean.
        m2 += (x - mean) * d;
        if (x < minimum) minimum = x;
        if (x > maximum) maximum = x;
    }
    // The sample deviation, dividing by n - 1; fewer than two samples give 0 rather than a
    // division by zero.
    double StdDev() const { return n < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(n - 1)); }
};

}  // namespace

QUV_equationEvaluation::QUV_equationEvaluation(QUV_network* network, int handle) : QUV_nodeVal(network, handle) {}

// Takes only a record that carries a number. The evidence flag is set without the valid flag, and
// neither samples nor table are written here.
QUV_equationEvaluation::QUV_equationEvaluation(const QUV_evidenceRecord& record) : QUV_nodeVal(record) {
    if (record.kind != QUV_evidenceRecord::kOutcomeWithValue) return;
    SetFlag(QUV_VALUE_EVIDENCE);
    evidenceValue_ = record.contValue;
}

// The cached statistics are copied along with the flag that vouches for them, so the copy need not
// compute them again.
QUV_equationEvaluation::QUV_equationEvaluation(const QUV_equationEvaluation& other, QUV_network& network)
    : QUV_nodeVal(other, network),
      evidenceValue_(other.evidenceValue_),
      samples_(other.samples_),
      discretized_(other.discretized_),
      mean_(other.mean_),
      stdDev_(other.stdDev_),
      minimum_(other.minimum_),
      maximum_(other.maximum_),
      sliceMeans_(other.sliceMeans_),
      sliceStdDevs_(other.sliceStdDevs_),
      statisticsComputed_(other.statisticsComputed_) {}

std::unique_ptr<QUV_nodeVal> QUV_equationEvaluation::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_equationEvaluation(*this, network));
}

// Every handle is refused: this kind of value is never indexed by parents.
int QUV_equationEvaluation::AddIndexingParent(int handle) { return kNotSupported; }

// ---- Evidence ----

void QUV_equationEvaluation::ClearChildCaches() const {
    const QUV_node* node = network_->GetNode(handle_);
    // Only a node without parents goes on to its children; for any other node the caches stay.
    if (node == nullptr || node->GetParents().GetSize() > 0) return;
    for (int c : node->GetChildren()) {
        QUV_nodeDef* def = network_->GetNode(c)->GetDefinition();
        if (def->GetType() == QUV_TYPE_EQUATION) static_cast<QUV_equation*>(def)->ClearDiscretizationCache();
    }
}

int QUV_equationEvaluation::GetContEvidence(double& value) const {
    if (!HasEvidence()) return kOutOfRange;
    value = evidenceValue_;
    return 0;
}

int QUV_equationEvaluation::SetContEvidence(double value) {
    // Both early returns come before the change scope opens, so a refused number or one already
    // held changes nothing and the network is not notified.
    if (const int refused = RefuseNonFinite(value); refused != 0) return refused;
    if (HasEvidence() && value == evidenceValue_) return 0;
    QUV_network::ChangeScope scope(*network_, true);
    // An entered number takes over from a propagated one. With the propagated bit left on,
    // GetEvidenceRecord would treat the number as derived and not record it.
    ClearFlag(QUV_VALUE_PROPAGATED);
    SetFlag(QUV_VALUE_EVIDENCE);
    evidenceValue_ = value;
    ClearChildCaches();
    ShowEvidence();
    return network_->OnEvidenceSet(handle_);
}

int QUV_equationEvaluation::ClearEvidence() {
    if (!HasEvidence()) return kOutOfRange;
    QUV_network::ChangeScope scope(*network_, true);
    ClearChildCaches();
    ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    return network_->OnEvidenceCleared(handle_);
}

// Propagated evidence carries the evidence bit too, so both go, and the valid bit with them
// because the value was showing that evidence.
int QUV_equationEvaluation::ClearPropagatedEvidence() {
    if (!IsFlagSet(QUV_VALUE_PROPAGATED)) return kOutOfRange;
    ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    return network_->OnPropagatedEvidenceCleared(handle_);
}

// Sets both bits together; the pair is what tells a derived number from an entered one.
int QUV_equationEvaluation::SetPropagatedContEvidence(double value) {
    SetFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED);
    evidenceValue_ = value;
    ShowEvidence();
    return network_->OnPropagatedEvidenceSet(handle_);
}

void QUV_equationEvaluation::ShowEvidence() {
    // The value is marked valid with the evidence in it: an update that takes observed values as they
    // stand (an exact one run again) must not find the posterior of an earlier update there. With
    // intervals it is the observed interval, as the discretized road writes it; without, the number.
    // A plate node's value holds every slice, of which the evidence gives one: it waits for an update.
    if (IsPlateNode()) {
        ClearFlag(QUV_VALUE_VALID);
        return;
    }
    std::vector<double> edges;
    if (GetEdges(edges)) {
        // Empties the old table first, so that the dimension added below is its only one, with one
        // cell per interval: edges 0, 1, 5 give two cells.
        ClearSamples();
        const int n = static_cast<int>(edges.size()) - 1;
        discretized_.AddDimension(n);
        discretized_.FillWith(0.0);
        discretized_.At(static_cast<const QUV_equation*>(GetDefinition())->ValueToInterval(evidenceValue_)) = 1.0;
        statisticsComputed_ = false;
    } else {
        SetConstantValue(evidenceValue_);
    }
    SetFlag(QUV_VALUE_VALID);
}

void QUV_equationEvaluation::GetEvidenceRecord(QUV_evidenceRecord& out) const {
    // A value that other evidence set (bits 0 and 2 together) is derived, not entered.
    if (!IsFlagSet(QUV_VALUE_EVIDENCE) || IsFlagSet(QUV_VALUE_PROPAGATED)) return;
    out.kind = QUV_evidenceRecord::kOutcomeWithValue;
    out.contValue = evidenceValue_;
}

// Slices of a plate node take plain numbers only: any outcome or likelihood entry refuses the
// whole set, even beside valid numbers. Nothing is stored here.
int QUV_equationEvaluation::CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete,
                                                  const QUV_temporalContinuousList& continuous,
                                                  const QUV_temporalVirtualList& virtualEvidence) const {
    if (!IsPlateNode() || !discrete.empty() || !virtualEvidence.empty()) return kNotSupported;
    if (continuous.empty()) return kEmpty;
    for (const auto& entry : continuous) {
        if (entry.first < 0) return kOutOfRange;
    }
    return 0;
}

// ---- Samples ----

void QUV_equationEvaluation::ClearSamples() {
    // One empty vector stays, so slice 0 exists for the swap methods even without a call to
    // ReserveSamples.
    samples_.assign(1, std::vector<double>());
    discretized_.Clear();
    statisticsComputed_ = false;
}

int QUV_equationEvaluation::ReserveSamples(int sampleCount, int sliceCount) {
    // Checked before anything is cleared, so refused counts leave the earlier result in place.
    if (sliceCount <= 0 || sampleCount < 0) return kNotValid;
    ClearSamples();
    ClearFlag(QUV_VALUE_VALID);
    samples_.assign(static_cast<size_t>(sliceCount), std::vector<double>());
    // Capacity is set aside only for a single slice; with more, the vectors start empty.
    if (sliceCount == 1) samples_[0].reserve(static_cast<size_t>(sampleCount));
    return 0;
}

// Ends a run of sampling. With no finite sample at all the mean is NaN, so the value is left not
// valid and kNotFinite is returned.
int QUV_equationEvaluation::CommitSamples() {
    ComputeStatistics();
    if (IsFinite(mean_)) {
        SetFlag(QUV_VALUE_VALID);
        return 0;
    }
    ClearFlag(QUV_VALUE_VALID);
    return kNotFinite;
}

// Stands for a constant without storing a sample: the statistics are written directly and marked
// computed, since computing them from the empty vector would give NaN.
void QUV_equationEvaluation::SetConstantValue(double x) {
    ClearSamples();
    mean_ = minimum_ = maximum_ = x;
    stdDev_ = 0.0;
    statisticsComputed_ = true;
    SetFlag(QUV_VALUE_VALID);
}

// Exchanges buffers without copying, so the caller gets back what the slice held before. A slice
// out of range is ignored silently. The valid flag is not touched; CommitSamples settles it.
void QUV_equationEvaluation::SwapSampleVector(std::vector<double>& samples, int slice) {
    if (slice < 0 || slice >= static_cast<int>(samples_.size())) return;
    samples_[slice].swap(samples);
    statisticsComputed_ = false;
}

// The source is always slice 0 of the other value, whatever slice is filled here. Both sides
// change contents, so both caches are marked stale.
void QUV_equationEvaluation::SwapSampleVectorWith(QUV_equationEvaluation& other, int slice) {
    if (slice < 0 || slice >= static_cast<int>(samples_.size()) || other.samples_.empty()) return;
    samples_[slice].swap(other.samples_[0]);
    statisticsComputed_ = false;
    other.statisticsComputed_ = false;
}

// A negative result is a status, not a count. A plate node's table has its slices in the first
// dimension.
int QUV_equationEvaluation::GetSliceCount() const {
    if (!IsValid()) return kNotValid;
    if (!IsPlateNode()) return 1;
    if (discretized_.GetNumberOfDimensions() > 0) return discretized_.GetDimensionSize(0);
    return static_cast<int>(samples_.size());
}

// The overall figures pool the samples of all slices. Per-slice vectors are refreshed only with
// two or more slices, so readers must check the slice count before using them.
void QUV_equationEvaluation::ComputeStatistics() const {
    RunningStats all;
    for (const auto& vector : samples_) {
        for (double x : vector) all.Add(x);
    }
    if (all.n == 0) {
        mean_ = stdDev_ = minimum_ = maximum_ = QUV_nan();
    } else {
        mean_ = all.mean;
        stdDev_ = all.StdDev();
        minimum_ = all.minimum;
        maximum_ = all.maximum;
    }
    if (samples_.size() >= 2) {
        sliceMeans_.assign(samples_.size(), 0.0);
        sliceStdDevs_.assign(samples_.size(), 0.0);
        for (size_t s = 0; s < samples_.size(); ++s) {
            RunningStats one;
            for (double x : samples_[s]) one.Add(x);
            // A slice without finite samples gets NaN, not 0, so it cannot pass for a real mean.
            sliceMeans_[s] = one.n == 0 ? QUV_nan() : one.mean;
            sliceStdDevs_[s] = one.n == 0 ? QUV_nan() : one.StdDev();
        }
    }
    statisticsComputed_ = true;
}

// Looks at samples only, with no check of validity or of the table; for a discretized value use
// the overload that returns a status.
double QUV_equationEvaluation::GetMean() const {
    if (!statisticsComputed_) ComputeStatistics();
    return mean_;
}

double QUV_equationEvaluation::GetStdDev() const {
    if (!statisticsComputed_) ComputeStatistics();
    return stdDev_;
}

void QUV_equationEvaluation::GetSampleStats(double& mean, double& stdDev, double& minimum, double& maximum) const {
    if (!statisticsComputed_) ComputeStatistics();
    mean = mean_;
    stdDev = stdDev_;
    minimum = minimum_;
    maximum = maximum_;
}

// Evidence wins over any result. Otherwise the value must be valid, undiscretized and of zero
// deviation, which a single sample also satisfies. The cached deviation is read as it stands, so
// the statistics must already be computed, as CommitSamples and SetConstantValue leave them.
int QUV_equationEvaluation::GetDeterministicValue(double& value) const {
    if (HasEvidence()) return GetContEvidence(value);
    if (!IsValid() || discretized_.GetNumberOfDimensions() > 0) return kNotValid;
    if (stdDev_ != 0.0) return kNotValid;
    value = mean_;
    return 0;
}

// The interval edges of the node's equation definition: lower bound, then each interval's upper end.
bool QUV_equationEvaluation::GetEdges(std::vector<double>& edges) const {
    const QUV_nodeDef* def = GetDefinition();
    if (def == nullptr || def->GetType() != QUV_TYPE_EQUATION) return false;
    static_cast<const QUV_equation*>(def)->GetIntervalEdges(edges);
    // Two edges bound one interval; with fewer the node counts as having none.
    return edges.size() >= 2;
}

// Row `row` of the discretized table: the interval mean (or deviation) over the definition's edges.
int QUV_equationEvaluation::IntervalStatistic(int row, bool deviation, double& out) const {
    std::vector<double> edges;
    if (!GetEdges(edges)) return kNotSupported;
    const int dims = discretized_.GetNumberOfDimensions();
    const int n = discretized_.GetDimensionSize(dims - 1);
    // The table must still match the definition: n cells need n + 1 edges, or the statistic would
    // read past the edges or pair cells with the wrong ones.
    if (n != static_cast<int>(edges.size()) - 1) return kNotSupported;
    // Rows lie one after another: with 4 intervals, row 2 starts at cell 8.
    const double* p = discretized_.GetData() + static_cast<ptrdiff_t>(row) * n;
    out = deviation ? QUV_intervalStdDev(n, edges.data(), p) : QUV_intervalMean(n, edges.data(), p);
    return 0;
}

int QUV_equationEvaluation::GetMean(double& mean) const {
    if (!IsValid()) return kNotValid;
    // Row 0 is the whole table when it has one dimension, and the first slice when it has two.
    if (discretized_.GetNumberOfDimensions() > 0) return IntervalStatistic(0, false, mean);
    mean = GetMean();
    return 0;
}

int QUV_equationEvaluation::GetStdDev(double& stdDev) const {
    if (!IsValid()) return kNotValid;
    if (discretized_.GetNumberOfDimensions() > 0) return IntervalStatistic(0, true, stdDev);
    stdDev = GetStdDev();
    return 0;
}

int QUV_equationEvaluation::GetTemporalMeanStdDevVectors(std::vector<double>& means,
                                                         std::vector<double>& stdDevs) const {
    const int status = TemporalValueStatus();
    if (status != 0) return status;
    if (discretized_.GetNumberOfDimensions() > 0) {
        // A table of one dimension counts as a single row.
        const int rows = discretized_.GetNumberOfDimensions() == 2 ? discretized_.GetDimensionSize(0) : 1;
        means.assign(static_cast<size_t>(rows), 0.0);
        stdDevs.assign(static_cast<size_t>(rows), 0.0);
        for (int row = 0; row < rows; ++row) {
            const int status = IntervalStatistic(row, false, means[static_cast<size_t>(row)]);
            if (status != 0) return status;
            // The status needs no check: the call above passed the same tests on the same table
            // and edges.
            IntervalStatistic(row, true, stdDevs[static_cast<size_t>(row)]);
        }
        return 0;
    }
    if (!statisticsComputed_) ComputeStatistics();
    // With fewer than two sample vectors the per-slice statistics are the overall ones.
    if (samples_.size() < 2) {
        means.assign(1, mean_);
        stdDevs.assign(1, stdDev_);
        return 0;
    }
    means = sliceMeans_;
    stdDevs = sliceStdDevs_;
    return 0;
}

int QUV_equationEvaluation::GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const {
    std::vector<double> m;
    std::vector<double> s;
    const int status = GetTemporalMeanStdDevVectors(m, s);
    // On failure the caller's arrays are left untouched, even if some rows were already computed.
    if (status != 0) return status;
    means.SetSize(static_cast<int>(m.size()));
    stdDevs.SetSize(static_cast<int>(s.size()));
    for (size_t i = 0; i < m.size(); ++i) {
        means[static_cast<int>(i)] = m[i];
        stdDevs[static_cast<int>(i)] = s[i];
    }
    return 0;
}
