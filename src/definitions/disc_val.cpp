#include "definitions/disc_val.h"

#include "definitions/disc_def.h"

QUV_discVal::QUV_discVal(const QUV_evidenceRecord& record) : QUV_nodeVal(record) {
    if (record.kind != QUV_evidenceRecord::kOutcome && record.kind != QUV_evidenceRecord::kOutcomeWithValue) return;
    const QUV_nodeDef* def = GetDefinition();
    const int n = def ? def->GetNumberOfOutcomes() : -1;
    if (n < 2 || record.outcome < 0 || record.outcome >= n) return;
    flags_ |= QUV_VALUE_EVIDENCE;
    evidenceOutcome_ = record.outcome;
    const auto* disc = dynamic_cast<const QUV_discDef*>(def);
    if (record.kind == QUV_evidenceRecord::kOutcomeWithValue && disc && disc->HasIntervals()) {
        evidenceFromValue_ = true;
        contEvidence_ = record.contValue;
    }
}

QUV_discVal::QUV_discVal(const QUV_discVal& other, QUV_network& network)
    : QUV_nodeVal(other, network),
      evidenceOutcome_(other.evidenceOutcome_),
      contEvidence_(other.contEvidence_),
      evidenceFromValue_(other.evidenceFromValue_),
      values_(other.values_) {}

void QUV_discVal::ReshapeToOutcomes() {
    const QUV_nodeDef* def = GetDefinition();
    const int n = def ? def->GetNumberOfOutcomes() : 0;
    if (n < 1) {
        values_.Clear();
        return;
    }
    if (values_.GetNumberOfDimensions() != 1 || values_.GetSize() != n) {
        values_.Clear();
        values_.AddDimension(n);
    }
    values_.FillWith(0.0);
}

void QUV_discVal::Reset() {
    const bool hadVirtual = IsFlagSet(QUV_VALUE_VIRTUAL);
    QUV_nodeVal::Reset();
    ReshapeToOutcomes();
    if (hadVirtual) SetFlag(QUV_VALUE_VIRTUAL);
}

int QUV_discVal::GetEvidence() const { return HasEvidence() ? evidenceOutcome_ : -2; }

void QUV_discVal::GetEvidenceRecord(QUV_evidenceRecord& out) const {
    if (!HasEvidence()) return;
    out.outcome = evidenceOutcome_;
    if (evidenceFromValue_) {
        out.kind = QUV_evidenceRecord::kOutcomeWithValue;
        out.contValue = contEvidence_;
    } else {
        out.kind = QUV_evidenceRecord::kOutcome;
    }
}
