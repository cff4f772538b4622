#pragma once

// The wrappers of `learning.BayesianSearch` and `learning.GreedyThickThinning`: the engine's settings
// record by value (and, for Bayesian Search, the score of the last successful run).

#include "learning/bayesian_search.h"
#include "python/py_wrapper.h"

struct PyBayesianSearch : PyWrapper {
    QUV_bayesianSearch bs;
    double lastScore = 0.0;
};

// Python reaches only the parent limit and the knowledge; `learn` switches the mode on before every run.
struct PyGreedyThickThinning : PyWrapper {
    QUV_bayesianSearch bs;
};
