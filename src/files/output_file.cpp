/*
 * Opens an output without truncating it, empties it as a separate step, and tells by device and
 * inode whether it is the file being read.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replaced_file.h"

namespace {

int is_input(const struct stat& out_stat, int input_fd) {
    struct stat in_stat;
    // A failed fstat answers 0, as if the files differed.
    return fstat(input_fd, &in_stat) == 0 && same_regular_file(out_stat, in_stat);
}

}  // namespace

FILE* output_open(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    FILE* const output = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (output == nullptr && fd >= 0) close(fd);
    return output;
}

int output_empty(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

int output_path_is_input(const char* path, int input_fd) {
    struct stat out_stat;
    // stat follows symbolic links, so a link to the input is found; a path not there yet yields 0.
    return stat(path, &out_stat) == 0 && is_input(out_stat, input_fd);
}

int output_fd_is_input(int output_fd, int input_fd) {
    struct stat out_stat;
    return fstat(output_fd, &out_stat) == 0 && is_input(out_stat, input_fd);
}
