// The XML network format's elements of the kinds whose full table is computed from compact
// parameters: "cast", "demorgan", "noisymax" and "noisyadder".

#include <string>

#include "core/network.h"
#include "core/node.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "formats/xml_net_loader.h"

namespace {

// The position of a name is the parent type code that OnParentTypeToken stores, so "inhibitor" is
// 0 and "barrier" is 3. Reordering the names would change the meaning of existing documents, and
// the loop there runs over exactly these four entries.
const char* const kParentTypeNames[] = {"inhibitor", "requirement", "cause", "barrier"};

// Copies a loader list into one of the library's array types in the same order. The caller names
// the array type and the list type is deduced, so the same helper serves doubles and integers.
template <class Array, class Vector>
Array ToArray(const Vector& values) {
    Array array;
    for (auto x : values) array.Add(x);
    return array;
}

}  // namespace

// An empty text means the weighted average, the same as "average". An unknown name fails the load
// and leaves adderFunction_ as it was.
bool XmlNetLoader::ReadAdderFunction() {
    std::string text;
    ReadStringAttribute("function", text);
    if (text.empty() || text == "average") {
        adderFunction_ = QUV_noisyAdder::kWeightedAverage;
    } else if (text == "singlefault") {
        adderFunction_ = QUV_noisyAdder::kSingleFault;
    } else {
        FailWithName("Invalid noisy adder function", text.c_str());
        return false;
    }
    return true;
}

// The baseline and the prior belief share scalar_. EndCast takes it as the baseline and
// EndDeMorgan as the prior belief, so it must still hold the current element's number when the end
// method runs.
void XmlNetLoader::OnBaselineEnd(IXmlReader& reader) {
    if (!XmlParseDouble(GetElementText(), scalar_)) Fail("Can't read baseline");
}

void XmlNetLoader::OnPriorBeliefEnd(IXmlReader& reader) {
    if (!XmlParseDouble(GetElementText(), scalar_)) Fail("Can't read prior belief");
}

// What firstList_ means depends on the end method that uses it: positive weights for a cast,
// parent weights for a demorgan, and weights including one extra entry for a noisy adder.
void XmlNetLoader::OnFirstListToken(IXmlReader& reader) { ReadDoubleToken(firstList_); }

void XmlNetLoader::OnSecondListToken(IXmlReader& reader) { ReadDoubleToken(secondList_); }

void XmlNetLoader::OnIntListToken(IXmlReader& reader) { ReadIntToken(intList_); }

void XmlNetLoader::OnParentTypeToken(IXmlReader& reader) {
    const std::string& token = GetElementText();
    for (int code = 0; code < 4; ++code) {
        if (token == kParentTypeNames[code]) {
            parentTypes_.push_back(code);
            return;
        }
    }
    // The reported position counts from 1: with two types already accepted, a bad third token is
    // named as element 3.
    Fail(("Invalid parent type '" + token + "' at element " + std::to_string(parentTypes_.size() + 1)).c_str());
}

void XmlNetLoader::EndCast(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_cast*>(&nodeDef);
    if (!def || def->SetBaseline(scalar_) != 0) {
        Fail("SetBaseline failed");
        return;
    }
    // Without parents there are no weights to store, so the definition is complete with its
    // baseline and the lists are not looked at.
    if (def->GetParents().GetSize() == 0) return;
    const int parents = def->GetParents().GetSize();
    if (def->SetPositiveWeights(ToArray<QUV_doubleArray>(firstList_)) != 0) {
        FailSetter("SetPositiveWeights failed", *def, firstList_.size(), parents);
        return;
    }
    if (def->SetNegativeWeights(ToArray<QUV_doubleArray>(secondList_)) != 0) {
        FailSetter("SetNegativeWeights failed", *def, secondList_.size(), parents);
    }
}

// The prior belief is set even for a node without parents; weights and types follow only when
// there are some. The setters judge the lists, and FailSetter receives the length that was read
// and the parent count for its message.
void XmlNetLoader::EndDeMorgan(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_demorgan*>(&nodeDef);
    if (!def || def->SetPriorBelief(scalar_) != 0) {
        Fail("SetPriorBelief failed");
        return;
    }
    if (def->GetParents().GetSize() == 0) return;
    const int parents = def->GetParents().GetSize();
    if (def->SetParentWeights(ToArray<QUV_doubleArray>(firstList_)) != 0) {
        FailSetter("SetParentWeights failed", *def, firstList_.size(), parents);
        return;
    }
    if (def->SetParentTypes(ToArray<QUV_intArray>(parentTypes_)) != 0) {
        FailSetter("SetParentTypes failed", *def, parentTypes_.size(), parents);
    }
}

// intList_ is one run of integers per parent, laid end to end in parent order, and next marks
// where the current parent's run starts. The strengths are set first, then values_ must match the
// size of the parameter table exactly.
void XmlNetLoader::EndNoisyMax(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_noisyMAX*>(&nodeDef);
    if (!def) return;
    // Per parent, one integer per outcome in outcome order: that outcome's position in the strength
    // order. The list is checked before any value is used as a position.
    size_t next = 0;
    const int parents = def->GetParents().GetSize();
    for (int i = 0; i < parents; ++i) {
        const int count = def->GetParentOutcomeCount(i);
        QUV_intArray order;
        bool valid = count > 0 && next + static_cast<size_t>(count) <= intList_.size();
        if (valid) {
            order.SetSize(count);
            // The -1 marks a free slot. A position that comes twice finds its slot taken and makes
            // the list invalid, so count accepted positions always form a full permutation. For 3
            // outcomes the list 2 0 1 gives order[2] = 0, order[0] = 1 and order[1] = 2, that is 1
            // 2 0 from first to last.
            for (int k = 0; k < count; ++k) order[k] = -1;
            for (int k = 0; k < count && valid; ++k) {
                const int position = intList_[next + static_cast<size_t>(k)];
                valid = position >= 0 && position < count && order[position] < 0;
                if (valid) order[position] = k;
            }
            next += static_cast<size_t>(count);
        }
        if (!valid || def->SetParentOutcomeStrengths(i, order) != 0) {
            Fail("SetParentOutcomeStrengths failed");
            return;
        }
    }
    const int expected = def->GetParameters()->GetSize();
    if (static_cast<int>(values_.size()) != expected) {
        Fail(("Invalid weights vector size " + std::to_string(values_.size()) + ", expected " +
              std::to_string(expected))
                 .c_str());
        return;
    }
    if (!CheckParameterValues(*def, values_)) return;
    def->SetParametersArray(ToArray<QUV_doubleArray>(values_));
}

// Both lists have one entry more than there are parents. In intList_ the extra entry comes first
// and is the node's own distinguished state: with two parents, 1 0 2 sets state 1 for the node, 0
// for parent 0 and 2 for parent 1.
void XmlNetLoader::EndNoisyAdder(QUV_nodeDef& nodeDef) {
    auto* def = dynamic_cast<QUV_noisyAdder*>(&nodeDef);
    if (!def) return;
    const int parents = def->GetParents().GetSize();
    const std::string expectedCount = std::to_string(parents + 1);
    // The length is checked before any element is used, since even a node without parents needs
    // intList_[0].
    if (static_cast<int>(intList_.size()) != parents + 1) {
        Fail(("Size of distinguished state vector is invalid: " + std::to_string(intList_.size()) + ", expected " +
              expectedCount)
                 .c_str());
        return;
    }
    if (def->SetDistinguishedState(intList_[0]) != 0) {
        Fail("SetDistinguishedState call fails");
        return;
    }
    for (int i = 1; i <= parents; ++i) {
        if (def->SetParentDistinguishedState(i - 1, intList_[static_cast<size_t>(i)]) != 0) {
            Fail("SetParentDistinguishedState call fails");
            return;
        }
    }
    if (static_cast<int>(firstList_.size()) != parents + 1) {
        Fail(("Size of weights vector is invalid: " + std::to_string(firstList_.size()) + ", expected " +
              expectedCount)
                 .c_str());
        return;
    }
    // The weights are not shifted as the states are: entry i goes to weight i, and the extra one
    // is the last, at index parents.
    for (int i = 0; i <= parents; ++i) def->SetParentWeight(i, firstList_[static_cast<size_t>(i)]);
    const int expected = def->GetParameters()->GetSize();
    if (static_cast<int>(values_.size()) != expected) {
        Fail(("Size of CI parameters vector is invalid: " + std::to_string(values_.size()) + ", expected " +
              std::to_string(expected))
                 .c_str());
        return;
    }
    // The values are checked after their count and before they are handed over, so a rejected list
    // leaves the definition's parameters unchanged.
    if (!CheckParameterValues(*def, values_)) return;
    def->SetParametersArray(ToArray<QUV_doubleArray>(values_));
    def->SetFunction(adderFunction_);
}
