// AIS sampling (AIS_SAMPLING): adaptive importance sampling. Heuristic importance tables for the
// ancestors of the evidence are learnt from weighted learning samples, then the sampling phase draws
// from them. The learning samples never enter the estimate.
//
// The lift of small probabilities is kept only as far as its cost to the effective sample size stays
// within a budget (BlendWithinBudget): on a long chain of ancestors the full lift leaves every weight
// to a handful of samples, and learning from those cannot recover.
//
// Each learning batch also measures the tables it was drawn from: its effective sample size
// (Σw)² / Σw² over the batch's draws, dropped ones included. The sampling phase draws from the learnt
// tables when the last batch measured the best size so far, and otherwise from the tables of the best
// batch. Learning moves every ancestor's table towards a weighted frequency that carries sampling
// noise; on a network of thousands of ancestors (a long chain observed at its end) that noise
// multiplies into weights of which a few samples carry all, the next batch learns from those few and
// the tables run away from the posterior. The measure lets the heuristic tables, or the best learnt
// ones, stand where learning made things worse, and costs nothing where learning improves the tables.
//
// When even the best batch kept less than one per cent of its draws, the heuristic start has failed
// (flat rows for the parents of many observed nodes, as in a hidden chain observed at every node, put
// the weight of a run on one sample). Learning then starts again from the network's own tables, and
// the result is blended with those tables within the same budget, so that rows the learning pushed
// far below the tables cannot bring the collapse back as rare, huge weights. Networks whose learning
// works never take this path and pay nothing for it.

#include <algorithm>

#include "core/scaled_arithmetic.h"
#include "inference/importance_net.h"

namespace {

constexpr double kInitialLearningRate = 0.4;
constexpr double kLearningDecay = 0.9;
constexpr int kLearningSamples = 25000;
constexpr int kUpdatePeriod = 2500;
constexpr int kBatches = kLearningSamples / kUpdatePeriod;
constexpr int kUniformFrom = 21;  // outcome count from which the heuristic is always uniform
// A learning batch whose effective sample size is below this share of its draws has collapsed.
constexpr double kFailedLearningShare = 0.01;

double Threshold(int outcomes) {
    if (outcomes <= 5) return 0.1;
    if (outcomes <= 8) return 0.04;
    return 0.0025;
}

}  // namespace

void QUV_importanceNet::InitImportanceTable(int position, bool uniform) {
    QUV_importanceNode& x = nodes_[position];
    if (!x.ancestor) return;
    const int n = x.outcomes;
    const bool flat = uniform || n >= kUniformFrom;
    const double theta = Threshold(n);
    for (int offset = 0; offset < x.tableSize; offset += n) {
        const double* row = x.table + offset;
        double* imp = x.importance.data() + offset;
        int nonZero = 0, best = 0;
        for (int k = 0; k < n; ++k) {
            if (row[k] != 0.0) ++nonZero;
            if (row[k] > row[best]) best = k;
        }
        if (flat) {
            for (int k = 0; k < n; ++k) imp[k] = row[k] != 0.0 ? 1.0 / nonZero : 0.0;
            continue;
        }
        double excess = 0.0;
        for (int k = 0; k < n; ++k) {
            if (row[k] != 0.0 && row[k] < theta) {
                imp[k] = theta;
                excess += theta - row[k];
            } else {
                imp[k] = row[k];
            }
        }
        imp[best] -= excess;
    }
}

void QUV_importanceNet::UpdateImportanceTable(int position) {
    QUV_importanceNode& x = nodes_[position];
    const int n = x.outcomes;
    for (int offset = 0; offset < x.tableSize; offset += n) {
        double* acc = x.accumulator.data() + offset;
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += acc[k];
        if (s == 0.0) continue;
        double* imp = x.importance.data() + offset;
        // The accumulator holds weights relative to the batch's reference, and a row that only samples
        // of tiny weight reached sums to a subnormal number, whose reciprocal is infinite: such a row is
        // divided entry by entry. The accumulator is cleared below, so it is divided in place.
        QUV_divideBySum(acc, n, s);
        for (int k = 0; k < n; ++k) imp[k] = imp[k] * (1.0 - learningRate_) + learningRate_ * acc[k];
    }
    std::fill(x.accumulator.begin(), x.accumulator.end(), 0.0);
}

double QUV_importanceNet::LearnBatch(QUV_weightScale& kept) {
    const QUV_importanceNode* nodes = nodes_.data();
    QUV_sampleWeight weight;
    QUV_weightSums batch;
    QUV_weightScale scale = kept;  // a local copy the loop can keep in registers
    for (int i = 0; i < kUpdatePeriod; ++i) {
        if (!DrawSample(weight)) continue;
        const double w = scale.Relative(weight, [&](double factor) {
            batch.Scale(factor);
            for (QUV_importanceNode& x : nodes_) {
                for (double& a : x.accumulator) a *= factor;
            }
        });
        batch.Add(w);
        // The weighted frequency of each cell: the learnt table moves towards the posterior of the node
        // given its parents and the evidence. Weighing by the square of the importance times the weight
        // over-concentrates the tables on a few heavy samples, and the estimate then misses the exact
        // posterior by several hundredths after 10^5 samples.
        for (QUV_importanceNode& x : nodes_) {
            if (x.evidence >= 0) continue;
            x.accumulator[x.ConfigOffset(nodes) + x.state] += w;
        }
    }
    kept = scale;
    return batch.EffectiveSize();
}

double QUV_importanceNet::Learn() {
    learningRate_ = kInitialLearningRate;
    QUV_weightScale scale;
    double bestSize = -1.0;
    bool lastBest = true;
    std::vector<std::vector<double>> best(GetSize());
    for (int b = 0; b < kBatches; ++b) {
        const double size = LearnBatch(scale);
        lastBest = size >= bestSize;
        if (lastBest) {
            bestSize = size;
            for (int k = 0; k < GetSize(); ++k) {
                if (nodes_[k].ancestor) best[k] = nodes_[k].importance;
            }
        }
        for (int k = 0; k < GetSize(); ++k) {
            if (nodes_[k].ancestor) UpdateImportanceTable(k);
        }
        learningRate_ *= kLearningDecay;
    }
    if (!lastBest) {
        for (int k = 0; k < GetSize(); ++k) {
            if (nodes_[k].ancestor) nodes_[k].importance.swap(best[k]);
        }
    }
    return bestSize;
}

int QUV_importanceNet::RunAis() {
    ResetBeliefAccumulators();
    // The accumulators hold the rows before the lift (the tables) for BlendWithinBudget.
    for (int i = 0; i < GetSize(); ++i) {
        QUV_importanceNode& x = nodes_[i];
        if (x.evidence >= 0) continue;
        InitImportanceTable(i, false);
        if (x.ancestor) std::copy(x.table, x.table + x.tableSize, x.accumulator.begin());
    }
    for (const QUV_importanceNode& x : nodes_) {
        if (x.evidence < 0) continue;
        for (int p : x.parents) {
            InitImportanceTable(p, true);
            // The flat rows of the evidence's parents are no lift of small probabilities: they stay.
            if (nodes_[p].evidence < 0) nodes_[p].accumulator = nodes_[p].importance;
        }
    }
    BlendWithinBudget();
    for (QUV_importanceNode& x : nodes_) std::fill(x.accumulator.begin(), x.accumulator.end(), 0.0);
    const double size = Learn();
    if (size < kFailedLearningShare * kUpdatePeriod) {
        std::vector<std::vector<double>> learnt(GetSize());
        for (int k = 0; k < GetSize(); ++k) {
            QUV_importanceNode& x = nodes_[k];
            if (!x.ancestor) continue;
            learnt[k].swap(x.importance);
            x.importance.assign(x.table, x.table + x.tableSize);
        }
        if (Learn() <= size) {
            for (int k = 0; k < GetSize(); ++k) {
                if (nodes_[k].ancestor) nodes_[k].importance.swap(learnt[k]);
            }
        }
        for (QUV_importanceNode& x : nodes_) {
            if (!x.ancestor || x.evidence >= 0) continue;
            x.accumulator = x.importance;
            x.importance.assign(x.table, x.table + x.tableSize);
        }
        BlendWithinBudget();
    }
    return Sample();
}
