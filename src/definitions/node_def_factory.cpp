#include "definitions/node_def.h"

bool QUV_isValidNodeType(int type) {
    // Only the kinds whose definitions exist; AddNode and ChangeType refuse the others with -51.
    switch (type) {
        case QUV_TYPE_CPT:
        case QUV_TYPE_TRUTHTABLE:
            return true;
        default:
            return false;
    }
}

bool QUV_isArcTypeAllowed(int parentType, int childType) {
    // The logic kinds combine only parents of their own kind.
    if (childType == QUV_TYPE_CAST || childType == QUV_TYPE_DEMORGAN) return parentType == childType;
    if (childType == QUV_TYPE_MAU) {
        return parentType == QUV_TYPE_TABLE || parentType == QUV_TYPE_LIST || parentType == QUV_TYPE_MAU;
    }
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
        default:
            return true;
    }
}
