// Network lifetime (construction, copying, clearing), fonts, header and plain settings.

#include "core/network.h"

#include "core/case_library.h"
#include "core/memory_capacity.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/version.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"
#include "equations/user_function.h"
#include "inference/join_tree_storage.h"
#include "inference/random_generator.h"

// Builds, copies, swaps, empties and destroys a network, and serves its fonts, header and
// inference settings. InitDefaults creates the parts that are used without a null check (submodel
// table, case library, logger), and TearDown drops them, so InitDefaults or the rest of Copy has
// to follow a teardown unless the object itself is going. Parts not needed at once, such as the
// join tree storage, the random generator and the font table, are made on first use. Handles index
// the node table, so Copy and SwapModel keep each node in its slot. The setters that affect
// results compare first and invalidate computed values on a real change only.
QUV_network::QUV_network() { InitDefaults(); }

QUV_network::QUV_network(const QUV_network& other, int copyFlags) {
    InitDefaults();
    if (&other != this) Copy(other, copyFlags);
}

// A whole copy, flags 0, so the borrowed post-update callback and handle provider are shared with
// the source afterwards and must outlive both networks.
QUV_network& QUV_network::operator=(const QUV_network& other) {
    if (&other != this) Copy(other, 0);
    return *this;
}

// The members still hold buffers when this body ends, so the result is only stored here and acted
// on by the destructor of heapHandBack_.
QUV_network::~QUV_network() { heapHandBack_.due = TearDown(); }

QUV_network::HeapHandBack::~HeapHandBack() {
    if (due) QUV_releaseKeptBlocks();
}

QUV_jtStorage& QUV_network::GetJoinTreeStorage() {
    if (!jtStorage_) jtStorage_ = std::make_unique<QUV_jtStorage>();
    return *jtStorage_;
}

// The move leaves the pointer null, so the next GetJoinTreeStorage starts with an empty storage
// instead of the one handed over.
std::unique_ptr<QUV_jtStorage> QUV_network::ReleaseJoinTreeStorage() { return std::move(jtStorage_); }

void QUV_network::AdoptJoinTreeStorage(std::unique_ptr<QUV_jtStorage> storage) { jtStorage_ = std::move(storage); }

// The state of a new network, apart from the EPIS parameters and the annealed-MAP tuning, which
// survive Clear.
void QUV_network::InitDefaults() {
    nodes_.clear();
    nodes_.reserve(64);
    freeSlots_.clear();
    idIndex_.clear();
    generatedIds_.Clear();
    nodeCount_ = 0;
    targetCount_ = 0;
    bnAlgorithm_ = 0;
    idAlgorithm_ = 0;
    randomSeed_ = 0;
    sampleCount_ = 10000;
    discSampleCount_ = 10000;
    zeroAvoidance_ = true;
    outlierRejection_ = false;
    noisyMaxDecomp_ = false;
    noisyMaxDecompLimit_ = 4;
    options_ = QUV_OPTION_RELEVANCE | QUV_OPTION_DETERMINISTIC_PROPAGATION;
    loadingFlags_ = 0;
    updating_ = false;
    changeDepth_ = 0;
    orderValid_ = false;
    mayHaveCycle_ = false;
    order_.Flush();
    submodels_ = std::make_unique<QUV_submodelTable>(this);
    // The network's header lives in the main submodel, so the submodel table has to exist before
    // the default id and name can be set.
    QUV_header& header = submodels_->GetSubmodel(QUV_MAIN_SUBMODEL)->header;
    header.SetId("Unnamed");
    header.SetName("Unnamed");
    cases_ = std::make_unique<QUV_caseLibrary>(this);
    logger_ = std::make_unique<Logger>();
    fonts_.reset();
    temporal_.reset();
    captured_.reset();
    extFunctions_.reset();
    random_.reset();
    postUpdate_ = nullptr;
    handleProvider_ = nullptr;
}

// Deletes the nodes (ascending handles) and every owned part.
bool QUV_network::TearDown() {
    // The heap a large network leaves (an unrolled one of many slices, say) goes back to the system,
    // where the next request of one large block, a join tree's, can have it.
    const bool large = nodeCount_ >= kHandBackNodes;
    // The walks' memory is stamped per handle, and handles will soon name other nodes. Advancing
    // the epochs makes every old stamp stale without clearing the vectors.
    ForgetWalks();
    ++componentEpoch_;
    // Nodes go one at a time while the table keeps its size and before the counters below are
    // zeroed, because a value that goes while invalidatable still reports to the network.
    for (auto& node : nodes_) node.reset();
    nodes_.clear();
    freeSlots_.clear();
    invalidatableValues_ = 0;
    invalidatableNoted_.clear();
    observedValues_ = 0;
    propagatedValues_ = 0;
    isInvalidatableNoted_.clear();
    for (int& count : kindCounts_) count = 0;
    idIndex_.clear();
    generatedIds_.Clear();
    nodeCount_ = 0;
    targetCount_ = 0;
    submodels_.reset();
    fonts_.reset();
    cases_.reset();
    temporal_.reset();
    captured_.reset();
    jtStorage_.reset();
    extFunctions_.reset();
    random_.reset();
    // Nothing may log through this network until Copy or InitDefaults makes a new logger, since
    // GetLogger dereferences the pointer unchecked.
    logger_.reset();
    order_.Flush();
    orderValid_ = false;
    userProperties_.Clear();
    documentation_.Clear();
    // Taken from the node count at entry, which is zero by now: 4095 nodes give false, 4096 give
    // true.
    return large;
}

// Tears this network down, then rebuilds it part by part from other. The join tree storage is not
// copied; it stays null until first asked for.
int QUV_network::Copy(const QUV_network& other, int copyFlags) {
    // Tearing down first would destroy the source of a copy onto itself.
    if (&other == this) return 0;
    if (TearDown()) QUV_releaseKeptBlocks();
    nodes_.resize(other.nodes_.size());
    for (size_t h = 0; h < other.nodes_.size(); ++h) {
        // An empty slot stays empty, so each node keeps its handle and handles stored in other
        // copied parts, such as the topological order, still fit.
        if (!other.nodes_[h]) continue;
        nodes_[h] = std::make_unique<QUV_node>(*other.nodes_[h], *this, copyFlags);
        // Serials continue this object's own count instead of taking the source's. If 5 were given
        // out before, the first copied node gets 6, so a handle and serial kept from before the
        // copy no longer match.
        nodes_[h]->serial_ = ++lastNodeSerial_;
        IndexId(nodes_[h]->GetId(), static_cast<int>(h));
    }
    // Needs the finished table: with slots 0 and 2 live and 1 empty, slot 1 is the one the next
    // new node can take.
    RebuildFreeSlots();
    if (copyFlags & QUV_COPY_NO_TEMPORAL) {
        // The copies left the plate.
        for (const auto& node : nodes_) {
            // The source's counts would still include plate nodes, so the kinds are counted afresh
            // from the copies, starting at the zeros TearDown left.
            if (node) CountKinds(*node, 1);
        }
    } else {
        for (int k = 0; k < 3; ++k) kindCounts_[k] = other.kindCounts_[k];
    }
    nodeCount_ = other.nodeCount_;
    targetCount_ = other.targetCount_;
    bnAlgorithm_ = other.bnAlgorithm_;
    idAlgorithm_ = other.idAlgorithm_;
    randomSeed_ = other.randomSeed_;
    sampleCount_ = other.sampleCount_;
    discSampleCount_ = other.discSampleCount_;
    zeroAvoidance_ = other.zeroAvoidance_;
    outlierRejection_ = other.outlierRejection_;
    noisyMaxDecomp_ = other.noisyMaxDecomp_;
    noisyMaxDecompLimit_ = other.noisyMaxDecompLimit_;
    options_ = other.options_;
    loadingFlags_ = other.loadingFlags_;
    // A copy taken while the source is updating is not itself in an update.
    updating_ = false;
    // changeDepth_ stays: it counts the change scopes open on this network, which close on it later.
    mayHaveCycle_ = other.mayHaveCycle_;
    orderValid_ = other.orderValid_;
    // When the source's order is not valid, order_ stays empty from TearDown and is computed on
    // demand.
    if (orderValid_) order_ = other.order_;
    userProperties_ = other.userProperties_;
    if (!(copyFlags & QUV_COPY_NO_DOCUMENTATION)) documentation_ = other.documentation_;
    // The search fills k_map, k_rfc and rand_seed itself; the network carries the other nine.
    int keptSeed = annealedMap_.rand_seed;
    annealedMap_ = other.annealedMap_;
    annealedMap_.rand_seed = keptSeed;
    epis_ = other.epis_;
    if (copyFlags & QUV_COPY_NO_CASES) {
        cases_ = std::make_unique<QUV_caseLibrary>(this);
    } else {
        cases_ = std::make_unique<QUV_caseLibrary>(this, *other.cases_);
    }
    submodels_ = std::make_unique<QUV_submodelTable>(this, *other.submodels_);
    // The table is copied with its nextId, so font ids in layout data stay right and new fonts do
    // not collide with them.
    if (other.fonts_) fonts_ = std::make_unique<QUV_fontTable>(*other.fonts_);
    if (other.captured_) {
        captured_ = std::make_unique<QUV_capturedPotentialStore>();
        captured_->entries.reserve(other.captured_->entries.size());
        for (const QUV_capturedPotential& entry : other.captured_->entries) {
            QUV_capturedPotential copy;
            copy.nodes = entry.nodes;
            // The entry owns its table through a unique_ptr, so the matrix is duplicated and each
            // network can clear its captured potentials independently.
            copy.table = std::make_unique<QUV_doubleMatrix>(*entry.table);
            captured_->entries.push_back(std::move(copy));
        }
    }
    if (other.extFunctions_) extFunctions_ = std::make_unique<QUV_extFunctionContainer>(*other.extFunctions_);
    if (other.random_) random_ = std::make_unique<QUV_randomGenerator>(*other.random_);
    if (copyFlags & QUV_COPY_NO_LOG_ENTRIES) {
        logger_ = std::make_unique<Logger>();
        logger_->CopyRedirectFrom(*other.logger_);
    } else {
        logger_ = std::make_unique<Logger>(*other.logger_);
    }
    if (!(copyFlags & QUV_COPY_NO_TEMPORAL) && other.temporal_) {
        temporal_ = std::make_unique<QUV_temporalNetwork>(this, *other.temporal_);
    }
    postUpdate_ = (copyFlags & QUV_COPY_NO_CALLBACK) ? nullptr : other.postUpdate_;
    handleProvider_ = other.handleProvider_;
    return 0;
}

// Exchanges members instead of copying nodes, so node objects keep their addresses but change
// networks. A new member that describes the nodes or the model has to be added to this list.
void QUV_network::SwapModel(QUV_network& other) {
    if (&other == this) return;
    using std::swap;
    swap(nodes_, other.nodes_);
    swap(nodeCount_, other.nodeCount_);
    swap(targetCount_, other.targetCount_);
    swap(bnAlgorithm_, other.bnAlgorithm_);
    swap(idAlgorithm_, other.idAlgorithm_);
    swap(randomSeed_, other.randomSeed_);
    swap(sampleCount_, other.sampleCount_);
    swap(discSampleCount_, other.discSampleCount_);
    swap(zeroAvoidance_, other.zeroAvoidance_);
    swap(outlierRejection_, other.outlierRejection_);
    swap(noisyMaxDecomp_, other.noisyMaxDecomp_);
    swap(noisyMaxDecompLimit_, other.noisyMaxDecompLimit_);
    swap(options_, other.options_);
    swap(orderValid_, other.orderValid_);
    swap(order_, other.order_);
    swap(userProperties_, other.userProperties_);
    swap(documentation_, other.documentation_);
    swap(epis_, other.epis_);
    swap(annealedMap_, other.annealedMap_);
    swap(submodels_, other.submodels_);
    swap(fonts_, other.fonts_);
    swap(cases_, other.cases_);
    swap(temporal_, other.temporal_);
    swap(captured_, other.captured_);
    swap(extFunctions_, other.extFunctions_);
    swap(random_, other.random_);
    swap(idIndex_, other.idIndex_);
    swap(generatedIds_, other.generatedIds_);
    swap(mayHaveCycle_, other.mayHaveCycle_);
    swap(evidenceHolders_, other.evidenceHolders_);
    swap(isEvidenceHolder_, other.isEvidenceHolder_);
    swap(evidenceMarked_, other.evidenceMarked_);
    // These counts and lists must travel with the values they describe: a walk stops when the
    // count is zero, and a wrong zero would leave stale values marked valid.
    swap(invalidatableValues_, other.invalidatableValues_);
    swap(observedValues_, other.observedValues_);
    swap(propagatedValues_, other.propagatedValues_);
    swap(invalidatableNoted_, other.invalidatableNoted_);
    swap(isInvalidatableNoted_, other.isInvalidatableNoted_);
    for (int k = 0; k < 3; ++k) swap(kindCounts_[k], other.kindCounts_[k]);
    swap(freeSlots_, other.freeSlots_);
    // What each network's walks noted is of the nodes it held.
    for (QUV_network* net : {this, &other}) {
        net->ForgetWalks();
        ++net->componentEpoch_;
    }
    // Until both calls are done, nodes, definitions and values still point at the network they
    // came from and would report their changes there.
    BindOwnedParts();
    other.BindOwnedParts();
}

// Every part that keeps a pointer to its network is pointed at this one.
void QUV_network::BindOwnedParts() {
    for (auto& node : nodes_) {
        if (!node) continue;
        node->net_ = this;
        if (QUV_nodeDef* def = node->GetDefinition()) def->RebindNetwork(this);
        if (QUV_nodeVal* val = node->GetValue()) val->RebindNetwork(this);
    }
    // Submodels and cases are dereferenced unchecked, so this may run only on a network that has
    // both; the temporal structure is optional.
    submodels_->RebindNetwork(this);
    cases_->RebindNetwork(this);
    if (temporal_) temporal_->RebindNetwork(this);
}

// Besides the model, this drops the log entries, the post-update callback and the handle provider,
// because InitDefaults makes a new logger and sets both hooks to null.
void QUV_network::Clear() {
    const bool large = TearDown();
    // clear() keeps the vector's capacity. Giving it up here lets the release below come after the
    // last large block is freed and before InitDefaults allocates again.
    nodes_.shrink_to_fit();
    if (large) QUV_releaseKeptBlocks();
    InitDefaults();
}

// The seed is read only when the generator is made. SetRandomSeed does not itself restart an
// existing one; ReseedRandomGenerator does.
QUV_randomGenerator& QUV_network::GetRandomGenerator() {
    if (!random_) random_ = std::make_unique<QUV_randomGenerator>(randomSeed_);
    return *random_;
}

void QUV_network::ReseedRandomGenerator() {
    // Without a generator there is nothing to restart: the first GetRandomGenerator seeds it from
    // the same setting.
    if (randomSeed_ != 0 && random_) random_->Seed(randomSeed_);
}

// The reference points into the submodel table, which Copy and Clear replace, so it must not be
// kept across them.
QUV_header& QUV_network::GetHeader() { return submodels_->GetSubmodel(QUV_MAIN_SUBMODEL)->header; }

const QUV_header& QUV_network::GetHeader() const {
    return submodels_->GetSubmodel(QUV_MAIN_SUBMODEL)->header;
}

// ---- Fonts ----

int QUV_network::AddFont(const QUV_font& font) {
    // Equal fonts are not merged: adding one twice gives two ids, and FindFont then returns the
    // lower. Callers that want to share an id call FindFont first.
    if (!fonts_) fonts_ = std::make_unique<QUV_fontTable>();
    // The counter only grows: after ids 1 and 2, deleting 2 and adding again gives 3, so an old
    // reference to 2 never names another font.
    int id = fonts_->nextId++;
    fonts_->fonts.emplace(id, font);
    return id;
}

int QUV_network::DeleteFont(int id) {
    // The table stays even when its last font goes, which preserves nextId.
    if (!fonts_ || fonts_->fonts.erase(id) == 0) return -2;
    return 0;
}

int QUV_network::FindFont(const QUV_font& font) const {
    if (!fonts_) return -2;
    for (const auto& [id, stored] : fonts_->fonts) {
        if (stored == font) return id;
    }
    return -2;
}

// The pointer survives later AddFont calls, as map nodes do not move, but not the deletion of that
// font or a Copy or Clear of the network.
const QUV_font* QUV_network::GetFont(int id) const {
    if (!fonts_) return nullptr;
    auto it = fonts_->fonts.find(id);
    return it == fonts_->fonts.end() ? nullptr : &it->second;
}

void QUV_network::GetFontIds(std::vector<int>& out) const {
    out.clear();
    if (!fonts_) return;
    for (const auto& entry : fonts_->fonts) out.push_back(entry.first);
}

void QUV_network::GetLibraryBuild(std::string& out) { out = QUV_BUILD_TEXT; }

// ---- Settings with checks ----

// Each setter below that changes what an update computes leaves no value valid when it changes the
// setting: a value computed by another algorithm, or with other samples or parameters, is not what
// an update now gives.
namespace {

// Stores the value and tells whether it differed, so callers can skip the invalidation: setting
// 10000 samples on a new network keeps all values valid.
template <typename T>
bool Change(T& setting, T value) {
    if (setting == value) return false;
    setting = value;
    return true;
}

}  // namespace

void QUV_network::SetDefaultBNAlgorithm(int code) {
    // The range test comes first, so a code such as 13 is ignored without a status and never
    // stored.
    if (code >= 0 && code <= 12 && Change(bnAlgorithm_, code)) InvalidateAllValues();
}

void QUV_network::SetDefaultIDAlgorithm(int code) {
    // Uses InvalidateEveryValue, because InvalidateAllValues would leave the values of decisions
    // valid, and those depend on this algorithm too.
    if ((code == 0 || code == 1) && Change(idAlgorithm_, code)) InvalidateEveryValue();
}

int QUV_network::SetSampleCount(int count) {
    if (count <= 0) return logger_->LogFormat(-2, "Sample count %d: it must be 1 or more", count);
    if (Change(sampleCount_, count)) InvalidateAllValues();
    return 0;
}

void QUV_network::SetRandomSeed(int seed) {
    if (!Change(randomSeed_, seed)) return;
    // The discretized tables of equation nodes were drawn from the old seed.
    ClearEquationCaches();
    InvalidateAllValues();
}

void QUV_network::SetOutlierRejection(bool on) {
    if (Change(outlierRejection_, on)) InvalidateAllValues();
}

void QUV_network::SetNoisyMaxDecomposition(bool on) {
    if (Change(noisyMaxDecomp_, on)) InvalidateAllValues();
}

void QUV_network::SetNoisyMaxDecompositionLimit(int limit) {
    // Values are invalidated on a new limit whether or not the decomposition is switched on.
    if (Change(noisyMaxDecompLimit_, limit)) InvalidateAllValues();
}

// Equation nodes keep discretization caches that depend on these two settings.
int QUV_network::SetDiscretizationSampleCount(int count) {
    if (count <= 0) return -2;
    if (count == discSampleCount_) return 0;
    discSampleCount_ = count;
    // Invalidating the values alone is not enough: the next update would reuse tables discretized
    // with the old sample count.
    ClearEquationCaches();
    InvalidateAllValues();
    return 0;
}

void QUV_network::SetZeroAvoidance(bool on) {
    if (on == zeroAvoidance_) return;
    zeroAvoidance_ = on;
    ClearEquationCaches();
    InvalidateAllValues();
}
