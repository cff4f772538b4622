#pragma once

// Outcome ids read from a file, made distinct: a node's outcomes are told apart by their ids, and a
// node whose ids repeat could not be written and read back.

#include <string>
#include <vector>

class QUV_stringArray;

// The texts in order, each one that repeats an earlier result given the first free "_<n>" suffix.
std::vector<std::string> QUV_distinctIds(const QUV_stringArray& texts);
