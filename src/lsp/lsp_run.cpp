#include "lsp_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "reporter.h"
#include "run_stages.h"

namespace {

// The text goes in this many bytes at a time, and the reporter's records
// are taken out of its fixed sink after each piece, so the sink never fills.
constexpr size_t piece_size = 1024;
// The most records one piece can give: two a byte from the decoder and from
// the fix stage, from the check pass two a byte and what the ring and the
// cell held before.
constexpr size_t sink_capacity = 6 * piece_size + 1100;

int run_text(const std::string& text, int32_t level, int keep, std::string* fixed,
             std::vector<Diagnostic>& records) {
    RunSettings settings;
    settings.strictness = static_cast<Strictness>(level);
    settings.utf8 = 1;
    settings.fix_mode = keep;
    settings.keep_letters = keep;
    std::unique_ptr<Diagnostic[]> sink(new (std::nothrow) Diagnostic[sink_capacity]);
    if (sink == nullptr) return 0;
    Reporter reporter;
    reporter.stream = nullptr;
    // The records are kept: the run counts every position they hold.
    reporter.sink = sink.get();
    reporter.sink_capacity = sink_capacity;

    char* written = nullptr;
    size_t written_length = 0;
    FILE* output = open_memstream(&written, &written_length);
    if (output == nullptr) return 0;
    RunStages stages;
    if (!run_stages_setup(stages, settings)) {
        fclose(output);
        free(written);
        return 0;
    }
    run_stages_begin(stages, output, reporter);
    int complete = 1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto collect = [&]() {
        Reporter& kept = stages.reporter;
        for (size_t k = 0; k < kept.sink_count; ++k)
            if (!keep || kept.sink[k].stage != STAGE_CHECK) records.push_back(kept.sink[k]);
        kept.sink_count = 0;
        if (kept.sink_lost != 0) complete = 0;
    };
    for (size_t at = 0; at < text.size() && complete; at += piece_size) {
        if (!run_stages_feed(stages, bytes + at, std::min(piece_size, text.size() - at))) complete = 0;
        collect();
    }
    run_stages_finish(stages);
    collect();
    if (ferror(output)) complete = 0;
    run_stages_release(stages);
    if (fclose(output) != 0) complete = 0;
    if (complete && fixed != nullptr) fixed->assign(written, written_length);
    free(written);
    return complete;
}

}  // namespace

int lsp_check_text(const std::string& text, int32_t level, std::vector<Diagnostic>& records) {
    records.clear();
    return run_text(text, level, 0, nullptr, records);
}

int lsp_keep_text(const std::string& text, int32_t level, std::string& fixed, std::vector<Diagnostic>& records) {
    records.clear();
    fixed.clear();
    return run_text(text, level, 1, &fixed, records);
}
