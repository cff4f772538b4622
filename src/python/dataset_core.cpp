/*
 * Checks the arguments of data-set operations, calls the engine and turns its failures into errors
 * that name the operation. The index checks build on each other: the record check runs the
 * variable check first, and the kind check relies on an index already found valid. Floating-point
 * input arrives as double and is tested by FloatValidation before it is narrowed to the 32-bit
 * cell type. Where the engine returns a status, anything but 0 raises, with the engine's own
 * message or with text composed here. No state is kept between calls.
 */
#include "python/dataset_core.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "python/errors.h"
#include "python/wrapper_core.h"

const float kDefaultMissingFloat = std::numeric_limits<float>::quiet_NaN();

namespace {

// Returns its argument, so a const data set stays const and the check can sit inside the call that
// uses the pointer.
template <class T>
T* Require(T* data) {
    if (data == nullptr) RaiseNullObject();
    return data;
}

// A continuous cell holds a 32-bit float. A number it would hold as an infinity (read back as missing)
// or as 0 is refused, as the data-file reader and the DataFrame import refuse it, rather than kept as
// another number; an infinity and a NaN stand as they are.
void FloatValidation(double value, std::string_view context, const std::string& what, const std::string& where = {}) {
    // A null result means the number survives as a float; otherwise the result is the wording that
    // ends the error message.
    const char* loss = QUV_dataset::FloatCellLoss(value);
    if (loss == nullptr) return;
    // The shortest form that reads back as the same double takes at most 24 characters, so 32 are
    // enough. to_chars writes no terminator, hence the string is built from the range up to
    // written.ptr. A missing value of 1e39 is thus reported as "Missing value 1e+39" followed by
    // the loss text.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    RaiseStatus(1, context, what + " " + std::string(text, written.ptr) + where + " " + loss);
}

}  // namespace

void DataSetVariableValidation(const QUV_dataset& data, int variable) {
    if (variable < 0) RaiseCheck(-4, "Negative variable index");
    const int count = data.GetNumberOfVariables();
    if (variable >= count) {
        // Tested apart because the general message would otherwise give the range as 0..-1. With 3
        // variables, index 3 is refused with the range 0..2.
        if (count == 0) RaiseCheck(-4, "DataSet object has no variables");
        RaiseCheck(-4, "Invalid variable index " + std::to_string(variable) + ", valid range is 0.." +
                           std::to_string(count - 1));
    }
}

void DataSetRecordValidation(const QUV_dataset& data, int variable, int record) {
    // Runs first, so a bad variable index is reported ahead of a bad record index, and callers
    // need no variable check of their own.
    DataSetVariableValidation(data, variable);
    if (record < 0) RaiseCheck(-4, "Negative record index");
    const int count = data.GetNumberOfRecords();
    if (record >= count) {
        if (count == 0) RaiseCheck(-4, "DataSet object has no records");
        RaiseCheck(-2, "Invalid record index " + std::to_string(record) + ", valid range is 0.." +
                           std::to_string(count - 1));
    }
}

void DataSetVariableKindValidation(const QUV_dataset& data, int variable, bool discreteRequired) {
    // The index goes to the engine unchecked here, so callers must run the variable or record
    // check beforehand.
    const bool discrete = data.IsDiscrete(variable);
    if (!discreteRequired && discrete) {
        RaiseCheck(-4, "Variable '" + data.GetVariableId(variable) + "' is discrete");
    }
    if (discreteRequired && !discrete) {
        RaiseCheck(-4, "Variable '" + data.GetVariableId(variable) + "' is continuous");
    }
}

void DataSetReadFile(QUV_dataset* data, const std::string& path, const std::string& token, int missingInt,
                     double missingFloat, bool columnIdsPresent) {
    // The pointer is not used until the final assignment; without this check a null one would be
    // noticed only after the whole file had been read.
    Require(data);
    // A path with a zero byte the data set refuses itself (-103), naming it.
    WholeTextValidation(token, -2, "DataSet.ReadFile");
    // The test needs the double: once narrowed, 1e-50 is simply 0 and the loss can no longer be
    // seen.
    FloatValidation(missingFloat, "DataSet.ReadFile", "Missing value");
    QUV_datasetReadOptions options;
    if (!token.empty()) options.missingValueToken = token;
    options.missingInt = missingInt;
    options.missingFloat = static_cast<float>(missingFloat);
    options.columnIdsPresent = columnIdsPresent;
    // The file is taken in only once every check passed: a failed read leaves the data set as it was.
    QUV_dataset read;
    std::string message;
    const int status = read.ReadFile(path, &options, &message);
    RaiseOnStatusWithText(status, "DataSet.ReadFile", message);
    *data = std::move(read);
}

void DataSetWriteFile(const QUV_dataset* data, const std::string& path, char separator,
                      const std::string& token, bool columnIdsPresent) {
    Require(data);
    WholeTextValidation(token, -2, "DataSet.WriteFile");
    QUV_datasetWriteOptions options;
    // Options are set only when the caller gave something, so the defaults stay defined in
    // QUV_datasetWriteOptions alone.
    if (!token.empty()) options.missingValueText = token;
    if (separator != '\0') options.separator = separator;
    options.columnIdsPresent = columnIdsPresent;
    std::string message;
    const int status = data->WriteFile(path, &options, &message);
    RaiseOnStatusWithText(status, "DataSet.WriteFile", message);
}

int DataSetGetRecordCount(const QUV_dataset* data) {
    return Require(data)->GetNumberOfRecords();
}

int DataSetGetVariableCount(const QUV_dataset* data) {
    return Require(data)->GetNumberOfVariables();
}

// The data set refuses only an id another variable has.
std::string TakenVariableId(const QUV_dataset& data, const std::string& id) {
    // Meant for use after a refused addition: the lookup then finds the earlier holder of the id.
    // Called for an id that no variable has, it would name no real variable.
    return "Variable id '" + id + "' is the id of variable " + std::to_string(data.FindVariable(id)) +
           " already";
}

void DataSetAddIntVariable(QUV_dataset* data, const std::string& id, int missingInt) {
    // A data set keeps its texts whole, but the node a learner makes of a variable would take its id up
    // to a zero byte only.
    WholeTextValidation(id, -2, "DataSet.AddIntVariable");
    if (const int status = Require(data)->AddIntVariable(id, missingInt); status != 0) {
        RaiseError(status, "DataSet.AddIntVariable", TakenVariableId(*data, id));
    }
}

void DataSetAddFloatVariable(QUV_dataset* data, const std::string& id, double missingFloat) {
    // Comes before the text and number checks, so a null data set is reported ahead of a bad id or
    // missing value.
    Require(data);
    WholeTextValidation(id, -2, "DataSet.AddFloatVariable");
    FloatValidation(missingFloat, "DataSet.AddFloatVariable", "Missing value");
    if (const int status = data->AddFloatVariable(id, static_cast<float>(missingFloat)); status != 0) {
        RaiseError(status, "DataSet.AddFloatVariable", TakenVariableId(*data, id));
    }
}

void DataSetAddEmptyRecord(QUV_dataset* data) {
    Require(data)->AddEmptyRecord();
}

std::string DataSetGetVariableId(const QUV_dataset* data, int variable) {
    DataSetVariableValidation(*Require(data), variable);
    return data->GetVariableId(variable);
}

int DataSetFindVariable(const QUV_dataset* data, const std::string& id) {
    // An id that is not found raises nothing; the engine's answer is passed on as it is.
    return Require(data)->FindVariable(id);
}

bool DataSetIsDiscrete(const QUV_dataset* data, int variable) {
    DataSetVariableValidation(*Require(data), variable);
    return data->IsDiscrete(variable);
}

std::vector<std::string> DataSetGetStateNames(const QUV_dataset* data, int variable) {
    DataSetVariableValidation(*Require(data), variable);
    return data->GetStateNames(variable);
}

void DataSetStateNamesValidation(const QUV_dataset* data, int variable,
                                 const std::vector<std::string>& names) {
    DataSetVariableValidation(*Require(data), variable);
    // The cells of a discrete variable index its names. An empty list would leave them naming nothing;
    // an empty name is written to a file as an empty field, which reads back as a missing cell; a
    // repeated one gives two states a text that no file or network outcome can tell apart. (A continuous
    // variable is refused by the engine.)
    if (!data->IsDiscrete(variable)) return;
    constexpr const char* kContext = "DataSet.SetStateNames";
    if (names.empty()) RaiseStatus(1, kContext, "The list of state names is empty");
    // The views point into names, which outlives the set and is not changed meanwhile, so no text
    // is copied.
    std::unordered_set<std::string_view> seen;
    // Names are checked in list order and the first bad one is reported. For {"low", "high",
    // "low"} the third insertion fails and the message names "low"; an empty name is reported by
    // its position, counted from 0.
    for (size_t k = 0; k < names.size(); ++k) {
        if (names[k].empty()) RaiseStatus(1, kContext, "State name " + std::to_string(k) + " is empty");
        if (!seen.insert(names[k]).second) RaiseStatus(1, kContext, "Duplicate state name: " + names[k]);
    }
}

// Does not run DataSetStateNamesValidation; a caller that wants those rules must call it first.
// Moving them in here would make the pandas import refuse columns it now accepts, such as one
// whose values are all missing and which therefore has an empty list of names.
void DataSetSetStateNames(QUV_dataset* data, int variable, const std::vector<std::string>& names) {
    DataSetVariableValidation(*Require(data), variable);
    WholeTextsValidation(names, -2, "DataSet.SetStateNames");
    if (const int status = data->SetStateNames(variable, names); status != 0) {
        RaiseError(status, "DataSet.SetStateNames",
                   "Variable '" + data->GetVariableId(variable) +
                       "' is continuous: only a discrete variable has state names");
    }
}

int DataSetGetInt(const QUV_dataset* data, int variable, int record) {
    DataSetRecordValidation(*Require(data), variable, record);
    // Must follow the record check, which has proved the variable index valid for the kind lookup.
    DataSetVariableKindValidation(*data, variable, true);
    return data->GetInt(variable, record);
}

void DataSetSetInt(QUV_dataset* data, int variable, int record, int value) {
    DataSetRecordValidation(*Require(data), variable, record);
    DataSetVariableKindValidation(*data, variable, true);
    data->SetInt(variable, record, value);
}

double DataSetGetFloat(const QUV_dataset* data, int variable, int record) {
    DataSetRecordValidation(*Require(data), variable, record);
    DataSetVariableKindValidation(*data, variable, false);
    // Widening is exact but does not restore digits lost on storing: a cell set to 0.1 comes back
    // as 0.10000000149011612.
    return static_cast<double>(data->GetFloat(variable, record));
}

void DataSetSetFloat(QUV_dataset* data, int variable, int record, double value) {
    DataSetRecordValidation(*Require(data), variable, record);
    DataSetVariableKindValidation(*data, variable, false);
    // Runs after the index and kind checks, so the id in the message belongs to an existing
    // continuous variable.
    FloatValidation(value, "DataSet.SetFloat", "Value",
                    " for record " + std::to_string(record) + " of variable '" + data->GetVariableId(variable) + "'");
    data->SetFloat(variable, record, static_cast<float>(value));
}

bool DataSetIsMissing(const QUV_dataset* data, int variable, int record) {
    // No kind check follows here or in DataSetSetMissing, because cells of both kinds can be
    // missing.
    DataSetRecordValidation(*Require(data), variable, record);
    return data->IsMissing(variable, record);
}

void DataSetSetMissing(QUV_dataset* data, int variable, int record) {
    DataSetRecordValidation(*Require(data), variable, record);
    data->SetMissing(variable, record);
}

std::vector<QUV_dataMatch> DataSetMatchNetwork(QUV_dataset* data, QUV_network& net) {
    Require(data);
    std::vector<QUV_dataMatch> matches;
    std::string error;
    // The message exists only once the engine has run, so the status is taken first.
    const int status = data->MatchNetwork(net, matches, error);
    RaiseOnStatusWithText(status, "DataSet.MatchNetwork", error);
    // Reached only with status 0; whatever the engine put into the list before a failure is
    // dropped.
    return matches;
}

std::vector<double> DataSetDiscretize(QUV_dataset* data, int variable, int algorithm, int intervals,
                                      const std::string& prefix) {
    DataSetVariableValidation(*Require(data), variable);
    WholeTextValidation(prefix, -2, "DataSet.Discretize");
    std::vector<double> cuts;
    std::string error;
    // Algorithm and interval count go to the engine unchecked; its status decides which
    // explanation is raised. The engine's own text survives only for -42, and only when it is not
    // empty.
    if (const int status = data->Discretize(variable, algorithm, intervals, prefix, &cuts, &error); status != 0) {
        const std::string id = "variable '" + data->GetVariableId(variable) + "'";
        std::string why = error;
        switch (status) {
            case -3:
                why = "fewer than 2 cells of " + id + " hold a value to discretize";
                break;
            case -19:
                why = "interval count " + std::to_string(intervals) + ": a discretization needs 2 or more";
                break;
            case -30:
                why = "algorithm " + std::to_string(algorithm) + " is no discretization algorithm";
                break;
            case -42:
                if (why.empty()) why = "the intervals of " + id + " do not fit in memory";
                break;
            default:
                // Any status without a case of its own gets this wording, so a new engine status
                // with another cause needs its own case above.
                why = "the values of " + id + " are too few or too alike to cut into " +
                      std::to_string(intervals) + " intervals";
        }
        // Each branch leaves why non-empty, so the first character exists; a new branch must keep
        // to that. The cast to unsigned char is needed because toupper is undefined for negative
        // char values. With status -19 and 1 interval the text becomes "Interval count 1: a
        // discretization needs 2 or more".
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        RaiseError(status, "DataSet.Discretize", why);
    }
    return cuts;
}
