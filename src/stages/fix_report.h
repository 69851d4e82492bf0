// The record both fix stages (the slot stage and the letter-keeping stage)
// fill for a report, so that they place it the same way.
#pragma once

#include <cstdint>

#include "diagnostic.h"

// A fix stage's report at a unit of the input: `column` and `line` as the
// stages count them (lines from 0), `offset` and `byte_column` in bytes of
// the input. No characters yet: diagnostic_add_char adds them.
inline Diagnostic fix_diagnostic(DiagnosticRule rule, int64_t column, int64_t line, int64_t offset,
                                 int64_t byte_column) {
    Diagnostic d{};
    d.stage = STAGE_FIX;
    d.rule = rule;
    d.column = column;
    d.line = line;
    d.file_line = line + 1;
    d.file_column = column;
    d.file_byte_column = byte_column;
    d.offset = offset;
    return d;
}

// Adds a character the report names; those past diagnostic_char_limit are
// left out.
inline void diagnostic_add_char(Diagnostic& d, const DiagnosticChar& c) {
    if (d.char_count < diagnostic_char_limit) d.chars[d.char_count++] = c;
}
