#pragma once

// QUV_naiveBayes: a naive Bayes classifier learned from a data set.
//
// Learn rebuilds the network with one probability-table node per data variable (in variable order) and
// the class variable's node as the single parent of every other node, learns the tables by counting
// with prior 0 when the data are complete (a parent configuration with a zero count somewhere gets
// 1/outcomes added to each cell, so nothing is 0 and an unseen configuration is uniform) and otherwise
// by one EM run from uniform tables, and lays the nodes out around the class node. The caller's data
// set is never changed: the learner rebuilds, renames and recodes a private copy.
//
// Status (message in the network's logger):
//   -1 "NaiveBayes: too few data points (at least 3 needed)"; "NaiveBayes: too few variables (at least
//      2 needed)"; "Naive Bayes: constant variables are not allowed; variable: <id>"; "Naive Bayes:
//      mixture of discrete and continuous variables is not allowed; variable: <id>"
//   -2 "NaiveBayes: class variable not found: <id>"; "NaiveBayes: could not find specified class node
//      in dataset"
//   the match's code and message; the code of counting or EM; -99 when EM's progress hook stops it.
// The input checks run before the class variable is looked up. A failure after the rebuild leaves the
// network rebuilt but incomplete.

#include <string>

class QUV_dataset;
class QUV_network;
class QUV_progress;

class QUV_naiveBayes {
public:
    // score, when given, receives the log-likelihood the parameter learning reports.
    int Learn(const std::string& classVariableId, const QUV_dataset& data, QUV_network& net, QUV_progress* progress,
              double* score) const;
};
