// Positions in a text: a column counted from 0 and a line, where only the
// line feed 0x0A ends a line. Every stage keeps its place in one
// TextPosition and moves it only with text_position_pass and
// text_position_pass_span (the UTF-8 side adds the bytes of its units in
// input_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_count.h"

constexpr uint8_t line_feed = 0x0A;

// The column after `count` bytes that follow one at `column`, in bytes:
// those after the last line feed among them, or column + count.
inline int64_t column_after_bytes(const uint8_t* bytes, size_t count, int64_t column) {
    const uint8_t* last_feed = static_cast<const uint8_t*>(memrchr(bytes, line_feed, count));
    return last_feed == nullptr ? column + static_cast<int64_t>(count) : bytes + count - (last_feed + 1);
}

// Moves a position over one character.
inline void advance_position_by(int64_t& column, int64_t& line, uint8_t unit) {
    column += 1;
    if (unit == line_feed) {
        column = 0;
        line += 1;
    }
}

// The number of line feeds among `count` bytes, by the kernel, and one by
// one: its plain twin.
inline int64_t count_line_feeds(const uint8_t* bytes, size_t count) {
    return count_either(bytes, count, line_feed, line_feed);
}
inline int64_t count_line_feeds_plain(const uint8_t* bytes, size_t count) {
    return count_either_plain(bytes, count, line_feed, line_feed);
}

// Moves a position over `count` characters.
inline void advance_position_over(int64_t& column, int64_t& line, const uint8_t* bytes, size_t count) {
    int64_t line_feeds = count_line_feeds(bytes, count);
    if (line_feeds == 0) {
        column += static_cast<int64_t>(count);
        return;
    }
    line += line_feeds;
    column = column_after_bytes(bytes, count, column);
}

// Where a unit stands: its line from 1, the characters and the bytes
// before it on its line, and the bytes before it in the text.
struct TextPosition {
    int64_t column = 0;
    int64_t line = 1;
    int64_t offset = 0;
    int64_t byte_column = 0;
};

// Moves past `unit`, which took `length` bytes.
inline void text_position_pass(TextPosition& at, uint8_t unit, int64_t length) {
    at.offset += length;
    at.byte_column = unit == line_feed ? 0 : at.byte_column + length;
    advance_position_by(at.column, at.line, unit);
}

// Moves past `count` units of `bytes` bytes in all, `tail_bytes` of them
// after the last line feed among them (all of them when there is none).
inline void text_position_pass_span(TextPosition& at, const uint8_t* units, size_t count, int64_t bytes,
                                    int64_t tail_bytes) {
    const int64_t line = at.line;
    advance_position_over(at.column, at.line, units, count);
    at.offset += bytes;
    at.byte_column = at.line == line ? at.byte_column + tail_bytes : tail_bytes;
}

// Moves only the bytes of `at` past `count` bytes, for a side that counts
// bytes and no characters (the decoder's input).
inline void text_position_pass_text(TextPosition& at, const uint8_t* bytes, size_t count) {
    at.offset += static_cast<int64_t>(count);
    at.byte_column = column_after_bytes(bytes, count, at.byte_column);
}

// Moves past `count` units of one byte each.
inline void text_position_pass_bytes(TextPosition& at, const uint8_t* bytes, size_t count) {
    const int64_t line = at.line, column = at.column;
    advance_position_over(at.column, at.line, bytes, count);
    at.offset += static_cast<int64_t>(count);
    at.byte_column = at.line == line ? at.byte_column + (at.column - column) : at.column;
}
