#include "check_pass.h"

#include <cstring>

#include "diagnostic_line.h"
#include "tis_unicode.h"

namespace {

void report_rejected(const CheckState& state, uint8_t previous, uint8_t byte, FILE* diagnostics) {
    DiagnosticLine line;
    diagnostic_start(line, state.check_column, state.check_line);
    // Only the column decides the form: it is 0 at the start and after a line feed.
    if (state.check_column == 0) {
        diagnostic_append(line, "Line cannot start with ");
    } else {
        diagnostic_append(line, class_display_name(char_class(previous)));
        diagnostic_append(line, " cannot be followed by ");
    }
    diagnostic_append(line, class_display_name(char_class(byte)));
    diagnostic_append(line, "\n");
    diagnostic_write(line, diagnostics);
}

// Index of the first byte in [from, n) that the level rejects after the byte
// before it (`previous` before bytes[from]), or n.
size_t next_rejected(const uint8_t* rejects, uint8_t previous, const uint8_t* bytes, size_t from, size_t n) {
    if (from == n || rejects[previous | (bytes[from] << 8)]) return from;
    size_t i = from + 1;
    // Sixteen pairs at a time, each read from memory as it stands, with one
    // branch, while nothing is rejected.
    for (; i + 16 <= n; i += 16) {
        uint8_t any = 0;
        for (size_t k = i; k < i + 16; ++k) {
            uint16_t pair;
            memcpy(&pair, bytes + k - 1, 2);
            any |= rejects[pair];
        }
        if (any) break;
    }
    for (; i < n; ++i)
        if (rejects[bytes[i - 1] | (bytes[i] << 8)]) return i;
    return n;
}

// Moves the position over `count` drained bytes.
void advance_position(CheckState& state, const uint8_t* bytes, size_t count) {
    advance_position_over(state.check_column, state.check_line, bytes, count);
}

// The stand-in for a character without a TIS-620 byte takes that character
// off the queue, whether it is written or not.
ForeignChar take_foreign(CheckState& state) {
    ForeignQueue& queue = *state.utf8_foreign;
    if (queue.read_index == queue.write_index) return ForeignChar{{0, 0, 0, 0}, 0};
    return foreign_pop(queue);
}

// Accepted bytes: written in fix mode, as they are or as UTF-8.
void write_accepted(CheckState& state, const uint8_t* bytes, size_t count, int fix_mode, FILE* output) {
    if (state.utf8_foreign == nullptr) {
        if (fix_mode != 0 && count > 0) fwrite(bytes, 1, count, output);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == foreign_char_unit) {
            ForeignChar foreign = take_foreign(state);
            if (fix_mode != 0) fwrite(foreign.bytes, 1, foreign.length, output);
        } else if (fix_mode != 0) {
            uint8_t encoded[3];
            fwrite(encoded, 1, utf8_of_unit(bytes[i], encoded), output);
        }
    }
}

}  // namespace

void check_span(CheckState& state, const uint8_t* bytes, size_t count, Strictness strictness, int fix_mode,
                FILE* output, FILE* diagnostics) {
    if (count == 0) return;
    const uint8_t* rejects = pair_reject_table(strictness);
    size_t start = 0;  // the first byte not yet written or counted
    for (;;) {
        uint8_t previous = start == 0 ? state.check_prev_byte : bytes[start - 1];
        size_t rejected = rejects != nullptr ? next_rejected(rejects, previous, bytes, start, count) : count;
        write_accepted(state, bytes + start, rejected - start, fix_mode, output);
        advance_position(state, bytes + start, rejected - start);
        if (rejected == count) break;

        // Judged against the byte drained before it, accepted or not.
        previous = rejected == 0 ? state.check_prev_byte : bytes[rejected - 1];
        report_rejected(state, previous, bytes[rejected], diagnostics);
        state.check_reports += 1;
        if (state.utf8_foreign != nullptr && bytes[rejected] == foreign_char_unit) take_foreign(state);
        advance_position(state, bytes + rejected, 1);
        start = rejected + 1;
        if (start == count) break;
    }
    state.check_prev_byte = bytes[count - 1];
}

void check_span_accepted(CheckState& state, const uint8_t* bytes, size_t count, int fix_mode, FILE* output) {
    if (count == 0) return;
    write_accepted(state, bytes, count, fix_mode, output);
    advance_position(state, bytes, count);
    state.check_prev_byte = bytes[count - 1];
}

void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, int fix_mode, FILE* output,
                FILE* diagnostics) {
    const uint8_t* cells = ring.storage;
    if (ring.write_index >= ring.read_index) {
        check_span(state, cells + ring.read_index, ring.write_index - ring.read_index, strictness, fix_mode, output,
                   diagnostics);
    } else {
        // The bytes held run past the last cell and go on from cell 0.
        check_span(state, cells + ring.read_index, ring.size - ring.read_index, strictness, fix_mode, output,
                   diagnostics);
        check_span(state, cells, ring.write_index, strictness, fix_mode, output, diagnostics);
    }
    ring.read_index = ring.write_index;
}
