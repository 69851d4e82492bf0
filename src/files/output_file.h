// Writing an output file directly: the command's -w FILE (written into the
// file that the path names, never replaced), and the devices and FIFOs that
// the Python module's destinations write as the command does. The rule for
// replacing a file whole is replaced_file.h's.
//
// A run must not write the file it reads: that would empty the input, or
// read again what it wrote. The same-file tests below refuse that before
// anything is opened for writing.
#pragma once

#include <cstdio>

// Opens `path` for writing as "wb" would (made when it is not there), but
// without emptying it: output_empty does that once the input's first read
// has succeeded, so that an input that cannot be read at all leaves the
// file as it was. Yields the stream, or null with errno.
FILE* output_open(const char* path);

// Empties `fd` when it is a regular file; devices and pipes have nothing to
// empty. Yields 0 when that fails.
int output_empty(int fd);

// Whether `path` already names the regular file that `input_fd` reads, by
// any path or link.
int output_path_is_input(const char* path, int input_fd);

// Whether `output_fd` (standard output, a file object's descriptor) writes
// the regular file that `input_fd` reads.
int output_fd_is_input(int output_fd, int input_fd);
