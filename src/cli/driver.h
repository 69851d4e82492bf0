// The run driver: sets up the run's stages, opens the streams, streams the
// input through the stages a block at a time, then finishes and closes what
// it opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "options.h"
#include "run_stages.h"
#include "standard_streams.h"

// Input is read in blocks of this many bytes, into a buffer taken at setup.
constexpr size_t read_block_size = 1 << 16;

struct StreamResult {
    int read_failed = 0;    // the input reported an error; what was read went through
    int write_failed = 0;   // the output stream reported an error; the run stopped at that drain
    int diagnostics_failed = 0;  // a diagnostic could not be written; the run went on to the end
    int64_t reports = 0;    // diagnostics about the text: both stages and the UTF-8 decoder
};

// Streams everything readable from `input_fd` through `stages`, begun with
// their streams, reading into `block` of `block_size` bytes; then finishes
// them. A regular file at `empty_fd` (the -w file, opened without emptying
// it) is emptied once the first read has succeeded, before anything is
// written: an input that cannot be read at all leaves it as it was. The
// first `held` bytes of the block are the input's first, read already
// (input_start.h).
StreamResult stream_input(RunStages& stages, int input_fd, uint8_t* block, size_t block_size, int empty_fd = -1,
                          size_t held = 0);

// Reads the --dictionary word lists of `settings` into `dictionary`. Yields
// 0 when one cannot be read, having said which (for the default list, which
// package has it) on standard error.
int load_dictionary(const RunSettings& settings, Dictionary& dictionary);

// A whole run after a successful scan: setup, streaming, finishing. Yields
// the exit status; every failure has written its message to standard error.
// `streams` says which standard descriptors were closed at start. With
// `counts`, what the run reported and whether the file was checked or
// failed go there too, for a summary line.
int run_glyphsort(const RunSettings& settings, const StandardStreams& streams, RunCounts* counts = nullptr);
