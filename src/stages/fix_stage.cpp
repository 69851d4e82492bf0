#include "fix_stage.h"

#include <cstddef>
#include <cstring>

#include "char_class.h"
#include "fix_report.h"
#include "text_position.h"

namespace {

// A report about the current input byte (or, at the end of the input, the
// position after the last one) naming `count` characters.
__attribute__((noinline)) void report_at(FixState& state, DiagnosticRule rule, const DiagnosticChar* chars, int count, Reporter& reporter) {
    Diagnostic d =
        fix_diagnostic(rule, state.fix_at);
    for (int i = 0; i < count; ++i) diagnostic_add_char(d, chars[i]);
    report(reporter, d);
}

// The cell's slots, in the order a flush would emit them.
struct CellSlots {
    uint8_t unit[cell_slot_count];
};

CellSlots slots_of(const Cell& cell) {
    return CellSlots{{cell.leading_vowel, cell.consonant, cell.above_vowel, cell.below_mark, cell.top_mark,
                      cell.following_vowel}};
}

// The glyphs a cell holds, in the order a flush would emit them.
int cell_glyphs(const Cell& cell, DiagnosticChar* out) {
    const CellSlots slots = slots_of(cell);
    int count = 0;
    for (uint8_t slot : slots.unit)
        if (slot != 0) out[count++] = diagnostic_char(slot);
    return count;
}


// The slots the unit just offered filled: they hold what was read here. A
// unit that replaced its own double (MAI EK typed twice) changes no slot
// but is the one held now. What the cell merged stands where the letter it
// merged with was read: SARA AM where its NIKHAHIT was, SARA AE where the
// first SARA E was. Runs for every unit out of canonical order: one word
// compared, and only the changed slots visited.
// 0x80 in each byte of `word` that is not zero, 0 in the others.
inline uint64_t nonzero_bytes(uint64_t word) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return (word | ((word & low7) + low7)) & ~low7;
}

inline void note_filled_slots(FixState& state, const Cell& before, int replaced, uint8_t unit) {
    const uint64_t was = cell_slot_word(before), now = cell_slot_word(state.fix_cell);
    uint64_t changed = nonzero_bytes(was ^ now);
    // A unit that replaced its own double left its slot as it was.
    if (replaced) changed |= ~nonzero_bytes(now ^ (0x0101010101010101ull * unit)) & 0x0000808080808080ull;
    uint64_t filled = changed & nonzero_bytes(now);  // only the slots that hold something now
    if (filled == 0) return;
    if (replaced && unit == tis::SARA_E && before.leading_vowel == tis::SARA_E &&
        state.fix_cell.leading_vowel == tis::SARA_AE)
        return;
    // Pointed at, not copied: a copy would live on the stack of every call.
    // The slot it may point at was emptied, so none of the filled ones.
    const FixPlace* here = &state.fix_at;
    if (!replaced && (was & ~now) != 0)
        for (int k = 0; k < cell_slot_count; ++k)
            if ((was >> (8 * k) & 0xFF) != 0 && (now >> (8 * k) & 0xFF) == 0) here = &state.slot_place[k];
    while (filled != 0) {
        const int k = __builtin_ctzll(filled) / 8;
        state.slot_place[k] = *here;
        filled &= ~(uint64_t{0xFF} << (8 * k));
    }
}

// A report about the letters the cell holds, dropped: the plain form keeps
// the position of the unit that forced it, the file positions point at the
// first of the letters.
__attribute__((noinline)) void report_dropped(FixState& state, DiagnosticRule rule, Reporter& reporter) {
    DiagnosticChar dropped[diagnostic_char_limit];
    const int count = cell_glyphs(state.fix_cell, dropped);
    Diagnostic d =
        fix_diagnostic(rule, state.fix_at);
    for (int i = 0; i < count; ++i) diagnostic_add_char(d, dropped[i]);
    const uint64_t held = cell_slot_word(state.fix_cell);
    const FixPlace* first = nullptr;
    for (int k = 0; k < cell_slot_count; ++k)
        if ((held >> (8 * k) & 0xFF) != 0 && (first == nullptr || state.slot_place[k].offset < first->offset))
            first = &state.slot_place[k];
    if (first != nullptr) {
        d.file_line = first->line;
        d.file_column = first->column;
        d.file_byte_column = first->byte_column;
        d.offset = first->offset;
    }
    report(reporter, d);
}

void push_byte(FixState& state, ByteRing& ring, uint8_t byte) {
    ring_push(ring, byte);
    if (state.origins != nullptr)
        origins_note(state.origins, state.fix_at);
}

// For a stage that asked: where each unit a flush of `cell` emitted was
// read, in the order cell_flush emits the slots (the above vowel and the
// below mark share a place, and at most one is set), and the copy of a
// top mark typed twice.
__attribute__((noinline)) void note_flushed(FixState& state, const Cell cell) {
    const uint8_t emitted[5] = {cell.leading_vowel, cell.consonant, cell.above_vowel != 0 ? cell.above_vowel : cell.below_mark,
                                cell.top_mark, cell.following_vowel};
    // Their slots in the record's layout, which slot_place follows.
    const int slot[5] = {0, 1, cell.above_vowel != 0 ? 2 : 4, 3, 5};
    for (int k = 0; k < 5; ++k)
        if (emitted[k] != 0) origins_note(state.origins, state.slot_place[slot[k]]);
    if (state.spare_unit != 0) {
        state.origins->has_spare = 1;
        state.origins->spare_unit = state.spare_unit;
        state.origins->spare_place = state.spare_place;
        state.origins->spare_after = state.origins->count;
    }
}

// A byte the cell cannot take, dropped.
__attribute__((noinline)) void report_ignored(FixState& state, uint8_t byte, Reporter& reporter) {
    const DiagnosticChar dropped = diagnostic_char(byte);
    report_at(state, RULE_GLYPH_IGNORED, &dropped, 1, reporter);
}

// A cell that cannot be emitted is reported with its glyphs and discarded.
void flush_or_discard(FixState& state, ByteRing& ring, DiagnosticRule refusal, Reporter& reporter) {
    const Cell held = state.fix_cell;
    if (cell_flush(state.fix_cell, ring)) {
        if (state.origins != nullptr) note_flushed(state, held);
    } else {
        report_dropped(state, refusal, reporter);
        cell_reset(state.fix_cell);
    }
    state.spare_unit = 0;
}

// `byte` was stored in the cell and something went: SARA E typed twice
// became SARA AE, or the glyphs that the cell held before and holds no
// more were dropped.
__attribute__((noinline)) void report_replaced(FixState& state, const Cell before, uint8_t byte, Reporter& reporter) {
    DiagnosticChar chars[diagnostic_char_limit];
    chars[0] = diagnostic_char(byte);
    if (byte == tis::SARA_E && before.leading_vowel == tis::SARA_E && state.fix_cell.leading_vowel == tis::SARA_AE) {
        chars[1] = diagnostic_char(tis::SARA_AE);
        report_at(state, RULE_SARA_E_MERGED, chars, 2, reporter);
        return;
    }
    // Dropped: what the cell held before, and the byte, less what it holds now.
    DiagnosticChar held_before[diagnostic_char_limit + 1];
    int before_count = cell_glyphs(before, held_before);
    held_before[before_count++] = diagnostic_char(byte);
    DiagnosticChar held_after[diagnostic_char_limit];
    int after_count = cell_glyphs(state.fix_cell, held_after);
    int count = 1;
    for (int i = 0; i < before_count; ++i) {
        int kept = 0;
        for (int k = 0; k < after_count && !kept; ++k) {
            if (held_after[k].unit == held_before[i].unit) {
                held_after[k].unit = 0;  // each glyph now held accounts for one before
                kept = 1;
            }
        }
        if (!kept && count < diagnostic_char_limit) chars[count++] = held_before[i];
    }
    report_at(state, RULE_GLYPH_REPLACED, chars, count, reporter);
}

}  // namespace

int fix_byte_begins_cell(const FixState& state, uint8_t byte) {
    const Cell& cell = state.fix_cell;
    const CharClass cls = char_class(byte);
    if (cls == CONS) return (cell.consonant | cell.following_vowel) != 0;
    if (cls == LV) return (cell.consonant | cell.above_vowel | cell.top_mark | cell.below_mark | cell.following_vowel) != 0;
    return 0;
}

void fix_flush_cell(FixState& state, ByteRing& ring, Reporter& reporter) {
    origins_begin(state.origins);
    flush_or_discard(state, ring, RULE_NO_CONSONANT, reporter);
}

// The composer is inlined whole: this runs for every byte of text that is
// not already in canonical order.
__attribute__((flatten)) void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, Reporter& reporter) {
    origins_begin(state.origins);
    if (value < 0) {
        flush_or_discard(state, ring, RULE_INCOMPLETE_CELL, reporter);
        return;
    }
    uint8_t byte = static_cast<uint8_t>(value);
    const int64_t length = input_unit_length(state.fix_bytes, byte);  // before a fix can forget a stand-in
    const Cell before = state.fix_cell;
    switch (cell_add(state.fix_cell, byte)) {
        case CELL_NEW:
            flush_or_discard(state, ring, RULE_NO_CONSONANT, reporter);
            cell_add(state.fix_cell, byte);  // an empty cell always takes it
            note_filled_slots(state, Cell{}, 0, byte);
            break;
        case CELL_PLACED: note_filled_slots(state, before, 0, byte); break;
        case CELL_REPLACED:
            // A top mark replaced by itself: the copy may belong to the next cell.
            if (state.origins != nullptr && byte == before.top_mark) {
                state.spare_unit = byte;
                state.spare_place = state.fix_at;
            }
            note_filled_slots(state, before, 1, byte);
            report_replaced(state, before, byte, reporter);
            break;
        case CELL_PASS:
            flush_or_discard(state, ring, RULE_NO_CONSONANT, reporter);
            push_byte(state, ring, byte);
            break;
        case CELL_REJECT:
            // A run of SARA A / SARA AA passes on: the cell keeps what it holds.
            if (char_class(byte) == FV1 && char_class(state.fix_prev_byte) == FV1) {
                push_byte(state, ring, byte);
            } else {
                report_ignored(state, byte, reporter);
            }
            break;
        case CELL_PARTIAL: {
            report_dropped(state, RULE_PARTIAL_CELL, reporter);
            cell_reset(state.fix_cell);
            state.spare_unit = 0;
            push_byte(state, ring, byte);
            break;
        }
    }
    text_position_pass(state.fix_at, byte, length);
    state.fix_prev_byte = byte;
}
