// A diagnostic about the text, as a record: which stage saw what, where.
//
// The stages fill one of these and hand it to the reporter (reporter.h);
// they format no text of their own. Every form of a report (the plain
// "Error at COLUMN,LINE: ..." line, the GNU, JSON Lines and GitHub forms)
// is a rendering of this record and nothing else.
#pragma once

#include <cstdint>

#include "char_names.h"
#include "tis_unicode.h"

enum DiagnosticStage : int32_t {
    STAGE_CHECK = 0,   // the check pass: a rejected pair
    STAGE_FIX = 1,     // the fix-mode input stage: what the composer did
    STAGE_DECODE = 2,  // the UTF-8 decoder: an ill-formed sequence
};

// One rule per kind of report. The names, severities and texts are in the
// rule table (reporter.cpp); the order here is the order of its rows.
enum DiagnosticRule : int32_t {
    RULE_LINE_START = 0,       // a mark or SARA AM that cannot begin a line
    RULE_PAIR_ORDER = 1,       // a character that cannot follow the one before it
    RULE_GLYPH_REPLACED = 2,   // the composer overwrote or dropped a glyph of the cell
    RULE_SARA_E_MERGED = 3,    // SARA E typed twice, written as SARA AE
    RULE_GLYPH_IGNORED = 4,    // a glyph the cell cannot take, dropped
    RULE_PARTIAL_CELL = 5,     // a leading vowel without a consonant, dropped
    RULE_NO_CONSONANT = 6,     // a cell without the consonant it needs, dropped
    RULE_INCOMPLETE_CELL = 7,  // the same at the end of the input
    RULE_INVALID_UTF8 = 8,     // an ill-formed part of UTF-8 input, kept as it was
    // The letter-keeping fix stage (-k), besides RULE_SARA_E_MERGED:
    RULE_KEPT_AS_TYPED = 9,         // a cell that cannot be put in order without a loss, written as typed
    RULE_DUPLICATE_REMOVED = 10,    // a mark typed twice in one cell, kept once
    RULE_SARA_AM_MERGED = 11,       // NIKHAHIT and SARA AA, written as SARA AM
    RULE_LAKKHANGYAO_MERGED = 12,   // SARA AA after RU or LU, written as LAKKHANGYAO
    RULE_ZERO_WIDTH_REMOVED = 13,   // a zero-width character between a letter and its mark, removed
    // The dictionary (--dictionary):
    RULE_DICTIONARY_MOVED = 14,     // a mark moved to the next cell, where the word list has it
    RULE_DICTIONARY_SUGGESTS = 15,  // check mode: a mark the fix would move so
    RULE_DICTIONARY_SKIPPED = 16,   // a stretch of Thai too long to be decided, left as it was
};

constexpr int diagnostic_rule_count = 17;

enum Severity : int32_t {
    SEVERITY_ERROR = 0,    // the text is wrong where it stands
    SEVERITY_WARNING = 1,  // a letter was dropped or overwritten
    SEVERITY_NOTE = 2,     // the text was changed and nothing was lost
};

// A character that a report names. `code_point` is what it is in Unicode,
// or one of the two values below.
constexpr uint32_t no_code_point = 0xFFFFFFFF;          // a byte that TIS-620 leaves unassigned
constexpr uint32_t ill_formed_code_point = 0xFFFFFFFE;  // an ill-formed part of UTF-8 input

struct DiagnosticChar {
    uint8_t unit;         // the TIS-620 byte it is, or stands for in a UTF-8 run
    uint32_t code_point;
};

constexpr int diagnostic_char_limit = 6;
// The units of the word a dictionary report names; a longer word is cut.
constexpr int diagnostic_word_limit = 24;

struct Diagnostic {
    DiagnosticStage stage;
    DiagnosticRule rule;
    // As the stage counts it, for the plain form: the column from 0 in
    // characters, the line from 1 (the plain form shows a fix stage's from 0).
    int64_t column;
    int64_t line;
    // Where it stands in the file the report refers to: the input, or in
    // fix mode for the check pass the output as written. All from 0 but
    // the line; a character the check pass left out of the output stands
    // where it would have been.
    int32_t in_output;
    int64_t file_line;         // from 1
    int64_t file_column;       // characters before it on its line
    int64_t file_byte_column;  // bytes before it on its line
    int64_t offset;            // bytes before it in the file
    // The characters involved, in the order the rule names them (see the
    // rule table): the character reported first, then the one before it,
    // the glyphs dropped, or what it became.
    DiagnosticChar chars[diagnostic_char_limit];
    int32_t char_count;
    // For RULE_INVALID_UTF8: the ill-formed bytes as read.
    uint8_t bytes[4];
    int32_t byte_count;
    // For the dictionary's rules: the word the mark stands in, as TIS-620 units.
    uint8_t word[diagnostic_word_limit];
    int32_t word_length;
};

// A character of the text by its TIS-620 byte.
inline DiagnosticChar diagnostic_char(uint8_t unit) { return DiagnosticChar{unit, unicode_of_tis_byte(unit)}; }
