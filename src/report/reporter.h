// The one reporter of a run: renders each diagnostic record in the chosen
// form and writes it as one line in one call, and can also keep the records
// in an array the caller provides (for a caller that wants the records
// themselves, not lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostic.h"
#include "report_block.h"

enum ReportFormat : int32_t {
    FORMAT_PLAIN = 0,   // "Error at COLUMN,LINE: MESSAGE"
    FORMAT_GNU = 1,     // "FILE:LINE:COLUMN: SEVERITY: MESSAGE [RULE]"
    FORMAT_JSONL = 2,   // one JSON object per line
    FORMAT_GITHUB = 3,  // GitHub Actions workflow commands
};

enum ColumnUnit : int32_t {
    COLUMNS_CHAR = 0,  // columns count characters
    COLUMNS_BYTE = 1,  // columns count bytes (what Vim's %c reads)
};

struct ReportStyle {
    ReportFormat format = FORMAT_PLAIN;
    ColumnUnit columns = COLUMNS_CHAR;
};

struct Reporter {
    ReportStyle style;
    // The names the reports give: of the input (the -r path, or the label
    // for standard input) and of the output (the -w path, "-" for standard
    // output). Not copied.
    const char* input_name = "-";
    const char* output_name = "-";
    FILE* stream = nullptr;  // where the lines go; none written when null
    // When set, the lines go into this block instead, which is written to
    // its own descriptor (the one `stream` stands for) a block at a time.
    ReportBlock* block = nullptr;
    // Records kept for the caller when `sink` is set: the first
    // `sink_capacity` of them; `sink_lost` counts those that did not fit.
    Diagnostic* sink = nullptr;
    size_t sink_capacity = 0;
    size_t sink_count = 0;
    size_t sink_lost = 0;
    int write_failed = 0;  // a line could not be written; none is written after it
    // What the forms that give file positions leave out of line 1's
    // columns: a UTF-8 byte order mark, which editors do not count (one
    // character, three bytes). The offset and the plain form still count it.
    int64_t line_one_chars_skipped = 0;
    int64_t line_one_bytes_skipped = 0;
    int64_t reports = 0;   // records handed in
    int64_t by_severity[3] = {0, 0, 0};  // the same, by Severity
};

// Whether reports in `format` give positions in bytes (offsets, byte
// columns), which the stages then count for -u input; from the format
// table, one row per format.
int format_needs_byte_positions(ReportFormat format);

// The format that `name` names ("plain", "gnu", "jsonl", "github", as
// --format takes them), from the format table; 0 when it names none.
int format_named(const char* name, ReportFormat& format);

// A reporter that writes today's plain lines to `stream`.
inline Reporter plain_reporter(FILE* stream) {
    Reporter reporter;
    reporter.stream = stream;
    return reporter;
}

// Counts the record, keeps it in the sink, and writes its line.
void report(Reporter& reporter, const Diagnostic& diagnostic);

// The same for `count` records in order, as that many calls would: for a
// stage that has a run of them at once (the ill-formed parts of text that
// is not UTF-8, one every byte or two).
void report_each(Reporter& reporter, const Diagnostic* diagnostics, size_t count);

// Writes out the lines that wait in the reporter's block, if it has one.
// Yields 0 once a line could not be written (and sets write_failed).
int report_flush(Reporter& reporter);

// The line of `diagnostic` in `style`, naming `file`, line feed included,
// into `buffer`: at most `capacity` bytes are stored, no terminating zero.
// Yields the whole line's length, also when it did not fit.
size_t render_diagnostic(const Diagnostic& diagnostic, const ReportStyle& style, const char* file, char* buffer,
                         size_t capacity);

// The plain line of `diagnostic`, line feed included, into `buffer`, which
// holds at least plain_line_fast_room bytes (the longest plain line, and
// what the pieces' fixed-size copies may touch beyond it); byte for byte
// render_diagnostic's plain line. Only while render_plain_line_fast_usable()
// (every name and text fits the table it is copied from). Yields the
// line's length. The reporter uses it for the lines it puts in its block.
constexpr size_t plain_line_fast_room = 256;
size_t render_plain_line_fast(const Diagnostic& diagnostic, char* buffer);
int render_plain_line_fast_usable();

// The message of `diagnostic` as the gnu and jsonl forms give it (the plain
// message, then the characters involved), into `buffer` as for
// render_diagnostic, without a line feed. For callers that keep the records.
size_t render_message(const Diagnostic& diagnostic, char* buffer, size_t capacity);

// A file name or label as the gnu form writes it, into `buffer` as for
// render_diagnostic: as it is, unless it holds a byte below 0x20 or 0x7F;
// then with C escapes (\n, \t, \xNN) and its backslashes doubled, so
// that a name can never end the line or forge another record, while the
// names of ordinary files stay as editors find them (a\b.txt). For every
// line that names a file in that form.
size_t render_gnu_name(const char* name, char* buffer, size_t capacity);

// The file a record's position refers to, as `reporter` names it.
inline const char* diagnostic_file(const Reporter& reporter, const Diagnostic& diagnostic) {
    return diagnostic.in_output ? reporter.output_name : reporter.input_name;
}

// The rule's stable name ("pair-order"), and the severity of this record.
const char* rule_name(DiagnosticRule rule);
Severity diagnostic_severity(const Diagnostic& diagnostic);
const char* severity_name(Severity severity);

// The class names a record's message names, as the jsonl form gives them:
// the reported character's own class, and for a rejected pair the class of
// the one before it; null where the rule names none.
struct DiagnosticClasses {
    const char* own;
    const char* previous;
};
DiagnosticClasses diagnostic_classes(const Diagnostic& diagnostic);

// The lines of a run over files that are about files, not text: each
// renders into `buffer` as render_diagnostic does, line feed included,
// and yields the whole length.

// A path as git writes it in a diff's names: as it is, or, when it holds a
// control byte, a double quote, a backslash or a byte from 0x80, in double
// quotes with those bytes as C escapes (octal for the others), which git
// apply and patch read back. No line feed.
size_t render_git_quoted_name(const char* name, char* buffer, size_t capacity);

// A failure of the run about `file` (it cannot be opened, read or
// written): `plain_text` as it is in the plain form; in gnu
// "glyphsort: FILE: REASON" (the name as render_gnu_name writes it), in jsonl a record of severity "fatal", in
// github an ::error.
size_t render_failure(const ReportStyle& style, const char* file, const char* plain_text, const char* reason,
                      char* buffer, size_t capacity);

// "would fix FILE" (the name as render_gnu_name writes it; a jsonl record
// of type "would-fix", a github ::warning).
size_t render_would_fix(ReportFormat format, const char* file, char* buffer, size_t capacity);

struct RunCounts {
    int64_t errors = 0;
    int64_t warnings = 0;
    int64_t notes = 0;
    int64_t files = 0;    // files checked
    int64_t changed = 0;  // fixed, or that --check or --diff would fix
    int64_t skipped = 0;  // not text
    int64_t failed = 0;   // could not be opened, read or written
};

// The last line of a run over files: the counts by severity and of files.
size_t render_summary(ReportFormat format, const RunCounts& counts, char* buffer, size_t capacity);

// The same counts as a Markdown table, for $GITHUB_STEP_SUMMARY.
size_t render_step_summary(const RunCounts& counts, char* buffer, size_t capacity);
