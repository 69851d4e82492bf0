// A plain per-byte run of the stages, written for clarity: one input byte
// at a time, the ring drained exactly when its raw indices lie 200 or more
// apart, and once more at the end, by a check pass that pops one byte at a
// time. The program must produce exactly what this produces. Free of any
// test framework, so that the fuzzers use it too.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_ring.h"
#include "char_class.h"
#include "fix_stage.h"
#include "pair_rules.h"
#include "text_position.h"

struct ReferenceCheck {
    uint8_t previous = 0x00;
    int64_t column = 0;
    int64_t line = 1;
};

// The check pass one byte at a time: every rejected byte reported, every
// accepted one written to `accepted` (null in check mode).
inline void reference_check_pass(ReferenceCheck& check, ByteRing& ring, Strictness level, FILE* accepted,
                                 FILE* diagnostics) {
    while (!ring_is_empty(ring)) {
        uint8_t byte = ring_pop(ring);
        if (pair_accepted(check.previous, byte, level)) {
            if (accepted != nullptr) fputc(byte, accepted);
        } else {
            fprintf(diagnostics, "Error at %" PRId64 ",%" PRId64 ": ", check.column, check.line);
            if (check.column == 0) {
                fputs("Line cannot start with ", diagnostics);
            } else {
                print_class_name(diagnostics, char_class(check.previous));
                fputs(" cannot be followed by ", diagnostics);
            }
            print_class_name(diagnostics, char_class(byte));
            fputc('\n', diagnostics);
        }
        advance_position_by(check.column, check.line, byte);
        check.previous = byte;
    }
}

struct Reference {
    std::string out;
    std::string err;
};

// A stream whose bytes end up in a string.
struct ReferenceStream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    std::string take() {
        fclose(stream);
        std::string text(buffer, length);
        free(buffer);
        return text;
    }
};

inline Reference reference_run(const uint8_t* input, size_t size, int fix_mode, Strictness level) {
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    ReferenceCheck check;
    FixState fix;
    ReferenceStream out, err;
    FILE* accepted = fix_mode ? out.stream : nullptr;
    Reporter reporter = plain_reporter(err.stream);
    for (size_t i = 0; i < size; ++i) {
        if (fix_mode)
            fix_input_byte(fix, input[i], ring, reporter);
        else
            ring_push(ring, input[i]);
        if (std::abs(ring.write_index - ring.read_index) >= 200)
            reference_check_pass(check, ring, level, accepted, err.stream);
    }
    if (fix_mode) fix_input_byte(fix, end_of_input, ring, reporter);
    reference_check_pass(check, ring, level, accepted, err.stream);
    return {out.take(), err.take()};
}

inline Reference reference_run(const std::string& input, int fix_mode, Strictness level) {
    return reference_run(reinterpret_cast<const uint8_t*>(input.data()), input.size(), fix_mode, level);
}
