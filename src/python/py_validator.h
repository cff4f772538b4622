#pragma once

// The wrapper of `learning.Validator`. The engine validator borrows the engine network inside a
// `Network` and the engine data set inside a `DataSet`, so the wrapper holds strong references to both
// Python objects: they outlive it. The references are declared before the validator, which is therefore
// destroyed first (it touches neither on destruction).

#include <pybind11/pybind11.h>

#include "learning/validator.h"
#include "python/py_wrapper.h"

struct PyValidator : PyWrapper {
    pybind11::object network;
    pybind11::object dataset;
    QUV_network* net = nullptr;
    QUV_validator validator;
};
