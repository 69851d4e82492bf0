// The block decoder (utf8_reader.h): the fast path over ASCII and Thai
// letters, then a character at a time from its lead byte in the buffer
// itself; the per-byte reader, its plain twin, only for a sequence that a
// block's end cut. Apart from the per-byte reader so that a fuzzing build
// traces the comparisons of that one, which meet the input's bytes, and
// not the bookkeeping of this loop (see fuzz/CMakeLists.txt).
#include <cstring>

#include "tis_unicode.h"
#include "utf8_fast.h"
#include "utf8_reader.h"
#include "utf8_sequence.h"

Utf8Decoded utf8_decode(Utf8Reader& reader, const uint8_t* bytes, size_t n, uint8_t* units, ForeignQueue* foreign) {
    Utf8Part part;
    size_t part_count = 0;
    return utf8_decode_parts(reader, bytes, n, units, foreign, &part, 1, part_count);
}

Utf8Decoded utf8_decode_parts(Utf8Reader& reader, const uint8_t* bytes, size_t n, uint8_t* units,
                              ForeignQueue* foreign, Utf8Part* parts, size_t capacity, size_t& part_count) {
    Utf8Decoded done{0, 0, 0, {{0, 0, 0, 0}, 0}};
    part_count = 0;
    // A sequence begun in an earlier block goes on through the per-byte
    // reader, as far as it ends or breaks off.
    while (done.consumed < n && reader.still_needed != 0) {
        DecodedChar chars[2];
        int got = utf8_read_byte(reader, bytes[done.consumed], chars);
        if (got == 2) {
            // The byte ended a sequence and stands apart: it is taken again
            // after the ill-formed part is reported.
            got = 1;
            reader.pending_length = 0;
            reader.still_needed = 0;
        } else {
            done.consumed += 1;
        }
        if (got == 0) continue;
        const DecodedChar& c = chars[0];
        units[done.count++] = c.unit;
        if (foreign != nullptr && is_stand_in(c.unit)) foreign_push(*foreign, c.source);
        if (c.ill_formed) {
            // Its bytes end before the sequence the reader began after it, if any.
            parts[part_count++] = Utf8Part{done.count - 1, done.consumed - static_cast<size_t>(reader.pending_length), c.source};
            if (part_count == capacity) break;
        }
    }
    // Then a character at a time from its lead byte, in the buffer itself.
    while (done.consumed < n && part_count < capacity) {
        // The fast path takes ASCII and Thai letters (lead byte E0) and
        // stops at anything else: it is not asked about another byte, which
        // on text with many ill-formed parts would be asked after each.
        if (bytes[done.consumed] < 0x80 || bytes[done.consumed] == 0xE0) {
            Utf8Fast fast = utf8_fast_units(bytes + done.consumed, n - done.consumed, units + done.count);
            done.consumed += fast.consumed;
            done.count += fast.count;
            if (done.consumed == n) break;
        }
        const uint8_t* const at = bytes + done.consumed;
        const size_t left = n - done.consumed;
        const Utf8Lead lead = utf8_leads.of[at[0]];
        // As far as the sequence's bytes lie in their ranges: all of them
        // (a whole character), up to the end of the block (it waits in the
        // reader), or up to a byte that breaks it off, which begins afresh;
        // a byte that begins no sequence is an ill-formed part by itself.
        size_t length = 1;
        uint8_t low = lead.low, high = lead.high;
        while (length < lead.length && length < left && at[length] >= low && at[length] <= high) {
            length += 1;
            low = 0x80;
            high = 0xBF;
        }
        if (length == lead.length) {
            // A whole character (a curly quote, an emoji, ASCII the fast path left).
            uint32_t code_point = at[0] & (0x7Fu >> (length == 1 ? 0 : length));
            for (size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (at[i] & 0x3Fu);
            const uint8_t unit = tis_unit_of(code_point);
            units[done.count++] = unit;
            if (foreign != nullptr && is_stand_in(unit)) {
                foreign_push(*foreign, foreign_char_of(at, length));
            }
            done.consumed += length;
            continue;
        }
        if (lead.length != 0 && length == left) {
            // Cut by the end of the block: the per-byte reader holds it.
            for (size_t i = 0; i < length && i < sizeof reader.pending; ++i) reader.pending[i] = at[i];
            reader.pending_length = static_cast<int>(length);
            reader.still_needed = lead.length - static_cast<int>(length);
            reader.next_low = low;
            reader.next_high = high;
            done.consumed = n;
            break;
        }
        // A part is shorter than its sequence. Its bytes gathered in a word
        // (little-endian: the first byte lowest) by a loop, which takes 5%
        // fewer instructions here than foreign_char_of on TIS-620 read as
        // UTF-8, and in a word, not in the record, which would otherwise
        // stay on the stack under AddressSanitizer.
        uint32_t gathered = 0;
        for (size_t i = 0; i < length && i < 4; ++i) gathered |= static_cast<uint32_t>(at[i]) << (8 * i);
        ForeignChar c{{0, 0, 0, 0}, static_cast<uint8_t>(length)};
        memcpy(c.bytes, &gathered, sizeof gathered);
        units[done.count++] = foreign_char_unit;
        if (foreign != nullptr) foreign_push(*foreign, c);
        done.consumed += length;
        parts[part_count++] = Utf8Part{done.count - 1, done.consumed, c};
    }
    done.ends_ill_formed = part_count > 0 && parts[part_count - 1].unit_index == done.count - 1;
    if (done.ends_ill_formed) done.ill_formed = parts[part_count - 1].bytes;
    return done;
}
