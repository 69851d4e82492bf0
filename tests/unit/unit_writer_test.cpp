// The output edge: units written as TIS-620 bytes or as UTF-8, and the
// characters behind the stand-ins taken off their queue in order, written
// or not.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tis_unicode.h"
#include "unit_writer.h"
#include "utf8_length.h"

namespace {

const uint8_t* units_of(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

ForeignChar foreign(const std::string& bytes) {
    ForeignChar c{{0, 0, 0, 0}, static_cast<uint8_t>(bytes.size())};
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) c.bytes[i] = static_cast<uint8_t>(bytes[i]);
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
    std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
    UnitWriter writer = utf8_writer(out.stream, entries.data(), 8, buffer.data());
    writer_queue_foreign(writer, foreign("\xE2\x80\x9C"));  // a curly quote
    writer_queue_foreign(writer, foreign("\xFF"));          // an ill-formed part
    writer_queue_foreign(writer, foreign("\xF0\x9F\x98\x80"));
    // KO KAI, stand-in, a C1 control, stand-in (rejected), stand-in, 'a'.
    writer_accept(writer, units_of("\xA1\xA0\x85"), 3);
    writer_reject(writer, units_of("\xA0"), 1);
    writer_accept(writer, units_of("\xA0" "a"), 2);
    writer_flush(writer);
    EXPECT_TRUE(same_bytes("\xE0\xB8\x81\xE2\x80\x9C\xC2\x85\xF0\x9F\x98\x80" "a", out.text()));
}

TEST(UnitWriter, WithoutAnOutputNothingIsWrittenOrQueued) {
    std::vector<ForeignChar> entries(2);
    std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
    UnitWriter writer = utf8_writer(nullptr, entries.data(), 2, buffer.data());
    for (int i = 0; i < 5; ++i) writer_queue_foreign(writer, foreign("\xC3\xA9"));
    writer_accept(writer, units_of("\xA0\xA1"), 2);
    EXPECT_EQ(writer.foreign.write_index, 0);
    EXPECT_EQ(writer.foreign.read_index, 0);
}

// Every unit that is not a stand-in, in spans long enough to fill the
// buffer several times over and ending at every place in it, against the
// one-unit-at-a-time encoder.
TEST(UnitWriter, TheBlockEncoderWritesWhatThePlainOneWrites) {
    std::string units;
    for (int round = 0; units.size() < 3 * writer_buffer_size; ++round)
        for (int unit = 0; unit < 256; ++unit)
            if (!is_stand_in(static_cast<uint8_t>(unit))) units += static_cast<char>((unit * 7 + round) & 0xFF);
    for (size_t i = 0; i < units.size(); ++i)
        if (is_stand_in(static_cast<uint8_t>(units[i]))) units[i] = 'x';
    // Stretches of Thai letters of every length up to 40, each letter of
    // both rows, between other units: the encoder's 16-letter steps.
    for (size_t stretch = 0; stretch <= 40; ++stretch) {
        for (size_t k = 0; k < stretch; ++k) units += static_cast<char>(0xA1 + (stretch * 13 + k * 7) % 0x5B);
        units += "\n\x85 "[stretch % 3];
    }
    for (size_t length : {size_t{0}, size_t{1}, writer_buffer_size / 3, writer_buffer_size / 3 + 1, units.size()}) {
        CapturedStream out;
        std::vector<ForeignChar> entries(4);
        std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
        UnitWriter writer = utf8_writer(out.stream, entries.data(), 4, buffer.data());
        writer_accept(writer, units_of(units), length);
        writer_flush(writer);
        std::vector<uint8_t> plain(3 * length + 1);
        size_t plain_length = utf8_encode_plain(units_of(units), length, plain.data());
        EXPECT_TRUE(same_bytes(std::string(plain.begin(), plain.begin() + plain_length), out.text())) << length;
    }
}

// A fix that removes a stand-in before the ring tells the writer which one
// by its number; the others still get their own characters.
TEST(UnitWriter, AForgottenStandInsCharacterIsPassedOver) {
    CapturedStream out;
    std::vector<ForeignChar> entries(3);  // small, so the numbers wrap
    std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
    UnitWriter writer = utf8_writer(out.stream, entries.data(), 3, buffer.data());
    writer_queue_foreign(writer, foreign("1"));  // stand-in 0
    writer_queue_foreign(writer, foreign("\xE2\x80\x8B"));  // 1: a zero-width space, removed
    writer_forget_stand_in(writer, 1);
    writer_accept(writer, units_of("\xA0"), 1);
    writer_queue_foreign(writer, foreign("2"));  // 2
    writer_accept(writer, units_of("\xFC"), 1);
    writer_queue_foreign(writer, foreign("\xEF\xBB\xBF"));  // 3, in cell 0 again: removed
    writer_queue_foreign(writer, foreign("4"));  // 4
    writer_forget_stand_in(writer, 3);
    writer_accept(writer, units_of("\xA0"), 1);
    writer_flush(writer);
    EXPECT_TRUE(same_bytes("124", out.text()));
}

// Removed stand-ins with no other stand-in after them (a long text of
// zero-width characters between letters and their marks): their cells are
// free again, so a character queued after many of them still gets through.
TEST(UnitWriter, ForgottenStandInsDoNotFillTheQueue) {
    CapturedStream out;
    std::vector<ForeignChar> entries(3);
    std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
    UnitWriter writer = utf8_writer(out.stream, entries.data(), 3, buffer.data());
    for (int64_t ordinal = 0; ordinal < 10; ++ordinal) {
        writer_queue_foreign(writer, foreign("\xE2\x80\x8B"));
        writer_forget_stand_in(writer, ordinal);
        writer_accept(writer, units_of("\xA1"), 1);
    }
    writer_queue_foreign(writer, foreign("\xF0\x9F\x98\x80"));
    writer_accept(writer, units_of("\xA0"), 1);
    writer_flush(writer);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\xE0\xB8\x81";  // KO KAI
    EXPECT_TRUE(same_bytes(expected + "\xF0\x9F\x98\x80", out.text()));
}

// Where the next unit stands in the text the reports refer to: without an
// output (check mode, counting bytes) the input, every unit counted,
// rejected or not; with an output only what is written.
TEST(UnitWriter, PositionsCountTheTextTheReportsReferTo) {
    for (int with_output = 0; with_output <= 1; ++with_output) {
        CapturedStream out;
        std::vector<ForeignChar> entries(4);
        std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
        UnitWriter writer = utf8_writer(with_output ? out.stream : nullptr, entries.data(), 4, buffer.data());
        writer.count_bytes = 1;
        writer_queue_foreign(writer, foreign("\xE2\x80\x9C"));  // a curly quote, 3 bytes
        writer_queue_foreign(writer, foreign("\xE0\xB8"));      // cut short: ill-formed
        EXPECT_EQ(writer_code_point(writer, foreign_char_unit, 0), 0x201Cu);
        writer_accept(writer, units_of("\xA1\xA0"), 2);  // KO KAI (3 bytes), the quote
        EXPECT_EQ(writer_code_point(writer, foreign_char_unit, 1), 0x201Cu);
        EXPECT_EQ(writer_code_point(writer, foreign_char_unit, 0), 0xFFFFFFFEu);
        writer_reject(writer, units_of("\xA0"), 1);  // the ill-formed part, 2 bytes
        writer_accept(writer, units_of("\x0A" "a"), 2);
        EXPECT_EQ(writer.foreign.read_index, writer.foreign.write_index) << with_output;
        EXPECT_EQ(writer.text_at.offset, with_output ? 3 + 3 + 1 + 1 : 3 + 3 + 2 + 1 + 1) << with_output;
        EXPECT_EQ(writer.text_at.byte_column, 1) << with_output;
        EXPECT_EQ(writer_code_point(writer, 0xE8, 0), 0x0E48u);
        writer_flush(writer);
        EXPECT_TRUE(same_bytes(with_output ? "\xE0\xB8\x81\xE2\x80\x9C\x0A" "a" : "", out.text()));
    }
}

TEST(UnitWriter, Tis620PositionsAreUnitCounts) {
    for (int with_output = 0; with_output <= 1; ++with_output) {
        CapturedStream out;
        UnitWriter writer = tis620_writer(with_output ? out.stream : nullptr);
        writer_accept(writer, units_of("abc"), 3);
        writer_reject(writer, units_of("\xE8"), 1);
        EXPECT_EQ(writer.text_at.offset, with_output ? 3 : 4);
    }
    UnitWriter writer = tis620_writer(nullptr);
    EXPECT_EQ(writer_code_point(writer, 0xDB, 0), 0xFFFFFFFFu);  // unassigned in TIS-620
    EXPECT_EQ(writer_code_point(writer, 0xA0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(writer_code_point(writer, 0xE8, 0), 0x0E48u);
}

// The block-wise byte count of a writer with no output against its plain
// twin, over spans of every length cut at random from text with every
// kind of unit: ASCII, line feeds, C1 controls, Thai, and both stand-ins
// with characters of every length behind them.
TEST(UnitWriter, BlockByteCountMatchesThePlainCount) {
    std::mt19937 random(7);
    const uint8_t kinds[] = {'a', 0x0A, 0x85, 0xA1, 0xE8, 0xFB, foreign_char_unit, zero_width_unit};
    const std::string characters[] = {"\xC3\xA9", "\xE2\x80\x8B", "\xF0\x9F\x98\x80", "\xFF", "\xE0\xB8"};
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> units(random() % 300);
        for (uint8_t& unit : units) unit = kinds[random() % 8];
        std::vector<ForeignChar> entries_fast(400), entries_plain(400);
        std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
        UnitWriter fast = utf8_writer(nullptr, entries_fast.data(), 400, buffer.data());
        UnitWriter plain = utf8_writer(nullptr, entries_plain.data(), 400, buffer.data());
        fast.count_bytes = plain.count_bytes = 1;
        for (uint8_t unit : units) {
            if (!is_stand_in(unit)) continue;
            const ForeignChar c = foreign(characters[random() % 5]);
            writer_queue_foreign(fast, c);
            writer_queue_foreign(plain, c);
        }
        for (size_t at = 0; at < units.size();) {
            const size_t span = std::min(units.size() - at, static_cast<size_t>(random() % 70));
            writer_count_input(fast, units.data() + at, span);
            writer_count_input_plain(plain, units.data() + at, span);
            at += span;
            ASSERT_EQ(fast.text_at.offset, plain.text_at.offset) << trial;
            ASSERT_EQ(fast.text_at.byte_column, plain.text_at.byte_column) << trial;
            ASSERT_EQ(fast.foreign.read_index, plain.foreign.read_index) << trial;
        }
    }
}

// Every unit value, alone and sixteen at a time (the vector path): the
// length is its UTF-8 form's, a stand-in counts as 3 and is counted. The
// lengths are typed here apart from the program's table: ASCII one byte,
// the C1 controls two, the Thai block three; the stand-ins are 0xA0 (a
// foreign character) and 0xFC (a zero-width one).
TEST(Utf8Length, EveryUnitValue) {
    for (int unit = 0; unit < 256; ++unit) {
        const std::vector<uint8_t> units(21, static_cast<uint8_t>(unit));
        const int stand_in = unit == 0xA0 || unit == 0xFC;
        const int form_length = unit < 0x80 ? 1 : unit < 0xA0 ? 2 : 3;
        const Utf8SpanLength span = utf8_span_length(units.data(), units.size());
        EXPECT_EQ(span.length, 21 * form_length) << unit;
        EXPECT_EQ(span.stand_ins, stand_in ? 21 : 0) << unit;
        const Utf8SpanLength plain = utf8_span_length_plain(units.data(), units.size());
        EXPECT_EQ(plain.length, span.length) << unit;
        EXPECT_EQ(plain.stand_ins, span.stand_ins) << unit;
    }
}

}  // namespace
