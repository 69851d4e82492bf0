#include "batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diff.h"
#include "driver.h"
#include "failure.h"
#include "file_list.h"
#include "in_place.h"
#include "input_file.h"
#include "input_start.h"
#include "run_stages.h"

namespace {

enum BatchAction : int32_t {
    BATCH_CHECK = 0,      // reports only
    BATCH_IN_PLACE = 1,   // -i: each file fixed in place
    BATCH_WOULD_FIX = 2,  // --check: "would fix PATH" for each file that would change
    BATCH_DIFF = 3,       // --diff: the unified diff of each change
};

struct BatchPlan {
    RunSettings settings;    // each file's run; utf8 set per file when guessing
    BatchAction action = BATCH_CHECK;
    ReportStyle style;
    int guess = 0;           // notice each file's encoding
    int test_text = 0;       // skip files with a NUL byte in their first block
    int headers = 0;         // plain form: "==> PATH <==" before a file's reports
    int summary = 0;         // the last line of counts
    int jobs = 1;
    const char* step_summary = nullptr;  // $GITHUB_STEP_SUMMARY, github form only
    const Dictionary* dictionary = nullptr;  // --dictionary: read once, read-only, shared by the workers
};

struct FileResult {
    int checked = 0;
    int changed = 0;
    int skipped = 0;
    int failed = 0;
    int64_t by_severity[3] = {0, 0, 0};
    int diagnostics_failed = 0;
};

// --check and --diff hold the fixed text against the file as it comes,
// block by block, through a buffer of this size: what one block of input
// gives never exceeds the block itself (fixing only reorders, merges and
// removes) plus what the ring, the cell and the writer held back from
// before, a few KiB.
constexpr size_t fixed_capacity = 2 * read_block_size + (1 << 16);

// The output of one file until its turn comes: its reports and failures,
// and its "would fix" line or diff.
struct OutputSlot {
    FILE* err = nullptr;
    FILE* out = nullptr;
    int busy = 0;          // holds a file's output not handed on yet
    FileResult result;
    const InputEntry* entry = nullptr;
};

// A worker goes on to its next file while the output of the last waits for
// its turn, as long as it has a free slot; with none free it waits.
constexpr int slots_per_worker = 4;

// What one worker owns for all the files it runs.
struct Worker {
    OutputSlot slots[slots_per_worker];
    RunStages stages;
    int stages_ready = 0;
    uint8_t* block = nullptr;      // reading, and handing the buffers on
    uint8_t* compare = nullptr;    // --check, --diff: the file's bytes beside the fixed text's
    uint8_t* fixed_bytes = nullptr;  // the fixed text of the last block
    FILE* err = nullptr;           // the running file's slot's streams
    FILE* out = nullptr;
    FILE* fixed = nullptr;         // --check, --diff: writes into fixed_bytes
    FILE* whole_fixed = nullptr;   // --diff: the whole fixed text of a file that changes
    FILE* source = nullptr;        // --check, --diff: standard input as read
};

int worker_setup(Worker& w, const BatchPlan& plan) {
    RunSettings setup = plan.settings;
    if (plan.guess) setup.utf8 = 1;  // buffers for either encoding
    w.stages_ready = run_stages_setup(w.stages, setup) &&
                     (plan.dictionary == nullptr || run_stages_use_dictionary(w.stages, plan.dictionary));
    w.block = static_cast<uint8_t*>(malloc(read_block_size));
    for (OutputSlot& slot : w.slots) {
        slot.err = tmpfile();
        slot.out = tmpfile();
        if (slot.err == nullptr || slot.out == nullptr) return 0;
    }
    const int needs_fixed = plan.action == BATCH_WOULD_FIX || plan.action == BATCH_DIFF;
    if (needs_fixed) {
        w.compare = static_cast<uint8_t*>(malloc(fixed_capacity));
        w.fixed_bytes = static_cast<uint8_t*>(malloc(fixed_capacity));
        if (w.fixed_bytes != nullptr) w.fixed = fmemopen(w.fixed_bytes, fixed_capacity, "w");
        if (w.fixed != nullptr) setvbuf(w.fixed, nullptr, _IONBF, 0);
    }
    if (plan.action == BATCH_DIFF) w.whole_fixed = tmpfile();
    return w.stages_ready && w.block != nullptr &&
           (!needs_fixed || (w.compare != nullptr && w.fixed != nullptr)) &&
           (plan.action != BATCH_DIFF || w.whole_fixed != nullptr);
}

void worker_release(Worker& w) {
    if (w.stages_ready) run_stages_release(w.stages);
    free(w.block);
    for (FILE* f : {w.fixed, w.whole_fixed, w.source}) {
        if (f != nullptr) fclose(f);
    }
    for (OutputSlot& slot : w.slots) {
        for (FILE* f : {slot.err, slot.out}) {
            if (f != nullptr) fclose(f);
        }
    }
    free(w.compare);
    free(w.fixed_bytes);
}

void empty_stream(FILE* f) {
    fflush(f);
    fseeko(f, 0, SEEK_SET);
    if (ftruncate(fileno(f), 0) != 0) clearerr(f);
    clearerr(f);
}

void fail(Worker& w, const BatchPlan& plan, FileResult& r, const char* name, const char* plain_format,
          const char* reason) {
    print_failure(plan.style, w.err, name, plain_format, reason);
    r.failed = 1;
}

// Standard input, copied whole into the worker's file, for --check and
// --diff, which read the text again.
int copy_stdin(Worker& w) {
    if (w.source == nullptr) w.source = tmpfile();
    if (w.source == nullptr) return -1;
    empty_stream(w.source);
    for (;;) {
        const ssize_t got = input_read(STDIN_FILENO, w.block, read_block_size);
        if (got < 0) return -1;
        if (got == 0) break;
        if (fwrite(w.block, 1, static_cast<size_t>(got), w.source) != static_cast<size_t>(got)) return -1;
    }
    return fflush(w.source) == 0 ? fileno(w.source) : -1;
}

// Holds what the last block's fixed text holds against the file's bytes
// from `compared` on, then empties it for the next.
struct Comparison {
    off_t compared = 0;
    int differs = 0;
    int read_failed = 0;
};

void compare_fixed(Worker& w, int fd, Comparison& c) {
    const off_t length = ftello(w.fixed);
    if (length > 0 && !c.differs) {
        const size_t got = input_read_whole_at(fd, w.compare, static_cast<size_t>(length), c.compared, c.read_failed);
        c.differs = got != static_cast<size_t>(length) || memcmp(w.compare, w.fixed_bytes, got) != 0;
    }
    c.compared += length;
    fseeko(w.fixed, 0, SEEK_SET);
}

// The run of --check and --diff: the stream loop of stream_input, with the
// fixed text held against the file after every block.
StreamResult stream_and_compare(Worker& w, int fd, size_t held, Comparison& c) {
    RunStages& stages = w.stages;
    StreamResult result;
    fseeko(w.fixed, 0, SEEK_SET);
    int going = held == 0 || run_stages_feed(stages, w.block, held);
    compare_fixed(w, fd, c);
    while (going) {
        const ssize_t got = input_read(fd, w.block, read_block_size);
        if (got < 0) result.read_failed = 1;
        if (got <= 0) break;
        going = run_stages_feed(stages, w.block, static_cast<size_t>(got));
        compare_fixed(w, fd, c);
    }
    run_stages_finish(stages);
    compare_fixed(w, fd, c);
    // The file goes on past the fixed text: it would be shortened.
    uint8_t one;
    if (!c.differs && pread(fd, &one, 1, c.compared) == 1) c.differs = 1;
    result.write_failed = stages.output_failed || ferror(w.fixed) ? 1 : 0;
    result.diagnostics_failed = stages.reporter.write_failed;
    result.reports = run_stages_reports(stages);
    return result;
}

// --diff of a file that changes: its fixed text again, whole, into a file
// of its own, reporting nothing this time.
int fix_again(Worker& w, const BatchPlan& plan, int fd, int utf8) {
    empty_stream(w.whole_fixed);
    if (lseek(fd, 0, SEEK_SET) != 0) return 0;
    RunStages& stages = w.stages;
    RunSettings settings = plan.settings;
    settings.utf8 = utf8;
    run_stages_take_settings(stages, settings);
    Reporter quiet;
    quiet.style = plan.style;
    run_stages_begin(stages, w.whole_fixed, quiet);
    const StreamResult result = stream_input(stages, fd, w.block, read_block_size);
    return !result.read_failed && !result.write_failed && fflush(w.whole_fixed) == 0;
}

// Whether -i put a new file in the place of the one it opened (an
// unchanged text leaves the file, and its inode, as they were).
int replaced(const InPlaceFile& place) {
    struct stat now;
    return place.file.target != nullptr && stat(place.file.target, &now) == 0 &&
           (now.st_ino != place.file.original.st_ino || now.st_dev != place.file.original.st_dev);
}

FileResult run_file(Worker& w, const BatchPlan& plan, const InputEntry& entry) {
    FileResult r;
    const char* const name = entry.is_stdin ? plan.settings.label : entry.path.c_str();
    const char* const path = entry.path.c_str();
    if (entry.walk_failed) {
        fail(w, plan, r, name, "Could not read '%s'\n", "cannot read the folder");
        return r;
    }
    const int rereads = plan.action == BATCH_WOULD_FIX || plan.action == BATCH_DIFF;
    InPlaceFile place;
    InputFile input;
    int fd = -1;
    if (plan.action == BATCH_IN_PLACE) {
        // Its failures come after the file's reports, in the run's form.
        place.style = plan.style;
        place.messages = w.err;
        input.fd = in_place_open(place, path);
        if (input.fd < 0) {
            in_place_end(place);
            r.failed = 1;
            return r;
        }
        fd = input.fd;
    } else if (entry.is_stdin) {
        fd = rereads ? copy_stdin(w) : STDIN_FILENO;
        if (fd < 0) {
            fail(w, plan, r, name, "Could not read '%s'\n", "read error");
            return r;
        }
    } else {
        // A path to a standard input closed at start reads as empty here,
        // as "-" does: no stream is known closed.
        const InputOutcome opened = input_open_path(input, path, StandardStreams{});
        if (opened != INPUT_OPEN) {
            if (opened == INPUT_MISSING)
                fail(w, plan, r, name, "Could not open '%s'\n", strerror(input.error));
            else
                fail(w, plan, r, name, "Could not read '%s'\n", "is a folder");
            return r;
        }
        fd = input.fd;
    }

    const InputStart start = look_at_start(fd, w.block, read_block_size, plan.guess, plan.test_text);
    if (start.not_text) {
        r.skipped = 1;
    } else {
        RunStages& stages = w.stages;
        RunSettings settings = plan.settings;
        if (plan.guess) settings.utf8 = start.utf8;
        run_stages_take_settings(stages, settings);
        FILE* output = w.out;  // check mode writes nothing to it
        if (plan.action == BATCH_IN_PLACE) output = in_place_begin(place);
        if (rereads) output = w.fixed;
        if (output == nullptr) {
            r.failed = 1;
        } else {
            Reporter reporter = plain_reporter(w.err);
            reporter.style = plan.style;
            // The fixed text would take the file's place: the check pass's
            // reports name the file too.
            reporter.input_name = name;
            reporter.output_name = name;
            run_stages_begin(stages, output, reporter);
            Comparison comparison;
            StreamResult result = rereads ? stream_and_compare(w, fd, start.held, comparison)
                                          : stream_input(stages, fd, w.block, read_block_size, -1, start.held);
            result.read_failed |= start.read_failed;
            r.checked = 1;
            for (int k = 0; k < 3; ++k) r.by_severity[k] = stages.reporter.by_severity[k];
            r.diagnostics_failed = result.diagnostics_failed;
            if (result.read_failed) fail(w, plan, r, name, "Could not read '%s'\n", "read error");
            if (plan.action == BATCH_IN_PLACE && !r.failed) {
                // The fixed text could not be written (a full disk, the file size limit).
                if (result.write_failed)
                    fail(w, plan, r, path, "Could not write to '%s'\n", "write error");
                else if (!in_place_commit(place))
                    r.failed = 1;
                else
                    r.changed = replaced(place);
            }
            if (rereads && !r.failed) {
                if (result.write_failed)
                    fail(w, plan, r, name, "Could not write to '%s'\n", "cannot hold the fixed text");
                else if (comparison.read_failed)
                    fail(w, plan, r, name, "Could not read '%s'\n", "read error");
                else
                    r.changed = comparison.differs;
            }
            if (r.changed && plan.action == BATCH_WOULD_FIX) {
                char line[4096];
                const size_t length = render_would_fix(plan.style.format, name, line, sizeof line);
                fwrite(line, 1, length < sizeof line ? length : sizeof line, w.out);
            }
            if (r.changed && plan.action == BATCH_DIFF &&
                (!fix_again(w, plan, fd, stages.settings.utf8) || write_unified_diff(w.out, fd, fileno(w.whole_fixed), name) < 0))
                fail(w, plan, r, name, "Could not read '%s'\n", "read error");
        }
    }
    if (plan.action == BATCH_IN_PLACE) in_place_end(place);
    input_close(input);
    return r;
}

// Copies what a buffer holds to `stream`; yields 0 when writing failed.
int hand_on(FILE* buffer, FILE* stream, uint8_t* block) {
    fflush(buffer);
    const off_t size = ftello(buffer);
    int ok = 1;
    for (off_t at = 0; at < size;) {
        const ssize_t got = pread(fileno(buffer), block, read_block_size, at);
        if (got <= 0) break;
        if (fwrite(block, 1, static_cast<size_t>(got), stream) != static_cast<size_t>(got)) ok = 0;
        at += got;
    }
    empty_stream(buffer);
    return ok && !ferror(stream);
}

struct Totals {
    RunCounts counts;
    int diagnostics_failed = 0;
    int stdout_failed = 0;
};

// The files in order, and whose turn it is to hand its output on.
struct Queue {
    const BatchPlan* plan;
    const std::vector<InputEntry>* entries;
    std::vector<OutputSlot*> done;  // by file: its output, once run and until handed on
    size_t next_taken = 0;
    size_t next_handed = 0;
    Totals totals;
    std::mutex lock;
    std::condition_variable turn;
};

void add_result(Totals& t, const FileResult& r) {
    t.counts.errors += r.by_severity[SEVERITY_ERROR];
    t.counts.warnings += r.by_severity[SEVERITY_WARNING];
    t.counts.notes += r.by_severity[SEVERITY_NOTE];
    t.counts.files += r.checked;
    t.counts.changed += r.changed;
    t.counts.skipped += r.skipped;
    t.counts.failed += r.failed;
    t.diagnostics_failed |= r.diagnostics_failed;
}

// Hands on, in order, every file's output whose turn has come. Under the lock.
void hand_on_ready(Queue& q, uint8_t* block) {
    while (q.next_handed < q.done.size() && q.done[q.next_handed] != nullptr) {
        OutputSlot& slot = *q.done[q.next_handed];
        fflush(slot.err);
        if (q.plan->headers && ftello(slot.err) > 0) {
            // The name escaped as the gnu form escapes it, so that it cannot end the line.
            const char* const name = slot.entry->is_stdin ? q.plan->settings.label : slot.entry->path.c_str();
            std::string escaped(strlen(name) * 4 + 1, '\0');
            escaped.resize(std::min(escaped.size(), render_gnu_name(name, escaped.data(), escaped.size())));
            fprintf(stderr, "==> %s <==\n", escaped.c_str());
        }
        if (!hand_on(slot.err, stderr, block)) q.totals.diagnostics_failed = 1;
        if (!hand_on(slot.out, stdout, block)) q.totals.stdout_failed = 1;
        add_result(q.totals, slot.result);
        slot.busy = 0;
        q.done[q.next_handed] = nullptr;
        q.next_handed += 1;
    }
}

OutputSlot* free_slot(Worker& w) {
    for (OutputSlot& slot : w.slots) {
        if (!slot.busy) return &slot;
    }
    return nullptr;
}

// Files are taken in order; the earliest file not handed on is always
// running or done, and its worker's other slots hold only files before it,
// all handed on: so a worker that waits for a free slot is never waited for.
void run_worker(Queue& q, Worker& w) {
    for (;;) {
        size_t index;
        OutputSlot* slot;
        {
            std::unique_lock<std::mutex> hold(q.lock);
            if (q.next_taken == q.entries->size()) return;
            index = q.next_taken++;
            q.turn.wait(hold, [&] { return free_slot(w) != nullptr; });
            slot = free_slot(w);
            slot->busy = 1;
        }
        const InputEntry& entry = (*q.entries)[index];
        w.err = slot->err;
        w.out = slot->out;
        slot->result = run_file(w, *q.plan, entry);
        slot->entry = &entry;
        std::lock_guard<std::mutex> hold(q.lock);
        q.done[index] = slot;
        hand_on_ready(q, w.block);
        q.turn.notify_all();
    }
}

int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void write_text(const char* text) { fwrite(text, strlen(text), 1, stderr); }

// The last line of counts, and the same table for $GITHUB_STEP_SUMMARY
// (`step_summary`, or null).
void write_summary(ReportFormat format, const RunCounts& counts, const char* step_summary) {
    char line[512];
    const size_t length = render_summary(format, counts, line, sizeof line);
    fwrite(line, 1, length, stderr);
    if (step_summary != nullptr && step_summary[0] != '\0') {
        if (FILE* const table = fopen(step_summary, "a")) {
            char text[1024];
            const size_t table_length = render_step_summary(counts, text, sizeof text);
            fwrite(text, 1, table_length, table);
            fclose(table);
        }
    }
}

const char* step_summary_path(const RunSettings& settings) {
    return settings.format == FORMAT_GITHUB ? getenv("GITHUB_STEP_SUMMARY") : nullptr;
}

}  // namespace

int notices_encoding(const RunSettings& settings) {
    if (settings.encoding_given) return settings.encoding == ENCODING_AUTO;
    return settings.file_list || settings.in_place || settings.keep_letters || settings.would_fix || settings.diff;
}

int runs_as_batch(const RunSettings& settings) {
    return settings.file_list || settings.would_fix || settings.diff || settings.summary;
}

int run_batch(const RunSettings& settings, const ScanLists& lists, const StandardStreams& streams) {
    RunSettings base = settings;
    if (base.file_list && !base.format_given) base.format = FORMAT_GNU;
    const int writes_text = base.fix_mode && !base.in_place && !base.would_fix && !base.diff;
    if (base.output_given && (base.would_fix || base.diff)) {
        write_text("Invalid parameter `-w`.\nCannot be combined with --check or --diff\n");
        return 1;
    }
    std::vector<InputEntry> entries;
    if (base.file_list) {
        entries = collect_inputs(lists.paths, lists.path_count, lists.excludes, lists.exclude_count);
    } else {
        InputEntry entry;
        entry.path = base.input_path;
        entry.is_stdin = is_standard_stream(base.input_path);
        entries.push_back(entry);
    }
    // One file whose fixed text is to be written: the -r run does it.
    if (writes_text || (base.output_given && base.file_list)) {
        if (entries.size() != 1 || entries[0].walk_failed) {
            write_text(writes_text
                           ? "Cannot write the fixed text of many files to one output: use -i, --check or --diff\n"
                           : "Invalid parameter `-w`.\nCannot be combined with many files\n");
            return 1;
        }
        base.input_path = entries[0].is_stdin ? "-" : entries[0].path.c_str();
        base.input_given = 1;
        // The counts of the one file: what it reported; no file is
        // rewritten in place, so none changed.
        RunCounts counts;
        const int status = run_glyphsort(base, streams, &counts);
        if (base.file_list || base.summary) write_summary(base.format, counts, step_summary_path(base));
        return status;
    }

    BatchPlan plan;
    plan.settings = base;
    plan.action = base.diff ? BATCH_DIFF : base.would_fix ? BATCH_WOULD_FIX : base.in_place ? BATCH_IN_PLACE : BATCH_CHECK;
    plan.style = ReportStyle{base.format, base.columns};
    plan.guess = notices_encoding(base);
    plan.test_text = base.file_list;
    plan.headers = base.file_list && base.format == FORMAT_PLAIN;
    plan.summary = base.file_list || base.summary;
    plan.jobs = base.jobs > 0 ? base.jobs : processors();
    // A signal removes the temporary file of every file being fixed in
    // place, from a table of fixed size: the handlers are installed before
    // the workers start.
    if (plan.action == BATCH_IN_PLACE) {
        plan.jobs = std::min(plan.jobs, replaced_temp_slots);
        replaced_catch_signals();
    }
    if (static_cast<size_t>(plan.jobs) > entries.size()) plan.jobs = entries.empty() ? 1 : static_cast<int>(entries.size());
    plan.step_summary = step_summary_path(base);
    Dictionary dictionary;
    if (base.word_list_count > 0) {
        if (!load_dictionary(base, dictionary)) return 1;
        plan.dictionary = &dictionary;
    }

    std::vector<Worker> workers(static_cast<size_t>(plan.jobs));
    int ready = 1;
    for (Worker& w : workers) ready = ready && worker_setup(w, plan);
    if (!ready) {
        for (Worker& w : workers) worker_release(w);
        if (plan.dictionary != nullptr) dictionary_release(dictionary);
        write_text("Could not allocate memory.\n");
        return 1;
    }
    Queue q;
    q.plan = &plan;
    q.entries = &entries;
    q.done.assign(entries.size(), nullptr);
    if (plan.jobs == 1) {
        run_worker(q, workers[0]);
    } else {
        std::vector<std::thread> threads;
        for (Worker& w : workers) threads.emplace_back(run_worker, std::ref(q), std::ref(w));
        for (std::thread& t : threads) t.join();
    }
    for (Worker& w : workers) worker_release(w);
    if (plan.dictionary != nullptr) dictionary_release(dictionary);

    const Totals& t = q.totals;
    if (plan.summary) write_summary(plan.style.format, t.counts, plan.step_summary);
    int stdout_failed = t.stdout_failed || fflush(stdout) != 0;
    if (stdout_failed) print_failure(plan.style, stderr, "-", "Could not write to standard output\n", "write error");
    if (t.counts.failed > 0 || stdout_failed || t.diagnostics_failed || fflush(stderr) != 0) return 1;
    if ((plan.action == BATCH_WOULD_FIX || plan.action == BATCH_DIFF) && t.counts.changed > 0) return 2;
    const int64_t reports = t.counts.errors + t.counts.warnings + t.counts.notes;
    return base.status_on_reports && reports > 0 ? 2 : 0;
}
