/*
 * Gives one id per text, checking candidates against ids already issued, so generated suffixes
 * cannot collide either.
 */
#include "formats/distinct_ids.h"

#include <unordered_set>

#include "core/string_array.h"

std::vector<std::string> QUV_distinctIds(const QUV_stringArray& texts) {
    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    for (int i = 0; i < texts.GetSize(); ++i) {
        // A null text counts as empty, keeping positions aligned.
        const std::string base = texts.At(i) ? texts.At(i) : "";
        std::string id = base;
        // Texts a, a, a_1 give a, a_1, a_1_1.
        for (int suffix = 1; taken.count(id) > 0; ++suffix) id = base + "_" + std::to_string(suffix);
        taken.insert(id);
        out.push_back(id);
    }
    return out;
}
