#pragma once

// Registration steps of the record classes (bind_records.cpp).

#include "python/bind_steps.h"
#include "python/py_network.h"
#include "python/py_wrapper.h"

// The class docstrings, beside the constructors they describe.
const char* ClassDoc(Of<PyAnnealedMapResults>);
const char* ClassDoc(Of<PyAnnealedMapTuning>);
const char* ClassDoc(Of<PyMpeResults>);
const char* ClassDoc(Of<PyDiagResults>);
const char* ClassDoc(Of<PyDiscretizationInterval>);
const char* ClassDoc(Of<PyDocItemInfo>);
const char* ClassDoc(Of<PyFaultInfo>);
const char* ClassDoc(Of<PyObservationInfo>);
const char* ClassDoc(Of<PyTemporalInfo>);
const char* ClassDoc(Of<PyUnrollResults>);
const char* ClassDoc(Of<PyUserProperty>);
const char* ClassDoc(Of<PyNodeSensitivity>);
const char* ClassDoc(Of<PyCaseEvidenceInfo>);
const char* ClassDoc(Of<PyEPISParams>);
const char* ClassDoc(Of<PyDataMatch>);
const char* ClassDoc(Of<PyCurve>);

void AddConstructors(Of<PyAnnealedMapResults>);
void AddConstructors(Of<PyMpeResults>);
void AddConstructors(Of<PyAnnealedMapTuning>);
void AddConstructors(Of<PyDiagResults>);
void AddConstructors(Of<PyDiscretizationInterval>);
void AddConstructors(Of<PyDocItemInfo>);
void AddConstructors(Of<PyFaultInfo>);
void AddConstructors(Of<PyObservationInfo>);
void AddConstructors(Of<PyTemporalInfo>);
void AddConstructors(Of<PyUnrollResults>);
void AddConstructors(Of<PyDataMatch>);
void AddConstructors(Of<PyCurve>);
void AddConstructors(Of<PyUserProperty>);
void AddConstructors(Of<PyNodeSensitivity>);
void AddConstructors(Of<PyCaseEvidenceInfo>);
void AddConstructors(Of<PyEPISParams>);

// Properties, then `__copy__` and `__deepcopy__`.
void AddMembers(Of<PyAnnealedMapResults>);
void AddMembers(Of<PyMpeResults>);
void AddMembers(Of<PyAnnealedMapTuning>);
void AddMembers(Of<PyDiagResults>);
void AddMembers(Of<PyDiscretizationInterval>);
void AddMembers(Of<PyDocItemInfo>);
void AddMembers(Of<PyFaultInfo>);
void AddMembers(Of<PyObservationInfo>);
void AddMembers(Of<PyTemporalInfo>);
void AddMembers(Of<PyUnrollResults>);
void AddMembers(Of<PyUserProperty>);
void AddMembers(Of<PyDataMatch>);
void AddMembers(Of<PyCurve>);
void AddMembers(Of<PyEPISParams>);
void AddMembers(Of<PyNodeSensitivity>);
void AddMembers(Of<PyCaseEvidenceInfo>);

// The node of a match as DataSet.match_network leaves it (PyDataMatch's stamp).
void StampDataMatch(PyDataMatch& match, const QUV_network& net);
// Why a stamped match no longer fits the network's node (another node on its handle, other outcomes);
// "" when it fits, names no node (the learners refuse that themselves) or carries no stamp.
std::string StaleDataMatchReason(const PyDataMatch& match, const QUV_network& net);
