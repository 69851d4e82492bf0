#include "canonical_run.h"

#include <algorithm>
#include <cstddef>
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
// byte, and a last row that a stop leads to and never leaves.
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

const ByteTransitions& byte_transitions() {
    static const ByteTransitions table = make_byte_transitions();
    return table;
}

const uint8_t* rejects_or_none(const uint8_t* rejects) {
    static const uint8_t nothing_rejected[256 * 256] = {};
    return rejects != nullptr ? rejects : nothing_rejected;
}

// The automaton has no memory longer than two bytes: whatever state it
// stood in before them, two bytes it takes without a stop leave it in a
// state that their kinds alone decide (a tone mark's state is fixed by
// the consonant or vowel that carries it, a second following vowel ends
// the cell). So whether a byte stops the automaton is decided by the
// kinds of the three bytes that end in it, once the automaton has taken
// the first of them, and the stretch after the scan's first two bytes
// can be judged pair by pair with no state carried from one to the next:
// nothing waits on the step before it.
//
// The local kinds: the automaton's kinds split so finely that the check
// pass's verdict on a pair follows from the kinds of its bytes too, at
// every level, so that one look-up judges both. Sixteen, so that four of
// them make a 16-bit index. Control codes and other non-Thai bytes stay
// together (they differ only before following vowels, which stop the
// automaton after either), as do MAITAIKHU and YAMAKKAN (which differ
// only after SARA II and SARA UEE, where the table then says rejected for
// both: it may say so for an accepted pair, never the other way).
enum LocalKind : uint8_t {
    L_PASS, L_FV3, L_LV, L_CONS, L_FV1, L_FV2, L_AM, L_AV1, L_AV2, L_AV3,
    L_BV1, L_BV2, L_BD, L_TONE, L_AD1, L_AD23,
    local_kind_count
};
static_assert(local_kind_count == 16, "four local kinds make a 16-bit index");

// One row per class, in the order of CharClass.
constexpr LocalKind local_kind_of_class[char_class_count] = {
    L_PASS,  // CTRL
    L_PASS,  // NON
    L_CONS,  // CONS
    L_LV,    // LV
    L_FV1,   // FV1
    L_FV2,   // FV2
    L_FV3,   // FV3
    L_AM,    // AM
    L_BV1,   // BV1
    L_BV2,   // BV2
    L_BD,    // BD
    L_TONE,  // TONE
    L_AD1,   // AD1
    L_AD23,  // AD2
    L_AD23,  // AD3
    L_AV1,   // AV1
    L_AV2,   // AV2
    L_AV3,   // AV3
};

// The kinds of two bytes as they stand in memory (the first byte low),
// local kind of the first * 16 + local kind of the second: a pair code.
struct PairKinds {
    uint8_t code[256 * 256];
};

void fill_pair_kinds(PairKinds& kinds) {
    uint8_t first_code[256], second_code[256];
    for (int byte = 0; byte < 256; ++byte) {
        second_code[byte] = local_kind_of_class[char_class(static_cast<uint8_t>(byte))];
        first_code[byte] = static_cast<uint8_t>(second_code[byte] * 16);
    }
    // A row of 256 codes per second byte, eight at a time (no sum carries: each is below 256).
    for (uint32_t second = 0; second < 256; ++second)
        for (uint32_t first = 0; first < 256; first += 8) {
            uint64_t word;
            memcpy(&word, first_code + first, 8);
            word += 0x0101010101010101ull * second_code[second];
            memcpy(kinds.code + (second << 8 | first), &word, 8);
        }
}

const uint8_t* pair_kinds() {
    static PairKinds kinds;
    static const int made = (fill_pair_kinds(kinds), 1);
    (void)made;
    return kinds.code;
}

// The automaton's kind of a local kind, by any class that has it.
RunKind run_kind_of_local(int local) {
    for (int c = 0; c < char_class_count; ++c)
        if (local_kind_of_class[c] == local) return kind_of_class[c];
    return K_PASS;
}

// The state two bytes of local kinds `first` and `second` leave the
// automaton in, from any state that takes them both (any such state: the
// tests hold the scan against the automaton); STOP when none does.
// `run_kind` holds the automaton's kind of each local kind.
uint8_t state_after_two(const uint8_t* run_kind, int first, int second) {
    for (int state = 0; state < run_state_count; ++state) {
        uint8_t step = transitions[state][run_kind[first]];
        if (step == STOP) continue;
        step = transitions[step & 0x0F][run_kind[second]];
        if (step != STOP) return step & 0x0F;
    }
    return STOP;
}

// The level's verdicts on pairs of local kinds (first * 16 + second):
// rejected when it rejects any pair of classes of these kinds.
void fill_local_rejects(uint8_t* rejected, Strictness level) {
    memset(rejected, 0, local_kind_count * local_kind_count);
    if (level != STRICTNESS_BASIC && level != STRICTNESS_STRICT) return;
    for (int a = 0; a < char_class_count; ++a)
        for (int b = 0; b < char_class_count; ++b) {
            const PairVerdict verdict = pair_verdict_matrix[a][b];
            if (verdict == VERDICT_REJECT || (level == STRICTNESS_STRICT && verdict == VERDICT_STRICT_REJECT))
                rejected[local_kind_of_class[a] * 16 + local_kind_of_class[b]] = 1;
        }
}

// Two bytes a step, by the pair codes of the two bytes before them and of
// the two themselves (index: the first * 256 + the second): in bit 0
// whether either of the two stops the automaton (given that it took the
// two before them), in bit 1 whether the level rejects either of them
// after the byte before it; and by a pair code, the state the pair leaves
// the automaton in. Made once for each level, in static storage.
constexpr uint8_t LOCAL_STOP = 1;
constexpr uint8_t LOCAL_REJECTED = 2;

struct LocalSteps {
    uint8_t verdict[256 * 256];
    uint8_t state_after[256];
};

void fill_local_steps(LocalSteps& steps, Strictness level) {
    // Per kind and per pair of kinds first: each of the 65536 entries is
    // then a few look-ups.
    uint8_t run_kind[local_kind_count];
    for (int k = 0; k < local_kind_count; ++k) run_kind[k] = run_kind_of_local(k);
    uint8_t rejected[local_kind_count * local_kind_count];
    fill_local_rejects(rejected, level);
    for (int pair = 0; pair < 256; ++pair) steps.state_after[pair] = state_after_two(run_kind, pair >> 4, pair & 15);
    // By state, whether each kind stops it (the stop row: all stop); by
    // kind, whether the level rejects each kind after it. Rows of sixteen,
    // which the verdicts' rows are made of, eight bytes at a time.
    uint8_t stops[run_state_count + 1][local_kind_count];
    for (int state = 0; state <= run_state_count; ++state)
        for (int k = 0; k < local_kind_count; ++k)
            stops[state][k] = state == run_state_count || transitions[state][run_kind[k]] == STOP ? LOCAL_STOP : 0;
    uint8_t rejected_after[local_kind_count][local_kind_count];
    for (int k = 0; k < local_kind_count; ++k)
        for (int next = 0; next < local_kind_count; ++next)
            rejected_after[k][next] = rejected[k * 16 + next] ? LOCAL_REJECTED : 0;
    // Index: the pair code of bytes j-3, j-2, then the kinds of j-1 and j.
    // A stop after an earlier stop is never looked up: the scan stopped before.
    for (uint32_t earlier = 0; earlier < 256; ++earlier) {
        const uint32_t k1 = earlier & 15;
        const uint8_t before = steps.state_after[earlier];
        for (uint32_t k2 = 0; k2 < 16; ++k2) {
            const uint8_t step = before == STOP ? STOP : transitions[before][run_kind[k2]];
            const uint8_t* after = stops[step == STOP ? run_state_count : step & 0x0F];
            const uint8_t first = static_cast<uint8_t>((step == STOP ? LOCAL_STOP : 0) |
                                                       (rejected[k1 * 16 + k2] ? LOCAL_REJECTED : 0));
            for (uint32_t half = 0; half < 16; half += 8) {
                uint64_t stop_word, rejected_word;
                memcpy(&stop_word, after + half, 8);
                memcpy(&rejected_word, rejected_after[k2] + half, 8);
                const uint64_t word = stop_word | rejected_word | 0x0101010101010101ull * first;
                memcpy(steps.verdict + (earlier << 8 | k2 << 4 | half), &word, 8);
            }
        }
    }
}

const LocalSteps& local_steps(Strictness level) {
    if (level == STRICTNESS_BASIC) {
        static LocalSteps basic;
        static const int made = (fill_local_steps(basic, STRICTNESS_BASIC), 1);
        (void)made;
        return basic;
    }
    if (level == STRICTNESS_STRICT) {
        static LocalSteps strict;
        static const int made = (fill_local_steps(strict, STRICTNESS_STRICT), 1);
        (void)made;
        return strict;
    }
    static LocalSteps passthrough;
    static const int made = (fill_local_steps(passthrough, STRICTNESS_PASSTHROUGH), 1);
    (void)made;
    return passthrough;
}

inline uint32_t pair_at(const uint8_t* bytes) {
    uint16_t pair;
    memcpy(&pair, bytes, 2);
    return pair;
}

// Where the automaton alone has got to: bytes before `position` are
// taken, leaving it in `row`, never the stop row. Either the bytes ended
// there, or a stop lies in the few bytes after it.
struct StatesReached {
    size_t position;
    uint32_t row;
};

// The first byte in [from, to) that the level rejects after the byte
// before it (from > 0), or SIZE_MAX: where the kinds' verdict said
// rejected, which it may say of the one pair of kinds named above.
size_t first_rejected_in(const uint8_t* rejects, const uint8_t* bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (rejects[pair_at(bytes + i - 1)]) return i;
    return SIZE_MAX;
}

// The automaton alone over bytes [position, end), from scan.state: how far
// it got (the bytes' end, or just before the pair that holds a stop), and
// in `first_rejected` the first byte on the way that the level rejects
// after the byte before it (the first byte's own pair aside), or SIZE_MAX.
//
// Why this is fast: past the first two bytes, which the automaton takes
// itself, each two bytes are judged by one look-up of their pair code and
// one of the verdict with the code before them, with nothing carried from
// one step to the next but that code (see LocalSteps): no chain of
// dependent loads, so the steps overlap, and a stop costs no going back
// over pieces stepped past it. Thirty-two bytes go between looks at the
// verdicts (on the mistyped text below fewer instructions than with
// sixteen or sixty-four); a stretch that holds a stop is gone over again
// a pair at a time, and the pair with the stop left to run_boundaries, in
// the state the two bytes before it say. The first call of a run goes to
// the stop at once; the calls after it, one a drain, take from what it
// found. Measured with callgrind on 8 MiB of bench/throughput.sh's text,
// -f -s 2: the scan takes 30.9 million instructions on the clean text
// (3.7 a byte) and 39.6 million on the mistyped text (4.7 a byte, with a
// stop every 300 bytes or so).
// canonical_scan_plain is its plain twin: the automaton a byte at a time.
StatesReached run_states(const CanonicalScan& scan, size_t position, size_t end, size_t& first_rejected) {
    static const RowTransitions rows = make_row_transitions();
    const uint8_t* rejects = rejects_or_none(scan.rejects);
    const uint8_t* bytes = scan.bytes;
    uint32_t row = scan.state * 256u;
    first_rejected = SIZE_MAX;
    // The first two bytes by the automaton itself; the first byte's own
    // pair is judged by the drain that takes it.
    const size_t local_from = position + 2;
    for (; position < end && position < local_from; ++position) {
        const uint32_t next = rows.next_row[row + bytes[position]];
        if (next == stopped_row) break;
        if (position > 0 && first_rejected == SIZE_MAX && rejects[pair_at(bytes + position - 1)])
            first_rejected = position;
        row = next;
    }
    if (position < local_from) return StatesReached{position, row};
    const uint8_t* codes = scan.pair_codes;
    const uint8_t* verdicts = scan.verdicts;
    uint32_t before = codes[pair_at(bytes + position - 2)];
    while (position + 32 <= end) {
        uint8_t seen = 0;
        uint32_t code = before;
#pragma GCC unroll 16
        for (size_t k = 0; k < 32; k += 2) {
            const uint32_t next = codes[pair_at(bytes + position + k)];
            seen |= verdicts[code << 8 | next];
            code = next;
        }
        if (seen != 0) {
            if (seen & LOCAL_STOP) break;
            if (first_rejected == SIZE_MAX) first_rejected = first_rejected_in(rejects, bytes, position, position + 32);
        }
        before = code;
        position += 32;
    }
    // The last few bytes, or the stretch that holds a stop, a pair at a
    // time: the stop lies in the pair this ends before.
    for (; position + 2 <= end; position += 2) {
        const uint32_t next = codes[pair_at(bytes + position)];
        const uint8_t verdict = verdicts[before << 8 | next];
        if (verdict != 0) {
            if (verdict & LOCAL_STOP) break;
            if (first_rejected == SIZE_MAX) first_rejected = first_rejected_in(rejects, bytes, position, position + 2);
        }
        before = next;
    }
    return StatesReached{position, scan.states_after[before] * 256u};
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
    // In locals, not in the record: the bytes read may alias it.
    uint8_t state = scan.state, rejected_seen = scan.rejected_seen;
    size_t pushed_end = scan.pushed_end, settled_end = scan.settled_end;
    uint8_t previous = position > 0 ? bytes[position - 1] : bytes[0];
    for (; position < end; ++position) {
        uint8_t byte = bytes[position];
        uint8_t step = table.step[state][byte];
        if (step == STOP) break;
        // The first byte's own pair is judged by the drain that takes it.
        if (position > 0) rejected_seen |= rejects[previous | (byte << 8)];
        previous = byte;
        state = step & 0x0F;
        uint8_t boundary = step >> 4;
        if (boundary == RUN_INSIDE) continue;
        // A START pushes the bytes before this one, a PASS this one too.
        pushed_end = position + (boundary == RUN_PASS);
        settled_end = position + 1;
        if (pushed_end >= push_limit) {
            ++position;
            break;
        }
    }
    scan.state = state;
    scan.rejected_seen = rejected_seen;
    scan.pushed_end = pushed_end;
    scan.settled_end = settled_end;
    return position;
}

}  // namespace

void canonical_scan_plain(CanonicalScan& scan, size_t push_limit) {
    scan.position = run_boundaries(scan, scan.length, push_limit);
}

void canonical_scan(CanonicalScan& scan, size_t push_limit) {
    // A byte pushes at most itself, so before push_limit - 1 no drain can
    // fall: there the automaton runs alone, without the boundaries, which
    // follow from where it got to. From there (near a stop, or where a
    // drain can fall) one byte at a time with the boundaries: a stop is
    // found where it is, and nothing before it is looked at again.
    //
    // The automaton alone goes as far as it can at once, to the stop or the
    // bytes' end, and the calls after it (at most a drain apart) take from
    // what it found: no call but the first sets it up again. What it found
    // holds from `ahead_from` for as long as no rejected pair it saw lies
    // behind the call's first byte (after that it goes again).
    const size_t fast_end = push_limit - 1 < scan.length ? push_limit - 1 : scan.length;
    const size_t from = scan.position;
    if (from < fast_end) {
        if (scan.verdicts == nullptr) {
            const LocalSteps& steps = local_steps(scan.level);
            scan.pair_codes = pair_kinds();
            scan.verdicts = steps.verdict;
            scan.states_after = steps.state_after;
        }
        if (!(scan.ahead_from <= from && from <= scan.ahead_end && scan.ahead_rejected >= from)) {
            size_t first_rejected;
            const StatesReached reached = run_states(scan, from, scan.length, first_rejected);
            scan.ahead_from = from;
            scan.ahead_end = reached.position;
            scan.ahead_state = static_cast<uint8_t>(reached.row / 256);
            scan.ahead_rejected = first_rejected;
        }
        size_t reached = std::min(scan.ahead_end, fast_end);
        uint8_t state = scan.ahead_state;
        if (reached != scan.ahead_end) {
            // Two bytes the automaton took say the state after them.
            if (reached >= scan.ahead_from + 2)
                state = scan.states_after[scan.pair_codes[pair_at(scan.bytes + reached - 2)]];
            else
                reached = from, state = scan.state;
        }
        if (scan.ahead_rejected < reached) scan.rejected_seen = 1;
        scan.position = reached;
        scan.state = state;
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
    // Asked before every unit the composer takes: the six slots as one
    // word, the top bit of each byte that is not zero, added up by one
    // multiplication.
    const uint64_t word = cell_slot_word(cell);
    constexpr uint64_t ones = 0x0101010101010101ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t set = (word | ((word & low7) + low7)) & ~low7;
    return static_cast<int>(((set >> 7) * ones) >> 56);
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

LineFeeds canonical_run_line_feeds_plain(const CanonicalScan& scan) {
    return line_feeds_plain(scan.bytes + scan.first, scan.settled_end - scan.first);
}

LineFeeds canonical_run_line_feeds(const CanonicalScan& scan) {
    const size_t first = scan.first, end = scan.settled_end, counted_end = scan.counted_end;
    // The bytes before `first` (at most the one the stage took) are not
    // the run's: taken off the front of what was counted, when no line
    // feed is among them.
    int usable = counted_end > first && counted_end <= end;
    for (size_t i = 0; usable && i < first; ++i) usable = scan.bytes[i] != line_feed;
    if (!usable) return line_feeds(scan.bytes + first, end - first);
    const LineFeeds front{scan.counted.count,
                          scan.counted.count != 0 ? scan.counted.tail : scan.counted.tail - static_cast<int64_t>(first)};
    // What is left is mostly the run's last cell, a byte or two, where a
    // byte at a time is quicker than the kernel's setup.
    const size_t rest = end - counted_end;
    const LineFeeds rest_feeds =
        rest < 8 ? line_feeds_plain(scan.bytes + counted_end, rest) : line_feeds(scan.bytes + counted_end, rest);
    return line_feeds_then(front, rest_feeds, rest);
}

// The stage's position moved over the run: by the line feeds counted on
// the way where its units are bytes.
void pass_canonical_run(TextPosition& at, InputBytes& input, const CanonicalScan& scan) {
    const size_t count = scan.settled_end - scan.first;
    if (input.lengths == nullptr)
        text_position_pass_bytes_counted(at, count, canonical_run_line_feeds(scan));
    else
        input_position_pass_run(at, input, scan.bytes + scan.first, count);
}

void fix_adopt_canonical_run(FixState& state, const CanonicalScan& scan) {
    if (scan.settled_end == scan.first) return;
    size_t count = scan.settled_end - scan.first;
    const uint8_t* bytes = scan.bytes + scan.first;
    pass_canonical_run(state.fix_at, state.fix_bytes, scan);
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

namespace {

// The slot of a byte the automaton takes inside a cell, in the order the
// Cell record lays its slots out (slot_place's index); the leading vowel's
// slot for the classes that never join a cell under way.
constexpr uint8_t slot_of_class[char_class_count] = {
    0,  // CTRL
    0,  // NON
    1,  // CONS
    0,  // LV
    5,  // FV1
    5,  // FV2
    0,  // FV3
    5,  // AM
    4,  // BV1
    4,  // BV2
    4,  // BD
    3,  // TONE
    3,  // AD1
    3,  // AD2
    3,  // AD3
    2,  // AV1
    2,  // AV2
    2,  // AV3
};

}  // namespace

void fix_adopt_cell_under_way(FixState& state, const CanonicalScan& scan) {
    // Past the byte that began it, the automaton takes into a cell only a
    // consonant after its leading vowel, then marks and a following vowel
    // each into an empty slot of their own, with the consonant there: the
    // composer places each where it goes (CELL_PLACED), and no slot it
    // filled is emptied, so each slot's place is where its byte was read.
    static_assert(offsetof(Cell, following_vowel) == cell_slot_count - 1, "the slots lie side by side first");
    uint8_t* const slots = reinterpret_cast<uint8_t*>(&state.fix_cell);
    const uint8_t* const bytes = scan.bytes;
    for (size_t i = scan.settled_end; i < scan.position; ++i) {
        const uint8_t byte = bytes[i];
        const uint8_t slot = slot_of_class[char_class(byte)];
        slots[slot] = byte;
        state.slot_place[slot] = state.fix_at;
        input_position_pass(state.fix_at, state.fix_bytes, byte);
        state.fix_prev_byte = byte;
    }
}
