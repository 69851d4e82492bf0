#include "pair_rules.h"

#include <cstring>

namespace {
// Short names let each matrix row fit on one line. Order matters in the matrix: TONE then AM
// composes, but AM then TONE is rejected.
constexpr PairVerdict A = VERDICT_ACCEPT;
constexpr PairVerdict C = VERDICT_COMPOSE;
constexpr PairVerdict S = VERDICT_STRICT_REJECT;
constexpr PairVerdict R = VERDICT_REJECT;
constexpr PairVerdict X = VERDICT_CONTROL;
}  // namespace

// clang-format off
const PairVerdict pair_verdict_matrix[char_class_count][char_class_count] = {
    //          CTRL NON CONS LV FV1 FV2 FV3 AM BV1 BV2 BD TONE AD1 AD2 AD3 AV1 AV2 AV3
    /* CTRL */ { X,   A,  A,  A,  A,  A,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* NON  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* CONS */ { X,   A,  A,  A,  A,  S,  A,  C,  C,  C,  C,  C,  C,  C,  C,  C,  C,  C },
    /* LV   */ { X,   S,  A,  S,  S,  S,  S,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* FV1  */ { X,   A,  A,  A,  A,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* FV2  */ { X,   A,  A,  A,  A,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* FV3  */ { X,   A,  A,  A,  S,  A,  S,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* AM   */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* BV1  */ { X,   A,  A,  A,  A,  S,  A,  R,  R,  R,  R,  C,  C,  R,  R,  R,  R,  R },
    /* BV2  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  C,  R,  R,  R,  R,  R,  R },
    /* BD   */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* TONE */ { X,   A,  A,  A,  A,  A,  A,  C,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* AD1  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* AD2  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* AD3  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R },
    /* AV1  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  C,  C,  R,  R,  R,  R,  R },
    /* AV2  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  C,  R,  R,  R,  R,  R,  R },
    /* AV3  */ { X,   A,  A,  A,  S,  S,  A,  R,  R,  R,  R,  C,  R,  C,  R,  R,  R,  R },
};
// clang-format on

int pair_outcome(uint8_t previous, uint8_t next) {
    // A strict-only rejection counts as accepted here: SARA E twice (LV, LV) gives 1, a consonant
    // then a tone mark 2, and SARA E then a tone mark 3.
    switch (pair_verdict(previous, next)) {
        case VERDICT_CONTROL: return 0;
        case VERDICT_ACCEPT:
        case VERDICT_STRICT_REJECT: return 1;
        case VERDICT_COMPOSE: return 2;
        case VERDICT_REJECT: return 3;
    }
    return 1;
}

namespace {

// The struct wrapper lets the array be returned by value and initialise a static.
struct RejectTable {
    uint8_t rejected[256 * 256];
};

// A pair's verdict follows from its bytes' classes, so the table holds one
// column of 256 flags per class of the next byte, each put in place by one
// copy: a few thousand steps instead of a judgement for each of the 65536
// pairs (which took 1.5 million instructions, a run's 1.6% on 8 MiB of
// mistyped text). pair_accepted, byte by byte, is its plain twin.
RejectTable make_reject_table(Strictness strictness) {
    uint8_t column[char_class_count][256];
    for (int next_class = 0; next_class < char_class_count; ++next_class)
        for (int previous = 0; previous < 256; ++previous) {
            const PairVerdict verdict = pair_verdict_matrix[char_class(static_cast<uint8_t>(previous))][next_class];
            column[next_class][previous] =
                verdict == VERDICT_REJECT || (strictness == STRICTNESS_STRICT && verdict == VERDICT_STRICT_REJECT);
        }
    RejectTable table;
    for (int next = 0; next < 256; ++next)
        memcpy(table.rejected + (next << 8), column[char_class(static_cast<uint8_t>(next))], 256);
    return table;
}

}  // namespace

// Each table is made on first use, so a run pays only for its own level.
const uint8_t* pair_reject_table(Strictness strictness) {
    if (strictness == STRICTNESS_BASIC) {
        // A local static is filled on the first call only and lives until the program ends, so the
        // returned pointer stays valid and must not be freed.
        static const RejectTable basic = make_reject_table(STRICTNESS_BASIC);
        return basic.rejected;
    }
    if (strictness == STRICTNESS_STRICT) {
        static const RejectTable strict = make_reject_table(STRICTNESS_STRICT);
        return strict.rejected;
    }
    // Other levels have no table, so callers must check for null before indexing.
    return nullptr;
}
