// Character classes of TIS-620 bytes and their printed names.
//
// Every byte value 0x00..0xFF has exactly one class; the table is fixed at
// build time and the functions here keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Thai bytes the program handles by name.
namespace tis {
constexpr uint8_t SARA_AA = 0xD2;
constexpr uint8_t SARA_AM = 0xD3;
constexpr uint8_t SARA_E = 0xE0;
constexpr uint8_t SARA_AE = 0xE1;
constexpr uint8_t LAKKHANGYAO = 0xE5;
constexpr uint8_t MAI_EK = 0xE8;
constexpr uint8_t THANTHAKHAT = 0xEC;
constexpr uint8_t NIKHAHIT = 0xED;
}  // namespace tis
