#include "unit_writer.h"

#include <algorithm>
#include <cstring>

#include "tis_unicode.h"
#include "code_unit_fast.h"
#include "utf8_encode_fast.h"
#include "text_position.h"
#include "utf8_length.h"
#include "utf8_reader.h"
#include "utf8_sequence.h"

namespace {

// What an ill-formed part is written as where it would join the one before.
constexpr ForeignChar replacement_character = {{0xEF, 0xBF, 0xBD, 0}, 3};

// A forgotten entry: no character has length 0.
constexpr uint8_t forgotten = 0;

// Takes the forgotten entries off the front of the queue: their stand-ins
// never come to take them, and left there they would fill the queue on a
// text with many removed stand-ins and few others, and the characters
// queued after that would be lost.
void pass_forgotten(ForeignQueue& queue) {
    while (queue.read_index != queue.write_index && queue.entries[queue.read_index].length == forgotten)
        foreign_pop(queue);
}

// The stand-in for a character without a TIS-620 byte takes that character
// off the queue, whether it is written or not; forgotten entries before it
// belong to stand-ins that never came.
ForeignChar take_foreign(UnitWriter& writer) {
    ForeignQueue& queue = writer.foreign;
    pass_forgotten(queue);
    if (queue.read_index == queue.write_index) return ForeignChar{{0, 0, 0, 0}, 0};
    ForeignChar c = foreign_pop(queue);
    writer.last_foreign = c;
    pass_forgotten(queue);
    return c;
}

// What a character behind a stand-in is: the decoder hands over either a
// whole well-formed sequence or an ill-formed part, which is never a whole
// character.
uint32_t code_point_of(const ForeignChar& c) {
    uint32_t code_point;
    const size_t length = c.length;
    return length != 0 && utf8_whole_character(c.bytes, length, code_point) == static_cast<int>(length) ? code_point
                                                                                                          : 0xFFFFFFFE;
}

// Moves the position over `length` bytes of the text.
void count_bytes_of(UnitWriter& writer, const uint8_t* text, size_t length) {
    text_position_pass_text(writer.text_at, text, length);
}

// The UTF-8 length of units of the input whose length with each stand-in
// as 3 bytes is `span`; takes the characters of the stand-ins among them.
int64_t utf8_length_of_units(UnitWriter& writer, const Utf8SpanLength& span) {
    int64_t length = span.length;
    for (int64_t k = 0; k < span.stand_ins; ++k) length += take_foreign(writer).length - 3;
    return length;
}

// With no output (check mode, for reports that give bytes): the bytes of
// units of the input, counted.
void count_input_units(UnitWriter& writer, const uint8_t* units, size_t count) {
    const Utf8SpanLines lines = utf8_span_lines(units, count);
    // The head's stand-ins come off the queue first.
    const int64_t head = utf8_length_of_units(writer, lines.head);
    const int64_t tail = utf8_length_of_units(writer, lines.tail);
    text_position_pass_span_bytes(writer.text_at, head + tail, tail, lines.ends_line);
}

// The UTF-8 form of every unit as one 32-bit word: the form's bytes in
// memory order, its length in the top byte (written too, and covered by
// the next character or left past the end). A stand-in has length 0.
struct Utf8Forms {
    uint32_t word[256];
};

constexpr Utf8Forms make_utf8_forms() {
    Utf8Forms forms{};
    for (int unit = 0; unit < 256; ++unit) {
        uint8_t form[3] = {0, 0, 0};
        if (is_stand_in(static_cast<uint8_t>(unit))) continue;
        uint32_t length = static_cast<uint32_t>(utf8_of_unit(static_cast<uint8_t>(unit), form));
        forms.word[unit] = form[0] | (form[1] << 8) | (form[2] << 16) | (length << 24);
    }
    return forms;
}

constexpr Utf8Forms utf8_forms = make_utf8_forms();

// The block encoder: the UTF-8 form of the units assembled in the writer's
// buffer and written a buffer at a time, not a character at a time nor a
// drain at a time.
//
// Why this is fast: a drain's span of ASCII and Thai letters goes to the
// encoder's kernels (utf8_encode_fast.h) in one call, whole blocks at a
// time and the few units that end it at once; only around another unit (a
// stand-in, a C1 control code) does it go unit by unit, each unit's form one word of a table made at compile time,
// stored whole by one unaligned four-byte store, the output moved on by the
// length in its top byte. Callgrind, -u -f -s 2 on the UTF-8 form of 2.67
// MiB of bench/throughput.sh's text (8 MiB of UTF-8), to /dev/null: the
// writer and its kernels 17.4 million instructions on the clean text, 18.8
// on the mistyped one. The tests hold it against utf8_encode_plain, its
// plain twin.
void write_utf8(UnitWriter& writer, const uint8_t* units, size_t count) {
    size_t at = 0;
    while (at < count) {
        // At most four bytes per unit: this many more fit the buffer.
        size_t room = (writer_buffer_size - writer.encoded_length) / 4;
        if (room == 0) {
            writer_flush(writer);
            continue;
        }
        const size_t end = count - at < room ? count : at + room;
        uint8_t* const start = writer.encoded + writer.encoded_length;
        uint8_t* out = start;
        for (size_t i = at; i < end;) {
            // Whole blocks of ASCII and Thai letters at a time, and the
            // last few after them; or, in a short span, the last few at
            // once, from a copy.
            if (end - i >= 16) {
                const Utf8EncodeFast fast = utf8_encode_thai_span(units + i, end - i, out);
                i += fast.taken;
                out += fast.written;
            } else if (i < end) {
                const size_t left = end - i;
                uint8_t* const copy = writer.short_span;
                const uint8_t* block_end = units + end;
                if (end < 16) {
                    memset(copy, 0, 16 - left);
                    memcpy(copy + 16 - left, units + i, left);
                    block_end = copy + 16;
                }
                const Utf8EncodeFast last = utf8_encode_thai_last(block_end, left, out);
                i += last.taken;
                out += last.written;
            }
            // Then unit by unit, until one that is neither has gone (the
            // blocks can begin after it) or sixteen have.
            for (const size_t stop = end - i < 16 ? end : i + 16; i < stop; ++i) {
                const uint8_t unit = units[i];
                uint32_t word = utf8_forms.word[unit];
                if (word != 0) {
                    memcpy(out, &word, 4);  // little-endian: the form's bytes first
                    out += word >> 24;
                } else {
                    ForeignChar c = take_foreign(writer);
                    // A character dropped between two ill-formed parts must not
                    // let them join into one that was never typed: the second
                    // is written as U+FFFD. Parts that stood side by side in
                    // the input never join (each is as long as it can be).
                    const int after_stand_in = i > at ? utf8_forms.word[units[i - 1]] == 0 : writer.ends_with_stand_in;
                    if (after_stand_in && utf8_goes_on(writer.last_written.bytes, writer.last_written.length, c.bytes[0]))
                        c = replacement_character;
                    writer.last_written = c;
                    memcpy(out, c.bytes, 4);
                    out += c.length;
                }
                if (unit >= 0x80 && (unit < 0xA1 || unit > 0xFB)) {
                    ++i;
                    break;
                }
            }
        }
        if (end > at) writer.ends_with_stand_in = utf8_forms.word[units[end - 1]] == 0;
        if (writer.count_bytes) count_bytes_of(writer, start, static_cast<size_t>(out - start));
        writer.encoded_length = static_cast<size_t>(out - writer.encoded);
        at = end;
    }
}

// TIS-620 units are their own bytes: gathered in the buffer when there is
// one, so that a drain's few hundred bytes cost no call of their own; 4 KiB
// at a time, as the output stream would gather them, so that a failing
// output is seen as soon as before.
constexpr size_t tis620_gathered = 4096;

// Bytes into an array: what fits is copied, the rest only counted.
void array_append(UnitArray& array, const uint8_t* bytes, size_t count) {
    if (array.length < array.capacity) memcpy(array.data + array.length, bytes, std::min(count, array.capacity - array.length));
    array.length += count;
}

void write_tis620(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.array != nullptr) return array_append(*writer.array, units, count);
    if (writer.encoded == nullptr || count >= tis620_gathered) {
        writer_flush(writer);
        fwrite(units, 1, count, writer.output);
        return;
    }
    if (writer.encoded_length + count > tis620_gathered) writer_flush(writer);
    memcpy(writer.encoded + writer.encoded_length, units, count);
    writer.encoded_length += count;
}

// The code point each unit is written as; for a stand-in (whose character
// comes from the foreign queue) a value no character has.
struct UnitCodes {
    uint32_t code[256];
};

constexpr uint32_t stand_in_code = 0xFFFFFFFF;

constexpr UnitCodes make_unit_codes() {
    UnitCodes codes{};
    for (int unit = 0; unit < 256; ++unit)
        codes.code[unit] = is_stand_in(static_cast<uint8_t>(unit)) ? stand_in_code
                                                                   : code_point_of_unit(static_cast<uint8_t>(unit));
    return codes;
}

constexpr UnitCodes unit_codes = make_unit_codes();

// A str's code units, one for each unit: its code point, or for a stand-in
// the code point of the character behind it. With `count_bytes` the
// position moves over the text's UTF-8 form, as write_utf8 moves it.
// The blocks of the storage's width.
inline size_t of_units_fast(const uint8_t* units, size_t n, uint8_t* out, uint32_t& bits) {
    return ucs1_of_units_fast(units, n, out, bits);
}
inline size_t of_units_fast(const uint8_t* units, size_t n, uint16_t* out, uint32_t& bits) {
    return ucs2_of_units_fast(units, n, out, bits);
}
inline size_t of_units_fast(const uint8_t* units, size_t n, uint32_t* out, uint32_t& bits) {
    return ucs4_of_units_fast(units, n, out, bits);
}

template <typename CodeUnit, bool count_bytes>
void write_code_units_as(UnitWriter& writer, const uint8_t* units, size_t count) {
    UnitArray& array = *writer.array;
    const size_t room = array.length < array.capacity ? std::min(count, array.capacity - array.length) : 0;
    CodeUnit* const out = reinterpret_cast<CodeUnit*>(array.data) + array.length;
    uint32_t bits = 0;
    int64_t bytes = 0;
    int64_t column = writer.text_at.byte_column;
    size_t i = 0;
    while (i < count) {
        // Whole blocks of ASCII and Thai letters at a time.
        const size_t fast = i < room ? of_units_fast(units + i, room - i, out + i, bits) : 0;
        if (count_bytes && fast > 0) {
            const Utf8SpanLines lines = utf8_span_lines(units + i, fast);
            bytes += lines.head.length + lines.tail.length;
            column = lines.ends_line ? lines.tail.length : column + lines.tail.length;
        }
        i += fast;
        // Then one at a time, until a stand-in has gone (the blocks can
        // begin after it) or eight units have.
        for (const size_t stop = count - i < 8 ? count : i + 8; i < stop;) {
            const uint8_t unit = units[i];
            uint32_t code = unit_codes.code[unit];
            int64_t length = utf8_unit_lengths.length[unit];
            if (code == stand_in_code) {
                const ForeignChar c = take_foreign(writer);
                code = code_point_of(c);
                // A str is never ill-formed (its lone surrogates are refused
                // before it is run).
                if (code == 0xFFFFFFFE) code = 0xFFFD;
                length = c.length;
                writer.last_written = c;
            }
            bits |= code;
            if (i < room) out[i] = static_cast<CodeUnit>(code);
            if (count_bytes) {
                bytes += length;
                column = unit == 0x0A ? 0 : column + length;
            }
            ++i;
            // (In one byte a Thai letter too: it is never in a str of that width's fix.)
            if (unit == 0xA0 || unit >= 0xFC || (sizeof(CodeUnit) == 1 && unit >= 0xA0)) break;
        }
    }
    if (count_bytes) {
        text_position_pass_bytes_to(writer.text_at, bytes, column);
    }
    writer.ends_with_stand_in = count > 0 && is_stand_in(units[count - 1]);
    array.code_bits |= bits;
    array.length += count;
}

template <typename CodeUnit>
void write_code_units_of(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.count_bytes)
        write_code_units_as<CodeUnit, true>(writer, units, count);
    else
        write_code_units_as<CodeUnit, false>(writer, units, count);
}

void write_code_units(UnitWriter& writer, const uint8_t* units, size_t count) {
    switch (writer.array->kind) {
        case 1: return write_code_units_of<uint8_t>(writer, units, count);
        case 2: return write_code_units_of<uint16_t>(writer, units, count);
        default: return write_code_units_of<uint32_t>(writer, units, count);
    }
}

}  // namespace

void writer_accept(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (count == 0) return;
    if (!writer.utf8) {
        text_position_pass_offset(writer.text_at, static_cast<int64_t>(count));
        if (writer_has_output(writer)) write_tis620(writer, units, count);
    } else if (writer.array != nullptr && writer.array->kind != 0) {
        write_code_units(writer, units, count);
    } else if (writer_has_output(writer)) {
        write_utf8(writer, units, count);
    } else if (writer.count_bytes) {
        count_input_units(writer, units, count);
    }
}

void writer_flush(UnitWriter& writer) {
    if (writer.encoded_length == 0) return;
    if (writer.array != nullptr)
        array_append(*writer.array, writer.encoded, writer.encoded_length);
    else
        fwrite(writer.encoded, 1, writer.encoded_length, writer.output);
    writer.encoded_length = 0;
}

void writer_reject(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.write_rejected) return writer_accept(writer, units, count);
    // A rejected unit is in the input, but never in the output.
    if (!writer.utf8) {
        if (!writer_has_output(writer)) text_position_pass_offset(writer.text_at, static_cast<int64_t>(count));
        return;
    }
    if (!writer_keeps_foreign(writer)) return;
    if (!writer_has_output(writer)) {
        count_input_units(writer, units, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        if (is_stand_in(units[i])) take_foreign(writer);
}

uint32_t writer_code_point(const UnitWriter& writer, uint8_t unit, int taken) {
    if (!writer.utf8) return unicode_of_tis_byte(unit);
    // Every UTF-8 unit but a stand-in was read as the character it is written as.
    if (!is_stand_in(unit)) return code_point_of_unit(unit);
    if (taken) return code_point_of(writer.last_foreign);
    if (!writer_keeps_foreign(writer)) return 0xFFFFFFFE;
    const ForeignQueue& queue = writer.foreign;
    for (int32_t at = queue.read_index; at != queue.write_index; at = at + 1 == queue.size ? 0 : at + 1)
        if (queue.entries[at].length != forgotten) return code_point_of(queue.entries[at]);
    return 0xFFFFFFFE;
}

void writer_forget_stand_in(UnitWriter& writer, int64_t ordinal) {
    if (!writer_keeps_foreign(writer)) return;
    writer.foreign.entries[ordinal % writer.foreign.size].length = forgotten;
    pass_forgotten(writer.foreign);
}

size_t utf8_encode_plain(const uint8_t* units, size_t count, uint8_t* out) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length += static_cast<size_t>(utf8_of_unit(units[i], out + length));
    return length;
}

void writer_count_input_plain(UnitWriter& writer, const uint8_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int64_t length = utf8_unit_lengths.length[units[i]];
        if (length == 0) length = take_foreign(writer).length;
        text_position_pass_unit_bytes(writer.text_at, units[i], length);
    }
}

void writer_count_input(UnitWriter& writer, const uint8_t* units, size_t count) { count_input_units(writer, units, count); }
