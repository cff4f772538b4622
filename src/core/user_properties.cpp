/*
 * Keeps property names and values in two parallel arrays, so every insertion or deletion must
 * touch both at the same index. Once the list is long enough, a hash set of the names joins them
 * and must change with them. The set only tells whether a name is present; its position still
 * comes from a pass over the names.
 */
#include "core/user_properties.h"

#include <cstring>

#include "core/work_count.h"

int QUV_userProperties::Scan(const char* name) const {
    if (!name) return -2;
    for (int i = 0; i < names_.GetSize(); ++i) {
        QUV_countWork(QUV_WORK_PROPERTY_STEP);
        const char* held = names_.At(i);
        if (held && std::strcmp(held, name) == 0) return i;
    }
    return -2;
}

QUV_userProperties& QUV_userProperties::operator=(const QUV_userProperties& other) {
    if (this == &other) return *this;
    names_ = other.names_;
    values_ = other.values_;
    // The set is owned through a unique_ptr, so the copy needs its own.
    held_ = other.held_ ? std::make_unique<NameSet>(*other.held_) : nullptr;
    return *this;
}

bool QUV_userProperties::Holds(const char* name) const {
    if (!held_) return Scan(name) >= 0;
    return name && held_->find(std::string_view(name)) != held_->end();
}

// Call this after the name is in names_: the addition that brings the count to 8 builds the set
// from the array, the new name included. Later deletions below 8 keep the set.
void QUV_userProperties::NoteAdded(const char* name) {
    if (held_) {
        held_->emplace(name ? name : "");
        return;
    }
    if (names_.GetSize() < kIndexFrom) return;
    held_ = std::make_unique<NameSet>();
    for (int i = 0; i < names_.GetSize(); ++i) {
        const char* held = names_.At(i);
        held_->emplace(held ? held : "");
    }
}

int QUV_userProperties::FindProperty(const char* name) const {
    // The probe is a step whether the index or the pass answers it.
    QUV_countWork(QUV_WORK_PROPERTY_STEP);
    if (held_ && !Holds(name)) return -2;
    return Scan(name);
}

int QUV_userProperties::ChangePropertyName(int index, const char* name) {
    if (!names_.IsValidIndex(index) || !names_.IsValidEntry(name, -1)) return -2;
    const char* old = names_.At(index);
    // Renaming a property to its own name must succeed here, since Holds would find that very name
    // and refuse it as a duplicate.
    if (old && name && std::strcmp(old, name) == 0) return 0;
    if (Holds(name)) return -2;
    if (held_) {
        // Erasing the result of find unchecked relies on every name in names_ being in the set.
        if (old) held_->erase(held_->find(std::string_view(old)));
        held_->emplace(name ? name : "");
    }
    return names_.QUV_stringArray::SetString(index, name);
}

int QUV_userProperties::GetIntProperty(const char* name, int fallback) const {
    int position = FindProperty(name);
    if (position < 0) return fallback;
    int value = 0;
    return QUV_textToInt(values_.At(position), value) == 0 ? value : fallback;
}

int QUV_userProperties::AddProperty(const char* name, const char* value) {
    int existing = FindProperty(name);
    if (existing >= 0) DeleteProperty(existing);
    int result = names_.Add(name);
    if (result != 0) return result;
    // The value is added only once the name is accepted, which keeps the arrays the same length.
    values_.Add(value);
    NoteAdded(name);
    return 0;
}

int QUV_userProperties::InsertProperty(int index, const char* name, const char* value) {
    int existing = FindProperty(name);
    if (existing >= 0 && existing == index) return values_.SetString(index, value);
    // Checked before the old property goes, so that a refused update keeps it.
    int count = names_.GetSize() - (existing >= 0 ? 1 : 0);
    // The target is the index as it will be after the old property is gone. With names A, B, C,
    // inserting A at 2 gives count 2 and target 1, and the list becomes B, A, C.
    int target = (existing >= 0 && existing < index) ? index - 1 : index;
    if (target < 0 || target > count || !QUV_isValidId(name)) return -2;
    if (existing >= 0) {
        DeleteProperty(existing);
        if (existing < index) --index;
    }
    int result = names_.Insert(index, name);
    if (result != 0) return result;
    values_.Insert(index, value);
    NoteAdded(name);
    return 0;
}

int QUV_userProperties::DeleteProperty(int index) {
    if (!names_.IsValidIndex(index)) return -2;
    // The set is updated first, while the name can still be read from the array.
    if (const char* name = names_.At(index); name && held_) {
        auto held = held_->find(std::string_view(name));
        if (held != held_->end()) held_->erase(held);
    }
    names_.Delete(index);
    values_.Delete(index);
    return 0;
}

void QUV_userProperties::Clear() {
    names_.Clear();
    values_.Clear();
    held_.reset();
}
