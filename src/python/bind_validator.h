#pragma once

// Registration steps of `learning.Validator` (bind_validator.cpp).

#include "python/bind_steps.h"
#include "python/py_validator.h"

void AddConstructors(Of<PyValidator>);
const char* ClassDoc(Of<PyValidator>);
// The runs, the measures (curves as `Curve` records), then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyValidator>);
