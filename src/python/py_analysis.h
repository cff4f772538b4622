#pragma once

// Wrappers of the analysis objects that work on a network held by a Python `Network`: each keeps a
// plain pointer to that engine network and a strong reference to the `Network` object, so the network
// lives at least as long as the analysis. The engine object is a member declared after the reference,
// so it is destroyed first.

#include <pybind11/pybind11.h>

#include <memory>

#include "decisions/sensitivity_results.h"
#include "decisions/value_of_info.h"
#include "python/py_wrapper.h"

struct PyValueOfInfo : PyWrapper {
    pybind11::object owner;
    QUV_network* net = nullptr;
    QUV_valueOfInfo voi;
};

// The results are shared between copies: they never change after the calculation.
struct PySensitivityResults : PyWrapper {
    pybind11::object owner;
    QUV_network* net = nullptr;
    std::shared_ptr<QUV_sensitivityResults> results;
};
