#include "driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batch.h"
#include "dictionary_cache.h"
#include "failure.h"
#include "in_place.h"
#include "input_file.h"
#include "input_start.h"
#include "output_file.h"
#include "report_signals.h"

namespace {

// Diagnostics are written a block of this size at a time.
constexpr int report_block_size = 1 << 16;

void release(RunStages& stages, uint8_t* block, char* report_bytes) {
    run_stages_release(stages);
    free(block);
    free(report_bytes);
}

void write_block(const char* text) { fwrite(text, strlen(text), 1, stderr); }

// Opens the -r input, standard input for "-", saying why when it cannot be
// read at all; before any output is made.
int open_input(InputFile& input, const char* path, const StandardStreams& streams, const ReportStyle& style) {
    const InputOutcome outcome = is_standard_stream(path) ? input_open_standard(input, streams)
                                                          : input_open_path(input, path, streams);
    if (outcome == INPUT_MISSING)
        print_failure(style, stderr, path, "Could not open '%s'\n", strerror(input.error));
    else if (outcome != INPUT_OPEN)
        print_failure(style, stderr, path, "Could not read '%s'\n",
                      outcome == INPUT_CLOSED ? "standard input is closed" : "is a folder");
    return outcome == INPUT_OPEN;
}

}  // namespace

StreamResult stream_input(RunStages& stages, int input_fd, uint8_t* block, size_t block_size, int empty_fd,
                          size_t held) {
    StreamResult result;
    size_t unflushed = 0;  // input read since the diagnostics were last written out
    int going = 1;
    // Bytes read already (a pipe whose start was looked at) were the first read.
    if (held > 0 && empty_fd >= 0) {
        going = output_empty(empty_fd);
        empty_fd = -1;
        if (!going) {
            stages.output_failed = 1;
            result.write_failed = 1;
        }
    }
    if (going && held > 0) going = run_stages_feed(stages, block, held);
    while (going) {
        const ssize_t got = input_read(input_fd, block, block_size);
        if (got < 0) result.read_failed = 1;
        // An empty input is read successfully too.
        if (got >= 0 && empty_fd >= 0) {
            const int emptied = output_empty(empty_fd);
            empty_fd = -1;
            if (!emptied) {
                stages.output_failed = 1;
                result.write_failed = 1;
                break;
            }
        }
        if (got <= 0) break;
        going = run_stages_feed(stages, block, static_cast<size_t>(got));
        // The diagnostics keep up with the input a block of it at a time.
        unflushed += static_cast<size_t>(got);
        if (unflushed >= read_block_size) {
            report_flush(stages.reporter);
            unflushed = 0;
        }
    }
    run_stages_finish(stages);
    // Every diagnostic is out before any message the run ends with.
    report_flush(stages.reporter);
    if (ferror(stages.output)) result.write_failed = 1;
    // The reporter writes no more diagnostics once one failed, and keeps
    // the record of it.
    result.diagnostics_failed = stages.reporter.write_failed;
    result.reports = run_stages_reports(stages);
    return result;
}

// Reads the --dictionary word lists, before anything is opened. Yields 0
// when one cannot be read, having said which (and, for the default list,
// which package has it).
int load_dictionary(const RunSettings& settings, Dictionary& dictionary) {
    const char* failed = nullptr;
    const int cache = dictionary_cache_open();
    const WordListResult result =
        dictionary_load(dictionary, settings.word_lists, settings.word_list_count, cache, failed);
    if (cache >= 0) close(cache);
    if (result == WORDS_OK) return 1;
    if (result == WORDS_NO_MEMORY)
        write_block("Could not allocate memory.\n");
    else if (strcmp(failed, default_word_list) == 0)
        fprintf(stderr, "Could not open '%s': --dictionary needs the %s package (or --dictionary=FILE)\n", failed,
                default_word_list_package);
    else
        fprintf(stderr, "Could not open '%s'\n", failed);
    dictionary_release(dictionary);
    return 0;
}

namespace {

// The files of one run: its input, and its output (standard output, the
// -w file or -i's temporary file).
struct RunFiles {
    InPlaceFile place;
    InputFile input;
    FILE* output = stdout;
    int output_is_file = 0;    // -w with a path other than "-"
    int output_is_stdout = 0;  // neither -w FILE nor -i
    int output_closed = 0;     // the -w path names a standard output closed at start
};

// Opens the input and the output, refusing an output that is the input.
// Yields 0, with everything it opened closed again, after writing the
// message.
int open_run_files(RunFiles& files, const RunSettings& settings, const StandardStreams& streams,
                   const ReportStyle& style) {
    files.place.style = style;
    if (settings.in_place)
        files.input.fd = in_place_open(files.place, settings.input_path);
    else
        open_input(files.input, settings.input_path, streams, style);
    if (files.input.fd < 0) {
        in_place_end(files.place);
        return 0;
    }
    files.output_is_file = settings.output_given && !is_standard_stream(settings.output_path);
    files.output_is_stdout = !files.output_is_file && !settings.in_place;
    if (files.output_is_file ? output_path_is_input(settings.output_path, files.input.fd)
                             : files.output_is_stdout && output_fd_is_input(STDOUT_FILENO, files.input.fd)) {
        print_failure(style, stderr, files.output_is_file ? settings.output_path : settings.input_path,
                      "Input file '%s' is also the output file\n", "the input file is also the output file");
        input_close(files.input);
        return 0;
    }
    // Opened without emptying it: fix mode empties it after the first read;
    // check mode writes nothing, so an existing file is left as it was.
    if (files.output_is_file) files.output = output_open(settings.output_path);
    // A path to a standard output that was closed at start (/dev/stdout)
    // fails in fix mode as "-" does.
    files.output_closed = files.output_is_file && files.output != nullptr &&
                          names_closed_stream(streams, STDOUT_FILENO, fileno(files.output));
    if (settings.in_place) files.output = in_place_begin(files.place);
    if (files.output == nullptr) {
        if (files.output_is_file)
            print_failure(style, stderr, settings.output_path, "Could not write to '%s'\n", strerror(errno));
        in_place_end(files.place);
        input_close(files.input);
        return 0;
    }
    return 1;
}

// Closes the run's files after streaming: -i's file is replaced only after
// a run that read and wrote everything. Yields whether the output failed;
// `in_place_failed` says whether replacing the file did (its message
// written).
int close_run_files(RunFiles& files, const RunSettings& settings, const StandardStreams& streams,
                    const StreamResult& result, int& in_place_failed) {
    int write_failed = result.write_failed;
    in_place_failed = 0;
    if (settings.in_place) {
        if (!result.read_failed && !write_failed) in_place_failed = !in_place_commit(files.place);
        in_place_end(files.place);
    }
    input_close(files.input);
    if (files.output_is_file) {
        if (fclose(files.output) != 0 || (settings.fix_mode && files.output_closed)) write_failed = 1;
    } else if (files.output_is_stdout) {
        // A standard output that was closed at start takes no fixed text,
        // not even an empty one.
        if (fflush(stdout) != 0 || (settings.fix_mode && streams.stdout_closed)) write_failed = 1;
    }
    return write_failed;
}

// A whole run after a successful scan, with the dictionary stage when
// `dictionary` is given.
int run_with(const RunSettings& settings, const StandardStreams& streams, const Dictionary* dictionary,
             RunCounts& counted) {
    // A run that ends before streaming failed.
    counted = RunCounts{};
    counted.failed = 1;
    RunStages stages;
    const ReportStyle style{settings.format, settings.columns};
    // When the encoding is to be noticed, the stages are set up for either.
    const int guess = notices_encoding(settings);
    RunSettings setup_settings = settings;
    if (guess) setup_settings.utf8 = 1;
    uint8_t* block = static_cast<uint8_t*>(malloc(read_block_size));
    char* const report_bytes = static_cast<char*>(malloc(report_block_size));
    if (block == nullptr || report_bytes == nullptr || !run_stages_setup(stages, setup_settings) ||
        (dictionary != nullptr && !run_stages_use_dictionary(stages, dictionary))) {
        free(block);
        free(report_bytes);
        write_block("Could not allocate memory.\n");
        return 1;
    }
    RunFiles files;
    if (!open_run_files(files, settings, streams, style)) {
        release(stages, block, report_bytes);
        return 1;
    }

    Reporter reporter = plain_reporter(stderr);
    reporter.style = ReportStyle{settings.format, settings.columns};
    ReportBlock reports = report_block(report_bytes, report_block_size, fileno(stderr));
    reporter.block = &reports;
    report_signals_catch(reports);
    // Each report names the file its position is in: the input (by its
    // label when it is standard input) or, for the check pass in fix mode,
    // the output (the file itself with -i).
    reporter.input_name = is_standard_stream(settings.input_path) ? settings.label : settings.input_path;
    reporter.output_name =
        files.output_is_file ? settings.output_path : settings.in_place ? settings.input_path : "-";
    InputStart start;
    if (guess) {
        start = look_at_start(files.input.fd, block, read_block_size, 1, 0);
        RunSettings noticed = settings;
        noticed.utf8 = start.utf8;
        run_stages_take_settings(stages, noticed);
    }
    run_stages_begin(stages, files.output, reporter);
    StreamResult result = stream_input(stages, files.input.fd, block, read_block_size,
                                       files.output_is_file && settings.fix_mode ? fileno(files.output) : -1,
                                       start.held);
    result.read_failed |= start.read_failed;
    report_signals_forget();

    int in_place_failed = 0;
    const int write_failed = close_run_files(files, settings, streams, result, in_place_failed);
    counted.files = 1;
    counted.errors = stages.reporter.by_severity[SEVERITY_ERROR];
    counted.warnings = stages.reporter.by_severity[SEVERITY_WARNING];
    counted.notes = stages.reporter.by_severity[SEVERITY_NOTE];
    counted.failed = result.read_failed || write_failed || in_place_failed;
    release(stages, block, report_bytes);

    if (result.read_failed) print_failure(style, stderr, settings.input_path, "Could not read '%s'\n", "read error");
    if (write_failed) {
        if (files.output_is_stdout)
            print_failure(style, stderr, "-", "Could not write to standard output\n", "could not write to standard output");
        else
            print_failure(style, stderr, files.output_is_file ? settings.output_path : settings.input_path,
                          "Could not write to '%s'\n", "write error");
    }
    // When diagnostics could not be written, standard error has failed:
    // that failure has no message.
    if (result.read_failed || write_failed || in_place_failed || result.diagnostics_failed) return 1;
    return settings.status_on_reports && result.reports > 0 ? 2 : 0;
}

}  // namespace

int run_glyphsort(const RunSettings& settings, const StandardStreams& streams, RunCounts* counts) {
    RunCounts ignored;
    RunCounts& counted = counts != nullptr ? *counts : ignored;
    counted = RunCounts{};
    counted.failed = 1;
    Dictionary dictionary;
    if (settings.word_list_count > 0 && !load_dictionary(settings, dictionary)) return 1;
    const int status = run_with(settings, streams, settings.word_list_count > 0 ? &dictionary : nullptr, counted);
    if (settings.word_list_count > 0) dictionary_release(dictionary);
    return status;
}
