#include "utf8_reader.h"

#include "text_position.h"
#include "tis_unicode.h"

namespace {

// Counts the character's position and reports it when it is ill-formed.
DecodedChar take(Utf8Reader& reader, uint8_t unit, const uint8_t* bytes, int length, bool ill_formed,
                 Reporter& reporter) {
    DecodedChar c{unit, {{0, 0, 0, 0}, static_cast<uint8_t>(length)}};
    for (int i = 0; i < length; ++i) c.source.bytes[i] = bytes[i];
    if (ill_formed) {
        Diagnostic d{};
        d.stage = STAGE_DECODE;
        d.rule = RULE_INVALID_UTF8;
        d.column = reader.column;
        d.line = reader.line;
        d.file_line = reader.line;
        d.file_column = reader.column;
        d.file_byte_column = reader.column;
        for (int i = 0; i < length; ++i) d.bytes[i] = bytes[i];
        d.byte_count = length;
        report(reporter, d);
        reader.reports += 1;
    }
    advance_position_by(reader.column, reader.line, unit);
    return c;
}

DecodedChar take_pending_as_ill_formed(Utf8Reader& reader, Reporter& reporter) {
    DecodedChar c = take(reader, foreign_char_unit, reader.pending, reader.pending_length, true, reporter);
    reader.pending_length = 0;
    reader.still_needed = 0;
    return c;
}

uint32_t pending_code_point(const Utf8Reader& reader) {
    static const uint8_t lead_mask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t code_point = reader.pending[0] & lead_mask[reader.pending_length];
    for (int i = 1; i < reader.pending_length; ++i) code_point = (code_point << 6) | (reader.pending[i] & 0x3F);
    return code_point;
}

// Starts a sequence with lead byte `byte`, or yields the character when the
// byte is one by itself; yields 0 when the sequence goes on.
int start(Utf8Reader& reader, uint8_t byte, DecodedChar* out, Reporter& reporter) {
    if (byte < 0x80) {
        *out = take(reader, byte, &byte, 1, false, reporter);
        return 1;
    }
    int needed = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed = 2;
        if (byte == 0xE0) low = 0xA0;   // no overlong forms
        if (byte == 0xED) high = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed = 3;
        if (byte == 0xF0) low = 0x90;   // no overlong forms
        if (byte == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or F5..FF: ill-formed by itself.
        *out = take(reader, foreign_char_unit, &byte, 1, true, reporter);
        return 1;
    }
    reader.pending[0] = byte;
    reader.pending_length = 1;
    reader.still_needed = needed;
    reader.next_low = low;
    reader.next_high = high;
    return 0;
}

}  // namespace

int utf8_read_byte(Utf8Reader& reader, uint8_t byte, DecodedChar out[2], Reporter& reporter) {
    if (reader.still_needed == 0) return start(reader, byte, out, reporter);
    if (byte < reader.next_low || byte > reader.next_high) {
        // The sequence breaks off: what came so far is one ill-formed part,
        // and this byte begins afresh.
        out[0] = take_pending_as_ill_formed(reader, reporter);
        return 1 + start(reader, byte, out + 1, reporter);
    }
    reader.pending[reader.pending_length++] = byte;
    reader.next_low = 0x80;
    reader.next_high = 0xBF;
    if (--reader.still_needed > 0) return 0;
    uint32_t code_point = pending_code_point(reader);
    int length = reader.pending_length;
    reader.pending_length = 0;
    out[0] = take(reader, tis_unit_of(code_point), reader.pending, length, false, reporter);
    return 1;
}

int utf8_finish(Utf8Reader& reader, DecodedChar out[1], Reporter& reporter) {
    if (reader.pending_length == 0) return 0;
    out[0] = take_pending_as_ill_formed(reader, reporter);
    return 1;
}
