/*
 * Routes a definition to the operation for its concrete kind by switching on its type code. The
 * defaults here lead back to VisitNodeDef, so a visitor can override that one operation to treat
 * these kinds alike, or a single kind's operation to treat it apart.
 */
#include "definitions/node_def_visitor.h"

#include "definitions/cast.h"
#include "definitions/cpt.h"
#include "definitions/decision.h"
#include "definitions/demorgan.h"
#include "definitions/mau.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "definitions/utility.h"
#include "equations/equation_def.h"

void QUV_nodeDefVisitor::VisitCpt(QUV_cpt& def) { VisitNodeDef(def); }
// Goes through VisitCpt and not straight to VisitNodeDef, so an override of VisitCpt receives
// truth tables too.
void QUV_nodeDefVisitor::VisitTruthTable(QUV_truthTable& def) { VisitCpt(def); }
void QUV_nodeDefVisitor::VisitNoisyMax(QUV_noisyMAX& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitNoisyAdder(QUV_noisyAdder& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitCast(QUV_cast& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitDeMorgan(QUV_demorgan& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitDecision(QUV_decision& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitUtility(QUV_utility& def) { VisitNodeDef(def); }
void QUV_nodeDefVisitor::VisitMau(QUV_mau& def) { VisitNodeDef(def); }

void QUV_nodeDefVisitor::Visit(QUV_nodeDef& def) {
    // The casts are unchecked: they hold only while the code from GetType matches the object's
    // real class, so the two must change together.
    switch (def.GetType()) {
        case QUV_TYPE_CPT:
            VisitCpt(static_cast<QUV_cpt&>(def));
            break;
        case QUV_TYPE_TRUTHTABLE:
            VisitTruthTable(static_cast<QUV_truthTable&>(def));
            break;
        case QUV_TYPE_NOISY_MAX:
            VisitNoisyMax(static_cast<QUV_noisyMAX&>(def));
            break;
        case QUV_TYPE_NOISY_ADDER:
            VisitNoisyAdder(static_cast<QUV_noisyAdder&>(def));
            break;
        case QUV_TYPE_CAST:
            VisitCast(static_cast<QUV_cast&>(def));
            break;
        case QUV_TYPE_DEMORGAN:
            VisitDeMorgan(static_cast<QUV_demorgan&>(def));
            break;
        case QUV_TYPE_LIST:
            VisitDecision(static_cast<QUV_decision&>(def));
            break;
        case QUV_TYPE_TABLE:
            VisitUtility(static_cast<QUV_utility&>(def));
            break;
        case QUV_TYPE_MAU:
            VisitMau(static_cast<QUV_mau&>(def));
            break;
        // The default VisitEquation is empty and does not pass on to VisitNodeDef, so a visitor
        // that overrides only VisitNodeDef is not called for equations.
        case QUV_TYPE_EQUATION:
            VisitEquation(static_cast<QUV_equation&>(def));
            break;
        default:
            break;
    }
}
