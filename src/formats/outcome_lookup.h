#pragma once

// Outcome ids looked up by name while a file is read: a file may name a node's outcomes once for each
// outcome (its layout) or once for each case, and a search through the ids each time would cost the
// square of a node's outcome count. Each node's ids are hashed once, when first searched; the loaders
// read them while no outcome changes.

#include <string_view>
#include <unordered_map>

class QUV_idArray;

class QUV_outcomeLookup {
public:
    // The position of text among ids (the first of equal ones), -1 when absent or ids is null.
    int Find(const QUV_idArray* ids, const char* text);

private:
    struct Index {
        int size = -1;
        std::unordered_map<std::string_view, int> positions;
    };
    std::unordered_map<const QUV_idArray*, Index> indexes_;
};
