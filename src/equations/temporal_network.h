#pragma once

// The dynamic-network structure of one network: time slices, temporal arcs, temporal definitions and
// temporal evidence of the plate nodes. The network creates it on the first temporal operation and
// tells it about every structural change. This is the part the network relies on: the slice count,
// the temporal types and the change hooks. Temporal arcs, definitions and evidence are not held yet,
// so the hooks have nothing to adjust.

class QUV_network;
class QUV_intArray;
class QUV_nodeDef;

class QUV_temporalNetwork {
public:
    explicit QUV_temporalNetwork(QUV_network* net) : net_(net) {}
    QUV_temporalNetwork(QUV_network* net, const QUV_temporalNetwork& other)
        : net_(net),
          sliceCount_(other.sliceCount_),
          plate_{other.plate_[0], other.plate_[1], other.plate_[2], other.plate_[3]},
          leftWidth_(other.leftWidth_),
          rightWidth_(other.rightWidth_) {}
    QUV_temporalNetwork(const QUV_temporalNetwork&) = delete;
    QUV_temporalNetwork& operator=(const QUV_temporalNetwork&) = delete;

    int GetSliceCount() const { return sliceCount_; }
    // -4 when count <= 0; else stores it, 0.
    int SetSliceCount(int count);
    // -4 for a type outside 0..3, -2 for a node that is not live; else 0. Called while the node still
    // holds its old type; the network stores the new type afterwards.
    int SetTemporalType(int node, int temporalType);

    // The plate's display geometry: centre x, centre y, width, height and the widths of the left and
    // right panes.
    void SetPlatePosition(const int rect[4], int leftWidth, int rightWidth);
    void GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const;
    static void GetDefaultPlatePosition(int rect[4], int& leftWidth, int& rightWidth);

    // The temporal definition of the node for that order; none are held yet.
    QUV_nodeDef* FindTemporalDefinition(int node, int order) const { return nullptr; }

    void RemoveNode(int node) {}
    void OnArcAdded(int parent, int child) {}
    void OnArcDeleted(int parent, int child) {}
    void RemoveParentFromTemporalEquations(int parent, int child) {}
    void RenameNodeInTemporalEquations(const char* oldId, const char* newId) {}
    void OnNodeTypeChanged(int node) {}
    void OnOutcomeInserted(int node, int position) {}
    void OnOutcomeDeleted(int node, int position) {}
    void OnOutcomesReordered(int node, const QUV_intArray& newOrder) {}

private:
    QUV_network* net_;
    int sliceCount_ = 10;
    int plate_[4] = {320, 170, 600, 300};
    int leftWidth_ = 120;
    int rightWidth_ = 120;
};
