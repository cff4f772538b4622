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
        x.childMessages.Assign(x.children.size(), n);
        x.childMessagesNew.Assign(x.children.size(), n);
        x.parentMessages.Assign(static_cast<size_t>(pc), x.parentWidth);
        x.parentMessagesNew.Assign(static_cast<size_t>(pc), x.parentWidth);
        x.configProduct.assign(x.parentStrides[0], 1.0);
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
    // No sample kept a weight: there is nothing to estimate from, and nothing is written.
    if (sums.count == 0 || !(sums.sum > 0.0)) return QUV_NO_USEFUL_SAMPLES;
    // Weights that leave almost all of the estimate to a few samples make every belief an accident of
    // those samples: report that instead of beliefs. A small sample count is never refused for it.
    if (sums.EffectiveSize() < std::min(kFewSamples, kCollapsedShare * samples)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The sample weights collapsed onto a few samples: effective sample size %.3g of %d samples.",
                      sums.EffectiveSize(), samples);
        net_.GetLogger().Log(QUV_NO_USEFUL_SAMPLES, text);
        return QUV_NO_USEFUL_SAMPLES;
    }
    // Importance rows may leave outcomes of positive probability undrawable (below 2^-53 of their row);
    // when the evidence may favour them, the samples miss them. Only the draws of ancestors of the
    // evidence enter the weights.
    std::vector<QUV_drawSource> sources;
    for (const QUV_importanceNode& x : nodes_) {
        if (x.evidence < 0 && !x.ancestor) continue;
        const bool hasParents = !x.parents.empty();
        sources.push_back({x.outcomes, x.evidence, x.tableSize, x.table, x.importance.data(), hasParents});
    }
    if (QUV_missesUndrawableOutcomes(sources, sums.sum, scale.Exponent(), samples, false)) {
        QUV_logUndrawableCause(net_);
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
    childMessages.Reset();
    childMessagesNew.Reset();
    parentMessages.Reset();
    parentMessagesNew.Reset();
    std::fill(configProduct.begin(), configProduct.end(), 1.0);
    std::fill(belief.begin(), belief.end(), 0.0);
    std::fill(beliefSaved.begin(), beliefSaved.end(), 0.0);
    for (int k = 0; k < outcomes; ++k) evidenceVector[k] = evidence < 0 || k == evidence ? 1.0 : 0.0;
}

void QUV_importanceNode::ComputeLambda(std::vector<long double>* scratch) {
    for (int k = 0; k < outcomes; ++k) lambda[k] = evidenceVector[k];
    if (evidence >= 0) return;
    if (!scratch) {
        for (size_t j = 0; j < children.size(); ++j) {
            const double* m = childMessages.Narrow(j);
            for (int k = 0; k < outcomes; ++k) lambda[k] *= m[k];
        }
        return;
    }
    std::vector<long double>& wide = *scratch;
    wide.assign(evidenceVector.begin(), evidenceVector.end());
    for (size_t j = 0; j < children.size(); ++j) {
        for (int k = 0; k < outcomes; ++k) wide[k] *= childMessages.At(j, k);
    }
    QUV_storeScaledKeepingSupport(wide.data(), outcomes, lambda.data());
}

int QUV_importanceNode::NormalizeMessages(bool allowUniform) {
    // A row without mass becomes uniform, in doubles.
    auto normalize = [&](QUV_messageRows& rows, size_t r, int n) {
        if (rows.Normalize(r, n)) return true;
        if (!allowUniform) return false;
        rows.SetNarrow(r);
        std::fill(rows.Narrow(r), rows.Narrow(r) + n, 1.0 / n);
        return true;
    };
    for (size_t i = 0; i < parents.size(); ++i) {
        if (!normalize(parentMessages, i, parentOutcomes[i])) return -26;
    }
    for (size_t j = 0; j < children.size(); ++j) {
        if (!normalize(childMessages, j, outcomes)) return -26;
    }
    return 0;
}

int QUV_runImportanceSampler(QUV_network& net, QUV_importanceRoutine routine, int mode) {
    net.InvalidateAllValues();
    QUV_randomGenerator& rng = QUV_samplingGenerator(net);
    int status = 0;
    auto list = QUV_buildSamplingComponents(net, status, mode);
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
int QUV_updateBeliefsLbp(QUV_network& net) {
    return QUV_runImportanceSampler(net, &QUV_importanceNet::RunLbp, QUV_MODE_LOOPY);
}
