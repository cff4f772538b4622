#include "formats/foreign_ids.h"

#include <climits>
#include <cmath>
#include <unordered_set>

#include "core/string_array.h"

void QUV_makeIdsDistinct(QUV_idArray& ids) {
    std::unordered_set<std::string> taken;
    for (int i = 0; i < ids.GetSize(); ++i) taken.insert(ids.At(i) ? ids.At(i) : "");
    if (static_cast<int>(taken.size()) == ids.GetSize()) return;
    QUV_idArray result;
    std::unordered_set<std::string> used;
    for (int i = 0; i < ids.GetSize(); ++i) {
        std::string id = ids.At(i) ? ids.At(i) : "";
        if (!used.insert(id).second) {
            const std::string base = id;
            for (int n = 2;; ++n) {
                id = base + "_" + std::to_string(n);
                if (!taken.count(id) && !used.count(id)) break;
            }
            used.insert(id);
        }
        result.Add(id.c_str());
    }
    ids = std::move(result);
}

void QUV_makeOutcomeIds(const std::vector<std::string>& names, QUV_idArray& out) {
    QUV_idArray written;
    for (const std::string& name : names) written.QUV_stringArray::Add(name.c_str());
    written.MakeUnique(out);
    QUV_makeIdsDistinct(out);
}

bool QUV_truncateToInt(double value, int& out) {
    // NaN fails both comparisons.
    constexpr double kBelow = static_cast<double>(INT_MIN) - 1.0;
    constexpr double kAbove = static_cast<double>(INT_MAX) + 1.0;
    if (!(value > kBelow && value < kAbove)) return false;
    out = static_cast<int>(value);
    return true;
}
