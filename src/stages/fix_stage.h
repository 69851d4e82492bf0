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
#include "input_bytes.h"
#include "reporter.h"

// Where a unit of the input stands, as the reports that give file
// positions place it.
struct FixPlace {
    int64_t column = 0;
    int64_t line = 0;
    int64_t offset = 0;
    int64_t byte_column = 0;
};

// The slots of a Cell.
constexpr int cell_slot_count = 6;

struct FixState {
    Cell fix_cell{};                // the cell under composition
    uint8_t fix_prev_byte = 0x00;   // the input byte of the previous call, whatever became of it
    int64_t fix_column = 0;         // input bytes since the last line feed, from 0
    int64_t fix_line = 0;           // line feeds read so far: the first line is line 0
    InputBytes fix_bytes;           // the same position in bytes, for reports
    // Where the unit each slot of the cell holds was read, in the order the
    // Cell record lays its slots out: a report about dropped letters points
    // at the first of them.
    FixPlace slot_place[cell_slot_count];
};


constexpr int32_t end_of_input = -1;

// `value` is an input byte 0..255, or any negative value for the end of
// input, which flushes the last cell. Pushes at most six bytes per call.
void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, Reporter& reporter);
