// What a run does, decided once from its settings before anything is read:
// the input's encoding, which fix side (if any) composes the cells, how
// strict the check is, and which positions the reports need. The stages
// of the run switch on it once per hand-off.
#pragma once

#include <cstdint>

#include "pair_rules.h"
#include "reporter.h"
#include "run_settings.h"

enum InputEncoding : int32_t {
    INPUT_TIS620 = 0,
    INPUT_UTF8 = 1,  // -u: the output is UTF-8 too
};

enum FixSide : int32_t {
    FIX_NONE = 0,  // check mode: nothing is written
    FIX_SLOT = 1,  // -f: the slot composer, which may drop letters
    FIX_KEEP = 2,  // -k: the letter-keeping composer
};

struct RunPlan {
    InputEncoding encoding = INPUT_TIS620;
    FixSide fix = FIX_NONE;
    Strictness strictness = STRICTNESS_STRICT;
    // The reports give positions in bytes, which a UTF-8 run counts: a
    // format that prints them, or records kept for a caller.
    int byte_positions = 0;
};

inline RunPlan run_plan(const RunSettings& settings) {
    RunPlan plan;
    plan.encoding = settings.utf8 ? INPUT_UTF8 : INPUT_TIS620;
    plan.fix = settings.keep_letters ? FIX_KEEP : settings.fix_mode ? FIX_SLOT : FIX_NONE;
    plan.strictness = settings.strictness;
    plan.byte_positions = format_needs_byte_positions(settings.format);
    return plan;
}

// The positions the reports need, once the reporter is known: a caller that
// keeps the records gets every position.
inline void plan_reports(RunPlan& plan, const Reporter& reporter) {
    plan.byte_positions = format_needs_byte_positions(reporter.style.format) || reporter.sink != nullptr;
}
