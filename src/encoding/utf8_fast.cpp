// Why this is fast. Thai UTF-8 is almost all E0 B8 xx / E0 B9 xx with
// ASCII spaces and line feeds between. The vector versions test 16 (SSE2)
// or 32 (AVX2) bytes for ASCII with one movemask and copy them as they are;
// at a Thai letter they test 48 bytes at once against the E0, B8/B9,
// continuation pattern of 16 letters with three compares, take as many
// whole letters as match, and make their units (0xA0 + the low six bits of
// the last byte, + 0x40 after B9) with byte shuffles where the processor
// has them (AVX2 implies SSSE3), else one by one from the checked bytes.
// A letter whose unit would fall outside 0xA1..0xFB (U+0E00, U+0E5C and
// above) ends the stretch, so the vector versions and the scalar one stop
// at the same byte. Measured on the UTF-8 form of the Thai sample text
// (bench/micro_bench, utf8_fast_units): see README's performance section.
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

// How many whole letters at the start of these 48 bytes match the pattern.
inline unsigned matching_letters(const uint8_t* at) {
    uint64_t matched = 0;
    for (int k = 0; k < 3; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        __m128i masked = _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern_mask[k])));
        __m128i same = _mm_cmpeq_epi8(masked, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern_value[k])));
        matched |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(same))) << (16 * k);
    }
    unsigned first_mismatch = static_cast<unsigned>(__builtin_ctzll(~matched));  // 48 when all match
    return first_mismatch / 3;
}

// How many of the first `letters` units in `made` lie in 0xA1..0xFB:
// unit - 0xA1 at most 0x5A.
inline unsigned units_inside(__m128i made, unsigned letters) {
    __m128i offset = _mm_sub_epi8(made, _mm_set1_epi8(static_cast<char>(0xA1)));
    __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x5A)), offset);
    unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(inside)) & 0xFFFF;
    unsigned first_outside = outside == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(outside));
    return first_outside < letters ? first_outside : letters;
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
        // All sixteen made one by one, whatever matched, so that the loop
        // has a fixed length.
        for (unsigned j = 0; j < 16; ++j)
            units[u + j] = static_cast<uint8_t>(0xA0u + ((bytes[i + 3 * j + 1] & 1u) << 6) + (bytes[i + 3 * j + 2] & 0x3Fu));
        letters = units_inside(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + u)), letters);
        if (letters == 0) break;
        i += 3 * letters;
        u += letters;
        take_one_ascii(bytes, n, units, i, u);
    }
    return scalar_from(bytes, n, units, Utf8Fast{i, u});
}

// The second and last bytes of 16 letters in 48 bytes, gathered by byte
// shuffles: letter j has its second byte at 3j + 1 and its last at 3j + 2.
__attribute__((target("avx2"))) inline __m128i gather_units(const uint8_t* at) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
    const char z = -128;  // a shuffle index that yields 0
    // Last bytes: letters 0..4 in v0 (2, 5, 8, 11, 14), 5..9 in v1 (1, 4,
    // 7, 10, 13), 10..15 in v2 (0, 3, 6, 9, 12, 15).
    __m128i last = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z)),
                     _mm_shuffle_epi8(v1, _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z))),
        _mm_shuffle_epi8(v2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)));
    // Second bytes: letters 0..4 in v0 (1, 4, 7, 10, 13), 5..10 in v1 (0,
    // 3, 6, 9, 12, 15), 11..15 in v2 (2, 5, 8, 11, 14).
    __m128i second = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z)),
                     _mm_shuffle_epi8(v1, _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z))),
        _mm_shuffle_epi8(v2, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)));
    // 0xA0 + ((second & 1) << 6) + (last & 0x3F)
    __m128i b9 = _mm_slli_epi16(_mm_and_si128(second, _mm_set1_epi8(1)), 6);
    return _mm_add_epi8(_mm_add_epi8(_mm_and_si128(last, _mm_set1_epi8(0x3F)), b9), _mm_set1_epi8(static_cast<char>(0xA0)));
}

__attribute__((target("avx2"))) Utf8Fast decode_avx2(const uint8_t* bytes, size_t n, uint8_t* units) {
    size_t i = 0, u = 0;
    while (i + 48 <= n) {
        if (bytes[i] < 0x80) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(units + u), v);
            unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
            unsigned ascii = high == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(high));
            i += ascii;
            u += ascii;
            continue;
        }
        unsigned letters = matching_letters(bytes + i);
        if (letters == 0) break;
        __m128i made = gather_units(bytes + i);
        letters = units_inside(made, letters);
        if (letters == 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + u), made);
        i += 3 * letters;
        u += letters;
        take_one_ascii(bytes, n, units, i, u);
    }
    return scalar_from(bytes, n, units, Utf8Fast{i, u});
}

#endif

Utf8FastVersion chosen_version() {
#if GLYPHSORT_X86
    if (__builtin_cpu_supports("avx2")) return decode_avx2;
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
        case 2: return {"avx2", __builtin_cpu_supports("avx2") ? decode_avx2 : nullptr};
#else
        case 1: return {"sse2", nullptr};
        case 2: return {"avx2", nullptr};
#endif
        default: return {"", nullptr};
    }
}
