#pragma once

// Submodels group the nodes of a network into a tree of named folders and carry the layout of the
// windows that show them. A submodel is addressed by a handle: its slot number with bit 15 set
// (0x8000 | slot). Operations that take a handle ignore bit 15, so a bare slot number works as well;
// operations that return a handle set it. Slot 0 holds the main submodel, the root, whose header is
// the network's own. Node membership is a field of the node (QUV_node::GetSubmodel); the table keeps
// no node lists.
//
// Status codes: -2 for a bad, free or out-of-range handle, a taken identifier or a move that would
// make a submodel its own ancestor. Nothing here logs.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "core/header.h"
#include "core/screen_info.h"
#include "core/string_array.h"

class QUV_network;

inline constexpr int QUV_SUBMODEL_NO_PARENT = -8888;
inline constexpr int QUV_SUBMODEL_FREE_SLOT = -8889;

struct QUV_textBox {
    std::string caption;
    QUV_screenInfo box;
};

struct QUV_submodel {
    QUV_header header;
    QUV_screenInfo box;
    int window[4] = {0, 0, 0, 0};  // centre x, centre y, width, height
    int backgroundColor = 0xffffff;
    std::vector<QUV_textBox> textBoxes;

    explicit QUV_submodel(const char* id) : header(id) {}
    QUV_submodel(const QUV_submodel& other) = default;
};

class QUV_submodelTable {
public:
    explicit QUV_submodelTable(QUV_network* net);
    // A deep copy of other, bound to net.
    QUV_submodelTable(QUV_network* net, const QUV_submodelTable& other);
    QUV_submodelTable(const QUV_submodelTable&) = delete;
    QUV_submodelTable& operator=(const QUV_submodelTable&) = delete;

    // Creates a submodel under parent; an id of null gets "Sub" and the first free number from the
    // new slot's number. Returns the new handle, or -2 for a bad parent, an id already held by a
    // submodel, or a table whose 32768 slots are all taken (nothing is added then).
    int AddSubmodel(int parent, const char* id);
    // Deletes the submodel; its child submodels and its nodes move to its parent. 0 or -2 (also for
    // the main submodel).
    int DeleteSubmodel(int handle);
    // The parent's handle, -8888 for the main submodel, -2 for a bad handle.
    int GetParent(int handle) const;
    // Moves a submodel with everything inside it under another. 0, or -2 for a bad handle, the main
    // submodel, or a new parent that lies inside the moved submodel (itself included).
    int SetParent(int handle, int newParent);
    QUV_submodel* GetSubmodel(int handle);
    const QUV_submodel* GetSubmodel(int handle) const;
    int GetFirst() const;
    int GetNext(int handle) const;
    // First live submodel (slot order) with this id; -2 for null or no match.
    int FindSubmodel(const char* id) const;
    int IsIdUsed(const char* id) const;
    // Renames a submodel (the main submodel's id is the network's): 0; -2 for a bad handle; -30 for
    // a text that is not an identifier; -32 when another submodel has the id, or, for the main
    // submodel, a node has it. The id is unchanged on failure.
    int SetSubmodelId(int handle, const char* id);
    bool IsValidHandle(int handle) const;
    int GetCount() const;
    // The table now belongs to net (a network that took over another's whole model).
    void RebindNetwork(QUV_network* net) { net_ = net; }
    int GetSlotCount() const { return static_cast<int>(slots_.size()); }

    // The queries below append to out and return how many entries they appended, or -2 for a bad
    // handle.
    int GetChildSubmodels(int handle, QUV_intArray& out) const;
    int GetNodesInSubmodel(int handle, QUV_intArray& out) const;
    int GetAllNodesInSubmodel(int handle, QUV_intArray& out) const;
    int GetSubmodelsOfNodes(const QUV_intArray& nodes, QUV_intArray& out) const;
    // Clears out, then lists every live submodel level by level from the main one.
    void ListBreadthFirst(QUV_intArray& out) const;
    void ResetDefaultLayout();

    QUV_screenInfo& GetNodeDefaults() { return nodeDefaults_; }
    const QUV_screenInfo& GetNodeDefaults() const { return nodeDefaults_; }
    QUV_screenInfo& GetSubmodelDefaults() { return submodelDefaults_; }
    const QUV_screenInfo& GetSubmodelDefaults() const { return submodelDefaults_; }

    // Slot-level forms: bare slot numbers in and out.
    int SlotOf(int handle) const;  // -2 when not a live slot
    int GetParentSlot(int slot) const;
    // True when ancestor is a proper ancestor of slot (the result is false for bad slots).
    bool IsAncestorSlot(int slot, int ancestor) const;
    // The slot of the submodel that holds the node; -2 for a bad node.
    int GetSubmodelSlotOfNode(int node) const;

private:
    struct Slot {
        std::unique_ptr<QUV_submodel> submodel;
        int parent = QUV_SUBMODEL_FREE_SLOT;
        int children = 0;  // live submodels whose parent this slot is
    };

    static int Handle(int slot) { return 0x8000 | slot; }
    bool IsLiveSlot(int slot) const;
    int TakeFreeSlot();
    void CollectDescendantSlots(int slot, std::vector<char>& inside) const;
    void ListChildSlots(std::vector<int>& start, std::vector<int>& order) const;
    // A refusal with its reason, logged into the network's log (when there is a network); the code.
    int Refuse(int code, const std::string& text) const;
    // How messages name a submodel: "the network" for the main one, else "submodel 'id'".
    std::string Describe(int handle) const;

    // The first live slot of each identifier, for FindSubmodel, which every new node and submodel asks
    // (a scan of every slot per question made adding many submodels quadratic). Built on demand, kept
    // up by AddSubmodel, and built again after a deletion or once any header took another identifier
    // (QUV_headerIdGeneration): a reader may rename a submodel through its header.
    void IndexIds() const;
    mutable std::unordered_map<std::string, int> slotById_;
    mutable uint64_t indexedGeneration_ = 0;
    mutable bool indexed_ = false;

    QUV_network* net_;
    std::vector<Slot> slots_;
    // Every slot below this one is live: the search for a free slot starts here.
    int firstFreeCandidate_ = 0;
    int growthStep_ = 8;
    QUV_screenInfo nodeDefaults_;
    QUV_screenInfo submodelDefaults_;
};
