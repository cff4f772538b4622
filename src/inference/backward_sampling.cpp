// Backward sampling (BACK_SAMPLING): before drawing forward, every observed record draws its unset
// parents in proportion to how well they explain its outcome. The weight of a sample is the product of
// the normalizers of those backward draws and of P(state | parents) of every set record that was not
// explained backwards.
//
// A walk goes on to the first parent only while that parent is observed. A parent drawn backwards is not
// explained in turn: its drawn outcome is no evidence, and explaining it draws the grandparents from
// their likelihood alone, whose normalizer then enters the weight. Along a chain those normalizers
// multiply into a weight whose spread grows with every step (on a chain with rows (0.9, 0.1 | 0.2, 0.8)
// the variance of the log weight grows by about 0.06 per step), so that beyond a few hundred steps one
// sample carries the whole estimate. Such a parent gets its factor P(state | parents) in the forward
// phase instead, like any other set record.

#include <vector>

#include "core/network.h"
#include "core/scaled_arithmetic.h"
#include "inference/bn_algorithms.h"
#include "inference/random_generator.h"
#include "inference/sampling_frame.h"

namespace {

constexpr int kExplained = 20;

struct BackwardSampler {
    std::vector<QUV_sampleRecord>& records;
    QUV_randomGenerator& rng;
    std::vector<double> sub;     // the sub-table of one walk step, over the unset parents
    std::vector<int> freeParent; // parent indices (in parent order) of the unset parents
    std::vector<int> coords;

    // Draws the unset parents of the walk that starts at the observed record start and multiplies w by
    // the normalizers of its draws. false when w became 0 (the sample is abandoned).
    bool Walk(int start, QUV_sampleWeight& w) {
        QUV_sampleRecord* recs = records.data();
        int x = start;
        while (true) {
            QUV_sampleRecord& r = recs[x];
            // A record whose own state is still open (a draw that rounding left unmatched) cannot be
            // explained; the forward phase draws what remains.
            if (r.mark == kExplained || r.parentPos.empty() || r.state < 0) return true;
            freeParent.clear();
            int fixed = r.state;
            for (size_t p = 0; p < r.parentPos.size(); ++p) {
                const int s = recs[r.parentPos[p]].state;
                if (s < 0) {
                    freeParent.push_back(static_cast<int>(p));
                } else {
                    fixed += s * r.parentStride[p];
                }
            }
            if (!freeParent.empty()) {
                r.mark = kExplained;
                // The configurations of the unset parents, last fastest.
                int size = 1;
                for (int p : freeParent) size *= recs[r.parentPos[p]].outcomes;
                coords.assign(freeParent.size(), 0);
                double s = 0.0;
                for (int e = 0; e < size; ++e) {
                    int index = fixed;
                    for (size_t k = 0; k < freeParent.size(); ++k) index += coords[k] * r.parentStride[freeParent[k]];
                    sub[e] = r.data[index];
                    s += sub[e];
                    for (int k = static_cast<int>(freeParent.size()) - 1; k >= 0; --k) {
                        if (++coords[k] < recs[r.parentPos[freeParent[k]]].outcomes) break;
                        coords[k] = 0;
                    }
                }
                if (!w.Multiply(s)) return false;
                // A subnormal sum has no reciprocal to multiply by.
                QUV_divideBySum(sub.data(), size, s);
                const double u = rng.Uniform();
                double running = 0.0;
                int chosen = -1;
                for (int e = 0; e < size; ++e) {
                    running += sub[e];
                    if (running > u) {
                        chosen = e;
                        break;
                    }
                }
                if (chosen >= 0) {
                    for (int k = static_cast<int>(freeParent.size()) - 1; k >= 0; --k) {
                        QUV_sampleRecord& parent = recs[r.parentPos[freeParent[k]]];
                        parent.state = chosen % parent.outcomes;
                        chosen /= parent.outcomes;
                    }
                }
            }
            x = r.parentPos[0];
            if (recs[x].evidence < 0) return true;
        }
    }

    // One sample; false when its weight became 0.
    bool Sample(QUV_sampleWeight& w) {
        for (QUV_sampleRecord& r : records) {
            r.state = r.evidence;
            r.mark = 0;
        }
        w.Reset();
        for (size_t i = 0; i < records.size(); ++i) {
            const QUV_sampleRecord& r = records[i];
            if (r.evidence >= 0 && !r.parentPos.empty() && !Walk(static_cast<int>(i), w)) return false;
        }
        QUV_sampleRecord* recs = records.data();
        for (QUV_sampleRecord& r : records) {
            const double* row = r.data + r.RowOffset(recs);
            if (r.state < 0) {
                r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
            } else if (r.mark != kExplained) {
                if (!w.Multiply(row[r.state])) return false;
            }
        }
        return true;
    }
};

}  // namespace

int QUV_updateBeliefsBackSampling(QUV_network& net) {
    int status = 0;
    auto list = QUV_buildSamplingComponents(net, status);
    if (!list) return status;
    QUV_settleSingleRecordComponents(*list);

    const int samples = net.GetSampleCount();
    const int count = list->GetSize();
    std::vector<std::vector<QUV_sampleRecord>> records(count);
    for (int i = 0; i < count; ++i) {
        list->Get(i)->SortTopologically();
        records[i] = QUV_makeSampleRecords(*list->Get(i));
    }
    QUV_randomGenerator& rng = QUV_samplingGenerator(net);

    bool failed = false;
    for (int i = 0; i < count; ++i) {
        size_t largest = 1;
        for (const QUV_sampleRecord& r : records[i]) {
            const size_t rows = static_cast<size_t>(r.table->GetSize()) / static_cast<size_t>(r.outcomes);
            if (rows > largest) largest = rows;
        }
        BackwardSampler sampler{records[i], rng, std::vector<double>(largest), {}, {}};
        sampler.freeParent.reserve(16);
        sampler.coords.reserve(16);
        double total = 0.0;
        QUV_sampleWeight weight;
        QUV_weightScale scale;
        for (int s = 0; s < samples; ++s) {
            if (!sampler.Sample(weight)) continue;
            const double w = scale.Relative(weight, [&](double factor) {
                total *= factor;
                for (QUV_sampleRecord& r : records[i]) {
                    for (double& x : r.weights) x *= factor;
                }
            });
            total += w;
            for (QUV_sampleRecord& r : records[i]) r.weights[r.state] += w;
        }
        const bool missed = total > 0.0 && QUV_missesUndrawableOutcomes(QUV_drawSources(records[i]), total,
                                                                        scale.Exponent(), samples, true);
        if (total > 0.0 && !missed) {
            for (QUV_sampleRecord& r : records[i]) QUV_writeBeliefs(*r.source, r.weights.data(), r.outcomes, total);
        } else {
            QUV_invalidateComponent(*list->Get(i));
            if (missed) {
                QUV_logUndrawableOutcomes(net);
            } else {
                QUV_logNoUsefulSamples(net);
            }
            failed = true;
        }
        records[i].clear();
        list->Release(i);
    }
    return failed ? QUV_NO_USEFUL_SAMPLES : 0;
}
