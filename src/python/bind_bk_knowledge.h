#pragma once

// Registration steps of `learning.BkKnowledge` (bind_bk_knowledge.cpp).

#include "python/bind_steps.h"
#include "python/py_bk_knowledge.h"

void AddConstructors(Of<PyBkKnowledge>);
const char* ClassDoc(Of<PyBkKnowledge>);
// The methods, then `__copy__` and `__deepcopy__` (independent copies).
void AddMethods(Of<PyBkKnowledge>);
