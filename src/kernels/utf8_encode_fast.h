// The fast path of the UTF-8 encoder: the longest stretch at the start of
// the units made of whole blocks of sixteen ASCII characters and Thai
// letters (units 0xA1..0xFB, U+0E01..U+0E5B, three bytes each: E0 B8 xx or
// E0 B9 xx), encoded a block at a time, and the few units that end such a
// stretch at once. Most Thai text is nothing else; the rest (stand-ins,
// C1 control codes) goes unit by unit.
//
// One plain version, written for clarity, and an SSSE3 one that yields
// exactly the same; the program uses the SSSE3 one when the processor has
// it, chosen once at run time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8EncodeFast {
    size_t taken;    // units encoded: a multiple of sixteen
    size_t written;  // bytes written: one for each ASCII unit, three for each Thai one
};

// The stretch, by the version chosen for this processor, of at most `n`
// units; `out` has room for 3 * n + 16 bytes (the SSSE3 version stores
// whole vectors, past the end of what it writes).
Utf8EncodeFast utf8_encode_thai_blocks(const uint8_t* units, size_t n, uint8_t* out);

// The same, then, when the blocks come within sixteen units of the end of
// at least sixteen, the units after them if every one is ASCII or a Thai
// letter: a drain's span of such units at once.
Utf8EncodeFast utf8_encode_thai_span(const uint8_t* units, size_t n, uint8_t* out);

// The end of a stretch, fewer than sixteen units: the last `n` (< 16) of
// the sixteen units that end at `block_end` (all sixteen are read), when
// every one of the n is ASCII or a Thai letter, encoded at once; else
// nothing is taken ({0, 0}). `out` has room for 64 bytes.
Utf8EncodeFast utf8_encode_thai_last(const uint8_t* block_end, size_t n, uint8_t* out);

// Each version by itself, for the tests and the benchmarks. A version the
// processor lacks is null.
using Utf8EncodeFastVersion = Utf8EncodeFast (*)(const uint8_t* units, size_t n, uint8_t* out);
using Utf8EncodeLastVersion = Utf8EncodeFast (*)(const uint8_t* block_end, size_t n, uint8_t* out);
struct Utf8EncodeFastVersions {
    const char* name;
    Utf8EncodeFastVersion encode;
    Utf8EncodeFastVersion encode_span;
    Utf8EncodeLastVersion encode_last;
};
constexpr int utf8_encode_fast_version_count = 2;
// plain, ssse3
Utf8EncodeFastVersions utf8_encode_fast_version(int index);
