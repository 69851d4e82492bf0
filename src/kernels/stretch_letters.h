// Where a stretch of Thai letters and marks ends: the first unit from
// `from` (below `limit`) that is no TIS-620 letter or mark, with whether a
// mark that may move (a tone mark, THANTHAKHAT) stood among the letters
// passed. The letters and marks are the units 0xA1..0xCE, 0xD0..0xDA,
// 0xE0..0xE5 and 0xE7..0xEE; the movable marks 0xE8..0xEC. Sixteen units
// at a time where the machine has SSE2, beside its plain twin, which the
// dictionary tests hold it against (and against the dictionary's table of
// stretch units).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int is_stretch_letter_unit(uint8_t u) {
    return (u >= 0xA1 && u <= 0xCE) || (u >= 0xD0 && u <= 0xDA) || (u >= 0xE0 && u <= 0xE5) || (u >= 0xE7 && u <= 0xEE);
}

inline size_t stretch_letters_end_plain(const uint8_t* units, size_t from, size_t limit, int& movable) {
    size_t end = from;
    while (end < limit && is_stretch_letter_unit(units[end])) {
        movable |= units[end] >= 0xE8 && units[end] <= 0xEC;
        ++end;
    }
    return end;
}

#if defined(__SSE2__)
// The lanes of `block` within [low, high]: subtracted to start at 0, an
// unsigned minimum tells the lanes at or below the width.
inline __m128i stretch_lanes_within(__m128i block, uint8_t low, uint8_t high) {
    const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8(static_cast<char>(low)));
    const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
}
#endif

// Why this is fast: four range tests of sixteen lanes each and one mask
// take the place of a table lookup and a branch a unit; a stretch of Thai
// text runs 15 to 25 units between spaces, so most stretches are one or two
// blocks. On 1 MiB of clean Thai text (bench/throughput.sh's) the hand-off
// to the dictionary stage takes 7.5 million instructions of its own
// (callgrind).
inline size_t stretch_letters_end(const uint8_t* units, size_t from, size_t limit, int& movable) {
    size_t end = from;
#if defined(__SSE2__)
    __m128i marks = _mm_setzero_si128();
    while (end + 16 <= limit) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + end));
        const __m128i letters = _mm_or_si128(
            _mm_or_si128(stretch_lanes_within(block, 0xA1, 0xCE), stretch_lanes_within(block, 0xD0, 0xDA)),
            _mm_or_si128(stretch_lanes_within(block, 0xE0, 0xE5), stretch_lanes_within(block, 0xE7, 0xEE)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(letters));
        const __m128i movable_lanes = _mm_and_si128(stretch_lanes_within(block, 0xE8, 0xEC), letters);
        if (mask != 0xFFFF) {
            // Only the lanes before the first that is no letter count.
            const unsigned before = static_cast<unsigned>(__builtin_ctz(~mask));
            const unsigned movable_mask = static_cast<unsigned>(_mm_movemask_epi8(movable_lanes)) & ((1u << before) - 1);
            movable |= movable_mask != 0 || _mm_movemask_epi8(marks) != 0;
            return end + before;
        }
        marks = _mm_or_si128(marks, movable_lanes);
        end += 16;
    }
    movable |= _mm_movemask_epi8(marks) != 0;
#endif
    return stretch_letters_end_plain(units, end, limit, movable);
}
