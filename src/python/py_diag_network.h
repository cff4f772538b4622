#pragma once

// The wrapper of `DiagNetwork`: the engine diagnostic network over the engine network inside a Python
// `Network`, and a strong reference that keeps that `Network` alive. The reference is declared first so
// that it is released last: destroying the engine object uses the network.

#include <pybind11/pybind11.h>

#include <memory>

#include "decisions/diag_network.h"
#include "python/py_wrapper.h"

class QUV_network;

struct PyDiagNetwork : PyWrapper {
    pybind11::object networkRef;
    QUV_network* network = nullptr;
    std::unique_ptr<QUV_diagNetwork> diagnosis;
    bool detailedEntropy = true;
};
