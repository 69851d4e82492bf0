// A plain per-byte run of the stages: one input byte at a time, the ring
// drained exactly when its raw indices lie 200 or more apart, and once more
// at the end. The program must produce exactly what this produces.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "check_pass.h"
#include "fix_stage.h"
#include "test_support.h"

struct Reference {
    std::string out;
    std::string err;
};

inline Reference reference_run(const std::string& input, int fix_mode, Strictness level) {
    std::vector<uint8_t> storage(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    CheckState check;
    FixState fix;
    CapturedStream out, err;
    for (char c : input) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (fix_mode)
            fix_input_byte(fix, byte, ring, err.stream);
        else
            ring_push(ring, byte);
        if (std::abs(ring.write_index - ring.read_index) >= 200)
            check_pass(check, ring, level, fix_mode, out.stream, err.stream);
    }
    if (fix_mode) fix_input_byte(fix, end_of_input, ring, err.stream);
    check_pass(check, ring, level, fix_mode, out.stream, err.stream);
    return {out.text(), err.text()};
}

