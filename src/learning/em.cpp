/*
 * Routes parameter learning to plain counting, to EM or to a least-squares fit, and drives the EM
 * iterations and restarts. Learn validates its arguments before anything uses them as indices,
 * then classifies the nodes and the matched columns to pick the path. LearnDiscrete tries the
 * counting shortcut, refuses unsupported dynamic structures and then calls RunDiscrete once or
 * repeatedly. The runs share one random generator and one best log-likelihood, through which a
 * later run learns what it has to beat.
 */
#include "learning/em.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "inference/random_generator.h"
#include "learning/dataset.h"
#include "learning/em_run.h"
#include "learning/parameter_estimation.h"
#include "learning/progress.h"

namespace {

// Codes that GetType() is compared with. A node whose code is not among these five is refused by
// Learn with -51.
constexpr int kEquation = 4;
constexpr int kTruthTable = 20;
constexpr int kCpt = 18;
constexpr int kNoisyMax = 146;
constexpr int kNoisyAdder = 274;

bool Contains(const std::vector<int>& list, int value) {
    for (int x : list) {
        if (x == value) return true;
    }
    return false;
}

}  // namespace

int QUV_em::SetEqSampleSize(float size) {
    // Written as a negated test so that NaN is refused too. Randomize is on in a new object, so a
    // size can be set only after SetRandomizeParameters(false).
    if (!(std::isfinite(size) && size >= 0.0f) || randomize_ || uniformize_) return -4;
    eqSampleSize_ = size;
    return 0;
}

// Switching off does not bring back the size that switching on replaced: 5, then on, then off
// leaves 1.
void QUV_em::SetRandomizeParameters(bool on) {
    randomize_ = on;
    if (on) {
        uniformize_ = false;
        eqSampleSize_ = 1.0f;
    }
}

void QUV_em::SetUniformizeParameters(bool on) {
    uniformize_ = on;
    if (on) {
        randomize_ = false;
        eqSampleSize_ = 1.0f;
    }
}

int QUV_em::CheckFixedNodes(QUV_network& net, const std::vector<int>& fixed) {
    if (fixed.empty()) return 0;
    int position = 0;
    if (net.CheckHandles(fixed.data(), static_cast<int>(fixed.size()), position)) return 0;
    net.GetLogger().Log(-2, ("EM: Invalid fixed node handle at index " + std::to_string(position) + ": " +
                             std::to_string(fixed[static_cast<size_t>(position)]) + " names no node of the network")
                                .c_str());
    return -2;
}

int QUV_em::Learn(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                  double* score, QUV_progress* progress) {
    return Learn(data, net, matches, std::vector<int>(), score, progress);
}

int QUV_em::Learn(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                  const std::vector<int>& fixed, double* score, QUV_progress* progress) {
    QUV_logger& log = net.GetLogger();
    if (matches.empty()) return log.Log(-3, "EM: no matching between node and data were specified");
    // A match is read as a node handle and a column index on every record; one that names neither
    // must be refused here, before it is used as an index.
    for (size_t i = 0; i < matches.size(); ++i) {
        const QUV_dataMatch& m = matches[i];
        // The range test on the column also protects the IsDiscrete calls further down, which take
        // the column unchecked.
        if (!net.IsValidHandle(m.node) || m.column < 0 || m.column >= data.GetNumberOfVariables()) {
            const std::string why = !net.IsValidHandle(m.node)
                                        ? "node " + std::to_string(m.node) + " is no node of the network"
                                        : "column " + std::to_string(m.column) + " is no variable of the data set, which has " +
                                              std::to_string(data.GetNumberOfVariables());
            return log.Log(-2, ("EM: invalid match at index " + std::to_string(i) + ": " + why).c_str());
        }
    }
    const int fixedStatus = CheckFixedNodes(net, fixed);
    if (fixedStatus != 0) return fixedStatus;

    // Both flags start true and each node clears one of them. A network with one equation and one
    // probability table clears both, so neither path below fits and the result is -4.
    bool allDiscreteNet = true;
    [[maybe_unused]] bool allContinuousNet = true;  // read once continuous learning exists
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* node = net.GetNode(h);
        const int type = node->GetDefinition()->GetType();
        if (type == kEquation) {
            allDiscreteNet = false;
        } else if (type == kCpt || type == kNoisyMax) {
            allContinuousNet = false;
        } else if (type == kNoisyAdder || type == kTruthTable) {
            // A fixed node keeps its table, so these kinds are accepted as long as nothing has to
            // be learned for them.
            if (!Contains(fixed, h)) {
                return log.Log(-51, "EM: non-fixed deterministic and Noisy Adder nodes not supported");
            }
            allContinuousNet = false;
        } else {
            return log.Log(-51, ("EM: node '" + std::string(node->GetId()) + "' is of unsupported type").c_str());
        }
    }

    // Only matched columns are classified; an unmatched column of the other kind does not block
    // learning.
    bool allDiscreteData = true;
    [[maybe_unused]] bool allContinuousData = true;
    for (const QUV_dataMatch& m : matches) {
        if (data.IsDiscrete(m.column)) {
            allContinuousData = false;
        } else {
            allDiscreteData = false;
        }
    }
    if (allDiscreteNet && allDiscreteData) return LearnDiscrete(data, net, matches, fixed, score, progress);
    // The least-squares fit takes no progress hook, so the caller cannot stop it on this path.
    if (allContinuousNet && allContinuousData) return LearnContinuous(data, net, matches, fixed, score);
    return log.Log(-4, "EM: unsupported mix of discrete and continuous items in network and/or dataset");
}

int QUV_em::LearnDiscrete(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                          const std::vector<int>& fixed, double* score, QUV_progress* progress) {
    QUV_network::ChangeScope scope(net, true);

    if (!net.HasTemporalNodes() && fixed.empty() && static_cast<int>(matches.size()) == net.GetNumberOfNodes()) {
        bool complete = true;
        // This looks at every column, matched or not: a gap in an unmatched column is enough to
        // send the data to EM.
        for (int v = 0; v < data.GetNumberOfVariables() && complete; ++v) complete = !data.HasMissingValues(v);
        bool allCpt = true;
        for (int h = net.GetFirstNode(); h >= 0 && allCpt; h = net.GetNextNode(h)) {
            allCpt = net.GetNode(h)->GetDefinition()->GetType() == kCpt;
        }
        if (complete && allCpt) {
            // Both switches set the stored size to 1, but plain counting then gets a prior of 0
            // instead.
            const double prior = (uniformize_ || randomize_) ? 0.0 : static_cast<double>(eqSampleSize_);
            return QUV_estimateParameters(net, data, matches, score, prior);
        }
    }
    if (net.HasTemporalNodes()) {
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node* node = net.GetNode(h);
            // Tested before the fixed nodes are skipped, so even a fixed noisy-max node is refused
            // in a dynamic network.
            if (node->GetDefinition()->GetType() == QUV_TYPE_NOISY_MAX) {
                return net.GetLogger().Log(-51, "EM: noisy-max nodes are not supported in DBNs");
            }
            if (node->GetTemporalType() != QUV_PLATE || std::find(fixed.begin(), fixed.end(), h) != fixed.end()) {
                continue;
            }
            // Anchor parents feed slice 0 alone. Without a temporal order, the copies in later
            // slices lack those parents and have no table that could hold their counts.
            bool anchorParent = false;
            for (int p : node->GetParents()) anchorParent = anchorParent || net.GetTemporalType(p) == QUV_ANCHOR;
            QUV_intArray orders;
            net.GetTemporalOrders(h, orders);
            if (anchorParent && orders.GetSize() == 0) {
                const std::string text = "EM: unsupported DBN structure; '" + std::string(node->GetId()) +
                                         "' has incoming arcs from anchor nodes, but no incoming temporal arcs";
                return net.GetLogger().Log(-51, text.c_str());
            }
        }
    }

    // Created once, outside the loops, so each restart continues the random sequence; seeding it
    // again per restart would repeat the same starting point.
    QUV_randomGenerator generator(seed_);
    if (randomize_) {
        double best = -std::numeric_limits<double>::infinity();
        if (restartTimeLimit_ > 0) {
            auto now = [this] { return clock_ ? clock_() : static_cast<double>(std::time(nullptr)); };
            const double start = now();
            // The limit overrides the restart count and is read only between runs, so at least one
            // run takes place and none is cut short. With a limit of 10 and runs of 4 seconds,
            // runs start at 0, 4 and 8 and learning ends at 12.
            do {
                const int status = RunDiscrete(data, net, matches, fixed, generator, &best, progress);
                if (status != 0) return status;
            } while (now() - start < restartTimeLimit_);
        } else {
            // A count of zero or less makes no run: the status is 0 and the score minus infinity.
            for (int i = 0; i < randomRestarts_; ++i) {
                const int status = RunDiscrete(data, net, matches, fixed, generator, &best, progress);
                if (status != 0) return status;
            }
        }
        if (score) *score = best;
        return 0;
    }
    double best = -std::numeric_limits<double>::infinity();
    const int status = RunDiscrete(data, net, matches, fixed, generator, &best, progress);
    if (status == 0 && score) *score = best;
    return status;
}

int QUV_em::RunDiscrete(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                        const std::vector<int>& fixed, QUV_randomGenerator& generator, double* best,
                        QUV_progress* progress) {
    QUV_emRun run(*this, data, matches, fixed);
    run.Start(net, generator);
    // Zero marks that no earlier log-likelihood exists yet.
    double previous = 0.0;
    double current = 0.0;
    for (;;) {
        const int status = run.Expect(current, net.GetLogger(), progress);
        if (status != 0) return status;
        run.Maximise();
        // A log-likelihood of 0 means every record has probability 1, so nothing can improve;
        // leaving here also keeps the division below from dividing by zero.
        if (current == 0.0) break;
        if (previous == 0.0) {
            previous = current;
            continue;
        }
        // Log-likelihoods are negative, so growth makes the ratio exceed 1. From -1000 to -999 it
        // is about 1.001 and the loop goes on; from -999 to -998.95 it is about 1.00005 and the
        // loop stops. The first test ends a run that stalls or falls.
        if (previous >= current || previous / current < 1.0001) break;
        previous = current;
    }
    // On a tie the earlier run stays. Losing is no failure, hence 0. The callers start best at
    // minus infinity, which is not finite, so their first completed run is copied back.
    if (best && std::isfinite(*best) && current <= *best) return 0;
    run.CopyBack(net);
    if (best) *best = current;
    return 0;
}
