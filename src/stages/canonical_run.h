// Runs of input that the fix stage passes through unchanged.
//
// Most text is typed in canonical order: each cell is [leading vowel]
// consonant [above vowel [top mark] | below mark [top mark it carries] |
// top mark] [following vowel, unless an above vowel or diacritic stands
// over the consonant], and between cells stand bytes that no cell takes.
// For such text the composer places every byte, reports nothing, and each
// flush emits the cell's bytes in the order they were typed. The scan below
// recognises these runs with a small automaton, so the driver can push the
// input itself into the ring, with exactly the pushes and at exactly the
// input bytes where the fix stage would make them, and hand anything else to
// fix_input_byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fix_stage.h"
#include "pair_rules.h"
#include "text_position.h"

struct CanonicalScan {
    const uint8_t* bytes;
    size_t length;
    size_t first = 0;        // bytes before this the fix stage has already taken
    size_t position = 0;     // the next byte to look at
    size_t pushed_end = 0;   // bytes before this have been pushed into the ring
    size_t settled_end = 0;  // just after the last START or PASS byte
    uint8_t state = 0;       // the automaton's state; 0 is the empty cell
    // The check pass's level, looked at on the way: `rejected_seen` is set
    // when a byte the scan passed (the first one aside) would be rejected
    // after the byte before it. Level 0 rejects nothing. Set both with
    // canonical_scan_set_level: the level names the tables made for it,
    // `rejects` is its table, looked up once.
    Strictness level = STRICTNESS_PASSTHROUGH;
    const uint8_t* rejects = nullptr;
    uint8_t rejected_seen = 0;
    // How far the automaton alone has gone from `ahead_from` (SIZE_MAX: not
    // yet): to `ahead_end`, in `ahead_state` there, the first byte rejected
    // after the one before it on the way at `ahead_rejected` (SIZE_MAX: none).
    size_t ahead_from = SIZE_MAX;
    size_t ahead_end = 0;
    size_t ahead_rejected = SIZE_MAX;
    uint8_t ahead_state = 0;
    // The level's tables for the automaton alone, looked up at the first call.
    const uint8_t* pair_codes = nullptr;
    const uint8_t* verdicts = nullptr;
    const uint8_t* states_after = nullptr;
    // The line feeds of bytes [0, counted_end), when the caller counted
    // them on the way (the check pass over the pieces drained while the
    // scan went on), so that the stage's position need not count them again.
    size_t counted_end = 0;
    LineFeeds counted = {0, 0};
};

inline void canonical_scan_set_level(CanonicalScan& scan, Strictness level) {
    scan.level = level;
    scan.rejects = pair_reject_table(level);
    scan.verdicts = nullptr;  // the first call looks up this level's tables
}

// Sets the scan to begin where the fix stage stands: with an empty cell
// before bytes[0] (`first_taken` 0), or, when the stage has just taken
// bytes[0] (`first_taken` 1), with a cell that holds only that leading
// vowel or consonant. Yields 0 when the scan cannot begin there.
int canonical_scan_begin(CanonicalScan& scan, const Cell& cell, int first_taken);

// How many bytes the cell holds, as canonical_scan_begin counts them, or
// -1 when no scan can begin from it whatever the bytes: the one look a
// caller needs to know which begin to try, if any.
int canonical_cell_held(const Cell& cell);

// Goes on from scan.position, as canonical_scan_begin set it,
// until pushed_end reaches `push_limit` (a drain falls after that byte), the
// bytes end, or a byte needs the full composer. The fix stage's result for
// bytes [0, settled_end) is known exactly; the rest it must see itself.
void canonical_scan(CanonicalScan& scan, size_t push_limit);

// The same a byte at a time with the automaton's own table, noting each
// boundary on the way: canonical_scan's plain twin, for the tests.
void canonical_scan_plain(CanonicalScan& scan, size_t push_limit);

// After a drain of bytes before scan.pushed_end: looks again only at the
// pairs that end in bytes the scan passed beyond it.
void canonical_scan_restart_rejects(CanonicalScan& scan);

// Whether `count` bytes, from an empty cell, make exactly one cell that
// the automaton takes: the first byte begins it, every other joins it, and
// it ends with its consonant. Otherwise `stop` is the index of the first
// byte that does not join, or `count` when the cell lacks its consonant.
// This is the test for a cell in canonical order that needs no change.
int canonical_cell_complete(const uint8_t* bytes, size_t count, size_t& stop);

// The line feeds of bytes [scan.first, scan.settled_end), which the scan
// took: from what the caller counted, and the rest counted here.
LineFeeds canonical_run_line_feeds(const CanonicalScan& scan);

// The same by counting them all: the plain twin, for the tests.
LineFeeds canonical_run_line_feeds_plain(const CanonicalScan& scan);

// Brings the stage to where fix_input_byte would have left it after bytes
// [scan.first, scan.settled_end), which the scan took.
void fix_adopt_canonical_run(FixState& state, const CanonicalScan& scan);

// Brings the stage on over bytes [scan.settled_end, scan.position): the
// cell under way where the scan stopped, which fix_input_byte would place
// byte by byte, each in its slot, reporting nothing. After
// fix_adopt_canonical_run; the driver then goes on from scan.position.
// On bench/throughput.sh's mistyped text, 8 MiB: 14,600 bytes a run stops
// in the middle of, each a call of the composer before (about 140
// instructions) and now a slot and a place stored. Feeding those bytes
// to fix_input_byte is its plain twin.
void fix_adopt_cell_under_way(FixState& state, const CanonicalScan& scan);

// Moves a stage's position `at` over those bytes, units of the input
// `input`.
void pass_canonical_run(TextPosition& at, InputBytes& input, const CanonicalScan& scan);
