#pragma once

// The frame that the stochastic and message-passing algorithms share (codes 1, 3 to 9): building the
// component models in sampling mode, the generator, the two rules by which an outcome is drawn, the
// lookup of a record's table row, how estimates become beliefs and how a failed component is reported.
//
// A record's table has its parents' dimensions in parent order and its own outcomes last (last
// fastest), so the row for the current parent states starts at Σ state(parent i) · stride(i); the
// strides are the table's own and are read once per component, not per sample.

#include <cmath>
#include <memory>
#include <vector>

#include "core/double_matrix.h"
#include "inference/component_model.h"
#include "inference/component_model_list.h"

class QUV_network;
class QUV_node;
class QUV_randomGenerator;

inline constexpr int QUV_NO_USEFUL_SAMPLES = -5;

// Logs -5 "No useful samples have been generated for some of nodes.".
void QUV_logNoUsefulSamples(QUV_network& net);

// The component models of the network in sampling mode (or the mode given). status is 0, or -5 when
// the build finds evidence of probability zero (each such node is logged with -43 by the build, then -5
// is logged): samples would never see that evidence, so the update must not report success.
// Null with status 0 when the network has no node (or no live target).
std::unique_ptr<QUV_samplingModelList> QUV_buildSamplingComponents(QUV_network& net, int& status,
                                                                   int mode = QUV_MODE_SAMPLING);

// Re-seeds the network's generator with its seed when that is not 0, and returns it.
QUV_randomGenerator& QUV_samplingGenerator(QUV_network& net);

// Forward draw: the first outcome whose running sum exceeds u strictly; the last outcome when none does.
inline int QUV_forwardDraw(const double* row, int n, double u) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum += row[k];
        if (sum > u) return k;
    }
    return n - 1;
}

// Importance draw: u of exactly 0 or 1 is moved inside the interval; the first outcome whose running sum
// reaches u; when none does, the last outcome, or the last with a non-zero entry. -1 for a row without
// any non-zero entry (the sample then ends with weight 0).
inline int QUV_importanceDraw(const double* row, int n, double u) {
    if (u == 0.0) u = 1e-11;
    if (u == 1.0) u = 0.99999999999;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum += row[k];
        if (sum >= u) return k;
    }
    for (int k = n - 1; k >= 0; --k) {
        if (row[k] != 0.0) return k;
    }
    return -1;
}

// The weight of one sample, kept as mantissa · 2^exponent. Its factors are probabilities and importance
// ratios, and a sample of a long chain or of many observed nodes multiplies thousands of them: the plain
// product leaves the range of a double (through slow subnormal arithmetic to 0) while its size relative
// to the other samples' weights still matters, and a run whose every weight underflowed would report no
// useful sample. The mantissa is brought back to [0.5, 1) whenever it leaves [2^-64, 2^64]. A factor
// outside [2^-900, 2^900] (a subnormal entry, a ratio of a large entry to a tiny one) is split into its
// own mantissa and exponent first: multiplied as it stands, it would leave the mantissa subnormal, with
// its digits lost or rounded to 0, or infinite, and the sample would be dropped although it weighs the
// evidence as much as any other.
class QUV_sampleWeight {
public:
    void Reset() {
        mantissa_ = 1.0;
        exponent_ = 0;
    }
    // Multiplies the weight by f (f >= 0). false once the weight is 0 (or f is not a finite number),
    // which ends the sample.
    bool Multiply(double f) {
        if (!(f >= kSmallFactor && f <= kLargeFactor)) return MultiplySplit(f);
        mantissa_ *= f;
        if (mantissa_ >= kLow && mantissa_ <= kHigh) return true;
        return Renormalize();
    }
    // Multiplies the weight by num / den (num >= 0, den > 0) without forming a quotient that leaves the
    // range of doubles.
    bool MultiplyRatio(double num, double den) {
        const double r = num / den;
        if (r >= kSmallFactor && r <= kLargeFactor) return Multiply(r);
        if (!(num > 0.0) || !(den > 0.0) || !std::isfinite(num) || !std::isfinite(den)) return MultiplySplit(r);
        int numExponent = 0, denExponent = 0;
        const double m = std::frexp(num, &numExponent) / std::frexp(den, &denExponent);
        mantissa_ *= m;
        exponent_ += numExponent - denExponent;
        return Renormalize();
    }
    double Mantissa() const { return mantissa_; }
    int Exponent() const { return exponent_; }

private:
    bool MultiplySplit(double f) {
        if (!(f > 0.0) || !std::isfinite(f)) {
            mantissa_ = 0.0;
            return false;
        }
        int shift = 0;
        mantissa_ *= std::frexp(f, &shift);
        exponent_ += shift;
        return Renormalize();
    }
    bool Renormalize() {
        if (!(mantissa_ > 0.0) || !std::isfinite(mantissa_)) {
            mantissa_ = 0.0;
            return false;
        }
        int shift = 0;
        mantissa_ = std::frexp(mantissa_, &shift);
        exponent_ += shift;
        return true;
    }

    static constexpr double kLow = 0x1p-64;
    static constexpr double kHigh = 0x1p64;
    static constexpr double kSmallFactor = 0x1p-900;
    static constexpr double kLargeFactor = 0x1p900;
    double mantissa_ = 1.0;
    int exponent_ = 0;
};

// Turns sample weights of any scale into doubles relative to one reference exponent, so that sums of
// weights stay finite and keep their ratios. The reference is the exponent of the first weight seen;
// a weight more than 2^256 above it moves the reference to its own exponent, and every sum made so far
// is then multiplied by the factor between the two references (sums far below the new reference may
// become 0, which is their share of the estimate).
class QUV_weightScale {
public:
    // The reference exponent: a relative weight w stands for w · 2^Exponent().
    int Exponent() const { return exponent_; }
    // The weight relative to the reference; rescaleSums(factor) is called first when the reference moves.
    template <class RescaleSums>
    double Relative(const QUV_sampleWeight& w, RescaleSums&& rescaleSums) {
        if (!set_) {
            set_ = true;
            exponent_ = w.Exponent();
        } else if (w.Exponent() > exponent_ + kHeadroom) {
            rescaleSums(std::ldexp(1.0, exponent_ - w.Exponent()));
            exponent_ = w.Exponent();
        }
        return std::ldexp(w.Mantissa(), w.Exponent() - exponent_);
    }

private:
    static constexpr int kHeadroom = 256;
    bool set_ = false;
    int exponent_ = 0;
};

// Sums of relative sample weights and of their squares. The effective sample size (Σw)² / Σw² is the
// number of samples when all carry the same weight and tends to 1 when one sample carries all of it;
// an estimate learnt from the samples is as reliable as that many equal samples would make it.
struct QUV_weightSums {
    double sum = 0.0;
    double squares = 0.0;
    long count = 0;  // samples added (the kept ones)

    void Add(double w) {
        sum += w;
        squares += w * w;
        ++count;
    }
    void Scale(double f) {
        sum *= f;
        squares *= f * f;
    }
    double EffectiveSize() const { return squares > 0.0 ? sum * sum / squares : 0.0; }
    void Clear() { *this = QUV_weightSums{}; }
};

// Writes n estimates, each divided by total (positive and finite, and possibly too small for its
// reciprocal to be a number), into the beliefs of the record's node (one dimension of n entries) and
// marks the value valid; an observed record gets the indicator of its outcome instead. Nothing for an
// auxiliary record.
void QUV_writeBeliefs(QUV_samplingNode& record, const double* estimates, int n, double total);

// For every record of the component whose node's value carries neither real nor propagated evidence,
// the value's evidence, valid and propagated flags are cleared.
void QUV_invalidateComponent(const QUV_samplingModel& model);

// Every component of one record is settled (its table becomes its node's beliefs) and removed from
// the list; the others keep their order.
void QUV_settleSingleRecordComponents(QUV_samplingModelList& list);

// One record of a component as the samplers of the forward family (logic, likelihood, self-importance
// and backward sampling) see it. Parents are referred to by position in the component's record array.
// What every sample reads comes first and the record stays small: on a network of tens of thousands of
// records the samplers are bound by memory traffic, not by arithmetic.
struct QUV_sampleRecord {
    int state = 0;
    int evidence = -1;
    int outcomes = 0;
    int mark = 0;
    const double* data = nullptr;  // the table's values
    std::vector<int> parentPos;
    std::vector<int> parentStride;  // stride of each parent dimension in the table
    std::vector<double> weights;    // summed weight per outcome (all but logic sampling)
    std::vector<int> counts;        // logic sampling: accepted samples per outcome
    QUV_samplingNode* source = nullptr;
    const QUV_doubleMatrix* table = nullptr;
    std::vector<double> importance;   // self-importance: the importance table (copy of the table at first)
    std::vector<double> accumulator;  // self-importance: summed weight per table cell

    // Offset of the first cell of the row for the parents' current states.
    int RowOffset(const QUV_sampleRecord* records) const {
        int offset = 0;
        for (size_t i = 0; i < parentPos.size(); ++i) offset += records[parentPos[i]].state * parentStride[i];
        return offset;
    }
};

// One sample record per record of the model, in the model's current order; counts, weights and marks 0.
std::vector<QUV_sampleRecord> QUV_makeSampleRecords(const QUV_samplingModel& model);

// What the bound below reads of one record of a component: its table, and the rows its outcome is
// drawn from when it is unobserved (the table itself, or an importance table of the same shape).
struct QUV_drawSource {
    int outcomes = 0;
    int evidence = -1;
    int size = 0;                   // entries of the table
    const double* table = nullptr;
    const double* drawn = nullptr;  // null: drawn from the table
    bool hasParents = false;
};

std::vector<QUV_drawSource> QUV_drawSources(const std::vector<QUV_sampleRecord>& records);

// Outcomes that draws never reach. A uniform draw has 53 bits, so an outcome whose share of the row it
// is drawn from lies below 2^-53 is never drawn; when the evidence favours such outcomes by as much,
// they hold the posterior and every sample misses it, while the samples that are drawn agree with one
// another. (An outcome that a drawing row holds at 0 is one that row rules out, as EPIS does for
// outcomes the evidence excludes; it is not counted.)
// Given the total weight of a component's samples (weightSum · 2^weightExponent over samples), this is
// true when the mass of evidence the draws cannot reach may exceed a thousandth of the estimated
// probability of the evidence: an upper bound of that mass is the sum, over the unobserved records, of
// the largest share of a table row that its drawing row cannot reach, times the largest weight a sample
// can have (the product of the observed records' largest likelihoods); with backward, observed records
// draw their parents from their likelihood, whose undrawable share is bounded the same way.
bool QUV_missesUndrawableOutcomes(const std::vector<QUV_drawSource>& records, double weightSum, int weightExponent,
                                  int samples, bool backward);
// Logs -5 with "No useful samples have been generated for some of nodes." and a second entry naming
// outcomes too improbable to be drawn as the cause.
void QUV_logUndrawableOutcomes(QUV_network& net);
// Logs that second entry alone.
void QUV_logUndrawableCause(QUV_network& net);
