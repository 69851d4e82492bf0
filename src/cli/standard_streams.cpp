#include "standard_streams.h"

#include <fcntl.h>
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

}  // namespace

int open_standard_streams(StandardStreams& streams) {
    int* const closed[3] = {&streams.stdin_closed, &streams.stdout_closed, &streams.stderr_closed};
    const int flags[3] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        *closed[fd] = is_closed(fd);
        if (*closed[fd] && !reopen_on_null(fd, flags[fd])) return 0;
    }
    return 1;
}
