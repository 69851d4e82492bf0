#include "fix_stage.h"

#include "char_class.h"
#include "fix_report.h"
#include "text_position.h"

namespace {

// A report about the current input byte (or, at the end of the input, the
// position after the last one) naming `count` characters.
__attribute__((noinline)) void report_at(FixState& state, DiagnosticRule rule, const DiagnosticChar* chars, int count, Reporter& reporter) {
    Diagnostic d =
        fix_diagnostic(rule, state.fix_column, state.fix_line, state.fix_bytes.offset, state.fix_bytes.byte_column);
    for (int i = 0; i < count; ++i) diagnostic_add_char(d, chars[i]);
    report(reporter, d);
    state.fix_reports += 1;
}

// The glyphs a cell holds, in the order a flush would emit them.
int cell_glyphs(const Cell& cell, DiagnosticChar* out) {
    const uint8_t slots[6] = {cell.leading_vowel, cell.consonant,  cell.above_vowel,
                              cell.below_mark,    cell.top_mark,   cell.following_vowel};
    int count = 0;
    for (uint8_t slot : slots)
        if (slot != 0) out[count++] = diagnostic_char(slot);
    return count;
}

// A cell that cannot be emitted is reported with its glyphs and discarded.
void flush_or_discard(FixState& state, ByteRing& ring, DiagnosticRule refusal, Reporter& reporter) {
    if (!cell_flush(state.fix_cell, ring)) {
        DiagnosticChar dropped[diagnostic_char_limit];
        report_at(state, refusal, dropped, cell_glyphs(state.fix_cell, dropped), reporter);
        cell_reset(state.fix_cell);
    }
}

// `byte` was stored in the cell and something went: SARA E typed twice
// became SARA AE, or the glyphs that the cell held before and holds no
// more were dropped.
__attribute__((noinline)) void report_replaced(FixState& state, const Cell& before, uint8_t byte, Reporter& reporter) {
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

// The composer is inlined whole: this runs for every byte of text that is
// not already in canonical order.
__attribute__((flatten)) void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, Reporter& reporter) {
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
            break;
        case CELL_PLACED: break;
        case CELL_REPLACED: report_replaced(state, before, byte, reporter); break;
        case CELL_PASS:
            flush_or_discard(state, ring, RULE_NO_CONSONANT, reporter);
            ring_push(ring, byte);
            break;
        case CELL_REJECT:
            // A run of SARA A / SARA AA passes on: the cell keeps what it holds.
            if (char_class(byte) == FV1 && char_class(state.fix_prev_byte) == FV1) {
                ring_push(ring, byte);
            } else {
                const DiagnosticChar dropped = diagnostic_char(byte);
                report_at(state, RULE_GLYPH_IGNORED, &dropped, 1, reporter);
            }
            break;
        case CELL_PARTIAL: {
            DiagnosticChar dropped[diagnostic_char_limit];
            report_at(state, RULE_PARTIAL_CELL, dropped, cell_glyphs(state.fix_cell, dropped), reporter);
            cell_reset(state.fix_cell);
            ring_push(ring, byte);
            break;
        }
    }
    advance_position_by(state.fix_column, state.fix_line, byte);
    input_bytes_pass(state.fix_bytes, byte, length);
    state.fix_prev_byte = byte;
}
