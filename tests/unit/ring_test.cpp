/*
 * Drives a byte ring over buffers the tests own, setting the indices by hand where a case needs a
 * certain start, then checking return values, indices and raw cells. Equal indices mean empty, so
 * one cell stays unused and a ring of n cells holds n - 1 bytes. The span operations are checked
 * by running them beside single-byte pushes and pops from the same start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "byte_ring.h"

namespace {

struct TestRing {
    // Must stay declared before ring: members are initialised in declaration order, and ring is
    // given storage.data().
    std::vector<uint8_t> storage;
    ByteRing ring;
    explicit TestRing(int32_t size) : storage(size, 0), ring{0, 0, size, storage.data()} {}
};

TEST(ByteRing, HoldsOneLessThanItsSize) {
    TestRing t(1024);
    EXPECT_TRUE(ring_is_empty(t.ring));
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(ring_push(t.ring, static_cast<uint8_t>(i)), 1) << i;
    EXPECT_EQ(t.ring.write_index, 1023);
    // Full by the second form of the test: read index 0, write index size - 1.
    EXPECT_EQ(ring_push(t.ring, 0xAA), 0);
    EXPECT_EQ(t.ring.write_index, 1023);
    EXPECT_EQ(t.ring.read_index, 0);
    // The refused push must leave no trace: the spare cell still holds its initial zero, not 0xAA.
    EXPECT_EQ(t.storage[1023], 0);
    EXPECT_EQ(ring_pop(t.ring), 0);
    // The pop moved the read index to 1, so 0xAB fits in cell 1023 and the write index wraps to 0,
    // just behind it: full again.
    EXPECT_EQ(ring_push(t.ring, 0xAB), 1);
    EXPECT_EQ(t.ring.write_index, 0);
    EXPECT_EQ(ring_push(t.ring, 0xAC), 0);
}

TEST(ByteRing, FullWithTheWriteIndexJustBehindTheRead) {
    TestRing t(1024);
    t.ring.read_index = 500;
    t.ring.write_index = 499;
    EXPECT_EQ(ring_push(t.ring, 0x41), 0);
    EXPECT_EQ(t.ring.write_index, 499);
    EXPECT_EQ(t.storage[499], 0);
    // With read 500 and write 498 one cell is free, and filling it brings back the full state.
    t.ring.write_index = 498;
    EXPECT_EQ(ring_push(t.ring, 0x41), 1);
    EXPECT_EQ(t.ring.write_index, 499);
}

TEST(ByteRing, IndicesWrapAtTheLastCell) {
    TestRing t(1024);
    t.ring.read_index = 1023;
    t.ring.write_index = 1023;
    EXPECT_EQ(ring_push(t.ring, 0x5A), 1);
    EXPECT_EQ(t.ring.write_index, 0);
    EXPECT_EQ(t.storage[1023], 0x5A);
    EXPECT_EQ(ring_pop(t.ring), 0x5A);
    EXPECT_EQ(t.ring.read_index, 0);
    EXPECT_TRUE(ring_is_empty(t.ring));
}

TEST(ByteRing, FirstInFirstOutAcrossTheEnd) {
    TestRing t(7);  // a tiny ring wraps many times
    std::vector<uint8_t> out;
    int next = 0;
    int held = 0;
    for (int round = 0; round < 50; ++round) {
        // held mirrors the ring's count, so pushes stop at the capacity of 6 and pops stop at
        // empty.
        for (int i = 0; i < 1 + round % 6 && held < 6; ++i, ++held)
            ASSERT_EQ(ring_push(t.ring, static_cast<uint8_t>(next++)), 1);
        for (int i = 0; i < 1 + round % 4 && held > 0; ++i, --held) out.push_back(ring_pop(t.ring));
    }
    while (!ring_is_empty(t.ring)) out.push_back(ring_pop(t.ring));
    ASSERT_EQ(out.size(), static_cast<size_t>(next));
    for (int i = 0; i < next; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(i));
}

// The span operations against the single-byte ones they stand for, from
// every pair of indices of a small ring and for every length.
TEST(ByteRing, SpanOperationsActLikeTheirSingleByteForms) {
    const int32_t size = 7;
    for (int32_t read = 0; read < size; ++read) {
        for (int32_t write = 0; write < size; ++write) {
            // Counts run past the capacity of 6 to force partial stores: with read 2 and write 5,
            // a count of 9 stores three bytes, in cells 5, 6 and 0.
            for (size_t count = 0; count <= 9; ++count) {
                std::vector<uint8_t> bytes(count);
                for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
                TestRing by_span(size), one_by_one(size);
                by_span.ring.read_index = one_by_one.ring.read_index = read;
                by_span.ring.write_index = one_by_one.ring.write_index = write;
                size_t stored = 0;
                for (uint8_t b : bytes) stored += ring_push(one_by_one.ring, b);
                EXPECT_EQ(ring_push_span(by_span.ring, bytes.data(), count), stored);
                EXPECT_EQ(by_span.ring.write_index, one_by_one.ring.write_index);
                EXPECT_EQ(by_span.storage, one_by_one.storage) << read << " " << write << " " << count;

                // Draining by stretches takes what popping takes, in order.
                std::vector<uint8_t> popped, stretched;
                // Adding size keeps the remainder from going negative: write 1 and read 5 give (1
                // - 5 + 7) % 7 = 3.
                EXPECT_EQ(ring_held(one_by_one.ring), (one_by_one.ring.write_index - read + size) % size);
                while (!ring_is_empty(one_by_one.ring)) popped.push_back(ring_pop(one_by_one.ring));
                const uint8_t* start;
                // A stretch is contiguous memory, so contents that wrap need more than one pass; a
                // length of 0 ends the loop.
                while (size_t n = ring_front_stretch(by_span.ring, start)) {
                    stretched.insert(stretched.end(), start, start + n);
                    ring_drop_front(by_span.ring, n);
                }
                EXPECT_EQ(stretched, popped);
                EXPECT_EQ(by_span.ring.read_index, one_by_one.ring.read_index);
            }
        }
    }
}

TEST(ByteRing, PassingByMovesBothIndicesAndLeavesTheCells) {
    TestRing t(1024);
    t.ring.read_index = t.ring.write_index = 1000;
    // Crosses the end: 1000 + 30 - 1024 = 6.
    ring_pass_by(t.ring, 30);
    EXPECT_EQ(t.ring.write_index, 6);
    EXPECT_EQ(t.ring.read_index, 6);
    EXPECT_TRUE(ring_is_empty(t.ring));
    EXPECT_EQ(t.storage, std::vector<uint8_t>(1024, 0));
}

// A popped 0 says nothing about emptiness; only ring_is_empty tells the two apart.
TEST(ByteRing, ZeroByteIsAnOrdinaryByte) {
    TestRing t(4);
    ring_push(t.ring, 0x00);
    EXPECT_FALSE(ring_is_empty(t.ring));
    EXPECT_EQ(ring_pop(t.ring), 0x00);
    EXPECT_TRUE(ring_is_empty(t.ring));
}

}  // namespace
