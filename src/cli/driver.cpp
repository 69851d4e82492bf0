#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tis_unicode.h"
#include "utf8_reader.h"

namespace {

int ring_needs_drain(const ByteRing& ring) {
    // On the raw indices: once the write index has wrapped below the read
    // index the distance is the free space, and the ring is drained at once.
    return abs(ring.write_index - ring.read_index) >= drain_distance;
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

namespace {

// One run's stages and streams, for the input loop.
struct Stages {
    const RunSettings& settings;
    ByteRing& ring;
    FILE* output;
    FILE* diagnostics;
    CheckState check;
    FixState fix;
};

// Hands one input character (a TIS-620 byte, or what stands for one) to the
// stages and drains the ring when the driver's test says so. Yields 0 when
// the output stream has failed, which ends the run.
inline int feed_unit(Stages& run, uint8_t unit) {
    if (run.settings.fix_mode)
        fix_input_byte(run.fix, unit, run.ring, run.diagnostics);
    else
        ring_push(run.ring, unit);
    if (!ring_needs_drain(run.ring)) return 1;
    check_pass(run.check, run.ring, run.settings.strictness, run.settings.fix_mode, run.output, run.diagnostics);
    return !(run.settings.fix_mode && ferror(run.output));
}

// A UTF-8 character: one without a TIS-620 byte leaves its bytes in the queue.
inline int feed_char(Stages& run, ForeignQueue& foreign, const DecodedChar& c) {
    if (c.unit == foreign_char_unit) foreign_push(foreign, c.source);
    return feed_unit(run, c.unit);
}

}  // namespace

StreamResult stream_input(const RunSettings& settings, ByteRing& ring, int input_fd, FILE* output,
                          FILE* diagnostics) {
    Stages run{settings, ring, output, diagnostics, CheckState{}, FixState{}};
    ForeignChar foreign_entries[ring_size];
    ForeignQueue foreign{0, 0, ring_size, foreign_entries};
    Utf8Reader reader;
    if (settings.utf8) run.check.utf8_foreign = &foreign;

    StreamResult result;
    uint8_t block[1 << 16];
    int output_ok = 1;
    for (;;) {
        ssize_t got = read(input_fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result.read_failed = 1;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && output_ok; ++i) {
            if (!settings.utf8) {
                output_ok = feed_unit(run, block[i]);
                continue;
            }
            DecodedChar chars[2];
            int count = utf8_read_byte(reader, block[i], chars, diagnostics);
            for (int k = 0; k < count && output_ok; ++k) output_ok = feed_char(run, foreign, chars[k]);
        }
        if (!output_ok) break;
    }
    if (output_ok) {
        DecodedChar last[1];
        if (settings.utf8 && utf8_finish(reader, last, diagnostics)) output_ok = feed_char(run, foreign, last[0]);
    }
    if (output_ok) {
        if (settings.fix_mode) fix_input_byte(run.fix, end_of_input, ring, diagnostics);
        check_pass(run.check, ring, settings.strictness, settings.fix_mode, output, diagnostics);
    }
    result.write_failed = ferror(output) ? 1 : 0;
    result.reports = run.check.check_reports + run.fix.fix_reports + reader.reports;
    return result;
}

int run_glyphsort(const RunSettings& settings) {
    uint8_t* storage = static_cast<uint8_t*>(malloc(ring_size));
    if (storage == nullptr) {
        write_block("Could not allocate memory.\n");
        return 1;
    }
    memset(storage, 0, ring_size);
    ByteRing ring{0, 0, ring_size, storage};

    int input_is_stdin = is_standard_stream(settings.input_path);
    FILE* input = input_is_stdin ? stdin : fopen(settings.input_path, "r");
    if (input == nullptr) {
        fprintf(stderr, "Could not open '%s'\n", settings.input_path);
        free(storage);
        return 1;
    }
    // The output is a file of our own only with -w and a path other than "-".
    int output_is_file = settings.output_given && !is_standard_stream(settings.output_path);
    FILE* output = stdout;
    if (output_is_file) {
        if (output_is_input(settings.output_path, input)) {
            fprintf(stderr, "Input file '%s' is also the output file\n", settings.output_path);
            free(storage);
            if (!input_is_stdin) fclose(input);
            return 1;
        }
        output = fopen(settings.output_path, "wb");
        if (output == nullptr) {
            fprintf(stderr, "Could not write to '%s'\n", settings.output_path);
            free(storage);
            if (!input_is_stdin) fclose(input);
            return 1;
        }
    }

    StreamResult result = stream_input(settings, ring, fileno(input), output, stderr);

    if (!input_is_stdin) fclose(input);
    int write_failed = result.write_failed;
    if (output_is_file) {
        if (fclose(output) != 0) write_failed = 1;
    } else if (fflush(stdout) != 0) {
        write_failed = 1;
    }
    free(storage);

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
