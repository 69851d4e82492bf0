// Built dictionaries kept between runs, in the user's cache folder.
//
// Why: reading hunspell-th's list and building its trie is most of what a
// short run with --dictionary does (some 30 million instructions and 4 ms,
// against 1.5 ms for all the rest of a run over a small file), and every
// run built the same trie again. The trie is plain indices in one region
// (dictionary.h), so it is written to a file once and read back whole by
// later runs, which only read and digest the word lists' bytes to know the
// entry is theirs.
//
// Where: $XDG_CACHE_HOME/glyphsort, or ~/.cache/glyphsort without it (an
// XDG_CACHE_HOME that is not an absolute path is not used), each folder
// made with mode 0700 where missing. The folder is used only when it
// belongs to the user the run runs as and no one else may write to it, an
// entry only when it is a regular file that is the user's and that no one
// else may write; nothing at all when GLYPHSORT_NO_CACHE is set or the
// run's real and effective users or groups differ.
//
// What names an entry: the length and 128-bit digest (content_hash.h) of
// each word list's bytes, in the order given, and the trie's layout: a
// list changed in any way names another entry, so no entry is ever stale.
// An entry is written to an unnamed file (a temporary name where the
// filesystem has none), then named at once, so a run never reads half an
// entry; it is not flushed to the disk first: an entry that a crash left
// short or zeroed fails its size or its digest and is written again, so
// the flush would buy nothing but time (4 to 8 ms of the first run on the
// ext4 of the bench's machine). Up to cache_entries_kept are kept, and
// keeping another removes the one written longest ago.
//
// An entry read back is checked whole before it is used: its 128-bit
// digest, of every byte but the digest's own, and every index of the trie
// within bounds (dictionary_check), so a damaged file is passed over and
// the list built as without a cache, and no file, however made, can make a
// run read outside the trie. Callgrind, hunspell-th's list on an empty
// input: 6.4 million instructions for the whole run taking the trie (the
// check 1.9 million, the digests of the list and of the entry 1.0 and 1.6
// million), 30.2 million building it; 0.9 ms of start-up against 5.3 ms.
// Nothing about the cache is ever reported: a run that cannot read or
// write it builds the list as before and writes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content_hash.h"
#include "dictionary.h"

// The entries a folder keeps.
constexpr int cache_entries_kept = 8;

// What an entry is built from: one word list.
struct CachedList {
    uint64_t size;
    ContentHash digest;
};

// The cache folder as a descriptor, made where missing; -1 when there is
// none to use (see above).
int dictionary_cache_open();

// Fills `dictionary` from the folder's entry for these lists; yields 1
// when there was one and it passed its checks, else 0 with the dictionary
// empty.
int dictionary_cache_take(Dictionary& dictionary, int folder, const CachedList* lists, int count);

// Writes the entry for these lists; whatever fails, nothing is said and no
// file is left but the entries.
void dictionary_cache_keep(const Dictionary& dictionary, int folder, const CachedList* lists, int count);

// The entry's file name in its folder (33 bytes with its end), for tests.
void dictionary_cache_name(const CachedList* lists, int count, char name[40]);
