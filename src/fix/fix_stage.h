// The fix-mode input stage: offers every input byte to the run's Cell,
// carries out the composer's verdict on the ring, and reports each glyph it
// had to replace, ignore or discard.
//
// Its position counts the input as read (column from 0, line from 0),
// dropped and held-back bytes included; it is not the check pass's position.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "cell.h"
#include "foreign_queue.h"
#include "reporter.h"

struct FixState {
    Cell fix_cell{};                // the cell under composition
    uint8_t fix_prev_byte = 0x00;   // the input byte of the previous call, whatever became of it
    int64_t fix_column = 0;         // input bytes since the last line feed, from 0
    int64_t fix_line = 0;           // line feeds read so far: the first line is line 0
    int64_t fix_reports = 0;        // reports written so far
    // The same position in bytes of the input, for reports: the bytes
    // before the current unit and since the last line feed.
    int64_t fix_offset = 0;
    int64_t fix_byte_column = 0;
    // How many bytes each unit took in the input, as the input side tells:
    // null for one byte each (TIS-620); else the length of each unit, 0 for
    // a stand-in, whose length is that of its character, the
    // fix_stand_ins-th (from 0) queued in `fix_foreign`.
    const uint8_t* fix_unit_lengths = nullptr;
    const ForeignQueue* fix_foreign = nullptr;
    int64_t fix_stand_ins = 0;
};

// The number of input bytes of `unit`, the next unit the stage takes.
inline int64_t fix_unit_bytes(FixState& state, uint8_t unit) {
    if (state.fix_unit_lengths == nullptr) return 1;
    int64_t length = state.fix_unit_lengths[unit];
    if (length != 0) return length;
    const ForeignQueue& queue = *state.fix_foreign;
    return queue.entries[state.fix_stand_ins++ % queue.size].length;
}

constexpr int32_t end_of_input = -1;

// `value` is an input byte 0..255, or any negative value for the end of
// input, which flushes the last cell. Pushes at most six bytes per call.
void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, Reporter& reporter);
