#include "core/user_properties.h"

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
    values_.Add(value);
    return 0;
}

int QUV_userProperties::InsertProperty(int index, const char* name, const char* value) {
    int existing = FindProperty(name);
    if (existing >= 0 && existing == index) return values_.SetString(index, value);
    // Checked before the old property goes, so that a refused update keeps it.
    int count = names_.GetSize() - (existing >= 0 ? 1 : 0);
    int target = (existing >= 0 && existing < index) ? index - 1 : index;
    if (target < 0 || target > count || !QUV_isValidId(name)) return -2;
    if (existing >= 0) {
        DeleteProperty(existing);
        if (existing < index) --index;
    }
    int result = names_.Insert(index, name);
    if (result != 0) return result;
    values_.Insert(index, value);
    return 0;
}

int QUV_userProperties::DeleteProperty(int index) {
    if (!names_.IsValidIndex(index)) return -2;
    names_.Delete(index);
    values_.Delete(index);
    return 0;
}

void QUV_userProperties::Clear() {
    names_.Clear();
    values_.Clear();
}
