// The Unicode names of the characters that TIS-620 bytes stand for, for
// reports that name characters ("U+0E48 THAI CHARACTER MAI EK").
#pragma once

#include <cstdint>

// The name of `code_point` when it is printable ASCII or one of the Thai
// characters U+0E01..U+0E5B; null for every other code point, the control
// codes and the unassigned U+0E3B..U+0E3E included.
const char* unicode_char_name(uint32_t code_point);

// The code point that TIS-620 byte `byte` stands for: ASCII and the control
// codes 0x80..0x9F keep their values, a Thai byte b is U+0E00 + (b - 0xA0);
// 0xFFFFFFFF for the bytes TIS-620 leaves unassigned (0xA0, 0xDB..0xDE,
// 0xFC..0xFF).
inline uint32_t unicode_of_tis_byte(uint8_t byte) {
    if (byte < 0xA0) return byte;
    if (byte == 0xA0 || (byte >= 0xDB && byte <= 0xDE) || byte >= 0xFC) return 0xFFFFFFFF;
    return 0x0E00u + (byte - 0xA0u);
}
