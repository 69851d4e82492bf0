// The letter-keeping fix stage (-k): offers every input unit to the run's
// KeepCell, writes each complete cell into the ring as the composer puts
// it (keep_cell.h), and reports every change and every cell kept as typed.
//
// What it pushes is the input with only the listed changes: nothing else
// is dropped, and no unit leaves the cell it was typed in. On text in
// canonical order it pushes exactly what the slot fix stage pushes, at the
// same input units, and reports nothing, so the canonical-run automaton
// stands in for it as it does for that stage.
//
// Its position counts the input as read, like the slot fix stage's. A cell never holds a line feed, so the report about
// a unit of the cell stands at the cell's first column plus the unit's index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>


#include "byte_count.h"
#include "byte_ring.h"
#include "canonical_run.h"
#include "input_bytes.h"
#include "keep_cell.h"
#include "reporter.h"
#include "tis_unicode.h"
#include "unit_origins.h"

struct KeepState {
    KeepCell keep_cell{};           // the cell under composition
    TextPosition cell_at;           // where the cell's first unit stands
    uint8_t keep_prev_unit = 0x00;  // the input unit of the previous call
    TextPosition keep_at;           // where the current input unit stands
    // After a cell too long to keep: its further marks and following vowel
    // are written as typed, until a unit that begins a cell or passes.
    int overflowing = 0;
    // UTF-8 runs: zero_width_unit is the stand-in for zero-width
    // characters (0 for none). Every stand-in given to the stage counts, so
    // that the stage can name the ones it removes by their ordinal from the
    // start of the run, for the writer (writer_forget_stand_in).
    uint8_t zero_width_unit = 0;
    int64_t stand_ins = 0;              // stand-ins taken so far
    int zero_width_on_trial = 0;        // the cell's last unit is a zero-width character on trial
    int64_t cell_first_zero_width = 0;  // the ordinal of the first one in the cell
    // The stand-ins removed by the last call, for the caller to hand to the
    // writer before anything is drained.
    int64_t removed[keep_cell_capacity];
    int removed_count = 0;
    InputBytes keep_bytes;  // the bytes each unit stood for
    // Where each unit pushed by the last call was typed, for a stage that
    // holds them (null: not noted).
    UnitOrigins* origins = nullptr;
    // The composer's answer for the cell being flushed, kept here rather
    // than on the stack of every flush (a record of 170 bytes that
    // AddressSanitizer would poison and clear on each).
    KeepComposed composed;
};

// `value` is an input unit 0..255, or any negative value for the end of
// input, which flushes the last cell. Pushes at most keep_cell_capacity + 2
// units per call. Sets removed and removed_count afresh.
void keep_input_unit(KeepState& state, int32_t value, ByteRing& ring, Reporter& reporter);

// keep_input_unit for a unit that only joins the cell, which is most of
// what the stage is given after a mistake: yields 1 when it did all that
// keep_input_unit does with the unit, 0 (changing nothing) when the unit
// needs keep_input_unit itself (its plain twin): no cell too long to keep
// goes on, no zero-width character is on trial, the unit is no stand-in.
int keep_join_unit(KeepState& state, uint8_t unit);

// Whether `unit` begins a new cell (KEEP_NEW) and the stage does nothing
// else before it: no cell too long to keep goes on, no zero-width
// character is on trial. keep_input_unit then does what keep_flush_cell
// does, and takes the unit into the empty cell, which a canonical run can
// take from there.
int keep_unit_begins_cell(const KeepState& state, uint8_t unit);

// The first half of keep_input_unit for such a unit: writes the cell and
// reports what that changed (removed and removed_count set afresh).
void keep_flush_cell(KeepState& state, ByteRing& ring, Reporter& reporter);

// The stand-ins among `count` units: in a -u run the stage counts every
// stand-in, those in the canonical runs it adopts too, so as to name the
// ones it removes by ordinal, by the kernel that counts line feeds.
inline int64_t keep_count_stand_ins(const uint8_t* units, size_t count) {
    return count_either(units, count, foreign_char_unit, zero_width_unit);
}

// As canonical_scan_begin, from where the stage stands.
int keep_canonical_scan_begin(CanonicalScan& scan, const KeepState& state, int first_taken);

// How many units the cell holds, as keep_canonical_scan_begin counts them,
// or -1 when no scan can begin from the stage whatever the units.
int keep_canonical_cell_held(const KeepState& state);

// Brings the stage to where keep_input_unit would have left it after units
// [scan.first, scan.settled_end), which the scan took.
void keep_adopt_canonical_run(KeepState& state, const CanonicalScan& scan);

// Then on over units [scan.settled_end, scan.position), the cell under way
// where the scan stopped: each joins the cell, as keep_input_unit would
// add it, reporting nothing. Feeding them to keep_input_unit is its plain
// twin.
void keep_adopt_cell_under_way(KeepState& state, const CanonicalScan& scan);
