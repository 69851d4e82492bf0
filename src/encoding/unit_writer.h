// The output edge: the units that the check pass accepts become the bytes
// of the output. For TIS-620 a unit is its own byte; for UTF-8 (-u) a unit
// is written as its UTF-8 form, and a stand-in for a character without a
// TIS-620 byte as that character was read, from the foreign queue.
//
// The stages hand over units and never know the encoding. Every unit that
// the check pass drains comes here, written or not, so that the queue of
// foreign characters stays in step with the stand-ins, and so that the
// writer knows how many bytes lie before the next unit in the text that the
// check pass's reports refer to: the output as written when there is one,
// the input as drained when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foreign_queue.h"
#include "text_position.h"

// The UTF-8 form of the units is assembled in a buffer of this many bytes
// and written when it is full or flushed; the buffer has room for
// writer_buffer_slack bytes more, which the encoder's whole-vector stores
// may reach past the end of what it writes.
constexpr size_t writer_buffer_size = 16384;
constexpr size_t writer_buffer_slack = 64;

// An output in memory that the writer fills itself, in place of a stream:
// the bytes it encodes (kind 0: TIS-620 or UTF-8), or a Python str's own
// storage, one code unit of `kind` bytes (1, 2 or 4) for each character.
// The caller takes it at the size it expects. What does not fit is counted
// in `length` but not written, and a character too wide for `kind` is
// written cut short but shows in `code_bits`: the caller then runs again
// with the room or the kind the text needs. Nothing is zero-filled, and no
// byte is copied a second time.
struct UnitArray {
    uint8_t* data = nullptr;
    size_t capacity = 0;   // in code units (bytes for kind 0)
    int kind = 0;
    size_t length = 0;     // code units written, or that would have been
    // Kinds 1, 2 and 4: every code unit written, or-ed together; the
    // narrowest kind that holds the text is the narrowest that holds this.
    uint32_t code_bits = 0;
};

// Whether the text written went beyond the array: its length or a character's width.
inline int unit_array_overflowed(const UnitArray& array) {
    const uint32_t widest = array.kind == 1 ? 0xFFu : array.kind == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    return array.length > array.capacity || (array.kind != 0 && array.code_bits > widest);
}

struct UnitWriter {
    FILE* output;          // null: nothing is written (check mode), or it goes to `array`
    int utf8;              // the output is UTF-8
    ForeignQueue foreign;  // UTF-8 with an output: the characters behind the stand-ins
    uint8_t* encoded;      // writer_buffer_size + writer_buffer_slack bytes, owned by the caller; TIS-620 may go without
    // -k: the rejected units are written too, so that no letter of the
    // input is lost; they are still reported.
    int write_rejected;
    // UTF-8: count the bytes of the text, for reports that give positions
    // in bytes; with no output, keep the characters behind the stand-ins
    // anyway for it. Without it the positions in bytes are not kept, and
    // the output is not looked at a second time. (TIS-620 counts bytes as
    // units.)
    int count_bytes = 0;
    // Where the next unit stands in that text, in bytes only (the columns
    // in characters and the lines are the check pass's): its offset, and
    // (UTF-8 only; for TIS-620 it is the column in units) its byte column.
    TextPosition text_at = {};
    ForeignChar last_foreign = {{0, 0, 0, 0}, 0};  // the character of the stand-in taken last
    size_t encoded_length = 0;  // bytes in `encoded` not yet written
    // The character of the stand-in written last, and whether the output
    // ends with it: what a stand-in written next would stand beside.
    ForeignChar last_written = {{0, 0, 0, 0}, 0};
    int ends_with_stand_in = 0;
    // In place of `output`: an array in memory (unit_array_writer).
    UnitArray* array = nullptr;
    // write_utf8's copy of a span shorter than a block, kept here rather
    // than on the stack of every call (which AddressSanitizer would poison
    // and clear on each).
    uint8_t short_span[16] = {};
};

// A writer of TIS-620 bytes to `output`, or of nothing when it is null.
inline UnitWriter tis620_writer(FILE* output) {
    return UnitWriter{output, 0, ForeignQueue{0, 0, 0, nullptr}, nullptr, 0};
}

// A writer of UTF-8 to `output` (or of nothing), whose foreign queue has
// `entries` of `size` cells and whose buffer is `encoded`, both owned by
// the caller.
inline UnitWriter utf8_writer(FILE* output, ForeignChar* entries, int32_t size, uint8_t* encoded) {
    return UnitWriter{output, 1, ForeignQueue{0, 0, size, entries}, encoded, 0};
}

// A writer into `array` in memory: of TIS-620 bytes (`utf8` 0, kind 0), of
// UTF-8 bytes (`utf8` 1, kind 0) or of a str's code units (`utf8` 1, kinds
// 1, 2 and 4: the text is read as UTF-8 is, its other characters queued as
// their UTF-8 forms). The queue and the buffer are as for utf8_writer.
inline UnitWriter unit_array_writer(UnitArray* array, int utf8, ForeignChar* entries, int32_t size, uint8_t* encoded) {
    UnitWriter writer{nullptr, utf8, ForeignQueue{0, 0, utf8 ? size : 0, utf8 ? entries : nullptr}, encoded, 0};
    writer.array = array;
    return writer;
}

// Whether the writer writes the text anywhere: a stream or an array.
inline int writer_has_output(const UnitWriter& writer) { return writer.output != nullptr || writer.array != nullptr; }

// Whether the writer keeps the characters behind the stand-ins: a UTF-8
// writer with an output, or one that counts bytes.
inline int writer_keeps_foreign(const UnitWriter& writer) {
    return writer.utf8 && (writer_has_output(writer) || writer.count_bytes);
}

// Where the decoder puts the characters behind the stand-ins, in the order
// their stand-ins go to the stages; null when they are not kept.
inline ForeignQueue* writer_foreign_queue(UnitWriter& writer) {
    return writer_keeps_foreign(writer) ? &writer.foreign : nullptr;
}

// A character without a TIS-620 byte, as read, for the stand-in that goes
// to the stages after all the stand-ins queued before it.
inline void writer_queue_foreign(UnitWriter& writer, const ForeignChar& c) {
    if (writer_keeps_foreign(writer)) foreign_push(writer.foreign, c);
}

// The bytes before the next unit on its line in the text that text_at
// counts, where `column` units stand before it there: in TIS-620 one byte
// each, so the column itself. The check pass asks here so as to know no
// encoding.
inline int64_t writer_byte_column(const UnitWriter& writer, int64_t column) {
    return writer.utf8 ? writer.text_at.byte_column : column;
}

// Accepted units, in order: written, or for UTF-8 put in the buffer.
void writer_accept(UnitWriter& writer, const uint8_t* units, size_t count);

// Writes what the buffer holds to the output stream.
void writer_flush(UnitWriter& writer);

// Rejected units, in order: not written (unless `write_rejected`), but a
// stand-in among them takes its character off the queue.
void writer_reject(UnitWriter& writer, const uint8_t* units, size_t count);

// The code point of `unit`, the next unit to come (`taken` 0) or the one
// just taken (`taken` 1): a stand-in is the character behind it, or
// 0xFFFFFFFE when that is an ill-formed part of UTF-8 or not kept; a
// TIS-620 byte that stands for no character is 0xFFFFFFFF.
uint32_t writer_code_point(const UnitWriter& writer, uint8_t unit, int taken);

// For the tests: the position over `count` units of the input as a writer
// with no output that counts bytes moves it, taking the stand-ins'
// characters; the block-wise count the writer uses, and its plain twin,
// one unit at a time.
void writer_count_input(UnitWriter& writer, const uint8_t* units, size_t count);
void writer_count_input_plain(UnitWriter& writer, const uint8_t* units, size_t count);

// For a fix that removes a stand-in before it reaches the ring: the
// `ordinal`-th stand-in queued since the start of the run (from 0) will
// never come here, and its character is passed over when its turn comes.
// The queue's n-th entry lies in cell n modulo its size, so the fix side
// needs only to count the stand-ins it was given.
void writer_forget_stand_in(UnitWriter& writer, int64_t ordinal);

// The UTF-8 form of `count` units, none a stand-in, one unit at a time:
// the plain twin of the block encoder, for the tests.
size_t utf8_encode_plain(const uint8_t* units, size_t count, uint8_t* out);
