/*
 * Checks a byte ring that keeps one cell free, so that equal indices mean empty and a write index
 * one step behind the read index means full. Two tests set the indices by hand to reach a boundary
 * at once; the others get there by pushing and popping. Each test builds its own TestRing, so no
 * state passes between them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "byte_ring.h"

namespace {

struct TestRing {
    // Must stay ahead of ring: members are initialised in declaration order, and ring takes
    // storage.data().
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
    EXPECT_EQ(t.storage[1023], 0);
    EXPECT_EQ(ring_pop(t.ring), 0);
    // The pop freed one cell, so this byte lands in cell 1023 and the write index wraps to 0. With
    // the read index now at 1 the ring is full again.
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
        // Seven cells hold six bytes, so held caps the pushes: four bytes remain after round 4,
        // and round 5 asks for six but pushes two.
        for (int i = 0; i < 1 + round % 6 && held < 6; ++i, ++held)
            ASSERT_EQ(ring_push(t.ring, static_cast<uint8_t>(next++)), 1);
        for (int i = 0; i < 1 + round % 4 && held > 0; ++i, --held) out.push_back(ring_pop(t.ring));
    }
    while (!ring_is_empty(t.ring)) out.push_back(ring_pop(t.ring));
    ASSERT_EQ(out.size(), static_cast<size_t>(next));
    for (int i = 0; i < next; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(i));
}

TEST(ByteRing, ZeroByteIsAnOrdinaryByte) {
    TestRing t(4);
    ring_push(t.ring, 0x00);
    EXPECT_FALSE(ring_is_empty(t.ring));
    EXPECT_EQ(ring_pop(t.ring), 0x00);
    EXPECT_TRUE(ring_is_empty(t.ring));
}

}  // namespace
