#include "formats/msbn_speaker.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"

namespace {

const std::initializer_list<const char*> kNetworkKinds = {"diagnostic", "belief", "trouble"};
const std::initializer_list<const char*> kDefinitionKinds = {"probability", "utility", "information"};
const std::initializer_list<const char*> kNodeStatements = {"label", "name", "position", "type"};

}  // namespace

// ---- Lists and fields -----------------------------------------------------------------------------

int QUV_microsoftSpeaker::ReadIntList(QUV_intArray& out) {
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    while (PeekInt() == 1) {
        int value = 0;
        // A number that is no int is refused rather than clamped into a coordinate.
        if (QUV_textToInt(tokenText_, value) != 0) return ReportErrorFormat(-127, "ERROR: '%s' : Integer expected", tokenText_);
        lexer_->Consume();
        out.Add(value);
    }
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

int QUV_microsoftSpeaker::ReadPositionList(std::vector<long long>& out) {
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    while (PeekInt() == 1) {
        // A number that is no centre of a box is refused rather than clamped into a coordinate.
        if ((status = TakeCentreToken(out.emplace_back())) != 0) return status;
    }
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

int QUV_microsoftSpeaker::ReadKeywordValue(const char* keyword, int kind) {
    if (!keyword) return -2;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status != 0) return status;
    return ExpectToken(kind, nullptr);
}

int QUV_microsoftSpeaker::WriteField(const char* name, const char* value, int quoted, int escape) {
    return WriteOneLineField(name, " : ", value, quoted, escape);
}

int QUV_microsoftSpeaker::WriteBlockStart(const char* keyword) { return WriteBraceBlockStart(keyword); }

// ---- Reading -------------------------------------------------------------------------------------

int QUV_microsoftSpeaker::Read(const char* fileName) {
    // Mode 4 skips commas and vertical bars like blanks.
    int status = OpenTextInput(4, fileName);
    if (status != 0) return status;
    if (PeekIdentifier() != 1 || PeekOneOf(kNetworkKinds) != 1) return RefuseOpening("belief");
    if ((status = FinishTextRead(ReadHeader())) != 0) return status;
    PlaceNodeCentres();
    return 0;
}

int QUV_microsoftSpeaker::ReadHeader() {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status == 0) status = ExpectToken(QUV_TOKEN_IDENTIFIER, "network");
    if (status == 0) status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
    if (status != 0) return status;
    network_->GetHeader().SetName(tokenText_);
    return ReadObjects();
}

int QUV_microsoftSpeaker::ReadObjects() {
    while (!AtBlockEnd()) {
        int status;
        if (PeekIs("node") == 1) status = ReadNode();
        else if (PeekOneOf(kDefinitionKinds) == 1) status = ReadDefinition();
        else status = ReportErrorFormat(-127, "ERROR: '%s' : Unknown Object", tokenText_);
        if (status != 0) SkipBlock(0);
    }
    return 0;
}

int QUV_microsoftSpeaker::ReadNode() {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, "node");
    if (status != 0) return status;
    // The name is every word up to the "{": other tools write names as they were given, with blanks,
    // digits and punctuation (node Wet grass 2 {).
    std::vector<QUV_nameWord> words;
    ReadNameWords(words);
    if (words.empty()) return ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    const int handle = names_.AddNode(*network_, QUV_TYPE_CPT, words, [this](const char* id) { YieldNetworkId(id); });
    if (handle < 0) {
        // The network would lack a node of the file.
        const std::string name = QUV_wordNames::Join(words, 0, words.size());
        if (names_.Find(name) >= 0) {
            return FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\"): the file declares a node of this name before",
                                              name.c_str()));
        }
        return FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\")", name.c_str()));
    }
    // A name the reader cannot take whole would leave a node of part of it: the read fails.
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return FailRead(status);
    while (!AtBlockEnd()) {
        if (PeekOneOf(kNodeStatements) == 1) status = ReadNodeStatement(handle);
        else status = ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Statement", tokenText_);
        if (status != 0) SkipStatement();
        if (AcceptToken(QUV_TOKEN_PUNCTUATOR, ";") != 0) SkipStatement();
    }
    return ReadBlockEnd();
}

int QUV_microsoftSpeaker::ReadNodeStatement(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    int status = ReadKeywordValue("label", QUV_TOKEN_IDENTIFIER);
    if (status != -129) return status;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "position") == 0) {
        std::vector<long long> position;
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0 || (status = ReadPositionList(position)) != 0) {
            return status;
        }
        if (position.size() < 2) return ReportError(-2, "ERROR: Wrong position coordinates");
        FileCentreOf(handle) = {position[0], position[1]};
        return 0;
    }
    if ((status = ReadKeywordValue("name", QUV_TOKEN_QUOTED)) != -129) {
        return status != 0 ? status : ReportError(node.GetHeader().SetName(tokenText_), nullptr);
    }
    if (PeekIs("type") == 1) return ReadOutcomes(handle);
    return -127;
}

int QUV_microsoftSpeaker::ReadOutcomes(int handle) {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, "type");
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status == 0) status = ExpectToken(QUV_TOKEN_IDENTIFIER, "discrete");
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "[");
    if (status != 0) return status;
    int count = 0;
    if (PeekInt() != 1 || QUV_textToInt(tokenText_, count) != 0) {
        return ReportErrorFormat(-127, "ERROR: '%s' : Expecting number of states", tokenText_ ? tokenText_ : "");
    }
    lexer_->Consume();
    for (const char* text : {"]", "=", "{"}) {
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, text)) != 0) return status;
    }
    std::vector<std::string> names;
    std::string name;
    while (PeekQuotedText() == 1 && ReadQuotedText(name) == 0) names.push_back(name);
    QUV_idArray ids;
    QUV_makeOutcomeIds(names, ids);
    if (count != ids.GetSize()) {
        ReportErrorFormat(-2, "ERROR: '%d' : Size of list doesn't match number of outcomes. Using list size", count);
    }
    const int set = network_->GetNode(handle)->GetDefinition()->SetNumberOfOutcomes(ids);
    // The list is read to its end either way, so that reading goes on after it.
    const int closed = ExpectToken(QUV_TOKEN_PUNCTUATOR, "}");
    if (set != 0) {
        const std::string reason = QUV_tooFewOutcomesText(network_->GetNode(handle)->GetId(), ids.GetSize());
        const int logged = network_->GetLogger().LogFormat(-2, "ERROR: '%d' : Couldn't set the number of outcomes%s%s",
                                                           count, reason.empty() ? "" : ". ", reason.c_str());
        // The node would keep outcomes the file does not give it.
        return reason.empty() ? logged : FailRead(logged);
    }
    return closed;
}

int QUV_microsoftSpeaker::ReadDefinition() {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    type_ = TokenIs("utility") ? QUV_TYPE_TABLE : TokenIs("information") ? QUV_TYPE_LIST : QUV_TYPE_CPT;
    if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "(") != 0) return -127;
    // The child's name and its parents' follow each other with nothing but blanks between them (the
    // bar and the commas read as blanks): they are found again by the names the declarations gave (a
    // single word may also name a node by its id).
    std::vector<QUV_nameWord> words;
    ReadNameWords(words);
    if (words.empty()) return ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    const std::vector<QUV_nameRun> runs =
        names_.Split(words, [this](const std::string& text) { return network_->FindNode(text.c_str()); });
    const int child = runs[0].handle;
    if (child < 0) {
        return ReportErrorFormat(-2, "ERROR: Node (\"%s\") not found",
                                 QUV_wordNames::Join(words, runs[0].first, runs[0].count).c_str());
    }
    std::vector<std::string> names;
    std::vector<int> parents;
    for (size_t i = 1; i < runs.size(); ++i) {
        names.push_back(QUV_wordNames::Join(words, runs[i].first, runs[i].count));
        parents.push_back(runs[i].handle < 0 ? -2 : runs[i].handle);
    }
    // The rows follow the arcs: a table the file is too small to fill is refused before its kind or
    // its arcs are given, and its rows are passed over.
    if (RefuseUnfillableTable(child, type_, parents) != 0) {
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) return status;
        if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "{") == 0 && (status = SkipRestOfBraceGroup()) != 0) return status;
        AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
        return 0;
    }
    if (network_->GetNode(child)->ChangeType(type_) != 0) return ReportError(-127, "ERROR: Unknown Node Type");
    for (size_t i = 0; i < parents.size(); ++i) {
        if (parents[i] < 0) {
            ReportErrorFormat(-2, "ERROR: Couldn't add arc from parent node (\"%s\"): the file declares no node of this name",
                              names[i].c_str());
            continue;
        }
        const int arc = network_->AddArc(parents[i], child, 0);
        if (arc != 0) ReportErrorFormat(arc, "ERROR: Couldn't add arc from parent node (\"%s\")", names[i].c_str());
    }
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) return status;
    // A header of a node with a table, at the very end of the input, is a file cut before its body.
    if (type_ != QUV_TYPE_LIST) NoteEarlyEnd(PeekToken());
    if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "{") == 0) {
        if (type_ != QUV_TYPE_LIST) NoteTableGiven(child);
        while (!AtBlockEnd()) {
            if (ReadRow(child) != 0) SkipStatement();
            if (AcceptToken(QUV_TOKEN_PUNCTUATOR, ";") != 0) SkipStatement();
        }
        if ((status = ReadBlockEnd()) != 0) return status;
    }
    AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
    return 0;
}

int QUV_microsoftSpeaker::ReadRow(int handle) {
    QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    QUV_doubleMatrix* table = nullptr;
    // A decision (after "information") has no table to take the row.
    if (def.GetDefinitionForEdit(table) != 0 || !table) return ReportError(-51, "ERROR: Rows given for a node without a table");
    // An empty statement sets no cell and claims none.
    if (PeekIs(";") == 1) return 0;
    int start = 0;
    // The cells the row must fill at least: the whole table, or the node's row when the coordinates
    // name only the parents' outcomes (a longer list runs on into the following rows); -1 when they
    // name a cell, from which the row runs on.
    long long expected = table->GetSize();
    if (PeekOpenParen() == 1) {
        QUV_intArray coordinates;
        int status = ReadIntList(coordinates);
        if (status != 0) return status;
        // Rows name the parents' outcomes; the node's own coordinate (0) may follow them.
        const int dimensions = table->GetNumberOfDimensions();
        expected = -1;
        if (coordinates.GetSize() == dimensions - 1) {
            coordinates.Add(0);
            expected = table->GetDimensionSize(dimensions - 1);
        }
        bool inside = coordinates.GetSize() == dimensions;
        for (int d = 0; inside && d < dimensions; ++d) {
            inside = coordinates[d] >= 0 && coordinates[d] < table->GetDimensionSize(d);
        }
        if (!inside) return FailRead(ReportError(-2, "ERROR: Invalid coordinates"));
        start = table->CoordinatesToIndex(coordinates);
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0) return status;
    }
    std::vector<double> values;
    double value = 0;
    int status = 0;
    while (PeekTableValue() == 1 && (status = ReadTableValue(value)) == 0) values.push_back(value);
    // A row that cannot be stored leaves cells the file meant to set: the read fails once it is over.
    // So does a row broken off by a token that is no value (a word, a lone sign) before its ";".
    const char* id = network_->GetNode(handle)->GetId();
    const long long count = static_cast<long long>(values.size());
    if (status != 0 || PeekIs(";") == 0) return RefuseTableElement(def, id, start + count + 1);
    if (static_cast<long long>(start) + count > table->GetSize()) {
        return FailRead(ReportErrorFormat(-2, "ERROR: Row runs past the end of the table of node '%s'", id ? id : ""));
    }
    // A short row would leave cells of the table as they were, which the file meant to set.
    if (CheckTableValues(def, id, values.data(), count, expected < 0 ? count : std::max(expected, count), start + 1) != 0) {
        return 0;
    }
    std::copy(values.begin(), values.end(), table->GetData() + start);
    return 0;
}

int QUV_microsoftSpeaker::SkipBlock(int depth) { return SkipBraceGroup(); }

// ---- Writing -------------------------------------------------------------------------------------

int QUV_microsoftSpeaker::Write(const char* fileName) {
    // The format has no temporal plate, and names every outcome: a dynamic network would come back
    // static, outcomes without ids with made-up ones.
    const int refused = RefuseWhatTableFormatsCannotHold(
        "ERROR: This Network cannot be saved in Microsotf format", "MSBN", {});
    if (refused != 0) return refused;
    return WriteOutput(fileName, 4, [this] {
        WriteNetwork();
        return 0;
    });
}

void QUV_microsoftSpeaker::WriteNetwork() {
    const char* name = network_->GetHeader().GetName();
    std::string escaped;
    // Escaped, so that a name holding a quote or a backslash reads back.
    EscapeText(name ? name : "_Unnamed_Network_", escaped);
    WriteIndented("belief network ", 0);
    outFile_.WriteRaw(("\"" + escaped + "\"\n").c_str());
    const QUV_intArray order = network_->GetTopologicalOrder();
    for (int i = 0; i < order.GetSize(); ++i) {
        outFile_.Write("\n");
        WriteNode(order[i]);
        outFile_.Write("\n");
    }
    for (int i = 0; i < order.GetSize(); ++i) {
        outFile_.Write("\n");
        WriteDefinition(*network_->GetNode(order[i])->GetDefinition());
        outFile_.Write("\n");
    }
}

void QUV_microsoftSpeaker::WriteNode(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    WriteIndented("node ", 0);
    outFile_.WriteRaw(QUV_idOrUnnamed(node.GetId()));
    outFile_.Write("\n{\n");
    outFile_.Indent();
    WriteField("name", node.GetHeader().GetName(), 1, 1);
    WriteOutcomes(handle);
    const QUV_screenInfo& screen = node.GetHeader().GetScreenInfo();
    WriteName("position");
    outFile_.Write((" : (" + std::to_string(screen.BoxCentreX()) + ", " + std::to_string(screen.BoxCentreY()) + ");\n").c_str());
    const int type = node.GetDefinition()->GetType();
    if (type == QUV_TYPE_LIST) WriteField("label", "decision", 0, 0);
    if (type == QUV_TYPE_TABLE) WriteField("label", "utility", 0, 0);
    outFile_.Unindent();
    WriteIndented("}", 0);
}

void QUV_microsoftSpeaker::WriteOutcomes(int handle) {
    const QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    if (def.GetType() == QUV_TYPE_TABLE) return;
    const QUV_idArray& ids = *def.GetOutcomeIds();
    WriteIndented(("type : discrete[" + std::to_string(ids.GetSize()) + "] = \n").c_str(), 0);
    WriteIndented("{\n", 0);
    outFile_.Indent();
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (i > 0) outFile_.Write(",\n");
        // Never broken: a line break inside the quotes would become part of the id on reading.
        outFile_.WriteAtIndent("");
        outFile_.WriteRaw((std::string("\"") + ids.At(i) + "\"").c_str());
    }
    outFile_.Write("\n");
    outFile_.Unindent();
    WriteIndented("};\n", 0);
}

void QUV_microsoftSpeaker::WriteNodeList(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    outFile_.Write("(");
    outFile_.WriteRaw(QUV_idOrUnnamed(node.GetId()));
    bool first = true;
    for (int i = 0; i < node.GetParents().GetSize(); ++i) {
        const char* id = network_->GetNode(node.GetParents()[i])->GetId();
        if (!id) continue;
        outFile_.Write(first ? " | " : ", ");
        outFile_.WriteRaw(id);
        first = false;
    }
    outFile_.Write(")");
}

void QUV_microsoftSpeaker::WriteDefinition(const QUV_nodeDef& def) {
    const int type = def.GetType();
    const char* word = type == QUV_TYPE_LIST ? "information " : type == QUV_TYPE_TABLE ? "utility " : "probability ";
    WriteIndented(word, 0);
    WriteNodeList(def.GetHandle());
    if (type == QUV_TYPE_LIST) {
        outFile_.Write(";\n");
        return;
    }
    outFile_.Write("\n");
    WriteIndented("{\n", 0);
    outFile_.Indent();
    WriteRows(*WrittenTable(def));
    outFile_.Unindent();
    WriteIndented("}", 0);
}

void QUV_microsoftSpeaker::WriteRows(const QUV_doubleMatrix& table) {
    const int dimensions = table.GetNumberOfDimensions();
    const int k = table.GetDimensionSize(dimensions - 1);
    // A row holds one distribution over the node's own outcomes (k >= 2) or one cell (k < 2); its
    // coordinates name the parents' outcomes only.
    const int rowLength = k >= 2 ? k : 1;
    const int rows = table.GetSize() / (rowLength > 0 ? rowLength : 1);
    std::string text, line;
    std::vector<int> coordinates(static_cast<size_t>(dimensions > 1 ? dimensions - 1 : 0), 0);
    for (int row = 0; row < rows; ++row) {
        line.clear();
        if (dimensions >= 2) {
            line += "(";
            for (size_t d = 0; d < coordinates.size(); ++d) line += (d ? ", " : "") + std::to_string(coordinates[d]);
            line += ") : ";
        }
        const int start = row * rowLength;
        for (int i = 0; i < rowLength; ++i) {
            QUV_textNumber(table.GetData()[start + i], text);
            line += (i ? ", " : "") + text;
        }
        line += ";\n";
        WriteIndented(line.c_str(), 0);
        // The next parent configuration, the last parent fastest (the table's storage order).
        for (int d = static_cast<int>(coordinates.size()) - 1; d >= 0; --d) {
            if (++coordinates[static_cast<size_t>(d)] < table.GetDimensionSize(d)) break;
            coordinates[static_cast<size_t>(d)] = 0;
        }
    }
}
