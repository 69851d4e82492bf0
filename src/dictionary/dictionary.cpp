#include "dictionary.h"

#include <cstdlib>
#include <cstring>

// The nodes are made breadth first, so that the children of each node are
// made together: a node stands for the words [low, high) of the sorted list
// that share its `depth` first units, and its children for the groups of
// those words with the same next unit, in order. Only the nodes made and not
// yet looked at need their range: they lie on one level or the next, their
// ranges are apart and none is empty, so there are never more of them than
// words (and the root), and their ranges wait in a ring of that many.
int dictionary_build(Dictionary& dictionary, const WordList& list) {
    dictionary = Dictionary{};
    for (uint32_t& child : dictionary.root_children) child = trie_none;
    // Never more nodes than units, and the root.
    size_t units = 0;
    for (size_t i = 0; i < list.count; ++i) units += list.lengths[i];
    const size_t capacity = units + 1;
    const size_t waiting = list.count + 2;
    TrieNode* nodes = static_cast<TrieNode*>(malloc(capacity * sizeof(TrieNode)));
    uint32_t* lows = static_cast<uint32_t*>(malloc(waiting * sizeof(uint32_t)));
    uint32_t* highs = static_cast<uint32_t*>(malloc(waiting * sizeof(uint32_t)));
    // Rows for the root's children (fewer than trie_row: only word units
    // begin words) and for the nodes with wide_children or more (each has
    // that many units below it); only the rows used are touched.
    size_t row_bound = trie_row + units / wide_children;
    if (row_bound > 0xFFFF) row_bound = 0xFFFF;  // what `wide` can name; the nodes beyond it scan
    uint8_t* rows = static_cast<uint8_t*>(malloc(row_bound * trie_row));
    if (nodes == nullptr || lows == nullptr || highs == nullptr || rows == nullptr) {
        free(nodes);
        free(lows);
        free(highs);
        free(rows);
        return 0;
    }
    // The grams: a slot for every 32 units, twice as many as hunspell-th's
    // list has grams (8,441 of them in its 399,951 units).
    uint32_t gram_bits = 10;
    while (gram_bits < 24 && (size_t{1} << gram_bits) < units / 32) ++gram_bits;
    uint64_t* const grams = static_cast<uint64_t*>(calloc(size_t{1} << gram_bits, sizeof(uint64_t)));
    size_t gram_count = 0;
    int grams_full = grams == nullptr;
    uint32_t row_count = 0;
    nodes[0] = TrieNode{0, 0, 0, 0, 0};
    lows[0] = 0;
    highs[0] = static_cast<uint32_t>(list.count);
    uint32_t made = 1;
    size_t taken_at = 0, made_at = 1;  // where in the ring node n's range is, and node `made`'s goes
    uint8_t depth = 0;
    uint32_t level_end = 1;  // the nodes before this are of depth `depth` or less
    for (uint32_t n = 0; n < made; ++n) {
        if (n == level_end) {
            depth += 1;
            level_end = made;
        }
        uint32_t low = lows[taken_at];
        const uint32_t high = highs[taken_at];
        if (++taken_at == waiting) taken_at = 0;
        // The sort puts the word that ends here first.
        if (low < high && list.lengths[low] == depth) {
            nodes[n].is_word = 1;
            ++low;
        }
        nodes[n].first_child = made;
        while (low < high) {
            const uint8_t unit = word_at(list, low)[depth];
            uint32_t end = low + 1;
            while (end < high && word_at(list, end)[depth] == unit) ++end;
            nodes[made] = TrieNode{0, 0, unit, 0, 0};
            lows[made_at] = low;
            highs[made_at] = end;
            if (++made_at == waiting) made_at = 0;
            nodes[n].children += 1;
            if (n == trie_root) dictionary.root_children[unit] = made;
            ++made;
            low = end;
        }
        // A child of the root (each walk's second step), or a wide node: a row.
        const uint32_t children = nodes[n].children;
        if (n != trie_root && children > 0 && (depth == 1 || children >= wide_children) && row_count < row_bound) {
            uint8_t* const columns = rows + size_t{row_count} * trie_row;
            memset(columns, row_none, trie_row);
            for (uint32_t k = 0; k < children; ++k) columns[nodes[nodes[n].first_child + k].unit - 0xA1] = static_cast<uint8_t>(k);
            nodes[n].wide = static_cast<uint16_t>(++row_count);
        }
    }
    free(lows);
    free(highs);
    // Each movable mark after six units or more of a word: its gram (most
    // words are shorter, and only their units from the seventh on are looked at).
    const uint32_t mask = (uint32_t{1} << gram_bits) - 1;
    for (size_t i = 0; i < list.count && !grams_full; ++i) {
        const uint8_t* const word = word_at(list, i);
        for (size_t k = gram_context; k < list.lengths[i]; ++k) {
            if (word[k] < 0xE8 || word[k] > 0xEC) continue;
            const uint64_t key = gram_key(word + k - gram_context);
            uint32_t slot = gram_slot(key, gram_bits);
            while (grams[slot] != 0 && grams[slot] != key) slot = (slot + 1) & mask;
            if (grams[slot] != 0) continue;
            grams[slot] = key;
            gram_count += 1;
            if (gram_count * 4 > size_t{3} << gram_bits) grams_full = 1;
        }
    }
    // Give back what the bound took beyond the nodes made.
    TrieNode* fitted = static_cast<TrieNode*>(realloc(nodes, made * sizeof(TrieNode)));
    dictionary.nodes = fitted != nullptr ? fitted : nodes;
    uint8_t* const fitted_rows = static_cast<uint8_t*>(realloc(rows, (row_count > 0 ? row_count : 1) * size_t{trie_row}));
    dictionary.rows = fitted_rows != nullptr ? fitted_rows : rows;
    dictionary.row_count = row_count;
    dictionary.node_count = made;
    dictionary.word_count = list.count;
    dictionary.grams = grams;
    dictionary.gram_bits = gram_bits;
    dictionary.grams_full = grams_full;
    return 1;
}

int dictionary_contains(const Dictionary& dictionary, const uint8_t* units, size_t count) {
    if (count == 0 || dictionary.nodes == nullptr) return 0;
    uint32_t node = trie_root;
    for (size_t i = 0; i < count && node != trie_none; ++i) node = dictionary_step(dictionary, node, units[i]);
    return dictionary_is_word_node(dictionary, node);
}

size_t dictionary_size(const Dictionary& dictionary) {
    const size_t grams = dictionary.grams != nullptr ? (size_t{1} << dictionary.gram_bits) * sizeof(uint64_t) : 0;
    return dictionary.node_count * sizeof(TrieNode) + sizeof dictionary.root_children + size_t{dictionary.row_count} * trie_row +
           grams;
}

void dictionary_release(Dictionary& dictionary) {
    free(dictionary.nodes);
    free(dictionary.rows);
    free(dictionary.grams);
    dictionary.grams = nullptr;
    dictionary.nodes = nullptr;
    dictionary.rows = nullptr;
    dictionary.node_count = 0;
    dictionary.row_count = 0;
}

WordListResult dictionary_load(Dictionary& dictionary, const char* const* paths, int count, const char*& failed_path) {
    dictionary = Dictionary{};
    failed_path = nullptr;
    WordList list;
    WordListResult result = WORDS_OK;
    for (int i = 0; i < count && result == WORDS_OK; ++i) {
        result = word_list_add_file(list, paths[i]);
        if (result == WORDS_CANNOT_OPEN) failed_path = paths[i];
    }
    if (result == WORDS_OK) result = word_list_finish(list);
    if (result == WORDS_OK && !dictionary_build(dictionary, list)) result = WORDS_NO_MEMORY;
    word_list_release(list);
    return result;
}
