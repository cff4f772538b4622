#pragma once

// A change applied to one node definition at a time by QUV_network::ApplyMutator (random or uniform
// parameters). Used only for the duration of one call.

class QUV_nodeDef;

class Mutator {
public:
    virtual ~Mutator() = default;
    // plate: the node is a plate node of a dynamic network, whose temporal definitions change too.
    virtual void Apply(QUV_nodeDef& definition, bool plate) = 0;
};
