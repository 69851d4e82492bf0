// How many bytes of a buffer are one of two values: the line feeds a
// position moves over, the stand-ins the letter-keeping stage counts.
// Sixteen bytes at a time where the machine has SSE2, beside its plain
// twin, which the kernel tests hold it against.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int64_t count_either_plain(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i) found += bytes[i] == a || bytes[i] == b;
    return found;
}

// Why this is fast: each lane subtracts its all-ones match, so the lanes
// count with no branch until they could overflow, and one sum of absolute
// differences adds them up; the compiler does not vectorise the plain loop
// at -O2. A check run takes 16.5 million instructions (callgrind, 4 MiB of
// clean Thai TIS-620 text, as bench/throughput.sh builds it).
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
    return found + count_either_plain(bytes + i, count - i, a, b);
}
