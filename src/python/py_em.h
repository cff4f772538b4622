#pragma once

// The wrapper of `learning.EM`: the engine's settings record by value and the score of the last
// successful run.

#include "learning/em.h"
#include "python/py_wrapper.h"

struct PyEM : PyWrapper {
    // A new object starts from the engine defaults with the equivalent sample size 0 and randomize on,
    // a pair the engine's setters never produce together.
    QUV_em em;
    double lastScore = 0.0;
};
