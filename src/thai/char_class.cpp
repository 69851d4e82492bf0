/*
 * Sorts every byte value into one of 18 classes by table lookup and turns class numbers back into
 * printable text. The mark test is a range check on the class that the table gives, while the
 * printing function takes its text from the name lookup, so both share one fallback for a bad
 * number. All data here is constant, so the calls need no set-up and can come in any order.
 */
#include "char_class.h"

#include <cstring>

// clang-format off
const CharClass char_class_table[256] = {
    /* 0x00 */ CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL,
    /* 0x10 */ CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL,
    /* 0x20 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,
    /* 0x30 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,
    /* 0x40 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,
    /* 0x50 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,
    /* 0x60 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,
    /* 0x70 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  CTRL,
    /* 0x80 */ CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL,
    /* 0x90 */ CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL, CTRL,
    /* 0xA0 */ NON,  CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS,
    /* 0xB0 */ CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS,
    /* 0xC0 */ CONS, CONS, CONS, CONS, FV3,  CONS, FV3,  CONS, CONS, CONS, CONS, CONS, CONS, CONS, CONS, NON,
    /* 0xD0 */ FV1,  AV2,  FV1,  AM,   AV1,  AV3,  AV2,  AV3,  BV1,  BV2,  BD,   NON,  NON,  NON,  NON,  NON,
    /* 0xE0 */ LV,   LV,   LV,   LV,   LV,   FV2,  NON,  AD2,  TONE, TONE, TONE, TONE, AD1,  AD1,  AD3,  NON,
    /* 0xF0 */ NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  NON,  CTRL,
};
// clang-format on

namespace {

// Indexed by the CharClass value, so the order must follow the enum: TONE is 11 and entry 11 is
// "Tone Marker". A class added to the enum and the count but not here would leave a null entry.
constexpr const char* class_names[char_class_count] = {
    "Control code",      "Not Thai letter",   "Consonant",         "Leading Vowel",
    "Following Vowel 1", "Following Vowel 2", "Following Vowel 3", "Sara Am",
    "Below Vowel 1",     "Below Vowel 2",     "Below Diacritic",   "Tone Marker",
    "Above Diacritic 1", "Above Diacritic 2", "Above Diacritic 3", "Above Vowel 1",
    "Above Vowel 2",     "Above Vowel 3",
};

constexpr const char* improper_class_name = "Improperly classified letter!";

}  // namespace

const char* class_display_name(int32_t cls) {
    // The number is signed, so both bounds are tested before it is used as an index.
    return (cls >= 0 && cls < char_class_count) ? class_names[cls] : improper_class_name;
}

int print_class_name(FILE* stream, int32_t cls) {
    const char* name = class_display_name(cls);
    // The whole name is one item, so a write cut short yields 0 even if some bytes went out.
    return static_cast<int>(fwrite(name, strlen(name), 1, stream));
}

// Relies on the mark classes being consecutive, 8 to 17: MAI EK (0xE8) has class 11 and gives 1,
// while SARA AM (0xD3) has class 7 and gives 0.
int is_combining_mark(uint8_t byte) {
    CharClass cls = char_class(byte);
    return cls >= BV1 && cls <= AV3 ? 1 : 0;
}
