#include "options.h"

#include <cstdio>
#include <cstring>

namespace {

int is_option(const char* element, const char* option) {
    return element != nullptr && strcmp(element, option) == 0;
}

int is_level_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// For an option that takes a value as the next element or after "=":
// yields 1 when `element` is the option, with `value` its value (null when
// the option is the last element and has none).
int is_valued_option(char** argv, int i, int argc, const char* option, const char*& value) {
    const char* element = argv[i];
    if (element == nullptr) return 0;
    size_t length = strlen(option);
    if (strncmp(element, option, length) != 0) return 0;
    if (element[length] == '\0') {
        value = i + 1 < argc ? argv[i + 1] : nullptr;
        return 1;
    }
    if (element[length] != '=') return 0;
    value = element + length + 1;
    return 1;
}

int read_format(const char* name, ReportFormat& format) { return name != nullptr && format_named(name, format); }

int read_columns(const char* name, ColumnUnit& columns) {
    if (is_option(name, "char")) columns = COLUMNS_CHAR;
    else if (is_option(name, "byte")) columns = COLUMNS_BYTE;
    else return 0;
    return 1;
}

int read_encoding(const char* name, RunSettings& settings) {
    if (is_option(name, "tis-620")) settings.encoding = ENCODING_TIS620;
    else if (is_option(name, "utf-8")) settings.encoding = ENCODING_UTF8;
    else if (is_option(name, "auto")) settings.encoding = ENCODING_AUTO;
    else return 0;
    settings.utf8 = settings.encoding == ENCODING_UTF8;
    settings.encoding_given = 1;
    return 1;
}

// A number of jobs: decimal digits only, from 1 up; more than the cap is the cap.
int read_jobs(const char* text, int32_t& jobs) {
    constexpr int32_t cap = 1024;
    if (text == nullptr || *text == '\0') return 0;
    int32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        if (value <= cap) value = value * 10 + (*p - '0');
    }
    if (value == 0) return 0;
    jobs = value > cap ? cap : value;
    return 1;
}

// Whether the command line takes the -r form: an element "-r" anywhere,
// after a "--" too, so that every command line that has one is scanned
// exactly as before the file list existed (a file named -r is ./-r).
int names_input_option(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (is_option(argv[i], "-r")) return 1;
    }
    return 0;
}

}  // namespace

int read_level(const char* text, Strictness& level) {
    const char* p = text;
    while (is_level_space(*p)) ++p;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Stop accumulating once the value is past 2: it is refused whatever
    // digits follow, and nothing can wrap around into range.
    int32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= 2) value = value * 10 + (*p - '0');
    }
    if (value > 2 || (negative && value != 0)) return 0;
    level = static_cast<Strictness>(value);
    return 1;
}

ScanOutcome scan_options(int argc, char** argv, RunSettings& settings) {
    return scan_options(argc, argv, settings, nullptr);
}

ScanOutcome scan_options(int argc, char** argv, RunSettings& settings, ScanLists* lists) {
    if (argc == 1) return SCAN_HINT;
    if (argc <= 0) return SCAN_NO_INPUT;
    // Without -r, the elements after the name that are neither options nor
    // an option's value are paths; "--" ends the options.
    const int file_list = !names_input_option(argc, argv);
    int is_value = 0;  // the element is the value of the option before it
    int options_ended = 0;
    int language_server = 0;  // --lsp: the settings of a run do not say it
    for (int i = 0; i < argc; ++i) {
        const char* element = argv[i];
        int is_last = i == argc - 1;
        if (file_list && i > 0 && (options_ended || (!is_value && is_option(element, "--")))) {
            // After "--" every element is a path, whatever it begins with.
            if (options_ended && lists != nullptr) lists->paths[lists->path_count++] = element;
            if (options_ended) settings.path_count += 1;
            options_ended = 1;
            continue;
        }
        int matched = 1;
        int takes_value = 0;
        // Like -h, the first of these met ends the scan: a usage error in an
        // earlier element wins, and nothing after it is looked at.
        if (is_option(element, "-h") || is_option(element, "--help")) return SCAN_HELP;
        if (is_option(element, "--version")) return SCAN_VERSION;
        const char* value = nullptr;
        if (is_valued_option(argv, i, argc, "--format", value)) {
            if (!read_format(value, settings.format)) return SCAN_BAD_FORMAT;
            settings.format_given = 1;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_valued_option(argv, i, argc, "--columns", value)) {
            if (!read_columns(value, settings.columns)) return SCAN_BAD_COLUMNS;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_valued_option(argv, i, argc, "--label", value)) {
            if (value == nullptr || value[0] == '\0') return SCAN_LABEL_NEEDS_NAME;
            settings.label = value;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_valued_option(argv, i, argc, "--encoding", value)) {
            if (!read_encoding(value, settings)) return SCAN_BAD_ENCODING;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_valued_option(argv, i, argc, "--exclude", value)) {
            if (value == nullptr || value[0] == '\0') return SCAN_EXCLUDE_NEEDS_GLOB;
            if (lists != nullptr) lists->excludes[lists->exclude_count++] = value;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_valued_option(argv, i, argc, "-j", value)) {
            if (!read_jobs(value, settings.jobs)) return SCAN_BAD_JOBS;
            takes_value = i + 1 < argc && value == argv[i + 1];
        } else if (is_option(element, "--dictionary") || (element != nullptr && strncmp(element, "--dictionary=", 13) == 0)) {
            // Unlike the other options the lists add up: a project's own
            // words beside the language's.
            const char* list = element[12] == '=' ? element + 13 : default_word_list;
            if (list[0] == '\0' || settings.word_list_count == dictionary_list_limit) return SCAN_BAD_DICTIONARY;
            settings.word_lists[settings.word_list_count++] = list;
        } else if (is_option(element, "-s")) {
            if (!is_last && !read_level(argv[i + 1], settings.strictness)) return SCAN_BAD_LEVEL;
            takes_value = !is_last;
        } else if (is_option(element, "-f")) {
            settings.fix_mode = 1;
        } else if (is_option(element, "-r")) {
            if (is_last) return SCAN_INPUT_NEEDS_PATH;
            settings.input_path = argv[i + 1];
            settings.input_given = 1;
            takes_value = 1;
        } else if (is_option(element, "-w")) {
            if (is_last) return SCAN_OUTPUT_NEEDS_PATH;
            settings.output_path = argv[i + 1];
            settings.output_given = 1;
            takes_value = 1;
        } else if (is_option(element, "-e")) {
            settings.status_on_reports = 1;
        } else if (is_option(element, "-u")) {
            settings.utf8 = 1;
            settings.encoding = ENCODING_UTF8;
            settings.encoding_given = 1;
        } else if (is_option(element, "--check")) {
            settings.would_fix = 1;
            settings.fix_mode = 1;
        } else if (is_option(element, "--diff")) {
            settings.diff = 1;
            settings.fix_mode = 1;
        } else if (is_option(element, "--summary")) {
            settings.summary = 1;
        } else if (is_option(element, "-i")) {
            settings.in_place = 1;
            settings.fix_mode = 1;
        } else if (is_option(element, "-k")) {
            settings.keep_letters = 1;
            settings.fix_mode = 1;
        } else if (is_option(element, "--lsp")) {
            language_server = 1;
        } else {
            matched = 0;
        }
        if (file_list && i > 0 && !matched && !is_value) {
            if (element[0] == '-' && element[1] != '\0') {
                if (settings.unknown_option == nullptr) settings.unknown_option = element;
            } else {
                if (lists != nullptr) lists->paths[lists->path_count++] = element;
                settings.path_count += 1;
            }
        }
        is_value = takes_value;
    }
    if (language_server && (settings.input_given || settings.output_given || settings.in_place ||
                            settings.path_count > 0))
        return SCAN_LSP_WITH_FILES;
    if (!settings.input_given) {
        if (settings.unknown_option != nullptr) return SCAN_UNKNOWN_OPTION;
        if (language_server) return SCAN_LANGUAGE_SERVER;
        if (settings.path_count == 0) return SCAN_NO_INPUT;
        settings.file_list = 1;
    }
    // The fixed text has one place to go: the file itself, or the -w output.
    if (settings.in_place && settings.output_given) return SCAN_IN_PLACE_WITH_OUTPUT;
    return SCAN_RUN;
}

const char* scan_message(ScanOutcome outcome) {
    switch (outcome) {
        case SCAN_RUN:
        case SCAN_HELP:
        case SCAN_VERSION: return "";
        case SCAN_HINT: return "glyphsort: invoke with -h for help.\n";
        case SCAN_NO_INPUT: return "No input file specified.\n";
        case SCAN_BAD_LEVEL: return "Invalid parameter `-s`.\nValid strictness levels are 0, 1 or 2\n";
        case SCAN_INPUT_NEEDS_PATH: return "Invalid parameter `-r`.\nA filename is required\n";
        case SCAN_OUTPUT_NEEDS_PATH: return "Invalid parameter `-w`.\nA filename is required\n";
        case SCAN_IN_PLACE_WITH_OUTPUT: return "Invalid parameter `-i`.\nCannot be combined with -w\n";
        case SCAN_BAD_FORMAT: return "Invalid parameter `--format`.\nValid formats are plain, gnu, jsonl or github\n";
        case SCAN_BAD_COLUMNS: return "Invalid parameter `--columns`.\nValid column units are char or byte\n";
        case SCAN_LABEL_NEEDS_NAME: return "Invalid parameter `--label`.\nA name is required\n";
        case SCAN_BAD_ENCODING: return "Invalid parameter `--encoding`.\nValid encodings are tis-620, utf-8 or auto\n";
        case SCAN_BAD_JOBS: return "Invalid parameter `-j`.\nThe number of jobs must be a positive whole number\n";
        case SCAN_EXCLUDE_NEEDS_GLOB: return "Invalid parameter `--exclude`.\nA pattern is required\n";
        case SCAN_UNKNOWN_OPTION: return "";
        case SCAN_LANGUAGE_SERVER: return "";
        case SCAN_LSP_WITH_FILES: return "Invalid parameter `--lsp`.\nCannot be combined with -r, -w, -i or paths\n";
        case SCAN_BAD_DICTIONARY: return "Invalid parameter `--dictionary`.\nA word list is required after =, at most 16 lists\n";
    }
    return "";
}

void unknown_option_message(const char* element, FILE* stream) { fprintf(stream, "Unknown option `%s`\n", element); }

// GLYPHSORT_VERSION is the project's version, given by the build.
void print_usage() {
    fputs("glyphsort v" GLYPHSORT_VERSION "\n"
          "Fix Thai letter order. More: glyphsort FILE|FOLDER..., --check, --diff, -j N, -u, -e, -r - (see man glyphsort)\n"
          "Usage: glyphsort -r input-file [-w output-file] [-s strict (0,1,2)] [-f]\n"
          "\t-w write to given filename, default = stdout\n"
          "\t-s strictness level, 0 = passthrough, 1 = basic check, 2 = strict\n"
          "\t-f invoke fix mode\n",
          stdout);
}

void print_version() { fputs("glyphsort " GLYPHSORT_VERSION "\n", stdout); }
