// Join-tree potentials and propagation: filling the clique potentials from the family tables under the
// evidence, collect and distribute with separator division, marginals, capture and the probability of
// the evidence of a component.
//
// After InitPotentials the product of all clique potentials is the joint distribution of the
// component's unobserved records times the likelihood of its evidence; collect makes the root
// potential proportional to the root's posterior joint, distribute does the same for every clique.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
#include "definitions/node_val.h"
#include "inference/join_tree.h"
#include "inference/join_tree_storage.h"

// ---- Shaping and filling ----

void QUV_joinTree::ShapeClique(QUV_jtClique& c) {
    c.potMemberCount = 0;
    for (int i = 0; i < c.memberCount; ++i) {
        if (view_.GetEvidence(c.members[i]) < 0) c.potMembers[c.potMemberCount++] = c.members[i];
    }
}

void QUV_joinTree::ShapeSeparator(QUV_jtClique& c) {
    c.potSeparatorCount = 0;
    if (!c.parent) return;
    for (int i = 0; i < c.separatorCount; ++i) {
        if (view_.GetEvidence(c.separator[i]) < 0) c.potSeparator[c.potSeparatorCount++] = c.separator[i];
    }
}

// The map from the clique potential to the node's row-major table and the table entry that clique
// coordinate 0 stands for (observed family members fixed at their evidence). Null when the table
// does not have one dimension per family member.
const double* QUV_jtMapFamily(const QUV_jtModelView& view, const QUV_jtClique& c, int node, std::span<const int> family,
                              QUV_jtIndexMap& map) {
    const QUV_doubleMatrix* table = view.GetTable(node);
    const int fam = static_cast<int>(family.size());
    if (!table || table->GetNumberOfDimensions() != fam + 1) return nullptr;
    const double* base = table->GetData();
    for (int j = 0; j <= fam; ++j) {
        const int member = j < fam ? family[j] : node;
        const int e = member >= 0 ? view.GetEvidence(member) : -1;
        if (e >= 0) base += static_cast<int64_t>(table->GetStride(j)) * e;
    }
    map.Clear();
    for (int d = 0; d < c.potMemberCount; ++d) {
        const int member = c.potMembers[d];
        int64_t stride = 0;
        if (member == node) {
            stride = table->GetStride(fam);
        } else {
            for (int j = 0; j < fam; ++j) {
                if (family[j] == member) {
                    stride = table->GetStride(j);
                    break;
                }
            }
        }
        map.AddDimension(view.GetNumberOfOutcomes(member), stride);
    }
    map.Finish();
    return base;
}

int QUV_joinTree::PotentialSizes(const QUV_jtClique& c, int* sizes) const {
    for (int d = 0; d < c.potMemberCount; ++d) sizes[d] = view_.GetNumberOfOutcomes(c.potMembers[d]);
    if (c.potMemberCount > 0) return c.potMemberCount;
    sizes[0] = 1;
    return 1;
}

int QUV_joinTree::SeparatorSizes(const QUV_jtClique& c, int* sizes) const {
    if (!c.parent) return 0;
    for (int d = 0; d < c.potSeparatorCount; ++d) sizes[d] = view_.GetNumberOfOutcomes(c.potSeparator[d]);
    return c.potSeparatorCount;
}

void QUV_joinTree::ComputePotential(QUV_jtClique& c) {
    if (wide_) {
        ComputePotentialAs<long double>(c);
    } else {
        ComputePotentialAs<double>(c);
    }
}

template <class T>
void QUV_joinTree::ComputePotentialAs(QUV_jtClique& c) {
    if (!c.potential.HasValues()) {
        int sizes[QUV_JT_MAX_MEMBERS];
        c.potential.Reshape(sizes, PotentialSizes(c, sizes), wide_);
    }
    T* p = c.potential.Values<T>();
    const int64_t n = c.potential.GetCount();
    bool first = true;
    QUV_jtIndexMap map;
    // The first factor comes in multiplied by 2^headroom_: every factor is at most 1, so the product
    // stays below that, and entries down to 2^-(1022 + headroom_) keep their full precision.
    const T scale = std::ldexp(T(1), headroom_);
    for (int node : c.assigned) {
        const double* base = QUV_jtMapFamily(view_, c, node, Family(node), map);
        if (!base) continue;
        if (first) {
            if (headroom_ == 0) {
                QUV_jtCopyMapped(p, n, map, base);
            } else {
                QUV_jtWalk(map, n, [&](int64_t i, int64_t s) { p[i] = base[s] * scale; });
            }
            first = false;
        } else {
            QUV_jtMultiplyMapped(p, n, map, base);
        }
    }
    // A clique without a family of its own is neutral in the product.
    if (first) std::fill(p, p + n, scale);
    c.initialised = true;
}

void QUV_joinTree::BuildSeparatorMaps(QUV_jtClique& c) {
    c.hasMaps = false;
    c.messageCount = 0;
    c.toSeparator.Clear();
    c.parentToSeparator.Clear();
    if (!c.parent || c.potSeparatorCount == 0) return;
    int sizes[QUV_JT_MAX_MEMBERS] = {};
    const int count = SeparatorSizes(c, sizes);
    c.messageCount = QUV_jtEntryCount(sizes, count);
    if (keepMessages_ && !c.separatorPotential.HasValues()) c.separatorPotential.Reshape(sizes, count, wide_);
    // The separator's entries follow its own member order, whatever order either clique keeps its
    // dimensions in.
    int64_t sepStride[QUV_JT_MAX_MEMBERS];
    int64_t stride = 1;
    for (int s = 0; s < count; ++s) {
        sepStride[s] = stride;
        stride *= sizes[s];
    }
    auto build = [&](const QUV_jtClique& large, QUV_jtIndexMap& map) {
        map.Clear();
        for (int d = 0; d < large.potMemberCount; ++d) {
            const int member = large.potMembers[d];
            int64_t step = 0;
            for (int s = 0; s < c.potSeparatorCount; ++s) {
                if (c.potSeparator[s] == member) {
                    step = sepStride[s];
                    break;
                }
            }
            map.AddDimension(view_.GetNumberOfOutcomes(member), step);
        }
        map.Finish();
    };
    build(c, c.toSeparator);
    build(*c.parent, c.parentToSeparator);
    c.hasMaps = true;
}

void QUV_joinTree::InitPotentials(bool keepMessages, int headroom) {
    keepMessages_ = keepMessages;
    headroom_ = headroom;
    PreOrder(order_);
    int64_t total = 0;
    int64_t largestMessage = 0;
    int sizes[QUV_JT_MAX_MEMBERS];
    auto add = [&total](int64_t n) {
        if (__builtin_add_overflow(total, n, &total)) throw std::bad_alloc();
    };
    for (QUV_jtClique* c : cliques_) {
        ShapeClique(*c);
        ShapeSeparator(*c);
        add(QUV_jtEntryCount(sizes, PotentialSizes(*c, sizes)));
        const int sep = SeparatorSizes(*c, sizes);
        if (sep == 0) continue;
        const int64_t n = QUV_jtEntryCount(sizes, sep);
        largestMessage = std::max(largestMessage, n);
        if (keepMessages) add(n);
    }
    add(largestMessage);
    // One arena of the kind the propagation computes in; returns the room left for one message.
    auto layOut = [&]<class T>(T*) {
        T* at = static_cast<T*>(Take(arena_, static_cast<size_t>(total) * sizeof(T)));
        for (QUV_jtClique* c : cliques_) {
            c->potential.Attach(at, sizes, PotentialSizes(*c, sizes));
            at += c->potential.GetCount();
            const int count = SeparatorSizes(*c, sizes);
            if (keepMessages && count > 0) {
                c->separatorPotential.Attach(at, sizes, count);
                at += c->separatorPotential.GetCount();
            } else {
                c->separatorPotential.Free();
            }
        }
        return at;
    };
    message_ = wide_ ? nullptr : layOut(static_cast<double*>(nullptr));
    wideMessage_ = wide_ ? layOut(static_cast<long double*>(nullptr)) : nullptr;
    for (QUV_jtClique* c : cliques_) ComputePotential(*c);
    for (QUV_jtClique* c : cliques_) BuildSeparatorMaps(*c);
}

// The map from a clique potential to the one-dimensional table of its potential dimension d.
void QUV_jtMapOneMember(const QUV_jtModelView& view, const QUV_jtClique& c, int d, QUV_jtIndexMap& map) {
    map.Clear();
    for (int k = 0; k < c.potMemberCount; ++k) {
        map.AddDimension(view.GetNumberOfOutcomes(c.potMembers[k]), k == d ? 1 : 0);
    }
    map.Finish();
}

int QUV_jtClique::EnterEvidence(const QUV_jtModelView& view, int node, int outcome) {
    int d = 0;
    while (d < potMemberCount && potMembers[d] != node) ++d;
    const int outcomes = view.GetNumberOfOutcomes(node);
    if (d == potMemberCount || outcome < 0 || outcome >= outcomes) return -2;
    if (!potential.HasValues()) {
        int sizes[QUV_JT_MAX_MEMBERS];
        for (int k = 0; k < potMemberCount; ++k) sizes[k] = view.GetNumberOfOutcomes(potMembers[k]);
        potential.Reshape(sizes, potMemberCount);
        potential.Fill(1.0);
    }
    // The indicator as a one-dimensional table, walked with the member's own coordinate.
    double indicator[64];
    std::vector<double> large;
    double* table = indicator;
    if (outcomes > 64) {
        large.assign(outcomes, 0.0);
        table = large.data();
    }
    for (int k = 0; k < outcomes; ++k) table[k] = k == outcome ? 1.0 : 0.0;
    QUV_jtIndexMap map;
    QUV_jtMapOneMember(view, *this, d, map);
    if (potential.IsWide()) {
        QUV_jtMultiplyMapped(potential.WideData(), potential.GetCount(), map, table);
    } else {
        QUV_jtMultiplyMapped(potential.Data(), potential.GetCount(), map, table);
    }
    initialised = true;
    return 0;
}

// ---- Messages ----

void QUV_joinTree::SendToParent(QUV_jtClique& c, bool scaled) {
    if (wide_) {
        SendToParentAs<long double>(c, scaled);
    } else {
        SendToParentAs<double>(c, scaled);
    }
}

template <class T>
void QUV_joinTree::SendToParentAs(QUV_jtClique& c, bool scaled) {
    if (!c.hasMaps) return;
    const int64_t n = c.messageCount;
    T* p = c.potential.Values<T>();
    const int64_t count = c.potential.GetCount();
    T* message = keepMessages_ ? c.separatorPotential.Values<T>() : Message<T>();
    std::fill(message, message + n, T(0));
    QUV_jtSumOutMapped(p, count, c.toSeparator, message);
    // The number the message is divided by (1 when it is not).
    T total = 1;
    bool wide = false;
    if (scaled) {
        T sum = 0;
        for (int64_t k = 0; k < n; ++k) sum += message[k];
        if (sum > T(0) && sum <= std::numeric_limits<T>::max()) {
            wide = QUV_jtWideDivisor(message, n, total);
            if (!wide && sum != T(1)) total = sum;
            if (total != T(1)) {
                messageScale_.MultiplyWide(total);
                QUV_divideBySum(message, n, total);
                // A kept message must stay the clique's marginal, so that the distribution pass's
                // ratio does not bring the factor back.
                if (keepMessages_) QUV_divideBySum(p, count, total);
            }
        }
    }
    QUV_jtPotential& parent = c.parent->potential;
    if (wide) {
        messageScale_.MultiplyByPowerOfTwo(-MultiplyWideIntoParent(c, message));
    } else {
        QUV_jtMultiplyMapped(parent.Values<T>(), parent.GetCount(), c.parentToSeparator, message);
    }
    if (keepMessages_) return;
    // The parent has taken the message over, so the clique gives it up and keeps its distribution
    // given the separator: it is multiplied by 1/(total·μ), computed in the message's place (0 where
    // μ is 0, as every entry there is). A subnormal μ has lost bits that the clique's own sums still
    // hold, and a reciprocal that overflows is no factor: both divide by the clique's sums instead.
    const T r = T(1) / total;
    bool exact = std::isnormal(r);
    for (int64_t k = 0; k < n && exact; ++k) {
        const T m = message[k];
        message[k] = m != T(0) ? r / m : T(0);
        exact = (m == T(0) || std::isnormal(m)) && std::isfinite(message[k]);
    }
    if (exact) {
        QUV_jtMultiplyMapped(p, count, c.toSeparator, message);
        return;
    }
    std::fill(message, message + n, T(0));
    QUV_jtSumOutMapped(p, count, c.toSeparator, message);
    QUV_jtWalk(c.toSeparator, count,
               [&](int64_t i, int64_t s) { p[i] = message[s] != T(0) ? p[i] / message[s] : T(0); });
}

template <class T>
bool QUV_jtWideDivisor(const T* message, int64_t n, T& divisor) {
    T largest = 0, smallest = std::numeric_limits<T>::max();
    for (int64_t k = 0; k < n; ++k) {
        const T m = message[k];
        largest = m > largest ? m : largest;
        smallest = m > T(0) && m < smallest ? m : smallest;
    }
    // Entries so far below the largest that, divided by the sum, they would fall among the subnormal
    // numbers keep their bits only with room of their own. (Compared by their exponents, which
    // computes nothing that could leave the range.)
    if (!(largest > T(0)) || !std::isfinite(largest) || std::ilogb(smallest) > std::ilogb(largest) - 900) return false;
    int exponent = 0;
    std::frexp(largest, &exponent);
    divisor = std::ldexp(T(1), exponent - QUV_JT_MESSAGE_HEADROOM);
    return true;
}

template <class T>
int QUV_joinTree::MultiplyWideIntoParent(QUV_jtClique& c, const T* message) {
    QUV_jtPotential& parent = c.parent->potential;
    T* q = parent.Values<T>();
    T largest = 0;
    QUV_jtWalk(c.parentToSeparator, parent.GetCount(), [&](int64_t i, int64_t s) {
        q[i] *= message[s];
        largest = q[i] > largest ? q[i] : largest;
    });
    if (!(largest > T(0)) || !std::isfinite(largest)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    const int shift = headroom_ - exponent;
    for (int64_t i = 0, m = parent.GetCount(); i < m; ++i) q[i] = std::ldexp(q[i], shift);
    return shift;
}

template bool QUV_jtWideDivisor<double>(const double*, int64_t, double&);
template bool QUV_jtWideDivisor<long double>(const long double*, int64_t, long double&);
template int QUV_joinTree::MultiplyWideIntoParent<double>(QUV_jtClique&, const double*);
template int QUV_joinTree::MultiplyWideIntoParent<long double>(QUV_jtClique&, const long double*);

void QUV_joinTree::ReceiveFromParent(QUV_jtClique& c) {
    if (wide_) {
        ReceiveFromParentAs<long double>(c);
    } else {
        ReceiveFromParentAs<double>(c);
    }
}

template <class T>
void QUV_joinTree::ReceiveFromParentAs(QUV_jtClique& c) {
    if (!c.hasMaps) return;
    const int64_t n = c.messageCount;
    T* fresh = Message<T>();
    std::fill(fresh, fresh + n, T(0));
    const QUV_jtPotential& parent = c.parent->potential;
    QUV_jtSumOutMapped(parent.Values<T>(), parent.GetCount(), c.parentToSeparator, fresh);
    if (keepMessages_) {
        // The separator keeps the last message, the clique takes the ratio (0 / 0 gives 0).
        T* kept = c.separatorPotential.Values<T>();
        for (int64_t k = 0; k < n; ++k) {
            const T old = kept[k];
            kept[k] = fresh[k];
            fresh[k] = old != T(0) ? fresh[k] / old : T(0);
        }
    }
    QUV_jtMultiplyMapped(c.potential.Values<T>(), c.potential.GetCount(), c.toSeparator, fresh);
}

void QUV_joinTree::PreOrder(std::vector<QUV_jtClique*>& out) const {
    out.clear();
    if (!root_) return;
    out.push_back(root_);
    for (size_t i = 0; i < out.size(); ++i) {
        for (QUV_jtClique* child : out[i]->children) out.push_back(child);
    }
}

void QUV_joinTree::Collect(bool scaled) {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        if ((*it)->parent) SendToParent(**it, scaled);
    }
}

void QUV_joinTree::Distribute() {
    for (QUV_jtClique* c : order_) {
        if (c->parent) ReceiveFromParent(*c);
    }
}

// ---- Results ----

bool QUV_joinTree::ComputeMarginals(std::vector<unsigned char>* mask) {
    return wide_ ? ComputeMarginalsAs<long double>(mask) : ComputeMarginalsAs<double>(mask);
}

template <class T>
bool QUV_joinTree::StoreBelief(int m, const T* marginal, int outcomes, unsigned char* entry) {
    T sum = 0;
    for (int j = 0; j < outcomes; ++j) sum += marginal[j];
    if (sum == T(0)) {
        view_.ReportZeroPotential(m);
        if (entry) *entry = 0;
        return true;
    }
    if (!std::isfinite(sum)) {
        // Not a distribution: the node keeps no belief that could be taken for one, and stays
        // wanted, so that a later attempt cannot count it as solved.
        view_.GetModel()->operator[](m)->node->GetValue()->SetValid(false);
        return false;
    }
    QUV_divideBySum(marginal, view_.GetBeliefValues(m), outcomes, sum);
    view_.MarkBeliefsValid(m);
    if (entry) *entry = 0;
    return true;
}

template bool QUV_joinTree::StoreBelief<double>(int, const double*, int, unsigned char*);
template bool QUV_joinTree::StoreBelief<long double>(int, const long double*, int, unsigned char*);

template <class T>
bool QUV_joinTree::ComputeMarginalsAs(std::vector<unsigned char>* mask) {
    std::vector<T> marginal;
    QUV_jtIndexMap map;
    bool ok = true;
    ForEachWantedMember(mask, [&](QUV_jtClique& c, int d, int m, unsigned char* entry) {
        const int outcomes = view_.GetNumberOfOutcomes(m);
        marginal.assign(outcomes, T(0));
        QUV_jtMapOneMember(view_, c, d, map);
        QUV_jtSumOutMapped(c.potential.Values<T>(), c.potential.GetCount(), map, marginal.data());
        if (!StoreBelief(m, marginal.data(), outcomes, entry)) ok = false;
    });
    return ok;
}

void QUV_joinTree::CapturePotentials() {
    if (wide_) {
        CapturePotentialsAs<long double>();
    } else {
        CapturePotentialsAs<double>();
    }
}

template <class T>
void QUV_joinTree::CapturePotentialsAs() {
    std::vector<int> list;
    for (QUV_jtClique* c : cliques_) {
        if (!c->potential.HasValues()) continue;
        list.clear();
        bool named = true;
        for (int i = c->memberCount - 1; i >= 0; --i) {
            list.push_back(c->members[i]);
            named = named && view_.GetHandle(c->members[i]) >= 0;
        }
        // A clique holding an auxiliary record has no network node to name it by.
        if (!named) continue;
        QUV_doubleMatrix* table = view_.CreateJointTable(list);
        if (!table) continue;
        table->FillWith(0.0);
        // Observed members keep their dimension in the captured table, fixed at the evidence.
        int64_t base = 0;
        QUV_jtIndexMap map;
        auto tableStride = [&](int member) {
            for (size_t p = 0; p < list.size(); ++p) {
                if (list[p] == member) return static_cast<int64_t>(table->GetStride(static_cast<int>(p)));
            }
            return int64_t{0};
        };
        for (int i = 0; i < c->memberCount; ++i) {
            const int e = view_.GetEvidence(c->members[i]);
            if (e >= 0) base += tableStride(c->members[i]) * e;
        }
        for (int d = 0; d < c->potMemberCount; ++d) {
            map.AddDimension(view_.GetNumberOfOutcomes(c->potMembers[d]), tableStride(c->potMembers[d]));
        }
        map.Finish();
        const T* p = c->potential.Values<T>();
        if constexpr (std::is_same_v<T, double>) {
            QUV_jtScatterMapped(p, c->potential.GetCount(), map, table->GetData() + base);
            const double sum = c->potential.Sum();
            if (sum != 1.0 && sum > 0.0 && sum <= DBL_MAX) QUV_divideBySum(table->GetData(), table->GetSize(), sum);
        } else {
            // Divided in long double first: the entries themselves may lie outside the range of doubles.
            const long double sum = c->potential.WideSum();
            const long double divisor = sum > 0.0L && std::isfinite(sum) ? sum : 1.0L;
            double* out = table->GetData() + base;
            QUV_jtWalk(map, c->potential.GetCount(),
                       [&](int64_t i, int64_t s) { out[s] = static_cast<double>(p[i] / divisor); });
        }
    }
}

void QUV_joinTree::ReleaseCliques() {
    for (auto it = cliques_.rbegin(); it != cliques_.rend(); ++it) (*it)->ReleaseStorage();
    message_ = nullptr;
    wideMessage_ = nullptr;
    if (arena_.pooled) Release(arena_);
    if (scratch_.pooled) Release(scratch_);
}

void QUV_joinTree::SetStoragePool(QUV_jtStoragePool* pool, const void* owner) {
    Release(arena_);
    Release(scratch_);
    storagePool_ = pool;
    storageOwner_ = owner;
}

void* QUV_joinTree::Take(Held& block, size_t bytes) {
    if (block.data && block.bytes >= bytes) return block.data;
    Release(block);
    const auto take = [&] {
        if (storagePool_) {
            block.data = storagePool_->Take(bytes, block.bytes, storageOwner_);
            block.pooled = true;
        } else {
            block.data = ::operator new(bytes, std::align_val_t{64});
            block.bytes = bytes;
            block.pooled = false;
        }
    };
    try {
        take();
    } catch (const std::bad_alloc&) {
        // One large block cannot be made of the pieces of heap that freed memory left: given back to the
        // system first, they may be room enough.
        QUV_handBackFreeMemory();
        take();
    }
    return block.data;
}

void QUV_joinTree::Release(Held& block) {
    if (!block.data) return;
    if (block.pooled) {
        storagePool_->Give(block.data);
    } else {
        ::operator delete(block.data, std::align_val_t{64});
    }
    block = Held();
}

double QUV_joinTree::CollectedMass() const {
    if (!wide_) {
        double mass = 1.0;
        for (const QUV_jtClique* c : cliques_) {
            if (!c->parent || !c->hasMaps) mass *= c->potential.Sum();
        }
        return mass;
    }
    long double mass = 1.0L;
    for (const QUV_jtClique* c : cliques_) {
        if (!c->parent || !c->hasMaps) mass *= c->potential.WideSum();
    }
    return static_cast<double>(mass);
}

bool QUV_joinTree::CollectedMassIsZero() const {
    for (const QUV_jtClique* c : cliques_) {
        const bool ownMass = !c->parent || !c->hasMaps;
        if (ownMass && c->potential.HasValues() && c->potential.WideSum() == 0.0L) return true;
    }
    return false;
}

bool QUV_joinTree::WidenIfLost(QUV_rangeWatch& watch) { return QUV_widenIfLost(watch, wide_); }

bool QUV_joinTree::ProbEvidence(QUV_scaledProduct& mass) {
    QUV_rangeWatch watch;
    wide_ = false;
    bool ok = false;
    // The tree gives up its cliques as it goes, so a pass in long double builds it anew.
    do {
        ok = ProbEvidenceOnce(mass);
    } while (ok && WidenIfLost(watch));
    return ok;
}

void QUV_joinTree::MultiplyByMass(const QUV_jtPotential& potential) {
    if (potential.IsWide()) {
        messageScale_.MultiplyWide(potential.WideSum());
    } else {
        messageScale_.Multiply(potential.Sum());
    }
}

bool QUV_joinTree::ProbEvidenceOnce(QUV_scaledProduct& mass) {
    bool ok = false;
    keepMessages_ = true;
    headroom_ = QUV_JT_HEADROOM;
    messageScale_ = QUV_scaledProduct();
    const bool wide = wide_;
    try {
        if (Build(-1)) {
            wide_ = wide;
            AssignFamilies();
            PreOrder(order_);
            for (QUV_jtClique* c : cliques_) ShapeClique(*c);
            // Children before parents; each clique's storage goes as soon as its message is sent,
            // so only the potentials along the path from the root are alive. Every message is
            // divided by its sum, which the mass keeps apart, so that no product of many small
            // probabilities underflows.
            for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
                QUV_jtClique& c = **it;
                if (!c.initialised) ComputePotential(c);
                if (!c.parent) continue;
                if (!c.parent->initialised) ComputePotential(*c.parent);
                ShapeSeparator(c);
                BuildSeparatorMaps(c);
                if (c.hasMaps) {
                    SendToParent(c, true);
                } else {
                    // A separator of observed members only is a scalar message: the subtree's mass
                    // is a factor of the evidence probability of its own.
                    MultiplyByMass(c.potential);
                }
                c.ReleaseStorage();
            }
            if (root_) {
                if (!root_->initialised) ComputePotential(*root_);
                MultiplyByMass(root_->potential);
                mass = messageScale_;
                // Every clique brought its headroom into the product once.
                mass.MultiplyByPowerOfTwo(-static_cast<int64_t>(QUV_JT_HEADROOM) * static_cast<int64_t>(cliques_.size()));
                ok = true;
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        QUV_noteJoinTreeMemory("a join tree", GetBuiltEntries(), view_.GetNodeCount());
    }
    ReleaseCliques();
    return ok;
}
