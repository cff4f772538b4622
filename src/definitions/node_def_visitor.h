#pragma once

// Visits a definition by its concrete kind. Every operation defaults to VisitNodeDef, which does
// nothing, except that a truth table is visited as a probability table unless VisitTruthTable is
// overridden. The equation definition belongs to the equations subsystem; its default does nothing
// until that kind exists.

class QUV_nodeDef;
class QUV_cpt;
class QUV_truthTable;
class QUV_noisyMAX;
class QUV_noisyAdder;
class QUV_cast;
class QUV_demorgan;
class QUV_equation;
class QUV_decision;
class QUV_utility;
class QUV_mau;

class QUV_nodeDefVisitor {
public:
    virtual void VisitNodeDef(QUV_nodeDef& def) {}
    virtual void VisitCpt(QUV_cpt& def);
    virtual void VisitTruthTable(QUV_truthTable& def);
    virtual void VisitNoisyMax(QUV_noisyMAX& def);
    virtual void VisitNoisyAdder(QUV_noisyAdder& def);
    virtual void VisitCast(QUV_cast& def);
    virtual void VisitDeMorgan(QUV_demorgan& def);
    virtual void VisitEquation(QUV_equation& def) {}
    virtual void VisitDecision(QUV_decision& def);
    virtual void VisitUtility(QUV_utility& def);
    virtual void VisitMau(QUV_mau& def);

    // Calls the operation of the definition's type code; nothing for any other code.
    void Visit(QUV_nodeDef& def);

protected:
    ~QUV_nodeDefVisitor() = default;
};
