// The program against the plain per-byte reference on long, varied inputs:
// standard output, standard error (the interleaving of the two stages'
// reports included) and the status must be identical.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "keep_property.h"
#include "reference_run.h"
#include "program_runner.h"
#include "test_support.h"
#include "utf8_form.h"

namespace {

std::string repeat_to(const std::string& piece, size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    return text.substr(0, length);
}

std::vector<std::pair<std::string, std::string>> inputs() {
    std::string examples = read_whole_file(std::string(EXAMPLES_DIR) + "/sample.tis");
    std::string mistyped = read_whole_file(std::string(EXAMPLES_DIR) + "/mistyped.tis");
    std::mt19937 random(42);
    std::string every_byte;
    for (int round = 0; round < 12; ++round) {
        std::vector<int> order(256);
        for (int i = 0; i < 256; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (int b : order) every_byte += static_cast<char>(b);
    }
    // Thai pieces in random order: many reports from both stages.
    const std::string pieces("\xA1\xB9\xC1\xD2\xD3\xD4\xD5\xD8\xD9\xDA\xE0\xE1\xE4\xE5\xE7\xE8\xE9\xEC\xED\xEE\xD0\xD1"
                             "\xC4\x20\x0A\x41",
                             26);
    std::string dense;
    for (int i = 0; i < 30000; ++i) dense += pieces[random() % pieces.size()];
    std::string lines;  // long and short lines, line feeds in every batch position
    for (int i = 0; i < 400; ++i) lines += repeat_to(mistyped, 1 + random() % 300) + "\n";
    // Cells typed in canonical order, some not (about one in forty), and
    // bytes between them: the fast path's ground, across many input blocks.
    const char* cells[] = {"\xA1", "\xE0\xA1", "\xA1\xD4", "\xA1\xD4\xE8", "\xA1\xD8", "\xA1\xD8\xE8",
                           "\xA1\xD8\xEC", "\xA1\xD9\xE8\xD2", "\xA1\xDA\xD2", "\xA1\xE8", "\xA1\xE8\xD2",
                           "\xA1\xED", "\xA1\xD2", "\xA1\xD3", "\xB9\xE9\xD3", "\xE0\xA1\xE7", "\xA1\xD2\xD2",
                           "\xA1\xE5", "\xC4", "\xD4\xE8", " ", "\n", "\xE0\xE0\xA1", "\xA1\xED\xD2", "\xE8\xA1",
                           "\xA1\xD4\xD2", "\xA1\xD2\xD2\xD2", "\xE0 ", "\xA1\xD8\xEE", "\xA1\xD1\xE7"};
    std::string typed;
    while (typed.size() < 300000) {
        unsigned pick = random() % 1000;
        typed += cells[pick < 975 ? pick % 22 : 22 + pick % 8];
    }
    return {
        {"cells in canonical order", typed},
        {"clean text", repeat_to(examples + mistyped, 9000)},
        {"mistyped text", repeat_to(mistyped, 7777)},
        {"every byte value", every_byte},
        {"dense errors", dense},
        {"ragged lines", lines},
    };
}

TEST(Identity, ProgramMatchesThePerByteReference) {
    for (const auto& [name, input] : inputs()) {
        ASSERT_GT(input.size(), 1024u) << name;
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        // Check mode, fix mode, and fix mode that keeps every letter (-k).
        for (int mode = 0; mode <= 2; ++mode) {
            const int fix_mode = mode >= 1, keep = mode == 2;
            for (int32_t level = 0; level <= 2; ++level) {
                Reference want = reference_run(input, fix_mode, level, 0, keep);
                std::vector<std::string> args = {"-r", "in", "-s", std::to_string(level)};
                if (mode == 1) args.push_back("-f");
                if (mode == 2) args.push_back("-k");
                ProgramResult got = run_program(scratch, args);
                std::string where = std::string(name) + (mode == 2 ? " keep" : fix_mode ? " fix" : " check") +
                                    " level " + std::to_string(level);
                EXPECT_EQ(got.status, 0) << where;
                EXPECT_TRUE(same_bytes(want.out, got.out)) << where << ": standard output";
                EXPECT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
                if (fix_mode && level > 0) {
                    EXPECT_NE(want.err, "") << where << ": the input should make reports";
                }
            }
        }
    }
}

// The -u pipeline against the per-character stages, on the same inputs in
// their UTF-8 form.
TEST(Identity, Utf8ProgramMatchesThePerCharacterReference) {
    for (const auto& [name, tis] : inputs()) {
        const std::string input = utf8_form(tis);
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        for (int mode = 0; mode <= 2; ++mode) {
            const int fix_mode = mode >= 1, keep = mode == 2;
            for (int32_t level = 0; level <= 2; ++level) {
                Reference want = reference_run(input, fix_mode, level, 1, keep);
                std::vector<std::string> args = {"-u", "-r", "in", "-s", std::to_string(level)};
                if (mode == 1) args.push_back("-f");
                if (mode == 2) args.push_back("-k");
                ProgramResult got = run_program(scratch, args);
                std::string where = std::string(name) + (keep ? " keep" : fix_mode ? " fix" : " check") + " level " +
                                    std::to_string(level);
                EXPECT_EQ(got.status, 0) << where;
                EXPECT_TRUE(same_bytes(want.out, got.out)) << where << ": standard output";
                EXPECT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
            }
        }
    }
}

// Mixed text: Thai with a foreign character on every line, and each kind of
// ill-formed part placed on both sides of the program's block boundaries
// (every 16 KiB of input) and at random, so that many fall at drains too.
TEST(Identity, Utf8MixedTextWithIllFormedPartsAtTheBoundaries) {
    const std::string thai = repeat_to(read_whole_file(std::string(EXAMPLES_DIR) + "/sample.tis") +
                                           read_whole_file(std::string(EXAMPLES_DIR) + "/mistyped.tis"),
                                       20000);
    const std::vector<std::string> foreign = {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xF0\x9F\x98\x80", "\xE2\x80\x8B",
                                              "\xEF\xBB\xBF", "\xC3\xA9", "\xC2\x85"};
    const std::vector<std::string> ill_formed = {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                                 "\xF4\x90\x80\x80", "\xF5", "\xFF", "\xE0\xB8", "\xF0\x9F\x98",
                                                 "\xC3\xFF", "\xE0\xB8\xE0\xB8\x81", "\xC3"};
    std::mt19937 random(3);
    for (const std::string& part : ill_formed) {
        std::string text;
        for (size_t boundary = 16384; boundary <= 8 * 16384; boundary += 16384) {
            int delta = static_cast<int>(boundary / 16384) - 5;  // -4 .. 3: before, on and after it
            while (text.size() + part.size() < boundary + delta) {
                size_t line_start = random() % (thai.size() - 400);
                std::string line = utf8_form(thai.substr(line_start, 1 + random() % 300));
                line += foreign[random() % foreign.size()];
                if (random() % 8 == 0) line += part;
                text += line + "\n";
            }
            text.resize(boundary + delta - part.size());
            text += part;
        }
        text += part;  // also at the very end
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        for (int fix_mode = 0; fix_mode <= 1; ++fix_mode) {
            for (int32_t level = 0; level <= 2; level += 2) {
                Reference want = reference_run(text, fix_mode, level, 1);
                std::vector<std::string> args = {"-u", "-r", "in", "-s", std::to_string(level)};
                if (fix_mode) args.push_back("-f");
                ProgramResult got = run_program(scratch, args);
                std::string where = hex_dump(part) + (fix_mode ? " fix" : " check") + " level " + std::to_string(level);
                EXPECT_EQ(got.status, 0) << where;
                EXPECT_TRUE(same_bytes(want.out, got.out)) << where << ": standard output";
                EXPECT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
                EXPECT_NE(want.err.find("Invalid UTF-8 sequence"), std::string::npos) << where;
            }
        }
    }
}

// -k -u with zero-width characters put after one character in five, of
// every kind, mostly between letters and marks: the program against the
// per-character reference across blocks and drains, and -k on its own
// output writes the same bytes.
TEST(Identity, Utf8KeepRemovesZeroWidthLikeTheReference) {
    const std::vector<std::string> zero_width = {"\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x81\xA0",
                                                 "\xEF\xBB\xBF"};
    std::mt19937 random(14);
    for (const auto& [name, tis] : inputs()) {
        std::string input;
        for (char c : tis.substr(0, 60000)) {
            input += utf8_form(std::string(1, c));
            if (random() % 5 == 0) input += zero_width[random() % zero_width.size()];
        }
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        for (int32_t level = 0; level <= 2; level += 2) {
            Reference want = reference_run(input, 1, level, 1, 1);
            ProgramResult got = run_program(scratch, {"-u", "-k", "-r", "in", "-s", std::to_string(level)});
            const std::string where = std::string(name) + " level " + std::to_string(level);
            EXPECT_EQ(got.status, 0) << where;
            EXPECT_TRUE(same_bytes(want.out, got.out)) << where << ": standard output";
            EXPECT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
            EXPECT_NE(got.err.find("zero-width character removed"), std::string::npos) << where;
            write_whole_file(scratch.path("once"), got.out);
            ProgramResult twice = run_program(scratch, {"-u", "-k", "-r", "once", "-s", "0"});
            EXPECT_TRUE(same_bytes(got.out, twice.out)) << where << ": -k on its own output";
        }
    }
}

// -k -u on a long text whose only foreign characters for a long way are
// zero-width ones it removes (more of them than the queue of foreign
// characters has cells), then others: those are written as read.
TEST(Identity, Utf8KeepManyRemovedZeroWidthThenForeign) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88 ";  // KO KAI, U+200B, MAI EK
    input += "\xF0\x9F\x98\x80 \xE2\x80\x9C" "x\xE2\x80\x9D\n";
    Scratch scratch;
    write_whole_file(scratch.path("in"), input);
    Reference want = reference_run(input, 1, 2, 1, 1);
    ProgramResult got = run_program(scratch, {"-u", "-k", "-r", "in"});
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(same_bytes(want.out, got.out)) << "standard output";
    EXPECT_TRUE(same_bytes(want.err, got.err)) << "standard error";
    EXPECT_EQ(got.out.substr(got.out.size() - 13), "\xF0\x9F\x98\x80 \xE2\x80\x9C" "x\xE2\x80\x9D\n");
}

// -k on whole files: only the reported changes, the spacing characters in
// the order typed, and its own output written back unchanged.
TEST(Identity, KeepChangesOnlyWhatItReportsAndIsIdempotent) {
    for (const auto& [name, input] : inputs()) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        ProgramResult once = run_program(scratch, {"-k", "-r", "in", "-s", "0"});
        EXPECT_EQ(once.status, 0) << name;
        EXPECT_EQ(keep_property_violation(input, once.out, once.err), "") << name;
        write_whole_file(scratch.path("once"), once.out);
        ProgramResult twice = run_program(scratch, {"-k", "-r", "once", "-s", "0"});
        EXPECT_TRUE(same_bytes(once.out, twice.out)) << name << ": -k on its own output";
    }
}

// Text typed in canonical order: -k writes it unchanged and reports nothing.
TEST(Identity, KeepLeavesCanonicalTextAlone) {
    std::string clean = read_whole_file(std::string(EXAMPLES_DIR) + "/mistyped.fixed.tis");
    std::string corpus = read_whole_file(std::string(EXAMPLES_DIR) + "/thai_lines.tis");
    ASSERT_GT(corpus.size(), 5000u);
    // The text is kept in both encodings: the measurement reads the UTF-8 one.
    EXPECT_TRUE(same_bytes(read_whole_file(std::string(EXAMPLES_DIR) + "/thai_lines.txt"), utf8_form(corpus)));
    for (const std::string& text : {clean, corpus, repeat_to(clean + corpus, 300000)}) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        ProgramResult got = run_program(scratch, {"-k", "-r", "in"});
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(same_bytes(text, got.out));
        EXPECT_EQ(got.err, "");
    }
}

// Each kind of ill-formed part and a foreign character as the character
// just before, at and just after a drain (the 200th character) and the end
// of the ring's storage (the 1024th), after Thai text or ASCII.
TEST(Identity, Utf8PartsAtTheDrains) {
    const std::vector<std::string> parts = {"\x80", "\xC3\xFF", "\xE0\xB8", "\xE0\xB8\xE0\xB8\x81", "\xF4\x90\x80\x80",
                                            "\xE2\x80\x9C", "\xE2\x80\x8B"};
    const std::string thai_letters = "\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB9\x88\xE0\xB8\x99";  // KO KAI, SARA AA, MAI EK, NO NU
    for (const std::string& part : parts) {
        std::string text;
        for (int characters : {198, 199, 200, 201, 1022, 1023, 1024, 1025}) {
            std::string before;
            for (int i = 0; i < characters; ++i)
                before += characters % 2 ? std::string(1, static_cast<char>('a' + i % 26)) : thai_letters.substr((i % 4) * 3, 3);
            text += before + part + "\xE0\xB9\x88\n";  // and a mark after it, which the stages report
        }
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        for (int fix_mode = 0; fix_mode <= 1; ++fix_mode) {
            Reference want = reference_run(text, fix_mode, 2, 1);
            std::vector<std::string> args = {"-u", "-r", "in"};
            if (fix_mode) args.push_back("-f");
            ProgramResult got = run_program(scratch, args);
            std::string where = hex_dump(part) + (fix_mode ? " fix" : " check");
            EXPECT_TRUE(same_bytes(want.out, got.out)) << where << ": standard output";
            EXPECT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
        }
    }
}

}  // namespace
