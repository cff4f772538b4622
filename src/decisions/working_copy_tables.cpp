/*
 * Rewrites parts of a network in place so that evidence, utilities and controls read as plain
 * probability tables. The three passes share no state except the network they are given. One fills
 * value tables and leaves definitions alone; the other two replace definitions, and can change a
 * node's type. A node whose control has become a table holds no evidence, so a later indicator
 * pass skips it.
 */
#include "decisions/working_copy_tables.h"

#include <algorithm>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/utility.h"

void QUV_showEvidenceAsIndicators(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_nodeVal* value = net.GetNode(h)->GetValue();
        if (!value || !value->HasEvidence()) continue;
        const int outcome = value->GetEvidence();
        QUV_doubleMatrix* table = value->GetMatrixForEdit();
        // Without a table, or with an outcome beyond its end, the value keeps both its contents
        // and its validity flag.
        if (!table || outcome < 0 || outcome >= table->GetSize()) continue;
        table->FillWith(0.0);
        // Outcome 2 of 4 gives 0, 0, 1, 0.
        table->At(outcome) = 1.0;
        value->SetValid(true);
    }
}

void QUV_utilityToChance(QUV_network& net, int handle) {
    QUV_node* node = net.GetNode(handle);
    auto* utility = static_cast<QUV_utility*>(node->GetDefinition());
    utility->NormalizeUtilities();
    const QUV_doubleMatrix* table = utility->GetParameters();
    // Copied because the type change below replaces the definition that owns this table.
    const std::vector<double> u(table->GetData(), table->GetData() + table->GetSize());
    if (node->ChangeType(QUV_TYPE_CPT) != 0) return;
    QUV_doubleMatrix* cpt = nullptr;
    if (node->GetDefinition()->GetDefinitionForEdit(cpt) != 0 || !cpt) return;
    double* p = cpt->GetData();
    const int rows = cpt->GetSize() / 2;
    for (int j = 0; j < rows && j < static_cast<int>(u.size()); ++j) {
        // Utilities 10, 30, 20 rescale to 0, 1, 0.5, giving rows (0, 1), (1, 0), (0.5, 0.5).
        p[2 * j] = u[j];
        p[2 * j + 1] = 1.0 - u[j];
    }
}

void QUV_controlsToTables(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_node* node = net.GetNode(h);
        QUV_nodeVal* value = node->GetValue();
        if (!value || !value->IsControlled()) continue;
        // Read first, since the type change and the clearing below can lose it.
        const int outcome = value->GetEvidence();
        // A node that cannot take a table keeps its control as evidence, which the updates still honour.
        if (node->GetDefinition()->GetType() != QUV_TYPE_CPT && node->ChangeType(QUV_TYPE_CPT) != 0) continue;
        // Fetched again, as a type change may have replaced the value object.
        value = node->GetValue();
        if (value->HasEvidence()) value->ClearEvidence();
        // A copy, because deleting arcs alters the node's own parent list.
        const QUV_intArray parents(node->GetParents());
        for (int p : parents) net.DeleteArc(p, h);
        const int n = node->GetDefinition()->GetNumberOfOutcomes();
        // With no parents left, the whole table is one column of n entries.
        std::vector<double> certain(static_cast<size_t>(std::max(n, 0)), 0.0);
        if (outcome >= 0 && outcome < n) certain[static_cast<size_t>(outcome)] = 1.0;
        node->GetDefinition()->SetDefinitionVector(certain);
    }
}
