// Noisy-MAX parameter forms (net, compound, reduced), the expansion of an arbitrary parameter matrix
// and the least-squares fit of parameters to a full table.

#include <algorithm>
#include <utility>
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

// Buffers of one fit: the expander's layout, the implied table and a saved column, reused by every
// trial move.
struct QUV_noisyMaxFitContext {
    QUV_noisyMaxExpander expander;
    QUV_doubleMatrix implied;
    std::vector<double> saved;
};

namespace {

// E(P): the sum of squared differences between the table P implies and the target.
double FitError(QUV_noisyMaxFitContext& context, const QUV_doubleMatrix& parameters, const QUV_doubleMatrix& target) {
    context.expander.Run(parameters.GetData(), context.implied.GetData());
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

int QUV_noisyMAX::ExpandParameters(QUV_doubleMatrix& parameters, QUV_doubleMatrix& table) const {
    // The parameters are read as they are rather than cumulated in place and differenced back: the
    // round trip is not exact in floating point, and the caller's matrix must come back as it was.
    QUV_intArray starts;
    GetBlockStarts(starts);
    return QUV_noisyMaxExpandParameters(parameters, strengths_, starts, table);
}

// The compound and net forms are differences of products and quotients of cumulative sums. Each
// difference is taken where it does not cancel, from the steps between neighbouring sums
// (QUV_noisyMaxColumnSteps), so that small parameters keep their digits through both conversions:
//   compound[k] = C[k]·L[k] − C[k + 1]·L[k + 1] = step_C[k]·L[k] + C[k + 1]·step_L[k],
//   net[k] = X[k]/L[k] − X[k + 1]/L[k + 1] = (step_X[k] − q·step_L[k]) / L[k],   q = X[k + 1]/L[k + 1],
// with L the leak's cumulative sums. The last outcome is the product, or quotient, of the sums itself.
int QUV_noisyMAX::GetCompoundParameters(QUV_doubleMatrix& out) const {
    out = parameters_;
    const int columns = GetNumberOfColumns();
    if (columns < 1) return 0;
    const int m = parameters_.GetDimensionSize(1);
    std::vector<char> distinguished;
    GetDistinguishedFlags(distinguished);
    std::vector<double> cum(static_cast<size_t>(m)), step(static_cast<size_t>(m));
    std::vector<double> leakCum(static_cast<size_t>(m)), leakStep(static_cast<size_t>(m));
    const double* p = std::as_const(parameters_).GetData();
    QUV_noisyMaxColumnSteps(p + static_cast<ptrdiff_t>(columns - 1) * m, m, leakCum.data(), leakStep.data());
    double* v = out.GetData();
    for (int c = 0; c < columns; ++c) {
        double* column = v + static_cast<ptrdiff_t>(c) * m;
        QUV_noisyMaxColumnSteps(p + static_cast<ptrdiff_t>(c) * m, m, cum.data(), step.data());
        const bool combined = c < columns - 1 && !distinguished[static_cast<size_t>(c)];
        for (int k = 0; k < m - 1; ++k) {
            column[k] = std::max(0.0, combined ? step[k] * leakCum[k] + cum[k + 1] * leakStep[k] : step[k]);
        }
        column[m - 1] = combined ? cum[m - 1] * leakCum[m - 1] : cum[m - 1];
    }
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
    const double* own = std::as_const(parameters_).GetData();
    for (int c = 0; c < columns; ++c) {
        if (!distinguished[static_cast<size_t>(c)]) continue;
        if (!IsLastIndicator(own + static_cast<ptrdiff_t>(c) * m, m)) return kOutOfRange;
        if (!IsLastIndicator(compound.GetData() + static_cast<ptrdiff_t>(c) * m, m)) return kOutOfRange;
    }
    QUV_doubleMatrix net(compound);
    std::vector<double> cum(static_cast<size_t>(m)), step(static_cast<size_t>(m));
    std::vector<double> leakCum(static_cast<size_t>(m)), leakStep(static_cast<size_t>(m));
    const double* x = compound.GetData();
    QUV_noisyMaxColumnSteps(x + static_cast<ptrdiff_t>(columns - 1) * m, m, leakCum.data(), leakStep.data());
    double* v = net.GetData();
    for (int c = 0; c < columns; ++c) {
        double* column = v + static_cast<ptrdiff_t>(c) * m;
        QUV_noisyMaxColumnSteps(x + static_cast<ptrdiff_t>(c) * m, m, cum.data(), step.data());
        if (c == columns - 1 || distinguished[static_cast<size_t>(c)]) {
            for (int k = 0; k < m - 1; ++k) column[k] = std::max(0.0, step[k]);
            column[m - 1] = cum[m - 1];
            continue;
        }
        // The net cumulative sum at k: the compound one over the leak's, 0 where the leak's is 0.
        auto quotient = [&](int k) { return leakCum[k] != 0.0 ? cum[k] / leakCum[k] : 0.0; };
        for (int k = 0; k < m - 1; ++k) {
            double value = 0.0;
            if (leakCum[k] == 0.0 || leakCum[k + 1] == 0.0) {
                value = quotient(k) - quotient(k + 1);
            } else {
                value = (step[k] - quotient(k + 1) * leakStep[k]) / leakCum[k];
            }
            column[k] = std::max(0.0, value);
        }
        column[m - 1] = quotient(m - 1);
    }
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
