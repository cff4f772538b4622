#pragma once

// The network's library of stored evidence scenarios. This is the part the network relies on: it is
// created with the network, copied with it, and told about every node change that stored evidence
// must follow. While synchronisation is on (the default) the hooks keep the cases in step; the
// library holds no cases yet, so they have nothing to adjust.

class QUV_network;
class QUV_intArray;

class QUV_caseLibrary {
public:
    explicit QUV_caseLibrary(QUV_network* net) : net_(net) {}
    QUV_caseLibrary(QUV_network* net, const QUV_caseLibrary& other)
        : net_(net), syncEnabled_(other.syncEnabled_) {}
    QUV_caseLibrary(const QUV_caseLibrary&) = delete;
    QUV_caseLibrary& operator=(const QUV_caseLibrary&) = delete;

    int GetCaseCount() const { return 0; }
    bool IsSyncEnabled() const { return syncEnabled_; }
    void SetSyncEnabled(bool on) { syncEnabled_ = on; }

    void OnNodeDeleted(int node) {}
    void OnNodeTypeChanged(int node, int oldTypeCode) {}
    void OnTemporalTypeChanged(int node, int oldTemporalType) {}
    void OnOutcomeInserted(int node, int position) {}
    void OnOutcomeDeleted(int node, int position) {}
    void OnOutcomesReordered(int node, const QUV_intArray& newOrder) {}

private:
    QUV_network* net_;
    bool syncEnabled_ = true;
};
