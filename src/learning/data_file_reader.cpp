// Reading delimited text data files into a QUV_dataset.
//
// Reading is a hot path: lines are cut from large blocks of the file into one reused buffer, fields are
// split in place (quoted fields are compacted where they stand and every field is NUL-terminated there),
// and a cell costs no allocation unless it brings a state text the column has not seen.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/input_file.h"
#include "core/text_encoding.h"
#include "core/utf8_text.h"
#include "learning/dataset.h"

namespace {

bool IsBlankTail(const char* from, const char* to) {
    for (; from < to; ++from) {
        if (*from != ' ') return false;
    }
    return true;
}

// Whether a field holds a decimal point. Fields of integers are a few characters long, which a plain
// loop passes faster than a call of memchr.
bool HasPoint(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '.') return true;
    }
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a double is exactly an int32: truncation to int32 and back gives the same value.
bool ToExactInt32(double value, int32_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;  // also NaN
    }
    const int32_t truncated = static_cast<int32_t>(value);
    if (static_cast<double>(truncated) != value) {
        return false;
    }
    out = truncated;
    return true;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The text of a field as UTF-8: bytes that form no UTF-8 are taken as Latin-1 characters, as the
// network readers take them, so that a file written in Latin-1 reads with its names. Plain ASCII and
// well-formed UTF-8 stand as they are; scratch holds the rewritten text otherwise.
std::string_view AsUtf8(std::string_view text, std::string& scratch) {
    bool plain = true;
    for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) return text;
    scratch.assign(text);
    return QUV_latin1WhereNotUtf8(scratch) ? std::string_view(scratch) : text;
}

std::string FormatLineError(int line, int expected, int found) {
    char text[128];
    std::snprintf(text, sizeof text, "Line %d: expected %d columns of data but found %d", line, expected,
                  found);
    return text;
}

}  // namespace

bool QUV_equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

// QUV_parseDataNumber, telling how the number was written: 0 not a number, 1 a plain integer (digits
// and a sign, nothing else), 2 any other form.
int ParseDataNumber(const char* text, size_t length, double& value) {
    const char* end = text + length;
    // Plain integers of up to nine digits are the common case and always exact.
    {
        const char* p = text;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
        }
        const char* digits = p;
        int32_t n = 0;
        while (p < end && IsDigit(*p) && p - digits < 9) {
            n = n * 10 + (*p - '0');
            ++p;
        }
        if (p > digits && (p == end || *p == ' ') && IsBlankTail(p, end)) {
            value = negative ? -static_cast<double>(n) : static_cast<double>(n);
            return 1;
        }
    }
    // Plain decimals go to from_chars, which rounds exactly as strtod does; anything else (leading white
    // space, hexadecimal forms, infinities, NaNs, overflow) is left to strtod itself.
    {
        const char* p = text;
        if (p < end && *p == '+') ++p;
        const char* start = p;
        if (p < end && *p == '-') ++p;
        const char* mantissa = p;
        while (p < end && IsDigit(*p)) ++p;
        bool anyDigit = p > mantissa;
        if (p < end && *p == '.') {
            ++p;
            const char* fraction = p;
            while (p < end && IsDigit(*p)) ++p;
            anyDigit = anyDigit || p > fraction;
        }
        if (anyDigit && p < end && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (q < end && (*q == '+' || *q == '-')) ++q;
            const char* exponent = q;
            while (q < end && IsDigit(*q)) ++q;
            if (q > exponent) p = q;
        }
        if (anyDigit && IsBlankTail(p, end) && (start == text || start[0] != '-')) {
            double parsed = 0.0;
            const auto result = std::from_chars(start, p, parsed, std::chars_format::general);
            if (result.ec == std::errc() && result.ptr == p) {
                value = parsed;
                return 2;
            }
        }
    }
    char* parsedEnd = nullptr;
    const double parsed = std::strtod(text, &parsedEnd);
    if (parsedEnd == text || parsedEnd > end || !IsBlankTail(parsedEnd, end)) {
        return 0;
    }
    value = parsed;
    return 2;
}

}  // namespace

bool QUV_parseDataNumber(const char* text, size_t length, double& value) {
    return ParseDataNumber(text, length, value) != 0;
}

class QUV_dataFileReader {
  public:
    QUV_dataFileReader(QUV_dataset& data, std::FILE* file, const QUV_datasetReadOptions& options)
        : data_(data), file_(file), options_(options), block_(new char[kBlockSize]) {}

    // 0, or -103 with the message.
    int Read(std::string& message);

  private:
    static constexpr size_t kBlockSize = 1 << 16;

    enum class Form { Integer, Float, Text };

    struct Field {
        size_t start;
        size_t length;
        bool quoted;
    };

    // A cell whose number does not hold what the file says: it equals the missing marker (-1 in a column
    // of integers, inf or nan under the NaN marker), is not finite, or is lost in single precision (1e39
    // becomes an infinity, 1e-50 becomes 0). Its text is kept, so that the cell takes that text as its
    // state should the column become one of texts, as any number read after that point does; a column
    // that stays numeric keeps such cells missing, and refuses the file for a number it would lose.
    struct KeptCell {
        int32_t record;
        int32_t text;  // into ColumnState::keptTexts
    };

    struct ColumnState {
        Form form = Form::Integer;
        std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> states;
        std::vector<KeptCell> kept;
        std::vector<std::string> keptTexts;  // distinct, so that a column of many -1 holds the text once
        std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> keptIndex;
        // The first number of the column that single precision loses, while the column is numeric.
        int lossLine = 0;
        std::string lossText;
        const char* loss = nullptr;
    };

    // Reads the first block and refuses a file in UTF-16 or UTF-32; reading begins past a byte-order
    // mark.
    bool CheckEncoding(std::string& message);
    bool ReadLine();
    bool Split(std::string& message);
    bool ReadHeader(std::string& message);
    bool ReadRecord(std::string& message);
    bool GiveField(size_t column, const Field& field, std::string& message);
    void MakeFloat(size_t column);
    void MakeText(size_t column);
    int32_t Intern(ColumnState& state, std::string_view text);
    void Keep(ColumnState& state, size_t record, std::string_view text);
    // The refusal of a number a column that stayed numeric would lose, at the first line of one.
    bool RefuseLostNumbers(std::string& message) const;
    void NameStates();

    std::string_view FieldText(const Field& field) const {
        return std::string_view(line_.data() + field.start, field.length);
    }

    QUV_dataset& data_;
    std::FILE* file_;
    const QUV_datasetReadOptions& options_;
    std::unique_ptr<char[]> block_;
    size_t blockPosition_ = 0;
    size_t blockEnd_ = 0;
    std::string line_;
    int lineNumber_ = 0;
    char separator_ = 0;  // 0: a single column, no separator
    std::vector<Field> fields_;
    std::vector<ColumnState> columns_;
    std::string scratch_;  // a text field rewritten as UTF-8
};

bool QUV_dataFileReader::ReadLine() {
    line_.clear();
    bool readAny = false;
    for (;;) {
        if (blockPosition_ == blockEnd_) {
            blockEnd_ = std::fread(block_.get(), 1, kBlockSize, file_);
            blockPosition_ = 0;
            if (blockEnd_ == 0) break;
        }
        const char* start = block_.get() + blockPosition_;
        const size_t available = blockEnd_ - blockPosition_;
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        readAny = true;
        if (newline != nullptr) {
            line_.append(start, static_cast<size_t>(newline - start));
            blockPosition_ += static_cast<size_t>(newline - start) + 1;
            break;
        }
        line_.append(start, available);
        blockPosition_ = blockEnd_;
    }
    if (!readAny) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++lineNumber_;
    return true;
}

bool QUV_dataFileReader::Split(std::string& message) {
    fields_.clear();
    char* s = line_.data();
    const size_t n = line_.size();
    size_t i = 0;
    for (;;) {
        if (i < n && s[i] == '"') {
            const size_t start = i + 1;
            size_t out = start;
            size_t j = start;
            for (;;) {
                if (j >= n) {
                    message = "Unexpected endline in the quoted string";
                    return false;
                }
                if (s[j] == '"') {
                    if (j + 1 < n && s[j + 1] == '"') {
                        s[out++] = '"';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                s[out++] = s[j++];
            }
            // The text was compacted in place, so `out` lies at or before the closing quote.
            s[out] = '\0';
            fields_.push_back({start, out - start, true});
            if (j == n) return true;
            if (separator_ == 0 || s[j] != separator_) {
                message = "Unexpected character in the quoted string";
                return false;
            }
            i = j + 1;
            continue;
        }
        const char* next =
            separator_ != 0 ? static_cast<const char*>(std::memchr(s + i, separator_, n - i)) : nullptr;
        const size_t end = next != nullptr ? static_cast<size_t>(next - s) : n;
        size_t begin = i;
        while (begin < end && s[begin] == ' ') ++begin;
        fields_.push_back({begin, end - begin, false});
        if (next == nullptr) return true;
        s[end] = '\0';
        i = end + 1;
    }
}

bool QUV_dataFileReader::ReadHeader(std::string& message) {
    if (!ReadLine()) {
        message = "Can't read first line of file";
        return false;
    }
    separator_ = 0;
    for (char candidate : {'\t', ',', ';', ' '}) {
        if (line_.find(candidate) != std::string::npos) {
            separator_ = candidate;
            break;
        }
    }
    if (separator_ == 0 && line_.size() > 128) {
        message = "First line has more than 128 characters and no separators were found";
        return false;
    }
    // Without identifiers the first line is read again as the first record; splitting works in place.
    const std::string firstLine = options_.columnIdsPresent ? std::string() : line_;
    if (!Split(message)) return false;
    if (fields_.back().length == 0) {
        message =
            fields_.size() == 1 ? "The header line is empty" : "Trailing separator found in the header line";
        return false;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (options_.columnIdsPresent) {
        // Identifiers seen so far, in a hash set: asking the data set for each one would scan every
        // column before it, which makes a header of many columns quadratic.
        std::unordered_set<std::string> seen;
        seen.reserve(fields_.size());
        std::string scratch;
        for (size_t c = 0; c < fields_.size(); ++c) {
            const std::string_view id = AsUtf8(FieldText(fields_[c]), scratch);
            if (id.empty()) {
                message = "Column name " + std::to_string(c + 1) + " is empty";
                return false;
            }
            if (!seen.emplace(id).second) {
                message = "Duplicated column name: " + std::string(id);
                return false;
            }
            data_.AddVariable(std::string(), true, options_.missingInt, nan);
            data_.variables_.back().id = id;
        }
    } else {
        for (size_t c = 0; c < fields_.size(); ++c) {
            data_.AddVariable(std::string(), true, options_.missingInt, nan);
        }
    }
    columns_.resize(fields_.size());
    if (!options_.columnIdsPresent) {
        line_ = firstLine;
        lineNumber_ = 1;
        return ReadRecord(message);
    }
    return true;
}

bool QUV_dataFileReader::ReadRecord(std::string& message) {
    if (!Split(message)) return false;
    if (fields_.size() != columns_.size()) {
        message =
            FormatLineError(lineNumber_, static_cast<int>(columns_.size()), static_cast<int>(fields_.size()));
        return false;
    }
    data_.AddEmptyRecord();
    for (size_t c = 0; c < fields_.size(); ++c) {
        const Field& field = fields_[c];
        if (field.length == 0) continue;
        if (!field.quoted && QUV_equalsIgnoringAsciiCase(FieldText(field), options_.missingValueToken)) continue;
        if (!GiveField(c, field, message)) return false;
    }
    return true;
}

bool QUV_dataFileReader::GiveField(size_t column, const Field& field, std::string& message) {
    ColumnState& state = columns_[column];
    QUV_dataset::Column& cells = data_.columns_[column];
    if (state.form != Form::Text) {
        double value = 0.0;
        if (const int form = ParseDataNumber(line_.data() + field.start, field.length, value); form != 0) {
            int32_t integer = 0;
            // A whole number written with a decimal point ("3.0") is a real one: the writer puts one on
            // the whole values of a continuous column, which then reads back continuous.
            const bool whole = state.form == Form::Integer && ToExactInt32(value, integer);
            if (whole && (form == 1 || !HasPoint(line_.data() + field.start, field.length))) {
                cells.ints.back() = integer;
                if (integer == options_.missingInt) Keep(state, cells.ints.size() - 1, FieldText(field));
                return true;
            }
            const char* loss = QUV_dataset::FloatCellLoss(value);
            if (loss != nullptr && state.lossLine == 0) {
                state.lossLine = lineNumber_;
                state.lossText = FieldText(field);
                state.loss = loss;
            }
            // A whole number that makes the column continuous by its point keeps its text, which it
            // gives back should the column turn out to hold texts, as it would have as the missing code.
            if (state.form == Form::Integer) MakeFloat(column);
            const float cell = static_cast<float>(value);
            cells.floats.back() = cell;
            if (whole || loss != nullptr || !std::isfinite(cell) ||
                QUV_dataset::IsMissingFloatValue(cell, options_.missingFloat)) {
                Keep(state, cells.floats.size() - 1, FieldText(field));
            }
            return true;
        }
        MakeText(column);
    }
    cells.ints.back() = Intern(state, AsUtf8(FieldText(field), scratch_));
    return true;
}

void QUV_dataFileReader::MakeFloat(size_t column) {
    QUV_datasetVariable& variable = data_.variables_[column];
    QUV_dataset::Column& cells = data_.columns_[column];
    variable.discrete = false;
    variable.missingFloat = options_.missingFloat;
    cells.floats.resize(cells.ints.size());
    ColumnState& state = columns_[column];
    char text[16];
    for (size_t r = 0; r < cells.ints.size(); ++r) {
        const int32_t cell = cells.ints[r];
        cells.floats[r] = cell == options_.missingInt ? options_.missingFloat : static_cast<float>(cell);
        // An integer that a finite float marker makes missing now.
        if (cell != options_.missingInt && QUV_dataset::IsMissingFloatValue(cells.floats[r], options_.missingFloat)) {
            const auto written = std::to_chars(text, text + sizeof text, cell);
            Keep(state, r, std::string_view(text, static_cast<size_t>(written.ptr - text)));
        }
    }
    std::vector<int32_t>().swap(cells.ints);
    state.form = Form::Float;
}

void QUV_dataFileReader::MakeText(size_t column) {
    ColumnState& state = columns_[column];
    QUV_datasetVariable& variable = data_.variables_[column];
    QUV_dataset::Column& cells = data_.columns_[column];
    variable.missingInt = -1;
    char text[64];
    // The kept cells take the texts the file gave them; they are in record order but for those that
    // a change to floats added.
    std::sort(state.kept.begin(), state.kept.end(),
              [](const KeptCell& a, const KeptCell& b) { return a.record < b.record; });
    size_t next = 0;
    auto keptText = [&](size_t r) -> const std::string* {
        if (next < state.kept.size() && static_cast<size_t>(state.kept[next].record) == r) {
            return &state.keptTexts[static_cast<size_t>(state.kept[next++].text)];
        }
        return nullptr;
    };
    if (state.form == Form::Integer) {
        for (size_t r = 0; r < cells.ints.size(); ++r) {
            int32_t& cell = cells.ints[r];
            if (const std::string* kept = keptText(r)) {
                cell = Intern(state, AsUtf8(*kept, scratch_));
            } else if (cell == options_.missingInt) {
                cell = -1;
            } else {
                const auto result = std::to_chars(text, text + sizeof text, cell);
                cell = Intern(state, std::string_view(text, static_cast<size_t>(result.ptr - text)));
            }
        }
    } else {
        variable.discrete = true;
        cells.ints.resize(cells.floats.size());
        for (size_t r = 0; r < cells.floats.size(); ++r) {
            const float cell = cells.floats[r];
            if (const std::string* kept = keptText(r)) {
                cells.ints[r] = Intern(state, AsUtf8(*kept, scratch_));
            } else if (QUV_dataset::IsMissingFloatValue(cell, options_.missingFloat)) {
                cells.ints[r] = -1;
            } else {
                const int length = std::snprintf(text, sizeof text, "%.16g", static_cast<double>(cell));
                cells.ints[r] = Intern(state, std::string_view(text, static_cast<size_t>(length)));
            }
        }
        std::vector<float>().swap(cells.floats);
    }
    state.form = Form::Text;
    std::vector<KeptCell>().swap(state.kept);
    std::vector<std::string>().swap(state.keptTexts);
    state.keptIndex.clear();
    state.lossLine = 0;
}

void QUV_dataFileReader::Keep(ColumnState& state, size_t record, std::string_view text) {
    // A column's kept cells mostly repeat one text (-1): the last one is tried before the index.
    int32_t index = state.kept.empty() ? -1 : state.kept.back().text;
    if (index < 0 || state.keptTexts[static_cast<size_t>(index)] != text) {
        if (auto found = state.keptIndex.find(text); found != state.keptIndex.end()) {
            index = found->second;
        } else {
            index = static_cast<int32_t>(state.keptTexts.size());
            state.keptTexts.emplace_back(text);
            state.keptIndex.emplace(std::string(text), index);
        }
    }
    state.kept.push_back({static_cast<int32_t>(record), index});
}

bool QUV_dataFileReader::RefuseLostNumbers(std::string& message) const {
    size_t first = columns_.size();
    for (size_t c = 0; c < columns_.size(); ++c) {
        const ColumnState& state = columns_[c];
        if (state.form == Form::Text || state.lossLine == 0) continue;
        if (first == columns_.size() || state.lossLine < columns_[first].lossLine) first = c;
    }
    if (first == columns_.size()) return true;
    const ColumnState& state = columns_[first];
    const std::string& id = data_.variables_[first].id;
    message = "Line " + std::to_string(state.lossLine) + ": value " + state.lossText + " in column " +
              (id.empty() ? std::to_string(first + 1) : "'" + id + "'") + " " + state.loss;
    return false;
}

int32_t QUV_dataFileReader::Intern(ColumnState& state, std::string_view text) {
    auto found = state.states.find(text);
    if (found != state.states.end()) return found->second;
    const int32_t index = static_cast<int32_t>(state.states.size());
    state.states.emplace(std::string(text), index);
    return index;
}

// Text columns get their states in byte order; cells move from first-appearance indices to positions.
void QUV_dataFileReader::NameStates() {
    for (size_t c = 0; c < columns_.size(); ++c) {
        ColumnState& state = columns_[c];
        if (state.form != Form::Text) continue;
        std::vector<std::pair<std::string, int32_t>> sorted;
        sorted.reserve(state.states.size());
        for (auto& entry : state.states) sorted.emplace_back(entry.first, entry.second);
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> position(sorted.size());
        std::vector<std::string> names;
        names.reserve(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            position[static_cast<size_t>(sorted[i].second)] = static_cast<int32_t>(i);
            names.push_back(std::move(sorted[i].first));
        }
        for (int32_t& cell : data_.columns_[c].ints) {
            if (cell != -1) cell = position[static_cast<size_t>(cell)];
        }
        data_.variables_[c].stateNames = std::move(names);
        state.states.clear();
    }
}

bool QUV_dataFileReader::CheckEncoding(std::string& message) {
    blockEnd_ = std::fread(block_.get(), 1, kBlockSize, file_);
    const QUV_textEncoding encoding =
        QUV_detectTextEncoding(reinterpret_cast<const unsigned char*>(block_.get()), blockEnd_);
    // A file in UTF-16 or UTF-32 would split into names and numbers with NUL bytes between their
    // characters, or into columns that do not line up: refused for what it is.
    if (!encoding.IsUtf8()) {
        message = QUV_unreadableEncodingText(encoding);
        return false;
    }
    // Spreadsheet programs start a UTF-8 file with a byte-order mark; left in, it would become part of the
    // first column's id (or first value), and that column would match no node.
    blockPosition_ = static_cast<size_t>(encoding.byteOrderMark);
    return true;
}

int QUV_dataFileReader::Read(std::string& message) {
    if (!CheckEncoding(message) || !ReadHeader(message)) return -103;
    while (ReadLine()) {
        if (!ReadRecord(message)) return -103;
    }
    if (!RefuseLostNumbers(message)) return -103;
    NameStates();
    return 0;
}

int QUV_dataset::ReadFile(const std::string& path, const QUV_datasetReadOptions* options,
                          std::string* error) {
    const QUV_datasetReadOptions defaults;
    // A path with a NUL byte would open the file named by its first part.
    bool notRegular = false;
    errno = 0;
    std::FILE* file =
        path.find('\0') == std::string::npos ? QUV_openInputFile(path.c_str(), "rt", &notRegular) : nullptr;
    if (file == nullptr) {
        if (error != nullptr) *error = "Can't open data file: " + path + QUV_openFailureReason(errno, notRegular);
        return -103;
    }
    // The file is read into a data set of its own, so that a file that fails part-way leaves this one
    // as it was.
    QUV_dataset read;
    std::string message;
    int status = QUV_dataFileReader(read, file, options != nullptr ? *options : defaults).Read(message);
    std::fclose(file);
    if (status == 0) {
        *this = std::move(read);
    } else if (error != nullptr) {
        *error = message;
    }
    return status;
}
