#pragma once

// Registration steps of `DiagNetwork` (bind_diag_network.cpp).

#include "python/bind_steps.h"
#include "python/py_diag_network.h"

void AddConstructors(Of<PyDiagNetwork>);
const char* ClassDoc(Of<PyDiagNetwork>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyDiagNetwork>);
