#pragma once

// QUV_diagNetwork: a troubleshooting session over a network whose nodes carry diagnostic roles. It
// lists the faults (FAULT nodes with their fault-flagged outcomes), keeps the faults pursued, the
// ranked OBSERVATION nodes not yet performed (the tests), enters and releases observations, updates
// the fault probabilities and has the tests ranked by QUV_diagSession against their cost.
//
// Status codes: 0 success; -2 refused (unknown code, fault index outside the list, no pursued fault,
// a mandatory observation without evidence, or nodes added, deleted or reshaped, tables, fault marks or
// roles changed, in the network since construction or the last Restart); -4 a node whose state is fixed
// by propagated evidence, or a probability read from a value that is not valid; -51 the wrong node kind; the node value's own code
// for refused evidence; the belief-update status of a ranking or a fault-belief update that failed.
// Nothing is logged. The network must outlive the object; automatic updating stays off while it lives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"

class QUV_network;
class QUV_node;
class QUV_equation;
class QUV_diagSession;

// The node's equation definition, or null; whether an equation is a constant.
const QUV_equation* QUV_diagEquationOf(const QUV_node& node);
bool QUV_diagIsConstantEquation(const QUV_equation& eq);

// A fault: a node and one of its outcomes.
struct QUV_diagFault {
    int node = 0;
    int outcome = 0;

    bool operator==(const QUV_diagFault&) const = default;
};

// The record of one ranked test or one past observation. In the ranked list, node -1 marks a test
// whose cost is not available (entropy, cost and strength all 2^-1020) and -2 a test left out by
// d-separation (all three 0.0). entropy is -1.0 when the measure is not entropy based; strength is
// the measure minus the entropy/cost ratio times the cost. The offsets point into the detail array:
// the test's n outcome probabilities, then n blocks of the pursued fault states' probabilities under
// each outcome, then the n per-outcome measures; -1 when the ranking wrote no block.
struct QUV_diagTestInfo {
    int node = 0;
    double entropy = 0.0;
    double cost = 0.0;
    double strength = 0.0;
    int testProbsOffset = -1;
    int faultProbsOffset = -1;
    int measuresOffset = -1;

    QUV_diagTestInfo() = default;
    explicit QUV_diagTestInfo(int handle) : node(handle) {}
};

// A pursued fault as the ranking measures it: a node and the outcomes that together make the fault
// (one outcome; in the discretized copy of a network with equation nodes, every interval that a fault
// of an equation node spans).
struct QUV_diagPursuedState {
    int node = 0;
    QUV_intArray outcomes;
};

struct QUV_diagFaultProb {
    int node = 0;
    int outcome = 0;
    double probability = 0.0;
};

// Single-fault codes.
inline constexpr int QUV_DIAG_NORM_CROSSENTROPY = 512;
inline constexpr int QUV_DIAG_CROSSENTROPY = 1024;
inline constexpr int QUV_DIAG_PROB_CHANGE = 2048;
// Bits of the multi-fault codes: distance measures, marginal measures, independence and dependence
// of the faults; then which presence hypothesis (at least one, only one, all).
inline constexpr int QUV_DIAG_DISTANCE_BIT = 256;
inline constexpr int QUV_DIAG_MARGINAL_BIT = 1;
inline constexpr int QUV_DIAG_INDEPENDENCE_BIT = 2;
inline constexpr int QUV_DIAG_DEPENDENCE_BIT = 4;

// Tag of the constructor that copies another object's state.
struct QUV_diagStateCopy {};

class QUV_diagNetwork {
public:
    // Switches automatic updating off, builds the fault list, enters the default outcomes of
    // observations without evidence, lists the unperformed tests and takes the ranking's private
    // copies of the network.
    explicit QUV_diagNetwork(QUV_network& net);
    // A second session over the same network with other's lists, results, codes and flags, and
    // private copies of its own; no default observation is entered. Either may go first.
    QUV_diagNetwork(const QUV_diagNetwork& other, QUV_diagStateCopy);
    QUV_diagNetwork(const QUV_diagNetwork&) = delete;
    QUV_diagNetwork& operator=(const QUV_diagNetwork&) = delete;
    // Switches automatic updating back on when it was on when the first session over this network
    // began and this is the last one to go (which updates at once; a failure there is swallowed).
    ~QUV_diagNetwork();

    QUV_network& GetNetwork() const { return *network_; }

    // ---- Settings ----
    int GetSingleFaultAlgorithm() const { return singleFaultAlgorithm_; }
    int GetMultiFaultAlgorithm() const { return multiFaultAlgorithm_; }
    // -2 unless 512, 1024 or 2048.
    int SetSingleFaultAlgorithm(int code);
    // -2 unless one of 257..261, 65, 129, 10, 18, 34, 12, 20, 36.
    int SetMultiFaultAlgorithm(int code);
    static bool IsSingleFaultCode(int code);
    static bool IsMultiFaultCode(int code);
    bool GetDSep() const { return dSep_; }
    void SetDSep(bool on) { dSep_ = on; }
    bool IsPastObservationsMeasureEnabled() const { return pastObservationsMeasure_; }
    void SetPastObservationsMeasureEnabled(bool on) { pastObservationsMeasure_ = on; }
    bool IsNegativeCostEnabled() const { return negativeCost_; }
    // The ratio as "DIAG_alphaValue" and the maximum as "DIAG_maxAlphaValue", "%g" text.
    void SetEntropyCostRatio(double ratio, double maximum);
    // The property's value (QUV_textToDouble; 0 when nothing parses); when absent, the default
    // ("1", "10") is stored and returned.
    double GetEntropyCostRatio();
    double GetMaxEntropyCostRatio();

    // ---- Faults ----
    const std::vector<QUV_diagFault>& GetFaults() const { return faults_; }
    int GetFaultCount() const { return static_cast<int>(faults_.size()); }
    bool IsFaultIndexValid(int index) const { return index >= 0 && index < GetFaultCount(); }
    // First position of (node, outcome) in the fault list; -2 when absent.
    int GetFaultIndex(int node, int outcome) const;
    const QUV_intArray& GetPursuedFaults() const { return pursuedFaults_; }
    // The pursued index when exactly one is pursued, else -2.
    int GetPursuedFault() const;
    int SetPursuedFault(int index);
    // -2 (nothing changes) for an empty list or any index outside the fault list. A repeated index
    // is kept once, where it first appears.
    int SetPursuedFaults(const QUV_intArray& indices);
    int AddPursuedFault(int index);
    int RemovePursuedFault(int index);
    // The pursued faults as the ranking measures them, in pursued order.
    void GetPursuedStates(std::vector<QUV_diagPursuedState>& out) const;
    // Updates the fault beliefs and pursues the most likely fault, statuses ignored: what a new session
    // starts with. Pursues nothing when there is no fault.
    void PursueMostLikelyFault();

    // ---- Fault probabilities ----
    // Targets the fault nodes (with d-separation on and some observation observed: only those above
    // an observed observation, or the first fault's node) and updates beliefs; the targets are as they
    // were afterwards. The status of the update; -2 after a structure change.
    int UpdateFaultBeliefs();
    // -2 for a bad index; -4 when the node's value is not valid; else 0 and the belief of the outcome.
    int GetFaultProbability(int index, double& probability) const;
    // Index of the first fault of highest probability (values read as they are); -2 without faults or
    // after a structure change.
    int FindMostLikelyFault() const;
    // Updates the fault beliefs, then lists the faults of probability in [low, high], highest first,
    // then by node and outcome; lists nothing after a structure change.
    void GetFaultsByProbability(std::vector<QUV_diagFaultProb>& out, double low, double high);
    // [0, 1], or (0, 1) when exclusive.
    void GetFaultsByProbability(std::vector<QUV_diagFaultProb>& out, bool exclusive);

    // ---- Observations ----
    const QUV_intArray& GetUnperformedTests() const { return unperformedTests_; }
    // -51 for a node that is not discrete; -4 for a node with propagated evidence; the value's code.
    // Removes the node from the unperformed tests and empties the results.
    int InstantiateObservation(int node, int outcome);
    // The same for an equation node (-51 for any other kind) with a continuous value; the ranking sees
    // the interval that holds the value.
    int InstantiateContObservation(int node, double value);
    // Clears the node's evidence (the value's code on failure); a ranked OBSERVATION node goes back at
    // the end of the unperformed tests unless it is listed already; the results are emptied.
    int ReleaseObservation(int node);
    // False when some mandatory OBSERVATION node holds no evidence.
    bool MandatoriesInstantiated() const;

    // ---- Ranking ----
    // Clears all evidence of the network and builds the fault list, the default observations, the
    // unperformed tests and the ranking's private copies again. The pursued faults that still exist
    // (the same node, not another one in its slot, and the same outcome) stay pursued, in their order,
    // at their new positions; the others are dropped, and when none is left the most likely fault is
    // pursued (PursueMostLikelyFault).
    void Restart();
    // Ranks with the multi-fault code when more than one fault is pursued, else the single-fault one.
    int Update();
    int ComputeTestStrengths(int code);
    // Why the last ranking failed where its working networks said why (QUV_diagSession::GetFailure);
    // empty otherwise.
    const std::string& GetRankingFailure() const;
    // What the ranking did last (QUV_diagSession::GetStep): where memory ran out, what ran out of it.
    const char* GetRankingStep() const;
    // After a ranking, record i belongs to unperformed test i; the tests are not sorted.
    const std::vector<QUV_diagTestInfo>& GetTestResults() const { return testResults_; }
    const std::vector<QUV_diagTestInfo>& GetPastObservations() const { return pastObservations_; }
    const std::vector<double>& GetDetails() const { return details_; }
    void ClearTestResults();

    // ---- Forwarded to by the ranking ----
    void AddTestResult(const QUV_diagTestInfo& info, int list);
    void AppendDetails(const double* values, int count) { details_.insert(details_.end(), values, values + count); }
    int GetDetailSize() const { return static_cast<int>(details_.size()); }
    // The network user property's value, or the default stored as "%g" text when it is absent.
    double GetDoubleProperty(const char* name, double fallback);
    // True when every handle still names the node it named, with the kind, outcome or interval count,
    // arcs and parameters it had, and the faults are those listed, when the lists and copies were
    // built. While it is false, every operation that answers a status refuses with -2 and changes
    // nothing, until Restart.
    bool IsStructureCurrent() const;

    // ---- Networks with equation nodes (diag_network_copy.cpp) ----
    // The outcomes of the equation node's discretized copy that are fault outcomes and lie wholly
    // below its nominal lower bound (side < 0) or at or above its nominal upper bound (side > 0).
    void GetFaultIntervals(int node, int side, QUV_intArray& out) const;
    // Equation nodes are diagnosed through a discretized copy of the network and a nested session.
    bool HasDiscretizedCopy() const { return nested_ != nullptr; }

private:
    void BuildFaultList();
    // The faults the network holds now, in list order.
    void CollectFaults(std::vector<QUV_diagFault>& out) const;
    // The discretized copy and the nested session when the network holds an equation node; else the
    // ranking session over the network itself.
    void MakeRankingParts();
    void PrepareDiscretizedCopy();
    void TransferEvidenceToCopy();
    void MapPursuedFaultsToCopy();
    int UpdateThroughCopy(int code);
    int UpdateFaultBeliefsThroughCopy();
    void ApplyDefaultObservations();
    void BuildUnperformedTests();
    void TakeStructureSignature(std::vector<long long>& out) const;
    // GetFaultIndex without the structure check.
    int FindFault(int node, int outcome) const;
    // After the value took (status 0) or refused an observation of the node.
    int ObservationEntered(int node, int status);
    // The belief of the fault's outcome, false when the node is gone or the outcome is outside its
    // value. Reads the value as it is, valid or not.
    bool ReadFaultProbability(int index, double& probability) const;

    QUV_network* network_;
    std::unique_ptr<QUV_diagSession> session_;
    QUV_intArray unperformedTests_;
    std::vector<QUV_diagTestInfo> testResults_;
    std::vector<QUV_diagTestInfo> pastObservations_;
    std::vector<QUV_diagFault> faults_;
    // The serial of each fault's node when the list was built: Restart keeps pursuing a fault only on
    // the node it was found on.
    std::vector<std::uint64_t> faultSerials_;
    QUV_intArray pursuedFaults_;
    // In the session over a discretized copy, beside pursuedFaults_: the pursued fault of the outer
    // session that each entry stands for. The entries of one fault are one state; when the lengths
    // differ, every entry is a state of its own.
    QUV_intArray pursuedGroups_;
    std::vector<double> details_;
    int singleFaultAlgorithm_ = QUV_DIAG_PROB_CHANGE;
    int multiFaultAlgorithm_ = QUV_DIAG_DISTANCE_BIT + 1;
    bool dSep_ = false;
    bool negativeCost_ = false;
    bool pastObservationsMeasure_ = false;
    bool savedAutoUpdate_ = false;
    std::vector<long long> signature_;
    std::unique_ptr<QUV_network> discretizedCopy_;
    std::unique_ptr<QUV_diagNetwork> nested_;
};
