// Writing a QUV_dataset as delimited text.
//
// Identifiers and state names are quoted where the reader would otherwise split, unquote or drop them:
// a text holding a double quote is written between quotes with each quote doubled; a text holding the
// separator (any separator the reader might choose, in a file of one column), a carriage return or a
// leading blank, or one the reader would take for the missing-value mark, between quotes unchanged. So a
// written file reads back with the same texts. A line break cannot be held by any field, nor a state
// named by the empty text (an empty field is missing, quoted or not): such a text is refused before the
// file is opened. So is a first line (identifiers, or the first record) holding a separator that the
// reader tries before the one written, and, with several columns, a separator the reader never tries:
// the reader would split every line otherwise.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_file.h"
#include "learning/data_file.h"
#include "learning/dataset.h"

namespace {

struct FieldRules {
    std::string_view separators;  // characters that split a line as the reader will read it
    std::string_view missing;     // the text written for a missing cell
};

// Appends the text as one field.
void AppendField(std::string& out, std::string_view text, const FieldRules& rules) {
    if (text.find('"') != std::string_view::npos) {
        out += '"';
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    } else if (text.find_first_of(rules.separators) != std::string_view::npos ||
               text.find('\r') != std::string_view::npos || (!text.empty() && text.front() == ' ') ||
               // At the start of a file the reader takes these bytes for a byte-order mark and drops them.
               text.starts_with("\xEF\xBB\xBF") || QUV_equalsIgnoringAsciiCase(text, rules.missing)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += text;
    }
}

void AppendInt(std::string& out, int32_t value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(result.ptr - text));
}

// A whole number of the int32 range that the format prints without a decimal point would read back as
// an integer, and a column of them as a discrete one: it is printed with one ("3.0").
bool ReadsAsInteger(const char* text, int length, double value) {
    return value == std::trunc(value) && value > -2147483649.0 && value < 2147483648.0 &&
           std::memchr(text, '.', static_cast<size_t>(length)) == nullptr;
}

void AppendFloat(std::string& out, const char* format, float value) {
    char text[64];
    const double widened = static_cast<double>(value);
    int length = std::snprintf(text, sizeof text, format, widened);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof text) {
        if (ReadsAsInteger(text, length, widened)) length = std::snprintf(text, sizeof text, "%.1f", widened);
        out.append(text, static_cast<size_t>(length));
        return;
    }
    // A format with a large precision or width ("%.400f", "%500g") needs more room.
    std::string wide(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), format, widened);
    out.append(wide.data(), static_cast<size_t>(length));
}

// A separator as a message names it: "tab", or the character between quotes.
std::string SeparatorText(char c) {
    if (c == '\t') return "tab";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        char text[16];
        std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        return text;
    }
    return std::string("'") + c + "'";
}

}  // namespace

int QUV_dataset::WriteFile(const std::string& path, const QUV_datasetWriteOptions* options,
                           std::string* error) const {
    const QUV_datasetWriteOptions defaults;
    const QUV_datasetWriteOptions& o = options != nullptr ? *options : defaults;
    // Texts no file could hold are refused before the file is opened: an empty identifier (as a file
    // read without an identifier line leaves) would make an identifier line no reader accepts, and a
    // line break would end the line inside a field.
    for (int v = 0; v < GetNumberOfVariables(); ++v) {
        const QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
        const std::string column = std::to_string(v + 1);
        if (o.columnIdsPresent && variable.id.empty()) {
            if (error != nullptr) *error = "Column name " + column + " is empty";
            return -103;
        }
        bool breaks = o.columnIdsPresent && variable.id.find('\n') != std::string::npos;
        for (const std::string& state : variable.stateNames) breaks = breaks || state.find('\n') != std::string::npos;
        if (breaks) {
            if (error != nullptr) *error = "Column " + column + " has a name or state name holding a line break";
            return -103;
        }
    }
    // An empty field is a missing cell to the reader, quoted or not: a cell of a state named by the
    // empty text would come back missing.
    const int recordCount = GetNumberOfVariables() > 0 ? GetNumberOfRecords() : 0;
    for (int v = 0; v < GetNumberOfVariables(); ++v) {
        const QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
        if (!variable.discrete) continue;
        const auto empty = std::find(variable.stateNames.begin(), variable.stateNames.end(), std::string());
        if (empty == variable.stateNames.end()) continue;
        const auto state = static_cast<int32_t>(empty - variable.stateNames.begin());
        const std::vector<int32_t>& cells = columns_[static_cast<size_t>(v)].ints;
        for (int r = 0; r < recordCount; ++r) {
            if (cells[static_cast<size_t>(StoredRecord(r))] != state || state == variable.missingInt) continue;
            if (error != nullptr) {
                *error = "Column " + std::to_string(v + 1) + " (\"" + variable.id + "\") has a state named by the "
                         "empty text, which record " + std::to_string(r) + " holds: an empty field reads back as "
                         "missing, quoted or not";
            }
            return -103;
        }
    }
    const int variables = GetNumberOfVariables();
    const char* format = o.floatFormat.c_str();
    // A file of one column has no separator; the reader then picks one from the first line.
    const char separator[1] = {o.separator};
    const FieldRules rules{variables == 1 ? std::string_view("\t,; ") : std::string_view(separator, 1),
                           o.missingValueText};
    // A separator or missing-value text the reader cannot take back is refused before the file is
    // opened. The missing-value text is written unquoted (a quoted field is never missing), so it must
    // survive splitting as it is: no separator, no line break, no leading blank (the reader strips it)
    // or double quote (which would open a quoted field), and, without an identifier line, not empty (the
    // reader refuses a first line whose last field is empty).
    if (o.separator == '\0' || o.separator == '\n' || o.separator == '\r' || o.separator == '"') {
        if (error != nullptr) *error = "The separator cannot be a NUL, a line break or a double quote";
        return -103;
    }
    const std::string_view missing = o.missingValueText;
    const char* missingFault = nullptr;
    if (missing.empty()) {
        if (!o.columnIdsPresent) missingFault = "is empty";
    } else if (missing.find_first_of(rules.separators) != std::string_view::npos) {
        missingFault = "holds the separator";
    } else if (missing.find_first_of("\n\r") != std::string_view::npos) {
        missingFault = "holds a line break";
    } else if (missing.front() == ' ' || missing.front() == '"') {
        missingFault = "starts with a blank or a double quote";
    }
    if (missingFault != nullptr) {
        if (error != nullptr) *error = std::string("The missing-value text ") + missingFault;
        return -103;
    }
    // Appends the field of variable v in the identifier line (record -1) or in a record.
    auto appendCell = [&](std::string& out, int r, int v) {
        const QUV_datasetVariable& variable = variables_[static_cast<size_t>(v)];
        const Column& column = columns_[static_cast<size_t>(v)];
        const int stored = r >= 0 ? StoredRecord(r) : -1;
        if (r < 0) {
            AppendField(out, variable.id, rules);
        } else if (variable.discrete) {
            const int32_t cell = column.ints[static_cast<size_t>(stored)];
            if (cell == variable.missingInt) {
                out += o.missingValueText;
            } else if (cell >= 0 && static_cast<size_t>(cell) < variable.stateNames.size()) {
                AppendField(out, variable.stateNames[static_cast<size_t>(cell)], rules);
            } else {
                AppendInt(out, cell);
            }
        } else {
            const float cell = column.floats[static_cast<size_t>(stored)];
            if (IsMissingFloatValue(cell, variable.missingFloat)) {
                out += o.missingValueText;
            } else {
                AppendFloat(out, format, cell);
            }
        }
    };
    // Appends the identifier line (record -1) or a record, its newline included.
    auto appendLine = [&](std::string& out, int r) {
        for (int v = 0; v < variables; ++v) {
            appendCell(out, r, v);
            out += v + 1 < variables ? o.separator : '\n';
        }
    };
    const int records = variables > 0 ? GetNumberOfRecords() : 0;
    // The reader takes for the separator the first of tab, ',', ';' and ' ' that the first line holds,
    // quoted parts included: with several columns, the separator must be one of these, and no field of
    // the first line may hold one tried before it, which quoting cannot hide.
    if (variables > 1) {
        static constexpr std::string_view kTried = "\t,; ";
        const size_t rank = kTried.find(o.separator);
        if (rank == std::string_view::npos) {
            if (error != nullptr) {
                *error = "The separator " + SeparatorText(o.separator) +
                         " is none the reader finds (tab, ',', ';' or ' '), so the file would read as one column";
            }
            return -103;
        }
        const std::string_view earlier = kTried.substr(0, rank);
        if (!earlier.empty() && (o.columnIdsPresent || records > 0)) {
            for (int v = 0; v < variables; ++v) {
                std::string field;
                appendCell(field, o.columnIdsPresent ? -1 : 0, v);
                const size_t at = field.find_first_of(earlier);
                if (at == std::string::npos) continue;
                if (error != nullptr) {
                    *error = std::string(o.columnIdsPresent ? "The name of column " : "The first record of column ") +
                             std::to_string(v + 1) + " (\"" + variables_[static_cast<size_t>(v)].id + "\") holds " +
                             SeparatorText(field[at]) + ", which the reader would take for the separator before " +
                             SeparatorText(o.separator);
                }
                return -103;
            }
        }
    }
    // The reader refuses a first line of more than 128 characters without a separator, which only a
    // file of one column can have: refused before the file is opened.
    if (variables == 1 && (o.columnIdsPresent || records > 0)) {
        std::string first;
        appendLine(first, o.columnIdsPresent ? -1 : 0);
        if (first.size() - 1 > 128 && first.find_first_of(rules.separators) == std::string::npos) {
            if (error != nullptr) *error = "First line would have more than 128 characters and no separators";
            return -103;
        }
    }
    errno = 0;
    std::FILE* file = path.find('\0') == std::string::npos ? std::fopen(path.c_str(), "wt") : nullptr;
    if (file == nullptr) {
        if (error != nullptr) *error = "Can't open data file: " + path + QUV_openFailureReason(errno);
        return -103;
    }
    bool failed = false;
    std::string out;
    // Lines are gathered in one buffer and handed to the stream in large pieces.
    auto flush = [&](bool always) {
        if (always || out.size() >= (1u << 16)) {
            if (!out.empty() && std::fwrite(out.data(), 1, out.size(), file) != out.size()) failed = true;
            out.clear();
        }
    };
    if (variables > 0 && o.columnIdsPresent) appendLine(out, -1);
    for (int r = 0; r < records && !failed; ++r) {
        appendLine(out, r);
        flush(false);
    }
    flush(true);
    if (std::fclose(file) != 0) failed = true;
    if (failed) {
        if (error != nullptr) *error = "Can't write data file: " + path;
        return -103;
    }
    return 0;
}
