// Reading UTF-8 input one character at a time for a -u run.
//
// Each character becomes the TIS-620 byte that stands for it (see
// tis_unicode.h). An ill-formed part (the maximal subpart that Unicode
// replaces by one U+FFFD) counts as one non-Thai character, keeps its bytes,
// and is reported as it is read, with its position in input characters
// (column from 0, line from 1).
#pragma once

#include <cstdint>
#include <cstdio>

#include "foreign_queue.h"
#include "reporter.h"

struct DecodedChar {
    uint8_t unit;         // the TIS-620 byte it plays, or foreign_char_unit
    ForeignChar source;   // its bytes as read
};

struct Utf8Reader {
    uint8_t pending[4] = {};  // the sequence read so far
    int pending_length = 0;
    int still_needed = 0;     // continuation bytes still to come
    uint8_t next_low = 0x80;  // the range the next continuation byte must lie in
    uint8_t next_high = 0xBF;
    int64_t column = 0;
    int64_t line = 1;
    int64_t reports = 0;
};

// Takes one input byte; yields how many characters it completed (0, 1 or 2)
// in `out`. Ill-formed parts are reported to `reporter` here.
int utf8_read_byte(Utf8Reader& reader, uint8_t byte, DecodedChar out[2], Reporter& reporter);

// At end of input: yields 1 and the cut-short sequence, if one was pending.
int utf8_finish(Utf8Reader& reader, DecodedChar out[1], Reporter& reporter);
