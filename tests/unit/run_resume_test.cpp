// Mistyped text through the run's stages, held against the plain per-byte
// stages (reference_run: one unit at a time, a drain whenever the ring's
// indices lie 200 apart): the canonical-run scan stops at each mistake, the
// composer takes the units after it, and the scan goes on from where it
// stopped. With one mistake moved over every offset of a real text, a stop
// falls at every place of the scan's stretches and of the drain
// schedule; the output and standard error must be the reference's byte for
// byte, in TIS-620 and in UTF-8, in fix mode and with -k.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mistyped_text.h"
#include "reference_run.h"
#include "run_stages.h"
#include "test_support.h"
#include "utf8_form.h"

namespace {

struct Got {
    std::string out;
    std::string err;
};

// The run's stages fed `input` in blocks of `block` bytes.
Got run_stages_on(const std::string& input, const RunSettings& settings, size_t block) {
    RunStages stages;
    Got got;
    if (!run_stages_setup(stages, settings)) return got;
    CapturedStream out, err;
    run_stages_begin(stages, out.stream, plain_reporter(err.stream));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t at = 0; at < input.size(); at += block)
        if (!run_stages_feed(stages, bytes + at, std::min(block, input.size() - at))) break;
    run_stages_finish(stages);
    run_stages_release(stages);
    got.out = out.text();
    got.err = err.text();
    return got;
}

TEST(RunResume, MistypedTextAtEveryOffsetMatchesThePerByteStages) {
    const std::string clean = clean_text();
    ASSERT_GT(clean.size(), 600u);
    size_t reported = 0;
    for (size_t offset = 0; offset < clean.size() && !HasFatalFailure(); ++offset) {
        // One mistake that moves over every offset, among others about one
        // every two lines, as the benchmark's text has them.
        std::string text = clean;
        if (!mistype(text, offset, static_cast<int>(offset % 6))) continue;
        for (size_t at = (offset * 7) % 53; at < text.size(); at += 53)
            if (at + 8 < offset || at > offset + 8) mistype(text, at, static_cast<int>((at / 53) % 6));
        for (int utf8 = 0; utf8 <= 1; ++utf8) {
            const std::string input = utf8 ? utf8_form(text) : text;
            for (int keep = 0; keep <= 1; ++keep) {
                const Strictness level = static_cast<Strictness>(offset % 3);
                const Reference want = reference_run(input, 1, level, utf8, keep);
                RunSettings settings;
                settings.fix_mode = 1;
                settings.keep_letters = keep;
                settings.utf8 = utf8;
                settings.strictness = level;
                // Whole, and in blocks that cut the text anywhere.
                for (size_t block : {input.size(), size_t{97}}) {
                    const Got got = run_stages_on(input, settings, block);
                    const std::string where = "offset " + std::to_string(offset) + (utf8 ? " UTF-8" : " TIS-620") +
                                              (keep ? " -k" : " -f") + " level " + std::to_string(level) +
                                              " blocks of " + std::to_string(block);
                    ASSERT_TRUE(same_bytes(want.out, got.out)) << where << ": output";
                    ASSERT_TRUE(same_bytes(want.err, got.err)) << where << ": standard error";
                }
                reported += want.err.empty() ? 0 : 1;
            }
        }
    }
    // The mistakes were made and reported: the runs above were no clean ones.
    EXPECT_GT(reported, 1000u);
}

// TIS-620 read as UTF-8 has an ill-formed part every byte or two, most of
// them next to one another or to characters that happen to be well formed
// (a consonant byte after a vowel byte is a two-byte sequence): the run
// reports such parts a run at a time and feeds their stand-ins as one span.
// Fed whole, the records are those of the same text fed a byte at a time
// (where no piece holds more than one part), every field of them, and the
// plain lines written a block at a time, as the command writes them, are
// the per-byte stages' lines.
std::string not_utf8_text(int which) {
    std::string text = clean_text();
    if (which == 1) {
        for (size_t at = 5; at < text.size(); at += 37) mistype(text, at, static_cast<int>(at % 6));
    } else if (which == 2) {
        // Every byte from 0x80, with spaces and line feeds now and then.
        std::mt19937 random(24);
        text.clear();
        for (int i = 0; i < 3000; ++i) {
            const unsigned pick = random() % 16;
            text += static_cast<char>(pick == 0 ? ' ' : pick == 1 ? '\n' : 0x80 + random() % 128);
        }
    }
    return text;
}

struct Recorded {
    std::vector<Diagnostic> records;
    std::string out;
};

Recorded run_keeping_records(const std::string& input, const RunSettings& settings, size_t block) {
    RunStages stages;
    Recorded got;
    if (!run_stages_setup(stages, settings)) return got;
    std::vector<Diagnostic> kept(4 * input.size() + 16);
    Reporter reporter;
    reporter.sink = kept.data();
    reporter.sink_capacity = kept.size();
    CapturedStream out;
    run_stages_begin(stages, out.stream, reporter);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t at = 0; at < input.size(); at += block)
        if (!run_stages_feed(stages, bytes + at, std::min(block, input.size() - at))) break;
    run_stages_finish(stages);
    kept.resize(stages.reporter.sink_count);
    run_stages_release(stages);
    got.records = kept;
    got.out = out.text();
    return got;
}

// The plain lines as the command writes them: a block of them at a time.
Got run_writing_blocks(const std::string& input, const RunSettings& settings) {
    RunStages stages;
    Got got;
    FILE* lines = tmpfile();
    if (lines == nullptr || !run_stages_setup(stages, settings)) return got;
    std::vector<char> block_bytes(1 << 16);
    ReportBlock block = report_block(block_bytes.data(), static_cast<int>(block_bytes.size()), fileno(lines));
    Reporter reporter = plain_reporter(nullptr);
    reporter.block = &block;
    CapturedStream out;
    run_stages_begin(stages, out.stream, reporter);
    run_stages_feed(stages, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    run_stages_finish(stages);
    report_flush(stages.reporter);
    run_stages_release(stages);
    got.out = out.text();
    rewind(lines);
    int c;
    while ((c = fgetc(lines)) != EOF) got.err += static_cast<char>(c);
    fclose(lines);
    return got;
}

std::string record_text(const Diagnostic& d) {
    std::string text = std::to_string(d.stage) + " " + std::to_string(d.rule) + " at " + std::to_string(d.column) + "," +
                       std::to_string(d.line) + " in_output " + std::to_string(d.in_output) + " file " +
                       std::to_string(d.file_line) + ":" + std::to_string(d.file_column) + "/" +
                       std::to_string(d.file_byte_column) + " offset " + std::to_string(d.offset) + " chars";
    for (int i = 0; i < d.char_count; ++i)
        text += " " + std::to_string(d.chars[i].unit) + "=" + std::to_string(d.chars[i].code_point);
    text += " bytes";
    for (int i = 0; i < d.byte_count; ++i) text += " " + std::to_string(d.bytes[i]);
    text += " word " + std::string(reinterpret_cast<const char*>(d.word), static_cast<size_t>(d.word_length));
    return text;
}

TEST(RunResume, TextThatIsNotUtf8ReadAsUtf8MatchesThePerByteStages) {
    size_t parts_reported = 0;
    for (int which = 0; which < 3; ++which) {
        const std::string input = not_utf8_text(which);
        ASSERT_GT(input.size(), 600u);
        for (int side = 0; side < 3; ++side) {
            for (int level = 0; level < 3 && !HasFatalFailure(); ++level) {
                RunSettings settings;
                settings.fix_mode = side != 0;
                settings.keep_letters = side == 2;
                settings.utf8 = 1;
                settings.strictness = static_cast<Strictness>(level);
                const std::string where = "text " + std::to_string(which) + " side " + std::to_string(side) +
                                          " level " + std::to_string(level);
                const Recorded whole = run_keeping_records(input, settings, input.size());
                const Recorded by_byte = run_keeping_records(input, settings, 1);
                ASSERT_EQ(whole.records.size(), by_byte.records.size()) << where;
                for (size_t k = 0; k < whole.records.size(); ++k)
                    ASSERT_EQ(record_text(by_byte.records[k]), record_text(whole.records[k])) << where << " record " << k;
                ASSERT_TRUE(same_bytes(by_byte.out, whole.out)) << where << ": output";
                for (const Diagnostic& d : whole.records) parts_reported += d.rule == RULE_INVALID_UTF8;
                const Reference want = reference_run(input, settings.fix_mode, level, 1, settings.keep_letters);
                const Got written = run_writing_blocks(input, settings);
                ASSERT_TRUE(same_bytes(want.out, written.out)) << where << ": output written with blocks of lines";
                ASSERT_TRUE(same_bytes(want.err, written.err)) << where << ": lines written a block at a time";
            }
        }
    }
    // The texts were full of ill-formed parts.
    EXPECT_GT(parts_reported, 10000u);
}

}  // namespace
