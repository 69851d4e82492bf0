#include "dictionary.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content_hash.h"
#include "dictionary_cache.h"

namespace {

constexpr size_t huge_page = size_t{2} << 20;

// `size` bytes of zeroed memory, from a 2 MiB boundary, that the kernel
// is asked to back with huge pages where it can. Why: the trie and its
// scratch are some 2.5 MB written once at start, and each 4 KiB page
// written for the first time is a fault (about 2.8 us each on the
// machine of the bench, some 1.7 ms of hunspell-th's load); one huge page
// takes a single fault and is cleared in one go. Where the kernel gives
// none, the pages come one by one as before. Yields null when the memory
// cannot be had.
void* take_region(size_t size) {
    const size_t mapped = size + huge_page;
    void* const at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    // The part before the first 2 MiB boundary, and the part after the region, given back.
    const uintptr_t base = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (base + huge_page - 1) & ~uintptr_t{huge_page - 1};
    if (aligned > base) munmap(at, aligned - base);
    const size_t tail = mapped - (aligned - base) - size;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

size_t round_up(size_t bytes) { return (bytes + 63) & ~size_t{63}; }

}  // namespace

void* dictionary_take_region(size_t size) { return take_region(size); }

// The nodes lie breadth first, a level after another and each level in
// the order of its prefixes, so that the children of each node lie
// together: a node's children are the nodes of the next level made while
// it was the last node made on its own. So the list is read once, in
// order: each word makes a node for each unit after those it shares with
// the word before (WordList::shared), on the levels from there to its
// length, each node at the next place of its level, counted beforehand;
// the word's last node is a word, and a movable mark's node notes its gram.
// Then the rows.
//
// Why it is fast: the words are read one after another, once, and each
// node is written once where it stays, from about a dozen places at a time
// (one a level); breadth first from the root, a node's range of words read
// again at every level, the load of the list took a millisecond more.
// Everything lies in one region (take_region): the nodes, counted first,
// the grams, the rows and the wide nodes, of which only those used are
// written.
// Callgrind and perf, a run of -k --dictionary on an empty input with
// hunspell-th's list (the load, and -k's own start-up of 1.8 million
// instructions and 1.4 ms): 30.2 million instructions, 361 page faults,
// 5.7 ms; breadth first with the pages taken one by one (and the list
// sorted through an index), 44 million, 1,063 and 9.6 ms.
int dictionary_build(Dictionary& dictionary, const WordList& list) {
    dictionary = Dictionary{};
    for (uint32_t& child : dictionary.root_children) child = trie_none;
    size_t units = 0;
    for (size_t i = 0; i < list.count; ++i) units += list.lengths[i];
    // Rows for the root's children (fewer than trie_row: only word units
    // begin words) and for the nodes with wide_children or more (each has
    // that many units below it).
    size_t row_bound = trie_row + units / wide_children;
    if (row_bound > 0xFFFF) row_bound = 0xFFFF;  // what `wide` can name; the nodes beyond it scan
    // The grams: a slot for every 32 units, twice as many as hunspell-th's
    // list has grams (8,441 of them in its 399,951 units).
    uint32_t gram_bits = 10;
    while (gram_bits < 24 && (size_t{1} << gram_bits) < units / 32) ++gram_bits;
    // The root, and a node for each prefix of a word: in sorted order,
    // each unit of a word after those it shares with the word before.
    size_t node_total = 1;
    for (size_t i = 0; i < list.count; ++i) node_total += list.lengths[i] - list.shared[i];
    const size_t nodes_at = 0;
    const size_t grams_at = nodes_at + round_up(node_total * sizeof(TrieNode));
    const size_t rows_at = grams_at + round_up((size_t{1} << gram_bits) * sizeof(uint64_t));
    const size_t wide_at = rows_at + round_up(row_bound * trie_row);  // rows are bytes; the wide list is words
    const size_t region_size = wide_at + row_bound * sizeof(uint32_t);
    uint8_t* const region = static_cast<uint8_t*>(take_region(region_size));
    if (region == nullptr) return 0;
    TrieNode* const nodes = reinterpret_cast<TrieNode*>(region + nodes_at);
    uint64_t* const grams = reinterpret_cast<uint64_t*>(region + grams_at);
    uint8_t* const rows = region + rows_at;
    size_t gram_count = 0;
    int grams_full = 0;
    uint32_t row_count = 0;
    // Where each level begins: the nodes of depth d are those of the
    // words longer than d - 1 units that share fewer than d with the word
    // before, counted as a difference from level to level.
    constexpr size_t levels = word_length_limit + 2;
    uint32_t next[levels] = {};  // the next node of each level
    for (size_t i = 0; i < list.count; ++i) {
        next[list.shared[i] + 1] += 1;
        next[list.lengths[i] + 1] -= 1;
    }
    uint32_t level_nodes = 0, at = 1;  // the nodes of the level, and where it begins
    for (size_t d = 1; d < levels; ++d) {
        level_nodes += next[d];
        next[d] = at;
        at += level_nodes;
    }
    // A node's first child is the next node of the level below as the
    // node is made: its children are the next made there. (A node with
    // none names where they would have gone, as breadth first.)
    nodes[0] = TrieNode{next[1], 0, 0, 0, 0};
    uint32_t path[levels];  // the last node made on each level
    path[0] = trie_root;
    // The nodes below the root's children with wide_children or more, as
    // they come to have that many.
    uint32_t* const wide_nodes = reinterpret_cast<uint32_t*>(region + wide_at);
    size_t wide_count = 0;
    const uint32_t gram_mask = (uint32_t{1} << gram_bits) - 1;
    for (size_t i = 0; i < list.count; ++i) {
        const uint8_t* const word = word_at(list, i);
        const size_t length = list.lengths[i];
        for (size_t d = size_t{list.shared[i]} + 1; d <= length; ++d) {
            const uint32_t made = next[d]++;
            TrieNode& parent = nodes[path[d - 1]];
            parent.children += 1;
            if (parent.children == wide_children && d > 2 && wide_count < row_bound) wide_nodes[wide_count++] = path[d - 1];
            const uint8_t unit = word[d - 1];
            nodes[made] = TrieNode{next[d + 1], 0, unit, 0, d == length};
            path[d] = made;
            // A movable mark after six units or more of a word: its gram,
            // noted where the word's node for it is made (a word that
            // shares the mark's node with the word before shares the gram).
            if (d > gram_context && unit >= 0xE8 && unit <= 0xEC && !grams_full) {
                const uint64_t key = gram_key(word + d - 1 - gram_context);
                uint32_t slot = gram_slot(key, gram_bits);
                while (grams[slot] != 0 && grams[slot] != key) slot = (slot + 1) & gram_mask;
                if (grams[slot] == 0) {
                    grams[slot] = key;
                    gram_count += 1;
                    if (gram_count * 4 > size_t{3} << gram_bits) grams_full = 1;
                }
            }
        }
    }
    const uint32_t first_level_end = 1 + nodes[0].children;
    for (uint32_t k = 1; k < first_level_end; ++k) dictionary.root_children[nodes[k].unit] = k;
    // Rows: the root's children (each walk's second step), then the wide
    // nodes below them. Which rows a node's steps read is no matter to
    // what they find.
    for (size_t w = 0; w < (first_level_end - 1) + wide_count && row_count < row_bound; ++w) {
        const uint32_t n = w < first_level_end - 1 ? static_cast<uint32_t>(w + 1) : wide_nodes[w - (first_level_end - 1)];
        const uint32_t children = nodes[n].children;
        if (children == 0) continue;
        uint8_t* const columns = rows + size_t{row_count} * trie_row;
        memset(columns, row_none, trie_row);
        for (uint32_t k = 0; k < children; ++k) columns[nodes[nodes[n].first_child + k].unit - 0xA1] = static_cast<uint8_t>(k);
        nodes[n].wide = static_cast<uint16_t>(++row_count);
    }
    const uint32_t made = static_cast<uint32_t>(node_total);
    dictionary.region = region;
    dictionary.region_size = region_size;
    dictionary.nodes = nodes;
    dictionary.rows = rows;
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
    if (dictionary.region != nullptr) munmap(dictionary.region, dictionary.region_size);
    dictionary.region = nullptr;
    dictionary.grams = nullptr;
    dictionary.nodes = nullptr;
    dictionary.rows = nullptr;
    dictionary.node_count = 0;
    dictionary.row_count = 0;
}

// Why this is fast: the nodes four at a time in SSE2 vectors, their
// children tested against the node count and their rows against the row
// count with no branch, the faults or-ed together; only a group that holds
// a node with a row (one node in ninety here) stops for it, and a row's
// greatest entry is one vector maximum. Callgrind, the trie of
// hunspell-th's list (193,422 nodes, 2,193 rows): 1.9 million
// instructions, against 4.6 million for one pass that tested each node
// whole with a branch on its row: about 0.2 ms off a run that takes
// the trie kept. Its plain twin, node by node, is held against it by the
// tests on damaged tries.
namespace {

// The greatest entry of a row, each read plus one (row_none as 0).
uint32_t row_highest(const uint8_t* row) {
    uint8_t highest = 0;
    for (uint32_t column = 0; column < trie_row; ++column) {
        const uint8_t entry = static_cast<uint8_t>(row[column] + 1);
        highest = entry > highest ? entry : highest;
    }
    return highest;
}

// The faults of one node: its children past the nodes, or a row there is
// not, or its row leading elsewhere than to its children (with row_none
// read as 0 and child k as k + 1, an entry above the node's count).
int node_faults(const TrieNode& node, uint64_t count, const uint8_t* rows, uint64_t rows_had) {
    const uint64_t first = node.first_child, wide = node.wide, children = node.children;
    if (children != 0 && first + children > count) return 1;
    if (wide > rows_had) return 1;
    if (wide == 0) return 0;
    return row_highest(rows + (wide - 1) * trie_row) > children;
}

}  // namespace

int dictionary_check_nodes_plain(const Dictionary& d) {
    for (uint64_t n = 0; n < d.node_count; ++n)
        if (node_faults(d.nodes[n], d.node_count, d.rows, d.row_count)) return 0;
    return 1;
}

int dictionary_check_nodes(const Dictionary& d) {
    const TrieNode* const nodes = d.nodes;
    const uint32_t count = d.node_count;
    // Children within the nodes, in 32 bits: first + children <= count is
    // first <= count - children, which cannot wrap once count is at least
    // the most children a node has (a smaller trie takes the plain twin).
    if (count < 128) return dictionary_check_nodes_plain(d);
    const uint32_t rows_had = d.row_count < 0xFFFF ? d.row_count : 0xFFFF;
    uint32_t faults = 0;
    uint32_t n = 0;
#if defined(__SSE2__)
    // Four nodes a step: their first words (first_child) and second words
    // (wide in the low half, children in bits 24 to 30) gathered into two
    // vectors; unsigned comparisons as signed ones with the top bit flipped.
    static_assert(sizeof(TrieNode) == 8 && offsetof(TrieNode, wide) == 4, "a node is first_child, then wide");
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i counts = _mm_set1_epi32(static_cast<int>(count));
    const __m128i rows_limit = _mm_set1_epi32(static_cast<int>(rows_had));
    const __m128i low_half = _mm_set1_epi32(0xFFFF), seven_bits = _mm_set1_epi32(0x7F), zero = _mm_setzero_si128();
    __m128i bad = zero;
    for (; n + 4 <= count; n += 4) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nodes + n)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nodes + n + 2)));
        const __m128i first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i wide = _mm_and_si128(second, low_half);
        // The children field where the x86-64 ABI puts it (bit-fields from
        // the low bit up: the byte after `unit`, below is_word); the tests
        // hold this against the plain twin, which reads it by name.
        const __m128i children = _mm_and_si128(_mm_srli_epi32(second, 24), seven_bits);
        const __m128i limit = _mm_sub_epi32(counts, children);
        const __m128i past = _mm_cmpgt_epi32(_mm_xor_si128(first, flip), _mm_xor_si128(limit, flip));
        bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi32(children, zero), past));
        bad = _mm_or_si128(bad, _mm_cmpgt_epi32(wide, rows_limit));
        // A node with a row (one in ninety): its row, by itself.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(wide, zero)) != 0xFFFF) {
            for (uint32_t k = n; k < n + 4; ++k) {
                const uint32_t w = nodes[k].wide;
                if (w != 0 && w <= rows_had) faults |= row_highest(d.rows + (w - 1) * trie_row) > nodes[k].children;
            }
        }
    }
    faults |= static_cast<uint32_t>(_mm_movemask_epi8(bad));
#endif
    for (; n < count; ++n) faults |= node_faults(nodes[n], count, d.rows, d.row_count);
    return faults == 0;
}

int dictionary_check(const Dictionary& d) {
    if (d.nodes == nullptr || d.node_count == 0 || d.node_count >= trie_none) return 0;
    if (d.row_count != 0 && d.rows == nullptr) return 0;
    if (!dictionary_check_nodes(d)) return 0;
    for (uint32_t unit = 0; unit < 256; ++unit)
        if (d.root_children[unit] != trie_none && d.root_children[unit] >= d.node_count) return 0;
    // A look-up of the grams ends at its key or at a free slot.
    if (d.grams_full != 0 && d.grams_full != 1) return 0;
    if (d.grams != nullptr && !d.grams_full) {
        if (d.gram_bits < 1 || d.gram_bits > 24) return 0;
        int free_slot = 0;
        for (size_t slot = 0; slot < (size_t{1} << d.gram_bits) && !free_slot; ++slot) free_slot = d.grams[slot] == 0;
        if (!free_slot) return 0;
    }
    return 1;
}

// A mapped list (a regular file) is let go once read and mapped again if it
// must be built, so that no more than one is held at a time beside the
// trie; a list read from a pipe or a device is kept from the first read,
// since a second would not give it again.
WordListResult dictionary_load(Dictionary& dictionary, const char* const* paths, int count, int cache_folder,
                               const char*& failed_path) {
    dictionary = Dictionary{};
    failed_path = nullptr;
    const size_t room = count > 0 ? static_cast<size_t>(count) : 1;
    CachedList* const lists = static_cast<CachedList*>(calloc(room, sizeof(CachedList)));
    WordListBytes* const copies = static_cast<WordListBytes*>(calloc(room, sizeof(WordListBytes)));
    WordListResult result = lists != nullptr && copies != nullptr ? WORDS_OK : WORDS_NO_MEMORY;
    int taken = 0;
    if (cache_folder >= 0) {
        for (int i = 0; i < count && result == WORDS_OK; ++i) {
            WordListBytes read;
            result = word_list_read_file(paths[i], read);
            if (result == WORDS_CANNOT_OPEN) failed_path = paths[i];
            if (result == WORDS_OK) lists[i] = CachedList{read.size, content_hash(read.bytes, read.size)};
            if (read.owned != nullptr) {
                copies[i] = read;
            } else {
                const int error = errno;
                word_list_bytes_release(read);
                errno = error;
            }
        }
        if (result == WORDS_OK) taken = dictionary_cache_take(dictionary, cache_folder, lists, count);
    }
    if (result == WORDS_OK && !taken) {
        // A list that changed since it was digested is built as it is now,
        // and the trie is not kept under the digest of what it was.
        int unchanged = 1;
        WordList list;
        for (int i = 0; i < count && result == WORDS_OK; ++i) {
            WordListBytes read = copies[i];
            copies[i] = WordListBytes{};
            if (read.bytes == nullptr) result = word_list_read_file(paths[i], read);
            if (result == WORDS_CANNOT_OPEN) failed_path = paths[i];
            if (result == WORDS_OK && cache_folder >= 0)
                unchanged = unchanged && lists[i].size == read.size && content_hash(read.bytes, read.size) == lists[i].digest;
            if (result == WORDS_OK) result = word_list_add_text(list, read.bytes, read.size);
            const int error = errno;
            word_list_bytes_release(read);
            errno = error;
        }
        if (result == WORDS_OK) result = word_list_finish(list);
        if (result == WORDS_OK && !dictionary_build(dictionary, list)) result = WORDS_NO_MEMORY;
        word_list_release(list);
        if (result == WORDS_OK && cache_folder >= 0 && unchanged)
            dictionary_cache_keep(dictionary, cache_folder, lists, count);
    }
    const int error = errno;
    for (int i = 0; i < count && copies != nullptr; ++i) word_list_bytes_release(copies[i]);
    free(copies);
    free(lists);
    errno = error;
    return result;
}
