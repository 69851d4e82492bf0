#include "canonical_run.h"

#include <cstring>

#include "char_class.h"

namespace {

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

constexpr RunKind kind_of_class[char_class_count] = {
    K_PASS, K_PASS, K_CONS, K_LV,   K_FV,  K_FV,   K_PASS, K_FV, K_BV1,
    K_BV2,  K_BD,   K_TONE, K_AD1,  K_AD23, K_AD23, K_AV,  K_AV, K_AV,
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

void canonical_scan(CanonicalScan& scan, size_t push_limit) {
    static const ByteTransitions table = make_byte_transitions();
    const uint8_t* bytes = scan.bytes;
    size_t position = scan.position;
    size_t pushed_end = scan.pushed_end;
    size_t settled_end = scan.settled_end;
    uint8_t settled_boundary = scan.settled_boundary;
    uint8_t state = scan.state;
    while (position < scan.length) {
        uint8_t step = table.step[state][bytes[position]];
        if (step == STOP) {
            scan.stopped = 1;
            break;
        }
        state = step & 0x0F;
        uint8_t boundary = step >> 4;
        // Without branches on the boundary: a START pushes the bytes before
        // this one, a PASS this one too.
        size_t boundary_end = position + (boundary == RUN_PASS);
        pushed_end = boundary != RUN_INSIDE ? boundary_end : pushed_end;
        settled_boundary = boundary != RUN_INSIDE ? boundary : settled_boundary;
        ++position;
        settled_end = boundary != RUN_INSIDE ? position : settled_end;
        if (pushed_end >= push_limit) break;
    }
    scan.position = position;
    scan.pushed_end = pushed_end;
    scan.settled_end = settled_end;
    scan.settled_boundary = settled_boundary;
    scan.state = state;
}

void fix_adopt_canonical_run(FixState& state, const CanonicalScan& scan) {
    size_t count = scan.settled_end;
    if (count == 0) return;
    const uint8_t* bytes = scan.bytes;
    int64_t line_feeds = count_line_feeds(bytes, count);
    if (line_feeds == 0) {
        state.fix_column += static_cast<int64_t>(count);
    } else {
        state.fix_line += line_feeds;
        const uint8_t* last_feed = static_cast<const uint8_t*>(memrchr(bytes, tis::LINE_FEED, count));
        state.fix_column = bytes + count - (last_feed + 1);
    }
    uint8_t last = bytes[count - 1];
    state.fix_prev_byte = last;
    cell_reset(state.fix_cell);
    // After a START the new cell holds its first byte, placed.
    if (scan.settled_boundary == RUN_START) {
        if (char_class(last) == LV)
            state.fix_cell.leading_vowel = last;
        else
            state.fix_cell.consonant = last;
    }
}
