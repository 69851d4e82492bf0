// The cell composer: arbitrary bytes offered to one Cell, with flushes
// between them. Checks what the composer promises: above vowel and below
// mark never both set, the results that promise an unchanged cell keep it
// unchanged, a refused flush changes nothing, and a successful flush pushes
// the set slots in canonical order and empties the cell.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cell.h"
#include "char_class.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_cell: %s\n", what);
        abort();
    }
}

bool same(const Cell& a, const Cell& b) { return a.leading_vowel == b.leading_vowel && a.consonant == b.consonant && a.above_vowel == b.above_vowel &&
           a.top_mark == b.top_mark && a.below_mark == b.below_mark && a.following_vowel == b.following_vowel &&
           a.above_before_consonant == b.above_before_consonant; }

void flush_and_check(Cell& cell) {
    uint8_t storage[16] = {};
    ByteRing ring{0, 0, 16, storage};
    Cell before = cell;
    if (!cell_flush(cell, ring)) {
        require(same(before, cell), "a refused flush changed the cell");
        require(ring_is_empty(ring), "a refused flush pushed bytes");
        require(before.consonant == 0, "a cell with a consonant was refused");
        cell_reset(cell);
        return;
    }
    require(same(cell, Cell{}), "a flush left bytes in the cell");
    const uint8_t expected[5] = {before.leading_vowel, before.consonant,
                                 before.above_vowel ? before.above_vowel : before.below_mark, before.top_mark,
                                 before.following_vowel};
    for (uint8_t slot : expected) {
        if (slot == 0) continue;
        require(!ring_is_empty(ring), "a flush lost a slot");
        require(ring_pop(ring) == slot, "a flush broke the canonical order");
    }
    require(ring_is_empty(ring), "a flush pushed more than the cell held");
}

void require_slot_classes(const Cell& cell) {
    auto in = [](uint8_t byte, CharClass low, CharClass high) {
        return byte == 0 || (char_class(byte) >= low && char_class(byte) <= high);
    };
    require(in(cell.leading_vowel, LV, LV), "leading_vowel holds a foreign byte");
    require(in(cell.consonant, CONS, CONS), "consonant holds a foreign byte");
    require(in(cell.above_vowel, AV1, AV3), "above_vowel holds a foreign byte");
    require(in(cell.top_mark, TONE, AD3), "top_mark holds a foreign byte");
    require(in(cell.below_mark, BV1, BD), "below_mark holds a foreign byte");
    require(cell.following_vowel == 0 || char_class(cell.following_vowel) == FV1 ||
                char_class(cell.following_vowel) == FV2 || char_class(cell.following_vowel) == AM,
            "following_vowel holds a foreign byte");
}

}  // namespace

// Each pair of input bytes is one step: a control byte (bit 0: flush first)
// and the byte to offer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Cell cell{};
    for (size_t i = 0; i + 1 < size; i += 2) {
        if (data[i] & 1) flush_and_check(cell);
        uint8_t byte = data[i + 1];
        Cell before = cell;
        CellAction action = cell_add(cell, byte);
        require(action >= CELL_NEW && action <= CELL_PARTIAL, "unknown action");
        if (action == CELL_NEW || action == CELL_PASS || action == CELL_REJECT || action == CELL_PARTIAL)
            require(same(before, cell), "an action that keeps the cell changed it");
        else
            require(!same(before, cell) || action == CELL_REPLACED, "a placed byte changed nothing");
        require(!(cell.above_vowel != 0 && cell.below_mark != 0), "above vowel and below mark both set");
        require_slot_classes(cell);
        if (action == CELL_NEW) {
            flush_and_check(cell);
            require(cell_add(cell, byte) == CELL_PLACED, "an empty cell did not take a new cell's byte");
        }
    }
    flush_and_check(cell);
    return 0;
}
