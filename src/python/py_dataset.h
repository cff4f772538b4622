#pragma once

// The wrapper of `learning.DataSet`: one engine data set held by value.

#include "learning/dataset.h"
#include "python/py_wrapper.h"

struct PyDataset : PyWrapper {
    QUV_dataset data;
};
