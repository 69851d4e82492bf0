#include "unit_writer.h"

#include "tis_unicode.h"

namespace {

// The stand-in for a character without a TIS-620 byte takes that character
// off the queue, whether it is written or not.
ForeignChar take_foreign(UnitWriter& writer) {
    ForeignQueue& queue = writer.foreign;
    if (queue.read_index == queue.write_index) return ForeignChar{{0, 0, 0, 0}, 0};
    return foreign_pop(queue);
}

}  // namespace

void writer_accept(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (writer.output == nullptr || count == 0) return;
    if (!writer.utf8) {
        fwrite(units, 1, count, writer.output);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (units[i] == foreign_char_unit) {
            ForeignChar foreign = take_foreign(writer);
            fwrite(foreign.bytes, 1, foreign.length, writer.output);
        } else {
            uint8_t encoded[3];
            fwrite(encoded, 1, utf8_of_unit(units[i], encoded), writer.output);
        }
    }
}

void writer_reject(UnitWriter& writer, const uint8_t* units, size_t count) {
    if (!writer_keeps_foreign(writer)) return;
    for (size_t i = 0; i < count; ++i)
        if (units[i] == foreign_char_unit) take_foreign(writer);
}
