// How many bytes a span of units takes in UTF-8, for positions in bytes:
// the kernel (kernels/utf8_span_length.h) with this encoding's stand-ins.
// Every unit but a stand-in is 1, 2 or 3 bytes by its value alone; a
// stand-in counts as 3, and its caller puts the length of the character
// behind it in its place, from the foreign queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>


#include "tis_unicode.h"
#include "utf8_span_length.h"

static_assert(foreign_char_unit >= 0xA0 && zero_width_unit >= 0xA0, "the kernel counts a stand-in as 3 bytes");

inline Utf8SpanLength utf8_span_length_plain(const uint8_t* units, size_t count) {
    Utf8SpanLength span{0, 0};
    for (size_t i = 0; i < count; ++i) {
        span.length += is_stand_in(units[i]) ? 3 : utf8_length_of_unit(units[i]);
        span.stand_ins += is_stand_in(units[i]);
    }
    return span;
}

inline Utf8SpanLength utf8_span_length(const uint8_t* units, size_t count) {
    return utf8_span_length_kernel(units, count, foreign_char_unit, zero_width_unit);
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
