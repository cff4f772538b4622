// The optional data of the outcomes of a discrete definition: diagnostic records (fault flags,
// labels, texts, documentation, default outcome) and numeric values (point values or interval
// bounds), with the statistics computed from them.

#include <cmath>
#include <cstring>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/disc_def.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kMissing = -3;
constexpr int kInvalidValue = -4;
constexpr int kDuplicateLabel = -32;
constexpr int kNotSupported = -51;

const char* NullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Point values and interval bounds live in one array; a getter copies it only when the node holds the
// kind it asks for (present), else answers -3.
int CopyNumericValues(bool present, const QUV_doubleArray* values, std::vector<double>& out) {
    if (!present) return kMissing;
    out.assign(values->begin(), values->end());
    return 0;
}

int CopyNumericValues(bool present, const QUV_doubleArray* values, QUV_doubleArray& out) {
    if (!present) return kMissing;
    if (&out != values) out = *values;
    return 0;
}

}  // namespace

// ---- Diagnostic data ----

int QUV_discDef::GetDefaultOutcome() const { return diagBlock_ ? diagBlock_->defaultOutcome : -1; }

int QUV_discDef::SetDefaultOutcome(int index) {
    if (index >= GetNumberOfOutcomes()) {
        return Refuse(kOutOfRange, "Outcome index %d of node '%s' is out of range 0..%d", index, OwnId(),
                      GetNumberOfOutcomes() - 1);
    }
    if (index < 0 && !diagBlock_) return 0;
    if (!diagBlock_) diagBlock_ = std::make_unique<QUV_outcomeDiagBlock>(GetNumberOfOutcomes());
    diagBlock_->defaultOutcome = index;
    return 0;
}

bool QUV_discDef::IsFaultOutcome(int index) const {
    if (!diagBlock_ || index < 0 || index >= static_cast<int>(diagBlock_->records.size())) return false;
    return diagBlock_->records[index].fault;
}

int QUV_discDef::SetFaultOutcome(int index, bool fault) {
    if (index < 0 || index >= GetNumberOfOutcomes()) return kOutOfRange;
    if (!fault && !diagBlock_) return 0;
    if (!diagBlock_) diagBlock_ = std::make_unique<QUV_outcomeDiagBlock>(GetNumberOfOutcomes());
    diagBlock_->records[index].fault = fault;
    return 0;
}

const char* QUV_discDef::GetOutcomeLabel(int index) const {
    if (!diagBlock_ || index < 0 || index >= static_cast<int>(diagBlock_->records.size())) return nullptr;
    return NullIfEmpty(diagBlock_->records[index].label);
}

const char* QUV_discDef::GetOutcomeDescription(int index) const {
    if (!diagBlock_ || index < 0 || index >= static_cast<int>(diagBlock_->records.size())) return nullptr;
    return NullIfEmpty(diagBlock_->records[index].description);
}

const char* QUV_discDef::GetOutcomeFix(int index) const {
    if (!diagBlock_ || index < 0 || index >= static_cast<int>(diagBlock_->records.size())) return nullptr;
    return NullIfEmpty(diagBlock_->records[index].fix);
}

// Stores one text field of an outcome's record; a null or empty text clears it.
static int SetOutcomeText(std::unique_ptr<QUV_outcomeDiagBlock>& block, int outcomeCount, int index,
                          const char* text, std::string QUV_outcomeDiagInfo::*field) {
    if (index < 0 || index >= outcomeCount) return kOutOfRange;
    const bool empty = !text || !*text;
    if (empty) {
        if (block && index < static_cast<int>(block->records.size())) (block->records[index].*field).clear();
        return 0;
    }
    if (!block) block = std::make_unique<QUV_outcomeDiagBlock>(outcomeCount);
    block->records[index].*field = text;
    return 0;
}

int QUV_discDef::SetOutcomeDescription(int index, const char* text) {
    return SetOutcomeText(diagBlock_, GetNumberOfOutcomes(), index, text, &QUV_outcomeDiagInfo::description);
}

int QUV_discDef::SetOutcomeFix(int index, const char* text) {
    return SetOutcomeText(diagBlock_, GetNumberOfOutcomes(), index, text, &QUV_outcomeDiagInfo::fix);
}

int QUV_discDef::SetOutcomeLabel(int index, const char* text) {
    const bool empty = !text || !*text;
    const char* current = GetOutcomeLabel(index);
    if (empty && !current) return 0;
    if (!empty && current && std::strcmp(current, text) == 0) return 0;
    // Fault labels are unique in the network, except while a file is being read.
    if (!empty && network_ && network_->GetLoadingFlags() == 0) {
        for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
            const auto* other = dynamic_cast<const QUV_discDef*>(network_->GetNode(h)->GetDefinition());
            if (!other || other->GetNumberOfOutcomes() < 2) continue;
            for (int i = 0; i < other->GetNumberOfOutcomes(); ++i) {
                if (h == handle_ && i == index) continue;
                const char* label = other->GetOutcomeLabel(i);
                if (label && std::strcmp(label, text) == 0) return kDuplicateLabel;
            }
        }
    }
    return SetOutcomeText(diagBlock_, GetNumberOfOutcomes(), index, text, &QUV_outcomeDiagInfo::label);
}

const QUV_documentation* QUV_discDef::GetOutcomeDocumentation(int index) const {
    if (!diagBlock_ || index < 0 || index >= static_cast<int>(diagBlock_->records.size())) return nullptr;
    const QUV_documentation& doc = diagBlock_->records[index].documentation;
    return doc.GetCount() > 0 ? &doc : nullptr;
}

int QUV_discDef::SetOutcomeDocumentation(int index, const QUV_documentation* documentation) {
    if (index < 0 || index >= GetNumberOfOutcomes()) return kOutOfRange;
    if (!documentation || documentation->GetCount() == 0) {
        if (diagBlock_ && index < static_cast<int>(diagBlock_->records.size())) {
            diagBlock_->records[index].documentation.Clear();
        }
        return 0;
    }
    if (!diagBlock_) diagBlock_ = std::make_unique<QUV_outcomeDiagBlock>(GetNumberOfOutcomes());
    QUV_documentation& target = diagBlock_->records[index].documentation;
    if (&target == documentation) return 0;
    target.Clear();
    for (int i = 0; i < documentation->GetCount(); ++i) target.Add(documentation->GetTitle(i), documentation->GetPath(i));
    return 0;
}

bool QUV_discDef::HasOutcomeIds() const {
    const char* first = ids_.At(0);
    return first && *first;
}

// ---- Numeric values ----

int QUV_discDef::GetPointValue(int index, double& value) const {
    if (!HasPointValues()) return kMissing;
    if (index < 0 || index >= GetNumberOfOutcomes()) return kOutOfRange;
    value = (*numericValues_)[index];
    return 0;
}

int QUV_discDef::GetPointValues(std::vector<double>& values) const {
    return CopyNumericValues(HasPointValues(), numericValues_.get(), values);
}

int QUV_discDef::GetPointValuesArray(QUV_doubleArray& values) const {
    return CopyNumericValues(HasPointValues(), numericValues_.get(), values);
}

int QUV_discDef::GetInterval(int index, double& low, double& high) const {
    if (!HasIntervals()) return kMissing;
    if (index < 0 || index >= GetNumberOfOutcomes()) return kOutOfRange;
    low = (*numericValues_)[index];
    high = (*numericValues_)[index + 1];
    return 0;
}

int QUV_discDef::GetIntervals(std::vector<double>& bounds) const {
    return CopyNumericValues(HasIntervals(), numericValues_.get(), bounds);
}

int QUV_discDef::GetIntervalsArray(QUV_doubleArray& bounds) const {
    return CopyNumericValues(HasIntervals(), numericValues_.get(), bounds);
}

int QUV_discDef::SetPointValues(const std::vector<double>& values) {
    // A logic node's outcomes are "True" and "False" and nothing more: its files hold no outcome list,
    // so numeric values (or the blank ids of intervals) would not read back.
    if (HasFixedOutcomes()) return kNotSupported;
    if (static_cast<int>(values.size()) != GetNumberOfOutcomes()) {
        return Refuse(kOutOfRange, "Node '%s' has %d outcomes, but %zu point %s given", OwnId(),
                      GetNumberOfOutcomes(), values.size(), values.size() == 1 ? "value was" : "values were");
    }
    // A value that is not a number would make every mean and deviation over the outcomes NaN and match
    // no value looked up: refused as a bound that is not a number is.
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) {
            return Refuse(kInvalidValue, "Point value %zu of node '%s' is not a number", i, OwnId());
        }
    }
    auto copy = std::make_unique<QUV_doubleArray>();
    copy->SetSize(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) (*copy)[static_cast<int>(i)] = values[i];
    numericValues_ = std::move(copy);
    // Blank identifiers stand for intervals, which point values replace: the outcomes need names again.
    if (HasBlankIds()) NameOutcomesByIndex();
    NotifyNumericValues();
    return 0;
}

void QUV_discDef::NameOutcomesByIndex() {
    for (int i = 0; i < ids_.GetSize(); ++i) ids_.SetString(i, QUV_makeId(GetDefaultOutcomePrefix(), i).c_str());
}

int QUV_discDef::SetPointValuesArray(const QUV_doubleArray& values) {
    return SetPointValues(std::vector<double>(values.begin(), values.end()));
}

int QUV_discDef::SetIntervals(const std::vector<double>& bounds, bool blankIds) {
    const int m = static_cast<int>(bounds.size());
    if (m < 3) {
        return Refuse(kOutOfRange,
                      "Node '%s' needs at least 3 interval bounds (two intervals), but %d were given",
                      OwnId(), m);
    }
    const bool newCount = m != GetNumberOfOutcomes() + 1;
    // A kind whose outcomes are fixed (a logic node) refuses before the bounds are looked at, as it
    // refuses point values.
    if (HasFixedOutcomes()) return kNotSupported;
    // The bounds are checked before the count changes: a refused list leaves the node as it was.
    // A bound that is not a number has no place in an order: refused like a decreasing one.
    for (int i = 0; i < m; ++i) {
        if (std::isnan(bounds[i])) {
            return Refuse(kInvalidValue, "Interval bound %d of node '%s' is not a number", i, OwnId());
        }
    }
    for (int i = 1; i < m; ++i) {
        if (bounds[i - 1] > bounds[i]) {
            return Refuse(kInvalidValue,
                          "Interval bounds of node '%s' decrease from %g (bound %d) to %g (bound %d)",
                          OwnId(), bounds[i - 1], i - 1, bounds[i], i);
        }
        if (i >= 2 && bounds[i - 1] == bounds[i] && bounds[i - 2] == bounds[i - 1]) {
            return Refuse(
                kInvalidValue,
                "Interval bounds %d to %d of node '%s' are all %g: two intervals in a row would have no "
                "width",
                i - 2, i, OwnId(), bounds[i]);
        }
    }
    if (newCount) {
        // Outcomes added one by one for the children's sake would each split an old interval, which
        // may have no room left; the new bounds replace them all anyway.
        std::unique_ptr<QUV_doubleArray> old = std::move(numericValues_);
        const int status = SetNumberOfOutcomes(m - 1);
        if (status != 0) {
            numericValues_ = std::move(old);
            return status;
        }
    }
    auto copy = std::make_unique<QUV_doubleArray>();
    copy->SetSize(m);
    for (int i = 0; i < m; ++i) (*copy)[i] = bounds[i];
    numericValues_ = std::move(copy);
    if (blankIds) ids_.FillEmpty(-1);
    NotifyNumericValues();
    return 0;
}

int QUV_discDef::SetIntervalsArray(const QUV_doubleArray& bounds, bool blankIds) {
    return SetIntervals(std::vector<double>(bounds.begin(), bounds.end()), blankIds);
}

int QUV_discDef::RemovePointValues() {
    if (!HasPointValues()) return kMissing;
    numericValues_.reset();
    NotifyNumericValues();
    return 0;
}

int QUV_discDef::RemoveIntervals() {
    if (!HasIntervals()) return kMissing;
    numericValues_.reset();
    if (ids_.GetAllowEmpty()) NameOutcomesByIndex();
    NotifyNumericValues();
    return 0;
}

void QUV_discDef::NotifyNumericValues() const {
    if (network_ && network_->IsValidHandle(handle_)) network_->OnNumericValuesChanged(handle_);
}

double QUV_discDef::GetOutcomeValue(int index) const {
    if (index < 0 || index >= GetNumberOfOutcomes()) return QUV_nan();
    if (HasPointValues()) return (*numericValues_)[index];
    return index;
}

int QUV_discDef::FindPointValue(double x) const {
    if (!HasPointValues()) return kMissing;
    for (int i = 0; i < numericValues_->GetSize(); ++i) {
        if ((*numericValues_)[i] == x) return i;
    }
    return kMissing;
}

int QUV_discDef::FindInterval(double x) const {
    if (!HasIntervals()) return kMissing;
    return QUV_findInterval(numericValues_->GetItems(), numericValues_->GetSize(), x);
}

int QUV_discDef::ExpectedValue(const QUV_doubleMatrix& probabilities, double& out) const {
    const int n = GetNumberOfOutcomes();
    if (probabilities.GetSize() != n) return kOutOfRange;
    const double* p = probabilities.GetData();
    if (HasPointValues()) {
        const double* v = numericValues_->GetItems();
        double mean = 0.0;
        for (int i = 0; i < n; ++i) mean += p[i] * v[i];
        out = mean;
        return 0;
    }
    if (HasIntervals()) {
        out = QUV_intervalMean(n, numericValues_->GetItems(), p);
        return 0;
    }
    return kMissing;
}

int QUV_discDef::StdDeviation(const QUV_doubleMatrix& probabilities, double& out) const {
    const int n = GetNumberOfOutcomes();
    if (probabilities.GetSize() != n) return kOutOfRange;
    const double* p = probabilities.GetData();
    if (HasPointValues()) {
        const double* v = numericValues_->GetItems();
        double mean = 0.0;
        double second = 0.0;
        for (int i = 0; i < n; ++i) {
            mean += p[i] * v[i];
            second += p[i] * v[i] * v[i];
        }
        out = std::sqrt(second - mean * mean);
        return 0;
    }
    if (HasIntervals()) {
        out = QUV_intervalStdDev(n, numericValues_->GetItems(), p);
        return 0;
    }
    return kMissing;
}
