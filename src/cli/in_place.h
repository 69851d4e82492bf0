// Fixing the -r file in place (-i): the fixed text goes to a temporary file
// beside the file, which replaces it by rename only once everything was
// read, written and flushed to disk. Until then, and on any failure or a
// caught signal, the file stays exactly as it was and the temporary file is
// removed. A fixed text that is byte for byte the input leaves the file
// untouched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

struct InPlaceFile {
    const char* path = nullptr;       // as given with -r, for the messages
    char* target = nullptr;           // the file itself, symbolic links followed
    struct stat original = {};        // the file as opened: its mode and owner
    int input_fd = -1;                // the file as opened, read again for the comparison
    char* temp_path = nullptr;        // the temporary file beside the target
    int temp_fd = -1;
    int temp_made = 0;                // the temporary file exists under temp_path
    FILE* temp = nullptr;             // the fixed text goes here
    uint8_t* compare_blocks = nullptr;  // for holding the fixed text against the input
};

// Setup: opens the file that `path` names for reading. Refuses standard
// input and anything that is not a regular file, without waiting for a
// FIFO's writer. Yields the input stream, or null after writing the message.
FILE* in_place_open(InPlaceFile& place, const char* path);

// Setup, after in_place_open: creates the temporary file with the file's
// mode and, where the process may, its owner and group, and from then on
// catches SIGHUP, SIGINT, SIGTERM, SIGPIPE and SIGXFSZ (those not ignored)
// to remove it before dying of the signal. Yields the stream for the fixed
// text, or null after writing the message.
FILE* in_place_begin(InPlaceFile& place);

// Finishing, after a run that read and wrote everything: flushes the fixed
// text to disk and renames it over the file, or leaves the file untouched
// when the text is unchanged. Yields 1, or 0 after writing the message.
int in_place_commit(InPlaceFile& place);

// Removes the temporary file if it is still there and releases everything;
// safe after any of the steps above, and after a failed one.
void in_place_end(InPlaceFile& place);
