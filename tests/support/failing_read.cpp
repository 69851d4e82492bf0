// Preloaded into the program by the tests (LD_PRELOAD) to give it an input
// that fails half way: once FAILING_READ_AFTER bytes have been read from
// descriptors above 2, every further read of those fails with EIO. Reads of
// the standard streams, and everything the C library reads for itself, go
// through as they are.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
long long bytes_read = 0;
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const char* const limit_text = getenv("FAILING_READ_AFTER");
    if (fd > 2 && limit_text != nullptr && bytes_read >= atoll(limit_text)) {
        errno = EIO;
        return -1;
    }
    ssize_t got = syscall(SYS_read, fd, buffer, count);
    if (fd > 2 && got > 0) bytes_read += got;
    return got;
}
