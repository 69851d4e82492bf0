// The command-line scan: the run settings and the outcome of reading argv.
//
// Every element is visited in turn, values included, and compared whole with
// the option texts ("-h", "-s", "-f", "-r", "-w", then the later "-e", "-u",
// "-i" and "-k", and the GNU-style "--help" and "--version"; "--format",
// "--columns" and "--label" take their value as the next element or after
// "="; "--dictionary" takes one only after "=", so that it never takes an
// input path for a word list); the scan opens nothing and prints nothing.
#pragma once

#include <cstdint>

#include "reporter.h"

// The word list of --dictionary without a file: Debian's hunspell-th.
constexpr const char* default_word_list = "/usr/share/hunspell/th_TH.dic";
constexpr const char* default_word_list_package = "hunspell-th";

// The most word lists one run reads.
constexpr int dictionary_list_limit = 16;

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
    // --dictionary (the default word list) and --dictionary=FILE: each adds
    // its list, in the order given; argv's own texts.
    const char* word_lists[dictionary_list_limit] = {};
    int word_list_count = 0;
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
    SCAN_BAD_DICTIONARY,    // --dictionary= with no name, or more lists than dictionary_list_limit
};

ScanOutcome scan_options(int argc, char** argv, RunSettings& settings);

// The exact message a failed scan writes to standard error; empty for
// SCAN_RUN, SCAN_HELP and SCAN_VERSION.
const char* scan_message(ScanOutcome outcome);

// Reads a strictness value: leading white space, one optional sign, decimal
// digits, the rest ignored; no digit reads as 0. Sets `level` and yields 1
// only for the values 0, 1 and 2; any other value, of any size, yields 0.
int read_level(const char* text, int32_t& level);

// Writes the six lines of the help text to standard output.
void print_usage();

// Writes "glyphsort VERSION" and a line feed to standard output.
void print_version();
