#include "definitions/qual_def.h"

#include "core/double_matrix.h"
#include "core/string_array.h"

namespace {

// The outcome list shared by every logic node: "True" is outcome 0, "False" outcome 1.
const QUV_idArray& TrueFalseIds() {
    static const QUV_idArray ids = [] {
        QUV_idArray list;
        list.Add("True");
        list.Add("False");
        return list;
    }();
    return ids;
}

}  // namespace

QUV_qualDef::QUV_qualDef(QUV_network* network, int handle) : QUV_lazyDef(network, handle, &TrueFalseIds()) {}

QUV_qualDef::QUV_qualDef(const QUV_conversionData& data) : QUV_lazyDef(data) {
    // A logic node's outcomes are "True" and "False" whatever they were called before: the files
    // write no outcome list for these kinds, and a case that names an outcome must name one the reader
    // knows. Numeric values are not written either; of another outcome count, the diagnostic records
    // that described the old outcomes go as well.
    if (ids_.GetSize() != 2) ResizeDiagRecords(2);
    ids_ = TrueFalseIds();
    numericValues_.reset();
}

int QUV_qualDef::LocateParent(int parent) {
    const int position = FindParentPosition(parent);
    if (position < 0) return -2;
    InvalidateTable();
    return position;
}

int QUV_qualDef::CalculateTable() {
    const int n = GetParents().GetSize();
    // Logic parents are logic nodes, two states each.
    bool reshape = table_.GetNumberOfDimensions() != n + 1;
    for (int i = 0; !reshape && i <= n; ++i) reshape = table_.GetDimensionSize(i) != 2;
    if (reshape) {
        QUV_intArray sizes;
        for (int i = 0; i <= n; ++i) sizes.Add(2);
        const int result = table_.SetDimensions(sizes.GetItems(), sizes.GetSize());
        if (result != 0) return result;
    }
    // One coordinate per parent (0 = "True"), then the node's own, always 0: the configurations are
    // walked in storage order, the last parent fastest.
    QUV_intArray coordinates;
    for (int i = 0; i <= n; ++i) coordinates.Add(0);
    double* values = table_.GetData();
    const int count = table_.GetSize();
    for (int index = 0; index < count; index += 2) {
        const double p = GetTrueProbability(coordinates);
        values[index] = p;
        values[index + 1] = 1.0 - p;
        for (int i = n - 1; i >= 0; --i) {
            if (++coordinates[i] < 2) break;
            coordinates[i] = 0;
        }
    }
    return 0;
}
