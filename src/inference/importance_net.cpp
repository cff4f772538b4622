// The importance-sampler network, its sampling phase and the driver of AIS, EPIS and loopy belief
// propagation.

#include "inference/importance_net.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "inference/bn_algorithms.h"
#include "inference/random_generator.h"
#include "inference/sampling_frame.h"

namespace {

// A sampling phase whose weights leave fewer than this many effective samples, and fewer than this
// share of its sample count, fails with -5. Ordinary networks keep well above one per cent of their
// samples; a collapsed run keeps one or two whatever its sample count.
constexpr double kFewSamples = 10.0;
constexpr double kCollapsedShare = 0.001;

}  // namespace

QUV_importanceNet::QUV_importanceNet(QUV_samplingModel& model, QUV_network& net, QUV_randomGenerator& rng)
    : model_(model), net_(net), rng_(rng) {
    model_.SortTopologically();
    const int n = model_.GetSize();
    nodes_.resize(n);
    for (int i = 0; i < n; ++i) {
        QUV_samplingNode* r = model_[i];
        QUV_importanceNode& x = nodes_[i];
        x.source = r;
        x.outcomes = r->GetNumberOfOutcomes();
        x.evidence = r->evidence;
        x.state = r->evidence >= 0 ? r->evidence : 0;
        x.table = r->GetTable()->GetData();
        x.tableSize = r->GetTable()->GetSize();
        for (const QUV_samplingNode* p : r->parents) {
            x.parents.push_back(p->modelIndex);
            x.parentOutcomes.push_back(p->GetNumberOfOutcomes());
        }
        for (const QUV_samplingNode* c : r->children) x.children.push_back(c->modelIndex);
    }
    for (int i = 0; i < n; ++i) {
        QUV_importanceNode& x = nodes_[i];
        for (int p : x.parents) {
            const auto& kids = nodes_[p].children;
            x.slotInParent.push_back(static_cast<int>(std::find(kids.begin(), kids.end(), i) - kids.begin()));
        }
        for (int c : x.children) {
            const auto& ps = nodes_[c].parents;
            x.slotInChild.push_back(static_cast<int>(std::find(ps.begin(), ps.end(), i) - ps.begin()));
        }
    }
    for (int i = 0; i < n; ++i) {
        if (nodes_[i].evidence < 0) continue;
        // Cleared right after its own walk, so an observed node that is an ancestor of a later observed
        // node is marked again by that node's walk.
        MarkAncestors(i);
        nodes_[i].ancestor = false;
    }
}

void QUV_importanceNet::MarkAncestors(int position) {
    std::vector<int> work{position};
    while (!work.empty()) {
        const int i = work.back();
        work.pop_back();
        if (nodes_[i].ancestor) continue;
        nodes_[i].ancestor = true;
        for (int p : nodes_[i].parents) work.push_back(p);
    }
}

void QUV_importanceNet::Prepare() {
    for (QUV_importanceNode& x : nodes_) {
        x.importance.assign(x.table, x.table + x.tableSize);
        x.accumulator.assign(x.tableSize, 0.0);
        const int n = x.outcomes;
        x.beliefs.assign(n, 0.0);
        x.evidenceVector.assign(n, 1.0);
        x.lambda.assign(n, 1.0);
        x.pi.assign(n, 1.0);
        x.belief.assign(n, 0.0);
        x.beliefSaved.assign(n, 0.0);
        const int pc = static_cast<int>(x.parents.size());
        x.parentStrides.assign(pc + 1, 1);
        for (int i = pc - 1; i >= 0; --i) x.parentStrides[i] = x.parentStrides[i + 1] * x.parentOutcomes[i];
        x.parentWidth = 0;
        for (int k : x.parentOutcomes) x.parentWidth = std::max(x.parentWidth, k);
        x.childMessages.assign(x.children.size() * n, 1.0L);
        x.childMessagesNew.assign(x.children.size() * n, 1.0L);
        x.parentMessages.assign(static_cast<size_t>(pc) * x.parentWidth, 1.0L);
        x.parentMessagesNew.assign(static_cast<size_t>(pc) * x.parentWidth, 1.0L);
        x.configProduct.assign(x.parentStrides[0], 1.0);
        x.smallestEntry = 1.0;
        for (int k = 0; k < x.tableSize; ++k) {
            if (x.table[k] > 0.0 && x.table[k] < x.smallestEntry) x.smallestEntry = x.table[k];
        }
    }
}

void QUV_importanceNet::ResetBeliefAccumulators() {
    for (QUV_importanceNode& x : nodes_) {
        std::fill(x.beliefs.begin(), x.beliefs.end(), 0.0);
        if (x.evidence >= 0) x.beliefs[x.evidence] = 1.0;
    }
}

bool QUV_importanceNet::DrawSample(QUV_sampleWeight& w) {
    QUV_importanceNode* nodes = nodes_.data();
    w.Reset();
    for (QUV_importanceNode& x : nodes_) {
        const int offset = x.ConfigOffset(nodes);
        if (x.evidence >= 0) {
            if (!w.Multiply(x.table[offset + x.evidence])) return false;
        } else {
            const double* row = x.importance.data() + offset;
            const int k = QUV_importanceDraw(row, x.outcomes, rng_.Uniform());
            if (k < 0) return false;
            x.state = k;
            if (!w.MultiplyRatio(x.table[offset + k], row[k])) return false;
        }
    }
    return true;
}

void QUV_importanceNet::WriteBeliefs(int position, const double* values) {
    QUV_writeBeliefs(*nodes_[position].source, values, nodes_[position].outcomes, 1.0);
}

int QUV_importanceNet::Sample() {
    for (QUV_importanceNode& x : nodes_) std::fill(x.accumulator.begin(), x.accumulator.end(), 0.0);
    const int samples = net_.GetSampleCount();
    // The belief accumulators hold weights relative to one reference (QUV_weightScale); the observed nodes'
    // indicator is left alone by a rescale, since it is normalized on its own.
    QUV_weightScale scale;
    QUV_sampleWeight weight;
    QUV_weightSums sums;
    for (int s = 0; s < samples; ++s) {
        if (!DrawSample(weight)) continue;
        const double w = scale.Relative(weight, [&](double factor) {
            sums.Scale(factor);
            for (QUV_importanceNode& x : nodes_) {
                if (x.evidence >= 0) continue;
                for (double& b : x.beliefs) b *= factor;
            }
        });
        sums.Add(w);
        for (QUV_importanceNode& x : nodes_) {
            if (x.evidence < 0) x.beliefs[x.state] += w;
        }
    }
    // Weights that leave almost all of the estimate to a few samples make every belief an accident of
    // those samples: report that instead of beliefs. A small sample count is never refused for it.
    if (sums.count > 0 && sums.EffectiveSize() < std::min(kFewSamples, kCollapsedShare * samples)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The sample weights collapsed onto a few samples: effective sample size %.3g of %d samples.",
                      sums.EffectiveSize(), samples);
        net_.GetLogger().Log(QUV_NO_USEFUL_SAMPLES, text);
        return QUV_NO_USEFUL_SAMPLES;
    }
    for (int i = 0; i < GetSize(); ++i) {
        QUV_importanceNode& x = nodes_[i];
        double sum = 0.0;
        for (double b : x.beliefs) sum += b;
        // Nothing to estimate from: the node keeps the not-valid mark the driver gave it.
        if (!(sum > 0.0)) return QUV_NO_USEFUL_SAMPLES;
        QUV_divideBySum(x.beliefs.data(), x.outcomes, sum);
        WriteBeliefs(i, x.beliefs.data());
    }
    return 0;
}

void QUV_importanceNode::ResetMessages() {
    std::fill(lambda.begin(), lambda.end(), 1.0);
    std::fill(pi.begin(), pi.end(), 1.0);
    std::fill(childMessages.begin(), childMessages.end(), 1.0L);
    std::fill(childMessagesNew.begin(), childMessagesNew.end(), 1.0L);
    std::fill(parentMessages.begin(), parentMessages.end(), 1.0L);
    std::fill(parentMessagesNew.begin(), parentMessagesNew.end(), 1.0L);
    std::fill(configProduct.begin(), configProduct.end(), 1.0);
    std::fill(belief.begin(), belief.end(), 0.0);
    std::fill(beliefSaved.begin(), beliefSaved.end(), 0.0);
    for (int k = 0; k < outcomes; ++k) evidenceVector[k] = evidence < 0 || k == evidence ? 1.0 : 0.0;
}

void QUV_importanceNode::ComputeLambda(std::vector<long double>& wide) {
    wide.assign(evidenceVector.begin(), evidenceVector.end());
    if (evidence < 0) {
        for (size_t j = 0; j < children.size(); ++j) {
            const long double* m = childMessages.data() + j * outcomes;
            for (int k = 0; k < outcomes; ++k) wide[k] *= m[k];
        }
    }
    QUV_storeScaled(wide.data(), outcomes, lambda.data());
}

namespace {

// The row divided by its sum; its smallest positive entry afterwards (1 for none), or -1 for a row
// without mass that may not become uniform.
long double NormalizeRow(long double* row, int n, bool allowUniform) {
    long double sum = 0.0L;
    for (int k = 0; k < n; ++k) sum += row[k];
    if (sum > 0.0L && std::isfinite(sum)) {
        const long double inverse = 1.0L / sum;
        long double smallest = 1.0L;
        for (int k = 0; k < n; ++k) {
            row[k] *= inverse;
            if (row[k] > 0.0L && row[k] < smallest) smallest = row[k];
        }
        return smallest;
    }
    if (!allowUniform) return -1.0L;
    for (int k = 0; k < n; ++k) row[k] = 1.0L / n;
    return 1.0L / n;
}

}  // namespace

int QUV_importanceNode::NormalizeMessages(bool allowUniform, long double* floor) {
    long double product = 1.0L;
    for (size_t i = 0; i < parents.size(); ++i) {
        const long double smallest = NormalizeRow(parentMessages.data() + i * parentWidth, parentOutcomes[i], allowUniform);
        if (smallest < 0.0L) return -26;
        product *= smallest;
    }
    for (size_t j = 0; j < children.size(); ++j) {
        const long double smallest = NormalizeRow(childMessages.data() + j * outcomes, outcomes, allowUniform);
        if (smallest < 0.0L) return -26;
        // An observed node's lambda is its evidence alone.
        if (evidence < 0) product *= smallest;
    }
    if (floor) *floor = product;
    return 0;
}

int QUV_runImportanceSampler(QUV_network& net, QUV_importanceRoutine routine) {
    net.InvalidateAllValues();
    QUV_randomGenerator& rng = QUV_samplingGenerator(net);
    int status = 0;
    auto list = QUV_buildSamplingComponents(net, status);
    if (!list) return status;
    for (int i = 0; i < list->GetSize(); ++i) {
        int result = 0;
        {
            QUV_importanceNet inet(*list->Get(i), net, rng);
            inet.Prepare();
            result = (inet.*routine)();
        }
        if (result < 0) {
            QUV_logNoUsefulSamples(net);
            return QUV_NO_USEFUL_SAMPLES;
        }
        list->Release(i);
    }
    return 0;
}

int QUV_updateBeliefsAisSampling(QUV_network& net) { return QUV_runImportanceSampler(net, &QUV_importanceNet::RunAis); }
int QUV_updateBeliefsEpisSampling(QUV_network& net) { return QUV_runImportanceSampler(net, &QUV_importanceNet::RunEpis); }
int QUV_updateBeliefsLbp(QUV_network& net) { return QUV_runImportanceSampler(net, &QUV_importanceNet::RunLbp); }
