// The check pass: drains the ring, judges each byte against the one drained
// before it, reports rejected pairs and, in fix mode, writes accepted bytes.
//
// Its previous byte and position live in CheckState for the whole run, so
// the batches are judged as one stream: where the drains fall never changes
// what is reported or written, only when.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "foreign_queue.h"
#include "pair_rules.h"

struct CheckState {
    uint8_t check_prev_byte = 0x00;  // the last byte drained, accepted or not; 0x00 is a control code
    int64_t check_column = 0;        // bytes drained since the last line feed, from 0
    int64_t check_line = 1;          // 1 plus the line feeds drained so far
    int64_t check_reports = 0;       // rejected pairs reported so far
    // UTF-8 runs: the characters behind the foreign_char_unit stand-ins, and
    // the output is written as UTF-8. Null for TIS-620.
    ForeignQueue* utf8_foreign = nullptr;
};

// Empties `ring`. Each rejected byte gets one line on `diagnostics`; when
// `fix_mode` is non-zero each accepted byte is written to `output`, and in
// check mode nothing is written to `output` at all.
void check_pass(CheckState& state, ByteRing& ring, Strictness strictness, int fix_mode, FILE* output,
                FILE* diagnostics);

// The same over `count` bytes that follow the last byte drained: the pass
// judges them as one stream with everything drained before.
void check_span(CheckState& state, const uint8_t* bytes, size_t count, Strictness strictness, int fix_mode,
                FILE* output, FILE* diagnostics);

// The same for bytes that the caller has already judged, each after the one
// before it and the first after the last byte drained: none is rejected.
void check_span_accepted(CheckState& state, const uint8_t* bytes, size_t count, int fix_mode, FILE* output);
