// Hostile inputs through the whole program, both modes, every level: the
// run completes with status 0, every diagnostic line is well formed, check
// mode writes nothing, fix mode writes only bytes it read (or SARA AE and
// SARA AM from its merges), and everything matches the per-byte reference.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "reference_run.h"
#include "test_support.h"

namespace {

// One byte of each of the eighteen classes.
const std::string class_representatives("\x01\x41\xA1\xE0\xD2\xE5\xC4\xD3\xD8\xD9\xDA\xE8\xED\xE7\xEE\xD4\xD1\xD5", 18);

// Each pair is a name, used in failure messages, and the input bytes. The inputs are rebuilt
// identically on each call.
std::vector<std::pair<std::string, std::string>> bad_inputs() {
    std::string every_position;  // every byte at a line start, after every class, and last
    for (int b = 0; b < 256; ++b) {
        every_position += '\n';
        every_position += static_cast<char>(b);
        // For a byte b this appends 2 + 18 * 2 = 38 bytes: a line feed and b, then each
        // representative followed by b. As b also stands before the next representative, both
        // neighbours of a class vary.
        for (char previous : class_representatives) {
            every_position += previous;
            every_position += static_cast<char>(b);
        }
    }
    // The input ends on a mark with no line feed after it.
    every_position += '\xE8';
    std::string only_marks;
    for (int i = 0; i < 3000; ++i) only_marks += "\xD1\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE"[i % 16];
    // The fixed seed makes the random input the same on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string random_bytes(1 << 20, '\0');
    for (char& c : random_bytes) c = static_cast<char>(random());
    return {
        {"every byte in every position", every_position},
        {"only marks", only_marks},
        {"empty", ""},
        {"no line feed", "\xE0\xA1\xE8\xD2\xA1\xD4\xE8\xED"},
        {"NUL bytes", std::string("\x00\xE8\x00\x00\xA1\x00\xD3\x00\x0A\x00", 10)},
        {"1 MiB of random bytes", random_bytes},
    };
}

// An upper bound over the whole input, wherever the bytes stand. For E0 E0 E0 E1, byte E1 gets 1 +
// 3 / 2 = 2; for ED D2, byte D3 gets 0 + 1 = 1.
int allowed_count(const std::string& input, unsigned char byte) {
    int count = 0, sara_e = 0, nikhahit = 0;
    for (char c : input) {
        // Without the cast, a signed char such as 0xE0 would be -32 and never equal 224.
        count += static_cast<unsigned char>(c) == byte;
        sara_e += c == '\xE0';
        nikhahit += c == '\xED';
    }
    if (byte == 0xE1) count += sara_e / 2;
    if (byte == 0xD3) count += nikhahit;
    return count;
}

TEST(BadInput, CompletesWithWellFormedDiagnostics) {
    const std::regex diagnostic("Error at [0-9]+,[0-9]+: [^\n]*");
    for (const auto& [name, input] : bad_inputs()) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        for (int fix_mode = 0; fix_mode <= 1; ++fix_mode) {
            for (int32_t level = 0; level <= 2; ++level) {
                std::vector<std::string> args = {"-r", "in", "-s", std::to_string(level)};
                if (fix_mode) args.push_back("-f");
                ProgramResult got = run_program(scratch, args);
                std::string where = name + (fix_mode ? " fix" : " check") + " level " + std::to_string(level);
                ASSERT_EQ(got.status, 0) << where;
                size_t at = 0;
                while (at < got.err.size()) {
                    size_t end = got.err.find('\n', at);
                    // This must end the test: with npos, end + 1 wraps to 0 and the loop would
                    // start over forever.
                    ASSERT_NE(end, std::string::npos) << where << ": unterminated diagnostic";
                    ASSERT_TRUE(std::regex_match(got.err.substr(at, end - at), diagnostic))
                        << where << ": " << got.err.substr(at, end - at);
                    at = end + 1;
                }
                if (!fix_mode) {
                    EXPECT_EQ(got.out, "") << where;
                } else {
                    EXPECT_LE(got.out.size(), input.size()) << where;
                    // Counts ignore order; the comparison with the reference below covers that.
                    int counts[256] = {};
                    for (char c : got.out) counts[static_cast<unsigned char>(c)] += 1;
                    for (int b = 0; b < 256; ++b)
                        EXPECT_LE(counts[b], allowed_count(input, static_cast<unsigned char>(b))) << where << " byte " << b;
                }
                Reference want = reference_run(input, fix_mode, level);
                EXPECT_TRUE(same_bytes(want.out, got.out)) << where;
                EXPECT_TRUE(same_bytes(want.err, got.err)) << where;
            }
        }
    }
}

}  // namespace
