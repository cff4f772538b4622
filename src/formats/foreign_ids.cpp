#include "formats/foreign_ids.h"

#include <climits>
#include <cmath>
#include <unordered_set>

#include "core/string_array.h"

void QUV_makeOutcomeIds(const std::vector<std::string>& names, QUV_idArray& out) {
    QUV_idArray written;
    for (const std::string& name : names) written.QUV_stringArray::Add(name.c_str());
    QUV_idArray repaired;
    written.MakeUnique(repaired);
    QUV_idArray result;
    std::unordered_set<std::string> taken;
    for (int i = 0; i < repaired.GetSize(); ++i) taken.insert(repaired.At(i));
    std::unordered_set<std::string> used;
    for (int i = 0; i < repaired.GetSize(); ++i) {
        std::string id = repaired.At(i);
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
    out = std::move(result);
}

int QUV_truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
