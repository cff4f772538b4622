#pragma once

// Registration steps of `ValueOfInfo` (bind_value_of_info.cpp).

#include "python/bind_steps.h"
#include "python/py_analysis.h"

void AddConstructors(Of<PyValueOfInfo>);
const char* ClassDoc(Of<PyValueOfInfo>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyValueOfInfo>);
