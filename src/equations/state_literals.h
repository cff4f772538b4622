#pragma once

// Outcome ids that equations name as text literals: If(D = "high", 20, 0) or Switch(D, "low", 1, ...)
// read D's outcome "high" by its id, so an edit of D's outcomes must keep the text and the outcome
// together. A renamed outcome takes its literals along; an outcome that a literal names cannot be
// removed (the equation would compare with a state that no longer exists, and its file could not be
// read back).

#include <map>
#include <string>
#include <vector>

class QUV_network;

// Whether an equation of the network (an equation child's own, or a plate node's temporal one) names
// one of the given outcome ids of node as a text literal; the first one found is reported by the
// equation node's handle and the id.
bool QUV_findStateLiteral(const QUV_network& net, int node, const std::vector<std::string>& ids, int& equationNode,
                          std::string& id);

// Every text literal that names an outcome of node by an old id (a key of renames) takes the new id.
void QUV_renameStateLiterals(QUV_network& net, int node, const std::map<std::string, std::string>& renames);
