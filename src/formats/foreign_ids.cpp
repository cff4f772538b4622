#include "formats/foreign_ids.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/screen_info.h"
#include "core/string_array.h"
#include "core/work_count.h"

void QUV_makeIdsDistinct(QUV_idArray& ids) {
    std::unordered_set<std::string> taken;
    for (int i = 0; i < ids.GetSize(); ++i) taken.insert(ids.At(i) ? ids.At(i) : "");
    if (static_cast<int>(taken.size()) == ids.GetSize()) return;
    QUV_idArray result;
    std::unordered_set<std::string> used;
    // The suffix to try next for each base. Ids are only ever added to taken and used, so every suffix
    // below it is still held and the first free one is found where the last search stopped: a name
    // repeated k times costs k probes, not k squared. A candidate "<base>_<n>" splits at its last
    // underscore into one base and one number only, so each id held fails at most one probe.
    std::unordered_map<std::string, long long> next;
    for (int i = 0; i < ids.GetSize(); ++i) {
        std::string id = ids.At(i) ? ids.At(i) : "";
        if (!used.insert(id).second) {
            const std::string base = id;
            long long& n = next.try_emplace(base, 2).first->second;
            for (;; ++n) {
                QUV_countWork(QUV_WORK_ID_PROBE);
                id = base + "_" + std::to_string(n);
                if (!taken.count(id) && !used.count(id)) break;
            }
            ++n;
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

bool QUV_textToBoxCentre(const char* text, long long& out) {
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end != '\0' || !QUV_isBoxCentre(value)) return false;
    out = value;
    return true;
}

bool QUV_truncateToBoxCentre(double value, long long& out) {
    constexpr double kBelow = static_cast<double>(QUV_LOWEST_BOX_CENTRE) - 1.0;
    constexpr double kAbove = static_cast<double>(QUV_HIGHEST_BOX_CENTRE) + 1.0;
    if (!(value > kBelow && value < kAbove)) return false;
    out = static_cast<long long>(value);
    return true;
}
