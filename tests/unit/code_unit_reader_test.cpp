// A str's storage read into units: the same units and the same queue of
// foreign characters as the UTF-8 decoder gives for the same characters'
// UTF-8 form, in every storage width (1, 2 and 4 bytes), and the reader
// the program uses against its plain twin; a lone surrogate is noted.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_unit_reader.h"
#include "utf8_reader.h"

namespace {

// Encodes without checking its input: a surrogate would come out as three ill-formed bytes, so
// texts passed on to read_utf8 must hold none. For example, 0xE01 takes the third branch and gives
// E0 B8 81.
std::string utf8_of(const std::vector<uint32_t>& code_points) {
    std::string out;
    for (const uint32_t c : code_points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The code points laid out as CPython lays out a str of that width.
std::vector<uint8_t> storage_of(const std::vector<uint32_t>& code_points, int kind) {
    // The extra byte keeps the vector from being empty, so even a text of no characters has
    // storage to point at.
    std::vector<uint8_t> data(code_points.size() * static_cast<size_t>(kind) + 1);
    // Copies the low bytes of each code point, which holds only on a little-endian machine: 0xE01
    // at width 2 becomes 01 0E. A code point too wide for the width would be cut silently, so
    // callers keep to what fits.
    for (size_t i = 0; i < code_points.size(); ++i) memcpy(&data[i * kind], &code_points[i], static_cast<size_t>(kind));
    return data;
}

struct Read {
    std::vector<uint8_t> units;
    std::vector<std::string> foreign;  // the queue's entries, in order
    int surrogate = 0;
};

// Equal indices mean an empty queue, and the loop ends because each pop moves the read index on.
// The queue is used up afterwards.
std::vector<std::string> drained(ForeignQueue& queue) {
    std::vector<std::string> entries;
    while (queue.read_index != queue.write_index) {
        const ForeignChar c = foreign_pop(queue);
        entries.emplace_back(reinterpret_cast<const char*>(c.bytes), c.length);
    }
    return entries;
}

Read read_storage(const std::vector<uint32_t>& code_points, int kind, bool plain) {
    const std::vector<uint8_t> data = storage_of(code_points, kind);
    // Room for every character to be foreign, with two entries over, so a full text cannot bring
    // the indices together and look like an empty queue. The queue only points into this vector,
    // which must outlive it.
    std::vector<ForeignChar> entries(code_points.size() + 2);
    ForeignQueue queue{0, 0, static_cast<int32_t>(entries.size()), entries.data()};
    Read read;
    // Exactly one unit per character, with no slack at the end, unlike the buffer in read_utf8.
    read.units.assign(code_points.size(), 0);
    if (plain)
        code_units_decode_plain(data.data(), kind, code_points.size(), read.units.data(), &queue, read.surrogate);
    else
        code_units_decode(data.data(), kind, code_points.size(), read.units.data(), &queue, read.surrogate);
    read.foreign = drained(queue);
    return read;
}

Read read_utf8(const std::vector<uint32_t>& code_points) {
    const std::string bytes = utf8_of(code_points);
    std::vector<ForeignChar> entries(code_points.size() + 2);
    ForeignQueue queue{0, 0, static_cast<int32_t>(entries.size()), entries.data()};
    // Sized by bytes, so longer than the units of any text with multi-byte characters; only the
    // first decoded.count units are kept below, or leftover zeros would enter the comparison.
    std::vector<uint8_t> units(bytes.size() + 1 + utf8_unit_slack);
    Utf8Reader reader;
    const Utf8Decoded decoded = utf8_decode(reader, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                            units.data(), &queue);
    // The expected side is worth comparing with only if the decoder took the whole text and found
    // no broken sequence at its end.
    EXPECT_EQ(decoded.consumed, bytes.size());
    EXPECT_EQ(decoded.ends_ill_formed, 0);
    Read read;
    read.units.assign(units.begin(), units.begin() + static_cast<long>(decoded.count));
    read.foreign = drained(queue);
    return read;
}

// Characters that tell the readers apart: the edges of the units' own
// ranges, Thai letters (most often), the zero-width characters, and
// characters of every UTF-8 length.
std::vector<uint32_t> telling_text(std::mt19937& random, size_t length, uint32_t widest) {
    const uint32_t telling[] = {0x00,   0x0A,   0x41,   0x7F,   0x80,   0x9F,   0xA0,    0xE9,    0xFF,
                                0x100,  0x7FF,  0x800,  0xE00,  0xE01,  0xE5B,  0xE5C,   0xE7F,   0x200B,
                                0x200C, 0x200D, 0x2060, 0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::vector<uint32_t> text;
    while (text.size() < length) {
        // Two draws in three give a Thai code point, 0xE01 to 0xE5B; the rest come from the table,
        // which holds no surrogates.
        const uint32_t c = random() % 3 != 0 ? 0xE01 + random() % 0x5B : telling[random() % std::size(telling)];
        // Too wide a character is dropped and drawn again. At width 1 every Thai draw is dropped,
        // and the loop still ends because the table has values up to 0xFF.
        if (c <= widest) text.push_back(c);
    }
    return text;
}

TEST(CodeUnitReader, EveryWidthReadsAsItsUtf8) {
    std::mt19937 random(22);
    for (const int kind : {1, 2, 4}) {
        const uint32_t widest = kind == 1 ? 0xFF : kind == 2 ? 0xFFFF : 0x10FFFF;
        // Every length from 0 up, so the empty text and all short remainders after a block are
        // read too.
        for (size_t length = 0; length < 300; ++length) {
            const std::vector<uint32_t> text = telling_text(random, length, widest);
            const Read expected = read_utf8(text);
            for (const bool plain : {false, true}) {
                const Read read = read_storage(text, kind, plain);
                ASSERT_EQ(read.units, expected.units) << "kind " << kind << ", length " << length << ", plain " << plain;
                ASSERT_EQ(read.foreign, expected.foreign) << "kind " << kind << ", length " << length;
                ASSERT_EQ(read.surrogate, 0);
            }
        }
    }
}

TEST(CodeUnitReader, LoneSurrogatesAreNoted) {
    // The first and last value of each surrogate half. Width 1 cannot hold them, and UTF-8 has no
    // well-formed form for them, so the expected results are written out below instead of taken
    // from read_utf8.
    for (const uint32_t surrogate : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
        for (const int kind : {2, 4}) {
            for (const bool plain : {false, true}) {
                std::vector<uint32_t> text(40, 0xE01);
                text[17] = surrogate;
                const Read read = read_storage(text, kind, plain);
                EXPECT_EQ(read.surrogate, 1);
                // The surrogate still fills its own place, as a foreign character with one queue
                // entry, so the units after it do not shift.
                EXPECT_EQ(read.units[17], 0xA0);
                EXPECT_EQ(read.foreign.size(), 1u);
            }
        }
    }
    // The neighbours just outside the surrogate range, 0xD7FF and 0xE000, must not be noted.
    std::vector<uint32_t> text(40, 0xD7FF);
    text.push_back(0xE000);
    EXPECT_EQ(read_storage(text, 2, false).surrogate, 0);
}

}  // namespace
