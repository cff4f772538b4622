/*
 * Common ground for the text formats' readers and writers. A read starts with OpenLexer or
 * SetLexerText, which set up the lexer and note the size of the input; the table checks weigh
 * claimed entries against that size, and FinishTextRead turns the outcome into one status and
 * drops the lexer. Failures that must sink the whole read go through FailRead, while plain reports
 * are logged with the lexer's current line. Writing runs between OpenOutput and CloseOutput, which
 * reports failed writes.
 */
#include "formats/network_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "core/scaled_arithmetic.h"
#include "core/string_array.h"
#include "definitions/node_def.h"
#include "formats/read_table_size.h"

QUV_fileFormat::QUV_fileFormat(QUV_network* network) : network_(network) {}

// Also covers a write given up before CloseOutput; after a finished one the file is closed a
// second time here.
QUV_fileFormat::~QUV_fileFormat() { outFile_.Close(); }

// Code 0 is passed back unlogged, so callers may hand over a status without testing it first. The
// line prefix is added only while a lexer exists.
int QUV_fileFormat::ReportError(int code, const char* text) {
    if (code == 0 || !network_) return code;
    if (!lexer_) return network_->GetLogger().Log(code, text, nullptr);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "(line %d) : ", lexer_->GetLineNumber());
    return network_->GetLogger().Log(code, text, prefix);
}

// A failure with two or more outcomes is just logged. One with fewer than two fails the whole
// read.
int QUV_fileFormat::ReportOutcomesStatus(int status, const char* nodeId, int count) {
    const std::string reason = status != 0 ? QUV_tooFewOutcomesText(nodeId, count) : std::string();
    if (reason.empty()) return ReportError(status, nullptr);
    // The node would keep outcomes the file does not give it.
    return FailRead(ReportErrorFormat(status, "%s. %s", QUV_logger::GetStandardText(status), reason.c_str()));
}

// Prefix and text share message_, so a long text is cut at the end of the buffer. No argument may
// point into message_, since it is overwritten while the arguments are still being read.
int QUV_fileFormat::ReportErrorFormat(int code, const char* format, ...) {
    if (code == 0 || !network_) return code;
    int used = 0;
    if (lexer_) used = std::snprintf(message_, sizeof message_, "(line %d) : ", lexer_->GetLineNumber());
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message_ + used, sizeof message_ - static_cast<size_t>(used), format, arguments);
    va_end(arguments);
    return network_->GetLogger().Log(code, message_, nullptr);
}

int QUV_fileFormat::OpenLexer(int mode, const char* path) {
    lexer_ = std::make_unique<QUV_lexer>(mode, network_ ? &network_->GetLogger() : nullptr);
    // The token fields describe a token of the lexer just replaced, so they are cleared before
    // anything is read from the new one.
    tokenKind_ = QUV_TOKEN_NONE;
    tokenText_ = nullptr;
    tokenLength_ = 0;
    const int status = lexer_->OpenFile(path);
    inputSize_ = lexer_->GetInputSize();
    return status;
}

void QUV_fileFormat::SetLexerText(int mode, const char* text) {
    lexer_ = std::make_unique<QUV_lexer>(mode, network_ ? &network_->GetLogger() : nullptr);
    tokenKind_ = QUV_TOKEN_NONE;
    tokenText_ = nullptr;
    tokenLength_ = 0;
    lexer_->SetText(text);
    inputSize_ = lexer_->GetInputSize();
}

int QUV_fileFormat::OpenOutput(const char* fileName) {
    return outFile_.Open(fileName, QUV_TEXTFILE_WRITE, network_ ? &network_->GetLogger() : nullptr);
}

// Single writes are not checked as they happen: outFile_ remembers a failure, and it becomes one
// -103 here.
int QUV_fileFormat::CloseOutput() {
    outFile_.Close();
    if (!outFile_.HadWriteFailure()) return 0;
    return ReportError(-103, "ERROR: Writing the file failed");
}

void QUV_textNumber(double x, std::string& out) {
    if (x == QUV_UNDEFINED_VALUE || x == QUV_ILLEGAL_VALUE || x == QUV_NOT_AVAILABLE_VALUE) {
        QUV_doubleToText(out, x);
        return;
    }
    // Infinities come from numbers too large for a double; written so, they read back the same.
    if (x == QUV_infinity() || x == -QUV_infinity()) {
        out = x > 0 ? "1e999" : "-1e999";
        return;
    }
    // Without a precision, to_chars gives the shortest text that reads back to the same double,
    // such as 0.1 rather than 0.10000000000000001. That is at most 24 characters, and no
    // terminator is written, hence the assignment by range.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.assign(buffer, result.ptr);
}

// Renames the network when a node takes its id: network "A" becomes "A_1", or "A_2" if "A_1" is in
// use. Without a clash nothing changes.
void QUV_yieldNetworkId(QUV_network& network, const char* nodeId) {
    QUV_header& header = network.GetHeader();
    if (!nodeId || !header.GetId() || std::strcmp(header.GetId(), nodeId) != 0) return;
    const std::string base = nodeId;
    // More candidates than nodes and submodels: the loop ends.
    for (long long k = 1;; ++k) {
        const std::string id = base + "_" + std::to_string(k);
        if (!network.IdInUse(id.c_str(), -1)) {
            header.SetId(id.c_str());
            return;
        }
    }
}

int QUV_fileFormat::RefuseNetworkIdOfANode(const char* format) const {
    const char* id = network_->GetHeader().GetId();
    if (!id || network_->FindNode(id) < 0) return 0;
    return network_->GetLogger().LogFormat(
        -2, "ERROR: '%s' : Network and node share this id, which %s files cannot hold", id, format);
}

void QUV_fileFormat::YieldNetworkId(const char* nodeId) {
    if (!networkIdRead_) QUV_yieldNetworkId(*network_, nodeId);
}

// An empty answer means there is no reason to give: the id is null, malformed or free, or is one
// the network will yield.
std::string QUV_fileFormat::WhyIdTaken(const char* id) const {
    if (!id || !QUV_isValidId(id)) return {};
    if (network_->FindNode(id) >= 0) return "the file declares a node of this id before";
    // The network's id gives way to a node unless the file gave it (YieldNetworkId).
    const char* networkId = network_->GetHeader().GetId();
    // Returns on a match either way, so that the network's own id is never blamed on a submodel by
    // the test below.
    if (networkId && std::strcmp(networkId, id) == 0) return networkIdRead_ ? "the file gives the network this id" : "";
    if (network_->IdInUse(id, -1)) return "a submodel of the file has this id";
    return {};
}

// The first call for a handle marks it, and later ones warn. The read goes on, and handles below 0
// are ignored.
void QUV_fileFormat::NoteTableGiven(int handle) {
    if (handle < 0) return;
    if (tableGiven_.size() <= static_cast<size_t>(handle)) tableGiven_.resize(static_cast<size_t>(handle) + 1, false);
    if (!tableGiven_[static_cast<size_t>(handle)]) {
        tableGiven_[static_cast<size_t>(handle)] = true;
        return;
    }
    const QUV_node* node = network_->GetNode(handle);
    ReportErrorFormat(-100, "Warning: the table of node '%s' is given twice; the later one is kept",
                      node && node->GetId() ? node->GetId() : "");
}

bool QUV_normalizeReadRow(double* row, int length) {
    double sum = 0.0;
    for (int j = 0; j < length; ++j) sum += row[j];
    // Rounding slack grows with the row: for 4 entries it is about 8.9e-16. A row within it keeps
    // its values exactly as read, while one such as 1, 3 (sum 4) is divided.
    const double slack = length * std::numeric_limits<double>::epsilon();
    if (std::fabs(sum - 1.0) <= slack) return true;
    return QUV_divideTableRow(row, length, sum);
}

std::string QUV_tooFewOutcomesText(const char* nodeId, int count) {
    if (count >= 2) return {};
    return std::string("Node '") + (nodeId ? nodeId : "") + "' has " + std::to_string(count) +
           (count == 1 ? " outcome" : " outcomes") + " in the file, and a node needs at least two outcomes";
}

std::string QUV_invalidTableValueText(const QUV_nodeDef& def, long long element, const char* nodeId) {
    std::string text = def.HoldsProbabilities() ? "Invalid probability" : "Invalid value";
    text += " at element " + std::to_string(element) + " of node '" + (nodeId ? nodeId : "") + "'";
    return text;
}

// The count is compared first, so values are examined only when they fill the table. The element
// reported is first plus the index found: with first 1, index 2 is element 3.
int QUV_fileFormat::CheckTableValues(const QUV_nodeDef& def, const char* nodeId, const double* values, long long count,
                                     long long expected, long long first) {
    const char* id = nodeId ? nodeId : "";
    if (count != expected) {
        return FailRead(ReportErrorFormat(-4, "Invalid definition array size for node '%s': expected %lld and got %lld",
                                          id, expected, count));
    }
    const long bad = def.FindInvalidParameter(values, static_cast<size_t>(count));
    if (bad < 0) return 0;
    return RefuseTableElement(def, id, first + bad);
}

// Meant to run before the arcs are added, while the size is still a computed number and no table
// of it exists. Sizes up to QUV_LARGE_READ_TABLE skip the test against the input but still count
// towards the total in ClaimTable.
int QUV_fileFormat::RefuseUnfillableTable(int child, int typeCode, std::span<const int> added, int outcomes) {
    // With the read already failing, ClaimTable returns the earlier failure's code, so no further
    // table is let through.
    if (BoundToFail()) return ClaimTable(child, 0);
    const long long size = QUV_tableSizeWithParents(*network_, child, typeCode, added, outcomes);
    if (size <= QUV_LARGE_READ_TABLE || !InputCannotHold(size, 2)) return ClaimTable(child, size);
    const char* id = network_->GetNode(child)->GetId();
    return FailRead(ReportErrorFormat(-4,
                                      "The parents of node '%s' give it a table of %s entries, more than the file "
                                      "can fill",
                                      id ? id : "", QUV_tableSizeText(size).c_str()));
}

int QUV_fileFormat::RefuseUnfillableCostTable(int child, std::span<const int> added) {
    if (BoundToFail()) return ClaimTable(child, 0, true);
    const long long size = QUV_costTableSizeWithParents(*network_, child, added);
    if (size <= QUV_LARGE_READ_TABLE || !InputCannotHold(size, 2)) return ClaimTable(child, size, true);
    const char* id = network_->GetNode(child)->GetId();
    return FailRead(ReportErrorFormat(-4,
                                      "The cost parents of node '%s' give it a cost table of %s entries, more "
                                      "than the file can fill",
                                      id ? id : "", QUV_tableSizeText(size).c_str()));
}

// Keeps a running total of entries over all tables, so that many middling tables cannot together
// outgrow the input. A node's new claim replaces its earlier one: with 100 in total, raising a
// claim from 40 to 60 gives 120. Cost tables have their own claims but share the total.
int QUV_fileFormat::ClaimTable(int child, long long entries, bool cost) {
    if (BoundToFail()) return refusal_ != 0 ? refusal_ : cutShort_;
    if (child < 0) return 0;
    std::vector<long long>& claims = cost ? claimedCost_ : claimed_;
    if (claims.size() <= static_cast<size_t>(child)) claims.resize(static_cast<size_t>(child) + 1, 0);
    // The sizes stop past INT_MAX (QUV_tableSizeWithParents), so the sum cannot overflow.
    const long long total = claimedEntries_ - claims[static_cast<size_t>(child)] + std::max(entries, 0LL);
    // Only growth is tested. The allowance is QUV_LARGE_READ_TABLE plus one entry per two bytes of
    // input, so 1000 bytes add 500. An input size of 0 turns the test off.
    if (total > claimedEntries_ && inputSize_ > 0 && total - QUV_LARGE_READ_TABLE > inputSize_ / 2) {
        const char* id = network_->GetNode(child) ? network_->GetNode(child)->GetId() : nullptr;
        return FailRead(ReportErrorFormat(-4,
                                          "The tables read up to node '%s' would hold %lld entries in all, more "
                                          "than the file can fill",
                                          id ? id : "", total));
    }
    // Recorded only once accepted: a refused claim leaves the total as it was.
    claimedEntries_ = total;
    claims[static_cast<size_t>(child)] = std::max(entries, 0LL);
    return 0;
}

// Smaller tables pass here even when the counts differ; CheckTableValues compares counts of any
// size.
int QUV_fileFormat::RefuseLargeTableMismatch(const char* nodeId, long long expected, long long listed) {
    if (expected <= QUV_LARGE_READ_TABLE || listed == expected) return 0;
    return FailRead(ReportErrorFormat(-4, "Invalid definition array size for node '%s': expected %s and got %lld",
                                      nodeId ? nodeId : "", QUV_tableSizeText(expected).c_str(),
                                      listed < 0 ? 0LL : listed));
}

int QUV_fileFormat::RefuseTableElement(const QUV_nodeDef& def, const char* nodeId, long long element) {
    return FailRead(ReportError(-4, QUV_invalidTableValueText(def, element, nodeId).c_str()));
}

int QUV_fileFormat::FinishTextRead(int status) {
    // A read that stopped at a number cut short (a lone sign, or digits and a point), the last token of
    // the input, stopped where the input ended, whether that token was refused as no number (-127) or
    // as no value of a table (-4).
    if (status != 0 && lexer_ && (tokenKind_ == QUV_TOKEN_POINT || tokenKind_ == QUV_TOKEN_SIGN)) {
        // Looks past the unfinished number: if nothing follows it, the input was cut short.
        // Consuming it does no harm, as the lexer is deleted below.
        QUV_token token;
        if (lexer_->Peek(token) == 0) {
            lexer_->Consume();
            if (lexer_->Peek(token) == -111) cutShort_ = -128;
        }
    }
    NoteEarlyEnd(status);
    // The line of the report is the one where the input ended.
    if (cutShort_ == -128) status = ReportError(-128, "ERROR: Unexpected End of File");
    else if (cutShort_ == -126) status = -126;
    else if (status == 0) status = refusal_;
    // Must come after the report above, which takes its line number from the lexer.
    DeleteLexer();
    return status;
}
