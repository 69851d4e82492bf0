// The run driver: opens the streams, pushes the input through the run's one
// ByteRing and drains it with the check pass, then closes what it opened.
#pragma once

#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "check_pass.h"
#include "fix_stage.h"
#include "options.h"

constexpr int32_t ring_size = 1024;
// The ring is drained once its raw indices lie this far apart, far below its capacity.
constexpr int32_t drain_distance = 200;

struct StreamResult {
    int read_failed = 0;    // the input reported an error; what was read went through
    int write_failed = 0;   // the output stream reported an error; the run stopped at that drain
    int64_t reports = 0;    // diagnostics about the text: both stages and the UTF-8 reader
};

// Streams everything readable from `input_fd` through `ring`, then finishes
// the fix stage and runs the last check pass. The ring must be empty.
StreamResult stream_input(const RunSettings& settings, ByteRing& ring, int input_fd, FILE* output,
                          FILE* diagnostics);

// A whole run after a successful scan: setup, streaming, finishing. Yields
// the exit status; every failure has written its message to standard error.
int run_glyphsort(const RunSettings& settings);
