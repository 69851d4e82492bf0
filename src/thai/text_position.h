// Positions in a text: a column counted from 0 and a line, where only the
// line feed 0x0A ends a line. The stages count their positions with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_count.h"

constexpr uint8_t line_feed = 0x0A;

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
    const uint8_t* last_feed = static_cast<const uint8_t*>(memrchr(bytes, line_feed, count));
    column = bytes + count - (last_feed + 1);
}
