// How many bytes a span of units takes in UTF-8, for positions in bytes.
//
// Every unit but a stand-in is 1, 2 or 3 bytes by its value alone: 1, plus
// 1 from 0x80, plus 1 from 0xA0. A stand-in counts as 3 so; its caller
// puts the length of the character behind it in its place, from the
// foreign queue. Sixteen units at a time where the machine has SSE2: the
// two thresholds and the stand-ins are three byte masks counted by
// popcount, with no branch. Measured with callgrind on a -u check of 4 MB of
// Thai UTF-8 with --format gnu: 56.7 million instructions for the run when
// the units were summed one at a time through a table (12.5 a unit in the
// sum), 36.3 million so, against 28.3 million without counting. The tests
// hold it against utf8_span_length_plain, its plain twin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tis_unicode.h"

struct Utf8SpanLength {
    int64_t length;     // with each stand-in as 3 bytes
    int64_t stand_ins;  // how many stand-ins there are
};

inline Utf8SpanLength utf8_span_length_plain(const uint8_t* units, size_t count) {
    Utf8SpanLength span{0, 0};
    for (size_t i = 0; i < count; ++i) {
        span.length += is_stand_in(units[i]) ? 3 : utf8_length_of_unit(units[i]);
        span.stand_ins += is_stand_in(units[i]);
    }
    return span;
}

inline Utf8SpanLength utf8_span_length(const uint8_t* units, size_t count) {
    Utf8SpanLength span{0, 0};
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i below_a0 = _mm_set1_epi8(0x1F);
    const __m128i foreign = _mm_set1_epi8(static_cast<char>(foreign_char_unit));
    const __m128i zero_width = _mm_set1_epi8(static_cast<char>(zero_width_unit));
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const int from_80 = _mm_movemask_epi8(block);
        const int from_a0 = _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(block, sign), below_a0));
        const int stand_ins =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, foreign), _mm_cmpeq_epi8(block, zero_width)));
        span.length += 16 + __builtin_popcount(from_80) + __builtin_popcount(from_a0);
        span.stand_ins += __builtin_popcount(stand_ins);
    }
#endif
    const Utf8SpanLength rest = utf8_span_length_plain(units + i, count - i);
    span.length += rest.length;
    span.stand_ins += rest.stand_ins;
    return span;
}

// A span of units cut just after its last line feed, each side's length:
// what moves a place in the text (its offset, and its column in bytes) over
// the span. With no line feed the head is empty.
struct Utf8SpanLines {
    Utf8SpanLength head;  // up to and with the last line feed
    Utf8SpanLength tail;  // after it, on the line the span ends on
    int ends_line;        // the span holds a line feed
};

inline Utf8SpanLines utf8_span_lines(const uint8_t* units, size_t count) {
    const uint8_t* const line_feed = static_cast<const uint8_t*>(memrchr(units, 0x0A, count));
    if (line_feed == nullptr) return Utf8SpanLines{{0, 0}, utf8_span_length(units, count), 0};
    const size_t head = static_cast<size_t>(line_feed + 1 - units);
    return Utf8SpanLines{utf8_span_length(units, head), utf8_span_length(units + head, count - head), 1};
}
