#include "definitions/node_def_visitor.h"

#include "definitions/cpt.h"
#include "definitions/truth_table.h"

void QUV_nodeDefVisitor::VisitCpt(QUV_cpt& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitTruthTable(QUV_truthTable& def) { VisitCpt(def); }

void QUV_nodeDefVisitor::Visit(QUV_nodeDef& def) {
    switch (def.GetType()) {
        case QUV_TYPE_CPT:
            VisitCpt(static_cast<QUV_cpt&>(def));
            break;
        case QUV_TYPE_TRUTHTABLE:
            VisitTruthTable(static_cast<QUV_truthTable&>(def));
            break;
        default:
            break;
    }
}
