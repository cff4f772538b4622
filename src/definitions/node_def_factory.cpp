/*
 * Gathers the decisions that depend on a node's type code: which codes can be built, which parent
 * may point at which child, what a kind is called in messages, and which class stands for it.
 * Creation and conversion both return a new definition that the caller owns, the first from a
 * network and handle, the second from a record that the old definition fills. Nothing is
 * remembered between calls. A code missing from a switch falls to its default: invalid, named
 * "unknown" or null, yet accepted as a parent by the arc rule.
 */
#include "definitions/node_def.h"

#include "core/double_matrix.h"
#include "core/string_array.h"
#include "definitions/cast.h"
#include "definitions/cpt.h"
#include "definitions/decision.h"
#include "definitions/mau.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "definitions/outcome_diag.h"
#include "definitions/truth_table.h"
#include "definitions/utility.h"
#include "equations/equation_def.h"

bool QUV_isValidNodeType(int type) {
    // Only the kinds whose definitions exist; AddNode and ChangeType refuse the others with -51.
    switch (type) {
        case QUV_TYPE_CPT:
        case QUV_TYPE_TRUTHTABLE:
        case QUV_TYPE_LIST:
        case QUV_TYPE_TABLE:
        case QUV_TYPE_MAU:
        case QUV_TYPE_NOISY_MAX:
        case QUV_TYPE_NOISY_ADDER:
        case QUV_TYPE_CAST:
        case QUV_TYPE_DEMORGAN:
        case QUV_TYPE_EQUATION:
            return true;
        default:
            return false;
    }
}

// The child is tested before the parent because CAST, DEMORGAN and MAU children limit their
// parents whatever the parent's own rule would say.
bool QUV_isArcTypeAllowed(int parentType, int childType) {
    // The logic kinds combine only parents of their own kind.
    if (childType == QUV_TYPE_CAST || childType == QUV_TYPE_DEMORGAN) return parentType == childType;
    if (childType == QUV_TYPE_MAU) {
        return parentType == QUV_TYPE_TABLE || parentType == QUV_TYPE_LIST || parentType == QUV_TYPE_MAU;
    }
    // The child is none of CAST, DEMORGAN or MAU from here on. That is why TABLE and MAU parents
    // can answer false outright although they may feed a MAU: that arc was already accepted above.
    switch (parentType) {
        case QUV_TYPE_EQUATION:
            return childType != QUV_TYPE_TABLE && childType != QUV_TYPE_LIST;
        case QUV_TYPE_TABLE:
        case QUV_TYPE_MAU:
        case QUV_TYPE_CAST:
        case QUV_TYPE_DEMORGAN:
            return false;
        case QUV_TYPE_LIST:
            return childType != QUV_TYPE_EQUATION;
        // Codes that QUV_isValidNodeType rejects also end here and are allowed, so this rule does
        // not replace the validity check.
        default:
            return true;
    }
}

// An empty string means that the arc is allowed. The tests follow the order of
// QUV_isArcTypeAllowed so that the text names the rule that refused: a TABLE parent with a CAST
// child gives "a CAST node takes CAST parents only", not the rule about UTILITY parents. A change
// to one function needs the matching change in the other.
std::string QUV_arcTypeRefusal(int parentType, int childType) {
    if (QUV_isArcTypeAllowed(parentType, childType)) return {};
    const std::string parent = QUV_kindName(parentType);
    const std::string child = QUV_kindName(childType);
    if (childType == QUV_TYPE_CAST || childType == QUV_TYPE_DEMORGAN) {
        return "a " + child + " node takes " + child + " parents only";
    }
    if (childType == QUV_TYPE_MAU) return "a MAU node takes UTILITY, MAU and DECISION parents only";
    switch (parentType) {
        case QUV_TYPE_EQUATION:
            return "an EQUATION node cannot be the parent of a " + child + " node";
        case QUV_TYPE_TABLE:
        case QUV_TYPE_MAU:
            return "a " + parent + " node can be the parent of MAU nodes only";
        case QUV_TYPE_CAST:
        case QUV_TYPE_DEMORGAN:
            return "a " + parent + " node can be the parent of " + parent + " nodes only";
        // Only a LIST parent with an EQUATION child gets this far, since the remaining parent
        // kinds are never refused here. The fixed "an" before the child relies on that.
        default:
            return "a " + parent + " node cannot be the parent of an " + child + " node";
    }
}

// The names are those shown in messages and do not always match the constants: LIST reads DECISION
// and TABLE reads UTILITY. The result points to a string literal, so it is never null and must not
// be freed.
const char* QUV_kindName(int type) {
    switch (type) {
        case QUV_TYPE_CPT:
            return "CPT";
        case QUV_TYPE_TRUTHTABLE:
            return "TRUTH_TABLE";
        case QUV_TYPE_LIST:
            return "DECISION";
        case QUV_TYPE_TABLE:
            return "UTILITY";
        case QUV_TYPE_MAU:
            return "MAU";
        case QUV_TYPE_NOISY_MAX:
            return "NOISY_MAX";
        case QUV_TYPE_NOISY_ADDER:
            return "NOISY_ADDER";
        case QUV_TYPE_CAST:
            return "CAST";
        case QUV_TYPE_DEMORGAN:
            return "DEMORGAN";
        case QUV_TYPE_EQUATION:
            return "EQUATION";
        default:
            return "unknown";
    }
}

// Only the equation kind uses nodeId; the other kinds ignore it. An unlisted code gives null,
// which the caller must test before using the result.
std::unique_ptr<QUV_nodeDef> QUV_createNodeDef(int type, QUV_network* network, int handle, const char* nodeId) {
    switch (type) {
        case QUV_TYPE_CPT:
            return std::make_unique<QUV_cpt>(network, handle);
        case QUV_TYPE_TRUTHTABLE:
            return std::make_unique<QUV_truthTable>(network, handle);
        case QUV_TYPE_LIST:
            return std::make_unique<QUV_decision>(network, handle);
        case QUV_TYPE_TABLE:
            return std::make_unique<QUV_utility>(network, handle);
        case QUV_TYPE_MAU:
            return std::make_unique<QUV_mau>(network, handle);
        case QUV_TYPE_NOISY_MAX:
            return std::make_unique<QUV_noisyMAX>(network, handle);
        case QUV_TYPE_NOISY_ADDER:
            return std::make_unique<QUV_noisyAdder>(network, handle);
        case QUV_TYPE_CAST:
            return std::make_unique<QUV_cast>(network, handle);
        case QUV_TYPE_DEMORGAN:
            return std::make_unique<QUV_demorgan>(network, handle);
        case QUV_TYPE_EQUATION:
            return std::make_unique<QUV_equation>(network, handle, nodeId);
        default:
            return nullptr;
    }
}

std::unique_ptr<QUV_nodeDef> QUV_convertNodeDef(QUV_nodeDef& old, int newType) {
    // The record frees what it owns whichever way this ends, exceptions included.
    QUV_conversionData record(old.GetNetwork(), old.GetHandle());
    // Must run before the switch, because the new definition is built from the record alone and
    // can keep only what the old one puts there. The old definition is not replaced here; that is
    // left to the caller, who also gets null for an unlisted code.
    old.GetConversionData(record);
    switch (newType) {
        case QUV_TYPE_CPT:
            return std::make_unique<QUV_cpt>(record);
        case QUV_TYPE_TRUTHTABLE:
            return std::make_unique<QUV_truthTable>(record);
        case QUV_TYPE_LIST:
            return std::make_unique<QUV_decision>(record);
        case QUV_TYPE_TABLE:
            return std::make_unique<QUV_utility>(record);
        case QUV_TYPE_MAU:
            return std::make_unique<QUV_mau>(record);
        case QUV_TYPE_NOISY_MAX:
            return std::make_unique<QUV_noisyMAX>(record);
        case QUV_TYPE_NOISY_ADDER:
            return std::make_unique<QUV_noisyAdder>(record);
        case QUV_TYPE_CAST:
            return std::make_unique<QUV_cast>(record);
        case QUV_TYPE_DEMORGAN:
            return std::make_unique<QUV_demorgan>(record);
        case QUV_TYPE_EQUATION:
            return std::make_unique<QUV_equation>(record);
        default:
            return nullptr;
    }
}

void QUV_copyNodeParameters(const QUV_nodeDef& source, QUV_nodeDef& target) { source.CopyParametersTo(target); }
