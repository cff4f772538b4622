// Noisy-MAX parameter forms (net, compound, reduced), the expansion of an arbitrary parameter matrix
// and the least-squares fit of parameters to a full table.

#include <algorithm>
#include <vector>

#include "definitions/noisy_max.h"
#include "definitions/noisy_max_expander.h"

namespace {

constexpr int kOutOfRange = -2;

bool IsLastIndicator(const double* column, int m) {
    for (int k = 0; k < m - 1; ++k) {
        if (column[k] != 0.0) return false;
    }
    return column[m - 1] == 1.0;
}

// Moves value k of a column by delta; the other values give way in proportion, so the column keeps its
// sum.
void MoveValue(double* column, int m, int k, double delta) {
    const double g = column[k];
    column[k] = g + delta;
    for (int j = 0; j < m; ++j) {
        if (j == k) continue;
        if (g != 1.0) {
            column[j] -= delta * column[j] / (1.0 - g);
        } else {
            column[j] -= delta / (m - 1);
        }
    }
}

}  // namespace

// Buffers of one fit: the expander's layout, the cumulated parameters, the implied table and a saved
// column, reused by every trial move.
struct QUV_noisyMaxFitContext {
    QUV_noisyMaxExpander expander;
    QUV_doubleMatrix cumulative;
    QUV_doubleMatrix implied;
    std::vector<double> saved;
};

namespace {

// E(P): the sum of squared differences between the table P implies and the target.
double FitError(QUV_noisyMaxFitContext& context, const QUV_doubleMatrix& parameters, const QUV_doubleMatrix& target) {
    context.cumulative = parameters;
    QUV_noisyMaxCumulate(context.cumulative);
    context.expander.Run(context.cumulative.GetData(), context.implied.GetData());
    const double* a = context.implied.GetData();
    const double* b = target.GetData();
    double sum = 0.0;
    for (int i = 0; i < target.GetSize(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

double TrialErrorIn(QUV_noisyMaxFitContext& context, QUV_doubleMatrix& parameters, int valueIndex, double step,
                    const QUV_doubleMatrix& target) {
    const int m = parameters.GetDimensionSize(1);
    double* column = parameters.GetData() + static_cast<ptrdiff_t>(valueIndex / m) * m;
    context.saved.assign(column, column + m);
    MoveValue(column, m, valueIndex % m, step);
    const double error = FitError(context, parameters, target);
    std::copy(context.saved.begin(), context.saved.end(), column);
    return error;
}

}  // namespace

void QUV_noisyMAX::GetBlockStarts(QUV_intArray& out) const {
    out.Flush();
    int start = 0;
    for (const QUV_intArray& order : strengths_) {
        out.Add(start);
        start += order.GetSize();
    }
}

void QUV_noisyMAX::GetDistinguishedFlags(std::vector<char>& out) const {
    const int columns = std::max(GetNumberOfColumns(), 0);
    out.assign(static_cast<size_t>(columns), 0);
    int start = 0;
    for (const QUV_intArray& order : strengths_) {
        start += order.GetSize();
        // The leak column is never distinguished.
        if (order.GetSize() > 0 && start - 1 < columns - 1) out[static_cast<size_t>(start - 1)] = 1;
    }
}

int QUV_noisyMAX::ExpandInto(const QUV_doubleMatrix& parameters, QUV_doubleMatrix& scratch,
                             QUV_doubleMatrix& table) const {
    if (parameters.GetNumberOfDimensions() != 2) return kOutOfRange;
    scratch = parameters;
    QUV_noisyMaxCumulate(scratch);
    QUV_intArray starts;
    GetBlockStarts(starts);
    return QUV_noisyMaxExpand(scratch, strengths_, starts, table);
}

int QUV_noisyMAX::ExpandParameters(QUV_doubleMatrix& parameters, QUV_doubleMatrix& table) const {
    // A cumulated copy rather than cumulating in place and differencing back: the round trip is not
    // exact in floating point, and the caller's matrix must come back as it was.
    QUV_doubleMatrix scratch;
    return ExpandInto(parameters, scratch, table);
}

int QUV_noisyMAX::GetCompoundParameters(QUV_doubleMatrix& out) const {
    out = parameters_;
    const int columns = GetNumberOfColumns();
    if (columns < 1) return 0;
    const int m = parameters_.GetDimensionSize(1);
    std::vector<char> distinguished;
    GetDistinguishedFlags(distinguished);
    QUV_noisyMaxCumulate(out);
    double* v = out.GetData();
    const double* leak = v + static_cast<ptrdiff_t>(columns - 1) * m;
    for (int c = 0; c < columns - 1; ++c) {
        if (distinguished[static_cast<size_t>(c)]) continue;
        for (int k = 0; k < m; ++k) v[static_cast<ptrdiff_t>(c) * m + k] *= leak[k];
    }
    QUV_noisyMaxDifference(out);
    return 0;
}

int QUV_noisyMAX::SetCompoundParameters(const QUV_doubleMatrix& compound) {
    if (!parameters_.HasSameDimensions(compound)) return kOutOfRange;
    const int columns = GetNumberOfColumns();
    const int m = parameters_.GetDimensionSize(1);
    std::vector<char> distinguished;
    GetDistinguishedFlags(distinguished);
    // The fixed columns must be intact in the definition and must stay so: a compound table that
    // carries something else there is refused too.
    for (int c = 0; c < columns; ++c) {
        if (!distinguished[static_cast<size_t>(c)]) continue;
        if (!IsLastIndicator(parameters_.GetData() + static_cast<ptrdiff_t>(c) * m, m)) return kOutOfRange;
        if (!IsLastIndicator(compound.GetData() + static_cast<ptrdiff_t>(c) * m, m)) return kOutOfRange;
    }
    QUV_doubleMatrix net(compound);
    QUV_noisyMaxCumulate(net);
    double* v = net.GetData();
    const double* leak = v + static_cast<ptrdiff_t>(columns - 1) * m;
    for (int c = 0; c < columns - 1; ++c) {
        if (distinguished[static_cast<size_t>(c)]) continue;
        for (int k = 0; k < m; ++k) {
            double& x = v[static_cast<ptrdiff_t>(c) * m + k];
            x = leak[k] != 0.0 ? x / leak[k] : 0.0;
        }
    }
    QUV_noisyMaxDifference(net);
    parameters_ = std::move(net);
    InvalidateTable();
    NotifyParametersChanged();
    return 0;
}

int QUV_noisyMAX::GetReducedParameters(QUV_doubleArray& out) const {
    out.Flush();
    QUV_doubleMatrix compound;
    GetCompoundParameters(compound);
    const int columns = GetNumberOfColumns();
    if (columns < 1) return 0;
    const int m = compound.GetDimensionSize(1);
    std::vector<char> distinguished;
    GetDistinguishedFlags(distinguished);
    for (int c = 0; c < columns; ++c) {
        if (distinguished[static_cast<size_t>(c)]) continue;
        for (int k = 0; k < m; ++k) out.Add(compound.GetData()[static_cast<ptrdiff_t>(c) * m + k]);
    }
    return 0;
}

int QUV_noisyMAX::SetReducedParameters(const QUV_doubleArray& reduced) {
    const int columns = GetNumberOfColumns();
    if (columns < 1) return kOutOfRange;
    const int m = parameters_.GetDimensionSize(1);
    std::vector<char> distinguished;
    GetDistinguishedFlags(distinguished);
    const int fixed = static_cast<int>(std::count(distinguished.begin(), distinguished.end(), 1));
    if (reduced.GetSize() != (columns - fixed) * m) return kOutOfRange;
    QUV_doubleMatrix compound;
    GetCompoundParameters(compound);
    int next = 0;
    for (int c = 0; c < columns; ++c) {
        if (distinguished[static_cast<size_t>(c)]) continue;
        for (int k = 0; k < m; ++k) compound.GetData()[static_cast<ptrdiff_t>(c) * m + k] = reduced[next++];
    }
    return SetCompoundParameters(compound);
}

double QUV_noisyMAX::TrialError(QUV_doubleMatrix& parameters, int valueIndex, double step) const {
    QUV_noisyMaxFitContext context;
    QUV_intArray starts;
    GetBlockStarts(starts);
    if (parameters.GetNumberOfDimensions() != 2 || valueIndex < 0 || valueIndex >= parameters.GetSize() ||
        context.expander.Prepare(strengths_, starts, parameters.GetDimensionSize(0), parameters.GetDimensionSize(1)) != 0 ||
        context.expander.ShapeTable(context.implied) != 0 || !context.implied.HasSameDimensions(table_)) {
        return QUV_nan();
    }
    return TrialErrorIn(context, parameters, valueIndex, step, table_);
}

int QUV_noisyMAX::FitParametersToTable(QUV_doubleMatrix& parameters, double initialStep, double stopStep) {
    const QUV_doubleMatrix& target = table_;
    const int n = static_cast<int>(strengths_.size());
    if (target.GetNumberOfDimensions() != n + 1) return kOutOfRange;
    const int m = target.GetDimensionSize(n);
    int columns = 1;
    for (int i = 0; i < n; ++i) {
        if (target.GetDimensionSize(i) != strengths_[static_cast<size_t>(i)].GetSize()) return kOutOfRange;
        columns += target.GetDimensionSize(i);
    }
    QUV_intArray starts;
    GetBlockStarts(starts);
    QUV_noisyMaxFitContext context;
    if (context.expander.Prepare(strengths_, starts, columns, m) != 0) return kOutOfRange;
    context.expander.ShapeTable(context.implied);

    // Start: every column the indicator of the last outcome, then each free parent column the run of
    // the target with that parent in the column's state and every other parent in state 0, and the
    // leak column the target's last run.
    const int sizes[2] = {columns, m};
    parameters.Clear();
    parameters.SetDimensions(sizes, 2);
    parameters.FillWith(0.0);
    double* p = parameters.GetData();
    for (int c = 0; c < columns; ++c) p[static_cast<ptrdiff_t>(c) * m + m - 1] = 1.0;
    for (int i = 0; i < n; ++i) {
        const int s = target.GetDimensionSize(i);
        for (int j = 0; j + 1 < s; ++j) {
            const double* run = target.GetData() + static_cast<ptrdiff_t>(j) * target.GetStride(i);
            std::copy(run, run + m, p + static_cast<ptrdiff_t>(starts[i] + j) * m);
        }
    }
    std::copy(target.GetData() + target.GetSize() - m, target.GetData() + target.GetSize(),
              p + static_cast<ptrdiff_t>(columns - 1) * m);

    std::vector<char> distinguished;
    distinguished.assign(static_cast<size_t>(columns), 0);
    for (int i = 0; i < n; ++i) distinguished[static_cast<size_t>(starts[i] + target.GetDimensionSize(i) - 1)] = 1;

    double h = initialStep;
    const int count = columns * m;
    for (;;) {
        const double e0 = FitError(context, parameters, target);
        int bestIndex = -1;
        double bestStep = 0.0;
        double bestError = e0;
        for (int v = 0; v < count; ++v) {
            if (distinguished[static_cast<size_t>(v / m)]) continue;
            if (p[v] + h <= 1.0) {
                const double e = TrialErrorIn(context, parameters, v, h, target);
                if (e < bestError) {
                    bestIndex = v;
                    bestStep = h;
                    bestError = e;
                }
            }
            if (p[v] - h >= 0.0) {
                const double e = TrialErrorIn(context, parameters, v, -h, target);
                if (e < bestError) {
                    bestIndex = v;
                    bestStep = -h;
                    bestError = e;
                }
            }
        }
        if (bestIndex < 0) {
            h /= 2;
        } else {
            MoveValue(p + static_cast<ptrdiff_t>(bestIndex / m) * m, m, bestIndex % m, bestStep);
        }
        // A NaN step or error ends the search as well, and so does a step that halved down to 0.
        if (!(h > stopStep) || h == 0.0 || !(bestError > 0.0)) break;
    }
    if (&parameters == &parameters_) InvalidateTable();
    return 0;
}
