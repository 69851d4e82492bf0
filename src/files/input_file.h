// Opening an input and reading it a block at a time: the command's -r (a
// path, or standard input for "-") and the Python module's path sources.
//
// Nothing is printed: opening yields an InputOutcome (and keeps errno),
// which the caller words; reading yields counts as read(2) does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "standard_streams.h"

enum InputOutcome : int32_t {
    INPUT_OPEN = 0,
    INPUT_MISSING,  // the path cannot be opened (no such file, no permission, ...): errno in `error`
    INPUT_CLOSED,   // standard input, or a path to it (/dev/stdin), was closed at start
    INPUT_FOLDER,   // a folder, which has no text to read
};

struct InputFile {
    int fd = -1;
    int is_stdin = 0;  // descriptor 0, which input_close leaves open
    int error = 0;     // errno of a failed open
};

// Opens the file at `path` for reading. What cannot be read at all (a
// folder, a path to a standard input that was closed at start: `streams`)
// is refused here, before any output is made; the descriptor is then
// closed again. A FIFO waits for its writer.
InputOutcome input_open_path(InputFile& input, const char* path, const StandardStreams& streams);

// Takes standard input, refused as input_open_path refuses.
InputOutcome input_open_standard(InputFile& input, const StandardStreams& streams);

// Closes the descriptor of a path; standard input stays open.
void input_close(InputFile& input);

// Reads up to `size` bytes from `fd` into `block`: the count, 0 at the end,
// -1 on failure with errno. A pipe or terminal gives what it has, a short
// count that is not the end. A read that a signal interrupted is made again,
// unless `signal_returns`: then -1 with errno EINTR, for a caller that runs
// handlers of its own first.
ssize_t input_read(int fd, uint8_t* block, size_t size, int signal_returns = 0);

// The same at `offset`, without moving the descriptor (a regular file).
ssize_t input_read_at(int fd, uint8_t* block, size_t size, off_t offset);

// Reads `size` bytes at `offset` as far as the file has them, across short
// reads. Yields how many were read; `failed` is set when a read failed.
size_t input_read_whole_at(int fd, uint8_t* block, size_t size, off_t offset, int& failed);
