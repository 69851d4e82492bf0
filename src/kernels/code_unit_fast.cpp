// Why this is fast: eight characters are judged by two compares and one
// mask of the whole vector, and turned into their units by one subtraction
// and a pack (or back by an unpack and an addition), where one at a time
// takes two compares and a branch each. A Thai letter U+0E01..U+0E5B is
// unit 0xA1..0xFB, the code point less 0xD60; ASCII and the C1 control
// codes keep their values. Measured by callgrind on glyphsort.fix of the
// str of 4 MiB of clean Thai text (4.2 million characters, two bytes each,
// bench/python_fix.py's text): reading took 12.1 million instructions with
// the blocks, 52.7 million a character at a time; writing 16.2 million
// against 39.6 million; the whole call 76.8 million (the command's -u -f on
// the same text as UTF-8: 112 million). The tests hold every version
// against its plain twin.
#include "code_unit_fast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t block = 8;

inline bool own_value(uint32_t c) { return c < 0xA0; }
inline bool thai_letter(uint32_t c) { return c >= 0x0E01 && c <= 0x0E5B; }
inline bool thai_letter_unit(uint8_t u) { return u >= 0xA1 && u <= 0xFB; }

// What a block may hold: ASCII and C1 in every width, Thai letters where
// the width holds them.
template <typename CodeUnit>
bool in_blocks(uint32_t c) {
    return own_value(c) || (sizeof(CodeUnit) > 1 && thai_letter(c));
}

template <typename CodeUnit>
bool unit_in_blocks(uint8_t u) {
    return own_value(u) || (sizeof(CodeUnit) > 1 && thai_letter_unit(u));
}

template <typename CodeUnit>
size_t units_plain(const CodeUnit* code_units, size_t n, uint8_t* units) {
    size_t taken = 0;
    while (taken + block <= n) {
        bool all = true;
        for (size_t i = taken; i < taken + block; ++i) all = all && in_blocks<CodeUnit>(code_units[i]);
        if (!all) break;
        for (size_t i = taken; i < taken + block; ++i) {
            const uint32_t c = code_units[i];
            units[i] = static_cast<uint8_t>(own_value(c) ? c : c - 0x0E00 + 0xA0);
        }
        taken += block;
    }
    return taken;
}

template <typename CodeUnit>
size_t of_units_plain(const uint8_t* units, size_t n, CodeUnit* code_units, uint32_t& bits) {
    size_t written = 0;
    while (written + block <= n) {
        bool all = true;
        for (size_t i = written; i < written + block; ++i) all = all && unit_in_blocks<CodeUnit>(units[i]);
        if (!all) break;
        for (size_t i = written; i < written + block; ++i) {
            const uint8_t u = units[i];
            code_units[i] = static_cast<CodeUnit>(own_value(u) ? u : u + 0x0E00 - 0xA0);
            bits |= code_units[i];
        }
        written += block;
    }
    return written;
}

}  // namespace

size_t ucs1_units_plain(const uint8_t* code_units, size_t n, uint8_t* units) { return units_plain(code_units, n, units); }
size_t ucs2_units_plain(const uint16_t* code_units, size_t n, uint8_t* units) { return units_plain(code_units, n, units); }
size_t ucs4_units_plain(const uint32_t* code_units, size_t n, uint8_t* units) { return units_plain(code_units, n, units); }

size_t ucs1_of_units_plain(const uint8_t* units, size_t n, uint8_t* code_units, uint32_t& bits) {
    return of_units_plain(units, n, code_units, bits);
}
size_t ucs2_of_units_plain(const uint8_t* units, size_t n, uint16_t* code_units, uint32_t& bits) {
    return of_units_plain(units, n, code_units, bits);
}
size_t ucs4_of_units_plain(const uint8_t* units, size_t n, uint32_t* code_units, uint32_t& bits) {
    return of_units_plain(units, n, code_units, bits);
}

#if defined(__SSE2__)

namespace {

// Eight code units widened or narrowed to 16-bit lanes: the two-byte
// storage's own form, and the form the judging below takes.
inline __m128i ucs1_lanes(const uint8_t* c) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), _mm_setzero_si128());
}

// Whether each 16-bit lane is ASCII or C1 (`own`) or a Thai letter
// (`thai`), by signed compares with the top bit flipped.
struct Judged {
    __m128i own;
    __m128i thai;
};

inline Judged judged(__m128i c, short thai_first) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i own = _mm_cmplt_epi16(_mm_xor_si128(c, flip), _mm_set1_epi16(static_cast<short>(0xA0 ^ 0x8000)));
    const __m128i thai = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(c, _mm_set1_epi16(thai_first)), flip),
                                         _mm_set1_epi16(static_cast<short>(0x5B ^ 0x8000)));
    return Judged{own, thai};
}

inline void store_units(uint8_t* units, __m128i unit16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(units), _mm_packus_epi16(unit16, unit16));
}

// The or of the 16-bit lanes of `all`.
inline uint32_t lanes_or(__m128i all) {
    all = _mm_or_si128(all, _mm_srli_si128(all, 8));
    all = _mm_or_si128(all, _mm_srli_si128(all, 4));
    all = _mm_or_si128(all, _mm_srli_si128(all, 2));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(all)) & 0xFFFF;
}

}  // namespace

size_t ucs1_units_fast(const uint8_t* code_units, size_t n, uint8_t* units) {
    size_t taken = 0;
    while (taken + block <= n) {
        const __m128i c = ucs1_lanes(code_units + taken);
        if (_mm_movemask_epi8(judged(c, 0x0E01).own) != 0xFFFF) break;
        store_units(units + taken, c);
        taken += block;
    }
    return taken;
}

size_t ucs2_units_fast(const uint16_t* code_units, size_t n, uint8_t* units) {
    size_t taken = 0;
    const __m128i thai_offset = _mm_set1_epi16(0x0D60);
    while (taken + block <= n) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code_units + taken));
        const Judged j = judged(c, 0x0E01);
        if (_mm_movemask_epi8(_mm_or_si128(j.own, j.thai)) != 0xFFFF) break;
        store_units(units + taken, _mm_sub_epi16(c, _mm_and_si128(j.thai, thai_offset)));
        taken += block;
    }
    return taken;
}

size_t ucs4_units_fast(const uint32_t* code_units, size_t n, uint8_t* units) {
    size_t taken = 0;
    const __m128i thai_offset = _mm_set1_epi16(0x0D60);
    const __m128i wide = _mm_set1_epi32(0xFFFF);
    while (taken + block <= n) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code_units + taken));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code_units + taken + 4));
        // A character beyond U+FFFF ends the stretch; the others are judged
        // as 16-bit lanes (the pack keeps the low halves: the lanes are
        // below 0x10000, taken as signed 32-bit values less 0x8000 and back).
        const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi32(low, wide), _mm_cmpgt_epi32(high, wide));
        if (_mm_movemask_epi8(beyond) != 0) break;
        const __m128i bias = _mm_set1_epi32(0x8000);
        const __m128i c = _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(low, bias), _mm_sub_epi32(high, bias)),
                                        _mm_set1_epi16(static_cast<short>(0x8000)));
        const Judged j = judged(c, 0x0E01);
        if (_mm_movemask_epi8(_mm_or_si128(j.own, j.thai)) != 0xFFFF) break;
        store_units(units + taken, _mm_sub_epi16(c, _mm_and_si128(j.thai, thai_offset)));
        taken += block;
    }
    return taken;
}

size_t ucs1_of_units_fast(const uint8_t* units, size_t n, uint8_t* code_units, uint32_t& bits) {
    size_t written = 0;
    __m128i all = _mm_setzero_si128();
    while (written + block <= n) {
        const __m128i u = ucs1_lanes(units + written);
        if (_mm_movemask_epi8(judged(u, 0xA1).own) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(code_units + written), _mm_packus_epi16(u, u));
        all = _mm_or_si128(all, u);
        written += block;
    }
    bits |= lanes_or(all);
    return written;
}

size_t ucs2_of_units_fast(const uint8_t* units, size_t n, uint16_t* code_units, uint32_t& bits) {
    size_t written = 0;
    __m128i all = _mm_setzero_si128();
    const __m128i thai_offset = _mm_set1_epi16(0x0D60);
    while (written + block <= n) {
        const __m128i u = ucs1_lanes(units + written);
        const Judged j = judged(u, 0xA1);
        if (_mm_movemask_epi8(_mm_or_si128(j.own, j.thai)) != 0xFFFF) break;
        const __m128i c = _mm_add_epi16(u, _mm_and_si128(j.thai, thai_offset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(code_units + written), c);
        all = _mm_or_si128(all, c);
        written += block;
    }
    bits |= lanes_or(all);
    return written;
}

size_t ucs4_of_units_fast(const uint8_t* units, size_t n, uint32_t* code_units, uint32_t& bits) {
    size_t written = 0;
    __m128i all = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    const __m128i thai_offset = _mm_set1_epi16(0x0D60);
    while (written + block <= n) {
        const __m128i u = ucs1_lanes(units + written);
        const Judged j = judged(u, 0xA1);
        if (_mm_movemask_epi8(_mm_or_si128(j.own, j.thai)) != 0xFFFF) break;
        const __m128i c = _mm_add_epi16(u, _mm_and_si128(j.thai, thai_offset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(code_units + written), _mm_unpacklo_epi16(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(code_units + written + 4), _mm_unpackhi_epi16(c, zero));
        all = _mm_or_si128(all, c);
        written += block;
    }
    bits |= lanes_or(all);
    return written;
}

#else

size_t ucs1_units_fast(const uint8_t* code_units, size_t n, uint8_t* units) { return ucs1_units_plain(code_units, n, units); }
size_t ucs2_units_fast(const uint16_t* code_units, size_t n, uint8_t* units) { return ucs2_units_plain(code_units, n, units); }
size_t ucs4_units_fast(const uint32_t* code_units, size_t n, uint8_t* units) { return ucs4_units_plain(code_units, n, units); }
size_t ucs1_of_units_fast(const uint8_t* units, size_t n, uint8_t* code_units, uint32_t& bits) {
    return ucs1_of_units_plain(units, n, code_units, bits);
}
size_t ucs2_of_units_fast(const uint8_t* units, size_t n, uint16_t* code_units, uint32_t& bits) {
    return ucs2_of_units_plain(units, n, code_units, bits);
}
size_t ucs4_of_units_fast(const uint8_t* units, size_t n, uint32_t* code_units, uint32_t& bits) {
    return ucs4_of_units_plain(units, n, code_units, bits);
}

#endif
