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
#include <cstdio>

#include "run_settings.h"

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
    SCAN_BAD_ENCODING,      // --encoding without tis-620, utf-8 or auto
    SCAN_BAD_JOBS,          // -j without a positive whole number
    SCAN_EXCLUDE_NEEDS_GLOB,  // --exclude last, or with an empty pattern
    SCAN_UNKNOWN_OPTION,    // the file list: an element that begins with "-" and is no option
    SCAN_LANGUAGE_SERVER,   // --lsp: serve an editor
    SCAN_LSP_WITH_FILES,    // --lsp with -r, -w, -i or paths: the editor gives the text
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
int read_level(const char* text, Strictness& level);

// Writes the six lines of the help text to standard output.
void print_usage();

// Writes "glyphsort VERSION" and a line feed to standard output.
void print_version();
