#pragma once

// Influence-diagram solution by best-policy search (algorithm code 1), on a network copy of its own.
// 0 or a negative status.

class QUV_network;

class QUV_shachterSolver {
public:
    int Solve(QUV_network& net);
};
