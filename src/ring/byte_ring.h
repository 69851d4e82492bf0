// The fixed-size FIFO of bytes between the input side and the check pass.
//
// The storage belongs to whoever made the ring; the operations never
// allocate. One cell always stays free, so a ring of `size` cells holds at
// most size - 1 bytes. A push onto a full ring stores nothing and yields 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
#define GLYPHSORT_NOTE_FULL_PUSH(count) (ring_full_pushes += static_cast<long>(count))
#else
#define GLYPHSORT_NOTE_FULL_PUSH(count) ((void)0)
#endif

inline int ring_is_empty(const ByteRing& ring) { return ring.read_index == ring.write_index; }

// Stores `byte` at the back and yields 1; on a full ring changes nothing and yields 0.
inline int ring_push(ByteRing& ring, uint8_t byte) {
    if (ring_is_full(ring)) {
        GLYPHSORT_NOTE_FULL_PUSH(1);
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

// The number of bytes held.
inline int32_t ring_held(const ByteRing& ring) {
    int32_t held = ring.write_index - ring.read_index;
    return held < 0 ? held + ring.size : held;
}

// The cell `count` cells on from `index`: a division only when it wraps,
// which at the ring's size falls on one drain in five or so.
inline int32_t ring_index_after(const ByteRing& ring, int32_t index, size_t count) {
    const size_t at = static_cast<size_t>(index) + count;
    const size_t size = static_cast<size_t>(ring.size);
    return static_cast<int32_t>(at < size ? at : at % size);
}

// The same as ring_push for each of `count` bytes in turn: the bytes that
// find the ring full are lost, exactly as they would be one at a time.
// Yields how many were stored.
inline size_t ring_push_span(ByteRing& ring, const uint8_t* bytes, size_t count) {
    size_t free_cells = static_cast<size_t>(ring.size - 1 - ring_held(ring));
    size_t stored = count < free_cells ? count : free_cells;
    if (stored < count) GLYPHSORT_NOTE_FULL_PUSH(count - stored);
    if (stored == 0) return 0;
    size_t to_end = static_cast<size_t>(ring.size - ring.write_index);
    size_t first = stored < to_end ? stored : to_end;
    memcpy(ring.storage + ring.write_index, bytes, first);
    if (stored > first) memcpy(ring.storage, bytes + first, stored - first);
    ring.write_index = ring_index_after(ring, ring.write_index, stored);
    return stored;
}

// The held bytes that lie in one stretch from the front: yields their
// number and sets `start` to the first. Held bytes that run past the last
// cell go on from cell 0 and come in a second stretch.
inline size_t ring_front_stretch(const ByteRing& ring, const uint8_t*& start) {
    start = ring.storage + ring.read_index;
    int32_t end = ring.write_index >= ring.read_index ? ring.write_index : ring.size;
    return static_cast<size_t>(end - ring.read_index);
}

// Takes `count` bytes off the front without looking at them; the caller
// makes sure that many are held.
inline void ring_drop_front(ByteRing& ring, size_t count) {
    ring.read_index = ring_index_after(ring, ring.read_index, count);
}

// Moves an empty ring on as if `count` bytes had been pushed and popped:
// for bytes that went to the reader of the ring by another way. The cells
// are not written, and the ring stays empty.
inline void ring_pass_by(ByteRing& ring, size_t count) {
    ring.write_index = ring_index_after(ring, ring.write_index, count);
    ring.read_index = ring.write_index;
}
