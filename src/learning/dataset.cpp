/*
 * Builds, edits and queries a column table in which variables_[v] describes the cells held in
 * columns_[v], so both vectors have to grow, shrink and shift together. Cell reads and writes go
 * through StoredRecord, which sends a record number through the optional subset to a stored
 * position. Operations that change the number of stored records drop the subset first, since its
 * entries are stored positions. The length is read from the first column alone, so each change of
 * length has to reach every column. The missing-cell tests feed the column queries, which skip
 * missing cells, and CopyCell, which translates one marker into another.
 */
#include "learning/dataset.h"

#include <cfloat>
#include <cmath>

namespace {

// A NaN fails the comparison and an infinity exceeds DBL_MAX, so both give false, while every
// finite float widens to a double within the limit.
bool IsFiniteMarker(float marker) {
    return std::fabs(static_cast<double>(marker)) <= DBL_MAX;
}

}  // namespace

// The subset sits behind a unique_ptr, which cannot be copied, so its list is cloned; a null
// pointer stays null and keeps meaning "no subset".
QUV_dataset::QUV_dataset(const QUV_dataset& other)
    : variables_(other.variables_),
      columns_(other.columns_),
      subset_(other.subset_ ? std::make_unique<std::vector<int32_t>>(*other.subset_) : nullptr) {}

QUV_dataset& QUV_dataset::operator=(const QUV_dataset& other) {
    if (this != &other) {
        // The copy is completed before anything here is replaced, so an allocation that throws
        // leaves this data set as it was. The second assignment is the move assignment and does
        // not recurse.
        QUV_dataset copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QUV_dataset::QUV_dataset(const QUV_dataset& source, const std::vector<int>& variables) {
    for (int v : variables) {
        if (v < 0 || v >= source.GetNumberOfVariables()) {
            continue;
        }
        // A repeated index appends the variable again with the same id; FindVariable then reports
        // only the first of them.
        variables_.push_back(source.variables_[static_cast<size_t>(v)]);
        columns_.push_back(source.columns_[static_cast<size_t>(v)]);
    }
    // Columns were copied at full stored length, not cut to the subset, so the subset's positions
    // still name the same records.
    if (source.subset_) {
        subset_ = std::make_unique<std::vector<int32_t>>(*source.subset_);
    }
}

int QUV_dataset::CopyStructure(const QUV_dataset& source, const std::vector<int>& variables) {
    // All indices are checked before anything is changed, so a bad one late in the list cannot
    // leave a half-built structure.
    for (int v : variables) {
        if (v < 0 || v >= source.GetNumberOfVariables()) {
            return -2;
        }
    }
    // The source may be this data set: copy the records before clearing.
    std::vector<QUV_datasetVariable> copied;
    copied.reserve(variables.size());
    for (int v : variables) {
        copied.push_back(source.variables_[static_cast<size_t>(v)]);
    }
    Clear();
    variables_ = std::move(copied);
    // One empty column per variable keeps the two vectors parallel; the stored length is then 0.
    columns_.resize(variables_.size());
    return 0;
}

void QUV_dataset::Clear() {
    subset_.reset();
    columns_.clear();
    variables_.clear();
}

int QUV_dataset::AddVariable(const std::string& id, bool discrete, int32_t missingInt, float missingFloat) {
    if (!id.empty() && FindVariable(id) >= 0) {
        return -32;
    }
    QUV_datasetVariable variable;
    variable.discrete = discrete;
    variable.id = id;
    variable.missingInt = missingInt;
    variable.missingFloat = missingFloat;
    Column column;
    // The stored length counts, not the record count: with 5 stored records and a subset of 2, the
    // new column needs 5 cells to match the others.
    const size_t length = static_cast<size_t>(GetStoredLength());
    if (discrete) {
        column.ints.assign(length, missingInt);
    } else {
        column.floats.assign(length, missingFloat);
    }
    columns_.push_back(std::move(column));
    variables_.push_back(std::move(variable));
    return 0;
}

int QUV_dataset::AddIntVariable(const std::string& id, int32_t missingInt) {
    // The float marker is only a filler here, as a discrete variable is tested against missingInt.
    return AddVariable(id, true, missingInt, std::numeric_limits<float>::quiet_NaN());
}

int QUV_dataset::AddFloatVariable(const std::string& id, float missingFloat) {
    return AddVariable(id, false, -1, missingFloat);
}

int QUV_dataset::RemoveVariable(int v) {
    if (v < 0 || v >= GetNumberOfVariables()) {
        return -2;
    }
    variables_.erase(variables_.begin() + v);
    columns_.erase(columns_.begin() + v);
    return 0;
}

int QUV_dataset::FindVariable(const std::string& id) const {
    if (id.empty()) {
        return -1;
    }
    for (size_t v = 0; v < variables_.size(); ++v) {
        if (variables_[v].id == id) {
            return static_cast<int>(v);
        }
    }
    return -1;
}

int QUV_dataset::SetVariableId(int v, const std::string& id) {
    if (v < 0 || v >= GetNumberOfVariables()) {
        return -2;
    }
    QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
    // This test has to come before the search for duplicates, which would find the variable itself
    // and answer -32 for an unchanged id.
    if (variable.id == id) {
        return 0;
    }
    if (!id.empty() && FindVariable(id) >= 0) {
        return -32;
    }
    variable.id = id;
    return 0;
}

int QUV_dataset::SetStateNames(int v, std::vector<std::string> names) {
    if (v < 0 || v >= GetNumberOfVariables()) {
        return -2;
    }
    QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
    if (!variable.discrete) {
        return -4;
    }
    variable.stateNames = std::move(names);
    return 0;
}

int QUV_dataset::GetInt(int v, int r, int32_t& value) const {
    // A variable's cells lie only in the vector of its kind, so the test keeps the read from
    // indexing the other, empty one.
    if (!IsDiscrete(v)) {
        return -52;
    }
    value = GetInt(v, r);
    return 0;
}

int QUV_dataset::GetFloat(int v, int r, float& value) const {
    if (IsDiscrete(v)) {
        return -52;
    }
    value = GetFloat(v, r);
    return 0;
}

bool QUV_dataset::IsMissingFloatValue(float cell, float marker) {
    // A NaN marker equals nothing, itself included, so equality can serve only finite markers.
    // With marker -1, a cell of -1 is missing but a NaN cell is not; with a NaN marker it is the
    // reverse.
    if (IsFiniteMarker(marker)) {
        return cell == marker;
    }
    return !std::isfinite(cell);
}

bool QUV_dataset::IsMissingFloat(int v, int r, float marker) const {
    return IsMissingFloatValue(GetFloat(v, r), marker);
}

bool QUV_dataset::IsMissing(int v, int r) const {
    const QUV_datasetVariable& variable = GetVariable(v);
    if (variable.discrete) {
        return GetInt(v, r) == variable.missingInt;
    }
    return IsMissingFloat(v, r, variable.missingFloat);
}

// The write lands in the stored record, so every record of a subset that repeats it becomes
// missing too.
void QUV_dataset::SetMissing(int v, int r) {
    const QUV_datasetVariable& variable = GetVariable(v);
    if (variable.discrete) {
        SetInt(v, r, variable.missingInt);
    } else {
        SetFloat(v, r, variable.missingFloat);
    }
}

void QUV_dataset::AddEmptyRecord() {
    subset_.reset();
    for (size_t v = 0; v < variables_.size(); ++v) {
        if (variables_[v].discrete) {
            columns_[v].ints.push_back(variables_[v].missingInt);
        } else {
            columns_[v].floats.push_back(variables_[v].missingFloat);
        }
    }
}

void QUV_dataset::SetNumberOfRecords(int n) {
    subset_.reset();
    // A negative count is treated as 0, as the cast alone would turn it into a huge length.
    const size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    for (size_t v = 0; v < variables_.size(); ++v) {
        if (variables_[v].discrete) {
            columns_[v].ints.resize(length, variables_[v].missingInt);
        } else {
            columns_[v].floats.resize(length, variables_[v].missingFloat);
        }
    }
}

int QUV_dataset::RemoveRecord(int r) {
    subset_.reset();
    if (r < 0 || variables_.empty() || r >= GetStoredLength()) {
        return -2;
    }
    for (Column& column : columns_) {
        // The range check has shown that the columns hold at least one cell, so an empty ints
        // vector can only mean a continuous variable.
        if (!column.ints.empty()) {
            column.ints.erase(column.ints.begin() + r);
        } else {
            column.floats.erase(column.floats.begin() + r);
        }
    }
    return 0;
}

int QUV_dataset::SetRecordSubset(const std::vector<int32_t>& records) {
    const int32_t length = GetStoredLength();
    for (int32_t r : records) {
        if (r < 0 || r >= length) {
            return -2;
        }
    }
    // An empty list still makes a subset, one with no records, which differs from having none. The
    // copy is made before the old list is freed, so passing this data set's own subset is fine.
    subset_ = std::make_unique<std::vector<int32_t>>(records);
    return 0;
}

int QUV_dataset::CopyCell(const QUV_dataset& source, int sourceVariable, int sourceRecord, int targetVariable,
                          int targetRecord) {
    if (sourceVariable < 0 || sourceVariable >= source.GetNumberOfVariables() || sourceRecord < 0 ||
        sourceRecord >= source.GetNumberOfRecords() || targetVariable < 0 ||
        targetVariable >= GetNumberOfVariables() || targetRecord < 0 ||
        targetRecord >= GetNumberOfRecords()) {
        return -2;
    }
    const bool discrete = source.IsDiscrete(sourceVariable);
    if (discrete != IsDiscrete(targetVariable)) {
        return -4;
    }
    // Missing cells are handled apart because the two markers may differ: with -1 in the source
    // and 99 in the target, a source cell of -1 is written as 99. Other discrete cells are copied
    // as bare codes, without comparing state names.
    if (source.IsMissing(sourceVariable, sourceRecord)) {
        SetMissing(targetVariable, targetRecord);
    } else if (discrete) {
        SetInt(targetVariable, targetRecord, source.GetInt(sourceVariable, sourceRecord));
    } else {
        SetFloat(targetVariable, targetRecord, source.GetFloat(sourceVariable, sourceRecord));
    }
    return 0;
}

bool QUV_dataset::HasMissingValues(int v) const {
    const int records = GetNumberOfRecords();
    for (int r = 0; r < records; ++r) {
        if (IsMissing(v, r)) {
            return true;
        }
    }
    return false;
}

bool QUV_dataset::IsConstant(int v) const {
    const int records = GetNumberOfRecords();
    bool seen = false;
    if (IsDiscrete(v)) {
        int32_t first = 0;
        for (int r = 0; r < records; ++r) {
            if (IsMissing(v, r)) continue;
            const int32_t cell = GetInt(v, r);
            if (!seen) {
                first = cell;
                seen = true;
            } else if (cell != first) {
                return false;
            }
        }
        return true;
    }
    float first = 0.0f;
    for (int r = 0; r < records; ++r) {
        if (IsMissing(v, r)) continue;
        const float cell = GetFloat(v, r);
        if (!seen) {
            first = cell;
            // A NaN can get this far only under a finite marker. As the first value it makes any
            // later non-missing cell count as different, while a lone NaN still leaves the column
            // constant.
            seen = true;
        } else if (!(cell == first)) {
            return false;
        }
    }
    return true;
}

int QUV_dataset::GetMinMax(int v, int32_t& min, int32_t& max) const {
    if (!IsDiscrete(v)) {
        return -52;
    }
    bool seen = false;
    const int records = GetNumberOfRecords();
    for (int r = 0; r < records; ++r) {
        if (IsMissing(v, r)) continue;
        const int32_t cell = GetInt(v, r);
        // The first value seen sets both bounds, so whatever the caller left in them plays no
        // part. Cells 4, -1, 2 with marker -1 give 4 and 4, then a skip, then min 2 and max 4.
        if (!seen || cell < min) min = cell;
        if (!seen || cell > max) max = cell;
        seen = true;
    }
    if (!seen) {
        min = max = GetVariable(v).missingInt;
        return -3;
    }
    return 0;
}

int QUV_dataset::GetMinMax(int v, float& min, float& max) const {
    if (IsDiscrete(v)) {
        return -52;
    }
    bool seen = false;
    const int records = GetNumberOfRecords();
    for (int r = 0; r < records; ++r) {
        if (IsMissing(v, r)) continue;
        const float cell = GetFloat(v, r);
        // Under a finite marker a NaN is not missing, and taken as the first value it would stay
        // in both bounds, since every later comparison with it is false. Infinities do take part
        // under such a marker.
        if (std::isnan(cell)) continue;
        if (!seen || cell < min) min = cell;
        if (!seen || cell > max) max = cell;
        seen = true;
    }
    if (!seen) {
        min = max = GetVariable(v).missingFloat;
        return -3;
    }
    return 0;
}
