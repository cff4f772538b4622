#pragma once

// The wrapper of `learning.BkKnowledge`: one engine background knowledge held by value.

#include "learning/bk_knowledge.h"
#include "python/py_wrapper.h"

struct PyBkKnowledge : PyWrapper {
    QUV_bkKnowledge bk;
};
