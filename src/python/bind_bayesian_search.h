#pragma once

// Registration steps of `learning.BayesianSearch` and `learning.GreedyThickThinning`
// (bind_bayesian_search.cpp).

#include "python/bind_steps.h"
#include "python/py_bayesian_search.h"

void AddConstructors(Of<PyBayesianSearch>);
const char* ClassDoc(Of<PyBayesianSearch>);
// The methods, then `__copy__` and `__deepcopy__` (both refused).
void AddMethods(Of<PyBayesianSearch>);
void AddConstructors(Of<PyGreedyThickThinning>);
const char* ClassDoc(Of<PyGreedyThickThinning>);
void AddMethods(Of<PyGreedyThickThinning>);
