// Why this is fast: sixteen units become their bytes with eight byte
// interleaves, four shuffles and four stores, instead of sixteen table
// look-ups and stores one after the other. A Thai form is E0, then B8 for
// U+0E01..U+0E3F (units 0xA1..0xDF) or B9 for U+0E40..U+0E5B (units
// 0xE0..0xFB), then the unit less 0x20, or less 0x60 for the second row;
// an ASCII unit is its own byte. Each unit is laid out as a four-byte word
// of its three possible bytes (interleaving the vectors of first, second
// and last bytes), and the forms of four units are picked out of their
// words by one shuffle, chosen by which of the four are Thai. The last
// units of a span, fewer than sixteen, go the same way, so that a drain's
// tail is not encoded one unit at a time: as the span's last sixteen
// units, the first of them written again over their own bytes; in a span
// shorter than sixteen, moved down to the start of a block whose other
// units are NULs (one byte each, left uncounted at the end).
//
// Measured with bench/micro_bench (one shared machine, the text's units
// 200 at a time, each a span): SSSE3 3.0-3.2 GB/s of units, plain 0.6;
// utf8_block_encode (the writer, to /dev/null) 1.8-1.9 GB/s.
#include "utf8_encode_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLYPHSORT_X86 1
#endif

namespace {

constexpr size_t block_units = 16;

inline bool is_thai_letter_unit(uint8_t unit) { return unit >= 0xA1 && unit <= 0xFB; }

// Whether every one of `count` units is ASCII or a Thai letter.
bool all_ascii_or_thai(const uint8_t* units, size_t count) {
    bool all_taken = true;
    for (size_t i = 0; i < count; ++i) all_taken = all_taken && (units[i] < 0x80 || is_thai_letter_unit(units[i]));
    return all_taken;
}

// The forms of `count` units, each ASCII or a Thai letter, one at a time;
// yields how many bytes they took.
size_t put_plain(const uint8_t* units, size_t count, uint8_t* out) {
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t unit = units[i];
        if (unit < 0x80) {
            out[written++] = unit;
            continue;
        }
        out[written++] = 0xE0;
        out[written++] = unit < 0xE0 ? 0xB8 : 0xB9;
        out[written++] = static_cast<uint8_t>(unit < 0xE0 ? unit - 0x20 : unit - 0x60);
    }
    return written;
}

// One unit at a time, a block of sixteen only when each is ASCII or a Thai letter.
Utf8EncodeFast encode_plain(const uint8_t* units, size_t n, uint8_t* out) {
    size_t taken = 0, written = 0;
    while (taken + block_units <= n && all_ascii_or_thai(units + taken, block_units)) {
        written += put_plain(units + taken, block_units, out + written);
        taken += block_units;
    }
    return Utf8EncodeFast{taken, written};
}

Utf8EncodeFast encode_last_plain(const uint8_t* block_end, size_t n, uint8_t* out) {
    if (n == 0 || !all_ascii_or_thai(block_end - n, n)) return Utf8EncodeFast{0, 0};
    return Utf8EncodeFast{n, put_plain(block_end - n, n, out)};
}

// The blocks, then the units after them, fewer than sixteen, if every one
// is ASCII or a Thai letter and at least sixteen were given.
Utf8EncodeFast encode_span_plain(const uint8_t* units, size_t n, uint8_t* out) {
    Utf8EncodeFast done = encode_plain(units, n, out);
    const size_t left = n - done.taken;
    if (n < block_units || left == 0 || left >= block_units || !all_ascii_or_thai(units + done.taken, left)) return done;
    return Utf8EncodeFast{n, done.written + put_plain(units + done.taken, left, out + done.written)};
}

#if GLYPHSORT_X86

// For four units whose Thai ones are the bits of `thai` (bit k: unit k),
// each laid out as a word of its three possible bytes (its own byte or E0,
// then B8 or B9, then the last byte, then a spare): which bytes of the four
// words make their forms, in order, and how long the forms are together.
struct GroupPicks {
    alignas(16) uint8_t pick[16][16];
    uint8_t length[16];
};

constexpr GroupPicks make_group_picks() {
    GroupPicks s{};
    for (int thai = 0; thai < 16; ++thai) {
        int p = 0;
        for (int k = 0; k < 16; ++k) s.pick[thai][k] = 0x80;
        for (int unit = 0; unit < 4; ++unit) {
            s.pick[thai][p++] = static_cast<uint8_t>(4 * unit);
            if (thai & (1 << unit)) {
                s.pick[thai][p++] = static_cast<uint8_t>(4 * unit + 1);
                s.pick[thai][p++] = static_cast<uint8_t>(4 * unit + 2);
            }
        }
        s.length[thai] = static_cast<uint8_t>(p);
    }
    return s;
}

constexpr GroupPicks group_picks = make_group_picks();

// For the last n of sixteen units: lanes n.. of the window that starts at
// entry 16 - n are 0x80, which a shuffle makes zero, an ASCII NUL.
alignas(16) constexpr uint8_t move_down[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                               11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#define GLYPHSORT_SSSE3 __attribute__((target("ssse3")))

GLYPHSORT_SSSE3 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The Thai lanes of sixteen units (unit - 0xA1 no more than 0x5A,
// unsigned), and whether each unit is ASCII (top bit clear) or Thai.
GLYPHSORT_SSSE3 inline __m128i thai_lanes(__m128i v) {
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x5A)), offset);
}
GLYPHSORT_SSSE3 inline int all_taken(__m128i v, __m128i thai) {
    return (static_cast<unsigned>(_mm_movemask_epi8(thai)) | ~static_cast<unsigned>(_mm_movemask_epi8(v)) | ~0xFFFFu) ==
           0xFFFFFFFFu;
}

// The forms of four units, whose words are the four lanes of `words`.
GLYPHSORT_SSSE3 inline uint8_t* put_group(__m128i words, unsigned thai, uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(words, _mm_load_si128(reinterpret_cast<const __m128i*>(group_picks.pick[thai]))));
    return out + group_picks.length[thai];
}

// The forms of sixteen units, each ASCII or a Thai letter: every unit
// laid out as its word by interleaving its three possible bytes, then each
// four words' forms picked out of them by one shuffle. Yields the end of
// what it wrote; it stores 16 bytes from each group's start.
GLYPHSORT_SSSE3 inline uint8_t* put_block(__m128i v, __m128i thai, uint8_t* out) {
    const unsigned thai_bits = static_cast<unsigned>(_mm_movemask_epi8(thai));
    const __m128i second_row = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xE0))), v);
    const __m128i first = _mm_or_si128(_mm_and_si128(thai, _mm_set1_epi8(static_cast<char>(0xE0))),
                                       _mm_andnot_si128(thai, v));
    const __m128i second = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0xB8)), second_row);
    const __m128i third = _mm_sub_epi8(_mm_sub_epi8(v, _mm_set1_epi8(0x20)), _mm_and_si128(second_row, _mm_set1_epi8(0x40)));
    const __m128i pairs_low = _mm_unpacklo_epi8(first, second), pairs_high = _mm_unpackhi_epi8(first, second);
    const __m128i lasts_low = _mm_unpacklo_epi8(third, third), lasts_high = _mm_unpackhi_epi8(third, third);
    out = put_group(_mm_unpacklo_epi16(pairs_low, lasts_low), thai_bits & 0xF, out);
    out = put_group(_mm_unpackhi_epi16(pairs_low, lasts_low), (thai_bits >> 4) & 0xF, out);
    out = put_group(_mm_unpacklo_epi16(pairs_high, lasts_high), (thai_bits >> 8) & 0xF, out);
    return put_group(_mm_unpackhi_epi16(pairs_high, lasts_high), thai_bits >> 12, out);
}

// (Inlined into the span's version too, which a drain calls for every
// stretch between two stand-ins.)
__attribute__((target("ssse3"), always_inline)) inline Utf8EncodeFast blocks_ssse3(const uint8_t* units, size_t n,
                                                                                    uint8_t* out) {
    size_t taken = 0;
    uint8_t* at = out;
    while (taken + block_units <= n) {
        const __m128i v = load(units + taken);
        const __m128i thai = thai_lanes(v);
        if (!all_taken(v, thai)) break;
        at = put_block(v, thai, at);
        taken += block_units;
    }
    return Utf8EncodeFast{taken, static_cast<size_t>(at - out)};
}

GLYPHSORT_SSSE3 Utf8EncodeFast encode_ssse3(const uint8_t* units, size_t n, uint8_t* out) {
    return blocks_ssse3(units, n, out);
}

// The last n: the block moved down by 16 - n lanes, NULs after them, whose
// one byte each comes last and is not counted.
GLYPHSORT_SSSE3 Utf8EncodeFast encode_last_ssse3(const uint8_t* block_end, size_t n, uint8_t* out) {
    const __m128i v = _mm_shuffle_epi8(load(block_end - block_units), load(move_down + block_units - n));
    const __m128i thai = thai_lanes(v);
    if (n == 0 || !all_taken(v, thai)) return Utf8EncodeFast{0, 0};
    return Utf8EncodeFast{n, static_cast<size_t>(put_block(v, thai, out) - out) - (block_units - n)};
}

// The span: the blocks, then the last sixteen units as one more block, the
// first of them written a second time over their own bytes, found going
// back from the end by their count and their Thai letters' two more bytes
// each.
GLYPHSORT_SSSE3 inline Utf8EncodeFast span_after_blocks(const uint8_t* units, size_t n, uint8_t* out,
                                                        Utf8EncodeFast done) {
    const size_t left = n - done.taken;
    if (n < block_units || left == 0 || left >= block_units) return done;
    const __m128i v = load(units + n - block_units);
    const __m128i thai = thai_lanes(v);
    if (!all_taken(v, thai)) return done;
    const unsigned again = static_cast<unsigned>(_mm_movemask_epi8(thai)) & ((1u << (block_units - left)) - 1);
    const size_t back = block_units - left + 2 * static_cast<size_t>(__builtin_popcount(again));
    return Utf8EncodeFast{n, static_cast<size_t>(put_block(v, thai, out + done.written - back) - out)};
}

GLYPHSORT_SSSE3 Utf8EncodeFast encode_span_ssse3(const uint8_t* units, size_t n, uint8_t* out) {
    return span_after_blocks(units, n, out, blocks_ssse3(units, n, out));
}

int has_ssse3() { return __builtin_cpu_supports("ssse3"); }

#endif

Utf8EncodeFastVersions chosen_version() {
#if GLYPHSORT_X86
    if (has_ssse3()) return {"ssse3", encode_ssse3, encode_span_ssse3, encode_last_ssse3};
#endif
    return {"plain", encode_plain, encode_span_plain, encode_last_plain};
}

const Utf8EncodeFastVersions& chosen() {
    static const Utf8EncodeFastVersions versions = chosen_version();
    return versions;
}

}  // namespace

Utf8EncodeFast utf8_encode_thai_blocks(const uint8_t* units, size_t n, uint8_t* out) {
    return chosen().encode(units, n, out);
}

Utf8EncodeFast utf8_encode_thai_span(const uint8_t* units, size_t n, uint8_t* out) {
    return chosen().encode_span(units, n, out);
}

Utf8EncodeFast utf8_encode_thai_last(const uint8_t* block_end, size_t n, uint8_t* out) {
    return chosen().encode_last(block_end, n, out);
}

Utf8EncodeFastVersions utf8_encode_fast_version(int index) {
    switch (index) {
        case 0: return {"plain", encode_plain, encode_span_plain, encode_last_plain};
#if GLYPHSORT_X86
        case 1: return has_ssse3() ? Utf8EncodeFastVersions{"ssse3", encode_ssse3, encode_span_ssse3, encode_last_ssse3}
                                   : Utf8EncodeFastVersions{"ssse3", nullptr, nullptr, nullptr};
#else
        case 1: return {"ssse3", nullptr, nullptr, nullptr};
#endif
        default: return {"", nullptr, nullptr, nullptr};
    }
}
