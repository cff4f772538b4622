// Parameter learning for networks of equation nodes from continuous data: every learnable matched node
// gets a linear-Gaussian equation fitted by least squares on complete data,
//
//     y = b1*x1 + ... + bk*xk + Normal(b0, sd),   sd = sqrt(RSS / (N - 1)),
//
// over its matched parents' columns (in parent order, then match order). The normal equations
// (X'X) b = X'y are solved with the row-matrix inverse. The numbers are written in their shortest
// form that reads back to the same double, so that a learned network saves and reloads exactly.
//
// Refusals, each before any equation changes: a missing cell anywhere (-4, the fixed message), fewer
// than two records (-4), and a node whose parent columns are constant or collinear (-4): the normal
// matrix is then singular and the fit would hold non-finite or meaningless numbers.

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "learning/dataset.h"
#include "learning/em.h"
#include "learning/row_matrix.h"

namespace {

void AppendShortest(std::string& out, double x) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.append(buffer, result.ptr);
}

// Whether the symmetric normal matrix is numerically singular: a Cholesky pivot that falls to a tiny
// share of its diagonal entry means a column is (nearly) a combination of the others.
bool IsSingular(const QUV_rowMatrix& a) {
    const int n = a.GetRows();
    std::vector<double> l(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
        double d = a.At(j, j);
        for (int k = 0; k < j; ++k) d -= l[j * n + k] * l[j * n + k];
        if (!(d > 1e-10 * std::fabs(a.At(j, j))) || !(d > 0.0)) return true;
        const double root = std::sqrt(d);
        l[j * n + j] = root;
        for (int i = j + 1; i < n; ++i) {
            double s = a.At(i, j);
            for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / root;
        }
    }
    return false;
}

struct Fit {
    int node;
    std::string text;
};

}  // namespace

int QUV_em::LearnContinuous(const QUV_dataset& data, QUV_network& net, const std::vector<QUV_dataMatch>& matches,
                            const std::vector<int>& fixed, double* score) {
    QUV_logger& log = net.GetLogger();
    const int records = data.GetNumberOfRecords();
    for (int v = 0; v < data.GetNumberOfVariables(); ++v) {
        for (int r = 0; r < records; ++r) {
            if (data.IsMissing(v, r)) return log.Log(-4, "EM: missing values not allowed for continuous case\n");
        }
    }
    if (records < 2) return log.Log(-4, "EM: at least two records are needed for continuous case");

    std::vector<Fit> fits;
    for (const QUV_dataMatch& match : matches) {
        const int v = match.node;
        bool isFixed = false;
        for (int f : fixed) isFixed = isFixed || f == v;
        if (isFixed) continue;
        std::vector<int> columns;
        std::vector<const char*> names;
        for (int p : net.GetNode(v)->GetParents()) {
            for (const QUV_dataMatch& m : matches) {
                if (m.node != p) continue;
                columns.push_back(m.column);
                const char* name = nullptr;
                for (const QUV_dataMatch& first : matches) {
                    if (first.column == m.column) {
                        name = net.GetNode(first.node)->GetId();
                        break;
                    }
                }
                names.push_back(name);
            }
        }
        const int k = static_cast<int>(columns.size());
        QUV_rowMatrix x(records, k + 1);
        QUV_rowMatrix y(records, 1);
        for (int r = 0; r < records; ++r) {
            double* row = x.Row(r);
            row[0] = 1.0;
            for (int i = 0; i < k; ++i) row[i + 1] = data.GetFloat(columns[static_cast<size_t>(i)], r);
            y.At(r, 0) = data.GetFloat(match.column, r);
        }
        const QUV_rowMatrix xt = x.Transpose();
        QUV_rowMatrix a = xt.Multiply(x);
        if (IsSingular(a) || a.Invert() != 0) {
            const std::string message = std::string("EM: can't fit node '") + net.GetNode(v)->GetId() +
                                        "': its parent columns are constant or collinear";
            return log.Log(-4, message.c_str());
        }
        const QUV_rowMatrix beta = a.Multiply(xt.Multiply(y));
        double rss = 0.0;
        for (int r = 0; r < records; ++r) {
            const double* row = x.Row(r);
            double fitted = 0.0;
            for (int i = 0; i <= k; ++i) fitted += beta.At(i, 0) * row[i];
            const double e = y.At(r, 0) - fitted;
            rss += e * e;
        }
        const double sd = std::sqrt(rss / (records - 1));
        std::string text = std::string(net.GetNode(v)->GetId()) + "=";
        for (int i = 1; i <= k; ++i) {
            const double b = beta.At(i, 0);
            if (i > 1) text += b < 0 ? "-" : "+";
            AppendShortest(text, i > 1 ? std::fabs(b) : b);
            text += "*";
            text += names[static_cast<size_t>(i - 1)];
        }
        if (k > 0) text += "+";
        text += "Normal(";
        AppendShortest(text, beta.At(0, 0));
        text += ",";
        AppendShortest(text, sd);
        text += ")";
        fits.push_back({v, std::move(text)});
    }

    QUV_network::ChangeScope scope(net, true);
    for (const Fit& fit : fits) {
        auto* def = static_cast<QUV_equation*>(net.GetNode(fit.node)->GetDefinition());
        int position = -1;
        std::string message;
        const int status = def->SetEquation(fit.text, &position, &message);
        if (status != 0) {
            const std::string logged = "MVN: can't set equation '" + fit.text + "', error: " + message;
            return log.Log(status, logged.c_str());
        }
    }
    if (score != nullptr) *score = 0.0;
    return 0;
}
