#include "utf8_reader.h"

#include <cstring>

#include "tis_unicode.h"
#include "utf8_sequence.h"

namespace {

DecodedChar take(uint8_t unit, const uint8_t* bytes, int length, bool ill_formed) {
    DecodedChar c{unit, static_cast<uint8_t>(ill_formed), {{0, 0, 0, 0}, static_cast<uint8_t>(length)}};
    for (int i = 0; i < length; ++i) c.source.bytes[i] = bytes[i];
    return c;
}

DecodedChar take_pending_as_ill_formed(Utf8Reader& reader) {
    DecodedChar c = take(foreign_char_unit, reader.pending, reader.pending_length, true);
    reader.pending_length = 0;
    reader.still_needed = 0;
    return c;
}

// Starts a sequence with lead byte `byte`, or yields the character when the
// byte is one by itself; yields 0 when the sequence goes on.
int start(Utf8Reader& reader, uint8_t byte, DecodedChar* out) {
    if (byte < 0x80) {
        *out = take(byte, &byte, 1, false);
        return 1;
    }
    const Utf8Lead lead = utf8_leads.of[byte];
    if (lead.length == 0) {
        // A stray continuation byte, C0, C1 or F5..FF: ill-formed by itself.
        *out = take(foreign_char_unit, &byte, 1, true);
        return 1;
    }
    const int needed = lead.length - 1;
    const uint8_t low = lead.low, high = lead.high;
    reader.pending[0] = byte;
    reader.pending_length = 1;
    reader.still_needed = needed;
    reader.next_low = low;
    reader.next_high = high;
    return 0;
}

}  // namespace

int utf8_whole_character(const uint8_t* bytes, size_t n, uint32_t& code_point) {
    const int length = utf8_sequence_at(bytes, n, code_point);
    return length >= 2 ? length : 0;
}

int utf8_read_byte(Utf8Reader& reader, uint8_t byte, DecodedChar out[2]) {
    if (reader.still_needed == 0) return start(reader, byte, out);
    if (byte < reader.next_low || byte > reader.next_high) {
        // The sequence breaks off: what came so far is one ill-formed part,
        // and this byte begins afresh.
        out[0] = take_pending_as_ill_formed(reader);
        return 1 + start(reader, byte, out + 1);
    }
    reader.pending[reader.pending_length++] = byte;
    reader.next_low = 0x80;
    reader.next_high = 0xBF;
    if (--reader.still_needed > 0) return 0;
    uint32_t code_point;
    int length = reader.pending_length;
    utf8_whole_character(reader.pending, static_cast<size_t>(length), code_point);
    reader.pending_length = 0;
    out[0] = take(tis_unit_of(code_point), reader.pending, length, false);
    return 1;
}

int utf8_finish(Utf8Reader& reader, DecodedChar out[1]) {
    if (reader.pending_length == 0) return 0;
    out[0] = take_pending_as_ill_formed(reader);
    return 1;
}

int utf8_decode_finish(Utf8Reader& reader, uint8_t* unit, ForeignChar* part, ForeignQueue* foreign) {
    DecodedChar last[1];
    if (!utf8_finish(reader, last)) return 0;
    *unit = last[0].unit;
    *part = last[0].source;
    if (foreign != nullptr) foreign_push(*foreign, last[0].source);
    return 1;
}
