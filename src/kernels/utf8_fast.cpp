// Why this is fast. Thai UTF-8 is almost all E0 B8 xx / E0 B9 xx with
// ASCII spaces and line feeds between. The AVX2 version takes 32 input
// bytes a step whatever they hold, so that where a step begins never waits
// on what the step before found: every byte is tried as the start of a
// character (ASCII as itself, E0 with its next two bytes, read by loads one
// and two bytes further on, as a Thai letter), the step is whole when every
// byte is such a start or one of a letter's two other bytes, and the units
// of the starts are packed together with four byte shuffles from tables of
// 256 eight-byte patterns (one for the first eight bytes of a 16-byte lane,
// one for the second, so that no index is adjusted in the loop). The SSE2 version (no byte shuffle) tests 48 bytes
// at once against the pattern of 16 letters and makes the units one by one.
// A letter whose unit would fall outside 0xA1..0xFB (U+0E00, U+0E5C and
// above) ends the stretch, so every version stops at the same byte.
//
// Measured with bench/micro_bench (utf8_fast_path, the UTF-8 form of the
// bench's Thai text, 16 KiB at a time, one shared machine): AVX2 6.1-6.6
// GB/s; SSE2 2.0 GB/s (Thai stretches here are about 16 letters, so the
// 48-byte test rarely takes more than one stretch); scalar 1.3-1.7 GB/s.
#include "utf8_fast.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLYPHSORT_X86 1
#endif

namespace {

// The unit of E0 `second` `third`, or 0 when it has none.
inline uint8_t thai_unit(uint8_t second, uint8_t third) {
    if ((second & 0xFE) != 0xB8 || (third & 0xC0) != 0x80) return 0;
    unsigned unit = 0xA0u + ((second & 1u) << 6) + (third & 0x3Fu);
    return unit >= 0xA1 && unit <= 0xFB ? static_cast<uint8_t>(unit) : 0;
}

// From `done` on, one character at a time.
Utf8Fast scalar_from(const uint8_t* bytes, size_t n, uint8_t* units, Utf8Fast done) {
    size_t i = done.consumed, u = done.count;
    while (i < n) {
        uint8_t byte = bytes[i];
        if (byte < 0x80) {
            units[u++] = byte;
            i += 1;
            continue;
        }
        if (byte != 0xE0 || i + 3 > n) break;
        uint8_t unit = thai_unit(bytes[i + 1], bytes[i + 2]);
        if (unit == 0) break;
        units[u++] = unit;
        i += 3;
    }
    return Utf8Fast{i, u};
}

Utf8Fast decode_scalar(const uint8_t* bytes, size_t n, uint8_t* units) {
    return scalar_from(bytes, n, units, Utf8Fast{0, 0});
}

#if GLYPHSORT_X86

// The pattern of 16 Thai letters in 48 bytes, by position modulo 3: lead
// E0, then B8 or B9, then a continuation byte. Vector k starts at byte 16k,
// so at phase 16k mod 3.
alignas(16) const uint8_t pattern_mask[3][16] = {
    {0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF},
    {0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE},
    {0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0, 0xFF, 0xFE, 0xC0},
};
alignas(16) const uint8_t pattern_value[3][16] = {
    {0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0},
    {0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8},
    {0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80, 0xE0, 0xB8, 0x80},
};

// The lanes that hold a letter's last byte, by vector.
alignas(16) const uint8_t last_byte_lanes[3][16] = {
    {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0},
    {0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
    {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF},
};

// How many whole letters at the start of these 48 bytes match the pattern
// and have a TIS-620 byte: a last byte 80 after B8 (U+0E00) or 9C..BF after
// B9 (U+0E5C..U+0E7F) counts as a mismatch.
inline unsigned matching_letters(const uint8_t* at) {
    uint64_t matched = 0;
    for (int k = 0; k < 3; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        // The byte before each, not reading before the window.
        __m128i before = k == 0 ? _mm_slli_si128(v, 1) : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k - 1));
        __m128i masked = _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern_mask[k])));
        __m128i same = _mm_cmpeq_epi8(masked, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern_value[k])));
        __m128i no_byte = _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(0xB8))),
                          _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x80)))),
            _mm_and_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(static_cast<char>(0xB9))),
                          _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0x9C))), v)));
        // Only a last byte can be one without a TIS-620 byte.
        no_byte = _mm_and_si128(no_byte, _mm_load_si128(reinterpret_cast<const __m128i*>(last_byte_lanes[k])));
        unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(no_byte, same)));
        matched |= static_cast<uint64_t>(lanes) << (16 * k);
    }
    unsigned first_mismatch = static_cast<unsigned>(__builtin_ctzll(~matched));  // 48 when all match
    return first_mismatch / 3;
}

// After a Thai stretch: the one ASCII byte (a space, a line feed) that so
// often stands between two Thai stretches is taken at once, without a
// turn of the loop and its unforeseeable branch.
inline void take_one_ascii(const uint8_t* bytes, size_t n, uint8_t* units, size_t& i, size_t& u) {
    if (i == n) return;
    uint8_t next = bytes[i];
    units[u] = next;
    size_t ascii = next < 0x80;
    i += ascii;
    u += ascii;
}

// SSE2: 48 bytes tested at once against the pattern of 16 Thai letters,
// as many whole letters taken as match, and their units made one by one
// (SSE2 has no byte shuffle to gather them).
Utf8Fast decode_sse2(const uint8_t* bytes, size_t n, uint8_t* units) {
    size_t i = 0, u = 0;
    while (i + 48 <= n) {
        if (bytes[i] < 0x80) {
            // ASCII up to the first byte with its high bit set.
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(units + u), v);
            unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
            unsigned ascii = high == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(high));
            i += ascii;
            u += ascii;
            continue;
        }
        unsigned letters = matching_letters(bytes + i);
        if (letters == 0) break;
        // All sixteen made, whatever matched, so that the loop has a fixed length.
        for (unsigned j = 0; j < 16; ++j)
            units[u + j] = static_cast<uint8_t>(0xA0u + ((bytes[i + 3 * j + 1] & 1u) << 6) + (bytes[i + 3 * j + 2] & 0x3Fu));
        i += 3 * letters;
        u += letters;
        take_one_ascii(bytes, n, units, i, u);
    }
    return scalar_from(bytes, n, units, Utf8Fast{i, u});
}

// For packing the units of a window together: for each mask of eight
// bytes, the places of its set bits in order, counted from the start of
// the eight (`index`) or from eight before them (`index_high`, for the
// second eight of a 16-byte lane).
struct PackIndices {
    alignas(8) uint8_t index[256][8];
    alignas(8) uint8_t index_high[256][8];
};

constexpr PackIndices make_pack_indices() {
    PackIndices table{};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (mask & (1 << bit)) {
                table.index[mask][k] = static_cast<uint8_t>(bit);
                table.index_high[mask][k++] = static_cast<uint8_t>(bit + 8);
            }
    }
    return table;
}

constexpr PackIndices pack_indices = make_pack_indices();

#define GLYPHSORT_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// The bytes of `candidates` whose bit is set in `starts`, in order, to
// `out`; yields how many. Eight at a time by shuffles; each store writes
// eight bytes, the ones past the count are overwritten later. Inlined at
// both calls: out of line, as a build with the sanitizers left it, its
// vector went through memory on every step.
[[gnu::always_inline]] GLYPHSORT_AVX2 inline size_t pack_units(__m256i candidates, uint32_t starts, uint8_t* out) {
    const __m128i low = _mm256_castsi256_si128(candidates);
    const __m128i high = _mm256_extracti128_si256(candidates, 1);
    const unsigned m0 = starts & 0xFF, m1 = (starts >> 8) & 0xFF, m2 = (starts >> 16) & 0xFF, m3 = starts >> 24;
    const __m128i i0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_indices.index[m0]));
    const __m128i i1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_indices.index_high[m1]));
    const __m128i i2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_indices.index[m2]));
    const __m128i i3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_indices.index_high[m3]));
    const size_t c0 = static_cast<size_t>(__builtin_popcount(m0)), c1 = static_cast<size_t>(__builtin_popcount(m1));
    const size_t c2 = static_cast<size_t>(__builtin_popcount(m2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(low, i0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c0), _mm_shuffle_epi8(low, i1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c0 + c1), _mm_shuffle_epi8(high, i2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c0 + c1 + c2), _mm_shuffle_epi8(high, i3));
    return static_cast<size_t>(__builtin_popcount(starts));
}

// AVX2: 32 input bytes a step, whatever mix of ASCII and Thai they hold,
// so that where the next step begins never waits on what this one found.
// Each byte is looked at as the first of a character: ASCII stands for
// itself; E0 with the right two bytes after it (read by loads one and two
// bytes further on) makes a Thai unit. The step is whole when every byte
// is ASCII, such an E0, or one of the two bytes after it (also those that
// an E0 at the end of the step before carried over); then the units of the
// character starts are packed together. Otherwise the step takes the whole
// characters before the first byte that is none of these, and the stretch
// ends there.
GLYPHSORT_AVX2 Utf8Fast decode_avx2(const uint8_t* bytes, size_t n, uint8_t* units) {
    size_t i = 0, u = 0;
    uint32_t carried = 0;  // bytes at the start of this step that belong to a Thai letter before it
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i row_mask = _mm256_set1_epi8(static_cast<char>(0xFE));
    const __m256i row = _mm256_set1_epi8(static_cast<char>(0xB8));
    const __m256i tail_mask = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i tail = _mm256_set1_epi8(static_cast<char>(0x80));
    while (i + 34 <= n) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 2));
        // 0xA0 + ((second & 1) << 6) + (last & 0x3F), then inside 0xA1..0xFB;
        // for a last byte 80..BF (the only one a letter has), last + 0x20
        // wraps to 0xA0 + (last & 0x3F).
        const __m256i b9 = _mm256_slli_epi16(_mm256_and_si256(v1, _mm256_set1_epi8(1)), 6);
        const __m256i unit = _mm256_add_epi8(_mm256_add_epi8(v2, b9), _mm256_set1_epi8(0x20));
        const __m256i offset = _mm256_sub_epi8(unit, _mm256_set1_epi8(static_cast<char>(0xA1)));
        const __m256i inside = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(0x5A)), offset);
        const __m256i thai = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(v0, lead), inside),
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v1, row_mask), row),
                             _mm256_cmpeq_epi8(_mm256_and_si256(v2, tail_mask), tail)));
        const uint32_t ascii = ~static_cast<uint32_t>(_mm256_movemask_epi8(v0));
        const uint32_t letters = static_cast<uint32_t>(_mm256_movemask_epi8(thai));
        const uint64_t after_letters = (static_cast<uint64_t>(letters) << 1) | (static_cast<uint64_t>(letters) << 2);
        const uint32_t covered = ascii | letters | static_cast<uint32_t>(after_letters) | carried;
        const __m256i candidates = _mm256_blendv_epi8(v0, unit, thai);
        if (covered == 0xFFFFFFFFu) {
            u += pack_units(candidates, ascii | letters, units + u);
            carried = static_cast<uint32_t>(after_letters >> 32);
            i += 32;
            continue;
        }
        // The characters before the first byte that none of them covers.
        const unsigned first_other = static_cast<unsigned>(__builtin_ctz(~covered));
        u += pack_units(candidates, (ascii | letters) & ((1u << first_other) - 1), units + u);
        return scalar_from(bytes, n, units, Utf8Fast{i + first_other, u});
    }
    // The bytes a letter of the last step carried over are taken with it.
    return scalar_from(bytes, n, units, Utf8Fast{i + static_cast<size_t>(__builtin_popcount(carried)), u});
}

#endif

#if GLYPHSORT_X86
int has_avx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

Utf8FastVersion chosen_version() {
#if GLYPHSORT_X86
    if (has_avx2()) return decode_avx2;
    return decode_sse2;
#else
    return decode_scalar;
#endif
}

}  // namespace

Utf8Fast utf8_fast_units(const uint8_t* bytes, size_t n, uint8_t* units) {
    static const Utf8FastVersion chosen = chosen_version();
    return chosen(bytes, n, units);
}

Utf8FastVersions utf8_fast_version(int index) {
    switch (index) {
        case 0: return {"scalar", decode_scalar};
#if GLYPHSORT_X86
        case 1: return {"sse2", decode_sse2};
        case 2: return {"avx2", has_avx2() ? decode_avx2 : nullptr};
#else
        case 1: return {"sse2", nullptr};
        case 2: return {"avx2", nullptr};
#endif
        default: return {"", nullptr};
    }
}
