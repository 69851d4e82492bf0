#include "fix_stage.h"

#include "char_class.h"
#include "diagnostic_line.h"
#include "text_position.h"

namespace {

// A report: the position of the current byte, then the pieces of its text.
void report(FixState& state, const char* class_name, const char* text, FILE* diagnostics) {
    DiagnosticLine line;
    diagnostic_start(line, state.fix_column, state.fix_line);
    if (class_name != nullptr) diagnostic_append(line, class_name);
    diagnostic_append(line, text);
    diagnostic_write(line, diagnostics);
    state.fix_reports += 1;
}

void report(FixState& state, const char* text, FILE* diagnostics) { report(state, nullptr, text, diagnostics); }

void report_glyph(FixState& state, uint8_t byte, const char* text, FILE* diagnostics) {
    report(state, class_display_name(char_class(byte)), text, diagnostics);
}

// A cell that cannot be emitted is reported and its bytes discarded.
void flush_or_discard(FixState& state, ByteRing& ring, const char* refusal, FILE* diagnostics) {
    if (!cell_flush(state.fix_cell, ring)) {
        report(state, refusal, diagnostics);
        cell_reset(state.fix_cell);
    }
}

}  // namespace

// The composer is inlined whole: this runs for every byte of text that is
// not already in canonical order.
__attribute__((flatten)) void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, FILE* diagnostics) {
    if (value < 0) {
        flush_or_discard(state, ring, "incomplete cell\n", diagnostics);
        return;
    }
    uint8_t byte = static_cast<uint8_t>(value);
    switch (cell_add(state.fix_cell, byte)) {
        case CELL_NEW:
            flush_or_discard(state, ring, "incomplete cell - no consonant\n", diagnostics);
            cell_add(state.fix_cell, byte);  // an empty cell always takes it
            break;
        case CELL_PLACED: break;
        case CELL_REPLACED:
            report_glyph(state, byte, " was composed by replacing a glyph\n", diagnostics);
            break;
        case CELL_PASS:
            flush_or_discard(state, ring, "incomplete cell - no consonant\n", diagnostics);
            ring_push(ring, byte);
            break;
        case CELL_REJECT:
            // A run of SARA A / SARA AA passes on: the cell keeps what it holds.
            if (char_class(byte) == FV1 && char_class(state.fix_prev_byte) == FV1)
                ring_push(ring, byte);
            else
                report_glyph(state, byte, " cannot be composed : glyph ignored\n", diagnostics);
            break;
        case CELL_PARTIAL:
            report(state, "Partially composed cell.\n", diagnostics);
            cell_reset(state.fix_cell);
            ring_push(ring, byte);
            break;
    }
    advance_position_by(state.fix_column, state.fix_line, byte);
    state.fix_prev_byte = byte;
}
