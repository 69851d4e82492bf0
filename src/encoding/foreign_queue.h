// The characters without a TIS-620 byte, in the order their stand-in units
// (foreign_char_unit) enter the ByteRing. Such a character never enters a
// cell and is never dropped before the ring, so the n-th stand-in the check
// pass drains is the n-th entry here. It has as many entries as the ring has
// cells, so it can never hold more than the ring does.
#pragma once

#include <cstddef>
#include <cstdint>

struct ForeignChar {
    uint8_t bytes[4];  // the character as read: a UTF-8 sequence or an ill-formed part of one
    uint8_t length;
};

// The `length` bytes (1 to 4) at `at`, each read at a place known here, so
// that the record stays in registers.
inline ForeignChar foreign_char_of(const uint8_t* at, size_t length) {
    ForeignChar c{{at[0], 0, 0, 0}, static_cast<uint8_t>(length)};
    if (length > 1) c.bytes[1] = at[1];
    if (length > 2) c.bytes[2] = at[2];
    if (length > 3) c.bytes[3] = at[3];
    return c;
}

struct ForeignQueue {
    int32_t read_index;
    int32_t write_index;
    int32_t size;
    ForeignChar* entries;
};

// Inlined at every call, never called as a shared copy: the units that
// call it are built with different instrumentation in the fuzz build (the
// block decoder's comparisons untraced, the per-byte reader's traced), and
// the linker keeps one out-of-line copy, a traced one, for all of them;
// the block decoder's calls through it were 4% of fuzz_run's time.
[[gnu::always_inline]] inline int foreign_push(ForeignQueue& queue, const ForeignChar& c) {
    int32_t next = queue.write_index + 1 == queue.size ? 0 : queue.write_index + 1;
    if (next == queue.read_index) return 0;
    queue.entries[queue.write_index] = c;
    queue.write_index = next;
    return 1;
}

// The caller makes sure the queue is not empty.
inline ForeignChar foreign_pop(ForeignQueue& queue) {
    ForeignChar c = queue.entries[queue.read_index];
    queue.read_index = queue.read_index + 1 == queue.size ? 0 : queue.read_index + 1;
    return c;
}
