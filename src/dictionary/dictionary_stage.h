// The dictionary stage: between a fix stage and the check pass, it holds
// each stretch of Thai letters and marks as the fix stage wrote it, decides
// where its ambiguous marks belong (dictionary_choice.h) and hands the
// chosen text on; every other unit goes on as it came. In check mode it
// is given what the letter-keeping fix would write, and only reports.
//
// Each mark moved is reported at the place in the input where it was
// typed, with the word it now stands in: `dictionary-moved`, or in check
// mode `dictionary-suggests`. A stretch longer than stretch_bound is
// handed on as it came, reported once (`dictionary-skipped`), so memory
// stays bounded on a line of any length.
//
// Holding a stretch delays what the check pass sees of it, and so how the
// check pass's reports and the fix stage's interleave; nothing else.
//
// Where each held unit was typed is kept as runs of units typed one after
// another (a canonical run the fix stage passes through comes as one, each
// unit a letter of the same length, on one line): only the place of a
// moved mark is ever asked for, so the place of every unit is not worked
// out. A stretch met again takes its choice from the memo (choice_memo.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary.h"
#include "choice_memo.h"
#include "dictionary_choice.h"
#include "reporter.h"
#include "unit_origins.h"

// Held units from `first` on, up to the next run's first, were typed one
// after another from `place`, each `unit_bytes` long, on one line.
struct PlaceRun {
    uint32_t first;
    int32_t unit_bytes;
    UnitPlace place;
};

struct DictionaryStage {
    const Dictionary* dictionary = nullptr;
    int suggest_only = 0;    // check mode: report the moves, hand on nothing
    // The stretch held, with where each unit was typed; the marks removed
    // as typed twice at the ends of its cells, and where they were typed.
    uint8_t* held = nullptr;
    size_t held_count = 0;
    PlaceRun* place_runs = nullptr;  // in order of `first`, the first at 0
    size_t place_run_count = 0;
    SpareMark* spares = nullptr;
    UnitPlace* spare_places = nullptr;
    size_t spare_count = 0;
    int overlong = 0;        // the stretch outgrew the bound: handed on as it comes until it ends
    ChoiceWork* work = nullptr;
    StretchChoice* choice = nullptr;
    ChoiceMemo memo;
    int memo_off = 0;        // decide every stretch afresh (the memo's plain twin, for tests)
    // What is ready for the check pass after each call.
    uint8_t* ready = nullptr;
    size_t ready_count = 0;
    int64_t reports = 0;
};

// Takes the stage's buffers from the heap; yields 0, having released what
// it took, when they cannot be had.
int dictionary_stage_setup(DictionaryStage& stage, const Dictionary* dictionary, int suggest_only);

// Back to the start of a run, the buffers kept.
void dictionary_stage_begin(DictionaryStage& stage);

// Takes the units one call of a fix stage pushed, `units[0..count)`, with
// their origins (and the spare it noted). Sets ready and ready_count afresh.
void dictionary_stage_take(DictionaryStage& stage, const uint8_t* units, size_t count, const UnitOrigins& origins,
                           Reporter& reporter);

// Takes one unit pushed where it was typed (a run the fix stage passes
// through unchanged). Sets ready and ready_count afresh.
void dictionary_stage_take_unit(DictionaryStage& stage, uint8_t unit, const UnitPlace& place, Reporter& reporter);

// Takes letters (is_stretch_unit) that a fix stage passes through
// unchanged, typed one after another from `place`, each `unit_bytes` long.
// Takes them all, or as many as fit what can be made ready at once (never
// none); yields how many. Sets ready and ready_count afresh.
size_t dictionary_stage_take_letters(DictionaryStage& stage, const uint8_t* units, size_t count, const UnitPlace& place,
                                     int32_t unit_bytes, Reporter& reporter);

// Whether a whole stretch may be decided where it stands: nothing is held.
inline int dictionary_stage_is_clear(const DictionaryStage& stage) {
    return stage.held_count == 0 && !stage.overlong;
}

// Decides a whole stretch of letters, `units[0..count)` (count at most
// stretch_bound, and the unit after them no letter), straight from where it
// stands, when the stage is clear: letters a fix stage passes through
// unchanged. Yields how many marks moved; when none did, the chosen text is
// `units` itself, nothing is reported and the stage stays clear, and the
// caller hands the stretch on (in check mode it hands on nothing).
size_t dictionary_stage_choose_in_place(DictionaryStage& stage, const uint8_t* units, size_t count);

// When marks moved: reports each, the stretch having been typed one unit
// after another from `place`, each `unit_bytes` long, and yields the chosen
// text and its length. The stage is left clear and makes nothing ready.
const uint8_t* dictionary_stage_report_in_place(DictionaryStage& stage, const UnitPlace& place, int32_t unit_bytes,
                                                size_t& chosen_count, Reporter& reporter);

// At the end of input: the stretch still held is decided and made ready.
void dictionary_stage_finish(DictionaryStage& stage, Reporter& reporter);

void dictionary_stage_release(DictionaryStage& stage);
