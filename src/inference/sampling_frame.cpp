// The shared frame of the sampling and message-passing algorithms.

#include "inference/sampling_frame.h"

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "inference/random_generator.h"

void QUV_logNoUsefulSamples(QUV_network& net) {
    net.GetLogger().Log(QUV_NO_USEFUL_SAMPLES, "No useful samples have been generated for some of nodes.");
}

std::unique_ptr<QUV_samplingModelList> QUV_buildSamplingComponents(QUV_network& net, int& status) {
    int impossible = 0;
    auto list = QUV_samplingModelList::Create(net, QUV_MODE_SAMPLING, &impossible);
    status = 0;
    if (impossible > 0) {
        QUV_logNoUsefulSamples(net);
        status = QUV_NO_USEFUL_SAMPLES;
        return nullptr;
    }
    return list;
}

QUV_randomGenerator& QUV_samplingGenerator(QUV_network& net) {
    net.ReseedRandomGenerator();
    return net.GetRandomGenerator();
}

void QUV_writeBeliefs(QUV_samplingNode& record, const double* estimates, int n, double scale) {
    if (!record.node || !record.node->GetValue()) return;
    record.ResizeBeliefs(n);
    QUV_nodeVal* value = record.node->GetValue();
    double* out = value->GetMatrixForEdit()->GetData();
    for (int k = 0; k < n; ++k) out[k] = estimates[k] * scale;
    value->SetValid(true);
}

void QUV_invalidateComponent(const QUV_samplingModel& model) {
    for (const QUV_samplingNode* r : model.GetRecords()) {
        if (!r->node || !r->node->GetValue()) continue;
        QUV_nodeVal* value = r->node->GetValue();
        if (value->HasEvidence()) continue;
        value->ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    }
}

void QUV_settleSingleRecordComponents(QUV_samplingModelList& list) {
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
            r.parentPos[p] = parent->owner == &model ? parent->modelIndex : -1;
            r.parentStride[p] = r.table->GetStride(p);
        }
    }
    return records;
}
