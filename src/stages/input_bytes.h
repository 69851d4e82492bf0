// Where the fix stages' current input unit stands in bytes of the input,
// for the reports that give bytes (the offset, columns in bytes).
//
// The stages see units and never the encoding; the input side tells them
// how many bytes each unit took. In TIS-620 that is one byte each and
// nothing is counted (the byte position is the unit position). In UTF-8 a
// unit's length is fixed by its value, but a stand-in's is that of the
// character behind it, the n-th stand-in the stage sees being the n-th
// character queued for the writer, which the stage reads without taking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foreign_queue.h"
#include "utf8_length.h"

struct InputBytes {
    int64_t offset = 0;       // bytes before the current unit
    int64_t byte_column = 0;  // bytes since the last line feed
    // The length of each unit in UTF-8 (utf8_unit_lengths), 0 for a
    // stand-in; null: one byte each.
    const uint8_t* lengths = nullptr;
    const ForeignQueue* foreign = nullptr;  // the characters behind the stand-ins
    int64_t stand_ins = 0;                  // stand-ins seen so far
};

// The number of bytes of `unit`, the next unit the stage takes; counts a
// stand-in as seen.
inline int64_t input_unit_length(InputBytes& bytes, uint8_t unit) {
    if (bytes.lengths == nullptr) return 1;
    int64_t length = bytes.lengths[unit];
    if (length != 0) return length;
    const ForeignQueue& queue = *bytes.foreign;
    return queue.entries[bytes.stand_ins++ % queue.size].length;
}

// Moves past a unit of `length` bytes.
inline void input_bytes_pass(InputBytes& bytes, uint8_t unit, int64_t length) {
    bytes.offset += length;
    bytes.byte_column = unit == 0x0A ? 0 : bytes.byte_column + length;
}

// The bytes of units of UTF-8 input whose length with each stand-in as 3
// bytes is `span`; counts their stand-ins as seen.
inline int64_t input_span_length(InputBytes& bytes, const Utf8SpanLength& span) {
    int64_t length = span.length;
    const ForeignQueue& queue = *bytes.foreign;
    for (int64_t k = 0; k < span.stand_ins; ++k) length += queue.entries[bytes.stand_ins++ % queue.size].length - 3;
    return length;
}

// Moves past `count` units taken at once (a canonical run); `column` is
// the stage's column in units after them, the column in bytes when every
// unit is one byte.
inline void input_bytes_pass_run(InputBytes& bytes, const uint8_t* units, size_t count, int64_t column) {
    if (bytes.lengths == nullptr) {
        bytes.offset += static_cast<int64_t>(count);
        bytes.byte_column = column;
        return;
    }
    const Utf8SpanLines lines = utf8_span_lines(units, count);
    // The head's stand-ins are seen first.
    const int64_t head = input_span_length(bytes, lines.head);
    const int64_t tail = input_span_length(bytes, lines.tail);
    bytes.offset += head + tail;
    bytes.byte_column = lines.ends_line ? tail : bytes.byte_column + tail;
}

// The same one unit at a time: the plain twin, for the tests.
inline void input_bytes_pass_run_plain(InputBytes& bytes, const uint8_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i) input_bytes_pass(bytes, units[i], input_unit_length(bytes, units[i]));
}
