// The whole run in process: arbitrary input through check mode, fix mode
// and the letter-keeping fix mode (-k) at every strictness, as TIS-620 and
// as UTF-8 (-u). Besides the sanitizers it checks that no push meets a full
// ring, that check mode writes nothing, that fix mode writes only bytes of
// the input (or SARA AE / SARA AM / LAKKHANGYAO from a merge) and never
// more bytes than it read, that every diagnostic line is well formed, and
// that every run writes exactly what the stages driven one character at a
// time write. Of -k it also checks that a TIS-620 output is the input less
// exactly the reported changes, with the spacing characters in the order
// typed, and that -k writes its own output back unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver.h"
#include "keep_property.h"
#include "reference_run.h"

namespace {

struct Captured {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
};

void require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_run: %s\n", what);
        abort();
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "Error at " digits "," digits ": " text "\n", line after line.
void require_well_formed(const char* text, size_t length) {
    size_t at = 0;
    while (at < length) {
        const char* line = text + at;
        const char* end = static_cast<const char*>(memchr(line, '\n', length - at));
        require(end != nullptr, "diagnostic without a line feed");
        require(strncmp(line, "Error at ", 9) == 0, "diagnostic without its prefix");
        const char* p = line + 9;
        require(is_digit(*p), "column is not a number");
        while (is_digit(*p)) ++p;
        require(*p++ == ',', "no comma after the column");
        require(is_digit(*p), "line is not a number");
        while (is_digit(*p)) ++p;
        require(p[0] == ':' && p[1] == ' ', "no colon after the position");
        at = static_cast<size_t>(end - text) + 1;
    }
}

bool same(const Captured& got, const std::string& want) {
    return got.length == want.size() && (got.length == 0 || memcmp(got.buffer, want.data(), got.length) == 0);
}

int input_fd() {
    static int fd = memfd_create("fuzz_run_input", 0);
    return fd;
}

}  // namespace

// The output of one whole run of `settings` over `size` bytes, for -k on
// its own output.
std::string output_of_run(const RunSettings& settings, const char* data, size_t size) {
    int fd = input_fd();
    require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
                lseek(fd, 0, SEEK_SET) == 0,
            "cannot stage the input");
    RunStages stages;
    require(run_stages_setup(stages, settings), "no memory for the stages");
    static uint8_t block[read_block_size];
    Captured out, err;
    run_stages_begin(stages, out.stream, plain_reporter(err.stream));
    stream_input(stages, fd, block, sizeof block);
    run_stages_release(stages);
    fclose(out.stream);
    fclose(err.stream);
    std::string text(out.buffer, out.length);
    free(out.buffer);
    free(err.buffer);
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = input_fd();
    require(fd >= 0, "no memfd");
    size_t input_counts[256] = {};
    for (size_t i = 0; i < size; ++i) input_counts[data[i]] += 1;

    for (int run = 0; run < 18; ++run) {
        int keep = run % 3 == 2;
        int fix_mode = run % 3 != 0;
        int32_t level = (run / 3) % 3;
        int utf8 = run >= 9;
        {
            require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
                        lseek(fd, 0, SEEK_SET) == 0,
                    "cannot stage the input");
            RunSettings settings;
            settings.fix_mode = fix_mode;
            settings.strictness = level;
            settings.utf8 = utf8;
            settings.keep_letters = keep;
            RunStages stages;
            require(run_stages_setup(stages, settings), "no memory for the stages");
            static uint8_t block[read_block_size];
            Captured out, err;
            ring_full_pushes = 0;
            run_stages_begin(stages, out.stream, plain_reporter(err.stream));
            StreamResult result = stream_input(stages, fd, block, sizeof block);
            fclose(out.stream);
            fclose(err.stream);

            require(ring_full_pushes == 0, "a push met a full ring");
            require(!result.read_failed && !result.write_failed, "the streams failed");
            require(ring_is_empty(stages.ring), "the last check pass left bytes in the ring");
            run_stages_release(stages);
            require_well_formed(err.buffer, err.length);
            if (!fix_mode) {
                require(out.length == 0, "check mode wrote output");
            } else if (utf8) {
                require(out.length <= size, "fix mode wrote more UTF-8 than it read");
            } else {
                require(out.length <= size, "fix mode wrote more than it read");
                size_t output_counts[256] = {};
                for (size_t i = 0; i < out.length; ++i) output_counts[static_cast<uint8_t>(out.buffer[i])] += 1;
                for (int b = 0; b < 256; ++b) {
                    size_t allowed = input_counts[b];
                    if (b == 0xE1) allowed += input_counts[0xE0] / 2;  // SARA E twice
                    if (b == 0xD3) allowed += input_counts[0xED];      // NIKHAHIT + SARA AA
                    if (b == 0xE5 && keep) allowed += input_counts[0xD2];  // RU or LU + SARA AA
                    require(output_counts[b] <= allowed, "fix mode wrote a byte it did not read");
                }
            }
            Reference want = reference_run(data, size, fix_mode, level, utf8, keep);
            require(same(out, want.out), "the output differs from the per-character run");
            require(same(err, want.err), "the diagnostics differ from the per-character run");
            if (keep && !utf8) {
                const std::string input(reinterpret_cast<const char*>(data), size);
                const std::string violation = keep_property_violation(input, want.out, want.err);
                if (!violation.empty()) fprintf(stderr, "fuzz_run: %s\n", violation.c_str());
                require(violation.empty(), "-k changed more than it reported");
            }
            if (keep) {
                require(output_of_run(settings, out.buffer, out.length) == std::string(out.buffer, out.length),
                        "-k changed its own output");
            }
            free(out.buffer);
            free(err.buffer);
        }
    }
    return 0;
}
