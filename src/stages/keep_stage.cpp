#include "keep_stage.h"

#include "char_class.h"
#include "fix_report.h"
#include "text_position.h"
#include "tis_unicode.h"

namespace {

// Where a report stands: the stage's own position and the same in bytes.
using ReportPlace = UnitPlace;

// The current unit's place.
ReportPlace here(const KeepState& state) {
    return state.keep_at;
}

// The place of the cell's unit `index`. A cell never holds a line feed;
// its only stand-ins are zero-width characters, three bytes each in UTF-8.
ReportPlace in_cell(const KeepState& state, int index) {
    ReportPlace place = state.cell_at;
    for (int k = 0; k < index; ++k)
        text_position_pass(place, state.keep_cell.typed[k], input_letter_length(state.keep_bytes, state.keep_cell.typed[k]));
    return place;
}

// The place of the cell's unit `index` (index >= 0), or of the current unit.
ReportPlace place_of(const KeepState& state, int index) { return index >= 0 ? in_cell(state, index) : here(state); }

// Out of line, as the reports below are: the place they make would
// otherwise be a record on the stack of every call of the per-unit paths
// that inline them, which AddressSanitizer poisons and clears on each.
__attribute__((noinline)) void note_origin(KeepState& state, int index) {
    origins_note(state.origins, place_of(state, index));
}

// Pushes `unit`, typed at the current unit or at the cell's unit `index`
// (index >= 0), and notes where for a stage that asked.
void push_unit(KeepState& state, ByteRing& ring, uint8_t unit, int index = -1) {
    ring_push(ring, unit);
    if (state.origins != nullptr) note_origin(state, index);
}

int is_top_mark(uint8_t unit) {
    const CharClass cls = char_class(unit);
    return cls == TONE || cls == AD1 || cls == AD2 || cls == AD3;
}

// A report at the place of `index` (place_of) about the units `units`, the
// one reported first.
__attribute__((noinline)) void report_units(const KeepState& state, int index, DiagnosticRule rule,
                                            const uint8_t* units, int count, Reporter& reporter) {
    Diagnostic d = fix_diagnostic(rule, place_of(state, index));
    for (int i = 0; i < count; ++i) diagnostic_add_char(d, diagnostic_char(units[i]));
    report(reporter, d);
}

// A report at the place of `index` about `unit` alone.
__attribute__((noinline)) void report_unit(const KeepState& state, int index, DiagnosticRule rule, uint8_t unit,
                                           Reporter& reporter) {
    report_units(state, index, rule, &unit, 1, reporter);
}

// A change the composer made, reported at the unit it concerns (at the
// place of `index`) with the units involved: the unit, then what was
// merged and what it became.
__attribute__((noinline)) void report_change(const KeepState& state, int index, KeepChange change, uint8_t unit,
                                             Reporter& reporter) {
    switch (change) {
        case KEEP_SARA_AE: {
            const uint8_t units[2] = {unit, tis::SARA_AE};
            return report_units(state, index, RULE_SARA_E_MERGED, units, 2, reporter);
        }
        case KEEP_SARA_AM: {
            const uint8_t units[4] = {unit, tis::NIKHAHIT, tis::SARA_AA, tis::SARA_AM};
            return report_units(state, index, RULE_SARA_AM_MERGED, units, 4, reporter);
        }
        case KEEP_DUPLICATE: return report_units(state, index, RULE_DUPLICATE_REMOVED, &unit, 1, reporter);
        case KEEP_ZERO_WIDTH:
            // Which of the zero-width characters it was, the writer knows.
            return report_units(state, index, RULE_ZERO_WIDTH_REMOVED, &unit, 0, reporter);
        case KEEP_LAKKHANGYAO: {
            const uint8_t units[3] = {unit, tis::SARA_AA, tis::LAKKHANGYAO};
            return report_units(state, index, RULE_LAKKHANGYAO_MERGED, units, 3, reporter);
        }
    }
}

// A top mark typed twice may have been typed for the next cell: a stage
// that holds the units is told of the copy removed.
__attribute__((noinline)) void note_spare_marks(KeepState& state, const KeepComposed& composed) {
    const KeepCell& cell = state.keep_cell;
    UnitOrigins* const origins = state.origins;
    for (uint8_t k = 0; k < composed.edit_count; ++k) {
        const KeepEdit edit = composed.edits[k];
        if (edit.change != KEEP_DUPLICATE || !is_top_mark(cell.typed[edit.index])) continue;
        origins->has_spare = 1;
        origins->spare_unit = cell.typed[edit.index];
        origins->spare_place = in_cell(state, edit.index);
        origins->spare_after = origins->count;
    }
}

// Writes the cell as the composer puts it and reports what that changed,
// or that it was kept as typed, in the order of the units concerned.
void flush_cell(KeepState& state, ByteRing& ring, Reporter& reporter) {
    const KeepCell& cell = state.keep_cell;
    if (cell.count == 0) return;
    KeepComposed& composed = state.composed;
    keep_cell_compose(cell, state.zero_width_unit, composed);
    if (composed.as_typed) {
        report_units(state, composed.offender, RULE_KEPT_AS_TYPED, &cell.typed[composed.offender], 1, reporter);
    }
    int64_t zero_width_ordinal = state.cell_first_zero_width;
    uint8_t zero_width_seen_to = 0;  // the zero-width characters before this index are counted
    for (uint8_t k = 0; k < composed.edit_count; ++k) {
        const KeepEdit edit = composed.edits[k];
        report_change(state, edit.index, edit.change, cell.typed[edit.index], reporter);
        if (edit.change != KEEP_ZERO_WIDTH) continue;
        // The cell's zero-width characters are stand-ins in a row: no other
        // stand-in joins a cell.
        for (; zero_width_seen_to < edit.index; ++zero_width_seen_to)
            zero_width_ordinal += cell.typed[zero_width_seen_to] == state.zero_width_unit;
        state.removed[state.removed_count++] = zero_width_ordinal;
    }
    // Where each unit was typed only for a stage that asked.
    if (state.origins == nullptr) {
        for (uint8_t k = 0; k < composed.count; ++k) ring_push(ring, composed.units[k]);
    } else {
        for (uint8_t k = 0; k < composed.count; ++k) push_unit(state, ring, composed.units[k], composed.from[k]);
        note_spare_marks(state, composed);
    }
    keep_cell_reset(state.keep_cell);
}

// The unit joined the cell; the first one gives the cell its position.
void note_joined(KeepState& state) {
    if (state.keep_cell.count != 1) return;
    state.cell_at = state.keep_at;
}

int joins_an_overlong_cell(uint8_t unit) {
    const CharClass cls = char_class(unit);
    return is_combining_mark(unit) || cls == FV1 || cls == FV2 || cls == AM;
}

void take_unit(KeepState& state, uint8_t unit, ByteRing& ring, Reporter& reporter) {
    if (state.overflowing) {
        if (joins_an_overlong_cell(unit)) {
            push_unit(state, ring, unit);
            return;
        }
        state.overflowing = 0;
    }
    switch (keep_cell_add(state.keep_cell, unit)) {
        case KEEP_JOIN: note_joined(state); break;
        case KEEP_NEW:
            flush_cell(state, ring, reporter);
            keep_cell_add(state.keep_cell, unit);  // an empty cell always takes it
            note_joined(state);
            break;
        case KEEP_PASS:
            flush_cell(state, ring, reporter);
            push_unit(state, ring, unit);
            break;
        case KEEP_ALONE:
            switch (keep_alone_unit(state.keep_prev_unit, unit)) {
                case ALONE_AS_TYPED: push_unit(state, ring, unit); break;
                case ALONE_MERGED:
                    report_change(state, -1, KEEP_LAKKHANGYAO, unit, reporter);
                    push_unit(state, ring, tis::LAKKHANGYAO);
                    break;
                case ALONE_KEPT:
                    report_unit(state, -1, RULE_KEPT_AS_TYPED, unit, reporter);
                    push_unit(state, ring, unit);
                    break;
            }
            break;
        case KEEP_FULL: {
            // No cell in any order is this long: all of it stays as typed.
            report_unit(state, -1, RULE_KEPT_AS_TYPED, unit, reporter);
            const KeepCell& cell = state.keep_cell;
            for (uint8_t k = 0; k < cell.count; ++k) push_unit(state, ring, cell.typed[k], k);
            keep_cell_reset(state.keep_cell);
            push_unit(state, ring, unit);
            state.overflowing = 1;
            break;
        }
    }
}

// A zero-width character stands between a Thai letter and its mark when
// it follows a letter (any Thai character but the digits and signs) and a
// combining mark or SARA AM follows it.
int is_thai_letter(uint8_t unit) { return char_class(unit) != CTRL && char_class(unit) != NON; }
int is_mark_after_zero_width(uint8_t unit) { return is_combining_mark(unit) || unit == tis::SARA_AM; }

int zero_widths_in(const KeepCell& cell, uint8_t unit) {
    int count = 0;
    for (uint8_t k = 0; k < cell.count; ++k) count += cell.typed[k] == unit;
    return count;
}

}  // namespace

int keep_join_unit(KeepState& state, uint8_t unit) {
    if (state.overflowing || state.zero_width_on_trial || is_stand_in(unit)) return 0;
    if (keep_cell_add(state.keep_cell, unit) != KEEP_JOIN) return 0;  // which changed nothing
    state.removed_count = 0;
    origins_begin(state.origins);
    note_joined(state);
    text_position_pass(state.keep_at, unit, input_unit_length(state.keep_bytes, unit));
    state.keep_prev_unit = unit;
    return 1;
}

int keep_unit_begins_cell(const KeepState& state, uint8_t unit) {
    if (state.overflowing || state.zero_width_on_trial) return 0;
    const CharClass cls = char_class(unit);
    if (cls != CONS && cls != LV) return 0;
    KeepCell probe = state.keep_cell;
    return keep_cell_add(probe, unit) == KEEP_NEW;
}

void keep_flush_cell(KeepState& state, ByteRing& ring, Reporter& reporter) {
    state.removed_count = 0;
    origins_begin(state.origins);
    flush_cell(state, ring, reporter);
}

void keep_input_unit(KeepState& state, int32_t value, ByteRing& ring, Reporter& reporter) {
    state.removed_count = 0;
    origins_begin(state.origins);
    if (state.zero_width_on_trial) {
        state.zero_width_on_trial = 0;
        if (value < 0 || !is_mark_after_zero_width(static_cast<uint8_t>(value))) {
            // No mark after it: it leaves the cell and passes by, as any
            // other foreign character does.
            keep_cell_take_back(state.keep_cell);
            take_unit(state, state.zero_width_unit, ring, reporter);
        }
    }
    if (value < 0) {
        flush_cell(state, ring, reporter);
        return;
    }
    const uint8_t unit = static_cast<uint8_t>(value);
    const int64_t length = input_unit_length(state.keep_bytes, unit);  // before the stage can drop a stand-in
    const int zero_width = state.zero_width_unit != 0 && unit == state.zero_width_unit;
    if (state.zero_width_unit != 0 && is_stand_in(unit)) state.stand_ins += 1;
    if (zero_width && !state.overflowing && is_thai_letter(state.keep_prev_unit) &&
        keep_cell_add_zero_width(state.keep_cell, unit)) {
        if (zero_widths_in(state.keep_cell, unit) == 1) state.cell_first_zero_width = state.stand_ins - 1;
        note_joined(state);
        state.zero_width_on_trial = 1;
    } else {
        take_unit(state, unit, ring, reporter);
    }
    text_position_pass(state.keep_at, unit, length);
    state.keep_prev_unit = unit;
}

int keep_canonical_cell_held(const KeepState& state) { return state.overflowing ? -1 : state.keep_cell.count; }

int keep_canonical_scan_begin(CanonicalScan& scan, const KeepState& state, int first_taken) {
    const KeepCell& held = state.keep_cell;
    if (keep_canonical_cell_held(state) != first_taken || scan.length == 0) return 0;
    // The slot cell that holds the same: nothing, or the unit just taken,
    // a leading vowel or a consonant.
    Cell cell{};
    if (first_taken) {
        const uint8_t unit = held.typed[0];
        if (unit != scan.bytes[0]) return 0;
        if (char_class(unit) == LV)
            cell.leading_vowel = unit;
        else if (char_class(unit) == CONS)
            cell.consonant = unit;
        else
            return 0;
    }
    return canonical_scan_begin(scan, cell, first_taken);
}

void keep_adopt_canonical_run(KeepState& state, const CanonicalScan& scan) {
    if (scan.settled_end == scan.first) return;
    const size_t count = scan.settled_end - scan.first;
    const uint8_t* units = scan.bytes + scan.first;
    pass_canonical_run(state.keep_at, state.keep_bytes, scan);
    if (state.zero_width_unit != 0) state.stand_ins += keep_count_stand_ins(units, count);
    const uint8_t last = units[count - 1];
    state.keep_prev_unit = last;
    keep_cell_reset(state.keep_cell);
    // A run settles after a unit that passed (the cell is empty) or after a
    // leading vowel or consonant that began a new cell, which holds it.
    const CharClass cls = char_class(last);
    if (cls == LV || cls == CONS) {
        keep_cell_add(state.keep_cell, last);
        const int64_t length = input_letter_length(state.keep_bytes, last);
        state.cell_at = TextPosition{state.keep_at.column - 1, state.keep_at.line, state.keep_at.offset - length,
                                     state.keep_at.byte_column - length};
    }
}

void keep_adopt_cell_under_way(KeepState& state, const CanonicalScan& scan) {
    // The automaton takes into a cell under way only what joins it, no
    // stand-in among them, into a cell far from full: a leading vowel or
    // consonant began it (its place is the cell's), and no zero-width
    // character is on trial.
    for (size_t i = scan.settled_end; i < scan.position; ++i) {
        const uint8_t unit = scan.bytes[i];
        keep_cell_add(state.keep_cell, unit);
        input_position_pass(state.keep_at, state.keep_bytes, unit);
        state.keep_prev_unit = unit;
    }
}
