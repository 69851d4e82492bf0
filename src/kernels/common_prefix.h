// How many bytes two spans share at their start: the first `common` bytes
// of `a` and `b` compared one after another up to the first that differ.
//
// Why it is fast: eight bytes of each at a time as one word, the first
// that differ found from the lowest bit set where they differ, so that a
// prefix of a few bytes costs one step and no branch on each byte; a
// sorted word list asks it of each word and the word before, when it
// drops the repeats and notes what the trie is built from. `room` bytes
// (at least `common`) can be read from each span, and the word steps stop
// where fewer than eight are left. Callgrind, a run on an empty input with
// hunspell-th's 51,682 words: 30.17 million instructions, 30.30 million
// with the count byte by byte. The plain twin, which the kernel tests hold
// it against, is that count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline size_t common_prefix_plain(const uint8_t* a, const uint8_t* b, size_t common) {
    size_t same = 0;
    while (same < common && a[same] == b[same]) ++same;
    return same;
}

inline size_t common_prefix(const uint8_t* a, const uint8_t* b, size_t common, size_t room) {
    size_t same = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (same < common && same + 8 <= room) {
        uint64_t x, y;
        memcpy(&x, a + same, 8);
        memcpy(&y, b + same, 8);
        const uint64_t differ = x ^ y;
        if (differ != 0) {
            same += static_cast<size_t>(__builtin_ctzll(differ)) / 8;
            return same < common ? same : common;
        }
        same += 8;
    }
    if (same >= common) return common;
#else
    (void)room;
#endif
    return same + common_prefix_plain(a + same, b + same, common - same);
}
