#pragma once

// QUV_dataset: the table of observations that every learning algorithm reads.
//
// A data set is a list of variables and one column of cells per variable. The column of a discrete
// variable holds int32 cells, that of a continuous variable `float` cells; each column is one contiguous
// block, so a learner walks a variable over all records through IntColumn / FloatColumn and the
// stored-record map below without any call per cell. All columns have the same length, the stored
// length (0 without variables).
//
// Records. Without a record subset the records are the stored records 0 .. stored length - 1. With a
// subset they are the listed stored records, in list order, repetitions allowed: record r of every cell
// operation is stored record subset[r] (StoredRecord gives the mapping).
//
// Missing cells. A discrete cell is missing when it equals the variable's missingInt. A continuous cell,
// when missingFloat is finite, is missing when it compares equal to it; when missingFloat is a NaN or an
// infinity, every non-finite cell (NaN, +inf, -inf) is missing.
//
// A discrete cell is a state index into the variable's stateNames when it has names, else a raw integer.
//
// A data set has no logger: operations return status codes (0 success; -2 index out of range, -4 wrong
// variable kind for the operation, -32 duplicate identifier, -52 wrong kind for a read with a kind
// test) and those with a message write it into a caller's string. A failed operation changes nothing
// unless its comment says otherwise. Accessors without a status do not validate their arguments.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "learning/data_file.h"
#include "learning/data_match.h"

class QUV_network;
class QUV_logger;

struct QUV_datasetVariable {
    bool discrete = true;
    // Any text, possibly empty; not required to be a valid identifier.
    std::string id;
    int32_t missingInt = -1;
    float missingFloat = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::string> stateNames;
};

class QUV_dataset {
  public:
    QUV_dataset() = default;
    QUV_dataset(const QUV_dataset& other);
    QUV_dataset(QUV_dataset&& other) noexcept = default;
    QUV_dataset& operator=(const QUV_dataset& other);
    QUV_dataset& operator=(QUV_dataset&& other) noexcept = default;
    ~QUV_dataset() = default;

    // The listed variables of the source, in list order (repetitions allowed), each with its whole
    // column, and the source's record subset. Indices outside the source's variables are skipped.
    QUV_dataset(const QUV_dataset& source, const std::vector<int>& variables);

    // An empty list clears this data set, 0. Any index outside the source's variables: -2, unchanged.
    // Otherwise this data set is cleared and receives copies of the listed variable records with empty
    // columns.
    int CopyStructure(const QUV_dataset& source, const std::vector<int>& variables);

    // Drops the subset, every column and every variable.
    void Clear();

    // ---- variables ----

    // -32 when id is not empty and another variable has exactly this id (empty ids are never compared).
    // Otherwise appends the variable and a column of the stored length filled with its marker, 0.
    int AddVariable(const std::string& id, bool discrete, int32_t missingInt, float missingFloat);
    int AddIntVariable(const std::string& id, int32_t missingInt = -1);
    int AddFloatVariable(const std::string& id, float missingFloat = std::numeric_limits<float>::quiet_NaN());
    // -2 for an index out of range; later variables move down one index. The subset is not touched.
    int RemoveVariable(int v);
    // Index of the first variable whose id equals the text exactly; -1 for an empty text or none.
    int FindVariable(const std::string& id) const;
    int GetNumberOfVariables() const { return static_cast<int>(variables_.size()); }
    const QUV_datasetVariable& GetVariable(int v) const { return variables_[static_cast<size_t>(v)]; }
    const std::string& GetVariableId(int v) const { return GetVariable(v).id; }
    bool IsDiscrete(int v) const { return GetVariable(v).discrete; }
    const std::vector<std::string>& GetStateNames(int v) const { return GetVariable(v).stateNames; }
    // -2 out of range; 0 without change for the current id; -32 for a non-empty id another variable has.
    int SetVariableId(int v, const std::string& id);
    // -2 out of range, -4 for a continuous variable; else the names replace the old ones unchecked.
    int SetStateNames(int v, std::vector<std::string> names);

    // ---- records and cells ----

    // The subset's length when there is a subset, else the stored length.
    int GetNumberOfRecords() const { return subset_ ? static_cast<int>(subset_->size()) : GetStoredLength(); }
    int GetStoredLength() const { return columns_.empty() ? 0 : static_cast<int>(columns_.front().Size()); }
    // The stored record that record r names.
    int StoredRecord(int r) const { return subset_ ? (*subset_)[static_cast<size_t>(r)] : r; }

    int32_t GetInt(int v, int r) const { return IntColumn(v)[StoredRecord(r)]; }
    float GetFloat(int v, int r) const { return FloatColumn(v)[StoredRecord(r)]; }
    void SetInt(int v, int r, int32_t value) { IntColumn(v)[StoredRecord(r)] = value; }
    void SetFloat(int v, int r, float value) { FloatColumn(v)[StoredRecord(r)] = value; }
    // -52 when the variable has the other kind, else the cell and 0.
    int GetInt(int v, int r, int32_t& value) const;
    int GetFloat(int v, int r, float& value) const;

    bool IsMissing(int v, int r) const;
    // The continuous test with a caller's marker (callers pass the variable's own missingFloat).
    bool IsMissingFloat(int v, int r, float marker) const;
    // The same test on a bare value.
    static bool IsMissingFloatValue(float cell, float marker);
    // Whether a number read into a continuous cell would not stand there as read: a finite number from
    // QUV_FLOAT_CELL_LIMIT on becomes an infinity in single precision, and one too close to 0 (below
    // half the smallest subnormal float) becomes 0. An infinity itself is held as one, and is missing
    // exactly when the marker makes every infinite cell missing (a marker that is not finite).
    static bool FloatCellLoses(double value) { return FloatCellLoss(value) != nullptr; }
    // Why the number would not stand in a continuous cell as read: "is outside the 32-bit float range",
    // "is too close to 0 for a 32-bit float, which would hold 0"; null when it would.
    static const char* FloatCellLoss(double value) {
        if (std::fabs(value) >= QUV_FLOAT_CELL_LIMIT && !std::isinf(value)) return "is outside the 32-bit float range";
        if (value != 0.0 && static_cast<float>(value) == 0.0f) return "is too close to 0 for a 32-bit float, which would hold 0";
        return nullptr;
    }
    // Writes the variable's marker of its kind into the cell.
    void SetMissing(int v, int r);

    // Drops the subset, then appends one stored record of marker cells (nothing without variables).
    void AddEmptyRecord();
    // Drops the subset, then cuts every column to n cells or extends it with marker cells.
    void SetNumberOfRecords(int n);
    // Drops the subset (also when it then fails); -2 when r < 0, there are no variables or r is not below
    // the stored length; else removes stored record r from every column, 0.
    int RemoveRecord(int r);
    // Replaces any subset with a copy of the list, 0. -2, leaving the old subset, when an entry is not a
    // stored record.
    int SetRecordSubset(const std::vector<int32_t>& records);
    void ClearRecordSubset() { subset_.reset(); }
    // The subset, or null when the records are the stored records.
    const std::vector<int32_t>* GetRecordSubset() const { return subset_.get(); }

    // Writes one cell of this data set from a cell of the source: -2 for an index out of range of its
    // data set (variables by count, records by record count), -4 for variables of different kinds. A
    // missing source cell gives the target variable's own marker.
    int CopyCell(const QUV_dataset& source, int sourceVariable, int sourceRecord, int targetVariable,
                 int targetRecord);

    // ---- column queries ----

    // Whether some record's cell of the variable is missing (false without records).
    bool HasMissingValues(int v) const;
    // Whether all non-missing cells over the records are equal (a NaN equals nothing); true without
    // records or when every cell is missing.
    bool IsConstant(int v) const;
    // Smallest and largest non-missing value over the records: -52 for the other kind; -3 with both set to
    // the variable's marker when there is no non-missing value (NaN cells are not compared). 0.
    int GetMinMax(int v, int32_t& min, int32_t& max) const;
    int GetMinMax(int v, float& min, float& max) const;

    // ---- state codes (dataset_match.cpp) ----

    // Whether every stored cell of the discrete variable v that is not missing names one of its states:
    // an index below its number of state names, or, for a variable without names, whose raw codes serve
    // as state indices, a code of 0 or more below the largest int (so that the count of states, the
    // largest code plus one, is an int). Continuous variables pass. 0, or -4 with "Dataset column '<id>'
    // contains value '<code>' which doesn't map to any node outcome" for the first such cell, the text
    // the learners give when matching refuses a cell. One pass over the column.
    int CheckStateCodes(int v, std::string* message) const;
    // The same over every variable, in index order, stopping at the first refusal. Learners that index
    // counts or tables by cell value pass their data through it before counting.
    int CheckStateCodes(std::string* message) const;

    // The distinct values of the stored cells of the discrete variable v that are not missing, ascending.
    std::vector<int32_t> DistinctValues(int v) const;
    // Reads the raw integers of the discrete variable v, when it has no state names, as states: its
    // distinct values (DistinctValues) become its state names, as decimal texts, and each cell that is
    // not missing the index of its value among them. A variable with names is left as it is.
    void NameDistinctValues(int v);

    // ---- column storage for learners ----

    // The stored cells of a discrete (IntColumn) or continuous (FloatColumn) variable, indexed by stored
    // record. The pointers stay valid until the shape of the data set or the kind of the variable changes.
    const int32_t* IntColumn(int v) const { return columns_[static_cast<size_t>(v)].ints.data(); }
    int32_t* IntColumn(int v) { return columns_[static_cast<size_t>(v)].ints.data(); }
    const float* FloatColumn(int v) const { return columns_[static_cast<size_t>(v)].floats.data(); }
    float* FloatColumn(int v) { return columns_[static_cast<size_t>(v)].floats.data(); }

    // ---- files (data_file_reader.cpp, data_file_writer.cpp) ----

    // Reads a delimited text file, replacing the whole content on success: 0, or -103 with the message
    // written into `error` when given, and the data set unchanged. Only a regular file is read (any other
    // path fails with "Can't open data file: <path>: not a regular file"). A UTF-8 byte-order mark at the
    // start of the file is skipped; a file in UTF-16 or UTF-32 is refused, naming its encoding. A number
    // that a column which stays continuous would not hold as read (1e39, which single precision makes an
    // infinity, or 1e-50, which it makes 0) refuses the file, naming the line, the value and the column;
    // in a column that turns out to hold texts, such a number, and one that equals a missing marker
    // (-1, inf, nan) or is not finite, is the state its text names, wherever it stands in the column.
    // Null options stand for the defaults.
    int ReadFile(const std::string& path, const QUV_datasetReadOptions* options = nullptr,
                 std::string* error = nullptr);
    // Writes the records (subset applied) as delimited text: 0, or -103 with a message when the file cannot
    // be opened or written, or, before it is opened, when the file would not read back as written (texts
    // holding line breaks, an empty identifier, a separator or missing-value text the reader cannot take
    // back, a first line holding a separator the reader tries before the one written, naming the column;
    // data_file_writer.cpp lists them).
    int WriteFile(const std::string& path, const QUV_datasetWriteOptions* options = nullptr,
                  std::string* error = nullptr) const;

    // ---- discretization (discretizer.cpp) ----

    // Turns the variable's numbers into interval indices; see discretizer.h. Status 0, -2, -3, -19, -30;
    // -42, with error set, when a uniform algorithm's intervals (their cut points, a copy for the caller
    // and the state names) cannot fit in memory. Unchanged on failure.
    int Discretize(int v, int algorithm, int intervals, const std::string& statePrefix,
                   std::vector<double>* cutPoints = nullptr, std::string* error = nullptr);

    // ---- networks (dataset_match.cpp) ----

    // Replaces the content by the network's cases: a discrete "case_name" variable whose states are
    // the case names, then one variable per node that has evidence in some case (ascending handles;
    // continuous for a node with fewer than two outcomes, else discrete with its outcome ids), and one
    // record per case holding the case index and each node's slice-0 state or value (anything else is
    // missing). A node whose id is "case_name" is left out: that column is the case's. 0, or -3 with
    // nothing changed when the network has no case.
    int ReadNetworkCases(const QUV_network& net);

    // Links variables to the nodes of the same id (and, for plate nodes, variables named id_k to slice k)
    // and recodes every matched discrete variable from its state order to the node's outcome order, its
    // state names becoming the node's outcome ids. A variable without state names holds outcome indices
    // already; each of its non-missing cells must lie below the node's outcome count. 0; -51 kind
    // mismatch, -4 a state name or a cell that names no outcome, -2 no match at all, each with a message
    // in `error`. A failure leaves the variable it names unchanged; matches made before it stay in `out`.
    int MatchNetwork(QUV_network& net, std::vector<QUV_dataMatch>& out, std::string& error);
    // Empties the network and gives it one probability-table node per variable, in variable order (handles
    // 0, 1, ...): the id made valid (also on the variable, unless another variable has it), the old id
    // as the node's name, and one outcome per state. A variable without state names gets the decimal
    // texts of its distinct values, ascending, as states, and its cells become their indices; the state
    // names become the node's outcome ids, each made valid by QUV_makeValidId, and those that then meet
    // told apart by a suffix (-2, 0, 2 give x2, x0, x2_2; 1st and 2nd give xst and xnd). Expects discrete
    // variables; nothing is reported.
    void PrepareNetwork(QUV_network& net);
    // Why PrepareNetwork cannot give every variable a node of its own id: a name that makes no id
    // once repaired, or two names that make the same one ("the names 'a b' and 'a_b' of variables 0
    // and 1 both make the node id 'a_b'"); "" when it can. The learners that build on it refuse such
    // a data set with this reason.
    std::string NodeIdRefusal() const;
    // Fitness for structure learning: enough records and variables, then every variable discrete,
    // complete and not constant. 0, or -1 with "<algorithm>: <reason>" logged under -1.
    int ValidateForLearning(QUV_logger& logger, int minRecords, int minVariables, const char* algorithm) const;

  private:
    // One variable's cells: `ints` for a discrete variable, `floats` for a continuous one; the other
    // vector is empty.
    struct Column {
        std::vector<int32_t> ints;
        std::vector<float> floats;
        size_t Size() const { return ints.size() + floats.size(); }
    };

    friend class QUV_dataFileReader;

    std::vector<QUV_datasetVariable> variables_;
    std::vector<Column> columns_;
    std::unique_ptr<std::vector<int32_t>> subset_;
};
