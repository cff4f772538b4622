#pragma once

// Registration steps of `learning.PC` (bind_pc.cpp).

#include "python/bind_steps.h"
#include "python/py_pc.h"

void AddConstructors(Of<PyPC>);
const char* ClassDoc(Of<PyPC>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyPC>);
