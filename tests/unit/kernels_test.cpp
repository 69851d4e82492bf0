// Every fast kernel the machine has, held against its plain twin: over
// lengths 0 to 300 at every alignment of a 64-byte line, on buffers made of
// the bytes each kernel looks for, and on random buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_count.h"
#include "code_unit_fast.h"
#include "common_prefix.h"
#include "content_hash.h"
#include "utf8_encode_fast.h"
#include "utf8_fast.h"
#include "utf8_span_length.h"

namespace {

// One row per kernel: "" when the kernel and its twin agree on bytes [0, n).
struct Kernel {
    std::string name;
    std::string (*differs)(const uint8_t* bytes, size_t n);
};

std::string count_result(int64_t fast, int64_t plain) {
    return fast == plain ? "" : std::to_string(fast) + " against " + std::to_string(plain);
}

std::string feeds_result(const LineFeeds& fast, const LineFeeds& plain) {
    if (fast.count == plain.count && fast.tail == plain.tail) return "";
    return std::to_string(fast.count) + "/" + std::to_string(fast.tail) + " against " + std::to_string(plain.count) +
           "/" + std::to_string(plain.tail);
}

std::string span_result(const Utf8SpanLength& fast, const Utf8SpanLength& plain) {
    if (fast.length == plain.length && fast.stand_ins == plain.stand_ins) return "";
    return std::to_string(fast.length) + "/" + std::to_string(fast.stand_ins) + " against " +
           std::to_string(plain.length) + "/" + std::to_string(plain.stand_ins);
}

// A version of the decoder's fast path against the scalar one, the units
// written included.
template <int version>
std::string fast_path_differs(const uint8_t* bytes, size_t n) {
    std::vector<uint8_t> fast_units(n + 64, 0), plain_units(n + 64, 0);
    const Utf8Fast fast = utf8_fast_version(version).decode(bytes, n, fast_units.data());
    const Utf8Fast plain = utf8_fast_version(0).decode(bytes, n, plain_units.data());
    if (fast.consumed != plain.consumed || fast.count != plain.count)
        return "took " + std::to_string(fast.consumed) + "/" + std::to_string(fast.count) + " against " +
               std::to_string(plain.consumed) + "/" + std::to_string(plain.count);
    return memcmp(fast_units.data(), plain_units.data(), fast.count) == 0 ? "" : "other units";
}

// A version of the UTF-8 encoder's blocks against the plain one, the bytes
// written included; the buffer's bytes taken as units.
template <int version>
std::string encoder_differs(const uint8_t* units, size_t n) {
    std::vector<uint8_t> fast_out(3 * n + 16, 0), plain_out(3 * n + 16, 0);
    const Utf8EncodeFast fast = utf8_encode_fast_version(version).encode(units, n, fast_out.data());
    const Utf8EncodeFast plain = utf8_encode_fast_version(0).encode(units, n, plain_out.data());
    if (fast.taken != plain.taken || fast.written != plain.written)
        return "took " + std::to_string(fast.taken) + "/" + std::to_string(fast.written) + " against " +
               std::to_string(plain.taken) + "/" + std::to_string(plain.written);
    return memcmp(fast_out.data(), plain_out.data(), fast.written) == 0 ? "" : "other bytes";
}

// The same for a whole span: the blocks and the units after them.
template <int version>
std::string encoder_span_differs(const uint8_t* units, size_t n) {
    std::vector<uint8_t> fast_out(3 * n + 16, 0), plain_out(3 * n + 16, 0);
    const Utf8EncodeFast fast = utf8_encode_fast_version(version).encode_span(units, n, fast_out.data());
    const Utf8EncodeFast plain = utf8_encode_fast_version(0).encode_span(units, n, plain_out.data());
    if (fast.taken != plain.taken || fast.written != plain.written)
        return "took " + std::to_string(fast.taken) + "/" + std::to_string(fast.written) + " against " +
               std::to_string(plain.taken) + "/" + std::to_string(plain.written);
    return memcmp(fast_out.data(), plain_out.data(), fast.written) == 0 ? "" : "other bytes";
}

// The same for the end of a stretch: the last n % 16 of the sixteen units
// that end at the buffer's byte n, the units before them in the block read
// but not taken (in a buffer shorter than sixteen, bytes that would end
// the stretch).
template <int version>
std::string encoder_last_differs(const uint8_t* units, size_t n) {
    const size_t left = n % 16;
    uint8_t block[16];
    memset(block, 0xFF, sizeof block);
    memcpy(block + 16 - left, units + n - left, left);
    const uint8_t* block_end = n >= 16 ? units + n : block + 16;
    std::vector<uint8_t> fast_out(64, 0), plain_out(64, 0);
    const Utf8EncodeFast fast = utf8_encode_fast_version(version).encode_last(block_end, left, fast_out.data());
    const Utf8EncodeFast plain = utf8_encode_fast_version(0).encode_last(block_end, left, plain_out.data());
    if (fast.taken != plain.taken || fast.written != plain.written)
        return "took " + std::to_string(fast.taken) + "/" + std::to_string(fast.written) + " against " +
               std::to_string(plain.taken) + "/" + std::to_string(plain.written);
    return memcmp(fast_out.data(), plain_out.data(), fast.written) == 0 ? "" : "other bytes";
}

// The code unit a buffer's byte stands for, for the two-byte storage's
// kernels: the units' own characters (ASCII, C1, Thai letters), and for the
// other bytes what lies just past them (U+00A0, U+0E00, U+0E5C, U+FFFF).
uint16_t code_unit_of_byte(uint8_t b) {
    if (b < 0xA0) return b;
    if (b >= 0xA1 && b <= 0xFB) return static_cast<uint16_t>(0x0E00 + b - 0xA0);
    return b == 0xA0 ? 0x00A0 : b == 0xFC ? 0x0E5C : b == 0xFD ? 0x0E00 : 0xFFFF;
}

// Reading a str's storage of one, two or four bytes a character: the SSE2
// version against the plain one. In one byte the buffer's bytes are the
// code units; in four, a byte now and then stands for a character beyond
// U+FFFF whose low half is a Thai letter.
template <typename CodeUnit>
std::string reader_differs(const uint8_t* bytes, size_t n, size_t (*fast_version)(const CodeUnit*, size_t, uint8_t*),
                           size_t (*plain_version)(const CodeUnit*, size_t, uint8_t*)) {
    std::vector<CodeUnit> code_units(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = sizeof(CodeUnit) == 1 ? bytes[i] : code_unit_of_byte(bytes[i]);
        if (sizeof(CodeUnit) == 4 && bytes[i] == 0xFE) c = 0x10E01;
        code_units[i] = static_cast<CodeUnit>(c);
    }
    std::vector<uint8_t> fast_units(n, 0), plain_units(n, 0);
    const size_t fast = fast_version(code_units.data(), n, fast_units.data());
    const size_t plain = plain_version(code_units.data(), n, plain_units.data());
    if (fast != plain) return "took " + std::to_string(fast) + " against " + std::to_string(plain);
    // (an empty vector may hold no array at all, which memcmp may not be given)
    return fast == 0 || memcmp(fast_units.data(), plain_units.data(), fast) == 0 ? "" : "other units";
}

// Writing it: the buffer's bytes taken as units.
template <typename CodeUnit>
std::string writer_differs(const uint8_t* units, size_t n,
                           size_t (*fast_version)(const uint8_t*, size_t, CodeUnit*, uint32_t&),
                           size_t (*plain_version)(const uint8_t*, size_t, CodeUnit*, uint32_t&)) {
    std::vector<CodeUnit> fast_out(n, 0), plain_out(n, 0);
    uint32_t fast_bits = 0, plain_bits = 0;
    const size_t fast = fast_version(units, n, fast_out.data(), fast_bits);
    const size_t plain = plain_version(units, n, plain_out.data(), plain_bits);
    if (fast != plain) return "took " + std::to_string(fast) + " against " + std::to_string(plain);
    if (fast_bits != plain_bits) return "other bits";
    return fast == 0 || memcmp(fast_out.data(), plain_out.data(), sizeof(CodeUnit) * fast) == 0 ? "" : "other code units";
}

std::vector<Kernel> kernels_of_this_machine() {
    std::vector<Kernel> kernels = {
        {"line feeds", [](const uint8_t* b, size_t n) {
             return count_result(count_either(b, n, 0x0A, 0x0A), count_either_plain(b, n, 0x0A, 0x0A));
         }},
        {"line feeds and the bytes after the last", [](const uint8_t* b, size_t n) {
             return feeds_result(line_feeds(b, n), line_feeds_plain(b, n));
         }},
        {"stand-ins", [](const uint8_t* b, size_t n) {
             return count_result(count_either(b, n, 0xA0, 0xFC), count_either_plain(b, n, 0xA0, 0xFC));
         }},
        {"UTF-8 length of a span", [](const uint8_t* b, size_t n) {
             return span_result(utf8_span_length_kernel(b, n, 0xA0, 0xFC), utf8_span_length_kernel_plain(b, n, 0xA0, 0xFC));
         }},
        {"str storage read, 1 byte", [](const uint8_t* b, size_t n) {
             return reader_differs<uint8_t>(b, n, ucs1_units_fast, ucs1_units_plain);
         }},
        {"str storage read, 2 bytes", [](const uint8_t* b, size_t n) {
             return reader_differs<uint16_t>(b, n, ucs2_units_fast, ucs2_units_plain);
         }},
        {"str storage read, 4 bytes", [](const uint8_t* b, size_t n) {
             return reader_differs<uint32_t>(b, n, ucs4_units_fast, ucs4_units_plain);
         }},
        {"str storage written, 1 byte", [](const uint8_t* b, size_t n) {
             return writer_differs<uint8_t>(b, n, ucs1_of_units_fast, ucs1_of_units_plain);
         }},
        {"str storage written, 2 bytes", [](const uint8_t* b, size_t n) {
             return writer_differs<uint16_t>(b, n, ucs2_of_units_fast, ucs2_of_units_plain);
         }},
        {"str storage written, 4 bytes", [](const uint8_t* b, size_t n) {
             return writer_differs<uint32_t>(b, n, ucs4_of_units_fast, ucs4_of_units_plain);
         }},
    };
    static_assert(utf8_fast_version_count == 3, "a row per version of the fast path");
    if (utf8_fast_version(1).decode != nullptr) kernels.push_back({utf8_fast_version(1).name, fast_path_differs<1>});
    if (utf8_fast_version(2).decode != nullptr) kernels.push_back({utf8_fast_version(2).name, fast_path_differs<2>});
    static_assert(utf8_encode_fast_version_count == 2, "a row per version of the encoder's blocks");
    if (utf8_encode_fast_version(1).encode != nullptr)
        kernels.push_back({std::string("encoder ") + utf8_encode_fast_version(1).name, encoder_differs<1>});
    if (utf8_encode_fast_version(1).encode_span != nullptr)
        kernels.push_back({std::string("encoder's span ") + utf8_encode_fast_version(1).name, encoder_span_differs<1>});
    if (utf8_encode_fast_version(1).encode_last != nullptr)
        kernels.push_back({std::string("encoder's last units ") + utf8_encode_fast_version(1).name,
                           encoder_last_differs<1>});
    return kernels;
}

// The bytes the kernels look for, and what breaks their stretches: line
// feeds, the stand-ins, the thresholds 0x7F/0x80 and 0x9F/0xA0, 0xFF, and
// the pieces of Thai UTF-8 (E0 B8 81, E0 B9 9B, E0 B9 9C past the letters).
const uint8_t telling[] = {0x0A, 0x20, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xA1, 0xFC, 0xFF, 0xE0, 0xB8, 0xB9, 0x81, 0x9B, 0x9C};

std::vector<uint8_t> telling_buffer(std::mt19937& random, size_t size) {
    std::vector<uint8_t> buffer(size);
    for (size_t i = 0; i < size; ++i) {
        // Mostly whole Thai letters, so that the fast path's stretches are long.
        if (random() % 3 != 0 && i + 3 <= size) {
            buffer[i] = 0xE0;
            buffer[i + 1] = random() % 2 ? 0xB8 : 0xB9;
            buffer[i + 2] = static_cast<uint8_t>(buffer[i + 1] == 0xB8 ? 0x81 + random() % 0x3F : 0x80 + random() % 0x1C);
            i += 2;
            continue;
        }
        buffer[i] = telling[random() % sizeof telling];
    }
    return buffer;
}

TEST(Kernels, EveryKernelAgreesWithItsTwinAtEveryLengthAndAlignment) {
    std::mt19937 random(2026);
    const std::vector<Kernel> kernels = kernels_of_this_machine();
    for (int fill = 0; fill < 3; ++fill) {
        // Telling bytes, random bytes, and one value throughout (a line of line feeds).
        std::vector<uint8_t> buffer = telling_buffer(random, 64 + 300 + 64);
        if (fill == 1)
            for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
        if (fill == 2) std::fill(buffer.begin(), buffer.end(), 0x0A);
        for (const Kernel& kernel : kernels)
            for (size_t alignment = 0; alignment < 64; ++alignment)
                for (size_t length = 0; length <= 300; ++length) {
                    const std::string differs = kernel.differs(buffer.data() + alignment, length);
                    ASSERT_EQ(differs, "") << kernel.name << ", fill " << fill << ", alignment " << alignment
                                           << ", length " << length;
                }
    }
}

// The shared prefix of two spans against counting it byte by byte: for
// every length up to 80, every place of the first difference (and none),
// at every alignment of the second span and with all the room there is,
// just enough, and a few bytes more.
TEST(Kernels, CommonPrefixAsByteByByte) {
    std::mt19937 random(8);
    std::vector<uint8_t> a(200), b(200);
    for (uint8_t& x : a) x = static_cast<uint8_t>(random());
    for (size_t length = 0; length <= 80; ++length)
        for (size_t differ = 0; differ <= length; ++differ)
            for (size_t alignment = 0; alignment < 8; ++alignment) {
                uint8_t* const second = b.data() + alignment;
                memcpy(second, a.data(), length + 16);
                if (differ < length) second[differ] ^= static_cast<uint8_t>(1 + random() % 255);
                const size_t plain = common_prefix_plain(a.data(), second, length);
                ASSERT_EQ(plain, differ);
                for (size_t room : {length, length + 3, length + 8, length + 16})
                    ASSERT_EQ(common_prefix(a.data(), second, length, room), plain)
                        << "length " << length << ", difference at " << differ << ", room " << room;
            }
}

TEST(Kernels, RandomBuffers) {
    std::mt19937 random(19);
    const std::vector<Kernel> kernels = kernels_of_this_machine();
    for (int round = 0; round < 200; ++round) {
        // Up to 9000 bytes: the byte counts add their lanes up every 4080.
        const size_t size = random() % 9000;
        std::vector<uint8_t> buffer = telling_buffer(random, size + 64);
        for (int k = random() % 8; k > 0; --k) buffer[random() % buffer.size()] = static_cast<uint8_t>(random());
        const size_t start = random() % 64;
        for (const Kernel& kernel : kernels)
            ASSERT_EQ(kernel.differs(buffer.data() + start, size), "") << kernel.name << ", round " << round;
    }
}

}  // namespace

// The digest's four lanes at once against one word at a time, at every
// length up to a few blocks and every alignment; and no two of the digests
// of one buffer with one bit changed anywhere, or cut one byte shorter, agree.
TEST(Kernels, ContentHashAsWordByWord) {
    std::mt19937 random(33);
    std::vector<uint8_t> buffer(64 + 200);
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
    for (size_t alignment = 0; alignment < 64; ++alignment)
        for (size_t length = 0; length <= 200; ++length)
            ASSERT_TRUE(content_hash(buffer.data() + alignment, length) == content_hash_plain(buffer.data() + alignment, length))
                << "alignment " << alignment << ", length " << length;
    std::vector<ContentHash> seen;
    std::vector<uint8_t> text(100, 0);
    for (size_t length = 0; length <= text.size(); ++length) seen.push_back(content_hash(text.data(), length));
    for (size_t bit = 0; bit < 8 * text.size(); ++bit) {
        text[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
        seen.push_back(content_hash(text.data(), text.size()));
        text[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j) ASSERT_FALSE(seen[i] == seen[j]) << i << " " << j;
}
