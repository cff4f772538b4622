// Logic sampling (HENRION), likelihood sampling (L_SAMPLING, HEURISTIC_IMPORTANCE) and self-importance
// sampling (SELF_IMPORTANCE): forward sampling of every component in topological order.
//
// The sample loop is outside the component loop, so the components' draws interleave in one generator
// stream. Per sample and record: one row lookup and at most one uniform draw; nothing is allocated.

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
    long accepted = 0;  // logic sampling
    double total = 0.0; // the others
};

// Importance tables are re-estimated after every this many samples.
constexpr int kSelfImportancePeriod = 100;

// One sample of one component; false when it was rejected or its weight became 0.
bool DrawLogic(Component& c, QUV_randomGenerator& rng) {
    QUV_sampleRecord* recs = c.records.data();
    for (QUV_sampleRecord& r : c.records) {
        const double* row = r.data + r.RowOffset(recs);
        r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
        if (r.evidence >= 0 && r.state != r.evidence) return false;
    }
    return true;
}

double DrawLikelihood(Component& c, QUV_randomGenerator& rng) {
    QUV_sampleRecord* recs = c.records.data();
    double w = 1.0;
    for (QUV_sampleRecord& r : c.records) {
        const double* row = r.data + r.RowOffset(recs);
        if (r.evidence >= 0) {
            r.state = r.evidence;
            w *= row[r.evidence];
            if (w == 0.0) return 0.0;
        } else {
            r.state = QUV_forwardDraw(row, r.outcomes, rng.Uniform());
        }
    }
    return w;
}

double DrawSelfImportance(Component& c, QUV_randomGenerator& rng) {
    QUV_sampleRecord* recs = c.records.data();
    double b = 1.0, lik = 1.0;
    for (QUV_sampleRecord& r : c.records) {
        const int offset = r.RowOffset(recs);
        if (r.evidence >= 0) {
            r.state = r.evidence;
            lik *= r.data[offset + r.evidence];
            if (lik == 0.0) return 0.0;
        } else {
            const double* irow = r.importance.GetData() + offset;
            r.state = QUV_forwardDraw(irow, r.outcomes, rng.Uniform());
            const double q = irow[r.state];
            // A drawn outcome of importance 0 is only the fallback to the last outcome; it leaves b alone.
            if (q != 0.0) {
                b *= r.data[offset + r.state] / q;
                if (b == 0.0) return 0.0;
            }
        }
    }
    return b * lik;
}

void UpdateImportanceTables(Component& c) {
    for (QUV_sampleRecord& r : c.records) {
        r.accumulator.Normalize();
        r.importance.SetToSum(r.accumulator, *r.table);
        r.importance.Normalize();
    }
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
                r.importance = *r.table;
                r.accumulator = *r.table;
                r.accumulator.FillWith(0.0);
            }
        }
    }

    QUV_randomGenerator& rng = QUV_samplingGenerator(net);
    for (int s = 0; s < samples; ++s) {
        for (Component& c : components) {
            if (member == Member::Logic) {
                if (!DrawLogic(c, rng)) continue;
                ++c.accepted;
                for (QUV_sampleRecord& r : c.records) ++r.counts[r.state];
                continue;
            }
            const double w = member == Member::Likelihood ? DrawLikelihood(c, rng) : DrawSelfImportance(c, rng);
            if (w == 0.0) continue;
            c.total += w;
            for (QUV_sampleRecord& r : c.records) r.weights[r.state] += w;
            if (member != Member::SelfImportance) continue;
            const QUV_sampleRecord* recs = c.records.data();
            for (QUV_sampleRecord& r : c.records) r.accumulator.At(r.RowOffset(recs) + r.state) += w;
            if (s > 0 && s % kSelfImportancePeriod == 0) UpdateImportanceTables(c);
        }
    }

    bool failed = false;
    std::vector<double> estimate;
    for (int i = 0; i < static_cast<int>(components.size()); ++i) {
        Component& c = components[i];
        // A total that is not a positive number (none survived, or the weights overflowed to NaN) gives
        // no estimate.
        const bool useful = member == Member::Logic ? c.accepted > 0 : c.total > 0.0;
        if (useful) {
            for (QUV_sampleRecord& r : c.records) {
                if (member == Member::Logic) {
                    estimate.assign(r.counts.begin(), r.counts.end());
                    for (double& x : estimate) x /= static_cast<double>(c.accepted);
                    QUV_writeBeliefs(*r.source, estimate.data(), r.outcomes, 1.0);
                } else {
                    QUV_writeBeliefs(*r.source, r.weights.data(), r.outcomes, 1.0 / c.total);
                }
            }
        } else {
            QUV_invalidateComponent(*c.model);
            QUV_logNoUsefulSamples(net);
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
