// What one run is asked to do: the settings a front end fills in (the
// command line from argv, the Python module from its arguments) before it
// sets the run's stages up.
#pragma once

#include <cstdint>

#include "pair_rules.h"
#include "reporter.h"

// The word list of --dictionary without a file: Debian's hunspell-th.
constexpr const char* default_word_list = "/usr/share/hunspell/th_TH.dic";
constexpr const char* default_word_list_package = "hunspell-th";

// The most word lists one run reads.
constexpr int dictionary_list_limit = 16;
enum EncodingChoice : int32_t {
    ENCODING_TIS620 = 0,
    ENCODING_UTF8 = 1,   // -u
    ENCODING_AUTO = 2,   // noticed from the start of each input (encoding_guess.h)
};

struct RunSettings {
    const char* input_path = nullptr;   // argv's own text, never copied
    int input_given = 0;
    const char* output_path = nullptr;  // argv's own text, never copied
    int output_given = 0;
    Strictness strictness = STRICTNESS_STRICT;  // unless -s says otherwise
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
    // The command line's forms over files (the file list, --check, --diff, -j, ...): see cli/batch.h.
    EncodingChoice encoding = ENCODING_TIS620;  // -u and --encoding; ENCODING_AUTO is decided per file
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
