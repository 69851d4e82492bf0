// The cell composer: gathers the pieces of one Thai character cell in any
// typing order and emits them in canonical order.
//
// It prints nothing and keeps no state outside the Cell it is given; every
// outcome is a CellAction or a success flag for the caller to act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_ring.h"

// Each slot holds its TIS-620 byte, or 0 when empty (no storable byte is
// below 0xA1). above_vowel and below_mark are never both set.
struct Cell {
    uint8_t leading_vowel;    // LV
    uint8_t consonant;        // CONS
    uint8_t above_vowel;      // AV1, AV2, AV3
    uint8_t top_mark;         // TONE, AD1, AD2, AD3
    uint8_t below_mark;       // BV1, BV2, BD
    uint8_t following_vowel;  // FV1, FV2, AM
    // Set when an above vowel or top mark was placed before any consonant;
    // a later below mark or following vowel then overrules those marks.
    int32_t above_before_consonant;
};

enum CellAction : int32_t {
    CELL_NEW = 0,       // the byte begins a new cell; the cell is unchanged
    CELL_PLACED = 1,    // the byte filled an empty slot (or NIKHAHIT + SARA AA merged)
    CELL_REPLACED = 2,  // the byte was stored and something else went
    CELL_PASS = 3,      // the byte does not enter this cell; the cell is unchanged
    CELL_REJECT = 4,    // the byte cannot be composed into this cell; unchanged
    CELL_PARTIAL = 5,   // a non-Thai byte met a leading vowel with no consonant; unchanged
};

// The six slots as the low bytes of one word, in the order the record
// lays them out. The record's first eight bytes are read as one word and
// the two after the slots masked off: a copy of six bytes is a call of
// memcpy under AddressSanitizer, on a word that then lives on the stack,
// and this is asked for every byte the composer takes.
inline uint64_t cell_slot_word(const Cell& cell) {
    static_assert(offsetof(Cell, following_vowel) == 5, "the slots lie side by side first");
    static_assert(offsetof(Cell, above_before_consonant) == sizeof(uint64_t), "the slots lie in the first word");
    uint64_t word;
    memcpy(&word, &cell, sizeof word);
    return word & 0x0000FFFFFFFFFFFFull;
}

CellAction cell_add(Cell& cell, uint8_t byte);

// Pushes the set slots in canonical order (leading vowel, consonant, above
// vowel or below mark, top mark, following vowel), empties the cell and
// yields 1. Yields 0 and changes nothing when a leading vowel, above vowel,
// top mark or below mark has no consonant to stand on.
int cell_flush(Cell& cell, ByteRing& ring);

void cell_reset(Cell& cell);
