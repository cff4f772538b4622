#pragma once

// Registration steps of `SensitivityResults` and `Network.calc_sensitivity` (bind_sensitivity.cpp).

#include "python/bind_network.h"
#include "python/bind_steps.h"
#include "python/py_analysis.h"

void AddConstructors(Of<PySensitivityResults>);
const char* ClassDoc(Of<PySensitivityResults>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PySensitivityResults>);
