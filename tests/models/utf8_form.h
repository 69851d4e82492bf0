// The UTF-8 form of a TIS-620 text, written independently of the program's
// own tables, for holding -u runs against TIS-620 runs.
#pragma once

#include <string>

// The UTF-8 form of a TIS-620 text: Thai bytes at U+0E00 + (b - 0xA0), the
// C1 controls and ASCII at their own values. 0xA0 and 0xFC..0xFE (class
// NON) become other non-Thai characters, and 0xFF (a control code) U+009F.
inline std::string utf8_form(const std::string& tis) {
    std::string out;
    for (char ch : tis) {
        unsigned b = static_cast<unsigned char>(ch);
        unsigned cp = b < 0xA0 ? b : b == 0xA0 ? 0xA0 : b <= 0xFB ? 0x0E00 + (b - 0xA0) : b == 0xFF ? 0x9F : 0x0E5C + (b - 0xFC);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

