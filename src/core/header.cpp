/*
 * Owns a header's three strings as separate heap copies and counts id replacements in one counter
 * shared by all headers. Assignment, SetId and ReplaceId advance it, while construction and a bare
 * StoreId do not.
 */
#include "core/header.h"

#include <atomic>

#include "core/numeric.h"
#include "core/string_array.h"

QUV_header::QUV_header(const char* id) : id_(QUV_strdup(id)), name_(QUV_strdup(id)) {}

QUV_header::QUV_header(const QUV_header& other)
    : id_(QUV_strdup(other.GetId())),
      name_(QUV_strdup(other.GetName())),
      comment_(QUV_strdup(other.GetComment())) {}

namespace {

std::atomic<uint64_t> g_idGeneration{0};

}  // namespace

// Relaxed order makes only the number itself atomic; it does not publish the id text to other
// threads.
uint64_t QUV_headerIdGeneration() { return g_idGeneration.load(std::memory_order_relaxed); }

void QUV_header::NoteIdChange() { g_idGeneration.fetch_add(1, std::memory_order_relaxed); }

QUV_header& QUV_header::operator=(const QUV_header& other) {
    // Self-assignment also leaves the generation as it was.
    if (this != &other) {
        NoteIdChange();
        id_.reset(QUV_strdup(other.GetId()));
        name_.reset(QUV_strdup(other.GetName()));
        comment_.reset(QUV_strdup(other.GetComment()));
    }
    return *this;
}

int QUV_header::SetId(const char* text) {
    if (!QUV_isValidId(text)) return -30;
    ReplaceId(text);
    return 0;
}

void QUV_header::ReplaceId(const char* text) {
    NoteIdChange();
    StoreId(text);
}

// The copy is made before reset frees the old buffer, so text may point into the current id.
void QUV_header::StoreId(const char* text) { id_.reset(QUV_strdup(text)); }

int QUV_header::SetName(const char* text) {
    name_.reset(QUV_strdup(text));
    return 0;
}

int QUV_header::SetComment(const char* text) {
    comment_.reset(QUV_strdup(text));
    return 0;
}
