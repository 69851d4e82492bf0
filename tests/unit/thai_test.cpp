// The class table, the class names and the pair rules, each held against an
// independently written form of the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "char_class.h"
#include "pair_rules.h"
#include "test_support.h"
#include "text_position.h"
#include "tis_unicode.h"
#include "utf8_sequence.h"

namespace {

// Checks character classes, the TIS-620 to Unicode mapping, pair rules, line feed counting and
// text positions against expectations typed here or against a plainer routine. The classes of two
// neighbouring bytes pick a verdict: verdict_by_column works it out anew, and the tests hold it
// first to the matrix, class by class, then to the calls and reject table that take bytes. Those
// byte tests get their classes from char_class itself, so a wrong class shows up in the CharClass
// tests. The tests share only constant tables and can run in any order.
struct ClassRange {
    int first;
    int last;
    CharClass cls;
};

// The class table written range by range.
const ClassRange class_ranges[] = {
    {0x00, 0x1F, CTRL}, {0x20, 0x7E, NON},  {0x7F, 0x7F, CTRL}, {0x80, 0x9F, CTRL},
    {0xA0, 0xA0, NON},  {0xA1, 0xC3, CONS}, {0xC4, 0xC4, FV3},  {0xC5, 0xC5, CONS},
    {0xC6, 0xC6, FV3},  {0xC7, 0xCE, CONS}, {0xCF, 0xCF, NON},  {0xD0, 0xD0, FV1},
    {0xD1, 0xD1, AV2},  {0xD2, 0xD2, FV1},  {0xD3, 0xD3, AM},   {0xD4, 0xD4, AV1},
    {0xD5, 0xD5, AV3},  {0xD6, 0xD6, AV2},  {0xD7, 0xD7, AV3},  {0xD8, 0xD8, BV1},
    {0xD9, 0xD9, BV2},  {0xDA, 0xDA, BD},   {0xDB, 0xDE, NON},  {0xDF, 0xDF, NON},
    {0xE0, 0xE4, LV},   {0xE5, 0xE5, FV2},  {0xE6, 0xE6, NON},  {0xE7, 0xE7, AD2},
    {0xE8, 0xEB, TONE}, {0xEC, 0xEC, AD1},  {0xED, 0xED, AD1},  {0xEE, 0xEE, AD3},
    {0xEF, 0xEF, NON},  {0xF0, 0xF9, NON},  {0xFA, 0xFB, NON},  {0xFC, 0xFE, NON},
    {0xFF, 0xFF, CTRL},
};

TEST(CharClass, EveryByteMatchesTheRangeTable) {
    int covered = 0;
    for (const ClassRange& range : class_ranges) {
        // Both ends of a range belong to it, so a one-byte range such as 0xC4 to 0xC4 runs once.
        // The counter moves with the byte and carries on from range to range.
        for (int byte = range.first; byte <= range.last; ++byte, ++covered)
            EXPECT_EQ(char_class(static_cast<uint8_t>(byte)), range.cls) << "byte 0x" << std::hex << byte;
    }
    // The loop checks only bytes that some range names, so a dropped range would go unnoticed
    // without this total. Leaving out 0xA1 to 0xC3, for instance, would give 221.
    EXPECT_EQ(covered, 256);
}

// The position in the list is the numeric value of the class, so reordering the enum breaks this
// test. The sizes add up to 256; the 44 consonants are 35 from 0xA1 to 0xC3, one at 0xC5 and 8
// from 0xC7 to 0xCE.
TEST(CharClass, ClassSizes) {
    const int expected[char_class_count] = {66, 119, 44, 5, 2, 1, 2, 1, 1, 1, 1, 4, 2, 1, 1, 1, 2, 2};
    int counted[char_class_count] = {};
    for (int byte = 0; byte < 256; ++byte) counted[char_class(static_cast<uint8_t>(byte))] += 1;
    for (int cls = 0; cls < char_class_count; ++cls) EXPECT_EQ(counted[cls], expected[cls]) << "class " << cls;
}

// The class is a plain integer here so that values outside the enum can be passed. 18 is the first
// past the last class, and -1 and 1 << 30 need the fallback text too, so both ends of the range
// must be checked before any lookup.
TEST(CharClass, PrintedNamesAreExact) {
    const struct {
        int32_t cls;
        const char* name;
    } names[] = {
        {0, "Control code"},       {1, "Not Thai letter"},   {2, "Consonant"},
        {3, "Leading Vowel"},      {4, "Following Vowel 1"}, {5, "Following Vowel 2"},
        {6, "Following Vowel 3"},  {7, "Sara Am"},           {8, "Below Vowel 1"},
        {9, "Below Vowel 2"},      {10, "Below Diacritic"},  {11, "Tone Marker"},
        {12, "Above Diacritic 1"}, {13, "Above Diacritic 2"}, {14, "Above Diacritic 3"},
        {15, "Above Vowel 1"},     {16, "Above Vowel 2"},    {17, "Above Vowel 3"},
        {18, "Improperly classified letter!"}, {-1, "Improperly classified letter!"},
        {1 << 30, "Improperly classified letter!"},
    };
    for (const auto& entry : names) {
        // A new stream for each entry keeps the captured text to one name, so the comparison also
        // catches extra characters such as a line end.
        CapturedStream out;
        EXPECT_EQ(print_class_name(out.stream, entry.cls), 1);
        EXPECT_TRUE(same_bytes(entry.name, out.text())) << "class " << entry.cls;
    }
}

TEST(CharClass, PrintClassNameReportsARefusedWrite) {
    // The stream is valid but open for reading only, so the write itself fails and the result must
    // be 0 instead of 1.
    FILE* read_only = fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(print_class_name(read_only, CONS), 0);
    fclose(read_only);
}

TEST(CharClass, CombiningMarksAreTheSixteenNonSpacingMarks) {
    std::set<int> marks = {0xD1};
    for (int b = 0xD4; b <= 0xDA; ++b) marks.insert(b);
    for (int b = 0xE7; b <= 0xEE; ++b) marks.insert(b);
    // One mark at 0xD1, seven from 0xD4 to 0xDA and eight from 0xE7 to 0xEE make sixteen. Sara Am,
    // 0xD3, is not among them, although the pair rules let it compose.
    ASSERT_EQ(marks.size(), 16u);
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(is_combining_mark(static_cast<uint8_t>(byte)), marks.count(byte) ? 1 : 0) << byte;
}

// The pair rules written column by column, by the class of the next byte.
PairVerdict verdict_by_column(CharClass prev, CharClass next) {
    // Tells whether the class of the previous byte is in the given set; each case below lists only
    // the classes that get its milder verdict.
    auto in = [prev](std::initializer_list<CharClass> set) {
        for (CharClass c : set)
            if (c == prev) return true;
        return false;
    };
    constexpr PairVerdict A = VERDICT_ACCEPT, C = VERDICT_COMPOSE, S = VERDICT_STRICT_REJECT,
                          R = VERDICT_REJECT;
    switch (next) {
        // A control code as the next byte gets its own verdict whatever stands before it, so no
        // row of the matrix may differ in this column.
        case CTRL: return VERDICT_CONTROL;
        case NON:
        case LV: return prev == LV ? S : A;
        case CONS: return A;
        case FV1: return in({CTRL, CONS, FV1, FV2, BV1, TONE}) ? A : S;
        case FV2: return in({CTRL, FV3, TONE}) ? A : S;
        case FV3: return in({LV, FV3}) ? S : A;
        // Sara Am may follow a tone mark as well as a consonant, unlike the vowels below. After an
        // above vowel it is refused: 0xD4 then 0xD3 gives R.
        case AM: return in({CONS, TONE}) ? C : R;
        case BV1:
        case BV2:
        case BD:
        case AD3:
        case AV1:
        case AV2:
        // These seven classes need the consonant directly before them, so a vowel typed after the
        // tone mark is refused, as in 0xE8 then 0xD4.
        case AV3: return prev == CONS ? C : R;
        // Below Vowels 1 and 2 can carry a tone mark but BD is not in the set, so 0xD8 then 0xE8
        // composes while 0xDA then 0xE8 is refused.
        case TONE: return in({CONS, BV1, BV2, AV1, AV2, AV3}) ? C : R;
        case AD1: return in({CONS, BV1, AV1}) ? C : R;
        case AD2: return in({CONS, AV3}) ? C : R;
    }
    // Each of the eighteen classes has a case that returns, so only a value outside the enum gets
    // here. A class added without a case would be refused after everything.
    return R;
}

// The TIS-620/Unicode mapping at the points the Unicode Thai chart names,
// and both ways round for every byte: the UTF-8 form of each unit decodes
// to its code point, and that code point reads back as the unit.
TEST(TisUnicode, ChartPointsAndEveryByteBothWays) {
    EXPECT_EQ(unicode_of_tis_byte(0xA1), 0x0E01u);  // KO KAI
    EXPECT_EQ(unicode_of_tis_byte(0xDF), 0x0E3Fu);  // BAHT
    EXPECT_EQ(unicode_of_tis_byte(0xE8), 0x0E48u);  // MAI EK
    EXPECT_EQ(unicode_of_tis_byte(0xFB), 0x0E5Bu);  // KHOMUT
    EXPECT_EQ(unicode_of_tis_byte(0x85), 0x85u);
    for (int byte : {0xA0, 0xDB, 0xDE, 0xFC, 0xFF}) EXPECT_EQ(unicode_of_tis_byte(static_cast<uint8_t>(byte)), 0xFFFFFFFFu);
    for (int byte = 0; byte < 256; ++byte) {
        const uint8_t unit = static_cast<uint8_t>(byte);
        if (is_stand_in(unit) || byte > 0xFB) continue;
        const uint32_t code_point = code_point_of_unit(unit);
        EXPECT_EQ(tis_unit_of(code_point), unit) << byte;
        // Three bytes are enough, since the highest code point reached is U+0E5B, whose form is E0
        // B9 9B.
        uint8_t form[3];
        const int length = utf8_of_unit(unit, form);
        EXPECT_EQ(length, utf8_length_of_unit(unit)) << byte;
        uint32_t decoded = 0;
        EXPECT_EQ(utf8_sequence_at(form, static_cast<size_t>(length), decoded), length) << byte;
        EXPECT_EQ(decoded, code_point) << byte;
    }
    // U+0E00 and U+0E5C lie just outside the mapped block. U+00A0 must turn foreign too, and not
    // pass through as the unit with the same number.
    EXPECT_EQ(tis_unit_of(0x0E00), foreign_char_unit);
    EXPECT_EQ(tis_unit_of(0x0E5C), foreign_char_unit);
    EXPECT_EQ(tis_unit_of(0x00A0), foreign_char_unit);
    EXPECT_EQ(tis_unit_of(0x200B), zero_width_unit);
}

TEST(PairRules, MatrixMatchesTheColumnRules) {
    for (int prev = 0; prev < char_class_count; ++prev)
        for (int next = 0; next < char_class_count; ++next)
            EXPECT_EQ(pair_verdict_matrix[prev][next],
                      verdict_by_column(static_cast<CharClass>(prev), static_cast<CharClass>(next)))
                << "row " << prev << " column " << next;
}

TEST(PairRules, EveryBytePairAtEveryLevel) {
    // Level 1 refuses R, level 2 refuses R and S, every other value nothing.
    const Strictness levels[] = {static_cast<Strictness>(-1), STRICTNESS_PASSTHROUGH, STRICTNESS_BASIC,
                                 STRICTNESS_STRICT, static_cast<Strictness>(3), static_cast<Strictness>(1 << 30)};
    for (int prev = 0; prev < 256; ++prev) {
        for (int next = 0; next < 256; ++next) {
            uint8_t p = static_cast<uint8_t>(prev), n = static_cast<uint8_t>(next);
            PairVerdict expected = verdict_by_column(char_class(p), char_class(n));
            // An assertion that stops the test is used here because 65,536 pairs at six levels
            // could otherwise print hundreds of thousands of failures for one wrong rule.
            ASSERT_EQ(pair_verdict(p, n), expected);
            for (Strictness level : levels) {
                int rejected = (level == 1 && expected == VERDICT_REJECT) ||
                               (level == 2 && (expected == VERDICT_REJECT || expected == VERDICT_STRICT_REJECT));
                ASSERT_EQ(pair_accepted(p, n, level), rejected ? 0 : 1)
                    << prev << " " << next << " level " << level;
                // The scans' table, indexed by the two bytes as they stand in memory.
                const uint8_t* table = pair_reject_table(level);
                // A null table means that the level refuses nothing. The first byte is the low
                // half of the index, as in a little-endian 16-bit load: 0xA1 then 0xE8 looks up
                // 0xE8A1.
                ASSERT_EQ(table == nullptr ? 0 : table[prev | next << 8] != 0, rejected)
                    << prev << " " << next << " level " << level << " table";
            }
        }
    }
}

TEST(PairRules, NamedPairs) {
    const struct {
        uint8_t prev, next;
        PairVerdict verdict;
    } pairs[] = {
        {0x0A, 0xE8, VERDICT_REJECT},  {0x00, 0xD3, VERDICT_REJECT},        {0xE0, 0xE0, VERDICT_STRICT_REJECT},
        {0xE0, 0x20, VERDICT_STRICT_REJECT}, {0xE0, 0xA1, VERDICT_ACCEPT},  {0x20, 0xE8, VERDICT_REJECT},
        {0x41, 0xD4, VERDICT_REJECT},  {0xA1, 0xE8, VERDICT_COMPOSE},       {0xD4, 0xE8, VERDICT_COMPOSE},
        {0xD8, 0xE8, VERDICT_COMPOSE}, {0xDA, 0xE8, VERDICT_REJECT},        {0xD0, 0xE8, VERDICT_REJECT},
        {0xE8, 0xE8, VERDICT_REJECT},  {0xA1, 0xD3, VERDICT_COMPOSE},       {0xE8, 0xD3, VERDICT_COMPOSE},
        {0xD4, 0xD3, VERDICT_REJECT},  {0xED, 0xD3, VERDICT_REJECT},        {0xD8, 0xED, VERDICT_COMPOSE},
        {0xD4, 0xEC, VERDICT_COMPOSE}, {0xD9, 0xEC, VERDICT_REJECT},        {0xD1, 0xEC, VERDICT_REJECT},
        {0xD5, 0xEC, VERDICT_REJECT},  {0xD5, 0xE7, VERDICT_COMPOSE},       {0xD7, 0xE7, VERDICT_COMPOSE},
        {0xD4, 0xE7, VERDICT_REJECT},  {0xC4, 0xE5, VERDICT_ACCEPT},        {0xA1, 0xE5, VERDICT_STRICT_REJECT},
        {0xC4, 0xC4, VERDICT_STRICT_REJECT}, {0xA1, 0xD2, VERDICT_ACCEPT},  {0xE8, 0xD2, VERDICT_ACCEPT},
        {0xD4, 0xD2, VERDICT_STRICT_REJECT}, {0x41, 0x0A, VERDICT_CONTROL},
    };
    // The verdicts are typed as literals, so a mistake made alike in the matrix and in
    // verdict_by_column still fails here. The casts to int make the bytes print as numbers, not
    // characters.
    for (const auto& pair : pairs)
        EXPECT_EQ(pair_verdict(pair.prev, pair.next), pair.verdict)
            << std::hex << int(pair.prev) << " " << int(pair.next);
}

// Accepted and strictly rejected pairs share the outcome 1, so a caller can't tell them apart by
// this value; control gives 0, compose 2 and reject 3.
TEST(PairRules, Outcome) {
    EXPECT_EQ(pair_outcome(0x41, 0x0A), 0);
    EXPECT_EQ(pair_outcome(0xE0, 0xE0), 1);
    EXPECT_EQ(pair_outcome(0xA1, 0xE8), 2);
    EXPECT_EQ(pair_outcome(0x20, 0xE8), 3);
    EXPECT_EQ(pair_outcome(0xA1, 0xA2), 1);
}


TEST(CountLineFeeds, MatchesItsPlainTwin) {
    std::string text(70000, '\x0A');  // all line feeds: every counter fills up
    // Every third byte is replaced by a varying value, so two thirds of the text stay line feeds
    // and the counts remain high.
    for (size_t i = 0; i < text.size(); i += 3) text[i] = static_cast<char>(i * 7 % 256);
    // 4080 is 16 times 255, the length at which sixteen one-byte counters, each raised once per
    // block, are full. The lengths beside it, and 8161 after two such rounds, test the carry into
    // the total.
    for (size_t length : {0ul, 1ul, 15ul, 16ul, 17ul, 4079ul, 4080ul, 4081ul, 8161ul, 69999ul, 70000ul}) {
        for (size_t offset : {0ul, 1ul, 7ul}) {
            // Skips spans that would run past the text: 70000 fits only at offset 0, and 69999 at
            // offsets 0 and 1.
            if (offset + length > text.size()) continue;
            const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(text.data()) + offset;
            const LineFeeds fast = line_feeds(bytes, length), plain = line_feeds_plain(bytes, length);
            EXPECT_EQ(fast.count, plain.count) << length << " at " << offset;
            EXPECT_EQ(fast.tail, plain.tail) << length << " at " << offset;
        }
    }
    const std::string feeds(100000, '\x0A');
    // Checked against a typed number instead of the twin. The count is above 65,535, so a total
    // kept in 16 bits would wrap to 34,464.
    EXPECT_EQ(line_feeds(reinterpret_cast<const uint8_t*>(feeds.data()), feeds.size()).count, 100000);
}

// The position moved over a span of one-byte units at once, and over the
// bytes only, against the same moved one unit at a time: spans of every
// length with line feeds anywhere (none, first, last, several), from a
// position that is not at the start.
TEST(TextPosition, SpansMatchOneUnitAtATime) {
    // The fixed seed gives the same trials on each run, so the trial number in a failure message
    // is enough to find the case again.
    std::mt19937 random(5);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> units(random() % 120);
        for (uint8_t& unit : units) unit = random() % 6 == 0 ? line_feed : static_cast<uint8_t>(random());
        const TextPosition start{static_cast<int64_t>(random() % 9), 3, 40, static_cast<int64_t>(random() % 9)};
        TextPosition span = start, text = start, plain = start;
        for (size_t at = 0; at < units.size();) {
            // The span can be empty, which must leave the positions unchanged; the loop then
            // simply draws again. Spans are at most 49 units, so most texts are crossed in several
            // steps and an error in one carries into the next.
            const size_t count = std::min(units.size() - at, static_cast<size_t>(random() % 50));
            text_position_pass_bytes(span, units.data() + at, count);
            text_position_pass_text(text, units.data() + at, count);
            for (size_t k = at; k < at + count; ++k) text_position_pass(plain, units[k], 1);
            at += count;
            ASSERT_EQ(span.column, plain.column) << trial;
            ASSERT_EQ(span.line, plain.line) << trial;
            ASSERT_EQ(span.offset, plain.offset) << trial;
            ASSERT_EQ(span.byte_column, plain.byte_column) << trial;
            // Only the two byte fields of this copy are compared, because text_position_pass_text
            // is not held to the line and column that the other two keep.
            ASSERT_EQ(text.offset, plain.offset) << trial;
            ASSERT_EQ(text.byte_column, plain.byte_column) << trial;
        }
    }
}

}  // namespace
