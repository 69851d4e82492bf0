/*
 * Feeds byte strings to the check pass one drain at a time and compares the diagnostics and
 * output, byte for byte, with a table, with the same text drained in other pieces, or with a
 * second entry point that is told which bytes were judged before. The bytes go into a ring, the
 * pass empties it into a writer and a reporter, and memory streams behind those two are read back.
 * Only the CheckState outlives a drain, so the tests of carry-over hand one state to several
 * drains and then look at its fields.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "check_pass.h"
#include "mistyped_text.h"
#include "test_support.h"

namespace {

// `storage` comes before `ring` because members are initialized in declaration order and `ring`
// takes the address of its bytes. A copy would still point into the storage of the original, so
// each drain builds its own.
struct TestRing {
    std::vector<uint8_t> storage = std::vector<uint8_t>(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    // The assertion leaves only this function, so a caller goes on with the bytes pushed so far.
    // Callers stay below the 1024 bytes of storage: the longest random text is 900.
    void fill(const std::string& bytes) {
        for (char c : bytes) ASSERT_EQ(ring_push(ring, static_cast<uint8_t>(c)), 1);
    }
};

struct Drained {
    std::string diagnostics;
    std::string output;
};

// Check mode is a writer with a null stream. The expectation on the ring is EXPECT and not ASSERT
// because a fatal assertion needs a function returning void. The returned strings are copies, so
// they survive the streams closing here.
Drained drain(CheckState& state, const std::string& bytes, int32_t level, int fix_mode) {
    TestRing t;
    t.fill(bytes);
    CapturedStream out, err;
    UnitWriter writer = tis620_writer(fix_mode ? out.stream : nullptr);
    Reporter reporter = plain_reporter(err.stream);
    check_pass(state, t.ring, static_cast<Strictness>(level), writer, reporter);
    EXPECT_TRUE(ring_is_empty(t.ring));
    return {err.text(), out.text()};
}

struct PassCase {
    const char* name;
    std::string bytes;
    int32_t level;
    std::string diagnostics;
    std::string fixed_output;  // what fix mode writes; check mode writes nothing
};

// Columns count from 0 and lines from 1, and a rejected byte still takes a column and becomes the
// byte before the next one. In "marks after a space" the first E8 is rejected after the space at
// 1,1, and the second at 2,1 after that dropped E8, not after the space. Rows with a NUL give
// their length, since a string built from a bare literal would end there.
const PassCase pass_cases[] = {
    {"empty ring", "", 2, "", ""},
    {"tone mark starts the input", "\xE8\xA1", 1, "Error at 0,1: Line cannot start with Tone Marker\n", "\xA1"},
    {"marks after a space", "\x20\xE8\xE8", 1,
     "Error at 1,1: Not Thai letter cannot be followed by Tone Marker\n"
     "Error at 2,1: Tone Marker cannot be followed by Tone Marker\n",
     "\x20"},
    {"tone mark starts a line", std::string("\x41\x0A\xE8"), 1, "Error at 0,2: Line cannot start with Tone Marker\n",
     "\x41\x0A"},
    {"carriage return starts no line", "\x41\x0D\xE8", 1,
     "Error at 2,1: Control code cannot be followed by Tone Marker\n", "\x41\x0D"},
    {"SARA E twice, strict", "\xE0\xE0\xA1", 2, "Error at 1,1: Leading Vowel cannot be followed by Leading Vowel\n",
     "\xE0\xA1"},
    {"SARA E twice, basic", "\xE0\xE0\xA1", 1, "", "\xE0\xE0\xA1"},
    {"passthrough rejects nothing", "\xE8\x20\xE8\xE0\x20\xD3", 0, "", "\xE8\x20\xE8\xE0\x20\xD3"},
    {"SARA AM at the start", "\xD3", 2, "Error at 0,1: Line cannot start with Sara Am\n", ""},
    {"line feed is never rejected", std::string("\xE0\x0A\x0A", 3), 2, "", std::string("\xE0\x0A\x0A", 3)},
    {"NUL is a control code", std::string("\x00\xE8", 2), 1,
     "Error at 1,1: Control code cannot be followed by Tone Marker\n", std::string("\x00", 1)},
    {"clean Thai", "\xA1\xD4\xE8\xB9\xA1\xD2\xC3", 2, "", "\xA1\xD4\xE8\xB9\xA1\xD2\xC3"},
};

// GoogleTest finds this by argument lookup and shows the row's name in place of a raw dump of the
// struct.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class CheckPassCases : public ::testing::TestWithParam<PassCase> {};

TEST_P(CheckPassCases, ReportsAndWritesExactly) {
    const PassCase& c = GetParam();
    CheckState fix_state;
    Drained fixed = drain(fix_state, c.bytes, c.level, 1);
    EXPECT_TRUE(same_bytes(c.diagnostics, fixed.diagnostics)) << c.name;
    EXPECT_TRUE(same_bytes(c.fixed_output, fixed.output)) << c.name;

    // A fresh state, so that nothing from the fix run leaks in; the reports must be the same in
    // both modes.
    CheckState check_state;
    Drained checked = drain(check_state, c.bytes, c.level, 0);
    EXPECT_TRUE(same_bytes(c.diagnostics, checked.diagnostics)) << c.name;
    EXPECT_TRUE(same_bytes("", checked.output)) << c.name << ": check mode writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, CheckPassCases, ::testing::ValuesIn(pass_cases));

TEST(CheckPass, StateAfterADrain) {
    CheckState state;
    const Drained first = drain(state, "\xE8\xA1", 1, 1);
    // Two columns although E8 was dropped: positions count input bytes, not output.
    EXPECT_EQ(state.check_at.column, 2);
    EXPECT_EQ(state.check_at.line, 1);
    EXPECT_EQ(state.check_prev_byte, 0xA1);
    EXPECT_EQ(std::count(first.diagnostics.begin(), first.diagnostics.end(), '\n'), 1) << "one report";

    drain(state, std::string("\x0A\x0A\x41", 3), 1, 1);
    EXPECT_EQ(state.check_at.column, 1);
    EXPECT_EQ(state.check_at.line, 3);
    EXPECT_EQ(state.check_prev_byte, 0x41);
}

TEST(CheckPass, EmptyRingChangesNothing) {
    CheckState state;
    // Values unlike those of a new state, so that a reset would show as well as an advance.
    state.check_prev_byte = 0x41;
    state.check_at.column = 7;
    state.check_at.line = 3;
    Drained d = drain(state, "", 2, 1);
    EXPECT_EQ(d.diagnostics, "");
    EXPECT_EQ(d.output, "");
    EXPECT_EQ(state.check_prev_byte, 0x41);
    EXPECT_EQ(state.check_at.column, 7);
    EXPECT_EQ(state.check_at.line, 3);
}

TEST(CheckPass, CarriesOverBetweenDrains) {
    CheckState state;
    Drained first = drain(state, "\x41", 1, 1);
    Drained second = drain(state, "\xE8", 1, 1);
    EXPECT_EQ(first.diagnostics, "");
    // Had the previous byte been lost between the drains, E8 would be reported as starting a line.
    EXPECT_TRUE(same_bytes("Error at 1,1: Not Thai letter cannot be followed by Tone Marker\n", second.diagnostics));
}

// Where the drains fall never changes what is reported or written.
TEST(CheckPass, SplitDrainsMatchOneDrain) {
    std::mt19937 random(20261218);
    const std::string alphabet("\xA1\xB9\xD2\xD4\xD8\xE0\xE8\xE9\xD3\xED\x20\x0A\x0D\x41\xC4\xE5\xD0", 17);
    for (int trial = 0; trial < 200; ++trial) {
        std::string text;
        int length = 1 + random() % 900;
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        const int32_t level = trial % 3;
        CheckState whole_state;
        Drained whole = drain(whole_state, text, level, 1);

        CheckState split_state;
        Drained split;
        // The last piece may reach past the end: substr cuts it short, and `at` then ends the
        // loop.
        for (size_t at = 0; at < text.size();) {
            size_t piece = 1 + random() % 40;
            Drained part = drain(split_state, text.substr(at, piece), level, 1);
            split.diagnostics += part.diagnostics;
            split.output += part.output;
            at += piece;
        }
        ASSERT_TRUE(same_bytes(whole.diagnostics, split.diagnostics)) << "trial " << trial;
        ASSERT_TRUE(same_bytes(whole.output, split.output)) << "trial " << trial;
        EXPECT_EQ(whole_state.check_at.column, split_state.check_at.column);
        EXPECT_EQ(whole_state.check_at.line, split_state.check_at.line);
    }
}

// A drain told which cells hold bytes judged already (each accepted after
// the byte before it) against the plain drain, on mistyped real text from
// every offset, at every level: the ring's front at every place of its
// storage, so that the bytes held and the judged cells wrap or not, and
// the judged cells as long as the pairs stay accepted from a few bytes in.
TEST(CheckPass, JudgedCellsMatchThePlainDrain) {
    std::string text = clean_text();
    ASSERT_GT(text.size(), 600u);
    for (size_t at = 10; at < text.size(); at += 70) mistype(text, at, static_cast<int>(at / 70 % 6));
    size_t judged_bytes = 0;
    for (size_t offset = 0; offset + 1 < text.size() && !HasFatalFailure(); ++offset) {
        const std::string held = text.substr(offset, 250);
        const Strictness level = static_cast<Strictness>(offset % 3);
        // 37 and 1024 share no factor, so no front repeats within 1024 offsets in a row; offset 28
        // gives 1036 % 1024 = 12.
        const int32_t front = static_cast<int32_t>(offset * 37 % 1024);
        // Whatever came before: the byte drained last, a position on a line.
        CheckState before;
        before.check_prev_byte = static_cast<uint8_t>(text[offset == 0 ? 0 : offset - 1]);
        before.check_at.line = 3;
        before.check_at.column = static_cast<int64_t>(offset % 50);
        // At least 1, so that the first judged byte has its predecessor in `held`. Near the end of
        // the text `held` can be shorter than this; `end` then stays at `first` and nothing counts
        // as judged.
        const size_t first = 1 + offset % 7;
        size_t end = first;
        while (end < held.size() && pair_accepted(static_cast<uint8_t>(held[end - 1]), static_cast<uint8_t>(held[end]), level))
            ++end;
        judged_bytes += end - first;
        Drained got[2];
        CheckState state[2] = {before, before};
        for (int judged = 0; judged <= 1; ++judged) {
            TestRing t;
            // Equal indexes make an empty ring, here one that starts at `front`.
            t.ring.read_index = t.ring.write_index = front;
            t.fill(held);
            CapturedStream out, err;
            UnitWriter writer = tis620_writer(out.stream);
            Reporter reporter = plain_reporter(err.stream);
            if (judged)
                check_pass_judged(state[1], t.ring, front + static_cast<int32_t>(first), front + static_cast<int32_t>(end),
                                  level, writer, reporter);
            else
                check_pass(state[0], t.ring, level, writer, reporter);
            // Reading the captured text flushes only the stream, so anything the writer itself
            // holds has to go out first.
            writer_flush(writer);
            ASSERT_TRUE(ring_is_empty(t.ring));
            got[judged] = {err.text(), out.text()};
        }
        const std::string where = "offset " + std::to_string(offset) + " level " + std::to_string(level);
        ASSERT_TRUE(same_bytes(got[0].diagnostics, got[1].diagnostics)) << where;
        ASSERT_TRUE(same_bytes(got[0].output, got[1].output)) << where;
        ASSERT_EQ(state[0].check_prev_byte, state[1].check_prev_byte) << where;
        ASSERT_EQ(state[0].check_at.column, state[1].check_at.column) << where;
        ASSERT_EQ(state[0].check_at.line, state[1].check_at.line) << where;
        ASSERT_EQ(state[0].check_at.offset, state[1].check_at.offset) << where;
        ASSERT_EQ(state[0].check_left_out, state[1].check_left_out) << where;
    }
    // Most drains had judged cells to pass by.
    EXPECT_GT(judged_bytes, 20000u);
}

// Positions are counted in 64 bits: a line longer than 2^31 bytes goes on counting.
TEST(CheckPass, PositionsPastTwoToTheThirtyFirst) {
    // 41 stands at column 2147483646 and the space at 2147483647, the largest 32-bit signed value,
    // so E8 is reported one past it. The line feed then takes the line number over the same limit.
    CheckState state;
    state.check_prev_byte = 0x41;
    state.check_at.column = 2147483646;
    state.check_at.line = 2147483647;
    Drained d = drain(state, std::string("\x41\x20\xE8\x0A\xE8", 5), 1, 1);
    EXPECT_TRUE(same_bytes("Error at 2147483648,2147483647: Not Thai letter cannot be followed by Tone Marker\n"
                           "Error at 0,2147483648: Line cannot start with Tone Marker\n",
                           d.diagnostics));
    EXPECT_EQ(state.check_at.line, 2147483648LL);
}

}  // namespace
