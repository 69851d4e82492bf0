// Descriptors 0, 1 and 2 made sure open before anything else is opened, so
// that no file the run opens can take a standard stream's place (an output
// file opened as descriptor 2 would receive the diagnostics).
#pragma once

struct StandardStreams {
    int stdin_closed = 0;   // each: 1 when the descriptor was closed at start
    int stdout_closed = 0;
    int stderr_closed = 0;
};

// Opens /dev/null on every standard descriptor that is closed. Standard
// input and output are opened for the other direction, so that reading or
// writing them fails as it would have on the closed descriptor; standard
// error is opened for writing, so that diagnostics vanish as with
// 2>/dev/null. Yields 0 when /dev/null cannot take a closed descriptor's place.
int open_standard_streams(StandardStreams& streams);
