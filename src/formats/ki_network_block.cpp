// The `network` block of the KI format: each node's parents, its probability table ("PROB") or its
// noisy-MAX parameters ("FUNCTION").

#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/noisy_max.h"
#include "formats/ki_speaker.h"

// Runs after ReadNodes, since an entry refers to nodes by name and creates none itself. Only a
// missing opening gives -127; a failed entry is skipped as a group and the next one tried, so 0
// does not mean that each entry was taken.
int QUV_kiSpeaker::ReadNetwork() {
    if (OpenBlock("network") != 0) return -127;
    while (!AtBlockEnd()) {
        const int status = ReadDefinition();
        if (status == -129) ReportErrorFormat(-127, "ERROR: '%s' : 'standard' or 'ci' expected", tokenText_ ? tokenText_ : "");
        if (status != 0) SkipGroup();
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    return 0;
}

// Reads one entry: standard or ci, a name, parent, the parents in parentheses, then a braced body.
// The arcs come before the body because they size the table: ReadProbabilities compares its rows
// with the table's size and ReadFunction counts the parents.
int QUV_kiSpeaker::ReadDefinition() {
    if (PeekOneOf({"standard", "ci"}) != 1) return -129;
    // The word is not compared with the node's kind: the definition decides.
    int status = AcceptToken(QUV_TOKEN_IDENTIFIER, "standard");
    if (status != 0 && (status = AcceptToken(QUV_TOKEN_IDENTIFIER, "ci")) != 0) return status;
    std::string name;
    if ((status = ReadName(name)) != 0) return status;
    int handle = network_->FindNode(name.c_str());
    if (handle < 0) return ReportErrorFormat(handle, "ERROR: Couldn't Find Node (\"%s\")", name.c_str());
    if ((status = AcceptToken(QUV_TOKEN_IDENTIFIER, "parent")) != 0) return status;
    QUV_idArray parents;
    if (ReadParentNames(parents) == 0) {
        std::vector<int> handles;
        for (int i = 0; i < parents.GetSize(); ++i) handles.push_back(network_->FindNode(parents.At(i)));
        // The table's rows follow the arcs: one the file is too small to fill is refused before any of
        // them, and the entry's block is passed over.
        const int type = network_->GetNode(handle)->GetDefinition()->GetType();
        if ((status = RefuseUnfillableTable(handle, type, handles)) != 0) return status;
        for (int i = 0; i < parents.GetSize(); ++i) {
            if (handles[static_cast<size_t>(i)] < 0) {
                // The network would name the missing parent by its handle, -2.
                ReportErrorFormat(-2,
                                  "ERROR: Couldn't add arc from node [%s] to node [%s]. The file declares no node "
                                  "of this name",
                                  parents.At(i), network_->GetNode(handle)->GetId());
                continue;
            }
            // An arc that is refused is logged and the loop goes on, so the remaining parents are
            // still connected.
            status = network_->AddArc(handles[static_cast<size_t>(i)], handle, QUV_ORDINARY_ARC);
            if (status != 0) {
                ReportErrorFormat(status, "ERROR: Couldn't add arc from node [%s] to node [%s]", parents.At(i),
                                  network_->GetNode(handle)->GetId());
            }
        }
    }
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    while (!AtBlockEnd()) {
        // These words may open a statement, but being listed does not mean being read.
        // ReadDefinitionStatement decides by the node's kind, so FUNCTION under a CPT node passes
        // this test and is then logged as an unknown field.
        if (PeekOneOf({"PROB", "PARTITIONS", "NASPEC", "FUNCTION", "LEAK", "AUTOCALCROW", "("}) == 1) {
            status = ReadDefinitionStatement(handle);
        } else {
            status = ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Definition Statement", tokenText_ ? tokenText_ : "");
        }
        if (status != 0) SkipGroup();
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    return 0;
}

int QUV_kiSpeaker::ReadParentNames(QUV_idArray& out) {
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    if (PeekIdentifier() == 1 || PeekQuotedText() == 1) {
        for (;;) {
            std::string name;
            if ((status = ReadName(name)) != 0) return status;
            out.Add(name.c_str());  // a text that is no identifier is dropped
            if (PeekComma() != 1) break;
            AcceptToken(QUV_TOKEN_PUNCTUATOR, ",");
        }
    }
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

// Lets the node's definition choose the reader. Both readers answer -129 when their keyword is
// absent, and the statement is then tried as PARTITIONS, whose contents are skipped.
int QUV_kiSpeaker::ReadDefinitionStatement(int handle) {
    const int type = network_->GetNode(handle)->GetDefinition()->GetType();
    int status = -129;
    if (type == QUV_TYPE_NOISY_MAX) status = ReadFunction(handle);
    else if (type == QUV_TYPE_CPT) status = ReadProbabilities(handle);
    if (status != -129) return status;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "PARTITIONS") == 0) {
        SkipGroup();
        return 0;
    }
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Definition Field", tokenText_ ? tokenText_ : "");
}

namespace {

// Numbers separated by "," into row.
template <class Format>
int ReadRow(Format& format, QUV_doubleArray& row) {
    // At least one value is required, so a caller that may meet an empty row has to look ahead
    // first, as ReadProbabilities does.
    double value = 0;
    int status = format.ReadTableValue(value);
    if (status != 0) return status;
    row.Add(value);
    while (format.PeekComma() == 1) {
        format.AcceptToken(QUV_TOKEN_PUNCTUATOR, ",");
        if ((status = format.ReadTableValue(value)) != 0) return status;
        row.Add(value);
    }
    return 0;
}

}  // namespace

// A row is an index list in parentheses, a semicolon, the values separated by commas and a
// semicolon. Once the closing brace is reached the result is 0 even if rows were refused, since
// the text has been read and needs no skipping.
int QUV_kiSpeaker::ReadProbabilities(int handle) {
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "PROB") != 0) return -129;
    int status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status == 0) status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{");
    if (status != 0) return status;
    NoteTableGiven(handle);
    QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    const char* id = network_->GetNode(handle)->GetId();
    QUV_doubleMatrix* table = nullptr;
    def.GetDefinitionForEdit(table);
    const int n = def.GetNumberOfOutcomes();
    int cell = 0;  // rows fill the table in storage order, whatever their index lists say
    bool refused = false;
    // A row that does not fit leaves cells the file meant to set: the read fails once it is over.
    while (!AtBlockEnd()) {
        QUV_intArray indices;
        if ((status = ReadIntList(indices)) != 0) return status;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
        QUV_doubleArray row;
        // The look ahead lets a row without values through with size 0, so that the count below
        // refuses it with the node's name instead of the statement ending as a syntax error.
        if (PeekTableValue() == 1 && (status = ReadRow(*this, row)) != 0) return status;
        if (row.GetSize() != n) {
            refused = FailRead(ReportErrorFormat(-2,
                                                 "ERROR: Wrong number of Probabilities. A row of node '%s' has one "
                                                 "per outcome, expected %d and got %d",
                                                 id ? id : "", n, row.GetSize())) != 0;
        } else if (!table || cell + n > table->GetSize()) {
            // Rows past the end of the table are refused, not written over its last cell.
            refused = FailRead(ReportError(-2, "ERROR: Too many rows of Probabilities")) != 0;
        } else if (CheckTableValues(def, id, row.GetItems(), n, n, cell + 1) != 0) {
            // The table is written in place, past the checks of its setters. The row keeps its place;
            // its cells stay as they were.
            refused = true;
            // With three outcomes and a refused second row, cell goes from 3 to 6, so the third
            // row still lands in cells 6 to 8.
            cell += n;
        } else {
            for (int k = 0; k < n; ++k) table->At(cell++) = row[k];
        }
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    // Catches a block that ends early: 2 rows of 3 values in a table of 9 leave cell at 6. Where a
    // row was already refused, the count would only add a second complaint.
    if (!refused && table && cell != table->GetSize()) CheckTableValues(def, id, nullptr, cell, table->GetSize());
    return 0;
}

// Takes the text in order: a skipped first part, the leak row, rows each headed by an index list,
// another skipped part, then the absent states. Everything is collected first and stored only
// after CheckNoisyInput accepts it, so a refused statement leaves the old parameters whole.
int QUV_kiSpeaker::ReadFunction(int handle) {
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "FUNCTION") != 0) return -129;
    int status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status != 0) return status;
    NoteTableGiven(handle);
    SkipStatement();
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
    const int m = network_->GetNode(handle)->GetParents().GetSize();
    // Groups 0 to m - 1 hold the rows of the parents and group m the leak. The leak is pushed
    // first, so it is element 0 of its group even if a later row also carries index m.
    Groups groups(static_cast<size_t>(m) + 1);
    QUV_doubleArray leak;
    if ((status = ReadRow(*this, leak)) != 0) return status;
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
    groups[static_cast<size_t>(m)].push_back(std::move(leak));
    bool badIndex = false;
    for (;;) {
        QUV_intArray indices;
        if (ReadIntList(indices) != 0) break;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
        QUV_doubleArray row;
        if ((status = ReadRow(*this, row)) != 0) return status;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
        // Only the first index is used, to pick the parent; within a group the rows keep the order
        // of the file. A bad index is remembered instead of returned, so the rest of the statement
        // is still read.
        if (indices.GetSize() == 0 || indices[0] < 0 || indices[0] > m) badIndex = true;
        else groups[static_cast<size_t>(indices[0])].push_back(std::move(row));
    }
    SkipStatement();
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
    QUV_intArray absent;
    ReadAbsentStates(absent);
    // Input that does not fit the table is refused as a whole; the statement itself has been read.
    if (badIndex) {
        FailRead(ReportError(-2, "ERROR: FUNCTION row index out of range"));
        return 0;
    }
    // A refusal also returns 0, because the statement has been read to its end and a failure would
    // make ReadDefinition skip text that belongs to what follows.
    if (CheckNoisyInput(handle, groups, absent) != 0) return 0;
    SetNoisyParameters(handle, groups, absent);
    ReverseOutcomes(handle);
    return 0;
}

// Appends one state for each entry, such as predIndex : 0 ; predAbsentStates : { 2 } ; and the
// state's place in out comes from the entry's position, not from the predIndex read. Further
// numbers inside the inner braces are read and dropped.
int QUV_kiSpeaker::ReadAbsentStates(QUV_intArray& out) {
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "predAbsentStates") != 0) return -129;
    int status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status == 0) status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{");
    if (status != 0) return status;
    while (!AtBlockEnd()) {
        int index = 0;
        ReadIntField("predIndex", index);
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
        if (AcceptToken(QUV_TOKEN_IDENTIFIER, "predAbsentStates") != 0) return -129;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0) return status;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
        int state = 0;
        if ((status = ReadInt(state)) != 0) return status;
        out.Add(state);
        while (AcceptToken(QUV_TOKEN_PUNCTUATOR, "}") != 0) {
            if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ",")) != 0) return status;
            int ignored = 0;
            if ((status = ReadInt(ignored)) != 0) return status;
        }
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ";")) != 0) return status;
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    return AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
}

// The cast is unchecked, so the node must be noisy-MAX, which ReadDefinitionStatement ensures. The
// tests guard the plain indexing in SetNoisyParameters: enough rows for each parent, n values in a
// row, an absent state within each parent's outcomes. Surplus rows and values past n are neither
// checked nor copied.
int QUV_kiSpeaker::CheckNoisyInput(int handle, const Groups& groups, const QUV_intArray& absent) {
    auto& noisy = static_cast<QUV_noisyMAX&>(*network_->GetNode(handle)->GetDefinition());
    const int n = noisy.GetNumberOfOutcomes();
    const int m = static_cast<int>(groups.size()) - 1;
    const char* id = network_->GetNode(handle)->GetId();
    auto shortRow = [n](const QUV_doubleArray& row) { return row.GetSize() < n; };
    // Each refusal fails the read once it is over; the parameters are not set.
    long long first = 1;  // the element of the parameter table where the row's values go
    for (int i = 0; i <= m; ++i) {
        const auto& group = groups[static_cast<size_t>(i)];
        const int needed = i < m ? noisy.GetParentOutcomeCount(i) : 1;
        if (static_cast<int>(group.size()) < needed) {
            return FailRead(ReportErrorFormat(-2, "ERROR: FUNCTION has too few rows for parent %d", i));
        }
        for (int j = 0; j < needed; ++j, first += n) {
            const QUV_doubleArray& row = group[static_cast<size_t>(j)];
            if (shortRow(row)) return FailRead(ReportError(-2, "ERROR: FUNCTION row too short"));
            int status = CheckTableValues(noisy, id, row.GetItems(), n, n, first);
            if (status != 0) return status;
        }
    }
    if (absent.GetSize() < m) return FailRead(ReportError(-2, "ERROR: FUNCTION lacks absent states"));
    for (int i = 0; i < m; ++i) {
        if (absent[i] < 0 || absent[i] >= noisy.GetParentOutcomeCount(i)) {
            return FailRead(ReportErrorFormat(-2, "ERROR: Absent state out of range for parent %d", i));
        }
    }
    return 0;
}

// May run only after CheckNoisyInput returned 0. The table starts as a copy of the present
// parameters, which gives it its size, and is handed back whole.
void QUV_kiSpeaker::SetNoisyParameters(int handle, const Groups& groups, const QUV_intArray& absent) {
    auto& noisy = static_cast<QUV_noisyMAX&>(*network_->GetNode(handle)->GetDefinition());
    const int n = noisy.GetNumberOfOutcomes();
    const int m = static_cast<int>(groups.size()) - 1;
    QUV_doubleMatrix table = *noisy.GetParameters();
    int row = 0;
    auto copyRow = [&](const QUV_doubleArray& values) {
        for (int k = 0; k < n; ++k) table.At(row * n + k) = values[k];
        ++row;
    };
    // Rows go parent by parent, then the leak. With n = 2 and parents of 3 and 2 outcomes, the
    // parents fill rows 0 to 4 and the leak row 5, cells 10 and 11.
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < noisy.GetParentOutcomeCount(i); ++j) copyRow(groups[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    }
    copyRow(groups[static_cast<size_t>(m)][0]);
    noisy.SetParameters(table);
    for (int i = 0; i < m; ++i) {
        QUV_intArray order = noisy.GetParentOutcomeStrengths()[static_cast<size_t>(i)];
        const int c = order.GetSize();
        const int a = absent[i];
        // Exchanges the absent state with the last place. From an order 0, 1, 2, 3 with a = 1 this
        // gives 0, 3, 2, 1; when a is already the last state both lines write the same value.
        order[a] = c - 1;
        order[c - 1] = a;
        noisy.ReorderParentOutcomes(i, order);
    }
}

// Lists the outcomes backwards, 2, 1, 0 for three of them. A reversal is its own inverse, so the
// list means the same whether it is taken as old or as new positions. ReadFunction calls this
// after setting the parameters, which therefore go in under the file's order.
void QUV_kiSpeaker::ReverseOutcomes(int handle) {
    QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    QUV_intArray order;
    for (int k = def.GetNumberOfOutcomes() - 1; k >= 0; --k) order.Add(k);
    def.ReorderOutcomes(order);
}
