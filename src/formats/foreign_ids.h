#pragma once

// Helpers of the readers of other tools' formats, whose outcome names and coordinates follow rules
// other than ours.

#include <string>
#include <vector>

class QUV_idArray;

// Every id equal to an earlier one replaced by the first "<id>_<n>" (n = 2, 3, ...) that no entry
// has, so that the ids written in the file keep theirs: a node's outcomes are told apart by their
// ids, and a node whose ids repeat could not be written and read back.
void QUV_makeIdsDistinct(QUV_idArray& ids);

// The outcome ids of names read from a file: each name made an identifier (an invalid one repaired
// with an 'x' prefix and underscores, as QUV_idArray::MakeUnique does), then made distinct, so that
// names such as 20_MG_L and 30_MG_L, or two names that differ only in characters an identifier
// cannot hold, keep one outcome each.
void QUV_makeOutcomeIds(const std::vector<std::string>& names, QUV_idArray& out);

// A number read from a file as an int coordinate or size, truncated toward zero; false (out unchanged)
// when that is no int: NaN, infinite or beyond the int range, which a reader refuses rather than keep
// another position.
bool QUV_truncateToInt(double value, int& out);
// The same for the centre of a box, which may lie beyond the int range (QUV_isBoxCentre).
bool QUV_truncateToBoxCentre(double value, long long& out);
// A whole decimal number of the text that is the centre of a box; false (out unchanged) for any other
// text.
bool QUV_textToBoxCentre(const char* text, long long& out);
