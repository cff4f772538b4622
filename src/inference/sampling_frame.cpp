// The shared frame of the sampling and message-passing algorithms.

#include "inference/sampling_frame.h"

#include <algorithm>
#include <cmath>

#include "core/network.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "definitions/node_val.h"
#include "inference/random_generator.h"

// Logs under the same code that QUV_buildSamplingComponents hands back as its status, so the log
// entry and the returned status agree.
void QUV_logNoUsefulSamples(QUV_network& net) {
    net.GetLogger().Log(QUV_NO_USEFUL_SAMPLES, "No useful samples have been generated for some of nodes.");
}

// Returns null with status QUV_NO_USEFUL_SAMPLES as soon as one piece of evidence is counted as
// impossible, after logging it; the list already built is then freed. Otherwise status is 0, so
// callers test the status or the pointer before using the list.
std::unique_ptr<QUV_samplingModelList> QUV_buildSamplingComponents(QUV_network& net, int& status, int mode) {
    int impossible = 0;
    auto list = QUV_samplingModelList::Create(net, mode, &impossible);
    status = 0;
    if (impossible > 0) {
        QUV_logNoUsefulSamples(net);
        status = QUV_NO_USEFUL_SAMPLES;
        return nullptr;
    }
    return list;
}

// Each call reseeds first, so a run fetches the reference once and keeps it; fetching it again
// midway would disturb the stream.
QUV_randomGenerator& QUV_samplingGenerator(QUV_network& net) {
    net.ReseedRandomGenerator();
    return net.GetRandomGenerator();
}

// Turns accumulated estimates into beliefs by dividing the n entries by total. Records without a
// node or value are skipped silently.
void QUV_writeBeliefs(QUV_samplingNode& record, const double* estimates, int n, double total) {
    if (!record.node || !record.node->GetValue()) return;
    // An observed node's value is the indicator of its outcome, not the estimate rounding leaves near it.
    if (record.evidence >= 0) {
        record.SetEvidence(record.evidence);
        return;
    }
    // Resizing comes before the matrix data pointer is taken, and the valid flag is set only once
    // the numbers are in place.
    record.ResizeBeliefs(n);
    QUV_nodeVal* value = record.node->GetValue();
    QUV_divideBySum(estimates, value->GetMatrixForEdit()->GetData(), n, total);
    value->SetValid(true);
}

// Only flags are cleared; the stored numbers stay but no longer count as valid. Nodes with
// evidence are passed over, so their indicator values survive.
void QUV_invalidateComponent(const QUV_samplingModel& model) {
    for (const QUV_samplingNode* r : model.GetRecords()) {
        if (!r->node || !r->node->GetValue()) continue;
        QUV_nodeVal* value = r->node->GetValue();
        if (value->HasEvidence()) continue;
        value->ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    }
}

void QUV_settleSingleRecordComponents(QUV_samplingModelList& list) {
    // The index advances only past components that are kept: after Erase(i) the next component
    // sits at i.
    for (int i = 0; i < list.GetSize();) {
        QUV_samplingModel* model = list.Get(i);
        if (model->GetSize() != 1) {
            ++i;
            continue;
        }
        (*model)[0]->CopyTableToBeliefs();
        list.Erase(i);
    }
}

// The records borrow the model's nodes and tables (source, table, data), so the model must outlive
// them. Counts and weights start at zero, one entry per outcome.
std::vector<QUV_sampleRecord> QUV_makeSampleRecords(const QUV_samplingModel& model) {
    const int n = model.GetSize();
    std::vector<QUV_sampleRecord> records(n);
    for (int i = 0; i < n; ++i) {
        QUV_samplingNode* source = model[i];
        QUV_sampleRecord& r = records[i];
        r.source = source;
        r.outcomes = source->GetNumberOfOutcomes();
        r.evidence = source->evidence;
        r.table = source->GetTable();
        r.data = r.table->GetData();
        r.counts.assign(r.outcomes, 0);
        r.weights.assign(r.outcomes, 0.0);
        const int parents = static_cast<int>(source->parents.size());
        r.parentPos.resize(parents);
        r.parentStride.resize(parents);
        for (int p = 0; p < parents; ++p) {
            const QUV_samplingNode* parent = source->parents[p];
            // A parent owned by another model has no position among these records and gets -1,
            // which must be tested before indexing.
            r.parentPos[p] = parent->owner == &model ? parent->modelIndex : -1;
            r.parentStride[p] = r.table->GetStride(p);
        }
    }
    return records;
}

namespace {

// The smallest share of its row that a draw of 53 random bits can reach.
constexpr double kDrawResolution = 0x1p-53;

}  // namespace

std::vector<QUV_drawSource> QUV_drawSources(const std::vector<QUV_sampleRecord>& records) {
    std::vector<QUV_drawSource> sources(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const QUV_sampleRecord& r = records[i];
        // The null pointer means outcomes are drawn from the table itself;
        // QUV_missesUndrawableOutcomes then falls back to it.
        sources[i] = {r.outcomes, r.evidence, r.table->GetSize(), r.data, nullptr, !r.parentPos.empty()};
    }
    return sources;
}

// Compares a bound on the weight that draws cannot reach with the mean sample weight, weightSum *
// 2^weightExponent / samples, and returns true when the bound exceeds a thousandth of it. With
// share 2^-60, largest weight 1, weightSum 1024, exponent -55 and 1024 samples, missed is -60 and
// estimate -55; -60 > -55 - 9.97, so the result is true.
bool QUV_missesUndrawableOutcomes(const std::vector<QUV_drawSource>& records, double weightSum, int weightExponent,
                                  int samples, bool backward) {
    if (!(weightSum > 0.0) || samples <= 0) return false;
    double forward = 0.0;            // undrawable prior share, summed over the unobserved records
    QUV_scaledProduct largestWeight;  // the product of the observed records' largest likelihoods
    std::vector<double> upward;      // per observed record: undrawable likelihood / its largest one
    for (const QUV_drawSource& r : records) {
        const int n = r.outcomes;
        const int size = r.size;
        const double* data = r.table;
        if (r.evidence < 0) {
            const double* drawn = r.drawn ? r.drawn : data;
            double worst = 0.0;
            for (int start = 0; start < size; start += n) {
                double row = 0.0, drawnRow = 0.0, undrawable = 0.0;
                for (int k = 0; k < n; ++k) {
                    row += data[start + k];
                    drawnRow += drawn[start + k];
                }
                for (int k = 0; k < n; ++k) {
                    const double x = data[start + k];
                    const double q = drawn[start + k];
                    if (x > 0.0 && q > 0.0 && q < kDrawResolution * drawnRow) undrawable += x;
                }
                // The worst row stands for the record, since which parent configuration a sample
                // meets is not known here; all-zero rows are skipped to avoid dividing by zero.
                if (row > 0.0) worst = std::max(worst, undrawable / row);
            }
            forward += worst;
            continue;
        }
        double largest = 0.0, total = 0.0;
        // Outcomes vary fastest in the table, so this walks the observed outcome's column: with n
        // = 3 and evidence 1, entries 1, 4, 7.
        for (int i = r.evidence; i < size; i += n) {
            largest = std::max(largest, data[i]);
            total += data[i];
        }
        largestWeight.Multiply(largest);
        // Backward sampling draws parent configurations from this column, so the resolution is
        // measured against the column total, not a row sum.
        if (backward && r.hasParents && largest > 0.0) {
            double undrawable = 0.0;
            for (int i = r.evidence; i < size; i += n) {
                if (data[i] > 0.0 && data[i] < kDrawResolution * total) undrawable += data[i];
            }
            // Divided by largest because largestWeight already contains that factor; multiplying
            // them later leaves the undrawable likelihood times the other records' largest ones.
            if (undrawable > 0.0) upward.push_back(undrawable / largest);
        }
    }
    double share = forward;
    for (double u : upward) share += u;
    // Leaves before the logarithms, which need both factors to be positive.
    if (share == 0.0 || largestWeight.IsZero()) return false;
    // Compared as logarithms: both sides may lie far outside the range of doubles.
    const double missed = std::log2(share) + std::log2(largestWeight.mantissa) + static_cast<double>(largestWeight.exponent);
    const double estimate = std::log2(weightSum) + weightExponent - std::log2(static_cast<double>(samples));
    return missed > estimate - std::log2(1000.0);
}

// Logs the general message first, then the cause, both under the same code.
void QUV_logUndrawableOutcomes(QUV_network& net) {
    QUV_logNoUsefulSamples(net);
    QUV_logUndrawableCause(net);
}

void QUV_logUndrawableCause(QUV_network& net) {
    net.GetLogger().Log(QUV_NO_USEFUL_SAMPLES,
                        "Outcomes whose probability is below 2^-53 cannot be drawn, and the evidence may favour "
                        "them: sampling cannot estimate these beliefs.");
}
