// Which class may follow which, and how strict a run is about it.
//
// The verdict of a pair depends on the classes of its two bytes alone; the
// strictness level then says which verdicts are errors. No state is kept.
#pragma once

#include <cstdint>

#include "char_class.h"

enum PairVerdict : int32_t {
    VERDICT_ACCEPT = 0,         // A: a spacing character that may follow
    VERDICT_COMPOSE = 1,        // C: SARA AM or a mark the previous byte carries
    VERDICT_STRICT_REJECT = 2,  // S: a spacing character only level 2 refuses
    VERDICT_REJECT = 3,         // R: SARA AM or a mark the previous byte cannot carry
    VERDICT_CONTROL = 4,        // X: a control code
};

// The levels of -s. The type holds any int32_t: every value other than
// these three accepts every pair, as passthrough does.
enum Strictness : int32_t {
    STRICTNESS_PASSTHROUGH = 0,
    STRICTNESS_BASIC = 1,   // refuses R
    STRICTNESS_STRICT = 2,  // refuses R and S
};

// Rows: class of the previous byte; columns: class of the next byte.
extern const PairVerdict pair_verdict_matrix[char_class_count][char_class_count];

inline PairVerdict pair_verdict(uint8_t previous, uint8_t next) {
    return pair_verdict_matrix[char_class(previous)][char_class(next)];
}

// 1 when the pair is accepted at `strictness`, 0 when it is rejected.
inline int pair_accepted(uint8_t previous, uint8_t next, Strictness strictness) {
    PairVerdict verdict = pair_verdict(previous, next);
    if (strictness == STRICTNESS_BASIC) return verdict != VERDICT_REJECT;
    if (strictness == STRICTNESS_STRICT) return verdict != VERDICT_REJECT && verdict != VERDICT_STRICT_REJECT;
    return 1;
}

// For the scans over whole spans: a table of 65536 flags, indexed by
// previous | (next << 8) (the two bytes as they stand in memory, read as a
// little-endian 16-bit value), non-zero where `strictness` rejects the pair;
// null when the level rejects nothing.
const uint8_t* pair_reject_table(Strictness strictness);

// The verdict as the basic level sees it: 0 control code, 1 spacing
// character (S folded into A), 2 a carried mark, 3 a mark that cannot be carried.
int pair_outcome(uint8_t previous, uint8_t next);
