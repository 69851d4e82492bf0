#include "check_pass.h"

#include <cinttypes>

#include "tis_unicode.h"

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

// An accepted character of a UTF-8 run, in UTF-8; a stand-in is written as
// the bytes it stood for.
void write_utf8(uint8_t byte, const ForeignChar& foreign, FILE* output) {
    if (byte == foreign_char_unit) {
        fwrite(foreign.bytes, 1, foreign.length, output);
        return;
    }
    uint8_t encoded[3];
    fwrite(encoded, 1, utf8_of_unit(byte, encoded), output);
}

}  // namespace

void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, int fix_mode, FILE* output,
                FILE* diagnostics) {
    while (!ring_is_empty(ring)) {
        uint8_t byte = ring_pop(ring);
        // Every stand-in takes its character off the queue, written or not.
        ForeignChar foreign{{0, 0, 0, 0}, 0};
        if (state.utf8_foreign != nullptr && byte == foreign_char_unit &&
            state.utf8_foreign->read_index != state.utf8_foreign->write_index)
            foreign = foreign_pop(*state.utf8_foreign);
        if (!pair_accepted(state.check_prev_byte, byte, strictness)) {
            report_rejected(state, byte, diagnostics);
            state.check_reports += 1;
        } else if (fix_mode != 0) {
            if (state.utf8_foreign == nullptr)
                write_byte(byte, output);
            else
                write_utf8(byte, foreign, output);
        }
        state.check_column += 1;
        if (byte == tis::LINE_FEED) {
            state.check_column = 0;
            state.check_line += 1;
        }
        state.check_prev_byte = byte;
    }
}
