// The fix-mode input stage: offers every input byte to the run's Cell,
// carries out the composer's verdict on the ring, and reports each glyph it
// had to replace, ignore or discard.
//
// Its position counts the input as read, dropped and held-back bytes
// included; it is not the check pass's position.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "cell.h"
#include "input_bytes.h"
#include "reporter.h"
#include "unit_origins.h"

// Where a unit of the input stands, as the reports that give file
// positions place it.
using FixPlace = UnitPlace;

// The slots of a Cell.
constexpr int cell_slot_count = 6;

struct FixState {
    Cell fix_cell{};                // the cell under composition
    uint8_t fix_prev_byte = 0x00;   // the input byte of the previous call, whatever became of it
    TextPosition fix_at;            // where the current input unit stands
    InputBytes fix_bytes;           // the bytes each unit stood for
    // Where the unit each slot of the cell holds was read, in the order the
    // Cell record lays its slots out: a report about dropped letters points
    // at the first of them.
    FixPlace slot_place[cell_slot_count];
    // Where each unit pushed by the last call was read, for a stage that
    // holds them (null: not noted).
    UnitOrigins* origins = nullptr;
    // A top mark of the cell typed again and so replaced by itself: the
    // copy may have been typed for the next cell (0: none).
    uint8_t spare_unit = 0;
    UnitPlace spare_place;
};


constexpr int32_t end_of_input = -1;

// `value` is an input byte 0..255, or any negative value for the end of
// input, which flushes the last cell. Pushes at most six bytes per call.
void fix_input_byte(FixState& state, int32_t value, ByteRing& ring, Reporter& reporter);

// Whether `byte` begins a new cell (the composer's CELL_NEW): a consonant
// after the cell's consonant or following vowel, a leading vowel after
// anything but a leading vowel. fix_input_byte then does what
// fix_flush_cell does, and takes the byte into the empty cell, which a
// canonical run can take from there.
int fix_byte_begins_cell(const FixState& state, uint8_t byte);

// The first half of fix_input_byte for such a byte: pushes the cell, or
// reports it and discards it when it cannot be emitted.
void fix_flush_cell(FixState& state, ByteRing& ring, Reporter& reporter);
