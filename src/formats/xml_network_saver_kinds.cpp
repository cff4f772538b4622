// The XML network format's elements of the kinds whose full table is computed from compact
// parameters. Every parameter is written with full precision, so that a save and a load give back the
// same doubles, the baseline and the prior belief included.

#include <cmath>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"
#include "formats/xml_network_saver.h"

namespace {

// Indexed by the parent type code, so the order is part of the mapping: code 0 is written as
// "inhibitor", code 3 as "barrier". The range check in VisitDeMorgan relies on there being four
// names.
const char* const kParentTypeNames[] = {"inhibitor", "requirement", "cause", "barrier"};

// A null table writes no element at all, rather than an empty one.
void WriteTable(XmlWriter& writer, const char* name, const QUV_doubleMatrix* table) {
    if (table) writer.WriteDoubleListElement(name, table->GetData(), table->GetSize(), nullptr, 0);
}

// Goes through AppendDouble and a text element, so a single number becomes an element of its own
// and not an attribute.
void WriteNumber(XmlWriter& writer, const char* name, double value) {
    std::string text;
    XmlWriter::AppendDouble(text, value);
    writer.WriteTextElement(name, text.c_str(), false);
}

}  // namespace

// WriteNodeElement leaves "noisymax" open, so the lists below become its children; the caller
// closes it.
void XmlNetworkSaver::VisitNoisyMax(QUV_noisyMAX& def) {
    WriteNodeElement(def, "noisymax", nullptr, true);
    const int parents = def.GetParents().GetSize();
    if (parents > 0) {
        // Per parent, per outcome in outcome order: the outcome's position in the strength order.
        std::vector<int> positions;
        for (int i = 0; i < parents; ++i) {
            const QUV_intArray& order = def.GetParentOutcomeStrengths()[static_cast<size_t>(i)];
            const int count = def.GetParentOutcomeCount(i);
            // Writes the inverse of the stored order. If the order is 2, 0, 1 (outcome 2 first),
            // outcomes 0, 1, 2 stand at positions 1, 2, 0, and "1 2 0" is what this parent
            // contributes.
            for (int k = 0; k < count; ++k) positions.push_back(order.FindPosition(k));
        }
        WriteIntListElement("strengths", positions.data(), static_cast<int>(positions.size()));
    }
    WriteTable(*this, "parameters", def.GetParameters());
}

void XmlNetworkSaver::VisitNoisyAdder(QUV_noisyAdder& def) {
    // Attributes added here wait for the next element opened, so this call must come before
    // WriteNodeElement to land on "noisyadder". Any other function writes no attribute.
    if (def.GetFunction() == QUV_noisyAdder::kSingleFault) AddAttribute("function", "singlefault");
    WriteNodeElement(def, "noisyadder", nullptr, true);
    // The node's own distinguished state comes first, then one per parent in the definition's
    // order; a node without parents still writes its own.
    std::vector<int> states{def.GetDistinguishedState()};
    for (int d : def.GetParentDistinguishedStates()) states.push_back(d);
    WriteIntListElement("dstates", states.data(), static_cast<int>(states.size()));
    const QUV_doubleArray& weights = def.GetWeights();
    WriteDoubleListElement("weights", weights.GetItems(), weights.GetSize(), nullptr, 0);
    WriteTable(*this, "parameters", def.GetParameters());
}

void XmlNetworkSaver::VisitCast(QUV_cast& def) {
    WriteNodeElement(def, "cast", nullptr, false);
    // Without parents both weight lists are left out, while the baseline below is written in
    // either case.
    if (def.GetParents().GetSize() > 0) {
        const QUV_doubleArray& positive = def.GetPositiveWeights();
        const QUV_doubleArray& negative = def.GetNegativeWeights();
        WriteDoubleListElement("pweights", positive.GetItems(), positive.GetSize(), nullptr, 0);
        WriteDoubleListElement("nweights", negative.GetItems(), negative.GetSize(), nullptr, 0);
    }
    WriteNumber(*this, "baseline", def.GetBaseline());
}

void XmlNetworkSaver::VisitDeMorgan(QUV_demorgan& def) {
    WriteNodeElement(def, "demorgan", nullptr, false);
    const int parents = def.GetParents().GetSize();
    if (parents > 0) {
        // One name per parent, separated by single blanks: codes 2 and 0 give "cause inhibitor".
        std::string types;
        for (int i = 0; i < parents; ++i) {
            const int code = def.GetParentType(i);
            if (i > 0) types += ' ';
            // The definition stores only the four kinds; anything else reads as a cause.
            types += kParentTypeNames[code >= 0 && code < 4 ? code : QUV_DEMORGAN_CAUSE];
        }
        WriteTextElement("types", types.c_str(), false);
        const QUV_doubleArray& weights = def.GetParentWeights();
        WriteDoubleListElement("weights", weights.GetItems(), weights.GetSize(), nullptr, 0);
    }
    WriteNumber(*this, "priorbelief", def.GetPriorBelief());
}

void XmlNetworkSaver::VisitEquation(QUV_equation& def) {
    WriteNodeElement(def, "equation", nullptr, false);
    // Default bounds write no attribute; a NaN bound counts as changed.
    if (!(def.GetLowerBound() == -1.0 && def.GetUpperBound() == 1.0)) {
        // The element opened last has already taken its attributes, so these and the ones below
        // collect for the "definition" element.
        AddDoubleAttribute("lower", def.GetLowerBound());
        AddDoubleAttribute("upper", def.GetUpperBound());
    }
    const auto [hasDefault, value] = def.IsDefaultValueSet();
    if (hasDefault) AddDoubleAttribute("default", value);
    double lowerNominal = 0.0;
    double upperNominal = 0.0;
    def.GetNominalBounds(lowerNominal, upperNominal);
    // One finite bound is enough to write both, so a range from 0 to infinity keeps its infinite
    // end as well.
    if (std::isfinite(lowerNominal) || std::isfinite(upperNominal)) {
        AddDoubleAttribute("lowernominal", lowerNominal);
        AddDoubleAttribute("uppernominal", upperNominal);
    }
    // Opening "definition" uses up the attributes collected above; written after "discretization",
    // it would lose them to that element.
    WriteTextElement("definition", def.GetEquation().ToString().c_str(), false);
    const std::vector<QUV_equationInterval>& intervals = def.GetDiscIntervals();
    if (intervals.empty()) return;
    XmlElementGuard discretization(*this, "discretization");
    for (const QUV_equationInterval& interval : intervals) {
        // An interval without an identifier gets no label, and each one is described by its upper
        // boundary alone.
        if (!interval.id.empty()) AddAttribute("label", interval.id.c_str());
        AddDoubleAttribute("upper", interval.boundary);
        WriteTextElement("interval", nullptr, false);
    }
}
