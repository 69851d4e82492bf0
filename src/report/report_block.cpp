#include "report_block.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Writes bytes [from, to) of `text`, going on after short writes; `at` is
// where the write stands, kept up to date after every write(2) so that a
// signal handler knows what went out. A signal noted during the write ends
// it: the handler that raises it again writes the rest.
void write_span(ReportBlock& block, const char* text, volatile sig_atomic_t& at, sig_atomic_t to) {
    block.writing = 1;
    while (!block.failed && at < to) {
        const ssize_t n = write(block.fd, text + at, static_cast<size_t>(to - at));
        if (n > 0) {
            at = at + static_cast<sig_atomic_t>(n);
        } else if (n < 0 && errno == EINTR) {
            if (block.pending_signal != 0) break;
        } else {
            block.failed = 1;
        }
    }
    block.writing = 0;
}

void raise_pending(ReportBlock& block) {
    const int signal_number = block.pending_signal;
    if (signal_number == 0) return;
    block.pending_signal = 0;
    raise(signal_number);
}

}  // namespace

ReportBlock report_block(char* bytes, int capacity, int fd) {
    ReportBlock block;
    block.bytes = bytes;
    block.capacity = capacity;
    block.fd = fd;
    block.line_by_line = isatty(fd);
    return block;
}

void report_block_write_out(ReportBlock& block) {
    write_span(block, block.bytes, block.written, block.length);
    if (block.written != block.length) return;
    // Emptied length first: a handler between the two stores finds nothing to write.
    block.length = 0;
    block.written = 0;
}

void report_block_write_out_dying(ReportBlock& block, int patience_ms) {
    block.writing = 1;
    while (!block.failed && block.written < block.length) {
        // A descriptor that polls writable takes PIPE_BUF bytes without
        // blocking (a pipe has a page free); a reader that takes nothing
        // for the whole wait is not waited for.
        struct pollfd ready = {block.fd, POLLOUT, 0};
        const int polled = poll(&ready, 1, patience_ms);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || !(ready.revents & POLLOUT)) break;
        const sig_atomic_t left = block.length - block.written;
        const ssize_t n = write(block.fd, block.bytes + block.written, static_cast<size_t>(left < PIPE_BUF ? left : PIPE_BUF));
        if (n > 0)
            block.written = block.written + static_cast<sig_atomic_t>(n);
        else if (!(n < 0 && errno == EINTR))
            block.failed = 1;
    }
    block.writing = 0;
}

int report_block_flush(ReportBlock& block) {
    report_block_write_out(block);
    raise_pending(block);
    return !block.failed;
}

char* report_block_room(ReportBlock& block, size_t count) {
    if (block.failed) return nullptr;
    if (count > static_cast<size_t>(block.capacity - block.length) && !report_block_flush(block)) return nullptr;
    if (count > static_cast<size_t>(block.capacity - block.length)) return nullptr;
    return block.bytes + block.length;
}

void report_block_commit(ReportBlock& block, size_t count) {
    // The line's bytes are in place before a handler can see them counted.
    std::atomic_signal_fence(std::memory_order_release);
    block.length = block.length + static_cast<sig_atomic_t>(count);
    if (block.line_by_line) report_block_flush(block);
}

int report_block_write_long(ReportBlock& block, const char* text, size_t count) {
    if (!report_block_flush(block)) return 0;
    volatile sig_atomic_t at = 0;
    write_span(block, text, at, static_cast<sig_atomic_t>(count));
    raise_pending(block);
    return !block.failed;
}
