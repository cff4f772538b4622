// `Network`: noisy-MAX strengths and expanded tables, DeMorgan prior belief, parent types and weights.

#include <memory>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/node.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_max.h"
#include "python/bind_network.h"
#include "python/enums.h"

namespace py = pybind11;

namespace {

// Registers a method that takes a node and one of its parents four times: node by handle or
// identifier, parent by position or identifier. The identifiers are resolved node first.
template <class R, class... Args, class... Names>
void DefNodeParentMethod(NetworkClass& cls, const char* name, const char* doc,
                         R (*op)(QUV_network&, int, int, Args...), const Names&... names) {
    cls.def(
        name,
        [op](PyNetwork& self, int handle, int parent, Args... args) -> R {
            return op(self.net, handle, parent, std::move(args)...);
        },
        doc, py::arg("node_handle"), py::arg("parent_index"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, int handle, const std::string& parentId, Args... args) -> R {
            return op(self.net, handle, ParentIdToIndex(&self.net, handle, parentId), std::move(args)...);
        },
        doc, py::arg("node_handle"), py::arg("parent_id"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, int parent, Args... args) -> R {
            return op(self.net, NodeIdToHandle(&self.net, id), parent, std::move(args)...);
        },
        doc, py::arg("node_id"), py::arg("parent_index"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& id, const std::string& parentId, Args... args) -> R {
            const int handle = NodeIdToHandle(&self.net, id);
            return op(self.net, handle, ParentIdToIndex(&self.net, handle, parentId), std::move(args)...);
        },
        doc, py::arg("node_id"), py::arg("parent_id"), names...);
}

QUV_noisyMAX& NoisyMaxOf(QUV_network& net, int handle) {
    return static_cast<QUV_noisyMAX&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_NOISY_MAX, "NoisyMax"));
}

QUV_demorgan& DeMorganOf(QUV_network& net, int handle) {
    return static_cast<QUV_demorgan&>(DefinitionTypeValidation(&net, handle, QUV_TYPE_DEMORGAN, "DeMorgan"));
}

std::string ParentIndexRefusal(QUV_network& net, int handle, int parent) {
    const QUV_node& node = *net.GetNode(handle);
    return "Parent index " + std::to_string(parent) + " of node '" + NodeIdText(node) +
           "' is out of range 0.." + std::to_string(node.GetParents().GetSize() - 1);
}

// ---- Noisy-MAX ----

void SetNoisyParentStrengths(QUV_network& net, int handle, int parent, std::vector<int> strengths) {
    QUV_noisyMAX& def = NoisyMaxOf(net, handle);
    QUV_node& node = ParentIndexValidation(&net, handle, parent);
    const int count = def.GetParentOutcomeCount(parent);
    if (static_cast<int>(strengths.size()) != count) {
        RaiseError(1, "Network.SetNoisyParentStrengths\nInvalid parent strength array size for node'" +
                          NodeIdText(node) + "': expected " + std::to_string(count) + " and got " +
                          std::to_string(strengths.size()));
    }
    QUV_intArray order;
    VectorToIntArray(strengths, order);
    RaiseOnLoggedStatus(net, "Network.SetNoisyParentStrengths\nInvalid Parent Strengths",
                        [&] { return def.SetParentOutcomeStrengths(parent, order); });
}

std::vector<int> GetNoisyParentStrengths(QUV_network& net, int handle, int parent) {
    ParentIndexValidation(&net, handle, parent);
    return ToVector(NoisyMaxOf(net, handle).GetParentOutcomeStrengths()[static_cast<size_t>(parent)]);
}

// The full conditional table the parameters imply, in probability-table order: the one inference
// reads, expanded from parameter rows divided by their sums (as set, when a row cannot be divided).
// Only this node's rows are read: another node's row that cannot be divided is no concern here.
std::vector<double> GetNoisyExpandedDefinition(QUV_network& net, int handle) {
    const QUV_noisyMAX& def = NoisyMaxOf(net, handle);
    std::unique_ptr<QUV_nodeDef> divided;
    const QUV_doubleMatrix* table = net.GetEvidenceTable(handle, divided);
    return ToVector((table ? table : def.GetTable())->GetValues());
}

// Strengths and tables are always in step: there is nothing to synchronize or expand. The handle is
// not looked at; the identifier forms still resolve the identifier, so an unknown one raises.
bool IsNoisySynchronized(QUV_network&, int) { return true; }
void SetNoisySynchronized(QUV_network&, int, bool) {}
bool IsNoisyExpanded(QUV_network&, int) { return true; }

// ---- DeMorgan ----

void SetDeMorganPriorBelief(QUV_network& net, int handle, double belief) {
    QUV_demorgan& def = DeMorganOf(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetDeMorganPriorBelief", [&] { return def.SetPriorBelief(belief); });
}

double GetDeMorganPriorBelief(QUV_network& net, int handle) { return DeMorganOf(net, handle).GetPriorBelief(); }

void SetDeMorganParentType(QUV_network& net, int handle, int parent, Wrp::DeMorganParentType type) {
    ParentIndexValidation(&net, handle, parent);
    QUV_demorgan& def = DeMorganOf(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetDeMorganParentType",
                        [&] { return def.SetParentType(parent, static_cast<int>(type)); });
}

Wrp::DeMorganParentType GetDeMorganParentType(QUV_network& net, int handle, int parent) {
    const int type = DeMorganOf(net, handle).GetParentType(parent);
    if (type < 0) RaiseError(type, "Network.GetDeMorganParentType", ParentIndexRefusal(net, handle, parent));
    return static_cast<Wrp::DeMorganParentType>(type);
}

void SetDeMorganParentWeight(QUV_network& net, int handle, int parent, double weight) {
    QUV_demorgan& def = DeMorganOf(net, handle);
    RaiseOnLoggedStatus(net, "Network.SetDeMorganParentWeight", [&] {
        const int status = def.SetParentWeight(parent, weight);
        return status < 0 ? status : 0;
    });
}

double GetDeMorganParentWeight(QUV_network& net, int handle, int parent) {
    const double weight = DeMorganOf(net, handle).GetParentWeight(parent);
    if (weight < 0) {
        RaiseError(static_cast<int>(weight), "Network.GetDeMorganParentWeight",
                   ParentIndexRefusal(net, handle, parent));
    }
    return weight;
}

}  // namespace

void AddNetworkCiMethods(NetworkClass& cls) {
    DefNodeParentMethod(cls, "set_noisy_parent_strengths", "Sets noisy parent strengths", &SetNoisyParentStrengths,
                        py::arg("strengths"));
    DefNodeParentMethod(cls, "get_noisy_parent_strengths", "Returns noisy parent strengths", &GetNoisyParentStrengths);
    DefNodeMethod(cls, "get_noisy_expanded_definition", "Returns expanded noisy-OR definition",
                  &GetNoisyExpandedDefinition);
    DefNodeMethod(cls, "is_noisy_synchronized", "Returns true if noisy strengths are synchronized",
                  &IsNoisySynchronized);
    DefNodeMethod(cls, "set_noisy_synchronized", "Synchronizes noisy strengths", &SetNoisySynchronized,
                  py::arg("enable"));
    DefNodeMethod(cls, "is_noisy_expanded", "Returns true if noisy OR is expanded", &IsNoisyExpanded);

    DefNodeMethod(cls, "set_de_morgan_prior_belief", "Sets DeMorgan prior belief", &SetDeMorganPriorBelief,
                  py::arg("belief"));
    DefNodeMethod(cls, "get_de_morgan_prior_belief", "Returns DeMorgan prior belief", &GetDeMorganPriorBelief);
    DefNodeParentMethod(cls, "set_de_morgan_parent_type", "Sets DeMorgan parent type", &SetDeMorganParentType,
                        py::arg("parent_type"));
    DefNodeParentMethod(cls, "get_de_morgan_parent_type", "Returns DeMorgan parent type", &GetDeMorganParentType);
    DefNodeParentMethod(cls, "set_de_morgan_parent_weight", "Sets DeMorgan parent weight", &SetDeMorganParentWeight,
                        py::arg("parent_weight"));
    DefNodeParentMethod(cls, "get_de_morgan_parent_weight", "Returns DeMorgan parent weight",
                        &GetDeMorganParentWeight);
}
