#pragma once

// Registration steps of `learning.DataSet` (bind_dataset.cpp).

#include "python/bind_steps.h"
#include "python/py_dataset.h"

void AddConstructors(Of<PyDataset>);
const char* ClassDoc(Of<PyDataset>);
// The nested enumeration DataSet.DiscretizationAlgorithmType.
void AddNestedEnums(Of<PyDataset>);
// The methods, then `__copy__` and `__deepcopy__`.
void AddMethods(Of<PyDataset>);
