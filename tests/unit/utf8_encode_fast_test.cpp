// The UTF-8 encoder's fast path: every version against the plain one, and
// the plain one against encoding each unit by itself (utf8_encode_plain),
// on blocks of every mix of ASCII, Thai letters and the units the fast path
// leaves to the writer (stand-ins, C1 control codes), at every length and
// starting point.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "unit_writer.h"
#include "utf8_encode_fast.h"

namespace {

std::string as_text(const std::vector<uint8_t>& bytes, size_t length) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// Whether the fast path encodes the unit itself: ASCII or a Thai letter.
bool fast_path_takes(uint8_t unit) { return unit < 0x80 || (unit >= 0xA1 && unit <= 0xFB); }

// Units by kind: ASCII, Thai letters of both rows, and the others; `others`
// in a thousand are of the last kind, the rest half ASCII, half Thai.
void random_units(std::mt19937& random, unsigned others, std::vector<uint8_t>& units) {
    const uint8_t ascii[] = {0x00, 0x0A, 0x20, 0x41, 0x7F};
    const uint8_t thai[] = {0xA1, 0xB9, 0xD1, 0xDF, 0xE0, 0xE8, 0xEF, 0xFB};
    const uint8_t other[] = {0x80, 0x9F, 0xA0, 0xFC, 0xFD, 0xFF};
    for (auto& u : units) {
        const unsigned pick = random() % 1000;
        u = pick < others ? other[random() % sizeof other]
            : pick % 2    ? thai[random() % sizeof thai]
                          : ascii[random() % sizeof ascii];
    }
}

// A version's result against the plain one's: as many units taken, as
// many bytes written, the same bytes.
::testing::AssertionResult same_result(const char* version, const Utf8EncodeFast& plain,
                                       const std::vector<uint8_t>& plain_out, const Utf8EncodeFast& got,
                                       const std::vector<uint8_t>& got_out) {
    if (got.taken != plain.taken || got.written != plain.written)
        return ::testing::AssertionFailure() << version << " took " << got.taken << " and wrote " << got.written
                                             << ", the plain one " << plain.taken << " and " << plain.written;
    if (!same_bytes(as_text(plain_out, plain.written), as_text(got_out, got.written)))
        return ::testing::AssertionFailure() << version << " wrote other bytes";
    return ::testing::AssertionSuccess();
}

TEST(Utf8EncodeFast, EveryVersionMatchesThePlainOneAndEachUnitEncodedByItself) {
    std::mt19937 random(22);
    int versions_run = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const size_t n = random() % 80;
        std::vector<uint8_t> units(n);
        // Mostly blocks the fast path takes, now and then a unit it does not.
        random_units(random, trial % 4 == 0 ? 0 : random() % 200, units);
        std::vector<uint8_t> plain_out(3 * n + 16), each_out(3 * n + 16);
        const Utf8EncodeFast plain = utf8_encode_fast_version(0).encode(units.data(), n, plain_out.data());
        ASSERT_EQ(plain.taken % 16, 0u);
        ASSERT_LE(plain.taken, n);
        // Where the stretch ends, the next block holds a unit it does not take.
        if (plain.taken + 16 <= n) {
            bool stops = false;
            for (size_t i = plain.taken; i < plain.taken + 16; ++i)
                stops = stops || !fast_path_takes(units[i]);
            ASSERT_TRUE(stops) << hex_dump(as_text(units, n));
        }
        const size_t each = utf8_encode_plain(units.data(), plain.taken, each_out.data());
        ASSERT_EQ(plain.written, each);
        ASSERT_TRUE(same_bytes(as_text(each_out, each), as_text(plain_out, plain.written)));
        // The span: the blocks, then what follows them when it is fewer
        // than sixteen units of ASCII and Thai letters after at least sixteen.
        const size_t left = n - plain.taken;
        bool rest_taken = n >= 16 && left > 0 && left < 16;
        for (size_t i = plain.taken; i < n; ++i)
            rest_taken = rest_taken && fast_path_takes(units[i]);
        std::vector<uint8_t> span_out(3 * n + 16);
        const Utf8EncodeFast span = utf8_encode_fast_version(0).encode_span(units.data(), n, span_out.data());
        const size_t span_taken = rest_taken ? n : plain.taken;
        ASSERT_EQ(span.taken, span_taken) << hex_dump(as_text(units, n));
        const size_t span_each = utf8_encode_plain(units.data(), span_taken, each_out.data());
        ASSERT_EQ(span.written, span_each);
        ASSERT_TRUE(same_bytes(as_text(each_out, span_each), as_text(span_out, span.written)));
        for (int v = 1; v < utf8_encode_fast_version_count; ++v) {
            const Utf8EncodeFastVersions version = utf8_encode_fast_version(v);
            if (version.encode == nullptr) continue;
            std::vector<uint8_t> version_span(3 * n + 16);
            const Utf8EncodeFast got_span = version.encode_span(units.data(), n, version_span.data());
            ASSERT_TRUE(same_result(version.name, span, span_out, got_span, version_span)) << hex_dump(as_text(units, n));
            std::vector<uint8_t> out(3 * n + 16);
            const Utf8EncodeFast got = version.encode(units.data(), n, out.data());
            ASSERT_TRUE(same_result(version.name, plain, plain_out, got, out)) << hex_dump(as_text(units, n));
            versions_run += 1;
        }
    }
#if defined(__x86_64__)
    EXPECT_GT(versions_run, 0) << "no vector version ran";
#endif
}

// The end of a stretch: the last units of a block taken at once when each
// is ASCII or a Thai letter, and left whole to the writer otherwise,
// whatever the units before them in the block are.
TEST(Utf8EncodeFast, TheLastUnitsOfABlockAreTakenWholeOrNotAtAll) {
    std::mt19937 random(2027);
    int versions_run = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<uint8_t> block(16);
        random_units(random, trial % 3 == 0 ? 0 : random() % 100, block);
        const size_t n = random() % 16;
        const uint8_t* const last = block.data() + 16 - n;
        bool every_one = true;
        for (size_t i = 0; i < n; ++i) every_one = every_one && fast_path_takes(last[i]);
        std::vector<uint8_t> each_out(64), plain_out(64);
        const size_t each = utf8_encode_plain(last, n, each_out.data());
        const Utf8EncodeFast plain = utf8_encode_fast_version(0).encode_last(block.data() + 16, n, plain_out.data());
        ASSERT_EQ(plain.taken, every_one ? n : 0) << hex_dump(as_text(block, 16)) << " n " << n;
        ASSERT_EQ(plain.written, every_one ? each : 0);
        ASSERT_TRUE(same_bytes(as_text(each_out, plain.written), as_text(plain_out, plain.written)));
        for (int v = 1; v < utf8_encode_fast_version_count; ++v) {
            const Utf8EncodeFastVersions version = utf8_encode_fast_version(v);
            if (version.encode_last == nullptr) continue;
            std::vector<uint8_t> out(64);
            const Utf8EncodeFast got = version.encode_last(block.data() + 16, n, out.data());
            ASSERT_TRUE(same_result(version.name, plain, plain_out, got, out)) << hex_dump(as_text(block, 16)) << " n " << n;
            versions_run += 1;
        }
    }
#if defined(__x86_64__)
    EXPECT_GT(versions_run, 0) << "no vector version ran";
#endif
}

}  // namespace
