/*
 * Turns a noisy-MAX node Y into a group of table nodes and back. Decomposing copies what it needs
 * of Y into a Source, lets a Builder make the helper nodes, and last rewrites Y itself as a MIN
 * table; unless Commit is reached, the Builder's destructor deletes the helpers. Recomposing finds
 * the helpers through the user properties left on them, restores Y's type and parents, copies the
 * learned cells into Y's parameters and only then deletes the helpers. Both directions must
 * therefore agree on the property names and values.
 */
#include "learning/noisy_max_decomposition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/user_properties.h"
#include "definitions/node_def.h"
#include "definitions/noisy_max.h"

namespace {

// Holds either the number of the one column to keep or ALL for a whole table. FillParameters reads
// the number back from each inhibitor.
const char* const kNoLearn = "QUV_NOLEARN";
const char* const kFakeLeak = "QUV_FAKE_LEAK";
// Roles within a ladder group: LEAKCHILD, INHIBITOR, LADDER and, for Y itself, ORIGMAX. The
// inhibitor form sets none of them and relies on the two marks beside this one.
const char* const kDecompType = "QUV_DECOMPTYPE";
const char* const kOriginal = "QUV_ORIGINAL_NOISYMAX";

// Answers null when the node lacks the property, so callers also use it as a plain test of
// presence.
const char* Property(const QUV_node& node, const char* name) {
    const QUV_userProperties& props = node.GetHeader().GetUserProperties();
    const int p = props.FindProperty(name);
    return p >= 0 ? props.GetValue(p) : nullptr;
}

bool PropertyIs(const QUV_node& node, const char* name, const char* value) {
    const char* v = Property(node, name);
    return v && std::strcmp(v, value) == 0;
}

void SetProperty(QUV_node& node, const char* name, const char* value) {
    node.GetHeader().GetUserProperties().AddProperty(name, value);
}

void RemoveProperty(QUV_node& node, const char* name) {
    QUV_userProperties& props = node.GetHeader().GetUserProperties();
    const int p = props.FindProperty(name);
    if (p >= 0) props.DeleteProperty(p);
}

bool IsLadderForm(const QUV_node& node) { return PropertyIs(node, "QUV_MAXDECOMP", "LADDER"); }

// The base id, or the first "<base>_<k>" no node or submodel uses: a taken name must not stop the
// group half-way.
std::string FreeId(const QUV_network& net, const std::string& base) {
    if (!net.IdInUse(base.c_str(), -1)) return base;
    for (long long k = 1;; ++k) {
        std::string id = base + "_" + std::to_string(k);
        if (!net.IdInUse(id.c_str(), -1)) return id;
    }
}

// What decomposing needs of Y, copied before Y changes.
struct Source {
    int handle = -1;
    std::string id;
    QUV_idArray outcomes;
    int n = 0;
    // Entry i of parents, strengths and starts concerns the same parent.
    QUV_intArray parents;
    // strengths[i][m] is the outcome of parent i that row m of its block describes; the last entry
    // is the distinguished outcome.
    std::vector<QUV_intArray> strengths;
    QUV_intArray starts;
    // Rows of n cells: a block for each parent, beginning at its start row, and the leak as the
    // last row.
    QUV_doubleMatrix parameters;
};

bool ReadSource(QUV_network& net, int handle, Source& s) {
    QUV_node* y = net.GetNode(handle);
    // The type test must precede the cast below, which does no check of its own.
    if (!y || y->GetDefinition()->GetType() != QUV_TYPE_NOISY_MAX) return false;
    const auto& def = static_cast<const QUV_noisyMAX&>(*y->GetDefinition());
    s.handle = handle;
    s.id = y->GetId();
    s.outcomes = *def.GetOutcomeIds();
    s.n = def.GetNumberOfOutcomes();
    s.parents = y->GetParents();
    s.strengths = def.GetParentOutcomeStrengths();
    s.parameters = *def.GetParameters();
    // AddInhibitor indexes strengths by parent without a test, so the two lengths must agree.
    if (static_cast<int>(s.strengths.size()) != s.parents.GetSize()) return false;
    for (int i = 0; i < s.parents.GetSize(); ++i) s.starts.Add(def.GetParentStartRow(i));
    return true;
}

// The helpers made so far, deleted again when a later step fails so that no half group remains.
class Builder {
public:
    Builder(QUV_network& net, const Source& s) : net_(net), s_(s) {}
    // Deletes in reverse order of creation, so a leak child or ladder node goes before the helpers
    // that are its parents.
    ~Builder() {
        if (done_) return;
        for (int i = created_.GetSize() - 1; i >= 0; --i) net_.DeleteNode(created_[i]);
    }
    void Commit() { done_ = true; }

    // A chance node with a probability table, Y's screen attributes and, unless `binary`, Y's outcomes.
    int Add(const std::string& base, bool binary) {
        const std::string id = FreeId(net_, base);
        const int h = net_.AddNode(QUV_TYPE_CPT, id.c_str());
        if (h < 0) return h;
        // Recorded before the next step that can fail, so that a node whose outcomes are refused
        // is deleted too.
        created_.Add(h);
        QUV_node& node = *net_.GetNode(h);
        node.GetHeader().GetScreenInfo() = net_.GetNode(s_.handle)->GetHeader().GetScreenInfo();
        // A binary node keeps the outcomes AddNode gave it; AddLeak then fills its two cells.
        if (!binary) {
            const int status = node.GetDefinition()->SetNumberOfOutcomes(s_.outcomes);
            if (status != 0) return status;
        }
        // Handle and error code share one return value: callers take a negative number as failure.
        return h;
    }

    // The inhibitor of parent i: column L_i[m] holds parameter row start(i) + m.
    int AddInhibitor(int i) {
        const int x = s_.parents[i];
        const int h = Add("INHIBITOR_" + s_.id + "_" + net_.GetNode(x)->GetId(), false);
        if (h < 0) return h;
        // The arc must come before the table is read, because it gives the table its dimension for
        // the parent's outcomes.
        if (const int status = net_.AddArc(x, h); status != 0) return status;
        QUV_nodeDef& def = *net_.GetNode(h)->GetDefinition();
        QUV_doubleMatrix table = *def.GetTable();
        const QUV_intArray& order = s_.strengths[static_cast<size_t>(i)];
        const int n = s_.n;
        // Rows are moved from strength order to the parent's outcome order. With n = 3, start 4
        // and order (2, 0, 1), parameter row 4 fills cells 6 to 8, row 5 cells 0 to 2 and row 6
        // cells 3 to 5.
        for (int m = 0; m < order.GetSize(); ++m) {
            const double* row = s_.parameters.GetData() + static_cast<size_t>(s_.starts[i] + m) * n;
            for (int k = 0; k < n; ++k) table.At(order[m] * n + k) = row[k];
        }
        if (const int status = def.SetDefinition(table); status != 0) return status;
        // The last entry of the order is the distinguished outcome, so order (2, 0, 1) stores "1".
        // Recomposing needs this number to lay the rows out again.
        SetProperty(*net_.GetNode(h), kNoLearn, std::to_string(order[order.GetSize() - 1]).c_str());
        return h;
    }

    // The leak pair; answers the leak child.
    int AddLeak(const char* decompType) {
        const int parent = Add("LEAK_PARENT_" + s_.id, true);
        if (parent < 0) return parent;
        QUV_node& p = *net_.GetNode(parent);
        QUV_doubleMatrix root = *p.GetDefinition()->GetTable();
        // With all the mass on outcome 0, the child follows its column 0, the leak row, in every
        // case.
        root.At(0) = 1.0;
        root.At(1) = 0.0;
        if (const int status = p.GetDefinition()->SetDefinition(root); status != 0) return status;
        SetProperty(p, kNoLearn, "ALL");
        SetProperty(p, kFakeLeak, "TRUE");

        const int child = Add("LEAK_CHILD_" + s_.id, false);
        if (child < 0) return child;
        if (const int status = net_.AddArc(parent, child); status != 0) return status;
        QUV_node& c = *net_.GetNode(child);
        QUV_doubleMatrix table = *c.GetDefinition()->GetTable();
        const int n = s_.n;
        // The leak row lies behind all the parent blocks: with 7 rows and n = 3 it begins at cell
        // 18.
        const double* leak = s_.parameters.GetData() + static_cast<size_t>(s_.parameters.GetDimensionSize(0) - 1) * n;
        for (int k = 0; k < n; ++k) {
            table.At(k) = leak[k];
            table.At(n + k) = k == n - 1 ? 1.0 : 0.0;
        }
        if (const int status = c.GetDefinition()->SetDefinition(table); status != 0) return status;
        // Only column 1 is kept, which leaves column 0 free, so EM learns the leak.
        SetProperty(c, kNoLearn, "1");
        SetProperty(c, kFakeLeak, "TRUE");
        // The inhibitor form passes null here; its leak child is recognized by the fake-leak mark
        // alone.
        if (decompType) SetProperty(c, kDecompType, decompType);
        return child;
    }

    int AddLadder(int i, int previous, int inhibitor) {
        // The new node takes the MIN of the chain so far and one inhibitor, so after step i it
        // carries the MIN of the leak and inhibitors 0 to i. Chaining pairs gives the same outcome
        // as one MIN over all of them.
        const int h = Add("LADDER_" + s_.id + "_" + net_.GetNode(s_.parents[i])->GetId(), false);
        if (h < 0) return h;
        if (const int status = net_.AddArc(previous, h); status != 0) return status;
        if (const int status = net_.AddArc(inhibitor, h); status != 0) return status;
        // Both arcs must exist by now, since the MIN table is filled from the dimensions the table
        // has at this moment.
        if (const int status = SetMinTable(*net_.GetNode(h)); status != 0) return status;
        SetProperty(*net_.GetNode(h), kNoLearn, "ALL");
        SetProperty(*net_.GetNode(h), kDecompType, "LADDER");
        return h;
    }

    // Y becomes the deterministic MIN of the new parents; the old parents' arcs go.
    int RewriteY(const QUV_intArray& newParents) {
        QUV_node& y = *net_.GetNode(s_.handle);
        // Walks the copy in the Source, because deleting arcs changes the node's own parent list.
        for (int p : s_.parents) {
            if (const int status = net_.DeleteArc(p, s_.handle); status != 0) return status;
        }
        if (const int status = y.ChangeType(QUV_TYPE_CPT); status != 0) return status;
        // The order of these arcs becomes Y's parent order, from which the inhibitor form later
        // recovers the order of the old parents.
        for (int p : newParents) {
            if (const int status = net_.AddArc(p, s_.handle); status != 0) return status;
        }
        if (const int status = SetMinTable(y); status != 0) return status;
        // Y's table is a fixed rule without parameters of its own, so learning must leave all of
        // it alone.
        SetProperty(y, kNoLearn, "ALL");
        return 0;
    }

    // 1 where the node's outcome is the smallest of its parents' outcomes (all have Y's outcomes).
    static int SetMinTable(QUV_node& node) {
        QUV_nodeDef& def = *node.GetDefinition();
        QUV_doubleMatrix table = *def.GetTable();
        const int dims = table.GetNumberOfDimensions();
        const int n = table.GetDimensionSize(dims - 1);
        const int rows = table.GetSize() / n;
        for (int r = 0; r < rows; ++r) {
            // n - 1 is the largest outcome and so a neutral start for the minimum.
            int smallest = n - 1;
            // Splits the row number into the parents' outcomes, the last parent changing fastest.
            // For two parents with 3 outcomes each, r = 5 gives 5 % 3 = 2 and then 1 % 3 = 1; the
            // smallest is 1 and the row becomes (0, 1, 0).
            for (int d = dims - 2, rest = r; d >= 0; --d) {
                const int size = table.GetDimensionSize(d);
                smallest = std::min(smallest, rest % size);
                rest /= size;
            }
            for (int k = 0; k < n; ++k) table.At(r * n + k) = k == smallest ? 1.0 : 0.0;
        }
        return def.SetDefinition(table);
    }

private:
    QUV_network& net_;
    const Source& s_;
    QUV_intArray created_;
    bool done_ = false;
};

// Lays the learned cells of the group out as Y's parameters. Y is noisy-MAX again, with the old
// parents in their old order; inhibitors[i] belongs to parent i.
void FillParameters(QUV_network& net, QUV_node& y, const QUV_intArray& inhibitors, int leakChild,
                    const std::vector<QUV_intArray>* strengths) {
    auto* def = dynamic_cast<QUV_noisyMAX*>(y.GetDefinition());
    if (!def) return;
    // Works on a copy that is set back at the end; rows not written below keep the values they
    // have now.
    QUV_doubleMatrix parameters = *def->GetParameters();
    const int n = def->GetNumberOfOutcomes();
    for (int i = 0; i < inhibitors.GetSize() && i < y.GetParents().GetSize(); ++i) {
        const QUV_node* j = net.GetNode(inhibitors[i]);
        const QUV_doubleMatrix* table = j ? j->GetDefinition()->GetTable() : nullptr;
        const int count = def->GetParentOutcomeCount(i);
        // A table without exactly one column per parent outcome cannot be mapped to the block, so
        // that parent is passed over.
        if (!table || table->GetSize() != count * n) continue;
        const char* kept = Property(*j, kNoLearn);
        int v = kept ? std::atoi(kept) : count - 1;
        // A number outside the parent's outcomes falls back to the last one, as a missing mark
        // does.
        if (v < 0 || v >= count) v = count - 1;
        // The column kept as the distinguished one decides which order fits: the caller's when its
        // last entry is that column, else the identity with that column exchanged into last place.
        QUV_intArray order;
        const bool given = strengths && i < static_cast<int>(strengths->size());
        if (given && (*strengths)[static_cast<size_t>(i)].GetSize() == count &&
            (*strengths)[static_cast<size_t>(i)].IsPermutation() && (*strengths)[static_cast<size_t>(i)][count - 1] == v) {
            order = (*strengths)[static_cast<size_t>(i)];
        } else {
            order.Assign(count);
            // With count = 4 and v = 1 the order becomes (0, 3, 2, 1). When v is already the last
            // outcome, both assignments write the same value and the identity stays.
            order[v] = count - 1;
            order[count - 1] = v;
        }
        // Row start + m has a meaning only under this order, so the order stored and the rows
        // written below must come from the same array.
        def->AssignParentOutcomeStrengths(i, order);
        const int start = def->GetParentStartRow(i);
        for (int m = 0; m < count; ++m) {
            double* row = parameters.GetData() + static_cast<size_t>(start + m) * n;
            for (int k = 0; k < n; ++k) {
                // The inverse of AddInhibitor: column order[m] goes back to row start + m. The
                // distinguished row, the last of the block, is not read from the table but written
                // as exactly (0, ..., 0, 1).
                row[k] = m == count - 1 ? (k == n - 1 ? 1.0 : 0.0) : table->ValueAt(order[m] * n + k);
            }
        }
    }
    if (const QUV_node* leak = net.GetNode(leakChild)) {
        const QUV_doubleMatrix* table = leak->GetDefinition()->GetTable();
        if (table && table->GetSize() >= n) {
            double* row = parameters.GetData() + static_cast<size_t>(parameters.GetDimensionSize(0) - 1) * n;
            // The first n cells are the child's column 0, the learned leak; its column 1 is
            // constant and has no place in the parameters.
            for (int k = 0; k < n; ++k) row[k] = table->ValueAt(k);
        }
    }
    def->SetParameters(parameters);
}

// Y back to noisy-MAX with the inhibitors' own parents as its parents, in order.
void RestoreY(QUV_network& net, QUV_node& y, const QUV_intArray& inhibitors) {
    const int handle = y.GetHandle();
    // A copy, because the node's own list shrinks with each arc deleted.
    const QUV_intArray old = y.GetParents();
    for (int p : old) net.DeleteArc(p, handle);
    y.ChangeType(QUV_TYPE_NOISY_MAX);
    // An inhibitor's first parent is the old parent it stood for. Adding the arcs in this order
    // makes inhibitors[i] belong to parent i, as FillParameters expects, and it works only while
    // the inhibitors still exist with their arcs.
    for (int j : inhibitors) {
        const QUV_node* inhibitor = net.GetNode(j);
        if (inhibitor && inhibitor->GetParents().GetSize() > 0) net.AddArc(inhibitor->GetParents()[0], handle);
    }
}

// Answers -1 for a missing node as well as for one without parents.
int FirstParent(const QUV_network& net, int handle) {
    const QUV_node* node = net.GetNode(handle);
    return node && node->GetParents().GetSize() > 0 ? node->GetParents()[0] : -1;
}

}  // namespace

bool QUV_decomposeNoisyMax(QUV_network& net, int handle) {
    const QUV_node* node = net.GetNode(handle);
    if (!node) return false;
    // The same property picks the form again when recomposing, so it must not change while the
    // group stands.
    return IsLadderForm(*node) ? QUV_decomposeNoisyMaxLadder(net, handle)
                               : QUV_decomposeNoisyMaxInhibitors(net, handle);
}

bool QUV_decomposeNoisyMaxInhibitors(QUV_network& net, int handle) {
    Source s;
    if (!ReadSource(net, handle, s)) return false;
    Builder build(net, s);
    QUV_intArray parents;
    for (int i = 0; i < s.parents.GetSize(); ++i) {
        const int j = build.AddInhibitor(i);
        // Returning early is enough to clean up: the builder goes out of scope uncommitted and
        // deletes the helpers made so far.
        if (j < 0) return false;
        parents.Add(j);
    }
    const int leak = build.AddLeak(nullptr);
    if (leak < 0) return false;
    parents.Add(leak);
    if (build.RewriteY(parents) != 0) return false;
    // Recomposing by this form refuses a node without this mark, so it is set once Y has really
    // been rewritten.
    SetProperty(*net.GetNode(handle), kOriginal, "TRUE");
    build.Commit();
    return true;
}

bool QUV_decomposeNoisyMaxLadder(QUV_network& net, int handle) {
    Source s;
    if (!ReadSource(net, handle, s)) return false;
    Builder build(net, s);
    int previous = build.AddLeak("LEAKCHILD");
    if (previous < 0) return false;
    const int k = s.parents.GetSize();
    int last = -1;
    for (int i = 0; i < k; ++i) {
        const int j = build.AddInhibitor(i);
        if (j < 0) return false;
        SetProperty(*net.GetNode(j), kDecompType, "INHIBITOR");
        // The last inhibitor goes straight to Y. With three parents, ladder 0 joins the leak child
        // and inhibitor 0, ladder 1 joins ladder 0 and inhibitor 1, and Y takes ladder 1 and
        // inhibitor 2. With one parent no ladder is made; with none, Y has the leak child alone.
        if (i < k - 1) {
            previous = build.AddLadder(i, previous, j);
            if (previous < 0) return false;
        } else {
            last = j;
        }
    }
    QUV_intArray parents;
    parents.Add(previous);
    if (last >= 0) parents.Add(last);
    if (build.RewriteY(parents) != 0) return false;
    SetProperty(*net.GetNode(handle), kDecompType, "ORIGMAX");
    build.Commit();
    return true;
}

bool QUV_recomposeNoisyMax(QUV_network& net, int handle, const std::vector<QUV_intArray>* strengths) {
    const QUV_node* node = net.GetNode(handle);
    if (!node) return false;
    return IsLadderForm(*node) ? QUV_recomposeNoisyMaxLadder(net, handle, strengths)
                               : QUV_recomposeNoisyMaxInhibitors(net, handle, strengths);
}

bool QUV_recomposeNoisyMaxLadder(QUV_network& net, int handle, const std::vector<QUV_intArray>* strengths) {
    QUV_node* y = net.GetNode(handle);
    if (!y) return false;
    const char* role = Property(*y, kDecompType);
    // Any other role marks a helper inside a group, not the node that heads it.
    if (role && std::strcmp(role, "ORIGMAX") != 0) return false;

    // Walk up the chain from Y; parents met later sit earlier in the chain.
    QUV_intArray inhibitors;
    QUV_intArray ladders;
    int leakChild = -1;
    // With three parents the walk meets inhibitor 2 and ladder 1, then inhibitor 1 and ladder 0,
    // then inhibitor 0 and the leak child. Inserting at the front turns this into the order 0, 1,
    // 2 of the old parents.
    for (int current = handle; current >= 0 && leakChild < 0;) {
        int next = -1;
        for (int p : net.GetNode(current)->GetParents()) {
            const QUV_node& parent = *net.GetNode(p);
            if (PropertyIs(parent, kDecompType, "INHIBITOR")) {
                inhibitors.Insert(0, p);
            } else if (PropertyIs(parent, kDecompType, "LADDER")) {
                ladders.Insert(0, p);
                next = p;
            } else if (PropertyIs(parent, kDecompType, "LEAKCHILD")) {
                leakChild = p;
            } else {
                // An unmarked parent means this is no ladder group. The walk only reads, so the
                // network is still as it was.
                return false;
            }
        }
        current = next;
    }
    if (leakChild < 0) return false;

    RestoreY(net, *y, inhibitors);
    FillParameters(net, *y, inhibitors, leakChild, strengths);
    // Must be read before the leak child is deleted, as only its arc leads to the leak parent.
    const int leakParent = FirstParent(net, leakChild);
    for (int j : inhibitors) net.DeleteNode(j);
    for (int l : ladders) net.DeleteNode(l);
    net.DeleteNode(leakChild);
    if (leakParent >= 0) net.DeleteNode(leakParent);
    // The marks go so that Y is no longer taken for part of a group. QUV_MAXDECOMP stays, so a
    // later decomposition uses the ladder again.
    RemoveProperty(*y, kNoLearn);
    RemoveProperty(*y, kDecompType);
    return true;
}

bool QUV_recomposeNoisyMaxInhibitors(QUV_network& net, int handle, const std::vector<QUV_intArray>* strengths) {
    QUV_node* y = net.GetNode(handle);
    // Only a node this form rewrote: any other's parents would be deleted as helpers.
    if (!y || !Property(*y, kOriginal)) return false;
    // Kept as a copy for the deletions at the end, since RestoreY cuts these arcs.
    const QUV_intArray old = y->GetParents();
    QUV_intArray inhibitors;
    int leakChild = -1;
    for (int p : old) {
        // Only the leak child among Y's parents bears this mark; the others count as inhibitors,
        // in arc order.
        if (Property(*net.GetNode(p), kFakeLeak)) {
            leakChild = p;
        } else {
            inhibitors.Add(p);
        }
    }
    RestoreY(net, *y, inhibitors);
    FillParameters(net, *y, inhibitors, leakChild, strengths);
    // The leak parent is a parent of the leak child and not of Y, so the loop over the old parents
    // would miss it.
    const int leakParent = FirstParent(net, leakChild);
    if (leakParent >= 0) net.DeleteNode(leakParent);
    for (int p : old) net.DeleteNode(p);
    RemoveProperty(*y, kNoLearn);
    RemoveProperty(*y, kOriginal);
    return true;
}
