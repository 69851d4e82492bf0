// What one run is asked to do: the settings a front end fills in (the
// command line from argv, the Python module from its arguments) before it
// sets the run's stages up.
#pragma once

#include <cstdint>

#include "reporter.h"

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
};
