// Positions in a text: a column counted from 0 and a line, where only the
// line feed 0x0A ends a line. Every stage, and the writer, keeps its place
// in one TextPosition and moves it only with the text_position_pass
// procedures below (the UTF-8 side adds the bytes of its units in
// input_bytes.h). A side that counts only bytes (the decoder's input, the
// writer) moves only the offset and the byte column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_count.h"

constexpr uint8_t line_feed = 0x0A;

// The column after `count` bytes that follow one at `column`, in bytes:
// those after the last line feed among them, or column + count.
// (Searched from the end, which a long span of UTF-8 text, all of a
// read, reaches its last line feed from soon: no count.)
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

// Moves a position over `count` characters.
inline void advance_position_over(int64_t& column, int64_t& line, const uint8_t* bytes, size_t count) {
    const LineFeeds feeds = line_feeds(bytes, count);
    line += feeds.count;
    column = feeds.count == 0 ? column + feeds.tail : feeds.tail;
}

// Where a unit stands: its line from 1, the characters and the bytes
// before it on its line, and the bytes before it in the text.
struct TextPosition {
    int64_t column = 0;
    int64_t line = 1;
    int64_t offset = 0;
    int64_t byte_column = 0;
};

// Moves only the bytes of `at` past `unit`, which took `length` bytes.
inline void text_position_pass_unit_bytes(TextPosition& at, uint8_t unit, int64_t length) {
    at.offset += length;
    at.byte_column = unit == line_feed ? 0 : at.byte_column + length;
}

// Moves past `unit`, which took `length` bytes.
inline void text_position_pass(TextPosition& at, uint8_t unit, int64_t length) {
    text_position_pass_unit_bytes(at, unit, length);
    advance_position_by(at.column, at.line, unit);
}

// Moves only the bytes of `at` past a span of `bytes` bytes, `tail_bytes`
// of them after the last line feed among them (all of them when there is
// none); `ends_line` when it holds one.
inline void text_position_pass_span_bytes(TextPosition& at, int64_t bytes, int64_t tail_bytes, int ends_line) {
    at.offset += bytes;
    at.byte_column = ends_line ? tail_bytes : at.byte_column + tail_bytes;
}

// Moves past `count` letters, none of them a line feed, each of which took
// `length` bytes.
inline void text_position_pass_letters(TextPosition& at, int64_t count, int64_t length) {
    at.column += count;
    at.offset += count * length;
    at.byte_column += count * length;
}

// Moves past `count` units of `bytes` bytes in all, `tail_bytes` of them
// after the last line feed among them (all of them when there is none).
inline void text_position_pass_span(TextPosition& at, const uint8_t* units, size_t count, int64_t bytes,
                                    int64_t tail_bytes) {
    const int64_t line = at.line;
    advance_position_over(at.column, at.line, units, count);
    text_position_pass_span_bytes(at, bytes, tail_bytes, at.line != line);
}

// Moves only the bytes of `at` past `bytes` bytes, to `byte_column`, which
// a caller's own loop over them counted along the way.
inline void text_position_pass_bytes_to(TextPosition& at, int64_t bytes, int64_t byte_column) {
    at.offset += bytes;
    at.byte_column = byte_column;
}

// Moves only the offset of `at` past `bytes` bytes, for a side whose
// columns are counted elsewhere (the TIS-620 writer: its byte column is
// the check pass's column).
inline void text_position_pass_offset(TextPosition& at, int64_t bytes) { at.offset += bytes; }

// Moves only the bytes of `at` past `count` bytes, for a side that counts
// bytes and no characters (the decoder's input).
inline void text_position_pass_text(TextPosition& at, const uint8_t* bytes, size_t count) {
    at.offset += static_cast<int64_t>(count);
    at.byte_column = column_after_bytes(bytes, count, at.byte_column);
}

// The line feeds of two spans, one after the other, the second `count`
// bytes long.
inline LineFeeds line_feeds_then(const LineFeeds& before, const LineFeeds& after, size_t count) {
    return LineFeeds{before.count + after.count, after.count != 0 ? after.tail : before.tail + static_cast<int64_t>(count)};
}

// Moves past `count` units of one byte each, whose line feeds, counted
// already, are `feeds`.
inline void text_position_pass_bytes_counted(TextPosition& at, size_t count, const LineFeeds& feeds) {
    at.line += feeds.count;
    at.column = feeds.count == 0 ? at.column + static_cast<int64_t>(count) : feeds.tail;
    at.offset += static_cast<int64_t>(count);
    at.byte_column = feeds.count == 0 ? at.byte_column + static_cast<int64_t>(count) : feeds.tail;
}

// Moves past `count` units of one byte each.
inline void text_position_pass_bytes(TextPosition& at, const uint8_t* bytes, size_t count) {
    text_position_pass_bytes_counted(at, count, line_feeds(bytes, count));
}
