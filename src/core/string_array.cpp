/*
 * Tests and repairs identifiers byte by byte, and keeps arrays of owned C strings, one kind of
 * which admits only identifiers. QUV_idArray checks a text with IsValidEntry and then calls the
 * base class method by its qualified name to store it. Filling, generating and fixing entries call
 * the base methods directly and so pass by the check at that point. Refusals come back as -2
 * before the entries are touched, which MakeUnique uses to find the texts that need repair.
 */
#include "core/string_array.h"

#include <cstring>

#include "core/work_count.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHighByte(unsigned char c) { return c >= 0x80; }
bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The repair shared by both forms of QUV_makeValidId: first byte to 'x' when it is an ASCII
// non-letter, later ASCII bytes outside letters, digits and underscore to '_'.
void RepairBytes(char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!QUV_isIdChar(c, i == 0)) text[i] = i == 0 ? 'x' : '_';
    }
}

}  // namespace

bool QUV_isIdChar(unsigned char byte, bool first) {
    if (IsHighByte(byte) || IsAsciiLetter(byte)) return true;
    if (first) return false;
    return IsAsciiDigit(byte) || byte == '_';
}

bool QUV_isValidId(const char* text) {
    if (IsEmpty(text)) return false;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (!QUV_isIdChar(static_cast<unsigned char>(text[i]), i == 0)) return false;
    }
    return true;
}

bool QUV_makeValidId(std::string& text) {
    if (text.empty()) return false;
    if (QUV_isValidId(text.c_str())) return true;
    bool allDigits = true;
    for (unsigned char c : text) allDigits = allDigits && IsAsciiDigit(c);
    // Handled apart so that no digit is lost: "12" becomes "x12", where RepairBytes would
    // overwrite the first digit and give "x2".
    if (allDigits) {
        text.insert(text.begin(), 'x');
        return true;
    }
    RepairBytes(text.data(), text.size());
    return true;
}

bool QUV_makeValidId(char* text) {
    if (IsEmpty(text)) return false;
    RepairBytes(text, std::strlen(text));
    return true;
}

void QUV_makeValidIdWithPrefix(std::string& text, char prefix) {
    if (QUV_isValidId(text.c_str())) return;
    if (text.empty()) {
        text.assign(1, prefix);
        return;
    }
    // Each byte is judged as a later byte, even the first, so a leading digit or underscore
    // survives here and the prefix goes in front of it: "1 a" with prefix 'x' becomes "x1_a".
    for (char& c : text) {
        if (!QUV_isIdChar(static_cast<unsigned char>(c), false)) c = '_';
    }
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (!IsHighByte(first) && !IsAsciiLetter(first)) text.insert(text.begin(), prefix);
}

bool QUV_makeValidIdWithIndex(std::string& text, int index) {
    if (QUV_isValidId(text.c_str())) return false;
    std::string result;
    if (index >= 0) {
        result = "o__";
        QUV_appendInt(result, index);
        result += "__";
    }
    // Stricter than the identifier rule, since underscores aside, bytes of 0x80 and more are
    // replaced too, one '_' for each byte. "a b" with index 3 becomes "o__3__a_b", and an empty
    // text becomes "o__3__".
    for (unsigned char c : text) result += IsAsciiLetter(c) || IsAsciiDigit(c) ? static_cast<char>(c) : '_';
    text = std::move(result);
    return true;
}

std::string QUV_makeId(const char* base, int number) {
    std::string id = IsEmpty(base) ? "x" : base;
    // Calls the C-string form, which repairs in place and never changes the length: base "1a" with
    // number 2 gives "xa2". The string is never empty here, so the result starts with a valid
    // first byte.
    QUV_makeValidId(id.data());
    if (number >= 0) QUV_appendInt(id, number);
    return id;
}

// ---- QUV_stringArray ----------------------------------------------------------------------------------

QUV_stringArray::Entry QUV_stringArray::Copy(const char* text) { return Entry(QUV_strdup(text)); }

QUV_stringArray::QUV_stringArray(std::initializer_list<const char*> texts) {
    items_.reserve(texts.size());
    for (const char* text : texts) items_.push_back(Copy(text));
}

QUV_stringArray::QUV_stringArray(const QUV_stringArray& other) { CopyFrom(other); }

QUV_stringArray& QUV_stringArray::operator=(const QUV_stringArray& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void QUV_stringArray::CopyFrom(const QUV_stringArray& other) {
    // The copies are built aside and moved in at the end, so the old entries stay whole if an
    // allocation throws halfway.
    std::vector<Entry> copies;
    copies.reserve(other.items_.size());
    for (const Entry& entry : other.items_) copies.push_back(Copy(entry.get()));
    items_ = std::move(copies);
}

int QUV_stringArray::SetString(int index, const char* text) {
    if (!IsValidIndex(index)) return -2;
    // The copy is made before the old entry is released, so text may point into the entry being
    // replaced.
    items_[static_cast<size_t>(index)] = Copy(text);
    return 0;
}

int QUV_stringArray::Add(const char* text) {
    items_.push_back(Copy(text));
    return 0;
}

int QUV_stringArray::Insert(int index, const char* text) {
    // Add is called virtually, so in a QUV_idArray an insertion at the end passes through that
    // class's check, even when it comes from InsertGenerated.
    if (index == GetSize()) return Add(text);
    if (index < 0 || index > GetSize()) return -2;
    items_.insert(items_.begin() + index, Copy(text));
    return 0;
}

int QUV_stringArray::Delete(int index) {
    if (!IsValidIndex(index)) return -2;
    items_.erase(items_.begin() + index);
    return 0;
}

int QUV_stringArray::DeleteByContent(const char* text) {
    int position = Find(text);
    if (position < 0) return -2;
    return Delete(position);
}

int QUV_stringArray::Find(const char* text) const {
    if (text == nullptr) return -2;
    for (size_t i = 0; i < items_.size(); ++i) {
        QUV_countWork(QUV_WORK_NAME_COMPARE);
        if (items_[i] && std::strcmp(items_[i].get(), text) == 0) return static_cast<int>(i);
    }
    return -2;
}

const char* QUV_stringArray::At(int index) const {
    return IsValidIndex(index) ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int QUV_stringArray::Permute(const QUV_intArray& order) {
    // The moves below empty the old entries, so each index must occur exactly once; a repeated one
    // would yield a null entry. With order 2, 0, 1 the entries a, b, c become c, a, b.
    if (order.GetSize() != GetSize() || !order.IsPermutation()) return -2;
    std::vector<Entry> reordered(items_.size());
    for (int i = 0; i < GetSize(); ++i) {
        reordered[static_cast<size_t>(i)] = std::move(items_[static_cast<size_t>(order[i])]);
    }
    items_ = std::move(reordered);
    return 0;
}

// ---- QUV_idArray ----------------------------------------------------------------------------------------

QUV_idArray& QUV_idArray::operator=(const QUV_idArray& other) {
    if (this != &other) {
        QUV_stringArray::operator=(other);
        allowEmpty_ = other.allowEmpty_;
    }
    return *this;
}

bool QUV_idArray::IsValidEntry(const char* text, int index) const {
    // Empty texts are settled before the duplicate test, so with allow-empty set several positions
    // can hold one.
    if (IsEmpty(text)) return allowEmpty_;
    if (!QUV_isValidId(text)) return false;
    if (index >= 0) {
        for (int i = 0; i < GetSize(); ++i) {
            QUV_countWork(QUV_WORK_NAME_COMPARE);
            // The entry's own position is skipped, so that setting an entry to the text it already
            // holds is accepted.
            if (i != index && At(i) != nullptr && std::strcmp(At(i), text) == 0) return false;
        }
    }
    return true;
}

int QUV_idArray::SetString(int index, const char* text) {
    if (!IsValidEntry(text, index)) return -2;
    return QUV_stringArray::SetString(index, text);
}

int QUV_idArray::Add(const char* text) {
    if (!IsValidEntry(text, -1)) return -2;
    return QUV_stringArray::Add(text);
}

int QUV_idArray::Insert(int index, const char* text) {
    if (!IsValidEntry(text, -1)) return -2;
    return QUV_stringArray::Insert(index, text);
}

void QUV_idArray::FillEmpty(int count) {
    allowEmpty_ = true;
    if (count >= 0) {
        Clear();
        for (int i = 0; i < count; ++i) QUV_stringArray::Add("");
    } else {
        for (int i = 0; i < GetSize(); ++i) QUV_stringArray::SetString(i, "");
    }
}

void QUV_idArray::AddGenerated(const char* base, int number) {
    QUV_stringArray::Add(QUV_makeId(base, number).c_str());
}

int QUV_idArray::InsertGenerated(const char* base, int number, int index) {
    return QUV_stringArray::Insert(index, QUV_makeId(base, number).c_str());
}

void QUV_idArray::MakeUnique(QUV_idArray& destination) const {
    // The result starts without allow-empty, so its Add refuses empty as well as invalid texts,
    // and those alone are repaired: "" becomes "x" and "1a" becomes "x1a". It is built aside, so
    // destination may be this same array.
    QUV_idArray result;
    for (int i = 0; i < GetSize(); ++i) {
        const char* entry = At(i);
        if (result.Add(entry) == 0) continue;
        std::string repaired = entry ? entry : "";
        QUV_makeValidIdWithPrefix(repaired, 'x');
        if (result.Add(repaired.c_str()) == 0) continue;
        result.Add(QUV_makeId("x", 2).c_str());
    }
    destination = std::move(result);
}

void QUV_idArray::FixIds() {
    for (int i = 0; i < GetSize(); ++i) {
        const char* entry = At(i);
        bool empty = IsEmpty(entry);
        bool bad = empty ? !allowEmpty_ : !QUV_isValidId(entry);
        // Find gives the first position holding the text, so a result below i means a duplicate.
        // Entries before i are already fixed by then: a, a, 1b becomes a, id1, id2. A null entry
        // is never found and is replaced only when allow-empty is off.
        int first = Find(entry);
        if (bad || (first >= 0 && first < i)) QUV_stringArray::SetString(i, QUV_makeId("id", i).c_str());
    }
}
