/*
 * Opens a path or takes standard input; both end in refusal(), which turns away closed streams and
 * folders before anything is read. The reads work on a bare descriptor: input_read moves its
 * position, while input_read_at and input_read_whole_at take an offset and leave it alone.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The refusals after a successful open, for a descriptor that is, or may
// be, standard input's placeholder.
InputOutcome refusal(const InputFile& input, const StandardStreams& streams) {
    const int closed = input.is_stdin ? streams.stdin_closed : names_closed_stream(streams, STDIN_FILENO, input.fd);
    if (closed) return INPUT_CLOSED;
    struct stat st;
    // A failed fstat is no refusal: the input then counts as open.
    if (fstat(input.fd, &st) == 0 && S_ISDIR(st.st_mode)) return INPUT_FOLDER;
    return INPUT_OPEN;
}

}  // namespace

InputOutcome input_open_path(InputFile& input, const char* path, const StandardStreams& streams) {
    input.is_stdin = 0;
    input.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        input.error = errno;
        return INPUT_MISSING;
    }
    const InputOutcome outcome = refusal(input, streams);
    if (outcome != INPUT_OPEN) input_close(input);
    return outcome;
}

InputOutcome input_open_standard(InputFile& input, const StandardStreams& streams) {
    input.is_stdin = 1;
    input.fd = STDIN_FILENO;
    const InputOutcome outcome = refusal(input, streams);
    // Descriptor 0 is only forgotten, not closed as a refused path's is.
    if (outcome != INPUT_OPEN) input.fd = -1;
    return outcome;
}

void input_close(InputFile& input) {
    if (input.fd >= 0 && !input.is_stdin) close(input.fd);
    input.fd = -1;
}

ssize_t input_read(int fd, uint8_t* block, size_t size, int signal_returns) {
    for (;;) {
        const ssize_t got = read(fd, block, size);
        if (got >= 0 || errno != EINTR || signal_returns) return got;
    }
}

ssize_t input_read_at(int fd, uint8_t* block, size_t size, off_t offset) {
    for (;;) {
        const ssize_t got = pread(fd, block, size, offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

size_t input_read_whole_at(int fd, uint8_t* block, size_t size, off_t offset, int& failed) {
    size_t got = 0;
    while (got < size) {
        // Asks for the rest only: with size 10 and a first read of 6, the next asks for 4 bytes at
        // offset + 6.
        const ssize_t n = input_read_at(fd, block + got, size - got, offset + static_cast<off_t>(got));
        // Never cleared here, so the caller sets it to 0 first; bytes read before the failure
        // still count.
        if (n < 0) failed = 1;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}
