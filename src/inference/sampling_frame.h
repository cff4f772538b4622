#pragma once

// The frame that the stochastic and message-passing algorithms share (codes 1, 3 to 9): building the
// component models in sampling mode, the generator, the two rules by which an outcome is drawn, the
// lookup of a record's table row, how estimates become beliefs and how a failed component is reported.
//
// A record's table has its parents' dimensions in parent order and its own outcomes last (last
// fastest), so the row for the current parent states starts at Σ state(parent i) · stride(i); the
// strides are the table's own and are read once per component, not per sample.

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

// The component models of the network in sampling mode. status is 0, or -5 when an observed record
// settled on its own has evidence of probability zero (each such node is logged with -43 by the build,
// then -5 is logged): samples would never see that evidence, so the update must not report success.
// Null with status 0 when the network has no node (or no live target).
std::unique_ptr<QUV_samplingModelList> QUV_buildSamplingComponents(QUV_network& net, int& status);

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

// Writes n estimates, each multiplied by scale, into the beliefs of the record's node (one dimension of
// n entries) and marks the value valid. Nothing for an auxiliary record.
void QUV_writeBeliefs(QUV_samplingNode& record, const double* estimates, int n, double scale);

// For every record of the component whose node's value carries neither real nor propagated evidence,
// the value's evidence, valid and propagated flags are cleared.
void QUV_invalidateComponent(const QUV_samplingModel& model);

// Every component of one record is settled (its table becomes its node's beliefs) and removed from
// the list; the others keep their order.
void QUV_settleSingleRecordComponents(QUV_samplingModelList& list);

// One record of a component as the samplers of the forward family (logic, likelihood, self-importance
// and backward sampling) see it. Parents are referred to by position in the component's record array.
struct QUV_sampleRecord {
    int mark = 0;
    int state = 0;
    std::vector<int> counts;      // logic sampling: accepted samples per outcome
    std::vector<double> weights;  // the others: summed weight per outcome
    QUV_doubleMatrix importance;  // self-importance: the importance table (copy of the table at first)
    QUV_doubleMatrix accumulator; // self-importance: summed weight per table cell
    QUV_samplingNode* source = nullptr;
    int outcomes = 0;
    int evidence = -1;
    const QUV_doubleMatrix* table = nullptr;
    const double* data = nullptr;  // the table's values
    std::vector<int> parentPos;
    std::vector<int> parentStride;  // stride of each parent dimension in the table

    // Offset of the first cell of the row for the parents' current states.
    int RowOffset(const QUV_sampleRecord* records) const {
        int offset = 0;
        for (size_t i = 0; i < parentPos.size(); ++i) offset += records[parentPos[i]].state * parentStride[i];
        return offset;
    }
};

// One sample record per record of the model, in the model's current order; counts, weights and marks 0.
std::vector<QUV_sampleRecord> QUV_makeSampleRecords(const QUV_samplingModel& model);
