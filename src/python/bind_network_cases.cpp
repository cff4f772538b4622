// `Network`: the case library. Every method that takes a case is registered with the case index and
// with the case name; the name form resolves the index first. Methods that also take a node come in
// four forms (case index or name, node handle or identifier), the case resolved before the node.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

template <class R, class... Args, class... Names>
void DefCaseMethod(NetworkClass& cls, const char* name, const char* doc, R (*op)(QUV_network&, int, Args...),
                   const Names&... names) {
    cls.def(
        name, [op](PyNetwork& self, int index, Args... args) -> R { return op(self.net, index, std::move(args)...); },
        doc, py::arg("case_index"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, Args... args) -> R {
            return op(self.net, CaseNameToIndex(&self.net, caseName), std::move(args)...);
        },
        doc, py::arg("case_name"), names...);
}

template <class R, class... Args, class... Names>
void DefCaseNodeMethod(NetworkClass& cls, const char* name, const char* doc,
                       R (*op)(QUV_network&, int, int, Args...), const Names&... names) {
    cls.def(
        name,
        [op](PyNetwork& self, int index, int handle, Args... args) -> R {
            return op(self.net, index, handle, std::move(args)...);
        },
        doc, py::arg("case_index"), py::arg("node_handle"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, int index, const std::string& id, Args... args) -> R {
            return op(self.net, index, NodeIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, py::arg("case_index"), py::arg("node_id"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, int handle, Args... args) -> R {
            return op(self.net, CaseNameToIndex(&self.net, caseName), handle, std::move(args)...);
        },
        doc, py::arg("case_name"), py::arg("node_handle"), names...);
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, const std::string& id, Args... args) -> R {
            const int index = CaseNameToIndex(&self.net, caseName);
            return op(self.net, index, NodeIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, py::arg("case_name"), py::arg("node_id"), names...);
}

QUV_case& CaseAt(QUV_network& net, int index) { return CaseIndexValidation(&net, index); }

// ---- library ----

int AddCase(QUV_network& net, const std::string& name) {
    if (net.FindCase(name) >= 0) RaiseStatus(-32, "Network.AddCase", "Case with a given name already exists");
    if (net.AddCase(name) == nullptr) RaiseStatus(-30, "Network.AddCase", "Cannot add a case with a given name");
    return net.FindCase(name);
}

int FindCase(QUV_network& net, const std::string& name) {
    const int index = net.FindCase(name);
    if (index < 0) RaiseStatus(-30, "Network.FindCase", "Cannot find a case with a given name");
    return index;
}

std::vector<std::string> GetAllCaseNames(QUV_network& net) {
    std::vector<std::string> names;
    for (int i = 0; i < net.GetCaseCount(); ++i) names.push_back(net.GetCase(i)->GetName());
    return names;
}

// ---- texts and stamps ----

void SetCaseName(QUV_network& net, int index, std::string name) {
    QUV_case& c = CaseAt(net, index);
    RaiseOnLoggedStatus(net, "Network.SetCaseName", [&] { return c.SetName(name); });
}
std::string GetCaseDescription(QUV_network& net, int index) { return CaseAt(net, index).GetDescription(); }
void SetCaseDescription(QUV_network& net, int index, std::string text) { CaseAt(net, index).SetDescription(text); }
std::string GetCaseCategory(QUV_network& net, int index) { return CaseAt(net, index).GetCategory(); }
void SetCaseCategory(QUV_network& net, int index, std::string text) { CaseAt(net, index).SetCategory(text); }
std::int64_t GetCaseCreated(QUV_network& net, int index) { return CaseAt(net, index).GetCreated(); }
void SetCaseCreated(QUV_network& net, int index, std::int64_t stamp) { CaseAt(net, index).SetCreated(stamp); }
std::int64_t GetCaseLastModified(QUV_network& net, int index) { return CaseAt(net, index).GetLastModified(); }
void SetCaseLastModified(QUV_network& net, int index, std::int64_t stamp) {
    CaseAt(net, index).SetLastModified(stamp);
}

// ---- evidence ----

PyCaseEvidenceInfo Record(int type, int slice) {
    PyCaseEvidenceInfo r;
    r.type = type;
    r.discrete = 0;
    r.continuous = 0.0;
    r.slice = slice;
    return r;
}

int GetCaseEvidenceCount(QUV_network& net, int index) { return CaseAt(net, index).GetEvidenceCount(); }

void DeleteCaseEvidence(QUV_network& net, int index, int handle) {
    QUV_case& c = CaseAt(net, index);
    c.DeleteEvidence(c.FindEvidence(handle));
}

void SetCaseEvidence(QUV_network& net, int index, int handle, PyCaseEvidenceInfo info) {
    QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(
        net, "Network.SetCaseEvidence",
        [&] {
            switch (info.type) {
                case 0:
                    return c.SetEvidence(handle, info.discrete);
                case 1:
                    return c.SetEvidence(handle, info.continuous);
                case 2:
                    return c.SetEvidence(handle, info.virtual_);
                default:
                    return -1;
            }
        },
        [&](int) {
            return "Case evidence type " + std::to_string(info.type) +
                   " is none of 0 (discrete), 1 (continuous) and 2 (virtual)";
        });
}

void SetCaseTemporalEvidence(QUV_network& net, int index, int handle, std::vector<PyCaseEvidenceInfo> records) {
    QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    QUV_temporalDiscreteList states;
    QUV_temporalContinuousList values;
    QUV_temporalVirtualList likelihoods;
    for (const auto& r : records) {
        if (r.type == 0) states.emplace_back(r.slice, r.discrete);
        if (r.type == 1) values.emplace_back(r.slice, r.continuous);
        if (r.type == 2) likelihoods.emplace_back(r.slice, r.virtual_);
    }
    RaiseOnLoggedStatus(net, "Network.SetCaseTemporalEvidence",
                        [&] { return c.SetTemporalEvidence(handle, states, values, likelihoods); });
}

PyCaseEvidenceInfo GetCaseEvidence(QUV_network& net, int index, int handle) {
    const QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    const int entry = c.FindEvidence(handle);
    int node = 0;
    int state = 0;
    double value = 0.0;
    std::vector<double> likelihoods;
    if (c.GetEvidence(entry, node, state) == 0) {
        PyCaseEvidenceInfo r = Record(0, 0);
        r.discrete = state;
        return r;
    }
    if (c.GetEvidence(entry, node, value) == 0) {
        PyCaseEvidenceInfo r = Record(1, 0);
        r.continuous = value;
        return r;
    }
    if (c.GetEvidence(entry, node, likelihoods) == 0) {
        PyCaseEvidenceInfo r = Record(2, 0);
        r.virtual_ = std::move(likelihoods);
        return r;
    }
    RaiseStatus(-3, "Network.GetCaseEvidence", "Cannot get case evidence");
}

std::vector<PyCaseEvidenceInfo> GetCaseTemporalEvidence(QUV_network& net, int index, int handle) {
    const QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    int node = 0;
    QUV_temporalDiscreteList states;
    QUV_temporalContinuousList values;
    QUV_temporalVirtualList likelihoods;
    c.GetTemporalEvidence(c.FindEvidence(handle), node, states, values, likelihoods);
    std::vector<PyCaseEvidenceInfo> out;
    for (const auto& [slice, state] : states) {
        out.push_back(Record(0, slice));
        out.back().discrete = state;
    }
    for (const auto& [slice, value] : values) {
        out.push_back(Record(1, slice));
        out.back().continuous = value;
    }
    for (const auto& [slice, v] : likelihoods) {
        out.push_back(Record(2, slice));
        out.back().virtual_ = v;
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.slice < b.slice; });
    return out;
}

QUV_intArray EvidenceNodes(QUV_network& net, int index) {
    const QUV_case& c = CaseAt(net, index);
    QUV_intArray nodes;
    for (int i = 0; i < c.GetEvidenceCount(); ++i) nodes.Add(c.GetEvidenceNode(i));
    return nodes;
}
std::vector<int> GetCaseEvidenceNodes(QUV_network& net, int index) { return ToVector(EvidenceNodes(net, index)); }
std::vector<std::string> GetCaseEvidenceNodeIds(QUV_network& net, int index) {
    return HandlesToNodeIds(&net, EvidenceNodes(net, index));
}

// ---- targets ----

bool IsCaseTarget(QUV_network& net, int index, int handle) { return CaseAt(net, index).IsTarget(handle); }
int GetCaseTargetCount(QUV_network& net, int index) { return CaseAt(net, index).GetTargetCount(); }
void SetCaseTargets(QUV_network& net, int index, std::vector<int> handles) { CaseAt(net, index).SetTargets(handles); }
void SetCaseTargetIds(QUV_network& net, int index, std::vector<std::string> ids) {
    QUV_case& c = CaseAt(net, index);
    c.SetTargets(NodeIdsToHandles(&net, ids));
}
std::vector<int> GetCaseTargets(QUV_network& net, int index) { return CaseAt(net, index).GetTargets(); }
std::vector<std::string> GetCaseTargetIds(QUV_network& net, int index) {
    QUV_intArray handles;
    for (int h : CaseAt(net, index).GetTargets()) handles.Add(h);
    return HandlesToNodeIds(&net, handles);
}

// ---- case and network ----

// Whatever the network refuses is skipped and the rest applied; the refusal is then raised, naming
// each entry that was not restored.
void ApplyCaseToNetwork(QUV_network& net, int index) {
    QUV_case& c = CaseAt(net, index);
    RaiseOnLoggedStatus(net, "Network.ApplyCaseToNetwork", [&] { return c.ApplyToNetwork(); });
}
void SaveNetworkToCase(QUV_network& net, int index) { CaseAt(net, index).ReadFromNetwork(); }

}  // namespace

void AddNetworkCaseMethods(NetworkClass& cls) {
    cls.def(
        "add_case", [](PyNetwork& self, const std::string& name) { return AddCase(self.net, name); },
        "Adds a new case to the network", py::arg("case_name"));
    cls.def(
        "find_case", [](PyNetwork& self, const std::string& name) { return FindCase(self.net, name); },
        "Finds the index of a case by name", py::arg("case_name"));
    cls.def(
        "delete_case",
        [](PyNetwork& self, int index) {
            RaiseOnLoggedStatus(self.net, "Network.DeleteCase", [&] { return self.net.DeleteCase(index); });
        },
        "Deletes a case", py::arg("case_index"));
    cls.def(
        "delete_case",
        [](PyNetwork& self, const std::string& name) {
            const int index = CaseNameToIndex(&self.net, name);
            RaiseOnLoggedStatus(self.net, "Network.DeleteCase", [&] { return self.net.DeleteCase(index); });
        },
        "Deletes a case", py::arg("case_name"));
    cls.def(
        "delete_all_cases", [](PyNetwork& self) { self.net.DeleteAllCases(); }, "Deletes all stored cases");
    cls.def(
        "get_case_count", [](PyNetwork& self) { return self.net.GetCaseCount(); },
        "Returns the total number of cases in the network");
    cls.def(
        "enable_case_sync", [](PyNetwork& self, bool enable) { self.net.SetCaseSync(enable ? 1 : 0); },
        "Enables or disables case-to-network synchronization", py::arg("enable"));
    cls.def(
        "is_case_sync_enabled", [](PyNetwork& self) { return self.net.IsCaseSyncEnabled() != 0; },
        "Checks whether case synchronization is enabled");
    cls.def(
        "get_all_case_names", [](PyNetwork& self) { return GetAllCaseNames(self.net); },
        "Returns a list of all case names");

    DefCaseMethod(cls, "set_case_name", "Sets the name of a case", &SetCaseName, py::arg("name"));
    DefCaseMethod(cls, "get_case_description", "Returns the description of a case", &GetCaseDescription);
    DefCaseMethod(cls, "set_case_description", "Sets the description of a case", &SetCaseDescription,
                  py::arg("description"));
    DefCaseMethod(cls, "get_case_category", "Returns the category of a case", &GetCaseCategory);
    DefCaseMethod(cls, "set_case_category", "Sets the category of a case", &SetCaseCategory, py::arg("category"));
    DefCaseMethod(cls, "get_case_created", "Returns the creation timestamp of a case", &GetCaseCreated);
    DefCaseMethod(cls, "set_case_created", "Sets the creation timestamp of a case", &SetCaseCreated,
                  py::arg("created"));
    DefCaseMethod(cls, "get_case_last_modified", "Returns the last modified timestamp of a case",
                  &GetCaseLastModified);
    DefCaseMethod(cls, "set_case_last_modified", "Sets the last modified timestamp of a case", &SetCaseLastModified,
                  py::arg("created"));

    DefCaseMethod(cls, "get_case_evidence_count", "Returns the number of evidence entries in a case",
                  &GetCaseEvidenceCount);
    DefCaseNodeMethod(cls, "delete_case_evidence", "Deletes all evidence for a case", &DeleteCaseEvidence);
    DefCaseNodeMethod(cls, "set_case_evidence", "Sets evidence for a node in a case", &SetCaseEvidence,
                      py::arg("case_evidence"));
    DefCaseNodeMethod(cls, "set_case_temporal_evidence", "Sets temporal evidence for a node in a case",
                      &SetCaseTemporalEvidence, py::arg("case_temporal_evidence"));
    DefCaseNodeMethod(cls, "get_case_evidence", "Gets evidence from a case", &GetCaseEvidence);
    DefCaseNodeMethod(cls, "get_case_temporal_evidence", "Gets temporal evidence from a case",
                      &GetCaseTemporalEvidence);
    DefCaseMethod(cls, "get_case_evidence_nodes", "Returns handles of nodes with evidence in a case",
                  &GetCaseEvidenceNodes);
    DefCaseMethod(cls, "get_case_evidence_node_ids", "Returns IDs of nodes with evidence in a case",
                  &GetCaseEvidenceNodeIds);

    DefCaseNodeMethod(cls, "is_case_target", "Checks whether a node is a target in the given case", &IsCaseTarget);
    DefCaseMethod(cls, "get_case_target_count", "Returns the number of target nodes in a case", &GetCaseTargetCount);
    DefCaseMethod(cls, "set_case_targets", "Sets target nodes for a case", &SetCaseTargets, py::arg("target_handles"));
    DefCaseMethod(cls, "set_case_targets", "Sets target nodes for a case", &SetCaseTargetIds, py::arg("target_ids"));
    DefCaseMethod(cls, "get_case_targets", "Returns handles of target nodes in a case", &GetCaseTargets);
    DefCaseMethod(cls, "get_case_target_ids", "Returns the IDs of target nodes in a case", &GetCaseTargetIds);

    DefCaseMethod(cls, "apply_case_to_network", "Applies case evidence to the current network state",
                  &ApplyCaseToNetwork);
    DefCaseMethod(cls, "save_network_to_case", "Saves current network state to a case", &SaveNetworkToCase);
}
