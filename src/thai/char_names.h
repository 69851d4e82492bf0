// The Unicode names of the characters that TIS-620 bytes stand for, for
// reports that name characters ("U+0E48 THAI CHARACTER MAI EK").
#pragma once

#include <cstdint>

// The name of `code_point` when it is printable ASCII or one of the Thai
// characters U+0E01..U+0E5B; null for every other code point, the control
// codes and the unassigned U+0E3B..U+0E3E included.
const char* unicode_char_name(uint32_t code_point);

