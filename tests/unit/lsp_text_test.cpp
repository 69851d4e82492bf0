#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lsp_edits.h"
#include "lsp_text.h"

namespace {

// Characters of one to four UTF-8 bytes, and the three line breaks.
const char* const pieces[] = {"a", "\r", "\n", "\r\n", "\xC3\xA9", "\xE0\xB8\x81", "\xE0\xB9\x88",
                              "\xE2\x80\x8B", "\xF0\x9F\x98\x80"};

std::string random_text(std::mt19937& rng, int most) {
    std::string text;
    const int count = static_cast<int>(rng() % static_cast<unsigned>(most + 1));
    for (int k = 0; k < count; ++k) text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    return text;
}

// The offsets at which a character begins, and the end.
std::vector<size_t> char_starts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t at = 0; at <= text.size(); ++at)
        if (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    return starts;
}

TEST(LspText, PiecewiseLineStartsMatchThePlainScan) {
    std::mt19937 rng(21);
    for (int round = 0; round < 200; ++round) {
        LspText doc;
        text_set(doc, random_text(rng, 12));
        for (int change = 0; change < 30; ++change) {
            const std::vector<size_t> at = char_starts(doc.text);
            size_t a = at[rng() % at.size()], b = at[rng() % at.size()];
            if (a > b) std::swap(a, b);
            text_replace(doc, a, b, random_text(rng, 4));
            ASSERT_EQ(doc.line_starts, text_line_starts(doc.text)) << round << " " << change;
        }
    }
}

TEST(LspText, PositionsInEachEncoding) {
    LspText doc;
    // a, an emoji, Thai KO KAI, CR LF, e acute, CR, b, LF.
    text_set(doc, "a\xF0\x9F\x98\x80\xE0\xB8\x81\r\n\xC3\xA9\rb\n");
    ASSERT_EQ(doc.line_starts, (std::vector<size_t>{0, 10, 13, 15}));
    const struct {
        PositionEncoding encoding;
        int64_t ko_kai;  // where KO KAI stands on line 0
        int64_t end;     // the end of line 0
    } rows[] = {
        {POSITIONS_UTF16, 3, 4},
        {POSITIONS_UTF8, 5, 8},
        {POSITIONS_UTF32, 2, 3},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text_offset_of(doc, {0, row.ko_kai}, row.encoding), 5);
        EXPECT_EQ(text_position_of(doc, 5, row.encoding).character, row.ko_kai);
        EXPECT_EQ(text_offset_of(doc, {0, row.end}, row.encoding), 8);
        // Past the end of a line is its end, the break left out.
        EXPECT_EQ(text_offset_of(doc, {0, row.end + 7}, row.encoding), 8);
        EXPECT_EQ(text_offset_of(doc, {1, row.encoding == POSITIONS_UTF8 ? 2 : 1}, row.encoding), 12);
        EXPECT_EQ(text_offset_of(doc, {3, 0}, row.encoding), 15);
        EXPECT_EQ(text_offset_of(doc, {4, 0}, row.encoding), -1);
        EXPECT_EQ(text_offset_of(doc, {-1, 0}, row.encoding), -1);
    }
    // Between the halves of a surrogate pair, inside a UTF-8 sequence.
    EXPECT_EQ(text_offset_of(doc, {0, 2}, POSITIONS_UTF16), -1);
    EXPECT_EQ(text_offset_of(doc, {0, 3}, POSITIONS_UTF8), -1);
}

TEST(LspText, PositionsRoundTrip) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        LspText doc;
        text_set(doc, random_text(rng, 20));
        for (const PositionEncoding encoding : {POSITIONS_UTF16, POSITIONS_UTF8, POSITIONS_UTF32}) {
            for (const size_t at : char_starts(doc.text)) {
                // A position between CR and LF names no place of its own.
                if (at > 0 && at < doc.text.size() && doc.text[at - 1] == '\r' && doc.text[at] == '\n') continue;
                EXPECT_EQ(text_offset_of(doc, text_position_of(doc, at, encoding), encoding), static_cast<int64_t>(at));
            }
        }
    }
}

TEST(LspEdits, CellsOfTheKeepFix) {
    // What -k writes for each (README, "Keeping every letter"), and the edits.
    const struct {
        const char* original;
        const char* fixed;
        std::vector<ByteEdit> edits;
    } rows[] = {
        // SARA E typed twice: one edit over both.
        {"\xE0\xB9\x80\xE0\xB9\x80\xE0\xB8\x81", "\xE0\xB9\x81\xE0\xB8\x81", {{0, 6, "\xE0\xB9\x81"}}},
        // NFKC's NO NU, MAI THO, NIKHAHIT, SARA AA: the tone stays, the rest becomes SARA AM.
        {"\xE0\xB8\x99\xE0\xB9\x89\xE0\xB9\x8D\xE0\xB8\xB2", "\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3",
         {{6, 12, "\xE0\xB8\xB3"}}},
        // A tone typed before the vowel below, in two cells: two edits.
        {"\xE0\xB8\x81\xE0\xB9\x88\xE0\xB8\xB8\xE0\xB8\x81\xE0\xB9\x88\xE0\xB8\xB8",
         "\xE0\xB8\x81\xE0\xB8\xB8\xE0\xB9\x88\xE0\xB8\x81\xE0\xB8\xB8\xE0\xB9\x88",
         {{3, 9, "\xE0\xB8\xB8\xE0\xB9\x88"}, {12, 18, "\xE0\xB8\xB8\xE0\xB9\x88"}}},
        // A tone typed before its consonant moves behind it: one edit over both.
        {"\xE0\xB9\x88\xE0\xB8\x81", "\xE0\xB8\x81\xE0\xB9\x88", {{0, 6, "\xE0\xB8\x81\xE0\xB9\x88"}}},
        // A zero-width space between a letter and its tone, removed.
        {"\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88", "\xE0\xB8\x81\xE0\xB9\x88", {{3, 6, ""}}},
    };
    for (const auto& row : rows) {
        const std::vector<ByteEdit> edits = text_edits(row.original, row.fixed);
        ASSERT_EQ(edits.size(), row.edits.size()) << row.original;
        for (size_t k = 0; k < edits.size(); ++k) {
            EXPECT_EQ(edits[k].start, row.edits[k].start) << row.original;
            EXPECT_EQ(edits[k].end, row.edits[k].end) << row.original;
            EXPECT_EQ(edits[k].replacement, row.edits[k].replacement) << row.original;
        }
    }
}

TEST(LspEdits, AnyTwoTextsMeetThroughTheirEdits) {
    // Also texts whose bases do not line up: then one edit over the difference.
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        const std::string a = random_text(rng, 10);
        const std::string b = round % 3 == 0 ? a : random_text(rng, 10);
        const std::vector<ByteEdit> edits = text_edits(a, b);
        EXPECT_EQ(apply_edits(a, edits), b);
        for (size_t k = 0; k < edits.size(); ++k) {
            EXPECT_LE(edits[k].start, edits[k].end);
            if (k > 0) {
                EXPECT_LE(edits[k - 1].end, edits[k].start);
            }
        }
        if (a == b) {
            EXPECT_TRUE(edits.empty());
        }
    }
}

}  // namespace
