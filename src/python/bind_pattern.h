#pragma once

// Registration steps of `learning.Pattern` with its nested `EdgeType` (bind_pattern.cpp).

#include "python/bind_steps.h"
#include "python/py_pattern.h"

void AddConstructors(Of<PyPattern>);
const char* ClassDoc(Of<PyPattern>);
void AddNestedEnums(Of<PyPattern>);
// The methods, then `__copy__` and `__deepcopy__` (independent copies).
void AddMethods(Of<PyPattern>);
