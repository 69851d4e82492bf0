/*
 * Holds the fix stage to exact reports and exact pushed bytes on short TIS-620 inputs, then holds
 * the counting of input positions by spans to a plain count. The stage tests go through run_stage,
 * which feeds the bytes and then the end marker, and gathers both outputs. The caller owns the
 * FixState, so a test can set a position beforehand and look at what is left afterwards. The last
 * test needs no stage: it runs two counters side by side over the same random units.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fix_stage.h"
#include "tis_unicode.h"
#include "test_support.h"

namespace {

struct FixRun {
    std::string diagnostics;
    std::string ring_bytes;  // everything pushed, in push order
};

// Feeds the whole input and the end-of-input marker to a fresh stage.
FixRun run_stage(FixState& state, const std::string& input) {
    // The ring is drained only after the end marker, so all that one input pushes must fit in
    // these 1024 bytes.
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    CapturedStream err;
    FixRun run;
    Reporter reporter = plain_reporter(err.stream);
    // The cast keeps a byte such as 0xE8 from turning negative where char is signed.
    for (char c : input) fix_input_byte(state, static_cast<uint8_t>(c), ring, reporter);
    // The marker flushes the last cell: a lone tone mark is reported only here.
    fix_input_byte(state, end_of_input, ring, reporter);
    while (!ring_is_empty(ring)) run.ring_bytes += static_cast<char>(ring_pop(ring));
    run.diagnostics = err.text();
    return run;
}

struct StageCase {
    const char* name;
    std::string input;
    std::string diagnostics;
    std::string ring_bytes;
};

// Reports give the column, then the line, both from 0. In 20 D2 E8 the SARA AA is refused at its
// own column, 1, while the tone is found incomplete only at the end, after three bytes, hence 3,0.
const StageCase stage_cases[] = {
    {"tone typed before the consonant", "\xE8\xA1", "", "\xA1\xE8"},
    {"a run of SARA AA after a consonant", "\xA1\xD2\xD2\xD2", "", "\xA1\xD2\xD2\xD2"},
    {"SARA AA after a space", "\x20\xD2", "Error at 1,0: Following Vowel 1 cannot be composed : glyph ignored\n",
     "\x20"},
    {"a run of SARA AA after a space", "\x20\xD2\xD2\xD2",
     "Error at 1,0: Following Vowel 1 cannot be composed : glyph ignored\n", "\x20\xD2\xD2"},
    {"a second tone mark", "\xA1\xE8\xE9", "Error at 2,0: Tone Marker was composed by replacing a glyph\n",
     "\xA1\xE9"},
    {"SARA E twice", "\xE0\xE0\xA1", "Error at 1,0: Leading Vowel was composed by replacing a glyph\n", "\xE1\xA1"},
    {"SARA E before a space", "\xE0\x20", "Error at 1,0: Partially composed cell.\n", "\x20"},
    {"a tone before a space", "\xE8\x20", "Error at 1,0: incomplete cell - no consonant\n", "\x20"},
    {"a tone before a leading vowel", "\xE8\xE0\xA1", "Error at 1,0: incomplete cell - no consonant\n", "\xE0\xA1"},
    {"a lone tone mark", "\xE8", "Error at 1,0: incomplete cell\n", ""},
    {"lines count from 0", std::string("\xA1\x0A\xE8", 3), "Error at 1,1: incomplete cell\n",
     std::string("\xA1\x0A", 2)},
    {"SARA AA passes ahead of the cell", "\xA1\xD4\xD2\xD2",
     "Error at 2,0: Following Vowel 1 cannot be composed : glyph ignored\n", "\xD2\xA1\xD4"},
    {"empty input", "", "", ""},
    {"a dropped byte still counts", "\x20\xD2\xE8",
     "Error at 1,0: Following Vowel 1 cannot be composed : glyph ignored\n"
     "Error at 3,0: incomplete cell\n",
     "\x20"},
    {"NIKHAHIT and SARA AA merge", "\xB9\xED\xD2\x20", "", "\xB9\xD3\x20"},
    {"a non-Thai byte flushes the cell", "\xE0\xA1\xE8\x41", "", "\xE0\xA1\xE8\x41"},
    {"a refused cell before a new consonant", "\xD4\xA1\x0A", "", std::string("\xA1\xD4\x0A", 3)},
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name instead of a dump of
// the struct.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class FixStageCases : public ::testing::TestWithParam<StageCase> {};

TEST_P(FixStageCases, ReportsAndPushesExactly) {
    const StageCase& c = GetParam();
    FixState state;
    FixRun run = run_stage(state, c.input);
    EXPECT_TRUE(same_bytes(c.diagnostics, run.diagnostics)) << c.name;
    EXPECT_TRUE(same_bytes(c.ring_bytes, run.ring_bytes)) << c.name;
    EXPECT_EQ(state.fix_cell.consonant, 0) << "the end of input empties the cell";
}

INSTANTIATE_TEST_SUITE_P(Table, FixStageCases, ::testing::ValuesIn(stage_cases));

// The line feed resets the column and takes the stored line from 1 to 2, then 42 and 43 bring the
// column to 2. Counting the marker as a byte would give 3.
TEST(FixStage, EndOfInputLeavesThePositionAlone) {
    FixState state;
    FixRun run = run_stage(state, std::string("\x41\x0A\x42\x43", 4));
    EXPECT_EQ(run.diagnostics, "");
    EXPECT_EQ(state.fix_at.column, 2);
    EXPECT_EQ(state.fix_at.line, 2);
    EXPECT_EQ(state.fix_prev_byte, 0x43);
}

// The space moves the column from 2147483647 to 2147483648, too big for a signed 32-bit number.
// The stored line counts from 1, so 2147483648 is printed as 2147483647.
TEST(FixStage, PositionsPastTwoToTheThirtyFirst) {
    FixState state;
    state.fix_at.column = 2147483647;
    state.fix_at.line = 2147483648;
    FixRun run = run_stage(state, "\x20\xD2");
    EXPECT_TRUE(same_bytes("Error at 2147483648,2147483647: Following Vowel 1 cannot be composed : glyph ignored\n",
                           run.diagnostics));
}

// The bytes of the input the fix stages count over a canonical run, a
// span at a time, against the plain count one unit at a time: spans of
// every length with every kind of unit, stand-ins for characters of every
// length among them, line feeds anywhere.
TEST(InputBytes, SpanCountMatchesThePlainCount) {
    std::mt19937 random(3);
    const uint8_t kinds[] = {'a', 0x0A, 0x85, 0xA1, 0xE8, 0xFB, foreign_char_unit, zero_width_unit};
    std::vector<ForeignChar> entries(64);
    // Lengths run 1, 2, 3, 4 and round again, so a lookup one entry off gives a different byte
    // count.
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = ForeignChar{{0xF0, 0x9F, 0x98, 0x80}, static_cast<uint8_t>(1 + i % 4)};
    const ForeignQueue queue{0, 0, 64, entries.data()};
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> units(random() % 200);
        for (uint8_t& unit : units) unit = kinds[random() % 8];
        // The count starts at 0 to 63 and up to 199 units follow, so ordinals can run past the 64
        // entries.
        InputBytes span{utf8_unit_lengths.length, &queue, static_cast<int64_t>(random() % 64)};
        InputBytes plain = span;
        TextPosition span_at, plain_at;
        for (size_t at = 0; at < units.size();) {
            // At least one unit is taken each time, so the loop ends; both counters carry their
            // state over the cuts.
            const size_t count = std::min(units.size() - at, static_cast<size_t>(1 + random() % 60));
            input_position_pass_run(span_at, span, units.data() + at, count);
            input_position_pass_run_plain(plain_at, plain, units.data() + at, count);
            at += count;
            ASSERT_EQ(span_at.offset, plain_at.offset) << trial;
            ASSERT_EQ(span_at.byte_column, plain_at.byte_column) << trial;
            // A wrong count here would pick wrong lengths in later spans.
            ASSERT_EQ(span.stand_ins, plain.stand_ins) << trial;
        }
    }
}

}  // namespace
