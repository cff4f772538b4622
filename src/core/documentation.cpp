/*
 * Keeps titles and paths in two parallel arrays, changing both together so that one index names
 * one link; when Add or Insert fails on the title, paths stay untouched.
 */
#include "core/documentation.h"

int QUV_documentation::Add(const char* title, const char* path) {
    int result = titles_.Add(title);
    if (result != 0) return result;
    return paths_.Add(path);
}

int QUV_documentation::Insert(int index, const char* title, const char* path) {
    int result = titles_.Insert(index, title);
    if (result != 0) return result;
    return paths_.Insert(index, path);
}

int QUV_documentation::Delete(int index) {
    titles_.Delete(index);
    return paths_.Delete(index);
}

void QUV_documentation::Clear() {
    titles_.Clear();
    paths_.Clear();
}
