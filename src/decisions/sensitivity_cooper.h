#pragma once

// Sensitivity analysis of influence diagrams: policy evaluation whose hooks compute, after the update
// of every complete scenario, the coefficients of the transformed working copy with the transformed
// utility nodes as targets, and convert them back into utility units. The results get one slot per
// scenario (mixed radix of the scenario nodes' outcomes, the last fastest); a scenario whose update
// fails (one the evidence rules out) leaves its slot empty.
//
// For a utility node u: its own table's cells give a = P(configuration of u's parents | e) and
// b = EU - a·U (the expected utility is linear in them); a chance cell θ gives a, b, c, d with
// EU·(c·θ + d) = a·θ + b. A MAU node with the default weighted combination gets the weighted sum of its
// parents' coefficients, and a = the parent's expected utility at the cells of its weights. A controlled
// node's table counts for nothing: it gets no entry. A utility's own cells get none either when one of
// its parents is neither in a captured clique nor certain after the update.

#include <map>
#include <string>
#include <vector>

#include "decisions/cooper_solver.h"
#include "decisions/sensitivity_results.h"

class SensitivityCooper : public QUV_CooperSolver {
public:
    explicit SensitivityCooper(QUV_sensitivityResults& results)
        : scenarioNodesOut(&results.scenarioNodes), scenariosOut(&results.scenarios) {}

    // The first scenario whose update succeeded and whose analysis did not: "D = d1, X = x0" (the
    // scenario nodes and their outcomes, "" when there is none), the analysis's status and why it
    // failed; status 0 when every analysis succeeded.
    struct Failure {
        int status = 0;
        std::string scenario;
        std::string reason;
    };
    const Failure& FirstFailure() const { return firstFailure; }

protected:
    void BeginScenarios() override;
    void BeforeUpdate(int partial) override;
    void AfterUpdate(int partial, int status) override;

private:
    void PrepareUtilityEntry(QUV_sensitivityScenario& result, int node, int handleCount);
    // table is laid over the node list nodes (their outcome counts, in list order).
    void ComputeUtilitySensitivity(QUV_sensitivityScenario& result, int node, const std::vector<int>& nodes,
                                   const QUV_doubleMatrix& table);
    void ComputeMauSensitivity(QUV_sensitivityScenario& result, int node, int position);
    void ClearEntry(QUV_sensitivityScenario& result, int node);
    // Keeps the current scenario as the first failure: the analysis's status and what it logged since
    // logMark in the working copy's log.
    void RecordFailure(int status, int logMark);

    std::vector<int>* scenarioNodesOut;
    std::vector<std::unique_ptr<QUV_sensitivityScenario>>* scenariosOut;
    std::vector<double> expectedUtilities;
    QUV_intArray order;
    std::map<int, int> utilityEvidence;
    Failure firstFailure;
};
