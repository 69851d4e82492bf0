#include "keep_cell.h"

#include <cstddef>
#include <cstring>

#include "canonical_run.h"
#include "char_class.h"

namespace {

int is_top_mark(CharClass cls) { return cls == TONE || cls == AD1 || cls == AD2 || cls == AD3; }
int is_below_mark(CharClass cls) { return cls == BV1 || cls == BV2 || cls == BD; }
int is_above_vowel(CharClass cls) { return cls == AV1 || cls == AV2 || cls == AV3; }
int is_following_vowel(CharClass cls) { return cls == FV1 || cls == FV2 || cls == AM; }

// NIKHAHIT may share the cell with one tone mark or THANTHAKHAT: the two
// are SARA AM's ring and the mark above it, typed in either order.
int may_stand_with_nikhahit(uint8_t unit) { return char_class(unit) == TONE || unit == tis::THANTHAKHAT; }

// One piece of the cell in canonical order, and the typed unit it came from.
struct Piece {
    uint8_t unit;
    uint8_t index;
};

void add_edit(KeepComposed& composed, uint8_t index, KeepChange change) {
    // Kept in index order: the edits are few, and are reported in order.
    uint8_t at = composed.edit_count++;
    while (at > 0 && composed.edits[at - 1].index > index) {
        composed.edits[at] = composed.edits[at - 1];
        --at;
    }
    composed.edits[at] = KeepEdit{index, change};
}

void compose_as_typed(const KeepCell& cell, uint8_t offender, KeepComposed& composed) {
    composed.as_typed = 1;
    composed.offender = offender;
    for (uint8_t i = 0; i < cell.count; ++i) {
        composed.units[i] = cell.typed[i];
        composed.from[i] = i;
    }
    composed.count = cell.count;
    composed.edit_count = 0;
}

// A composed record emptied by its flags and counts: zeroing the whole
// record was a call of memset under AddressSanitizer at every flush.
void composed_clear(KeepComposed& composed) {
    composed.as_typed = 0;
    composed.offender = 0;
    composed.count = 0;
    composed.edit_count = 0;
}

}  // namespace

namespace {

// What keep_cell_add asks of a unit's class: whether it passes, is a
// consonant, a leading vowel, a following vowel, or anything else that joins.
enum AddKind : uint8_t { ADD_PASS = 0, ADD_CONSONANT = 1, ADD_LEADING = 2, ADD_FOLLOWING = 3, ADD_OTHER = 4 };

constexpr AddKind add_kind_of_class[char_class_count] = {
    ADD_PASS,       // CTRL
    ADD_PASS,       // NON
    ADD_CONSONANT,  // CONS
    ADD_LEADING,    // LV
    ADD_FOLLOWING,  // FV1
    ADD_FOLLOWING,  // FV2
    ADD_PASS,       // FV3
    ADD_FOLLOWING,  // AM
    ADD_OTHER,      // BV1
    ADD_OTHER,      // BV2
    ADD_OTHER,      // BD
    ADD_OTHER,      // TONE
    ADD_OTHER,      // AD1
    ADD_OTHER,      // AD2
    ADD_OTHER,      // AD3
    ADD_OTHER,      // AV1
    ADD_OTHER,      // AV2
    ADD_OTHER,      // AV3
};

// The cell as an action depends on it, one bit each: it has a consonant
// (1), a following vowel (2), anything but leading vowels (4), nothing (8).
constexpr KeepAction add_action(AddKind kind, int held) {
    const int consonant = held & 1, following = held & 2, other = held & 4, empty = held & 8;
    return kind == ADD_PASS        ? KEEP_PASS
           : kind == ADD_CONSONANT ? (consonant || following ? KEEP_NEW : KEEP_JOIN)
           : kind == ADD_LEADING   ? (other ? KEEP_NEW : KEEP_JOIN)
           : kind == ADD_FOLLOWING ? (following ? KEEP_PASS : empty ? KEEP_ALONE : KEEP_JOIN)
                                   : KEEP_JOIN;
}

struct AddActions {
    uint8_t action[5][16];
};

constexpr AddActions make_add_actions() {
    AddActions table{};
    for (int kind = 0; kind < 5; ++kind)
        for (int held = 0; held < 16; ++held) table.action[kind][held] = add_action(static_cast<AddKind>(kind), held);
    return table;
}

constexpr AddActions add_actions = make_add_actions();

// The flags a joining unit of each kind sets, as bytes of the word that
// begins at the cell's count (count, consonant, following vowel, other).
constexpr uint32_t join_flags[5] = {
    0x00000000u,  // ADD_PASS never joins
    0x01000100u,  // ADD_CONSONANT: consonant, other than leading
    0x00000000u,  // ADD_LEADING
    0x01010000u,  // ADD_FOLLOWING: following vowel, other than leading
    0x01000000u,  // ADD_OTHER
};

}  // namespace

static_assert(offsetof(KeepCell, has_consonant) == offsetof(KeepCell, count) + 1 &&
                  offsetof(KeepCell, has_following_vowel) == offsetof(KeepCell, count) + 2 &&
                  offsetof(KeepCell, has_other_than_leading) == offsetof(KeepCell, count) + 3,
              "the count and the flags lie side by side");

// A unit joins on every few bytes of mistyped text: the action is looked
// up by the unit's kind and the cell's four flags, not asked class by
// class (keep_cell_add_plain, its twin). The count and the three flags are
// read as one word, and written back as one: the flags (each 0 or 1) come
// together in three bits by one multiplication, and a join adds one to the
// count (never past the capacity) and sets its kind's flags at once.
KeepAction keep_cell_add(KeepCell& cell, uint8_t unit) {
    const AddKind kind = add_kind_of_class[char_class(unit)];
    uint32_t word;
    memcpy(&word, &cell.count, sizeof word);
    const uint32_t flags = word >> 8;  // consonant in bit 0, following in bit 8, other in bit 16
    const int held = static_cast<int>((flags * 0x10204u) >> 16 & 7) | ((word & 0xFF) == 0) << 3;
    const KeepAction action = static_cast<KeepAction>(add_actions.action[kind][held]);
    if (action != KEEP_JOIN) return action;
    const uint32_t count = word & 0xFF;
    if (count == keep_cell_capacity) return KEEP_FULL;
    cell.typed[count] = unit;
    word = (word + 1) | join_flags[kind];
    memcpy(&cell.count, &word, sizeof word);
    return KEEP_JOIN;
}

KeepAction keep_cell_add_plain(KeepCell& cell, uint8_t unit) {
    CharClass cls = char_class(unit);
    KeepAction action = KEEP_JOIN;
    if (cls == CTRL || cls == NON || cls == FV3)
        action = KEEP_PASS;
    else if (cls == CONS)
        action = cell.has_consonant || cell.has_following_vowel ? KEEP_NEW : KEEP_JOIN;
    else if (cls == LV)
        action = cell.has_other_than_leading ? KEEP_NEW : KEEP_JOIN;
    else if (is_following_vowel(cls))
        action = cell.has_following_vowel ? KEEP_PASS : cell.count == 0 ? KEEP_ALONE : KEEP_JOIN;
    if (action != KEEP_JOIN) return action;
    if (cell.count == keep_cell_capacity) return KEEP_FULL;
    cell.typed[cell.count++] = unit;
    if (cls == CONS) cell.has_consonant = 1;
    if (is_following_vowel(cls)) cell.has_following_vowel = 1;
    if (cls != LV) cell.has_other_than_leading = 1;
    return KEEP_JOIN;
}

int keep_cell_add_zero_width(KeepCell& cell, uint8_t unit) {
    if (cell.count == keep_cell_capacity) return 0;
    cell.typed[cell.count++] = unit;
    return 1;
}

void keep_cell_take_back(KeepCell& cell) { cell.count -= 1; }

// The count and the flags, as one word: the units past the count are never
// read. A cell is emptied at every flush, where zeroing the whole record
// was a call of memset under AddressSanitizer.
void keep_cell_reset(KeepCell& cell) {
    const uint32_t empty = 0;
    memcpy(&cell.count, &empty, sizeof empty);
}

void keep_cell_compose_plain(const KeepCell& cell, uint8_t zero_width_unit, KeepComposed& composed) {
    // Only what is read whatever the outcome: the units, their places and
    // the edits are read up to their counts, and written that far.
    composed_clear(composed);
    // The slots of a canonical cell; a second different piece for a slot
    // that holds one already means the cell cannot be put in order.
    Piece leading{0, 0}, consonant{0, 0}, above{0, 0}, below{0, 0}, following{0, 0};
    Piece tops[2] = {{0, 0}, {0, 0}};  // two only as NIKHAHIT and its companion
    for (uint8_t i = 0; i < cell.count; ++i) {
        const uint8_t unit = cell.typed[i];
        const CharClass cls = char_class(unit);
        if (zero_width_unit != 0 && unit == zero_width_unit) {
            add_edit(composed, i, KEEP_ZERO_WIDTH);
        } else if (cls == LV) {
            if (leading.unit == 0) {
                leading = Piece{unit, i};
            } else if (leading.unit == tis::SARA_E && unit == tis::SARA_E) {
                leading.unit = tis::SARA_AE;
                add_edit(composed, i, KEEP_SARA_AE);
            } else {
                return compose_as_typed(cell, i, composed);
            }
        } else if (cls == CONS) {
            consonant = Piece{unit, i};
        } else if (is_following_vowel(cls)) {
            following = Piece{unit, i};
        } else if (is_above_vowel(cls) || is_below_mark(cls)) {
            Piece& slot = is_above_vowel(cls) ? above : below;
            if (slot.unit == unit) {
                add_edit(composed, i, KEEP_DUPLICATE);
            } else if (above.unit != 0 || below.unit != 0) {
                return compose_as_typed(cell, i, composed);  // they share one position
            } else {
                slot = Piece{unit, i};
            }
        } else if (is_top_mark(cls)) {
            if (tops[0].unit == unit || tops[1].unit == unit) {
                add_edit(composed, i, KEEP_DUPLICATE);
            } else if (tops[0].unit == 0) {
                tops[0] = Piece{unit, i};
            } else if (tops[1].unit == 0 &&
                       ((tops[0].unit == tis::NIKHAHIT && may_stand_with_nikhahit(unit)) ||
                        (unit == tis::NIKHAHIT && may_stand_with_nikhahit(tops[0].unit)))) {
                tops[1] = Piece{unit, i};
            } else {
                return compose_as_typed(cell, i, composed);
            }
        }
    }
    // NIKHAHIT and SARA AA are SARA AM; its companion mark stays on top.
    Piece top = tops[0];
    const int nikhahit_at = tops[0].unit == tis::NIKHAHIT ? 0 : tops[1].unit == tis::NIKHAHIT ? 1 : -1;
    if (nikhahit_at >= 0 && following.unit == tis::SARA_AA) {
        following.unit = tis::SARA_AM;
        add_edit(composed, following.index, KEEP_SARA_AM);
        top = tops[1 - nikhahit_at];
    } else if (tops[1].unit != 0) {
        // Two marks on top with no SARA AM to share them out.
        return compose_as_typed(cell, tops[1].index, composed);
    }

    const Piece order[5] = {leading, consonant, above.unit != 0 ? above : below, top, following};
    Piece pieces[5];
    uint8_t count = 0;
    for (const Piece& piece : order)
        if (piece.unit != 0) pieces[count++] = piece;
    uint8_t units[5];
    for (uint8_t k = 0; k < count; ++k) units[k] = pieces[k].unit;
    // THANTHAKHAT stands over SARA AM as a tone mark does, which the
    // automaton knows only for tone marks.
    if (top.unit == tis::THANTHAKHAT && following.unit == tis::SARA_AM)
        for (uint8_t k = 0; k < count; ++k)
            if (units[k] == tis::THANTHAKHAT) units[k] = tis::MAI_EK;
    size_t stop = 0;
    if (!canonical_cell_complete(units, count, stop)) {
        // A cell without its consonant is reported at its first piece.
        const uint8_t offender = stop < count ? pieces[stop].index : count > 0 ? pieces[0].index : 0;
        return compose_as_typed(cell, offender, composed);
    }
    for (uint8_t k = 0; k < count; ++k) {
        composed.units[k] = pieces[k].unit;
        composed.from[k] = pieces[k].index;
    }
    composed.count = count;
}

namespace {

// The canonical position of each class a cell holds: leading vowel,
// consonant, above vowel or below mark, top mark, following vowel; 5 for
// the classes no cell holds, which the fast path leaves to the plain one.
constexpr uint8_t compose_rank[char_class_count] = {
    5,  // CTRL
    5,  // NON
    1,  // CONS
    0,  // LV
    4,  // FV1
    4,  // FV2
    5,  // FV3
    4,  // AM
    2,  // BV1
    2,  // BV2
    2,  // BD
    3,  // TONE
    3,  // AD1
    3,  // AD2
    3,  // AD3
    2,  // AV1
    2,  // AV2
    2,  // AV3
};

}  // namespace

// A cell flushes on every few bytes of mistyped text, mostly one with each
// piece typed once and only its marks out of order. Such a cell is put in
// order by each unit's position alone: each stored where its position
// says, the positions seen gathered as bits, then the stored units taken
// in order, with no branch on what a unit is. Any cell that holds a
// position twice, a unit of a class no cell holds (a zero-width
// character), NIKHAHIT or THANTHAKHAT (the merges and the marks that may
// share the top) goes the plain way. On bench/throughput.sh's mistyped
// text, -k over 8 MiB: of 21,300 cells flushed 11,600 go this way; the
// run's mispredicted branches in callgrind's model 790,000 against
// 811,000 all the plain way, and on 32 MiB 66.0 ms against 67.1.
// keep_cell_compose_plain is its plain twin.
void keep_cell_compose(const KeepCell& cell, uint8_t zero_width_unit, KeepComposed& composed) {
    uint8_t at_rank[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t from_rank[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t seen = 0, twice = 0, special = 0;
    const uint8_t count = cell.count;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t unit = cell.typed[i];
        const uint32_t rank = compose_rank[char_class(unit)];
        const uint32_t bit = 1u << rank;
        twice |= seen & bit;
        seen |= bit;
        special |= static_cast<uint32_t>(unit == tis::NIKHAHIT) | static_cast<uint32_t>(unit == tis::THANTHAKHAT) |
                   static_cast<uint32_t>(zero_width_unit != 0 && unit == zero_width_unit);
        at_rank[rank] = unit;
        from_rank[rank] = i;
    }
    if ((twice | special | (seen & 0x20u)) != 0 || count == 0) return keep_cell_compose_plain(cell, zero_width_unit, composed);
    composed_clear(composed);
    uint8_t units[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t from[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t placed = 0;
    for (uint32_t rank = 0; rank < 5; ++rank) {
        units[placed] = at_rank[rank];
        from[placed] = from_rank[rank];
        placed += static_cast<uint8_t>(seen >> rank & 1u);
    }
    size_t stop = 0;
    if (!canonical_cell_complete(units, placed, stop)) {
        // A cell without its consonant is reported at its first piece.
        const uint8_t offender = stop < placed ? from[stop] : from[0];
        return compose_as_typed(cell, offender, composed);
    }
    memcpy(composed.units, units, 5);
    memcpy(composed.from, from, 5);
    composed.count = placed;
}

KeepAlone keep_alone_unit(uint8_t previous, uint8_t unit) {
    if (char_class(previous) == FV3) {
        if (unit == tis::LAKKHANGYAO) return ALONE_AS_TYPED;
        if (unit == tis::SARA_AA) return ALONE_MERGED;
    }
    if (char_class(unit) == FV1 && char_class(previous) == FV1) return ALONE_AS_TYPED;
    return ALONE_KEPT;
}
