// The dictionary: the words of one or more word lists (word_list.h) in a
// read-only trie built once at start and shared by everything that reads it.
//
// Why a trie: the segmentation asks, at every cell boundary of a stretch of
// Thai text, for every word that begins there. A trie answers all of them
// in one walk, a step per unit, that stops at the first prefix no word
// has; a sorted array would need a binary search for each longer prefix
// (about 16 comparisons of a word each, for 50,000 words). A double-array
// would make each step one index instead of a scan of the node's children,
// at the price of a far more involved build and a larger table; the
// children of a node here lie side by side, sorted by unit, and most nodes
// have one or two, so the scan is short. The root, which has a child for
// nearly every letter, has a table of 256 instead, and each of its children
// a row of its own children by unit: every walk begins there, and those
// nodes have dozens of children.
//
// The sorted word list is the trie's plain twin (word_list_contains).
#pragma once

#include <cstddef>
#include <cstdint>

#include "word_list.h"

struct TrieNode {
    uint32_t first_child;  // index of the first of the node's children, which follow one another
    uint8_t child_count;
    uint8_t unit;          // the unit on the edge into the node
    uint8_t is_word;       // the units from the root to here are a word
    uint8_t row;           // a child of the root: 1 + its row of second_children; else 0
};

// Word units are the Thai bytes 0xA1..0xFB: one row of this many a node.
constexpr uint32_t trie_row = 0xFB - 0xA1 + 1;

struct Dictionary {
    TrieNode* nodes = nullptr;  // node 0 is the root
    uint32_t node_count = 0;
    uint32_t root_children[256];  // the root's child for each unit, or trie_none
    // The root's children have a child for most letters too: a row each of
    // their children by unit, so that a walk's first two steps are an index.
    uint32_t* second_children = nullptr;
    size_t word_count = 0;
};

// The root, and "no such node".
constexpr uint32_t trie_root = 0;
constexpr uint32_t trie_none = 0xFFFFFFFF;

// Builds the trie of a finished (sorted, unique) list. Yields 0 when the
// memory cannot be had.
int dictionary_build(Dictionary& dictionary, const WordList& list);

// The node after `unit` from `node`, or trie_none.
inline uint32_t dictionary_step(const Dictionary& dictionary, uint32_t node, uint8_t unit) {
    if (node == trie_root) return dictionary.root_children[unit];
    const TrieNode& from = dictionary.nodes[node];
    if (from.row != 0) {
        const uint32_t column = static_cast<uint32_t>(unit) - 0xA1;
        return column < trie_row ? dictionary.second_children[(from.row - 1) * trie_row + column] : trie_none;
    }
    const TrieNode* child = dictionary.nodes + from.first_child;
    for (uint32_t k = 0; k < from.child_count; ++k) {
        if (child[k].unit == unit) return from.first_child + k;
        if (child[k].unit > unit) break;
    }
    return trie_none;
}

inline int dictionary_is_word_node(const Dictionary& dictionary, uint32_t node) {
    return node != trie_none && dictionary.nodes[node].is_word;
}

// Reads the word lists at `paths[0..count)` into one dictionary. On a
// failure yields its kind and sets `failed_path` (null for memory).
WordListResult dictionary_load(Dictionary& dictionary, const char* const* paths, int count, const char*& failed_path);

// Whether the dictionary holds exactly these units.
int dictionary_contains(const Dictionary& dictionary, const uint8_t* units, size_t count);

// The bytes the trie takes.
size_t dictionary_size(const Dictionary& dictionary);

void dictionary_release(Dictionary& dictionary);
