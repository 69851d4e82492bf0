// Reading UTF-8 input for a -u run: each character becomes the unit that
// stands for it (see tis_unicode.h). An ill-formed part (the maximal
// subpart that Unicode replaces by one U+FFFD) counts as one non-Thai
// character and keeps its bytes. The decoder only gives back what it read:
// units, which of them are ill-formed parts, and their bytes. It keeps no
// position and reports nothing; the run reports each part when its turn
// comes to go to the stages, so that the reports follow the order of the
// characters.
//
// Two forms: utf8_read_byte, one byte at a time, written for clarity; and
// utf8_decode, a block at a time into a block of units, which the program
// uses and the tests hold against the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foreign_queue.h"

struct DecodedChar {
    uint8_t unit;         // the TIS-620 byte it plays, or a stand-in
    uint8_t ill_formed;   // 1 for an ill-formed part
    ForeignChar source;   // its bytes as read
};

struct Utf8Reader {
    uint8_t pending[4] = {};  // the sequence read so far
    int pending_length = 0;
    int still_needed = 0;     // continuation bytes still to come
    uint8_t next_low = 0x80;  // the range the next continuation byte must lie in
    uint8_t next_high = 0xBF;
};

// One byte at a time. Takes one input byte; yields how many characters it
// completed (0, 1 or 2) in `out`.
int utf8_read_byte(Utf8Reader& reader, uint8_t byte, DecodedChar out[2]);

// At end of input: yields 1 and the cut-short sequence, if one was pending.
int utf8_finish(Utf8Reader& reader, DecodedChar out[1]);

// A block at a time.
struct Utf8Decoded {
    size_t consumed;        // input bytes taken
    size_t count;           // units written
    int ends_ill_formed;    // the last unit written is an ill-formed part
    ForeignChar ill_formed; // its bytes, for its report
};

// Extra cells that utf8_decode may write past the units it yields.
constexpr size_t utf8_unit_slack = 64;

// Decodes `bytes` [0, n) into `units`, which has room for n + 1 +
// utf8_unit_slack units, and puts the bytes of every character that has a
// stand-in into `foreign` (when not null), in order. Stops right after an
// ill-formed part, so that the caller can report it in its place; the byte
// that showed a sequence to be cut short is then not yet taken. A sequence
// cut by the end of the block waits in the reader for the next block.
Utf8Decoded utf8_decode(Utf8Reader& reader, const uint8_t* bytes, size_t n, uint8_t* units, ForeignQueue* foreign);

// An ill-formed part met by utf8_decode_parts: where its stand-in lies
// among the units written, where its bytes end among the bytes given (they
// may have begun in an earlier block), and the bytes.
struct Utf8Part {
    size_t unit_index;
    size_t end;
    ForeignChar bytes;
};

// The same, going on past ill-formed parts: each is noted in `parts`,
// which has room for `capacity` (at least 1), and `part_count` says how
// many; it stops right after the last part that fits, or at the end. The
// caller reports each part in its place among the units. With room for one
// part it is utf8_decode, which text with a broken byte every few bytes
// (TIS-620 read as UTF-8) would have called once for each.
Utf8Decoded utf8_decode_parts(Utf8Reader& reader, const uint8_t* bytes, size_t n, uint8_t* units,
                              ForeignQueue* foreign, Utf8Part* parts, size_t capacity, size_t& part_count);

// A whole well-formed character of two to four bytes at the start of
// `bytes` [0, n): yields its length and sets `code_point`, or yields 0 for
// anything else (ASCII, an ill-formed part, a character cut by the end).
int utf8_whole_character(const uint8_t* bytes, size_t n, uint32_t& code_point);

// At end of input: yields 1 and writes the unit and the bytes of a
// cut-short sequence (an ill-formed part), if one was pending.
int utf8_decode_finish(Utf8Reader& reader, uint8_t* unit, ForeignChar* part, ForeignQueue* foreign);
