// The choices of stretches already decided, kept to be given again.
//
// The choice of a stretch (dictionary_choose) depends on nothing but its
// units, its spares and the dictionary, so a stretch met again needs no
// second segmentation: real text says the same things again and again (a
// program's messages, a form's labels, the phrases between the spaces of
// running text), and the same stretch comes back long before the memo has
// forgotten it. A short stretch's units and spares are its key, looked up
// by a hash in a table of a fixed number of slots, in sets of four: a
// stretch may stand in any slot of its set, and a new one takes the slot
// of the one used longest ago (so two common stretches of one set do not
// put each other out by turns). The stretch's
// choice is kept whole: the chosen units and every move, which are
// relative to the stretch and so hold wherever it stands.
//
// dictionary_choose itself is the memo's plain twin: the tests decide the
// same stretches with and without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary_choice.h"

// The stretches the memo keeps: no longer than this, with at most this
// many spares and moves (longer ones come back seldom).
constexpr size_t memo_unit_bound = 56;
constexpr size_t memo_spare_bound = 4;
constexpr size_t memo_move_bound = 4;
constexpr size_t memo_slots = 2048;  // a power of two
constexpr size_t memo_ways = 4;      // the slots of a set

// What a look-up reads of each slot first, apart from the slots, so that a
// set's four are one cache line: most stretches of text that does not
// repeat are in no slot, and then nothing more is read.
struct MemoTag {
    uint64_t hash;  // 0: empty
    uint64_t used;  // when it was last found or kept
};

struct MemoSlot {
    uint8_t count;
    uint8_t spare_count;
    uint8_t chosen_count;
    uint8_t move_count;
    uint8_t units[memo_unit_bound];
    SpareMark spares[memo_spare_bound];
};

// The chosen text and the moves of a slot whose stretch had a mark moved,
// apart from the slots: most stretches have none, and their pages of it
// are never written.
struct MemoMoves {
    uint8_t chosen[memo_unit_bound + memo_spare_bound];
    DictionaryMove moves[memo_move_bound];
};

struct ChoiceMemo {
    MemoTag* tags = nullptr;    // memo_slots of them, from the heap
    MemoSlot* slots = nullptr;  // memo_slots of them, from the heap
    MemoMoves* moved = nullptr;  // memo_slots of them, from the heap
    uint64_t clock = 0;
};

// Takes the slots from the heap (all empty); yields 0 when they cannot be had.
int choice_memo_setup(ChoiceMemo& memo);
void choice_memo_clear(ChoiceMemo& memo);
void choice_memo_release(ChoiceMemo& memo);

// The stretch's choice when the memo holds it: copied to `choice`, yields 1.
// When nothing moved, the chosen units (the stretch's own) are not copied.
int choice_memo_find(ChoiceMemo& memo, const uint8_t* units, size_t count, const SpareMark* spares,
                     size_t spare_count, StretchChoice& choice);

// Keeps the stretch's choice, when it is one the memo keeps.
void choice_memo_keep(ChoiceMemo& memo, const uint8_t* units, size_t count, const SpareMark* spares, size_t spare_count,
                      const StretchChoice& choice);
