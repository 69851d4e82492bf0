#include "check_pass.h"

#include <cstring>

#include "text_position.h"

namespace {

// Called before the writer has taken `byte`.
void report_rejected(CheckState& state, uint8_t previous, uint8_t byte, const UnitWriter& writer,
                     Reporter& reporter) {
    Diagnostic d{};
    d.stage = STAGE_CHECK;
    // Only the column decides the form: it is 0 at the start and after a line feed.
    d.rule = state.check_at.column == 0 ? RULE_LINE_START : RULE_PAIR_ORDER;
    d.column = state.check_at.column;
    d.line = state.check_at.line;
    // With an output the position is in the output, which lacks the bytes
    // rejected before this one on its line (a line feed is never rejected,
    // so the lines are the same).
    d.in_output = writer_has_output(writer);
    const int leaves_out = d.in_output && !writer.write_rejected;  // -k writes rejected bytes too
    int64_t left_out = leaves_out && state.check_left_out_line == state.check_at.line ? state.check_left_out : 0;
    d.file_line = state.check_at.line;
    d.file_column = state.check_at.column - left_out;
    d.file_byte_column = writer_byte_column(writer, d.file_column);
    d.offset = writer.text_at.offset;
    d.chars[0] = DiagnosticChar{byte, writer_code_point(writer, byte, 0)};
    d.chars[1] = DiagnosticChar{previous, writer_code_point(writer, previous, 1)};
    d.char_count = state.check_at.column == 0 ? 1 : 2;
    report(reporter, d);
    if (leaves_out) {
        state.check_left_out = left_out + 1;
        state.check_left_out_line = state.check_at.line;
    }
}

// Index of the first byte in [from, n) that the level rejects after the byte
// before it (`previous` before bytes[from]), or n.
//
// Why this is fast: nearly every pair is accepted, so the pass looks for
// the next rejected one instead of judging byte by byte. The level's
// verdicts are one table of 64 Ki entries read with the two bytes as they
// stand in memory (one unaligned 16-bit load, no class look-up), sixteen
// verdicts are or-ed together with one branch, and each accepted stretch
// goes to the writer and to the position in one call each. The tests and
// fuzz_run hold the pass against reference_check_pass (tests/reference_run.h),
// its plain twin, which pops and judges one byte at a time.
size_t next_rejected(const uint8_t* rejects, uint8_t previous, const uint8_t* bytes, size_t from, size_t n) {
    if (from == n || rejects[previous | (bytes[from] << 8)]) return from;
    size_t i = from + 1;
    // Sixteen pairs at a time, each read from memory as it stands, with one
    // branch, while nothing is rejected.
    for (; i + 16 <= n; i += 16) {
        uint8_t any = 0;
        // Unrolled whole: 33 ms on 64 MiB of Thai text (bench/throughput.sh's,
        // best of nine runs).
#pragma GCC unroll 16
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

// As next_rejected, where the pairs that end in bytes [judged_from,
// judged_to) are known to be accepted: they are not looked at.
size_t next_rejected_around(const uint8_t* rejects, uint8_t previous, const uint8_t* bytes, size_t from, size_t n,
                            size_t judged_from, size_t judged_to) {
    if (from < judged_from) {
        const size_t rejected = next_rejected(rejects, previous, bytes, from, judged_from);
        if (rejected < judged_from) return rejected;
        from = judged_to;
    } else if (from < judged_to) {
        from = judged_to;
    }
    if (from >= n) return n;
    return next_rejected(rejects, bytes[from - 1], bytes, from, n);
}

// check_span, with the pairs that end in bytes [judged_from, judged_to)
// (0 < judged_from <= judged_to <= count) known to be accepted.
void check_span_around(CheckState& state, const uint8_t* bytes, size_t count, size_t judged_from, size_t judged_to,
                       Strictness strictness, UnitWriter& writer, Reporter& reporter) {
    if (count == 0) return;
    const uint8_t* rejects = pair_reject_table(strictness);
    size_t start = 0;  // the first byte not yet written or counted
    for (;;) {
        uint8_t previous = start == 0 ? state.check_prev_byte : bytes[start - 1];
        size_t rejected =
            rejects != nullptr ? next_rejected_around(rejects, previous, bytes, start, count, judged_from, judged_to)
                               : count;
        writer_accept(writer, bytes + start, rejected - start);
        text_position_pass_bytes(state.check_at, bytes + start, rejected - start);
        if (rejected == count) break;

        // Judged against the byte drained before it, accepted or not.
        previous = rejected == 0 ? state.check_prev_byte : bytes[rejected - 1];
        report_rejected(state, previous, bytes[rejected], writer, reporter);
        writer_reject(writer, bytes + rejected, 1);
        text_position_pass(state.check_at, bytes[rejected], 1);
        start = rejected + 1;
        if (start == count) break;
    }
    state.check_prev_byte = bytes[count - 1];
}

// check_span, where the caller has judged the first `placed` bytes (0 <
// placed <= count), each after the byte before it and the first after the
// last byte drained, and moved the position over them: they are written
// with the accepted bytes after them in one piece, as check_span writes.
void check_span_placed(CheckState& state, const uint8_t* bytes, size_t count, size_t placed, Strictness strictness,
                       UnitWriter& writer, Reporter& reporter) {
    const uint8_t* rejects = pair_reject_table(strictness);
    const size_t rejected = rejects != nullptr ? next_rejected(rejects, bytes[placed - 1], bytes, placed, count) : count;
    writer_accept(writer, bytes, rejected);
    text_position_pass_bytes(state.check_at, bytes + placed, rejected - placed);
    state.check_prev_byte = bytes[rejected - 1];
    // From the rejected byte on as check_span goes on after it.
    if (rejected < count) check_span(state, bytes + rejected, count - rejected, strictness, writer, reporter);
}

}  // namespace

void check_span(CheckState& state, const uint8_t* bytes, size_t count, Strictness strictness, UnitWriter& writer,
                Reporter& reporter) {
    check_span_around(state, bytes, count, count, count, strictness, writer, reporter);
}

void check_span_accepted(CheckState& state, const uint8_t* bytes, size_t count, UnitWriter& writer) {
    if (count == 0) return;
    check_span_accepted_counted(state, bytes, count, line_feeds(bytes, count), writer);
}

void check_span_accepted_counted(CheckState& state, const uint8_t* bytes, size_t count, const LineFeeds& feeds,
                                 UnitWriter& writer) {
    if (count == 0) return;
    writer_accept(writer, bytes, count);
    text_position_pass_bytes_counted(state.check_at, count, feeds);
    state.check_prev_byte = bytes[count - 1];
}

void check_span_accepted_unplaced(CheckState& state, const uint8_t* bytes, size_t count, UnitWriter& writer) {
    if (count == 0) return;
    writer_accept(writer, bytes, count);
    state.check_prev_byte = bytes[count - 1];
}

void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, UnitWriter& writer, Reporter& reporter) {
    // The bytes held may run past the last cell and go on from cell 0.
    const uint8_t* stretch;
    while (size_t count = ring_front_stretch(ring, stretch)) {
        check_span(state, stretch, count, strictness, writer, reporter);
        ring_drop_front(ring, count);
    }
}

void check_pass_judged(CheckState& state, ByteRing& ring, int32_t judged_from, int32_t judged_to,
                       Strictness strictness, UnitWriter& writer, Reporter& reporter) {
    const int32_t front_end = ring.write_index >= ring.read_index ? ring.write_index : ring.size;
    if (!(ring.read_index < judged_from && judged_from <= judged_to && judged_to <= front_end)) {
        check_pass(state, ring, strictness, writer, reporter);
        return;
    }
    // The front stretch, with the judged cells in it; then the rest as check_pass takes it.
    const size_t count = static_cast<size_t>(front_end - ring.read_index);
    check_span_around(state, ring.storage + ring.read_index, count, static_cast<size_t>(judged_from - ring.read_index),
                      static_cast<size_t>(judged_to - ring.read_index), strictness, writer, reporter);
    ring_drop_front(ring, count);
    check_pass(state, ring, strictness, writer, reporter);
}

void check_pass_placed(CheckState& state, ByteRing& ring, size_t placed, Strictness strictness, UnitWriter& writer,
                       Reporter& reporter) {
    // Each stretch as check_pass takes it, the placed bytes in it written
    // with what follows them, so that the writer takes the same pieces.
    const uint8_t* stretch;
    while (placed > 0) {
        const size_t count = ring_front_stretch(ring, stretch);
        if (count == 0) break;
        const size_t here = placed < count ? placed : count;
        check_span_placed(state, stretch, count, here, strictness, writer, reporter);
        ring_drop_front(ring, count);
        placed -= here;
    }
    check_pass(state, ring, strictness, writer, reporter);
}
