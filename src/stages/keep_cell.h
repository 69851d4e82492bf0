// The letter-keeping composer (-k): gathers the pieces of one Thai
// character cell as typed and puts them in canonical order only when that
// loses no letter.
//
// Unlike the slot composer (cell.h), which overwrites and clears as it
// goes, this one keeps every unit of the cell in the order typed and
// decides once the cell is complete: either the cell in canonical order
// with only the merges and duplicate removals listed below, or, when that
// is not possible, the cell exactly as typed. The spacing characters (the
// leading vowels, the consonant, the following vowel) keep their typed
// order either way; only marks and SARA AM move.
//
// The changes, each recorded with the index of the unit it concerns:
// - SARA E typed twice becomes SARA AE;
// - NIKHAHIT with SARA AA becomes SARA AM, also beside one tone mark or
//   THANTHAKHAT, which then stands before SARA AM;
// - a mark typed a second time (the same byte) is kept once;
// - a zero-width character among the marks (a -u run) is removed.
//
// It prints nothing and keeps no state outside the KeepCell it is given.
#pragma once

#include <cstdint>

// More units than any cell in canonical order needs, with room for the
// merges' pieces, duplicates and zero-width characters; a longer cell is
// written as typed.
constexpr int keep_cell_capacity = 16;

struct KeepCell {
    uint8_t typed[keep_cell_capacity];  // the cell's units in the order typed
    uint8_t count;
    uint8_t has_consonant;
    uint8_t has_following_vowel;
    uint8_t has_other_than_leading;  // anything but leading vowels
};

enum KeepAction : int32_t {
    KEEP_JOIN = 0,   // the unit was added to the cell
    KEEP_NEW = 1,    // the unit begins a new cell: flush this one, then add it to the empty cell
    KEEP_PASS = 2,   // the unit takes no part in cells: flush this one, then write the unit
    KEEP_ALONE = 3,  // a following vowel with no cell to join; the cell is empty
    KEEP_FULL = 4,   // the unit would join, but the cell has no room left; unchanged
};

// Which cell the unit belongs to. Only KEEP_JOIN changes the cell.
KeepAction keep_cell_add(KeepCell& cell, uint8_t unit);

// The same, asked class by class: the plain twin, for the tests.
KeepAction keep_cell_add_plain(KeepCell& cell, uint8_t unit);

// A zero-width character after the cell's last letter, on trial until the
// next unit shows whether a mark follows it: added without counting as a
// piece of the cell, so that taking it back (keep_cell_take_back) leaves
// the cell as it was. Yields 0, changing nothing, when the cell is full.
int keep_cell_add_zero_width(KeepCell& cell, uint8_t unit);

// Takes back the last unit added by keep_cell_add_zero_width.
void keep_cell_take_back(KeepCell& cell);

void keep_cell_reset(KeepCell& cell);

enum KeepChange : uint8_t {
    KEEP_SARA_AE = 0,      // at the second SARA E
    KEEP_SARA_AM = 1,      // at SARA AA, merged with NIKHAHIT
    KEEP_DUPLICATE = 2,    // at the mark typed again
    KEEP_ZERO_WIDTH = 3,   // at the zero-width character
    KEEP_LAKKHANGYAO = 4,  // at SARA AA after RU or LU (see keep_alone_unit)
};

struct KeepEdit {
    uint8_t index;  // of the unit in the cell's typed order
    KeepChange change;
};

struct KeepComposed {
    int as_typed;  // 1: the cell cannot be put in order without losing a letter
    uint8_t offender;  // as_typed: the index of the first unit that cannot be placed
    uint8_t units[keep_cell_capacity];  // what the cell writes, in order
    uint8_t from[keep_cell_capacity];   // the index in the typed order of each unit written
    uint8_t count;
    KeepEdit edits[keep_cell_capacity];  // the changes made, by index (none when as_typed)
    uint8_t edit_count;
};

// The cell as it is to be written. `zero_width_unit` is the unit that
// stands for a zero-width character, or 0 when the run has none.
void keep_cell_compose(const KeepCell& cell, uint8_t zero_width_unit, KeepComposed& composed);

// The same, piece by piece: the plain twin, for the tests.
void keep_cell_compose_plain(const KeepCell& cell, uint8_t zero_width_unit, KeepComposed& composed);

enum KeepAlone : int32_t {
    ALONE_AS_TYPED = 0,  // written as typed, nothing to report
    ALONE_MERGED = 1,    // SARA AA after RU or LU, written as LAKKHANGYAO
    ALONE_KEPT = 2,      // written as typed and reported: it has no consonant
};

// A following vowel with no cell to join, after `previous` (the unit read
// before it): LAKKHANGYAO after RU or LU is correct, SARA AA there is
// LAKKHANGYAO typed as its look-alike, and SARA A or SARA AA after
// another of the two is let by as the slot composer lets it by.
KeepAlone keep_alone_unit(uint8_t previous, uint8_t unit);
