// The diagnostics of a run gathered in one block and written whole, in the
// order they were made: one write for many lines instead of one for each,
// which on mistyped text is most of the run's time. The block is written
// when it is full, when its owner says so (after each stretch of input, at
// the end of the run, before any message of its own), and after every line
// when it goes to a terminal, where a reader waits for each line.
//
// What lies in the block is whole lines only, so that a signal that ends
// the run can write it out from its handler (report_block_write_out uses
// nothing but write(2)) and standard error still receives exactly the lines
// made before the signal, each once.
#pragma once

#include <csignal>
#include <cstddef>

struct ReportBlock {
    char* bytes = nullptr;  // `capacity` bytes from the owner
    int capacity = 0;
    int fd = -1;            // where the lines go
    int line_by_line = 0;   // written after every line (a terminal)
    // bytes [written, length) are whole lines still to be written. Changed
    // by the owner's thread only, in an order that a signal handler may
    // read at any moment.
    volatile sig_atomic_t length = 0;
    volatile sig_atomic_t written = 0;
    volatile sig_atomic_t failed = 0;  // a write failed: nothing more is written
    // Set while write(2) is under way; a signal that comes then is noted in
    // `pending_signal` and raised again once the write has returned, since
    // how much of the write went out is known only then.
    volatile sig_atomic_t writing = 0;
    volatile sig_atomic_t pending_signal = 0;
};

// A block over `bytes` that writes to `fd`, line by line when `fd` is a terminal.
ReportBlock report_block(char* bytes, int capacity, int fd);

// Room for a line of up to `count` bytes at the end of the block: writes
// the block out first when the line does not fit behind what it holds.
// Yields where to put the line (then report_block_commit), or null when it
// cannot take `count` bytes at all (longer than the block, or writing failed).
char* report_block_room(ReportBlock& block, size_t count);

// The line of `count` bytes just put at the room given is part of the block.
void report_block_commit(ReportBlock& block, size_t count);

// Writes `count` bytes that do not fit in the block straight out, after
// what it holds. Yields 0 when a write failed.
int report_block_write_long(ReportBlock& block, const char* text, size_t count);

// Writes out what the block holds and empties it; then raises a signal
// that came during the write. Yields 0 once a write has failed.
int report_block_flush(ReportBlock& block);

// The write itself: what the block holds, from where the last write
// stopped. Raises nothing.
void report_block_write_out(ReportBlock& block);

// The same for a signal handler, where the process is about to die: safe
// there, and never waits long for a reader that does not read. A piece at
// a time that the descriptor takes without blocking, waiting for room at
// most `patience_ms` each time; then it gives up on the rest.
void report_block_write_out_dying(ReportBlock& block, int patience_ms);
