// UTF-8 runs (-u): the decoder's ill-formed parts, characters without a
// TIS-620 byte passing through, positions in characters, and the promise
// that a UTF-8 text behaves exactly like its TIS-620 form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "test_support.h"
#include "utf8_form.h"
#include "utf8_reader.h"

namespace {

std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

ProgramResult run_on(const std::string& input, std::vector<std::string> args) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), input);
    args.push_back("-r");
    args.push_back("in");
    return run_program(scratch, args);
}

TEST(Utf8, BehavesExactlyLikeTheTis620Form) {
    std::mt19937 random(99);
    std::string every_byte;
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b) every_byte += static_cast<char>((b * 37 + round * 11) & 0xFF);
    const std::string pieces("\xA1\xB9\xD2\xD3\xD4\xD8\xDA\xE0\xE5\xE7\xE8\xE9\xEC\xED\xD0\xC4\x20\x0A\x41\xA0\x85", 21);
    std::string dense;
    for (int i = 0; i < 6000; ++i) dense += pieces[random() % pieces.size()];
    std::string long_text;
    while (long_text.size() < 5000) long_text += example("sample.tis") + example("mistyped.tis");
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"sample", example("sample.tis")},
        {"mistyped", example("mistyped.tis")},
        {"every byte", every_byte},
        {"dense errors", dense},
        {"long text", long_text},
        {"fix-stage report before an earlier check error",
         std::string(100, 'a') + "\xA1\xE5" + std::string(48, 'a') + " \xD2" + std::string(200, 'a') + "\n"},
        {"empty", ""},
    };
    for (const auto& [name, tis] : texts) {
        for (int fix_mode = 0; fix_mode <= 1; ++fix_mode) {
            for (int level = 0; level <= 2; ++level) {
                std::vector<std::string> args = {"-s", std::to_string(level)};
                if (fix_mode) args.push_back("-f");
                ProgramResult want = run_on(tis, args);
                args.push_back("-u");
                ProgramResult got = run_on(utf8_form(tis), args);
                std::string where = std::string(name) + (fix_mode ? " fix" : " check") + " level " + std::to_string(level);
                EXPECT_EQ(got.status, want.status) << where;
                EXPECT_TRUE(same_bytes(want.err, got.err)) << where;
                EXPECT_TRUE(same_bytes(utf8_form(want.out), got.out)) << where;
            }
        }
    }
}

TEST(Utf8, CharactersWithoutATis620BytePassThrough) {
    // A BOM, a zero-width space, an emoji, Latin with accents, curly quotes.
    const std::string text =
        "\xEF\xBB\xBF\xE0\xB8\x81\xE0\xB8\xB2 \xE2\x80\x8B\xF0\x9F\x98\x80 caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\n";
    for (const char* level : {"0", "1", "2"}) {
        ProgramResult r = run_on(text, {"-u", "-f", "-s", level});
        EXPECT_TRUE(same_bytes(text, r.out)) << level;
        EXPECT_EQ(r.err, "") << level;
        EXPECT_EQ(r.status, 0);
        r = run_on(text, {"-u", "-s", level});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "") << level;
    }
}

TEST(Utf8, ACharacterWithoutATis620ByteIsNotThai) {
    // MAI EK after a zero-width space cannot stand there; positions count characters.
    ProgramResult r = run_on("\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\n", {"-u", "-s", "1"});
    EXPECT_TRUE(same_bytes("Error at 2,1: Not Thai letter cannot be followed by Tone Marker\n", r.err));
    r = run_on("\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\n", {"-u", "-s", "1", "-f"});
    // The tone waits in a cell of its own until the line feed (column 3) finds no consonant.
    EXPECT_TRUE(same_bytes("Error at 3,0: incomplete cell - no consonant\n", r.err));
    EXPECT_TRUE(same_bytes("\xE0\xB8\x81\xE2\x80\x8B\n", r.out));
}

TEST(Utf8, MergesWriteSaraAeAndSaraAm) {
    ProgramResult r = run_on("\xE0\xB9\x80\xE0\xB9\x80\xE0\xB8\x81 \xE0\xB8\x99\xE0\xB9\x8D\xE0\xB8\xB2\n", {"-u", "-f"});
    EXPECT_TRUE(same_bytes("\xE0\xB9\x81\xE0\xB8\x81 \xE0\xB8\x99\xE0\xB8\xB3\n", r.out));
    EXPECT_TRUE(same_bytes("Error at 1,0: Leading Vowel was composed by replacing a glyph\n", r.err));
}

TEST(Utf8, IllFormedPartsAreKeptAndReportedOnce) {
    const struct {
        const char* name;
        std::string input;
        std::string err;
    } cases[] = {
        {"stray continuation byte", "a\x80z", "Error at 1,1: Invalid UTF-8 sequence\n"},
        {"overlong two bytes", "\xC0\xAF", "Error at 0,1: Invalid UTF-8 sequence\nError at 1,1: Invalid UTF-8 sequence\n"},
        {"overlong three bytes", "\xE0\x80\xAF",
         "Error at 0,1: Invalid UTF-8 sequence\nError at 1,1: Invalid UTF-8 sequence\nError at 2,1: Invalid UTF-8 sequence\n"},
        {"surrogate", "\xED\xA0\x80",
         "Error at 0,1: Invalid UTF-8 sequence\nError at 1,1: Invalid UTF-8 sequence\nError at 2,1: Invalid UTF-8 sequence\n"},
        {"above U+10FFFF", "\xF4\x90\x80\x80z",
         "Error at 0,1: Invalid UTF-8 sequence\nError at 1,1: Invalid UTF-8 sequence\n"
         "Error at 2,1: Invalid UTF-8 sequence\nError at 3,1: Invalid UTF-8 sequence\n"},
        {"F5 lead", "\xF5z", "Error at 0,1: Invalid UTF-8 sequence\n"},
        {"cut short by a letter", "\xE0\xB8z", "Error at 0,1: Invalid UTF-8 sequence\n"},
        {"cut short four bytes", "x\xF0\x9F\x98 y", "Error at 1,1: Invalid UTF-8 sequence\n"},
        {"cut short by a lead byte", "\xE0\xB8\xE0\xB8\x81", "Error at 0,1: Invalid UTF-8 sequence\n"},
        {"cut short at the end", "ab\n\xE0\xB8", "Error at 0,2: Invalid UTF-8 sequence\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = run_on(c.input, {"-u", "-f", "-s", "0"});
        EXPECT_TRUE(same_bytes(c.input, r.out)) << c.name << ": bytes kept";
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        r = run_on(c.input, {"-u", "-e", "-s", "0"});
        EXPECT_EQ(r.status, 2) << c.name << ": an ill-formed part is a diagnostic for -e";
    }
}

// Where one byte ends two characters (C3 cut short by FF, and FF itself),
// each report is written when its character goes to the stages: the fix
// stage's report about the first comes before the decoder's about the second.
TEST(Utf8, ReportsFollowTheOrderOfTheCharacters) {
    const std::string input = "\xE0\xB9\x88\xC3\xFF\n";
    Scratch scratch;
    ProgramResult r = run_program(scratch, {"-u", "-f", "-r", "-", "-w", "/dev/null"}, {.stdin_bytes = &input});
    EXPECT_TRUE(same_bytes("Error at 1,1: Invalid UTF-8 sequence\n"
                           "Error at 1,0: incomplete cell - no consonant\n"
                           "Error at 2,1: Invalid UTF-8 sequence\n",
                           r.err));
    EXPECT_EQ(r.status, 0);
}

TEST(Utf8, ReaderYieldsOneCharacterPerMaximalSubpart) {
    const std::string input = "\xE0\xB8\xE0\xB8\x81\x80\xF0\x9F\x98\x80";
    Utf8Reader reader;
    std::vector<DecodedChar> chars;
    for (char c : input) {
        DecodedChar out[2];
        int n = utf8_read_byte(reader, static_cast<uint8_t>(c), out);
        chars.insert(chars.end(), out, out + n);
    }
    DecodedChar last[1];
    EXPECT_EQ(utf8_finish(reader, last), 0);
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(chars[0].unit, 0xA0);  // E0 B8: cut short
    EXPECT_EQ(chars[0].source.length, 2);
    EXPECT_EQ(chars[1].unit, 0xA1);  // U+0E01 KO KAI
    EXPECT_EQ(chars[2].unit, 0xA0);  // a stray continuation byte
    EXPECT_EQ(chars[3].unit, 0xA0);  // an emoji
    EXPECT_EQ(chars[3].source.length, 4);
    // Two of the four are ill-formed parts, for the run to report.
    EXPECT_EQ(std::count_if(chars.begin(), chars.end(), [](const DecodedChar& c) { return c.ill_formed; }), 2);
}


// The well-formed characters of a UTF-8 text, worked out from the code
// points (shortest form, no surrogates, at most U+10FFFF) rather than from
// lead-byte ranges; everything else is passed over a byte at a time.
std::vector<uint32_t> characters_of(const std::string& text) {
    std::vector<uint32_t> found;
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        uint32_t code_point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        bool whole = length != 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            whole = next >> 6 == 2;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        whole = whole && code_point >= shortest[length] && code_point <= 0x10FFFF &&
                !(code_point >= 0xD800 && code_point <= 0xDFFF);
        if (whole) found.push_back(code_point);
        i += whole ? length : 1;
    }
    return found;
}

// Dropping a character that stood between two ill-formed parts must not
// join their bytes into a character nobody typed; the second part is then
// written as U+FFFD, and parts that stood together are kept byte for byte.
TEST(Utf8, DroppedCharactersNeverJoinIllFormedParts) {
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"MAI EK between E0 B8 and 81", "a\xE0\xB8\xE0\xB9\x88\x81\n", "a\xE0\xB8\xEF\xBF\xBD\n"},
        {"MAI THO between E0 B9 and 80", "a\xE0\xB9\xE0\xB9\x89\x80 b\n", "a\xE0\xB9\xEF\xBF\xBD b\n"},
        {"parts side by side stay", "a\xE0\xB8\xE0\xB8\n", "a\xE0\xB8\xE0\xB8\n"},
        {"a stray byte after a part stays", "a\xE0\x80\n", "a\xE0\x80\n"},
        {"a part that cannot go on", "a\xC0\xE0\xB9\x88\x80\n", "a\xC0\x80\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        ProgramResult r = run_program(scratch, {"-u", "-f", "-r", "-"}, {.stdin_bytes = &c.input});
        EXPECT_TRUE(same_bytes(c.output, r.out)) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// The rule as a property: on lines of marks, letters and pieces of UTF-8
// sequences, every character of a fixed line other than U+FFFD was in its
// input line, in both fix modes; SARA AE, which two SARA E become, is the
// one character the fixes make.
TEST(Utf8, FixedTextHoldsOnlyCharactersOfTheInput) {
    const std::string pieces[] = {"\xE0\xB9\x88", "\xE0\xB9\x89", "\xE0\xB8\xB4", "\xE0\xB8\x81", "\xE0\xB9\x80",
                                  "\xE0\xB8",     "\xE0\xB9",     "\x80",         "\x81",         "\xB8",
                                  "\xC3",         "\xF0\x9F",     "\x98",         "a",            " "};
    std::mt19937 random(7);
    std::vector<std::string> lines;
    std::string input;
    for (int n = 0; n < 2000; ++n) {
        std::string line;
        for (int k = random() % 8; k >= 0; --k) line += pieces[random() % std::size(pieces)];
        lines.push_back(line);
        input += line + "\n";
    }
    for (const char* mode : {"-f", "-k"}) {
        Scratch scratch;
        ProgramResult r = run_program(scratch, {"-u", mode, "-r", "-"}, {.stdin_bytes = &input});
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t end = r.out.find('\n', at);
            ASSERT_NE(end, std::string::npos) << mode;
            const std::vector<uint32_t> typed = characters_of(line);
            for (uint32_t c : characters_of(r.out.substr(at, end - at)))
                EXPECT_TRUE(c == 0xFFFD || c == 0x0E41 || std::find(typed.begin(), typed.end(), c) != typed.end())
                    << mode << ": U+" << std::hex << c << " in the line fixed from " << testing::PrintToString(line);
            at = end + 1;
        }
    }
}

TEST(Utf8, TheUtf8Sample) {
    ProgramResult r = run_on(example("sample.utf8.txt"), {"-u"});
    EXPECT_TRUE(same_bytes("Error at 2,1: Leading Vowel cannot be followed by Leading Vowel\n"
                           "Error at 2,2: Tone Marker cannot be followed by Above Vowel 3\n"
                           "Error at 8,2: Above Diacritic 1 cannot be followed by Following Vowel 1\n",
                           r.err));
    r = run_on(example("sample.utf8.txt"), {"-u", "-f"});
    EXPECT_TRUE(same_bytes(example("sample.utf8.fixed.txt"), r.out));
    EXPECT_TRUE(same_bytes("Error at 2,0: Leading Vowel was composed by replacing a glyph\n", r.err));
}

}  // namespace
