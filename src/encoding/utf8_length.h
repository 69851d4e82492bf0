// How many bytes a span of units takes in UTF-8, for positions in bytes.
//
// Every unit but a stand-in is 1, 2 or 3 bytes by its value alone: 1, plus
// 1 from 0x80, plus 1 from 0xA0. A stand-in counts as 3 so; its caller
// puts the length of the character behind it in its place, from the
// foreign queue. Sixteen units at a time where the machine has SSE2: the
// two thresholds and the stand-ins are byte masks, with no branch, turned
// into each lane's length and added up by sums of absolute differences.
// Measured with callgrind on a -u check of 4 MB of Thai UTF-8 with --format
// gnu: 56.7 million instructions for the run when the units were summed one
// at a time through a table (12.5 a unit in the sum), 36.3 million with the
// masks counted by popcount, against 28.3 million without counting. But
// without -mpopcnt each popcount is a call into libgcc: on the UTF-8 form of
// 4 MiB of clean Thai TIS-620 (repeated from the examples as
// bench/throughput.sh does) those calls were 10.6% of a -u -f --format gnu
// run. With the sums in their place, callgrind counted for -u --format gnu
// 54.5 million instructions against 71.5 million (46.1 million without
// counting), for -u -f --format gnu 137.6 million against 155.4 million, for
// -u -k --format gnu 141.6 million against 159.2 million. The tests hold it
// against utf8_span_length_plain, its plain twin.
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
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i below_a0 = _mm_set1_epi8(0x1F);
    const __m128i foreign = _mm_set1_epi8(static_cast<char>(foreign_char_unit));
    const __m128i zero_width = _mm_set1_epi8(static_cast<char>(zero_width_unit));
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // Each lane's length: 1, less -1 (all ones) from 0x80, less -1 from 0xA0.
        const __m128i from_80 = _mm_cmplt_epi8(block, zero);
        const __m128i from_a0 = _mm_cmpgt_epi8(_mm_xor_si128(block, sign), below_a0);
        const __m128i lengths = _mm_sub_epi8(_mm_sub_epi8(one, from_80), from_a0);
        const __m128i stand_ins =
            _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(block, foreign), _mm_cmpeq_epi8(block, zero_width)), one);
        // The lanes added up by two sums of absolute differences, eight lanes each.
        const __m128i length_sums = _mm_sad_epu8(lengths, zero);
        const __m128i stand_in_sums = _mm_sad_epu8(stand_ins, zero);
        span.length += _mm_cvtsi128_si32(length_sums) + _mm_extract_epi16(length_sums, 4);
        span.stand_ins += _mm_cvtsi128_si32(stand_in_sums) + _mm_extract_epi16(stand_in_sums, 4);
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
