// The start of an input, looked at before the run is begun: its encoding
// when the run is to notice it, and whether it is text at all (no NUL byte
// in the first block).
//
// A regular file is looked at with pread, so nothing of it is consumed and
// the run reads it from where it stood. Anything else (a pipe, a terminal)
// is read into the run's block, at most one block; those bytes are the
// input's first and go to the stages before the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_stages.h"

struct InputStart {
    size_t held = 0;      // bytes of the input already in the block (not a regular file)
    int utf8 = 0;         // the guess, when one was asked for
    int not_text = 0;     // a NUL byte in the first block, when that was asked for
    int read_failed = 0;  // reading failed: the run reports it and reads no more
};

InputStart look_at_start(int fd, uint8_t* block, size_t block_size, int guess, int test_text);

// Gives stages that were set up for either encoding (utf8 set at setup)
// the settings of one input, its encoding as its start showed: before
// run_stages_begin. The run's plan follows from them again.
inline void run_stages_take_settings(RunStages& stages, const RunSettings& settings) {
    stages.settings = settings;
    stages.plan = run_plan(settings);
}
