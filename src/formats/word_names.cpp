#include "formats/word_names.h"

#include <algorithm>
#include <string_view>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"

namespace {

// Two polynomial hashes of text, modulo 2^64, with the prefix values of each: the hash of any part of
// the text follows from two prefixes.
constexpr uint64_t kBaseA = 0x100000001b3ULL;
constexpr uint64_t kBaseB = 0x9e3779b97f4a7c15ULL;

struct PrefixHashes {
    std::vector<uint64_t> a, b, powerA, powerB;

    explicit PrefixHashes(const std::string& text)
        : a(text.size() + 1, 0), b(text.size() + 1, 0), powerA(text.size() + 1, 1), powerB(text.size() + 1, 1) {
        for (size_t i = 0; i < text.size(); ++i) {
            const uint64_t c = static_cast<unsigned char>(text[i]) + 1;
            a[i + 1] = a[i] * kBaseA + c;
            b[i + 1] = b[i] * kBaseB + c;
            powerA[i + 1] = powerA[i] * kBaseA;
            powerB[i + 1] = powerB[i] * kBaseB;
        }
    }

    // The hashes of text [from, to).
    std::pair<uint64_t, uint64_t> Part(size_t from, size_t to) const {
        return {a[to] - a[from] * powerA[to - from], b[to] - b[from] * powerB[to - from]};
    }
};

// The two hashes of the whole text, as PrefixHashes(text).Part(0, size) gives them, without its tables.
std::pair<uint64_t, uint64_t> WholeHashes(const std::string& text) {
    uint64_t a = 0, b = 0;
    for (const char ch : text) {
        const uint64_t c = static_cast<unsigned char>(ch) + 1;
        a = a * kBaseA + c;
        b = b * kBaseB + c;
    }
    return {a, b};
}

}  // namespace

namespace {

// What stands between a word and the one before it in a name.
std::string_view Separator(const QUV_nameWord& word, bool loose) {
    if (word.attached) return {};
    return loose || word.blanks.empty() ? std::string_view(" ") : std::string_view(word.blanks);
}

}  // namespace

std::string QUV_wordNames::Join(const std::vector<QUV_nameWord>& words, size_t first, size_t count, bool loose) {
    std::string text;
    for (size_t i = first; i < first + count; ++i) {
        if (i > first) text += Separator(words[i], loose);
        text += words[i].text;
    }
    return text;
}

bool QUV_wordNames::Add(const std::vector<QUV_nameWord>& words, int handle) {
    const std::string name = Join(words, 0, words.size());
    if (!byName_.emplace(name, handle).second) return false;
    const auto [a, b] = WholeHashes(name);
    const Key key{a, b, name.size()};
    byKey_.emplace(key, handle);
    // A name written with other blanks than single ones has a loose text of its own; any other name is
    // its own loose text. Two names alike loosely name no node so.
    bool irregular = false;
    for (size_t i = 1; i < words.size() && !irregular; ++i) {
        irregular = !words[i].attached && !words[i].blanks.empty() && words[i].blanks != " ";
    }
    if (irregular) {
        const std::string loose = Join(words, 0, words.size(), true);
        const auto [la, lb] = WholeHashes(loose);
        const Key looseKey{la, lb, loose.size()};
        const auto [entry, added] = byLooseKey_.emplace(looseKey, byKey_.count(looseKey) > 0 ? -2 : handle);
        if (!added) entry->second = -2;
    } else if (!byLooseKey_.empty()) {
        const auto entry = byLooseKey_.find(key);
        if (entry != byLooseKey_.end()) entry->second = -2;
    }
    if (std::find(wordCounts_.begin(), wordCounts_.end(), words.size()) == wordCounts_.end()) {
        wordCounts_.insert(std::upper_bound(wordCounts_.begin(), wordCounts_.end(), words.size(), std::greater<>()),
                           words.size());
    }
    return true;
}

int QUV_wordNames::Find(const std::string& name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? -1 : found->second;
}

int QUV_wordNames::AddNode(QUV_network& net, int typeCode, const std::vector<QUV_nameWord>& words,
                           const std::function<void(const char*)>& yieldId) {
    const std::string name = Join(words, 0, words.size());
    if (Find(name) >= 0) return -2;
    const bool given = QUV_isValidId(name.c_str());
    std::string id = name;
    if (!given) QUV_makeValidIdWithPrefix(id, 'x');
    const int holder = net.FindNode(id.c_str());
    if (holder >= 0) {
        long long& next = nextNumber_[id];
        std::string free;
        for (next = std::max(next, 2LL);; ++next) {
            free = id + "_" + std::to_string(next);
            if (!net.IdInUse(free.c_str(), -1)) break;
        }
        ++next;
        if (given && madeIds_.count(holder)) {
            yieldId(free.c_str());
            const int status = net.GetNode(holder)->GetHeader().SetId(free.c_str());
            if (status != 0) return status;
        } else {
            id = free;
        }
    }
    yieldId(id.c_str());
    const int handle = net.AddNode(typeCode, id.c_str());
    if (handle < 0) return handle;
    if (!given) {
        madeIds_.insert(handle);
        net.GetNode(handle)->GetHeader().SetName(name.c_str());
    }
    Add(words, handle);
    return handle;
}

std::vector<QUV_nameRun> QUV_wordNames::Split(const std::vector<QUV_nameWord>& words,
                                              const std::function<int(const std::string&)>& single) const {
    std::vector<QUV_nameRun> runs = SplitBy(words, single, false);
    const bool known = std::all_of(runs.begin(), runs.end(), [](const QUV_nameRun& run) { return run.handle >= 0; });
    if (known) return runs;
    std::vector<QUV_nameRun> loose = SplitBy(words, single, true);
    const bool looseKnown =
        std::all_of(loose.begin(), loose.end(), [](const QUV_nameRun& run) { return run.handle >= 0; });
    return looseKnown ? loose : runs;
}

std::vector<QUV_nameRun> QUV_wordNames::SplitBy(const std::vector<QUV_nameWord>& words,
                                                const std::function<int(const std::string&)>& single,
                                                bool loose) const {
    const size_t n = words.size();
    // The joined text of the words, and where each word begins and ends in it.
    const std::string text = Join(words, 0, n, loose);
    std::vector<size_t> begin(n), end(n);
    for (size_t i = 0, at = 0; i < n; ++i) {
        if (i > 0) at += Separator(words[i], loose).size();
        begin[i] = at;
        at += words[i].text.size();
        end[i] = at;
    }
    const PrefixHashes hashes(text);
    auto starts = [&](size_t i) { return i == n || i == 0 || !words[i].attached; };
    // The declared name that words [i, i + count) make; -1 when none.
    auto named = [&](size_t i, size_t count) {
        const size_t from = begin[i], to = end[i + count - 1];
        const auto [a, b] = hashes.Part(from, to);
        const Key key{a, b, to - from};
        if (loose) {
            // The names whose loose text is not their own, then every other name.
            const auto found = byLooseKey_.find(key);
            if (found != byLooseKey_.end()) return found->second < 0 ? -1 : found->second;
        }
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? -1 : found->second;
    };
    // From the end: the run that begins a whole split of words [i, n), the longest first.
    std::vector<QUV_nameRun> best(n + 1);
    std::vector<bool> whole(n + 1, false);
    whole[n] = true;
    for (size_t i = n; i-- > 0;) {
        if (!starts(i)) continue;
        for (size_t count : wordCounts_) {
            if (i + count > n || !whole[i + count] || !starts(i + count)) continue;
            const int handle = named(i, count);
            if (handle >= 0) {
                best[i] = {i, count, handle};
                whole[i] = true;
                break;
            }
        }
        if (!whole[i] && whole[i + 1] && starts(i + 1)) {
            const int handle = single(words[i].text);
            if (handle >= 0) {
                best[i] = {i, 1, handle};
                whole[i] = true;
            }
        }
    }
    std::vector<QUV_nameRun> runs;
    for (size_t i = 0; i < n;) {
        QUV_nameRun run = best[i];
        if (!whole[0]) {
            // No whole split: the longest declared name here, or the word alone.
            run = {i, 1, -1};
            for (size_t count : wordCounts_) {
                if (i + count > n || !starts(i + count)) continue;
                const int handle = named(i, count);
                if (handle >= 0) {
                    run = {i, count, handle};
                    break;
                }
            }
            if (run.handle < 0) {
                // A word that touches the ones after it goes with them.
                while (run.first + run.count < n && !starts(run.first + run.count)) ++run.count;
                run.handle = single(Join(words, run.first, run.count, loose));
            }
        }
        runs.push_back(run);
        i += run.count;
    }
    return runs;
}
