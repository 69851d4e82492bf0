#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void release(RunStages& stages, uint8_t* block) {
    run_stages_release(stages);
    free(block);
}

void write_block(const char* text) { fwrite(text, strlen(text), 1, stderr); }

// Whether `output_path` already names the regular file that `input` reads,
// by any path or link: opening it for writing would empty the input.
int output_is_input(const char* output_path, FILE* input) {
    struct stat out_stat;
    struct stat in_stat;
    if (stat(output_path, &out_stat) != 0 || fstat(fileno(input), &in_stat) != 0) return 0;
    return S_ISREG(out_stat.st_mode) && out_stat.st_dev == in_stat.st_dev &&
           out_stat.st_ino == in_stat.st_ino;
}

}  // namespace

StreamResult stream_input(RunStages& stages, int input_fd, uint8_t* block, size_t block_size) {
    StreamResult result;
    for (;;) {
        ssize_t got = read(input_fd, block, block_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result.read_failed = 1;
        if (got <= 0) break;
        if (!run_stages_feed(stages, block, static_cast<size_t>(got))) break;
    }
    run_stages_finish(stages);
    result.write_failed = ferror(stages.output) ? 1 : 0;
    result.reports = run_stages_reports(stages);
    return result;
}

int run_glyphsort(const RunSettings& settings) {
    RunStages stages;
    uint8_t* block = static_cast<uint8_t*>(malloc(read_block_size));
    if (block == nullptr || !run_stages_setup(stages, settings)) {
        free(block);
        write_block("Could not allocate memory.\n");
        return 1;
    }

    int input_is_stdin = is_standard_stream(settings.input_path);
    FILE* input = input_is_stdin ? stdin : fopen(settings.input_path, "r");
    if (input == nullptr) {
        fprintf(stderr, "Could not open '%s'\n", settings.input_path);
        release(stages, block);
        return 1;
    }
    // The output is a file of our own only with -w and a path other than "-".
    int output_is_file = settings.output_given && !is_standard_stream(settings.output_path);
    FILE* output = stdout;
    if (output_is_file) {
        if (output_is_input(settings.output_path, input)) {
            fprintf(stderr, "Input file '%s' is also the output file\n", settings.output_path);
            release(stages, block);
            if (!input_is_stdin) fclose(input);
            return 1;
        }
        output = fopen(settings.output_path, "wb");
        if (output == nullptr) {
            fprintf(stderr, "Could not write to '%s'\n", settings.output_path);
            release(stages, block);
            if (!input_is_stdin) fclose(input);
            return 1;
        }
    }

    run_stages_begin(stages, output, stderr);
    StreamResult result = stream_input(stages, fileno(input), block, read_block_size);

    if (!input_is_stdin) fclose(input);
    int write_failed = result.write_failed;
    if (output_is_file) {
        if (fclose(output) != 0) write_failed = 1;
    } else if (fflush(stdout) != 0) {
        write_failed = 1;
    }
    release(stages, block);

    if (result.read_failed) fprintf(stderr, "Could not read '%s'\n", settings.input_path);
    if (write_failed) {
        if (output_is_file)
            fprintf(stderr, "Could not write to '%s'\n", settings.output_path);
        else
            write_block("Could not write to standard output\n");
    }
    if (result.read_failed || write_failed) return 1;
    return settings.status_on_reports && result.reports > 0 ? 2 : 0;
}
