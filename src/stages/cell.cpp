#include "cell.h"

#include <cstddef>
#include <cstring>

#include "char_class.h"

namespace {

// An above vowel or top mark placed before any consonant is remembered.
void note_flag(Cell& cell) {
    // Stays set after the consonant arrives, until cell_reset, so that a later below or following
    // vowel can displace the early marks instead of being rejected.
    if (cell.consonant == 0) cell.above_before_consonant = 1;
}

int is_above_diacritic(uint8_t byte) {
    CharClass cls = char_class(byte);
    return cls == AD1 || cls == AD2 || cls == AD3;
}

// Whether the below mark must give way to a new top mark of class `top`.
int below_mark_clashes(uint8_t below_mark, CharClass top) {
    switch (char_class(below_mark)) {
        case BV1: return top == AD2 || top == AD3;
        // SARA UU keeps only a tone mark, while SARA U also keeps AD1.
        case BV2: return top != TONE;
        default: return 1;  // PHINTHU carries nothing above it
    }
}

CellAction add_non_thai(const Cell& cell) {
    // cell_flush would refuse this cell, so the caller is told apart from a plain pass.
    if (cell.leading_vowel != 0 && cell.consonant == 0) return CELL_PARTIAL;
    return CELL_PASS;
}

CellAction add_consonant(Cell& cell, uint8_t byte) {
    // A following vowel can stand without a consonant: NIKHAHIT then SARA AA leaves SARA AM alone.
    if (cell.consonant != 0 || cell.following_vowel != 0) return CELL_NEW;
    cell.consonant = byte;
    return CELL_PLACED;
}

CellAction add_leading_vowel(Cell& cell, uint8_t byte) {
    if (cell.consonant != 0 || cell.above_vowel != 0 || cell.top_mark != 0 ||
        cell.below_mark != 0 || cell.following_vowel != 0)
        return CELL_NEW;
    if (cell.leading_vowel == 0) {
        cell.leading_vowel = byte;
        return CELL_PLACED;
    }
    // Two SARA E become one SARA AE; a third SARA E then replaces that with SARA E.
    if (cell.leading_vowel == tis::SARA_E && byte == tis::SARA_E) {
        cell.leading_vowel = tis::SARA_AE;
        return CELL_REPLACED;
    }
    cell.leading_vowel = byte;
    return CELL_REPLACED;
}

CellAction add_following_vowel(Cell& cell, uint8_t byte) {
    if (cell.following_vowel != 0) return CELL_PASS;
    // Must precede the tests below, which would drop or reject the NIKHAHIT instead of merging it.
    if (cell.top_mark == tis::NIKHAHIT && byte == tis::SARA_AA) {
        cell.following_vowel = tis::SARA_AM;
        cell.top_mark = 0;
        return CELL_PLACED;
    }
    int top_is_tone = cell.top_mark != 0 && char_class(cell.top_mark) == TONE;
    // An early tone mark is kept: tone, consonant, SARA AA falls through and is placed.
    if (cell.above_before_consonant > 0 && !top_is_tone) {
        cell.above_vowel = 0;
        cell.top_mark = 0;
        cell.following_vowel = byte;
        return CELL_REPLACED;
    }
    if (cell.above_vowel != 0) return CELL_REJECT;
    if (cell.top_mark != 0 && is_above_diacritic(cell.top_mark)) return CELL_REJECT;
    if (cell.consonant == 0) return CELL_REJECT;
    cell.following_vowel = byte;
    return CELL_PLACED;
}

CellAction add_below_mark(Cell& cell, uint8_t byte) {
    // Here even an early tone goes: tone, consonant, SARA U leaves consonant and SARA U.
    if (cell.above_before_consonant > 0) {
        cell.above_vowel = 0;
        cell.top_mark = 0;
        cell.below_mark = byte;
        return CELL_REPLACED;
    }
    if (cell.below_mark != 0) {
        cell.below_mark = byte;
        return CELL_REPLACED;
    }
    if (cell.above_vowel != 0) return CELL_REJECT;
    cell.below_mark = byte;
    return CELL_PLACED;
}

CellAction add_top_mark(Cell& cell, uint8_t byte) {
    if (cell.top_mark != 0) {
        cell.top_mark = byte;
        return CELL_REPLACED;
    }
    if (cell.below_mark != 0 && below_mark_clashes(cell.below_mark, char_class(byte))) {
        // The newer top mark wins: PHINTHU then a tone mark leaves just the tone.
        cell.below_mark = 0;
        note_flag(cell);
        cell.top_mark = byte;
        return CELL_REPLACED;
    }
    note_flag(cell);
    cell.top_mark = byte;
    return CELL_PLACED;
}

CellAction add_above_vowel(Cell& cell, uint8_t byte) {
    if (cell.above_vowel != 0) {
        cell.above_vowel = byte;
        return CELL_REPLACED;
    }
    if (cell.following_vowel != 0) return CELL_REJECT;
    // The above vowel displaces a below mark, whereas add_below_mark rejects the reverse order;
    // either way both are never set, as cell_flush needs.
    if (cell.below_mark != 0) {
        cell.above_vowel = byte;
        cell.below_mark = 0;
        return CELL_REPLACED;
    }
    note_flag(cell);
    cell.above_vowel = byte;
    return CELL_PLACED;
}

}  // namespace

CellAction cell_add(Cell& cell, uint8_t byte) {
    switch (char_class(byte)) {
        case CTRL:
        case NON: return add_non_thai(cell);
        case FV3: return CELL_PASS;
        case CONS: return add_consonant(cell, byte);
        case LV: return add_leading_vowel(cell, byte);
        case FV1:
        case FV2:
        case AM: return add_following_vowel(cell, byte);
        case BV1:
        case BV2:
        case BD: return add_below_mark(cell, byte);
        case TONE:
        case AD1:
        case AD2:
        case AD3: return add_top_mark(cell, byte);
        case AV1:
        case AV2:
        case AV3: return add_above_vowel(cell, byte);
    }
    return CELL_PASS;
}

int cell_flush(Cell& cell, ByteRing& ring) {
    if (cell.consonant == 0 && (cell.leading_vowel != 0 || cell.above_vowel != 0 ||
                                cell.top_mark != 0 || cell.below_mark != 0))
        return 0;
    // The above vowel and the below mark share one position; at most one
    // is set. Pushed slot by slot, not from an array of the five: such an
    // array would be a record on the stack of every flush, which
    // AddressSanitizer poisons and clears on each.
    const uint8_t middle = cell.above_vowel != 0 ? cell.above_vowel : cell.below_mark;
    if (cell.leading_vowel != 0) ring_push(ring, cell.leading_vowel);
    if (cell.consonant != 0) ring_push(ring, cell.consonant);
    if (middle != 0) ring_push(ring, middle);
    if (cell.top_mark != 0) ring_push(ring, cell.top_mark);
    if (cell.following_vowel != 0) ring_push(ring, cell.following_vowel);
    cell_reset(cell);
    return 1;
}

// The six slots and the two bytes after them as one word, then the flag:
// zeroing the record as a whole is a call of memset under AddressSanitizer,
// once a cell.
void cell_reset(Cell& cell) {
    static_assert(offsetof(Cell, above_before_consonant) == sizeof(uint64_t), "the slots lie in the first word");
    const uint64_t empty = 0;
    memcpy(&cell, &empty, sizeof empty);
    cell.above_before_consonant = 0;
}
