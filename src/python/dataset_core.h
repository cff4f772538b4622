#pragma once

// Wrapper-core operations of `learning.DataSet` and the data-set argument checks they run. Every
// operation raises the null-object error for an absent data set, then checks its arguments, then calls
// the engine; a refused call changes nothing. Check errors carry the codes below; an engine status other
// than 0 raises the status error named after the operation ("DataSet.ReadFile", ...).

#include <string>
#include <vector>

#include "learning/dataset.h"

class QUV_network;

// The missing value of continuous data used where the caller gives none: a quiet NaN.
extern const float kDefaultMissingFloat;

// ---- checks ----

// -4 "Negative variable index"; -4 "DataSet object has no variables"; -4 "Invalid variable index <v>, valid
// range is 0..<last>".
void DataSetVariableValidation(const QUV_dataset& data, int variable);
// The variable check, then -4 "Negative record index"; -4 "DataSet object has no records"; -2 "Invalid
// record index<r>, valid range is 0..<last>" (no blank before the index).
void DataSetRecordValidation(const QUV_dataset& data, int variable, int record);
// -4 "Variable '<id>' is discrete" when a continuous one is required, -4 "Variable '<id>' is continuous"
// when a discrete one is required.
void DataSetVariableKindValidation(const QUV_dataset& data, int variable, bool discreteRequired);

// ---- operations ----

// An empty token keeps "*". Raises -103 with the reader's message, the data set left as it was; 1 for a
// missing value a 32-bit float would hold as an infinity or as 0.
void DataSetReadFile(QUV_dataset* data, const std::string& path, const std::string& token, int missingInt,
                     double missingFloat, bool columnIdsPresent);
// A NUL separator keeps the tab, an empty token keeps "*"; floats are written with "%.9g", a whole value
// with a decimal point (QUV_datasetWriteOptions).
void DataSetWriteFile(const QUV_dataset* data, const std::string& path, char separator,
                      const std::string& token, bool columnIdsPresent);
int DataSetGetRecordCount(const QUV_dataset* data);
int DataSetGetVariableCount(const QUV_dataset* data);
void DataSetAddIntVariable(QUV_dataset* data, const std::string& id, int missingInt);
// Raises 1 for a missing value a 32-bit float would hold as an infinity or as 0.
void DataSetAddFloatVariable(QUV_dataset* data, const std::string& id, double missingFloat);
void DataSetAddEmptyRecord(QUV_dataset* data);
std::string DataSetGetVariableId(const QUV_dataset* data, int variable);
int DataSetFindVariable(const QUV_dataset* data, const std::string& id);
bool DataSetIsDiscrete(const QUV_dataset* data, int variable);
std::vector<std::string> DataSetGetStateNames(const QUV_dataset* data, int variable);
// The names Python may give a discrete variable: a list that is not empty, of names that are not empty
// and all differ; else the status error with code 1 under "DataSet.SetStateNames". (The pandas import
// sets its names without this check: its columns may give two values the same text.)
void DataSetStateNamesValidation(const QUV_dataset* data, int variable,
                                 const std::vector<std::string>& names);
void DataSetSetStateNames(QUV_dataset* data, int variable, const std::vector<std::string>& names);
int DataSetGetInt(const QUV_dataset* data, int variable, int record);
void DataSetSetInt(QUV_dataset* data, int variable, int record, int value);
double DataSetGetFloat(const QUV_dataset* data, int variable, int record);
// Raises 1 for a value a 32-bit float would hold as an infinity or as 0 (an infinity and a NaN stand).
void DataSetSetFloat(QUV_dataset* data, int variable, int record, double value);
bool DataSetIsMissing(const QUV_dataset* data, int variable, int record);
void DataSetSetMissing(QUV_dataset* data, int variable, int record);
// The engine's matches in its order; a failure raises with the engine's code and message.
std::vector<QUV_dataMatch> DataSetMatchNetwork(QUV_dataset* data, QUV_network& net);
// The cut points (one fewer than the intervals).
std::vector<double> DataSetDiscretize(QUV_dataset* data, int variable, int algorithm, int intervals,
                                      const std::string& prefix);
