#include "standard_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Descriptors are handed out lowest first and those below `fd` are open, so
// /dev/null lands on `fd` itself.
int reopen_on_null(int fd, int flags) {
    int got = open("/dev/null", flags);
    if (got == fd) return 1;
    if (got >= 0) close(got);
    return 0;
}

// A closed standard input or output gets an empty memory file, sealed so
// that writing it fails and reading it ends at once. Unlike /dev/null it is
// no file that a path names, so a path that reaches it (/dev/stdin,
// /dev/fd/1) is known to name the closed stream: reading /dev/null through
// it would check nothing and writing it would lose the text, both with
// status 0.
int reopen_on_sealed_memory(int fd) {
    int got = memfd_create("glyphsort-closed-stream", MFD_ALLOW_SEALING);
    if (got == fd && fcntl(got, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0) return 1;
    if (got >= 0) close(got);
    return 0;
}

}  // namespace

int open_standard_streams(StandardStreams& streams) {
    int* const closed[3] = {&streams.stdin_closed, &streams.stdout_closed, &streams.stderr_closed};
    const int flags[3] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        *closed[fd] = is_closed(fd);
        if (!*closed[fd]) continue;
        // Standard error takes the diagnostics as /dev/null would.
        if (fd < 2 && reopen_on_sealed_memory(fd)) continue;
        if (!reopen_on_null(fd, flags[fd])) return 0;
    }
    return 1;
}

int names_closed_stream(const StandardStreams& streams, int standard_fd, int opened_fd) {
    const int closed = standard_fd == 0 ? streams.stdin_closed : standard_fd == 1 ? streams.stdout_closed : 0;
    struct stat standard_stat, opened_stat;
    if (!closed || fstat(standard_fd, &standard_stat) != 0 || fstat(opened_fd, &opened_stat) != 0) return 0;
    // The memory file has no name (no link); /dev/null, where it could not
    // be made, is a device that a user may name for itself.
    return S_ISREG(standard_stat.st_mode) && standard_stat.st_nlink == 0 &&
           standard_stat.st_dev == opened_stat.st_dev && standard_stat.st_ino == opened_stat.st_ino;
}
