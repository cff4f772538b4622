#pragma once

#include <cstdint>
#include <memory>

// Identifier, name and comment of a network, submodel or node. The name and the comment may be null.
// SetId checks only the identifier rule; owners check uniqueness themselves.
class QUV_header {
public:
    // id and name become copies of the text; no comment.
    explicit QUV_header(const char* id);
    QUV_header(const QUV_header& other);
    QUV_header& operator=(const QUV_header& other);
    virtual ~QUV_header() = default;

    // -30 (id unchanged) when text is null, empty or not a valid identifier; else 0.
    virtual int SetId(const char* text);
    // Replaces the id without any check, for owners that made their own.
    void ReplaceId(const char* text);
    // Replace the name and the comment (null allowed); 0.
    int SetName(const char* text);
    int SetComment(const char* text);

    const char* GetId() const { return id_.get(); }
    const char* GetName() const { return name_.get(); }
    const char* GetComment() const { return comment_.get(); }

protected:
    // Replaces the id without noting the change: for owners that keep their own index of those ids
    // (nodes), which no generation needs to tell about.
    void StoreId(const char* text);

private:
    void NoteIdChange();

    std::unique_ptr<char[]> id_;
    std::unique_ptr<char[]> name_;
    std::unique_ptr<char[]> comment_;
};

// A number that changes whenever a header other than a node's takes another identifier: owners that
// index such identifiers compare it with the value they indexed at, since a header can be renamed
// through it alone.
uint64_t QUV_headerIdGeneration();
