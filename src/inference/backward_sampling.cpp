// Backward sampling (BACK_SAMPLING): before drawing forward, every observed record draws its unset
// parents in proportion to how well they explain its outcome, walking up the chain of first parents.
// The weight of a sample is the product of the normalizers of those backward draws and of
// P(state | parents) of every set record that was not explained backwards.

#include <vector>

#include "core/network.h"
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

    // Draws the unset parents of the walk that starts at the observed record start. Returns the factor
    // the walk contributes (0 abandons the sample).
    double Walk(int start) {
        double w = 1.0;
        QUV_sampleRecord* recs = records.data();
        int x = start;
        while (true) {
            QUV_sampleRecord& r = recs[x];
            // A record whose own state is still open (a draw that rounding left unmatched) cannot be
            // explained; the forward phase draws what remains.
            if (r.mark == kExplained || r.parentPos.empty() || r.state < 0) return w;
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
                w *= s;
                if (w == 0.0) return 0.0;
                const double scale = 1.0 / s;
                const double u = rng.Uniform();
                double running = 0.0;
                int chosen = -1;
                for (int e = 0; e < size; ++e) {
                    running += sub[e] * scale;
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
        }
    }

    double Sample() {
        for (QUV_sampleRecord& r : records) {
            r.state = r.evidence;
            r.mark = 0;
        }
        double w = 1.0;
        for (size_t i = 0; i < records.size() && w != 0.0; ++i) {
            if (records[i].evidence >= 0 && !records[i].parentPos.empty()) w *= Walk(static_cast<int>(i));
        }
        if (w == 0.0) return 0.0;
        QUV_sampleRecord* recs = records.data();
        for (QUV_sampleRecord& r : records) {
            const double* row = r.data + r.RowOffset(recs);
            if (r.state < 0) {
                r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
            } else if (r.mark != kExplained) {
                w *= row[r.state];
                if (w == 0.0) return 0.0;
            }
        }
        return w;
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
        for (int s = 0; s < samples; ++s) {
            const double w = sampler.Sample();
            if (w == 0.0) continue;
            total += w;
            for (QUV_sampleRecord& r : records[i]) r.weights[r.state] += w;
        }
        if (total > 0.0) {
            for (QUV_sampleRecord& r : records[i]) QUV_writeBeliefs(*r.source, r.weights.data(), r.outcomes, 1.0 / total);
        } else {
            QUV_invalidateComponent(*list->Get(i));
            QUV_logNoUsefulSamples(net);
            failed = true;
        }
        records[i].clear();
        list->Release(i);
    }
    return failed ? QUV_NO_USEFUL_SAMPLES : 0;
}
