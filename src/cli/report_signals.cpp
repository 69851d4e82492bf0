#include "report_signals.h"

#include <signal.h>

namespace {

// How long a dying run waits for a reader of standard error that takes
// nothing (a pipe nobody reads any more) before it gives up the lines left.
constexpr int reader_patience_ms = 1000;

const int caught_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};
constexpr int caught_count = sizeof caught_signals / sizeof caught_signals[0];

// The handler's only state, process-wide because a handler has no other:
// the block of the run, and the action each signal had before.
ReportBlock* volatile caught_block = nullptr;
struct sigaction previous_actions[caught_count];

int index_of(int signal_number) {
    for (int i = 0; i < caught_count; ++i)
        if (caught_signals[i] == signal_number) return i;
    return 0;
}

void write_reports_and_die(int signal_number) {
    ReportBlock* const block = caught_block;
    // During the block's own write(2), how much went out is known only
    // when it returns: the writer raises the signal again then.
    if (block != nullptr && block->writing) {
        block->pending_signal = signal_number;
        return;
    }
    // From here a second signal of this kind ends the process at once.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    if (block != nullptr) report_block_write_out_dying(*block, reader_patience_ms);
    const struct sigaction& before = previous_actions[index_of(signal_number)];
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && !(before.sa_flags & SA_SIGINFO))
        before.sa_handler(signal_number);
    raise(signal_number);
}

}  // namespace

void report_signals_catch(ReportBlock& block) {
    caught_block = &block;
    for (int i = 0; i < caught_count; ++i) {
        struct sigaction old;
        // An ignored signal stays ignored, as nohup or a background job asked.
        if (sigaction(caught_signals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (old.sa_handler == write_reports_and_die) continue;
        previous_actions[i] = old;
        struct sigaction action = {};
        action.sa_handler = write_reports_and_die;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a write interrupted by a signal returns, so that
        // the block knows how much of it went out. SA_NODEFER: a second
        // signal of the same kind while the handler writes ends the
        // process at once, as the default action it has by then.
        action.sa_flags = SA_NODEFER;
        sigaction(caught_signals[i], &action, nullptr);
    }
}

void report_signals_forget() { caught_block = nullptr; }
