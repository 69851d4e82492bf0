#include "check_pass.h"

#include <cinttypes>

namespace {

void report_rejected(const CheckState& state, uint8_t byte, FILE* diagnostics) {
    fprintf(diagnostics, "Error at %" PRId64 ",%" PRId64 ": ", state.check_column, state.check_line);
    // Only the column decides the form: it is 0 at the start and after a line feed.
    if (state.check_column == 0) {
        fputs("Line cannot start with ", diagnostics);
    } else {
        print_class_name(diagnostics, char_class(state.check_prev_byte));
        fputs(" cannot be followed by ", diagnostics);
    }
    print_class_name(diagnostics, char_class(byte));
    fputc('\n', diagnostics);
}

}  // namespace

void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, int fix_mode, FILE* output,
                FILE* diagnostics) {
    while (!ring_is_empty(ring)) {
        uint8_t byte = ring_pop(ring);
        if (!pair_accepted(state.check_prev_byte, byte, strictness)) {
            report_rejected(state, byte, diagnostics);
            state.check_reports += 1;
        } else if (fix_mode != 0) {
            write_byte(byte, output);
        }
        state.check_column += 1;
        if (byte == tis::LINE_FEED) {
            state.check_column = 0;
            state.check_line += 1;
        }
        state.check_prev_byte = byte;
    }
}
