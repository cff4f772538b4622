#pragma once

// Wrappers that hold a whole engine network by value.

#include <vector>

#include "core/network.h"
#include "python/py_wrapper.h"

// Python `Network`: owns its engine network, which dies with the Python object.
struct PyNetwork : PyWrapper {
    QUV_network net;
};

// Python `UnrollResults`: an unrolled network, the record's own, and the node mapping.
struct PyUnrollResults : PyWrapper {
    PyNetwork unrolled;
    std::vector<int> mapping;
};
