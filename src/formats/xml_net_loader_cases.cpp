// The "cases" element of the XML network format: stored cases with their texts, time stamps,
// evidence (by outcome identifier or index, continuous value, or likelihoods, optionally per slice)
// and targets. Time stamps are read as full signed 64-bit decimals. An outcome marked "controlled" is
// a controlled value, not an observation; a file without the mark reads as before, and a reader
// that does not know the mark warns about it and takes the outcome as observed.

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/node_def.h"
#include "formats/xml_net_loader.h"

namespace {

constexpr int kOptional = 0;
constexpr int kRepeatable = 2;

}  // namespace

void XmlNetLoader::BuildCaseBindings(Handler* root) {
    Handler* cases = Make("cases", nullptr, nullptr, nullptr);
    Handler* oneCase = Make("case", &XmlNetLoader::OnCaseStart, nullptr, nullptr);
    oneCase->AddAttribute("name", true);
    for (const char* attribute : {"category", "created", "modified"}) oneCase->AddAttribute(attribute, false);
    Handler* description = Make("description", nullptr, &XmlNetLoader::OnCaseDescriptionEnd, nullptr);
    Handler* evidence = Make("evidence", &XmlNetLoader::OnCaseEvidenceStart, nullptr, nullptr);
    evidence->AddAttribute("node", true);
    for (const char* attribute : {"slice", "state", "value", "controlled"})
        evidence->AddAttribute(attribute, false);
    Handler* virtualEvidence = Make("virtevidence", &XmlNetLoader::OnCaseLikelihoodsStart,
                                    &XmlNetLoader::OnCaseLikelihoodsEnd, &XmlNetLoader::OnCaseLikelihoodToken);
    virtualEvidence->AddAttribute("node", true);
    virtualEvidence->AddAttribute("slice", false);
    // The older spelling; "slice" is not declared on it (warned about, still read).
    Handler* softEvidence = Make("softevidence", &XmlNetLoader::OnCaseLikelihoodsStart,
                                 &XmlNetLoader::OnCaseLikelihoodsEnd, &XmlNetLoader::OnCaseLikelihoodToken);
    softEvidence->AddAttribute("node", true);
    Handler* target = Make("target", &XmlNetLoader::OnCaseTargetStart, nullptr, nullptr);
    target->AddAttribute("node", true);
    oneCase->AddChild(description, kOptional);
    oneCase->AddChild(evidence, kOptional | kRepeatable);
    oneCase->AddChild(virtualEvidence, kOptional | kRepeatable);
    oneCase->AddChild(softEvidence, kOptional | kRepeatable);
    oneCase->AddChild(target, kOptional | kRepeatable);
    cases->AddChild(oneCase, kOptional | kRepeatable);
    root->AddChild(cases, kOptional);
}

bool XmlNetLoader::ReadStampAttribute(const char* name, long long& out) {
    out = 0;
    const char* value = FindAttribute(name);
    if (value == nullptr) return true;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0' || errno == ERANGE) {
        Fail((std::string("Integer value expected for attribute '") + name + "'").c_str());
        return false;
    }
    out = parsed;
    return true;
}

void XmlNetLoader::OnCaseStart(IXmlReader&) {
    ReadStringAttribute("name", scratch_);
    case_ = network_.AddCase(scratch_);
    if (case_ == nullptr) {
        FailWithName("Duplicate case name", scratch_.c_str());
        return;
    }
    ReadStringAttribute("category", scratch_);
    case_->SetCategory(scratch_);
    long long stamp = 0;
    if (!ReadStampAttribute("modified", stamp)) return;
    case_->SetLastModified(stamp);
    if (!ReadStampAttribute("created", stamp)) return;
    case_->SetCreated(stamp);
}

void XmlNetLoader::OnCaseDescriptionEnd(IXmlReader&) {
    GetDecodedText(scratch_);
    if (case_ != nullptr) case_->SetDescription(scratch_);
}

void XmlNetLoader::OnCaseEvidenceStart(IXmlReader&) {
    std::string nodeId;
    std::string state;
    std::string valueText;
    ReadStringAttribute("node", nodeId);
    int slice = -1;
    if (!ReadIntAttribute("slice", slice, -1)) return;
    ReadStringAttribute("state", state);
    ReadStringAttribute("value", valueText);
    bool controlled = false;
    if (!ReadBoolAttribute("controlled", controlled, false)) return;
    bool continuous = false;
    double value = 0.0;
    if (!valueText.empty()) {
        if (!ReadDoubleAttribute("value", value, 0.0)) return;
        continuous = true;
    }
    const int node = LookupNode(nodeId);
    if (node < 0) {
        FailWithName("Invalid node identifier", nodeId.c_str());
        return;
    }
    int outcome = -1;
    if (!continuous) {
        const QUV_nodeDef& def = *network_.GetNode(node)->GetDefinition();
        if (def.GetType() == QUV_TYPE_EQUATION) {
            if (!XmlParseDouble(state, value)) {
                Fail("Invalid outcome index, expected an integer");
                return;
            }
            continuous = true;
        } else if (QUV_isValidId(state.c_str())) {
            const QUV_idArray* ids = def.GetOutcomeIds();
            outcome = outcomes_.Find(ids, state.c_str());
            if (outcome < 0) {
                FailWithName("Invalid outcome identifier", state.c_str());
                return;
            }
        } else {
            char* end = nullptr;
            errno = 0;
            const long parsed = std::strtol(state.c_str(), &end, 10);
            if (state.empty() || *end != '\0' || errno == ERANGE) {
                Fail("Invalid outcome index, expected an integer");
                return;
            }
            // An index outside the node's outcomes is skipped: the file still loads.
            if (parsed < 0 || parsed >= def.GetNumberOfOutcomes()) return;
            outcome = static_cast<int>(parsed);
        }
    }
    QUV_caseEvidenceEntry entry;
    entry.kind = continuous ? QUV_CASE_VALUE : QUV_CASE_STATE;
    entry.state = outcome;
    entry.value = value;
    entry.slice = slice < 0 ? 0 : slice;
    if (SkipUnfitCaseEntry(node, entry, slice >= 0)) return;
    int status;
    if (slice < 0) {
        status = continuous ? case_->AddEvidence(node, value) : case_->AddEvidence(node, outcome);
    } else {
        status = continuous ? case_->AddTemporalEvidence(node, slice, value)
                            : case_->AddTemporalEvidence(node, slice, outcome);
    }
    if (status == 0 && controlled) status = case_->MarkControlled(node, slice < 0 ? 0 : slice);
    if (status != 0) FailWithName("Cannot add case evidence for node", network_.GetNode(node)->GetId());
}

void XmlNetLoader::OnCaseLikelihoodsStart(IXmlReader&) {
    values_.clear();
    ReadStringAttribute("node", scratch_);
    caseNode_ = LookupNode(scratch_);
    if (caseNode_ < 0) {
        FailWithName("Invalid node identifier", scratch_.c_str());
        return;
    }
    ReadIntAttribute("slice", caseSlice_, -1);
}

void XmlNetLoader::OnCaseLikelihoodToken(IXmlReader&) { ReadDoubleToken(values_); }

void XmlNetLoader::OnCaseLikelihoodsEnd(IXmlReader&) {
    const char* id = network_.GetNode(caseNode_)->GetId();
    QUV_caseEvidenceEntry entry;
    entry.kind = QUV_CASE_VIRTUAL;
    entry.virtualEvidence = values_;
    entry.slice = caseSlice_ < 0 ? 0 : caseSlice_;
    if (SkipUnfitCaseEntry(caseNode_, entry, caseSlice_ >= 0)) {
        values_.clear();
        return;
    }
    if (caseSlice_ < 0) {
        if (case_->AddEvidence(caseNode_, values_) != 0) FailWithName("Can't add case virtual evidence for node", id);
    } else if (case_->AddTemporalEvidence(caseNode_, caseSlice_, values_) != 0) {
        FailWithName("Can't add case temporal virtual evidence for node", id);
    }
    values_.clear();
}

bool XmlNetLoader::SkipUnfitCaseEntry(int node, const QUV_caseEvidenceEntry& entry, bool temporal) {
    // A kind the node cannot take, or slices of a node outside the plate, is a damaged file (the writer
    // never writes one); anything else the network now refuses (likelihoods outside [0, 1], a value
    // that is no finite number or in no interval, a slice past the network's) an older writer may have
    // stored, and the rest of the file is still read.
    if (temporal && network_.GetTemporalType(node) != QUV_PLATE) return false;
    const QUV_case::Refusal refusal = case_->Judge(node, entry);
    if (refusal.code == 0 || refusal.code == -51) return false;
    int line = 0;
    int column = 0;
    GetPosition(line, column);
    Warn("Case '" + case_->GetName() + "': " + refusal.reason + "; the entry is skipped", line, column);
    return true;
}

void XmlNetLoader::OnCaseTargetStart(IXmlReader&) {
    ReadStringAttribute("node", scratch_);
    const int node = LookupNode(scratch_);
    if (case_->AddTarget(node) != 0) FailWithName("Can't add target node", scratch_.c_str());
}
