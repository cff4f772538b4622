#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"

// Identifiers. A text is a valid identifier when it is not null, not empty, its first byte is an ASCII
// letter or a byte of 0x80 or more, and every other byte is an ASCII letter, an ASCII digit, an
// underscore or a byte of 0x80 or more. Bytes of 0x80 and more are not examined further, so multi-byte
// UTF-8 characters pass. The test ignores the process locale.
bool QUV_isValidId(const char* text);
// How refusals state the rule, after "... is no identifier: ".
inline constexpr const char* QUV_ID_RULE =
    "it should start with a letter and hold only letters, digits and underscores";

// Whether the byte may stand in an identifier, as its first byte when first is true.
bool QUV_isIdChar(unsigned char byte, bool first);

// Repairs text in place. Empty: unchanged, false. Valid: unchanged, true. Only ASCII digits: an 'x' is
// put in front, true. Otherwise a first byte that is an ASCII non-letter becomes 'x' and every later
// ASCII byte that is not a letter, digit or underscore becomes '_', true.
bool QUV_makeValidId(std::string& text);

// The same byte rule applied to a C string in place (an all-digit text loses its first digit to the
// 'x'). False for null or empty, else true.
bool QUV_makeValidId(char* text);

// Valid: unchanged. Empty: becomes the prefix alone. Otherwise the prefix is put in front when the
// first byte is an ASCII non-letter, and every ASCII byte that is not a letter, digit or underscore
// becomes '_'.
void QUV_makeValidIdWithPrefix(std::string& text, char prefix);

// Valid: unchanged, false. Otherwise the text becomes "o__<index>__" (only when index >= 0) followed
// by the old text with every byte that is not an ASCII letter or digit turned into '_'; true. The result
// need not be valid when index < 0.
bool QUV_makeValidIdWithIndex(std::string& text, int index);

// The base ("x" when null or empty) repaired by the C-string QUV_makeValidId, followed by the decimal
// number when number >= 0. Generated ids are not checked against any held ids.
std::string QUV_makeId(const char* base, int number);

// An array of owned C strings. An entry may be null when a caller stored a null text; null entries
// never match in Find. Add, Insert and SetString are the points where a derived array checks entries.
//
// Status codes: -2 for a bad index or a refused or absent text; the array is unchanged after a refusal.
class QUV_stringArray {
public:
    QUV_stringArray() = default;
    QUV_stringArray(std::initializer_list<const char*> texts);
    QUV_stringArray(const QUV_stringArray& other);
    QUV_stringArray(QUV_stringArray&& other) noexcept = default;
    QUV_stringArray& operator=(const QUV_stringArray& other);
    QUV_stringArray& operator=(QUV_stringArray&& other) noexcept = default;
    virtual ~QUV_stringArray() = default;

    // Replaces entry index with a copy of text; -2 for an index outside 0 ... count-1.
    virtual int SetString(int index, const char* text);
    // Appends a copy of text; 0.
    virtual int Add(const char* text);
    // Inserts a copy of text before index; index == count goes through the virtual Add; -2 for an
    // index outside 0 ... count.
    virtual int Insert(int index, const char* text);

    // Removes entry index; -2 for a bad index.
    int Delete(int index);
    // Removes the first entry equal to text; -2 for a null text or when absent.
    int DeleteByContent(const char* text);
    // Position of the first entry equal to text; -2 for a null text or no match.
    int Find(const char* text) const;
    void Clear() { items_.clear(); }
    // The entry, or null for an index out of range.
    const char* At(int index) const;
    bool IsValidIndex(int index) const { return index >= 0 && index < GetSize(); }
    int GetSize() const { return static_cast<int>(items_.size()); }
    // New entry i = old entry order[i]; -2 when the order's count differs or it is not a permutation.
    int Permute(const QUV_intArray& order);

protected:
    using Entry = std::unique_ptr<char[]>;
    static Entry Copy(const char* text);
    void CopyFrom(const QUV_stringArray& other);

private:
    std::vector<Entry> items_;
};

// A string array whose entries are identifiers. Empty or null entries are accepted only when
// allow-empty is set (FillEmpty sets it). SetString also refuses a text held at another position;
// Add and Insert do not check duplicates.
class QUV_idArray : public QUV_stringArray {
public:
    QUV_idArray() = default;
    QUV_idArray(const QUV_idArray& other) = default;
    QUV_idArray(QUV_idArray&& other) noexcept = default;
    QUV_idArray& operator=(const QUV_idArray& other);
    QUV_idArray& operator=(QUV_idArray&& other) noexcept = default;

    int SetString(int index, const char* text) override;
    int Add(const char* text) override;
    int Insert(int index, const char* text) override;

    bool GetAllowEmpty() const { return allowEmpty_; }

    // Sets allow-empty. count >= 0: the array becomes count empty texts; count < 0: every existing
    // entry becomes an empty text.
    void FillEmpty(int count);
    // Appends QUV_makeId(base, number) without further checks.
    void AddGenerated(const char* base, int number);
    // Inserts QUV_makeId(base, number) before index; -2 for a bad index.
    int InsertGenerated(const char* base, int number, int index);
    // Fills destination with these entries, each invalid or empty one repaired (an 'x' prefix and
    // underscores); equal entries stay equal. The destination's allow-empty becomes false.
    void MakeUnique(QUV_idArray& destination) const;
    // Replaces each entry that is empty without allow-empty, invalid, or equal to an earlier entry by
    // QUV_makeId("id", its position).
    void FixIds();
    // Whether text would be accepted at index (index < 0: anywhere, duplicates not considered).
    bool IsValidEntry(const char* text, int index) const;

private:
    bool allowEmpty_ = false;
};
