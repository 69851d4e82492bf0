#include "code_unit_reader.h"

#include <cstring>

#include "code_unit_fast.h"
#include "tis_unicode.h"

namespace {

inline int is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The UTF-8 form of `c`, as the writer gives it back; a lone surrogate
// (refused by the caller) gets the form its value would have.
ForeignChar utf8_form(uint32_t c) {
    ForeignChar f{{0, 0, 0, 0}, 0};
    if (c < 0x80) {
        f.bytes[0] = static_cast<uint8_t>(c);
        f.length = 1;
    } else if (c < 0x800) {
        f.bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        f.bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        f.length = 2;
    } else if (c < 0x10000) {
        // For example U+20AC gives 0xE2, then 0x82, then 0xAC.
        f.bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        f.bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        f.bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        f.length = 3;
    } else {
        f.bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        f.bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        f.bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        f.bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        f.length = 4;
    }
    return f;
}

inline uint32_t code_unit_at(const uint8_t* data, int kind, size_t i) {
    if (kind == 1) return data[i];
    if (kind == 2) {
        uint16_t c;
        // Copied rather than read through a cast pointer, so `data` may have any alignment here.
        memcpy(&c, data + 2 * i, 2);
        return c;
    }
    uint32_t c;
    memcpy(&c, data + 4 * i, 4);
    return c;
}

// One character: its unit, and its UTF-8 form queued when it has a stand-in.
inline uint8_t unit_of_character(uint32_t c, ForeignQueue* foreign, int& surrogate) {
    const uint8_t unit = tis_unit_of(c);
    if (is_stand_in(unit)) {
        if (is_surrogate(c)) surrogate = 1;
        if (foreign != nullptr) foreign_push(*foreign, utf8_form(c));
    }
    return unit;
}

// The blocks of the storage's width.
inline size_t units_fast(const uint8_t* in, size_t n, uint8_t* units) { return ucs1_units_fast(in, n, units); }
inline size_t units_fast(const uint16_t* in, size_t n, uint8_t* units) { return ucs2_units_fast(in, n, units); }
inline size_t units_fast(const uint32_t* in, size_t n, uint8_t* units) { return ucs4_units_fast(in, n, units); }

// Ends even when the block call takes nothing: while characters remain, `stop` lies beyond `i`, so
// the inner loop takes at least one. With 3 left it stops at `n`; with 20 left at `i` = 5 it stops
// at 13.
template <typename CodeUnit>
void decode_as(const CodeUnit* in, size_t n, uint8_t* units, ForeignQueue* foreign, int& surrogate) {
    size_t i = 0;
    while (i < n) {
        i += units_fast(in + i, n - i, units + i);
        // Then one at a time, until a character that the blocks could not
        // take has gone, or eight have.
        for (const size_t stop = n - i < 8 ? n : i + 8; i < stop;) {
            const uint32_t c = in[i];
            if (is_tis_thai(c)) {
                // U+0E01 becomes 0xA1.
                units[i++] = static_cast<uint8_t>(c - tis_thai_distance);
            } else if (c < 0xA0) {
                units[i++] = static_cast<uint8_t>(c);
            } else {
                units[i++] = unit_of_character(c, foreign, surrogate);
                break;
            }
        }
    }
}

}  // namespace

// Any `kind` but 1 or 2 is read as four bytes wide, and `data` must be aligned for its width,
// since it is read through typed pointers.
void code_units_decode(const uint8_t* data, int kind, size_t n, uint8_t* units, ForeignQueue* foreign, int& surrogate) {
    if (kind == 1) return decode_as(data, n, units, foreign, surrogate);
    if (kind == 2) return decode_as(reinterpret_cast<const uint16_t*>(data), n, units, foreign, surrogate);
    decode_as(reinterpret_cast<const uint32_t*>(data), n, units, foreign, surrogate);
}

void code_units_decode_plain(const uint8_t* data, int kind, size_t n, uint8_t* units, ForeignQueue* foreign,
                             int& surrogate) {
    for (size_t i = 0; i < n; ++i) units[i] = unit_of_character(code_unit_at(data, kind, i), foreign, surrogate);
}
