// Why this is fast: sixteen units become their bytes with a dozen
// shuffles and four stores, instead of sixteen table look-ups and stores
// one after the other. A Thai form is E0, then B8 for U+0E01..U+0E3F
// (units 0xA1..0xDF) or B9 for U+0E40..U+0E5B (units 0xE0..0xFB), then the
// unit less 0x20, or less 0x60 for the second row; an ASCII unit is its
// own byte. Four units at a time are laid out by one shuffle of each of
// the three bytes, chosen by which of the four are Thai.
#include "utf8_encode_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLYPHSORT_X86 1
#endif

namespace {

constexpr size_t block_units = 16;

inline bool is_thai_letter_unit(uint8_t unit) { return unit >= 0xA1 && unit <= 0xFB; }

// One unit at a time, a block of sixteen only when each is ASCII or a Thai letter.
Utf8EncodeFast encode_plain(const uint8_t* units, size_t n, uint8_t* out) {
    size_t taken = 0, written = 0;
    while (taken + block_units <= n) {
        bool all_taken = true;
        for (size_t i = taken; i < taken + block_units; ++i)
            all_taken = all_taken && (units[i] < 0x80 || is_thai_letter_unit(units[i]));
        if (!all_taken) break;
        for (size_t i = taken; i < taken + block_units; ++i) {
            const uint8_t unit = units[i];
            if (unit < 0x80) {
                out[written++] = unit;
                continue;
            }
            out[written++] = 0xE0;
            out[written++] = unit < 0xE0 ? 0xB8 : 0xB9;
            out[written++] = static_cast<uint8_t>(unit < 0xE0 ? unit - 0x20 : unit - 0x60);
        }
        taken += block_units;
    }
    return Utf8EncodeFast{taken, written};
}

#if GLYPHSORT_X86

// For four units whose Thai ones are the bits of `thai` (bit k: unit k):
// for each output byte, which unit's first byte (its own byte if ASCII, E0
// if Thai), second byte or third byte it is (0x80: not that one), and the
// length of the four forms.
struct GroupShuffles {
    uint8_t first[16][16];
    uint8_t second[16][16];
    uint8_t third[16][16];
    uint8_t length[16];
};

constexpr GroupShuffles make_group_shuffles() {
    GroupShuffles s{};
    for (int thai = 0; thai < 16; ++thai) {
        int p = 0;
        for (int k = 0; k < 16; ++k) s.first[thai][k] = s.second[thai][k] = s.third[thai][k] = 0x80;
        for (int unit = 0; unit < 4; ++unit) {
            s.first[thai][p++] = static_cast<uint8_t>(unit);
            if (thai & (1 << unit)) {
                s.second[thai][p++] = static_cast<uint8_t>(unit);
                s.third[thai][p++] = static_cast<uint8_t>(unit);
            }
        }
        s.length[thai] = static_cast<uint8_t>(p);
    }
    return s;
}

constexpr GroupShuffles group_shuffles = make_group_shuffles();

#define GLYPHSORT_SSSE3 __attribute__((target("ssse3")))

GLYPHSORT_SSSE3 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The forms of four units that stand at lanes 0..3 of the three vectors.
GLYPHSORT_SSSE3 inline size_t put_group(__m128i first, __m128i second, __m128i third, unsigned thai, uint8_t* out) {
    const __m128i bytes =
        _mm_or_si128(_mm_shuffle_epi8(first, load(group_shuffles.first[thai])),
                     _mm_or_si128(_mm_shuffle_epi8(second, load(group_shuffles.second[thai])),
                                  _mm_shuffle_epi8(third, load(group_shuffles.third[thai]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return group_shuffles.length[thai];
}

GLYPHSORT_SSSE3 Utf8EncodeFast encode_ssse3(const uint8_t* units, size_t n, uint8_t* out) {
    size_t taken = 0, written = 0;
    while (taken + block_units <= n) {
        const __m128i v = load(units + taken);
        // Thai: v - 0xA1 no more than 0x5A, unsigned. ASCII: the top bit clear.
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
        const __m128i thai = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x5A)), offset);
        const unsigned thai_bits = static_cast<unsigned>(_mm_movemask_epi8(thai));
        const unsigned ascii_bits = ~static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFF;
        if ((thai_bits | ascii_bits) != 0xFFFF) break;
        const __m128i second_row = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xE0))), v);
        const __m128i first = _mm_or_si128(_mm_and_si128(thai, _mm_set1_epi8(static_cast<char>(0xE0))),
                                           _mm_andnot_si128(thai, v));
        const __m128i second = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0xB8)), second_row);
        const __m128i third = _mm_sub_epi8(_mm_sub_epi8(v, _mm_set1_epi8(0x20)),
                                           _mm_and_si128(second_row, _mm_set1_epi8(0x40)));
        uint8_t* at = out + written;
        at += put_group(first, second, third, thai_bits & 0xF, at);
        at += put_group(_mm_srli_si128(first, 4), _mm_srli_si128(second, 4), _mm_srli_si128(third, 4),
                        (thai_bits >> 4) & 0xF, at);
        at += put_group(_mm_srli_si128(first, 8), _mm_srli_si128(second, 8), _mm_srli_si128(third, 8),
                        (thai_bits >> 8) & 0xF, at);
        at += put_group(_mm_srli_si128(first, 12), _mm_srli_si128(second, 12), _mm_srli_si128(third, 12),
                        thai_bits >> 12, at);
        written = static_cast<size_t>(at - out);
        taken += block_units;
    }
    return Utf8EncodeFast{taken, written};
}

int has_ssse3() { return __builtin_cpu_supports("ssse3"); }

#endif

Utf8EncodeFastVersion chosen_version() {
#if GLYPHSORT_X86
    if (has_ssse3()) return encode_ssse3;
#endif
    return encode_plain;
}

}  // namespace

Utf8EncodeFast utf8_encode_thai_blocks(const uint8_t* units, size_t n, uint8_t* out) {
    static const Utf8EncodeFastVersion chosen = chosen_version();
    return chosen(units, n, out);
}

Utf8EncodeFastVersions utf8_encode_fast_version(int index) {
    switch (index) {
        case 0: return {"plain", encode_plain};
#if GLYPHSORT_X86
        case 1: return {"ssse3", has_ssse3() ? encode_ssse3 : nullptr};
#else
        case 1: return {"ssse3", nullptr};
#endif
        default: return {"", nullptr};
    }
}
