/*
 * Answers repeated id searches: short arrays are scanned, longer ones are hashed per array on the
 * first search and again when their size differs.
 */
#include "formats/outcome_lookup.h"

#include "core/string_array.h"
#include "core/work_count.h"

namespace {

// Below this many ids a search costs less than the hash.
constexpr int kHashedFrom = 16;

}  // namespace

int QUV_outcomeLookup::Find(const QUV_idArray* ids, const char* text) {
    if (ids == nullptr || text == nullptr) return -1;
    const int size = ids->GetSize();
    if (size < kHashedFrom) {
        const int found = ids->Find(text);
        return found >= 0 ? found : -1;
    }
    Index& index = indexes_[ids];
    if (index.size != size) {
        index.positions.clear();
        index.positions.reserve(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) {
            // try_emplace keeps the first of equal ids, so "a", "b", "a" gives 0 for "a"; the keys
            // are views of the characters, not copies.
            if (const char* id = ids->At(i)) index.positions.try_emplace(id, i);
        }
        QUV_countWork(QUV_WORK_NAME_COMPARE, size);
        index.size = size;
    }
    QUV_countWork(QUV_WORK_NAME_COMPARE);
    const auto found = index.positions.find(text);
    return found == index.positions.end() ? -1 : found->second;
}
