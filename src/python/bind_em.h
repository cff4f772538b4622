#pragma once

// Registration steps of `learning.EM` (bind_em.cpp).

#include "python/bind_steps.h"
#include "python/py_em.h"

void AddConstructors(Of<PyEM>);
const char* ClassDoc(Of<PyEM>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyEM>);
