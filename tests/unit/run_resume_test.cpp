// Mistyped text through the run's stages, held against the plain per-byte
// stages (reference_run: one unit at a time, a drain whenever the ring's
// indices lie 200 apart): the canonical-run scan stops at each mistake, the
// composer takes the units after it, and the scan goes on from where it
// stopped. With one mistake moved over every offset of a real text, a stop
// falls at every place of the scan's stretches and of the drain
// schedule; the output and standard error must be the reference's byte for
// byte, in TIS-620 and in UTF-8, in fix mode and with -k.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
