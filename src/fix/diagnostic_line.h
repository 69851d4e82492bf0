// One diagnostic line about the text, assembled and then written with a
// single call, so that every line reaches the unbuffered standard error
// stream whole and in one write.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct DiagnosticLine {
    char text[224];  // the longest line is well under 200 bytes
    size_t length;
};

// Begins the line with "Error at COLUMN,LINE: ".
inline void diagnostic_start(DiagnosticLine& line, int64_t column, int64_t row) {
    int written = snprintf(line.text, sizeof line.text, "Error at %" PRId64 ",%" PRId64 ": ", column, row);
    line.length = written > 0 ? static_cast<size_t>(written) : 0;
}

inline void diagnostic_append(DiagnosticLine& line, const char* piece) {
    size_t length = strlen(piece);
    if (length > sizeof line.text - line.length) length = sizeof line.text - line.length;
    memcpy(line.text + line.length, piece, length);
    line.length += length;
}

inline void diagnostic_write(const DiagnosticLine& line, FILE* stream) { fwrite(line.text, 1, line.length, stream); }
