// Where TIS-620 bytes stand in Unicode: the one mapping, for the decoder,
// the writer, the reports, the word lists and the language server.
//
// Thai byte b (0xA1..0xFB) is U+0E00 + (b - 0xA0); ASCII and the C1
// control codes U+0080..U+009F keep their values. Every other character has
// no TIS-620 byte and is of class NON; such a character is carried through
// as a stand-in unit, a NON byte that no code point maps to: the zero-width
// characters as `zero_width_unit`, all others as `foreign_char_unit`.
#pragma once

#include <cstdint>

// U+0E01..U+0E5B, the unassigned U+0E3B..U+0E3E among them, are the bytes
// 0xA1..0xFB, this far below.
constexpr uint32_t thai_first_code_point = 0x0E01;
constexpr uint32_t thai_last_code_point = 0x0E5B;
constexpr uint32_t tis_thai_distance = 0x0E00 - 0xA0;

constexpr int is_tis_thai(uint32_t code_point) {
    return code_point >= thai_first_code_point && code_point <= thai_last_code_point;
}

// The code point of unit `unit` (not a stand-in): itself below 0xA0, else
// U+0E00 + (unit - 0xA0).
constexpr uint32_t code_point_of_unit(uint8_t unit) { return unit < 0xA0 ? unit : unit + tis_thai_distance; }

constexpr uint8_t foreign_char_unit = 0xA0;
// U+200B, U+200C, U+200D, U+2060 and U+FEFF: judged like any other foreign
// character, but told apart so that a fix can recognise them.
constexpr uint8_t zero_width_unit = 0xFC;

constexpr int is_stand_in(uint8_t unit) { return unit == foreign_char_unit || unit == zero_width_unit; }

constexpr int is_zero_width(uint32_t code_point) {
    return code_point == 0x200B || code_point == 0x200C || code_point == 0x200D || code_point == 0x2060 ||
           code_point == 0xFEFF;
}

// The unit that stands for `code_point`: its TIS-620 byte, or a stand-in.
constexpr uint8_t tis_unit_of(uint32_t code_point) {
    if (code_point < 0xA0) return static_cast<uint8_t>(code_point);
    if (is_tis_thai(code_point)) return static_cast<uint8_t>(code_point - tis_thai_distance);
    return is_zero_width(code_point) ? zero_width_unit : foreign_char_unit;
}

// The number of bytes of the UTF-8 form of `unit`, 1 to 3; 0 for a stand-in,
// whose character may be of any length.
constexpr int utf8_length_of_unit(uint8_t unit) {
    return is_stand_in(unit) ? 0 : unit < 0x80 ? 1 : unit < 0xA0 ? 2 : 3;
}

struct UnitLengths {
    uint8_t length[256];
};

constexpr UnitLengths make_unit_lengths() {
    UnitLengths lengths{};
    for (int unit = 0; unit < 256; ++unit) lengths.length[unit] = static_cast<uint8_t>(utf8_length_of_unit(static_cast<uint8_t>(unit)));
    return lengths;
}

// utf8_length_of_unit for every unit, for counting the bytes of a text.
constexpr UnitLengths utf8_unit_lengths = make_unit_lengths();

// Writes the UTF-8 form of TIS-620 byte `unit` (not a stand-in) into `out`
// and yields its length, 1 to 3.
constexpr int utf8_of_unit(uint8_t unit, uint8_t out[3]) {
    if (unit < 0x80) {
        out[0] = unit;
        return 1;
    }
    const uint32_t code_point = code_point_of_unit(unit);
    if (code_point < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
}

// The code point that TIS-620 byte `byte` stands for: ASCII and the control
// codes 0x80..0x9F keep their values, a Thai byte b is U+0E00 + (b - 0xA0);
// 0xFFFFFFFF for the bytes TIS-620 leaves unassigned (0xA0, 0xDB..0xDE,
// 0xFC..0xFF).
constexpr uint32_t unicode_of_tis_byte(uint8_t byte) {
    if (byte == 0xA0 || (byte >= 0xDB && byte <= 0xDE) || byte >= 0xFC) return 0xFFFFFFFF;
    return code_point_of_unit(byte);
}
