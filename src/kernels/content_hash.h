// A 128-bit digest of a file's bytes, which names what a built dictionary
// was built from (dictionary_cache.h): two word lists with one digest are
// taken for the same list, so it must not meet twice by chance. It is not
// meant to stand against someone who makes two lists collide on purpose: a
// list is built from only where its reader chose to keep it.
//
// The bytes are read as little-endian 64-bit words, word i going to lane
// i % 4 (a lane: multiply-add, rotate, multiply, as 64-bit hashes of this
// kind do); the last bytes, fewer than eight, are one word padded with
// zeros; the length and the four lanes are then mixed into two words.
//
// Why it is fast: the four lanes have no dependence on one another, so a
// block of 32 bytes is four independent chains of a few cycles each, and
// no byte is handled alone; the plain twin, word by word and the lane
// chosen each time, gives the same digest, and the kernel tests hold it
// against this one at every length and alignment up to a few blocks.
// Callgrind, the digest of hunspell-th's list (1,251,425 bytes): 0.98
// million instructions (0.78 a byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ContentHash {
    uint64_t low;
    uint64_t high;
};

inline bool operator==(const ContentHash& a, const ContentHash& b) { return a.low == b.low && a.high == b.high; }

namespace content_hash_detail {

constexpr uint64_t prime_1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t prime_2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t prime_3 = 0x165667B19E3779F9ull;

inline uint64_t rotate(uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

inline uint64_t round(uint64_t lane, uint64_t word) { return rotate(lane + word * prime_2, 31) * prime_1; }

inline uint64_t read_word(const uint8_t* bytes) {
    uint64_t word;
    memcpy(&word, bytes, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline uint64_t tail_word(const uint8_t* bytes, size_t count) {  // count < 8
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    return word;
}

inline uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= prime_2;
    x ^= x >> 29;
    x *= prime_3;
    x ^= x >> 32;
    return x;
}

inline ContentHash finish(const uint64_t lanes[4], size_t size) {
    const uint64_t length = static_cast<uint64_t>(size);
    const uint64_t low = mix(lanes[0] ^ rotate(lanes[1], 17) ^ rotate(lanes[2], 29) ^ rotate(lanes[3], 43) ^ length);
    const uint64_t high = mix(rotate(lanes[0], 7) + lanes[1] * prime_3 + rotate(lanes[2], 41) + (lanes[3] ^ prime_1) +
                              length * prime_2);
    return ContentHash{low, high};
}

constexpr uint64_t seeds[4] = {prime_1 + prime_2, prime_2, 0, 0 - prime_1};

}  // namespace content_hash_detail

inline ContentHash content_hash_plain(const uint8_t* bytes, size_t size) {
    using namespace content_hash_detail;
    uint64_t lanes[4] = {seeds[0], seeds[1], seeds[2], seeds[3]};
    size_t i = 0, word = 0;
    for (; i + 8 <= size; i += 8, ++word) lanes[word % 4] = round(lanes[word % 4], read_word(bytes + i));
    if (i < size) lanes[word % 4] = round(lanes[word % 4], tail_word(bytes + i, size - i));
    return finish(lanes, size);
}

inline ContentHash content_hash(const uint8_t* bytes, size_t size) {
    using namespace content_hash_detail;
    uint64_t a = seeds[0], b = seeds[1], c = seeds[2], d = seeds[3];
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        a = round(a, read_word(bytes + i));
        b = round(b, read_word(bytes + i + 8));
        c = round(c, read_word(bytes + i + 16));
        d = round(d, read_word(bytes + i + 24));
    }
    uint64_t lanes[4] = {a, b, c, d};
    size_t word = 0;
    for (; i + 8 <= size; i += 8, ++word) lanes[word] = round(lanes[word], read_word(bytes + i));
    if (i < size) lanes[word] = round(lanes[word], tail_word(bytes + i, size - i));
    return finish(lanes, size);
}
