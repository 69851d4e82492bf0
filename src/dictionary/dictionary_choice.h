// Where an ambiguous mark belongs, decided by the dictionary.
//
// A tone mark (or an above diacritic) typed before its consonant lands on
// the cell before: `C1 T C2` typed for `C1 C2 T`. When C1 has room for it,
// the fix stages write two well-formed cells, one of them wrong, and no
// cell rule can tell. The choice here looks at one stretch of Thai letters
// and marks as a fix stage wrote it and, at each site where a mark could
// stand on its cell or on the next (the next cell begins with its
// consonant, has no top mark and can take this one), reads the stretch both
// ways. A mark that the fix stage removed as typed twice is one more
// reading at the end of its cell: that copy given to the next cell, for
// which it was typed. Of all the readings it keeps the one whose best
// segmentation into dictionary words leaves the fewest Thai units outside
// any word, then has the fewest words, then moves the fewest marks (so a tie
// keeps the text as the fix stage wrote it). Word boundaries fall between
// cells.
//
// The readings are not listed one by one: a dynamic programme over the
// cell boundaries finds the best at once, carrying the choice of a site
// only across the boundary between its two cells. In a long stretch it
// runs only where a choice can be made: a scan first walks the trie from every boundary as
// the programme would, keeping no keys, and notes which sites can read
// other than as written in some word and how far a word from each boundary
// reaches; the programme then runs over each piece between boundaries that
// no word steps over and that holds such a site, and a stretch with none
// is as written; a short stretch (fewer than scan_cells cells) has the programme run
// over all of it. Correct text has sites every few cells, but few that any
// word of the list takes the other way. Before the scan, a cheaper test
// that never misses a site the scan would find: the walks from the
// boundaries a few units before each site's mark, and from further back the
// six units before the mark asked of the list's grams (dictionary.h); a
// stretch that passes nowhere is as written with no scan. Callgrind, on the
// catalogue lines of the bench: of 4,073 stretches with sites that the memo
// did not hold, 1,193 pass the test and all of them are live in the scan.
// The programme over the whole stretch is the plain twin
// (choice_work_walk_plainly), held against it.
//
// Nothing but the marks of the sites moves, and each only to the next cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary.h"

// The longest stretch that is decided; a longer one is left as it is.
constexpr size_t stretch_bound = 4096;
// The marks removed as typed twice that one stretch remembers.
constexpr size_t spare_bound = 256;

// A mark the fix stage removed as typed twice, at the end of the cell
// that ends before unit `after` of the stretch.
struct SpareMark {
    uint16_t after;
    uint8_t unit;
};

// One mark the choice moved.
struct DictionaryMove {
    uint8_t unit;
    int32_t from;         // the mark's index in the stretch, or -1 for a spare
    int32_t spare;        // the spare given to the next cell, or -1
    uint32_t to;          // its index in the chosen text
    uint32_t word_start;  // the word it now stands in, in the chosen text
    uint32_t word_length;
};

struct StretchChoice {
    uint8_t units[stretch_bound + spare_bound];
    size_t count;
    DictionaryMove moves[stretch_bound / 2];
    size_t move_count;
};

struct ChoiceWork;

// The working memory of the choice for one stretch of stretch_bound
// units: taken once, from the heap (null when it cannot be had).
ChoiceWork* choice_work_new();
void choice_work_release(ChoiceWork* work);
// Tests: the cells cut by the rules one by one rather than by their table,
// the readings of the cells at sites made into a buffer and walked rather
// than straight from the stretch, and the programme run over the whole
// stretch with no scan: the plain twins.
void choice_work_walk_plainly(ChoiceWork& work, int plain);

// Decides the stretch `units[0..count)` (count <= stretch_bound), every unit
// a Thai letter or mark, with the spares `spares[0..spare_count)` in order of
// `after`. The chosen text goes to `choice`.
void dictionary_choose(const Dictionary& dictionary, const uint8_t* units, size_t count, const SpareMark* spares,
                       size_t spare_count, ChoiceWork& work, StretchChoice& choice);

// What a unit is to a stretch, as bits: a letter or mark that stretches are
// made of, and a mark that may move (a site needs one, or a spare).
constexpr uint8_t stretch_letter = 1;
constexpr uint8_t stretch_movable = 2;

// The bits of each unit (stretch_letter, stretch_movable): a Thai letter or
// mark is any unit from 0xA1 whose class is neither CTRL nor NON; the marks
// that may move are the tone marks and THANTHAKHAT. The tests hold the
// table against char_class.
extern const uint8_t stretch_unit_bits[256];

// Whether `unit` is one of the units a stretch is made of: a Thai letter or mark.
inline int is_stretch_unit(uint8_t unit) { return stretch_unit_bits[unit] & stretch_letter; }
