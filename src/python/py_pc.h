#pragma once

// The wrapper of `learning.PC`: the learner's settings record held by value.

#include "learning/pc.h"
#include "python/py_wrapper.h"

struct PyPC : PyWrapper {
    QUV_pc pc;
};
