#pragma once

// Registration steps of `learning.NaiveBayes` and `learning.TAN` (bind_classifiers.cpp).

#include "python/bind_steps.h"
#include "python/py_classifiers.h"

void AddConstructors(Of<PyNaiveBayes>);
const char* ClassDoc(Of<PyNaiveBayes>);
// `learn`, the settings' getters and setters, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyNaiveBayes>);
void AddConstructors(Of<PyTAN>);
const char* ClassDoc(Of<PyTAN>);
void AddMethods(Of<PyTAN>);
