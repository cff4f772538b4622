#pragma once

// QUV_em: parameter learning by expectation-maximisation from data with missing values.
//
// One run (RunDiscrete) starts from the starting parameters theta0 (the network's own, uniform or
// random ones) and repeats
//     E: N[v][pa, x] = sum over records r of P(pa(v) = pa, v = x | r; theta)
//     M: theta[v][pa, x] = (N[v][pa, x] + s * theta0[v][pa, x]) / sum_x (...)
// (s the equivalent sample size) until the log-likelihood L = sum_r ln P(r; theta) stops growing by
// 0.01 % of itself. A parameter column with no expected count and no prior keeps its starting values,
// and so do the columns a node's QUV_NOLEARN property names ("ALL" or a list of column numbers).
// The run learns on a copy of the network and writes the tables back only when its L beats the best
// value the caller has seen; L is reported for the parameters the last iteration started from.
//
// Learn is the entry: it checks the matches, the fixed nodes and the node kinds, uses plain counting
// when the data are complete and nothing is fixed, and otherwise runs EM once or, with randomize on,
// once per restart (or until the restart time limit has passed), keeping the best run. The score is
// that run's L, minus infinity when no run took place. Every refusal leaves the network unchanged.
// A noisy-MAX node is learned through its decomposition into probability tables whose free cells are
// its parameters (noisy_max_decomposition.h); only its parameters change, under its own strength
// orders.
//
// Status codes, messages in the learning network's logger:
//   -3  "EM: no matching between node and data were specified"
//   -2  "EM: Invalid fixed node handle at index <i>: <handle> names no node of the network"; "EM: invalid
//       match at index <i>: node <h> is no node of the network" (or "column <c> is no variable of the data
//       set, which has <n>")
//   -51 "EM: non-fixed deterministic and Noisy Adder nodes not supported"; "EM: node '<id>' is of
//       unsupported type"; "EM: dynamic networks are not supported"
//   -4  "EM: unsupported mix of discrete and continuous items in network and/or dataset" (also for a
//       network and data that are continuous throughout)
//   -42 "EM: the probability of the evidence of record <r> is <p>, outside [0, 1]: ..." (a sum of 1s
//       rounded a few units past 1 is taken as 1), "EM: the probability of the evidence of record <r>
//       cannot be computed: " and why (with fixed nodes, where it is computed on its own), or the
//       expectation step's failures
//   -43 the expectation step's failures; -99 the progress hook stopped the run (no message).

#include <functional>
#include <utility>
#include <vector>

#include "learning/data_match.h"

class QUV_network;
class QUV_dataset;
class QUV_progress;
class QUV_randomGenerator;

class QUV_em {
public:
    // -4 for a size that is negative or not finite, and while randomize or uniformize is on (nothing
    // changes); else stores the size, 0. The size weighs the starting tables as prior counts, which
    // must be finite and not negative.
    int SetEqSampleSize(float size);
    float GetEqSampleSize() const { return eqSampleSize_; }
    // Setting either switch clears the other and sets the equivalent sample size to 1; clearing it
    // changes nothing else.
    void SetRandomizeParameters(bool on);
    bool GetRandomizeParameters() const { return randomize_; }
    void SetUniformizeParameters(bool on);
    bool GetUniformizeParameters() const { return uniformize_; }
    void SetSeed(int seed) { seed_ = seed; }
    int GetSeed() const { return seed_; }
    void SetRandomRestarts(int count) { randomRestarts_ = count; }
    int GetRandomRestarts() const { return randomRestarts_; }
    void SetRestartTimeLimit(int seconds) { restartTimeLimit_ = seconds; }
    // Where the restart limit reads the time: seconds from any fixed start. Empty: the calendar clock.
    // A test sets its own, so that where the limit strikes depends on no machine's speed.
    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
    int GetRestartTimeLimit() const { return restartTimeLimit_; }
    void SetRelevance(bool on) { relevance_ = on; }
    bool GetRelevance() const { return relevance_; }
    void SetAutoSlices(bool on) { autoSlices_ = on; }
    bool GetAutoSlices() const { return autoSlices_; }

    int Learn(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
              const std::vector<int>& fixed, double* score, QUV_progress* progress);
    int Learn(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches, double* score,
              QUV_progress* progress);
    // 0 for an empty list; -2 with "EM: Invalid fixed node handle at index <i>: ..." logged otherwise.
    int CheckFixedNodes(QUV_network& net, const std::vector<int>& fixed);
    // Linear-Gaussian equations fitted by least squares (em_continuous.cpp); the score becomes 0.
    int LearnContinuous(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                        const std::vector<int>& fixed, double* score);
    int LearnDiscrete(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                      const std::vector<int>& fixed, double* score, QUV_progress* progress);
    // One run from one starting point (see above). With best given and finite, the network changes only
    // when the run's L exceeds *best, which then receives L.
    int RunDiscrete(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                    const std::vector<int>& fixed, QUV_randomGenerator& generator, double* best,
                    QUV_progress* progress);

private:
    float eqSampleSize_ = 0.0f;
    bool uniformize_ = false;
    bool randomize_ = true;
    int seed_ = 0;
    int randomRestarts_ = 1;
    int restartTimeLimit_ = 0;
    std::function<double()> clock_;
    bool relevance_ = false;
    bool autoSlices_ = true;
};
