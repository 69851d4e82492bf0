// The stages of one run and how the input is fed to them, a block at a
// time: the decoder at the input edge, the fix stage (fix mode), the ring,
// the check pass and the writer at the output edge.
//
// The ring is drained exactly where pushing one character at a time would
// first meet the drain test (the raw indices 200 or more apart), so the
// output, the diagnostics and their interleaving never depend on how the
// input is cut into blocks.
//
// A caller sets the stages up once (every buffer is taken then), begins
// them with its streams, feeds them any number of blocks, finishes and
// releases them:
//
//     RunStages stages;
//     if (!run_stages_setup(stages, settings)) ...;   // out of memory
//     run_stages_begin(stages, output, reporter);
//     while (...) if (!run_stages_feed(stages, block, count)) break;
//     run_stages_finish(stages);
//     run_stages_release(stages);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "byte_ring.h"
#include "check_pass.h"
#include "dictionary_stage.h"
#include "fix_stage.h"
#include "keep_stage.h"
#include "reporter.h"
#include "run_plan.h"
#include "run_settings.h"
#include "text_position.h"
#include "unit_writer.h"
#include "utf8_reader.h"

constexpr int32_t ring_size = 1024;
// The ring is drained once its raw indices lie this far apart, far below its capacity.
constexpr int32_t drain_distance = 200;
// UTF-8 input is decoded this many bytes at a time into a block of units.
constexpr size_t decode_block_size = 16384;
// The ill-formed parts one piece of decoding may go on past.
constexpr size_t utf8_parts_held = 256;
// The characters behind the stand-ins wait for the writer while their
// stand-ins are in the ring or in the block of units: never more than this.
constexpr int32_t foreign_queue_size = ring_size + static_cast<int32_t>(decode_block_size) + 1;

// Check mode, -u: where the characters in the ring end, counted from the
// check pass's position as far as `write_index` (-1: not counted), while
// the ring's front stays at `read_index` and the check pass at `checked`.
struct HeldEnd {
    TextPosition at;
    TextPosition checked;
    int32_t read_index = 0;
    int32_t write_index = -1;
};

struct RunStages {
    RunSettings settings;
    RunPlan plan;            // decided once from the settings (and at begin, the reporter)
    ByteRing ring;           // storage from the heap, zero-filled at setup
    CheckState check;
    FixState fix;
    KeepState keep;          // -k in place of `fix`
    Utf8Reader decoder;      // -u only
    // -u: where the bytes the decoder has taken end, in bytes of the input
    // (offset and byte column only), for the reports about ill-formed parts.
    TextPosition input_taken;
    HeldEnd held_end;        // for the same reports in check mode
    UnitWriter writer;       // writes to `output` in fix mode, nothing in check mode
    // -u: from the heap at setup, null for TIS-620.
    uint8_t* units;                // a decoded block
    Utf8Part* parts;               // its ill-formed parts, utf8_parts_held at most
    Diagnostic* part_reports;      // the reports of a run of them, as many
    ForeignChar* foreign_entries;  // the writer's foreign queue
    uint8_t* encoded;              // the writer's buffer
    FILE* output;            // the run's output stream, looked at for write errors
    Reporter reporter;       // every diagnostic goes here: its stream, its sink, its counts
    int output_failed;       // the output stream reported an error at a drain: feed no more
    int bom_matched;         // -u: bytes of a byte order mark the input began with so far, -1 when it began otherwise
    // --dictionary (null without): the fix stage pushes into `staging`, and
    // the dictionary stage hands on to the ring what it has decided. In
    // check mode a letter-keeping stage of its own (`suggesting`, with a
    // reporter that writes nothing) shows it what the fix would write.
    const Dictionary* dictionary;
    DictionaryStage words;
    ByteRing staging;
    UnitOrigins origins;
    KeepState suggesting;
    Reporter unheard;
    int ready_unit_by_unit;  // the decided units go into the ring one at a time (the span path's plain twin, for tests)
    // A str's storage was fed (run_stages_feed_code_units) and held a lone
    // surrogate, which has no UTF-8 form: the caller refuses the text.
    int surrogate_seen;
    // The dictionary's plain twin, for tests: every unit of a canonical run
    // goes to the dictionary stage by itself, and every stretch is decided
    // afresh (no memo, nothing decided where it stands). Set after
    // run_stages_use_dictionary.
    int dictionary_plainly;
    // Fix mode: ring cells [judged_from, judged_to) hold units a canonical
    // run's scan pushed and judged, each after the one before it, that no
    // drain has taken yet (judged_to 0: none). The next drain only writes them.
    int32_t judged_from;
    int32_t judged_to;
    // Fix mode: the first placed_count units the ring holds a canonical
    // run's scan pushed and judged, the first after the last unit drained,
    // and the check pass's position has moved over them already (0: none).
    // The next drain only writes them.
    int32_t placed_count;
};

// Takes the buffers of a run for `settings` from the heap. Yields 0, having
// released what it took, when the memory cannot be had.
int run_stages_setup(RunStages& stages, const RunSettings& settings);

// Adds the dictionary stage to a run set up for fix mode or check mode.
// Yields 0, having released what it took, when its memory cannot be had.
int run_stages_use_dictionary(RunStages& stages, const Dictionary* dictionary);

// Puts the stages at the start of a run that writes to `output` and hands
// its diagnostics to (a copy of) `reporter`.
void run_stages_begin(RunStages& stages, FILE* output, const Reporter& reporter);

// The same for a run that writes its output into `array` in memory (kind 0
// for its bytes; for a run set up for UTF-8 also a str's code units).
void run_stages_begin_array(RunStages& stages, UnitArray* array, const Reporter& reporter);

// Feeds `count` input bytes. Yields 0 once the output has failed; the run
// then stops feeding and finishes.
int run_stages_feed(RunStages& stages, const uint8_t* bytes, size_t count);

// For a run set up for UTF-8: feeds `count` characters of a Python str's
// own storage, code units of `kind` bytes (1, 2 or 4) at `data`, which the
// run takes exactly as it would take their UTF-8 form (positions in bytes
// included: they count that form). A lone surrogate sets surrogate_seen.
int run_stages_feed_code_units(RunStages& stages, const uint8_t* data, int kind, size_t count);

// At the end of input: the decoder's cut-short sequence, the last cell, the
// last check pass. Leaves the ring empty.
void run_stages_finish(RunStages& stages);

// Diagnostics about the text so far: both stages and the decoder.
int64_t run_stages_reports(const RunStages& stages);

void run_stages_release(RunStages& stages);
