// The output edge: units written as TIS-620 bytes or as UTF-8, and the
// characters behind the stand-ins taken off their queue in order, written
// or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tis_unicode.h"
#include "unit_writer.h"

namespace {

const uint8_t* units_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

ForeignChar foreign(const std::string& bytes) {
    ForeignChar c{{0, 0, 0, 0}, static_cast<uint8_t>(bytes.size())};
    for (size_t i = 0; i < bytes.size(); ++i) c.bytes[i] = static_cast<uint8_t>(bytes[i]);
    return c;
}

TEST(UnitWriter, Tis620UnitsAreTheirOwnBytes) {
    CapturedStream out;
    UnitWriter writer = tis620_writer(out.stream);
    const std::string units("\xA1\xA0\x0A\x00\xFF", 5);
    writer_accept(writer, units_of(units), units.size());
    writer_reject(writer, units_of(units), units.size());
    EXPECT_TRUE(same_bytes(units, out.text()));
}

TEST(UnitWriter, Utf8WritesEachUnitsFormAndTheForeignCharactersInOrder) {
    CapturedStream out;
    std::vector<ForeignChar> entries(8);
    UnitWriter writer = utf8_writer(out.stream, entries.data(), 8);
    writer_queue_foreign(writer, foreign("\xE2\x80\x9C"));  // a curly quote
    writer_queue_foreign(writer, foreign("\xFF"));          // an ill-formed part
    writer_queue_foreign(writer, foreign("\xF0\x9F\x98\x80"));
    // KO KAI, stand-in, a C1 control, stand-in (rejected), stand-in, 'a'.
    writer_accept(writer, units_of("\xA1\xA0\x85"), 3);
    writer_reject(writer, units_of("\xA0"), 1);
    writer_accept(writer, units_of("\xA0" "a"), 2);
    EXPECT_TRUE(same_bytes("\xE0\xB8\x81\xE2\x80\x9C\xC2\x85\xF0\x9F\x98\x80" "a", out.text()));
}

TEST(UnitWriter, WithoutAnOutputNothingIsWrittenOrQueued) {
    std::vector<ForeignChar> entries(2);
    UnitWriter writer = utf8_writer(nullptr, entries.data(), 2);
    for (int i = 0; i < 5; ++i) writer_queue_foreign(writer, foreign("\xC3\xA9"));
    writer_accept(writer, units_of("\xA0\xA1"), 2);
    EXPECT_EQ(writer.foreign.write_index, 0);
    EXPECT_EQ(writer.foreign.read_index, 0);
}

}  // namespace
