// Word lists for the dictionary: one word per line, read as UTF-8 when the
// whole file is well-formed UTF-8 and as TIS-620 otherwise, and held as
// TIS-620 units, the form the fix stages work in.
//
// A line is one word; white space around it, empty lines and lines whose
// first non-blank character is '#' are left out. A hunspell .dic file is
// told by its first line, the number of words: that line is left out and
// each word ends at its first '/' (the affix flags) or tab (morphology).
// Only words made wholly of Thai letters and marks are kept, since only
// those can match a stretch of Thai text; a UTF-8 word with a character
// TIS-620 lacks is left out.
//
// Several files add up. word_list_finish sorts the words and removes the
// repeats, after which the list is read-only.
#pragma once

#include <cstddef>
#include <cstdint>

// No word longer than this is kept: no Thai word comes near it.
constexpr size_t word_length_limit = 64;

struct WordList {
    uint8_t* text = nullptr;     // each word's units, one after the other
    size_t text_size = 0;
    size_t text_capacity = 0;
    uint32_t* starts = nullptr;  // where each word begins in `text`
    uint8_t* lengths = nullptr;  // each word's length in units
    // Once finished: how many units each word shares with the word before
    // (0 for the first), which the trie is built from.
    uint8_t* shared = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    size_t units_total = 0;      // the units of all words kept, repeats included
};

enum WordListResult : int32_t {
    WORDS_OK = 0,
    WORDS_CANNOT_OPEN = 1,  // the file cannot be opened or read
    WORDS_NO_MEMORY = 2,
};

// The bytes of a word list as read: a regular file mapped, anything else
// (a pipe, a device) read into memory.
struct WordListBytes {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    void* mapped = nullptr;    // the mapping, when mapped
    uint8_t* owned = nullptr;  // the copy, when read
};

// Reads the file at `path` whole. On WORDS_CANNOT_OPEN errno says why.
WordListResult word_list_read_file(const char* path, WordListBytes& read);
void word_list_bytes_release(WordListBytes& read);

// Adds the words of the file at `path`.
WordListResult word_list_add_file(WordList& list, const char* path);

// Adds the words of `size` bytes of text, as a file's contents.
WordListResult word_list_add_text(WordList& list, const uint8_t* bytes, size_t size);

// The same, every line read by the rules one by one: the plain twin that
// the tests hold word_list_add_text against.
WordListResult word_list_add_text_plainly(WordList& list, const uint8_t* bytes, size_t size);

// Sorts the words (by their units, a shorter word before the longer words it
// begins), keeps each once and notes what each shares with the one before. Yields WORDS_NO_MEMORY when the sort's index
// cannot be had.
WordListResult word_list_finish(WordList& list);

// The units of word `i`.
inline const uint8_t* word_at(const WordList& list, size_t i) { return list.text + list.starts[i]; }

// Whether the sorted list holds exactly these units: by binary search, the
// plain twin of the dictionary's trie that the tests hold it against.
int word_list_contains(const WordList& list, const uint8_t* units, size_t count);

void word_list_release(WordList& list);
