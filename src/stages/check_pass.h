// The check pass: drains the ring, judges each byte against the one drained
// before it, reports rejected pairs and hands the accepted bytes to the
// writer, which in fix mode writes them (in check mode it writes nothing).
//
// Its previous byte and position live in CheckState for the whole run, so
// the batches are judged as one stream: where the drains fall never changes
// what is reported or written, only when.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "pair_rules.h"
#include "reporter.h"
#include "text_position.h"
#include "unit_writer.h"

struct CheckState {
    uint8_t check_prev_byte = 0x00;  // the last byte drained, accepted or not; 0x00 is a control code
    TextPosition check_at;           // where the next byte drained stands in the input
    // Rejected bytes are not written: how many on line check_left_out_line
    // the output lacks, for positions in the output.
    int64_t check_left_out = 0;
    int64_t check_left_out_line = 0;
};

// Empties `ring`. Each rejected byte is reported to `reporter`; every
// byte goes to `writer`, as accepted or as rejected, in the order drained.
void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, UnitWriter& writer, Reporter& reporter);

// The same over `count` bytes that follow the last byte drained: the pass
// judges them as one stream with everything drained before.
void check_span(CheckState& state, const uint8_t* bytes, size_t count, Strictness strictness, UnitWriter& writer,
                Reporter& reporter);

// The same as check_pass for a ring whose cells [judged_from, judged_to)
// (raw indices, judged_from below judged_to, all among the bytes held in
// one stretch from the front, judged_from past the front) hold bytes that
// the caller has judged, each after the byte in the cell before it: none
// of them is rejected, and they are only written and counted.
void check_pass_judged(CheckState& state, ByteRing& ring, int32_t judged_from, int32_t judged_to,
                       Strictness strictness, UnitWriter& writer, Reporter& reporter);

// The same as check_pass for a ring whose first `placed` bytes, all in one
// stretch, the caller has judged, each after the byte before it and the
// first after the last byte drained, and moved the position over: they are
// only written, with the bytes after them as check_pass would write them.
void check_pass_placed(CheckState& state, ByteRing& ring, size_t placed, Strictness strictness, UnitWriter& writer,
                       Reporter& reporter);

// The same for bytes that the caller has already judged, each after the one
// before it and the first after the last byte drained: none is rejected.
void check_span_accepted(CheckState& state, const uint8_t* bytes, size_t count, UnitWriter& writer);

// The same, their line feeds counted already (`feeds`).
void check_span_accepted_counted(CheckState& state, const uint8_t* bytes, size_t count, const LineFeeds& feeds,
                                 UnitWriter& writer);

// The same without moving the pass's position, which the caller moves over
// these bytes itself before the pass looks at it again.
void check_span_accepted_unplaced(CheckState& state, const uint8_t* bytes, size_t count, UnitWriter& writer);
