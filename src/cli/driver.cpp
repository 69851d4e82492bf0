#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "canonical_run.h"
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

// Check mode over TIS-620: the bytes go into the ring a run at a time, each
// run ending exactly where pushing byte by byte would first meet the drain
// test, so the passes fall where they would and judge the same bytes.
int push_span(Stages& run, const uint8_t* bytes, size_t count) {
    ByteRing& ring = run.ring;
    while (count > 0) {
        // Between drains the write index lies at or above the read index:
        // the next drain falls when they lie 200 apart, or at once when the
        // write index wraps past the end of the storage.
        int32_t held = ring.write_index - ring.read_index;
        size_t room = static_cast<size_t>(std::min(drain_distance - held, ring.size - ring.write_index));
        size_t take = std::min(count, room);
        memcpy(ring.storage + ring.write_index, bytes, take);
        ring.write_index += static_cast<int32_t>(take);
        if (ring.write_index == ring.size) ring.write_index = 0;
        bytes += take;
        count -= take;
        if (ring_needs_drain(ring))
            check_pass(run.check, ring, run.settings.strictness, 0, run.output, run.diagnostics);
    }
    return 1;
}

// Fix mode over TIS-620: takes the run of input typed in canonical order
// that goes on from where the fix stage stands (canonical_scan_begin),
// pushing it into the ring exactly as the fix stage would and draining where
// the drain test falls. The bytes the fix stage would have pushed go to the
// check pass straight from the input. Yields the end of what was taken (0
// when the scan cannot begin here); sets `output_ok` to 0 when the output
// failed at a drain.
size_t take_canonical_run(Stages& run, const uint8_t* bytes, size_t count, int first_taken, int& output_ok) {
    ByteRing& ring = run.ring;
    CanonicalScan scan{bytes, count};
    if (!canonical_scan_begin(scan, run.fix.fix_cell, first_taken)) return 0;
    scan.rejects = pair_reject_table(run.settings.strictness);
    size_t drained_to = 0;  // input bytes before this are in the ring's storage or drained
    for (;;) {
        // Between drains the write index lies at or above the read index. A
        // drain falls once 200 bytes are held, or when the write index wraps.
        size_t held = static_cast<size_t>(ring.write_index - ring.read_index);
        size_t falls_at = static_cast<size_t>(std::min(drain_distance, ring.size - ring.read_index));
        canonical_scan(scan, drained_to + (falls_at - held));
        if (scan.pushed_end - drained_to + held < falls_at) break;
        check_pass(run.check, ring, run.settings.strictness, 1, run.output, run.diagnostics);
        size_t pushed = scan.pushed_end - drained_to;
        // The scan has judged every pair but the first; a clean piece needs no second look.
        int clean = !scan.rejected_seen && pushed > 0 &&
                    pair_accepted(run.check.check_prev_byte, bytes[drained_to], run.settings.strictness);
        if (clean)
            check_span_accepted(run.check, bytes + drained_to, pushed, 1, run.output);
        else
            check_span(run.check, bytes + drained_to, pushed, run.settings.strictness, 1, run.output,
                       run.diagnostics);
        ring.write_index = static_cast<int32_t>((ring.write_index + pushed) % static_cast<size_t>(ring.size));
        ring.read_index = ring.write_index;
        drained_to = scan.pushed_end;
        canonical_scan_restart_rejects(scan);
        if (ferror(run.output)) {
            output_ok = 0;
            return scan.settled_end;
        }
    }
    // What was pushed since the last drain waits in the ring, as it would.
    for (size_t i = drained_to; i < scan.pushed_end; ++i) ring_push(ring, bytes[i]);
    fix_adopt_canonical_run(run.fix, scan);
    return scan.settled_end;
}

int fix_span(Stages& run, const uint8_t* bytes, size_t count) {
    int output_ok = 1;
    size_t i = 0;
    while (i < count) {
        // A run can go on from a cell that the byte just taken began, or
        // from an empty cell.
        size_t taken = i > 0 ? take_canonical_run(run, bytes + i - 1, count - i + 1, 1, output_ok) : 0;
        if (taken > 0)
            i += taken - 1;
        else if (output_ok)
            i += take_canonical_run(run, bytes + i, count - i, 0, output_ok);
        if (!output_ok) return 0;
        if (i == count) break;
        // The byte that ended the run goes through the composer.
        if (!feed_unit(run, bytes[i])) return 0;
        ++i;
    }
    return 1;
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
        if (!settings.utf8) {
            size_t count = static_cast<size_t>(got);
            output_ok = settings.fix_mode ? fix_span(run, block, count) : push_span(run, block, count);
        } else {
            for (ssize_t i = 0; i < got && output_ok; ++i) {
                DecodedChar chars[2];
                int count = utf8_read_byte(reader, block[i], chars, diagnostics);
                for (int k = 0; k < count && output_ok; ++k) output_ok = feed_char(run, foreign, chars[k]);
            }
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
