// The output edge: the units that the check pass accepts become the bytes
// of the output. For TIS-620 a unit is its own byte; for UTF-8 (-u) a unit
// is written as its UTF-8 form, and a stand-in for a character without a
// TIS-620 byte as that character was read, from the foreign queue.
//
// The stages hand over units and never know the encoding. Every unit that
// the check pass drains comes here, written or not, so that the queue of
// foreign characters stays in step with the stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foreign_queue.h"

struct UnitWriter {
    FILE* output;          // null: nothing is written (check mode)
    int utf8;              // the output is UTF-8
    ForeignQueue foreign;  // UTF-8 with an output: the characters behind the stand-ins
};

// A writer of TIS-620 bytes to `output`, or of nothing when it is null.
inline UnitWriter tis620_writer(FILE* output) { return UnitWriter{output, 0, ForeignQueue{0, 0, 0, nullptr}}; }

// A writer of UTF-8 to `output` (or of nothing), whose foreign queue has
// `entries` of `size` cells, owned by the caller.
inline UnitWriter utf8_writer(FILE* output, ForeignChar* entries, int32_t size) {
    return UnitWriter{output, 1, ForeignQueue{0, 0, size, entries}};
}

// Whether the writer keeps the characters behind the stand-ins: only a
// UTF-8 writer with an output needs them.
inline int writer_keeps_foreign(const UnitWriter& writer) { return writer.utf8 && writer.output != nullptr; }

// A character without a TIS-620 byte, as read, for the stand-in that goes
// to the stages after all the stand-ins queued before it.
inline void writer_queue_foreign(UnitWriter& writer, const ForeignChar& c) {
    if (writer_keeps_foreign(writer)) foreign_push(writer.foreign, c);
}

// Accepted units, in order: written.
void writer_accept(UnitWriter& writer, const uint8_t* units, size_t count);

// Rejected units, in order: never written, but a stand-in among them takes
// its character off the queue.
void writer_reject(UnitWriter& writer, const uint8_t* units, size_t count);
