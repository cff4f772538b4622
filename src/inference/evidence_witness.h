#pragma once

// A witness of the evidence of a component model: one configuration of its records, every observed
// record at its evidence, in which every record's table entry is positive. Such a configuration has a
// positive probability, so the evidence is possible; evidence that no configuration explains is not.
//
// The search assigns only the observed records and their ancestors (any other record can always take
// an outcome its row allows, and constrains no observed record), parents before children, each
// unobserved record trying the outcomes its row allows from the most probable down, and goes back to
// the last choice when an observed record's entry at its evidence is 0. It is exhaustive, so a search
// that ends without a witness proves the evidence impossible; it stops early, undecided, after
// `budget` choices. Tables are read as the records hold them (parents in the record's parent order,
// own outcomes last), likelihood records included.

#include <cstdint>

class QUV_samplingModel;

enum class QUV_witness { kFound, kNone, kUndecided };

// kUndecided also for a model whose records it cannot read (a table that does not match its parents).
QUV_witness QUV_findEvidenceWitness(const QUV_samplingModel& model, int64_t budget);

// The number of choices a search may take on a model of that many records before a join tree is the
// cheaper proof: a few per record.
int64_t QUV_witnessBudget(int records);
