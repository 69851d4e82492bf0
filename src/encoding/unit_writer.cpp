#include "unit_writer.h"

#include <cstring>

#include "tis_unicode.h"

namespace {

// A forgotten entry: no character has length 0.
constexpr uint8_t forgotten = 0;

// The stand-in for a character without a TIS-620 byte takes that character
// off the queue, whether it is written or not; forgotten entries before it
// belong to stand-ins that never came.
ForeignChar take_foreign(UnitWriter& writer) {
    ForeignQueue& queue = writer.foreign;
    while (queue.read_index != queue.write_index) {
        ForeignChar c = foreign_pop(queue);
        if (c.length != forgotten) return c;
    }
    return ForeignChar{{0, 0, 0, 0}, 0};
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

// The block encoder: the span's UTF-8 form assembled in the writer's buffer
// and written a buffer at a time, not a character at a time.
void write_utf8(UnitWriter& writer, const uint8_t* units, size_t count) {
    // At most four bytes per unit: a piece of this many units fits the buffer.
    constexpr size_t piece = writer_buffer_size / 4;
    for (size_t at = 0; at < count; at += piece) {
        const size_t end = count - at < piece ? count : at + piece;
        uint8_t* out = writer.encoded;
        for (size_t i = at; i < end; ++i) {
            uint32_t word = utf8_forms.word[units[i]];
            if (word != 0) {
                memcpy(out, &word, 4);  // little-endian: the form's bytes first
                out += word >> 24;
            } else {
                ForeignChar c = take_foreign(writer);
                memcpy(out, c.bytes, 4);
                out += c.length;
            }
        }
        fwrite(writer.encoded, 1, static_cast<size_t>(out - writer.encoded), writer.output);
    }
}

}  // namespace

void writer_accept(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.output == nullptr || count == 0) return;
    if (!writer.utf8)
        fwrite(units, 1, count, writer.output);
    else
        write_utf8(writer, units, count);
}

void writer_reject(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.write_rejected) return writer_accept(writer, units, count);
    if (!writer_keeps_foreign(writer)) return;
    for (size_t i = 0; i < count; ++i)
        if (is_stand_in(units[i])) take_foreign(writer);
}

void writer_forget_stand_in(UnitWriter& writer, int64_t ordinal) {
    if (!writer_keeps_foreign(writer)) return;
    writer.foreign.entries[ordinal % writer.foreign.size].length = forgotten;
}

size_t utf8_encode_plain(const uint8_t* units, size_t count, uint8_t* out) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length += static_cast<size_t>(utf8_of_unit(units[i], out + length));
    return length;
}
