// The influence-diagram solvers are not part of the engine yet: solving reports that no algorithm is
// available and leaves the network as it was. Each solver, when it lands, removes its body here.

#include "decisions/cooper_solver.h"
#include "decisions/shachter_solver.h"
#include "inference/bn_algorithms.h"

int QUV_CooperSolver::Solve(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
int QUV_shachterSolver::Solve(QUV_network&) { return QUV_ALGORITHM_UNAVAILABLE; }
