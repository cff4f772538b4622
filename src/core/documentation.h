#pragma once

#include "core/string_array.h"

// Documentation links of a node or an outcome: link i is (title i, path i). A path may be null
// (readers fill it in later).
class QUV_documentation {
public:
    // Appends (title, path); 0.
    int Add(const char* title, const char* path);
    // Inserts (title, path) before index; -2 for a bad index.
    int Insert(int index, const char* title, const char* path);
    // Replace one side of link index; -2 for a bad index.
    int SetTitle(int index, const char* title) { return titles_.SetString(index, title); }
    int SetPath(int index, const char* path) { return paths_.SetString(index, path); }
    // Position of the first link with that title, -2 when absent.
    int FindTitle(const char* title) const { return titles_.Find(title); }
    // Removes link index; -2 for a bad index.
    int Delete(int index);
    int GetCount() const { return titles_.GetSize(); }
    void Clear();

    // Title and path of link i (null out of range).
    const char* GetTitle(int index) const { return titles_.At(index); }
    const char* GetPath(int index) const { return paths_.At(index); }

private:
    QUV_stringArray titles_;
    QUV_stringArray paths_;
};
