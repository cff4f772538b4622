// `Network`: the case library. Every method that takes a case is registered with the case index and
// with the case name; the name form resolves the index first. Methods that also take a node come in
// four forms (case index or name, node handle or identifier), the case resolved before the node. The
// docstring goes with each method's last form.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/case_library.h"
#include "python/bind_network.h"

namespace py = pybind11;

namespace {

// Exposes a network's stored evidence cases to Python: creating, finding and deleting them, their
// texts and time stamps, evidence, targets, and the exchange with the network's current state. The
// work is done by plain functions that take the network and a case index, and two registration
// templates wrap such a function in overloads that turn names and identifiers into indices and
// handles first. Inside, CaseAt is the usual gate from index to case, and node handles and texts
// are checked before the case is changed where a method needs it. Engine refusals become
// exceptions through the status helpers. Cases are addressed by position, so an index kept by a
// caller can name a different case after a deletion.
template <class R, class... Args, class... Names>
void DefCaseMethod(NetworkClass& cls, const char* name, const char* doc, R (*op)(QUV_network&, int, Args...),
                   const Names&... names) {
    // `op` is captured by value because the lambda lives on in the Python class after this
    // function returns. The index is passed unchecked; the wrapped function has to validate it.
    // `names` must hold one keyword for each further argument of `op`, since pybind11 refuses to
    // compile a partly annotated argument list.
    cls.def(
        name, [op](PyNetwork& self, int index, Args... args) -> R { return op(self.net, index, std::move(args)...); },
        kDocBelow, py::arg("case_index"), names...);
    // An int does not convert to a string nor a string to an int, so the type of the first
    // argument decides between the two forms. The docstring goes here because the earlier form
    // carries the marker that refers to the later one.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, Args... args) -> R {
            // The name becomes an index within the same call, so the index cannot have gone stale
            // in between. A name that no case has raises -3 here, before `op` runs, the code an
            // index out of range gets in the methods registered this way.
            return op(self.net, CaseNameToIndex(&self.net, caseName), std::move(args)...);
        },
        doc, py::arg("case_name"), names...);
}

// Wraps a function taking a case index and a node handle, in that order. Both are plain ints, so a
// function written with the two swapped would still compile and register; the order has to be kept
// by hand. The further arguments are moved into `op`, which suits the functions here that take
// strings, records and lists by value.
template <class R, class... Args, class... Names>
void DefCaseNodeMethod(NetworkClass& cls, const char* name, const char* doc,
                       R (*op)(QUV_network&, int, int, Args...), const Names&... names) {
    // Neither number is checked in this form. Whether a bad handle is refused depends on the
    // wrapped function: the evidence setters and getters validate it, while is_case_target and
    // delete_case_evidence pass it on as it is.
    cls.def(
        name,
        [op](PyNetwork& self, int index, int handle, Args... args) -> R {
            return op(self.net, index, handle, std::move(args)...);
        },
        kDocBelow, py::arg("case_index"), py::arg("node_handle"), names...);
    // The identifier is replaced by its handle here, so the wrapped function never needs to know
    // which form was called.
    cls.def(
        name,
        [op](PyNetwork& self, int index, const std::string& id, Args... args) -> R {
            return op(self.net, index, NodeIdToHandle(&self.net, id), std::move(args)...);
        },
        kDocBelow, py::arg("case_index"), py::arg("node_id"), names...);
    // The handle is passed through as given, next to an index freshly looked up from the name.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, int handle, Args... args) -> R {
            return op(self.net, CaseNameToIndex(&self.net, caseName), handle, std::move(args)...);
        },
        kDocBelow, py::arg("case_name"), py::arg("node_handle"), names...);
    // With four combinations of int and str, the argument types match exactly one form. The full
    // docstring stands on this last one.
    cls.def(
        name,
        [op](PyNetwork& self, const std::string& caseName, const std::string& id, Args... args) -> R {
            // Resolved in a statement of its own because C++ does not fix the order in which
            // function arguments are evaluated. With both lookups inside the call, an unknown case
            // together with an unknown node could report either one; this way the case is reported
            // first.
            const int index = CaseNameToIndex(&self.net, caseName);
            return op(self.net, index, NodeIdToHandle(&self.net, id), std::move(args)...);
        },
        doc, py::arg("case_name"), py::arg("node_id"), names...);
}

// The gate through which the functions below reach a case: a bad index raises -3 instead of being
// used. The reference points at the network's own case, so changes through it are permanent, and
// it should not be kept beyond the call, as the case may be deleted later.
QUV_case& CaseAt(QUV_network& net, int index) { return CaseIndexValidation(&net, index); }

// ---- library ----

int AddCase(QUV_network& net, const std::string& name) {
    // A case's texts are kept whole, but no file could hold a zero byte of them.
    HeldTextValidation(name, -30, "Network.AddCase");
    // Tested ahead of the engine's own refusal so that a duplicate gets its own code, -32. Without
    // this line it would fall under the general -30 below, and a caller could not tell a taken
    // name from an unusable one.
    if (net.FindCase(name) >= 0) RaiseStatus(-32, "Network.AddCase", "Case with a given name already exists");
    // A null pointer means the engine did not take the name. Duplicates are dealt with above, so
    // this covers what remains, such as an empty name.
    if (net.AddCase(name) == nullptr) RaiseStatus(-30, "Network.AddCase", "Cannot add a case with a given name");
    // The engine gives back a pointer, but Python addresses cases by index, so the position is
    // looked up by name. The lookup is unambiguous because the name was not in use before.
    return net.FindCase(name);
}

// Turns the engine's negative "not found" into an exception, so Python never receives -1, which it
// might use as an index. The code here is -30, while methods that take a case by name raise -3 for
// the same situation; callers may depend on the difference.
int FindCase(QUV_network& net, const std::string& name) {
    const int index = net.FindCase(name);
    if (index < 0) RaiseStatus(-30, "Network.FindCase", "Cannot find a case with a given name");
    return index;
}

// The position of a name in the list is the index of its case, so the loop must neither skip nor
// sort. The pointer needs no null test because `i` stays below the count. The list is a snapshot:
// after a deletion its later positions no longer match.
std::vector<std::string> GetAllCaseNames(QUV_network& net) {
    std::vector<std::string> names;
    for (int i = 0; i < net.GetCaseCount(); ++i) names.push_back(net.GetCase(i)->GetName());
    return names;
}

// ---- texts and stamps ----

void SetCaseName(QUV_network& net, int index, std::string name) {
    // The case is fetched before the text is looked at, so a call with both a bad index and a bad
    // name reports the index, and nothing has changed by then.
    QUV_case& c = CaseAt(net, index);
    HeldTextValidation(name, -30, "Network.SetCaseName");
    // The engine judges the new name against the other cases and returns a status; running it
    // inside the helper lets the exception carry the logged reason. A refusal leaves the case
    // under its old name, which Python code may still be using to address it.
    RaiseOnLoggedStatus(net, "Network.SetCaseName", [&] { return c.SetName(name); });
}
std::string GetCaseDescription(QUV_network& net, int index) { return CaseAt(net, index).GetDescription(); }
void SetCaseDescription(QUV_network& net, int index, std::string text) {
    QUV_case& c = CaseAt(net, index);
    // A refused text raises -2 here, where a refused name raises -30. The engine call that follows
    // reports no status, so this check has to come first and is what a caller hears of a bad text.
    HeldTextValidation(text, -2, "Network.SetCaseDescription");
    c.SetDescription(text);
}
std::string GetCaseCategory(QUV_network& net, int index) { return CaseAt(net, index).GetCategory(); }
// Works as SetCaseDescription does: case first, then text, then a store without a status. The
// category is a free text, and nothing here compares it with the categories of other cases.
void SetCaseCategory(QUV_network& net, int index, std::string text) {
    QUV_case& c = CaseAt(net, index);
    HeldTextValidation(text, -2, "Network.SetCaseCategory");
    c.SetCategory(text);
}
std::int64_t GetCaseCreated(QUV_network& net, int index) { return CaseAt(net, index).GetCreated(); }
// The stamp is stored without being interpreted, negative numbers included. The 64-bit type sets
// the range: pybind11 rejects a larger Python int with a TypeError before this function is
// reached.
void SetCaseCreated(QUV_network& net, int index, std::int64_t stamp) { CaseAt(net, index).SetCreated(stamp); }
std::int64_t GetCaseLastModified(QUV_network& net, int index) { return CaseAt(net, index).GetLastModified(); }
// Changing a case does not lead here by itself. A caller that wants the stamp to follow its edits
// has to set it after them.
void SetCaseLastModified(QUV_network& net, int index, std::int64_t stamp) {
    CaseAt(net, index).SetLastModified(stamp);
}

// ---- evidence ----

PyCaseEvidenceInfo Record(int type, int slice) {
    // The scalar fields get fixed values and the likelihood list starts empty, so a record shows
    // 0, 0.0 and [] in the fields its type does not use. The caller then fills the one field that
    // belongs to `type`.
    PyCaseEvidenceInfo r;
    r.type = type;
    r.discrete = 0;
    r.continuous = 0.0;
    r.slice = slice;
    return r;
}

// Counts nodes, not pieces of evidence: a node with evidence on slices 1 and 3 adds one to the
// count, although get_case_temporal_evidence gives two records for it.
int GetCaseEvidenceCount(QUV_network& net, int index) { return CaseAt(net, index).GetEvidenceCount(); }

void DeleteCaseEvidence(QUV_network& net, int index, int handle) {
    QUV_case& c = CaseAt(net, index);
    // A case numbers its evidence entries separately from node handles, so the handle is
    // translated first; passing the handle itself would hit some other node's entry. The result is
    // not examined, which is why deleting evidence that is not there ends quietly.
    c.DeleteEvidence(c.FindEvidence(handle));
}

// Stores evidence for slice 0. The record's `slice` is not read, so a record marked with slice 3
// is stored for slice 0 all the same; other slices go through SetCaseTemporalEvidence.
void SetCaseEvidence(QUV_network& net, int index, int handle, PyCaseEvidenceInfo info) {
    QUV_case& c = CaseAt(net, index);
    // Checked before the type, so a missing node is reported as -3 even when the record's type is
    // wrong too.
    NodeHandleValidation(&net, handle);
    RaiseOnLoggedStatus(
        net, "Network.SetCaseEvidence",
        [&] {
            // The three calls differ only in the type of their second argument, and that type
            // selects the kind of evidence: an int is an outcome index, a double a value, a vector
            // a list of likelihoods. Changing the type of a record field could therefore pick
            // another overload and store evidence of a different kind without a compile error.
            switch (info.type) {
                case 0:
                    return c.SetEvidence(handle, info.discrete);
                case 1:
                    return c.SetEvidence(handle, info.continuous);
                case 2:
                    return c.SetEvidence(handle, info.virtual_);
                default:
                    // An unknown type is refused without calling the case, so what it held for the
                    // node stays.
                    return -1;
            }
        },
        [&](int) {
            // For an unknown type the engine was never called and has logged no reason, so the
            // text is made here. Type 7, for example, gives "Case evidence type 7 is none of 0
            // (discrete), 1 (continuous) and 2 (virtual)".
            return "Case evidence type " + std::to_string(info.type) +
                   " is none of 0 (discrete), 1 (continuous) and 2 (virtual)";
        });
}

void SetCaseTemporalEvidence(QUV_network& net, int index, int handle, std::vector<PyCaseEvidenceInfo> records) {
    QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    // The engine takes one list for each kind of evidence, with the slice as the first part of
    // each element, while Python gives a single mixed list. The three lists start empty and may
    // stay so.
    QUV_temporalDiscreteList states;
    QUV_temporalContinuousList values;
    QUV_temporalVirtualList likelihoods;
    // Sorts the records by type and keeps their order within a type. An outcome 0 on slice 1 and
    // likelihoods [0.8, 0.2] on slice 3 become states {(1, 0)} and likelihoods {(3, [0.8, 0.2])},
    // with no values.
    for (const auto& r : records) {
        // A record whose type matches none of the three tests is dropped without an error. If that
        // leaves the three lists empty, the call still goes on, and the engine refuses the empty
        // set.
        if (r.type == 0) states.emplace_back(r.slice, r.discrete);
        if (r.type == 1) values.emplace_back(r.slice, r.continuous);
        if (r.type == 2) likelihoods.emplace_back(r.slice, r.virtual_);
    }
    // The lists go over in one call because it replaces what the case held for the node. Sending
    // one kind at a time would let a later call wipe out what an earlier one stored.
    RaiseOnLoggedStatus(net, "Network.SetCaseTemporalEvidence",
                        [&] { return c.SetTemporalEvidence(handle, states, values, likelihoods); });
}

// Finds the kind of the evidence by trying: GetEvidence has an overload for each kind, told apart
// by the type of the output variable, and gives 0 when the entry holds that kind. The first
// success fills a record and returns; three failures mean there is nothing on slice 0, which is an
// error here, unlike in GetCaseTemporalEvidence.
PyCaseEvidenceInfo GetCaseEvidence(QUV_network& net, int index, int handle) {
    const QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    // The lookup is not tested on its own. A node without an entry makes the three attempts below
    // fail and ends at the error message, the same way as an entry without slice 0.
    const int entry = c.FindEvidence(handle);
    // Receives the entry's node, which the caller knows already; it is there because the engine's
    // call writes it.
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
        // The local vector is not used again after this, so its storage is handed to the record
        // instead of being copied.
        r.virtual_ = std::move(likelihoods);
        return r;
    }
    // What the case holds for the node instead: nothing, or slices after 0 only.
    std::string why = "Case '" + c.GetName() + "' holds no evidence for node '" + NodeIdText(*net.GetNode(handle)) + "'";
    // The record may be missing or empty, and the plain "holds no evidence" is then the whole
    // reason. Otherwise the case does hold something, and the message is extended, so that the
    // caller does not take the node for one without evidence.
    if (const QUV_caseNodeEvidence* record = c.GetRecord(entry); record != nullptr && !record->entries.empty()) {
        std::string slices;
        // The separator is put before each number but the first, so slices 2 and 5 read "2, 5"
        // with nothing trailing.
        for (const auto& e : record->entries) slices += (slices.empty() ? "" : ", ") + std::to_string(e.slice);
        // Completes the sentence begun above and picks the singular or plural: one entry gives
        // "only in slice 2", two give "only in slices 2, 5".
        why += " in slice 0, only in slice" + std::string(record->entries.size() > 1 ? "s " : " ") + slices +
               " (get_case_temporal_evidence reads them)";
    }
    // Control must not come back from here: the function returns a record, and running off its end
    // without a return value would be undefined behaviour.
    RaiseStatus(-3, "Network.GetCaseEvidence", "Cannot get case evidence. " + why);
}

std::vector<PyCaseEvidenceInfo> GetCaseTemporalEvidence(QUV_network& net, int index, int handle) {
    const QUV_case& c = CaseAt(net, index);
    NodeHandleValidation(&net, handle);
    int node = 0;
    QUV_temporalDiscreteList states;
    QUV_temporalContinuousList values;
    QUV_temporalVirtualList likelihoods;
    // The status is not looked at. When the node has no temporal evidence the lists stay empty and
    // the caller gets an empty list, so the absence of evidence is an ordinary answer here.
    c.GetTemporalEvidence(c.FindEvidence(handle), node, states, values, likelihoods);
    std::vector<PyCaseEvidenceInfo> out;
    // Each piece becomes a record of its kind, appended first and then completed through `back()`.
    // The three loops run one after another, so at this stage the result is grouped by kind and
    // not by slice.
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
    // Merges the three groups into slice order: an outcome on slice 3 and a value on slice 1 come
    // out with the value first. The sort is stable, so records that share a slice keep the order
    // outcome, value, likelihoods, and the result is the same from call to call.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.slice < b.slice; });
    return out;
}

// Gathers the nodes in the order of the case's entries. Both public getters below use it, so their
// lists run in parallel: position i of the handles and position i of the identifiers name the same
// node. The engine's array type is used because HandlesToNodeIds takes it.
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
// A target the network would refuse is refused here, as set_target refuses it: a handle kept for a
// node to come would name whichever node takes it.
void SetCaseTargets(QUV_network& net, int index, std::vector<int> handles) {
    QUV_case& c = CaseAt(net, index);
    // The whole list is checked before the case is touched. With one good handle and one bad one,
    // the call raises and the earlier targets stay complete, where checking while storing could
    // leave half of the new list.
    for (int h : handles) NodeHandleValidation(&net, h);
    RaiseOnLoggedStatus(net, "Network.SetCaseTargets", [&] { return c.SetTargets(handles); });
}
void SetCaseTargetIds(QUV_network& net, int index, std::vector<std::string> ids) {
    QUV_case& c = CaseAt(net, index);
    // The identifiers are resolved as a whole before the targets change, so an unknown one leaves
    // the old targets in place. The text passed along tells the error which operation and role the
    // identifier had. The handles need no second check, having just been looked up.
    const std::vector<int> handles = NodeIdsToHandles(&net, ids, "Network.SetCaseTargets as a target");
    RaiseOnLoggedStatus(net, "Network.SetCaseTargets", [&] { return c.SetTargets(handles); });
}
std::vector<int> GetCaseTargets(QUV_network& net, int index) { return CaseAt(net, index).GetTargets(); }
// Differs from GetCaseTargets for a stored handle that no longer names a node: that function
// returns the number as stored, while this one needs an identifier and raises.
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
    // The case acts on the network it belongs to, the same one whose log the helper reads for the
    // message. An exception from here does not mean that nothing happened: the entries that were
    // accepted remain in the network.
    RaiseOnLoggedStatus(net, "Network.ApplyCaseToNetwork", [&] { return c.ApplyToNetwork(); });
}
// The opposite direction of ApplyCaseToNetwork. It reports no status, so an index that names no
// case is the one refusal seen here.
void SaveNetworkToCase(QUV_network& net, int index) { CaseAt(net, index).ReadFromNetwork(); }

}  // namespace

// Registers the methods. Those that work on the library as a whole are defined directly, while the
// methods on a single case go through the two templates, with delete_case as the exception. The
// keyword names given here are part of the Python interface: changing one breaks callers that pass
// arguments by name.
void AddNetworkCaseMethods(NetworkClass& cls) {
    cls.def(
        "add_case", [](PyNetwork& self, const std::string& name) { return AddCase(self.net, name); },
        R"doc(Adds a new case to the network

A case is a named, stored evidence scenario: evidence per node (of any kind, per slice in a
dynamic network), targets, a description, a category and two time stamps. Cases are saved with the
network in the XML format and copied with it. The new case is empty.

Args:
    case_name (str): its name, any non-empty text no other case has.

Returns:
    int: the new case's index (the last).

Raises:
    TOLVAException: -32 for a name another case has; -30 for an empty name.

Example:
    index = net.add_case("patient 17")
    net.save_network_to_case(index)      # store the evidence now entered)doc", py::arg("case_name"));
    cls.def(
        "find_case", [](PyNetwork& self, const std::string& name) { return FindCase(self.net, name); },
        R"doc(Finds the index of a case by name

Args:
    case_name (str): the case's name (letter case counts).

Returns:
    int: its index.

Raises:
    TOLVAException: -30 if no case has the name.)doc", py::arg("case_name"));
    // Written out by hand instead of through DefCaseMethod because the index goes straight to the
    // engine, without CaseAt. That is why an index out of range raises the engine's -2 here, while
    // the other methods raise -3.
    cls.def(
        "delete_case",
        [](PyNetwork& self, int index) {
            RaiseOnLoggedStatus(self.net, "Network.DeleteCase", [&] { return self.net.DeleteCase(index); });
        },
        kDocBelow, py::arg("case_index"));
    cls.def(
        "delete_case",
        [](PyNetwork& self, const std::string& name) {
            // The name is resolved first and raises -3 when unknown, so the deletion below
            // receives an index that was valid a moment before. Since later cases move down,
            // addressing by name is the steadier way to delete several in a row.
            const int index = CaseNameToIndex(&self.net, name);
            RaiseOnLoggedStatus(self.net, "Network.DeleteCase", [&] { return self.net.DeleteCase(index); });
        },
        R"doc(Deletes a case

The cases after it move one index down.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Raises:
    TOLVAException: -2 for an index out of range; -3 for a name no case has.)doc", py::arg("case_name"));
    cls.def(
        "delete_all_cases", [](PyNetwork& self) { self.net.DeleteAllCases(); }, R"doc(Deletes all stored cases

Removes every case of the network; the network's own evidence and targets stay.)doc");
    cls.def(
        "get_case_count", [](PyNetwork& self) { return self.net.GetCaseCount(); },
        R"doc(Returns the total number of cases in the network

Returns:
    int: the number of cases.)doc");
    // The engine takes this switch as an int, so the bool is spelled out as 1 or 0;
    // is_case_sync_enabled turns the number back with a comparison against 0.
    cls.def(
        "enable_case_sync", [](PyNetwork& self, bool enable) { self.net.SetCaseSync(enable ? 1 : 0); },
        R"doc(Enables or disables case-to-network synchronization

While on (the default), the cases follow changes to the network: evidence stored in a case keeps
naming the same outcomes when outcomes are added, deleted or reordered, and goes with a deleted
node; through a change of a node's kind (set_node_type) a case keeps what the new kind can take,
and through set_slice_count the slices that stay. What goes is said in the network's log
(redirect_log shows it), with its reason. While off, the cases are left as they are; what their
nodes can no longer take is then refused when the case is applied, and not written to files.

Args:
    enable (bool): True to keep the cases in step with the network.)doc", py::arg("enable"));
    cls.def(
        "is_case_sync_enabled", [](PyNetwork& self) { return self.net.IsCaseSyncEnabled() != 0; },
        R"doc(Checks whether case synchronization is enabled

Returns:
    bool: whether the cases follow changes to the network (True by default).)doc");
    cls.def(
        "get_all_case_names", [](PyNetwork& self) { return GetAllCaseNames(self.net); },
        R"doc(Returns a list of all case names

Returns:
    list[str]: the names, in index order.)doc");

    // The second keyword is `name`, distinct from the `case_name` that selects the case, so a
    // rename can be written with both given by keyword.
    DefCaseMethod(cls, "set_case_name", R"doc(Sets the name of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by its current name.
    name (str): the new name, non-empty and no other case's.

Raises:
    TOLVAException: -3 for a case that does not exist; -32 for a name another case has; -30 for an
        empty name.)doc", &SetCaseName, py::arg("name"));
    DefCaseMethod(cls, "get_case_description", R"doc(Returns the description of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    str: its description, "" when it has none.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &GetCaseDescription);
    DefCaseMethod(cls, "set_case_description", R"doc(Sets the description of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    description (str): the description, any text.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &SetCaseDescription,
                  py::arg("description"));
    DefCaseMethod(cls, "get_case_category", R"doc(Returns the category of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    str: its category, a free text to group cases by, "" when it has none.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &GetCaseCategory);
    DefCaseMethod(cls, "set_case_category", R"doc(Sets the category of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    category (str): the category, any text.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &SetCaseCategory, py::arg("category"));
    DefCaseMethod(cls, "get_case_created", R"doc(Returns the creation timestamp of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    int: the time stamp as stored (0 for a new case); the engine sets none itself.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &GetCaseCreated);
    DefCaseMethod(cls, "set_case_created", R"doc(Sets the creation timestamp of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    created (int): the time stamp, any signed 64-bit number (seconds since 1970, say), kept as
        given.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &SetCaseCreated,
                  py::arg("created"));
    DefCaseMethod(cls, "get_case_last_modified", R"doc(Returns the last modified timestamp of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    int: the time stamp as stored (0 for a new case); the engine sets none itself.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc",
                  &GetCaseLastModified);
    DefCaseMethod(cls, "set_case_last_modified", R"doc(Sets the last modified timestamp of a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    created (int): the time stamp (the argument is named so), any signed 64-bit number, kept as
        given.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &SetCaseLastModified,
                  py::arg("created"));

    DefCaseMethod(cls, "get_case_evidence_count", R"doc(Returns the number of evidence entries in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    int: the number of nodes the case holds evidence for.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc",
                  &GetCaseEvidenceCount);
    DefCaseNodeMethod(cls, "delete_case_evidence", R"doc(Deletes a node's evidence from a case

Deletes the case's evidence for one node (in every slice); the case's evidence for other nodes
stays, and a node without evidence in the case is left as it is, without an error.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a case that does not exist, or a node identifier that names no node.)doc", &DeleteCaseEvidence);
    DefCaseNodeMethod(cls, "set_case_evidence", R"doc(Sets evidence for a node in a case

Stores a node's evidence in the case (for slice 0), replacing what the case held for that node.
Only the fields of the record's type count. What the network would refuse now is refused at once,
with the reason.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the node, by handle or by identifier.
    case_evidence (CaseEvidenceInfo): the evidence: type 0 (CaseEvidenceType.DISCRETE) with the
        outcome index in discrete, type 1 (CONTINUOUS) with the value in continuous, or type 2
        (VIRTUAL) with one likelihood per outcome in virtual, kept divided by their sum as
        set_virtual_evidence keeps them.

Raises:
    TOLVAException: -3 for a case or node that does not exist; -1 for a type other than 0, 1 and
        2; -2 for an outcome index out of range or a value in no interval of the node; -4 for a
        value that is no finite number or a likelihood outside [0, 1]; -3 for likelihoods all 0;
        -51 for evidence the node cannot take (an outcome for a node without outcomes, a value for
        a node that takes none, likelihoods of the wrong count).

Example:
    net.set_case_evidence("patient 17", "Fever", CaseEvidenceInfo(0, 1, 0.0, [], 0)))doc", &SetCaseEvidence,
                      py::arg("case_evidence"));
    DefCaseNodeMethod(cls, "set_case_temporal_evidence", R"doc(Sets temporal evidence for a node in a case

Stores a plate node's evidence for any slices, replacing all the case held for that node. Each
record gives its slice and, by its type, an outcome index, a value or likelihoods; records of
another type are skipped.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the plate node, by handle or by identifier.
    case_temporal_evidence (list[CaseEvidenceInfo]): the evidence, one record per slice given.

Raises:
    TOLVAException: -3 for a case or node that does not exist, or a list with no record of type 0,
        1 or 2, or likelihoods all 0; -51 for a node outside the temporal plate; -2 for a slice
        that is negative or not below get_slice_count(), an outcome index out of range, likelihoods
        of the wrong count or a value in no interval; -4 for a value that is no finite number or a
        likelihood outside [0, 1].

Example:
    net.set_case_temporal_evidence("c1", "Rain", [
        CaseEvidenceInfo(CaseEvidenceType.DISCRETE, 0, 0.0, [], 1),           # outcome 0 on slice 1
        CaseEvidenceInfo(CaseEvidenceType.VIRTUAL, -1, 0.0, [0.8, 0.2], 3)])  # likelihoods on slice 3)doc",
                      &SetCaseTemporalEvidence, py::arg("case_temporal_evidence"));
    DefCaseNodeMethod(cls, "get_case_evidence", R"doc(Gets evidence from a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    CaseEvidenceInfo: the node's slice-0 evidence: its type (0 outcome, 1 value, 2 likelihoods),
    the matching field filled, the others 0, 0.0 or empty, and slice 0.

Raises:
    TOLVAException: -3 for a case or node that does not exist, and when the case holds no slice-0
        evidence for the node (the message says whether it holds later slices).)doc", &GetCaseEvidence);
    DefCaseNodeMethod(cls, "get_case_temporal_evidence", R"doc(Gets temporal evidence from a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the node, by handle or by identifier.

Returns:
    list[CaseEvidenceInfo]: one record per piece of evidence the case holds for the node, with its
    slice, ordered by slice; an empty list when there is none (or the node is outside the plate).

Raises:
    TOLVAException: -3 for a case or node that does not exist.)doc",
                      &GetCaseTemporalEvidence);
    DefCaseMethod(cls, "get_case_evidence_nodes", R"doc(Returns handles of nodes with evidence in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    list[int]: the handles of the nodes the case holds evidence for, in the order it was stored.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc",
                  &GetCaseEvidenceNodes);
    DefCaseMethod(cls, "get_case_evidence_node_ids", R"doc(Returns IDs of nodes with evidence in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    list[str]: the identifiers of the nodes the case holds evidence for.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc",
                  &GetCaseEvidenceNodeIds);

    // The two node forms differ for a node that does not exist: an unknown identifier raises while
    // it is being resolved, whereas an unknown handle is just compared with the stored targets.
    DefCaseNodeMethod(cls, "is_case_target", R"doc(Checks whether a node is a target in the given case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    node_handle (int) / node_id (str): the node, by handle (not checked) or by identifier.

Returns:
    bool: True when the case lists the node among its targets.

Raises:
    TOLVAException: -3 for a case that does not exist, or a node identifier that names no node.)doc", &IsCaseTarget);
    DefCaseMethod(cls, "get_case_target_count", R"doc(Returns the number of target nodes in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    int: the number of targets the case lists.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &GetCaseTargetCount);
    // This name is registered through the template twice, which gives four forms: case by index or
    // name, targets as handles or identifiers. An empty list would fit both element types;
    // pybind11 tries this registration first, so [] takes the handle form, where the check loop
    // has nothing to do and an empty target list is passed on.
    DefCaseMethod(cls, "set_case_targets", kDocBelow, &SetCaseTargets, py::arg("target_handles"));
    DefCaseMethod(cls, "set_case_targets", R"doc(Sets target nodes for a case

Replaces the case's targets, which apply_case_to_network makes the network's targets.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.
    target_handles (list[int]) / target_ids (list[str]): the targets, as handles or identifiers,
        stored in the order given.

Raises:
    TOLVAException: -3 for a case that does not exist, or a handle or identifier that names no
        node; the targets are then as they were.)doc", &SetCaseTargetIds, py::arg("target_ids"));
    DefCaseMethod(cls, "get_case_targets", R"doc(Returns handles of target nodes in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    list[int]: the targets' handles, as stored.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &GetCaseTargets);
    DefCaseMethod(cls, "get_case_target_ids", R"doc(Returns the IDs of target nodes in a case

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Returns:
    list[str]: the targets' identifiers.

Raises:
    TOLVAException: -3 for a case that does not exist, or a stored target handle that names no node.)doc", &GetCaseTargetIds);

    // Counterpart of save_network_to_case below. Evidence entered in the network but not saved to
    // a case beforehand is lost by this call, since the case's evidence replaces it.
    DefCaseMethod(cls, "apply_case_to_network", R"doc(Applies case evidence to the current network state

Replaces the network's evidence and targets by the case's: both are cleared, then the case's
targets set and its evidence entered (controlled values first). An entry the network refuses (an
outcome its tables now rule out, say, or, kept while case synchronization was off, a slice the
network no longer has) is skipped and the rest applied; the call then raises.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Raises:
    TOLVAException: -3 for a case that does not exist; when an entry could not be entered, the
        refusal's code, the message naming each entry and why.

Example:
    net.apply_case_to_network("patient 17")
    net.update_beliefs())doc",
                  &ApplyCaseToNetwork);
    DefCaseMethod(cls, "save_network_to_case", R"doc(Saves current network state to a case

Replaces the case's evidence and targets by the network's current ones; its name, description,
category and time stamps stay. The case keeps the evidence that was entered (outcomes, values,
likelihoods, controlled values): an outcome that evidence forced through deterministic tables
(is_propagated_evidence) is not stored, and comes back from that evidence when the case is
applied.

Args:
    case_index (int) / case_name (str): the case, by index from 0 or by name.

Raises:
    TOLVAException: -3 for a case that does not exist.)doc", &SaveNetworkToCase);
}
