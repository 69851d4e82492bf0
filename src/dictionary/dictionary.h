// The dictionary: the words of one or more word lists (word_list.h) in a
// read-only trie built once at start and shared by everything that reads it.
//
// Why a trie: the segmentation asks, at every cell boundary of a stretch of
// Thai text, for every word that begins there. A trie answers all of them
// in one walk, a step per unit, that stops at the first prefix no word
// has; a sorted array would need a binary search for each longer prefix
// (about 16 comparisons of a word each, for 50,000 words). The children of
// a node lie side by side, sorted by unit, and most nodes have one or two,
// so a scan of them is short; a node with many children (every child of the
// root, and any node with wide_children or more) has a row instead, one byte
// a word unit saying which of its children that unit leads to, so that its
// step is an index. The root, which has a child for nearly every letter, has
// a table of 256. A double-array would make every step an index, but needs
// a search for room for each node's children when it is built (the load is
// a cost every run pays) and a larger table; with the rows the steps that
// still scan are over a handful of children. Callgrind, on the catalogue
// lines of the bench: the rows below the first level took the steps' scans
// from about 5.7 to 1 million instructions. Rows for every node of the
// second level with two children or more (each walk's third step) save
// the choice 0.2 million instructions there and cost the load 1.2 million,
// so those nodes scan too.
//
// The sorted word list is the trie's plain twin (word_list_contains).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "word_list.h"

struct TrieNode {
    uint32_t first_child;  // index of the first of the node's children, which follow one another
    uint16_t wide;         // a node with a row: 1 + its row; else 0
    uint8_t unit;          // the unit on the edge into the node
    uint8_t children : 7;  // how many children the node has (at most trie_row)
    uint8_t is_word : 1;   // the units from the root to here are a word
};

static_assert(sizeof(TrieNode) == 8, "a node is two words of four bytes");

// Word units are the Thai bytes 0xA1..0xFB: one row of this many a node.
constexpr uint32_t trie_row = 0xFB - 0xA1 + 1;
// A node with this many children or more has a row.
constexpr uint32_t wide_children = 6;
// In a row: the unit leads to no child.
constexpr uint8_t row_none = 0xFF;

struct Dictionary {
    void* region = nullptr;  // what the nodes, rows and grams lie in (dictionary_build)
    size_t region_size = 0;
    TrieNode* nodes = nullptr;  // node 0 is the root
    uint32_t node_count = 0;
    uint32_t root_children[256];  // the root's child for each unit, or trie_none
    // The rows of the wide nodes: for each word unit, which of the node's
    // children it leads to (counted from its first), or row_none.
    uint8_t* rows = nullptr;
    uint32_t row_count = 0;
    size_t word_count = 0;
    // The seven units that end with a movable mark (a tone mark or
    // THANTHAKHAT) standing after six others in a word, each noted once:
    // an open-addressed set of 1 << gram_bits keys (gram_key), 0 empty.
    // When it would be more than three quarters full, grams_full is set and
    // every question of it is answered yes.
    uint64_t* grams = nullptr;
    uint32_t gram_bits = 0;
    int grams_full = 0;
};

// The units before a movable mark that a gram holds.
constexpr uint32_t gram_context = 6;

inline uint64_t gram_key(const uint8_t* units) {  // gram_context units and the mark
    uint64_t key = 0;
    memcpy(&key, units, gram_context + 1);
    return key | uint64_t{1} << 63;
}

inline uint32_t gram_slot(uint64_t key, uint32_t bits) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Whether some word holds `units` (gram_context units, then a movable
// mark) one after another, the mark after six units or more of the word;
// yes, too, when the set is full.
inline int dictionary_may_hold_gram(const Dictionary& dictionary, const uint8_t* units) {
    if (dictionary.grams == nullptr || dictionary.grams_full) return 1;
    const uint64_t key = gram_key(units);
    const uint32_t mask = (uint32_t{1} << dictionary.gram_bits) - 1;
    for (uint32_t slot = gram_slot(key, dictionary.gram_bits);; slot = (slot + 1) & mask) {
        if (dictionary.grams[slot] == key) return 1;
        if (dictionary.grams[slot] == 0) return 0;
    }
}

// The root, and "no such node".
constexpr uint32_t trie_root = 0;
constexpr uint32_t trie_none = 0xFFFFFFFF;

// Builds the trie of a finished (sorted, unique) list. Yields 0 when the
// memory cannot be had.
int dictionary_build(Dictionary& dictionary, const WordList& list);

// The parts of the trie a step reads, held apart (in registers, in a
// walk) so that a walk's stores elsewhere never make them be read again.
struct TrieView {
    const TrieNode* nodes;
    const uint8_t* rows;
    const uint32_t* root_children;
};

inline TrieView dictionary_view(const Dictionary& dictionary) {
    return TrieView{dictionary.nodes, dictionary.rows, dictionary.root_children};
}

// The node after `unit` from `node`, or trie_none.
inline uint32_t trie_step(const TrieView& trie, uint32_t node, uint8_t unit) {
    if (node == trie_root) return trie.root_children[unit];
    const TrieNode& from = trie.nodes[node];
    if (from.wide != 0) {
        const uint32_t column = static_cast<uint32_t>(unit) - 0xA1;
        if (column >= trie_row) return trie_none;
        const uint8_t k = trie.rows[(from.wide - 1) * trie_row + column];
        return k == row_none ? trie_none : from.first_child + k;
    }
    const TrieNode* child = trie.nodes + from.first_child;
    for (uint32_t k = 0; k < from.children; ++k) {
        if (child[k].unit == unit) return from.first_child + k;
        if (child[k].unit > unit) break;
    }
    return trie_none;
}

inline uint32_t dictionary_step(const Dictionary& dictionary, uint32_t node, uint8_t unit) {
    return trie_step(dictionary_view(dictionary), node, unit);
}

inline int dictionary_is_word_node(const Dictionary& dictionary, uint32_t node) {
    return node != trie_none && dictionary.nodes[node].is_word;
}

// Whether a walk that has reached `node` can go on: the node has children.
inline int dictionary_node_goes_on(const Dictionary& dictionary, uint32_t node) {
    return dictionary.nodes[node].children != 0;
}

// Reads the word lists at `paths[0..count)` into one dictionary. On a
// failure yields its kind and sets `failed_path` (null for memory), errno
// saying why a list could not be read. With a cache folder
// (dictionary_cache_open, or -1 for none) the trie built from these very
// lists is taken from it when it has one, and kept in it when not.
WordListResult dictionary_load(Dictionary& dictionary, const char* const* paths, int count, int cache_folder,
                               const char*& failed_path);

// `size` bytes of zeroed memory for a dictionary's region, released by
// dictionary_release; null when it cannot be had.
void* dictionary_take_region(size_t size);

// Whether every step of every walk of a dictionary filled from elsewhere
// (a cache entry) stays among its nodes and rows, and every look-up of its
// grams ends: each node's children and row, and the root's table, name
// nodes there are, and the grams have a free slot unless they are full.
// What the words are is not judged: the entry's digest tells that.
int dictionary_check(const Dictionary& dictionary);
// The nodes' part of the check (their children and rows), and its plain
// twin, node by node, which the tests hold it against.
int dictionary_check_nodes(const Dictionary& dictionary);
int dictionary_check_nodes_plain(const Dictionary& dictionary);

// Whether the dictionary holds exactly these units.
int dictionary_contains(const Dictionary& dictionary, const uint8_t* units, size_t count);

// The bytes the trie takes.
size_t dictionary_size(const Dictionary& dictionary);

void dictionary_release(Dictionary& dictionary);
