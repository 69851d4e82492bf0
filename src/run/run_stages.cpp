#include "run_stages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "canonical_run.h"
#include "code_unit_reader.h"
#include "stretch_letters.h"
#include "text_position.h"
#include "tis_unicode.h"

namespace {

// The one drain test. On the raw indices: once the write index has wrapped
// below the read index the distance is the free space, and the ring is
// drained at once.
int drain_due(const ByteRing& ring) { return abs(ring.write_index - ring.read_index) >= drain_distance; }

// How many bytes can be pushed, after a drain and before the write index
// wraps, until the drain test is met: between drains the write index lies
// at or above the read index, and the next drain falls when they lie 200
// apart or at once when the write index wraps past the end of the storage.
size_t room_before_drain(const ByteRing& ring) {
    const int32_t held = ring.write_index - ring.read_index;
    const int32_t to_drain = drain_distance - held, to_end = ring.size - ring.write_index;
    return static_cast<size_t>(to_drain < to_end ? to_drain : to_end);
}

void drain(RunStages& run) {
    if (run.placed_count != 0) {
        // (A later run's judged units among what follows are judged again.)
        check_pass_placed(run.check, run.ring, static_cast<size_t>(run.placed_count), run.plan.strictness,
                          run.writer, run.reporter);
        run.placed_count = 0;
        run.judged_to = 0;
        return;
    }
    if (run.judged_to != 0) {
        check_pass_judged(run.check, run.ring, run.judged_from, run.judged_to, run.plan.strictness, run.writer,
                          run.reporter);
        run.judged_to = 0;
        return;
    }
    check_pass(run.check, run.ring, run.plan.strictness, run.writer, run.reporter);
}

// Whether the output stream reported an error (an array in memory never does).
// Asked after every drain; a run's output is written by its own thread
// alone, so the flag is read without taking the stream's lock (a call that
// took 0.6% of mistyped -f's instructions, 49,000 drains on 8 MiB).
int output_stream_failed(const RunStages& run) {
    if (run.plan.fix == FIX_NONE || run.output == nullptr) return 0;
#if defined(__GLIBC__)
    return ferror_unlocked(run.output);
#else
    return ferror(run.output);
#endif
}

// After a drain in fix mode: whether the output still takes what is written.
int output_holds(RunStages& run) {
    if (output_stream_failed(run)) run.output_failed = 1;
    return !run.output_failed;
}

// The stand-ins that the letter-keeping stage removed never reach the
// writer: it is told before anything more is drained.
void forget_removed(RunStages& run) {
    for (int k = 0; k < run.keep.removed_count; ++k) writer_forget_stand_in(run.writer, run.keep.removed[k]);
}

// Units the dictionary stage decided go into the ring, drained wherever
// the drain test falls. Yields 0 when the output failed.
int hand_on_unit_by_unit(RunStages& run, const uint8_t* units, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        ring_push(run.ring, units[k]);
        if (!drain_due(run.ring)) continue;
        drain(run);
        if (!output_holds(run)) return 0;
    }
    return 1;
}

// The same, a span at a time: while the write index lies at or above the
// read index, the units before the one that meets the drain test (by the
// distance, or by the write index wrapping) cannot meet it, and go in at
// once; the test is then asked as one at a time would ask it.
int hand_on(RunStages& run, const uint8_t* units, size_t count) {
    if (run.ready_unit_by_unit) return hand_on_unit_by_unit(run, units, count);
    ByteRing& ring = run.ring;
    size_t k = 0;
    while (k < count) {
        if (ring.write_index >= ring.read_index && !drain_due(ring)) {
            const size_t room = room_before_drain(ring);
            const size_t left = count - k;
            if (left < room) {
                ring_push_span(ring, units + k, left);
                return 1;
            }
            ring_push_span(ring, units + k, room);
            k += room;
        } else {
            ring_push(ring, units[k]);
            k += 1;
        }
        if (!drain_due(ring)) continue;
        drain(run);
        if (!output_holds(run)) return 0;
    }
    return 1;
}

// What the dictionary stage has made ready.
int hand_on_ready(RunStages& run) { return hand_on(run, run.words.ready, run.words.ready_count); }

// Units of the input that a canonical run's scan passed without a rejected
// pair (at the check pass's level) go to the check pass straight from the
// input, as take_canonical_run takes them: where pushing them one at a
// time would meet the drain test, the ring's units are drained and the
// units up to there judged in place, the ring's indices moved on as the
// drain would leave them. Only the units after the last drain wait in the
// ring. Yields 0 when the output failed.
int hand_on_judged(RunStages& run, const uint8_t* units, size_t count) {
    ByteRing& ring = run.ring;
    while (count > 0) {
        if (ring.write_index < ring.read_index || drain_due(ring)) return hand_on(run, units, count);
        const size_t room = room_before_drain(ring);
        if (count < room) {
            ring_push_span(ring, units, count);
            return 1;
        }
        drain(run);
        if (pair_accepted(run.check.check_prev_byte, units[0], run.plan.strictness))
            check_span_accepted(run.check, units, room, run.writer);
        else
            check_span(run.check, units, room, run.plan.strictness, run.writer, run.reporter);
        ring_pass_by(ring, room);
        if (!output_holds(run)) return 0;
        units += room;
        count -= room;
    }
    return 1;
}

// What a fix stage pushed into the staging ring goes to the dictionary
// stage, with where it was typed.
void to_dictionary(RunStages& run) {
    uint8_t units[origins_capacity];
    size_t count = 0;
    while (!ring_is_empty(run.staging) && count < origins_capacity) units[count++] = ring_pop(run.staging);
    dictionary_stage_take(run.words, units, count, run.origins, run.reporter);
}

// Hands the fix side (fix mode) one input character, a TIS-620 byte or
// what stands for one, or the end-of-input marker. Yields 0 when the output
// failed while the dictionary stage handed on a stretch.
int fix_side_take(RunStages& run, int32_t value) {
    ByteRing& ring = run.dictionary != nullptr ? run.staging : run.ring;
    switch (run.plan.fix) {
        case FIX_KEEP:
            // A unit that only joins the cell removes no stand-in.
            if (value >= 0 && keep_join_unit(run.keep, static_cast<uint8_t>(value))) break;
            keep_input_unit(run.keep, value, ring, run.reporter);
            forget_removed(run);
            break;
        case FIX_SLOT: fix_input_byte(run.fix, value, ring, run.reporter); break;
        case FIX_NONE: return 1;
    }
    if (run.dictionary == nullptr) return 1;
    to_dictionary(run);
    if (value < 0) {
        if (!hand_on_ready(run)) return 0;
        dictionary_stage_finish(run.words, run.reporter);
    }
    return hand_on_ready(run);
}

inline int feed_unit(RunStages& run, uint8_t unit);

// --dictionary: the fix stage that feeds the dictionary stage, and where
// it reports. In check mode it is a letter-keeping stage of its own whose
// reports go nowhere: it only shows the dictionary stage what -k would write.
struct DictionaryFeed {
    KeepState* keep;  // the letter-keeping stage, or null for the slot stage
    FixState* fix;
    Reporter* reporter;
};

DictionaryFeed fix_side(RunStages& run) {
    if (run.plan.fix == FIX_NONE) return DictionaryFeed{&run.suggesting, nullptr, &run.unheard};
    if (run.plan.fix == FIX_KEEP) return DictionaryFeed{&run.keep, nullptr, &run.reporter};
    return DictionaryFeed{nullptr, &run.fix, &run.reporter};
}

// --dictionary: the run typed in canonical order that goes on from where
// the fix stage stands (as take_canonical_run), handed to the dictionary
// stage unit by unit: the stage pushes such a run unchanged, each unit where
// it was typed. Yields the end of what was taken (0: the scan cannot begin
// here); sets `output_ok` to 0 when the output failed.
size_t canonical_run_to_dictionary(RunStages& run, const DictionaryFeed& side, const uint8_t* units, size_t count,
                                   int first_taken, int& output_ok) {
    CanonicalScan scan{units, count};
    const int began = side.keep != nullptr ? keep_canonical_scan_begin(scan, *side.keep, first_taken)
                                           : canonical_scan_begin(scan, side.fix->fix_cell, first_taken);
    if (!began) return 0;
    canonical_scan_set_level(scan, run.plan.strictness);
    canonical_scan(scan, count);
    // The unit the stage holds was typed where its cell begins; the rest
    // follow one another from the stage's position.
    UnitPlace place{};
    if (first_taken && side.keep != nullptr) {
        const KeepState& keep = *side.keep;
        place = keep.cell_at;
    } else if (first_taken) {
        place = side.fix->slot_place[side.fix->fix_cell.consonant != 0 ? 1 : 0];
    }
    // Copies to count on: `at` is where unit `placed` was typed, moved on
    // only when a place is asked for.
    TextPosition at = side.keep != nullptr ? side.keep->keep_at : side.fix->fix_at;
    InputBytes bytes = side.keep != nullptr ? side.keep->keep_bytes : side.fix->fix_bytes;
    if (run.dictionary_plainly) {
        // The plain twin: each unit to the stage by itself, where it was typed.
        for (size_t k = 0; k < scan.pushed_end; ++k) {
            if (k >= scan.first) {
                place = at;
                input_position_pass(at, bytes, units[k]);
            }
            dictionary_stage_take_unit(run.words, units[k], place, run.reporter);
            if (run.words.ready_count > 0 && !hand_on_ready(run)) {
                output_ok = 0;
                return scan.settled_end;
            }
        }
        if (side.keep != nullptr) keep_adopt_canonical_run(*side.keep, scan);
        else fix_adopt_canonical_run(*side.fix, scan);
        return scan.settled_end;
    }
    size_t placed = scan.first;
    auto place_at = [&](size_t i) {
        if (placed < i) input_position_pass_run(at, bytes, units + placed, i - placed);
        placed = i;
        return at;
    };
    DictionaryStage& words = run.words;
    // Units [pending, k) are decided, unchanged, and wait to be handed on
    // as one span: stretches in which nothing moved and what lies between.
    // (In check mode the stage only reports, and nothing is handed on.)
    const int hands_on = !words.suggest_only;
    size_t pending = 0;
    int failed = 0;
    // With no rejected pair in the run, they go to the check pass from where
    // they stand (hand_on_judged).
    const int judged = !scan.rejected_seen;
    auto hand_on_pending = [&](size_t to) {
        if (hands_on && !failed && to > pending)
            failed = judged ? !hand_on_judged(run, units + pending, to - pending) : !hand_on(run, units + pending, to - pending);
        pending = to;
    };
    size_t k = 0;
    while (k < scan.pushed_end && !failed) {
        const int letter = k >= scan.first && is_stretch_unit(units[k]);
        size_t end = k + 1;
        int movable = 0;  // a mark that may move stands among the letters [k, end)
        if (letter) end = stretch_letters_end(units, k, scan.pushed_end, movable);
        if (letter && end < scan.pushed_end && end - k <= stretch_bound && dictionary_stage_is_clear(words)) {
            // A whole stretch with nothing held before it is decided where
            // it stands (a stretch with no mark that may move has no site,
            // and stays as it is); what follows it up to the next letter
            // goes on as the stage would make it ready, a unit at a time.
            size_t after = end + 1;
            while (after < scan.pushed_end && !is_stretch_unit(units[after])) ++after;
            if (movable && dictionary_stage_choose_in_place(words, units + k, end - k) > 0) {
                hand_on_pending(k);
                size_t chosen_count = 0;
                const uint8_t* const chosen =
                    dictionary_stage_report_in_place(words, place_at(k), static_cast<int32_t>(input_letter_length(bytes, units[k])),
                                                     chosen_count, run.reporter);
                if (hands_on && !failed) failed = !hand_on(run, chosen, chosen_count);
                pending = end;
            }
            k = after;
            continue;
        }
        hand_on_pending(k);
        if (failed) break;
        if (letter) {
            // Letters into the stretch held, each one a letter's length.
            const int64_t length = input_letter_length(bytes, units[k]);
            const size_t taken = dictionary_stage_take_letters(words, units + k, end - k, place_at(k),
                                                               static_cast<int32_t>(length), run.reporter);
            text_position_pass_letters(at, static_cast<int64_t>(taken), length);
            placed = k + taken;
            k += taken;
        } else {
            if (k >= scan.first) {
                place = place_at(k);
                input_position_pass(at, bytes, units[k]);
                placed = k + 1;
            }
            dictionary_stage_take_unit(words, units[k], place, run.reporter);
            k += 1;
        }
        pending = k;
        failed = words.ready_count > 0 && !hand_on_ready(run);
    }
    hand_on_pending(k);
    if (failed) {
        output_ok = 0;
        return scan.settled_end;
    }
    if (side.keep != nullptr) {
        keep_adopt_canonical_run(*side.keep, scan);
    } else {
        fix_adopt_canonical_run(*side.fix, scan);  // which notes where the unit the cell now holds was read
    }
    return scan.settled_end;
}

// --dictionary: one unit through the fix side's own stage. In check mode
// the unit then goes to the check pass, as without the dictionary: so the
// suggestions and the check pass's reports come in the same order however
// the input is cut into blocks.
int fix_side_unit(RunStages& run, const DictionaryFeed& side, uint8_t unit) {
    if (run.plan.fix != FIX_NONE) return feed_unit(run, unit);
    keep_input_unit(*side.keep, unit, run.staging, *side.reporter);
    to_dictionary(run);
    return feed_unit(run, unit);
}

// --dictionary: units through the fix side, canonical runs a unit at a time
// straight to the dictionary stage. The zero-width characters that a
// letter-keeping stage of a UTF-8 run removes go to the stage itself.
int dictionary_span(RunStages& run, const uint8_t* units, size_t count) {
    const DictionaryFeed side = fix_side(run);
    const int zero_width_stops = side.keep != nullptr && run.plan.encoding == INPUT_UTF8;
    auto next_stop_at = [&](size_t from) {
        if (!zero_width_stops) return count;
        const void* found = memchr(units + from, zero_width_unit, count - from);
        return found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - units) : count;
    };
    // In check mode every unit goes through the suggesting stage by itself
    // (see fix_side_unit).
    if (run.plan.fix == FIX_NONE) {
        for (size_t i = 0; i < count; ++i) fix_side_unit(run, side, units[i]);
        return 1;
    }
    int output_ok = 1;
    size_t i = 0;
    size_t stop = next_stop_at(0);
    while (i < count) {
        if (stop < i) stop = next_stop_at(i);
        size_t taken = i > 0 ? canonical_run_to_dictionary(run, side, units + i - 1, stop - i + 1, 1, output_ok) : 0;
        if (taken > 0)
            i += taken - 1;
        else if (output_ok && i < stop)
            i += canonical_run_to_dictionary(run, side, units + i, stop - i, 0, output_ok);
        if (!output_ok) return 0;
        if (i == count) break;
        if (!fix_side_unit(run, side, units[i])) return 0;
        ++i;
    }
    return 1;
}

void suggest_finish(RunStages& run) {
    keep_input_unit(run.suggesting, end_of_input, run.staging, run.unheard);
    to_dictionary(run);
    dictionary_stage_finish(run.words, run.reporter);
}

// Hands one input character to the stages and drains the ring when the
// test says so. Yields 0 when the output stream has failed, which ends the
// run.
inline int feed_unit(RunStages& run, uint8_t unit) {
    if (run.plan.fix != FIX_NONE) {
        if (!fix_side_take(run, unit)) return 0;
    } else {
        ring_push(run.ring, unit);
    }
    if (!drain_due(run.ring)) return 1;
    drain(run);
    return output_holds(run);
}

// Check mode: the units go to the check pass exactly as pushing them one by
// one and draining where the test first falls would take them. Between
// drains the write index lies at or above the read index, and a drain falls
// when they lie 200 apart or at once when the write index wraps past the
// end of the storage; so where the drains fall follows from the indices
// alone. Every unit that a drain would take is judged straight from the
// input, as many drains' worth in one span as the input holds, and the
// ring's indices are moved on as the drains would have left them; only the
// units after the last drain wait in the ring, as they would. In check mode
// nothing is written between drains but the check pass's own reports, so
// judging in one span what several drains judge gives the same lines in
// the same order.
int push_span(RunStages& run, const uint8_t* units, size_t count) {
    ByteRing& ring = run.ring;
    size_t room = room_before_drain(ring);
    if (count < room) {
        ring_push_span(ring, units, count);
        return 1;
    }
    // The first drain takes what the ring holds and `room` units more.
    drain(run);
    size_t judged = room;
    ring_pass_by(ring, room);
    // Each drain after it takes one stretch of an empty ring.
    for (;;) {
        size_t stretch = room_before_drain(ring);
        if (count - judged < stretch) break;
        ring_pass_by(ring, stretch);
        judged += stretch;
    }
    check_span(run.check, units, judged, run.plan.strictness, run.writer, run.reporter);
    ring_push_span(ring, units + judged, count - judged);
    return 1;
}

// A scan of `count` units, as CanonicalScan{units, count} makes it, but
// copied from a blank record the compiler cannot see into: a record this
// size it clears in place with `rep stos`, whose start-up costs more than
// the copy (vector moves) on the mistyped text's 27,000 tries of a run in
// 8 MiB.
inline CanonicalScan fresh_scan(const uint8_t* units, size_t count) {
    static const CanonicalScan blank{nullptr, 0};
    const CanonicalScan* from = &blank;
    asm("" : "+r"(from));
    CanonicalScan scan = *from;
    scan.bytes = units;
    scan.length = count;
    return scan;
}

// Fix mode: takes the run of input typed in canonical order that goes on
// from where the fix stage stands (canonical_scan_begin), pushing it into
// the ring exactly as the fix stage would and draining where the drain test
// falls. The units the fix stage would have pushed go to the check pass
// straight from the input. Yields the end of what was taken (0 when the
// scan cannot begin here); sets `output_ok` to 0 when the output failed at
// a drain.
size_t take_canonical_run(RunStages& run, const uint8_t* units, size_t count, int first_taken, int& output_ok) {
    ByteRing& ring = run.ring;
    CanonicalScan scan = fresh_scan(units, count);
    // The letter-keeping stage does on such a run what the slot stage does.
    const int began = run.plan.fix == FIX_KEEP ? keep_canonical_scan_begin(scan, run.keep, first_taken)
                                               : canonical_scan_begin(scan, run.fix.fix_cell, first_taken);
    if (!began) return 0;
    canonical_scan_set_level(scan, run.plan.strictness);
    size_t drained_to = 0;  // input units before this are in the ring's storage or drained
    // The check pass's position is moved over the clean pieces once, not a
    // drain at a time: over [uncounted_from, drained_to) before the pass
    // next looks at it (a piece with a rejected pair, which it reports, or
    // the run's end). The first such count, from the run's start, is the
    // stage's position's too.
    size_t uncounted_from = 0;
    const auto place_check_pass = [&](size_t to) {
        if (to == uncounted_from) return;
        const size_t count = to - uncounted_from;
        const LineFeeds feeds = line_feeds(units + uncounted_from, count);
        text_position_pass_bytes_counted(run.check.check_at, count, feeds);
        if (uncounted_from == 0) {
            scan.counted = feeds;
            scan.counted_end = count;
        }
        uncounted_from = to;
    };
    for (;;) {
        // Between drains the write index lies at or above the read index. A
        // drain falls once 200 units are held, or when the write index wraps.
        size_t held = static_cast<size_t>(ring_held(ring));
        size_t falls_at = static_cast<size_t>(std::min(drain_distance, ring.size - ring.read_index));
        canonical_scan(scan, drained_to + (falls_at - held));
        if (scan.pushed_end - drained_to + held < falls_at) break;
        // After the first drain the ring holds nothing (the pieces pass it by).
        if (held != 0) drain(run);
        size_t pushed = scan.pushed_end - drained_to;
        // The scan has judged every pair but the first; a clean piece needs no second look.
        int clean = !scan.rejected_seen && pushed > 0 &&
                    pair_accepted(run.check.check_prev_byte, units[drained_to], run.plan.strictness);
        if (clean) {
            check_span_accepted_unplaced(run.check, units + drained_to, pushed, run.writer);
        } else {
            place_check_pass(drained_to);
            check_span(run.check, units + drained_to, pushed, run.plan.strictness, run.writer, run.reporter);
            uncounted_from = drained_to + pushed;
        }
        ring_pass_by(ring, pushed);
        drained_to = scan.pushed_end;
        canonical_scan_restart_rejects(scan);
        if (!output_holds(run)) {
            place_check_pass(drained_to);
            output_ok = 0;
            return scan.settled_end;
        }
    }
    // What was pushed since the last drain waits in the ring, as it would;
    // the next drain need not judge again what the scan judged. When the
    // ring holds nothing before it and its first unit is accepted after the
    // last one drained, none of it is rejected: the check pass's position
    // moves over it with the rest of the run, and the drain only writes it.
    const int32_t pushed_at = ring.write_index;
    const size_t waiting = scan.pushed_end - drained_to;
    const int placed = ring_is_empty(ring) && !scan.rejected_seen && waiting > 0 &&
                       waiting < static_cast<size_t>(ring.size - pushed_at) &&
                       pair_accepted(run.check.check_prev_byte, units[drained_to], run.plan.strictness);
    place_check_pass(placed ? scan.pushed_end : drained_to);
    ring_push_span(ring, units + drained_to, waiting);
    if (placed) {
        run.placed_count = static_cast<int32_t>(waiting);
    } else if (!scan.rejected_seen && waiting >= 2) {
        run.judged_from = pushed_at + 1;
        run.judged_to = pushed_at + static_cast<int32_t>(waiting);
    }
    // And the cell under way where the scan stopped: the stage would only
    // add its units to the cell.
    if (run.plan.fix == FIX_KEEP) {
        keep_adopt_canonical_run(run.keep, scan);
        keep_adopt_cell_under_way(run.keep, scan);
    } else {
        fix_adopt_canonical_run(run.fix, scan);
        fix_adopt_cell_under_way(run.fix, scan);
    }
    return scan.position;
}

// Where the canonical runs must stop: -k -u removes a zero-width character
// between a letter and its mark, which the automaton would pass by, so
// each one goes to the stage itself. Elsewhere nowhere (count).
size_t next_stop(const RunStages& run, const uint8_t* units, size_t from, size_t count) {
    if (!(run.plan.fix == FIX_KEEP && run.plan.encoding == INPUT_UTF8)) return count;
    const void* found = memchr(units + from, zero_width_unit, count - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - units) : count;
}

// Whether `unit` begins a new cell for the fix stage, which then pushes
// the cell it holds and takes the unit into an empty cell.
int begins_cell(const RunStages& run, uint8_t unit) {
    return run.plan.fix == FIX_KEEP ? keep_unit_begins_cell(run.keep, unit) : fix_byte_begins_cell(run.fix, unit);
}

// The first half of the fix stage's take of such a unit, and the drain the
// test asks for after it, as feed_unit makes it. Yields 0 when the output
// failed.
int flush_before_run(RunStages& run) {
    if (run.plan.fix == FIX_KEEP) {
        keep_flush_cell(run.keep, run.ring, run.reporter);
        forget_removed(run);
    } else {
        fix_flush_cell(run.fix, run.ring, run.reporter);
    }
    if (!drain_due(run.ring)) return 1;
    drain(run);
    return output_holds(run);
}

int fix_span(RunStages& run, const uint8_t* units, size_t count) {
    // A canonical run, too, holds ambiguous marks: it goes to the dictionary stage.
    if (run.dictionary != nullptr) return dictionary_span(run, units, count);
    int output_ok = 1;
    size_t i = 0;
    size_t stop = next_stop(run, units, 0, count);
    while (i < count) {
        if (stop < i) stop = next_stop(run, units, i, count);
        // A run can go on from a cell that the unit just taken began, or
        // from an empty cell; after a mistake the composer takes the units
        // until its cell is one of these.
        const int held = run.settings.keep_letters ? keep_canonical_cell_held(run.keep)
                                                   : canonical_cell_held(run.fix.fix_cell);
        size_t taken = held == 1 && i > 0 ? take_canonical_run(run, units + i - 1, stop - i + 1, 1, output_ok) : 0;
        if (taken > 0)
            i += taken - 1;
        else if (held == 0 && output_ok && i < stop)
            i += take_canonical_run(run, units + i, stop - i, 0, output_ok);
        else if (output_ok && i < stop && begins_cell(run, units[i])) {
            // The composer would push the cell it holds and take the unit
            // into an empty cell: the run goes on from there instead (on
            // the bench's mistyped text 21,000 times in 8 MiB, each a
            // composer's call and a run's failed first look saved).
            if (!flush_before_run(run)) return 0;
            i += take_canonical_run(run, units + i, stop - i, 0, output_ok);
        }
        if (!output_ok) return 0;
        if (i == count) break;
        // The unit that ended the run goes through the composer.
        if (!feed_unit(run, units[i])) return 0;
        ++i;
    }
    return 1;
}

// Units, from TIS-620 input or decoded from UTF-8, go the same way: a span
// at a time.
int feed_units(RunStages& run, const uint8_t* units, size_t count) {
    if (count == 0) return 1;
    if (run.dictionary != nullptr && run.plan.fix == FIX_NONE) return dictionary_span(run, units, count);
    return run.plan.fix != FIX_NONE ? fix_span(run, units, count) : push_span(run, units, count);
}

// Counts `count` bytes of input as taken by the decoder.
void note_input_bytes(RunStages& run, const uint8_t* bytes, size_t count) {
    text_position_pass_text(run.input_taken, bytes, count);
}

// The position of the next character to go to the stages, for the report
// about an ill-formed part. The stages count the same characters the same
// way, so it is taken from them rather than counted a second time: from
// the fix stage, which has taken every character fed; in check mode from
// the check pass and the characters still in the ring. Only its line and
// column are used.
//
// In check mode the count over the ring is kept from one report to the
// next and goes on over what was pushed since, for as long as nothing was
// popped: text with an ill-formed part every few bytes would otherwise
// count up to a drain's worth of held characters for each of them.
const TextPosition& next_character_place(RunStages& run) {
    switch (run.plan.fix) {
        case FIX_KEEP: return run.keep.keep_at;
        case FIX_SLOT: return run.fix.fix_at;
        case FIX_NONE: break;
    }
    const ByteRing& ring = run.ring;
    HeldEnd& held = run.held_end;
    const TextPosition& checked = run.check.check_at;
    // Nothing popped since: the read index and the check pass stand where
    // they stood (any pop moves the check pass on).
    const int same_front = held.write_index >= 0 && held.read_index == ring.read_index &&
                           held.checked.line == checked.line && held.checked.column == checked.column &&
                           held.checked.offset == checked.offset;
    if (!same_front) {
        held.at = checked;
        held.checked = checked;
        held.read_index = ring.read_index;
        held.write_index = ring.read_index;
    }
    if (ring.write_index < held.write_index) {
        text_position_pass_bytes(held.at, ring.storage + held.write_index,
                                 static_cast<size_t>(ring.size - held.write_index));
        held.write_index = 0;
    }
    text_position_pass_bytes(held.at, ring.storage + held.write_index,
                             static_cast<size_t>(ring.write_index - held.write_index));
    held.write_index = ring.write_index;
    return held.at;
}

// Reports the ill-formed part `part`, the last bytes the decoder gave back.
void report_ill_formed(RunStages& run, const ForeignChar& part) {
    Diagnostic d{};
    d.stage = STAGE_DECODE;
    d.rule = RULE_INVALID_UTF8;
    const TextPosition& at = next_character_place(run);
    d.column = at.column;
    d.line = at.line;
    d.file_line = d.line;
    d.file_column = d.column;
    // The input's bytes are counted as far as the part's end. A line feed
    // is never part of one.
    d.offset = run.input_taken.offset - part.length;
    d.file_byte_column = run.input_taken.byte_column - part.length;
    for (int i = 0; i < part.length; ++i) d.bytes[i] = part.bytes[i];
    d.byte_count = part.length;
    report(run.reporter, d);
}

// Whether a stand-in fed now goes straight into the ring as it came, with
// no report and no drain: nothing is held before it (the fix side's cell
// is empty; after a stand-in it always is) and the drain test is not met.
// Then as many stand-ins as fit before the drain falls go in as one span,
// which the span paths push exactly as one at a time.
int stand_ins_pass(const RunStages& run) {
    const ByteRing& ring = run.ring;
    if (run.dictionary != nullptr || ring.write_index < ring.read_index || drain_due(ring)) return 0;
    switch (run.plan.fix) {
        case FIX_KEEP: return keep_canonical_cell_held(run.keep) == 0 && !run.keep.zero_width_on_trial;
        case FIX_SLOT: return canonical_cell_held(run.fix.fix_cell) == 0;
        case FIX_NONE: break;
    }
    return 1;
}

// A stretch of stand-ins from `units` on, `count` of them, among which
// stand the stand-ins of ill-formed parts `parts` [0, part_count) (the
// others are characters that have no TIS-620 byte: text that is not UTF-8
// holds many such that happen to be well formed), while a stand-in passes
// straight into the ring: the parts reported a run at a time and the
// stand-ins fed as one span, up to the last part among as many as go in
// before the drain falls, which then falls after the last part was
// reported, as one at a time has it. The characters behind the stand-ins
// take bytes from 0x80 only, so no line feed: each stands a column after
// the one before, and its bytes begin where the one before ends, the
// first at `counted` in `piece` (whose bytes are counted that far). Yields
// how many parts were taken (0 when stand-ins do not pass straight in
// now); `fed` is moved past their stand-ins, and 0 put in `output_ok` when
// the output failed at the drain.
size_t feed_ill_formed_run(RunStages& run, const Utf8Part* parts, size_t part_count, size_t& fed, size_t count,
                           const uint8_t* piece, size_t counted, int& output_ok) {
    if (!stand_ins_pass(run)) return 0;
    const size_t room = room_before_drain(run.ring);
    const size_t window_end = fed + (count < room ? count : room);
    size_t taken = 0;
    while (taken < part_count && parts[taken].unit_index < window_end) ++taken;
    if (taken == 0) return 0;
    const TextPosition& at = next_character_place(run);
    const int64_t offset_at = run.input_taken.offset, byte_column_at = run.input_taken.byte_column;
    Diagnostic* const reports = run.part_reports;
    for (size_t k = 0; k < taken; ++k) {
        const Utf8Part& part = parts[k];
        Diagnostic& d = reports[k];
        d.column = at.column + static_cast<int64_t>(part.unit_index - fed);
        d.line = at.line;
        d.file_line = d.line;
        d.file_column = d.column;
        const int64_t before = static_cast<int64_t>(part.end - part.bytes.length - counted);
        d.offset = offset_at + before;
        d.file_byte_column = byte_column_at + before;
        for (int i = 0; i < 4; ++i) d.bytes[i] = i < part.bytes.length ? part.bytes.bytes[i] : 0;
        d.byte_count = part.bytes.length;
    }
    report_each(run.reporter, reports, taken);
    const Utf8Part& last = parts[taken - 1];
    note_input_bytes(run, piece + counted, last.end - counted);
    output_ok = feed_units(run, run.units + fed, last.unit_index + 1 - fed);
    fed = last.unit_index + 1;
    return taken;
}

// An ill-formed part is reported when its turn comes to go to the stages,
// after everything before it has gone.
//
// The part's stand-in goes to the stages by itself, as the unit-at-a-time
// path takes it: the span paths would only set up a scan to take one unit.
int feed_ill_formed(RunStages& run, const uint8_t* unit, const ForeignChar& part) {
    report_ill_formed(run, part);
    if (run.dictionary != nullptr) return feed_units(run, unit, 1);
    return feed_unit(run, *unit);
}

// A byte order mark at the start of UTF-8 input is not counted in line 1's
// columns by the forms that give file positions; it can come a byte at a
// time, and it is whole before anything after it is reported.
void note_byte_order_mark(RunStages& run, const uint8_t* bytes, size_t count) {
    const uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
    for (size_t i = 0; i < count && run.bom_matched >= 0 && run.bom_matched < 3; ++i)
        run.bom_matched = bytes[i] == mark[run.bom_matched] ? run.bom_matched + 1 : -1;
    if (run.bom_matched == 3) {
        run.reporter.line_one_chars_skipped = 1;
        run.reporter.line_one_bytes_skipped = 3;
    }
}

// A block of UTF-8 input: decoded a piece at a time, each piece going on
// past as many ill-formed parts as `parts` holds; the units between the
// parts go to the stages a span at a time, and each part is reported just
// before its stand-in goes, with the input's bytes counted as far as its end.
int feed_utf8(RunStages& run, const uint8_t* bytes, size_t count) {
    if (run.bom_matched >= 0 && run.bom_matched < 3) note_byte_order_mark(run, bytes, count);
    ForeignQueue* foreign = writer_foreign_queue(run.writer);
    size_t at = 0;
    while (at < count) {
        size_t take = std::min(count - at, decode_block_size);
        size_t part_count = 0;
        Utf8Decoded decoded =
            utf8_decode_parts(run.decoder, bytes + at, take, run.units, foreign, run.parts, utf8_parts_held, part_count);
        size_t fed = 0;     // units handed on
        size_t counted = 0; // bytes of the piece counted as taken
        size_t k = 0;
        while (k < part_count) {
            const Utf8Part& part = run.parts[k];
            if (!feed_units(run, run.units + fed, part.unit_index - fed)) return 0;
            note_input_bytes(run, bytes + at + counted, part.end - counted);
            counted = part.end;
            if (!feed_ill_formed(run, run.units + part.unit_index, part.bytes)) return 0;
            fed = part.unit_index + 1;
            k += 1;
            // The stand-ins right after it and the parts among them, a run at a time.
            for (;;) {
                size_t stand_ins = 0;
                while (fed + stand_ins < decoded.count && run.units[fed + stand_ins] == foreign_char_unit) ++stand_ins;
                int output_ok = 1;
                const size_t taken =
                    feed_ill_formed_run(run, run.parts + k, part_count - k, fed, stand_ins, bytes + at, counted, output_ok);
                if (!output_ok) return 0;
                if (taken == 0) break;
                k += taken;
                counted = run.parts[k - 1].end;
            }
        }
        note_input_bytes(run, bytes + at + counted, decoded.consumed - counted);
        at += decoded.consumed;
        if (!feed_units(run, run.units + fed, decoded.count - fed)) return 0;
    }
    return 1;
}

// A str's storage: read a block at a time into units, as feed_utf8 reads
// the same characters' UTF-8 form; a byte order mark is one character.
int feed_code_units(RunStages& run, const uint8_t* data, int kind, size_t count) {
    if (run.bom_matched == 0 && count > 0) {
        uint32_t first = 0;
        memcpy(&first, data, static_cast<size_t>(kind));  // little-endian: the first code unit
        run.bom_matched = first == 0xFEFF ? 3 : -1;
        if (run.bom_matched == 3) {
            run.reporter.line_one_chars_skipped = 1;
            run.reporter.line_one_bytes_skipped = 3;
        }
    }
    ForeignQueue* foreign = writer_foreign_queue(run.writer);
    size_t at = 0;
    while (at < count) {
        const size_t take = std::min(count - at, decode_block_size);
        code_units_decode(data + at * static_cast<size_t>(kind), kind, take, run.units, foreign, run.surrogate_seen);
        at += take;
        if (!feed_units(run, run.units, take)) return 0;
    }
    return 1;
}

// The end of input: the cut-short sequence, the last cell, the last pass.
void finish_stages(RunStages& stages) {
    if (stages.output_failed) return;
    uint8_t last;
    ForeignChar part;
    if (stages.plan.encoding == INPUT_UTF8 &&
        utf8_decode_finish(stages.decoder, &last, &part, writer_foreign_queue(stages.writer)) &&
        !feed_ill_formed(stages, &last, part))
        return;
    if (!fix_side_take(stages, end_of_input)) return;
    if (stages.dictionary != nullptr && stages.plan.fix == FIX_NONE) suggest_finish(stages);
    drain(stages);
}

}  // namespace

int run_stages_setup(RunStages& stages, const RunSettings& settings) {
    stages.settings = settings;
    stages.plan = run_plan(settings);
    const RunPlan& plan = stages.plan;
    stages.ring.storage = static_cast<uint8_t*>(malloc(ring_size));
    stages.units = nullptr;
    stages.parts = nullptr;
    stages.part_reports = nullptr;
    stages.ready_unit_by_unit = 0;
    stages.dictionary_plainly = 0;
    stages.foreign_entries = nullptr;
    stages.encoded = nullptr;
    stages.dictionary = nullptr;
    stages.words = DictionaryStage{};
    stages.staging = ByteRing{};
    int taken = stages.ring.storage != nullptr;
    if (taken && plan.encoding == INPUT_UTF8) {
        stages.units = static_cast<uint8_t*>(malloc(decode_block_size + 1 + utf8_unit_slack));
        stages.foreign_entries = static_cast<ForeignChar*>(malloc(sizeof(ForeignChar) * foreign_queue_size));
        stages.parts = static_cast<Utf8Part*>(malloc(sizeof(Utf8Part) * utf8_parts_held));
        stages.part_reports = static_cast<Diagnostic*>(malloc(sizeof(Diagnostic) * utf8_parts_held));
        taken = stages.units != nullptr && stages.foreign_entries != nullptr && stages.parts != nullptr &&
                stages.part_reports != nullptr;
        // What the reports of ill-formed parts have in common, once.
        for (size_t k = 0; taken && k < utf8_parts_held; ++k) {
            Diagnostic& d = stages.part_reports[k];
            d = Diagnostic{};
            d.stage = STAGE_DECODE;
            d.rule = RULE_INVALID_UTF8;
        }
    }
    // The writer's buffer: UTF-8 is assembled there, and fix mode over
    // TIS-620 gathers its bytes there.
    if (taken && (plan.encoding == INPUT_UTF8 || plan.fix != FIX_NONE)) {
        stages.encoded = static_cast<uint8_t*>(malloc(writer_buffer_size + writer_buffer_slack));
        taken = stages.encoded != nullptr;
    }
    if (!taken) {
        run_stages_release(stages);
        return 0;
    }
    memset(stages.ring.storage, 0, ring_size);
    stages.ring = ByteRing{0, 0, ring_size, stages.ring.storage};
    return 1;
}

// The staging ring holds what one call of a fix stage pushes.
constexpr int32_t staging_size = 64;

int run_stages_use_dictionary(RunStages& stages, const Dictionary* dictionary) {
    stages.staging.storage = static_cast<uint8_t*>(calloc(staging_size, 1));
    if (stages.staging.storage == nullptr || !dictionary_stage_setup(stages.words, dictionary, stages.plan.fix == FIX_NONE)) {
        run_stages_release(stages);
        return 0;
    }
    stages.staging = ByteRing{0, 0, staging_size, stages.staging.storage};
    stages.dictionary = dictionary;
    return 1;
}

namespace {

void begin_stages(RunStages& stages, FILE* output, UnitArray* array, const Reporter& reporter) {
    stages.ring.read_index = stages.ring.write_index = 0;
    stages.judged_to = 0;
    stages.placed_count = 0;
    stages.check = CheckState{};
    stages.fix = FixState{};
    stages.keep = KeepState{};
    RunPlan& plan = stages.plan;
    plan_reports(plan, reporter);
    const int utf8 = plan.encoding == INPUT_UTF8;
    if (utf8) stages.keep.zero_width_unit = zero_width_unit;
    stages.decoder = Utf8Reader{};
    stages.input_taken = TextPosition{};
    stages.held_end = HeldEnd{};
    FILE* written = plan.fix != FIX_NONE ? output : nullptr;
    if (plan.fix != FIX_NONE && array != nullptr)
        stages.writer = unit_array_writer(array, utf8, stages.foreign_entries, foreign_queue_size, stages.encoded);
    else
        stages.writer = utf8 ? utf8_writer(written, stages.foreign_entries, foreign_queue_size, stages.encoded)
                             : tis620_writer(written);
    if (!utf8) stages.writer.encoded = stages.encoded;
    stages.writer.write_rejected = plan.fix == FIX_KEEP;
    // Reports that give positions in bytes need the length of every UTF-8
    // character: the fix stage and, with no output, the writer count them.
    if (utf8 && plan.byte_positions) {
        stages.writer.count_bytes = 1;
        const InputBytes counted{utf8_unit_lengths.length, &stages.writer.foreign, 0};
        stages.fix.fix_bytes = counted;
        stages.keep.keep_bytes = counted;
    }
    stages.output = output;
    stages.reporter = reporter;
    stages.output_failed = 0;
    stages.bom_matched = 0;
    stages.surrogate_seen = 0;
    if (stages.dictionary != nullptr) {
        stages.staging.read_index = stages.staging.write_index = 0;
        dictionary_stage_begin(stages.words);
        stages.words.memo_off = stages.dictionary_plainly;
        choice_work_walk_plainly(*stages.words.work, stages.dictionary_plainly);
        stages.fix.origins = &stages.origins;
        stages.keep.origins = &stages.origins;
        // Check mode: what -k would write, from the same units, and the
        // same positions in bytes.
        stages.suggesting = KeepState{};
        stages.suggesting.zero_width_unit = stages.keep.zero_width_unit;
        stages.suggesting.keep_bytes = stages.keep.keep_bytes;
        stages.suggesting.origins = &stages.origins;
        stages.unheard = Reporter{};
    }
}

}  // namespace

void run_stages_begin(RunStages& stages, FILE* output, const Reporter& reporter) {
    begin_stages(stages, output, nullptr, reporter);
}

void run_stages_begin_array(RunStages& stages, UnitArray* array, const Reporter& reporter) {
    begin_stages(stages, nullptr, array, reporter);
}

int run_stages_feed(RunStages& stages, const uint8_t* bytes, size_t count) {
    if (stages.output_failed) return 0;
    int output_ok =
        stages.plan.encoding == INPUT_UTF8 ? feed_utf8(stages, bytes, count) : feed_units(stages, bytes, count);
    // What the block gave is written before the next is read.
    writer_flush(stages.writer);
    if (output_stream_failed(stages)) stages.output_failed = 1;
    return output_ok && !stages.output_failed;
}

int run_stages_feed_code_units(RunStages& stages, const uint8_t* data, int kind, size_t count) {
    if (stages.output_failed) return 0;
    const int output_ok = feed_code_units(stages, data, kind, count);
    writer_flush(stages.writer);
    return output_ok && !stages.output_failed;
}

void run_stages_finish(RunStages& stages) {
    finish_stages(stages);
    writer_flush(stages.writer);
}

int64_t run_stages_reports(const RunStages& stages) { return stages.reporter.reports; }

void run_stages_release(RunStages& stages) {
    free(stages.ring.storage);
    free(stages.units);
    free(stages.parts);
    free(stages.part_reports);
    free(stages.foreign_entries);
    free(stages.encoded);
    free(stages.staging.storage);
    dictionary_stage_release(stages.words);
    stages.staging.storage = nullptr;
    stages.dictionary = nullptr;
    stages.ring.storage = nullptr;
    stages.units = nullptr;
    stages.parts = nullptr;
    stages.part_reports = nullptr;
    stages.foreign_entries = nullptr;
    stages.encoded = nullptr;
}
