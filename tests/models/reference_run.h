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
//
// Only the check pass depends on the strictness: one drive of the stages
// can feed the check passes of several levels, each with its own position,
// previous byte and output, which is what fuzz_run does for every input.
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

// What one run wrote: the output and the diagnostics.
struct Reference {
    std::string out;
    std::string err;
};

// Where the reference's check pass puts what it accepts: nowhere (check
// mode), the units themselves (TIS-620), or their UTF-8 forms with the
// foreign characters as they were read (-u).
struct ReferenceOutput {
    std::string* text = nullptr;
    int utf8 = 0;
    // -u: the characters behind the stand-ins, in order, by ordinal; those
    // that -k removed are `gone` and passed over. Shared by the levels.
    const std::vector<ForeignChar>* foreign = nullptr;
    const std::vector<char>* gone = nullptr;
    size_t next = 0;
    // The last character written, when it was a stand-in's: what it was
    // written as.
    ForeignChar last_foreign{};
    int ends_with_stand_in = 0;
    // What was written and is not yet in `text`: one append a drain, not
    // one a character (reference_flush).
    uint8_t gathered[4096];
    size_t gathered_length = 0;
};

inline void reference_flush(ReferenceOutput& out) {
    if (out.text != nullptr) out.text->append(reinterpret_cast<const char*>(out.gathered), out.gathered_length);
    out.gathered_length = 0;
}

inline void reference_gather(ReferenceOutput& out, const uint8_t* bytes, size_t length) {
    if (out.gathered_length + length > sizeof out.gathered) reference_flush(out);
    for (size_t i = 0; i < length; ++i) out.gathered[out.gathered_length + i] = bytes[i];
    out.gathered_length += length;
}

// Unicode's table of well-formed UTF-8 byte sequences, one row per range of
// code points: the length, then the bytes' ranges in order.
struct ReferenceUtf8Row {
    size_t length;
    uint8_t low[4];
    uint8_t high[4];
};

constexpr ReferenceUtf8Row reference_utf8_rows[] = {
    {1, {0x00, 0, 0, 0}, {0x7F, 0, 0, 0}},
    {2, {0xC2, 0x80, 0, 0}, {0xDF, 0xBF, 0, 0}},
    {3, {0xE0, 0xA0, 0x80, 0}, {0xE0, 0xBF, 0xBF, 0}},
    {3, {0xE1, 0x80, 0x80, 0}, {0xEC, 0xBF, 0xBF, 0}},
    {3, {0xED, 0x80, 0x80, 0}, {0xED, 0x9F, 0xBF, 0}},
    {3, {0xEE, 0x80, 0x80, 0}, {0xEF, 0xBF, 0xBF, 0}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// Whether `bytes` [0, n) begin some well-formed sequence (`whole`: or are
// all of it).
// The rows' first bytes do not overlap: the row a first byte lies in, by
// the byte (-1 for none), so that a stand-in asks one row, not nine.
struct ReferenceUtf8RowOf {
    int8_t row[256];
};

constexpr ReferenceUtf8RowOf make_reference_utf8_row_of() {
    ReferenceUtf8RowOf of{};
    for (int b = 0; b < 256; ++b) of.row[b] = -1;
    for (size_t r = 0; r < sizeof reference_utf8_rows / sizeof reference_utf8_rows[0]; ++r)
        for (int b = reference_utf8_rows[r].low[0]; b <= reference_utf8_rows[r].high[0]; ++b)
            of.row[b] = static_cast<int8_t>(r);
    return of;
}

constexpr ReferenceUtf8RowOf reference_utf8_row_of = make_reference_utf8_row_of();

inline bool reference_utf8_begins(const uint8_t* bytes, size_t n, bool whole) {
    if (n == 0) return true;
    if (reference_utf8_row_of.row[bytes[0]] < 0) return false;
    const ReferenceUtf8Row& row = reference_utf8_rows[reference_utf8_row_of.row[bytes[0]]];
    const size_t length = row.length;
    if (n > length || (n == length && !whole)) return false;
    size_t i = 0;
    while (i < n && bytes[i] >= row.low[i] && bytes[i] <= row.high[i]) ++i;
    return i == n;
}

// A stand-in's character as written after `out`'s last one: an ill-formed
// part that the part written just before would go on with (a character
// removed between them) is written as U+FFFD, so that the two never read
// as one character that was not typed.
inline ForeignChar reference_written_foreign(const ReferenceOutput& out, const ForeignChar& c) {
    const ForeignChar& before = out.last_foreign;
    if (!out.ends_with_stand_in || before.length == 0 || !reference_utf8_begins(before.bytes, before.length, false))
        return c;
    uint8_t joined[4];
    for (size_t i = 0; i < before.length; ++i) joined[i] = before.bytes[i];
    joined[before.length] = c.bytes[0];
    return reference_utf8_begins(joined, before.length + 1u, true) ? ForeignChar{{0xEF, 0xBF, 0xBD, 0}, 3} : c;
}

inline void reference_write(ReferenceOutput& out, uint8_t unit, int accepted) {
    if (out.utf8 && is_stand_in(unit)) {
        while ((*out.gone)[out.next]) ++out.next;
        const ForeignChar& c = (*out.foreign)[out.next++];
        if (accepted && out.text != nullptr) {
            const ForeignChar written = reference_written_foreign(out, c);
            reference_gather(out, written.bytes, written.length);
            out.last_foreign = written;
            out.ends_with_stand_in = 1;
        }
    } else if (accepted && out.text != nullptr) {
        out.ends_with_stand_in = 0;
        uint8_t form[3];
        const int length = out.utf8 ? utf8_of_unit(unit, form) : (form[0] = unit, 1);
        reference_gather(out, form, static_cast<size_t>(length));
    }
}

// pair_accepted's answers for every pair at levels 1 and 2, asked once:
// the pass asks them for every byte at every level.
struct ReferencePairs {
    uint8_t accepted[2][256][256];
};

inline const ReferencePairs& reference_pairs() {
    static const ReferencePairs* const pairs = [] {
        ReferencePairs* made = new ReferencePairs;
        for (int level = 1; level <= 2; ++level)
            for (int previous = 0; previous < 256; ++previous)
                for (int next = 0; next < 256; ++next)
                    made->accepted[level - 1][previous][next] = static_cast<uint8_t>(
                        pair_accepted(static_cast<uint8_t>(previous), static_cast<uint8_t>(next), static_cast<Strictness>(level)));
        return made;
    }();
    return *pairs;
}


// The check pass one byte at a time over the bytes a drain popped: every
// rejected byte reported, every byte handed on as accepted or not; with
// `write_rejected` (-k) the rejected ones are written too.
inline void reference_check_pass(ReferenceCheck& check, const uint8_t* popped, size_t count, int32_t level,
                                 ReferenceOutput& out, std::string& diagnostics, int write_rejected = 0) {
    const uint8_t(*const asked)[256] = level == 1 || level == 2 ? reference_pairs().accepted[level - 1] : nullptr;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = popped[i];
        const int accepted = asked != nullptr ? asked[check.previous][byte] : pair_accepted(check.previous, byte, static_cast<Strictness>(level));
        if (!accepted) {
            char line[160];
            int length = snprintf(line, sizeof line, "Error at %" PRId64 ",%" PRId64 ": ", check.column, check.line);
            diagnostics.append(line, static_cast<size_t>(length));
            if (check.column == 0) {
                diagnostics += "Line cannot start with ";
            } else {
                diagnostics += class_display_name(char_class(check.previous));
                diagnostics += " cannot be followed by ";
            }
            diagnostics += class_display_name(char_class(byte));
            diagnostics += '\n';
        }
        const int written = accepted || write_rejected;
        if (out.utf8 && is_stand_in(byte)) {
            reference_write(out, byte, written);
        } else if (written && out.text != nullptr) {
            // reference_write's other half, here for the many bytes that take it
            out.ends_with_stand_in = 0;
            if (out.gathered_length + 3 > sizeof out.gathered) reference_flush(out);
            if (out.utf8)
                out.gathered_length += static_cast<size_t>(utf8_of_unit(byte, out.gathered + out.gathered_length));
            else
                out.gathered[out.gathered_length++] = byte;
        }
        advance_position_by(check.column, check.line, byte);
        check.previous = byte;
    }
    reference_flush(out);
}

// A stream whose bytes end up in a string.
struct ReferenceStream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    ~ReferenceStream() {
        if (stream != nullptr) fclose(stream);
        free(buffer);
    }
};

// "Error at COLUMN,LINE: Invalid UTF-8 sequence", put together by hand:
// a text with an ill-formed part every few bytes has tens of thousands.
inline void reference_report_ill_formed(FILE* stream, int64_t column, int64_t line) {
    char text[80] = "Error at ";
    size_t length = 9;
    auto put_number = [&](int64_t value) {
        char digits[24];
        size_t count = 0;
        uint64_t rest = static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (count > 0) text[length++] = digits[--count];
    };
    put_number(column);
    text[length++] = ',';
    put_number(line);
    const char message[] = ": Invalid UTF-8 sequence\n";
    for (size_t i = 0; i + 1 < sizeof message; ++i) text[length++] = message[i];
    fwrite(text, 1, length, stream);
}

// The characters the stages take: TIS-620 bytes one by one or, with
// `utf8`, what the per-byte UTF-8 reader yields, the cut-short sequence at
// the end included. One decoding serves every run over the same input.
inline void reference_chars_into(std::vector<DecodedChar>& chars, const uint8_t* input, size_t size, int utf8) {
    chars.clear();
    chars.reserve(size + 1);
    Utf8Reader reader;
    for (size_t i = 0; i < size; ++i) {
        DecodedChar read[2] = {{input[i], 0, {{input[i], 0, 0, 0}, 1}}, {}};
        const int count = utf8 ? utf8_read_byte(reader, input[i], read) : 1;
        for (int k = 0; k < count; ++k) chars.push_back(read[k]);
    }
    DecodedChar last[1];
    if (utf8 && utf8_finish(reader, last)) chars.push_back(last[0]);
}

inline std::vector<DecodedChar> reference_chars(const uint8_t* input, size_t size, int utf8) {
    std::vector<DecodedChar> chars;
    reference_chars_into(chars, input, size, utf8);
    return chars;
}

// What reference_run_levels takes afresh for a run, kept by a caller that
// runs it input after input (fuzz_run): its report stream, rewound rather
// than reopened, and the stand-ins' lists, emptied with their room kept.
// Taken afresh, the report stream grew by copying onto new pages in every
// run: 7% of a 70 KB input's time in fuzz_run (265 ms against 246 ms for
// large_thai_tis, one core).
struct ReferenceScratch {
    ReferenceStream reported;
    std::vector<ForeignChar> foreign;
    std::vector<char> gone;
};

// The stages one unit at a time over `chars`, for each of `level_count`
// levels at once (results[k] for levels[k]); an ill-formed part is reported
// just before its unit goes to the stages. `keep` (-k, which implies fix
// mode): the letter-keeping stage in place of the slot stage, and the
// rejected bytes written too. What the stages and the decoder report goes
// to every level's diagnostics in the order reported; at each drain each
// level's check pass then judges the bytes popped.
inline void reference_run_levels(const std::vector<DecodedChar>& chars, int fix_mode, const int32_t* levels,
                                 int level_count, Reference* results, int utf8 = 0, int keep = 0,
                                 ReferenceScratch* kept = nullptr) {
    ReferenceScratch own;
    ReferenceScratch& scratch = kept != nullptr ? *kept : own;
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    FixState fix;
    KeepState keep_stage;
    if (utf8) keep_stage.zero_width_unit = zero_width_unit;
    if (keep) fix_mode = 1;
    // The reports of the stages and of the decoder, rendered once for every level.
    ReferenceStream& reported = scratch.reported;
    fflush(reported.stream);
    fseek(reported.stream, 0, SEEK_SET);  // what an earlier run left is written over
    size_t handed_on = 0;
    Reporter reporter = plain_reporter(reported.stream);
    std::vector<ForeignChar>& foreign = scratch.foreign;
    std::vector<char>& gone = scratch.gone;
    foreign.clear();
    gone.clear();
    foreign.reserve(chars.size());
    gone.reserve(chars.size());
    std::vector<ReferenceCheck> checks(static_cast<size_t>(level_count));
    std::vector<ReferenceOutput> outputs(static_cast<size_t>(level_count));
    for (int k = 0; k < level_count; ++k) {
        results[k].out.clear();  // their room is kept for a caller that runs again
        results[k].err.clear();
        outputs[k].text = fix_mode ? &results[k].out : nullptr;
        outputs[k].utf8 = utf8;
        outputs[k].foreign = &foreign;
        outputs[k].gone = &gone;
    }
    uint8_t popped[1024];  // the ring's whole storage
    auto drain = [&]() {
        fflush(reported.stream);
        size_t popped_count = 0;
        while (!ring_is_empty(ring)) popped[popped_count++] = ring_pop(ring);
        for (int k = 0; k < level_count; ++k) {
            results[k].err.append(reported.buffer + handed_on, reported.length - handed_on);
            reference_check_pass(checks[k], popped, popped_count, levels[k], outputs[k], results[k].err, keep);
        }
        handed_on = reported.length;
    };
    int64_t column = 0, line = 1;  // of the next character, for the reader's reports
    auto feed = [&](const DecodedChar& c) {
        if (c.ill_formed) reference_report_ill_formed(reported.stream, column, line);
        advance_position_by(column, line, c.unit);
        if (utf8 && is_stand_in(c.unit)) {
            foreign.push_back(c.source);
            gone.push_back(0);
        }
        if (keep) {
            keep_input_unit(keep_stage, c.unit, ring, reporter);
            for (int k = 0; k < keep_stage.removed_count; ++k) gone[keep_stage.removed[k]] = 1;
        } else if (fix_mode)
            fix_input_byte(fix, c.unit, ring, reporter);
        else
            ring_push(ring, c.unit);
        if (std::abs(ring.write_index - ring.read_index) >= 200) drain();
    };
    for (const DecodedChar& c : chars) feed(c);
    if (keep) {
        keep_input_unit(keep_stage, end_of_input, ring, reporter);
        for (int k = 0; k < keep_stage.removed_count; ++k) gone[keep_stage.removed[k]] = 1;
    } else if (fix_mode)
        fix_input_byte(fix, end_of_input, ring, reporter);
    drain();
}

// One level, from the input's bytes.
inline Reference reference_run(const uint8_t* input, size_t size, int fix_mode, int32_t level, int utf8 = 0,
                               int keep = 0) {
    Reference result;
    reference_run_levels(reference_chars(input, size, utf8), fix_mode, &level, 1, &result, utf8, keep);
    return result;
}

inline Reference reference_run(const std::string& input, int fix_mode, int32_t level, int utf8 = 0,
                               int keep = 0) {
    return reference_run(reinterpret_cast<const uint8_t*>(input.data()), input.size(), fix_mode, level, utf8, keep);
}
