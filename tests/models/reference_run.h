// The program's own stages driven one unit at a time: one input byte (or
// character) at a time through the real fix and keep stages, the ring
// drained exactly when its raw indices lie 200 or more apart, and once more
// at the end, by a check pass that pops one byte at a time. The program,
// which reads in blocks and judges and fixes whole spans, must produce
// exactly what this produces. It checks the batching (blocks, spans, fast
// paths, the hand-offs between the stages), not the rules: a rule that is
// wrong is wrong here too. The rules are held against an independent model,
// rules_model.py beside this file. Free of any test framework, so that the
// fuzzers use it too.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "byte_ring.h"
#include "char_class.h"
#include "fix_stage.h"
#include "keep_stage.h"
#include "pair_rules.h"
#include "text_position.h"
#include "tis_unicode.h"
#include "utf8_reader.h"

struct ReferenceCheck {
    uint8_t previous = 0x00;
    int64_t column = 0;
    int64_t line = 1;
};

// Where the reference's check pass puts what it accepts: nowhere (check
// mode), the units themselves (TIS-620), or their UTF-8 forms with the
// foreign characters as they were read (-u).
struct ReferenceOutput {
    FILE* stream = nullptr;
    int utf8 = 0;
    // -u: the characters behind the stand-ins, in order, by ordinal; those
    // that -k removed are `gone` and passed over.
    std::vector<ForeignChar> foreign;
    std::vector<char> gone;
    size_t next = 0;
};

inline void reference_write(ReferenceOutput& out, uint8_t unit, int accepted) {
    if (out.utf8 && is_stand_in(unit)) {
        while (out.gone[out.next]) ++out.next;
        ForeignChar c = out.foreign[out.next++];
        if (accepted && out.stream != nullptr) fwrite(c.bytes, 1, c.length, out.stream);
    } else if (accepted && out.stream != nullptr) {
        uint8_t form[3];
        fwrite(form, 1, out.utf8 ? utf8_of_unit(unit, form) : (form[0] = unit, 1), out.stream);
    }
}

// The check pass one byte at a time: every rejected byte reported, every
// byte handed on as accepted or not; with `write_rejected` (-k) the
// rejected ones are written too.
inline void reference_check_pass(ReferenceCheck& check, ByteRing& ring, Strictness level, ReferenceOutput& out,
                                 FILE* diagnostics, int write_rejected = 0) {
    while (!ring_is_empty(ring)) {
        uint8_t byte = ring_pop(ring);
        int accepted = pair_accepted(check.previous, byte, level);
        if (!accepted) {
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
        reference_write(out, byte, accepted || write_rejected);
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

// The stages one unit at a time, from TIS-620 bytes or, with `utf8`, from
// the characters the per-byte UTF-8 reader yields; an ill-formed part is
// reported just before its unit goes to the stages. `keep` (-k, which
// implies fix mode): the letter-keeping stage in place of the slot stage,
// and the rejected bytes written too.
inline Reference reference_run(const uint8_t* input, size_t size, int fix_mode, Strictness level, int utf8 = 0,
                               int keep = 0) {
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    ReferenceCheck check;
    FixState fix;
    KeepState keep_stage;
    if (utf8) keep_stage.zero_width_unit = zero_width_unit;
    if (keep) fix_mode = 1;
    ReferenceStream out, err;
    Reporter reporter = plain_reporter(err.stream);
    ReferenceOutput accepted;
    accepted.stream = fix_mode ? out.stream : nullptr;
    accepted.utf8 = utf8;
    Utf8Reader reader;
    int64_t column = 0, line = 1;  // of the next character, for the reader's reports
    auto feed = [&](const DecodedChar& c) {
        if (c.ill_formed) fprintf(err.stream, "Error at %" PRId64 ",%" PRId64 ": Invalid UTF-8 sequence\n", column, line);
        advance_position_by(column, line, c.unit);
        if (utf8 && is_stand_in(c.unit)) {
            accepted.foreign.push_back(c.source);
            accepted.gone.push_back(0);
        }
        if (keep) {
            keep_input_unit(keep_stage, c.unit, ring, reporter);
            for (int k = 0; k < keep_stage.removed_count; ++k) accepted.gone[keep_stage.removed[k]] = 1;
        } else if (fix_mode)
            fix_input_byte(fix, c.unit, ring, reporter);
        else
            ring_push(ring, c.unit);
        if (std::abs(ring.write_index - ring.read_index) >= 200)
            reference_check_pass(check, ring, level, accepted, err.stream, keep);
    };
    for (size_t i = 0; i < size; ++i) {
        DecodedChar chars[2] = {{input[i], 0, {{input[i], 0, 0, 0}, 1}}, {}};
        int count = utf8 ? utf8_read_byte(reader, input[i], chars) : 1;
        for (int k = 0; k < count; ++k) feed(chars[k]);
    }
    DecodedChar last[1];
    if (utf8 && utf8_finish(reader, last)) feed(last[0]);
    if (keep) {
        keep_input_unit(keep_stage, end_of_input, ring, reporter);
        for (int k = 0; k < keep_stage.removed_count; ++k) accepted.gone[keep_stage.removed[k]] = 1;
    } else if (fix_mode)
        fix_input_byte(fix, end_of_input, ring, reporter);
    reference_check_pass(check, ring, level, accepted, err.stream, keep);
    return {out.take(), err.take()};
}

inline Reference reference_run(const std::string& input, int fix_mode, Strictness level, int utf8 = 0,
                               int keep = 0) {
    return reference_run(reinterpret_cast<const uint8_t*>(input.data()), input.size(), fix_mode, level, utf8, keep);
}
