// Logic sampling (HENRION), likelihood sampling (L_SAMPLING, HEURISTIC_IMPORTANCE) and self-importance
// sampling (SELF_IMPORTANCE): forward sampling of every component in topological order.
//
// The sample loop is outside the component loop, so the components' draws interleave in one generator
// stream. Per sample and record: one row lookup and at most one uniform draw; nothing is allocated.
// Weights are kept as mantissa and exponent (QUV_sampleWeight) and summed relative to one reference, so
// a sample of very many observed nodes or importance ratios keeps its share of the estimate.
//
// Self-importance learns each record's importance table from the weighted frequencies of its cells.
// Two things keep that estimate from running away on a large network: the accumulator keeps every
// sample since the start, so the learnt rows settle as samples come in, and the learnt rows enter the
// importance table with the share of the kept samples that carry weight, (Σw)² / (n Σw²). A row learnt
// from few samples is a noisy copy of the record's own row; over hundreds of records that noise
// multiplies into weights of which a handful carry the estimate, and rows learnt from those few heavy
// samples are noisier still. With the share, a history in which few samples carry the weight leaves the
// importance tables near the records' own tables (likelihood sampling), and one of evenly weighted
// samples gives the learnt rows the weight of the table.

#include <cmath>
#include <vector>

#include "core/network.h"
#include "inference/bn_algorithms.h"
#include "inference/random_generator.h"
#include "inference/sampling_frame.h"

namespace {

enum class Member { Logic, Likelihood, SelfImportance };

struct Component {
    QUV_samplingModel* model = nullptr;
    std::vector<QUV_sampleRecord> records;
    long accepted = 0;       // logic sampling
    QUV_weightSums weights;  // the others: the total weight, relative to scale
    QUV_weightScale scale;
};

// Importance tables are re-estimated after every this many samples.
constexpr int kSelfImportancePeriod = 100;

// One sample of one component; false when it was rejected or its weight became 0.
bool DrawLogic(Component& c, QUV_randomGenerator& rng) {
    QUV_sampleRecord* recs = c.records.data();
    for (QUV_sampleRecord& r : c.records) {
        const double* row = r.data + r.RowOffset(recs);
        r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
        // Evidence whose likelihood the build had to scale up is below 2^-64 under every parent
        // state: no run of draws meets it, and the scaled row is no distribution to draw from.
        if (r.evidence >= 0 && (r.state != r.evidence || r.source->evidenceExponent != 0)) return false;
    }
    return true;
}

// One weighted sample of one component; false when its weight became 0.
bool DrawLikelihood(Component& c, QUV_randomGenerator& rng, QUV_sampleWeight& w) {
    QUV_sampleRecord* recs = c.records.data();
    w.Reset();
    for (QUV_sampleRecord& r : c.records) {
        const double* row = r.data + r.RowOffset(recs);
        if (r.evidence >= 0) {
            r.state = r.evidence;
            if (!w.Multiply(row[r.evidence])) return false;
        } else {
            r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
        }
    }
    return true;
}

// The likelihood of the evidence and the ratios table / importance of the drawn outcomes go into one
// weight: the sample is dropped as soon as either part becomes 0.
bool DrawSelfImportance(Component& c, QUV_randomGenerator& rng, QUV_sampleWeight& w) {
    QUV_sampleRecord* recs = c.records.data();
    w.Reset();
    for (QUV_sampleRecord& r : c.records) {
        const int offset = r.RowOffset(recs);
        if (r.evidence >= 0) {
            r.state = r.evidence;
            if (!w.Multiply(r.data[offset + r.evidence])) return false;
        } else {
            const double* irow = r.importance.data() + offset;
            r.state = QUV_forwardDraw(irow, r.outcomes, rng.Uniform());
            const double q = irow[r.state];
            // A drawn outcome of importance 0 is only the fallback to the last outcome; it leaves the
            // weight alone.
            if (q != 0.0 && !w.MultiplyRatio(r.data[offset + r.state], q)) return false;
        }
    }
    return true;
}

// importance row = normalized (share · normalized accumulator row + table row); an accumulator row that
// no sample reached counts as uniform. The accumulator itself is left as it is.
void UpdateImportanceTables(Component& c) {
    const double kept = static_cast<double>(c.weights.count);
    const double share = kept > 0.0 ? c.weights.EffectiveSize() / kept : 0.0;
    for (QUV_sampleRecord& r : c.records) {
        const int n = r.outcomes;
        const int size = static_cast<int>(r.importance.size());
        const double* acc = r.accumulator.data();
        double* imp = r.importance.data();
        for (int start = 0; start < size; start += n) {
            double learnt = 0.0;
            for (int k = 0; k < n; ++k) learnt += acc[start + k];
            const double scale = learnt > 0.0 ? share / learnt : 0.0;
            // A row that only samples of tiny weight reached sums to a number so small that share / learnt
            // overflows: its entries are divided one by one.
            const bool divide = !std::isfinite(scale);
            double sum = 0.0;
            for (int k = 0; k < n; ++k) {
                const double a = acc[start + k];
                const double learntShare = divide ? share * (a / learnt) : a * scale;
                imp[start + k] = (learnt > 0.0 ? learntShare : share / n) + r.data[start + k];
                sum += imp[start + k];
            }
            if (sum > 0.0) {
                const double inverse = 1.0 / sum;
                for (int k = 0; k < n; ++k) imp[start + k] *= inverse;
            } else {
                for (int k = 0; k < n; ++k) imp[start + k] = 1.0 / n;
            }
        }
    }
}

// Adds one surviving sample of weight (mantissa, exponent) to the component's sums.
void Accumulate(Component& c, const QUV_sampleWeight& weight, bool selfImportance) {
    const double w = c.scale.Relative(weight, [&](double factor) {
        c.weights.Scale(factor);
        for (QUV_sampleRecord& r : c.records) {
            for (double& x : r.weights) x *= factor;
            for (double& x : r.accumulator) x *= factor;  // empty unless self-importance
        }
    });
    c.weights.Add(w);
    for (QUV_sampleRecord& r : c.records) r.weights[r.state] += w;
    if (!selfImportance) return;
    const QUV_sampleRecord* recs = c.records.data();
    for (QUV_sampleRecord& r : c.records) r.accumulator[r.RowOffset(recs) + r.state] += w;
}

int RunForward(QUV_network& net, Member member) {
    int status = 0;
    auto list = QUV_buildSamplingComponents(net, status);
    if (!list) return status;
    QUV_settleSingleRecordComponents(*list);

    const int samples = net.GetSampleCount();
    std::vector<Component> components(list->GetSize());
    for (int i = 0; i < list->GetSize(); ++i) {
        Component& c = components[i];
        c.model = list->Get(i);
        if (member == Member::Logic) {
            c.model->SortTopologicallyEvidenceFirst();
        } else {
            c.model->SortTopologically();
        }
        c.records = QUV_makeSampleRecords(*c.model);
        if (member == Member::SelfImportance) {
            for (QUV_sampleRecord& r : c.records) {
                r.importance.assign(r.data, r.data + r.table->GetSize());
                r.accumulator.assign(r.importance.size(), 0.0);
            }
        }
    }

    QUV_randomGenerator& rng = QUV_samplingGenerator(net);
    QUV_sampleWeight weight;
    const bool selfImportance = member == Member::SelfImportance;
    for (int s = 0; s < samples; ++s) {
        for (Component& c : components) {
            if (member == Member::Logic) {
                if (!DrawLogic(c, rng)) continue;
                ++c.accepted;
                for (QUV_sampleRecord& r : c.records) ++r.counts[r.state];
                continue;
            }
            const bool kept =
                selfImportance ? DrawSelfImportance(c, rng, weight) : DrawLikelihood(c, rng, weight);
            if (!kept) continue;
            Accumulate(c, weight, selfImportance);
            if (selfImportance && s > 0 && s % kSelfImportancePeriod == 0) UpdateImportanceTables(c);
        }
    }

    bool failed = false;
    std::vector<double> estimate;
    for (int i = 0; i < static_cast<int>(components.size()); ++i) {
        Component& c = components[i];
        // A total that is not a positive number (none survived) gives no estimate.
        const bool useful = member == Member::Logic ? c.accepted > 0 : c.weights.sum > 0.0;
        const bool missed = useful && member != Member::Logic &&
                            QUV_missesUndrawableOutcomes(QUV_drawSources(c.records), c.weights.sum,
                                                         c.scale.Exponent(), samples, false);
        if (useful && !missed) {
            for (QUV_sampleRecord& r : c.records) {
                if (member == Member::Logic) {
                    estimate.assign(r.counts.begin(), r.counts.end());
                    for (double& x : estimate) x /= static_cast<double>(c.accepted);
                    QUV_writeBeliefs(*r.source, estimate.data(), r.outcomes, 1.0);
                } else {
                    QUV_writeBeliefs(*r.source, r.weights.data(), r.outcomes, c.weights.sum);
                }
            }
        } else {
            QUV_invalidateComponent(*c.model);
            if (missed) {
                QUV_logUndrawableOutcomes(net);
            } else {
                QUV_logNoUsefulSamples(net);
            }
            failed = true;
        }
        c.records.clear();
        list->Release(i);
    }
    return failed ? QUV_NO_USEFUL_SAMPLES : 0;
}

}  // namespace

int QUV_updateBeliefsHenrion(QUV_network& net) { return RunForward(net, Member::Logic); }
int QUV_updateBeliefsLSampling(QUV_network& net) { return RunForward(net, Member::Likelihood); }
int QUV_updateBeliefsSelfImportance(QUV_network& net) { return RunForward(net, Member::SelfImportance); }
