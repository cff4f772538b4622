#pragma once

// QUV_diagSession ranks the unperformed tests of a diagnostic network, which it sees only through
// QUV_diagSessionAdapter. It works on two private copies of the network taken at construction:
// baseNet holds the current evidence and gives the current probabilities of faults and tests;
// probeNet is where each hypothetical test outcome is entered, propagated and released. Every ranking
// copies the live network's evidence (entered, continuous, virtual, controlled and propagated) into
// both before it starts; a dynamic network is unrolled into both instead, with the evidence of every
// slice.
//
// Each ranking appends one record per unperformed test, in list order: a test whose cost is not
// available at the current evidence gets the marker record -1, a test left out by the d-separation
// filter (not below any pursued fault node) the marker record -2. For a test of measure m and cost
// c (c below 0 counts as 0), strength = m - r·c when c > 0, else m, r being the entropy/cost ratio.
//
// Costs. A test's cost is the cell of its cost table at its cost parents' outcomes: an observed cost
// parent selects its observed outcome, a test-group node its outcome 1, and an unobserved cost parent
// is averaged out with its current beliefs as weights (cells holding the not-available value left out
// and the weights of the rest renormalised; equal weights when they sum to 0). While no member of a
// test group (a node with property "DIAG_TESTGROUPCOST" True and cost children) has been performed,
// the group's own cost is added to every available cell of its cost children.
//
// Entropies are in bits. A test outcome of probability 0 is not tried: it leaves the fault
// probabilities as they are and contributes nothing to an expectation.
//
// Status: 0; -2 where a ranking finds no pursued fault; the status of a belief update in a working
// copy that failed.

#include <string>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "decisions/diag_network.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

class QUV_diagSessionAdapter {
public:
    virtual ~QUV_diagSessionAdapter() = default;
    virtual QUV_network& GetNetwork() = 0;
    virtual int GetDescendants(int node, QUV_intArray& out) = 0;
    // Test groups in cost order and every cost descendant of a group, each once, in cost order.
    virtual int GetTestGroups(QUV_intArray& groups, QUV_intArray& members) = 0;
    virtual const QUV_intArray& GetUnperformedTests() = 0;
    virtual int GetPursuedFault() = 0;
    virtual const QUV_intArray& GetPursuedFaults() = 0;
    virtual QUV_diagFault GetFault(int index) = 0;
    // The pursued faults as they are measured, in pursued order (QUV_diagNetwork::GetPursuedStates).
    virtual void GetPursuedStates(std::vector<QUV_diagPursuedState>& out) = 0;
    virtual bool IsDSepEnabled() = 0;
    virtual bool IsPastObservationsEnabled() = 0;
    virtual bool IsNegativeCostEnabled() = 0;
    virtual double GetEntropyCostRatio() = 0;
    virtual int GetDetailSize() = 0;
    // list 0: ranked tests; otherwise past observations.
    virtual void AddTest(const QUV_diagTestInfo& info, int list) = 0;
    virtual void AppendDetails(const double* values, int count) = 0;
};

// The adapter of a QUV_diagNetwork (not owned).
class QUV_diagNetworkAdapter : public QUV_diagSessionAdapter {
public:
    explicit QUV_diagNetworkAdapter(QUV_diagNetwork& diag) : diag_(&diag) {}
    QUV_network& GetNetwork() override { return diag_->GetNetwork(); }
    int GetDescendants(int node, QUV_intArray& out) override;
    int GetTestGroups(QUV_intArray& groups, QUV_intArray& members) override;
    const QUV_intArray& GetUnperformedTests() override { return diag_->GetUnperformedTests(); }
    int GetPursuedFault() override { return diag_->GetPursuedFault(); }
    const QUV_intArray& GetPursuedFaults() override { return diag_->GetPursuedFaults(); }
    QUV_diagFault GetFault(int index) override { return diag_->GetFaults()[index]; }
    void GetPursuedStates(std::vector<QUV_diagPursuedState>& out) override { diag_->GetPursuedStates(out); }
    bool IsDSepEnabled() override { return diag_->GetDSep(); }
    bool IsPastObservationsEnabled() override { return diag_->IsPastObservationsMeasureEnabled(); }
    bool IsNegativeCostEnabled() override { return diag_->IsNegativeCostEnabled(); }
    double GetEntropyCostRatio() override { return diag_->GetEntropyCostRatio(); }
    int GetDetailSize() override { return diag_->GetDetailSize(); }
    void AddTest(const QUV_diagTestInfo& info, int list) override { diag_->AddTestResult(info, list); }
    void AppendDetails(const double* values, int count) override { diag_->AppendDetails(values, count); }

private:
    QUV_diagNetwork* diag_;
};

// Entropy in bits of p with every outcome outside `list` merged into one:
// sum over o in list with p_o > 0 of -p_o·log2 p_o, plus -q·log2 q for q = 1 - sum p_o when q > 0.
double QUV_diagSubsetEntropy(const double* p, const QUV_intArray& list);

class QUV_diagSession {
public:
    // Takes ownership of the adapter and copies the adapter's network twice.
    explicit QUV_diagSession(QUV_diagSessionAdapter* adapter);
    ~QUV_diagSession();
    QUV_diagSession(const QUV_diagSession&) = delete;
    QUV_diagSession& operator=(const QUV_diagSession&) = delete;

    // Copies the adapter's network into both working networks again.
    void Reset();

    // One pursued fault: RankSingleFault over its node and state. 0 (nothing ranked) when not exactly
    // one fault is pursued.
    int RankPursuedFault(int code);
    // Several pursued faults of one node, measured with 512 (relative entropy drop).
    int RankSameNodeFaults();
    // Each state is a list of outcomes of the fault node, its probability their sum. 2048: the largest
    // change of a state's probability over the test's outcomes (signed); 1024: |E - H0|; 512:
    // |H0 - E| / H0 (0 when H0 is 0); H0 the entropy of the states and the rest of the fault node
    // merged into one, E its expectation over the test's outcomes.
    int RankSingleFault(int faultNode, const std::vector<QUV_intArray>& states, int code);
    // Multi-fault families (diag_multi_fault.cpp).
    int RankByDistance(int code);
    int RankByMarginal(int code);
    int RankByIndependence(int code);
    int RankByDependence(int code);

    // Why the last ranking failed, for its caller: what a working network logged where its update (or
    // the joint table of the pursued faults) failed, or the live network where unrolling it failed;
    // empty when it said nothing or the ranking succeeded. A working network's log is private to it.
    const std::string& GetFailure() const { return failure_; }
    // What the ranking was doing last ("copied the network", "updated beliefs", ...): where memory runs
    // out, the engine's exception leaves the ranking there.
    const char* GetStep() const { return step_; }

private:
    // Pursued faults grouped by node: node handles, outcome counts and, per node, the pursued outcomes.
    struct FaultGroups {
        std::vector<int> nodes;
        std::vector<int> counts;
        std::vector<QUV_intArray> outcomes;
    };

    QUV_network& Live() { return adapter_->GetNetwork(); }
    // Evidence copied into both copies, the test list with its cost markers, costs computed.
    int PrepareTests(QUV_intArray& tests);
    // PrepareTests, pursued fault nodes and tests as targets in baseNet (updated), pursued fault nodes
    // as targets in probeNet, the d-separation filter over all pursued fault nodes.
    int PrepareMultiFault(QUV_intArray& tests);
    // Cost parents of the tests and of the test groups, whose beliefs weigh the cells of unobserved
    // cost parents: they become targets of baseNet with the rest.
    void AddCostParentTargets(const QUV_intArray& tests, std::vector<int>& targets);
    void ApplyDSepFilter(QUV_intArray& tests, const std::vector<int>& faultNodes);
    // The cost of each test at the current evidence (costs_[handle]); false when no cell is available.
    void ComputeCosts(const QUV_intArray& tests);
    bool CurrentCost(int node, const std::vector<QUV_doubleMatrix>& tables, double& cost);
    void AddMarkerRecord(int marker);
    void AddRecord(int test, double measure, double entropy, double cost, int offset, int n, int s);
    void AddTestResult(int test, double prior, double expected);
    // Enters test = k in probeNet and updates it; tried stays false (nothing entered) for an outcome
    // of probability 0, for a node that already holds evidence, or for an outcome propagation finds
    // impossible.
    int TryOutcome(int test, int k, double probability, bool& tried);
    // Clears what TryOutcome entered; likelihoods the live network holds on the node come back.
    void ReleaseOutcome(int test, bool tried);
    int UpdateBase();
    int UpdateProbe();
    void SetTargets(QUV_network& net, const std::vector<int>& nodes);
    // Probabilities of node in a working network (its value matrix).
    const double* Beliefs(QUV_network& net, int node) const;
    // Ranked OBSERVATION nodes of baseNet with entered, not propagated, evidence.
    void PastObservations(std::vector<int>& out);
    // One past-observation record per past observation, when they are wanted: the observation is
    // withdrawn in probeNet, probeNet updated, `value(double& v)` scores it (0 or a status), and the
    // observation entered again.
    template <class Value>
    int ScorePastObservations(Value value);
    // The records of the families measured by an expectation: for each test, E = sum over its
    // outcomes of T[k]·v_k with `after(double& v)` scoring probeNet under the outcome (0 or a status;
    // an outcome not tried scores `prior`), and the record of |prior - E|.
    template <class After>
    int RankByExpectation(const QUV_intArray& tests, double prior, After after);
    std::vector<int> PursuedFaultNodes();
    void GroupFaultsByNode(FaultGroups& groups, bool sortByCount);
    double IndependenceEntropy(const FaultGroups& groups, QUV_network& net, int mode) const;
    // The joint distribution of the fault nodes (sorted groups, last fastest) given probeNet's
    // evidence, by the chain rule: every node but the one with most outcomes is conditioned on in
    // turn, one update per prefix assignment. probeNet must be updated under its evidence.
    int ComputeJointFaultTable(const FaultGroups& groups, std::vector<double>& joint);
    int JointRecurse(const FaultGroups& groups, const std::vector<int>& order, int depth,
                     std::vector<int>& assignment, double probability, std::vector<double>& joint);
    static int FaultMode(int code);
    static bool MatchesFaultMode(const FaultGroups& groups, const std::vector<int>& configuration, int mode);
    double DistanceMeasure(int code, const std::vector<double>& x, const std::vector<double>& y) const;
    double MarginalMeasure(int code, const std::vector<double>& p) const;
    void PursuedProbabilities(QUV_network& net, std::vector<double>& out);
    double JointEntropy(const FaultGroups& groups, const std::vector<double>& joint, int mode) const;

    QUV_diagSessionAdapter* adapter_;
    QUV_network baseNet_;
    QUV_network probeNet_;
    std::vector<double> costs_;
    double ratio_ = 1.0;
    std::vector<double> likelihoods_;  // scratch of ReleaseOutcome
    std::string failure_;
    const char* step_ = "";
    // A failed status of a working network (or of the live one) keeps as the failure the lead, then
    // ": " and the messages its log holds from firstEntry on, one per line, "ERROR: " left out (the lead
    // alone when there are none); returns status.
    int NoteFailure(QUV_network& net, int status, const char* lead, int firstEntry = 0);
};

template <class Value>
int QUV_diagSession::ScorePastObservations(Value value) {
    if (!adapter_->IsPastObservationsEnabled()) return 0;
    std::vector<int> past;
    PastObservations(past);
    for (int e : past) {
        QUV_nodeVal* val = probeNet_.GetNode(e)->GetValue();
        const int outcome = baseNet_.GetNode(e)->GetValue()->GetEvidence();
        val->ClearEvidence();
        int status = UpdateProbe();
        double v = 0.0;
        if (status == 0) status = value(v);
        if (status != 0) return status;
        QUV_diagTestInfo info(e);
        info.entropy = info.strength = v;
        adapter_->AddTest(info, 1);
        val->SetEvidence(outcome);
    }
    return 0;
}

template <class After>
int QUV_diagSession::RankByExpectation(const QUV_intArray& tests, double prior, After after) {
    for (int t : tests) {
        if (t < 0) {
            AddMarkerRecord(t);
            continue;
        }
        const int n = Live().GetNode(t)->GetDefinition()->GetNumberOfOutcomes();
        const double* testProbs = Beliefs(baseNet_, t);
        double expected = 0.0;
        for (int k = 0; k < n; ++k) {
            bool tried = false;
            int status = TryOutcome(t, k, testProbs[k], tried);
            double v = prior;
            if (status == 0 && tried) status = after(v);
            if (status != 0) return status;
            expected += testProbs[k] * v;
            ReleaseOutcome(t, tried);
        }
        AddTestResult(t, prior, expected);
    }
    return 0;
}
