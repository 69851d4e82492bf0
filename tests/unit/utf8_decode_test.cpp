// The block decoder against the per-byte reader, and every vector version
// of its fast path that this machine has against the scalar one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tis_unicode.h"
#include "utf8_fast.h"
#include "utf8_reader.h"

namespace {

// Pieces of text: Thai letters at both ends of both rows (E0 B8 81, E0 B8
// BF, E0 B9 80, E0 B9 9B), the letters just outside them (E0 B8 80, E0 B9
// 9C), ASCII, other characters of two, three and four bytes, zero-width
// characters, and every kind of ill-formed part.
const std::vector<std::string> pieces = {
    "\xE0\xB8\x81", "\xE0\xB8\xBF", "\xE0\xB9\x80", "\xE0\xB9\x9B", "\xE0\xB8\x99", "\xE0\xB9\x88",
    "\xE0\xB8\x80", "\xE0\xB9\x9C", "\xE0\xB9\xBF", "a", " ", "\n", std::string(1, '\0'),
    "\xC3\xA9", "\xC2\x85", "\xE2\x80\x9C", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x81\xA0", "\xF0\x9F\x98\x80",
    "\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\xFF", "\xE0\xB8",
    "\xF0\x9F\x98", "\xE0", "\xC3", "\xE0\xA0\x80", "\xE1\x80\x80",
};

// Mostly Thai and ASCII, as real text is, with every other piece now and then.
std::string mixed_text(std::mt19937& random, size_t length, int other_in_100) {
    std::string text;
    while (text.size() < length) {
        unsigned pick = random() % 100;
        if (pick < static_cast<unsigned>(other_in_100))
            text += pieces[random() % pieces.size()];
        else if (pick % 5 == 0)
            text += pieces[9 + random() % 3];
        else
            text += pieces[random() % 6];
    }
    return text;
}

const uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Utf8Fast, EveryVersionYieldsWhatTheScalarOneYields) {
    std::mt19937 random(5);
    const Utf8FastVersion scalar = utf8_fast_version(0).decode;
    std::vector<std::string> texts;
    for (int other : {0, 1, 5, 30}) texts.push_back(mixed_text(random, 4000, other));
    int versions_run = 0;
    for (int v = 1; v < utf8_fast_version_count; ++v) {
        Utf8FastVersions version = utf8_fast_version(v);
        if (version.decode == nullptr) continue;
        versions_run += 1;
        for (const std::string& text : texts) {
            // Every start and many lengths, so that each vector boundary
            // meets each piece.
            for (size_t start = 0; start < 200; ++start) {
                for (size_t length : {size_t{0}, size_t{1}, size_t{47}, size_t{48}, size_t{49}, size_t{95}, size_t{96},
                                      size_t{100}, text.size() - start}) {
                    if (start + length > text.size()) continue;
                    std::vector<uint8_t> want(length + 64, 0xEE), got(length + 64, 0xEE);
                    Utf8Fast w = scalar(bytes_of(text) + start, length, want.data());
                    Utf8Fast g = version.decode(bytes_of(text) + start, length, got.data());
                    ASSERT_EQ(g.consumed, w.consumed) << version.name << " at " << start << " for " << length;
                    ASSERT_EQ(g.count, w.count) << version.name;
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + w.count, got.begin())) << version.name;
                }
            }
        }
    }
    EXPECT_GE(versions_run, 1) << "SSE2 is the baseline of every x86-64 machine";
}

TEST(Utf8Fast, TakesThaiAndAsciiWholeAndStopsAtAnythingElse) {
    const std::string text = "a\xE0\xB8\x81\xE0\xB9\x9B \xE0\xB9\x9C";
    for (int v = 0; v < utf8_fast_version_count; ++v) {
        if (utf8_fast_version(v).decode == nullptr) continue;
        std::vector<uint8_t> units(text.size() + 64);
        Utf8Fast fast = utf8_fast_version(v).decode(bytes_of(text), text.size(), units.data());
        EXPECT_EQ(fast.consumed, 8u);  // U+0E5C has no TIS-620 byte
        ASSERT_EQ(fast.count, 4u);
        EXPECT_TRUE(same_bytes("a\xA1\xFB ", std::string(units.begin(), units.begin() + 4)));
    }
}

struct Decoded {
    std::string units;
    std::vector<size_t> ill_formed;  // indices of the ill-formed units
    std::vector<size_t> part_ends;   // where each ill-formed part's bytes end in the text
    std::string foreign;             // the characters behind the stand-ins, one after another
};

Decoded by_byte(const std::string& text) {
    Decoded d;
    Utf8Reader reader;
    auto keep = [&](const DecodedChar& c) {
        if (c.ill_formed) d.ill_formed.push_back(d.units.size());
        if (is_stand_in(c.unit)) d.foreign.append(reinterpret_cast<const char*>(c.source.bytes), c.source.length);
        d.units += static_cast<char>(c.unit);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        DecodedChar chars[2];
        int n = utf8_read_byte(reader, static_cast<uint8_t>(text[i]), chars);
        for (int k = 0; k < n; ++k) {
            keep(chars[k]);
            // A part that a byte broke off ends before that byte; any other
            // ends with the byte, less the sequence the byte began.
            if (chars[k].ill_formed)
                d.part_ends.push_back(n == 2 && k == 0 ? i : i + 1 - static_cast<size_t>(reader.pending_length));
        }
    }
    DecodedChar last[1];
    if (utf8_finish(reader, last)) {
        keep(last[0]);
        d.part_ends.push_back(text.size());
    }
    return d;
}

// utf8_decode_parts with room for `room` parts, in blocks of `block` bytes.
Decoded by_block_parts(const std::string& text, size_t block, size_t room) {
    Decoded d;
    Utf8Reader reader;
    std::vector<ForeignChar> entries(text.size() + 2);
    ForeignQueue foreign{0, 0, static_cast<int32_t>(entries.size()), entries.data()};
    std::vector<uint8_t> units(block + 1 + utf8_unit_slack);
    std::vector<Utf8Part> parts(room);
    size_t at = 0;
    while (at < text.size()) {
        size_t take = std::min(block, text.size() - at);
        size_t part_count = 0;
        Utf8Decoded got =
            utf8_decode_parts(reader, bytes_of(text) + at, take, units.data(), &foreign, parts.data(), room, part_count);
        EXPECT_LE(part_count, room);
        for (size_t k = 0; k < part_count; ++k) {
            d.ill_formed.push_back(d.units.size() + parts[k].unit_index);
            d.part_ends.push_back(at + parts[k].end);
        }
        d.units.append(units.begin(), units.begin() + got.count);
        at += got.consumed;
    }
    uint8_t last;
    ForeignChar part;
    if (utf8_decode_finish(reader, &last, &part, &foreign)) {
        d.ill_formed.push_back(d.units.size());
        d.part_ends.push_back(text.size());
        d.units += static_cast<char>(last);
    }
    while (foreign.read_index != foreign.write_index) {
        ForeignChar c = foreign_pop(foreign);
        d.foreign.append(reinterpret_cast<const char*>(c.bytes), c.length);
    }
    return d;
}

Decoded by_block(const std::string& text, size_t block) {
    Decoded d;
    Utf8Reader reader;
    std::vector<ForeignChar> entries(text.size() + 2);
    ForeignQueue foreign{0, 0, static_cast<int32_t>(entries.size()), entries.data()};
    std::vector<uint8_t> units(block + 1 + utf8_unit_slack);
    size_t at = 0;
    while (at < text.size()) {
        size_t take = std::min(block, text.size() - at);
        Utf8Decoded got = utf8_decode(reader, bytes_of(text) + at, take, units.data(), &foreign);
        at += got.consumed;
        d.units.append(units.begin(), units.begin() + got.count);
        if (got.ends_ill_formed) d.ill_formed.push_back(d.units.size() - 1);
    }
    uint8_t last;
    ForeignChar part;
    if (utf8_decode_finish(reader, &last, &part, &foreign)) {
        d.ill_formed.push_back(d.units.size());
        d.units += static_cast<char>(last);
    }
    while (foreign.read_index != foreign.write_index) {
        ForeignChar c = foreign_pop(foreign);
        d.foreign.append(reinterpret_cast<const char*>(c.bytes), c.length);
    }
    return d;
}

TEST(Utf8Decode, BlocksYieldWhatTheByteByByteReaderYields) {
    std::mt19937 random(11);
    for (int other : {0, 3, 40, 100}) {
        const std::string text = mixed_text(random, 20000, other);
        const Decoded want = by_byte(text);
        for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{47}, size_t{48}, size_t{1000},
                             size_t{16384}}) {
            const Decoded got = by_block(text, block);
            ASSERT_TRUE(same_bytes(want.units, got.units)) << other << " in blocks of " << block;
            ASSERT_EQ(want.ill_formed, got.ill_formed) << other << " in blocks of " << block;
            ASSERT_TRUE(same_bytes(want.foreign, got.foreign)) << other << " in blocks of " << block;
            for (size_t room : {size_t{1}, size_t{2}, size_t{256}}) {
                const Decoded parts = by_block_parts(text, block, room);
                ASSERT_TRUE(same_bytes(want.units, parts.units)) << other << " in blocks of " << block << ", " << room;
                ASSERT_EQ(want.ill_formed, parts.ill_formed) << other << " in blocks of " << block << ", " << room;
                ASSERT_EQ(want.part_ends, parts.part_ends) << other << " in blocks of " << block << ", " << room;
                ASSERT_TRUE(same_bytes(want.foreign, parts.foreign)) << other << " in blocks of " << block;
            }
        }
    }
}

TEST(Utf8Decode, ZeroWidthCharactersHaveTheirOwnStandIn) {
    const Decoded d = by_block("\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF\xE2\x80\x8E", 7);
    EXPECT_TRUE(same_bytes("\xFC\xFC\xFC\xFC\xFC\xA0", d.units));
    EXPECT_EQ(d.foreign.size(), 18u);
}

TEST(Utf8Decode, AByteThatEndsTwoCharactersEndsTwoSpans) {
    // C3 is cut short by FF, which is ill-formed by itself: the decoder
    // stops after each, so each is reported in its turn.
    Utf8Reader reader;
    const std::string text = "\xE0\xB9\x88\xC3\xFF\n";
    std::vector<uint8_t> units(text.size() + 1 + utf8_unit_slack);
    Utf8Decoded first = utf8_decode(reader, bytes_of(text), text.size(), units.data(), nullptr);
    EXPECT_EQ(first.consumed, 4u);  // FF not yet taken
    EXPECT_EQ(first.count, 2u);
    EXPECT_TRUE(first.ends_ill_formed);
    Utf8Decoded second = utf8_decode(reader, bytes_of(text) + 4, 2, units.data(), nullptr);
    EXPECT_EQ(second.consumed, 1u);
    EXPECT_EQ(second.count, 1u);
    EXPECT_TRUE(second.ends_ill_formed);
    Utf8Decoded third = utf8_decode(reader, bytes_of(text) + 5, 1, units.data(), nullptr);
    EXPECT_EQ(third.consumed, 1u);
    EXPECT_FALSE(third.ends_ill_formed);
}

}  // namespace
