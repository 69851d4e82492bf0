/*
 * Feeds byte sequences to a Cell and checks the action returned for each byte, the bytes flushed
 * to the ring and the result of the final flush. The table rows go through compose, which plays
 * the caller's part: it flushes when a byte needs a new cell, then offers that byte again. The
 * tests after the table call cell_add, cell_flush and cell_reset directly to pin down what a flush
 * does to the cell when it is empty, refused or short of ring space. A flush that returns 1 leaves
 * the cell empty; one that returns 0 leaves it as it was, and the caller has to reset it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cell.h"
#include "test_support.h"

namespace {

// One letter per input byte lets a row's actions be read against its bytes.
constexpr CellAction N = CELL_NEW, P = CELL_PLACED, R = CELL_REPLACED, S = CELL_PASS, J = CELL_REJECT,
                     T = CELL_PARTIAL;

// A field added to Cell has to be added here as well, or the checks for an unchanged or emptied
// cell would not notice it.
bool same_cell(const Cell& a, const Cell& b) { return a.leading_vowel == b.leading_vowel && a.consonant == b.consonant && a.above_vowel == b.above_vowel &&
           a.top_mark == b.top_mark && a.below_mark == b.below_mark && a.following_vowel == b.following_vowel &&
           a.above_before_consonant == b.above_before_consonant; }

struct Composed {
    // One entry per input byte; the second offer after CELL_NEW is checked in compose but not
    // recorded.
    std::vector<CellAction> actions;
    std::string emitted;  // every byte the flushes pushed, in order
    int last_flush = -1;
};

// Offers the bytes as the fix stage does on CELL_NEW (flush, reset if
// refused, offer again) and flushes once at the end; other results are only
// recorded. Checks on the way that the results which promise an unchanged
// cell keep it unchanged.
Composed compose(const std::string& bytes, Cell& cell) {
    // Far larger than what a table row can flush, so a full ring never affects these results.
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    Composed c;
    for (char ch : bytes) {
        uint8_t byte = static_cast<uint8_t>(ch);
        Cell before = cell;
        CellAction action = cell_add(cell, byte);
        c.actions.push_back(action);
        if (action == CELL_NEW || action == CELL_PASS || action == CELL_REJECT || action == CELL_PARTIAL) {
            EXPECT_TRUE(same_cell(before, cell)) << "action " << action << " changed the cell";
        }
        // The two share one place in the cell: in A1 D8 D4 the D4 displaces the D8, and A1 D4 is
        // what comes out.
        EXPECT_FALSE(cell.above_vowel != 0 && cell.below_mark != 0);
        // The cell still holds the previous letters here, so they must go out before the byte is
        // offered again. A refused cell is dropped, which leaves it empty either way, and an empty
        // cell has to accept the byte.
        if (action == CELL_NEW) {
            if (!cell_flush(cell, ring)) cell_reset(cell);
            EXPECT_EQ(cell_add(cell, byte), CELL_PLACED);
        }
    }
    c.last_flush = cell_flush(cell, ring);
    while (!ring_is_empty(ring)) c.emitted += static_cast<char>(ring_pop(ring));
    return c;
}

struct ComposeCase {
    const char* name;
    std::string bytes;
    std::vector<CellAction> actions;
    std::string emitted;
    // Concerns only the final flush: E0 A1 E0 emits E0 A1 when the second E0 arrives, then ends
    // with 0 because a lone E0 is refused.
    int last_flush;
};

// Bytes answered with S, J or T do not reach the emitted column, since compose leaves them to no
// one: A1 0A emits only A1. Order of typing can decide a conflict: D4 A1 D2 drops the early D4 in
// favour of D2, whereas D8 D4 A1 D2 keeps D4 and refuses D2. Repeated E0 alternates, so three of
// them leave E0 and four leave E1.
const ComposeCase compose_cases[] = {
    // The worked examples.
    {"tone typed before SARA I", "\xA1\xE8\xD4", {P, P, P}, "\xA1\xD4\xE8", 1},
    {"tone typed before SARA U", "\xA1\xE8\xD8", {P, P, P}, "\xA1\xD8\xE8", 1},
    {"leading vowel, tone, SARA II", "\xE0\xA1\xE8\xD5", {P, P, P, P}, "\xE0\xA1\xD5\xE8", 1},
    {"SARA AM before the tone", "\xB9\xD3\xE9", {P, P, P}, "\xB9\xE9\xD3", 1},
    {"SARA E twice is SARA AE", "\xE0\xE0\xA1", {P, R, P}, "\xE1\xA1", 1},
    {"a second leading vowel wins", "\xE0\xE2\xA1", {P, R, P}, "\xE2\xA1", 1},
    {"NIKHAHIT and SARA AA", "\xB9\xED\xD2", {P, P, P}, "\xB9\xD3", 1},
    {"NIKHAHIT over a tone, then SARA AA", "\xB9\xE9\xED\xD2", {P, P, R, P}, "\xB9\xD3", 1},
    {"SARA AM without a consonant", "\xED\xD2", {P, P}, "\xD3", 1},
    {"a consonant begins a new cell", "\xA1\xA2", {P, N}, "\xA1\xA2", 1},
    {"a consonant after a following vowel", "\xA1\xD2\xA1", {P, P, N}, "\xA1\xD2\xA1", 1},
    {"a leading vowel after a consonant", "\xE0\xA1\xE0", {P, P, N}, "\xE0\xA1", 0},
    {"SARA E then a space", "\xE0\x20", {P, T}, "", 0},
    {"SARA U refused next to SARA I", "\xA1\xD4\xD8", {P, P, J}, "\xA1\xD4", 1},
    {"SARA I displaces SARA U", "\xA1\xD8\xD4", {P, P, R}, "\xA1\xD4", 1},
    {"SARA AA overrules an early SARA I", "\xD4\xA1\xD2", {P, P, R}, "\xA1\xD2", 1},
    {"SARA U overrules an early tone", "\xE8\xA1\xD8", {P, P, R}, "\xA1\xD8", 1},
    {"SARA AA keeps an early tone", "\xE8\xA1\xD2", {P, P, P}, "\xA1\xE8\xD2", 1},
    {"MAITAIKHU clears SARA U", "\xA1\xD8\xE7", {P, P, R}, "\xA1\xE7", 1},
    {"SARA UU carries a tone", "\xA1\xD9\xE8", {P, P, P}, "\xA1\xD9\xE8", 1},
    {"PHINTHU carries nothing", "\xA1\xDA\xE8", {P, P, R}, "\xA1\xE8", 1},
    {"SARA AA refused under THANTHAKHAT", "\xA1\xEC\xD2", {P, P, J}, "\xA1\xEC", 1},
    {"a second following vowel passes", "\xA1\xD2\xD2", {P, P, S}, "\xA1\xD2", 1},
    {"a tone without a consonant", "\xE8\x20", {P, S}, "", 0},
    {"a lone SARA E", "\xE0", {P}, "", 0},
    // Further rules.
    {"three SARA E", "\xE0\xE0\xE0\xA1", {P, R, R, P}, "\xE0\xA1", 1},
    {"four SARA E", "\xE0\xE0\xE0\xE0\xA1", {P, R, R, R, P}, "\xE1\xA1", 1},
    {"SARA A does not merge with NIKHAHIT", "\xA1\xED\xD0", {P, P, J}, "\xA1\xED", 1},
    {"a tone overwrites NIKHAHIT", "\xA1\xED\xE8\xD2", {P, P, R, P}, "\xA1\xE8\xD2", 1},
    {"no merge once the following vowel is taken", "\xA1\xD2\xED\xD2", {P, P, P, S}, "\xA1\xED\xD2", 1},
    {"SARA II replaces SARA I after a merge", "\xA1\xD4\xED\xD2\xD5", {P, P, P, P, R}, "\xA1\xD5\xD3", 1},
    {"MAITAIKHU over a tone keeps SARA U", "\xA1\xD8\xE8\xE7", {P, P, P, R}, "\xA1\xD8\xE7", 1},
    {"THANTHAKHAT clears SARA UU", "\xA1\xD9\xEC", {P, P, R}, "\xA1\xEC", 1},
    {"SARA U carries THANTHAKHAT", "\xA1\xD8\xEC", {P, P, P}, "\xA1\xD8\xEC", 1},
    {"marks without a consonant", "\xD4\xD8\xD2", {P, R, R}, "", 0},
    {"SARA I over SARA U sets no flag", "\xD8\xD4\xA1\xD2", {P, R, P, J}, "\xA1\xD4", 1},
    {"leading vowel and tone, then a space", "\xE0\xE8\x20", {P, P, T}, "", 0},
    {"a following vowel before its consonant", "\xD2\xA1", {J, P}, "\xA1", 1},
    {"SARA AM alone", "\xD3", {J}, "", 1},
    {"RU never enters a cell", "\xA1\xC4", {P, S}, "\xA1", 1},
    {"a line feed passes", "\xA1\x0A", {P, S}, "\xA1", 1},
    {"an above vowel refused after a following vowel", "\xA1\xD2\xD4", {P, P, J}, "\xA1\xD2", 1},
    {"a tone mark replaces a tone mark", "\xA1\xE8\xE9", {P, P, R}, "\xA1\xE9", 1},
    {"PHINTHU replaces SARA U", "\xA1\xD8\xDA", {P, P, R}, "\xA1\xDA", 1},
    {"YAMAKKAN clears SARA U", "\xA1\xD8\xEE", {P, P, R}, "\xA1\xEE", 1},
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class CellCases : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(CellCases, ComposesInCanonicalOrder) {
    const ComposeCase& c = GetParam();
    Cell cell{};
    Composed got = compose(c.bytes, cell);
    EXPECT_EQ(got.actions, c.actions) << c.name;
    EXPECT_TRUE(same_bytes(c.emitted, got.emitted)) << c.name;
    EXPECT_EQ(got.last_flush, c.last_flush) << c.name;
}

// Tests are numbered by row position, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, CellCases, ::testing::ValuesIn(compose_cases));

TEST(Cell, EmptyCellFlushesNothing) {
    Cell cell{};
    std::vector<uint8_t> storage(8, 0);
    ByteRing ring{0, 0, 8, storage.data()};
    // Success here means that nothing was held back, not that something was written.
    EXPECT_EQ(cell_flush(cell, ring), 1);
    EXPECT_TRUE(ring_is_empty(ring));
}

TEST(Cell, RefusedFlushKeepsTheCellAndFlag) {
    Cell cell{};
    EXPECT_EQ(cell_add(cell, 0xE8), CELL_PLACED);
    EXPECT_EQ(cell.above_before_consonant, 1);
    std::vector<uint8_t> storage(8, 0);
    ByteRing ring{0, 0, 8, storage.data()};
    Cell before = cell;
    // A tone without a consonant is refused. The flush is tried twice to show that a refusal
    // changes nothing, so repeating it cannot clear the cell; only cell_reset does.
    EXPECT_EQ(cell_flush(cell, ring), 0);
    EXPECT_TRUE(same_cell(before, cell));
    EXPECT_EQ(cell_flush(cell, ring), 0);
    EXPECT_TRUE(ring_is_empty(ring));
    cell_reset(cell);
    // The reset has to clear above_before_consonant too, or the next cell would start with a flag
    // it did not earn.
    EXPECT_TRUE(same_cell(cell, Cell{}));
}

TEST(Cell, FlagSurvivesAConsonantAndGoesWithTheFlush) {
    Cell cell{};
    cell_add(cell, 0xED);
    EXPECT_EQ(cell.above_before_consonant, 1);
    cell_add(cell, 0xA1);
    // The flag records that the mark came first, so placing the consonant must not clear it: later
    // bytes in the same cell are still judged by it.
    EXPECT_EQ(cell.above_before_consonant, 1);
    std::vector<uint8_t> storage(8, 0);
    ByteRing ring{0, 0, 8, storage.data()};
    EXPECT_EQ(cell_flush(cell, ring), 1);
    EXPECT_TRUE(same_cell(cell, Cell{}));
}

TEST(Cell, FlushIntoANearlyFullRingKeepsTheFirstSlot) {
    Cell cell{};
    for (uint8_t byte : {0xE0, 0xA1, 0xD4, 0xE8}) cell_add(cell, byte);
    std::vector<uint8_t> storage(4, 0);
    ByteRing ring{0, 0, 4, storage.data()};
    ring_push(ring, 0x41);
    ring_push(ring, 0x42);  // room for exactly one more byte
    // The cell holds E0 A1 D4 E8, but four storage cells take three bytes and two are used, so
    // only E0 fits. The flush still returns 1 and empties the cell, and the other three bytes are
    // gone. The result therefore says nothing about ring space; a caller that needs the whole cell
    // must make room first.
    EXPECT_EQ(cell_flush(cell, ring), 1);
    EXPECT_TRUE(same_cell(cell, Cell{}));
    EXPECT_EQ(ring_pop(ring), 0x41);
    EXPECT_EQ(ring_pop(ring), 0x42);
    EXPECT_EQ(ring_pop(ring), 0xE0);
    EXPECT_TRUE(ring_is_empty(ring));
}

}  // namespace
