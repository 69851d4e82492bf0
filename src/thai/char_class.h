// Character classes of TIS-620 bytes and their printed names.
//
// Every byte value 0x00..0xFF has exactly one class; the table is fixed at
// build time and the functions here keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum CharClass : int32_t {
    CTRL = 0,  // control codes
    NON = 1,   // not a Thai letter: ASCII, Thai digits and signs, unassigned bytes
    CONS = 2,  // consonants
    LV = 3,    // leading vowels
    FV1 = 4,   // following vowels SARA A, SARA AA
    FV2 = 5,   // LAKKHANGYAO
    FV3 = 6,   // RU, LU
    AM = 7,    // SARA AM
    BV1 = 8,   // SARA U
    BV2 = 9,   // SARA UU
    BD = 10,   // PHINTHU
    TONE = 11, // the four tone marks
    AD1 = 12,  // THANTHAKHAT, NIKHAHIT
    AD2 = 13,  // MAITAIKHU
    AD3 = 14,  // YAMAKKAN
    AV1 = 15,  // SARA I
    AV2 = 16,  // MAI HAN-AKAT, SARA UE
    AV3 = 17,  // SARA II, SARA UEE
};

constexpr int char_class_count = 18;

// The class of every byte, one row per high nibble.
extern const CharClass char_class_table[256];

inline CharClass char_class(uint8_t byte) { return char_class_table[byte]; }

// The display name of `cls`; "Improperly classified letter!" for a value
// outside 0..17.
const char* class_display_name(int32_t cls);

// Writes the display name of `cls` to `stream` as one block, nothing before
// or after it; a value outside 0..17 is written as "Improperly classified
// letter!". Returns the number of complete blocks written (1, or 0 when the
// stream refused the write).
int print_class_name(FILE* stream, int32_t cls);

// 1 for the Thai non-spacing marks (classes BV1..AV3), else 0.
int is_combining_mark(uint8_t byte);

// The number of line feeds among `count` bytes: sixteen at a time where
// the machine has SSE2, else one by one.
inline int64_t count_line_feeds(const uint8_t* bytes, size_t count) {
    int64_t found = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8(0x0A);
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
    for (; i < count; ++i) found += bytes[i] == 0x0A;
    return found;
}

// Moves a position (column from 0, line) over `count` bytes: only the line
// feed ends a line.
inline void advance_position_over(int64_t& column, int64_t& line, const uint8_t* bytes, size_t count) {
    int64_t line_feeds = count_line_feeds(bytes, count);
    if (line_feeds == 0) {
        column += static_cast<int64_t>(count);
        return;
    }
    line += line_feeds;
    const uint8_t* last_feed = static_cast<const uint8_t*>(memrchr(bytes, 0x0A, count));
    column = bytes + count - (last_feed + 1);
}

// Thai bytes the program handles by name.
namespace tis {
constexpr uint8_t SARA_AA = 0xD2;
constexpr uint8_t SARA_AM = 0xD3;
constexpr uint8_t SARA_E = 0xE0;
constexpr uint8_t SARA_AE = 0xE1;
constexpr uint8_t NIKHAHIT = 0xED;
constexpr uint8_t LINE_FEED = 0x0A;
}  // namespace tis
