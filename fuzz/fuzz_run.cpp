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
//
// What an input costs, timed over a fixed set of 281 inputs a fuzz run
// made (median 33 KB; one core, about 25 a second): the 24 real runs a
// little over half the time, most of all -u over text that is not UTF-8
// (TIS-620 read as UTF-8 has an ill-formed part, and a report, every byte
// or two); the per-character run, the program's stages as it drives them
// and its own code (built without AddressSanitizer, below), about a third;
// the harness's checks and libFuzzer the rest. The per-character run drives the stages once per encoding
// and fix side and feeds the check passes of the three levels from that
// one drive; the input is decoded once per encoding for it. The stages of
// each setting are set up once, the streams write into buffers taken once,
// the reference keeps its buffers and its report stream, and the input is
// staged in its memfd once. The diagnostics are written as the command
// writes them: a block of lines at a time, into a memfd.
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// The program's headers, before the harness's: what they define inline is
// the program's code and is built as the program is (see below).
#include "byte_ring.h"
#include "char_class.h"
#include "driver.h"
#include "fix_stage.h"
#include "keep_stage.h"
#include "pair_rules.h"
#include "text_position.h"
#include "tis_unicode.h"
#include "utf8_reader.h"

// The harness and the per-character model are test code: their functions
// are built without AddressSanitizer and without coverage (the undefined
// behaviour checks stay). The fuzzer's guidance should come from the
// program's edges, not from the model's loops; and a memory error in the
// model would show as a mismatch with the program, or is the test's own.
// Not the whole translation unit by a compile option: the program's inline
// functions (ring_push, ring_pop, ...) that this unit emits would then be
// uninstrumented copies, and the linker keeps the first copy it meets,
// this unit's, for the program's calls too. Here what this unit emits of
// them stays instrumented. The model's own calls to them are flattened
// into it (an instrumented function is otherwise not inlined into an
// uninstrumented one); the stages it drives (fix_input_byte,
// keep_input_unit, ...) are built in the program's units and stay
// instrumented. Instrumented, a 70 KB input took 8% longer (large_thai_tis,
// one core: 289 ms against 268 ms); with the helpers called, not
// flattened, 12% longer (238 ms against 213 ms).
#pragma clang attribute push(__attribute__((no_sanitize("address", "coverage"))), apply_to = function)
#pragma clang attribute push(__attribute__((flatten)), apply_to = function)

#include "keep_property.h"
#include "reference_run.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_run: %s\n", what);
        abort();
    }
}

// Room for what a run writes: the output is never longer than the input
// (checked), the diagnostics a few lines per input byte at most. Taken once
// and never given back, so that no run pays for growing a stream.
constexpr size_t capture_capacity = size_t{64} << 20;

// A stream into one of the fixed buffers.
struct Captured {
    char* buffer;
    size_t length = 0;
    FILE* stream;
};

char* capture_buffer(int which) {
    static char* buffers[4] = {};
    if (buffers[which] == nullptr) {
        void* taken = mmap(nullptr, capture_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
        require(taken != MAP_FAILED, "no memory for the streams");
        buffers[which] = static_cast<char*>(taken);
    }
    return buffers[which];
}

Captured capture(int which) {
    Captured c{capture_buffer(which), 0, nullptr};
    c.stream = fmemopen(c.buffer, capture_capacity, "w");
    require(c.stream != nullptr, "cannot open a stream");
    return c;
}

void close_capture(Captured& c) {
    require(fflush(c.stream) == 0, "a stream failed");
    const long length = ftell(c.stream);
    require(length >= 0 && static_cast<size_t>(length) + 4096 < capture_capacity, "a stream outgrew its buffer");
    c.length = static_cast<size_t>(length);
    fclose(c.stream);
    c.stream = nullptr;
}

// The inputs this target is run with are at most 72,000 bytes (.ci/run's -max_len).
constexpr size_t reference_room = 80000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "Error at " digits "," digits ": " text "\n", line after line.
void require_well_formed(const char* text, size_t length) {
    size_t at = 0;
    while (at < length) {
        const char* line = text + at;
        const char* end = static_cast<const char*>(memchr(line, '\n', length - at));
        require(end != nullptr, "diagnostic without a line feed");
        // By hand, not by strncmp: an intercepted call for every line.
        static const char prefix[] = "Error at ";
        int prefixed = end - line >= 9;
        for (size_t i = 0; prefixed && i + 1 < sizeof prefix; ++i) prefixed = line[i] == prefix[i];
        require(prefixed, "diagnostic without its prefix");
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

// Puts `size` bytes in the memfd `fd` as the whole of its content.
void stage(int fd, const void* data, size_t size) {
    require(fd >= 0, "no memfd");
    require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "cannot stage the input");
}

int input_fd() {
    static int fd = memfd_create("fuzz_run_input", 0);
    return fd;
}

int output_fd() {
    static int fd = memfd_create("fuzz_run_output", 0);
    return fd;
}

struct RunResult {
    Captured out;
    Captured err;
    StreamResult result;
};

// The diagnostics go as the command writes them: into a block of lines
// written out to a descriptor (here a memfd) a block at a time, each line
// rendered in place. The reference renders its lines the plain way
// (render_diagnostic), so the comparison holds the one against the other.
int diagnostics_fd() {
    static int fd = memfd_create("fuzz_run_diagnostics", 0);
    return fd;
}

// What the run wrote to diagnostics_fd(), into the buffer of `c`; the next
// run writes from the start again. The memfd is not emptied, so that its
// pages are not taken afresh for every run: only the bytes this run wrote
// are read.
void take_diagnostics(Captured& c) {
    const int fd = diagnostics_fd();
    const off_t length = lseek(fd, 0, SEEK_CUR);
    require(length >= 0 && static_cast<size_t>(length) + 4096 < capture_capacity, "the diagnostics outgrew their buffer");
    c.length = static_cast<size_t>(length);
    require(pread(fd, c.buffer, c.length, 0) == static_cast<ssize_t>(c.length), "cannot read the diagnostics back");
    require(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind the diagnostics");
}

// The stages of each of the 18 settings, set up once and begun afresh for
// every run, as a run over many files uses them: setting them up for each
// run took and zeroed their buffers 24 times an input.
RunStages& stages_for(const RunSettings& settings) {
    static RunStages stages[2][2][2][3];
    static bool ready[2][2][2][3];
    const int level = settings.strictness;
    RunStages& s = stages[settings.utf8][settings.fix_mode][settings.keep_letters][level];
    bool& taken = ready[settings.utf8][settings.fix_mode][settings.keep_letters][level];
    if (!taken) require(run_stages_setup(s, settings), "no memory for the stages");
    taken = true;
    return s;
}

// One whole run of `settings` over what `fd` holds, from its start, into
// the buffers `first` and `first + 1`.
RunResult run_once(const RunSettings& settings, int fd, int first) {
    require(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind the input");
    RunStages& stages = stages_for(settings);
    static uint8_t block[read_block_size];
    static char report_bytes[1 << 16];
    RunResult run{capture(first), Captured{capture_buffer(first + 1), 0, nullptr}, {}};
    ring_full_pushes = 0;
    const int err_fd = diagnostics_fd();
    require(err_fd >= 0, "no memfd");
    ReportBlock reports = report_block(report_bytes, sizeof report_bytes, err_fd);
    Reporter reporter = plain_reporter(nullptr);
    reporter.block = &reports;
    run_stages_begin(stages, run.out.stream, reporter);
    run.result = stream_input(stages, fd, block, sizeof block);
    require(!run.result.diagnostics_failed, "the diagnostics could not be written");
    close_capture(run.out);
    take_diagnostics(run.err);
    require(ring_full_pushes == 0, "a push met a full ring");
    require(ring_is_empty(stages.ring), "the last check pass left bytes in the ring");
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = input_fd();
    stage(fd, data, size);
    size_t input_counts[256] = {};
    for (size_t i = 0; i < size; ++i) input_counts[data[i]] += 1;
    const int32_t levels[3] = {0, 1, 2};

    for (int utf8 = 0; utf8 <= 1; ++utf8) {
        // Kept from input to input with their room, as the streams' buffers
        // are; room for the largest inputs is taken at once, since each time
        // kept memory grows libFuzzer looks for a leak, running the input again.
        static std::vector<DecodedChar> chars;
        static Reference wanted[3];
        static ReferenceScratch scratch;
        static const bool roomy = [] {
            chars.reserve(reference_room);
            scratch.foreign.reserve(reference_room);
            scratch.gone.reserve(reference_room);
            for (Reference& r : wanted) {
                r.out.reserve(4 * reference_room);
                r.err.reserve(64 * reference_room);
            }
            return true;
        }();
        (void)roomy;
        reference_chars_into(chars, data, size, utf8);
        for (int side = 0; side < 3; ++side) {
            const int fix_mode = side != 0;
            const int keep = side == 2;
            reference_run_levels(chars, fix_mode, levels, 3, wanted, utf8, keep, &scratch);
            for (int k = 0; k < 3; ++k) {
                const Reference& want = wanted[k];
                RunSettings settings;
                settings.fix_mode = fix_mode;
                settings.strictness = static_cast<Strictness>(levels[k]);
                settings.utf8 = utf8;
                settings.keep_letters = keep;
                const RunResult run = run_once(settings, fd, 0);
                const Captured& out = run.out;
                const Captured& err = run.err;
                require(!run.result.read_failed && !run.result.write_failed, "the streams failed");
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
                        if (b == 0xE1) allowed += input_counts[0xE0] / 2;      // SARA E twice
                        if (b == 0xD3) allowed += input_counts[0xED];          // NIKHAHIT + SARA AA
                        if (b == 0xE5 && keep) allowed += input_counts[0xD2];  // RU or LU + SARA AA
                        require(output_counts[b] <= allowed, "fix mode wrote a byte it did not read");
                    }
                }
                require(same(out, want.out), "the output differs from the per-character run");
                require(same(err, want.err), "the diagnostics differ from the per-character run");
                if (keep) require(want.out == wanted[0].out, "-k wrote one output at one level and another at another");
                // The levels' runs differ only in the check pass's lines,
                // which name no change, so -k's changes are held against the
                // reports once, at level 0, whose run is the stages' alone.
                if (keep && !utf8 && k == 0) {
                    const std::string input(reinterpret_cast<const char*>(data), size);
                    const std::string violation = keep_property_violation(input, want.out, want.err);
                    if (!violation.empty()) fprintf(stderr, "fuzz_run: %s\n", violation.c_str());
                    require(violation.empty(), "-k changed more than it reported");
                }
                // -k over its own output writes it back unchanged, at every level.
                if (keep) {
                    stage(output_fd(), out.buffer, out.length);
                    const RunResult again = run_once(settings, output_fd(), 2);
                    require(again.out.length == out.length && memcmp(again.out.buffer, out.buffer, out.length) == 0,
                            "-k changed its own output");
                }
            }
        }
    }
    return 0;
}

#pragma clang attribute pop
#pragma clang attribute pop
