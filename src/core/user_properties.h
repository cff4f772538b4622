#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/string_array.h"

// Named text properties of a network or a node: property i is (name i, value i). Names are identifiers
// and unique; a value is free text and may be null (readers fill it in later). Some algorithms read
// properties by name.
class QUV_userProperties {
public:
    QUV_userProperties() = default;
    // Inline: every node copied copies its properties, most of them none.
    QUV_userProperties(const QUV_userProperties& other)
        : names_(other.names_),
          values_(other.values_),
          held_(other.held_ ? std::make_unique<NameSet>(*other.held_) : nullptr) {}
    QUV_userProperties& operator=(const QUV_userProperties& other);
    QUV_userProperties(QUV_userProperties&&) noexcept = default;
    QUV_userProperties& operator=(QUV_userProperties&&) noexcept = default;
    ~QUV_userProperties() = default;

    // Position of the named property, -2 when absent.
    int FindProperty(const char* name) const;
    // The named property's value when it exists and reads whole as an int, else fallback.
    int GetIntProperty(const char* name, int fallback) const;
    // Deletes a property of that name first, then appends (name, value): changing a value this way
    // moves the property to the end. -2 for an invalid name, after the old property is gone; else 0.
    int AddProperty(const char* name, const char* value);
    // At index: replaces only the value when the name is held there; otherwise deletes the name's
    // property elsewhere (index shifts down when it stood before) and inserts (name, value) at index.
    // -2 for an invalid name or index; else 0.
    int InsertProperty(int index, const char* name, const char* value);
    // -2 for a bad index.
    int DeleteProperty(int index);
    // -2 for an invalid or duplicate name or a bad index.
    int ChangePropertyName(int index, const char* name);
    // -2 for a bad index.
    int ChangePropertyValue(int index, const char* value) { return values_.SetString(index, value); }
    int GetNumberOfItems() const { return names_.GetSize(); }
    void Clear();

    // Name and value of property i (null out of range).
    const char* GetName(int index) const { return names_.At(index); }
    const char* GetValue(int index) const { return values_.At(index); }
    const QUV_idArray& GetNames() const { return names_; }
    const QUV_stringArray& GetValues() const { return values_; }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // A pass over a few names costs less than the index: it is made from this many names on.
    static constexpr int kIndexFrom = 8;
    // Position of the name by a pass over the names, -2 when absent.
    int Scan(const char* name) const;
    bool Holds(const char* name) const;
    // The index follows a name added, or is made once the names reach kIndexFrom.
    void NoteAdded(const char* name);

    using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

    QUV_idArray names_;
    QUV_stringArray values_;
    // The names held, once there are kIndexFrom of them (null before). A name that is absent, as each
    // one is while a list is filled, is then known without a pass over the names, so that n properties
    // cost n steps to add, not n squared; a node's few properties cost neither an allocation nor room.
    std::unique_ptr<NameSet> held_;
};
