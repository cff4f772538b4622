#pragma once

// Parameter estimation by counting: every probability table of a network from a complete data set.
//
// For a node v with parents pa(v), matched one to one to data columns, the estimate of each parent
// configuration j is
//     theta[j][k] = (N[j][k] + s * old[j][k]) / (N[j] + s * sum_k old[j][k])       (prior size s != 0)
// and with s = 0 the plain relative frequency N[j][k] / N[j], except that a configuration with a zero
// count somewhere becomes (N[j][k] + 1/n) / (N[j] + 1) (n outcomes), so no entry is 0 and an unseen
// configuration is uniform.
//
// Status: 0; -2 when the number of matches is not the number of nodes, a match names no live node or
// no discrete column, a node is left without a match, or a cell is not an outcome index of its node;
// -51 when a node is not a probability table. Nothing is logged, and on failure no table has changed.
// The data must be complete: a missing cell is an out-of-range cell here.

#include <vector>

#include "learning/data_match.h"

class QUV_network;
class QUV_dataset;

// With logLikelihood given it receives sum over records and nodes of ln theta at the record's family
// configuration, under the new tables.
int QUV_estimateParameters(QUV_network& net, const QUV_dataset& data, const std::vector<QUV_dataMatch>& matches,
                           double* logLikelihood, double priorSampleSize);
