/*
 * Gathers the letters and marks of one stretch as they arrive, until a unit of another kind or the
 * finish call ends it. The stretch then goes to the dictionary's choice, the moves are reported at
 * the places where their marks were typed, and the resulting text is appended to the ready buffer.
 * Held units, spares and place runs describe the same stretch, so they are filled and cleared
 * together. Taking and finishing calls empty the ready buffer first, so its content must be used
 * before the next one.
 */
#include "dictionary_stage.h"

#include <cstdlib>
#include <cstring>

#include "fix_report.h"

namespace {

// A stretch decided, or handed on whole, and the rest of one call of a fix stage.
constexpr size_t ready_capacity = stretch_bound + spare_bound + origins_capacity;

// The copied word is cut at diagnostic_word_limit. A null word is allowed with length 0, since
// nothing is then copied.
void report_at(DictionaryStage& stage, DiagnosticRule rule, const UnitPlace& place, uint8_t unit, const uint8_t* word,
               size_t word_length, Reporter& reporter) {
    Diagnostic d = fix_diagnostic(rule, place);
    diagnostic_add_char(d, diagnostic_char(unit));
    const size_t kept = word_length < diagnostic_word_limit ? word_length : diagnostic_word_limit;
    if (kept > 0) memcpy(d.word, word, kept);
    d.word_length = static_cast<int32_t>(kept);
    report(reporter, d);
    stage.reports += 1;
}

// With suggest_only the ready buffer stays empty while reports are still made. Room is not checked
// here: what is added between two resets must fit ready_capacity.
void make_ready(DictionaryStage& stage, const uint8_t* units, size_t count) {
    if (stage.suggest_only) return;
    memcpy(stage.ready + stage.ready_count, units, count);
    stage.ready_count += count;
}

// Where held unit `i` was typed: from the last run that begins at or
// before it.
UnitPlace place_of(const DictionaryStage& stage, size_t i) {
    // Binary search that keeps run `low` beginning at or before `i`, and run `high`, if there is
    // one, after it. It needs one run beginning at 0. With runs beginning at 0, 5 and 9, unit 7
    // ends at the run of 5, two letters past its place.
    size_t low = 0, high = stage.place_run_count;
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (stage.place_runs[middle].first <= i) low = middle;
        else high = middle;
    }
    const PlaceRun& run = stage.place_runs[low];
    UnitPlace place = run.place;
    text_position_pass_letters(place, static_cast<int64_t>(i - run.first), run.unit_bytes);
    return place;
}

// Call it before held_count grows, because the run begins at the current count.
void note_place_run(DictionaryStage& stage, const UnitPlace& place, int32_t unit_bytes) {
    stage.place_runs[stage.place_run_count++] = PlaceRun{static_cast<uint32_t>(stage.held_count), unit_bytes, place};
}

void forget_held(DictionaryStage& stage) {
    stage.held_count = 0;
    stage.spare_count = 0;
    stage.place_run_count = 0;
}

// Decides the stretch `units[0..count)` into the stage's choice.
void choose(DictionaryStage& stage, const uint8_t* units, size_t count) {
    StretchChoice& choice = *stage.choice;
    // A hit fills the choice from the memo. The spares are passed along with the units because
    // they too affect the decision.
    if (stage.memo_off || !choice_memo_find(stage.memo, units, count, stage.spares, stage.spare_count, choice)) {
        dictionary_choose(*stage.dictionary, units, count, stage.spares, stage.spare_count, *stage.work, choice);
        if (!stage.memo_off) choice_memo_keep(stage.memo, units, count, stage.spares, stage.spare_count, choice);
    }
}

// Reports the choice's moves in the order of the input, each where its
// mark was typed (the stage's place runs say where).
void report_moves(DictionaryStage& stage, Reporter& reporter) {
    const StretchChoice& choice = *stage.choice;
    const DiagnosticRule rule = stage.suggest_only ? RULE_DICTIONARY_SUGGESTS : RULE_DICTIONARY_MOVED;
    for (size_t m = 0; m < choice.move_count; ++m) {
        const DictionaryMove& move = choice.moves[m];
        const UnitPlace place =
            move.from >= 0 ? place_of(stage, static_cast<size_t>(move.from)) : stage.spare_places[move.spare];
        report_at(stage, rule, place, move.unit, choice.units + move.word_start, move.word_length, reporter);
    }
}

// Decides the stretch held and makes the chosen text ready.
void decide(DictionaryStage& stage, Reporter& reporter) {
    if (stage.held_count == 0) return;
    choose(stage, stage.held, stage.held_count);
    // Nothing moved: the chosen text is the stretch held (the memo does not copy it).
    if (stage.choice->move_count == 0) {
        make_ready(stage, stage.held, stage.held_count);
    } else {
        // The reports read the place runs and spare places, so they come before forget_held.
        report_moves(stage, reporter);
        make_ready(stage, stage.choice->units, stage.choice->count);
    }
    forget_held(stage);
}

// Too long to decide: the stretch held is handed on as the fix stage wrote
// it, with `unit`, and so is the rest of the stretch.
void skip_overlong(DictionaryStage& stage, uint8_t unit, Reporter& reporter) {
    // The report stands at the first held unit, so it must be made before the place runs are
    // cleared.
    report_at(stage, RULE_DICTIONARY_SKIPPED, stage.place_runs[0].place, stage.held[0], nullptr, 0, reporter);
    make_ready(stage, stage.held, stage.held_count);
    make_ready(stage, &unit, 1);
    // The spares go too: none is given to a next cell in an overlong stretch.
    forget_held(stage);
    stage.overlong = 1;
}

void take_one(DictionaryStage& stage, uint8_t unit, const UnitPlace& place, Reporter& reporter) {
    if (!is_stretch_unit(unit)) {
        // The held stretch is made ready before the unit that ends it, which keeps the text in
        // order. After an overlong stretch nothing is held and this does nothing.
        decide(stage, reporter);
        stage.overlong = 0;
        make_ready(stage, &unit, 1);
        return;
    }
    if (stage.overlong) {
        make_ready(stage, &unit, 1);
        return;
    }
    if (stage.held_count == stretch_bound) {
        skip_overlong(stage, unit, reporter);
        return;
    }
    // The run covers this single unit, so no distance is ever counted from its place and 0 bytes
    // will do.
    note_place_run(stage, place, 0);
    stage.held[stage.held_count] = unit;
    stage.held_count += 1;
}

}  // namespace

int dictionary_stage_setup(DictionaryStage& stage, const Dictionary* dictionary, int suggest_only) {
    // Clears every pointer before the first allocation, so that a failure halfway can be released.
    // A stage already set up must be released first, or its buffers are lost.
    stage = DictionaryStage{};
    stage.dictionary = dictionary;
    stage.suggest_only = suggest_only;
    stage.held = static_cast<uint8_t*>(malloc(stretch_bound));
    stage.place_runs = static_cast<PlaceRun*>(malloc(stretch_bound * sizeof(PlaceRun)));
    stage.spares = static_cast<SpareMark*>(malloc(spare_bound * sizeof(SpareMark)));
    stage.spare_places = static_cast<UnitPlace*>(malloc(spare_bound * sizeof(UnitPlace)));
    stage.work = choice_work_new();
    stage.choice = static_cast<StretchChoice*>(malloc(sizeof(StretchChoice)));
    stage.ready = static_cast<uint8_t*>(malloc(ready_capacity));
    const int memo_taken = choice_memo_setup(stage.memo);
    if (!memo_taken || stage.held == nullptr || stage.place_runs == nullptr || stage.spares == nullptr || stage.spare_places == nullptr ||
        stage.work == nullptr || stage.choice == nullptr || stage.ready == nullptr) {
        dictionary_stage_release(stage);
        return 0;
    }
    return 1;
}

// Drops a stretch still undecided, but leaves the buffers and the memo's entries in place for the
// next text.
void dictionary_stage_begin(DictionaryStage& stage) {
    forget_held(stage);
    stage.overlong = 0;
    stage.ready_count = 0;
    stage.reports = 0;
}

void dictionary_stage_take(DictionaryStage& stage, const uint8_t* units, size_t count, const UnitOrigins& origins,
                           Reporter& reporter) {
    stage.ready_count = 0;
    // Runs one step past the last unit, so that a spare after it is noted as well: with two units
    // and spare_after 2, it is noted once both are taken.
    for (size_t i = 0; i <= count; ++i) {
        // The spare stands at the end of its cell, among the stretch held.
        if (origins.has_spare && static_cast<size_t>(origins.spare_after) == i && !stage.overlong &&
            stage.held_count > 0 && stage.spare_count < spare_bound) {
            // held_count is the number of units before the spare, counted from the start of the
            // stretch and not of this call.
            stage.spares[stage.spare_count] = SpareMark{static_cast<uint16_t>(stage.held_count), origins.spare_unit};
            stage.spare_places[stage.spare_count] = origins.spare_place;
            stage.spare_count += 1;
        }
        if (i == count) break;
        const UnitPlace place = static_cast<int>(i) < origins.count ? origins.places[i] : UnitPlace{};
        take_one(stage, units[i], place, reporter);
    }
}

void dictionary_stage_take_unit(DictionaryStage& stage, uint8_t unit, const UnitPlace& place, Reporter& reporter) {
    stage.ready_count = 0;
    take_one(stage, unit, place, reporter);
}

// Returns how many units were taken, which can be fewer than `count`; the caller passes the rest
// again after using the ready text. Every unit must be a stretch unit, as this is not checked
// here.
size_t dictionary_stage_take_letters(DictionaryStage& stage, const uint8_t* units, size_t count, const UnitPlace& place,
                                     int32_t unit_bytes, Reporter& reporter) {
    stage.ready_count = 0;
    if (stage.overlong) {
        const size_t taken = count < ready_capacity ? count : ready_capacity;
        make_ready(stage, units, taken);
        return taken;
    }
    const size_t room = stretch_bound - stage.held_count;
    const size_t held = count < room ? count : room;
    if (held > 0) {
        note_place_run(stage, place, unit_bytes);
        memcpy(stage.held + stage.held_count, units, held);
        stage.held_count += held;
    }
    if (held == count) return count;
    // With 4090 held and 10 given, 6 fill the stretch and the seventh makes it overlong. The
    // return value is 7, and the other 3 pass straight through on the next call.
    skip_overlong(stage, units[held], reporter);
    return held + 1;
}

// Decides the caller's units without copying them to the held buffer. Nothing may be held, since
// the stage's spares would be read as belonging to these units, and `count` must not exceed
// stretch_bound.
size_t dictionary_stage_choose_in_place(DictionaryStage& stage, const uint8_t* units, size_t count) {
    choose(stage, units, count);
    return stage.choice->move_count;
}

// Follows a choose_in_place that found moves, before any other choice replaces its result. With
// nothing held, the one run noted begins at 0 and places the whole stretch. The returned text
// belongs to the stage and lasts until the next choice or the release.
const uint8_t* dictionary_stage_report_in_place(DictionaryStage& stage, const UnitPlace& place, int32_t unit_bytes,
                                                size_t& chosen_count, Reporter& reporter) {
    stage.ready_count = 0;
    note_place_run(stage, place, unit_bytes);
    report_moves(stage, reporter);
    forget_held(stage);
    chosen_count = stage.choice->count;
    return stage.choice->units;
}

// Needed at the end of the input, where no other unit comes to close the last stretch.
void dictionary_stage_finish(DictionaryStage& stage, Reporter& reporter) {
    stage.ready_count = 0;
    decide(stage, reporter);
}

void dictionary_stage_release(DictionaryStage& stage) {
    free(stage.held);
    free(stage.place_runs);
    choice_memo_release(stage.memo);
    free(stage.spares);
    free(stage.spare_places);
    choice_work_release(stage.work);
    free(stage.choice);
    free(stage.ready);
    stage = DictionaryStage{};
}
