// Mistyped text made from real text, for the tests that hold the fast
// paths of the fix stages against their plain twins: the six typing
// mistakes of real text, put where the test asks. A test that includes it
// defines EXAMPLES_DIR.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

// Real Thai text, typed in canonical order: the first lines of the
// examples' thai_lines, as TIS-620.
inline std::string clean_text() {
    FILE* f = fopen(EXAMPLES_DIR "/thai_lines.tis", "rb");
    std::string text;
    if (f == nullptr) return text;
    int c;
    while ((c = fgetc(f)) != EOF && text.size() < 700) text += static_cast<char>(c);
    fclose(f);
    return text;
}

inline bool is_consonant(uint8_t b) { return b >= 0xA1 && b <= 0xCE && b != 0xC4 && b != 0xC6; }
inline bool is_vowel(uint8_t b) { return b == 0xD1 || (b >= 0xD4 && b <= 0xD9); }
inline bool is_tone(uint8_t b) { return b >= 0xE8 && b <= 0xEB; }

// The six typing mistakes of real text, kind `kind`, at the first place at
// or after `from` where it fits: a tone mark before its vowel, THANTHAKHAT
// before its vowel, a tone mark after SARA AM, a tone mark before its
// consonant, NIKHAHIT and SARA AA for SARA AM, SARA E twice for SARA AE.
// Yields 0 when the kind fits nowhere there.
inline int mistype(std::string& text, size_t from, int kind) {
    for (size_t i = from; i + 1 < text.size(); ++i) {
        const uint8_t a = static_cast<uint8_t>(text[i]), b = static_cast<uint8_t>(text[i + 1]);
        const bool swap = (kind == 0 && is_vowel(a) && is_tone(b)) || (kind == 1 && is_vowel(a) && b == 0xEC) ||
                          (kind == 2 && is_tone(a) && b == 0xD3) || (kind == 3 && is_consonant(a) && is_tone(b));
        if (swap) {
            std::swap(text[i], text[i + 1]);
            return 1;
        }
        if (kind == 4 && a == 0xD3) {
            text.replace(i, 1, "\xED\xD2");
            return 1;
        }
        if (kind == 5 && a == 0xE1) {
            text.replace(i, 1, "\xE0\xE0");
            return 1;
        }
    }
    return 0;
}
