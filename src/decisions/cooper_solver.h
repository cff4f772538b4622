#pragma once

// Influence-diagram solution by policy evaluation (algorithm code 0): fills the expected utilities of
// the utility nodes and the policy values of the decision nodes. 0 or a negative status.

class QUV_network;

class QUV_CooperSolver {
public:
    int Solve(QUV_network& net);
};
