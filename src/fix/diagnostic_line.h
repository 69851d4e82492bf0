// One diagnostic line about the text, assembled and then written with a
// single call, so that every line reaches the unbuffered standard error
// stream whole and in one write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

struct DiagnosticLine {
    char text[224];  // the longest line is well under 200 bytes
    size_t length;
};

inline void diagnostic_append(DiagnosticLine& line, const char* piece) {
    size_t length = strlen(piece);
    if (length > sizeof line.text - line.length) length = sizeof line.text - line.length;
    memcpy(line.text + line.length, piece, length);
    line.length += length;
}

// A position as decimal digits, as printf's %lld writes it.
inline void diagnostic_append_number(DiagnosticLine& line, int64_t value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = '\0';
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    diagnostic_append(line, p);
}

// Begins the line with "Error at COLUMN,LINE: ".
inline void diagnostic_start(DiagnosticLine& line, int64_t column, int64_t row) {
    line.length = 0;
    diagnostic_append(line, "Error at ");
    diagnostic_append_number(line, column);
    diagnostic_append(line, ",");
    diagnostic_append_number(line, row);
    diagnostic_append(line, ": ");
}

// Once a line could not be written, no later line is: what was written is
// then the report up to the failure, without gaps. The stream's error
// indicator tells the driver, which ends the run with status 1.
inline void diagnostic_write(const DiagnosticLine& line, FILE* stream) {
    if (!ferror(stream)) fwrite(line.text, 1, line.length, stream);
}
