#pragma once

// Node names of several words. Other tools write a node's name as it was given, blanks, digits and
// punctuation included, where the format has one word (node Rain today {, potential (Wet grass 2 | Rain
// today Rain_today)), and the lexer reads such a name as a run of tokens. A reader gathers the run and
// takes it whole as the node's name; where a list holds several names with nothing but blanks between
// them, they are found again by the names the file declared.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One token of a name: its text, whether it touches the token before it (no blank between them), and
// the blanks between them as the file has them (empty when attached or not known, as across a line
// break, where one blank stands for them).
struct QUV_nameWord {
    std::string text;
    bool attached = false;
    std::string blanks;
};

// The run of words [first, first + count) of a list, and the node it names (-1 when none).
struct QUV_nameRun {
    size_t first = 0;
    size_t count = 0;
    int handle = -1;
};

class QUV_network;

class QUV_wordNames {
public:
    // The text of words [first, first + count): their texts, with the blanks the file has between two
    // that do not touch (a run of blanks is kept: a  b and a b are two names); loose, one blank between
    // them.
    static std::string Join(const std::vector<QUV_nameWord>& words, size_t first, size_t count,
                            bool loose = false);

    // Declares the name the words make for a node; false when that name was declared before.
    bool Add(const std::vector<QUV_nameWord>& words, int handle);
    // The node of a declared name; -1 when none.
    int Find(const std::string& name) const;
    // Adds to the network a node of the kind for the name the words make, and declares the name: the
    // node's id is the name when the name is an identifier, else the name made one (Wet grass 2 becomes
    // Wet_grass_2, 3 dogs x3_dogs; the node's name is then the name), distinct from every other node's.
    // A node whose name is the very id that another node's name was made into takes it, and the other
    // moves on to a free one. yieldId is called with each id before a node takes it. The handle; -2
    // when the name was declared before; QUV_network::AddNode's status when it refuses the node.
    int AddNode(QUV_network& net, int typeCode, const std::vector<QUV_nameWord>& words,
                const std::function<void(const char*)>& yieldId);

    // Splits words into names, each beginning at a word that does not touch the one before it: into
    // declared names when the words can be split so, the longest first where there is a choice (a single
    // word that no declared name matches counts when single() gives it a node). Otherwise, from the
    // first word on, the longest declared name at each place, or a single word (its node from single(),
    // or -1). Names are matched with the blanks they were declared with; where that leaves a name
    // unknown, a list written with other runs of blanks is split again with the names compared loosely
    // (each run of blanks as one), as long as no two declared names are then alike. The cost is the
    // number of words times the number of word counts the declared names have.
    std::vector<QUV_nameRun> Split(const std::vector<QUV_nameWord>& words,
                                   const std::function<int(const std::string&)>& single) const;

private:
    std::vector<QUV_nameRun> SplitBy(const std::vector<QUV_nameWord>& words,
                                     const std::function<int(const std::string&)>& single, bool loose) const;

    struct Key {
        uint64_t a, b;
        size_t length;
        bool operator==(const Key& other) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept { return static_cast<size_t>(key.a ^ (key.b * 31) ^ key.length); }
    };

    std::unordered_map<std::string, int> byName_;
    // The same names by two hashes of their text and its length, so that any run of a list is looked
    // up in constant time.
    std::unordered_map<Key, int, KeyHash> byKey_;
    // The names compared loosely, each run of blanks as one, where that text is not the name itself (a
    // name of single blanks is found by byKey_): a node, or -2 where two names are alike so.
    std::unordered_map<Key, int, KeyHash> byLooseKey_;
    std::vector<size_t> wordCounts_;  // the distinct word counts of the names, largest first
    std::unordered_set<int> madeIds_;  // the nodes whose id was made from their name
    // The next number of "<id>_<n>" to try for a made id, by id, so that many names made into one id
    // cost one test each.
    std::unordered_map<std::string, long long> nextNumber_;
};
