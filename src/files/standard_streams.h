// Descriptors 0, 1 and 2 made sure open before anything else is opened, so
// that no file the run opens can take a standard stream's place (an output
// file opened as descriptor 2 would receive the diagnostics).
#pragma once

struct StandardStreams {
    int stdin_closed = 0;   // each: 1 when the descriptor was closed at start
    int stdout_closed = 0;
    int stderr_closed = 0;
};

// Opens a placeholder on every standard descriptor that is closed.
// Standard input and output get an empty memory file sealed against
// writing, so that writing them fails as it would have on the closed
// descriptor (where no memory file can be made, /dev/null opened for the
// other direction); standard error gets /dev/null opened for writing, so
// that diagnostics vanish as with 2>/dev/null. Yields 0 when no placeholder
// can take a closed descriptor's place.
int open_standard_streams(StandardStreams& streams);

// Whether `opened_fd`, opened from a path, is the placeholder of standard
// descriptor `standard_fd` (0 or 1) that was closed at start: the path
// (/dev/stdin, /dev/fd/1, /proc/self/fd/0) named the closed stream.
int names_closed_stream(const StandardStreams& streams, int standard_fd, int opened_fd);
