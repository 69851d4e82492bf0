// How many bytes of a buffer are one of two values: the line feeds a
// position moves over, the stand-ins the letter-keeping stage counts.
// Sixteen bytes at a time where the machine has SSE2, beside its plain
// twin, which the kernel tests hold it against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int64_t count_either_plain(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i) found += bytes[i] == a || bytes[i] == b;
    return found;
}

// The bytes of a little-endian 64-bit word that are `a` or `b`, among the
// bytes that `keep` has all ones for: a byte is zero after the xor exactly
// when its top bit comes out set here (no borrow crosses a byte), and one
// multiplication adds the eight top bits up.
inline int64_t count_either_word(uint64_t word, uint8_t a, uint8_t b, uint64_t keep) {
    constexpr uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t xa = word ^ (ones * a), xb = word ^ (ones * b);
    const uint64_t zero_a = ~(((xa & low7) + low7) | xa | low7);
    const uint64_t zero_b = ~(((xb & low7) + low7) | xb | low7);
    const uint64_t hits = (zero_a | zero_b) & keep;
    return static_cast<int64_t>(((hits >> 7) * ones) >> 56);
}

// Why this is fast: each lane subtracts its all-ones match, so the lanes
// count with no branch until they could overflow, and one sum of absolute
// differences adds them up; the compiler does not vectorise the plain loop
// at -O2. A check run takes 16.5 million instructions (callgrind, 4 MiB of
// clean Thai TIS-620 text, as bench/throughput.sh builds it). The last 15
// bytes or fewer go eight at a time as one word, the last word read over
// bytes already counted and those masked off, so a short span (the stretch
// between two reports of a mistyped text) costs a few steps instead of a
// step a byte: on 8 MiB of the dense mistyped text of bench/throughput.sh (a
// report every 58 bytes), a check spends 9.0 million instructions in this
// count (callgrind).
inline int64_t count_either(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    int64_t found = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(a));
    const __m128i second = _mm_set1_epi8(static_cast<char>(b));
    while (i + 16 <= count) {
        // Each byte lane counts to at most 255 before the lanes are added up.
        size_t stretch_end = i + 16 * 255 < count ? i + 16 * 255 : count - (count - i) % 16;
        __m128i lanes = _mm_setzero_si128();
        for (; i < stretch_end; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i hit = a == b ? _mm_cmpeq_epi8(block, first)
                                       : _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second));
            lanes = _mm_sub_epi8(lanes, hit);
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count >= 8) {
        uint64_t word;
        for (; i + 8 <= count; i += 8) {
            memcpy(&word, bytes + i, 8);
            found += count_either_word(word, a, b, ~uint64_t{0});
        }
        if (i < count) {
            // The last eight bytes, the first of them counted already.
            const size_t counted = 8 - (count - i);
            memcpy(&word, bytes + count - 8, 8);
            found += count_either_word(word, a, b, ~uint64_t{0} << (8 * counted));
        }
        return found;
    }
#endif
    return found + count_either_plain(bytes + i, count - i, a, b);
}

// The line feeds among `count` bytes, and the bytes after the last of them
// (all of them when there is none): what a position needs to move over a
// span.
struct LineFeeds {
    int64_t count;
    int64_t tail;
};

inline LineFeeds line_feeds_plain(const uint8_t* bytes, size_t count) {
    LineFeeds found{0, 0};
    for (size_t i = 0; i < count; ++i) {
        found.tail = bytes[i] == 0x0A ? 0 : found.tail + 1;
        found.count += bytes[i] == 0x0A;
    }
    return found;
}

// A bit for each byte of a little-endian word that is a line feed, bit k
// for byte k: the 0x80 the xor leaves in each such byte goes to bit 56 + k
// by one multiplication (no two products meet, so none carries).
inline uint32_t line_feed_bits_of_word(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t x = word ^ (ones * 0x0A);
    const uint64_t zero = ~(((x & low7) + low7) | x | low7);
    return static_cast<uint32_t>(((zero >> 7) * 0x0102040810204080u) >> 56);
}

// The same bits for fewer than sixteen bytes, read by two loads that may
// overlap and never reach past the last byte.
inline uint32_t line_feed_bits_short(const uint8_t* bytes, size_t count) {
    if (count >= 8) {
        uint64_t first, last;
        memcpy(&first, bytes, 8);
        memcpy(&last, bytes + count - 8, 8);
        return line_feed_bits_of_word(first) | line_feed_bits_of_word(last) << (count - 8);
    }
    if (count >= 4) {
        uint32_t first, last;
        memcpy(&first, bytes, 4);
        memcpy(&last, bytes + count - 4, 4);
        const uint32_t bits = line_feed_bits_of_word(first | uint64_t{last} << 32);
        return (bits & 0xF) | (bits >> 4) << (count - 4);
    }
    if (count == 0) return 0;
    const size_t middle = count / 2;
    return uint32_t{bytes[0] == 0x0A} | uint32_t{bytes[middle] == 0x0A} << middle |
           uint32_t{bytes[count - 1] == 0x0A} << (count - 1);
}

// `last` moved to the highest bit of `bits` counted from `base`, when it
// has one: by masks, which the compiler keeps free of a branch.
inline int64_t last_bit_from(int64_t last, uint32_t bits, int64_t base) {
    const int64_t found = base + 31 - __builtin_clz(bits | 1);
    const int64_t has = -static_cast<int64_t>(bits != 0);
    return (found & has) | (last & ~has);
}

inline int64_t bit_count16(uint32_t bits) {
    bits = bits - ((bits >> 1) & 0x5555);
    bits = (bits & 0x3333) + ((bits >> 2) & 0x3333);
    bits = (bits + (bits >> 4)) & 0x0F0F;
    return static_cast<int64_t>((bits + (bits >> 8)) & 0x1F);
}

// Why this is fast: one pass counts the line feeds thirty-two bytes a step
// (SSE2, each half in its own lanes, so that a step waits on no other), and
// the last one is then looked for from the end, where it usually is, not
// with a second call (memrchr) whose setup branches on the length. No step
// branches on the bytes but the look back: the last fifteen bytes or fewer
// go as the sixteen that end the span, those already counted masked off,
// and a span shorter than sixteen bytes (the stretch between two reports of
// a mistyped text) by two loads that may overlap. Mistyped -f on 8 MiB of
// the mistyped text of bench/throughput.sh spends 5.8 million instructions
// here (the check pass's and the fix stage's positions, a canonical run's
// counted once), 0.06 million mispredicted branches (callgrind
// --branch-sim=yes), of 91.6 million and 0.79 million in all; clean -f on
// 8 MiB 3.7 million of 46.5 million.
inline LineFeeds line_feeds(const uint8_t* bytes, size_t count) {
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count < 16) {
        const uint32_t bits = line_feed_bits_short(bytes, count);
        const int64_t last = last_bit_from(-1, bits, 0);
        return LineFeeds{bit_count16(bits), static_cast<int64_t>(count) - 1 - last};
    }
    const __m128i feed = _mm_set1_epi8(0x0A);
    int64_t found = 0;
    size_t i = 0;
    while (i + 16 <= count) {
        // Each byte lane counts to at most 255 before the lanes are added up.
        const size_t stretch_end = i + 16 * 255 < count ? i + 16 * 255 : count - (count - i) % 16;
        __m128i lanes = _mm_setzero_si128(), other_lanes = _mm_setzero_si128();
        // Thirty-two bytes a step, each half in its own lanes; then sixteen.
        for (; i + 32 <= stretch_end; i += 32) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(first, feed));
            other_lanes = _mm_sub_epi8(other_lanes, _mm_cmpeq_epi8(second, feed));
        }
        if (i < stretch_end) {
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), feed));
            i += 16;
        }
        const __m128i sums =
            _mm_add_epi64(_mm_sad_epu8(lanes, _mm_setzero_si128()), _mm_sad_epu8(other_lanes, _mm_setzero_si128()));
        found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    // The sixteen bytes that end the span, less those counted already.
    const size_t counted = 16 - (count - i);
    uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16)), feed))) >>
                    counted << counted;
    found += bit_count16(bits);
    if (found == 0) return LineFeeds{0, static_cast<int64_t>(count)};
    // The last line feed: in those sixteen bytes, or back sixteen at a time.
    size_t base = count - 16;
    if (bits == 0) {
        base = i;
        do {
            base -= 16;
            bits = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base)), feed)));
        } while (bits == 0);
    }
    return LineFeeds{found, static_cast<int64_t>(count - base) - 32 + __builtin_clz(bits)};
#else
    return line_feeds_plain(bytes, count);
#endif
}
