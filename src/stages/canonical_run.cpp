#include "canonical_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char_class.h"
#include "pair_rules.h"
#include "text_position.h"

namespace {

// What a byte does to the ring, by the transition that takes it.
enum RunBoundary : uint8_t {
    RUN_INSIDE = 0,  // the byte joins the cell under way; nothing is pushed
    RUN_START = 1,   // the byte begins a new cell: the cell before it is pushed
    RUN_PASS = 2,    // the byte passes cells by: the cell before it, then the byte, are pushed
};

// What a byte is to the automaton.
enum RunKind : uint8_t {
    K_PASS,  // control codes, non-Thai bytes, RU and LU
    K_LV,
    K_CONS,
    K_AV,
    K_BV1,
    K_BV2,
    K_BD,
    K_TONE,
    K_AD1,
    K_AD23,  // MAITAIKHU, YAMAKKAN
    K_FV,    // following vowels and SARA AM
    run_kind_count
};

// One row per class, in the order of CharClass.
constexpr RunKind kind_of_class[char_class_count] = {
    K_PASS,  // CTRL
    K_PASS,  // NON
    K_CONS,  // CONS
    K_LV,    // LV
    K_FV,    // FV1
    K_FV,    // FV2
    K_PASS,  // FV3
    K_FV,    // AM
    K_BV1,   // BV1
    K_BV2,   // BV2
    K_BD,    // BD
    K_TONE,  // TONE
    K_AD1,   // AD1
    K_AD23,  // AD2
    K_AD23,  // AD3
    K_AV,    // AV1
    K_AV,    // AV2
    K_AV,    // AV3
};

// States: what the cell under way holds.
enum RunState : uint8_t {
    S_EMPTY,
    S_LV,         // a leading vowel alone
    S_CONS,       // [leading vowel] consonant
    S_AV,         // ... above vowel
    S_AV_TOP,     // ... above vowel, top mark
    S_BV1,        // ... SARA U
    S_BV1_TONE,   // ... SARA U, tone mark
    S_BV1_AD1,    // ... SARA U, THANTHAKHAT or NIKHAHIT
    S_BV2,        // ... SARA UU
    S_BV2_TONE,   // ... SARA UU, tone mark
    S_BD,         // ... PHINTHU
    S_TONE,       // ... tone mark
    S_AD,         // ... above diacritic
    S_FV,         // ... following vowel: the cell is complete
    run_state_count
};

// A transition: the next state in the low nibble, the RunBoundary above it;
// STOP where the full composer must decide.
constexpr uint8_t STOP = 0xFF;
constexpr uint8_t go(RunState next, RunBoundary boundary = RUN_INSIDE) {
    return static_cast<uint8_t>(next | (boundary << 4));
}
constexpr uint8_t PASS = go(S_EMPTY, RUN_PASS);
constexpr uint8_t NEW_LV = go(S_LV, RUN_START);
constexpr uint8_t NEW_CONS = go(S_CONS, RUN_START);

// clang-format off
constexpr uint8_t transitions[run_state_count][run_kind_count] = {
    //              PASS  LV      CONS            AV          BV1          BV2          BD          TONE               AD1               AD23        FV
    /* EMPTY    */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       STOP},
    /* LV       */ {STOP, STOP,   go(S_CONS),     STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       STOP},
    /* CONS     */ {PASS, NEW_LV, NEW_CONS,       go(S_AV),   go(S_BV1),   go(S_BV2),   go(S_BD),   go(S_TONE),        go(S_AD),         go(S_AD),   go(S_FV)},
    /* AV       */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       go(S_AV_TOP),      go(S_AV_TOP),     go(S_AV_TOP), STOP},
    /* AV_TOP   */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       STOP},
    /* BV1      */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       go(S_BV1_TONE),    go(S_BV1_AD1),    STOP,       go(S_FV)},
    /* BV1_TONE */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       go(S_FV)},
    /* BV1_AD1  */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       STOP},
    /* BV2      */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       go(S_BV2_TONE),    STOP,             STOP,       go(S_FV)},
    /* BV2_TONE */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       go(S_FV)},
    /* BD       */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       go(S_FV)},
    /* TONE     */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       go(S_FV)},
    /* AD       */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       STOP},
    /* FV       */ {PASS, NEW_LV, NEW_CONS,       STOP,       STOP,        STOP,        STOP,       STOP,              STOP,             STOP,       PASS},
};
// clang-format on

// The transitions by byte rather than by kind, so that each step of the
// scan is a single lookup.
struct ByteTransitions {
    uint8_t step[run_state_count][256];
};

ByteTransitions make_byte_transitions() {
    ByteTransitions table{};
    for (int state = 0; state < run_state_count; ++state)
        for (int byte = 0; byte < 256; ++byte)
            table.step[state][byte] = transitions[state][kind_of_class[char_class(static_cast<uint8_t>(byte))]];
    return table;
}

}  // namespace

namespace {

// For the automaton alone: the row of the next state (state * 256) by
// byte, and a last row that a stop leads to and never leaves, so that the
// loop needs no test.
constexpr uint32_t stopped_row = run_state_count * 256;

struct RowTransitions {
    uint16_t next_row[(run_state_count + 1) * 256];
};

RowTransitions make_row_transitions() {
    const ByteTransitions table = make_byte_transitions();
    RowTransitions rows{};
    for (int state = 0; state <= run_state_count; ++state)
        for (int byte = 0; byte < 256; ++byte) {
            uint8_t step = state < run_state_count ? table.step[state][byte] : STOP;
            rows.next_row[state * 256 + byte] = static_cast<uint16_t>(step == STOP ? stopped_row : (step & 0x0F) * 256);
        }
    return rows;
}

// Two bytes a step, by their kinds: row (state * 256) + kind of the first
// * 16 + kind of the second gives the row after both, the stop row too.
struct PairTransitions {
    uint16_t next_row[(run_state_count + 1) * 256];
    uint8_t kind[256];
};

PairTransitions make_pair_transitions() {
    PairTransitions pairs{};
    for (int byte = 0; byte < 256; ++byte) pairs.kind[byte] = kind_of_class[char_class(static_cast<uint8_t>(byte))];
    for (int state = 0; state <= run_state_count; ++state)
        for (int first = 0; first < 16; ++first)
            for (int second = 0; second < 16; ++second) {
                uint32_t row = stopped_row;
                if (state < run_state_count && first < run_kind_count && second < run_kind_count) {
                    uint8_t step = transitions[state][first];
                    if (step != STOP) step = transitions[step & 0x0F][second];
                    if (step != STOP) row = (step & 0x0F) * 256u;
                }
                pairs.next_row[state * 256 + first * 16 + second] = static_cast<uint16_t>(row);
            }
    return pairs;
}

const ByteTransitions& byte_transitions() {
    static const ByteTransitions table = make_byte_transitions();
    return table;
}

const uint8_t* rejects_or_none(const uint8_t* rejects) {
    static const uint8_t nothing_rejected[256 * 256] = {};
    return rejects != nullptr ? rejects : nothing_rejected;
}

// Two bytes a step by the pair as it stands in memory (the first byte low):
// the kinds of both as the automaton's pair row offset (kind of the first
// * 16 + kind of the second), shifted up by one, and in the low bit whether
// the level rejects the second byte after the first. One look-up for what
// took three; made once for each level, in static storage.
struct PairSteps {
    uint16_t entry[256 * 256];
};

void fill_pair_steps(PairSteps& steps, const PairTransitions& pairs, const uint8_t* rejects) {
    for (uint32_t pair = 0; pair < 256 * 256; ++pair)
        steps.entry[pair] = static_cast<uint16_t>(((pairs.kind[pair & 0xFF] * 16u + pairs.kind[pair >> 8]) << 1) |
                                                  (rejects[pair] != 0));
}

const uint16_t* pair_steps(const PairTransitions& pairs, Strictness level) {
    if (level == STRICTNESS_BASIC) {
        static PairSteps basic;
        static const int made = (fill_pair_steps(basic, pairs, pair_reject_table(STRICTNESS_BASIC)), 1);
        (void)made;
        return basic.entry;
    }
    if (level == STRICTNESS_STRICT) {
        static PairSteps strict;
        static const int made = (fill_pair_steps(strict, pairs, pair_reject_table(STRICTNESS_STRICT)), 1);
        (void)made;
        return strict.entry;
    }
    static PairSteps passthrough;
    static const int made = (fill_pair_steps(passthrough, pairs, rejects_or_none(nullptr)), 1);
    (void)made;
    return passthrough.entry;
}

// Where the automaton alone has got to: bytes before `position` are
// taken, leaving it in `row`, never the stop row. Either the bytes ended
// there, or a stop lies in the few bytes after it.
struct StatesReached {
    size_t position;
    uint32_t row;
};

// One chain of the automaton alone: two bytes a step from `row` over
// [position, end), end - position even, the pairs that end in these bytes
// judged on the way. Yields the point reached: `end`, or the start of the
// stretch of 8 bytes in which the chain stopped.
inline StatesReached run_chain(const PairTransitions& pairs, const uint16_t* by_pair, const uint8_t* rejects,
                               const uint8_t* bytes, size_t position, size_t end, uint32_t row,
                               uint8_t& rejected_seen) {
    while (position < end) {
        // A look at the stop row every 8 bytes, so that a stop early in a
        // stretch costs little more than the bytes before it.
        const StatesReached stretch_start{position, row};
        size_t stretch_end = position + 8 < end ? position + 8 : end;
        for (; position < stretch_end; position += 2) {
            uint16_t ending_here, ending_next;  // the pairs that end in the two bytes
            memcpy(&ending_here, bytes + position - 1, 2);
            memcpy(&ending_next, bytes + position, 2);
            const uint16_t step = by_pair[ending_next];
            rejected_seen |= rejects[ending_here] | (step & 1);
            row = pairs.next_row[row + (step >> 1)];
        }
        if (row == stopped_row) return stretch_start;
    }
    return StatesReached{position, row};
}

// Where a chain can begin with a known state: just after a consonant,
// which the automaton always leaves in S_CONS (or stopped before). The
// first at or after `from` whose distance to `from` is even, so that the
// chain before it keeps its two-byte steps, within a short look; 0 when
// there is none.
inline size_t chain_start_near(const uint8_t* bytes, size_t from, size_t limit) {
    for (size_t i = from; i + 1 < limit && i < from + 64; i += 2)
        if (char_class(bytes[i - 1]) == CONS) return i;
    return 0;
}

// The automaton alone over bytes [position, end), from scan.state: how far
// it got (the bytes' end, or near a stop), and the pairs judged on the way
// (those after the point reached may be among them: `rejected_seen` may
// say yes for a piece without a rejected pair, never the other way).
//
// The automaton is one chain of dependent table loads, so a long stretch is
// cut in three at points where the state is known (just after a
// consonant), and the three chains step together: each waits for its own
// loads only. The pieces join exactly: the state after the first piece is
// the second's starting state unless the first stopped, and a stop in any
// piece stops the whole stretch, at the first piece that stopped. Measured
// with bench/micro_bench (canonical_scan_drains: the fixed example's text,
// a drain every 200 bytes, one shared machine): 1.48-1.64 GiB/s, with
// about as many instructions as one chain takes (callgrind, -f on 4 MiB of
// clean Thai: 54.3 million): what the three chains save is waiting. run_boundaries
// takes one byte a step, and the tests hold the scan against the composer
// it stands in for.
StatesReached run_states(CanonicalScan& scan, size_t position, size_t end, int probe_first) {
    static const RowTransitions rows = make_row_transitions();
    static const PairTransitions pairs = make_pair_transitions();
    const uint8_t* rejects = rejects_or_none(scan.rejects);
    const uint16_t* by_pair = pair_steps(pairs, scan.level);
    const uint8_t* bytes = scan.bytes;
    uint32_t row = scan.state * 256u;
    uint8_t rejected_seen = scan.rejected_seen;
    // The first byte's own pair is judged by the drain that takes it.
    if (position == 0 && position < end) {
        const uint32_t next = rows.next_row[row + bytes[position]];
        if (next == stopped_row) return StatesReached{position, row};
        row = next;
        ++position;
    }
    const size_t even_end = end - (end - position) % 2;
    const size_t length = even_end - position;
    const size_t second = length >= 96 ? chain_start_near(bytes, position + length / 3 / 2 * 2, even_end) : 0;
    const size_t third = second != 0 ? chain_start_near(bytes, position + length / 3 * 2 / 2 * 2, even_end) : 0;
    StatesReached reached;
    // Where a run begins after a byte that the composer took (mistyped
    // text), a stop tends to come soon: one chain looks at the first
    // stretch alone, so that the three chains do not step far past a stop
    // that lies there.
    if (probe_first && second != 0 && third > second) {
        reached = run_chain(pairs, by_pair, rejects, bytes, position, position + 32, row, rejected_seen);
        if (reached.position != position + 32) {
            scan.rejected_seen = rejected_seen;
            return reached;
        }
        position = reached.position;
        row = reached.row;
    }
    if (second != 0 && third > second) {
        uint32_t row_b = S_CONS * 256u, row_c = S_CONS * 256u;
        size_t a = position, b = second, c = third;
        // In step while each chain has bytes left, with a look at the stop
        // row every 32 bytes; then each alone, from where the stepping
        // together left it.
        size_t steps = std::min({second - a, third - b, even_end - c}) / 2;
        while (steps > 0) {
            const size_t a_start = a, b_start = b, c_start = c;
            const uint32_t row_start = row, row_b_start = row_b, row_c_start = row_c;
            size_t stretch = steps < 16 ? steps : 16;
            steps -= stretch;
            for (; stretch > 0; --stretch, a += 2, b += 2, c += 2) {
                uint16_t pa0, pa1, pb0, pb1, pc0, pc1;  // the pairs that end in the six bytes
                memcpy(&pa0, bytes + a - 1, 2);
                memcpy(&pa1, bytes + a, 2);
                memcpy(&pb0, bytes + b - 1, 2);
                memcpy(&pb1, bytes + b, 2);
                memcpy(&pc0, bytes + c - 1, 2);
                memcpy(&pc1, bytes + c, 2);
                const uint16_t sa = by_pair[pa1], sb = by_pair[pb1], sc = by_pair[pc1];
                rejected_seen |= rejects[pa0] | rejects[pb0] | rejects[pc0] | ((sa | sb | sc) & 1);
                row = pairs.next_row[row + (sa >> 1)];
                row_b = pairs.next_row[row_b + (sb >> 1)];
                row_c = pairs.next_row[row_c + (sc >> 1)];
            }
            if (row == stopped_row || row_b == stopped_row || row_c == stopped_row) {
                // A chain that stopped goes on alone from the start of this
                // stretch; one that did not keeps what it took (the stop row
                // is never left, so a chain not in it has not stopped).
                if (row == stopped_row) a = a_start, row = row_start;
                if (row_b == stopped_row) b = b_start, row_b = row_b_start;
                if (row_c == stopped_row) c = c_start, row_c = row_c_start;
                break;
            }
        }
        reached = run_chain(pairs, by_pair, rejects, bytes, a, second, row, rejected_seen);
        if (reached.position == second) {
            reached = run_chain(pairs, by_pair, rejects, bytes, b, third, row_b, rejected_seen);
            if (reached.position == third) reached = run_chain(pairs, by_pair, rejects, bytes, c, even_end, row_c, rejected_seen);
        }
    } else {
        reached = run_chain(pairs, by_pair, rejects, bytes, position, even_end, row, rejected_seen);
    }
    if (reached.position == even_end && even_end < end) {
        const uint32_t next = rows.next_row[reached.row + bytes[even_end]];
        if (next != stopped_row) {
            rejected_seen |= rejects[bytes[even_end - 1] | (bytes[even_end] << 8)];
            reached = StatesReached{end, next};
        }
    }
    scan.rejected_seen = rejected_seen;
    return reached;
}

// The boundaries where the automaton alone has brought the scan (to
// scan.position, in scan.state), from its state there: the cell under way
// began at its leading vowel or, without one, at its consonant, which lies
// within the cell's few bytes before; an empty cell follows a byte that
// passed. A beginning before `from` (where the automaton alone began) is
// no boundary of this stretch: the boundaries stay as they were.
void settle_boundaries(CanonicalScan& scan, size_t from) {
    const size_t position = scan.position;
    if (position == from) return;
    const uint8_t* bytes = scan.bytes;
    if (scan.state == S_EMPTY) {
        scan.pushed_end = scan.settled_end = position;
        return;
    }
    size_t start = position - 1;
    if (scan.state != S_LV) {
        while (char_class(bytes[start]) != CONS) --start;
        if (start > 0 && char_class(bytes[start - 1]) == LV) --start;
    }
    if (start < from) return;
    // A START pushes the bytes before it.
    scan.pushed_end = start;
    scan.settled_end = start + 1;
}

// The automaton over bytes [scan.position, end) keeping track of the
// boundaries, until a boundary brings pushed_end to `push_limit`. Yields
// the position after the last byte taken.
size_t run_boundaries(CanonicalScan& scan, size_t end, size_t push_limit) {
    const ByteTransitions& table = byte_transitions();
    const uint8_t* rejects = rejects_or_none(scan.rejects);
    const uint8_t* bytes = scan.bytes;
    size_t position = scan.position;
    uint8_t previous = position > 0 ? bytes[position - 1] : bytes[0];
    for (; position < end; ++position) {
        uint8_t byte = bytes[position];
        uint8_t step = table.step[scan.state][byte];
        if (step == STOP) break;
        scan.rejected_seen |= rejects[previous | (byte << 8)];
        previous = byte;
        scan.state = step & 0x0F;
        uint8_t boundary = step >> 4;
        if (boundary == RUN_INSIDE) continue;
        // A START pushes the bytes before this one, a PASS this one too.
        scan.pushed_end = position + (boundary == RUN_PASS);
        scan.settled_end = position + 1;
        if (scan.pushed_end >= push_limit) return position + 1;
    }
    return position;
}

}  // namespace

void canonical_scan(CanonicalScan& scan, size_t push_limit) {
    // A byte pushes at most itself, so before push_limit - 1 no drain can
    // fall: there the automaton runs alone, without the boundaries, which
    // follow from where it got to. From there (near a stop, or where a
    // drain can fall) one byte at a time with the boundaries: a stop is
    // found where it is, and nothing before it is looked at again.
    const size_t fast_end = push_limit - 1 < scan.length ? push_limit - 1 : scan.length;
    const size_t from = scan.position;
    if (from < fast_end) {
        const StatesReached reached = run_states(scan, from, fast_end, from <= scan.first);
        scan.position = reached.position;
        scan.state = static_cast<uint8_t>(reached.row / 256);
        settle_boundaries(scan, from);
    }
    scan.position = run_boundaries(scan, scan.length, push_limit);
}

int canonical_cell_complete(const uint8_t* bytes, size_t count, size_t& stop) {
    const ByteTransitions& table = byte_transitions();
    uint8_t state = S_EMPTY;
    for (size_t i = 0; i < count; ++i) {
        uint8_t step = table.step[state][bytes[i]];
        uint8_t boundary = step >> 4;
        if (step == STOP || boundary != (i == 0 ? RUN_START : RUN_INSIDE)) {
            stop = i;
            return 0;
        }
        state = step & 0x0F;
    }
    if (state == S_EMPTY || state == S_LV) {
        stop = count;
        return 0;
    }
    return 1;
}

void canonical_scan_restart_rejects(CanonicalScan& scan) {
    scan.rejected_seen = 0;
    const uint8_t* rejects = scan.rejects;
    if (rejects == nullptr) return;
    for (size_t i = scan.pushed_end + 1; i < scan.position; ++i)
        scan.rejected_seen |= rejects[scan.bytes[i - 1] | (scan.bytes[i] << 8)];
}

int canonical_cell_held(const Cell& cell) {
    if (cell.above_before_consonant != 0) return -1;
    return (cell.leading_vowel != 0) + (cell.consonant != 0) + (cell.above_vowel != 0) + (cell.top_mark != 0) +
           (cell.below_mark != 0) + (cell.following_vowel != 0);
}

int canonical_scan_begin(CanonicalScan& scan, const Cell& cell, int first_taken) {
    const int held = canonical_cell_held(cell);
    if (held != first_taken || scan.length == 0) return 0;
    if (held == 0) return 1;
    uint8_t byte = scan.bytes[0];
    if (cell.leading_vowel == byte)
        scan.state = S_LV;
    else if (cell.consonant == byte)
        scan.state = S_CONS;
    else
        return 0;
    // The byte is taken already; it is pushed with its cell at the next boundary.
    scan.first = scan.position = scan.settled_end = 1;
    return 1;
}

void fix_adopt_canonical_run(FixState& state, const CanonicalScan& scan) {
    if (scan.settled_end == scan.first) return;
    size_t count = scan.settled_end - scan.first;
    const uint8_t* bytes = scan.bytes + scan.first;
    input_position_pass_run(state.fix_at, state.fix_bytes, bytes, count);
    uint8_t last = bytes[count - 1];
    state.fix_prev_byte = last;
    cell_reset(state.fix_cell);
    // A run settles after a byte that passed (the cell is empty) or after a
    // leading vowel or consonant that began a new cell, which holds it.
    if (char_class(last) == LV) state.fix_cell.leading_vowel = last;
    if (char_class(last) == CONS) state.fix_cell.consonant = last;
    // The unit it holds was the run's last, on the line the run ends on.
    const int64_t length = input_letter_length(state.fix_bytes, last);
    const FixPlace place{state.fix_at.column - 1, state.fix_at.line, state.fix_at.offset - length,
                         state.fix_at.byte_column - length};
    if (char_class(last) == LV) state.slot_place[0] = place;
    if (char_class(last) == CONS) state.slot_place[1] = place;
}
