#pragma once

// The wrappers of `learning.NaiveBayes` and `learning.TAN`: each holds its learner's settings by value.

#include <string>

#include "learning/tan.h"
#include "python/py_wrapper.h"

// The class variable id is the whole of naive Bayes' settings.
struct PyNaiveBayes : PyWrapper {
    std::string classVariableId;
};

struct PyTAN : PyWrapper {
    QUV_tan tan;
};
