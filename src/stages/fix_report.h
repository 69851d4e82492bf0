// The record both fix stages (the slot stage and the letter-keeping stage)
// fill for a report, so that they place it the same way.
#pragma once

#include <cstdint>

#include "diagnostic.h"
#include "text_position.h"

// A fix stage's report at the unit of the input that stands `at`. No
// characters yet: diagnostic_add_char adds them.
inline Diagnostic fix_diagnostic(DiagnosticRule rule, const TextPosition& at) {
    Diagnostic d{};
    d.stage = STAGE_FIX;
    d.rule = rule;
    d.column = at.column;
    d.line = at.line;
    d.file_line = at.line;
    d.file_column = at.column;
    d.file_byte_column = at.byte_column;
    d.offset = at.offset;
    return d;
}

// Adds a character the report names; those past diagnostic_char_limit are
// left out.
inline void diagnostic_add_char(Diagnostic& d, const DiagnosticChar& c) {
    if (d.char_count < diagnostic_char_limit) d.chars[d.char_count++] = c;
}
