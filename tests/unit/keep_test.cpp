// The letter-keeping fix stage (-k) on its own: a table of the cases that
// the slot fix stage loses letters on, with exact pushes and reports, and
// the property over generated inputs: nothing but the reported changes,
// the spacing characters in the order typed, and the stage unchanged on
// its own output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keep_cell.h"
#include "keep_property.h"
#include "keep_stage.h"
#include "test_support.h"

namespace {

struct KeepRun {
    std::string pushed;  // everything pushed, in push order
    std::string diagnostics;
};

// `zero_width_unit`: a UTF-8 run's stand-in for zero-width characters, or 0.
KeepRun run_keep(const std::string& input, uint8_t zero_width_unit = 0) {
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    CapturedStream err;
    Reporter reporter = plain_reporter(err.stream);
    KeepState state;
    state.zero_width_unit = zero_width_unit;
    KeepRun run;
    auto take_ring = [&] {
        while (!ring_is_empty(ring)) run.pushed += static_cast<char>(ring_pop(ring));
    };
    for (char c : input) {
        keep_input_unit(state, static_cast<uint8_t>(c), ring, reporter);
        take_ring();
    }
    keep_input_unit(state, -1, ring, reporter);
    take_ring();
    run.diagnostics = err.text();
    EXPECT_EQ(state.keep_cell.count, 0) << "the end of input empties the cell";
    return run;
}

struct KeepCase {
    const char* name;
    std::string input;
    std::string pushed;
    std::string diagnostics;
};

#define MERGED " was composed by replacing a glyph\n"
#define KEPT " cannot be composed : cell kept as typed\n"
#define TWICE " typed twice : duplicate removed\n"

const KeepCase keep_cases[] = {
    // SARA AM decomposed by NFKC (the tone first) and by PDF extraction (NIKHAHIT first).
    {"NFKC water", "\xB9\xE9\xED\xD2", "\xB9\xE9\xD3", "Error at 3,0: Following Vowel 1" MERGED},
    {"NFKC tham", "\xB7\xED\xD2", "\xB7\xD3", "Error at 2,0: Following Vowel 1" MERGED},
    {"NFKC kham with MAI EK", "\xA4\xE8\xED\xD2", "\xA4\xE8\xD3", "Error at 3,0: Following Vowel 1" MERGED},
    {"PDF order of water", "\xB9\xED\xE9\xD2", "\xB9\xE9\xD3", "Error at 3,0: Following Vowel 1" MERGED},
    {"THANTHAKHAT beside NIKHAHIT", "\xA1\xEC\xED\xD2", "\xA1\xEC\xD3", "Error at 3,0: Following Vowel 1" MERGED},
    {"SARA AA typed before NIKHAHIT", "\xA1\xD2\xED", "\xA1\xD3", "Error at 1,0: Following Vowel 1" MERGED},
    {"NIKHAHIT typed twice", "\xA1\xED\xED\xD2", "\xA1\xD3",
     "Error at 2,0: Above Diacritic 1" TWICE "Error at 3,0: Following Vowel 1" MERGED},
    // RU and LU with LAKKHANGYAO, and with its look-alike SARA AA.
    {"RU and SARA AA", "\xC4\xD2", "\xC4\xE5", "Error at 1,0: Following Vowel 1" MERGED},
    {"RU and LAKKHANGYAO", "\xC4\xE5", "\xC4\xE5", ""},
    {"LU and LAKKHANGYAO", "\xC6\xE5", "\xC6\xE5", ""},
    {"a name with RU and LAKKHANGYAO", "\xA8\xD1\xB9\xC4\xE5\xAA\xD1\xC2", "\xA8\xD1\xB9\xC4\xE5\xAA\xD1\xC2", ""},
    // What the slot stage drops or moves out of its cell.
    {"SARA AA twice after SARA I", "\xA1\xD4\xD2\xD2", "\xA1\xD4\xD2\xD2", "Error at 2,0: Following Vowel 1" KEPT},
    {"two different tones", "\xA1\xE8\xE9", "\xA1\xE8\xE9", "Error at 2,0: Tone Marker" KEPT},
    {"a mark alone at the start of a line", std::string("\xA1\x0A\xE8\x20", 4), std::string("\xA1\x0A\xE8\x20", 4),
     "Error at 0,1: Tone Marker" KEPT},
    {"a mark at the start of a line before its consonant", std::string("\x0A\xE8\xA1", 3),
     std::string("\x0A\xA1\xE8", 3), ""},
    {"a following vowel before its consonant", "\xD2\xA1", "\xD2\xA1", "Error at 0,0: Following Vowel 1" KEPT},
    {"SARA E twice", "\xE0\xE0\xA1", "\xE1\xA1", "Error at 1,0: Leading Vowel" MERGED},
    {"SARA E three times", "\xE0\xE0\xE0\xA1", "\xE0\xE0\xE0\xA1", "Error at 2,0: Leading Vowel" KEPT},
    {"two different leading vowels", "\xE0\xE2\xA1", "\xE0\xE2\xA1", "Error at 1,0: Leading Vowel" KEPT},
    {"a leading vowel before a space", "\xE0\x20", "\xE0\x20", "Error at 0,0: Leading Vowel" KEPT},
    {"SARA I before the consonant, SARA AA after", "\xD4\xA1\xD2", "\xD4\xA1\xD2",
     "Error at 2,0: Following Vowel 1" KEPT},
    {"a tone and NIKHAHIT without SARA AA", "\xA1\xE8\xED", "\xA1\xE8\xED", "Error at 2,0: Above Diacritic 1" KEPT},
    {"SARA U and SARA I", "\xA1\xD8\xD4", "\xA1\xD8\xD4", "Error at 2,0: Above Vowel 1" KEPT},
    {"SARA AA after a space, then more", "\x20\xD2\xD2", "\x20\xD2\xD2", "Error at 1,0: Following Vowel 1" KEPT},
    {"SARA AM alone", "\xD3", "\xD3", "Error at 0,0: Sara Am" KEPT},
    {"a lone tone mark at the end", "\xE8", "\xE8", "Error at 0,0: Tone Marker" KEPT},
    // The orders the slot stage puts right without a loss, put right the same way.
    {"a tone typed before SARA I", "\xA1\xE8\xD4", "\xA1\xD4\xE8", ""},
    {"SARA AM typed before the tone", "\xB9\xD3\xE9", "\xB9\xE9\xD3", ""},
    {"a tone typed before the consonant", "\xE0\xE8\xA1\xD2", "\xE0\xA1\xE8\xD2", ""},
    {"a tone typed twice", "\xA1\xE8\xE8", "\xA1\xE8", "Error at 2,0: Tone Marker" TWICE},
    {"SARA I typed twice around a tone", "\xA1\xD4\xE8\xD4", "\xA1\xD4\xE8", "Error at 3,0: Above Vowel 1" TWICE},
    {"positions on a later line", std::string("\xA1\x0A\x20\xE0\xE0\xA1", 6), std::string("\xA1\x0A\x20\xE1\xA1", 5),
     "Error at 2,1: Leading Vowel" MERGED},
    // Text in canonical order goes through unchanged and unreported.
    {"canonical text", "\xE1\xC1\xE8\xE4\xBB\xB5\xC5\xD2\xB4\xB7\xD5\xE8\xE3\xA1\xC5\xE9\xBA\xE9\xD2\xB9",
     "\xE1\xC1\xE8\xE4\xBB\xB5\xC5\xD2\xB4\xB7\xD5\xE8\xE3\xA1\xC5\xE9\xBA\xE9\xD2\xB9", ""},
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeepCases : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepCases, PushesAndReportsExactly) {
    const KeepCase& c = GetParam();
    KeepRun run = run_keep(c.input);
    EXPECT_TRUE(same_bytes(c.pushed, run.pushed)) << c.name;
    EXPECT_TRUE(same_bytes(c.diagnostics, run.diagnostics)) << c.name;
    EXPECT_EQ(keep_property_violation(c.input, run.pushed, run.diagnostics), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, KeepCases, ::testing::ValuesIn(keep_cases));

// With -u, zero-width characters come as one stand-in unit.
constexpr uint8_t ZW = 0xFC;
#define ZWS "\xFC"

const KeepCase zero_width_cases[] = {
    {"before MAI EK", "\xA1" ZWS "\xE8\xD2", "\xA1\xE8\xD2", "Error at 1,0: zero-width character removed\n"},
    {"before SARA AM", "\xB9\xE9" ZWS "\xD3", "\xB9\xE9\xD3", "Error at 2,0: zero-width character removed\n"},
    {"between two consonants", "\xA1" ZWS "\xA1", "\xA1" ZWS "\xA1", ""},
    {"at the end", "\xA1" ZWS, "\xA1" ZWS, ""},
    {"after a space", "\x20" ZWS "\xE8", "\x20" ZWS "\xE8", "Error at 2,0: Tone Marker" KEPT},
    {"two in a row", "\xA1" ZWS ZWS "\xE8", "\xA1" ZWS ZWS "\xE8", "Error at 3,0: Tone Marker" KEPT},
    {"in a cell kept as typed", "\xA1\xE8" ZWS "\xE9", "\xA1\xE8" ZWS "\xE9", "Error at 3,0: Tone Marker" KEPT},
    {"and a merge after it", "\xB9\xE9" ZWS "\xED\xD2", "\xB9\xE9\xD3",
     "Error at 2,0: zero-width character removed\nError at 4,0: Following Vowel 1" MERGED},
};

class KeepZeroWidthCases : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepZeroWidthCases, PushesAndReportsExactly) {
    const KeepCase& c = GetParam();
    KeepRun run = run_keep(c.input, ZW);
    EXPECT_TRUE(same_bytes(c.pushed, run.pushed)) << c.name;
    EXPECT_TRUE(same_bytes(c.diagnostics, run.diagnostics)) << c.name;
    EXPECT_EQ(keep_property_violation(c.input, run.pushed, run.diagnostics, ZW), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, KeepZeroWidthCases, ::testing::ValuesIn(zero_width_cases));

// The looked-up action against asking class by class: every unit offered
// to a cell of every fill and every combination of its flags, the cell
// after it compared whole.
TEST(Keep, CellAddMatchesItsPlainTwin) {
    for (int count = 0; count <= keep_cell_capacity; ++count)
        for (int flags = 0; flags < 8; ++flags)
            for (int unit = 0; unit < 256; ++unit) {
                KeepCell cell{};
                for (int k = 0; k < count; ++k) cell.typed[k] = static_cast<uint8_t>(0xA1 + k);
                cell.count = static_cast<uint8_t>(count);
                cell.has_consonant = flags & 1;
                cell.has_following_vowel = (flags >> 1) & 1;
                cell.has_other_than_leading = (flags >> 2) & 1;
                KeepCell fast = cell, plain = cell;
                const KeepAction fast_action = keep_cell_add(fast, static_cast<uint8_t>(unit));
                const KeepAction plain_action = keep_cell_add_plain(plain, static_cast<uint8_t>(unit));
                const std::string where = std::to_string(count) + "/" + std::to_string(flags) + "/" + std::to_string(unit);
                ASSERT_EQ(fast_action, plain_action) << where;
                ASSERT_EQ(fast.count, plain.count) << where;
                ASSERT_EQ(memcmp(fast.typed, plain.typed, keep_cell_capacity), 0) << where;
                ASSERT_EQ(fast.has_consonant, plain.has_consonant) << where;
                ASSERT_EQ(fast.has_following_vowel, plain.has_following_vowel) << where;
                ASSERT_EQ(fast.has_other_than_leading, plain.has_other_than_leading) << where;
            }
}

// The compose by positions against its plain twin, every field of the
// result as far as its counts reach: every cell of up to four units from
// one unit of each class and the units the merges and shared tops name,
// and many longer random ones, with and without a zero-width character in
// the run.
std::string composed_text(const KeepComposed& c) {
    std::string text = std::to_string(c.as_typed) + " " + std::to_string(c.offender) + " " + std::to_string(c.count) + " " +
                       std::to_string(c.edit_count) + ":";
    // Units and edits past their counts are never read, and not written.
    for (int k = 0; k < c.count; ++k) text += " " + std::to_string(c.units[k]) + "/" + std::to_string(c.from[k]);
    text += " |";
    for (int k = 0; k < c.edit_count; ++k)
        text += " " + std::to_string(c.edits[k].index) + "/" + std::to_string(c.edits[k].change);
    return text;
}

void hold_compose_against_plain(const std::string& typed, int& checked) {
    KeepCell cell{};
    cell.count = static_cast<uint8_t>(typed.size());
    memcpy(cell.typed, typed.data(), typed.size());
    for (uint8_t zero_width : {uint8_t{0}, zero_width_unit}) {
        KeepComposed fast, plain;
        memset(&fast, 0xA5, sizeof fast);
        keep_cell_compose(cell, zero_width, fast);
        keep_cell_compose_plain(cell, zero_width, plain);
        ASSERT_EQ(composed_text(plain), composed_text(fast)) << hex_dump(typed) << " zero width " << int(zero_width);
        checked += 1;
    }
}

TEST(Keep, ComposeMatchesItsPlainTwin) {
    // SARA E, SARA AE, KO KAI, NO NU, SARA A, SARA AA, SARA AM, LAKKHANGYAO,
    // SARA U, SARA UU, PHINTHU, the four tone marks, THANTHAKHAT, NIKHAHIT,
    // MAITAIKHU, YAMAKKAN, SARA I, MAI HAN-AKAT, SARA II, the zero-width
    // stand-in.
    const std::string alphabet("\xE0\xE1\xA1\xB9\xD0\xD2\xD3\xE5\xD8\xD9\xDA\xE8\xE9\xEA\xEB\xEC\xED\xE7\xEE\xD4\xD1\xD5\xFC", 23);
    int checked = 0;
    for (size_t length = 1; length <= 4 && !HasFatalFailure(); ++length) {
        std::vector<size_t> digits(length, 0);
        for (;;) {
            std::string typed;
            for (size_t d : digits) typed += alphabet[d];
            hold_compose_against_plain(typed, checked);
            if (HasFatalFailure()) break;
            size_t k = 0;
            while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
    std::mt19937 random(2027);
    for (int trial = 0; trial < 50000 && !HasFatalFailure(); ++trial) {
        std::string typed;
        const size_t length = 1 + random() % keep_cell_capacity;
        for (size_t i = 0; i < length; ++i) typed += alphabet[random() % alphabet.size()];
        hold_compose_against_plain(typed, checked);
    }
    EXPECT_GT(checked, 2 * 290000);
}

TEST(Keep, ZeroWidthOnlyInUtf8Runs) {
    // 0xFC is an unassigned TIS-620 byte: a byte like any other there.
    KeepRun run = run_keep("\xA1\xFC\xE8");
    EXPECT_TRUE(same_bytes("\xA1\xFC\xE8", run.pushed));
    EXPECT_TRUE(same_bytes("Error at 2,0: Tone Marker" KEPT, run.diagnostics));
}

// The stand-ins removed are named by their ordinal among all the stand-ins
// of the run (0xA0 stands for every other foreign character).
TEST(Keep, RemovedStandInsByOrdinal) {
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    Reporter reporter;  // no stream
    KeepState state;
    state.zero_width_unit = ZW;
    std::vector<int64_t> removed;
    const std::string input = "\xA0\xA1" ZWS "\xE8\x20" ZWS "\xA0\xA1" ZWS "\xD4" ZWS "\xE8\x20";
    for (char c : input) {
        keep_input_unit(state, static_cast<uint8_t>(c), ring, reporter);
        for (int k = 0; k < state.removed_count; ++k) removed.push_back(state.removed[k]);
    }
    keep_input_unit(state, -1, ring, reporter);
    for (int k = 0; k < state.removed_count; ++k) removed.push_back(state.removed[k]);
    // Stand-ins: 0xA0 #0, ZW #1 (removed), ZW #2 after a space (kept),
    // 0xA0 #3, ZW #4 and #5 in one cell (both removed).
    EXPECT_EQ(removed, (std::vector<int64_t>{1, 4, 5}));
    EXPECT_EQ(state.stand_ins, 6);
}

// The count of stand-ins against its plain twin, over every length and
// alignment up to a few stretches of 16 units, and past 255 of them.
TEST(Keep, StandInsCountedLikeOneByOne) {
    std::mt19937 random(16);
    std::string units;
    for (int i = 0; i < 9000; ++i) {
        const uint32_t pick = random() % 8;
        units += static_cast<char>(pick == 0 ? 0xA0 : pick == 1 ? 0xFC : 0xA1 + random() % 0x5F);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(units.data());
    for (size_t from = 0; from < 17; ++from) {
        for (size_t count : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100}, size_t{4080},
                             size_t{4096}, size_t{8900}}) {
            int64_t plain = 0;
            for (size_t i = from; i < from + count; ++i) plain += bytes[i] == 0xA0 || bytes[i] == 0xFC;
            EXPECT_EQ(keep_count_stand_ins(bytes + from, count), plain) << from << " " << count;
        }
    }
}

TEST(Keep, ACellTooLongIsKeptAsTyped) {
    // The consonant and more marks than a cell has room for: the whole
    // stretch stays as typed, reported once at the first mark that did
    // not fit; the next consonant begins a cell of its own again.
    std::string marks(keep_cell_capacity, '\xE8');
    std::string input = "\xA1" + marks + "\xA1\xE8\xD4";
    KeepRun run = run_keep(input);
    EXPECT_TRUE(same_bytes("\xA1" + marks + "\xA1\xD4\xE8", run.pushed));
    EXPECT_TRUE(same_bytes("Error at 16,0: Tone Marker" KEPT, run.diagnostics));
}

// Thai cells as typed by hand, NFKC and PDF extraction, with mistakes
// mixed in: every class, the merge partners, duplicates, stray marks.
std::string generated_text(std::mt19937& random, size_t length) {
    static const char* const pieces[] = {
        "\xA1", "\xB9\xE9\xED\xD2", "\xB9\xED\xE9\xD2", "\xB7\xED\xD2", "\xC4\xD2", "\xC4\xE5", "\xC6\xE5",
        "\xE0\xE0\xA1", "\xA1\xD4\xE8", "\xA1\xE8\xD4", "\xA1\xE8\xE8", "\xA1\xD8\xEC", "\xE0\xA1\xD2",
        "\xA1\xD2\xD2", "\xD2", "\xE8", "\xED", "\xD4", "\xD8", "\xD9", "\xDA", "\xE7", "\xEE", "\xEC", "\xD1",
        "\xD5", "\xD3", "\xD0", "\xE5", "\xE0", "\xE2", "\xE4", " ", "\n", "A", "\xA2", "\xCE",
        "\xFC", "\xA1\xFC\xE8", "\xA1\xD4\xFC\xE8", "\xB9\xE9\xFC\xED\xD2", "\xA0",
    };
    std::string text;
    while (text.size() < length) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return text;
}

TEST(Keep, OnlyTheReportedChangesAndIdempotent) {
    std::mt19937 random(2026);
    for (int trial = 0; trial < 4000; ++trial) {
        const std::string input = generated_text(random, 1 + random() % 60);
        KeepRun once = run_keep(input);
        ASSERT_EQ(keep_property_violation(input, once.pushed, once.diagnostics), "") << hex_dump(input);
        KeepRun twice = run_keep(once.pushed);
        ASSERT_TRUE(same_bytes(once.pushed, twice.pushed)) << "not idempotent on " << hex_dump(input);
    }
}

TEST(Keep, ZeroWidthOnlyTheReportedChangesAndIdempotent) {
    std::mt19937 random(200);
    for (int trial = 0; trial < 4000; ++trial) {
        const std::string input = generated_text(random, 1 + random() % 60);
        KeepRun once = run_keep(input, ZW);
        ASSERT_EQ(keep_property_violation(input, once.pushed, once.diagnostics, ZW), "") << hex_dump(input);
        KeepRun twice = run_keep(once.pushed, ZW);
        ASSERT_TRUE(same_bytes(once.pushed, twice.pushed)) << "not idempotent on " << hex_dump(input);
    }
}

TEST(Keep, AnyBytesOnlyTheReportedChangesAndIdempotent) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 4000; ++trial) {
        std::string input;
        size_t length = 1 + random() % 40;
        for (size_t i = 0; i < length; ++i) input += static_cast<char>(random() % 3 ? 0xA1 + random() % 0x5B : random());
        KeepRun once = run_keep(input);
        ASSERT_EQ(keep_property_violation(input, once.pushed, once.diagnostics), "") << hex_dump(input);
        KeepRun twice = run_keep(once.pushed);
        ASSERT_TRUE(same_bytes(once.pushed, twice.pushed)) << "not idempotent on " << hex_dump(input);
    }
}

}  // namespace
