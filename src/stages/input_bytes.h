// How many bytes of the input each unit a fix stage takes stood for, and
// the advance of a TextPosition over such units.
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
#include "text_position.h"
#include "utf8_length.h"

// How many bytes of the input each unit the stage takes stood for.
struct InputBytes {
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

// The bytes of a unit that is no stand-in for a character of the input
// (a letter; a zero-width stand-in, always three bytes in UTF-8).
inline int64_t input_letter_length(const InputBytes& bytes, uint8_t unit) {
    if (bytes.lengths == nullptr) return 1;
    return bytes.lengths[unit] != 0 ? bytes.lengths[unit] : 3;
}

// Moves `at` past the next unit of the input, `unit`.
inline void input_position_pass(TextPosition& at, InputBytes& bytes, uint8_t unit) {
    text_position_pass(at, unit, input_unit_length(bytes, unit));
}

// The bytes of units of UTF-8 input whose length with each stand-in as 3
// bytes is `span`; counts their stand-ins as seen.
inline int64_t input_span_length(InputBytes& bytes, const Utf8SpanLength& span) {
    int64_t length = span.length;
    const ForeignQueue& queue = *bytes.foreign;
    for (int64_t k = 0; k < span.stand_ins; ++k) length += queue.entries[bytes.stand_ins++ % queue.size].length - 3;
    return length;
}

// Moves `at` past `count` units taken at once (a canonical run).
inline void input_position_pass_run(TextPosition& at, InputBytes& bytes, const uint8_t* units, size_t count) {
    if (bytes.lengths == nullptr) {
        text_position_pass_bytes(at, units, count);
        return;
    }
    const Utf8SpanLines lines = utf8_span_lines(units, count);
    // The head's stand-ins are seen first.
    const int64_t head = input_span_length(bytes, lines.head);
    const int64_t tail = input_span_length(bytes, lines.tail);
    text_position_pass_span(at, units, count, head + tail, tail);
}

// The same one unit at a time: the plain twin, for the tests.
inline void input_position_pass_run_plain(TextPosition& at, InputBytes& bytes, const uint8_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i) input_position_pass(at, bytes, units[i]);
}
