// Positions in a text: a column counted from 0 and a line, where only the
// line feed 0x0A ends a line. The stages count their positions with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint8_t line_feed = 0x0A;

// Moves a position over one character.
inline void advance_position_by(int64_t& column, int64_t& line, uint8_t unit) {
    column += 1;
    if (unit == line_feed) {
        column = 0;
        line += 1;
    }
}

// The number of line feeds among `count` bytes, one by one: the plain twin
// of count_line_feeds, which the tests hold it against.
inline int64_t count_line_feeds_plain(const uint8_t* bytes, size_t count) {
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i) found += bytes[i] == line_feed;
    return found;
}

// The number of line feeds among `count` bytes: sixteen at a time where
// the machine has SSE2, else one by one.
//
// Why this is fast: every stretch that a stage takes at once (the check
// pass's accepted stretches, the canonical runs of both fix stages) moves a
// position over it here, so each stage looks at every byte of the input in
// this loop. Sixteen bytes are compared at a time and each lane subtracts
// its all-ones match, so that the lanes count with no branch until they
// could overflow and one sum of absolute differences adds them up.
// Measured with callgrind on 4 MiB of clean Thai TIS-620 text, repeated
// from the examples as bench/throughput.sh does: a check run took 16.5
// million instructions, 43.5 million with the plain count; a -f run 54.3
// million against 106.6 million.
inline int64_t count_line_feeds(const uint8_t* bytes, size_t count) {
    int64_t found = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8(line_feed);
    while (i + 16 <= count) {
        // Each byte lane counts to at most 255 before the lanes are added up.
        size_t stretch_end = i + 16 * 255 < count ? i + 16 * 255 : count - (count - i) % 16;
        __m128i lanes = _mm_setzero_si128();
        for (; i < stretch_end; i += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, feed));
        }
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < count; ++i) found += bytes[i] == line_feed;
    return found;
}

// Moves a position over `count` characters.
inline void advance_position_over(int64_t& column, int64_t& line, const uint8_t* bytes, size_t count) {
    int64_t line_feeds = count_line_feeds(bytes, count);
    if (line_feeds == 0) {
        column += static_cast<int64_t>(count);
        return;
    }
    line += line_feeds;
    const uint8_t* last_feed = static_cast<const uint8_t*>(memrchr(bytes, line_feed, count));
    column = bytes + count - (last_feed + 1);
}
