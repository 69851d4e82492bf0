// The fixed-size FIFO of bytes between the input side and the check pass.
//
// The storage belongs to whoever made the ring; the operations never
// allocate. One cell always stays free, so a ring of `size` cells holds at
// most size - 1 bytes. A push onto a full ring stores nothing and yields 0.
#pragma once

#include <cstdint>

struct ByteRing {
    int32_t read_index;   // cell of the oldest byte held, taken next by ring_pop
    int32_t write_index;  // cell that ring_push stores into next
    int32_t size;         // number of cells in storage
    uint8_t* storage;
};

inline int ring_is_full(const ByteRing& ring) {
    return ring.write_index == ring.read_index - 1 ||
           (ring.read_index == 0 && ring.write_index == ring.size - 1);
}

#ifdef GLYPHSORT_AUDIT_RING
// Fuzzing builds count the pushes that met a full ring; a run must make none.
inline long ring_full_pushes = 0;
#define GLYPHSORT_NOTE_FULL_PUSH() (ring_full_pushes += 1)
#else
#define GLYPHSORT_NOTE_FULL_PUSH() ((void)0)
#endif

inline int ring_is_empty(const ByteRing& ring) { return ring.read_index == ring.write_index; }

// Stores `byte` at the back and yields 1; on a full ring changes nothing and yields 0.
inline int ring_push(ByteRing& ring, uint8_t byte) {
    if (ring_is_full(ring)) {
        GLYPHSORT_NOTE_FULL_PUSH();
        return 0;
    }
    ring.storage[ring.write_index] = byte;
    ring.write_index += 1;
    if (ring.write_index == ring.size) ring.write_index = 0;
    return 1;
}

// Takes the byte at the front. The caller makes sure the ring is not empty.
inline uint8_t ring_pop(ByteRing& ring) {
    uint8_t byte = ring.storage[ring.read_index];
    ring.read_index += 1;
    if (ring.read_index == ring.size) ring.read_index = 0;
    return byte;
}
