// Sensitivity of a dynamic network: the analysis of its unrolled network, read back in the handles of
// the network itself.
//
// Every slice's evidence and tables take part, as they do in belief updating. A target outside the
// plate keeps its tables as the unrolled network gives them. A plate target has one posterior per
// slice, so its tables get a leading slice dimension: block s holds the tables of its copy in slice s
// (the layout of its beliefs, one row per slice). In a slice whose posterior does not depend on the
// node's table, the block is the constant posterior p of that slice: derivative 0, a = 0, b = p, c = 0
// and d = 1.
//
// The tables are those of a node's own table, and a cell of it is one parameter of the unrolled
// network only when a single slice reads it: a node outside the plate, or a plate node whose temporal
// arcs give every slice but the first a temporal table of its own. A plate table that several slices
// read is a parameter of each of them, and the posterior is then a ratio of polynomials of higher
// degree in one of its cells: no a, b, c and d describe it. The results refuse such a node, saying so.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "decisions/sensitivity_results.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/component_model_list.h"

namespace {

// The slices that read the node's own table: all of them for a node without temporal arcs, those
// before its lowest temporal order otherwise; 1 for a node outside the plate.
int SlicesReadingOwnTable(QUV_network& net, int handle, int slices) {
    if (net.GetTemporalType(handle) != QUV_PLATE) return 1;
    QUV_intArray orders;
    int lowest = slices;
    if (net.GetTemporalOrders(handle, orders) == 0) {
        for (int k : orders) {
            if (k >= 1) lowest = std::min(lowest, k);
        }
    }
    return std::max(1, std::min(lowest, slices));
}

// The posterior (or expected utility) that the coefficients of one node's table give at its current
// cells, (a·θ + b) / (c·θ + d) at the first cell where that is finite; false when none is.
bool ValueFromCoefficients(const QUV_doubleMatrix* theta, const QUV_sensitivityOutcome& o, const QUV_doubleMatrix& c,
                           const QUV_doubleMatrix& d, int node, double& value) {
    const QUV_doubleMatrix& a = o.coeffA[static_cast<size_t>(node)];
    const QUV_doubleMatrix& b = o.coeffB[static_cast<size_t>(node)];
    if (!theta || a.GetSize() == 0 || a.GetSize() != theta->GetSize() || b.GetSize() != a.GetSize()) return false;
    const bool linear = c.GetSize() == 0;
    if (!linear && (c.GetSize() != a.GetSize() || d.GetSize() != a.GetSize())) return false;
    for (int i = 0; i < a.GetSize(); ++i) {
        const double x = theta->ValueAt(i);
        const double v = linear ? a.ValueAt(i) * x + b.ValueAt(i)
                                : (a.ValueAt(i) * x + b.ValueAt(i)) / (c.ValueAt(i) * x + d.ValueAt(i));
        if (std::isfinite(v)) {
            value = v;
            return true;
        }
    }
    return false;
}

// The posterior (the expected utility of a utility target) of outcome o of a target copy, from its
// entry: the coefficients of the target's own table at its cells, else the joint of a chance target's
// family with the evidence, else the coefficients of any other table.
bool PosteriorOfEntry(QUV_network& unrolled, const QUV_sensitivityTarget& entry, int target, int o, double& value) {
    const QUV_sensitivityOutcome& oc = entry.outcomes[static_cast<size_t>(o)];
    auto fromTable = [&](int n) {
        if (n < 0 || n >= static_cast<int>(oc.coeffA.size()) || n >= static_cast<int>(entry.coeffC.size())) {
            return false;
        }
        const QUV_node* node = unrolled.GetNode(n);
        const size_t at = static_cast<size_t>(n);
        return node && ValueFromCoefficients(node->GetDefinition()->GetTable(), oc, entry.coeffC[at], entry.coeffD[at],
                                             n, value);
    };
    if (fromTable(target)) return true;
    const QUV_doubleMatrix& family = entry.family;
    const int outcomes = static_cast<int>(entry.outcomes.size());
    const QUV_node* own = unrolled.GetNode(target);
    const bool chance = own && (own->GetDefinition()->GetType() & QUV_TYPE_BIT_UTILITY) == 0;
    if (chance && family.GetSize() > 0 && outcomes > 0 && family.GetSize() % outcomes == 0) {
        double part = 0.0, total = 0.0;
        for (int i = 0; i < family.GetSize(); ++i) {
            total += family.ValueAt(i);
            if (i % outcomes == o) part += family.ValueAt(i);
        }
        if (total > 0.0 && std::isfinite(total)) {
            value = part / total;
            return true;
        }
    }
    for (int n = 0; n < static_cast<int>(oc.coeffA.size()); ++n) {
        if (n != target && fromTable(n)) return true;
    }
    return false;
}

// A table with the slice dimension in front of the shape of one slice's table.
QUV_doubleMatrix SliceStack(const QUV_doubleMatrix& shape, int slices) {
    QUV_intArray dims;
    dims.Add(slices);
    for (int k = 0; k < shape.GetNumberOfDimensions(); ++k) dims.Add(shape.GetDimensionSize(k));
    return QUV_doubleMatrix(dims, 0.0);
}

void PutBlock(QUV_doubleMatrix& stack, int slice, const QUV_doubleMatrix& block) {
    QUV_countWork(QUV_WORK_SENSITIVITY, block.GetSize());
    std::copy(block.GetData(), block.GetData() + block.GetSize(),
              stack.GetData() + static_cast<size_t>(slice) * static_cast<size_t>(block.GetSize()));
}

void FillBlock(QUV_doubleMatrix& stack, int slice, int size, double value) {
    QUV_countWork(QUV_WORK_SENSITIVITY, size);
    double* at = stack.GetData() + static_cast<size_t>(slice) * static_cast<size_t>(size);
    std::fill(at, at + size, value);
}

class TemporalReadBack {
public:
    TemporalReadBack(QUV_network& net, QUV_network& unrolled, const std::vector<int>& mapping,
                     const std::vector<unsigned char>& refused)
        : net_(net),
          unrolled_(unrolled),
          mapping_(mapping),
          refused_(refused),
          slices_(std::max(net.GetSliceCount(), 1)),
          plates_(static_cast<int>(mapping.size()) / slices_), slots_(net.GetLastNode() + 1) {}

    // The result in the network's handles, from the unrolled network's result u.
    std::unique_ptr<QUV_sensitivityScenario> Read(const QUV_sensitivityScenario& u) {
        auto out = std::make_unique<QUV_sensitivityScenario>();
        for (int t = net_.GetFirstNode(); t >= 0; t = net_.GetNextNode(t)) {
            if (net_.IsTarget(t) != 1) continue;
            std::vector<const QUV_sensitivityTarget*> entries;
            std::vector<int> copies = CopiesOf(t);
            bool any = false;
            for (int c : copies) {
                auto found = u.targets.find(c);
                entries.push_back(found == u.targets.end() ? nullptr : &found->second);
                any = any || entries.back() != nullptr;
            }
            if (!any) {
                // Why no slice's copy of the target got an entry: its own reason for a single copy.
                bool told = true;
                for (int c : copies) told = told && u.dropped.count(c) > 0;
                if (told && copies.size() == 1) {
                    out->dropped[t] = u.dropped.at(copies[0]);
                } else if (told) {
                    const char* id = net_.GetNode(t)->GetId();
                    out->dropped[t] = std::string(id ? id : "") +
                                      " holds evidence, or an outcome the evidence makes certain, in every slice";
                }
                continue;
            }
            if (copies.size() == 1) {
                QUV_sensitivityTarget& target = out->targets[t];
                target = *entries[0];
                Narrow(target);
                continue;
            }
            Stack(copies, entries, out->targets[t]);
        }
        QUV_summarizeSensitivity(*out);
        return out;
    }

private:
    std::vector<int> CopiesOf(int t) const {
        if (net_.GetTemporalType(t) != QUV_PLATE || plates_ == 0) return {t};
        int i = 0;
        while (i < plates_ && mapping_[static_cast<size_t>(i)] != t) ++i;
        if (i == plates_) return {t};
        std::vector<int> copies;
        for (int s = 0; s < slices_; ++s) copies.push_back(mapping_[static_cast<size_t>(s) * plates_ + i]);
        return copies;
    }

    bool Usable(int n) const { return n < slots_ && net_.GetNode(n) && !refused_[static_cast<size_t>(n)]; }

    // The per-node tables cut to the network's own handles, a refused node's left empty.
    void Narrow(QUV_sensitivityTarget& target) const {
        const size_t slots = static_cast<size_t>(slots_);
        auto cut = [&](QUV_nodeTables& v) {
            v.resize(slots);
            for (int n = 0; n < slots_; ++n) {
                const size_t at = static_cast<size_t>(n);
                if (!Usable(n) && std::as_const(v)[at].GetSize() > 0) v[at].Clear();
            }
        };
        cut(target.coeffC);
        cut(target.coeffD);
        for (QUV_sensitivityOutcome& o : target.outcomes) {
            cut(o.derivatives);
            cut(o.coeffA);
            cut(o.coeffB);
        }
        target.nodeMax.assign(slots, 0.0);
    }

    // The posterior of outcome o of the copy in slice s; false when it cannot be told.
    bool Posterior(const std::vector<int>& copies, const std::vector<const QUV_sensitivityTarget*>& entries, int s,
                   int o, double& value) {
        if (entries[static_cast<size_t>(s)]) {
            const size_t at = static_cast<size_t>(s);
            return PosteriorOfEntry(unrolled_, *entries[at], copies[at], o, value);
        }
        // No entry: the copy is observed, or its outcome is certain under the evidence.
        const int known = KnownOutcome(copies[static_cast<size_t>(s)]);
        if (known < 0) return false;
        value = known == o ? 1.0 : 0.0;
        return true;
    }

    int KnownOutcome(int copy) {
        const QUV_nodeVal* value = unrolled_.GetNode(copy)->GetValue();
        if (value->HasEvidence()) return value->GetEvidence();
        // A diagram's targets are utilities, which hold no outcome to be certain of.
        if (unrolled_.IsInfluenceDiagram()) return -1;
        if (!observed_) {
            observed_ = true;
            known_.assign(static_cast<size_t>(unrolled_.GetSlotCount()), -1);
            QUV_componentModels components;
            if (components.Build(unrolled_, QUV_MODE_SENSITIVITY) && components.GetList()) {
                for (const auto& [h, outcome] : components.GetList()->GetObserved()) {
                    known_[static_cast<size_t>(h)] = outcome;
                }
            }
        }
        return copy < static_cast<int>(known_.size()) ? known_[static_cast<size_t>(copy)] : -1;
    }

    void Stack(const std::vector<int>& copies, const std::vector<const QUV_sensitivityTarget*>& entries,
               QUV_sensitivityTarget& target) {
        size_t outcomes = 0;
        for (const QUV_sensitivityTarget* e : entries) {
            if (e) outcomes = std::max(outcomes, e->outcomes.size());
        }
        target.Resize(static_cast<int>(outcomes), slots_);
        const int slices = static_cast<int>(copies.size());
        // The posteriors of the slices that lack a node's tables, read once per slice and outcome.
        std::vector<std::vector<double>> posterior(static_cast<size_t>(slices));
        std::vector<char> told(static_cast<size_t>(slices), 0);
        auto posteriorsOf = [&](int s) -> const std::vector<double>* {
            if (!told[static_cast<size_t>(s)]) {
                told[static_cast<size_t>(s)] = 1;
                std::vector<double> p(outcomes, 0.0);
                bool all = true;
                for (size_t o = 0; o < outcomes && all; ++o) {
                    all = Posterior(copies, entries, s, static_cast<int>(o), p[o]);
                }
                if (all) posterior[static_cast<size_t>(s)] = std::move(p);
            }
            return posterior[static_cast<size_t>(s)].empty() ? nullptr : &posterior[static_cast<size_t>(s)];
        };
        for (int n = 0; n < slots_; ++n) {
            if (!Usable(n)) continue;
            const QUV_sensitivityTarget* model = nullptr;
            for (const QUV_sensitivityTarget* e : entries) {
                if (!model && e && n < static_cast<int>(e->coeffC.size()) && !e->outcomes.empty() &&
                    e->outcomes[0].coeffA[static_cast<size_t>(n)].GetSize() > 0) {
                    model = e;
                }
            }
            if (!model) continue;
            const QUV_doubleMatrix& shape = model->outcomes[0].coeffA[static_cast<size_t>(n)];
            const int size = shape.GetSize();
            const bool linear = model->coeffC[static_cast<size_t>(n)].GetSize() == 0;
            bool complete = true;
            std::vector<QUV_doubleMatrix> der(outcomes), a(outcomes), b(outcomes);
            QUV_doubleMatrix c, d;
            for (size_t o = 0; o < outcomes; ++o) {
                der[o] = SliceStack(shape, slices);
                a[o] = der[o];
                b[o] = der[o];
            }
            if (!linear) {
                c = SliceStack(shape, slices);
                d = c;
            }
            for (int s = 0; s < slices && complete; ++s) {
                const QUV_sensitivityTarget* e = entries[static_cast<size_t>(s)];
                const bool held = e && n < static_cast<int>(e->coeffC.size()) && e->outcomes.size() == outcomes &&
                                  e->outcomes[0].coeffA[static_cast<size_t>(n)].GetSize() == size &&
                                  (e->coeffC[static_cast<size_t>(n)].GetSize() == 0) == linear;
                if (held) {
                    for (size_t o = 0; o < outcomes; ++o) {
                        const QUV_sensitivityOutcome& eo = e->outcomes[o];
                        PutBlock(der[o], s, eo.derivatives[static_cast<size_t>(n)]);
                        PutBlock(a[o], s, eo.coeffA[static_cast<size_t>(n)]);
                        PutBlock(b[o], s, eo.coeffB[static_cast<size_t>(n)]);
                    }
                    if (!linear) {
                        PutBlock(c, s, e->coeffC[static_cast<size_t>(n)]);
                        PutBlock(d, s, e->coeffD[static_cast<size_t>(n)]);
                    }
                    continue;
                }
                const std::vector<double>* p = posteriorsOf(s);
                if (!p) {
                    complete = false;
                    break;
                }
                for (size_t o = 0; o < outcomes; ++o) FillBlock(b[o], s, size, (*p)[o]);
                if (!linear) FillBlock(d, s, size, 1.0);
            }
            // A slice whose posterior cannot be told leaves the node without tables for this target.
            if (!complete) continue;
            for (size_t o = 0; o < outcomes; ++o) {
                QUV_sensitivityOutcome& to = target.outcomes[o];
                to.derivatives[static_cast<size_t>(n)] = std::move(der[o]);
                to.coeffA[static_cast<size_t>(n)] = std::move(a[o]);
                to.coeffB[static_cast<size_t>(n)] = std::move(b[o]);
            }
            if (!linear) {
                target.coeffC[static_cast<size_t>(n)] = std::move(c);
                target.coeffD[static_cast<size_t>(n)] = std::move(d);
            }
        }
    }

    QUV_network& net_;
    QUV_network& unrolled_;
    const std::vector<int>& mapping_;
    const std::vector<unsigned char>& refused_;
    const int slices_;
    const int plates_;
    const int slots_;
    bool observed_ = false;
    std::vector<int> known_;
};

}  // namespace

int QUV_computeTemporalSensitivity(QUV_sensitivityResults& results, QUV_network& net, bool perTarget) {
    const int slices = std::max(net.GetSliceCount(), 1);
    const int slots = net.GetLastNode() + 1;
    std::vector<unsigned char> refused(static_cast<size_t>(slots > 0 ? slots : 0), 0);
    results.refusals.clear();
    for (int n = net.GetFirstNode(); n >= 0; n = net.GetNextNode(n)) {
        const int reading = SlicesReadingOwnTable(net, n, slices);
        if (reading < 2) continue;
        refused[static_cast<size_t>(n)] = 1;
        const char* id = net.GetNode(n)->GetId();
        results.refusals[n] = "Slices 0 to " + std::to_string(reading - 1) +
                              " of the dynamic network all read the table of node '" + std::string(id ? id : "") +
                              "': a cell of it is a parameter of each of them, where a posterior is no ratio of two "
                              "linear functions of the cell, so no coefficients describe it";
    }
    return net.QueryUnrolled([&](QUV_network& unrolled, const std::vector<int>& mapping) {
        TemporalReadBack back(net, unrolled, mapping, refused);
        if (!unrolled.IsInfluenceDiagram()) {
            // Only the tables of this network's own nodes are read back: those of slice 0 and outside the
            // plate, which keep their handles in the unrolled network.
            QUV_sensitivitySources sources;
            sources.handles = slots;
            sources.wanted.assign(static_cast<size_t>(slots > 0 ? slots : 0), 0);
            for (int n = net.GetFirstNode(); n >= 0; n = net.GetNextNode(n)) {
                if (n < slots && !refused[static_cast<size_t>(n)]) sources.wanted[static_cast<size_t>(n)] = 1;
            }
            std::unique_ptr<QUV_sensitivityScenario> scenario;
            if (const int status = QUV_computeSensitivity(unrolled, perTarget, scenario, true, &sources); status != 0) {
                return status;
            }
            results.scenarios.push_back(back.Read(*scenario));
            results.current = results.scenarios.back().get();
            results.currentIndex = 0;
            return 0;
        }
        QUV_sensitivityResults inner;
        if (const int status = inner.Calculate(unrolled, perTarget); status != 0) return status;
        results.scenarioNodes = inner.scenarioNodes;
        for (const auto& scenario : inner.scenarios) {
            results.scenarios.push_back(scenario ? back.Read(*scenario) : nullptr);
        }
        results.currentIndex = inner.GetCurrentIndex();
        results.current = results.currentIndex < static_cast<int>(results.scenarios.size())
                              ? results.scenarios[static_cast<size_t>(results.currentIndex)].get()
                              : nullptr;
        return 0;
    });
}
