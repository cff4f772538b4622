// Test ranking when faults on several nodes are pursued: the distance, marginal, independence and
// dependence families of QUV_diagSession.

#include <cmath>
#include <string>

#include "core/memory_capacity.h"
#include "core/node.h"
#include "core/numeric.h"
#include "decisions/diag_session.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

// Turns base-10 logarithms into base-2 ones, so entropies come out in bits: p = 0.5 gives 0.5 *
// 0.30103 * 3.32193 = 0.5.
constexpr double kLog2Of10 = 3.321928094887362;

// Needs p > 0, since the logarithm of 0 would turn the sum into NaN. The callers skip 0 and 1,
// whose terms are zero in the limit.
double EntropyTerm(double p) {
    return -p * std::log10(p) * kLog2Of10;
}

double Norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

}  // namespace

// A node with several pursued states is listed once, at the place of its first state.
std::vector<int> QUV_diagSession::PursuedFaultNodes() {
    std::vector<QUV_diagPursuedState> pursued;
    adapter_->GetPursuedStates(pursued);
    std::vector<int> nodes;
    for (const QUV_diagPursuedState& state : pursued) {
        bool seen = false;
        for (int n : nodes) seen = seen || n == state.node;
        if (!seen) nodes.push_back(state.node);
    }
    return nodes;
}

// Yields one entry per pursued state, not per node, in the adapter's order. Vectors taken from
// baseNet_ and probeNet_ can therefore be compared index by index. A state that covers several
// outcomes gets the sum of their beliefs.
void QUV_diagSession::PursuedProbabilities(QUV_network& net, std::vector<double>& out) {
    out.clear();
    std::vector<QUV_diagPursuedState> pursued;
    adapter_->GetPursuedStates(pursued);
    for (const QUV_diagPursuedState& state : pursued) {
        const double* beliefs = Beliefs(net, state.node);
        double p = 0.0;
        for (int o : state.outcomes) p += beliefs[o];
        out.push_back(p);
    }
}

// Common start of all the rankings here. The base network's targets must be set before UpdateBase,
// and they include the tests and their cost parents because test probabilities and costs are read
// from that update. The probe network needs only the fault nodes, which keeps the many trial
// updates small.
int QUV_diagSession::PrepareMultiFault(QUV_intArray& tests) {
    if (const int prepared = PrepareTests(tests); prepared != 0) return prepared;
    const std::vector<int> faultNodes = PursuedFaultNodes();
    std::vector<int> targets = faultNodes;
    for (int t : tests) targets.push_back(t);
    AddCostParentTargets(tests, targets);
    SetTargets(baseNet_, targets);
    const int status = UpdateBase();
    if (status != 0) return status;
    ComputeCosts(tests);
    SetTargets(probeNet_, faultNodes);
    ApplyDSepFilter(tests, faultNodes);
    for (int& t : tests) {
        // A test without an available cost is turned into a marker instead of being removed, so
        // the array keeps its length and loops over tests must expect negative entries.
        if (t >= 0 && costs_[t] == QUV_NOT_AVAILABLE_VALUE) t = -1;
    }
    return 0;
}

// ---- Distance family ----

double QUV_diagSession::DistanceMeasure(int code, const std::vector<double>& x, const std::vector<double>& y) const {
    const size_t c = x.size();
    switch (code) {
        // The change of largest magnitude, with its sign; on a tie the earlier state wins. x =
        // (0.2, 0.5) and y = (0.3, 0.1) give -0.4.
        case 257: {
            double m = 0.0;
            for (size_t i = 0; i < c; ++i) {
                const double d = y[i] - x[i];
                if (std::fabs(m) < std::fabs(d)) m = d;
            }
            return m;
        }
        // Distance between the two vectors after scaling each to length 1, so only their
        // directions matter. The factor 0.5 makes perpendicular vectors such as (1, 0) and (0, 1)
        // give 1. Code 261 averages this with the mean absolute difference of code 260, which
        // brings the size of the change back in.
        case 258:
        case 261: {
            double l2 = 0.0;
            if (c > 0) {
                // A vector of zeros stays zeros instead of dividing by its zero norm.
                const double nx = Norm(x);
                const double ny = Norm(y);
                double s = 0.0;
                for (size_t i = 0; i < c; ++i) {
                    const double a = nx > 0.0 ? x[i] / nx : 0.0;
                    const double b = ny > 0.0 ? y[i] / ny : 0.0;
                    s += (a - b) * (a - b);
                }
                l2 = std::sqrt(0.5 * s);
            }
            if (code == 258) return l2;
            return 0.5 * (l2 + DistanceMeasure(260, x, y));
        }
        // One minus the cosine of the angle: (0.6, 0.2) against (0.3, 0.1) gives 0, although every
        // probability was halved.
        case 259: {
            double dot = 0.0;
            for (size_t i = 0; i < c; ++i) dot += x[i] * y[i];
            const double denominator = Norm(x) * Norm(y);
            // Two zero vectors do not differ; a zero vector and another one share no direction.
            if (denominator <= 0.0) return Norm(x) == Norm(y) ? 0.0 : 1.0;
            return 1.0 - dot / denominator;
        }
        case 260: {
            double s = 0.0;
            for (size_t i = 0; i < c; ++i) s += std::fabs(x[i] - y[i]);
            return c > 0 ? s / static_cast<double>(c) : 0.0;
        }
        default:
            return -1.0;
    }
}

int QUV_diagSession::RankByDistance(int code) {
    // Without pursued faults this ranking reports -2, whereas RankByMarginal returns 0 and adds
    // nothing.
    if (adapter_->GetPursuedFaults().GetSize() == 0) return -2;
    QUV_intArray tests;
    int status = PrepareMultiFault(tests);
    if (status != 0) return status;
    std::vector<double> x;
    std::vector<double> y;
    // x is the baseline for every test and for the past observations, so it must not be
    // overwritten below; y is the scratch vector.
    PursuedProbabilities(baseNet_, x);
    const int c = static_cast<int>(x.size());
    std::vector<double> perOutcome;
    for (int t : tests) {
        if (t < 0) {
            AddMarkerRecord(t);
            continue;
        }
        const int n = Live().GetNode(t)->GetDefinition()->GetNumberOfOutcomes();
        const std::vector<double> testProbs(Beliefs(baseNet_, t), Beliefs(baseNet_, t) + n);
        // The offset is taken before the first append and marks the start of this test's block: n
        // outcome probabilities, n rows of c fault probabilities, then n distances. With n = 2 and
        // c = 3 that is 2 + 6 + 2 = 10 values. The record stores offset, n and c, so the order of
        // the appends is part of the format.
        const int offset = adapter_->GetDetailSize();
        adapter_->AppendDetails(testProbs.data(), n);
        perOutcome.assign(n, 0.0);
        double m = 0.0;
        for (int k = 0; k < n; ++k) {
            bool tried = false;
            status = TryOutcome(t, k, testProbs[k], tried);
            if (status != 0) return status;
            if (tried) {
                PursuedProbabilities(probeNet_, y);
            } else {
                // An outcome that was not tried leaves the probe without a result for it. It
                // counts as no change, and its row repeats the baseline so that the block keeps
                // its n rows.
                y = x;
            }
            perOutcome[k] = DistanceMeasure(code, x, y);
            // The test scores by its most telling outcome, not by an average: the outcome's
            // probability carries no weight here. The sign survives, which matters for code 257.
            if (std::fabs(m) < std::fabs(perOutcome[k])) m = perOutcome[k];
            adapter_->AppendDetails(y.data(), c);
            ReleaseOutcome(t, tried);
        }
        adapter_->AppendDetails(perOutcome.data(), n);
        AddRecord(t, m, -1.0, costs_[t], offset, n, c);
    }
    return ScorePastObservations([&](double& value) {
        PursuedProbabilities(probeNet_, y);
        value = DistanceMeasure(code, x, y);
        return 0;
    });
}

// ---- Marginal family ----

double QUV_diagSession::MarginalMeasure(int code, const std::vector<double>& p) const {
    // Both variants run from -1, when the probabilities are least decided, to 0, when each is 0 or
    // 1. With bit 64 the least decided point is 0.5: (0.5, 0.5) gives -1 and (1, 0) gives 4 * 0.5
    // / 2 - 1 = 0.
    const double c = static_cast<double>(p.size());
    double sum = 0.0;
    if (code & 64) {
        for (double x : p) sum += (x - 0.5) * (x - 0.5);
        return 4.0 * sum / c - 1.0;
    }
    // Here the least decided point is a = 1 - 1/c. The stretch above a is shorter than the one
    // below, so it is scaled by c - 1 to make both ends weigh the same. With c = 4, a is 0.75: x =
    // 0 gives d = -0.75, and x = 1 gives 0.25 * 3 = 0.75.
    const double a = 1.0 - 1.0 / c;
    for (double x : p) {
        const double d = x <= a ? x - a : (x - a) * (c - 1.0);
        sum += d * d;
    }
    return sum / (a * a * c) - 1.0;
}

// ---- Independence and dependence families ----

void QUV_diagSession::GroupFaultsByNode(FaultGroups& groups, bool sortByCount) {
    groups = FaultGroups();
    std::vector<QUV_diagPursuedState> pursued;
    adapter_->GetPursuedStates(pursued);
    for (const QUV_diagPursuedState& state : pursued) {
        size_t i = 0;
        while (i < groups.nodes.size() && groups.nodes[i] != state.node) ++i;
        if (i == groups.nodes.size()) {
            groups.nodes.push_back(state.node);
            groups.counts.push_back(Live().GetNode(state.node)->GetDefinition()->GetNumberOfOutcomes());
            groups.outcomes.emplace_back();
        }
        // States on the same node are merged, so a configuration hits this node when its outcome
        // belongs to any of them.
        for (int o : state.outcomes) groups.outcomes[i].Add(o);
    }
    // Only the joint table asks for the sort. It puts the node with the most outcomes last, the
    // position ComputeJointFaultTable never has to enumerate.
    if (!sortByCount) return;
    // Stable insertion sort by outcome count: equal counts keep their order of first appearance.
    for (size_t i = 1; i < groups.nodes.size(); ++i) {
        for (size_t j = i; j > 0 && groups.counts[j - 1] > groups.counts[j]; --j) {
            std::swap(groups.nodes[j - 1], groups.nodes[j]);
            std::swap(groups.counts[j - 1], groups.counts[j]);
            std::swap(groups.outcomes[j - 1], groups.outcomes[j]);
        }
    }
}

// The lowest of the three bits wins when several are set, and none set means mode 0.
// MatchesFaultMode reads 0 as at least one faulty node, 1 as exactly one and 2 as all of them.
int QUV_diagSession::FaultMode(int code) {
    if (code & 8) return 0;
    if (code & 16) return 1;
    if (code & 32) return 2;
    return 0;
}

// The configuration holds one outcome index per group, in group order. With two nodes of which one
// is at a pursued outcome, modes 0 and 1 match and mode 2 does not.
bool QUV_diagSession::MatchesFaultMode(const FaultGroups& groups, const std::vector<int>& configuration, int mode) {
    int hits = 0;
    for (size_t i = 0; i < groups.nodes.size(); ++i) {
        if (groups.outcomes[i].FindPosition(configuration[i]) >= 0) ++hits;
    }
    if (mode == 1) return hits == 1;
    if (mode == 2) return hits == static_cast<int>(groups.nodes.size());
    return hits >= 1;
}

// Odometer over the fault nodes' outcomes, last node fastest; false after the last configuration.
static bool NextConfiguration(std::vector<int>& configuration, const std::vector<int>& counts) {
    // With counts {2, 3}, (0, 2) is followed by (1, 0). After (1, 2) the vector is back at (0, 0)
    // and the result is false.
    for (int i = static_cast<int>(configuration.size()) - 1; i >= 0; --i) {
        if (++configuration[i] < counts[i]) return true;
        configuration[i] = 0;
    }
    return false;
}

// Takes the fault nodes as independent: a configuration's probability is the product of the nodes'
// beliefs, so one update of net is enough.
double QUV_diagSession::IndependenceEntropy(const FaultGroups& groups, QUV_network& net, int mode) const {
    std::vector<const double*> beliefs;
    for (int node : groups.nodes) beliefs.push_back(Beliefs(net, node));
    std::vector<int> configuration(groups.nodes.size(), 0);
    double sum = 0.0;
    double h = 0.0;
    do {
        // In a do-while, continue jumps to the loop condition, so the odometer still advances.
        if (!MatchesFaultMode(groups, configuration, mode)) continue;
        double b = 1.0;
        for (size_t i = 0; i < configuration.size(); ++i) b *= beliefs[i][configuration[i]];
        sum += b;
        if (b > 0.0 && b < 1.0) h += EntropyTerm(b);
    } while (NextConfiguration(configuration, groups.counts));
    // All configurations that do not match are lumped into one event. Two nodes at 0.5 each with
    // mode 2 and one pursued outcome per node have one match of 0.25, which adds 0.5, and a rest
    // of 0.75, which adds about 0.311. The range test also drops a rest that rounding pushed below
    // 0.
    const double rest = 1.0 - sum;
    if (rest > 0.0 && rest < 1.0) h += EntropyTerm(rest);
    return h;
}

double QUV_diagSession::JointEntropy(const FaultGroups& groups, const std::vector<double>& joint, int mode) const {
    std::vector<int> configuration(groups.nodes.size(), 0);
    double sum = 0.0;
    double h = 0.0;
    size_t cell = 0;
    do {
        // The cell must advance before the mode test, or skipped configurations would put the
        // table out of step with the odometer. Both run with the last node fastest, as
        // JointRecurse lays the table out.
        const double p = joint[cell++];
        if (!MatchesFaultMode(groups, configuration, mode)) continue;
        sum += p;
        if (p > 0.0 && p < 1.0) h += EntropyTerm(p);
    } while (NextConfiguration(configuration, groups.counts));
    const double rest = 1.0 - sum;
    if (rest > 0.0 && rest < 1.0) h += EntropyTerm(rest);
    return h;
}

// Builds the joint distribution by the chain rule. On entry the probe must be updated with the
// outcomes chosen at the shallower depths, and probability is the probability of those outcomes
// together. Each level multiplies it by the node's belief given them.
int QUV_diagSession::JointRecurse(const FaultGroups& groups, const std::vector<int>& order, int depth,
                                  std::vector<int>& assignment, double probability, std::vector<double>& joint) {
    const int g = order[depth];
    const int count = groups.counts[g];
    // Copied because the trials further down change the probe's beliefs while this loop still
    // needs the distribution.
    const std::vector<double> dist(Beliefs(probeNet_, groups.nodes[g]), Beliefs(probeNet_, groups.nodes[g]) + count);
    // The last node's beliefs already are its conditional distribution, so a whole row of cells is
    // filled without another trial.
    if (depth + 1 == static_cast<int>(order.size())) {
        for (int x = 0; x < count; ++x) {
            assignment[g] = x;
            size_t cell = 0;
            // Mixed-radix index in group order, independent of the conditioning order: counts {2,
            // 3} with assignment (1, 2) give 1 * 3 + 2 = 5.
            for (size_t i = 0; i < assignment.size(); ++i) cell = cell * groups.counts[i] + assignment[i];
            joint[cell] = probability * dist[x];
        }
        return 0;
    }
    QUV_nodeVal* val = probeNet_.GetNode(groups.nodes[g])->GetValue();
    for (int x = 0; x < count; ++x) {
        // Cells under an impossible prefix stay 0.
        if (dist[x] <= 0.0) continue;
        assignment[g] = x;
        bool tried = false;
        const int status = TryOutcome(groups.nodes[g], x, dist[x], tried);
        if (status != 0) return status;
        // Found impossible on propagation: its cells stay 0.
        if (!tried && !val->HasEvidence()) continue;
        // An untried outcome gets this far only when the node already holds evidence. The probe is
        // then conditioned on it as it stands, and the recursion goes on without a trial.
        const int inner = JointRecurse(groups, order, depth + 1, assignment, probability * dist[x], joint);
        // Released before the status is looked at, so a failure deeper down still takes this
        // level's trial back.
        ReleaseOutcome(groups.nodes[g], tried);
        if (inner != 0) return inner;
    }
    return 0;
}

int QUV_diagSession::ComputeJointFaultTable(const FaultGroups& groups, std::vector<double>& joint) {
    // One cell per combination of the pursued fault nodes' outcomes: a product that a few dozen nodes
    // take past any memory, and past size_t, so it is checked before anything is built. That also
    // bounds the depth of the enumeration below by the number of cells a machine can hold.
    double product = 1.0;
    // Multiplied as doubles because a size_t product could wrap around and pass the check as a
    // small number.
    for (int c : groups.counts) product *= static_cast<double>(c);
    std::string why;
    if (QUV_checkMemoryFor(product * sizeof(double),
                           "The joint table of " + std::to_string(groups.nodes.size()) + " pursued fault nodes (" +
                               QUV_formatCount(product) + " cells)",
                           &why) != 0) {
        failure_ = why;
        return -42;
    }
    size_t cells = 1;
    for (int c : groups.counts) cells *= static_cast<size_t>(c);
    // The rankings reuse the same vector for every trial, so it must be cleared: JointRecurse does
    // not write the cells of impossible prefixes.
    joint.assign(cells, 0.0);
    // Conditioning order: every node but the last (most outcomes) from the next-to-last down, the
    // last never enumerated.
    const int m = static_cast<int>(groups.nodes.size());
    // For three groups the order is 1, 0, 2.
    std::vector<int> order;
    for (int i = m - 2; i >= 0; --i) order.push_back(i);
    order.push_back(m - 1);
    std::vector<int> assignment(m, 0);
    return JointRecurse(groups, order, 0, assignment, 1.0, joint);
}

int QUV_diagSession::RankByMarginal(int code) {
    if (adapter_->GetPursuedFaults().GetSize() == 0) return 0;
    QUV_intArray tests;
    int status = PrepareMultiFault(tests);
    if (status != 0) return status;
    std::vector<double> p;
    PursuedProbabilities(baseNet_, p);
    // Computed before the lambda below reuses p as its scratch vector.
    const double m0 = MarginalMeasure(code, p);
    auto measure = [&](double& value) {
        PursuedProbabilities(probeNet_, p);
        value = MarginalMeasure(code, p);
        return 0;
    };
    status = RankByExpectation(tests, m0, measure);
    if (status != 0) return status;
    return ScorePastObservations([&](double& value) {
        // An observation already made is scored by how far the measure moves from the baseline, in
        // either direction.
        measure(value);
        value = std::fabs(m0 - value);
        return 0;
    });
}

int QUV_diagSession::RankByIndependence(int code) {
    QUV_intArray tests;
    int status = PrepareMultiFault(tests);
    if (status != 0) return status;
    FaultGroups groups;
    // No sort is needed, as the entropy reads every node's beliefs from a single update.
    GroupFaultsByNode(groups, false);
    const int mode = FaultMode(code);
    const double h0 = IndependenceEntropy(groups, baseNet_, mode);
    auto measure = [&](double& value) {
        value = IndependenceEntropy(groups, probeNet_, mode);
        return 0;
    };
    status = RankByExpectation(tests, h0, measure);
    if (status != 0) return status;
    return ScorePastObservations([&](double& value) {
        measure(value);
        value = std::fabs(h0 - value);
        return 0;
    });
}

int QUV_diagSession::RankByDependence(int code) {
    QUV_intArray tests;
    int status = PrepareMultiFault(tests);
    if (status != 0) return status;
    FaultGroups groups;
    GroupFaultsByNode(groups, true);
    const int mode = FaultMode(code);
    // probeNet holds the live evidence and the fault nodes as targets.
    status = UpdateProbe();
    if (status != 0) return status;
    std::vector<double> joint;
    // The first level of the recursion reads the probe's beliefs without updating them, hence the
    // UpdateProbe call before it.
    status = ComputeJointFaultTable(groups, joint);
    if (status != 0) return status;
    const double h0 = JointEntropy(groups, joint, mode);
    auto measure = [&](double& value) {
        // Overwrites joint, so h0 has to be taken first. The value means something only when the
        // returned status is 0.
        const int inner = ComputeJointFaultTable(groups, joint);
        value = JointEntropy(groups, joint, mode);
        return inner;
    };
    status = RankByExpectation(tests, h0, measure);
    if (status != 0) return status;
    return ScorePastObservations([&](double& value) {
        const int inner = measure(value);
        value = std::fabs(h0 - value);
        return inner;
    });
}
