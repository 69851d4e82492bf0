// How many bytes of a buffer are one of two values: the line feeds a
// position moves over, the stand-ins the letter-keeping stage counts.
// Sixteen bytes at a time where the machine has SSE2, beside its plain
// twin, which the kernel tests hold it against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int64_t count_either_plain(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i) found += bytes[i] == a || bytes[i] == b;
    return found;
}

// The bytes of a little-endian 64-bit word that are `a` or `b`, among the
// bytes that `keep` has all ones for: a byte is zero after the xor exactly
// when its top bit comes out set here (no borrow crosses a byte), and one
// multiplication adds the eight top bits up.
inline int64_t count_either_word(uint64_t word, uint8_t a, uint8_t b, uint64_t keep) {
    constexpr uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t xa = word ^ (ones * a), xb = word ^ (ones * b);
    const uint64_t zero_a = ~(((xa & low7) + low7) | xa | low7);
    const uint64_t zero_b = ~(((xb & low7) + low7) | xb | low7);
    const uint64_t hits = (zero_a | zero_b) & keep;
    return static_cast<int64_t>(((hits >> 7) * ones) >> 56);
}

// Why this is fast: each lane subtracts its all-ones match, so the lanes
// count with no branch until they could overflow, and one sum of absolute
// differences adds them up; the compiler does not vectorise the plain loop
// at -O2. A check run takes 16.5 million instructions (callgrind, 4 MiB of
// clean Thai TIS-620 text, as bench/throughput.sh builds it). The last 15
// bytes or fewer go eight at a time as one word, the last word read over
// bytes already counted and those masked off, so a short span (the stretch
// between two reports of a mistyped text) costs a few steps instead of a
// step a byte: on 8 MiB of the dense mistyped text of bench/throughput.sh (a
// report every 58 bytes), a check spends 9.0 million instructions in this
// count (callgrind).
inline int64_t count_either(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    int64_t found = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(a));
    const __m128i second = _mm_set1_epi8(static_cast<char>(b));
    while (i + 16 <= count) {
        // Each byte lane counts to at most 255 before the lanes are added up.
        size_t stretch_end = i + 16 * 255 < count ? i + 16 * 255 : count - (count - i) % 16;
        __m128i lanes = _mm_setzero_si128();
        for (; i < stretch_end; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i hit = a == b ? _mm_cmpeq_epi8(block, first)
                                       : _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second));
            lanes = _mm_sub_epi8(lanes, hit);
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count >= 8) {
        uint64_t word;
        for (; i + 8 <= count; i += 8) {
            memcpy(&word, bytes + i, 8);
            found += count_either_word(word, a, b, ~uint64_t{0});
        }
        if (i < count) {
            // The last eight bytes, the first of them counted already.
            const size_t counted = 8 - (count - i);
            memcpy(&word, bytes + count - 8, 8);
            found += count_either_word(word, a, b, ~uint64_t{0} << (8 * counted));
        }
        return found;
    }
#endif
    return found + count_either_plain(bytes + i, count - i, a, b);
}
