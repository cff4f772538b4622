#pragma once

// Argument checks and conversions shared by every wrapper-core operation. Each check validates one
// argument against the engine object it names and either returns what it looked up or throws (see
// errors.h for how the exceptions reach Python). Checks run before the engine call that mutates, so a
// refused call changes nothing.

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.h"
#include "core/documentation.h"
#include "core/screen_info.h"
#include "core/string_array.h"
#include "core/user_properties.h"
#include "core/utf8_text.h"
#include "python/errors.h"
#include "python/py_wrapper.h"

class QUV_doubleMatrix;
class QUV_network;
class QUV_node;
class QUV_nodeDef;
class QUV_nodeVal;
class QUV_discDef;
struct QUV_submodel;
class QUV_case;

// ---- status checks ----

// A non-zero engine status raises the status error with that code and context and no message.
inline void RaiseOnStatus(int status, std::string_view context) {
    if (status != 0) {
        RaiseError(status, context);
    }
}

// A non-zero engine status raises the status error with the engine's own explanation as its message.
inline void RaiseOnStatusWithText(int status, std::string_view context, std::string_view text) {
    if (status != 0) {
        RaiseError(status, context, text);
    }
}

// Raises unconditionally: argument errors found by the operation itself.
[[noreturn]] inline void RaiseStatus(int code, std::string_view context, std::string_view text) {
    RaiseError(code, context, text);
}

// Memory that runs out in the call, where the engine throws it, raises -42 in function `context`.
template <class Call>
int StatusOrMemory(std::string_view context, Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        RaiseMemoryExhausted(context);
    }
}

// Runs an engine call on the network; a non-zero status raises the status error with the messages
// the call logged (the engine's reason for a refusal). The log is cleared first, as before reading
// or updating: the entries of earlier calls reached their callers in the exceptions they raised, and
// kept they would pile up for the network's life (every refused arc of a session, and every copy of
// the network copying them). The log is looked up again after the call: a refused call that puts the
// whole network back replaces it.
template <class Network, class Call>
void RaiseOnLoggedStatus(Network& net, std::string_view context, Call&& call) {
    net.GetLogger().Clear();
    const int first = net.GetLogger().GetNumberOfEntries();
    const int status = StatusOrMemory(context, call);
    if (status != 0) RaiseStatusWithReasons(status, context, net.GetLogger(), first);
}

// The same, for refusals the engine may leave without a message (a kind that has no such thing, a
// query with nothing to answer): when the call logged nothing, reason(status) gives the message.
template <class Network, class Call, class Reason>
void RaiseOnLoggedStatus(Network& net, std::string_view context, Call&& call, Reason&& reason) {
    net.GetLogger().Clear();
    const int first = net.GetLogger().GetNumberOfEntries();
    const int status = StatusOrMemory(context, call);
    if (status == 0) return;
    const std::string logged = LogReasonsFrom(net.GetLogger(), first);
    RaiseError(status, context, logged.empty() ? std::string(reason(status)) : logged);
}

// ---- texts ----

// The engine reads a text up to its first zero byte, so a text holding one would reach it cut short:
// raises the status error with the code the operation gives a refused text, before anything changes.
inline void WholeTextValidation(const std::string& text, int code, std::string_view context) {
    if (text.find('\0') != std::string::npos) RaiseError(code, context, "The text holds a zero byte");
}

inline void WholeTextsValidation(const std::vector<std::string>& texts, int code, std::string_view context) {
    for (const std::string& text : texts) WholeTextValidation(text, code, context);
}

// A name or free text of a network (QUV_anyNetworkText): besides a zero byte, a character that no XML
// file can hold (a control character other than tab, newline and carriage return, U+FFFE, U+FFFF) is
// refused with the same code, since the network could not be saved in its own format.
inline void HeldTextValidation(const std::string& text, int code, std::string_view context) {
    WholeTextValidation(text, code, context);
    int length = 0;
    if (const char* at = QUV_findUnheldCharacter(text.c_str(), &length)) {
        RaiseError(code, context, "The text holds " + QUV_unheldCharacterText(at, length) + ", which XML files cannot hold");
    }
}

// ---- identifiers ----

// Check error -4 unless the text starts with a letter and holds only letters, digits and underscores
// (bytes of 128 and above count as letters).
void IdentifierValidation(const std::string& text);

// ---- networks, nodes and outcomes ----
// Every check that starts from a network first raises the null-object error when it is absent.

QUV_network& NetworkValidation(QUV_network* net);
// The node's identifier as messages show it ("" when it has none).
std::string NodeIdText(const QUV_node& node);
// Check error -3 for a negative handle, one past the node table or an empty slot.
QUV_node& NodeHandleValidation(QUV_network* net, int handle);
// Status error -4 under "NodeValueValidation" unless the node's value is valid; the message says why
// it is not (NotValidReason).
const QUV_nodeVal& NodeValueValidation(const QUV_node& node);
// Why a node's value is not valid, as refusals to read it end: in an influence diagram, a decision
// gets no policy values without a utility node, and the best-policy search computes only the first
// decision without evidence; while targets are set, a node that is none was not computed; otherwise
// "update the beliefs first".
std::string NotValidReason(const QUV_node& node);
// The handle of the first live node (ascending handles) whose identifier equals the text byte for
// byte; an unknown identifier is reported as the invalid handle -2, and named.
int NodeIdToHandle(QUV_network* net, const std::string& id);
// With a context (the operation and the role, "EM.Learn as a fixed node") an identifier that names no
// node is refused as NodeIdToHandle refuses it, followed by the operation it was given to.
std::vector<int> NodeIdsToHandles(QUV_network* net, const std::vector<std::string>& ids,
                                  const char* context = nullptr);
std::vector<std::string> HandlesToNodeIds(QUV_network* net, const QUV_intArray& handles);
// Check error -2 unless 0 <= index < the definition's outcome count at the moment of the call.
QUV_node& OutcomeIndexValidation(QUV_network* net, int handle, int index);
// Check error -4 when no outcome identifier of the node equals the text.
int OutcomeIdToIndex(QUV_network* net, int handle, const std::string& outcomeId);
// std::invalid_argument (Python ValueError) unless the definition reports more than one outcome.
QUV_discDef& DiscreteDefinitionValidation(QUV_network* net, int handle);
QUV_discDef& DiscreteOutcomeValidation(QUV_network* net, int handle, int index);
// Check error -1 unless the definition has the type code; typeName is how the message names it.
QUV_nodeDef& DefinitionTypeValidation(QUV_network* net, int handle, int typeCode, const char* typeName);
// Check error -2 unless 0 <= index < number of parents.
QUV_node& ParentIndexValidation(QUV_network* net, int handle, int index);
// The parent's position in the node's parent list; check error -4 when no parent has the identifier.
int ParentIdToIndex(QUV_network* net, int handle, const std::string& parentId);
// The definition's parameter table, or null for a kind without one.
const QUV_doubleMatrix* DefinitionArrayLookup(const QUV_node& node);
// Check error -4 when the list length differs from the table size (with a hint for noisy-MAX nodes).
void DefinitionArraySizeValidation(const QUV_node& node, const QUV_doubleMatrix& table, size_t length);
// Status error -4 under the context, naming the first value the node's parameters cannot hold.
void DefinitionValuesValidation(const QUV_node& node, const std::vector<double>& values,
                                std::string_view context);

// ---- reasons of refusals the engine does not log ----

// How a kind that cannot do what was asked is named: "Node 'u' is a UTILITY node, which has no
// outcomes", "Node 'dm' is a DEMORGAN node, whose outcomes are fixed"; "" for a kind with outcomes of
// its own.
std::string OutcomesRefusal(const QUV_node& node);
// "Node 'u' is a UTILITY node" and the like: the start of a reason that names the node's kind.
std::string NodeKindText(const QUV_node& node);
// An outcome as the evidence refusals name it: its id, or its index when it has none.
std::string OutcomeIdText(const QUV_node& node, int k);
// Why a node refused an outcome, or a value (number as Python shows it), without saying so: other
// evidence forces another outcome on it (-26), its kind takes no continuous evidence (-51, a value),
// or else that it refused.
std::string EvidenceRefusal(const QUV_node& node, int outcome, int status);
std::string ValueRefusal(const QUV_node& node, const std::string& number, int status);
// Why a node's value gave no statistic (its mean, its standard deviation) with that status: the
// value is not valid (-4), the outcomes have no numeric values (-3), or the kind has none (-51).
std::string StatisticRefusal(const QUV_node& node, int status, const char* statistic);

// ---- submodels ----

// Check error -4 unless the handle is exactly the handle of a live submodel.
QUV_submodel& SubmodelHandleValidation(QUV_network* net, int handle);
int SubmodelIdToHandle(QUV_network* net, const std::string& id);
// 32768, found by walking the live submodels; check error -1 when the walk does not meet it.
int MainSubmodelLookup(QUV_network* net);

// ---- cases ----

// Check error -3 unless the network has a case at the index.
QUV_case& CaseIndexValidation(QUV_network* net, int index);
// The index of the first case with exactly that name; a name no case has raises the case-index
// error for -1.
int CaseNameToIndex(QUV_network* net, const std::string& name);

// ---- arrays ----

// The engine array becomes a copy of the list (count = list length; storage grows to exactly that length
// when too small). A list longer than an engine array can count raises std::overflow_error.
void VectorToIntArray(const std::vector<int>& values, QUV_intArray& array);

// Arrays that always exist, element for element.
std::vector<int> ToVector(const QUV_intArray& array);
std::vector<double> ToVector(const QUV_doubleArray& array);
// An absent string becomes "".
std::vector<std::string> ToVector(const QUV_stringArray& array);

// An identifier array the engine may not supply: a missing one raises the status error with code -2.
std::vector<std::string> IdArrayToVector(const QUV_idArray* array);

// A number as messages give it ("%g").
inline std::string FormatNumber(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

// An engine text that may be absent, as a string ("" when absent).
inline std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// ---- records ----

std::vector<PyUserProperty> UserPropertiesToRecords(const QUV_userProperties& properties);
std::vector<PyDocItemInfo> DocumentationToRecords(const QUV_documentation& documentation);
// A fresh documentation list holding the records' (title, path) pairs in order; a text holding a zero
// byte raises (WholeTextValidation, code -2, under the context).
QUV_documentation RecordsToDocumentation(const std::vector<PyDocItemInfo>& records, std::string_view context);

// ---- rectangles ----

// Python rectangles are [x, y, width, height] with (x, y) the top-left corner; the engine keeps the
// centre: centre x = x + width/2, centre y = y + height/2, halves truncated toward zero. The sums wrap
// around in 32 bits instead of overflowing, so every rectangle still reads back exactly as it was set.
void RectToCenteredRect(int x, int y, int width, int height, QUV_screenInfo& screen);
std::vector<int> CenteredRectToRect(const QUV_screenInfo& screen);
