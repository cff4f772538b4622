/*
 * Builds the overflow exception, whose message is composed by a static function because the base
 * is initialised before the members, and keeps one overflow note per thread.
 */
#include "definitions/table_overflow.h"

#include <climits>

QUV_tableOverflow::QUV_tableOverflow(int handle, const char* nodeId, std::int64_t entries)
    : std::overflow_error(Describe(nodeId ? nodeId : "", entries)),
      handle_(handle),
      nodeId_(nodeId ? nodeId : ""),
      entries_(entries) {}

std::string QUV_tableOverflow::Describe(const std::string& nodeId, std::int64_t entries) {
    std::string text = "the table of node '" + nodeId + "' has ";
    // INT64_MAX marks a count that itself overflowed, so it is worded as a lower bound.
    text += entries == INT64_MAX ? "more than " + std::to_string(INT64_MAX) : std::to_string(entries);
    text += " entries, over the limit of " + std::to_string(INT_MAX) + " entries";
    return text;
}

QUV_tableOverflowNote& QUV_lastTableOverflow() {
    thread_local QUV_tableOverflowNote note;
    return note;
}
