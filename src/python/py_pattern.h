#pragma once

// The wrapper of `learning.Pattern`: one engine pattern held by value.

#include "learning/pattern.h"
#include "python/py_wrapper.h"

struct PyPattern : PyWrapper {
    QUV_pattern pattern;
};
