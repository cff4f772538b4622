#pragma once

// The join tree of one component model: the view through which it reads the model, the cliques, the
// construction (moralisation, triangulation by node elimination, clique linking, family assignment)
// and the propagation (join_tree_propagation.cpp).
//
// Build thresholds: 0 limits the total clique weight (the summed entry counts of all clique
// potentials) to 268435456; -1 means no limit; any other value is the limit itself, so a negative one
// makes every build fail. A clique never has more than 30 members.
//
// Triangulation heuristic (network property QUV_TRIANG_HEUR, 0 taken as 1), used when no node is
// simplicial: 1 smallest weight; 2 fewest fill-in edges, then smaller weight; 3 smallest weight, then
// fewer fill-in edges; ties go to the first node in scan order, which runs from model index 0 up, or
// for -1, -2, -3 from the highest index down. Any other value: only simplicial elimination.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scaled_arithmetic.h"
#include "inference/component_model.h"
#include "inference/join_tree_potential.h"

class QUV_network;
class QUV_jtTriangulator;
class QUV_jtStoragePool;
class QUV_threadTeam;
class QUV_rangeWatch;

inline constexpr int64_t QUV_JT_DEFAULT_LIMIT = 268435456;
inline constexpr int64_t QUV_JT_NO_LIMIT = 1152921504606846975;
// The power of two that clique potentials of a scaled propagation start from: sums over a clique of up
// to 2^60 entries stay far below the largest double, and products of many small probabilities have
// that much more room above the subnormal range.
inline constexpr int QUV_JT_HEADROOM = 512;
// The power of two near which a scaled collect puts the largest entry of a message whose entries span
// more than the normal range of doubles (the parent is scaled back below 2^QUV_JT_HEADROOM after).
inline constexpr int QUV_JT_MESSAGE_HEADROOM = 256;

// Sizes (in potential entries) that shape the propagation of an update (QUV_joinTree::Run): a clique of
// at least `clique` entries, or in a tree of at least `tree` entries one of at least `piece` with such a
// clique below it, has its passes cut into pieces of about `piece` entries, which every thread takes
// from (the other cliques form subtrees of small cliques, which run side by side); a tree of fewer than
// `tree` entries in all runs on the caller's thread alone, so that small networks pay nothing for
// threads; a clique of at most `inCache` entries is written and divided in place, a larger one computes
// its products twice when they are cheap (at most `cheapMaps` tables to walk, each in runs of at least
// `cheapRun` entries); products are computed `block` entries at a time.
// Process-wide; the tests make them small to reach every path with small networks.
struct QUV_jtSplitSizes {
    int64_t clique = 65536;
    int64_t tree = 2097152;
    int64_t piece = 16384;
    int64_t inCache = 32768;
    int64_t block = 512;
    int64_t cheapRun = 16;
    int cheapMaps = 2;
};
QUV_jtSplitSizes& QUV_jtSplitting();

// Whether the message's entries (double or long double) span more than the normal range of doubles
// below its largest one; if so, divisor becomes the power of two that brings the largest entry near
// 2^QUV_JT_MESSAGE_HEADROOM, so that after the division no entry is subnormal.
template <class T>
bool QUV_jtWideDivisor(const T* message, int64_t n, T& divisor);

class QUV_jtModelView {
public:
    QUV_jtModelView(QUV_samplingModel* model, int* zeroCounter) : model_(model), zeroCounter_(zeroCounter) {}
    // Points the view at another model, so that a join tree kept across builds reads that one next.
    void SetModel(QUV_samplingModel* model) { model_ = model; }
    void SetZeroCounter(int* zeroCounter) { zeroCounter_ = zeroCounter; }

    int GetNodeCount() const { return model_->GetSize(); }
    int GetNumberOfOutcomes(int i) const { return (*model_)[i]->GetNumberOfOutcomes(); }
    // Model indices of the record's parents in parent order; -1 for a parent outside the model.
    void GetFamily(int i, std::vector<int>& out) const;
    const QUV_doubleMatrix* GetTable(int i) const { return (*model_)[i]->GetTable(); }
    int GetEvidence(int i) const { return (*model_)[i]->evidence; }
    int GetHandle(int i) const;
    bool IsTarget(int i) const { return (*model_)[i]->CountsAsTarget(); }
    // The node's value resized to the outcome count; its writable values.
    double* GetBeliefValues(int i);
    void MarkBeliefsValid(int i);
    void ReportZeroPotential(int i);
    bool IsCaptureEnabled() const;
    // A new captured table over the handles of the listed records, in list order; null when that
    // cannot be made.
    QUV_doubleMatrix* CreateJointTable(const std::vector<int>& indices);
    int GetTriangulationHeuristic() const;
    QUV_network* GetNetwork() const { return model_->GetNetwork(); }
    QUV_samplingModel* GetModel() const { return model_; }

private:
    QUV_samplingModel* model_;
    int* zeroCounter_;
};

class QUV_jtClique {
public:
    int memberCount = 0;
    int members[QUV_JT_MAX_MEMBERS];
    int separatorCount = 0;
    int separator[QUV_JT_MAX_MEMBERS];
    int eliminated = -1;
    int64_t weight = 0;
    QUV_jtClique* parent = nullptr;
    std::vector<QUV_jtClique*> children;
    std::vector<int> assigned;

    // The dimensions of the potentials: the unobserved members and separator members, ascending.
    int potMemberCount = 0;
    int potMembers[QUV_JT_MAX_MEMBERS];
    int potSeparatorCount = 0;
    int potSeparator[QUV_JT_MAX_MEMBERS];
    QUV_jtPotential potential;
    // The message sent to the parent, where the tree keeps its messages (see InitPotentials).
    QUV_jtPotential separatorPotential;
    QUV_jtIndexMap toSeparator;        // this clique's potential to the separator
    QUV_jtIndexMap parentToSeparator;  // the parent's potential to the separator
    int64_t messageCount = 0;          // entries of a message over the separator, with the maps
    bool hasMaps = false;
    bool initialised = false;
    // Place in the tree's pre-order (parents before children), set by each propagation.
    int position = 0;

    void SetParent(QUV_jtClique* newParent);
    bool Contains(int index) const {
        for (int i = 0; i < memberCount; ++i) {
            if (members[i] == index) return true;
        }
        return false;
    }
    // Every listed index is a member (an empty list always is).
    bool ContainsAll(const int* list, int count) const;
    bool ContainsFamily(int node, std::span<const int> family) const;
    void SortMembers();
    void ReleaseStorage();
    // Back to the state of a new clique, keeping the storage of its lists (a pool used again).
    void Reset();
    // Multiplies the potential by the indicator of outcome over one unobserved member (a potential
    // without values first becomes that indicator, expanded). -2 when node is not a dimension of the
    // potential or the outcome is out of range; 0 otherwise.
    int EnterEvidence(const QUV_jtModelView& view, int node, int outcome);
};

class QUV_joinTree {
public:
    explicit QUV_joinTree(QUV_jtModelView& view);
    ~QUV_joinTree();
    QUV_joinTree(const QUV_joinTree&) = delete;
    QUV_joinTree& operator=(const QUV_joinTree&) = delete;

    // Potential storage from this pool from now on (given back by ReleaseCliques), instead of storage of
    // the tree's own, taken in the name of owner; the pool must outlive the tree.
    void SetStoragePool(QUV_jtStoragePool* pool, const void* owner = nullptr);

    // True when every node was eliminated into cliques within the limits. The tree computes in doubles
    // again.
    bool Build(int threshold);
    // Chooses the root (the last clique made), sorts the cliques by weight, then member count, and
    // gives every node's family to the first clique that holds it.
    void AssignFamilies();

    // Propagation (join_tree_propagation.cpp).
    //
    // In doubles until the tree becomes wide: then every potential and message is held and computed
    // in long double, whose exponent range holds any product of doubles. That is for a component
    // whose products in doubles left their range (a QUV_rangeWatch saw a result rounded below the
    // smallest normal double), where an entry that lost its digits, or became 0, would give another
    // answer. The propagations below that can meet such products (Run, ProbEvidence, CollectMass)
    // take them again in long double by themselves; a caller that drives the passes itself asks
    // WidenIfLost after each.
    //
    // For a pass in doubles that watch (started before it) saw: whether some product left their
    // range, in which case the tree becomes wide and the watch starts afresh, for the pass to be taken
    // again. False for a wide tree, which computes each pass once.
    bool WidenIfLost(QUV_rangeWatch& watch);
    //
    // With keepMessages every separator keeps the message its clique sent up, and the distribution
    // multiplies the clique by the parent's new marginal over the kept one (φ_C · ν/μ). Without, the
    // clique divides its own potential by the message as it sends it and keeps nothing (φ_C/μ), and
    // the distribution multiplies it by ν alone: the same joints, with no storage for separators
    // beyond one message at a time, for one pass over the clique that the scaled collect makes
    // anyway. Either way the clique potentials themselves are the memory a propagation needs.
    // With headroom, every clique potential is the product of its factors times 2^headroom, for
    // propagations that divide their messages by their sums (a scaled collect).
    void InitPotentials(bool keepMessages = true, int headroom = 0);
    // With scaled set every message is divided by its sum on the way up, so that a long chain of
    // small probabilities cannot underflow; the distribution pass then yields the clique joints up to
    // a constant factor each, which marginals and captured joints normalise away.
    void Collect(bool scaled = false);
    void Distribute();
    // Writes normalised marginals of targets and of nodes whose mask entry is 1 (clearing it). A NaN
    // total leaves the value untouched and makes the result false; an all-zero one is reported.
    bool ComputeMarginals(std::vector<unsigned char>* mask);
    void CapturePotentials();
    // Frees the potential storage of every clique; storage from a pool goes back to it.
    void ReleaseCliques();
    // The whole update of the component. False when the build failed, memory ran out or a marginal
    // was not a number. Potential storage is freed before returning.
    //
    // Its propagation (join_tree_update.cpp) computes what InitPotentials(false, QUV_JT_HEADROOM),
    // Collect(true), Distribute() and ComputeMarginals compute, with fewer passes over the cliques:
    // a clique is filled only once its children's messages are in, with its factors and those
    // messages in one pass that also sums it onto its own message, and divided by that message as it
    // is written (a large clique computes its products twice, in cache, rather than pass over its
    // memory twice, and where it is not the root nor a child of it, is not written at all: its
    // distribution makes its products again); the marginals are summed in the last pass over each
    // clique. A message waits for its clique's fill in the storage of an ancestor of that clique,
    // which is filled later still (or in the storage of a clique never written, which keeps it for
    // its distribution), so the storage is that of InitPotentials(false): the cliques and one
    // message's room; the root's messages wait in that room, and those of the root's children that do
    // not fit are sent after the root's fill instead, as Collect sends every message. With a thread
    // team (SetTeam), the passes over large cliques are cut into pieces that run on every thread,
    // and subtrees of small cliques run side by side. Pieces are cut by the shape of the tables
    // alone, and no two pieces add into one sum (a sum onto a separator is cut along a dimension of
    // the separator), so every result is the same whatever the number of threads.
    bool Run(std::vector<unsigned char>* mask, int threshold);
    // Threads for the propagation of Run (null: the caller's thread only); the team must outlive the
    // runs that use it.
    void SetTeam(QUV_threadTeam* team) { team_ = team; }
    // Entries of clique potentials read or written by the passes of the last Run, each pass counted
    // once per entry it touches (products computed in cache and not stored are not counted).
    int64_t GetEntryTouches() const { return touches_; }
    // Clique entries whose family-table factor the last Run's fill read across the table's storage
    // order (its innermost step not 1), summed over the factors.
    int64_t GetStridedFactorEntries() const { return stridedFactorEntries_; }
    // Entries of the cliques the last Run filled only in the distribution (Plan::deferred).
    int64_t GetDeferredEntries() const { return deferredEntries_; }
    // Entries of the cliques the last Run never wrote (Plan::streamed).
    int64_t GetStreamedEntries() const { return streamedEntries_; }
    int64_t GetTreeEntries() const { return treeEntries_; }
    // The clique entries of the tree as far as it was built (its potentials', or the cliques' weights
    // while it is triangulated): what a message names when memory ran out.
    int64_t GetBuiltEntries() const;
    // The probability of the component's evidence, computed from the records' tables as they are
    // (scaled evidence slices included), kept as a mantissa and a power of two so that it cannot
    // underflow on the way; false when the build or memory failed.
    bool ProbEvidence(QUV_scaledProduct& mass);
    // After Collect: the same probability read from the collected potentials (the roots' masses and
    // those of subtrees cut off by a separator of observed members only), as the nearest double.
    double CollectedMass() const;
    // After Collect (and after Distribute): whether that probability is 0, evidence that cannot happen,
    // read from the sums of the same potentials, exactly: a pass whose products left the range of
    // doubles is taken again in long double, where no positive mass rounds to 0.
    bool CollectedMassIsZero() const;

    // Masses and max-product (join_tree_max_product.cpp). After InitPotentials, every clique sends
    // its potential onto its separator, summed or, with maximise, reduced to its largest entry per
    // separator configuration; the message is divided by its sum (largest entry) before the parent
    // multiplies it in, so that no product of many small factors underflows; no separator keeps its
    // message, so InitPotentials(false) is enough. Returns the natural log of the component's mass:
    // log P(evidence) for sums, log max_x P(x, evidence) for maxima; -inf when that is 0, NaN when a
    // message is not a number. Each clique is left holding its own factors times its children's
    // messages.
    double CollectLogMass(bool maximise);
    // InitPotentials(false, QUV_JT_HEADROOM) and CollectLogMass(maximise), taken again in long double
    // when the products in doubles left their range.
    double CollectMass(bool maximise);
    // After CollectLogMass(true) with a positive mass: a most probable configuration of the
    // unobserved records, one state per model index (-1 for an observed record). From the root down,
    // each clique takes the first largest entry of its potential, in storage order, among those that
    // agree with the states its ancestors chose, so equal maxima always resolve the same way.
    void TraceBack(std::vector<int>& states) const;

    int GetCliqueCount() const { return static_cast<int>(cliques_.size()); }
    const QUV_jtClique& GetClique(int i) const { return *cliques_[i]; }
    const QUV_jtClique* GetRoot() const { return root_; }
    // The cliques holding model index x, in clique order; valid from AssignFamilies on (empty for an
    // index outside the model or a tree without cliques).
    std::span<QUV_jtClique* const> CliquesOf(int x) const {
        if (x < 0 || static_cast<size_t>(x) + 1 >= cliquesOfStart_.size()) return {};
        const int start = cliquesOfStart_[x];
        return {cliquesOf_.data() + start, static_cast<size_t>(cliquesOfStart_[x + 1] - start)};
    }
    int64_t GetTotalWeight() const;

private:
    friend class QUV_jtTriangulator;
    // The propagation with potentials of T: double, or long double when the tree is wide.
    template <class T>
    void ComputePotentialAs(QUV_jtClique& c);
    template <class T>
    void SendToParentAs(QUV_jtClique& c, bool scaled);
    template <class T>
    void ReceiveFromParentAs(QUV_jtClique& c);
    template <class T>
    bool ComputeMarginalsAs(std::vector<unsigned char>* mask);
    // Every node whose marginal a propagation writes, from the first clique in list order that holds it:
    // a target, or a node whose mask entry is 1. f(clique, potential dimension, model index, the node's
    // mask entry or null), clique by clique.
    template <class F>
    void ForEachWantedMember(std::vector<unsigned char>* mask, F&& f) {
        const int n = view_.GetNodeCount();
        int withNode = 0;
        for (int i = 0; i < n; ++i) withNode += view_.GetHandle(i) >= 0 ? 1 : 0;
        std::vector<char> done(static_cast<size_t>(n), 0);
        int met = 0;
        for (QUV_jtClique* c : cliques_) {
            if (met == withNode) break;
            for (int d = 0; d < c->potMemberCount; ++d) {
                const int m = c->potMembers[d];
                if (done[m]) continue;
                done[m] = 1;
                const int h = view_.GetHandle(m);
                if (h < 0) continue;
                ++met;
                unsigned char* entry = mask && h < static_cast<int>(mask->size()) ? &(*mask)[h] : nullptr;
                if (view_.IsTarget(m) || (entry && *entry == 1)) f(*c, d, m, entry);
            }
        }
    }
    // Writes node m's belief from its unnormalized marginal; false where the marginal is not finite.
    template <class T>
    bool StoreBelief(int m, const T* marginal, int outcomes, unsigned char* entry);
    template <class T>
    void CapturePotentialsAs();
    template <class T>
    double CollectLogMassAs(bool maximise);
    template <class T>
    void TraceBackAs(std::vector<int>& states) const;
    template <class T>
    T* Message() {
        if constexpr (std::is_same_v<T, double>) {
            return message_;
        } else {
            return wideMessage_;
        }
    }
    bool ProbEvidenceOnce(QUV_scaledProduct& mass);
    // Multiplies the probability of evidence being collected by the potential's sum.
    void MultiplyByMass(const QUV_jtPotential& potential);
    void ShapeClique(QUV_jtClique& c);
    // The dimension sizes of the clique potential (a scalar has one dimension of size 1) and of the
    // separator potential (count 0 when there is none); the count is returned.
    int PotentialSizes(const QUV_jtClique& c, int* sizes) const;
    int SeparatorSizes(const QUV_jtClique& c, int* sizes) const;
    void ComputePotential(QUV_jtClique& c);
    void ShapeSeparator(QUV_jtClique& c);
    // Orders the potential's dimensions so that its largest family table, where that is too large to
    // stay in cache and near the clique's own size, is read in its own storage order (the node
    // fastest, then its parents from the last): the two are walked together, not one across the other.
    void LayOutAlongFactor(QUV_jtClique& c) const;
    // The separator's dimensions in the order clique c keeps them (alongChild), else as its parent
    // does: the passes over the clique the separator follows walk the message along it.
    void OrderSeparator(QUV_jtClique& c, bool alongChild) const;
    void BuildSeparatorMaps(QUV_jtClique& c);
    void SendToParent(QUV_jtClique& c, bool scaled);
    void ReceiveFromParent(QUV_jtClique& c);
    // Multiplies the parent of c by such a message and scales it by the power of two that brings its
    // largest entry below 2^headroom_ again; returns that power.
    template <class T>
    int MultiplyWideIntoParent(QUV_jtClique& c, const T* message);
    // Cliques with every parent before its children.
    void PreOrder(std::vector<QUV_jtClique*>& out) const;

    // ---- The propagation of an update (join_tree_update.cpp) ----
    // A family table multiplied into a clique: its entry for clique coordinate 0, and the levels of the
    // map onto it, packed in levels_.
    struct Factor {
        const double* base = nullptr;
        int levelsAt = 0;
        int levelCount = 0;
        int64_t run = 0;  // the innermost level's length
    };
    // A node whose marginal the update takes from a clique: the clique's potential dimension, its
    // outcome count, where its sums are kept (per piece of the clique's last pass, then reduced), and
    // the levels of the map from the clique onto its outcomes, packed in levels_.
    struct Wanted {
        int member = 0;
        int dim = 0;
        int outcomes = 0;
        int64_t sumAt = 0;
        int levelsAt = 0;
        int levelCount = 0;
    };
    QUV_jtLevels Levels(int at, int count) const { return QUV_jtLevels(levels_.data() + at, count); }
    std::vector<int64_t> levels_;
    // Per clique, by pre-order position.
    struct Plan {
        int64_t potentialAt = 0;  // the clique's potential in the arena
        int64_t slot = -1;        // where its message to the parent waits, -1 when it sends none
        bool sends = false;       // it sums itself onto a message (a parent and a separator with maps)
        bool late = false;        // a child of the root whose message is sent after the root's fill
        bool large = false;       // its passes are cut into pieces
        bool smallTree = false;   // it and every descendant are small
        int factorBegin = 0, factorEnd = 0;
        int inBegin = 0, inEnd = 0;  // children whose messages its fill multiplies in (incoming_)
        int wantedBegin = 0, wantedEnd = 0;
        int64_t partialAt = 0;    // the per-piece sums of its marginals (partials_)
        int64_t wantedWidth = 0;  // outcomes of its wanted nodes together
        bool wideOut = false;     // its message spans more than the range of doubles
        bool recompute = false;   // a large clique computes its products twice rather than divide in place
        // Its first two tables (families, then children's messages) are multiplied in one pass; a
        // deferred clique of one family multiplies its parent's marginal in that pass (fuseMessage).
        bool fuseFirst = false;
        bool fuseMessage = false;
        // Its subtree holds no evidence, and every family there is of a node summed out below the
        // separator: the message it would send is 1 everywhere, so it is not collected, and is filled
        // once, in the distribution, from its families and its parent's marginal.
        bool deferred = false;
        // A deferred clique whose children's marginals are summed in its fill, per piece, into its own
        // storage, which it then never writes: each child's message waits there (first piece's area).
        // A streamed clique does the same in its distribution.
        bool fused = false;
        // A large clique whose products are cheap to make again, never written: its fill only sums them
        // onto its message, and its distribution makes them again, divided by that message and times its
        // parent's marginal. Its storage keeps its children's sums per piece, the message as it divided
        // (keptAt; its reciprocals where keptInverted), then its children's messages.
        bool streamed = false;
        bool keptInverted = false;
        int64_t keptAt = 0;
        int64_t childrenWidth = 0;  // entries of its children's messages together
        int64_t touches = 0;      // entries its passes touched
        int64_t subtreeEntries = 0;  // entries of the cliques of its subtree
        // The top of a small subtree below a clique that is not: where its parent's marginal waits
        // (in partials_) for the subtree's distribution, which with threads comes after every other
        // clique's; -1 when there is none to keep (no maps, or a parent that keeps it in its storage).
        int64_t laterAt = -1;
    };
    template <class T>
    void PropagateAs(std::vector<unsigned char>* mask);
    void PlanPropagation(std::vector<unsigned char>* mask);
    // Cursors over clique c from entry b: its factors' and children's messages' maps (StartProducts),
    // its wanted nodes' maps (StartMarginals); the products of its next n entries into out, and the
    // next n values added to the sums of the given piece.
    void StartProducts(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b) const;
    template <class T>
    void ProductsNext(const QUV_jtClique& c, const T* arena, QUV_jtCursor* cursors, int64_t n, T* out,
                      QUV_jtRun* runs) const;
    void StartMarginals(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b) const;
    // For a pass that makes clique c's entries again from entry b: the cursors of its products, its
    // separator and its wanted nodes, then (children) those of its children's separators, the children
    // without one left out; SumOntoChildren adds the next n values onto their messages, laid out one
    // after another from sums; AddPieceSums adds each piece's sums into the first piece's, in order.
    void StartRefill(const QUV_jtClique& c, QUV_jtCursor* cursors, int64_t b, bool children) const;
    template <class T>
    void SumOntoChildren(const QUV_jtClique& c, QUV_jtCursor* cursors, const T* values, int64_t n, T* sums) const;
    template <class T>
    static void AddPieceSums(T* sums, int64_t pieces, int64_t width);
    template <class T>
    void MarginalsNext(const QUV_jtClique& c, const T* values, int64_t piece, QUV_jtCursor* cursors, int64_t n);
    template <class T>
    void CollectClique(QUV_jtClique& c, int slot);
    template <class T>
    void SendLate(QUV_jtClique& c);
    template <class T>
    void DistributeClique(QUV_jtClique& c, T* nu, bool shared, int slot);
    template <class T>
    void MultiplyByMessage(QUV_jtClique& c, const T* nu, bool shared, int slot);
    // A deferred clique: its families' products times its parent's marginal nu (rescaled in place by
    // a power of two), its marginals summed in the same pass.
    template <class T>
    void FillWithMessage(QUV_jtClique& c, T* nu, bool shared, int slot);
    // Whether clique c's products are cheap enough to make twice: few tables, each read in long runs.
    bool CheapProducts(const QUV_jtClique& c, QUV_jtIndexMap& map) const;
    // A clique's products when they are two tables, a family's and another family's or a child's
    // message, in the order its fill multiplies them (first null when they are not).
    template <class T>
    struct TwoTables {
        const double* first = nullptr;
        const double* secondFactor = nullptr;
        const T* secondMessage = nullptr;
        template <class F>
        void WithSecond(F&& f) const {
            if (secondFactor) {
                f(secondFactor);
            } else {
                f(secondMessage);
            }
        }
    };
    template <class T>
    TwoTables<T> Pair(const Plan& plan, const T* arena) const;
    // The fill of a streamed clique of two tables, cut as given, onto its message mu.
    template <class T, class Cut>
    void SumPairOntoMessage(QUV_jtClique& c, const TwoTables<T>& pair, const Cut& cut, T* mu, int slot);
    // A streamed clique's distribution (see Plan::streamed) from its parent's marginal nu.
    template <class T>
    void StreamWithMessage(QUV_jtClique& c, const T* nu, bool shared, int slot);
    // Where child c's message from a fused parent waits, in the parent's storage.
    template <class T>
    T* FusedMessage(const QUV_jtClique& c);
    // What clique c does with its parent's marginal: FillWithMessage when it is deferred,
    // StreamWithMessage when it is streamed, else MultiplyByMessage.
    template <class T>
    void ReceiveMessage(QUV_jtClique& c, T* nu, bool shared, int slot);
    // Whether node x's family factor is a conditional table of x alone: an unobserved network node
    // whose rows are distributions over its outcomes, with no auxiliary record in its family.
    bool IsConditionalFactor(int x) const;
    // The same, asked once per node and update: the choice of root and the plan both ask it.
    bool ConditionalFactor(int x) {
        signed char& known = conditional_[static_cast<size_t>(x)];
        if (known < 0) known = IsConditionalFactor(x) ? 1 : 0;
        return known != 0;
    }
    // Whether clique c, below its neighbour v, sends v nothing but what its families sum to: c shares an
    // unobserved member with v (else it sends nothing), and none of its families is of a node v holds.
    // With every family a conditional table and every subtree below c deferred too, c is deferred.
    bool SumsOutBelow(const QUV_jtClique& c, const QUV_jtClique& v) const;
    // Moves the root to the clique that leaves the most entries in deferred subtrees.
    void RootForDeferredSubtrees();
    // The messages of clique p to its children; the tops of small subtrees below it are added to later,
    // whose subtrees the caller distributes (with threads, all together once the rest is done).
    template <class T>
    void DistributeFrom(QUV_jtClique& p, std::vector<QUV_jtClique*>& later);
    template <class T>
    void DistributeBelow(const QUV_jtClique& c, int slot);
    template <class T>
    void SumMarginalsAlone(QUV_jtClique& c);
    template <class T>
    bool WriteMarginals(std::vector<unsigned char>* mask);
    template <class T>
    T* Arena() const {
        return static_cast<T*>(arena_.data);
    }
    QUV_jtCursor* Cursors(int slot) { return cursors_.data() + static_cast<size_t>(slot) * cursorWidth_; }
    // Two arrays of a block's runs each.
    QUV_jtRun* Runs(int slot) { return runs_.data() + static_cast<size_t>(slot) * 3 * sizes_.block; }
    template <class T>
    T* Scratch(int slot) const {
        return static_cast<T*>(scratch_.data) + static_cast<int64_t>(slot) * slotWidth_;
    }
    template <class T>
    T* Partials() {
        if constexpr (std::is_same_v<T, double>) {
            return partials_.data();
        } else {
            return widePartials_.data();
        }
    }
    // Runs piece(k, slot) for k in [0, count): on the team when split and the tree uses it, else here.
    template <class Piece>
    void ForPieces(int64_t count, bool split, int slot, Piece&& piece);
    std::vector<Plan> plans_;
    std::vector<Factor> factors_;
    std::vector<int> incoming_;
    std::vector<Wanted> wanted_;
    std::vector<double> partials_;
    std::vector<long double> widePartials_;
    std::vector<QUV_jtCursor> cursors_;
    int cursorWidth_ = 1;
    std::vector<QUV_jtRun> runs_;  // per slot, room for the runs of one block three times (Runs)
    // Cliques in depth-first pre-order; the subtree of the clique at pre-order position k is
    // dfs_[dfsAt_[k] .. dfsAt_[k] + subtree_[k]).
    std::vector<QUV_jtClique*> dfs_;
    std::vector<int> dfsAt_;
    // Per node: ConditionalFactor's answer in this update, -1 before it is asked.
    std::vector<signed char> conditional_;
    std::vector<int> subtree_;
    QUV_threadTeam* team_ = nullptr;
    bool useTeam_ = false;
    QUV_jtSplitSizes sizes_;
    int64_t roomAt_ = 0;
    int64_t arenaEntries_ = 0;
    int64_t slotWidth_ = 0;
    int64_t touches_ = 0;
    int64_t stridedFactorEntries_ = 0;
    int64_t deferredEntries_ = 0;
    int64_t streamedEntries_ = 0;
    int64_t treeEntries_ = 0;

    QUV_jtModelView& view_;
    std::vector<QUV_jtClique*> cliques_;
    QUV_jtClique* root_ = nullptr;
    // Every clique of the build in one block: a node is eliminated once, so there are at most as many
    // cliques as model nodes, and the block never moves while cliques_ points into it.
    std::unique_ptr<QUV_jtClique[]> pool_;
    int poolSize_ = 0;
    int poolUsed_ = 0;
    // The family (parents' model indices, -1 outside the model) of model index x:
    // familyList_[familyStart_[x] .. familyStart_[x + 1]).
    std::span<const int> Family(int x) const {
        return {familyList_.data() + familyStart_[x], static_cast<size_t>(familyStart_[x + 1] - familyStart_[x])};
    }
    std::vector<int> familyStart_;
    std::vector<int> familyList_;
    std::vector<QUV_jtClique*> order_;
    // For every model index x, the cliques holding it in sorted order:
    // cliquesOf_[cliquesOfStart_[x] .. cliquesOfStart_[x + 1]).
    std::vector<int> cliquesOfStart_;
    std::vector<QUV_jtClique*> cliquesOf_;
    // One block for every potential of a full propagation, so that a whole update allocates once, in
    // doubles or, for a wide propagation, in long double. Without a storage pool it stays with the
    // tree, as do the clique pool and the triangulator's scratch, so that a tree built again (EM
    // builds one per component of every record) allocates only to grow; with one it comes from the
    // pool and goes back to it in ReleaseCliques.
    struct Held {
        void* data = nullptr;
        size_t bytes = 0;
        bool pooled = false;
    };
    // At least bytes of storage in block (kept when it is large enough already).
    void* Take(Held& block, size_t bytes);
    void Release(Held& block);
    Held arena_;
    // Per-thread scratch of the propagation of an update, from the pool too when there is one.
    Held scratch_;
    QUV_jtStoragePool* storagePool_ = nullptr;
    const void* storageOwner_ = nullptr;
    // In the arena: room for one message over the largest separator.
    double* message_ = nullptr;
    long double* wideMessage_ = nullptr;
    bool wide_ = false;
    bool keepMessages_ = true;
    int headroom_ = 0;
    // 2^headroom_, exact in double and long double alike, for the update's products (see PropagateAs).
    double headroomScale_ = 1.0;
    // The product of the sums that a scaled collect divided the messages by.
    QUV_scaledProduct messageScale_;
    int poolCapacity_ = 0;
    std::unique_ptr<QUV_jtTriangulator> triangulator_;
};

// The map from the clique potential to the node's row-major table, and the table entry that clique
// coordinate 0 stands for (observed family members fixed at their evidence); null when the table does
// not have one dimension per family member.
const double* QUV_jtMapFamily(const QUV_jtModelView& view, const QUV_jtClique& c, int node, std::span<const int> family,
                              QUV_jtIndexMap& map);
// The map from a clique potential to the one-dimensional table of its potential dimension d.
void QUV_jtMapOneMember(const QUV_jtModelView& view, const QUV_jtClique& c, int d, QUV_jtIndexMap& map);

// The last join tree that failed on this thread since the record was last reset: refused for
// outgrowing its size limit (the total clique size it reached and the limit), or left because memory
// ran out while it, or what it is built from, was made (memory set; size the clique entries reached,
// 0 when unknown; what names what was being made). All 0 when none. A failed update, and every
// analysis that builds join trees, reports it (QUV_describeJoinTreeFailure).
struct QUV_jtRefusal {
    int64_t size = 0;
    int64_t limit = 0;
    bool memory = false;
    const char* what = nullptr;
    bool members = false;  // a clique would have held more members than a clique can (size: entries reached)
    int64_t records = 0;   // with memory: the records of the component whose tree it was (0 when unknown)
    bool plural = false;   // with memory: what names several things ("the component models")
    // No node could be chosen because QUV_TRIANG_HEUR names no heuristic (its value in heuristic).
    bool noHeuristic = false;
    int heuristic = 0;
};
QUV_jtRefusal& QUV_lastJoinTreeRefusal();
// Records that memory ran out while `what` (such as "a join tree", or, plural, "the component models")
// was made, with the clique entries it reached and the records of its component where known.
void QUV_noteJoinTreeMemory(const char* what, int64_t entries = 0, int64_t records = 0, bool plural = false);
// Why the last join tree failed, as a sentence without "ERROR: " ("a join tree of N entries exceeds
// the limit of M entries", "memory ran out while a join tree of N entries was built: the process holds
// X MB and can obtain Y MB more", "... while a join tree over N nodes was built: ..." where no clique
// was made yet), its first letter a capital when it follows another sentence; empty when nothing is
// recorded.
std::string QUV_describeJoinTreeFailure(bool capital = false);
class QUV_logger;
// A -42 that left nothing in the log since it had logged `before` entries (QUV_logger::GetLoggedCount)
// is logged with its reason: "ERROR: ", doing (when given) and ". ", then QUV_describeJoinTreeFailure
// (doing alone when nothing is recorded). Returns status.
int QUV_logJoinTreeFailure(QUV_logger& log, int status, int64_t before, const char* doing = nullptr);

// The state of one construction: the elimination graph with cached weights.
class QUV_jtTriangulator {
public:
    QUV_jtTriangulator(QUV_jtModelView& view, QUV_joinTree& tree) : view_(view), tree_(tree) {}
    bool Run(int threshold, int heuristic);
    // After a failed run: whether the cliques outgrew the limit, their total size so far, the limit.
    bool IsOverLimit() const { return totalWeight_ > limit_; }
    // The entries the tree reached with the clique that would have held more members than a clique can
    // (0 when none did).
    int64_t GetOverMembersWeight() const { return overMembers_; }
    int64_t GetTotalWeight() const { return totalWeight_; }
    int64_t GetLimit() const { return limit_; }
    // Whether the run stopped where a node had to be chosen and the heuristic it was given (returned
    // by GetHeuristic) names none.
    bool LackedHeuristic() const { return lackedHeuristic_; }
    int GetHeuristic() const { return heuristic_; }

private:
    void BuildMoralGraph();
    void Connect(int a, int b);
    // Constant time through a bit matrix while it stays small; beyond that a search of the shorter
    // neighbour list, or of its index where that list is long (both ends have many neighbours).
    bool IsAdjacent(int a, int b) const {
        if (words_ != 0) return (adjacency_[static_cast<size_t>(a) * words_ + (b >> 6)] >> (b & 63)) & 1;
        const bool aShorter = neighbours_[a].size() <= neighbours_[b].size();
        const int s = aShorter ? a : b;
        const int other = aShorter ? b : a;
        if (const std::unordered_map<int, int>* where = IndexOf(s)) return where->contains(other);
        for (int x : neighbours_[s]) {
            if (x == other) return true;
        }
        return false;
    }
    void SetAdjacent(int a, int b, bool on);
    int64_t ComputeWeight(int x) const;
    int64_t Weight(int x);
    bool IsSimplicial(int x) const;
    int64_t CountFillIn(int x) const;
    bool EliminateAll();
    bool EliminateSimplicial();
    int ChooseNode();
    void AddFillIn(int x);
    void Detach(int x);
    bool EliminateNode(int x, int64_t w);
    // A node whose neighbourhood changed may have become simplicial; the others have not.
    void MarkChanged(int x) {
        if (!eliminated_[x] && !changed_[x]) QueueChanged(x);
    }
    void QueueChanged(int x);
    // A node whose weight or fill-in may have changed is weighed again before the next choice (before
    // the first, every node is).
    void MarkStale(int x) {
        if (kind_ != 0 && !allStale_ && !eliminated_[x] && !isStale_[x]) {
            isStale_[x] = 1;
            stale_.push_back(x);
        }
    }

    // Candidates for simplicial elimination, by index: those after the node being checked go in this
    // pass, the others in the next (the passes go up the indices, as a scan of every node would). A pass
    // takes a sorted run, every node for the first and what the pass before marked for the others,
    // beside a heap of the nodes marked during the pass itself.
    std::vector<int> run_;
    size_t runAt_ = 0;
    std::vector<int> changedNow_;
    std::vector<int> changedNext_;
    std::vector<char> changed_;
    int checking_ = -1;
    // The choice of the next node by a heap of (the heuristic's two measures, the node's place in the
    // scan's order), entries of nodes weighed since or eliminated skipped: a choice costs a few heap
    // operations instead of a scan of every node.
    using Choice = std::tuple<int64_t, int64_t, int>;
    std::vector<Choice> choices_;
    std::vector<int> stale_;
    std::vector<char> isStale_;
    std::vector<int64_t> fill_;
    int kind_ = 0;
    int heuristic_ = 0;
    bool lackedHeuristic_ = false;
    bool allStale_ = true;
    bool reverse_ = false;
    int64_t steps_ = 0;

    QUV_jtModelView& view_;
    QUV_joinTree& tree_;
    int n_ = 0;
    size_t words_ = 0;
    int64_t limit_ = 0;
    int64_t totalWeight_ = 0;
    int64_t overMembers_ = 0;
    int eliminatedCount_ = 0;
    std::vector<uint64_t> adjacency_;
    std::vector<std::vector<int>> neighbours_;
    // Where each neighbour stands in a neighbour list that grew past kIndexedDegree entries: a node of
    // many neighbours (a parent of many children) loses them one by one, and a search of its list for
    // each would cost the square of its degree. Such nodes are few: only they have an index
    // (indexes_[indexOf_[x]], indexOf_ -1 for the others, and empty until the first index is made), so
    // that a model of many records and no such node pays nothing for them, and one with them four
    // bytes a record, not the size of an empty map. An index, once made, holds the whole list.
    static constexpr size_t kIndexedDegree = 32;
    const std::unordered_map<int, int>* IndexOf(int x) const {
        if (indexOf_.empty()) return nullptr;
        const int k = indexOf_[static_cast<size_t>(x)];
        return k < 0 ? nullptr : &indexes_[static_cast<size_t>(k)];
    }
    std::unordered_map<int, int>* IndexOf(int x) {
        return const_cast<std::unordered_map<int, int>*>(std::as_const(*this).IndexOf(x));
    }
    std::vector<int> indexOf_;
    std::vector<std::unordered_map<int, int>> indexes_;  // the first indexCount_ in use
    size_t indexCount_ = 0;
    std::vector<int64_t> weight_;
    std::vector<int> states_;
    std::vector<char> eliminated_;
    std::vector<int> former_;  // scratch: the neighbours of the node being eliminated
};
