/*
 * Parses, validates, stores, merges and evaluates functions that users define as text. A
 * definition line goes through ExtFunctionParser, then through QUV_checkFunctionDefinition, which
 * binds its body to the parameter positions, and last into a container that records its randomness
 * and nesting depth. Calls hold their definition by shared pointer and run its body on a
 * per-thread stack of reusable contexts. Small visitors walk expressions to check calls against a
 * container, rebind them or collect what they depend on. Merging takes two steps: the
 * compatibility checks come first, because the copy itself compares neither parameter counts nor
 * randomness.
 */
#include "equations/user_function.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/work_count.h"
#include "equations/eval_context.h"
#include "equations/expression_visitor.h"
#include "equations/function_library.h"

namespace {

// Both casts rely on the kind tests made just before them. Null means that there is no call on the
// left of a top-level =, and the accessors below turn that into an empty name or a count of 0.
const QUV_function* DefinitionHead(const QUV_expression& definition) {
    if (definition.GetKind() != QUV_EXPR_EQ) return nullptr;
    const QUV_expression* left = static_cast<const QUV_operatorEQ&>(definition).left;
    if (left == nullptr || left->GetKind() != QUV_EXPR_FUNCTION) return nullptr;
    return static_cast<const QUV_function*>(left);
}

// The pointer serves only as a key and is not dereferenced, so callers may look up a node before
// they test it for null.
int32_t PositionOf(const QUV_expressionPositions& positions, const QUV_expression* node) {
    auto it = positions.find(node);
    return it == positions.end() ? 0 : it->second;
}

// Returns false so that a check can report and leave in one statement. Either output may be null.
bool Fail(int32_t* errorPosition, std::string* message, int32_t position, std::string text) {
    if (errorPosition != nullptr) *errorPosition = position;
    if (message != nullptr) *message = std::move(text);
    return false;
}

class CompatCheckVisitor : public QUV_constFunctionVisitor {
public:
    CompatCheckVisitor(const QUV_extFunctionContainer& container, bool allowRandom)
        : container(container), allowRandom(allowRandom) {}

    void VisitVariable(const QUV_variable&) override {}
    void VisitExtFunction(const QUV_extFunction& node) override {
        // A non-empty message doubles as the mark that a problem was found. The walk may still
        // reach further calls, but they leave index and message as the first problem set them.
        if (!message.empty()) return;
        const char* name = node.GetName();
        const int i = container.FindDefinition(name);
        if (i < 0) {
            index = -1;
            message = std::string(name) + ": function not found";
            return;
        }
        const QUV_expression& definition = container.GetDefinition(i);
        if (static_cast<int>(node.arguments.size()) != QUV_definitionParameterCount(definition)) {
            index = i;
            message = std::string(name) + ": expected parameter count is " +
                      std::to_string(node.arguments.size());
            return;
        }
        // Tested last, so a call that also has the wrong number of arguments is reported for its
        // count, not for randomness.
        if (!allowRandom && container.IsRandom(i)) {
            index = i;
            message = std::string(name) + ": random number generators not allowed";
        }
    }

    const QUV_extFunctionContainer& container;
    bool allowRandom;
    int32_t index = -1;
    std::string message;
};

class PatchingVisitor : public QUV_functionVisitor {
public:
    explicit PatchingVisitor(const QUV_extFunctionContainer& container) : container(container) {}

    void VisitVariable(QUV_variable&) override {}
    void VisitStdFunction(QUV_stdFunction&) override {}
    void VisitUnknownFunction(QUV_unknownFunction&) override {}
    void VisitExtFunction(QUV_extFunction& node) override {
        const int i = container.FindDefinition(node.GetName());
        // Definition, randomness and depth are replaced together. Evaluation uses the random flag
        // to decide whether a result may be remembered, so a flag kept from an older definition
        // could make a random function repeat its value.
        if (i >= 0) node.SetDefinition(container.GetSharedDefinition(i), container.IsRandom(i), container.GetBodyDepth(i));
    }

    const QUV_extFunctionContainer& container;
};

// Marks the definitions called; the ones newly marked wait in `found` for the caller to walk their
// bodies in turn, so that a chain of functions is followed by a loop rather than by nesting walks.
class DependencyVisitor : public QUV_constFunctionVisitor {
public:
    DependencyVisitor(const QUV_extFunctionContainer& container, std::vector<bool>& set)
        : container(container), set(set) {}

    void VisitVariable(const QUV_variable&) override {}
    void VisitExtFunction(const QUV_extFunction& node) override {
        const int i = container.FindDefinition(node.GetName());
        // Marking before queueing keeps an index from entering found twice, however many calls
        // name it. An index marked before the walk is skipped too, so whoever marks one in advance
        // must also walk its body.
        if (i < 0 || set[static_cast<size_t>(i)]) return;
        set[static_cast<size_t>(i)] = true;
        found.push_back(i);
    }

    const QUV_extFunctionContainer& container;
    // The caller's vector, not a copy. It needs an entry for each definition before the walk
    // starts, since marks are set without a range check.
    std::vector<bool>& set;
    std::vector<int> found;
};

// The lower-case form of a name, as strcasecmp compares it.
std::string NameKey(const char* name) {
    std::string key(name != nullptr ? name : "");
    // std::tolower is undefined for negative values other than EOF, so a char that may be signed
    // goes through unsigned char first.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

const char* QUV_definitionName(const QUV_expression& definition) {
    const QUV_function* head = DefinitionHead(definition);
    return head != nullptr ? head->GetName() : "";
}

int QUV_definitionParameterCount(const QUV_expression& definition) {
    const QUV_function* head = DefinitionHead(definition);
    return head != nullptr ? static_cast<int>(head->arguments.size()) : 0;
}

const QUV_expression* QUV_definitionBody(const QUV_expression& definition) {
    if (definition.GetKind() != QUV_EXPR_EQ) return nullptr;
    return static_cast<const QUV_operatorEQ&>(definition).right;
}

bool QUV_isRandomDefinition(const QUV_expression& definition) {
    const QUV_expression* body = QUV_definitionBody(definition);
    // A tree without a body counts as not random, the same rule that Append uses for its facts.
    return body != nullptr && !body->IsDeterministic();
}

// ---- QUV_extFunction evaluation ----

namespace {

// The user-function calls in progress on this thread. Their contexts are kept from one call to the next
// (one per nesting level), so a call allocates nothing once the levels have been reached. Within one
// outermost call, the results of deterministic calls made inside function bodies are remembered by
// definition and argument values: a function that calls another twice with the same arguments, the
// callee doing the same, costs one evaluation per level instead of a number doubling with every level.
struct CallStack {
    // Held through pointers, so a reference to a context stays valid when a deeper call makes the
    // vector grow.
    std::vector<std::unique_ptr<QUV_evalContext>> contexts;
    std::deque<std::string> keys;  // one per level, reused; a deque keeps them in place as it grows
    // Levels in use: contexts[0] to contexts[depth - 1] belong to running calls, and those above
    // wait for reuse. With depth 2, the next call takes index 2 and raises depth to 3.
    size_t depth = 0;
    // Emptied when the outermost call ends, so the definition addresses inside the keys need to
    // stay valid only for that long.
    std::unordered_map<std::string, double> results;
};

// One stack per thread, so parallel evaluations share neither contexts nor remembered results and
// need no lock for them.
thread_local CallStack g_calls;

// Takes a level when constructed and gives it back when destroyed, so early returns and exceptions
// restore the depth as well. Levels must end in the reverse order of their start, which holds as
// long as they are local variables.
class CallLevel {
public:
    CallLevel() : context_(Enter()) {}
    ~CallLevel() {
        // What functions cached here belongs to this call only, as it would with a fresh context.
        for (auto& [key, item] : context_.cacheItems) delete item;
        context_.cacheItems.clear();
        // Evaluate may have pointed cache at the caller's cache. Pointing it back keeps an idle
        // context from holding on to a cache that may no longer exist.
        context_.cache = &context_.cacheItems;
        if (--g_calls.depth == 0) g_calls.results.clear();
    }
    CallLevel(const CallLevel&) = delete;
    CallLevel& operator=(const CallLevel&) = delete;
    QUV_evalContext& context() { return context_; }
    // Gives the key of the innermost running level, which is this object's own only while no
    // deeper call is in progress.
    std::string& key() { return g_calls.keys[g_calls.depth - 1]; }

private:
    static QUV_evalContext& Enter() {
        // Contexts and keys grow together, one level at a time, so the same index fits both.
        if (g_calls.contexts.size() <= g_calls.depth) {
            g_calls.contexts.push_back(std::make_unique<QUV_evalContext>());
            g_calls.keys.emplace_back();
        }
        return *g_calls.contexts[g_calls.depth++];
    }
    QUV_evalContext& context_;
};

void AppendBytes(std::string& key, const void* data, size_t size) {
    key.append(static_cast<const char*>(data), size);
}

}  // namespace

// Runs the body in a context of its own, filled with the argument values in parameter order. Only
// nested deterministic calls use the remembered results: a random function must draw again each
// time, and the result of an outermost call would be dropped as soon as it returned.
double QUV_extFunction::Evaluate(QUV_evalContext* context) const {
    const QUV_expression* body = GetBody();
    if (body == nullptr) return std::numeric_limits<double>::quiet_NaN();
    const size_t parameters = static_cast<size_t>(QUV_definitionParameterCount(*definition));
    // Must be read before level is constructed, because that raises the depth. Read later, it
    // would be true for the outermost call too.
    const bool nested = g_calls.depth > 0;
    CallLevel level;
    QUV_evalContext& local = level.context();
    local.cache = context != nullptr ? context->cache : &local.cacheItems;
    local.generator = &QUV_contextGenerator(context);
    // Parameters without an argument (a call built outside the parser) read NaN rather than beyond
    // the values.
    local.values.assign(std::max(parameters, arguments.size()), std::numeric_limits<double>::quiet_NaN());
    // Arguments belong to the caller's expression, so they are evaluated with context, not local.
    // This level is already entered, so user functions called in the arguments count as nested: in
    // f(g(2), g(2)) with a deterministic g, the second g(2) is found in results if both calls hold
    // the same definition.
    for (size_t i = 0; i < arguments.size(); ++i) local.values[i] = arguments[i]->GetValue(context);
    if (!nested || random_) return body->GetValue(&local);

    // Taken only after the arguments are evaluated, when the depth is back at this level. Calls
    // made by the body use the keys of deeper levels, so this key is still intact when the result
    // is stored.
    std::string& key = level.key();
    key.clear();
    const QUV_expression* id = definition.get();
    // The definition's address stands for the function and the raw bytes of the values follow.
    // With 8-byte pointers and doubles, two values give a key of 8 + 2 * 8 = 24 bytes. The
    // comparison is bitwise, so 0.0 and -0.0 are separate entries, while NaNs with equal bits
    // match.
    AppendBytes(key, &id, sizeof id);
    AppendBytes(key, local.values.data(), local.values.size() * sizeof(double));
    if (auto found = g_calls.results.find(key); found != g_calls.results.end()) return found->second;
    const double result = body->GetValue(&local);
    // The body may have added entries and rehashed the map, so the result is stored by key and not
    // through an iterator from the search above.
    g_calls.results.emplace(key, result);
    return result;
}

// ---- container ----

QUV_extFunctionContainer::QUV_extFunctionContainer(const std::vector<const QUV_expression*>& from) {
    // The pointers must not be null, since each one is dereferenced to be cloned.
    definitions.reserve(from.size());
    for (const QUV_expression* d : from) AppendCopy(*d);
}

// Copies pointers, not trees. The name index can be copied unchanged because it stores positions,
// which are the same in both lists.
QUV_extFunctionContainer::QUV_extFunctionContainer(const QUV_extFunctionContainer& other)
    : QUV_extFunctionFactory(), definitions(other.definitions), facts_(other.facts_), byName_(other.byName_) {}

QUV_extFunctionContainer& QUV_extFunctionContainer::operator=(const QUV_extFunctionContainer& other) {
    if (this != &other) {
        definitions = other.definitions;
        facts_ = other.facts_;
        byName_ = other.byName_;
    }
    return *this;
}

// ParseDefinition, AppendCopy and AppendShared all add through here, which keeps the list, its
// facts and the name index in step. A definition whose name is already taken still gets a place in
// the list, but a search by name does not reach it.
void QUV_extFunctionContainer::Append(std::shared_ptr<const QUV_expression> definition) {
    const QUV_expression* body = QUV_definitionBody(*definition);
    Facts facts;
    facts.random = body != nullptr && !body->IsDeterministic();
    facts.bodyDepth = body != nullptr ? QUV_nestingDepth(*body) : 0;
    // The first definition of a name is the one found, as a search from the start would find it.
    byName_.emplace(NameKey(QUV_definitionName(*definition)), static_cast<int>(definitions.size()));
    // Must follow the lines above: the index was taken from the size before the insertion (3 when
    // three definitions are held), and the move leaves the pointer empty, so name and body have to
    // be read first.
    definitions.push_back(std::move(definition));
    facts_.push_back(facts);
}

// The three members must move together, because byName_ holds positions in the other two.
void QUV_extFunctionContainer::SwapLists(QUV_extFunctionContainer& other) {
    std::swap(definitions, other.definitions);
    std::swap(facts_, other.facts_);
    std::swap(byName_, other.byName_);
}

void QUV_extFunctionContainer::AppendCopy(const QUV_expression& definition) {
    Append(std::shared_ptr<const QUV_expression>(definition.Clone()));
}

void QUV_extFunctionContainer::AppendShared(std::shared_ptr<const QUV_expression> definition) {
    Append(std::move(definition));
}

int QUV_extFunctionContainer::FindDefinition(const char* name) const {
    if (name == nullptr) return -1;
    // Counts one step per lookup, whether or not the name is found; a null name returns before it.
    ++QUV_workCount::functionLookupSteps;
    const auto found = byName_.find(NameKey(name));
    return found == byName_.end() ? -1 : found->second;
}

bool QUV_extFunctionContainer::CreateFunction(const std::string& name, QUV_function** node, int32_t* count,
                                              bool* atLeast) {
    const int i = FindDefinition(name.c_str());
    // On this path none of the outputs has been written.
    if (i < 0) return false;
    const std::shared_ptr<const QUV_expression>& definition = definitions[static_cast<size_t>(i)];
    const Facts& facts = facts_[static_cast<size_t>(i)];
    *node = new QUV_extFunction(definition, facts.random, facts.bodyDepth);
    if (count != nullptr) *count = QUV_definitionParameterCount(*definition);
    if (atLeast != nullptr) *atLeast = false;
    return true;
}

// Passing this to the parser lets the text call the definitions held so far. Its own name is not
// among them, because Append comes last. A failure at any step leaves the list unchanged, and the
// unique pointer frees the tree.
bool QUV_extFunctionContainer::ParseDefinition(const std::string& text, int32_t* errorPosition,
                                               std::string* message) {
    ExtFunctionParser parser;
    QUV_expressionPositions positions;
    std::unique_ptr<QUV_expression> root(parser.Parse(text, message, errorPosition, &positions, this));
    if (root == nullptr) return false;
    if (root->GetKind() != QUV_EXPR_EQ) return Fail(errorPosition, message, 0, "Missing toplevel =");
    // This also binds the body, so it has to run while the tree can still be changed, before
    // Append shares it as const.
    if (!QUV_checkFunctionDefinition(*root, errorPosition, message, positions)) return false;
    Append(std::shared_ptr<const QUV_expression>(root.release()));
    return true;
}

bool QUV_extFunctionContainer::SetDefinitions(const std::vector<std::string>& texts, int32_t* errorIndex,
                                              int32_t* errorPosition, std::string* message) {
    QUV_extFunctionContainer previous;
    // The list is now empty and previous holds the old one. The new texts therefore cannot call
    // old definitions, and a name used before does not count as redefined.
    SwapLists(previous);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!ParseDefinition(texts[i], errorPosition, message)) {
            if (errorIndex != nullptr) *errorIndex = static_cast<int32_t>(i);
            // Restores the old list; the partly built one goes into previous and is destroyed on
            // return.
            SwapLists(previous);
            return false;
        }
    }
    return true;
}

// Adds to texts without clearing it first.
void QUV_extFunctionContainer::GetDefinitionTexts(std::vector<std::string>& texts, bool includeRandom) const {
    for (const auto& d : definitions) {
        if (!includeRandom && QUV_isRandomDefinition(*d)) continue;
        texts.push_back(d->ToString());
    }
}

// ---- definition parser ----

bool ExtFunctionParser::CreateFunction(const std::string& name, QUV_function** node, int32_t* count,
                                       bool* atLeast) {
    // Names that the base parser resolves come first, so only a new name can become the head. In
    // f(x)=g(x) with both names new, f becomes the head and g gives false; f(x)=f(x) fails in the
    // same way at its second f.
    if (QUV_expressionParser::CreateFunction(name, node, count, atLeast)) return true;
    if (defining != nullptr) return false;
    defining = new QUV_unknownFunction(name);
    *node = defining;
    if (count != nullptr) *count = 0;
    if (atLeast != nullptr) *atLeast = true;
    return true;
}

QUV_function* ExtFunctionParser::CheckFunction(QUV_function* node, std::string& message) {
    // The head sets defining when its node is created, before its call is complete, so later calls
    // pass. In New(Sin(x))=x, Sin passes here and is refused afterwards because a parameter must
    // be a plain variable.
    if (defining != nullptr) return node;
    message = std::string("Cannot redefine function ") + node->GetName();
    return nullptr;
}

// ---- validation, checks and merging ----

bool QUV_checkFunctionDefinition(QUV_expression& definition, int32_t* errorPosition, std::string* message,
                                 const QUV_expressionPositions& positions) {
    const QUV_function* head = DefinitionHead(definition);
    if (head == nullptr) return Fail(errorPosition, message, 0, "Function name required on the LHS");
    QUV_expression* body = static_cast<QUV_operatorEQ&>(definition).right;
    if (body == nullptr) return Fail(errorPosition, message, 0, "Function name required on the LHS");

    std::vector<std::string> bodyNames;
    // Collected up front because the test runs in both directions: each parameter must occur in
    // the body, and each variable of the body must be a parameter. So f(x,y)=x is refused for y,
    // and f(x)=x+y for y as well.
    QUV_getVariables(*body, bodyNames);

    QUV_evalContext context(static_cast<int32_t>(head->arguments.size()));
    for (const QUV_expression* argument : head->arguments) {
        const int32_t position = PositionOf(positions, argument);
        if (argument == nullptr || argument->GetKind() != QUV_EXPR_VARIABLE)
            return Fail(errorPosition, message, position, "Parameter name required");
        const std::string& name = static_cast<const QUV_variable*>(argument)->name;
        if (context.FindVariable(name) >= 0)
            return Fail(errorPosition, message, position, name + ": duplicate parameter name");
        if (std::find(bodyNames.begin(), bodyNames.end(), name) == bodyNames.end())
            return Fail(errorPosition, message, position, name + ": parameter not found in function body");
        // Added in argument order, so a variable's index is the place where Evaluate puts its
        // value. For f(a,b)=b-a, a gets 0 and b gets 1, and f(2,5) computes values[1] - values[0]
        // = 3.
        context.AddVariable(name);
    }
    for (const std::string& name : bodyNames) {
        if (context.FindVariable(name) >= 0) continue;
        // bodyNames holds names without nodes, so another walk is needed to find the node whose
        // position is reported.
        FindVarVisitor finder(name);
        body->Accept(finder);
        return Fail(errorPosition, message, PositionOf(positions, finder.found),
                    name + ": not a function parameter");
    }
    // Reached only when each variable of the body is in context, so all of them have an index to
    // bind to. The earlier failures return with the body not yet bound.
    QUV_bindExpression(*body, context);
    return true;
}

bool QUV_checkFunctionCalls(const QUV_extFunctionContainer& container, const QUV_expression& expression,
                            bool allowRandom, int32_t* index, std::string* message) {
    CompatCheckVisitor visitor(container, allowRandom);
    expression.AcceptConst(visitor);
    if (visitor.message.empty()) {
        // Every call names a definition of the container by now: the depth is that of its body there.
        auto bodyDepth = [&container](const QUV_extFunction& call) {
            const int i = container.FindDefinition(call.GetName());
            return i >= 0 ? container.GetBodyDepth(i) : call.GetBodyDepth();
        };
        const QUV_extFunction* deep = QUV_findCallNestingBeyond(expression, QUV_PARSER_MAX_DEPTH, bodyDepth);
        if (deep == nullptr) return true;
        // Reuses the visitor's fields so that both kinds of failure leave through the same
        // statements below.
        visitor.index = container.FindDefinition(deep->GetName());
        visitor.message = QUV_callTooDeepMessage(deep->GetName());
    }
    if (index != nullptr) *index = visitor.index;
    if (message != nullptr) *message = visitor.message;
    return false;
}

void QUV_bindUserFunctions(const QUV_extFunctionContainer& container, QUV_expression& expression) {
    PatchingVisitor visitor(container);
    expression.Accept(visitor);
}

void QUV_collectFunctionDependencies(const QUV_extFunctionContainer& container,
                                     const QUV_expression& expression, bool transitive,
                                     std::vector<bool>& set) {
    const size_t count = static_cast<size_t>(container.GetCount());
    // Existing marks are kept, and a longer vector is not shortened.
    if (set.size() < count) set.resize(count);
    DependencyVisitor visitor(container, set);
    expression.AcceptConst(visitor);
    // Each body walked may add more indices to found. If definition 2 calls 1 and 1 calls 0, an
    // expression calling 2 marks 2, then 1, then 0, and the loop ends with found empty. It must
    // end, since an index is queued only when it is newly marked.
    while (transitive && !visitor.found.empty()) {
        const int i = visitor.found.back();
        visitor.found.pop_back();
        const QUV_expression* body = QUV_definitionBody(container.GetDefinition(i));
        if (body != nullptr) body->AcceptConst(visitor);
    }
}

namespace {

// Rules for a source definition whose name the target has: same count and same randomness.
bool CompatibleWithExisting(const QUV_expression& existing, const QUV_expression& wanted,
                            std::string* message) {
    const std::string name = QUV_definitionName(wanted);
    // Only counts and randomness are compared; two definitions with different bodies still count
    // as compatible.
    const int have = QUV_definitionParameterCount(existing);
    const int want = QUV_definitionParameterCount(wanted);
    if (have != want) {
        if (message != nullptr)
            *message = "Function " + name + " is already defined and has " + std::to_string(have) +
                       " parameter(s) - expected " + std::to_string(want) + ".";
        return false;
    }
    const bool existingRandom = QUV_isRandomDefinition(existing);
    if (existingRandom == QUV_isRandomDefinition(wanted)) return true;
    // With a random existing function the text reads "already defined as nondeterministic -
    // expected deterministic function."; in the opposite case the "non" moves to the second place.
    if (message != nullptr)
        *message = "Function " + name + " is already defined as " + (existingRandom ? "non" : "") +
                   "deterministic - expected " + (existingRandom ? "" : "non") + "deterministic function.";
    return false;
}

}  // namespace

bool QUV_checkFunctionCompatible(const QUV_extFunctionContainer& target,
                                 const QUV_extFunctionContainer& source, int index, std::string* message) {
    // An index outside the source names nothing that could clash, so it passes.
    if (index < 0 || index >= source.GetCount()) return true;
    const QUV_expression& wanted = source.GetDefinition(index);
    const int existing = target.FindDefinition(QUV_definitionName(wanted));
    // A name the target already has is not copied, so what the source version calls does not
    // matter here.
    if (existing >= 0) return CompatibleWithExisting(target.GetDefinition(existing), wanted, message);
    const QUV_expression* body = QUV_definitionBody(wanted);
    if (body == nullptr) return true;
    std::vector<bool> calls;
    QUV_collectFunctionDependencies(source, *body, true, calls);
    // The closure is complete, so a dependency the target lacks needs no further look of its own: its
    // own dependencies are in the closure too.
    for (size_t d = 0; d < calls.size(); ++d) {
        if (!calls[d]) continue;
        const QUV_expression& dependency = source.GetDefinition(static_cast<int>(d));
        const int there = target.FindDefinition(QUV_definitionName(dependency));
        // A dependency missing from the target has no existing definition to clash with.
        if (there < 0) continue;
        if (!CompatibleWithExisting(target.GetDefinition(there), dependency, message)) return false;
    }
    return true;
}

bool QUV_checkFunctionsCompatible(const QUV_extFunctionContainer& target,
                                  const QUV_extFunctionContainer& source, const std::vector<bool>& set,
                                  int32_t* index, std::string* message) {
    // The set may be shorter or longer than the source; entries beyond either end are ignored.
    for (size_t i = 0; i < set.size() && i < static_cast<size_t>(source.GetCount()); ++i) {
        if (!set[i]) continue;
        if (!QUV_checkFunctionCompatible(target, source, static_cast<int>(i), message)) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return false;
        }
    }
    return true;
}

void QUV_copyFunctionsWithDependencies(QUV_extFunctionContainer& target,
                                       const QUV_extFunctionContainer& source, const std::vector<bool>& set) {
    std::vector<bool> closure(static_cast<size_t>(source.GetCount()), false);
    for (size_t i = 0; i < set.size() && i < closure.size(); ++i) {
        // An index already in the closure was either walked here or reached through another body,
        // and the transitive walk has followed its calls too.
        if (!set[i] || closure[i]) continue;
        closure[i] = true;
        const QUV_expression* body = QUV_definitionBody(source.GetDefinition(static_cast<int>(i)));
        // Index i is marked by hand above because the walk marks only what the body calls, not the
        // function itself.
        if (body != nullptr) QUV_collectFunctionDependencies(source, *body, true, closure);
    }
    // Going up through the source indices puts a called function before its callers, as long as
    // the source keeps that order itself.
    for (size_t i = 0; i < closure.size(); ++i) {
        if (!closure[i]) continue;
        const std::shared_ptr<const QUV_expression>& definition = source.GetSharedDefinition(static_cast<int>(i));
        // The search also sees what this loop has just appended, so a name occurring twice in the
        // source is added once.
        if (target.FindDefinition(QUV_definitionName(*definition)) < 0) target.AppendShared(definition);
    }
}
