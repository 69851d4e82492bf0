// The command-line scan: the run settings and the outcome of reading argv.
//
// Every element is visited in turn, values included, and compared whole with
// the option texts ("-h", "-s", "-f", "-r", "-w", then the later "-e", "-u",
// "-i" and "-k", and the GNU-style "--help" and "--version"; "--format",
// "--columns" and "--label" take their value as the next element or after
// "="); the scan opens nothing and prints nothing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "reporter.h"

enum InputEncoding : int32_t {
    ENCODING_TIS620 = 0,
    ENCODING_UTF8 = 1,   // -u
    ENCODING_AUTO = 2,   // noticed from the start of each input (encoding_guess.h)
};

struct RunSettings {
    const char* input_path = nullptr;   // argv's own text, never copied
    int input_given = 0;
    const char* output_path = nullptr;  // argv's own text, never copied
    int output_given = 0;
    int32_t strictness = 2;             // the strictest level unless -s says otherwise
    int fix_mode = 0;
    int status_on_reports = 0;          // -e: a run that reported anything ends with status 2
    int utf8 = 0;                       // -u: the input and the output are UTF-8
    int in_place = 0;                   // -i: the fixed text replaces the -r file; implies fix mode
    int keep_letters = 0;               // -k: fix mode that never drops a letter
    ReportFormat format = FORMAT_PLAIN; // --format: the form of the diagnostics
    ColumnUnit columns = COLUMNS_CHAR;  // --columns: what a column counts in the gnu, jsonl and github forms
    const char* label = "-";            // --label: the name reported for standard input; argv's own text
    // The linter's forms (the file list, --check, --diff, -j, ...): see batch.h.
    InputEncoding encoding = ENCODING_TIS620;  // -u and --encoding; ENCODING_AUTO is decided per file
    int encoding_given = 0;             // -u or --encoding was given: no guess unless it says auto
    int file_list = 0;                  // no -r: the elements that are neither options nor values are paths
    int would_fix = 0;                  // --check: fix mode that writes no file, says which would change
    int diff = 0;                       // --diff: fix mode that writes a unified diff of each change
    int summary = 0;                    // --summary: a last line of counts
    int format_given = 0;               // --format was given (the file list defaults to gnu)
    int32_t jobs = 0;                   // -j: files run at once; 0 for the processors the process may use
    int path_count = 0;                 // the file list's paths (the scan's ScanLists has them)
    const char* unknown_option = nullptr;  // the file list's first element that looks like no option
};

// The path that names a standard stream: "-r -" reads standard input and
// "-w -" writes standard output.
inline bool is_standard_stream(const char* path) { return path[0] == '-' && path[1] == '\0'; }

enum ScanOutcome : int32_t {
    SCAN_RUN = 0,           // the settings are complete: run
    SCAN_HELP,              // -h or --help: print the help text, status 0
    SCAN_VERSION,           // --version: print the name and version, status 0
    SCAN_HINT,              // the program's name alone
    SCAN_NO_INPUT,          // no argument at all, or no -r with a path
    SCAN_BAD_LEVEL,         // -s with a value other than 0, 1 or 2
    SCAN_INPUT_NEEDS_PATH,  // -r as the last element
    SCAN_OUTPUT_NEEDS_PATH, // -w as the last element
    SCAN_IN_PLACE_WITH_OUTPUT, // -i and -w together, -w - included
    SCAN_BAD_FORMAT,        // --format without a name, or with one that is no format
    SCAN_BAD_COLUMNS,       // --columns without char or byte
    SCAN_LABEL_NEEDS_NAME,  // --label last, or with an empty name
    SCAN_BAD_ENCODING,      // --encoding without tis-620, utf-8 or auto
    SCAN_BAD_JOBS,          // -j without a positive whole number
    SCAN_EXCLUDE_NEEDS_GLOB,  // --exclude last, or with an empty pattern
    SCAN_UNKNOWN_OPTION,    // the file list: an element that begins with "-" and is no option
};

// What the file-list form names, in argv order: the paths and the
// --exclude patterns. The caller gives both arrays room for argc entries.
struct ScanLists {
    const char** paths = nullptr;
    int path_count = 0;
    const char** excludes = nullptr;
    int exclude_count = 0;
};

ScanOutcome scan_options(int argc, char** argv, RunSettings& settings);
ScanOutcome scan_options(int argc, char** argv, RunSettings& settings, ScanLists* lists);

// The exact message a failed scan writes to standard error; empty for
// SCAN_RUN, SCAN_HELP and SCAN_VERSION. SCAN_UNKNOWN_OPTION's message
// names the element: unknown_option_message writes it.
const char* scan_message(ScanOutcome outcome);
void unknown_option_message(const char* element, FILE* stream);

// Reads a strictness value: leading white space, one optional sign, decimal
// digits, the rest ignored; no digit reads as 0. Sets `level` and yields 1
// only for the values 0, 1 and 2; any other value, of any size, yields 0.
int read_level(const char* text, int32_t& level);

// Writes the six lines of the help text to standard output.
void print_usage();

// Writes "glyphsort VERSION" and a line feed to standard output.
void print_version();
